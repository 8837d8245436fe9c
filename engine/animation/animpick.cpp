// animpick.cpp: copies of animated objects placed where they are drawn,
// for hit testing.
#include "engine/animation/animpick.h"

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/animation/animruntime.h"

namespace {

// The transform leaves texts and rasters (whose layout and pixels the
// copy does not have) where they are: their placement alone is moved here,
// so that they too are hit where they are drawn. A text's 2D placement and
// a raster whose pixels are kept need no memory: neither can fail.
void PlaceTextsAndRasters(GrObjectHandle copy) {
  for (GrObjectHandle c = OBJ_FirstChild(copy); c; c = OBJ_Header(c)->next) PlaceTextsAndRasters(c);
  const int type = OBJ_Type(copy);
  [[maybe_unused]] int st = kNoErr;
  if (type == GROBJ_TEXT) st = TransformTextGeometry(copy, false);
  else if (type == GROBJ_RASTER) st = TransformRasterGeometry(copy, false);
  else return;
  QOR_ASSERT(st == kNoErr);
  UpdateObjectBounds(copy, nullptr, kBoundsNoChildren);
}

// 0, or the status of an object the transform refused (an ellipse).
int PlaceCopy(GrObjectHandle copy, const Matrix3& m) {
  Matrix3 saved;
  MTX_GetCurrent3(&saved);
  const int32_t flags = EngineStateFlags;
  EngineStateFlags |= kEngKeepRasterPixels;
  MTX_SetCurrent3(&m);
  const int status = TransformObject(nullptr, copy, false, kXformGeometry | kXformFill | kXformKeepSpecial);
  if (status == kNoErr) PlaceTextsAndRasters(copy);
  MTX_SetCurrent3(&saved);
  EngineStateFlags = flags;
  return status;
}

}  // namespace

int CloneObjectForPicking(GrObjectHandle* out, GrObjectHandle object) {
  *out = nullptr;
  GrObjectHandle copy = nullptr;
  const int status = CopyObjectRecord(object, &copy);
  if (status != kNoErr) return status;
  // Freeing a selected copy would take it off the document's counts.
  if (OBJ_Type(copy) != GROBJ_LAYER) OBJ_SetSelection(copy, 0);
  // A callout's text attributes stay its source's.
  if (OBJ_Type(copy) == GROBJ_CALLOUT) OBJ_Rec<GrCalloutObject>(copy)->text.styleInfo.tabStops = TE_MixedHandle();
  *out = copy;
  return kNoErr;
}

int clone_Temp_List(GrObjectHandle copyParent, GrObjectHandle first) {
  if (!copyParent) return kErrBadHandle;
  // Room for the children first, so that storing them cannot fail.
  if (int st = OBJ_ReserveChildren(copyParent)) return st;
  while (first && OBJ_Header(first)->previous) first = OBJ_Header(first)->previous;
  GrObjectHandle head = nullptr, last = nullptr;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    GrObjectHandle copy = nullptr;
    int status = CloneObjectForPicking(&copy, o);
    if (status == kNoErr && OBJ_FirstChild(o)) {
      status = clone_Temp_List(copy, OBJ_FirstChild(o));
      if (status != kNoErr) DisposeClonedObject(copy);
    }
    if (status != kNoErr) {
      DisposeClonedList(head);
      return status;
    }
    OBJ_Header(copy)->parent = copyParent;
    OBJ_Header(copy)->previous = last;
    if (last) OBJ_Header(last)->next = copy;
    else head = copy;
    last = copy;
  }
  (void)OBJ_SetFirstChild(copyParent, head);
  return kNoErr;
}

void DisposeClonedList(GrObjectHandle first) {
  if (first && OBJ_Header(first)->parent && OBJ_FirstChild(OBJ_Header(first)->parent) == first)
    (void)OBJ_SetFirstChild(OBJ_Header(first)->parent, nullptr);
  DeleteObjectList(&first, false, false, false);
}

void DisposeClonedObject(GrObjectHandle copy) {
  if (!copy) return;
  UnlinkObject(nullptr, copy);
  DeleteObject(&copy, nullptr, false);
}

bool AnimPickPlacement(GrObjectHandle object, Matrix3* out) {
  const DocumentRecord* doc = OBJ_CurrentDocument();
  const Handle player = doc ? doc->animationPlayer : nullptr;
  if (!player || !object) return false;
  bool animated = false;
  for (GrObjectHandle o = object; o && OBJ_Type(o) != GROBJ_LAYER && !animated; o = OBJ_Header(o)->parent)
    animated = OBJ_Sequences(o) != nullptr;
  if (!animated) return false;
  AnimObjectState state;
  AnimComputeAncestorState(object, player, &state);
  if (!state.geometrySet || MTX_IsIdentity3(&state.geometry)) return false;
  *out = state.geometry;
  return true;
}

GrObjectHandle AnimPickCopy(GrObjectHandle object) {
  Matrix3 m;
  if (!AnimPickPlacement(object, &m)) return nullptr;
  GrObjectHandle copy = nullptr;
  if (CloneObjectForPicking(&copy, object) != kNoErr) return nullptr;
  if (OBJ_FirstChild(object) && clone_Temp_List(copy, OBJ_FirstChild(object)) != kNoErr) {
    DisposeClonedObject(copy);
    return nullptr;
  }
  // A copy placed in part would be hit where nothing is drawn.
  if (PlaceCopy(copy, m) != kNoErr) {
    DisposeClonedObject(copy);
    return nullptr;
  }
  return copy;
}

