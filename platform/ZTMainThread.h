// The main-thread queue: other threads hand work to the main thread, which
// runs it from its loop (the daemon's main loop, or Qt's event loop in the
// desktop program through a poster).
#pragma once
#include <functional>
#include <thread>

namespace zt {

class MainThread {
 public:
  using Task = std::function<void()>;

  // The thread that calls this becomes the main thread (done once at start).
  static void SetMainThread();
  static bool IsMainThread();
  static std::thread::id Id();

  // Runs `task` on the main thread and waits for it (runs it at once when
  // called on the main thread).
  static void Synchronize(Task task);
  // Queues `task` for the main thread without waiting.
  static void Queue(Task task);
  // Runs what is queued; returns true when anything ran. Main thread only.
  static bool CheckSynchronize(int timeoutMs = 0);
  // A desktop loop sets a poster that wakes it when work is queued.
  static void SetWakeHandler(std::function<void()> wake);
};

}  // namespace zt
