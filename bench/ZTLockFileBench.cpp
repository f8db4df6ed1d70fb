// One start's lock file beside 100, 2,000 and 8,000 idle processes: a free
// file; a read-only hold set aside, whose descriptor was handed to the
// newest or to the oldest process (its taker has ended, so the start looks
// through every process); refused beside a run that holds it for writing;
// refused beside a hold through a memory mapping only, which no descriptor
// shows (every process is looked through once, then /proc/locks and the
// named process until the start gives up). Beside them, one read of every
// process's fdinfo, as `cat /proc/[0-9]*/fdinfo/*` does: the yardstick.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZTLockFile.h"
#include "ZTRunTime.h"

using namespace zt;

namespace {

// A child that waits until aBody returns, then ends.
template <class F>
pid_t Child(F&& aBody) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    aBody();
    ::_exit(0);
  }
  return pid;
}

void End(pid_t& aPid) {
  if (aPid <= 0) return;
  ::kill(aPid, SIGKILL);
  ::waitpid(aPid, nullptr, 0);
  aPid = -1;
}

// A process that keeps the descriptors sent to it (the last one only) and
// answers each with a byte.
struct TKeeper {
  pid_t pid = -1;
  int sock = -1;

  void Start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    pid = Child([&] {
      ::close(pair[0]);
      int kept = -1;
      for (;;) {
        char byte;
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{&byte, 1};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (::recvmsg(pair[1], &msg, 0) <= 0) return;
        if (cmsghdr* c = CMSG_FIRSTHDR(&msg)) {
          if (kept >= 0) ::close(kept);
          std::memcpy(&kept, CMSG_DATA(c), sizeof kept);
        }
        if (::write(pair[1], &byte, 1) != 1) return;
      }
    });
    ::close(pair[1]);
    sock = pair[0];
  }
  void Stop() {
    if (sock >= 0) ::close(sock);
    sock = -1;
    End(pid);
  }
  // A process takes a read-only flock on aPath, hands the descriptor to the
  // keeper and ends.
  void Take(const std::string& aPath) {
    const pid_t taker = Child([&] {
      const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
      char byte = 1;
      char control[CMSG_SPACE(sizeof(int))] = {};
      iovec io{&byte, 1};
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
      [[maybe_unused]] const ssize_t n = ::sendmsg(sock, &msg, 0);
    });
    char byte;
    if (::read(sock, &byte, 1) != 1) std::abort();
    ::waitpid(taker, nullptr, 0);
  }
};

// The idle processes, a keeper older than all of them and one newer.
class TMachine {
 public:
  TMachine() {
    char folder[] = "/tmp/wblockbench.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    fFolder = folder;
    fOldest.Start();
  }
  ~TMachine() {
    fOldest.Stop();
    fNewest.Stop();
    for (pid_t& p : fIdle) End(p);
    ::unlink(Path().c_str());
    ::unlink((Path() + ".~new").c_str());
    ::rmdir(fFolder.c_str());
  }

  std::string Path() const { return fFolder + "/x.lock"; }

  void Resize(size_t aIdle) {
    while (fIdle.size() > aIdle) {
      End(fIdle.back());
      fIdle.pop_back();
    }
    while (fIdle.size() < aIdle) fIdle.push_back(Child([] { ::pause(); }));
    fNewest.Stop();
    fNewest.Start();
  }

  // A fresh lock file, open to all, as a file made before the rule was.
  void FreshFile() {
    ::unlink(Path().c_str());
    const int fd = ::open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::fchmod(fd, 0644);
    ::close(fd);
  }

  TKeeper& Oldest() { return fOldest; }
  TKeeper& Newest() { return fNewest; }

 private:
  std::string fFolder;
  std::vector<pid_t> fIdle;
  TKeeper fOldest, fNewest;
};

TMachine& Machine() {
  static TMachine machine;
  return machine;
}

TOwnLockFile::TState HoldOnce(const std::string& aPath, String& aReason) {
  TOwnLockFile lock;
  return lock.Hold(UTF8ToString(aPath), aReason);
}

void Expect(benchmark::State& state, TOwnLockFile::TState aGot, TOwnLockFile::TState aWanted, const String& aReason) {
  if (aGot != aWanted) state.SkipWithError(("unexpected outcome: " + StringToUTF8(aReason)).c_str());
}

void BM_LockFree(benchmark::State& state) {
  TMachine& m = Machine();
  m.Resize(static_cast<size_t>(state.range(0)));
  m.FreshFile();
  for (auto _ : state) {
    String reason;
    Expect(state, HoldOnce(m.Path(), reason), TOwnLockFile::olsHeld, reason);
  }
}

void SetAside(benchmark::State& state, bool aNewest) {
  TMachine& m = Machine();
  m.Resize(static_cast<size_t>(state.range(0)));
  TKeeper& keeper = aNewest ? m.Newest() : m.Oldest();
  for (auto _ : state) {
    state.PauseTiming();
    m.FreshFile();
    keeper.Take(m.Path());
    state.ResumeTiming();
    String reason;
    Expect(state, HoldOnce(m.Path(), reason), TOwnLockFile::olsHeld, reason);
    if (reason.empty()) state.SkipWithError("the file was not set aside");
  }
}
void BM_SetAsideDescriptorInNewest(benchmark::State& state) { SetAside(state, true); }
void BM_SetAsideDescriptorInOldest(benchmark::State& state) { SetAside(state, false); }

// A holder made by aHow in a child that waits on a pipe; refused starts.
template <class F>
void Refused(benchmark::State& state, F&& aHow) {
  TMachine& m = Machine();
  m.Resize(static_cast<size_t>(state.range(0)));
  m.FreshFile();
  int ready[2];
  if (::pipe(ready) != 0) std::abort();
  pid_t holder = Child([&] {
    ::close(ready[0]);
    aHow(m.Path());
    ::close(ready[1]);
    ::pause();
  });
  ::close(ready[1]);
  char byte;
  [[maybe_unused]] const ssize_t n = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  for (auto _ : state) {
    String reason;
    Expect(state, HoldOnce(m.Path(), reason), TOwnLockFile::olsInUse, reason);
  }
  End(holder);
}

void BM_RefusedBesideAWriter(benchmark::State& state) {
  Refused(state, [](const std::string& aPath) {
    const int fd = ::open(aPath.c_str(), O_RDWR | O_CLOEXEC);
    ::flock(fd, LOCK_EX | LOCK_NB);
  });
}

void BM_RefusedBesideAMappingOnly(benchmark::State& state) {
  Refused(state, [](const std::string& aPath) {
    const int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
    ::flock(fd, LOCK_EX | LOCK_NB);
    ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
  });
}

// One read of every process's fdinfo.
void BM_ReadEveryFdinfo(benchmark::State& state) {
  Machine().Resize(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t bytes = 0;
    DIR* proc = ::opendir("/proc");
    while (const dirent* e = proc ? ::readdir(proc) : nullptr) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string dir = std::string("/proc/") + e->d_name + "/fdinfo";
      DIR* d = ::opendir(dir.c_str());
      while (const dirent* f = d ? ::readdir(d) : nullptr) {
        if (f->d_name[0] == '.') continue;
        const int fd = ::open((dir + "/" + f->d_name).c_str(), O_RDONLY | O_CLOEXEC);
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) bytes += static_cast<size_t>(n);
        if (fd >= 0) ::close(fd);
      }
      if (d) ::closedir(d);
    }
    if (proc) ::closedir(proc);
    benchmark::DoNotOptimize(bytes);
  }
}

#define LOCK_BENCH(name) \
  BENCHMARK(name)->Arg(100)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)

LOCK_BENCH(BM_ReadEveryFdinfo);
LOCK_BENCH(BM_LockFree);
LOCK_BENCH(BM_SetAsideDescriptorInNewest);
LOCK_BENCH(BM_SetAsideDescriptorInOldest);
LOCK_BENCH(BM_RefusedBesideAWriter);
LOCK_BENCH(BM_RefusedBesideAMappingOnly);

}  // namespace

BENCHMARK_MAIN();
