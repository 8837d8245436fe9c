// Number text against the C library: STR_AppendRealW / STR_ParseRealW /
// STR_ParseRealExpA against snprintf and strtod, and the formatter's %d and
// %.3f against snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qor_common/strings/osformat.h"
#include "qor_common/strings/ostext.h"

namespace {

// Coordinates as a writer meets them: millimetres with a few decimals.
std::vector<double> Values() {
  // The seed is fixed, so each call returns the same 1,024 values and the benchmarks work on equal
  // input. The count is a power of two, which lets the timed loops wrap their index with & 1023.
  std::vector<double> v;
  unsigned seed = 12345;
  for (int i = 0; i < 1024; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The quotient runs from 0 to 1999999 / 997, so values lie between -1000 and about 1006.02.
    // The first seed step gives 3554416254; shifted and reduced that is 1884438, and the value is
    // about 890.10832, printed as 890.108.
    v.push_back(((seed >> 8) % 2000000) / 997.0 - 1000.0);
  }
  return v;
}

void BM_AppendRealW(benchmark::State& state) {
  const auto values = Values();
  char16_t buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // Emptying the string each time makes the number start at the front of the buffer; otherwise
    // the text would grow with every iteration.
    buf[0] = 0;
    STR_AppendRealW(buf, false, 3, values[i++ & 1023]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_AppendRealW);

void BM_AppendRealA(benchmark::State& state) {
  const auto values = Values();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    buf[0] = 0;
    STR_AppendRealA(false, 3, values[i++ & 1023], buf);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_AppendRealA);

void BM_SnprintfReal(benchmark::State& state) {
  const auto values = Values();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // snprintf writes from the start of the buffer, so no reset is needed here.
    std::snprintf(buf, sizeof buf, "%.3f", values[i++ & 1023]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_SnprintfReal);

void BM_FormatWReal(benchmark::State& state) {
  const auto values = Values();
  char16_t buf[64];
  size_t i = 0;
  for (auto _ : state) {
    STR_FormatW(buf, 64, u"%.3f", values[i++ & 1023]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_FormatWReal);

void BM_FormatWInt(benchmark::State& state) {
  char16_t buf[64];
  // Counting up from 0 changes the text each iteration, and its digits lengthen as the run goes
  // on.
  int32_t i = 0;
  for (auto _ : state) {
    STR_FormatW(buf, 64, u"%s %ld", u"pen", i++);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_FormatWInt);

void BM_SnprintfInt(benchmark::State& state) {
  char buf[64];
  int32_t i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%s %d", "pen", i++);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_SnprintfInt);

// Prints the shared values with three decimals, so the parsers read numbers such as 890.108.
std::vector<std::string> Texts() {
  std::vector<std::string> t;
  for (double v : Values()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    t.push_back(buf);
  }
  return t;
}

void BM_ParseRealW(benchmark::State& state) {
  std::vector<std::u16string> texts;
  // Widening char by char is enough because the texts hold only ASCII digits, signs and points. It
  // happens before the timed loop.
  for (const auto& s : Texts()) texts.emplace_back(s.begin(), s.end());
  size_t i = 0;
  for (auto _ : state) {
    double v;
    STR_ParseRealW(texts[i++ & 1023].c_str(), &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseRealW);

void BM_ParseRealExpA(benchmark::State& state) {
  const auto texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    double v;
    STR_ParseRealExpA(texts[i++ & 1023].c_str(), &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseRealExpA);

void BM_Strtod(benchmark::State& state) {
  const auto texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    double v = std::strtod(texts[i++ & 1023].c_str(), nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_Strtod);

}  // namespace
