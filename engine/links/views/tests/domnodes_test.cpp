// The WebCGM DOM over a fixture tree: a layer "L1" holding the group
// "asm" (children a-1, a-2 and a typed "x:part" element with a text node),
// a rectangle "r-1" and a layer "L2"; node types and names, child order,
// attributes with the pseudo-attributes first, the namespaced setters, and
// the application-structure setters with their edge cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/document/info/asvalues.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/targets/linktarget.h"
#include "engine/document/tests/docapp.h"
#include "engine/links/views/tests/linktestutil.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace domnodes_test {
namespace {

using Strings = std::vector<std::u16string>;


// Checks the DOM calls against a small document that the fixture rebuilds for every test. The
// helpers ahead of the class make information records, groups and attribute entries, and SetUp
// joins them into the tree. The tests address nodes by id text and look at the same objects
// through the stored handles, so a value set through the DOM can be confirmed in the object's own
// information. Steps within one test share the document, so later expectations rest on earlier
// changes and their order matters.
Handle NewInfo(const char16_t* id, const char16_t* name = nullptr) {
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  if (id) EXPECT_EQ(SetObjectInfoId(info, id), 0);
  if (name) EXPECT_EQ(SetObjectInfoName(info, name), 0);
  return info;
}

GrObjectHandle Group(const char16_t* id, const char16_t* name = nullptr) {
  GrObjectHandle g = NewGroupObject();
  OBJ_SetInfo(g, NewInfo(id, name));
  return g;
}

ObjectInfoAttribute Entry(const char16_t* ns, const char16_t* prefix, const char16_t* name,
                          const char16_t* value) {
  ObjectInfoAttribute a{};
  if (ns) STR_NewTextHandle(&a.nameSpace, ns);
  STR_CopyBoundedW(a.prefix, prefix, kInfoPrefixChars);
  STR_CopyBoundedW(a.name, name, kInfoAttrNameChars);
  a.type = INFOATTR_STRING;
  STR_NewTextHandle(&a.value.h, value);
  return a;
}

// The application starts once for the suite but the document is opened anew for each test, so a
// test may leave the tree altered. Handles and ids name the same nodes: asm_ is "asm", part_ is
// "part-1", text_ is "t-1" and rect_ is "r-1".
class Dom : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartDocumentApp();
  }
  static void TearDownTestSuite() {
    StopDocumentApp();
  }

  void SetUp() override {
    w_ = linktest::OpenDoc(u"/tmp/dom.qvd");
    doc_ = GetDocumentRecord(w_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    if (!doc_->objects.root) ASSERT_EQ(MakeRootObject(doc_), 0);
    layer1_ = NewLayer(doc_, u"L1");
    layer2_ = NewLayer(doc_, u"L2");
    OBJ_SetInfo(layer1_, NewInfo(u"L1"));
    // The information name "Second" differs from the layer name, so the later search for "L2"
    // cannot succeed through the information name.
    OBJ_SetInfo(layer2_, NewInfo(u"L2", u"Second"));
    // The group's list, front to back: part, a-2, a-1 (built by putting
    // each in front, as readers do), so DOM order is a-1, a-2, part.
    asm_ = Group(u"asm", u"Assembly");
    ASSERT_EQ(SetObjectInfoScreenTip(OBJ_Info(asm_), u"tip"), 0);
    a1_ = Group(u"a-1", u"Bolt");
    a2_ = Group(u"a-2", u"Bolt");
    part_ = Group(u"part-1");
    Handle pi = OBJ_Info(part_);
    ASSERT_EQ(SetObjectInfoType(u"part", pi), 0);
    ASSERT_EQ(SetObjectInfoNamespace(u"urn:x", pi), 0);
    STR_CopyBoundedW(INFO_Header(pi)->prefix, u"x", kInfoPrefixChars);
    text_ = NewInfoNodeObject();
    OBJ_SetInfo(text_, NewInfo(u"t-1"));
    Handle chars = nullptr;
    STR_NewTextHandle(&chars, u"Hello");
    OBJ_Rec<GrInfoNodeObject>(text_)->text = chars;
    AddChildren(part_, text_, true);
    // This group gets no information and lands between a-1 and a-2, where the child list has to
    // skip it.
    GrObjectHandle noInfo = NewGroupObject();
    for (GrObjectHandle c : {a1_, noInfo, a2_, part_}) AddChildren(asm_, c, true);
    ObjectInfoAttribute plain = Entry(nullptr, u"", u"material", u"steel");
    ObjectInfoAttribute spaced = Entry(u"urn:x", u"x", u"weight", u"12");
    ASSERT_EQ(AddObjectInfoAttribute(OBJ_Info(asm_), &plain), 0);
    ASSERT_EQ(AddObjectInfoAttribute(OBJ_Info(asm_), &spaced), 0);
    AddToLayer(layer1_, asm_);
    // Added after the group, the rectangle comes before it in the layer's list. It shares the name
    // "Bolt" with a-1 and a-2, which gives the name search three matches whose order can be
    // checked.
    rect_ = linktest::AddRect(w_, 10, 20, 30, 60, u"r-1", u"Bolt", layer1_);
  }
  void TearDown() override {
    // The scope was made from doc_ and has to end while the document is open; left to the
    // fixture's destructor, it would end after the window was closed.
    scope_.reset();
    CloseDocumentWindow(w_);
  }

  Strings Children(const char16_t* id) {
    Strings out;
    DomChildNodes(id, &out, doc_);
    return out;
  }
  // Gives one string for an entry without a namespace, three (namespace, prefix, name) for one
  // that has it, and none for an index past the end.
  Strings Item(const char16_t* id, int32_t index) {
    Strings out;
    DomAttributeItem(doc_, id, index, &out);
    return out;
  }
  // Expects status 0 even where no attribute matches: a missing attribute is reported as empty
  // text, not as an error.
  std::u16string AttrNS(const char16_t* id, const char16_t* ns, const char16_t* name) {
    std::u16string v;
    EXPECT_EQ(DomGetAttributeNS(doc_, id, ns, name, &v), 0);
    return v;
  }
  std::u16string Value(GrObjectHandle obj, const char16_t* name) {
    ObjectInfoAttribute a{};
    if (!FindObjectInfoAttribute(OBJ_Info(obj), name, &a)) return u"<none>";
    return a.value.h ? static_cast<const char16_t*>(SL_HandleData(a.value.h)) : u"";
  }
  int Set(const char16_t* id, const char16_t* name, Strings values) {
    return DomSetAppStructureAttr(values, id, doc_, name);
  }

  WindowRef w_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  GrObjectHandle layer1_ = nullptr, layer2_ = nullptr, asm_ = nullptr, a1_ = nullptr, a2_ = nullptr,
                 part_ = nullptr, text_ = nullptr, rect_ = nullptr;
};

TEST_F(Dom, NodeTypesAndNames) {
  // An id alone does not make a node: the rectangle r-1 has information and is still kDomNone, the
  // same answer as for an unknown or empty id.
  const struct {
    const char16_t* id;
    int32_t type;
  } cases[] = {{u"$ROOT", kDomPicture}, {u"asm", kDomAppStructure}, {u"L1", kDomAppStructure},
               {u"part-1", kDomTypedStructure}, {u"t-1", kDomText}, {u"r-1", kDomNone},
               {u"nothing", kDomNone}, {u"", kDomNone}};
  for (const auto& c : cases) EXPECT_EQ(DomNodeType(doc_, c.id), c.type) << STR_U16ToUtf8(c.id);

  std::u16string name;
  EXPECT_TRUE(DomNodeName(OBJ_Info(asm_), &name));
  EXPECT_EQ(name, u"grobject");
  EXPECT_TRUE(DomNodeName(OBJ_Info(part_), &name));
  EXPECT_EQ(name, u"x:part");
  // Without the namespace the node name loses its "x:", although the prefix stays stored. The
  // namespace is put back afterwards because the name-part checks expect "urn:x".
  ASSERT_EQ(SetObjectInfoNamespace(u"", OBJ_Info(part_)), 0);
  EXPECT_TRUE(DomNodeName(OBJ_Info(part_), &name));
  EXPECT_EQ(name, u"part");
  ASSERT_EQ(SetObjectInfoNamespace(u"urn:x", OBJ_Info(part_)), 0);

  const struct {
    int32_t part;
    const char16_t* text;
  } parts[] = {{kDomPrefix, u"x"}, {kDomLocalName, u"part"}, {kDomNamespace, u"urn:x"}};
  for (const auto& p : parts) {
    EXPECT_EQ(DomNodeNamePart(&name, part_, p.part), 0);
    EXPECT_EQ(name, p.text);
    // The variable still holds the typed node's part from the call before, so the empty result
    // also shows that the output is overwritten.
    EXPECT_EQ(DomNodeNamePart(&name, asm_, p.part), 0);  // untyped: no name parts
    EXPECT_EQ(name, u"");
  }
  EXPECT_EQ(DomNodeNamePart(&name, nullptr, kDomPrefix), kErrRefused);

  std::u16string value;
  // Starting at -1 shows that the calls write the length, including the 0 for a node that holds no
  // text.
  int32_t length = -1;
  EXPECT_EQ(DomNodeValue(u"t-1", &value, doc_), 0);
  EXPECT_EQ(value, u"Hello");
  EXPECT_EQ(DomNodeValueLength(u"t-1", &length, doc_), 0);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(DomNodeValueLength(u"asm", &length, doc_), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(DomNodeValue(u"nothing", &value, doc_), kErrRefused);
}

TEST_F(Dom, ChildrenRunInDocumentOrderSkippingObjectsWithoutInformation) {
  EXPECT_EQ(Children(u"asm"), (Strings{u"a-1", u"a-2", u"part-1"}));
  std::u16string id;
  EXPECT_EQ(DomFirstChild(doc_, u"asm", &id), 0);
  EXPECT_EQ(id, u"a-1");
  EXPECT_EQ(DomLastChild(doc_, u"asm", &id), 0);
  EXPECT_EQ(id, u"part-1");
  // The variable holds "part-1" at this point. For a node without children the call refuses and
  // also empties the output.
  EXPECT_EQ(DomFirstChild(doc_, u"a-1", &id), kErrRefused);
  EXPECT_EQ(id, u"");
  EXPECT_EQ(DomFirstChild(doc_, u"nothing", &id), kErrRefused);
  EXPECT_EQ(Children(u"part-1"), Strings{u"t-1"});
  // A deleted child is no node.
  OBJ_Header(a2_)->state = kObjDeleted;
  EXPECT_EQ(Children(u"asm"), (Strings{u"a-1", u"part-1"}));
  // Made live again because the name search below expects a-2 among its matches.
  OBJ_Header(a2_)->state = kObjLive;

  Strings tagged;
  EXPECT_EQ(DomElementsByTagNameNS(u"urn:x", &tagged, doc_, u"asm", u"part"), 1);
  EXPECT_EQ(tagged, Strings{u"part-1"});
  tagged.clear();
  EXPECT_EQ(DomElementsByTagNameNS(u"urn:y", &tagged, doc_, u"asm", u"part"), 0);
  // The two are a-1 and a-2, which have no type. The starting node asm is untyped as well but is
  // not counted, and part-1 goes by its own type name.
  EXPECT_EQ(DomElementsByTagNameNS(u"", &tagged, doc_, u"asm", u"grobject"), 2);

  Strings named;
  EXPECT_EQ(DomAppStructuresByName(doc_, u"Bolt", &named), 3);
  EXPECT_EQ(named, (Strings{u"r-1", u"a-2", u"a-1"}));  // walk order: list order
  named.clear();
  EXPECT_EQ(DomAppStructuresByName(doc_, u"L2", &named), 1);  // the layer by its name
  EXPECT_EQ(named, Strings{u"L2"});
}

TEST_F(Dom, AttributesListPseudoAttributesFirst) {
  int32_t count = 0;
  EXPECT_EQ(DomAttributeCount(doc_, u"asm", &count), 0);
  EXPECT_EQ(count, 5);  // apsid, name, screentip + two entries
  EXPECT_EQ(Item(u"asm", 0), Strings{u"apsid"});
  EXPECT_EQ(Item(u"asm", 1), Strings{u"name"});
  EXPECT_EQ(Item(u"asm", 2), Strings{u"screentip"});
  EXPECT_EQ(Item(u"asm", 3), Strings{u"material"});
  EXPECT_EQ(Item(u"asm", 4), (Strings{u"urn:x", u"x", u"weight"}));
  EXPECT_EQ(Item(u"asm", 5), Strings{});
  // A typed structure has no "apsid" pseudo-attribute; the picture has it
  // but no "name".
  EXPECT_EQ(DomAttributeCount(doc_, u"part-1", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Item(u"$ROOT", 0), Strings{u"apsid"});
  EXPECT_EQ(DomAttributeCount(doc_, u"nothing", &count), kErrRefused);

  // Only entries with that namespace match.
  EXPECT_EQ(AttrNS(u"asm", u"urn:x", u"weight"), u"12");
  EXPECT_EQ(AttrNS(u"asm", u"", u"material"), u"");
  EXPECT_EQ(AttrNS(u"asm", u"urn:y", u"weight"), u"");

  // No prefix: nothing changes; a new name is added; an existing one gets
  // the new prefix and value.
  EXPECT_EQ(DomSetAttributeNS(u"urn:x", u"9", doc_, u"asm", u"colour"), 0);
  EXPECT_EQ(DomAttributeCount(doc_, u"asm", &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(DomSetAttributeNS(u"urn:x", u"blue", doc_, u"asm", u"y:colour"), 0);
  EXPECT_EQ(AttrNS(u"asm", u"urn:x", u"colour"), u"blue");
  // The entry is found by namespace and local name, whatever its prefix: "z:weight" meets the one
  // stored with prefix x, which keeps index 4 while its value goes from 12 to 14.
  EXPECT_EQ(DomSetAttributeNS(u"urn:x", u"14", doc_, u"asm", u"z:weight"), 0);
  EXPECT_EQ(AttrNS(u"asm", u"urn:x", u"weight"), u"14");
  EXPECT_EQ(Item(u"asm", 4), (Strings{u"urn:x", u"z", u"weight"}));
  EXPECT_EQ(DomSetAttributeNS(u"urn:x", u"1", doc_, u"nothing", u"y:a"), kErrRefused);
}

TEST_F(Dom, AppStructureAttributesFollowTheirRules) {
  // On this group neither the id nor a layer name can be set through the call, and a screen tip
  // needs a value.
  EXPECT_EQ(Set(u"asm", u"apsid", {u"new"}), kErrRefused);
  EXPECT_EQ(Set(u"asm", u"layername", {u"new"}), kErrRefused);
  EXPECT_EQ(Set(u"asm", u"screentip", {}), kErrRefused);
  EXPECT_EQ(Set(u"nothing", u"screentip", {u"x"}), 0);  // unknown node: no change

  EXPECT_EQ(Set(u"asm", u"screentip", {u"New tip"}), 0);
  char16_t tip[kInfoScreenTipMax + 1];
  GetObjectInfoScreenTip(tip, OBJ_Info(asm_));
  EXPECT_EQ(std::u16string(tip), u"New tip");

  // Links come as (uri, description, behaviour) triples.
  EXPECT_EQ(Set(u"asm", u"linkuri", {u"#id(a-1)", u"d", u"", u"#id(a-2)", u"d"}), 0);
  // Five strings are one triple with two left over. The call returns 0 but stores nothing, not
  // even the complete triple.
  EXPECT_EQ(CountObjectInfoAttributes(OBJ_Info(asm_), u"linkuri"), 0);
  EXPECT_EQ(Set(u"asm", u"linkuri", {u"#id(a-1)", u"one", u"", u"other.cgm#id(z)", u"two", u"_blank"}), 0);
  EXPECT_EQ(CountObjectInfoAttributes(OBJ_Info(asm_), u"linkuri"), 2);
  // Read back as (file or URL part, empty, target window) triples: a link
  // inside the document has no file part, and the default window no name.
  INFO_SetLinkProc(LK_SplitInfoLink);
  Handle values = nullptr;
  ASSERT_EQ(GetAppStructureAttributeValues(u"linkuri", &values, asm_), 6);
  {
    Strings got;
    const auto* p = static_cast<const char16_t*>(SL_HandleData(values));
    // The strings lie one after another, each with its ending zero. The step runs after the body,
    // so got.back() is the string just read: "other.cgm" moves p on by 9 + 1 characters.
    for (int i = 0; i < 6; ++i, p += got.back().size() + 1) got.emplace_back(p);
    EXPECT_EQ(got, (Strings{u"", u"", u"", u"other.cgm", u"", u"_blank"}));
  }
  SL_DisposeHandle(values);
  // The link procedure is not tied to this document, so it is cleared to keep it from reaching
  // later tests.
  INFO_SetLinkProc(nullptr);
  // A set replaces the whole list: the two links above give way to this one, so the count is 1 and
  // not 3.
  EXPECT_EQ(Set(u"asm", u"linkuri", {u"#id(a-2)", u"", u""}), 0);
  ASSERT_EQ(CountObjectInfoAttributes(OBJ_Info(asm_), u"linkuri"), 1);
  ObjectInfoAttribute link{};
  ASSERT_TRUE(GetObjectInfoLink(OBJ_Info(asm_), 1, &link));
  LinkTargetRecord rec{};
  ASSERT_EQ(ParseLinkTarget(link.value.h, &rec), 0);
  EXPECT_EQ(rec.kind, kLinkObject);
  EXPECT_EQ(std::u16string(rec.target), u"a-2");

  // A polygon of five numbers is refused; the value after it still counts.
  EXPECT_EQ(Set(u"asm", u"region", {u"3 0 0 10 0 10", u"1 0 0 10 10"}), 0);
  EXPECT_EQ(RegionShapeCount(INFO_Header(OBJ_Info(asm_))->region), 1);
  // The first number is the shape kind: 4 with eight numbers makes four Bezier points, while the
  // polygon again has only five numbers. With the bad value last the call is refused, yet the
  // Bezier before it is stored in place of the earlier shape.
  EXPECT_EQ(Set(u"asm", u"region", {u"4 0 0 1 1 2 2 3 3", u"3 0 0 10 0 10"}), kErrRefused);
  EXPECT_EQ(RegionShapeCount(INFO_Header(OBJ_Info(asm_))->region), 1);
  int32_t kind = 0, points = 0;
  const FloatPoint* p = nullptr;
  ASSERT_TRUE(GetRegionShape(INFO_Header(OBJ_Info(asm_))->region, 0, &kind, &points, &p));
  EXPECT_EQ(kind, kRegionBezier);
  EXPECT_EQ(points, 4);

  // The rectangle needs four numbers, so three are refused, while words after the fourth are
  // ignored. The numbers land in order, 1 as minX and 4 as maxY.
  EXPECT_EQ(Set(u"asm", u"viewcontext", {u"1 2 3"}), kErrRefused);
  EXPECT_EQ(Set(u"asm", u"viewcontext", {u"1 2 3 4 and more"}), 0);
  ObjectViewContext vc{};
  ASSERT_TRUE(GetObjectInfoViewContext(OBJ_Info(asm_), &vc));
  EXPECT_EQ(vc.kind, 2);
  EXPECT_EQ(vc.rect.minX, 1.0f);
  EXPECT_EQ(vc.rect.maxY, 4.0f);

  EXPECT_EQ(Set(u"asm", u"content", {u"words"}), 0);
  EXPECT_EQ(Value(asm_, u"content"), u"words");
  EXPECT_EQ(Set(u"asm", u"layerdesc", {u"ignored"}), 0);  // only layers take it
  EXPECT_EQ(Value(asm_, u"layerdesc"), u"<none>");
  EXPECT_EQ(Set(u"L1", u"layerdesc", {u"Parts layer"}), 0);
  EXPECT_EQ(Value(layer1_, u"layerdesc"), u"Parts layer");

  EXPECT_EQ(Set(u"asm", u"visibility", {u"off"}), 0);
  EXPECT_EQ(GetVisibilityAttribute(asm_), 0);
  EXPECT_EQ(Set(u"asm", u"visibility", {u"maybe"}), 0);  // ignored
  EXPECT_EQ(GetVisibilityAttribute(asm_), 0);
  // Reads back as -1, the same result that removing the interactivity attribute gives further
  // down.
  EXPECT_EQ(Set(u"asm", u"visibility", {u"inherit"}), 0);
  EXPECT_EQ(GetVisibilityAttribute(asm_), -1);
  EXPECT_EQ(Set(u"asm", u"interactivity", {u"off"}), 0);
  EXPECT_EQ(GetInteractivityAttribute(asm_), 0);
  // On a layer the value works through its lock, in the opposite sense: "off" sets locked to 1 and
  // "on" sets it to 0.
  EXPECT_EQ(Set(u"L1", u"interactivity", {u"off"}), 0);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(layer1_)->locked, 1);
  EXPECT_EQ(Set(u"L1", u"interactivity", {u"on"}), 0);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(layer1_)->locked, 0);

  // Removing.
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"asm", u"apsid"), kErrRefused);
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"asm", u"interactivity"), 0);
  EXPECT_EQ(GetInteractivityAttribute(asm_), -1);
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"asm", u"region"), 0);
  EXPECT_EQ(INFO_Header(OBJ_Info(asm_))->region, nullptr);
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"asm", u"viewcontext"), 0);
  EXPECT_FALSE(GetObjectInfoViewContext(OBJ_Info(asm_), &vc));
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"asm", u"linkuri"), 0);
  EXPECT_EQ(CountObjectInfoAttributes(OBJ_Info(asm_), u"linkuri"), 0);
  // The entry is stored as "material", so this shows that removal ignores the case of the name.
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"asm", u"MATERIAL"), 0);
  EXPECT_EQ(Value(asm_, u"material"), u"<none>");
  // Removing from an unknown node is refused, whereas setting the screen tip of one returned 0
  // above.
  EXPECT_EQ(DomRemoveAppStructureAttr(doc_, u"nothing", u"material"), kErrRefused);
}

TEST_F(Dom, ExtentIsTheObjectsBounds) {
  float b[4] = {};
  // The bounds come back in the same order as the four numbers given to AddRect in SetUp.
  ASSERT_EQ(DomObjectExtent(doc_, u"r-1", b), 0);
  EXPECT_FLOAT_EQ(b[0], 10);
  EXPECT_FLOAT_EQ(b[1], 20);
  EXPECT_FLOAT_EQ(b[2], 30);
  EXPECT_FLOAT_EQ(b[3], 60);
  EXPECT_EQ(DomObjectExtent(doc_, u"nothing", b), kErrRefused);
}

}  // namespace
}  // namespace domnodes_test
