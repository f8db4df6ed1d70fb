/*
 * Tests the service control routines against a fake service manager whose one service "svc"
 * changes state on a virtual clock. Each test sets the service's state, the errors its calls fail
 * with and the timelines its requests set off. It then calls the routines and checks the answer,
 * the virtual time that passed, the requests the fake saw and the error entry left in a TErr.
 * States follow the Windows numbering: 1 stopped, 2 start pending, 3 stop pending, 4 running, 5
 * continue pending, 6 pause pending, 7 paused.
 */
#include <gtest/gtest.h>

#include "FakeServiceManager.h"
#include "Win.ZTServiceControl.h"
#include "ZTErrorsData.h"
#include "ZTLastError.h"
#include "ZTSysUtils.h"

using namespace zt;
using zt::test::FakeService;
using zt::test::FakeServiceManager;
using zt::test::Timeline;
using zt::test::VirtualClock;

namespace {

// The entry's text without the blanks the error formatter leaves at the end.
String Entry(const TErr& aErr) { return TrimRight(aErr.LastETextNoCode()); }

// Every test gets one service "svc" on the tests' own manager, the error
// table entries the routines add, and a clock of its own: the waits and the
// service's timeline pass in no real time.
class ServiceControl : public ::testing::Test {
 protected:
  // Elapsed milliseconds on the test's virtual clock since aStart, as a signed count so it
  // compares directly with the int bounds of the rows.
  long long MsSince(uint64_t aStart) const { return static_cast<long long>(clock.Now() - aStart); }

  void SetUp() override {
    // The factory lambda copies a map of shared pointers, so every manager it makes hands out this
    // same FakeService, which the tests edit between calls.
    svc = std::make_shared<FakeService>();
    auto services = std::map<String, std::shared_ptr<FakeService>>{{u"svc", svc}};
    SetServiceManagerFactory([services] { return std::make_unique<FakeServiceManager>(services); });
    TStringList list;
    // Entries 112, 113 and 153 are the start, stop and other-control failures whose texts the
    // tests compare; %s takes the service name.
    LoadErrorStrings(list,
                     u"112=Nelze spustit službu %s\r\n113=Nelze zastavit službu %s\r\n"
                     u"153=Nelze ovládat službu %s\r\n",
                     true);
    InstallErrorStrings(list);
    // Each test starts with no pending thread error, since several tests check that the routines
    // leave none behind.
    SetLastError(0);
  }
  void TearDown() override {
    // Clears the factory and the error table so no later test sees this fixture's fakes or
    // entries.
    SetServiceManagerFactory(nullptr);
    InstallErrorStrings(TStringList());
  }
  VirtualClock clock;
  std::shared_ptr<FakeService> svc;
};

// Every state but 1 counts for ServiceIsRunning, while ServiceIsRunningState is true only for 4;
// reading the state asks for nothing beyond the query-status right.
TEST_F(ServiceControl, TestsAnswerByState) {
  struct Row {
    uint32_t state;
    bool running, runningState;
  } rows[] = {{1, false, false}, {2, true, false}, {3, true, false}, {4, true, true},
              {5, true, false},  {6, true, false}, {7, true, false}};
  for (const auto& r : rows) {
    svc->SetState(r.state);
    EXPECT_EQ(ServiceGetState(u"svc"), static_cast<int32_t>(r.state));
    EXPECT_EQ(ServiceIsRunning(u"svc"), r.running) << r.state;
    EXPECT_EQ(ServiceIsRunningState(u"svc"), r.runningState) << r.state;
    EXPECT_TRUE(ServiceIsInstalled(u"svc"));
  }
  EXPECT_EQ(svc->lastAccess, ServiceAccessQueryStatus);
}

// Failures come back as the negated system code: a missing service gives -1060, and an open
// refused with 5 gives -5.
TEST_F(ServiceControl, MissingServiceGivesMinus1060AndIsNotInstalled) {
  EXPECT_EQ(ServiceGetState(u"nope"), -1060);
  SetLastError(0);
  EXPECT_FALSE(ServiceIsRunning(u"nope"));
  SetLastError(0);
  EXPECT_FALSE(ServiceIsInstalled(u"nope"));
  EXPECT_EQ(GetLastError(), 0u);  // the not-found error is not left pending
  // The fake's open now fails with 5, so the service exists but cannot be reached.
  svc->errors["open"] = 5;
  EXPECT_FALSE(ServiceIsInstalled(u"svc"));
  EXPECT_EQ(GetLastError(), 5u);  // other failures stay pending
  SetLastError(0);
  EXPECT_EQ(ServiceGetState(u"svc"), -5);
}

// Each operation's wait: the states it waits through, where it succeeds and
// that any other state fails at once.
TEST_F(ServiceControl, WaitTable) {
  // from is the state before the request, after the fake's timeline of (ms after the request,
  // state) pairs, and minMs..maxMs the virtual time the call may take. In the first row the state
  // reaches 4 at 500 ms, and with polls every 200 ms success lands inside 400..1000.
  struct Row {
    const char* name;
    uint32_t from;
    uint8_t op;
    const char* request;
    Timeline after;
    bool ok;
    int minMs, maxMs;
  } rows[] = {
      {"start waits through 1 and 2", 1, ServiceOpStart, "start", {{0, 1}, {250, 2}, {500, 4}}, true, 400, 1000},
      {"start fails on 3", 1, ServiceOpStart, "start", {{0, 2}, {250, 3}}, false, 200, 700},
      {"stop waits through 4 and 3", 4, ServiceOpStop, "stop", {{0, 4}, {250, 3}, {500, 1}}, true, 400, 1000},
      {"stop fails on 2", 4, ServiceOpStop, "stop", {{0, 2}}, false, 0, 150},
      {"stop sent while starting waits through 2", 2, ServiceOpStop, "stop", {{0, 2}, {250, 3}, {500, 1}}, true, 400,
       1000},
      {"start that falls back to stopped waits for the time-out", 1, ServiceOpStart, "start", {{0, 2}, {200, 1}},
       false, 3000, 3400},
      {"pause waits through 4 and 6", 4, ServiceOpPause, "pause", {{0, 6}, {300, 7}}, true, 200, 800},
      {"pause fails when stopped", 4, ServiceOpPause, "pause", {{0, 4}, {250, 1}}, false, 200, 700},
      {"continue waits through 7 and 5", 7, ServiceOpContinue, "continue", {{0, 5}, {300, 4}}, true, 200, 800},
      {"continue fails when stopped", 7, ServiceOpContinue, "continue", {{0, 1}}, false, 0, 150},
      {"kill succeeds when stopped after it", 4, ServiceOpKill, "kill", {{0, 3}, {300, 1}}, true, 500, 900},
      {"kill fails when not stopped", 4, ServiceOpKill, "kill", {{0, 3}}, false, 500, 900},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Reactions are replaced and calls cleared per row, so the count below sees only this row's
    // request.
    svc->SetState(r.from);
    svc->reactions = {{r.request, r.after}};
    svc->calls.clear();
    const auto t0 = clock.Now();
    // Zero means success. The 3000 ms time-out decides only the row whose start falls back to 1:
    // that is not failed at once, so it runs to the time-out, 3000..3400 ms.
    EXPECT_EQ(ServiceControlEx(3000, u"svc", r.op, ServiceKillNever) == 0, r.ok);
    const auto ms = MsSince(t0);
    EXPECT_GE(ms, r.minMs);
    EXPECT_LE(ms, r.maxMs);
    // Each operation sends its request exactly once, however long it then waits.
    EXPECT_EQ(svc->Count(r.request), 1);
  }
}

// Each operation opens the service with its own right plus query status; kill uses the stop right,
// and an unknown op (9) gets query status alone.
TEST_F(ServiceControl, AccessByOperation) {
  struct Row {
    uint8_t op;
    uint32_t access;
  } rows[] = {{ServiceOpStart, ServiceAccessStart | ServiceAccessQueryStatus},
              {ServiceOpStop, ServiceAccessStop | ServiceAccessQueryStatus},
              {ServiceOpKill, ServiceAccessStop | ServiceAccessQueryStatus},
              {ServiceOpPause, ServiceAccessPauseContinue | ServiceAccessQueryStatus},
              {ServiceOpContinue, ServiceAccessPauseContinue | ServiceAccessQueryStatus},
              {9, ServiceAccessQueryStatus}};
  for (const auto& r : rows) {
    svc->SetState(ServiceStateRunning);
    // Only the access the call opened with is checked here, not its result.
    ServiceControlEx(0, u"svc", r.op, ServiceKillNever);
    EXPECT_EQ(svc->lastAccess, r.access) << int(r.op);
  }
}

TEST_F(ServiceControl, WaitQueriesEvery200Ms) {
  svc->SetState(ServiceStateStopped);
  // Start pending until 1000 ms, then running, so the wait polls several times before it succeeds.
  svc->reactions = {{"start", {{0, 2}, {1000, 4}}}};
  ASSERT_EQ(ServiceControlEx(3000, u"svc", ServiceOpStart, ServiceKillNever), 0u);
  // The recorded query times are the start's own look plus each poll up to the one that sees 4;
  // only the gaps between polls are checked.
  ASSERT_GE(svc->queries.size(), 5u);
  // The first query is the start's own look at the state.
  for (size_t i = 2; i < svc->queries.size(); ++i) EXPECT_EQ(svc->queries[i] - svc->queries[i - 1], 200u);
}

TEST_F(ServiceControl, TimeOutFailsAfterTheTimeOut) {
  svc->SetState(ServiceStateRunning);
  // The service stays in 3 after the stop, so the wait runs out its 600 ms; ServiceKillOn1061
  // sends no kill on a time-out, and the entry is 113 with no system text.
  svc->reactions = {{"stop", {{0, 3}}}};
  TErr err;
  const auto t0 = clock.Now();
  EXPECT_FALSE(ServiceStop(&err, u"svc", true, 600, ServiceKillOn1061));
  const auto ms = MsSince(t0);
  EXPECT_GE(ms, 600);
  EXPECT_LE(ms, 1500);
  EXPECT_EQ(svc->Count("kill"), 0);
  EXPECT_EQ(err.XLastError(), 113);
  EXPECT_EQ(Entry(err), u"Nelze zastavit službu svc");
}

TEST_F(ServiceControl, StopPendingAtTimeOutIsKilledInMode2) {
  svc->SetState(ServiceStateRunning);
  // In ServiceKillOnTimeout a service still stop pending at the time-out is killed, and the kill
  // reaction takes it to 1, so the stop ends in success with no entry.
  svc->reactions = {{"stop", {{0, 3}}}, {"kill", {{0, 1}}}};
  TErr err;
  const auto t0 = clock.Now();
  EXPECT_TRUE(ServiceStop(&err, u"svc", true, 600, ServiceKillOnTimeout));
  const auto ms = MsSince(t0);
  EXPECT_GE(ms, 600 + 500);  // the time-out, then half a second for the kill to show
  EXPECT_LE(ms, 2200);
  EXPECT_EQ(svc->Count("kill"), 1);
  EXPECT_EQ(err.XLastError(), 0);

  // A service still running at the time-out is not killed.
  svc->SetState(ServiceStateRunning);
  // Running at the time-out is not stop pending, so no kill is sent and the stop fails with 113.
  svc->reactions = {{"stop", {{0, 4}}}, {"kill", {{0, 1}}}};
  svc->calls.clear();
  EXPECT_FALSE(ServiceStop(&err, u"svc", true, 400, ServiceKillOnTimeout));
  EXPECT_EQ(svc->Count("kill"), 0);
  EXPECT_EQ(err.XLastError(), 113);
}

TEST_F(ServiceControl, KilledServiceThatDoesNotStopFails) {
  svc->SetState(ServiceStateRunning);
  svc->reactions = {{"stop", {{0, 3}}}};  // the kill changes nothing
  // The kill is sent, yet the state stays 3, so the stop still fails.
  EXPECT_FALSE(ServiceStop(u"svc", true, 400, ServiceKillOnTimeout));
  EXPECT_EQ(svc->Count("kill"), 1);
  svc->pid = 0;  // no process to kill: no kill at all
  svc->SetState(ServiceStateRunning);
  svc->calls.clear();
  EXPECT_FALSE(ServiceStop(u"svc", true, 400, ServiceKillOnTimeout));
  EXPECT_EQ(svc->Count("kill"), 0);
}

TEST_F(ServiceControl, RefusedStop1061KillsForAnyKillModeButNever) {
  // Per kill mode: a stop refused with 1061 is followed by a kill unless the mode is
  // ServiceKillNever, where the call returns 1061 with the system text in entry 113.
  struct Row {
    uint8_t mode;
    bool ok;
    int kills;
  } rows[] = {{ServiceKillNever, false, 0}, {ServiceKillOn1061, true, 1}, {ServiceKillOnTimeout, true, 1}};
  for (const auto& r : rows) {
    svc->SetState(ServiceStateRunning);
    // Every stop request fails with 1061, and every kill takes the service to 1 at once.
    svc->errors = {{"stop", ErrServiceCannotAcceptCtrl}};
    svc->reactions = {{"kill", {{0, 1}}}};
    svc->calls.clear();
    TErr err;
    const uint32_t code = ServiceControlEx(&err, 1000, u"svc", ServiceOpStop, r.mode);
    EXPECT_EQ(code == 0, r.ok) << int(r.mode);
    EXPECT_EQ(svc->Count("kill"), r.kills);
    if (!r.ok) {
      EXPECT_EQ(code, 1061u);
      EXPECT_EQ(err.XLastError(), 113);
      EXPECT_EQ(Entry(err),
                u"Nelze zastavit službu svc The service cannot accept control messages at this time. [1061]");
    }
    // Whatever the outcome, the thread's error is cleared before the call returns.
    EXPECT_EQ(GetLastError(), 0u);
  }
}

TEST_F(ServiceControl, StopOfInactiveServiceGives1061WithoutText) {
  svc->SetState(ServiceStateStopped);
  TErr err;
  // The 1062 of the stop is cleared on the way, so the code is the default.
  EXPECT_EQ(ServiceControlEx(&err, 1000, u"svc", ServiceOpStop, ServiceKillOnTimeout), 1061u);
  EXPECT_EQ(err.XLastError(), 113);
  EXPECT_EQ(Entry(err), u"Nelze zastavit službu svc");
  // With only-if-running off, a stop of a stopped service is a failure, not a skip.
  EXPECT_FALSE(ServiceStop(&err, u"svc", false, 1000, ServiceKillOnTimeout));
}

TEST_F(ServiceControl, EntriesByOperation) {
  // Entries are 112 for start, 113 for stop and kill, and 153 for pause, continue and an unknown
  // op. A system code is added as its text and [code] only when a request failed with one; a
  // failure found by the routine's own checks leaves the bare entry.
  struct Row {
    uint8_t op;
    uint32_t state;
    int32_t entry;
    const char16_t* text;
  } rows[] = {
      {ServiceOpStart, 4, 112, u"Nelze spustit službu svc An instance of the service is already running. [1056]"},
      {ServiceOpStop, 1, 113, u"Nelze zastavit službu svc"},
      {ServiceOpKill, 1, 113, u"Nelze zastavit službu svc"},  // no process to kill
      {ServiceOpPause, 4, 153, u"Nelze ovládat službu svc Permission denied [5]"},
      {ServiceOpContinue, 7, 153, u"Nelze ovládat službu svc Permission denied [5]"},
      {9, 4, 153, u"Nelze ovládat službu svc"},
  };
  for (const auto& r : rows) {
    svc->SetState(r.state);
    // Pause and continue are refused with 5; a start of the running service fails with 1056 from
    // the fake.
    svc->errors = {{"pause", 5}, {"continue", 5}};
    if (r.op == ServiceOpKill) svc->pid = 0;
    TErr err;
    EXPECT_NE(ServiceControlEx(&err, 500, u"svc", r.op, ServiceKillNever), 0u);
    EXPECT_EQ(err.XLastError(), r.entry) << int(r.op);
    EXPECT_EQ(Entry(err), r.text) << int(r.op);
    EXPECT_EQ(GetLastError(), 0u);
    // Puts a process id back so the following rows have a process to kill.
    svc->pid = 4321;
  }
  TErr err;
  // A missing service fails on open, before any request, and still gets the start entry, with
  // 1060.
  EXPECT_EQ(ServiceControlEx(&err, 500, u"gone", ServiceOpStart, ServiceKillNever), 1060u);
  EXPECT_EQ(Entry(err),
            u"Nelze spustit službu gone The specified service does not exist as an installed service. [1060]");
}

TEST_F(ServiceControl, StartSkipsARunningServiceOrFailsWith112) {
  svc->SetState(ServiceStateRunning);
  TErr err;
  // The third argument skips the start of a running service without sending it; set false, the
  // start is sent and fails with 1056 under entry 112.
  EXPECT_TRUE(ServiceStart(&err, u"svc", true, false));
  EXPECT_EQ(svc->Count("start"), 0);
  EXPECT_FALSE(ServiceStart(&err, u"svc", false, false));
  EXPECT_EQ(svc->Count("start"), 1);
  EXPECT_EQ(err.XLastError(), 112);
  EXPECT_EQ(Entry(err),
            u"Nelze spustit službu svc An instance of the service is already running. [1056]");

  svc->SetState(ServiceStateStopped);
  svc->reactions = {{"start", {{0, 2}, {300, 4}}}};
  TErr err2;
  EXPECT_TRUE(ServiceStart(&err2, u"svc", true, false));
  EXPECT_EQ(err2.XLastError(), 0);
  // A service that cannot be opened is no skip, even with the third argument set.
  EXPECT_FALSE(ServiceStart(&err2, u"missing", true, false));
  EXPECT_EQ(err2.XLastError(), 112);
}

// A start that the service manager has failed already (its program cannot
// be run) ends at once with that reason instead of waiting for the time-out.
TEST_F(ServiceControl, StartThatCannotRunItsProgramFailsAtOnceWithTheReason) {
  svc->SetState(ServiceStateStopped);
  // The fake falls back to 1 after 50 ms with exit code ErrFileNotFound and its text, which the
  // routine puts into the entry followed by [2].
  svc->reactions = {{"start", {{0, 2}, {50, 1}}}};
  svc->exitCode = ErrFileNotFound;
  svc->exitText = u"No such file or directory: /opt/wurlo/WurloBoardSrvSvc";
  TErr err;
  const uint64_t t0 = clock.Now();
  EXPECT_FALSE(ServiceStart(&err, u"svc", true, false));
  // The failure is seen at the first poll after the fall to 1, not at any time-out.
  EXPECT_LE(MsSince(t0), 400);
  EXPECT_EQ(err.XLastError(), 112);
  EXPECT_EQ(Entry(err), u"Nelze spustit službu svc No such file or directory: /opt/wurlo/WurloBoardSrvSvc [2]");
  EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(ServiceControl, StartWaitsForAStopFirstWhenAsked) {
  // Stopping for 400 ms, then stopped: the start goes after it.
  svc->SetTimeline({{0, ServiceStateStopPending}, {400, ServiceStateStopped}});
  svc->reactions = {{"start", {{0, 4}}}};
  const auto t0 = clock.Now();
  // The last argument waits out the pending stop before sending the start; no stop request of its
  // own is sent.
  EXPECT_TRUE(ServiceStart(u"svc", false, true));
  EXPECT_GE(MsSince(t0), 400);
  EXPECT_EQ(svc->calls, (std::vector<std::string>{"start"}));
}

// Only-if-running stop: only a stopped service is nothing to do.
TEST_F(ServiceControl, StopOnlyIfRunningSkipsOnlyStopped) {
  svc->SetState(ServiceStateStopped);
  TErr err;
  EXPECT_TRUE(ServiceStop(&err, u"svc", true, 1000, ServiceKillOnTimeout));
  EXPECT_TRUE(svc->calls.empty());
  // Every state but stopped, pending or paused ones included, gets one stop request; the reaction
  // reaches 1 at 200 ms, inside the 1000 ms time-out.
  for (uint32_t state : {2u, 3u, 4u, 6u, 7u}) {
    svc->SetState(state);
    svc->reactions = {{"stop", {{0, 3}, {200, 1}}}};
    svc->calls.clear();
    EXPECT_TRUE(ServiceStop(&err, u"svc", true, 1000, ServiceKillOnTimeout)) << state;
    EXPECT_EQ(svc->Count("stop"), 1) << state;
  }
  EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(ServiceControl, StopOnlyIfRunningFailsWhenTheStateCannotBeRead) {
  TErr err;
  // Only-if-running reads the state first; when that read fails, the stop fails under 113 with the
  // read's system error.
  EXPECT_FALSE(ServiceStop(&err, u"gone", true, 1000, ServiceKillOnTimeout));
  EXPECT_EQ(err.XLastError(), 113);
  EXPECT_EQ(Entry(err),
            u"Nelze zastavit službu gone The specified service does not exist as an installed service. [1060]");
  // The service opens, but its status query is refused with 5.
  svc->errors = {{"query", 5}};
  TErr err2;
  EXPECT_FALSE(ServiceStop(&err2, u"svc", true, 1000, ServiceKillOnTimeout));
  EXPECT_EQ(Entry(err2), u"Nelze zastavit službu svc Permission denied [5]");
  EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(ServiceControl, RestartOnlyIfRunning) {
  TErr err;
  // For a service that is not running, ServiceRestart answers false with no request and no entry:
  // false here means nothing was done.
  for (uint32_t state : {1u, 2u, 3u, 7u}) {
    svc->SetState(state);
    svc->calls.clear();
    EXPECT_FALSE(ServiceRestart(&err, u"svc", true, 1000, ServiceKillOnTimeout)) << state;
    EXPECT_TRUE(svc->calls.empty());
  }
  EXPECT_EQ(err.XLastError(), 0);

  svc->SetState(ServiceStateRunning);
  svc->reactions = {{"stop", {{0, 3}, {200, 1}}}, {"start", {{0, 2}, {200, 4}}}};
  EXPECT_TRUE(ServiceRestart(&err, u"svc", true, 1000, ServiceKillOnTimeout));
  // Stop first, then start, one request each.
  EXPECT_EQ(svc->calls, (std::vector<std::string>{"stop", "start"}));

  // A stop that fails starts nothing.
  svc->SetState(ServiceStateRunning);
  svc->reactions = {{"stop", {{0, 4}}}};
  svc->calls.clear();
  // The service stays 4, so the stop times out after 300 ms; the start is never sent and the entry
  // is the stop's 113.
  EXPECT_FALSE(ServiceRestart(&err, u"svc", false, 300, ServiceKillNever));
  EXPECT_EQ(svc->calls, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(err.XLastError(), 113);
}

TEST_F(ServiceControl, Dependencies) {
  svc->deps = {u"a.service", u"b.service"};
  TStringList list;
  // The list is cleared before it is filled, dropping "old"; for a missing service it is left
  // empty.
  list.Add(u"old");
  ASSERT_TRUE(ServiceGetDependencies(u"svc", list));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], u"a.service");
  EXPECT_EQ(list[1], u"b.service");
  EXPECT_EQ(svc->lastAccess, ServiceAccessQueryConfig);
  EXPECT_FALSE(ServiceGetDependencies(u"gone", list));
  EXPECT_EQ(list.Count(), 0);
}

// Routines that take an open service handle fail on null, and ServiceGetProcessId zeroes its
// output as well.
TEST_F(ServiceControl, OpenServiceRoutinesGuardAgainstNoHandle) {
  EXPECT_FALSE(ServiceDoAndWait(1000, nullptr, ServiceOpStop, ServiceKillOnTimeout));
  EXPECT_FALSE(ServiceWaitStoppedOrDeleted(nullptr, false, false));
  uint32_t pid = 7;
  EXPECT_FALSE(ServiceGetProcessId(nullptr, pid));
  EXPECT_EQ(pid, 0u);
}

// Adds the systemd .service suffix unless the name ends with it already; any other suffix is kept,
// with .service added after it.
TEST(ServiceUnitName, AppendsServiceOnce) {
  EXPECT_EQ(ServiceUnitName(u"WurloBoardSrvService"), u"WurloBoardSrvService.service");
  EXPECT_EQ(ServiceUnitName(u"x.service"), u"x.service");
  EXPECT_EQ(ServiceUnitName(u"x.socket"), u"x.socket.service");
}

}  // namespace
