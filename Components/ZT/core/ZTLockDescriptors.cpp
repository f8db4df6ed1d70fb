#include "ZTLockDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ZTRunTime.h"

namespace zt {
namespace {

// The inode number the kernel gives the machine's first process namespace.
constexpr ino_t kFirstPidNs = 0xEFFFFFFCU;
// Looks through /proc for a descriptor that was handed on: the processes
// listed, then those made meanwhile, a few times over.
constexpr int kRounds = 4;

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

// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", a line of /proc/locks
// or what follows "lock:" in a descriptor's fdinfo: true where it is a
// flock held on inode aIno, with the process that took it and the device
// and inode as the kernel writes them. A waiter has "->" after the number
// and holds nothing.
bool FlockOn(const std::string& aLine, ino_t aIno, long& aPid, std::string& aDevIno) {
  std::istringstream in(aLine);
  std::string number, type, advice, access;
  if (!(in >> number >> type) || type != "FLOCK") return false;
  if (!(in >> advice >> access >> aPid >> aDevIno)) return false;
  unsigned int major = 0, minor = 0;
  unsigned long long ino = 0;
  return std::sscanf(aDevIno.c_str(), "%x:%x:%llu", &major, &minor, &ino) == 3 && ino == aIno;
}

// /proc is this process's own (not one of another process namespace's).
bool ProcIsOurs() {
  char link[32] = {};
  const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
  return n > 0 && std::string(link, static_cast<size_t>(n)) == std::to_string(::getpid());
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// " of user 65534": the real user of a task (/proc/PID or its thread's
// folder), who started it where it runs a set-user-id program, as this
// process's user namespace sees it; empty where it cannot be read.
String OfUser(const std::string& aTask) {
  std::string status;
  if (ReadWhole(aTask + "/status", status) != 0) return String();
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return String();
  return u" of user " + IntToStr(std::strtoll(status.c_str() + at + 5, nullptr, 10));
}

// A descriptor through which a flock on the file is held.
struct TDescriptor {
  pid_t task;  // the process, or the thread whose descriptor table it is in
  pid_t process;
  int fd;
  bool writable;
  std::string devIno;  // as /proc/locks writes the lock's file
  String user;         // " of user 65534", read while the task kept it
};

enum class TLook { kRead, kCannot };

// What aInfo, one read of /proc/TASK/fdinfo/N of a descriptor on aFile,
// says: whether a flock on the file is held through it, with the lock's
// dev:ino and the descriptor's access mode. false where it holds none.
bool HoldsFlock(const std::string& aInfo, const struct stat& aFile, bool& aWritable, std::string& aDevIno) {
  std::istringstream lines(aInfo);
  bool holds = false, flags = false;
  for (std::string line; std::getline(lines, line);) {
    long pid = 0;
    if (line.rfind("flags:", 0) == 0) {
      aWritable = (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
      flags = true;
    } else if (line.rfind("lock:", 0) == 0 && FlockOn(line.substr(5), aFile.st_ino, pid, aDevIno)) {
      holds = true;
    }
  }
  return holds && flags;
}

// The descriptors of one task (/proc/PID or /proc/PID/task/TID) on aFile
// through which a flock is held, added to aOut. kRead also for a task that
// has gone.
TLook TaskDescriptors(const std::string& aTask, pid_t aTid, pid_t aPid, const struct stat& aFile,
                      std::vector<TDescriptor>& aOut) {
  DIR* d = ::opendir((aTask + "/fd").c_str());
  if (!d) return errno == ENOENT || errno == ESRCH ? TLook::kRead : TLook::kCannot;
  TLook look = TLook::kRead;
  while (const dirent* e = ::readdir(d)) {
    if (!IsNumber(e->d_name)) continue;
    const std::string fd = aTask + "/fd/" + e->d_name;
    struct stat st {};
    if (::stat(fd.c_str(), &st) != 0) {
      if (errno == EACCES || errno == EPERM) look = TLook::kCannot;
      continue;  // closed meanwhile, or a descriptor with nothing to stat
    }
    if (!SameInode(st, aFile)) continue;
    // Read before the descriptor is: where that is still there afterwards,
    // so was the task.
    const String user = OfUser(aTask);
    std::string info;
    if (const int err = ReadWhole(aTask + "/fdinfo/" + e->d_name, info); err != 0) {
      if (err != ENOENT && err != ESRCH) look = TLook::kCannot;
      continue;
    }
    TDescriptor found{aTid, aPid, std::atoi(e->d_name), true, {}, user};
    // The number may have been closed and given to another file between the
    // looks: the lock counts only where the number led to aFile after them.
    if (HoldsFlock(info, aFile, found.writable, found.devIno) && ::stat(fd.c_str(), &st) == 0 && SameInode(st, aFile))
      aOut.push_back(found);
  }
  ::closedir(d);
  return look;
}

// The same for a process: its own descriptor table and that of each thread
// that has one of its own.
TLook ProcessDescriptors(pid_t aPid, const struct stat& aFile, std::vector<TDescriptor>& aOut) {
  const std::string base = ProcPath(aPid, "");
  TLook look = TaskDescriptors(base, aPid, aPid, aFile, aOut);
  DIR* d = ::opendir((base + "/task").c_str());
  if (!d) return errno == ENOENT || errno == ESRCH ? look : TLook::kCannot;
  while (const dirent* e = ::readdir(d)) {
    if (!IsNumber(e->d_name)) continue;
    const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
    if (tid == aPid || ::syscall(SYS_kcmp, aPid, tid, KCMP_FILES, 0, 0) == 0) continue;
    if (TaskDescriptors(base + "/task/" + e->d_name, tid, aPid, aFile, aOut) == TLook::kCannot) look = TLook::kCannot;
  }
  ::closedir(d);
  return look;
}

// The flocks on one file and the descriptors found that hold them. Each
// open file description holds at most one flock on a file, so the flocks
// are accounted for once as many descriptions are found as /proc/locks
// has lines of the file.
class TSearch {
 public:
  explicit TSearch(const struct stat& aFile) : fFile(aFile) {}

  std::vector<long> pids;            // of the lines on the file's inode, in their order
  std::vector<std::string> devInos;  // the same lines' dev:ino

  // Adds a process's descriptors; kCannot where they cannot be read.
  TLook Look(pid_t aPid) {
    if (std::find(fLooked.begin(), fLooked.end(), aPid) != fLooked.end()) return TLook::kRead;
    fLooked.push_back(aPid);
    std::vector<TDescriptor> found;
    const TLook look = ProcessDescriptors(aPid, fFile, found);
    for (const TDescriptor& d : found) Add(d);
    return look;
  }

  // Every other process, until the descriptors are found. A descriptor
  // handed on lies most likely in a process made after the one that took
  // the lock: the newest are looked at first, and those made during a look
  // are looked at after it.
  void LookEverywhere() {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<pid_t> fresh = Listed();
      if (fresh.empty()) return;
      std::sort(fresh.rbegin(), fresh.rend());
      for (pid_t pid : fresh) {
        Look(pid);
        if (fWritable || AllFound()) return;
      }
    }
  }

  bool Writable() const { return fWritable; }
  bool Untold() const { return fUntold; }
  // Every flock on the file has a description found for it.
  bool AllFound() const {
    if (fFound.empty()) return false;
    const auto lines = std::count(devInos.begin(), devInos.end(), fFound.front().devIno);
    return static_cast<size_t>(lines) == fFound.size();
  }
  const TDescriptor& First() const { return fFound.front(); }

 private:
  const struct stat& fFile;
  std::vector<pid_t> fLooked;
  std::vector<TDescriptor> fFound;  // one per open file description
  bool fWritable = false;
  bool fUntold = false;  // two descriptors that could not be told apart

  // The processes in /proc not looked at yet.
  std::vector<pid_t> Listed() const {
    std::vector<pid_t> pids;
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = IsNumber(e->d_name) ? static_cast<pid_t>(std::atol(e->d_name)) : 0;
        if (pid > 0 && std::find(fLooked.begin(), fLooked.end(), pid) == fLooked.end()) pids.push_back(pid);
      }
      ::closedir(proc);
    }
    return pids;
  }

  void Add(const TDescriptor& aNew) {
    if (aNew.writable) fWritable = true;
    for (const TDescriptor& d : fFound) {
      const long same = ::syscall(SYS_kcmp, d.task, aNew.task, KCMP_FILE, d.fd, aNew.fd);
      if (same == 0) return;
      if (same < 0) fUntold = true;
    }
    fFound.push_back(aNew);
  }
};

String Pid(long aPid) { return u"held by process " + IntToStr(aPid); }

}  // namespace

namespace lockdescriptors {

bool SeesEveryLock() {
  struct stat ns {};
  return ::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino == kFirstPidNs && ProcIsOurs();
}

}  // namespace lockdescriptors

TLockDescriptors FindLockDescriptors(const struct stat& aFile) {
  TLockDescriptors r;
  std::string locks;
  if (const int err = ReadWhole("/proc/locks", locks); err != 0) {
    r.kind = TLockDescriptors::ldUnknown;
    r.who = u"held by a process that cannot be looked up (/proc/locks: " + UTF8ToString(std::strerror(err)) + u")";
    return r;
  }
  TSearch s(aFile);
  std::istringstream lines(locks);
  for (std::string line; std::getline(lines, line);) {
    long pid = 0;
    std::string devIno;
    if (!FlockOn(line, aFile.st_ino, pid, devIno)) continue;
    s.pids.push_back(pid);
    s.devInos.push_back(devIno);
  }
  if (s.pids.empty()) return r;
  const bool every = lockdescriptors::SeesEveryLock();
  r.kind = TLockDescriptors::ldUnknown;
  // A process number of 0 is one this /proc cannot name (in the first
  // namespace: one whose number is gone); a negative one is another
  // machine's (a lock of a network file system's server).
  for (long pid : s.pids) {
    if (pid < 0 || (pid == 0 && !every)) {
      r.who = kLockHolderNotVisible;
      return r;
    }
  }
  // The processes that took the locks first; where one keeps no
  // descriptor of it, any process may.
  String unread;
  for (long pid : s.pids) {
    if (pid == 0) continue;
    // Read before the look: where the look finds the process, it was the
    // same one.
    const String user = OfUser(ProcPath(static_cast<pid_t>(pid), ""));
    if (s.Look(static_cast<pid_t>(pid)) == TLook::kRead || !unread.empty()) continue;
    unread = Pid(pid) + user + u", whose descriptors user " + IntToStr(::geteuid()) + u" may not read";
  }
  if (!s.Writable() && !s.AllFound() && unread.empty()) s.LookEverywhere();
  if (s.Writable()) {
    r.kind = TLockDescriptors::ldWritable;
    return r;
  }
  if (s.AllFound() && !s.Untold()) {
    const TDescriptor& d = s.First();
    const String held = Pid(d.process) + d.user;
    if (!every) {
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
  // The process named: the first that /proc/locks gives a number.
  const auto named = std::find_if(s.pids.begin(), s.pids.end(), [](long p) { return p > 0; });
  // Descriptors that could not be told apart (one of their processes ended
  // between the looks) tell no more than none.
  r.again = true;
  if (named == s.pids.end())
    r.who = kLockHolderNotVisible;
  else
    r.who = Pid(*named) + (s.Untold() ? u" through descriptors that cannot be told apart"
                                      : u" through no descriptor that can be read");
  return r;
}

}  // namespace zt
