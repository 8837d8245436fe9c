// Raster decoders against the TIFF library's: a large group 4 page and a
// large set of LZW strips, decoded by our pipeline and, when the library is
// installed, by the library from the same data (loaded at run time, so the
// build needs no headers of it). Compare the pairs' times: the goal is a
// ratio of at most 1.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#define QOR_TEST_DATA "."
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
  int pixelType, type, w, h;
  std::vector<Coded> strips;
  std::string path;
};

// Codes the image once and writes it as a TIFF for the library.
Sample Make(int pixelType, int type, int w, int h) {
  Sample s{pixelType, type, w, h, {}, {}};
  PixMap pm = pixelType == 1 ? MakeMap(1, w, h, BilevelPage(w, h, 17))
                             : MakeMap(8, w, h, SmoothBytes(w, h, 1, 17));
  RasterEncodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = type;
  rec.blockMode = type == kRasterCCITTG4 ? kRasterBlockSingle : kRasterBlockStrips;
  rec.outputRowAlign = 8;
  rec.clipToMap = 1;
  rec.callback = Collect;
  rec.userData = &s.strips;
  PM_EncodeRaster(&rec);
  PM_DisposePixMap(&pm);
  TiffImage im;
  im.width = w, im.height = h, im.bits = pixelType == 1 ? 1 : 8, im.photometric = 0;
  im.compression = type == kRasterCCITTG4 ? 4 : 5;
  im.rowsPerStrip = s.strips[0].block.bottom - s.strips[0].block.top;
  for (const Coded& c : s.strips) im.strips.push_back(c.data);
  s.path = "/tmp/qor-bench-codecs-" + std::to_string(type) + ".tif";
  WriteTiff(s.path, im);
  return s;
}

const Sample& G4Page() {
  static Sample s = Make(1, kRasterCCITTG4, 4960, 7016);  // A4 at 600 dpi
  return s;
}
const Sample& LZWStrips() {
  static Sample s = Make(8, kRasterLZW, 3000, 3000);
  return s;
}

void DecodeOurs(benchmark::State& state, const Sample& s) {
  PixMap pm = MakeMap(s.pixelType, s.w, s.h);
  int64_t bytes = 0;
  for (auto _ : state) {
    RasterDecodeRec rec = DecodeRec(pm, s.type, s.pixelType == 1 ? 1 : 8);
    for (const Coded& c : s.strips) {
      rec.source = c.data.data();
      rec.sourceLength = static_cast<int32_t>(c.data.size());
      rec.area = c.block;
      PM_DecodeRasterBlock(&rec);
      bytes += static_cast<int64_t>(c.data.size());
    }
    PM_EndRasterDecode(&rec);
    benchmark::DoNotOptimize(PM_GetPixMapBits(pm)[0]);
  }
  state.SetBytesProcessed(bytes);
  PM_DisposePixMap(&pm);
}

void DecodeLibrary(benchmark::State& state, const Sample& s) {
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
  std::vector<uint8_t> buffer(static_cast<size_t>(s.w) * s.h + 16);
  int64_t bytes = 0;
  const uint32_t n = lib.numberOfStrips(tif);
  for (auto _ : state) {
    for (uint32_t k = 0; k < n; ++k) {
      lib.readEncodedStrip(tif, k, buffer.data(), -1);
      bytes += static_cast<int64_t>(s.strips[k].data.size());
    }
    benchmark::DoNotOptimize(buffer[0]);
  }
  state.SetBytesProcessed(bytes);
  lib.close(tif);
}

void BM_G4Page_Ours(benchmark::State& state) { DecodeOurs(state, G4Page()); }
void BM_G4Page_Library(benchmark::State& state) { DecodeLibrary(state, G4Page()); }
void BM_LZWStrips_Ours(benchmark::State& state) { DecodeOurs(state, LZWStrips()); }
void BM_LZWStrips_Library(benchmark::State& state) { DecodeLibrary(state, LZWStrips()); }

}  // namespace

BENCHMARK(BM_G4Page_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4Page_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZWStrips_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZWStrips_Library)->Unit(benchmark::kMillisecond);
