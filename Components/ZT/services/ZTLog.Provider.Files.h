// The file log: log lines into the program's log file and, on request, error
// lines into a separate error log, both through a cached file that moves
// into "LogBak/" past 4000000 bytes. Lines that the level skips are kept in
// a small ring, written after an error so the log shows what led to it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ZTFileUtils.h"
#include "ZTLog.Provider.Base.h"
#include "ZTSimpleThreadTmr.h"
#include "ZTStringList.h"

namespace zt {

enum TLogProviderFileOpt {
  lpfoWriteToFileDisabled,      // keep lines in the ring instead of writing them
  lpfoLogLinesWithoutFileName,  // accept lines while no file name is set
  lpfoWriteErrFiles,            // also write error lines to the error log
  lpfoWriteErrLastLines         // write the ring after an error line that was kept
};
using TLogProviderFileOpts = TSet<TLogProviderFileOpt>;

class TLogProviderFile : public TLogProviderBase {
 public:
  static constexpr uint32_t LogBakSize = 4000000;
  static constexpr uint32_t LogFlushIntervalMs = 5000;

  TLogProviderFile();
  ~TLogProviderFile() override;
  String ClassName() const override { return u"TLogProviderFile"; }

  void SetLogFileNameAndPath(const String& aPath);
  String LogFileNameAndPath() const;
  void SetLogCacheSize(int32_t aCacheSize);
  int32_t LogCacheSize() const;
  void SetLogProviderFileOpts(TLogProviderFileOpts aValue);
  TLogProviderFileOpts LogProviderFileOpts() const;
  // The watcher must not wait for its thread (frees during process exit).
  void SetCalledFreeFromFinalization();

  // The two files, for flushing and backing up from outside.
  TCachedFileWithBak& CFLogFile() { return *fCFLogFile; }
  TCachedFileWithBak& CFLogFileErr() { return *fCFLogFileErr; }
  // A copy of the kept lines, oldest first.
  std::vector<String> LastLogLines() const;

  int32_t LastLogLinesCount = 50;
  TEncodingPtr FileEncoding;

 protected:
  void WriteLogLine(const TLogData& R, TLogDataRT& T) override;
  void DoProviderAction(TLogProviderAction aAction) override;

 private:
  void FlushBoth();
  void ScheduleFlush();
  void AddToRing(const TLogData& R, TLogDataRT& T);
  void WriteRing(bool aWithHeading);

  int32_t fLogCacheSize = 0;
  std::unique_ptr<TCachedFileWithBak> fCFLogFile;
  std::unique_ptr<TCachedFileWithBak> fCFLogFileErr;
  std::unique_ptr<TSimpleTimedActionProc> fLogWriteWatcher;
  String intLogFileNameAndPath;
  bool intLogFileName_HasFileName = false;
  std::unique_ptr<TStringList> fLastLogLines;
  bool fLastLogLinesUsed = false;
  mutable std::mutex fLastLogLinesCritSect;
  TDateTime LastLogDateAddLast = 0;
  TLogProviderFileOpts fLogProviderFileOpts;
};

}  // namespace zt
