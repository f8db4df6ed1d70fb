#include "ZTInitialize.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>

#include "ZTTestSupport.h"
#include "ZTCmdLine.h"
#include "ZTCompatibility.h"
#include "ZTErrorsData.h"
#include "ZTIniFilesBase.h"
#include "ZTLog.Init.h"
#include "ZTLogBase.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

#define CHILD_CHECK(cond)                                  \
  do {                                                     \
    if (!(cond)) {                                         \
      fprintf(stderr, "child check failed: %s\n", #cond); \
      std::_Exit(1);                                       \
    }                                                      \
  } while (0)

// A small program's life through the framework, run in a child process so
// that the once-per-process steps start fresh.
void RunProgram(const std::string& root) {
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  WriteBytes(root + "/app.ini", "[General]\nLogToFileLevel=9\n");
  GlobalCmdLine().SetArguments({u"/opt/x/prog", u"-closewait=abc"});
  TDefFileLocations loc;
  loc.IniFileDefaultOverrideX = UTF8ToString(root + "/app.ini");
  loc.LogFileDefaultLocationX = cdpApp_Log;
  loc.LogFileDefaultOverrideX = UTF8ToString(root + "/Log/app.log");
  InitFrameworkCore(loc, 31 | icfBanner, 0x186);

  // Error texts from the embedded table.
  CHILD_CHECK(!ErrorTextForCode(103, u"").empty());
  // The private temporary folder.
  const String temp = GetTempDir();
  const std::string own = root + "/tmp/Temp_ZT-" + std::to_string(::geteuid());
  const String expected = UTF8ToString(own + "/") + GetExeNameNoExt() + u"/";
  CHILD_CHECK(temp == expected);
  struct stat st {};
  CHILD_CHECK(::lstat(StringToUTF8(temp).c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
  CHILD_CHECK(::lstat(own.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
  // Files for the shut-down to remove, and a link it must not follow.
  fs::create_directories(StringToUTF8(temp) + "sub");
  WriteBytes(StringToUTF8(temp) + "sub/a.tmp", "x");
  WriteBytes(root + "/outside.txt", "keep");
  fs::create_symlink(root + "/outside.txt", StringToUTF8(temp) + "link");
  // The log.
  CHILD_CHECK(LogProviderFile() != nullptr);
  LogText(u"working");
  DoneFrameworkCore();
  CHILD_CHECK(!GlobalLogExists());
  CHILD_CHECK(fs::exists(StringToUTF8(temp)));
  CHILD_CHECK(fs::is_empty(StringToUTF8(temp)));
  CHILD_CHECK(ReadBytes(root + "/outside.txt") == "keep");
  const std::string log = ReadBytes(root + "/Log/app.log");
  CHILD_CHECK(log.find("---start---\r\n") != std::string::npos);
  CHILD_CHECK(log.find("AppDir:     ") != std::string::npos);
  CHILD_CHECK(log.find("working\r\n") != std::string::npos);
  std::_Exit(0);
}

TEST(StartupDeathTest, ProgramStartsAndStopsThroughTheFramework) {
  TempDir tmp;
  fs::create_directories(tmp.file("tmp"));
  const std::string root = tmp.path().string();
  EXPECT_EXIT(RunProgram(root), ::testing::ExitedWithCode(0), "");
}

void RunWithForeignTemp(const std::string& root) {
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  // Another user's (here: a link's) folder in the shared place is refused.
  fs::create_directories(root + "/elsewhere");
  fs::create_directory_symlink(root + "/elsewhere", root + "/tmp/Temp_ZT-" + std::to_string(::geteuid()));
  CHILD_CHECK(InitTempFolder(false));
  const std::string temp = StringToUTF8(GetTempDir());
  CHILD_CHECK(temp.find("Temp_ZT") == std::string::npos);
  CHILD_CHECK(temp.rfind(root + "/tmp/tmp", 0) == 0);
  CHILD_CHECK(fs::is_empty(root + "/elsewhere"));
  CHILD_CHECK(!IsOwnTempFolder(GetTempDir()));
  // Chosen again, a fresh folder takes the place of the first, which goes.
  CHILD_CHECK(InitTempFolder(false));
  const std::string again = StringToUTF8(GetTempDir());
  CHILD_CHECK(again != temp && fs::exists(again) && !fs::exists(temp));
  // The fresh folder goes with the program.
  DoneFrameworkCore();
  CHILD_CHECK(!fs::exists(again));
  std::_Exit(0);
}

TEST(StartupDeathTest, ForeignTempFolderIsRefused) {
  TempDir tmp;
  fs::create_directories(tmp.file("tmp"));
  EXPECT_EXIT(RunWithForeignTemp(tmp.path().string()), ::testing::ExitedWithCode(0), "");
}

// One start of a program through the framework's start and end, as aUid,
// with aTmp as its TMPDIR, in a child process; whether it ended well.
bool StartAndEndAs(uid_t aUid, const std::string& aTmp) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (aUid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(aUid) != 0 || ::setuid(aUid) != 0))
      std::_Exit(2);
    setenv("TMPDIR", aTmp.c_str(), 1);
    TDefFileLocations loc;
    loc.IniFileDefaultOverrideX = UTF8ToString(aTmp + "/none.ini");
    InitFrameworkCore(loc, icfFolders, 0);
    const std::string temp = StringToUTF8(GetTempDir());
    CHILD_CHECK(temp.rfind(aTmp + "/", 0) == 0);
    WriteBytes(temp + "work.tmp", "x");
    DoneFrameworkCore();
    std::_Exit(0);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The system's temporary folder is every user's: starts of two users in
// turn, in either order, leave at most one folder of each there, a folder
// of the user's own that the next start of the same user uses again. Where
// another user made the user's folder first, a start works in a fresh
// folder of its own and removes it when it ends.
TEST(StartupTest, TemporaryFoldersOfTwoUsersLeaveOneEach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uid_t other = 65534;
  for (const bool otherFirst : {true, false}) {
    SCOPED_TRACE(otherFirst ? "the other user first" : "root first");
    TempDir tmp;
    const std::string shared = tmp.file("tmp");
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const uid_t first = otherFirst ? other : 0, then = otherFirst ? 0 : other;
    EXPECT_TRUE(StartAndEndAs(first, shared));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(StartAndEndAs(then, shared));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Temp_ZT-0", "Temp_ZT-65534"}));
  }
  // Root's folder made first by the other user: refused, and a fresh one
  // used and removed.
  TempDir tmp;
  const std::string shared = tmp.file("tmp");
  fs::create_directories(shared + "/Temp_ZT-0");
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chown((shared + "/Temp_ZT-0").c_str(), other, other), 0);
  EXPECT_TRUE(StartAndEndAs(0, shared));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Temp_ZT-0"});
  EXPECT_TRUE(fs::is_empty(shared + "/Temp_ZT-0"));
}

TEST(StartupTest, CheckFolderWritable) {
  TempDir tmp;
  EXPECT_TRUE(CheckFolderWritable(UTF8ToString(tmp.dir() + "new/"), false));
  EXPECT_TRUE(fs::is_empty(tmp.file("new")));
  WriteBytes(tmp.file("file"), "x");
  EXPECT_FALSE(CheckFolderWritable(UTF8ToString(tmp.dir() + "file/"), false));
}

TEST(StartupTest, OwnTempFolderOnly) {
  const String own = u"/tmp/Temp_ZT-" + IntToStr(static_cast<int64_t>(::geteuid())) + u"/";
  EXPECT_TRUE(IsOwnTempFolder(own + GetExeNameNoExt() + u"/"));
  EXPECT_TRUE(IsOwnTempFolder(UpCase(own) + GetExeNameNoExt() + u".dir/"));
  EXPECT_FALSE(IsOwnTempFolder(u"/tmp/"));
  EXPECT_FALSE(IsOwnTempFolder(own + u"other/"));
  // Another user's folder is not this program's to empty.
  EXPECT_FALSE(IsOwnTempFolder(u"/tmp/Temp_ZT-" + IntToStr(static_cast<int64_t>(::geteuid()) + 1) + u"/" +
                               GetExeNameNoExt() + u"/"));
}

struct OptionsCase {
  const char* name;
  const char* value;
  bool zun;
  bool zufx;
};

class CompatOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CompatOptionsTest, FromIni) {
  TempDir tmp;
  WriteBytes(tmp.file("a.ini"), std::string("[Application]\noptions=") + GetParam().value + "\n");
  TMemIniFileZT ini(UTF8ToString(tmp.file("a.ini")));
  ReadCompatSwitchesFromIni(ini);
  EXPECT_EQ(compat_zun, GetParam().zun);
  EXPECT_EQ(compat_zufx, GetParam().zufx);
  SetCompatSwitches([](const String&) { return false; });
}

INSTANTIATE_TEST_SUITE_P(Table, CompatOptionsTest,
                         ::testing::Values(OptionsCase{"both", "zun,zufx", true, true},
                                           OptionsCase{"plus", "+zun,zufx", false, false},
                                           OptionsCase{"one", "zufx", false, true},
                                           OptionsCase{"none", "", false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

void RunStartWaitDeclined() {
  // Without a user interface the confirmation answers its default: yes.
  GlobalCmdLine().SetArguments({u"/opt/x/prog", u"-startwait=0.01;1"});
  TDefFileLocations loc;
  loc.IniFileDefaultOverrideX = u"/nonexistent/app.ini";
  InitFrameworkCore(loc, icfStartWait, 0);
  std::_Exit(7);
}

TEST(StartupDeathTest, StartWaitGoesOnWithTheDefaultAnswer) {
  EXPECT_EXIT(RunStartWaitDeclined(), ::testing::ExitedWithCode(7), "");
}

TEST(StartupDeathTest, FatalExitEndsWithTheTableCode) {
  EXPECT_EXIT(FatalExitZT(0, 2, u"x"), ::testing::ExitedWithCode(1223 & 0xFF), "");
  EXPECT_EXIT(FatalExitZT(0, 3, u"x"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace zt
