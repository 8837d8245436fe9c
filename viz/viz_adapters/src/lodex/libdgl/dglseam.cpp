// Seam choice between face loops.
#include "viz/viz_adapters/src/lodex/libdgl/dglseam.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"

namespace {

constexpr double kEps = 1e-5;

// Counts how the chain of one record meets the seam; -1 when a coedge runs
// along it.
int SeamCrossings(const dglLoopInfo* info, int d, double c) {
  const double lo = c - kEps, hi = c + kEps;
  int count = 0;
  for (int32_t i = 0; i < info->count; ++i) {
    double s = std::min(info->begin[i][d], info->end[i][d]);
    double e = std::max(info->begin[i][d], info->end[i][d]);
    // Bring the span next to c: a chain may sit one period away.
    if (s > hi) s -= 1, e -= 1;
    else if (e < lo) s += 1, e += 1;
    const bool startsBelow = s < lo, startsWithin = s >= lo && s <= hi;
    const bool endsAbove = e > hi, endsWithin = e >= lo && e <= hi;
    if (startsWithin && endsWithin) return -1;
    if (startsBelow && endsAbove) count += 2;
    else if ((startsBelow && endsWithin) || (startsWithin && endsAbove)) count += 1;
  }
  return count;
}

bool InBox(const dglLoopInfo* r, int d, double c) {
  double lo = r->min[d], hi = r->max[d];
  if (c >= lo && c <= hi) return true;
  // The same box one period nearer c.
  const double shift = c > hi ? 1 : -1;
  return c >= lo + shift && c <= hi + shift;
}

bool IsPair(const dglLoopInfo* r, const dglLoopInfo* a, const dglLoopInfo* b) {
  return r == a || r == b;
}

}  // namespace

void dglLoopInfoBoxFromCurves(dglLoopInfo* info) {
  double box[6];
  dglBoxSetEmpty(box);
  for (int32_t i = 0; i < info->count; ++i)
    if (info->psCurves[i]) dglCurveExtendBox(info->psCurves[i], kDglBoxExact, box);
  if (dglBoxIsEmpty(box)) return;
  info->min[0] = (box[0] - info->u0) * info->su;
  info->max[0] = (box[3] - info->u0) * info->su;
  info->min[1] = (box[1] - info->v0) * info->sv;
  info->max[1] = (box[4] - info->v0) * info->sv;
}

int dglLoopSeamIsFree(const dglLoopInfo* list, const dglLoopInfo* a, const dglLoopInfo* b, int d,
                      double c) {
  if (b == a) b = nullptr;
  for (const dglLoopInfo* r : {a, b}) {
    if (!r) continue;
    const int n = SeamCrossings(r, d, c);
    if (n <= 0 || n > 2) return 0;
  }
  for (const dglLoopInfo* r = list; r; r = r->next)
    if (!IsPair(r, a, b) && InBox(r, d, c)) return 0;
  return 1;
}

int dglLoopFindSeam(dglLoopInfo* list, dglLoopInfo* a, dglLoopInfo* b, int d, double* c) {
  if (b == a) b = nullptr;
  for (dglLoopInfo* r = list; r; r = r->next)
    if (!IsPair(r, a, b)) dglLoopInfoBoxFromCurves(r);
  for (const dglLoopInfo* r : {a, b}) {
    if (!r) continue;
    for (int32_t i = r->count - 1; i >= 0; --i) {
      const double start = r->begin[i][d];
      if (dglLoopSeamIsFree(list, a, b, d, start)) {
        *c = start;
        return 0;
      }
      const double end = r->end[i][d];
      const double nextStart = r->begin[(i + 1) % r->count][d];
      if (std::fabs(end - nextStart) > kEps && dglLoopSeamIsFree(list, a, b, d, end)) {
        *c = end;
        return 1;
      }
    }
  }
  // No coedge end will do: the middle of the widest stretch of a's extent
  // that no other loop covers, in any period.
  std::vector<std::pair<double, double>> free{{a->min[d], a->max[d]}};
  for (const dglLoopInfo* r = list; r; r = r->next) {
    if (IsPair(r, a, b)) continue;
    for (int k = -1; k <= 1; ++k) {
      const double lo = r->min[d] + k, hi = r->max[d] + k;
      std::vector<std::pair<double, double>> cut;
      for (const auto& [s, e] : free) {
        if (hi <= s || lo >= e) {
          cut.emplace_back(s, e);
          continue;
        }
        if (lo > s) cut.emplace_back(s, lo);
        if (hi < e) cut.emplace_back(hi, e);
      }
      free.swap(cut);
    }
  }
  const double middle = 0.5 * (a->min[d] + a->max[d]);
  double widest = -1;
  *c = a->min[d];
  for (const auto& [s, e] : free)
    if (e - s > widest) widest = e - s, *c = 0.5 * (s + e);
  return *c > middle ? 1 : 0;
}

namespace {

// An edge read with a source id keeps it on both pieces, and the pieces
// are told apart by a split index: the first cut makes "0" and "1", any
// later cut of a piece gives the new piece "2", so that an id and its
// split index still name one piece in what is written.
void NumberPieces(dglEdge* edge, dglEdge* piece) {
  const char* id = dvfAttributeListGetHnId(&edge->attributes);
  if (!id) return;
  dvfAttributeListSetHnId(&piece->attributes, id);
  if (!dvfAttributeListGetHnSId(&edge->attributes)) {
    dvfAttributeListSetHnSId(&edge->attributes, "0");
    dvfAttributeListSetHnSId(&piece->attributes, "1");
  } else {
    dvfAttributeListSetHnSId(&piece->attributes, "2");
  }
}

// Splits a curve's range at t (in its own direction) between the first
// and the second half, mirrored on a reversed curve so that each half
// keeps the direction of travel.
void SplitRange(dglCurve* first, dglCurve* second, double t) {
  const double s = first->rangeStart, e = first->rangeEnd;
  double a[2] = {s, t}, b[2] = {t, e};
  if (first->flags & kDglCurveReversed) {
    const double m = s + e - t;
    a[0] = m, a[1] = e;
    b[0] = s, b[1] = m;
  }
  dglCurveSetRange(first, a);
  dglCurveSetRange(second, b);
}

void LinkAfter(dglCoedge* at, dglCoedge* coedge) {
  coedge->next = at->next;
  at->next = coedge;
  coedge->loop = at->loop;
}

void LinkBefore(dglCoedge* at, dglCoedge* coedge) {
  dglLoop* loop = at->loop;
  dglCoedge** p = &loop->coedges;
  while (*p != at) p = &(*p)->next;
  coedge->next = at;
  *p = coedge;
  coedge->loop = loop;
}

// Cuts the neighbour's coedge on the same edge at the 3D point P; `copy`
// is the new coedge of this face, holding the edge of the second half.
void SplitPartner(dglCoedge* coedge, dglCoedge* copy, dglCoedge* partner, double fraction,
                  const double P[3]) {
  dglCoedge* twin = dglCoedgeCreate();
  dglCoedgeSetEdge(twin, copy->edge);
  twin->edgeSense = partner->edgeSense;
  twin->prefer = partner->prefer;
  const bool opposite = partner->edgeSense != coedge->edgeSense;
  if (dglCurve* ps = partner->primaryPSCurve) {
    const dglFace* other = partner->loop ? partner->loop->face : nullptr;
    const dglSurface* surface = other ? other->surface : nullptr;
    const double f = opposite ? 1 - fraction : fraction;
    double hint = ps->rangeStart + f * (ps->rangeEnd - ps->rangeStart), guess[3], uv[2], point[3];
    double tp = 0, found[3];
    const char* failure = nullptr;
    if (!surface) {
      failure = "Failed to split second coedge - no surface\n";
    } else if (dglCurveGetPoint(ps, hint, guess) != 0 ||
               dglSurfaceFindPoint(surface, guess, P, uv, point, nullptr, nullptr) < 0) {
      failure = "Failed to split second coedge - failed to find surface point\n";
    } else {
      const double target[3] = {uv[0], uv[1], 0};
      if (dglCurveFindPoint(ps, &hint, target, &tp, found) < 0)
        failure = "Failed to split second coedge - failed to find pscurve point\n";
    }
    if (failure) {
      dpgWarning(1, "%s", failure);
      partner->prefer = DGL_PREFER_PSCURVE;
    } else {
      dglCurve* half = dglCurveCopy(ps, nullptr);
      twin->primaryPSCurve = half;
      half->useCount++;
      SplitRange(ps, half, tp);
    }
  }
  if (opposite) {
    // Against the edge the neighbour meets the second half of the edge
    // first, so the new coedge comes first and takes the first half of
    // the neighbour's PS curve.
    LinkBefore(partner, twin);
    if (twin->primaryPSCurve) std::swap(twin->primaryPSCurve, partner->primaryPSCurve);
  } else {
    LinkAfter(partner, twin);
  }
}

}  // namespace

void dglCoedgeSplit(dglFace* face, dglCoedge* coedge, double t, const double uv[2]) {
  dglCoedge* copy = dglCoedgeCopy(nullptr, coedge, nullptr);
  LinkAfter(coedge, copy);
  dglCurve* ps = coedge->primaryPSCurve;
  const double fraction =
      ps && ps->rangeEnd != ps->rangeStart ? (t - ps->rangeStart) / (ps->rangeEnd - ps->rangeStart) : 0.5;
  if (ps && copy->primaryPSCurve) SplitRange(ps, copy->primaryPSCurve, t);
  dglEdge* edge = coedge->edge;
  if (!edge || !edge->curve || !copy->edge || !copy->edge->curve) return;

  double P[3];
  const bool located = face->surface && dglSurfaceGetPoint(face->surface, uv, P) == 0;
  dglCurve* curve = edge->curve;
  // Searched along the coedge: an edge it runs against is read reversed.
  const uint32_t flip = coedge->edgeSense ? 0 : kDglCurveReversed;
  curve->flags ^= flip;
  double hint = curve->rangeStart + fraction * (curve->rangeEnd - curve->rangeStart), p = 0, at[3];
  if (!located || dglCurveFindPoint(curve, &hint, P, &p, at) < 0) {
    curve->flags ^= flip;
    dglCoedgeSetEdge(copy, nullptr);
    if (copy->primaryPSCurve) copy->primaryPSCurve->flags |= kDglCurveOnPole;
    coedge->prefer = DGL_PREFER_PSCURVE;
    dglFaceDump(face, 4);
    dpgWarning(1, "Failed to get edge point during coedge split\n");
    return;
  }
  dglCurve* second = copy->edge->curve;
  second->flags ^= flip;
  SplitRange(curve, second, p);
  curve->flags ^= flip;
  second->flags ^= flip;
  copy->edge->flags = edge->flags & ~kDglEdgeListed;
  // The shell draws its faces' edges from its edge list: once the face has
  // handed its edges over, a piece cut off one of them must be drawn too.
  if (!face->collectEdges && (edge->flags & kDglEdgeListed) && face->shell)
    dglEdgeListAddEdge(dglShellGetCreateEdgeList(face->shell), copy->edge);
  NumberPieces(edge, copy->edge);

  dglCoedge* partner = edge->coedge1 == coedge ? edge->coedge2 : edge->coedge1;
  if (partner && partner != coedge) SplitPartner(coedge, copy, partner, fraction, P);
}

namespace {

void RotateTo(dglLoop* loop, dglCoedge* first) {
  if (loop->coedges == first) return;
  dglCoedge* tail = loop->coedges;
  while (tail->next) tail = tail->next;
  tail->next = loop->coedges;
  dglCoedge** p = &loop->coedges;
  while (*p != first) p = &(*p)->next;
  *p = nullptr;
  loop->coedges = first;
}

// The PS parameter where the coedge's curve meets the seam c in d, its
// other coordinate near the proportional estimate; the surface point goes
// out through uv. Up to five refinements keep the best d-error.
double SeamParameter(const dglLoopInfo* info, int32_t i, int d, double c, double uv[2]) {
  const dglCurve* ps = info->psCurves[i];
  const double b = info->begin[i][d], e = info->end[i][d];
  const double f = e != b ? (c - b) / (e - b) : 0.5;
  double t = ps->rangeStart + f * (ps->rangeEnd - ps->rangeStart);
  double at[3];
  dglCurveGetPoint(ps, t, at);
  uv[0] = at[0], uv[1] = at[1];
  const double scale = d == 0 ? info->su : info->sv, origin = d == 0 ? info->u0 : info->v0;
  // The curve may lie whole periods away from the shifted record values.
  const double seam = origin + (c - std::floor(c - (at[d] - origin) * scale + 0.5)) / scale;
  double best = 1e300, bestT = t, guess[3] = {at[0], at[1], 0};
  for (int round = 0; round < 5; ++round) {
    double target[3] = {guess[0], guess[1], 0}, found[3], tt = 0;
    target[d] = seam;
    if (dglCurveFindPoint(ps, &t, target, &tt, found) < 0) break;
    const double err = std::fabs(found[d] - seam) * scale;
    if (err < best) best = err, bestT = tt, uv[0] = found[0], uv[1] = found[1];
    if (err < kEps) break;
    t = tt, guess[0] = found[0], guess[1] = found[1];
  }
  return bestT;
}

// Moves a coedge that the record does not list (the new half of a split)
// by whole periods, through a one-coedge record of the same surface.
void ShiftPiece(const dglLoopInfo* info, dglCoedge* coedge, double periods, int d) {
  dglLoopInfo one = *info;
  dglCoedge* coedges[1] = {coedge};
  dglCurve* curves[1] = {coedge->primaryPSCurve};
  dglCurve* edgeCurves[1] = {nullptr};
  double begin[1][2] = {{0, 0}}, end[1][2] = {{0, 0}};
  one.next = nullptr;
  one.coedges = coedges, one.psCurves = curves, one.edgeCurves = edgeCurves;
  one.begin = begin, one.end = end, one.count = 1;
  if (curves[0]) dglLoopInfoShiftCoedge(&one, 0, periods, d);
}

int Split(dglFace* face, dglLoopInfo* info, int d, double c, double e, bool forward) {
  const int32_t n = info->count;
  if (n == 0 || !info->loop || !info->loop->coedges) return -1;
  const int o = 1 - d;
  // Place each coedge so that its start (forward) or end (backward) lies
  // just short of c, and pick the crossing coedge nearest e.
  auto periods = [&](int32_t i) {
    return forward ? std::floor(c + kEps - info->begin[i][d]) : std::ceil(c - kEps - info->end[i][d]);
  };
  int32_t chosen = -1;
  double nearest = 1e300;
  for (int32_t i = 0; i < n; ++i) {
    const double k = periods(i);
    const bool passes = forward ? info->end[i][d] + k > c + kEps : info->begin[i][d] + k < c - kEps;
    if (!passes) continue;
    const double gap = std::fabs(0.5 * (info->begin[i][o] + info->end[i][o]) - e);
    if (gap < nearest) nearest = gap, chosen = i;
  }
  double k;
  if (chosen >= 0) {
    k = periods(chosen);
  } else {
    double extreme = forward ? 1e300 : -1e300;
    for (int32_t i = 0; i < n; ++i) {
      const double v = forward ? info->begin[i][d] + periods(i) : info->end[i][d] + periods(i);
      if (forward ? v < extreme : v > extreme) extreme = v, chosen = i;
    }
    k = periods(chosen) + (forward ? 1 : -1);
  }
  if (k != 0) dglLoopInfoShiftCoedge(info, chosen, k, d);
  // Continue the chain from the chosen coedge without jumps.
  for (int32_t step = 1; step < n; ++step) {
    const int32_t j = forward ? (chosen + step) % n : (chosen - step + n) % n;
    const int32_t prev = forward ? (j + n - 1) % n : (j + 1) % n;
    const double shift = forward ? std::floor(info->end[prev][d] - info->begin[j][d] + 0.5)
                                 : std::floor(info->begin[prev][d] - info->end[j][d] + 0.5);
    if (shift != 0) dglLoopInfoShiftCoedge(info, j, shift, d);
  }
  dglCoedge* coedge = info->coedges[chosen];
  dglCoedge* following = coedge->next ? coedge->next : info->loop->coedges;
  dglCoedge* start = forward ? coedge : following;
  // Forward: a coedge already starting on the seam; backward: one ending
  // there. Either way the loop starts on the seam without a cut.
  const bool onSeam = forward ? info->begin[chosen][d] >= c - kEps : info->end[chosen][d] <= c + kEps;
  if (!onSeam) {
    const dglCurve* ps = info->psCurves[chosen];
    double uv[2];
    const double t = SeamParameter(info, chosen, d, c, uv);
    const double margin = kEps * std::fabs(ps->rangeEnd - ps->rangeStart);
    const double step = forward ? 1 : -1;
    if (t > ps->rangeStart + margin && t < ps->rangeEnd - margin) {
      dglCoedgeSplit(face, coedge, t, uv);
      // The loop now starts with the half beyond the seam. Forward, the
      // half before it ends the chain one period on; backward, the half
      // beyond it starts the chain one period back.
      start = coedge->next;
      if (forward)
        dglLoopInfoShiftCoedge(info, chosen, step, d);
      else
        ShiftPiece(info, start, step, d);
    } else if (t >= ps->rangeEnd - margin) {
      // The crossing is the coedge's end: the loop starts after it.
      if (forward) dglLoopInfoShiftCoedge(info, chosen, step, d);
      start = following;
    } else {
      // The crossing is the coedge's start: the loop starts with it.
      if (!forward) dglLoopInfoShiftCoedge(info, chosen, step, d);
      start = coedge;
    }
  }
  RotateTo(info->loop, start);
  return 0;
}

}  // namespace

int dglLoopSplitForward(dglFace* face, dglLoopInfo* info, int d, double c, double e) {
  return Split(face, info, d, c, e, true);
}

int dglLoopSplitBackward(dglFace* face, dglLoopInfo* info, int d, double c, double e) {
  return Split(face, info, d, c, e, false);
}
