// Point inversion on analytic curves and the refinement of surface
// parameters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"

namespace dglfind_test {

constexpr double kPi = std::numbers::pi;

// The conversion's tolerance for the test, unset again afterwards.
struct Tolerance {
  explicit Tolerance(double thousandths) { dglSetTolerance(thousandths); }
  ~Tolerance() { dglTessSettingsReset(); }
};

double Dist(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(DglCurveFind, PolylinesLinesAndComposites) {
  const double pts[] = {0, 0, 0, 2, 0, 0, 2, 2, 0};
  dglCurve* poly = dglCurveCreatePolyline(3, pts);
  struct Case {
    double P[3];
    double t;
  } cases[] = {
      {{1, 0.5, 0}, 0.5},   // nearest vertex: the first (a tie with the middle)
      {{3, 1, 0}, 1.5},     // the lines tie: the segment before the vertex
      {{2.5, 1.5, 0}, 1.75},
      {{-1, 0, 0}, 0},      // before the start: clamped
      {{2, 3, 0}, 2},
  };
  for (const Case& c : cases) {
    double t, q[3];
    EXPECT_EQ(dglCurveFindPoint(poly, nullptr, c.P, &t, q), kDglFindFound);
    EXPECT_DOUBLE_EQ(t, c.t) << c.P[0] << ", " << c.P[1];
  }
  // A line, and the same line reversed: the parameter runs the other way.
  const double O[3] = {1, 1, 0}, D[3] = {4, 0, 0};
  dglCurve* line = dglCurveCreateLine(O, D);
  const double P[3] = {2, 5, 0};
  double t, q[3];
  dglCurveFindPoint(line, nullptr, P, &t, q);
  EXPECT_DOUBLE_EQ(t, 0.25);
  dglCurve* back = dglCurveCreateLine(O, D);
  dglCurveReverse(back);
  dglCurveFindPoint(back, nullptr, P, &t, q);
  EXPECT_DOUBLE_EQ(t, 0.75);
  EXPECT_DOUBLE_EQ(q[0], 2);
  // A composite of the polyline and the line: member index plus fraction
  // of the member's range; the nearer member wins.
  dglCurve* members[2] = {poly, line};
  dglCurve* comp = dglCurveCreateComposite(2, members);
  const double nearLine[3] = {4, 1.2, 0};
  EXPECT_EQ(dglCurveFindPoint(comp, nullptr, nearLine, &t, q), kDglFindFound);
  EXPECT_DOUBLE_EQ(t, 1.75);
  const double nearPoly[3] = {1, -0.1, 0};
  dglCurveFindPoint(comp, nullptr, nearPoly, &t, q);
  EXPECT_DOUBLE_EQ(t, 0.25);  // polyline parameter 0.5 of its range [0, 2]
  dglCurveFree(comp);
  dglCurveFree(back);
}

TEST(DglCurveFind, ConicsAndTheirTurns) {
  const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dglCurve* circle = dglCurveCreateCircle(C, X, Y, Z, 2);
  const double P[3] = {2 * std::cos(0.1), 2 * std::sin(0.1), 0.3};
  double t, q[3];
  // Near the start of [0, 2pi]: 0.1.
  dglCurveFindPoint(circle, nullptr, P, &t, q);
  EXPECT_NEAR(t, 0.1, 1e-15);
  // A hint near 2pi brings the angle near it (2pi + 0.1), then the range
  // end takes it.
  const double hint = 2 * kPi - 0.05;
  dglCurveFindPoint(circle, &hint, P, &t, q);
  EXPECT_EQ(t, 2 * kPi);
  // On an arc over [pi, 3pi] the angle is taken into the range.
  const double range[2] = {kPi, 3 * kPi};
  dglCurveSetRange(circle, range);
  dglCurveFindPoint(circle, nullptr, P, &t, q);
  EXPECT_NEAR(t, 2 * kPi + 0.1, 1e-14);
  EXPECT_NEAR(Dist(q, std::array<double, 3>{P[0], P[1], 0}.data()), 0, 1e-14);
  // The tolerance decides between found and far.
  {
    Tolerance tol(100);  // 0.1
    EXPECT_EQ(dglCurveFindPoint(circle, nullptr, P, &t, q), kDglFindFar);
    const double on[3] = {P[0], P[1], 0.05};
    EXPECT_EQ(dglCurveFindPoint(circle, nullptr, on, &t, q), kDglFindFound);
  }
  // Dependent axes cannot be solved.
  auto* data = static_cast<dglConicData*>(circle->data);
  for (int c = 0; c < 3; ++c) data->axisZ[c] = data->axisX[c];
  EXPECT_EQ(dglCurveFindPoint(circle, nullptr, P, &t, q), -1);
  dglCurveFree(circle);
}

// The angle goes to the turn of a hint or range however far that is: a
// million turns away it still lands on the point, and values so large that
// one turn no longer changes them, or not finite at all, still end.
TEST(DglCurveFind, FarTurnsOfConics) {
  const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  const double turns = 2 * kPi * 1e6;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double range[2];
    bool hinted;
    double hint;
    double t;  // NaN: only inside the range
  } cases[] = {
      {"range a million turns on", {turns + kPi, turns + 3 * kPi}, false, 0, turns + 2 * kPi + 0.1},
      {"hint a million turns on", {0, turns + 2 * kPi}, true, turns - 0.05, turns + 0.1},
      {"range where a turn is lost in rounding", {1e300, 1e300 + 1e285}, false, 0, NAN},
      {"hint where a turn is lost in rounding", {0, 2 * kPi}, true, 1e17, NAN},
      {"infinite hint", {0, 2 * kPi}, true, inf, 0.1},
  };
  for (bool circle : {false, true}) {
    // Radii 2 and 1 for the ellipse; the point at angle 0.1 on each.
    dglCurve* conic = circle ? dglCurveCreateCircle(C, X, Y, Z, 2)
                             : dglCurveCreateEllipse(C, X, Y, Z, 2, 1);
    const double on[3] = {2 * std::cos(0.1), (circle ? 2 : 1) * std::sin(0.1), 0};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (circle ? "circle, " : "ellipse, ") << c.what);
      ASSERT_EQ(dglCurveSetRange(conic, c.range), 0);
      double t = NAN, q[3];
      const int r = dglCurveFindPoint(conic, c.hinted ? &c.hint : nullptr, on, &t, q);
      EXPECT_GE(t, conic->rangeStart);
      EXPECT_LE(t, conic->rangeEnd);
      if (std::isnan(c.t)) continue;
      EXPECT_EQ(r, kDglFindFound);
      EXPECT_NEAR(t, c.t, 1e-8);
      EXPECT_LT(Dist(q, on), 1e-8);
    }
    dglCurveFree(conic);
  }
}

TEST(DglCurveFind, NurbsEndsAndUnknownKinds) {
  dnrbKnotVector* k = dnrbKnotVectorCreateArc(0, kPi);
  dnrbControlPolygon* p = dnrbControlPolygonCreateArc(1, 0, kPi);
  dglCurve* arc = dglCurveCreateNurb(
      dnrbCurveCreate(3, k->knotCount, k->knots, p->count, p->points, 1, 0));
  dnrbKnotVectorFree(k);
  dnrbControlPolygonFree(p);
  Tolerance tol(0.001);  // 1e-6
  const double P[3] = {0, 1.5, 0};
  double t, q[3];
  EXPECT_EQ(dglCurveFindPoint(arc, nullptr, P, &t, q), kDglFindFar);
  EXPECT_NEAR(t, 0.5, 1e-6);
  EXPECT_NEAR(q[1], 1, 1e-9);
  // Just inside the start, within the snapping width: the start itself.
  double nearStart[3];
  dglCurveGetPoint(arc, 1e-8, nearStart);
  EXPECT_EQ(dglCurveFindPoint(arc, nullptr, nearStart, &t, q), kDglFindFound);
  EXPECT_EQ(t, 0);
  dglCurveFree(arc);

  DpgCapture cap;
  dglCurve* odd = dglCurveAlloc(DGL_CURVE_UNKNOWN);
  EXPECT_EQ(dglCurveFindPoint(odd, nullptr, P, &t, q), -1);
  EXPECT_EQ(dpgMessages.lastError, 9011);
  dglCurveFree(odd);
}

TEST(DglSurfaceRefine, PlaneCylinderAndFailures) {
  Tolerance tol(0.001);  // 1e-6
  const double C[3] = {1, 2, 3}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dglSurface* plane = dglSurfaceCreatePlane(C, X, Y, Z);
  double uv[2] = {0, 0}, point[3];
  double target[3];
  const double at[2] = {0.3, -0.7};
  dglSurfaceGetPoint(plane, at, target);
  EXPECT_EQ(dglSurfaceRefinePoint(uv, uv, plane, target, point), kDglRefineDone);
  EXPECT_LT(Dist(point, target), 1e-6);
  // Above the plane: the foot point, and then nothing gets nearer.
  const double above[3] = {target[0], target[1], target[2] + 2};
  uv[0] = uv[1] = 0;
  EXPECT_EQ(dglSurfaceRefinePoint(uv, uv, plane, above, point), kDglRefineGaveUp);
  EXPECT_LT(Dist(point, target), 1e-6);
  dglSurfaceFree(plane);

  // A cylinder of radius 2 about z: a point on it is reached from a start
  // a quarter radian away; one off it comes near its foot (the forward
  // differences keep a bias of about their step there).
  dglSurface* cyl = dglSurfaceCreateCylinder(C, X, Y, Z, 2, 5);
  const double on[3] = {1 + 2 * std::cos(1.0), 2 + 2 * std::sin(1.0), 4};
  const double start[2] = {0.75, 0.1};
  EXPECT_EQ(dglSurfaceRefinePoint(start, uv, cyl, on, point), kDglRefineDone);
  EXPECT_LT(Dist(point, on), 1e-6);
  double check[3];
  dglSurfaceGetPoint(cyl, uv, check);
  EXPECT_EQ(Dist(check, point), 0);
  const double off[3] = {1 + 2.2 * std::cos(1.0), 2 + 2.2 * std::sin(1.0), 4};
  EXPECT_EQ(dglSurfaceRefinePoint(start, uv, cyl, off, point), kDglRefineGaveUp);
  EXPECT_LT(Dist(point, on), 0.01);
  dglSurfaceFree(cyl);

  // A swept surface without its curve cannot be evaluated: -1, and the
  // out pair is left alone.
  DpgCapture cap;
  const double dir[3] = {0, 0, 1};
  dglSurface* bare = dglSurfaceCreateExtrusion(nullptr, dir, 1);
  double out[2] = {9, 9};
  EXPECT_EQ(dglSurfaceRefinePoint(start, out, bare, on, point), -1);
  EXPECT_EQ(out[0], 9);
  dglSurfaceFree(bare);
}

TEST(DglSurfaceRefine, DistanceThroughTheSurface) {
  const double C[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dglSurface* cyl = dglSurfaceCreateCylinder(C, X, Y, Z, 1, 1);
  dglSurfaceDistance.surface = cyl;
  dglSurfaceDistance.target[0] = 0;
  dglSurfaceDistance.target[1] = 3;
  dglSurfaceDistance.target[2] = 0.5;
  const double uv[3] = {kPi / 2, 0.5, 0};
  EXPECT_NEAR(dglSurfaceDistanceCallback(nullptr, nullptr, uv), 4, 1e-14);
  EXPECT_NEAR(dglSurfaceDistance.lastPoint[1], 1, 1e-15);
  dglSurfaceFree(cyl);
}

}  // namespace dglfind_test
