// exportmodel.cpp: 3-D groups written as rasters, and the renderer's state
// the driver reads.
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/render/export/exportinternal.h"
#include "engine/render/export/exportpictures.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/record/renderrecord.h"

namespace {
// Slots are optional: a writer that leaves one empty counts as having succeeded.
int Call(OutObjectSlot slot, OutputDriverRecord* d, GrObjectHandle obj) {
  return slot ? slot(d, obj) : 0;
}
}  // namespace

GrObjectHandle EXP_RenderModelToRaster(DocumentRecord* doc, GrObjectHandle group, double resolution) {
  if (!doc || !group || OBJ_Type(group) != GROBJ_3DGROUP) return nullptr;
  GrGroupObject* g = OBJ_Rec<GrGroupObject>(group);
  const int32_t savedFlags = g->containerFlags;
  const int32_t savedSelection = OBJ_Selection(group);
  g->containerFlags |= kContainerModelView;
  OBJ_SetSelection(group, kSelSelected);
  GrObjectHandle raster = RenderModelToRaster(doc, 1, resolution, 0, group);
  OBJ_SetSelection(group, savedSelection);
  // The record is looked up again instead of going through g, so putting the flags back does not
  // depend on the pointer outliving the rendering.
  OBJ_Rec<GrGroupObject>(group)->containerFlags = savedFlags;
  return raster;
}

int ExportModelAsRaster(OutputDriverRecord* d, GrObjectHandle group) {
  if (d->kind != kDriverCgm || !d->slots.drawRaster) return 0;
  GrObjectHandle raster = EXP_RenderModelToRaster(DOC_Record(d->document), group, 0);
  if (!raster) return kErrMemory;
  int st = 0;
  if (Handle info = OBJ_Info(group)) {
    // The raster stands in for the group, so it gets a full copy of the group's info before the
    // writer sees it.
    Handle* slot = OBJ_ExtraSlot(raster, kObjInfo);
    st = slot ? DuplicateObjectInfoFull(info, slot) : kErrMemory;
  }
  if (st == 0) {
    // The writer's calls run with the raster as the current object. The group's own value is put
    // back even when a slot fails, because a failure skips only the later calls.
    const GrObjectHandle saved = d->currentObject;
    d->currentObject = raster;
    st = Call(d->slots.beginObject, d, raster);
    if (st == 0) st = d->slots.drawRaster(d, raster);
    if (st == 0) st = Call(d->slots.endObject, d, raster);
    d->currentObject = saved;
  }
  // The raster belongs to no list, so it has to be deleted here whether or not it was written.
  DeleteObject(&raster, nullptr, false);
  return st;
}


bool OUT_EnginePrinting() { return (DrawModeFlags & kDrawPrinting) != 0; }
