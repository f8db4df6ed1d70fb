/*
 * Checks the path and folder helpers against the running test binary, whose location comes from
 * /proc/self/exe. TDefFileLocations turns a placement kind plus optional overrides into default
 * ini, log and json paths. FolderForPlace and InitAppFolders map placement values to folders under
 * the module folder. InitAppFolders, SetUserDataDir, SetLogDir and SetDllFolder change
 * process-wide folders that later getters and macro expansion read, so their effects carry from
 * test to test. The remaining tests cover relative path combining, name splitting, directory
 * creation, size lookup by pattern and tick interval timing.
 */
#include "ZTSysUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "ZTTestSupport.h"

namespace zt {
namespace {

// Converts a UTF-8 std::string, as the filesystem and temp helpers return it, into the library
// String type.
String U(const std::string& s) { return UTF8ToString(s); }

// The tests run as the test program, so the module is that program.
String ExeDir() {
  // The trailing "/" matches the form the folder getters return, so the two can be compared
  // directly.
  return U(std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}
String ExeName() { return U(std::filesystem::read_symlink("/proc/self/exe").filename().string()); }

TEST(ZTSysUtilsFolders, ProgramFolderIsTheFolderOfTheExecutable) {
  EXPECT_EQ(GetExeDir(), ExeDir());
  EXPECT_EQ(GetModuleDir(), ExeDir());
  EXPECT_EQ(GetExeFileName(), ExeName());
  EXPECT_EQ(GetExeFullName(), ExeDir() + ExeName());
  EXPECT_EQ(GetModuleNameNoExt(), ExeName());  // the test program has no extension
  EXPECT_EQ(GetExeDir().back(), u'/');
}

TEST(ZTSysUtilsFolders, AppSubPlacesIniLogAndJson) {
  TDefFileLocations loc;
  // With dflAppSub, the ini goes to Settings/ and the log to Log/ under the module folder, while
  // the json stays directly in it.
  loc.InitType(dflAppSub, true);
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtIni), ExeDir() + u"Settings/" + ExeName() + u".ini");
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtLog), ExeDir() + u"Log/" + ExeName() + u".log");
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtJson), ExeDir() + ExeName() + u".json");
  String path, name;
  // The split form returns the folder with its trailing slash and the bare file name separately.
  loc.GetDefAppNameAndPath(dfgtIni, path, name);
  EXPECT_EQ(path, ExeDir() + u"Settings/");
  EXPECT_EQ(name, ExeName() + u".ini");
}

TEST(ZTSysUtilsFolders, AppPutsEverythingInTheModuleFolder) {
  TDefFileLocations loc;
  loc.InitType(dflApp, true);
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtIni), ExeDir() + ExeName() + u".ini");
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtLog), ExeDir() + ExeName() + u".log");
}

TEST(ZTSysUtilsFolders, IniOverrideNameOnlyKeepsPlaceFolderPathIgnoresIt) {
  TDefFileLocations loc;
  loc.InitType(dflAppSub, true);
  // A bare file name replaces only the name and keeps the Settings/ folder; a full path is used
  // unchanged; a path ending in "/" supplies the folder and keeps the default file name.
  loc.IniFileDefaultOverrideX = u"Other.ini";
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtIni), ExeDir() + u"Settings/Other.ini");
  loc.IniFileDefaultOverrideX = u"/etc/wb/x.ini";
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtIni), u"/etc/wb/x.ini");
  loc.IniFileDefaultOverrideX = u"/etc/wb/";
  EXPECT_EQ(loc.GetDefAppNameAndPathEasy(dfgtIni), u"/etc/wb/" + ExeName() + u".ini");
}

TEST(ZTSysUtilsFolders, ClearAndTestCleared) {
  TDefFileLocations loc;
  loc.InitType(dflAppSub, false);
  loc.LogFileDefaultOverrideX = u"x.log";
  EXPECT_FALSE(loc.fCleared);
  // The first call sees fCleared false, so it resets the log location to cdpDefault, empties the
  // override and sets the flag.
  loc.TestClearedAndIfNotClear();
  EXPECT_TRUE(loc.fCleared);
  EXPECT_EQ(loc.LogFileDefaultLocationX, cdpDefault);
  EXPECT_TRUE(loc.LogFileDefaultOverrideX.empty());
  // InitType does not reset fCleared, so the next TestClearedAndIfNotClear leaves the cdpApp_Log
  // location that InitType set.
  loc.InitType(dflAppSub, false);
  loc.TestClearedAndIfNotClear();  // already cleared once: stays as set
  EXPECT_EQ(loc.LogFileDefaultLocationX, cdpApp_Log);
}

// cdpDefault, cdpApp and cdpModule all resolve to the module folder; each cdpApp_ sub place
// appends its own subfolder name.
TEST(ZTSysUtilsFolders, FolderForPlaceTable) {
  const String m = ExeDir();
  struct Case {
    TCustomDirPlace place;
    String expected;
  } cases[] = {
      {cdpDefault, m},
      {cdpApp, m},
      {cdpModule, m},
      {cdpApp_Data, m + u"Data/"},
      {cdpApp_Log, m + u"Log/"},
      {cdpApp_Settings, m + u"Settings/"},
      {cdpApp_LocalData, m + u"LocalData/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderForPlace(c.place), c.expected) << c.place;
  // For cdpDefault, a relative second argument is appended under the module folder and an absolute
  // one replaces it, always ending in "/".
  EXPECT_EQ(FolderForPlace(cdpDefault, u"sub"), m + u"sub/");
  EXPECT_EQ(FolderForPlace(cdpDefault, u"/var/x"), u"/var/x/");
  EXPECT_EQ(FolderForPlace(cdpApp, u"/var/x"), m);  // the override only counts for the default
}

TEST(ZTSysUtilsFolders, InitAppFoldersSetsTheStandardFolders) {
  TDefFileLocations loc;
  loc.InitType(dflAppSub, true);
  // The second argument picks the library folder: 0 gives lib/, 1 gives lib64/ and 2 the module
  // folder itself.
  InitAppFolders(loc, 0);
  const String m = ExeDir();
  EXPECT_EQ(GetUserDataDir(), m + u"Data/");
  EXPECT_EQ(GetSettingsDir(), m + u"Settings/");
  EXPECT_EQ(GetIniDataDir(), m + u"Settings/");
  EXPECT_EQ(GetLocalDataDir(), m + u"LocalData/");
  // The temp folder is not placed under the module folder; it equals the system temp folder.
  EXPECT_EQ(GetTempDir(), GetSystemTempDir());
  EXPECT_EQ(GetBackupDir(), m + u"Data/Backup/");
  EXPECT_EQ(GetTemplatesDir(), m + u"Data/Templates/");
  EXPECT_TRUE(AreUserFoldersSet());
  String dll;
  EXPECT_TRUE(GetDllDir(dll));
  EXPECT_EQ(dll, m + u"lib/");
  InitAppFolders(loc, 1);
  GetDllDir(dll);
  EXPECT_EQ(dll, m + u"lib64/");
  InitAppFolders(loc, 2);
  GetDllDir(dll);
  EXPECT_EQ(dll, m);
  // An empty folder makes GetDllDir report false.
  SetDllFolder(u"", false);
  EXPECT_FALSE(GetDllDir(dll));

  TDefFileLocations usr;
  usr.InitType(dflAppSub, true);
  // With cdpUsrDat_Settings the settings folder moves under the user data folder, giving
  // Data/Settings/.
  usr.SetDatDirDefaultLocationX = cdpUsrDat_Settings;
  InitAppFolders(usr, 0);
  EXPECT_EQ(GetSettingsDir(), m + u"Data/Settings/");
}

TEST(ZTSysUtilsFolders, SetLogDirKeepsGivenAndResolved) {
  // GetLogDir returns the text as given; only the expanded form resolves it against the module
  // folder and adds the trailing slash.
  SetLogDir(u"Log");
  EXPECT_EQ(GetLogDir(), u"Log");
  EXPECT_EQ(GetLogDirExpanded(), ExeDir() + u"Log/");
}

// The result always ends in "/", and "." , ".." and repeated slashes are resolved. For example
// "../x" on "/a/b/" steps up to "/a/" and appends "x/". A base without a trailing slash counts as
// a folder, and ".." above the root stops at "/".
TEST(ZTSysUtilsPaths, CombineBaseAndRelativePath) {
  struct Case {
    String path, base, expected;
  } cases[] = {
      {u"../x", u"/a/b/", u"/a/x/"},
      {u"./x", u"/a/b/", u"/a/b/x/"},
      {u"x", u"/a/b/", u"/a/b/x/"},
      {u"x", u"/a/b", u"/a/b/x/"},
      {u"/y", u"/a/b/", u"/y/"},
      {u"", u"/a/b/", u"/a/b/"},
      {u"..", u"/a/b/", u"/a/"},
      {u"/y//z/./w/../", u"", u"/y/z/"},
      {u"../../../../..", u"/a/", u"/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CombineBaseAndRelativePath(c.path, c.base), c.expected) << U8(c.path) << " " << U8(c.base);
}

TEST(ZTSysUtilsPaths, NormalizeDirPathUsesTheCurrentFolder) {
  // Relative paths resolve against the current folder, and the startup folder matches it only
  // while no test has changed the current folder.
  const String cwd = GetCurrentDirBS();
  EXPECT_EQ(NormalizeDirPath(u""), cwd);
  EXPECT_EQ(NormalizeDirPath(u"sub"), cwd + u"sub/");
  EXPECT_EQ(NormalizeDirPath(u"/tmp"), u"/tmp/");
  EXPECT_EQ(GetStartupDir(), cwd);
}

TEST(ZTSysUtilsPaths, ForceDirectoriesEx) {
  test::TempDir tmp;
  // Empty or all-blank input counts as success, with nothing to create.
  EXPECT_TRUE(ForceDirectoriesEx(u"", false));
  EXPECT_TRUE(ForceDirectoriesEx(u"   ", true));
  const String deep = U(tmp.dir()) + u"a/b/c/";
  EXPECT_TRUE(ForceDirectoriesEx(deep, false));
  EXPECT_TRUE(DirectoryExists(deep));
  // The second argument decides whether a failure throws (see the "bad" case below) or only
  // returns false.
  EXPECT_TRUE(ForceDirectoriesEx(deep, true));  // existing
  // A file where a folder should be: creation fails.
  test::WriteBytes(tmp.file("f"), "x");
  const String bad = U(tmp.dir()) + u"f/sub";
  EXPECT_FALSE(ForceDirectoriesEx(bad, false));
  EXPECT_THROW(ForceDirectoriesEx(bad, true), Exception);
  EXPECT_TRUE(ForceDirectoriesExpanded(U(tmp.dir()) + u"m/", false));
}

TEST(ZTSysUtilsPaths, ExpandFileNameMacros) {
  // Macro names match in any case; unknown macros such as %TMPDIR% are left in the text unchanged.
  String s = u"%appdir%data.xml";
  ExpandFileNameMacros(s);
  EXPECT_EQ(s, ExeDir() + u"data.xml");
  s = u"plain.txt";
  ExpandFileNameMacros(s);
  EXPECT_EQ(s, u"plain.txt");
  s = u"%TMPDIR%x";
  ExpandFileNameMacros(s);
  EXPECT_EQ(s, u"%TMPDIR%x");
  s = u"%CallDir%a|%APPDIR%b";
  ExpandFileNameMacros(s);
  EXPECT_EQ(s, GetStartupDir() + u"a|" + ExeDir() + u"b");

  // The backup and templates macros are derived from the user data folder set here, which replaces
  // what InitAppFolders set earlier.
  SetUserDataDir(u"/srv/usr");
  s = u"%USRDATDIR%1;%BAKDATDIR%2;%TEMPLATESDATDIR%3;%unknown%";
  ExpandFileNameMacros(s);
  EXPECT_EQ(s, u"/srv/usr/1;/srv/usr/Backup/2;/srv/usr/Templates/3;%unknown%");
}

TEST(ZTSysUtilsPaths, NamePartsTable) {
  struct Case {
    String got, expected;
  } cases[] = {
      {ChangeFileExtTemplate(u"report.txt", u"%EXTNODOT%.bak", true), u"report.txt.bak"},
      {ChangeFileExtTemplate(u"report.txt", u"_old%EXT%", false), u"report_old.txt"},
      {ChangeFileExtTemplate(u"report.txt", u"_old%ext%", false), u"report_old.txt"},
      {StripExtension(u"/a.b/c"), u"/a"},
      {StripExtension(u"/a/c.txt"), u"/a/c"},
      {StripExtension(u"/a/c"), u"/a/c"},
      {ExtractFileNameNoExt(u"/x/a.b.c"), u"a.b"},
      {ExtractFileExtNoDot(u"/x/a.txt"), u"txt"},
      {ExtractFileExtNoDot(u"/x/a"), u""},
      {EnsureLeadingDot(u"ini"), u".ini"},
      {EnsureLeadingDot(u".ini"), u".ini"},
      {EnsureLeadingDot(u""), u""},
      {InsertSubdirInPath(u"/a/f.txt", u"bak"), u"/a/bak/f.txt"},
      {ChangeFileNamePart(u"/a/f.txt", u".x", 1), u"/a/fx.txt"},
      {ChangeFileNamePart(u"/a/f.txt", u"x", 2), u"/a/f.x.txt"},
      {ChangeFileNamePart(u"/a/f.txt", u"", 2), u"/a/f.txt"},
      {ChangeFileNamePart(u"/a/f.txt", u"_1", 0, u"/b"), u"/b/f_1.txt"},
      {PathWithoutDrive(u"C:\\a\\b"), u"\\a\\b"},
      {PathWithoutDrive(u"\\\\srv\\share\\a"), u"\\a"},
      {PathWithoutDrive(u"/a/b"), u"/a/b"},
      {ParentFolderName(u"/a/b/f.txt"), u"b"},
      {ParentFolderAndFileName(u"/a/b/f.txt"), u"b/f.txt"},
      {LastPathParts(u"/a/b/c/d", 2), u"c/d"},
      {LastPathParts(u"c/d", 2), u"c/d"},
      {ShortenPathForDisplay(u"/base/sub/deep/f.txt", u"/base/", -1), u"sub/deep/f.txt"},
      {ShortenPathForDisplay(u"/base/sub/deep/f.txt", u"/base/", 6), u"...eep/f.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << U8(c.expected);
  String p = u"/a//b///c";
  // Despite its name, the function collapses runs of "/" into one, as "/a//b///c" becoming
  // "/a/b/c" shows.
  CollapseDoubleBackslashes(p);
  EXPECT_EQ(p, u"/a/b/c");
}

TEST(ZTSysUtilsPaths, FileSizeByFind) {
  test::TempDir tmp;
  test::WriteBytes(tmp.file("one.dat"), "12345");
  // The name may be a wildcard pattern; when nothing matches, the given default is returned
  // unchanged.
  EXPECT_EQ(FileSizeByFindDef(U(tmp.file("one.dat")), -1), 5);
  EXPECT_EQ(FileSizeByFindDef(U(tmp.dir()) + u"*.dat", -1), 5);
  EXPECT_EQ(FileSizeByFindDef(U(tmp.file("none.dat")), -7), -7);
  EXPECT_EQ(FileSizeByFindDef(U(tmp.dir()) + u"*.none", -7), -7);
}

TEST(ZTSysUtilsTicks, IntervalElapsed) {
  uint64_t start = 0;
  // With second argument 1, a zero start counts as elapsed and is set to the current tick; with 0
  // (the s2 case) it does not.
  EXPECT_TRUE(TickIntervalElapsedRestart(start, 1, 1000));
  EXPECT_NE(start, 0u);
  EXPECT_FALSE(TickIntervalElapsedRestart(start, 1, 1000));
  uint64_t s2 = 0;
  EXPECT_FALSE(TickIntervalElapsedRestart(s2, 0, 1000));
  uint64_t old = GetTickCountMs() - 5000;
  const uint64_t copy = old;
  // The plain form only reports and leaves the start value alone; the Restart form moves it
  // forward to now.
  EXPECT_TRUE(TickIntervalElapsed(old, 0, 1000));
  EXPECT_EQ(old, copy);
  EXPECT_TRUE(TickIntervalElapsedRestart(old, 0, 1000));
  EXPECT_GT(old, copy);
  const uint64_t a = GetTickCount64Ex();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The 15 ms bound leaves room below the 20 ms sleep for timer granularity.
  EXPECT_GE(GetTickCount64Ex() - a, 15u);
}

}  // namespace
}  // namespace zt
