// Boxes of curves, surfaces, loops and faces.
#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"

#include <cmath>

#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbplace.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbprimitive.h"

namespace {

// The low byte also covers kDglBoxQuarters (0x08) and kDglBoxExact (0x10), so with either flag end
// points and corners are still taken after DropCount has cleared the count.
inline uint32_t LowByte(uint32_t mode) { return mode & 0xff; }

void AddControlPoints(const dnrbControlPolygon* poly, double box[6]) {
  for (int32_t i = 0; i < poly->count; ++i) {
    const double* q = poly->points + 4 * i;
    // Coordinates are stored multiplied by the weight: (2, 4, 6, 2) is the point (1, 2, 3). A zero
    // weight is taken as 1, which keeps infinities out of the box.
    const double w = q[3] != 0 ? q[3] : 1;
    const double p[3] = {q[0] / w, q[1] / w, q[2] / w};
    dglBoxExtendPoint(box, p);
  }
}

void AddCurvePoint(const dglCurve* c, double t, double box[6]) {
  double p[3];
  // A parameter that cannot be evaluated leaves the box as it was, and the caller is not told.
  if (dglCurveGetPoint(c, t, p) == 0) dglBoxExtendPoint(box, p);
}

// The exact box of a conic arc over (s, e): the control points of its
// rational arc, which hold the arc in their hull.
void ConicBox(const dglCurve* c, double s, double e, double box[6]) {
  // An arc without extent is a single point, so it is evaluated directly and no control polygon is
  // built for it.
  if (s == e) {
    AddCurvePoint(c, s, box);
    return;
  }
  const auto* d = static_cast<const dglConicData*>(c->data);
  dnrbControlPolygon* arc = dnrbControlPolygonCreateArc(1, s, e);
  dnrbControlPolygonPlace(arc, d->centre, d->axisX, d->axisY, d->axisZ);
  AddControlPoints(arc, box);
  dnrbControlPolygonFree(arc);
}

bool ExactBox(const dglCurve* c, double box[6]) {
  const double s = c->rangeStart, e = c->rangeEnd;
  // A curve without data counts as unknown, so that none of the casts below sees a null pointer;
  // the false result sends dglCurveExtendBox on to sampling.
  switch (c->data ? c->type : uint8_t(DGL_CURVE_UNKNOWN)) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE:
      ConicBox(c, s, e, box);
      return true;
    case DGL_CURVE_COMPOSITE: {
      const auto* d = static_cast<const dglCompositeData*>(c->data);
      // Curve i covers the parameters i to i + 1: a range of 0.5 to 2 gives last = 1 and visits
      // curves 0 and 1. A curve that is only partly in the range still adds its whole box.
      const int32_t last = static_cast<int32_t>(std::ceil(e)) - 1;
      for (int32_t i = std::max<int32_t>(0, int32_t(std::trunc(s))); i <= last && i < d->count; ++i)
        if (d->curves[i]) dglCurveExtendBox(d->curves[i], kDglBoxExact, box);
      return true;
    }
    case DGL_CURVE_DEGENERATE:
      dglBoxExtendPoint(box, static_cast<const dglDegenerateData*>(c->data)->point);
      return true;
    case DGL_CURVE_LINE:
      AddCurvePoint(c, s, box);
      AddCurvePoint(c, e, box);
      return true;
    case DGL_CURVE_NURB:
      // All control points are taken whatever the range is, so the box of a trimmed curve can be
      // larger than its used part.
      AddControlPoints(static_cast<const dnrbCurve*>(c->data)->polygon, box);
      return true;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      const auto* d = static_cast<const dglPointListData*>(c->data);
      // Point i sits at parameter i. A range of 1.5 to 2.5 visits points 1, 2 and 3, so the
      // segments that hold the two cut ends are enclosed completely.
      const int32_t last = static_cast<int32_t>(std::ceil(e));
      for (int32_t i = std::max<int32_t>(0, int32_t(std::trunc(s))); i <= last && i < d->count; ++i)
        dglBoxExtendPoint(box, d->points + 3 * i);
      return true;
    }
    default:
      return false;
  }
}

void SurfacePoint(const dglSurface* s, double u, double v, double box[6]) {
  const double uv[2] = {u, v};
  double p[3];
  if (dglSurfaceGetPoint(s, uv, p) == 0) dglBoxExtendPoint(box, p);
}

// The count of the low bits after the first contribution of a walk.
inline uint32_t DropCount(uint32_t mode) { return mode & ~uint32_t(0x03); }

}  // namespace

void dglBoxSetEmpty(double box[6]) {
  // Minimum above maximum lets the first point added replace both sides in dglBoxExtendPoint.
  for (int k = 0; k < 3; ++k) box[k] = kDglBoxEmpty, box[3 + k] = -kDglBoxEmpty;
}

// Looking at x is enough, because dglBoxExtendPoint widens all three axes with each point.
bool dglBoxIsEmpty(const double box[6]) { return box[0] > box[3]; }

void dglBoxExtendPoint(double box[6], const double p[3]) {
  for (int k = 0; k < 3; ++k) {
    if (p[k] < box[k]) box[k] = p[k];
    if (p[k] > box[3 + k]) box[3 + k] = p[k];
  }
}

int dglCurveExtendBox(const dglCurve* curve, uint32_t mode, double box[6]) {
  if ((mode & kDglBoxExact) && ExactBox(curve, box)) return 0;
  const double s = curve->rangeStart, e = curve->rangeEnd, d = e - s;
  AddCurvePoint(curve, s + d / 2, box);
  if (LowByte(mode)) {
    AddCurvePoint(curve, s, box);
    AddCurvePoint(curve, e, box);
  }
  // Exact mode gets here only for kinds that ExactBox refuses, and samples them as densely as
  // possible: a range of 0 to 4 is evaluated at 2, 0, 4, 1 and 3.
  if (mode & (kDglBoxQuarters | kDglBoxExact)) {
    AddCurvePoint(curve, s + d / 4, box);
    AddCurvePoint(curve, s + 3 * d / 4, box);
  }
  return 0;
}

int dglSurfaceExtendBox(const dglSurface* surface, double box[6], uint32_t mode) {
  // Such a plane has no frame to evaluate points with yet, so the box is left untouched.
  if (surface->flags & kDglSurfacePlaneFramePending) return -1;
  const double* u = surface->rangeU;
  const double* v = surface->rangeV;
  SurfacePoint(surface, (u[0] + u[1]) / 2, (v[0] + v[1]) / 2, box);
  if (LowByte(mode)) {
    SurfacePoint(surface, u[0], v[0], box);
    SurfacePoint(surface, u[1], v[0], box);
    SurfacePoint(surface, u[1], v[1], box);
    SurfacePoint(surface, u[0], v[1], box);
  }
  return 0;
}

int dglLoopExtendBox(const dglLoop* loop, double box[6], const dglFace* face, uint32_t mode) {
  bool added = false;
  for (const dglCoedge* c = loop->coedges; c; c = c->next) {
    if (c->edge && c->edge->curve) {
      dglCurveExtendBox(c->edge->curve, mode, box);
      added = true;
      // Only the first curve gets the full count: with mode 2 it adds its middle and both ends,
      // and the later curves only their middles.
      mode = DropCount(mode);
      continue;
    }
    const dglCurve* ps = c->primaryPSCurve;
    if (!ps || !face || !face->surface) continue;
    const double s = ps->rangeStart, e = ps->rangeEnd;
    const int ends = LowByte(mode) ? 2 : 0;
    // The middle comes first, so that ends = 0 takes it alone.
    const double ts[3] = {(s + e) / 2, s, e};
    for (int i = 0; i <= ends; ++i) {
      double uv[3], p[3];
      if (dglCurveGetPoint(ps, ts[i], uv) != 0 || dglSurfaceGetPoint(face->surface, uv, p) != 0)
        continue;
      dglBoxExtendPoint(box, p);
      added = true;
    }
    if (ends) mode = DropCount(mode);
  }
  return added ? 0 : -1;
}

int dglFaceExtendBox(const dglFace* face, uint32_t mode, double box[6]) {
  if (!face->surface) return -1;
  // A zero low byte asks for no boundary points, so the middle of the surface's range has to do.
  if (!LowByte(mode) || !face->loops) return dglSurfaceExtendBox(face->surface, box, mode);
  bool added = false;
  for (const dglLoop* l = face->loops; l; l = l->next) {
    int rc = -1;
    // A loop without coedges stands for the surface's range. Inner loops are passed over unless
    // the box is to be exact; loops of unknown type are walked like outer ones.
    if (!l->coedges)
      rc = dglSurfaceExtendBox(face->surface, box, mode);
    else if ((mode & kDglBoxExact) || l->type != DGL_LOOP_INNER)
      rc = dglLoopExtendBox(l, box, face, mode);
    if (rc != 0) continue;
    added = true;
    mode = DropCount(mode);
    // With a bare count one contributing loop is enough; the quarter and exact flags outlive
    // DropCount and keep the walk going through the other loops.
    if (!(mode & (kDglBoxQuarters | kDglBoxExact))) break;
  }
  // The mode is lowered only after a success, so here it is still the caller's and the corners are
  // taken too.
  if (!added) return dglSurfaceExtendBox(face->surface, box, mode);
  return 0;
}
