// Timers that need no window: a polling worker-thread timer, and on top of
// it a one-shot delayed action (the file log flushes its cache with it).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ZTObject.h"

namespace zt {

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A thread that ticks every EventInterval ms while EventEnabled is set.
class TSimpleThreadTmr : public TObject {
 public:
  explicit TSimpleThreadTmr(bool aCreateSuspended = false);
  ~TSimpleThreadTmr() override;
  String ClassName() const override { return u"TSimpleThreadTmr"; }

  void Start();
  void Terminate();
  bool Terminated() const { return fTerminated.load(); }
  bool Finished() const { return fFinished.load(); }
  // Waits for the thread to end; true when it ended within aMilliseconds.
  static bool WaitForTimerThread(TSimpleThreadTmr* aThread, uint32_t aMilliseconds);
  void WaitFor();
  // The thread frees itself when it ends: the owner lets go of it.
  void SetFreeOnTerminate(std::unique_ptr<TSimpleThreadTmr> self);

  std::atomic<uint32_t> EventInterval{1000};
  std::atomic<bool> EventEnabled{false};
  void SetOnSimpleTimer(TNotifyEvent handler);

 private:
  void Execute();

  std::thread fThread;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fFinished{false};
  std::mutex fHandlerLock;
  TNotifyEvent fOnSimpleTimer;
  std::unique_ptr<TSimpleThreadTmr> fSelf;
};

enum TResetTimedActionMode { rtamRestart, rtamIfNotSet };

// A delayed action: armed for now + interval, run once on the timer thread.
class TSimpleTimedActionProc : public TObject {
 public:
  TSimpleTimedActionProc() = default;
  ~TSimpleTimedActionProc() override;
  String ClassName() const override { return u"TSimpleTimedActionProc"; }

  void SetActionTimeInterval(uint32_t aValue, bool aStart);
  uint32_t ActionTimeInterval() const;
  void ResetTimedActionTime(TResetTimedActionMode aMode);
  void StopTimedAction();
  bool ActionTimerEnabled() const;
  void SetActionTimerEnabled(bool aValue);
  bool ActionArmed() const;

  TNotifyEvent OnSimpleTimedAction;
  bool ZTSimpleThreadDontCallWaitFor = false;

 private:
  void TimerTick();
  void StopTimer();

  uint32_t fActionTimeInterval = 0;
  uint64_t fActionOnTicks64 = 0;
  std::unique_ptr<TSimpleThreadTmr> fSimpleThrTmr;
  TSimpleThreadTmr* fSelfFreeingThread = nullptr;
  mutable std::recursive_mutex fthrcritsect;
};

}  // namespace zt
