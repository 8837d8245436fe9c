// Curve tessellation.
#include "viz/viz_adapters/src/lodex/libdgl/dglctess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbgrid.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

// Turns the curve of a dglCTess into a linked list of points for display. dglCTessCurve picks a
// path by curve kind: a straight line in space needs its two ends, a point list is thinned vertex
// by vertex, a composite is walked member by member, and other curves are halved by
// dglCTessSubdivide. Points are gathered in a private list and reach the state only through
// dglCTessAppendPoints, so a failure while a list is being built leaves the earlier result intact.
// The helpers read the curve from the state, which is why Composite swaps state->curve while a
// member is worked on. dglCTessThinPoints is an optional pass between tessellating and
// dglCTessGetPoints.
static_assert(sizeof(dglCTessPoint) == 72, "tessellation points are 72-byte pool items");

namespace {

// Passed to Thin as a chord height too large for real data to reach, which leaves the angle as the
// working criterion.
constexpr double kUnset = 3.4028234663852886e38;
// In radians, about 75 degrees: only a sharp corner of the curve's own points counts against this
// angle.
constexpr double kDefaultAngle = 1.309;

// The tolerance tests measure through this choice, so the same code serves both modes: the surface
// point in surface mode, the curve's own point otherwise.
const double* Test(const dglCTess* s, const dglCTessPoint* p) {
  return s->onSurface ? p->surfacePoint : p->point;
}

// Squared, so that callers can compare with a squared tolerance without a root; those that need a
// length take the root themselves.
double Dist2(const double a[3], const double b[3]) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dglDot(d, d);
}

// Parameter-space points carry (u, v); their third coordinate is not used.
void UV(const dglCTessPoint* p, double out[3]) { out[0] = p->point[0], out[1] = p->point[1], out[2] = 0; }

// Expects unit vectors. Rounding can push their dot product just past 1 or -1, where acos gives
// NaN, so both ends are clamped. A zero vector gives dot 0 and so reads as a right angle.
double Angle(const double a[3], const double b[3]) {
  const double d = dglDot(a, b);
  return d <= -1 ? 3.141592653589793 : d >= 1 ? 0 : std::acos(d);
}

void FreeList(dglCTessPoint* p) {
  while (p) {
    // The link is read before the point goes back to the pool, since it may not be touched
    // afterwards.
    dglCTessPoint* next = p->next;
    dpgQDelete(p);
    p = next;
  }
}

// Removes the unkept points of a list whose ends are kept.
void DropUnkept(dglCTessPoint* first) {
  for (dglCTessPoint* p = first; p && p->next;) {
    dglCTessPoint* n = p->next;
    // The last point stays even when unkept, because a point without a successor is not removed.
    // After a removal p does not move, so the new neighbour is examined next and runs of unkept
    // points go in one pass.
    if (!n->keep && n->next) {
      p->next = n->next;
      dpgQDelete(n);
    } else {
      p = n;
    }
  }
}

// The test tangents (or normals) at a point: space mode the curve's unit
// tangent; surface mode on a NURBS surface the parameter-space tangent
// mapped onto it. Returns 1 for a tangent, 0 when none is to be had.
int Tangent(const dglCTess* s, const dglCTessPoint* p, double out[3]) {
  double t[3];
  if (dglCurveGetTangent(s->curve, p->t, t) != 0) return 0;
  if (!s->onSurface) {
    std::memcpy(out, t, sizeof t);
    return 1;
  }
  // Without a NURBS surface there are no derivatives to map the tangent with; the caller then
  // falls back on surface normals.
  if (s->surface->type != DGL_SURFACE_NURB) return 0;
  const double uv[2] = {p->point[0], p->point[1]}, duv[2] = {t[0], t[1]};
  return dglCTessSurfaceTangent(uv, duv, static_cast<const dnrbSurface*>(s->surface->data), out) == 0
             ? 1
             : 0;
}

// The depth-0 test of a span: does the curve turn evenly over it?
// 1 to split, 0 when it is settled.
int TangentTest(const dglCTess* s, const dglCTessPoint* a, const dglCTessPoint* m,
                const dglCTessPoint* b) {
  double ta[3], tm[3], tb[3];
  bool normals = false;
  if (!(Tangent(s, a, ta) && Tangent(s, m, tm) && Tangent(s, b, tb))) {
    // In space mode a missing tangent settles the span. On a surface all three vectors are
    // replaced by normals, so tangents and normals are never mixed in one comparison.
    if (!s->onSurface) return 0;
    normals = true;
    const double ua[2] = {a->point[0], a->point[1]}, um[2] = {m->point[0], m->point[1]},
                 ub[2] = {b->point[0], b->point[1]};
    if (dglSurfaceGetNormal(s->surface, ua, ta) != 0 ||
        dglSurfaceGetNormal(s->surface, um, tm) != 0 || dglSurfaceGetNormal(s->surface, ub, tb) != 0)
      return 0;
  }
  const double angle = dglTess.maxEdgeAngle;
  const double alpha = Angle(ta, tm), beta = Angle(tm, tb), gamma = Angle(ta, tb);
  // The halves must turn by similar amounts, and the total turn must match their sum. An S-bend
  // with alpha 0.5, beta 0.5 and gamma 0 passes the first check but misses the second by 1.0, so
  // it is split when the angle setting is 1.0 or less.
  if (std::fabs(alpha - beta) < angle && std::fabs(gamma - (alpha + beta)) < angle) {
    // Normals say nothing about the direction along the curve, so the chord check below is for
    // tangents only.
    if (normals) return 0;
    const double* pa = Test(s, a);
    const double* pb = Test(s, b);
    const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const double len = dglLength(d);
    // The chord should run along the middle tangent, in either sense because of fabs. A chord of
    // zero length has no direction to compare and is accepted, which also avoids dividing by zero.
    return (len == 0 || std::fabs(dglDot(d, tm)) / len > dglTess.maxEdgeAngleCosine) ? 0 : 1;
  }
  return 1;
}

int Split(dglCTess* s, dglCTessPoint* a, dglCTessPoint* m, dglCTessPoint* b, int depth) {
  // Marking m makes it a point of the result. Each half then starts one level deeper, where the
  // tangent test of depth 0 no longer runs.
  m->keep = 1;
  if (dglCTessSubdivide(s, a, m, depth + 1) != 0) return -1;
  return dglCTessSubdivide(s, m, b, depth + 1);
}

// A kept point list over [lo, hi] in increasing order: its two ends.
dglCTessPoint* Ends(dglCTess* s, double lo, double hi, dglCTessPoint** end) {
  dglCTessPoint* a = dglCTessPointCreate(s, nullptr, lo);
  dglCTessPoint* b = a ? dglCTessPointCreate(s, a, hi) : nullptr;
  if (!b) {
    // If the second end fails the first one must be released here; FreeList accepts the null left
    // when the first end failed.
    FreeList(a);
    return nullptr;
  }
  // Both ends are kept, which DropUnkept relies on. The list belongs to the caller until it is
  // appended or freed.
  a->keep = b->keep = 1;
  *end = b;
  return a;
}

void SplitAll(dglCTess* s, dglCTessPoint* first) {
  if (dglTess.maxEdgeLength <= 0) return;
  for (dglCTessPoint* p = first; p && p->next;) {
    // The successor is saved before the split, so the loop jumps over the points just inserted and
    // does not split them again.
    dglCTessPoint* next = p->next;
    dglCTessSplitLongSpans(p, s);
    p = next;
  }
}

// Thins n points (3 per point) with the chord height, angle and length
// given; flags receive kept (0) or removed (1).
std::vector<int32_t> Thin(const std::vector<double>& pts, double h, double angle, double length) {
  const int n = int(pts.size() / 3);
  std::vector<int32_t> flags(size_t(n), 0);
  // Two points or fewer have no interior to thin: the flags stay 0 and everything is kept.
  if (n > 2) dnrbPointListThin(n, pts.data(), flags.data(), h, angle, length, 1);
  return flags;
}

int PointList(dglCTess* s, int direction);
int Composite(dglCTess* s, int direction);

}  // namespace

int dglCTessMaxDepth() {
  // The variable is read on the first call only; later changes to the environment have no effect.
  // Text that is not a number parses as 0, and 256 wraps to 0 in a byte, so both give the default.
  static const int depth = [] {
    const char* env = std::getenv("dglCURVE_MAX");
    const uint8_t v = env ? uint8_t(std::strtol(env, nullptr, 10)) : 0;
    return v == 0 ? 30 : int(v);
  }();
  return depth;
}

dglCTessPoint* dglCTessPointCreate(dglCTess* state, dglCTessPoint* after, double t) {
  dglCTessPoint* p = dpgQNew<dglCTessPoint>();
  p->t = t;
  // Both evaluations come before any linking, so a failure releases the new point and leaves the
  // list as it was.
  bool ok = dglCurveGetPoint(state->curve, t, p->point) == 0;
  if (ok && state->onSurface) {
    // In surface mode the curve's point is the (u, v) pair at which the surface is evaluated.
    const double uv[2] = {p->point[0], p->point[1]};
    ok = dglSurfaceGetPoint(state->surface, uv, p->surfacePoint) == 0;
  }
  if (!ok) {
    dpgQDelete(p);
    dpgError(9014, 2, "dglCTessPointCreate failed on param %g\n", t);
    return nullptr;
  }
  if (after) {
    p->next = after->next;
    after->next = p;
  }
  return p;
}

int dglCTessBendTest(const double a[3], const double b[3], const double m[3]) {
  const double ab = std::sqrt(Dist2(a, b)), am = std::sqrt(Dist2(a, m)), mb = std::sqrt(Dist2(m, b));
  // An exactly straight run needs no further test.
  if (ab == am + mb) return 0;
  const double sum[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  // The threshold grows with distance from the origin, as rounding does. With |a + b| = 200, e is
  // 4e-16, so a half chord of 2e-8 or less counts as having no length.
  const double e = 1e-20 * dglDot(sum, sum);
  const double p = am * am, q = mb * mb;
  if (p <= e) return q <= e ? -1 : -3;
  if (q <= e) return -2;
  // The factor is on squared lengths, so it means one half 1000 times longer than the other. With
  // am = 5 and mb = 0.004, p is 25 and q * 1e6 is 16: the second half is too short to give a
  // direction.
  if (p > q && p >= q * 1e6) return -2;
  if (p <= q && q >= p * 1e6) return -3;
  const double u[3] = {m[0] - a[0], m[1] - a[1], m[2] - a[2]};
  const double v[3] = {b[0] - m[0], b[1] - m[1], b[2] - m[2]};
  // Cosine of the turn from chord a-m to chord m-b; smaller than the limit means a sharper turn.
  // The checks above guarantee that neither length is zero here.
  return dglDot(u, v) / (am * mb) < dglTess.maxEdgeAngleCosine ? 1 : 0;
}

int dglCTessChordDeviates(const dglCTess* state, const dglCTessPoint* m, const dglCTessPoint* a,
                          const double d[3]) {
  const double* pm = Test(state, m);
  const double* pa = Test(state, a);
  const double r[3] = {pm[0] - pa[0], pm[1] - pa[1], pm[2] - pa[2]};
  // By Pythagoras the squared distance from the line is |r|² minus the squared part along d, which
  // holds only while d has unit length. For r = (3, 0.5, 0) and d = (1, 0, 0) it is 9.25 - 9 =
  // 0.25, which reaches a chord height of 0.5.
  const double along = dglDot(r, d);
  return dglDot(r, r) - along * along >= dglTess.maxChordHeightSquared ? 1 : 0;
}

int dglCTessSurfaceTangent(const double uv[2], const double duv[2], const dnrbSurface* surface,
                           double out[3]) {
  if (duv[0] == 0 && duv[1] == 0) return -1;
  double d[4][3];
  dnrbSurfaceDerivatives(surface, uv[0], uv[1], 1, d);  // S, Sv, Su, Suv
  // Chain rule: du goes with row 2 and dv with row 1, following the row order noted above.
  for (int k = 0; k < 3; ++k) out[k] = duv[0] * d[2][k] + duv[1] * d[1][k];
  return dglUnit(out) == 0 ? -1 : 0;
}

int dglCTessSubdivide(dglCTess* state, dglCTessPoint* a, dglCTessPoint* b, int depth) {
  // At the depth limit the span is accepted as it stands, which is success and not an error; this
  // is what ends the recursion on curves that never flatten.
  if (depth > dglCTessMaxDepth()) return 0;
  // A point already between a and b is a quarter probe left by the parent's test, and it sits at
  // the middle of this half. Reusing it saves an evaluation.
  dglCTessPoint* m = a->next;
  if (m == b) {
    m = dglCTessPointCreate(state, a, a->t + (b->t - a->t) * 0.5);
    if (!m) return -1;
  }
  int r = dglCTessBendTest(Test(state, a), Test(state, b), Test(state, m));
  // Surface points can collapse onto each other while the (u, v) points still differ. The
  // parameter-space test is then asked which half has real extent; its other answers are ignored
  // and the span is closed.
  if (state->onSurface && r == -1) {
    double ua[3], ub[3], um[3];
    UV(a, ua), UV(b, ub), UV(m, um);
    const int again = dglCTessBendTest(ua, ub, um);
    if (again == -2 || again == -3) r = again;
  }
  switch (r) {
    case -2:
      // Only the half with extent is refined. The middle point is not marked, so it disappears
      // later unless another step keeps it.
      return dglCTessSubdivide(state, a, m, depth + 1);
    case -3:
      return dglCTessSubdivide(state, m, b, depth + 1);
    case -1:
      return 0;
    case 1:
      // A full circle of radius 1 ends here at first: a and b coincide at (1, 0), m is (-1, 0),
      // and the turn cosine is -4 / 4 = -1.
      return Split(state, a, m, b, depth);
    default:
      break;
  }
  const double* pa = Test(state, a);
  const double* pb = Test(state, b);
  double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  // A chord shorter than the chord height is not used as a measuring line, as its direction means
  // little.
  if (dglDot(d, d) >= dglTess.maxChordHeightSquared) {
    dglUnit(d);
    if (dglCTessChordDeviates(state, m, a, d)) return Split(state, a, m, b, depth);
    // The quarter points catch curves that cross their chord at the middle. Over one full sine
    // period the midpoint lies on the chord while the quarter points are a full amplitude off.
    // They are inserted in parameter order, a q1 m q3 b, and stay unkept unless a later split
    // marks them.
    dglCTessPoint* q3 = dglCTessPointCreate(state, m, a->t + 0.75 * (b->t - a->t));
    dglCTessPoint* q1 = q3 ? dglCTessPointCreate(state, a, a->t + 0.25 * (b->t - a->t)) : nullptr;
    if (!q1) return -1;
    if (dglCTessChordDeviates(state, q1, a, d) || dglCTessChordDeviates(state, q3, a, d))
      return Split(state, a, m, b, depth);
  }
  // Only a span entered at depth 0 gets the tangent test; deeper ones rest on the bend and chord
  // checks.
  if (depth > 0) return 0;
  if (!state->onSurface && state->curve->type != DGL_CURVE_NURB) return 0;
  return TangentTest(state, a, m, b) ? Split(state, a, m, b, depth) : 0;
}

void dglCTessSplitLongSpans(dglCTessPoint* a, dglCTess* state) {
  const double limit = dglTess.maxEdgeLength;
  // The far end is captured now because the first insertion changes a->next, while all steps are
  // computed from the original span.
  dglCTessPoint* b = a->next;
  if (limit <= 0 || !b) return;
  const double d = std::sqrt(Dist2(Test(state, a), Test(state, b)));
  // A chord of 2.5 with a limit of 1 gives n = 3, so two points go in at one and two thirds of the
  // parameter span. With n of 1 or less nothing is inserted.
  const int n = int(std::ceil(d / limit));
  dglCTessPoint* at = a;
  for (int k = 1; k < n; ++k) {
    dglCTessPoint* p = dglCTessPointCreate(state, at, a->t + (b->t - a->t) * k / n);
    if (!p) continue;  // reported; the span keeps its other steps
    p->keep = 1;
    at = p;
  }
}

int dglCTessPointsCoincide(const dglCTess* state, const dglCTessPoint* p, const dglCTessPoint* q) {
  // In surface mode the surface points are compared, so two different (u, v) pairs at the same
  // place on the surface coincide.
  return Dist2(Test(state, p), Test(state, q)) <= dglTess.toleranceSquared ? 1 : 0;
}

// Takes over the list: its points are linked into the state, except a duplicate first point, which
// is released.
void dglCTessAppendPoints(dglCTess* state, dglCTessPoint* list, int direction) {
  if (!list) return;
  if (direction == 0) {
    dglCTessPoint* reversed = nullptr;
    while (list) {
      // The links are turned round in place, so the list is reversed without allocating.
      dglCTessPoint* next = list->next;
      list->next = reversed;
      reversed = list;
      list = next;
    }
    list = reversed;
  }
  // The box grows before the duplicate check, so a point about to be dropped still counts. On a
  // seam it may have other (u, v) values than the point it coincides with.
  if (state->onSurface)
    for (const dglCTessPoint* p = list; p; p = p->next) {
      state->uMin = std::fmin(state->uMin, p->point[0]);
      state->uMax = std::fmax(state->uMax, p->point[0]);
      state->vMin = std::fmin(state->vMin, p->point[1]);
      state->vMax = std::fmax(state->vMax, p->point[1]);
    }
  if (state->last && dglCTessPointsCoincide(state, state->last, list)) {
    dglCTessPoint* drop = list;
    list = list->next;
    dpgQDelete(drop);
    // The list held nothing but the duplicate; the state already ends at that place.
    if (!list) return;
  }
  int n = 0;
  dglCTessPoint* tail = list;
  for (dglCTessPoint* p = list; p; p = p->next) ++n, tail = p;
  if (state->last)
    state->last->next = list;
  else
    state->first = list;
  state->last = tail;
  state->count += n;
}

int dglCTessEvaluateCurve(dglCTess* state, double a, double b, int direction) {
  const double lo = std::fmin(a, b), hi = std::fmax(a, b);
  dglCTessPoint* end = nullptr;
  dglCTessPoint* first = Ends(state, lo, hi, &end);
  if (!first) return dpgError(9015, 2, "dglCTessEvaluateCurve failed to initialise (%g,%g)\n", a, b);
  int rc = 0;
  const dglCurve* c = state->curve;
  bool inserted = false;
  dglCTessPoint* spanStart = first;
  if (c->type == DGL_CURVE_NURB) {
    const dnrbCurve* n = static_cast<const dnrbCurve*>(c->data);
    int count = 0;
    double* breaks = dnrbKnotVectorBreakValues(n->knots, &count);
    // Two break values are just the ends of the knot range; from three on there is an inner break
    // to cut at.
    if (breaks && count >= 3) {
      std::vector<double> t(breaks, breaks + count);
      if (c->flags & kDglCurveReversed) {
        // Breaks are knot values, while the points are asked for in the curve's mirrored
        // parameter. With range 0 to 4, breaks 0, 1, 4 become 4, 3, 0, and the reversal restores
        // the increasing order that insertion needs.
        for (double& k : t) k = c->rangeStart + c->rangeEnd - k;
        std::reverse(t.begin(), t.end());
      }
      std::vector<double> pts, surf;
      bool ok = true;
      for (double k : t) {
        double p[3];
        ok = ok && dglCurveGetPoint(c, k, p) == 0;
        pts.insert(pts.end(), p, p + 3);
        if (state->onSurface && ok) {
          const double uv[2] = {p[0], p[1]};
          double q[3];
          ok = dglSurfaceGetPoint(state->surface, uv, q) == 0;
          surf.insert(surf.end(), q, q + 3);
        }
      }
      // A failed evaluation only gives up the cuts; the whole range is still halved below.
      if (ok) {
        const std::vector<int32_t> keep3 = Thin(pts, kUnset, kDefaultAngle, 0);
        // Filled with 1 (removed) so that in space mode keep3 alone decides. On a surface a break
        // is skipped only if both thinnings drop it.
        std::vector<int32_t> keepS(keep3.size(), 1);
        if (state->onSurface)
          keepS = Thin(surf, dglTess.maxChordHeight, dglTess.maxEdgeAngle, dglTess.maxEdgeLength);
        for (size_t i = 0; i < t.size() && rc == 0; ++i) {
          // Strictly inside, since the ends are already in the list and a second point there would
          // make an empty span.
          if (!(t[i] > lo && t[i] < hi)) continue;
          if (keep3[i] == 1 && keepS[i] == 1) continue;
          dglCTessPoint* p = dglCTessPointCreate(state, spanStart, t[i]);
          if (!p) {
            rc = -1;
            break;
          }
          p->keep = 1;
          rc = dglCTessSubdivide(state, spanStart, p, 1);
          // Halving inserted points after spanStart: the new break point is
          // still the next kept one.
          spanStart = p;
          inserted = true;
        }
      }
    }
    free(breaks);
  }
  // Refines the stretch from the last inserted break, or the whole range if there was none; only
  // in the latter case does the tangent test run.
  if (rc == 0) rc = dglCTessSubdivide(state, spanStart, end, inserted ? 1 : 0);
  if (rc != 0) {
    // Nothing has been appended yet, so releasing the private list undoes this call completely.
    FreeList(first);
    return -1;
  }
  // Unkept probes go first, so that the edge length is measured on the chords that really remain.
  DropUnkept(first);
  SplitAll(state, first);
  const int effective = a <= b ? direction : 1 - direction;
  dglCTessAppendPoints(state, first, effective);
  return 0;
}

namespace {

int PointList(dglCTess* s, int direction) {
  const dglCurve* c = s->curve;
  const auto* d = static_cast<const dglPointListData*>(c->data);
  const double st = c->rangeStart, en = c->rangeEnd;
  const bool reversed = c->flags & kDglCurveReversed;
  // Parameters of the walk: the ends and the vertices strictly inside.
  // A reversed curve lists its vertices from the other end.
  std::vector<double> t{st};
  std::vector<double> inner;
  for (int32_t k = 0; k < d->count; ++k) {
    // Vertex k has parameter k. On a reversed curve with range 0 to 4, vertex 1 is met at 3.
    const double param = reversed ? st + en - k : k;
    if (param > st && param < en) inner.push_back(param);
  }
  // Mirrored parameters come out in decreasing order; thinning and insertion need them increasing.
  std::sort(inner.begin(), inner.end());
  t.insert(t.end(), inner.begin(), inner.end());
  t.push_back(en);
  std::vector<double> pts, surf;
  bool surfOk = true;
  for (double k : t) {
    double p[3];
    if (dglCurveGetPoint(c, k, p) != 0) return -1;
    pts.insert(pts.end(), p, p + 3);
    if (s->onSurface) {
      const double uv[2] = {p[0], p[1]};
      // A triple is pushed even after a surface failure, so surf stays index for index with t;
      // surfOk reports the failure afterwards.
      double q[3] = {0, 0, 0};
      surfOk = surfOk && dglSurfaceGetPoint(s->surface, uv, q) == 0;
      surf.insert(surf.end(), q, q + 3);
    }
  }
  if (!s->onSurface) {
    const std::vector<int32_t> flags =
        Thin(pts, dglTess.maxChordHeight, dglTess.maxEdgeAngle, dglTess.maxEdgeLength);
    dglCTessPoint* end = nullptr;
    dglCTessPoint* first = Ends(s, st, en, &end);
    if (!first) return -1;
    dglCTessPoint* at = first;
    // The first and last entries are skipped because Ends has already made them. There is no
    // halving in space mode, as the curve is straight between vertices.
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (flags[i] == 1) continue;
      dglCTessPoint* p = dglCTessPointCreate(s, at, t[i]);
      if (!p) {
        FreeList(first);
        return -1;
      }
      p->keep = 1;
      at = p;
    }
    SplitAll(s, first);
    dglCTessAppendPoints(s, first, direction);
    return 0;
  }
  if (!surfOk) return dpgError(9018, 2, "Failed to convert curve\n");
  std::vector<int32_t> keepS =
      Thin(surf, dglTess.maxChordHeight, dglTess.maxEdgeAngle, dglTess.maxEdgeLength);
  std::vector<int32_t> keepUV = Thin(pts, kUnset, kDefaultAngle, 0);
  std::vector<double> kept;
  // A vertex is dropped only when both thinnings remove it; the two ends stay whatever the flags
  // say, since they bound the walk.
  for (size_t i = 0; i < t.size(); ++i)
    if (keepS[i] != 1 || keepUV[i] != 1 || i == 0 || i + 1 == t.size()) kept.push_back(t[i]);
  // Each stretch between kept vertices is refined on the surface, walked
  // in the requested direction.
  const size_t n = kept.size();
  for (size_t j = 0; j + 1 < n; ++j) {
    const size_t i = direction ? j : n - 1 - j;
    const double from = kept[i], to = direction ? kept[i + 1] : kept[i - 1];
    if (dglCTessEvaluateCurve(s, from, to, direction) != 0)
      return dpgError(9018, 2, "Failed to convert curve\n");
  }
  return 0;
}

int Composite(dglCTess* s, int direction) {
  dglCurve* c = s->curve;
  const auto* d = static_cast<const dglCompositeData*>(c->data);
  const double st = c->rangeStart, en = c->rangeEnd;
  const int32_t firstIndex = st <= 0 ? 0 : int32_t(std::trunc(st));
  // Member i covers parameters i to i + 1. An end of exactly 2 belongs to member 1 (ceil 2, minus
  // 1), so member 2 is not entered for a stretch of no length; an end of 2.25 gives member 2.
  const int32_t lastIndex = en <= d->count - 1 ? int32_t(std::ceil(en)) - 1 : d->count - 1;
  if (c->flags & kDglCurveReversed) direction = 1 - direction;
  int rc = 0;
  for (int32_t j = 0; j <= lastIndex - firstIndex && rc == 0; ++j) {
    const int32_t i = direction ? firstIndex + j : lastIndex - j;
    dglCurve* m = d->curves[i];
    if (!m) continue;
    // Members can be shared with other curves, so the narrowing is temporary and the old range is
    // saved.
    const double saved[2] = {m->rangeStart, m->rangeEnd};
    const double len = saved[1] - saved[0];
    double range[2] = {saved[0], saved[1]};
    if (i == firstIndex && st > i) range[0] = saved[0] + (st - i) * len;
    // For i = 2, an end of 2.25 and a member range of 0 to 6, the new end is 6 - 0.75 * 6 = 1.5.
    if (i == lastIndex && en < i + 1) range[1] = saved[1] - (i + 1 - en) * len;
    m->rangeStart = range[0], m->rangeEnd = range[1];
    s->curve = m;
    rc = dglCTessCurve(s, direction);
    // The state's curve and the member's range are put back before the result is checked, so a
    // failure leaves no member narrowed.
    s->curve = c;
    m->rangeStart = saved[0], m->rangeEnd = saved[1];
    if (rc != 0) return dpgError(9017, 2, "Failed to tessellate COMPOSITE_CURVE %d\n", i);
  }
  return 0;
}

}  // namespace

int dglCTessCurve(dglCTess* state, int direction) {
  const dglCurve* c = state->curve;
  if (!c || !c->data) return -1;
  const double st = c->rangeStart, en = c->rangeEnd;
  if (c->flags & kDglCurveDegenerate) {
    // The whole curve is one place, so a single point at the range start stands for it.
    dglCTessPoint* p = dglCTessPointCreate(state, nullptr, st);
    if (!p) return -1;
    p->keep = 1;
    dglCTessAppendPoints(state, p, 1);
    return 0;
  }
  switch (c->type) {
    case DGL_CURVE_COMPOSITE:
      return Composite(state, direction);
    case DGL_CURVE_LINE:
      // Straight in space, so the two ends and the length split are enough. On a surface a
      // straight (u, v) line can still be a curved path, so it goes on to the halving below.
      if (!state->onSurface) {
        dglCTessPoint* end = nullptr;
        dglCTessPoint* first = Ends(state, st, en, &end);
        if (!first) return -1;
        SplitAll(state, first);
        dglCTessAppendPoints(state, first, direction);
        return 0;
      }
      break;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST:
      return PointList(state, direction);
    default:
      break;
  }
  if (dglCTessEvaluateCurve(state, st, en, direction) != 0)
    return dpgError(9019, 2, "Failed to convert curve\n");
  return 0;
}

int dglCTessTessellate(dglCTess* state) {
  // A composite whose members are all null succeeds without points; the count check turns that
  // into an error too.
  if (dglCTessCurve(state, state->direction) != 0 || state->count == 0)
    return dpgError(9020, 2, "Failed to convert CURVE\n");
  return 0;
}

int dglCTessThinPoints(dglCTess* state) {
  dglCTessPoint* prev = state->first;
  if (!prev) return 0;
  const double limit = dglTess.maxEdgeLength;
  int n = 1;
  for (dglCTessPoint* p = prev->next; p;) {
    dglCTessPoint* next = p->next;
    // The incoming direction starts at the last surviving point, not at a dropped neighbour, so a
    // slow bend adds up over several removals.
    const double* a = Test(state, prev);
    const double* b = Test(state, p);
    // The final point is never removed, which keeps the end of the curve and the state's last
    // pointer in place.
    bool remove = Dist2(a, b) == 0 && next;
    if (!remove && next) {
      const double* c = Test(state, next);
      double in[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      double out[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
      const double li = dglLength(in), lo = dglLength(out);
      // Merging the two segments must not make one longer than the limit.
      const bool tooLong = limit > 0 && li + lo > limit;
      // For (0, 0), (1, 0), (2, 0.01) the cosine is about 0.99995, so the middle point goes; with
      // an edge length of 1.5 it stays, because the merged chord would be about 2.
      if (!tooLong && li > 0 && lo > 0) remove = dglDot(in, out) / (li * lo) > 0.9999;
    }
    if (remove) {
      prev->next = next;
      dpgQDelete(p);
      if (state->last == p) state->last = prev;
    } else {
      prev = p;
      ++n;
    }
    p = next;
  }
  state->count = n;
  return 0;
}

int dglCTessGetPoints(const dglCTess* state, double** params, double** uv, double** xyz) {
  const bool repeat = state->closed && state->count > 1 &&
                      !dglCTessPointsCoincide(state, state->last, state->first);
  // The extra entry copies the first point whole, so its parameter and (u, v) jump back to the
  // starting values.
  const int n = state->count + (repeat ? 1 : 0);
  double* t = params ? static_cast<double*>(dpgMalloc(sizeof(double) * size_t(n))) : nullptr;
  double* u = uv ? static_cast<double*>(dpgMalloc(sizeof(double) * 2 * size_t(n))) : nullptr;
  double* x = xyz ? static_cast<double*>(dpgMalloc(sizeof(double) * 3 * size_t(n))) : nullptr;
  int i = 0;
  auto put = [&](const dglCTessPoint* p) {
    if (t) t[i] = p->t;
    if (u) u[2 * i] = p->point[0], u[2 * i + 1] = p->point[1];
    if (x) std::memcpy(x + 3 * i, Test(state, p), 3 * sizeof(double));
    ++i;
  };
  for (const dglCTessPoint* p = state->first; p && i < state->count; p = p->next) put(p);
  if (repeat) put(state->first);
  if (params) *params = t;
  if (uv) *uv = u;
  if (xyz) *xyz = x;
  return n;
}

void dglCTessFree(dglCTess* state) {
  // Clearing the pointers makes a second call harmless. The curve and the surface are left alone;
  // they belong to the caller.
  FreeList(state->first);
  state->first = state->last = nullptr;
  state->count = 0;
}
