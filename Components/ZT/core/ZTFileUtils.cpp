#include "ZTFileUtils.h"
#include "ZTFileHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTFormat.h"
#include "ZTLastError.h"
#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"

namespace zt {
namespace {

constexpr int kMaxCounter = 65535;
constexpr uint64_t kRotateCheckMs = 10000;

std::string Path8(StringView s) { return StringToUTF8(s); }

bool Fail(String& errText, const String& reason, bool aRaise) {
  errText = reason;
  if (aRaise) throw EFileOperationError(reason);
  return false;
}

using FileHandle = TFileHandle;

bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: link fails on an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Copies through a temporary file in the destination's folder that is
// flushed and renamed over, so the destination is never cut. A new file
// takes the source's mode, a replaced one keeps its own. Returns 0 or errno.
int CopyContents(const std::string& src, const std::string& dst, bool keepExisting) {
  FileHandle in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return errno;
  struct stat sst, dstSt;
  if (::fstat(in.Get(), &sst) != 0) return errno;
  const bool hadDst = ::stat(dst.c_str(), &dstSt) == 0;
  if (hadDst && keepExisting) return EEXIST;
  if (hadDst && S_ISDIR(dstSt.st_mode)) return EISDIR;

  std::string tmp = dst + ".~tmpXXXXXX";
  FileHandle out(::mkostemp(tmp.data(), O_CLOEXEC));
  if (out.Get() < 0) return errno;
  int err = 0;
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.Get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && !err;) {
      ssize_t w = ::write(out.Get(), buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) err = w < 0 ? errno : EIO;
      else done += w;
    }
    if (err) break;
  }
  const mode_t mode = (hadDst ? dstSt.st_mode : sst.st_mode) & 07777;
  if (!err && ::fchmod(out.Get(), mode) != 0) err = errno;
  if (!err && ::fsync(out.Get()) != 0) err = errno;
  if (out.Close() != 0 && !err) err = errno;
  if (!err) {
    const bool moved = keepExisting ? MoveNoReplace(tmp, dst) : ::rename(tmp.c_str(), dst.c_str()) == 0;
    if (!moved) err = errno;
  }
  if (err) ::unlink(tmp.c_str());
  return err;
}

String Pad(int v, int width) {
  String s = IntToStr(v);
  if (s.size() < static_cast<size_t>(width)) s.insert(0, width - s.size(), u'0');
  return s;
}

String TimeStampForName(TDateTime dt) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  return Pad(y, 4) + Pad(m, 2) + Pad(d, 2) + u"_" + Pad(h, 2) + Pad(n, 2) + Pad(s, 2) + u"_" + Pad(ms, 3);
}

String MaskToPattern(StringView aMask) {
  if (aMask.empty() || aMask == u"*.*") return u"*";
  return String(aMask);
}

}  // namespace

// -------------------------------------------------------- whole-file wrappers

bool WriteBytesToFile(const TBytes& data, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                      TCommonFileOpts aCommonOpts, uint32_t aNewFileMode) {
  TFileBytes fb;
  fb.CommonFileOpts = aCommonOpts;
  fb.NewFileMode = aNewFileMode;
  const bool ok = fb.BytesToFile(data, aFileName, aWriteOpts);
  errText = fb.LastErrorStr();
  return ok;
}

bool BytesToFileEx(const TBytes& data, StringView aFileName, TWriteFileOpts aWriteOpts, TCommonFileOpts aCommonOpts) {
  String err;
  return WriteBytesToFile(data, aFileName, err, aWriteOpts, aCommonOpts);
}

bool BytesToFile(const TBytes& data, StringView aFileName, TWriteFileOpts aWriteOpts) {
  return BytesToFileEx(data, aFileName, aWriteOpts, {});
}

bool AnsiStringToFile(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                      TCommonFileOpts aCommonOpts) {
  const RawByteString ansi = StringToAnsi(text);
  return WriteBytesToFile(TBytes(ansi.begin(), ansi.end()), aFileName, errText, aWriteOpts, aCommonOpts);
}

bool StringToFileUniEx(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                       TCommonFileOpts aCommonOpts) {
  TFileBytes fb;
  fb.CommonFileOpts = aCommonOpts;
  const bool ok = fb.StrToFileUni(text, aFileName, aWriteOpts);
  errText = fb.LastErrorStr();
  return ok;
}

bool StringToFile(StringView text, StringView aFileName, TWriteFileOpts aWriteOpts, TCommonFileOpts aCommonOpts) {
  String err;
  return StringToFileUniEx(text, aFileName, err, aWriteOpts, aCommonOpts);
}

bool StringToFileByMode(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                        TCommonFileOpts aCommonOpts) {
  if (compat_3tt) return AnsiStringToFile(text, aFileName, errText, aWriteOpts, aCommonOpts);
  return StringToFileUniEx(text, aFileName, errText, aWriteOpts, aCommonOpts);
}

bool RawStringToFile(const RawByteString& data, StringView aFileName, TCommonFileOpts aCommonOpts) {
  TFileBytes fb;
  fb.CommonFileOpts = aCommonOpts;
  return fb.StrToFileRB(data, aFileName);
}

bool FileToStringUniEx(StringView aFileName, String& text, String& errText, TReadFileOpts aReadOpts,
                       TCommonFileOpts aCommonOpts) {
  TFileBytes fb;
  fb.CommonFileOpts = aCommonOpts;
  const bool ok = fb.FileToStrUni(aFileName, text, aReadOpts);
  errText = fb.LastErrorStr();
  return ok;
}

void FileToString(StringView aFileName, String& text) {
  String err;
  if (!FileToStringUniEx(aFileName, text, err)) text.clear();
}

String FileToStringEx(StringView aFileName, TReadFileOpts aReadOpts, TCommonFileOpts aCommonOpts, String& text) {
  String err;
  if (!FileToStringUniEx(aFileName, text, err, aReadOpts, aCommonOpts)) text.clear();
  return text;
}

// ---------------------------------------------------------- file operations

bool CopyFileWithMsg(StringView aSource, StringView aDest, bool aRaise, bool aKeepExisting, bool aCreateDir,
                     String& errText) {
  errText.clear();
  if (!FileExists(aSource)) return Fail(errText, u"Source File not found " + String(aSource), aRaise);
  String dest(aDest);
  if (ExtractFileName(dest).empty()) dest = IncludeTrailingPathDelimiter(dest) + ExtractFileName(aSource);
  if (aCreateDir) ForceDirectoriesEx(ExtractFilePath(dest), false);
  const int err = CopyContents(Path8(aSource), Path8(dest), aKeepExisting);
  if (err) return Fail(errText, SysErrorText(ErrnoToOsError(err)), aRaise);
  return true;
}

// The rename replaces an existing destination in one step, so there is no
// moment in which neither the old nor the new file is there.
bool RenameFileWithMsg(StringView aSource, StringView aDest, bool aRaise, bool aKeepExisting, bool aCreateDir,
                       String& errText) {
  errText.clear();
  if (aCreateDir) ForceDirectoriesEx(ExtractFilePath(aDest), false);
  const std::string from = Path8(aSource), to = Path8(aDest);
  const bool moved = (!aSource.empty() && !aDest.empty()) &&
                     (aKeepExisting ? MoveNoReplace(from, to) : ::rename(from.c_str(), to.c_str()) == 0);
  if (!moved) SetLastErrorFromErrno();
  ResetLastErrorIf(203);
  if (!moved) return Fail(errText, u"Cannot rename " + String(aSource) + u" to " + String(aDest), aRaise);
  return true;
}

bool DeleteFileWithMsg(StringView aFileName, bool aRaise, bool aErrIfMissing, String& errText) {
  errText.clear();
  const String name(aFileName);
  if (FileExists(name)) {
    ClearLastError();
    if (::unlink(Path8(name).c_str()) != 0) SetLastErrorFromErrno();
    if (!FileExists(name)) return true;
    if (const uint32_t code = GetLastError())
      return Fail(errText, u"Cannot delete " + name + u" (" + SysErrorText(code) + u")", aRaise);
    return Fail(errText, u"Cannot delete " + name, aRaise);
  }
  if (aErrIfMissing) return Fail(errText, u"Cannot delete, file not exist " + name, aRaise);
  return true;
}

bool DeleteFileQuiet(StringView aFileName) {
  String err;
  return DeleteFileWithMsg(aFileName, false, false, err);
}

bool RemoveDirQuiet(StringView aDir) {
  if (aDir.empty()) return false;
  return ::rmdir(Path8(ExcludeTrailingPathDelimiter(aDir)).c_str()) == 0;
}

bool TryGetFileLastWriteTime(StringView aPath, TDateTime& dt) {
  struct stat st;
  if (aPath.empty() || ::stat(Path8(aPath).c_str(), &st) != 0) return false;
  dt = UTCToLocal(UnixToDateTime(st.st_mtim.tv_sec)) + (st.st_mtim.tv_nsec / 1000000) / 86400000.0;
  return true;
}

TDateTime GetFileLastWriteTimeDef(StringView aPath, TDateTime aDefault) {
  TDateTime dt;
  return TryGetFileLastWriteTime(aPath, dt) ? dt : aDefault;
}

String FindFirstEntryPath(StringView aDir, StringView aMask, int aAttr) {
  const String dir = IncludeTrailingPathDelimiter(aDir);
  const std::string pattern = Path8(MaskToPattern(aMask));
  DIR* d = ::opendir(Path8(dir).c_str());
  if (!d) return String();
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && !(aAttr & faHidden)) continue;
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    struct stat st;
    if (::stat((Path8(dir) + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && !(aAttr & faDirectory)) continue;
    names.push_back(name);
  }
  ::closedir(d);
  if (names.empty()) return String();
  return dir + UTF8ToString(*std::min_element(names.begin(), names.end()));
}

// ------------------------------------------------------------------ backups

String GetUniqueCntFileName(StringView aFileName, StringView aCntFmt) {
  const String folder = NormalizeDirPath(ExtractFilePath(aFileName));
  String name = ExtractFileName(aFileName);
  const bool hasCntX = ContainsText(name, u"%CNTX%");
  if (!hasCntX && !ContainsText(name, u"%CNT%")) {
    if (!FileExists(folder + name)) return folder + name;
    name = ExtractFileNameNoExt(name) + u"%CNT%" + ExtractFileExt(name);
  }
  int counter = 0;
  if (hasCntX) {
    name = StringReplaceAll(name, u"%CNTX%", u"%CNT%", true);
    counter = 1;
  }
  String candidate;
  for (; counter <= kMaxCounter; ++counter) {
    candidate = folder + StringReplaceAll(name, u"%CNT%", counter == 0 ? String() : Format(aCntFmt, {counter}), true);
    if (!FileExists(candidate)) break;
  }
  return candidate;
}

String GetBackupFileName(StringView aFileName, StringView aBakExt, StringView aBakDir, int aFlags) {
  String ext = aBakExt.empty() ? ExtractFileExtNoDot(aFileName) : String(aBakExt);
  if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
  const String fileDir = ExtractFilePath(aFileName);
  const String folder = aBakDir.empty() ? IncludeTrailingPathDelimiter(fileDir.empty() ? GetCurrentDirBS() : fileDir)
                                        : CombineBaseAndRelativePath(aBakDir, fileDir.empty() ? GetCurrentDirBS() : fileDir);
  if (aFlags & 1) return GetUniqueCntFileName(folder + ExtractFileName(aFileName), u"_%.3d");
  String name = folder + ExtractFileNameNoExt(aFileName) + u"_" + TimeStampForName(Now());
  if (!ext.empty()) name += u"." + ext;
  if (FileExists(name)) name = GetUniqueCntFileName(name, u"_%.3d");
  return name;
}

// A relative backup folder is taken relative to the file's folder both for
// the name and for creating it, so no stray folder appears elsewhere.
bool BackupFileIfSize(StringView aFileName, StringView aBakExt, StringView aBakDir, int64_t aSizeLimit, int aFlags,
                      bool aForceNow, bool aCopy) {
  String bakExt(aBakExt);
  const String fileDir = ExtractFilePath(aFileName);
  String bakDir = CombineBaseAndRelativePath(aBakDir.empty() ? StringView(fileDir) : aBakDir,
                                             fileDir.empty() ? GetCurrentDirBS() : fileDir);
  bool doBackup = aForceNow;
  if (!doBackup) {
    if (aSizeLimit <= 0) return true;
    if (bakExt.empty()) bakExt = ExtractFileExtNoDot(aFileName);
    doBackup = FileSizeByFindDef(aFileName, -1) >= aSizeLimit;
  }
  if (doBackup) {
    const String name = GetBackupFileName(aFileName, bakExt, bakDir, aFlags);
    ForceDirectoriesEx(bakDir, true);
    String err;
    if (aCopy)
      CopyFileWithMsg(aFileName, name, false, false, true, err);
    else
      RenameFileWithMsg(aFileName, name, false, false, true, err);
  }
  return true;
}

bool AppendBytesAndRotate(const TBytes& data, StringView aFileName, StringView aBakDir, StringView aBakExt,
                          int64_t aMaxSize, uint64_t& aLastCheck) {
  const uint64_t now = GetTickCountMs();
  ForceDirectoriesEx(ExtractFilePath(aFileName), true);
  if (!data.empty() && !BytesToFile(data, aFileName, TWriteFileOpts{wfAppend})) return false;
  if (aMaxSize > 0 && !aBakDir.empty() && now - aLastCheck > kRotateCheckMs) {
    aLastCheck = now;
    if (FileSizeByFindDef(aFileName, -1) > aMaxSize)
      BackupFileIfSize(aFileName, aBakExt, aBakDir, aMaxSize, 0, false, false);
  }
  return true;
}

}  // namespace zt
