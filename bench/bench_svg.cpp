// SVG import and drawing.
//
// 1. Stroke colours: two generated files of 4,000 stroked paths, one with
//    4,000 stroke colours (a pen per path), one with 100 colours in turn,
//    each imported into a new document in this process (the reader alone,
//    no window, no drawing). Reported: the time per path of each and their
//    ratio, whose goal is 1.5 (a new pen may cost a little, but not a search
//    of every pen before it). CPU time of the process, rounds alternating.
// 2. Against rsvg-convert: a generated 10,000-path drawing (lines, curves,
//    rectangles and circles, stroked and filled, in a few hundred colours
//    and widths, 2,000 user units square) drawn into a PNG 2,000 pixels
//    wide by qv-render and by rsvg-convert, each as its own process (start,
//    reading, drawing, PNG, exit), rounds alternating. Both write the PNG at
//    zlib's default level, so both compress alike; rsvg-convert draws
//    antialiased, qv-render aliased as the engine does. The goal is 1. Wall
//    time, as the work is in child processes; the machine's load swings, so
//    the median of the per-round ratios is the figure.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchengine.h"
#include "bench/benchratio.h"
#include "bench/cgmgen.h"
#include "engine/document/model/document.h"
#include "engine/filter/svg/svgreader.h"

namespace {

benchengine::Started& TheBench() { return benchengine::Engine("qorbenchsvg"); }

using cgmgen::Random;  // the benchmarks' deterministic generator

std::string Colour(int k) {
  char c[8];
  std::snprintf(c, sizeof c, "#%02x%02x%02x", (k * 37) & 255, (k / 7) & 255, ((k >> 8) * 16 + 1) & 255);
  return c;
}

// `paths` stroked polylines of five points, path k in colour k % colours.
std::string StrokeColours(int paths, int colours) {
  Random r{5};
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'>\n";
  for (int k = 0; k < paths; ++k) {
    const int x = r.Below(1000), y = r.Below(1000);
    s += "<path fill='none' stroke-width='2' stroke='" + Colour(k % colours) + "' d='M" +
         std::to_string(x) + " " + std::to_string(y);
    for (int q = 0; q < 4; ++q)
      s += " L" + std::to_string(x + r.Below(101) - 50) + " " + std::to_string(y + r.Below(101) - 50);
    s += "'/>\n";
  }
  return s + "</svg>\n";
}

// A drawing-like mix of 10,000 elements.
std::string Drawing() {
  Random r{9};
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='2000'>\n";
  auto n = [&](int below) { return std::to_string(r.Below(below)); };
  for (int k = 0; k < 10000; ++k) {
    const std::string stroke = Colour(r.Below(300)), width = std::to_string(1 + r.Below(4));
    const std::string fill = r.Below(3) ? "none" : Colour(r.Below(300));
    const int x = r.Below(2000), y = r.Below(2000);
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    const std::string common = "stroke='" + stroke + "' stroke-width='" + width + "' fill='" + fill + "'";
    switch (r.Below(4)) {
      case 0:
        s += "<path " + common + " d='M" + at + " l" + n(80) + " " + n(80) + " l-" + n(80) + " " + n(80) +
             " l" + n(40) + " -" + n(80) + "'/>\n";
        break;
      case 1:
        s += "<path " + common + " d='M" + at + " c" + n(60) + " -" + n(60) + " " + n(90) + " " + n(60) + " " +
             n(120) + " " + n(10) + "'/>\n";
        break;
      case 2:
        s += "<rect " + common + " x='" + std::to_string(x) + "' y='" + std::to_string(y) + "' width='" +
             n(90) + "' height='" + n(60) + "'/>\n";
        break;
      default:
        s += "<circle " + common + " cx='" + std::to_string(x) + "' cy='" + std::to_string(y) + "' r='" +
             std::to_string(2 + r.Below(40)) + "'/>\n";
    }
  }
  return s + "</svg>\n";
}

bool Import(const std::string& text) {
  Handle h = NewDocumentRecord();
  if (!h) return false;
  const int status = SVG_ImportMemory(DOC_Record(h), reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<int64_t>(text.size()), nullptr);
  DisposeDocumentRecord(h);
  return status == 0;
}

void BM_SvgStrokeColours4000Vs100(benchmark::State& state) {
  if (!TheBench().ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  constexpr int kPaths = 4000;
  const std::string many = StrokeColours(kPaths, 4000), few = StrokeColours(kPaths, 100);
  benchratio::Rounds rounds;
  bool failed = false;
  for (auto _ : state) {
    double a = 0, b = 0;
    benchratio::TimeBoth(
        [&] {
          const double t0 = benchratio::CpuSeconds();
          failed |= !Import(many);
          a = benchratio::CpuSeconds() - t0;
        },
        [&] {
          const double t0 = benchratio::CpuSeconds();
          failed |= !Import(few);
          b = benchratio::CpuSeconds() - t0;
        });
    if (failed) {
      state.SkipWithError("import failed");
      return;
    }
    rounds.Add(a / kPaths, b / kPaths, 1e6);
    state.SetIterationTime(a);
  }
  benchratio::Report(state, rounds, "SVG import, 4,000 stroke colours against 100 (CPU per path)", "colours100",
                     "100 colours", "us", 2, "1.5");
  std::fprintf(stderr, "  per-round ratios %.2f to %.2f (quartiles)\n", benchratio::Quantile(rounds.ratios, 0.25),
               benchratio::Quantile(rounds.ratios, 0.75));
}
BENCHMARK(BM_SvgStrokeColours4000Vs100)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// Runs the program with the arguments, its output to /dev/null; true when
// it exited with 0.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SvgDrawing10000PathsVsRsvgConvert(benchmark::State& state) {
  const char* rsvg = "/usr/bin/rsvg-convert";
  if (access(rsvg, X_OK) != 0) {
    state.SkipWithError("rsvg-convert is not installed (librsvg2-bin)");
    return;
  }
  benchengine::Started& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const std::string in = benchengine::WriteFile(b, "drawing.svg", Drawing());
  const std::string ours = b.engine.folder() + "/ours.png", theirs = b.engine.folder() + "/theirs.png";
  benchratio::Rounds rounds;
  bool failed = false;
  for (auto _ : state) {
    const auto [a, b] = benchratio::TimeBoth(
        [&] { failed |= !Run({QOR_QV_RENDER_PATH, in, ours, "--width", "2000"}); },
        [&] { failed |= !Run({rsvg, "-w", "2000", in, "-o", theirs}); });
    if (failed) {
      state.SkipWithError("a program failed");
      return;
    }
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  benchratio::Report(state, rounds, "10,000-path SVG to a PNG 2,000 pixels wide", "rsvg", "rsvg-convert", "ms", 0,
                     "1");
  std::fprintf(stderr, "  per-round ratios %.2f to %.2f (quartiles)\n", benchratio::Quantile(rounds.ratios, 0.25),
               benchratio::Quantile(rounds.ratios, 0.75));
}
BENCHMARK(BM_SvgDrawing10000PathsVsRsvgConvert)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
