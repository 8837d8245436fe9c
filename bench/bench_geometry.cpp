// Curve crossing benchmark: 1,000 cubic Bezier curves scattered over a
// 400 x 400 mm sheet, every pair of them crossed (499,500 pairs per run),
// in pairs per second. The reference run crosses the same pairs after
// flattening each curve once into 20 chords, with the same box pre-test
// and a plain chord-by-chord test: the ratio of the two figures is the cost
// of solving the curves exactly (tangent refinement, polynomial roots,
// rounding) over a straight-line approximation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

constexpr int kCurves = 1000;
constexpr int64_t kPairs = int64_t{kCurves} * (kCurves - 1) / 2;

struct Curves {
  std::vector<GrObjectHandle> objects;
  std::vector<std::vector<FloatPoint>> chords;  // 21 points each
  std::vector<FloatBounds> boxes;
  Curves() {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> at(0, 400), off(-40, 40);
    for (int i = 0; i < kCurves; ++i) {
      float x = at(rng), y = at(rng);
      FloatPoint3D s{x, y, 0}, c1{x + off(rng), y + off(rng), 0}, c2{x + off(rng), y + off(rng), 0},
          e{x + off(rng), y + off(rng), 0};
      GrObjectHandle h = NewBezierObject(&s, 0, &c1, &c2, &e, nullptr, 0);
      RecomputeObjectBounds(h);
      objects.push_back(h);
      std::vector<FloatPoint> p;
      for (int k = 0; k <= 20; ++k) {
        double t = k / 20.0, u = 1 - t;
        double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        p.push_back({float(b0 * s.x + b1 * c1.x + b2 * c2.x + b3 * e.x),
                     float(b0 * s.y + b1 * c1.y + b2 * c2.y + b3 * e.y)});
      }
      chords.push_back(p);
      const FloatBounds3D b = OBJ_Bounds(h);
      boxes.push_back({b.minY, b.minX, b.maxY, b.maxX});
    }
  }
  ~Curves() {
    for (GrObjectHandle h : objects) SL_DisposeHandle(h);
  }
};

const Curves& TheCurves() {
  static Curves c;
  return c;
}

bool Overlap(const FloatBounds& a, const FloatBounds& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

void BM_BezierPairsExact(benchmark::State& state) {
  const Curves& c = TheCurves();
  CurveHitList l = CHL_Growing(kIxsMaxEntries);
  int64_t crossings = 0;
  for (auto _ : state) {
    l.count = 0;
    for (int i = 0; i < kCurves; ++i)
      for (int j = i + 1; j < kCurves; ++j) {
        FindIntersections(c.objects[size_t(i)], c.objects[size_t(j)], &l);
        crossings += l.count;
        l.count = 0;
      }
  }
  CHL_Free(&l);
  benchmark::DoNotOptimize(crossings);
  state.SetItemsProcessed(state.iterations() * kPairs);
  state.counters["crossings"] = double(crossings) / double(state.iterations());
}
BENCHMARK(BM_BezierPairsExact)->Unit(benchmark::kMillisecond);

void BM_BezierPairsFlattenedReference(benchmark::State& state) {
  const Curves& c = TheCurves();
  int64_t crossings = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCurves; ++i)
      for (int j = i + 1; j < kCurves; ++j) {
        if (!Overlap(c.boxes[size_t(i)], c.boxes[size_t(j)])) continue;
        const std::vector<FloatPoint>& a = c.chords[size_t(i)];
        const std::vector<FloatPoint>& b = c.chords[size_t(j)];
        for (size_t p = 0; p + 1 < a.size(); ++p)
          for (size_t q = 0; q + 1 < b.size(); ++q)
            crossings += IntersectSegments(a[p], a[p + 1], b[q], b[q + 1], nullptr, nullptr, 0, 0);
      }
  }
  benchmark::DoNotOptimize(crossings);
  state.SetItemsProcessed(state.iterations() * kPairs);
  state.counters["crossings"] = double(crossings) / double(state.iterations());
}
BENCHMARK(BM_BezierPairsFlattenedReference)->Unit(benchmark::kMillisecond);

}  // namespace
