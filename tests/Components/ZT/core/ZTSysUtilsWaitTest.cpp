/*
 * Checks the waiting helpers that run the main-thread queue. On the thread marked as main,
 * SleepOrPump and SleepPumping split the wait into slices and run queued callbacks between them.
 * On other threads they only sleep, and ProcessMessagesIfAllowed runs the queue there only while
 * compat_3tum is on. SetUp marks the test thread as main before each test, which IsMainThread and
 * the queue routing depend on. A termination request ends a wait early and is tested in a child
 * process because it cannot be cleared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ZTCompatibility.h"
#include "ZTLastError.h"
#include "ZTMainThread.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

namespace zt {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock, which system clock changes cannot shift.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class ZTSysUtilsWait : public ::testing::Test {
 protected:
  void SetUp() override { MainThread::SetMainThread(); }
};

TEST_F(ZTSysUtilsWait, MainThreadWaitRunsTheQueueBetweenSlices) {
  std::atomic<int> ran{0};
  std::atomic<bool> ranOnMain{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MainThread::Queue([&] {
      ranOnMain = IsMainThread();
      ++ran;
    });
  });
  const auto t0 = Clock::now();
  // The callback queued at about 100 ms runs inside this 1000 ms wait, and the 950 ms bound shows
  // that running it does not end the wait early.
  SleepOrPump(1000);
  other.join();
  EXPECT_GE(ElapsedMs(t0), 950);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(ranOnMain.load());
}

// Another thread pumps the queue only with the switch "3tum".
TEST_F(ZTSysUtilsWait, OtherThreadsPumpOnlyWith3tum) {
  std::atomic<int> ran{0};
  MainThread::Queue([&] { ++ran; });
  std::thread([] { ProcessMessagesIfAllowed(); }).join();
  EXPECT_EQ(ran.load(), 0);
  {
    test::SwitchOn on(compat_3tum);
    std::thread([] { ProcessMessagesIfAllowed(); }).join();
  }
  EXPECT_EQ(ran.load(), 1);
  // Nothing is left for the main thread to run, which shows the other thread consumed the queued
  // callback.
  MainThread::CheckSynchronize(0);
  EXPECT_EQ(ran.load(), 1);
}

TEST_F(ZTSysUtilsWait, SynchronizeFromAnotherThreadCompletesDuringAWait) {
  std::atomic<bool> done{false};
  std::thread other([&] {
    // Synchronize blocks this thread until the main thread runs the callback; without the pumping
    // sleep below, the join would wait forever.
    MainThread::Synchronize([] {});
    done = true;
  });
  SleepPumping(600, 50);
  other.join();
  EXPECT_TRUE(done.load());
}

TEST_F(ZTSysUtilsWait, ZeroPumpsOnceNegativeDoesNothing) {
  int ran = 0;
  MainThread::Queue([&] { ++ran; });
  // A negative time returns without pumping, while zero still pumps the queue once.
  SleepPumping(-1, 250);
  EXPECT_EQ(ran, 0);
  SleepPumping(0, 250);
  EXPECT_EQ(ran, 1);
  MainThread::Queue([&] { ++ran; });
  SleepPumping(5, 0);  // a slice of 0 counts as 1 ms
  EXPECT_EQ(ran, 2);
}

TEST_F(ZTSysUtilsWait, OtherThreadsSleepWithoutRunningTheQueue) {
  int ran = 0;
  MainThread::Queue([&] { ++ran; });
  std::thread other([] {
    EXPECT_FALSE(IsMainThread());
    const auto t0 = Clock::now();
    // Off the main thread the full time is slept and the queued callback stays pending until
    // CheckSynchronize on the main thread.
    SleepOrPump(120);
    EXPECT_GE(ElapsedMs(t0), 115);
  });
  other.join();
  EXPECT_EQ(ran, 0);
  MainThread::CheckSynchronize(0);
  EXPECT_EQ(ran, 1);
}

// The flag is never reset, so the check runs in a child process.
TEST_F(ZTSysUtilsWait, TerminationEndsAWaitAfterTheCurrentSlice) {
  // In the child, termination is requested at about 300 ms, and a wait asked for 5000 ms must end
  // between 450 and 1500 ms; std::_Exit reports the verdict as the exit code without running
  // destructors or exit handlers.
  EXPECT_EXIT(
      {
        MainThread::SetMainThread();
        bool ok = !IsTerminationRequested();
        std::thread stopper([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          SetTerminationRequested();
        });
        const auto t0 = Clock::now();
        SleepOrPump(5000);
        const long ms = ElapsedMs(t0);
        stopper.join();
        ok = ok && IsTerminationRequested() && ms >= 450 && ms < 1500;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ZTSysUtilsIds, ThreadTagAndIds) {
  const String tag = GetThreadIdTag();
  // The tag is "{", the thread id as 8 hex digits, and "}", giving 10 characters in total.
  ASSERT_EQ(tag.size(), 10u);
  EXPECT_EQ(tag.front(), u'{');
  EXPECT_EQ(tag.back(), u'}');
  EXPECT_EQ(tag, u"{" + IntToHex(GetCurrentThreadIdEx(), 8) + u"}");
  // Hex letters must be upper case.
  for (size_t i = 1; i < 9; ++i) EXPECT_TRUE(std::isxdigit(tag[i]) && !std::islower(tag[i]));
  EXPECT_EQ(GetOwnProcessId(), static_cast<uint32_t>(::getpid()));
  uint32_t otherId = 0;
  std::thread([&] { otherId = GetCurrentThreadIdEx(); }).join();
  EXPECT_NE(otherId, GetCurrentThreadIdEx());
}

TEST(ZTSysUtilsIds, LastErrorAndErrorTexts) {
  SetLastError(2);
  // The reset applies only when the stored code equals the argument, so 3 leaves 2 in place.
  ResetLastErrorIf(3);
  EXPECT_EQ(GetLastError(), 2u);
  ResetLastErrorIf(2);
  EXPECT_EQ(GetLastError(), 0u);
  SetLastError(5);
  ClearLastError();
  EXPECT_EQ(GetLastError(), 0u);
  const String t = SysErrorText(2);
  // The text ends with the code in brackets and has no "Error " prefix; OsErrorTextOf gives the
  // same text.
  EXPECT_TRUE(t.ends_with(u" [2]")) << U8(t);
  EXPECT_FALSE(t.starts_with(u"Error ")) << U8(t);
  EXPECT_EQ(OsErrorTextOf(2), t);
}

}  // namespace
}  // namespace zt
