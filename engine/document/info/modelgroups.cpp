// Model groups: finding, making and organising them.
//
// OrganiseModelGroups walks every list below the layers. Each group whose
// state has a model number takes the next number of a counter that starts
// at the first number free in the document:
//   - a group showing a referenced file gets a new model group before it,
//     and it and every later sibling showing a file under the same old
//     number move into that group as plain groups with the new number;
//   - a group holding its own model data with later siblings of the same
//     old number gets a new model group carrying a copy of its state; it and
//     those siblings lose their states and move in;
//   - a group alone with its number keeps it, renumbered, as a model group.
// Only the first model group made or kept stays measured through its model.
// Numbers held by models the walk does not enter (inside another model) are
// never given out again.
#include "engine/document/info/modelgroups.h"

#include <string>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr int32_t kModelGroupNameString = 4116;

bool IsGroup(GrObjectHandle obj) {
  const int t = OBJ_Type(obj);
  return t == GROBJ_GROUP || t == GROBJ_3DGROUP;
}
int32_t& Flags(GrObjectHandle g) { return OBJ_Rec<GrGroupObject>(g)->containerFlags; }
ModelViewState* OwnState(GrObjectHandle obj) {
  return IsGroup(obj) ? MVS_State(OBJ_ModelState(obj)) : nullptr;
}

// Numbers the walk leaves as they are: states below a numbered group (the
// walk does not go into a model) and below deleted objects.
void CollectKeptNumbers(GrObjectHandle first, bool kept, std::vector<int32_t>* out) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    const ModelViewState* s = MVS_State(OBJ_ModelState(o));
    if (kept && s && s->modelNumber > 0) out->push_back(s->modelNumber);
    const bool model = IsGroup(o) && s && s->modelNumber >= 1;
    CollectKeptNumbers(OBJ_FirstChild(o), kept || model || OBJ_Header(o)->state == kObjDeleted,
                       out);
  }
}

struct Organiser {
  int32_t counter = 0;
  std::vector<int32_t> kept;           // numbers never given out
  std::vector<GrObjectHandle> groups;  // made or kept, in order
  int status = 0;

  int32_t NextNumber() {
    // A number still held by a model the walk leaves alone would be shared.
    for (;;) {
      const int32_t n = counter++;
      bool held = false;
      for (int32_t k : kept) held |= k == n;
      if (!held) return n;
    }
  }

  // The object leaves the list and joins the model group as a plain group.
  void MoveIn(GrObjectHandle* head, GrObjectHandle obj, GrObjectHandle group) {
    UnlinkObject(head, obj);
    Flags(obj) &= ~kContainerModelView;
    OBJ_Header(obj)->type = GROBJ_GROUP;
    AddChildren(group, obj, false);
  }

  // Returns the object the walk goes on after.
  GrObjectHandle Organise(GrObjectHandle* head, GrObjectHandle obj, ModelViewState* s) {
    const int32_t old = s->modelNumber;
    const int32_t number = NextNumber();
    const bool linked = Flags(obj) & kContainerLinkedFile;
    auto same = [&](GrObjectHandle o) {
      const ModelViewState* t = OwnState(o);
      return t && t->modelNumber == old && ((Flags(o) & kContainerLinkedFile) != 0) == linked;
    };
    bool shared = linked;
    if (!linked)
      for (GrObjectHandle o = OBJ_Header(obj)->next; o && !shared; o = OBJ_Header(o)->next) shared = same(o);
    if (!shared) {
      s->modelNumber = number;
      Flags(obj) |= kContainerModelParent;
      groups.push_back(obj);
      return obj;
    }
    GrObjectHandle group = nullptr;
    status = NewModelGroup(OBJ_Type(obj), Flags(obj) & kContainerModelView, &group);
    if (status != 0) return nullptr;
    if (!linked) {
      Handle copy = nullptr;
      status = DuplicateModelViewState(OBJ_ModelState(obj), &copy);
      if (status != 0) {
        OBJ_DisposeList(&group);
        return nullptr;
      }
      MVS_State(copy)->modelNumber = number;
      if (OBJ_SetModelState(group, copy) != 0) {
        DisposeModelViewState(copy);
        OBJ_DisposeList(&group);
        return nullptr;
      }
    }
    InsertObjectsBefore(head, group, obj);
    for (GrObjectHandle o = obj, n; o; o = n) {
      n = OBJ_Header(o)->next;
      if (!same(o)) continue;
      if (linked) {
        OwnState(o)->modelNumber = number;
      } else {
        DetachModelViewState(o);
      }
      MoveIn(head, o, group);
    }
    RecomputeObjectBounds(group);
    groups.push_back(group);
    return group;
  }

  void Walk(GrObjectHandle* head) {
    for (GrObjectHandle o = *head; o && status == 0;) {
      ModelViewState* s = OBJ_Header(o)->state == kObjDeleted ? nullptr : OwnState(o);
      if (s && s->modelNumber >= 1) {
        // The pieces moved into a model group are not walked again.
        o = Organise(head, o, s);
        if (!o) return;
      } else if (OBJ_Header(o)->state != kObjDeleted && OBJ_FirstChild(o)) {
        OBJ_EditChildren(o, [&](GrObjectHandle* head) { Walk(head); });
      }
      o = OBJ_Header(o)->next;
    }
  }
};

}  // namespace

GrObjectHandle FindFirstModelGroup(GrObjectHandle first, int32_t* number) {
  if (number) *number = 0;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    const GrObjectHeader* h = OBJ_Header(o);
    if (h->state == kObjDeleted) continue;
    if (h->type == GROBJ_3DGROUP && (Flags(o) & kContainerModelView) && (Flags(o) & kContainerModelParent)) {
      const ModelViewState* s = MVS_State(OBJ_ModelState(o));
      if (!s && OBJ_HeaderFirstChild(h) && IsGroup(OBJ_HeaderFirstChild(h)) && (Flags(OBJ_HeaderFirstChild(h)) & kContainerLinkedFile))
        s = MVS_State(OBJ_ModelState(OBJ_HeaderFirstChild(h)));
      if (s && s->modelNumber > 0) {
        if (number) *number = s->modelNumber;
        return o;
      }
    }
    if (GrObjectHandle f = FindFirstModelGroup(OBJ_HeaderFirstChild(h), number)) return f;
  }
  return nullptr;
}

bool MakeModelGroup(GrObjectHandle obj) {
  if (!IsGroup(obj) || !HasModelNumber(obj)) return false;
  OBJ_Header(obj)->type = GROBJ_3DGROUP;
  OBJ_Header(obj)->editLock = 0;
  Flags(obj) |= kContainerModelView;
  return OBJ_FirstChild(obj) != nullptr;
}

int SetModelGroupInfo(GrObjectHandle group) {
  if (!OBJ_Header(group)) return kErrBadHandle;
  Handle info = nullptr;
  int st = NewObjectInfoWithAutoId(&info, OBJ_Header(group)->id);
  if (st != 0) return st;
  char16_t name[kStringResourceChars];
  if (OS_LoadStringResource(name, kModelGroupNameString) != 0 || !name[0]) STR_CopyBoundedW(name, u"Set", 3);
  st = SetObjectInfoName(info, name);
  if (st != 0) {
    DisposeObjectInfo(info);
    return st;
  }
  DisposeObjectInfo(OBJ_Info(group));
  if (OBJ_SetInfo(group, info) != 0) {  // then the group had none
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  return 0;
}

int NewModelGroup(int16_t type, bool keepModelView, GrObjectHandle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (type != GROBJ_GROUP && type != GROBJ_3DGROUP) return kErrBadHandle;
  GrObjectHandle g = NewGroupObject();
  if (!g) return kErrMemory;
  OBJ_Header(g)->type = type;
  Flags(g) = kContainerModelParent | (keepModelView ? kContainerModelView : 0);
  const int st = SetModelGroupInfo(g);
  if (st != 0) {
    OBJ_DisposeList(&g);
    return st;
  }
  *out = g;
  return 0;
}

GrObjectHandle OrganiseModelGroups(DocumentRecord* doc) {
  if (!doc) return nullptr;
  GrObjectHandle root = doc->objects.root;
  if (root && OBJ_Type(root) == GROBJ_3DGROUP) return root;
  // Model groups made here need ids for their automatic names.
  const bool suspended = EngineStateFlags & kEngIdsSuspended;
  SetObjectIdsEnabled(true);
  Organiser org;
  org.counter = NextFreeModelNumber(1, doc->objects.drawing);
  for (GrObjectHandle layer = doc->objects.drawing; layer; layer = OBJ_Header(layer)->next)
    CollectKeptNumbers(OBJ_FirstChild(layer), false, &org.kept);
  // Layers are never model groups: the walk starts in each layer.
  for (GrObjectHandle layer = doc->objects.drawing; layer; layer = OBJ_Header(layer)->next)
    OBJ_EditChildren(layer, [&](GrObjectHandle* head) { org.Walk(head); });
  for (size_t i = 1; i < org.groups.size(); ++i) Flags(org.groups[i]) &= ~kContainerModelView;
  SetObjectIdsEnabled(!suspended);
  if (root) RecomputeObjectBounds(root);
  return FindFirstModelGroup(doc->objects.drawing, nullptr);
}
