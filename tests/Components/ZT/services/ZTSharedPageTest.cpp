#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Win.ZTMutex.h"
#include "Win.ZTWinUtils.h"
#include "ZTLastError.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

class SharedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    SetKernelObjectFolders(S(tmp.dir() + "local"), S(tmp.dir() + "global"));
    std::filesystem::create_directories(tmp.dir() + "local");
    // The user's lock folder is used only when it is private.
    ::chmod((tmp.dir() + "local").c_str(), 0700);
    SetAppMutexLocalFolder(S(tmp.dir() + "local"));
    // A test that asks for the user's default lock folder finds the runtime
    // folders in its own folder, never in the user's /run/user/<uid>.
    SetUserRuntimeFolderRoot(S(tmp.dir() + "run-user"));
  }
  void TearDown() override {
    SetKernelObjectFolders(u"", u"");
    SetAppMutexLocalFolder(u"");
    SetUserRuntimeFolderRoot(u"");
  }
  test::TempDir tmp;
};

// A child process that runs fn, reports on a pipe, then waits to be killed
// or returns when fn returns false.
struct Child {
  pid_t pid = -1;
  int fromChild = -1;
  template <class F>
  explicit Child(F fn) {
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(p[0]);
      bool stay = fn();
      char c = 'r';
      if (write(p[1], &c, 1) != 1) _exit(2);
      if (stay)
        for (;;) pause();
      _exit(0);
    }
    close(p[1]);
    fromChild = p[0];
  }
  bool WaitReady() {
    char c;
    return read(fromChild, &c, 1) == 1;
  }
  void Kill() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  int Wait() {
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ~Child() {
    Kill();
    if (fromChild >= 0) close(fromChild);
  }
};

// Sets an environment value for one test and removes it afterwards.
struct EnvFor {
  const char* name;
  EnvFor(const char* aName, const std::string& aValue) : name(aName) { ::setenv(aName, aValue.c_str(), 1); }
  ~EnvFor() { ::unsetenv(name); }
};

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& aFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(aFolder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder outside the user's, open to all, holding a file of aUser's
// ("keep") at aPlanted under the hold's name; aBefore: that file as planted.
void PlantOutside(const std::string& aOutside, const std::string& aPlanted, uid_t aUser, struct stat& aBefore) {
  ASSERT_TRUE(std::filesystem::create_directories(aOutside));
  ASSERT_EQ(::chmod(aOutside.c_str(), 0755), 0);
  test::WriteBytes(aPlanted, "keep");
  ASSERT_EQ(::chown(aPlanted.c_str(), aUser, aUser), 0);
  ASSERT_EQ(::lstat(aPlanted.c_str(), &aBefore), 0);
}

}  // namespace

// ---- the folder and its files ----

// A page file that is a link is not followed: whoever planted the link
// cannot have another file zeroed.
TEST_F(SharedPage, PageThroughALinkIsNotOpened) {
  std::filesystem::create_directories(tmp.dir() + "local");
  const std::string victim = tmp.file("victim");
  test::WriteBytes(victim, "keep");
  std::filesystem::create_symlink(victim, StringToUTF8(KernelObjectPath(u"Local\\SHAREDMEM_link")));
  THandle h = INVALID_HANDLE;
  EXPECT_EQ(OpenOrCreateSharedMem(u"Local\\SHAREDMEM_link", h, true), 0);
  CloseKernelHandle(h);
  EXPECT_EQ(test::ReadBytes(victim), "keep");
}

// Runs fn in a child as the given user, without a runtime folder; its exit code.
template <class F>
int AsUser(uid_t auid, F fn) {
  const pid_t child = ::fork();
  if (child == 0) {
    SetKernelObjectFolders(u"", u"");
    ::unsetenv("XDG_RUNTIME_DIR");
    if (::setgid(auid) != 0 || ::setuid(auid) != 0) ::_exit(3);
    ::_exit(fn());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs fn in a child as user nobody, in the test's folders; its exit code.
template <class F>
int AsNobody(F fn) {
  Child child([&] {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    ::_exit(fn());
    return false;
  });
  return child.Wait();
}

// The folder in /tmp that another user made first is refused; one of the
// user's own is made private and used.
TEST(KernelObjectFolder, TmpFolderOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  test::TempDir tmp;
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  // Two ids per process, so runs side by side never share one.
  const uid_t uid = 3900000 + 2 * static_cast<uid_t>(::getpid() % 100000);
  const std::string taken = "/tmp/zt-" + std::to_string(uid);
  const std::string own = "/tmp/zt-" + std::to_string(uid + 1);
  std::filesystem::remove_all(taken);
  std::filesystem::remove_all(own);
  ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(taken.c_str(), 0777), 0);
  const std::string victim = tmp.file("victim");
  test::WriteBytes(victim, "keep");
  ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
  std::filesystem::create_symlink(victim, taken + "/SHAREDMEM_ZTAPP_LOCAL_app");

  EXPECT_EQ(AsUser(uid, [] {
              THandle h = INVALID_HANDLE;
              const int r = OpenOrCreateSharedMem(u"Local\\SHAREDMEM_ZTAPP_LOCAL_app", h, true);
              return r == 0 && KernelObjectPath(u"Local\\x").empty() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(test::ReadBytes(victim), "keep");

  EXPECT_EQ(AsUser(uid + 1, [] {
              THandle h = INVALID_HANDLE;
              return OpenOrCreateSharedMem(u"Local\\SHAREDMEM_ZTAPP_LOCAL_app", h, true) == 1 ? 0 : 1;
            }),
            0);
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, uid + 1);
  std::filesystem::remove_all(taken);
  std::filesystem::remove_all(own);
}

TEST_F(SharedPage, ValuesRoundTrip) {
  THandle h;
  ASSERT_EQ(OpenOrCreateSharedMem(u"Global\\PAGE_A", h, true), 1);
  THandle h2;
  EXPECT_EQ(OpenOrCreateSharedMem(u"Global\\PAGE_A", h2, true), 2);
  const String v = u"Nepodařilo se spustit server\r\nSlužba bude zastavena, \"x\"";
  EXPECT_TRUE(SharedMemWriteValue(u"Global\\PAGE_A", u"ServiceMgrLog", v));
  EXPECT_TRUE(SharedMemWriteValue(u"Global\\PAGE_A", u"Other", u"1"));
  String r;
  EXPECT_TRUE(SharedMemReadValue(u"Global\\PAGE_A", u"ServiceMgrLog", r));
  EXPECT_EQ(r, v);
  EXPECT_TRUE(SharedMemWriteValue(u"Global\\PAGE_A", u"ServiceMgrLog", u""));
  EXPECT_TRUE(SharedMemReadValue(u"Global\\PAGE_A", u"ServiceMgrLog", r));
  EXPECT_EQ(r, u"");
  EXPECT_TRUE(SharedMemReadValue(u"Global\\PAGE_A", u"Other", r));
  EXPECT_EQ(r, u"1");
  CloseKernelHandle(h);
  CloseKernelHandle(h2);
  // Nobody holds it any more: it reads as missing.
  EXPECT_FALSE(SharedMemReadValue(u"Global\\PAGE_A", u"Other", r));
  EXPECT_EQ(r, u"");
}

TEST_F(SharedPage, LongValueIsCutSoTheItemStaysWhole) {
  THandle h;
  ASSERT_EQ(OpenOrCreateSharedMem(u"Global\\PAGE_B", h, true), 1);
  EXPECT_TRUE(SharedMemWriteValue(u"Global\\PAGE_B", u"A", u"keep me"));
  String big(5000, u'ř');
  big[10] = u' ';  // quoted item
  EXPECT_TRUE(SharedMemWriteValue(u"Global\\PAGE_B", u"Big", big));
  String r;
  EXPECT_TRUE(SharedMemReadValue(u"Global\\PAGE_B", u"Big", r));
  EXPECT_GT(r.size(), 4000u);
  EXPECT_LT(r.size(), 4096u);
  EXPECT_EQ(r, big.substr(0, r.size()));
  EXPECT_TRUE(SharedMemReadValue(u"Global\\PAGE_B", u"A", r));
  EXPECT_EQ(r, u"keep me");
  CloseKernelHandle(h);
}

TEST_F(SharedPage, SecondInstanceSeesTheFirst) {
  Child first([] {
    static TZTAppMutex m(u"WurloTestApp", mtLocal);
    return !m.ApplicationInstanceRunning();
  });
  ASSERT_TRUE(first.WaitReady());
  {
    TZTAppMutex second(u"  WurloTestApp ", mtLocal);
    EXPECT_TRUE(second.ApplicationInstanceRunning());
    String user;
    EXPECT_TRUE(SharedMemReadValue(second.AppSharedMemName(), u"FirstRunUser", user));
    EXPECT_FALSE(user.empty());
    String who = second.ApplicationZTRunningWhoisText();
    EXPECT_EQ(who.substr(0, 4), u"\r\n\r\n");
    EXPECT_NE(who.find(u"Uživatel: " + user), String::npos);
    EXPECT_NE(who.find(u"Datum: "), String::npos);
  }
  first.Kill();
  TZTAppMutex again(u"WurloTestApp", mtLocal);
  EXPECT_FALSE(again.ApplicationInstanceRunning());
  EXPECT_THROW(TZTAppMutex(u"   ", mtLocal), Exception);
}

// What the user's own folders (the runtime folder, the one in /tmp and
// what XDG_RUNTIME_DIR names) hold of a lock id: the tests leave nothing
// there.
std::vector<std::string> LeftInUsersFolders(const std::string& aID) {
  const std::string uid = std::to_string(::geteuid());
  std::vector<std::string> left;
  std::vector<std::string> folders = {"/run/user/" + uid, "/tmp/zt-" + uid};
  if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg) folders.push_back(xdg);
  for (const std::string& folder : folders)
    for (const std::string& name : NamesIn(folder))
      if (name.find(aID) != std::string::npos) left.push_back(folder + "/" + name);
  return left;
}

// The local lock depends on the user alone: a second start without the
// runtime folder, or with another one, meets the lock of the first, in the
// user's runtime folder (the test's).
TEST_F(SharedPage, LocalLockDoesNotDependOnTheRuntimeFolder) {
  const std::string id = "WurloTestXdg" + std::to_string(getpid());
  const std::string runtime = tmp.dir() + "run-user/" + std::to_string(::geteuid());
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  // The first start's page lies where XDG_RUNTIME_DIR says.
  SetKernelObjectFolders(u"", u"");
  SetAppMutexLocalFolder(u"");
  std::filesystem::create_directories(tmp.dir() + "xdg");
  ::chmod((tmp.dir() + "xdg").c_str(), 0700);
  const char* oldXdg = getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_RUNTIME_DIR", (tmp.dir() + "xdg").c_str(), 1);
  Child first([&] {
    static TZTAppMutex m(S(id), mtLocal);
    return !m.ApplicationInstanceRunning();
  });
  ASSERT_TRUE(first.WaitReady());
  unsetenv("XDG_RUNTIME_DIR");
  // The second's page in the test's folder, not in the user's /tmp one.
  SetKernelObjectFolders(S(tmp.dir() + "local"), S(tmp.dir() + "global"));
  {
    TZTAppMutex second(S(id), mtLocal);
    EXPECT_TRUE(second.ApplicationInstanceRunning());
  }
  EXPECT_TRUE(std::filesystem::exists(runtime + "/MUTEX_ZTAPP_LOCAL_" + id));
  first.Kill();
  if (!saved.empty()) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(LeftInUsersFolders(id), std::vector<std::string>{});
}

// An instance that runs as root for a user (restarted through pkexec) holds
// that user's lock, so the user's next start ends before it asks for a
// password.
TEST_F(SharedPage, InstanceRunAsRootForAUserHoldsThatUsersLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uid_t uid = 3800000 + static_cast<uid_t>(::getpid() % 100000);
  const std::string folder = "/tmp/zt-" + std::to_string(uid);
  const std::string id = "WurloTestRoot" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  // The lock is the user's; root's page stays in the test's folder.
  SetAppMutexLocalFolder(u"");
  Child first([&] {
    setenv("PKEXEC_UID", std::to_string(uid).c_str(), 1);
    static TZTAppMutex m(S(id), mtLocal);
    return !m.ApplicationInstanceRunning();
  });
  ASSERT_TRUE(first.WaitReady());
  EXPECT_EQ(AsUser(uid, [&] {
              TZTAppMutex second(S(id), mtLocal);
              return second.ApplicationInstanceRunning() ? 0 : 1;
            }),
            0);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  first.Kill();
  std::filesystem::remove_all(folder);
  EXPECT_EQ(LeftInUsersFolders(id), std::vector<std::string>{});
}

// The user's lock folder is the user's runtime folder (/run/user/<uid>)
// when the login made it the user's own and closed to others, else
// /tmp/zt-<uid>/. The user's starts and the instance run as root for the
// user (PKEXEC_UID) choose alike, whatever XDG_RUNTIME_DIR names, and meet
// there; a /tmp folder that another user made first is then never needed.
// Where the /tmp folder is the one and cannot be used, neither holds and
// both say which folder and why.
TEST(AppMutexLockFolder, RuntimeFolderOfTheUserElseTmp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  test::TempDir tmp;
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  // Two ids per process, so runs side by side never share one.
  const uid_t uid = 4400000 + 2 * static_cast<uid_t>(::getpid() % 100000);
  const uid_t other = uid + 1;
  const std::string runtimeRoot = tmp.dir() + "run-user";
  const std::string runtime = runtimeRoot + "/" + std::to_string(uid);
  const std::string fallback = "/tmp/zt-" + std::to_string(uid);
  // A private folder of the user's elsewhere: what XDG_RUNTIME_DIR names,
  // and where the links below lead.
  const std::string xdg = tmp.dir() + "xdg";
  const std::string id = "WurloTestLockFolder";
  const std::string lock = "MUTEX_ZTAPP_LOCAL_" + id;
  ASSERT_EQ(::mkdir(runtimeRoot.c_str(), 0755), 0);
  SetUserRuntimeFolderRoot(S(runtimeRoot));
  SetAppMutexLocalFolder(u"");
  struct Restore {
    std::string fallback;
    ~Restore() {
      SetUserRuntimeFolderRoot(u"");
      std::filesystem::remove_all(fallback);
    }
  } restore{fallback};
  const EnvFor desktopUser("PKEXEC_UID", std::to_string(uid));
  // What stands at a folder's path: nothing, the user's private folder, one
  // open to others, another user's, or the user's link to xdg.
  enum At { kNone, kPrivate, kOpen, kOthers, kLink };
  const auto make = [&](const std::string& aPath, At aAt) {
    if (aAt == kNone) return;
    if (aAt == kLink) {
      ASSERT_EQ(::symlink(xdg.c_str(), aPath.c_str()), 0);
      ASSERT_EQ(::lchown(aPath.c_str(), uid, uid), 0);
      return;
    }
    ASSERT_EQ(::mkdir(aPath.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(aPath.c_str(), aAt == kOpen ? 0777 : 0700), 0);
    ASSERT_EQ(::chown(aPath.c_str(), aAt == kOthers ? other : uid, uid), 0);
  };
  const std::string ofOther = "the folder is of user " + std::to_string(other) + ", not of user " + std::to_string(uid);
  struct Case {
    const char* name;
    At runtime, fallback;
    std::string used;    // the lock folder; empty: none can be used
    std::string reason;  // why not
  } cases[] = {
      {"the user's runtime folder; /tmp taken by another user", kPrivate, kOthers, runtime, ""},
      {"the user's runtime folder; /tmp open to others", kPrivate, kOpen, runtime, ""},
      {"no runtime folder", kNone, kNone, fallback, ""},
      {"the runtime folder open to others", kOpen, kNone, fallback, ""},
      {"the runtime folder another user's", kOthers, kNone, fallback, ""},
      {"the runtime folder a link to a private folder", kLink, kNone, fallback, ""},
      {"no runtime folder; /tmp another user's", kNone, kOthers, "", ofOther},
      {"no runtime folder; /tmp open to others", kNone, kOpen, "", "the folder is open to other users"},
      {"no runtime folder; /tmp a link", kNone, kLink, "", "not a folder (a link or a file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {runtime, fallback, xdg}) std::filesystem::remove_all(p);
    ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
    ASSERT_EQ(::chown(xdg.c_str(), uid, uid), 0);
    make(runtime, c.runtime);
    make(fallback, c.fallback);
    const String failure = c.used.empty() ? u"Cannot hold the instance in " + S(fallback) + u"/: " + S(c.reason)
                                          : String();
    // A start of the user's: 0 when it sees the instance as expected and
    // reports the expected failure.
    const auto userStart = [&](bool aRunning) {
      return AsUser(uid, [&] {
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        TZTAppMutex m(S(id), mtLocal);
        if (m.ApplicationInstanceRunning() == aRunning && m.HoldFailure() == failure) return 0;
        std::fprintf(stderr, "running %d, failure \"%s\"\n", m.ApplicationInstanceRunning(),
                     StringToUTF8(m.HoldFailure()).c_str());
        return 1;
      });
    };
    {
      TZTAppRootMutex hold(S(id));
      EXPECT_FALSE(hold.ApplicationInstanceRunning());
      EXPECT_EQ(hold.Held(), !c.used.empty());
      EXPECT_EQ(StringToUTF8(hold.HoldFailure()), StringToUTF8(failure));
      EXPECT_EQ(userStart(!c.used.empty()), 0);
    }
    EXPECT_EQ(userStart(false), 0);
    // The locks' files, without the pages that lie in XDG_RUNTIME_DIR.
    const auto locksIn = [](const std::string& aFolder) {
      std::vector<std::string> names = NamesIn(aFolder);
      std::erase_if(names, [](const std::string& n) { return n.rfind("MUTEX_", 0) != 0; });
      return names;
    };
    if (!c.used.empty()) {
      EXPECT_EQ(locksIn(c.used), (std::vector<std::string>{lock, lock + ".root"}));
      if (c.used != fallback && c.fallback != kNone) EXPECT_EQ(NamesIn(fallback), std::vector<std::string>{});
    }
    EXPECT_EQ(locksIn(xdg), std::vector<std::string>{}) << "a lock was made through a link or XDG_RUNTIME_DIR";
  }
}

// Only who may write the machine-wide files can hold them: another user who
// can merely read the files root left there neither holds the lock nor keeps
// the page alive.
TEST_F(SharedPage, OtherUsersCannotHoldTheMachineWideObjects) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  const String id = u"WurloTestGlobal";
  const String page = u"Global\\SHAREDMEM_WurloTestHeld";
  {
    TZTAppMutex earlier(id, mtGlobal);
    ASSERT_FALSE(earlier.ApplicationInstanceRunning());
    THandle h = INVALID_HANDLE;
    ASSERT_EQ(OpenOrCreateSharedMem(page, h, true), 1);
    CloseKernelHandle(h);
  }
  Child other([&] {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    static TZTAppMutex m(id, mtGlobal);
    static THandle rw = INVALID_HANDLE, ro = INVALID_HANDLE;
    OpenOrCreateSharedMem(page, rw, true);
    OpenOrCreateSharedMem(page, ro, false);
    return true;
  });
  ASSERT_TRUE(other.WaitReady());
  TZTAppMutex root(id, mtGlobal);
  EXPECT_FALSE(root.ApplicationInstanceRunning());
  String v;
  EXPECT_FALSE(SharedMemReadValue(page, u"x", v));
  other.Kill();
}

// Who may only read the machine-wide lock file still sees whether it is
// held, and holds nothing while looking: root's starts during the looks
// never take them for a running instance.
TEST_F(SharedPage, OtherUsersSeeTheMachineWideLockHeld) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  const String id = u"WurloTestGlobalSeen";
  // A look as user nobody: 0 running, 1 not running.
  const auto look = [&] { return AsNobody([&] { return TZTAppMutex(id, mtGlobal).ApplicationInstanceRunning() ? 0 : 1; }); };
  {
    TZTAppMutex root(id, mtGlobal);
    ASSERT_FALSE(root.ApplicationInstanceRunning());
    EXPECT_EQ(look(), 0);
  }
  EXPECT_EQ(look(), 1);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child looker([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    for (bool first = true;; first = false) {
      TZTAppMutex m(id, mtGlobal);
      if (first && ::write(ready[1], "r", 1) != 1) ::_exit(4);
    }
    return false;
  });
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // The page stays, so the starts below only take and leave the lock.
  THandle page = INVALID_HANDLE;
  ASSERT_EQ(OpenOrCreateSharedMem(u"Global\\SHAREDMEM_ZTAPP_GLOBAL_" + id, page, true), 1);
  int seenRunning = 0;
  for (int i = 0; i < 1000; ++i) {
    TZTAppMutex root(id, mtGlobal);
    if (root.ApplicationInstanceRunning()) ++seenRunning;
  }
  EXPECT_EQ(seenRunning, 0) << "of 1000 starts while nobody looked";
  looker.Kill();
  CloseKernelHandle(page);
}

// The hold of an instance that runs as root for a user lies in the user's
// folder: the user's starts see it, the user cannot take it, and a file
// that the user put under its name is replaced.
TEST_F(SharedPage, RootHoldIsSeenButNotTakenByTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  const std::string folder = tmp.dir() + "local";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  // The instance runs as root for user nobody, as pkexec starts it.
  const EnvFor desktopUser("PKEXEC_UID", "65534");
  const String id = u"WurloTestRootHold";
  const std::string hold = folder + "/MUTEX_ZTAPP_LOCAL_WurloTestRootHold.root";
  const auto userSees = [&] { return AsNobody([&] { return TZTAppMutex(id, mtLocal).ApplicationInstanceRunning() ? 0 : 1; }); };
  // The user's own file under the name, locked by the user.
  Child squatter([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    static int fd = ::open(hold.c_str(), O_RDWR | O_CREAT, 0666);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
  ASSERT_TRUE(squatter.WaitReady());

  const mode_t umask = ::umask(077);
  auto root = std::make_unique<TZTAppRootMutex>(id);
  ::umask(umask);
  EXPECT_FALSE(root->ApplicationInstanceRunning());
  struct stat st {};
  ASSERT_EQ(::lstat(hold.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(userSees(), 0);
  EXPECT_EQ(AsNobody([&] {
              const int fd = ::open(hold.c_str(), O_RDONLY);
              struct flock l {};
              l.l_type = F_RDLCK;
              const bool taken = ::flock(fd, LOCK_SH | LOCK_NB) == 0 || ::fcntl(fd, F_OFD_SETLK, &l) == 0;
              return fd >= 0 && !taken ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(TZTAppRootMutex(id).ApplicationInstanceRunning());
  root.reset();
  EXPECT_EQ(userSees(), 1);
  // A file left behind holds nothing and is taken again.
  EXPECT_FALSE(TZTAppRootMutex(id).ApplicationInstanceRunning());
  squatter.Kill();
}

// The lock of a reader holds nothing and shows nothing: only the holder, who
// opened the machine-wide lock file for writing, can set the write lock that
// marks its hold, and only that mark tells another reader "running".
TEST_F(SharedPage, ReadersLockIsNotTakenForTheHoldersMark) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  const String id = u"WurloTestReaderLock";
  const std::string file = tmp.dir() + "global/MUTEX_ZTAPP_GLOBAL_WurloTestReaderLock";
  { TZTAppMutex made(id, mtGlobal); }
  ASSERT_TRUE(std::filesystem::exists(file));
  // A look as user nobody: 0 running, 1 not running.
  const auto look = [&] { return AsNobody([&] { return TZTAppMutex(id, mtGlobal).ApplicationInstanceRunning() ? 0 : 1; }); };
  struct Case {
    const char* name;
    int (*lock)(int fd);
  } cases[] = {
      {"read lock of the open file", [](int fd) {
         struct flock l {};
         l.l_type = F_RDLCK;
         return ::fcntl(fd, F_OFD_SETLK, &l);
       }},
      {"read lock of the process", [](int fd) {
         struct flock l {};
         l.l_type = F_RDLCK;
         return ::fcntl(fd, F_SETLK, &l);
       }},
      {"shared flock", [](int fd) { return ::flock(fd, LOCK_SH | LOCK_NB); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child reader([&] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      static int fd = ::open(file.c_str(), O_RDONLY);
      return fd >= 0 && c.lock(fd) == 0;
    });
    ASSERT_TRUE(reader.WaitReady());
    EXPECT_EQ(look(), 1);
    reader.Kill();
  }
  // The holder's own mark still counts.
  TZTAppMutex root(id, mtGlobal);
  ASSERT_FALSE(root.ApplicationInstanceRunning());
  EXPECT_EQ(look(), 0);
}

// The hold of an instance that runs as root for a user is made only in the
// user's own private folder, reached without following a link: what stands
// at the folder's path is opened once and checked, and the file is made
// there. A folder path that leads elsewhere, or a folder open to others or
// of another user, gets no hold, and nothing outside is made or removed.
TEST_F(SharedPage, RootHoldIsMadeOnlyInTheUsersOwnFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  const EnvFor desktopUser("PKEXEC_UID", std::to_string(kNobody));
  const String id = u"WurloTestRootFolder";
  const std::string name = "MUTEX_ZTAPP_LOCAL_WurloTestRootFolder.root";
  // The user's home, where the user may put anything.
  const std::string home = tmp.dir() + "home";
  const std::string folder = home + "/zt";
  // Another folder, holding a file of the user's under the hold's name.
  const std::string outside = tmp.dir() + "outside";
  const std::string planted = outside + "/" + name;
  enum What { kLinkToOutside, kOpenToOthers, kOfAnotherUser, kLinkUnderTheName, kUsersOwn, kMissing };
  struct Case {
    const char* name;
    What what;
    bool held;
  } cases[] = {
      {"the folder's path is a link to another folder", kLinkToOutside, false},
      {"the user's folder is open to others", kOpenToOthers, false},
      {"the folder is another user's", kOfAnotherUser, false},
      {"a link under the hold's name", kLinkUnderTheName, true},
      {"the user's own private folder", kUsersOwn, true},
      {"no folder yet: made for the user", kMissing, true},
  };
  SetAppMutexLocalFolder(S(folder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(outside);
    ASSERT_TRUE(std::filesystem::create_directories(home));
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    struct stat before {};
    ASSERT_NO_FATAL_FAILURE(PlantOutside(outside, planted, kNobody, before));
    if (c.what == kLinkToOutside) {
      std::filesystem::create_symlink(outside, folder);
      ASSERT_EQ(::lchown(folder.c_str(), kNobody, kNobody), 0);
    } else if (c.what != kMissing) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.what == kOpenToOthers ? 0755 : 0700), 0);
      if (c.what != kOfAnotherUser) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
      }
      if (c.what == kLinkUnderTheName) std::filesystem::create_symlink(planted, folder + "/" + name);
    }
    {
      TZTAppRootMutex first(id);
      EXPECT_FALSE(first.ApplicationInstanceRunning());
      EXPECT_EQ(TZTAppRootMutex(id).ApplicationInstanceRunning(), c.held);
      if (c.held) {
        struct stat st {};
        ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      } else if (c.what != kLinkToOutside) {
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
      }
    }
    // Outside, the user's file is still there, untouched, and nothing was added.
    EXPECT_EQ(NamesIn(outside), std::vector<std::string>{name});
    struct stat after {};
    ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(test::ReadBytes(planted), "keep");
  }
}

// The user may swap the folder at the hold's path for a link to another
// folder at any moment: while the user swaps the two in a loop, the starts
// of the hold never make a file outside the user's folder and never remove
// one there. Each start either holds in the user's folder or holds nothing.
TEST_F(SharedPage, RootHoldNeverLeavesTheUsersFolderWhileItIsSwapped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  // The user's default folder in /tmp, of a user id of this process's own.
  const uid_t uid = 4200000 + static_cast<uid_t>(::getpid() % 100000);
  const std::string folder = "/tmp/zt-" + std::to_string(uid);
  const std::string swap = folder + ".swap";
  const std::string name = "MUTEX_ZTAPP_LOCAL_WurloTestRootSwap.root";
  const std::string outside = tmp.dir() + "outside";
  const std::string planted = outside + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(swap);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
  struct stat before {};
  ASSERT_NO_FATAL_FAILURE(PlantOutside(outside, planted, uid, before));
  SetAppMutexLocalFolder(u"");
  const EnvFor desktopUser("PKEXEC_UID", std::to_string(uid));

  // The user's swap loop, bounded: the folder and a link of the user's to
  // the other folder trade places at once, so the path always names one.
  ASSERT_EQ(::symlink(outside.c_str(), swap.c_str()), 0);
  ASSERT_EQ(::lchown(swap.c_str(), uid, uid), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  constexpr int kSwaps = 4000000;
  const pid_t loop = ::fork();
  if (loop == 0) {
    ::close(ready[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    for (int i = 0; i < kSwaps; ++i)
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) != 0) ::_exit(5);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);

  constexpr int kStarts = 300;
  int madeOutside = 0, removedOutside = 0, start = 0;
  for (; start < kStarts; ++start) {
    { TZTAppRootMutex hold(u"WurloTestRootSwap"); }
    struct stat st {};
    if (::lstat(planted.c_str(), &st) != 0 || st.st_ino != before.st_ino || st.st_uid != uid) ++removedOutside;
    if (NamesIn(outside) != std::vector<std::string>{name}) ++madeOutside;
    if (removedOutside || madeOutside) break;
  }
  ::kill(loop, SIGKILL);
  ::waitpid(loop, nullptr, 0);
  EXPECT_EQ(removedOutside, 0) << "at start " << start + 1;
  EXPECT_EQ(madeOutside, 0) << "at start " << start + 1;
  EXPECT_EQ(test::ReadBytes(planted), "keep");
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(swap);
}

TEST_F(SharedPage, PageGoesWithItsLastHolder) {
  Child writer([] { return AppSharedMemWriteValue(u"ServiceMgrLog", u"hello", u"SMIDTest"); });
  ASSERT_TRUE(writer.WaitReady());
  String r;
  EXPECT_TRUE(AppSharedMemReadValue(u"ServiceMgrLog", r, u"SMIDTest"));
  EXPECT_EQ(r, u"hello");
  writer.Kill();
  EXPECT_FALSE(AppSharedMemReadValue(u"ServiceMgrLog", r, u"SMIDTest"));
  // A new writer starts with an empty page.
  EXPECT_TRUE(AppSharedMemWriteValue(u"Other", u"x", u"SMIDTest"));
  EXPECT_TRUE(AppSharedMemReadValue(u"ServiceMgrLog", r, u"SMIDTest"));
  EXPECT_EQ(r, u"");
}

TEST_F(SharedPage, ReadAndClearNeverLosesAValue) {
  THandle h;
  ASSERT_EQ(OpenOrCreateSharedMem(u"Global\\PAGE_C", h, true), 1);
  const int kCount = 400;
  Child writer([&] {
    for (int i = 1; i <= kCount; ++i)
      if (!SharedMemWriteValue(u"Global\\PAGE_C", u"ServiceMgrLog", IntToStr(i))) _exit(3);
    return false;
  });
  int last = 0;
  bool ordered = true;
  for (;;) {
    String v;
    ASSERT_TRUE(SharedMemReadAndClearValue(u"Global\\PAGE_C", u"ServiceMgrLog", v));
    if (!v.empty()) {
      int n = StrToInt(v);
      ordered = ordered && n > last;
      last = n;
    }
    if (last == kCount) break;
    int st;
    if (writer.pid > 0 && waitpid(writer.pid, &st, WNOHANG) == writer.pid) {
      writer.pid = -1;
      SharedMemReadAndClearValue(u"Global\\PAGE_C", u"ServiceMgrLog", v);
      if (!v.empty()) last = StrToInt(v);
      break;
    }
  }
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, kCount);  // the newest value is always read, never cleared unseen
  CloseKernelHandle(h);
}

// Reading a page is a look that answers by its result: the caller's pending
// error stays as it was, also where no process holds the page any more (a
// server that has ended), so that the caller's next failure is told with
// its own reason. The pair for an id clears it, as it always did.
TEST_F(SharedPage, ReadingLeavesTheCallersPendingError) {
  const String page = AppSharedMemName(u"SMIDRead");
  struct Case {
    const char* name;
    std::function<bool(String&)> read;
    uint32_t after;  // the pending error afterwards
  } cases[] = {
      {"read", [&](String& v) { return SharedMemReadValue(page, u"ServiceMgrLog", v); }, 1234},
      {"read and clear", [&](String& v) { return SharedMemReadAndClearValue(page, u"ServiceMgrLog", v); }, 1234},
      {"read of the id", [&](String& v) { return AppSharedMemReadValue(u"ServiceMgrLog", v, u"SMIDRead"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THandle h;
    ASSERT_NE(OpenOrCreateSharedMem(page, h, true), 0);
    ASSERT_TRUE(SharedMemWriteValue(page, u"ServiceMgrLog", u"Start služby Wurlo Board"));
    String v;
    SetLastError(1234);
    EXPECT_TRUE(c.read(v));
    EXPECT_EQ(v, u"Start služby Wurlo Board");
    EXPECT_EQ(GetLastError(), c.after);
    // The holder has ended.
    CloseKernelHandle(h);
    SetLastError(1234);
    EXPECT_FALSE(c.read(v));
    EXPECT_EQ(v, u"");
    EXPECT_EQ(GetLastError(), c.after);
  }
  SetLastError(0);
}

// No other user holds up a writer through the page (the service's start
// writes its first line through here). The page and its holders file are
// open to their owner alone; where another user still has one open (files
// that an earlier version left open to all, opened before the writer
// came), the writer puts new files in their place, and the user's lock
// holds a file that no longer is the page.
TEST_F(SharedPage, AnotherUsersLockHoldsUpNoWriter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::chmod(tmp.dir().c_str(), 0755), 0);
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    const char* file;  // "" the page, ".holders" its holders file
    int lock;
    bool leftOpen;  // as an earlier version left the files: mode 0644
  } cases[] = {
      {"page, shared", "", LOCK_SH, false},          {"page, exclusive", "", LOCK_EX, false},
      {"holders, shared", ".holders", LOCK_SH, false}, {"holders, exclusive", ".holders", LOCK_EX, false},
      {"left open: page, shared", "", LOCK_SH, true},  {"left open: page, exclusive", "", LOCK_EX, true},
      {"left open: holders, shared", ".holders", LOCK_SH, true},
      {"left open: holders, exclusive", ".holders", LOCK_EX, true},
  };
  // One byte from a child, or 0 when none comes within the time-out.
  const auto answer = [](int fd, int ms) {
    struct pollfd p {fd, POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, ms) == 1 && ::read(fd, &c, 1) == 1 ? c : 0;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String id = u"SMIDHold" + IntToStr(++n);
    const std::string page = StringToUTF8(KernelObjectPath(AppSharedMemName(id)));
    const std::string file = page + c.file;
    // The service's earlier run wrote the page and ended.
    Child earlier([&] {
      if (!AppSharedMemWriteValue(u"ServiceMgrLog", u"Zastavení služby", id)) ::_exit(1);
      return false;
    });
    ASSERT_EQ(earlier.Wait(), 0);
    for (const std::string& f : {page, page + ".holders"}) {
      struct stat st {};
      ASSERT_EQ(::stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
      if (c.leftOpen) {
        ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
      }
    }
    // The other user takes the lock where the file lets it open: 'y' held,
    // 'n' not opened.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    Child holder([&] {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const char r = fd < 0 ? 'n' : ::flock(fd, c.lock) == 0 ? 'y' : 'f';
      return ::write(held[1], &r, 1) == 1;
    });
    ::close(held[1]);
    EXPECT_EQ(answer(held[0], 30000), c.leftOpen ? 'y' : 'n');
    ::close(held[0]);
    // The service's next start writes its first line: '1' written, '0'
    // refused.
    int wrote[2];
    ASSERT_EQ(::pipe(wrote), 0);
    Child writer([&] {
      const char r = AppSharedMemWriteValue(u"ServiceMgrLog", u"Start služby Wurlo Board", id) ? '1' : '0';
      return ::write(wrote[1], &r, 1) == 1;
    });
    ::close(wrote[1]);
    const char w = answer(wrote[0], 10000);
    ::close(wrote[0]);
    EXPECT_NE(w, 0) << "the writer is held up";
    EXPECT_EQ(w, '1');
    String v;
    if (w == '1') {
      EXPECT_TRUE(SharedMemReadValue(AppSharedMemName(id), u"ServiceMgrLog", v));
    }
    EXPECT_EQ(v, u"Start služby Wurlo Board");
    // Files left open to all have been replaced by the owner's own.
    for (const std::string& f : {page, page + ".holders"}) {
      struct stat st {};
      ASSERT_EQ(::stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(NamesIn(tmp.dir() + "global").size(), 2u * n) << "a file was left beside the page";
  }
}
