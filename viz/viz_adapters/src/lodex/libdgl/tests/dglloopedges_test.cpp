// Loops made ready for tessellation: winding loops joined across a seam or
// closed at a pole, gaps closed, and loops already closed left alone. Each
// result is checked as a chain: closed in parameter space and in 3D, with
// an edge on every coedge that is not on a pole.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopedges.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestpools.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"

namespace dglloopedges_test {

constexpr double kPi = 3.141592653589793, kTwoPi = 2 * kPi;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglLoopEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
  }
  void TearDown() override {
    dglFaceFree(face_);
    dglTessSettingsReset();
  }
  dglFace* Face(dglSurface* s) {
    face_ = dglFaceCreate();
    dglFaceSetSurface(face_, s);
    return face_;
  }
  // A loop of PS lines through the given (u, v) points.
  dglLoop* Loop(std::initializer_list<std::array<double, 2>> pts) {
    dglLoop* l = dglLoopCreate();
    const std::vector<std::array<double, 2>> p(pts);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      const double a[3] = {p[i][0], p[i][1], 0}, d[3] = {p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1], 0};
      dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(a, d)));
    }
    dglFaceAddLoop(face_, l);
    return l;
  }
  static int Count(const dglLoop* l) {
    int n = 0;
    for (const dglCoedge* c = l->coedges; c; c = c->next) ++n;
    return n;
  }
  // Every loop is a closed chain in 3D, every coedge off a pole has an
  // edge, and the loop no longer jumps in parameter space.
  void ExpectReady(bool winding = true) {
    for (dglLoop* l = face_->loops; l; l = l->next) {
      if (winding) {
        // The face lies to the right of its boundary in (u, v) on a
        // surface that is not reversed: the loop runs clockwise.
        double area = 0;
        for (const dglCoedge* c = l->coedges; c; c = c->next)
          for (int i = 0; i < 8; ++i) {
            const dglCurve* ps = c->primaryPSCurve;
            const double h = (ps->rangeEnd - ps->rangeStart) / 8;
            double a[3], b[3];
            dglCurveGetPoint(ps, ps->rangeStart + i * h, a);
            dglCurveGetPoint(ps, ps->rangeStart + (i + 1) * h, b);
            area += a[0] * b[1] - b[0] * a[1];
          }
        const bool reversed = face_->surface->flags & kDglSurfaceReversed;
        EXPECT_EQ(area > 0, reversed) << area;
      }
      for (const dglCoedge* c = l->coedges; c; c = c->next) {
        const dglCoedge* n = c->next ? c->next : l->coedges;
        double a[3], b[3], pa[3], pb[3];
        dglCurveGetPoint(c->primaryPSCurve, c->primaryPSCurve->rangeEnd, a);
        dglCurveGetPoint(n->primaryPSCurve, n->primaryPSCurve->rangeStart, b);
        dglSurfaceGetPoint(face_->surface, a, pa);
        dglSurfaceGetPoint(face_->surface, b, pb);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pa[k], pb[k], 1e-6);
        if (!(c->primaryPSCurve->flags & kDglCurveOnPole)) {
          EXPECT_NE(c->edge, nullptr);
        }
      }
      dglLoopInfo* info = nullptr;
      ASSERT_EQ(dglLoopInfoCreate(face_, l, &info), 0);
      EXPECT_NEAR(info->jump[0], 0, 1e-5);
      EXPECT_NEAR(info->jump[1], 0, 1e-5);
      dglLoopInfoFree(info);
    }
  }
  // The coedges using one edge twice, in opposite senses.
  static int SeamUses(const dglLoop* l) {
    int uses = 0;
    for (const dglCoedge* c = l->coedges; c; c = c->next)
      for (const dglCoedge* o = c->next; o; o = o->next)
        if (c->edge && c->edge == o->edge && c->edgeSense != o->edgeSense) ++uses;
    return uses;
  }
  DglPoolCheck pools_;
  dglFace* face_ = nullptr;
};

TEST_F(DglLoopEdges, CylinderBandBecomesOneLoopAcrossOneSeam) {
  Face(dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  Loop({{0, 0}, {kPi, 0}, {kTwoPi, 0}});
  Loop({{kTwoPi, 1}, {kPi, 1}, {0, 1}});
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  ASSERT_NE(face_->loops, nullptr);
  EXPECT_EQ(face_->loops->next, nullptr);
  EXPECT_GE(Count(face_->loops), 6);
  EXPECT_EQ(SeamUses(face_->loops), 1);
  ExpectReady();
}

// A face that asks for it hands the edges of its finished loops to its
// shell once: the seam edge used twice is listed once, and a second call
// lists nothing more.
TEST_F(DglLoopEdges, TheFinishedEdgesGoToTheShellOnce) {
  Face(dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  for (double v : {0.0, 1.0}) {
    dglLoop* l = dglLoopCreate();
    const double c[3] = {0, 0, v};
    dglEdge* e = dglEdgeCreate(dglCurveCreateCircle(c, kX, kY, kZ, 1));
    dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(e, v == 0 ? 1 : 0, nullptr));
    dglFaceAddLoop(face_, l);
  }
  dglShell shell{};
  face_->shell = &shell;
  face_->collectEdges = 1;
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  EXPECT_EQ(face_->collectEdges, 0);
  ASSERT_NE(shell.edgeLists, nullptr);
  std::vector<dglEdge*> edges;
  for (const dglCoedge* c = face_->loops->coedges; c; c = c->next)
    if (c->edge && std::find(edges.begin(), edges.end(), c->edge) == edges.end()) edges.push_back(c->edge);
  EXPECT_EQ(shell.edgeLists->count, int(edges.size()));
  EXPECT_EQ(edges.size(), 3u);  // the two circles and the seam
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  EXPECT_EQ(shell.edgeLists->count, int(edges.size()));
  face_->shell = nullptr;
  shell.edgeLists->shell = nullptr;
  dglEdgeListFree(shell.edgeLists);
}

TEST_F(DglLoopEdges, TheJoinedBandBecomesTheRectangleInParameters) {
  Face(dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  Loop({{0, 0}, {kTwoPi, 0}});
  Loop({{kTwoPi, 1}, {0, 1}});
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  // Through the PS curves (1), and through the edges' circles projected
  // back onto the surface (2): the same rectangle.
  for (int prefer : {1, 2}) {
    double* uv = nullptr;
    double box[4];
    const int n = dglLoopToParameterPolygon(face_->surface, face_->loops, prefer, &uv, box);
    ASSERT_GE(n, 5) << prefer;
    EXPECT_EQ(uv[0], uv[2 * n - 2]);
    EXPECT_EQ(uv[1], uv[2 * n - 1]);
    const double expect[4] = {0, 0, kTwoPi, 1};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], expect[k], 1e-6) << prefer << " " << k;
    for (int i = 0; i < n; ++i) {
      const double u = uv[2 * i], v = uv[2 * i + 1];
      const double off = std::min({std::fabs(u), std::fabs(u - kTwoPi), std::fabs(v), std::fabs(v - 1)});
      EXPECT_LT(off, 1e-6) << prefer << " point " << i;
    }
    std::free(uv);
  }
}

TEST_F(DglLoopEdges, FaceBoundariesFitTheRangeAndDropCollapsedLoops) {
  dglSurface* s = Face(dglSurfaceCreatePlane(kO, kX, kY, kZ))->surface;
  dglLoop* square = Loop({{0, 0}, {0, 100}, {250, 100}, {250, 0}, {0, 0}});  // clockwise
  dglLoop* segment = Loop({{10, 10}, {20, 10}, {30, 10}, {10, 10}});
  dglLoop* triangle = Loop({{10, 20}, {20, 20}, {10, 30}, {10, 20}});
  dglFaceBoundary* b = dglFaceBoundaryCreate(3);
  ASSERT_EQ(dglFaceBoundaryConvert(face_, 0, b), 0);
  ASSERT_EQ(b->loopCount, 2);
  // Entries follow the loop list: the collapsed loop went last.
  EXPECT_EQ(face_->loops, square);
  EXPECT_EQ(face_->loops->next, triangle);
  EXPECT_EQ(face_->loops->next->next, segment);
  EXPECT_EQ(b->pointCounts[0], 5);
  EXPECT_EQ(b->loopFlags[0], kDglBoundaryReversed);
  EXPECT_EQ(b->loopFlags[1], 0);
  EXPECT_DOUBLE_EQ(b->qu, 1e-8);
  EXPECT_DOUBLE_EQ(b->qv, 1e-9);
  EXPECT_DOUBLE_EQ(s->rangeU[1], 250);
  EXPECT_DOUBLE_EQ(s->rangeV[1], 100);
  EXPECT_TRUE(s->flags & kDglSurfaceRangesFromBoundary);
  // A second call keeps what was converted.
  EXPECT_EQ(dglFaceBoundaryConvert(face_, 0, b), 0);
  EXPECT_EQ(b->loopCount, 2);
  dglFaceBoundaryFree(b);
}

TEST_F(DglLoopEdges, ConeBaseIsClosedAtTheApex) {
  Face(dglSurfaceCreateCone(kO, kX, kY, kZ, 1, 1, 1, 0));
  Loop({{0, 0}, {kTwoPi, 0}});
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  dglLoop* l = face_->loops;
  ASSERT_EQ(Count(l), 4);
  int poles = 0;
  for (const dglCoedge* c = l->coedges; c; c = c->next) {
    if (!(c->primaryPSCurve->flags & kDglCurveOnPole)) continue;
    ++poles;
    EXPECT_EQ(c->edge, nullptr);
    double p[3];
    dglCurveGetPoint(c->primaryPSCurve, c->primaryPSCurve->rangeStart, p);
    EXPECT_NEAR(p[1], 1, 1e-9);  // the apex
  }
  EXPECT_EQ(poles, 1);
  EXPECT_EQ(SeamUses(l), 1);
  ExpectReady();
}

TEST_F(DglLoopEdges, SphereCapClosesAtThePoleTheFaceCovers) {
  for (bool reversed : {false, true}) {
    dglSurface* s = dglSurfaceCreateSphere(kO, kX, kY, kZ, 1);
    if (reversed) s->flags |= kDglSurfaceReversed;
    Face(s);
    Loop({{0, 0.5}, {kTwoPi, 0.5}});
    ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
    double pole = 0;
    for (const dglCoedge* c = face_->loops->coedges; c; c = c->next)
      if (c->primaryPSCurve->flags & kDglCurveOnPole) {
        double p[3];
        dglCurveGetPoint(c->primaryPSCurve, c->primaryPSCurve->rangeStart, p);
        pole = p[1];
      }
    // A loop running forward in u bounds the cap below it; reversing the
    // surface takes the other side.
    EXPECT_NEAR(pole, reversed ? s->rangeV[1] : s->rangeV[0], 1e-9) << reversed;
    ExpectReady();
    dglFaceFree(face_);
    face_ = nullptr;
  }
}

TEST_F(DglLoopEdges, LoopsThroughPolesAreClosedAlongThem) {
  const double h = kPi / 2;
  // Only the coedges off the poles are given: the jumps at the poles are
  // the gaps. A lune from pole to pole jumps at both and gets a pole
  // segment in each; a quarter touching the north pole jumps there alone
  // and is routed along it, down a seam, once round the south pole and
  // back (five lines).
  const struct {
    const char* what;
    std::vector<std::array<double, 4>> segments;
    int added;
  } cases[] = {
      {"lune", {{0, -h, 0, h}, {kPi, h, kPi, -h}}, 2},
      {"quarter", {{0, 0, kPi, 0}, {kPi, 0, kPi, h}, {0, h, 0, 0}}, 5},
  };
  for (const auto& k : cases) {
    Face(dglSurfaceCreateSphere(kO, kX, kY, kZ, 1));
    dglLoop* l = dglLoopCreate();
    for (const auto& g : k.segments) {
      const double a[3] = {g[0], g[1], 0}, d[3] = {g[2] - g[0], g[3] - g[1], 0};
      dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(a, d)));
    }
    dglFaceAddLoop(face_, l);
    ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0) << k.what;
    EXPECT_EQ(Count(face_->loops), int(k.segments.size()) + k.added) << k.what;
    ExpectReady(false);
    dglFaceFree(face_);
    face_ = nullptr;
  }
}

TEST_F(DglLoopEdges, GapsAreClosedUnlessTheyAreWithinTolerance) {
  const struct {
    double gap;
    int coedges;
  } cases[] = {{0.0015, 3}, {0.0025, 4}, {0.3, 4}};
  dglSetTolerance(1);  // 0.001: a gap up to 0.002 is closed already
  for (const auto& k : cases) {
    Face(dglSurfaceCreatePlane(kO, kX, kY, kZ));
    Loop({{0, 0}, {1, 0}, {1, 1}, {k.gap, 0}});
    ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
    EXPECT_EQ(Count(face_->loops), k.coedges) << k.gap;
    if (k.coedges == 4) ExpectReady(false);
    dglFaceFree(face_);
    face_ = nullptr;
  }
}

TEST_F(DglLoopEdges, ADefaultLoopNeedsNoRepair) {
  Face(dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  ASSERT_NE(face_->loops, nullptr);
  EXPECT_EQ(Count(face_->loops), 4);
  EXPECT_EQ(SeamUses(face_->loops), 1);
  ExpectReady();
}

}  // namespace dglloopedges_test
