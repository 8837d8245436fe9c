// geomhooks.cpp: the object model's geometry hooks on the real services:
// crossings, the outline hit test and the grid.
#include "engine/render/hittest/geomhooks.h"

#include <cmath>

#include "engine/render/hittest/curvexsect.h"
#include "engine/render/hittest/hittest.h"

namespace {

// The crossings of target with other, target's side only: all are counted,
// at most cap are written.
int32_t IntersectObjectsHook(GrObjectHandle target, GrObjectHandle other, ObjectIntersection* out,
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
bool HitDistanceHook(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t) {
  bool fill = HIT_FillMode();
  HIT_SetFillMode(false);
  bool hit = GetObjectHitDistance(0, point, obj, segment, t, 0);
  HIT_SetFillMode(fill);
  return hit;
}

// The nearest grid node: multiples of the grid size from the world origin.
// A size that is not a positive finite number leaves the point alone.
void SnapToGridHook(double gridSize, FloatPoint* point, const void*) {
  if (!point || !(gridSize > 0) || !std::isfinite(gridSize)) return;
  point->x = float(std::round(point->x / gridSize) * gridSize);
  point->y = float(std::round(point->y / gridSize) * gridSize);
}

}  // namespace

void GEO_FillObjectHooks(ObjectHooks* hooks) {
  hooks->intersectObjects = &IntersectObjectsHook;
  hooks->hitDistance = &HitDistanceHook;
  hooks->snapToGrid = &SnapToGridHook;
}
