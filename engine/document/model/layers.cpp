// Layers, the root object and the layer table.
#include "engine/document/model/layers.h"

#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/ostext.h"

namespace {

// Keeps a document's layers as a sibling list whose head is the document state's drawing field,
// and a root group whose first child is that same head. Deleting or inserting a layer can change
// the head, so those operations point the root at it again afterwards. Layers are found by kind,
// name or active flag, and each change of a layer's content ends in UpdateGroupBounds, which
// renews parent links and the layer's box. A layer from another document passes through merging or
// renaming before it is linked in. The layer table is a separate snapshot of names, not a view of
// the list.
GrLayerObject* L(GrObjectHandle l) { return OBJ_Rec<GrLayerObject>(l); }
bool IsLayer(GrObjectHandle o) { return OBJ_Type(o) == GROBJ_LAYER; }
GrObjectHandle& First(DocumentRecord* doc) { return OBJ_DocState(doc)->drawing; }
GrObjectHandle Next(GrObjectHandle o) { return OBJ_Header(o)->next; }

void SetName(GrObjectHandle l, const char16_t* name) {
  // Clearing the whole array leaves no remains of a longer earlier name behind the new one; a null
  // name gives an empty one.
  std::memset(L(l)->name, 0, sizeof(L(l)->name));
  if (name) STR_CopyBoundedW(L(l)->name, name, kLayerNameChars);
}

void StringText(int32_t id, char16_t* out) {
  if (OS_LoadStringResource(out, id) != 0) out[0] = 0;
}

// Null counts as not in the list, so callers may read the layer's record once this returns true.
bool InList(GrObjectHandle first, GrObjectHandle layer) {
  return layer && IsInSiblingList(first, layer);
}

// Goes through the whole tree, but a deleted object is skipped together with its descendants.
void Deselect(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = Next(o)) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_GetHooks()->selectObject) OBJ_GetHooks()->selectObject(o, 0, false, 0);
    Deselect(OBJ_FirstChild(o));
  }
}

// The result is 0 or 1 whatever goes in: mode -1 turns a current 2 into 0, and another non-zero
// mode gives 1.
uint8_t ByMode(int32_t mode, uint8_t current) {
  return mode == -1 ? (current ? 0 : 1) : (mode ? 1 : 0);
}

GrObjectHandle FindKind(GrObjectHandle first, int32_t kind) {
  for (GrObjectHandle o = first; o; o = Next(o))
    if (IsLayer(o) && L(o)->kind == kind) return o;
  return nullptr;
}

}  // namespace

// With a null doc the layer stays unlinked and the caller places it, as FixStandardLayers does.
GrObjectHandle NewLayer(DocumentRecord* doc, const char16_t* name) {
  GrObjectHandle l = NewObject(0, GROBJ_LAYER);
  if (!l) return nullptr;
  SetName(l, name);
  L(l)->visible = L(l)->printable = L(l)->exportable = 1;
  if (doc) PushObject(&First(doc), l);
  return l;
}

bool AddDefaultLayers(DocumentRecord* doc) {
  char16_t name[kStringResourceChars];
  StringText(2541, name);
  GrObjectHandle bg = NewLayer(doc, name);
  if (!bg) return false;
  L(bg)->kind = kLayerBackground;
  // Keeps the background out of the tables BuildLayerTable makes in modes 1 and 2.
  L(bg)->printable = L(bg)->exportable = 0;
  RecomputeObjectBounds(bg);
  StringText(2540, name);
  GrObjectHandle std_ = NewLayer(doc, name);
  if (!std_) return false;
  L(std_)->kind = kLayerStandard;
  RecomputeObjectBounds(std_);
  SetActiveLayer(doc, std_);
  // The root comes last because it takes the list head as it is now; both layers must already be
  // in front.
  return MakeRootObject(doc) == 0;
}

// The new root is complete before the old one is touched, so a failure leaves the document with
// the root it had.
int MakeRootObject(DocumentRecord* doc) {
  GrObjectHandle root = NewGroupObject();
  if (!root) return kErrMemory;
  Handle info = nullptr;
  int st = NewObjectInfoWithAutoId(&info, OBJ_Header(root)->id);
  if (st == 0) st = SetObjectInfoId(info, kRootObjectId);
  if (st == 0 && OBJ_SetInfo(root, info) != 0) st = kErrMemory;
  if (st != 0) {
    // The root owns the information only once OBJ_SetInfo has succeeded; until then it must be
    // disposed of here.
    DisposeObjectInfo(info);
    OBJ_DisposeList(&root);
    return st;
  }
  (void)OBJ_SetFirstChild(root, First(doc));
  ObjectDocState* s = OBJ_DocState(doc);
  if (s->root) {
    OBJ_TakeChildren(s->root);  // the layers are the document's, not the root's
    DeleteObject(&s->root, nullptr, false);
  }
  s->root = root;
  return 0;
}

// For a name shorter than the field, the layer's name must also end at the same place: searching
// "Plan" needs a 0 at index 4, so "Plan 2" does not match. Deleted layers are passed over, and a
// null name finds nothing.
GrObjectHandle FindLayerByName(GrObjectHandle first, const char16_t* name) {
  for (GrObjectHandle o = first; o && name; o = Next(o))
    if (IsLayer(o) && OBJ_IsLive(o) && STR_CompareNW(L(o)->name, name, kLayerNameChars) == 0 &&
        (STR_LengthW(name) >= kLayerNameChars || L(o)->name[STR_LengthW(name)] == 0))
      return o;
  return nullptr;
}

GrObjectHandle GetStandardLayer(DocumentRecord* doc) { return FindKind(First(doc), kLayerStandard); }
GrObjectHandle GetBackgroundLayer(DocumentRecord* doc) { return FindKind(First(doc), kLayerBackground); }

GrObjectHandle GetActiveLayer(DocumentRecord* doc) {
  for (GrObjectHandle o = First(doc); o; o = Next(o))
    if (IsLayer(o) && L(o)->active) return o;
  return nullptr;
}

// Clears the flag on every other layer, which keeps at most one active. A layer that is null or
// not in the list therefore leaves none active.
void SetActiveLayer(DocumentRecord* doc, GrObjectHandle layer) {
  if (!doc) doc = OBJ_CurrentDocument();
  if (!doc) return;
  const uint16_t mode = doc->prefs.window.viewMode3D;
  // Mode 0x1 is refused here, while 0x11 and 0x10 go on.
  if ((mode & 1) && !(mode & 0x10)) return;
  for (GrObjectHandle o = First(doc); o; o = Next(o)) {
    if (!IsLayer(o)) continue;
    if (o == layer) {
      L(o)->active = 1;
      // The active layer is also made visible and unlocked.
      ShowLayer(1, doc, o);
      LockLayer(0, doc, o);
    } else {
      L(o)->active = 0;
    }
  }
}

int32_t CountLayers(DocumentRecord* doc) {
  int32_t n = 0;
  for (GrObjectHandle o = First(doc); o; o = Next(o)) n += OBJ_IsLive(o);
  return n;
}

void DeleteLayer(GrObjectHandle layer, DocumentRecord* doc) {
  if (!IsLayer(layer) || L(layer)->kind != kLayerOrdinary || L(layer)->locked == 2) return;
  if (!InList(First(doc), layer)) return;
  // Read before the deletion, after which the layer's record must not be used.
  const bool wasActive = L(layer)->active;
  GrObjectHandle var = layer;
  DeleteObject(&var, &First(doc), false);
  // If the first layer was deleted, the root would still name it as its child.
  if (OBJ_DocState(doc)->root) (void)OBJ_SetFirstChild(OBJ_DocState(doc)->root, First(doc));
  // The standard layer can take over because the kind test above keeps it from being deleted.
  if (wasActive) SetActiveLayer(doc, GetStandardLayer(doc));
}

void AddToLayer(GrObjectHandle layer, GrObjectHandle chain) {
  if (!layer || !chain) return;
  AddChildren(layer, chain, true);
  UpdateGroupBounds(layer);
}

// Without an active layer nothing is added, and the chain stays unlinked.
void AddToActiveLayer(DocumentRecord* doc, GrObjectHandle chain) { AddToLayer(GetActiveLayer(doc), chain); }

// The climb starts at obj itself, so a layer is its own answer. An object outside any layer, or
// null, gets the active layer.
GrObjectHandle GetObjectLayer(GrObjectHandle obj, DocumentRecord* doc) {
  for (GrObjectHandle o = obj; o; o = OBJ_Header(o)->parent)
    if (IsLayer(o)) return o;
  return GetActiveLayer(doc);
}

// Parent links are set before the box is measured, so a chain just moved here already belongs to
// the group.
void UpdateGroupBounds(GrObjectHandle group) {
  if (!group) return;
  SetObjectsParent(OBJ_FirstChild(group), group);
  RecomputeObjectBounds(group);
}

void ReleaseClippedChildren(GrObjectHandle obj) {
  if (!obj) return;
  GrObjectHeader* h = OBJ_Header(obj);
  GrObjectHandle kids = OBJ_HeaderFirstChild(h);
  // The search begins at the parent, since the children need a layer above the object to move to.
  GrObjectHandle layer = nullptr;
  for (GrObjectHandle o = h->parent; o && !layer; o = OBJ_Header(o)->parent)
    if (IsLayer(o)) layer = o;
  if (!kids || !layer) return;
  const ObjectHooks* hooks = OBJ_GetHooks();
  hooks->selectObject(obj, 0, false, 0);
  // The children are selected while they still hang below the object; kids keeps the head of the
  // chain for AddChildren after OBJ_TakeChildren has detached it.
  for (GrObjectHandle k = kids; k; k = OBJ_Header(k)->next) hooks->selectObject(k, 1, false, 0);
  OBJ_TakeChildren(obj);
  OBJ_Header(obj)->subObjects = 0;
  AddChildren(layer, kids, true);
  UpdateGroupBounds(layer);
}

void ShowLayer(int32_t mode, DocumentRecord* doc, GrObjectHandle layer) {
  if (!InList(First(doc), layer)) return;
  const uint8_t v = ByMode(mode, L(layer)->visible);
  if (v == L(layer)->visible) return;
  L(layer)->visible = v;
  UpdateGroupBounds(layer);
  if (v) Deselect(OBJ_FirstChild(layer));
}

void LockLayer(int32_t mode, DocumentRecord* doc, GrObjectHandle layer) {
  if (!InList(First(doc), layer)) return;
  const uint8_t v = ByMode(mode, L(layer)->locked);
  if (v == L(layer)->locked) return;
  L(layer)->locked = v;
  // Objects on a locked layer must not stay selected; unlocking leaves the selection alone.
  if (v) Deselect(OBJ_FirstChild(layer));
}

void SetLayerExportable(DocumentRecord* doc, int32_t mode, GrObjectHandle layer) {
  if (InList(First(doc), layer)) L(layer)->exportable = ByMode(mode, L(layer)->exportable);
}

// When both layers are missing, the standard layer is appended first and the background after it,
// which gives the same order as a list that only lacked the standard layer.
GrObjectHandle FixStandardLayers(GrObjectHandle first) {
  char16_t stdName[kStringResourceChars], bgName[kStringResourceChars];
  StringText(2540, stdName);
  StringText(2541, bgName);
  bool hasStd = false, hasBg = false;
  for (GrObjectHandle o = first; o; o = Next(o)) {
    if (!IsLayer(o)) continue;
    if (L(o)->kind == kLayerStandard) SetName(o, stdName), hasStd = true;
    if (L(o)->kind == kLayerBackground) SetName(o, bgName), hasBg = true;
  }
  if (!hasStd) {
    if (GrObjectHandle l = NewLayer(nullptr, stdName)) {
      L(l)->kind = kLayerStandard;
      AppendObjects(&first, l, OBJ_KeepParents(), false);
      // The background layer stays last.
      if (GrObjectHandle bg = FindKind(first, kLayerBackground)) {
        // A list A, background becomes A, background, standard by the append, then A, standard,
        // background by this move.
        UnlinkObject(&first, bg);
        AppendObjects(&first, bg, OBJ_KeepParents(), false);
      }
    }
  }
  if (!hasBg) {
    if (GrObjectHandle l = NewLayer(nullptr, bgName)) {
      L(l)->kind = kLayerBackground;
      L(l)->printable = L(l)->exportable = 0;
      AppendObjects(&first, l, OBJ_KeepParents(), false);
    }
  }
  return first;
}

// Adds the suffix text first, then tries " 1", " 2" and so on until no live layer has the name,
// the number no longer fits or the tries run out.
void RenameLayerUnique(GrObjectHandle first, char16_t* name) {
  if (!name) return;
  char16_t suffix[kStringResourceChars];
  StringText(2051, suffix);
  char16_t base[kLayerNameChars];
  STR_CopyBoundedW(base, name, kLayerNameChars);
  const int32_t nl = STR_LengthW(base), sl = STR_LengthW(suffix);
  if (nl + sl < 32) {
    STR_ConcatW(base, suffix);
  } else if (sl <= 31) {
    // Cuts the name so that it and the suffix make 31 units: with 30 and 5 units, 35 is too long,
    // so 26 are kept.
    base[31 - sl] = 0;
    STR_ConcatW(base, suffix);
  }
  STR_CopyBoundedW(name, base, kLayerNameChars);
  for (int32_t n = 1; FindLayerByName(first, name) && n < 100000; ++n) {
    char16_t num[16] = u" ";
    STR_AppendIntW(num, n, false);
    if (STR_LengthW(base) + STR_LengthW(num) >= kLayerNameChars) break;
    // Each try starts from base again, so numbers do not pile up as " 1 2".
    STR_CopyBoundedW(name, base, kLayerNameChars);
    STR_ConcatW(name, num);
  }
}

// The return value is true on every path; only merged tells whether the layer was used up. After a
// merge its handle is gone.
bool MergeLayerIntoDocument(GrObjectHandle layer, bool* merged, DocumentRecord* doc) {
  if (merged) *merged = false;
  if (!IsLayer(layer)) return true;
  ClearObjectLinks(layer);
  GrObjectHandle same = FindLayerByName(First(doc), L(layer)->name);
  // Without a name clash the layer is left as it is, even when its kind is standard or background.
  if (!same) return true;
  GrObjectHandle target = nullptr;
  if (L(layer)->kind == kLayerStandard) target = GetStandardLayer(doc);
  else if (L(layer)->kind == kLayerBackground) target = GetBackgroundLayer(doc);
  else if (STR_CompareW(L(layer)->name, kRedliningLayerName) == 0) target = same;
  if (!target) {
    RenameLayerUnique(First(doc), L(layer)->name);
    return true;
  }
  // The children are taken out first, so deleting the emptied layer does not delete them.
  if (GrObjectHandle children = OBJ_TakeChildren(layer)) AddToLayer(target, children);
  GrObjectHandle var = layer;
  DeleteObject(&var, nullptr, false);
  if (merged) *merged = true;
  return true;
}

bool InsertLayer(GrObjectHandle layer, DocumentRecord* doc) {
  if (!doc) return false;
  if (!layer) return true;
  bool merged = false;
  MergeLayerIntoDocument(layer, &merged, doc);
  if (merged) return true;
  // The document has its own standard and background layers and perhaps an active one, so the
  // newcomer gives up both roles.
  L(layer)->kind = kLayerOrdinary;
  L(layer)->active = 0;
  // Ids are settled while the incoming objects are still outside the document's list.
  MakeObjectIdsUnique(OBJ_FirstChild(layer), doc);
  PushObject(&First(doc), layer);
  if (OBJ_DocState(doc)->root) (void)OBJ_SetFirstChild(OBJ_DocState(doc)->root, First(doc));
  return true;
}

// When no layer qualifies, the result is success with a null table.
int BuildLayerTable(GrObjectHandle first, Handle* out, int32_t mode) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  GrObjectHandle last = OBJ_LastInList(first);
  for (GrObjectHandle o = last; o; o = OBJ_Header(o)->previous) {
    if (!IsLayer(o) || !OBJ_IsLive(o)) continue;
    if ((mode == 1 && !L(o)->exportable) || (mode == 2 && !L(o)->printable)) continue;
    LayerTableEntry e{};
    STR_CopyBoundedW(e.name, L(o)->name, kLayerNameChars);
    e.selected = -1;
    // The first entry creates the handle and later ones extend it.
    const int st = *out ? SL_AppendToHandle(*out, &e, sizeof(e)) : SL_NewHandleFromBytes(sizeof(e), out, &e);
    if (st != 0) {
      SL_DisposeHandle(*out);
      *out = nullptr;
      return kErrMemory;
    }
  }
  return 0;
}

// The index follows the table's order, so 0 is the last layer that qualified; a null table or name
// gives -1.
int32_t FindLayerTableEntry(Handle table, const char16_t* name) {
  const int32_t n = table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(LayerTableEntry)) : 0;
  const auto* e = static_cast<const LayerTableEntry*>(SL_HandleData(table));
  for (int32_t i = 0; i < n && name; ++i)
    if (STR_CompareW(e[i].name, name) == 0) return i;
  return -1;
}
