// NURBS forms of analytic curves and surfaces, for the writers that store
// only NURBS geometry.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"

namespace {

// Turns the library's own curves and surfaces into NURBS ones without changing the source. NurbsOf
// picks a builder by curve kind and yields a bare record over a parameter range. A composite calls
// it again for its pieces, and surfaces built from curves call it through ProfileForm. The two
// public functions wrap the finished record in a new curve or surface; the surface one also
// carries over the range beyond one turn, the reversed flag and the offset. Intermediate records
// are freed on the way, and a null record means that no form could be made.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kClosureTolerance = 0.00001;

// The unit arc from s to e placed into the conic's frame.
dnrbCurve* ConicArc(const dglConicData* d, double s, double e) {
  // Exact comparison: an arc of zero sweep has no knot vector. A nearly empty one still goes
  // through.
  if (s == e) {
    dpgError(8004, 1, "Invalid angle input to dnrbCurveCreateBaseCircularArc\n");
    return nullptr;
  }
  dnrbKnotVector* k = dnrbKnotVectorCreateArc(s, e);
  dnrbControlPolygon* p = dnrbControlPolygonCreateArc(1, s, e);
  // The control points describe an arc of radius 1, so the size comes from the lengths of the
  // conic's axes. That is why circles and ellipses can share this path.
  dnrbControlPolygonPlace(p, d->centre, d->axisX, d->axisY, d->axisZ);
  dnrbCurve* c = dnrbCurveCreate(k->order, k->knotCount, k->knots, p->count, p->points, 1, 0);
  dnrbKnotVectorFree(k);
  dnrbControlPolygonFree(p);
  if (c) dnrbCurveSetClosure(c, kClosureTolerance);
  return c;
}

// The linear curve through the points of a polyline over (s, e), starting
// and ending part-way along segments.
dnrbCurve* PointListForm(const dglPointListData* d, double s, double e) {
  // Whole numbers are the polyline's points and fractions lie along the segment that follows. With
  // five points, s = 0.5 and e = 2.25 give a = 0, fs = 0.5, m = 2, fe = 0.25. A start at or below
  // 0 begins at the first point.
  int32_t a = 0, m = 0;
  double fs = 0, fe = 0;
  if (s > 0) a = int32_t(std::trunc(s)), fs = s - a;
  if (e >= d->count - 1) {
    // An end at or past the last point is held there with no fraction. Otherwise m + 1 is still a
    // valid point, which the copy loop and the interpolation below rely on.
    m = d->count - 1, fe = 0;
  } else {
    m = int32_t(std::trunc(e)), fe = e - m;
  }
  if (a > m || m >= d->count) return nullptr;
  // Whole points a to m, plus one more for an end inside a segment: 0.5 to 2.25 gives 2 - 0 + 1 +
  // 1 = 4.
  const int32_t c = m - a + 1 + (fe != 0 ? 1 : 0);
  // A range that comes down to a single point, such as 2 to 2, has no linear curve.
  if (c < 2) return nullptr;
  std::vector<double> pts(4 * size_t(c));
  // Copies whole points first, x, y, z and weight 1. The first and last slots are then moved when
  // the range starts or ends inside a segment.
  for (int32_t i = 0; i < c; ++i) {
    const double* p = d->points + 3 * (a + i);
    for (int k = 0; k < 3; ++k) pts[4 * i + k] = p[k];
    pts[4 * i + 3] = 1;
  }
  auto along = [&](int32_t slot, int32_t segment, double f) {
    const double* p = d->points + 3 * segment;
    for (int k = 0; k < 3; ++k) pts[4 * slot + k] = p[k] + f * (p[3 + k] - p[k]);
  };
  // The end slots are worked out from the stored polyline and not from the copied slots, so both
  // may lie on the same segment: 0.25 to 0.75 uses segment 0 twice.
  if (fs != 0) along(0, a, fs);
  if (fe != 0) along(c - 1, m, fe);
  const double length = (m + fe) - (a + fs);
  // Catches a backward range within one segment, such as 0.7 to 0.3, which passes the test of a
  // against m above.
  if (length <= 0) return nullptr;
  std::vector<double> knots(size_t(c) + 2);
  knots[0] = knots[1] = 0;
  // Inner knots keep the spacing of the polyline's parameter, scaled to 0..1. For 0.5 to 2.25 the
  // length is 1.75 and the inner knots are 0.5 / 1.75 = 0.286 and 1.5 / 1.75 = 0.857, so the
  // shortened end segments get shorter spans.
  for (int32_t i = 2; i <= c - 1; ++i) knots[i] = (i - 1 - fs) / length;
  knots[c] = knots[c + 1] = 1;
  return dnrbCurveCreate(2, c + 2, knots.data(), c, pts.data(), 0, 0);
}

// A NURBS record over (s, e) of a NURBS curve; a periodic one is first
// brought into its knot range and joined across its start when needed.
dnrbCurve* NurbsRange(const dnrbCurve* n, double s, double e) {
  const dnrbKnotVector* k = n->knots;
  const double k0 = k->knots[0], kn = k->knots[k->knotCount - 1];
  // With this closure bit the range may lie outside the knots and is moved by whole periods. Other
  // curves go on to the extraction with the range as given.
  if (n->closure & 0x01) {
    const double period = kn - k0;
    if (period > 0) {
      // Moves the start into the knot range with one division. For knots 0..1, s = -0.25 moves by
      // +1 to 0.75, and s = 1.2 moves by -1 to 0.2. The end moves by the same amount, so the
      // length is kept.
      const double shift = s < k0 ? std::ceil((k0 - s) / period) * period
                           : s > kn ? -std::ceil((s - kn) / period) * period
                                    : 0;
      s += shift, e += shift;
      if (e > kn) {
        // The moved range crosses the seam: 0.75 to 1.5 on knots 0..1 becomes 0.75 to 1 followed
        // by 0 to 0.5. The part before the seam has to come first for the joined curve to run from
        // s to e.
        dnrbCurve* parts[2] = {dnrbCurveExtract(n, s, kn), dnrbCurveExtract(n, k0, e - period)};
        dnrbCurve* joined = parts[0] && parts[1] ? dnrbCurveJoin(2, parts) : nullptr;
        dnrbCurveFree(parts[0]);
        dnrbCurveFree(parts[1]);
        return joined;
      }
    }
  }
  // The full range is copied and not handed out, because the caller frees or reverses what it
  // gets.
  if (s == k0 && e == kn) return dnrbCurveCopy(n);
  return dnrbCurveExtract(n, s, e);
}

dnrbCurve* NurbsOf(const dglCurve* curve, double s, double e);

dnrbCurve* CompositeForm(const dglCompositeData* d, double s, double e) {
  // The whole part of a composite parameter is the index of a piece and the fraction is the
  // position within that piece's range.
  const int32_t f = s <= 0 ? 0 : int32_t(std::trunc(s));
  int32_t l;
  if (e > d->count - 1) {
    l = d->count - 1;
  } else {
    l = int32_t(std::trunc(e));
    // A whole end belongs to the piece before it: with three pieces, e = 2 ends at the finish of
    // piece 1. Without this step piece 2 would be added with zero length.
    if (e == std::trunc(e)) --l;
  }
  if (f > l || f >= d->count) return nullptr;
  std::vector<dnrbCurve*> parts;
  bool failed = false;
  for (int32_t i = f; i <= l && !failed; ++i) {
    const dglCurve* m = d->curves[i];
    if (!m) {
      failed = true;
      break;
    }
    double ms = m->rangeStart, me = m->rangeEnd;
    const double len = me - ms;
    // Trims the first and last piece by the fraction of their own range. For 0.5 to 2 piece 0
    // starts halfway. Piece 1 has e - l = 1 and keeps its full end.
    if (i == f) ms = m->rangeStart + (s - f) * len;
    if (i == l && e - l < 1) me = m->rangeStart + (e - l) * len;
    dnrbCurve* part = NurbsOf(m, ms, me);
    if (!part) failed = true;
    // A null part is stored too, but it also sets failed, so the join is skipped and the loop
    // below just releases what was built.
    parts.push_back(part);
  }
  dnrbCurve* joined = failed ? nullptr : dnrbCurveJoin(int(parts.size()), parts.data());
  for (dnrbCurve* p : parts) dnrbCurveFree(p);
  return joined;
}

// The NURBS record of a curve over (s, e), in the direction of its data;
// null for kinds without one.
dnrbCurve* NurbsOf(const dglCurve* curve, double s, double e) {
  dnrbCurve* n = nullptr;
  // A curve without data is treated as an unknown kind and gives null, so the cases can read the
  // data without testing it.
  switch (curve->data ? curve->type : uint8_t(DGL_CURVE_UNKNOWN)) {
    case DGL_CURVE_LINE: {
      const auto* d = static_cast<const dglLineData*>(curve->data);
      double p0[3], p1[3];
      // The direction is used as stored, so the parameter counts in lengths of that vector and not
      // in model units.
      for (int k = 0; k < 3; ++k)
        p0[k] = d->point[k] + s * d->direction[k], p1[k] = d->point[k] + e * d->direction[k];
      n = dnrbCurveCreateLine(p0, p1);
      break;
    }
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE:
      n = ConicArc(static_cast<const dglConicData*>(curve->data), s, e);
      break;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST:
      n = PointListForm(static_cast<const dglPointListData*>(curve->data), s, e);
      break;
    case DGL_CURVE_NURB:
      n = NurbsRange(static_cast<const dnrbCurve*>(curve->data), s, e);
      break;
    case DGL_CURVE_COMPOSITE:
      n = CompositeForm(static_cast<const dglCompositeData*>(curve->data), s, e);
      break;
    default:
      return nullptr;
  }
  // A reversed curve runs from its range end: so does its form.
  if (n && (curve->flags & kDglCurveReversed)) dnrbCurveReverse(n);
  return n;
}

}  // namespace

// A null range means the curve's own. A given one is in the curve's parameters and in the
// direction of its data, because a reversed curve is turned round after it has been cut.
dglCurve* dglCurveNurbForm(const dglCurve* curve, const double* range) {
  const double s = range ? range[0] : curve->rangeStart;
  const double e = range ? range[1] : curve->rangeEnd;
  dnrbCurve* n = NurbsOf(curve, s, e);
  return n ? dglCurveCreateNurb(n) : nullptr;
}

namespace {

// The NURBS record of a curve's form over (s, e), for the surface builders.
dnrbCurve* ProfileForm(const dglCurve* c, double s, double e) { return NurbsOf(c, s, e); }

// The two curves of a ruled surface on one knot vector and order, over
// their sub-ranges for (us, ue).
dnrbSurface* RuledForm(const dglRuledData* d, double us, double ue, double vs, double ve) {
  dnrbCurve* c[2] = {nullptr, nullptr};
  const dglCurve* src[2] = {d->curve1, d->curve2};
  for (int i = 0; i < 2; ++i) {
    const double s = src[i]->rangeStart, e = src[i]->rangeEnd;
    // us and ue are fractions of each curve's range: range 2..6 with 0.25 and 0.75 gives 3 and 5.
    // The end is measured back from e so that ue = 1 yields exactly e, which lets NurbsRange
    // recognise the full range and copy it.
    c[i] = ProfileForm(src[i], s + (e - s) * us, e - (e - s) * (1 - ue));
  }
  dnrbSurface* result = nullptr;
  if (c[0] && c[1]) {
    // Both knot vectors must run over 0..1 before they are merged, since the merge compares knots
    // for exact equality.
    for (dnrbCurve* x : c) dnrbKnotVectorReparametrize(x->knots, 0, 1);
    const int order = std::max(c[0]->knots->order, c[1]->knots->order);
    for (dnrbCurve*& x : c)
      if (x->knots->order < order) {
        // A line of order 2 paired with an arc of order 3 is raised to 3. A failed raise leaves
        // null in the array, and the tests below then skip the surface.
        dnrbCurve* raised = dnrbCurveElevateDegree(x, order);
        dnrbCurveFree(x);
        x = raised;
      }
    // Each curve gets the knots the other has and it lacks.
    auto missing = [](const dnrbKnotVector* have, const dnrbKnotVector* want) {
      std::vector<double> out;
      int i = 0, j = 0;
      while (j < want->knotCount) {
        // Walks both sorted lists together, so repeats count separately: having 0 0 1 1 and
        // wanting 0 0 0.5 0.5 1 1 gives 0.5 twice.
        if (i < have->knotCount && have->knots[i] == want->knots[j]) {
          ++i, ++j;
        } else if (i < have->knotCount && have->knots[i] < want->knots[j]) {
          ++i;
        } else {
          out.push_back(want->knots[j++]);
        }
      }
      return out;
    };
    if (c[0] && c[1]) {
      const std::vector<double> add0 = missing(c[0]->knots, c[1]->knots);
      const std::vector<double> add1 = missing(c[1]->knots, c[0]->knots);
      if (!add0.empty()) {
        dnrbCurve* r = dnrbCurveRefineKnots(c[0], int(add0.size()), add0.data());
        dnrbCurveFree(c[0]);
        c[0] = r;
      }
      if (!add1.empty()) {
        dnrbCurve* r = dnrbCurveRefineKnots(c[1], int(add1.size()), add1.data());
        dnrbCurveFree(c[1]);
        c[1] = r;
      }
    }
    if (c[0] && c[1]) {
      // Both rational when either is, so that the weights pair up.
      if (c[0]->rational || c[1]->rational) c[0]->rational = c[1]->rational = 1;
      result = dnrbSurfaceCreateRuled(c[0], c[1]);
    }
  }
  dnrbCurveFree(c[0]);
  dnrbCurveFree(c[1]);
  if (!result) return nullptr;
  // Narrow v to (vs, ve): each column runs from the first curve's point to
  // the second's.
  dnrbControlNet* net = result->net;
  const int vIndex = net->vCount - 1;
  for (int i = 0; i < net->uCount; ++i) {
    double* p0 = net->rows[i];
    double* p1 = net->rows[i] + 4 * vIndex;
    const double w0 = p0[3], w1 = p1[3];
    double h[3], l[3];
    // The stored coordinates are multiplied by their weight, so they are divided out first. Both
    // end points are saved before either is overwritten, because each new end depends on the two
    // old ones.
    for (int k = 0; k < 3; ++k) h[k] = p0[k] / w0, l[k] = p1[k] / w1;
    // The weight runs linearly between the curves and is held at the nearer end's value outside
    // 0..1. With weights 1 and 0.5, v = 0.25 gives 0.875.
    auto weight = [&](double t) { return t <= 0 ? w0 : t >= 1 ? w1 : (1 - t) * w0 + t * w1; };
    const double ws = weight(vs), we = weight(ve);
    for (int k = 0; k < 3; ++k) {
      p0[k] = ((1 - vs) * h[k] + vs * l[k]) * ws;
      p1[k] = ((1 - ve) * h[k] + ve * l[k]) * we;
    }
    p0[3] = ws, p1[3] = we;
  }
  return result;
}

}  // namespace

dglSurface* dglSurfaceNurbForm(const dglSurface* surface) {
  if (!surface->data) return nullptr;
  double us = surface->rangeU[0], ue = surface->rangeU[1];
  double vs = surface->rangeV[0], ve = surface->rangeV[1];
  // Keeps the stored ends, because a closed direction is cut to one turn for the builders and its
  // extent is put back on the result.
  const double realUEnd = ue, realVEnd = ve;
  const bool closedU = surface->flags & kDglSurfaceClosedU;
  const bool closedV = surface->flags & kDglSurfaceClosedV;
  // Kinds whose u is an angle. The turn handling must not touch a closed extrusion or ruled
  // surface, whose u runs along curves.
  const bool angularU = surface->type == DGL_SURFACE_CONE || surface->type == DGL_SURFACE_CYLINDER ||
                        surface->type == DGL_SURFACE_SPHERE || surface->type == DGL_SURFACE_TORUS ||
                        surface->type == DGL_SURFACE_REVOLVE;
  if (angularU && closedU) ue = us + kTwoPi;
  if (surface->type == DGL_SURFACE_TORUS && closedV) ve = vs + kTwoPi;
  dnrbSurface* n = nullptr;
  switch (surface->type) {
    case DGL_SURFACE_CONE: {
      const auto* d = static_cast<const dglConeData*>(surface->data);
      double p[3];
      // The builder works from a base circle, so the base moves along the axis to vs. With scale0
      // = 2, scale1 = 0.5 and v from 1 to 3, the scales are 2.5 and 3.5 over a height of 2.
      for (int k = 0; k < 3; ++k) p[k] = d->centre[k] + vs * d->axisZ[k];
      n = dnrbSurfaceCreateCone(p, d->axisX, d->axisY, d->axisZ, d->scale0 + d->scale1 * vs,
                                d->scale0 + d->scale1 * ve, ve - vs, us, ue);
      break;
    }
    case DGL_SURFACE_CYLINDER: {
      const auto* d = static_cast<const dglFrameData*>(surface->data);
      double p[3];
      for (int k = 0; k < 3; ++k) p[k] = d->centre[k] + vs * d->axisZ[k];
      n = dnrbSurfaceCreateCylinder(p, d->axisX, d->axisY, d->axisZ, 1, ve - vs, us, ue);
      break;
    }
    case DGL_SURFACE_SPHERE: {
      const auto* d = static_cast<const dglFrameData*>(surface->data);
      n = dnrbSurfaceCreateSphere(d->centre, d->axisX, d->axisY, d->axisZ, 1, us, ue, vs, ve);
      break;
    }
    case DGL_SURFACE_TORUS: {
      const auto* d = static_cast<const dglTorusData*>(surface->data);
      n = dnrbSurfaceCreateTorus(d->centre, d->majorAxisX, d->majorAxisY, d->majorAxisZ,
                                 d->minorAxisX, d->minorAxisY, d->minorAxisZ, 1, 1, us, ue, vs,
                                 ve);
      break;
    }
    case DGL_SURFACE_PLANE: {
      double c[4][3];
      const double uv[4][2] = {{us, vs}, {ue, vs}, {ue, ve}, {us, ve}};
      bool ok = true;
      for (int i = 0; i < 4 && ok; ++i) ok = dglSurfaceGetPoint(surface, uv[i], c[i]) == 0;
      // The corners were collected around the rectangle, while the builder is given them side by
      // side: vs from us to ue, then ve from us to ue. Hence c[3] before c[2].
      if (ok) n = dnrbSurfaceCreateBilinear(c[0], c[1], c[3], c[2]);
      break;
    }
    case DGL_SURFACE_EXTRUDE: {
      const auto* d = static_cast<const dglExtrudeData*>(surface->data);
      if (!d->curve) break;
      dnrbCurve* profile = ProfileForm(d->curve, us, ue);
      if (profile) n = dnrbSurfaceCreateExtrusion(profile, d->direction, vs, ve);
      dnrbCurveFree(profile);
      break;
    }
    case DGL_SURFACE_REVOLVE: {
      const auto* d = static_cast<const dglRevolveData*>(surface->data);
      if (!d->curve) break;
      // Here the curve runs along v and the angle along u, the other way round from an extrusion,
      // so the profile is cut to the v range.
      dnrbCurve* profile = ProfileForm(d->curve, vs, ve);
      if (profile)
        n = dnrbSurfaceCreateRevolve(d->axisPoint, d->axisDirection, d->planeNormal,
                                     profile->knots, profile->polygon, us, ue);
      dnrbCurveFree(profile);
      break;
    }
    case DGL_SURFACE_RULED: {
      const auto* d = static_cast<const dglRuledData*>(surface->data);
      if (d->curve1 && d->curve2) n = RuledForm(d, us, ue, vs, ve);
      break;
    }
    default:
      return nullptr;
  }
  // n can still be null here when a corner, a profile or a builder failed, or when a defining
  // curve is missing.
  dglSurface* result = dglSurfaceCreateNurb(n);
  if (!result) return nullptr;
  // A stored range past one turn (a closed surface written over 4pi, say)
  // keeps its extent in turns of the new parameter.
  if (closedU && angularU && realUEnd > us + kTwoPi + 1e-10) {
    // One turn is one unit of the new parameter: a range from 0 to 3pi ends at 1.5. The small
    // margin in the test keeps rounding from turning a plain full turn into a longer range.
    const double u[2] = {result->rangeU[0], (realUEnd - us) / kTwoPi};
    dglSurfaceSetRangeU(result, u);
  }
  if (surface->type == DGL_SURFACE_TORUS && closedV && realVEnd > vs + kTwoPi + 1e-10) {
    const double v[2] = {result->rangeV[0], (realVEnd - vs) / kTwoPi};
    dglSurfaceSetRangeV(result, v);
  }
  // Just the reversed bit comes from the source. Closure and the rest stay as set for the new
  // NURBS surface, whose parameters differ.
  result->flags = (result->flags & ~kDglSurfaceReversed) | (surface->flags & kDglSurfaceReversed);
  // The offset field counts only when its flag is set, so a leftover value is replaced by 0.
  dglSurfaceSetOffset(result, (surface->flags & kDglSurfaceOffset) ? surface->offset : 0);
  return result;
}
