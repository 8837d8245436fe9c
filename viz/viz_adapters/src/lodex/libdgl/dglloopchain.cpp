// Chaining generated PS curves (dglloopchain.h). Everything is measured in
// normalised parameters, where one period of a closed direction is 1.
#include "viz/viz_adapters/src/lodex/libdgl/dglloopchain.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"

namespace {

constexpr uint32_t kFreeAny = kDglCurveStartFree | kDglCurveEndFree;
constexpr uint32_t kFreeV = kDglCurveStartVFree | kDglCurveEndVFree;
constexpr uint32_t kFreeU = kDglCurveStartUFree | kDglCurveEndUFree;
constexpr uint32_t kAmbiguousAny = kDglCurveAmbiguous | kDglCurveAltU | kDglCurveAltV;
constexpr uint32_t kCollapsedAny =
    kDglSurfacePoleUStart | kDglSurfacePoleUEnd | kDglSurfacePoleVStart | kDglSurfacePoleVEnd;
// Code bits of a placement beyond the junction test's reverse and shifts.
constexpr int kCodeReverse = 0x1, kCodeShiftU = 0x2, kCodeShiftV = 0x4;
constexpr int kCodeAcrossSeam = 0x40;  // a seam twin: exactly one period
constexpr int kCodePoleCurve = 0x20;
constexpr int kCodeAgainstNext = 0x10;  // placed against the curve after it

struct CHN_Walk {
  dglLoopInfo* info;
  dglFace* face;
  uint32_t surfaceFlags;
  bool closed[2];
  int32_t shifted[2];  // coedges moved in u and in v
  bool roundDone;      // the walk has been once round the loop
  // Curves leaving a pole, to be placed against the curve after them once
  // that one has been placed (index, free coordinate).
  std::vector<std::pair<int32_t, int>> held;
};

double CHN_D2(const double a[2], const double b[2]) {
  const double du = a[0] - b[0], dv = a[1] - b[1];
  return du * du + dv * dv;
}

int32_t CHN_Next(const dglLoopInfo* info, int32_t i) { return (i + 1) % info->count; }

bool CHN_Constant(const dglLoopInfo* info, int32_t i, int d) {
  return std::fabs(info->begin[i][d] - info->end[i][d]) < 0.0001;
}

// How little the junction from curve i to curve i + 1 is to be trusted:
// curves with free ends or from a source without extent least, ambiguous
// ones next, and on a closed surface curves running along the seam.
int CHN_Penalty(const CHN_Walk& w, int32_t i) {
  const dglLoopInfo* info = w.info;
  const int32_t n = CHN_Next(info, i);
  const uint32_t fi = info->psCurves[i]->flags, fn = info->psCurves[n]->flags;
  if (fi & (kFreeAny | kDglCurveDegenerate)) return 9;
  if (fi & kAmbiguousAny) return 7;
  if (fn & kAmbiguousAny) return 6;
  if (!w.closed[0] && !w.closed[1]) return 0;
  int o = 0;
  if (w.closed[0]) o = (CHN_Constant(info, i, 0) ? 4 : 0) + (CHN_Constant(info, n, 0) ? 2 : 0);
  if (!w.closed[1] || o >= 6) return o;
  const bool vi = CHN_Constant(info, i, 1), vn = CHN_Constant(info, n, 1);
  if (vi) return vn ? 6 : 4;
  if (vn) return o < 2 ? 2 : o;
  return o;
}

void CHN_Reverse(dglLoopInfo* info, int32_t k) {
  dglCurveReverse(info->psCurves[k]);
  std::swap(info->begin[k], info->end[k]);
  info->coedges[k]->edgeSense ^= 1;
}

// The combined squared gap from j's end to k's start and from k's end to
// s's start.
double CHN_Gap2(const dglLoopInfo* info, int32_t j, int32_t k, int32_t s) {
  return CHN_D2(info->end[j], info->begin[k]) + CHN_D2(info->end[k], info->begin[s]);
}

// Shifts k's curve in direction d so that it follows j: by the nearest
// whole number of periods, or across the seam by one period for a twin.
// Late in the walk a curve spanning a whole period is checked against its
// successor, and reversed instead when only that joins.
void CHN_Shift(CHN_Walk& w, int32_t j, int32_t k, int d, bool twin, bool late) {
  dglLoopInfo* info = w.info;
  const double gap = info->begin[k][d] - info->end[j][d];
  double n = twin ? (gap > 0 ? -1 : 1) : -std::floor(gap + 0.5);
  if (late && std::fabs(1 - std::fabs(info->end[k][d] - info->begin[k][d])) < 0.0001) {
    const int32_t s = CHN_Next(info, k);
    dglLoopInfoShiftCoedge(info, k, n, d);
    if (CHN_Gap2(info, j, k, s) > 1) {
      CHN_Reverse(info, k);
      const double back = -std::floor(info->begin[k][d] - info->end[j][d] + 0.5);
      dglLoopInfoShiftCoedge(info, k, back, d);
      if (CHN_Gap2(info, j, k, s) < 1) {
        if (n + back != 0) ++w.shifted[d];
        return;
      }
      dglLoopInfoShiftCoedge(info, k, -back, d);
      CHN_Reverse(info, k);
    }
    if (n != 0) ++w.shifted[d];
    return;
  }
  if (n == 0) return;
  dglLoopInfoShiftCoedge(info, k, n, d);
  ++w.shifted[d];
}

bool CHN_Held(const CHN_Walk& w, int32_t k) {
  for (const auto& h : w.held)
    if (h.first == k) return true;
  return false;
}

// Places k, which leaves a pole, against o, the fixed curve after it, in
// the free coordinate f: where along the pole a curve leaves says nothing
// about the period it lies in, o's position does.
void CHN_PlaceAgainstNext(CHN_Walk& w, int32_t k, int f) {
  dglLoopInfo* info = w.info;
  const int32_t o = CHN_Next(info, k);
  const double n = std::floor(info->begin[o][f] - info->end[k][f] + 0.5);
  if (n == 0) return;
  dglLoopInfoShiftCoedge(info, k, n, f);
  ++w.shifted[f];
}

// The placement of k after j where j ends on a pole and k has a free end.
int CHN_PoleCode(const CHN_Walk& w, int32_t j, int32_t k) {
  const dglLoopInfo* info = w.info;
  // A curve made from a source without extent says nothing about where
  // the chain is: judge from the nearest earlier one that has extent.
  for (int32_t step = 0; step < info->count &&
                         (info->psCurves[j]->flags & kDglCurveDegenerate);
       ++step)
    j = (j + info->count - 1) % info->count;
  const dglCurve* kc = info->psCurves[k];
  const uint32_t startFree = dglPSCurveStartFree(kc), endFree = dglPSCurveEndFree(kc);
  const int f = (kc->flags & kFreeV) ? 1 : 0;  // the free coordinate
  const int det = 1 - f;                      // the determined one
  int code;
  if (startFree && endFree)
    code = kCodePoleCurve |
           (std::fabs(info->end[k][det] - info->end[j][det]) <
                    std::fabs(info->begin[k][det] - info->end[j][det])
                ? kCodeReverse
                : 0);
  else
    code = startFree ? 0 : kCodeReverse;
  auto near = [](const double* a, const double* b) {
    return std::fabs(a[0] - b[0]) < 0.0001 && std::fabs(a[1] - b[1]) < 0.0001;
  };
  const bool twin = (near(info->begin[k], info->begin[j]) && near(info->end[k], info->end[j])) ||
                    (near(info->begin[k], info->end[j]) && near(info->end[k], info->begin[j]));
  if (twin) {
    if (f == 1 && w.closed[1]) code |= kCodeAcrossSeam | kCodeShiftV;
    else if ((kc->flags & kFreeU) && w.closed[0]) code |= kCodeAcrossSeam | kCodeShiftU;
  } else if (!(startFree && endFree) && w.closed[f] &&
             !(info->psCurves[CHN_Next(info, k)]->flags & kFreeAny)) {
    code |= kCodeAgainstNext | (f == 0 ? kCodeShiftU : kCodeShiftV);
  }
  return code;
}

// The other branch of an ambiguous curve, when it joins both j and the
// next unambiguous curve better than the present one. True when taken.
bool CHN_TryAlternative(CHN_Walk& w, int32_t j, int32_t k) {
  dglLoopInfo* info = w.info;
  dglCoedge* co = info->coedges[k];
  dglCurve* edgeCurve = co->edge ? co->edge->curve : nullptr;
  if (!edgeCurve) return false;
  int32_t o = CHN_Next(info, k);
  for (int32_t step = 0; step < info->count && o != k &&
                         (info->psCurves[o]->flags & kDglCurveAmbiguous);
       ++step)
    o = CHN_Next(info, o);
  if (!co->edgeSense) dglCurveReverse(edgeCurve);
  dglCurve* alt = dglPSCurveFromCurve(w.face->surface, edgeCurve, 1);
  if (!co->edgeSense) dglCurveReverse(edgeCurve);
  if (!alt) return false;
  double b[2], e[2], p[3];
  const double su = info->su, sv = info->sv;
  if (dglCurveGetPoint(alt, alt->rangeStart, p) != 0) return dglCurveFree(alt), false;
  b[0] = (p[0] - info->u0) * su, b[1] = (p[1] - info->v0) * sv;
  if (dglCurveGetPoint(alt, alt->rangeEnd, p) != 0) return dglCurveFree(alt), false;
  e[0] = (p[0] - info->u0) * su, e[1] = (p[1] - info->v0) * sv;
  double now = 0, then = 0;
  dglLoopJunctionTest(info->end[j], info->begin[k], info->end[k], w.face, &now);
  dglLoopJunctionTest(info->end[j], b, e, w.face, &then);
  double nowNext = 0, thenNext = 0;
  if (o != k) {
    dglLoopJunctionTest(info->end[k], info->begin[o], info->end[o], w.face, &nowNext);
    dglLoopJunctionTest(e, info->begin[o], info->end[o], w.face, &thenNext);
  }
  if (!(then < now && thenNext <= nowNext)) {
    dglCurveFree(alt);
    return false;
  }
  // The alternative keeps the flags that describe the edge, not the branch.
  alt->flags |= info->psCurves[k]->flags & kDglCurveDegenerate;
  ++alt->useCount;
  dglCurveFree(co->primaryPSCurve);
  co->primaryPSCurve = alt;
  info->psCurves[k] = alt;
  info->begin[k][0] = b[0], info->begin[k][1] = b[1];
  info->end[k][0] = e[0], info->end[k][1] = e[1];
  return true;
}

// Places k after j; true when k was moved or swapped (the walk then goes
// on past its first round).
bool CHN_Place(CHN_Walk& w, int32_t j, int32_t k, bool late) {
  dglLoopInfo* info = w.info;
  const dglCurve* jc = info->psCurves[j];
  const dglCurve* kc = info->psCurves[k];
  int code;
  bool changed = false;
  // The curve after one that leaves a pole keeps its place until that one
  // has been placed against it.
  if (!w.roundDone && CHN_Held(w, j)) return false;
  if ((w.surfaceFlags & kCollapsedAny) && dglPSCurveEndFree(jc) && (kc->flags & kFreeAny)) {
    code = CHN_PoleCode(w, j, k);
    if (code & kCodeAgainstNext) {
      if (code & kCodeReverse) {
        CHN_Reverse(info, k);
        changed = true;
      }
      const int f = (code & kCodeShiftU) ? 0 : 1;
      if (!w.roundDone) {
        if (!CHN_Held(w, k)) w.held.push_back({k, f});
        return changed;
      }
      const int before = w.shifted[0] + w.shifted[1];
      CHN_PlaceAgainstNext(w, k, f);
      return changed || w.shifted[0] + w.shifted[1] != before;
    }
  } else {
    double distance = 0;
    code = dglLoopJunctionTest(info->end[j], info->begin[k], info->end[k], w.face, &distance);
    if (distance > 0.1 && (kc->flags & kDglCurveAmbiguous) && CHN_TryAlternative(w, j, k)) {
      changed = true;
      code = dglLoopJunctionTest(info->end[j], info->begin[k], info->end[k], w.face, &distance);
    }
  }
  if (code & kCodeReverse) {
    CHN_Reverse(info, k);
    changed = true;
  }
  const int before = w.shifted[0] + w.shifted[1];
  const bool twin = code & kCodeAcrossSeam;
  if (code & kCodeShiftU) CHN_Shift(w, j, k, 0, twin, late);
  if (code & kCodeShiftV) CHN_Shift(w, j, k, 1, twin, late);
  return changed || w.shifted[0] + w.shifted[1] != before;
}

}  // namespace

void dglLoopInfoChain(dglLoopInfo* info, dglFace* face) {
  const int32_t count = info->count;
  if (count < 1 || !face->surface) return;
  CHN_Walk w{info, face, face->surface->flags, {}, {0, 0}, false, {}};
  w.closed[0] = w.surfaceFlags & kDglSurfaceClosedU;
  w.closed[1] = w.surfaceFlags & kDglSurfaceClosedV;

  // The start: the junction that joins best for its trust.
  int32_t a = 0;
  double best = 0;
  bool bestFromBegin = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = CHN_Next(info, i);
    const double p = CHN_Penalty(w, i);
    const double J = std::min(CHN_D2(info->end[i], info->begin[n]), CHN_D2(info->end[i], info->end[n])) + p;
    const double L =
        std::min(CHN_D2(info->begin[i], info->begin[n]), CHN_D2(info->begin[i], info->end[n])) + p;
    const double v = std::min(J, L);
    if (i == 0 || v < best) best = v, a = i, bestFromBegin = L < J;
    if (best == 0) break;
  }

  // Which way round a runs.
  const int32_t an = CHN_Next(info, a);
  if (count == 2) {
    if (bestFromBegin) CHN_Reverse(info, a);
  } else {
    double forward = 0, backward = 0;
    dglLoopJunctionTest(info->end[a], info->begin[an], info->end[an], face, &forward);
    dglLoopJunctionTest(info->begin[a], info->begin[an], info->end[an], face, &backward);
    if (backward < forward) CHN_Reverse(info, a);
  }

  // The walk: once round, and on while the last step still moved a curve.
  // Curves leaving a pole were held in the first round; once round, each
  // is placed against the curve after it, and the walk goes on from the
  // first of them so that what follows takes the place it got.
  int32_t j = a;
  bool moved = false;
  for (int32_t step = 0; step < 2 * count + 1; ++step) {
    if (step == count && !w.held.empty()) {
      w.roundDone = true;
      const int before = w.shifted[0] + w.shifted[1];
      for (const auto& [k, f] : w.held) CHN_PlaceAgainstNext(w, k, f);
      moved = moved || w.shifted[0] + w.shifted[1] != before;
      j = CHN_Next(info, w.held.front().first);
    }
    w.roundDone = w.roundDone || step >= count;
    if (step >= count + 1 && !moved) break;
    const int32_t k = CHN_Next(info, j);
    moved = CHN_Place(w, j, k, 2 * count + 1 - step <= count + 2);
    j = k;
  }

  // A loop that drifted out of the principal period comes back whole.
  for (int d = 0; d < 2; ++d) {
    if (2 * w.shifted[d] < count) continue;
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += info->begin[i][d] + info->end[i][d];
    const double mean = sum / (2 * count);
    if (mean < 0 || mean > 1) dglLoopInfoShift(info, -std::floor(mean), d);
  }
}
