// Log set-up: the global hub with the standard providers chosen by a flags
// word, the log file's path from the program's folders (and, when allowed,
// from command-line switches), levels and syslog target from the ini file,
// and freeing it all again at shut-down. One instance of each standard
// provider per process.
#pragma once
#include <cstdint>

#include "ZTIniFiles.h"
#include "ZTLog.Provider.Console.h"
#include "ZTLog.Provider.Debug.h"
#include "ZTLog.Provider.Files.h"
#include "ZTLog.Provider.Syslog.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"

namespace zt {

// SetupLogProviders flags.
constexpr uint16_t lsfReadIni = 0x04;
constexpr uint16_t lsfNoFile = 0x08;
constexpr uint16_t lsfNoConsole = 0x10;
constexpr uint16_t lsfForceDebug = 0x20;
constexpr uint16_t lsfUseSwitches = 0x40;
constexpr uint16_t lsfSyslogKeys = 0x80;
constexpr uint16_t lsfMarkInitialized = 0x100;
constexpr uint16_t lsfDebugger = 0x200;

void SetupLogProviders(const TCustomIniFile* aIni, uint16_t aFlags, TCustomDirPlace aLogFilePlace,
                       const String& aLogFileOverride);
void SetupLogFileName(TCustomDirPlace aPlace, const String& aOverride, const String& aSuffix, bool aUseSwitches);
void ReadLogSettingsFromIni(const TCustomIniFile* aIni, uint32_t aMask);
void SetupSysLogProvider(const String& aHost, TSysLogOptions aOptions, TSysLogEncoding aEncoding, int aLevel);
void SetFileLogLevel(int aLevel);
void SetLogLevelByType(TLogFmtType aType, int aLevel);
void SetLogCacheSize(int aSize);
void SetLogFilePath(const String& aPath, bool aApply);
String GetLogFilePath();
void ForceDebugLog();
void MarkLogInitialized();
void SetLogInitialized(bool aValue);
void AddLogProvider(TLogProviderBase* aProvider, bool aFreeOnDestroy);
void RemoveLogProvider(TLogProviderBase* aProvider);
void ApplyLogDebugSwitches(bool aReset, bool aConsoleDefault, bool aLogMessages);
void FreeLogProviders(bool aFromFinalization);
void DoneLog(bool aFromFinalization);
// The unit's finalization (run at process exit): forgets the stored path, and
// with the behaviour switch "zt67" also ends the log.
void LogInitUnitFinalization();

// The standard providers; nullptr until created.
TLogProviderConsole* LogProviderConsole();
TLogProviderFile* LogProviderFile();
TLogProviderSysLog* LogProviderSysLog();
TLogProviderDebug* LogProviderDebug();

}  // namespace zt
