#include "ZTLockFile.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <stddef.h>
#include <linux/seccomp.h>
#include <linux/fuse.h>
#include <linux/filter.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

#include "ZTLockDescriptors.h"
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

// Where a child's Hold looks from: this process's view, a process namespace
// of its own (with its own /proc, where this one's processes are not
// visible, or with the machine's /proc, which shows them all), or a mount
// namespace where the test folder is read-only.
enum TView { vAsIs, vOwnPidNamespace, vOwnPidNamespaceMachineProc, vReadOnlyMount };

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
  if (aView == vOwnPidNamespaceMachineProc) return ::unshare(CLONE_NEWPID) == 0 && GoOnAsFirstProcess();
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

// How another process comes to hold a lock file. It opens the file (for
// reading, unless it is opened for writing) and takes the flock; then:
// hPlain, it keeps it; hOrphan, the process that took it ends and a child
// of it keeps the descriptor; hOwnUserNamespace, it took it in a user
// namespace of its own, where it is root with every capability (unshare
// -Ur); hSetUserId, it is a set-user-id root program that the account
// started (su waiting for a password, say); hOwnPidNamespace, it is the
// first process of a process namespace of its own (a container's);
// hMapped, it maps the file into memory and closes the descriptor;
// hToggling, it lets the lock go and takes it again every millisecond;
// hForkChain, it forks every millisecond, and each child goes on with the
// descriptor while its parent ends; hThreads, it runs four more threads;
// hTwoShared, it opens the file twice and takes a shared flock through
// each; hRun, it is a run that holds the lock by TOwnLockFile.
enum THow {
  hPlain,
  hOrphan,
  hOwnUserNamespace,
  hSetUserId,
  hOwnPidNamespace,
  hMapped,
  hToggling,
  hForkChain,
  hThreads,
  hTwoShared,
  hRun
};

bool BecomeHolder(const TAccount& a, THow aHow) {
  if (aHow == hSetUserId) {
    return ::setgroups(a.groups.size(), a.groups.data()) == 0 && ::setresgid(a.gid, a.gid, a.gid) == 0 &&
           ::setresuid(a.uid, 0, 0) == 0;
  }
  if (!BecomeAccount(a)) return false;
  if (aHow != hOwnUserNamespace) return true;
  return ::unshare(CLONE_NEWUSER) == 0 && WriteFileText("/proc/self/setgroups", "deny") &&
         WriteFileText("/proc/self/uid_map", "0 " + std::to_string(a.uid) + " 1") &&
         WriteFileText("/proc/self/gid_map", "0 " + std::to_string(a.gid) + " 1");
}

// Whether the pipe aFd has been closed at its other end.
bool Closed(int aFd) {
  pollfd p{aFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// A process of another account that opens a file (while the file was open
// to others, say) and keeps a flock on it, got as aHow says, until this
// object goes. Keeper(): the process that keeps the descriptor (for
// hForkChain, the process that took the lock).
class TForeignHolder {
 public:
  TForeignHolder(const TAccount& aWho, const std::string& aPath, THow aHow = hPlain, int aOpen = O_RDONLY) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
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
        if (::pipe(inner) != 0 || (aHow == hOwnPidNamespace ? ::unshare(CLONE_NEWPID) : ::prctl(PR_SET_CHILD_SUBREAPER, 1)) != 0)
          ::_exit(1);
        const pid_t first = ::fork();
        if (first == 0) {
          ::close(inner[0]);
          ::close(ready[1]);
          Keep(aWho, aPath, aHow, aOpen, inner[1], hold[0]);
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
      Keep(aWho, aPath, aHow, aOpen, ready[1], hold[0]);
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
  [[noreturn]] static void Keep(const TAccount& aWho, const std::string& aPath, THow aHow, int aOpen, int aReady,
                                int aHold) {
    pid_t keeper = 0;
    int fd = -1;
    TOwnLockFile run;
    if (aHow == hRun) {
      String reason;
      if (BecomeHolder(aWho, aHow) && run.Hold(U(aPath), reason) == TOwnLockFile::olsHeld) keeper = ::getpid();
    } else if (BecomeHolder(aWho, aHow) && (fd = ::open(aPath.c_str(), aOpen | O_CLOEXEC)) >= 0 &&
               ::flock(fd, aHow == hTwoShared ? LOCK_SH | LOCK_NB : LOCK_EX | LOCK_NB) == 0) {
      keeper = ::getpid();
    }
    if (aHow == hTwoShared && keeper != 0) {
      const int second = ::open(aPath.c_str(), aOpen | O_CLOEXEC);
      if (second < 0 || ::flock(second, LOCK_SH | LOCK_NB) != 0) keeper = 0;
    }
    if (aHow == hThreads && keeper != 0) {
      for (int i = 0; i < 4; ++i) {
        pthread_t t;
        if (::pthread_create(&t, nullptr, [](void*) -> void* { ::pause(); return nullptr; }, nullptr) != 0) keeper = 0;
      }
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
        ::flock(fd, LOCK_UN);
        ::usleep(200);
        ::flock(fd, LOCK_EX | LOCK_NB);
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
// once the first has gone; what is no such file is refused with why and
// left as it was.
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
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Hold(Name("a.lock"), reason), TOwnLockFile::olsInUse);
  first.reset();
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
    // The user may not read root's descriptors: a second run, and the
    // reason says whose they are.
    const TOutcome beside = HoldAs({kUser, kUser, {kUser}}, name);
    EXPECT_EQ(beside.state, TOwnLockFile::olsInUse);
    EXPECT_EQ(beside.reason, "held by process " + std::to_string(::getpid()) +
                                 " of user 0, whose descriptors user 65534 may not read");
    root.reset();
    EXPECT_EQ(asUser(), TOwnLockFile::olsHeld);
  }
}


// Whoever may write the lock file's folder may hold the lock: for each kind
// of folder and what lies there before a start, the start's outcome and what
// then lies under the name. A start that finds the file held by another
// account through a descriptor opened for reading while the file was open
// to all puts a fresh file in its place; a member's run is a second run.
TEST_F(ZTLockFileTest, WhoMayHoldIsWhoMayWriteTheFolder) {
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
  const std::string strangers = "x.lock was held by process %P of user 65534 through a descriptor open only for "
                                "reading: a new one took its place";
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
    if (c.before == bStrangersDescriptor) holder = std::make_unique<TForeignHolder>(stranger, path);
    if (c.before == bMembersRun) holder = std::make_unique<TForeignHolder>(member, path, hRun);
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
      // The holder's process is the one that flocked the file.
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

// A lock is set aside only where every flock on its file is held through a
// descriptor open only for reading, and the start has read each one; any
// other counts as a run. For each kind of holder and each kind of start
// (root; the folder's owner, who may read only its own processes'
// descriptors; root in a process namespace of its own, whose /proc does
// not show every lock): the outcome and its exact reason, and the file
// replaced or left as it was.
TEST_F(ZTLockFileTest, IsSetAsideOnlyWhereHeldOnlyForReading) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const TAccount owner{4243, 4243, {4243}}, stranger{65534, 65534, {65534}};
  struct Outcome {
    TOwnLockFile::TState state;
    std::vector<std::string> reasons;  // any of them: where timing decides
  };
  const std::string setAside = "x.lock was held by process %K of user 65534 through a descriptor open only for "
                               "reading: a new one took its place";
  const std::string unread = "held by process %K of user 65534, whose descriptors user 4243 may not read";
  // The process that took the lock has ended; the owner may not read the
  // stranger's processes that may keep it.
  const std::string noDescriptor =
      "held through no descriptor that user 4243 may read (process %N, which took it, has ended)";
  // Root may read every process's descriptors, but a sandbox's first process
  // may keep them even from root.
  const std::vector<std::string> mappedOnly{"held by process %K through no descriptor that can be read",
                                            "held by process %K through no descriptor that user 0 may read"};
  const std::string notVisible = "held by a process that is not visible here";
  const Outcome inUse{TOwnLockFile::olsInUse, {""}}, refusedUnread{TOwnLockFile::olsInUse, {unread}},
      invisible{TOwnLockFile::olsInUse, {notVisible}}, replaced{TOwnLockFile::olsHeld, {setAside}};
  struct Holder {
    const char* name;
    const TAccount* who;
    THow how;
    int open;
    Outcome root, owner, rootInOwnNamespace;
  };
  const Holder holders[] = {
      {"a run of the owner's", &owner, hRun, O_RDWR, inUse, inUse, invisible},
      {"another account's read-write flock", &stranger, hPlain, O_RDWR, inUse, refusedUnread, invisible},
      {"the owner's read-only flock", &owner, hPlain, O_RDONLY,
       {TOwnLockFile::olsHeld, {"x.lock was held by process %K of user 4243 through a descriptor open only for "
                                "reading: a new one took its place"}},
       {TOwnLockFile::olsHeld, {"x.lock was held by process %K of user 4243 through a descriptor open only for "
                                "reading: a new one took its place"}},
       invisible},
      {"a stranger's read-only flock", &stranger, hPlain, O_RDONLY, replaced, refusedUnread, invisible},
      {"a stranger's read-only flock whose locking process ended", &stranger, hOrphan, O_RDONLY, replaced,
       {TOwnLockFile::olsInUse, {noDescriptor}}, invisible},
      {"a stranger's read-only flock in a user namespace of its own", &stranger, hOwnUserNamespace, O_RDONLY,
       replaced, refusedUnread, invisible},
      {"a stranger's read-only flock under a set-user-id program", &stranger, hSetUserId, O_RDONLY, replaced,
       refusedUnread, invisible},
      {"a stranger's read-only flock in a process namespace of its own", &stranger, hOwnPidNamespace, O_RDONLY,
       replaced, refusedUnread, invisible},
      {"a stranger's read-only hold through a memory mapping only", &stranger, hMapped, O_RDONLY,
       {TOwnLockFile::olsInUse, mappedOnly}, refusedUnread,
       invisible},
      {"a stranger toggling its read-only flock", &stranger, hToggling, O_RDONLY,
       {TOwnLockFile::olsHeld, {"", setAside}}, {TOwnLockFile::olsHeld, {""}}, {TOwnLockFile::olsHeld, {""}}},
      {"a stranger handing its read-only flock down a chain of forks", &stranger, hForkChain, O_RDONLY,
       {TOwnLockFile::olsHeld,
        {"x.lock was held by process %N of user 65534 through a descriptor open only for reading: a new one took "
         "its place"}},
       {TOwnLockFile::olsInUse, {noDescriptor, "held by process %K of user 65534, whose descriptors user 4243 may "
                                               "not read"}},
       invisible},
  };
  enum TStart { sRoot, sOwner, sRootInOwnNamespace };
  const char* starts[] = {"root's start", "the owner's start", "root's start in a process namespace of its own"};
  for (const Holder& h : holders) {
    for (const TStart start : {sRoot, sOwner, sRootInOwnNamespace}) {
      SCOPED_TRACE(std::string(h.name) + ", " + starts[start]);
      const Outcome& want = start == sRoot ? h.root : start == sOwner ? h.owner : h.rootInOwnNamespace;
      test::TempDir d;
      const std::string path = MakeLockFolder(d, owner.uid);
      ASSERT_FALSE(path.empty());
      // Another account may open it for writing while it is open to all.
      if (h.open == O_RDWR && h.who != &owner) {
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      }
      TForeignHolder holder(*h.who, path, h.how, h.open);
      ASSERT_TRUE(holder.Held());
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
      const struct stat before = StatOf(path);

      TOutcome got = HoldIn(start == sOwner ? &owner : nullptr, U(path), start == sRootInOwnNamespace
                                                                              ? vOwnPidNamespace
                                                                              : vAsIs);
      // A toggling holder may have let go just then: the start then holds
      // the lock with nothing to say, else it is refused as another's.
      Outcome wanted = want;
      if (h.how == hToggling && start == sOwner) wanted.reasons = {"", unread, notVisible};
      if (h.how == hToggling && start == sRootInOwnNamespace) wanted.reasons = {"", notVisible};
      if (h.how == hToggling && got.state == TOwnLockFile::olsInUse && start != sRoot) wanted.state = static_cast<TOwnLockFile::TState>(got.state);
      EXPECT_EQ(got.state, wanted.state) << got.reason;
      EXPECT_TRUE(std::any_of(wanted.reasons.begin(), wanted.reasons.end(),
                              [&](const std::string& r) { return ReadsAs(got.reason, r, holder.Keeper()); }))
          << got.reason;
      const struct stat after = StatOf(path);
      const bool setAsideNow = got.state == TOwnLockFile::olsHeld && !got.reason.empty();
      EXPECT_EQ(after.st_ino != before.st_ino, setAsideNow);
      EXPECT_EQ(d.names("f"), std::vector<std::string>{"x.lock"});
      if (got.state != TOwnLockFile::olsHeld) {
        // A refused start changes nothing.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        continue;
      }
      EXPECT_EQ(after.st_uid, owner.uid);
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      // The new file is a lock: a second start beside the first is refused.
      if (!setAsideNow) continue;
      TOwnLockFile first, second;
      String reason1, reason2;
      EXPECT_EQ(first.Hold(U(path), reason1), TOwnLockFile::olsHeld) << U8(reason1);
      EXPECT_EQ(U8(reason1), "");
      EXPECT_EQ(second.Hold(U(path), reason2), TOwnLockFile::olsInUse);
      EXPECT_EQ(U8(reason2), "");
    }
  }
}

// On an overlay of two file systems, stat gives a file another device than
// /proc/locks gives its lock: the lock is found by its inode and confirmed
// through the holder's own descriptor, so a stranger's read-only lock is set
// aside there as anywhere. The overlay lives in a mount namespace of a
// child's, which the holder shares.
TEST_F(ZTLockFileTest, OnAnOverlayIsFoundByItsInode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const TAccount stranger{65534, 65534, {65534}};
  for (const char* sub : {"low", "up", "merged"}) std::filesystem::create_directory(tmp.file(sub));
  const std::string up = tmp.file("up"), merged = tmp.file("merged"), path = merged + "/x.lock";
  const std::string said = InChild([&] {
    const std::string options = "lowerdir=" + tmp.file("low") + ",upperdir=" + up + "/u,workdir=" + up + "/w";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", up.c_str(), "tmpfs", 0, "mode=0755") != 0 || ::mkdir((up + "/u").c_str(), 0755) != 0 ||
        ::mkdir((up + "/w").c_str(), 0755) != 0 ||
        ::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
      return std::string("unavailable: a mount namespace with an overlay");
    test::WriteBytes(path, "");
    ::chmod(path.c_str(), 0644);
    TForeignHolder holder(stranger, path);
    // The device /proc/locks gives the lock, against stat's.
    std::string locks;
    char buf[4096];
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) locks.append(buf, n);
    if (fd >= 0) ::close(fd);
    const struct stat st = StatOf(path);
    char own[64];
    std::snprintf(own, sizeof own, " %02x:%02x:%llu ", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const bool differs = locks.find(" " + std::to_string(holder.Keeper()) + " ") != std::string::npos &&
                         locks.find(own) == std::string::npos;
    TOwnLockFile lock;
    String reason;
    const int state = lock.Hold(U(path), reason);
    return std::to_string(state) + (differs ? "d" : "s") + std::to_string(holder.Keeper()) + "|" + U8(reason);
  });
  if (said.rfind("unavailable", 0) == 0) GTEST_SKIP() << said;
  ASSERT_GE(said.size(), 3u) << said;
  if (said[1] != 'd') GTEST_SKIP() << "the overlay here gives its files the device of their locks";
  const size_t bar = said.find('|');
  const std::string keeper = said.substr(2, bar - 2), reason = said.substr(bar + 1);
  EXPECT_EQ(said[0] - '0', TOwnLockFile::olsHeld) << reason;
  EXPECT_EQ(reason, "x.lock was held by process " + keeper +
                        " of user 65534 through a descriptor open only for reading: a new one took its place");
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
  TForeignHolder run(writer, path, hRun);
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
// be the lock and is held through a descriptor open for writing. Another
// user's in a sticky folder, or a start's leftover that was opened to all
// and that a stranger holds for reading, keeps no start out, whether the
// lock file is free or a stranger holds it too: it goes where the user may
// remove it, is passed by where the lock file is free, and where the user
// must replace the lock file and may not remove it, the start says whose it
// is. Anything else under the name (a file with contents) is passed by
// where the lock file is free, and ends a start that must replace it.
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
  const std::string setAside = "x.lock was held by process %N of user 65534 through a descriptor open only for "
                               "reading: a new one took its place";
  const std::vector<std::string> lockOnly{"x.lock"}, both{"x.lock", "x.lock.~new"};
  const std::vector<Case> cases = {
      {"a stranger's in a sticky folder", 01777, 0, false, nullptr, TOwnLockFile::olsHeld, "", lockOnly},
      {"a stranger's in a sticky folder", 01777, 0, true, nullptr, TOwnLockFile::olsHeld, setAside, lockOnly},
      {"a stranger's in a sticky folder", 01777, 0, false, &user, TOwnLockFile::olsHeld, "", both},
      {"a stranger's in a sticky folder", 01777, 0, true, &user, TOwnLockFile::olsFailed,
       "x.lock.~new belongs to user 65534 and is in the way of a new x.lock: user 4243 may not remove it", both},
      {"a leftover opened to all", 0755, 1, false, nullptr, TOwnLockFile::olsHeld, "", lockOnly},
      {"a leftover opened to all", 0755, 1, true, nullptr, TOwnLockFile::olsHeld, setAside, lockOnly},
      // The user may not read the stranger's descriptors: the side file may
      // stand for another start, and the start says whose it is.
      {"a leftover opened to all", 0755, 1, false, &user, TOwnLockFile::olsInUse,
       "x.lock.~new is held by process %N of user 65534, whose descriptors user 4243 may not read, and may be "
       "another start's new x.lock",
       both},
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
      sideHolder = std::make_unique<TForeignHolder>(stranger, side);
      ASSERT_TRUE(sideHolder->Held());
    }
    std::unique_ptr<TForeignHolder> lockHolder;
    if (c.lockHeld) {
      // For a user's start, the user's own: a stranger's descriptors are not
      // the user's to read.
      lockHolder = std::make_unique<TForeignHolder>(c.who ? *c.who : stranger, path);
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
    TForeignHolder holder(stranger, path);
    ASSERT_TRUE(holder.Held());
    std::unique_ptr<TForeignHolder> sideHolder;
    if (side) {
      test::WriteBytes(path + ".~new", "");
      ASSERT_EQ(::chmod((path + ".~new").c_str(), 0644), 0);
      sideHolder = std::make_unique<TForeignHolder>(stranger, path + ".~new");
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
      EXPECT_TRUE(ReadsAs(reason, "x.lock was held by process %K of user 65534 through a descriptor open only for "
                                  "reading: a new one took its place", holder.Keeper()))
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
      EXPECT_EQ(::flock(left.Get(), LOCK_EX | LOCK_NB), 0);
      left.Reset();
      TOwnLockFile next;
      String reason;
      EXPECT_EQ(next.Hold(U(path), reason), TOwnLockFile::olsHeld) << U8(reason);
      files = Files();
    }
    EXPECT_EQ(files, std::vector<std::string>{"x.lock"});
  }
}

// Refuses kcmp to this process and the threads it makes from now on, as a
// container's seccomp profile may.
bool RefuseKcmp() {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kcmp, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Descriptors need telling apart only where one process took more than one
// flock of a kind on the file. Where kcmp is refused, a stranger's read-only
// hold in a process of five threads is set aside as anywhere; two shared
// flocks of one process, which cannot be told apart then, are a run's.
TEST_F(ZTLockFileTest, WhereKcmpIsRefusedIsToldApartOnlyWhereItMustBe) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const TAccount stranger{65534, 65534, {65534}};
  const std::string setAside = "x.lock was held by process %K of user 65534 through a descriptor open only for "
                               "reading: a new one took its place";
  struct Case {
    const char* name;
    THow how;
    bool refused;
    TOwnLockFile::TState state;
    std::string reason;
  };
  const Case cases[] = {
      {"a process of five threads", hThreads, false, TOwnLockFile::olsHeld, setAside},
      {"a process of five threads", hThreads, true, TOwnLockFile::olsHeld, setAside},
      {"two shared flocks of one process", hTwoShared, false, TOwnLockFile::olsHeld, setAside},
      {"two shared flocks of one process", hTwoShared, true, TOwnLockFile::olsInUse,
       "held by process %K through descriptors that cannot be told apart here (kcmp: Operation not permitted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.refused ? ", kcmp refused" : ", kcmp allowed"));
    test::TempDir d;
    const std::string path = MakeLockFolder(d, 0);
    ASSERT_FALSE(path.empty());
    TForeignHolder holder(stranger, path, c.how);
    ASSERT_TRUE(holder.Held());
    const struct stat before = StatOf(path);
    const TOutcome got = HoldAfter([&] { return !c.refused || RefuseKcmp(); }, U(path));
    EXPECT_EQ(got.state, c.state) << got.reason;
    EXPECT_TRUE(ReadsAs(got.reason, c.reason, holder.Keeper())) << got.reason;
    EXPECT_EQ(StatOf(path).st_ino != before.st_ino, c.state == TOwnLockFile::olsHeld);
  }
}

// A start in a process namespace of its own that reads the machine's /proc
// sees every lock there: it judges a stranger's read-only hold and a run as
// a start of the machine's does, and names the holder by the machine's
// number.
TEST_F(ZTLockFileTest, InAProcessNamespaceOfItsOwnWithTheMachinesProcSeesEveryLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const TAccount stranger{65534, 65534, {65534}}, owner{4243, 4243, {4243}};
  struct Case {
    const char* name;
    const TAccount* who;
    THow how;
    TOwnLockFile::TState state;
    std::string reason;
  };
  const Case cases[] = {
      {"a stranger's read-only flock", &stranger, hPlain, TOwnLockFile::olsHeld,
       "x.lock was held by process %K of user 65534 through a descriptor open only for reading: a new one took "
       "its place"},
      {"a run of the owner's", &owner, hRun, TOwnLockFile::olsInUse, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    const std::string path = MakeLockFolder(d, owner.uid);
    ASSERT_FALSE(path.empty());
    TForeignHolder holder(*c.who, path, c.how);
    ASSERT_TRUE(holder.Held());
    const TOutcome got = HoldIn(nullptr, U(path), vOwnPidNamespaceMachineProc);
    EXPECT_EQ(got.state, c.state) << got.reason;
    EXPECT_TRUE(ReadsAs(got.reason, c.reason, holder.Keeper())) << got.reason;
  }
}

// A file system of one empty file "f", served by a process of its own until
// Stop(): from then on whatever asks the file system waits, as on a FUSE
// mount whose daemon hangs or an NFS share whose server is gone. Nothing is
// kept in the kernel's cache, so every stat asks.
class TStallingFileSystem {
 public:
  explicit TStallingFileSystem(const std::string& aMount) {
    const int dev = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (dev < 0) return;
    const std::string options = "fd=" + std::to_string(dev) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("wbstall", aMount.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      ::close(dev);
      return;
    }
    fPid = ::fork();
    if (fPid == 0) Serve(dev);
    ::close(dev);
  }
  ~TStallingFileSystem() { End(); }
  bool Mounted() const { return fPid > 0; }
  pid_t Server() const { return fPid; }
  void Stop() const { ::kill(fPid, SIGSTOP); }
  // The server ends, and with it the file system: what waits on it fails.
  void End() {
    if (fPid <= 0) return;
    ::kill(fPid, SIGKILL);
    ::waitpid(fPid, nullptr, 0);
    fPid = -1;
  }

 private:
  pid_t fPid = -1;

  static void Attr(fuse_attr& a, uint64_t aNode) {
    a.ino = aNode;
    a.mode = aNode == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
    a.nlink = aNode == FUSE_ROOT_ID ? 2 : 1;
    a.blksize = 4096;
  }
  static void Reply(int aDev, uint64_t aUnique, int aError, const void* aBody, size_t aSize) {
    fuse_out_header out{static_cast<uint32_t>(sizeof out + aSize), aError, aUnique};
    std::string bytes(reinterpret_cast<const char*>(&out), sizeof out);
    if (aBody) bytes.append(static_cast<const char*>(aBody), aSize);
    [[maybe_unused]] const ssize_t n = ::write(aDev, bytes.data(), bytes.size());
  }
  [[noreturn]] static void Serve(int aDev) {
    std::vector<char> buf(1 << 20);
    for (;;) {
      const ssize_t n = ::read(aDev, buf.data(), buf.size());
      if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) ::_exit(0);
      fuse_in_header in;
      std::memcpy(&in, buf.data(), sizeof in);
      const char* arg = buf.data() + sizeof in;
      switch (in.opcode) {
        case FUSE_INIT: {
          fuse_init_in init{};
          std::memcpy(&init, arg, std::min(sizeof init, static_cast<size_t>(n) - sizeof in));
          fuse_init_out out{};
          out.major = FUSE_KERNEL_VERSION;
          out.minor = FUSE_KERNEL_MINOR_VERSION;
          out.max_readahead = init.max_readahead;
          out.max_background = 16;
          out.congestion_threshold = 12;
          out.max_write = 4096;
          out.time_gran = 1;
          Reply(aDev, in.unique, 0, &out, sizeof out);
          break;
        }
        case FUSE_LOOKUP: {
          if (std::strcmp(arg, "f") != 0) {
            Reply(aDev, in.unique, -ENOENT, nullptr, 0);
            break;
          }
          fuse_entry_out entry{};
          entry.nodeid = 2;
          entry.generation = 1;
          Attr(entry.attr, 2);
          Reply(aDev, in.unique, 0, &entry, sizeof entry);
          break;
        }
        case FUSE_GETATTR: {
          fuse_attr_out attr{};
          Attr(attr.attr, in.nodeid);
          Reply(aDev, in.unique, 0, &attr, sizeof attr);
          break;
        }
        case FUSE_OPEN: {
          fuse_open_out open{};
          open.fh = 1;
          Reply(aDev, in.unique, 0, &open, sizeof open);
          break;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
          break;
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_DESTROY:
          Reply(aDev, in.unique, 0, nullptr, 0);
          break;
        default:
          Reply(aDev, in.unique, -ENOSYS, nullptr, 0);
      }
    }
  }
};

// A start asks no file system but its lock file's own: descriptors on a file
// system that no longer answers, kept by the holder (and by the start's own
// process), hold up neither a start that sets a stranger's read-only hold
// aside nor one that must look through every process for a hold through a
// memory mapping only. The file system lives in a mount namespace of a
// child's; where a start waits on it after all, the server is ended so the
// test can go on, and the start fails the test.
TEST_F(ZTLockFileTest, WaitsOnNoOtherFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const TAccount stranger{65534, 65534, {65534}};
  struct Case {
    const char* name;
    THow how;
    TOwnLockFile::TState state;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"a stranger's read-only flock", hPlain, TOwnLockFile::olsHeld,
       {"x.lock was held by process %K of user 65534 through a descriptor open only for reading: a new one took "
        "its place"}},
      {"a stranger's read-only hold through a memory mapping only", hMapped, TOwnLockFile::olsInUse,
       {"held by process %K through no descriptor that can be read",
        "held by process %K through no descriptor that user 0 may read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    const std::string path = MakeLockFolder(d, 0), mount = d.file("stall");
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directory(mount);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      auto say = [&](const std::string& aText) {
        const std::string line = aText + "\n";
        [[maybe_unused]] const ssize_t n = ::write(report[1], line.data(), line.size());
      };
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        say("unavailable: a mount namespace");
        ::_exit(0);
      }
      TStallingFileSystem fs(mount);
      if (!fs.Mounted()) {
        say("unavailable: a FUSE mount (/dev/fuse)");
        ::_exit(0);
      }
      say("server " + std::to_string(fs.Server()));
      const int stalled = ::open((mount + "/f").c_str(), O_RDONLY);
      if (stalled < 0) {
        say("unavailable: a file of the FUSE mount");
        ::_exit(0);
      }
      {
        // The holder keeps the descriptor it was made with.
        TForeignHolder holder(stranger, path, c.how);
        fs.Stop();
        TOwnLockFile lock;
        String reason;
        const int state = lock.Hold(U(path), reason);
        say("said " + std::to_string(holder.Held() ? holder.Keeper() : 0) + " " + std::to_string(state) +
            U8(reason));
        // Ended before the holder is, whose last close would ask it too.
        fs.End();
      }
      ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    pid_t server = 0;
    bool waited = false;
    char buf[512];
    while (said.find("said ") == std::string::npos && said.find("unavailable") == std::string::npos) {
      pollfd p{report[0], POLLIN, 0};
      // Far beyond what a start takes: a start still going then waits on
      // the stopped file system.
      if (::poll(&p, 1, 60000) == 0) {
        waited = true;
        if (server > 0) ::kill(server, SIGKILL);
        server = 0;
        continue;
      }
      const ssize_t n = ::read(report[0], buf, sizeof buf);
      if (n <= 0) break;
      said.append(buf, n);
      if (const size_t at = said.find("server "); at != std::string::npos && server == 0 && !waited)
        server = static_cast<pid_t>(std::atol(said.c_str() + at + 7));
    }
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (const size_t at = said.find("unavailable"); at != std::string::npos) GTEST_SKIP() << said.substr(at);
    EXPECT_FALSE(waited) << "the start waited on the stopped file system";
    const size_t at = said.find("said ");
    ASSERT_NE(at, std::string::npos) << said;
    std::istringstream line(said.substr(at + 5));
    pid_t keeper = 0;
    std::string rest;
    line >> keeper;
    line.get();
    std::getline(line, rest);
    ASSERT_GT(keeper, 0) << said;
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest[0] - '0', c.state) << rest;
    const std::string reason = rest.substr(1);
    EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                            [&](const std::string& r) { return ReadsAs(reason, r, keeper); }))
        << reason;
  }
}

// A lock is judged by the locks of its own file alone. A file of the same
// inode number on another file system (two tmpfs mounts), or a snapshot's
// twin of the same device and inode (btrfs), held for writing by a run,
// keeps no start out beside a read-only hold of the file itself, and its
// holder is never named as the lock's, also where the file's own hold
// refuses the start (one through a memory mapping only). The file systems
// live in a mount namespace of a child's.
TEST_F(ZTLockFileTest, IsJudgedByTheLocksOfItsOwnFileAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const TAccount root{0, 0, {0}}, user{4243, 4243, {4243}}, stranger{65534, 65534, {65534}};
  enum TPlaces { pTwoTmpfs, pBtrfsSnapshot };
  struct Case {
    const char* name;
    TPlaces places;
    const TAccount* holder;  // of the read-only hold
    THow how;
    const TAccount* start;   // nullptr: root
    TOwnLockFile::TState state;
    std::vector<std::string> reasons;
  };
  auto setAside = [](const TAccount& aWho) {
    return "x.lock was held by process %K of user " + std::to_string(aWho.uid) +
           " through a descriptor open only for reading: a new one took its place";
  };
  // The user's own hold, kept by a child whose locking process has ended:
  // the user's start looks for it beside a run of root's that it may not
  // read.
  const Case cases[] = {
      {"a file of the same inode number on another tmpfs", pTwoTmpfs, &user, hOrphan, &user, TOwnLockFile::olsHeld,
       {setAside(user)}},
      {"a btrfs snapshot's twin", pBtrfsSnapshot, &stranger, hPlain, nullptr, TOwnLockFile::olsHeld,
       {setAside(stranger)}},
      {"a btrfs snapshot's twin, the file held through a mapping only", pBtrfsSnapshot, &stranger, hMapped, nullptr,
       TOwnLockFile::olsInUse,
       {"held by process %K through no descriptor that can be read",
        "held by process %K through no descriptor that user 0 may read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    const std::string said = InChild([&]() -> std::string {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "unavailable: a mount namespace";
      std::string path, twin;
      if (c.places == pTwoTmpfs) {
        const std::string a = d.file("a"), b = d.file("b");
        for (const std::string& m : {a, b}) {
          std::filesystem::create_directory(m);
          if (::mount("tmpfs", m.c_str(), "tmpfs", 0, "mode=0755") != 0) return "unavailable: tmpfs";
          std::filesystem::create_directory(m + "/f");
        }
        path = a + "/f/x.lock";
        test::WriteBytes(path, "");
        // A file of the same number on the other one.
        for (int i = 0; i < 1000 && twin.empty(); ++i) {
          const std::string name = b + "/f/n" + std::to_string(i);
          test::WriteBytes(name, "");
          if (StatOf(name).st_ino == StatOf(path).st_ino) twin = name;
        }
        if (twin.empty()) return "unavailable: files of one inode number on two tmpfs mounts";
      } else {
        const std::string image = d.file("btrfs.img"), m = d.file("m");
        std::filesystem::create_directory(m);
        test::WriteBytes(image, "");
        if (::truncate(image.c_str(), 256 << 20) != 0 || !RunCommand({"mkfs.btrfs", "-q", image}) || !RunCommand({"mount", "-o", "loop", image, m}))
          return "unavailable: a btrfs file system (btrfs-progs, a loop device)";
        if (!RunCommand({"btrfs", "-q", "subvolume", "create", m + "/vol"})) return "unavailable: btrfs subvolumes";
        std::filesystem::create_directory(m + "/vol/f");
        path = m + "/vol/f/x.lock";
        test::WriteBytes(path, "");
        if (!RunCommand({"btrfs", "-q", "subvolume", "snapshot", m + "/vol", m + "/snap"}))
          return "unavailable: btrfs snapshots";
        twin = m + "/snap/f/x.lock";
      }
      const std::string folder = path.substr(0, path.rfind('/'));
      const uid_t owner = c.start ? c.start->uid : 0;
      if (::chown(folder.c_str(), owner, owner) != 0 || ::chown(path.c_str(), owner, owner) != 0 ||
          ::chmod(path.c_str(), 0644) != 0)
        return "x";
      const struct stat a = StatOf(path), b = StatOf(twin);
      if (a.st_ino != b.st_ino) return "x";
      // Both locks are taken on one processor, the twin's last: /proc/locks
      // lists the newest lock of a processor first, so the twin's first.
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(::sched_getcpu(), &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) return "x";
      TForeignHolder hold(*c.holder, path, c.how);
      TForeignHolder run(root, twin, hRun);
      if (!run.Held() || !hold.Held()) return "x";
      const TOutcome got = HoldIn(c.start, U(path));
      const bool replaced = StatOf(path).st_ino != a.st_ino;
      return std::to_string(got.state) + (replaced ? "r" : "k") + std::to_string(hold.Keeper()) + "|" + got.reason;
    });
    if (said.rfind("unavailable", 0) == 0) GTEST_SKIP() << said;
    ASSERT_GE(said.size(), 3u) << said;
    const size_t bar = said.find('|');
    ASSERT_NE(bar, std::string::npos) << said;
    const pid_t keeper = static_cast<pid_t>(std::atol(said.c_str() + 2));
    const std::string reason = said.substr(bar + 1);
    EXPECT_EQ(said[0] - '0', c.state) << reason;
    EXPECT_EQ(said[1], c.state == TOwnLockFile::olsHeld ? 'r' : 'k');
    EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                            [&](const std::string& r) { return ReadsAs(reason, r, keeper); }))
        << reason;
  }
}

// A start's looks end at its deadline: one whose deadline has passed
// answers at once with what that means (a run's lock, the start refused),
// and so do the start's later looks.
TEST_F(ZTLockFileTest, LooksEndAtTheStartsDeadline) {
  const std::string path = tmp.file("x.lock");
  test::WriteBytes(path, "");
  TFileHandle held(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
  TFileHandle mine(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  ASSERT_EQ(::fstat(mine.Get(), &st), 0);
  TLockSearch search(std::chrono::steady_clock::now());
  for (int look = 0; look < 2; ++look) {
    const TLockDescriptors got = search.Look(mine.Get(), st);
    EXPECT_EQ(got.kind, TLockDescriptors::ldUnknown);
    EXPECT_FALSE(got.again);
    EXPECT_EQ(U8(got.who), "held by a process whose descriptors could not all be looked at within 5 seconds");
  }
  // With time to look, the same lock is a run's.
  TLockSearch timely(std::chrono::steady_clock::now() + kLockSearchTime);
  EXPECT_EQ(timely.Look(mine.Get(), st).kind, TLockDescriptors::ldWritable);
}

}  // namespace
}  // namespace zt
