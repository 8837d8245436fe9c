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
// 3. A text against a four-point polyline, opened and drawn: one clear-text
//    metafile of 100,000 short texts 9 pixels high on the page, one of
//    100,000 four-point polylines of a like extent, and one with neither
//    (the same picture set-up), each opened and drawn fitted into the page
//    per round. The empty file's cost is taken from both; the ratio is a
//    text's over a polyline's. Goal 4.
// CPU time of the process (the work is single-threaded; the machine's load
// swings between phases of minutes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include <sstream>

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

// The clear-text metafiles of the third comparison: the picture spans
// 0..12,800 x 0..10,240 VDC units, ten to a pixel of the page, so texts of
// character height 90 stand 9 pixels high. kind: 0 neither, 1 texts, 2
// polylines; items are spread over the picture in a fixed order.
std::string TextOrPolylineClearText(int kind, int items) {
  std::ostringstream o;
  o << "BEGMF \"bench\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\nVDCTYPE integer;\n"
       "FONTLIST \"Helvetica\";\nBEGPIC \"p\";\nVDCEXT (0, 0) (12800, 10240);\nBEGPICBODY;\n"
       "TEXTFONTINDEX 1;\nCHARHEIGHT 90;\n"
       // A frame round the picture in each file: the same area drawn fitted
       // (a drawing without objects has no area to fit).
       "LINE (0, 0) (12800, 0) (12800, 10240) (0, 10240) (0, 0);\n";
  const char* stems[] = {"P-", "Valve ", "TK", "Line ", "FV-", "Pump ", "E", "Ref. "};
  for (int i = 0; i < items; ++i) {
    const int x = 200 + (i * 373) % 12000, y = 200 + (i * 531) % 9800;
    if (kind == 1) {
      o << "TEXT (" << x << ", " << y << ") final \"" << stems[i % 8] << char('0' + i % 10)
        << char('0' + (i * 7) % 10) << "\";\n";
    } else if (kind == 2) {
      o << "LINE (" << x << ", " << y << ") (" << x + 225 << ", " << y + 90 << ") (" << x + 360 << ", " << y - 20
        << ") (" << x + 230 << ", " << y + 45 << ");\n";
    }
  }
  o << "ENDPIC;\nENDMF;\n";
  return o.str();
}

void BM_TextAgainstPolylineOpenAndDraw(benchmark::State& state) {
  benchengine::Started& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("the engine did not start");
    return;
  }
  constexpr int kItems = 100000;
  const std::string empty = benchengine::WriteFile(b, "empty.cgm", TextOrPolylineClearText(0, kItems));
  const std::string texts = benchengine::WriteFile(b, "texts.cgm", TextOrPolylineClearText(1, kItems));
  const std::string lines = benchengine::WriteFile(b, "lines.cgm", TextOrPolylineClearText(2, kItems));
  bool failed = false;
  const auto openAndDraw = [&](const std::string& path) {
    std::string error;
    const double t0 = benchratio::CpuSeconds();
    DocumentRecord* doc = b.engine.Open(path, &error);
    failed |= !doc || !DrawFitted(doc);
    const double t = benchratio::CpuSeconds() - t0;
    b.engine.CloseWindow();
    return t;
  };
  std::vector<double> textPrices, linePrices, ratios;
  for (auto _ : state) {
    double textCpu = 0, lineCpu = 0;
    const double emptyCpu = openAndDraw(empty);
    benchratio::TimeBoth([&] { textCpu = openAndDraw(texts); }, [&] { lineCpu = openAndDraw(lines); });
    if (failed) {
      state.SkipWithError("open or draw failed");
      return;
    }
    const double text = (textCpu - emptyCpu) / kItems, line = (lineCpu - emptyCpu) / kItems;
    textPrices.push_back(text * 1e6);
    linePrices.push_back(line * 1e6);
    ratios.push_back(text / line);
    state.SetIterationTime(textCpu);
  }
  const double ratio = benchratio::Median(ratios);
  state.counters["text_us"] = benchratio::Median(textPrices);
  state.counters["polyline_us"] = benchratio::Median(linePrices);
  state.counters["ratio"] = ratio;
  std::fprintf(stderr,
               "opening and drawing a 9 px text: %.2f us against %.2f us for a four-point polyline (100,000 of "
               "each in a clear-text metafile, the empty file's cost taken off), ratio %.2f (goal <= 4); "
               "per-round ratios %.2f to %.2f (quartiles)\n",
               benchratio::Median(textPrices), benchratio::Median(linePrices), ratio,
               benchratio::Quantile(ratios, 0.25), benchratio::Quantile(ratios, 0.75));
}
BENCHMARK(BM_TextAgainstPolylineOpenAndDraw)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
