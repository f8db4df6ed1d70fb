/*
 * Turns each logged payload into file output. LogDataEx copies the bytes and lets
 * OnPrepareDataForLog edit them. It may then hand them to a redirect event instead, and otherwise
 * fires the live event. After that, under fCritSectLD, it appends a header-plus-payload entry to
 * the data log and, with ldoLogLastData, overwrites a last-data file for the payload's kind.
 * TLoggerSettings holds the configuration, which is copied between loggers by bit-masked parts;
 * TLogger adds the pause counter, timing state and writers. The LogData overloads prefix
 * ConInfoPrefix to the connection info and convert text to UTF-8 before reaching LogDataEx.
 */
#include "ZTLogLogger.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ZTFileUtils.h"
#include "ZTFormatSettings.h"
#include "ZTLog.Data.h"
#include "ZTMainThread.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Size limit in bytes passed, together with the LogBak backup folder, to AppendBytesAndRotate for
// each data log append.
constexpr int64_t DataLogMaxSize = 4000000;

// The file replaced through a temporary file in its folder.
void ReplaceFileBytes(const String& aFileName, const TBytes& data) {
  namespace fs = std::filesystem;
  std::string name = StringToUTF8(aFileName);
  std::error_code ec;
  // Errors are ignored here; if the folder is still missing, the open below fails and the old file
  // stays untouched.
  fs::create_directories(fs::path(name).parent_path(), ec);
  std::string tmp = name + ".tmp";
  {
    // Writing name.tmp and renaming it afterwards means the target holds either the old or the new
    // content. A failed write returns before the rename, so the previous file survives.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    f.flush();
    if (!f) return;
  }
  fs::rename(tmp, name, ec);
  // When the rename fails, the temporary file is removed and the old file is left as it was.
  if (ec) fs::remove(tmp, ec);
}

// "a/b/name.ext" with aInsert before ".ext".
String InsertBeforeExt(const String& aFileName, const String& aInsert) {
  // Example: "logs/net.log" with ".Last.send" gives "logs/net.Last.send.log".
  String ext = ExtractFileExt(aFileName);
  return aFileName.substr(0, aFileName.size() - ext.size()) + aInsert + ext;
}

}  // namespace

// Short codes that open each data log header; an unknown kind gives an empty code.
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

// Words put into last-data file names so each kind gets its own file; dtReceive maps to "read".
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

// ---- settings

TLoggerSettings::TLoggerSettings()
    : fLL_LogFmt(std::make_unique<TLogFmt>()),
      fLL_LogFmtLast(std::make_unique<TLogFmt>()) {
  ClearOwn();
}

// Resets every group, since lspAll has all six part bits set.
void TLoggerSettings::ClearOwn() { SetDefaults(lspAll); }

void TLoggerSettings::Clear() { ClearOwn(); }

// Each lsp bit selects a group; e.g. lspFileNames | lspOptions (17) resets names, the stamp state
// and options, and leaves the rest. The default new-stamp kinds are info, send and request, so
// receive, response and error files reuse the stamp of the entry before them.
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
    fLL_LogFmt->LogFmtDefaults(lfdtLogData);
    fLL_LogFmtLast->LogFmtDefaults(lfdtLogDataLast);
  }
  if (aParts & lspConInfo) {
    fConInfo.clear();
    ConInfoPrefix.clear();
  }
  if (aParts & lspOptions) LoggerOptions = {};
  if (aParts & lspLogSender) LogSenderLS = nullptr;
}

// The format objects are not replaced: only their date/delta and other groups are assigned, so
// each logger keeps its own TLogFmt instances.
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
    fLL_LogFmt->Assign(*o.fLL_LogFmt, {lfgDateDeltaFormats, lfgOther});
    fLL_LogFmtLast->Assign(*o.fLL_LogFmtLast, {lfgDateDeltaFormats, lfgOther});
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
  // Bit value 1 of aExtras adds ldoLogBytesSize on top of the options just copied.
  if (aExtras & 1) LoggerOptions.Include(ldoLogBytesSize);
}

// ---- logger

TLogger::TLogger() { ClearOwn(); }

// FileEncoding applies only to the header text; the payload bytes are recoded by the format
// object.
void TLogger::ClearOwn() {
  fLastLogComTC64 = 0;
  fLastComLogDate = 0;
  FileEncoding = GetWin1250Encoding();
}

void TLogger::Clear() {
  TLoggerSettings::Clear();
  ClearOwn();
}

// Decrements the pause counter but never below zero. compare_exchange_weak reloads v on failure
// and retries, so a resume without a matching stop does nothing, and two stops need two resumes.
void TLogger::ResumeLogDataEvent() {
  int32_t v = fStopLogDataCounter.load();
  while (v > 0 && !fStopLogDataCounter.compare_exchange_weak(v, v - 1)) {
  }
}

bool TLogger::LogDataActive() const {
  return fStopLogDataCounter.load() <= 0 && !LoggerOptions.Contains(ldoDisabled);
}

// dtConInfoOnly returns the connection info alone, with no code or separator. Example: dtSend,
// "8080" and 42 bytes with ldoLogBytesSize give "S" + " 8080" + " " + "   42" (padded to five
// characters), so "S 8080    42" followed by LogDataTextAndDataSepar.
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
  // Copied so OnPrepareDataForLog can change what is logged without touching the caller's buffer.
  TBytes data = aData;
  if (OnPrepareDataForLog) OnPrepareDataForLog(this, aType, data);
  // The redirect event takes over completely and is checked before LogDataActive, so a direct call
  // reaches it even while logging is paused or disabled.
  if (LoggerLogDataExEvent) {
    LoggerLogDataExEvent(aConInfo, aType, data);
    return;
  }
  if (!LogDataActive()) return;
  // Taken before the event runs, so a slow or synchronized handler does not shift the entry's
  // time.
  TDateTime now = Now();
  if (fOnLogData) {
    TDataEventLogRTOpts opts;
    // With ldoSynchronizedEvent the handler runs on the main thread and this call waits for it.
    if (LoggerOptions.Contains(ldoSynchronizedEvent))
      MainThread::Synchronize([&] { fOnLogData(LogSenderLS, aConInfo, aType, data, opts); });
    else
      fOnLogData(LogSenderLS, aConInfo, aType, data, opts);
  }
  if (fLogDataFileName.empty() && LogDataFileNameLast.empty()) return;
  String header = GetLogDataInfos(aType, aConInfo, data);
  // The header is built outside the lock. The lock serializes file writes and the timing state
  // (fLastComLogDate, fLastLogComTC64, fLogDataFileNameLastDT) across threads.
  std::lock_guard<std::mutex> lock(fCritSectLD);
  if (!fLogDataFileName.empty()) WriteDataLog(header, data, now);
  // Runs even when the data log name is empty, using LogDataFileNameLast alone.
  if (LoggerOptions.Contains(ldoLogLastData)) WriteLastData(aType, data, now);
}

void TLogger::LogDataEx(const String& aConInfo, TDataEventLogType aType, const String& aText) {
  // Each wrapper checks LogDataActive first, so a paused logger skips the conversion.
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
  // The raw bytes are logged as they are, without conversion.
  LogDataEx(ConInfoPrefix + fConInfo, aType, TBytes(aText.begin(), aText.end()));
}

void TLogger::LogData(TDataEventLogType aType, const void* aData, int64_t aSize) {
  if (aSize <= 0 || !aData || !LogDataActive()) return;
  const auto* p = static_cast<const uint8_t*>(aData);
  LogDataEx(ConInfoPrefix + fConInfo, aType, TBytes(p, p + aSize));
}

String TLogger::DaySubDirName(const String& aFileName, TDateTime aNow) const {
  if (!LoggerOptions.Contains(ldoLogDaySubDir)) return aFileName;
  // With ldoLogDaySubDir, "logs/net.log" becomes "logs/yyyy-mm-dd/net.log" for the day of aNow.
  return ExtractFilePath(aFileName) + FormatDateTime(u"yyyy-mm-dd", aNow) + u"/" + ExtractFileName(aFileName);
}

void TLogger::WriteDataLog(const String& aHeader, const TBytes& aData, TDateTime aNow) {
  TLogData R;
  R.LD_TextPrefix = aHeader;
  TLogDataRT T;
  T.LDRTI_LogDateTime_Act = aNow;
  // The previous entry's time goes to the formatter with the current one and is then replaced, so
  // each entry can show its distance from the one before.
  T.LDRTI_LogDateTime_Last = fLastComLogDate;
  fLL_LogFmt->FillFinalTextWithLogPrefSuff(R, T);
  fLastComLogDate = aNow;
  TBytes out = TextToBytesEnc(T.LDRTO_FinalText, FileEncoding, false);
  TBytes payload = fLL_LogFmt->GetLogDataRecodedBts(aData);
  out.insert(out.end(), payload.begin(), payload.end());
  // Each entry ends with CR LF after the payload.
  out.push_back('\r');
  out.push_back('\n');
  String file = DaySubDirName(fLogDataFileName, aNow);
  // The backup folder is LogBak inside the folder of the (possibly dated) log file.
  AppendBytesAndRotate(out, file, ExtractFilePath(file) + u"LogBak/", u"log", DataLogMaxSize, fLastLogComTC64);
}

void TLogger::WriteLastData(TDataEventLogType aType, const TBytes& aData, TDateTime aNow) {
  // Example with "logs/net.log", suffix "_a" and kind dtSend: first "logs/net_a.log", then the day
  // folder if enabled, then "logs/net_a.Last.send.log".
  String file = LogDataFileNameLast.empty() ? fLogDataFileName : LogDataFileNameLast;
  if (!LogDataFileNameLastSuffix.empty()) file = InsertBeforeExt(file, LogDataFileNameLastSuffix);
  file = DaySubDirName(file, aNow);
  file = InsertBeforeExt(file, u".Last." + DataEventLogTypeFileWord(aType));
  if (LoggerOptions.Contains(ldoLogLastDataNumbered)) {
    // A kind listed in DataEventLogTypesNewStamp, or the first call, sets a new stamp; other kinds
    // reuse it. A response file thus gets the same hhnnsszzz prefix as its request, e.g.
    // "<stamp>.net.Last.response.log".
    if (DataEventLogTypesNewStamp.Contains(aType) || fLogDataFileNameLastDT == 0) fLogDataFileNameLastDT = aNow;
    file = ExtractFilePath(file) + FormatDateTime(u"hhnnsszzz", fLogDataFileNameLastDT) + u"." + ExtractFileName(file);
  }
  // The whole file is replaced by the latest payload, recoded by the last-data format.
  ReplaceFileBytes(file, fLL_LogFmtLast->GetLogDataRecodedBts(aData));
}

// ---- component

TComponentLogger::TComponentLogger(TComponent* AOwner)
    : TComponentLogDescr(AOwner), fLogger(std::make_unique<TLogger>()) {
  // The component becomes the sender passed to the live log event.
  fLogger->LogSenderLS = this;
}

}  // namespace zt
