// grlist.cpp: linking and unlinking objects in sibling lists. Only the
// common header's links are touched, so records that begin with it can be
// linked here too.
#include <utility>

#include "base/qorassert.h"
#include "engine/document/records/grobject.h"
#include "platform/tick/ptick.h"

uint64_t gObjTreeEdits = 1;

namespace {

GrObjectHeader* H(GrObjectHandle h) { return OBJ_Header(h); }

GrObjectHandle WalkToEnd(GrObjectHandle first) {
  GrObjectHandle last = first;
  while (last && H(last)->next) {
    PTK_Tick();
    last = H(last)->next;
  }
  return last;
}

}  // namespace

int OBJ_ReserveChildren(GrObjectHandle h) {
  GrObjectHeader* p = OBJ_Header(h);
  if (!p || OBJ_KeepsChildren(p->type) || p->extras) return kNoErr;
  // Any slot makes the side record, which keeps the head too.
  return OBJ_ExtraSlot(h, kObjInfo) ? kNoErr : kErrMemory;
}

int OBJ_SetFirstChild(GrObjectHandle h, GrObjectHandle first) {
  GrObjectHeader* p = OBJ_Header(h);
  if (!p) return kErrBadHandle;
  ObjLink* slot = OBJ_ChildrenSlot(p);
  if (!slot) {
    if (!first) return kNoErr;  // none kept, none to keep
    if (int st = OBJ_ReserveChildren(h)) return st;
    slot = OBJ_ChildrenSlot(OBJ_Header(h));
  }
  *slot = first;
  return kNoErr;
}

GrObjectHandle OBJ_LastInList(GrObjectHandle first) {
  if (!first) return nullptr;
  // Only the head of a layer's own list: a chain cut from it keeps the
  // layer as parent but ends elsewhere.
  const GrObjectHandle owner = H(first)->parent;
  if (!owner || OBJ_Type(owner) != GROBJ_LAYER || OBJ_FirstChild(owner) != first)
    return WalkToEnd(first);
  GrLayerObject* layer = OBJ_Rec<GrLayerObject>(owner);
  if (layer->lastChildStamp == OBJ_TreeEdits()) {
    const GrObjectHandle last = layer->lastChild;
    QOR_ASSERT(last == WalkToEnd(first));
    return last;
  }
  const GrObjectHandle last = WalkToEnd(first);
  layer->lastChild = last;
  layer->lastChildStamp = OBJ_TreeEdits();
  return last;
}

void PushObject(GrObjectHandle* listHead, GrObjectHandle obj) {
  if (!listHead || !obj) return;
  GrObjectHandle old = *listHead;
  H(obj)->next = old;
  if (old) H(old)->previous = obj;
  *listHead = obj;
}

void UnlinkObject(GrObjectHandle* listHead, GrObjectHandle obj) {
  if (!obj) return;
  GrObjectHeader* o = H(obj);
  if (listHead && *listHead == obj) *listHead = o->next;
  if (o->previous) H(o->previous)->next = o->next;
  if (o->next) H(o->next)->previous = o->previous;
  // The owner names obj as its first child: its slot is there already.
  if (o->parent && OBJ_FirstChild(o->parent) == obj) (void)OBJ_SetFirstChild(o->parent, o->next);
  o->next = o->previous = o->parent = nullptr;
}

bool IsInSiblingList(GrObjectHandle first, GrObjectHandle obj) {
  if (!obj) return false;
  for (GrObjectHandle p = first; p; p = H(p)->next) {
    if (p == obj) return true;
  }
  return false;
}

void ReplaceObject(GrObjectHandle* listHead, GrObjectHandle newObj, GrObjectHandle old) {
  if (!newObj || !old || newObj == old) return;
  GrObjectHeader* o = H(old);
  GrObjectHeader* n = H(newObj);
  n->next = o->next;
  n->previous = o->previous;
  n->parent = o->parent;
  if (o->previous) H(o->previous)->next = newObj;
  if (o->next) H(o->next)->previous = newObj;
  if (o->parent && OBJ_FirstChild(o->parent) == old) (void)OBJ_SetFirstChild(o->parent, newObj);
  if (listHead && *listHead == old) *listHead = newObj;
  SetObjectsParent(OBJ_FirstChild(newObj), newObj);
  o->next = o->previous = o->parent = nullptr;
}

void ClearObjectLinks(GrObjectHandle obj) {
  if (!obj) return;
  H(obj)->next = H(obj)->previous = H(obj)->parent = nullptr;
}

void SetObjectsParent(GrObjectHandle first, GrObjectHandle parent) {
  for (GrObjectHandle p = first; p; p = H(p)->next) H(p)->parent = parent;
}

void AppendObjects(GrObjectHandle* listHead, GrObjectHandle chain, GrObjectHandle parent,
                   bool atFront) {
  if (!listHead || !chain) return;
  // One walk of the chain sets the parents and finds its end: a chain of a
  // whole drawing is walked once, not twice.
  GrObjectHandle last = chain;
  if (parent != OBJ_KeepParents()) {
    for (GrObjectHandle p = chain; p; p = H(p)->next) {
      H(p)->parent = parent;
      last = p;
    }
  } else if (atFront) {
    last = OBJ_LastInList(chain);
  }
  H(chain)->previous = nullptr;
  GrObjectHandle first = *listHead;
  if (!first) {
    *listHead = chain;
    return;
  }
  if (atFront) {
    H(last)->next = first;
    H(first)->previous = last;
    *listHead = chain;
  } else {
    GrObjectHandle end = OBJ_LastInList(first);
    H(end)->next = chain;
    H(chain)->previous = end;
  }
}

int AddChildren(GrObjectHandle owner, GrObjectHandle chain, bool atFront) {
  if (!owner || !chain) return kNoErr;
  // The slot first: it is the one part that can fail.
  if (int st = OBJ_ReserveChildren(owner)) return st;
  GrObjectHandle head = OBJ_FirstChild(owner);
  AppendObjects(&head, chain, owner, atFront);
  const int st = OBJ_SetFirstChild(owner, head);
  QOR_ASSERT(st == 0);
  return st;
}

int OBJ_LinkChildrenInFront(GrObjectHandle owner, GrObjectHandle first, GrObjectHandle last) {
  if (!owner || !first) return kNoErr;
  QOR_ASSERT(last && !H(last)->next);
  if (int st = OBJ_ReserveChildren(owner)) return st;
  GrObjectHandle old = OBJ_FirstChild(owner);
  H(first)->previous = nullptr;
  H(last)->next = old;
  if (old) H(old)->previous = last;
  const int st = OBJ_SetFirstChild(owner, first);
  QOR_ASSERT(st == 0);
  return st;
}

void InsertObjectsBefore(GrObjectHandle* listHead, GrObjectHandle chain, GrObjectHandle member) {
  if (!listHead || !chain) return;
  GrObjectHandle first = *listHead;
  if (!first) {
    AppendObjects(listHead, chain, nullptr, false);
    return;
  }
  if (!IsInSiblingList(first, member)) member = first;
  GrObjectHandle parent = H(member)->parent;
  if (member == first) {
    AppendObjects(listHead, chain, parent, true);
    if (parent && OBJ_FirstChild(parent) == first) (void)OBJ_SetFirstChild(parent, *listHead);
    return;
  }
  // Cut before the member, append the chain, then the rest again.
  GrObjectHandle before = H(member)->previous;
  H(before)->next = nullptr;
  H(member)->previous = nullptr;
  AppendObjects(listHead, chain, parent, false);
  AppendObjects(listHead, member, parent, false);
}

GrObjectHandle GetOwnerGroup(GrObjectHandle obj) {
  GrObjectHandle parent = obj ? H(obj)->parent : nullptr;
  if (!parent) return nullptr;
  const int type = OBJ_Type(parent);
  return type == GROBJ_LAYER || type == GROBJ_CALLOUT ? nullptr : parent;
}

void ReverseObjectTree(GrObjectHandle* listHead) {
  if (!listHead) return;
  GrObjectHandle last = nullptr;
  for (GrObjectHandle o = *listHead; o;) {
    GrObjectHeader* h = OBJ_Header(o);
    const GrObjectHandle next = h->next;
    std::swap(h->next, h->previous);
    // Layers and groups own their lists through their first child.
    if (OBJ_HeaderFirstChild(h))
      OBJ_EditChildren(o, [](GrObjectHandle* head) { ReverseObjectTree(head); });
    last = o;
    o = next;
  }
  *listHead = last;
}
