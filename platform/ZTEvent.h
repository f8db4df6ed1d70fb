// An event object: manual or auto reset, with timed waits, as the system's
// threads use to wake each other.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zt {

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class TEvent {
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : fManualReset(manualReset), fSignaled(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent() {
    {
      std::lock_guard<std::mutex> lk(fMutex);
      fSignaled = true;
    }
    if (fManualReset) fCond.notify_all(); else fCond.notify_one();
  }
  void ResetEvent() {
    std::lock_guard<std::mutex> lk(fMutex);
    fSignaled = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lk(fMutex);
    return fSignaled;
  }
  // Waits up to timeoutMs (INFINITE: no limit).
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE) {
    std::unique_lock<std::mutex> lk(fMutex);
    auto ready = [this] { return fSignaled; };
    if (timeoutMs == INFINITE) {
      fCond.wait(lk, ready);
    } else if (!fCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
      return TWaitResult::wrTimeout;
    }
    if (!fManualReset) fSignaled = false;
    return TWaitResult::wrSignaled;
  }

 private:
  const bool fManualReset;
  bool fSignaled;
  mutable std::mutex fMutex;
  std::condition_variable fCond;
};

}  // namespace zt
