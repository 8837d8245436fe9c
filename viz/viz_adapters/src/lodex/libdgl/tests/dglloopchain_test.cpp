// Chaining parameter-space curves made one by one: a loop whose curves came
// out reversed or a period away becomes a continuous chain, and a loop
// read from 3D edges alone on a closed surface ends up closed.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopchain.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestpools.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"

namespace dglloopchain_test {

constexpr double kPi = 3.141592653589793, kTwoPi = 2 * kPi;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglLoopChain : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
  }
  void TearDown() override {
    dglLoopInfoFree(info_);
    dglFaceFree(face_);
    dglTessSettingsReset();
  }
  // Every curve starts where the one before it ends.
  void ExpectContinuous() const {
    for (int32_t i = 0; i < info_->count; ++i) {
      const int32_t n = (i + 1) % info_->count;
      EXPECT_NEAR(info_->end[i][0], info_->begin[n][0], 1e-9) << i;
      EXPECT_NEAR(info_->end[i][1], info_->begin[n][1], 1e-9) << i;
      // The record and the curves agree.
      double p[3];
      dglCurveGetPoint(info_->psCurves[n], info_->psCurves[n]->rangeStart, p);
      EXPECT_NEAR((p[0] - info_->u0) * info_->su, info_->begin[n][0], 1e-9) << n;
    }
  }
  DglPoolCheck pools_;
  dglFace* face_ = nullptr;
  dglLoopInfo* info_ = nullptr;
};

// Four sides of a rectangle on a cylinder: the second comes reversed and
// the third a period to the right; the chain puts both back, the second
// with its coedge's sense, and keeps the coedge order.
TEST_F(DglLoopChain, ReversedAndShiftedCurvesBecomeAChain) {
  face_ = dglFaceCreate();
  dglFaceSetSurface(face_, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  dglLoop* loop = dglLoopCreate();
  const std::array<double, 4> sides[4] = {
      {0, 0, 0, 1}, {0, 1, kPi, 1}, {kPi, 1, kPi, 0}, {kPi, 0, 0, 0}};
  for (const auto& s : sides) {
    const double p[3] = {s[0], s[1], 0}, d[3] = {s[2] - s[0], s[3] - s[1], 0};
    dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d)));
  }
  dglFaceAddLoop(face_, loop);
  ASSERT_EQ(dglLoopInfoCreate(face_, loop, &info_), 0);
  dglCoedge* order[4];
  for (int i = 0; i < 4; ++i) order[i] = info_->coedges[i];
  // Spoil it as curves generated one by one may come.
  dglCurveReverse(info_->psCurves[1]);
  std::swap(info_->begin[1], info_->end[1]);
  dglLoopInfoShiftCoedge(info_, 2, 1, 0);
  dglLoopInfoChain(info_, face_);
  ExpectContinuous();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(info_->coedges[i], order[i]);
  EXPECT_FALSE(info_->psCurves[1]->flags & kDglCurveReversed);
  EXPECT_EQ(info_->coedges[1]->edgeSense, 0);  // flipped with the curve
  EXPECT_NEAR(info_->begin[2][0], 0.5, 1e-9);
  EXPECT_EQ(dpgMessages.lastError, 0);
}

// On a surface closed in neither direction only reversals are made.
TEST_F(DglLoopChain, OpenSurfaceOnlyReverses) {
  face_ = dglFaceCreate();
  dglFaceSetSurface(face_, dglSurfaceCreatePlane(kO, kX, kY, kZ));
  dglLoop* loop = dglLoopCreate();
  const std::array<double, 4> sides[3] = {{0, 0, 1, 0}, {0, 1, 1, 0}, {0, 1, 0, 0}};
  for (const auto& s : sides) {
    const double p[3] = {s[0], s[1], 0}, d[3] = {s[2] - s[0], s[3] - s[1], 0};
    dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d)));
  }
  dglFaceAddLoop(face_, loop);
  ASSERT_EQ(dglLoopInfoCreate(face_, loop, &info_), 0);
  double box[2][2] = {{info_->min[0], info_->max[0]}, {info_->min[1], info_->max[1]}};
  dglLoopInfoChain(info_, face_);
  ExpectContinuous();
  dglLoopInfoMeasure(info_);
  EXPECT_EQ(info_->min[0], box[0][0]);
  EXPECT_EQ(info_->max[0], box[0][1]);
  EXPECT_EQ(info_->min[1], box[1][0]);
  EXPECT_EQ(info_->max[1], box[1][1]);
}

// Half a cylinder from its 3D edges alone: the generated curve of the cut
// at x = 1 may come out at u = 0 or at 2 pi; for the half from pi to 2 pi
// the chain must put it at 2 pi, closing the loop without a jump.
TEST_F(DglLoopChain, HalfCylinderFromEdgesCloses) {
  face_ = dglFaceCreate();
  dglFaceSetSurface(face_, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  auto line = [](const double a[3], const double b[3]) {
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    return dglEdgeCreate(dglCurveCreateLine(a, d));
  };
  auto arc = [](const double c[3], double t0, double t1) {
    dglCurve* k = dglCurveCreateCircle(c, kX, kY, nullptr, 1);
    const double r[2] = {t0, t1};
    dglCurveSetRange(k, r);
    return dglEdgeCreate(k);
  };
  const double b0[3] = {1, 0, 0}, t0[3] = {1, 0, 1}, b1[3] = {-1, 0, 0}, t1[3] = {-1, 0, 1};
  const double top[3] = {0, 0, 1};
  dglLoop* loop = dglLoopCreate();
  dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(line(b1, t1), 1, nullptr));
  dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(arc(top, kPi, kTwoPi), 1, nullptr));
  dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(line(b0, t0), 0, nullptr));
  dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(arc(kO, kPi, kTwoPi), 0, nullptr));
  dglFaceAddLoop(face_, loop);
  ASSERT_EQ(dglLoopInfoCreate(face_, loop, &info_), 0);
  ExpectContinuous();
  EXPECT_NEAR(info_->jump[0], 0, 1e-9);
  EXPECT_NEAR(info_->min[0], 0.5, 1e-6);
  EXPECT_NEAR(info_->max[0], 1, 1e-6);
}

// An octant of a sphere from its 3D edges: a quarter of the equator ending
// on the seam, a meridian up to the pole and another down from it. Where
// a curve leaves the pole its u says nothing about where it lies (every u
// is the pole): it is placed against the curve after it. The chain is
// continuous everywhere but along the pole, whichever way the curves came.
TEST_F(DglLoopChain, ACurveLeavingThePoleFollowsTheCurveAfterIt) {
  for (int rotation = 0; rotation < 3; ++rotation)
    for (int flip = 0; flip < 2; ++flip) {
      SCOPED_TRACE(rotation * 2 + flip);
      face_ = dglFaceCreate();
      dglFaceSetSurface(face_, dglSurfaceCreateSphere(kO, kX, kY, kZ, 1));
      auto arc = [](const double c[3], const double x[3], const double y[3], double t0, double t1) {
        dglCurve* k = dglCurveCreateCircle(c, x, y, nullptr, 1);
        const double r[2] = {t0, t1};
        dglCurveSetRange(k, r);
        return dglEdgeCreate(k);
      };
      const double minusY[3] = {0, -1, 0};
      dglEdge* edges[3] = {arc(kO, kX, kY, 1.5 * kPi, kTwoPi),       // equator, (0,-1,0) to (1,0,0)
                           arc(kO, kX, kZ, 0, kPi / 2),              // up from (1,0,0) to the pole
                           arc(kO, minusY, kZ, 0, kPi / 2)};         // (0,-1,0) up to the pole
      const uint8_t senses[3] = {1, 1, 0};
      dglLoop* loop = dglLoopCreate();
      for (int i = 0; i < 3; ++i) {
        const int k = (i + rotation) % 3;
        dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(edges[k], senses[k], nullptr));
      }
      if (flip) dglLoopReverse(loop);
      dglFaceAddLoop(face_, loop);
      ASSERT_EQ(dglLoopInfoCreate(face_, loop, &info_), 0);
      for (int32_t i = 0; i < info_->count; ++i) {
        const int32_t n = (i + 1) % info_->count;
        const bool atPole = std::fabs(std::fabs(info_->end[i][1] - 0.5) - 0.5) < 1e-9;
        if (!atPole) EXPECT_NEAR(info_->end[i][0], info_->begin[n][0], 1e-9) << i;
        EXPECT_NEAR(info_->end[i][1], info_->begin[n][1], 1e-9) << i;
      }
      // A quarter turn in u, not three quarters nor a turn and a quarter.
      EXPECT_NEAR(info_->max[0] - info_->min[0], 0.25, 1e-6);
      dglLoopInfoFree(info_);
      info_ = nullptr;
      dglFaceFree(face_);
      face_ = nullptr;
    }
}

// A loop that crosses both poles: each curve leaving a pole is placed
// against the fixed curve after it, not left where it came out, so the
// loop's jumps along the poles keep their widths (a quarter turn on, three
// quarters back: the loop does not wind). Had the fixed curves followed
// the ones leaving the poles instead, the jumps would have taken up the
// periods those came out off by.
TEST_F(DglLoopChain, CurvesLeavingBothPolesKeepTheJumpsAlongThePoles) {
  face_ = dglFaceCreate();
  dglFaceSetSurface(face_, dglSurfaceCreateSphere(kO, kX, kY, kZ, 1));
  dglLoop* loop = dglLoopCreate();
  struct Side {
    double a[2], b[2];
    uint32_t flags;
  };
  // (turns, v from 0 at the south pole to 1 at the north pole)
  const Side sides[6] = {{{0, 0.5}, {0.25, 0.5}, 0},
                         {{0.25, 0.5}, {0.25, 1}, kDglCurveEndUFree},
                         {{0.5, 1}, {0.5, 0.5}, kDglCurveStartUFree},
                         {{0.5, 0.5}, {0.75, 0.5}, 0},
                         {{0.75, 0.5}, {0.75, 0}, kDglCurveEndUFree},
                         {{0, 0}, {0, 0.5}, kDglCurveStartUFree}};
  const dglSurface* s = face_->surface;
  for (const Side& side : sides) {
    auto at = [s](const double t[2], double p[3]) {
      p[0] = s->rangeU[0] + t[0] * (s->rangeU[1] - s->rangeU[0]);
      p[1] = s->rangeV[0] + t[1] * (s->rangeV[1] - s->rangeV[0]);
      p[2] = 0;
    };
    double p[3], q[3];
    at(side.a, p);
    at(side.b, q);
    const double d[3] = {q[0] - p[0], q[1] - p[1], 0};
    dglCurve* c = dglCurveCreateLine(p, d);
    c->flags |= side.flags;
    dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(nullptr, 1, c));
  }
  dglFaceAddLoop(face_, loop);
  ASSERT_EQ(dglLoopInfoCreate(face_, loop, &info_), 0);
  // Spoil it: both curves leaving a pole came out a period away.
  dglLoopInfoShiftCoedge(info_, 2, 1, 0);
  dglLoopInfoShiftCoedge(info_, 5, -1, 0);
  dglLoopInfoChain(info_, face_);
  for (int32_t i = 0; i < info_->count; ++i) {
    const int32_t n = (i + 1) % info_->count;
    const double jump = info_->begin[n][0] - info_->end[i][0];
    EXPECT_NEAR(jump, i == 1 ? 0.25 : i == 4 ? -0.75 : 0, 1e-9) << i;
    EXPECT_NEAR(info_->end[i][1], info_->begin[n][1], 1e-9) << i;
  }
}

}  // namespace dglloopchain_test
