// ctldomobjects.h: the classes of the WebCGM DOM objects (ctldom.h), for
// the files that implement them.
//
// Ownership, without cycles that outlive the control:
//   - every object holds the shared DomContext, whose control pointer is
//     cleared when the control goes (members then give their defaults);
//   - the metafile holds its picture; the picture holds every node it
//     handed out; a node holds its picture; detaching the picture (a new
//     document through src, or the control's end) empties its cache, which
//     breaks the picture-node cycle;
//   - a child or attribute list is cached by its owner without a
//     reference (the owner's pointer is cleared when the list goes) and
//     holds a reference to its owner and picture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/shell/ctldom.h"
#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"

struct DomContext {
  CQorCtrl* ctrl = nullptr;
  WebCGMMetafile* metafile = nullptr;  // not counted: it lives as long as ctrl
};
using DomContextRef = std::shared_ptr<DomContext>;

// The private interfaces that let the DOM find its own objects behind a
// script's IDispatch (no marshalling here: the pointer is the object).
struct IWebCGMNode : IDispatch {
  static constexpr IID kIID = {0x6A1D0C01, 0x7C2E, 0x4B8E, {0x91, 0x0D, 0x3F, 0x55, 0x12, 0xA0, 0xC1, 0x01}};
  static bool Matches(const IID& iid) { return iid == kIID || IDispatch::Matches(iid); }
};
struct IWebCGMNodeList : IDispatch {
  static constexpr IID kIID = {0x6A1D0C02, 0x7C2E, 0x4B8E, {0x91, 0x0D, 0x3F, 0x55, 0x12, 0xA0, 0xC1, 0x02}};
  static bool Matches(const IID& iid) { return iid == kIID || IDispatch::Matches(iid); }
};
struct IWebCGMRect : IDispatch {
  static constexpr IID kIID = {0x6A1D0C03, 0x7C2E, 0x4B8E, {0x91, 0x0D, 0x3F, 0x55, 0x12, 0xA0, 0xC1, 0x03}};
  static bool Matches(const IID& iid) { return iid == kIID || IDispatch::Matches(iid); }
};

class CDOMPicture;
class CDOMNodeList;
class CDOMAttrList;

// An object of the DOM whose table depends on its class: the dispatcher
// takes the table the object names.
template <class Iface>
class DOM_Object : public COM_Object<Iface> {
 public:
  virtual const COM_DispTable& Table() const = 0;
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) override {
    return COM_DispGetIDsOfNames(Table(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 uint32_t* argErr) override {
    return COM_DispInvoke(Table(), this, id, flags, params, result, excep, argErr);
  }
};

// A node: the common members with their defaults.
class CDOMNode : public DOM_Object<IWebCGMNode> {
 public:
  static const COM_DispTable kDispTable;
  CDOMNode(DomContextRef ctx, std::u16string id, CDOMPicture* picture);
  const COM_DispTable& Table() const override { return kDispTable; }
  virtual std::u16string NodeName() { return {}; }
  virtual int16_t NodeType() { return 0; }
  // The engine, when the control has one that answers; else null.
  CEngineClient* Engine() const;

  DomContextRef ctx;
  std::u16string id;               // the node id (at most 2,047 units)
  CDOMPicture* picture = nullptr;  // counted, except on the picture itself

 protected:
  ~CDOMNode() override;
};

// Finds the node object behind a script's value; null for anything else.
CDOMNode* DOM_NodeOf(const VARIANT& value);

class CDOMAppStructure : public CDOMNode {
 public:
  static const COM_DispTable kDispTable;
  using CDOMNode::CDOMNode;
  const COM_DispTable& Table() const override { return kDispTable; }
  std::u16string NodeName() override;
  int16_t NodeType() override;

  CDOMAttrList* attributes = nullptr;  // cached, not counted
  CDOMNodeList* children = nullptr;    // cached, not counted

 protected:
  ~CDOMAppStructure() override;
};

class CDOMPicture : public CDOMNode {
 public:
  static const COM_DispTable kDispTable;
  CDOMPicture(DomContextRef ctx, std::u16string id);
  const COM_DispTable& Table() const override { return kDispTable; }
  std::u16string NodeName() override { return u"#picture"; }
  int16_t NodeType() override { return 1; }

  // The node object of an id: the cached one (a new reference), else a new
  // one added to the cache. Null for an empty id or a detached picture.
  CDOMAppStructure* NodeFor(const std::u16string& nodeId);
  // The node of an engine answer, as a script value (none for "").
  VARIANT NodeValue(const std::u16string& nodeId);
  // Forgets the cache and the lists' owner links.
  void Detach();

  std::vector<CDOMAppStructure*> cache;  // counted
  CDOMAttrList* attributes = nullptr;
  CDOMNodeList* children = nullptr;
  bool detached = false;

 protected:
  ~CDOMPicture() override;
};

class CDOMNodeList : public DOM_Object<IWebCGMNodeList> {
 public:
  static const COM_DispTable kDispTable;
  const COM_DispTable& Table() const override { return kDispTable; }
  // Appends a node not yet in the list (a reference of the list's own).
  bool Append(CDOMNode* node);

  std::vector<CDOMNode*> items;  // counted
  bool readOnly = true;
  CDOMNode* owner = nullptr;     // a child list's node (counted); it caches this list

 protected:
  ~CDOMNodeList() override;
};

class CDOMAttrList : public DOM_Object<IWebCGMNodeList> {
 public:
  static const COM_DispTable kDispTable;
  const COM_DispTable& Table() const override { return kDispTable; }

  CDOMNode* owner = nullptr;  // counted; it caches this list
  int32_t count = 0;
  std::vector<CDOMNode*> byIndex;  // the attribute objects made (counted)

 protected:
  ~CDOMAttrList() override;
};

class CDOMAttr : public CDOMNode {
 public:
  static const COM_DispTable kDispTable;
  using CDOMNode::CDOMNode;
  const COM_DispTable& Table() const override { return kDispTable; }
  std::u16string NodeName() override;
  int16_t NodeType() override { return 5; }

  int32_t index = 0;
  CDOMNode* owner = nullptr;  // counted
  std::u16string space, prefix, local;

 protected:
  ~CDOMAttr() override;
};

class CDOMEvent : public DOM_Object<IDispatch> {
 public:
  static const COM_DispTable kDispTable;
  const COM_DispTable& Table() const override { return kDispTable; }

  DomContextRef ctx;
  std::u16string type, target;
  int16_t button = 0;
  int32_t numPressed = 0;
  float clientX = 0, clientY = 0;
  bool ctrlKey = false, shiftKey = false, altKey = false;
};

class CDOMRect : public DOM_Object<IWebCGMRect> {
 public:
  static const COM_DispTable kDispTable;
  const COM_DispTable& Table() const override { return kDispTable; }
  float xll = 0, yll = 0, xur = 0, yur = 0;
};
// The rectangle behind a script's value; null for anything else.
CDOMRect* DOM_RectOf(const VARIANT& value);

class WebCGMMetafile : public DOM_Object<IDispatch> {
 public:
  static const COM_DispTable kDispTable;
  explicit WebCGMMetafile(CQorCtrl* ctrl);
  const COM_DispTable& Table() const override { return kDispTable; }
  // Drops the picture (detached) so that the next firstPicture makes one.
  void DropPicture();

  DomContextRef ctx;
  CDOMPicture* picture = nullptr;  // counted
  uint32_t activeMask = 0;
  std::vector<IDispatch*> listeners[7];  // counted, one list per event type

 protected:
  ~WebCGMMetafile() override;
};

// The picture of the control's metafile, made when the engine has a
// document; null otherwise (no reference is added).
CDOMPicture* DOM_CurrentPicture(const DomContextRef& ctx);
// Makes a list of the nodes of ids (a new reference).
CDOMNodeList* DOM_NewNodeList(CDOMPicture* picture, const EngStringList& ids, bool readOnly);
// A script value that takes over the caller's reference to an object
// (none for null).
inline VARIANT DOM_Take(IDispatch* object) {
  VARIANT v = COM_VariantDispatch(object);
  if (object) object->Release();
  return v;
}
// The engine's answer to a DOM string getter of a node: "" on failure.
using DomNodeGetter = bool (*)(EngConnection*, const char16_t*, std::u16string*);
std::u16string DOM_Ask(const CDOMNode* node, DomNodeGetter getter);
