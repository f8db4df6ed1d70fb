#include "Win.ZTWinUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ZTCompatibility.h"
#include "ZTFileHandle.h"
#include "ZTFileUtils.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTResources.h"
#include "ZTStringList.h"
#include "ZTSysUtils.h"
#include "ZTTextEncoding.h"

namespace zt {

namespace {

std::mutex gFoldersLock;
String gLocalDir, gGlobalDir;

String FallbackLocalDir() { return u"/tmp/zt-" + IntToStr(static_cast<int64_t>(getuid())) + u"/"; }

String DefaultLocalDir() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return IncludeTrailingPathDelimiter(UTF8ToString(xdg));
  return FallbackLocalDir();
}

// Empty when the folder is refused: nothing is then opened or created.
String FolderFor(bool global) {
  std::lock_guard<std::mutex> lk(gFoldersLock);
  String& dir = global ? gGlobalDir : gLocalDir;
  if (dir.empty()) dir = global ? String(u"/run/wurloboard/") : DefaultLocalDir();
  if (!global && dir == FallbackLocalDir()) return PrivateFolderOK(dir, ::geteuid()) ? dir : String();
  ::mkdir(StringToUTF8(dir).c_str(), global ? 0755 : 0700);
  return dir;
}

// The files of named objects are never reached through a link, which would
// let whoever planted it have another file truncated.
constexpr int kObjectFileFlags = O_CLOEXEC | O_NOFOLLOW;

// A page and its holders file are open to their owner alone: whoever may
// open a file may lock it, and a lock held on the page would hold up every
// writer (the service's start among them).
constexpr mode_t kPageFileMode = 0600;

// Files that an earlier version made open to others: who opened one then
// may hold a lock on it for good.
bool OpenToOthers(const struct stat& st) { return (st.st_mode & 077) != 0; }
bool OpenToOthers(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || OpenToOthers(st);
}

// Such a file of a page is put aside for a new one of the owner's alone
// (aSize zero bytes): whoever opened the old file keeps it, but it no
// longer is the page, so a lock on it holds up no one. Where the folder
// does not let this process replace it, the file stays and is not used.
void ReplaceIfOpenToOthers(const std::string& aPath, off_t aSize) {
  struct stat st;
  if (aPath.empty() || ::lstat(aPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !OpenToOthers(st)) return;
  std::string tmp = aPath + ".XXXXXX";
  TFileHandle fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd.Valid()) return;
  if (::fchmod(fd.Get(), kPageFileMode) != 0 || ::ftruncate(fd.Get(), aSize) != 0 ||
      ::rename(tmp.c_str(), aPath.c_str()) != 0)
    ::unlink(tmp.c_str());
}

// Reading a page answers by its result; the caller's pending error stays as
// it was, so that the caller's next failure is told with its own reason.
class TKeepLastError {
 public:
  TKeepLastError() : fCode(GetLastError()) {}
  ~TKeepLastError() { SetLastError(fCode); }
  TKeepLastError(const TKeepLastError&) = delete;
  TKeepLastError& operator=(const TKeepLastError&) = delete;

 private:
  uint32_t fCode;
};


std::string PagePath(StringView name) { return StringToUTF8(KernelObjectPath(name)); }
// Empty with a refused folder, as the page's path is.
std::string HoldersPath(StringView name) {
  const std::string page = PagePath(name);
  return page.empty() ? page : page + ".holders";
}

// True while some process holds the page: its holders file is share-locked.
bool PageHeld(StringView name) {
  TFileHandle h(::open(HoldersPath(name).c_str(), O_RDWR | kObjectFileFlags));
  if (h.Get() < 0 || OpenToOthers(h.Get())) return false;
  if (::flock(h.Get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// The page's items as the string list reads comma text.
void PageToList(const unsigned char* page, TStringList& list) {
  size_t n = 0;
  while (n < static_cast<size_t>(SharedMemPageSize) && page[n] != 0) ++n;
  list.SetCommaText(Trim(AnsiToString(std::string_view(reinterpret_cast<const char*>(page), n))));
}

// Writes the list back; a value that would not fit is shortened (whole
// characters) so the item stays complete.
void ListToPage(TStringList& list, StringView name, unsigned char* page) {
  std::string bytes = StringToAnsi(list.CommaText());
  if (bytes.size() > static_cast<size_t>(SharedMemPageSize)) {
    int idx = list.IndexOfName(String(name));
    if (idx >= 0) {
      String value = list.ValueFromIndex(idx);
      size_t lo = 0, hi = value.size();
      while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        list.Put(idx, String(name) + u"=" + value.substr(0, mid));
        if (StringToAnsi(list.CommaText()).size() <= static_cast<size_t>(SharedMemPageSize)) lo = mid;
        else hi = mid - 1;
      }
      if (lo == 0) list.Delete(idx);
      else list.Put(idx, String(name) + u"=" + value.substr(0, lo));
      bytes = StringToAnsi(list.CommaText());
    }
    if (bytes.size() > static_cast<size_t>(SharedMemPageSize)) bytes.resize(SharedMemPageSize);
  }
  std::memset(page, 0, SharedMemPageSize);
  std::memcpy(page, bytes.data(), bytes.size());
}

// Maps the page of a held name and runs fn under the page lock.
template <class F>
bool WithPage(StringView aPageName, bool write, F fn) {
  if (!PageHeld(aPageName)) {
    SetLastError(2);
    return false;
  }
  TFileHandle f(::open(PagePath(aPageName).c_str(), (write ? O_RDWR : O_RDONLY) | kObjectFileFlags));
  if (f.Get() < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (OpenToOthers(f.Get())) {
    SetLastError(2);
    return false;
  }
  if (::flock(f.Get(), write ? LOCK_EX : LOCK_SH) != 0) return false;
  struct stat st;
  if (::fstat(f.Get(), &st) != 0 || st.st_size < SharedMemPageSize) return false;
  void* p = ::mmap(nullptr, SharedMemPageSize, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, f.Get(), 0);
  if (p == MAP_FAILED) {
    SetLastErrorFromErrno();
    return false;
  }
  fn(static_cast<unsigned char*>(p));
  if (write) ::msync(p, SharedMemPageSize, MS_SYNC);
  ::munmap(p, SharedMemPageSize);
  return true;
}

}  // namespace

bool IsPrivateFolderOf(const String& aDir, uid_t aUser) {
  struct stat st;
  return ::lstat(StringToUTF8(ExcludeTrailingPathDelimiter(aDir)).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == aUser && (st.st_mode & 077) == 0;
}

bool PrivateFolderOK(const String& aDir, uid_t aUser) {
  const std::string path = StringToUTF8(ExcludeTrailingPathDelimiter(aDir));
  // Root makes it for the user.
  if (::mkdir(path.c_str(), 0700) == 0 && ::geteuid() != aUser &&
      ::chown(path.c_str(), aUser, static_cast<gid_t>(-1)) != 0)
    return false;
  return IsPrivateFolderOf(aDir, aUser);
}

String KernelObjectPath(StringView aName) {
  bool global = StartsText(u"Global\\", aName);
  bool local = StartsText(u"Local\\", aName);
  String base(aName.substr(global ? 7 : (local ? 6 : 0)));
  // The rest of the name is one file name.
  for (auto& c : base)
    if (c == u'/' || c == u'\\') c = u'_';
  const String folder = FolderFor(global);
  return folder.empty() ? folder : folder + base;
}

void SetKernelObjectFolders(StringView aLocalDir, StringView aGlobalDir) {
  std::lock_guard<std::mutex> lk(gFoldersLock);
  gLocalDir = aLocalDir.empty() ? String() : IncludeTrailingPathDelimiter(aLocalDir);
  gGlobalDir = aGlobalDir.empty() ? String() : IncludeTrailingPathDelimiter(aGlobalDir);
}

void CloseKernelHandle(THandle& aHandle) {
  if (aHandle >= 0) ::close(static_cast<int>(aHandle));
  aHandle = INVALID_HANDLE;
}

int OpenOrCreateSharedMem(StringView aName, THandle& aHandle, bool aReadWrite) {
  aHandle = INVALID_HANDLE;
  const std::string page = PagePath(aName);
  ReplaceIfOpenToOthers(HoldersPath(aName), 0);
  ReplaceIfOpenToOthers(page, SharedMemPageSize);
  TFileHandle holders(::open(HoldersPath(aName).c_str(), O_RDWR | O_CREAT | kObjectFileFlags, kPageFileMode));
  if (holders.Get() < 0) {
    SetLastErrorFromErrno();
    return 0;
  }
  // The page lock keeps a creator and other openers apart while the page
  // is made.
  TFileHandle pf(::open(page.c_str(), (aReadWrite ? O_RDWR | O_CREAT : O_RDONLY) | kObjectFileFlags, kPageFileMode));
  if (pf.Get() < 0) {
    SetLastErrorFromErrno();
    return 0;
  }
  if (OpenToOthers(holders.Get()) || OpenToOthers(pf.Get())) {
    SetLastError(5);
    return 0;
  }
  if (::flock(pf.Get(), LOCK_EX) != 0) return 0;
  int result;
  if (::flock(holders.Get(), LOCK_EX | LOCK_NB) == 0) {
    // No process holds the page: it starts anew, empty.
    if (!aReadWrite) return 0;
    std::vector<char> zeros(SharedMemPageSize, 0);
    if (::ftruncate(pf.Get(), 0) != 0 || ::pwrite(pf.Get(), zeros.data(), zeros.size(), 0) != SharedMemPageSize) {
      SetLastErrorFromErrno();
      return 0;
    }
    result = 1;
  } else {
    result = 2;
    SetLastError(183);
  }
  if (::flock(holders.Get(), LOCK_SH) != 0) return 0;
  aHandle = holders.Release();
  return result;
}

bool SharedMemReadValue(StringView aPageName, StringView aValueName, String& aValue) {
  const TKeepLastError keep;
  aValue.clear();
  TStringList list;
  bool ok = WithPage(aPageName, false, [&](unsigned char* p) { PageToList(p, list); });
  if (ok) aValue = list.Values(String(aValueName));
  return ok;
}

bool SharedMemWriteValue(StringView aPageName, StringView aValueName, StringView aValue) {
  return WithPage(aPageName, true, [&](unsigned char* p) {
    TStringList list;
    PageToList(p, list);
    list.SetValue(String(aValueName), String(aValue));
    ListToPage(list, aValueName, p);
  });
}

bool SharedMemReadAndClearValue(StringView aPageName, StringView aValueName, String& aValue) {
  const TKeepLastError keep;
  aValue.clear();
  return WithPage(aPageName, true, [&](unsigned char* p) {
    TStringList list;
    PageToList(p, list);
    aValue = list.Values(String(aValueName));
    if (aValue.empty()) return;
    list.SetValue(String(aValueName), u"");
    ListToPage(list, aValueName, p);
  });
}

String AppSharedMemName(StringView aID) { return u"Global\\SHAREDMEM_ZTAPP_GLOBAL_" + String(aID); }

bool AppSharedMemWriteValue(StringView aValueName, StringView aValue, StringView aID) {
  // The handle stays open until the process ends, so the page outlives the
  // write.
  static std::mutex lock;
  static std::vector<std::pair<String, THandle>> held;
  const String name = AppSharedMemName(aID);
  const String key = KernelObjectPath(name);
  bool ok;
  {
    std::lock_guard<std::mutex> lk(lock);
    bool have = false;
    for (auto& h : held)
      if (h.first == key) have = true;
    if (!have) {
      THandle h;
      if (OpenOrCreateSharedMem(name, h, true) == 0) {
        SetLastError(0);
        return false;
      }
      held.emplace_back(key, h);
    }
  }
  ok = SharedMemWriteValue(name, aValueName, aValue);
  SetLastError(0);
  return ok;
}

bool AppSharedMemReadValue(StringView aValueName, String& aValue, StringView aID) {
  bool ok = SharedMemReadValue(AppSharedMemName(aID), aValueName, aValue);
  SetLastError(0);
  return ok;
}

// ---- Embedded resources as text ----

bool LoadResourceAnsiText(const String& aName, String& aText, bool aCutAtZero, bool aRaise) {
  aText.clear();
  try {
    const auto data = FindResourceData(StringToUTF8(aName));
    if (!data) return false;
    aText = TEncoding::ANSI()->GetString(data->data(), data->size());
    if (aCutAtZero) {
      const size_t z = aText.find(u'\0');
      if (z != String::npos) aText.resize(z);
    }
    return true;
  } catch (const Exception&) {
    if (aRaise) throw;
    return false;
  }
}

bool LoadResourceAnsiTextDef(const String& aName, const String& aDefault, String& aText, bool aRaise) {
  if (LoadResourceAnsiText(aName, aText, true, aRaise)) return true;
  aText = aDefault;
  return false;
}

// ---- Processes ----

namespace {

constexpr int kKillWaitMs = 5000;

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool PidfdKill(int fd) { return ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0; }

// Every process of the list, in id order.
std::vector<uint32_t> ProcessIds() {
  std::vector<uint32_t> ids;
  DIR* d = ::opendir("/proc");
  if (!d) return ids;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(e->d_name, &end, 10);
    if (end && *end == 0 && v > 0 && v <= 0xFFFFFFFFul) ids.push_back(static_cast<uint32_t>(v));
  }
  ::closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Modes that compare whole paths need the full path of each process.
bool ModeWantsFullPath(const String& aName, int aMode) {
  return aMode == 1 || aMode == 5 || aMode == 6 || aMode == 7 || aName.find(u'/') != String::npos;
}

}  // namespace

bool KillProcessById(uint32_t aProcessId) {
  if (aProcessId == 0) return true;
  const int fd = PidfdOpen(static_cast<pid_t>(aProcessId));
  if (fd < 0) return errno == ESRCH;  // gone already; anything else: not ended
  bool ended = false;
  if (PidfdKill(fd) || errno == ESRCH) {
    pollfd p{fd, POLLIN, 0};
    ended = ::poll(&p, 1, kKillWaitMs) == 1;
  }
  ::close(fd);
  return ended;
}

uint32_t ProcessImageQueryAccess() {
  if (compat_zud1) return 0x410;
  return IsWinVistaOrLater() ? 0x1000 : 0x400;
}

bool GetProcessImageName(uint32_t aProcessId, String& aName) {
  aName.clear();
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(aProcessId) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  aName = UTF8ToString(path);
  return true;
}

namespace {

// The first word of /proc/PID/cmdline (the program as it was started) and
// /proc/PID/comm; false when neither can be read (the process has gone).
bool ProcessNamesFromProc(uint32_t aProcessId, String& aArg0, String& aComm) {
  aArg0.clear();
  aComm.clear();
  const std::string base = "/proc/" + std::to_string(aProcessId) + "/";
  char buf[4096];
  bool any = false;
  TFileHandle c(::open((base + "cmdline").c_str(), O_RDONLY | O_CLOEXEC));
  if (c.Get() >= 0) {
    const ssize_t n = ::read(c.Get(), buf, sizeof buf - 1);
    if (n > 0) {
      aArg0 = UTF8ToString(std::string(buf, ::strnlen(buf, static_cast<size_t>(n))));
      any = true;
    }
  }
  TFileHandle m(::open((base + "comm").c_str(), O_RDONLY | O_CLOEXEC));
  if (m.Get() >= 0) {
    const ssize_t n = ::read(m.Get(), buf, sizeof buf - 1);
    if (n > 0) {
      std::string s(buf, static_cast<size_t>(n));
      while (!s.empty() && s.back() == '\n') s.pop_back();
      aComm = UTF8ToString(s);
      any = any || !s.empty();
    }
  }
  return any;
}

}  // namespace

String ProcessEntryName(const TProcessEntry32& aEntry, bool aFullPath) {
  if (!aFullPath) return aEntry.szExeFile;
  String name;
  return GetProcessImageName(aEntry.th32ProcessID, name) ? name : aEntry.szExeFile;
}

bool FindProcessByName(const String& aName, TProcessEntry32* aEntry, int aCompareMode) {
  const uint32_t self = static_cast<uint32_t>(::getpid());
  const bool full = ModeWantsFullPath(aName, aCompareMode);
  for (uint32_t id : ProcessIds()) {
    if (id == self) continue;
    TProcessEntry32 e;
    e.th32ProcessID = id;
    if (GetProcessImageName(id, e.ExePath)) {
      e.szExeFile = ExtractFileName(e.ExePath);
      if (!SameFileNameByMode(full ? e.ExePath : e.szExeFile, aName, aCompareMode)) continue;
    } else {
      // Another user's program cannot be read without root (a manager that
      // waits for the root service): its command line and name still can.
      String comm;
      if (!ProcessNamesFromProc(id, e.ExePath, comm)) continue;
      e.szExeFile = e.ExePath.empty() ? comm : ExtractFileName(e.ExePath);
      const bool byCmdLine =
          !e.ExePath.empty() && SameFileNameByMode(full ? e.ExePath : e.szExeFile, aName, aCompareMode);
      if (!byCmdLine && !(!full && !comm.empty() && SameFileNameByMode(comm, aName, aCompareMode))) continue;
    }
    if (aEntry) *aEntry = e;
    return true;
  }
  return false;
}

bool WaitForProcessState(const String& aName, bool aRunning, int aCompareMode, uint32_t aPollMs,
                         uint32_t aTimeoutMs) {
  const uint64_t start = GetTickCount64Ex();
  for (;;) {
    if (FindProcessByName(aName, nullptr, aCompareMode) == aRunning) return true;
    if (aTimeoutMs == 0 || GetTickCount64Ex() - start >= aTimeoutMs) return false;
    Sleep(std::max<uint32_t>(aPollMs, 1));
  }
}

bool WaitForProcessRunning(const String& aName, int aCompareMode, uint32_t aTimeoutMs, uint32_t aPollMs) {
  return WaitForProcessState(aName, true, aCompareMode, aPollMs, aTimeoutMs);
}

bool ShellExecuteFile(const String& aFile, const String& aVerb, const String& aParameters, const String& aFolder) {
  (void)aVerb;
  (void)aParameters;
  if (aFile.empty()) return false;
  std::string file = StringToUTF8(aFile);
  if (!aFolder.empty() && file[0] != '/') file = StringToUTF8(IncludeTrailingPathDelimiter(aFolder)) + file;
  std::string prog = "xdg-open";
  char* argv[] = {prog.data(), file.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The opener ends on its own; reap it without blocking the caller.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace zt
