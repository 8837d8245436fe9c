// Loop repairs and gap closing before face tessellation.
#include "viz/viz_adapters/src/lodex/libdgl/dglloopedges.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglseam.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"

namespace {

constexpr double kEps = 1e-5;
constexpr double kTwoPi = 6.283185307179586;
// The surface's transform marker, carried onto edges made from it.
constexpr uint32_t kSurfaceMarker = 0x10000000;
// A repair removes its own trigger; this only bounds a face whose repairs
// keep undoing one another.
constexpr int kMaxRounds = 32;

// Pole segments are free in the winding direction at both ends.
constexpr uint32_t kPoleFlags[2] = {kDglCurveOnPole | kDglCurveStartUFree | kDglCurveEndUFree,
                                    kDglCurveOnPole | kDglCurveStartVFree | kDglCurveEndVFree};

double Middle(const dglLoopInfo* r, int k) { return 0.5 * (r->min[k] + r->max[k]); }

// Normalised and surface values of one coordinate.
double Norm(const dglLoopInfo* r, int k, double v) {
  return k == 0 ? (v - r->u0) * r->su : (v - r->v0) * r->sv;
}
double Denorm(const dglLoopInfo* r, int k, double v) {
  return k == 0 ? v / r->su + r->u0 : v / r->sv + r->v0;
}

void CurveStart(const dglCurve* c, double p[3]) { dglCurveGetPoint(c, c->rangeStart, p); }
void CurveEnd(const dglCurve* c, double p[3]) { dglCurveGetPoint(c, c->rangeEnd, p); }

dglCoedge* LastCoedge(dglLoop* l) {
  dglCoedge* c = l->coedges;
  while (c && c->next) c = c->next;
  return c;
}

// A coedge on no edge along the parameter-space line from a to b.
dglCoedge* LineCoedge(const double a[2], const double b[2], uint32_t flags) {
  const double p[3] = {a[0], a[1], 0}, d[3] = {b[0] - a[0], b[1] - a[1], 0};
  dglCurve* line = dglCurveCreateLine(p, d);
  line->flags |= flags;
  return dglCoedgeCreateOnEdge(nullptr, 1, line);
}

dglCoedge* AppendLine(dglLoop* loop, const double a[2], const double b[2], uint32_t flags) {
  dglCoedge* c = LineCoedge(a, b, flags);
  dglLoopAddCoedge(loop, c);
  return c;
}

dglCoedge* InsertLine(dglCoedge* after, const double a[2], const double b[2], uint32_t flags) {
  dglCoedge* c = LineCoedge(a, b, flags);
  c->next = after->next;
  after->next = c;
  c->loop = after->loop;
  return c;
}

// The second traversal of a seam edge runs against it.
void UseSeamEdge(dglCoedge* c, dglEdge* seam) {
  if (!seam) return;
  dglCoedgeSetEdge(c, seam);
  c->edgeSense = 0;
  c->prefer = DGL_PREFER_PSCURVE;
}

uint32_t StartBits(const dglCurve* c) { return dglPSCurveStartFree(c); }
uint32_t EndBits(const dglCurve* c) { return dglPSCurveEndFree(c); }

void DropRecords(dglLoopInfo* list) {
  while (list) {
    dglLoopInfo* next = list->next;
    dglLoopInfoFree(list);
    list = next;
  }
}

dglLoopInfo* BuildRecords(dglFace* face) {
  dglLoopInfo *head = nullptr, **tail = &head;
  for (dglLoop* l = face->loops; l; l = l->next) {
    dglLoopInfo* info = nullptr;
    if (dglLoopInfoCreate(face, l, &info) != 0 || !info) {
      dpgError(9064, 1, "Failed to generate required loop edge information for face %p\n",
               static_cast<void*>(face));
      dglFaceDump(face, 4);
      continue;
    }
    *tail = info;
    tail = &info->next;
  }
  return head;
}

// Brings the loops into the principal period of a closed direction,
// around the widest one.
void Centre(dglLoopInfo* list, int d) {
  dglLoopInfo* ref = list;
  for (dglLoopInfo* r = list; r; r = r->next)
    if (r->max[d] - r->min[d] > ref->max[d] - ref->min[d]) ref = r;
  double h = Middle(ref, d);
  const double f = std::floor(h);
  if (f != 0) {
    dglLoopInfoShift(ref, -f, d);
    h -= f;
  }
  for (dglLoopInfo* r = list; r; r = r->next) {
    const double m = Middle(r, d);
    if (std::fabs(m - h) > 0.5) dglLoopInfoShift(r, std::floor(0.5 + (h - m)), d);
  }
}

bool Winds(const dglLoopInfo* r, int d) {
  return std::fabs(r->jump[d]) > 0.99 && std::fabs(r->jump[d] + r->travel[d]) < kEps;
}

// A loop round a surface closed in u with poles at both v ends that
// crosses the seam by passing through a pole.
bool PassesPole(const dglFace* face, const dglLoopInfo* r) {
  const uint32_t all = kDglSurfaceClosedU | kDglSurfacePoleVStart | kDglSurfacePoleVEnd;
  const double j = r->jump[0];
  return (face->surface->flags & all) == all && std::fabs(j) > 0.01 && std::fabs(r->jump[1]) < kEps &&
         std::fabs(j + r->travel[0]) < kEps;
}

bool PoleRepair(dglFace* face, dglLoopInfo* list, dglLoopInfo* r) {
  const bool reversed = face->surface->flags & kDglSurfaceReversed;
  const double j = r->jump[0];
  if (r->min[1] > 0.01) {
    if (std::fabs(r->max[1] - 1) < kEps && reversed == (j > 0))
      return dglLoopPassPoles(face, list, r, 0) == 0;
    return false;
  }
  if (r->max[1] < 0.99) {
    if (std::fabs(r->min[1]) < kEps && reversed == (j < 0)) return dglLoopPassPoles(face, list, r, 0) == 0;
    return false;
  }
  return dglLoopBridgePoles(face, list, r, 0) == 0;
}

// One pass of the repairs in direction d; true when one edited the loops.
bool Repair(dglFace* face, dglLoopInfo* list, int d) {
  const int k = 1 - d;
  for (dglLoopInfo* r = list; r; r = r->next) {
    if (!Winds(r, d)) {
      if (d == 0 && PassesPole(face, r) && PoleRepair(face, list, r)) return true;
      continue;
    }
    const double j = std::fabs(r->jump[d]);
    dglLoopInfo* partner = nullptr;
    for (dglLoopInfo* o = r->next; o && !partner; o = o->next)
      if (j - std::fabs(o->jump[d]) < 0.01 && std::fabs(o->jump[d] + o->travel[d]) < kEps) partner = o;
    if (partner) {
      if (dglLoopJoinAcrossSeam(face, list, r, partner, d) == 0) return true;
    } else if (std::fabs(r->jump[k]) < kEps) {
      if (dglLoopCloseAtBoundary(face, list, r, d) == 0) return true;
    }
  }
  return false;
}

// The value of k where a lone winding loop is closed, in surface
// parameters; false when the surface has no collapsed side there.
bool PoleValue(dglSurface* s, const dglLoopInfo* info, int d, double* p) {
  const uint32_t f = s->flags;
  const bool reversed = f & kDglSurfaceReversed;
  if (d == 1) {
    const bool start = f & kDglSurfacePoleUStart, end = f & kDglSurfacePoleUEnd;
    if (!start && !end) return false;
    *p = (start && !end) || (start && end && info->jump[1] < 0) ? s->rangeU[0] : s->rangeU[1];
    return true;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool start = s->flags & kDglSurfacePoleVStart, end = s->flags & kDglSurfacePoleVEnd;
    if (start || end) {
      if (start && end)
        *p = reversed == (info->jump[0] < 0) ? s->rangeV[1] : s->rangeV[0];
      else
        *p = start ? s->rangeV[0] : s->rangeV[1];
      return true;
    }
    switch (s->type) {
      case DGL_SURFACE_CONE:
        if (!(f & kDglSurfaceNaturalV)) return false;
        *p = static_cast<const dglConeData*>(s->data)->apexV;
        return true;
      case DGL_SURFACE_TORUS: {
        const double ratio = static_cast<const dglTorusData*>(s->data)->ratio;
        if (!(f & kDglSurfaceNaturalV) || ratio > 1) return false;
        // The tube meets the axis where cos v = ratio: at +-acos(ratio),
        // in whichever turn lies nearest the loop.
        const double a = std::acos(std::max(-1.0, ratio)), m = Denorm(info, 1, Middle(info, 1));
        double best = 1e300;
        for (double base : {a, -a})
          for (int turn = -1; turn <= 1; ++turn) {
            const double v = base + turn * kTwoPi;
            if (std::fabs(v - m) < std::fabs(best - m)) best = v;
          }
        *p = best;
        return true;
      }
      case DGL_SURFACE_REVOLVE: {
        const auto* r = static_cast<const dglRevolveData*>(s->data);
        if (!r->curve) return false;
        // Whether the profile touches the axis at an end of its range: that
        // end is a pole of the surface after all.
        auto onAxis = [&](double t) {
          double q[3], w[3];
          dglCurveGetPoint(r->curve, t, q);
          for (int i = 0; i < 3; ++i) w[i] = q[i] - r->axisPoint[i];
          const double along = w[0] * r->axisDirection[0] + w[1] * r->axisDirection[1] +
                               w[2] * r->axisDirection[2];
          double d2 = 0;
          for (int i = 0; i < 3; ++i) d2 += std::pow(w[i] - along * r->axisDirection[i], 2);
          return d2 < dglTess.toleranceSquared;
        };
        if (onAxis(s->rangeV[1]))
          s->flags |= kDglSurfacePoleVEnd;
        else if (onAxis(s->rangeV[0]))
          s->flags |= kDglSurfacePoleVStart;
        else
          return false;
        continue;
      }
      default:
        return false;
    }
  }
  return false;
}

}  // namespace

int dglLoopPassPoles(dglFace* face, dglLoopInfo* list, dglLoopInfo* info, int d) {
  (void)list;
  const int k = 1 - d;
  const int32_t n = info->count;
  const double P = 1 - info->max[k] < info->min[k] ? 1 : 0;
  int32_t i = -1;
  for (int32_t q = n - 1; q >= 0 && i < 0; --q)
    if (std::fabs(info->begin[q][k] - P) < kEps) i = q;
  if (i < 0) return -1;
  const int32_t p = (i + n - 1) % n;
  if (std::fabs(info->end[p][k] - P) >= kEps) return -1;
  const double jump = info->begin[i][d] - info->end[p][d];
  if (std::fabs(jump - info->jump[d]) >= kEps) return -1;
  // Half a period from the middle of the jump the seam runs clear of it.
  const double s = Denorm(info, d, 0.5 * (info->begin[i][d] + info->end[p][d]) - 0.5);
  const double period = Denorm(info, d, 1) - Denorm(info, d, 0);
  const double s2 = s + (jump > 0 ? period : -period);
  const double atP = Denorm(info, k, P), atQ = Denorm(info, k, 1 - P);
  double A[3], B[3];
  CurveEnd(info->psCurves[p], A);
  CurveStart(info->psCurves[i], B);
  double pts[6][3];
  auto set = [&](int at, double dv, double kv) {
    pts[at][d] = dv, pts[at][k] = kv, pts[at][2] = 0;
  };
  pts[0][0] = A[0], pts[0][1] = A[1], pts[0][2] = 0;
  set(1, s, atP);
  set(2, s, atQ);
  set(3, s2, atQ);
  set(4, s2, atP);
  pts[5][0] = B[0], pts[5][1] = B[1], pts[5][2] = 0;
  dglCoedge* at = info->coedges[p];
  at = InsertLine(at, pts[0], pts[1], kPoleFlags[d]);
  at = InsertLine(at, pts[1], pts[2], 0);
  dglEdge* seam = dglCoedgeMakeEdge(face, at);
  at = InsertLine(at, pts[2], pts[3], kPoleFlags[d]);
  at = InsertLine(at, pts[3], pts[4], 0);
  UseSeamEdge(at, seam);
  InsertLine(at, pts[4], pts[5], kPoleFlags[d]);
  return 0;
}

int dglLoopBridgePoles(dglFace* face, dglLoopInfo* list, dglLoopInfo* info, int d) {
  (void)list;
  const int k = 1 - d;
  const int32_t n = info->count;
  int32_t i0 = -1, i1 = -1;
  for (int32_t q = 0; q < n; ++q) {
    for (int pole = 0; pole < 2; ++pole) {
      if (std::fabs(info->begin[q][k] - pole) >= kEps) continue;
      int32_t& slot = pole == 0 ? i0 : i1;
      if (slot >= 0) return -1;
      slot = q;
    }
  }
  if (i0 < 0 || i1 < 0) return -1;
  const int32_t p0 = (i0 + n - 1) % n, p1 = (i1 + n - 1) % n;
  if (std::fabs(info->end[p0][k]) >= kEps || std::fabs(info->end[p1][k] - 1) >= kEps) return -1;
  double j0 = info->begin[i0][d] - info->end[p0][d];
  double j1 = info->begin[i1][d] - info->end[p1][d];
  int32_t matched;
  if (std::fabs(j0 - info->jump[d]) < kEps) matched = i0;
  else if (std::fabs(j1 - info->jump[d]) < kEps) matched = i1;
  else return -1;
  const bool reversed = face->surface->flags & kDglSurfaceReversed;
  if ((j0 > -kEps && j1 < kEps) != reversed) {
    // The chain from the matched jump up to the other pole moves a period,
    // turning both jumps the way the surface's orientation needs: its
    // start jump grows by the shift and the other one shrinks by it, and on
    // a surface that is not reversed j0 must end at or below 0 and j1 at or
    // above (the other way round on a reversed one). A shift chosen
    // otherwise would keep the jumps' signs and widen the face past a whole
    // period (the rest of a sphere beside a lune covered it all again).
    const int32_t last = matched == i0 ? p1 : p0;
    const double j0Sign = reversed ? 1 : -1;
    const double shift = matched == i0 ? j0Sign : -j0Sign;
    for (int32_t q = matched;; q = (q + 1) % n) {
      dglLoopInfoShiftCoedge(info, q, shift, d);
      if (q == last) break;
    }
    j0 = info->begin[i0][d] - info->end[p0][d];
    j1 = info->begin[i1][d] - info->end[p1][d];
  }
  const struct {
    int32_t before, coedge;
    double jump;
  } gaps[2] = {{p0, i0, j0}, {p1, i1, j1}};
  for (const auto& g : gaps) {
    if (std::fabs(g.jump) <= kEps) continue;
    double a[3], b[3];
    CurveEnd(info->psCurves[g.before], a);
    CurveStart(info->psCurves[g.coedge], b);
    InsertLine(info->coedges[g.before], a, b, kPoleFlags[d]);
  }
  return 0;
}

int dglLoopJoinAcrossSeam(dglFace* face, dglLoopInfo* list, dglLoopInfo* a, dglLoopInfo* b, int d) {
  dglSurface* s = face->surface;
  const int k = 1 - d;
  const bool reversed = s->flags & kDglSurfaceReversed;
  if (d == 0 ? b->min[1] < a->min[1] : b->min[0] > a->min[0]) std::swap(a, b);
  // On a torus two loops round the same tube can sit one period apart in
  // the other direction too: bring them into one period, inner first.
  const uint32_t closedK = k == 0 ? kDglSurfaceClosedU : kDglSurfaceClosedV;
  int records = 0;
  for (dglLoopInfo* r = list; r; r = r->next) ++records;
  if ((s->flags & closedK) && records == 2 &&
      (reversed ? a->travel[d] < 0 && b->travel[d] > 0 : a->travel[d] > 0 && b->travel[d] < 0)) {
    if (d == 0) {
      if (a->min[k] <= 0.5) dglLoopInfoShift(a, 1, k);
      else dglLoopInfoShift(b, -1, k);
    } else {
      if (b->min[k] <= 0.5) dglLoopInfoShift(b, 1, k);
      else dglLoopInfoShift(a, -1, k);
    }
    std::swap(a, b);
  }
  if (a->travel[d] < 0) dglLoopInfoReverse(a);
  if (b->travel[d] < 0) dglLoopInfoReverse(b);
  double c = 0;
  const int backward = dglLoopFindSeam(list, a, b, d, &c);
  for (dglLoopInfo* r : {b, a}) {
    const int rc = backward ? dglLoopSplitBackward(face, r, d, c, Middle(r, k))
                            : dglLoopSplitForward(face, r, d, c, Middle(r, k));
    if (rc != 0) return -1;
  }
  dglLoop* la = a->loop;
  dglLoop* lb = b->loop;
  dglLoopReverse(reversed ? lb : la);
  double E[3], S[3], Eb[3], Sa[3];
  CurveEnd(LastCoedge(la)->primaryPSCurve, E);
  CurveStart(lb->coedges->primaryPSCurve, S);
  CurveEnd(LastCoedge(lb)->primaryPSCurve, Eb);
  CurveStart(la->coedges->primaryPSCurve, Sa);
  dglCoedge* there = AppendLine(la, E, S, 0);
  dglEdge* seam = dglCoedgeMakeEdge(face, there);
  while (dglCoedge* c = lb->coedges) dglLoopAddCoedge(la, c);
  UseSeamEdge(AppendLine(la, Eb, Sa, 0), seam);
  dglLoopFree(lb);
  return 0;
}

int dglLoopCloseAtBoundary(dglFace* face, dglLoopInfo* list, dglLoopInfo* info, int d) {
  dglSurface* s = face->surface;
  const int k = 1 - d;
  double p = 0;
  if (!PoleValue(s, info, d, &p)) return -1;
  // The records hold normalised values: the side and the touching tests
  // compare them with the pole in the same units.
  const double pn = Norm(info, k, p);
  const bool above = d == 0 ? Middle(info, k) <= pn : pn <= Middle(info, k);
  const int n = info->count;
  if (std::fabs(info->begin[0][k] - pn) < kEps && std::fabs(info->end[n - 1][k] - pn) < kEps) return -1;
  if (info->travel[d] < 0) dglLoopInfoReverse(info);
  // A coedge touching the pole gives the seam; its start asks for the
  // forward split, its end for the backward one.
  double c = 0;
  int backward = -1;
  for (int32_t i = n - 1; i >= 0 && backward < 0; --i) {
    if (std::fabs(info->begin[i][k] - pn) < kEps) c = info->begin[i][d], backward = 0;
    else if (std::fabs(info->end[i][k] - pn) < kEps) c = info->end[i][d], backward = 1;
  }
  if (backward < 0) backward = dglLoopFindSeam(list, info, nullptr, d, &c);
  const int rc = backward ? dglLoopSplitBackward(face, info, d, c, pn)
                          : dglLoopSplitForward(face, info, d, c, pn);
  if (rc != 0) return -1;
  dglLoop* loop = info->loop;
  const bool reversed = s->flags & kDglSurfaceReversed;
  // Loops run clockwise in parameter space on a surface that is not
  // reversed: forward round the seam, the face lies below the loop.
  if (reversed != above) dglLoopReverse(loop);
  double S[3], E[3];
  CurveStart(loop->coedges->primaryPSCurve, S);
  CurveEnd(LastCoedge(loop)->primaryPSCurve, E);
  double S2[3] = {S[0], S[1], 0}, E2[3] = {E[0], E[1], 0};
  S2[k] = p, E2[k] = p;
  const uint32_t endFree = d == 0 ? kDglCurveEndUFree : kDglCurveEndVFree;
  const uint32_t startFree = d == 0 ? kDglCurveStartUFree : kDglCurveStartVFree;
  dglEdge* seam = nullptr;
  if (std::fabs(Norm(info, k, E[k]) - pn) > kEps)
    seam = dglCoedgeMakeEdge(face, AppendLine(loop, E, E2, endFree));
  AppendLine(loop, E2, S2, kPoleFlags[d]);
  if (std::fabs(Norm(info, k, S[k]) - pn) > kEps) UseSeamEdge(AppendLine(loop, S2, S, startFree), seam);
  return 0;
}

void dglLoopCloseGaps(dglFace* face, dglLoopInfo* info) {
  dglSurface* s = face->surface;
  const int32_t n = info->count;
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t m = (i + 1) % n;
    const double du = std::fabs(info->end[i][0] - info->begin[m][0]);
    const double dv = std::fabs(info->end[i][1] - info->begin[m][1]);
    if (du < kEps && dv < kEps) continue;
    dglCurve* ci = info->psCurves[i];
    dglCurve* cm = info->psCurves[m];
    double a[3], b[3];
    CurveEnd(ci, a);
    CurveStart(cm, b);
    if (du < 0.01 && dv < 0.01) {
      double pa[3], pb[3];
      const double ua[2] = {a[0], a[1]}, ub[2] = {b[0], b[1]};
      if (dglSurfaceGetPoint(s, ua, pa) == 0 && dglSurfaceGetPoint(s, ub, pb) == 0) {
        double d2 = 0;
        for (int q = 0; q < 3; ++q) d2 += (pa[q] - pb[q]) * (pa[q] - pb[q]);
        if (d2 <= 4 * dglTess.toleranceSquared) continue;
      }
    }
    // A pole curve whose end is free slides onto its neighbour.
    auto movable = [](const dglCurve* c) {
      return c->type == DGL_CURVE_PSLIST && (c->flags & kDglCurveOnPole) && c->data;
    };
    auto movePoint = [](dglCurve* c, bool last, const double to[3]) {
      auto* d = static_cast<dglPointListData*>(c->data);
      const bool rev = c->flags & kDglCurveReversed;
      double* q = d->points + 3 * ((last != rev) ? d->count - 1 : 0);
      q[0] = to[0], q[1] = to[1];
      c->flags &= ~kDglCurveDegenerate;
    };
    if (movable(ci) && EndBits(ci) && StartBits(cm)) {
      movePoint(ci, true, b);
      continue;
    }
    if (movable(cm) && StartBits(cm) && EndBits(ci)) {
      movePoint(cm, false, a);
      continue;
    }
    const double pts[6] = {a[0], a[1], 0, b[0], b[1], 0};
    dglCurve* gap = dglCurveCreatePslist(2, pts);
    gap->flags |= (EndBits(ci) >> 1) | (StartBits(cm) << 1);
    dglCoedge* c = dglCoedgeCreateOnEdge(nullptr, 1, gap);
    dglCoedge* after = info->coedges[i];
    c->next = after->next;
    after->next = c;
    c->loop = after->loop;
    const uint32_t bits = gap->flags;
    const bool poleU = (bits & (kDglCurveStartUFree | kDglCurveEndUFree)) ==
                       (kDglCurveStartUFree | kDglCurveEndUFree);
    const bool poleV = (bits & (kDglCurveStartVFree | kDglCurveEndVFree)) ==
                       (kDglCurveStartVFree | kDglCurveEndVFree);
    if (!poleU && !poleV) {
      if (dglCurve* e3 = dglPSCurveTo3D(s, gap)) {
        e3->flags |= s->flags & kSurfaceMarker;
        dglEdge* e = dglEdgeCreate(e3);
        e->flags |= kDglEdgeReversed;
        dglCoedgeSetEdge(c, e);
        c->edgeSense = 1;
        c->prefer = DGL_PREFER_PSCURVE;
      }
    } else {
      gap->flags |= kDglCurveOnPole;
    }
    if (after->secondaryPSCurve && face->secondarySurface) {
      if (dglCurve* sc = dglPSCurveToSurface(s, gap, face->secondarySurface)) {
        sc->useCount++;
        c->secondaryPSCurve = sc;
      }
    }
  }
}

int dglFaceGenerateLoopEdges(dglFace* face) {
  if (!face->loops) dglFaceAddLoop(face, dglLoopCreate());
  dglSurface* s = face->surface;
  for (int round = 0;; ++round) {
    dglLoopInfo* list = BuildRecords(face);
    if (!list) return -1;
    bool repaired = false;
    if (s) {
      for (int d = 0; d < 2; ++d)
        if (s->flags & (d == 0 ? kDglSurfaceClosedU : kDglSurfaceClosedV)) Centre(list, d);
      // Only while rounds remain: a face whose repairs never settle keeps
      // the loops of the last round.
      if (round < kMaxRounds) {
        repaired = (s->flags & kDglSurfaceClosedU) && Repair(face, list, 0);
        if (!repaired) repaired = (s->flags & kDglSurfaceClosedV) && Repair(face, list, 1);
      }
      if (!repaired)
        for (dglLoopInfo* r = list; r; r = r->next) dglLoopCloseGaps(face, r);
    }
    DropRecords(list);
    if (repaired) continue;
    // The face's edges, repaired and completed now, join the edges its
    // shell draws, once.
    if (face->collectEdges && face->shell) {
      dglEdgeListAddFaceEdges(dglShellGetCreateEdgeList(face->shell), face);
      face->collectEdges = 0;
    }
    return 0;
  }
}
