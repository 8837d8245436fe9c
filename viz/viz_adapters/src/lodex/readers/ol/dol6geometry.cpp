// dol6geometry.cpp: loops, coedges, curves, pscurves and surfaces.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglframe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6topology.h"

namespace {

// Turns degrees into radians: 180 becomes about 3.14159. It is applied only where a record's flags
// say that its angles are in degrees, so a range without that bit passes unchanged.
constexpr double kDegrees = 0.017453292519943295;
// The largest angle a conic's range may name.
constexpr double kAngleMax = 1e6;
// Lists are grown as they are read, so a count the file does not hold
// fails at its end instead of allocating it first.
constexpr int32_t kReserveMax = 4096;

// Curve types in file order, their tokens, and the kernel's kinds.
enum : uint8_t { OL_NONE, OL_CIRCLE, OL_COMPOSITE, OL_DEGENERATE, OL_ELLIPSE, OL_LINE, OL_NURB, OL_POLYLINE };
// A type is handled as its position in this table, which is what the OL_ enumerators count. Both
// lists must keep the same order, and the length 8 is repeated in OL_ReadCurve.
const int kCurveTypes[] = {dol6Token(DOL6_TAG_NONE),     dol6Token(DOL6_TAG_CIRCLE),  dol6Token(DOL6_TAG_COMPOSITE),
                           dol6Token(DOL6_TAG_DEGENERATE), dol6Token(DOL6_TAG_ELLIPSE), dol6Token(DOL6_TAG_LINE),
                           dol6Token(DOL6_TAG_NURB),     dol6Token(DOL6_TAG_POLYLINE)};
// Surface types in file order.
enum : uint8_t { OS_NONE, OS_CONE, OS_CYLINDER, OS_EXTRUDE, OS_NURB, OS_PLANE, OS_REVOLVE, OS_RULED, OS_SPHERE, OS_TORUS };
// Bound to the OS_ enumerators in the same way; the length 10 is repeated in
// dol6ReadSurfaceGeometry.
const int kSurfaceTypes[] = {dol6Token(DOL6_TAG_NONE),    dol6Token(DOL6_TAG_CONE),  dol6Token(DOL6_TAG_CYLINDER),
                             dol6Token(DOL6_TAG_EXTRUDE), dol6Token(DOL6_TAG_NURB),  dol6Token(DOL6_TAG_PLANE),
                             dol6Token(DOL6_TAG_REVOLVE), dol6Token(DOL6_TAG_RULED), dol6Token(DOL6_TAG_SPHERE),
                             dol6Token(DOL6_TAG_TORUS)};

// Takes a bare tag and makes the token itself. The `keyword` arguments and the reference words
// elsewhere are tokens already, so passing one of those here would convert it twice.
template <class T>
int OL_Field(dol6Reader* r, int tag, int n, T* out, int (*read)(dol6Reader*, int, T*)) {
  return dol6ExpectRead(r, dol6Token(tag), n, out, read);
}

// A point or vector: three reals, or for parameter space two (u, v) and 0.
int OL_Point(dol6Reader* r, int tag, int dims, double out[3]) {
  // Reading two reals leaves out[2] untouched, so z is cleared first and the kernel's constructors
  // get a full triple for a pscurve too.
  out[2] = 0;
  return OL_Field(r, tag, dims, out, dol6ReadReal);
}

// A list of `n` items of `k` reals each, each under its own keyword.
int OL_Reals(dol6Reader* r, int tag, int32_t n, int k, std::vector<double>* out) {
  // `n` must not be negative here, as the cast to size_t would make it huge; the callers return on
  // counts of 0 or less first. A count of 1000000 with k = 4 reserves 4096 * 4 = 16384 doubles and
  // grows from there as items arrive.
  out->reserve(static_cast<size_t>(std::min(n, kReserveMax)) * static_cast<size_t>(k));
  // Holds one item, so `k` may be at most 4: the widest caller asks for three coordinates and a
  // weight.
  double v[4];
  for (int32_t i = 0; i < n; ++i) {
    if (OL_Field(r, tag, k, v, dol6ReadReal) < 0) return -1;
    out->insert(out->end(), v, v + k);
  }
  return 0;
}

// Control points of `dims` coordinates and a weight. The file holds each
// point as it lies in space beside its weight; the NURBS library keeps
// (w*x, w*y, w*z, w), so the coordinates are scaled by the weight (a weight
// of 0 leaves them as they are, as the writer does).
int OL_ControlPoints(dol6Reader* r, int32_t n, int dims, std::vector<double>* out) {
  std::vector<double> raw;
  if (OL_Reals(r, DOL6_TAG_CONTROL_POINT, n, dims + 1, &raw) < 0) return -1;
  // The full count can be reserved here, since OL_Reals has just read that many points from the
  // file.
  out->reserve(static_cast<size_t>(n) * 4);
  for (int32_t i = 0; i < n; ++i) {
    const double* p = &raw[static_cast<size_t>(i) * static_cast<size_t>(dims + 1)];
    // The point (2, 4, 6) with weight 0.5 is stored as (1, 2, 3, 0.5). A weight of 0 scales by 1,
    // which keeps the coordinates, but 0 is still what is stored as the weight.
    const double w = p[dims], scale = w != 0 ? w : 1;
    out->push_back(p[0] * scale);
    out->push_back(p[1] * scale);
    // A parameter-space point has no third coordinate, yet the output keeps four values per point
    // whatever `dims` is.
    out->push_back(dims == 3 ? p[2] * scale : 0.0);
    out->push_back(w);
  }
  return 0;
}

int OL_Int(dol6Reader* r, int tag, int32_t* out) { return OL_Field(r, tag, 1, out, dol6ReadInts); }

// Reads a curve's type-specific fields; `count` set to 0 or less when a
// count says there is no geometry.
int OL_CurveFields(dol6Reader* r, uint8_t type, int dims, bool primary, dglCurve** out) {
  double p[3], x[3], y[3];
  const bool ps = dims == 2;
  switch (type) {
    case OL_CIRCLE:
    case OL_ELLIPSE:
      // The axis vectors are passed on as read and the radius arguments stay 1.0. Normalising the
      // axes here would lose the size of the circle or ellipse.
      if (OL_Point(r, DOL6_TAG_POINT, dims, p) < 0 || OL_Point(r, DOL6_TAG_AXIS_X, dims, x) < 0 ||
          OL_Point(r, DOL6_TAG_AXIS_Y, dims, y) < 0)
        return -1;
      *out = type == OL_CIRCLE ? dglCurveCreateCircle(p, x, y, nullptr, 1.0)
                               : dglCurveCreateEllipse(p, x, y, nullptr, 1.0, 1.0);
      return 0;
    case OL_COMPOSITE: {
      int32_t n;
      if (OL_Int(r, ps ? DOL6_TAG_PSCURVE_COUNT : DOL6_TAG_CURVE_COUNT, &n) < 0) return -1;
      // Returning 0 with `out` untouched means that there is no geometry, not that the read
      // failed. OL_ReadCurve then goes on with the range and mapping fields its flags announce.
      if (n <= 0) return 0;
      std::vector<int32_t> members;
      members.reserve(static_cast<size_t>(std::min(n, kReserveMax)));
      // The member numbers are collected before any reference is made, because the composite that
      // will be their referrer is created only after the whole list has been read.
      for (int32_t i = 0; i < n; ++i) {
        int32_t m;
        if (OL_Int(r, ps ? DOL6_TAG_PSCURVE : DOL6_TAG_CURVE, &m) < 0) return -1;
        members.push_back(m);
      }
      if (n > kDol6RefIndexMask) return 0;  // more members than a reference can number
      dol6IdMap* map = &r->maps[ps ? DOL6_ID_PSCURVE : DOL6_ID_CURVE];
      // A secondary composite is read and dropped: its members are named
      // (they count as used) but nobody receives them.
      dglCurve* c = nullptr;
      if (primary) {
        // The members may be curves that have not been read yet, so the composite starts with `n`
        // null places. The references added below carry each member's position for the fix-up.
        std::vector<dglCurve*> none(members.size(), nullptr);
        c = dglCurveCreateComposite(n, none.data());
      }
      const int form = (primary ? kDol6RefPrimary : kDol6RefSecondary) | kDol6RefComponent;
      // The position travels in the reference word: for members 7 and 3, curve 7 gets a reference
      // with form + 0 and curve 3 one with form + 1. A negative member number has no entry and
      // stops the read.
      for (int32_t i = 0; i < n; ++i)
        if (dol6IdMapAddReference(map, members[static_cast<size_t>(i)], form + i, c) < 0) {
          // `out` has not been set yet, so the caller's own cleanup does not free this composite a
          // second time.
          dglCurveFree(c);
          return dol6Unexpected(r);
        }
      *out = c;
      return 0;
    }
    case OL_DEGENERATE:
      if (OL_Point(r, DOL6_TAG_POINT, dims, p) < 0) return -1;
      *out = dglCurveCreateDegenerate(p);
      return 0;
    case OL_LINE:
      if (OL_Point(r, DOL6_TAG_POINT, dims, p) < 0 || OL_Point(r, DOL6_TAG_DIRECTION, dims, x) < 0) return -1;
      *out = dglCurveCreateLine(p, x);
      return 0;
    case OL_NURB: {
      uint8_t rational;
      int32_t order, k, m;
      std::vector<double> knots, points;
      if (OL_Field(r, DOL6_TAG_RATIONAL, 1, &rational, dol6ReadBytes) < 0 || OL_Int(r, DOL6_TAG_ORDER, &order) < 0 ||
          OL_Int(r, DOL6_TAG_KNOT_COUNT, &k) < 0)
        return -1;
      // A count of 0 or less ends the type's fields: neither the knots nor the control point count
      // are looked for after it. The same holds for the control point count below.
      if (k <= 0) return 0;
      if (OL_Reals(r, DOL6_TAG_KNOT, k, 1, &knots) < 0 || OL_Int(r, DOL6_TAG_CONTROL_POINT_COUNT, &m) < 0) return -1;
      if (m <= 0) return 0;
      if (OL_ControlPoints(r, m, dims, &points) < 0) return -1;
      // The library may refuse the data and return null. That counts as a curve without geometry,
      // and the read goes on.
      dnrbCurve* n = dnrbCurveCreate(order, k, knots.data(), m, points.data(), rational, 0);
      *out = n ? dglCurveCreateNurb(n) : nullptr;
      return 0;
    }
    case OL_POLYLINE: {
      int32_t n;
      std::vector<double> pts;
      if (OL_Int(r, DOL6_TAG_POINT_COUNT, &n) < 0) return -1;
      if (n <= 0) return 0;
      if (OL_Reals(r, DOL6_TAG_POINT, n, dims, &pts) < 0) return -1;
      // The kernel takes three coordinates per point, so pairs are widened with a z of 0: (1, 2),
      // (3, 4) becomes 1, 2, 0, 3, 4, 0.
      if (ps) {
        std::vector<double> xyz;
        for (int32_t i = 0; i < n; ++i) {
          xyz.push_back(pts[2 * static_cast<size_t>(i)]);
          xyz.push_back(pts[2 * static_cast<size_t>(i) + 1]);
          xyz.push_back(0.0);
        }
        pts.swap(xyz);
      }
      *out = dglCurveCreatePolyline(n, pts.data());
      return 0;
    }
    default: return 0;
  }
}

// Reads in file order the type, the flags, the type's own fields, then a range and a mapping if
// the flags announce them. The curve stays in a local until all of that has been read, so on -1
// the caller receives null and has nothing to free.
int OL_ReadCurve(dol6Reader* r, int keyword, int dims, dglCurve** out) {
  *out = nullptr;
  uint8_t type, flag;
  if (dol6ReadEnum(r, keyword, kCurveTypes, 8, &type) < 0) return -1;
  // Type none stands alone: no flag field follows it, so nothing more may be read here.
  if (type == OL_NONE) return 0;
  // Bits used below: 0x01 the range is in degrees, 0x04 the curve is reversed, 0x08 a range
  // follows, 0x10 a mapping follows.
  if (OL_Field(r, DOL6_TAG_CURVE_FLAG, 1, &flag, dol6ReadBytes) < 0) return -1;
  dglCurve* c = nullptr;
  if (OL_CurveFields(r, type, dims, keyword == dol6Token(DOL6_TAG_PRIMARY), &c) < 0) {
    dglCurveFree(c);
    return -1;
  }
  // The range is read even when no curve was built, because the field is in the file either way
  // and the next read expects the keyword after it.
  if (flag & 0x08) {
    double range[2];
    if (OL_Field(r, DOL6_TAG_RANGE, 2, range, dol6ReadReal) < 0) {
      dglCurveFree(c);
      return -1;
    }
    // Only a conic's parameter is an angle. A full turn given as 0 to 360 becomes 0 to about
    // 6.2832, while the range of a line or NURBS curve is left alone even if the bit is set.
    if ((flag & 0x01) && (type == OL_CIRCLE || type == OL_ELLIPSE)) range[0] *= kDegrees, range[1] *= kDegrees;
    // A range that is no number, or a conic's beyond any sensible number of
    // turns (the kernel's inversions walk to it turn by turn), gives no
    // geometry.
    const double limit = type == OL_CIRCLE || type == OL_ELLIPSE ? kAngleMax : HUGE_VAL;
    // Written as "not within the limit" because a NaN fails every comparison and so is caught as
    // well. For other curves the limit is infinity, which leaves NaN as the only value refused. A
    // conic is tested after the conversion to radians, so its limit is about 159155 turns.
    if (!(std::fabs(range[0]) <= limit) || !(std::fabs(range[1]) <= limit)) {
      dglCurveFree(c);
      c = nullptr;
    }
    if (c) dglCurveSetRange(c, range);
  }
  // Reversal is only recorded as a flag; the range and the points keep the direction they have in
  // the file.
  if (c && (flag & 0x04)) c->flags |= kDglCurveReversed;
  // The two values are not kept, but the field must be consumed, or the next read would meet it in
  // place of the keyword it expects.
  if (flag & 0x10) {
    double mapping[2];
    if (OL_Field(r, DOL6_TAG_MAPPING, 2, mapping, dol6ReadReal) < 0) {
      dglCurveFree(c);
      return -1;
    }
  }
  *out = c;
  return 0;
}

// ---- surfaces ------------------------------------------------------------------------

// The curves a swept surface names: referenced only once the surface is
// known to be kept, so that no reference outlives a surface dropped later.
struct OL_Sweeps {
  // The number of curves noted so far, at most two (a ruled surface). Only the first `count`
  // places of the arrays below are set.
  int count = 0;
  int32_t index[2];
  int word[2];
};

// Notes a named curve without touching the id map; a negative number means that no curve is named,
// which is no error. The word, not the place in the list, tells which curve it is: a ruled surface
// with curves -1 and 5 leaves one item, index 5 with the word of the second curve.
int OL_SweptCurve(dol6Reader* r, int tag, int word, OL_Sweeps* sweeps) {
  int32_t curve;
  if (OL_Int(r, tag, &curve) < 0) return -1;
  if (curve >= 0) {
    sweeps->index[sweeps->count] = curve;
    sweeps->word[sweeps->count++] = word;
  }
  return 0;
}

// A swept surface is put in `out` before its curve numbers are read, so `out` can hold a surface
// even when this returns -1. The caller owns it from then on and must free it in that case.
int OL_SurfaceFields(dol6Reader* r, uint8_t type, OL_Sweeps* sweeps, dglSurface** out) {
  double p[3], x[3], y[3], z[3];
  // Reads the origin and three axes in file order. The chained tests stop at the first field that
  // fails, so later fields are not tried.
  auto frame = [&] {
    return OL_Point(r, DOL6_TAG_POINT, 3, p) < 0 || OL_Point(r, DOL6_TAG_AXIS_X, 3, x) < 0 ||
                   OL_Point(r, DOL6_TAG_AXIS_Y, 3, y) < 0 || OL_Point(r, DOL6_TAG_AXIS_Z, 3, z) < 0
               ? -1
               : 0;
  };
  switch (type) {
    case OS_CONE: {
      double scale[2];
      if (frame() < 0 || OL_Field(r, DOL6_TAG_SCALE_Z, 2, scale, dol6ReadReal) < 0) return -1;
      *out = dglSurfaceCreateCone(p, x, y, z, 1.0, 1.0, scale[0], scale[1]);
      return 0;
    }
    case OS_CYLINDER:
      if (frame() < 0) return -1;
      *out = dglSurfaceCreateCylinder(p, x, y, z, 1.0, 1.0);
      return 0;
    case OS_PLANE:
      if (frame() < 0) return -1;
      *out = dglSurfaceCreatePlane(p, x, y, z);
      return 0;
    case OS_SPHERE:
      if (frame() < 0) return -1;
      *out = dglSurfaceCreateSphere(p, x, y, z, 1.0);
      return 0;
    case OS_EXTRUDE: {
      if (OL_Point(r, DOL6_TAG_DIRECTION, 3, x) < 0) return -1;
      // Created without its curve, which is known only by number at this point and may come later
      // in the file. The revolved and ruled surfaces below start the same way.
      dglSurface* s = dglSurfaceCreateExtrusion(nullptr, x, 1.0);
      *out = s;
      return OL_SweptCurve(r, DOL6_TAG_CURVE, dol6Token(DOL6_TAG_EXTRUDE), sweeps);
    }
    case OS_REVOLVE: {
      if (OL_Point(r, DOL6_TAG_POINT, 3, p) < 0 || OL_Point(r, DOL6_TAG_AXIS, 3, x) < 0) return -1;
      dglSurface* s = dglSurfaceCreateRevolve(nullptr, p, x);
      *out = s;
      return OL_SweptCurve(r, DOL6_TAG_CURVE, dol6Token(DOL6_TAG_REVOLVE), sweeps);
    }
    case OS_RULED: {
      dglSurface* s = dglSurfaceCreateRuled(nullptr, nullptr);
      *out = s;
      // The two numbers get different words, so that the fix-up can tell the two curves of a ruled
      // surface apart.
      if (OL_SweptCurve(r, DOL6_TAG_CURVE1, dol6Token(DOL6_TAG_CURVE1), sweeps) < 0) return -1;
      return OL_SweptCurve(r, DOL6_TAG_CURVE2, dol6Token(DOL6_TAG_CURVE2), sweeps);
    }
    case OS_TORUS: {
      double mx[3], my[3], mz[3], nx[3], ny[3], nz[3];
      if (OL_Point(r, DOL6_TAG_POINT, 3, p) < 0) return -1;
      // The y and z axes are reached by adding 1 and 2 to the x tag, so the DOL6_TAG_ list must
      // keep each group of three together and in that order.
      const int tags[6] = {DOL6_TAG_MAJOR_AXIS_X, DOL6_TAG_MAJOR_AXIS_X + 1, DOL6_TAG_MAJOR_AXIS_X + 2,
                           DOL6_TAG_MINOR_AXIS_X, DOL6_TAG_MINOR_AXIS_X + 1, DOL6_TAG_MINOR_AXIS_X + 2};
      double* axes[6] = {mx, my, mz, nx, ny, nz};
      for (int i = 0; i < 6; ++i)
        if (OL_Point(r, tags[i], 3, axes[i]) < 0) return -1;
      *out = dglSurfaceCreateTorus(p, mx, my, mz, 1.0, nx, ny, nz, 1.0);
      return 0;
    }
    case OS_NURB: {
      uint8_t rational;
      int32_t orderU, orderV, ku, kv, cu, cv;
      std::vector<double> knotsU, knotsV, points;
      if (OL_Field(r, DOL6_TAG_RATIONAL, 1, &rational, dol6ReadBytes) < 0 || OL_Int(r, DOL6_TAG_ORDER_U, &orderU) < 0 ||
          OL_Int(r, DOL6_TAG_KNOT_COUNT_U, &ku) < 0)
        return -1;
      // The fields of v come after all those of u, so each count is tested before anything that
      // depends on it is read. Stopping here leaves `out` null, which means no geometry.
      if (ku <= 0) return 0;
      if (OL_Reals(r, DOL6_TAG_KNOT_U, ku, 1, &knotsU) < 0 || OL_Int(r, DOL6_TAG_ORDER_V, &orderV) < 0 ||
          OL_Int(r, DOL6_TAG_KNOT_COUNT_V, &kv) < 0)
        return -1;
      if (kv <= 0) return 0;
      if (OL_Reals(r, DOL6_TAG_KNOT_V, kv, 1, &knotsV) < 0 || OL_Int(r, DOL6_TAG_CONTROL_POINT_COUNT_U, &cu) < 0 ||
          OL_Int(r, DOL6_TAG_CONTROL_POINT_COUNT_V, &cv) < 0)
        return -1;
      if (cu <= 0 || cv <= 0) return 0;
      // Read point by point: a product the file cannot hold fails at its end.
      if (static_cast<int64_t>(cu) * cv > INT32_MAX / 4) return 0;
      // The product fits an int32_t, as the test above limits it to INT32_MAX / 4. That also
      // leaves room for counting four values per point.
      if (OL_ControlPoints(r, cu * cv, 3, &points) < 0) return -1;
      // The file runs v fastest (all v points of u = 0 first); the library
      // takes u fastest.
      std::vector<double> net(points.size());
      // With cu = 2 and cv = 3, the file's point 3 (u = 1, v = 0) moves to place 1, and its point
      // 1 (u = 0, v = 1) moves to place 2. Each point moves as a block of four values.
      for (int32_t u = 0; u < cu; ++u)
        for (int32_t v = 0; v < cv; ++v)
          std::copy_n(&points[4 * (static_cast<size_t>(u) * cv + v)], 4, &net[4 * (static_cast<size_t>(v) * cu + u)]);
      dnrbSurface* n =
          dnrbSurfaceCreate(orderU, ku, knotsU.data(), orderV, kv, knotsV.data(), cu, cv, net.data(), rational, 0);
      *out = n ? dglSurfaceCreateNurb(n) : nullptr;
      return 0;
    }
    default: return 0;
  }
}

// A range pair of the surface in `direction` (0 u, 1 v) with the flags'
// degrees, widening and direct storage. False when the range is reversed.
bool OL_SurfaceRange(dglSurface* s, uint8_t type, int16_t flags, int direction, double range[2]) {
  // Tested before anything is changed, so on false both the surface and the range are as they
  // were. Equal ends are accepted.
  if (range[1] < range[0]) return false;
  // Which parameters are angles depends on the surface: u for all five round types, v only for the
  // sphere and torus. The v range of a cone, cylinder or revolved surface is never scaled.
  const bool degrees = direction == 0 ? (type == OS_CONE || type == OS_CYLINDER || type == OS_REVOLVE ||
                                         type == OS_SPHERE || type == OS_TORUS)
                                      : (type == OS_SPHERE || type == OS_TORUS);
  if ((flags & 0x1) && degrees) range[0] *= kDegrees, range[1] *= kDegrees;
  const int widen = direction == 0 ? 0x8 : 0x10;
  // The surface's own range before this call, used as the length to widen to. The conversion to
  // radians comes first so that both ranges are compared in the same unit.
  const double* own = direction == 0 ? s->rangeU : s->rangeV;
  if (flags & widen) {
    // Widening only ever grows the range. With an own range of 0 to 10, a given 0 to 8 becomes 0
    // to 10 by moving the end only, since a start of exactly 0 is kept; a given 1 to 9 grows by 1
    // at each end. The lengths then agree, though the own start need not be met.
    const double excess = (own[1] - own[0]) - (range[1] - range[0]);
    if (excess > 0) {
      if (range[0] == 0) {
        range[1] += excess;
      } else {
        range[0] -= excess / 2;
        range[1] += excess / 2;
      }
    }
  }
  if (type == OS_EXTRUDE || type == OS_RULED || type == OS_REVOLVE) {
    // Without their curves these cannot set a range yet: kept as given and
    // applied when the fix-up hands them their curves.
    double* to = direction == 0 ? s->rangeU : s->rangeV;
    to[0] = range[0];
    to[1] = range[1];
    s->flags |= direction == 0 ? kDglSurfaceTrimmedU : kDglSurfaceTrimmedV;
  } else if (direction == 0) {
    dglSurfaceSetRangeU(s, range);
  } else {
    dglSurfaceSetRangeV(s, range);
  }
  // The direction is marked closed whenever the file's flag is set, even if the range was long
  // enough already.
  if (flags & widen) s->flags |= direction == 0 ? kDglSurfaceClosedU : kDglSurfaceClosedV;
  return true;
}

// The parameter mapping of a NURBS surface whose file form reverses or
// swaps its parameters, kept for the fix-up of its faces' pscurves.
void OL_NurbMapping(dol6Reader* r, dglSurface* s, int16_t flags, const double* mapU, const double* mapV) {
  // Bits: 0x2 swaps u and v, 0x20 and 0x40 reverse u and v, 0x200 and 0x400 say that the file gave
  // a mapping range for u and v. With none of them set the parameters need no change and no record
  // is made.
  if (!(flags & (0x2 | 0x20 | 0x40 | 0x200 | 0x400))) return;
  // Zero-filled, so `reverse` starts at 0 and the toggles below count from there.
  auto* m = static_cast<dol6Mapping*>(dpgCalloc(1, sizeof(dol6Mapping)));
  m->surface = s;
  dglPSMapInit(m->matrix);
  if (flags & 0x20) {
    m->reverse = 1;
    // A reversal is expressed by handing in the source interval with its ends exchanged: 0 to 1 is
    // passed as {1, 0}. The source is the file's mapping range if there is one, else the surface's
    // own range.
    const double from[2] = {(flags & 0x200) ? mapU[1] : s->rangeU[1], (flags & 0x200) ? mapU[0] : s->rangeU[0]};
    dglPSMapRangeU(m->matrix, from, s->rangeU);
    s->flags ^= kDglSurfaceReversed;
  } else if (flags & 0x200) {
    dglPSMapRangeU(m->matrix, mapU, s->rangeU);
  }
  if (flags & 0x40) {
    // Toggled rather than set, because two reversals cancel: with both 0x20 and 0x40, `reverse`
    // returns to 0 and the surface's reversed flag returns to its former value.
    m->reverse ^= 1;
    const double from[2] = {(flags & 0x400) ? mapV[1] : s->rangeV[1], (flags & 0x400) ? mapV[0] : s->rangeV[0]};
    dglPSMapRangeV(m->matrix, from, s->rangeV);
    s->flags ^= kDglSurfaceReversed;
  } else if (flags & 0x400) {
    dglPSMapRangeV(m->matrix, mapV, s->rangeV);
  }
  if (flags & 0x2) {
    // Exchanging u and v mirrors the parameter plane just as one reversal does, so it toggles
    // `reverse` too. The surface's own reversed flag is not changed by a swap.
    m->reverse ^= 1;
    dglPSMapSwapUV(m->matrix);
  }
  // Put at the head of the reader's list, newest first. The record points at the surface, so it is
  // made only after the checks that could still drop a NURBS surface in dol6ReadSurfaceGeometry.
  m->next = r->mappings;
  r->mappings = m;
}

}  // namespace

int dol6ReadCurveGeometry(dol6Reader* r, int keyword, dglCurve** out) { return OL_ReadCurve(r, keyword, 3, out); }

int dol6ReadPSCurveGeometry(dol6Reader* r, int keyword, dglCurve** out) { return OL_ReadCurve(r, keyword, 2, out); }

// Works in three stages: read every field the flags announce, decide whether there is a surface to
// keep, and only then apply the orientation flags and register the swept curves. Keeping this
// order means that a dropped surface leaves neither a reference nor a mapping behind.
int dol6ReadSurfaceGeometry(dol6Reader* r, int keyword, dglSurface** out) {
  *out = nullptr;
  uint8_t type;
  int16_t flags;
  if (dol6ReadEnum(r, keyword, kSurfaceTypes, 10, &type) < 0) return -1;
  if (type == OS_NONE) return 0;
  if (OL_Field(r, DOL6_TAG_SURFACE_FLAG, 1, &flags, dol6ReadShorts) < 0) return -1;
  dglSurface* s = nullptr;
  // Frees whatever was built and passes the status on: -1 stops the read, 0 reports a surface
  // without geometry. `out` stays null in both cases.
  auto fail = [&](int status) {
    dglSurfaceFree(s);
    return status;
  };
  OL_Sweeps sweeps;
  if (OL_SurfaceFields(r, type, &sweeps, &s) < 0) return fail(-1);
  if (flags & 0x4) {
    double offset;
    if (OL_Field(r, DOL6_TAG_OFFSET, 1, &offset, dol6ReadReal) < 0) return fail(-1);
    if (s) dglSurfaceSetOffset(s, offset);
  }
  double range[2], mapU[2] = {0, 0}, mapV[2] = {0, 0};
  // A reversed range only sets this mark instead of returning, because the fields that follow must
  // still be read to keep the place in the record.
  bool reversedRange = false;
  if (flags & 0x80) {
    if (OL_Field(r, DOL6_TAG_RANGE_U, 2, range, dol6ReadReal) < 0) return fail(-1);
    if (s && !OL_SurfaceRange(s, type, flags, 0, range)) reversedRange = true;
  }
  if (flags & 0x100) {
    if (OL_Field(r, DOL6_TAG_RANGE_V, 2, range, dol6ReadReal) < 0) return fail(-1);
    if (s && !reversedRange && !OL_SurfaceRange(s, type, flags, 1, range)) reversedRange = true;
  }
  if ((flags & 0x200) && OL_Field(r, DOL6_TAG_MAPPING_U, 2, mapU, dol6ReadReal) < 0) return fail(-1);
  if ((flags & 0x400) && OL_Field(r, DOL6_TAG_MAPPING_V, 2, mapV, dol6ReadReal) < 0) return fail(-1);
  // From here on no optional field is left to read, so giving up returns 0 and the rest of the
  // record can be handled normally.
  if (!s || reversedRange) return fail(0);
  if (type != OS_NURB) {
    // The flags are toggled, not set, so they combine with what the constructor chose. Reversing
    // both u and v (0x20 and 0x40) toggles the same flag twice and leaves it as it was.
    if ((flags & 0x2) && type != OS_PLANE && type != OS_EXTRUDE && type != OS_RULED) s->flags ^= kDglSurfaceNegateNormal;
    if (flags & 0x20) s->flags ^= kDglSurfaceReversed;
    if (flags & 0x40) s->flags ^= kDglSurfaceReversed;
  } else {
    OL_NurbMapping(r, s, flags, mapU, mapV);
  }
  // The reference word is this form plus the token noted in OL_SweptCurve, so one number tells the
  // fix-up that the referrer is a swept surface, whether it is primary or secondary, and which
  // curve it wants.
  const int form = kDol6RefSweep | (keyword == dol6Token(DOL6_TAG_PRIMARY) ? kDol6RefPrimary : kDol6RefSecondary);
  for (int i = 0; i < sweeps.count; ++i)
    if (dol6IdMapAddReference(&r->maps[DOL6_ID_CURVE], sweeps.index[i], form + sweeps.word[i], s) < 0) {
      // The read stops here, so the fix-up never follows the references
      // already made to the surface.
      dglSurfaceFree(s);
      return dol6Unexpected(r);
    }
  *out = s;
  return 0;
}

namespace {

// The coedge joins its loop before its fields are read, so on a failure it is already the loop's
// and is not freed here.
int OL_ReadCoedge(dol6Reader* r, dglLoop* loop) {
  dglCoedge* c = dglCoedgeCreate();
  dglLoopAddCoedge(loop, c);
  int32_t edge, primary, secondary;
  uint8_t sense;
  if (dol6OpenRecord(r) < 0 || OL_Int(r, DOL6_TAG_EDGE, &edge) < 0 ||
      OL_Field(r, DOL6_TAG_EDGE_SENSE, 1, &sense, dol6ReadBytes) < 0 || OL_Int(r, DOL6_TAG_PRIMARY_PSCURVE, &primary) < 0 ||
      OL_Int(r, DOL6_TAG_SECONDARY_PSCURVE, &secondary) < 0)
    return -1;
  // Both pscurves are looked up in the same map, so only the word tells primary from secondary. A
  // negative number means that the coedge has none and adds no reference.
  struct Ref {
    int kind;
    int32_t index;
    int word;
  } refs[] = {{DOL6_ID_EDGE, edge, dol6Token(DOL6_TAG_COEDGE)},
              {DOL6_ID_PSCURVE, primary, dol6Token(DOL6_TAG_PRIMARY_PSCURVE)},
              {DOL6_ID_PSCURVE, secondary, dol6Token(DOL6_TAG_SECONDARY_PSCURVE)}};
  // Without an edge the sense has nothing to refer to and keeps its initial value.
  if (edge >= 0) c->edgeSense = sense;
  for (const Ref& ref : refs)
    if (ref.index >= 0 && dol6IdMapAddReference(&r->maps[ref.kind], ref.index, ref.word, c) < 0)
      return dol6Unexpected(r);
  // The record has no children of interest; answering 1 leaves each one to dol6ReadChildren.
  return dol6ReadChildren(r, [](int) { return 1; });
}

int OL_ReadLoop(dol6Reader* r) {
  dglLoop* loop = dglLoopCreate();
  // The number is taken before any field is read, since loops are numbered by their place in the
  // file.
  int32_t index = r->nextIndex[DOL6_ID_LOOP]++;
  dol6IdEntry* e = dol6IdMapEntry(&r->maps[DOL6_ID_LOOP], index);
  if (!e) {
    dglLoopFree(loop);
    return dol6Unexpected(r);
  }
  e->object = loop;
  int32_t outer;
  if (dol6OpenRecord(r) < 0 || OL_Int(r, DOL6_TAG_OUTER_LOOP, &outer) < 0) return -1;
  // -2 marks an outer loop. A number of 0 or more names another loop and is kept as a reference
  // from this one, as that loop may not have been read yet. Other negative values leave the type
  // as created.
  if (outer == -2) loop->type = DGL_LOOP_OUTER;
  else if (outer >= 0 && dol6IdMapAddReference(&r->maps[DOL6_ID_LOOP], outer, dol6Token(DOL6_TAG_LOOP), loop) < 0)
    return dol6Unexpected(r);
  return dol6ReadChildren(r, [&](int t) { return t == dol6Token(DOL6_TAG_COEDGE) ? OL_ReadCoedge(r, loop) : 1; });
}

// curve and pscurve records: the primary geometry under the next number,
// a secondary one read and dropped.
int OL_ReadCurveRecord(dol6Reader* r, dol6IdKind kind) {
  // The number is used up even if the record turns out to have no geometry. Otherwise all later
  // curves would shift by one against the numbers other records use.
  int32_t index = r->nextIndex[kind]++;
  const int dims = kind == DOL6_ID_PSCURVE ? 2 : 3;
  dglCurve* primary = nullptr;
  if (dol6OpenRecord(r) < 0 || OL_ReadCurve(r, dol6Token(DOL6_TAG_PRIMARY), dims, &primary) < 0) return -1;
  // No object is stored, so references to this number find a null object. The secondary geometry
  // is skipped with the rest.
  if (!primary) return dol6SkipRest(r, true);
  dol6IdEntry* e = dol6IdMapEntry(&r->maps[kind], index);
  if (!e) {
    dglCurveFree(primary);
    return dol6Unexpected(r);
  }
  e->object = primary;
  dglCurve* secondary = nullptr;
  if (OL_ReadCurve(r, dol6Token(DOL6_TAG_SECONDARY), dims, &secondary) < 0) return -1;
  // A secondary composite holds no members (its references do nothing).
  dglCurveFree(secondary);
  return dol6ReadChildren(r, [](int) { return 1; });
}

int OL_ReadSurfaceRecord(dol6Reader* r) {
  // Counted for each record, with or without geometry, for the same reason as curves.
  int32_t index = r->nextIndex[DOL6_ID_SURFACE]++;
  dglSurface* primary = nullptr;
  if (dol6OpenRecord(r) < 0 || dol6ReadSurfaceGeometry(r, dol6Token(DOL6_TAG_PRIMARY), &primary) < 0) return -1;
  if (!primary) return dol6SkipRest(r, true);
  dol6IdEntry* e = dol6IdMapEntry(&r->maps[DOL6_ID_SURFACE], index);
  if (!e) {
    dglSurfaceFree(primary);
    return dol6Unexpected(r);
  }
  e->object = primary;
  dglSurface* secondary = nullptr;
  if (dol6ReadSurfaceGeometry(r, dol6Token(DOL6_TAG_SECONDARY), &secondary) < 0) return -1;
  // Unlike a curve's, the secondary surface is kept beside the primary. `e` is still valid after
  // the read above, as entries do not move and swept surfaces add references to the curve map, not
  // to this one.
  e->secondary = secondary;
  return dol6ReadChildren(r, [](int) { return 1; });
}

}  // namespace

int dol6ReadGeometrySection(dol6Reader* r) {
  // Must come before the first record, because it sets the width of the reals read from here on.
  // It is set for both sections, so section 3 does not inherit a wide setting.
  dol6SetWideReals(r, r->section == 4);
  return dol6ReadRecords(r, [&](int t) {
    // Tokens are tags plus kDol6TokenBase; taking the base off lets the tags serve as case labels.
    // A record of another kind answers 1 and is left to dol6ReadRecords.
    switch (t - kDol6TokenBase) {
      case DOL6_TAG_LOOP: return OL_ReadLoop(r);
      case DOL6_TAG_EDGE: return dol6ReadEdge(r);
      case DOL6_TAG_SURFACE: return OL_ReadSurfaceRecord(r);
      case DOL6_TAG_CURVE: return OL_ReadCurveRecord(r, DOL6_ID_CURVE);
      case DOL6_TAG_PSCURVE: return OL_ReadCurveRecord(r, DOL6_ID_PSCURVE);
      default: return 1;
    }
  });
}
