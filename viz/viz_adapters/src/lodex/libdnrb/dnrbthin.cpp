// Thinning of point lists. Each candidate's cost is its distance from the
// chord of its remaining neighbours; removing it spreads that error,
// falling off linearly, over the points the new chord spans, and a point
// goes only while every accumulated error stays within the tolerance.
#include <cmath>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbgrid.h"

namespace {

struct Thinning {
  int n, stride;
  const double* points;
  double *t, *dev, *err;
  int *prev, *next;

  const double* P(int i) const { return points + 3 * static_cast<size_t>(i) * stride; }

  // Distance of point i from the chord of its neighbours, at its chord parameter.
  double Deviation(int i) const {
    const int a = prev[i], b = next[i];
    const double f = t[b] == t[a] ? 0 : (t[i] - t[a]) / (t[b] - t[a]);
    double d2 = 0, chord2 = 0;
    for (int c = 0; c < 3; ++c) {
      const double x = P(i)[c] - ((1 - f) * P(a)[c] + f * P(b)[c]);
      d2 += x * x;
      chord2 += (P(b)[c] - P(a)[c]) * (P(b)[c] - P(a)[c]);
    }
    // A point within rounding of its chord lies on it: with a tolerance of
    // 0 evenly spaced collinear points must still go.
    return d2 <= 1e-24 * chord2 ? 0 : std::sqrt(d2);
  }
};

double Distance(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

void dnrbPointListThin(int n, const double* points, int32_t* flags, double tolerance,
                       double maxAngle, double maxLength, int stride) {
  for (int i = 0; i < n; ++i)
    if (flags[i] != kDnrbPointFixed) flags[i] = kDnrbPointKept;
  if (n < 3) return;
  Thinning th;
  th.n = n;
  th.stride = stride < 1 ? 1 : stride;
  th.points = points;
  const size_t count = static_cast<size_t>(n);
  th.t = static_cast<double*>(dpgMalloc(sizeof(double) * count));
  th.dev = static_cast<double*>(dpgMalloc(sizeof(double) * count));
  th.err = static_cast<double*>(dpgCalloc(count, sizeof(double)));
  th.prev = static_cast<int*>(dpgMalloc(sizeof(int) * count));
  th.next = static_cast<int*>(dpgMalloc(sizeof(int) * count));
  const double cosMax = maxAngle > 0 ? std::cos(maxAngle) : 0;

  th.t[0] = 0;
  for (int i = 1; i < n; ++i) th.t[i] = th.t[i - 1] + Distance(th.P(i - 1), th.P(i));
  const double total = th.t[n - 1];
  for (int i = 1; i < n - 1; ++i) th.t[i] = total > 0 ? th.t[i] / total : 1;
  th.t[n - 1] = 1;
  for (int i = 0; i < n; ++i) {
    th.prev[i] = i - 1;
    th.next[i] = i + 1;
  }
  // The sentinel: never below the tolerance, so never chosen.
  const double A = tolerance + 1;
  for (int i = 0; i < n; ++i)
    th.dev[i] = i == 0 || i == n - 1 || flags[i] == kDnrbPointFixed ? A : th.Deviation(i);

  for (;;) {
    int c = -1;
    for (int i = 0; i < n; ++i)
      if (th.dev[i] < A && (c < 0 || th.dev[i] < th.dev[c])) c = i;
    if (c < 0) break;
    const int a = th.prev[c], b = th.next[c];
    const double devC = th.dev[c];
    th.dev[c] = A;
    if (maxLength > 0 && Distance(th.P(a), th.P(b)) > maxLength) continue;
    if (maxAngle > 0) {
      double u[3], w[3];
      for (int k = 0; k < 3; ++k) {
        u[k] = th.P(c)[k] - th.P(a)[k];
        w[k] = th.P(b)[k] - th.P(c)[k];
      }
      const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      if (lu > 0 && lw > 0 && (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw) < cosMax)
        continue;
    }
    // The error removing c adds at each point the new chord spans.
    auto estimate = [&](int l) {
      if (l <= c) return th.t[c] == th.t[a] ? 0 : devC * (th.t[l] - th.t[a]) / (th.t[c] - th.t[a]);
      return th.t[b] == th.t[c] ? 0 : devC * (th.t[b] - th.t[l]) / (th.t[b] - th.t[c]);
    };
    double worst = 0;
    for (int l = a + 1; l < b; ++l) worst = std::fmax(worst, th.err[l] + estimate(l));
    if (!(worst <= tolerance)) continue;
    flags[c] = kDnrbPointRemoved;
    for (int l = a + 1; l < b; ++l) th.err[l] += estimate(l);
    th.next[a] = b;
    th.prev[b] = a;
    if (a != 0 && th.dev[a] < A) th.dev[a] = th.Deviation(a);
    if (b != n - 1 && th.dev[b] < A) th.dev[b] = th.Deviation(b);
  }
  free(th.t);
  free(th.dev);
  free(th.err);
  free(th.prev);
  free(th.next);
}
