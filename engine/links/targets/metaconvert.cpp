// metaconvert.cpp: the replacement texts of companion files (metaconvert.h).
#include "engine/links/targets/metaconvert.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textobject.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/xcfreader.h"
#include "qor_common/strings/ostext.h"

namespace {

Handle NodeInfo(GrObjectHandle obj) { return obj ? OBJ_Info(obj) : nullptr; }

struct Replacement {
  GrObjectHandle target;
  std::u16string text;
};

struct TextWalk {
  GrObjectHandle root;
  std::vector<Replacement> found;
};

// The element's text: its "#text" children and "br" line ends in document
// order, line ends then made carriage returns.
std::u16string ElementText(GrObjectHandle node) {
  std::u16string text;
  for (GrObjectHandle c : DomChildren(node)) {
    if (OBJ_Type(c) == GROBJ_INFONODE) {
      text += DomOwnedText(OBJ_Rec<GrInfoNodeObject>(c)->text);
    } else if (IsAuthoringElement(c, u"br")) {
      text += STR_GetLineEndW();
    }
  }
  std::vector<char16_t> buffer(text.begin(), text.end());
  buffer.push_back(0);
  STR_NormaliseLineEndsW(buffer.data());
  return std::u16string(buffer.data());
}

void CollectTextContent(GrObjectHandle obj, TextWalk* walk) {
  if (!IsAuthoringElement(obj, u"textContent")) return;
  ObjectInfoAttribute apsid{};
  if (!FindObjectInfoAttribute(NodeInfo(obj), u"apsid", &apsid) || apsid.type != INFOATTR_STRING) return;
  const std::u16string id = DomOwnedText(apsid.value.h);
  GrObjectHandle target = id.empty() ? nullptr : FindObjectByInfoId(walk->root, id.c_str());
  if (target) walk->found.push_back({target, ElementText(obj)});
}

// The text a group is made of: the last of the group's first child's list
// when the first child is a text, else of the first child's children.
GrObjectHandle GroupText(GrObjectHandle group) {
  GrObjectHandle first = OBJ_FirstChild(group);
  if (!first) return nullptr;
  GrObjectHandle list =
      OBJ_Type(first) == GROBJ_TEXT ? first : GrObjectHandle{OBJ_FirstChild(first)};
  GrObjectHandle last = OBJ_LastInList(list);
  return OBJ_Type(last) == GROBJ_TEXT ? last : nullptr;
}

bool IsUnder(GrObjectHandle obj, GrObjectHandle owner) {
  for (GrObjectHandle p = obj; p; p = OBJ_Header(p)->parent)
    if (p == owner) return true;
  return false;
}

// The text takes the new text and the group's place and information; the
// rest of the group goes. Pending replacements aimed at the group move to
// the text; those aimed inside the deleted rest are dropped.
int ReplaceGroupByText(GrObjectHandle group, const std::u16string& text, std::vector<Replacement>* pending) {
  GrObjectHandle t = GroupText(group);
  if (!t) return kNoErr;
  const int status = SetTextObjectString(t, text.c_str());
  if (status != kNoErr) return status;
  // The text's side record is made now, so that taking the group's
  // information below cannot fail halfway through the exchange.
  if ((OBJ_Info(group) || OBJ_Info(t)) &&
      (!OBJ_ExtraSlot(t, kObjInfo) || !OBJ_ExtraSlot(group, kObjInfo)))
    return kErrMemory;
  UnlinkObject(nullptr, t);
  ReplaceObject(nullptr, t, group);
  for (Replacement& r : *pending) {
    if (r.target == group) r.target = t;
    else if (IsUnder(r.target, group)) r.target = nullptr;
  }
  Handle old = OBJ_Info(t);
  OBJ_SetInfo(t, OBJ_Info(group));
  OBJ_SetInfo(group, old);
  DeleteObject(&group, nullptr, false);
  return kNoErr;
}

}  // namespace

bool IsAuthoringElement(GrObjectHandle obj, const char16_t* name) {
  Handle info = NodeInfo(obj);
  if (!info) return false;
  char16_t uri[kInfoTextMax + 1] = {};
  GetObjectInfoNamespace(uri, info, kInfoTextMax);
  if (!IsAuthoringNamespace(uri)) return false;
  char16_t type[kInfoTextMax + 1] = {};
  GetObjectInfoType(type, info, kInfoTextMax);
  return !name || STR_CompareW(type, name) == 0;
}

int ConvertTextContent(DocumentRecord* doc) {
  if (!doc) return kErrBadHandle;
  TextWalk walk{DomRoot(doc), {}};
  if (!walk.root) return kErrBadHandle;
  // Every object, layers included: an element directly under a companion
  // file's root is kept as a layer, and hidden or locked ones count too.
  for (GrObjectHandle o = OBJ_DocState(doc)->drawing; o; o = NextInTree(o)) CollectTextContent(o, &walk);
  for (size_t i = 0; i < walk.found.size(); ++i) {
    const Replacement r = walk.found[i];
    if (!r.target) continue;  // inside a group an earlier replacement deleted
    int status = kNoErr;
    if (OBJ_Type(r.target) == GROBJ_TEXT) {
      status = SetTextObjectString(r.target, r.text.c_str());
      if (status == kErrBadHandle) status = kNoErr;  // an empty text keeps the old one
    } else if (OBJ_Type(r.target) == GROBJ_GROUP) {
      status = ReplaceGroupByText(r.target, r.text, &walk.found);
      if (status == kErrBadHandle) status = kNoErr;
    }
    if (status != kNoErr) return status;
  }
  return kNoErr;
}
