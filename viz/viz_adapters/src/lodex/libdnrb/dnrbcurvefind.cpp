// Point inversion on NURBS curves: samples for the start value, then a
// Newton search guarded by a step limit, a stall test and an undo of a
// step that made things worse.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"

namespace {

constexpr int kMaxSteps = 20;
constexpr int kMaxHalvings = 10;
// The error counts as perpendicular to the tangent when cos^2 of their
// angle drops below this.
constexpr double kPerpendicular = 0.0000000003;

inline double Dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

dnrbCurveSamples* dnrbCurveSamplesCreate(const dnrbCurve* curve) {
  const dnrbKnotVector* v = curve->knots;
  const int k = v->order, n = v->knotCount;
  const double* U = v->knots;
  const int last = std::min(n - k, n - 2);
  int intervals = 0;
  for (int i = k - 1; i <= last; ++i) intervals += U[i + 1] > U[i];
  auto* s = static_cast<dnrbCurveSamples*>(dpgCalloc(1, sizeof(dnrbCurveSamples)));
  s->count = intervals * k + 1;
  s->params = static_cast<double*>(dpgMalloc(sizeof(double) * static_cast<size_t>(s->count)));
  s->points = static_cast<double*>(dpgMalloc(sizeof(double) * 3 * static_cast<size_t>(s->count)));
  int c = 0;
  s->params[c++] = U[k - 1];
  for (int i = k - 1; i <= last; ++i) {
    if (!(U[i + 1] > U[i])) continue;
    for (int m = 1; m <= k; ++m) s->params[c++] = U[i] + (U[i + 1] - U[i]) * m / k;
  }
  for (int i = 0; i < s->count; ++i) dnrbCurveGetPoint(curve, s->params[i], s->points + 3 * i);
  return s;
}

void dnrbCurveSamplesFree(dnrbCurveSamples* samples) {
  if (!samples) return;
  free(samples->params);
  free(samples->points);
  free(samples);
}

double dnrbCurveNearestSample(dnrbCurve* curve, const double P[3]) {
  if (!curve->samples) curve->samples = dnrbCurveSamplesCreate(curve);
  const dnrbCurveSamples* s = curve->samples;
  int best = 0;
  double bestD = 0;
  for (int i = 0; i < s->count; ++i) {
    const double* q = s->points + 3 * i;
    const double d = (q[0] - P[0]) * (q[0] - P[0]) + (q[1] - P[1]) * (q[1] - P[1]) +
                     (q[2] - P[2]) * (q[2] - P[2]);
    if (i == 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return s->params[best];
}

int dnrbCurveFindPoint(dnrbCurve* curve, double tolerance, dnrbDistanceFunction distance,
                       const double* start, const double P[3], double* t, double point[3]) {
  const double* U = curve->knots->knots;
  const double a = U[0], b = U[curve->knots->knotCount - 1];
  const double tol2 = tolerance * tolerance, stall = tol2 * 0.0001;
  const double h = std::fabs(b - a) * 0.1;
  const bool closed = curve->closure & 1;
  double u = start ? *start : dnrbCurveNearestSample(curve, P);
  double E[3];
  auto measure = [&]() {
    dnrbCurveGetPoint(curve, u, point);
    for (int c = 0; c < 3; ++c) E[c] = point[c] - P[c];
    return distance ? distance(curve, P, point) : Dot(E, E);
  };
  double d = measure();
  for (int step = 0; step < kMaxSteps && !(d <= tol2); ++step) {
    const double previousU = u, previousD = d;
    double D[3][3];
    dnrbCurveGetDerivatives(curve, u, 2, D);
    const double g = Dot(D[1], E);
    const double d1 = Dot(D[1], D[1]);
    if (d1 * Dot(E, E) * kPerpendicular >= g * g) break;
    const double denominator = d1 + Dot(E, D[2]);
    // Where the second-order term cancels the first there is no Newton
    // step; go downhill by the squared distance instead, within the limit.
    double delta = denominator != 0 ? -g / denominator : (g > 0 ? -1 : 1) * Dot(E, E);
    if (std::fabs(delta) > h) delta = delta > 0 ? h : -h;
    // A step that makes things worse overshot a bend of the curve: it is
    // halved until it helps, and only undone when even a short one fails.
    for (int halving = 0;; ++halving) {
      u = previousU + delta;
      if (closed) {
        if (u < a) u = b - (a - u);
        if (u > b) u = a + (u - b);
      } else {
        u = std::clamp(u, a, b);
      }
      d = measure();
      if (!(d > previousD) || halving == kMaxHalvings) break;
      delta *= 0.5;
    }
    if (d <= tol2) break;
    if (d > previousD) {
      u = previousU;
      d = measure();
      break;
    }
    if (previousD - d < stall) break;
  }
  *t = u;
  return 1;
}
