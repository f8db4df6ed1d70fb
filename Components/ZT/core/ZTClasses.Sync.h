// A value shared between threads: every access copies it under one lock.
#pragma once
#include <mutex>
#include <utility>

namespace zt {

template <typename T>
class TThreadsafe {
 public:
  TThreadsafe() = default;
  explicit TThreadsafe(T aValue) : fValue(std::move(aValue)) {}
  TThreadsafe(const TThreadsafe&) = delete;
  TThreadsafe& operator=(const TThreadsafe&) = delete;

  T GetValue() const {
    std::lock_guard<std::mutex> lk(fLock);
    return fValue;
  }
  void SetValue(T aValue) {
    std::lock_guard<std::mutex> lk(fLock);
    fValue = std::move(aValue);
  }
  // Takes the value and leaves aEmpty in its place in one lock hold, so a
  // value set between a read and a clear is never lost.
  T Exchange(T aEmpty = T()) {
    std::lock_guard<std::mutex> lk(fLock);
    std::swap(fValue, aEmpty);
    return aEmpty;
  }

 private:
  mutable std::mutex fLock;
  T fValue{};
};

}  // namespace zt
