// benchratio.h: the comparisons that run our code and a reference in
// alternating rounds, so that both see the same machine load, and report the
// median of the per-round ratios (ours over the reference) beside each
// side's median time. Header only: every bench_*.cpp is a program of its own.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

// The CPU time the process has used, in seconds: on a loaded machine the
// wall time of single-threaded work swings with the scheduler.
inline double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The median of v; 0 when v is empty (a benchmark stopped before its
// first round).
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The value a fraction q (0..1) of the way through the sorted rounds, between
// the two nearest by their distance: with Quantile(v, 0.25) and 0.75 a
// report shows how far the rounds spread around their median.
inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// Runs ours and theirs once each and returns their times in seconds. The
// order alternates from one call to the next of the same comparison, so that
// neither side always runs on caches the other warmed (or cooled); the first
// call of a comparison runs both once untimed before, so that the first
// benchmark of a process does not pay for loading and first touches.
template <class Ours, class Theirs>
std::pair<double, double> TimeBoth(Ours&& ours, Theirs&& theirs) {
  using Clock = std::chrono::steady_clock;
  static unsigned calls = 0;
  if (calls++ == 0) {
    ours();
    theirs();
  }
  auto time = [](auto&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  if (calls % 2) {
    double a = time(ours);
    return {a, time(theirs)};
  }
  double b = time(theirs);
  return {time(ours), b};
}

// As TimeBoth, each side's time the CPU time of this thread: a side that
// runs for tens of milliseconds on a loaded machine is preempted far more
// often than one that runs for one, and wall time charges it for the
// waits. For single-threaded work on both sides.
template <class Ours, class Theirs>
std::pair<double, double> TimeBothCpu(Ours&& ours, Theirs&& theirs) {
  auto threadSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  static unsigned calls = 0;
  if (calls++ == 0) {
    ours();
    theirs();
  }
  auto time = [&](auto&& f) {
    const double t0 = threadSeconds();
    f();
    return threadSeconds() - t0;
  };
  if (calls % 2) {
    double a = time(ours);
    return {a, time(theirs)};
  }
  double b = time(theirs);
  return {time(ours), b};
}

// The rounds so far: each side's time in the unit the report names, and the
// ratio of the two.
struct Rounds {
  std::vector<double> ours, theirs, ratios;

  // Adds one round of the given seconds, each side's time multiplied by
  // scale (1e3 for milliseconds; divide by a batch size first for the time
  // of one item).
  void Add(double oursSeconds, double theirsSeconds, double scale) {
    ours.push_back(oursSeconds * scale);
    theirs.push_back(theirsSeconds * scale);
    ratios.push_back(oursSeconds / theirsSeconds);
  }
};

// Sets the counters "project_<unit>", "<reference>_<unit>" and "ratio" to
// the medians of the rounds and prints them on one line to stderr:
// "<what>: project T <unit>, <referenceName> T <unit>, ratio R (goal <= G)",
// times with the given number of decimals.
inline void Report(benchmark::State& state, const Rounds& r, const std::string& what,
                   const char* reference, const char* referenceName, const char* unit, int decimals,
                   const char* goal) {
  const double ours = Median(r.ours), theirs = Median(r.theirs), ratio = Median(r.ratios);
  state.counters[std::string("project_") + unit] = ours;
  state.counters[std::string(reference) + "_" + unit] = theirs;
  state.counters["ratio"] = ratio;
  std::fprintf(stderr, "%s: project %.*f %s, %s %.*f %s, ratio %.2f (goal <= %s)\n", what.c_str(),
               decimals, ours, unit, referenceName, decimals, theirs, unit, ratio, goal);
}

// Prints the spread of the per-round ratios under the report's line:
// "<what>: ratio over N rounds: lowest L, middle half A to B, highest H".
inline void ReportSpread(const Rounds& r, const std::string& what) {
  if (r.ratios.empty()) return;
  const auto [lo, hi] = std::minmax_element(r.ratios.begin(), r.ratios.end());
  std::fprintf(stderr, "%s: ratio over %zu rounds: lowest %.2f, middle half %.2f to %.2f, highest %.2f\n",
               what.c_str(), r.ratios.size(), *lo, Quantile(r.ratios, 0.25), Quantile(r.ratios, 0.75), *hi);
}

}  // namespace benchratio
