// ctldomlist.cpp: node lists and attribute lists of the DOM.
#include <iterator>
#include <string>

#include "control/shell/ctldomobjects.h"

namespace {

using Text = std::u16string;

// Gives scripts the node lists and attribute lists of the DOM through two dispatch tables. A node
// list holds counted references to its nodes and can be changed unless it is read-only. An
// attribute list knows its count and makes each attribute when a script first asks for it, with
// the names fetched from the engine. A list with an owner holds a reference to it, while the
// owner's cached pointer back is not counted, so the list's destructor must clear that pointer.
#define DOM_PROC(name)                                                             \
  HRESULT name([[maybe_unused]] void* self, [[maybe_unused]] VARIANT* a, int,        \
               [[maybe_unused]] VARIANT* r)
// A void pointer has to be cast back to the very base type it was made from before going down to
// the derived class; both list classes share this base. Nothing checks which list it is, so a
// member function belongs only in the table of its own class.
DOM_Object<IWebCGMNodeList>* Base(void* self) { return static_cast<DOM_Object<IWebCGMNodeList>*>(self); }
#define LIST [[maybe_unused]] CDOMNodeList* l = static_cast<CDOMNodeList*>(Base(self))
#define ATTRS [[maybe_unused]] CDOMAttrList* l = static_cast<CDOMAttrList*>(Base(self))

// Forgets the owner's cached pointer to a list that goes.
template <class List>
void Uncache(CDOMNode* owner, List* list) {
  // The owner is either a structure node or the picture, and each caches its lists in its own
  // fields. The pointer is compared first, so a list that is not the cached one leaves the cache
  // alone.
  if (auto* aps = dynamic_cast<CDOMAppStructure*>(owner)) {
    // A compile-time choice is needed because the two caches have different pointer types, and
    // comparing the wrong one would not compile.
    if constexpr (std::is_same_v<List, CDOMNodeList>) {
      if (aps->children == list) aps->children = nullptr;
    } else {
      if (aps->attributes == list) aps->attributes = nullptr;
    }
  } else if (auto* pic = dynamic_cast<CDOMPicture*>(owner)) {
    if constexpr (std::is_same_v<List, CDOMNodeList>) {
      if (pic->children == list) pic->children = nullptr;
    } else {
      if (pic->attributes == list) pic->attributes = nullptr;
    }
  }
}

DOM_PROC(ListCount) {
  LIST;
  *r = COM_VariantI4(static_cast<int32_t>(l->items.size()));
  return S_OK;
}
DOM_PROC(ListItem) {
  LIST;
  const int32_t i = a[0].lVal;
  *r = COM_VariantDispatch(i >= 0 && static_cast<size_t>(i) < l->items.size() ? l->items[i] : nullptr);
  return S_OK;
}
DOM_PROC(ListRemove) {
  LIST;
  const int32_t i = a[0].lVal;
  // A read-only list or an index out of range answers null here, whereas appending to a read-only
  // list raises error 1001.
  if (l->readOnly || i < 0 || static_cast<size_t>(i) >= l->items.size()) {
    *r = COM_VariantDispatch(nullptr);
    return S_OK;
  }
  CDOMNode* node = l->items[i];
  l->items.erase(l->items.begin() + i);
  *r = COM_VariantDispatch(node);
  // The list's reference is dropped only after the result holds its own, otherwise the node could
  // be destroyed before the script receives it.
  node->Release();
  return S_OK;
}
DOM_PROC(ListAppend) {
  LIST;
  if (l->readOnly) COM_ThrowDispatchCode(1001, u"No modification allowed");
  CDOMNode* node = DOM_NodeOf(a[0]);
  if (!node) {
    *r = COM_VariantDispatch(nullptr);
    return S_OK;
  }
  // A node already in the list is not added twice, but it is still the answer.
  l->Append(node);
  *r = COM_VariantDispatch(node);
  return S_OK;
}

DOM_PROC(AttrCount) {
  ATTRS;
  *r = COM_VariantI4(l->count);
  return S_OK;
}
// The attribute at an index, made once: the engine names it by one string
// (its local name) or three (namespace URI, prefix, local name).
DOM_PROC(AttrItem) {
  ATTRS;
  const int32_t i = a[0].lVal;
  CDOMNode* owner = l->owner;
  if (i < 0 || i >= l->count || !owner) {
    *r = COM_VariantDispatch(nullptr);
    return S_OK;
  }
  // The slots grow on demand: asking an empty cache for index 3 makes four slots, three of them
  // null.
  if (l->byIndex.size() <= static_cast<size_t>(i)) l->byIndex.resize(i + 1, nullptr);
  if (!l->byIndex[i]) {
    auto* attr = new CDOMAttr(owner->ctx, owner->id, owner->picture);
    attr->index = i;
    attr->owner = owner;
    // The attribute keeps its owner alive, since a script may hold it longer than the list.
    owner->AddRef();
    EngStringList parts;
    if (CEngineClient* e = owner->Engine()) EngCmd_AttributeItem(e->Connection(), owner->id.c_str(), i, &parts);
    // With fewer than three strings, only the first is used, as the local name.
    if (parts.size() >= 3) {
      attr->space = parts[0], attr->prefix = parts[1], attr->local = parts[2];
    } else if (!parts.empty()) {
      attr->local = parts[0];
    }
    l->byIndex[i] = attr;
  }
  *r = COM_VariantDispatch(l->byIndex[i]);
  return S_OK;
}
// Attribute lists cannot be changed by scripts: removeItem and appendItem exist but do nothing and
// answer null.
DOM_PROC(NoItem) {
  *r = COM_VariantDispatch(nullptr);
  return S_OK;
}

constexpr uint16_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET;
constexpr VARTYPE D = VT_DISPATCH;

const COM_DispMember kListMembers[] = {
    {u"count", 20480, G, VT_I4, 0, 0, {}, ListCount},
    {u"item", 20481, M, D, 1, 0, {VT_I4}, ListItem},
    {u"removeItem", 20482, M, D, 1, 0, {VT_I4}, ListRemove},
    {u"appendItem", 20483, M, D, 1, 0, {VT_VARIANT}, ListAppend},
};
// The names and ids match those of the node list, so scripts use both kinds alike.
const COM_DispMember kAttrListMembers[] = {
    {u"count", 20480, G, VT_I4, 0, 0, {}, AttrCount},
    {u"item", 20481, M, D, 1, 0, {VT_I4}, AttrItem},
    {u"removeItem", 20482, M, D, 1, 0, {VT_I4}, NoItem},
    {u"appendItem", 20483, M, D, 1, 0, {VT_VARIANT}, NoItem},
};

}  // namespace

const COM_DispTable CDOMNodeList::kDispTable = {kListMembers, std::size(kListMembers)};
const COM_DispTable CDOMAttrList::kDispTable = {kAttrListMembers, std::size(kAttrListMembers)};

// Adds a reference of the list's own and returns true; null and a node already present (compared
// by pointer) give false and change no count.
bool CDOMNodeList::Append(CDOMNode* node) {
  if (!node) return false;
  for (CDOMNode* item : items)
    if (item == node) return false;
  node->AddRef();
  items.push_back(node);
  return true;
}

CDOMNodeList::~CDOMNodeList() {
  for (CDOMNode* item : items) item->Release();
  if (owner) {
    // Must come before the release, which may destroy the owner whose fields are being cleared.
    Uncache(owner, this);
    owner->Release();
  }
}

CDOMAttrList::~CDOMAttrList() {
  // Slots of attributes that were never asked for are still null.
  for (CDOMNode* attr : byIndex)
    if (attr) attr->Release();
  if (owner) {
    Uncache(owner, this);
    owner->Release();
  }
}

// Ids that give no node are skipped, so the list may be shorter than ids, and a null picture gives
// an empty list. The order of ids is kept. The owner is not set here.
CDOMNodeList* DOM_NewNodeList(CDOMPicture* picture, const EngStringList& ids, bool readOnly) {
  auto* list = new CDOMNodeList();
  list->readOnly = readOnly;
  for (const Text& id : ids) {
    CDOMAppStructure* node = picture ? picture->NodeFor(id) : nullptr;
    if (!node) continue;
    list->Append(node);
    // NodeFor returns a counted reference and Append takes another, so the first is given back,
    // also when Append refused a duplicate.
    node->Release();
  }
  return list;
}
