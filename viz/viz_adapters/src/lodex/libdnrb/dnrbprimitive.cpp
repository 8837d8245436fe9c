// Circular arcs and the analytic surfaces as exact NURBS. Every surface is
// built in a local frame where its net is simple (an arc polygon, a profile
// turned about the y axis) and then placed into the caller's frame.
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbvec.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Finish passes this to dnrbSurfaceSetClosure for every surface built here. Some tolerance is
// needed, since the end points of a full turn come from different angles and may differ by
// rounding.
constexpr double kClosureTolerance = 0.00001;

// Angles are in radians, and an end below the start means that the arc runs through the zero
// angle: from 3/2 pi to 1/2 pi the span is -pi + 2 pi = pi. Equal angles give 0, not a full turn.
double ArcSpan(double start, double end) { return end < start ? end - start + kTwoPi : end - start; }

// No segment of an arc up to a full turn exceeds a quarter turn, which keeps the middle weight,
// the cosine of half the segment angle, at about 0.707 or more. A span of exactly a quarter turn
// still takes one segment.
int ArcSegments(double span) {
  const double quarter = std::numbers::pi / 2;
  return span <= quarter ? 1 : span <= 2 * quarter ? 2 : span <= 3 * quarter ? 3 : 4;
}

inline double Length(const double a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// An unchecked surface record of the sizes, rational, for the creators to fill.
dnrbSurface* Blank(const dnrbKnotVector* uKnots, const dnrbKnotVector* vKnots, uint8_t rational) {
  // The net size follows from the knots, as count minus order in each direction. Null arrays are
  // passed, and the knots are filled in below.
  dnrbSurface* s = dnrbSurfaceCreate(uKnots->order, uKnots->knotCount, nullptr, vKnots->order,
                                     vKnots->knotCount, nullptr,
                                     uKnots->knotCount - uKnots->order,
                                     vKnots->knotCount - vKnots->order, nullptr, rational, 0);
  // The values are copied, so callers free their vectors right after this call and may pass one
  // vector for both directions.
  memcpy(s->uKnots->knots, uKnots->knots, sizeof(double) * static_cast<size_t>(uKnots->knotCount));
  memcpy(s->vKnots->knots, vKnots->knots, sizeof(double) * static_cast<size_t>(vKnots->knotCount));
  return s;
}

// Takes the surface's net, sets the closure flags and hands the surface back.
dnrbSurface* Finish(dnrbSurface* s, dnrbControlNet* net) {
  // A net given here replaces the one made by Blank and then belongs to the surface, so the caller
  // must not free it. Null means that the caller has filled the existing net in place.
  if (net) {
    dnrbControlNetFree(s->net);
    s->net = net;
  }
  // Closure is worked out last, when the points have their final positions.
  dnrbSurfaceSetClosure(s, kClosureTolerance);
  return s;
}

// A surface over arc knots in u and a line (0, 0, 1, 1) in v whose two
// columns are the arc polygon scaled by s0 and s1 in x and y, at heights 0
// and h: the cylinder and the cone, placed into their frame.
dnrbSurface* ArcBand(const double point[3], const double X[3], const double Y[3],
                     const double Z[3], double radius, double s0, double s1, double h,
                     double start, double end) {
  // Knots and polygon must come from the same two angles: both then use the same number s of
  // segments, and the 2s + 4 knots of order 3 match the 2s + 1 points.
  dnrbKnotVector* uk = dnrbKnotVectorCreateArc(start, end);
  dnrbKnotVector* vk = dnrbKnotVectorCreateLinear();
  dnrbSurface* s = Blank(uk, vk, 1);
  dnrbKnotVectorFree(uk);
  dnrbKnotVectorFree(vk);
  dnrbControlPolygon* arc = dnrbControlPolygonCreateArc(radius, start, end);
  for (int i = 0; i < arc->count; ++i) {
    const double* a = arc->points + 4 * i;
    double* c0 = s->net->rows[i];
    double* c1 = c0 + 4;
    const double w = a[3];
    // Scaling the homogeneous x and y scales the Euclidean position by the same factor, as the
    // weight stays. A height has to be multiplied by the weight: with w = 0.5 and h = 10 the
    // stored z is 5, which divides back to 10.
    c0[0] = a[0] * s0, c0[1] = a[1] * s0, c0[2] = 0, c0[3] = w;
    c1[0] = a[0] * s1, c1[1] = a[1] * s1, c1[2] = w * h, c1[3] = w;
  }
  dnrbControlPolygonFree(arc);
  dnrbControlNetPlace(s->net, point, X, Y, Z);
  return Finish(s, nullptr);
}

}  // namespace

// Two segments give 0, 0, 0, 0.5, 0.5, 1, 1, 1. The double inner knots make each segment a
// quadratic piece of its own that passes through the control points at its ends.
dnrbKnotVector* dnrbKnotVectorCreateArc(double start, double end) {
  const int s = ArcSegments(ArcSpan(start, end));
  dnrbKnotVector* v = dnrbKnotVectorCreate(3, 2 * s + 4);
  double* U = v->knots;
  int k = 0;
  for (int i = 0; i < 3; ++i) U[k++] = 0;
  for (int i = 1; i < s; ++i) {
    // Both copies come from the same expression, so they are exactly equal and count as one double
    // knot in the exact comparisons of the knot functions.
    U[k++] = static_cast<double>(i) / s;
    U[k++] = static_cast<double>(i) / s;
  }
  for (int i = 0; i < 3; ++i) U[k++] = 1;
  return v;
}

// Points alternate between ends of segments, on the circle with weight 1, and middle points where
// the end tangents meet.
dnrbControlPolygon* dnrbControlPolygonCreateArc(double radius, double start, double end) {
  const double span = ArcSpan(start, end);
  const int s = ArcSegments(span);
  // This is half the angle of one segment, the step from an end point to the middle point beside
  // it.
  const double half = std::fmin(span, kTwoPi) / (2 * s);
  // The end is lifted by a turn when it lies below the start, so that the angles increase along
  // the polygon.
  const double last = end < start ? end + kTwoPi : end;
  const double wMiddle = std::cos(half);
  dnrbControlPolygon* p = dnrbControlPolygonCreate(2 * s + 1);
  auto set = [&](int i, double angle, double w) {
    double* q = p->points + 4 * i;
    // The radius is not multiplied by w because a middle point lies at radius / cos(half), and its
    // weight cos(half) cancels that. For a quarter of the unit circle the middle is stored as
    // (0.707, 0.707, 0, 0.707), which is the corner (1, 1).
    q[0] = radius * std::cos(angle);
    q[1] = radius * std::sin(angle);
    q[2] = 0;
    q[3] = w;
  };
  set(0, start, 1);
  double theta = start;
  for (int i = 1; i <= s; ++i) {
    set(2 * i - 1, theta + half, wMiddle);
    // The last point uses the end angle itself, not the sum of steps, so rounding does not build
    // up in it.
    const double next = i == s ? last : theta + 2 * half;
    set(2 * i, next, 1);
    theta = next;
  }
  return p;
}

// The lengths of the axes are not normalised and scale the radius, so axes of unequal length give
// an ellipse.
dnrbControlPolygon* dnrbControlPolygonCreateArcInFrame(const double centre[3],
                                                       const double xAxis[3],
                                                       const double yAxis[3], double radius,
                                                       double start, double end) {
  dnrbControlPolygon* p = dnrbControlPolygonCreateArc(radius, start, end);
  double Z[3];
  dnrbCross(xAxis, yAxis, Z);
  const double len = Length(Z);
  // Parallel axes leave Z at zero. That does no harm to the placing, because the arc has z = 0 and
  // the Z axis contributes nothing.
  if (len > 0)
    for (double& c : Z) c /= len;
  dnrbControlPolygonPlace(p, centre, xAxis, yAxis, Z);
  return p;
}

// Row i belongs to the arc point i and column j to the profile point j, so u runs around the y
// axis and v along the profile.
dnrbControlNet* dnrbControlNetRevolve(const dnrbControlPolygon* profile, double start,
                                      double end) {
  dnrbControlPolygon* arc = dnrbControlPolygonCreateArc(1.0, start, end);
  dnrbControlNet* net = dnrbControlNetCreate(arc->count, profile->count);
  for (int j = 0; j < profile->count; ++j) {
    const double* q = profile->points + 4 * j;
    const double wp = q[3];
    const double x = q[0] / wp, y = q[1] / wp, z = q[2] / wp;
    const double rho = std::sqrt(x * x + z * z);
    // The angle is chosen so that the point equals (rho * cos(alpha), y, -rho * sin(alpha)); at
    // arc angle 0 the profile is therefore reproduced where it lies. On the axis rho is 0, and all
    // points of the column fall together into a pole.
    const double alpha = std::atan2(-z, x);
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    for (int i = 0; i < arc->count; ++i) {
      const double* a = arc->points + 4 * i;
      const double wa = a[3];
      // The arc point's Euclidean position (a middle point lies off the
      // unit circle) turned on by alpha.
      const double ax = a[0] / wa, ay = a[1] / wa;
      const double cx = ax * ca - ay * sa, sy = ax * sa + ay * ca;
      // The weight of a net point is the product of the profile and arc weights, as the tensor
      // product of two rational curves requires.
      const double W = wp * wa;
      double* out = net->rows[i] + 4 * j;
      out[0] = rho * cx * W;
      out[1] = y * W;
      out[2] = -rho * sy * W;
      out[3] = W;
    }
  }
  dnrbControlPolygonFree(arc);
  return net;
}

// The first digit of a corner counts along u and the second along v. No weights are needed, so the
// surface is not rational and each point gets weight 1.
dnrbSurface* dnrbSurfaceCreateBilinear(const double p00[3], const double p10[3],
                                       const double p01[3], const double p11[3]) {
  dnrbKnotVector* k = dnrbKnotVectorCreateLinear();
  dnrbSurface* s = Blank(k, k, 0);
  dnrbKnotVectorFree(k);
  const double* corners[2][2] = {{p00, p01}, {p10, p11}};  // [u index][v index]
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      double* q = s->net->rows[i] + 4 * j;
      for (int c = 0; c < 3; ++c) q[c] = corners[i][j][c];
      q[3] = 1;
    }
  return Finish(s, nullptr);
}

// The knots are compared byte by byte, so even a rounding difference makes the result null. Unlike
// the creators below, this one reports no error and leaves that to the caller.
dnrbSurface* dnrbSurfaceCreateRuled(const dnrbCurve* first, const dnrbCurve* second) {
  const dnrbKnotVector* k1 = first->knots;
  const dnrbKnotVector* k2 = second->knots;
  // The caller makes the curves compatible; two that are not would pair
  // points of different spans (or read past the shorter polygon).
  if (k1->order != k2->order || k1->knotCount != k2->knotCount ||
      first->polygon->count != second->polygon->count ||
      memcmp(k1->knots, k2->knots, sizeof(double) * static_cast<size_t>(k1->knotCount)) != 0)
    return nullptr;
  dnrbKnotVector* vk = dnrbKnotVectorCreateLinear();
  dnrbSurface* s = Blank(k1, vk, first->rational);
  dnrbKnotVectorFree(vk);
  for (int i = 0; i < first->polygon->count; ++i) {
    // The first curve becomes the column at v = 0 and the second the column at v = 1, with their
    // weights taken over unchanged.
    memcpy(s->net->rows[i], first->polygon->points + 4 * i, 4 * sizeof(double));
    memcpy(s->net->rows[i] + 4, second->polygon->points + 4 * i, 4 * sizeof(double));
  }
  return Finish(s, nullptr);
}

dnrbSurface* dnrbSurfaceCreateExtrusion(const dnrbCurve* curve, const double D[3], double d0,
                                        double d1) {
  dnrbKnotVector* vk = dnrbKnotVectorCreateLinear();
  dnrbSurface* s = Blank(curve->knots, vk, curve->rational);
  dnrbKnotVectorFree(vk);
  for (int i = 0; i < curve->polygon->count; ++i) {
    const double* p = curve->polygon->points + 4 * i;
    double* c0 = s->net->rows[i];
    double* c1 = c0 + 4;
    for (int c = 0; c < 3; ++c) {
      // The shift is multiplied by the weight so that the Euclidean point moves by d0 * D: with w
      // = 0.5 and d0 = 4 the stored value changes by 2 * D. D is not normalised, so its length
      // scales the distance.
      c0[c] = p[c] + d0 * p[3] * D[c];
      c1[c] = p[c] + d1 * p[3] * D[c];
    }
    c0[3] = c1[3] = p[3];
  }
  return Finish(s, nullptr);
}

dnrbSurface* dnrbSurfaceCreateCylinder(const double point[3], const double axisX[3],
                                       const double axisY[3], const double axisZ[3],
                                       double radius, double height, double start, double end) {
  // Equal angles are refused because they mean an empty arc; a full cylinder needs an end one turn
  // away from the start.
  if (end == start) {
    dpgError(8015, 1, "Invalid input to dnrbSurfaceCreateCylinder\n");
    return nullptr;
  }
  return ArcBand(point, axisX, axisY, axisZ, radius, 1, 1, height, start, end);
}

dnrbSurface* dnrbSurfaceCreateCone(const double point[3], const double axisX[3],
                                   const double axisY[3], const double axisZ[3], double radius0,
                                   double radius1, double height, double start, double end) {
  if (end == start || (radius0 == 0 && radius1 == 0)) {
    dpgError(8013, 1, "Invalid input to dnrbSurfaceCreateCone\n");
    return nullptr;
  }
  // The arc is built with the radius of larger magnitude and the other column is scaled down from
  // it. As both being 0 was refused above, the divisor is never 0. Radii 0 and 2 give the scales 0
  // and 1, with the tip at height 0; radii 4 and 1 give 1 and 0.25.
  if (std::fabs(radius1) >= std::fabs(radius0))
    return ArcBand(point, axisX, axisY, axisZ, radius1, radius0 / radius1, 1, height, start, end);
  return ArcBand(point, axisX, axisY, axisZ, radius0, 1, radius1 / radius0, height, start, end);
}

// The profile is an arc in the x-y plane turned about y, so v acts as the latitude and u as the
// longitude. A whole sphere takes v from -pi/2 to pi/2 and u over a full turn.
dnrbSurface* dnrbSurfaceCreateSphere(const double point[3], const double axisX[3],
                                     const double axisY[3], const double axisZ[3], double radius,
                                     double uStart, double uEnd, double vStart, double vEnd) {
  if (uEnd == uStart || vEnd == vStart) {
    dpgError(8014, 1, "Invalid input to dnrbSurfaceCreateSphere\n");
    return nullptr;
  }
  dnrbKnotVector* uk = dnrbKnotVectorCreateArc(uStart, uEnd);
  dnrbKnotVector* vk = dnrbKnotVectorCreateArc(vStart, vEnd);
  dnrbSurface* s = Blank(uk, vk, 1);
  dnrbKnotVectorFree(uk);
  dnrbKnotVectorFree(vk);
  dnrbControlPolygon* profile = dnrbControlPolygonCreateArc(radius, vStart, vEnd);
  dnrbControlNet* net = dnrbControlNetRevolve(profile, uStart, uEnd);
  dnrbControlPolygonFree(profile);
  // The revolution turns about y; this frame makes y the sphere's axis.
  static const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 0, 1}, Z[3] = {0, -1, 0};
  // This takes (x, y, z) to (x, -z, y). It has to come before the placing into the caller's frame,
  // which expects the sphere's axis along z.
  dnrbControlNetPlace(net, O, X, Y, Z);
  dnrbControlNetPlace(net, point, axisX, axisY, axisZ);
  return Finish(s, net);
}

dnrbSurface* dnrbSurfaceCreateTorus(const double point[3], const double majorAxisX[3],
                                    const double majorAxisY[3], const double majorAxisZ[3],
                                    const double minorAxisX[3], const double minorAxisY[3],
                                    const double /*minorAxisZ*/[3], double majorScale,
                                    double minorRadius, double uStart, double uEnd, double vStart,
                                    double vEnd) {
  // The length of majorAxisX serves as the radius to which majorScale applies, so this axis
  // carries a size as well as a direction.
  const double R = Length(majorAxisX);
  if (uEnd == uStart || vEnd == vStart || R == 0) {
    dpgError(8016, 1, "Invalid input to dnrbSurfaceCreateTorus\n");
    return nullptr;
  }
  double ex[3], ez[3];
  for (int c = 0; c < 3; ++c) {
    // The tube centre starts on the local z axis, and the revolution carries it from there towards
    // x. Setting z along majorAxisX and x along majorAxisY makes u = 0 lie on majorAxisX and u
    // grow towards majorAxisY.
    ez[c] = majorAxisX[c] / R;
    ex[c] = majorAxisY[c] / R;
  }
  // The tube circle in the local frame: y along the torus axis, z radial.
  const double centre[3] = {0, 0, R * majorScale};
  // Only the parts of the minor axes along the torus axis and the radius are kept, which holds the
  // tube circle in the plane that contains the axis.
  const double tubeX[3] = {0, dnrbDot(minorAxisX, majorAxisZ), dnrbDot(minorAxisX, ez)};
  const double tubeY[3] = {0, dnrbDot(minorAxisY, majorAxisZ), dnrbDot(minorAxisY, ez)};
  dnrbControlPolygon* tube =
      dnrbControlPolygonCreateArcInFrame(centre, tubeX, tubeY, minorRadius, vStart, vEnd);
  // The tube must be in place before it is turned, because its distance from the y axis becomes
  // the radius of the sweep. With unit minor axes, a centre at 6 and a tube radius of 1 give
  // distances between 5 and 7.
  dnrbControlNet* net = dnrbControlNetRevolve(tube, uStart, uEnd);
  dnrbControlPolygonFree(tube);
  dnrbControlNetPlace(net, point, ex, majorAxisZ, ez);
  dnrbKnotVector* uk = dnrbKnotVectorCreateArc(uStart, uEnd);
  dnrbKnotVector* vk = dnrbKnotVectorCreateArc(vStart, vEnd);
  dnrbSurface* s = Blank(uk, vk, 1);
  dnrbKnotVectorFree(uk);
  dnrbKnotVectorFree(vk);
  return Finish(s, net);
}

dnrbSurface* dnrbSurfaceCreateRevolve(const double axisPoint[3], const double axisDirection[3],
                                      const double referenceDirection[3],
                                      const dnrbKnotVector* profileKnots,
                                      const dnrbControlPolygon* profile, double start,
                                      double end) {
  const double la = Length(axisDirection), lb = Length(referenceDirection);
  // A profile whose polygon disagrees with its knots would be read past.
  if (end == start || la == 0 || lb == 0 ||
      profile->count != profileKnots->knotCount - profileKnots->order) {
    dpgError(8033, 1, "Invalid input to dnrbSurfaceCreateRevolve\n");
    return nullptr;
  }
  double A[3], B[3], ex[3];
  for (int c = 0; c < 3; ++c) {
    A[c] = axisDirection[c] / la;
    B[c] = referenceDirection[c] / lb;
  }
  // The cross product gives a third axis perpendicular to both, and with A as local y the
  // revolution about y becomes one about the given axis.
  dnrbCross(A, B, ex);
  const double lx = Length(ex);
  // Checked before dividing, since parallel directions have a zero cross product and leave no
  // plane to measure in.
  if (lx == 0) {
    dpgError(8033, 1, "Invalid input to dnrbSurfaceCreateRevolve - parallel axes\n");
    return nullptr;
  }
  for (double& c : ex) c /= lx;
  // The move into the local frame works in place, so it is done on a copy and the caller's profile
  // stays as it was.
  dnrbControlPolygon* local = dnrbControlPolygonCopy(profile);
  // The transform reports its own error on failure, so only the copy has to be released here.
  if (dnrbControlPolygonTransformToLocal(local, axisPoint, ex, A, B) != 0) {
    dnrbControlPolygonFree(local);
    return nullptr;
  }
  // Angles count from where the profile itself lies, as the revolution adds them to each point's
  // own angle. The reference direction fixes the local axes, not the place of angle 0.
  dnrbControlNet* net = dnrbControlNetRevolve(local, start, end);
  dnrbControlPolygonFree(local);
  dnrbControlNetPlace(net, axisPoint, ex, A, B);
  dnrbKnotVector* uk = dnrbKnotVectorCreateArc(start, end);
  // The surface is rational even for a profile with equal weights, because the arc in u has middle
  // weights below 1.
  dnrbSurface* s = Blank(uk, profileKnots, 1);
  dnrbKnotVectorFree(uk);
  return Finish(s, net);
}
