// Crossing boundary polygons: the intersection codes, and polygons that
// cross each other or themselves replaced by regions that do not cross,
// wind counterclockwise and bound the same even-odd area.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcrossing.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace dglcrossing_test {

using Poly = std::vector<std::array<double, 2>>;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

TEST(DglSegmentIntersect, Codes) {
  struct Case {
    const char* what;
    std::array<double, 2> p0, p1, q0, q1;
    int code;
    std::array<double, 2> at;
  } cases[] = {
      {"inside both", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 0, {1, 1}},
      {"at Q0", {0, 0}, {2, 0}, {1, 0}, {1, 3}, kDglCrossAtQ0, {1, 0}},
      {"at Q1", {0, 0}, {2, 0}, {1, 3}, {1, 0}, kDglCrossAtQ1, {1, 0}},
      {"at P0", {1, 0}, {1, 3}, {0, 0}, {2, 0}, kDglCrossAtP0, {1, 0}},
      {"at P1", {1, 3}, {1, 0}, {0, 0}, {2, 0}, kDglCrossAtP1, {1, 0}},
      {"corner to corner", {0, 0}, {1, 1}, {1, 1}, {2, 0}, kDglCrossAtP1 | kDglCrossAtQ0, {1, 1}},
      {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, -1, {0, 0}},
      {"beyond P", {0, 0}, {1, 0}, {2, -1}, {2, 1}, -1, {0, 0}},
      {"beyond Q", {0, 0}, {4, 0}, {2, 1}, {2, 3}, -1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double at[2] = {-9, -9};
    EXPECT_EQ(dglSegmentIntersect(at, c.p0.data(), c.p1.data(), c.q0.data(), c.q1.data()), c.code);
    if (c.code < 0) continue;
    EXPECT_DOUBLE_EQ(at[0], c.at[0]);
    EXPECT_DOUBLE_EQ(at[1], c.at[1]);
  }
}

// The u of the (u, v) image on a unit cylinder about z of the 3D chord
// between the surface points of a and b, at height v (the chord's height
// runs linearly with it): what a side stands for.
double ChordImageU(const double a[2], const double b[2], double v) {
  const double s = (v - a[1]) / (b[1] - a[1]);
  const double x = (1 - s) * std::cos(a[0]) + s * std::cos(b[0]);
  const double y = (1 - s) * std::sin(a[0]) + s * std::sin(b[0]);
  return std::atan2(y, x);
}

// Crossings are found where the surface images of the sides' 3D chords
// cross, not where the straight (u, v) sides do; where the images do not
// cross at all, the side bends. On a plane the two agree.
TEST(DglBoundaryRefineCrossing, FindsWhereTheChordImagesCross) {
  DglTestStart();
  struct Case {
    const char* what;
    bool plane;
    double p0[2], p1[2], q0[2], q1[2];
    int result;
  } cases[] = {
      {"cylinder, crossing", false, {0, 0}, {2, 1}, {0.5, 1}, {2.5, 0}, 0},
      {"cylinder, the images part", false, {0, 0}, {2, 1}, {0.45, 0.2}, {0.45, 0.3}, 1},
      {"plane", true, {0, 0}, {2, 1}, {0.5, 1}, {2.5, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dglSurface* s = c.plane ? dglSurfaceCreatePlane(kO, kX, kY, kZ) : dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);
    double naive[2], at[2], bend[2];
    const int code = dglSegmentIntersect(naive, c.p0, c.p1, c.q0, c.q1);
    ASSERT_EQ(code, 0);
    at[0] = naive[0], at[1] = naive[1];
    int side = -1;
    EXPECT_EQ(dglBoundaryRefineCrossing(s, c.p0, c.p1, c.q0, c.q1, code, at, &side, bend), c.result);
    if (c.result == 1) {
      // The bend lies on the image of that side's chord.
      EXPECT_EQ(side, 0);
      EXPECT_NEAR(bend[0], ChordImageU(c.p0, c.p1, bend[1]), 1e-6);
    } else if (c.plane) {
      EXPECT_NEAR(at[0], naive[0], 1e-12);
      EXPECT_NEAR(at[1], naive[1], 1e-12);
    } else {
      // The images' own crossing, by bisection on the height.
      double lo = std::max(std::min(c.p0[1], c.p1[1]), std::min(c.q0[1], c.q1[1]));
      double hi = std::min(std::max(c.p0[1], c.p1[1]), std::max(c.q0[1], c.q1[1]));
      auto gap = [&](double v) { return ChordImageU(c.p0, c.p1, v) - ChordImageU(c.q0, c.q1, v); };
      ASSERT_LT(gap(lo) * gap(hi), 0);
      for (int i = 0; i < 100; ++i) {
        const double m = (lo + hi) / 2;
        (gap(m) * gap(lo) > 0 ? lo : hi) = m;
      }
      const double truth[2] = {ChordImageU(c.p0, c.p1, lo), lo};
      const double before = std::hypot(naive[0] - truth[0], naive[1] - truth[1]);
      const double after = std::hypot(at[0] - truth[0], at[1] - truth[1]);
      EXPECT_GT(before, 1e-2);
      EXPECT_LT(after, 1e-5);
    }
    dglSurfaceFree(s);
  }
}

class DglCrossing : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
    face_ = dglFaceCreate();
    dglFaceSetSurface(face_, dglSurfaceCreatePlane(kO, kX, kY, kZ));
  }
  void TearDown() override {
    if (b_) dglFaceBoundaryFree(b_);
    dglFaceFree(face_);
    dglTessSettingsReset();
  }
  // The polygons (closed here) as the boundary record of a face with as
  // many loops.
  void Boundary(std::initializer_list<Poly> polys) {
    b_ = dglFaceBoundaryCreate(int32_t(polys.size()));
    b_->qu = b_->qv = 1e-11;
    for (const Poly& p : polys) {
      auto* pts = static_cast<double*>(std::malloc(sizeof(double) * 2 * (p.size() + 1)));
      for (size_t k = 0; k <= p.size(); ++k) {
        pts[2 * k] = p[k % p.size()][0];
        pts[2 * k + 1] = p[k % p.size()][1];
      }
      dglFaceBoundaryAdd(b_, pts, int32_t(p.size() + 1));
      dglFaceAddLoop(face_, dglLoopCreate());
      original_.push_back(p);
    }
  }
  static bool InsideOdd(const std::vector<Poly>& polys, double u, double v) {
    bool in = false;
    for (const Poly& p : polys)
      for (size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& c = p[(k + 1) % p.size()];
        if ((a[1] > v) != (c[1] > v) && u < a[0] + (v - a[1]) * (c[0] - a[0]) / (c[1] - a[1]))
          in = !in;
      }
    return in;
  }
  // No two sides of the result cross inside both, every polygon runs
  // counterclockwise, and a lattice of sample points is inside the result
  // exactly where it was inside the polygons given.
  void ExpectResolved() {
    std::vector<std::array<const double*, 2>> sides;
    for (int32_t i = 0; i < b_->loopCount; ++i) {
      double twice = 0;
      const double* p = b_->points[i];
      for (int32_t k = 0; k + 1 < b_->pointCounts[i]; ++k) {
        twice += (p[2 * k + 1] + p[2 * k + 3]) * (p[2 * k] - p[2 * k + 2]);
        sides.push_back({p + 2 * k, p + 2 * k + 2});
      }
      EXPECT_GT(twice, 0) << "polygon " << i;
    }
    for (size_t s = 0; s < sides.size(); ++s)
      for (size_t t = s + 1; t < sides.size(); ++t) {
        double at[2];
        EXPECT_NE(dglSegmentIntersect(at, sides[s][0], sides[s][1], sides[t][0], sides[t][1]), 0)
            << "sides " << s << " and " << t << " cross at " << at[0] << ", " << at[1];
      }
    for (double u = -0.95; u < 5; u += 0.1)
      for (double v = -0.95; v < 5; v += 0.1)
        EXPECT_EQ(dglTrimInside(b_, u, v) != 0, InsideOdd(original_, u, v)) << u << ", " << v;
  }
  dglFace* face_ = nullptr;
  dglFaceBoundary* b_ = nullptr;
  std::vector<Poly> original_;
};

TEST_F(DglCrossing, TwoCrossingSquaresBecomeRegionsThatDoNotCross) {
  Boundary({{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{1, 1}, {4, 1}, {4, 4}, {1, 4}}});
  EXPECT_EQ(dglBoundaryResolve(face_, b_), 2);
  EXPECT_GE(b_->loopCount, 2);
  // Regions of both squares: the loops can no longer be typed one by one.
  EXPECT_EQ(b_->loopFlags, nullptr);
  ExpectResolved();
}

// Allocations of the boundary succeed this many more times, then fail.
int gAllocsLeft = 0;
bool FailWhenSpent(size_t) { return gAllocsLeft-- <= 0; }

// Memory for a region that cannot be had fails the resolving: the regions
// made before it are freed (the sanitizer build sees a leak otherwise) and
// the record keeps the polygons it had, flags and all, so nothing of the
// face is lost quietly; with the memory back the same record resolves.
TEST_F(DglCrossing, MemoryThatCannotBeHadFailsAndChangesNothing) {
  Boundary({{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{1, 1}, {4, 1}, {4, 4}, {1, 4}}});
  const std::vector<double*> before(b_->points, b_->points + b_->loopCount);
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    gAllocsLeft = allowed;
    dglBoundarySetAllocFailure(FailWhenSpent);
    EXPECT_EQ(dglBoundaryResolve(face_, b_), -1);
    dglBoundarySetAllocFailure(nullptr);
    ASSERT_EQ(b_->loopCount, 2);
    EXPECT_EQ(std::vector<double*>(b_->points, b_->points + 2), before);
    EXPECT_NE(b_->loopFlags, nullptr);
  }
  EXPECT_EQ(dglBoundaryResolve(face_, b_), 2);
  ExpectResolved();
}

// On a cylinder the straight sides stand for chords whose images bend:
// polygons whose sides cross only as straight lines are left as they are
// (the side bends instead), and two that do cross are cut where the chord
// images cross.
TEST_F(DglCrossing, OnACurvedSurfaceTheChordImagesDecide) {
  dglFaceSetSurface(face_, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  Boundary({{{0, 0}, {2, 1}, {0, 1}}, {{0.45, 0.2}, {0.7, 0.25}, {0.45, 0.3}}});
  EXPECT_EQ(dglBoundaryResolve(face_, b_), 0);
  ASSERT_EQ(b_->loopCount, 2);
  EXPECT_EQ(b_->pointCounts[0], 4);
  dglFaceBoundaryFree(b_);
  b_ = nullptr;
  dglFaceFree(face_);
  face_ = dglFaceCreate();
  dglFaceSetSurface(face_, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  original_.clear();
  Boundary({{{0, 0}, {2, 1}, {0, 1}}, {{0.5, 1}, {2.5, 0}, {2.5, 1}}});
  EXPECT_GT(dglBoundaryResolve(face_, b_), 0);
  bool cut = false;
  for (int32_t i = 0; i < b_->loopCount; ++i)
    for (int32_t k = 0; k < b_->pointCounts[i]; ++k)
      cut = cut || (std::fabs(b_->points[i][2 * k] - 1.25) < 1e-9 &&
                    std::fabs(b_->points[i][2 * k + 1] - 0.581977) < 1e-6);
  EXPECT_TRUE(cut);
}

TEST_F(DglCrossing, SelfCrossingHexagonKeepsItsEvenOddArea) {
  Boundary({{{0, 0}, {2, 2}, {4, 0}, {4, 2}, {2, 0}, {0, 2}}});
  EXPECT_EQ(dglBoundaryResolve(face_, b_), 2);
  ExpectResolved();
}

TEST_F(DglCrossing, FigureEightBecomesTwoLoopsTheSecondMadeHere) {
  Boundary({{{0, 0}, {4, 2}, {4, 0}, {0, 2}}});
  b_->loopFlags[0] = kDglBoundaryReversed;
  EXPECT_GT(dglBoundaryResolve(face_, b_), 0);
  ASSERT_EQ(b_->loopCount, 2);
  EXPECT_EQ(b_->loopFlags[0], kDglBoundaryReversed);
  EXPECT_EQ(b_->loopFlags[1], kDglBoundaryMade | kDglBoundaryTrimMet);
  ExpectResolved();
}

TEST_F(DglCrossing, SliverIsDropped) {
  // A square whose last sides cross its first by a hair at a corner.
  Boundary({{{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1e-9, -1e-9}, {-1e-9, 1e-9}}});
  EXPECT_GT(dglBoundaryResolve(face_, b_), 0);
  ASSERT_EQ(b_->loopCount, 1);
  EXPECT_GE(b_->pointCounts[0], 5);
}

TEST_F(DglCrossing, PolygonsThatDoNotCrossStayAsTheyAre) {
  Boundary({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}});
  b_->loopFlags[1] = kDglBoundaryReversed;
  double* first = b_->points[0];
  EXPECT_EQ(dglBoundaryResolve(face_, b_), 0);
  EXPECT_EQ(b_->loopCount, 2);
  EXPECT_EQ(b_->points[0], first);
  EXPECT_EQ(b_->loopFlags[1], kDglBoundaryReversed);
}

// Random polygons with corners on an eighth grid (so sides often overlap,
// touch at corners or end on each other): wherever they cross, the regions
// cross no more and bound the same even-odd area, judged at points not
// within a hair of a side of the polygons given.
TEST_F(DglCrossing, RandomPolygonsKeepTheirEvenOddArea) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(0, 32);
  int resolved = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    if (b_) dglFaceBoundaryFree(b_), b_ = nullptr;
    dglFaceFree(face_);
    face_ = dglFaceCreate();
    dglFaceSetSurface(face_, dglSurfaceCreatePlane(kO, kX, kY, kZ));
    original_.clear();
    std::vector<Poly> polys(size_t(1 + trial % 3));
    for (Poly& p : polys)
      for (int k = 3 + int(rng() % 6); k > 0; --k) p.push_back({grid(rng) / 8.0, grid(rng) / 8.0});
    b_ = dglFaceBoundaryCreate(int32_t(polys.size()));
    b_->qu = b_->qv = 1e-11;
    for (const Poly& p : polys) {
      auto* pts = static_cast<double*>(std::malloc(sizeof(double) * 2 * (p.size() + 1)));
      for (size_t k = 0; k <= p.size(); ++k)
        pts[2 * k] = p[k % p.size()][0], pts[2 * k + 1] = p[k % p.size()][1];
      dglFaceBoundaryAdd(b_, pts, int32_t(p.size() + 1));
      dglFaceAddLoop(face_, dglLoopCreate());
    }
    if (dglBoundaryResolve(face_, b_) == 0) continue;
    ++resolved;
    for (double u = 0.03; u < 4; u += 0.0937)
      for (double v = 0.041; v < 4; v += 0.0871) {
        bool onSide = false;
        for (const Poly& p : polys)
          for (size_t k = 0; k < p.size() && !onSide; ++k) {
            const auto& a = p[k];
            const auto& c = p[(k + 1) % p.size()];
            const double dx = c[0] - a[0], dy = c[1] - a[1];
            const double t =
                std::clamp(((u - a[0]) * dx + (v - a[1]) * dy) / (dx * dx + dy * dy + 1e-300), 0.0, 1.0);
            onSide = std::hypot(a[0] + t * dx - u, a[1] + t * dy - v) < 1e-4;
          }
        if (!onSide) {
          ASSERT_EQ(dglTrimInside(b_, u, v) != 0, InsideOdd(polys, u, v)) << u << ", " << v;
        }
      }
    // And no two sides of the regions cross inside both any more.
    std::vector<std::array<const double*, 2>> sides;
    for (int32_t i = 0; i < b_->loopCount; ++i)
      for (int32_t k = 0; k + 1 < b_->pointCounts[i]; ++k)
        sides.push_back({b_->points[i] + 2 * k, b_->points[i] + 2 * k + 2});
    for (size_t a = 0; a < sides.size(); ++a)
      for (size_t c = a + 1; c < sides.size(); ++c) {
        double at[2];
        ASSERT_NE(dglSegmentIntersect(at, sides[a][0], sides[a][1], sides[c][0], sides[c][1]), 0)
            << "sides " << a << " and " << c << " cross at " << at[0] << ", " << at[1];
      }
  }
  EXPECT_GT(resolved, 200);
}

// Through the whole face tessellation: a plate whose one loop crosses
// itself covers both lobes, and a plate with two holes that overlap keeps
// the even-odd area (the overlap is material again), without a square
// dropped; a region that cannot be made fails the face.
TEST_F(DglCrossing, FacesWithCrossingLoopsTessellate) {
  struct Case {
    const char* what;
    std::vector<Poly> loops;
    double area;
  } cases[] = {
      {"figure eight", {{{0, 0}, {4, 2}, {4, 0}, {0, 2}}}, 4},
      {"overlapping holes",
       {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {{1, 1}, {4, 1}, {4, 4}, {1, 4}}, {{2, 2}, {5, 2}, {5, 5}, {2, 5}}},
       36 - 9 - 9 + 2 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dglFace* face = dglFaceCreate();
    dglFaceSetSurface(face, dglSurfaceCreatePlane(kO, kX, kY, kZ));
    for (const Poly& p : c.loops) {
      dglLoop* loop = dglLoopCreate();
      for (size_t k = 0; k < p.size(); ++k) {
        const auto& a = p[k];
        const auto& e = p[(k + 1) % p.size()];
        const double from[3] = {a[0], a[1], 0}, d[3] = {e[0] - a[0], e[1] - a[1], 0};
        dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(from, d)));
      }
      dglFaceAddLoop(face, loop);
    }
    dotOctree* octree = dotOctreeCreate();
    dglFaceTess ctx;
    // Without the memory for the second region the face is not
    // tessellated at all, rather than tessellated with a region missing,
    // and it is left as it was for the next try.
    gAllocsLeft = 1;
    dglBoundarySetAllocFailure(FailWhenSpent);
    EXPECT_EQ(dglFaceTessellateLevel(&ctx, octree, face, kDglTessTriangles), nullptr);
    dglBoundarySetAllocFailure(nullptr);
    dotGroup* g = dglFaceTessellateLevel(&ctx, octree, face, kDglTessTriangles);
    ASSERT_NE(g, nullptr);
    double area = 0;
    for (const dotTriangle* t = g->triangles; t; t = t->next) {
      const dotPoint *a = t->c[0]->point, *b = t->c[1]->point, *e = t->c[2]->point;
      area += 0.5 * std::fabs((b->x - a->x) * (e->y - a->y) - (b->y - a->y) * (e->x - a->x));
    }
    EXPECT_NEAR(area, c.area, 1e-5);
    EXPECT_EQ(ctx.dropped, 0);
    dotOctreeFree(octree);
    dglFaceFree(face);
  }
}

}  // namespace dglcrossing_test
