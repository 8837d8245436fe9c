// Loop information records and the loop edits made through them.
#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopchain.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

namespace {

// Describes a face's loop as parallel arrays of curves and normalised endpoints, where one period
// of a closed direction has length 1, and edits the loop through that description. Building a
// record first supplies what the loop lacks (default coedges, PS curves, edges), then chains
// freshly generated curves and finally measures box, travel and jump. Shifts and reversals change
// the real curves in place and update the stored endpoints with them, so the two must not be
// edited separately. A record borrows its coedges and curves and owns only the arrays.
constexpr double kTwoPi = 6.283185307179586;
// The surface's transform marker, carried onto edges made from it.
constexpr uint32_t kSurfaceMarker = 0x10000000;

// A missing profile counts as length 0; the empty period this gives is caught by the scale
// fallback in dglLoopInfoCreate.
double CurveSpan(const dglCurve* c) { return c ? c->rangeEnd - c->rangeStart : 0; }

// u0', u1' (or v0', v1') of the normalisation.
void Period(const dglSurface* s, int dir, double* a, double* b) {
  // An open direction is normalised over the face's range. A closed one uses the full period even
  // when the range covers less: a closed cylinder with rangeU 1 to 4 gets 1 to 1 + 2 pi, so u = 1
  // + pi becomes 0.5.
  const double* range = dir == 0 ? s->rangeU : s->rangeV;
  *a = range[0], *b = range[1];
  const uint32_t closed = dir == 0 ? kDglSurfaceClosedU : kDglSurfaceClosedV;
  if (!(s->flags & closed)) return;
  switch (s->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_SPHERE:
      if (dir == 0) {
        *b = *a + kTwoPi;
        return;
      }
      break;
    case DGL_SURFACE_TORUS:
      *b = *a + kTwoPi;
      return;
    case DGL_SURFACE_REVOLVE: {
      const auto* d = static_cast<const dglRevolveData*>(s->data);
      *b = dir == 0 ? *a + kTwoPi : *a + CurveSpan(d->curve);
      return;
    }
    case DGL_SURFACE_EXTRUDE:
      if (dir == 0) {
        *b = *a + CurveSpan(static_cast<const dglExtrudeData*>(s->data)->curve);
        return;
      }
      break;
    case DGL_SURFACE_RULED:
      if (dir == 0) {
        *b = *a + 1;
        return;
      }
      break;
    case DGL_SURFACE_NURB: {
      const auto* n = static_cast<const dnrbSurface*>(s->data);
      // Here the origin moves as well: the period runs from the first to the last knot, not from
      // the start of the range.
      const dnrbKnotVector* k = dir == 0 ? n->uKnots : n->vKnots;
      *a = k->knots[0], *b = k->knots[k->knotCount - 1];
      return;
    }
    default:
      break;
  }
  dpgFatal(dir == 0 ? "Got unexpected U closed surface type %d\n"
                    : "Got unexpected V closed surface type %d\n",
           s->type);
}

// Differences of one whole period become exactly 1, which lets the loop tests use the same
// tolerances on every surface.
void Normalise(const dglLoopInfo* info, const double p[3], double out[2]) {
  out[0] = (p[0] - info->u0) * info->su;
  out[1] = (p[1] - info->v0) * info->sv;
}

// Moves one PS curve by `shift` parameter units in coordinate `dir`; false
// for kinds that cannot move.
bool ShiftCurve(dglCurve* c, double shift, int dir, bool* subKindFailed) {
  // A curve without data is sent to the default branch and reported as immovable instead of being
  // dereferenced.
  switch (c->data ? c->type : uint8_t(DGL_CURVE_UNKNOWN)) {
    case DGL_CURVE_DEGENERATE:
      static_cast<dglDegenerateData*>(c->data)->point[dir] += shift;
      return true;
    case DGL_CURVE_LINE:
      // Moving the base point is enough, as a translation leaves the direction unchanged.
      static_cast<dglLineData*>(c->data)->point[dir] += shift;
      return true;
    case DGL_CURVE_NURB: {
      dnrbControlPolygon* p = static_cast<dnrbCurve*>(c->data)->polygon;
      // Stored weighted: x*w becomes (x*w / w + shift) * w.
      for (int32_t i = 0; i < p->count; ++i) {
        double* q = p->points + 4 * i;
        // With x = 2 and w = 0.5 the stored value is 1; a shift of 3 makes it 2.5, which divides
        // back to 5.
        q[dir] += shift * q[3];
      }
      return true;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      auto* d = static_cast<dglPointListData*>(c->data);
      for (int32_t i = 0; i < d->count; ++i) d->points[3 * i + dir] += shift;
      return true;
    }
    case DGL_CURVE_COMPOSITE: {
      auto* d = static_cast<dglCompositeData*>(c->data);
      for (int32_t i = 0; i < d->count; ++i) {
        if (!d->curves[i]) continue;
        bool nested = false;
        // A composite inside a composite is not entered, only flagged. The remaining sub-curves
        // still move and the call still returns true, so the caller has to look at both results.
        if (d->curves[i]->type == DGL_CURVE_COMPOSITE ||
            !ShiftCurve(d->curves[i], shift, dir, &nested))
          *subKindFailed = true;
      }
      return true;
    }
    default:
      return false;
  }
}

void ShiftOne(dglLoopInfo* info, int32_t i, double periods, int dir, bool wholeLoop) {
  // Callers count in periods while curves hold surface parameters, so the curve moves by periods
  // times span and the normalised endpoints by the bare count.
  const double span = dir == 0 ? info->u1 - info->u0 : info->v1 - info->v0;
  dglCurve* c = info->psCurves[i];
  bool subFailed = false;
  if (!ShiftCurve(c, periods * span, dir, &subFailed))
    dpgError(9035, 1,
             wholeLoop ? "Unexpected shift loop PS curve type (%d)\n"
                       : "Unexpected shift coedge PS curve type (%d)\n",
             c->type);
  if (subFailed)
    dpgError(9035, 1,
             wholeLoop ? "Unexpected shift loop composite PS sub-curve type (%d)\n"
                       : "Unexpected shift coedge composite PS sub-curve type (%d)\n",
             c->type);
  info->begin[i][dir] += periods;
  info->end[i][dir] += periods;
}

dglCoedge* SideCoedge(dglLoop* loop, double a0, double a1, double b0, double b1) {
  const double p[3] = {a0, a1, 0}, d[3] = {b0 - a0, b1 - a1, 0};
  dglCoedge* c = dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d));
  dglLoopAddCoedge(loop, c);
  return c;
}

// The corners of the default rectangle in loop order.
void Corners(const dglSurface* s, bool ps, double out[5][2]) {
  const double u0 = s->rangeU[0], u1 = s->rangeU[1], v0 = s->rangeV[0], v1 = s->rangeV[1];
  const bool reversed = s->flags & kDglSurfaceReversed;
  // The fifth corner repeats the first, so side i runs from corner i to i + 1. The reversed
  // surface's order is counterclockwise in (u, v); the other two are clockwise and differ only in
  // the starting corner.
  const double forward[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
  const double psPlain[5][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
  const double plain[5][2] = {{u1, v0}, {u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
  const double (*pick)[2] = reversed ? forward : ps ? psPlain : plain;
  for (int i = 0; i < 5; ++i) out[i][0] = pick[i][0], out[i][1] = pick[i][1];
}

}  // namespace

// Gives the length in surface parameters, or 0 for a direction that is not closed.
double dglSurfacePeriod(const dglSurface* surface, int direction) {
  if (!(surface->flags & (direction == 0 ? kDglSurfaceClosedU : kDglSurfaceClosedV))) return 0;
  double a, b;
  Period(surface, direction, &a, &b);
  return b - a;
}

dglEdge* dglCoedgeMakeEdge(dglFace* face, dglCoedge* coedge) {
  if (!face->surface || !coedge->primaryPSCurve) return nullptr;
  dglCurve* c = dglPSCurveTo3D(face->surface, coedge->primaryPSCurve);
  // Up to here nothing has changed, so a failed conversion leaves the coedge as it was.
  if (!c) return nullptr;
  c->flags |= face->surface->flags & kSurfaceMarker;
  dglEdge* e = dglEdgeCreate(c);
  dglCoedgeSetEdge(coedge, e);
  // The edge curve was derived from the PS curve and runs the same way, hence the forward sense.
  coedge->edgeSense = 1;
  coedge->prefer = DGL_PREFER_PSCURVE;
  return e;
}

// Adds four PS lines and no edges; dglLoopCreateDefault is the variant that also makes edges and
// marks poles.
int dglLoopCreateDefaultPS(dglFace* face, dglLoop* loop) {
  if (!face->surface) return -1;
  double c[5][2];
  Corners(face->surface, true, c);
  for (int i = 0; i < 4; ++i) SideCoedge(loop, c[i][0], c[i][1], c[i + 1][0], c[i + 1][1]);
  loop->ofRange = 1;
  return 0;
}

int dglLoopCreateDefault(dglFace* face, dglLoop* loop) {
  dglSurface* s = face->surface;
  if (!s) return -1;
  double c[5][2];
  Corners(s, false, c);
  const double u0 = s->rangeU[0], u1 = s->rangeU[1], v0 = s->rangeV[0], v1 = s->rangeV[1];
  // Which boundary of the range a side runs along: 0 v0, 1 v1, 2 u0, 3 u1.
  auto which = [&](const double* a, const double* b) {
    // Exact comparison works because the corners are copies of these same range values.
    if (a[1] == b[1]) return a[1] == v0 ? 0 : 1;
    return a[0] == u0 ? 2 : 3;
  };
  static constexpr uint32_t kPole[4] = {kDglSurfacePoleVStart, kDglSurfacePoleVEnd,
                                        kDglSurfacePoleUStart, kDglSurfacePoleUEnd};
  dglCoedge* sides[4];
  int kind[4];
  for (int i = 0; i < 4; ++i) {
    sides[i] = SideCoedge(loop, c[i][0], c[i][1], c[i + 1][0], c[i + 1][1]);
    kind[i] = which(c[i], c[i + 1]);
  }
  (void)u1, (void)v1;
  auto side = [&](int k) {
    for (int i = 0; i < 4; ++i)
      if (kind[i] == k) return sides[i];
    return sides[0];
  };
  // Ascending order matters: sides 0 and 2 must have their edges before sides 1 and 3 look for
  // them. If the near side is a pole it has no edge, and the far side gets one of its own.
  for (int k = 0; k < 4; ++k) {
    dglCoedge* co = side(k);
    // A side collapsed to a point has no 3D curve worth an edge; the flag also keeps
    // dglLoopInfoCreate from making one later.
    if (s->flags & kPole[k]) {
      co->primaryPSCurve->flags |= kDglCurveOnPole;
      continue;
    }
    // On a closed direction the far side is the near side's edge, run the
    // other way: the seam.
    const bool seamV = k == 1 && (s->flags & kDglSurfaceClosedV) && side(0)->edge;
    const bool seamU = k == 3 && (s->flags & kDglSurfaceClosedU) && side(2)->edge;
    if (seamV || seamU) {
      dglCoedgeSetEdge(co, (seamV ? side(0) : side(2))->edge);
      // Opposite sides of the rectangle are traversed in opposite directions, so the shared edge
      // is used backwards here.
      co->edgeSense = 0;
      co->prefer = DGL_PREFER_PSCURVE;
      continue;
    }
    dglCoedgeMakeEdge(face, co);
  }
  loop->ofRange = 1;
  return 0;
}

// All coedges are checked before anything is allocated, so that early return has nothing to
// release. On failure *out stays null.
int dglLoopInfoCreate(dglFace* face, dglLoop* loop, dglLoopInfo** out) {
  *out = nullptr;
  if (!face->surface) return -1;
  if (!loop->coedges && (dglLoopCreateDefault(face, loop) != 0 || !loop->coedges)) return -1;
  int32_t n = 0;
  bool anyPS = false, anyEdge = false;
  for (dglCoedge* c = loop->coedges; c; c = c->next) {
    ++n;
    if (!(c->edge && c->edge->curve) && !c->primaryPSCurve)
      return dpgError(9065, 1, "Coedge has no Edge or PS curve\n");
    anyPS |= c->primaryPSCurve != nullptr;
    // Sampled before any edge is made below, so it tells whether the loop arrived with an edge.
    anyEdge |= c->edge != nullptr;
  }
  auto* info = static_cast<dglLoopInfo*>(dpgCalloc(1, sizeof(dglLoopInfo)));
  info->loop = loop;
  info->count = n;
  info->coedges = static_cast<dglCoedge**>(dpgCalloc(size_t(n), sizeof(dglCoedge*)));
  info->edgeCurves = static_cast<dglCurve**>(dpgCalloc(size_t(n), sizeof(dglCurve*)));
  info->psCurves = static_cast<dglCurve**>(dpgCalloc(size_t(n), sizeof(dglCurve*)));
  info->begin = static_cast<double(*)[2]>(dpgCalloc(size_t(n), sizeof(double[2])));
  info->end = static_cast<double(*)[2]>(dpgCalloc(size_t(n), sizeof(double[2])));
  Period(face->surface, 0, &info->u0, &info->u1);
  Period(face->surface, 1, &info->v0, &info->v1);
  // A zero-width range would divide by zero; scale 1 keeps the values finite.
  info->su = info->u1 != info->u0 ? 1 / (info->u1 - info->u0) : 1;
  info->sv = info->v1 != info->v0 ? 1 / (info->v1 - info->v0) : 1;
  int32_t i = 0;
  for (dglCoedge* c = loop->coedges; c; c = c->next, ++i) {
    info->coedges[i] = c;
    if (!c->primaryPSCurve) {
      // Converted in the coedge's own direction.
      dglCurve* curve = c->edge->curve;
      // The edge curve is turned round only for the conversion. The second reversal must come
      // before the failure check, or an error would leave the edge's curve running backwards.
      if (!c->edgeSense) dglCurveReverse(curve);
      dglCurve* ps = dglCurveToPSCurve(face->surface, curve);
      if (!c->edgeSense) dglCurveReverse(curve);
      if (!ps) {
        dpgError(9066, 1, "Failed to generate a PS curve from an Edge\n");
        dglLoopInfoFree(info);
        return -1;
      }
      // This count is the coedge's hold on the curve; the record adds none for its own pointer.
      ++ps->useCount;
      c->primaryPSCurve = ps;
      c->prefer = DGL_PREFER_EDGE;
    }
    dglCurve* ps = c->primaryPSCurve;
    info->psCurves[i] = ps;
    double p[3];
    // If evaluation fails, the endpoint keeps the zeros from the allocation.
    if (dglCurveGetPoint(ps, ps->rangeStart, p) == 0) Normalise(info, p, info->begin[i]);
    if (dglCurveGetPoint(ps, ps->rangeEnd, p) == 0) Normalise(info, p, info->end[i]);
    // Pole segments stay without an edge, as they shrink to a point in space.
    if (!c->edge && !(ps->flags & kDglCurveOnPole)) {
      dglEdge* e = dglCoedgeMakeEdge(face, c);
      if (e && anyEdge) e->flags |= kDglEdgeReversed;
    }
    // Read last so that an edge made just above is included.
    info->edgeCurves[i] = c->edge ? c->edge->curve : nullptr;
  }
  // Curves generated one by one know nothing of their neighbours.
  if (!anyPS && n >= 2) dglLoopInfoChain(info, face);
  // Must come after chaining, which moves endpoints without refreshing these totals.
  dglLoopInfoMeasure(info);
  *out = info;
  return 0;
}

// Accepts null and half-built records. Coedges and curves outlive the record.
void dglLoopInfoFree(dglLoopInfo* info) {
  if (!info) return;
  free(info->coedges);
  free(info->edgeCurves);
  free(info->psCurves);
  free(info->begin);
  free(info->end);
  free(info);
}

// Gaps are taken cyclically, the first coedge against the last, so all runs and gaps cancel and
// travel equals minus the largest gap, up to rounding. Two half circles 0 to 0.5 and 0.5 to 1 have
// gaps -1 and 0, giving jump -1 and travel 1: the loop winds once. A loop closed in parameter
// space gives 0 for both.
void dglLoopInfoMeasure(dglLoopInfo* info) {
  for (int d = 0; d < 2; ++d) {
    info->min[d] = 3.4028234663852886e38, info->max[d] = -3.4028234663852886e38;
    double travel = 0, sumGaps = 0, largest = 0;
    for (int32_t i = 0; i < info->count; ++i) {
      const int32_t p = (i + info->count - 1) % info->count;
      info->min[d] = std::min({info->min[d], info->begin[i][d], info->end[i][d]});
      info->max[d] = std::max({info->max[d], info->begin[i][d], info->end[i][d]});
      travel += info->end[i][d] - info->begin[i][d];
      const double gap = info->begin[i][d] - info->end[p][d];
      sumGaps += gap;
      // The sign is kept, and on equal sizes the first gap wins.
      if (std::fabs(gap) > std::fabs(largest)) largest = gap;
    }
    info->travel[d] = travel + sumGaps - largest;
    info->jump[d] = largest;
  }
}

// Mirrors in the arrays what dglLoopReverse does to the loop: curves A 0 to 0.5 and B 0.5 to 1
// become B 1 to 0.5 and A 0.5 to 0. The box covers the same points and stays valid.
void dglLoopInfoReverse(dglLoopInfo* info) {
  dglLoopReverse(info->loop);
  const int32_t n = info->count;
  std::reverse(info->coedges, info->coedges + n);
  std::reverse(info->edgeCurves, info->edgeCurves + n);
  std::reverse(info->psCurves, info->psCurves + n);
  for (int32_t i = 0; i < n / 2; ++i) {
    for (int d = 0; d < 2; ++d) {
      std::swap(info->begin[i][d], info->begin[n - 1 - i][d]);
      std::swap(info->end[i][d], info->end[n - 1 - i][d]);
    }
  }
  // Separate from the order swap so that the middle coedge of an odd count is turned too.
  for (int32_t i = 0; i < n; ++i) std::swap(info->begin[i], info->end[i]);
  for (int d = 0; d < 2; ++d) info->travel[d] = -info->travel[d], info->jump[d] = -info->jump[d];
}

// Box, travel and jump are stale afterwards; recompute gaps from begin and end, or measure again.
void dglLoopInfoShiftCoedge(dglLoopInfo* info, int32_t index, double periods, int direction) {
  ShiftOne(info, index, periods, direction, false);
}

// Every coedge moves alike, so travel and jump hold and only the box follows.
void dglLoopInfoShift(dglLoopInfo* info, double periods, int direction) {
  for (int32_t i = 0; i < info->count; ++i) ShiftOne(info, i, periods, direction, true);
  info->min[direction] += periods;
  info->max[direction] += periods;
}

// Returns a bit code for the best join: 1 means the next curve should be reversed, 2 that it fits
// after whole periods in u, 4 in v, 6 in both. Points are normalised and distances squared.
int dglLoopJunctionTest(const double prevEnd[2], const double nextStart[2],
                        const double nextEnd[2], const dglFace* face, double* distance) {
  auto d2 = [](double du, double dv) { return du * du + dv * dv; };
  const double toStart[2] = {nextStart[0] - prevEnd[0], nextStart[1] - prevEnd[1]};
  const double toEnd[2] = {nextEnd[0] - prevEnd[0], nextEnd[1] - prevEnd[1]};
  const double dS = d2(toStart[0], toStart[1]), dT = d2(toEnd[0], toEnd[1]);
  // On a tie the curve keeps its direction.
  int code = dT < dS ? 1 : 0;
  double best = std::min(dS, dT);
  const uint32_t flags = face->surface ? face->surface->flags : 0;
  const bool closedU = flags & kDglSurfaceClosedU, closedV = flags & kDglSurfaceClosedV;
  // The bar is set once from the plain distance. From (1, 0.5) to a curve running (0, 0.5) to
  // (0.5, 0.5), the plain best is 0.25 with reversal, so a periodic join must be under 0.0025.
  // Shifting the start by one period gives 0, and the code is 2.
  if (closedU || closedV) {
    // A periodic placement must beat the plain one clearly.
    const double threshold = best > 1 ? best - 0.5 : best > 0.01 ? 0.01 * best : 0.0001 * best;
    // Removes the nearest whole number of periods, leaving a remainder from -0.5 up to but not
    // including 0.5.
    auto reduce = [](double x) { return x - std::floor(x + 0.5); };
    auto candidate = [&](double value, int c) {
      if (value < threshold && value < best) best = value, code = c;
    };
    const double* gaps[2] = {toStart, toEnd};
    for (int reversed = 0; reversed < 2; ++reversed) {
      const double du = reduce(gaps[reversed][0]), dv = reduce(gaps[reversed][1]);
      // Only a gap within a tenth of a whole period counts as periodic; the other coordinate is
      // still measured unreduced unless it qualifies as well.
      if (closedU && std::fabs(du) < 0.1) {
        candidate(d2(du, gaps[reversed][1]), 2 | reversed);
        if (closedV && std::fabs(dv) < 0.1) candidate(d2(du, dv), 6 | reversed);
      }
      if (closedV && std::fabs(dv) < 0.1) candidate(d2(gaps[reversed][0], dv), 4 | reversed);
    }
  }
  if (distance) *distance = best;
  return code;
}
