// The service-control routines against a real systemd. These run only as
// the command of with-systemd (ZT_UNDER_SYSTEMD=1, see tests/CMakeLists.txt);
// elsewhere they are skipped. Stub units go to /run/systemd/system, which
// is private to that systemd.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Win.ZTServiceControl.h"
#include "ZTErrorsData.h"
#include "ZTLastError.h"
#include "ZTSysUtils.h"

using namespace zt;
using Clock = std::chrono::steady_clock;

namespace {

bool UnderSystemd() {
  const char* v = std::getenv("ZT_UNDER_SYSTEMD");
  return v && std::string(v) == "1";
}

// The copy of this program that runs inside a transient service leaves
// the stub units to the copy that made them.
bool OwnsUnits() { return UnderSystemd() && !std::getenv("ZT_EXPECT_SERVICE"); }

std::string RunOut(const std::string& aCmd) {
  std::string out;
  if (FILE* p = popen(aCmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

String Entry(const TErr& aErr) { return TrimRight(aErr.LastETextNoCode()); }

const char* kUnitDir = "/run/systemd/system/";
const char* kMissingProgram = "/run/zt-no-such-program";
const char* kNotExecutable = "/run/zt-not-executable";
const char* kComesBack = "/run/zt-comes-back";

// The number in the unique name of a new connection to the system bus; the
// bus counts every connection, so the difference between two of these is
// the number of connections made in between (plus one).
long NextBusConnectionNumber() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return -1;
  const char* name = nullptr;
  long n = -1;
  if (sd_bus_get_unique_name(bus, &name) >= 0 && name) {
    const std::string s(name);
    n = std::stol(s.substr(s.rfind('.') + 1));
  }
  sd_bus_flush_close_unref(bus);
  return n;
}

class SystemdServiceControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OwnsUnits()) return;
    WriteUnit("zt-stub", "[Service]\nExecStart=/bin/sleep infinity\n");
    // The main process ignores SIGTERM (an ignored signal stays ignored
    // across exec); only a kill ends it. It counts as running only once the
    // shell had time to ignore the signal.
    WriteUnit("zt-stubborn",
              "[Service]\nExecStart=/bin/sh -c 'trap \"\" TERM; exec /bin/sleep infinity'\n"
              "ExecStartPost=/bin/sleep 0.5\n");
    // Starting, then failed: it never reports running.
    WriteUnit("zt-fails", "[Service]\nType=oneshot\nExecStart=/bin/false\n");
    // Never reports ready: it stays starting until it is stopped.
    WriteUnit("zt-notify", "[Service]\nType=notify\nExecStart=/bin/sleep infinity\n");
    // Programs that cannot be run: one missing, one without the right to run it.
    WriteUnit("zt-noprog", "[Service]\nType=notify\nExecStart=" + std::string(kMissingProgram) + "\n");
    std::ofstream(kNotExecutable) << "#!/bin/sh\n";
    ::chmod(kNotExecutable, 0644);
    WriteUnit("zt-noexec", "[Service]\nType=notify\nExecStart=" + std::string(kNotExecutable) + "\n");
    // Two failed starts an hour at most; a start counts as running once its
    // program was executed.
    WriteUnit("zt-limited", "[Unit]\nStartLimitIntervalSec=3600\nStartLimitBurst=2\n[Service]\nType=exec\n"
                            "ExecStart=" + std::string(kComesBack) + "\n");
    WriteUnit("zt-dep",
              "[Unit]\nRequires=zt-stub.service sockets.target\nRequisite=zt-fails.service\n"
              "BindsTo=zt-stubborn.service\n[Service]\nExecStart=/bin/sleep infinity\n");
    RunOut("systemctl daemon-reload");
  }
  static void TearDownTestSuite() {
    if (!OwnsUnits()) return;
    for (const char* u : {"zt-stub", "zt-stubborn", "zt-fails", "zt-notify", "zt-noprog", "zt-noexec", "zt-limited",
                          "zt-dep"}) {
      RunOut(std::string("systemctl kill --signal=KILL ") + u + ".service 2>/dev/null");
      RunOut(std::string("systemctl reset-failed ") + u + ".service 2>/dev/null");
      std::filesystem::remove(std::string(kUnitDir) + u + ".service");
    }
    std::filesystem::remove(kNotExecutable);
    std::filesystem::remove(kComesBack);
    RunOut("systemctl daemon-reload");
  }
  static void WriteUnit(const std::string& aName, const std::string& aText) {
    std::ofstream(std::string(kUnitDir) + aName + ".service") << "[Unit]\nDescription=" << aName << "\n" << aText;
  }

  void SetUp() override {
    if (!UnderSystemd()) GTEST_SKIP() << "runs only under with-systemd (ctest test_services_systemd)";
    TStringList list;
    LoadErrorStrings(list, u"112=Nelze spustit službu %s\r\n113=Nelze zastavit službu %s\r\n", true);
    InstallErrorStrings(list);
    SetLastError(0);
  }
  void TearDown() override { InstallErrorStrings(TStringList()); }
};

TEST_F(SystemdServiceControl, MissingUnit) {
  EXPECT_EQ(ServiceGetState(u"zt-missing"), -1060);
  SetLastError(0);
  EXPECT_FALSE(ServiceIsInstalled(u"zt-missing"));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(ServiceIsInstalled(u"zt-stub"));
  EXPECT_TRUE(ServiceIsInstalled(u"zt-stub.service"));
  TErr err;
  EXPECT_FALSE(ServiceStart(&err, u"zt-missing", true, false));
  EXPECT_EQ(err.XLastError(), 112);
  EXPECT_EQ(Entry(err),
            u"Nelze spustit službu zt-missing The specified service does not exist as an installed service. [1060]");
}

// A refusal without a code of the service manager keeps the bus's message.
TEST_F(SystemdServiceControl, OtherBusErrorsKeepTheirMessage) {
  const int32_t state = ServiceGetState(u"bad/name");
  EXPECT_LT(state, 0);
  EXPECT_NE(state, -1060);
  TErr err;
  EXPECT_FALSE(ServiceStart(&err, u"bad/name", false, false));
  const String text = Entry(err);
  EXPECT_TRUE(StartsStr(u"Nelze spustit službu bad/name ", text)) << U8(text);
  EXPECT_NE(text.find(u"bad/name.service"), String::npos) << U8(text);  // systemd names the unit
  EXPECT_TRUE(EndsStr(u"[" + IntToStr(-state) + u"]", text)) << U8(text);
}

TEST_F(SystemdServiceControl, StartStartAgainStop) {
  EXPECT_EQ(ServiceGetState(u"zt-stub"), 1);
  TErr err;
  ASSERT_TRUE(ServiceStart(&err, u"zt-stub", true, false)) << U8(Entry(err));
  EXPECT_EQ(ServiceGetState(u"zt-stub"), 4);
  EXPECT_TRUE(ServiceIsRunning(u"zt-stub"));
  EXPECT_TRUE(ServiceIsRunningState(u"zt-stub"));
  EXPECT_EQ(RunOut("systemctl is-active zt-stub.service"), "active\n");

  EXPECT_TRUE(ServiceStart(&err, u"zt-stub", true, false));  // skipped: it runs
  EXPECT_FALSE(ServiceStart(&err, u"zt-stub", false, false));
  EXPECT_EQ(Entry(err), u"Nelze spustit službu zt-stub An instance of the service is already running. [1056]");

  TErr err2;
  const auto t0 = Clock::now();
  EXPECT_TRUE(ServiceStop(&err2, u"zt-stub", true, 8000, ServiceKillOnTimeout)) << U8(Entry(err2));
  EXPECT_LT(MsSince(t0), 3000);
  EXPECT_EQ(ServiceGetState(u"zt-stub"), 1);
  EXPECT_TRUE(ServiceStop(&err2, u"zt-stub", true, 8000, ServiceKillOnTimeout));  // nothing to do
  // Without only-if-running the stop of an inactive unit is refused.
  EXPECT_FALSE(ServiceStop(&err2, u"zt-stub", false, 8000, ServiceKillOnTimeout));
  EXPECT_EQ(Entry(err2), u"Nelze zastavit službu zt-stub");
}

TEST_F(SystemdServiceControl, StartOfAUnitThatFallsBackToStoppedFailsAtTheTimeOut) {
  TErr err;
  const auto t0 = Clock::now();
  EXPECT_FALSE(ServiceStart(&err, u"zt-fails", true, false));
  const long long ms = MsSince(t0);
  EXPECT_GE(ms, 8000);
  EXPECT_LE(ms, 9500);
  EXPECT_EQ(err.XLastError(), 112);
  EXPECT_EQ(Entry(err), u"Nelze spustit službu zt-fails");
  EXPECT_EQ(ServiceGetState(u"zt-fails"), 1);
}

TEST_F(SystemdServiceControl, StartWhileDeactivatingIsRefusedAndQueuesNothing) {
  TErr err;
  ASSERT_TRUE(ServiceStart(&err, u"zt-stubborn", true, false)) << U8(Entry(err));
  // Stop without waiting: the unit stays deactivating.
  EXPECT_EQ(ServiceControlEx(0, u"zt-stubborn", ServiceOpStop, ServiceKillNever), 0u);
  EXPECT_EQ(ServiceGetState(u"zt-stubborn"), 3);
  EXPECT_FALSE(ServiceStart(&err, u"zt-stubborn", false, false));
  EXPECT_EQ(Entry(err),
            u"Nelze spustit službu zt-stubborn An instance of the service is already running. [1056]");
  const std::string jobs = RunOut("systemctl list-jobs --no-legend");
  EXPECT_EQ(jobs.find("start"), std::string::npos) << jobs;
  // A kill ends it; nothing starts it again.
  EXPECT_EQ(ServiceControlEx(&err, 3000, u"zt-stubborn", ServiceOpKill, ServiceKillNever), 0u) << U8(Entry(err));
  EXPECT_EQ(ServiceGetState(u"zt-stubborn"), 1);
  usleep(300 * 1000);
  EXPECT_EQ(ServiceGetState(u"zt-stubborn"), 1);
}

TEST_F(SystemdServiceControl, StopOfAUnitIgnoringSigtermKillsItAfterTheTimeOut) {
  TErr err;
  ASSERT_TRUE(ServiceStart(&err, u"zt-stubborn", true, false)) << U8(Entry(err));
  const auto t0 = Clock::now();
  EXPECT_TRUE(ServiceStop(&err, u"zt-stubborn", true, 8000, ServiceKillOnTimeout)) << U8(Entry(err));
  const long long ms = MsSince(t0);
  RecordProperty("stop_ms", std::to_string(ms));
  EXPECT_GE(ms, 8000);
  EXPECT_LE(ms, 10000);
  EXPECT_EQ(ServiceGetState(u"zt-stubborn"), 1);
}

// systemd may still report the start for a moment after it took the stop:
// the stop of a starting unit waits through that instead of failing.
TEST_F(SystemdServiceControl, StopOfAStartingUnitSucceeds) {
  int ok = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ServiceControlEx(0, u"zt-notify", ServiceOpStart, ServiceKillNever), 0u);
    for (int i = 0; i < 100 && ServiceGetState(u"zt-notify") != 2; ++i) usleep(10 * 1000);
    ASSERT_EQ(ServiceGetState(u"zt-notify"), 2);
    TErr err;
    const bool stopped = ServiceStop(&err, u"zt-notify", true, 8000, ServiceKillOnTimeout);
    EXPECT_TRUE(stopped) << U8(Entry(err));
    ok += stopped;
    EXPECT_EQ(ServiceGetState(u"zt-notify"), 1);
  }
  RecordProperty("stops_ok", std::to_string(ok));
}

// A start whose program cannot be run is failed by systemd at once; the
// wait ends there with error 2 and the reason naming the program.
TEST_F(SystemdServiceControl, StartOfAProgramThatCannotRunFailsAtOnce) {
  struct Case {
    const char16_t* unit;
    std::string reason;
  } cases[] = {{u"zt-noprog", std::string("No such file or directory: ") + kMissingProgram},
               {u"zt-noexec", std::string("Permission denied: ") + kNotExecutable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.unit));
    TErr err;
    const auto t0 = Clock::now();
    EXPECT_FALSE(ServiceStart(&err, c.unit, true, false));
    EXPECT_LT(MsSince(t0), 3000);
    EXPECT_EQ(err.XLastError(), 112);
    EXPECT_EQ(Entry(err), u"Nelze spustit službu " + String(c.unit) + u" " + UTF8ToString(c.reason) + u" [2]");
    EXPECT_EQ(ServiceGetState(c.unit), 1);
  }
}

// A start that systemd refuses by the unit's start limit runs no program:
// after starts whose program was missing, with the program back, the reason
// is the start limit, not the exec failure that the earlier starts left
// behind (which would name a program that can run); once the limit is
// reset, the start runs.
TEST_F(SystemdServiceControl, StartRefusedByTheStartLimitSaysSo) {
  std::filesystem::remove(kComesBack);
  for (int i = 0; i < 2; ++i) {
    TErr err;
    EXPECT_FALSE(ServiceStart(&err, u"zt-limited", true, false));
    EXPECT_EQ(Entry(err),
              u"Nelze spustit službu zt-limited No such file or directory: " + UTF8ToString(kComesBack) + u" [2]");
  }
  std::ofstream(kComesBack) << "#!/bin/sh\nexec /bin/sleep infinity\n";
  ::chmod(kComesBack, 0755);
  // Refused again while the limit holds: the same reason.
  for (int round = 0; round < 2; ++round) {
    TErr err;
    const auto t0 = Clock::now();
    EXPECT_FALSE(ServiceStart(&err, u"zt-limited", true, false));
    EXPECT_LT(MsSince(t0), 3000) << round;
    EXPECT_EQ(err.XLastError(), 112);
    EXPECT_EQ(Entry(err), u"Nelze spustit službu zt-limited Příliš mnoho pokusů o spuštění v krátké době, "
                          u"zkuste to znovu za chvíli [1237]")
        << round;
    EXPECT_EQ(ServiceGetState(u"zt-limited"), 1);
  }
  RunOut("systemctl reset-failed zt-limited.service");
  TErr err2;
  EXPECT_TRUE(ServiceStart(&err2, u"zt-limited", true, false)) << U8(Entry(err2));
  EXPECT_EQ(ServiceGetState(u"zt-limited"), 4);
  EXPECT_TRUE(ServiceStop(&err2, u"zt-limited", true, 8000, ServiceKillOnTimeout)) << U8(Entry(err2));
}

// The queries of one thread share one bus connection.
TEST_F(SystemdServiceControl, QueriesShareOneBusConnection) {
  ServiceGetState(u"zt-stub");  // the thread's connection is open
  const long before = NextBusConnectionNumber();
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(ServiceIsInstalled(u"zt-stub"));
    EXPECT_FALSE(ServiceIsRunning(u"zt-stub"));
  }
  const long after = NextBusConnectionNumber();
  ASSERT_GT(before, 0);
  // Other clients of the private systemd may connect meanwhile, but not 20.
  EXPECT_LT(after - before, 5) << before << " " << after;
}

TEST_F(SystemdServiceControl, DependenciesAreServicesOnly) {
  TStringList list;
  ASSERT_TRUE(ServiceGetDependencies(u"zt-dep", list));
  std::vector<String> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  EXPECT_EQ(names, (std::vector<String>{u"zt-stub.service", u"zt-fails.service", u"zt-stubborn.service"}));
  EXPECT_TRUE(ServiceGetDependencies(u"zt-stub", list));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(ServiceGetDependencies(u"zt-missing", list));
}

// Code of the child: 0 when the start was refused for lack of rights.
int StartAsNobody() {
  if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
  TErr err;
  if (ServiceStart(&err, u"zt-stub", false, false)) return 11;
  if (err.XLastError() != 112) return 12;
  return EndsStr(u"[5]", Entry(err)) ? 0 : 13;
}

TEST_F(SystemdServiceControl, NonRootStartGives5) {
  ASSERT_EQ(ServiceGetState(u"zt-stub"), 1);
  // A state query needs no rights.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(StartAsNobody());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ServiceGetState(u"zt-stub"), 1);
}

TEST_F(SystemdServiceControl, ProcessServiceUnit) {
  // This test program is started from a shell, not by systemd.
  String unit;
  GetProcessServiceUnit(0, unit);
  EXPECT_FALSE(IsProcessSystemService()) << U8(unit);
  // The same program as a transient service answers true there.
  char self[4096] = {0};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string out = RunOut(std::string("systemd-run --quiet --wait --pipe --collect -E ZT_UNDER_SYSTEMD=1 ") +
                                 "-E ZT_EXPECT_SERVICE=1 " + self +
                                 " --gtest_filter=SystemdServiceControl.InsideAService 2>&1; echo rc=$?");
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
}

TEST_F(SystemdServiceControl, InsideAService) {
  if (!std::getenv("ZT_EXPECT_SERVICE")) GTEST_SKIP() << "started by ProcessServiceUnit under systemd-run";
  String unit;
  ASSERT_TRUE(GetProcessServiceUnit(0, unit));
  EXPECT_TRUE(StartsStr(u"run-", unit)) << U8(unit);
  EXPECT_TRUE(IsProcessSystemService());
}

}  // namespace
