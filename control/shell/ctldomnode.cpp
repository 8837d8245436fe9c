// ctldomnode.cpp: the DOM's nodes: the common members, application
// structures, the picture and attributes.
#include <iterator>
#include <string>

#include "control/shell/ctldomobjects.h"

namespace {

using Text = std::u16string;
using View = std::u16string_view;
// Counted in UTF-16 units. The CDOMNode constructor cuts any longer id down to this length.
constexpr size_t kIdMax = 2047;

// The one signature that the member tables at the end can point to. The argument count is left
// unnamed, so a handler can't check it: each index into a must be covered by the parameter count
// in its table row. SetAttributeNS, for example, reads a[0] to a[2] and its row declares 3.
#define DOM_PROC(name)                                                             \
  HRESULT name([[maybe_unused]] void* self, [[maybe_unused]] VARIANT* a, int,        \
               [[maybe_unused]] VARIANT* r)
// A void pointer must first go back to the exact base type it was made from. Only then can the
// second cast adjust the address to the CDOMNode. Casting self straight to CDOMNode would skip
// that adjustment.
CDOMNode* Node(void* self) { return static_cast<CDOMNode*>(static_cast<DOM_Object<IWebCGMNode>*>(self)); }
#define NODE [[maybe_unused]] CDOMNode* n = Node(self)
// The downcasts here and below are unchecked. A handler that uses APS, PIC or ATTR may therefore
// only stand in the table of that class, while one that uses NODE can be shared between tables.
#define APS [[maybe_unused]] CDOMAppStructure* n = static_cast<CDOMAppStructure*>(Node(self))
#define PIC [[maybe_unused]] CDOMPicture* n = static_cast<CDOMPicture*>(Node(self))
#define ATTR [[maybe_unused]] CDOMAttr* n = static_cast<CDOMAttr*>(Node(self))

// Reads bstrVal without looking at the variant's type, so it is only for parameters that the table
// row declares as S. Parameters declared VT_VARIANT need their own type check, as in PicHighlight.
Text Arg(const VARIANT& v) { return Text(COM_StringView(v.bstrVal)); }
// Null whenever the engine can't be reached. Handlers then give an empty text, a null object, zero
// or false, or skip the change, and still return S_OK, so a script sees no error.
EngConnection* Conn(const CDOMNode* n) {
  CEngineClient* e = n->Engine();
  return e ? e->Connection() : nullptr;
}
// The result for "no such node or list": an object value holding a null pointer.
VARIANT None() { return COM_VariantDispatch(nullptr); }

// ---- the common members (defaults) ----

DOM_PROC(NodeName) {
  *r = COM_VariantString(Node(self)->NodeName());
  return S_OK;
}
// This and the other constant handlers fill table rows for members that a kind of node must offer
// but has no data for.
DOM_PROC(EmptyText) {
  *r = COM_VariantString(u"");
  return S_OK;
}
DOM_PROC(NodeTypeOf) {
  *r = COM_VariantI2(Node(self)->NodeType());
  return S_OK;
}
DOM_PROC(NoNode) {
  *r = None();
  return S_OK;
}
DOM_PROC(False) {
  *r = COM_VariantBool(false);
  return S_OK;
}
// Accepts the call and leaves the result untouched, which suits rows whose result type is
// VT_EMPTY.
DOM_PROC(Nothing) { return S_OK; }
DOM_PROC(OwnerPicture) {
  NODE;
  // A picture returns itself here, because its constructor sets its picture pointer to itself.
  IDispatch* pic = n->picture ? static_cast<IDispatch*>(n->picture) : nullptr;
  *r = COM_VariantDispatch(pic);
  return S_OK;
}

// ---- application structures ----

// A node the engine names relative to this one (parent, sibling, child).
VARIANT Related(CDOMNode* n, DomNodeGetter getter) {
  // A failed query gives an empty id, and NodeValue turns an empty id into a null object. A first
  // child's missing previous sibling thus needs no test here.
  const Text id = DOM_Ask(n, getter);
  return n->picture ? n->picture->NodeValue(id) : None();
}

// The child list: none without children; else the cached list, or a new
// read-only one that this node caches without a reference.
template <class Owner>
VARIANT ChildList(Owner* n) {
  EngConnection* conn = Conn(n);
  EngStringList ids;
  // The engine is asked before the cache is looked at, so even a cached list is handed out only
  // while the engine still reports children.
  if (!conn || EngCmd_ChildNodes(conn, n->id.c_str(), &ids) <= 0 || !n->picture) return None();
  if (n->children) return COM_VariantDispatch(n->children);
  CDOMNodeList* list = DOM_NewNodeList(n->picture, ids, true);
  // The list holds a counted reference to its owner, while the owner's pointer back to the list is
  // uncounted. If both were counted, neither could ever be freed.
  list->owner = n;
  n->AddRef();
  n->children = list;
  return DOM_Take(list);
}
template <class Owner>
VARIANT AttrList(Owner* n) {
  // Unlike ChildList, a cached list is returned without asking the engine; its count was set when
  // the list was made.
  if (n->attributes) return COM_VariantDispatch(n->attributes);
  CDOMAttrList* list = new CDOMAttrList();
  list->owner = n;
  n->AddRef();
  EngConnection* conn = Conn(n);
  list->count = conn ? EngCmd_AttributeCount(conn, n->id.c_str()) : 0;
  // A negative answer from the engine counts as no attributes.
  if (list->count < 0) list->count = 0;
  n->attributes = list;
  return DOM_Take(list);
}

DOM_PROC(ApsNodeValue) {
  NODE;
  EngConnection* conn = Conn(n);
  Text value;
  // The length is asked first because the fetch needs it. A length of zero or less skips the fetch
  // and leaves the text empty.
  const int32_t length = conn ? EngCmd_NodeValueLength(conn, n->id.c_str()) : 0;
  if (length > 0 && !EngCmd_NodeValue(conn, n->id.c_str(), &value, length)) value.clear();
  *r = COM_VariantString(value);
  return S_OK;
}
DOM_PROC(ApsSetNodeValue) {
  NODE;
  // An empty text is passed on as well, unlike in ApsSetAttr, which ignores empty values.
  if (EngConnection* conn = Conn(n)) EngCmd_SetNodeValue(conn, n->id.c_str(), Arg(a[0]).c_str());
  return S_OK;
}
// Taking the query as a template argument yields a separate plain function for each one, which is
// what a table row can hold.
template <DomNodeGetter F>
DOM_PROC(RelatedNode) {
  *r = Related(Node(self), F);
  return S_OK;
}
DOM_PROC(ApsChildNodes) {
  APS;
  *r = ChildList(n);
  return S_OK;
}
DOM_PROC(HasChildNodes) {
  NODE;
  EngConnection* conn = Conn(n);
  *r = COM_VariantBool(conn && EngCmd_HasChildNodes(conn, n->id.c_str()));
  return S_OK;
}
// Text and attribute nodes have no attributes of their own.
bool IsLeafKind(CDOMNode* n) {
  // Without an engine an application structure's type is 0, so it does not count as a leaf.
  // Callers therefore test the engine or connection first.
  const int16_t type = n->NodeType();
  return type == 4 || type == 5;
}
DOM_PROC(HasAttributes) {
  NODE;
  EngConnection* conn = Conn(n);
  *r = COM_VariantBool(conn && !IsLeafKind(n) && EngCmd_HasAttributes(conn, n->id.c_str()));
  return S_OK;
}
DOM_PROC(ApsAttributes) {
  // The engine is checked before AttrList because AttrList would return a cached list even with
  // the engine gone.
  APS;
  *r = (!n->Engine() || IsLeafKind(n)) ? None() : AttrList(n);
  return S_OK;
}
// A text the engine gives for the node.
template <DomNodeGetter F>
DOM_PROC(AskText) {
  *r = COM_VariantString(DOM_Ask(Node(self), F));
  return S_OK;
}
DOM_PROC(GetAttributeNS) {
  NODE;
  EngConnection* conn = Conn(n);
  Text value;
  // The arguments are the namespace and then the local name, the order AttrValue uses as well.
  // Clearing on failure keeps a partly written value from reaching the script.
  if (!conn || !EngCmd_GetAttributeNS(conn, n->id.c_str(), Arg(a[0]).c_str(), Arg(a[1]).c_str(), &value))
    value.clear();
  *r = COM_VariantString(value);
  return S_OK;
}
DOM_PROC(SetAttributeNS) {
  NODE;
  if (EngConnection* conn = Conn(n))
    EngCmd_SetAttributeNS(conn, n->id.c_str(), Arg(a[0]).c_str(), Arg(a[1]).c_str(), Arg(a[2]).c_str());
  return S_OK;
}
DOM_PROC(ApsElementsByTag) {
  NODE;
  EngConnection* conn = Conn(n);
  EngStringList ids;
  // No match gives a null object here, not an empty list; PicByName does the opposite.
  if (!conn || !n->picture ||
      EngCmd_GetElementsByTagNameNS(conn, n->id.c_str(), Arg(a[0]).c_str(), Arg(a[1]).c_str(), &ids) <= 0) {
    *r = None();
    return S_OK;
  }
  *r = DOM_Take(DOM_NewNodeList(n->picture, ids, true));
  return S_OK;
}
DOM_PROC(ApsId) {
  *r = COM_VariantString(Node(self)->id);
  return S_OK;
}
// How many values of a multi-valued attribute the node has.
template <int32_t (*F)(EngConnection*, const char16_t*)>
DOM_PROC(ValueCount) {
  NODE;
  // A negative count, like a missing connection, is reported as 0.
  EngConnection* conn = Conn(n);
  *r = COM_VariantI4(conn ? std::max(0, F(conn, n->id.c_str())) : 0);
  return S_OK;
}

// Several values of one attribute travel as one text: each value between
// single quotes, separated by one blank ('a' 'b' 'c').
Text JoinValues(const EngStringList& values) {
  // A single value goes out bare, without quotes: one value a gives a, while a and b give 'a' 'b'.
  // No values at all give an empty text.
  if (values.size() == 1) return values[0];
  Text out;
  // The blank goes in front of every value but the first, which is recognised by out still being
  // empty.
  for (const Text& v : values) out += (out.empty() ? u"'" : u" '") + v + u"'";
  return out;
}
// The reverse: a text starting with a quote holds one value per pair of
// that quote; any other text is one value.
EngStringList SplitValues(const Text& text) {
  // An empty text becomes one empty value, not an empty list.
  if (text.empty() || (text[0] != u'\'' && text[0] != u'"')) return {text};
  // The first character decides which quote delimits the values, so the other kind may appear
  // inside one: "it's" in double quotes is the single value it's.
  const char16_t quote = text[0];
  EngStringList values;
  size_t at = 0;
  // For 'a' 'b' the first pair is at 0 and 2 and gives a; the search goes on from 3, finds the
  // pair at 4 and 6, gives b and ends at 7. Whatever stands between pairs is skipped.
  while ((at = text.find(quote, at)) != Text::npos) {
    const size_t end = text.find(quote, at + 1);
    // A last quote without a partner ends the scan and its text is dropped: 'a' 'b with no closing
    // quote gives only a.
    if (end == Text::npos) break;
    values.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return values;
}
// Leaves the handler by an exception, so nothing after the call runs. It is used when the engine
// answers a change with -1.
[[noreturn]] void NoModification() { COM_ThrowDispatchCode(1001, u"No modification allowed"); }

// Serves both getAppStructureAttr and the value of attribute objects, so both show several values
// in the same quoted form.
Text AppStructureAttr(CDOMNode* n, const Text& name) {
  EngConnection* conn = Conn(n);
  EngStringList values;
  if (!conn || name.empty() || EngCmd_GetAppStructureAttr(conn, n->id.c_str(), name.c_str(), &values) <= 0)
    return {};
  return JoinValues(values);
}
DOM_PROC(ApsGetAttr) {
  *r = COM_VariantString(AppStructureAttr(Node(self), Arg(a[0])));
  return S_OK;
}
DOM_PROC(ApsSetAttr) {
  NODE;
  const Text name = Arg(a[0]), value = Arg(a[1]);
  EngConnection* conn = Conn(n);
  // An empty name or value is ignored without an error. Setting an empty text therefore does not
  // remove an attribute; that takes removeAppStructureAttr.
  if (!conn || name.empty() || value.empty()) return S_OK;
  const EngStringList values = SplitValues(value);
  // Only -1 is reported to the script; any other result counts as done.
  if (EngCmd_SetAppStructureAttr(conn, n->id.c_str(), name.c_str(), &values) == -1) NoModification();
  return S_OK;
}
DOM_PROC(ApsRemoveAttr) {
  NODE;
  const Text name = Arg(a[0]);
  EngConnection* conn = Conn(n);
  if (!conn || name.empty()) return S_OK;
  if (EngCmd_RemoveAppStructureAttr(conn, n->id.c_str(), name.c_str()) == -1) NoModification();
  return S_OK;
}
DOM_PROC(ApsSetStyle) {
  NODE;
  const Text style = Arg(a[0]), value = Arg(a[1]);
  if (EngConnection* conn = Conn(n); conn && !style.empty() && !value.empty())
    EngCmd_SetStyleProperty(conn, n->id.c_str(), style.c_str(), value.c_str());
  return S_OK;
}
DOM_PROC(ApsToNodeList) {
  NODE;
  CDOMNodeList* list = new CDOMNodeList();
  // The list holds this very object, so neither the engine nor the picture is needed to build it.
  list->Append(n);
  *r = DOM_Take(list);
  return S_OK;
}
DOM_PROC(ApsExtent) {
  NODE;
  EngConnection* conn = Conn(n);
  float rect[4];
  // A failed query gives a null object, so a script can tell it from an extent that is really
  // zero.
  if (!conn || !EngCmd_GetObjectExtent(conn, n->id.c_str(), rect)) {
    *r = None();
    return S_OK;
  }
  CDOMRect* out = new CDOMRect();
  // The engine's order is lower-left x and y, then upper-right x and y. PicSetView packs its
  // values in the same order.
  out->xll = rect[0], out->yll = rect[1], out->xur = rect[2], out->yur = rect[3];
  *r = DOM_Take(out);
  return S_OK;
}
DOM_PROC(ApsGetStyle) {
  NODE;
  EngConnection* conn = Conn(n);
  Text value;
  if (!conn || !EngCmd_GetStyleProperty(conn, n->id.c_str(), Arg(a[0]).c_str(), &value)) value.clear();
  *r = COM_VariantString(value);
  return S_OK;
}

// ---- the picture ----

DOM_PROC(PicChildNodes) {
  PIC;
  *r = ChildList(n);
  return S_OK;
}
DOM_PROC(PicAttributes) {
  PIC;
  *r = n->Engine() ? AttrList(n) : None();
  return S_OK;
}
// The drawing's size as the engine last gave its extent.
template <float EngConnection::*Size>
DOM_PROC(PicSize) {
  // Reads a field kept on the connection and sends no query, so it is only as fresh as the last
  // extent request. PicReload makes such a request for this reason.
  NODE;
  EngConnection* conn = Conn(n);
  *r = COM_VariantR4(conn ? conn->*Size : 0.0f);
  return S_OK;
}
DOM_PROC(PicApplyCompanion) {
  PIC;
  *r = COM_VariantBool(false);
  CQorCtrl* ctrl = n->ctx->ctrl;
  EngConnection* conn = Conn(n);
  // A connection also proves that ctrl is not null, because Engine() tests it. ctrl must not be
  // used before this line.
  if (!conn) return S_OK;
  const Text name = Arg(a[0]);
  Text local;
  // The engine is given the local name that FetchSource fills in, not the name the script passed.
  // An empty name, a failed fetch and an empty local name all raise the same error.
  if (name.empty() || !ctrl->FetchSource(name.c_str(), nullptr, &local) || local.empty())
    COM_ThrowDispatchCode(1001, u"File not found");
  EngStringList touched;
  if (EngCmd_ApplyCompanionFile(conn, n->id.c_str(), local.c_str(), &touched) == -1)
    COM_ThrowDispatchCode(1001, u"Error while processing XML Companion File");
  // Cached lists of the nodes the file changed take their new attributes
  // and children (child lists only grow).
  for (const Text& id : touched) {
    for (CDOMAppStructure* node : n->cache) {
      if (node->id != id) continue;
      if (node->attributes) node->attributes->count = std::max(0, EngCmd_AttributeCount(conn, id.c_str()));
      if (node->children) {
        EngStringList ids;
        EngCmd_ChildNodes(conn, id.c_str(), &ids);
        for (size_t i = node->children->items.size(); i < ids.size(); ++i) {
          CDOMAppStructure* child = n->NodeFor(ids[i]);
          if (child) {
            node->children->Append(child);
            child->Release();
          }
        }
      }
    }
  }
  return S_OK;
}
DOM_PROC(PicById) {
  PIC;
  EngConnection* conn = Conn(n);
  const Text aps = Arg(a[0]);
  Text id;
  // The engine expects the id wrapped as a fragment: fig1 is asked for as id(fig1). The id it
  // returns then goes through the cache, so repeated calls give the same object.
  if (!conn || aps.empty() || !EngCmd_GetAppStructureById(conn, (u"id(" + aps + u")").c_str(), &id)) {
    *r = None();
    return S_OK;
  }
  *r = n->NodeValue(id);
  return S_OK;
}
DOM_PROC(PicByName) {
  PIC;
  EngConnection* conn = Conn(n);
  EngStringList ids;
  // Without a connection the ids stay empty, and the script gets an empty list instead of a null
  // object.
  if (conn) EngCmd_GetAppStructuresByName(conn, Arg(a[0]).c_str(), &ids);
  *r = DOM_Take(DOM_NewNodeList(n, ids, false));
  return S_OK;
}
DOM_PROC(PicHighlight) {
  PIC;
  EngConnection* conn = Conn(n);
  // The table declares this parameter as VT_VARIANT, so any type can arrive. A value that is not
  // an object, or is an object of another kind, leaves list null and the call does nothing.
  COM_Ptr<IWebCGMNodeList> list =
      a[0].vt == VT_DISPATCH ? COM_Query<IWebCGMNodeList>(a[0].pdispVal) : COM_Ptr<IWebCGMNodeList>();
  if (!conn || !list) return S_OK;
  EngStringList ids;
  // Both list kinds answer the private interface; only node lists hold nodes.
  auto* nodes = dynamic_cast<CDOMNodeList*>(static_cast<DOM_Object<IWebCGMNodeList>*>(list.Get()));
  // An attribute list leaves nodes null. The engine is then still called, with an empty id list,
  // which is not the null list that PicClearHighlight passes.
  if (nodes)
    for (CDOMNode* item : nodes->items) ids.push_back(item->id);
  EngCmd_Highlight(conn, n->id.c_str(), &ids, Arg(a[1]).c_str());
  return S_OK;
}
DOM_PROC(PicVisibility) {
  PIC;
  const Text value = Arg(a[0]);
  if (EngConnection* conn = Conn(n); conn && !value.empty())
    EngCmd_SetPictureVisibility(conn, n->id.c_str(), value.c_str());
  return S_OK;
}
DOM_PROC(PicSetStyle) {
  PIC;
  const Text style = Arg(a[0]), value = Arg(a[1]);
  if (EngConnection* conn = Conn(n); conn && !style.empty() && !value.empty())
    EngCmd_SetPictureStyleProperty(conn, n->id.c_str(), style.c_str(), value.c_str());
  return S_OK;
}
DOM_PROC(PicClearHighlight) {
  PIC;
  // Uses the same engine command as PicHighlight, but with no id list; the fragment text alone
  // says what to do.
  if (EngConnection* conn = Conn(n)) EngCmd_Highlight(conn, n->id.c_str(), nullptr, u"id(*,clearHighlight)");
  return S_OK;
}
DOM_PROC(PicReload) {
  PIC;
  if (EngConnection* conn = Conn(n)) {
    // The reload has to come first so that the two queries after it see the new drawing. Their
    // outputs are null because they are made for what they refresh on the connection, such as the
    // size PicSize reads.
    EngCmd_ReloadPicture(conn);
    EngCmd_GetViewOffset(conn, nullptr, nullptr, nullptr);
    EngCmd_GetExtent(conn, nullptr, nullptr);
  }
  return S_OK;
}
DOM_PROC(PicNewRect) {
  *r = DOM_Take(new CDOMRect());
  return S_OK;
}
DOM_PROC(PicSetView) {
  PIC;
  // An argument that yields no rectangle leaves the view as it is, without an error.
  CDOMRect* rect = DOM_RectOf(a[0]);
  if (EngConnection* conn = Conn(n); conn && rect) {
    const float values[4] = {rect->xll, rect->yll, rect->xur, rect->yur};
    EngCmd_SetView(conn, n->id.c_str(), values);
  }
  return S_OK;
}
DOM_PROC(PicGetStyle) {
  PIC;
  EngConnection* conn = Conn(n);
  Text value;
  if (!conn || !EngCmd_GetPictureStyleProperty(conn, n->id.c_str(), Arg(a[0]).c_str(), &value))
    value.clear();
  *r = COM_VariantString(value);
  return S_OK;
}

// ---- attributes ----

DOM_PROC(AttrValue) {
  ATTR;
  CDOMNode* owner = n->owner;
  Text value;
  // An attribute without an owner has an empty value.
  if (owner) {
    EngConnection* conn = Conn(owner);
    const Text name = n->NodeName();
    // A namespace or a prefix alone is enough to take this path, but the query uses the namespace
    // and local name, never the prefix.
    if (!n->space.empty() || !n->prefix.empty()) {
      if (!conn || !EngCmd_GetAttributeNS(conn, owner->id.c_str(), n->space.c_str(), n->local.c_str(), &value))
        value.clear();
    } else if (name == u"apsid") {
      // Answered from the owner's own id, so it works even without a connection.
      value = owner->id;
    } else if (name == u"name" || name == u"layername" || name == u"screentip" ||
               name == u"viewcontext" || name == u"linkuri") {
      // These attributes can hold several values, so they take the path that joins them: two link
      // targets come out as 'a' 'b'.
      value = AppStructureAttr(owner, name);
    } else if (!conn || !EngCmd_GetAttributeNS(conn, owner->id.c_str(), u"", name.c_str(), &value)) {
      value.clear();
    }
  }
  *r = COM_VariantString(value);
  return S_OK;
}
DOM_PROC(AttrOwner) {
  ATTR;
  *r = COM_VariantDispatch(n->owner);
  return S_OK;
}
DOM_PROC(AttrNamespace) {
  ATTR;
  *r = COM_VariantString(n->space);
  return S_OK;
}
DOM_PROC(AttrPrefix) {
  ATTR;
  *r = COM_VariantString(n->prefix);
  return S_OK;
}
DOM_PROC(AttrLocal) {
  ATTR;
  *r = COM_VariantString(n->local);
  return S_OK;
}

// Short forms that keep the table rows below on one line: the kinds of member first, then the two
// commonest value types.
constexpr uint16_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;
constexpr VARTYPE S = VT_BSTR, D = VT_DISPATCH;

// The rows for walking the tree, with the same names and numbers in every table. Only the handlers
// vary, and they must be passed in this order; ownerPicture is the same for all.
#define COMMON_TREE(Parent, Children, First, Last, Prev, Next)                       \
  {u"parentNode", 20483, G, D, 0, 0, {}, Parent},                                    \
  {u"childNodes", 20484, G, D, 0, 0, {}, Children},                                  \
  {u"firstChild", 20485, G, D, 0, 0, {}, First},                                     \
  {u"lastChild", 20486, G, D, 0, 0, {}, Last},                                       \
  {u"previousSibling", 20487, G, D, 0, 0, {}, Prev},                                 \
  {u"nextSibling", 20488, G, D, 0, 0, {}, Next},                                     \
  {u"ownerPicture", 20489, G, D, 0, 0, {}, OwnerPicture}

// The plain node's answers: empty texts, null objects and false. The other tables repeat these
// names with handlers that ask the engine where that kind of node has data.
const COM_DispMember kNodeMembers[] = {
    {u"nodeName", 20480, G, S, 0, 0, {}, NodeName},
    {u"nodeValue", 20481, G, S, 0, 0, {}, EmptyText},
    {u"nodeType", 20482, G, VT_I2, 0, 0, {}, NodeTypeOf},
    COMMON_TREE(NoNode, NoNode, NoNode, NoNode, NoNode, NoNode),
    {u"hasChildNodes", 20490, M, VT_BOOL, 0, 0, {}, False},
    {u"hasAttributes", 20491, M, VT_BOOL, 0, 0, {}, False},
    {u"attributes", 20493, G, D, 0, 0, {}, NoNode},
    {u"namespaceURI", 20495, G, S, 0, 0, {}, EmptyText},
    {u"prefix", 20496, G, S, 0, 0, {}, EmptyText},
    {u"localName", 20497, G, S, 0, 0, {}, EmptyText},
    {u"getAttributeNS", 20498, M, S, 2, 0, {S, S}, EmptyText},
    {u"setAttributeNS", 20499, M, VT_EMPTY, 3, 0, {S, S, S}, Nothing},
    {u"getElementsByTagNameNS", 20500, M, D, 2, 0, {S, S}, NoNode},
};

// nodeValue has two rows with one number, told apart by G and P: the first reads and the second
// writes.
const COM_DispMember kAppStructureMembers[] = {
    {u"nodeName", 20480, G, S, 0, 0, {}, NodeName},
    {u"nodeValue", 20481, G, S, 0, 0, {}, ApsNodeValue},
    {u"nodeValue", 20481, P, VT_EMPTY, 1, 0, {S}, ApsSetNodeValue},
    {u"nodeType", 20482, G, VT_I2, 0, 0, {}, NodeTypeOf},
    COMMON_TREE(RelatedNode<EngCmd_ParentNode>, ApsChildNodes, RelatedNode<EngCmd_FirstChild>,
                RelatedNode<EngCmd_LastChild>, RelatedNode<EngCmd_PreviousSibling>,
                RelatedNode<EngCmd_NextSibling>),
    {u"hasChildNodes", 20490, M, VT_BOOL, 0, 0, {}, HasChildNodes},
    {u"hasAttributes", 20491, M, VT_BOOL, 0, 0, {}, HasAttributes},
    {u"attributes", 20493, G, D, 0, 0, {}, ApsAttributes},
    {u"namespaceURI", 20495, G, S, 0, 0, {}, AskText<EngCmd_NamespaceURI>},
    {u"prefix", 20496, G, S, 0, 0, {}, AskText<EngCmd_Prefix>},
    {u"localName", 20497, G, S, 0, 0, {}, AskText<EngCmd_LocalName>},
    {u"getAttributeNS", 20498, M, S, 2, 0, {S, S}, GetAttributeNS},
    {u"setAttributeNS", 20499, M, VT_EMPTY, 3, 0, {S, S, S}, SetAttributeNS},
    {u"getElementsByTagNameNS", 20500, M, D, 2, 0, {S, S}, ApsElementsByTag},
    {u"apsId", 20736, G, S, 0, 0, {}, ApsId},
    {u"nameCount", 20737, G, VT_I4, 0, 0, {}, ValueCount<EngCmd_NameCount>},
    {u"linkuriCount", 20738, G, VT_I4, 0, 0, {}, ValueCount<EngCmd_LinkuriCount>},
    {u"getAppStructureAttr", 20739, M, S, 1, 0, {S}, ApsGetAttr},
    {u"setAppStructureAttr", 20740, M, VT_EMPTY, 2, 0, {S, S}, ApsSetAttr},
    {u"removeAppStructureAttr", 20741, M, VT_EMPTY, 1, 0, {S}, ApsRemoveAttr},
    {u"setStyleProperty", 20742, M, VT_EMPTY, 2, 0, {S, S}, ApsSetStyle},
    {u"toNodeList", 20743, M, D, 0, 0, {}, ApsToNodeList},
    {u"getObjectExtent", 20744, M, D, 0, 0, {}, ApsExtent},
    {u"getStyleProperty", 20745, M, S, 1, 0, {S}, ApsGetStyle},
};

// Numbers are only unique within one table: 20736 is width here but apsId on an application
// structure. The attributes member also has its own number here, 20502 instead of 20493.
const COM_DispMember kPictureMembers[] = {
    {u"nodeName", 20480, G, S, 0, 0, {}, NodeName},
    {u"nodeValue", 20481, G, S, 0, 0, {}, EmptyText},
    {u"nodeType", 20482, G, VT_I2, 0, 0, {}, NodeTypeOf},
    COMMON_TREE(NoNode, PicChildNodes, RelatedNode<EngCmd_FirstChild>, RelatedNode<EngCmd_LastChild>,
                NoNode, NoNode),
    {u"hasChildNodes", 20490, M, VT_BOOL, 0, 0, {}, HasChildNodes},
    {u"hasAttributes", 20491, M, VT_BOOL, 0, 0, {}, HasAttributes},
    {u"attributes", 20502, G, D, 0, 0, {}, PicAttributes},
    {u"namespaceURI", 20495, G, S, 0, 0, {}, EmptyText},
    {u"prefix", 20496, G, S, 0, 0, {}, EmptyText},
    {u"localName", 20497, G, S, 0, 0, {}, EmptyText},
    {u"getAttributeNS", 20498, M, S, 2, 0, {S, S}, GetAttributeNS},
    {u"setAttributeNS", 20499, M, VT_EMPTY, 3, 0, {S, S, S}, SetAttributeNS},
    {u"getElementsByTagNameNS", 20500, M, D, 2, 0, {S, S}, NoNode},
    {u"width", 20736, G, VT_R4, 0, 0, {}, PicSize<&EngConnection::drawingWidth>},
    {u"height", 20737, G, VT_R4, 0, 0, {}, PicSize<&EngConnection::drawingHeight>},
    {u"pictid", 20738, G, S, 0, 0, {}, AskText<EngCmd_GetPictureId>},
    {u"applyCompanionFile", 20739, M, VT_BOOL, 1, 0, {S}, PicApplyCompanion},
    {u"getAppStructureById", 20740, M, D, 1, 0, {S}, PicById},
    {u"getAppStructuresByName", 20741, M, D, 1, 0, {S}, PicByName},
    {u"highlight", 20742, M, VT_EMPTY, 2, 0, {VT_VARIANT, S}, PicHighlight},
    {u"setPictureVisibility", 20743, M, VT_EMPTY, 1, 0, {S}, PicVisibility},
    {u"setStyleProperty", 20744, M, VT_EMPTY, 2, 0, {S, S}, PicSetStyle},
    {u"clearHighlight", 20745, M, VT_EMPTY, 0, 0, {}, PicClearHighlight},
    {u"reloadPicture", 20752, M, VT_EMPTY, 0, 0, {}, PicReload},
    {u"createWebCGMRect", 20753, M, D, 0, 0, {}, PicNewRect},
    {u"setView", 20754, M, VT_EMPTY, 1, 0, {VT_VARIANT}, PicSetView},
    {u"getStyleProperty", 20755, M, S, 1, 0, {S}, PicGetStyle},
};

// name and nodeName share one handler. Assigning to value is accepted but changes nothing, since
// its P row points to Nothing.
const COM_DispMember kAttrMembers[] = {
    {u"nodeName", 20480, G, S, 0, 0, {}, NodeName},
    {u"name", 20528, G, S, 0, 0, {}, NodeName},
    {u"nodeValue", 20481, G, S, 0, 0, {}, EmptyText},
    {u"nodeType", 20482, G, VT_I2, 0, 0, {}, NodeTypeOf},
    COMMON_TREE(NoNode, NoNode, NoNode, NoNode, NoNode, NoNode),
    {u"hasChildNodes", 20490, M, VT_BOOL, 0, 0, {}, False},
    {u"hasAttributes", 20491, M, VT_BOOL, 0, 0, {}, False},
    {u"attributes", 20493, G, D, 0, 0, {}, NoNode},
    {u"namespaceURI", 20495, G, S, 0, 0, {}, AttrNamespace},
    {u"prefix", 20496, G, S, 0, 0, {}, AttrPrefix},
    {u"localName", 20497, G, S, 0, 0, {}, AttrLocal},
    {u"getAttributeNS", 20498, M, S, 2, 0, {S, S}, EmptyText},
    {u"setAttributeNS", 20499, M, VT_EMPTY, 3, 0, {S, S, S}, Nothing},
    {u"getElementsByTagNameNS", 20500, M, D, 2, 0, {S, S}, NoNode},
    {u"value", 20529, G, S, 0, 0, {}, AttrValue},
    {u"value", 20529, P, VT_EMPTY, 1, 0, {S}, Nothing},
    {u"ownerNode", 20530, G, D, 0, 0, {}, AttrOwner},
};

}  // namespace

// The row count is taken from the array, so a new row needs no other change.
const COM_DispTable CDOMNode::kDispTable = {kNodeMembers, std::size(kNodeMembers)};
const COM_DispTable CDOMAppStructure::kDispTable = {kAppStructureMembers, std::size(kAppStructureMembers)};
const COM_DispTable CDOMPicture::kDispTable = {kPictureMembers, std::size(kPictureMembers)};
const COM_DispTable CDOMAttr::kDispTable = {kAttrMembers, std::size(kAttrMembers)};

CDOMNode::CDOMNode(DomContextRef context, std::u16string nodeId, CDOMPicture* owner)
    : ctx(std::move(context)), id(std::move(nodeId)), picture(owner) {
  if (id.size() > kIdMax) id.resize(kIdMax);
  // Each structure keeps its picture alive. A picture must not count a reference to itself, or it
  // could never be freed; it passes null here and sets the pointer afterwards.
  if (picture && picture != this) picture->AddRef();
}
CDOMNode::~CDOMNode() {
  // Mirrors the constructor's test: a picture took no reference to itself, so it has none to give
  // back.
  if (picture && picture != static_cast<CDOMNode*>(this)) picture->Release();
}

// Asked anew on each call and not stored, because the control can go away or lose its engine while
// scripts still hold nodes. The tests run left to right, so ctrl is only used once it is known to
// exist.
CEngineClient* CDOMNode::Engine() const {
  return ctx && ctx->ctrl && CTL_EngineReachable(ctx->ctrl) ? ctx->ctrl->m_engine : nullptr;
}

// Null for anything that is not a node object. The result carries no reference of its own, so the
// caller must keep the variant alive while using it.
CDOMNode* DOM_NodeOf(const VARIANT& value) {
  if (value.vt != VT_DISPATCH || !value.pdispVal) return nullptr;
  COM_Ptr<IWebCGMNode> node = COM_Query<IWebCGMNode>(value.pdispVal);
  return node ? static_cast<CDOMNode*>(static_cast<DOM_Object<IWebCGMNode>*>(node.Get())) : nullptr;
}

std::u16string DOM_Ask(const CDOMNode* node, DomNodeGetter getter) {
  CEngineClient* engine = node->Engine();
  std::u16string out;
  // The text counts only if the getter reports success; otherwise it is emptied, so callers can
  // take an empty text to mean no answer.
  if (!engine || !getter(engine->Connection(), node->id.c_str(), &out)) out.clear();
  return out;
}

std::u16string CDOMAppStructure::NodeName() { return DOM_Ask(this, EngCmd_NodeName); }
int16_t CDOMAppStructure::NodeType() {
  CEngineClient* engine = Engine();
  return engine ? EngCmd_NodeType(engine->Connection(), id.c_str()) : 0;
}
// Its lists hold a reference to it: none is left when it goes.
CDOMAppStructure::~CDOMAppStructure() = default;

CDOMPicture::CDOMPicture(DomContextRef context, std::u16string pictureId)
    : CDOMNode(std::move(context), std::move(pictureId), nullptr) {
  // Set after the base constructor has run with null, so that no reference is taken. Members that
  // work through the picture pointer then work on a picture too.
  picture = this;
}

// Gives one object per id, so a script that reaches the same node by two routes gets the same
// object with the same cached lists. The caller owns a reference to the result and must release
// it.
CDOMAppStructure* CDOMPicture::NodeFor(const std::u16string& nodeId) {
  // An empty id means the engine named no node. After Detach nothing new may enter the cache,
  // since that would tie the picture to its nodes again.
  if (nodeId.empty() || detached) return nullptr;
  for (CDOMAppStructure* node : cache) {
    if (node->id == nodeId) {
      node->AddRef();
      return node;
    }
  }
  CDOMAppStructure* node = new CDOMAppStructure(ctx, nodeId, this);
  node->AddRef();  // the cache's reference
  cache.push_back(node);
  return node;
}

VARIANT CDOMPicture::NodeValue(const std::u16string& nodeId) {
  CDOMAppStructure* node = NodeFor(nodeId);
  VARIANT v = COM_VariantDispatch(node);
  // Gives back the reference NodeFor took for its caller; the cache still holds its own.
  if (node) node->Release();
  return v;
}

// The cache holds references to the structures and each structure holds one to the picture. This
// circle keeps them all alive until the cache is emptied here.
void CDOMPicture::Detach() {
  // The lists scripts still hold keep their owners alive but are no
  // longer handed out.
  detached = true;
  attributes = nullptr;
  children = nullptr;
  std::vector<CDOMAppStructure*> nodes;
  // The nodes move to a local vector first because a Release can destroy a node, which releases
  // the picture and may end it too. The loop then no longer depends on the picture's members.
  nodes.swap(cache);
  for (CDOMAppStructure* node : nodes) {
    // A script may still hold this node, so its uncounted list pointers are cleared before the
    // cache lets go of it.
    node->attributes = nullptr;
    node->children = nullptr;
    node->Release();
  }
}

CDOMPicture::~CDOMPicture() { Detach(); }

std::u16string CDOMAttr::NodeName() {
  // Prefix xlink and local name href give xlink:href; without a prefix the local name stands
  // alone.
  return (!prefix.empty() && !local.empty()) ? prefix + u":" + local : local;
}
CDOMAttr::~CDOMAttr() {
  // The attribute's counted reference keeps its owner alive until here, so AttrValue can still ask
  // the owner after a script has dropped it.
  if (owner) owner->Release();
}
