// Parameter-space curves: fast paths, then sampling, inversion, continuity
// across seams and poles, and a fit per segment refined until every sample
// is within the tolerance.
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsamples.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltransformcopy.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfit.h"

namespace {

// Converts curves between 3D space and the parameter space of surfaces. The public functions split
// composites into pieces and try exact results first: planes, points, parameter lines, conics at
// constant u or v. What remains goes to General, which samples the curve's NURBS form into a
// linked list, settles poles and seams, then fits and joins segments. The samples are the shared
// state: their parameters are settled before fitting, and the fitting adds samples and segment
// ends to the same list. A null result means that the conversion failed.
enum Mode { kPsToPs, kPsTo3D, k3DToPs };

constexpr int kFree = kDglFindUFree | kDglFindVFree;
constexpr int kOffSurface = 0x63000;  // off the surface, or a free parameter
// Refit rounds for a segment whose start sample carries no budget of its own.
constexpr int kDefaultBudget = 12;

dglCurve* PsLine(const double a[2], const double b[2]) {
  if (dglUsePsList) {
    const double pts[6] = {a[0], a[1], 0, b[0], b[1], 0};
    return dglCurveCreatePslist(2, pts);
  }
  // Point plus difference, so parameter 0 is a and 1 is b. The third coordinate is 0, as for the
  // other parameter-space curves made here.
  const double p[3] = {a[0], a[1], 0}, d[3] = {b[0] - a[0], b[1] - a[1], 0};
  return dglCurveCreateLine(p, d);
}

// Used for curves that shrink to a point: a list can hold the same point twice, where PsLine could
// end up with a zero direction.
dglCurve* TwoPointList(const double a[2], const double b[2]) {
  const double pts[6] = {a[0], a[1], 0, b[0], b[1], 0};
  return dglCurveCreatePslist(2, pts);
}

// Flags for a curve that is a single point on a pole. Both ends get the mark, as they are the same
// point. A free v is tested first and hides a free u.
uint32_t FreeFlags(int found) {
  if (found & kDglFindVFree) return kDglCurveOnPole | kDglCurveStartVFree | kDglCurveEndVFree;
  if (found & kDglFindUFree) return kDglCurveOnPole | kDglCurveStartUFree | kDglCurveEndUFree;
  return 0;
}

// One general-path conversion: the source's NURBS form, the surfaces and
// the sample list.
struct Conversion {
  Mode mode;
  dglSurface* surface;        // the target (or the only) surface
  dglSurface* from = nullptr;  // PS to PS: the source surface
  dglCurve* nurb = nullptr;    // the source's NURBS form
  // Owns the samples, while the list below just links them. A sample taken out of the list
  // therefore stays valid until the conversion ends, and growing the vector does not move any of
  // them.
  std::vector<std::unique_ptr<dnrbSample>> arena;
  dnrbSample* first = nullptr;
  dnrbSample* last = nullptr;
  // Flags found along the way, free ends and an ambiguous branch, that are added to the finished
  // curve.
  uint32_t endBits = 0;

  ~Conversion() {
    // Covers the early returns of General as well.
    if (nurb) dglCurveFree(nurb);
  }

  dnrbSample* NewSample() {
    arena.push_back(std::make_unique<dnrbSample>());
    return arena.back().get();
  }

  // Fills the sample at t by mode; false when an inversion fails.
  bool Compute(dnrbSample* s, double t) {
    s->t = t;
    double c[3];
    if (dglCurveGetPoint(nurb, t, c) != 0) return false;
    switch (mode) {
      case kPsTo3D:
        // The source point is itself the parameter pair, so nothing has to be inverted and uv2
        // equals uv.
        s->uv[0] = s->uv2[0] = c[0], s->uv[1] = s->uv2[1] = c[1];
        if (dglSurfaceGetPoint(surface, s->uv, s->xyz) != 0) return false;
        memcpy(s->xyz2, s->xyz, sizeof s->xyz);
        s->found = 1;
        return true;
      case kPsToPs: {
        s->uv[0] = c[0], s->uv[1] = c[1];
        if (dglSurfaceGetPoint(from, s->uv, s->xyz) != 0) return false;
        double hint[2];
        // The hint sits at the same fraction of the target's range as the point does in the
        // source's: 0.5 in 0..2 is a quarter, which in 10..20 gives 12.5. A range of zero width
        // uses its start.
        for (int d = 0; d < 2; ++d) {
          const double* fr = d == 0 ? from->rangeU : from->rangeV;
          const double* tr = d == 0 ? surface->rangeU : surface->rangeV;
          const double f = fr[1] != fr[0] ? (s->uv[d] - fr[0]) / (fr[1] - fr[0]) : 0;
          hint[d] = tr[0] + f * (tr[1] - tr[0]);
        }
        s->found = dglSurfaceFindPoint(surface, hint, s->xyz, s->uv2, s->xyz2, s->uvAlt, s->xyzAlt);
        return s->found >= 1;
      }
      case k3DToPs:
        memcpy(s->xyz, c, sizeof c);
        // No hint is available from a 3D point, so a second solution is kept in uvAlt and
        // ChooseBranches decides between the two later.
        s->found = dglSurfaceFindPoint(surface, nullptr, s->xyz, s->uv2, s->xyz2, s->uvAlt,
                                       s->xyzAlt);
        return s->found >= 1;
    }
    return false;
  }

  bool Sample() {
    const auto* n = static_cast<const dnrbCurve*>(nurb->data);
    const double* U = n->knots->knots;
    const int k = n->knots->order, count = n->knots->knotCount;
    // Links the sample before computing it. A failure leaves it in the list, but the conversion is
    // given up then.
    auto append = [&](double t, int32_t state) {
      dnrbSample* s = NewSample();
      s->state = state;
      s->prev = last;
      if (last) last->next = s; else first = s;
      last = s;
      return Compute(s, t);
    };
    // The curve is defined from knot k - 1 to knot count - k. For order 4 and knots 0 0 0 0 0.5 1
    // 1 1 1 the samples fall at 0, 0.25, 0.5, 0.75 and 1.
    if (!append(U[k - 1], kDnrbSampleKnot | kDnrbSampleSegmentEnd)) return false;
    for (int i = k - 1; i < count - k; ++i) {
      // Repeated knots make spans of zero width, which would put two samples at one parameter.
      if (!(U[i + 1] > U[i])) continue;
      if (!append(0.5 * (U[i] + U[i + 1]), kDnrbSampleMidSpan)) return false;
      if (!append(U[i + 1], kDnrbSampleKnot)) return false;
    }
    // Knots where the curve may turn a corner end segments.
    for (dnrbSample* s = first->next; s; s = s->next) {
      if (!(s->state & kDnrbSampleKnot)) continue;
      int mult = 0;
      // Exact equality works because t was taken from this same knot array.
      for (int i = 0; i < count; ++i) mult += U[i] == s->t;
      // A knot repeated k - 1 times leaves the curve merely continuous there, so its tangent may
      // jump: three equal knots for order 4. One smooth fit across it would round off the corner.
      if (mult >= k - 1) s->state |= kDnrbSampleSegmentEnd;
    }
    MarkBreaks();
    last->state |= kDnrbSampleSegmentEnd;
    return true;
  }

  // Reversals of direction and changes of turning sense end segments.
  void MarkBreaks() {
    auto breakAt = [](dnrbSample* s) {
      while (s && !(s->state & kDnrbSampleKnot)) s = s->prev;
      // A sample in mid-span cannot end a segment, so the mark goes to the nearest knot sample
      // before it.
      if (s) s->state |= kDnrbSampleSegmentEnd;
    };
    const bool space = mode != kPsToPs, plane = mode != kPsTo3D;
    // Remembers the last real turn, so a straight stretch between a left and a right bend does not
    // hide the change of sense.
    int lastTurn = 0;
    for (dnrbSample* s = first->next; s && s->next; s = s->next) {
      const dnrbSample *a = s->prev, *b = s->next;
      if (space) {
        const double s1[3] = {s->xyz2[0] - a->xyz2[0], s->xyz2[1] - a->xyz2[1], s->xyz2[2] - a->xyz2[2]};
        const double s2[3] = {b->xyz2[0] - s->xyz2[0], b->xyz2[1] - s->xyz2[1], b->xyz2[2] - s->xyz2[2]};
        // A negative product means that the direction changed by more than a right angle between
        // two steps.
        if (dglDot(s1, s2) < 0) breakAt(s);
      }
      if (plane) {
        const double p1[2] = {s->uv2[0] - a->uv2[0], s->uv2[1] - a->uv2[1]};
        const double p2[2] = {b->uv2[0] - s->uv2[0], b->uv2[1] - s->uv2[1]};
        if (p1[0] * p2[0] + p1[1] * p2[1] < 0) breakAt(s);
        // The sign of the cross product tells a left turn from a right one. Zero, a straight step,
        // leaves lastTurn as it was.
        const double cross = p1[0] * p2[1] - p1[1] * p2[0];
        const int turn = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (turn != 0) {
          if (lastTurn != 0 && turn != lastTurn) breakAt(s);
          lastTurn = turn;
        }
      }
    }
  }

  void Unlink(dnrbSample* s) {
    // Takes the sample out of the list and moves first or last when it was an end.
    if (s->prev) s->prev->next = s->next; else first = s->next;
    if (s->next) s->next->prev = s->prev; else last = s->prev;
  }

  // Poles: a free parameter takes its value from a neighbour.
  bool SettlePoles() {
    for (dnrbSample* s = first; s; s = s->next)
      while (s->next && (s->found & kFree) && (s->next->found & kFree)) {
        // Of neighbouring pole samples just the first is kept, and it takes over a segment end
        // from the one dropped so that the break is not lost. Afterwards no two neighbours are
        // both free, so the one read below has a real value.
        if (s->next->state & kDnrbSampleSegmentEnd) s->state |= kDnrbSampleSegmentEnd;
        Unlink(s->next);
      }
    for (dnrbSample* s = first; s; s = s->next) {
      if (!(s->found & kFree)) continue;
      // The previous sample is preferred. A list that shrank to one sample has no neighbour and
      // keeps its value.
      const dnrbSample* n = s->prev ? s->prev : s->next;
      const int dir = (s->found & kDglFindUFree) ? 0 : 1;
      if (s == first) endBits |= dir == 0 ? kDglCurveStartUFree : kDglCurveStartVFree;
      if (s == last) endBits |= dir == 0 ? kDglCurveEndUFree : kDglCurveEndVFree;
      if (!n) continue;
      double c[3], hint[2], uv[2], q[3];
      // Inverts the curve halfway to the neighbour, away from the pole, with a hint that favours
      // the neighbour's side.
      if (dglCurveGetPoint(nurb, 0.5 * (s->t + n->t), c) != 0) return false;
      hint[dir] = n->uv2[dir];
      hint[1 - dir] = 0.5 * (s->uv2[1 - dir] + n->uv2[1 - dir]);
      const int r = dglSurfaceFindPoint(surface, hint, c, uv, q, nullptr, nullptr);
      if (r < 1) return false;
      const int bit = dir == 0 ? kDglFindUFree : kDglFindVFree;
      // Continues the line from the neighbour through the halfway point: 0.2 at the neighbour and
      // 0.3 halfway give 0.4 at the pole. If the halfway point is free too, the neighbour's value
      // is taken as it is.
      double value = (r & bit) ? n->uv2[dir] : 2 * uv[dir] - n->uv2[dir];
      const uint32_t keep = dir == 0 ? (kDglSurfaceStraightU | kDglSurfaceClosedU)
                                     : (kDglSurfaceStraightV | kDglSurfaceClosedV);
      const double* range = dir == 0 ? surface->rangeU : surface->rangeV;
      // The extrapolation can run past the surface. It is brought back into the range unless that
      // direction is straight or closed, where values outside the range are allowed to stand.
      if (!(surface->flags & keep)) value = std::clamp(value, range[0], range[1]);
      // Both solutions get the value, so a later swap cannot bring the arbitrary one back.
      s->uv2[dir] = s->uvAlt[dir] = value;
    }
    return true;
  }

  // Of two solutions per sample, the ones that make a continuous curve.
  bool ChooseBranches(int alternative) {
    bool needed = false, anyUnique = false, anySecond = false;
    for (dnrbSample* s = first; s; s = s->next) {
      needed |= (s->found & (kDglFindSecond | kFree | kDglFindNear)) != 0;
      // Equality and not a bit test: one solution with no other condition attached.
      anyUnique |= s->found == kDglFoundBit;
      anySecond |= (s->found & kDglFindSecond) != 0;
    }
    if (!needed) return true;
    const uint32_t f = surface->flags;
    // The coordinate used to judge how far a sample lies from the ends of the range: a closed
    // direction first, then u if it has poles, else v.
    int w;  // the watched coordinate
    if (f & kDglSurfaceClosedU) w = 0;
    else if (f & kDglSurfaceClosedV) w = 1;
    else w = (f & (kDglSurfacePoleUStart | kDglSurfacePoleUEnd)) ? 0 : 1;
    const double* range = w == 0 ? surface->rangeU : surface->rangeV;
    const double mid = 0.5 * (range[0] + range[1]), width = range[1] - range[0];
    dnrbSample* anchor = nullptr;
    // Lower is more reliable: 0 for a unique solution, 3 for one of a pair that is also near or
    // free. The lowest tier wins, and within a tier the sample closest to the middle of the range,
    // where a seam is farthest away.
    auto tier = [&](const dnrbSample* s) {
      if (s->found == kDglFoundBit) return 0;
      if (anySecond && !(s->found & (kFree | kDglFindNear))) return 1;
      if (!(s->found & kDglFindSecond)) return 2;
      return 3;
    };
    int bestTier = 4;
    double bestGap = 0;
    for (dnrbSample* s = first; s; s = s->next) {
      const double gap = std::fabs(s->uv2[w] - mid);
      // Leaves out stray solutions far outside the surface's range. If that removes every sample,
      // the first one serves as the anchor.
      if (gap > 1000 * width) continue;
      const int t = tier(s);
      if (t < bestTier || (t == bestTier && gap < bestGap)) anchor = s, bestTier = t, bestGap = gap;
    }
    if (!anchor) anchor = first;
    // Settles s against a neighbour p that is already settled. It takes the closer of the two
    // solutions, then searches again from p when s is merely near or jumped across a seam.
    auto pick = [&](dnrbSample* s, const dnrbSample* p) -> bool {
      if (s->found & kDglFindSecond) {
        const double d1 = std::hypot(s->uv2[0] - p->uv2[0], s->uv2[1] - p->uv2[1]);
        const double d2 = std::hypot(s->uvAlt[0] - p->uv2[0], s->uvAlt[1] - p->uv2[1]);
        if (d2 < d1) Swap(s);
      }
      // More than 35 percent of a closed range in one step is taken for a seam jump: about 2.2 on
      // a range of 2pi.
      const bool closedStep =
          ((f & kDglSurfaceClosedU) &&
           std::fabs(s->uv2[0] - p->uv2[0]) > 0.35 * (surface->rangeU[1] - surface->rangeU[0])) ||
          ((f & kDglSurfaceClosedV) &&
           std::fabs(s->uv2[1] - p->uv2[1]) > 0.35 * (surface->rangeV[1] - surface->rangeV[0]));
      // A free neighbour has just a borrowed parameter, so it is no use as a hint.
      if (((s->found & kDglFindNear) || closedStep) && !(p->found & kFree)) {
        double uv[2], q[3];
        const int r = dglSurfaceFindPoint(surface, p->uv2, s->xyz, uv, q, nullptr, nullptr);
        if (r < 1) return false;
        const double dNew = std::hypot(uv[0] - p->uv2[0], uv[1] - p->uv2[1]);
        const double dOld = std::hypot(s->uv2[0] - p->uv2[0], s->uv2[1] - p->uv2[1]);
        // The new solution must lie closer to the neighbour and must not trade an exact solution
        // for a near one. The old one moves to the alternate slot, and the second-solution bit
        // survives for the swap at the end.
        if ((!(r & kDglFindNear) || (s->found & kDglFindNear)) && dNew < dOld) {
          memcpy(s->uvAlt, s->uv2, sizeof s->uv2);
          memcpy(s->xyzAlt, s->xyz2, sizeof s->xyz2);
          memcpy(s->uv2, uv, sizeof uv);
          memcpy(s->xyz2, q, sizeof q);
          s->found = r | (s->found & kDglFindSecond);
        }
      }
      return true;
    };
    // Works outwards from the anchor in both directions, so the sample compared against has been
    // settled before.
    for (dnrbSample* s = anchor->next; s; s = s->next)
      if (!pick(s, s->prev)) return false;
    for (dnrbSample* s = anchor->prev; s; s = s->prev)
      if (!pick(s, s->next)) return false;
    // The other branch is made by swapping after the choice. The samples then stay consistent with
    // each other instead of switching one by one.
    if (alternative)
      for (dnrbSample* s = first; s; s = s->next)
        if (s->found & kDglFindSecond) Swap(s);
    // Without a single unique sample nothing ties the curve to one branch, and the result says so.
    if (!anyUnique) endBits |= kDglCurveAmbiguous;
    return true;
  }

  static void Swap(dnrbSample* s) {
    for (int d = 0; d < 2; ++d) std::swap(s->uv2[d], s->uvAlt[d]);
    for (int d = 0; d < 3; ++d) std::swap(s->xyz2[d], s->xyzAlt[d]);
  }

  bool Closed() const { return surface->flags & (kDglSurfaceClosedU | kDglSurfaceClosedV); }

  // Squared 3D deviation of the sample from the fitted curve.
  double Deviation(dnrbCurve* fit, const dnrbSample* s) {
    double t, q[3];
    // The chord parameter of the sample starts the search near the right place on the fit.
    double start = s->s;
    if (mode == kPsTo3D) {
      dnrbCurveFindPoint(fit, dglTess.tolerance, nullptr, &start, s->xyz2, &t, q);
      return dglDist2(q, s->xyz2);
    }
    // This record is shared state outside the struct. The surface and target have to be set before
    // the search, because the callback receives neither as an argument here.
    dglSurfaceDistance.surface = surface;
    memcpy(dglSurfaceDistance.target, s->xyz2, sizeof s->xyz2);
    const double P[3] = {s->uv2[0], s->uv2[1], 0};
    dnrbCurveFindPoint(fit, dglTess.tolerance, dglSurfaceDistanceCallback, &start, P, &t, q);
    const double uv[2] = {q[0], q[1]};
    double S[3];
    // A point that cannot be evaluated counts as very far away, not as an error.
    if (dglSurfaceGetPoint(surface, uv, S) != 0) return 3.4028234663852886e38;
    return dglDist2(S, s->xyz2);
  }

  // Measures a fit over the segment: marks samples out of tolerance and
  // returns their mean deviation (0 when none is out).
  double Measure(dnrbCurve* fit, dnrbSample* a, dnrbSample* b, int* outside) {
    *outside = 0;
    double sum = 0;
    for (dnrbSample* s = a; s && s != b; s = s->next) {
      // A mid-span sample between two adjacent knot samples, made here.
      if ((s->state & kDnrbSampleKnot) && (s->next->state & kDnrbSampleKnot)) {
        dnrbSample* m = NewSample();
        m->state = kDnrbSampleMidSpan;
        m->prev = s, m->next = s->next;
        s->next->prev = m;
        s->next = m;
        // A negative result tells FitSegment to give the segment up, as opposed to 0 for a good
        // fit.
        if (!Compute(m, 0.5 * (s->t + m->next->t))) return -1;
        // The chord parameter is put halfway as well, since Deviation starts its search from it.
        m->s = 0.5 * (s->s + m->next->s);
      }
    }
    for (dnrbSample* s = a; s; s = s->next) {
      // Just samples between knots are measured. One that has both bits counts as a knot.
      if ((s->state & kDnrbSampleMidSpan) && !(s->state & kDnrbSampleKnot)) {
        // Marks from an earlier fit must go, as Cut reads them as the state of the latest one.
        s->state &= ~(kDnrbSampleOutside | kDnrbSampleWithin);
        const double d = Deviation(fit, s);
        // Without a tolerance every point lies on its curve, however large
        // the model: its square of 3.4e38 would otherwise hold distances
        // past 1.8e19 out for ever.
        if (d > dglTess.toleranceSquared && dglTess.tolerance != kDglUnset) {
          s->state |= kDnrbSampleOutside;
          ++*outside;
          sum += d;
        } else {
          s->state |= kDnrbSampleWithin;
        }
      }
      if (s == b) break;
    }
    // The mean covers just the samples that are out, in squared units: deviations of 4 and 6 give
    // 5, however many others fit.
    return *outside ? sum / *outside : 0;
  }

  // Splits a segment whose fits keep failing in part of it: new segment
  // ends (with the remaining budget) around the part out of tolerance, or,
  // in a long segment, wherever samples out of tolerance meet samples
  // within it. True when it made new ends.
  bool Cut(dnrbSample* a, dnrbSample* b, int budget) {
    std::vector<dnrbSample*> measured;
    int samples = 0;
    for (dnrbSample* s = a; s; s = s->next) {
      ++samples;
      // Knot samples carry neither mark, so indices into measured differ from positions in the
      // list.
      if (s->state & (kDnrbSampleOutside | kDnrbSampleWithin)) measured.push_back(s);
      if (s == b) break;
    }
    const int n = static_cast<int>(measured.size());
    auto out = [&](int i) { return (measured[i]->state & kDnrbSampleOutside) != 0; };
    auto knotBefore = [&](dnrbSample* s) {
      while (s != a && !(s->state & kDnrbSampleKnot)) s = s->prev;
      return s;
    };
    auto knotAfter = [&](dnrbSample* s) {
      while (s != b && !(s->state & kDnrbSampleKnot)) s = s->next;
      return s;
    };
    bool made = false;
    auto end = [&](dnrbSample* s) {
      if (s == a || s == b || (s->state & kDnrbSampleSegmentEnd)) return;
      // The upper half of the state stores the remaining rounds, which FitSegment reads from the
      // first sample of a segment. Existing ends return early above and keep theirs.
      s->state = (s->state & 0xffff) | kDnrbSampleSegmentEnd | kDnrbSampleInserted | (budget << 16);
      made = true;
    };
    // Length of the good runs at the front and back. If no sample is out, lead reaches n and the
    // first case below is skipped.
    int lead = 0, trail = 0;
    while (lead < n && !out(lead)) ++lead;
    while (trail < n - lead && !out(n - 1 - trail)) ++trail;
    int middleOut = 0, middleIn = 0;
    for (int i = lead; i < n - trail; ++i) (out(i) ? middleOut : middleIn)++;
    // One bad stretch between good ends. With ten measured samples and 4, 5 and 6 out, lead is 4
    // and trail 3. Their sum is over half, and the middle is wholly out, so new ends go to the
    // knots around samples 4 to 6.
    if (lead < n && 2 * (lead + trail) > n && middleOut > middleIn) {
      end(knotBefore(measured[lead]));
      end(knotAfter(measured[n - 1 - trail]));
    } else if (samples > 20) {
      // Good and bad parts alternate: cut at each change, but just in a segment with enough
      // samples to share among the pieces.
      for (int i = 1; i < n; ++i)
        if (out(i) != out(i - 1)) end(knotBefore(measured[i]));
    }
    return made;
  }

  // The curve of one segment; null when nothing could be fitted, or when
  // the segment was cut (*cut set: its pieces are fitted instead).
  dnrbCurve* FitSegment(dnrbSample* a, dnrbSample* b, bool* cut) {
    *cut = false;
    const int fitMode = mode == kPsTo3D ? kDnrbFitSpace : kDnrbFitParameters;
    dglSamplesChordParameters(a, b);
    // The samples of the segment lie in one place, so there is nothing to fit. A straight piece
    // between its ends keeps the chain complete for the join.
    if (dglSamplesCoincide(a, b)) {
      const double* p = mode == kPsTo3D ? a->xyz2 : nullptr;
      const double* q = mode == kPsTo3D ? b->xyz2 : nullptr;
      const double pa[3] = {a->uv2[0], a->uv2[1], 0}, pb[3] = {b->uv2[0], b->uv2[1], 0};
      return dnrbCurveCreateLine(p ? p : pa, q ? q : pb);
    }
    // Bits 16 to 23 hold the rounds left by Cut; 0 means that none were stored.
    int budget = (a->state >> 16) & 0xff;
    if (budget == 0) budget = kDefaultBudget;
    dnrbCurve* best = nullptr;
    double bestScore = 3.4028235e38;
    bool accepted = false;
    for (;;) {
      // Repeated each round, because Measure may have added samples since.
      const int m = dglSamplesChordParameters(a, b);
      dnrbCurve* fit = dnrbCurveFitSamples(fitMode, 4, a, b, m);
      bool bad = false;  // far worse than the best: the fits keep failing somewhere
      if (fit) {
        int outside;
        const double score = Measure(fit, a, b, &outside);
        if (score < 0) {
          dnrbCurveFree(fit);
          dnrbCurveFree(best);
          return nullptr;
        }
        if (outside == 0) {
          dnrbCurveFree(best);
          best = fit;
          accepted = true;
          break;
        }
        // Compared before bestScore is updated. The first fit cannot be bad, as the starting score
        // is about the largest float; after a best of 1, a score of 2.5 is.
        bad = score > 2 * bestScore;
        if (score < bestScore) {
          dnrbCurveFree(best);
          best = fit, bestScore = score;
        } else {
          dnrbCurveFree(fit);
        }
      }
      // A round without a fit counts too, which bounds the loop: a budget of 12 allows at most 13
      // fits.
      if (--budget < 0) break;
      // Samples added by Measure have parameters straight from the inversion, possibly a period
      // away from their neighbours. The next fit needs them continuous.
      if (Closed()) dglSamplesUnwrap(first, surface, 0);
      // Cutting waits until a fit is clearly worse than the best and enough rounds remain for the
      // pieces to use.
      if (bad && budget > 3 && Cut(a, b, budget)) {
        dnrbCurveFree(best);
        *cut = true;
        return nullptr;
      }
    }
    if (!accepted) {
      // A polyline through the data may do better on a jagged segment.
      const int m = dglSamplesChordParameters(a, b);
      dnrbCurve* line = dnrbCurveFitSamples(fitMode, 2, a, b, m);
      if (line) {
        int outside;
        const double score = Measure(line, a, b, &outside);
        // Also used when no cubic was found, as bestScore is then still huge. The curve returned
        // may therefore be the best one found and not one within tolerance.
        if (score >= 0 && (outside == 0 || score < bestScore)) {
          dnrbCurveFree(best);
          best = line;
        } else {
          dnrbCurveFree(line);
        }
      }
    }
    return best;
  }

  // Every segment fitted and joined; null when one has no fit.
  dnrbCurve* FitAll() {
    std::vector<dnrbCurve*> pieces;
    bool failed = false;
    for (dnrbSample* a = first; a && a != last && !failed;) {
      dnrbSample* b = a->next;
      while (b != last && !(b->state & kDnrbSampleSegmentEnd)) b = b->next;
      bool cut;
      dnrbCurve* c = FitSegment(a, b, &cut);
      // Cut has marked new ends between a and b. Starting from the same a finds the nearer one,
      // and the pieces already finished stay valid.
      if (cut) continue;  // the pieces of [a, b] from a again
      if (!c) failed = true; else pieces.push_back(c);
      a = b;
    }
    dnrbCurve* joined = nullptr;
    // The pieces are freed below, so a single piece has to be copied as well.
    if (!failed && !pieces.empty())
      joined = pieces.size() == 1 ? dnrbCurveCopy(pieces[0])
                                  : dnrbCurveJoin(static_cast<int>(pieces.size()), pieces.data());
    for (dnrbCurve* c : pieces) dnrbCurveFree(c);
    return joined;
  }
};

// The general path of the three conversions.
dglCurve* General(Mode mode, dglSurface* surface, dglSurface* from, dglCurve* curve,
                  int alternative) {
  Conversion cv;
  cv.mode = mode;
  cv.surface = surface;
  cv.from = from;
  cv.nurb = dglCurveNurbForm(curve, nullptr);
  // Without a NURBS form, or when a point cannot be computed, there is no result. The destructor
  // clears up.
  if (!cv.nurb || !cv.Sample()) return nullptr;
  if (mode == k3DToPs) {
    // Poles come first: the branch choice compares neighbouring parameters, and a free one would
    // pull it to an arbitrary side.
    if (!cv.SettlePoles() || !cv.ChooseBranches(alternative)) return nullptr;
  }
  // Removes period jumps between neighbours before the parameters are compared, listed or fitted.
  if (mode != kPsTo3D && cv.Closed()) dglSamplesUnwrap(cv.first, surface, 0);
  if (dglSamplesCoincide(cv.first, cv.last)) {
    // The caller's curve is marked too, not just the result. Pieces puts its piece's flags back
    // for this reason.
    curve->flags |= kDglCurveDegenerate;
    if (mode == kPsTo3D) return dglCurveCreateDegenerate(cv.first->xyz2);
    dglCurve* c = TwoPointList(cv.first->uv2, cv.last->uv2);
    if (c) c->flags |= FreeFlags(cv.first->found);
    return c;
  }
  if (dglUsePsList && mode != kPsTo3D) {
    std::vector<double> pts;
    // In list mode the samples themselves become the curve, with no fit and no tolerance check.
    for (const dnrbSample* s = cv.first; s; s = s->next) pts.insert(pts.end(), {s->uv2[0], s->uv2[1], 0});
    dglCurve* c = dglCurveCreatePslist(static_cast<int32_t>(pts.size() / 3), pts.data());
    if (c) c->flags |= cv.endBits;
    return c;
  }
  dnrbCurve* fitted = cv.FitAll();
  if (!fitted) return nullptr;
  dglCurve* c = dglCurveCreateNurb(fitted);
  if (c) c->flags |= cv.endBits;
  return c;
}

// A composite converted piece by piece over its trimmed range.
template <class Convert>
dglCurve* Pieces(dglCurve* curve, Convert convert) {
  auto* comp = static_cast<dglCompositeData*>(curve->data);
  const int count = comp->count;
  const double a = curve->rangeStart, b = curve->rangeEnd;
  const int firstPiece = a <= 0 ? 0 : static_cast<int>(std::floor(a));
  int lastPiece = b > count - 1 ? count - 1 : static_cast<int>(std::floor(b));
  // A whole end belongs to the piece before it. With three pieces and a range of 0.5 to 2, pieces
  // 0 and 1 are converted, piece 0 from halfway.
  if (b <= count - 1 && b == std::floor(b)) --lastPiece;
  std::vector<dglCurve*> done;
  for (int i = firstPiece; i <= lastPiece && i < count; ++i) {
    dglCurve* piece = comp->curves[i];
    const double r0 = piece->rangeStart, r1 = piece->rangeEnd;
    double range[2] = {r0, r1};
    if (i == firstPiece && a > i) range[0] = r0 + (a - i) * (r1 - r0);
    if (i == lastPiece && b < i + 1) range[1] = r0 + (b - i) * (r1 - r0);
    // The piece is trimmed in place and not copied. Its range and flags are put back before the
    // result is looked at, so a failure leaves the composite as it was. Nothing else may use it
    // meanwhile.
    const uint32_t flags = piece->flags;
    dglCurveSetRange(piece, range);
    dglCurve* c = convert(piece);
    const double whole[2] = {r0, r1};
    dglCurveSetRange(piece, whole);
    piece->flags = flags;
    if (!c) {
      for (dglCurve* d : done) dglCurveFree(d);
      return nullptr;
    }
    done.push_back(c);
  }
  if (done.empty()) return nullptr;
  dglCurve* out = dglCurveCreateComposite(static_cast<int32_t>(done.size()), done.data());
  // The pieces were converted in the order of the data, so a reversed composite is turned round as
  // a whole.
  if (out && (curve->flags & kDglCurveReversed)) dglCurveReverse(out);
  return out;
}

// The affine map of parameter space between a plane and another surface,
// from three corner correspondences; null when one is not exact.
dglCurve* AffineCopy(dglSurface* from, dglCurve* ps, dglSurface* to) {
  // The corners of a surface that is not a plane (a plane's range may be
  // unbounded), inverted on the other surface.
  const bool cornersOnFrom = from->type != DGL_SURFACE_PLANE || to->type == DGL_SURFACE_PLANE;
  dglSurface* corners = cornersOnFrom ? from : to;
  dglSurface* other = cornersOnFrom ? to : from;
  double c[3][2];
  // With two planes neither range can be relied on for corners, so three unit points define the
  // map.
  if (corners->type == DGL_SURFACE_PLANE && other->type == DGL_SURFACE_PLANE) {
    const double unit[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    memcpy(c, unit, sizeof c);
  } else {
    const double u0 = corners->rangeU[0], u1 = corners->rangeU[1];
    const double v0 = corners->rangeV[0], v1 = corners->rangeV[1];
    const double set[3][2] = {{u0, v0}, {u1, v0}, {u0, v1}};
    memcpy(c, set, sizeof c);
  }
  double o[3][2];
  for (int i = 0; i < 3; ++i) {
    double p[3], q[3];
    if (dglSurfaceGetPoint(corners, c[i], p) != 0) return nullptr;
    // Exactly one clean solution is required. A second, near or free one returns null, and the
    // caller goes on to another method.
    if (dglSurfaceFindPoint(other, nullptr, p, o[i], q, nullptr, nullptr) != kDglFoundBit)
      return nullptr;
  }
  // The map from the corners' parameters to the other's, then turned so
  // that it runs from `from` to `to`.
  const double (*src)[2] = cornersOnFrom ? c : o;
  const double (*dst)[2] = cornersOnFrom ? o : c;
  const double e1[2] = {src[1][0] - src[0][0], src[1][1] - src[0][1]};
  const double e2[2] = {src[2][0] - src[0][0], src[2][1] - src[0][1]};
  const double det = e1[0] * e2[1] - e1[1] * e2[0];
  // The three points lie on one line, for example when a range has zero width, and define no map.
  if (det == 0) return nullptr;
  // (u, v) = src0 + a e1 + b e2  ->  dst0 + a f1 + b f2.
  const double f1[2] = {dst[1][0] - dst[0][0], dst[1][1] - dst[0][1]};
  const double f2[2] = {dst[2][0] - dst[0][0], dst[2][1] - dst[0][1]};
  // a = ( e2[1] du - e2[0] dv) / det, b = (-e1[1] du + e1[0] dv) / det.
  double X[3], Y[3], O[3];
  // X and Y are the images of one unit of u and v, and O that of the origin. Source (0,0), (2,0),
  // (0,4) and target (1,1), (5,1), (1,9) give det = 8, X = (2,0), Y = (0,2), O = (1,1), so (2,4)
  // maps to (5,9).
  for (int k = 0; k < 2; ++k) {
    X[k] = (e2[1] * f1[k] - e1[1] * f2[k]) / det;
    Y[k] = (-e2[0] * f1[k] + e1[0] * f2[k]) / det;
    O[k] = dst[0][k] - src[0][0] * X[k] - src[0][1] * Y[k];
  }
  X[2] = Y[2] = O[2] = 0;
  const double Z[3] = {0, 0, 1}, W0[3] = {0, 0, 0}, Wx[3] = {1, 0, 0}, Wy[3] = {0, 1, 0};
  // Expresses the map as a change of frame, from the standard axes to O, X, Y. Z stays the same,
  // so the third coordinate remains 0.
  return dglCurveTransformCopy(0, ps, O, X, Y, Z, W0, Wx, Wy, Z);
}

// Kinds that can contain straight lines. Spheres and tori cannot, so a line near one goes to the
// general path.
bool IsParameterLineKind(uint8_t kind) {
  return kind == DGL_SURFACE_CYLINDER || kind == DGL_SURFACE_CONE ||
         kind == DGL_SURFACE_PLANE || kind == DGL_SURFACE_REVOLVE ||
         kind == DGL_SURFACE_RULED || kind == DGL_SURFACE_EXTRUDE;
}

// A circle or ellipse that is a line of constant u or v on the surface (a
// parallel of a sphere, a section of a cylinder): the exact PS line; null
// when it is not one.
dglCurve* ConicAsParameterLine(dglSurface* surface, dglCurve* curve) {
  const double lo = curve->rangeStart, hi = curve->rangeEnd;
  // Tolerances for calling a coordinate constant, relative to the surface's range in that
  // direction.
  const double tu = 1e-5 * (surface->rangeU[1] - surface->rangeU[0]);
  const double tv = 1e-5 * (surface->rangeV[1] - surface->rangeV[0]);
  struct Inversion {
    double uv[2], uv2[2], p[3], q[3], q2[3];
    int r;
  };
  auto invert = [&](double f, Inversion& x) {
    if (dglCurveGetPoint(curve, lo + f * (hi - lo), x.p) != 0) return false;
    x.r = dglSurfaceFindPoint(surface, nullptr, x.p, x.uv, x.q, x.uv2, x.q2);
    return x.r >= 1 && !(x.r & kOffSurface);
  };
  Inversion a, b, m;
  // Samples just inside the ends, since an end often lies on a seam or pole, and the two ends of a
  // full circle are the same point.
  if (!invert(0.01, a) || !invert(0.99, b)) return nullptr;
  // The constant coordinate, from the first solutions or the second ones.
  const double* pa = a.uv;
  const double* pb = b.uv;
  int dir = -1;
  // Pairs of solutions in order of preference, first ones before second ones. The pair that agrees
  // in u, or else in v, fixes the constant coordinate.
  const double* candidates[4][2] = {{a.uv, b.uv},
                                    {a.uv, (b.r & kDglFindSecond) ? b.uv2 : nullptr},
                                    {(a.r & kDglFindSecond) ? a.uv2 : nullptr, b.uv},
                                    {(a.r & kDglFindSecond) ? a.uv2 : nullptr,
                                     (b.r & kDglFindSecond) ? b.uv2 : nullptr}};
  for (auto& c : candidates) {
    if (!c[0] || !c[1]) continue;
    if (std::fabs(c[0][0] - c[1][0]) <= tu) dir = 0;
    else if (std::fabs(c[0][1] - c[1][1]) <= tv) dir = 1;
    if (dir >= 0) {
      pa = c[0], pb = c[1];
      break;
    }
  }
  if (dir < 0) return nullptr;
  const double t = dir == 0 ? tu : tv;
  if (!invert(0.5, m)) return nullptr;
  // The middle has to lie on the same line, by either of its solutions. Two agreeing samples alone
  // could come from a curve that merely crosses that value twice.
  const double* pm = std::fabs(m.uv[dir] - pa[dir]) <= t ? m.uv
                     : (m.r & kDglFindSecond) && std::fabs(m.uv2[dir] - pa[dir]) <= t ? m.uv2
                                                                                       : nullptr;
  if (!pm) return nullptr;
  const int o = 1 - dir;
  // The other coordinate must advance steadily. Values such as 3.2, 0.1, 3.1 mean that the conic
  // crosses the seam, where one straight line would run the wrong way.
  if (!((pa[o] < pm[o] && pm[o] < pb[o]) || (pb[o] < pm[o] && pm[o] < pa[o]))) return nullptr;
  // The exact ends, kept on the constant coordinate.
  double ends[2][2], point[3], q[3];
  int bits[2];
  const double* hints[2] = {pa, pb};
  for (int e = 0; e < 2; ++e) {
    if (dglCurveGetPoint(curve, e == 0 ? lo : hi, point) != 0) return nullptr;
    bits[e] = dglSurfaceFindPoint(surface, hints[e], point, ends[e], q, nullptr, nullptr);
    if (bits[e] < 1) return nullptr;
    // The end was found at a different value of the constant coordinate, as can happen at a seam
    // or pole. The range is narrowed to the wanted value, with closure and straightness off, to
    // force the search onto it. Range and flags are restored before the result is tested, but the
    // surface must not be in use elsewhere meanwhile.
    if (std::fabs(ends[e][dir] - pa[dir]) >= t) {
      double* range = dir == 0 ? surface->rangeU : surface->rangeV;
      const double saved[2] = {range[0], range[1]};
      const uint32_t flags = surface->flags;
      range[0] = range[1] = pa[dir];
      surface->flags &= ~(dir == 0 ? (kDglSurfaceStraightU | kDglSurfaceClosedU)
                                   : (kDglSurfaceStraightV | kDglSurfaceClosedV));
      bits[e] = dglSurfaceFindPoint(surface, hints[e], point, ends[e], q, nullptr, nullptr);
      range[0] = saved[0], range[1] = saved[1];
      surface->flags = flags;
      if (bits[e] < 1) return nullptr;
    }
  }
  // If the ends still disagree the line would be slanted, so the general path takes over.
  if (std::fabs(ends[0][dir] - ends[1][dir]) > t) return nullptr;
  dglCurve* c = PsLine(ends[0], ends[1]);
  if (!c) return nullptr;
  const uint8_t k = surface->type;
  if ((a.r & kDglFindSecond) && (b.r & kDglFindSecond) &&
      (k == DGL_SURFACE_SPHERE || k == DGL_SURFACE_TORUS || k == DGL_SURFACE_REVOLVE))
    c->flags |= kDglCurveAltU;
  if (bits[0] & kDglFindVFree) c->flags |= kDglCurveStartVFree;
  if (bits[0] & kDglFindUFree) c->flags |= kDglCurveStartUFree;
  if (bits[1] & kDglFindVFree) c->flags |= kDglCurveEndVFree;
  if (bits[1] & kDglFindUFree) c->flags |= kDglCurveEndUFree;
  return c;
}

}  // namespace

// Tries the cheap exact answers in turn: a plane, a curve that is one point, a conic at constant u
// or v, a straight line. A fast path that does not apply falls through to sampling. The
// alternative argument affects just that last path.
dglCurve* dglPSCurveFromCurve(dglSurface* surface, dglCurve* curve, int alternative) {
  if (surface->type == DGL_SURFACE_PLANE) return dglCurveToPlane(surface, curve);
  // Exact equality. The curve is a single point, marked degenerate here and returned as two equal
  // parameter points.
  if (curve->rangeStart == curve->rangeEnd) {
    curve->flags |= kDglCurveDegenerate;
    double p[3], uv[2], q[3];
    if (dglCurveGetPoint(curve, curve->rangeStart, p) != 0) return nullptr;
    const int r = dglSurfaceFindPoint(surface, nullptr, p, uv, q, nullptr, nullptr);
    if (r < 1) return nullptr;
    dglCurve* c = TwoPointList(uv, uv);
    if (c) c->flags |= FreeFlags(r);
    return c;
  }
  const uint8_t k = surface->type;
  if ((curve->type == DGL_CURVE_CIRCLE || curve->type == DGL_CURVE_ELLIPSE) &&
      (k == DGL_SURFACE_CYLINDER || k == DGL_SURFACE_CONE || k == DGL_SURFACE_SPHERE ||
       k == DGL_SURFACE_TORUS || k == DGL_SURFACE_REVOLVE || k == DGL_SURFACE_RULED ||
       k == DGL_SURFACE_EXTRUDE))
    if (dglCurve* line = ConicAsParameterLine(surface, curve)) return line;
  if (curve->type == DGL_CURVE_LINE && IsParameterLineKind(surface->type)) {
    // A straight edge on a surface with straight lines: a PS line when
    // both ends (and, where lines need not be rulings, the middle) agree.
    double a[3], b[3], uva[2], uvb[2], qa[3], qb[3];
    dglCurveGetPoint(curve, curve->rangeStart, a);
    dglCurveGetPoint(curve, curve->rangeEnd, b);
    const int ra = dglSurfaceFindPoint(surface, nullptr, a, uva, qa, nullptr, nullptr);
    const int rb = dglSurfaceFindPoint(surface, nullptr, b, uvb, qb, nullptr, nullptr);
    bool ok = ra >= 1 && rb >= 1 && !(ra & kOffSurface) && !(rb & kOffSurface);
    // Here matching ends do not prove that the straight parameter line follows the edge: a
    // diagonal of a twisted ruled surface is curved. The middle of the parameter line must lie on
    // the curve too.
    if (ok && (surface->type == DGL_SURFACE_RULED || surface->type == DGL_SURFACE_EXTRUDE)) {
      const double mid[2] = {0.5 * (uva[0] + uvb[0]), 0.5 * (uva[1] + uvb[1])};
      double m[3], t, q[3];
      ok = dglSurfaceGetPoint(surface, mid, m) == 0 &&
           dglCurveFindPoint(curve, nullptr, m, &t, q) == kDglFindFound;
    }
    if (ok) {
      dglCurve* c = PsLine(uva, uvb);
      // Both ends had a second solution, so an equally good line exists elsewhere on the surface.
      if (c && (ra & kDglFindSecond) && (rb & kDglFindSecond))
        c->flags |= (surface->type == DGL_SURFACE_RULED || surface->type == DGL_SURFACE_EXTRUDE)
                        ? kDglCurveAltV
                        : kDglCurveAltU;
      return c;
    }
  }
  return General(k3DToPs, surface, nullptr, curve, alternative);
}

// Goes into composites, nested ones too, by calling itself for each piece. If one piece fails, the
// whole result is null.
dglCurve* dglCurveToPSCurve(dglSurface* surface, dglCurve* curve) {
  if (curve->type == DGL_CURVE_COMPOSITE)
    return Pieces(curve, [&](dglCurve* piece) { return dglCurveToPSCurve(surface, piece); });
  return dglPSCurveFromCurve(surface, curve, 0);
}

dglCurve* dglPSCurveToSurface(dglSurface* fromSurface, dglCurve* psCurve, dglSurface* toSurface) {
  if (psCurve->type == DGL_CURVE_COMPOSITE)
    return Pieces(psCurve, [&](dglCurve* piece) {
      return dglPSCurveToSurface(fromSurface, piece, toSurface);
    });
  dglCurve* out = nullptr;
  // Between a plane and another surface an affine map keeps the curve's kind. Null here just means
  // trying the next method.
  if (fromSurface->type == DGL_SURFACE_PLANE || toSurface->type == DGL_SURFACE_PLANE)
    out = AffineCopy(fromSurface, psCurve, toSurface);
  if (!out && psCurve->type == DGL_CURVE_PSLIST) {
    const auto* list = static_cast<const dglPointListData*>(psCurve->data);
    // Filled with zeros, so the third coordinate stays 0 when the inversion writes u and v in
    // place.
    std::vector<double> pts(static_cast<size_t>(list->count) * 3);
    for (int i = 0; i < list->count; ++i) {
      const double uv[2] = {list->points[3 * i], list->points[3 * i + 1]};
      double p[3], hint[2], q[3];
      if (dglSurfaceGetPoint(fromSurface, uv, p) != 0) return nullptr;
      for (int d = 0; d < 2; ++d) {
        const double* fr = d == 0 ? fromSurface->rangeU : fromSurface->rangeV;
        const double* tr = d == 0 ? toSurface->rangeU : toSurface->rangeV;
        const double f = fr[1] != fr[0] ? (uv[d] - fr[0]) / (fr[1] - fr[0]) : 0;
        // The point's relative position in the source range, held within the target's range so
        // that the search starts on the surface.
        hint[d] = std::clamp(tr[0] + f * (tr[1] - tr[0]), tr[0], tr[1]);
      }
      if (dglSurfaceFindPoint(toSurface, hint, p, &pts[3 * i], q, nullptr, nullptr) < 1)
        return nullptr;
    }
    out = dglCurveCreatePslist(list->count, pts.data());
    if (out) {
      // Points are converted one for one, so the source's parameters still fit and its trimming
      // can be taken over.
      const double range[2] = {psCurve->rangeStart, psCurve->rangeEnd};
      dglCurveSetRange(out, range);
    }
  }
  if (!out) out = General(kPsToPs, toSurface, fromSurface, psCurve, 0);
  // These bits of the source are added to the flags set by the conversion and do not replace them.
  if (out) out->flags |= psCurve->flags & 0x7740;
  return out;
}

dglCurve* dglPSCurveTo3D(dglSurface* surface, dglCurve* psCurve) {
  if (psCurve->type == DGL_CURVE_COMPOSITE)
    return Pieces(psCurve, [&](dglCurve* piece) { return dglPSCurveTo3D(surface, piece); });
  // Planes and lines have direct conversions. A line without an exact counterpart is sampled and
  // fitted like the other kinds.
  if (surface->type == DGL_SURFACE_PLANE) return dglCurveFromPlane(surface, psCurve);
  if (psCurve->type == DGL_CURVE_LINE)
    if (dglCurve* exact = dglCurveFromParameterLine(surface, psCurve)) return exact;
  return General(kPsTo3D, surface, nullptr, psCurve, 0);
}
