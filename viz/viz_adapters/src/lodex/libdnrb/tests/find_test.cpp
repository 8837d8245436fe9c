// Point inversion on NURBS curves and surfaces: foot points against brute
// force sampling, the stopping rules, closed curves, two valleys and poles.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/tests/dnrbtestcurves.h"

namespace find_test {

constexpr double kPi = std::numbers::pi;

double Dist2(const double a[3], const double b[3]) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
         (a[2] - b[2]) * (a[2] - b[2]);
}

TEST(DnrbCurveFind, FootPointsAgainstBruteForce) {
  // Points a little off the curve, where the boundary code asks: the search
  // must find the nearest point of a fine sampling, as a foot point.
  dnrbCurve* c = DnrbWavyCubic();
  std::mt19937 rng(122);
  std::uniform_real_distribution<double> at(0, 2), off(-0.1, 0.1);
  for (int n = 0; n < 40; ++n) {
    double base[3];
    dnrbCurveGetPoint(c, at(rng), base);
    const double P[3] = {base[0] + off(rng), base[1] + off(rng), base[2] + off(rng)};
    double t, q[3];
    EXPECT_EQ(dnrbCurveFindPoint(c, 1e-9, nullptr, nullptr, P, &t, q), 1);
    double check[3];
    dnrbCurveGetPoint(c, t, check);
    EXPECT_EQ(Dist2(check, q), 0);
    // A foot point (or an end), and no point of a fine sampling nearer.
    double bestBrute = 1e300;
    for (int i = 0; i <= 20000; ++i) {
      double p[3];
      dnrbCurveGetPoint(c, 2.0 * i / 20000, p);
      bestBrute = std::min(bestBrute, Dist2(p, P));
    }
    double d[3][3];
    dnrbCurveGetDerivatives(c, t, 1, d);
    const double E[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
    const double cosine = (E[0] * d[1][0] + E[1] * d[1][1] + E[2] * d[1][2]) /
                          std::sqrt(Dist2(q, P) * (d[1][0] * d[1][0] + d[1][1] * d[1][1] +
                                                   d[1][2] * d[1][2]));
    const bool foot = std::fabs(cosine) < 1e-4 || t == 0 || t == 2;
    EXPECT_TRUE(foot) << "t " << t << " cosine " << cosine;
    EXPECT_LE(Dist2(q, P), bestBrute * (1 + 1e-6) + 1e-12);
  }
  dnrbCurveFree(c);
}

TEST(DnrbCurveFind, StoppingRulesEndsAndClosedCurves) {
  dnrbCurve* c = DnrbWavyCubic();
  // Without a tolerance the nearest sample comes back unrefined.
  const double P[3] = {3.1, 2.2, -0.4};
  double t, q[3];
  dnrbCurveFindPoint(c, FLT_MAX, nullptr, nullptr, P, &t, q);
  EXPECT_EQ(t, dnrbCurveNearestSample(c, P));
  bool isSample = false;
  for (int i = 0; i < c->samples->count; ++i) isSample |= c->samples->params[i] == t;
  EXPECT_TRUE(isSample);
  // A point on the curve at a knot: that knot (a sample lies on it).
  double onKnot[3];
  dnrbCurveGetPoint(c, 0.5, onKnot);
  dnrbCurveFindPoint(c, 1e-10, nullptr, nullptr, onKnot, &t, q);
  EXPECT_EQ(t, 0.5);
  // Beyond the end of an open curve: the end.
  double end[3], tangent[3];
  dnrbCurveGetPoint(c, 2, end);
  dnrbCurveGetTangent(c, 2, tangent);
  const double beyond[3] = {end[0] + tangent[0], end[1] + tangent[1], end[2] + tangent[2]};
  dnrbCurveFindPoint(c, 1e-10, nullptr, nullptr, beyond, &t, q);
  EXPECT_EQ(t, 2);
  dnrbCurveFree(c);

  // A closed circle: from just before the seam the search may wrap, and
  // every answer is the point at angle 0.1.
  dnrbKnotVector* k = dnrbKnotVectorCreateArc(0, 2 * kPi);
  dnrbControlPolygon* p = dnrbControlPolygonCreateArc(1, 0, 2 * kPi);
  dnrbCurve* circle = dnrbCurveCreate(3, k->knotCount, k->knots, p->count, p->points, 1, 0);
  ASSERT_EQ(circle->closure & 1, 1);
  const double target[3] = {std::cos(0.1), std::sin(0.1), 0};
  for (double from : {0.98, 0.999, 0.02}) {
    dnrbCurveFindPoint(circle, 1e-9, nullptr, &from, target, &t, q);
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 1);
    EXPECT_LT(Dist2(q, target), 1e-16) << from;
  }
  dnrbKnotVectorFree(k);
  dnrbControlPolygonFree(p);
  dnrbCurveFree(circle);
}

// A surface z = x^2 over x in [-2, 2], y in [0, 1], with inner u knots so
// the sample grid has room for two valleys.
dnrbSurface* Valley() {
  const double knots[] = {0, 0, 0, 1, 1, 1};
  const double pts[] = {-2, 0, 4, 1, 0, 0, -4, 1, 2, 0, 4, 1};
  dnrbCurve* parabola = dnrbCurveCreate(3, 6, knots, 3, pts, 0, 0);
  const double D[3] = {0, 1, 0};
  dnrbSurface* e = dnrbSurfaceCreateExtrusion(parabola, D, 0, 1);
  dnrbCurveFree(parabola);
  const double X[] = {0.25, 0.5, 0.75};
  dnrbSurface* s = dnrbSurfaceRefineKnots(e, 3, X, 0, nullptr);
  dnrbSurfaceFree(e);
  return s;
}

TEST(DnrbSurfaceFind, FootPointsAgainstBruteForceOnARationalSurface) {
  const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dnrbSurface* t = dnrbSurfaceCreateTorus(O, X, Y, Z, X, Z, Y, 2, 0.5, 0, 4, -1, 2);
  std::mt19937 rng(139);
  std::uniform_real_distribution<double> c(-2.5, 2.5), h(-0.8, 0.8);
  for (int n = 0; n < 20; ++n) {
    const double P[3] = {c(rng), c(rng), h(rng)};
    double best[2], point[3];
    const int flags = dnrbSurfaceFindPoint(t, 1e-7, nullptr, P, best, point, nullptr, nullptr);
    ASSERT_TRUE(flags & kDnrbFound);
    double check[3];
    dnrbSurfaceEvaluate(t, best[0], best[1], check);
    EXPECT_LT(Dist2(check, point), 1e-24);
    double brute = 1e300;
    for (int i = 0; i <= 200; ++i)
      for (int j = 0; j <= 200; ++j) {
        double p[3];
        dnrbSurfaceEvaluate(t, i / 200.0, j / 200.0, p);
        brute = std::min(brute, Dist2(p, P));
      }
    EXPECT_LE(std::sqrt(Dist2(point, P)), std::sqrt(brute) + 1e-6)
        << P[0] << " " << P[1] << " " << P[2];
  }
  // Points on the surface are found within the tolerance, without the far bit.
  for (auto [u, v] : {std::array<double, 2>{0.3, 0.6}, {0.91, 0.05}, {0.5, 0.5}}) {
    double P[3], best[2], point[3];
    dnrbSurfaceEvaluate(t, u, v, P);
    const int flags = dnrbSurfaceFindPoint(t, 1e-9, nullptr, P, best, point, nullptr, nullptr);
    EXPECT_EQ(flags & (kDnrbFound | kDnrbBestFar), kDnrbFound);
    EXPECT_LT(Dist2(point, P), 1e-18);
  }
  dnrbSurfaceFree(t);
}

TEST(DnrbSurfaceFind, TwoValleysGiveTwoSolutions) {
  dnrbSurface* s = Valley();
  // Above the bottom of z = x^2 the nearest points are at x = +-sqrt(1.5).
  const double P[3] = {0, 0.5, 2};
  double starts[4];
  ASSERT_EQ(dnrbSurfaceNearestSamples(s, P, starts), 2);
  double best[2], point[3], second[2], other[3];
  const int flags = dnrbSurfaceFindPoint(s, 1e-9, nullptr, P, best, point, second, other);
  EXPECT_EQ(flags & (kDnrbFound | kDnrbFoundSecond), kDnrbFound | kDnrbFoundSecond);
  EXPECT_TRUE(flags & kDnrbBestFar);  // neither lies on P
  EXPECT_NEAR(std::fabs(point[0]), std::sqrt(1.5), 1e-6);
  EXPECT_NEAR(other[0], -point[0], 1e-6);
  EXPECT_NEAR(point[1], 0.5, 1e-9);
  // Near one side only: one solution.
  const double Q[3] = {1.5, 0.5, 2.3};
  EXPECT_EQ(dnrbSurfaceFindPoint(s, 1e-9, nullptr, Q, best, point, second, other) &
                kDnrbFoundSecond, 0);
  dnrbSurfaceFree(s);
}

TEST(DnrbSurfaceFind, PolesFreeTheOtherParameter) {
  // Row 0 (u = 0) collapses to the origin.
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, d[3] = {1, 1, 0};
  dnrbSurface* s = dnrbSurfaceCreateBilinear(a, b, a, d);
  ASSERT_EQ(s->closure & kDnrbFirstRowPole, kDnrbFirstRowPole);
  const double start[2] = {0.4, 0.3};
  double best[2], point[3];
  int flags = dnrbSurfaceFindPoint(s, 1e-9, start, a, best, point, nullptr, nullptr);
  EXPECT_EQ(flags, kDnrbFound | kDnrbVFree);
  EXPECT_EQ(best[0], 0);
  EXPECT_EQ(best[1], 0.3);  // the start's v
  // Away from the pole nothing is freed.
  const double P[3] = {0.8, 0.4, 0};
  flags = dnrbSurfaceFindPoint(s, 1e-9, start, P, best, point, nullptr, nullptr);
  EXPECT_EQ(flags, kDnrbFound);
  EXPECT_LT(Dist2(point, P), 1e-18);
  dnrbSurfaceFree(s);
  // The south pole of a sphere is a collapsed first column: u is free.
  const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
  dnrbSurface* sphere = dnrbSurfaceCreateSphere(O, X, Y, Z, 1, 0, 2 * kPi, -kPi / 2, kPi / 2);
  const double south[3] = {0, 0, -1};
  flags = dnrbSurfaceFindPoint(sphere, 1e-9, nullptr, south, best, point, nullptr, nullptr);
  EXPECT_TRUE(flags & kDnrbUFree);
  EXPECT_EQ(best[1], 0);
  EXPECT_LT(Dist2(point, south), 1e-18);
  dnrbSurfaceFree(sphere);
}

}  // namespace find_test
