// Point inversion on analytic curves, and the finite-difference refinement
// of surface parameters.
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglperiod.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"

// Finds the parameters at which a curve or surface comes near a given point. Curves are solved by
// kind in their forward parameter, then the result is mirrored for a reversed curve, clamped to
// the range and evaluated to tell found from far. Surfaces are refined from a starting (u, v) by
// finite-difference steps that are kept while the distance shrinks. This global carries the
// surface and target into dglSurfaceDistanceCallback and its last point and distance back out, so
// both inputs must be set before a search uses the callback, and two searches cannot share it at
// the same time.
dglSurfaceDistanceState dglSurfaceDistance;

dnrbMatrix* dglFindWorkMatrix() {
  // Created at the first call and kept from then on. Users share the one matrix and overwrite it,
  // so its contents must not be relied on across calls.
  static dnrbMatrix* matrix = dnrbMatrixCreate(3, 3);
  return matrix;
}

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kFar = 3.4028234663852886e38;

// (P - A) . (B - A) / |B - A|^2, 0 for a zero-length segment.
double SegmentFraction(const double* A, const double* B, const double P[3]) {
  const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const double p[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
  const double l2 = dglDot(d, d);
  // Not clamped: a value below 0 or above 1 means P projects beyond an end. For A (0,0,0), B
  // (4,0,0), P (1,3,0) it is 4 / 16 = 0.25.
  return l2 == 0 ? 0 : dglDot(p, d) / l2;
}

// Squared distance of P from the line through A and B.
double LineDistance2(const double* A, const double* B, const double P[3]) {
  const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const double p[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
  const double l2 = dglDot(d, d);
  const double proj = l2 == 0 ? 0 : dglDot(p, d);
  // Pythagoras: the squared distance from A less the squared part along the line. A zero-length
  // segment gives the distance from A itself.
  return dglDot(p, p) - (l2 == 0 ? 0 : proj * proj / l2);
}

// The parameter is a segment's index plus the fraction along it. The nearest vertex is found
// first, then the nearer of the two lines meeting there is used. For (0,0,0), (2,0,0), (2,4,0) and
// P (2,1,0) the nearest vertex is 1, the line after it passes through P, and the result is 1 + 1/4
// = 1.25.
double PolylineParameter(const dglPointListData* list, const double P[3]) {
  const int n = list->count;
  const double* V = list->points;
  if (n < 2) return 0;
  int a = 0;
  double best = dglDist2(V, P);
  for (int i = 1; i < n; ++i) {
    const double d = dglDist2(V + 3 * i, P);
    // The strict comparison keeps the earlier vertex on a tie, so a closed polyline prefers its
    // start.
    if (d < best) best = d, a = i;
  }
  if (a == 0) return SegmentFraction(V, V + 3, P);
  // The last vertex has no segment after it, so the one before is used; the fraction may pass 1,
  // and the caller clamps it.
  if (a == n - 1) return (n - 2) + SegmentFraction(V + 3 * (n - 2), V + 3 * (n - 1), P);
  const double after = LineDistance2(V + 3 * a, V + 3 * (a + 1), P);
  const double before = LineDistance2(V + 3 * (a - 1), V + 3 * a, P);
  if (after < before) return a + SegmentFraction(V + 3 * a, V + 3 * (a + 1), P);
  return (a - 1) + SegmentFraction(V + 3 * (a - 1), V + 3 * a, P);
}

// The angle of P about the conic; -1 when its axes are dependent.
int ConicParameter(const dglConicData* c, const double* start, double lo, double hi,
                   const double P[3], double* t) {
  dnrbMatrix* m = dglFindWorkMatrix();
  const double* axes[3] = {c->axisX, c->axisY, c->axisZ};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) m->rows[j][i] = axes[j][i];
  int pivots[3];
  if (dnrbMatrixDecompose(m, 3, pivots) != 0) return -1;
  // Solving for P in the conic's axes takes their lengths into account, so an ellipse yields its
  // parameter angle: with axes (4,0,0) and (0,2,0) about the origin, P (0,2,0) becomes (0,1,0) and
  // the angle is pi/2.
  double x[3] = {P[0] - c->centre[0], P[1] - c->centre[1], P[2] - c->centre[2]};
  dnrbMatrixSolve(m, 3, pivots, x);
  // A point on the conic's normal axis has no angle, so 0 is taken.
  double a = x[0] == 0 && x[1] == 0 ? 0 : std::atan2(x[1], x[0]);
  // Into the turn of the start, else the one that lies nearest to the range.
  a = dglWrapWithin(a, start ? *start : 0.5 * (lo + hi), kTwoPi, std::numbers::pi);
  *t = a;
  return 0;
}

}  // namespace

// Returns kDglFindFound when the curve point is within tolerance of P and kDglFindFar when it is
// not; t and point are set in both cases. The optional start picks the turn on a conic and guides
// the NURBS search.
int dglCurveFindPoint(const dglCurve* curve, const double* start, const double P[3], double* t,
                      double point[3]) {
  const double lo = curve->rangeStart, hi = curve->rangeEnd;
  const bool reversed = curve->flags & kDglCurveReversed;
  double hint = 0;
  // The kinds are solved in the forward parameter, so a start on a reversed curve is mirrored
  // first: in the range 2 to 5, 3 becomes 4. The result is mirrored back below.
  if (start) hint = reversed ? lo + hi - *start : *start;
  const double* given = start ? &hint : nullptr;
  double found = 0;
  switch (curve->type) {
    case DGL_CURVE_COMPOSITE: {
      const auto* comp = static_cast<const dglCompositeData*>(curve->data);
      double bestD = 0;
      int best = -1;
      for (int i = 0; i < comp->count; ++i) {
        const dglCurve* member = comp->curves[i];
        double mt, mp[3];
        // A member that merely lies far from P still competes; members that fail are passed over.
        if (dglCurveFindPoint(member, nullptr, P, &mt, mp) < 0) continue;
        const double d = dglDist2(mp, P);
        // On equal distances, as at the joint of two members, the earlier one stays.
        if (best >= 0 && !(d < bestD)) continue;
        best = i, bestD = d;
        const double span = member->rangeEnd - member->rangeStart;
        // Each member spans one unit of the composite's parameter: a hit at 3 in member 1 with
        // range 2 to 6 gives 1 + 1/4 = 1.25.
        found = i + (span == 0 ? 0 : (mt - member->rangeStart) / span);
      }
      if (best < 0) return -1;
      break;
    }
    case DGL_CURVE_LINE: {
      const auto* line = static_cast<const dglLineData*>(curve->data);
      const double end[3] = {line->point[0] + line->direction[0],
                             line->point[1] + line->direction[1],
                             line->point[2] + line->direction[2]};
      found = SegmentFraction(line->point, end, P);
      break;
    }
    case DGL_CURVE_NURB: {
      double q[3];
      // The point q is not needed, because the result is evaluated again from the clamped
      // parameter below.
      dnrbCurveFindPoint(static_cast<dnrbCurve*>(curve->data), dglTess.tolerance, nullptr, given,
                         P, &found, q);
      break;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST:
      found = PolylineParameter(static_cast<const dglPointListData*>(curve->data), P);
      break;
    case DGL_CURVE_DEGENERATE:
      found = 0;
      break;
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE:
      if (ConicParameter(static_cast<const dglConicData*>(curve->data), given, lo, hi, P,
                         &found) != 0)
        return -1;
      break;
    default:
      return dpgError(9011, 2, "dglCurveFindPoint Bad type %d\n", curve->type);
  }
  // Mirroring maps the range onto itself, so the clamping that follows works the same for both
  // directions.
  if (reversed) found = lo + hi - found;
  if (found <= lo) {
    found = lo;
  } else if (found >= hi) {
    found = hi;
  } else {
    // Within a hair of an end: the end, unless it is farther from P.
    const double w = (hi - lo) * 0.00000001 * (start ? 1 : 100);
    // The margin is a hundred times wider without a start: over a range of 0 to 10 it is 1e-5, so
    // 9.999995 is tried as 10.
    const double end = found - lo < w ? lo : hi - found < w ? hi : found;
    if (end != found) {
      double atEnd[3], atT[3];
      if (dglCurveGetPoint(curve, end, atEnd) == 0) {
        // A tie goes to the end, as does a parameter that cannot be evaluated.
        if (dglCurveGetPoint(curve, found, atT) != 0 || dglDist2(P, atT) >= dglDist2(P, atEnd))
          found = end;
      }
    }
  }
  *t = found;
  if (dglCurveGetPoint(curve, found, point) != 0) return -1;
  return dglDist2(point, P) > dglTess.toleranceSquared ? kDglFindFar : kDglFindFound;
}

// The searched curve lies in parameter space, so its x and y are the surface's u and v. The return
// value is a squared distance.
double dglSurfaceDistanceCallback(const dnrbCurve*, const double*, const double curvePoint[3]) {
  const double uv[2] = {curvePoint[0], curvePoint[1]};
  dglSurfaceGetPoint(dglSurfaceDistance.surface, uv, dglSurfaceDistance.lastPoint);
  dglSurfaceDistance.lastDistance = dglDist2(dglSurfaceDistance.lastPoint, dglSurfaceDistance.target);
  return dglSurfaceDistance.lastDistance;
}

namespace {

// The refinement's search, one direction's box and difference step each.
struct Direction {
  // The current value, its limits, the point towards which differences are taken, half the range,
  // and the signed difference step.
  double value, lo, hi, reference, half, h;
  bool onBound(double step) const {
    // True when the step would push a value already at a limit farther out.
    return (step < 0 && value <= lo) || (step > 0 && value >= hi);
  }
  double towardReference(double magnitude) const {
    return reference < value ? -magnitude : magnitude;
  }
};

// A closed direction may move a full range either way from the start, a straight one is
// practically unlimited, and the others stay inside the range. For the range 0 to 4 and start 5
// the value is 4, the reference 2 and h is -0.2, so the difference point lies inside.
Direction MakeDirection(double start, double r0, double r1, bool closed, bool straight) {
  Direction d;
  d.half = (r1 - r0) / 2;
  if (closed) {
    d.value = start;
    d.lo = start - (r1 - r0);
    d.hi = start + (r1 - r0);
    d.reference = start;
  } else if (straight) {
    d.value = start;
    d.lo = -kFar;
    d.hi = kFar;
    d.reference = start;
  } else {
    d.value = std::clamp(start, r0, r1);
    d.lo = r0;
    d.hi = r1;
    d.reference = r0 + d.half;
  }
  d.h = d.towardReference(0.1 * d.half);
  return d;
}

}  // namespace

// Steps from the start towards P as a small state machine. State 1 takes fresh differences and
// solves for both steps; state 0 repeats the last accepted step, rescaled. After rejections, 2 and
// 3 correct one direction each, 4 shrinks the step, and 5 and 6 move along a single direction. An
// accepted trial leads to 0, or to 1 when it came from 0; a rejected one moves to the next state,
// and past 6 the search gives up.
int dglSurfaceRefinePoint(const double start[2], double out[2], const dglSurface* surface,
                          const double P[3], double point[3]) {
  const uint32_t f = surface->flags;
  Direction U = MakeDirection(start[0], surface->rangeU[0], surface->rangeU[1],
                              f & kDglSurfaceClosedU, f & kDglSurfaceStraightU);
  Direction V = MakeDirection(start[1], surface->rangeV[0], surface->rangeV[1],
                              f & kDglSurfaceClosedV, f & kDglSurfaceStraightV);
  const double tol2 = dglTess.toleranceSquared;
  double S[3];
  {
    const double uv[2] = {U.value, V.value};
    // Failing here leaves out and point untouched; later exits go through finish and deliver the
    // best position so far, even with -1.
    if (dglSurfaceGetPoint(surface, uv, S) != 0) return -1;
  }
  double E[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
  double d = dglDot(E, E);
  auto finish = [&](int result) {
    out[0] = U.value;
    out[1] = V.value;
    for (int c = 0; c < 3; ++c) point[c] = S[c];
    return result;
  };
  if (d == 0) return finish(kDglRefineDone);

  double Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, su2 = 0, sv2 = 0, eSu = 0, eSv = 0;
  double du = 0, dv = 0, keptU = 0, keptV = 0;
  double X[3] = {0, 0, 0};  // the last accepted move of the surface point
  double Y[3] = {0, 0, 0};  // the last rejected trial's move
  double T[3] = {0, 0, 0};  // the error at the last rejected trial
  bool twoWay = false, uCorrected = false, haveDifferences = false;
  int state = 1;
  for (int round = 0; round < 100; ++round) {
    bool evaluate = true;
    if (state == 0) {
      const double x2 = dglDot(X, X);
      // The share of the last move that would cover the remaining error: a squared move of 4 and a
      // product of 1 give a quarter of the step. A tiny share, or a limit in the way, falls
      // through to fresh differences.
      const double R = x2 == 0 ? 0 : dglDot(E, X) / x2;
      if (x2 == 0 || std::fabs(R) <= 0.01 || (du != 0 && U.onBound(du)) ||
          (dv != 0 && V.onBound(dv))) {
        state = 1;
      } else {
        du *= R;
        dv *= R;
      }
    }
    if (state == 1) {
      // Forward differences towards the middle of the range, sized to the
      // distance left.
      if (haveDifferences) {
        // Half the parameter step that would cover the remaining distance at the last rate, capped
        // at a tenth of the half range. With h = 0.2, su2 = 4 and d = 1 it is 0.5 * 0.2 / 2 =
        // 0.05.
        if (su2 > 0)
          U.h = U.towardReference(std::fmin(std::fabs(std::sqrt(d / su2) * U.h / 2), 0.1 * U.half));
        if (sv2 > 0)
          V.h = V.towardReference(std::fmin(std::fabs(std::sqrt(d / sv2) * V.h / 2), 0.1 * V.half));
      }
      double Pu[3], Pv[3];
      const double uvU[2] = {U.value + U.h, V.value}, uvV[2] = {U.value, V.value + V.h};
      if (dglSurfaceGetPoint(surface, uvU, Pu) != 0 || dglSurfaceGetPoint(surface, uvV, Pv) != 0)
        return finish(-1);
      for (int c = 0; c < 3; ++c) {
        Su[c] = Pu[c] - S[c];
        Sv[c] = Pv[c] - S[c];
      }
      haveDifferences = true;
      su2 = dglDot(Su, Su), sv2 = dglDot(Sv, Sv);
      eSu = dglDot(E, Su), eSv = dglDot(E, Sv);
      twoWay = false;
      // Neither parameter moves the surface point, so there is no direction to try.
      if (su2 == 0 && sv2 == 0) return finish(kDglRefineGaveUp);
      if (su2 == 0) {
        du = 0, dv = V.h * eSv / sv2;
      } else if (sv2 == 0) {
        du = U.h * eSu / su2, dv = 0;
      } else {
        // Least squares for E as a mix of Su and Sv, by Cramer's rule, scaled back by the
        // difference steps. With both h = 0.1, Su (1,0,0), Sv (0,2,0) and E (2,2,0), det is 4, du
        // = 0.2 and dv = 0.1. A zero det means parallel tangents.
        const double uv = dglDot(Su, Sv);
        const double det = su2 * sv2 - uv * uv;
        if (det == 0) return finish(kDglRefineGaveUp);
        du = U.h * (eSu * sv2 - eSv * uv) / det;
        dv = V.h * (eSv * su2 - eSu * uv) / det;
        twoWay = true;
      }
      // Limits a step to half the range, since the linear estimate can overshoot far where the
      // tangents are short.
      du = std::clamp(du, -std::fabs(U.half), std::fabs(U.half));
      dv = std::clamp(dv, -std::fabs(V.half), std::fabs(V.half));
    } else if (state == 2) {
      if (twoWay) {
        // Keeps the rejected step for states 3 and 4, then corrects the direction in which the
        // trial's error has the smaller component.
        keptU = du, keptV = dv;
        const double tu = dglDot(T, Su), tv = dglDot(T, Sv);
        uCorrected = su2 > 0 && (sv2 == 0 || tu * tu / su2 < tv * tv / sv2);
        if (uCorrected)
          du += U.h * tu / su2;
        else if (sv2 > 0)
          dv += V.h * tv / sv2;
      } else {
        const double y2 = dglDot(Y, Y);
        // With one direction in play, the step is rescaled by how much of the error lies along the
        // rejected move.
        const double R = y2 == 0 ? 0 : dglDot(E, Y) / y2;
        if (R == 0) return finish(kDglRefineGaveUp);
        du *= R, dv *= R;
        keptU = du, keptV = dv;
      }
    } else if (state == 3) {
      if (!twoWay) return finish(kDglRefineGaveUp);
      const double tu = dglDot(T, Su), tv = dglDot(T, Sv);
      // Goes back to the step state 2 began with and corrects the other direction instead.
      du = keptU, dv = keptV;
      if (uCorrected && sv2 > 0)
        dv += V.h * tv / sv2;
      else if (!uCorrected && su2 > 0)
        du += U.h * tu / su2;
    } else if (state == 4) {
      const double y2 = dglDot(Y, Y);
      const double R = y2 == 0 ? 0 : dglDot(E, Y) / y2;
      if (R != 0) {
        // Shrinks or turns the kept step by the error's share along the last rejected move; a zero
        // share goes on to the single-direction steps at once.
        du = keptU * R, dv = keptV * R;
      } else {
        state = 5;
      }
    }
    if (state == 5 || state == 6) {
      // The squared part of the error that each direction could remove alone; -1 makes a direction
      // without movement lose.
      const double pu = su2 > 0 ? eSu * eSu / su2 : -1, pv = sv2 > 0 ? eSv * eSv / sv2 : -1;
      // State 5 takes the stronger direction and state 6 the other one.
      const bool alongU = (pv < pu) == (state == 5);
      if (alongU && su2 > 0)
        du = U.h * eSu / su2, dv = 0;
      else if (!alongU && sv2 > 0)
        du = 0, dv = V.h * eSv / sv2;
      else
        du = dv = 0;
    }

    // The trial, kept inside the box by shortening the step.
    double tu = du, tv = dv;
    const bool bothZero = du == 0 && dv == 0;
    if (!bothZero) {
      tu = std::clamp(U.value + du, U.lo, U.hi) - U.value;
      tv = std::clamp(V.value + dv, V.lo, V.hi) - V.value;
      // A limit has swallowed a wanted component. Fresh differences carry on with what is left;
      // other states skip the evaluation and count as rejected.
      if ((du != 0 && tu == 0) || (dv != 0 && tv == 0)) {
        if (state != 1) {
          evaluate = false;
        } else if (tu == 0 && tv == 0) {
          return finish(kDglRefineGaveUp);
        }
      }
    }
    bool accepted = false;
    if (evaluate) {
      double St[3];
      const double uv[2] = {U.value + tu, V.value + tv};
      if (dglSurfaceGetPoint(surface, uv, St) != 0) return finish(-1);
      double Et[3] = {P[0] - St[0], P[1] - St[1], P[2] - St[2]};
      const double dt = dglDot(Et, Et);
      if (!bothZero && dt < d) {
        accepted = true;
        // Taken before S is replaced, since state 0 needs the move from the old point to the new.
        for (int c = 0; c < 3; ++c) X[c] = St[c] - S[c];
        const double gain = d - dt;
        U.value += tu, V.value += tv;
        for (int c = 0; c < 3; ++c) S[c] = St[c], E[c] = Et[c];
        d = dt;
        if (d <= tol2) return finish(kDglRefineDone);
        // Gains this small against the tolerance would use up rounds without arriving.
        if (gain < 0.0001 * tol2) return finish(kDglRefineGaveUp);
        state = state == 0 ? 1 : 0;
      } else {
        for (int c = 0; c < 3; ++c) Y[c] = St[c] - S[c], T[c] = Et[c];
      }
    }
    if (!accepted) {
      // The first differences have a fixed size, so one rejection is forgiven and they are taken
      // again at a better scale. A start already within tolerance ends here if the first trial did
      // not improve it.
      if (round == 0) {
        if (d <= tol2) return finish(kDglRefineDone);
        state = 1;  // again, with differences sized to the distance
      } else if (++state > 6) {
        return finish(kDglRefineGaveUp);
      }
    }
  }
  return finish(kDglRefineGaveUp);
}
