// feobjtree.cpp: walking the object tree and reading what objects are:
// tips, ids, names, layers, parents, children and siblings, counts and
// positions of the document's named objects, and the flags of documents
// and objects (feobjects.h).
#include <string>

#include "engine/document/model/callout.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/fetoolwords.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/device/renderdevice.h"
#include "qor_common/strings/ostext.h"

namespace {

constexpr int32_t kWalkEverything2D = kWalkAll | kWalkHiddenLayers | kWalkLockedLayers | kWalkEditLocked;

bool HasInfo(GrObjectHandle obj) { return OBJ_IsLive(obj) && OBJ_Info(obj); }

// The object of field A searched from the root; null for an empty field
// or no document.
GrObjectHandle CallObject(FE_MethodCall* call, FE_SearchFrom from = kFromRoot) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  return doc && !fragment.empty() ? FE_FindFragmentObject(doc, fragment, from) : nullptr;
}

int32_t ReplyIdOf(FE_MethodCall* call, GrObjectHandle obj) {
  return obj ? FE_ReplyText(call, FE_InfoId(obj), 255) : kEngMethodNothing;
}

std::u16string ScreenTip(GrObjectHandle obj) {
  char16_t tip[kInfoScreenTipMax + 1] = {};
  GetObjectInfoScreenTip(tip, OBJ_Info(obj));
  return tip;
}

// Method 12: the tip, id or name of an object by the selector.
int32_t GetObjectTip(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call, kFromFirstList);
  if (!obj || !OBJ_Info(obj)) return kEngMethodNothing;
  int32_t selector = ENG_GetI32(call->block + kEngFieldR);
  if (selector & 0x10) {
    if (!(INFO_Header(OBJ_Info(obj))->hotspotFlags & 1)) return kEngMethodNothing;
    selector &= ~0x10;
  }
  std::u16string answer;
  switch (selector) {
    case 0: case 1: answer = ScreenTip(obj); break;
    case 2: answer = FE_InfoId(obj, kInfoScreenTipMax); break;
    case 3: answer = ScreenTip(obj); if (answer.empty()) answer = FE_InfoId(obj); answer = answer.substr(0, 255); break;
    case 4: answer = FE_InfoName(obj); break;
    case 5: answer = ScreenTip(obj); if (answer.empty()) answer = FE_InfoName(obj); answer = answer.substr(0, 255); break;
    default: break;
  }
  if (answer.empty()) return kEngMethodNothing;
  return FE_ReplyText(call, answer);
}

// Method 13: the screen tip of every target.
int32_t SetObjectTip(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  if (!doc || fragment.empty()) return kEngMethodNothing;
  const std::u16string tip = FE_CallText(call, kEngFieldR);
  int32_t set = 0;
  {
    FE_BusyScope busy;
    std::vector<GrObjectHandle> targets;
    FE_FragmentTargets(doc, fragment, kFromFirstList, &targets);
    for (GrObjectHandle obj : targets)
      if (Handle info = OBJ_Info(obj))
        set += SetObjectInfoScreenTip(info, tip.c_str()) == kNoErr;
  }
  return set ? kEngMethodDone : kEngMethodNothing;
}

// Methods 16 to 19: the children and siblings that have information.
int32_t GetFirstChild(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next)
    if (HasInfo(c)) return ReplyIdOf(call, c);
  return kEngMethodNothing;
}

int32_t GetNextSibling(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  for (GrObjectHandle s = OBJ_Header(obj)->next; s; s = OBJ_Header(s)->next)
    if (HasInfo(s)) return ReplyIdOf(call, s);
  return kEngMethodNothing;
}

int32_t GetPreviousSibling(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  for (GrObjectHandle s = OBJ_Header(obj)->previous; s; s = OBJ_Header(s)->previous)
    if (HasInfo(s)) return ReplyIdOf(call, s);
  return kEngMethodNothing;
}

int32_t GetChildCount(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  int32_t n = 0;
  for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next) n += HasInfo(c);
  return FE_ReplyInt(call, n);
}

// Method 20: the nearest ancestor with information; a layer, whose list
// hangs under the root without naming it, answers "$ROOT".
int32_t GetParent(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  for (GrObjectHandle p = OBJ_Header(obj)->parent; p; p = OBJ_Header(p)->parent)
    if (HasInfo(p)) return ReplyIdOf(call, p);
  if (OBJ_Type(obj) == GROBJ_LAYER) return FE_ReplyText(call, kRootObjectId);
  return kEngMethodNothing;
}

int32_t GetObjectID(FE_MethodCall* call) { return ReplyIdOf(call, CallObject(call)); }

int32_t GetObjectName(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  if (OBJ_Type(obj) == GROBJ_LAYER) return FE_ReplyText(call, OBJ_Rec<GrLayerObject>(obj)->name);
  return FE_ReplyText(call, FE_InfoName(obj, 2047));
}

int32_t ObjectLayerMethod(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  GrObjectHandle layer = obj ? GetObjectLayer(obj, FE_CallDocument(call)) : nullptr;
  if (!layer || OBJ_Type(layer) != GROBJ_LAYER) return kEngMethodNothing;
  return FE_ReplyText(call, OBJ_Rec<GrLayerObject>(layer)->name);
}

// ---- the document's objects by position (methods 40 to 42) -----------------------------

struct PositionWalk {
  bool namedOnly;  // selector not 0
  int32_t index;   // the position sought; -1 counts them all
  int32_t count;
  GrObjectHandle found;
};

bool StartsWith(const std::u16string& s, const char16_t* prefix) {
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// A whole number other than 0.
bool NonZeroNumber(const std::u16string& s) {
  if (s.empty()) return false;
  bool nonZero = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] == u'-' || s[i] == u'+') && i == 0 && s.size() > 1) continue;
    if (s[i] < u'0' || s[i] > u'9') return false;
    nonZero = nonZero || s[i] != u'0';
  }
  return nonZero;
}

bool CountVisitor(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<PositionWalk*>(context);
  // A callout stands for its label; what lies inside it is the callout's.
  const GrObjectHandle parent = OBJ_Header(obj)->parent;
  if (parent && OBJ_Type(parent) == GROBJ_CALLOUT) return true;
  GrObjectHandle subject = obj;
  if (OBJ_Type(obj) == GROBJ_CALLOUT) {
    subject = FindCalloutText(obj);
    if (!subject) return true;
  }
  if (!OBJ_Info(subject)) return true;
  if (w->namedOnly) {
    const std::u16string id = FE_InfoId(subject);
    if (StartsWith(id, u"AUTOGROUP_") || StartsWith(id, u"AUTOLAYER_")) return true;
    if (!NonZeroNumber(id) && FE_InfoName(subject).empty()) return true;
  }
  if (w->count == w->index) {
    w->found = subject;
    return false;
  }
  ++w->count;
  return true;
}

PositionWalk WalkPositions(DocumentRecord* doc, float selector, int32_t index) {
  PositionWalk w{selector != 0, index, 0, nullptr};
  WalkDocument(doc, CountVisitor, kWalkEverything2D, kAllTypesMask, &w);
  return w;
}

int32_t GetObjectCount(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  const PositionWalk w = WalkPositions(doc, ENG_GetF32(call->block + kEngFieldR + 4), -1);
  return FE_ReplyInt(call, w.count);
}

// Methods 41 and 42: the position is an f32; one that is no whole number
// from 0 names nothing (R comes back unchanged).
int32_t ObjectByIndex(FE_MethodCall* call, bool id) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  const float index = ENG_GetF32(call->block + kEngFieldR);
  const float selector = ENG_GetF32(call->block + kEngFieldR + 4);
  if (index >= 0 && index < 2147483520.0f && index == static_cast<float>(static_cast<int32_t>(index))) {
    const PositionWalk w = WalkPositions(doc, selector, static_cast<int32_t>(index));
    if (w.found) return FE_ReplyText(call, id ? FE_InfoId(w.found) : FE_InfoName(w.found, 2047));
  }
  WriteReplyBlock(call);
  return kEngMethodDone;
}
int32_t GetObjectIDByIndex(FE_MethodCall* call) { return ObjectByIndex(call, true); }
int32_t GetObjectNameByIndex(FE_MethodCall* call) { return ObjectByIndex(call, false); }

// ---- flags and types ----------------------------------------------------------------------

// Method 76: 4 when the document has animations, with the 3D bit (2) of
// its content.
int32_t GetDocumentFlags(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  int32_t flags = FE_TreeHasAnimations(doc->objects.drawing) ? 4 : 0;
  flags |= static_cast<int32_t>(ClassifyDocumentContent(doc) & kContent3D);
  return FE_ReplyInt(call, flags);
}

// Method 77: 1 hotspot, 2 a 3D group or inside one (below its layer), 8 a
// callout or a child of one. Bit 4 would say the record's extension slot is
// set; no object has one here (nothing ever set it), so the slot is not
// kept and the bit stays clear.
int32_t GetObjectFlags(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  int32_t flags = 0;
  if (Handle info = OBJ_Info(obj)) flags |= INFO_Header(info)->hotspotFlags & 1;
  for (GrObjectHandle o = obj; o && OBJ_Type(o) != GROBJ_LAYER; o = OBJ_Header(o)->parent)
    if (OBJ_Type(o) == GROBJ_3DGROUP) flags |= 2;
  const GrObjectHandle parent = OBJ_Header(obj)->parent;
  if (OBJ_Type(obj) == GROBJ_CALLOUT || (parent && OBJ_Type(parent) == GROBJ_CALLOUT)) flags |= 8;
  return FE_ReplyInt(call, flags);
}

// Method 78: the type text in field C.
int32_t GetObjectType(FE_MethodCall* call) {
  GrObjectHandle obj = CallObject(call);
  if (!obj) return kEngMethodNothing;
  std::u16string type(kEngFieldUnits, u'\0');
  if (OBJ_Type(obj) == GROBJ_LAYER)
    type = u"layer";
  else
    GetObjectInfoType(type.data(), OBJ_Info(obj), kEngFieldUnits - 1);
  ENG_PutText(call->block + kEngFieldC, kEngFieldUnits, type.c_str());
  WriteReplyBlock(call);
  return kEngMethodDone;
}

}  // namespace

std::span<const FE_MethodEntry> FE_ObjectTreeMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodGetObjectTip, GetObjectTip},
      {EngMethodSetObjectTip, SetObjectTip},
      {EngMethodGetFirstChild, GetFirstChild},
      {EngMethodGetNextSibling, GetNextSibling},
      {EngMethodGetPreviousSibling, GetPreviousSibling},
      {EngMethodGetChildCount, GetChildCount},
      {EngMethodGetParent, GetParent},
      {EngMethodGetObjectID, GetObjectID},
      {EngMethodGetObjectName, GetObjectName},
      {EngMethodGetObjectLayer, ObjectLayerMethod},
      {EngMethodGetObjectCount, GetObjectCount},
      {EngMethodGetObjectIDByIndex, GetObjectIDByIndex},
      {EngMethodGetObjectNameByIndex, GetObjectNameByIndex},
      {EngMethodGetDocumentFlags, GetDocumentFlags},
      {EngMethodGetObjectFlags, GetObjectFlags},
      {EngMethodGetObjectType, GetObjectType},
  };
  return kTable;
}
