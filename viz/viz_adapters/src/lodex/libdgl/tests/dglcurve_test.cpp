// Analytic curves: flags from creation and ranges, evaluation with
// reversal and clamping, copies under transforms, shared members.
#include <cmath>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

namespace dglcurve_test {

class DglCurve : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
    before_ = dpgQStats(dpgQClass<dglCurve>()).useCount;
  }
  void TearDown() override {
    EXPECT_EQ(dpgQStats(dpgQClass<dglCurve>()).useCount, before_) << "curves leaked";
  }
  int before_ = 0;
};

void ExpectPoint(const dglCurve* c, double t, double x, double y, double z) {
  double p[3];
  ASSERT_EQ(dglCurveGetPoint(c, t, p), 0) << t;
  EXPECT_NEAR(p[0], x, 1e-12) << t;
  EXPECT_NEAR(p[1], y, 1e-12) << t;
  EXPECT_NEAR(p[2], z, 1e-12) << t;
}

const double kOrigin[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

TEST_F(DglCurve, FlagsFromCreationAndRanges) {
  const double zero[3] = {0, 0, 0};
  const double p[3] = {1, 2, 3};
  const double twoEqual[6] = {1, 1, 0, 1, 1, 0};
  const double triangle[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
  dglCurve* line0 = dglCurveCreateLine(p, zero);
  dglCurve* pair = dglCurveCreatePolyline(2, twoEqual);
  dglCurve* closed = dglCurveCreatePolyline(3, triangle);
  dglCurve* circle = dglCurveCreateCircle(kOrigin, kX, kY, kZ, 2);
  struct Case {
    const char* name;
    dglCurve* curve;
    uint8_t type;
    uint32_t set, clear;
    double end;
  } cases[] = {
      {"zero-direction line", line0, DGL_CURVE_DEGENERATE, kDglCurveDegenerate, kDglCurveLine, 0},
      {"two equal points", pair, DGL_CURVE_POLYLINE, kDglCurveDegenerate, kDglCurveClosed, 1},
      {"closed triangle", closed, DGL_CURVE_POLYLINE, kDglCurveClosed | kDglCurveNatural,
       kDglCurveDegenerate, 2},
      {"circle", circle, DGL_CURVE_CIRCLE, kDglCurveClosed | kDglCurveNatural, kDglCurveTrimmed,
       6.283185307179586},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.curve->type, c.type) << c.name;
    EXPECT_EQ(c.curve->flags & c.set, c.set) << c.name;
    EXPECT_EQ(c.curve->flags & c.clear, 0u) << c.name;
    EXPECT_EQ(c.curve->rangeEnd, c.end) << c.name;
  }
  double t[3];
  EXPECT_EQ(dglCurveGetTangent(line0, 0, t), -1);
  EXPECT_EQ(dpgMessages.lastError, 9013);

  // A half circle is trimmed and open; a range a hair past the whole is
  // neither trimmed nor natural, and still closed.
  const double half[2] = {0, M_PI};
  dglCurveSetRange(circle, half);
  EXPECT_EQ(circle->flags & (kDglCurveTrimmed | kDglCurveClosed), kDglCurveTrimmed);
  const double over[2] = {0, 2 * M_PI + 1e-6};
  dglCurveSetRange(circle, over);
  EXPECT_EQ(circle->flags & (kDglCurveTrimmed | kDglCurveNatural | kDglCurveClosed),
            kDglCurveClosed);
  // An empty trimmed range has no extent.
  const double empty[2] = {1, 1};
  dglCurveSetRange(circle, empty);
  EXPECT_TRUE(circle->flags & kDglCurveDegenerate);
  for (const Case& c : cases) dglCurveFree(c.curve);
}

TEST_F(DglCurve, EllipseAxesFromTheMissingOnes) {
  // Missing axisX: unit(axisY x axisZ) * |axisY| * radiusA.
  const double y2[3] = {0, 2, 0};
  dglCurve* e = dglCurveCreateEllipse(kOrigin, nullptr, y2, kZ, 3, 0.5);
  ExpectPoint(e, 0, 6, 0, 0);
  ExpectPoint(e, M_PI / 2, 0, 1, 0);
  // Missing axisZ: the unit normal of the given semi-axes.
  const auto* d = static_cast<const dglConicData*>(e->data);
  EXPECT_EQ(d->axisZ[2], 1);
  dglCurveFree(e);
  dglCurve* n = dglCurveCreateEllipse(kOrigin, kX, kY, nullptr, 1, 1);
  EXPECT_EQ(static_cast<const dglConicData*>(n->data)->axisZ[2], 1);
  dglCurveFree(n);
}

TEST_F(DglCurve, ReversedLineRunsBackwards) {
  const double p[3] = {1, 0, 0}, dir[3] = {0, 4, 0};
  dglCurve* l = dglCurveCreateLine(p, dir);
  dglCurveReverse(l);
  ExpectPoint(l, 0, 1, 4, 0);
  ExpectPoint(l, 0.25, 1, 3, 0);
  double t[3];
  ASSERT_EQ(dglCurveGetTangent(l, 0, t), 0);
  EXPECT_EQ(t[1], -1);
  dglCurveFree(l);
}

TEST_F(DglCurve, CompositeClampsAndClosesAtSharedEnds) {
  const double a[6] = {0, 0, 0, 2, 0, 0};
  const double b[9] = {2, 0, 0, 2, 2, 0, 0, 0, 0};
  dglCurve* members[2] = {dglCurveCreatePolyline(2, a), dglCurveCreatePolyline(3, b)};
  for (dglCurve* m : members) m->useCount = 1;  // the test's own holds
  dglCurveReverse(members[1]);  // runs (0,0) -> (2,2) -> (2,0)
  dglCurve* c = dglCurveCreateComposite(2, members);
  EXPECT_EQ(members[0]->useCount, 2);
  EXPECT_EQ(c->rangeEnd, 2);
  EXPECT_FALSE(c->flags & kDglCurveClosed);
  ExpectPoint(c, -1, 0, 0, 0);   // before the start: first member's start
  ExpectPoint(c, 0.5, 1, 0, 0);
  ExpectPoint(c, 1.25, 1, 1, 0); // a quarter into the reversed member
  ExpectPoint(c, 2, 2, 0, 0);    // t = count: the last member's end
  ExpectPoint(c, 7, 2, 0, 0);
  double t[3];
  ASSERT_EQ(dglCurveGetTangent(c, 1.25, t), 0);
  EXPECT_NEAR(t[0], std::sqrt(0.5), 1e-15);

  // Un-reversed, the second member ends at the origin: the composite closes.
  dglCurveReverse(members[1]);
  dglCurve* loop = dglCurveCreateComposite(2, members);
  EXPECT_TRUE(loop->flags & kDglCurveClosed);

  // A copy owns copies of the members and gives the counts back.
  const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  dglCurve* moved = dglCurveCopy(loop, shift);
  EXPECT_EQ(members[0]->useCount, 3);
  ExpectPoint(moved, 0.5, 11, 0, 0);
  ExpectPoint(loop, 0.5, 1, 0, 0);
  EXPECT_TRUE(moved->flags & kDglCurveClosed);

  for (dglCurve* m : members) dglCurveFree(m);
  dglCurveFree(c);
  dglCurveFree(loop);
  dglCurveFree(moved);
}

TEST_F(DglCurve, CopyUnderScaleKeepsTheNormalUnitAndTheRange) {
  dglCurve* circle = dglCurveCreateCircle(kOrigin, kX, kY, kZ, 1);
  const double range[2] = {0.5, 2};
  dglCurveSetRange(circle, range);
  dglCurveReverse(circle);
  const double scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
  dglCurve* copy = dglCurveCopy(circle, scale2);
  const auto* d = static_cast<const dglConicData*>(copy->data);
  EXPECT_EQ(d->axisX[0], 2);
  EXPECT_EQ(d->axisY[1], 2);
  EXPECT_EQ(d->axisZ[2], 1);
  EXPECT_EQ(copy->rangeStart, 0.5);
  EXPECT_TRUE(copy->flags & kDglCurveReversed);
  EXPECT_TRUE(copy->flags & kDglCurveTrimmed);
  ExpectPoint(copy, 0.5, 1 + 2 * std::cos(2.0), 1 + 2 * std::sin(2.0), 1);

  // A marker moves a shared curve once; the plain transform turns the
  // normal with a mirror.
  dglCurveTransform(copy, scale2, 0x10000000);
  dglCurveTransform(copy, scale2, 0x10000000);
  EXPECT_EQ(d->axisX[0], 4);
  const double mirror[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  dglCurveTransformPlain(copy, mirror);
  EXPECT_EQ(d->axisZ[2], -1);
  dglCurveFree(circle);
  dglCurveFree(copy);
}

TEST_F(DglCurve, PolylineClampsAtItsEnds) {
  const double pts[9] = {0, 0, 0, 1, 0, 0, 1, 2, 0};
  dglCurve* p = dglCurveCreatePslist(3, pts);
  ExpectPoint(p, -3, 0, 0, 0);
  ExpectPoint(p, 1.5, 1, 1, 0);
  ExpectPoint(p, 9, 1, 2, 0);
  double t[3];
  ASSERT_EQ(dglCurveGetTangent(p, 9, t), 0);
  EXPECT_EQ(t[1], 1);
  ASSERT_EQ(dglCurveGetTangent(p, -1, t), 0);
  EXPECT_EQ(t[0], 1);
  dglCurveFree(p);
}

TEST_F(DglCurve, NurbsCurvesWrapWhenPeriodicAndTransformWeightedPoints) {
  // A closed triangle of order 2 over knots 0..3: periodic.
  const double knots[6] = {0, 0, 1, 2, 3, 3};
  const double triangle[16] = {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(dglCurveCreateNurb(nullptr), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 9022);
  dnrbCurve* n = dnrbCurveCreate(2, 6, knots, 4, triangle, 0, 0);
  ASSERT_NE(n, nullptr);
  dnrbCurveSetClosure(n, 0.00001);
  ASSERT_EQ(n->closure & 0x01, 1);
  dglCurve* c = dglCurveCreateNurb(n);
  EXPECT_EQ(c->rangeEnd, 3);
  EXPECT_TRUE(c->flags & kDglCurveClosed);
  // A quarter period before the start is a quarter period before the end.
  ExpectPoint(c, -0.75, 0.75, 0.75, 0);
  ExpectPoint(c, 2.25, 0.75, 0.75, 0);
  ExpectPoint(c, 3.5, 0.5, 0, 0);

  // A rational quarter circle of radius 1: moving it keeps it a circle.
  const double w = std::sqrt(0.5);
  const double arcKnots[6] = {0, 0, 0, 1, 1, 1};
  const double arc[12] = {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1};
  dglCurve* a = dglCurveCreateNurb(dnrbCurveCreate(3, 6, arcKnots, 3, arc, 1, 0));
  const double move[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1};
  dglCurve* moved = dglCurveCopy(a, move);
  for (double t : {0.0, 0.3, 0.5, 0.9}) {
    double p[3];
    ASSERT_EQ(dglCurveGetPoint(moved, t, p), 0);
    EXPECT_NEAR(std::hypot(p[0] - 5, p[1]), 2, 1e-12) << t;
  }
  double tangent[3];
  ASSERT_EQ(dglCurveGetTangent(moved, 0, tangent), 0);
  EXPECT_NEAR(tangent[1], 1, 1e-12);
  dglCurveFree(c);
  dglCurveFree(a);
  dglCurveFree(moved);
}

}  // namespace dglcurve_test
