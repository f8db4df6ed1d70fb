#include "ZTLockFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZTLockHolders.h"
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

bool BecomeAccount(const TAccount& a) {
  return ::setgroups(a.groups.size(), a.groups.data()) == 0 && ::setgid(a.gid) == 0 && ::setuid(a.uid) == 0;
}

bool WriteFileText(const char* aPath, const std::string& aText) {
  const int fd = ::open(aPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, aText.data(), aText.size()) == static_cast<ssize_t>(aText.size());
  ::close(fd);
  return ok;
}

// What a Hold in a child process gave; the child ends, and its lock goes,
// once it has said so.
struct TOutcome {
  int state = -1;
  std::string reason;
};

// Where a child's Hold looks from: this process's view, a process namespace
// of its own (with its own /proc, where this one's processes are not
// visible), or a /proc that hides other users' processes (hidepid=2).
enum TView { vAsIs, vOwnPidNamespace, vHiddenProcesses };

// Sets the child up for aView; false where it cannot.
bool EnterView(TView aView) {
  if (aView == vAsIs) return true;
  if (::unshare(aView == vOwnPidNamespace ? CLONE_NEWPID | CLONE_NEWNS : CLONE_NEWNS) != 0) return false;
  if (aView == vOwnPidNamespace) {
    // The namespace's first process is the next child.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid > 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::_exit(0);
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 aView == vHiddenProcesses ? "hidepid=2" : nullptr) == 0;
}

// A Hold in a child process, as aWho (nullptr: as this process's user).
TOutcome HoldIn(const TAccount* aWho, const String& aName, TView aView = vAsIs) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string said = "x";
    if (EnterView(aView) && (!aWho || BecomeAccount(*aWho))) {
      TOwnLockFile lock;
      String reason;
      const int state = lock.Hold(aName, reason);
      said = std::to_string(state) + U8(reason);
    }
    [[maybe_unused]] const ssize_t n = ::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  TOutcome r;
  if (said.empty() || said[0] < '0' || said[0] > '9') return r;
  r.state = said[0] - '0';
  r.reason = said.substr(1);
  return r;
}

TOutcome HoldAs(const TAccount& aWho, const String& aName) { return HoldIn(&aWho, aName); }

// How another process comes to hold a lock file: it opens it and takes the
// flock; with hOrphan, the process that took it then ends and a child of
// it keeps the descriptor; with hOwnUserNamespace, it takes it in a user
// namespace of its own, where it is root with every capability (unshare
// -Ur); with hSetUserId, it is a set-user-id root program that the account
// started (su waiting for a password, say).
enum THow { hPlain, hOrphan, hOwnUserNamespace, hSetUserId };

bool BecomeHolder(const TAccount& a, THow aHow) {
  if (aHow == hSetUserId) {
    return ::setgroups(a.groups.size(), a.groups.data()) == 0 && ::setresgid(a.gid, a.gid, a.gid) == 0 &&
           ::setresuid(a.uid, 0, 0) == 0;
  }
  if (!BecomeAccount(a)) return false;
  if (aHow != hOwnUserNamespace) return true;
  // A change of user leaves /proc/self root's until the process is dumpable
  // again, as one started by that user is.
  return ::prctl(PR_SET_DUMPABLE, 1) == 0 && ::unshare(CLONE_NEWUSER) == 0 && WriteFileText("/proc/self/setgroups", "deny") &&
         WriteFileText("/proc/self/uid_map", "0 " + std::to_string(a.uid) + " 1") &&
         WriteFileText("/proc/self/gid_map", "0 " + std::to_string(a.gid) + " 1");
}

// A process of another account that opens a file (while the file was open
// to others, say) and keeps a flock on it, got as aHow says, until this
// object goes. Keeper(): the process that keeps the descriptor.
class TForeignHolder {
 public:
  TForeignHolder(const TAccount& aWho, const std::string& aPath, THow aHow = hPlain) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    fPid = ::fork();
    if (fPid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      pid_t keeper = 0;
      int fd = -1;
      if (BecomeHolder(aWho, aHow) && (fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC)) >= 0 &&
          ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        keeper = ::getpid();
      if (aHow == hOrphan && keeper != 0) {
        if (::fork() != 0) ::_exit(0);  // the child goes on
        keeper = ::getpid();
      }
      [[maybe_unused]] const ssize_t w = ::write(ready[1], &keeper, sizeof keeper);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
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
};

// Gives aFolder the access ACL of its mode bits and the entries aEntries
// ("u:4243:rwx"), under a mask that lets them act.
bool SetFolderAcl(const std::string& aFolder, const std::string& aEntries) {
  const std::string text = "u::rwx,g::r-x,o::r-x," + aEntries + ",m::rwx";
  acl_t acl = ::acl_from_text(text.c_str());
  if (!acl) return false;
  const bool ok = ::acl_set_file(aFolder.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  ::acl_free(acl);
  return ok;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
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
    // Root's run is a writer's run to the user, who cannot look at its
    // namespaces: a second run, with nothing to add.
    const TOutcome beside = HoldAs({kUser, kUser, {kUser}}, name);
    EXPECT_EQ(beside.state, TOwnLockFile::olsInUse);
    EXPECT_EQ(beside.reason, "");
    root.reset();
    EXPECT_EQ(asUser(), TOwnLockFile::olsHeld);
  }
}


// Whoever may write the lock file's folder may hold the lock: for each kind
// of folder and what lies there before a start, the
// start's outcome and what then lies under the name. A start that finds the
// file held by a process of an account that may not write the folder puts a
// fresh file in its place; a run of one that may is refused as a second run.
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
  const std::string strangers = "x.lock was held by process %P of user 65534, who may not write its folder: a new "
                                "one took its place";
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
    if (c.before == bMembersRun) holder = std::make_unique<TForeignHolder>(member, path);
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

// The lock file is the user's 0644 file (opened by the holder while it was
// open to all), in a folder of aMode and aGroup, with the access ACL
// entries aAcl where given; the path of the lock file.
std::string MakeLockFolder(const test::TempDir& d, gid_t aGroup, mode_t aMode, const char* aAcl = nullptr) {
  ::chmod(d.path().c_str(), 0755);
  const std::string folder = d.file("f"), path = folder + "/x.lock";
  std::filesystem::create_directory(folder);
  if (::chown(folder.c_str(), 0, aGroup) != 0 || ::chmod(folder.c_str(), aMode) != 0) return std::string();
  if (aAcl && !SetFolderAcl(folder, aAcl)) return std::string();
  test::WriteBytes(path, "");
  if (::chmod(path.c_str(), 0644) != 0) return std::string();
  return path;
}

// The reason's first number for "%P" in aExpected.
std::string WithHolder(std::string aExpected, const std::string& aGot) {
  if (const size_t at = aExpected.find("%P"); at != std::string::npos) {
    const size_t start = aGot.find_first_of("0123456789", at);
    const size_t end = aGot.find_first_not_of("0123456789", start);
    aExpected.replace(at, 2, start == std::string::npos ? "?" : aGot.substr(start, end - start));
  }
  return aExpected;
}

// Whether this process finds every process that keeps a lock on aPath:
// root in the machine's first namespaces, where no process that could have
// inherited a descriptor is closed to it.
bool FindsEveryKeeper(const std::string& aPath) {
  struct stat st {};
  struct statx x {};
  std::vector<pid_t> keepers;
  return ::stat(aPath.c_str(), &st) == 0 && lockholders::CanLookAtEveryProcess() &&
         ::statx(AT_FDCWD, aPath.c_str(), 0, STATX_BTIME, &x) == 0 && (x.stx_mask & STATX_BTIME) &&
         lockholders::ProcessesKeepingLock(st.st_dev, st.st_ino, static_cast<double>(x.stx_btime.tv_sec), keepers);
}

// A lock is set aside only where every holder certainly may not write the
// folder; a holder that may, or that cannot be judged, keeps root's start
// out and the file as it is. For each kind of folder (the writer may write
// it by its mode bits, as a user named in its ACL, or as a member of a
// group named there) and each kind of holder: the start's outcome, its
// reason, and whether the file was replaced.
TEST_F(ZTLockFileTest, IsSetAsideOnlyWhereNoHolderMayWriteTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  constexpr gid_t kGroup = 4242;
  const TAccount writer{4243, kGroup, {kGroup}}, stranger{65534, 65534, {65534}};
  struct Folder {
    const char* name;
    gid_t group;
    mode_t mode;
    const char* acl;
  };
  const Folder folders[] = {{"its mode bits", kGroup, 0775, nullptr},
                            {"an ACL user", 0, 0755, "u:4243:rwx"},
                            {"an ACL group", 0, 0755, "g:4242:rwx"}};
  enum TOutcomeKind { oSetAside, oSecondRun, oNotVisible, oSetAsideWhereKeepersShow };
  struct Holder {
    const char* name;
    const TAccount* who;
    THow how;
    TView startView;
    TOutcomeKind outcome;
  };
  const Holder holders[] = {
      {"a writer", &writer, hPlain, vAsIs, oSecondRun},
      {"a writer seen from a process namespace of the start's own", &writer, hPlain, vOwnPidNamespace, oNotVisible},
      {"a writer that forked and ended", &writer, hOrphan, vAsIs, oSecondRun},
      {"a stranger", &stranger, hPlain, vAsIs, oSetAside},
      {"a stranger seen from a process namespace of the start's own", &stranger, hPlain, vOwnPidNamespace,
       oNotVisible},
      {"a stranger that forked and ended", &stranger, hOrphan, vAsIs, oSetAsideWhereKeepersShow},
      {"a stranger in a user namespace of its own", &stranger, hOwnUserNamespace, vAsIs, oSetAside},
      {"a stranger running a set-user-id program", &stranger, hSetUserId, vAsIs, oSetAside},
  };
  const std::string setAside =
      "x.lock was held by process %P of user 65534, who may not write its folder: a new one took its place";
  for (const Folder& f : folders) {
    for (const Holder& h : holders) {
      SCOPED_TRACE(std::string("a folder written through ") + f.name + ", held by " + h.name);
      test::TempDir d;
      const std::string path = MakeLockFolder(d, f.group, f.mode, f.acl);
      ASSERT_FALSE(path.empty());
      TForeignHolder holder(*h.who, path, h.how);
      ASSERT_TRUE(holder.Held());
      const struct stat before = StatOf(path);
      const bool keepersShow = FindsEveryKeeper(path);

      TOutcome got = HoldIn(nullptr, U(path), h.startView);
      TOutcomeKind outcome = h.outcome;
      std::string ended = "held by process %P, which has ended";
      if (outcome == oSetAsideWhereKeepersShow) outcome = keepersShow ? oSetAside : oSecondRun;
      std::string reason = outcome == oSetAside      ? setAside
                           : outcome == oNotVisible  ? "held by a process that is not visible here"
                           : h.how == hOrphan && !keepersShow ? ended
                                                              : "";
      reason = WithHolder(reason, got.reason);
      EXPECT_EQ(got.state, outcome == oSetAside ? TOwnLockFile::olsHeld : TOwnLockFile::olsInUse) << got.reason;
      EXPECT_EQ(got.reason, reason);
      // The holder named is the one that keeps the descriptor.
      if (outcome == oSetAside) {
        std::string named = setAside;
        named.replace(named.find("%P"), 2, std::to_string(holder.Keeper()));
        EXPECT_EQ(got.reason, named);
      }
      const struct stat after = StatOf(path);
      EXPECT_EQ(after.st_ino != before.st_ino, outcome == oSetAside);
      EXPECT_EQ(d.names("f"), std::vector<std::string>{"x.lock"});
      if (outcome != oSetAside) continue;
      EXPECT_EQ(after.st_mode & 07777, 0660u);
      // The new file is the lock of root's runs as the old one was.
      TOwnLockFile first, second;
      String reason1, reason2;
      EXPECT_EQ(first.Hold(U(path), reason1), TOwnLockFile::olsHeld) << U8(reason1);
      if (!first.Held()) continue;
      EXPECT_EQ(second.Hold(U(path), reason2), TOwnLockFile::olsInUse);
      EXPECT_EQ(U8(reason2), "");
    }
  }
}

// Where a holder cannot be judged, the start is refused with what is known
// of it and the file stays: a user who is not root cannot find who keeps
// the descriptor of a locking process that has ended, and under hidepid=2
// a live process of another user cannot be read.
TEST_F(ZTLockFileTest, HolderThatCannotBeToldKeepsTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const TAccount writer{4243, 4242, {4242}}, stranger{65534, 65534, {65534}};
  struct Case {
    const char* name;
    THow how;
    TView view;
    std::string reason;
  };
  const Case cases[] = {
      {"the locking process has ended", hOrphan, vAsIs, "held by process %P, which has ended"},
      {"the holder is hidden", hPlain, vHiddenProcesses, "held by process %P, whose user cannot be read here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    const std::string path = MakeLockFolder(d, 0, 0755, "u:4243:rwx");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(::chown(path.c_str(), writer.uid, writer.gid), 0);
    TForeignHolder holder(stranger, path, c.how);
    ASSERT_TRUE(holder.Held());
    const struct stat before = StatOf(path);
    const TOutcome got = HoldIn(&writer, U(path), c.view);
    EXPECT_EQ(got.state, TOwnLockFile::olsInUse) << got.reason;
    EXPECT_EQ(got.reason, WithHolder(c.reason, got.reason));
    EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
    EXPECT_EQ(d.names("f"), std::vector<std::string>{"x.lock"});
  }
}

// A file under the side name stands for another start only where it could
// be the lock and a process that may write the folder holds it. Another
// user's in a sticky folder, or a start's leftover that was opened to all
// and that a stranger holds, keeps no start out, whether the lock file is
// free or a stranger holds it too: it goes where the user may remove it,
// is passed by where the lock file is free, and where the user must replace
// the lock file and may not remove it, the start says whose it is.
TEST_F(ZTLockFileTest, ASideFileOfNoStartKeepsNoStartOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  const TAccount user{4243, 4242, {4242}}, stranger{65534, 65534, {65534}};
  struct Case {
    const char* name;
    mode_t folderMode;
    bool strangersSide;   // else the lock file's owner's leftover, 0644
    bool lockHeld;        // a stranger holds the lock file too
    const TAccount* who;  // nullptr: root
    TOwnLockFile::TState state;
    std::string reason;
    std::vector<std::string> files;
  };
  const std::string setAside =
      "x.lock was held by process %P of user 65534, who may not write its folder: a new one took its place";
  const std::vector<std::string> lockOnly{"x.lock"}, both{"x.lock", "x.lock.~new"};
  const std::vector<Case> cases = {
      {"a stranger's in a sticky folder", 01777, true, false, nullptr, TOwnLockFile::olsHeld, "", lockOnly},
      {"a stranger's in a sticky folder", 01777, true, true, nullptr, TOwnLockFile::olsHeld, setAside, lockOnly},
      {"a stranger's in a sticky folder", 01777, true, false, &user, TOwnLockFile::olsHeld, "", both},
      {"a stranger's in a sticky folder", 01777, true, true, &user, TOwnLockFile::olsFailed,
       "x.lock.~new belongs to user 65534 and is in the way of a new x.lock: user 4243 may not remove it", both},
      {"a leftover opened to all", 0755, false, false, nullptr, TOwnLockFile::olsHeld, "", lockOnly},
      {"a leftover opened to all", 0755, false, true, nullptr, TOwnLockFile::olsHeld, setAside, lockOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.lockHeld ? ", the lock file held by a stranger" : ", the lock file free") +
                 (c.who ? ", a user's start" : ", root's start"));
    test::TempDir d;
    const std::string path = MakeLockFolder(d, 0, c.folderMode), side = path + ".~new";
    ASSERT_FALSE(path.empty());
    const uid_t owner = c.who ? c.who->uid : 0;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    test::WriteBytes(side, "");
    ASSERT_EQ(::chown(side.c_str(), c.strangersSide ? stranger.uid : owner, c.strangersSide ? stranger.gid : owner),
              0);
    ASSERT_EQ(::chmod(side.c_str(), 0644), 0);
    TForeignHolder sideHolder(stranger, side);
    ASSERT_TRUE(sideHolder.Held());
    std::unique_ptr<TForeignHolder> lockHolder;
    if (c.lockHeld) {
      lockHolder = std::make_unique<TForeignHolder>(stranger, path);
      ASSERT_TRUE(lockHolder->Held());
    }
    const TOutcome got = HoldIn(c.who, U(path));
    EXPECT_EQ(got.state, c.state) << got.reason;
    EXPECT_EQ(got.reason, WithHolder(c.reason, got.reason));
    EXPECT_EQ(d.names("f"), c.files);
  }
}

// Starts that all find the file held by a stranger at once: one of them puts
// the new file in place and holds it, every other is refused as a second
// run, and no side file is left, also where a stranger holds the side file.
TEST_F(ZTLockFileTest, OfStartsThatFindAStrangersLockOneRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string path = tmp.file("x.lock");
  constexpr int kStarts = 4;
  const TAccount stranger{65534, 65534, {65534}};
  for (int round = 0; round < 40; ++round) {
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
        [[maybe_unused]] const ssize_t w = ::write(results[1], &state, 1);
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
    std::string states;
    char buf[16];
    for (ssize_t n; states.size() < kStarts && (n = ::read(results[0], buf, sizeof buf)) > 0;) states.append(buf, n);
    ::close(go[1]);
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

}  // namespace
}  // namespace zt
