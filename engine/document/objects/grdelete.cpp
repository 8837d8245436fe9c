// grdelete.cpp: deleting objects with everything they own, deleting the
// selected points of paths, and purging empty groups.
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grinternal.h"
#include "engine/document/records/grobject.h"
#include "engine/document/records/grpathstore.h"
#include "platform/tick/ptick.h"

namespace {

// Frees obj and everything it owns once its children are gone: what
// deleting an object does after unlinking it.
void FreeObjectOwnings(GrObjectHandle obj) {
  const ObjectHooks* hooks = OBJ_GetHooks();
  hooks->selectObject(obj, 0, false, 0);
  hooks->removeFromBomItems(obj);
  FreeObjectTypeData(obj);
  if (OBJ_Info(obj)) {
    hooks->disposeInfo(OBJ_Info(obj));
    OBJ_SetInfo(obj, nullptr);
  }
  if (OBJ_Sequences(obj)) hooks->disposeSequences(obj);
  if (OBJ_AnimState(obj)) hooks->disposeAnimState(obj);
  if (OBJ_ModelState(obj)) {
    hooks->disposeModelState(OBJ_ModelState(obj));
    OBJ_SetModelState(obj, nullptr);
  }
  // The rare segment data of a path or an ellipse is part of it, whatever
  // frees its type; its handle is in the side record freed next.
  if (GRP_HasSide(OBJ_Type(obj))) GRP_Free(obj);
  OBJ_FreeExtras(obj);
  hooks->releaseDisplayLists(obj);
  // A keyed fill owns its definition; without this a hatching fill with a
  // reference point or colours would outlive its object.
  OBJ_ClearFill(obj);
  if (OBJ_Type(obj) == GROBJ_CALLOUT) {
    SL_DisposeHandle(OBJ_Rec<GrCalloutObject>(obj)->shapeFill.definition);
    TextAttributes& t = OBJ_Rec<GrCalloutObject>(obj)->text;
    if (t.styleInfo.tabStops != TE_MixedHandle()) SL_DisposeHandle(t.styleInfo.tabStops);
  }
  SL_DisposeHandle(obj);
}

// Frees every member of the chain from first with its children, leaving
// the links between them as they are: they all go. Each member's children
// are taken from it before they go, so that no hook run for one of them
// finds a freed sibling through its owner.
void DisposeChain(GrObjectHandle first) {
  for (GrObjectHandle p = first; p;) {
    PTK_Tick();
    const GrObjectHandle next = OBJ_Header(p)->next;
    if (GrObjectHandle kids = OBJ_TakeChildren(p)) DisposeChain(kids);
    FreeObjectOwnings(p);
    p = next;
  }
}

}  // namespace

void DeleteObject(GrObjectHandle* var, GrObjectHandle* listHead, bool markOnly) {
  if (!var) return;
  GrObjectHandle obj = *var;
  *var = nullptr;
  if (!obj || !SL_HandleData(obj)) return;
  if (markOnly) {
    OBJ_GetHooks()->selectObject(obj, 0, false, 0);
    OBJ_Header(obj)->state = kObjDeleted;
    return;
  }
  UnlinkObject(listHead, obj);
  OBJ_EditChildren(obj, [](GrObjectHandle* kids) { DeleteObjectList(kids, false, false, false); });
  FreeObjectOwnings(obj);
}

void OBJ_DisposeWholeTree(GrObjectHandle* first) {
  if (!first || !*first) return;
  const GrObjectHandle chain = *first;
  *first = nullptr;
  QOR_ASSERT(!OBJ_Header(chain)->previous);
  const int32_t saved = EngineStateFlags;
  EngineStateFlags |= kEngDeletingList;
  // The owner no longer names the chain either.
  if (GrObjectHandle owner = OBJ_Header(chain)->parent) {
    if (OBJ_FirstChild(owner) == chain) (void)OBJ_SetFirstChild(owner, nullptr);
  }
  DisposeChain(chain);
  EngineStateFlags = saved;
}

void DeleteObjectList(GrObjectHandle* listHead, bool selectedOnly, bool keepFlag, bool markOnly) {
  if (!listHead) return;
  const int32_t saved = EngineStateFlags;
  EngineStateFlags &= ~kEngDeletingList;
  if (!keepFlag) EngineStateFlags |= kEngDeletingList;
  GrObjectHandle p = *listHead;
  while (p) {
    PTK_Tick();
    GrObjectHandle next = OBJ_Header(p)->next;
    const int32_t sel = OBJ_Selection(p);
    if (!selectedOnly || (sel & kSelSelectedMask)) {
      GrObjectHandle victim = p;
      DeleteObject(&victim, listHead, markOnly);
    } else if (sel & kSelChildren) {
      OBJ_EditChildren(p, [&](GrObjectHandle* kids) { DeleteObjectList(kids, true, keepFlag, markOnly); });
    }
    p = next;
  }
  EngineStateFlags = saved;
}

void DeleteSelectedPoints(GrObjectHandle* var, GrObjectHandle* listHead) {
  if (!var || !*var) return;
  GrObjectHandle obj = *var;
  const int type = OBJ_Type(obj);
  if (type == GROBJ_GROUP || type == GROBJ_CALLOUT || type == GROBJ_INFONODE ||
      type == GROBJ_3DGROUP || type == GROBJ_LAYER) {
    return;
  }
  const int32_t sel = OBJ_Selection(obj);
  if (!(sel & kSelPoints)) return;
  ObjectDocState* s = OBJ_DocState(nullptr);
  if (s->pointSelectedCount > 0) --s->pointSelectedCount;
  OBJ_SetSelection(obj, sel & ~kSelPoints);
  if (OBJ_Header(obj)->subObjects) OBJ_GetHooks()->releaseSubObjects(obj);

  GrObjectHandle parent = OBJ_Header(obj)->parent;
  GrObjectHandle cut = nullptr;
  for (int32_t i = OBJ_PointCount(obj) - 1; i >= 0 && *var; --i) {
    if (i >= OBJ_PointCount(*var) || !OBJ_SegSelected(*var, i)) continue;
    GrObjectHandle piece = nullptr;
    const int st = RemoveObjectPoints(var, listHead, i, 1, &piece);
    if (st) {
      OBJ_DisposeList(&cut);
      return;
    }
    if (piece) PushObject(&cut, piece);
  }
  if (cut) AppendObjects(listHead, cut, parent, true);
}

void DeleteSelectedLayerObjects(GrObjectHandle* layerVar) {
  if (!layerVar || OBJ_Type(*layerVar) != GROBJ_LAYER) return;
  OBJ_EditChildren(*layerVar, [](GrObjectHandle* kids) { DeleteObjectList(kids, true, true, false); });
}

namespace {

bool KeepEmptyGroup(GrObjectHandle g) {
  const int32_t flags = OBJ_Rec<GrGroupObject>(g)->containerFlags;
  const ObjectHooks* hooks = OBJ_GetHooks();
  if (OBJ_Type(g) == GROBJ_3DGROUP && (flags & kContainerLinkedFile) &&
      (flags & kContainerModelView)) {
    return true;
  }
  if ((flags & kContainerModelParent) && (flags & kContainerModelView)) return true;
  if ((flags & kContainerModelParent) && (hooks->viewerPrefs() & 8)) return true;
  return (flags & kContainerLinkedFile) && hooks->hasModelNumber(g);
}

void PurgeEmptyGroups(GrObjectHandle* listHead) {
  GrObjectHandle p = *listHead;
  while (p) {
    PTK_Tick();
    GrObjectHandle next = OBJ_Header(p)->next;
    const int type = OBJ_Type(p);
    if (OBJ_FirstChild(p) && type != GROBJ_CALLOUT) {
      OBJ_EditChildren(p, [](GrObjectHandle* kids) { PurgeEmptyGroups(kids); });
    }
    if ((type == GROBJ_GROUP || type == GROBJ_3DGROUP) && !OBJ_FirstChild(p) &&
        !KeepEmptyGroup(p)) {
      GrObjectHandle victim = p;
      DeleteObject(&victim, listHead, false);
    }
    p = next;
  }
}

}  // namespace

void DeleteEmptyGroups(DocumentRecord* doc) {
  for (GrObjectHandle layer = OBJ_DocTopLevel(OBJ_DocState(doc)); layer;
       layer = OBJ_Header(layer)->next) {
    if (OBJ_Type(layer) != GROBJ_LAYER) continue;
    OBJ_EditChildren(layer, [](GrObjectHandle* kids) { PurgeEmptyGroups(kids); });
  }
}
