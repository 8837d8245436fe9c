// animpick.cpp: copies of animated objects placed where they are drawn,
// for hit testing.
#include "engine/src/animation/animpick.h"

#include "engine/document/document.h"
#include "engine/document/grbounds.h"
#include "engine/document/grduplicate.h"
#include "engine/document/grhooks.h"
#include "engine/document/grtransform.h"
#include "engine/src/animation/animruntime.h"

namespace {

// Builds a free-standing copy of an animated object with its children and moves it to where the
// animation places it, so that hit testing can use the copy while the document's object stays as
// it is. The placement is computed first, and without one no copy is made; then the object is
// cloned, its children are cloned below it, and the whole tree is transformed. The steps are
// reached through object hooks, one of which frees the copy afterwards. The transform works
// through the global current matrix and engine flags.
bool IsContainer(int type) { return type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_3DGROUP; }

// The copied record still carries the id of the original's fill list or vertex buffer; zero
// detaches the copy from it.
void ClearFillList(GrObjectHandle copy) {
  switch (OBJ_Type(copy)) {
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE: OBJ_Rec<GrPathObject>(copy)->fillListId = 0; break;
    case GROBJ_BEZIER: OBJ_Rec<GrBezierObject>(copy)->fillListId = 0; break;
    case GROBJ_MESH: OBJ_Rec<GrMeshObject>(copy)->vertexBufferId = 0; break;
    default: break;
  }
}

// The transform leaves texts and rasters (whose layout and pixels the
// copy does not have) where they are: their placement alone is moved here,
// so that they too are hit where they are drawn.
void PlaceTextsAndRasters(GrObjectHandle copy) {
  for (GrObjectHandle c = OBJ_Header(copy)->firstChild; c; c = OBJ_Header(c)->next) PlaceTextsAndRasters(c);
  const int type = OBJ_Type(copy);
  if (type == GROBJ_TEXT) TransformTextGeometry(copy, false);
  else if (type == GROBJ_RASTER) TransformRasterGeometry(copy, false);
  else return;
  UpdateObjectBounds(copy, nullptr, kBoundsNoChildren);
}

// The matrix is passed through global state, so both the current matrix and the engine flags are
// saved first and put back afterwards; otherwise later drawing would inherit the animation's
// placement.
void PlaceCopy(GrObjectHandle copy, const Matrix3& m) {
  Matrix3 saved;
  MTX_GetCurrent3(&saved);
  const int32_t flags = EngineStateFlags;
  EngineStateFlags |= kEngKeepRasterPixels;
  MTX_SetCurrent3(&m);
  TransformObject(nullptr, copy, false, kXformGeometry | kXformFill | kXformKeepSpecial);
  PlaceTextsAndRasters(copy);
  MTX_SetCurrent3(&saved);
  EngineStateFlags = flags;
}

}  // namespace

int CloneObjectForPicking(GrObjectHandle* out, GrObjectHandle object) {
  *out = nullptr;
  if (!object) return kErrBadHandle;
  Handle copy = nullptr;
  if (SL_DuplicateHandle(object, &copy) != 0 || !copy) return kErrMemory;
  // Until the shared handles are cleared a failure must not free through them.
  int status = ClearCopiedHandles(copy);
  GrObjectHeader* h = OBJ_Header(copy);
  // The copied links still name the original's relatives. They are cut before anything can dispose
  // of the copy, which would otherwise reach into the document's tree.
  h->next = h->previous = h->parent = h->firstChild = nullptr;
  const int type = h->type;
  // Freeing a selected copy would take it off the document's counts.
  if (type != GROBJ_LAYER) OBJ_SetSelection(copy, 0);
  if (GrDrawHeader* d = OBJ_Draw(copy); d && !IsContainer(type)) {
    // After the raw copy this pointer is the original's definition. It is dropped without being
    // freed, then CopyFillSpec fills the copy's spec from the original's.
    d->fill.definition = nullptr;
    InitFillSpec(&d->fill);
    if (status == 0) status = CopyFillSpec(&OBJ_Draw(object)->fill, &OBJ_Draw(copy)->fill);
    ClearFillList(copy);
  }
  if (type == GROBJ_CALLOUT) {
    auto* c = OBJ_Rec<GrCalloutObject>(copy);
    c->shapeFill.definition = nullptr;
    InitFillSpec(&c->shapeFill);
    c->text.styleInfo.tabStops = TE_MixedHandle();
  }
  // A failure is acted on only here, once the fills and tab stops shared with the original have
  // been replaced, because disposing earlier could free what the original still uses.
  if (status != 0) {
    DisposeClonedObject(copy);
    return status;
  }
  *out = copy;
  return kNoErr;
}

// Copies a whole sibling list with all its descendants, in order; any member may be passed, as the
// walk first goes back to the head. For siblings A and B where B has a child C, the result is
// copies of A and B under copyParent and a copy of C under B's copy. The list is attached to
// copyParent only when everything succeeded.
int clone_Temp_List(GrObjectHandle copyParent, GrObjectHandle first) {
  if (!copyParent) return kErrBadHandle;
  while (first && OBJ_Header(first)->previous) first = OBJ_Header(first)->previous;
  GrObjectHandle head = nullptr, last = nullptr;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    GrObjectHandle copy = nullptr;
    int status = CloneObjectForPicking(&copy, o);
    if (status == kNoErr && OBJ_Header(o)->firstChild) {
      status = clone_Temp_List(copy, OBJ_Header(o)->firstChild);
      // This copy is not linked into the new list yet, so freeing the list from its head below
      // would miss it.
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
  OBJ_Header(copyParent)->firstChild = head;
  return kNoErr;
}

void DisposeClonedList(GrObjectHandle first) {
  // If the parent still names this list as its children, that link is cleared first so that it
  // does not point at freed objects.
  if (first && OBJ_Header(first)->parent && OBJ_Header(OBJ_Header(first)->parent)->firstChild == first)
    OBJ_Header(OBJ_Header(first)->parent)->firstChild = nullptr;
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
  // A sequence on any enclosing group counts too, since it moves the members with it. The walk
  // ends at the layer, whose own sequences are not considered here.
  for (GrObjectHandle o = object; o && OBJ_Type(o) != GROBJ_LAYER && !animated; o = OBJ_Header(o)->parent)
    animated = OBJ_Header(o)->sequences != nullptr;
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
  // A failed list copy has already freed its own partial list, so only the top copy is left to
  // dispose of.
  if (OBJ_Header(object)->firstChild && clone_Temp_List(copy, OBJ_Header(object)->firstChild) != kNoErr) {
    DisposeClonedObject(copy);
    return nullptr;
  }
  // This must follow the cloning of the children, because texts and rasters are found by walking
  // down from the copy.
  PlaceCopy(copy, m);
  return copy;
}

void AnimInstallPicking() {
  // Starting from the installed table keeps the hooks that other parts have set.
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.animatedPlacement = AnimPickPlacement;
  hooks.animatedPickCopy = AnimPickCopy;
  hooks.disposePickCopy = DisposeClonedObject;
  OBJ_SetHooks(&hooks);
}
