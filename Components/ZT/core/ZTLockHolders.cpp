#include "ZTLockHolders.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <tuple>

#include "ZTRunTime.h"

namespace zt {
namespace {

constexpr int kCapDacOverride = 1;
constexpr int kCapFowner = 3;
constexpr int kCapSysPtrace = 19;
// The inode numbers the kernel gives the machine's first user and process
// namespaces.
constexpr ino_t kFirstUserNs = 0xEFFFFFFDU;
constexpr ino_t kFirstPidNs = 0xEFFFFFFCU;
constexpr unsigned kWriteSearch = 3;
// Seconds by which a process's start, read to the clock tick from a boot
// time given to the second, must come before a file's birth to count as
// earlier.
constexpr double kClockMargin = 2;

String SysText(int err) { return UTF8ToString(std::strerror(err)); }

bool HasCap(uint64_t aCaps, int aCap) { return (aCaps >> aCap) & 1; }

std::string ProcPath(pid_t aPid, const char* aRest) { return "/proc/" + std::to_string(aPid) + aRest; }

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

// File systems by the magic number statfs gives: those whose permissions
// this machine's kernel decides from the mode and the ACL, and those where
// another machine or a daemon does.
struct TFileSystem {
  uint32_t magic;
  const char* name;
  bool local;
};
constexpr TFileSystem kFileSystems[] = {
    {0xEF53, "ext4", true},          {0x58465342, "xfs", true},      {0x9123683E, "btrfs", true},
    {0x01021994, "tmpfs", true},     {0x858458F6, "ramfs", true},    {0x794C7630, "overlay", true},
    {0xF2F52010, "f2fs", true},      {0x3153464A, "jfs", true},      {0x52654973, "reiserfs", true},
    {0x2FC12FC1, "zfs", true},       {0xCA451A4E, "bcachefs", true}, {0x3434, "nilfs2", true},
    {0x4D44, "vfat", true},          {0x2011BAB0, "exfat", true},    {0x6969, "nfs", false},
    {0x517B, "smb", false},          {0xFF534D42, "cifs", false},    {0xFE534D42, "smb2", false},
    {0x65735546, "fuse", false},     {0x01021997, "9p", false},      {0x00C36400, "ceph", false},
    {0x6B414653, "afs", false},      {0x5346414F, "afs", false},     {0x73757245, "coda", false},
    {0x01161970, "gfs2", false},     {0x7461636F, "ocfs2", false},
};

// Why the folder's file system leaves the answer to someone else; empty
// where this machine decides it.
String FileSystemUnknown(const std::string& aFolder) {
  struct statfs fs {};
  if (::statfs(aFolder.c_str(), &fs) != 0) return u"its folder's file system cannot be read (" + SysText(errno) + u")";
  const auto magic = static_cast<uint32_t>(fs.f_type);
  for (const TFileSystem& f : kFileSystems) {
    if (f.magic != magic) continue;
    if (f.local) return String();
    return u"its folder's file system (" + UTF8ToString(f.name) + u") decides who may write it, not this machine";
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", magic);
  return u"who may write its folder cannot be told on its file system (type " + UTF8ToString(hex) + u")";
}

// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", a line of /proc/locks
// or what follows "lock:" in a descriptor's fdinfo: true with the process
// that took it where it is a flock held on dev:ino. A waiter has "->" after
// the number and holds nothing.
bool HeldFlockOn(const std::string& aLine, dev_t aDev, ino_t aIno, long& aPid) {
  std::istringstream in(aLine);
  std::string number, type, advice, access, devIno;
  if (!(in >> number >> type) || type != "FLOCK") return false;
  if (!(in >> advice >> access >> aPid >> devIno)) return false;
  unsigned int major = 0, minor = 0;
  unsigned long long ino = 0;
  if (std::sscanf(devIno.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3) return false;
  return major == ::major(aDev) && minor == ::minor(aDev) && ino == aIno;
}

// /proc is this process's own (not one of another process namespace's).
bool ProcIsOurs() {
  char link[32] = {};
  const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
  return n > 0 && std::string(link, static_cast<size_t>(n)) == std::to_string(::getpid());
}

// Whether the descriptors of one task (/proc/PID or /proc/PID/task/TID)
// hold a flock on dev:ino. kNo also for a task that has gone.
enum class TKeeps { kNo, kYes, kCannotLook };
TKeeps TaskKeepsLock(const std::string& aTask, dev_t aDev, ino_t aIno) {
  DIR* d = ::opendir((aTask + "/fdinfo").c_str());
  if (!d) return errno == ENOENT || errno == ESRCH ? TKeeps::kNo : TKeeps::kCannotLook;
  TKeeps keeps = TKeeps::kNo;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string info;
    const int err = ReadWhole(aTask + "/fdinfo/" + e->d_name, info);
    if (err == ENOENT || err == ESRCH) continue;  // closed meanwhile
    if (err != 0) {
      keeps = TKeeps::kCannotLook;
      continue;
    }
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
      long pid = 0;
      if (line.rfind("lock:", 0) == 0 && HeldFlockOn(line.substr(5), aDev, aIno, pid)) {
        ::closedir(d);
        return TKeeps::kYes;
      }
    }
  }
  ::closedir(d);
  return keeps;
}

// The same for a process: its own descriptor table and that of each thread
// that has one of its own.
TKeeps ProcessKeepsLock(pid_t aPid, dev_t aDev, ino_t aIno) {
  const std::string base = ProcPath(aPid, "");
  TKeeps keeps = TaskKeepsLock(base, aDev, aIno);
  if (keeps == TKeeps::kYes) return keeps;
  DIR* d = ::opendir((base + "/task").c_str());
  if (!d) return errno == ENOENT || errno == ESRCH ? keeps : TKeeps::kCannotLook;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
    if (tid == aPid || ::syscall(SYS_kcmp, aPid, tid, KCMP_FILES, 0, 0) == 0) continue;
    const TKeeps task = TaskKeepsLock(base + "/task/" + e->d_name, aDev, aIno);
    if (task == TKeeps::kYes) {
      keeps = task;
      break;
    }
    if (task == TKeeps::kCannotLook) keeps = task;
  }
  ::closedir(d);
  return keeps;
}

// When process aPid started, in seconds of the wall clock; -1 where that
// cannot be read. The command name in /proc/PID/stat may hold spaces and
// brackets: the fields are counted from its last ')'.
double StartedAt(pid_t aPid) {
  std::string stat, machine;
  if (ReadWhole(ProcPath(aPid, "/stat"), stat) != 0 || ReadWhole("/proc/stat", machine) != 0) return -1;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 to 21, then 22: the start in clock ticks after the boot.
  for (int i = 3; i <= 21 && fields >> field;) ++i;
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return -1;
  const size_t at = machine.find("\nbtime ");
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (at == std::string::npos || ticksPerSecond <= 0) return -1;
  return std::strtod(machine.c_str() + at + 7, nullptr) + static_cast<double>(ticks) / ticksPerSecond;
}

bool Mapped(const std::string& aMap, unsigned long aId) {
  std::istringstream lines(aMap);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    unsigned long inside = 0, outside = 0, count = 0;
    if ((in >> inside >> outside >> count) && aId >= outside && aId - outside < count) return true;
  }
  return false;
}

// Whether the capabilities of process aPid reach an inode of aUid:aGid:
// only where the inode's owner and group are mapped into its user
// namespace (all are, in the machine's first one). Read from the first
// namespace, a map's outside ids are the inode's own; from another, only a
// holder in this process's own namespace can be placed.
TFolderRights::TAnswer CapsReach(pid_t aPid, uid_t aUid, gid_t aGid, String& aWhy) {
  struct stat ours {}, theirs {};
  if (::stat("/proc/self/ns/user", &ours) != 0) {
    aWhy = u"this process's user namespace cannot be looked at (" + SysText(errno) + u")";
    return TFolderRights::raUnknown;
  }
  if (ours.st_ino != kFirstUserNs) {
    if (::stat(ProcPath(aPid, "/ns/user").c_str(), &theirs) == 0 && theirs.st_ino == ours.st_ino &&
        theirs.st_dev == ours.st_dev)
      return TFolderRights::raYes;
    aWhy = u"its user namespace cannot be placed from this one";
    return TFolderRights::raUnknown;
  }
  std::string uids, gids;
  int err = ReadWhole(ProcPath(aPid, "/uid_map"), uids);
  if (err == 0) err = ReadWhole(ProcPath(aPid, "/gid_map"), gids);
  if (err != 0) {
    aWhy = u"its user namespace's map cannot be read (" + SysText(err) + u")";
    return TFolderRights::raUnknown;
  }
  return Mapped(uids, aUid) && Mapped(gids, aGid) ? TFolderRights::raYes : TFolderRights::raNo;
}

struct TJudged {
  TLockHolders::TKind kind = TLockHolders::hkUnknown;
  String text;
  bool ended = false;
};

// One process that holds the lock on aFile: may it write the folder?
TJudged JudgeProcess(pid_t aPid, const TFolderRights& aRights, const struct stat& aFile) {
  const String process = u"held by process " + IntToStr(aPid);
  TProcessAccount a;
  const int err = lockholders::ReadProcessAccount(aPid, a);
  if (err == ENOENT || err == ESRCH) {
    // Gone, or hidden from this user (hidepid): the signal check tells.
    if (ProcIsOurs() && ::kill(aPid, 0) != 0 && errno == ESRCH) return {TLockHolders::hkUnknown, String(), true};
    return {TLockHolders::hkUnknown, process + u", whose user cannot be read here"};
  }
  if (err != 0) return {TLockHolders::hkUnknown, process + u", whose user cannot be read here (" + SysText(err) + u")"};
  if (a.zombie) return {TLockHolders::hkUnknown, String(), true};
  // A set-user-id or set-group-id program (su waiting for a password, say)
  // is no run of a program that takes this lock: it counts as the user who
  // started it, without capabilities.
  const bool setId = a.ruid != a.euid || a.rgid != a.egid;
  TFolderRights::TAccount who;
  who.uid = setId ? a.ruid : a.fsuid;
  who.gid = setId ? a.rgid : a.fsgid;
  who.groups = a.groups;
  const String text = process + u" of user " + IntToStr(who.uid);
  const struct stat& folder = aRights.Folder();
  const bool sticky = folder.st_mode & S_ISVTX;
  // A capability counts only where it is needed, and where it reaches the
  // inode it is needed for.
  String why;
  auto capCounts = [&](int aCap, const struct stat& aInode) {
    if (setId || !HasCap(a.capEff, aCap)) return TFolderRights::raNo;
    return CapsReach(aPid, aInode.st_uid, aInode.st_gid, why);
  };
  TFolderRights::TAnswer writes = aRights.MayWrite(who, why);
  if (writes == TFolderRights::raNo) {
    const TFolderRights::TAnswer dac = capCounts(kCapDacOverride, folder);
    if (dac == TFolderRights::raUnknown) return {TLockHolders::hkUnknown, text + u", whose capabilities' reach cannot be told (" + why + u")"};
    writes = dac;
  }
  if (writes == TFolderRights::raUnknown) return {TLockHolders::hkUnknown, text + u": " + why};
  if (writes == TFolderRights::raNo) return {TLockHolders::hkStrangers, text};
  // In a sticky folder a writer must also be able to replace the file.
  if (sticky && who.uid != folder.st_uid && who.uid != aFile.st_uid) {
    const TFolderRights::TAnswer fowner = capCounts(kCapFowner, aFile);
    if (fowner == TFolderRights::raUnknown) return {TLockHolders::hkUnknown, text + u", whose capabilities' reach cannot be told (" + why + u")"};
    if (fowner == TFolderRights::raNo) return {TLockHolders::hkStrangers, text};
  }
  return {TLockHolders::hkWriter, text};
}

// The birth of the file at aPath, where it is still aFile; -1 where unknown.
double FileMade(const std::string& aPath, const struct stat& aFile) {
  struct statx x {};
  if (::statx(AT_FDCWD, aPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO, &x) != 0 ||
      !(x.stx_mask & STATX_BTIME) || x.stx_ino != aFile.st_ino || ::makedev(x.stx_dev_major, x.stx_dev_minor) != aFile.st_dev)
    return -1;
  return static_cast<double>(x.stx_btime.tv_sec) + x.stx_btime.tv_nsec / 1e9;
}

}  // namespace

TFolderRights::TFolderRights(const std::string& aFolder) {
  fKnown = ::stat(aFolder.c_str(), &fFolder) == 0;
  if (!fKnown) {
    fUnknown = u"its folder cannot be looked at (" + SysText(errno) + u")";
    return;
  }
  fUnknown = FileSystemUnknown(aFolder);
  if (!fUnknown.empty()) return;
  acl_t acl = ::acl_get_file(aFolder.c_str(), ACL_TYPE_ACCESS);
  if (!acl) {
    if (errno != ENOTSUP && errno != EOPNOTSUPP) {
      fUnknown = u"its folder's ACL cannot be read (" + SysText(errno) + u")";
      return;
    }
    // No ACLs on this file system: the mode bits decide.
    const mode_t m = fFolder.st_mode;
    fEntries = {{ACL_USER_OBJ, 0, static_cast<unsigned>((m >> 6) & 7)},
                {ACL_GROUP_OBJ, 0, static_cast<unsigned>((m >> 3) & 7)},
                {ACL_OTHER, 0, static_cast<unsigned>(m & 7)}};
    return;
  }
  acl_entry_t e;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &e) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_permset_t perms = nullptr;
    if (::acl_get_tag_type(e, &tag) != 0 || ::acl_get_permset(e, &perms) != 0) {
      fUnknown = u"its folder's ACL cannot be read (" + SysText(errno) + u")";
      break;
    }
    unsigned id = 0;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      void* q = ::acl_get_qualifier(e);
      if (!q) {
        fUnknown = u"its folder's ACL cannot be read (" + SysText(errno) + u")";
        break;
      }
      id = tag == ACL_USER ? *static_cast<uid_t*>(q) : *static_cast<gid_t*>(q);
      ::acl_free(q);
    }
    const unsigned bits = (::acl_get_perm(perms, ACL_READ) == 1 ? 4U : 0U) |
                          (::acl_get_perm(perms, ACL_WRITE) == 1 ? 2U : 0U) |
                          (::acl_get_perm(perms, ACL_EXECUTE) == 1 ? 1U : 0U);
    fEntries.push_back({static_cast<int>(tag), id, bits});
  }
  ::acl_free(acl);
}

// The kernel's check of an access ACL for write and search: the owner's
// entry, else a named user's (under the mask), else the owning and named
// groups the account is in (under the mask; one that grants it decides),
// else, where it is in none of them, the others' entry.
TFolderRights::TAnswer TFolderRights::MayWrite(const TAccount& aWho, String& aWhy) const {
  if (!fUnknown.empty()) {
    aWhy = fUnknown;
    return raUnknown;
  }
  if (aWho.dacOverride) return raYes;
  auto grants = [](unsigned p) { return (p & kWriteSearch) == kWriteSearch ? raYes : raNo; };
  auto inGroup = [&](unsigned g) {
    return g == aWho.gid || std::find(aWho.groups.begin(), aWho.groups.end(), g) != aWho.groups.end();
  };
  unsigned mask = 7, other = 0;
  for (const TEntry& e : fEntries) {
    if (e.tag == ACL_MASK) mask = e.perms;
    if (e.tag == ACL_OTHER) other = e.perms;
  }
  for (const TEntry& e : fEntries)
    if (e.tag == ACL_USER_OBJ && aWho.uid == fFolder.st_uid) return grants(e.perms);
  for (const TEntry& e : fEntries)
    if (e.tag == ACL_USER && e.id == aWho.uid) return grants(e.perms & mask);
  bool inAny = false;
  for (const TEntry& e : fEntries) {
    if (!(e.tag == ACL_GROUP_OBJ ? inGroup(fFolder.st_gid) : e.tag == ACL_GROUP && inGroup(e.id))) continue;
    inAny = true;
    if (grants(e.perms) == raYes) return grants(e.perms & mask);
  }
  return inAny ? raNo : grants(other);
}

namespace lockholders {

int ReadProcessAccount(pid_t aPid, TProcessAccount& a) {
  std::string status;
  if (const int err = ReadWhole(ProcPath(aPid, "/status"), status); err != 0) return err;
  int found = 0;
  std::istringstream lines(status);
  for (std::string l; std::getline(lines, l);) {
    const size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = l.substr(0, colon);
    std::istringstream in(l.substr(colon + 1));
    unsigned long r = 0, e = 0, s = 0, fs = 0;
    if (key == "State") {
      std::string state;
      in >> state;
      a.zombie = state == "Z" || state == "X";
      found |= 1;
    } else if (key == "Uid" && (in >> r >> e >> s >> fs)) {
      a.ruid = static_cast<uid_t>(r);
      a.euid = static_cast<uid_t>(e);
      a.fsuid = static_cast<uid_t>(fs);
      found |= 2;
    } else if (key == "Gid" && (in >> r >> e >> s >> fs)) {
      a.rgid = static_cast<gid_t>(r);
      a.egid = static_cast<gid_t>(e);
      a.fsgid = static_cast<gid_t>(fs);
      found |= 4;
    } else if (key == "Groups") {
      for (unsigned long g; in >> g;) a.groups.push_back(static_cast<gid_t>(g));
      found |= 8;
    } else if (key == "CapEff") {
      std::string hex;
      in >> hex;
      a.capEff = std::strtoull(hex.c_str(), nullptr, 16);
      found |= 16;
    }
  }
  return found == 31 ? 0 : EINVAL;
}

bool CanLookAtEveryProcess() {
  TProcessAccount self;
  if (ReadProcessAccount(::getpid(), self) != 0 || !HasCap(self.capEff, kCapSysPtrace)) return false;
  struct stat user {}, pid {};
  return ::stat("/proc/self/ns/user", &user) == 0 && user.st_ino == kFirstUserNs &&
         ::stat("/proc/self/ns/pid", &pid) == 0 && pid.st_ino == kFirstPidNs && ProcIsOurs();
}

bool ProcessesKeepingLock(dev_t aDev, ino_t aIno, double aFileMade, std::vector<pid_t>& aPids) {
  aPids.clear();
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool complete = true;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    switch (ProcessKeepsLock(pid, aDev, aIno)) {
      case TKeeps::kYes:
        aPids.push_back(pid);
        break;
      case TKeeps::kCannotLook:
        // One that started before the file was made did not get its
        // descriptor by a fork of the process that opened it.
        if (aFileMade <= 0) {
          complete = false;
        } else if (const double started = StartedAt(pid); started < 0 || started + kClockMargin >= aFileMade) {
          complete = false;
        }
        break;
      case TKeeps::kNo:
        break;
    }
  }
  ::closedir(proc);
  return complete;
}

}  // namespace lockholders

TLockHolders FindLockHolders(const std::string& aPath, const struct stat& aFile, const TFolderRights& aRights) {
  TLockHolders h;
  std::string locks;
  if (const int err = ReadWhole("/proc/locks", locks); err != 0) {
    h.Add(TLockHolders::hkUnknown, u"held by a process that cannot be looked up (/proc/locks: " + SysText(err) + u")");
    return h;
  }
  const bool canLook = lockholders::CanLookAtEveryProcess();
  bool searched = false;
  // The process that took the lock has gone (or its number is another's
  // now): whoever keeps a descriptor of it holds the lock, where every
  // process can be looked at; else nothing more is known.
  auto keepersOf = [&](const String& aGone) {
    if (searched) return;
    searched = true;
    std::vector<pid_t> keepers;
    if (!canLook || !lockholders::ProcessesKeepingLock(aFile.st_dev, aFile.st_ino, FileMade(aPath, aFile), keepers) ||
        keepers.empty()) {
      h.Add(TLockHolders::hkUnknown, aGone);
      return;
    }
    for (pid_t k : keepers) {
      const TJudged j = JudgeProcess(k, aRights, aFile);
      h.Add(j.kind, j.ended ? u"held by process " + IntToStr(k) + u", which has ended" : j.text);
    }
  };
  std::istringstream lines(locks);
  for (std::string line; std::getline(lines, line);) {
    long pid = 0;
    if (!HeldFlockOn(line, aFile.st_dev, aFile.st_ino, pid)) continue;
    if (pid <= 0) {
      h.Add(TLockHolders::hkUnknown, kLockHolderNotVisible);
      continue;
    }
    const String gone = u"held by process " + IntToStr(pid) + u", which has ended";
    if (canLook) {
      const TKeeps keeps = ProcessKeepsLock(static_cast<pid_t>(pid), aFile.st_dev, aFile.st_ino);
      if (keeps == TKeeps::kCannotLook) {
        h.Add(TLockHolders::hkUnknown, u"held by process " + IntToStr(pid) + u", whose descriptors cannot be looked at");
        continue;
      }
      if (keeps == TKeeps::kNo) {
        keepersOf(gone);
        continue;
      }
    }
    const TJudged j = JudgeProcess(static_cast<pid_t>(pid), aRights, aFile);
    if (j.ended)
      keepersOf(gone);
    else
      h.Add(j.kind, j.text);
  }
  return h;
}

}  // namespace zt
