#include "ZTFileBytes.h"
#include "ZTFileHandle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include "ZTCompatibility.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

const String kEmptyName = u"Prázdný název souboru";
const String kFileNotExists = u"Soubor neexistuje ";
const String kReadError = u"Chyba při čtení souboru (";
const String kWriteError = u"Chyba zápisu do souboru (data)";

std::string Path8(StringView s) { return StringToUTF8(s); }

String ErrnoText(int err) { return UTF8ToString(std::strerror(err)); }

using FileHandle = TFileHandle;

// Writes everything unless the system refuses; returns what was written.
size_t WriteAll(int fd, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (w == 0) {
      errno = EIO;
      break;
    }
    done += static_cast<size_t>(w);
  }
  return done;
}

// Reads up to n bytes at offset; returns what arrived.
size_t ReadAt(int fd, uint8_t* p, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// The umask without changing it (umask() itself would race other threads).
mode_t CurrentUmask() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// A symbolic link is followed, so the file it names is replaced, not the link.
std::string ResolveTarget(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(target, ec);
    if (!ec) return real.string();
  }
  return target;
}

void SyncFolderOf(const std::string& target) {
  auto dir = std::filesystem::path(target).parent_path();
  FileHandle d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Get() >= 0) ::fsync(d.Get());
}

[[noreturn]] void RaiseCreateError(StringView name, int err) {
  throw EFCreateError(u"Cannot create file \"" + String(name) + u"\". " + ErrnoText(err));
}

// A full disk shows at the write, the flush or the close; the reason must
// reach whoever reports the failure.
[[noreturn]] void RaiseWriteError(StringView name, int err) {
  throw EWriteError(u"Cannot write file \"" + String(name) + u"\". " + ErrnoText(err));
}

// The temporary file of a replacement: the target's name and this, then six
// characters of mkostemp.
constexpr std::string_view kTempInfix = ".~tmp";
constexpr size_t kTempUniqueLen = 6;

// Replaces the whole file: temporary file in the same folder, flushed, then
// renamed over the target. Until the rename the old file stays as it was.
// Only a regular file is replaced: a device or a pipe under the name (or at
// the end of its link) stays, since the rename would put a file with the
// device's mode in the system's place of it. A failure raises with the
// system's reason.
bool ReplaceFile(StringView aName, const TBytes& pre, const TBytes& data, uint32_t newMode) {
  const std::string target = ResolveTarget(Path8(aName));
  struct stat old;
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) RaiseCreateError(aName, EISDIR);
  if (hadOld && !S_ISREG(old.st_mode)) throw EFCreateError(NoRegularFileToReplace(aName));

  std::string tmpl = target + std::string(kTempInfix) + std::string(kTempUniqueLen, 'X');
  FileHandle fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.Get() < 0) RaiseCreateError(aName, errno);
  bool committed = false;
  struct RemoveTemp {
    const std::string& name;
    const bool& done;
    ~RemoveTemp() {
      if (!done) ::unlink(name.c_str());
    }
  } cleanup{tmpl, committed};

  // Keep the owner and group where the system lets us (a failure leaves the
  // file ours); the new file may differ from the old in either, also in a
  // folder whose group new files take. The mode is set afterwards, as a
  // change of owner may clear its set-id bits.
  struct stat made;
  if (hadOld && ::fstat(fd.Get(), &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
    [[maybe_unused]] int rc = ::fchown(fd.Get(), old.st_uid, old.st_gid);
  }
  const mode_t mode = hadOld ? (old.st_mode & 07777) : (newMode ? newMode : (0666 & ~CurrentUmask()));
  if (::fchmod(fd.Get(), mode) != 0) RaiseCreateError(aName, errno);
  if (WriteAll(fd.Get(), pre.data(), pre.size()) != pre.size()) RaiseWriteError(aName, errno);
  if (WriteAll(fd.Get(), data.data(), data.size()) != data.size()) RaiseWriteError(aName, errno);
  if (::fsync(fd.Get()) != 0) RaiseWriteError(aName, errno);
  if (fd.Close() != 0) RaiseWriteError(aName, errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) RaiseCreateError(aName, errno);
  committed = true;
  SyncFolderOf(target);
  return true;
}

// Appends, creating a missing file (nothing can be lost there, so no
// temporary file is needed); the mark only goes to an empty file. Others are
// not denied, unless aDenyOthers asks for the platform's default sharing
// (an exclusive lock here, so a holder of a lock on the file makes it fail).
bool AppendFile(StringView aName, const TBytes& pre, const TBytes& data, uint32_t newMode, bool aDenyOthers) {
  const std::string target = Path8(aName);
  FileHandle fd(::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, newMode ? newMode : 0666));
  if (fd.Get() < 0) throw EFOpenError(u"Cannot open file \"" + String(aName) + u"\". " + ErrnoText(errno));
  if (aDenyOthers && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
    throw EFOpenError(u"Cannot open file \"" + String(aName) + u"\". " + ErrnoText(errno));
  struct stat st;
  const bool atStart = ::fstat(fd.Get(), &st) == 0 && st.st_size == 0;
  if (atStart && WriteAll(fd.Get(), pre.data(), pre.size()) != pre.size()) return false;
  return WriteAll(fd.Get(), data.data(), data.size()) == data.size();
}

TBytes ToBytes(StringView s, const TEncodingPtr& enc) { return TextToBytesEnc(s, enc, false); }

TBytes ToBytes(const RawByteString& s) { return TBytes(s.begin(), s.end()); }

}  // namespace

TFBActionData::TFBActionData(TFBAction aFBAction) : fFBAction(aFBAction) {}

TFileBytes::TFileBytes() : fEncodingSource(TEncoding::ANSI()) {}
TFileBytes::~TFileBytes() = default;

void TFileBytes::SetLastErrorStr(const String& text) { _intLastErrorStr = text; }

void TFileBytes::StartAction(TFBActionData& data) {
  data.ResultEx = resError;
  SetLastErrorStr(String());
  fEncodingSource = TEncoding::ANSI();
  fSourceHasPreamble = false;
  if (compat_3ts) ExpandFileNameMacros(data.FileName);
}

void TFileBytes::DoAction(TFBActionData& data) {
  StartAction(data);
  if (data.fFBAction == fbaRead)
    DoRead(data);
  else
    DoWrite(data);
}

void TFileBytes::DoRead(TFBActionData& data) {
  TBytes& out = *data.dataPtr;
  if (!data.ReadOptions.Contains(rfAppendBytes)) out.clear();
  const size_t before = out.size();
  const bool raise = CommonFileOpts.Contains(cfException);
  String marker;
  try {
    if (data.FileName.empty() || !FileExists(data.FileName)) {
      marker = u"FNE";
      SetLastErrorStr(data.FileName.empty() ? kEmptyName : kFileNotExists + data.FileName);
      if (raise) throw EFileNotFoundException(LastErrorStr());
      return;
    }
    // Other writers are never locked out here, so the share options need
    // nothing further. Only a regular file is read: a pipe's open would wait
    // for a writer and a device's read might never end. Opening without
    // blocking and asking the opened file settles which it is.
    FileHandle fd(::open(Path8(data.FileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0)
      throw EFOpenError(u"Cannot open file \"" + data.FileName + u"\". " + ErrnoText(errno));
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
      throw EFOpenError(u"Cannot open file \"" + data.FileName + u"\". " + ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
      throw EFOpenError(u"Cannot open file \"" + data.FileName + u"\". " + kNoRegularFileReason);
    int64_t len = st.st_size < 0 ? 0 : static_cast<int64_t>(st.st_size);
    const int64_t from = ReadFrom > 0 ? ReadFrom : 0;
    // An offset past the end reads nothing (and must not shrink the target).
    len = from >= len ? 0 : len - from;
    if (ReadCount >= 0 && ReadCount < len) len = ReadCount;
    if (static_cast<uint64_t>(len) > out.max_size() - before) throw std::length_error("file too large");
    if (len > 0) {
      out.resize(before + static_cast<size_t>(len));
      const size_t n = ReadAt(fd.Get(), out.data() + before, static_cast<size_t>(len), from);
      if (n < static_cast<size_t>(len)) {
        out.resize(before + n);
        if (!marker.empty()) marker += u",";
        marker += u"FRD:" + IntToStr(static_cast<int64_t>(n)) + u":" + IntToStr(len);
        SetLastErrorStr(kReadError + marker + u")");
        if (raise) throw EReadError(LastErrorStr());
        return;
      }
    }
    if (from == 0 && before == 0) {
      static const uint8_t utf8[] = {0xEF, 0xBB, 0xBF};
      if (out.size() >= 3 && std::memcmp(out.data(), utf8, 3) == 0) {
        fEncodingSource = TEncoding::UTF8();
        fSourceHasPreamble = true;
      } else if (out.size() >= 2 && out[0] == 0xFF && out[1] == 0xFE) {
        fEncodingSource = TEncoding::Unicode();
        fSourceHasPreamble = true;
      } else if (out.size() >= 2 && out[0] == 0xFE && out[1] == 0xFF) {
        fEncodingSource = TEncoding::BigEndianUnicode();
        fSourceHasPreamble = true;
      }
    }
    data.ResultEx = resSuccess;
  } catch (const Exception& e) {
    SetLastErrorStr(e.Message() + u" (" + marker + u")");
    if (raise) throw;
  } catch (const std::exception&) {
    // Allocation failures of a huge file end the read like any other.
    out.resize(before);
    SetLastErrorStr(u"Out of memory (" + marker + u")");
    if (raise) throw EReadError(LastErrorStr());
  }
}

void TFileBytes::DoWrite(TFBActionData& data) {
  const bool raise = CommonFileOpts.Contains(cfException);
  try {
    if (data.WriteOptions.Contains(wfCreateDirIfNotExists) || CommonFileOpts.Contains(cfCreateDirIfNotExistsOnWrite))
      ForceDirectoriesEx(ExtractFilePath(data.FileName), true);
    const bool append = data.WriteOptions.Contains(wfAppend);
    TBytes pre;
    if (data.WriteIncludePreamble && data.WriteEncoding) pre = data.WriteEncoding->GetPreamble();
    const TBytes empty;
    const TBytes& bytes = data.dataPtr ? *data.dataPtr : empty;
    const bool ok = append ? AppendFile(data.FileName, pre, bytes, NewFileMode, compat_zu9)
                           : ReplaceFile(data.FileName, pre, bytes, NewFileMode);
    if (!ok) {
      SetLastErrorStr(kWriteError);
      if (raise) throw EWriteError(kWriteError);
      return;
    }
    data.ResultEx = resSuccess;
  } catch (const Exception& e) {
    SetLastErrorStr(e.Message());
    if (raise) throw;
  }
}

bool TFileBytes::FileToBytes(StringView aFileName, TBytes& adata, TReadFileOpts aOptions) {
  TFBActionData a(fbaRead);
  a.FileName = String(aFileName);
  a.dataPtr = &adata;
  a.ReadOptions = aOptions;
  DoAction(a);
  return a.ResultEx == resSuccess;
}

bool TFileBytes::FileToStrUni(StringView aFileName, String& adata, TReadFileOpts aOptions) {
  TBytes bytes;
  const bool ok = FileToBytes(aFileName, bytes, aOptions - TReadFileOpts{rfAppendBytes});
  adata = ok ? BytesToTextEnc(bytes, fEncodingSource, true) : String();
  return ok;
}

bool TFileBytes::FileToStrEnc(StringView aFileName, String& adata, TReadFileOpts aOptions,
                              const TEncodingPtr& aSrcEncoding) {
  TBytes bytes;
  const bool ok = FileToBytes(aFileName, bytes, aOptions - TReadFileOpts{rfAppendBytes});
  adata = ok ? BytesToTextEnc(bytes, aSrcEncoding ? aSrcEncoding : TEncoding::ANSI(), true) : String();
  return ok;
}

bool TFileBytes::FileToStrRB(StringView aFileName, RawByteString& adata, TReadFileOpts aOptions) {
  TBytes bytes;
  if (aOptions.Contains(rfAppendBytes)) bytes.assign(adata.begin(), adata.end());
  const bool ok = FileToBytes(aFileName, bytes, aOptions);
  adata.assign(bytes.begin(), bytes.end());
  return ok;
}

bool TFileBytes::BytesToFile(const TBytes& adata, StringView aFileName, TWriteFileOpts aOptions) {
  TFBActionData a(fbaWrite);
  a.FileName = String(aFileName);
  a.dataPtr = const_cast<TBytes*>(&adata);
  a.WriteOptions = aOptions;
  DoAction(a);
  return a.ResultEx == resSuccess;
}

bool TFileBytes::StrToFileEnc(StringView adata, StringView aFileName, const TEncodingPtr& aEncoding,
                              bool aIncludePreamble, TWriteFileOpts aOptions) {
  const TEncodingPtr enc = aEncoding ? aEncoding : TEncoding::ANSI();
  TBytes bytes = ToBytes(adata, enc);
  TFBActionData a(fbaWrite);
  a.FileName = String(aFileName);
  a.dataPtr = &bytes;
  a.WriteEncoding = enc;
  a.WriteIncludePreamble = aIncludePreamble;
  a.WriteOptions = aOptions;
  DoAction(a);
  return a.ResultEx == resSuccess;
}

bool TFileBytes::StrToFileUni(StringView adata, StringView aFileName, TWriteFileOpts aOptions) {
  return StrToFileEnc(adata, aFileName, TEncoding::ANSI(), true, aOptions);
}

bool TFileBytes::StrToFileSourceEncoding(StringView adata, StringView aFileName, TWriteFileOpts aOptions) {
  return StrToFileEnc(adata, aFileName, fEncodingSource, fSourceHasPreamble, aOptions);
}

bool TFileBytes::StrToFileRB(const RawByteString& adata, StringView aFileName, TWriteFileOpts aOptions) {
  return BytesToFile(ToBytes(adata), aFileName, aOptions);
}

int RemoveReplaceLeftovers(StringView aFileName) {
  const std::filesystem::path target(ResolveTarget(Path8(aFileName)));
  const std::string prefix = target.filename().string() + std::string(kTempInfix);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  int removed = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kTempUniqueLen || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Not through a link: only a file of our own making goes.
    std::error_code sec;
    if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool IsNoRegularFile(StringView aFileName) {
  struct stat st;
  return ::stat(Path8(aFileName).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

const String kNoRegularFileReason = u"Not a regular file";

String NoRegularFileToReplace(StringView aFileName) {
  return u"Cannot create file \"" + String(aFileName) + u"\". " + kNoRegularFileReason;
}

}  // namespace zt
