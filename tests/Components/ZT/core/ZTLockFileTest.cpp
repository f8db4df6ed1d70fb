#include "ZTLockFile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// What a Hold in a child process of another account gave; the child ends,
// and its lock goes, once it has said so.
struct TOutcome {
  int state = -1;
  std::string reason;
};

TOutcome HoldAs(const TAccount& aWho, const String& aName) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string said = "x";
    if (BecomeAccount(aWho)) {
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

// A process of another account that opens a file (while the file was open
// to others, say) and keeps a flock on it until this object goes. With
// aOrphan, the process that took the lock ends and a child of it keeps the
// descriptor, so the lock's process is no more to be found.
class TForeignHolder {
 public:
  TForeignHolder(const TAccount& aWho, const std::string& aPath, bool aOrphan = false) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    fPid = ::fork();
    if (fPid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      char ok = '0';
      int fd = -1;
      if (BecomeAccount(aWho) && (fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC)) >= 0 &&
          ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ok = '1';
      if (aOrphan && ok == '1' && ::fork() != 0) ::_exit(0);  // the child goes on
      [[maybe_unused]] const ssize_t w = ::write(ready[1], &ok, 1);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    fHold = hold[1];
    char ok = '0';
    fHeld = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    if (aOrphan) {
      ::waitpid(fPid, nullptr, 0);  // the lock's own process has ended
      fPid = -1;
    }
  }
  ~TForeignHolder() {
    // The child (or grandchild) ends once the pipe closes.
    if (fHold >= 0) ::close(fHold);
    if (fPid > 0) ::waitpid(fPid, nullptr, 0);
  }
  bool Held() const { return fHeld; }

 private:
  pid_t fPid = -1;
  int fHold = -1;
  bool fHeld = false;
};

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
    EXPECT_EQ(asUser(), TOwnLockFile::olsInUse);
    root.reset();
    EXPECT_EQ(asUser(), TOwnLockFile::olsHeld);
  }
}


// Whoever may write the lock file's folder may hold the lock, and no one
// else: for each kind of folder and what lies there before a start, the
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
      {"a group's", 02775, bMembersFile, &otherMember, TOwnLockFile::olsHeld,
       "x.lock was closed to user 4244: a new one took its place", true, 4244, 0660},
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

// A holder whose process cannot be looked at (it has ended, and a child of
// it keeps the descriptor) may be a run of the folder's: the start is
// refused, with what is known of it.
TEST_F(ZTLockFileTest, HolderThatCannotBeToldKeepsTheLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string path = tmp.file("x.lock");
  test::WriteBytes(path, "");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  TForeignHolder holder({65534, 65534, {65534}}, path, true);
  ASSERT_TRUE(holder.Held());
  const struct stat before = StatOf(path);
  TOwnLockFile lock;
  String reason;
  EXPECT_EQ(lock.Hold(U(path), reason), TOwnLockFile::olsInUse);
  // "held by process 1234, which has ended", or where that process's
  // number means nothing here, "held by a process that is not visible here".
  EXPECT_EQ(U8(reason).rfind("held by ", 0), 0u) << U8(reason);
  EXPECT_TRUE(U8(reason).find("which has ended") != std::string::npos ||
              U8(reason) == "held by a process that is not visible here")
      << U8(reason);
  EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
  EXPECT_EQ(Files(), std::vector<std::string>{"x.lock"});
}

// Starts that all find the file held by a stranger at once: one of them puts
// the new file in place and holds it, every other is refused as a second
// run, and no side file is left.
TEST_F(ZTLockFileTest, OfStartsThatFindAStrangersLockOneRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string path = tmp.file("x.lock");
  constexpr int kStarts = 4;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    test::WriteBytes(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    TForeignHolder holder({65534, 65534, {65534}}, path);
    ASSERT_TRUE(holder.Held());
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
    EXPECT_EQ(Files(), std::vector<std::string>{"x.lock"});
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
  }
}

}  // namespace
}  // namespace zt
