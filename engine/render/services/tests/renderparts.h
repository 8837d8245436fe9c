// renderparts.h: the renderer's part of the engine's assembly, for the tests
// of the renderer and of the modules above it that draw without the whole
// engine: its entries of the object hooks (display lists, kept meshes, hatch tiles,
// circle split angles, the geometry services), the views' derived fields,
// the walk's painters, the ports' wide segments and the model views'
// matrices. Added to what is installed already (the document model's own
// services, docapp.h), as the engine's assembly has them.
#pragma once

#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelview.h"
#include "engine/document/records/viewentry.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/geometry/views/modelviewservices.h"
#include "engine/geometry/views/projection.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/painters/meshcache.h"
#include "engine/render/record/renderrecord.h"
#include "engine/render/services/renderservices.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/port/gport.h"

inline void AddRendererForTests() {
  DOC_SetUpdateProjectionProc(&ComputeViewProjection);
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.releaseDisplayLists = &ReleaseObjectDisplayLists;
  hooks.releaseMeshBuffers = &MSH_ForgetDrawMesh;
  hooks.releaseHatchTile = &RND_ReleaseHatchTile;
  hooks.projectedCircleAngles = &GetProjectedCircleAngles;
  GEO_FillObjectHooks(&hooks);
  OBJ_SetHooks(&hooks);
  RND_SetPainters(RND_BasicPainters());
  static constexpr OSG_ShapePainters kWide = {nullptr, nullptr, RND_FillWideSegment,
                                              RND_FillWideSegment};
  OSG_SetShapePainters(&kWide);
  MVS_SetViewServices(GEO_ModelViewServices());
}
