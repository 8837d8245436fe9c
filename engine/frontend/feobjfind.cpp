// feobjfind.cpp: the document and the objects a method call names, and the
// reply and redraw helpers the scripted methods share (feobjects.h).
#include <algorithm>

#include "base/qorassert.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feseams.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/strings/ostext.h"

namespace {

// Every walk of a search: hidden and locked layers too, deleted objects never.
constexpr int32_t kSearchFlags = kWalkAll | kWalkHiddenLayers | kWalkLockedLayers | kWalkEditLocked;

GrObjectHandle SearchStart(DocumentRecord* doc, FE_SearchFrom from) {
  // This start is the chain of layers itself, so the root object is not among the objects
  // searched.
  if (from == kFromFirstList) return doc->objects.drawing;
  // A record shown in a window has its root linked to the drawing first.
  return DOC_FindDocumentWindow(doc) ? GetDocRootObject(doc) : doc->objects.root;
}

// The id and name a fragment names. A text without "id(" or "name(" and
// without parentheses is a bare id (with or without '#').
bool ParseFragment(const std::u16string& fragment, std::u16string* id, std::u16string* name) {
  char16_t i[kInfoTextMax + 1] = {}, n[kInfoTextMax + 1] = {};
  const int status = ParseObjectFragment(fragment.c_str(), i, n);
  if (status == kNoErr) {
    *id = i;
    *name = n;
    return true;
  }
  // Only this one status lets the text pass as a bare id. A parenthesis shows that a form was
  // meant, so "foo(x)" is refused instead of being searched as an id.
  if (status != kErrBadHandle || fragment.find(u'(') != std::u16string::npos) return false;
  // "#valve" and "valve" both give the id "valve"; a lone '#' leaves nothing and is refused below.
  std::u16string bare = fragment[0] == u'#' ? fragment.substr(1) : fragment;
  // An id that is too long is refused rather than cut, since the cut text could match another
  // object.
  if (bare.empty() || bare.size() > static_cast<size_t>(kInfoTextMax)) return false;
  *id = bare;
  // With the name empty, callers skip their name search: a bare text is never tried as a name.
  name->clear();
  return true;
}

// The context handed through WalkObjectList to CollectByName. Both pointers are borrowed and must
// outlive the walk.
struct NameWalk {
  const char16_t* name;
  std::vector<GrObjectHandle>* out;
};
bool CollectByName(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<NameWalk*>(context);
  const Handle info = OBJ_Info(obj);
  // Returning true keeps the walk going. It does so after a match too, because all objects of the
  // name are wanted.
  if (!info) return true;
  char16_t v[kInfoTextMax + 1] = {};
  GetObjectInfoName(v, info, kInfoTextMax);
  // An object whose information has an empty name is passed over without a comparison.
  if (v[0] && STR_CompareW(v, w->name) == 0) w->out->push_back(obj);
  return true;
}

}  // namespace

DocumentRecord* FE_CallDocument(const FE_MethodCall* call) {
  // Resolved where the request entered; a handler that opens or closes a
  // document sets the call's anew (FE_SetCallDocument).
  QOR_ASSERT(call->doc == FE_ResolveDocument(call->header.docWindow));
  return call->doc;
}

bool FE_CallLive(const FE_MethodCall* call) {
  return call->doc || FE_IsLiveDocument(call->header.docWindow);
}

std::u16string FE_CallText(const FE_MethodCall* call, size_t field) {
  char16_t text[kEngFieldUnits] = {};
  // The string is built from the returned length, so an empty field gives an empty string, which
  // the handlers test for.
  const size_t n = ENG_GetText(call->block + field, kEngFieldUnits, text);
  return std::u16string(text, n);
}

bool FE_IsQuery(const std::u16string& fragment) {
  // The word counts anywhere in the text and in any letter case. Callers ask this before
  // ParseFragment, so such a text is never taken as an id or a name.
  return STR_FindNoCaseW(fragment.c_str(), u"qoreval(") != nullptr;
}

GrObjectHandle FE_FindFragmentObject(DocumentRecord* doc, const std::u16string& fragment,
                                     FE_SearchFrom from) {
  if (!doc || fragment.empty()) return nullptr;
  const GrObjectHandle start = SearchStart(doc, from);
  if (FE_IsQuery(fragment)) {
    std::vector<GrObjectHandle> found;
    // A query marks its matches in the document it searches.
    ObjDocumentScope scope(doc);
    FE_GetLinkServices()->queryObjects(start, fragment.c_str(), &found);
    // The first live result wins, in the order the query returned them; results with the deleted
    // mark are passed over.
    for (GrObjectHandle o : found)
      if (OBJ_IsLive(o)) return o;
    return nullptr;
  }
  std::u16string id, name;
  if (!ParseFragment(fragment, &id, &name)) return nullptr;
  GrObjectHandle obj = nullptr;
  if (!id.empty()) obj = FindObjectByInfoId(start, id.c_str());
  // The name is a fallback: "id(a),name(b)" gives the object with id a, and the first object named
  // b only when no a is found.
  if (!obj && !name.empty()) obj = FindNextObjectByInfoName(start, name.c_str(), nullptr);
  return obj;
}

bool FE_FragmentTargets(DocumentRecord* doc, const std::u16string& fragment, FE_SearchFrom from,
                        std::vector<GrObjectHandle>* out) {
  if (!doc || fragment.empty()) return false;
  const GrObjectHandle start = SearchStart(doc, from);
  if (FE_IsQuery(fragment)) {
    std::vector<GrObjectHandle> found;
    // A query marks its matches in the document it searches.
    ObjDocumentScope scope(doc);
    FE_GetLinkServices()->queryObjects(start, fragment.c_str(), &found);
    // Duplicates are dropped against all of out, including what the caller had put there: results
    // A, B, A add A and B once.
    for (GrObjectHandle o : found)
      if (OBJ_IsLive(o) && std::find(out->begin(), out->end(), o) == out->end()) out->push_back(o);
    // True even without a match. False is kept for a missing document or a fragment that cannot be
    // read, so callers must look at out to learn whether anything was found.
    return true;
  }
  std::u16string id, name;
  if (!ParseFragment(fragment, &id, &name)) return false;
  if (!id.empty()) {
    // An object found by its id ends the search, even when the fragment also gives a name that
    // others carry.
    if (GrObjectHandle obj = FindObjectByInfoId(start, id.c_str())) {
      out->push_back(obj);
      return true;
    }
  }
  if (!name.empty()) {
    NameWalk w{name.c_str(), out};
    // The flags bring in objects on hidden and locked layers, so a script can name what the user
    // cannot see or edit.
    WalkObjectList(nullptr, start, CollectByName, kSearchFlags, kAllTypesMask, &w);
  }
  return true;
}

std::u16string FE_InfoId(GrObjectHandle obj, int32_t max) {
  // One unit more than max leaves room for the terminator.
  std::u16string v(static_cast<size_t>(max) + 1, u'\0');
  GetObjectInfoId(v.data(), OBJ_Header(obj) ? OBJ_Info(obj) : nullptr, max);
  // Shrinks the buffer to the text before its first zero; without this the string would keep all
  // max + 1 units and compare unequal to the same text. With max 255, "ab" goes from 256 units to
  // 2.
  v.resize(std::char_traits<char16_t>::length(v.c_str()));
  return v;
}

std::u16string FE_InfoName(GrObjectHandle obj, int32_t max) {
  std::u16string v(static_cast<size_t>(max) + 1, u'\0');
  GetObjectInfoName(v.data(), OBJ_Header(obj) ? OBJ_Info(obj) : nullptr, max);
  v.resize(std::char_traits<char16_t>::length(v.c_str()));
  return v;
}

int32_t FE_ReplyText(FE_MethodCall* call, const std::u16string& text, size_t max) {
  // Whatever max a caller passes, one unit of the field is left for the terminator.
  const std::u16string cut = text.substr(0, std::min(max, kEngFieldUnits - 1));
  // The reply overwrites field R, where some methods receive an argument, so a handler must have
  // read that argument before it replies.
  ENG_PutText(call->block + kEngFieldR, kEngFieldUnits, cut.c_str());
  WriteReplyBlock(call);
  return kEngMethodDone;
}

int32_t FE_ReplyInt(FE_MethodCall* call, int32_t value) {
  ENG_PutI32(call->block + kEngFieldR, value);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

int32_t FE_ReplyFloat(FE_MethodCall* call, float value) {
  ENG_PutF32(call->block + kEngFieldR, value);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

void FE_RedrawAfterChange(const FE_MethodCall* call) {
  const uint32_t w = call->header.docWindow;
  DocumentRecord* doc = FE_CallDocument(call);
  // Asks for a live window rather than a record: a window without one still gets its redraw, with
  // a null document.
  if (!FE_CallLive(call)) return;
  // The cache is dropped even while drawing is suspended, so that a later redraw does not show the
  // state before the change.
  if (doc) doc->cacheValid = 0;
  if (call->header.suspendDrawing == 0) PostDocRedraw(w, doc, true);
}

void FE_DropGlobalViewImage(DocumentRecord* doc) {
  if (!doc) return;
  if (GPort image = doc->globalViewImage) {
    OSG_DisposePort(image);
    // Clearing the pointer makes a second call harmless and keeps the disposed image from being
    // used.
    doc->globalViewImage = nullptr;
  }
}

bool FE_NotifyGlobalView(uint32_t docWindow, DocumentRecord* doc, bool rerender) {
  if (!doc || !doc->globalViewWindow) return false;
  // The mark is set before the notification goes out, so whoever reacts to it already finds the
  // image due for rendering.
  if (rerender) doc->globalViewDirty = 1;
  FE_NotifyControl(docWindow, EngNotifyGlobalViewChanged, 15);
  return true;
}
