// Handle new/resize/dispose against malloc/realloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "qor_common/memory/osmemhandles.h"

namespace {

// Many live handles at once, so that taking a free entry is measured with a
// long block list (taking one must not scan the blocks).
void BM_HandleNewResizeDispose(benchmark::State& state) {
  const int live = static_cast<int>(state.range(0));
  std::vector<Handle> handles(live);
  for (auto& h : handles) SL_NewHandle(16, &h, false);
  size_t i = 0;
  for (auto _ : state) {
    Handle& h = handles[i++ % handles.size()];
    SL_DisposeHandle(h);
    SL_NewHandle(32, &h, false);
    SL_SetHandleSize(h, 64);
    benchmark::DoNotOptimize(h->data);
  }
  for (auto h : handles) SL_DisposeHandle(h);
  SL_DisposeMasterBlock();
}
BENCHMARK(BM_HandleNewResizeDispose)->Arg(16)->Arg(4096)->Arg(262144);

void BM_MallocReallocFree(benchmark::State& state) {
  const int live = static_cast<int>(state.range(0));
  std::vector<void*> blocks(live);
  for (auto& b : blocks) b = std::malloc(16);
  size_t i = 0;
  for (auto _ : state) {
    void*& b = blocks[i++ % blocks.size()];
    std::free(b);
    b = std::malloc(32);
    b = std::realloc(b, 64);
    benchmark::DoNotOptimize(b);
  }
  for (auto b : blocks) std::free(b);
}
BENCHMARK(BM_MallocReallocFree)->Arg(16)->Arg(4096)->Arg(262144);

}  // namespace
