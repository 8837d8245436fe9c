// renderservices.cpp: the renderer's entries of the document model's hooks
// (renderservices.h).
#include "engine/render/services/renderservices.h"

#include <initializer_list>

#include "engine/geometry/views/projection.h"
#include "engine/render/device/renderdevice.h"

// An object without a fill block has a null slot, which is passed on as it is.
void ReleaseObjectDisplayLists(GrObjectHandle obj) { RDV_ReleaseCachedPath(OBJ_FillListSlot(obj)); }

void GetProjectedCircleAngles(double tilt, double rotation, double out[7], const ViewEntry* view) {
  EllipseSplitAngles list{};
  if (view) {
    GetEllipseSplitAngles(tilt, rotation, &list, view);
  } else {
    for (double a : {0.0, 45.0, 135.0, 180.0, 225.0, 315.0, 360.0}) list.angle[list.count++] = a;
  }
  // Every element of out is written: with five angles found, out[5] and out[6] become 360.
  for (int i = 0; i < 7; ++i) out[i] = i < list.count ? list.angle[i] : 360.0;
}

