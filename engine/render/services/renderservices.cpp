// renderservices.cpp: the renderer's entries of the document model's hooks.
#include "engine/render/services/renderservices.h"

#include <initializer_list>

#include "engine/document/grhooks.h"
#include "engine/document/viewentry.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/styledlines/styledlines.h"
#include "engine/geometry/views/modelviewservices.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/port/gport.h"

void ReleaseObjectDisplayLists(GrObjectHandle obj) { RDV_ReleaseCachedPath(OBJ_FillListSlot(obj)); }

void GetProjectedCircleAngles(double tilt, double rotation, double out[7], const ViewEntry* view) {
  EllipseSplitAngles list{};
  if (view) {
    GetEllipseSplitAngles(tilt, rotation, &list, view);
  } else {
    for (double a : {0.0, 45.0, 135.0, 180.0, 225.0, 315.0, 360.0}) list.angle[list.count++] = a;
  }
  for (int i = 0; i < 7; ++i) out[i] = i < list.count ? list.angle[i] : 360.0;
}

void InstallRendererServices() {
  DOC_SetUpdateProjectionProc(&ComputeViewProjection);
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.releaseDisplayLists = &ReleaseObjectDisplayLists;
  hooks.releaseHatchTile = &RND_ReleaseHatchTile;
  hooks.projectedCircleAngles = &GetProjectedCircleAngles;
  GEO_FillObjectHooks(&hooks);
  OBJ_SetHooks(&hooks);
  RND_InstallBasicPainters();
  InstallStyledLineHooks();
  RND_InstallModelViewServices();
}
