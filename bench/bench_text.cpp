// Drawing texts.
//
// The engine's application runs in this process (toolengine.h), with its
// fonts. The drawings are bench_cgm's (cgmgen.h): a drawing-like mix with
// 10% texts of a few characters and the same mix without texts, opened
// into document windows and drawn whole, as the page of the web host asks
// for a view: fitted into 1,280 x 1,024 pixels (RenderAreaToPixmap, the
// off-screen render the engine draws a view with).
//
// 1. What one text costs against one other object: each drawing's render
//    time over its objects. The drawing without texts gives the price of
//    one other object; the drawing with texts, less its other objects at
//    that price, over its texts, gives the price of a text. Rounds
//    alternate between the two 1 MB drawings; goal 4.
// 2. The 10 MB drawing with texts, opened and drawn once per round: what
//    the page waits for after asking for the drawing. Goal 5 s (the time
//    itself: no program draws these metafiles to compare with).
// CPU time of the process (the work is single-threaded; the machine's load
// swings between phases of minutes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchengine.h"
#include "bench/benchratio.h"
#include "bench/cgmgen.h"
#include "engine/document/model/document.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

constexpr double kPageWidth = 1280, kPageHeight = 1024;

benchengine::Started& TheBench() { return benchengine::Engine("qorbenchtext"); }

// Draws the open document's drawing fitted into the page; false on failure.
bool DrawFitted(DocumentRecord* doc) {
  FloatBounds area{};
  int status = 0;
  if (!GetDrawingArea(doc, 1, &area, &status)) return false;
  const double w = double(area.maxX) - area.minX, h = double(area.maxY) - area.minY;
  const double dpi = std::min(kPageWidth / w, kPageHeight / h) * 25.4;
  PixMap pm = nullptr;
  status = RenderAreaToPixmap(doc, &pm, &area, 1, dpi, 0, 1, kPixelTypeRGB24);
  if (pm) PM_DisposePixMap(&pm);
  return status == 0;
}

void BM_TextPriceAgainstOtherObjects(benchmark::State& state) {
  benchengine::Started& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  cgmgen::DrawingCounts textCounts, plainCounts;
  const std::string withText = benchengine::WriteFile(b, "text1.cgm", cgmgen::CgmGenDrawing(1 << 20, 0.10, 7, &textCounts));
  const std::string without = benchengine::WriteFile(b, "plain1.cgm", cgmgen::CgmGenDrawing(1 << 20, 0.0, 7, &plainCounts));
  // Each round opens its drawing (untimed) and draws it.
  std::vector<double> textPrices, otherPrices, ratios;
  bool failed = false;
  for (auto _ : state) {
    double textCpu = 0, plainCpu = 0;
    benchratio::TimeBoth(
        [&] {
          std::string error;
          DocumentRecord* doc = b.engine.Open(withText, &error);
          const double t0 = benchratio::CpuSeconds();
          failed |= !doc || !DrawFitted(doc);
          textCpu = benchratio::CpuSeconds() - t0;
        },
        [&] {
          std::string error;
          DocumentRecord* doc = b.engine.Open(without, &error);
          const double t0 = benchratio::CpuSeconds();
          failed |= !doc || !DrawFitted(doc);
          plainCpu = benchratio::CpuSeconds() - t0;
        });
    if (failed) {
      state.SkipWithError("open or draw failed");
      return;
    }
    const double other = plainCpu / double(plainCounts.shapes);
    const double text = (textCpu - other * double(textCounts.shapes)) / double(textCounts.texts);
    otherPrices.push_back(other * 1e6);
    textPrices.push_back(text * 1e6);
    ratios.push_back(text / other);
    state.SetIterationTime(textCpu);
  }
  b.engine.CloseWindow();
  const double ratio = benchratio::Median(ratios);
  state.counters["text_us"] = benchratio::Median(textPrices);
  state.counters["other_us"] = benchratio::Median(otherPrices);
  state.counters["ratio"] = ratio;
  std::fprintf(stderr,
               "drawing a text (1 MB drawings fitted into %.0f x %.0f): %.2f us against %.2f us for another "
               "object, ratio %.2f (goal <= 4); per-round ratios %.2f to %.2f (quartiles); %zu texts, %zu "
               "other objects\n",
               kPageWidth, kPageHeight, benchratio::Median(textPrices), benchratio::Median(otherPrices), ratio,
               benchratio::Quantile(ratios, 0.25), benchratio::Quantile(ratios, 0.75), textCounts.texts,
               textCounts.shapes);
}
BENCHMARK(BM_TextPriceAgainstOtherObjects)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_Text10MBOpenAndDraw(benchmark::State& state) {
  benchengine::Started& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  const std::string path = benchengine::WriteFile(b, "text10.cgm", cgmgen::CgmGenDrawing(10 << 20, 0.10, 7));
  std::vector<double> whole, draws;
  for (auto _ : state) {
    std::string error;
    const double t0 = benchratio::CpuSeconds();
    DocumentRecord* doc = b.engine.Open(path, &error);
    const double t1 = benchratio::CpuSeconds();
    if (!doc || !DrawFitted(doc)) {
      state.SkipWithError("open or draw failed");
      return;
    }
    const double t2 = benchratio::CpuSeconds();
    b.engine.CloseWindow();
    whole.push_back(t2 - t0);
    draws.push_back(t2 - t1);
    state.SetIterationTime(t2 - t0);
  }
  state.counters["open_and_draw_s"] = benchratio::Median(whole);
  state.counters["draw_s"] = benchratio::Median(draws);
  std::fprintf(stderr,
               "10 MB drawing with texts opened and drawn fitted into %.0f x %.0f: %.2f s (goal <= 5), the "
               "draw %.2f s; rounds %.2f to %.2f s\n",
               kPageWidth, kPageHeight, benchratio::Median(whole), benchratio::Median(draws),
               benchratio::Quantile(whole, 0), benchratio::Quantile(whole, 1));
}
BENCHMARK(BM_Text10MBOpenAndDraw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
