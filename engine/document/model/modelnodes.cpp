// Model node paths, node overrides and animated node values.
#include "engine/document/model/modelnodes.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/strings/ostext.h"

namespace {

// Describes nodes of a model by path and keeps lists of changes to them, which can be merged,
// copied, written and read. A path runs from a top object down to the node, one element per level,
// and tells siblings of the same name apart by their place. Overrides and animated values each own
// a path and, for some, further handles, so an entry must be freed before its bytes are dropped.
// The Add functions take over the entry they are given and leave it zeroed, whether it was stored,
// merged or refused for its kind or for lack of memory. The stored forms are big-endian, and each
// reader must follow its writer field by field.
constexpr int32_t kElemSize = static_cast<int32_t>(sizeof(ModelNodePathElement));
constexpr int32_t kOvSize = static_cast<int32_t>(sizeof(ModelNodeOverride));
constexpr int32_t kAnSize = static_cast<int32_t>(sizeof(AnimatedNodeValue));

// A missing name reads as empty text, so nameless nodes can be compared like others.
const char16_t* Text(Handle h) { return h ? static_cast<const char16_t*>(SL_HandleData(h)) : u""; }

bool ValidKind(int32_t k) { return k >= 1 && k <= kOverrideLastKind; }

// The bytes left in the stream, or -1 when unknown.
int64_t Left(FileRecord* f) {
  int64_t left = 0;
  return OS_GetBytesLeft(f, &left) == 0 ? left : -1;
}
// Checks a count from the stream before memory is reserved for it. An unknown length passes, and
// the reads themselves then have to fail.
bool Fits(FileRecord* f, int64_t bytes) {
  const int64_t left = Left(f);
  return left < 0 || bytes <= left;
}

}  // namespace

// ---- paths ----------------------------------------------------------------------

int32_t ModelNodePathCount(Handle path) { return path ? SL_GetHandleSize(path) / kElemSize : 0; }
ModelNodePathElement* ModelNodePathElements(Handle path) {
  return static_cast<ModelNodePathElement*>(SL_HandleData(path));
}

// The path owns its name handles, so they go before the block that holds them.
void FreeModelNodePath(Handle path) {
  ModelNodePathElement* e = ModelNodePathElements(path);
  for (int32_t i = 0, n = ModelNodePathCount(path); i < n; ++i) SL_DisposeHandle(e[i].name);
  SL_DisposeHandle(path);
}

// A deep copy: the result shares no name handle with the source. A null path copies to null with
// success.
int DuplicateModelNodePath(Handle path, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!path) return 0;
  const int32_t n = ModelNodePathCount(path);
  Handle copy = nullptr;
  int st = SL_NewHandle(n * kElemSize, &copy, true);
  for (int32_t i = 0; st == 0 && i < n; ++i) {
    const ModelNodePathElement& s = ModelNodePathElements(path)[i];
    ModelNodePathElement& d = ModelNodePathElements(copy)[i];
    d = s;
    // The struct copy brought the source's name handle along. It is cleared before duplicating, or
    // a failure would make FreeModelNodePath dispose of the source's name.
    d.name = nullptr;
    if (s.name) st = SL_DuplicateHandle(s.name, &d.name);
  }
  if (st != 0) {
    FreeModelNodePath(copy);
    return st;
  }
  *out = copy;
  return 0;
}

namespace {
// The node name of an object: a layer's name, else its information name.
void NodeName(GrObjectHandle obj, char16_t* out) {
  out[0] = 0;
  if (OBJ_Type(obj) == GROBJ_LAYER) {
    STR_CopyBoundedW(out, OBJ_Rec<GrLayerObject>(obj)->name, kLayerNameChars);
    return;
  }
  if (OBJ_Header(obj)) GetObjectInfoName(out, OBJ_Info(obj), kInfoTextMax);
}
// A missing label and one that is not a number both give 0.
int32_t NumberLabel(GrObjectHandle obj) {
  char16_t t[kInfoTextMax + 1];
  GetObjectInfoNumberLabel(t, OBJ_Info(obj));
  int32_t v = 0;
  return t[0] && STR_ParseIntW(t, &v) ? v : 0;
}
}  // namespace

// Makes two passes up the parents: the first counts the levels and proves that top is above obj,
// the second fills the elements. When obj is top itself, the path has one element.
int BuildModelNodePath(GrObjectHandle obj, Handle* out, GrObjectHandle top) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!obj || !top) return kErrBadHandle;
  int32_t levels = 1;
  // For an object two levels below top, levels ends at 3. Running out of parents before top is an
  // error.
  for (GrObjectHandle o = obj; o != top; o = OBJ_Header(o)->parent, ++levels)
    if (!OBJ_Header(o)->parent) return kErrBadHandle;
  Handle path = nullptr;
  int st = SL_NewHandle(levels * kElemSize, &path, true);
  if (st != 0) return st;
  GrObjectHandle o = obj;
  // Filled from the back, because the climb goes upwards while element 0 must be the top object.
  for (int32_t i = levels - 1; i >= 0 && st == 0; --i, o = OBJ_Header(o)->parent) {
    char16_t name[kInfoTextMax + 1];
    NodeName(o, name);
    // The top element keeps these defaults, one sibling at position 1, since nothing beside the
    // top belongs to the path.
    ModelNodePathElement e{nullptr, 1, 1, 0};
    if (i > 0) {
      // Siblings with the same node name, and o's place among them.
      GrObjectHandle s = o;
      while (OBJ_Header(s)->previous) s = OBJ_Header(s)->previous;
      e.siblings = 0;
      for (; s; s = OBJ_Header(s)->next) {
        // Deleted siblings do not count, so deleting one changes the numbers in paths built later.
        if (!OBJ_IsLive(s)) continue;
        char16_t other[kInfoTextMax + 1];
        NodeName(s, other);
        if (ModelNodeNamesDiffer(name, other)) continue;
        ++e.siblings;
        // Positions count from 1: among Bolt, Nut, Bolt, the third object gets siblings 2 and
        // position 2.
        if (s == o) e.position = e.siblings;
      }
      e.label = NumberLabel(o);
    }
    // An empty name is stored as a null handle, which Text reads back as empty.
    if (name[0]) st = STR_NewTextHandle(&e.name, name);
    // Stored even when the name could not be made, so that the clean-up below sees the element as
    // it stands.
    ModelNodePathElements(path)[i] = e;
  }
  if (st != 0) {
    FreeModelNodePath(path);
    return st;
  }
  *out = path;
  return 0;
}

namespace {
// Length of the part before ".asm" / ".prt" when a digit follows somewhere
// after the suffix; -1 otherwise.
int32_t SuffixStem(const char16_t* s, const char16_t* suffix) {
  const char16_t* at = STR_FindNoCaseW(s, suffix);
  if (!at) return -1;
  // Both suffixes are four units long. "arm.asm;3" gives 3, while "arm.asm" gives -1 because no
  // digit follows.
  for (const char16_t* p = at + 4; *p; ++p)
    if (*p >= u'0' && *p <= u'9') return static_cast<int32_t>(at - s);
  return -1;
}
}  // namespace

// Names that are not identical still match when both have the same suffix, a digit after it and
// the same stem: "arm.prt;1" and "arm.prt;2" both have stem length 3 and count as one node.
// "arm.prt" and "arm.prt;2" differ, since the first has no digit.
bool ModelNodeNamesDiffer(const char16_t* a, const char16_t* b) {
  if (!a) a = u"";
  if (!b) b = u"";
  if (STR_CompareW(a, b) == 0) return false;
  for (const char16_t* suffix : {u".asm", u".prt"}) {
    const bool inA = STR_FindNoCaseW(a, suffix) != nullptr, inB = STR_FindNoCaseW(b, suffix) != nullptr;
    // The first suffix found in either name settles the answer; the other suffix is then not
    // looked at.
    if (!inA && !inB) continue;
    const int32_t la = SuffixStem(a, suffix), lb = SuffixStem(b, suffix);
    if (la < 0 || lb < 0 || la != lb) return true;
    return STR_CompareNW(a, b, la) != 0;
  }
  return true;
}

namespace {
// The number label takes no part, so paths that differ only in labels are equal.
bool ElementsEqual(const ModelNodePathElement& a, const ModelNodePathElement& b) {
  return a.siblings == b.siblings && a.position == b.position &&
         !ModelNodeNamesDiffer(Text(a.name), Text(b.name));
}
}  // namespace

// Two null paths are equal, both having no elements.
bool ModelNodePathsEqual(Handle a, Handle b) {
  const int32_t n = ModelNodePathCount(a);
  if (n != ModelNodePathCount(b)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!ElementsEqual(ModelNodePathElements(a)[i], ModelNodePathElements(b)[i])) return false;
  return true;
}

// True when a begins with all of b and is longer, so a path is not below itself.
bool ModelNodePathIsBelow(Handle a, Handle b) {
  const int32_t nb = ModelNodePathCount(b);
  if (nb >= ModelNodePathCount(a)) return false;
  for (int32_t i = 0; i < nb; ++i)
    if (!ElementsEqual(ModelNodePathElements(a)[i], ModelNodePathElements(b)[i])) return false;
  return true;
}

// ---- overrides -------------------------------------------------------------------

int32_t CountModelNodeOverrides(Handle list) { return list ? SL_GetHandleSize(list) / kOvSize : 0; }
ModelNodeOverride* ModelNodeOverrides(Handle list) {
  return static_cast<ModelNodeOverride*>(SL_HandleData(list));
}

// The kind decides which handle the value holds, so it must be right before this is called.
// Zeroing the entry lets a second call find nothing to free.
void FreeModelNodeOverride(ModelNodeOverride* e) {
  if (!e) return;
  FreeModelNodePath(e->path);
  if (e->kind == kOverrideAttached) SL_DisposeHandle(e->v.attached.points);
  if (e->kind == kOverrideLabel) SL_DisposeHandle(e->v.label.text);
  std::memset(e, 0, sizeof(*e));
}

void DisposeModelNodeOverrides(Handle list) {
  ModelNodeOverride* e = ModelNodeOverrides(list);
  for (int32_t i = 0, n = CountModelNodeOverrides(list); i < n; ++i) FreeModelNodeOverride(&e[i]);
  SL_DisposeHandle(list);
}

namespace {
void RemoveOverrideAt(Handle list, int32_t i) {
  // The entry's handles go first; removing the bytes only closes the gap in the list.
  FreeModelNodeOverride(&ModelNodeOverrides(list)[i]);
  SL_DeleteHandleBytes(list, kOvSize, i * kOvSize);
}
}  // namespace

int AddModelNodeOverride(Handle* list, ModelNodeOverride* e) {
  if (!list || !e) return kErrBadHandle;
  // The two old kinds exist only in stored data. ReadValue turns them into transforms, so they may
  // not enter a list.
  if (!ValidKind(e->kind) || e->kind == kOverrideOldRotate || e->kind == kOverrideOldScale) {
    FreeModelNodeOverride(e);
    return kErrBadHandle;
  }
  if (e->kind == kOverrideVisibility && *list) {
    // A new visibility on a node replaces those set on nodes below it. Going from the back keeps
    // the indexes still to come valid after a removal.
    for (int32_t i = CountModelNodeOverrides(*list) - 1; i >= 0; --i) {
      const ModelNodeOverride& o = ModelNodeOverrides(*list)[i];
      if (o.kind == kOverrideVisibility && ModelNodePathIsBelow(o.path, e->path)) RemoveOverrideAt(*list, i);
    }
  }
  // Counted after the removals above, which may have shortened the list.
  const int32_t n = CountModelNodeOverrides(*list);
  if (n > 0) {
    // Only the last entry can absorb the new one, so the order among overrides of different nodes
    // and kinds is kept.
    ModelNodeOverride& last = ModelNodeOverrides(*list)[n - 1];
    bool merged = true;
    if (last.kind == e->kind && ModelNodePathsEqual(last.path, e->path)) {
      switch (e->kind) {
        case kOverrideTranslate:
          // Translations add up: (1,0,0) followed by (0,2,0) leaves one entry (1,2,0).
          for (int k = 0; k < 3; ++k) last.v.translate[k] += e->v.translate[k];
          break;
        case kOverrideTransform:
          MTX_Multiply4(&e->v.transform, &last.v.transform, &last.v.transform);
          break;
        // Repeating one of these kinds on the same node adds nothing: the earlier entry stays and
        // the new one is freed.
        case 10: case 12: case 15: case 18: break;
        case kOverrideColor: last.v.color = e->v.color; break;
        case kOverrideValue: last.v.i = e->v.i; break;
        case kOverrideVisibility:
          last.v.visible = e->v.visible;
          // Visible is the default: no entry needs to say so.
          if (e->v.visible != 0) RemoveOverrideAt(*list, n - 1);
          break;
        // Kinds without a rule here are appended as a further entry, even for the same node.
        default: merged = false;
      }
    } else {
      merged = false;
    }
    if (merged) {
      FreeModelNodeOverride(e);
      // Hiding a node and then showing it can empty the list; the caller then gets null rather
      // than a handle of size 0.
      if (*list && SL_GetHandleSize(*list) == 0) {
        SL_DisposeHandle(*list);
        *list = nullptr;
      }
      return 0;
    }
  }
  int st = *list ? SL_AppendToHandle(*list, e, kOvSize) : SL_NewHandleFromBytes(kOvSize, list, e);
  if (st != 0) {
    FreeModelNodeOverride(e);
    return st;
  }
  // The list now owns the handles, so the caller's entry must forget them.
  std::memset(e, 0, sizeof(*e));
  return 0;
}

int DuplicateModelNodeOverride(const ModelNodeOverride* e, ModelNodeOverride* out) {
  if (!e || !out) return kErrBadHandle;
  *out = {};
  if (!ValidKind(e->kind) || e->kind == kOverrideOldRotate || e->kind == kOverrideOldScale) return kErrBadHandle;
  ModelNodeOverride c = *e;
  // Every handle copied from the source is cleared before anything can fail, so the clean-up frees
  // only what this copy made.
  c.path = nullptr;
  if (c.kind == kOverrideAttached) c.v.attached.points = nullptr;
  if (c.kind == kOverrideLabel) c.v.label.text = nullptr;
  int st = DuplicateModelNodePath(e->path, &c.path);
  if (st == 0 && e->kind == kOverrideAttached && e->v.attached.points)
    st = SL_DuplicateHandle(e->v.attached.points, &c.v.attached.points);
  if (st == 0 && e->kind == kOverrideLabel && e->v.label.text)
    st = SL_DuplicateHandle(e->v.label.text, &c.v.label.text);
  if (st != 0) {
    FreeModelNodeOverride(&c);
    return st;
  }
  *out = c;
  return 0;
}

// The copy is built through AddModelNodeOverride, so its merging rules apply again and the copy
// may have fewer entries than the source. An empty list gives null.
int DuplicateModelNodeOverrides(Handle list, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  Handle copy = nullptr;
  for (int32_t i = 0, n = CountModelNodeOverrides(list); i < n; ++i) {
    ModelNodeOverride c;
    int st = DuplicateModelNodeOverride(&ModelNodeOverrides(list)[i], &c);
    if (st == 0) st = AddModelNodeOverride(&copy, &c);
    // No entry has to be freed here: whichever of the two calls failed has left c without handles.
    if (st != 0) {
      DisposeModelNodeOverrides(copy);
      return st;
    }
  }
  *out = copy;
  return 0;
}

// ---- animated values ------------------------------------------------------------------

int32_t CountAnimatedNodeValues(Handle list) { return list ? SL_GetHandleSize(list) / kAnSize : 0; }
AnimatedNodeValue* AnimatedNodeValues(Handle list) {
  return static_cast<AnimatedNodeValue*>(SL_HandleData(list));
}

namespace {
void FreeAnimatedNodeValue(AnimatedNodeValue* e) {
  FreeModelNodePath(e->path);
  SL_DisposeHandle(e->name);
  std::memset(e, 0, sizeof(*e));
}
}  // namespace

void DisposeAnimatedNodeValues(Handle list) {
  AnimatedNodeValue* e = AnimatedNodeValues(list);
  for (int32_t i = 0, n = CountAnimatedNodeValues(list); i < n; ++i) FreeAnimatedNodeValue(&e[i]);
  SL_DisposeHandle(list);
}

int AddAnimatedNodeValue(AnimatedNodeValue* e, Handle* list) {
  if (!e || !list) return kErrBadHandle;
  // The whole list is searched, not just its end, so each pair of path and name keeps a single
  // entry.
  for (int32_t i = 0, n = CountAnimatedNodeValues(*list); i < n; ++i) {
    AnimatedNodeValue& o = AnimatedNodeValues(*list)[i];
    if (!ModelNodePathsEqual(o.path, e->path) || STR_CompareW(Text(o.name), Text(e->name)) != 0) continue;
    // A value of 2 with 3 added becomes 5, and setting 1 then makes it 1. A mode not listed leaves
    // the value alone.
    switch (e->mode) {
      case kAnimAdd: o.value += e->value; break;
      case kAnimSet: o.value = e->value; break;
      case kAnimReset4:
      case kAnimReset8: o.value = 0; break;
      default: break;
    }
    // The entry takes the newest mode even where the value did not change.
    o.mode = e->mode;
    FreeAnimatedNodeValue(e);
    return 0;
  }
  const int st = *list ? SL_AppendToHandle(*list, e, kAnSize) : SL_NewHandleFromBytes(kAnSize, list, e);
  if (st != 0) {
    FreeAnimatedNodeValue(e);
    return st;
  }
  std::memset(e, 0, sizeof(*e));
  return 0;
}

int DuplicateAnimatedNodeValues(Handle list, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  Handle copy = nullptr;
  for (int32_t i = 0, n = CountAnimatedNodeValues(list); i < n; ++i) {
    const AnimatedNodeValue& s = AnimatedNodeValues(list)[i];
    AnimatedNodeValue c{nullptr, nullptr, s.value, s.mode};
    // Until AddAnimatedNodeValue is called the copy c belongs to this loop, which frees it on
    // failure; from then on that function answers for it.
    int st = DuplicateModelNodePath(s.path, &c.path);
    if (st == 0 && s.name) st = SL_DuplicateHandle(s.name, &c.name);
    if (st == 0) st = AddAnimatedNodeValue(&c, &copy);
    else FreeAnimatedNodeValue(&c);
    if (st != 0) {
      DisposeAnimatedNodeValues(copy);
      return st;
    }
  }
  *out = copy;
  return 0;
}

namespace {
// Suspensions in force (the user-interface thread's alone).
int gOverridePauses = 0;
}  // namespace

bool DOC_OverrideRecordingSuspended() { return gOverridePauses > 0; }
// A count rather than a flag lets pauses nest: with two alive it is 2, and recording stays
// suspended until both are gone.
DOC_OverrideRecordingPause::DOC_OverrideRecordingPause() { ++gOverridePauses; }
DOC_OverrideRecordingPause::~DOC_OverrideRecordingPause() { --gOverridePauses; }

// Records the value in the nearest linked-file group above the object that has a model state. When
// there is none, nothing is recorded and the result is still 0.
int SetAnimatedNodeValue(GrObjectHandle obj, const char16_t* name, int32_t mode, double value) {
  if (!obj || !name) return kErrBadHandle;
  GrObjectHandle group = OBJ_Header(obj)->parent;
  for (; group; group = OBJ_Header(group)->parent) {
    const int t = OBJ_Type(group);
    const GrObjectHeader* g = OBJ_Header(group);
    // An ancestor that is neither a group nor an object with sub-objects ends the climb, so a
    // value does not reach past it.
    if (t != GROBJ_GROUP && t != GROBJ_3DGROUP && !g->subObjects) return 0;
    if (MVS_State(OBJ_ModelState(group)) &&
        (OBJ_Rec<GrGroupObject>(group)->containerFlags & kContainerLinkedFile))
      break;
  }
  if (!group) return 0;
  AnimatedNodeValue e{nullptr, nullptr, value, mode};
  // The path starts at the linked group, not at the document, so it stays valid wherever that
  // group is moved.
  int st = BuildModelNodePath(obj, &e.path, group);
  if (st == 0) st = STR_NewTextHandle(&e.name, name);
  if (st != 0) {
    FreeAnimatedNodeValue(&e);
    return st;
  }
  ModelViewState* s = MVS_State(OBJ_ModelState(group));
  // Adding the first value creates the list, so the handle is kept in a local and written back to
  // the state afterwards.
  Handle list = s->nodeValues;
  st = AddAnimatedNodeValue(&e, &list);
  MVS_State(OBJ_ModelState(group))->nodeValues = list;
  return st;
}

// ---- stored forms -------------------------------------------------------------------

namespace {

// Stores the element count, then for each element the name, siblings, position and label. A null
// path is stored as count 0, which ReadPath turns back into null.
int WritePath(FileRecord* f, Handle path, bool wide) {
  const int32_t n = ModelNodePathCount(path);
  int st = OS_WriteLongBE(f, n);
  for (int32_t i = 0; i < n && st == 0; ++i) {
    const ModelNodePathElement e = ModelNodePathElements(path)[i];
    st = OS_WriteTextHandle(e.name, f, wide);
    if (st == 0) st = OS_WriteLongBE(f, e.siblings);
    if (st == 0) st = OS_WriteLongBE(f, e.position);
    if (st == 0) st = OS_WriteLongBE(f, e.label);
  }
  return st;
}

int ReadPath(FileRecord* f, Handle* out, bool wide) {
  *out = nullptr;
  int32_t n = 0;
  int st = OS_ReadLongBE(f, &n);
  if (st != 0) return st;
  // Each element takes at least its count word and three numbers.
  if (n < 0 || !Fits(f, int64_t{n} * 16)) return n < 0 ? kErrBadHandle : kErrEndOfData;
  if (n == 0) return 0;
  st = SL_NewHandle(n * kElemSize, out, true);
  for (int32_t i = 0; i < n && st == 0; ++i) {
    Handle name = nullptr;
    st = OS_ReadTextHandle(f, &name, wide, 0);
    // Placed in the element before the status is looked at, so the clean-up below reaches it as
    // well.
    ModelNodePathElements(*out)[i].name = name;
    int32_t v[3] = {};
    if (st == 0) st = OS_ReadLongsBE(v, f, 3);
    ModelNodePathElement& e = ModelNodePathElements(*out)[i];
    e.siblings = v[0];
    e.position = v[1];
    e.label = v[2];
  }
  if (st != 0) {
    FreeModelNodePath(*out);
    *out = nullptr;
  }
  return st;
}

// Takes 24 bytes: four values, the reference and the tint, four bytes each.
int WriteColorSpec(FileRecord* f, const ColorSpec& c) {
  int st = OS_WriteFloat32sBE(c.values, f, 4);
  if (st == 0) st = OS_WriteLongBE(f, c.reference);
  if (st == 0) st = OS_WriteFloat32BE(f, c.tint);
  return st;
}
int ReadColorSpec(FileRecord* f, ColorSpec* c) {
  int st = OS_ReadFloat32sBE(c->values, f, 4);
  if (st == 0) st = OS_ReadLongBE(f, &c->reference);
  if (st == 0) st = OS_ReadFloat32BE(f, &c->tint);
  return st;
}

int WriteByte(FileRecord* f, uint8_t b) { return OS_WriteBytes(f, &b, 1); }

}  // namespace

int WriteModelNodeOverride(FileRecord* f, const ModelNodeOverride* e, int32_t version, bool wide) {
  if (!f || !e || !ValidKind(e->kind) || e->kind == kOverrideOldRotate || e->kind == kOverrideOldScale)
    return kErrBadHandle;
  // For older versions these kinds write nothing, not even the kind, and still return 0.
  if ((e->kind == kOverrideValue || e->kind == kOverrideLastKind) && version < 2594) return 0;
  // Up to version 1792 a visibility entry is stored as kind 5 with its path alone; the visible
  // byte is not written.
  const bool oldVisibility = e->kind == kOverrideVisibility && version <= 1792;
  int st = OS_WriteLongBE(f, oldVisibility ? 5 : e->kind);
  if (st == 0) st = WritePath(f, e->path, wide);
  if (st != 0 || oldVisibility) return st;
  const auto& v = e->v;
  // The order of fields in each case must stay the same as in ReadValue.
  switch (e->kind) {
    case kOverrideTranslate: return OS_WriteFloat32sBE(v.translate, f, 3);
    case kOverrideTransform: return OS_WriteFloat64sBE(v.transform.m, f, 16);
    case 9:
      st = OS_WriteLongBE(f, v.k9.i);
      if (st == 0) st = WriteByte(f, v.k9.b);
      if (st == 0) st = OS_WriteFloat32sBE(v.k9.f, f, 3);
      return st;
    case kOverrideAttached: {
      // A point is two floats, 8 bytes: a handle of 24 bytes gives n = 3 and 6 floats.
      const int32_t n = v.attached.points ? SL_GetHandleSize(v.attached.points) / 8 : 0;
      st = OS_WriteLongBE(f, n);
      if (st == 0 && n) st = OS_WriteFloat32sBE(static_cast<const float*>(SL_HandleData(v.attached.points)), f, n * 2);
      if (st == 0) st = OS_WriteLongBE(f, v.attached.i);
      if (st == 0) st = OS_WriteFloat64sBE(v.attached.a.m, f, 16);
      if (st == 0) st = OS_WriteFloat64sBE(v.attached.b.m, f, 16);
      if (st == 0) st = OS_WriteFloat32sBE(v.attached.f, f, 4);
      return st;
    }
    case kOverrideLabel:
      // The label text is written wide whatever the wide argument says, and ReadValue reads it the
      // same way.
      st = OS_WriteTextHandle(v.label.text, f, true);
      if (st == 0) st = OS_WriteLongBE(f, v.label.i);
      if (st == 0) st = OS_WriteFloat64sBE(v.label.m.m, f, 9);
      return st;
    case kOverrideColor: return WriteColorSpec(f, v.color);
    case kOverrideVisibility: return WriteByte(f, v.visible);
    case kOverrideValue: return OS_WriteLongBE(f, v.i);
    // Other kinds consist of the kind and the path alone.
    default: return 0;
  }
}

namespace {
int ReadValue(FileRecord* f, ModelNodeOverride* e) {
  auto& v = e->v;
  int st = 0;
  switch (e->kind) {
    case kOverrideTranslate: return OS_ReadFloat32sBE(v.translate, f, 3);
    case kOverrideOldRotate: {
      float axis[3];
      double angle;
      st = OS_ReadFloat32sBE(axis, f, 3);
      if (st == 0) st = OS_ReadFloat64BE(f, &angle);
      if (st != 0) return st;
      // The stored angle is in degrees: 90 becomes about 1.5708.
      const double rad = angle * 0.01745329252;
      Matrix4 m = kIdentityMatrix4;
      // An axis within 0.0001 of a positive coordinate axis uses the plain rotation. Others, such
      // as (-1,0,0), turn about the given axis through the origin.
      if (std::fabs(axis[0] - 1) < 0.0001) {
        MTX_RotateX4(rad, &m);
      } else if (std::fabs(axis[1] - 1) < 0.0001) {
        MTX_RotateY4(rad, &m);
      } else if (std::fabs(axis[2] - 1) < 0.0001) {
        MTX_RotateZ4(rad, &m);
      } else {
        const FloatPoint3D p{axis[0], axis[1], axis[2]}, o{0, 0, 0};
        MTX_RotateAboutAxis4(&m, &p, rad, &o);
      }
      // From here on the entry is an ordinary transform, which AddModelNodeOverride accepts and
      // can merge with others.
      e->kind = kOverrideTransform;
      v.transform = m;
      return 0;
    }
    case kOverrideOldScale: {
      float s[3];
      st = OS_ReadFloat32sBE(s, f, 3);
      if (st != 0) return st;
      Matrix4 m = kIdentityMatrix4;
      // An old scale becomes a matrix in the same way, so no scale entry reaches a list.
      MTX_Scale4(s[0], s[1], s[2], &m);
      e->kind = kOverrideTransform;
      v.transform = m;
      return 0;
    }
    case kOverrideTransform: return OS_ReadFloat64sBE(v.transform.m, f, 16);
    case 9:
      st = OS_ReadLongBE(f, &v.k9.i);
      if (st == 0) st = OS_ReadBytes(f, &v.k9.b, 1);
      if (st == 0) st = OS_ReadFloat32sBE(v.k9.f, f, 3);
      return st;
    case kOverrideAttached: {
      int32_t n = 0;
      st = OS_ReadLongBE(f, &n);
      if (st != 0) return st;
      if (n < 0) return kErrBadHandle;
      // The count is checked against the bytes left before the points are given memory.
      if (!Fits(f, int64_t{n} * 8)) return kErrEndOfData;
      if (n > 0) {
        // Stored directly in the entry, so a later failure lets ReadModelNodeOverride free it.
        st = SL_NewHandle(n * 8, &v.attached.points, true);
        if (st == 0) st = OS_ReadFloat32sBE(static_cast<float*>(SL_HandleData(v.attached.points)), f, n * 2);
      }
      if (st == 0) st = OS_ReadLongBE(f, &v.attached.i);
      if (st == 0) st = OS_ReadFloat64sBE(v.attached.a.m, f, 16);
      if (st == 0) st = OS_ReadFloat64sBE(v.attached.b.m, f, 16);
      if (st == 0) st = OS_ReadFloat32sBE(v.attached.f, f, 4);
      return st;
    }
    case kOverrideLabel:
      st = OS_ReadTextHandle(f, &v.label.text, true, 0);
      if (st == 0) st = OS_ReadLongBE(f, &v.label.i);
      if (st == 0) st = OS_ReadFloat64sBE(v.label.m.m, f, 9);
      return st;
    case kOverrideColor: return ReadColorSpec(f, &v.color);
    case kOverrideVisibility: return OS_ReadBytes(f, &v.visible, 1);
    case kOverrideValue: return OS_ReadLongBE(f, &v.i);
    default: return 0;
  }
}
}  // namespace

int ReadModelNodeOverride(FileRecord* f, ModelNodeOverride* out, bool wide) {
  if (!f || !out) return kErrBadHandle;
  *out = {};
  int32_t kind = 0;
  int st = OS_ReadLongBE(f, &kind);
  // Kind 0 is an empty entry: reading ends after it with success and out stays zeroed.
  if (st != 0 || kind == 0) return st;
  if (!ValidKind(kind)) return kErrBadHandle;
  // Set before the value is read, because FreeModelNodeOverride needs the kind to find handles of
  // a value that was only partly read.
  out->kind = kind;
  st = ReadPath(f, &out->path, wide);
  if (st == 0) st = ReadValue(f, out);
  if (st != 0) FreeModelNodeOverride(out);
  return st;
}

// Mode and value come first, then the name and last the path; ReadAnimatedNodeValue relies on this
// order.
int WriteAnimatedNodeValue(FileRecord* f, const AnimatedNodeValue* e, bool wide) {
  if (!f || !e) return kErrBadHandle;
  int st = OS_WriteLongBE(f, e->mode);
  if (st == 0) st = OS_WriteFloat64BE(f, e->value);
  if (st == 0) st = OS_WriteTextHandle(e->name, f, wide);
  if (st == 0) st = WritePath(f, e->path, wide);
  return st;
}

int ReadAnimatedNodeValue(FileRecord* f, AnimatedNodeValue* out, bool wide) {
  if (!f || !out) return kErrBadHandle;
  *out = {};
  int st = OS_ReadLongBE(f, &out->mode);
  if (st == 0) st = OS_ReadFloat64BE(f, &out->value);
  if (st == 0) st = OS_ReadTextHandle(f, &out->name, wide, 0);
  if (st == 0) st = ReadPath(f, &out->path, wide);
  // out was zeroed at the start, so this frees just the handles read before the failure.
  if (st != 0) FreeAnimatedNodeValue(out);
  return st;
}
