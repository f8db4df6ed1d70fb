// Waiting on the main thread for work that other threads queue to it (the
// daemon's way: no Qt loop runs the queue).
#pragma once
#include <chrono>

#include "ZTMainThread.h"

namespace zt::test {

// Runs the main thread's queue until aDone() holds or aMs have passed; the
// answer is whether it holds in the end. Call it on the main thread.
template <class F>
bool PumpUntil(F aDone, int aMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  while (!aDone()) {
    if (std::chrono::steady_clock::now() >= end) return aDone();
    MainThread::CheckSynchronize(20);
  }
  return true;
}

}  // namespace zt::test
