/*
 * Keeps one process-wide task queue, created on first use, that other threads fill and the main
 * thread drains with CheckSynchronize. Push appends under the mutex, wakes a waiting
 * CheckSynchronize through the condition variable and calls the wake handler. Synchronize wraps
 * its task so that completion or an exception comes back through a promise the caller blocks on.
 * Until SetMainThread runs, the main thread is whichever thread first touched the state.
 */
#include "ZTMainThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace zt {
namespace {

struct QueueState {
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<MainThread::Task> tasks;
  std::function<void()> wake;
  std::atomic<std::thread::id> mainId{std::this_thread::get_id()};
};

QueueState& State() {
  static QueueState s;
  return s;
}

void Push(MainThread::Task task) {
  auto& s = State();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lk(s.mutex);
    s.tasks.push_back(std::move(task));
    // The handler is copied under the lock and called after it is released, so the handler runs
    // without holding the queue's mutex.
    wake = s.wake;
  }
  s.cond.notify_all();
  if (wake) wake();
}

}  // namespace

void MainThread::SetMainThread() { State().mainId = std::this_thread::get_id(); }
bool MainThread::IsMainThread() { return State().mainId.load() == std::this_thread::get_id(); }
std::thread::id MainThread::Id() { return State().mainId.load(); }

void MainThread::Synchronize(Task task) {
  if (IsMainThread()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  Push([task = std::move(task), done]() {
    try {
      task();
      done->set_value();
    } catch (...) {
      // The exception is rethrown by fut.get() in the waiting thread.
      done->set_exception(std::current_exception());
    }
  });
  // Blocks until the main thread runs CheckSynchronize.
  fut.get();
}

void MainThread::Queue(Task task) { Push(std::move(task)); }

bool MainThread::CheckSynchronize(int timeoutMs) {
  auto& s = State();
  std::deque<Task> work;
  {
    std::unique_lock<std::mutex> lk(s.mutex);
    if (s.tasks.empty() && timeoutMs > 0)
      s.cond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return !s.tasks.empty(); });
    // The whole batch is taken at once and runs without the lock; tasks queued while it runs wait
    // for the next call.
    work.swap(s.tasks);
  }
  for (auto& t : work) t();
  return !work.empty();
}

void MainThread::SetWakeHandler(std::function<void()> wake) {
  auto& s = State();
  std::lock_guard<std::mutex> lk(s.mutex);
  s.wake = std::move(wake);
}

}  // namespace zt
