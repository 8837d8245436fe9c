// Inversion of surface evaluation: a first answer per kind, then a common
// tail that refines where the first answer is only a start, chooses between
// two solutions, snaps onto the range's edges and classifies the distance.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfind.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglperiod.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;

// An angle moved by whole turns to within half a turn of the reference.
double WrapAround(double x, double reference) { return dglWrapWithin(x, reference, kTwoPi, kPi); }

// d = x1 A1 + x2 A2 + x3 A3 through the shared work matrix; false when the
// axes are dependent.
bool Solve3(const double* A1, const double* A2, const double* A3, const double d[3],
            double x[3]) {
  // The matrix is one shared workspace, so each call overwrites the last one's factors. A result
  // has to be read out into x before the next solve starts, as happens here.
  dnrbMatrix* m = dglFindWorkMatrix();
  const double* axes[3] = {A1, A2, A3};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) m->rows[j][i] = axes[j][i];
  // Each axis fills one rows entry, and the solution is the set of weights that rebuilds d from
  // the axes. They need be neither unit nor perpendicular: with axes (2,0,0), (0,1,0), (0,0,1) and
  // d = (6,1,0), x comes out as (3,1,0).
  int pivots[3];
  if (dnrbMatrixDecompose(m, 3, pivots) != 0) return false;
  for (int i = 0; i < 3; ++i) x[i] = d[i];
  dnrbMatrixSolve(m, 3, pivots, x);
  return true;
}

// What Invert hands to the common tail. The second pair means something only while its bit is set,
// and refine tells the tail to iterate from the pair instead of evaluating it as it stands.
struct Answer {
  double u = 0, v = 0;      // first solution
  double u2 = 0, v2 = 0;    // second solution, when bits has kDglFindSecond
  int bits = 0;
  bool refine = false;      // the first answer is only a start
};

// The period of a closed direction of a NURBS surface.
double KnotPeriod(const dnrbKnotVector* k) { return k->knots[k->knotCount - 1] - k->knots[0]; }

// Picks the copy of a periodic parameter nearest the reference, so an answer does not jump across
// the seam. With period 10 and reference 1, x = 9 becomes -1.
double IntoHalfPeriod(double x, double reference, double period) {
  return dglWrapWithin(x, reference, period, period / 2);
}

// The first answer of each kind; false when the call fails.
bool Invert(const dglSurface* s, const double* hint, const double P[3], double startU,
            double startV, Answer& a) {
  const double tol = dglTess.tolerance, tol2 = dglTess.toleranceSquared;
  const double u0 = s->rangeU[0], u1 = s->rangeU[1], v0 = s->rangeV[0], v1 = s->rangeV[1];
  // Ruled surfaces with a hint return this start unchanged and leave the work to the refinement.
  a.u = startU, a.v = startV;
  switch (s->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER: {
      // Both kinds begin with the frame.
      const auto* f = static_cast<const dglFrameData*>(s->data);
      const double d[3] = {P[0] - f->centre[0], P[1] - f->centre[1], P[2] - f->centre[2]};
      double x[3];
      if (!Solve3(f->axisX, f->axisY, f->axisZ, d, x)) return false;
      const double r2 = x[0] * x[0] + x[1] * x[1], r = std::sqrt(r2);
      // The angle is measured in the frame's own coordinates, so axes of unequal length are
      // already divided out. On the axis itself there is no direction, and 0 stands in.
      a.u = r2 > 0 ? std::atan2(x[1] / r, x[0] / r) : 0;
      a.v = x[2];
      if (s->type == DGL_SURFACE_CONE) {
        const auto* c = static_cast<const dglConeData*>(s->data);
        // Past the apex the cone opens on the opposite side of its axis, so the same direction is
        // reached half a turn further round. The sign of scale1 tells which side of apexV that is.
        if ((c->scale1 > 0 && a.v < c->apexV) || (c->scale1 < 0 && a.v > c->apexV)) a.u += kPi;
        if (r <= tol) {
          // This close to the axis the angle is mostly rounding noise. The bit tells the caller
          // that u is arbitrary, and the hint's u is kept so that neighbouring lookups agree.
          a.bits |= kDglFindUFree;
          if (hint) a.u = hint[0];
        }
      }
      a.u = WrapAround(a.u, startU);
      return true;
    }
    case DGL_SURFACE_EXTRUDE: {
      a.refine = true;
      const auto* e = static_cast<const dglExtrudeData*>(s->data);
      const double D2 = dglDot(e->direction, e->direction);
      // The weight of the direction that brings Q level with P. Dividing by the squared length
      // gives v in units of the direction vector: for direction (0,0,4) and P six above Q, 24 / 16
      // = 1.5. A zero direction gives 0 instead of a division by zero.
      auto along = [&](const double* Q) {
        const double w[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        return D2 > 0 ? dglDot(w, e->direction) / D2 : 0;
      };
      if (hint) {
        a.v = hint[1];
      } else {
        double Q[3];
        // Without a hint the middle of the profile serves to estimate v, which is needed before P
        // can be slid back to the profile's level.
        if (dglCurveGetPoint(e->curve, 0.5 * (u0 + u1), Q) != 0) return false;
        a.v = along(Q);
      }
      const double base[3] = {P[0] - a.v * e->direction[0], P[1] - a.v * e->direction[1],
                              P[2] - a.v * e->direction[2]};
      double t, Q[3];
      // The profile is searched with P moved back along the direction by the estimated v. The
      // point found then gives a better v, measured from the profile point that really matches.
      if (dglCurveFindPoint(e->curve, hint ? &hint[0] : nullptr, base, &t, Q) >= 0) {
        a.u = t;
        a.v = along(Q);
      } else {
        // A failed profile search is not fatal here: v keeps its estimate, u takes the hint or the
        // middle, and the refinement starts from there.
        a.u = hint ? hint[0] : 0.5 * (u0 + u1);
      }
      return true;
    }
    case DGL_SURFACE_NURB: {
      auto* n = static_cast<dnrbSurface*>(s->data);
      const bool closedU = s->flags & kDglSurfaceClosedU, closedV = s->flags & kDglSurfaceClosedV;
      const double pu = KnotPeriod(n->uKnots), pv = KnotPeriod(n->vKnots);
      double start[2] = {startU, startV};
      if (hint) {
        auto into = [](double x, const dnrbKnotVector* k) {
          return dglWrapInto(x, k->knots[0], k->knots[k->knotCount - 1]);
        };
        // The finder gets its start inside the knot span, while a caller's hint on a closed
        // direction may lie whole periods away. The answers are moved back beside the hint further
        // down.
        if (closedU) start[0] = into(start[0], n->uKnots);
        if (closedV) start[1] = into(start[1], n->vKnots);
      }
      double best[2], bestPoint[3], second[2], secondPoint[3];
      const int r = dnrbSurfaceFindPoint(n, tol, hint ? start : nullptr, P, best, bestPoint,
                                         second, secondPoint);
      if (r <= 0) return false;
      // Only the second-solution and free-direction bits pass through. A far result becomes a
      // request to refine, and the tail classifies the distance afresh at the end.
      a.bits = r & (kDglFindSecond | kDglFindUFree | kDglFindVFree);
      if (r & kDglFindFarBits) a.refine = true;
      a.u = best[0], a.v = best[1];
      a.u2 = second[0], a.v2 = second[1];
      const double refU = hint ? hint[0] : startU, refV = hint ? hint[1] : startV;
      if (closedU) {
        a.u = IntoHalfPeriod(a.u, refU, pu);
        a.u2 = IntoHalfPeriod(a.u2, refU, pu);
      }
      if (closedV) {
        a.v = IntoHalfPeriod(a.v, refV, pv);
        a.v2 = IntoHalfPeriod(a.v2, refV, pv);
      }
      // In a free direction any value gives the same point, so both solutions take the hint's
      // value, exactly as given and after the period shifts.
      if (hint && (a.bits & kDglFindUFree)) a.u = a.u2 = hint[0];
      if (hint && (a.bits & kDglFindVFree)) a.v = a.v2 = hint[1];
      return true;
    }
    case DGL_SURFACE_PLANE: {
      const auto* f = static_cast<const dglFrameData*>(s->data);
      const double d[3] = {P[0] - f->centre[0], P[1] - f->centre[1], P[2] - f->centre[2]};
      dnrbMatrix* m = dglFindWorkMatrix();
      // The normal equations of the projection onto the plane, so the axes may be skewed and of
      // any length, and the part of d off the plane drops out. With axes (2,0,0) and (1,1,0) and d
      // = (3,1,5), the equations 4u + 2v = 6 and 2u + 2v = 4 give u = 1, v = 1.
      m->rows[0][0] = dglDot(f->axisX, f->axisX);
      m->rows[0][1] = m->rows[1][0] = dglDot(f->axisX, f->axisY);
      m->rows[1][1] = dglDot(f->axisY, f->axisY);
      int pivots[2];
      if (dnrbMatrixDecompose(m, 2, pivots) != 0) return false;
      double b[2] = {dglDot(d, f->axisX), dglDot(d, f->axisY)};
      dnrbMatrixSolve(m, 2, pivots, b);
      a.u = b[0], a.v = b[1];
      return true;
    }
    case DGL_SURFACE_REVOLVE: {
      a.refine = true;
      const auto* r = static_cast<const dglRevolveData*>(s->data);
      const double* O = r->axisPoint;
      const double* W = r->axisDirection;
      double R[3];
      // R lies in the profile's plane and at right angles to the axis. In the frame of R, plane
      // normal and axis, the first two coordinates give the turn and the third the height.
      dglCross(R, r->planeNormal, W);
      const double d[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
      double x[3];
      if (!Solve3(R, r->planeNormal, W, d, x)) return false;
      const double rho2 = x[0] * x[0] + x[1] * x[1], rho = std::sqrt(rho2);
      double radial = rho;
      if (rho2 == 0) {
        a.bits |= kDglFindUFree;
        a.u = hint ? hint[0] : 0;
      } else {
        a.u = std::atan2(x[1] / rho, x[0] / rho);
        // A profile that crosses the axis reaches the same point from two angles half a turn
        // apart, and the hint chooses. With a hint of 0 and an angle of 3.0, which is over a
        // quarter turn away, u becomes about -0.14 and the radius is taken as negative.
        if (hint && r->profileCrossesAxis) {
          a.u = WrapAround(a.u, hint[0]);
          if (std::fabs(a.u - hint[0]) > kPi / 2) {
            a.u += a.u < hint[0] ? kPi : -kPi;
            radial = -rho;
          }
        }
        if (rho <= tol) {
          a.bits |= kDglFindUFree;
          if (hint) a.u = hint[0];
        }
      }
      double Pp[3];
      // P turned back about the axis into the profile's plane, at its signed radius, so that the
      // surface search becomes a curve search for v.
      for (int k = 0; k < 3; ++k) Pp[k] = O[k] + x[2] * W[k] + radial * R[k];
      double t, Q[3];
      const int first = dglCurveFindPoint(r->curve, hint ? &hint[1] : nullptr, Pp, &t, Q);
      if (first >= 0) a.v = t;
      // The other side of the axis is tried when the first search failed, or when the profile
      // crosses the axis and no hint has chosen a side. On the axis the two sides coincide, so a
      // failure there ends the call.
      if (rho2 > 0 && (first < 0 || (r->profileCrossesAxis && !hint))) {
        double Pm[3];
        for (int k = 0; k < 3; ++k) Pm[k] = Pp[k] - 2 * rho * R[k];
        double t2;
        const int mirrored = dglCurveFindPoint(r->curve, hint ? &hint[1] : nullptr, Pm, &t2, Q);
        if (mirrored < 0) {
          if (first < 0) return false;
        } else if (first < 0) {
          a.u += kPi;
          a.v = t2;
        } else {
          // Both sides of the profile answered, so the caller gets two solutions half a turn
          // apart. The tail decides which of them leads.
          a.bits |= kDglFindSecond;
          a.u2 = WrapAround(a.u + kPi, startU);
          a.v2 = t2;
        }
      } else if (first < 0) {
        return false;
      }
      a.u = WrapAround(a.u, startU);
      return true;
    }
    case DGL_SURFACE_RULED: {
      a.refine = true;
      if (hint) return true;  // the clamped hint
      const auto* r = static_cast<const dglRuledData*>(s->data);
      double t1, t2, Q1[3], Q2[3];
      const bool f1 = dglCurveFindPoint(r->curve1, nullptr, P, &t1, Q1) >= 0;
      const bool f2 = dglCurveFindPoint(r->curve2, nullptr, P, &t2, Q2) >= 0;
      // Maps each curve's own range to 0..1 so that parameters from curves with different ranges
      // can be mixed: t = 3 on the range 2..6 becomes 0.25. An empty range gives 0.
      auto unit = [](const dglCurve* c, double t) {
        const double len = c->rangeEnd - c->rangeStart;
        return len == 0 ? 0 : (t - c->rangeStart) / len;
      };
      if (f1) t1 = unit(r->curve1, t1);
      if (f2) t2 = unit(r->curve2, t2);
      if (f1 && f2) {
        const double q[3] = {Q2[0] - Q1[0], Q2[1] - Q1[1], Q2[2] - Q1[2]};
        const double w[3] = {P[0] - Q1[0], P[1] - Q1[1], P[2] - Q1[2]};
        const double q2 = dglDot(q, q);
        // The share of the way from Q1 to Q2 at which P projects onto the line between them. It is
        // not clamped, since this is a start for the refinement. Coinciding points have no such
        // line, so halfway is used.
        const double f = q2 == 0 ? 0.5 : dglDot(w, q) / q2;
        // Both parameters move by the same share: with 0.25 on the first curve, 0.75 on the second
        // and f = 0.5, u starts at 0.5 and v in the middle of its range.
        a.u = t1 + (t2 - t1) * f;
        a.v = v0 + (v1 - v0) * f;
      } else if (f1) {
        // With one curve found, the start lies on that curve's edge of the surface: v0 for the
        // first curve, v1 for the second.
        a.u = t1, a.v = v0;
      } else if (f2) {
        a.u = t2, a.v = v1;
      } else {
        a.u = 0.5 * (u0 + u1), a.v = 0.5 * (v0 + v1);
      }
      return true;
    }
    case DGL_SURFACE_SPHERE: {
      const auto* f = static_cast<const dglFrameData*>(s->data);
      const double d[3] = {P[0] - f->centre[0], P[1] - f->centre[1], P[2] - f->centre[2]};
      double x[3];
      if (!Solve3(f->axisX, f->axisY, f->axisZ, d, x)) return false;
      if (x[0] == 0 && x[1] == 0) {
        if (x[2] == 0) return false;  // the centre: every direction at once
        a.v = x[2] > 0 ? kPi / 2 : -kPi / 2;
        a.bits |= kDglFindUFree;
        a.u = hint ? hint[0] : 0;
      } else {
        const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (double& c : x) c /= len;
        a.u = std::atan2(x[1], x[0]);
        // Rounding can push the coordinate a hair past 1, where asin would return NaN.
        a.v = std::asin(std::clamp(x[2], -1.0, 1.0));
        if (std::fabs(x[2]) > 0.9998) {
          const double pole = x[2] > 0 ? kPi / 2 : -kPi / 2;
          const double k = (pole - a.v) / x[2];
          // k is the angle left to the pole, and times the length of axisZ it is a distance on the
          // surface. Within 100 tolerances u counts as free: with a length of 10 and a tolerance
          // of 0.001 that is an angle of up to 0.01. The test on 0.9998 above spares this work
          // away from the poles.
          if (dglDot(f->axisZ, f->axisZ) * k * k <= 10000 * tol2) {
            a.bits |= kDglFindUFree;
            if (hint) a.u = hint[0];
          }
        }
      }
      a.v = WrapAround(a.v, startV);
      if (a.v < v0 || a.v > v1) {
        const double excess = std::max(v0 - a.v, a.v - v1);
        // Going over the pole reaches the same point with latitude pi - v and u half a turn on. It
        // is taken only when it misses the range by less: for the range 1.5..2.5, v = 1.2 misses
        // by 0.3, while pi - 1.2 = 1.94 lies inside and wins.
        const double other = WrapAround(kPi - a.v, startV);
        if (v0 - other < excess && other - v1 < excess) {
          a.v = other;
          a.u += kPi;
        }
      }
      a.u = WrapAround(a.u, startU);
      return true;
    }
    case DGL_SURFACE_TORUS: {
      const auto* t = static_cast<const dglTorusData*>(s->data);
      const double d[3] = {P[0] - t->centre[0], P[1] - t->centre[1], P[2] - t->centre[2]};
      double x[3];
      if (!Solve3(t->majorAxisX, t->majorAxisY, t->majorAxisZ, d, x)) return false;
      const double q = t->ratio;
      double rho = std::sqrt(x[0] * x[0] + x[1] * x[1]);
      bool free = false;
      // On the axis the angle is undefined. Clearing the first two coordinates and rho makes the
      // rest of the calculation treat the point as lying exactly on it.
      if (rho * rho == 0 || (rho < 1.5e-9 && q <= 1)) {
        free = true;
        a.bits |= kDglFindUFree;
        a.u = hint ? hint[0] : 0;
        x[0] = x[1] = 0;
        rho = 0;
      } else {
        a.u = std::atan2(x[1] / rho, x[0] / rho);
      }
      const double a1 = std::sqrt(dglDot(t->majorAxisX, t->majorAxisX));
      const double a2 = std::sqrt(dglDot(t->majorAxisY, t->majorAxisY));
      const double minor2 =
          0.5 * (dglDot(t->minorAxisX, t->minorAxisX) + dglDot(t->minorAxisY, t->minorAxisY));
      // The tube centre at angle w: on the major ellipse.
      auto tubeError = [&](double w) {
        double c[3];
        for (int k = 0; k < 3; ++k)
          c[k] = t->centre[k] + std::cos(w) * t->majorAxisX[k] + std::sin(w) * t->majorAxisY[k];
        // The miss in squared distances: how far the squared distance from P to the tube centre at
        // w is from the mean squared minor radius. Zero means that the tube at w passes through P.
        return std::fabs(dglDist2(P, c) - minor2);
      };
      if (q <= 1 && !free) {
        if (!hint) {
          const double e1 = tubeError(a.u), e2 = tubeError(a.u + kPi);
          // The near side is kept unless its miss is over 10000 times that of the far side, and
          // the far side joins as a second solution when it is comparably good. With a squared
          // tolerance of 1e-6, misses of 0.5 and 1e-5 give a limit of 0.1, so the far side
          // replaces the near one.
          if (e1 <= tol2 || e1 <= 10000 * e2) {
            if (e2 < tol2 || e2 < 10000 * e1) {
              a.bits |= kDglFindSecond;
              a.u2 = a.u + kPi;
            }
          } else {
            a.u += kPi;
            rho = -rho;
          }
        } else if (static_cast<long>(std::llround((a.u - hint[0]) / kPi)) % 2 != 0) {
          // An odd number of half turns to the hint puts it across the axis. With u = 3.0 and a
          // hint of 0, 3.0 / pi rounds to 1, so u moves to 6.14 and is wrapped to -0.14 below. The
          // sign of rho has to change with it, because tubeAngle reads the side from that sign.
          a.u += kPi;
          rho = -rho;
        }
      }
      a.u = WrapAround(a.u, startU);
      // v in the tube's frame, in the meridian plane of u = 0.
      auto tubeAngle = [&](double r, double u, double* v) {
        double R = a1;
        if (a1 * a1 != a2 * a2) {
          const double cu = std::cos(u), su = std::sin(u);
          R = a1 * a2 / std::sqrt(a2 * a2 * cu * cu + a1 * a1 * su * su);
        }
        // rho counts in ring radii, so the tube centre sits at 1 and r - 1 is the offset from it.
        // A point at 0.25 is at -0.75 seen from its own side and at -1.25 seen from across the
        // axis.
        double off[3];
        for (int k = 0; k < 3; ++k)
          off[k] = x[2] * t->majorAxisZ[k] + (r - 1) * R * t->unitMajorX[k];
        double y[3];
        if (!Solve3(t->minorAxisX, t->minorAxisY, t->minorAxisZ, off, y)) return false;
        double len = std::hypot(y[0], y[1]);
        if (len == 0) len = 1;
        *v = y[0] == 0 && y[1] == 0 ? 0 : std::atan2(y[1] / len, y[0] / len);
        *v = WrapAround(*v, startV);
        return true;
      };
      if (!tubeAngle(rho, a.u, &a.v)) return false;
      if (a.bits & kDglFindSecond) {
        a.u2 = WrapAround(a.u2, startU);
        // Losing the second solution leaves the first one valid, so only its bit is cleared.
        if (!tubeAngle(-rho, a.u2, &a.v2)) a.bits &= ~kDglFindSecond;
      }
      return true;
    }
    default:
      dpgError(9010, 2, "dglSurfaceFindPoint Bad type %d\n", s->type);
      return false;
  }
}

}  // namespace

// Returns -1 on failure, otherwise a set of bits with kDglFoundBit among them. Invert supplies the
// start, and the steps after it may replace it, swap it with the second solution or move it to an
// edge. outUV2 and outPoint2 may be null, and they are written only when the result has
// kDglFindSecond.
int dglSurfaceFindPoint(const dglSurface* surface, const double* hint, const double P[3],
                        double outUV[2], double outPoint[3], double* outUV2, double* outPoint2) {
  const uint32_t flags = surface->flags;
  const double u0 = surface->rangeU[0], u1 = surface->rangeU[1];
  const double v0 = surface->rangeV[0], v1 = surface->rangeV[1];
  const bool closedU = flags & kDglSurfaceClosedU, closedV = flags & kDglSurfaceClosedV;
  // In a straight or closed direction a parameter outside the range is still accepted, so hints
  // are not clamped there and later answers are not forced back to the edge.
  const bool freeRangeU = flags & (kDglSurfaceStraightU | kDglSurfaceClosedU);
  const bool freeRangeV = flags & (kDglSurfaceStraightV | kDglSurfaceClosedV);
  double startU = 0.5 * (u0 + u1), startV = 0.5 * (v0 + v1);
  if (hint) {
    startU = freeRangeU ? hint[0] : std::clamp(hint[0], u0, u1);
    startV = freeRangeV ? hint[1] : std::clamp(hint[1], v0, v1);
  }
  Answer a;
  if (!Invert(surface, hint, P, startU, startV, a)) return -1;
  int bits = a.bits;
  double uv[2] = {a.u, a.v}, uv2[2] = {a.u2, a.v2}, point2[3] = {0, 0, 0};
  // Written before the refinement, so a call that fails later still leaves the first answer here.
  outUV[0] = uv[0], outUV[1] = uv[1];

  // The closed-form answers take no account of an offset, so on such a surface even those serve
  // only as a start.
  const bool refined = a.refine || (flags & kDglSurfaceOffset);
  // Refinement can drift along a direction that does not matter, so the hint's value is put back
  // afterwards in each free direction.
  auto resetFree = [&](double* pair) {
    if (!hint) return;
    if (bits & kDglFindUFree) pair[0] = hint[0];
    if (bits & kDglFindVFree) pair[1] = hint[1];
  };
  if (!refined) {
    if (dglSurfaceGetPoint(surface, uv, outPoint) != 0) return -1;
    if ((bits & kDglFindSecond) && dglSurfaceGetPoint(surface, uv2, point2) != 0)
      bits &= ~kDglFindSecond;
  } else {
    if (dglSurfaceRefinePoint(uv, uv, surface, P, outPoint) < 0) {
      // When the first start does not converge, the second is refined into the first's place and
      // is then the sole solution.
      if (!(bits & kDglFindSecond) || dglSurfaceRefinePoint(uv2, uv, surface, P, outPoint) < 0)
        return -1;
      bits &= ~kDglFindSecond;
    }
    resetFree(uv);
    if ((bits & kDglFindSecond)) {
      if (dglSurfaceRefinePoint(uv2, uv2, surface, P, point2) < 0)
        bits &= ~kDglFindSecond;
      else
        resetFree(uv2);
    }
  }
  // Parameter slack of a millionth of the range, used for the inside tests, the seam test and the
  // snapping: 2e-6 for a range 0..2.
  const double tu = (u1 - u0) * 1e-6, tv = (v1 - v0) * 1e-6;

  // Two solutions: the nearer one inside the range leads.
  if (bits & kDglFindSecond) {
    double d1 = dglDist2(outPoint, P), d2 = dglDist2(point2, P);
    if (surface->type == DGL_SURFACE_NURB) {
      // One seam point seen from both ends of a closed direction: their
      // average may be nearer than either.
      const auto* n = static_cast<const dnrbSurface*>(surface->data);
      for (int dir = 0; dir < 2; ++dir) {
        const bool closed = dir == 0 ? closedU : closedV;
        const double period = KnotPeriod(dir == 0 ? n->uKnots : n->vKnots);
        const double tp = dir == 0 ? tu : tv, to = dir == 0 ? tv : tu;
        if (!closed || std::fabs(std::fabs(uv[dir] - uv2[dir]) - period) > tp ||
            std::fabs(uv[1 - dir] - uv2[1 - dir]) > to)
          continue;
        double avg[2], pa[3];
        // Brings the second parameter round to the first one's side before averaging, as a plain
        // mean of the two ends would land mid-surface. With period 1, values 1.0 and 0.0000004
        // become 1.0 and 1.0000004, and their mean is 1.0000002.
        const double shifted = uv2[dir] + (uv[dir] > uv2[dir] ? period : -period);
        avg[dir] = 0.5 * (uv[dir] + shifted);
        avg[1 - dir] = 0.5 * (uv[1 - dir] + uv2[1 - dir]);
        if (dglSurfaceGetPoint(surface, avg, pa) != 0) continue;
        const double da = dglDist2(pa, P);
        if (da < d1 && da < d2) {
          const double lo = dir == 0 ? u0 : v0, hi = dir == 0 ? u1 : v1;
          uv[0] = avg[0], uv[1] = avg[1];
          for (int k = 0; k < 3; ++k) outPoint[k] = point2[k] = pa[k];
          uv2[0] = avg[0], uv2[1] = avg[1];
          // The averaged point replaces both solutions, and the second is placed on the edge away
          // from the average, so the caller still gets the seam from both ends.
          uv2[dir] = std::fabs(avg[dir] - lo) < std::fabs(avg[dir] - hi) ? hi : lo;
          d1 = d2 = da;
        }
      }
    }
    const bool secondOutside =
        uv2[0] <= u0 - tu || uv2[0] >= u1 + tu || uv2[1] <= v0 - tv || uv2[1] >= v1 + tv;
    const bool firstInside =
        uv[0] >= u0 - tu && uv[0] <= u1 + tu && uv[1] >= v0 - tv && uv[1] <= v1 + tv;
    // The first solution keeps the lead if the second is out of range, or if the first is inside
    // and no farther away. Otherwise parameters and points change places together.
    if (!(secondOutside || (d1 <= d2 && firstInside))) {
      std::swap(uv[0], uv2[0]);
      std::swap(uv[1], uv2[1]);
      for (int k = 0; k < 3; ++k) std::swap(outPoint[k], point2[k]);
    }
    if (outUV2) outUV2[0] = uv2[0], outUV2[1] = uv2[1];
    if (outPoint2) for (int k = 0; k < 3; ++k) outPoint2[k] = point2[k];
  }

  // Snapping onto the range's edges; a seam point notes its twin.
  bool twin[2] = {false, false};
  bool snapping = false;
  double snapped[2];
  for (int dir = 0; dir < 2; ++dir) {
    const double lo = dir == 0 ? u0 : v0, hi = dir == 0 ? u1 : v1, t = dir == 0 ? tu : tv;
    const bool freeRange = dir == 0 ? freeRangeU : freeRangeV;
    double& x = uv[dir];
    // Two kinds of correction: a range that may not be left clamps uv at once, while a value near
    // an edge only proposes a candidate that must prove nearer below. On a free range 0..1,
    // 1.0000005 proposes 1, while 1.2 stays.
    double candidate = x;
    if (x < lo) {
      if (!freeRange)
        x = lo;
      else if (lo - x <= t)
        candidate = lo;
    } else if (x > hi) {
      if (!freeRange)
        x = hi;
      else if (x - hi <= t)
        candidate = hi;
    } else if (x - lo <= t) {
      candidate = lo;
    } else if (hi - x <= t) {
      candidate = hi;
    }
    if (candidate != x) snapping = true;
    snapped[dir] = candidate == x ? x : candidate;
    // A hint already says which end of the seam is wanted, so the twin is noted only without one.
    if ((x == lo || x == hi) && !hint && (dir == 0 ? closedU : closedV)) twin[dir] = true;
  }
  // Evaluated again because clamping may have changed uv since the point was computed.
  if (dglSurfaceGetPoint(surface, uv, outPoint) != 0) return -1;
  double d = dglDist2(outPoint, P);
  if (snapping) {
    double ps[3];
    // The edge has to be strictly nearer to P, so snapping never makes the answer worse.
    if (dglSurfaceGetPoint(surface, snapped, ps) == 0 && dglDist2(ps, P) < d) {
      const bool noteTwins = !refined && !hint && !(bits & kDglFindSecond);
      for (int dir = 0; dir < 2; ++dir) {
        const double lo = dir == 0 ? u0 : v0, hi = dir == 0 ? u1 : v1;
        if (noteTwins && snapped[dir] != uv[dir] && (snapped[dir] == lo || snapped[dir] == hi) &&
            (dir == 0 ? closedU : closedV))
          twin[dir] = true;
      }
      uv[0] = snapped[0], uv[1] = snapped[1];
      for (int k = 0; k < 3; ++k) outPoint[k] = ps[k];
      d = dglDist2(ps, P);
    }
  }
  outUV[0] = uv[0], outUV[1] = uv[1];
  bits |= kDglFoundBit;
  const double tol2 = dglTess.toleranceSquared;
  // Squared distances are compared, so the near class reaches to 10 tolerances. With a tolerance
  // of 0.001, a miss of 0.006 is near and one of 0.02 is far; within the tolerance neither mark is
  // set.
  if (d > tol2) bits |= d <= 100 * tol2 ? kDglFindNear : kDglFindFarBits;
  // A genuine second solution takes precedence over a seam twin, since there is room for one pair.
  if ((twin[0] || twin[1]) && !(bits & kDglFindSecond)) {
    bits |= kDglFindSecond;
    if (outUV2) {
      outUV2[0] = uv[0], outUV2[1] = uv[1];
      for (int dir = 0; dir < 2; ++dir) {
        if (!twin[dir]) continue;
        const double lo = dir == 0 ? u0 : v0, hi = dir == 0 ? u1 : v1;
        // The twin is the opposite edge in each noted direction, so on a surface closed both ways
        // the corner (lo, lo) is paired with (hi, hi). Both ends of a seam are the same place,
        // hence the copied point below.
        outUV2[dir] = uv[dir] == lo ? hi : lo;
      }
    }
    if (outPoint2) for (int k = 0; k < 3; ++k) outPoint2[k] = outPoint[k];
  }
  return bits;
}
