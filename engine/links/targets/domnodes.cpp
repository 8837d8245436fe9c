// domnodes.cpp: the WebCGM DOM over the object tree (domnodes.h).
#include "engine/links/targets/domnodes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/targets/linktarget.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

// Presents a document's object tree as WebCGM DOM nodes: it finds nodes by id, reports their type,
// name, children, attributes and extent, and edits their attributes. The calls that take an id
// resolve it to an object first, then work on that object's information Handle. Attributes live in
// two places, dedicated header fields (id, name, screen tip, region, view context) and a list of
// entries, so listing, setting and removing must handle both. Setting by name dispatches to the
// SetNode functions and AddNodeLink, which check their own input and can be used on a node
// directly.
Handle Info(GrObjectHandle obj) { return obj ? OBJ_Info(obj) : nullptr; }

// Null compares as the empty text, so optional arguments can be passed without a check.
bool Same(const char16_t* a, const char16_t* b) { return STR_CompareW(a ? a : u"", b ? b : u"") == 0; }
bool Empty(const char16_t* t) { return !t || !t[0]; }

// The UTF-16 text of an owned text Handle (bounded by its size).
std::u16string HandleText(Handle h) {
  if (!h) return {};
  const auto* p = static_cast<const char16_t*>(SL_HandleData(h));
  // The Handle size is in bytes and the division drops an odd last byte: 7 bytes give 3 units. A
  // text without a terminator ends here.
  const size_t cap = static_cast<size_t>(SL_GetHandleSize(h)) / sizeof(char16_t);
  size_t n = 0;
  while (n < cap && p[n]) ++n;
  return std::u16string(p, n);
}

// Only these kinds count as structures for DomNodeType and have name parts in DomNodeNamePart.
bool IsContainer(GrObjectHandle obj) {
  const int t = OBJ_Type(obj);
  return t == GROBJ_GROUP || t == GROBJ_LAYER || t == GROBJ_3DGROUP;
}

// A typed application structure: information whose type is neither empty
// nor "grobject" (the type "grobject" is never stored).
bool IsTyped(Handle info) { return info && INFO_Header(info)->type; }

std::u16string InfoId(Handle info) {
  std::u16string id;
  if (info) CopyObjectInfoId(&id, info);
  return id;
}

// Applied to the single ids of DomFirstChild and DomLastChild; the id lists that go through IdsOf
// are not cut.
std::u16string CutId(std::u16string id) {
  if (id.size() > static_cast<size_t>(kInfoTextMax)) id.resize(kInfoTextMax);
  return id;
}

// An object without information is no DOM node. DomChildren does not look below it either, so
// objects nested in it do not move up to its parent.
bool IsDomChild(GrObjectHandle obj) {
  return OBJ_IsLive(obj) && Info(obj) && !IsPictureRootInfo(obj);
}

std::vector<std::u16string> IdsOf(const std::vector<GrObjectHandle>& nodes) {
  std::vector<std::u16string> ids;
  for (GrObjectHandle n : nodes) ids.push_back(InfoId(Info(n)));
  return ids;
}

// ---- attributes in DOM order ----

enum Pseudo { kApsid, kName, kTip, kRegion, kView };
// Indexed by the Pseudo values, so both lists must keep the same order.
constexpr const char16_t* kPseudoNames[] = {u"apsid", u"name", u"screentip", u"region", u"viewcontext"};

// Lists the header fields that are set, in the fixed order in which the DOM numbers them.
// DomAttributeCount and DomAttributeItem both rely on it, which keeps the count and the indices in
// step.
std::vector<Pseudo> PseudoAttributes(GrObjectHandle node, bool isPicture) {
  std::vector<Pseudo> out;
  Handle info = Info(node);
  if (!info) return out;
  const ObjectInfoHeader* h = INFO_Header(info);
  // A typed structure other than the picture does not list its id, so its other attributes start
  // at a lower index. An untyped one with id, name and region has apsid at 0, name at 1, region at
  // 2 and its first entry at 3.
  if (h->id && (isPicture || !IsTyped(info))) out.push_back(kApsid);
  if (!isPicture && h->name) out.push_back(kName);
  if (h->screenTip) out.push_back(kTip);
  if (h->region) out.push_back(kRegion);
  if (h->viewContext) out.push_back(kView);
  return out;
}

// The value of an entry as text: texts and links as they are, numbers in
// decimal, a view port by its view name.
std::u16string EntryValue(const ObjectInfoAttribute& a) {
  switch (a.type) {
    case INFOATTR_STRING:
    case INFOATTR_LINK: return HandleText(a.value.h);
    case INFOATTR_INTEGER: {
      // The longest value, -2147483648, takes 11 characters and the terminator.
      char t[16];
      std::snprintf(t, sizeof t, "%d", a.value.i);
      return STR_Utf8ToU16(t);
    }
    case INFOATTR_REAL: {
      char t[32];
      // "%g" keeps six significant digits, so 1234567 reads as 1.23457e+06.
      std::snprintf(t, sizeof t, "%g", static_cast<double>(a.value.f));
      return STR_Utf8ToU16(t);
    }
    case INFOATTR_VIEWPORT:
      // A Handle smaller than the record gives an empty text instead of a read past its end.
      if (a.value.h && SL_GetHandleSize(a.value.h) >= static_cast<int32_t>(sizeof(InfoViewPort))) {
        const auto* v = static_cast<const InfoViewPort*>(SL_HandleData(a.value.h));
        // The search stops after 32 units, so a view name that fills the field needs no
        // terminator.
        return std::u16string(v->view, std::find(v->view, v->view + 32, u'\0'));
      }
      return {};
    default: return {};
  }
}

// The index of the first entry of that namespace URI and local name.
int32_t FindEntryNS(Handle info, const char16_t* nameSpace, const char16_t* localName) {
  const int32_t n = info ? INFO_Header(info)->attributeCount : 0;
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  for (int32_t i = 0; i < n; ++i) {
    // Entries without a namespace are skipped, so a plain attribute with the same local name is
    // not taken for the qualified one.
    if (!a[i].nameSpace) continue;
    if (HandleText(a[i].nameSpace) == (nameSpace ? nameSpace : u"") && Same(a[i].name, localName))
      return i;
  }
  return -1;
}

// ---- numbers in values ----

// Reads the numbers of a text separated by blanks, tabs, CR or LF, with '.'
// as the decimal separator; stops at the first text that is no number.
// Returns false when something other than white space follows.
bool ReadNumbers(std::u16string_view text, std::vector<double>* out) {
  // std::from_chars reads char text, hence the conversion to UTF-8. It also ignores the C locale,
  // which keeps '.' the separator everywhere.
  const std::string s = STR_U16ToUtf8(text);
  const char* p = s.data();
  const char* end = p + s.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (true) {
    while (p < end && blank(*p)) ++p;
    // A blank text ends here with true and no numbers, so a caller that needs a number must also
    // test for an empty list.
    if (p == end) return true;
    if (*p == '+') ++p;  // from_chars takes no plus sign
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc()) return false;
    out->push_back(v);
    p = r.ptr;
    // A number must end at white space or at the end of the text: "12,5" stores 12 and then fails.
    // Numbers read before a failure stay in out.
    if (p < end && !blank(*p)) return false;
  }
}

// Checks the count of coordinates, without the leading type number. A polygon needs at least three
// points. A Bezier needs 3n + 1 points: 8 numbers are 4 points and (4 - 1) % 3 is 0, while 10
// numbers are 5 points and leave 1, so they are refused.
bool RegionCountFits(int32_t kind, size_t numbers) {
  switch (kind) {
    case kRegionRect: return numbers == 4;
    case kRegionEllipse: return numbers == 6;
    case kRegionPolygon: return numbers % 2 == 0 && numbers >= 6;
    case kRegionBezier: return numbers % 2 == 0 && numbers >= 8 && (numbers / 2 - 1) % 3 == 0;
    default: return false;
  }
}

// One region value: "type n n n ..." appended to the information's region.
int AddRegionValue(Handle info, const std::u16string& value) {
  std::vector<double> numbers;
  if (!ReadNumbers(value, &numbers) || numbers.empty()) return kErrRefused;
  const double type = numbers.front();
  // The type has to be a whole number: 1.5 becomes 1 in the cast, no longer compares equal and is
  // refused.
  if (type != static_cast<int32_t>(type)) return kErrRefused;
  const auto kind = static_cast<int32_t>(type);
  if (!RegionCountFits(kind, numbers.size() - 1)) return kErrRefused;
  std::vector<FloatPoint> points;
  // Pairs start at index 1, after the type. RegionCountFits has admitted only even counts, so no
  // coordinate is left over; an ellipse's 6 numbers make 3 points.
  for (size_t i = 1; i + 1 < numbers.size(); i += 2)
    points.push_back(FloatPoint{static_cast<float>(numbers[i]), static_cast<float>(numbers[i + 1])});
  const int status = AddRegionShape(&INFO_Header(info)->region, kind, static_cast<int32_t>(points.size()),
                                    points.data());
  // Memory failure stays distinct; every other failure of AddRegionShape is reported as a refused
  // value.
  if (status == kErrMemory) return kErrMemory;
  return status == kNoErr ? kNoErr : kErrRefused;
}

// Looks the index up again after each removal, because an index found earlier need not hold once
// an entry is gone. A failed removal ends the loop, which would otherwise find the same entry
// again.
int RemoveAllLinks(Handle info) {
  for (int32_t i = FindObjectInfoAttributeIndex(info, u"linkuri"); i >= 0;
       i = FindObjectInfoAttributeIndex(info, u"linkuri")) {
    const int status = RemoveObjectInfoAttribute(i, info);
    if (status != kNoErr) return status;
  }
  return kNoErr;
}

// An attribute that is not there counts as removed.
int RemoveEntry(Handle info, const char16_t* name) {
  const int32_t i = FindObjectInfoAttributeIndex(info, name);
  return i >= 0 ? RemoveObjectInfoAttribute(i, info) : kNoErr;
}

// Does not check the value itself; SetNodeInteractivity lets only "on" and "off" through to it.
int SetOnOffAttribute(GrObjectHandle node, const char16_t* name, const char16_t* value) {
  Handle info = Info(node);
  if (!info) return kErrRefused;
  return SetNodeTextAttribute(info, name, value);
}

}  // namespace

// ---- nodes ----

GrObjectHandle DomRoot(DocumentRecord* doc) {
  GrObjectHandle root = GetDocRootObject(doc);
  if (!root) return nullptr;
  GrObjectHandle first = OBJ_FirstChild(root);
  // The picture is the root's first child when that carries the picture information; otherwise the
  // root object itself stands for the picture.
  return first && IsPictureRootInfo(first) ? first : root;
}

// Searches from the DOM root, and kDomRootId names the root itself. The child and namespace
// attribute calls use this search, while the node type, node value and application-structure calls
// use DomFindNodeFromFirst.
GrObjectHandle DomFindNode(DocumentRecord* doc, const char16_t* id) {
  if (Empty(id)) return nullptr;
  GrObjectHandle root = DomRoot(doc);
  if (Same(id, kDomRootId)) return root;
  return root ? FindObjectByInfoId(root, id) : nullptr;
}

// Starts at the document's first object instead of the DOM root, so the root id is answered
// separately before the search.
GrObjectHandle DomFindNodeFromFirst(DocumentRecord* doc, const char16_t* id) {
  if (Empty(id) || !doc) return nullptr;
  if (Same(id, kDomRootId)) return DomRoot(doc);
  GrObjectHandle first = GetDocFirstObject(doc);
  return first ? FindNextObjectByInfoId(first, id, nullptr) : nullptr;
}

int32_t DomNodeType(DocumentRecord* doc, const char16_t* id) {
  GrObjectHandle node = DomFindNodeFromFirst(doc, id);
  if (!node) return kDomNone;
  // Tested before the object type, since the root may be a container too and would otherwise be
  // reported as a structure.
  if (node == DomRoot(doc)) return kDomPicture;
  if (OBJ_Type(node) == GROBJ_INFONODE) return kDomText;
  // Plain graphics and containers without information are found by id but have no DOM node type.
  if (!IsContainer(node) || !Info(node)) return kDomNone;
  return IsTyped(Info(node)) ? kDomTypedStructure : kDomAppStructure;
}

// Gives "prefix:type" when a namespace is stored, the bare type when not, and "grobject" for an
// untyped structure. Null information gives an empty name and still true.
bool DomNodeName(Handle info, std::u16string* out) {
  out->clear();
  if (!info) return true;
  const ObjectInfoHeader* h = INFO_Header(info);
  if (!h->type) {
    *out = u"grobject";
    return true;
  }
  const std::u16string type = HandleText(h->type);
  *out = h->nameSpace ? std::u16string(h->prefix) + u":" + type : type;
  return true;
}

int DomNodeNamePart(std::u16string* out, GrObjectHandle node, int32_t part) {
  out->clear();
  if (!node || part < kDomPrefix || part > kDomNamespace) return kErrRefused;
  Handle info = Info(node);
  // A node without a namespace has no name parts: the text stays empty and the call succeeds.
  // IsTyped also rejects null information, so it must come before the header is read.
  if (!IsContainer(node) || !IsTyped(info) || !INFO_Header(info)->nameSpace) return kNoErr;
  const ObjectInfoHeader* h = INFO_Header(info);
  if (part == kDomPrefix) *out = h->prefix;
  if (part == kDomLocalName) *out = HandleText(h->type);
  if (part == kDomNamespace) *out = HandleText(h->nameSpace);
  return kNoErr;
}

std::u16string DomOwnedText(Handle h) { return HandleText(h); }

// Only text nodes have a value. Any other node that is found gives an empty text and success; an
// unknown id is refused.
int DomNodeValue(const char16_t* id, std::u16string* out, DocumentRecord* doc) {
  out->clear();
  GrObjectHandle node = DomFindNodeFromFirst(doc, id);
  if (!node) return kErrRefused;
  if (OBJ_Type(node) == GROBJ_INFONODE) *out = HandleText(OBJ_Rec<GrInfoNodeObject>(node)->text);
  return kNoErr;
}

// The length counts UTF-16 units without a terminator. A refused call gives 0, because
// DomNodeValue clears the text first.
int DomNodeValueLength(const char16_t* id, int32_t* out, DocumentRecord* doc) {
  std::u16string text;
  const int status = DomNodeValue(id, &text, doc);
  *out = static_cast<int32_t>(text.size());
  return status;
}

// ---- children ----

std::vector<GrObjectHandle> DomChildren(GrObjectHandle node) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle c = node ? OBJ_FirstChild(node) : nullptr; c; c = OBJ_Header(c)->next)
    if (IsDomChild(c)) out.push_back(c);
  // DOM order is the reverse of the sibling chain: objects chained a, b, c are returned c, b, a.
  // The first DOM child is therefore the last qualifying object of the chain.
  std::reverse(out.begin(), out.end());
  return out;
}

// Appends to out without clearing it and returns how many ids were added; an unknown id adds none.
int32_t DomChildNodes(const char16_t* id, std::vector<std::u16string>* out, DocumentRecord* doc) {
  const std::vector<std::u16string> ids = IdsOf(DomChildren(DomFindNode(doc, id)));
  out->insert(out->end(), ids.begin(), ids.end());
  return static_cast<int32_t>(ids.size());
}

int DomFirstChild(DocumentRecord* doc, const char16_t* id, std::u16string* out) {
  const std::vector<GrObjectHandle> children = DomChildren(DomFindNode(doc, id));
  *out = children.empty() ? std::u16string() : CutId(InfoId(Info(children.front())));
  return children.empty() ? kErrRefused : kNoErr;
}

int DomLastChild(DocumentRecord* doc, const char16_t* id, std::u16string* out) {
  const std::vector<GrObjectHandle> children = DomChildren(DomFindNode(doc, id));
  *out = children.empty() ? std::u16string() : CutId(InfoId(Info(children.back())));
  return children.empty() ? kErrRefused : kNoErr;
}

// Looks at direct children only, not at deeper descendants, and appends the matching ids to out.
int32_t DomElementsByTagNameNS(const char16_t* nameSpace, std::vector<std::u16string>* out,
                               DocumentRecord* doc, const char16_t* id, const char16_t* localName) {
  int32_t count = 0;
  for (GrObjectHandle c : DomChildren(DomFindNode(doc, id))) {
    // DomChildren returns only objects that have information, so the header can be read without a
    // check.
    const ObjectInfoHeader* h = INFO_Header(Info(c));
    // A missing namespace reads as empty text, so a null or empty nameSpace selects the children
    // that have none.
    if (HandleText(h->nameSpace) != (nameSpace ? nameSpace : u"")) continue;
    std::u16string local = h->type ? HandleText(h->type) : std::u16string(u"grobject");
    if (local != (localName ? localName : u"")) continue;
    out->push_back(InfoId(Info(c)));
    ++count;
  }
  return count;
}

// ---- attributes ----

int DomAttributeCount(DocumentRecord* doc, const char16_t* id, int32_t* out) {
  *out = 0;
  GrObjectHandle node = DomFindNode(doc, id);
  if (!node) return kErrRefused;
  Handle info = Info(node);
  *out = static_cast<int32_t>(PseudoAttributes(node, node == DomRoot(doc)).size()) +
         (info ? INFO_Header(info)->attributeCount : 0);
  return kNoErr;
}

// Returns the number of texts appended: 0 for no such attribute, 1 for a plain name, 3 for
// namespace, prefix and local name. The caller needs this to tell the two forms apart.
int32_t DomAttributeItem(DocumentRecord* doc, const char16_t* id, int32_t index,
                         std::vector<std::u16string>* out) {
  GrObjectHandle node = DomFindNode(doc, id);
  if (!node || index < 0) return 0;
  const std::vector<Pseudo> pseudo = PseudoAttributes(node, node == DomRoot(doc));
  if (static_cast<size_t>(index) < pseudo.size()) {
    out->push_back(kPseudoNames[pseudo[static_cast<size_t>(index)]]);
    return 1;
  }
  Handle info = Info(node);
  // Entries are numbered after the header fields: with 2 of those, index 3 is entry 1.
  const int32_t entry = index - static_cast<int32_t>(pseudo.size());
  if (!info || entry >= INFO_Header(info)->attributeCount) return 0;
  const ObjectInfoAttribute& a = INFO_Attributes(info)[entry];
  if (!a.nameSpace) {
    out->push_back(a.name);
    return 1;
  }
  out->push_back(HandleText(a.nameSpace));
  out->push_back(a.prefix);
  out->push_back(a.name);
  return 3;
}

// A missing attribute gives an empty text and success; only an unknown node is refused.
int DomGetAttributeNS(DocumentRecord* doc, const char16_t* id, const char16_t* nameSpace,
                      const char16_t* localName, std::u16string* out) {
  out->clear();
  GrObjectHandle node = DomFindNode(doc, id);
  if (!node) return kErrRefused;
  Handle info = Info(node);
  const int32_t i = FindEntryNS(info, nameSpace, localName);
  if (i >= 0) *out = EntryValue(INFO_Attributes(info)[i]);
  return kNoErr;
}

int DomSetAttributeNS(const char16_t* nameSpace, const char16_t* value, DocumentRecord* doc,
                      const char16_t* id, const char16_t* qualifiedName) {
  GrObjectHandle node = DomFindNode(doc, id);
  if (!node) return kErrRefused;
  Handle info = Info(node);
  const std::u16string qname = qualifiedName ? qualifiedName : u"";
  const size_t colon = qname.find(u':');
  // Without a colon there is no qualified name to store, and without information nowhere to store
  // it; both leave the node unchanged and report success.
  if (!info || colon == std::u16string::npos) return kNoErr;
  // Splits at the first colon, so "a:b:c" gives prefix "a" and local name "b:c".
  const std::u16string prefix = qname.substr(0, colon), local = qname.substr(colon + 1);
  return SetNodeAttributeNS(info, nameSpace, prefix.c_str(), local.c_str(), value);
}

int SetNodeAttributeNS(Handle info, const char16_t* nameSpace, const char16_t* prefix,
                       const char16_t* localName, const char16_t* value) {
  if (!info || Empty(localName)) return kErrRefused;
  // Names too long for their fixed fields are refused, not cut, since a cut name would no longer
  // match the one asked for. The >= leaves room for the terminator.
  if (STR_LengthW(prefix ? prefix : u"") >= kInfoPrefixChars || STR_LengthW(localName) >= kInfoAttrNameChars)
    return kErrRefused;
  Handle text = nullptr;
  // The new text is allocated before anything is changed, so running out of memory leaves the old
  // value in place.
  if (STR_NewTextHandle(&text, value ? value : u"") != kNoErr) return kErrMemory;
  const int32_t i = FindEntryNS(info, nameSpace, localName);
  if (i >= 0) {
    ObjectInfoAttribute& a = INFO_Attributes(info)[i];
    // Types from INFOATTR_STRING up hold a Handle in the value. Below that it is a plain number,
    // which must not be disposed of as a Handle.
    if (a.type >= INFOATTR_STRING && a.value.h) SL_DisposeHandle(a.value.h);
    STR_CopyBoundedW(a.prefix, prefix ? prefix : u"", kInfoPrefixChars);
    a.type = INFOATTR_STRING;
    a.value.h = text;
    return kNoErr;
  }
  ObjectInfoAttribute a{};
  if (!Empty(nameSpace) && STR_NewTextHandle(&a.nameSpace, nameSpace) != kNoErr) {
    SL_DisposeHandle(text);
    return kErrMemory;
  }
  STR_CopyBoundedW(a.prefix, prefix ? prefix : u"", kInfoPrefixChars);
  STR_CopyBoundedW(a.name, localName, kInfoAttrNameChars);
  a.type = INFOATTR_STRING;
  a.value.h = text;
  const int status = AddObjectInfoAttribute(info, &a);
  // When the entry was not added, its namespace and value Handles still belong to this function
  // and are released here.
  if (status != kNoErr) ClearObjectInfoAttribute(&a);
  return status;
}

// ---- application-structure attributes ----

int DomSetAppStructureAttr(const std::vector<std::u16string>& values, const char16_t* id,
                           DocumentRecord* doc, const char16_t* name) {
  if (Empty(name) || Empty(id) || values.empty() || !doc || !GetDocFirstObject(doc)) return kErrRefused;
  // The id and the layer name identify the node and cannot be changed through this call.
  if (Same(name, u"apsid") || Same(name, u"layername")) return kErrRefused;
  GrObjectHandle node = DomFindNodeFromFirst(doc, id);
  Handle info = Info(node);
  // An unknown id, or a node without information, is passed over with success.
  if (!info) return kNoErr;
  ObjDocumentScope scope(doc);  // layer locks work on the current document
  const char16_t* first = values.front().c_str();
  if (Same(name, u"screentip")) return SetNodeScreenTip(node, first);
  // Region takes every value, one shape each, and linkuri takes groups of three; the other
  // attributes use only the first value.
  if (Same(name, u"region")) return SetNodeRegions(node, values);
  if (Same(name, u"viewcontext")) return SetNodeViewContext(node, first);
  if (Same(name, u"content")) return SetNodeTextAttribute(info, u"content", first);
  if (Same(name, u"linkuri")) {
    // Links come as triples of uri, description and behaviour, so 6 values make two links. The
    // test stands before RemoveAllLinks so that an incomplete list leaves the old links untouched.
    if (values.size() % 3 != 0) return kNoErr;
    int status = RemoveAllLinks(info);
    if (status != kNoErr) return status;
    for (size_t i = 0; i < values.size(); i += 3)
      status += AddNodeLink(info, values[i].c_str(), values[i + 1].c_str(), values[i + 2].c_str());
    return status;
  }
  if (Same(name, u"interactivity")) return SetNodeInteractivity(node, first);
  // On an object that is no layer, "layerdesc" matches nothing further down and ends as success
  // without a change.
  if (Same(name, u"layerdesc") && OBJ_Type(node) == GROBJ_LAYER)
    return SetNodeTextAttribute(info, u"layerdesc", first);
  if (Same(name, u"visibility")) return SetNodeVisibility(node, first);
  return kNoErr;  // "name" and names the DOM does not set
}

int DomRemoveAppStructureAttr(DocumentRecord* doc, const char16_t* id, const char16_t* name) {
  if (Empty(name) || Same(name, u"apsid") || Same(name, u"layername")) return kErrRefused;
  GrObjectHandle node = DomFindNodeFromFirst(doc, id);
  if (!node) return kErrRefused;
  Handle info = Info(node);
  if (!info) return kNoErr;
  // Screen tip, region and view context are header fields and not entries, so each is cleared by
  // its own call; RemoveEntry would not find them.
  if (Same(name, u"screentip")) return SetObjectInfoScreenTip(info, u"");
  if (Same(name, u"region")) {
    FreeObjectInfoRegion(info);
    return kNoErr;
  }
  if (Same(name, u"viewcontext")) return SetObjectInfoViewContext(info, nullptr);
  if (Same(name, u"linkuri")) return RemoveAllLinks(info);
  // Visibility and interactivity fall back to what the object inherits.
  return RemoveEntry(info, name);
}

int DomObjectExtent(DocumentRecord* doc, const char16_t* id, float out[4]) {
  GrObjectHandle node = DomFindNodeFromFirst(doc, id);
  if (!node || !doc) return kErrRefused;
  // Recomputes the cached box with the kBoundsNoControls setting, so the result does not depend on
  // what the cache held before.
  UpdateObjectBounds(node, &doc->tables, kBoundsNoControls);
  // Taken as a copy, because the recomputation below overwrites the cached box.
  const FloatBounds3D b = OBJ_Bounds(node);
  out[0] = b.minX;
  out[1] = b.minY;
  out[2] = b.maxX;
  out[3] = b.maxY;
  // Other code expects the plain outline box in the cache.
  RecomputeObjectBounds(node);
  return kNoErr;
}

void FindAppStructuresByName(GrObjectHandle root, const char16_t* name,
                             std::vector<GrObjectHandle>* out) {
  if (!root || Empty(name)) return;
  // Keeps each object once, in the order found: a layer found by its layer name may turn up again
  // in the search by information name.
  auto add = [out](GrObjectHandle o) {
    if (o && std::find(out->begin(), out->end(), o) == out->end()) out->push_back(o);
  };
  // Layers are looked up among the root's children and come first in the result.
  add(FindLayerByName(OBJ_FirstChild(root), name));
  // Each search continues from the object found last; null starts it.
  for (GrObjectHandle o = FindNextObjectByInfoName(root, name, nullptr); o;
       o = FindNextObjectByInfoName(root, name, o))
    add(o);
}

// Returns the number of ids appended, which can be lower than the number of objects found.
int32_t DomAppStructuresByName(DocumentRecord* doc, const char16_t* name, std::vector<std::u16string>* out) {
  std::vector<GrObjectHandle> found;
  FindAppStructuresByName(DomRoot(doc), name, &found);
  int32_t count = 0;
  for (GrObjectHandle o : found) {
    std::u16string id = InfoId(Info(o));
    if (id.empty()) continue;  // an object without an id cannot be named back
    out->push_back(std::move(id));
    ++count;
  }
  return count;
}

// ---- setters ----

int SetNodeVisibility(GrObjectHandle node, const char16_t* value) {
  if (!node || !value) return kErrRefused;
  int v;
  if (Same(value, u"on")) v = 1;
  else if (Same(value, u"off")) v = 0;
  else if (Same(value, u"inherit")) v = -1;
  else return kNoErr;
  return SetVisibilityAttribute(node, v);
}

int SetNodeInteractivity(GrObjectHandle node, const char16_t* value) {
  if (!node || !value) return kErrRefused;
  const bool on = Same(value, u"on"), off = Same(value, u"off");
  if (!on && !off) return kNoErr;
  if (OBJ_Type(node) == GROBJ_LAYER) {
    // A layer keeps its interactivity as a lock and not as an attribute, with the sense turned
    // round: "off" locks it with 1, "on" unlocks it with 0.
    LockLayer(off ? 1 : 0, nullptr, node);
    return kNoErr;
  }
  return SetOnOffAttribute(node, u"interactivity", value);
}

int SetNodeScreenTip(GrObjectHandle node, const char16_t* value) {
  if (!Info(node) || !value) return kErrRefused;
  return SetObjectInfoScreenTip(Info(node), value);
}

int SetNodeRegions(GrObjectHandle node, const std::vector<std::u16string>& values) {
  Handle info = Info(node);
  if (!info) return kErrRefused;
  // The new values replace the old region. AddRegionValue only appends, so the old shapes have to
  // go first.
  FreeObjectInfoRegion(info);
  int status = kNoErr;
  for (const std::u16string& v : values) status = AddRegionValue(info, v);
  return status;
}

int SetNodeViewContext(GrObjectHandle node, const char16_t* value) {
  Handle info = Info(node);
  if (!info || !value) return kErrRefused;
  // Up to four numbers are read; what follows the fourth does not count.
  const std::string s = STR_U16ToUtf8(value);
  float v[4];
  // "1 2 3" is refused, while "1 2 3 4 5" is accepted as 1, 2, 3, 4.
  if (std::sscanf(s.c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4) return kErrRefused;
  ObjectViewContext vc{};
  vc.kind = 2;
  vc.rect.minX = v[0];
  vc.rect.minY = v[1];
  vc.rect.maxX = v[2];
  vc.rect.maxY = v[3];
  return SetObjectInfoViewContext(info, &vc);
}

int AddNodeLink(Handle info, const char16_t* uri, const char16_t* description,
                const char16_t* behavior) {
  (void)description;  // WebCGM's link title; the engine keeps no use for it
  if (!info || !uri) return kErrRefused;
  LinkTargetRecord rec{};
  ParseLinkTargetText(uri, &rec);
  // A uri from which no link can be parsed is refused before anything is allocated.
  if (rec.kind == kLinkNone) return kErrRefused;
  if (Empty(behavior)) {
    rec.targetWindow = kTargetNone;
  } else if (rec.targetWindow == kTargetReplace) {
    // The behaviour text chooses the window only while the uri left the target at _replace; any
    // other target in the uri stands. "_blank" gives 6, and a text without a keyword, such as
    // "detail", gives 7 and is kept as the frame name.
    rec.targetWindow = ParseTargetWindow(behavior);
    if (rec.targetWindow == kTargetFrame) STR_CopyBoundedW(rec.frameName, behavior, kLinkNameUnits);
  }
  Handle link = nullptr;
  const int status = EncodeLinkTarget(&rec, &link);
  if (status != kNoErr) return status == kErrMemory ? kErrMemory : kErrRefused;
  // Once added, the link Handle belongs to the information; if adding fails it is still ours and
  // must be disposed of.
  if (AddLinkAttribute(info, link) != kNoErr) {
    SL_DisposeHandle(link);
    return kErrMemory;
  }
  return kNoErr;
}

// Replaces the attribute of that name or adds it, always as a string entry.
int SetNodeTextAttribute(Handle info, const char16_t* name, const char16_t* value) {
  if (!info || Empty(name) || !value) return kErrRefused;
  ObjectInfoAttribute a{};
  STR_CopyBoundedW(a.name, name, kInfoAttrNameChars);
  a.type = INFOATTR_STRING;
  if (STR_NewTextHandle(&a.value.h, value) != kNoErr) return kErrMemory;
  if (FindObjectInfoAttributeIndex(info, name) >= 0) {
    // ReplaceObjectInfoAttribute returns true on success, unlike AddObjectInfoAttribute below,
    // which returns a status to compare with kNoErr.
    if (ReplaceObjectInfoAttribute(info, name, &a)) return kNoErr;
  } else if (AddObjectInfoAttribute(info, &a) == kNoErr) {
    return kNoErr;
  }
  // Reached only when neither call took the entry over, so the text Handle is still owned here.
  SL_DisposeHandle(a.value.h);
  return kErrMemory;
}

