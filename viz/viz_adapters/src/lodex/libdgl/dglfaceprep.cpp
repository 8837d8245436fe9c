// Plane frames from boundaries and surface ranges from parameter-space
// boundaries.
#include "viz/viz_adapters/src/lodex/libdgl/dglfaceprep.h"

#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglctess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgldump.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopedges.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"

namespace {
constexpr uint32_t kTraceNurbForm = 0x400;
constexpr uint32_t kTraceCheck = 0x200;
}  // namespace

int dglFaceCheck(dglFace* face) {
  if (!face->surface) return -1;
  if (dpgMonitorOn(dglMonitor(), kTraceCheck)) {
    dpgMonitorPrint(dglMonitor(), kTraceCheck, "Checking Face:\n");
    dglFaceDump(face, 2);
  }
  // The fit runs just for a plane whose frame is pending; other surfaces go straight to the loop
  // repair. A failed fit stops here, before any loop is touched.
  if ((face->surface->flags & kDglSurfacePlaneFramePending) && dglFacePlaneFromBoundary(face) != 0)
    return dpgError(9063, 3, "Failed to calculate plane definition of face\n");
  return dglFaceGenerateLoopEdges(face);
}

// Sums the cross products of the fan around the first point, which gives a normal as long as twice
// the enclosed area, pointing by the winding; triangles of a concave outline cancel where they
// overlap. For (0,0), (2,0), (2,1), (0,1), (0,0) the two products are 2 and 2, so n is (0,0,4) for
// an area of 2, and axisX becomes (2,1,0), towards the farthest corner.
int dglPlaneFromPoints(int32_t pointCount, const double* points, dglSurface* surface) {
  if (surface->type != DGL_SURFACE_PLANE || !surface->data || pointCount < 3) return -1;
  const double* p0 = points;
  double n[3] = {0, 0, 0}, x[3] = {0, 0, 0};
  double farthest = -1;
  // The repeated last point takes no part.
  for (int32_t i = 1; i <= pointCount - 2; ++i) {
    const double* p = points + 3 * i;
    const double a[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
    // A squared length, which is enough for finding the farthest point.
    const double len = dglDot(a, a);
    if (len > farthest) farthest = len, x[0] = a[0], x[1] = a[1], x[2] = a[2];
    if (i <= pointCount - 3) {
      const double* q = p + 3;
      const double b[3] = {q[0] - p0[0], q[1] - p0[1], q[2] - p0[2]};
      double c[3];
      dglCross(c, a, b);
      dglAddScaled(n, n, 1, c);
    }
  }
  const double xl = dglLength(x), nl = dglLength(n);
  // Twice the area over the longest reach is a length, roughly the outline's width, so this
  // rejects slivers as well as exactly collinear points. Testing xl first keeps the division away
  // from zero.
  if (xl == 0 || nl / xl < 1e-8) return -1;
  auto* d = static_cast<dglFrameData*>(surface->data);
  for (int k = 0; k < 3; ++k) d->centre[k] = p0[k], d->axisX[k] = x[k], d->axisZ[k] = n[k] / nl;
  dglCross(d->axisY, d->axisZ, x);
  const double yl = dglLength(d->axisY);
  // With x in the plane the product already has length xl; the scaling makes up for a boundary
  // that is not quite flat.
  for (double& v : d->axisY) v *= xl / yl;
  // Cleared after the frame is complete, because dglFaceTessellateGroups refuses a plane that
  // still carries the flag.
  surface->flags &= ~kDglSurfacePlaneFramePending;
  return 0;
}

int dglFacePlaneFromBoundary(dglFace* face) {
  if (!face->surface || !face->loops) return -1;
  for (const dglLoop* l = face->loops; l; l = l->next) {
    if (!l->coedges) return -1;
    // Parameter-space curves are coordinates in the plane's frame, so choosing a new frame under
    // them would move the boundary.
    for (const dglCoedge* c = l->coedges; c; c = c->next)
      if (c->primaryPSCurve) return -1;
  }
  dglCTess state{};
  state.closed = 1;
  int rc = 0;
  for (const dglCoedge* c = face->loops->coedges; c && rc == 0; c = c->next) {
    if (!c->edge || !c->edge->curve) continue;
    state.curve = c->edge->curve;
    // Each edge is run in its coedge's sense so that the pieces join in loop order and the normal
    // follows the loop's winding.
    rc = dglCTessCurve(&state, c->edgeSense);
  }
  double* points = nullptr;
  const int n = rc == 0 ? dglCTessGetPoints(&state, nullptr, nullptr, &points) : 0;
  dglCTessFree(&state);
  // Four points are the least that help: a triangle and the repeated first point.
  rc = n > 3 ? dglPlaneFromPoints(n, points, face->surface) : -1;
  free(points);
  return rc;
}

int dglFaceSetSurfaceRangeFromPS(dglFace* face) {
  if (face->defaultLoop || !face->surface ||
      (face->surface->flags & kDglSurfaceRangesFromBoundary))
    return 0;
  double box[6];
  dglBoxSetEmpty(box);
  for (const dglLoop* l = face->loops; l; l = l->next) {
    // Holes lie inside the outer boundary and cannot widen the box.
    if (l->type == DGL_LOOP_INNER) continue;
    for (const dglCoedge* c = l->coedges; c; c = c->next)
      if (c->primaryPSCurve) dglCurveExtendBox(c->primaryPSCurve, kDglBoxExact, box);
  }
  if (dglBoxIsEmpty(box)) return dpgError(9028, 3, "Set surface PS range failed\n");
  // The box holds three minima and then three maxima; parameter-space curves carry u in x and v in
  // y, so the z entries 2 and 5 are not used.
  const double u[2] = {box[0], box[3]}, v[2] = {box[1], box[4]};
  dglSurfaceSetRanges(face->surface, u, v);
  face->surface->flags |= kDglSurfaceRangesFromBoundary;
  return 0;
}

int dglFaceMakeSecondaryPSCurves(dglFace* face) {
  for (dglLoop* l = face->loops; l; l = l->next)
    for (dglCoedge* c = l->coedges; c; c = c->next) {
      if (!c->primaryPSCurve) continue;
      if (c->secondaryPSCurve) return -1;
      dglCurve* ps = dglPSCurveToSurface(face->surface, c->primaryPSCurve, face->secondarySurface);
      if (!ps) return -1;
      // Counts the coedge's hold on the new curve.
      ++ps->useCount;
      c->secondaryPSCurve = ps;
    }
  return 0;
}

int dglFaceMakeNurbForm(dglFace* face) {
  if (!face->surface) return -1;
  if (face->surface->type == DGL_SURFACE_NURB) return 0;
  if (face->secondarySurface) {
    if (face->secondarySurface->type == DGL_SURFACE_NURB) return 0;
    dglFaceDropSecondarySurface(face);
  }
  dglSurface* form = dglSurfaceNurbForm(face->surface);
  if (!form) {
    if (dpgMonitorOn(dglMonitor(), kTraceNurbForm)) {
      dpgMonitorPrint(dglMonitor(), kTraceNurbForm, "Failed to create nurbs form for face:\n");
      dglFaceDump(face, 4);
    }
    return -1;
  }
  // Must precede the curves, which are converted onto face->secondarySurface.
  dglFaceSetSecondarySurface(face, form);
  if (dglFaceMakeSecondaryPSCurves(face) == 0) return 0;
  dglFaceDropSecondarySurface(face);
  return -1;
}
