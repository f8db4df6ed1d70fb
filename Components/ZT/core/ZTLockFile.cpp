#include "ZTLockFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ZTLockDescriptors.h"
#include "ZTRunTime.h"

namespace zt {
namespace {

// A name that changes between the open and the lock, a new file being put
// in place by another start, or a lock that was let go or handed on while
// it was looked at, is looked at again: 20 times, 10 ms apart. A lock for
// which no descriptor was found after every process was searched (held
// through a memory mapping, say) is looked at 3 times in all.
constexpr int kTries = 20;
constexpr int kUnsureTries = 3;
constexpr auto kBackOff = std::chrono::milliseconds(10);
// A run holds its lock through a descriptor open for writing: that, not who
// holds it, is what tells a run's lock from one that any reader of the file
// could take (see ZTLockDescriptors.h).
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

String SysText(int err) { return UTF8ToString(std::strerror(err)); }

bool SameFile(const std::string& aPath, const struct stat& aFile) {
  struct stat now {};
  return ::lstat(aPath.c_str(), &now) == 0 && now.st_dev == aFile.st_dev && now.st_ino == aFile.st_ino;
}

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
        folderPath(FolderOf(aFileName)),
        folderKnown(::stat(folderPath.c_str(), &folder) == 0) {}

  static std::string FolderOf(StringView aFileName) {
    const String folderName = ExtractFilePath(aFileName);
    return folderName.empty() ? std::string(".") : StringToUTF8(folderName);
  }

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
      if (GroupWrites() && st.st_gid != folder.st_gid) {
        [[maybe_unused]] const int rc = ::fchown(aFd, static_cast<uid_t>(-1), folder.st_gid);
      }
    }
    // Root's file in a user's folder goes to that user, whose own runs can
    // then open it. Where it cannot (a read-only folder), nothing the user
    // writes there can be lost either.
    if (user == 0 && st.st_uid == 0 && folderKnown && folder.st_uid != 0) {
      [[maybe_unused]] const int rc = ::fchown(aFd, folder.st_uid, static_cast<gid_t>(-1));
    }
    return String();
  }
};

// kUnseen: the flock was refused while no holder showed in /proc/locks
// (released meanwhile, or held where this process cannot see), or its
// holder's descriptor held no lock by the look (let go meanwhile); kUnsure:
// no descriptor was found through which it is held (handed on meanwhile,
// or held through none, as by a memory mapping). Both are looked at again
// (kUnsure fewer times), and in use if they stay so. kClosed is looked at again
// too: a start that has just made the file opens it to the folder's other
// writers only once it holds it.
enum class TStep { kHeld, kInUse, kBusy, kFailed, kNotMade, kClosed, kAgain, kUnseen, kUnsure };

// What a start's looks share: the search of the processes, and the line of
// a file it set aside (said whatever the start comes to, as another start
// may have taken the new file from it).
struct TStart {
  TLockSearch search{std::chrono::steady_clock::now() + kLockSearchTime};
  String setAside;
};

String ModeText(mode_t aMode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(aMode & 07777));
  return UTF8ToString(text);
}

// One look at the place: the lock held in aOut, or why not.
class TLockTry {
 public:
  TLockTry(const TPlace& aPlace, TStart& aStart, TFileHandle& aOut, String& aReason)
      : p(aPlace), start(aStart), out(aOut), reason(aReason) {}

  TStep Run() {
    reason.clear();
    // Not blocking on a pipe put there, never through a link. The file, not
    // its folder, must be open to writing, so a read-only folder's file is
    // held too.
    TFileHandle fd(::open(p.path.c_str(), kOpenFlags | O_CREAT, p.FileMode()));
    struct stat st {};
    if (!fd.Valid()) return NotOpened(errno);
    if (::fstat(fd.Get(), &st) != 0) return Fail(p.name + u": " + SysText(errno));
    if (String why = p.Unfit(st, p.name); !why.empty()) return Fail(why);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK) return Fail(p.name + u": " + SysText(err));
      return TakeOver(fd.Get(), st);
    }
    // Taken before the side file is looked at: a start that puts a new file
    // in this one's place locks the side file before it looks at who holds
    // this one, so one of the two sees the other.
    if (SideInUse()) return TStep::kBusy;
    if (!SameFile(p.path, st)) return TStep::kAgain;
    if (String why = p.Fit(fd.Get(), st, p.name); !why.empty()) return Fail(why);
    out.Reset(fd.Release());
    return TStep::kHeld;
  }

 private:
  const TPlace& p;
  TStart& start;
  TFileHandle& out;
  String& reason;

  TStep Fail(const String& why) {
    reason = why;
    return TStep::kFailed;
  }

  TStep NotOpened(int err) {
    if (err == ELOOP) return Fail(p.name + u" is a link");
    struct stat st {};
    const bool there = ::lstat(p.path.c_str(), &st) == 0;
    const bool missing = !there && errno == ENOENT;
    const String why = p.name + u": " + SysText(err);
    const bool writable = p.Writable();
    // Nothing can be made there, so nothing the user writes can be lost: no
    // file and a folder that takes none, a file of the folder's writers in a
    // folder the user may not write, or a read-only file system.
    if ((missing && (err == ENOENT || err == EROFS || err == EACCES)) || (err == EROFS && there) ||
        (err == EACCES && there && p.OwnerOK(st.st_uid) && !writable)) {
      reason = why;
      return TStep::kNotMade;
    }
    // Another user's file that this user may not open (or that root may not
    // open with O_CREAT in a sticky folder): its owner says why.
    if (err == EACCES && there && !p.OwnerOK(st.st_uid)) return Fail(p.OwnerText(st.st_uid, p.name));
    // A writer's file that the user may not open for writing cannot be
    // tried: a holder of it need not show in /proc/locks (another process
    // namespace, another machine), so it is never taken for free. Whoever
    // may, deletes it.
    if (err == EACCES && there) {
      reason = p.name + u" belongs to user " + IntToStr(st.st_uid) + u" and has mode " + ModeText(st.st_mode) +
               u", which user " + IntToStr(p.user) + u" may not open";
      return TStep::kClosed;
    }
    return Fail(why);
  }

  // How the file is held decides: kHeld where every flock on it is held
  // through a descriptor open only for reading, else what the start comes to.
  TStep Verdict(const TLockDescriptors& h) {
    switch (h.kind) {
      case TLockDescriptors::ldWritable:
        return TStep::kInUse;
      case TLockDescriptors::ldUnknown:
        reason = h.who;
        if (h.letGo) return TStep::kUnseen;
        return h.again ? TStep::kUnsure : TStep::kInUse;
      case TLockDescriptors::ldNone:
        // Where every lock shows, its holder let it go between the two.
        reason = start.search.EveryLockShows() ? u"held by a process that let it go while it was looked at"
                                                  : kLockHolderNotVisible;
        return TStep::kUnseen;
      case TLockDescriptors::ldReadOnly:
        break;
    }
    return TStep::kHeld;
  }

  // The file aPresent is held by someone: a new file takes its place where
  // it is held only through descriptors open for reading, which no run has.
  TStep TakeOver(int aFd, const struct stat& aPresent) {
    TLockDescriptors h = start.search.Look(aFd, aPresent);
    if (const TStep step = Verdict(h); step != TStep::kHeld) return step;
    if (!p.Writable()) return Fail(p.name + u" is " + h.who + u", and no other file can be made there");
    TFileHandle side;
    struct stat sideSt {};
    if (const TStep step = HoldSide(side, sideSt); step != TStep::kHeld) return step;
    // No other start replaces the file while the side file is held: who
    // holds it now decides.
    struct stat now {};
    if (::lstat(p.path.c_str(), &now) == 0) {
      if (now.st_dev != aPresent.st_dev || now.st_ino != aPresent.st_ino) return DropSide(side, sideSt, TStep::kAgain);
      h = start.search.Look(aFd, aPresent);
      if (const TStep step = Verdict(h); step != TStep::kHeld) return DropSide(side, sideSt, step);
    } else if (errno != ENOENT) {
      const int err = errno;
      return DropSide(side, sideSt, Fail(p.name + u": " + SysText(err)));
    }
    if (::rename(p.side.c_str(), p.path.c_str()) != 0) {
      const int err = errno;
      // Swapped away from the side name meanwhile (by a start that found it
      // there and judged it stands for none): looked at again.
      if (err == ENOENT) return DropSide(side, sideSt, TStep::kAgain);
      return DropSide(side, sideSt, Fail(p.name + u": " + SysText(err)));
    }
    // The held file is set aside, whatever comes of this start's new one.
    start.setAside = p.name + u" was " + h.who + u": a new one took its place";
    if (!SameFile(p.path, sideSt)) return TStep::kAgain;
    reason = start.setAside;
    out.Reset(side.Release());
    return TStep::kHeld;
  }

  // The side file made, or where one is there: taken when it is a start's
  // leftover, replaced when it stands for no start; locked.
  TStep HoldSide(TFileHandle& fd, struct stat& st) {
    fd.Reset(::open(p.side.c_str(), kOpenFlags | O_CREAT | O_EXCL, p.FileMode()));
    const bool made = fd.Valid();
    if (!made) {
      if (errno != EEXIST) return Fail(p.sideName + u": " + SysText(errno));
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
    if (::fstat(fd.Get(), &st) != 0) return Fail(p.sideName + u": " + SysText(errno));
    if (!made && TPlace::LockShaped(st) && !p.OwnerOK(st.st_uid)) return ReplaceSide(st, fd, st);
    if (String why = p.Unfit(st, p.sideName); !why.empty()) return Fail(why);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return Fail(p.sideName + u": " + SysText(errno));
      // Another start putting its file in place goes on, or finds a run's
      // lock: either way a run is there. A side file held only through
      // descriptors open for reading (one taken from this start's new file,
      // too) stands for no start.
      const TLockDescriptors h = start.search.Look(fd.Get(), st);
      const TStep step = Verdict(h);
      if (step == TStep::kHeld) return ReplaceSide(st, fd, st);
      if (h.kind != TLockDescriptors::ldWritable) reason = SideHolder(h);
      return step;
    }
    if (!SameFile(p.side, st)) return TStep::kAgain;
    if (String why = p.Fit(fd.Get(), st, p.sideName); !why.empty()) return Fail(why);
    return TStep::kHeld;
  }

  // A side file that stands for no start (another user's, one closed to
  // the user, a link, or one held only through descriptors open for
  // reading) gives way to a new one, locked first under a name of this
  // process's and then swapped with it in one step: the side name never
  // goes missing, so no other start makes its own there meanwhile. Where
  // what was swapped out is not what was judged (another start's new side
  // file by then), it is swapped back. Whatever ends under this process's
  // name then goes: the old file, this one's own, or another start's that
  // could not be swapped back, which no start can put in place any more.
  TStep ReplaceSide(const struct stat aThere, TFileHandle& fd, struct stat& st) {
    fd.Reset();
    std::string own;
    for (int i = 0; !fd.Valid(); ++i) {
      own = p.side + "." + std::to_string(::getpid()) + "." + std::to_string(i);
      fd.Reset(::open(own.c_str(), kOpenFlags | O_CREAT | O_EXCL, p.FileMode()));
      if (!fd.Valid() && (errno != EEXIST || i == kTries)) return Fail(p.sideName + u": " + SysText(errno));
    }
    TStep step = TStep::kAgain;
    if (::fstat(fd.Get(), &st) != 0) {
      step = Fail(p.sideName + u": " + SysText(errno));
    } else if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      // Another process that may open it took it first: a race lost.
      if (errno != EWOULDBLOCK) step = Fail(p.sideName + u": " + SysText(errno));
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
        step = Fail(p.sideName + u": " + SysText(err));
    } else if (SameFile(own, aThere)) {
      step = SameFile(p.side, st) ? TStep::kHeld : TStep::kAgain;
    } else {
      ::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, p.side.c_str(), RENAME_EXCHANGE);
    }
    ::unlink(own.c_str());
    if (step != TStep::kHeld) fd.Reset();
    return step;
  }

  // What is known of the holder of a side file that may be another start's
  // (h: not held for writing, nor only for reading).
  String SideHolder(const TLockDescriptors& h) const {
    if (h.kind == TLockDescriptors::ldNone && start.search.EveryLockShows())
      return p.sideName + u" was let go while it was looked at";
    return p.sideName + u" is " + (h.kind == TLockDescriptors::ldNone ? String(kLockHolderNotVisible) : h.who) +
           u", and may be another start's new " + p.name;
  }

  // The side file judged as aFile goes, where it is still under the name and
  // the user may remove it.
  void RemoveSide(const struct stat& aFile) {
    if (SameFile(p.side, aFile)) ::unlink(p.side.c_str());
  }

  // A side file held and not put in place goes; aStep is passed on.
  TStep DropSide(TFileHandle& fd, const struct stat& st, TStep aStep) {
    RemoveSide(st);
    fd.Reset();
    return aStep;
  }

  // Another start holds the side file, which could be the lock, through a
  // descriptor open for writing (or one that cannot be read: reason then
  // says what is known of its holder). Any other
  // side file stands for no start: a leftover, another user's file, one
  // closed to the user, or one held only through descriptors open for
  // reading. It goes
  // where the user may remove it (the lock is held, so a start that puts a
  // new file in place finds it held when it looks again), and is passed by
  // otherwise; something else under the name (a folder, a file with
  // contents) is only passed by.
  bool SideInUse() {
    TFileHandle fd(::open(p.side.c_str(), kOpenFlags));
    struct stat st {};
    if (!fd.Valid()) {
      if (errno != ENOENT && ::lstat(p.side.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || TPlace::LockShaped(st)))
        RemoveSide(st);
      return false;
    }
    if (::fstat(fd.Get(), &st) != 0 || !TPlace::LockShaped(st)) return false;
    if (p.OwnerOK(st.st_uid) && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return false;
      const TLockDescriptors h = start.search.Look(fd.Get(), st);
      if (h.kind == TLockDescriptors::ldWritable) {
        reason = u"another start is putting a new " + p.name + u" in place";
        return true;
      }
      if (h.kind != TLockDescriptors::ldReadOnly) {
        reason = SideHolder(h);
        return true;
      }
    }
    DropSide(fd, st, TStep::kAgain);
    return false;
  }
};

// Whether the file now under the lock's name is held through a descriptor
// open for writing: what a start that kept finding it replaced comes to.
bool HeldByARun(const TPlace& aPlace, TStart& aStart) {
  TFileHandle fd(::open(aPlace.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  return fd.Valid() && ::fstat(fd.Get(), &st) == 0 &&
         aStart.search.Look(fd.Get(), st).kind == TLockDescriptors::ldWritable;
}

}  // namespace

TOwnLockFile::TState TOwnLockFile::Hold(StringView aFileName, String& aReason) {
  fHandle.Reset();
  const TPlace place(aFileName);
  TStart start;
  TStep step = TStep::kAgain;
  int unsure = 0;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (step != TStep::kAgain) std::this_thread::sleep_for(kBackOff);
    step = TLockTry(place, start, fHandle, aReason).Run();
    // Where every lock shows, a holder that was gone by the look let go: the
    // last try is looked at once more.
    if (step == TStep::kUnseen && attempt == kTries - 1 && start.search.EveryLockShows())
      step = TLockTry(place, start, fHandle, aReason).Run();
    switch (step) {
      case TStep::kHeld:
        if (aReason.empty()) aReason = start.setAside;
        return olsHeld;
      case TStep::kInUse:
        if (aReason.empty()) aReason = start.setAside;
        return olsInUse;
      case TStep::kFailed:
        return olsFailed;
      case TStep::kNotMade:
        return olsNotMade;
      case TStep::kUnsure:
        if (++unsure == kUnsureTries) attempt = kTries;
        break;
      case TStep::kClosed:
      case TStep::kBusy:
      case TStep::kAgain:
      case TStep::kUnseen:
        break;
    }
  }
  switch (step) {
    case TStep::kClosed:
      return olsClosed;
    case TStep::kBusy:
    case TStep::kUnseen:
    case TStep::kUnsure:
      if (aReason.empty()) aReason = start.setAside;
      return olsInUse;  // with what was found the last time
    default:
      // Other starts kept putting new files in place: one of them runs.
      if (HeldByARun(place, start)) {
        aReason = start.setAside;
        return olsInUse;
      }
      aReason = place.name + u" keeps being replaced";
      return olsFailed;
  }
}

}  // namespace zt
