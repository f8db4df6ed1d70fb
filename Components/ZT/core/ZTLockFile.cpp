#include "ZTLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ZTRunTime.h"

namespace zt {
namespace {

// A start looks at most 20 times. A name that changed between the open and
// the lock, or a lock let go while it was asked about, is looked at again at
// once; a file closed to the user (which a start that has just made it opens
// up once it holds it), or, for a start that holds the lock file, a side file
// another start holds, 10 ms later. A start that must replace a file held
// only for reading and finds the side file write-locked is refused at once:
// the start that holds it puts its file in place or finds a run's lock.
constexpr int kTries = 20;
constexpr auto kBackOff = std::chrono::milliseconds(10);
// A write lock can only be taken through a descriptor open for writing.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

String SysText(int err) { return UTF8ToString(std::strerror(err)); }
void Ignore(int) {}

bool SameFile(const std::string& aPath, const struct stat& aFile) {
  struct stat now {};
  return ::lstat(aPath.c_str(), &now) == 0 && now.st_dev == aFile.st_dev && now.st_ino == aFile.st_ino;
}

// A run's lock: a write lock on the whole file, owned by the open file
// description (a classic lock would go with any close of the file in the
// process), and the flock that a build which knew only flocks looks for,
// where no one else holds one (a reader, or a run of such a build). 0:
// taken; kRefused: another holds a lock on the file; else errno.
constexpr int kRefused = -1;
int TakeLock(int aFd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  if (::fcntl(aFd, F_OFD_SETLK, &l) != 0) return errno == EAGAIN || errno == EACCES ? kRefused : errno;
  Ignore(::flock(aFd, LOCK_EX | LOCK_NB));
  return 0;
}

// The first lock on the file that a lock of kind aKind over the whole file
// would meet, as the kernel records it: F_RDLCK, F_WRLCK, F_UNLCK where
// there is none, or -1 where errno says why. Asked for reading, it meets
// write locks alone; asked for writing, any lock, and aPid then gets that
// lock's process where the kernel gives one (a classic lock's, seen from
// this process namespace), else 0.
int LockMet(int aFd, short aKind, pid_t* aPid = nullptr) {
  struct flock l {};
  l.l_type = aKind;
  if (::fcntl(aFd, F_OFD_GETLK, &l) != 0) return -1;
  if (aPid) *aPid = l.l_pid > 0 ? l.l_pid : 0;
  return l.l_type;
}

// Whether a write lock is on any part of the file: a run, or a process that
// may write the file, holds it.
bool WriteLocked(int aFd) { return LockMet(aFd, F_RDLCK) == F_WRLCK; }

// The folder of a lock file and who may make files there.
struct TPlace {
  std::string path, side;
  String name, sideName;
  std::string folderPath;
  uid_t user = ::geteuid();
  struct stat folder {};
  bool folderKnown;

  explicit TPlace(StringView aFileName)
      : path(StringToUTF8(aFileName)),
        side(path + ".~new"),
        name(ExtractFileName(aFileName)),
        sideName(name + u".~new"),
        folderPath(ExtractFilePath(aFileName).empty() ? std::string(".") : StringToUTF8(ExtractFilePath(aFileName))),
        folderKnown(::stat(folderPath.c_str(), &folder) == 0) {}

  bool Sticky() const { return folderKnown && (folder.st_mode & S_ISVTX); }
  bool GroupWrites() const { return folderKnown && (folder.st_mode & 030) == 030; }
  bool OthersWrite() const { return folderKnown && (folder.st_mode & 03) == 03; }
  // Others than the owner may make and replace files there.
  bool Shared() const { return !Sticky() && (GroupWrites() || OthersWrite()); }
  mode_t FileMode() const { return !Shared() ? 0600 : OthersWrite() ? 0666 : 0660; }
  // The folder's owner may change whatever lies there anyway, so its file is
  // as good as the user's own; in a shared folder, so is any writer's.
  bool OwnerOK(uid_t aOwner) const { return aOwner == user || (folderKnown && aOwner == folder.st_uid) || Shared(); }
  bool Writable() const { return ::faccessat(AT_FDCWD, folderPath.c_str(), W_OK | X_OK, AT_EACCESS) == 0; }

  // A regular empty file with one name: what a lock file is, whoever's.
  static bool LockShaped(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1; }

  String OwnerText(uid_t aOwner, const String& aName) const {
    return aName + u" belongs to user " + IntToStr(aOwner) + u", not to user " + IntToStr(user) +
           u": another user made it there first";
  }
  // Why an opened file under aName cannot be the lock; empty when it can.
  String Unfit(const struct stat& st, const String& aName) const {
    if (!S_ISREG(st.st_mode)) return aName + u" is not a regular file";
    if (!OwnerOK(st.st_uid)) return OwnerText(st.st_uid, aName);
    // A file of other contents or with other names is something else, and
    // would be changed by the mode.
    if (st.st_size != 0) return aName + u" is not empty: not a lock file";
    if (st.st_nlink > 1) return aName + u" has other names (hard links)";
    return String();
  }
  // The mode the folder's writers need, on a file whose lock is held (a
  // start that is refused changes nothing); empty, or why not.
  String Fit(int aFd, const struct stat& st, const String& aName) const {
    if (!Shared()) {
      if ((st.st_mode & 077) != 0 && ::fchmod(aFd, 0600) != 0) return aName + u": " + SysText(errno);
    } else if (st.st_uid == user || user == 0) {
      if ((st.st_mode & 07777) != FileMode() && ::fchmod(aFd, FileMode()) != 0) return aName + u": " + SysText(errno);
      // Outside a setgid folder the file has the user's group; a user who is
      // no member of the folder's group cannot give it that one, and the
      // others' starts then find it closed to them and say so.
      if (GroupWrites() && st.st_gid != folder.st_gid) Ignore(::fchown(aFd, static_cast<uid_t>(-1), folder.st_gid));
    }
    // Root's file in a user's folder goes to that user, whose own runs can
    // then open it. Where it cannot (root without CAP_CHOWN, or in a user
    // namespace that does not map the folder's owner), a run of that user's
    // that may not open the file ends, naming its owner.
    if (user == 0 && st.st_uid == 0 && folderKnown && folder.st_uid != 0)
      Ignore(::fchown(aFd, folder.st_uid, static_cast<gid_t>(-1)));
    return String();
  }
};

// kReadersOnly: a file whose lock was refused is held only through read
// locks, which no run takes; the start goes on to set it aside.
enum class TStep { kHeld, kInUse, kBusy, kFailed, kNotMade, kClosed, kAgain, kReadersOnly };

// "held by process 1234 only for reading", where the kernel names it.
String ReadersText(pid_t aPid) {
  return aPid > 0 ? u"held by process " + IntToStr(aPid) + u" only for reading" : String(u"held only for reading");
}

void Pause(TOwnLockFile::TPause aAt) {
  if (TOwnLockFile::PauseForTests) TOwnLockFile::PauseForTests(aAt);
}

// One look at the place: the lock held in aOut, or why not. aSetAside: the
// line of a file this start set aside, said whatever the start comes to,
// as another start may take the new file from it.
class TLockTry {
 public:
  TLockTry(const TPlace& aPlace, String& aSetAside, TFileHandle& aOut, String& aReason)
      : p(aPlace), setAside(aSetAside), out(aOut), reason(aReason) {}

  TStep Run() {
    reason.clear();
    // Not blocking on a pipe put there, never through a link. The file, not
    // its folder, must be open to writing.
    TFileHandle fd(::open(p.path.c_str(), kOpenFlags | O_CREAT, p.FileMode()));
    struct stat st {};
    if (!fd.Valid()) return NotOpened(errno);
    if (::fstat(fd.Get(), &st) != 0) return SysFail(p.name, errno);
    if (String why = p.Unfit(st, p.name); !why.empty()) return Fail(why);
    Pause(TOwnLockFile::olpOpened);
    if (const int err = TakeLock(fd.Get())) return err == kRefused ? TakeOver(fd.Get(), st) : SysFail(p.name, err);
    // Taken before the side file is looked at: a start that puts a new file
    // in this one's place locks the side file before it looks again at how
    // this one is held, so one of the two sees the other.
    if (SideInUse()) return TStep::kBusy;
    if (!SameFile(p.path, st)) return TStep::kAgain;
    if (String why = p.Fit(fd.Get(), st, p.name); !why.empty()) return Fail(why);
    out.Reset(fd.Release());
    return TStep::kHeld;
  }

 private:
  const TPlace& p;
  String& setAside;
  TFileHandle& out;
  String& reason;

  TStep Fail(const String& why) {
    reason = why;
    return TStep::kFailed;
  }
  TStep SysFail(const String& aName, int err) { return Fail(aName + u": " + SysText(err)); }

  TStep NotOpened(int err) {
    if (err == ELOOP) return Fail(p.name + u" is a link");
    struct stat st {};
    const bool there = ::lstat(p.path.c_str(), &st) == 0;
    const bool missing = !there && errno == ENOENT;
    const String why = p.name + u": " + SysText(err);
    // Nothing can be made there, so nothing the user writes can be lost: no
    // file and a folder that takes none, a file of the folder's writers in a
    // folder the user may not write, or a read-only file system.
    if ((missing && (err == ENOENT || err == EROFS || err == EACCES)) || (err == EROFS && there) ||
        (err == EACCES && there && p.OwnerOK(st.st_uid) && !p.Writable())) {
      reason = why;
      return TStep::kNotMade;
    }
    // Another user's file that this user may not open (or that root may not
    // open with O_CREAT in a sticky folder): its owner says why.
    if (err == EACCES && there && !p.OwnerOK(st.st_uid)) return Fail(p.OwnerText(st.st_uid, p.name));
    // A writer's file that the user may not open for writing cannot be
    // tried, so it is never taken for free. Whoever may, deletes it.
    if (err == EACCES && there) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      reason = p.name + u" belongs to user " + IntToStr(st.st_uid) + u" and has mode " + UTF8ToString(mode) +
               u", which user " + IntToStr(p.user) + u" may not open";
      return TStep::kClosed;
    }
    return Fail(why);
  }

  // How a file whose lock was refused is held: kInUse where a write lock is
  // on it, kReadersOnly where only read locks are (aPid then names a
  // holder where the kernel does), kAgain where it was let go meanwhile.
  TStep Readers(int aFd, const String& aName, pid_t* aPid = nullptr) {
    const int writer = LockMet(aFd, F_RDLCK);
    if (writer == F_WRLCK) return TStep::kInUse;
    const int any = writer < 0 ? -1 : LockMet(aFd, F_WRLCK, aPid);
    if (any < 0) return SysFail(aName, errno);
    // A write lock met only now was taken between the two questions.
    return any == F_RDLCK ? TStep::kReadersOnly : any == F_WRLCK ? TStep::kInUse : TStep::kAgain;
  }

  // The file aPresent is held by someone: a new file takes its place where
  // it is held only for reading, which no run does.
  TStep TakeOver(int aFd, const struct stat& aPresent) {
    pid_t pid = 0;
    if (const TStep step = Readers(aFd, p.name, &pid); step != TStep::kReadersOnly) return step;
    Pause(TOwnLockFile::olpReadersOnly);
    if (!p.Writable()) return Fail(p.name + u" is " + ReadersText(pid) + u", and no other file can be made there");
    TFileHandle side;
    struct stat sideSt {};
    if (const TStep step = HoldSide(side, sideSt); step != TStep::kHeld) return step;
    // Asked again under the side file's lock: since the first look, the
    // readers may have let go and another start taken the file as its lock
    // (it looked for a held side file before this one was held, and found
    // none). Its write lock shows now; a start that takes the file from now
    // on finds the side file held, and backs off.
    struct stat now {};
    if (::lstat(p.path.c_str(), &now) == 0) {
      if (now.st_dev != aPresent.st_dev || now.st_ino != aPresent.st_ino) return DropSide(side, sideSt, TStep::kAgain);
      if (const TStep step = Readers(aFd, p.name, &pid); step != TStep::kReadersOnly)
        return DropSide(side, sideSt, step);
    } else if (errno != ENOENT) {
      return DropSide(side, sideSt, SysFail(p.name, errno));
    }
    if (::rename(p.side.c_str(), p.path.c_str()) != 0) {
      const int err = errno;
      // Swapped away from the side name meanwhile (by a start that found it
      // there and judged it stands for none): looked at again.
      if (err == ENOENT) return DropSide(side, sideSt, TStep::kAgain);
      return DropSide(side, sideSt, SysFail(p.name, err));
    }
    // The held file is set aside, whatever comes of this start's new one.
    setAside = p.name + u" was " + ReadersText(pid) + u": a new one took its place";
    if (!SameFile(p.path, sideSt)) return TStep::kAgain;
    reason = setAside;
    out.Reset(side.Release());
    return TStep::kHeld;
  }

  // The side file made, or where one is there: taken when it is a start's
  // leftover, replaced when it stands for no start; locked.
  TStep HoldSide(TFileHandle& fd, struct stat& st) {
    fd.Reset(::open(p.side.c_str(), kOpenFlags | O_CREAT | O_EXCL, p.FileMode()));
    const bool made = fd.Valid();
    if (!made) {
      if (errno != EEXIST) return SysFail(p.sideName, errno);
      fd.Reset(::open(p.side.c_str(), kOpenFlags));
      if (!fd.Valid()) {
        const int err = errno;
        if (err == ENOENT) return TStep::kAgain;
        // A link, or a file closed to the user: no start's side file.
        struct stat there {};
        if ((err == ELOOP || err == EACCES) && ::lstat(p.side.c_str(), &there) == 0 &&
            (S_ISLNK(there.st_mode) || TPlace::LockShaped(there)))
          return ReplaceSide(there, fd, st);
        return Fail(err == ELOOP ? p.sideName + u" is a link" : p.sideName + u": " + SysText(err));
      }
    }
    if (::fstat(fd.Get(), &st) != 0) return SysFail(p.sideName, errno);
    if (!made && TPlace::LockShaped(st) && !p.OwnerOK(st.st_uid)) return ReplaceSide(st, fd, st);
    if (String why = p.Unfit(st, p.sideName); !why.empty()) return Fail(why);
    if (const int err = TakeLock(fd.Get())) {
      if (err != kRefused) return SysFail(p.sideName, err);
      // Another start putting its file in place goes on, or finds a run's
      // lock: either way a run is there. A side file held only for reading
      // stands for no start.
      const TStep step = Readers(fd.Get(), p.sideName);
      return step == TStep::kReadersOnly ? ReplaceSide(st, fd, st) : step;
    }
    if (!SameFile(p.side, st)) return TStep::kAgain;
    if (String why = p.Fit(fd.Get(), st, p.sideName); !why.empty()) return Fail(why);
    return TStep::kHeld;
  }

  // A side file that stands for no start (another user's, one closed to
  // the user, a link, or one held only for reading) gives way to a new one,
  // locked under a name of this process's and swapped with it in one step,
  // so the side name never goes missing for another start to take. What was
  // swapped out goes where it is what was judged, and is swapped back
  // otherwise (another start's by then); what is left under the private
  // name goes. aThere is a copy on purpose: a caller may pass st itself,
  // and st gets the new file's.
  TStep ReplaceSide(const struct stat aThere, TFileHandle& fd, struct stat& st) {
    fd.Reset();
    std::string own;
    for (int i = 0; !fd.Valid(); ++i) {
      own = p.side + "." + std::to_string(::getpid()) + "." + std::to_string(i);
      fd.Reset(::open(own.c_str(), kOpenFlags | O_CREAT | O_EXCL, p.FileMode()));
      if (!fd.Valid() && (errno != EEXIST || i == kTries)) return SysFail(p.sideName, errno);
    }
    TStep step = TStep::kAgain;
    if (::fstat(fd.Get(), &st) != 0) {
      step = SysFail(p.sideName, errno);
    } else if (const int err = TakeLock(fd.Get())) {
      // Another process that may open it took it first: a race lost.
      if (err != kRefused) step = SysFail(p.sideName, err);
    } else if (String why = p.Fit(fd.Get(), st, p.sideName); !why.empty()) {
      step = Fail(why);
    } else if (!SameFile(p.side, aThere)) {
      // Gone or replaced since it was judged: looked at again.
    } else if (::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, p.side.c_str(), RENAME_EXCHANGE) != 0) {
      const int err = errno;
      if (err == EPERM || err == EACCES)
        step = Fail(p.sideName + u" belongs to user " + IntToStr(aThere.st_uid) + u" and is in the way of a new " +
                    p.name + u": user " + IntToStr(p.user) + u" may not remove it");
      else if (err != ENOENT)
        step = SysFail(p.sideName, err);
    } else if (SameFile(own, aThere)) {
      step = SameFile(p.side, st) ? TStep::kHeld : TStep::kAgain;
    } else {
      ::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, p.side.c_str(), RENAME_EXCHANGE);
    }
    ::unlink(own.c_str());
    if (step != TStep::kHeld) fd.Reset();
    return step;
  }

  // A side file held and not put in place goes, where it is still under the
  // name; aStep is passed on.
  TStep DropSide(TFileHandle& fd, const struct stat& st, TStep aStep) {
    if (SameFile(p.side, st)) ::unlink(p.side.c_str());
    fd.Reset();
    return aStep;
  }

  // Whether another start holds the side file, which could be the lock, for
  // writing: it is putting its new file in place. Any other side file that
  // could be a lock stands for no start and goes where the user may remove
  // it (the lock is held, so a start that puts a new file in place finds it
  // held when it looks again); something else there is passed by.
  bool SideInUse() {
    TFileHandle fd(::open(p.side.c_str(), kOpenFlags));
    struct stat st {};
    if (!fd.Valid()) {
      if (errno != ENOENT && ::lstat(p.side.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || TPlace::LockShaped(st)))
        ::unlink(p.side.c_str());
      return false;
    }
    if (::fstat(fd.Get(), &st) != 0 || !TPlace::LockShaped(st)) return false;
    if (const int err = p.OwnerOK(st.st_uid) ? TakeLock(fd.Get()) : 0) {
      if (err != kRefused) return false;
      if (WriteLocked(fd.Get())) {
        reason = u"another start is putting a new " + p.name + u" in place";
        return true;
      }
    }
    DropSide(fd, st, TStep::kAgain);
    return false;
  }
};

}  // namespace

TOwnLockFile::TState TOwnLockFile::Hold(StringView aFileName, String& aReason) {
  fHandle.Reset();
  const TPlace place(aFileName);
  String setAside;
  TStep step = TStep::kAgain;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (step != TStep::kAgain) std::this_thread::sleep_for(kBackOff);
    step = TLockTry(place, setAside, fHandle, aReason).Run();
    if (step == TStep::kHeld || step == TStep::kInUse) {
      if (aReason.empty()) aReason = setAside;
      return step == TStep::kHeld ? olsHeld : olsInUse;
    }
    if (step == TStep::kFailed) return olsFailed;
    if (step == TStep::kNotMade) return olsNotMade;
  }
  if (step == TStep::kClosed) return olsClosed;
  if (step == TStep::kBusy) return olsInUse;  // another start is putting a new file in place
  // Other starts kept putting new files in place, or a holder kept letting
  // go and taking the lock again: one that holds it for writing is a run.
  TFileHandle now(::open(place.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (now.Valid() && WriteLocked(now.Get())) {
    aReason = setAside;
    return olsInUse;
  }
  aReason = place.name + u" kept changing while it was looked at";
  return olsFailed;
}

}  // namespace zt
