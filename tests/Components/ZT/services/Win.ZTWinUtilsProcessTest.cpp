/*
 * Runs the process helpers against a real child process: SetUp copies /bin/sleep under a name
 * holding the test's pid, SleepingChild spawns it, and the tests find, name, wait for and end it
 * through the helpers. Two tests depend on whether the test runs as root and skip in the other
 * case.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "ZTCompatibility.h"
#include "ZTTestSupport.h"
#include "Win.ZTWinUtils.h"
#include "ZTSysUtils.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// A child process that runs a copy of sleep under a name of the test.
class SleepingChild {
 public:
  // The copy sleeps 30 s, long enough to outlive any test; callers assert Pid() above 0 before
  // using it.
  explicit SleepingChild(const std::string& exe) {
    std::string a0 = exe, a1 = "30";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    posix_spawn(&fPid, exe.c_str(), nullptr, nullptr, argv, environ);
  }
  ~SleepingChild() {
    if (fPid > 0) {
      ::kill(fPid, SIGKILL);
      ::waitpid(fPid, nullptr, 0);
    }
  }
  pid_t Pid() const { return fPid; }
  // Reaps a child already ended through the helpers and zeroes the id, so the destructor signals
  // no id that could be reused.
  void Reap() {
    ::waitpid(fPid, nullptr, 0);
    fPid = 0;
  }

 private:
  pid_t fPid = 0;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps concurrent test runs from finding each other's sleepers.
    exe = tmp.file("ztsleeper" + std::to_string(::getpid()));
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
  }
  test::TempDir tmp;
  std::string exe;
};

// A process is opened with limited query rights; "zud1" asks for query
// information and read memory instead. Both read the image name here.
TEST_F(ProcessTest, ImageNameAccessRightsWithZud1) {
  SleepingChild child(exe);
  ASSERT_GT(child.Pid(), 0);
  String name;
  EXPECT_EQ(ProcessImageQueryAccess(), 0x1000u);
  ASSERT_TRUE(GetProcessImageName(static_cast<uint32_t>(child.Pid()), name));
  EXPECT_EQ(U8(name), exe);
  test::SwitchOn on(compat_zud1);
  EXPECT_EQ(ProcessImageQueryAccess(), 0x410u);
  ASSERT_TRUE(GetProcessImageName(static_cast<uint32_t>(child.Pid()), name));
  EXPECT_EQ(U8(name), exe);
}

TEST_F(ProcessTest, FoundByProgramNameAndEnded) {
  SleepingChild child(exe);
  ASSERT_GT(child.Pid(), 0);
  const String name = UTF8ToString(fs::path(exe).filename().string());
  ASSERT_TRUE(WaitForProcessRunning(name, 0, 5000, 20));
  TProcessEntry32 e;
  // The upper-cased name still finds the process, so the name match ignores case.
  ASSERT_TRUE(FindProcessByName(UpCase(name), &e, 0));
  EXPECT_EQ(e.th32ProcessID, static_cast<uint32_t>(child.Pid()));
  EXPECT_EQ(e.szExeFile, name);
  EXPECT_EQ(ProcessEntryName(e, true), UTF8ToString(exe));
  EXPECT_TRUE(FindProcessByName(UTF8ToString(exe), nullptr, 1));
  String image;
  EXPECT_TRUE(GetProcessImageName(e.th32ProcessID, image));
  EXPECT_EQ(image, UTF8ToString(exe));

  EXPECT_TRUE(KillProcessById(e.th32ProcessID));
  // Reaped before the wait, so the ended child leaves no zombie entry under its name.
  child.Reap();
  EXPECT_TRUE(WaitForProcessState(name, false, 0, 20, 5000));
  // An id that has ended counts as ended.
  EXPECT_TRUE(KillProcessById(e.th32ProcessID));
}

TEST_F(ProcessTest, ZeroIsEndedAtOnce) { EXPECT_TRUE(KillProcessById(0)); }

TEST_F(ProcessTest, ZeroTimeoutAnswersAtOnce) {
  const uint64_t start = GetTickCount64Ex();
  // A zero time-out answers without waiting even one 1000 ms interval.
  EXPECT_FALSE(WaitForProcessRunning(u"no-such-program-zt", 0, 0, 1000));
  EXPECT_LT(GetTickCount64Ex() - start, 900u);
}

// A manager that is not root cannot read the root service's program link;
// it still finds the service by its command line.
TEST_F(ProcessTest, ProcessOfAnotherUserIsFoundWithoutItsProgramLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  SleepingChild child(exe);
  ASSERT_GT(child.Pid(), 0);
  const String name = UTF8ToString(fs::path(exe).filename().string());
  ASSERT_TRUE(WaitForProcessRunning(name, 0, 5000, 20));
  const pid_t finder = ::fork();
  if (finder == 0) {
    // The group goes before the user, since setgid needs the privileges that setuid gives up; exit
    // code 3 tells a failed drop from a failed search.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    TProcessEntry32 e;
    const bool found = FindProcessByName(name, &e, 0) && e.th32ProcessID == static_cast<uint32_t>(child.Pid());
    ::_exit(found && FindProcessByName(UTF8ToString(exe), nullptr, 1) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(finder, &status, 0), finder);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProcessTest, ProcessOfAnotherUserIsNotReportedEnded) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may end every process";
  // Without root, pid 1 belongs to another user: the kill is refused and the id is not reported as
  // ended.
  EXPECT_FALSE(KillProcessById(1));
}

TEST(ResourceTextTest, ErrorTableAndMissingResource) {
  String text;
  // The ZTERRORS resource loads as text without NUL characters; LoadResourceAnsiTextDef fails on a
  // missing resource but still hands back the default.
  EXPECT_TRUE(LoadResourceAnsiText(u"ZTERRORS", text));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(u'\0'), String::npos);
  EXPECT_FALSE(LoadResourceAnsiText(u"NO_SUCH_RESOURCE", text));
  EXPECT_FALSE(LoadResourceAnsiTextDef(u"NO_SUCH_RESOURCE", u"def", text));
  EXPECT_EQ(text, u"def");
}

}  // namespace
}  // namespace zt
