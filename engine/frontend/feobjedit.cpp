// feobjedit.cpp: method 69, a new text object a script places, and method
// 70, objects a script deletes (feobjects.h).
#include <cmath>
#include <string>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "qor_common/gdi/font/fontlist.h"

namespace {

// The whole number a token holds; 0 when it holds none.
int32_t Number(const std::u16string& token) {
  // Leading blanks and one sign are accepted, and reading stops at the first character that is not
  // a digit: " -12pt" gives -12.
  int64_t v = 0;
  size_t i = token.find_first_not_of(u" \t");
  if (i == std::u16string::npos) return 0;
  bool negative = false;
  if (token[i] == u'-' || token[i] == u'+') negative = token[i++] == u'-';
  // The limit is tested before a digit is added, so at most six significant digits are taken and
  // the value cannot exceed 999999: "12345678" stops at 123456.
  for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9' && v < 100000; ++i)
    v = v * 10 + (token[i] - u'0');
  return static_cast<int32_t>(negative ? -v : v);
}

// "font;size;style;alignment".
struct TextFormat {
  // -1 means that no font was named; CreateText then leaves the text's default font in place.
  int32_t fontId = -1;
  int32_t size = 0, style = 0, alignment = 0;
};
TextFormat ParseFormat(const std::u16string& text) {
  std::vector<std::u16string> tokens;
  size_t at = 0;
  // The test includes the end of the text so that a trailing separator still yields an empty last
  // token: "a;" gives "a" and "".
  while (at <= text.size()) {
    const size_t end = text.find(u';', at);
    tokens.push_back(text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  TextFormat f;
  if (!tokens.empty() && !tokens[0].empty()) f.fontId = FNT_GetFontID(tokens[0].c_str());
  // Missing tokens keep their zeros and tokens after the fourth are ignored. ";12;1;2" names no
  // font and gives size 12, style 1 and alignment 2.
  if (tokens.size() > 1) f.size = Number(tokens[1]);
  if (tokens.size() > 2) f.style = Number(tokens[2]);
  if (tokens.size() > 3) f.alignment = Number(tokens[3]);
  return f;
}

// What field A says of the new object: "name(x)" its name, "id(x)" its id,
// any other text its id.
int NameNewObject(Handle info, const std::u16string& a) {
  auto inside = [&](size_t prefix) {
    // Takes what stands between the prefix and the first ')', or all the rest when there is none:
    // "name(pump)x" gives "pump".
    std::u16string v = a.substr(prefix);
    const size_t close = v.find(u')');
    return close == std::u16string::npos ? v : v.substr(0, close);
  };
  if (a.compare(0, 5, u"name(") == 0) return SetObjectInfoName(info, inside(5).c_str());
  if (a.compare(0, 3, u"id(") == 0) return SetObjectInfoId(info, inside(3).c_str());
  return SetObjectInfoId(info, a.c_str());
}

int32_t CreateText(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  if (!doc) return kEngMethodNothing;
  const TextFormat format = ParseFormat(FE_CallText(call, kEngFieldB));
  const std::u16string text = FE_CallText(call, kEngFieldC);
  // Field R brings x and, four bytes on, y. Both must be read before the reply puts the new
  // object's id into the same field.
  const float x = ENG_GetF32(call->block + kEngFieldR), y = ENG_GetF32(call->block + kEngFieldR + 4);
  GrObjectHandle layer = GetStandardLayer(doc);
  int32_t result = kEngMethodNothing;
  if (layer && !text.empty() && std::isfinite(x) && std::isfinite(y)) {
    ObjDocumentScope scope(doc);
    TextAttributes attrs;
    InitTextAttributes(&attrs);
    const FloatPoint3D position{x, y, 0};
    // The object is made with default attributes; the script's format is filled into attrs
    // afterwards and reaches it through ApplyTextAttributesToTree.
    GrObjectHandle obj = NewTextObject(&position, nullptr, text.c_str(), &attrs);
    if (obj) {
      AddToLayer(layer, obj);
      OBJ_GetHooks()->selectObject(obj, kSelSelected, false, 0);
      // Style and alignment are applied in any case, as 0 and left when the format omits them.
      // Font and size join the mask only when given, so their defaults survive.
      int32_t mask = kTextAttrFace | kTextAttrAlignment;
      attrs.styleInfo.style.face = static_cast<uint16_t>(format.style);
      attrs.styleInfo.alignment = format.alignment == 1   ? kTEAlignCentre
                                  : format.alignment == 2 ? kTEAlignRight
                                                          : kTEAlignLeft;
      // The same three cases in a second coding: 1 for centre, -1 for right, 0 for left. It has to
      // stay in step with the alignment set above.
      attrs.hAlign = format.alignment == 1 ? 1 : format.alignment == 2 ? -1 : 0;
      if (format.fontId >= 0) {
        attrs.styleInfo.style.fontId = static_cast<uint16_t>(format.fontId);
        mask |= kTextAttrFont;
      }
      // A text of no size would not show: a size must be given to be taken.
      if (format.size > 0) {
        attrs.styleInfo.style.size = static_cast<float>(format.size);
        mask |= kTextAttrSize;
      }
      ApplyTextAttributesToTree(obj, &attrs, mask);
      Handle info = nullptr;
      int status = NewObjectInfoWithAutoId(&info, OBJ_Header(obj)->id);
      // From here status carries the first failure, and later steps run only while it is kNoErr.
      // Information that could not be attached belongs to no object and is disposed of here.
      if (status == kNoErr && OBJ_SetInfo(obj, info) != kNoErr) {
        DisposeObjectInfo(info);
        info = nullptr;
        status = kErrMemory;
      }
      if (status == kNoErr) status = MakeAutoIdUnique(obj, doc);
      const std::u16string a = FE_CallText(call, kEngFieldA);
      // The automatic id is in place before field A is looked at. An empty A keeps it, and
      // "name(x)" adds a name beside it, so the reply still has an id to report.
      if (status == kNoErr && !a.empty()) status = NameNewObject(info, a);
      if (status != kNoErr) {
        // The text is already in the layer, so a failed setup has to take it out again. The list
        // head is passed by address and written back to the layer in case the removal changed it.
        GrObjectHandle head = OBJ_FirstChild(layer);
        DeleteObject(&obj, &head, false);
        (void)OBJ_SetFirstChild(layer, head);
      } else {
        UpdateGroupBounds(layer);
        // Returns the id the object ended up with, which lets the script name it in later calls.
        ENG_PutText(call->block + kEngFieldR, kEngFieldUnits, FE_InfoId(obj).c_str());
        WriteReplyBlock(call);
        result = kEngMethodDone;
      }
    }
  }
  FE_RedrawAfterChange(call);
  return result;
}

// Method 70: the object of the id, else every object of the name, marked
// deleted. The root, the standard and background layers and layers that
// must stay are kept; a query is refused.
int32_t DeleteObjects(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  const std::u16string fragment = FE_CallText(call, kEngFieldA);
  if (!doc || fragment.empty() || FE_IsQuery(fragment)) return kEngMethodNothing;
  std::vector<GrObjectHandle> targets;
  // The result can be ignored: a fragment that does not parse leaves targets empty, and the call
  // then ends at the test of the deleted count.
  FE_FragmentTargets(doc, fragment, kFromRoot, &targets);
  int32_t deleted = 0;
  for (GrObjectHandle obj : targets) {
    // The live test comes at each target's turn, after the earlier deletions, so an object one of
    // those has already marked is not deleted and counted again.
    if (obj == doc->objects.root || !OBJ_IsLive(obj)) continue;
    if (OBJ_Type(obj) == GROBJ_LAYER) {
      const auto* l = OBJ_Rec<GrLayerObject>(obj);
      // Layers skipped here are not counted; if nothing else was named, the method answers
      // kEngMethodNothing.
      if (l->kind != kLayerOrdinary || l->locked == 2) continue;
    }
    // The parent is noted before the deletion, because its bounds are recomputed afterwards and
    // the object's header should not be relied on by then.
    const GrObjectHandle parent = OBJ_Header(obj)->parent;
    GrObjectHandle var = obj;
    DeleteObject(&var, nullptr, true);
    ++deleted;
    if (parent) UpdateGroupBounds(parent);
  }
  // Without a deletion there is neither a redraw nor a notification.
  if (!deleted) return kEngMethodNothing;
  FE_RedrawAfterChange(call);
  // An attached global view is also marked for re-rendering, since its image would still show the
  // deleted objects.
  FE_NotifyGlobalView(call->header.docWindow, FE_CallDocument(call), true);
  return kEngMethodDone;
}

}  // namespace

std::span<const FE_MethodEntry> FE_ObjectEditMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodCreateText, CreateText},
      {EngMethodDeleteObject, DeleteObjects},
  };
  return kTable;
}
