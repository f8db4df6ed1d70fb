#include "Win.ZTMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ZTDateTimeUtils.h"
#include "ZTException.h"
#include "ZTFileHandle.h"
#include "ZTLastError.h"
#include "ZTOSUtils.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

const char16_t* const kLocalMutexPrefix = u"MUTEX_ZTAPP_LOCAL_";
const char16_t* const kGlobalMutexPrefix = u"Global\\MUTEX_ZTAPP_GLOBAL_";

std::mutex gFolderLock;
String gLocalFolder;
String gRuntimeRoot;

String PagePrefix(TZTAppMutexType t) {
  return t == mtGlobal ? u"Global\\SHAREDMEM_ZTAPP_GLOBAL_" : u"Local\\SHAREDMEM_ZTAPP_LOCAL_";
}

// The folder tests set for the local locks; empty: none.
String ConfiguredLocalFolder() {
  std::lock_guard<std::mutex> g(gFolderLock);
  return gLocalFolder;
}

String DefaultLocalFolder(uid_t aUser) { return u"/tmp/zt-" + IntToStr(aUser) + u"/"; }

String RuntimeFolderOf(uid_t aUser) {
  std::lock_guard<std::mutex> g(gFolderLock);
  return (gRuntimeRoot.empty() ? String(u"/run/user/") : gRuntimeRoot) + IntToStr(aUser) + u"/";
}

// The desktop user's lock folder, whether usable or not: the user's runtime
// folder when it is the user's own as the login makes it (found by the user
// id, never through XDG_RUNTIME_DIR, which pkexec clears and which names
// what the user likes), else the one in /tmp, which anyone can make first. The user's starts and an instance run as root for the user
// decide alike and so meet. Only the /tmp folder is made when missing; the
// runtime folder is the login's.
struct TLockFolder {
  String Path;
  bool MayMake = false;
};
TLockFolder LocalFolderOf(uid_t aUser) {
  if (String configured = ConfiguredLocalFolder(); !configured.empty()) return {configured, true};
  if (String runtime = RuntimeFolderOf(aUser); IsPrivateFolderOf(runtime, aUser)) return {runtime, false};
  return {DefaultLocalFolder(aUser), true};
}

// The file name of the user's lock; the id is one name, never a path.
String LocalMutexName(const String& aID) {
  String name = kLocalMutexPrefix + aID;
  for (auto& c : name)
    if (c == u'/' || c == u'\\') c = u'_';
  return name;
}

// The lock an instance run as root for the desktop user keeps beside the
// user's own lock.
String RootHoldName(const String& aID) { return LocalMutexName(aID) + u".root"; }

String ErrnoText(int aErr) { return UTF8ToString(std::strerror(aErr)); }

// The user's lock folder is opened once and worked in through what was
// opened: a path the user controls is never walked again, so a folder
// swapped for a link meanwhile cannot lead root elsewhere. What was opened
// must be a folder of the user's that no one else may enter. -1 with
// aReason when not.
int OpenUsersLockFolder(const TLockFolder& aFolder, uid_t aUser, String& aReason) {
  const std::string path = StringToUTF8(ExcludeTrailingPathDelimiter(aFolder.Path));
  // Made for the user when missing, and handed to the user through what was
  // opened, never by its path.
  const bool made = aFolder.MayMake && ::mkdir(path.c_str(), 0700) == 0;
  TFileHandle dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.Valid()) {
    const int err = errno;
    struct stat st;
    // The user cannot enter another user's private folder: the owner says why.
    if (err == EACCES && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != aUser)
      aReason = u"the folder is of user " + IntToStr(st.st_uid) + u", not of user " + IntToStr(aUser);
    else
      aReason = err == ELOOP || err == ENOTDIR ? String(u"not a folder (a link or a file)") : ErrnoText(err);
    return -1;
  }
  struct stat st;
  if (::fstat(dir.Get(), &st) != 0) {
    aReason = ErrnoText(errno);
    return -1;
  }
  if (made && st.st_uid == ::geteuid() && st.st_uid != aUser) {
    if (::fchown(dir.Get(), aUser, static_cast<gid_t>(-1)) != 0) {
      aReason = ErrnoText(errno);
      return -1;
    }
    st.st_uid = aUser;
  }
  if (st.st_uid != aUser) {
    aReason = u"the folder is of user " + IntToStr(st.st_uid) + u", not of user " + IntToStr(aUser);
    return -1;
  }
  if ((st.st_mode & 077) != 0) {
    aReason = u"the folder is open to other users";
    return -1;
  }
  return dir.Release();
}

// Root's own hold file in the user's folder: a plain empty file of root's,
// linked nowhere else. Anything else the user may have put there is not it.
bool IsOwnHoldFile(const struct stat& aSt) {
  return S_ISREG(aSt.st_mode) && aSt.st_uid == ::geteuid() && aSt.st_nlink == 1 && aSt.st_size == 0;
}

// Opens root's hold file in the opened user folder, never through a link:
// one left by an earlier instance is used again (its lock went with that
// process, and a holder still running keeps its own file), anything else
// under the name is removed and the file made anew. A folder under the
// name is not removed. -1 with aReason when there is no such file.
int OpenOwnHoldFile(int aDir, const std::string& aName, String& aReason) {
  const String name = UTF8ToString(aName);
  int err = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st;
    if (::fstatat(aDir, aName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) {
        aReason = name + u" is a folder";
        return -1;
      }
      // Removed unopened: root never opens what the user put there.
      if (!IsOwnHoldFile(st) && ::unlinkat(aDir, aName.c_str(), 0) != 0 && errno != ENOENT) {
        aReason = name + u": " + ErrnoText(errno);
        return -1;
      }
    }
    TFileHandle fd(
        ::openat(aDir, aName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    if (!fd.Valid()) {
      err = errno;
      if (err == EISDIR) {
        aReason = name + u" is a folder";
        return -1;
      }
      continue;
    }
    if (::fstat(fd.Get(), &st) == 0 && IsOwnHoldFile(st)) return fd.Release();
    err = 0;
  }
  aReason = name + u": " + (err != 0 ? ErrnoText(err) : String(u"not a plain file of its own"));
  return -1;
}

// A write lock over the whole file, bound to the open file as a flock is.
struct flock WholeFileWriteLock() {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return l;
}

// A holder whose lock file others may only read marks its flock with a
// write lock beside it: a reader looks for that mark without taking any
// lock, so a look never makes a holder's start believe another instance
// runs (a reader that tried the flock itself would hold it for that moment).
void MarkHeld(int fd) {
  struct flock l = WholeFileWriteLock();
  ::fcntl(fd, F_OFD_SETLK, &l);
}

// A reader's look at a holder's lock file (aName in the folder aDir, or a
// path with AT_FDCWD): true when it is marked held. It asks about a read
// lock, which only a write lock stands against: only who opened the file
// for writing, the holder, can set one, so another reader's read lock is
// never taken for the mark.
bool SeenHeld(int aDir, const std::string& aName) {
  TFileHandle h(::openat(aDir, aName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  if (!h.Valid() || ::fstat(h.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct flock l {};
  l.l_type = F_RDLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(h.Get(), F_OFD_GETLK, &l) == 0 && l.l_type == F_WRLCK;
}

// Takes the flock of a lock file open for writing and marks it; false when
// not taken, with aRunning true when another instance holds it.
bool TakeMarkedLock(int fd, bool& aRunning) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    aRunning = errno == EWOULDBLOCK;
    return false;
  }
  MarkHeld(fd);
  return true;
}

}  // namespace

uid_t DesktopUserId() {
  if (::getuid() == 0) {
    // Set by pkexec itself in the environment it gives the program.
    if (const char* v = std::getenv("PKEXEC_UID")) {
      char* end = nullptr;
      const unsigned long uid = std::strtoul(v, &end, 10);
      if (end != v && *end == '\0') return static_cast<uid_t>(uid);
    }
  }
  return ::getuid();
}

void SetAppMutexLocalFolder(StringView aFolder) {
  std::lock_guard<std::mutex> g(gFolderLock);
  gLocalFolder = aFolder.empty() ? String() : IncludeTrailingPathDelimiter(aFolder);
}

void SetUserRuntimeFolderRoot(StringView aFolder) {
  std::lock_guard<std::mutex> g(gFolderLock);
  gRuntimeRoot = aFolder.empty() ? String() : IncludeTrailingPathDelimiter(aFolder);
}

TZTAppMutex::TZTAppMutex(StringView aMutexAppID, TZTAppMutexType aType)
    : fUsedMutexAppID(Trim(aMutexAppID)), fUsedMutexType(aType) {
  Init();
}

TZTAppMutex::~TZTAppMutex() {
  CloseKernelHandle(fAppMutexHandle);
  CloseKernelHandle(fAppSharedMemHandle);
}

void TZTAppMutex::Init() {
  if (fMtxInitialized) throw Exception(u"Initialized Already");
  if (fUsedMutexAppID.empty()) throw Exception(u"No App ID Specified");
  SetLastError(0);
  // The lock dies with the process, as the named mutex does. The holder of
  // the machine-wide lock opens its file for writing and marks its flock
  // with a write lock, so who may only read the file sees whether it is
  // held; but a flock needs no write access, and such a reader can take it
  // and keep every holder out for as long as it likes (the programs use
  // only the user's own lock). The user's own lock file is only read: the
  // one of an instance that runs as root for the user stays open to the
  // user's next start, and no one else reaches the user's private folder.
  const bool global = fUsedMutexType == mtGlobal;
  // The user's lock lies in the user's folder, opened and checked once;
  // the files are reached through what was opened. A folder that cannot be
  // used leaves the instance without a lock, which the caller learns from
  // HoldFailure().
  const uid_t user = DesktopUserId();
  const TLockFolder folder = global ? TLockFolder{} : LocalFolderOf(user);
  String reason;
  TFileHandle localDir(global ? -1 : OpenUsersLockFolder(folder, user, reason));
  const int at = global ? AT_FDCWD : localDir.Get();
  std::string path;
  if (global)
    path = StringToUTF8(KernelObjectPath(kGlobalMutexPrefix + fUsedMutexAppID));
  else if (localDir.Valid())
    path = StringToUTF8(LocalMutexName(fUsedMutexAppID));
  else
    fHoldFailure = u"Cannot hold the instance in " + folder.Path + u": " + reason;
  // Never through a link (see the page files), and only a plain file.
  int fd = path.empty() ? -1
                        : ::openat(at, path.c_str(),
                                   (global ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  const bool refused = !path.empty() && fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    if (global)
      TakeMarkedLock(fd, fApplicationInstanceRunning);
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
      fApplicationInstanceRunning = errno == EWOULDBLOCK;
    // Like a second handle to an existing mutex, this one is kept too.
    fAppMutexHandle = fd;
  } else if (global && refused) {
    fApplicationInstanceRunning = SeenHeld(at, path);
  }
  // The user's instance may also run as root for the user (see
  // TZTAppRootMutex), whose parent holding the user's lock may be gone.
  if (!global && !fApplicationInstanceRunning && !path.empty())
    fApplicationInstanceRunning = SeenHeld(at, StringToUTF8(RootHoldName(fUsedMutexAppID)));
  SetLastError(0);
  fAppSharedMemName = PagePrefix(fUsedMutexType) + fUsedMutexAppID;
  if (OpenOrCreateSharedMem(fAppSharedMemName, fAppSharedMemHandle, true) == 1) {
    SharedMemWriteValue(fAppSharedMemName, u"FirstRunUser", GetWindowsUserName());
    SharedMemWriteValue(fAppSharedMemName, u"FirstRun", NowToSystemText());
    SharedMemWriteValue(fAppSharedMemName, u"FirstRunEx", NowToStamp17());
  }
  SetLastError(0);
  fMtxInitialized = true;
}

TZTAppRootMutex::TZTAppRootMutex(StringView aMutexAppID) {
  const String id = Trim(aMutexAppID);
  if (id.empty()) throw Exception(u"No App ID Specified");
  const uid_t user = DesktopUserId();
  const TLockFolder folder = LocalFolderOf(user);
  String reason;
  TFileHandle dir(OpenUsersLockFolder(folder, user, reason));
  TFileHandle fd(dir.Valid() ? OpenOwnHoldFile(dir.Get(), StringToUTF8(RootHoldName(id)), reason) : -1);
  if (!fd.Valid()) {
    fHoldFailure = u"Cannot hold the instance in " + folder.Path + u": " + reason;
    return;
  }
  // The user's starts look at it read-only, whatever the umask.
  ::fchmod(fd.Get(), 0644);
  if (TakeMarkedLock(fd.Get(), fApplicationInstanceRunning))
    fHandle = fd.Release();
  else if (!fApplicationInstanceRunning)
    fHoldFailure = u"Cannot hold the instance in " + folder.Path + u": " + RootHoldName(id) + u": " + ErrnoText(errno);
}

TZTAppRootMutex::~TZTAppRootMutex() { CloseKernelHandle(fHandle); }

String TZTAppMutex::ApplicationZTRunningWhoisText() const {
  String user, stamp, r;
  SharedMemReadValue(fAppSharedMemName, u"FirstRunUser", user);
  SharedMemReadValue(fAppSharedMemName, u"FirstRunEx", stamp);
  if (!user.empty()) r += u"\r\nUživatel: " + user;
  if (!stamp.empty()) r += u"\r\nDatum: " + FormatStamp17(stamp, false, false, 0, u"", u"%s", u"");
  if (!r.empty()) r = u"\r\n" + r;
  return r;
}

}  // namespace zt
