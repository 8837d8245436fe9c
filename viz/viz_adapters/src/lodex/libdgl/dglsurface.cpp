// Analytic surfaces.
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"

#include <cmath>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglframe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglperiod.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdquaternion.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace {

// Builds, bounds, evaluates, copies and transforms parametric surfaces that map (u, v) to a 3D
// point and a normal. A create function fills a record for its kind behind the untyped data
// pointer; dglSurfaceSetRange then stores the ranges and derives the closed, pole and trimmed
// flags. Swept kinds wait with that step until their curves are set. BasePoint and BaseNormal
// evaluate the bare surface by type, and dglSurfaceGetPoint adds the offset along the normal.
// Radii and heights live in the lengths of the stored axes, so a transform carries them along with
// the vectors.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr uint32_t kTraceCreate = 0x01;

void Trace(const char* text) { dglTrace(kTraceCreate, text); }

dglSurface* NewSurface(uint8_t type, void* data) {
  dglSurface* s = dglSurfaceAlloc(type);
  s->data = data;
  return s;
}

void Copy3(double out[3], const double in[3]) { std::memcpy(out, in, 3 * sizeof(double)); }

// Holds `curve` in *slot, releasing what was there.
void HoldCurve(dglCurve** slot, dglCurve* curve) {
  // Counted before the old curve is released, so that putting the same curve into its slot again
  // cannot release its last use.
  if (curve) ++curve->useCount;
  dglCurveFree(*slot);
  *slot = curve;
}

// The swept kinds evaluate only once their curves are set.
bool HasCurves(const dglSurface* s) {
  // Extrusion and revolution are both read through dglSweptData here, which works only while
  // curve1 lies where those two records keep their own curve.
  switch (s->type) {
    case DGL_SURFACE_EXTRUDE:
    case DGL_SURFACE_REVOLVE:
      return static_cast<const dglSweptData*>(s->data)->curve1 != nullptr;
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(s->data);
      return d->curve1 && d->curve2;
    }
    default:
      return true;
  }
}

// The natural range of one direction (0 u, 1 v) and whether it is an
// angle; false for an unknown kind or one without its curves.
bool Natural(const dglSurface* s, int dir, double* a, double* b, bool* angular) {
  *angular = false;
  switch (s->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER:
      *angular = dir == 0;
      *a = 0, *b = dir == 0 ? kTwoPi : 1;
      return true;
    case DGL_SURFACE_EXTRUDE:
      if (dir == 1) {
        *a = 0, *b = 1;
      } else {
        // The curve is read without a test; dglSurfaceSetRange turns away surfaces without curves
        // before it calls this.
        const dglCurve* c = static_cast<const dglExtrudeData*>(s->data)->curve;
        *a = c->rangeStart, *b = c->rangeEnd;
      }
      return true;
    case DGL_SURFACE_NURB: {
      const auto* n = static_cast<const dnrbSurface*>(s->data);
      const dnrbKnotVector* k = dir == 0 ? n->uKnots : n->vKnots;
      *a = k->knots[0], *b = k->knots[k->knotCount - 1];
      return true;
    }
    case DGL_SURFACE_PLANE:
    case DGL_SURFACE_RULED:
      *a = 0, *b = 1;
      return true;
    case DGL_SURFACE_REVOLVE:
      if (dir == 0) {
        *angular = true;
        *a = 0, *b = kTwoPi;
      } else {
        const dglCurve* c = static_cast<const dglRevolveData*>(s->data)->curve;
        *a = c->rangeStart, *b = c->rangeEnd;
      }
      return true;
    case DGL_SURFACE_SPHERE:
      *angular = true;
      if (dir == 0)
        *a = 0, *b = kTwoPi;
      else
        *a = -kHalfPi, *b = kHalfPi;
      return true;
    case DGL_SURFACE_TORUS:
      *angular = true;
      *a = 0, *b = kTwoPi;
      return true;
    default:
      return false;
  }
}

// Snaps an angle within a hair of a multiple of pi/2 onto it: ranges
// written with a few digits still close their surface.
double SnapAngle(double x, bool oneSided) {
  if (x == 0) return x;
  // The nearest multiple of pi/2: for x = 1.57079 the quotient rounds to 1, a is 1.5707963 and a -
  // x is about 6e-6, so the angle is snapped.
  const double a = std::floor(x / kHalfPi + 0.5) * kHalfPi;
  // The window is lopsided. An angle may fall short of the multiple by up to 1e-5 but exceed it by
  // only 1e-7, so 3.14160, about 7e-6 above pi, stays as it is. In one-sided mode an angle above
  // the multiple is not snapped at all.
  const double lower = oneSided ? 0.0 : -1e-7;
  return (a - x > lower && a - x < 0.00001) ? a : x;
}

// How a stored range compares with the natural one: whether its start and end were matched,
// whether it spans the full length, and the tolerance used. ClosureU and ClosureV turn this into
// flags.
struct RangeMatch {
  bool start, end, full;
  double tol;
};

// Steps 1 to 3 of setting one direction's range: stores it and its
// natural and trimmed flags, and says how it matched the natural range.
RangeMatch StoreRange(dglSurface* s, int dir, const double* given, double a, double b,
                      bool angular, bool oneSided) {
  const uint32_t natural = dir == 0 ? kDglSurfaceNaturalU : kDglSurfaceNaturalV;
  const uint32_t trimmed = dir == 0 ? kDglSurfaceTrimmedU : kDglSurfaceTrimmedV;
  double* range = dir == 0 ? s->rangeU : s->rangeV;
  // Old results for this direction go first, since the code below only adds bits. The two masks
  // share no bit, so setting one direction leaves the other's flags alone.
  s->flags &= dir == 0 ? ~uint32_t(0x10 | 0x20 | 0x200 | 0x400 | 0x800)
                       : ~uint32_t(0x40 | 0x80 | 0x2000 | 0x4000 | 0x8000);
  if (!given) {
    range[0] = a, range[1] = b;
    s->flags |= natural;
    // The tolerance is 0 here, so the cone's apex test in ClosureV becomes an exact comparison for
    // a natural range.
    return {true, true, true, 0.0};
  }
  // Relative to the natural length: about 6.3e-8 for a full turn, 1e-8 for a range from 0 to 1.
  const double tol = (b - a) * 1e-8;
  double st = given[0], en = given[1];
  // Snapping has to come before the comparison with the natural ends. An end written as 6.28318 is
  // 5e-6 short of 2 pi, far outside tol, and would count as trimmed; snapped, it matches.
  if (angular) st = SnapAngle(st, oneSided), en = SnapAngle(en, oneSided);
  RangeMatch m{};
  m.tol = tol;
  // The one-sided form accepts a value just inside the natural range but not one just outside it.
  // A match is replaced by the exact natural value, so later tests on the range see no rounding
  // remainder.
  m.start = oneSided ? (st - a >= 0 && st - a <= tol) : std::fabs(st - a) <= tol;
  if (m.start)
    st = a;
  else
    s->flags |= trimmed;
  m.end = oneSided ? (b - en >= 0 && b - en <= tol) : std::fabs(en - b) <= tol;
  if (m.end)
    en = b;
  else
    s->flags |= trimmed;
  range[0] = st, range[1] = en;
  // Compares lengths, not ends. An angular range from pi to 3 pi matches neither natural end and
  // is flagged as trimmed, yet its length is still 2 pi, so it is full and the surface can close.
  m.full = !((s->flags & trimmed) && (b - a) - (en - st) > tol);
  return m;
}

bool CurveClosed(const dglCurve* c) { return c && (c->flags & kDglCurveClosed); }

// Turns the match of the u range into closed and pole flags. The kinds that turn about an axis
// close on a full range alone; an extrusion also needs a closed profile, and a NURBS surface
// reports closure and poles through its own closure bits.
void ClosureU(dglSurface* s, const RangeMatch& m) {
  switch (s->type) {
    case DGL_SURFACE_CONE:
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_REVOLVE:
    case DGL_SURFACE_SPHERE:
    case DGL_SURFACE_TORUS:
      if (m.full) s->flags |= kDglSurfaceClosedU;
      break;
    case DGL_SURFACE_EXTRUDE:
      if (m.full && CurveClosed(static_cast<const dglExtrudeData*>(s->data)->curve))
        s->flags |= kDglSurfaceClosedU;
      break;
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(s->data);
      if (m.end && CurveClosed(d->curve1) && CurveClosed(d->curve2)) s->flags |= kDglSurfaceClosedU;
      break;
    }
    case DGL_SURFACE_NURB: {
      const uint8_t c = static_cast<const dnrbSurface*>(s->data)->closure;
      if (m.start && (c & kDnrbFirstRowPole)) s->flags |= kDglSurfacePoleUStart;
      if (m.end && (c & kDnrbLastRowPole)) s->flags |= kDglSurfacePoleUEnd;
      if (m.full && (c & kDnrbClosedU)) s->flags |= kDglSurfaceClosedU;
      break;
    }
    default:
      break;
  }
}

void ClosureV(dglSurface* s, const RangeMatch& m) {
  switch (s->type) {
    case DGL_SURFACE_CONE: {
      // Reads the range that StoreRange has just written, so the order of the two calls matters.
      // At most one end becomes a pole. A section scale running from 1 to 0 puts the apex at v =
      // 1, which makes the end of the natural range a pole.
      const double apex = static_cast<const dglConeData*>(s->data)->apexV;
      if (std::fabs(s->rangeV[0] - apex) <= m.tol)
        s->flags |= kDglSurfacePoleVStart;
      else if (std::fabs(s->rangeV[1] - apex) <= m.tol)
        s->flags |= kDglSurfacePoleVEnd;
      break;
    }
    case DGL_SURFACE_NURB: {
      const uint8_t c = static_cast<const dnrbSurface*>(s->data)->closure;
      if (m.start && (c & kDnrbFirstColumnPole)) s->flags |= kDglSurfacePoleVStart;
      if (m.end && (c & kDnrbLastColumnPole)) s->flags |= kDglSurfacePoleVEnd;
      if (m.full && (c & kDnrbClosedV)) s->flags |= kDglSurfaceClosedV;
      break;
    }
    case DGL_SURFACE_REVOLVE:
      if (m.full && CurveClosed(static_cast<const dglRevolveData*>(s->data)->curve))
        s->flags |= kDglSurfaceClosedV;
      break;
    // The natural v range runs from -pi/2 to pi/2, where the section shrinks to a point; an end
    // trimmed away from there is no pole.
    case DGL_SURFACE_SPHERE:
      if (m.start) s->flags |= kDglSurfacePoleVStart;
      if (m.end) s->flags |= kDglSurfacePoleVEnd;
      break;
    case DGL_SURFACE_TORUS: {
      if (m.full) s->flags |= kDglSurfaceClosedV;
      const double ratio = static_cast<const dglTorusData*>(s->data)->ratio;
      // The tube meets the axis where cos v equals ratio. With mean radii 1 and 2 and minorAxisX
      // pointing outwards the ratio is -0.5, so a v range from -2 pi/3 to 2 pi/3 has a pole at
      // each end. The value 2, set when the major radius is at least the minor one, skips the
      // test.
      if (ratio <= 1) {
        if (std::fabs(std::cos(s->rangeV[0]) - ratio) < 1e-7) s->flags |= kDglSurfacePoleVStart;
        if (std::fabs(std::cos(s->rangeV[1]) - ratio) < 1e-7) s->flags |= kDglSurfacePoleVEnd;
      }
      break;
    }
    default:
      break;
  }
}

// The frame of cones, cylinders and spheres: axisX and axisY scaled by
// the radius, axisZ by `height` (a cylinder's length, a sphere's radius).
template <class Frame>
void BuildFrame(Frame* f, const double centre[3], const double* axisX, const double* axisY,
                const double* axisZ, double radius, double height, bool sphere) {
  // Zeros stand in for a missing axis where it only helps to build the other two. The axis being
  // built is still passed as null, so dglFrameAxis can tell that it was not given.
  static constexpr double kNone[3] = {0, 0, 0};
  const double* x = axisX ? axisX : kNone;
  const double* y = axisY ? axisY : kNone;
  const double* z = axisZ ? axisZ : kNone;
  Copy3(f->centre, centre);
  dglFrameAxis(f->axisX, axisX, radius, y, z, 7);
  dglFrameAxis(f->axisY, axisY, radius, z, x, 11);
  if (sphere)
    dglFrameAxis(f->axisZ, axisZ, radius, x, y, 7);
  else
    dglFrameAxis(f->axisZ, axisZ, height, x, y, 3);
}

void Rotate(double v[3], const double axis[3], double angle) {
  // A zero angle leaves the vector bit for bit as it was, so points at u = 0 pick up no rounding
  // from the quaternion.
  if (angle == 0) return;
  double q[4];
  dmdQuaternionFromAxisAngle(q, axis, angle);
  dmdQuaternionRotateVector(v, v, q);
}

// The point and unit tangent of curve i of a ruled surface at u, over the
// curve's own range.
int RuledAt(const dglCurve* c, double u, double p[3], double* t) {
  // Maps u from 0 to 1 onto the curve's own range, which lets two curves with different ranges be
  // ruled together. On a range from 2 to 6, u = 0.25 reads the curve at 3.
  const double s = c->rangeStart + u * (c->rangeEnd - c->rangeStart);
  if (dglCurveGetPoint(c, s, p) != 0) return -1;
  return t ? dglCurveGetTangent(c, s, t) : 0;
}

int BaseNormal(const dglSurface* s, double u, double v, double n[3]);

// A periodic direction of a NURBS surface repeats itself: bring the
// parameter into the knot range by whole periods.
double Wrap(const dnrbKnotVector* k, double t) {
  return dglWrapInto(t, k->knots[0], k->knots[k->knotCount - 1]);
}

void NurbsParams(const dnrbSurface* n, double* u, double* v) {
  // Only closed directions are wrapped; a parameter of an open direction goes to the evaluator
  // unchanged, even outside the knots.
  if (n->closure & kDnrbClosedU) *u = Wrap(n->uKnots, *u);
  if (n->closure & kDnrbClosedV) *v = Wrap(n->vKnots, *v);
}

// Evaluates the surface without its offset. The result is 0, or not 0 when a curve cannot be
// evaluated or the kind is not usable, and p may then be partly written.
int BasePoint(const dglSurface* s, double u, double v, double p[3]) {
  const double cu = std::cos(u), su = std::sin(u);
  // A surface without data or without its curves is sent to the default branch, so none of the
  // cases below needs to test its pointers. The error text still shows the real type.
  switch (s->data && HasCurves(s) ? s->type : uint8_t(DGL_SURFACE_UNKNOWN)) {
    case DGL_SURFACE_CONE: {
      const auto* d = static_cast<const dglConeData*>(s->data);
      // The section's scale at v: with scale0 = 1 and scale1 = -0.5 it is 1 at v = 0 and 0.5 at v
      // = 1. Beyond the apex it is negative, which puts the point on the opposite side of the
      // axis.
      const double r = d->scale0 + d->scale1 * v;
      for (int k = 0; k < 3; ++k)
        p[k] = d->centre[k] + (cu * d->axisX[k] + su * d->axisY[k]) * r + v * d->axisZ[k];
      return 0;
    }
    case DGL_SURFACE_CYLINDER: {
      const auto* d = static_cast<const dglFrameData*>(s->data);
      for (int k = 0; k < 3; ++k)
        p[k] = d->centre[k] + cu * d->axisX[k] + su * d->axisY[k] + v * d->axisZ[k];
      return 0;
    }
    case DGL_SURFACE_EXTRUDE: {
      const auto* d = static_cast<const dglExtrudeData*>(s->data);
      if (dglCurveGetPoint(d->curve, u, p) != 0) return -1;
      // The direction already contains the length of the extrusion, so v = 1 is the far end.
      dglAddScaled(p, p, v, d->direction);
      return 0;
    }
    case DGL_SURFACE_NURB: {
      const auto* n = static_cast<const dnrbSurface*>(s->data);
      NurbsParams(n, &u, &v);
      dnrbSurfaceEvaluate(n, u, v, p);
      return 0;
    }
    case DGL_SURFACE_PLANE: {
      const auto* d = static_cast<const dglFrameData*>(s->data);
      for (int k = 0; k < 3; ++k) p[k] = d->centre[k] + u * d->axisX[k] + v * d->axisY[k];
      return 0;
    }
    case DGL_SURFACE_REVOLVE: {
      const auto* d = static_cast<const dglRevolveData*>(s->data);
      double q[3];
      if (dglCurveGetPoint(d->curve, v, q) != 0) return -1;
      // The quaternion turns about the origin, so the profile point is first taken relative to the
      // axis point and moved back afterwards. Here u is the angle and v the profile curve's own
      // parameter.
      for (int k = 0; k < 3; ++k) q[k] -= d->axisPoint[k];
      Rotate(q, d->axisDirection, u);
      for (int k = 0; k < 3; ++k) p[k] = d->axisPoint[k] + q[k];
      return 0;
    }
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(s->data);
      double p1[3], p2[3];
      if (RuledAt(d->curve1, u, p1, nullptr) != 0 || RuledAt(d->curve2, u, p2, nullptr) != 0)
        return -1;
      for (int k = 0; k < 3; ++k) p[k] = (1 - v) * p1[k] + v * p2[k];
      return 0;
    }
    case DGL_SURFACE_SPHERE: {
      const auto* d = static_cast<const dglFrameData*>(s->data);
      const double cv = std::cos(v), sv = std::sin(v);
      for (int k = 0; k < 3; ++k)
        p[k] = d->centre[k] + cv * (cu * d->axisX[k] + su * d->axisY[k]) + sv * d->axisZ[k];
      return 0;
    }
    case DGL_SURFACE_TORUS: {
      const auto* d = static_cast<const dglTorusData*>(s->data);
      const double cv = std::cos(v), sv = std::sin(v);
      double a[3], radial[3];
      for (int k = 0; k < 3; ++k) {
        // The tube's section vector as it stands at u = 0; the major curve's point is worked out
        // separately and the two are joined below.
        a[k] = cv * d->minorAxisX[k] + sv * d->minorAxisY[k];
        radial[k] = cu * d->majorAxisX[k] + su * d->majorAxisY[k];
      }
      // The tube's section is carried along the (possibly elliptic) major
      // curve: its radial part scales with the distance rho from the centre.
      const double rho = dglLength(radial);
      // Splits the section vector into a part along the major X axis and a part along the major Z
      // axis. The second is multiplied by majorAxisZ again in the sum, so that axis must have
      // length 1; dglSurfaceTransform normalises it for this reason.
      const double ax = dglDot(a, d->unitMajorX), az = dglDot(a, d->majorAxisZ);
      // On a circle of radius 4, rho is 4 and fx is cos u / 4, so rho * fx is cos u and the radial
      // part of the section simply turns with u. Only unequal axis lengths make the section
      // stretch.
      const double fx = cu / dglLength(d->majorAxisX), fy = su / dglLength(d->majorAxisY);
      for (int k = 0; k < 3; ++k)
        p[k] = d->centre[k] + radial[k] +
               rho * ax * (fx * d->unitMajorX[k] + fy * d->unitMajorY[k]) + az * d->majorAxisZ[k];
      return 0;
    }
    default:
      return dpgError(9055, 2, "dglSurfaceGetPoint Bad type %d\n", s->type);
  }
}

// Gives the unit normal of the surface without offset. Each case finds a direction from its own
// geometry, and some flip it where the parameterisation folds over; the common end normalises it
// and applies the negate flag.
int BaseNormal(const dglSurface* s, double u, double v, double n[3]) {
  const double cu = std::cos(u), su = std::sin(u);
  switch (s->data && HasCurves(s) ? s->type : uint8_t(DGL_SURFACE_UNKNOWN)) {
    case DGL_SURFACE_CONE: {
      const auto* d = static_cast<const dglConeData*>(s->data);
      double tu[3], tv[3];
      for (int k = 0; k < 3; ++k) {
        // The section scale is left out of the u tangent, so the cross product still has a
        // direction at the apex, where that scale is 0.
        tu[k] = -su * d->axisX[k] + cu * d->axisY[k];
        tv[k] = d->scale1 * (cu * d->axisX[k] + su * d->axisY[k]) + d->axisZ[k];
      }
      // Past the apex the section turns inside out; near it the middle of
      // the range tells which side the face lies on.
      const double w = std::fabs(v - d->apexV) < 0.0001 ? (s->rangeV[0] + s->rangeV[1]) / 2 : v;
      // Because tu lacks the scale, its change of sign beyond the apex must be made up for here.
      // With scale0 = 1 and scale1 = -1 the apex is at v = 1, so at v = 1.5 the v tangent is
      // turned round and the normal points away from the axis again.
      if ((d->scale1 > 0 && d->apexV > w) || (d->scale1 < 0 && d->apexV < w))
        for (double& x : tv) x = -x;
      dglCross(n, tu, tv);
      break;
    }
    case DGL_SURFACE_CYLINDER: {
      const auto* d = static_cast<const dglFrameData*>(s->data);
      double tu[3];
      for (int k = 0; k < 3; ++k) tu[k] = -su * d->axisX[k] + cu * d->axisY[k];
      dglCross(n, tu, d->axisZ);
      break;
    }
    case DGL_SURFACE_EXTRUDE: {
      const auto* d = static_cast<const dglExtrudeData*>(s->data);
      double t[3];
      if (dglCurveGetTangent(d->curve, u, t) != 0) return -1;
      dglCross(n, t, d->direction);
      break;
    }
    case DGL_SURFACE_NURB: {
      const auto* nurbs = static_cast<const dnrbSurface*>(s->data);
      NurbsParams(nurbs, &u, &v);
      if (dnrbSurfaceNormal(nurbs, u, v, n) != 0) return -1;
      break;
    }
    case DGL_SURFACE_PLANE:
      // The stored axisZ decides, not the cross product of axisX and axisY, so a plane given its
      // own axisZ keeps that side.
      Copy3(n, static_cast<const dglFrameData*>(s->data)->axisZ);
      break;
    case DGL_SURFACE_REVOLVE: {
      const auto* d = static_cast<const dglRevolveData*>(s->data);
      double t[3];
      if (dglCurveGetTangent(d->curve, v, t) != 0) return -1;
      // The normal is found in the unrotated profile plane and then turned by u. One planeNormal
      // serves the whole curve, so it must be up to date with the curve; see
      // dglRevolveSetPlaneNormal.
      dglCross(n, d->planeNormal, t);
      Rotate(n, d->axisDirection, u);
      break;
    }
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(s->data);
      double p1[3], p2[3], t1[3], t2[3], dd[3], n1[3], n2[3];
      if (RuledAt(d->curve1, u, p1, t1) != 0 || RuledAt(d->curve2, u, p2, t2) != 0) return -1;
      for (int k = 0; k < 3; ++k) dd[k] = p2[k] - p1[k];
      dglCross(n1, t1, dd);
      dglCross(n2, t2, dd);
      // Both normals are made unit before blending so that v alone sets their weights; otherwise
      // the curve with the larger cross product would dominate.
      dglUnit(n1);
      dglUnit(n2);
      for (int k = 0; k < 3; ++k) n[k] = (1 - v) * n1[k] + v * n2[k];
      break;
    }
    case DGL_SURFACE_SPHERE: {
      const auto* d = static_cast<const dglFrameData*>(s->data);
      const double cv = std::cos(v), sv = std::sin(v);
      for (int k = 0; k < 3; ++k) n[k] = cv * (cu * d->axisX[k] + su * d->axisY[k]) + sv * d->axisZ[k];
      dglUnit(n);
      // Beyond a pole the parameterisation runs back over the sphere; at
      // the pole itself the middle of the v range decides.
      const double c = std::fabs(cv) < 0.0015 ? std::cos((s->rangeV[0] + s->rangeV[1]) / 2) : cv;
      // At v = 2, beyond pi/2, the cosine is about -0.42 and the outward radius is turned inwards,
      // in step with the reversed u direction there.
      if (c < 0)
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
      break;
    }
    case DGL_SURFACE_TORUS: {
      const auto* d = static_cast<const dglTorusData*>(s->data);
      // Worked out in the section at u = 0 and turned about the major axis only at the end,
      // because the test against ratio needs the angle to unitMajorX before the turn.
      for (int k = 0; k < 3; ++k) n[k] = std::cos(v) * d->minorAxisX[k] + std::sin(v) * d->minorAxisY[k];
      dglUnit(n);
      if (d->ratio <= 1) {
        // A spindle torus: the part of the tube beyond the axis faces the
        // other way.
        double g = dglDot(n, d->unitMajorX) - d->ratio;
        // On the line where the tube meets the axis the sign of g is only rounding, so the middle
        // of the v range stands in. Elsewhere g decides: with ratio -0.5 and minorAxisX outwards,
        // v = 0 gives 1.5 and keeps the normal, while v = pi gives -0.5 and flips it.
        if (std::fabs(g) < 0.0015) {
          const double vm = (s->rangeV[0] + s->rangeV[1]) / 2;
          double m[3];
          for (int k = 0; k < 3; ++k) m[k] = std::cos(vm) * d->minorAxisX[k] + std::sin(vm) * d->minorAxisY[k];
          dglUnit(m);
          g = dglDot(m, d->unitMajorX) - d->ratio;
        }
        if (g < 0)
          for (int k = 0; k < 3; ++k) n[k] = -n[k];
      }
      Rotate(n, d->majorAxisZ, u);
      break;
    }
    default:
      return dpgError(9057, 2, "dglSurfaceGetPoint Bad type %d\n", s->type);
  }
  dglUnit(n);
  // Applied last, on top of the flips above. The reversed flag plays no part in the result;
  // dglSurfaceIsForward reports it separately.
  if (s->flags & kDglSurfaceNegateNormal)
    for (int k = 0; k < 3; ++k) n[k] = -n[k];
  return 0;
}

}  // namespace

dglSurface* dglSurfaceCreateCone(const double centre[3], const double* axisX, const double* axisY,
                                 const double* axisZ, double radius, double height, double c,
                                 double d) {
  Trace("Creating cone surface\n");
  auto* data = dglNewData<dglConeData>();
  BuildFrame(data, centre, axisX, axisY, axisZ, radius, height, false);
  // c and d are the section's scales at v = 0 and v = 1, and apexV is where the line through them
  // reaches 0: c = 1 and d = 0.5 give 2. Equal scales have no apex and would divide by 0, so a
  // huge negative value stands for it.
  data->scale0 = c;
  data->scale1 = d - c;
  data->apexV = d == c ? -3.4028235e38 : -c / (d - c);
  dglSurface* s = NewSurface(DGL_SURFACE_CONE, data);
  s->flags |= kDglSurfaceStraightV;
  dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

dglSurface* dglSurfaceCreateCylinder(const double centre[3], const double* axisX,
                                     const double* axisY, const double* axisZ, double radius,
                                     double height) {
  Trace("Creating cylinder surface\n");
  auto* data = dglNewData<dglFrameData>();
  BuildFrame(data, centre, axisX, axisY, axisZ, radius, height, false);
  dglSurface* s = NewSurface(DGL_SURFACE_CYLINDER, data);
  s->flags |= kDglSurfaceStraightV;
  dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

dglSurface* dglSurfaceCreateExtrusion(dglCurve* curve, const double direction[3], double length) {
  Trace("Creating extrusion surface\n");
  auto* data = dglNewData<dglExtrudeData>();
  // The length is folded into the vector, which is why the natural v range is 0 to 1 whatever the
  // length.
  for (int k = 0; k < 3; ++k) data->direction[k] = direction[k] * length;
  dglSurface* s = NewSurface(DGL_SURFACE_EXTRUDE, data);
  s->flags |= kDglSurfaceStraightV;
  // Without a curve the surface has no range yet and cannot be evaluated;
  // dglSurfaceSetExtrusionCurve completes it later.
  if (curve) dglSurfaceSetExtrusionCurve(s, curve);
  return s;
}

dglSurface* dglSurfaceCreateNurb(dnrbSurface* nurbs) {
  Trace("Creating nurb surface\n");
  if (!nurbs) {
    dpgError(9053, 2, "Failed to create dnrb surface!\n");
    return nullptr;
  }
  // The surface holds the given record itself, not a copy, so later changes to that record show in
  // the surface.
  dglSurface* s = NewSurface(DGL_SURFACE_NURB, nurbs);
  dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

dglSurface* dglSurfaceCreatePlane(const double* centre, const double* axisX, const double* axisY,
                                  const double* axisZ) {
  Trace("Creating plane surface\n");
  auto* data = dglNewData<dglFrameData>();
  dglSurface* s = NewSurface(DGL_SURFACE_PLANE, data);
  // Without a centre the axes passed in are ignored too, and the flag records that the frame is
  // still to come. The ranges are set in both cases, as they do not depend on the frame.
  if (centre) {
    static constexpr double kNone[3] = {0, 0, 0};
    const double* x = axisX ? axisX : kNone;
    const double* y = axisY ? axisY : kNone;
    const double* z = axisZ ? axisZ : kNone;
    Copy3(data->centre, centre);
    dglFrameAxis(data->axisX, axisX, 1, y, z, 6);
    dglFrameAxis(data->axisY, axisY, 1, z, x, 10);
    dglFrameAxis(data->axisZ, axisZ, 1, x, y, 0);
  } else {
    s->flags |= kDglSurfacePlaneFramePending;
  }
  s->flags |= kDglSurfaceStraightU | kDglSurfaceStraightV;
  dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

dglSurface* dglSurfaceCreateRevolve(dglCurve* curve, const double axisPoint[3],
                                    const double axisDirection[3]) {
  Trace("Creating revolve surface\n");
  auto* data = dglNewData<dglRevolveData>();
  Copy3(data->axisPoint, axisPoint);
  Copy3(data->axisDirection, axisDirection);
  // The unit length matters: dglRevolveSetPlaneNormal projects points onto this vector to get
  // their distance from the axis.
  dglUnit(data->axisDirection);
  dglSurface* s = NewSurface(DGL_SURFACE_REVOLVE, data);
  if (curve) dglSurfaceSetRevolveCurve(s, curve);
  return s;
}

dglSurface* dglSurfaceCreateRuled(dglCurve* curve1, dglCurve* curve2) {
  Trace("Creating ruled surface\n");
  auto* data = dglNewData<dglRuledData>();
  // HoldCurve releases what the slot held before, so the new record must start out with null
  // curves.
  HoldCurve(&data->curve1, curve1);
  HoldCurve(&data->curve2, curve2);
  dglSurface* s = NewSurface(DGL_SURFACE_RULED, data);
  s->flags |= kDglSurfaceStraightV;
  // The natural range is 0 to 1 in any case, but closure depends on both curves, so the range
  // waits until the second one is there.
  if (curve1 && curve2) dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

dglSurface* dglSurfaceCreateSphere(const double centre[3], const double* axisX,
                                   const double* axisY, const double* axisZ, double radius) {
  Trace("Creating sphere surface\n");
  auto* data = dglNewData<dglFrameData>();
  BuildFrame(data, centre, axisX, axisY, axisZ, radius, radius, true);
  dglSurface* s = NewSurface(DGL_SURFACE_SPHERE, data);
  dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

dglSurface* dglSurfaceCreateTorus(const double centre[3], const double* majorX,
                                  const double* majorY, const double* majorZ, double majorRadius,
                                  const double* minorX, const double* minorY,
                                  const double* minorZ, double minorRadius) {
  // With no major radius the tube turns about its own centre and is a sphere. Its v runs from
  // minorX towards minorY, so minorY becomes the polar axis, and -minorZ completes the frame: for
  // minor axes x, y, z, x cross -z is y. A tiny but nonzero radius still makes a torus.
  if (majorRadius == 0) {
    double negZ[3];
    if (minorZ) negZ[0] = -minorZ[0], negZ[1] = -minorZ[1], negZ[2] = -minorZ[2];
    return dglSurfaceCreateSphere(centre, minorX, minorZ ? negZ : nullptr, minorY, minorRadius);
  }
  Trace("Creating torus surface\n");
  static constexpr double kNone[3] = {0, 0, 0};
  auto* d = dglNewData<dglTorusData>();
  Copy3(d->centre, centre);
  const double* x = majorX ? majorX : kNone;
  const double* y = majorY ? majorY : kNone;
  const double* z = majorZ ? majorZ : kNone;
  dglFrameAxis(d->majorAxisX, majorX, majorRadius, y, z, 7);
  dglFrameAxis(d->majorAxisY, majorY, majorRadius, z, x, 11);
  dglFrameAxis(d->majorAxisZ, majorZ, 1, x, y, 0);
  x = minorX ? minorX : kNone;
  y = minorY ? minorY : kNone;
  z = minorZ ? minorZ : kNone;
  dglFrameAxis(d->minorAxisX, minorX, minorRadius, y, z, 7);
  dglFrameAxis(d->minorAxisY, minorY, minorRadius, z, x, 11);
  dglFrameAxis(d->minorAxisZ, minorZ, 1, x, y, 0);
  // Each radius is the mean of two axis lengths, since the axes may differ in length.
  const double big = (dglLength(d->majorAxisX) + dglLength(d->majorAxisY)) / 2;
  const double small = (dglLength(d->minorAxisX) + dglLength(d->minorAxisY)) / 2;
  Copy3(d->unitMajorX, d->majorAxisX);
  Copy3(d->unitMajorY, d->majorAxisY);
  dglUnit(d->unitMajorX);
  dglUnit(d->unitMajorY);
  // The ratio is the cosine of v at which the tube reaches the axis. No cosine is 2, so that value
  // marks a tube that does not pass beyond the axis. Otherwise the sign follows minorAxisX: radii
  // 1 and 2 give -0.5 when it points outwards and 0.5 when it points inwards.
  if (big >= small)
    d->ratio = 2;
  else
    d->ratio = dglDot(d->minorAxisX, d->unitMajorX) >= 0 ? -big / small : big / small;
  dglSurface* s = NewSurface(DGL_SURFACE_TORUS, d);
  // The section normally runs from major X towards major Z, which puts minorAxisZ against major Y.
  // When it lies along major Y the section runs the other way round, so the normal is negated to
  // keep it on the side of the u tangent cross the v tangent.
  if (dglDot(d->minorAxisZ, d->unitMajorY) > 0) s->flags ^= kDglSurfaceNegateNormal;
  dglSurfaceSetRange(s, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return s;
}

int dglSurfaceSetExtrusionCurve(dglSurface* surface, dglCurve* curve) {
  if (surface->type != DGL_SURFACE_EXTRUDE) return -1;
  HoldCurve(&static_cast<dglExtrudeData*>(surface->data)->curve, curve);
  // A new curve replaces any range set earlier with the natural one, so a trimmed range has to be
  // set after the curve. A null curve only empties the slot and leaves the old range and flags
  // standing.
  if (curve) dglSurfaceSetRange(surface, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return 0;
}

int dglSurfaceSetRevolveCurve(dglSurface* surface, dglCurve* curve) {
  if (surface->type != DGL_SURFACE_REVOLVE) return -1;
  HoldCurve(&static_cast<dglRevolveData*>(surface->data)->curve, curve);
  if (curve) {
    // The plane depends on the curve's points as well as on the axis, and BaseNormal relies on it,
    // so it is worked out anew for each new curve.
    dglRevolveSetPlaneNormal(surface);
    dglSurfaceSetRange(surface, kDglRangeU | kDglRangeV, nullptr, nullptr);
  }
  return 0;
}

static int SetRuledCurve(dglSurface* surface, dglCurve* curve, bool first) {
  if (surface->type != DGL_SURFACE_RULED) return -1;
  auto* d = static_cast<dglRuledData*>(surface->data);
  HoldCurve(first ? &d->curve1 : &d->curve2, curve);
  // The first of the two curves is only held; the range and closure follow with the call that
  // completes the pair.
  if (d->curve1 && d->curve2) dglSurfaceSetRange(surface, kDglRangeU | kDglRangeV, nullptr, nullptr);
  return 0;
}

int dglSurfaceSetRuledCurve1(dglSurface* surface, dglCurve* curve) {
  return SetRuledCurve(surface, curve, true);
}
int dglSurfaceSetRuledCurve2(dglSurface* surface, dglCurve* curve) {
  return SetRuledCurve(surface, curve, false);
}

// Sets the directions named in mode and leaves the other untouched. A null range for a named
// direction means its natural range. Returns 0, or -1 without a message while the curves of a
// swept kind are missing.
int dglSurfaceSetRange(dglSurface* surface, uint32_t mode, const double* uRange,
                       const double* vRange) {
  double a = 0, b = 0;
  bool angular = false;
  if (!surface->data || surface->type == DGL_SURFACE_UNKNOWN || surface->type > DGL_SURFACE_TORUS)
    return dpgError(9054, 1, "Unknown surface type!\n");
  if (!HasCurves(surface)) return -1;
  const bool oneSided = (mode & kDglRangeOneSided) != 0;
  if (mode & kDglRangeU) {
    Natural(surface, 0, &a, &b, &angular);
    // StoreRange runs first, as the argument, so the closure step sees the new range and cleared
    // flags.
    ClosureU(surface, StoreRange(surface, 0, uRange, a, b, angular, oneSided));
  }
  if (mode & kDglRangeV) {
    Natural(surface, 1, &a, &b, &angular);
    ClosureV(surface, StoreRange(surface, 1, vRange, a, b, angular, oneSided));
  }
  return 0;
}

int dglSurfaceSetRangeU(dglSurface* surface, const double* uRange) {
  return dglSurfaceSetRange(surface, kDglRangeU, uRange, nullptr);
}
int dglSurfaceSetRangeV(dglSurface* surface, const double* vRange) {
  return dglSurfaceSetRange(surface, kDglRangeV, nullptr, vRange);
}
int dglSurfaceSetRanges(dglSurface* surface, const double* uRange, const double* vRange) {
  return dglSurfaceSetRange(surface, kDglRangeU | kDglRangeV, uRange, vRange);
}

void dglSurfaceGetRanges(const dglSurface* surface, double uRange[2], double vRange[2]) {
  if (uRange) uRange[0] = surface->rangeU[0], uRange[1] = surface->rangeU[1];
  if (vRange) vRange[0] = surface->rangeV[0], vRange[1] = surface->rangeV[1];
}

void dglSurfaceGetInfo(const dglSurface* surface, uint32_t* flags, double uRange[2],
                       double vRange[2]) {
  if (flags) *flags = surface->flags;
  dglSurfaceGetRanges(surface, uRange, vRange);
}

// Writes flags and ranges as given, with no snapping and no new closure test, so the two must
// belong together, as a pair read by dglSurfaceGetInfo does. The offset distance is not part of
// this set.
void dglSurfaceSetInfo(dglSurface* surface, uint32_t flags, const double uRange[2],
                       const double vRange[2]) {
  surface->flags = flags;
  surface->rangeU[0] = uRange[0], surface->rangeU[1] = uRange[1];
  surface->rangeV[0] = vRange[0], surface->rangeV[1] = vRange[1];
}

int dglSurfaceIsForward(const dglSurface* surface) {
  return (surface->flags & kDglSurfaceReversed) ? 0 : 1;
}

void dglSurfaceReverse(dglSurface* surface) { surface->flags ^= kDglSurfaceReversed; }

void dglSurfaceSetOffset(dglSurface* surface, double distance) {
  // Only the flag is cleared; the old distance stays in the record but is not read while the flag
  // is off.
  if (distance == 0) {
    surface->flags &= ~kDglSurfaceOffset;
    return;
  }
  surface->offset = distance;
  surface->flags |= kDglSurfaceOffset;
}

int dglSurfaceGetPoint(const dglSurface* surface, const double uv[2], double out[3]) {
  if (BasePoint(surface, uv[0], uv[1], out) != 0) return -1;
  if (!(surface->flags & kDglSurfaceOffset)) return 0;
  double n[3];
  if (BaseNormal(surface, uv[0], uv[1], n) != 0)
    return dpgError(9056, 2, "dglSurfaceGetPoint failed to get normal\n");
  // The shift follows the evaluated normal, so the negate flag also turns the side of the offset,
  // while reversing the surface does not move it.
  dglAddScaled(out, out, surface->offset, n);
  return 0;
}

// The offset is not considered: shifting each point along its own normal leaves the normal's
// direction as it was.
int dglSurfaceGetNormal(const dglSurface* surface, const double uv[2], double out[3]) {
  return BaseNormal(surface, uv[0], uv[1], out);
}

void dglRevolveSetPlaneNormal(dglSurface* surface) {
  if (surface->type != DGL_SURFACE_REVOLVE || !surface->data) return;
  auto* d = static_cast<dglRevolveData*>(surface->data);
  if (!d->curve) return;
  const double s = d->curve->rangeStart, e = d->curve->rangeEnd;
  double best[3] = {0, 0, 0};
  double bestF = 0;
  bool found = false;
  // Samples eight evenly spaced points, both ends included, and keeps the normal from the one
  // farthest from the axis, where the cross product is least sensitive to rounding. Points that
  // cannot be evaluated are passed over.
  for (int i = 0; i <= 7; ++i) {
    double q[3], dd[3], n[3];
    if (dglCurveGetPoint(d->curve, s + i * (e - s) / 7, q) != 0) continue;
    for (int k = 0; k < 3; ++k) dd[k] = q[k] - d->axisPoint[k];
    const double along = dglDot(dd, d->axisDirection);
    // Squared distance from the axis by Pythagoras, valid because axisDirection has length 1. For
    // dd = (3, 0, 4) and the z axis, 25 - 16 gives 9. A point on the axis gives 0, or slightly
    // less by rounding, and defines no plane.
    const double f = dglDot(dd, dd) - along * along;
    if (f <= 0) continue;
    dglCross(n, d->axisDirection, dd);
    // An opposite cross product means that this point lies across the axis from the farthest one
    // so far. It must be tested before best is replaced below.
    if (found && dglDot(n, best) < 0) d->profileCrossesAxis = 1;
    if (f > bestF) {
      bestF = f;
      Copy3(best, n);
      found = true;
    }
  }
  if (found) {
    if (dglUnit(best) != 0) Copy3(d->planeNormal, best);
    return;
  }
  // Reached when no sample was usable, for example with a profile lying on the axis. The rotated
  // components then serve as a substitute: an axis of (0, 0, 1) gives (0, 1, 0).
  dpgWarning(2, "Failed to calc revolve plane normal\n");
  const double* a = d->axisDirection;
  d->planeNormal[0] = a[1], d->planeNormal[1] = a[2], d->planeNormal[2] = a[0];
}

namespace {

dglCurve* CopyCurve(const dglCurve* c) { return c ? dglCurveCopy(c, nullptr) : nullptr; }

}  // namespace

// Makes a copy with its own record and its own copies of the curves, so that transforming the copy
// leaves the original in place. Returns null for a surface that lacks data or curves.
dglSurface* dglSurfaceCopy(const dglSurface* surface, const double* transform) {
  if (!surface->data || !HasCurves(surface)) return nullptr;
  void* data = nullptr;
  switch (surface->type) {
    case DGL_SURFACE_CONE:
      data = dglNewData<dglConeData>();
      // Copied byte for byte, as are the frame and torus records below; a pointer added to one of
      // these records would end up shared between both surfaces.
      std::memcpy(data, surface->data, sizeof(dglConeData));
      break;
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_PLANE:
    case DGL_SURFACE_SPHERE:
      data = dglNewData<dglFrameData>();
      std::memcpy(data, surface->data, sizeof(dglFrameData));
      break;
    case DGL_SURFACE_TORUS:
      data = dglNewData<dglTorusData>();
      std::memcpy(data, surface->data, sizeof(dglTorusData));
      break;
    case DGL_SURFACE_EXTRUDE: {
      const auto* from = static_cast<const dglExtrudeData*>(surface->data);
      auto* d = dglNewData<dglExtrudeData>();
      Copy3(d->direction, from->direction);
      HoldCurve(&d->curve, CopyCurve(from->curve));
      data = d;
      break;
    }
    case DGL_SURFACE_REVOLVE: {
      const auto* from = static_cast<const dglRevolveData*>(surface->data);
      auto* d = dglNewData<dglRevolveData>();
      Copy3(d->axisPoint, from->axisPoint);
      Copy3(d->axisDirection, from->axisDirection);
      Copy3(d->planeNormal, from->planeNormal);
      HoldCurve(&d->curve, CopyCurve(from->curve));
      data = d;
      break;
    }
    case DGL_SURFACE_RULED: {
      const auto* from = static_cast<const dglRuledData*>(surface->data);
      auto* d = dglNewData<dglRuledData>();
      HoldCurve(&d->curve1, CopyCurve(from->curve1));
      HoldCurve(&d->curve2, CopyCurve(from->curve2));
      data = d;
      break;
    }
    case DGL_SURFACE_NURB:
      data = dnrbSurfaceCopy(static_cast<const dnrbSurface*>(surface->data));
      break;
    default:
      dpgError(9054, 1, "Unknown surface type!\n");
      return nullptr;
  }
  dglSurface* copy = NewSurface(surface->type, data);
  // Flags and ranges are taken over as they are instead of being set through dglSurfaceSetRange,
  // which would reset a trimmed range to the natural one.
  copy->flags = surface->flags;
  dglSurfaceGetRanges(surface, copy->rangeU, copy->rangeV);
  copy->offset = surface->offset;
  // The copied flags may include a marker bit from an earlier pass. With marker 0 the early return
  // in dglSurfaceTransform cannot trigger, so the copy is moved in any case.
  if (transform) dglSurfaceTransform(copy, transform, 0);
  return copy;
}

void dglSurfaceTransform(dglSurface* surface, const double transform[16], uint32_t marker) {
  // The marker is a flag bit set at the end of the work, so a surface reached twice in one pass is
  // moved once. A second pass with the same bit does nothing until the bit is cleared.
  if (!surface->data || (surface->flags & marker)) return;
  const double* m = transform;
  auto frame = [m](double* centre, double* x, double* y, double* z) {
    dmdPointTransform(centre, centre, m);
    dmdVectorTransform(x, x, m);
    dmdVectorTransform(y, y, m);
    dmdVectorTransform(z, z, m);
  };
  switch (surface->type) {
    case DGL_SURFACE_CONE: {
      auto* d = static_cast<dglConeData*>(surface->data);
      // The axes keep their changed lengths, which is how radius and height follow a scaling. The
      // section scales and apexV are relative to those axes and stay valid.
      frame(d->centre, d->axisX, d->axisY, d->axisZ);
      break;
    }
    case DGL_SURFACE_CYLINDER:
    case DGL_SURFACE_SPHERE: {
      auto* d = static_cast<dglFrameData*>(surface->data);
      frame(d->centre, d->axisX, d->axisY, d->axisZ);
      break;
    }
    case DGL_SURFACE_PLANE: {
      auto* d = static_cast<dglFrameData*>(surface->data);
      frame(d->centre, d->axisX, d->axisY, d->axisZ);
      // axisZ is handed out as the normal and so returns to length 1; axisX and axisY keep their
      // scale, so the same (u, v) still names the same moved point.
      dglUnit(d->axisZ);
      break;
    }
    case DGL_SURFACE_EXTRUDE: {
      auto* d = static_cast<dglExtrudeData*>(surface->data);
      if (d->curve) dglCurveTransform(d->curve, m, 0);
      dmdVectorTransform(d->direction, d->direction, m);
      break;
    }
    case DGL_SURFACE_NURB: {
      // Control points are stored weighted: the map applies to the
      // Euclidean point.
      auto* n = static_cast<dnrbSurface*>(surface->data);
      for (int32_t i = 0; i < n->net->uCount; ++i)
        for (int32_t j = 0; j < n->net->vCount; ++j) {
          double* q = n->net->rows[i] + 4 * j;
          // A control point stored as (4, 0, 0) with weight 2 stands for (2, 0, 0). Moved by 1 in
          // x it becomes (3, 0, 0) and is stored as (6, 0, 0); mapping the stored values directly
          // would give 5. A weight of 0 is not divided by, and such a point is mapped as stored.
          const double w = q[3];
          const bool weighted = n->rational && w != 1.0 && w != 0.0;
          if (weighted) q[0] /= w, q[1] /= w, q[2] /= w;
          dmdPointTransform(q, q, m);
          if (weighted) q[0] *= w, q[1] *= w, q[2] *= w;
        }
      break;
    }
    case DGL_SURFACE_REVOLVE: {
      auto* d = static_cast<dglRevolveData*>(surface->data);
      if (d->curve) dglCurveTransform(d->curve, m, 0);
      dmdPointTransform(d->axisPoint, d->axisPoint, m);
      dmdVectorTransform(d->axisDirection, d->axisDirection, m);
      // A scaling would otherwise leave the axis longer or shorter than 1, and distances from the
      // axis are computed on the basis of unit length.
      dglUnit(d->axisDirection);
      dmdVectorTransform(d->planeNormal, d->planeNormal, m);
      dglUnit(d->planeNormal);
      break;
    }
    case DGL_SURFACE_RULED: {
      auto* d = static_cast<dglRuledData*>(surface->data);
      if (d->curve1) dglCurveTransform(d->curve1, m, 0);
      if (d->curve2) dglCurveTransform(d->curve2, m, 0);
      break;
    }
    case DGL_SURFACE_TORUS: {
      auto* d = static_cast<dglTorusData*>(surface->data);
      frame(d->centre, d->majorAxisX, d->majorAxisY, d->majorAxisZ);
      // The unit copies are derived again from the moved axes, not transformed themselves, so they
      // cannot drift away from them. The ratio is not touched: a uniform scaling changes both
      // radii alike and cancels out.
      Copy3(d->unitMajorX, d->majorAxisX);
      Copy3(d->unitMajorY, d->majorAxisY);
      dglUnit(d->unitMajorX);
      dglUnit(d->unitMajorY);
      dglUnit(d->majorAxisZ);
      dmdVectorTransform(d->minorAxisX, d->minorAxisX, m);
      dmdVectorTransform(d->minorAxisY, d->minorAxisY, m);
      dmdVectorTransform(d->minorAxisZ, d->minorAxisZ, m);
      dglUnit(d->minorAxisZ);
      break;
    }
    default:
      dpgError(9061, 1, "Unknown surface type!\n");
      break;
  }
  if (surface->flags & kDglSurfaceOffset) {
    double scale[3];
    // One distance has to serve all directions, so it takes the mean of the three scale factors:
    // 2, 2, 2 doubles it, and so does 1, 1, 4.
    dmdMatrixDecompose(m, nullptr, nullptr, scale);
    surface->offset *= (scale[0] + scale[1] + scale[2]) / 3;
  }
  surface->flags |= marker;
}
