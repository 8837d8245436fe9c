// fecallouts.cpp: the callouts of a parts catalogue as a script reads them:
// how many there are and their ids, their labels, the objects each points
// at, and the callouts that point at an object (fedocmethods.h). A callout
// is named by the id of its label, its first live text object.
#include <string>

#include "engine/document/model/bomlist.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fedocmethods.h"
#include "engine/frontend/feobjects.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// The callouts of the document whose labels have information, in walk order.
struct CalloutWalk {
  int32_t index;  // the position sought; -1 counts them all
  int32_t count;
  GrObjectHandle found;
};
bool CalloutVisitor(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<CalloutWalk*>(context);
  const GrObjectHandle text = FindCalloutText(obj);
  if (!text || !OBJ_Info(text)) return true;
  if (w->count == w->index) {
    w->found = text;
    return false;
  }
  ++w->count;
  return true;
}
CalloutWalk WalkCallouts(DocumentRecord* doc, int32_t index) {
  CalloutWalk w{index, 0, nullptr};
  WalkDocument(doc, CalloutVisitor, kWalkAll | kWalkHiddenLayers | kWalkLockedLayers,
               OBJ_TypeBit(GROBJ_CALLOUT), &w);
  return w;
}

// The callout the object of field A is or lies in.
GrObjectHandle CallCallout(FE_MethodCall* call, DocumentRecord** doc) {
  *doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  GrObjectHandle obj = *doc && !fragment.empty() ? FE_FindFragmentObject(*doc, fragment, kFromRoot) : nullptr;
  if (!obj) return nullptr;
  if (OBJ_Type(obj) == GROBJ_CALLOUT) return obj;
  const GrObjectHandle parent = OBJ_Header(obj)->parent;
  return parent && OBJ_Type(parent) == GROBJ_CALLOUT ? parent : nullptr;
}

// The BOM item whose objects a callout points at, or null.
const BomItem* CalloutItem(GrObjectHandle callout, DocumentRecord* doc) {
  const auto* c = OBJ_Rec<GrCalloutObject>(callout);
  return BOM_GetItem(c->bomId, c->bomItemId, doc);
}

// The callouts' labels that point at an object, through the BOM items its
// information names.
std::vector<GrObjectHandle> CalloutsOf(GrObjectHandle obj, DocumentRecord* doc) {
  std::vector<GrObjectHandle> out;
  const ObjectInfoHeader* h = INFO_Header(OBJ_Info(obj));
  if (!h || !h->bomConnections) return out;
  const int32_t n = CountObjectBomConnections(obj);
  const auto* pairs = static_cast<const BomConnection*>(SL_HandleData(h->bomConnections));
  for (int32_t i = 0; i < n; ++i) {
    const GrObjectHandle callout = GetBomItemCallout(pairs[i].bomId, pairs[i].itemId, doc);
    if (!callout || !OBJ_IsLive(callout)) continue;
    if (GrObjectHandle text = FindCalloutText(callout)) out.push_back(text);
  }
  return out;
}

int32_t GetCalloutCount(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  return doc ? FE_ReplyInt(call, WalkCallouts(doc, -1).count) : kEngMethodNothing;
}

// Method 87: the position is an f32; none there leaves R empty.
int32_t GetCallout(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  const float index = ENG_GetF32(call->block + kEngFieldR);
  GrObjectHandle found = nullptr;
  if (index >= 0 && index < 2147483520.0f && index == static_cast<float>(static_cast<int32_t>(index)))
    found = WalkCallouts(doc, static_cast<int32_t>(index)).found;
  return FE_ReplyText(call, found ? FE_InfoId(found) : std::u16string(), 255);
}

int32_t CalloutLabelMethod(FE_MethodCall* call) {
  DocumentRecord* doc = nullptr;
  GrObjectHandle callout = CallCallout(call, &doc);
  char16_t label[kEngFieldUnits] = {};
  if (!callout || !GetCalloutLabel(callout, doc, label, kEngFieldUnits, true, nullptr))
    return kEngMethodNothing;
  return FE_ReplyText(call, label);
}

int32_t GetCalloutTargetCount(FE_MethodCall* call) {
  DocumentRecord* doc = nullptr;
  GrObjectHandle callout = CallCallout(call, &doc);
  if (!callout) return kEngMethodNothing;
  const BomItem* item = CalloutItem(callout, doc);
  return FE_ReplyInt(call, item ? CountBomItemObjects(item) : 0);
}

int32_t GetCalloutTarget(FE_MethodCall* call) {
  DocumentRecord* doc = nullptr;
  GrObjectHandle callout = CallCallout(call, &doc);
  const BomItem* item = callout ? CalloutItem(callout, doc) : nullptr;
  const int32_t index = ENG_GetI32(call->block + kEngFieldR);
  if (!item || index < 0 || index >= CountBomItemObjects(item)) return kEngMethodNothing;
  const GrObjectHandle target = GetBomItemObjects(item)[index].object;
  if (!target || !OBJ_Info(target)) return kEngMethodNothing;
  return FE_ReplyText(call, FE_InfoId(target, 2047));
}

int32_t GetObjectCalloutCount(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  GrObjectHandle obj = doc && !fragment.empty() ? FE_FindFragmentObject(doc, fragment, kFromRoot) : nullptr;
  if (!obj) return kEngMethodNothing;
  return FE_ReplyInt(call, static_cast<int32_t>(CalloutsOf(obj, doc).size()));
}

int32_t GetObjectCallout(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  GrObjectHandle obj = doc && !fragment.empty() ? FE_FindFragmentObject(doc, fragment, kFromRoot) : nullptr;
  if (!obj) return kEngMethodNothing;
  const std::vector<GrObjectHandle> callouts = CalloutsOf(obj, doc);
  const int32_t index = ENG_GetI32(call->block + kEngFieldR);
  if (index < 0 || index >= static_cast<int32_t>(callouts.size())) return kEngMethodNothing;
  return FE_ReplyText(call, FE_InfoId(callouts[static_cast<size_t>(index)], 2047));
}

}  // namespace

std::span<const FE_MethodEntry> FE_CalloutMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodGetCalloutCount, GetCalloutCount},
      {EngMethodGetCallout, GetCallout},
      {EngMethodGetCalloutLabel, CalloutLabelMethod},
      {EngMethodGetCalloutTargetCount, GetCalloutTargetCount},
      {EngMethodGetCalloutTarget, GetCalloutTarget},
      {EngMethodGetObjectCalloutCount, GetObjectCalloutCount},
      {EngMethodGetObjectCallout, GetObjectCallout},
  };
  return kTable;
}
