// The WebCGM DOM objects a script walks, against the real engine on a
// drawing of named objects in layers: identity of nodes, child and named
// lists, attributes, quoted multiple values, rectangles, events and their
// listeners, and a new document through src.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "control/shell/ctldom.h"
#include "control/shell/ctlscript.h"
#include "control/tests/enginefixture.h"
#include "control/tests/scriptcall.h"

namespace dom_e2e_test {

using Text = std::u16string;

// Narrows each UTF-16 unit to one char, so the result is right for ASCII text only, which the
// fixture paths and rectangle field names compared here are expected to be.
std::string N(std::u16string_view t) { return std::string(t.begin(), t.end()); }
// Widens the path byte by byte without decoding it, so QOR_SOURCE_ROOT and the file name must be
// ASCII for the engine to find the drawing.
Text Fixture(const char* name) {
  const std::string path = std::string(QOR_SOURCE_ROOT) + "/engine/frontend/tests/data/" + name;
  return Text(path.begin(), path.end());
}

// A member of a DOM object: its value and what it raised.
#define GET(r, object, name) ScriptCall r = ScriptInvoke(object, name, DISPATCH_PROPERTYGET, {})
// Declares r in the enclosing scope, so a name can be used once per scope, while a loop body gets
// a fresh one on each pass. The arguments after the member name become the braced list, which is
// empty when there are none.
#define METHOD(r, object, name, ...) \
  ScriptCall r = ScriptInvoke(object, name, DISPATCH_METHOD, {__VA_ARGS__})

VARIANT S(const char16_t* t) { return COM_VariantString(t); }
VARIANT I(int32_t v) { return COM_VariantI4(v); }

// A script's listener: handleEvent records what it heard.
class Listener : public COM_DispatchObject<Listener> {
 public:
  // Ties the script name handleEvent to the function below. It is defined after HandleEvent
  // because the member row holds that function's address.
  static const COM_DispTable kDispTable;
  // Grows by one entry per call, in the order of the calls, so a test clears it before a step
  // whose events it wants to see alone.
  std::vector<std::string> heard;  // "type target button count"
};
// Reads the event back through its script-visible properties, as a page's handler would, and
// flattens it to one line that a test can compare. A right click on nut gives "click nut 2 1". The
// self pointer must be a Listener, since the cast from void* is unchecked.
HRESULT HandleEvent(void* self, VARIANT* a, int, VARIANT*) {
  IDispatch* event = a[0].vt == VT_DISPATCH ? a[0].pdispVal : nullptr;
  if (!event) return E_INVALIDARG;
  GET(type, event, u"type");
  GET(target, event, u"target");
  GET(button, event, u"button");
  GET(count, event, u"numPressed");
  // Stays "-" when the event has no target object, as with load, which is recorded as "load - 0
  // 0".
  std::string id = "-";
  if (target.Object()) {
    GET(aps, target.Object(), u"apsId");
    id = aps.String();
  }
  // The button is read from the 16-bit member of the variant and numPressed from the 32-bit one;
  // the two must match the types these properties return.
  static_cast<Listener*>(self)->heard.push_back(type.String() + " " + id + " " +
                                                std::to_string(button.result.iVal) + " " +
                                                std::to_string(count.result.lVal));
  return S_OK;
}
const COM_DispMember kListenerMembers[] = {
    {u"handleEvent", 1, DISPATCH_METHOD, VT_EMPTY, 1, 0, {VT_VARIANT}, HandleEvent}};
const COM_DispTable Listener::kDispTable = {kListenerMembers, 1};

class DomTest : public ControlTest {
 protected:
  // The base class goes first because it makes the folders the engine runs in. The engine is then
  // opened, and only after that is a control built on it and given a drawing. A failed ASSERT
  // leaves this method early with the later pointers still null, which TearDown allows for.
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_EQ(engine_.Open(EngNewControlWindow()), 0);
    engine_.UpdateView(Rect{0, 0, 300, 400});
    ctrl_ = new CQorCtrl(&engine_);
    ASSERT_TRUE(ctrl_->OpenScripted(Fixture("objects.cgm"), false));
    METHOD(doc, ctrl_, u"getWebCGMDocument");
    ASSERT_NE(doc.Object(), nullptr);
    doc_ = doc.Object();
    // Takes a reference of the fixture's own, because doc is local to SetUp while doc_ is used
    // until TearDown releases it. The picture is treated the same way.
    doc_->AddRef();
    GET(pic, doc_, u"firstPicture");
    ASSERT_NE(pic.Object(), nullptr);
    picture_ = pic.Object();
    picture_->AddRef();
  }
  // Undoes SetUp in reverse: nodes, then the control, then the engine client the control points
  // to. The base class comes last, since it ends the engine process and removes the folders; a
  // control still connected would keep that engine running.
  void TearDown() override {
    if (picture_) picture_->Release();
    if (doc_) doc_->Release();
    if (ctrl_) ctrl_->Release();
    engine_.Close();
    ControlTest::TearDown();
  }
  // Hands back the whole ScriptCall rather than a bare pointer, so the caller keeps the result in
  // a named variable while using the object. An unknown id gives a null Object(), so tests assert
  // on it before going further.
  ScriptCall ById(const char16_t* id) {
    return ScriptInvoke(picture_, u"getAppStructureById", DISPATCH_METHOD, {S(id)});
  }

  CEngineClient engine_;
  // Built on the address of engine_, so it has to be released before that member is closed. The
  // reference that comes with new is the one TearDown gives back.
  CQorCtrl* ctrl_ = nullptr;
  IDispatch* doc_ = nullptr;
  IDispatch* picture_ = nullptr;
};

TEST_F(DomTest, TheMetafileAndItsPicture) {
  GET(id, doc_, u"metafileID");
  EXPECT_EQ(id.String(), "objects");
  GET(version, doc_, u"metafileVersion");
  EXPECT_EQ(version.result.iVal, 4);
  GET(name, picture_, u"nodeName");
  EXPECT_EQ(name.String(), "#picture");
  GET(type, picture_, u"nodeType");
  EXPECT_EQ(type.result.iVal, 1);
  GET(again, doc_, u"firstPicture");
  // Compares addresses, not contents: asking for the first picture again must give the very object
  // the fixture holds.
  EXPECT_EQ(again.Object(), picture_);
  GET(owner, picture_, u"ownerPicture");
  // A picture is its own ownerPicture.
  EXPECT_EQ(owner.Object(), picture_);
  GET(width, picture_, u"width");
  EXPECT_GT(width.result.fltVal, 0);
}

TEST_F(DomTest, OneEngineNodeIsOneObject) {
  ScriptCall a = ById(u"nut");
  IDispatch* nut = a.Object();
  ASSERT_NE(nut, nullptr);
  ScriptCall b = ById(u"nut");
  EXPECT_EQ(b.Object(), nut);
  // The same node reached through its parent's children.
  ScriptCall assembly = ById(u"assembly");
  ASSERT_NE(assembly.Object(), nullptr);
  GET(children, assembly.Object(), u"childNodes");
  ASSERT_NE(children.Object(), nullptr);
  GET(count, children.Object(), u"count");
  // The two children are nut at index 0 and washer after it, which the item and nextSibling checks
  // below rely on.
  EXPECT_EQ(count.result.lVal, 2);
  METHOD(first, children.Object(), u"item", I(0));
  EXPECT_EQ(first.Object(), nut);
  GET(parent, nut, u"parentNode");
  EXPECT_EQ(parent.Object(), assembly.Object());
  GET(next, nut, u"nextSibling");
  ASSERT_NE(next.Object(), nullptr);
  GET(nextId, next.Object(), u"apsId");
  EXPECT_EQ(nextId.String(), "washer");
  // While the script holds the list, the node hands out the same one.
  GET(childrenAgain, assembly.Object(), u"childNodes");
  EXPECT_EQ(childrenAgain.Object(), children.Object());
  ScriptCall none = ById(u"no-such-node");
  EXPECT_EQ(none.Object(), nullptr);
}

TEST_F(DomTest, ListsReadOnlyAndModifiable) {
  ScriptCall bolt = ById(u"bolt");
  ASSERT_NE(bolt.Object(), nullptr);
  ScriptCall assembly = ById(u"assembly");
  ASSERT_NE(assembly.Object(), nullptr);
  ScriptCall nut = ById(u"nut");
  ASSERT_NE(nut.Object(), nullptr);
  // A leaf has no child list at all.
  GET(leaf, bolt.Object(), u"childNodes");
  // The result is typed as an object but holds a null pointer, so a script sees a null object
  // rather than an empty value.
  EXPECT_EQ(leaf.result.vt, VT_DISPATCH);
  EXPECT_EQ(leaf.Object(), nullptr);
  GET(children, assembly.Object(), u"childNodes");
  // With two children the valid indexes are 0 and 1, so these are the nearest misses on either
  // side.
  for (int32_t outside : {-1, 2}) {
    METHOD(item, children.Object(), u"item", I(outside));
    EXPECT_EQ(item.Object(), nullptr) << outside;
  }
  METHOD(refused, children.Object(), u"appendItem", COM_VariantDispatch(bolt.Object()));
  EXPECT_EQ(refused.code, 1001);
  EXPECT_EQ(refused.description, "No modification allowed");
  METHOD(removed, children.Object(), u"removeItem", I(0));
  EXPECT_EQ(removed.Object(), nullptr);

  // A list by name can be changed; a node joins it once.
  METHOD(named, picture_, u"getAppStructuresByName", S(u"Bolt M8"));
  ASSERT_NE(named.Object(), nullptr);
  GET(two, named.Object(), u"count");
  EXPECT_EQ(two.result.lVal, 2);
  // bolt is already in the list through its name, so the count must stay at 2.
  METHOD(again, named.Object(), u"appendItem", COM_VariantDispatch(bolt.Object()));
  GET(stillTwo, named.Object(), u"count");
  EXPECT_EQ(stillTwo.result.lVal, 2);
  METHOD(added, named.Object(), u"appendItem", COM_VariantDispatch(nut.Object()));
  EXPECT_EQ(added.Object(), nut.Object());
  GET(three, named.Object(), u"count");
  EXPECT_EQ(three.result.lVal, 3);
  // nut was appended last, at index 2 of three; removing it returns the node itself and leaves the
  // two bolts for the highlight below.
  METHOD(taken, named.Object(), u"removeItem", I(2));
  EXPECT_EQ(taken.Object(), nut.Object());
  METHOD(single, nut.Object(), u"toNodeList");
  GET(one, single.Object(), u"count");
  EXPECT_EQ(one.result.lVal, 1);
  // The engine highlights the nodes of a list.
  METHOD(lit, picture_, u"highlight", COM_VariantDispatch(named.Object()), S(u"newHighlight"));
  EXPECT_EQ(lit.code, 0);
}

TEST_F(DomTest, AttributesAndQuotedValues) {
  ScriptCall bolt = ById(u"bolt");
  ASSERT_NE(bolt.Object(), nullptr);
  ScriptCall nut = ById(u"nut");
  ASSERT_NE(nut.Object(), nullptr);
  METHOD(one, bolt.Object(), u"getAppStructureAttr", S(u"name"));
  EXPECT_EQ(one.String(), "Bolt M8");
  // Several values cross as one text, each between single quotes: a link
  // is three (target, title, window).
  METHOD(link, bolt.Object(), u"getAppStructureAttr", S(u"linkuri"));
  EXPECT_TRUE(std::regex_match(link.String(), std::regex("'[^']*' '[^']*' '[^']*'"))) << link.String();
  // A quoted text is split into its values: the engine gets the three
  // parts of a link.
  METHOD(set, nut.Object(), u"setAppStructureAttr", S(u"linkuri"),
         S(u"\"#id(washer)\" \"the washer\" \"_blank\""));
  EXPECT_EQ(set.code, 0);
  GET(links, nut.Object(), u"linkuriCount");
  EXPECT_EQ(links.result.lVal, 1);
  METHOD(stored, ctrl_, u"Qor3GetLinkByIndex", S(u"nut"), I(1));
  // The window moves into the picture part and the target id follows it, so "#id(washer)" with
  // "_blank" becomes "#pictseqno(1,_blank).id(washer)". The title is not part of this text. The
  // index passed above counts from 1.
  EXPECT_EQ(stored.String(), "#pictseqno(1,_blank).id(washer)");

  METHOD(empty, nut.Object(), u"getAppStructureAttr", S(u""));
  EXPECT_EQ(empty.String(), "");

  // The attribute list: made once, items named by prefix and local name.
  METHOD(ns, bolt.Object(), u"setAttributeNS", S(u"urn:parts"), S(u"p:grade"), S(u"8.8"));
  GET(attributes, bolt.Object(), u"attributes");
  ASSERT_NE(attributes.Object(), nullptr);
  GET(count, attributes.Object(), u"count");
  // Three is the least that can hold the attributes checked below: apsid, screentip and the
  // p:grade just set.
  ASSERT_GE(count.result.lVal, 3);
  METHOD(first, attributes.Object(), u"item", I(0));
  ASSERT_NE(first.Object(), nullptr);
  GET(firstName, first.Object(), u"nodeName");
  EXPECT_EQ(firstName.String(), "apsid");
  GET(firstValue, first.Object(), u"value");
  EXPECT_EQ(firstValue.String(), "bolt");
  GET(firstType, first.Object(), u"nodeType");
  EXPECT_EQ(firstType.result.iVal, 5);
  METHOD(firstAgain, attributes.Object(), u"item", I(0));
  EXPECT_EQ(firstAgain.Object(), first.Object());
  // The count itself is the first index past the end, and gives null rather than an error code to
  // check.
  METHOD(past, attributes.Object(), u"item", I(count.result.lVal));
  EXPECT_EQ(past.Object(), nullptr);
  // Only apsid is expected at a fixed place, so the other two are searched for by name.
  bool prefixed = false, tip = false;
  for (int32_t i = 0; i < count.result.lVal; ++i) {
    METHOD(item, attributes.Object(), u"item", I(i));
    GET(name, item.Object(), u"nodeName");
    GET(value, item.Object(), u"value");
    if (name.String() == "p:grade") prefixed = value.String() == "8.8";
    if (name.String() == "screentip") tip = value.String() == "A bolt of steel";
  }
  EXPECT_TRUE(prefixed);
  EXPECT_TRUE(tip);
  GET(owner, first.Object(), u"ownerNode");
  EXPECT_EQ(owner.Object(), bolt.Object());
}

TEST_F(DomTest, RectanglesUniteAndNodesHaveExtents) {
  METHOD(a, picture_, u"createWebCGMRect");
  METHOD(b, picture_, u"createWebCGMRect");
  // Corners in the order of fields: a spans 0,0 to 10,10 and b spans 5,-5 to 20,5. The union takes
  // the smaller lower-left and the larger upper-right values, giving 0,-5 to 20,10.
  const float av[] = {0, 0, 10, 10}, bv[] = {5, -5, 20, 5};
  const char16_t* fields[] = {u"xll", u"yll", u"xur", u"yur"};
  for (int i = 0; i < 4; ++i) {
    VARIANT v;
    COM_VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = av[i];
    ScriptCall ra = ScriptInvoke(a.Object(), fields[i], DISPATCH_PROPERTYPUT, {v});
    v.fltVal = bv[i];
    ScriptCall rb = ScriptInvoke(b.Object(), fields[i], DISPATCH_PROPERTYPUT, {v});
  }
  METHOD(u, a.Object(), u"unionRect", COM_VariantDispatch(b.Object()));
  ASSERT_NE(u.Object(), nullptr);
  const float expected[] = {0, -5, 20, 10};
  for (int i = 0; i < 4; ++i) {
    ScriptCall f = ScriptInvoke(u.Object(), fields[i], DISPATCH_PROPERTYGET, {});
    EXPECT_FLOAT_EQ(f.result.fltVal, expected[i]) << N(fields[i]);
  }
  // The picture is a valid object but not a rectangle, so the union must come back null.
  METHOD(notRect, a.Object(), u"unionRect", COM_VariantDispatch(picture_));
  EXPECT_EQ(notRect.Object(), nullptr);

  ScriptCall bolt = ById(u"bolt");
  ASSERT_NE(bolt.Object(), nullptr);
  METHOD(extent, bolt.Object(), u"getObjectExtent");
  ASSERT_NE(extent.Object(), nullptr);
  GET(xll, extent.Object(), u"xll");
  GET(xur, extent.Object(), u"xur");
  EXPECT_LT(xll.result.fltVal, xur.result.fltVal);
}

TEST_F(DomTest, ListenersHearTheirEvents) {
  auto* listener = new Listener();
  // The same listener is registered twice for click on purpose: the two registrations count
  // separately, both when an event is sent and when one is removed.
  METHOD(add1, doc_, u"addEventListener", S(u"click"), COM_VariantDispatch(listener));
  METHOD(add2, doc_, u"addEventListener", S(u"click"), COM_VariantDispatch(listener));
  METHOD(add3, doc_, u"addEventListener", S(u"load"), COM_VariantDispatch(listener));
  EXPECT_TRUE(ctrl_->m_eventMask & 0x80);
  EXPECT_TRUE(DOM_HasListeners(ctrl_->m_domRoot, kDomEventClick));
  EXPECT_FALSE(DOM_HasListeners(ctrl_->m_domRoot, kDomEventMouseOver));

  // A click on a node: each registration hears it once.
  const DomEventData right{512, 12, 34, 0x100};
  // With this data the listener reads button 2 and numPressed 1; a dispatch with null data,
  // further down, reads 0 for both.
  DOM_DispatchEvent(ctrl_->m_domRoot, u"click", u"nut", &right);
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"click nut 2 1", "click nut 2 1"}));
  // An unknown target drops a mouse event; load goes on without one.
  listener->heard.clear();
  DOM_DispatchEvent(ctrl_->m_domRoot, u"click", u"no-such-node", &right);
  // nut exists, but nothing listens for mouseover, so this one is silent for a different reason
  // than the click before it.
  DOM_DispatchEvent(ctrl_->m_domRoot, u"mouseover", u"nut", &right);
  EXPECT_TRUE(listener->heard.empty());
  // Opening a document tells load listeners, not the page's function.
  ASSERT_TRUE(ctrl_->OpenScripted(Fixture("objects.cgm"), false));
  EXPECT_EQ(listener->heard, std::vector<std::string>{"load - 0 0"});

  // Removing one registration leaves the other; removing both clears the type.
  listener->heard.clear();
  METHOD(rm1, doc_, u"removeEventListener", S(u"click"), COM_VariantDispatch(listener));
  DOM_DispatchEvent(ctrl_->m_domRoot, u"click", u"bolt", nullptr);
  EXPECT_EQ(listener->heard, std::vector<std::string>{"click bolt 0 0"});
  METHOD(rm2, doc_, u"removeEventListener", S(u"click"), COM_VariantDispatch(listener));
  EXPECT_FALSE(DOM_HasListeners(ctrl_->m_domRoot, kDomEventClick));

  // preventDefault keeps the control from following the object's link.
  IDispatch* event = DOM_NewEvent(ctrl_, u"click", u"bolt", nullptr);
  METHOD(prevent, event, u"preventDefault");
  // The event was made directly by the test, which therefore releases it. The prevented state is
  // kept on the control, so it outlasts the event.
  event->Release();
  EXPECT_EQ(ctrl_->m_defaultPrevented, 1);
  EXPECT_FALSE(ctrl_->FollowLink(u"#id(nut)"));

  // Closing the document tells unload listeners.
  METHOD(add4, doc_, u"addEventListener", S(u"unload"), COM_VariantDispatch(listener));
  listener->heard.clear();
  METHOD(closed, ctrl_, u"CloseFile");
  EXPECT_EQ(listener->heard, std::vector<std::string>{"unload - 0 0"});
  METHOD(closedAgain, ctrl_, u"CloseFile");
  // The size is still 1 because closing again with no document open sends no second unload.
  EXPECT_EQ(listener->heard.size(), 1u);

  // Gives back the test's own reference from new, after the last look at heard.
  listener->Release();
}

TEST_F(DomTest, AnotherDocumentThroughSrcDetachesThePicture) {
  ScriptCall bolt = ById(u"bolt");
  ASSERT_NE(bolt.Object(), nullptr);
  VARIANT src = COM_VariantString(Fixture("callouts.cgm"));
  ScriptCall put = ScriptInvoke(doc_, u"src", DISPATCH_PROPERTYPUT, {src});
  GET(now, doc_, u"src");
  EXPECT_EQ(now.String(), N(Fixture("callouts.cgm")));
  GET(picture, doc_, u"firstPicture");
  ASSERT_NE(picture.Object(), nullptr);
  // picture_ is still referenced by the fixture, so its address cannot have been reused and a
  // different pointer really means a new object.
  EXPECT_NE(picture.Object(), picture_);
  // A fragment of the same document keeps it.
  VARIANT frag = COM_VariantString(u"#id(x)");
  ScriptCall put2 = ScriptInvoke(doc_, u"src", DISPATCH_PROPERTYPUT, {frag});
  GET(same, doc_, u"firstPicture");
  EXPECT_EQ(same.Object(), picture.Object());
  // The old node still answers, from its own id.
  GET(aps, bolt.Object(), u"apsId");
  EXPECT_EQ(aps.String(), "bolt");
}

}  // namespace dom_e2e_test
