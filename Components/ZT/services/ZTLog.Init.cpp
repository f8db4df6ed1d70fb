/*
 * Creates, configures and frees the framework's standard log providers (console, file, syslog and
 * debugger) on the global log hub. One lock-guarded state keeps the providers, the log file path
 * and the cache size, so settings made before the file provider exists are applied when
 * SetupLogProviders creates it. Set-up runs in order: create the providers, set the file name,
 * read the ini and command-line settings, then possibly mark logging initialized. The providers
 * are added to the hub without handing over ownership, so FreeProvider removes each one from the
 * hub before deleting it, and DoneLog frees the providers before the hub.
 */
#include "ZTLog.Init.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "ZTCmdLine.h"
#include "ZTCompatibility.h"
#include "ZTConsole.h"

namespace zt {
namespace {

// Ini section read by ReadLogSettingsFromIni.
const char16_t* const kSection = u"General";

// The unit's state; set-up and shut-down run on the main thread, but the
// lock keeps a late logger from seeing a half-freed provider.
struct LogInitState {
  // The mutex is recursive because locked functions call each other; for example,
  // SetupLogProviders reaches SetLogFilePath and SetLogCacheSize while already holding the lock.
  std::recursive_mutex lock;
  // Kept even when there is no file provider, so a provider made later gets this path.
  String logFilePath;
  int cacheSize = 0;
  std::unique_ptr<TLogProviderConsole> console;
  std::unique_ptr<TLogProviderFile> file;
  std::unique_ptr<TLogProviderSysLog> syslog;
  std::unique_ptr<TLogProviderDebug> debug;
  // Set after the first ApplyLogDebugSwitches, so the console default applies only once unless a
  // reset is asked for.
  bool debugSwitchesHandled = false;
  // Only the first debug-switch message is logged.
  bool debugMessageLogged = false;
};

// Runs the unit's finalization at process exit; made right after the state,
// so it ends before the state does.
struct LogInitFinalizer {
  ~LogInitFinalizer() { LogInitUnitFinalization(); }
};

LogInitState& State() {
  static LogInitState s;
  // Function-local statics are destroyed in reverse order of construction; the finalizer is built
  // after the state, so its destructor runs while the state still exists.
  static LogInitFinalizer finalizer;
  return s;
}

void LogDebugMessage(bool aLogMessages, const String& aText) {
  auto& s = State();
  if (!aLogMessages || s.debugMessageLogged) return;
  s.debugMessageLogged = true;
  LogSender(nullptr, 0, aText);
}

template <class P>
void FreeProvider(std::unique_ptr<P>& p) {
  if (!p) return;
  // The provider was added without handing ownership to the hub, so it is removed from the hub
  // before it is deleted.
  if (TLogZTBase* hub = GlobalLogGet()) hub->LogProviderRemove(p.get());
  p.reset();
}

}  // namespace

TLogProviderConsole* LogProviderConsole() { return State().console.get(); }
TLogProviderFile* LogProviderFile() { return State().file.get(); }
TLogProviderSysLog* LogProviderSysLog() { return State().syslog.get(); }
TLogProviderDebug* LogProviderDebug() { return State().debug.get(); }

void SetupLogProviders(const TCustomIniFile* aIni, uint16_t aFlags, TCustomDirPlace aLogFilePlace,
                       const String& aLogFileOverride) {
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  TLogZTBase* hub = GlobalLogGetOrCreate();
  if (!hub) return;
  // Each provider is made once, so repeated calls add only what is still missing; the console
  // provider is made only in a console program.
  if (!(aFlags & lsfNoConsole) && IsConsoleProgram() && !s.console) {
    s.console = std::make_unique<TLogProviderConsole>();
    hub->LogProviderAdd(s.console.get(), false);
  }
  if (!(aFlags & lsfNoFile) && !s.file) {
    s.file = std::make_unique<TLogProviderFile>();
    // Applies the path and the cache size that were stored before this provider existed.
    if (!s.logFilePath.empty()) s.file->SetLogFileNameAndPath(s.logFilePath);
    s.file->SetLogCacheSize(s.cacheSize);
    hub->LogProviderAdd(s.file.get(), false);
  }
  if ((aFlags & lsfDebugger) && !s.debug) {
    s.debug = std::make_unique<TLogProviderDebug>();
    hub->LogProviderAdd(s.debug.get(), false);
    // Debugger lines get the thread tag.
    s.debug->ChangeLogFmt([](TLogFmt& f) { f.LogFmtOpts.Include(lfoAddThreadPrefix); });
  }
  SetupLogFileName(aLogFilePlace, aLogFileOverride, u"", (aFlags & lsfUseSwitches) != 0);
  // Mask 0x7F reads every setting; 0x67 leaves out the logcachesize switch (0x08) and the debug
  // switches (0x10). Both masks include 0x40, so this read never marks logging initialized;
  // lsfMarkInitialized does that below.
  if (aFlags & lsfReadIni) ReadLogSettingsFromIni(aIni, (aFlags & lsfUseSwitches) ? 0x7F : 0x67);
  // Forced debug means no cache and file level 9; it is set after the ini values, so it wins over
  // them.
  if (aFlags & lsfForceDebug) {
    SetLogCacheSize(0);
    SetFileLogLevel(9);
  }
  if (aFlags & lsfMarkInitialized) MarkLogInitialized();
}

void SetupLogFileName(TCustomDirPlace aPlace, const String& aOverride, const String& aSuffix, bool aUseSwitches) {
  String name = aOverride;
  String suffix = aSuffix;
  if (aUseSwitches) {
    // With switches on, -logfilename and -logsuffix replace the given name and suffix.
    const String n = Trim(GlobalCmdLine().GetCmdValue(u"logfilename", u""));
    if (!n.empty()) name = n;
    const String x = GlobalCmdLine().GetCmdValue(u"logsuffix", u"");
    if (!x.empty()) suffix = x;
  }
  String folder, file;
  DefaultFileNameParts(aPlace, u"log", name, folder, file);
  // The suffix goes before the extension: "app.log" with "_2" becomes "app_2.log".
  if (!suffix.empty()) file = ChangeFileExt(file, u"") + suffix + ExtractFileExt(file);
  SetLogDir(folder);
  SetLogFilePath(IncludeTrailingPathDelimiter(folder) + file, true);
}

void ReadLogSettingsFromIni(const TCustomIniFile* aIni, uint32_t aMask) {
  // Mask bits: 0x20 syslog, 0x01 file level, 0x02 display level, 0x08 cache-size switch, 0x10
  // debug switches, 0x40 skip marking initialized.
  if (!GlobalLogExists()) return;
  if (aIni && (aMask & 0x20)) {
    const String host = Trim(aIni->ReadString(kSection, u"sysloghost", u""));
    if (!host.empty()) {
      SetupSysLogProvider(host, SysLogOptionsFromText(aIni->ReadString(kSection, u"syslogoptions", u"")),
                          SysLogEncodingFromName(aIni->ReadString(kSection, u"syslogencoding", u"osdefault"),
                                                 sleOSDefault),
                          aIni->ReadInteger(kSection, u"sysloglevel", 0));
    }
  }
  if (aIni && (aMask & 0x01)) {
    // -1 is the not-found default, so a missing key leaves the level as it is.
    const int v = aIni->ReadInteger(kSection, u"LogToFileLevel", -1);
    if (v != -1) SetLogLevelByType(lftFile, v);
  }
  if (aIni && (aMask & 0x02)) {
    const int v = aIni->ReadInteger(kSection, u"LogToDisplayLevel", -1);
    if (v != -1) SetLogLevelByType(lftDisplay, v);
  }
  if (aMask & 0x08) {
    const int v = GlobalCmdLine().GetCmdValueI(u"logcachesize", -1);
    // A negative or absent switch value leaves the cache size as it is.
    if (v >= 0) SetLogCacheSize(v);
  }
  if (aMask & 0x10) ApplyLogDebugSwitches(false, false, true);
  if (!(aMask & 0x40)) MarkLogInitialized();
}

void SetupSysLogProvider(const String& aHost, TSysLogOptions aOptions, TSysLogEncoding aEncoding, int aLevel) {
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  TLogZTBase* hub = GlobalLogGet();
  if (!hub) return;
  // Made once; later calls only update the host, encoding, options and level.
  if (!s.syslog) {
    s.syslog = std::make_unique<TLogProviderSysLog>();
    hub->LogProviderAdd(s.syslog.get(), false);
  }
  s.syslog->SetHostAddress(aHost);
  s.syslog->SysLogEncoding = aEncoding;
  s.syslog->SysLogOptions = aOptions;
  // Levels are clamped to 0..255: 300 gives 255 and -1 gives 0.
  s.syslog->LogSettingsProvider().SetLogLevelProvider(static_cast<uint8_t>(std::clamp(aLevel, 0, 255)));
}

void SetFileLogLevel(int aLevel) {
  if (aLevel >= 0) SetLogLevelByType(lftFile, aLevel);
}

void SetLogLevelByType(TLogFmtType aType, int aLevel) {
  if (TLogZTBase* hub = GlobalLogGet())
    hub->LogProviders_SetLogLevel(aType, static_cast<uint8_t>(std::clamp(aLevel, 0, 255)));
}

void SetLogCacheSize(int aSize) {
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.cacheSize = aSize;
  // Stored first, so a file provider created later also gets this size.
  if (s.file) s.file->SetLogCacheSize(aSize);
}

void SetLogFilePath(const String& aPath, bool aApply) {
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.logFilePath = aPath;
  if (aApply && s.file) s.file->SetLogFileNameAndPath(aPath);
}

String GetLogFilePath() {
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  return s.logFilePath;
}

void ForceDebugLog() {
  SetFileLogLevel(9);
  SetLogCacheSize(0);
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (s.file) s.file->SetLogProviderFileOpts(s.file->LogProviderFileOpts() + TLogProviderFileOpts{lpfoWriteErrFiles});
}

void MarkLogInitialized() {
  // Does nothing once logging is already enabled.
  if (TLogZTBase* hub = GlobalLogGet())
    if (!hub->IsLoggingEnabled()) hub->SetLogInitInitialized(true);
}

void SetLogInitialized(bool aValue) {
  if (TLogZTBase* hub = GlobalLogGet()) hub->SetLogInitInitialized(aValue);
}

void AddLogProvider(TLogProviderBase* aProvider, bool aFreeOnDestroy) {
  if (TLogZTBase* hub = GlobalLogGet(); hub && aProvider) hub->LogProviderAdd(aProvider, aFreeOnDestroy);
}

void RemoveLogProvider(TLogProviderBase* aProvider) {
  if (TLogZTBase* hub = GlobalLogGet(); hub && aProvider) hub->LogProviderRemove(aProvider);
}

void ApplyLogDebugSwitches(bool aReset, bool aConsoleDefault, bool aLogMessages) {
  if (!GlobalLogExists()) return;
  auto& s = State();
  if (aReset) s.debugSwitchesHandled = false;
  const TCmdLineZT& cl = GlobalCmdLine();
  // Precedence runs -debug, then -debugnc, then -debugstd or the one-time console default, which
  // only sets file level 3.
  if (cl.IsThereSwitch(u"debug") || cl.IsThereSwitch(u"debugnc") || cl.IsThereSwitch(u"debugstd") ||
      (aConsoleDefault && IsConsoleProgram() && !s.debugSwitchesHandled)) {
    if (cl.IsThereSwitch(u"debug")) {
      ForceDebugLog();
      LogDebugMessage(aLogMessages, u"-debug, LOG Debug Forced");
    } else if (cl.IsThereSwitch(u"debugnc")) {
      ForceDebugLog();
      LogDebugMessage(aLogMessages, u"-debug, LOG Debug Forced, No Cache");
    } else {
      SetFileLogLevel(3);
      LogDebugMessage(aLogMessages, u"-debug, LOG LEVEL 3");
    }
    MarkLogInitialized();
  }
  // -nodebug is checked after the others, so with -debug it sets file level 0 but keeps the cache
  // size of 0 that -debug set.
  if (cl.IsThereSwitch(u"nodebug")) {
    LogDebugMessage(aLogMessages, u"-nodebug, LOG DISABLED");
    SetFileLogLevel(0);
  }
  s.debugSwitchesHandled = true;
}

void FreeLogProviders(bool aFromFinalization) {
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // The file provider is told that it is being freed during finalization before it is freed.
  if (s.file && aFromFinalization) s.file->SetCalledFreeFromFinalization();
  FreeProvider(s.console);
  FreeProvider(s.file);
  FreeProvider(s.syslog);
  FreeProvider(s.debug);
}

void DoneLog(bool aFromFinalization) {
  FreeLogProviders(aFromFinalization);
  // The providers go first, while the hub still exists to remove them from.
  GlobalLogFree();
}

void LogInitUnitFinalization() {
  // Only with compat_zt67 does exit-time finalization free the providers and the hub.
  if (compat_zt67) DoneLog(true);
  auto& s = State();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.logFilePath.clear();
}

}  // namespace zt
