// bezierfit.cpp: the least-squares cubic fit. Differences from the textbook
// method are deliberate: degenerate systems give a straight segment with its
// controls on the end points (no one-third arms), equal errors move the split
// to the later point, and at most the first 1000 points of a range enter the
// least-squares step.
#include "engine/geometry/curves/bezierfit.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// Fits a chain of cubic Beziers to a range of points. FitCubicSegments checks the range and packs
// the unchanging inputs into a Fit. FitRange then assigns chord-length parameters, has Generate
// place the controls and MaxError measure the result, and emits the segment, refines the
// parameters through NewtonRoot, or splits at the worst point and recurses. The left half is
// finished before the right one starts, so segments reach the callback in point order.
struct V2 {
  double x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double Len(V2 a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero; as a tangent it makes detC
// zero in Generate, which then falls back to a straight segment.
V2 Unit(V2 a) {
  double l = Len(a);
  return l > 0 ? V2{a.x / l, a.y / l} : a;
}
V2 Of(FloatPoint p) { return {p.x, p.y}; }
FloatPoint To(V2 v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

constexpr int32_t kMaxLeastSquaresPoints = 1000;
constexpr int kReparameterRounds = 4;

struct Fit {
  std::span<const FloatPoint> d;
  double tolerance;
  double iterationBound;
  FitEmitProc emit;
  void* context;
};

V2 Bezier(const V2 b[4], double t) {
  double u = 1 - t;
  return b[0] * (u * u * u) + b[1] * (3 * u * u * t) + b[2] * (3 * u * t * t) +
         b[3] * (t * t * t);
}

// Controls on the end points give a line travelled unevenly: at t = 0.25 the weight of p3 is
// 3*0.75*0.0625 + 0.015625 = 0.15625. Evenly spaced points on that line can therefore still show
// an error in MaxError.
void Straight(V2 b[4], V2 p0, V2 p3) {
  b[0] = p0;
  b[1] = p0;
  b[2] = p3;
  b[3] = p3;
}

// Least-squares control arms along the tangents.
void Generate(const Fit& f, int32_t first, int32_t last, const std::vector<double>& u, V2 t1,
              V2 t2, V2 b[4]) {
  V2 p0 = Of(f.d[first]), p3 = Of(f.d[last]);
  int32_t n = last - first + 1;
  if (n > kMaxLeastSquaresPoints) n = kMaxLeastSquaresPoints;
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (int32_t i = 0; i < n; ++i) {
    double t = u[i], s = 1 - t;
    double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
    V2 a1 = t1 * b1, a2 = t2 * b2;
    c00 += Dot(a1, a1);
    c01 += Dot(a1, a2);
    c11 += Dot(a2, a2);
    V2 tmp = Of(f.d[first + i]) - (p0 * (b0 + b1) + p3 * (b2 + b3));
    x0 += Dot(a1, tmp);
    x1 += Dot(a2, tmp);
  }
  // Cramer's rule for the two arm lengths. With three points, a middle parameter of 0.5 and
  // opposite tangents, c00 = c11 = 0.140625 and c01 = -0.140625, so detC is 0 and the segment
  // becomes straight.
  double detC = c00 * c11 - c01 * c01;
  double detC0X = c00 * x1 - c01 * x0;
  double detXC1 = x0 * c11 - x1 * c01;
  if (std::fabs(detC) <= 0.0001 || std::fabs(detC0X) <= 0.0001 ||
      std::fabs(detXC1) <= 0.0001) {
    Straight(b, p0, p3);
    return;
  }
  double alphaL = detXC1 / detC, alphaR = detC0X / detC;
  // A negative length would put a control on the far side of its end point, against the given
  // tangent.
  if (alphaL < 0 || alphaR < 0) {
    Straight(b, p0, p3);
    return;
  }
  b[0] = p0;
  b[1] = p0 + t1 * alphaL;
  b[2] = p3 + t2 * alphaR;
  b[3] = p3;
}

// Largest squared distance over the interior points; ties go to the later
// point.
double MaxError(const Fit& f, int32_t first, int32_t last, const V2 b[4],
                const std::vector<double>& u, int32_t* split) {
  *split = (last - first + 1) / 2 + first;
  double worst = 0;
  for (int32_t i = first + 1; i < last; ++i) {
    V2 diff = Bezier(b, u[i - first]) - Of(f.d[i]);
    double e = Dot(diff, diff);
    if (e >= worst) {
      worst = e;
      *split = i;
    }
  }
  return worst;
}

// One Newton step on (q(t) - p) . q'(t), which is zero where the curve is nearest to p; a zero
// derivative leaves t as it was.
double NewtonRoot(const V2 q[4], V2 p, double t) {
  V2 q1[3], q2[2];
  for (int i = 0; i < 3; ++i) q1[i] = (q[i + 1] - q[i]) * 3.0;
  for (int i = 0; i < 2; ++i) q2[i] = (q1[i + 1] - q1[i]) * 2.0;
  double u = 1 - t;
  V2 qt = Bezier(q, t);
  V2 q1t = q1[0] * (u * u) + q1[1] * (2 * u * t) + q1[2] * (t * t);
  V2 q2t = q2[0] * u + q2[1] * t;
  double num = Dot(qt - p, q1t);
  double den = Dot(q1t, q1t) + Dot(qt - p, q2t);
  if (den == 0) return t;
  return t - num / den;
}

int Emit(const Fit& f, const V2 b[4]) {
  FittedCubic c{To(b[0]), To(b[1]), To(b[2]), To(b[3])};
  return f.emit(f.context, &c);
}

int FitRange(const Fit& f, int32_t first, int32_t last, V2 t1, V2 t2) {
  V2 b[4];
  // Two points are emitted without an error test, which ends the recursion even when the tolerance
  // is 0.
  if (last - first + 1 == 2) {
    Straight(b, Of(f.d[first]), Of(f.d[last]));
    return Emit(f, b);
  }
  std::vector<double> u;
  try {
    u.resize(static_cast<size_t>(last - first + 1));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  // Chord-length parameters.
  u[0] = 0;
  // Running distances, divided by the total below: steps of 3 and 1 give 0, 0.75 and 1. If the
  // points all coincide, the total is 0 and so is each parameter.
  for (int32_t i = first + 1; i <= last; ++i)
    u[i - first] = u[i - first - 1] + Len(Of(f.d[i]) - Of(f.d[i - 1]));
  double total = u[last - first];
  for (int32_t i = first + 1; i <= last; ++i)
    u[i - first] = total > 0 ? u[i - first] / total : 0;

  Generate(f, first, last, u, t1, t2, b);
  int32_t split = 0;
  double error = MaxError(f, first, last, b, u, &split);
  if (error < f.tolerance) return Emit(f, b);
  if (error < f.iterationBound) {
    // MaxError renews split in each round, so a split after the last round follows the newest fit.
    for (int round = 0; round < kReparameterRounds; ++round) {
      for (int32_t i = first; i <= last; ++i)
        u[i - first] = NewtonRoot(b, Of(f.d[i]), u[i - first]);
      Generate(f, first, last, u, t1, t2, b);
      error = MaxError(f, first, last, b, u, &split);
      if (error < f.tolerance) return Emit(f, b);
    }
  }
  // The split point is interior, so both halves have at least two points.
  V2 centre = Unit(((Of(f.d[split - 1]) - Of(f.d[split])) + (Of(f.d[split]) - Of(f.d[split + 1]))) *
                   0.5);
  // centre points back toward the earlier points, as an end tangent must; negated, it starts the
  // right half, so both halves share one direction at the split.
  int status = FitRange(f, first, split, t1, centre);
  if (status != 0) return status;
  return FitRange(f, split, last, centre * -1.0, t2);
}

}  // namespace

int FitCubicSegments(std::span<const FloatPoint> points, int32_t first, int32_t last,
                     FloatPoint t1, FloatPoint t2, double tolerance, FitEmitProc emit,
                     void* context) {
  if (first < 0 || last >= static_cast<int32_t>(points.size()) || last <= first || !emit)
    return kErrBadArg;
  // A tolerance of 4 gives a bound of 16, so errors from 4 up to 16 are refined before splitting.
  // Below 1 the bound equals the tolerance and no refinement round runs.
  Fit f{points, tolerance, tolerance < 1 ? tolerance : tolerance * tolerance, emit, context};
  return FitRange(f, first, last, Of(t1), Of(t2));
}

FloatPoint FitStartTangent(std::span<const FloatPoint> points, int32_t first) {
  if (first < 0 || first + 1 >= static_cast<int32_t>(points.size())) return {0, 0};
  return To(Unit(Of(points[first + 1]) - Of(points[first])));
}

FloatPoint FitEndTangent(std::span<const FloatPoint> points, int32_t last) {
  if (last < 1 || last >= static_cast<int32_t>(points.size())) return {0, 0};
  return To(Unit(Of(points[last - 1]) - Of(points[last])));
}
