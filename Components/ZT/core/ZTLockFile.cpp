#include "ZTLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZTRunTime.h"

namespace zt {
namespace {

constexpr int kCapDacOverride = 1;
constexpr int kCapFowner = 3;
// A name that changes between the open and the lock, or a new file being
// put in place by another start, is looked at again a few times.
constexpr int kTries = 10;
constexpr auto kBackOff = std::chrono::milliseconds(20);
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

String SysText(int err) { return UTF8ToString(std::strerror(err)); }

bool SameFile(const std::string& aPath, const struct stat& aFile) {
  struct stat now {};
  return ::lstat(aPath.c_str(), &now) == 0 && now.st_dev == aFile.st_dev && now.st_ino == aFile.st_ino;
}

// The folder of a lock file and who may write it.
struct TPlace {
  std::string path, side;
  String name, sideName;
  std::string folderPath;
  uid_t user = ::geteuid();
  struct stat folder {};
  bool folderKnown = false;

  explicit TPlace(StringView aFileName)
      : path(StringToUTF8(aFileName)),
        side(path + ".~new"),
        name(ExtractFileName(aFileName)),
        sideName(name + u".~new") {
    const String folderName = ExtractFilePath(aFileName);
    folderPath = folderName.empty() ? std::string(".") : StringToUTF8(folderName);
    folderKnown = ::stat(folderPath.c_str(), &folder) == 0;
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
  // The mode the folder's writers need, on an opened file; empty, or why not.
  String Fit(int aFd, const struct stat& st, const String& aName) const {
    if (!Shared()) {
      if ((st.st_mode & 077) != 0 && ::fchmod(aFd, 0600) != 0) return aName + u": " + SysText(errno);
    } else if (st.st_uid == user || user == 0) {
      if ((st.st_mode & 07777) != FileMode() && ::fchmod(aFd, FileMode()) != 0) return aName + u": " + SysText(errno);
      // Outside a setgid folder the file has the user's group; a user who is
      // no member of the folder's group cannot give it that one, and the
      // others then replace it when they find it closed to them.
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

// What counts of a process for the files it may change.
struct TCredentials {
  uid_t fsuid = 0;
  gid_t fsgid = 0;
  std::vector<gid_t> groups;
  uint64_t capEff = 0;

  bool Has(int aCap) const { return (capEff >> aCap) & 1; }
  bool InGroup(gid_t g) const {
    if (g == fsgid) return true;
    for (gid_t x : groups)
      if (x == g) return true;
    return false;
  }
  // May put a new file in the place of aFile's in the folder.
  bool MayReplace(const TPlace& aPlace, uid_t aFileOwner) const {
    const struct stat& d = aPlace.folder;
    if (!Has(kCapDacOverride)) {
      const mode_t bits = fsuid == d.st_uid ? (d.st_mode >> 6) & 7 : InGroup(d.st_gid) ? (d.st_mode >> 3) & 7 : d.st_mode & 7;
      if ((bits & 3) != 3) return false;
    }
    return !aPlace.Sticky() || Has(kCapFowner) || fsuid == d.st_uid || fsuid == aFileOwner;
  }
};

// 0 with the credentials of process aPid, else errno.
int ReadCredentials(pid_t aPid, TCredentials& c) {
  FILE* f = std::fopen(("/proc/" + std::to_string(aPid) + "/status").c_str(), "re");
  if (!f) return errno;
  int found = 0;
  char* line = nullptr;
  size_t size = 0;
  while (::getline(&line, &size, f) > 0) {
    std::string l(line);
    const size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = l.substr(0, colon);
    std::istringstream in(l.substr(colon + 1));
    unsigned long a = 0, b = 0, s = 0, fs = 0;
    if (key == "Uid" && (in >> a >> b >> s >> fs)) {
      c.fsuid = static_cast<uid_t>(fs);
      found |= 1;
    } else if (key == "Gid" && (in >> a >> b >> s >> fs)) {
      c.fsgid = static_cast<gid_t>(fs);
      found |= 2;
    } else if (key == "Groups") {
      for (unsigned long g; in >> g;) c.groups.push_back(static_cast<gid_t>(g));
      found |= 4;
    } else if (key == "CapEff") {
      std::string hex;
      in >> hex;
      c.capEff = std::strtoull(hex.c_str(), nullptr, 16);
      found |= 8;
    }
  }
  std::free(line);
  std::fclose(f);
  return found == 15 ? 0 : EINVAL;
}

// Who holds flocks on a file, as far as this process can tell.
struct THolders {
  enum TKind { hkNobody, hkStrangers, hkUnknown, hkWriter };
  TKind kind = hkNobody;
  String who;  // the first holder of the kind, as "held by process …"

  void Add(TKind k, const String& text) {
    if (k <= kind) return;
    kind = k;
    who = text;
  }
};

// On Linux /proc/locks lists every lock with the process that took it; that
// process's user and groups decide whether the holder may write the folder.
THolders HoldersOf(const struct stat& aFile, const TPlace& aPlace) {
  THolders h;
  FILE* f = std::fopen("/proc/locks", "re");
  if (!f) {
    h.Add(THolders::hkUnknown, u"held by a process that cannot be looked up (/proc/locks: " + SysText(errno) + u")");
    return h;
  }
  char* line = nullptr;
  size_t size = 0;
  while (::getline(&line, &size, f) > 0) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter has "->"
    // after the number and holds nothing.
    std::istringstream in(line);
    std::string number, type, advice, access, devIno;
    long pid = 0;
    if (!(in >> number >> type) || type != "FLOCK") continue;
    if (!(in >> advice >> access >> pid >> devIno)) continue;
    unsigned int major = 0, minor = 0;
    unsigned long long ino = 0;
    if (std::sscanf(devIno.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3) continue;
    if (major != ::major(aFile.st_dev) || minor != ::minor(aFile.st_dev) || ino != aFile.st_ino) continue;
    if (pid <= 0) {
      h.Add(THolders::hkUnknown, u"held by a process that is not visible here");
      continue;
    }
    const String process = u"held by process " + IntToStr(pid);
    TCredentials c;
    const int err = ReadCredentials(static_cast<pid_t>(pid), c);
    if (err == ENOENT)
      h.Add(THolders::hkUnknown, process + u", which has ended");
    else if (err != 0)
      h.Add(THolders::hkUnknown, process + u", whose user cannot be read (" + SysText(err) + u")");
    else
      h.Add(c.MayReplace(aPlace, aFile.st_uid) ? THolders::hkWriter : THolders::hkStrangers,
            process + u" of user " + IntToStr(c.fsuid));
  }
  std::free(line);
  std::fclose(f);
  return h;
}

enum class TStep { kHeld, kInUse, kBusy, kFailed, kNotMade, kAgain };

// One look at the place: the lock held in aOut, or why not.
class TLockTry {
 public:
  TLockTry(const TPlace& aPlace, TFileHandle& aOut, String& aReason) : p(aPlace), out(aOut), reason(aReason) {}

  TStep Run() {
    reason.clear();
    // Not blocking on a pipe put there, never through a link; a flock
    // needs no write access, so a read-only folder's file is held too.
    TFileHandle fd(::open(p.path.c_str(), kOpenFlags | O_CREAT, p.FileMode()));
    struct stat st {};
    if (!fd.Valid()) return NotOpened(errno);
    if (::fstat(fd.Get(), &st) != 0) return Fail(p.name + u": " + SysText(errno));
    if (String why = p.Unfit(st, p.name); !why.empty()) return Fail(why);
    if (String why = p.Fit(fd.Get(), st, p.name); !why.empty()) return Fail(why);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      fd.Reset();
      if (err != EWOULDBLOCK) return Fail(p.name + u": " + SysText(err));
      return TakeOver(st, true);
    }
    // Taken before the side file is looked at: a start that puts a new file
    // in this one's place locks the side file before it looks at who holds
    // this one, so one of the two sees the other.
    if (SideInUse()) return TStep::kBusy;
    if (!SameFile(p.path, st)) return TStep::kAgain;
    out.Reset(fd.Release());
    return TStep::kHeld;
  }

 private:
  const TPlace& p;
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
    // file and a folder that takes none, or a file of the folder's writers
    // in a folder the user may not write.
    if ((missing && (err == ENOENT || err == EROFS || err == EACCES)) ||
        (err == EACCES && there && p.OwnerOK(st.st_uid) && !writable)) {
      reason = why;
      return TStep::kNotMade;
    }
    // Another writer's file closed to the user in a shared folder: the user
    // could replace it, and does where no writer holds it.
    if (err == EACCES && there && p.Shared() && writable) return TakeOver(st, false);
    // Another user's file that this user may not open (or that root may not
    // open with O_CREAT in a sticky folder): its owner says why.
    if (err == EACCES && there && !p.OwnerOK(st.st_uid)) return Fail(p.OwnerText(st.st_uid, p.name));
    return Fail(why);
  }

  // The file aPresent is held by someone, or closed to the user: a new file
  // takes its place unless a process of a user who may write the folder
  // holds it, or one whose user cannot be told.
  TStep TakeOver(const struct stat& aPresent, bool aOpened) {
    THolders h = HoldersOf(aPresent, p);
    if (const TStep step = Verdict(h, aOpened); step != TStep::kHeld) return step;
    if (!aOpened) {
      if (String why = p.Unfit(aPresent, p.name); !why.empty()) return Fail(why);
    }
    if (!p.Writable())
      return Fail(p.name + u" is " + h.who + u", who may not write its folder, and no other file can be made there");
    TFileHandle side;
    struct stat sideSt {};
    if (const TStep step = HoldSide(side, sideSt); step != TStep::kHeld) return step;
    // No other start replaces the file while the side file is held: who
    // holds it now decides.
    struct stat now {};
    if (::lstat(p.path.c_str(), &now) == 0) {
      if (now.st_dev != aPresent.st_dev || now.st_ino != aPresent.st_ino) return DropSide(side, sideSt, TStep::kAgain);
      h = HoldersOf(aPresent, p);
      if (const TStep step = Verdict(h, aOpened); step != TStep::kHeld) return DropSide(side, sideSt, step);
    } else if (errno != ENOENT) {
      const int err = errno;
      return DropSide(side, sideSt, Fail(p.name + u": " + SysText(err)));
    }
    if (::rename(p.side.c_str(), p.path.c_str()) != 0) {
      const int err = errno;
      return DropSide(side, sideSt, Fail(p.name + u": " + SysText(err)));
    }
    if (!SameFile(p.path, sideSt)) return TStep::kAgain;
    reason = h.kind == THolders::hkNobody
                 ? p.name + u" was closed to user " + IntToStr(p.user) + u": a new one took its place"
                 : p.name + u" was " + h.who + u", who may not write its folder: a new one took its place";
    out.Reset(side.Release());
    return TStep::kHeld;
  }

  // What the holders of the file found decide: kHeld where a new file may
  // take its place, else what the start comes to.
  TStep Verdict(const THolders& h, bool aOpened) {
    if (h.kind == THolders::hkWriter) return TStep::kInUse;
    if (h.kind == THolders::hkUnknown) {
      reason = h.who;
      return TStep::kInUse;
    }
    // Released meanwhile: the next look takes it.
    if (h.kind == THolders::hkNobody && aOpened) return TStep::kAgain;
    return TStep::kHeld;
  }

  // The side file made or, where a start left it, taken; locked.
  TStep HoldSide(TFileHandle& fd, struct stat& st) {
    fd.Reset(::open(p.side.c_str(), kOpenFlags | O_CREAT | O_EXCL, p.FileMode()));
    if (!fd.Valid()) {
      if (errno != EEXIST) return Fail(p.sideName + u": " + SysText(errno));
      fd.Reset(::open(p.side.c_str(), kOpenFlags));
      if (!fd.Valid()) {
        if (errno == ENOENT) return TStep::kAgain;
        if (errno == ELOOP) return Fail(p.sideName + u" is a link");
        return Fail(p.sideName + u": " + SysText(errno));
      }
    }
    if (::fstat(fd.Get(), &st) != 0) return Fail(p.sideName + u": " + SysText(errno));
    if (String why = p.Unfit(st, p.sideName); !why.empty()) return Fail(why);
    if (String why = p.Fit(fd.Get(), st, p.sideName); !why.empty()) return Fail(why);
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return Fail(p.sideName + u": " + SysText(errno));
      // Another start is putting its file in place; it goes on, or finds a
      // writer's lock: either way a run of the folder's is there.
      return TStep::kInUse;
    }
    if (!SameFile(p.side, st)) return TStep::kAgain;
    return TStep::kHeld;
  }

  // A side file held and not put in place goes; aStep is passed on.
  TStep DropSide(TFileHandle& fd, const struct stat& st, TStep aStep) {
    if (SameFile(p.side, st)) ::unlink(p.side.c_str());
    fd.Reset();
    return aStep;
  }

  // Another start holds the side file; one that a start left behind goes.
  bool SideInUse() {
    TFileHandle fd(::open(p.side.c_str(), kOpenFlags));
    if (!fd.Valid()) return false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1 &&
        p.OwnerOK(st.st_uid))
      DropSide(fd, st, TStep::kAgain);
    return false;
  }
};

}  // namespace

TOwnLockFile::TState TOwnLockFile::Hold(StringView aFileName, String& aReason) {
  fHandle.Reset();
  const TPlace place(aFileName);
  TStep step = TStep::kAgain;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (step == TStep::kBusy) std::this_thread::sleep_for(kBackOff);
    step = TLockTry(place, fHandle, aReason).Run();
    switch (step) {
      case TStep::kHeld:
        return olsHeld;
      case TStep::kInUse:
        return olsInUse;
      case TStep::kFailed:
        return olsFailed;
      case TStep::kNotMade:
        return olsNotMade;
      case TStep::kBusy:
      case TStep::kAgain:
        break;
    }
  }
  if (step == TStep::kBusy) {
    aReason = u"another start is putting a new " + place.name + u" in place";
    return olsInUse;
  }
  aReason = place.name + u" keeps being replaced";
  return olsFailed;
}

}  // namespace zt
