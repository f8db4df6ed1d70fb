// Shared helpers of the test suites: temporary folders, byte arrays and file
// bytes, waiting for a condition, behaviour switches, calls that must end,
// the process's descriptors and their limit.
#pragma once
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zt::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      fPath = base / ("zt-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(fPath)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return fPath; }
  // The folder as the programs write folders: with a trailing "/".
  std::string dir() const { return fPath.string() + "/"; }
  std::string file(const std::string& name) const { return (fPath / name).string(); }
  // The names in the folder, or in a sub-folder of it, sorted.
  std::vector<std::string> names(const std::string& sub = "") const {
    std::vector<std::string> r;
    for (auto& e : std::filesystem::directory_iterator(fPath / sub)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }

 private:
  std::filesystem::path fPath;
};

// Waits until aDone() holds, looking every 5 ms for at most aMs; the answer
// is whether it holds in the end.
template <class F>
bool WaitUntil(F aDone, int aMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  while (!aDone()) {
    if (std::chrono::steady_clock::now() >= end) return aDone();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Turns a behaviour switch on for one test and puts its old value back
// afterwards (the programs keep every switch off).
class SwitchOn {
 public:
  explicit SwitchOn(bool& aSwitch) : fSwitch(aSwitch), fOld(aSwitch) { fSwitch = true; }
  ~SwitchOn() { fSwitch = fOld; }
  SwitchOn(const SwitchOn&) = delete;
  SwitchOn& operator=(const SwitchOn&) = delete;

 private:
  bool& fSwitch;
  bool fOld;
};

// Runs aWork on a thread of its own and answers whether it ended within
// aSeconds; an exception it raised is raised again here. A call that has
// not ended is left running (detached), so a test of something that used to
// hang fails instead of hanging: aWork must own what it uses (capture by
// value or through a shared pointer).
template <class F>
bool EndsWithin(double aSeconds, F aWork) {
  struct State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
  };
  auto state = std::make_shared<State>();
  std::thread worker([state, work = std::move(aWork)]() mutable {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> g(state->lock);
    state->error = error;
    state->done = true;
    state->ended.notify_all();
  });
  std::unique_lock<std::mutex> g(state->lock);
  const bool done = state->ended.wait_for(g, std::chrono::duration<double>(aSeconds), [&] { return state->done; });
  g.unlock();
  if (!done) {
    worker.detach();
    return false;
  }
  worker.join();
  if (state->error) std::rethrow_exception(state->error);
  return true;
}

// Bytes from the characters of a text, or from a list of byte values.
inline std::vector<uint8_t> Bytes(std::string_view aChars) { return std::vector<uint8_t>(aChars.begin(), aChars.end()); }
inline std::vector<uint8_t> Bytes(std::initializer_list<int> aValues) {
  std::vector<uint8_t> r;
  for (int v : aValues) r.push_back(static_cast<uint8_t>(v));
  return r;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Descriptors the process has open now.
inline int OpenDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  // Less the listing's own.
  return n - 1;
}

// The process's soft descriptor limit, changed for a while; the old limit
// comes back at the end, also when a test ends early.
class SoftDescriptorLimit {
 public:
  explicit SoftDescriptorLimit(rlim_t aLimit) {
    if (::getrlimit(RLIMIT_NOFILE, &fSaved) != 0 || aLimit > fSaved.rlim_max) return;
    rlimit changed = fSaved;
    changed.rlim_cur = aLimit;
    ok = ::setrlimit(RLIMIT_NOFILE, &changed) == 0;
  }
  ~SoftDescriptorLimit() { Restore(); }
  SoftDescriptorLimit(const SoftDescriptorLimit&) = delete;
  SoftDescriptorLimit& operator=(const SoftDescriptorLimit&) = delete;
  void Restore() {
    if (ok) ::setrlimit(RLIMIT_NOFILE, &fSaved);
    ok = false;
  }
  bool ok = false;

 private:
  rlimit fSaved{};
};

// Descriptors opened (copies of standard input) until only aLeft remain
// below the soft limit; they are closed at the end.
class DescriptorsTaken {
 public:
  explicit DescriptorsTaken(int64_t aLeft) {
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    for (int64_t n = static_cast<int64_t>(rl.rlim_cur) - OpenDescriptors(); n > aLeft; --n) fFds.push_back(::dup(0));
  }
  ~DescriptorsTaken() { Release(); }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
  void Release() {
    for (int fd : fFds) ::close(fd);
    fFds.clear();
  }

 private:
  std::vector<int> fFds;
};

}  // namespace zt::test
