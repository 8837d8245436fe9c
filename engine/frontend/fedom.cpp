// fedom.cpp: the WebCGM DOM methods (80, 105-107, 110-132, 135-138, 150, 151,
// 153, 156, 170, 171) over the DOM operations of the links module
// (domnodes.h), its companion file reader (xcfreader.h) and the conversion
// of a companion file's replacement texts (metaconvert.h).
//
// Node ids travel in the fields the control fills for each method (B for
// most, A where a method also takes a namespace and a name); "$ROOT" names
// the picture. Text answers go into R of the reply block, lists as the
// string list whose byte size is the method's answer (0 for an empty
// list), and changes invalidate the view cache and post a redraw unless
// the header suspends drawing.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/document/info/asvalues.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/targets/metaconvert.h"
#include "engine/links/targets/xcfreader.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The window in the header counts only while it resolves to a document; otherwise the result is 0.
// A caller that gets a nonzero window can therefore use FE_CallDocument(call) without testing it
// for null, and the methods below that check w rely on this.
WindowRef CallWindow(const FE_MethodCall* call) {
  return FE_CallDocument(call) ? call->header.docWindow : 0;
}

// Takes null so that the result of a node lookup can be passed on untested: an unknown id and an
// object without an info record both give null here.
Handle Info(GrObjectHandle obj) { return obj ? OBJ_Info(obj) : nullptr; }

// The list answer: the byte size of the list written, 0 for no strings, -1
// when it could not be written.
int32_t ReplyList(const std::vector<std::u16string>& strings) {
  // An empty list is answered before packing. A list holding one empty string is different: it
  // packs to a single terminator with a count of 1 and is written.
  if (strings.empty()) return 0;
  std::u16string packed;
  for (const std::u16string& s : strings) {
    // Each string is followed by its own terminator, the last one included. {"a", "bc"} packs to
    // a, 0, b, c, 0: five units with a count of 2. The count is passed along because the units
    // alone do not say how many strings were meant.
    packed += s;
    packed.push_back(u'\0');
  }
  const auto count = static_cast<int32_t>(strings.size());
  const int32_t size = StringListSize(packed.data(), packed.size(), count);
  return size > 0 ? WriteStringList(packed.data(), packed.size(), count, size) : kEngMethodNothing;
}

// A text that the document keeps (description, id), cut to 256 units.
int32_t ReplyDocText(FE_MethodCall* call, Handle text) {
  if (!text) return kEngMethodNothing;
  const auto* p = static_cast<const char16_t*>(SL_HandleData(text));
  // SL_GetHandleSize counts bytes, so half of it is the number of UTF-16 units. The scan stops at
  // the first zero unit or at this bound, whichever comes first, so a text without a terminator is
  // not read past its end. A 10-byte handle, for example, gives at most five units.
  const size_t cap = static_cast<size_t>(SL_GetHandleSize(text)) / 2;
  size_t n = 0;
  while (n < cap && p[n]) ++n;
  // A text that is present but empty gets the same answer as one that is missing.
  if (n == 0) return kEngMethodNothing;
  return FE_ReplyText(call, std::u16string(p, n), 256);
}

// ---- the metafile ----

int32_t GetMetafileDescription(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  return doc ? ReplyDocText(call, doc->metafileDescription) : kEngMethodNothing;
}

int32_t GetMetafileID(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  return doc ? ReplyDocText(call, doc->metafileName) : kEngMethodNothing;
}

int32_t GetMetafileVersion(FE_MethodCall* call) {
  DocumentRecord* doc = FE_CallDocument(call);
  // Without a document the reply is built with version 0, where the two methods above return
  // kEngMethodNothing.
  return FE_ReplyInt(call, doc ? doc->metafileVersion : 0);
}

int32_t GetPictureId(FE_MethodCall* call) {
  GrObjectHandle root = DomRoot(FE_CallDocument(call));
  // A picture without a root node replies with an empty text and not with kEngMethodNothing.
  return FE_ReplyText(call, root ? FE_InfoId(root) : std::u16string(), 255);
}

int32_t SetPictureVisibility(FE_MethodCall* call) {
  const std::u16string value = FE_CallText(call, kEngFieldR);
  const WindowRef w = CallWindow(call);
  // Both checks come before any change. An empty value would name no visibility, and a nonzero w
  // guarantees the document from which DomRoot is taken on the next line.
  if (value.empty() || !w) return kEngMethodNothing;
  SetNodeVisibility(DomRoot(FE_CallDocument(call)), value.c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

// ---- nodes ----

int32_t NodeName(FE_MethodCall* call) {
  const WindowRef w = CallWindow(call);
  const std::u16string id = FE_CallText(call, kEngFieldB);
  if (!w) return kEngMethodNothing;
  // The picture is answered before any search, because kDomRootId is a reserved name and not the
  // id of an object.
  if (id == kDomRootId) return FE_ReplyText(call, u"#picture");
  GrObjectHandle root = GetDocRootObject(FE_CallDocument(call));
  GrObjectHandle node = root && !id.empty() ? FindObjectByInfoId(root, id.c_str()) : nullptr;
  if (!node) return FE_ReplyText(call, u"");
  // A layer is recognised by its object type before its info is looked at, so it has the fixed
  // name even if it carries no info record.
  if (OBJ_Type(node) == GROBJ_LAYER) return FE_ReplyText(call, u"layer");
  std::u16string name;
  if (!Info(node) || !DomNodeName(Info(node), &name)) return kEngMethodNothing;
  return FE_ReplyText(call, name);
}

int32_t NodeValueLength(FE_MethodCall* call) {
  int32_t length = 0;
  if (DomNodeValueLength(FE_CallText(call, kEngFieldB).c_str(), &length, FE_CallDocument(call)) != kNoErr)
    return kEngMethodNothing;
  return FE_ReplyInt(call, length);
}

// An empty value returns kEngMethodNothing, the same as a failed lookup. The text goes out through
// WriteTextReply with its full length and no cut is applied here; NodeValueLength is the method
// that tells its size.
int32_t NodeValue(FE_MethodCall* call) {
  std::u16string text;
  if (DomNodeValue(FE_CallText(call, kEngFieldB).c_str(), &text, FE_CallDocument(call)) != kNoErr ||
      text.empty())
    return kEngMethodNothing;
  WriteTextReply(text.data(), text.size());
  return kEngMethodDone;
}

int32_t NodeType(FE_MethodCall* call) {
  return FE_ReplyInt(call, DomNodeType(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str()));
}

// Climbs the engine's parent chain to the nearest ancestor that counts as a DOM node. Ancestors
// without info, or with the picture root's info, are passed over: for a node inside a plain group
// inside an object with id "a", the answer is "a".
int32_t ParentNode(FE_MethodCall* call) {
  GrObjectHandle node = DomFindNode(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str());
  GrObjectHandle root = DomRoot(FE_CallDocument(call));
  // The picture is the top of the tree and has no parent to report.
  if (!node || node == root) return kEngMethodNothing;
  const GrObjectHandle docRoot = GetDocRootObject(FE_CallDocument(call));
  for (GrObjectHandle p = OBJ_Header(node)->parent; p; p = OBJ_Header(p)->parent) {
    // Tested before the info, so that reaching either root answers kDomRootId and not whatever id
    // that object may carry.
    if (p == root || p == docRoot) return FE_ReplyText(call, kDomRootId);
    if (Info(p) && !IsPictureRootInfo(p)) return FE_ReplyText(call, FE_InfoId(p), 255);
  }
  // Layers hang under the root without naming it.
  return OBJ_Type(node) == GROBJ_LAYER ? FE_ReplyText(call, kDomRootId) : kEngMethodNothing;
}

// Counts the children that DomChildren reports, not the raw object list. An unknown node and a
// node without children get the same answer.
int32_t HasChildNodes(FE_MethodCall* call) {
  GrObjectHandle node = DomFindNode(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str());
  return node && !DomChildren(node).empty() ? kEngMethodOk : kEngMethodNothing;
}

// Methods 126 and 127: DOM siblings run against the engine's list order.
int32_t Sibling(FE_MethodCall* call, bool towardsNext) {
  GrObjectHandle node = DomFindNode(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str());
  if (!node) return kEngMethodNothing;
  for (GrObjectHandle s = towardsNext ? OBJ_Header(node)->next : OBJ_Header(node)->previous; s;
       s = towardsNext ? OBJ_Header(s)->next : OBJ_Header(s)->previous)
    if (OBJ_IsLive(s) && Info(s) && !IsPictureRootInfo(s)) return FE_ReplyText(call, FE_InfoId(s), 255);
  return kEngMethodNothing;
}
// The directions are crossed on purpose. If the engine's list holds A, B, C, the DOM order is C,
// B, A, so the previous sibling of B is C, which is B's next in the list. Swapping the flags to
// match the names would reverse the order scripts see.
int32_t PreviousSibling(FE_MethodCall* call) { return Sibling(call, true); }
int32_t NextSibling(FE_MethodCall* call) { return Sibling(call, false); }

int32_t FirstChild(FE_MethodCall* call) {
  std::u16string id;
  if (DomFirstChild(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(), &id) != kNoErr)
    return kEngMethodNothing;
  return FE_ReplyText(call, id, 255);
}

int32_t LastChild(FE_MethodCall* call) {
  std::u16string id;
  if (DomLastChild(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(), &id) != kNoErr)
    return kEngMethodNothing;
  return FE_ReplyText(call, id, 255);
}

// The status of the lookup is not examined: the answer is whatever ids were collected, and 0 when
// there are none.
int32_t ChildNodes(FE_MethodCall* call) {
  std::vector<std::u16string> ids;
  DomChildNodes(FE_CallText(call, kEngFieldB).c_str(), &ids, FE_CallDocument(call));
  return ReplyList(ids);
}

int32_t ElementsByTagNameNS(FE_MethodCall* call) {
  std::vector<std::u16string> ids;
  DomElementsByTagNameNS(FE_CallText(call, kEngFieldA).c_str(), &ids, FE_CallDocument(call),
                         FE_CallText(call, kEngFieldB).c_str(), FE_CallText(call, kEngFieldR).c_str());
  return ReplyList(ids);
}

// The count is either 1 or 0, since an info record has one name field. An unknown node also counts
// 0 and is not reported as an error.
int32_t NameCount(FE_MethodCall* call) {
  GrObjectHandle node = DomFindNode(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str());
  return FE_ReplyInt(call, Info(node) && INFO_Header(Info(node))->name ? 1 : 0);
}

int32_t LinkuriCount(FE_MethodCall* call) {
  GrObjectHandle node = DomFindNode(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str());
  return FE_ReplyInt(call, Info(node) ? CountObjectInfoAttributes(Info(node), u"linkuri") : 0);
}

// Shared by the three methods below, which differ only in the part they ask for. The node id comes
// from A here, not from B as in most node methods.
int32_t NamePart(FE_MethodCall* call, int32_t part) {
  GrObjectHandle node = DomFindNode(FE_CallDocument(call), FE_CallText(call, kEngFieldA).c_str());
  std::u16string text;
  if (DomNodeNamePart(&text, node, part) != kNoErr) return kEngMethodNothing;
  return FE_ReplyText(call, text);
}
int32_t NamespaceURI(FE_MethodCall* call) { return NamePart(call, kDomNamespace); }
int32_t Prefix(FE_MethodCall* call) { return NamePart(call, kDomPrefix); }
int32_t LocalName(FE_MethodCall* call) { return NamePart(call, kDomLocalName); }

int32_t GetObjectExtent(FE_MethodCall* call) {
  float b[4];
  if (DomObjectExtent(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(), b) != kNoErr)
    return kEngMethodNothing;
  // The four numbers go out as one text with a space between them and six decimals each: 0, 0,
  // 10.5 and 20 become "0.000000 0.000000 10.500000 20.000000".
  char text[128];
  std::snprintf(text, sizeof text, "%f %f %f %f", static_cast<double>(b[0]), static_cast<double>(b[1]),
                static_cast<double>(b[2]), static_cast<double>(b[3]));
  return FE_ReplyText(call, STR_Utf8ToU16(text));
}

// ---- attributes ----

int32_t AttributeCount(FE_MethodCall* call) {
  int32_t count = 0;
  if (DomAttributeCount(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(), &count) != kNoErr)
    return kEngMethodNothing;
  return FE_ReplyInt(call, count);
}

// Folds a failed count and a count of zero into one answer; AttributeCount keeps the two apart.
int32_t HasAttributes(FE_MethodCall* call) {
  int32_t count = 0;
  return DomAttributeCount(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(), &count) == kNoErr &&
                 count > 0
             ? kEngMethodOk
             : kEngMethodNothing;
}

int32_t AttributeItem(FE_MethodCall* call) {
  std::vector<std::u16string> texts;
  // R carries a number for this method, so it is read raw from the block and not through
  // FE_CallText.
  DomAttributeItem(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(),
                   ENG_GetI32(call->block + kEngFieldR), &texts);
  return ReplyList(texts);
}

// The common lookup behind HasAttributeNS and GetAttributeNS, with the node in A. It returns false
// only when the lookup reports an error, so an attribute with an empty value still counts as
// success here.
bool AttributeNS(FE_MethodCall* call, std::u16string* value) {
  return DomGetAttributeNS(FE_CallDocument(call), FE_CallText(call, kEngFieldA).c_str(),
                           FE_CallText(call, kEngFieldB).c_str(), FE_CallText(call, kEngFieldC).c_str(),
                           value) == kNoErr;
}

int32_t HasAttributeNS(FE_MethodCall* call) {
  std::u16string value;
  // An empty value counts as not having the attribute, although GetAttributeNS replies to the same
  // case with an empty text.
  return AttributeNS(call, &value) && !value.empty() ? kEngMethodOk : kEngMethodNothing;
}

int32_t GetAttributeNS(FE_MethodCall* call) {
  std::u16string value;
  return AttributeNS(call, &value) ? FE_ReplyText(call, value) : kEngMethodNothing;
}

int32_t SetAttributeNS(FE_MethodCall* call) {
  const std::u16string qname = FE_CallText(call, kEngFieldC);
  // A name without a prefix sets nothing, which the script learns.
  if (qname.find(u':') == std::u16string::npos) return kEngMethodNothing;
  // The node in A and the namespace in B, as in method 122.
  const int status = DomSetAttributeNS(FE_CallText(call, kEngFieldB).c_str(),
                                       FE_CallText(call, kEngFieldR).c_str(), FE_CallDocument(call),
                                       FE_CallText(call, kEngFieldA).c_str(), qname.c_str());
  return status == kNoErr ? kEngMethodOk : kEngMethodNothing;
}

int32_t GetAppStructureAttr(FE_MethodCall* call) {
  GrObjectHandle node = DomFindNodeFromFirst(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str());
  const std::u16string name = FE_CallText(call, kEngFieldA);
  Handle values = nullptr;
  // With no node the lookup is skipped and the count is 0, so the method answers as for an empty
  // list.
  const int32_t count = node ? GetAppStructureAttributeValues(name.c_str(), &values, node) : 0;
  std::vector<std::u16string> texts;
  if (count > 0 && values) {
    const auto* p = static_cast<const char16_t*>(SL_HandleData(values));
    const size_t units = static_cast<size_t>(SL_GetHandleSize(values)) / 2;
    size_t at = 0;
    // Splits the packed values at their terminators, limited both by the count and by the size of
    // the handle. With a count of 3, the units a, b, 0, 0, c, 0 give "ab", an empty string and
    // "c": the empty value in the middle is kept, and at ends on 6, the number of units.
    for (int32_t i = 0; i < count && at < units; ++i) {
      size_t end = at;
      while (end < units && p[end]) ++end;
      texts.emplace_back(p + at, end - at);
      at = end + 1;
    }
  }
  // The texts are copies by now, so the handle can go before the reply is written.
  SL_DisposeHandle(values);
  return ReplyList(texts);
}

int32_t SetAppStructureAttr(FE_MethodCall* call) {
  // R holds the byte size of the string list that came with the request, not a text. A size below
  // 1 means there is no list, and the method returns before it touches the node.
  const int32_t size = ENG_GetI32(call->block + kEngFieldR);
  if (size < 1) return kEngMethodNothing;
  std::vector<std::u16string> values;
  ReadRequestStringList(call, &values, size);
  DomSetAppStructureAttr(values, FE_CallText(call, kEngFieldB).c_str(), FE_CallDocument(call),
                         FE_CallText(call, kEngFieldA).c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

// Answers kEngMethodDone whatever the removal came to, and asks for the redraw in either case. The
// node id is in B and the attribute name in A, as for setting.
int32_t RemoveAppStructureAttr(FE_MethodCall* call) {
  DomRemoveAppStructureAttr(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(),
                            FE_CallText(call, kEngFieldA).c_str());
  FE_RedrawAfterChange(call);
  return kEngMethodDone;
}

int32_t GetStyleProperty(FE_MethodCall* call) {
  // The engine keeps no readable style values of nodes: an empty answer.
  if (FE_CallText(call, kEngFieldR).empty()) return kEngMethodNothing;
  return FE_ReplyText(call, u"");
}

int32_t GetAppStructuresByName(FE_MethodCall* call) {
  std::vector<std::u16string> ids;
  DomAppStructuresByName(FE_CallDocument(call), FE_CallText(call, kEngFieldB).c_str(), &ids);
  return ReplyList(ids);
}

// ---- companion files ----

// Method 150: the ids of the objects the file changed; the view and the
// global view are redrawn.
int32_t ApplyCompanionFileMethod(FE_MethodCall* call) {
  const WindowRef w = CallWindow(call);
  const std::u16string path = FE_CallText(call, kEngFieldR);
  if (!w || path.empty()) return kEngMethodNothing;
  std::vector<std::u16string> ids;
  // Only a negative result is a failure. A file that applies but changes no object still causes
  // the redraws below and then answers 0 through ReplyList.
  if (ApplyCompanionFile(FE_CallDocument(call), path.c_str(), &ids) < 0) return kEngMethodNothing;
  DocumentRecord* doc = FE_CallDocument(call);
  // The cache is marked stale before the redraw is posted, so that the paint draws the picture
  // anew and does not show the one from before the change.
  doc->cacheValid = 0;
  PostDocRedraw(w, doc, true);
  FE_NotifyGlobalView(w, doc, true);
  return ReplyList(ids);
}

// Method 80: the companion file's replacement texts replace the texts of
// the objects they name; the document is redrawn.
int32_t ConvertTranslationMetadata(FE_MethodCall* call) {
  const WindowRef w = CallWindow(call);
  if (!w) return kEngMethodNothing;
  // The status decides only the answer. The cache is dropped and the redraw posted even after an
  // error.
  const int status = ConvertTextContent(FE_CallDocument(call));
  DocumentRecord* doc = FE_CallDocument(call);
  doc->cacheValid = 0;
  PostDocRedraw(w, doc, true);
  return status == kNoErr ? kEngMethodOk : kEngMethodNothing;
}

}  // namespace

// Pairs each method number with its handler; a handler that is not listed here cannot be reached,
// as the functions above are local to this file. The table is static because the span returned
// only points at it: a table on the stack would be gone by the time the caller reads it.
std::span<const FE_MethodEntry> FE_DomMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodGetMetafileDescription, GetMetafileDescription},
      {EngMethodGetMetafileID, GetMetafileID},
      {EngMethodGetMetafileVersion, GetMetafileVersion},
      {EngMethodNodeName, NodeName},
      {EngMethodNodeValueLength, NodeValueLength},
      {EngMethodNodeValue, NodeValue},
      {EngMethodNodeType, NodeType},
      {EngMethodParentNode, ParentNode},
      {EngMethodHasChildNodes, HasChildNodes},
      {EngMethodHasAttributes, HasAttributes},
      {EngMethodHasAttributeNS, HasAttributeNS},
      {EngMethodNamespaceURI, NamespaceURI},
      {EngMethodPrefix, Prefix},
      {EngMethodLocalName, LocalName},
      {EngMethodGetAttributeNS, GetAttributeNS},
      {EngMethodSetAttributeNS, SetAttributeNS},
      {EngMethodFirstChild, FirstChild},
      {EngMethodLastChild, LastChild},
      {EngMethodPreviousSibling, PreviousSibling},
      {EngMethodNextSibling, NextSibling},
      {EngMethodNameCount, NameCount},
      {EngMethodLinkuriCount, LinkuriCount},
      {EngMethodGetAppStructureAttr, GetAppStructureAttr},
      {EngMethodSetAppStructureAttr, SetAppStructureAttr},
      {EngMethodRemoveAppStructureAttr, RemoveAppStructureAttr},
      {EngMethodChildNodes, ChildNodes},
      {EngMethodGetElementsByTagNameNS, ElementsByTagNameNS},
      {EngMethodGetObjectExtent, GetObjectExtent},
      {EngMethodGetStyleProperty, GetStyleProperty},
      {EngMethodApplyCompanionFile, ApplyCompanionFileMethod},
      {EngMethodConvertTranslationMetadata, ConvertTranslationMetadata},
      {EngMethodGetAppStructuresByName, GetAppStructuresByName},
      {EngMethodSetPictureVisibility, SetPictureVisibility},
      {EngMethodGetPictureId, GetPictureId},
      {EngMethodAttributeCount, AttributeCount},
      {EngMethodAttributeItem, AttributeItem},
  };
  return kTable;
}
