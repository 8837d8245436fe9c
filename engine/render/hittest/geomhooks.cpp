// geomhooks.cpp: the object model's intersection hook on the real crossings.
#include "engine/render/hittest/geomhooks.h"

#include <vector>

#include "engine/render/hittest/curvexsect.h"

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

}  // namespace

void GEO_FillObjectHooks(ObjectHooks* hooks) { hooks->intersectObjects = &IntersectObjectsHook; }
