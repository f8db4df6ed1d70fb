// A component timer whose thread waits on an event and runs each tick on
// the main thread (the desktop progress windows use it).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ZTComponent.h"
#include "ZTSimpleThreadTmr.h"

namespace zt {

class TgtTimer : public TComponent {
 public:
  explicit TgtTimer(TComponent* AOwner = nullptr);
  ~TgtTimer() override;
  String ClassName() const override { return u"TgtTimer"; }

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool aValue);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t aValue);
  void SetOnTimer(TNotifyEvent aHandler);
  // Ticks are skipped while set.
  void SetOnTimerDisabled(bool aValue) { fOnTimerDisabled = aValue; }
  int Running() const { return fRunning; }

  struct ThreadState;

 protected:
  void Restart();

 private:
  void Tick(const std::shared_ptr<ThreadState>& state);

  bool FEnabled = true;
  std::atomic<int> fRunning{0};
  std::atomic<bool> fOnTimerDisabled{false};
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
  std::shared_ptr<ThreadState> FTimerThread;
  std::recursive_mutex FTimerCritSect;
};

}  // namespace zt
