// Off-screen rendering and PNG coding benchmark, in megapixels per second.
//
// 1. The renderer benchmark's drawing (100,000 small filled rectangles and
//    polylines on two layers, the same recipe and seed) rendered off-screen
//    into a 4000 x 3000 pixel map of 24-bit colour, against the reference
//    of the same drawing rendered straight into a 4000 x 3000 port, made
//    once (the ratio is the cost of the off-screen glue: mapping, the new
//    map's memory, first touched by the render, and the conversion of its
//    pixels in place).
// 2. That picture encoded as a PNG file (compression level 9, no filter, as
//    the export writes it) and decoded again, against netpbm's pnmtopng
//    (compression 9) and pngtopnm on the same image, run as programs (their
//    start-up is included; it is small beside 12 megapixels).
// Each comparison runs in alternating rounds (benchratio.h) and reports the
// median of the per-round ratios. Rates are per wall-clock second (the netpbm
// runs spend their time in child processes).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "bench/benchscene.h"
#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/filter/png/pngfilter.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;  // pixels at 2 per millimetre
constexpr double kDpi = 50.8;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

struct Drawing {
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  Drawing() {
    benchscene::BuildDocument(doc.get(), benchscene::MakeShapes());
    RND_SetPainters(RND_BasicPainters());
  }
  ~Drawing() { benchscene::DisposeDocument(doc.get()); }
};

Drawing& TheDrawing() {
  static Drawing d;
  return d;
}

const FloatBounds kArea{0, 0, 1500, 2000};  // world mm: 2000 x 1500

// The off-screen render against the same render straight into a port of the
// size, in alternating rounds.
void BM_OffscreenRenderVsDirect4000x3000(benchmark::State& state) {
  Drawing& d = TheDrawing();
  const Rect r{0, 0, kHeight, kWidth};
  GPort port = benchscene::NewWorldPort(kWidth, kHeight, 2);
  bool failed = false;
  auto offscreen = [&] {
    PixMap pm = nullptr;
    failed |= RenderAreaToPixmap(d.doc.get(), &pm, &kArea, 1, kDpi, 0, 1, kPixelTypeRGB24) != 0 || !pm;
    if (pm) PM_DisposePixMap(&pm);
  };
  auto direct = [&] {
    // The zoom and display flags an off-screen render sets (pen widths in
    // pixels follow the zoom).
    const WindowPrefs saved = d.doc->prefs.window;
    d.doc->prefs.window.zoom = 2;
    d.doc->prefs.window.hotspotDisplay |= kDisplayFull;
    RenderDocument(port, d.doc.get(), &r, kRenderExport | kRenderToBitmap);
    d.doc->prefs.window = saved;
  };
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth(offscreen, direct);
    if (failed) {
      state.SkipWithError("render failed");
      break;
    }
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  OSG_DisposePort(port);
  state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
  if (!failed)
    benchratio::Report(state, rounds, "off-screen render 4000 x 3000", "direct",
                       "render into a port", "ms", 1, "-");
}
BENCHMARK(BM_OffscreenRenderVsDirect4000x3000)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// The same off-screen render drawn through OpenGL (a bitmap context read
// back into the map) against the device context's: the ratio is OpenGL's
// cost over the device context's for the same picture, read-backs included.
void BM_OffscreenOpenGLVsDeviceContext4000x3000(benchmark::State& state) {
  Drawing& d = TheDrawing();
  bool failed = false;
  auto render = [&](bool gl) {
    GLFor2DEnabled = gl;
    PixMap pm = nullptr;
    failed |= RenderAreaToPixmap(d.doc.get(), &pm, &kArea, 1, kDpi, 0, 1, kPixelTypeRGB24) != 0 || !pm;
    if (pm) PM_DisposePixMap(&pm);
    GLFor2DEnabled = false;
  };
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth([&] { render(true); }, [&] { render(false); });
    if (failed) {
      state.SkipWithError("render failed");
      break;
    }
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
  if (!failed)
    benchratio::Report(state, rounds, "off-screen OpenGL render 4000 x 3000", "dc",
                       "through the device context", "ms", 1, "-");
}
BENCHMARK(BM_OffscreenOpenGLVsDeviceContext4000x3000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

struct Picture {
  PixMap pm = nullptr;
  std::string dir;
  Picture() {
    RenderAreaToPixmap(TheDrawing().doc.get(), &pm, &kArea, 1, kDpi, 0, 1, kPixelTypeRGB24);
    std::string t = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qorbenchXXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    dir = mkdtemp(buf.data());
    // The same pixels as a PPM for netpbm, and as our PNG for decoding.
    FILE* f = std::fopen((dir + "/in.ppm").c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::fwrite(PM_GetPixMapBits(pm) + size_t(y) * PM_GetRowBytes(pm), 1, kWidth * 3, f);
    std::fclose(f);
    Write(dir + "/in.png");
  }
  ~Picture() {
    PM_DisposePixMap(&pm);
    std::filesystem::remove_all(dir);
  }
  int Write(const std::string& path) {
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    int status = OS_OpenFile(&file, kFileOpenWrite, true);
    if (status == 0) status = PNG_WritePixmapToFile(pm, 100, &file, 0);
    OS_CloseFile(&file);
    return status;
  }
};

Picture& ThePicture() {
  static Picture p;
  return p;
}

// Our PNG encoder against pnmtopng on the same picture, alternating.
void BM_PngEncodeVsNetpbm(benchmark::State& state) {
  Picture& p = ThePicture();
  const std::string cmd = "pnmtopng -compression 9 " + p.dir + "/in.ppm > " + p.dir + "/n.png 2>/dev/null";
  bool failed = false;
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth([&] { failed |= p.Write(p.dir + "/out.png") != 0; },
                                       [&] { failed |= std::system(cmd.c_str()) != 0; });
    if (failed) {
      state.SkipWithError("encode failed");
      break;
    }
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
  if (!failed) benchratio::Report(state, rounds, "PNG encode 12 MP", "netpbm", "pnmtopng", "ms", 0, "-");
}
BENCHMARK(BM_PngEncodeVsNetpbm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Our PNG decoder against pngtopnm on the same file, alternating.
void BM_PngDecodeVsNetpbm(benchmark::State& state) {
  Picture& p = ThePicture();
  const std::string cmd = "pngtopnm " + p.dir + "/in.png > " + p.dir + "/n.ppm 2>/dev/null";
  bool failed = false;
  auto ours = [&] {
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8((p.dir + "/in.png").c_str()).c_str(), &file);
    OS_OpenFile(&file, kFileOpenRead, false);
    PixMap back = nullptr;
    failed |= PNG_ReadPixmapFromFile(&file, &back, nullptr, nullptr) != 0;
    OS_CloseFile(&file);
    if (back) PM_DisposePixMap(&back);
  };
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth(ours, [&] { failed |= std::system(cmd.c_str()) != 0; });
    if (failed) {
      state.SkipWithError("decode failed");
      break;
    }
    rounds.Add(a, b, 1e3);
    state.SetIterationTime(a);
  }
  state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
  if (!failed) benchratio::Report(state, rounds, "PNG decode 12 MP", "netpbm", "pngtopnm", "ms", 0, "-");
}
BENCHMARK(BM_PngDecodeVsNetpbm)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
