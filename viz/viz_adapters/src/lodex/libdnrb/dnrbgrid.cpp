// The tessellation grid parameters of a NURBS surface: candidates spaced
// like the control net (so dense where the net is dense), then thinned row
// by row and column by column on the surface points themselves.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbgrid.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace {

double EuclideanDistance(const double* p, const double* q) {
  double d2 = 0;
  for (int c = 0; c < 3; ++c) {
    const double x = p[c] / p[3] - q[c] / q[3];
    d2 += x * x;
  }
  return std::sqrt(d2);
}

// Thins the candidates of one direction over every line of the grid and
// keeps those some line needs. Line `line` starts at points + 3 * first(line)
// and steps by `stride` points.
int ReduceDirection(int count, double* params, int lines, const double* grid, int stride,
                    size_t lineStep, const dnrbKnotVector* knots, double tolerance) {
  auto* flags = static_cast<int32_t*>(dpgMalloc(sizeof(int32_t) * static_cast<size_t>(count)));
  auto* removed = static_cast<int*>(dpgCalloc(static_cast<size_t>(count), sizeof(int)));
  dnrbMarkBreakSamples(knots->order, knots->knotCount, knots->knots, count, params, flags);
  for (int line = 0; line < lines; ++line) {
    dnrbPointListThin(count, grid + 3 * lineStep * static_cast<size_t>(line), flags, tolerance,
                      0, 0, stride);
    // What this line keeps, every later line keeps too.
    for (int i = 0; i < count; ++i) {
      if (flags[i] == kDnrbPointRemoved) ++removed[i];
      if (flags[i] == kDnrbPointKept) flags[i] = kDnrbPointFixed;
    }
  }
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (removed[i] < lines) params[kept++] = params[i];
  free(flags);
  free(removed);
  return kept;
}

}  // namespace

void dnrbNetChordLengthsU(int rows, int columns, double* const* net, double* L) {
  if (rows < 1) return;
  L[0] = 0;
  for (int i = 1; i < rows; ++i) {
    double sum = 0;
    for (int j = 0; j < columns; ++j) sum += EuclideanDistance(net[i] + 4 * j, net[i - 1] + 4 * j);
    L[i] = L[i - 1] + sum;
  }
}

void dnrbNetChordLengthsV(int rows, int columns, double* const* net, double* L) {
  if (columns < 1) return;
  L[0] = 0;
  for (int j = 1; j < columns; ++j) {
    double sum = 0;
    for (int i = 0; i < rows; ++i) sum += EuclideanDistance(net[i] + 4 * j, net[i] + 4 * (j - 1));
    L[j] = L[j - 1] + sum;
  }
}

void dnrbKnotChordSamples(int order, int knotCount, const double* U, const double* L, int* count,
                          double** values) {
  const int p = order - 1;
  const int points = knotCount - order;
  const size_t room = static_cast<size_t>(std::max(p, 1)) * std::max(points - p, 1) + 1;
  auto* out = static_cast<double*>(dpgMalloc(sizeof(double) * room));
  int c = 0;
  out[c++] = U[p];
  for (int s = p; s <= knotCount - order - 1; ++s) {
    if (!(U[s + 1] > U[s])) continue;
    const int i = s - p;
    const double span = U[s + 1] - U[s], grow = L[i + p] - L[i];
    for (int e = 1; e <= p - 1; ++e) {
      // Coinciding control points give no chord to follow: equal steps.
      const double f = grow > 0 ? (L[i + e] - L[i]) / grow : static_cast<double>(e) / p;
      out[c++] = U[s] + span * f;
    }
    out[c++] = U[s + 1];
  }
  *count = c;
  *values = out;
}

void dnrbMarkBreakSamples(int order, int knotCount, const double* U, int count,
                          const double* samples, int32_t* marks) {
  for (int i = 0; i < count; ++i) marks[i] = 0;
  const int need = order - 1;
  for (int r = 0; r < knotCount;) {
    int e = r + 1;
    while (e < knotCount && U[e] == U[r]) ++e;
    if (e - r >= need)
      for (int i = 0; i < count; ++i)
        if (samples[i] == U[r]) {
          marks[i] = kDnrbPointFixed;
          break;
        }
    r = e;
  }
}

void dnrbSurfaceTessParameters(const dnrbSurface* surface, double chordTolerance, int* uCount,
                               double** uParams, int* vCount, double** vParams) {
  const dnrbControlNet* net = surface->net;
  const dnrbKnotVector* uk = surface->uKnots;
  const dnrbKnotVector* vk = surface->vKnots;
  auto* Lu = static_cast<double*>(dpgMalloc(sizeof(double) * static_cast<size_t>(net->uCount)));
  auto* Lv = static_cast<double*>(dpgMalloc(sizeof(double) * static_cast<size_t>(net->vCount)));
  dnrbNetChordLengthsU(net->uCount, net->vCount, net->rows, Lu);
  dnrbNetChordLengthsV(net->uCount, net->vCount, net->rows, Lv);
  int nu, nv;
  double *u, *v;
  dnrbKnotChordSamples(uk->order, uk->knotCount, uk->knots, Lu, &nu, &u);
  dnrbKnotChordSamples(vk->order, vk->knotCount, vk->knots, Lv, &nv, &v);
  free(Lu);
  free(Lv);
  // One row of all u candidates per v candidate.
  auto* grid = static_cast<double*>(
      dpgMalloc(sizeof(double) * 3 * static_cast<size_t>(nu) * static_cast<size_t>(nv)));
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i)
      dnrbSurfaceEvaluate(surface, u[i], v[j], grid + 3 * (static_cast<size_t>(j) * nu + i));
  *uCount = ReduceDirection(nu, u, nv, grid, 1, static_cast<size_t>(nu), uk, chordTolerance);
  // The columns of every u candidate, dropped ones included.
  *vCount = ReduceDirection(nv, v, nu, grid, nu, 1, vk, chordTolerance);
  free(grid);
  *uParams = u;
  *vParams = v;
}
