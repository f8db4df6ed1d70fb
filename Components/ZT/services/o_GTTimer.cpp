#include "o_GTTimer.h"

#include <thread>

#include "ZTCompatibility.h"
#include "ZTEvent.h"
#include "ZTException.h"
#include "ZTMainThread.h"

namespace zt {

// What a timer thread shares with its timer. The thread frees itself when it
// ends, so it never touches the timer after the timer let go of it.
struct TgtTimer::ThreadState {
  std::recursive_mutex lock;  // held while the thread or a tick uses the timer
  bool terminated = false;
  std::atomic<bool> intCancel{false};
  TEvent FStop{false, false};
  uint32_t interval = 1000;
};

TgtTimer::TgtTimer(TComponent* AOwner) : TComponent(AOwner) {}

TgtTimer::~TgtTimer() {
  {
    std::lock_guard<std::recursive_mutex> lk(FTimerCritSect);
    FOnTimer = nullptr;
  }
  FEnabled = false;
  Restart();
}

void TgtTimer::SetEnabled(bool aValue) {
  FEnabled = aValue;
  Restart();
}

void TgtTimer::SetInterval(uint32_t aValue) {
  if (aValue == FInterval) return;
  FInterval = aValue;
  Restart();
}

void TgtTimer::SetOnTimer(TNotifyEvent aHandler) {
  std::lock_guard<std::recursive_mutex> lk(FTimerCritSect);
  FOnTimer = std::move(aHandler);
}

void TgtTimer::Restart() {
  std::lock_guard<std::recursive_mutex> lk(FTimerCritSect);
  if (FTimerThread) {
    auto old = std::move(FTimerThread);
    if (compat_zh7) {
      old->FStop.SetEvent();
      if (compat_zh6 && MainThread::IsMainThread()) MainThread::CheckSynchronize(0);
      old->intCancel = true;
    }
    std::lock_guard<std::recursive_mutex> tl(old->lock);
    old->terminated = true;
    old->FStop.SetEvent();
  }
  if (!FEnabled) return;
  auto state = std::make_shared<ThreadState>();
  state->interval = FInterval;
  FTimerThread = state;
  std::thread([this, state] {
    for (;;) {
      if (state->FStop.WaitFor(state->interval) == TWaitResult::wrTimeout) {
        bool skip;
        {
          std::lock_guard<std::recursive_mutex> tl(state->lock);
          if (state->terminated) break;
          skip = fOnTimerDisabled;
        }
        if (!skip) {
          try {
            MainThread::Synchronize([this, state] { Tick(state); });
          } catch (...) {
            // The main loop is gone (the program ends): so is this timer.
            break;
          }
        }
      }
      if (state->intCancel) break;
      std::lock_guard<std::recursive_mutex> tl(state->lock);
      if (state->terminated) break;
    }
  }).detach();
}

void TgtTimer::Tick(const std::shared_ptr<ThreadState>& state) {
  std::lock_guard<std::recursive_mutex> tl(state->lock);
  if (state->terminated || !FEnabled || fOnTimerDisabled) return;
  TNotifyEvent handler;
  {
    std::lock_guard<std::recursive_mutex> lk(FTimerCritSect);
    handler = FOnTimer;
  }
  if (!handler) return;
  ++fRunning;
  try {
    handler(this);
  } catch (const Exception&) {
    // A failing tick must not end the timer.
  }
  // The handler may have freed the timer: touch it only while it is ours.
  if (!state->terminated) --fRunning;
}

}  // namespace zt
