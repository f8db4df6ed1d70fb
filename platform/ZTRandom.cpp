/*
 * One mt19937 serves the whole process, seeded on first call from the clock XORed with
 * random_device; the mutex serialises draws.
 */
#include "ZTRandom.h"

#include <chrono>
#include <mutex>
#include <random>

namespace zt {

uint32_t Random(uint32_t range) {
  static std::mutex lock;
  static std::mt19937 gen(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                          std::random_device{}());
  if (range == 0) return 0;
  std::uniform_int_distribution<uint32_t> dist(0, range - 1);
  std::lock_guard<std::mutex> g(lock);
  return dist(gen);
}

}  // namespace zt
