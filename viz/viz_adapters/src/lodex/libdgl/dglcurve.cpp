// Analytic curves.
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglframe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglperiod.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace {

// Creates, evaluates, copies and transforms curves of several kinds behind one dglCurve record,
// whose type selects the layout of its data. The create functions fill the data first and then
// call dglCurveSetRange, which reads it to find the natural range and the closed and degenerate
// flags. Evaluation first maps the parameter through Directed, so a reversed curve shares its data
// layout with a forward one and differs by a flag. Composites hold counted references to member
// curves, and evaluation, copying and transforming recurse into them.
constexpr double kTwoPi = 6.283185307179586;
// Range ends within this fraction of the natural span count as natural.
constexpr double kRangeTolerance = 0.00001;
constexpr uint32_t kTraceCreate = 0x10;

void Trace(const char* text) { dglTrace(kTraceCreate, text); }

// The full parameter range of each kind: one unit per member for a composite, one per segment for
// a point list, so 5 points give 0 to 4. The data must not be null; dglCurveSetRange checks that
// before calling.
bool Natural(const dglCurve* c, double* a, double* b) {
  switch (c->type) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE:
      *a = 0, *b = kTwoPi;
      return true;
    case DGL_CURVE_COMPOSITE:
      *a = 0, *b = static_cast<const dglCompositeData*>(c->data)->count;
      return true;
    case DGL_CURVE_DEGENERATE:
      *a = 0, *b = 0;
      return true;
    case DGL_CURVE_LINE:
      *a = 0, *b = 1;
      return true;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST:
      *a = 0, *b = static_cast<const dglPointListData*>(c->data)->count - 1;
      return true;
    case DGL_CURVE_NURB: {
      // The first and last knots bound the range, however many times they are repeated.
      const dnrbKnotVector* k = static_cast<const dnrbCurve*>(c->data)->knots;
      *a = k->knots[0], *b = k->knots[k->knotCount - 1];
      return true;
    }
    default:
      return false;
  }
}

// A periodic NURBS curve repeats itself: bring t into the knot range.
double Wrapped(const dnrbCurve* n, double t) {
  // Only closure bit 0x01 asks for wrapping; with any other value t is passed on unchanged.
  if (!(n->closure & 0x01)) return t;
  return dglWrapInto(t, n->knots->knots[0], n->knots->knots[n->knots->knotCount - 1]);
}

// Shared by polylines and pslists, and by dglCurveCopy. The points are copied, so the caller keeps
// its array. At least one point is needed, as the end points are read when the range is set.
dglCurve* PointList(uint8_t type, int32_t count, const double* points) {
  dglCurve* c = dglCurveAlloc(type);
  auto* d = dglNewData<dglPointListData>();
  d->count = count;
  d->points = static_cast<double*>(dpgMalloc(sizeof(double) * 3 * size_t(count)));
  std::memcpy(d->points, points, sizeof(double) * 3 * size_t(count));
  c->data = d;
  // A single point, or two equal ones, has no extent. The count is tested first so that the second
  // point is read only when it exists.
  if (count == 1 ||
      (count == 2 && points[0] == points[3] && points[1] == points[4] && points[2] == points[5]))
    c->flags |= kDglCurveDegenerate;
  dglCurveSetRange(c, nullptr);
  return c;
}

// Maps t on a reversed curve so that its parameter runs end to start.
double Directed(const dglCurve* c, double t) {
  // The mirror is taken in the current range, so changing the range of a reversed curve also
  // changes which place a given t means. With range 1 to 3, t = 2.5 becomes 1.5.
  return (c->flags & kDglCurveReversed) ? c->rangeStart + c->rangeEnd - t : t;
}

// The member of a composite for t and the parameter on it.
const dglCurve* Member(const dglCurve* c, double t, double* mt) {
  const auto* d = static_cast<const dglCompositeData*>(c->data);
  // The whole part picks the member and the remainder is a fraction of that member's own range.
  // With t = 1.25 and member 1 ranging from 2 to 6, the result is 2 + 0.25 * 4 = 3.
  const double whole = std::trunc(t);
  int32_t i;
  double fraction;
  if (whole < 0) {
    i = 0, fraction = 0;
  } else if (whole >= d->count) {
    // The end parameter equals the count, one past the last index, so it becomes the end of the
    // last member.
    i = d->count - 1, fraction = 1;
  } else {
    i = static_cast<int32_t>(whole), fraction = t - whole;
  }
  const dglCurve* m = d->curves[i];
  *mt = m->rangeStart + fraction * (m->rangeEnd - m->rangeStart);
  return m;
}

void Unit(double v[3]) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of turning into NaN, so callers can receive a tangent of zero
  // length.
  if (len != 0) v[0] /= len, v[1] /= len, v[2] /= len;
}

// Segment i of a point list clamped to the ends, and the fraction on it.
int32_t Segment(const dglPointListData* d, double t, double* fraction) {
  if (d->count < 2 || t <= 0) {
    *fraction = 0;
    return 0;
  }
  // The end belongs to the last segment with fraction 1, so a vertex after the returned one always
  // exists. With 5 points, t = 4 gives segment 3.
  if (t >= d->count - 1) {
    *fraction = 1;
    return d->count - 2;
  }
  const double whole = std::trunc(t);
  *fraction = t - whole;
  return static_cast<int32_t>(whole);
}

}  // namespace

dglCurve* dglCurveCreateComposite(int32_t count, dglCurve* const* curves) {
  Trace("Creating composite curve\n");
  dglCurve* c = dglCurveAlloc(DGL_CURVE_COMPOSITE);
  auto* d = dglNewData<dglCompositeData>();
  d->count = count;
  d->curves = static_cast<dglCurve**>(dpgCalloc(size_t(count), sizeof(dglCurve*)));
  for (int32_t i = 0; i < count; ++i) {
    d->curves[i] = curves[i];
    // The members are shared, not copied: each non-null one gains a use that has to be given back
    // when the composite lets go of it. Null entries are stored as they are.
    if (curves[i]) ++curves[i]->useCount;
  }
  // The data must be attached before the range is set, because the closure check evaluates the
  // curve.
  c->data = d;
  dglCurveSetRange(c, nullptr);
  return c;
}

dglCurve* dglCurveCreateNurb(dnrbCurve* nurbs) {
  Trace("Creating nurb curve\n");
  // A null argument is an expected case: dglCurveCopy passes on the result of dnrbCurveCopy
  // unchecked and relies on this report.
  if (!nurbs) {
    dpgError(9022, 2, "Failed to create dnrb curve!\n");
    return nullptr;
  }
  dglCurve* c = dglCurveAlloc(DGL_CURVE_NURB);
  // The pointer is stored, not copied, so the curve and the caller refer to the same NURBS data
  // from here on.
  c->data = nurbs;
  dglCurveSetRange(c, nullptr);
  return c;
}

dglCurve* dglCurveCreateDegenerate(const double point[3]) {
  Trace("Creating degenerate curve\n");
  dglCurve* c = dglCurveAlloc(DGL_CURVE_DEGENERATE);
  auto* d = dglNewData<dglDegenerateData>();
  std::memcpy(d->point, point, sizeof d->point);
  c->data = d;
  // Set before dglCurveSetRange, which does not clear this flag.
  c->flags = kDglCurveDegenerate;
  dglCurveSetRange(c, nullptr);
  return c;
}

dglCurve* dglCurveCreateEllipse(const double centre[3], const double* axisX, const double* axisY,
                                const double* axisZ, double radiusA, double radiusB) {
  Trace("Creating ellipse curve\n");
  static constexpr double kNone[3] = {0, 0, 0};
  // A missing axis is replaced by a zero vector where it serves as one of the other two
  // directions, while its own null pointer is still passed on as the sign that it was not given.
  const double* x = axisX ? axisX : kNone;
  const double* y = axisY ? axisY : kNone;
  const double* z = axisZ ? axisZ : kNone;
  dglCurve* c = dglCurveAlloc(DGL_CURVE_ELLIPSE);
  auto* d = dglNewData<dglConicData>();
  std::memcpy(d->centre, centre, sizeof d->centre);
  // The radii end up in the lengths of axisX and axisY; nothing else stores them, and evaluation
  // uses the axes as they are. The other two directions are passed in cyclic order: y, z for X,
  // then z, x for Y, then x, y for Z.
  dglFrameAxis(d->axisX, axisX, radiusA, y, z, 7);
  dglFrameAxis(d->axisY, axisY, radiusB, z, x, 11);
  dglFrameAxis(d->axisZ, axisZ, 1, x, y, 0);
  c->data = d;
  dglCurveSetRange(c, nullptr);
  return c;
}

dglCurve* dglCurveCreateCircle(const double centre[3], const double* axisX, const double* axisY,
                               const double* axisZ, double radius) {
  Trace("Creating circle curve\n");
  dglCurve* c = dglCurveCreateEllipse(centre, axisX, axisY, axisZ, radius, radius);
  // Changing the type after the range was set is harmless, since circles and ellipses share their
  // natural range and closure rule.
  c->type = DGL_CURVE_CIRCLE;
  return c;
}

dglCurve* dglCurveCreateLine(const double point[3], const double direction[3]) {
  // A line without direction is a point, so the result has the degenerate type and not the line
  // type; callers must not assume dglLineData.
  if (direction[0] == 0 && direction[1] == 0 && direction[2] == 0)
    return dglCurveCreateDegenerate(point);
  Trace("Creating line curve\n");
  dglCurve* c = dglCurveAlloc(DGL_CURVE_LINE);
  auto* d = dglNewData<dglLineData>();
  std::memcpy(d->point, point, sizeof d->point);
  // The length is kept because it sets the extent: t from 0 to 1 runs from the point to point +
  // direction. From (1, 0, 0) with direction (0, 2, 0), t = 0.5 is (1, 1, 0).
  std::memcpy(d->direction, direction, sizeof d->direction);
  c->data = d;
  c->flags = kDglCurveLine;
  dglCurveSetRange(c, nullptr);
  return c;
}

dglCurve* dglCurveCreatePolyline(int32_t count, const double* points) {
  Trace("Creating polyline curve\n");
  return PointList(DGL_CURVE_POLYLINE, count, points);
}

dglCurve* dglCurveCreatePslist(int32_t count, const double* points) {
  Trace("Creating pslist curve\n");
  // Stored and evaluated exactly like a polyline; only the type differs.
  return PointList(DGL_CURVE_PSLIST, count, points);
}

int dglCurveSetRange(dglCurve* curve, const double* range) {
  double a, b;
  // Nothing is changed when the curve has no data or an unknown kind.
  if (!curve->data || !Natural(curve, &a, &b)) return dpgError(9023, 1, "Unknown curve type!\n");
  // Only these three flags are worked out afresh; reversed, line and degenerate carry over from
  // before the call.
  curve->flags &= ~(kDglCurveNatural | kDglCurveTrimmed | kDglCurveClosed);
  bool whole = true;
  if (!range) {
    curve->rangeStart = a, curve->rangeEnd = b;
    curve->flags |= kDglCurveNatural;
  } else {
    const double s = range[0], e = range[1];
    curve->rangeStart = s, curve->rangeEnd = e;
    // The tolerance scales with the natural span. For a circle it is about 0.000063, so a range
    // ending at 6.28315 is not trimmed, while one ending at 6.2831 is.
    const double tol = (b - a) * kRangeTolerance;
    if (std::fabs(s - a) > tol || std::fabs(e - b) > tol) {
      curve->flags |= kDglCurveTrimmed;
      if (s == e) curve->flags |= kDglCurveDegenerate;
    }
    // Being whole depends on the span's length and not on where it starts. A circle from pi to 3
    // pi is marked trimmed, yet it covers the full turn and is still closed.
    if (e - s < (b - a) - tol) whole = false;
  }
  if (!whole) return 0;
  switch (curve->type) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE:
      curve->flags |= kDglCurveClosed;
      break;
    case DGL_CURVE_COMPOSITE: {
      const auto* d = static_cast<const dglCompositeData*>(curve->data);
      // Closure is judged from the first and last members, so both must be present.
      if (d->count < 1 || !d->curves[0] || !d->curves[d->count - 1]) break;
      if (d->count == 1) {
        // A lone member decides by its own flag, which saves comparing its end points.
        if (d->curves[0]->flags & kDglCurveClosed) curve->flags |= kDglCurveClosed;
        break;
      }
      // The ends must match exactly, without a tolerance. dglCurveGetPoint reads the range of a
      // reversed curve, so the range fields have to be set before this step.
      double p[3], q[3];
      if (dglCurveGetPoint(curve, a, p) == 0 && dglCurveGetPoint(curve, b, q) == 0 &&
          p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
        curve->flags |= kDglCurveClosed;
      break;
    }
    case DGL_CURVE_NURB: {
      const uint8_t closure = static_cast<const dnrbCurve*>(curve->data)->closure;
      // Bit 0x01 marks a periodic curve, which is closed; any other nonzero closure is treated as
      // degenerate.
      if (closure & 0x01)
        curve->flags |= kDglCurveClosed;
      else if (closure)
        curve->flags |= kDglCurveDegenerate;
      break;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(curve->data);
      const double* f = d->points;
      const double* l = d->points + 3 * (d->count - 1);
      // Equal ends enclose something only with more than one segment; with a single segment or a
      // single point the curve has no extent.
      if (f[0] == l[0] && f[1] == l[1] && f[2] == l[2])
        curve->flags |= d->count - 1 > 1 ? kDglCurveClosed : kDglCurveDegenerate;
      break;
    }
    default:
      break;
  }
  return 0;
}

void dglCurveGetInfo(const dglCurve* curve, uint32_t* flags, double range[2]) {
  // Either output may be null when the caller wants only the other.
  if (flags) *flags = curve->flags;
  if (range) range[0] = curve->rangeStart, range[1] = curve->rangeEnd;
}

// Writes the values as given: the flags are not checked against the range, unlike in
// dglCurveSetRange. This suits putting back what dglCurveGetInfo returned. The range must not be
// null here.
void dglCurveSetInfo(dglCurve* curve, uint32_t flags, const double range[2]) {
  curve->flags = flags;
  curve->rangeStart = range[0];
  curve->rangeEnd = range[1];
}

int dglCurveGetPoint(const dglCurve* curve, double t, double out[3]) {
  t = Directed(curve, t);
  // Missing data is treated as an unknown kind, so it takes the error path instead of being
  // dereferenced.
  switch (curve->data ? curve->type : uint8_t(DGL_CURVE_UNKNOWN)) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* d = static_cast<const dglConicData*>(curve->data);
      const double c = std::cos(t), s = std::sin(t);
      // No radius appears here because the axes already have the lengths of the semi-axes.
      for (int k = 0; k < 3; ++k) out[k] = d->centre[k] + c * d->axisX[k] + s * d->axisY[k];
      return 0;
    }
    case DGL_CURVE_COMPOSITE: {
      double mt;
      const dglCurve* m = Member(curve, t, &mt);
      // The member applies its own reversed flag in the recursive call, on top of this curve's
      // mapping.
      return m ? dglCurveGetPoint(m, mt, out) : dpgError(9012, 2, "dglCurveGetPoint Bad type %d\n", 0);
    }
    case DGL_CURVE_DEGENERATE:
      std::memcpy(out, static_cast<const dglDegenerateData*>(curve->data)->point, 3 * sizeof(double));
      return 0;
    case DGL_CURVE_NURB: {
      const auto* n = static_cast<const dnrbCurve*>(curve->data);
      dnrbCurveGetPoint(n, Wrapped(n, t), out);
      return 0;
    }
    case DGL_CURVE_LINE: {
      const auto* d = static_cast<const dglLineData*>(curve->data);
      for (int k = 0; k < 3; ++k) out[k] = d->point[k] + t * d->direction[k];
      return 0;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(curve->data);
      double f;
      const int32_t i = Segment(d, t, &f);
      const double* p = d->points + 3 * i;
      if (d->count < 2) f = 0;
      // At fraction 0 the vertex is copied without touching the next one, which a list of one
      // point does not have.
      for (int k = 0; k < 3; ++k) out[k] = f == 0 ? p[k] : p[k] + f * (p[3 + k] - p[k]);
      return 0;
    }
    default:
      return dpgError(9012, 2, "dglCurveGetPoint Bad type %d\n", curve->type);
  }
}

// Gives a direction and not a speed. Success does not promise a usable vector: a repeated vertex
// or a cusp gives zero with return code 0. A curve of the degenerate type has no case here and
// ends in the error branch.
int dglCurveGetTangent(const dglCurve* curve, double t, double out[3]) {
  const double u = Directed(curve, t);
  int rc = 0;
  switch (curve->data ? curve->type : uint8_t(DGL_CURVE_UNKNOWN)) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* d = static_cast<const dglConicData*>(curve->data);
      const double c = std::cos(u), s = std::sin(u);
      // Derivative of centre + cos * X + sin * Y, normalised afterwards because the axes carry the
      // radii.
      for (int k = 0; k < 3; ++k) out[k] = -s * d->axisX[k] + c * d->axisY[k];
      Unit(out);
      break;
    }
    case DGL_CURVE_COMPOSITE: {
      double mt;
      const dglCurve* m = Member(curve, u, &mt);
      rc = m ? dglCurveGetTangent(m, mt, out) : -1;
      break;
    }
    case DGL_CURVE_LINE:
      std::memcpy(out, static_cast<const dglLineData*>(curve->data)->direction, 3 * sizeof(double));
      Unit(out);
      break;
    case DGL_CURVE_NURB: {
      const auto* n = static_cast<const dnrbCurve*>(curve->data);
      // At a cusp the derivative vanishes: a zero vector, as for the
      // other kinds' zero-length tangents.
      if (dnrbCurveGetTangent(n, Wrapped(n, u), out) != 0) out[0] = out[1] = out[2] = 0;
      break;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(curve->data);
      // One point has no segment, so there is no next vertex to subtract.
      if (d->count < 2) return dpgError(9013, 2, "dglCurveGetTangent Bad type %d\n", curve->type);
      double f;
      const double* p = d->points + 3 * Segment(d, u, &f);
      // At an inner vertex the segment that starts there counts; at the last vertex the final
      // segment does.
      for (int k = 0; k < 3; ++k) out[k] = p[3 + k] - p[k];
      Unit(out);
      break;
    }
    default:
      return dpgError(9013, 2, "dglCurveGetTangent Bad type %d\n", curve->type);
  }
  // The mirrored parameter runs backwards along the data, so the derivative changes sign. A member
  // has already handled its own reversal; this adds the composite's.
  if (rc == 0 && (curve->flags & kDglCurveReversed))
    for (int k = 0; k < 3; ++k) out[k] = -out[k];
  return rc;
}

dglCurve* dglCurveCopy(const dglCurve* curve, const double* transform) {
  dglCurve* copy = nullptr;
  switch (curve->data ? curve->type : uint8_t(DGL_CURVE_UNKNOWN)) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* d = static_cast<const dglConicData*>(curve->data);
      // The stored axes already contain the radii, so radius 1 is passed to avoid scaling them
      // twice. The creator makes an ellipse, and the type is put back on the next line.
      copy = dglCurveCreateEllipse(d->centre, d->axisX, d->axisY, d->axisZ, 1, 1);
      copy->type = curve->type;
      break;
    }
    case DGL_CURVE_LINE: {
      const auto* d = static_cast<const dglLineData*>(curve->data);
      copy = dglCurveCreateLine(d->point, d->direction);
      break;
    }
    case DGL_CURVE_DEGENERATE:
      copy = dglCurveCreateDegenerate(static_cast<const dglDegenerateData*>(curve->data)->point);
      break;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(curve->data);
      copy = PointList(curve->type, d->count, d->points);
      break;
    }
    case DGL_CURVE_NURB:
      copy = dglCurveCreateNurb(dnrbCurveCopy(static_cast<const dnrbCurve*>(curve->data)));
      // The failure has already been reported by the creator.
      if (!copy) return nullptr;
      break;
    case DGL_CURVE_COMPOSITE: {
      const auto* d = static_cast<const dglCompositeData*>(curve->data);
      // The new composite first shares the source members and takes a use of each; the loop then
      // swaps them one by one for copies of their own.
      copy = dglCurveCreateComposite(d->count, d->curves);
      auto* cd = static_cast<dglCompositeData*>(copy->data);
      for (int32_t i = 0; i < cd->count; ++i) {
        dglCurve* source = cd->curves[i];
        if (!source) continue;
        // Members are copied without the transform. It is applied once to the finished composite
        // below and reaches them from there; passing it here would apply it twice.
        dglCurve* member = dglCurveCopy(source, nullptr);
        if (!member) {
          // The half-converted composite holds a mix of copies and shared sources, each with a use
          // taken, so freeing it as a whole is enough.
          dglCurveFree(copy);
          return nullptr;
        }
        // Takes the same use that dglCurveCreateComposite takes for the members it is given.
        ++member->useCount;
        cd->curves[i] = member;
        dglCurveFree(source);  // gives back the count the composite took
      }
      break;
    }
    default:
      dpgError(9024, 1, "Unknown curve type!\n");
      return nullptr;
  }
  // Of the source's flags only the direction is carried over directly; the closed and trimmed
  // flags are found again by setting the range.
  copy->flags = (copy->flags & ~kDglCurveReversed) | (curve->flags & kDglCurveReversed);
  const double range[2] = {curve->rangeStart, curve->rangeEnd};
  dglCurveSetRange(copy, range);
  if (transform) dglCurveTransform(copy, transform, 0);
  return copy;
}

namespace {

// Transforms the kind data; false for an unknown kind. `plainConic`
// rebuilds a conic's normal from its transformed semi-axes.
bool TransformData(dglCurve* c, const double m[16], bool plainConic) {
  switch (c->type) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      auto* d = static_cast<dglConicData*>(c->data);
      dmdPointTransform(d->centre, d->centre, m);
      // The transformed axes are not normalised, because their lengths are the radii; only the
      // normal is brought back to unit length.
      dmdVectorTransform(d->axisX, d->axisX, m);
      dmdVectorTransform(d->axisY, d->axisY, m);
      if (plainConic) {
        dglFrameAxis(d->axisZ, nullptr, 1, d->axisX, d->axisY, 0);
      } else {
        dmdVectorTransform(d->axisZ, d->axisZ, m);
        Unit(d->axisZ);
      }
      return true;
    }
    case DGL_CURVE_COMPOSITE: {
      auto* d = static_cast<dglCompositeData*>(c->data);
      for (int32_t i = 0; i < d->count; ++i)
        if (d->curves[i]) {
          // The members are changed in place, so a member shared with another curve moves there
          // too. The marker 0 means that they are transformed whatever flags they carry.
          if (plainConic)
            dglCurveTransformPlain(d->curves[i], m);
          else
            dglCurveTransform(d->curves[i], m, 0);
        }
      return true;
    }
    case DGL_CURVE_DEGENERATE: {
      auto* d = static_cast<dglDegenerateData*>(c->data);
      dmdPointTransform(d->point, d->point, m);
      return true;
    }
    case DGL_CURVE_LINE: {
      auto* d = static_cast<dglLineData*>(c->data);
      dmdPointTransform(d->point, d->point, m);
      dmdVectorTransform(d->direction, d->direction, m);
      return true;
    }
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      auto* d = static_cast<dglPointListData*>(c->data);
      for (int32_t i = 0; i < d->count; ++i) dmdPointTransform(d->points + 3 * i, d->points + 3 * i, m);
      return true;
    }
    case DGL_CURVE_NURB: {
      // Control points are kept weighted (wx, wy, wz, w): the affine map
      // applies to the Euclidean point.
      auto* n = static_cast<dnrbCurve*>(c->data);
      for (int32_t i = 0; i < n->polygon->count; ++i) {
        double* q = n->polygon->points + 4 * i;
        const double w = q[3];
        // Weight 1 needs no division and weight 0 allows none; such points are transformed as
        // stored.
        const bool weighted = n->rational && w != 1.0 && w != 0.0;
        // Stored (4, 2, 0) with weight 2 is the point (2, 1, 0). A shift of 5 in x gives (7, 1,
        // 0), stored again as (14, 2, 0); shifting the weighted values directly would move the
        // point by only 2.5.
        if (weighted) q[0] /= w, q[1] /= w, q[2] /= w;
        dmdPointTransform(q, q, m);
        if (weighted) q[0] *= w, q[1] *= w, q[2] *= w;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void dglCurveTransform(dglCurve* curve, const double transform[16], uint32_t marker) {
  // The marker is a flag bit that records the work as done: a second call with the same bit does
  // nothing, so a curve reached by two routes is moved once. With marker 0 the test never holds
  // and each call transforms.
  if (!curve->data || (curve->flags & marker)) return;
  if (!TransformData(curve, transform, false)) dpgError(9059, 1, "Unknown curve type!\n");
  curve->flags |= marker;
}

// Sets no marker, so each call transforms again and the caller has to see to it that a curve is
// visited once.
void dglCurveTransformPlain(dglCurve* curve, const double transform[16]) {
  if (!curve->data) return;
  if (!TransformData(curve, transform, true)) dpgError(9059, 1, "Unknown curve type!\n");
}
