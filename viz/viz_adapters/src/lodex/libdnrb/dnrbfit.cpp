// Least-squares fitting on the band normal equations. The rows of the end
// points are replaced by identity rows, so the fit passes through both ends
// exactly and a chain of fitted segments joins without gaps.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace {

// Sample i has its parameter in s[i] and its point in points[3i] to points[3i + 2].
struct Data {
  std::vector<double> s;
  std::vector<double> points;  // 3 per sample
};

// Copies the data samples out of the list so that they can be indexed. `count` limits the samples
// taken, not the nodes visited, and a null `first` gives an empty result.
Data Collect(int mode, const dnrbSample* first, const dnrbSample* last, int count) {
  Data d;
  for (const dnrbSample* p = first; p && static_cast<int>(d.s.size()) < count; p = p->next) {
    if (p == first || (p->state & kDnrbSampleKnot)) {
      d.s.push_back(p->s);
      if (mode == kDnrbFitSpace)
        d.points.insert(d.points.end(), {p->xyz2[0], p->xyz2[1], p->xyz2[2]});
      else
        d.points.insert(d.points.end(), {p->uv2[0], p->uv2[1], 0.0});
    }
    // Tested after the node is handled, so `last` itself is still taken when it is a knot sample.
    if (p == last) break;
  }
  return d;
}

// An unchecked curve record to fill (no knot validation: the knots are
// made here and clamped by construction).
dnrbCurve* Blank(int order, int points) {
  return dnrbCurveCreate(order, points + order, nullptr, points, nullptr, 0, 0);
}

dnrbCurve* Polyline(const Data& d) {
  const int m = static_cast<int>(d.s.size());
  dnrbCurve* c = Blank(2, m);
  double* K = c->knots->knots;
  K[0] = 0;
  // Three samples give the knots 0, 0, 0.5, 1, 1, which puts each control point on the curve at
  // its own knot.
  for (int j = 0; j < m; ++j) K[j + 1] = j == m - 1 ? 1.0 : static_cast<double>(j) / (m - 1);
  K[m + 1] = 1;
  for (int j = 0; j < m; ++j) {
    double* q = c->polygon->points + 4 * j;
    for (int k = 0; k < 3; ++k) q[k] = d.points[3 * j + k];
    q[3] = 1;
  }
  return c;
}

// One attempt with n control points; null when the system is singular.
dnrbCurve* Attempt(const Data& d, int order, int n) {
  const int m = static_cast<int>(d.s.size());
  // When retries bring n below the order, the order drops with it; n = 2 ends as a straight line.
  const int k = std::min(order, n);
  dnrbCurve* c = Blank(k, n);
  double* K = c->knots->knots;
  int at = 0;
  for (int i = 0; i < k; ++i) K[at++] = 0;
  // With m = 8, k = 4 and n = 6 there are two inner knots; the first has x = 7/3, so it lies a
  // third of the way from s[2] to s[3].
  for (int j = 1; j <= n - k; ++j) {
    const double x = static_cast<double>(m - 1) * j / (n - k + 1);
    const int i = static_cast<int>(std::floor(x));
    const double f = x - i;
    double knot = i + 1 < m ? (1 - f) * d.s[i] + f * d.s[i + 1] : d.s[m - 1];
    // Keeps the knots non-decreasing even where the parameters step back.
    if (knot < K[at - 1]) knot = K[at - 1];
    K[at++] = knot;
  }
  for (int i = 0; i < k; ++i) K[at++] = 1;

  const int p = k - 1;  // both band widths
  dnrbMatrix* band = dnrbMatrixCreate(2 * p + p + 1, n);
  std::vector<double> rhs(3 * static_cast<size_t>(n), 0.0);
  // The diagonal sits at index 2p of each column; the first p entries stay free for the fill-in
  // that row exchanges cause.
  auto at2 = [&](int row, int col) -> double& { return band->rows[col][p + p + (row - col)]; };
  for (int j = 0; j < m; ++j) {
    const int span = dnrbKnotVectorFindSpan(c->knots, d.s[j]);
    double N[kDnrbMaxOrder];
    dnrbBasisFunctions(c->knots, d.s[j], span, N);
    for (int a = 0; a <= p; ++a) {
      const int r = span - p + a;
      // The end rows are set apart below, but inner rows keep their terms in the end columns, so
      // the inner points adapt to the fixed ends.
      if (r <= 0 || r >= n - 1 || N[a] == 0) continue;
      for (int b = 0; b <= p; ++b) at2(r, span - p + b) += N[a] * N[b];
      for (int x = 0; x < 3; ++x) rhs[3 * r + x] += N[a] * d.points[3 * j + x];
    }
  }
  at2(0, 0) = 1;
  at2(n - 1, n - 1) = 1;
  for (int x = 0; x < 3; ++x) {
    rhs[x] = d.points[x];
    rhs[3 * (n - 1) + x] = d.points[3 * (m - 1) + x];
  }
  std::vector<int> pivots(static_cast<size_t>(n));
  if (dnrbBandMatrixDecompose(band, n, p, p, pivots.data()) != 0) {
    dnrbMatrixFree(band);
    dnrbCurveFree(c);
    return nullptr;
  }
  std::vector<double> b(static_cast<size_t>(n));
  // One decomposition serves all three coordinates; b is reloaded each time because the solution
  // replaces it.
  for (int x = 0; x < 3; ++x) {
    for (int i = 0; i < n; ++i) b[i] = rhs[3 * i + x];
    dnrbBandMatrixSolve(band, n, p, p, pivots.data(), b.data());
    for (int i = 0; i < n; ++i) c->polygon->points[4 * i + x] = b[i];
  }
  for (int i = 0; i < n; ++i) c->polygon->points[4 * i + 3] = 1;
  dnrbMatrixFree(band);
  return c;
}

}  // namespace

dnrbCurve* dnrbCurveFitSamples(int mode, int order, const dnrbSample* first,
                               const dnrbSample* last, int count) {
  const Data d = Collect(mode, first, last, count);
  const int m = static_cast<int>(d.s.size());
  if (m < 2 || order < 2 || order > kDnrbMaxOrder) return nullptr;
  if (order == 2) return Polyline(d);
  // For order 4, 8 samples start with 6 control points, 6 with 5, and 5 with 5.
  int n = m > order + 2 ? m - 2 : m == order + 2 ? m - 1 : m;
  for (; n >= 2; --n)
    if (dnrbCurve* c = Attempt(d, order, n)) return c;
  return nullptr;
}
