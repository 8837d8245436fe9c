// xcfreader.cpp: the companion file reader (xcfreader.h).
#include "engine/links/targets/xcfreader.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/linktarget.h"
#include "qor_common/files/osfile.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

// A macro rather than a function, so that __LINE__ gives the line of the message and not one
// shared line here.
#define XCF_LOG(type, ...) OS_WriteLog("xcfreader", __LINE__, false, type, 0, 0, 0, __VA_ARGS__)

namespace {

// Process-wide, set through XCF_SetStyleProc; while it is null, SetStyle falls back to
// KeepNoStyle.
XcfStyleProc gStyle = nullptr;

// Answers kNoErr, because a style status other than that ends the reading. ApplyAttributes and
// StartRoot therefore also count the target as changed when no procedure is set.
int KeepNoStyle(GrObjectHandle, const char16_t*, const char16_t*) { return kNoErr; }
int SetStyle(GrObjectHandle obj, const char16_t* property, const char16_t* value) {
  return (gStyle ? gStyle : KeepNoStyle)(obj, property, value);
}

constexpr const char16_t* kStyleNames[] = {u"text-size",     u"fill-color",   u"intensity",
                                           u"stroke-color",  u"stroke-weight", u"text-color",
                                           u"text-font",     u"raster-intensity"};

// The match is exact, including case: "fill-color" is a style, "Fill-Color" is not.
bool IsStyleName(const std::u16string& name) {
  return std::any_of(std::begin(kStyleNames), std::end(kStyleNames),
                     [&](const char16_t* s) { return name == s; });
}

Handle Info(GrObjectHandle obj) { return obj ? OBJ_Info(obj) : nullptr; }

std::u16string U16(const xmlChar* text) {
  return text ? STR_Utf8ToU16(reinterpret_cast<const char*>(text)) : std::u16string();
}

// An element without a namespace counts as WebCGM, so a companion file that declares no default
// namespace is still understood.
bool IsWebCgmNamespace(const std::u16string& uri) { return uri.empty() || uri == kXcfWebCgmNamespace; }

// One attribute of an element as libxml2 hands it over.
struct XcfAttribute {
  std::u16string local, prefix, uri, value;
};

// One "linkuri" element, held back until the end of the bound element around it. An empty behavior
// means the attribute was absent or empty, and the behaviour parsed from the uri then stands.
struct LinkRecord {
  std::u16string uri, desc, behavior;
};

// Reader state of one ApplyCompanionFile call.
struct XcfReader {
  DocumentRecord* doc = nullptr;
  GrObjectHandle root = nullptr;
  // Set only while ParseXcf runs, so that Refuse can stop the parser from inside a callback.
  xmlParserCtxtPtr parser = nullptr;
  // Objects to report, in the order they were touched. The same object can be in it several times.
  std::vector<GrObjectHandle> changed;
  // Together with objects this forms one stack of open elements: entry i of both belongs to the
  // same element. Change them only as a pair, through Push and the two pops in OnEndElement. An
  // entry with a null object is an element whose content has nowhere to go.
  std::vector<int32_t> codes;
  std::vector<GrObjectHandle> objects;
  std::vector<LinkRecord> links;
  // The first error of the applying pass. Unlike refused it does not stop the parser: the handlers
  // for elements and characters return early from then on, what was applied stays, and the caller
  // gets the status beside the count.
  int status = kNoErr;
  bool refused = false;  // the file itself is refused (entities, depth, budget)
  bool checkOnly = false;  // the first pass: the file is read, nothing is changed
  int32_t depth = 0;       // open elements of the first pass
  // Character data as UTF-8 bytes, not yet made into a node.
  std::string chars;
};

// Ends the pass for good: ParseXcf returns false once refused is set. Only the first reason is
// logged. The flag is needed besides xmlStopParser because the handlers test it.
void Refuse(XcfReader* r, const char* why) {
  if (!r->refused) XCF_LOG(kLogTypeError, u"Companion file refused: %hs.\r\n", why);
  r->refused = true;
  if (r->parser) xmlStopParser(r->parser);
}

void Push(XcfReader* r, int32_t code, GrObjectHandle obj) {
  r->codes.push_back(code);
  r->objects.push_back(obj);
}

GrObjectHandle Top(const XcfReader* r) { return r->objects.empty() ? nullptr : r->objects.back(); }
int32_t TopCode(const XcfReader* r) { return r->codes.empty() ? 0 : r->codes.back(); }

// The range test relies on the animation codes and kXcfTextContent being numbered in one run; a
// code added to the enumeration inside that run starts collecting text too.
bool CollectsText(int32_t code) {
  return code == kXcfForeign || (code >= kXcfAniSequence && code <= kXcfTextContent);
}

bool IsElementNode(int32_t code) { return code == kXcfForeign || (code >= kXcfAniSequence && code <= kXcfBr); }

// Information with the element's local name as type, an automatic id, and
// the namespace and prefix given.
int NewNodeInfo(GrObjectHandle node, const std::u16string& type, const std::u16string& uri,
                const std::u16string& prefix) {
  Handle info = nullptr;
  // The automatic id is made from the node's own object id, so the node has to exist before its
  // information does.
  int status = NewObjectInfoWithAutoId(&info, OBJ_Header(node)->id);
  if (status == kNoErr) status = SetObjectInfoType(type.c_str(), info);
  if (status == kNoErr && !uri.empty()) status = SetObjectInfoNamespace(uri.c_str(), info);
  // A prefix that does not fit with its terminating zero is refused instead of cut, since a cut
  // prefix would be a different name.
  if (status == kNoErr && prefix.size() >= static_cast<size_t>(kInfoPrefixChars)) status = kErrRefused;
  if (status != kNoErr) {
    DisposeObjectInfo(info);
    return status;
  }
  STR_CopyBoundedW(INFO_Header(info)->prefix, prefix.c_str(), kInfoPrefixChars);
  // Until this call succeeds the information belongs to this function, which is why each failure
  // path disposes of it.
  if (OBJ_SetInfo(node, info) != kNoErr) {
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  return kNoErr;
}

// Pending character data becomes a text node under the top object.
void FlushText(XcfReader* r) {
  if (r->chars.empty()) return;
  const std::u16string text = STR_Utf8ToU16(r->chars);
  // Cleared before the parent is looked at: text without a parent is dropped and must not turn up
  // in the next node.
  r->chars.clear();
  GrObjectHandle parent = Top(r);
  if (!parent) return;
  // Charged before the node is made, so a file over its budget is stopped without the allocation.
  if (IMP_ChargeObjects(1) != kNoErr) return Refuse(r, "budget");
  GrObjectHandle node = NewInfoNodeObject();
  Handle chars = nullptr;
  if (!node || NewNodeInfo(node, u"#text", u"", u"") != kNoErr ||
      STR_NewTextHandle(&chars, text.c_str()) != kNoErr) {
    OBJ_DisposeList(&node);
    r->status = kErrMemory;
    return;
  }
  OBJ_Rec<GrInfoNodeObject>(node)->text = chars;
  AddChildren(parent, node, true);
}

void StartElementNode(XcfReader* r, const std::u16string& local, const std::u16string& prefix,
                      const std::u16string& uri, const std::vector<XcfAttribute>& attrs) {
  // Text before this element belongs to the parent, so it has to become a node while the parent is
  // still on top. For "a<br/>b" this keeps the order: text "a", the br node, text "b".
  FlushText(r);
  GrObjectHandle parent = Top(r);
  // The parent is an ignored element or a linkuri. Pushing another null object drops the nodes of
  // the whole subtree, while the stack still gets its one entry per element.
  if (!parent) return Push(r, kXcfIgnored, nullptr);
  if (IMP_ChargeObjects(1) != kNoErr) return Refuse(r, "budget");
  // Directly under the DOM root (a group without a parent) a node is a layer.
  const bool asLayer = !OBJ_Header(parent)->parent && parent == r->root;
  GrObjectHandle node = asLayer ? NewLayer(nullptr, u"") : NewGroupObject();  // linked once built
  if (!node) {
    r->status = kErrMemory;
    return;
  }
  // The node stays unlinked until its information and all attributes are in place, so a failure
  // only has to dispose of the node and never has to take it out of the drawing.
  bool built = NewNodeInfo(node, local, uri, prefix) == kNoErr;
  for (const XcfAttribute& a : attrs) {
    if (!built) break;
    // Keep every attribute: an unprefixed one of an element with a default
    // namespace carries the element's settings just as well.
    built = SetNodeAttributeNS(Info(node), a.uri.c_str(), a.prefix.c_str(), a.local.c_str(),
                               a.value.c_str()) == kNoErr;
  }
  if (!built) {
    OBJ_DisposeList(&node);
    // A node that could not be built is skipped with its subtree, and reading goes on, since
    // status is left as it was.
    return Push(r, kXcfIgnored, nullptr);
  }
  if (asLayer) {
    // A layer goes into the document's drawing list; other nodes become children of their parent.
    ObjectDocState* s = OBJ_DocState(r->doc);
    PushObject(&s->drawing, node);
  } else {
    AddChildren(parent, node, true);
  }
  // The parent is what gets reported, not the new node. Three elements added under one group enter
  // that group three times.
  r->changed.push_back(parent);
  // Authoring elements are pushed as kXcfForeign as well, so OnCharacters and OnEndElement treat
  // them like elements of any other vocabulary.
  Push(r, kXcfForeign, node);
}

// A "region" value: one region text, or several each enclosed in the
// quote character of the first.
std::vector<std::u16string> RegionValues(const std::u16string& value) {
  const size_t start = value.find_first_not_of(u" \t\r\n");
  // A blank value is passed on as it is, as one region, and so is a value that does not start with
  // a quote.
  if (start == std::u16string::npos) return {value};
  const char16_t quote = value[start];
  if (quote != u'\'' && quote != u'"') return {value};
  std::vector<std::u16string> out;
  // For '10 10' '20 20' the first round finds quotes at 0 and 6, takes "10 10" and goes on at 7;
  // the second finds 8 and 14 and takes "20 20". Whatever lies between two quoted parts is
  // skipped, and a part without its closing quote is dropped.
  for (size_t at = start; at < value.size();) {
    const size_t open = value.find(quote, at);
    if (open == std::u16string::npos) break;
    const size_t close = value.find(quote, open + 1);
    if (close == std::u16string::npos) break;
    out.push_back(value.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out;
}

bool KnownNamespace(const std::u16string& uri) {
  return uri.empty() || uri == kXcfWebCgmNamespace || uri == kXcfXmlNamespace;
}

// Applies the element's attributes to one target; true when anything changed.
bool ApplyAttributes(XcfReader* r, GrObjectHandle target, const std::vector<XcfAttribute>& attrs,
                     std::initializer_list<const char16_t*> known) {
  bool changed = false;
  std::vector<std::u16string> handled;
  for (const XcfAttribute& a : attrs) {
    if (r->status != kNoErr) break;
    // The list depends on the binding element. An unprefixed attribute that is neither in it nor a
    // style is passed over: "region" on a layer has no effect.
    const bool isKnown = KnownNamespace(a.uri) &&
                         std::any_of(known.begin(), known.end(), [&](const char16_t* k) { return a.local == k; });
    if (isKnown) {
      // The same local name can come twice, once plain and once with a WebCGM prefix; the first
      // one wins.
      if (std::find(handled.begin(), handled.end(), a.local) != handled.end()) continue;
      handled.push_back(a.local);
      const char16_t* v = a.value.c_str();
      // The status of these setters is not kept in the reader: a value that is turned down leaves
      // this attribute unapplied and the next ones are still tried. A style that fails does end
      // the reading.
      int status = kErrRefused;
      if (a.local == u"screentip") status = SetNodeScreenTip(target, v);
      else if (a.local == u"layerdesc") status = SetNodeTextAttribute(Info(target), u"layerdesc", v);
      else if (a.local == u"visibility") status = SetNodeVisibility(target, v);
      else if (a.local == u"interactivity") status = SetNodeInteractivity(target, v);
      else if (a.local == u"region") status = SetNodeRegions(target, RegionValues(a.value));
      else if (a.local == u"viewcontext") status = SetNodeViewContext(target, v);
      else continue;  // "apsid", "apstargetname": the binding itself
      changed |= status == kNoErr;
      continue;
    }
    if ((a.uri.empty() || a.uri == kXcfWebCgmNamespace) && IsStyleName(a.local)) {
      if (a.value.empty()) {
        r->status = kErrRefused;
        break;
      }
      r->status = SetStyle(target, a.local.c_str(), a.value.c_str());
      changed |= r->status == kNoErr;
      continue;
    }
    // What is left is stored as a plain attribute only when it has a prefix, that is, when it
    // comes from an extension namespace or was written with an explicit one.
    if (a.prefix.empty()) continue;
    const int status = SetNodeAttributeNS(Info(target), a.uri.c_str(), a.prefix.c_str(), a.local.c_str(),
                                          a.value.c_str());
    if (status == kErrMemory) r->status = kErrMemory;
    changed |= status == kNoErr;
  }
  return changed;
}

const XcfAttribute* FindAttr(const std::vector<XcfAttribute>& attrs, const char16_t* name) {
  for (const XcfAttribute& a : attrs)
    if (KnownNamespace(a.uri) && a.local == name) return &a;
  return nullptr;
}

// The information type a binding element asks of its target.
bool TargetFits(int32_t code, GrObjectHandle obj) {
  Handle info = Info(obj);
  if (!info) return false;
  char16_t type[kInfoTextMax + 1] = {};
  GetObjectInfoType(type, info, kInfoTextMax);
  const std::u16string t = type;
  switch (code) {
    // An object with information but no type passes as a grobject; the paragraph kinds need their
    // exact type.
    case kXcfGrobject: return !INFO_Header(info)->type || t == u"grobject";
    case kXcfPara: return t == u"para";
    case kXcfSubpara: return t == u"subpara";
    case kXcfLayer: return t == u"layer" || OBJ_Type(obj) == GROBJ_LAYER;
    default: return true;
  }
}

void StartBinding(XcfReader* r, int32_t code, const std::vector<XcfAttribute>& attrs) {
  static const std::initializer_list<const char16_t*> kLayer = {u"apsid", u"layerdesc", u"visibility",
                                                                u"interactivity"};
  static const std::initializer_list<const char16_t*> kObject = {
      u"apsid", u"screentip", u"visibility", u"interactivity", u"region", u"viewcontext"};
  static const std::initializer_list<const char16_t*> kAny = {
      u"apsid", u"screentip", u"layerdesc", u"visibility", u"interactivity", u"region", u"viewcontext"};
  static const std::initializer_list<const char16_t*> kByName = {
      u"apstargetname", u"screentip", u"layerdesc", u"visibility", u"interactivity", u"region",
      u"viewcontext"};

  std::vector<GrObjectHandle> targets;
  if (code == kXcfBindByName) {
    const XcfAttribute* name = FindAttr(attrs, u"apstargetname");
    // A missing name only makes the element ignored, whereas a missing "apsid" below ends the
    // reading with kErrOpenAccess.
    if (!name) return Push(r, kXcfIgnored, nullptr);
    FindAppStructuresByName(r->root, name->value.c_str(), &targets);
  } else {
    const XcfAttribute* id = FindAttr(attrs, u"apsid");
    if (!id) {
      r->status = kErrOpenAccess;
      return;
    }
    GrObjectHandle obj = FindObjectByInfoId(r->root, id->value.c_str());
    // An id that finds an object of the wrong kind is treated like an id that finds nothing.
    // bindById takes any kind, as long as the object has information.
    if (obj && TargetFits(code, obj)) targets.push_back(obj);
  }
  if (targets.empty()) return Push(r, kXcfIgnored, nullptr);
  const auto& known = code == kXcfLayer ? kLayer : code == kXcfBindById ? kAny
                      : code == kXcfBindByName                      ? kByName
                                                                    : kObject;
  for (GrObjectHandle t : targets) {
    if (r->status != kNoErr) break;
    if (ApplyAttributes(r, t, attrs, known)) r->changed.push_back(t);
  }
  // Several objects can share a name. The last one goes on the stack, so nested elements and links
  // go to it.
  Push(r, code, targets.back());
}

void StartRoot(XcfReader* r, const std::vector<XcfAttribute>& attrs, int nbNamespaces,
               const xmlChar** namespaces) {
  GrObjectHandle root = r->root;
  bool changed = false;
  for (const XcfAttribute& a : attrs) {
    if (r->status != kNoErr) break;
    // On the root only the picture's visibility and non-empty style values count among the
    // unprefixed attributes; prefixed ones are stored on the root as they are.
    if (a.prefix.empty()) {
      if (a.local == u"pictureVisibility") {
        changed |= SetNodeVisibility(root, a.value.c_str()) == kNoErr;
      } else if ((a.local == u"background-color" || IsStyleName(a.local)) && !a.value.empty()) {
        r->status = SetStyle(root, a.local.c_str(), a.value.c_str());
        changed |= r->status == kNoErr;
      }
      continue;  // "id", "version", "filename" and the rest change nothing
    }
    const int status = SetNodeAttributeNS(Info(root), a.uri.c_str(), a.prefix.c_str(), a.local.c_str(),
                                          a.value.c_str());
    changed |= status == kNoErr;
  }
  for (int i = 0; i < nbNamespaces && r->status == kNoErr; ++i) {
    // SAX2 reports namespace declarations apart from the attributes, as pairs of prefix and URI,
    // with a null prefix for the default one. Extension declarations are kept as "xmlns"
    // attributes so that the prefixes stored above keep their meaning.
    const std::u16string prefix = U16(namespaces[2 * i]), uri = U16(namespaces[2 * i + 1]);
    if (uri == kXcfWebCgmNamespace || IsAuthoringNamespace(uri.c_str()) || prefix.empty()) continue;
    changed |= SetNodeAttributeNS(Info(root), kXcfXmlNamespace, u"xmlns", prefix.c_str(), uri.c_str()) == kNoErr;
  }
  if (changed) r->changed.push_back(root);
  Push(r, kXcfWebCgm, root);
}

void AttachLinks(XcfReader* r, GrObjectHandle obj) {
  Handle info = Info(obj);
  // Without new links the object keeps the link it has; the removal below happens only when there
  // is something to put in its place.
  if (!info || r->links.empty()) {
    r->links.clear();
    return;
  }
  const int32_t first = FindObjectInfoAttributeIndex(info, u"linkuri");
  if (first >= 0) RemoveObjectInfoAttribute(first, info);
  // Goes from the last link of the file to the first. Keep the direction when changing this loop:
  // it decides the order of the calls that add the links.
  for (auto it = r->links.rbegin(); it != r->links.rend(); ++it) {
    LinkTargetRecord rec{};
    ParseLinkTargetText(it->uri.c_str(), &rec);
    if (!it->behavior.empty()) {
      bool recognised = false;
      rec.behavior = ParseLinkBehavior(it->behavior.c_str(), &recognised);
    }
    Handle link = nullptr;
    if (EncodeLinkTarget(&rec, &link) != kNoErr) continue;  // a uri that makes no link
    if (AddLinkAttribute(info, link) != kNoErr) {
      // The link was not taken over, so the new Handle is still this function's to dispose of.
      SL_DisposeHandle(link);
      r->status = kErrMemory;
      break;
    }
  }
  r->links.clear();
}

// ---- SAX2 callbacks ----

XcfReader* R(void* ctx) { return static_cast<XcfReader*>(ctx); }

void OnStartDocument(void* ctx) {
  // The root goes at the bottom of the stack, so even a document element from a foreign vocabulary
  // has a parent.
  if (!R(ctx)->checkOnly) Push(R(ctx), 0, R(ctx)->root);
}

void OnEndDocument(void* ctx) {
  R(ctx)->codes.clear();
  R(ctx)->objects.clear();
}

// One run of text can arrive in several calls: "a&amp;b" comes as "a", "&" and "b". The bytes are
// therefore gathered here and converted in FlushText, which gives one node "a&b".
void OnCharacters(void* ctx, const xmlChar* text, int length) {
  XcfReader* r = R(ctx);
  if (r->checkOnly || r->status != kNoErr || r->refused || !CollectsText(TopCode(r)) || length <= 0) return;
  if (IMP_ChargeExpanded(length) != kNoErr) return Refuse(r, "budget");
  r->chars.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int,
                    const xmlChar** attributes) {
  XcfReader* r = R(ctx);
  if (r->checkOnly) {
    // Depth is counted in the first pass only; the second reads the same bytes and so has the same
    // nesting.
    if (IMP_CheckNesting(++r->depth) != kNoErr) Refuse(r, "nested too deep");
    return;
  }
  if (r->status != kNoErr || r->refused) return;
  const std::u16string local = U16(localName), pfx = U16(prefix), ns = U16(uri);
  std::vector<XcfAttribute> attrs;
  for (int i = 0; i < nbAttributes; ++i) {
    // Each attribute takes five pointers: local name, prefix, URI, start and end of the value. The
    // value has no terminating zero, so its length is a[4] - a[3]. The second attribute starts at
    // index 5.
    const xmlChar** a = attributes + 5 * i;
    const std::string value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
    attrs.push_back({U16(a[0]), U16(a[1]), U16(a[2]), STR_Utf8ToU16(value)});
  }
  const int32_t code = XcfElementCode(ns.c_str(), local.c_str());
  switch (code) {
    case kXcfBindById:
    case kXcfBindByName:
    case kXcfGrobject:
    case kXcfLayer:
    case kXcfPara:
    case kXcfSubpara:
      return StartBinding(r, code, attrs);
    case kXcfLinkUri: {
      const XcfAttribute* link = FindAttr(attrs, u"uri");
      if (!link) {
        r->status = kErrOpenAccess;
        return;
      }
      // Under an element whose binding found no target the top object is null. Its links are
      // skipped here, because the end of an ignored element does not clear the list and they would
      // reach the next bound object.
      if (Top(r)) {
        const XcfAttribute* desc = FindAttr(attrs, u"desc");
        const XcfAttribute* behavior = FindAttr(attrs, u"behavior");
        r->links.push_back({link->value, desc ? desc->value : u"", behavior ? behavior->value : u""});
      }
      return Push(r, kXcfLinkUri, nullptr);
    }
    case kXcfWebCgm: return StartRoot(r, attrs, nbNamespaces, namespaces);
    case kXcfIgnored: return Push(r, kXcfIgnored, nullptr);
    default: return StartElementNode(r, local, pfx, ns, attrs);
  }
}

void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  XcfReader* r = R(ctx);
  if (r->checkOnly) {
    --r->depth;
    return;
  }
  if (r->status != kNoErr || r->refused || r->codes.empty()) return;
  // The text and the links must be dealt with before the pops below, since both need the object of
  // the element that is ending.
  const int32_t code = r->codes.back();
  if (code == kXcfForeign || code == kXcfTextContent) FlushText(r);  // nodes end their text
  if (code == kXcfBindById || code == kXcfBindByName || code == kXcfGrobject || code == kXcfPara ||
      code == kXcfSubpara)
    AttachLinks(r, r->objects.back());
  // A layer takes no links; they must not reach the next bound element.
  if (code == kXcfLayer) r->links.clear();
  r->codes.pop_back();
  r->objects.pop_back();
}

// Only the five predefined entities exist: a reference to any other one
// (declared in the file or not) refuses the file, so nothing is expanded
// and nothing is fetched.
xmlEntityPtr OnGetEntity(void* ctx, const xmlChar* name) {
  xmlEntityPtr e = xmlGetPredefinedEntity(name);
  if (!e) Refuse(R(ctx), "an entity other than the predefined ones");
  return e;
}

// Parser messages are not printed; the refusal is logged once.
void OnError(void*, xmlErrorPtr) {}

// Element nodes and pushes for elements are made by the start handler;
// ids of the element node codes come from this table.
struct CodeName {
  const char16_t* name;
  int32_t code;
};
constexpr CodeName kWebCgmElements[] = {{u"bindById", kXcfBindById}, {u"bindByName", kXcfBindByName},
                                        {u"grobject", kXcfGrobject},  {u"layer", kXcfLayer},
                                        {u"linkuri", kXcfLinkUri},    {u"para", kXcfPara},
                                        {u"subpara", kXcfSubpara},    {u"webcgm", kXcfWebCgm}};
constexpr CodeName kAuthoringElements[] = {
    {u"aniSequence", kXcfAniSequence},   {u"aniStep", kXcfAniStep},
    {u"aniRotate", kXcfAniRotate},       {u"aniScale", kXcfAniScale},
    {u"aniTranslate", kXcfAniTranslate}, {u"aniShear", kXcfAniShear},
    {u"aniVisibility", kXcfAniVisibility}, {u"aniInteractivity", kXcfAniVisibility},
    {u"aniColor", kXcfAniColor},         {u"aniStrokeWidth", kXcfAniStrokeWidth},
    {u"aniFontSize", kXcfAniFontSize},   {u"aniRasterIntensity", kXcfAniRasterIntensity},
    {u"textContent", kXcfTextContent},   {u"br", kXcfBr}};

// A name missing from the table gives kXcfIgnored, so unknown elements of a known vocabulary are
// skipped and not stored as foreign nodes.
template <size_t N>
int32_t Lookup(const CodeName (&table)[N], const std::u16string& name) {
  for (const CodeName& c : table)
    if (name == c.name) return c.code;
  return kXcfIgnored;
}

// One SAX2 pass over the bytes: true when the file is well-formed and was
// not refused. No network, no DTD loaded, no entity substituted, and the
// library's own limits on depth and text size kept (no "huge" option).
bool ParseXcf(const std::vector<uint8_t>& bytes, XcfReader* reader) {
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = OnStartDocument;
  sax.endDocument = OnEndDocument;
  sax.characters = OnCharacters;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.getEntity = OnGetEntity;
  sax.serror = OnError;
  xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, reader, nullptr, 0, nullptr);
  if (!parser) return false;
  reader->parser = parser;
  xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The whole file goes in as one chunk with the terminate flag set, so a document that breaks off
  // early is reported as an error by this call. The cast cannot overflow, as the size was read
  // into an int32_t.
  const int parsed = xmlParseChunk(parser, reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), 1);
  // Read before the context is freed. The refused flag is tested on its own, as a refusal comes
  // from the handlers and not from the XML syntax.
  const bool wellFormed = parsed == 0 && parser->wellFormed && !reader->refused;
  // The parser keeps a document of its own for a DOCTYPE's declarations.
  if (parser->myDoc) xmlFreeDoc(parser->myDoc);
  // xmlFreeParserCtxt does not free the document, hence the separate call; the pointer is cleared
  // so that the context holds nothing freed.
  parser->myDoc = nullptr;
  xmlFreeParserCtxt(parser);
  reader->parser = nullptr;
  return wellFormed;
}

}  // namespace

bool IsAuthoringNamespace(const char16_t* uri) {
  if (!uri) return false;
  return STR_CompareW(uri, kXcfAuthoringNamespace) == 0 || STR_CompareW(uri, kXcfAuthoringNamespaceOld) == 0;
}

// The namespace decides first, then the name: "br" gives kXcfBr in the authoring vocabulary,
// kXcfIgnored in WebCGM or without a namespace, and kXcfForeign in any other. Null arguments count
// as empty.
int32_t XcfElementCode(const char16_t* nameSpace, const char16_t* localName) {
  const std::u16string ns = nameSpace ? nameSpace : u"", local = localName ? localName : u"";
  if (IsWebCgmNamespace(ns)) return Lookup(kWebCgmElements, local);
  if (IsAuthoringNamespace(ns.c_str())) return Lookup(kAuthoringElements, local);
  return kXcfForeign;
}

void XCF_SetStyleProc(XcfStyleProc proc) { gStyle = proc; }

int32_t ApplyCompanionFile(DocumentRecord* doc, const char16_t* path, std::vector<std::u16string>* changedIds,
                           int* readerStatus) {
  // Stays kNoErr when the function returns -1, so callers must test the result first and the
  // status second.
  if (readerStatus) *readerStatus = kNoErr;
  if (!path || !path[0]) return 0;
  FileRecord file{};
  OS_InitFileRecord(path, &file);
  // No companion file is a normal case and gives 0, even without a document; a file that is there
  // but cannot be used gives -1.
  if (!OS_FileExists(&file)) return 0;
  if (!doc || !DomRoot(doc)) return -1;

  int32_t size = 0;
  if (OS_OpenFile(&file, kFileOpenRead, false) != kNoErr) return -1;
  std::vector<uint8_t> bytes;
  // Lives to the end of the function, so the file's bytes and the objects and text of the applying
  // pass are charged within one scope.
  ImportScope scope(path, 0);
  int status = OS_GetFileSize(&file, &size);
  // The size is charged before the buffer is allocated, so an oversized file costs no memory. An
  // empty file is not read at all and then fails the first pass, as XML needs a root element.
  if (status == kNoErr && size >= 0 && IMP_ChargeExpanded(size) == kNoErr) {
    bytes.resize(static_cast<size_t>(size));
    if (size > 0) status = OS_ReadBytes(&file, bytes.data(), size);
  } else {
    status = kErrImportBudget;
  }
  OS_CloseFile(&file);
  if (status != kNoErr) return -1;

  // Set up once per process: cleaning the library up after each file would
  // pull its globals from under any other user of it.
  xmlInitParser();
  ObjDocumentScope docScope(doc);
  XcfReader reader;
  reader.doc = doc;
  reader.root = DomRoot(doc);

  // The file is read twice: first only to know that it is whole and safe,
  // so that a file refused halfway has changed nothing; then to apply it.
  XcfReader check;
  check.checkOnly = true;
  if (!ParseXcf(bytes, &check)) {
    // Refuse has already logged its reason; this message is for plain syntax errors.
    if (!check.refused) XCF_LOG(kLogTypeError, u"Companion file is not well-formed.\r\n");
    return -1;
  }
  if (!ParseXcf(bytes, &reader)) return -1;
  if (reader.status != kNoErr)
    XCF_LOG(kLogTypeError, u"Companion file applied up to a stop (status %d).\r\n", reader.status);
  if (readerStatus) *readerStatus = reader.status;
  int32_t count = 0;
  // The ids are appended without clearing the caller's list. The result counts entries, not
  // distinct objects: an object that received three nodes gives its id three times and adds 3.
  for (GrObjectHandle obj : reader.changed) {
    std::u16string id;
    CopyObjectInfoId(&id, Info(obj));
    changedIds->push_back(std::move(id));
    ++count;
  }
  return count;
}
