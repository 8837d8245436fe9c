// Chaining parameter-space curves made one by one: a loop whose curves came
// out reversed or a period away becomes a continuous chain, and a loop
// read from 3D edges alone on a closed surface ends up closed.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopchain.h"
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

}  // namespace dglloopchain_test
