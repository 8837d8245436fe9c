// Drawing benchmarks: filling and framing 10,000 polygons in a 2000 x 2000
// 32-bit port beside cairo drawing the same polygons, and warm 4000 x 3000 block copies between ports of 32, 24
// and 16 bits beside pixman's copies of the same bytes.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/benchratio.h"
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

// The port's joins and caps (gport.h codes) and cairo's of the same shape.
struct PenShape {
  int16_t cap, join;
  cairo_line_cap_t cairoCap;
  cairo_line_join_t cairoJoin;
  const char* name;
};
constexpr PenShape kPenShapes[] = {
    {kPenCapFlat, kPenJoinMiter, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, "flat caps, miter joins"},
    {kPenCapRound, kPenJoinRound, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND, "round caps and joins"},
};

// 10,000 polygons filled (even-odd) and framed in a 2000 x 2000 32-bit port,
// against cairo drawing the same polygons into an image of the same size
// with antialiasing off, the same fill rule and a pen of the same width,
// caps and joins, its centre line where ours runs (pixel centres for odd
// widths). The sides alternate, one full drawing each per iteration; the
// time reported is ours, counters give both medians and the median of the
// per-iteration ratios. Arguments: pen width, pen shape (kPenShapes). Goal:
// at most 1.0 times cairo.
void BM_FillAndFramePolygons(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const PenShape& shape = kPenShapes[state.range(1)];
  constexpr int kCount = 10000, kSide = 2000;
  OSG_InitPatterns();
  GPort port = nullptr;
  Rect b{0, 0, kSide, kSide};
  if (OSG_NewOffscreenPort(&port, &b, 50) != 0) {
    state.SkipWithError("no port");
    return;
  }
  OSG_SetPort(port);
  std::vector<PolygonHandle> polys = MakePolygons(kCount);
  OSG_PenSize(static_cast<int16_t>(width));
  OSG_PenCap(shape.cap);
  OSG_PenJoin(shape.join);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
  cairo_t* cr = cairo_create(target);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, shape.cairoCap);
  cairo_set_line_join(cr, shape.cairoJoin);
  const double centre = width % 2 ? 0.5 : 0.0;
  auto path = [&](PolygonHandle p, double offset) {
    const Point* pts = GEO_PolygonPoints(p);
    int32_t n = GEO_PolygonHeader(p)->count;
    cairo_new_path(cr);
    cairo_move_to(cr, pts[0].x + offset, pts[0].y + offset);
    for (int32_t k = 1; k < n; ++k) cairo_line_to(cr, pts[k].x + offset, pts[k].y + offset);
    cairo_close_path(cr);
  };
  auto ours = [&] {
    int i = 0;
    for (PolygonHandle p : polys) {
      OSG_SetForeColor(static_cast<int16_t>(i * 37 & 255), static_cast<int16_t>(i * 11 & 255), 90);
      OSG_PaintPoly(p);
      OSG_SetForeColor(0, 0, 0);
      OSG_FramePoly(p);
      ++i;
    }
  };
  auto theirs = [&] {
    int i = 0;
    for (PolygonHandle p : polys) {
      cairo_set_source_rgb(cr, (i * 37 & 255) / 255.0, (i * 11 & 255) / 255.0, 90 / 255.0);
      path(p, 0);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      path(p, centre);
      cairo_stroke(cr);
      ++i;
    }
    cairo_surface_flush(target);
  };
  ours();  // first touch of both images, outside the timing
  theirs();
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [x, y] = benchratio::TimeBoth(ours, theirs);
    rounds.Add(x, y, 1e3);
    state.SetIterationTime(x);
  }
  benchmark::DoNotOptimize(OSG_GetPortBits(port));
  state.SetItemsProcessed(state.iterations() * kCount);
  benchratio::Report(state, rounds, "polygons, pen " + std::to_string(width) + ", " + shape.name,
                     "cairo", "cairo", "ms", 1, "1.0");
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  for (PolygonHandle p : polys) SL_DisposeHandle(p);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
}
BENCHMARK(BM_FillAndFramePolygons)
    ->Args({1, 0})
    ->Args({5, 0})
    ->Args({5, 1})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// Depth of a port of each pixel type, and pixman's format of the same bytes.
struct DepthCase {
  int pixelType;
  int bytes;
  pixman_format_code_t format;
};
constexpr DepthCase kDepths[] = {{50, 4, PIXMAN_x8r8g8b8}, {36, 3, PIXMAN_r8g8b8}, {22, 2, PIXMAN_x1r5g5b5}};

// A warm 4000 x 3000 copy between two ports (made and first touched before
// timing) against pixman's source composite of the same bytes between the
// same formats, alternating one copy of each per iteration. The time
// reported is ours; counters give both medians and the median of the
// per-iteration ratios. Arguments: source and destination depth index
// (32, 24, 16 bits). Goal: at most 1.5 times pixman.
void BM_Copy4000x3000VsPixman(benchmark::State& state) {
  const DepthCase& from = kDepths[state.range(0)];
  const DepthCase& to = kDepths[state.range(1)];
  constexpr int kW = 4000, kH = 3000;
  GPort src = nullptr, dst = nullptr;
  Rect b{0, 0, kH, kW};
  if (OSG_NewOffscreenPort(&src, &b, from.pixelType) != 0 ||
      OSG_NewOffscreenPort(&dst, &b, to.pixelType) != 0) {
    state.SkipWithError("no ports");
    return;
  }
  uint8_t* srcBits = OSG_GetPortBits(src);
  const int srcStride = kW * from.bytes, dstStride = kW * to.bytes;
  std::mt19937 rng(11);
  for (size_t i = 0; i < static_cast<size_t>(srcStride) * kH; i += 4) {
    uint32_t r = rng();
    std::memcpy(srcBits + i, &r, std::min<size_t>(4, static_cast<size_t>(srcStride) * kH - i));
  }
  std::vector<uint32_t> refBits(static_cast<size_t>(dstStride) * kH / 4);
  pixman_image_t* refSrc = pixman_image_create_bits(from.format, kW, kH,
                                                    reinterpret_cast<uint32_t*>(srcBits), srcStride);
  pixman_image_t* refDst = pixman_image_create_bits(to.format, kW, kH, refBits.data(), dstStride);
  auto ours = [&] { OSG_CopyBits(&b, dst, src, &b, 0); };
  auto theirs = [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, refSrc, nullptr, refDst, 0, 0, 0, 0, 0, 0, kW, kH);
  };
  ours();  // first touch of every page, outside the timing
  theirs();
  benchratio::Rounds rounds;
  for (auto _ : state) {
    auto [x, y] = benchratio::TimeBoth(ours, theirs);
    rounds.Add(x, y, 1e3);
    state.SetIterationTime(x);
  }
  benchmark::DoNotOptimize(OSG_GetPortBits(dst));
  benchmark::DoNotOptimize(refBits.data());
  benchratio::Report(state, rounds,
                     "copy " + std::to_string(from.bytes * 8) + " to " + std::to_string(to.bytes * 8) + " bits",
                     "pixman", "pixman", "ms", 2, "1.5");
  pixman_image_unref(refSrc);
  pixman_image_unref(refDst);
  OSG_DisposePort(src);
  OSG_DisposePort(dst);
}
BENCHMARK(BM_Copy4000x3000VsPixman)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 2})
    ->Args({2, 0})
    ->Args({1, 2})
    ->Args({2, 1})
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
