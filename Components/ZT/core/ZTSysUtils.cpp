/*
 * Keeps the program's standard folders and derives file locations, path texts and wait timing for
 * the framework on a POSIX system. The program path is read once from /proc/self/exe, and the exe,
 * module and default-file names come from it. The folder texts live in one mutex-guarded state:
 * InitAppFolders fills it from a TDefFileLocations, the Set functions update it, and the folder
 * getters return copies. The path helpers work on texts alone; only ForceDirectoriesEx and
 * FileSizeByFindDef look at the disk. Waits sleep in slices and run the main-thread queue between
 * them, ending early once the process-wide termination flag is set.
 */
#include "ZTSysUtils.h"

#include "ZTCompatibility.h"
#include "ZTLastError.h"
#include "ZTMainThread.h"
#include "ZTOSUtils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace zt {
namespace {

// Nothing in this unit sets the flag back to false; the release store and acquire load below pair
// up.
std::atomic<bool> gTerminationRequested{false};

std::string Path8(StringView s) { return StringToUTF8(s); }

// Remembered when the unit is loaded, before anyone can change the folder.
const String gStartupDir = IncludeTrailingPathDelimiter(GetCurrentDir());

// One mutex guards every folder text. userFoldersSet tells whether the user-data folder and the
// folders derived from it have been filled.
struct FolderState {
  std::mutex lock;
  String userData, settings, iniData, localData, temp, dll;
  String templates, transform, backup, exportDir, importDir;
  String logDir, logDirExpanded;
  bool userFoldersSet = false;
};

// A function-local static is built on its first call, once even under concurrent calls, so it is
// ready however early it is first used.
FolderState& State() {
  static FolderState s;
  return s;
}

// Returns a copy taken under the lock, so no caller keeps a reference into a string another thread
// may rewrite. The member pointer lets one helper serve each field.
String ReadState(String FolderState::*field) {
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.lock);
  return s.*field;
}

void WriteState(String FolderState::*field, String value) {
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.lock);
  s.*field = std::move(value);
}

// readlink adds no terminating NUL and cuts long results silently. A result that fills the whole
// buffer may be cut, so the buffer is doubled and the read retried. On error the text is empty,
// and every exe and module name and folder derived from it is empty too.
std::string ReadExeLink() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

// Read once on first use; later calls return the same text.
const std::string& ExeFullNameBytes() {
  static const std::string name = ReadExeLink();
  return name;
}

const String& ExeFullName() {
  static const String name = UTF8ToString(ExeFullNameBytes());
  return name;
}

// Erases the first occurrence of the extension text, searching from the start of the name.
String NameWithoutExt(StringView fileName) {
  String name(fileName);
  String ext = ExtractFileExt(name);
  if (!ext.empty()) {
    auto p = name.find(ext);
    if (p != String::npos) name.erase(p, ext.size());
  }
  return name;
}

// The full form of a path without touching the disk: relative to the
// current folder, "." and ".." steps and doubled separators resolved.
String ExpandPathLexically(StringView aPath) {
  // Symbolic links are not resolved. Example: "/a/./b//../c" gives "/a/c". A ".." at the root is
  // dropped, so "/.." gives "/". Any trailing delimiter is lost; callers add it back.
  String path(aPath);
  if (path.empty() || path[0] != PathDelim) path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
  std::vector<String> parts;
  size_t i = 0;
  // The "<=" lets the part after the last delimiter, or a path with none, be handled too.
  while (i <= path.size()) {
    size_t j = path.find(PathDelim, i);
    if (j == String::npos) j = path.size();
    String part = path.substr(i, j - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  String r;
  for (const auto& p : parts) r += PathDelim + p;
  return r.empty() ? String(1, PathDelim) : r;
}

// Only a leading delimiter marks a path as absolute.
bool HasDrive(StringView p) { return !p.empty() && p[0] == PathDelim; }

bool HasWildcard(StringView s) { return s.find_first_of(u"*?") != StringView::npos; }

void ReplaceAllText(String& s, StringView from, StringView to) {
  s = StringReplaceAll(s, from, to, true);
}

}  // namespace

// ---------------------------------------------------------------- locations

void TDefFileLocations::Clear() {
  // fCleared lets TestClearedAndIfNotClear clear only once.
  fCleared = true;
  UsrDatDirDefaultLocationX = cdpDefault;
  IniFileDefaultLocationX = cdpDefault;
  IniFileDefaultOverrideX.clear();
  SetDatDirDefaultLocationX = cdpDefault;
  LocalDataDefaultLocationX = cdpDefault;
  LogFileDefaultLocationX = cdpDefault;
  LogFileDefaultOverrideX.clear();
}

void TDefFileLocations::InitType(TDefFileLocationType aType, bool aClearBefore) {
  // Without aClearBefore the override texts and any fields the chosen type does not set are kept.
  // dflAppSub puts each kind in its own subfolder of the program folder, with the ini file in
  // Settings.
  if (aClearBefore) Clear();
  switch (aType) {
    case dflApp:
      UsrDatDirDefaultLocationX = cdpApp;
      IniFileDefaultLocationX = cdpApp;
      SetDatDirDefaultLocationX = cdpApp;
      LocalDataDefaultLocationX = cdpApp;
      LogFileDefaultLocationX = cdpApp;
      break;
    case dflAppSub:
      UsrDatDirDefaultLocationX = cdpApp_Data;
      SetDatDirDefaultLocationX = cdpApp_Settings;
      LocalDataDefaultLocationX = cdpApp_LocalData;
      IniFileDefaultLocationX = cdpApp_Settings;
      LogFileDefaultLocationX = cdpApp_Log;
      break;
  }
}

// Clears only on the first call, so InitType changes made afterwards survive repeated calls.
void TDefFileLocations::TestClearedAndIfNotClear() {
  if (!fCleared) Clear();
}

void TDefFileLocations::GetDefAppNameAndPath(TDefFileGetType aType, String& apath,
                                             String& afilenameonly) const {
  switch (aType) {
    case dfgtIni:
      DefaultFileNameParts(IniFileDefaultLocationX, u".ini", IniFileDefaultOverrideX, apath, afilenameonly);
      break;
    case dfgtLog:
      DefaultFileNameParts(LogFileDefaultLocationX, u".log", LogFileDefaultOverrideX, apath, afilenameonly);
      break;
    case dfgtJson:
      // JSON has no location field or override: it is always the module folder plus the module
      // name with ".json".
      DefaultFileNameParts(cdpDefault, u".json", u"", apath, afilenameonly);
      break;
  }
}

String TDefFileLocations::GetDefAppNameAndPathEasy(TDefFileGetType aType) const {
  String path, name;
  GetDefAppNameAndPath(aType, path, name);
  return path + name;
}

// ------------------------------------------------------------------ folders

void InitAppFolders(const TDefFileLocations& aLocations, int aFlags) {
  // The user-data folder is set first because the cdpUsrDat_* places below read GetUserDataDir.
  // Settings and ini data share one folder.
  SetUserDataDir(FolderForPlace(aLocations.UsrDatDirDefaultLocationX));
  String settings = NormalizeDirPath(FolderForPlace(aLocations.SetDatDirDefaultLocationX));
  WriteState(&FolderState::settings, settings);
  WriteState(&FolderState::iniData, settings);
  WriteState(&FolderState::localData,
             IncludeTrailingPathDelimiter(FolderForPlace(aLocations.LocalDataDefaultLocationX)));
  SetTempDir(GetSystemTempDir());
  String dll = GetExeDir();
  // Bit 2 keeps the program folder itself and takes precedence over bit 1 (lib64/). With neither
  // bit set the folder is lib/.
  if (aFlags & 2) {
  } else if (aFlags & 1) {
    dll += u"lib64/";
  } else {
    dll += u"lib/";
  }
  SetDllFolder(dll, true);
}

String FolderForPlace(TCustomDirPlace aPlace, StringView aOverrideFolder) {
  const String module = GetModuleDir();
  String folder;
  switch (aPlace) {
    // Only cdpDefault uses the override folder; every other place ignores it.
    case cdpDefault: folder = aOverrideFolder.empty() ? module : String(aOverrideFolder); break;
    case cdpApp:
    case cdpModule: folder = module; break;
    case cdpApp_Data: folder = module + u"Data/"; break;
    case cdpApp_Log: folder = module + u"Log/"; break;
    case cdpApp_Settings: folder = module + u"Settings/"; break;
    case cdpApp_LocalData: folder = module + u"LocalData/"; break;
    // Before SetUserDataDir the user-data text is empty, so "Log/" stays relative and ends up
    // under the module folder.
    case cdpUsrDat_Log: folder = GetUserDataDir() + u"Log/"; break;
    case cdpUsrDat_LocalData: folder = GetUserDataDir() + u"LocalData/"; break;
    case cdpUsrDat_Settings: folder = GetUserDataDir() + u"Settings/"; break;
  }
  // Resolves a relative result against the module folder and ensures the trailing delimiter.
  // Example: override "cfg" with the program in /opt/app/ gives "/opt/app/cfg/".
  return CombineBaseAndRelativePath(folder, module);
}

void DefaultFileNameParts(TCustomDirPlace aPlace, StringView aExt, StringView aOverride, String& aPath,
                          String& aName) {
  // The folder and name parts of aOverride apply independently. A relative override folder is
  // normalized against the current folder, not the module folder. Example: no override, ext "ini",
  // program /opt/app/tool gives "/opt/app/" and "tool.ini".
  aPath = ExtractFilePath(aOverride);
  if (aPath.empty()) aPath = FolderForPlace(aPlace);
  aPath = NormalizeDirPath(aPath);
  aName = ExtractFileName(aOverride);
  if (aName.empty()) aName = GetModuleNameNoExt() + EnsureLeadingDot(aExt);
}

String DefaultFileFullName(TCustomDirPlace aPlace, StringView aExt, StringView aOverride) {
  String path, name;
  DefaultFileNameParts(aPlace, aExt, aOverride, path, name);
  return path + name;
}

String GetExeFullName() { return ExeFullName(); }
std::string GetExeFullNameBytes() { return ExeFullNameBytes(); }
String GetExeDir() { return ExtractFilePath(ExeFullName()); }
String GetExeFileName() { return ExtractFileName(ExeFullName()); }
String GetExeNameNoExt() { return NameWithoutExt(GetExeFileName()); }
// The framework is linked into the program, so the module is the program.
String GetModuleFullName() { return ExeFullName(); }
String GetModuleDir() { return GetExeDir(); }
String GetModuleFileName() { return GetExeFileName(); }
String GetModuleNameNoExt() { return GetExeNameNoExt(); }
String GetCurrentDirBS() { return IncludeTrailingPathDelimiter(GetCurrentDir()); }
String GetStartupDir() { return gStartupDir; }

String GetUserDataDir() { return ReadState(&FolderState::userData); }
String GetSettingsDir() { return ReadState(&FolderState::settings); }
String GetIniDataDir() { return ReadState(&FolderState::iniData); }
String GetLocalDataDir() { return ReadState(&FolderState::localData); }
String GetTempDir() { return ReadState(&FolderState::temp); }
// Reports true only after SetDllFolder stored a non-empty folder.
bool GetDllDir(String& aDir) {
  aDir = ReadState(&FolderState::dll);
  return !aDir.empty();
}
bool AreUserFoldersSet() {
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.lock);
  return s.userFoldersSet;
}
String GetTemplatesDir() { return ReadState(&FolderState::templates); }
String GetTransformDir() { return ReadState(&FolderState::transform); }
String GetBackupDir() { return ReadState(&FolderState::backup); }
String GetExportDir() { return ReadState(&FolderState::exportDir); }
String GetImportDir() { return ReadState(&FolderState::importDir); }

void SetTempDir(StringView aFolder) { WriteState(&FolderState::temp, IncludeTrailingPathDelimiter(aFolder)); }

// All derived folders are written under one lock, so a reader sees either the old set or the new
// one, never a mix. ExpandFileNameMacros builds the same subfolder names from the user-data
// folder.
void SetUserDataDir(StringView aFolder) {
  String dir = IncludeTrailingPathDelimiter(aFolder);
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.lock);
  s.userData = dir;
  s.templates = dir + u"Templates/";
  s.transform = dir + u"Transform/";
  s.backup = dir + u"Backup/";
  s.exportDir = dir + u"Export/";
  s.importDir = dir + u"Import/";
  s.userFoldersSet = true;
}

// Libraries are found through the loader's own rules here, so applying the
// folder changes nothing; it is still kept for the LIBDIR macro.
void SetDllFolder(StringView aFolder, bool /*aApply*/) {
  // An empty folder stays empty, so GetDllDir reports that no folder is set.
  WriteState(&FolderState::dll, aFolder.empty() ? String() : IncludeTrailingPathDelimiter(aFolder));
}

void SetLogDir(StringView aFolder) {
  // The text is kept as given, and separately resolved against the module folder; the two writes
  // take the lock one after the other.
  WriteState(&FolderState::logDir, String(aFolder));
  WriteState(&FolderState::logDirExpanded, CombineBaseAndRelativePath(aFolder, GetModuleDir()));
}
String GetLogDir() { return ReadState(&FolderState::logDir); }
String GetLogDirExpanded() { return ReadState(&FolderState::logDirExpanded); }

String GetSystemTempDir() {
  // When TMPDIR is unset or empty, "/tmp" is used.
  const char* t = std::getenv("TMPDIR");
  String dir = (t && *t) ? UTF8ToString(t) : String(u"/tmp");
  return IncludeTrailingPathDelimiter(dir);
}

// -------------------------------------------------------------------- paths

String CombineBaseAndRelativePath(StringView aPath, StringView aBase) {
  // An empty path becomes "./", i.e. the base itself. Example: "../logs" with base "/opt/app/bin/"
  // gives "/opt/app/logs/". A plain relative name gets a doubled delimiter, which the expansion
  // drops. With an empty base, relative paths resolve against the current folder.
  String path = aPath.empty() ? String(u"./") : String(aPath);
  path = IncludeTrailingPathDelimiter(path);
  if (!aBase.empty()) {
    String base = IncludeTrailingPathDelimiter(aBase);
    if (path.starts_with(u"../"))
      path = base + path;
    else if (path.starts_with(u"./"))
      path = base + path.substr(2);
    else if (!HasDrive(path))
      path = base + PathDelim + path;
  }
  return IncludeTrailingPathDelimiter(ExpandPathLexically(path));
}

String NormalizeDirPath(StringView aPath) { return CombineBaseAndRelativePath(aPath, u""); }

bool ForceDirectoriesEx(StringView aPath, bool aRaise) {
  // An empty or blank path counts as present and nothing is created.
  if (Trim(aPath).empty()) return true;
  String path(aPath);
  if (!HasDrive(path)) path = NormalizeDirPath(path);
  if (DirectoryExists(path)) return true;
  std::error_code ec;
  // The error-code overload keeps the filesystem call from throwing; aRaise alone decides whether
  // EInOutError is thrown.
  std::filesystem::create_directories(std::filesystem::path(Path8(ExcludeTrailingPathDelimiter(path))), ec);
  if (ec) {
    if (aRaise) throw EInOutError(u"Unable to create directory " + path + u": " + UTF8ToString(ec.message()));
    return false;
  }
  // The final check makes the result true only when the folder exists now.
  return DirectoryExists(path);
}

bool ForceDirectoriesExpanded(StringView aPath, bool aRaise) {
  String path(aPath);
  // Macros are expanded only under the "3t4" switch; otherwise a text such as "%APPDIR%" is
  // created literally.
  if (compat_3t4) ExpandFileNameMacros(path);
  return ForceDirectoriesEx(path, aRaise);
}

void ExpandFileNameMacros(String& aName) {
  if (aName.find(u'%') == String::npos) return;
  std::vector<std::pair<String, String>> macros;
  macros.emplace_back(u"APPDIR", GetExeDir());
  macros.emplace_back(u"CALLDIR", GetStartupDir());
  // The percent signs keep "%TMPDIR%" from matching inside "%TMPDATDIR%".
  if (compat_zt77a) macros.emplace_back(u"TMPDIR", GetSystemTempDir());
  String dll;
  GetDllDir(dll);
  // LIBDIR is always listed; with no DLL folder it is replaced by nothing.
  macros.emplace_back(u"LIBDIR", dll);
  // Before SetUserDataDir these macros are not listed and stay in the text unchanged.
  if (AreUserFoldersSet()) {
    const String usr = GetUserDataDir();
    macros.emplace_back(u"TMPDATDIR", GetTempDir());
    macros.emplace_back(u"USRDATDIR", usr);
    macros.emplace_back(u"INIDATDIR", GetIniDataDir());
    macros.emplace_back(u"LOCALDATADIR", GetLocalDataDir());
    macros.emplace_back(u"BAKDATDIR", usr + u"Backup/");
    macros.emplace_back(u"EXPDATDIR", usr + u"Export/");
    macros.emplace_back(u"IMPDATDIR", usr + u"Import/");
    macros.emplace_back(u"SETDATDIR", GetSettingsDir());
    macros.emplace_back(u"TEMPLATESDATDIR", usr + u"Templates/");
    macros.emplace_back(u"TRANSFORMDATDIR", usr + u"Transform/");
  }
  // Replacement follows the list order, so a substituted value that contains a later macro is
  // expanded too. The loop stops once no '%' is left.
  for (const auto& [name, value] : macros) {
    ReplaceAllText(aName, u"%" + name + u"%", value);
    if (aName.find(u'%') == String::npos) break;
  }
}

String InsertSubdirInPath(StringView aFile, StringView aSubdir) {
  // Example: "/a/b.txt" with "sub" gives "/a/sub/b.txt".
  return ExtractFilePath(aFile) + IncludeTrailingPathDelimiter(aSubdir) + ExtractFileName(aFile);
}

String ExtractFileExtNoDot(StringView aFile) {
  String ext = ExtractFileExt(aFile);
  return ext.empty() ? ext : ext.substr(1);
}

String EnsureLeadingDot(StringView aExt) {
  if (aExt.empty() || aExt[0] == u'.') return String(aExt);
  return u"." + String(aExt);
}

String ExtractFileNameNoExt(StringView aFile) {
  String name = ExtractFileName(aFile);
  // Searches only the name part, so "/a.d/file" gives "file".
  auto p = name.rfind(u'.');
  return p == String::npos ? name : name.substr(0, p);
}

String StripExtension(StringView aPath) {
  // Cuts at the last dot anywhere in the text, including the folder part.
  auto p = aPath.rfind(u'.');
  return String(p == StringView::npos ? aPath : aPath.substr(0, p));
}

String ChangeFileNamePart(StringView aFile, StringView aText, int aDotMode, StringView aNewFolder) {
  String result(aFile);
  if (!aText.empty()) {
    String text(aText);
    // Mode 1 drops a leading dot, mode 2 ensures one, and any other mode uses the text as is.
    // Example: "/d/report.txt" with "_old" gives "/d/report_old.txt"; mode 2 with "v2" gives
    // "/d/report.v2.txt".
    if (aDotMode == 1 && !text.empty() && text[0] == u'.') text.erase(0, 1);
    if (aDotMode == 2) text = EnsureLeadingDot(text);
    result = StripExtension(aFile) + text + ExtractFileExt(aFile);
  }
  if (!aNewFolder.empty()) result = NormalizeDirPath(aNewFolder) + ExtractFileName(result);
  return result;
}

String ChangeFileExtTemplate(StringView aFile, StringView aTemplate, bool aAddDot) {
  String tmpl(aTemplate);
  // The dot test uses the trimmed template, but the dot goes before the untrimmed one. Example:
  // "a.txt" with ".bak%EXT%" gives "a.bak.txt"; "old" with aAddDot gives "a.old".
  if (aAddDot && !Trim(tmpl).starts_with(u".")) tmpl = u"." + tmpl;
  ReplaceAllText(tmpl, u"%EXT%", ExtractFileExt(aFile));
  ReplaceAllText(tmpl, u"%EXTNODOT%", ExtractFileExtNoDot(aFile));
  return StripExtension(aFile) + tmpl;
}

String ShortenPathForDisplay(StringView aFile, StringView aBase, int aMaxLen) {
  String base = aBase.empty() ? GetModuleDir() : String(aBase);
  // Every occurrence of the base text is removed, not only a leading one.
  String folder = StringReplaceAll(ExtractFilePath(aFile), base, u"");
  if (aMaxLen >= 0 && folder.size() > static_cast<size_t>(aMaxLen)) {
    // Keeps the last aMaxLen-2 characters after "...". Example: a 10-character folder with aMaxLen
    // 6 becomes "..." plus 4 characters. aMaxLen of 2 or less leaves only "...", and a negative
    // value never shortens.
    size_t keep = aMaxLen > 2 ? static_cast<size_t>(aMaxLen - 2) : 0;
    folder = u"..." + folder.substr(folder.size() - keep);
  }
  return folder + ExtractFileName(aFile);
}

// Drive ("C:") and share ("\\server\share") parts only occur in texts that
// come from Windows-style settings.
String PathWithoutDrive(StringView aPath) {
  if (aPath.size() >= 2 && aPath[1] == u':' &&
      ((aPath[0] >= u'A' && aPath[0] <= u'Z') || (aPath[0] >= u'a' && aPath[0] <= u'z')))
    return String(aPath.substr(2));
  auto isSep = [](Char c) { return c == u'\\' || c == u'/'; };
  // Example: "\\server\share\dir" gives "\dir". With fewer than two further separators the result
  // is empty.
  if (aPath.size() >= 2 && isSep(aPath[0]) && isSep(aPath[1])) {
    size_t i = 2;
    int seps = 0;
    for (; i < aPath.size(); ++i) {
      if (isSep(aPath[i]) && ++seps == 2) break;
    }
    return String(aPath.substr(i));
  }
  return String(aPath);
}

String ParentFolderName(StringView aFile) {
  // Example: "/a/b/c.txt" gives "b".
  return ExtractFileName(ExcludeTrailingPathDelimiter(ExtractFilePath(aFile)));
}

String ParentFolderAndFileName(StringView aFile) {
  return ParentFolderName(aFile) + PathDelim + ExtractFileName(aFile);
}

String LastPathParts(StringView aPath, int aCount) {
  // A leading delimiter yields an empty first part. Example: "/a/b/c" with 2 gives "b/c". A
  // negative count, or one not below the part count, returns the whole path; 0 returns "".
  std::vector<StringView> parts;
  size_t i = 0;
  for (;;) {
    size_t j = aPath.find(PathDelim, i);
    if (j == StringView::npos) {
      parts.push_back(aPath.substr(i));
      break;
    }
    parts.push_back(aPath.substr(i, j - i));
    i = j + 1;
  }
  if (aCount < 0 || parts.size() <= static_cast<size_t>(aCount)) return String(aPath);
  String r;
  for (size_t k = parts.size() - aCount; k < parts.size(); ++k) {
    if (k > parts.size() - aCount) r += PathDelim;
    r += parts[k];
  }
  return r;
}

void CollapseDoubleBackslashes(String& aPath) {
  const String twice(2, PathDelim);
  // The search resumes at the same position, so longer runs collapse fully: "a///b" gives "a/b".
  for (auto p = aPath.find(twice); p != String::npos; p = aPath.find(twice, p)) aPath.erase(p, 1);
}

int64_t FileSizeByFindDef(StringView aPath, int64_t aDefault) {
  String name = ExtractFileName(aPath);
  struct stat st;
  // Without wildcards the path is stat-ed: a directory gives 0 and a failure gives aDefault.
  if (!HasWildcard(name)) {
    if (aPath.empty() || ::stat(Path8(aPath).c_str(), &st) != 0) return aDefault;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  }
  String dir = ExtractFilePath(aPath);
  // "*.*" is widened to "*" so names without a dot match too. The first matching entry in readdir
  // order, which is unsorted, decides; a matching directory gives 0.
  std::string mask = name == u"*.*" ? std::string("*") : Path8(name);
  DIR* d = ::opendir(dir.empty() ? "." : Path8(dir).c_str());
  if (!d) return aDefault;
  int64_t result = aDefault;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (::fnmatch(mask.c_str(), e->d_name, 0) != 0) continue;
    if (::stat((Path8(dir) + e->d_name).c_str(), &st) != 0) continue;
    result = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    break;
  }
  ::closedir(d);
  return result;
}

// -------------------------------------------------------------------- ticks

uint64_t GetTickCount64Ex() {
  // The monotonic clock is not moved by changes of the wall clock.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t GetTickCountMs() { return GetTickCount64Ex(); }

bool TickIntervalElapsedRestart(uint64_t& aStart, int aFlags, uint64_t aInterval) {
  const uint64_t now = GetTickCount64Ex();
  // A start of 0 means not started yet. It is set to now and fires at once only with flag bit 1;
  // otherwise only an interval of 0 fires. Example: start 1000, now 1600, interval 500 fires and
  // sets start to 1600.
  if (aStart == 0) {
    aStart = now;
    if (aFlags & 1) return true;
  }
  if (now - aStart >= aInterval) {
    aStart = now;
    return true;
  }
  return false;
}

bool TickIntervalElapsed(uint64_t aStart, int aFlags, uint64_t aInterval) {
  // Passes a copy, so the caller's start is never moved and each call measures from the same
  // start.
  return TickIntervalElapsedRestart(aStart, aFlags, aInterval);
}

// -------------------------------------------------------------------- waits

bool IsMainThread() { return MainThread::IsMainThread(); }

// The main-thread queue is what the main thread's message pump runs here;
// "3tum" lets any thread pump it.
void ProcessMessagesIfAllowed() {
  if (IsMainThread() || compat_3tum) MainThread::CheckSynchronize(0);
}

void SleepPumping(int aMs, int aSlice) {
  // A negative time does nothing, and 0 runs the queue once without sleeping. Example: 600 ms in
  // 250 ms slices sleeps 250, 250 and 100, running the queue after each.
  if (aMs < 0) return;
  ProcessMessagesIfAllowed();
  if (aSlice <= 0) aSlice = 1;
  int remaining = aMs;
  while (remaining > 0) {
    const int step = remaining < aSlice ? remaining : aSlice;
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
    ProcessMessagesIfAllowed();
    remaining -= aSlice;
    // Termination is checked only after a slice, so at least one slice is slept.
    if (IsTerminationRequested()) break;
  }
}

void SleepOrPump(int aMs) {
  // Elsewhere a non-positive time returns at once, with no sleep and no queue run.
  if (IsMainThread() || compat_3tw3)
    SleepPumping(aMs, 250);
  else if (aMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(aMs));
}

bool IsTerminationRequested() { return gTerminationRequested.load(std::memory_order_acquire); }
void SetTerminationRequested() { gTerminationRequested.store(true, std::memory_order_release); }

// This is the kernel's thread id, not the pthread handle.
uint32_t GetCurrentThreadIdEx() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }
uint32_t GetOwnProcessId() { return static_cast<uint32_t>(::getpid()); }
String GetThreadIdTag() { return u"{" + IntToHex(GetCurrentThreadIdEx(), 8) + u"}"; }

void ClearLastError() { SetLastError(0); }
void ResetLastErrorIf(uint32_t aCode) {
  // Clears the slot only while it still holds aCode, so any other error is kept.
  if (GetLastError() == aCode) SetLastError(0);
}

// Both names give the same text.
String SysErrorText(uint32_t aCode) { return OsErrorText(aCode); }
String OsErrorTextOf(uint32_t aCode) { return OsErrorText(aCode); }

}  // namespace zt
