/*
 * Runs a callback on a background thread at a fixed interval, and builds on it an action that
 * fires once after a set time. TSimpleThreadTmr's thread sleeps EventInterval in 10 ms steps,
 * then, if EventEnabled, calls a copy of its handler taken under fHandlerLock; through
 * SetFreeOnTerminate it can own itself and delete itself when its loop ends.
 * TSimpleTimedActionProc owns one such thread (or, under compat_zt66, only points to a self-owning
 * one), arms a deadline in ResetTimedActionTime and clears it in TimerTick just before the action
 * runs. Arming enables only a thread that already exists, so SetActionTimerEnabled(true) comes
 * first.
 */
#include "ZTSimpleThreadTmr.h"

#include <chrono>

#include "ZTCompatibility.h"
#include "ZTException.h"
#include "ZTSysUtils.h"

namespace zt {

TSimpleThreadTmr::TSimpleThreadTmr(bool aCreateSuspended) {
  if (!aCreateSuspended) Start();
}

TSimpleThreadTmr::~TSimpleThreadTmr() {
  Terminate();
  if (fThread.joinable()) {
    // A handler that destroys its own timer runs on this very thread; joining itself would fail,
    // so the thread is let go instead.
    if (fThread.get_id() == std::this_thread::get_id()) fThread.detach();
    else fThread.join();
  }
}

void TSimpleThreadTmr::Start() {
  // Does nothing while a thread is attached, so repeated calls start only one thread.
  if (!fThread.joinable()) fThread = std::thread([this] { Execute(); });
}

void TSimpleThreadTmr::Terminate() { fTerminated = true; }

void TSimpleThreadTmr::WaitFor() {
  if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

bool TSimpleThreadTmr::WaitForTimerThread(TSimpleThreadTmr* aThread, uint32_t aMilliseconds) {
  // Polls every 5 ms instead of joining so it can give up: true when there is no thread or it
  // ended within aMilliseconds, false otherwise.
  if (!aThread || aThread->Finished()) return true;
  uint64_t until = GetTickCount64Ex() + aMilliseconds;
  while (!aThread->Finished()) {
    if (GetTickCount64Ex() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void TSimpleThreadTmr::SetFreeOnTerminate(std::unique_ptr<TSimpleThreadTmr> self) {
  std::unique_lock<std::mutex> lk(fHandlerLock);
  // Checked under the lock Execute holds when it sets fFinished, so the object is freed once: here
  // if the loop has already ended, else by the thread on its way out.
  if (fFinished) {
    lk.unlock();
    self.reset();  // already ended: free it now
    return;
  }
  fSelf = std::move(self);
}

void TSimpleThreadTmr::SetOnSimpleTimer(TNotifyEvent handler) {
  std::lock_guard<std::mutex> lk(fHandlerLock);
  fOnSimpleTimer = std::move(handler);
}

void TSimpleThreadTmr::Execute() {
  while (!fTerminated) {
    uint64_t start = GetTickCount64Ex();
    // Check every 10 ms whether the thread was told to end.
    while (!fTerminated && GetTickCount64Ex() - start < EventInterval.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A disabled timer keeps looping, waking once per interval, until it is enabled or terminated.
    if (fTerminated || !EventEnabled) continue;
    TNotifyEvent handler;
    {
      std::lock_guard<std::mutex> lk(fHandlerLock);
      // The copy is called outside the lock, so a handler that calls SetOnSimpleTimer does not
      // dead-lock on the non-recursive mutex.
      handler = fOnSimpleTimer;
    }
    if (!handler) continue;
    try {
      handler(this);
    } catch (const Exception&) {
      // A failing tick must not end the timer.
    }
  }
  // Declared outside the locked block, so a self-owned object is destroyed only after the lock is
  // released, as the thread's last step.
  std::unique_ptr<TSimpleThreadTmr> self;
  {
    std::lock_guard<std::mutex> lk(fHandlerLock);
    fFinished = true;
    if (fSelf) {
      // Frees itself: the thread object goes when the thread ends.
      fThread.detach();
      self = std::move(fSelf);
    }
  }
}

TSimpleTimedActionProc::~TSimpleTimedActionProc() { StopTimer(); }

void TSimpleTimedActionProc::SetActionTimeInterval(uint32_t aValue, bool aStart) {
  {
    std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
    fActionTimeInterval = aValue;
  }
  if (aStart) ResetTimedActionTime(rtamRestart);
}

uint32_t TSimpleTimedActionProc::ActionTimeInterval() const {
  std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
  return fActionTimeInterval;
}

void TSimpleTimedActionProc::ResetTimedActionTime(TResetTimedActionMode aMode) {
  std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
  if (fActionTimeInterval == 0) return;
  // Only rtamRestart moves an armed deadline. Example: interval 2500 armed at tick 10000 gives a
  // deadline of 12500.
  if (aMode == rtamRestart || fActionOnTicks64 == 0) fActionOnTicks64 = GetTickCount64Ex() + fActionTimeInterval;
  TSimpleThreadTmr* thr = fSimpleThrTmr ? fSimpleThrTmr.get() : fSelfFreeingThread;
  if (thr && !thr->EventEnabled) {
    // Ticks come at most once a second: with interval 2500 the thread ticks every 1000 ms and runs
    // the action on the first tick at or after 12500, up to about a second late; interval 300
    // ticks every 300 ms.
    thr->EventInterval = fActionTimeInterval < 1000 ? fActionTimeInterval : 1000;
    thr->EventEnabled = true;
  }
}

void TSimpleTimedActionProc::StopTimedAction() {
  std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
  TSimpleThreadTmr* thr = fSimpleThrTmr ? fSimpleThrTmr.get() : fSelfFreeingThread;
  if (thr) thr->EventEnabled = false;
}

bool TSimpleTimedActionProc::ActionTimerEnabled() const {
  std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
  return fSimpleThrTmr != nullptr || fSelfFreeingThread != nullptr;
}

bool TSimpleTimedActionProc::ActionArmed() const {
  std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
  return fActionOnTicks64 != 0;
}

void TSimpleTimedActionProc::SetActionTimerEnabled(bool aValue) {
  if (!aValue) {
    StopTimer();
    return;
  }
  std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
  if (fSimpleThrTmr || fSelfFreeingThread) return;
  auto thr = std::make_unique<TSimpleThreadTmr>(true);
  thr->EventEnabled = false;
  thr->EventInterval = 1000;
  thr->SetOnSimpleTimer([this](TObject*) { TimerTick(); });
  // Under compat_zt66 only a raw pointer is kept; the thread owns itself and frees itself once
  // stopped.
  if (compat_zt66) {
    fSelfFreeingThread = thr.get();
    TSimpleThreadTmr* raw = thr.get();
    raw->SetFreeOnTerminate(std::move(thr));
    raw->Start();
  } else {
    fSimpleThrTmr = std::move(thr);
    fSimpleThrTmr->Start();
  }
}

void TSimpleTimedActionProc::TimerTick() {
  bool run = false;
  {
    std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
    // Clearing the deadline under the lock makes each arming fire once; the action runs outside
    // the lock so it may arm again.
    if (fActionOnTicks64 != 0 && GetTickCount64Ex() >= fActionOnTicks64) {
      fActionOnTicks64 = 0;
      run = true;
    }
  }
  if (run && OnSimpleTimedAction) OnSimpleTimedAction(this);
}

void TSimpleTimedActionProc::StopTimer() {
  std::unique_ptr<TSimpleThreadTmr> thr;
  {
    std::lock_guard<std::recursive_mutex> lk(fthrcritsect);
    if (fSelfFreeingThread) {
      fSelfFreeingThread->EventEnabled = false;
      fSelfFreeingThread->SetOnSimpleTimer(nullptr);
      fSelfFreeingThread->Terminate();
      // Nothing is waited for: the thread leaves its loop at its next 10 ms check and deletes
      // itself.
      fSelfFreeingThread = nullptr;
      return;
    }
    if (!fSimpleThrTmr) return;
    fSimpleThrTmr->EventEnabled = false;
    fSimpleThrTmr->Terminate();
    thr = std::move(fSimpleThrTmr);
  }
  // Waiting outside the lock lets a running action that arms the timer
  // again finish instead of dead-locking; its handler stays until the
  // thread has ended, so a running action completes first.
  if (ZTSimpleThreadDontCallWaitFor) {
    thr->SetOnSimpleTimer(nullptr);
    TSimpleThreadTmr* raw = thr.get();
    raw->SetFreeOnTerminate(std::move(thr));
    return;
  }
  if (compat_zt68) {
    if (!TSimpleThreadTmr::WaitForTimerThread(thr.get(), 2000)) {
      thr->SetOnSimpleTimer(nullptr);
      TSimpleThreadTmr* raw = thr.get();
      raw->SetFreeOnTerminate(std::move(thr));
      return;
    }
  }
  thr->WaitFor();
}

}  // namespace zt
