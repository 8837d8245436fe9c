// grhooks.cpp: the table of services asked of the subsystems above, with the
// defaults that let the object library run alone, and the per-type frees.
#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"

namespace {

// The slot pointer is null for a type that keeps no such id, and then nothing is changed.
void DefaultReleaseDisplayLists(GrObjectHandle obj) {
  if (int32_t* slot = OBJ_FillListSlot(obj)) *slot = 0;
}

// Tilt, rotation and view are ignored. Seven doubles are always copied, so the caller's array must
// have room for all of them.
void DefaultProjectedCircleAngles(double, double, double out[7], const ViewEntry*) {
  static const double kPlain[7] = {0, 45, 135, 180, 225, 315, 360};
  std::memcpy(out, kPlain, sizeof(kPlain));
}

void DefaultSelectObject(GrObjectHandle obj, int32_t state, bool, int32_t) {
  GrObjectHeader* h = OBJ_Header(obj);
  // A null, deleted or edit-locked object keeps its selection word as it is, and the caller gets
  // no sign of that.
  if (!h || h->state == kObjDeleted || h->editLock) return;
  OBJ_SetSelection(obj, state);
}

void DefaultDisposeSequences(GrObjectHandle obj) {
  SL_DisposeHandle(OBJ_Sequences(obj));
  // The field is cleared after the disposal so that a later free of the same object does not meet
  // the old Handle again.
  OBJ_SetSequences(obj, nullptr);
}

void DefaultDisposeAnimState(GrObjectHandle obj) {
  SL_DisposeHandle(OBJ_AnimState(obj));
  OBJ_SetAnimState(obj, nullptr);
}

// The sub-objects go to the front of the object's layer
// (ReleaseClippedChildren); an object outside any layer gets them after the
// last member of its own list.
void DefaultReleaseSubObjects(GrObjectHandle obj) {
  ReleaseClippedChildren(obj);
  GrObjectHeader* h = OBJ_Header(obj);
  // The flag still being set here means that ReleaseClippedChildren left the sub-objects in place,
  // so the rest of the function moves them.
  if (!h->subObjects) return;
  GrObjectHandle kids = OBJ_TakeChildren(obj);
  // The header is fetched again after the child list was detached, not kept across that call.
  h = OBJ_Header(obj);
  // The flag is cleared even when the list turns out to be empty, so the object stops claiming
  // sub-objects either way.
  h->subObjects = 0;
  OBJ_SetSelection(obj, 0);
  if (!kids) return;
  GrObjectHandle last = OBJ_LastInList(obj);
  // The append starts from the last sibling, which is never an empty list, so the new members
  // follow it. The head is a local copy: the owner's first-child link needs no change. Passing
  // h->parent makes the sub-objects siblings of the object that owned them.
  GrObjectHandle head = last;
  AppendObjects(&head, kids, h->parent, false);
}

void DefaultDisposeHandle(Handle h) { SL_DisposeHandle(h); }

// The table starts zeroed, and FillNulls can only supply what is set here. A new hook therefore
// needs an entry in this function, or it stays null and a call through it fails.
ObjectHooks MakeDefaults() {
  ObjectHooks h = {};
  h.releaseDisplayLists = DefaultReleaseDisplayLists;
  h.releaseMeshBuffers = [](GrObjectHandle) {};
  h.releaseHatchTile = [](GrObjectHandle) {};
  h.projectedCircleAngles = DefaultProjectedCircleAngles;
  h.selectObject = DefaultSelectObject;
  h.disposeSequences = DefaultDisposeSequences;
  h.disposeAnimState = DefaultDisposeAnimState;
  h.copySequences = [](GrObjectHandle source, GrObjectHandle copy) {
    Handle dup = nullptr;
    Handle src = OBJ_Sequences(source);
    // A source without sequences leaves dup null, so the copy's field is set to null and the
    // result is still 0.
    if (src && SL_DuplicateHandle(src, &dup) != 0) return kErrMemory;
    if (OBJ_SetSequences(copy, dup) != 0) {
      // When the duplicate cannot be stored in the copy, nothing else refers to it, so it is freed
      // here before the error is returned.
      SL_DisposeHandle(dup);
      return kErrMemory;
    }
    return 0;
  };
  // IsObjectVisibleNow hides an object only on 0, so this -1 leaves it visible.
  h.visibilityAttribute = [](GrObjectHandle) { return -1; };
  // 0xFFFF makes IsObjectVisibleNow pass over the animation state and ask visibilityAttribute
  // instead.
  h.animVisibility = [](Handle) { return 0xFFFF; };
  h.animatedPlacement = [](GrObjectHandle, Matrix3*) { return false; };
  h.animatedPickCopy = [](GrObjectHandle) -> GrObjectHandle { return nullptr; };
  h.disposePickCopy = [](GrObjectHandle) {};
  h.animatedTransform = [](GrObjectHandle, Matrix4*) { return false; };
  h.releaseSubObjects = DefaultReleaseSubObjects;
  h.disposeInfo = DefaultDisposeHandle;
  h.infoName = [](GrObjectHandle, char16_t*, int32_t) { return false; };
  h.renumberAutoId = [](GrObjectHandle) {};
  h.disposeModelState = DefaultDisposeHandle;
  h.hasModelNumber = [](GrObjectHandle) { return false; };
  h.modelStatePens = [](GrObjectHandle) -> int32_t* { return nullptr; };
  h.modelBounds = [](GrObjectHandle, FloatBounds3D*) { return false; };
  h.modelHalfWindow = [](GrObjectHandle, float*, float*) { return false; };
  h.removeFromBomItems = [](GrObjectHandle) {};
  h.freeCalloutItem = [](GrObjectHandle) {};
  h.layoutText = [](GrObjectHandle, const FloatBounds*) {};
  h.viewerPrefs = []() -> int32_t { return 0; };
  h.hitDistance = [](GrObjectHandle, FloatPoint*, int32_t*, double*) { return false; };
  h.intersectObjects = [](GrObjectHandle, GrObjectHandle, ObjectIntersection*, int32_t) {
    return int32_t{0};
  };
  h.snapToGrid = [](double, FloatPoint*, const void*) {};
  h.hotspotRegionFromObject = [](GrObjectHandle) {};
  h.moveSequences = [](GrObjectHandle, double, double, double) {};
  h.controlSequences = [](GrObjectHandle, int32_t, int32_t) {};
  // The call owns the object even when it fails, so the object is freed here. Only the local
  // parameter is passed by address, so the caller's own handle variable is not cleared and must
  // not be used afterwards.
  h.clipToOutline = [](GrObjectHandle, GrObjectHandle obj, GrObjectHandle* out) {
    *out = nullptr;
    OBJ_DisposeList(&obj);
    return kErrBadHandle;
  };
  return h;
}

const ObjectHooks kDefaults = MakeDefaults();
// This must stay below kDefaults: objects in one source file are initialised in order of
// definition, and this one copies the other.
ObjectHooks gHooks = kDefaults;

// Entries left null take the default.
void FillNulls(ObjectHooks* h) {
// The macro needs one line per hook. A hook left out of this list would stay null when an
// installed table omits it.
#define QOR_FILL(f) \
  if (!h->f) h->f = kDefaults.f;
  QOR_FILL(releaseDisplayLists)
  QOR_FILL(releaseMeshBuffers)
  QOR_FILL(releaseHatchTile)
  QOR_FILL(projectedCircleAngles)
  QOR_FILL(selectObject)
  QOR_FILL(disposeSequences)
  QOR_FILL(disposeAnimState)
  QOR_FILL(copySequences)
  QOR_FILL(visibilityAttribute)
  QOR_FILL(animVisibility)
  QOR_FILL(animatedPlacement)
  QOR_FILL(animatedPickCopy)
  QOR_FILL(disposePickCopy)
  QOR_FILL(animatedTransform)
  QOR_FILL(releaseSubObjects)
  QOR_FILL(disposeInfo)
  QOR_FILL(infoName)
  QOR_FILL(renumberAutoId)
  QOR_FILL(disposeModelState)
  QOR_FILL(hasModelNumber)
  QOR_FILL(modelStatePens)
  QOR_FILL(modelBounds)
  QOR_FILL(modelHalfWindow)
  QOR_FILL(removeFromBomItems)
  QOR_FILL(freeCalloutItem)
  QOR_FILL(layoutText)
  QOR_FILL(viewerPrefs)
  QOR_FILL(hitDistance)
  QOR_FILL(intersectObjects)
  QOR_FILL(snapToGrid)
  QOR_FILL(hotspotRegionFromObject)
  QOR_FILL(moveSequences)
  QOR_FILL(controlSequences)
  QOR_FILL(clipToOutline)
#undef QOR_FILL
}

// ---- per-type frees ----

void FreeMesh(GrObjectHandle obj) {
  // The renderer lets go of its buffers first, while the mesh record is still whole.
  OBJ_GetHooks()->releaseMeshBuffers(obj);
  auto* m = OBJ_Rec<GrMeshObject>(obj);
  SL_DisposeHandle(m->stripLengths);
  m->stripLengths = nullptr;
  if (MeshHeader* mh = m->mesh) {
    if (mh->pairs) {
      // Each pair owns a Handle, which has to go before the array that holds it.
      for (int32_t i = 0; i < mh->pairCount; ++i) SL_DisposeHandle(mh->pairs[i].data);
      OSM_DisposePtr(mh->pairs);
    }
    if (mh->records) {
      // Each record begins with a pointer it owns, so a step smaller than a pointer is raised to
      // pointer size. With 8-byte pointers, a recordSize of 4 gives a stride of 8, while 24 stays
      // 24 and puts record 2 at byte 48.
      const int32_t stride = mh->recordSize >= int32_t(sizeof(Ptr)) ? mh->recordSize : sizeof(Ptr);
      auto* bytes = static_cast<uint8_t*>(mh->records);
      for (int32_t i = 0; i < mh->recordCount; ++i) {
        Ptr owned;
        // The pointer is copied out bytewise because the record's address need not be aligned for
        // a pointer.
        std::memcpy(&owned, bytes + i * stride, sizeof(owned));
        OSM_DisposePtr(owned);
      }
      OSM_DisposePtr(mh->records);
    }
    SL_DisposeHandle(mh->triangles);
    SL_DisposeHandle(mh->points);
    OSM_DisposePtr(mh);
    m->mesh = nullptr;
  }
  // The drawing vertices hang on the object, not on the mesh header, so they are freed even when
  // there is no mesh.
  SL_DisposeHandle(m->drawVertices);
  m->drawVertices = nullptr;
}

void FreeText(GrObjectHandle obj) {
  auto* t = OBJ_Rec<GrTextObject>(obj);
  TEHandle text = t->text;
  // The text is detached from the record before anything is freed, and disposed last through the
  // local copy.
  t->text = nullptr;
  OBJ_FreeTextSide(t);
  SL_DisposeHandle(t->frameBlock);
  t->frameBlock = nullptr;
  if (text) TE_Dispose(&text);
}

void FreeRaster(GrObjectHandle obj) {
  auto* r = OBJ_Rec<GrRasterObject>(obj);
  PixMap a = r->pixmap, b = r->pixmap2;
  // Both fields are cleared before either pixmap is disposed, so the record never names a freed
  // one.
  r->pixmap = r->pixmap2 = nullptr;
  if (a) PM_DisposePixMap(&a);
  if (b) PM_DisposePixMap(&b);
}

void FreeInfoNode(GrObjectHandle obj) {
  auto* n = OBJ_Rec<GrInfoNodeObject>(obj);
  SL_DisposeHandle(n->text);
  n->text = nullptr;
}

}  // namespace

const ObjectHooks* OBJ_GetHooks() { return &gHooks; }

void OBJ_SetHooks(const ObjectHooks* hooks) {
  gHooks = hooks ? *hooks : kDefaults;
  // Filling the gaps here lets callers such as FreeMesh call an entry without testing it for null.
  FillNulls(&gHooks);
}

// The saved copy is made in the initialiser, before the body replaces the table.
ObjHooksScope::ObjHooksScope(const ObjectHooks& hooks) : saved_(gHooks) { OBJ_SetHooks(&hooks); }
// The saved table had its gaps filled when it was installed, so it is put back directly. Nested
// scopes must end in reverse order to restore the right table.
ObjHooksScope::~ObjHooksScope() { gHooks = saved_; }

// Frees only what the type's record owns; the object itself stays. Types without a case have
// nothing freed here.
void FreeObjectTypeData(GrObjectHandle obj) {
  switch (OBJ_Type(obj)) {
    case GROBJ_MESH: FreeMesh(obj); break;
    case GROBJ_TEXT: FreeText(obj); break;
    case GROBJ_RASTER: FreeRaster(obj); break;
    case GROBJ_INFONODE: FreeInfoNode(obj); break;
    case GROBJ_CALLOUT: gHooks.freeCalloutItem(obj); break;
    default: break;
  }
}

