/*
 * Implements the file provider. The constructor sets lppoCallRawLogAlways, so every line that
 * passes the base checks reaches WriteLogLine. Lines that are written go to the main cached file;
 * the rest are kept in a ring by AddToRing. An error line can flush that ring with a heading
 * through WriteRing, and can also be formatted again into the error file. The cache size sets the
 * main file's write cache and whether the watcher flushes both files on its 5-second timer. fLock
 * guards the file settings and fLastLogLinesCritSect guards the ring.
 */
#include "ZTLog.Provider.Files.h"

#include "ZTCompatibility.h"
#include "ZTEncoding.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

const char16_t* const kLastLinesHeading = u"\r\n...LastLinesOnly:\r\n";

}  // namespace

TLogProviderFile::TLogProviderFile()
    : TLogProviderBase(lftFile),
      fCFLogFile(std::make_unique<TCachedFileWithBak>()),
      fCFLogFileErr(std::make_unique<TCachedFileWithBak>()),
      fLogWriteWatcher(std::make_unique<TSimpleTimedActionProc>()),
      fLastLogLines(std::make_unique<TStringList>()) {
  // Without this option the base would drop skipped lines, and the ring would stay empty.
  LogProviderProtectedOpts.store(TLogProviderProtectedOpts{lppoCallRawLogAlways});
  FileEncoding = GetWin1250Encoding();
  const TDateTime now = Now();
  for (TCachedFileWithBak* f : {fCFLogFile.get(), fCFLogFileErr.get()}) {
    f->SetBakSize(LogBakSize);
    f->SetLastAddDataDT(now);
    // Both files start with no write cache, so lines go straight to disk until SetLogCacheSize
    // raises it.
    f->SetFileWriteCacheSize(0);
  }
  // The timer's action flushes both files, so the watcher must not outlive them.
  fLogWriteWatcher->OnSimpleTimedAction = [this](TObject*) { FlushBoth(); };
  fLogWriteWatcher->SetActionTimeInterval(LogFlushIntervalMs, false);
}

TLogProviderFile::~TLogProviderFile() {
  // Switching the timer off here happens only without compat_zt32p. The watcher is then freed
  // before the files, since its action uses them.
  SetLogCacheSize(0);
  fLogWriteWatcher.reset();
  fCFLogFileErr.reset();
  fCFLogFile.reset();
}

void TLogProviderFile::SetLogFileNameAndPath(const String& aPath) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  intLogFileNameAndPath = aPath;
  // A path ending in a folder separator, or an empty path, has no file name. In that case both
  // files get empty names and WriteLogLine drops lines unless lpfoLogLinesWithoutFileName is set.
  intLogFileName_HasFileName = !ExtractFileName(aPath).empty();
  if (intLogFileName_HasFileName) {
    // The backup folder sits beside the log file: "/var/log/app.log" gives "/var/log/LogBak/",
    // shared by both files.
    const String bak = ExtractFilePath(aPath) + u"LogBak/";
    fCFLogFile->SetFileNameCached(aPath);
    fCFLogFile->SetBakDir(bak);
    fCFLogFileErr->SetFileNameCached(ChangeFileExtTemplate(aPath, u"err.log", true));
    fCFLogFileErr->SetBakDir(bak);
  } else {
    for (TCachedFileWithBak* f : {fCFLogFile.get(), fCFLogFileErr.get()}) {
      f->SetFileNameCached(u"");
      f->SetBakDir(u"");
    }
  }
}

String TLogProviderFile::LogFileNameAndPath() const {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  return intLogFileNameAndPath;
}

void TLogProviderFile::SetLogCacheSize(int32_t aCacheSize) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  fLogCacheSize = aCacheSize;
  // A negative size counts as 0. Only the main file's cache changes; the error file keeps the
  // cache of 0 set in the constructor.
  fCFLogFile->SetFileWriteCacheSize(aCacheSize < 0 ? 0u : static_cast<uint32_t>(aCacheSize));
  // The timed flush runs only while the cache is positive.
  if (!compat_zt32p) fLogWriteWatcher->SetActionTimerEnabled(aCacheSize > 0);
}

int32_t TLogProviderFile::LogCacheSize() const {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  return fLogCacheSize;
}

void TLogProviderFile::SetLogProviderFileOpts(TLogProviderFileOpts aValue) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  // When writing is enabled again, the kept lines are written first, without a heading.
  if (fLogProviderFileOpts.Contains(lpfoWriteToFileDisabled) && !aValue.Contains(lpfoWriteToFileDisabled))
    WriteRing(false);
  fLogProviderFileOpts = aValue;
}

TLogProviderFileOpts TLogProviderFile::LogProviderFileOpts() const {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  return fLogProviderFileOpts;
}

void TLogProviderFile::SetCalledFreeFromFinalization() { fLogWriteWatcher->ZTSimpleThreadDontCallWaitFor = true; }

std::vector<String> TLogProviderFile::LastLogLines() const {
  std::lock_guard<std::mutex> g(fLastLogLinesCritSect);
  std::vector<String> out;
  for (int i = 0; i < fLastLogLines->Count(); ++i) out.push_back(fLastLogLines->Strings(i));
  return out;
}

void TLogProviderFile::DoProviderAction(TLogProviderAction aAction) {
  switch (aAction) {
    case lpaFlushCache:
      // Flushes only when either file still holds cached data.
      if (!fCFLogFile->IsCacheEmpty() || !fCFLogFileErr->IsCacheEmpty()) FlushBoth();
      break;
    case lpaCopyToBackup:
    case lpaMoveToBackup:
      // lpaCopyToBackup copies the files into the backup folder, and lpaMoveToBackup moves them.
      fCFLogFile->BakNow_CFWB(aAction == lpaCopyToBackup);
      fCFLogFileErr->BakNow_CFWB(aAction == lpaCopyToBackup);
      break;
    case lpaClearLogData: {
      fCFLogFile->DeleteFileAndClearCache();
      fCFLogFileErr->DeleteFileAndClearCache();
      std::lock_guard<std::mutex> g(fLastLogLinesCritSect);
      fLastLogLines->Clear();
      fLastLogLinesUsed = false;
      break;
    }
    default:
      break;
  }
}

void TLogProviderFile::FlushBoth() {
  fCFLogFile->FlushCache_CFWB();
  fCFLogFileErr->FlushCache_CFWB();
}

void TLogProviderFile::ScheduleFlush() {
  // With compat_zt32p the flush is immediate. Otherwise the watcher's timed action is reset with
  // rtamIfNotSet, and the timer's FlushBoth does the writing.
  if (fCFLogFile->IsCacheEmpty() && fCFLogFileErr->IsCacheEmpty()) return;
  if (compat_zt32p)
    FlushBoth();
  else
    fLogWriteWatcher->ResetTimedActionTime(rtamIfNotSet);
}

void TLogProviderFile::WriteLogLine(const TLogData& R, TLogDataRT& T) {
  // A line arriving with no usable file name is neither written nor kept, unless the option allows
  // it.
  if (!fLogProviderFileOpts.Contains(lpfoLogLinesWithoutFileName) &&
      (intLogFileNameAndPath.empty() || !intLogFileName_HasFileName))
    return;

  // A line is written only when it is not marked to skip and writing is not disabled; otherwise it
  // goes to the ring.
  const bool written =
      !T.LDRTS_LogWriteOptions.Contains(lwoFileSkipThis) && !fLogProviderFileOpts.Contains(lpfoWriteToFileDisabled);
  if (written) {
    fCFLogFile->WriteLnCachedStr(T.LDRTO_FinalText, FileEncoding, R.LD_ErrNr() > 0);
    if (fCFLogFile->FileWriteCacheSize() > 0) ScheduleFlush();
    std::lock_guard<std::mutex> g(fLastLogLinesCritSect);
    // Once a line is written, the kept lines that came before it are no longer needed, so the ring
    // is emptied.
    if (fLastLogLinesUsed) {
      fLastLogLines->Clear();
      fLastLogLinesUsed = false;
    }
  } else {
    AddToRing(R, T);
  }

  if (R.IsErrorNotInfo()) {
    // The ring is written only for an error line that was itself kept, so that line has just been
    // added and ends the block after the heading. LastLogLinesCount must also be positive and the
    // ring in use.
    if (fLogProviderFileOpts.Contains(lpfoWriteErrLastLines) && !written && LastLogLinesCount > 0) {
      bool used;
      {
        std::lock_guard<std::mutex> g(fLastLogLinesCritSect);
        used = fLastLogLinesUsed;
      }
      if (used) WriteRing(true);
    }
    if (fLogProviderFileOpts.Contains(lpfoWriteErrFiles) && R.IsForErrFile()) {
      TLogDataRT E;
      E.UpdateFromBase(T);
      E.LDRTI_LogDateTime_Act = T.LDRTI_LogDateTime_Act;
      // The error-file copy is formatted on its own with a previous time of 0, so its delta does
      // not follow the main log.
      E.LDRTI_LogDateTime_Last = 0;
      ChangeLogFmt([&](TLogFmt& fmt) { fmt.FillFinalTextWithLogPrefSuff(R, E); });
      fCFLogFileErr->WriteLnCachedStr(E.LDRTO_FinalText, FileEncoding, true);
      fCFLogFileErr->SetLastAddDataDT(T.LDRTI_LogDateTime_Last);
    }
  }
  // Runs for every line that gets this far, written or kept.
  fCFLogFile->SetLastAddDataDT(T.LDRTI_LogDateTime_Last);
}

void TLogProviderFile::AddToRing(const TLogData& R, TLogDataRT& T) {
  // The previous-line time stays at the last written line; a kept line's
  // delta counts from the kept line before it.
  T.LDRTI_DontChangeLastLogDate = true;
  std::lock_guard<std::mutex> g(fLastLogLinesCritSect);
  TLogDataRT K;
  K.UpdateFromBase(T);
  K.LDRTI_LogDateTime_Act = T.LDRTI_LogDateTime_Act;
  // The first kept line counts its delta from itself (zero). Each later one counts from the kept
  // line before it, held in LastLogDateAddLast.
  K.LDRTI_LogDateTime_Last = fLastLogLinesUsed ? LastLogDateAddLast : T.LDRTI_LogDateTime_Act;
  ChangeLogFmt([&](TLogFmt& fmt) { fmt.FillFinalTextWithLogPrefSuff(R, K); });
  LastLogDateAddLast = T.LDRTI_LogDateTime_Act;
  // With a count of 0 or less, the line is still formatted and timed, but nothing is kept.
  if (LastLogLinesCount <= 0) return;
  // The oldest line goes only once the count exceeds the limit, so the ring holds up to
  // LastLogLinesCount + 1 lines: with 50, it stays at 51.
  if (fLastLogLines->Count() > LastLogLinesCount) fLastLogLines->Delete(0);
  fLastLogLines->Add(K.LDRTO_FinalText);
  fLastLogLinesUsed = true;
}

void TLogProviderFile::WriteRing(bool aWithHeading) {
  String text;
  {
    std::lock_guard<std::mutex> g(fLastLogLinesCritSect);
    // With a heading, text is written even when the ring is empty. Without one, an empty ring
    // writes nothing.
    if (aWithHeading) text = kLastLinesHeading;
    for (int i = 0; i < fLastLogLines->Count(); ++i) text += fLastLogLines->Strings(i) + u"\r\n";
    fLastLogLines->Clear();
    fLastLogLinesUsed = false;
  }
  // The bytes are written after the ring lock is released, in the file's encoding.
  if (!text.empty()) fCFLogFile->WriteBytes_CFWB(TextToBytesEnc(text, FileEncoding, false));
}

}  // namespace zt
