#include "ZTLockDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ZTRunTime.h"

namespace zt {
namespace {

// The inode number the kernel gives the machine's first process namespace.
constexpr ino_t kFirstPidNs = 0xEFFFFFFCU;
// Looks through /proc for a descriptor that was handed on: the processes
// listed, then those made meanwhile, round after round (each looked at
// once), as long as new ones come.
constexpr int kRounds = 16;

std::string ProcPath(pid_t aPid, const char* aRest) { return "/proc/" + std::to_string(aPid) + aRest; }

bool IsNumber(const char* aName) { return aName[0] >= '0' && aName[0] <= '9'; }

// The whole of a small file (one under /proc); 0, else errno.
int ReadWhole(const std::string& aPath, std::string& aOut) {
  const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) aOut.append(buf, static_cast<size_t>(n));
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  return err;
}

// The file as /proc/locks writes its locks: the device of its mount's super
// block and the inode number. Where the mount cannot be read, by the inode
// alone; its holders' descriptors then tell the file's own locks apart.
struct TKey {
  bool devKnown = false;
  unsigned major = 0, minor = 0;
  unsigned long long ino = 0;
  unsigned long long mnt = 0;  // the mount id of this process's descriptor, 0 where unknown
};

// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", a line of /proc/locks
// or what follows "lock:" in a descriptor's fdinfo. A waiter has "->" after
// the number and holds nothing.
struct TFlock {
  long pid = 0;
  bool exclusive = false;
};

bool FlockOn(const std::string& aLine, const TKey& aKey, TFlock& aOut) {
  std::istringstream in(aLine);
  std::string number, type, advice, access, devIno;
  if (!(in >> number >> type) || type != "FLOCK") return false;
  if (!(in >> advice >> access >> aOut.pid >> devIno)) return false;
  unsigned int major = 0, minor = 0;
  unsigned long long ino = 0;
  if (std::sscanf(devIno.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3 || ino != aKey.ino) return false;
  if (aKey.devKnown && (major != aKey.major || minor != aKey.minor)) return false;
  aOut.exclusive = access == "WRITE";
  return true;
}

// The value after aField ("mnt_id:") in fdinfo text; false where missing.
bool FieldOf(const std::string& aInfo, const char* aField, unsigned long long& aOut) {
  const std::string field = std::string("\n") + aField;
  const std::string text = "\n" + aInfo;
  const size_t at = text.find(field);
  if (at == std::string::npos) return false;
  aOut = std::strtoull(text.c_str() + at + field.size(), nullptr, 10);
  return true;
}

TKey KeyOf(int aFd, const struct stat& aFile) {
  TKey key;
  key.ino = aFile.st_ino;
  std::string info, mounts;
  unsigned long long mnt = 0, ino = 0;
  if (ReadWhole("/proc/self/fdinfo/" + std::to_string(aFd), info) != 0 || !FieldOf(info, "mnt_id:", mnt)) return key;
  if (FieldOf(info, "ino:", ino)) key.ino = ino;
  key.mnt = mnt;
  if (ReadWhole("/proc/self/mountinfo", mounts) != 0) return key;
  std::istringstream lines(mounts);
  for (std::string line; std::getline(lines, line);) {
    unsigned long long id = 0, parent = 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %u:%u", &id, &parent, &major, &minor) == 4 && id == mnt) {
      key.devKnown = true;
      key.major = major;
      key.minor = minor;
      break;
    }
  }
  return key;
}

// The first number of a field of a task's status ("Uid:"); false where it
// cannot be read.
bool StatusNumber(const std::string& aTask, const char* aField, long long& aOut) {
  std::string status;
  if (ReadWhole(aTask + "/status", status) != 0) return false;
  const std::string field = std::string("\n") + aField;
  const size_t at = status.find(field);
  if (at == std::string::npos) return false;
  aOut = std::strtoll(status.c_str() + at + field.size(), nullptr, 10);
  return true;
}

// " of user 65534": the real user of a task (/proc/PID or its thread's
// folder), who started it where it runs a set-user-id program, as this
// process's user namespace sees it; empty where it cannot be read.
String OfUser(const std::string& aTask) {
  long long uid = 0;
  return StatusNumber(aTask, "Uid:", uid) ? u" of user " + IntToStr(static_cast<int64_t>(uid)) : String();
}

// A descriptor through which a flock with the file's device and inode is
// held.
struct TDescriptor {
  pid_t task;  // the process, or the thread whose descriptor table it is in
  pid_t process;
  int fd;
  bool writable;
  bool twin;     // another file of the same device and inode
  TFlock lock;   // as its fdinfo gives it
  String user;   // " of user 65534", read while the task kept it
};

enum class TLook { kRead, kGone, kCannot };

// What one read of /proc/TASK/fdinfo/N says: the flock on aKey held through
// it, and the descriptor's access mode; false where it holds none.
bool HoldsFlock(const std::string& aInfo, const TKey& aKey, bool& aWritable, TFlock& aLock) {
  if (aInfo.find("\nlock:") == std::string::npos) return false;
  std::istringstream lines(aInfo);
  bool holds = false, flags = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("flags:", 0) == 0) {
      aWritable = (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
      flags = true;
    } else if (line.rfind("lock:", 0) == 0 && FlockOn(line.substr(5), aKey, aLock)) {
      holds = true;
    }
  }
  return holds && flags;
}

// Whether the descriptor aPath (/proc/TASK/fd/N), whose lock line is the
// file's device and inode, is the file itself. Only the file's own file
// system is asked, and without a sync.
int SameFileAs(const std::string& aPath, const struct stat& aFile, bool& aSame) {
  struct statx sx {};
  if (::statx(AT_FDCWD, aPath.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0) return errno;
  aSame = ::makedev(sx.stx_dev_major, sx.stx_dev_minor) == aFile.st_dev && sx.stx_ino == aFile.st_ino;
  return 0;
}

struct TTarget {
  const struct stat& file;
  TKey key;
};

// Whether fdinfo text is of a descriptor of the file's mount and inode
// (fields that fdinfo has had since Linux 5.14).
bool OfTheFile(const std::string& aInfo, const TKey& aKey) {
  unsigned long long ino = 0, mnt = 0;
  return aKey.mnt != 0 && FieldOf(aInfo, "ino:", ino) && ino == aKey.ino && FieldOf(aInfo, "mnt_id:", mnt) &&
         mnt == aKey.mnt;
}

// The descriptors of one task (/proc/PID or /proc/PID/task/TID) that hold a
// flock on the file's device and inode, added to aOut. aUnlocked is set
// where a descriptor of the file holds no lock (one let go meanwhile).
TLook TaskDescriptors(const std::string& aTask, pid_t aTid, pid_t aPid, const TTarget& aTarget,
                      std::vector<TDescriptor>& aOut, bool& aUnlocked) {
  DIR* d = ::opendir((aTask + "/fdinfo").c_str());
  if (!d) return errno == ENOENT || errno == ESRCH ? TLook::kGone : TLook::kCannot;
  TLook look = TLook::kRead;
  while (const dirent* e = ::readdir(d)) {
    if (!IsNumber(e->d_name)) continue;
    const std::string infoPath = aTask + "/fdinfo/" + e->d_name;
    std::string info;
    if (const int err = ReadWhole(infoPath, info); err != 0) {
      if (err != ENOENT && err != ESRCH) look = TLook::kCannot;
      continue;  // closed meanwhile
    }
    TDescriptor found{aTid, aPid, std::atoi(e->d_name), true, false, {}, {}};
    if (!HoldsFlock(info, aTarget.key, found.writable, found.lock)) {
      if (OfTheFile(info, aTarget.key)) aUnlocked = true;
      continue;
    }
    // Read before the descriptor is looked at again: where that still holds
    // the lock afterwards, the task was the same one.
    found.user = OfUser(aTask);
    bool same = false;
    if (const int err = SameFileAs(aTask + "/fd/" + e->d_name, aTarget.file, same); err != 0) {
      if (err != ENOENT && err != ESRCH) look = TLook::kCannot;
      continue;
    }
    // The number may have been closed and given to another file between the
    // looks: it counts only where it still holds the same lock after them.
    std::string again;
    TDescriptor now = found;
    if (ReadWhole(infoPath, again) != 0 || !HoldsFlock(again, aTarget.key, now.writable, now.lock) ||
        now.writable != found.writable || now.lock.pid != found.lock.pid ||
        now.lock.exclusive != found.lock.exclusive)
      continue;
    found.twin = !same;
    aOut.push_back(found);
  }
  ::closedir(d);
  return look;
}

long NumberOf(const char* aPath) {
  std::string text;
  return ReadWhole(aPath, text) == 0 ? std::strtol(text.c_str(), nullptr, 10) : 0;
}

bool KcmpRefusal(int aErr) { return aErr == EPERM || aErr == ENOSYS || aErr == EACCES; }

// The lines of /proc/locks on the file: one flock each, of one open file
// description, so a flock is accounted for once a description is found
// that holds a lock of its process and kind (an exclusive or a shared one).
// Descriptions of one process and kind are told apart by kcmp only where
// the process took more than one such lock on the file.
struct TGroup {
  TFlock lock;
  int lines = 0;
  std::vector<TDescriptor> found;
};

// What a start's looks leave for its later ones.
struct TSearchState {
  std::vector<pid_t> known;  // processes a holder's descriptor was found in
  // The processes searched: a later look searches only those made since.
  std::unordered_set<pid_t> searched;
  bool unreadable = false;  // the search met a process it could not read
  bool every = false;       // /proc shows every lock of the machine
};

// One look, with what the start's looks before it left.
class TOneLook {
 public:
  TOneLook(const TTarget& aTarget, TSearchState& aState)
      : fTarget(aTarget),
        fKnown(aState.known),
        fSearched(aState.searched),
        fUnreadableMet(aState.unreadable),
        fEvery(aState.every) {}

  TLockDescriptors Run() {
    TLockDescriptors r;
    std::string locks;
    if (const int err = ReadWhole("/proc/locks", locks); err != 0) {
      r.kind = TLockDescriptors::ldUnknown;
      r.who = u"held by a process that cannot be looked up (/proc/locks: " + UTF8ToString(std::strerror(err)) + u")";
      return r;
    }
    std::istringstream lines(locks);
    for (std::string line; std::getline(lines, line);) {
      TFlock lock;
      if (!FlockOn(line, fTarget.key, lock)) continue;
      if (lock.pid <= 0) {
        // A lock of another machine's (a network file system's server), or
        // of a process this /proc cannot name.
        r.kind = TLockDescriptors::ldUnknown;
        r.who = kLockHolderNotVisible;
        return r;
      }
      // The kernel writes the list a page at a time, each page as it is then:
      // a line may show twice where the list changed in between. No file
      // has two exclusive locks, so a second one of the same process is such
      // a line (or a twin's, whose holder's descriptors tell it anyway).
      TGroup& group = GroupOf(lock);
      if (lock.exclusive && group.lines > 0) continue;
      group.lines++;
      if (std::find(fNamed.begin(), fNamed.end(), lock.pid) == fNamed.end()) fNamed.push_back(lock.pid);
    }
    if (fGroups.empty()) return r;
    r.kind = TLockDescriptors::ldUnknown;
    // The processes that took the locks first, and those that kept them on
    // an earlier look; where one keeps no descriptor of it, any process may.
    String unread;
    for (pid_t pid : fNamed) {
      const String user = OfUser(ProcPath(pid, ""));
      const TLook look = Look(pid);
      if (look == TLook::kGone) fEnded.push_back(pid);
      if (look != TLook::kCannot || !unread.empty()) continue;
      unread = Pid(pid) + user + u", whose descriptors user " + IntToStr(::geteuid()) + u" may not read";
    }
    for (size_t i = 0; i < fKnown.size(); ++i) Look(fKnown[i]);
    if (!fWritable && !Accounted() && unread.empty()) {
      LookEverywhere();
      fUnreadableMet = fUnreadableMet || fUnreadable;
    }
    for (const TGroup& g : fGroups)
      for (const TDescriptor& d : g.found)
        if (std::find(fKnown.begin(), fKnown.end(), d.process) == fKnown.end()) fKnown.push_back(d.process);
    if (fWritable) {
      r.kind = TLockDescriptors::ldWritable;
      return r;
    }
    if (Accounted() && fUntold.empty()) {
      const TDescriptor* d = FirstOwn();
      if (!d) {
        // Every line is another file's: whoever holds this one is not seen.
        r.kind = TLockDescriptors::ldNone;
        return r;
      }
      const String held = Pid(d->process) + d->user;
      if (!fEvery) {
        r.who = held + u", and holders outside this process namespace do not show here";
        return r;
      }
      r.kind = TLockDescriptors::ldReadOnly;
      r.who = held + u" through a descriptor open only for reading";
      return r;
    }
    if (!unread.empty()) {
      r.who = unread;
      return r;
    }
    const pid_t named = Named();
    if (!fUntold.empty()) {
      r.who = Pid(named) + u" through descriptors that cannot be told apart here (kcmp: " + fUntold + u")";
      return r;
    }
    // Let go or handed on between the looks, may be: looked at again.
    r.again = true;
    if (fUnlocked) {
      r.letGo = true;
      r.who = Pid(named) + u", which let it go while it was looked at";
      return r;
    }
    if (fVanished) {
      r.who = Pid(named) + u" through descriptors of processes that ended while they were looked at";
      return r;
    }
    const bool ended = std::find(fEnded.begin(), fEnded.end(), named) != fEnded.end();
    const String none = fUnreadable || fUnreadableMet ? u"no descriptor that user " + IntToStr(::geteuid()) + u" may read"
                                    : String(u"no descriptor that can be read");
    r.who = ended ? u"held through " + none + u" (process " + IntToStr(named) + u", which took it, has ended)"
                  : Pid(named) + u" through " + none;
    return r;
  }

 private:
  const TTarget& fTarget;
  std::vector<pid_t>& fKnown;
  std::unordered_set<pid_t>& fSearched;
  bool& fUnreadableMet;
  const bool fEvery;
  std::vector<TGroup> fGroups;
  std::vector<pid_t> fNamed, fEnded;
  std::unordered_set<pid_t> fLooked;
  bool fWritable = false;
  bool fUnreadable = false;  // a process whose descriptors could not be read
  bool fVanished = false;    // descriptors not told apart: one's process ended
  bool fUnlocked = false;    // a descriptor of the file that held no lock when read
  String fUntold;            // why kcmp could not tell descriptors apart

  static String Pid(long aPid) { return u"held by process " + IntToStr(aPid); }

  TGroup& GroupOf(const TFlock& aLock) {
    for (TGroup& g : fGroups)
      if (g.lock.pid == aLock.pid && g.lock.exclusive == aLock.exclusive) return g;
    fGroups.push_back(TGroup{aLock, 0, {}});
    return fGroups.back();
  }

  // The process a line names that is not known to hold another file's lock
  // (a twin's): the one the lines say of the file.
  pid_t Named() const {
    for (const TGroup& g : fGroups)
      if (std::none_of(g.found.begin(), g.found.end(), [](const TDescriptor& d) { return d.twin; }))
        return static_cast<pid_t>(g.lock.pid);
    return static_cast<pid_t>(fGroups.front().lock.pid);
  }

  const TDescriptor* FirstOwn() const {
    for (const TGroup& g : fGroups)
      for (const TDescriptor& d : g.found)
        if (!d.twin) return &d;
    return nullptr;
  }

  // Adds a process's descriptors: its own table and that of each thread
  // that has one of its own.
  TLook Look(pid_t aPid) {
    if (!fLooked.insert(aPid).second) return TLook::kRead;
    std::vector<TDescriptor> found;
    const std::string base = ProcPath(aPid, "");
    TLook look = TaskDescriptors(base, aPid, aPid, fTarget, found, fUnlocked);
    // The task folder has a link for each thread beside its own two: most
    // processes have one thread, and no other table.
    struct stat tasks {};
    const bool threads = ::stat((base + "/task").c_str(), &tasks) != 0 || tasks.st_nlink != 3;
    if (look == TLook::kRead && threads) {
      if (DIR* d = ::opendir((base + "/task").c_str())) {
        while (const dirent* e = ::readdir(d)) {
          if (!IsNumber(e->d_name)) continue;
          const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
          // A thread that shares the process's table has nothing more. Where
          // that cannot be asked, its table is read too: what it holds is
          // accounted for by its lock line all the same.
          if (tid == aPid || ::syscall(SYS_kcmp, aPid, tid, KCMP_FILES, 0, 0) == 0) continue;
          if (TaskDescriptors(base + "/task/" + e->d_name, tid, aPid, fTarget, found, fUnlocked) == TLook::kCannot)
            look = TLook::kCannot;
        }
        ::closedir(d);
      }
    }
    if (look == TLook::kCannot) fUnreadable = true;
    for (const TDescriptor& d : found) Add(d);
    return look;
  }

  void Add(const TDescriptor& aNew) {
    if (aNew.writable && !aNew.twin) fWritable = true;
    // A lock that no line showed (taken after /proc/locks was read) has no
    // group; it is no help in accounting for the lines.
    for (TGroup& g : fGroups)
      if (g.lock.pid == aNew.lock.pid && g.lock.exclusive == aNew.lock.exclusive) g.found.push_back(aNew);
  }

  // The descriptions found in a group: one where the group has one line,
  // else as kcmp tells them apart.
  size_t Descriptions(const TGroup& g) {
    if (g.found.empty()) return 0;
    if (g.lines == 1) {
      // Both the file's own and a twin's: the lines changed meanwhile.
      const auto twins = std::count_if(g.found.begin(), g.found.end(), [](const TDescriptor& d) { return d.twin; });
      return twins == 0 || static_cast<size_t>(twins) == g.found.size() ? 1 : 2;
    }
    std::vector<const TDescriptor*> distinct;
    for (const TDescriptor& d : g.found) {
      bool same = false;
      for (const TDescriptor* o : distinct) {
        const long cmp = ::syscall(SYS_kcmp, o->task, d.task, KCMP_FILE, o->fd, d.fd);
        if (cmp == 0) {
          same = true;
          break;
        }
        if (cmp < 0) {
          const int err = errno;
          if (KcmpRefusal(err) || (err == ESRCH && ::access(ProcPath(o->task, "").c_str(), F_OK) == 0 &&
                                   ::access(ProcPath(d.task, "").c_str(), F_OK) == 0))
            fUntold = UTF8ToString(std::strerror(err));
          else
            fVanished = true;
          return 0;
        }
      }
      if (!same) distinct.push_back(&d);
    }
    return distinct.size();
  }

  // Every line has a description found for it.
  bool Accounted() {
    for (const TGroup& g : fGroups)
      if (Descriptions(g) != static_cast<size_t>(g.lines)) return false;
    return true;
  }

  // The processes in /proc not searched yet.
  std::vector<pid_t> Listed() const {
    std::vector<pid_t> pids;
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = IsNumber(e->d_name) ? static_cast<pid_t>(std::atol(e->d_name)) : 0;
        if (pid > 0 && fLooked.count(pid) == 0 && fSearched.count(pid) == 0) pids.push_back(pid);
      }
      ::closedir(proc);
    }
    return pids;
  }

  // Every other process not searched yet, until the descriptors are found:
  // on a start's first search every process, on later ones those made
  // since. A descriptor handed on lies most likely in a process made after
  // the one that took the lock: the newest are looked at first, and those
  // made during a search are looked at after it.
  void LookEverywhere() {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<pid_t> fresh = Listed();
      if (fresh.empty()) return;
      // Numbers are given in turn and start again from the bottom once
      // they reach the top: the newest is the one given last, and the ones
      // below it back to the wrap.
      const long last = NumberOf("/proc/sys/kernel/ns_last_pid"), top = NumberOf("/proc/sys/kernel/pid_max");
      auto age = [&](pid_t p) { return top > last && last > 0 ? (last - p + top) % top : -static_cast<long>(p); };
      std::sort(fresh.begin(), fresh.end(), [&](pid_t a, pid_t b) { return age(a) < age(b); });
      for (pid_t pid : fresh) {
        fSearched.insert(pid);
        Look(pid);
        if (fWritable || Accounted()) return;
      }
    }
  }
};

}  // namespace

struct TLockSearch::TState : TSearchState {};

TLockSearch::TLockSearch(std::chrono::steady_clock::time_point aDeadline)
    : fState(std::make_shared<TState>()), fDeadline(aDeadline) {}

TLockSearch::~TLockSearch() = default;

bool TLockSearch::EveryLockShows() const {
  // Read once, where a start first needs it (a free lock never does).
  if (!fEveryKnown) {
    fState->every = lockdescriptors::SeesEveryLock();
    fEveryKnown = true;
  }
  return fState->every;
}

TLockDescriptors TLockSearch::Look(int aFd, const struct stat& aFile) {
  TLockDescriptors timedOut;
  timedOut.kind = TLockDescriptors::ldUnknown;
  timedOut.who = u"held by a process whose descriptors could not all be looked at within " +
                 IntToStr(static_cast<int64_t>(kLockSearchTime.count())) + u" seconds";
  if (fTimedOut || std::chrono::steady_clock::now() >= fDeadline) return timedOut;
  // The look runs on a thread of its own, so that nothing it reads, however
  // stalled, can hold the start past its deadline; a look left behind works
  // on what it shares with no one but this object's state, which no later
  // look uses.
  struct TJob {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    TLockDescriptors result;
  };
  auto job = std::make_shared<TJob>();
  auto state = fState;
  const struct stat file = aFile;
  const TKey key = KeyOf(aFd, aFile);
  EveryLockShows();
  auto look = [job, state, file, key] {
    const TTarget target{file, key};
    TLockDescriptors r = TOneLook(target, *state).Run();
    std::lock_guard<std::mutex> hold(job->m);
    job->result = std::move(r);
    job->finished = true;
    job->done.notify_one();
  };
  std::thread worker;
  try {
    worker = std::thread(look);
  } catch (const std::system_error&) {
    // No thread to be had (a limit of processes reached): the look runs
    // here, without the deadline's guard.
    look();
    return job->result;
  }
  std::unique_lock<std::mutex> wait(job->m);
  if (!job->done.wait_until(wait, fDeadline, [&] { return job->finished; })) {
    wait.unlock();
    worker.detach();
    fTimedOut = true;
    return timedOut;
  }
  TLockDescriptors r = job->result;
  wait.unlock();
  worker.join();
  return r;
}

namespace lockdescriptors {

bool SeesEveryLock() {
  // /proc shows the locks of the process namespace it was mounted for and of
  // those below it; a process of the first namespace shows in no other's.
  // This process, or the nearest of its forebears that /proc shows and lets
  // be looked at, tells.
  std::string task = "/proc/self";
  for (int hop = 0; hop < 64; ++hop) {
    struct stat ns {};
    if (::stat((task + "/ns/pid").c_str(), &ns) == 0 && ns.st_ino == kFirstPidNs) return true;
    long long parent = 0;
    if (!StatusNumber(task, "PPid:", parent) || parent <= 0) return false;
    task = ProcPath(static_cast<pid_t>(parent), "");
  }
  return false;
}

}  // namespace lockdescriptors

}  // namespace zt
