/*
 * Starts and stops the framework for a program. InitFrameworkCore does a one-time setup of
 * folders, a private temporary folder, the locale and the message callback. On every call it then
 * opens the default ini to read compatibility switches and set up logging, writes a start banner
 * once and may wait before start. DoneFrameworkCore runs once: it clears the temporary files, may
 * wait, and closes the log. The temporary folder is chosen by checking ownership and permissions
 * and test-writing a file, and a fresh folder it had to make is recorded under a mutex so it can
 * be removed later.
 */
#include "ZTInitialize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ZTCmdLine.h"
#include "ZTCompatibility.h"
#include "ZTDateTimeUtils.h"
#include "ZTErrors.h"
#include "ZTErrorsLoader.h"
#include "ZTFileUtils.h"
#include "ZTFileVer.h"
#include "ZTFormatingBase.h"
#include "ZTIniFilesBase.h"
#include "ZTLog.Init.h"
#include "ZTLogBase.h"
#include "ZTMessageHooks.h"
#include "ZTText.h"

namespace zt {
namespace {

// The locale id that start-up applies, and that CheckLocaleAtEnd falls back to when none was
// stored.
constexpr uint32_t kCzechLcid = 1029;
// Czech texts for the start banner, the start prompt and the fatal-exit log lines.
const char16_t* const kTextParameters = u"parametry";
const char16_t* const kTextVersion = u"verze";
const char16_t* const kTextFree = u"volných";
const char16_t* const kTextStartApp = u"Spustit aplikaci";
const char16_t* const kTextEndedFromCommandLine = u"Ukončeno z příkazové řádky";
const char16_t* const kTextFatalExit = u"Fatální ukončení aplikace";

// Each flag is flipped with exchange, so only the first caller of the step it guards sees false.
std::atomic<bool> gBaseSetupDone{false};
std::atomic<bool> gDoneRun{false};
std::atomic<bool> gBannerWritten{false};
// Zero until SetupLocale runs; ProgramLocale returns it.
std::atomic<uint32_t> gProgramLocale{0};

std::string P8(const String& s) { return StringToUTF8(s); }

template <class F>
void Guarded(F&& step) {
  // Only Exception is caught; other thrown types leave InitFrameworkCore or DoneFrameworkCore.
  try {
    step();
  } catch (const Exception&) {
    // Start-up never fails: the program goes on without this step.
  }
}

// A folder of the private temporary path: made 0700 when missing, refused
// when it is anything but a plain folder of this user (a link or a folder
// that another local user prepared must never receive our files).
bool EnsurePrivateFolder(const String& aDir) {
  const std::string d = P8(ExcludeTrailingPathDelimiter(aDir));
  // EEXIST is accepted because the lstat check below decides whether an existing entry may be
  // used.
  if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a link to a folder fails S_ISDIR. Example: mode 0755 gives
  // 0755 & 077 = 055, which is not 0, so the folder is refused.
  if (::lstat(d.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The user's own folder of the system's temporary folder, which all users
// share: its name carries the user's id, so no other user's start takes it
// first by chance.
String UserTempFolder(const String& aBase) {
  // Example: base "/tmp/" and effective user id 1000 give "/tmp/Temp_ZT-1000/".
  return aBase + u"Temp_ZT-" + IntToStr(static_cast<int64_t>(::geteuid())) + u"/";
}

// A fresh folder that a start made for itself where its own could not be
// used; no later start finds it again, so it goes when the program ends.
std::mutex gMadeTempMutex;
// Guarded by gMadeTempMutex, and empty when no fresh folder is in use.
String gMadeTemp;

bool TryPrivateCandidate(const String& aBase, const String& aLeaf, bool aLog) {
  const String tempZt = UserTempFolder(aBase);
  const String folder = tempZt + aLeaf + u"/";
  // Both the per-user folder and the program's leaf must pass the ownership check before the
  // folder becomes the temp dir.
  if (!EnsurePrivateFolder(tempZt) || !EnsurePrivateFolder(folder)) return false;
  // The temp dir is set before the write test; when the test fails, ChooseTempFolder sets it again
  // for the next candidate.
  SetTempDir(folder);
  return CheckFolderWritable(folder, aLog);
}

void LogTempFailure(bool aLog, const String& aPrefix, const String& aFolder, int32_t aNr) {
  if (aLog) LogSender(nullptr, aNr, aPrefix + aFolder);
}

void SetupLocale(uint32_t aLcid) {
  // The thread locale here is always the program's; only the number format
  // is made invariant ("." whatever the environment says).
  gProgramLocale.store(aLcid);
  String report;
  // The report is logged only when the separators were set without error, a log exists and the
  // report is not empty.
  if (SetInvariantSeparators(false, report) && GlobalLogExists() && !report.empty())
    LogSenderNoDisplay(nullptr, 1, report);
}

void CheckLocaleAtEnd() {
  // If the number format is no longer invariant, the stored locale is applied again, or the Czech
  // id when the stored value is 0.
  if (!IsInvariantNumberFormat()) SetupLocale(gProgramLocale.load() ? gProgramLocale.load() : kCzechLcid);
}

void WriteStartBanner() {
  // Once per process: later calls write nothing, even after DoneFrameworkCore.
  if (gBannerWritten.exchange(true)) return;
  LogSenderNoDisplay(nullptr, 0, u"---start---");
  const String exe = GetExeFullName();
  String version;
  const String v = GetProgramVersionText();
  if (!Trim(v).empty()) version = u" " + String(kTextVersion) + u" " + v;
  String datePart, sizePart;
  struct stat st {};
  if (::stat(P8(exe).c_str(), &st) == 0) {
    const TDateTime dt = UTCToLocal(UnixToDateTime(st.st_mtime));
    datePart = u", FileDate " + DateTimeToStrFmt(dtfXmlLocDelta, false, dtdtLocal, dt);
    if (st.st_size > 0) sizePart = u", " + IntToStr(static_cast<int64_t>(st.st_size)) + u"b";
  }
  String params;
  const String p = GlobalCmdLine().GetCommandLineParamsOnly();
  if (!p.empty()) params = u", " + String(kTextParameters) + u": " + p;
  const String name = GetExeFileName();
  // The file line carries the size; the display line leaves it out.
  LogSenderNoDisplay(nullptr, 0, name + version + datePart + sizePart + params);
  LogSenderNoFile(nullptr, 0, name + version + datePart + params);
  LogSenderNoDisplay(nullptr, 0, u"AppDir:     " + GetExeDir());
  String dat = u"DatDir:     " + GetUserDataDir();
  struct statvfs vs {};
  if (!GetUserDataDir().empty() && ::statvfs(P8(GetUserDataDir()).c_str(), &vs) == 0) {
    String free = u" [" + String(kTextFree) + u" %FREE%]";
    // Free space for this user is available blocks times fragment size: 1000 blocks of 4096 bytes
    // give 4096000.
    const uint64_t bytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
    // The six-character placeholder is replaced by the formatted size.
    free.replace(free.find(u"%FREE%"), 6, ByteSizeToTextByIndex(1, bytes));
    dat += free;
  }
  LogSenderNoDisplay(nullptr, 0, dat);
  LogSenderNoDisplay(nullptr, 0, u"CurrentDir: " + GetCurrentDirBS());
  LogSenderNoDisplay(nullptr, 0, u"TmpDatDir:  " + GetTempDir());
  LogFlushCache();
}

void StartupWait() {
  String value;
  if (!GlobalCmdLine().GetCmdValueEx(u"startwait", value)) return;
  std::vector<String> parts;
  String rest = value;
  // The "startwait" value splits at ';' into seconds, flags and question: "2.5;1,2;Go?" gives 2.5
  // s, flags "1,2" and the question "Go?".
  for (;;) {
    const size_t p = rest.find(u';');
    parts.push_back(rest.substr(0, p));
    if (p == String::npos) break;
    rest = rest.substr(p + 1);
  }
  const double secs = StrToFloatInvDef(parts.size() > 0 ? parts[0] : u"", 0);
  const String flags = parts.size() > 1 ? parts[1] : u"";
  String question = parts.size() > 2 ? parts[2] : u"";
  if (question.empty()) question = String(kTextStartApp) + u" " + GetExeNameNoExt() + u"?";
  const double msd = std::round(secs * 1000.0);
  // Rounded to milliseconds and kept between 0 and one day, so 2.5 becomes 2500, while NaN,
  // infinite or negative seconds give 0.
  const int64_t ms = (std::isfinite(msd) && msd > 0) ? static_cast<int64_t>(std::min(msd, 86400000.0)) : 0;
  LogSender(nullptr, 0, u"StartupWaiting miliseconds: " + IntToStr(ms));
  bool yes = true;
  // Flag 1 asks the question with the wait passed in the options text, giving "##2500#1" when flag
  // 2 is also set; without flag 1 the program just sleeps that long.
  if (IsInDelimitedList(u"1", flags, u",")) {
    const String options = IsInDelimitedList(u"2", flags, u",") ? u"1" : u"";
    yes = ConfirmHooked(nullptr, question, true, u"", u"", u"##" + IntToStr(ms) + u"#" + options);
  } else {
    Sleep(static_cast<uint32_t>(ms));
  }
  // Declining ends the process through FatalExitZT with log kind 1 and code index 0.
  if (!yes) FatalExitZT(1, 0, kTextEndedFromCommandLine);
}

int FatalCode(int aIndex) {
  static const int table[] = {0, 5, 1223, 1};
  // Indexes outside 0 to 3 map to code 0.
  return (aIndex >= 0 && aIndex < 4) ? table[aIndex] : 0;
}

void LogFatal(int aLogKind, const String& aLine) {
  // Only kinds 1 and 2 write a log line, kind 2 at level 4. The cache is flushed because _Exit
  // follows and skips destructors and exit handlers.
  if ((aLogKind == 1 || aLogKind == 2) && GlobalLogExists()) {
    LogSender(nullptr, aLogKind == 2 ? 4 : 0, aLine);
    LogFlushCache();
  }
}

}  // namespace

uint32_t ProgramLocale() { return gProgramLocale.load(); }

void ReadCompatSwitchesFromIni(const TCustomIniFile& aIni) {
  const String value = aIni.ReadString(u"Application", u"options", u"");
  const String t = Trim(value);
  // After trimming, a value starting with '=', '+', '-' or '*' is an operation, and then no switch
  // is on. Otherwise the untrimmed value is a comma list, so "a,b" turns on codes a and b.
  const bool isOperation = !t.empty() && String(u"=+-*").find(t[0]) != String::npos;
  const String active = isOperation ? String() : value;
  SetCompatSwitches([&](const String& code) { return IsInDelimitedList(code, active, u","); });
}

void CreateDirIfNotExists(const String& aDir, int aFlags) {
  try {
    // Bit 0x02 is passed on to ForceDirectoriesExpanded, and bit 0x01 alone decides whether a
    // failure is logged; exceptions are swallowed either way.
    if (!ForceDirectoriesExpanded(aDir, (aFlags & 0x02) != 0) && (aFlags & 0x01))
      LogSender(nullptr, 0, u"CreateDirIfNotExists: Direcory: \"" + aDir + u"\" cannot create!");
  } catch (const Exception& e) {
    if (aFlags & 0x01)
      LogSender(nullptr, 0, u"CreateDirIfNotExists: Directory: \"" + aDir + u"\" E:" + e.Message() + u"!");
  }
}

bool CheckFolderWritable(const String& aDir, bool aLog) {
  CreateDirIfNotExists(aDir, aLog ? 0x01 : 0);
  const String file = GetUniqueCntFileName(IncludeTrailingPathDelimiter(aDir) + u"tmp.tmp", u".%.3d");
  bool ok = false;
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, and mode 0600 limits the test
  // file to its owner.
  const int fd = ::open(P8(file).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char buf[100];
    auto readAll = [&]() -> ssize_t {
      if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
      return ::read(fd, buf, sizeof buf);
    };
    // Writes 4 bytes, reads them back, checks that the end offset is 4, appends 4 more and expects
    // all 8 back, so both writing and appending are tested.
    if (::write(fd, "WROK", 4) == 4 && readAll() == 4 && std::string(buf, 4) == "WROK" &&
        ::lseek(fd, 0, SEEK_END) == 4 && ::write(fd, "OKW2", 4) == 4) {
      ok = readAll() == 8 && std::string(buf, 8) == "WROKOKW2";
    }
    ::close(fd);
  }
  ::unlink(P8(file).c_str());
  if (aLog) LogSenderP(nullptr, 0, u"CDTR " + String(ok ? u"1" : u"0") + u" " + file);
  return ok;
}

namespace {

bool ChooseTempFolder(bool aLog) {
  String base = GetSystemTempDir();
  // A system temp path of three characters or fewer is replaced by a "Temp/" folder beside the
  // executable.
  if (base.size() <= 3) base = GetExeDir() + u"Temp/";
  base = IncludeTrailingPathDelimiter(NormalizeDirPath(base));
  const String name = GetExeNameNoExt();
  // Candidates are tried in order: the program's name, its name with ".dir", a fresh mkdtemp
  // folder, the system temp folder itself, then none. The first try never logs.
  if (TryPrivateCandidate(base, name, false)) return true;
  LogTempFailure(aLog, u"Nelze zapisovat do ", UserTempFolder(base) + name + u"/", 0);
  if (TryPrivateCandidate(base, name + u".dir", aLog)) return true;
  LogTempFailure(aLog, u"Nelze (2) zapisovat do ", UserTempFolder(base) + name + u".dir/", 0);
  // A fresh private folder of the system's temporary folder (another user
  // made the user's own first, or it is no private folder of the user's).
  std::string tmpl = P8(GetSystemTempDir()) + "tmpXXXXXX";
  // mkdtemp makes a uniquely named folder with mode 0700 directly in the system temp folder. Only
  // when it passes the write test is it recorded for later removal; otherwise it is removed at
  // once.
  if (::mkdtemp(tmpl.data())) {
    const String folder = IncludeTrailingPathDelimiter(UTF8ToString(tmpl));
    SetTempDir(folder);
    if (CheckFolderWritable(folder, aLog)) {
      std::lock_guard<std::mutex> hold(gMadeTempMutex);
      gMadeTemp = folder;
      return true;
    }
    ::rmdir(tmpl.c_str());
    LogTempFailure(aLog, u"Nelze (3) zapisovat do ", folder, 114);
  }
  SetTempDir(GetSystemTempDir());
  if (CheckFolderWritable(GetSystemTempDir(), aLog)) return true;
  LogTempFailure(aLog, u"Nelze (4) zapisovat do ", GetSystemTempDir(), 114);
  SetTempDir(u"");
  // Returns true only if GetTempDir still yields a folder after being set empty.
  return !GetTempDir().empty();
}

}  // namespace

bool InitTempFolder(bool aLog) {
  String before;
  {
    std::lock_guard<std::mutex> hold(gMadeTempMutex);
    // The earlier fresh folder is taken out under the lock, so that ChooseTempFolder may record a
    // new one.
    before.swap(gMadeTemp);
  }
  const bool ok = ChooseTempFolder(aLog);
  // A fresh folder that an earlier call made is no longer used: it goes now.
  if (!before.empty()) DeleteFilesInDir(before, true);
  return ok;
}

bool IsOwnTempFolder(const String& aFolder) {
  // Example: "/tmp/Temp_ZT-1000/prog/" without its first three characters, upper-cased, contains
  // "TEMP_ZT-1000/PROG/", so it counts as own. The comparison ignores case, and paths of three
  // characters or fewer never count.
  if (aFolder.size() <= 3) return false;
  const String up = UpCase(aFolder.substr(3));
  const String name = UpCase(GetExeNameNoExt());
  const String own = UpCase(UserTempFolder(String()));
  return up.find(own + name + u"/") != String::npos || up.find(own + name + u".DIR/") != String::npos;
}

void InitFrameworkCore(const TDefFileLocations& aLocations, uint16_t aCoreFlags, uint16_t aLogFlags) {
  // This block runs once until DoneFrameworkCore clears the flag; the ini, logging, banner and
  // wait steps below run on every call.
  if (!gBaseSetupDone.exchange(true)) {
    if (aCoreFlags & icfFolders) {
      Guarded([&] {
        int dll = 0;
        if (aCoreFlags & icfDllFolder1) dll |= 1;
        if (aCoreFlags & icfDllFolder2) dll |= 2;
        InitAppFolders(aLocations, dll);
      });
      // The temp folder is chosen without logging, because logging is set up only further down.
      Guarded([] { InitTempFolder(false); });
    }
    if (aCoreFlags & icfLocale) Guarded([] { SetupLocale(kCzechLcid); });
    if (aCoreFlags & icfMessageCallback) {
      Guarded([] { SetErrMsgProc(FrameworkMessageCallback); });
      if (aCoreFlags & icfErrorTexts) Guarded([] { LoadErrorTexts(); });
    }
  }
  std::unique_ptr<TMemIniFileZT> ini;
  Guarded([&] {
    // If opening the ini fails, it stays null: compat switches are then skipped and log setup gets
    // nullptr.
    ini = std::make_unique<TMemIniFileZT>(
        DefaultFileFullName(aLocations.IniFileDefaultLocationX, u"ini", aLocations.IniFileDefaultOverrideX));
  });
  Guarded([&] {
    if ((aLogFlags & ilfCompatSwitches) && ini) ReadCompatSwitchesFromIni(*ini);
    if (aLogFlags & ilfLogProviders)
      SetupLogProviders(ini.get(), aLogFlags, aLocations.LogFileDefaultLocationX,
                        aLocations.LogFileDefaultOverrideX);
    else if (GlobalLogExists())
      GlobalLogFree();
  });
  // The ini is released before the banner and the wait.
  ini.reset();
  if (aCoreFlags & icfBanner) Guarded([] { WriteStartBanner(); });
  if (aCoreFlags & icfLocale) Guarded([] { CheckLocaleAtEnd(); });
  if (GlobalLogExists()) Guarded([] { LogFlushCache(); });
  // Not guarded, so an exception from the wait reaches the caller.
  if (aCoreFlags & icfStartWait) StartupWait();
}

void DoneFrameworkCore() {
  // Runs once per process. It clears gBaseSetupDone so that a later InitFrameworkCore redoes the
  // setup, but a second call here does nothing.
  if (gDoneRun.exchange(true)) return;
  Guarded([] {
    if (TLogZTBase* hub = GlobalLogGet()) hub->SetLogInitInitialized(false);
  });
  gBaseSetupDone.store(false);
  Guarded([] {
    const String temp = GetTempDir();
    // Only the program's own per-user folder is emptied here; the fresh mkdtemp folder is passed
    // with true, as InitTempFolder does.
    if (IsOwnTempFolder(temp)) DeleteFilesInDir(temp, false);
    std::lock_guard<std::mutex> hold(gMadeTempMutex);
    if (!gMadeTemp.empty()) DeleteFilesInDir(gMadeTemp, true);
    gMadeTemp.clear();
  });
  Guarded([] {
    String v;
    if (GlobalCmdLine().GetCmdValueEx(u"closewait", v)) {
      // closewait is in whole seconds, capped at one hour; zero, a negative number or text that is
      // not a number means no wait.
      const int secs = StrToIntDef(Trim(v), 0);
      if (secs > 0) Sleep(static_cast<uint32_t>(std::min(secs, 3600)) * 1000u);
    }
  });
  // The log is closed last, after the temp cleanup and the wait.
  Guarded([] { DoneLog(false); });
}

void FatalAppExitZT(int aLogKind, int aIndex, const String& aText) {
  LogFatal(aLogKind, u"FatalAppExitZT " + String(kTextFatalExit) + u" " + aText);
  const std::string t = P8(aText) + "\n";
  // The text also goes to standard error, whether or not a log took it.
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, t.data(), t.size());
  // Never exits with 0: index 0 and any out-of-range index map to code 0, which becomes 1.
  std::_Exit(FatalCode(aIndex) == 0 ? 1 : FatalCode(aIndex));
}

void FatalExitZT(int aLogKind, int aIndex, const String& aText) {
  LogFatal(aLogKind, String(kTextFatalExit) + u" " + aText);
  // Exits with the table code as it is, so index 0 ends the process with code 0.
  std::_Exit(FatalCode(aIndex));
}

}  // namespace zt
