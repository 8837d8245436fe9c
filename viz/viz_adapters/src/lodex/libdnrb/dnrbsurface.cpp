// NURBS surface records and their shape-keeping operations. Insertion works
// on the homogeneous net one row or column at a time through the curve
// algorithm, so a surface operation is exactly the curve operation applied
// to each line of the net.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbvec.h"

namespace {

// A fraction of the whole knot range, not an absolute step: with knots running from 0 to 10, a
// decrease below 0.0001 is repaired and a larger one is refused.
constexpr double kKnotTolerance = 0.00001;
// Scaled in dnrbSurfaceSetClosure by a length taken from the net, so the flags do not depend on
// the units of the model.
constexpr double kClosureTolerance = 0.00001;
// At most this many values are inserted per direction when a sub-surface is
// cut out (order - multiplicity at each end, so 2 * kDnrbMaxOrder suffices).
constexpr int kMaxExtractInsertions = 100;

// A row holds the points of one u index side by side, four doubles each with the weight last, so a
// step in v is four doubles and a step in u goes to another row pointer.
inline double* NetPt(dnrbControlNet* net, int i, int j) { return net->rows[i] + 4 * j; }
inline const double* NetPt(const dnrbControlNet* net, int i, int j) {
  return net->rows[i] + 4 * j;
}

// Only allocates: the caller has to fill both knot vectors and the net. The zeroed record leaves
// `samples` null.
dnrbSurface* NewSurface(int uOrder, int uKnotCount, int vOrder, int vKnotCount, int uCount,
                        int vCount, uint8_t rational, uint8_t closure) {
  auto* s = static_cast<dnrbSurface*>(dpgCalloc(1, sizeof(dnrbSurface)));
  s->uKnots = dnrbKnotVectorCreate(uOrder, uKnotCount);
  s->vKnots = dnrbKnotVectorCreate(vOrder, vKnotCount);
  s->net = dnrbControlNetCreate(uCount, vCount);
  s->rational = rational;
  s->closure = closure;
  return s;
}

// Comparing just the outermost knot with the one order - 1 places inside is enough because
// CheckKnots has already made the values non-decreasing. For order 3, knots 0, 0, 0, 1, 1, 1 pass
// since U[0] == U[2] and U[5] == U[3].
bool Clamped(const dnrbKnotVector* v) {
  const double* U = v->knots;
  const int n = v->knotCount, k = v->order;
  return U[0] == U[k - 1] && U[n - 1] == U[n - k];
}

// The range and decrease checks of one knot vector; repairs rounding slips
// in place. 0, or the error number reported.
int CheckKnots(dnrbKnotVector* vector, int rangeError, int decreaseError, const char* name) {
  double* U = vector->knots;
  const int n = vector->knotCount;
  const double range = U[n - 1] - U[0];
  // Written as a negation so that a NaN range is refused along with a zero or negative one.
  if (!(range > 0)) {
    dpgError(rangeError, 1, "Nurb surface %s knot values invalid - no change\n", name);
    return rangeError;
  }
  for (int i = 0; i < n - 1; ++i) {
    const double d = U[i] - U[i + 1];
    if (d > 0 && d >= range * kKnotTolerance) {
      dpgError(decreaseError, 1, "Nurb surface %s knot values invalid\n", name);
      return decreaseError;
    }
    // Raising the later knot, not lowering the earlier one, keeps the part already checked in
    // order, and the next pass compares against the raised value. Knots 0, 0.5, 0.499999, 1 become
    // 0, 0.5, 0.5, 1.
    if (d > 0) U[i + 1] = U[i];  // a rounding slip in the writer: repaired
  }
  return 0;
}

// One line of the net (a column when `alongU`, else a row) as a curve that
// borrows the surface's knot vector; the caller frees only the polygon.
dnrbCurve LineCurve(const dnrbSurface* s, bool alongU, int index) {
  dnrbCurve c{};
  c.knots = alongU ? s->uKnots : s->vKnots;
  const int count = alongU ? s->net->uCount : s->net->vCount;
  // The points are copied because those of a column lie in separate rows, while the curve code
  // wants them in one run.
  c.polygon = dnrbControlPolygonCreate(count);
  for (int m = 0; m < count; ++m)
    memcpy(c.polygon->points + 4 * m, alongU ? NetPt(s->net, m, index) : NetPt(s->net, index, m),
           4 * sizeof(double));
  c.rational = s->rational;
  return c;
}

// The surface with `count` values inserted in one direction.
dnrbSurface* RefineDirection(const dnrbSurface* s, bool alongU, int count, const double* X) {
  const int lines = alongU ? s->net->vCount : s->net->uCount;
  dnrbSurface* out = nullptr;
  for (int line = 0; line < lines; ++line) {
    dnrbCurve c = LineCurve(s, alongU, line);
    dnrbCurve* refined = dnrbCurveRefineKnots(&c, count, X);
    dnrbControlPolygonFree(c.polygon);
    // The refined sizes are known only once a first line has been refined. The new knots depend on
    // the old ones and on X, not on the points, so the first line's knots serve for the whole
    // surface; the other direction's knots are copied unchanged.
    if (!out) {
      const dnrbKnotVector* k = refined->knots;
      out = alongU ? NewSurface(k->order, k->knotCount, s->vKnots->order, s->vKnots->knotCount,
                                refined->polygon->count, s->net->vCount, s->rational, s->closure)
                   : NewSurface(s->uKnots->order, s->uKnots->knotCount, k->order, k->knotCount,
                                s->net->uCount, refined->polygon->count, s->rational, s->closure);
      dnrbKnotVector* mine = alongU ? out->uKnots : out->vKnots;
      const dnrbKnotVector* other = alongU ? s->vKnots : s->uKnots;
      dnrbKnotVector* theirs = alongU ? out->vKnots : out->uKnots;
      memcpy(mine->knots, k->knots, sizeof(double) * static_cast<size_t>(k->knotCount));
      memcpy(theirs->knots, other->knots, sizeof(double) * static_cast<size_t>(other->knotCount));
    }
    for (int m = 0; m < refined->polygon->count; ++m)
      memcpy(alongU ? NetPt(out->net, m, line) : NetPt(out->net, line, m),
             refined->polygon->points + 4 * m, 4 * sizeof(double));
    dnrbCurveFree(refined);
  }
  return out;
}

// The values to insert so that `a` (from the start) and `b` (from the end)
// reach full multiplicity.
int ClampValues(const dnrbKnotVector* v, double a, double b, double* X) {
  const int k = v->order, n = v->knotCount;
  const double* U = v->knots;
  // Multiplicity is counted by exact equality. For order 3 and knots 0, 0, 0, 1, 2, 2, 2 with a =
  // 0.5 and b = 2, sa is 0 and sb is 3, so X receives 0.5 three times and nothing for b. Since a <
  // b, X comes out ascending.
  int sa = 0, sb = 0;
  for (int i = 0; i < n && U[i] <= a; ++i) sa += U[i] == a;
  for (int i = n - 1; i >= 0 && U[i] >= b; --i) sb += U[i] == b;
  int count = 0;
  for (int i = sa; i < k && count < kMaxExtractInsertions; ++i) X[count++] = a;
  for (int i = sb; i < k && count < kMaxExtractInsertions; ++i) X[count++] = b;
  return count;
}

// The first knot equal to a and the last equal to b.
void CutRange(const dnrbKnotVector* v, double a, double b, int* first, int* last) {
  const double* U = v->knots;
  // Neither search has a bound: both a and b must be present exactly, which holds after the values
  // from ClampValues have been inserted.
  int f = 0, l = v->knotCount - 1;
  while (U[f] != a) ++f;
  while (U[l] != b) --l;
  *first = f;
  *last = l;
}

// The weight p[3] must not be zero.
inline void Euclid(const double* p, double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = p[c] / p[3];
}

// Tests each axis on its own, so the tolerance is a box and not a sphere. With h = 0 only
// identical points coincide.
inline bool Coincide(const double a[3], const double b[3], double h) {
  return std::fabs(a[0] - b[0]) <= h && std::fabs(a[1] - b[1]) <= h && std::fabs(a[2] - b[2]) <= h;
}

// Sample parameters of one direction: `order` midpoints per knot interval.
double* DirectionSamples(const dnrbKnotVector* v, int* count) {
  const int k = v->order, n = v->knotCount;
  const double* U = v->knots;
  // The n - 2 limit matters for order 1, where n - k is the last knot and U[i + 1] would lie past
  // the end.
  const int last = std::min(n - k, n - 2);
  // A first pass counts the intervals of non-zero width to size the array; the second pass must
  // skip the same ones. Repeated knots give no samples.
  int intervals = 0;
  for (int i = k - 1; i <= last; ++i) intervals += U[i + 1] > U[i];
  auto* out = static_cast<double*>(dpgMalloc(sizeof(double) * static_cast<size_t>(intervals * k)));
  int c = 0;
  for (int i = k - 1; i <= last; ++i) {
    if (!(U[i + 1] > U[i])) continue;
    // Order 3 on knots 0, 0, 0, 1, 1, 1 has one interval and a step of 1/3, giving samples at 1/6,
    // 1/2 and 5/6, clear of the knots themselves.
    const double step = (U[i + 1] - U[i]) / k;
    for (int m = 0; m < k; ++m) out[c++] = U[i] + (m + 0.5) * step;
  }
  *count = c;
  return out;
}

}  // namespace

// Builds the surface from flat arrays, then checks and clamps it if both knot vectors are given.
// In that case the `closure` argument is replaced by flags computed from the net. Null is returned
// for bad orders or counts and for knots that CheckKnots refuses, in each case after an error has
// been reported.
dnrbSurface* dnrbSurfaceCreate(int uOrder, int uKnotCount, const double* uKnots, int vOrder,
                               int vKnotCount, const double* vKnots, int uCount, int vCount,
                               const double* points, uint8_t rational, uint8_t closure) {
  // Orders and counts come unchecked from files: an order beyond the fixed
  // basis tables or counts that disagree would read and write out of bounds.
  auto badDirection = [](int order, int knotCount, const double* knots, int count) {
    // With knots present the point count is fixed by them: order 4 with 8 knots needs exactly 4
    // points. Without knots only the order and the signs of the counts can be tested.
    return order < 1 || order > kDnrbMaxOrder || knotCount < 0 || count < 0 ||
           (knots && (knotCount < 2 * order || count != knotCount - order));
  };
  if (badDirection(uOrder, uKnotCount, uKnots, uCount) ||
      badDirection(vOrder, vKnotCount, vKnots, vCount)) {
    dpgError(8005, 1, "Nurb surface order or counts invalid\n");
    return nullptr;
  }
  dnrbSurface* s =
      NewSurface(uOrder, uKnotCount, vOrder, vKnotCount, uCount, vCount, rational, closure);
  // The input runs through u fastest, whereas the net stores a row per u index, so this
  // transposes. With uCount = 3, net point (2, 1) comes from input point 1 * 3 + 2 = 5.
  if (points)
    for (int j = 0; j < vCount; ++j)
      for (int i = 0; i < uCount; ++i)
        memcpy(NetPt(s->net, i, j), points + 4 * (static_cast<size_t>(j) * uCount + i),
               4 * sizeof(double));
  if (uKnots && uKnotCount > 0)
    memcpy(s->uKnots->knots, uKnots, sizeof(double) * static_cast<size_t>(uKnotCount));
  if (vKnots && vKnotCount > 0)
    memcpy(s->vKnots->knots, vKnots, sizeof(double) * static_cast<size_t>(vKnotCount));
  // With a knot vector absent there is nothing to check or clamp against, so the surface goes back
  // with the closure flags it was given.
  if (!uKnots || !vKnots) return s;

  // The second check is not made when the first fails, so one error is reported per surface.
  if (CheckKnots(s->uKnots, 8007, 8008, "S") || CheckKnots(s->vKnots, 8012, 8018, "T")) {
    dnrbSurfaceFree(s);
    return nullptr;
  }
  if (Clamped(s->uKnots) && Clamped(s->vKnots)) {
    dnrbSurfaceSetClosure(s, kClosureTolerance);
    return s;
  }
  const double* U = s->uKnots->knots;
  const double* V = s->vKnots->knots;
  // Cutting to the valid parameter range makes the ends clamped without changing the shape there.
  // Order 3 with knots 0, 1, 2, 3, 4, 5, 6 is cut to 2..4 and ends up with 2, 2, 2, 3, 4, 4, 4.
  dnrbSurface* clamped = dnrbSurfaceExtract(s, U[uOrder - 1], U[uKnotCount - uOrder],
                                            V[vOrder - 1], V[vKnotCount - vOrder]);
  if (clamped) {
    dnrbSurfaceFree(s);
    return clamped;
  }
  // Extraction gives null when the valid range is empty in a direction. The error is reported, yet
  // the unclamped surface is still returned, so a non-null result does not prove clamped knots.
  dpgError(8017, 1, "Failed to clamp nurb surface\n");
  dnrbSurfaceSetClosure(s, kClosureTolerance);
  return s;
}

// A deep copy except for `samples`, which stays null in the copy. The flags are carried over
// without being computed again.
dnrbSurface* dnrbSurfaceCopy(const dnrbSurface* surface) {
  if (!surface) return nullptr;
  auto* s = static_cast<dnrbSurface*>(dpgCalloc(1, sizeof(dnrbSurface)));
  s->uKnots = dnrbKnotVectorCopy(surface->uKnots);
  s->vKnots = dnrbKnotVectorCopy(surface->vKnots);
  s->net = dnrbControlNetCopy(surface->net);
  s->rational = surface->rational;
  s->closure = surface->closure;
  return s;
}

// Accepts null. The surface owns its knot vectors, net and samples, so none of them may be shared
// with another record.
void dnrbSurfaceFree(dnrbSurface* surface) {
  if (!surface) return;
  dnrbKnotVectorFree(surface->uKnots);
  dnrbKnotVectorFree(surface->vKnots);
  dnrbControlNetFree(surface->net);
  dnrbSurfaceSamplesFree(surface->samples);
  free(surface);
}

// Judges closure and poles from the control points alone, after dividing out the weights, without
// evaluating the surface. The old flags are dropped first, so an empty net ends with none.
void dnrbSurfaceSetClosure(dnrbSurface* surface, double tolerance) {
  const dnrbControlNet* net = surface->net;
  const int rows = net->uCount, cols = net->vCount;
  surface->closure = 0;
  if (rows < 1 || cols < 1) return;
  double A[3], Z[3];
  Euclid(NetPt(net, 0, 0), A);
  Euclid(NetPt(net, rows - 1, cols - 1), Z);
  double reach;
  // Going through a middle control point keeps the reach from collapsing to zero when the first
  // and last corners coincide, as on a surface closed both ways. For A = (0, 0, 0), M = (3, 0, 0)
  // and Z = (3, 4, 0) the reach is sqrt(9 + 16) = 5, and a tolerance of 0.00001 gives h = 0.00005.
  if (rows > 2 || cols > 2) {
    double M[3];
    Euclid(NetPt(net, (rows - 1) / 2, (cols - 1) / 2), M);
    reach = std::sqrt(dnrbDist2(A, M) + dnrbDist2(M, Z));
  } else {
    reach = std::sqrt(dnrbDist2(A, Z));
  }
  const double h = tolerance * reach;
  auto same = [&](int i1, int j1, int i2, int j2) {
    double a[3], b[3];
    Euclid(NetPt(net, i1, j1), a);
    Euclid(NetPt(net, i2, j2), b);
    return Coincide(a, b, h);
  };
  auto at = [&](int i, int j, const double* p) {
    double a[3];
    Euclid(NetPt(net, i, j), a);
    return Coincide(a, p, h);
  };
  uint8_t flags = 0;
  // Two coinciding rows would be a surface folded flat and not a loop, hence at least three are
  // required; the same goes for columns below.
  bool all = rows >= 3;
  for (int j = 0; all && j < cols; ++j) all = same(0, j, rows - 1, j);
  if (all) flags |= kDnrbClosedU;
  all = cols >= 3;
  for (int i = 0; all && i < rows; ++i) all = same(i, 0, i, cols - 1);
  if (all) flags |= kDnrbClosedV;
  // A pole is an edge of the net shrunk to one point. Corner A lies on both the first row and the
  // first column, and corner Z on both the last row and the last column, so two reference points
  // serve the four tests.
  all = true;
  for (int j = 0; all && j < cols; ++j) all = at(0, j, A);
  if (all) flags |= kDnrbFirstRowPole;
  all = true;
  for (int i = 0; all && i < rows; ++i) all = at(i, 0, A);
  if (all) flags |= kDnrbFirstColumnPole;
  all = true;
  for (int j = 0; all && j < cols; ++j) all = at(rows - 1, j, Z);
  if (all) flags |= kDnrbLastRowPole;
  all = true;
  for (int i = 0; all && i < rows; ++i) all = at(i, cols - 1, Z);
  if (all) flags |= kDnrbLastColumnPole;
  surface->closure = flags;
}

// Inserts in u first and then in v on that result, freeing the intermediate surface. The caller
// owns the result, which is a copy when both counts are zero, and the argument is left unchanged.
dnrbSurface* dnrbSurfaceRefineKnots(const dnrbSurface* surface, int uCount, const double* uValues,
                                    int vCount, const double* vValues) {
  dnrbSurface* u = uCount > 0 ? RefineDirection(surface, true, uCount, uValues) : nullptr;
  const dnrbSurface* base = u ? u : surface;
  dnrbSurface* v = vCount > 0 ? RefineDirection(base, false, vCount, vValues) : nullptr;
  if (v) {
    dnrbSurfaceFree(u);
    return v;
  }
  return u ? u : dnrbSurfaceCopy(surface);
}

// Returns a new clamped surface over the given ranges. Empty, reversed, NaN or out-of-range limits
// give null without an error message, so the caller has to report them.
dnrbSurface* dnrbSurfaceExtract(const dnrbSurface* surface, double uStart, double uEnd,
                                double vStart, double vEnd) {
  const dnrbKnotVector* uk = surface->uKnots;
  const dnrbKnotVector* vk = surface->vKnots;
  auto inside = [](const dnrbKnotVector* k, double x) {
    return x >= k->knots[0] && x <= k->knots[k->knotCount - 1];
  };
  if (!(uStart < uEnd) || !(vStart < vEnd) || !inside(uk, uStart) || !inside(uk, uEnd) ||
      !inside(vk, vStart) || !inside(vk, vEnd))
    return nullptr;
  double X[kMaxExtractInsertions], Y[kMaxExtractInsertions];
  const int xc = ClampValues(uk, uStart, uEnd, X);
  const int yc = ClampValues(vk, vStart, vEnd, Y);
  dnrbSurface* out = (xc || yc) ? dnrbSurfaceRefineKnots(surface, xc, X, yc, Y)
                                : dnrbSurfaceCopy(surface);
  dnrbControlNet* net = out->net;
  int uf, ul, vf, vl;
  CutRange(out->uKnots, uStart, uEnd, &uf, &ul);
  CutRange(out->vKnots, vStart, vEnd, &vf, &vl);
  // The kept knots run from the first copy of the start to the last copy of the end, and the point
  // count follows from them. Seven kept knots of order 3 leave four rows.
  const int uKnots = ul - uf + 1, vKnots = vl - vf + 1;
  const int rows = uKnots - out->uKnots->order, cols = vKnots - out->vKnots->order;
  // The source and destination overlap within the same array, hence memmove. The array is not
  // reallocated; only its count is lowered.
  memmove(out->uKnots->knots, out->uKnots->knots + uf, sizeof(double) * static_cast<size_t>(uKnots));
  memmove(out->vKnots->knots, out->vKnots->knots + vf, sizeof(double) * static_cast<size_t>(vKnots));
  out->uKnots->knotCount = uKnots;
  out->vKnots->knotCount = vKnots;
  dnrbControlNet* cut = dnrbControlNetCreate(rows, cols);
  // Control point i acts on the knots from i to i + order, so the first point to keep has the same
  // index as the first kept knot.
  for (int i = 0; i < rows; ++i)
    memcpy(cut->rows[i], NetPt(net, uf + i, vf), 4 * sizeof(double) * static_cast<size_t>(cols));
  dnrbControlNetFree(net);
  out->net = cut;
  // The refined surface still carries the flags of the whole: half of a closed cylinder is open,
  // so they have to be computed afresh.
  dnrbSurfaceSetClosure(out, kClosureTolerance);
  return out;
}

// Evaluates the surface on the grid of both directions' samples. Point (i, j) starts at 3 * (i *
// vCount + j), with v running fastest. The result must be released with dnrbSurfaceSamplesFree,
// which dnrbSurfaceFree does for samples attached to a surface.
dnrbSurfaceSamples* dnrbSurfaceSamplesCreate(const dnrbSurface* surface) {
  auto* g = static_cast<dnrbSurfaceSamples*>(dpgCalloc(1, sizeof(dnrbSurfaceSamples)));
  g->uParams = DirectionSamples(surface->uKnots, &g->uCount);
  g->vParams = DirectionSamples(surface->vKnots, &g->vCount);
  g->points = static_cast<double*>(
      dpgMalloc(sizeof(double) * 3 * static_cast<size_t>(g->uCount) * g->vCount));
  for (int i = 0; i < g->uCount; ++i)
    for (int j = 0; j < g->vCount; ++j)
      dnrbSurfaceEvaluate(surface, g->uParams[i], g->vParams[j],
                          g->points + 3 * (static_cast<size_t>(i) * g->vCount + j));
  return g;
}

void dnrbSurfaceSamplesFree(dnrbSurfaceSamples* samples) {
  if (!samples) return;
  free(samples->uParams);
  free(samples->vParams);
  free(samples->points);
  free(samples);
}

// Parameters outside the valid range are pulled to its nearest end, so the surface is not
// extrapolated.
void dnrbSurfaceEvaluate(const dnrbSurface* surface, double u, double v, double point[3]) {
  const dnrbKnotVector* uk = surface->uKnots;
  const dnrbKnotVector* vk = surface->vKnots;
  const int ku = uk->order, kv = vk->order;
  u = std::clamp(u, uk->knots[ku - 1], uk->knots[uk->knotCount - ku]);
  v = std::clamp(v, vk->knots[kv - 1], vk->knots[vk->knotCount - kv]);
  const int su = dnrbKnotVectorFindSpan(uk, u), sv = dnrbKnotVectorFindSpan(vk, v);
  double Nu[kDnrbMaxOrder], Nv[kDnrbMaxOrder];
  dnrbBasisFunctions(uk, u, su, Nu);
  dnrbBasisFunctions(vk, v, sv, Nv);
  // The weights of a non-rational surface are neither read nor divided by.
  const int components = surface->rational ? 4 : 3;
  double sum[4] = {0, 0, 0, 0};
  for (int a = 0; a < ku; ++a) {
    double row[4] = {0, 0, 0, 0};
    // In span su only the ku basis functions ending at index su are non-zero. For order 3 and span
    // 2 these are rows 0 to 2, and likewise for the columns.
    const double* P = surface->net->rows[su - ku + 1 + a] + 4 * (sv - kv + 1);
    for (int b = 0; b < kv; ++b)
      for (int c = 0; c < components; ++c) row[c] += Nv[b] * P[4 * b + c];
    for (int c = 0; c < components; ++c) sum[c] += Nu[a] * row[c];
  }
  for (int c = 0; c < 3; ++c) point[c] = surface->rational ? sum[c] / sum[3] : sum[c];
}

// `out` must hold (d + 1) * (d + 1) vectors; entry k * (d + 1) + l is differentiated k times in u
// and l times in v. For d = 1 the order is point, Sv, Su, Suv.
void dnrbSurfaceDerivatives(const dnrbSurface* surface, double u, double v, int d,
                            double (*out)[3]) {
  QOR_ASSERT(d >= 0 && d <= kDnrbMaxSurfaceDerivative);
  constexpr int W = kDnrbMaxOrder;
  constexpr int D = kDnrbMaxSurfaceDerivative + 1;
  const dnrbKnotVector* uk = surface->uKnots;
  const dnrbKnotVector* vk = surface->vKnots;
  const int pu = uk->order - 1, pv = vk->order - 1;
  u = std::clamp(u, uk->knots[0], uk->knots[uk->knotCount - 1]);
  v = std::clamp(v, vk->knots[0], vk->knots[vk->knotCount - 1]);
  const int su = dnrbKnotVectorFindSpan(uk, u), sv = dnrbKnotVectorFindSpan(vk, v);
  // A polynomial surface's derivatives beyond a direction's degree vanish
  // and are not formed; the quotient rule of a rational one needs them all.
  const int du = surface->rational ? d : std::min(d, pu);
  const int dv = surface->rational ? d : std::min(d, pv);
  // Derivative k of the basis functions starts at W * k: the stride is the largest order, not the
  // surface's own.
  double Nu[W * W], Nv[W * W];
  dnrbBasisFunctionDerivatives(uk, u, su, du, Nu);
  dnrbBasisFunctionDerivatives(vk, v, sv, dv, Nv);
  // A[k][l]: the derivatives of the homogeneous surface, weight last.
  double A[D][D][4];
  for (int k = 0; k <= du; ++k)
    for (int l = 0; l <= dv; ++l) {
      double sum[4] = {0, 0, 0, 0};
      for (int a = 0; a <= pu; ++a) {
        double row[4] = {0, 0, 0, 0};
        const double* P = surface->net->rows[su - pu + a] + 4 * (sv - pv);
        for (int b = 0; b <= pv; ++b)
          for (int c = 0; c < 4; ++c) row[c] += Nv[W * l + b] * P[4 * b + c];
        for (int c = 0; c < 4; ++c) sum[c] += Nu[W * k + a] * row[c];
      }
      memcpy(A[k][l], sum, sizeof sum);
    }
  auto S = [&](int k, int l) -> double* { return out[k * (d + 1) + l]; };
  for (int k = 0; k <= d; ++k)
    for (int l = 0; l <= d; ++l) {
      double* s = S(k, l);
      // Reached only by polynomial surfaces, since du and dv equal d for rational ones.
      if (k > du || l > dv) {
        s[0] = s[1] = s[2] = 0;
        continue;
      }
      if (!surface->rational) {
        for (int c = 0; c < 3; ++c) s[c] = A[k][l][c];
        continue;
      }
      // The homogeneous point is weight times surface, so its product rule is solved for the
      // highest surface derivative. The terms subtracted use lower derivatives already in `out`,
      // which is why k and l must ascend. With weight 2, weight derivative 1, homogeneous value 6
      // and derivative 5, the point is 3 and its derivative (5 - 1 * 3) / 2 = 1.
      for (int c = 0; c < 3; ++c) {
        double x = A[k][l][c];
        for (int j = 1; j <= l; ++j) x -= dnrbBinomial(l, j) * A[0][j][3] * S(k, l - j)[c];
        for (int i = 1; i <= k; ++i) {
          x -= dnrbBinomial(k, i) * A[i][0][3] * S(k - i, l)[c];
          for (int j = 1; j <= l; ++j)
            x -= dnrbBinomial(k, i) * dnrbBinomial(l, j) * A[i][j][3] * S(k - i, l - j)[c];
        }
        s[c] = x / A[0][0][3];
      }
    }
}

// Writes a unit normal and returns 0, or returns -1 and leaves `normal` untouched. The cross
// product of the first derivatives is tried at the point itself; where it degenerates, up to four
// steps toward the middle of the range look for a usable one.
int dnrbSurfaceNormal(const dnrbSurface* surface, double u, double v, double normal[3]) {
  const dnrbKnotVector* uk = surface->uKnots;
  const dnrbKnotVector* vk = surface->vKnots;
  const double u0 = uk->knots[uk->order - 1], u1 = uk->knots[uk->knotCount - uk->order];
  const double v0 = vk->knots[vk->order - 1], v1 = vk->knots[vk->knotCount - vk->order];
  const double uMid = 0.5 * (u0 + u1), vMid = 0.5 * (v0 + v1);
  u = std::clamp(u, u0, u1);
  v = std::clamp(v, v0, v1);
  // The steps grow twentyfold: 1e-6, 2e-5, 4e-4 and 8e-3 of the range, less than one percent in
  // total.
  double stepU = 1e-6 * (u1 - u0), stepV = 1e-6 * (v1 - v0);
  double n[3] = {0, 0, 0}, largest[3] = {0, 0, 0}, candidate[3];
  double largest2 = 0;
  bool haveCandidate = false, accepted = false;
  for (int attempt = 0;; ++attempt) {
    double d[4][3];
    dnrbSurfaceDerivatives(surface, u, v, 1, d);
    const double *Sv = d[1], *Su = d[2], *Suv = d[3];
    const double p = dnrbDot(Su, Su), q = dnrbDot(Sv, Sv), m2 = dnrbDot(Suv, Suv);
    // Near the pole of a sphere Su x Sv is tiny against Su and Sv; such a
    // normal points anywhere.
    auto nearParallel = [&](const double* x) {
      // With Su and Sv of unit length, x2 is the squared sine of the angle between them, so angles
      // below about 0.001 radian are rejected. A zero vector counts as parallel.
      const double x2 = dnrbDot(x, x);
      return !(p < 1e6 * x2 || q < 1e6 * x2);
    };
    // The mixed derivative stands in for a vanishing Su (or Sv): it is the
    // direction Su takes as the parameter leaves the collapsed edge, signed
    // so that it points the way Su does just inside the range.
    auto mixedForSu = [&](double* out) {
      double w[3];
      // Near a collapsed edge Su is about Suv times the distance moved in v. Inside the upper end
      // that distance is negative, hence the change of sign.
      for (int c = 0; c < 3; ++c) w[c] = v > vMid ? -Suv[c] : Suv[c];
      dnrbCross(w, Sv, out);
    };
    auto mixedForSv = [&](double* out) {
      double w[3];
      for (int c = 0; c < 3; ++c) w[c] = u > uMid ? -Suv[c] : Suv[c];
      dnrbCross(Su, w, out);
    };
    // These are squared lengths, so 1e-8 means one derivative is under 1/10000 of the other. The
    // test for zero catches the case where both are zero.
    const bool suVanishes = p == 0 || p < 1e-8 * q;
    const bool svVanishes = q == 0 || q < 1e-8 * p;
    bool toStep = false;
    n[0] = n[1] = n[2] = 0;
    if (suVanishes || svVanishes) {
      if (suVanishes && m2 > 1e-8 * q)
        mixedForSu(n);
      else if (svVanishes && m2 > 1e-8 * p)
        mixedForSv(n);
      // Only the first attempt is at the requested point, so only there is the mixed normal worth
      // keeping as the candidate. Its sign is not yet settled, and the search goes on for a
      // regular normal to orient it.
      if (attempt == 0 && dnrbDot(n, n) > 0 && !nearParallel(n)) {
        memcpy(candidate, n, sizeof candidate);
        haveCandidate = toStep = true;
      }
    } else {
      dnrbCross(Su, Sv, n);
      if (attempt == 0 && nearParallel(n) && m2 > 0) {
        double m[3];
        // The shorter derivative is the one replaced, being the one closer to vanishing.
        if (p < q) mixedForSu(m); else mixedForSv(m);
        if (dnrbDot(m, m) > 0 && !nearParallel(m)) {
          memcpy(candidate, m, sizeof candidate);
          haveCandidate = toStep = true;
        }
      }
    }
    if (!toStep) {
      const double n2 = dnrbDot(n, n);
      if (n2 > 0 && !nearParallel(n)) {
        accepted = true;
        break;
      }
      // Keeps the longest rejected product as a fallback in case no attempt is accepted.
      if (n2 > largest2) {
        largest2 = n2;
        memcpy(largest, n, sizeof largest);
      }
    }
    if (attempt == 4) break;
    // Step inwards, further each time.
    if (q * 1e4 > p)
      u += u < uMid ? stepU : -stepU;
    else
      u = std::clamp(u, std::min(u0 + stepU, uMid), std::max(u1 - stepU, uMid));
    // At a pole where Su is zero this test fails, so v is moved just inside the collapsed edge by
    // the clamp.
    if (q < p * 1e4)
      v += v < vMid ? stepV : -stepV;
    else
      v = std::clamp(v, std::min(v0 + stepV, vMid), std::max(v1 - stepV, vMid));
    stepU *= 20;
    stepV *= 20;
  }
  if (!accepted) {
    if (largest2 > 0) {
      memcpy(n, largest, sizeof n);
    } else if (haveCandidate) {
      memcpy(n, candidate, sizeof n);  // nothing better to orient it by
    } else {
      return -1;
    }
  }
  const double len = std::sqrt(dnrbDot(n, n));
  for (int c = 0; c < 3; ++c) n[c] /= len;
  // The candidate supplies the direction at the requested point and n only the side. A candidate
  // of (0, 0, 2) with n = (0, 0.1, -0.99) has a negative dot product and yields (0, 0, -1).
  if (haveCandidate) {
    const double clen = std::sqrt(dnrbDot(candidate, candidate));
    const double sign = dnrbDot(candidate, n) < 0 ? -1.0 : 1.0;
    for (int c = 0; c < 3; ++c) n[c] = sign * candidate[c] / clen;
  }
  memcpy(normal, n, sizeof n);
  return 0;
}
