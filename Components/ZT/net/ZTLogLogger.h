// The request and response data logger that every network component owns:
// each payload becomes one entry (header line and payload) in a data log
// file, optionally also a last-data file holding only the latest payload of
// its kind, and optionally an event for a live viewer.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ZTClasses.h"
#include "ZTClassesBase.h"
#include "ZTEncoding.h"
#include "ZTLog.Classes.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

// Read by the logger: ldoDisabled stops all writing through LogDataActive, and
// ldoSynchronizedEvent runs the live event on the main thread. ldoLogLastData and
// ldoLogLastDataNumbered control the last-data file and its time prefix. ldoLogDaySubDir adds a
// date folder, and ldoLogBytesSize adds the padded byte count to the header.
enum TLoggerOption {
  ldoDisabled,
  ldoSynchronizedEvent,
  ldoLogLastData,
  ldoLogLastDataNumbered,
  ldoLogDaySubDir,
  ldoLogBytesSize
};
using TLoggerOptions = TSet<TLoggerOption>;

using TDataEventLogTypes = TSet<TDataEventLogType>;

enum TDataEventLogRTOpt { delroSkipLog };
using TDataEventLogRTOpts = TSet<TDataEventLogRTOpt>;

// Header code ("REQ") and file word ("request") of a kind.
String DataEventLogTypeCode(TDataEventLogType t);
String DataEventLogTypeFileWord(TDataEventLogType t);

using TLogDataEvent = std::function<void(TObject* sender, const String& aConInfo, TDataEventLogType aDataEventLogType,
                                         const TBytes& aDataBytes, TDataEventLogRTOpts& rtopts)>;
using TPrepareDataForLogEvent = std::function<void(TObject* sender, TDataEventLogType aType, TBytes& aData)>;
using TLoggerLogDataExEvent =
    std::function<void(const String& aConInfo, TDataEventLogType aType, const TBytes& aData)>;

// Setting parts for SetDefaults, AssignSettings and UpdateLogger.
constexpr int lspFileNames = 1;
constexpr int lspEvent = 2;
constexpr int lspFormats = 4;
constexpr int lspConInfo = 8;
constexpr int lspOptions = 16;
constexpr int lspLogSender = 32;
// All six part bits together: 1+2+4+8+16+32.
constexpr int lspAll = 63;

// The configuration half of a logger, resettable and copyable group by group; it owns its two
// format objects.
class TLoggerSettings : public TClassClr {
 public:
  TLoggerSettings();
  String ClassName() const override { return u"TLoggerSettings"; }
  void Clear() override;

  void SetDefaults(int aParts);
  void AssignSettings(const TLoggerSettings& aOther, int aParts);
  // aExtras bit 1 also switches on ldoLogBytesSize.
  void UpdateLoggerEx(const TLoggerSettings& aOther, int aParts, int aExtras);
  void UpdateLogger(const TLoggerSettings& aOther, int aParts) { UpdateLoggerEx(aOther, aParts, 0); }

  TLogFmt& LL_LogFmt() { return *fLL_LogFmt; }
  TLogFmt& LL_LogFmtLast() { return *fLL_LogFmtLast; }
  TLogDataEvent& LL_OnLogData() { return fOnLogData; }
  const String& LogDataFileName() const { return fLogDataFileName; }
  void SetLogDataFileName(const String& v) { fLogDataFileName = v; }
  const String& ConInfo() const { return fConInfo; }
  void SetConInfo(const String& v) { fConInfo = v; }

  TLoggerOptions LoggerOptions;
  TObject* LogSenderLS = nullptr;  // not owned
  // Base name of last-data files; when empty, the data log name is used.
  String LogDataFileNameLast;
  // Inserted before the extension of the last-data name, ahead of the kind word.
  String LogDataFileNameLastSuffix;
  // Kinds that start a new stamp for numbered last-data files.
  TDataEventLogTypes DataEventLogTypesNewStamp;
  String ConInfoPrefix;

 protected:
  // Format of data log entries; also supplies the separator ending the header.
  std::unique_ptr<TLogFmt> fLL_LogFmt;
  // Format used to recode payloads written to last-data files.
  std::unique_ptr<TLogFmt> fLL_LogFmtLast;
  TLogDataEvent fOnLogData;
  String fLogDataFileName;
  String fConInfo;
  // Stamp shared by numbered last-data files until a new-stamp kind arrives; 0 means no stamp has
  // been set yet.
  TDateTime fLogDataFileNameLastDT = 0;

 private:
  void ClearOwn();
};

// Adds the pause counter, the redirect and preparation hooks, and the file writers to the
// settings.
class TLogger : public TLoggerSettings {
 public:
  TLogger();
  String ClassName() const override { return u"TLogger"; }
  void Clear() override;

  // Stops nest with ResumeLogDataEvent; logging is active again only once the counter is back to
  // zero.
  void StopLogDataEvent() { ++fStopLogDataCounter; }
  void ResumeLogDataEvent();
  bool LogDataActive() const;

  void LogDataEx(const String& aConInfo, TDataEventLogType aType, const TBytes& aData);
  void LogDataEx(const String& aConInfo, TDataEventLogType aType, const String& aText);
  void LogData(TDataEventLogType aType, const TBytes& aData);
  void LogData(TDataEventLogType aType, const String& aText);
  void LogDataAnsi(TDataEventLogType aType, const RawByteString& aText);
  void LogData(TDataEventLogType aType, const void* aData, int64_t aSize);

  String GetLogDataInfos(TDataEventLogType aType, const String& aConInfo, const TBytes& aData) const;

  // May rewrite the logger's copy of the bytes before anything else sees them.
  TPrepareDataForLogEvent OnPrepareDataForLog;
  // When set, receives the payloads that reach LogDataEx instead of the live event and the files.
  TLoggerLogDataExEvent LoggerLogDataExEvent;
  // Encoding of the header text in the data log.
  TEncodingPtr FileEncoding;

 private:
  void ClearOwn();
  String DaySubDirName(const String& aFileName, TDateTime aNow) const;
  void WriteDataLog(const String& aHeader, const TBytes& aData, TDateTime aNow);
  void WriteLastData(TDataEventLogType aType, const TBytes& aData, TDateTime aNow);

  // Passed to the rotation routine with each data log append.
  uint64_t fLastLogComTC64 = 0;
  // Time of the previous data log entry, given to the formatter.
  TDateTime fLastComLogDate = 0;
  std::atomic<int32_t> fStopLogDataCounter{0};
  // Held while files are written and the timing state changes.
  std::mutex fCritSectLD;
};

// A component that owns a data logger whose log sender is the component.
class TComponentLogger : public TComponentLogDescr {
 public:
  explicit TComponentLogger(TComponent* AOwner);
  String ClassName() const override { return u"TComponentLogger"; }
  TLogger& Logger() { return *fLogger; }
  TLogger* GetLogger() { return fLogger.get(); }

 protected:
  // Owned by the component, which sets itself as the logger's sender at construction.
  std::unique_ptr<TLogger> fLogger;
};

}  // namespace zt
