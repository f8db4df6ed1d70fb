#include "ZTLogLogger.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ZTFormatSettings.h"
#include "ZTMainThread.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

constexpr int64_t DataLogMaxSize = 4000000;

// pending: ZTFileUtils.AppendBytesAndRotate
bool AppendBytesAndRotate(const TBytes& data, StringView aFileName, StringView aBakDir, StringView aBakExt,
                          int64_t aMaxSize, uint64_t& aLastCheck) {
  namespace fs = std::filesystem;
  std::string name = StringToUTF8(aFileName);
  std::error_code ec;
  fs::create_directories(fs::path(name).parent_path(), ec);
  uint64_t now = GetTickCount64();
  if (aLastCheck == 0 || now - aLastCheck >= 10000) {
    aLastCheck = now;
    auto size = fs::file_size(name, ec);
    if (!ec && static_cast<int64_t>(size) >= aMaxSize) {
      std::string bak = StringToUTF8(aBakDir);
      fs::create_directories(bak, ec);
      String stem = ChangeFileExt(ExtractFileName(String(aFileName)), u"");
      String target = String(aBakDir) + stem + FormatDateTime(u"_yyyymmdd_hhnnss_zzz", Now()) + u"." + String(aBakExt);
      fs::rename(name, StringToUTF8(target), ec);
    }
  }
  std::ofstream f(name, std::ios::binary | std::ios::app);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

// The file replaced through a temporary file in its folder.
void ReplaceFileBytes(const String& aFileName, const TBytes& data) {
  namespace fs = std::filesystem;
  std::string name = StringToUTF8(aFileName);
  std::error_code ec;
  fs::create_directories(fs::path(name).parent_path(), ec);
  std::string tmp = name + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    f.flush();
    if (!f) return;
  }
  fs::rename(tmp, name, ec);
  if (ec) fs::remove(tmp, ec);
}

String Delta5(int32_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.5d", v);
  return S(buf);
}

// "a/b/name.ext" with aInsert before ".ext".
String InsertBeforeExt(const String& aFileName, const String& aInsert) {
  String ext = ExtractFileExt(aFileName);
  return aFileName.substr(0, aFileName.size() - ext.size()) + aInsert + ext;
}

}  // namespace

String DataEventLogTypeCode(TDataEventLogType t) {
  switch (t) {
    case dtInfo: return u"I";
    case dtSend: return u"S";
    case dtReceive: return u"R";
    case dtRequest: return u"REQ";
    case dtResponse: return u"RSP";
    case dtError: return u"E";
    case dtConInfoOnly: return u"CIO";
    default: return u"";
  }
}

String DataEventLogTypeFileWord(TDataEventLogType t) {
  switch (t) {
    case dtInfo: return u"info";
    case dtSend: return u"send";
    case dtReceive: return u"read";
    case dtRequest: return u"request";
    case dtResponse: return u"response";
    case dtError: return u"error";
    case dtConInfoOnly: return u"coninfo";
    default: return u"";
  }
}

// ---- line format

void TLogFmt::LogFmtDefaults(TDefaults d) {
  bool data = d == dfLogData;
  DateTimeFormat = data ? u"yyyymmdd hhnnss zzz" : u"";
  DeltaTimeFormat = data ? u"%.5d" : u"";
  DateTimeSepar = DeltaSepar = data ? u" " : u"";
  LogDataTextAndDataSepar = data ? u":" : u"";
  LogDataMaxLen = -1;
  LF_EncodeFormat = data ? tctHexAnsi_0_31 : tctNone;
}

void TLogFmt::AssignFormats(const TLogFmt& source) {
  DateTimeFormat = source.DateTimeFormat;
  DeltaTimeFormat = source.DeltaTimeFormat;
  DateTimeSepar = source.DateTimeSepar;
  DeltaSepar = source.DeltaSepar;
  LF_EncodeFormat = source.LF_EncodeFormat;
}

String TLogFmt::LinePrefix(TDateTime aNow, TDateTime aLast, const String& aPrefix) const {
  String r;
  if (!DateTimeFormat.empty()) r += FormatDateTime(DateTimeFormat, aNow) + DateTimeSepar;
  int32_t delta = 0;
  if (aLast > 0) delta = static_cast<int32_t>(std::llround((aNow - aLast) * 86400000.0));
  if (!DeltaTimeFormat.empty()) r += Delta5(delta) + DeltaSepar;
  return r + aPrefix;
}

TBytes TLogFmt::GetLogDataRecodedBts(const TBytes& bytes) const {
  TBytes b = bytes;
  if (LogDataMaxLen >= 0 && b.size() > static_cast<size_t>(LogDataMaxLen)) b.resize(static_cast<size_t>(LogDataMaxLen));
  if (LF_EncodeFormat != tctNone) b = ConvertBytesByTextConvertType(b, LF_EncodeFormat);
  if (LogDataMaxLen >= 0 && b.size() > static_cast<size_t>(LogDataMaxLen)) b.resize(static_cast<size_t>(LogDataMaxLen));
  return b;
}

// ---- settings

TLoggerSettings::TLoggerSettings()
    : fLL_LogFmt(std::make_unique<TLogFmt>(TLogFmt::dfLogData)),
      fLL_LogFmtLast(std::make_unique<TLogFmt>(TLogFmt::dfLogDataLast)) {
  ClearOwn();
}

void TLoggerSettings::ClearOwn() { SetDefaults(lspAll); }

void TLoggerSettings::Clear() { ClearOwn(); }

void TLoggerSettings::SetDefaults(int aParts) {
  if (aParts & lspFileNames) {
    fLogDataFileName.clear();
    LogDataFileNameLast.clear();
    LogDataFileNameLastSuffix.clear();
    fLogDataFileNameLastDT = 0;
    DataEventLogTypesNewStamp = {dtInfo, dtSend, dtRequest};
  }
  if (aParts & lspEvent) fOnLogData = nullptr;
  if (aParts & lspFormats) {
    fLL_LogFmt->LogFmtDefaults(TLogFmt::dfLogData);
    fLL_LogFmtLast->LogFmtDefaults(TLogFmt::dfLogDataLast);
  }
  if (aParts & lspConInfo) {
    fConInfo.clear();
    ConInfoPrefix.clear();
  }
  if (aParts & lspOptions) LoggerOptions = {};
  if (aParts & lspLogSender) LogSenderLS = nullptr;
}

void TLoggerSettings::AssignSettings(const TLoggerSettings& o, int aParts) {
  if (aParts & lspFileNames) {
    fLogDataFileName = o.fLogDataFileName;
    LogDataFileNameLast = o.LogDataFileNameLast;
    LogDataFileNameLastSuffix = o.LogDataFileNameLastSuffix;
    fLogDataFileNameLastDT = o.fLogDataFileNameLastDT;
    DataEventLogTypesNewStamp = o.DataEventLogTypesNewStamp;
  }
  if (aParts & lspEvent) fOnLogData = o.fOnLogData;
  if (aParts & lspFormats) {
    fLL_LogFmt->AssignFormats(*o.fLL_LogFmt);
    fLL_LogFmtLast->AssignFormats(*o.fLL_LogFmtLast);
  }
  if (aParts & lspConInfo) {
    fConInfo = o.fConInfo;
    ConInfoPrefix = o.ConInfoPrefix;
  }
  if (aParts & lspOptions) LoggerOptions = o.LoggerOptions;
  if (aParts & lspLogSender) LogSenderLS = o.LogSenderLS;
}

void TLoggerSettings::UpdateLoggerEx(const TLoggerSettings& aOther, int aParts, int aExtras) {
  AssignSettings(aOther, aParts);
  if (aExtras & 1) LoggerOptions.Include(ldoLogBytesSize);
}

// ---- logger

TLogger::TLogger() { ClearOwn(); }

void TLogger::ClearOwn() {
  fLastLogComTC64 = 0;
  fLastComLogDate = 0;
  FileEncoding = GetWin1250Encoding();
}

void TLogger::Clear() {
  TLoggerSettings::Clear();
  ClearOwn();
}

void TLogger::ResumeLogDataEvent() {
  int32_t v = fStopLogDataCounter.load();
  while (v > 0 && !fStopLogDataCounter.compare_exchange_weak(v, v - 1)) {
  }
}

bool TLogger::LogDataActive() const {
  return fStopLogDataCounter.load() <= 0 && !LoggerOptions.Contains(ldoDisabled);
}

String TLogger::GetLogDataInfos(TDataEventLogType aType, const String& aConInfo, const TBytes& aData) const {
  if (aType == dtConInfoOnly) return aConInfo;
  String h = DataEventLogTypeCode(aType);
  if (!aConInfo.empty()) h += u" " + aConInfo;
  if (LoggerOptions.Contains(ldoLogBytesSize)) {
    String n = IntToStr(static_cast<int64_t>(aData.size()));
    if (n.size() < 5) n = String(5 - n.size(), u' ') + n;
    h += u" " + n;
  }
  if (!h.empty()) h += fLL_LogFmt->LogDataTextAndDataSepar;
  return h;
}

void TLogger::LogDataEx(const String& aConInfo, TDataEventLogType aType, const TBytes& aData) {
  TBytes data = aData;
  if (OnPrepareDataForLog) OnPrepareDataForLog(this, aType, data);
  if (LoggerLogDataExEvent) {
    LoggerLogDataExEvent(aConInfo, aType, data);
    return;
  }
  if (!LogDataActive()) return;
  TDateTime now = Now();
  if (fOnLogData) {
    TDataEventLogRTOpts opts;
    if (LoggerOptions.Contains(ldoSynchronizedEvent))
      MainThread::Synchronize([&] { fOnLogData(LogSenderLS, aConInfo, aType, data, opts); });
    else
      fOnLogData(LogSenderLS, aConInfo, aType, data, opts);
  }
  if (fLogDataFileName.empty() && LogDataFileNameLast.empty()) return;
  String header = GetLogDataInfos(aType, aConInfo, data);
  std::lock_guard<std::mutex> lock(fCritSectLD);
  if (!fLogDataFileName.empty()) WriteDataLog(header, data, now);
  if (LoggerOptions.Contains(ldoLogLastData)) WriteLastData(aType, data, now);
}

void TLogger::LogDataEx(const String& aConInfo, TDataEventLogType aType, const String& aText) {
  if (!LogDataActive()) return;
  LogDataEx(aConInfo, aType, TextToUtf8Bytes(aText));
}

void TLogger::LogData(TDataEventLogType aType, const TBytes& aData) {
  if (!LogDataActive()) return;
  LogDataEx(ConInfoPrefix + fConInfo, aType, aData);
}

void TLogger::LogData(TDataEventLogType aType, const String& aText) {
  if (aText.empty() || !LogDataActive()) return;
  LogDataEx(ConInfoPrefix + fConInfo, aType, TextToUtf8Bytes(aText));
}

void TLogger::LogDataAnsi(TDataEventLogType aType, const RawByteString& aText) {
  if (aText.empty() || !LogDataActive()) return;
  LogDataEx(ConInfoPrefix + fConInfo, aType, TBytes(aText.begin(), aText.end()));
}

void TLogger::LogData(TDataEventLogType aType, const void* aData, int64_t aSize) {
  if (aSize <= 0 || !aData || !LogDataActive()) return;
  const auto* p = static_cast<const uint8_t*>(aData);
  LogDataEx(ConInfoPrefix + fConInfo, aType, TBytes(p, p + aSize));
}

String TLogger::DaySubDirName(const String& aFileName, TDateTime aNow) const {
  if (!LoggerOptions.Contains(ldoLogDaySubDir)) return aFileName;
  return ExtractFilePath(aFileName) + FormatDateTime(u"yyyy-mm-dd", aNow) + u"/" + ExtractFileName(aFileName);
}

void TLogger::WriteDataLog(const String& aHeader, const TBytes& aData, TDateTime aNow) {
  String line = fLL_LogFmt->LinePrefix(aNow, fLastComLogDate, aHeader);
  fLastComLogDate = aNow;
  TBytes out = TextToBytesEnc(line, FileEncoding, false);
  TBytes payload = fLL_LogFmt->GetLogDataRecodedBts(aData);
  out.insert(out.end(), payload.begin(), payload.end());
  out.push_back('\r');
  out.push_back('\n');
  String file = DaySubDirName(fLogDataFileName, aNow);
  AppendBytesAndRotate(out, file, ExtractFilePath(file) + u"LogBak/", u"log", DataLogMaxSize, fLastLogComTC64);
}

void TLogger::WriteLastData(TDataEventLogType aType, const TBytes& aData, TDateTime aNow) {
  String file = LogDataFileNameLast.empty() ? fLogDataFileName : LogDataFileNameLast;
  if (!LogDataFileNameLastSuffix.empty()) file = InsertBeforeExt(file, LogDataFileNameLastSuffix);
  file = DaySubDirName(file, aNow);
  file = InsertBeforeExt(file, u".Last." + DataEventLogTypeFileWord(aType));
  if (LoggerOptions.Contains(ldoLogLastDataNumbered)) {
    if (DataEventLogTypesNewStamp.Contains(aType) || fLogDataFileNameLastDT == 0) fLogDataFileNameLastDT = aNow;
    file = ExtractFilePath(file) + FormatDateTime(u"hhnnsszzz", fLogDataFileNameLastDT) + u"." + ExtractFileName(file);
  }
  ReplaceFileBytes(file, fLL_LogFmtLast->GetLogDataRecodedBts(aData));
}

// ---- component

TComponentLogger::TComponentLogger(TComponent* AOwner)
    : TComponentLogDescr(AOwner), fLogger(std::make_unique<TLogger>()) {
  fLogger->LogSenderLS = this;
}

}  // namespace zt
