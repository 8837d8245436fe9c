// domnodes.h: the engine's side of the WebCGM DOM: nodes, their names,
// values, children and attributes, and the setters of the application-
// structure attributes.
//
// The DOM is a view of the object tree, nothing stored apart from it. A
// node is an object that carries information (objinfo.h) and is named by
// its information's id; "$ROOT" names the picture, the DOM root. The DOM
// root is the document's root object, or its first child when that child
// is a WebCGM picture root (information flag 0x80000000).
//
// Children in DOM order are an object's child list read from its last
// member back to its first (lists are built by putting new members in
// front, so this is document order); members without information and
// picture roots are skipped, and deleted objects are never nodes.
//
// Where a node is looked up from differs by operation, as the control's
// methods expect: "under the DOM root" (FindObjectByInfoId on the DOM
// root) or "from the first object" (the document's top-level list). Every
// lookup takes "$ROOT" as the DOM root.
//
// Attributes of a node: first the pseudo-attributes made from the
// information's own fields, in the order "apsid" (when there is an id and
// the node is the picture or not a typed application structure), "name"
// (not for the picture), "screentip", "region" and "viewcontext" (each when
// set); then the information's attribute entries.
//
// Visibility and interactivity set through the DOM are kept as the
// object's "visibility" and "interactivity" attributes (the renderer, the
// hotspot hit test and the walkers read them there); on a layer
// interactivity locks or unlocks it.
//
// Statuses: 0, kErrRefused (-70) for a missing argument, an unknown
// node where stated, or a value that does not fit; kErrMemory (-50) when a
// change cannot be stored. Ids, names and values are UTF-16.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

constexpr char16_t kDomRootId[] = u"$ROOT";

// DomNodeType
enum DomNodeKind : int32_t {
  kDomNone = -1,
  kDomPicture = 1,
  kDomAppStructure = 2,   // a group or layer of no type or type "grobject"
  kDomTypedStructure = 3, // a group or layer of another type
  kDomText = 4,           // a text node (GROBJ_INFONODE)
};

// Parts of a node's name (DomNodeNamePart).
enum DomNamePart : int32_t { kDomPrefix = 1, kDomLocalName = 2, kDomNamespace = 3 };

// The DOM root of the document (null without a document).
GrObjectHandle DomRoot(DocumentRecord* doc);
// The node of an id under the DOM root ("$ROOT": the root), or null.
GrObjectHandle DomFindNode(DocumentRecord* doc, const char16_t* id);
// The node of an id searched from the document's first object ("$ROOT":
// the DOM root), or null.
GrObjectHandle DomFindNodeFromFirst(DocumentRecord* doc, const char16_t* id);

// The node's type; kDomNone for an unknown id or an object of another kind.
int32_t DomNodeType(DocumentRecord* doc, const char16_t* id);
// "grobject" for information without a type, "prefix:type" when it has a
// namespace, else the type. Always true (an empty text for null).
bool DomNodeName(Handle info, std::u16string* out);
// Prefix, local name or namespace URI of a typed node with a namespace;
// empty for other nodes. 0, or -70 for a null node or a bad part.
int DomNodeNamePart(std::u16string* out, GrObjectHandle node, int32_t part);
// A text node's text and its length; other nodes give an empty text and 0.
// -70 for an unknown id (searched from the first object).
int DomNodeValue(const char16_t* id, std::u16string* out, DocumentRecord* doc);
int DomNodeValueLength(const char16_t* id, int32_t* out, DocumentRecord* doc);

// The UTF-16 text of an owned text Handle (bounded by its size); empty for null.
std::u16string DomOwnedText(Handle h);

// The node's children in DOM order.
std::vector<GrObjectHandle> DomChildren(GrObjectHandle node);
// Their ids; the count. Unknown node: 0 and nothing.
int32_t DomChildNodes(const char16_t* id, std::vector<std::u16string>* out, DocumentRecord* doc);
// The first child in DOM order (at most 255 characters) / the first
// qualifying child of the list: 0, or -70 when there is none or the node
// is unknown (out empty).
int DomFirstChild(DocumentRecord* doc, const char16_t* id, std::u16string* out);
int DomLastChild(DocumentRecord* doc, const char16_t* id, std::u16string* out);
// Children whose namespace URI and local name equal the texts exactly.
int32_t DomElementsByTagNameNS(const char16_t* nameSpace, std::vector<std::u16string>* out,
                               DocumentRecord* doc, const char16_t* id, const char16_t* localName);

// Pseudo-attributes plus entries: 0, or -70 for an unknown node.
int DomAttributeCount(DocumentRecord* doc, const char16_t* id, int32_t* out);
// The item at index: a pseudo-attribute gives its name (1 text); an entry
// its namespace URI, prefix and local name (3), or only its local name when
// it has no namespace (1). Past the end or an unknown node: 0.
int32_t DomAttributeItem(DocumentRecord* doc, const char16_t* id, int32_t index,
                         std::vector<std::u16string>* out);
// The value of the first entry of that namespace URI and local name (both
// exact; entries without a namespace never match); empty when none. 0, or
// -70 for an unknown node.
int DomGetAttributeNS(DocumentRecord* doc, const char16_t* id, const char16_t* nameSpace,
                      const char16_t* localName, std::u16string* out);
// Sets the entry of that namespace and local name (the qualified name
// "prefix:local"), adding a text entry when there is none. A name without
// ':' changes nothing (0). -70 for an unknown node.
int DomSetAttributeNS(const char16_t* nameSpace, const char16_t* value, DocumentRecord* doc,
                      const char16_t* id, const char16_t* qualifiedName);

// Sets an application-structure attribute from a list of values ("apsid",
// "layername", "screentip", "region", "viewcontext", "content", "name",
// "linkuri" as triples, "interactivity", "layerdesc", "visibility"). -70
// for no name, no values, a document without objects, or "apsid" and
// "layername"; an unknown node (from the first object) gives 0 and no
// change.
int DomSetAppStructureAttr(const std::vector<std::u16string>& values, const char16_t* id,
                           DocumentRecord* doc, const char16_t* name);
// Removes one ("visibility", "interactivity": back to not set). -70 for
// "apsid", "layername" or an unknown node.
int DomRemoveAppStructureAttr(DocumentRecord* doc, const char16_t* id, const char16_t* name);

// The node's extent as minimum x, minimum y, maximum x, maximum y (its
// bounds without Bezier control points). -70 for an unknown node.
int DomObjectExtent(DocumentRecord* doc, const char16_t* id, float out[4]);

// The layer of that name under the DOM root (first), then every object
// whose information name equals it, in walk order, each once.
void FindAppStructuresByName(GrObjectHandle root, const char16_t* name,
                             std::vector<GrObjectHandle>* out);
// Their non-empty ids; the count.
int32_t DomAppStructuresByName(DocumentRecord* doc, const char16_t* name, std::vector<std::u16string>* out);

// ---- setters shared with the companion file reader --------------------------------

// "on" 1, "off" 0, "inherit" not set; other values change nothing (0).
int SetNodeVisibility(GrObjectHandle node, const char16_t* value);
// On a layer "on" unlocks and "off" locks it; elsewhere the attribute.
int SetNodeInteractivity(GrObjectHandle node, const char16_t* value);
// -70 for a missing argument, else SetObjectInfoScreenTip's status.
int SetNodeScreenTip(GrObjectHandle node, const char16_t* value);
// Replaces the regions by the values ("type x y x y ..." each; type 1
// rectangle: 4 numbers, 2 ellipse: 6, 3 polygon: an even count of at least
// 6, 4 polybezier: 1 + 3k points). A value that does not fit gives -70 and
// the rest are still taken; the result is that of the last value.
int SetNodeRegions(GrObjectHandle node, const std::vector<std::u16string>& values);
// "x1 y1 x2 y2" as an explicit view context; -70 for fewer numbers or no
// information.
int SetNodeViewContext(GrObjectHandle node, const char16_t* value);
// Appends a "linkuri" entry: the uri as a link target, the behaviour text
// naming the target window of a "_replace" link. 0, -70, -50.
int AddNodeLink(Handle info, const char16_t* uri, const char16_t* description,
                const char16_t* behavior);
// Sets the entry of that namespace URI (exact; null or empty: none) and
// local name to a text value with the prefix, adding one when there is
// none. -70 for no information or a name too long for the record.
int SetNodeAttributeNS(Handle info, const char16_t* nameSpace, const char16_t* prefix,
                       const char16_t* localName, const char16_t* value);
// Sets (or adds) the text entry of that name, compared ignoring case.
int SetNodeTextAttribute(Handle info, const char16_t* name, const char16_t* value);

// Drawing and the attribute queries read an object's "visibility" through
// the object hooks' visibilityAttribute: GetVisibilityAttribute
// (hotspots.h), which the program's assembly puts there.
