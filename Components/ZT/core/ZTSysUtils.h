// Folders and file locations of the framework: the standard folders of a
// program (user data, settings, local data, temporary, DLL), default file
// names derived from the program's name, path resolving, folder macros and
// the millisecond tick that every time-out uses.
// It extends the platform's run-time routines (ZTRunTime.h), so a caller
// that includes this header gets both.
#pragma once
#include <cstdint>

#include "ZTRunTime.h"
#include "ZTString.h"

namespace zt {

// Where a folder lies.
enum TCustomDirPlace {
  cdpDefault,
  cdpApp,
  cdpModule,
  cdpApp_Data,
  cdpApp_Log,
  cdpApp_Settings,
  cdpApp_LocalData,
  cdpUsrDat_Log,
  cdpUsrDat_LocalData,
  cdpUsrDat_Settings
};

enum TDefFileLocationType { dflApp, dflAppSub };
enum TDefFileGetType { dfgtIni, dfgtLog, dfgtJson };

// Where each kind of file of a program lives; filled by the start-up.
struct TDefFileLocations {
  bool fCleared = false;
  TCustomDirPlace UsrDatDirDefaultLocationX = cdpDefault;
  TCustomDirPlace IniFileDefaultLocationX = cdpDefault;
  String IniFileDefaultOverrideX;
  TCustomDirPlace SetDatDirDefaultLocationX = cdpDefault;
  TCustomDirPlace LocalDataDefaultLocationX = cdpDefault;
  TCustomDirPlace LogFileDefaultLocationX = cdpDefault;
  String LogFileDefaultOverrideX;

  void Clear();
  void InitType(TDefFileLocationType aType, bool aClearBefore);
  void TestClearedAndIfNotClear();
  void GetDefAppNameAndPath(TDefFileGetType aType, String& apath, String& afilenameonly) const;
  String GetDefAppNameAndPathEasy(TDefFileGetType aType) const;
};

// Folders (every folder text ends with "/").
void InitAppFolders(const TDefFileLocations& aLocations, int aFlags);
String FolderForPlace(TCustomDirPlace aPlace, StringView aOverrideFolder = {});
void DefaultFileNameParts(TCustomDirPlace aPlace, StringView aExt, StringView aOverride, String& aPath,
                          String& aName);
String DefaultFileFullName(TCustomDirPlace aPlace, StringView aExt, StringView aOverride);

String GetExeFullName();
// The program's path as the system names it, its bytes as they are
// (GetExeFullName and the folder and name texts are their UTF-8 reading).
std::string GetExeFullNameBytes();
String GetExeDir();
String GetExeFileName();
String GetExeNameNoExt();
String GetModuleFullName();
String GetModuleDir();
String GetModuleFileName();
String GetModuleNameNoExt();
String GetCurrentDirBS();
String GetStartupDir();

String GetUserDataDir();
String GetSettingsDir();
String GetIniDataDir();
String GetLocalDataDir();
String GetTempDir();
bool GetDllDir(String& aDir);  // true when a DLL folder is set
bool AreUserFoldersSet();
// The folders derived under the user-data folder.
String GetTemplatesDir();
String GetTransformDir();
String GetBackupDir();
String GetExportDir();
String GetImportDir();

void SetTempDir(StringView aFolder);
void SetUserDataDir(StringView aFolder);
void SetDllFolder(StringView aFolder, bool aApply);
void SetLogDir(StringView aFolder);
String GetLogDir();          // as given to SetLogDir
String GetLogDirExpanded();  // resolved against the module folder
String GetSystemTempDir();

// Paths.
String CombineBaseAndRelativePath(StringView aPath, StringView aBase);
String NormalizeDirPath(StringView aPath);
bool ForceDirectoriesEx(StringView aPath, bool aRaise);
bool ForceDirectoriesExpanded(StringView aPath, bool aRaise);
void ExpandFileNameMacros(String& aName);
String InsertSubdirInPath(StringView aFile, StringView aSubdir);
String ExtractFileExtNoDot(StringView aFile);
String EnsureLeadingDot(StringView aExt);
String ExtractFileNameNoExt(StringView aFile);
String StripExtension(StringView aPath);
String ChangeFileNamePart(StringView aFile, StringView aText, int aDotMode, StringView aNewFolder = {});
String ChangeFileExtTemplate(StringView aFile, StringView aTemplate, bool aAddDot);
String ShortenPathForDisplay(StringView aFile, StringView aBase = {}, int aMaxLen = -1);
String PathWithoutDrive(StringView aPath);
String ParentFolderName(StringView aFile);
String ParentFolderAndFileName(StringView aFile);
String LastPathParts(StringView aPath, int aCount);
void CollapseDoubleBackslashes(String& aPath);
int64_t FileSizeByFindDef(StringView aPath, int64_t aDefault);

// Ticks.
uint64_t GetTickCount64Ex();
uint64_t GetTickCountMs();
bool TickIntervalElapsedRestart(uint64_t& aStart, int aFlags, uint64_t aInterval);
bool TickIntervalElapsed(uint64_t aStart, int aFlags, uint64_t aInterval);

// Waits and termination (ProcessByType and the object names for log lines
// are in ZTProcessHelpers.h). On the main thread a wait runs the main-thread
// queue between short sleeps and ends early once termination is requested;
// elsewhere it is a plain sleep.
bool IsMainThread();
void ProcessMessagesIfAllowed();
void SleepPumping(int aMs, int aSlice);
void SleepOrPump(int aMs);
// Set once by the service layer when the program is told to stop; never reset.
bool IsTerminationRequested();
void SetTerminationRequested();

// Identifiers of the process and the calling thread.
uint32_t GetCurrentThreadIdEx();
uint32_t GetOwnProcessId();
String GetThreadIdTag();  // "{" + thread id as 8 upper-case hex digits + "}"

// The calling thread's last OS error (the platform's last-error slot).
void ClearLastError();
void ResetLastErrorIf(uint32_t aCode);
// The system text of an error code, " [" + code + "]" appended.
String SysErrorText(uint32_t aCode);
String OsErrorTextOf(uint32_t aCode);

}  // namespace zt
