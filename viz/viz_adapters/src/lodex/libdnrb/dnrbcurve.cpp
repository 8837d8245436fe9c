// NURBS curve operations. Insertion, extraction and elevation work on the
// homogeneous control points, so rational curves need no special case
// there; only evaluation divides by the weights.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"

namespace {

// A fraction of the whole knot range: a knot may fall below its predecessor by less than this
// share and still be repaired.
constexpr double kKnotTolerance = 0.00001;
// Relative to the curve's extent as measured by dnrbCurveSetClosure, not an absolute distance.
constexpr double kClosureTolerance = 0.00001;

// A point is four doubles, the coordinates already multiplied by the weight and then the weight
// itself. The index is widened before the pointer offset is formed.
inline double* Pt(dnrbControlPolygon* p, int i) { return p->points + 4 * static_cast<size_t>(i); }
inline const double* Pt(const dnrbControlPolygon* p, int i) {
  return p->points + 4 * static_cast<size_t>(i);
}

// q = alpha * a + (1 - alpha) * b on homogeneous points (q may alias a or b).
inline void Blend(double* q, double alpha, const double* a, const double* b) {
  // Aliasing works because each component is computed only from the same component of a and b,
  // before that one is overwritten.
  for (int c = 0; c < 4; ++c) q[c] = alpha * a[c] + (1.0 - alpha) * b[c];
}

inline void Copy4(double* q, const double* a) { memcpy(q, a, 4 * sizeof(double)); }

// A record with a vector and a polygon of the sizes, values unset.
dnrbCurve* NewCurve(int order, int knotCount, int pointCount, uint8_t rational, uint8_t closure) {
  // The zeroed record leaves `samples` null, so dnrbCurveFree can be called on it at once.
  auto* c = static_cast<dnrbCurve*>(dpgCalloc(1, sizeof(dnrbCurve)));
  c->knots = dnrbKnotVectorCreate(order, knotCount);
  c->polygon = dnrbControlPolygonCreate(pointCount);
  c->rational = rational;
  c->closure = closure;
  return c;
}

// Parameters outside the knots evaluate at the nearer end. std::clamp needs the first knot to be
// no greater than the last, which the checks in dnrbCurveCreate establish.
inline double Clamp(double t, const dnrbKnotVector* v) {
  return std::clamp(t, v->knots[0], v->knots[v->knotCount - 1]);
}

}  // namespace

// The coordinates are left uninitialized, so the caller must fill all `count` points before they
// are read.
dnrbControlPolygon* dnrbControlPolygonCreate(int count) {
  auto* p = static_cast<dnrbControlPolygon*>(dpgCalloc(1, sizeof(dnrbControlPolygon)));
  p->count = count;
  p->points = static_cast<double*>(dpgMalloc(sizeof(double) * 4 * static_cast<size_t>(count)));
  return p;
}

dnrbControlPolygon* dnrbControlPolygonCopy(const dnrbControlPolygon* polygon) {
  if (!polygon) return nullptr;
  dnrbControlPolygon* p = dnrbControlPolygonCreate(polygon->count);
  if (polygon->count > 0)
    memcpy(p->points, polygon->points, sizeof(double) * 4 * static_cast<size_t>(polygon->count));
  return p;
}

void dnrbControlPolygonFree(dnrbControlPolygon* polygon) {
  if (!polygon) return;
  free(polygon->points);
  free(polygon);
}

// The copy owns its knots and points. Its `samples` stay null rather than pointing at the
// source's, which would otherwise be freed twice.
dnrbCurve* dnrbCurveCopy(const dnrbCurve* curve) {
  if (!curve) return nullptr;
  auto* c = static_cast<dnrbCurve*>(dpgCalloc(1, sizeof(dnrbCurve)));
  c->knots = dnrbKnotVectorCopy(curve->knots);
  c->polygon = dnrbControlPolygonCopy(curve->polygon);
  c->rational = curve->rational;
  c->closure = curve->closure;
  return c;
}

void dnrbCurveFree(dnrbCurve* curve) {
  if (!curve) return;
  dnrbKnotVectorFree(curve->knots);
  dnrbControlPolygonFree(curve->polygon);
  dnrbCurveSamplesFree(curve->samples);
  free(curve);
}

// Sets closure to 0 for open or 1 for closed ends; with one or two points it is 2 if they are
// identical. The polygon must be filled first, and with more than two points the first, middle and
// last weights must not be zero.
void dnrbCurveSetClosure(dnrbCurve* curve, double tolerance) {
  const dnrbControlPolygon* poly = curve->polygon;
  const int count = poly->count;
  // The bytes of the points are compared, weights included. A single point is compared with itself
  // and gives 2, and the count check keeps an empty polygon from being indexed at -1.
  if (count <= 2) {
    curve->closure =
        count >= 1 && memcmp(Pt(poly, 0), Pt(poly, count - 1), 4 * sizeof(double)) == 0 ? 2 : 0;
    return;
  }
  auto euclid = [&](int i, double out[3]) {
    const double* p = Pt(poly, i);
    for (int c = 0; c < 3; ++c) out[c] = p[c] / p[3];
  };
  double first[3], middle[3], last[3];
  euclid(0, first);
  euclid((count - 1) / 2, middle);
  euclid(count - 1, last);
  double a2 = 0, b2 = 0;
  for (int c = 0; c < 3; ++c) {
    a2 += (first[c] - middle[c]) * (first[c] - middle[c]);
    b2 += (middle[c] - last[c]) * (middle[c] - last[c]);
  }
  // The curve's size is taken from the spans first-middle and middle-last, so the test scales with
  // the model. With ends at the origin and the middle at (3, 4, 0), both squares are 25 and the
  // limit is about 7.07 * 0.00001.
  const double limit = std::sqrt(a2 + b2) * tolerance;
  curve->closure = 1;
  // Each coordinate is tested on its own. The comparison is strict and negated, so a NaN, or a
  // limit of 0 when all three points coincide, leaves the curve open.
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(first[c] - last[c]) < limit)) curve->closure = 0;
}

// Returns a new curve owned by the caller, or null after a message. With knots given, the values
// are checked, an unclamped vector is clamped and the closure is computed, replacing the argument.
// Without knots the record comes back for the caller to fill, and the closure is kept as passed.
dnrbCurve* dnrbCurveCreate(int order, int knotCount, const double* knots, int pointCount,
                           const double* points, uint8_t rational, uint8_t closure) {
  // Orders and counts come unchecked from files: an order beyond the fixed
  // basis tables or counts that disagree would read and write out of bounds.
  if (order < 1 || order > kDnrbMaxOrder || knotCount < 0 || pointCount < 0 ||
      (knots && (knotCount < 2 * order || pointCount != knotCount - order))) {
    dpgError(8005, 1, "Nurb curve order or counts invalid\n");
    return nullptr;
  }
  dnrbCurve* c = NewCurve(order, knotCount, pointCount, rational, closure);
  if (points && pointCount > 0)
    memcpy(c->polygon->points, points, sizeof(double) * 4 * static_cast<size_t>(pointCount));
  if (!knots) return c;
  memcpy(c->knots->knots, knots, sizeof(double) * static_cast<size_t>(knotCount));

  double* U = c->knots->knots;
  const int n = knotCount, k = order;
  const double range = U[n - 1] - U[0];
  // Written as a negation so that a NaN range is rejected together with zero and negative ones.
  if (!(range > 0)) {
    dpgError(8001, 1, "Nurb curve knot values invalid - no change\n");
    dnrbCurveFree(c);
    return nullptr;
  }
  // With a range of 1, a step from 0.5 down to 0.499999 is raised to 0.5, while a fall of 0.00001
  // or more rejects the curve. Raising U[i + 1] before moving on means the next pair is compared
  // with the repaired value.
  for (int i = 0; i < n - 1; ++i) {
    const double d = U[i] - U[i + 1];
    if (d > 0 && d >= range * kKnotTolerance) {
      dpgError(8002, 1, "Nurb curve knot values invalid\n");
      dnrbCurveFree(c);
      return nullptr;
    }
    if (d > 0) U[i + 1] = U[i];  // a rounding slip in the writer: repaired
  }
  // Clamped means that the first k knots are equal and so are the last k. Comparing the outer pair
  // suffices because the loop above left the vector ascending.
  if (U[0] == U[k - 1] && U[n - 1] == U[n - k]) {
    dnrbCurveSetClosure(c, kClosureTolerance);
    return c;
  }
  // The valid range of an unclamped curve runs from U[k - 1] to U[n - k]. Extracting it gives the
  // same shape with full multiplicity at both ends.
  dnrbCurve* clamped = dnrbCurveExtract(c, U[k - 1], U[n - k]);
  if (clamped) {
    dnrbCurveFree(c);
    return clamped;
  }
  // Extraction refuses an empty range. The unclamped curve is then still returned, so a caller
  // cannot take clamped ends for granted.
  dpgError(8003, 1, "Failed to clamp nurb curve\n");
  dnrbCurveSetClosure(c, kClosureTolerance);
  return c;
}

// A line has order 2, two points and four knots. The weights are 1, so the coordinates can be
// stored as they are.
dnrbCurve* dnrbCurveCreateLine(const double p0[3], const double p1[3]) {
  dnrbCurve* c = NewCurve(2, 4, 2, 0, 0);
  dnrbKnotVector* linear = dnrbKnotVectorCreateLinear();
  memcpy(c->knots->knots, linear->knots, 4 * sizeof(double));
  dnrbKnotVectorFree(linear);
  const double* ends[2] = {p0, p1};
  for (int i = 0; i < 2; ++i) {
    double* q = Pt(c->polygon, i);
    for (int k = 0; k < 3; ++k) q[k] = ends[i][k];
    q[3] = 1;
  }
  dnrbCurveSetClosure(c, kClosureTolerance);
  return c;
}

// Mirrors the knots about the middle of the valid range, so the range stays the same and the point
// at t moves to sum - t. With order 3, the knots 0,0,0,1,3,3,3 have sum 3 and become
// 0,0,0,2,3,3,3.
int dnrbCurveReverse(dnrbCurve* curve) {
  if (!curve) return -1;
  double* U = curve->knots->knots;
  const int n = curve->knots->knotCount, k = curve->knots->order;
  const double sum = U[k - 1] + U[n - k];
  for (int i = 0; i < n; ++i) U[i] = sum - U[i];
  std::reverse(U, U + n);
  dnrbControlPolygon* poly = curve->polygon;
  for (int i = 0, j = poly->count - 1; i < j; ++i, --j)
    for (int c = 0; c < 4; ++c) std::swap(Pt(poly, i)[c], Pt(poly, j)[c]);
  return 0;
}

// At most `order` basis functions are nonzero in a span, so only the control points span - p to
// span contribute.
void dnrbCurveGetPoint(const dnrbCurve* curve, double t, double point[3]) {
  const dnrbKnotVector* v = curve->knots;
  t = Clamp(t, v);
  const int p = v->order - 1;
  const int span = dnrbKnotVectorFindSpan(v, t);
  double N[kDnrbMaxOrder];
  dnrbBasisFunctions(v, t, span, N);
  double sum[4] = {0, 0, 0, 0};
  for (int j = 0; j <= p; ++j) {
    const double* P = Pt(curve->polygon, span - p + j);
    for (int c = 0; c < 4; ++c) sum[c] += N[j] * P[c];
  }
  for (int c = 0; c < 3; ++c) point[c] = curve->rational ? sum[c] / sum[3] : sum[c];
}

// Fills out[0] to out[n], where row 0 is the point itself, so `out` needs n + 1 rows. For a
// rational curve n must stay below kDnrbMaxOrder, because A and the table have that many rows.
void dnrbCurveGetDerivatives(const dnrbCurve* curve, double t, int n, double (*out)[3]) {
  const dnrbKnotVector* v = curve->knots;
  t = Clamp(t, v);
  const int p = v->order - 1;
  const int span = dnrbKnotVectorFindSpan(v, t);
  // A polynomial curve's derivatives above its degree are zero; a rational
  // one's are not, so it needs every row up to n.
  const int rows = curve->rational ? n : std::min(n, p);
  double table[kDnrbMaxOrder * kDnrbMaxOrder];
  dnrbBasisFunctionDerivatives(v, t, span, rows, table);
  double A[kDnrbMaxOrder][4];
  for (int m = 0; m <= rows; ++m) {
    for (int c = 0; c < 4; ++c) A[m][c] = 0;
    for (int j = 0; j <= p; ++j) {
      const double* P = Pt(curve->polygon, span - p + j);
      for (int c = 0; c < 4; ++c) A[m][c] += table[kDnrbMaxOrder * m + j] * P[c];
    }
  }
  for (int m = 0; m <= n; ++m) {
    if (m > rows) {
      out[m][0] = out[m][1] = out[m][2] = 0;
      continue;
    }
    if (!curve->rational) {
      for (int c = 0; c < 3; ++c) out[m][c] = A[m][c];
      continue;
    }
    // The quotient rule for A(t) / w(t), one order at a time.
    for (int c = 0; c < 3; ++c) {
      // Order m uses the results of the lower orders, so the rows must be filled upward. For m = 1
      // this is C' = (A' - w' * C) / w.
      double v2 = A[m][c];
      for (int i = 1; i <= m; ++i) v2 -= dnrbBinomial(m, i) * A[i][3] * out[m - i][c];
      out[m][c] = v2 / A[0][3];
    }
  }
}

// Returns -1 and leaves `vector` untouched where the first derivative vanishes, for example where
// control points coincide.
int dnrbCurveGetTangent(const dnrbCurve* curve, double t, double vector[3]) {
  double d[2][3];
  dnrbCurveGetDerivatives(curve, t, 1, d);
  const double len = std::sqrt(d[1][0] * d[1][0] + d[1][1] * d[1][1] + d[1][2] * d[1][2]);
  if (len == 0) return -1;
  for (int c = 0; c < 3; ++c) vector[c] = d[1][c] / len;
  return 0;
}

// Inserts all `count` knots of X in one pass without changing the shape. X must be ascending and
// lie inside the knot range. The result is a new curve with `count` more knots and points.
dnrbCurve* dnrbCurveRefineKnots(const dnrbCurve* curve, int count, const double* X) {
  const dnrbKnotVector* v = curve->knots;
  if (count <= 0) return dnrbCurveCopy(curve);
  const int p = v->order - 1;
  const int n = curve->polygon->count - 1;  // last control point
  const int m = n + p + 1;                  // last knot
  const int r = count - 1;
  const double* U = v->knots;
  dnrbCurve* out =
      NewCurve(v->order, v->knotCount + count, curve->polygon->count + count, curve->rational,
               curve->closure);
  double* Ub = out->knots->knots;
  const dnrbControlPolygon* P = curve->polygon;
  dnrbControlPolygon* Q = out->polygon;
  // The insertions affect only the spans from a to b. Points up to a - p and from b - 1 on are
  // copied unchanged, the latter moved up by the number of new knots.
  const int a = dnrbKnotVectorFindSpan(v, X[0]);
  const int b = dnrbKnotVectorFindSpan(v, X[r]) + 1;
  for (int j = 0; j <= a - p; ++j) Copy4(Pt(Q, j), Pt(P, j));
  for (int j = b - 1; j <= n; ++j) Copy4(Pt(Q, j + r + 1), Pt(P, j));
  for (int j = 0; j <= a; ++j) Ub[j] = U[j];
  for (int j = b + p; j <= m; ++j) Ub[j + r + 1] = U[j];
  // The middle is filled from the top down, i reading old knots and k writing new ones. Before
  // each insertion k - i equals j + 1, the number of knots still to insert.
  int i = b + p - 1, k = b + p + r;
  for (int j = r; j >= 0; --j) {
    // Old knots equal to X[j] are moved as well, so a new knot lands below its equals.
    while (X[j] <= U[i] && i > a) {
      Copy4(Pt(Q, k - p - 1), Pt(P, i - p - 1));
      Ub[k] = U[i];
      --k;
      --i;
    }
    Copy4(Pt(Q, k - p - 1), Pt(Q, k - p));
    for (int l = 1; l <= p; ++l) {
      const int ind = k - p + l;
      double alpha = Ub[k + l] - X[j];
      // The new knot coincides with Ub[k + l], so the point is taken over whole. This also avoids
      // a division whose denominator could be zero.
      if (alpha == 0.0) {
        Copy4(Pt(Q, ind - 1), Pt(Q, ind));
      } else {
        alpha /= Ub[k + l] - U[i - p + l];
        Blend(Pt(Q, ind - 1), alpha, Pt(Q, ind - 1), Pt(Q, ind));
      }
    }
    Ub[k] = X[j];
    --k;
  }
  return out;
}

// Cuts out the part between a and b by raising both to multiplicity k, which makes the curve start
// and end on its own control points there. Returns null when a >= b or either lies outside the
// knots; otherwise the caller owns the result.
dnrbCurve* dnrbCurveExtract(const dnrbCurve* curve, double a, double b) {
  const dnrbKnotVector* v = curve->knots;
  const int k = v->order, n = v->knotCount;
  const double* U = v->knots;
  if (a >= b || a < U[0] || a > U[n - 1] || b < U[0] || b > U[n - 1]) return nullptr;
  // Only the missing copies are inserted. For order 4 with knots 0,0,0,0,1,1,1,1, the part 0.25 to
  // 0.75 needs four of each. That gives 16 knots, of which indices 4 to 11 are kept, with 4 points
  // from index 4.
  int sa = 0, sb = 0;
  for (int i = 0; i < n; ++i) {
    sa += U[i] == a;
    sb += U[i] == b;
  }
  double X[2 * kDnrbMaxOrder];
  int count = 0;
  for (int i = sa; i < k; ++i) X[count++] = a;
  for (int i = sb; i < k; ++i) X[count++] = b;
  dnrbCurve* out = count ? dnrbCurveRefineKnots(curve, count, X) : dnrbCurveCopy(curve);
  // Cut to the run of knots from the first a to the last b; the control
  // points start at the same index.
  const double* W = out->knots->knots;
  const int wn = out->knots->knotCount;
  int first = 0, last = wn - 1;
  while (W[first] != a) ++first;
  while (W[last] != b) --last;
  const int knots = last - first + 1, points = knots - k;
  // Source and target overlap in the same buffer, hence memmove. The buffers keep their size and
  // only the counts shrink.
  memmove(out->knots->knots, W + first, sizeof(double) * static_cast<size_t>(knots));
  memmove(out->polygon->points, Pt(out->polygon, first),
          sizeof(double) * 4 * static_cast<size_t>(points));
  out->knots->knotCount = knots;
  out->polygon->count = points;
  dnrbCurveSetClosure(out, kClosureTolerance);
  return out;
}

// Raises the order to newOrder without changing the shape. It walks the knot spans, turning each
// into a Bezier segment by knot insertion, elevating that, and removing the surplus knots again.
// The curve must be clamped, and newOrder may be at most kDnrbMaxOrder because the tables are
// indexed by the new degree.
dnrbCurve* dnrbCurveElevateDegree(const dnrbCurve* curve, int newOrder) {
  const dnrbKnotVector* v = curve->knots;
  const int p = v->order - 1;
  const int t = newOrder - v->order;
  if (t <= 0) return dnrbCurveCopy(curve);
  constexpr int W = kDnrbMaxOrder;
  const int n = curve->polygon->count - 1;
  const int m = n + p + 1;
  const int ph = p + t, ph2 = ph / 2;
  const double* U = v->knots;
  const dnrbControlPolygon* P = curve->polygon;
  // An upper bound, as each distinct knot gains t copies and the number of distinct knots is not
  // known yet. The real counts are set at the end.
  const int room = (v->knotCount - v->order) * (t + 1) + newOrder;
  dnrbCurve* out = NewCurve(newOrder, room, room - newOrder, curve->rational, curve->closure);
  double* Uh = out->knots->knots;
  dnrbControlPolygon* Q = out->polygon;

  // Coefficients that raise a Bezier segment of degree p to degree ph.
  double bezalfs[W][W];
  double bpts[W][4], ebpts[W][4], nextbpts[W][4], alfs[W];
  // For p = 1 and t = 1 the middle row becomes 0.5, 0.5: the new middle point is the midpoint of
  // the segment.
  bezalfs[0][0] = bezalfs[ph][p] = 1.0;
  for (int i = 1; i <= ph2; ++i) {
    const double inv = 1.0 / dnrbBinomial(ph, i);
    const int mpi = std::min(p, i);
    for (int j = std::max(0, i - t); j <= mpi; ++j)
      bezalfs[i][j] = inv * dnrbBinomial(p, j) * dnrbBinomial(t, i - j);
  }
  // The coefficients are symmetric, so the upper half is mirrored from the lower.
  for (int i = ph2 + 1; i <= ph - 1; ++i) {
    const int mpi = std::min(p, i);
    for (int j = std::max(0, i - t); j <= mpi; ++j) bezalfs[i][j] = bezalfs[ph - i][p - j];
  }

  // mh becomes the last index of the new knots; kind and cind are the next knot and point to
  // write. r counts the insertions needed at the current segment's end, and -1 means none came
  // before. a and b are the old knot indices at the segment's ends.
  int mh = ph, kind = ph + 1, r = -1, a = p, b = p + 1, cind = 1;
  double ua = U[0];
  Copy4(Pt(Q, 0), Pt(P, 0));
  for (int i = 0; i <= ph; ++i) Uh[i] = ua;
  for (int i = 0; i <= p; ++i) Copy4(bpts[i], Pt(P, i));
  while (b < m) {
    int i = b;
    while (b < m && U[b] == U[b + 1]) ++b;
    // The multiplicity of the knot that ends this segment. A knot of multiplicity p needs no
    // insertion, since r is then 0.
    const int mul = b - i + 1;
    mh += mul + t;
    const double ub = U[b];
    const int oldr = r;
    r = p - mul;
    // Where knots were inserted at an end, the outermost elevated points there are affected by the
    // removal, so lbz and rbz leave them out of the computation or the copy.
    const int lbz = oldr > 0 ? (oldr + 2) / 2 : 1;
    const int rbz = r > 0 ? ph - (r + 1) / 2 : ph;
    if (r > 0) {
      // Insert ub until the segment [ua, ub] is a Bezier segment.
      const double numer = ub - ua;
      for (int k = p; k > mul; --k) alfs[k - mul - 1] = numer / (U[a + k] - ua);
      for (int j = 1; j <= r; ++j) {
        const int save = r - j, s = mul + j;
        for (int k = p; k >= s; --k) Blend(bpts[k], alfs[k - s], bpts[k], bpts[k - 1]);
        // The insertion also produces the first points of the next segment, kept here until this
        // one is written.
        Copy4(nextbpts[save], bpts[p]);
      }
    }
    for (int ii = lbz; ii <= ph; ++ii) {  // elevate the segment
      for (int c = 0; c < 4; ++c) ebpts[ii][c] = 0;
      const int mpi = std::min(p, ii);
      for (int j = std::max(0, ii - t); j <= mpi; ++j)
        for (int c = 0; c < 4; ++c) ebpts[ii][c] += bezalfs[ii][j] * bpts[j][c];
    }
    if (oldr > 1) {
      // Remove the knot ua oldr times again, undoing the earlier insertion.
      int first = kind - 2, last = kind;
      const double den = ub - ua;
      const double bet = (ub - Uh[kind - 1]) / den;
      for (int tr = 1; tr < oldr; ++tr) {
        // ii walks up through points already written to Q while j and kj walk down through the new
        // segment, until they meet around the removed knot.
        int ii = first, j = last, kj = j - kind + 1;
        while (j - ii > tr) {
          if (ii < cind) {
            const double alf = (ub - Uh[ii]) / (ua - Uh[ii]);
            Blend(Pt(Q, ii), alf, Pt(Q, ii), Pt(Q, ii - 1));
          }
          if (j >= lbz) {
            if (j - tr <= kind - ph + oldr) {
              const double gam = (ub - Uh[j - tr]) / den;
              Blend(ebpts[kj], gam, ebpts[kj], ebpts[kj + 1]);
            } else {
              Blend(ebpts[kj], bet, ebpts[kj], ebpts[kj + 1]);
            }
          }
          ++ii;
          --j;
          --kj;
        }
        --first;
        ++last;
      }
    }
    if (a != p)
      for (int ii = 0; ii < ph - oldr; ++ii) Uh[kind++] = ua;
    // Must come after the removal above, which still changes ebpts.
    for (int j = lbz; j <= rbz; ++j) Copy4(Pt(Q, cind++), ebpts[j]);
    if (b < m) {
      // The next segment starts with the r points saved during insertion, and the rest come
      // straight from the original polygon.
      for (int j = 0; j < r; ++j) Copy4(bpts[j], nextbpts[j]);
      for (int j = r; j <= p; ++j) Copy4(bpts[j], Pt(P, b - p + j));
      a = b;
      ++b;
      ua = ub;
    } else {
      // The last knot gets its full multiplicity of ph + 1, which leaves the result clamped.
      for (int ii = 0; ii <= ph; ++ii) Uh[kind + ii] = ub;
    }
  }
  // A line with knots 0,0,1,1 raised to order 3 had room for 7 knots and ends with mh = 5, so 6
  // knots and 3 points.
  out->knots->knotCount = mh + 1;
  Q->count = mh + 1 - newOrder;
  return out;
}

// Joins the curves in array order into a new one over 0 to 1, each taking a share in proportion to
// its old parameter length. The inputs must be clamped, and each must start where the one before
// ends, with the same weight, since the first point of every later curve is dropped.
dnrbCurve* dnrbCurveJoin(int count, const dnrbCurve* const* curves) {
  if (count <= 0) return nullptr;
  int order = 0;
  for (int i = 0; i < count; ++i) order = std::max(order, curves[i]->knots->order);
  // Lower orders take part through elevated copies; the inputs stay as they are.
  const dnrbCurve** parts = static_cast<const dnrbCurve**>(
      dpgMalloc(sizeof(dnrbCurve*) * static_cast<size_t>(count)));
  // One point for the start, then each curve adds all but its first.
  int points = 1;
  uint8_t rational = 0;
  for (int i = 0; i < count; ++i) {
    parts[i] = curves[i]->knots->order < order ? dnrbCurveElevateDegree(curves[i], order)
                                               : curves[i];
    points += parts[i]->polygon->count - 1;
    rational |= curves[i]->rational;
  }
  dnrbCurve* out = NewCurve(order, points + order, points, rational, 0);
  double* K = out->knots->knots;
  int pi = 0, ki = 0;
  double length = 0;
  for (int i = 0; i < count; ++i) {
    const dnrbCurve* c = parts[i];
    const int n = c->knots->knotCount, k = order;
    const double* U = c->knots->knots;
    const double s = U[k - 1], e = U[n - k];
    for (int j = i == 0 ? 0 : 1; j < c->polygon->count; ++j) Copy4(Pt(out->polygon, pi++), Pt(c->polygon, j));
    // Each curve leaves out its last knot, and later ones also their first k, so an inner joint
    // has multiplicity k - 1. Two cubics with knots 0,0,0,0,1,1,1,1 give 7 and 3 knots, and the
    // closing one makes 11: 0,0,0,0,1,1,1,2,2,2,2.
    for (int j = i == 0 ? 0 : k; j <= n - 2; ++j) K[ki++] = U[j] - s + length;
    length += e - s;
  }
  K[ki++] = length;
  QOR_ASSERT(ki == points + order && pi == points);
  // Only the elevated copies belong to this function; the other entries are the caller's curves.
  for (int i = 0; i < count; ++i)
    if (parts[i] != curves[i]) dnrbCurveFree(const_cast<dnrbCurve*>(parts[i]));
  free(parts);
  dnrbKnotVectorReparametrize(out->knots, 0, 1);
  dnrbCurveSetClosure(out, kClosureTolerance);
  return out;
}
