// Drawing benchmarks: filling and framing 10,000 polygons in a 2000 x 2000
// 32-bit port, and a 4000 x 3000 block copy between 32-bit ports.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "qor_common/gdi/port/gportdraw.h"

namespace {

std::vector<PolygonHandle> MakePolygons(int count) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> centre(0, 1999), radius(5, 60), sides(3, 9);
  std::vector<PolygonHandle> polys;
  for (int i = 0; i < count; ++i) {
    int cx = centre(rng), cy = centre(rng), r = radius(rng), n = sides(rng);
    std::vector<Point> pts;
    for (int k = 0; k <= n; ++k) {
      double a = 6.283185307 * (k % n) / n;
      pts.push_back({cx + static_cast<int32_t>(r * std::cos(a)), cy + static_cast<int32_t>(r * std::sin(a))});
    }
    PolygonHandle h = nullptr;
    GEO_NewPolygon(static_cast<int32_t>(pts.size()), &h, pts.data());
    polys.push_back(h);
  }
  return polys;
}

void BM_FillAndFramePolygons(benchmark::State& state) {
  OSG_InitPatterns();
  GPort port = nullptr;
  Rect b{0, 0, 2000, 2000};
  OSG_NewOffscreenPort(&port, &b, 50);
  OSG_SetPort(port);
  std::vector<PolygonHandle> polys = MakePolygons(10000);
  OSG_PenSize(static_cast<int16_t>(state.range(0)));
  for (auto _ : state) {
    int i = 0;
    for (PolygonHandle p : polys) {
      OSG_SetForeColor(static_cast<int16_t>(i * 37 & 255), static_cast<int16_t>(i * 11 & 255), 90);
      OSG_PaintPoly(p);
      OSG_SetForeColor(0, 0, 0);
      OSG_FramePoly(p);
      ++i;
    }
    benchmark::DoNotOptimize(OSG_GetPortBits(port));
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  for (PolygonHandle p : polys) SL_DisposeHandle(p);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
}
BENCHMARK(BM_FillAndFramePolygons)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_Blit4000x3000(benchmark::State& state) {
  GPort src = nullptr, dst = nullptr;
  Rect b{0, 0, 3000, 4000};
  OSG_NewOffscreenPort(&src, &b, 50);
  OSG_NewOffscreenPort(&dst, &b, state.range(0) ? 36 : 50);
  for (auto _ : state) {
    OSG_CopyBits(&b, dst, src, &b, 0);
    benchmark::DoNotOptimize(OSG_GetPortBits(dst));
  }
  state.SetBytesProcessed(state.iterations() * 4000LL * 3000 * 4);
  OSG_DisposePort(src);
  OSG_DisposePort(dst);
}
// 0: 32 to 32 bits; 1: 32 to 24 bits (converting).
BENCHMARK(BM_Blit4000x3000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
