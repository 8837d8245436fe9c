// geomhooks.cpp: the object model's geometry hooks on the real services:
// crossings, the outline hit test, the grid and clipping to an outline.
#include "engine/geometry/hittest/geomhooks.h"

#include <algorithm>
#include <cmath>

#include "engine/document/model/document.h"
#include "engine/geometry/hittest/clipoutline.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/geometry/hittest/hittest.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"

// The crossings of target with other, target's side only: all are counted,
// at most cap are written.
int32_t GEO_IntersectObjects(GrObjectHandle target, GrObjectHandle other, ObjectIntersection* out,
                             int32_t cap) {
  CurveHitList l = CHL_Growing(kIxsMaxEntries);
  FindIntersections(target, other, &l);
  int32_t n = l.count;
  for (int32_t i = 0; out && i < n && i < cap; ++i) out[i] = {l.a[i].x, l.a[i].y, l.a[i].t};
  CHL_Free(&l);
  return n;
}

// Snapping asks about the outline only: the interior mode of the hotspot
// search is off for the duration and put back afterwards.
bool GEO_HitDistance(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t) {
  bool fill = HIT_FillMode();
  HIT_SetFillMode(false);
  bool hit = GetObjectHitDistance(0, point, obj, segment, t, 0);
  HIT_SetFillMode(fill);
  return hit;
}

// The nearest grid node: multiples of the grid size from the world origin.
// A size that is not a positive finite number leaves the point alone.
void GEO_SnapToGrid(double gridSize, FloatPoint* point, const void*) {
  if (!point || !(gridSize > 0) || !std::isfinite(gridSize)) return;
  point->x = float(std::round(point->x / gridSize) * gridSize);
  point->y = float(std::round(point->y / gridSize) * gridSize);
}

namespace {

// Device coordinates of regions pass through 16 bits: the clipping scale
// is cut so that the outline stays well inside that range.
constexpr double kClipDeviceSpan = 30000;

}  // namespace

// Clips obj to the inside of the outline on device pixels at ten times the
// screen scale (finer for small outlines than the view would give), with
// the pick tolerance taken at that scale; the mapping, the tolerance and
// the current port are put back afterwards. Without a current port a small
// off-screen one carries the region for the call.
int GEO_ClipToOutline(GrObjectHandle outline, GrObjectHandle obj, GrObjectHandle* out) {
  *out = nullptr;
  if (!obj) return kErrBadArg;
  if (!outline) {
    OBJ_DisposeList(&obj);
    return kErrBadArg;
  }
  const FloatBounds3D b = OBJ_Bounds(outline);
  double extent = std::max<double>(b.maxX - b.minX, b.maxY - b.minY);
  double scale = MAP_GetScreenScale() * 10;
  if (extent > 0 && extent * scale > kClipDeviceSpan) scale = kClipDeviceSpan / extent;
  WorldMapState savedMap = MAP_GetState();
  double savedTolerance = HIT_Tolerance();
  GPort port = nullptr;
  if (!OSG_GetCurrentPort()) {
    Rect r{0, 0, 1, 1};
    if (OSG_NewOffscreenPort(&port, &r, 50) == 0) OSG_SetPort(port);
  }
  // The box's top-left corner a little inside the device's origin.
  MAP_SetWorldToDevice(b.minX - 10 / scale, b.maxY + 10 / scale, scale);
  HIT_SetTolerance(DOC_ViewGlobals()->grid.pointTolerance / scale);
  GRegion region = nullptr;
  int st = OutlineRegion(&region, outline);
  if (st == 0) {
    GrObjectHandle pieces = nullptr;
    if (!region) {
      OBJ_DisposeList(&obj);  // no inside at all
    } else if (ClipObjectToRegion(&pieces, outline, obj, region) == 0) {
      *out = obj;
    } else {
      OBJ_DisposeList(&obj);
      *out = pieces;
    }
  } else {
    OBJ_DisposeList(&obj);
  }
  if (region) OSG_DisposeRgn(region);
  if (port) {
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
  HIT_SetTolerance(savedTolerance);
  MAP_SetWorldToDevice(savedMap.originX, savedMap.originY, savedMap.scale);
  return st;
}

void GEO_FillObjectHooks(ObjectHooks* hooks) {
  hooks->intersectObjects = &GEO_IntersectObjects;
  hooks->hitDistance = &GEO_HitDistance;
  hooks->snapToGrid = &GEO_SnapToGrid;
  hooks->clipToOutline = &GEO_ClipToOutline;
}
