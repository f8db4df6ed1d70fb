/*
 * Tests three timers: a thread-driven timer that ticks only while its event flag is on, a timed
 * action that runs its callback once per arming after a due time, and a timer whose ticks are
 * delivered through the main thread's synchronize queue. Timing checks poll with WaitUntil and
 * long timeouts, and lower bounds on elapsed ticks confirm that due times are never shortened.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ZTExtCtrls.h"
#include "ZTMainThread.h"
#include "ZTSimpleThreadTmr.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;
using namespace std::chrono_literals;

using test::WaitUntil;

TEST(SimpleThreadTmr, TicksWhileEnabledOnly) {
  TSimpleThreadTmr tmr(true);
  std::atomic<int> ticks{0};
  tmr.EventInterval = 20;
  tmr.SetOnSimpleTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &tmr);
    ++ticks;
  });
  tmr.Start();
  std::this_thread::sleep_for(100ms);
  // Start runs the thread, but EventEnabled is still false, so no tick may arrive during the 100
  // ms pause.
  EXPECT_EQ(ticks.load(), 0);
  tmr.EventEnabled = true;
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 3; }, 10000));
  tmr.Terminate();
  EXPECT_TRUE(TSimpleThreadTmr::WaitForTimerThread(&tmr, 5000));
  // A null timer with a zero timeout is expected to report success at once.
  EXPECT_TRUE(TSimpleThreadTmr::WaitForTimerThread(nullptr, 0));
}

TEST(SimpleTimedAction, ArmIfNotSetKeepsTheFirstDueTime) {
  TSimpleTimedActionProc act;
  std::atomic<int> runs{0};
  act.OnSimpleTimedAction = [&](TObject*) { ++runs; };
  act.SetActionTimerEnabled(true);
  act.SetActionTimeInterval(150, false);
  uint64_t armed = GetTickCount64Ex();
  act.ResetTimedActionTime(rtamIfNotSet);
  std::this_thread::sleep_for(50ms);
  // This second call, 50 ms later, must not move the due time, so the run lands about 150 ms after
  // the first call, not 200.
  act.ResetTimedActionTime(rtamIfNotSet);
  EXPECT_TRUE(WaitUntil([&] { return runs == 1; }, 10000));
  EXPECT_GE(GetTickCount64Ex() - armed, 150u);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(runs.load(), 1);  // one arming, one run
  EXPECT_FALSE(act.ActionArmed());
}

TEST(SimpleTimedAction, RestartMovesTheDueTime) {
  TSimpleTimedActionProc act;
  std::atomic<uint64_t> ranAt{0};
  act.OnSimpleTimedAction = [&](TObject*) { ranAt = GetTickCount64Ex(); };
  act.SetActionTimerEnabled(true);
  // Passing true arms at once, at t=0; restarting at t=150 should push the run to about t=450, so
  // the check measures from the restart.
  act.SetActionTimeInterval(300, true);
  std::this_thread::sleep_for(150ms);
  uint64_t rearmed = GetTickCount64Ex();
  act.ResetTimedActionTime(rtamRestart);
  EXPECT_TRUE(WaitUntil([&] { return ranAt != 0; }, 10000));
  EXPECT_GE(ranAt - rearmed, 300u);
}

TEST(SimpleTimedAction, ZeroIntervalNeverArms) {
  TSimpleTimedActionProc act;
  act.SetActionTimerEnabled(true);
  // No interval was set, so it is zero and a restart leaves nothing armed.
  act.ResetTimedActionTime(rtamRestart);
  EXPECT_FALSE(act.ActionArmed());
}

TEST(SimpleTimedAction, StoppingWaitsForARunningAction) {
  TSimpleTimedActionProc act;
  std::atomic<bool> started{false}, finished{false};
  act.OnSimpleTimedAction = [&](TObject*) {
    started = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  };
  act.SetActionTimerEnabled(true);
  act.SetActionTimeInterval(10, true);
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }, 10000));
  // Disabling while the callback sleeps must block until it returns, so finished is already true
  // here.
  act.SetActionTimerEnabled(false);
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(act.ActionTimerEnabled());
}

TEST(GtTimer, TicksRunOnTheMainThread) {
  MainThread::SetMainThread();
  int ticks = 0;
  bool onMain = true;
  {
    TTimerZT timer;
    timer.SetInterval(20);
    timer.SetOnTimer([&](TObject*) {
      ++ticks;
      onMain = onMain && MainThread::IsMainThread();
    });
    auto until = std::chrono::steady_clock::now() + 10s;
    while (ticks < 3 && std::chrono::steady_clock::now() < until) MainThread::CheckSynchronize(20);
    timer.SetEnabled(false);
  }
  // Ticks queued before the timer went do nothing.
  MainThread::CheckSynchronize(100);
  EXPECT_GE(ticks, 3);
  EXPECT_TRUE(onMain);
}

TEST(GtTimer, ResetIntervalKeepsADisabledTimerDisabled) {
  TTimerZT timer;
  timer.SetEnabled(false);
  timer.SetInterval(500);
  // Resetting a disabled timer must not enable it; once enabled, a reset keeps it enabled.
  timer.ResetInterval();
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 500u);
  timer.SetEnabled(true);
  timer.ResetInterval();
  EXPECT_TRUE(timer.Enabled());
}
