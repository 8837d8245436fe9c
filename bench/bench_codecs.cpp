// Raster decoders against the TIFF library's, alternating one decode of
// each per iteration on the same coded data: group 4 pages (a ruled page of
// text and tables like a scanned document, and a synthetic page with noise)
// and LZW strips (an RGB photo-like image with the horizontal predictor,
// and 8-bit grey without it). The library is loaded at run time, so the
// build needs no headers of it. Before timing, both sides' pixels are
// checked against the image coded; while timing, every status and byte
// count is. Each comparison prints both medians and the median of the
// per-iteration ratios: the goal is a ratio of at most 1.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#define QOR_TEST_DATA "."
#include "bench/benchratio.h"
#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/tests/codecpipe.h"

using namespace codectest;

namespace {

// The few library entry points used, looked up by name.
struct TiffLibrary {
  void* (*open)(const char*, const char*) = nullptr;
  void (*close)(void*) = nullptr;
  int64_t (*readEncodedStrip)(void*, uint32_t, void*, int64_t) = nullptr;
  uint32_t (*numberOfStrips)(void*) = nullptr;
  bool ok = false;
  TiffLibrary() {
    void* lib = dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    open = reinterpret_cast<decltype(open)>(dlsym(lib, "TIFFOpen"));
    close = reinterpret_cast<decltype(close)>(dlsym(lib, "TIFFClose"));
    readEncodedStrip = reinterpret_cast<decltype(readEncodedStrip)>(dlsym(lib, "TIFFReadEncodedStrip"));
    numberOfStrips = reinterpret_cast<decltype(numberOfStrips)>(dlsym(lib, "TIFFNumberOfStrips"));
    ok = open && close && readEncodedStrip && numberOfStrips;
  }
};

const TiffLibrary& Library() {
  static TiffLibrary lib;
  return lib;
}

struct Sample {
  int pixelType = 0, type = 0, w = 0, h = 0, spp = 1;
  Bytes samples;  // what a decode must give: packed rows, spp samples a pixel
  std::vector<Coded> strips;
  std::string path;
  std::string error;  // set when the sample could not be made
};

// The sample files go to a private folder removed at exit.
// (A plain array: the exit hook runs after static strings are destroyed.)
char gSampleDir[512];

std::string SampleFolder() {
  static bool made = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(gSampleDir, sizeof gSampleDir, "%s/qorbenchcodecsXXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(gSampleDir)) return false;
    std::atexit([] {
      std::string rm = std::string("rm -rf '") + gSampleDir + "'";
      if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove the samples\n");
    });
    return true;
  }();
  return made ? std::string(gSampleDir) : std::string();
}

// Map bytes of a pixel's samples: 32-bit maps hold x, red, green, blue.
size_t SampleOffset(int pixelType, int x, int k) {
  return pixelType == 50 ? static_cast<size_t>(x) * 4 + 1 + k : static_cast<size_t>(x);
}

PixMap MapOf(const Sample& s) {
  if (s.pixelType != 50) return MakeMap(s.pixelType, s.w, s.h, s.samples);
  PixMap pm = MakeMap(s.pixelType, s.w, s.h);
  if (!pm) return nullptr;
  for (int y = 0; y < s.h; ++y) {
    uint8_t* row = PM_GetPixMapBits(pm) + static_cast<size_t>(y) * PM_GetRowBytes(pm);
    for (int x = 0; x < s.w; ++x)
      for (int k = 0; k < 3; ++k)
        row[SampleOffset(50, x, k)] = s.samples[(static_cast<size_t>(y) * s.w + x) * 3 + k];
  }
  return pm;
}

Bytes SamplesOf(PixMap pm, const Sample& s) {
  if (s.pixelType != 50) return MapRows(pm);
  Bytes out(static_cast<size_t>(s.w) * s.h * 3);
  for (int y = 0; y < s.h; ++y) {
    const uint8_t* row = PM_GetPixMapBits(pm) + static_cast<size_t>(y) * PM_GetRowBytes(pm);
    for (int x = 0; x < s.w; ++x)
      for (int k = 0; k < 3; ++k)
        out[(static_cast<size_t>(y) * s.w + x) * 3 + k] = row[SampleOffset(50, x, k)];
  }
  return out;
}

// Codes the samples once and writes them as a TIFF for the library.
Sample Make(int pixelType, int type, int w, int h, Bytes samples, const char* name) {
  Sample s;
  s.pixelType = pixelType, s.type = type, s.w = w, s.h = h, s.spp = pixelType == 50 ? 3 : 1;
  s.samples = std::move(samples);
  PixMap pm = MapOf(s);
  if (!pm) {
    s.error = "no map";
    return s;
  }
  RasterEncodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = type;
  rec.blockMode = type == kRasterCCITTG4 ? kRasterBlockSingle : kRasterBlockStrips;
  rec.outputRowAlign = 8;
  rec.clipToMap = 1;
  rec.callback = Collect;
  rec.userData = &s.strips;
  int status = PM_EncodeRaster(&rec);
  PM_DisposePixMap(&pm);
  if (status != 0 || s.strips.empty()) {
    s.error = "encoding failed";
    return s;
  }
  TiffImage im;
  im.width = w, im.height = h, im.bits = pixelType == 1 ? 1 : 8, im.samples = s.spp;
  im.photometric = pixelType == 50 ? 2 : (pixelType == 1 ? 0 : 1);
  im.compression = type == kRasterCCITTG4 ? 4 : 5;
  im.predictor = type == kRasterLZWPredictor ? 2 : 1;
  im.rowsPerStrip = s.strips[0].block.bottom - s.strips[0].block.top;
  for (const Coded& c : s.strips) im.strips.push_back(c.data);
  s.path = SampleFolder() + "/" + name + ".tif";
  if (SampleFolder().empty() || !WriteTiff(s.path, im)) s.error = "cannot write the sample";
  return s;
}

// A page as scanned documents look: margins, lines of words made of
// glyph-like strokes, a ruled table with words in its cells, rules.
Bytes DocumentPage(int w, int h) {
  const int rb = (w + 7) / 8;
  Bytes rows(static_cast<size_t>(rb) * h, 0);
  auto box = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
        rows[static_cast<size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  };
  std::mt19937 rng(4);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // One glyph of height gh at x, baseline y: stems and bars of pen 5.
  auto glyph = [&](int x, int y, int gw, int gh) {
    int shape = pick(0, 5);
    box(x, y - gh, x + 5, y);                                  // stem
    if (shape & 1) box(x + gw - 5, y - gh, x + gw, y);         // second stem
    if (shape & 2) box(x, y - gh, x + gw, y - gh + 5);         // top bar
    if (shape & 4) box(x, y - 5, x + gw, y);                   // foot
    if (shape == 3) box(x, y - gh / 2 - 2, x + gw, y - gh / 2 + 3);
    if (pick(0, 4) == 0) box(x, y - gh - 14, x + 5, y - gh);   // ascender
  };
  auto words = [&](int x0, int x1, int y, int gh) {
    for (int x = x0; x < x1 - 40;) {
      int letters = pick(2, 9);
      for (int i = 0; i < letters && x < x1 - 30; ++i) {
        int gw = pick(gh / 2, gh);
        glyph(x, y, gw, gh);
        x += gw + 6;
      }
      x += pick(18, 30);
    }
  };
  const int left = 350, right = w - 350;
  int y = 400;
  words(left, left + (right - left) / 2, y, 48);  // a heading
  y += 140;
  box(left, y, right, y + 4);
  y += 80;
  auto paragraph = [&](int lines) {
    for (int i = 0; i < lines && y < h - 400; ++i, y += 62)
      words(left + (i == 0 ? 60 : 0), i == lines - 1 ? left + (right - left) * 2 / 3 : right, y, 30);
    y += 50;
  };
  paragraph(9);
  paragraph(14);
  // A table of 12 rows and 5 columns, 3-pixel rules, words in the cells.
  const int rowH = 90, cols = 5, tableTop = y;
  for (int r = 0; r <= 12; ++r) box(left, tableTop + r * rowH, right, tableTop + r * rowH + 3);
  for (int c = 0; c <= cols; ++c) {
    int x = left + c * (right - left) / cols;
    box(x, tableTop, x + 3, tableTop + 12 * rowH + 3);
  }
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < cols; ++c) {
      int x = left + c * (right - left) / cols;
      words(x + 20, x + pick(200, (right - left) / cols - 20), tableTop + r * rowH + 62, 30);
    }
  y = tableTop + 12 * rowH + 120;
  paragraph(12);
  paragraph(10);
  box(left, h - 300, right, h - 297);
  words(left, left + 600, h - 220, 24);  // a footer
  return rows;
}

// A photo-like RGB image: smooth shading of a few broad shapes, edges
// between them, and a little sensor noise.
Bytes PhotoLike(int w, int h) {
  Bytes out(static_cast<size_t>(w) * h * 3);
  std::mt19937 rng(9);
  std::normal_distribution<double> noise(0, 2.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      double sky = 150 + 80 * v, ground = 60 + 40 * std::sin(9 * u) * std::cos(7 * v);
      double horizon = 0.55 + 0.05 * std::sin(11 * u);
      bool disc = (u - 0.3) * (u - 0.3) + (v - 0.35) * (v - 0.35) < 0.02;
      double base = v < horizon ? sky : ground;
      double rgb[3] = {base * 0.7, base * 0.85, v < horizon ? base : base * 0.5};
      if (disc) rgb[0] = 230, rgb[1] = 200, rgb[2] = 90;
      for (int k = 0; k < 3; ++k)
        out[(static_cast<size_t>(y) * w + x) * 3 + k] =
            static_cast<uint8_t>(std::clamp(rgb[k] + 20 * u * k + noise(rng), 0.0, 255.0));
    }
  return out;
}

const Sample& DocumentG4() {
  static Sample s = Make(1, kRasterCCITTG4, 4960, 7016, DocumentPage(4960, 7016), "g4-document");
  return s;
}
const Sample& NoiseG4() {
  static Sample s = Make(1, kRasterCCITTG4, 4960, 7016, BilevelPage(4960, 7016, 17), "g4-noise");
  return s;
}
const Sample& PhotoLZWPredictor() {
  static Sample s = Make(50, kRasterLZWPredictor, 3000, 3000, PhotoLike(3000, 3000), "lzw-rgb-predictor");
  return s;
}
const Sample& GreyLZW() {
  static Sample s = Make(8, kRasterLZW, 3000, 3000, SmoothBytes(3000, 3000, 1, 17), "lzw-grey");
  return s;
}

// One decode of ours into pm; false on any status but success.
bool DecodeOurs(const Sample& s, PixMap pm) {
  RasterDecodeRec rec = DecodeRec(pm, s.type, s.pixelType == 1 ? 1 : 8, s.spp);
  if (s.spp == 3) rec.colorModel = kRasterModelRGB;
  bool ok = true;
  for (const Coded& c : s.strips) {
    rec.source = c.data.data();
    rec.sourceLength = static_cast<int32_t>(c.data.size());
    rec.area = c.block;
    ok = PM_DecodeRasterBlock(&rec) == 0 && ok;
  }
  return PM_EndRasterDecode(&rec) == 0 && ok;
}

// One decode by the library into out (sized for the whole image); false
// when a strip fails or the bytes do not add up to the image.
bool DecodeLibrary(const Sample& s, void* tif, uint32_t strips, Bytes* out) {
  const TiffLibrary& lib = Library();
  size_t at = 0;
  for (uint32_t k = 0; k < strips; ++k) {
    int64_t n = lib.readEncodedStrip(tif, k, out->data() + at, static_cast<int64_t>(out->size() - at));
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return at == s.samples.size();
}

void Compare(benchmark::State& state, const Sample& s, const char* what) {
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const TiffLibrary& lib = Library();
  if (!lib.ok) {
    state.SkipWithError("the TIFF library is not installed");
    return;
  }
  void* tif = lib.open(s.path.c_str(), "r");
  if (!tif) {
    state.SkipWithError("the TIFF library cannot open the sample");
    return;
  }
  const uint32_t strips = lib.numberOfStrips(tif);
  PixMap pm = MakeMap(s.pixelType, s.w, s.h);
  Bytes theirs(s.samples.size());
  // Both must give the image before their speed means anything.
  bool ok = strips == s.strips.size() && pm && DecodeOurs(s, pm) && SamplesOf(pm, s) == s.samples &&
            DecodeLibrary(s, tif, strips, &theirs) && theirs == s.samples;
  if (!ok) {
    state.SkipWithError("a decoder does not give the image");
  } else {
    benchratio::Rounds rounds;
    for (auto _ : state) {
      bool oursOk = false, libOk = false;
      auto [x, y] = benchratio::TimeBoth([&] { oursOk = DecodeOurs(s, pm); },
                                         [&] { libOk = DecodeLibrary(s, tif, strips, &theirs); });
      if (!oursOk || !libOk) {
        state.SkipWithError("a decode failed");
        ok = false;
        break;
      }
      rounds.Add(x, y, 1e3);
      state.SetIterationTime(x);
    }
    if (ok) benchratio::Report(state, rounds, what, "library", "TIFF library", "ms", 2, "1");
  }
  if (pm) PM_DisposePixMap(&pm);
  lib.close(tif);
}

void BM_G4DocumentPage(benchmark::State& state) { Compare(state, DocumentG4(), "G4 document page"); }
void BM_G4NoisePage(benchmark::State& state) { Compare(state, NoiseG4(), "G4 noise page"); }
void BM_LZWPredictorRGBPhoto(benchmark::State& state) {
  Compare(state, PhotoLZWPredictor(), "LZW+predictor RGB photo");
}
void BM_LZWGrey(benchmark::State& state) { Compare(state, GreyLZW(), "LZW grey"); }

}  // namespace

BENCHMARK(BM_G4DocumentPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4NoisePage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZWPredictorRGBPhoto)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZWGrey)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
