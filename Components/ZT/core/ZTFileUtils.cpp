/*
 * Collects whole-file and file-system helpers: one-call read and write wrappers around TFileBytes,
 * copy, rename and delete that report failures as text, naming and rotation of backups, a cached
 * log writer (TCachedFileWithBak) and a filtered recursive deleter (TDeleteFilesEx). Most helpers
 * return false with a reason through Fail and throw EFileOperationError only when aRaise is set.
 * Cached log bytes travel WriteCached, TrimCacheLocked, FlushLocked, WriteToFileLocked,
 * AppendBytesAndRotate, then BytesToFile in append mode, and at most every 10 s BackupFileIfSize
 * renames the grown file aside. TCachedFileWithBak takes its cache mutex before its backup mutex
 * in every method that holds both.
 */
#include "ZTFileUtils.h"
#include "ZTFileHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZTClasses.Text.h"
#include "ZTCompatibility.h"
#include "ZTDateTimeUtils.h"
#include "ZTEncoding.h"
#include "ZTErrors.h"
#include "ZTErrorsData.h"
#include "ZTUtils.h"
#include "ZTFormat.h"
#include "ZTLastError.h"
#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"

namespace zt {
namespace {

// Highest counter GetUniqueCntFileName tries; when every candidate up to it exists, the loop stops
// and the last candidate tried is returned.
constexpr int kMaxCounter = 65535;
// AppendBytesAndRotate checks the file size at most once per 10000 ms, so a busy log is not
// measured on every append.
constexpr uint64_t kRotateCheckMs = 10000;

// POSIX calls take narrow paths, so every String path is turned into UTF-8 before it reaches open,
// stat, rename or unlink.
std::string Path8(StringView s) { return StringToUTF8(s); }

// Stores the reason, throws it when aRaise is set, and otherwise returns false, so callers can end
// with a plain return Fail(...).
bool Fail(String& errText, const String& reason, bool aRaise) {
  errText = reason;
  if (aRaise) throw EFileOperationError(reason);
  return false;
}

using FileHandle = TFileHandle;

// renameat2 with RENAME_NOREPLACE moves in one step only when the target is absent; an existing
// target makes it fail with EEXIST, which is returned as false with errno left for the caller.
// EINVAL or ENOSYS means the kernel or file system lacks the flag, and then the link-and-unlink
// fallback below is used.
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
  // The source is opened before the destination is looked at, so a missing or unreadable source
  // fails with its errno before anything is created.
  FileHandle in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return errno;
  struct stat sst, dstSt;
  if (::fstat(in.Get(), &sst) != 0) return errno;
  // stat follows links, so a link at the destination is judged by its target: it decides EEXIST,
  // EISDIR and whose mode the copy gets.
  const bool hadDst = ::stat(dst.c_str(), &dstSt) == 0;
  if (hadDst && keepExisting) return EEXIST;
  if (hadDst && S_ISDIR(dstSt.st_mode)) return EISDIR;

  // The temporary file lies beside the destination, so the final rename stays on one file system
  // and can be atomic; mkostemp fills in the six X characters, which gives the "<name>.~tmpXXXXXX"
  // form RemoveReplaceLeftovers looks for.
  std::string tmp = dst + ".~tmpXXXXXX";
  FileHandle out(::mkostemp(tmp.data(), O_CLOEXEC));
  if (out.Get() < 0) return errno;
  int err = 0;
  std::vector<uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.Get(), buf.data(), buf.size());
    // A read interrupted by a signal is simply retried; any other error ends the copy with that
    // errno.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    // Writes are repeated until the whole chunk is out, because write may accept fewer bytes than
    // asked; a zero return becomes EIO so the loop cannot spin forever.
    for (ssize_t done = 0; done < n && !err;) {
      ssize_t w = ::write(out.Get(), buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) err = w < 0 ? errno : EIO;
      else done += w;
    }
    if (err) break;
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits. An existing 0600 destination keeps 0600 even when the source is 0644; a new
  // destination gets 0644.
  const mode_t mode = (hadDst ? dstSt.st_mode : sst.st_mode) & 07777;
  if (!err && ::fchmod(out.Get(), mode) != 0) err = errno;
  // The data reaches the disk before the rename, so after a crash the destination name holds
  // either the old file or the complete new one.
  if (!err && ::fsync(out.Get()) != 0) err = errno;
  // A failing close is counted as an error too, but never hides an earlier one.
  if (out.Close() != 0 && !err) err = errno;
  if (!err) {
    // With keepExisting the no-replace move is used, so a destination that appeared after the stat
    // above is still not overwritten; otherwise rename replaces it in one step.
    const bool moved = keepExisting ? MoveNoReplace(tmp, dst) : ::rename(tmp.c_str(), dst.c_str()) == 0;
    if (!moved) err = errno;
  }
  // Any failure removes the temporary file, and the destination stays as it was.
  if (err) ::unlink(tmp.c_str());
  return err;
}

// Pads with leading zeros and never shortens: Pad(7, 3) gives "007", Pad(1234, 3) stays "1234".
String Pad(int v, int width) {
  String s = IntToStr(v);
  if (s.size() < static_cast<size_t>(width)) s.insert(0, width - s.size(), u'0');
  return s;
}

// Builds a "yyyymmdd_hhnnss_zzz" stamp of 19 characters, which sorts in time order and holds only
// characters allowed in a file name.
String TimeStampForName(TDateTime dt) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  return Pad(y, 4) + Pad(m, 2) + Pad(d, 2) + u"_" + Pad(h, 2) + Pad(n, 2) + Pad(s, 2) + u"_" + Pad(ms, 3);
}

// fnmatch would demand a dot for "*.*", so an empty mask and "*.*" both become "*" and names
// without an extension match too.
String MaskToPattern(StringView aMask) {
  if (aMask.empty() || aMask == u"*.*") return u"*";
  return String(aMask);
}

}  // namespace

// -------------------------------------------------------- whole-file wrappers

bool WriteBytesToFile(const TBytes& data, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                      TCommonFileOpts aCommonOpts, uint32_t aNewFileMode) {
  // A fresh TFileBytes per call keeps calls from sharing options or error text; the error text is
  // copied out whether the write succeeded or not.
  TFileBytes fb;
  fb.CommonFileOpts = aCommonOpts;
  fb.NewFileMode = aNewFileMode;
  const bool ok = fb.BytesToFile(data, aFileName, aWriteOpts);
  errText = fb.LastErrorStr();
  return ok;
}

// Same write, with the reason thrown away; only the result remains.
bool BytesToFileEx(const TBytes& data, StringView aFileName, TWriteFileOpts aWriteOpts, TCommonFileOpts aCommonOpts) {
  String err;
  return WriteBytesToFile(data, aFileName, err, aWriteOpts, aCommonOpts);
}

bool BytesToFile(const TBytes& data, StringView aFileName, TWriteFileOpts aWriteOpts) {
  return BytesToFileEx(data, aFileName, aWriteOpts, {});
}

bool AnsiStringToFile(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                      TCommonFileOpts aCommonOpts) {
  // The text is converted to ANSI and written as plain bytes, with no byte-order mark.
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

// When compat_3tt is set the text is written through AnsiStringToFile, otherwise as Unicode
// through StringToFileUniEx; both fill errText.
bool StringToFileByMode(StringView text, StringView aFileName, String& errText, TWriteFileOpts aWriteOpts,
                        TCommonFileOpts aCommonOpts) {
  if (compat_3tt) return AnsiStringToFile(text, aFileName, errText, aWriteOpts, aCommonOpts);
  return StringToFileUniEx(text, aFileName, errText, aWriteOpts, aCommonOpts);
}

// Writes with the default write options and reports only success, with no reason.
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

// On failure the text is cleared, so a caller never sees content left from a partial read.
void FileToString(StringView aFileName, String& text) {
  String err;
  if (!FileToStringUniEx(aFileName, text, err)) text.clear();
}

// Returns the text it filled, or an empty string when the read failed.
String FileToStringEx(StringView aFileName, TReadFileOpts aReadOpts, TCommonFileOpts aCommonOpts, String& text) {
  String err;
  if (!FileToStringUniEx(aFileName, text, err, aReadOpts, aCommonOpts)) text.clear();
  return text;
}

// Reads a whole file but refuses anything over aMaxSize bytes, and throws instead of returning
// false. A regular file is measured before reading; a pipe or device is counted while it arrives.
// With aMaxSize 100 and chunks of 60 and 50, the second chunk makes 110 and throws before it is
// stored.
TBytes ReadInputFileBytes(StringView aFileName, int64_t aMaxSize) {
  const String name(aFileName);
  auto openError = [&name](int err) {
    return EFOpenError(u"Cannot open file \"" + name + u"\". " + UTF8ToString(std::strerror(err)));
  };
  // The too-large error is built once and thrown from both the size check and the counting loop.
  const EReadError tooLarge(u"File too large \"" + name + u"\"");
  FileHandle fd(::open(Path8(name).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw openError(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw openError(errno);
  // Opening a folder read-only can succeed, so a folder is reported as an open error with EISDIR
  // text.
  if (S_ISDIR(st.st_mode)) throw openError(EISDIR);
  if (S_ISREG(st.st_mode) && st.st_size > aMaxSize) throw tooLarge;
  // A pipe has no size: what arrives is counted, and one byte beyond the
  // bound is enough to refuse.
  TBytes data;
  // One 64 KiB buffer on the stack is reused for every read.
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(u"Cannot read file \"" + name + u"\". " + UTF8ToString(std::strerror(errno)));
    }
    if (n == 0) return data;
    if (static_cast<int64_t>(data.size()) + n > aMaxSize) throw tooLarge;
    data.insert(data.end(), chunk, chunk + n);
  }
}

// ---------------------------------------------------------- file operations

bool CopyFileWithMsg(StringView aSource, StringView aDest, bool aRaise, bool aKeepExisting, bool aCreateDir,
                     String& errText) {
  errText.clear();
  // A missing source fails here with a plain message before any folder is created.
  if (!FileExists(aSource)) return Fail(errText, u"Source File not found " + String(aSource), aRaise);
  String dest(aDest);
  // A destination without a file name is a folder: "/backup/" with source "/data/a.log" becomes
  // "/backup/a.log".
  if (ExtractFileName(dest).empty()) dest = IncludeTrailingPathDelimiter(dest) + ExtractFileName(aSource);
  // The folder is created without checking the result; if it cannot be made, the copy below fails
  // and reports why.
  if (aCreateDir) ForceDirectoriesEx(ExtractFilePath(dest), false);
  const int err = CopyContents(Path8(aSource), Path8(dest), aKeepExisting);
  // The errno from CopyContents is turned into an OS error code and its system text.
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
  // An empty source or destination counts as a failed rename and no system call is made.
  const bool moved = (!aSource.empty() && !aDest.empty()) &&
                     (aKeepExisting ? MoveNoReplace(from, to) : ::rename(from.c_str(), to.c_str()) == 0);
  if (!moved) SetLastErrorFromErrno();
  ResetLastErrorIf(203);
  if (!moved) {
    String reason = u"Cannot rename " + String(aSource) + u" to " + String(aDest);
    // The system text is appended only when a last-error code is set.
    if (const uint32_t code = GetLastError()) reason += u" (" + SysErrorText(code) + u")";
    return Fail(errText, reason, aRaise);
  }
  return true;
}

// Success is judged by whether the file is gone afterwards, not by unlink's result. A file already
// missing succeeds unless aErrIfMissing is set.
bool DeleteFileWithMsg(StringView aFileName, bool aRaise, bool aErrIfMissing, String& errText) {
  errText.clear();
  const String name(aFileName);
  if (FileExists(name)) {
    // The last error is cleared first, so a code left by an earlier call is not reported for this
    // delete.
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

// The trailing delimiter is dropped before rmdir, which removes only an empty folder; an empty
// name fails without a call.
bool RemoveDirQuiet(StringView aDir) {
  if (aDir.empty()) return false;
  return ::rmdir(Path8(ExcludeTrailingPathDelimiter(aDir)).c_str()) == 0;
}

bool TryGetFileLastWriteTime(StringView aPath, TDateTime& dt) {
  struct stat st;
  if (aPath.empty() || ::stat(Path8(aPath).c_str(), &st) != 0) return false;
  // The whole seconds are turned from UTC into local time, then the milliseconds are added as a
  // fraction of a day: 250000000 ns gives 250 ms, that is 250/86400000 of a day.
  dt = UTCToLocal(UnixToDateTime(st.st_mtim.tv_sec)) + (st.st_mtim.tv_nsec / 1000000) / 86400000.0;
  return true;
}

TDateTime GetFileLastWriteTimeDef(StringView aPath, TDateTime aDefault) {
  TDateTime dt;
  return TryGetFileLastWriteTime(aPath, dt) ? dt : aDefault;
}

// Gathers every match and returns the name that sorts lowest, so the result does not depend on
// readdir order. Names starting with a dot need faHidden, folders need faDirectory, matching
// ignores case, and entries stat cannot reach, such as broken links, are skipped. Returns an empty
// string when nothing matches or the folder cannot be opened.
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

// The extension comes from aBakExt without a leading dot, or from the file itself. Bit 1 of aFlags
// names the backup after the file with a counter; otherwise "/var/log/app.log" becomes
// "/var/log/app_<stamp>.log", and a counter is added only if that exists. A relative aBakDir is
// taken against the file's folder, or the current folder when the name has none.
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
  // Always returns true; a failed copy or rename leaves its reason in a local string that is
  // discarded.
  String bakExt(aBakExt);
  const String fileDir = ExtractFilePath(aFileName);
  String bakDir = CombineBaseAndRelativePath(aBakDir.empty() ? StringView(fileDir) : aBakDir,
                                             fileDir.empty() ? GetCurrentDirBS() : fileDir);
  // Without aForceNow nothing happens for aSizeLimit 0 or less, and FileSizeByFindDef yields -1
  // for a missing file, so a missing file never reaches a positive limit.
  bool doBackup = aForceNow;
  if (!doBackup) {
    if (aSizeLimit <= 0) return true;
    if (bakExt.empty()) bakExt = ExtractFileExtNoDot(aFileName);
    doBackup = FileSizeByFindDef(aFileName, -1) >= aSizeLimit;
  }
  if (doBackup) {
    // The name is chosen before the folder is created, so GetBackupFileName checks for existing
    // names in the backup folder as it is at this moment.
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
  // The time is taken before the write, so a slow write does not push the next size check later.
  const uint64_t now = GetTickCountMs();
  ForceDirectoriesEx(ExtractFilePath(aFileName), true);
  // Empty data skips the write but still lets the size check run.
  if (!data.empty() && !BytesToFile(data, aFileName, TWriteFileOpts{wfAppend})) return false;
  // The subtraction is unsigned, so with aLastCheck 0 the first check comes once the tick count
  // passes 10000. A file over aMaxSize is renamed aside with a time-stamped name, and the next
  // append starts a new file.
  if (aMaxSize > 0 && !aBakDir.empty() && now - aLastCheck > kRotateCheckMs) {
    aLastCheck = now;
    if (FileSizeByFindDef(aFileName, -1) > aMaxSize)
      BackupFileIfSize(aFileName, aBakExt, aBakDir, aMaxSize, 0, false, false);
  }
  return true;
}

// ---- Cached file with backup ----

namespace {

// CR and LF, appended by WriteLnCached to every byte line.
constexpr uint8_t kCRLF[2] = {13, 10};

// Makes the path absolute against the current folder and removes "." and ".." by text alone,
// without following links; on error the input is returned unchanged.
String ExpandedPath(StringView aPath) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(Path8(aPath)), ec);
  if (ec) return String(aPath);
  return UTF8ToString(p.lexically_normal().string());
}

}  // namespace

// The rotation timer starts at construction, so the first size check waits 10 s.
TCachedFileWithBak::TCachedFileWithBak() : fLastBakTC64(GetTickCountMs()) {}

// Pending cached bytes are written out when the object goes away.
TCachedFileWithBak::~TCachedFileWithBak() {
  try {
    FlushCache_CFWB();
  } catch (const std::exception&) {
    // A destructor must not throw; the bytes are lost with the object.
  }
}

String TCachedFileWithBak::BakDir() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fBakDir;
}
// Setters that the backup step reads take the cache mutex and then the backup mutex, the same
// order as every other method here, so two threads cannot lock them crosswise.
void TCachedFileWithBak::SetBakDir(const String& value) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  fBakDir = value;
}
String TCachedFileWithBak::BakExt() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fBakExt;
}
void TCachedFileWithBak::SetBakExt(const String& value) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  fBakExt = value;
}
uint32_t TCachedFileWithBak::BakSize() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fBakSize;
}
void TCachedFileWithBak::SetBakSize(uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  fBakSize = value;
}
String TCachedFileWithBak::FileNameCached() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fFileNameCached;
}

// A name that differs only in letter case counts as the same and changes nothing. Otherwise the
// pending bytes are flushed to the old file before the name changes.
void TCachedFileWithBak::SetFileNameCached(const String& value) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  if (SameText(value, fFileNameCached)) return;
  FlushLocked();
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  fFileNameCached = value;
}

uint32_t TCachedFileWithBak::FileWriteCacheSize() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fFileWriteCacheSize;
}

// Changing the threshold flushes at once, so the buffer never holds more than the new size allows.
void TCachedFileWithBak::SetFileWriteCacheSize(uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  fFileWriteCacheSize = value;
  FlushLocked();
}

TDateTime TCachedFileWithBak::LastAddDataDT() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fLastAddDataDT;
}
void TCachedFileWithBak::SetLastAddDataDT(TDateTime value) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  fLastAddDataDT = value;
}
TDateTime TCachedFileWithBak::LastWriteToFileDT() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fLastWriteToFileDT;
}
uint64_t TCachedFileWithBak::DroppedCacheBytes() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fDroppedBytes;
}

// Appends, trims to MaxCacheBytes, then writes when caching is off, the threshold is 0, a write is
// forced, or the buffer has grown past the threshold: with 4096 and 4000 bytes pending, 200 more
// make 4200 and flush. Always returns true; bytes a failed flush could not write stay in the
// cache.
bool TCachedFileWithBak::WriteCached(const TBytes& adata, bool aForceWriteNow) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  fintCacheData.insert(fintCacheData.end(), adata.begin(), adata.end());
  TrimCacheLocked();
  if (CacheEnabled.load() && fFileWriteCacheSize > 0 && !aForceWriteNow) {
    if (fintCacheData.size() > fFileWriteCacheSize) FlushLocked();
  } else {
    FlushLocked();
  }
  // Only non-empty data moves the time of the last addition.
  if (!adata.empty()) fLastAddDataDT = Now();
  return true;
}

// Lines given through this call are always written at once.
bool TCachedFileWithBak::WriteLn_CFWB(const String& data, const TEncodingPtr& aEncoding) {
  return WriteLnCachedStr(data, aEncoding, true);
}

bool TCachedFileWithBak::WriteLnCachedStr(const String& adata, const TEncodingPtr& aEncoding, bool aForceWriteNow) {
  // A null encoding falls back to Windows-1250; no byte-order mark is written, and each line ends
  // with CR LF.
  return WriteCached(TextToBytesEnc(adata + u"\r\n", aEncoding ? aEncoding : GetWin1250Encoding(), false),
                     aForceWriteNow);
}

bool TCachedFileWithBak::WriteLnCached(const TBytes& adata, bool aForceWriteNow) {
  TBytes b = adata;
  b.insert(b.end(), std::begin(kCRLF), std::end(kCRLF));
  return WriteCached(b, aForceWriteNow);
}

bool TCachedFileWithBak::FlushCache_CFWB() {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return FlushLocked();
}

bool TCachedFileWithBak::IsCacheEmpty() const {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  return fintCacheData.empty();
}

// Flushes first so the backup holds the cached lines too, then backs up at any size, copying or
// renaming as the flag says; a missing file or empty name succeeds without a backup.
bool TCachedFileWithBak::BakNow_CFWB(bool fUseCopyToBak) {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  if (fFileNameCached.empty()) return true;
  FlushLocked();
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  if (!FileExists(fFileNameCached)) return true;
  return BackupFileIfSize(fFileNameCached, fBakExt, fBakDir, 0, 0, true, fUseCopyToBak);
}

// A BakSize of 0 turns this off; otherwise the file is backed up once its size reaches BakSize
// bytes.
bool TCachedFileWithBak::BakNowIfSizeGot_CFWB() {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  if (fFileNameCached.empty()) return true;
  FlushLocked();
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  if (fBakSize == 0 || FileSizeByFindDef(fFileNameCached, -1) < static_cast<int64_t>(fBakSize)) return true;
  return BackupFileIfSize(fFileNameCached, fBakExt, fBakDir, 0, 0, true, false);
}

// The cached bytes and the dropped count are thrown away unwritten before the file is deleted.
void TCachedFileWithBak::DeleteFileAndClearCache() {
  std::lock_guard<std::recursive_mutex> g(FCriticalSectionCache);
  fintCacheData.clear();
  fDroppedBytes = 0;
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  if (!fFileNameCached.empty()) DeleteFileQuiet(fFileNameCached);
}

// Caller holds the cache mutex. On a failed write the cache and the dropped count are kept for the
// next flush; with no file name the write counts as done, so the cache is cleared and its bytes
// are lost.
bool TCachedFileWithBak::FlushLocked() {
  if (fintCacheData.empty() && fDroppedBytes == 0) return true;
  TBytes bytes;
  if (fDroppedBytes > 0 && !fFileNameCached.empty()) {
    // The marker line tells a reader of the file how many bytes TrimCacheLocked removed before
    // this flush.
    const std::string marker = "... " + std::to_string(fDroppedBytes) + " bytes of log dropped (write cache full)\r\n";
    bytes.assign(marker.begin(), marker.end());
  }
  bytes.insert(bytes.end(), fintCacheData.begin(), fintCacheData.end());
  if (!WriteToFileLocked(bytes)) return false;
  fintCacheData.clear();
  fDroppedBytes = 0;
  return true;
}

// Any Exception from the append or the rotation is turned into false, so callers that flush from a
// destructor or setter are not interrupted.
bool TCachedFileWithBak::WriteToFileLocked(const TBytes& bytes) {
  std::lock_guard<std::recursive_mutex> b(FCriticalSectionBak);
  if (fFileNameCached.empty() || bytes.empty()) return true;
  fLastWriteToFileDT = Now();
  try {
    // fBakSize is the rotation limit, and the last-check tick is passed by reference, so each
    // object throttles its own size checks.
    return AppendBytesAndRotate(bytes, fFileNameCached, fBakDir, fBakExt, fBakSize, fLastBakTC64);
  } catch (const Exception&) {
    return false;
  }
}

// Keeps the buffer at MaxCacheBytes by dropping its oldest bytes. With a limit of 10 and
// "aaaa\nbbbb\ncccc\n" (15 bytes), the cut starts at index 5, moves to just past the LF at index
// 9, so 10 bytes go and "cccc\n" stays. Without an LF after the cut point the plain cut is used.
void TCachedFileWithBak::TrimCacheLocked() {
  if (fintCacheData.size() <= MaxCacheBytes) return;
  // Drop whole lines from the front, so the file never shows half a line.
  size_t cut = fintCacheData.size() - MaxCacheBytes;
  auto lf = std::find(fintCacheData.begin() + static_cast<std::ptrdiff_t>(cut), fintCacheData.end(), uint8_t{10});
  if (lf != fintCacheData.end()) cut = static_cast<size_t>(lf - fintCacheData.begin()) + 1;
  fintCacheData.erase(fintCacheData.begin(), fintCacheData.begin() + static_cast<std::ptrdiff_t>(cut));
  fDroppedBytes += cut;
}

// ---- Deleting files ----

namespace {

// One folder entry as ListDir found it; isDir comes from lstat, so a link to a folder is a plain
// entry.
struct DirEntryInfo {
  String name;
  bool isDir = false;  // a real folder, never a link to one
};

// Uses lstat, so recursion never follows a link into another folder. Entries are sorted by name
// for a stable order. An unopened folder returns false with no entries, and callers then treat it
// as empty.
bool ListDir(const String& aDir, std::vector<DirEntryInfo>& entries) {
  DIR* d = ::opendir(Path8(aDir).c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::lstat((Path8(aDir) + n).c_str(), &st) != 0) continue;
    entries.push_back({UTF8ToString(n), S_ISDIR(st.st_mode)});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const DirEntryInfo& a, const DirEntryInfo& b) { return a.name < b.name; });
  return true;
}

bool MaskMatches(const String& aName, const String& aMask) {
  // "*.*" is every file, with or without an extension.
  if (aMask.empty() || aMask == u"*.*" || aMask == u"*") return true;
  return MatchesFileMask(aName, aMask);
}

// Takes the entry's own time (lstat, not a link's target); the fractional seconds are added before
// the local-time conversion.
bool LastWriteOf(const String& aPath, TDateTime& dt) {
  struct stat st {};
  if (::lstat(Path8(aPath).c_str(), &st) != 0) return false;
  dt = UTCToLocal(UnixToDateTime(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 / 86400.0);
  return true;
}

// Refuses a blank path and anything that resolves to the root: "/tmp/.." normalizes to "/" and is
// refused as well.
bool IsRootOrEmpty(const String& aPath) {
  String t = Trim(aPath);
  if (t.empty()) return true;
  String e = ExpandedPath(t);
  while (e.size() > 1 && e.back() == u'/') e.pop_back();
  return e == u"/";
}

}  // namespace

TDeleteFilesEx::TDeleteFilesEx()
    : fExcludeContainList(std::make_unique<TStringList>()), fMustContainList(std::make_unique<TStringList>()) {
  ClearOwn();
}

// Resets every filter, option, callback and result, so one object can be reused for another run.
void TDeleteFilesEx::ClearOwn() {
  fExcludeContainList->Clear();
  fMustContainList->Clear();
  DeleteOptions = {};
  OnlyFileOlderThan = 0;
  OnDirOrFileLog = nullptr;
  LogPrefix.clear();
  ExcludeSearchMode = tssPos_IC;
  MustContainSearchMode = tssPos_IC;
  ExcludeContainMode = cflOneOf;
  MustContainContainMode = cflOneOf;
  DeletedCount = 0;
  LastDeleteError.clear();
  FirstDeleteError.clear();
}

void TDeleteFilesEx::Clear() { ClearOwn(); }

// Kinds outside 0 to 3 are ignored. Kind 2 is an error and also fills FirstDeleteError once and
// LastDeleteError each time; every accepted kind goes to the callback with LogPrefix in front.
void TDeleteFilesEx::DoLog(int aKind, const String& aText) {
  if (aKind < 0 || aKind > 3) return;
  const String t = LogPrefix + aText;
  if (aKind == 2) {
    if (FirstDeleteError.empty()) FirstDeleteError = t;
    LastDeleteError = t;
  }
  if (OnDirOrFileLog) OnDirOrFileLog(t);
}

// An empty text sets 0, which turns the age filter off for files.
void TDeleteFilesEx::SetOlderThanStr(const String& value) {
  OnlyFileOlderThan = 0;
  if (!value.empty()) OnlyFileOlderThan = RelativeDateFromText(value, 0);
}

// Tests the full path, not the bare name. A match in the exclude list vetoes; a non-empty
// must-contain list must match. cflAll asks every entry of the list to match, otherwise one entry
// is enough.
bool TDeleteFilesEx::PassesLists(const String& aPath) const {
  if (fExcludeContainList->Count() > 0 &&
      TextMatchList(aPath, *fExcludeContainList, ExcludeContainMode == cflAll, ExcludeSearchMode))
    return false;
  if (fMustContainList->Count() > 0 &&
      !TextMatchList(aPath, *fMustContainList, MustContainContainMode == cflAll, MustContainSearchMode))
    return false;
  return true;
}

// For files a cutoff of 0 passes everything. For empty folders 0 does not switch the test off;
// only -1 or dfeIgnoreDateOnEmptyDirs does. An entry without a readable time never passes.
bool TDeleteFilesEx::OldEnough(const String& aPath, bool aEmptyDir) const {
  if (aEmptyDir) {
    if (DeleteOptions.Contains(dfeIgnoreDateOnEmptyDirs) || OnlyFileOlderThan == -1) return true;
  } else if (OnlyFileOlderThan == 0) {
    return true;
  }
  TDateTime dt = 0;
  return LastWriteOf(aPath, dt) && dt < OnlyFileOlderThan;
}

// Refuses a blank or root path before touching anything. After the file pass, a real run can also
// remove empty subfolders and the main folder; DeleteEmptyDirsEx restarts DeletedCount, so after
// it the count holds the folders it removed.
bool TDeleteFilesEx::DeleteFilesEx(const String& aPath, const String& aMask) {
  DeletedCount = 0;
  if (IsRootOrEmpty(aPath)) {
    DoLog(2, u"DeleteFileEx refused for \"" + aPath + u"\"");
    return false;
  }
  const String folder = IncludeTrailingPathDelimiter(ExpandedPath(aPath));
  String line = u"DeleteFileEx in " + folder + aMask + u" " + (DeleteOptions.Contains(dfeRecursive) ? u"1" : u"0");
  if (OnlyFileOlderThan != 0) line += u" Older:" + FormatDateTime(u"yyyymmddhhnnsszzz", OnlyFileOlderThan);
  DoLog(0, line);
  const bool ok = DeleteInDir(folder, aMask, u"./");
  // A simulation, a failed pass or a folder already gone ends the run here with the pass's result.
  if (DeleteOptions.Contains(dfeSimulateMode) || !ok || !DirectoryExists(folder)) return ok;
  if (DeleteOptions.Contains(dfeDeleteEmptyDirs) && !DeleteEmptyDirsEx(folder)) {
    DoLog(2, u"Cannot delete empty dirs " + folder);
    return false;
  }
  // rmdir removes the main folder only when it is empty, so leftover files make this step fail.
  if (DeleteOptions.Contains(dfeDeleteMainDir) && ::rmdir(Path8(folder).c_str()) != 0) {
    DoLog(2, u"Cannot delete " + folder);
    return false;
  }
  return true;
}

// First deletes matching files of this folder, then, if recursive, visits each subfolder and only
// afterwards tries to remove it, so a folder is emptied before its removal is tried. In simulation
// files are counted as if deleted.
bool TDeleteFilesEx::DeleteInDir(const String& aDir, const String& aMask, const String& aRelPath) {
  std::vector<DirEntryInfo> entries;
  ListDir(aDir, entries);
  bool ok = true;
  int deleted = 0;
  for (const auto& e : entries) {
    if (e.isDir || !MaskMatches(e.name, aMask)) continue;
    const String full = aDir + e.name;
    if (!OldEnough(full, false) || !PassesLists(full)) continue;
    if (DeleteOptions.Contains(dfeSimulateMode)) {
      ++deleted;
      continue;
    }
    String why;
    // The entry itself goes, a link included; its target stays.
    auto removeEntry = [&] {
      // A file already gone (ENOENT) counts as deleted, so a file removed meanwhile by someone
      // else is not an error.
      if (::unlink(Path8(full).c_str()) == 0 || errno == ENOENT) return true;
      why = u"Cannot delete " + full + u" (" + SysErrorText(static_cast<uint32_t>(errno)) + u")";
      return false;
    };
    bool gone = removeEntry();
    if (!gone) {
      // A read-only file: clear its mode bits and try once more.
      struct stat st {};
      // A link is left unchanged, because chmod would change its target instead of the link.
      if (::lstat(Path8(full).c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(Path8(full).c_str(), S_IRUSR | S_IWUSR);
      gone = removeEntry();
    }
    if (!gone) {
      ok = false;
      DoLog(2, why.empty() ? u"CannotDelete " + aDir + e.name : why);
      continue;
    }
    ++deleted;
    if (DeleteOptions.Contains(dfeLogDeletedFiles)) DoLog(0, full);
  }
  DeletedCount += deleted;
  // The folder and mask are logged when something went, or for every folder with dfeLogAllDirs.
  if (DeleteOptions.Contains(dfeLogAllDirs) || deleted > 0) DoLog(0, aDir + aMask);
  if (!DeleteOptions.Contains(dfeRecursive)) return ok;
  for (const auto& e : entries) {
    if (!e.isDir) continue;
    const String sub = aDir + e.name + u"/";
    if (!DeleteInDir(sub, aMask, aRelPath + e.name + u"/")) ok = false;
    // A subfolder is removed only with dfeDeleteDirs, when it passes the lists and the file age
    // rule, and never in simulation.
    if (!DeleteOptions.Contains(dfeDeleteDirs) || !PassesLists(sub) || !OldEnough(sub, false)) continue;
    if (DeleteOptions.Contains(dfeSimulateMode)) continue;
    // A folder still holding entries, such as files the mask or age filter kept, is reported as an
    // error and stays.
    if (!IsFolderEmpty(sub)) {
      DoLog(2, u"CannotDelete (is not empty) " + sub + u" " + aMask);
      ok = false;
    } else if (::rmdir(Path8(sub).c_str()) != 0) {
      DoLog(2, u"CannotDelete " + sub + u" " + aMask);
      ok = false;
    } else if (DeleteOptions.Contains(dfeLogDeletedDirs)) {
      DoLog(0, sub);
    }
  }
  return ok;
}

// Removes empty folders below aPath bottom-up and the main folder only with dfeDeleteMainDir. In
// simulation the result is always true.
bool TDeleteFilesEx::DeleteEmptyDirsEx(const String& aPath) {
  DeletedCount = 0;
  if (IsRootOrEmpty(aPath)) {
    DoLog(2, u"DeleteEmptyDirsEx refused for \"" + aPath + u"\"");
    return false;
  }
  const String folder = IncludeTrailingPathDelimiter(ExpandedPath(aPath));
  bool ok = DeleteEmptyIn(folder);
  if (DeleteOptions.Contains(dfeDeleteMainDir) && IsFolderEmpty(folder) && OldEnough(folder, true) &&
      !DeleteOptions.Contains(dfeSimulateMode)) {
    if (::rmdir(Path8(folder).c_str()) == 0) {
      ++DeletedCount;
      if (DeleteOptions.Contains(dfeLogDeletedDirs)) DoLog(0, folder);
    } else {
      DoLog(2, u"Cannot delete " + folder);
      ok = false;
    }
  }
  return DeleteOptions.Contains(dfeSimulateMode) ? true : ok;
}

// Goes depth-first, so with empty a/b/c, c goes first, then b, then a, in one call. A folder that
// fails the lists is skipped with its whole subtree.
bool TDeleteFilesEx::DeleteEmptyIn(const String& aDir) {
  std::vector<DirEntryInfo> entries;
  ListDir(aDir, entries);
  bool ok = true;
  for (const auto& e : entries) {
    if (!e.isDir) continue;
    const String sub = aDir + e.name + u"/";
    if (!PassesLists(sub)) continue;
    if (!DeleteEmptyIn(sub)) {
      DoLog(2, u"Cannot delete empty dirs " + sub);
      ok = false;
    }
    if (!IsFolderEmpty(sub) || !OldEnough(sub, true) || DeleteOptions.Contains(dfeSimulateMode)) continue;
    if (::rmdir(Path8(sub).c_str()) == 0) {
      ++DeletedCount;
      if (DeleteOptions.Contains(dfeLogDeletedDirs)) DoLog(0, sub);
    } else {
      DoLog(2, u"Cannot delete " + sub);
      ok = false;
    }
  }
  return ok;
}

// Deletes matching files in every subfolder and removes subfolders that end up empty; the main
// folder goes too when asked.
bool DeleteFilesByMask(const String& aPath, const String& aMask, bool aDeleteMainDir) {
  auto d = MakeObj<TDeleteFilesEx>();
  d->DeleteOptions = {dfeRecursive, dfeDeleteDirs};
  if (aDeleteMainDir) d->DeleteOptions.Include(dfeDeleteMainDir);
  return d->DeleteFilesEx(aPath, aMask);
}

// "*.*" matches every file, with or without an extension.
bool DeleteFilesInDir(const String& aPath, bool aDeleteMainDir) { return DeleteFilesByMask(aPath, u"*.*", aDeleteMainDir); }

// Uses FindFirstEntryPath, so hidden entries or subfolders make the folder non-empty only when
// aAttr includes faHidden or faDirectory.
bool IsFolderEmpty(const String& aDir, int aAttr) {
  return FindFirstEntryPath(IncludeTrailingPathDelimiter(aDir), u"*", aAttr).empty();
}

// Without aFollowLink a link counts as existing even when broken, and a folder never does. Mode 0
// reports a missing file through AddErrorOrRaise, mode 1 throws ExceptionZTError when the file
// exists, other modes only return.
bool CheckFileExistsErr(const String& aFileName, int aMode, bool aFollowLink, TErr* err) {
  bool exists;
  if (aFollowLink) {
    exists = FileExists(aFileName);
  } else {
    struct stat st {};
    exists = ::lstat(Path8(aFileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  if (aMode == 0 && !exists) {
    AddErrorOrRaise(err, nullptr, 103, ShortenPathForDisplay(aFileName));
  } else if (aMode == 1 && exists) {
    throw ExceptionZTError(nullptr, 108, ShortenPathForDisplay(aFileName));
  }
  return exists;
}

// Modes, all ignoring case: 0 compares file names, 1 compares against the expanded pattern (a
// pattern without a folder falls back to 0), 2 matches a mask, 3 looks for a substring, 4 picks 2
// or 3 by wildcards, 5 to 7 compare without drive, by parent folder and name, or by the last three
// path parts. Other modes never match.
bool SameFileNameByMode(const String& aName, const String& aPattern, int aMode) {
  switch (aMode) {
    case 0:
      return SameText(ExtractFileName(aName), ExtractFileName(aPattern));
    case 1:
      if (ExtractFilePath(aPattern).empty()) return SameFileNameByMode(aName, aPattern, 0);
      return SameText(aName, ExpandedPath(aPattern));
    case 2:
      return MatchesFileMask(aName, aPattern);
    case 3:
      return UpCase(aName).find(UpCase(aPattern)) != String::npos;
    case 4:
      return SameFileNameByMode(aName, aPattern, HasWildcardChars(aPattern, false) ? 2 : 3);
    case 5:
      return SameText(PathWithoutDrive(aName), PathWithoutDrive(aPattern));
    case 6:
      return SameText(ParentFolderAndFileName(aName), ParentFolderAndFileName(aPattern));
    case 7:
      return SameText(LastPathParts(aName, 3), LastPathParts(aPattern, 3));
    default:
      return false;
  }
}

}  // namespace zt
