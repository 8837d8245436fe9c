// Typed big-endian reads of a large file through the record's chunked
// buffer, against plain fread of the same bytes. The buffered reader should
// stay within 2x of fread with the same decoding.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"

namespace {

constexpr int64_t kFileBytes = 32 << 20;  // 32 MiB of 32-bit values

const std::string& BenchFile() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string p = std::string(base && *base ? base : "/tmp") + "/qor-bench-filestreams-" +
                    std::to_string(getpid());
    FILE* f = std::fopen(p.c_str(), "wb");
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + 7);
    for (int64_t done = 0; done < kFileBytes; done += static_cast<int64_t>(block.size())) {
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    std::atexit([] { unlink(BenchFile().c_str()); });
    return p;
  }();
  return path;
}

FileRecord* OpenBuffered() {
  FileRecord* rec = nullptr;
  std::u16string path = OS_PathFromUtf8(BenchFile().c_str());
  OS_NewFileRecord(&rec, path.c_str());
  OS_OpenFile(rec, kFileOpenRead, false);
  // Chunks of 1 MiB: the stream is touched once per chunk, as for a
  // document read value by value.
  OS_StartFileBuffer(rec, 1 << 20, kFileBufferChunked);
  return rec;
}

// One OS_ReadLongBE per value.
void BM_ReadLongBE(benchmark::State& state) {
  for (auto _ : state) {
    FileRecord* rec = OpenBuffered();
    uint32_t sum = 0;
    int32_t v = 0;
    while (OS_ReadLongBE(rec, &v) == kNoErr) sum += static_cast<uint32_t>(v);
    benchmark::DoNotOptimize(sum);
    OS_DisposeFileRecord(rec);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadLongBE)->Unit(benchmark::kMillisecond);

// OS_ReadLongsBE in runs of 1,024 values.
void BM_ReadLongsBE(benchmark::State& state) {
  std::vector<int32_t> values(1024);
  for (auto _ : state) {
    FileRecord* rec = OpenBuffered();
    uint32_t sum = 0;
    while (OS_ReadLongsBE(values.data(), rec, 1024) == kNoErr) {
      for (int32_t v : values) sum += static_cast<uint32_t>(v);
    }
    benchmark::DoNotOptimize(sum);
    OS_DisposeFileRecord(rec);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadLongsBE)->Unit(benchmark::kMillisecond);

// The sum of the file's big-endian values, read with fread in block-sized
// reads.
uint32_t SumFreadDecode(std::vector<uint8_t>& block) {
  FILE* f = std::fopen(BenchFile().c_str(), "rb");
  uint32_t sum = 0;
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
    for (size_t i = 0; i + 4 <= got; i += 4) {
      sum += (static_cast<uint32_t>(block[i]) << 24) | (static_cast<uint32_t>(block[i + 1]) << 16) |
             (static_cast<uint32_t>(block[i + 2]) << 8) | block[i + 3];
    }
  }
  std::fclose(f);
  return sum;
}

// The reference: fread of the same bytes in 1 MiB blocks, decoded the same
// way.
void BM_FreadDecode(benchmark::State& state) {
  std::vector<uint8_t> block(1 << 20);
  for (auto _ : state) {
    uint32_t sum = SumFreadDecode(block);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_FreadDecode)->Unit(benchmark::kMillisecond);

uint32_t SumReadLongBE() {
  FileRecord* rec = OpenBuffered();
  uint32_t sum = 0;
  int32_t v = 0;
  while (OS_ReadLongBE(rec, &v) == kNoErr) sum += static_cast<uint32_t>(v);
  OS_DisposeFileRecord(rec);
  return sum;
}

// Value-by-value reads against fread with the same decoding, alternating
// the two in each iteration so that both see the same machine load; the
// sums must agree. The time reported is the reader's; the counter "ratio"
// is the median of the per-iteration ratios. Goal: at most 2.
void BM_ReadLongBEVsFread(benchmark::State& state) {
  std::vector<uint8_t> block(1 << 20);
  benchratio::Rounds rounds;
  for (auto _ : state) {
    uint32_t ours = 0, theirs = 0;
    auto [a, b] = benchratio::TimeBoth([&] { ours = SumReadLongBE(); },
                                       [&] { theirs = SumFreadDecode(block); });
    if (ours != theirs) {
      state.SkipWithError("the reader and fread disagree");
      return;
    }
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  state.counters["ratio"] = benchratio::Median(rounds.ratios);
  std::fprintf(stderr,
               "value-by-value reads: %.1f ms, fread with the same decoding %.1f ms, ratio %.2f "
               "(goal <= 2)\n",
               benchratio::Median(rounds.ours), benchratio::Median(rounds.theirs),
               benchratio::Median(rounds.ratios));
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadLongBEVsFread)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// fread alone, without decoding: the floor.
void BM_FreadOnly(benchmark::State& state) {
  std::vector<uint8_t> block(1 << 20);
  for (auto _ : state) {
    FILE* f = std::fopen(BenchFile().c_str(), "rb");
    size_t total = 0;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) total += got;
    benchmark::DoNotOptimize(total);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_FreadOnly)->Unit(benchmark::kMillisecond);

}  // namespace
