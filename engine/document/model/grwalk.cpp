// grwalk.cpp: the object walkers driven by a flag word and a type mask.
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grinternal.h"
#include "engine/document/model/grwalk.h"
#include "platform/tick/ptick.h"

namespace {

// The comparison is unsigned so that bit 31, which makes the signed word negative, also counts.
// Any of bits 28 to 31 means backward: 0x10000000 does, 0x0FFFFFFF does not.
bool Backward(int32_t flags) { return static_cast<uint32_t>(flags) >= 0x10000000u; }

GrObjectHandle Start(GrObjectHandle first, int32_t flags) {
  return Backward(flags) ? OBJ_LastInList(first) : first;
}

GrObjectHandle Step(GrObjectHandle p, int32_t flags) {
  return Backward(flags) ? OBJ_Header(p)->previous : OBJ_Header(p)->next;
}

// Descend strips these bits for members of groups, sub-objects and callouts, so a walk for
// selected objects alone gets the group and not its members.
constexpr int32_t kSelectionWalk = kWalkSelected | kWalkSelectedPoints;

// Walks the owned list of obj as the descent rules say; false when stopped.
bool Descend(GrObjectHandle obj, ObjWalkProc proc, int32_t flags, uint32_t mask, void* ctx) {
  GrObjectHeader* h = OBJ_Header(obj);
  GrObjectHandle kids = OBJ_HeaderFirstChild(h);
  if (!kids) return true;
  switch (h->type) {
    case GROBJ_GROUP:
    case GROBJ_3DGROUP:
      // The first child decides for the whole list: a layer there means that the layer rules
      // apply, with the flags passed on unchanged.
      if (OBJ_Type(kids) == GROBJ_LAYER) return WalkLayerList(kids, proc, flags, mask, ctx);
      return WalkObjectList(obj, kids, proc, flags & ~kSelectionWalk, mask, ctx);
    default:
      break;
  }
  if (h->subObjects && (flags & kWalkSubObjects)) {
    return WalkObjectList(obj, kids, proc, flags & ~kSelectionWalk, mask, ctx);
  }
  if (h->type == GROBJ_CALLOUT) return WalkObjectList(obj, kids, proc, flags & ~kSelectionWalk, mask, ctx);
  if (h->type == GROBJ_LAYER || h->type == GROBJ_TEXT) {
    // Members of layers and texts keep the selection bits, so each is tested by its own selection
    // word.
    return WalkObjectList(obj, kids, proc, flags, mask, ctx);
  }
  // Children of other types are passed over, and true lets the walk go on.
  return true;
}

}  // namespace

int IsObjectVisibleNow(GrObjectHandle obj) {
  const ObjectHooks* hooks = OBJ_GetHooks();
  if (Handle anim = OBJ_AnimState(obj)) {
    const int v = hooks->animVisibility(anim);
    // A state set by the animation wins over the object's own attribute.
    if (v != 0xFFFF) return v;
  }
  return hooks->visibilityAttribute(obj) != 0;
}

bool VisitObject(GrObjectHandle owner, GrObjectHandle obj, ObjWalkProc proc, int32_t flags,
                 uint32_t mask, void* ctx) {
  if (!obj || !proc) return true;
  const uint32_t bit = OBJ_TypeBit(OBJ_Type(obj));
  if (flags & kWalkChildrenFirst) {
    // A stop among the children also skips the callback for the object itself.
    if (!(flags & kWalkNoDescent) && !Descend(obj, proc, flags, mask, ctx)) return false;
    bool go = true;
    if (mask & bit) go = proc(obj, bit, ctx);
    EngineStateFlags |= kEngInLayerWalk;
    return go;
  }
  if (mask & bit) {
    // The edit count saves a search of the sibling list after each callback; the search is made
    // only when the count has changed.
    const uint64_t edits = OBJ_TreeEdits();
    if (!proc(obj, bit, ctx)) return false;
    // The callback took the object out of its owner's list: the walk cannot
    // follow its links any more. A callback that edited no tree did not.
    if (!(EngineStateFlags & kEngInLayerWalk) && owner && OBJ_TreeEdits() != edits &&
        !IsInSiblingList(OBJ_FirstChild(owner), obj)) {
      EngineStateFlags |= kEngInLayerWalk;
      // The object's children are not entered, but the walk goes on, since WalkObjectList took the
      // next link before the visit.
      return true;
    }
  }
  if (flags & kWalkNoDescent) return true;
  // The mask limits only the callback, so objects of unwanted types are still searched for wanted
  // ones below them.
  return Descend(obj, proc, flags, mask, ctx);
}

bool WalkObjectList(GrObjectHandle owner, GrObjectHandle first, ObjWalkProc proc, int32_t flags,
                    uint32_t mask, void* ctx) {
  for (GrObjectHandle p = Start(first, flags); p;) {
    PTK_Tick();
    // The link is read before the visit, so the callback may remove p itself but must not free the
    // object that follows it.
    GrObjectHandle next = Step(p, flags);
    GrObjectHeader* h = OBJ_Header(p);
    bool visit;
    if (h->state == kObjDeleted) {
      // Deleted objects need their own flag; kWalkAll does not bring them in.
      visit = flags & kWalkDeleted;
      if (!visit) {
        p = next;
        continue;
      }
    } else {
      if ((flags & kWalkVisibleNow) && !IsObjectVisibleNow(p)) {
        // An object hidden now is skipped together with everything below it.
        p = next;
        continue;
      }
      const int32_t sel = OBJ_Selection(p);
      visit = (flags & kWalkAll) || ((flags & kWalkEditLocked) && h->editLock) ||
              ((flags & kWalkSelected) && (sel & kSelSelectedMask)) ||
              ((flags & kWalkSelectedPoints) && (sel & kSelPoints));
      // An object that is not selected itself but has selected children is entered without being
      // passed to the callback.
      if (!visit && (sel & kSelChildren) && (flags & kSelectionWalk) && !(flags & kWalkNoDescent)) {
        if (!WalkObjectList(p, OBJ_HeaderFirstChild(h), proc, flags, mask, ctx)) return false;
      }
    }
    if (visit && !VisitObject(owner, p, proc, flags, mask, ctx)) return false;
    p = next;
  }
  return true;
}

bool WalkLayerList(GrObjectHandle firstLayer, ObjWalkProc proc, int32_t flags, uint32_t mask,
                   void* ctx) {
  // The earlier state is kept so that a nested layer walk does not clear the bit while the outer
  // one still runs.
  const bool wasSet = EngineStateFlags & kEngInLayerWalk;
  EngineStateFlags |= kEngInLayerWalk;
  bool go = true;
  for (GrObjectHandle p = Start(firstLayer, flags); p && go;) {
    GrObjectHandle next = Step(p, flags);
    bool visit;
    if (OBJ_Header(p)->state == kObjDeleted) {
      visit = flags & kWalkDeletedLayers;
    } else if (OBJ_Type(p) == GROBJ_LAYER) {
      auto* l = OBJ_Rec<GrLayerObject>(p);
      // A layer that is both hidden and locked needs both flags to be visited.
      visit = (l->visible || (flags & kWalkHiddenLayers)) && (!l->locked || (flags & kWalkLockedLayers));
    } else {
      visit = true;
    }
    // Without an owner, VisitObject makes no sibling check for members of this list.
    if (visit) go = VisitObject(nullptr, p, proc, flags, mask, ctx);
    p = next;
  }
  // A stop ends the loop through go instead of returning, so the bit is put back in that case too.
  if (!wasSet) EngineStateFlags &= ~kEngInLayerWalk;
  return go;
}

bool WalkObjects(GrObjectHandle first, ObjWalkProc proc, int32_t flags, void* ctx) {
  // Only the first object's type is looked at to choose between the two kinds of walk.
  if (OBJ_Type(first) == GROBJ_LAYER) return WalkLayerList(first, proc, flags, kAllTypesMask, ctx);
  return WalkObjectList(nullptr, first, proc, flags, kAllTypesMask, ctx);
}

bool WalkDocument(DocumentRecord* doc, ObjWalkProc proc, int32_t flags, uint32_t mask, void* ctx) {
  return WalkLayerList(OBJ_DocTopLevel(OBJ_DocState(doc)), proc, flags, mask, ctx);
}
