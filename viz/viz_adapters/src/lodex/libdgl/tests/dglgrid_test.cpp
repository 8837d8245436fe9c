// The tessellation grid: lattices by surface kind, shared sides without
// cracks, NURBS refinement to flatness within its depth, and the edge
// length limit.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgrid.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"

namespace dglgrid_test {

constexpr double kQ = 1e-9;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
    ctx_ = dglFaceTess{};
    ctx_.qu = ctx_.qv = kQ;
    before_ = dpgQStats(dpgQClass<dglGridVertex>()).useCount;
  }
  void TearDown() override {
    dglGridFree(&ctx_);
    if (ctx_.surface) dglSurfaceFree(ctx_.surface);
    dglTessSettingsReset();
    EXPECT_EQ(dpgQStats(dpgQClass<dglGridVertex>()).useCount, before_);
  }
  std::vector<dglGridSquare*> Squares() const {
    std::vector<dglGridSquare*> out;
    for (dglGridSquare* s = ctx_.squares; s; s = s->next) out.push_back(s);
    return out;
  }
  // The vertices of side k of a square, walked along its edges.
  static std::vector<dglGridVertex*> Side(const dglGridSquare* s, int k) {
    static const int kFrom[4] = {0, 1, 3, 0}, kTo[4] = {1, 2, 2, 3};
    const int dir = k & 1;
    std::vector<dglGridVertex*> out{s->corners[kFrom[k]]};
    while (out.back() != s->corners[kTo[k]]) {
      dglGridEdge* e = out.back()->edges[dir];
      if (!e) return {};
      out.push_back(e->to);
    }
    return out;
  }
  // Every side of every square is a chain from corner to corner, and
  // every grid vertex lies on the surface: where the mesh vertex
  // evaluation puts it, which differs from the plain evaluation only on
  // seams and poles, by rounding.
  void ExpectSound() const {
    for (const dglGridSquare* s : Squares()) {
      for (int k = 0; k < 4; ++k) EXPECT_FALSE(Side(s, k).empty()) << "side " << k << " broken";
      EXPECT_LT(s->corners[0]->u, s->corners[1]->u);
      EXPECT_LT(s->corners[0]->v, s->corners[3]->v);
    }
    for (const dglGridVertex* v = ctx_.vertices; v; v = v->next) {
      const double uv[2] = {v->u, v->v};
      double p[3];
      double q[3];
      ASSERT_EQ(dglSurfaceGetPoint(ctx_.surface, uv, p), 0);
      ASSERT_EQ(dglGridSurfacePoint(&ctx_, v->u, v->v, q), 0);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(q[k], v->point[k]);
        EXPECT_NEAR(p[k], v->point[k], 1e-9);
      }
      EXPECT_EQ(v->u, dglGridSnap(v->u, kQ));
    }
  }
  dglFaceTess ctx_{};
  int before_ = 0;
};

TEST_F(DglGrid, PlaneIsOneSquareReachingBeyondItsRanges) {
  ctx_.surface = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  const double u[2] = {0.25, 2}, v[2] = {-1, 1};
  dglSurfaceSetRanges(ctx_.surface, u, v);
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  auto squares = Squares();
  ASSERT_EQ(squares.size(), 1u);
  // Within a quantum (the margin is floored).
  EXPECT_NEAR(squares[0]->corners[0]->u, 0.25 - 100000 * kQ, 1.5 * kQ);
  EXPECT_NEAR(squares[0]->corners[2]->u, 2 + 100000 * kQ, 1.5 * kQ);
  EXPECT_NEAR(squares[0]->corners[2]->v, 1 + 100000 * kQ, 1.5 * kQ);
  ExpectSound();
}

TEST_F(DglGrid, SplitsShareTheirSides) {
  ctx_.surface = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  const double u[3] = {0, 1, 2}, v[2] = {0, 1};
  ASSERT_EQ(dglGridCreateLattice(&ctx_, 3, u, nullptr, 2, v, nullptr), 0);
  dglGridSquare* left = ctx_.squares;
  dglGridSquare* right = left->next;
  ASSERT_EQ(dglGridSquareSubDivide(&ctx_, left, 1, 0.5), 0);
  // The right neighbour's left side now holds the new vertex too.
  EXPECT_EQ(Side(right, 3).size(), 3u);
  EXPECT_EQ(left->vSplits, 1);
  EXPECT_EQ(left->next->vSplits, 1);
  // Splitting the right square at the same height reuses that vertex.
  const int before = dpgQStats(dpgQClass<dglGridVertex>()).useCount;
  ASSERT_EQ(dglGridSquareSubDivide(&ctx_, right, 1, 0.5), 0);
  EXPECT_EQ(dpgQStats(dpgQClass<dglGridVertex>()).useCount, before + 1);
  EXPECT_EQ(Squares().size(), 4u);
  // A split at a corner places nothing.
  EXPECT_EQ(dglGridSquareSubDivide(&ctx_, right, 0, 0), -1);
  ExpectSound();
}

TEST_F(DglGrid, LatticesOfTheCurvedKinds) {
  dglSetMaxChordHeight(0.01);
  struct Case {
    const char* name;
    dglSurface* (*make)();
    int minU;  // parameter lines across u at least
  } cases[] = {
      {"cylinder", [] { return dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 2); }, 20},
      {"sphere", [] { return dglSurfaceCreateSphere(kO, kX, kY, kZ, 1); }, 20},
      {"torus", [] { return dglSurfaceCreateTorus(kO, kX, kY, kZ, 3, kX, kZ, nullptr, 1); }, 30},
      {"extrusion",
       [] { return dglSurfaceCreateExtrusion(dglCurveCreateCircle(kO, kX, kY, kZ, 1), kZ, 1); },
       20},
      {"ruled",
       [] {
         const double top[3] = {0, 0, 1};
         return dglSurfaceCreateRuled(dglCurveCreateCircle(kO, kX, kY, kZ, 1),
                                      dglCurveCreateCircle(top, kX, kY, kZ, 2));
       },
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dglGridFree(&ctx_);
    if (ctx_.surface) dglSurfaceFree(ctx_.surface);
    ctx_.surface = c.make();
    ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
    int across = 0;
    for (const dglGridSquare* s : Squares())
      if (s->corners[0]->v == ctx_.squares->corners[0]->v) ++across;
    EXPECT_GE(across, c.minU);
    ExpectSound();
  }
}

// Surfaces curved both ways are cut with half the chord height, which is
// the whole process's setting: it comes back whichever way the lattice
// ends, a fatal error (here an exhausted heap) included.
TEST_F(DglGrid, ChordHeightComesBackAfterAFatalError) {
  dglSetMaxChordHeight(0.01);
  const double h = dglTess.maxChordHeight, h2 = dglTess.maxChordHeightSquared;
  ctx_.surface = dglSurfaceCreateSphere(kO, kX, kY, kZ, 1);
  // The grid's records then come from the heap only: every free one is held.
  std::vector<std::pair<void*, int>> held;
  for (int n : {dpgQClass<dglGridVertex>(), dpgQClass<dglGridEdge>(), dpgQClass<dglGridSquare>()})
    while (dpgQStats(n).freeItems > 0) held.emplace_back(dpgQAlloc(n, false), n);
  dpgSetAllocFailure([](size_t) { return true; });
  const int rc = dpgRunGuarded(7, [&] { return dglGridCreateSurfaceLattice(&ctx_); });
  dpgSetAllocFailure(nullptr);
  for (auto [item, n] : held) dpgQFree(item, n);
  EXPECT_EQ(rc, 7) << "the lattice ended fatally";
  EXPECT_EQ(dglTess.maxChordHeight, h);
  EXPECT_EQ(dglTess.maxChordHeightSquared, h2);
}

TEST_F(DglGrid, ConeGetsALineAtItsApex) {
  // Radius factor 1 at v = 0 to -1 at v = 1: the apex at v = 0.5.
  ctx_.surface = dglSurfaceCreateCone(kO, kX, kY, kZ, 1, 1, 1, -1);
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  bool apex = false;
  for (const dglGridVertex* v = ctx_.vertices; v; v = v->next) apex |= v->v == 0.5;
  EXPECT_TRUE(apex);
  ExpectSound();
}

TEST_F(DglGrid, RevolveAcrossTheAxisTurnsSquaresOver) {
  // A profile from (-1, 0, 0) to (2, 0, 1) crosses the z axis at a third.
  const double from[3] = {-1, 0, 0}, along[3] = {3, 0, 1};
  dglSetMaxEdgeLength(0.5);  // several profile points on each side
  ctx_.surface = dglSurfaceCreateRevolve(dglCurveCreateLine(from, along), kO, kZ);
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  int turned = 0, upright = 0;
  for (dglGridSquare* s : Squares()) {
    const double vm = (s->corners[0]->v + s->corners[3]->v) / 2;
    if (s->orientation)
      ++upright;
    else
      ++turned;
    // The profile's start keeps the orientation; past the axis it turns.
    EXPECT_EQ(s->orientation, vm < 1.0 / 3 ? 1 : 0) << vm;
  }
  EXPECT_GT(turned, 0);
  EXPECT_GT(upright, 0);
  // Halves keep the orientation.
  dglGridSquare* s = ctx_.squares;
  const uint8_t o = s->orientation;
  ASSERT_EQ(dglGridSquareSubDivide(&ctx_, s, 0, 0.5), 0);
  EXPECT_EQ(s->next->orientation, o);
}

TEST_F(DglGrid, NurbsRefinesToFlatnessWithinItsDepth) {
  // A flat bilinear patch stays one square.
  const double p00[3] = {0, 0, 0}, p10[3] = {1, 0, 0}, p01[3] = {0, 1, 0}, p11[3] = {1, 1, 0};
  dglSetMaxChordHeight(0.001);
  ctx_.surface = dglSurfaceCreateNurb(dnrbSurfaceCreateBilinear(p00, p10, p01, p11));
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  EXPECT_EQ(Squares().size(), 1u);
  dglGridFree(&ctx_);
  dglSurfaceFree(ctx_.surface);

  // A sphere's NURBS form: every square ends flat, or at the depth limit.
  ctx_.surface = dglSurfaceCreateNurb(
      dnrbSurfaceCreateSphere(kO, kX, kY, kZ, 1, 0, 6.283185307179586, -1.2, 1.2));
  ASSERT_NE(ctx_.surface, nullptr);
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  const auto squares = Squares();
  EXPECT_GT(squares.size(), 16u);
  for (dglGridSquare* s : squares) {
    EXPECT_LE(s->uSplits + s->vSplits, 30);
    if (s->uSplits + s->vSplits < 30) {
      EXPECT_EQ(dglGridSquareFlatness(&ctx_, s), 0);
    }
  }
  ExpectSound();
}

TEST_F(DglGrid, EdgeLengthSplitsIntoEqualParts) {
  dglSetMaxEdgeLength(1);
  ctx_.surface = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  const double u[2] = {0, 2.5}, v[2] = {0, 0.5};
  dglSurfaceSetRanges(ctx_.surface, u, v);
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  dglGridRefineEdgeLength(ctx_.squares, &ctx_);
  auto squares = Squares();
  ASSERT_EQ(squares.size(), 3u);
  const double width = squares[0]->corners[1]->u - squares[0]->corners[0]->u;
  for (const dglGridSquare* s : squares)
    EXPECT_NEAR(s->corners[1]->u - s->corners[0]->u, width, 2 * kQ);
  // Both ways: 2.5 by 2.5 gives nine.
  dglGridFree(&ctx_);
  const double tall[2] = {0, 2.5};
  dglSurfaceSetRanges(ctx_.surface, u, tall);
  ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
  dglGridRefineEdgeLength(ctx_.squares, &ctx_);
  EXPECT_EQ(Squares().size(), 9u);
  ExpectSound();
}

}  // namespace dglgrid_test
