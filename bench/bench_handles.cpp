// Handle new/resize/dispose against malloc/realloc/free, in alternating
// rounds (benchratio.h) of a batch of each, with many live blocks on both
// sides, so that taking a free entry is measured with a long block list
// (taking one must not scan the blocks).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/benchratio.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr int kBatch = 100000;

void BM_HandlesVsMalloc(benchmark::State& state) {
  const int live = static_cast<int>(state.range(0));
  std::vector<Handle> handles(live);
  for (auto& h : handles) SL_NewHandle(16, &h, false);
  std::vector<void*> blocks(live);
  for (auto& b : blocks) b = std::malloc(16);
  size_t i = 0, j = 0;
  auto ours = [&] {
    for (int k = 0; k < kBatch; ++k) {
      Handle& h = handles[i++ % handles.size()];
      SL_DisposeHandle(h);
      SL_NewHandle(32, &h, false);
      SL_SetHandleSize(h, 64);
      benchmark::DoNotOptimize(SL_HandleData(h));
    }
  };
  auto theirs = [&] {
    for (int k = 0; k < kBatch; ++k) {
      void*& b = blocks[j++ % blocks.size()];
      std::free(b);
      b = std::malloc(32);
      b = std::realloc(b, 64);
      benchmark::DoNotOptimize(b);
    }
  };
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth(ours, theirs);
    rounds.Add(a / kBatch, b / kBatch, 1e9);
    state.SetIterationTime(a / kBatch);
  }
  for (auto h : handles) SL_DisposeHandle(h);
  SL_DisposeMasterBlock();
  for (auto b : blocks) std::free(b);
  benchratio::Report(state, rounds, "new, resize, dispose with " + std::to_string(live) + " live",
                     "malloc", "malloc, realloc, free", "ns", 1, "-");
}
BENCHMARK(BM_HandlesVsMalloc)
    ->Arg(16)
    ->Arg(4096)
    ->Arg(262144)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kNanosecond);

}  // namespace
