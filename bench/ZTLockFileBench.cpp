// One start's lock file beside 100, 2,000 and 8,000 idle processes: a free
// file; beside a stranger's flock, which a start does not look at; a file
// held only through a read lock, set aside; refused beside a write lock,
// through a descriptor and through a memory mapping only. A start asks the
// kernel about the file alone, so no case should grow with the processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZTFileHandle.h"
#include "ZTLockFile.h"
#include "ZTRunTime.h"

using namespace zt;

namespace {

void End(pid_t aPid) {
  ::kill(aPid, SIGKILL);
  ::waitpid(aPid, nullptr, 0);
}

// The idle processes, and the lock file's folder.
class TMachine {
 public:
  TMachine() {
    std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/wblockbench.XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    fFolder = folder;
  }
  ~TMachine() {
    for (const pid_t p : fIdle) End(p);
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
    while (fIdle.size() < aIdle) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::pause();
        ::_exit(0);
      }
      fIdle.push_back(pid);
    }
  }

  // A fresh lock file, open to all, as one made before it was narrowed.
  void FreshFile() const {
    ::unlink(Path().c_str());
    TFileHandle fd(::open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.Valid() || ::fchmod(fd.Get(), 0644) != 0) std::abort();
  }

 private:
  std::string fFolder;
  std::vector<pid_t> fIdle;
};

TMachine& Machine(benchmark::State& state) {
  static TMachine machine;
  machine.Resize(static_cast<size_t>(state.range(0)));
  machine.FreshFile();
  return machine;
}

// A lock of aType through a descriptor of this process's own, open as
// aOpen: a holder apart from the start's, as another process's would be.
TFileHandle Locked(const std::string& aPath, int aOpen, short aType) {
  TFileHandle fd(::open(aPath.c_str(), aOpen | O_CLOEXEC));
  struct flock l {};
  l.l_type = aType;
  if (!fd.Valid() || ::fcntl(fd.Get(), F_OFD_SETLK, &l) != 0) std::abort();
  return TFileHandle(fd.Release());
}

void Start(benchmark::State& state, const TMachine& aMachine, TOwnLockFile::TState aWanted, bool aSetAside = false) {
  TOwnLockFile lock;
  String reason;
  if (lock.Hold(UTF8ToString(aMachine.Path()), reason) != aWanted || reason.empty() == aSetAside)
    state.SkipWithError(("unexpected outcome: " + StringToUTF8(reason)).c_str());
}

void BM_LockFree(benchmark::State& state) {
  const TMachine& m = Machine(state);
  for (auto _ : state) Start(state, m, TOwnLockFile::olsHeld);
}

void BM_BesideAStrangersFlock(benchmark::State& state) {
  const TMachine& m = Machine(state);
  TFileHandle stranger(::open(m.Path().c_str(), O_RDONLY | O_CLOEXEC));
  if (::flock(stranger.Get(), LOCK_EX | LOCK_NB) != 0) std::abort();
  for (auto _ : state) Start(state, m, TOwnLockFile::olsHeld);
}

void BM_ReadLockSetAside(benchmark::State& state) {
  const TMachine& m = Machine(state);
  for (auto _ : state) {
    state.PauseTiming();
    m.FreshFile();
    const TFileHandle reader = Locked(m.Path(), O_RDONLY, F_RDLCK);
    state.ResumeTiming();
    Start(state, m, TOwnLockFile::olsHeld, true);
  }
}

void BM_RefusedBesideAWriteLock(benchmark::State& state) {
  const TMachine& m = Machine(state);
  const TFileHandle writer = Locked(m.Path(), O_RDWR, F_WRLCK);
  for (auto _ : state) Start(state, m, TOwnLockFile::olsInUse);
}

void BM_RefusedBesideAMappingOnly(benchmark::State& state) {
  const TMachine& m = Machine(state);
  TFileHandle writer = Locked(m.Path(), O_RDWR, F_WRLCK);
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, writer.Get(), 0);
  if (page == MAP_FAILED) std::abort();
  writer.Reset();
  for (auto _ : state) Start(state, m, TOwnLockFile::olsInUse);
  ::munmap(page, 4096);
}

#define LOCK_BENCH(name) \
  BENCHMARK(name)->Arg(100)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200)

LOCK_BENCH(BM_LockFree);
LOCK_BENCH(BM_BesideAStrangersFlock);
LOCK_BENCH(BM_ReadLockSetAside);
LOCK_BENCH(BM_RefusedBesideAWriteLock);
LOCK_BENCH(BM_RefusedBesideAMappingOnly);

}  // namespace

BENCHMARK_MAIN();
