#include "ZTLockFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ZTRunTime.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

String U(const std::string& s) { return UTF8ToString(s); }
std::string U8(const String& s) { return StringToUTF8(s); }

class ZTLockFileTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  String Name(const std::string& n) const { return U(tmp.file(n)); }
  std::vector<std::string> Files(const std::string& sub = "") const { return tmp.names(sub); }
};

// Another account: its user, group and further groups.
struct TAccount {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

// The account's ids, as a process the account started has them: its /proc
// files are the account's to read (a change of user leaves them root's
// until the process is dumpable again).
bool BecomeAccount(const TAccount& a) {
  return ::setgroups(a.groups.size(), a.groups.data()) == 0 && ::setgid(a.gid) == 0 && ::setuid(a.uid) == 0 &&
         ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

bool WriteFileText(const char* aPath, const std::string& aText) {
  const int fd = ::open(aPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, aText.data(), aText.size()) == static_cast<ssize_t>(aText.size());
  ::close(fd);
  return ok;
}

// Runs a command (no shell) and answers whether it ended with 0.
bool RunCommand(std::vector<std::string> aArgs) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : aArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a Hold in a child process gave; the child ends, and its lock goes,
// once it has said so.
struct TOutcome {
  int state = -1;
  std::string reason;
};

// Where a child's Hold runs: as this process, in a process namespace of its
// own (with its own /proc, where this one's processes are not visible), or
// in a mount namespace where the test folder is read-only.
enum TView { vAsIs, vOwnPidNamespace, vReadOnlyMount };

// After an unshare of the process namespace: goes on as the namespace's
// first process, a child that this process waits for and ends with.
bool GoOnAsFirstProcess() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::_exit(0);
  }
  return true;
}

// Sets the child up for aView; false where it cannot.
bool EnterView(TView aView, const std::string& aFolder) {
  if (aView == vAsIs) return true;
  if (::unshare(aView == vOwnPidNamespace ? CLONE_NEWPID | CLONE_NEWNS : CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (aView == vReadOnlyMount)
    return ::mount(aFolder.c_str(), aFolder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, aFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  return GoOnAsFirstProcess() && ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// What aWork, run in a child process, says; the child ends (and whatever
// it held goes) once it has said it.
std::string InChild(const std::function<std::string()>& aWork) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string said = aWork();
    [[maybe_unused]] const ssize_t n = ::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return said;
}

// What a Hold of aName said, run in a child after aSetUp (a child's "x"
// where aSetUp failed).
TOutcome HoldAfter(const std::function<bool()>& aSetUp, const String& aName) {
  const std::string said = InChild([&] {
    if (!aSetUp()) return std::string("x");
    TOwnLockFile lock;
    String reason;
    const int state = lock.Hold(aName, reason);
    return std::to_string(state) + U8(reason);
  });
  TOutcome r;
  if (said.empty() || said[0] < '0' || said[0] > '9') return r;
  r.state = said[0] - '0';
  r.reason = said.substr(1);
  return r;
}

// A Hold in a child process, as aWho (nullptr: as this process's user).
TOutcome HoldIn(const TAccount* aWho, const String& aName, TView aView = vAsIs) {
  return HoldAfter([&] { return EnterView(aView, U8(ExtractFilePath(aName))) && (!aWho || BecomeAccount(*aWho)); },
                   aName);
}

TOutcome HoldAs(const TAccount& aWho, const String& aName) { return HoldIn(&aWho, aName); }

// How another process holds a file: the lock it takes through a descriptor
// of it. A read lock can only be taken through a descriptor open for
// reading and a write lock through one open for writing; a flock through
// either. lRun: the process is a run that holds the file by TOwnLockFile.
enum TLock { lFlock, lReadLock, lClassicReadLock, lWriteLock, lClassicWriteLock, lRun };

// The shape of the process that keeps the lock: hPlain, it keeps it;
// hOrphan, the process that took it ends and a child of it keeps the
// descriptor; hOwnUserNamespace, it took it in a user namespace of its own,
// where it is root with every capability (unshare -Ur); hSetUserId, it is a
// set-user-id root program that the account started (su waiting for a
// password, say); hSetGroupId, a program set-group-id to the account's
// group that another user started, who may write the file only through it;
// hOwnPidNamespace, it is the first process of a process namespace of its
// own (a container's); hMapped, it maps the file into memory and closes the
// descriptor; hToggling, it lets the lock go and takes it again every
// millisecond; hForkChain, it forks every millisecond, and each child goes
// on with the descriptor while its parent ends.
enum THow { hPlain, hOrphan, hOwnUserNamespace, hSetUserId, hSetGroupId, hOwnPidNamespace, hMapped, hToggling,
            hForkChain };

// The user that a set-group-id program of an account's group runs as.
constexpr uid_t kSetGroupIdUser = 4245;

bool BecomeHolder(const TAccount& a, THow aHow) {
  if (aHow == hSetUserId) {
    return ::setgroups(a.groups.size(), a.groups.data()) == 0 && ::setresgid(a.gid, a.gid, a.gid) == 0 &&
           ::setresuid(a.uid, 0, 0) == 0;
  }
  if (aHow == hSetGroupId) {
    const gid_t own = kSetGroupIdUser;
    return ::setgroups(1, &own) == 0 && ::setresgid(own, a.gid, a.gid) == 0 &&
           ::setresuid(kSetGroupIdUser, kSetGroupIdUser, kSetGroupIdUser) == 0;
  }
  if (!BecomeAccount(a)) return false;
  if (aHow != hOwnUserNamespace) return true;
  return ::unshare(CLONE_NEWUSER) == 0 && WriteFileText("/proc/self/setgroups", "deny") &&
         WriteFileText("/proc/self/uid_map", "0 " + std::to_string(a.uid) + " 1") &&
         WriteFileText("/proc/self/gid_map", "0 " + std::to_string(a.gid) + " 1");
}

bool IsWriteLock(TLock aLock) { return aLock == lWriteLock || aLock == lClassicWriteLock; }

// Takes (or with F_UNLCK lets go) aLock through aFd, over the whole file or,
// where aByte is not -1, over that one byte.
bool TakeOrLetGo(int aFd, TLock aLock, short aType, off_t aByte = -1) {
  if (aLock == lFlock) return ::flock(aFd, aType == F_UNLCK ? LOCK_UN : LOCK_EX | LOCK_NB) == 0;
  struct flock l {};
  l.l_type = aType;
  if (aByte >= 0) {
    l.l_start = aByte;
    l.l_len = 1;
  }
  const bool classic = aLock == lClassicReadLock || aLock == lClassicWriteLock;
  return ::fcntl(aFd, classic ? F_SETLK : F_OFD_SETLK, &l) == 0;
}

bool Take(int aFd, TLock aLock, off_t aByte = -1) {
  return TakeOrLetGo(aFd, aLock, IsWriteLock(aLock) ? F_WRLCK : F_RDLCK, aByte);
}

// Whether the pipe aFd has been closed at its other end.
bool Closed(int aFd) {
  pollfd p{aFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// A process of another account that holds a file as aLock and aHow say,
// until this object goes. A flock is taken through a descriptor open as
// aOpen says; every other lock through one open as the lock must be. A
// lock other than a flock or a run's covers the whole file, or only the
// byte aByte where that is not -1.
// Keeper(): the process that keeps the descriptor (for hForkChain, the
// process that took the lock).
class TForeignHolder {
 public:
  TForeignHolder(const TAccount& aWho, const std::string& aPath, TLock aLock, THow aHow = hPlain,
                 int aOpen = O_RDONLY, off_t aByte = -1) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    if (aLock != lFlock) aOpen = IsWriteLock(aLock) ? O_RDWR : O_RDONLY;
    fPid = ::fork();
    if (fPid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      // The process that reports the keeper: this one, or for a process
      // namespace of its own, this one for its first process.
      pid_t keeper = 0;
      if (aHow == hOwnPidNamespace || aHow == hForkChain) {
        // hForkChain: this process waits for the chain's ends.
        int inner[2];
        if (::pipe(inner) != 0 ||
            (aHow == hOwnPidNamespace ? ::unshare(CLONE_NEWPID) : ::prctl(PR_SET_CHILD_SUBREAPER, 1)) != 0)
          ::_exit(1);
        const pid_t first = ::fork();
        if (first == 0) {
          ::close(inner[0]);
          ::close(ready[1]);
          Keep(aWho, aPath, aLock, aHow, aOpen, aByte, inner[1], hold[0]);
        }
        ::close(inner[1]);
        pid_t took = 0;
        if (::read(inner[0], &took, sizeof took) == sizeof took && took != 0) keeper = first;
        [[maybe_unused]] const ssize_t w = ::write(ready[1], &keeper, sizeof keeper);
        ::close(ready[1]);
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        ::_exit(0);
      }
      Keep(aWho, aPath, aLock, aHow, aOpen, aByte, ready[1], hold[0]);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    fHold = hold[1];
    if (::read(ready[0], &fKeeper, sizeof fKeeper) != sizeof fKeeper) fKeeper = 0;
    ::close(ready[0]);
    if (aHow == hOrphan) {
      ::waitpid(fPid, nullptr, 0);  // the lock's own process has ended
      fPid = -1;
    }
  }
  ~TForeignHolder() {
    // The child (or grandchild) ends once the pipe closes.
    if (fHold >= 0) ::close(fHold);
    if (fPid > 0) ::waitpid(fPid, nullptr, 0);
  }
  bool Held() const { return fKeeper > 0; }
  pid_t Keeper() const { return fKeeper; }

 private:
  pid_t fPid = -1;
  int fHold = -1;
  pid_t fKeeper = 0;

  // In the child: takes the lock, says which process keeps it on aReady,
  // and keeps it until aHold closes.
  [[noreturn]] static void Keep(const TAccount& aWho, const std::string& aPath, TLock aLock, THow aHow, int aOpen,
                                off_t aByte, int aReady, int aHold) {
    pid_t keeper = 0;
    int fd = -1;
    TOwnLockFile run;
    if (aLock == lRun) {
      String reason;
      if (BecomeHolder(aWho, aHow) && run.Hold(U(aPath), reason) == TOwnLockFile::olsHeld) keeper = ::getpid();
    } else if (BecomeHolder(aWho, aHow) && (fd = ::open(aPath.c_str(), aOpen | O_CLOEXEC)) >= 0 &&
               Take(fd, aLock, aByte)) {
      keeper = ::getpid();
    }
    if (aHow == hOrphan && keeper != 0) {
      if (::fork() != 0) ::_exit(0);  // the child goes on
      keeper = ::getpid();
    }
    if (aHow == hMapped && keeper != 0) {
      if (::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) keeper = 0;
      ::close(fd);
    }
    [[maybe_unused]] const ssize_t w = ::write(aReady, &keeper, sizeof keeper);
    ::close(aReady);
    if (keeper != 0 && aHow == hToggling) {
      while (!Closed(aHold)) {
        TakeOrLetGo(fd, aLock, F_UNLCK, aByte);
        ::usleep(200);
        Take(fd, aLock, aByte);
        ::usleep(1000);
      }
    }
    if (keeper != 0 && aHow == hForkChain) {
      while (!Closed(aHold)) {
        ::usleep(1000);
        const pid_t next = ::fork();
        if (next != 0) ::_exit(0);  // the child goes on with the descriptor
      }
    }
    char c;
    while (::read(aHold, &c, 1) > 0) {
    }
    ::_exit(0);
  }
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// Whether aGot reads as aExpected, in which "%K" stands for aKeeper and "%N"
// for any process number.
bool ReadsAs(const std::string& aGot, std::string aExpected, pid_t aKeeper) {
  std::string pattern;
  for (size_t i = 0; i < aExpected.size(); ++i) {
    if (aExpected.compare(i, 2, "%K") == 0) {
      pattern += std::to_string(aKeeper);
      ++i;
    } else if (aExpected.compare(i, 2, "%N") == 0) {
      pattern += "[0-9]+";
      ++i;
    } else {
      if (std::string("\\^$.|?*+()[]{}").find(aExpected[i]) != std::string::npos) pattern += '\\';
      pattern += aExpected[i];
    }
  }
  return std::regex_match(aGot, std::regex(pattern));
}

// The lock only its user can take: the file is made the user's, 0600 and
// empty; a second holder is refused while the first holds it and takes it
// once the first has gone. The holder also holds the exclusive flock that a
// build which knew only flocks takes.
TEST_F(ZTLockFileTest, IsHeldByOneHolder) {
  String reason;
  auto first = std::make_unique<TOwnLockFile>();
  ASSERT_EQ(first->Hold(Name("a.lock"), reason), TOwnLockFile::olsHeld) << U8(reason);
  EXPECT_TRUE(first->Held());
  struct stat st {};
  ASSERT_EQ(::lstat(tmp.file("a.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_size, 0);
  // Another open of the file, as another process has.
  TOwnLockFile second;
  EXPECT_EQ(second.Hold(Name("a.lock"), reason), TOwnLockFile::olsInUse);
  EXPECT_EQ(U8(reason), "");
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Hold(Name("a.lock"), reason), TOwnLockFile::olsInUse);
  TFileHandle older(::open(tmp.file("a.lock").c_str(), O_RDWR | O_CLOEXEC));
  EXPECT_EQ(::flock(older.Get(), LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  first.reset();
  EXPECT_EQ(::flock(older.Get(), LOCK_EX | LOCK_NB), 0);
  older.Reset();
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.lock"}));  // the file stays
  EXPECT_EQ(second.Hold(Name("a.lock"), reason), TOwnLockFile::olsHeld) << U8(reason);
  // One the user left open to others is closed to them again.
  TOwnLockFile third;
  test::WriteBytes(tmp.file("wide.lock"), "");
  ASSERT_EQ(::chmod(tmp.file("wide.lock").c_str(), 0644), 0);
  ASSERT_EQ(third.Hold(Name("wide.lock"), reason), TOwnLockFile::olsHeld) << U8(reason);
  ASSERT_EQ(::stat(tmp.file("wide.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ZTLockFileTest, RefusesWhatIsNoLockFileOfTheUser) {
  struct Case {
    const char* name;
    std::function<void(const test::TempDir&)> make;  // puts something under "x.lock"
    const char16_t* reason;
  };
  const std::vector<Case> cases = {
      {"a link to a lock file",
       [](const test::TempDir& d) {
         test::WriteBytes(d.file("real.lock"), "");
         std::filesystem::create_symlink("real.lock", d.file("x.lock"));
       },
       u"x.lock is a link"},
      {"a link to nothing",
       [](const test::TempDir& d) { std::filesystem::create_symlink("none", d.file("x.lock")); },
       u"x.lock is a link"},
      {"a pipe", [](const test::TempDir& d) { ASSERT_EQ(::mkfifo(d.file("x.lock").c_str(), 0600), 0); },
       u"x.lock is not a regular file"},
      {"a folder", [](const test::TempDir& d) { std::filesystem::create_directory(d.file("x.lock")); },
       u"x.lock: Is a directory"},
      {"a file with contents", [](const test::TempDir& d) { test::WriteBytes(d.file("x.lock"), "data"); },
       u"x.lock is not empty: not a lock file"},
      {"a file with another name",
       [](const test::TempDir& d) {
         test::WriteBytes(d.file("x.lock"), "");
         ASSERT_EQ(::link(d.file("x.lock").c_str(), d.file("other").c_str()), 0);
       },
       u"x.lock has other names (hard links)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    c.make(d);
    std::vector<std::pair<std::string, struct stat>> before;
    for (auto& e : std::filesystem::directory_iterator(d.path())) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      before.emplace_back(e.path().string(), st);
    }
    TOwnLockFile lock;
    String reason;
    EXPECT_EQ(lock.Hold(U(d.file("x.lock")), reason), TOwnLockFile::olsFailed);
    EXPECT_EQ(reason, c.reason);
    EXPECT_FALSE(lock.Held());
    for (const auto& [path, was] : before) {
      struct stat now {};
      ASSERT_EQ(::lstat(path.c_str(), &now), 0) << path;
      EXPECT_EQ(now.st_ino, was.st_ino) << path;
      EXPECT_EQ(now.st_mode, was.st_mode) << path;
      EXPECT_EQ(now.st_size, was.st_size) << path;
    }
  }
  // A folder in which no file can be made: none is made, and the caller
  // learns why.
  TOwnLockFile lock;
  String reason;
  EXPECT_EQ(lock.Hold(Name("none/x.lock"), reason), TOwnLockFile::olsNotMade);
  EXPECT_EQ(reason, u"x.lock: No such file or directory");
  EXPECT_FALSE(lock.Held());
  if (::geteuid() != 0) {
    std::filesystem::create_directory(tmp.file("ro"));
    ASSERT_EQ(::chmod(tmp.file("ro").c_str(), 0555), 0);
    EXPECT_EQ(lock.Hold(Name("ro/x.lock"), reason), TOwnLockFile::olsNotMade);
    EXPECT_EQ(reason, u"x.lock: Permission denied");
    EXPECT_EQ(Files("ro"), std::vector<std::string>{});
  }
}

// In a folder that others may write, another user can make the name first:
// root says whose it is and leaves it; the user, who cannot open it, too.
TEST_F(ZTLockFileTest, OfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kOther = 65534;
  for (const mode_t mode : {0600, 0644}) {
    SCOPED_TRACE(mode);
    test::WriteBytes(tmp.file("x.lock"), "");
    ASSERT_EQ(::chown(tmp.file("x.lock").c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(tmp.file("x.lock").c_str(), mode), 0);
    TOwnLockFile lock;
    String reason;
    EXPECT_EQ(lock.Hold(Name("x.lock"), reason), TOwnLockFile::olsFailed);
    EXPECT_EQ(reason, u"x.lock belongs to user 65534, not to user 0: another user made it there first");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("x.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(st.st_mode & 07777, mode);
    ASSERT_EQ(::unlink(tmp.file("x.lock").c_str()), 0);
  }
}

// In a user's folder the lock is shared by root and that user, whoever
// made its file: root's new file is given to the folder's owner, and a file
// of the owner's is root's lock too. The user's try runs in a child process
// of that user's.
TEST_F(ZTLockFileTest, InAUsersFolderIsSharedWithRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kUser = 65534;
  const std::string folder = tmp.file("u");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
  const String name = U(folder + "/x.lock");
  // The state the user's Hold gives.
  auto asUser = [&] { return HoldAs({kUser, kUser, {kUser}}, name).state; };
  for (const char* who : {"root first", "the user first"}) {
    SCOPED_TRACE(who);
    std::filesystem::remove(folder + "/x.lock");
    if (std::string(who) == "the user first") {
      EXPECT_EQ(asUser(), TOwnLockFile::olsHeld);
    }
    auto root = std::make_unique<TOwnLockFile>();
    String reason;
    ASSERT_EQ(root->Hold(name, reason), TOwnLockFile::olsHeld) << U8(reason);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/x.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Beside root's run the user's is a second run.
    const TOutcome beside = HoldAs({kUser, kUser, {kUser}}, name);
    EXPECT_EQ(beside.state, TOwnLockFile::olsInUse);
    EXPECT_EQ(beside.reason, "");
    root.reset();
    EXPECT_EQ(asUser(), TOwnLockFile::olsHeld);
  }
}


// For each kind of folder and what lies there before a start, the start's
// outcome and what then lies under the name. A start that finds the file
// read-locked by another account through a descriptor opened while the file
// was open to all puts a fresh file in its place; a member's run is a
// second run.
TEST_F(ZTLockFileTest, ByTheFolderAndWhatLiesThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  constexpr gid_t kGroup = 4242;
  const TAccount member{4243, kGroup, {kGroup}}, otherMember{4244, kGroup, {kGroup}},
      stranger{65534, 65534, {65534}};
  const TAccount root{0, 0, {0}};
  enum TBefore { bNothing, bOwnFile, bMembersFile, bStrangersDescriptor, bMembersRun };
  struct Case {
    const char* folder;
    mode_t folderMode;
    TBefore before;
    const TAccount* runner;
    TOwnLockFile::TState state;
    std::string reason;  // "%P": the holder's process
    bool replaced;       // another file than the one there before
    uid_t owner;         // of the file afterwards
    mode_t mode;
  };
  const std::string made = "x.lock belongs to user 4243, not to user 0: another user made it there first";
  const std::string strangers = "x.lock was held by process %P only for reading: a new one took its place";
  const std::vector<Case> cases = {
      {"the user's own", 0755, bNothing, &root, TOwnLockFile::olsHeld, "", false, 0, 0600},
      {"the user's own", 0755, bOwnFile, &root, TOwnLockFile::olsHeld, "", false, 0, 0600},
      {"the user's own", 0755, bMembersFile, &root, TOwnLockFile::olsFailed, made, false, 4243, 0600},
      {"the user's own", 0755, bStrangersDescriptor, &root, TOwnLockFile::olsHeld, strangers, true, 0, 0600},
      {"a group's", 02775, bNothing, &root, TOwnLockFile::olsHeld, "", false, 0, 0660},
      {"a group's", 02775, bOwnFile, &root, TOwnLockFile::olsHeld, "", false, 0, 0660},
      {"a group's", 02775, bMembersFile, &root, TOwnLockFile::olsHeld, "", false, 4243, 0660},
      // Closed to the user, it cannot be tried: whether a member's run holds
      // it cannot be told, and it is left as it is.
      {"a group's", 02775, bMembersFile, &otherMember, TOwnLockFile::olsClosed,
       "x.lock belongs to user 4243 and has mode 0600, which user 4244 may not open", false, 4243, 0600},
      {"a group's", 02775, bStrangersDescriptor, &root, TOwnLockFile::olsHeld, strangers, true, 0, 0660},
      {"a group's", 02775, bMembersRun, &root, TOwnLockFile::olsInUse, "", false, 4243, 0660},
      {"a sticky", 01777, bNothing, &root, TOwnLockFile::olsHeld, "", false, 0, 0600},
      {"a sticky", 01777, bOwnFile, &root, TOwnLockFile::olsHeld, "", false, 0, 0600},
      {"a sticky", 01777, bMembersFile, &root, TOwnLockFile::olsFailed, made, false, 4243, 0600},
      {"a sticky", 01777, bStrangersDescriptor, &root, TOwnLockFile::olsHeld, strangers, true, 0, 0600},
  };
  const char* befores[] = {"nothing", "the user's own file", "a member's file",
                           "a stranger's descriptor opened while the file was 0644", "a member's run holding it"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " folder, " + befores[c.before] + ", run as user " +
                 std::to_string(c.runner->uid));
    test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    const std::string folder = d.file("f"), path = folder + "/x.lock";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, c.folderMode & S_ISGID ? kGroup : 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    std::unique_ptr<TForeignHolder> holder;
    if (c.before != bNothing) {
      test::WriteBytes(path, "");
      const bool members = c.before == bMembersFile || c.before == bMembersRun;
      ASSERT_EQ(::chown(path.c_str(), members ? member.uid : 0, members ? kGroup : 0), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.before == bStrangersDescriptor ? 0644 : c.before == bMembersRun ? 0660 : 0600),
                0);
    }
    if (c.before == bStrangersDescriptor) holder = std::make_unique<TForeignHolder>(stranger, path, lClassicReadLock);
    if (c.before == bMembersRun) holder = std::make_unique<TForeignHolder>(member, path, lRun);
    if (holder) { ASSERT_TRUE(holder->Held()); }
    const struct stat before = StatOf(path);

    TOwnLockFile lock;
    TOutcome got;
    if (c.runner == &root) {
      String reason;
      got = {static_cast<int>(lock.Hold(U(path), reason)), U8(reason)};
    } else {
      got = HoldAs(*c.runner, U(path));
    }
    std::string reason = c.reason;
    if (const size_t at = reason.find("%P"); at != std::string::npos) {
      // The holder's process is the one that locked the file.
      const std::string digits = "0123456789";
      const size_t start = got.reason.find_first_of(digits, at);
      const size_t end = got.reason.find_first_not_of(digits, start);
      reason.replace(at, 2, start == std::string::npos ? "?" : got.reason.substr(start, end - start));
    }
    EXPECT_EQ(got.state, c.state) << got.reason;
    EXPECT_EQ(got.reason, reason);
    const struct stat after = StatOf(path);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    if (c.before != bNothing) {
      EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    }
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (c.folderMode & S_ISGID) { EXPECT_EQ(after.st_gid, kGroup); }
    EXPECT_FALSE(std::filesystem::exists(path + ".~new"));
    if (got.state != TOwnLockFile::olsHeld || c.runner != &root) continue;
    // A second run of a writer's is refused as before, also a member's in a
    // group's folder.
    TOwnLockFile second;
    String secondReason;
    EXPECT_EQ(second.Hold(U(path), secondReason), TOwnLockFile::olsInUse);
    EXPECT_EQ(U8(secondReason), "");
    if (c.folderMode & S_ISGID) { EXPECT_EQ(HoldAs(member, U(path)).state, TOwnLockFile::olsInUse); }
  }
}


// On a read-only file system nothing the program writes can be kept, so its
// lock file, even where one is there, is not held: the caller goes on
// without it and its own writes say why.
TEST_F(ZTLockFileTest, OnAReadOnlyFileSystemIsNotMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a lock file there" : "no lock file");
    test::TempDir d;
    if (there) test::WriteBytes(d.file("x.lock"), "");
    const TOutcome got = HoldIn(nullptr, U(d.file("x.lock")), vReadOnlyMount);
    EXPECT_EQ(got.state, TOwnLockFile::olsNotMade) << got.reason;
    EXPECT_EQ(got.reason, "x.lock: Read-only file system");
  }
}

// The lock file is a 0644 file of aOwner's (opened by a holder while it was
// open to all) in a 0755 folder of aOwner's; the path of the lock file.
std::string MakeLockFolder(const test::TempDir& d, uid_t aOwner, mode_t aMode = 0755) {
  ::chmod(d.path().c_str(), 0755);
  const std::string folder = d.file("f"), path = folder + "/x.lock";
  std::filesystem::create_directory(folder);
  test::WriteBytes(path, "");
  if (::chown(folder.c_str(), aOwner, aOwner) != 0 || ::chmod(folder.c_str(), aMode) != 0 ||
      ::chown(path.c_str(), aOwner, aOwner) != 0 || ::chmod(path.c_str(), 0644) != 0)
    return std::string();
  return path;
}

// A start is refused only where a write lock is on the file, which only a
// descriptor open for writing can take, whoever holds it and however. A
// file held only through read locks is set aside; a flock, which any reader
// may take, is not looked at. For each holder (of the lock file, or of the
// side file where a start puts a new one) and each kind of start (root; the
// folder's owner; root in a process namespace of its own, whose /proc shows
// none of the holders): the outcome and its exact reason, and the file
// replaced or left as it was.
TEST_F(ZTLockFileTest, IsRefusedOnlyByAWriteLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const TAccount owner{4243, 4243, {4243}}, stranger{65534, 65534, {65534}};
  // oFree: held as if no one held it; oSetAside: held, a new file in the
  // old one's place; oInUse: refused; oBusy: refused while another start
  // puts a new file in place; oEither: held, with or without a new file.
  enum TWant { oFree, oSetAside, oInUse, oBusy, oEither };
  // A second holder's lock on one byte, taken after the first one's.
  struct TBeside {
    const TAccount* who;
    TLock lock;
    off_t byte;
  };
  const TBeside writerAtByte10{&owner, lWriteLock, 10};
  struct Holder {
    const char* name;
    const TAccount* who;
    TLock lock;
    THow how;
    TWant want;
    int open = O_RDONLY;    // for a flock
    mode_t openMode = 0644;  // the file's while the holder opens it
    bool side = false;       // it holds x.lock.~new; x.lock is free
    off_t byte = -1;         // the one byte it locks; -1: the whole file
    const TBeside* beside = nullptr;
  };
  const Holder holders[] = {
      {"a stranger's flock", &stranger, lFlock, hPlain, oFree},
      {"a stranger's read lock", &stranger, lReadLock, hPlain, oSetAside},
      {"a stranger's classic read lock", &stranger, lClassicReadLock, hPlain, oSetAside},
      {"a stranger's read lock through a memory mapping only", &stranger, lReadLock, hMapped, oSetAside},
      {"a stranger's read lock kept by a child, whose taker has ended", &stranger, lReadLock, hOrphan, oSetAside},
      {"a stranger's read lock handed down a chain of forks", &stranger, lReadLock, hForkChain, oSetAside},
      {"a stranger's read lock in a user namespace of its own", &stranger, lReadLock, hOwnUserNamespace, oSetAside},
      {"a stranger's read lock under a set-user-id program", &stranger, lReadLock, hSetUserId, oSetAside},
      {"a stranger's classic read lock in a process namespace of its own", &stranger, lClassicReadLock,
       hOwnPidNamespace, oSetAside},
      {"a stranger toggling its read lock", &stranger, lReadLock, hToggling, oEither},
      {"the owner's read lock", &owner, lReadLock, hPlain, oSetAside},
      {"a writer's write lock", &owner, lWriteLock, hPlain, oInUse},
      {"a writer's write lock through a memory mapping only", &owner, lWriteLock, hMapped, oInUse},
      {"a writer's classic write lock", &owner, lClassicWriteLock, hPlain, oInUse},
      {"a writer's flock alone, as a build before this one holds it", &owner, lFlock, hPlain, oFree, O_RDWR},
      {"a run of the owner's", &owner, lRun, hPlain, oInUse},
      {"a run of the owner's in a process namespace of its own", &owner, lRun, hOwnPidNamespace, oInUse},
      {"a stranger's write lock through the file opened while open to all", &stranger, lWriteLock, hPlain, oInUse,
       O_RDONLY, 0666},
      {"a write lock of a program set-group-id to the owner's group", &owner, lWriteLock, hSetGroupId, oInUse,
       O_RDONLY, 0664},
      // The kernel answers a question about the whole file with the first
      // lock it meets: the read lock, taken first, where the question could
      // meet either.
      {"a stranger's read lock on byte 0 beside a writer's write lock on byte 10", &stranger, lReadLock, hPlain,
       oInUse, O_RDONLY, 0644, false, 0, &writerAtByte10},
      {"a stranger's read lock on a side file", &stranger, lReadLock, hPlain, oFree, O_RDONLY, 0644, true},
      {"a writer's write lock on a side file", &owner, lWriteLock, hPlain, oBusy, O_RDONLY, 0644, true},
  };
  enum TStart { sRoot, sOwner, sRootInOwnNamespace };
  const char* starts[] = {"root's start", "the owner's start", "root's start in a process namespace of its own"};
  for (const Holder& h : holders) {
    for (const TStart start : {sRoot, sOwner, sRootInOwnNamespace}) {
      SCOPED_TRACE(std::string(h.name) + ", " + starts[start]);
      test::TempDir d;
      const std::string path = MakeLockFolder(d, owner.uid), side = path + ".~new";
      ASSERT_FALSE(path.empty());
      std::vector<std::string> files{"x.lock"};
      if (h.side) {
        test::WriteBytes(side, "");
        ASSERT_EQ(::chown(side.c_str(), owner.uid, owner.gid), 0);
        files.push_back("x.lock.~new");
      }
      const std::string held = h.side ? side : path;
      ASSERT_EQ(::chmod(held.c_str(), h.openMode), 0);
      TForeignHolder holder(*h.who, held, h.lock, h.how, h.open, h.byte);
      ASSERT_TRUE(holder.Held());
      std::unique_ptr<TForeignHolder> beside;
      if (h.beside) {
        beside = std::make_unique<TForeignHolder>(*h.beside->who, held, h.beside->lock, hPlain, O_RDONLY,
                                                  h.beside->byte);
        ASSERT_TRUE(beside->Held());
      }
      ASSERT_EQ(::chmod(held.c_str(), 0644), 0);
      const struct stat before = StatOf(path);

      const TOutcome got = HoldIn(start == sOwner ? &owner : nullptr, U(path),
                                  start == sRootInOwnNamespace ? vOwnPidNamespace : vAsIs);
      // The kernel names a classic lock's holder where it is visible.
      const bool named = h.lock == lClassicReadLock && start != sRootInOwnNamespace;
      const std::string setAside =
          std::string("x.lock was held ") + (named ? "by process %K " : "") + "only for reading: a new one took its place";
      const bool isHeld = got.state == TOwnLockFile::olsHeld;
      if (h.want == oInUse || h.want == oBusy) {
        EXPECT_EQ(got.state, TOwnLockFile::olsInUse) << got.reason;
        EXPECT_EQ(got.reason, h.want == oBusy ? "another start is putting a new x.lock in place" : "");
      } else {
        EXPECT_EQ(got.state, TOwnLockFile::olsHeld) << got.reason;
        EXPECT_TRUE((h.want != oSetAside && got.reason.empty()) ||
                    (h.want != oFree && ReadsAs(got.reason, setAside, holder.Keeper())))
            << got.reason;
      }
      const struct stat after = StatOf(path);
      EXPECT_EQ(after.st_ino != before.st_ino, isHeld && !got.reason.empty());
      EXPECT_EQ(d.names("f"), isHeld ? std::vector<std::string>{"x.lock"} : files);
      if (!isHeld) {
        // A refused start changes nothing.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        continue;
      }
      EXPECT_EQ(after.st_uid, owner.uid);
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      // What was held then is a lock: a second start beside the first is
      // refused. A toggling holder that was caught between its locks still
      // holds the file, which the first start may then set aside.
      TOwnLockFile first, second;
      String reason1, reason2;
      EXPECT_EQ(first.Hold(U(path), reason1), TOwnLockFile::olsHeld) << U8(reason1);
      EXPECT_TRUE(reason1.empty() || (h.want == oEither && got.reason.empty() && ReadsAs(U8(reason1), setAside, 0)))
          << U8(reason1);
      EXPECT_EQ(second.Hold(U(path), reason2), TOwnLockFile::olsInUse);
      EXPECT_EQ(U8(reason2), "");
    }
  }
}

// A start that is refused leaves the lock file as it was: beside a run of a
// user that the folder's ACL lets write, whose file is 0660 and of that
// user's group, root's start does not give it the folder's group.
TEST_F(ZTLockFileTest, ARefusedStartChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const TAccount writer{4243, 4243, {4243}};
  const std::string folder = tmp.file("f"), path = folder + "/x.lock";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  if (!RunCommand({"setfacl", "-m", "u:4243:rwx", folder})) GTEST_SKIP() << "unavailable: setfacl (acl)";
  TForeignHolder run(writer, path, lRun);
  ASSERT_TRUE(run.Held());
  const struct stat before = StatOf(path);
  ASSERT_EQ(before.st_uid, writer.uid);
  ASSERT_EQ(before.st_gid, writer.gid);
  TOwnLockFile lock;
  String reason;
  EXPECT_EQ(lock.Hold(U(path), reason), TOwnLockFile::olsInUse);
  EXPECT_EQ(U8(reason), "");
  const struct stat after = StatOf(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

// A file under the side name stands for another start only where it could
// be the lock and a write lock is on it. Another user's in a sticky folder,
// or a start's leftover that was opened to all and that a stranger holds a
// read lock on, keeps no start out, whether the lock file is free or held
// for reading too: it goes where the user may remove it, is passed by where
// the lock file is free, and where the user must replace the lock file and
// may not remove it, the start says whose it is. Anything else under the
// name (a file with contents) is passed by where the lock file is free, and
// ends a start that must replace it.
TEST_F(ZTLockFileTest, ASideFileOfNoStartKeepsNoStartOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const TAccount user{4243, 4242, {4242}}, stranger{65534, 65534, {65534}};
  struct Case {
    const char* name;
    mode_t folderMode;
    int side;             // 0: a stranger's; 1: the lock file's owner's leftover, 0644; 2: a file with contents
    bool lockHeld;        // held for reading too (by a stranger, or by the starting user)
    const TAccount* who;  // nullptr: root
    TOwnLockFile::TState state;
    std::string reason;
    std::vector<std::string> files;
  };
  const std::string setAside = "x.lock was held by process %N only for reading: a new one took its place";
  const std::vector<std::string> lockOnly{"x.lock"}, both{"x.lock", "x.lock.~new"};
  const std::vector<Case> cases = {
      {"a stranger's in a sticky folder", 01777, 0, false, nullptr, TOwnLockFile::olsHeld, "", lockOnly},
      {"a stranger's in a sticky folder", 01777, 0, true, nullptr, TOwnLockFile::olsHeld, setAside, lockOnly},
      {"a stranger's in a sticky folder", 01777, 0, false, &user, TOwnLockFile::olsHeld, "", both},
      {"a stranger's in a sticky folder", 01777, 0, true, &user, TOwnLockFile::olsFailed,
       "x.lock.~new belongs to user 65534 and is in the way of a new x.lock: user 4243 may not remove it", both},
      {"a leftover opened to all", 0755, 1, false, nullptr, TOwnLockFile::olsHeld, "", lockOnly},
      {"a leftover opened to all", 0755, 1, true, nullptr, TOwnLockFile::olsHeld, setAside, lockOnly},
      // The user may not remove it from root's folder: it is passed by.
      {"a leftover opened to all", 0755, 1, false, &user, TOwnLockFile::olsHeld, "", both},
      {"a file with contents", 0755, 2, false, nullptr, TOwnLockFile::olsHeld, "", both},
      {"a file with contents", 0755, 2, true, nullptr, TOwnLockFile::olsFailed,
       "x.lock.~new is not empty: not a lock file", both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.lockHeld ? ", the lock file held by a stranger" : ", the lock file free") +
                 (c.who ? ", a user's start" : ", root's start"));
    test::TempDir d;
    const std::string path = MakeLockFolder(d, 0, c.folderMode), side = path + ".~new";
    ASSERT_FALSE(path.empty());
    const uid_t owner = c.who ? c.who->uid : 0;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    test::WriteBytes(side, c.side == 2 ? "data" : "");
    ASSERT_EQ(::chown(side.c_str(), c.side == 0 ? stranger.uid : owner, c.side == 0 ? stranger.gid : owner), 0);
    ASSERT_EQ(::chmod(side.c_str(), 0644), 0);
    std::unique_ptr<TForeignHolder> sideHolder;
    if (c.side != 2) {
      sideHolder = std::make_unique<TForeignHolder>(stranger, side, lReadLock);
      ASSERT_TRUE(sideHolder->Held());
    }
    std::unique_ptr<TForeignHolder> lockHolder;
    if (c.lockHeld) {
      // For a user's start, the user's own.
      lockHolder = std::make_unique<TForeignHolder>(c.who ? *c.who : stranger, path, lClassicReadLock);
      ASSERT_TRUE(lockHolder->Held());
    }
    const TOutcome got = HoldIn(c.who, U(path));
    EXPECT_EQ(got.state, c.state) << got.reason;
    EXPECT_TRUE(ReadsAs(got.reason, c.reason, 0)) << got.reason;
    EXPECT_EQ(d.names("f"), c.files);
  }
}

// Starts that all find the file held by a stranger at once: one of them puts
// the new file in place and holds it, every other is refused as a second
// run, and no side file is left, also where a stranger holds the side file.
// A start that set the stranger's file aside says so, whoever runs.
TEST_F(ZTLockFileTest, OfStartsThatFindAStrangersLockOneRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string path = tmp.file("x.lock");
  constexpr int kStarts = 5;
  const TAccount stranger{65534, 65534, {65534}};
  for (int round = 0; round < 100; ++round) {
    // Every other round the stranger also holds a side file that a start
    // left behind, opened while it was open to all.
    const bool side = round % 2 == 1;
    SCOPED_TRACE(std::to_string(round) + (side ? ", a stranger holding a leftover side file too" : ""));
    test::WriteBytes(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    TForeignHolder holder(stranger, path, lClassicReadLock);
    ASSERT_TRUE(holder.Held());
    std::unique_ptr<TForeignHolder> sideHolder;
    if (side) {
      test::WriteBytes(path + ".~new", "");
      ASSERT_EQ(::chmod((path + ".~new").c_str(), 0644), 0);
      sideHolder = std::make_unique<TForeignHolder>(stranger, path + ".~new", lReadLock);
      ASSERT_TRUE(sideHolder->Held());
    }
    // Each start says what it got, then keeps it until the pipe "go" closes.
    int results[2], go[2], gate[2];
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kStarts; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(results[0]);
        ::close(go[1]);
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) > 0) {
        }
        TOwnLockFile lock;
        String reason;
        const char state = static_cast<char>('0' + lock.Hold(U(path), reason));
        const std::string said = state + U8(reason) + "\n";
        [[maybe_unused]] const ssize_t w = ::write(results[1], said.data(), said.size());
        while (::read(go[0], &c, 1) > 0) {
        }
        ::_exit(0);
      }
      pids.push_back(pid);
    }
    ::close(results[1]);
    ::close(go[0]);
    ::close(gate[0]);
    ::close(gate[1]);  // all start at once
    std::string said;
    char buf[512];
    auto lines = [&] { return std::count(said.begin(), said.end(), '\n'); };
    for (ssize_t n; lines() < kStarts && (n = ::read(results[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    ::close(go[1]);
    std::string states;
    int setAsideLines = 0;
    std::istringstream saidLines(said);
    for (std::string line; std::getline(saidLines, line);) {
      states += line[0];
      const std::string reason = line.substr(1);
      if (reason.empty() || reason == "another start is putting a new x.lock in place") continue;
      EXPECT_TRUE(ReadsAs(reason, "x.lock was held by process %K only for reading: a new one took its place",
                          holder.Keeper()))
          << reason;
      ++setAsideLines;
    }
    EXPECT_GE(setAsideLines, 1) << said;
    ::close(results[0]);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states, std::string(1, '0' + TOwnLockFile::olsHeld) +
                          std::string(kStarts - 1, '0' + TOwnLockFile::olsInUse));
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    // A start that gave up may leave its side file, which no one holds and
    // the next start removes; nothing else is left.
    std::vector<std::string> files = Files();
    if (files.size() == 2 && files[1] == "x.lock.~new") {
      TFileHandle left(::open((path + ".~new").c_str(), O_RDONLY | O_CLOEXEC));
      struct flock free {};
      free.l_type = F_WRLCK;
      EXPECT_EQ(::fcntl(left.Get(), F_OFD_GETLK, &free), 0);
      EXPECT_EQ(free.l_type, F_UNLCK);
      left.Reset();
      TOwnLockFile next;
      String reason;
      EXPECT_EQ(next.Hold(U(path), reason), TOwnLockFile::olsHeld) << U8(reason);
      files = Files();
    }
    EXPECT_EQ(files, std::vector<std::string>{"x.lock"});
  }
}

// A start in a child process that stops at the first time it comes to aAt,
// until Go(). It begins once Go() is first called, so that what the test
// sets up after the fork is not the child's too (an open file description
// that the child shared would keep its locks past the test's close).
class TPausedStart {
 public:
  TPausedStart(const std::string& aPath, TOwnLockFile::TPause aAt) {
    int at[2], go[2], out[2];
    if (::pipe(at) != 0 || ::pipe(go) != 0 || ::pipe(out) != 0) return;
    fPid = ::fork();
    if (fPid == 0) {
      ::close(at[0]);
      ::close(go[1]);
      ::close(out[0]);
      sAt = aAt;
      sAtFd = at[1];
      sGoFd = go[0];
      WaitForGo();
      TOwnLockFile::PauseForTests = &Stop;
      TOwnLockFile lock;
      String reason;
      const std::string said = std::to_string(lock.Hold(U(aPath), reason)) + U8(reason);
      [[maybe_unused]] const ssize_t w = ::write(out[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(at[1]);
    ::close(go[0]);
    ::close(out[1]);
    fAt = at[0];
    fGo = go[1];
    fOut = out[0];
  }
  ~TPausedStart() {
    for (int fd : {fAt, fGo, fOut})
      if (fd >= 0) ::close(fd);
    if (fPid > 0) ::waitpid(fPid, nullptr, 0);
  }
  void Go() { [[maybe_unused]] const ssize_t w = ::write(fGo, "g", 1); }
  // Waits until the start has come to its point; false where it ended first.
  bool Reached() {
    char c;
    return ::read(fAt, &c, 1) == 1;
  }
  // What its Hold gave; the child has then ended, and its lock has gone.
  TOutcome Outcome() {
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(fOut, buf, sizeof buf)) > 0;) said.append(buf, n);
    ::waitpid(fPid, nullptr, 0);
    fPid = -1;
    TOutcome r;
    if (said.empty() || said[0] < '0' || said[0] > '9') return r;
    r.state = said[0] - '0';
    r.reason = said.substr(1);
    return r;
  }

 private:
  pid_t fPid = -1;
  int fAt = -1, fGo = -1, fOut = -1;
  // The child's side.
  static inline TOwnLockFile::TPause sAt;
  static inline int sAtFd = -1, sGoFd = -1;
  static inline bool sStopped = false;

  static void WaitForGo() {
    char c;
    if (::read(sGoFd, &c, 1) != 1) ::_exit(1);
  }
  static void Stop(TOwnLockFile::TPause aAt) {
    if (aAt != sAt || sStopped) return;
    sStopped = true;
    [[maybe_unused]] const ssize_t w = ::write(sAtFd, "a", 1);
    WaitForGo();
  }
};

// Two starts that meet a file held only for reading, one of them kept
// between two of its steps while the reader lets go and the other start
// takes the lock: the other runs, and the kept one, going on, is refused
// as a second run, leaving no side file. Kept after it found only readers,
// it finds the other's lock when it looks again under its side file's lock;
// kept between its open and its lock, while the other start sets the file
// aside, it takes the lock of a file no name leads to any more, and looks
// again.
TEST_F(ZTLockFileTest, AStartKeptBetweenItsStepsIsASecondRun) {
  struct Case {
    const char* name;
    TOwnLockFile::TPause at;
    bool readerFirst;       // the reader lets go before the other start
    std::string otherSaid;  // the other start's reason
  };
  const std::vector<Case> cases = {
      {"kept after it found only readers", TOwnLockFile::olpReadersOnly, true, ""},
      {"kept between its open and its lock", TOwnLockFile::olpOpened, false,
       "x.lock was held only for reading: a new one took its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    const std::string path = d.file("x.lock");
    test::WriteBytes(path, "");
    TPausedStart kept(path, c.at);
    // The reader: a read lock through a descriptor open for reading.
    TFileHandle reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(Take(reader.Get(), lReadLock));
    kept.Go();
    ASSERT_TRUE(kept.Reached());
    if (c.readerFirst) reader.Reset();
    TOwnLockFile other;
    String reason;
    EXPECT_EQ(other.Hold(U(path), reason), TOwnLockFile::olsHeld) << U8(reason);
    EXPECT_EQ(U8(reason), c.otherSaid);
    reader.Reset();
    kept.Go();
    const TOutcome got = kept.Outcome();
    EXPECT_EQ(got.state, TOwnLockFile::olsInUse) << got.reason;
    EXPECT_EQ(got.reason, "");
    EXPECT_EQ(d.names(), std::vector<std::string>{"x.lock"});
    // The name leads to the other's file.
    TOwnLockFile third;
    EXPECT_EQ(third.Hold(U(path), reason), TOwnLockFile::olsInUse) << U8(reason);
  }
}

}  // namespace
}  // namespace zt
