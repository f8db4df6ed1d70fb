// bench-links: zt_services
// Output of a child through the launcher: 100 MB of lines read from the
// pipe, split and handed to the line event, beside the same child writing
// to /dev/null on its own. The gap is what the launcher costs a child that
// writes fast.
#include <benchmark/benchmark.h>

#include "ZTProcessExec.h"
#include "ZTRunTime.h"

using namespace zt;

namespace {

constexpr int64_t kBytes = 100 * 1024 * 1024;

// "yes TEXT" cut to 100 MB: lines of the text's length plus a line break.
String Command(const String& aText, bool aToNull) {
  return u"-c \"yes " + aText + u" | head -c " + IntToStr(kBytes) + (aToNull ? u" >/dev/null" : u"") + u"\"";
}

const String& LineText(int64_t aLength) {
  static const String shortText = u"y";
  static const String longText(99, u'x');
  return aLength == 1 ? shortText : longText;
}

void BM_ChildThroughLauncher(benchmark::State& state) {
  int64_t lines = 0;
  for (auto _ : state) {
    TProcessExec exec;
    exec.OnStdOutput = [&lines](TObject*, const String&) { ++lines; };
    exec.WaitTimeoutmiliSeconds = 600000;
    if (!exec.ExecProcessEasyWD(u"/bin/sh", Command(LineText(state.range(0)), false), u""))
      state.SkipWithError("the child failed");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChildThroughLauncher)->Arg(1)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ChildAlone(benchmark::State& state) {
  for (auto _ : state) {
    TProcessExec exec;
    exec.WaitTimeoutmiliSeconds = 600000;
    if (!exec.ExecProcessEasyWD(u"/bin/sh", Command(LineText(state.range(0)), true), u""))
      state.SkipWithError("the child failed");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_ChildAlone)->Arg(1)->Arg(99)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
