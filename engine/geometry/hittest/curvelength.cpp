// curvelength.cpp: see curvelength.h.
#include "engine/geometry/hittest/curvelength.h"

#include <cmath>

#include "engine/geometry/hittest/curvexsect.h"
#include "qor_common/gdi/geometry/geomaths.h"

// Measures a cubic by building the polynomial of its squared speed and integrating the square root
// numerically. BezierSegmentLength gathers a segment's points and has EvalBezierPoints turn them
// into power coefficients; CubicLengthFromCoefficients then runs SpeedOfCubic and IntegrateSpeed
// on them.
SpeedPolynomial SpeedOfCubic(const double cx[4], const double cy[4]) {
  auto dot = [&](int i, int j) { return cx[i] * cx[j] + cy[i] * cy[j]; };
  SpeedPolynomial s;
  // These are the terms of (3 c3 t^2 + 2 c2 t + c1) squared, summed over both axes. A line with c1
  // = (3, 4) leaves just a0 = 25, a speed of 5.
  s.a4 = GEO_RoundTo(10, 9 * dot(0, 0));
  s.a3 = GEO_RoundTo(10, 12 * dot(0, 1));
  s.a2 = GEO_RoundTo(10, 4 * dot(1, 1) + 6 * dot(0, 2));
  s.a1 = GEO_RoundTo(10, 4 * dot(1, 2));
  s.a0 = GEO_RoundTo(10, dot(2, 2));
  return s;
}

double SpeedAt(const SpeedPolynomial& s, double t) {
  return std::sqrt(std::fabs((((s.a4 * t + s.a3) * t + s.a2) * t + s.a1) * t + s.a0));
}

double IntegrateSpeed(const SpeedPolynomial& s, double a, double b, double tolerance) {
  double h = b - a;
  if (h == 0) return 0;
  double trapezoid = (SpeedAt(s, a) + SpeedAt(s, b)) * h / 2;
  // The sentinel first estimate forces at least two refinements.
  constexpr double kSentinel = -1e30;
  double estimate = (4 * trapezoid - kSentinel) / 3;
  double previous = trapezoid;
  int64_t k = 1;
  for (int round = 0; round < 19; ++round, k *= 2) {
    double step = h / double(k), sum = 0;
    for (int64_t j = 0; j < k; ++j) sum += SpeedAt(s, a + (double(j) + 0.5) * step);
    double mid = step * sum;
    // From the second round on both sums are midpoint sums, one with half the step of the other,
    // so this combination cancels their leading error term.
    double next = (4 * mid - previous) / 3;
    if (std::fabs(next - estimate) < tolerance * std::fabs(estimate)) return next;
    estimate = next;
    previous = mid;
  }
  return 0;
}

double CubicLengthFromCoefficients(double t0, double t1, const BezierSamples* coefficients) {
  const BezierSamples& b = *coefficients;
  const double cx[4] = {b.ax, b.bx, b.cx, b.dx}, cy[4] = {b.ay, b.by, b.cy, b.dy};
  SpeedPolynomial s = SpeedOfCubic(cx, cy);
  // For zero speed the relative test 0 < 0 would never pass, and all 19 rounds would run for
  // nothing.
  if (s.a4 == 0 && s.a3 == 0 && s.a2 == 0 && s.a1 == 0 && s.a0 == 0) return 0;
  return GEO_RoundTo(5, IntegrateSpeed(s, t0, t1, kCurveLengthTolerance));
}

double BezierSegmentLength(GrObjectHandle obj, int32_t segment, double t0, double t1) {
  if (OBJ_Type(obj) != GROBJ_BEZIER || segment < 0 || segment >= OBJ_PointCount(obj)) return 0;
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(obj));
  const GrBezierObject* r = OBJ_Rec<GrBezierObject>(obj);
  if (!nodes) return 0;
  FloatPoint3D s = segment == 0 ? r->start : nodes[segment - 1].end;
  const BezierNode& n = nodes[segment];
  const FloatPoint p0{s.x, s.y}, c1{n.c1.x, n.c1.y}, c2{n.c2.x, n.c2.y}, p3{n.end.x, n.end.y};
  BezierSamples b;
  b.count = kBezierMaxSamples;
  EvalBezierPoints(&b, &p0, &c1, &c2, &p3);
  return CubicLengthFromCoefficients(t0, t1, &b);
}
