// Companion files applied to a small document: layer "L1" with the
// groups g1, g2, g3 (all named "Valve"), the paragraph p1 and a link on
// g1. Each file is first checked by xmllint where it must be well-formed;
// hostile files (entity expansion, external entities, an external DTD,
// deep nesting) must be refused or left without effect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/targets/linktarget.h"
#include "engine/links/targets/metaconvert.h"
#include "engine/document/tests/docapp.h"
#include "engine/links/views/tests/linktestutil.h"
#include "engine/links/targets/xcfreader.h"
#include "testsupport/tstemp.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace xcfreader_test {
namespace {

using Strings = std::vector<std::u16string>;


// Runs small companion XML files through ApplyCompanionFile against a freshly built document and
// reads the resulting objects back through their info and the DOM calls. A test passes its XML to
// Doc for the root element and to Apply, which goes through Write and ApplyPath; files that must
// fail the well-formedness check go to ApplyPath directly. What the reader did is judged from
// three things: the returned count, the ids collected in ids_, and the status. The document is
// rebuilt for each test but not between two applications within one, so a later file meets the
// changes of an earlier one. Replacement texts need a second step, ConvertTextContent, after the
// file has been applied.
GrObjectHandle Group(const char16_t* id, const char16_t* name, const char16_t* type = nullptr) {
  GrObjectHandle g = NewGroupObject();
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  EXPECT_EQ(SetObjectInfoId(info, id), 0);
  if (name) EXPECT_EQ(SetObjectInfoName(info, name), 0);
  if (type) EXPECT_EQ(SetObjectInfoType(type, info), 0);
  OBJ_SetInfo(g, info);
  return g;
}

// The buffer is zeroed and has room for the terminator, so an object without a tip yields an empty
// string.
std::u16string Tip(GrObjectHandle obj) {
  char16_t tip[kInfoScreenTipMax + 1] = {};
  GetObjectInfoScreenTip(tip, OBJ_Info(obj));
  return tip;
}

// The link targets of an object's "linkuri" entries, in order.
Strings Links(GrObjectHandle obj) {
  // Link numbers start at 1 and the loop ends at the first number that has no entry. The parsed
  // target is the bare name: "#id(p1)" gives "p1".
  Strings out;
  ObjectInfoAttribute a{};
  for (int32_t n = 1; GetObjectInfoLink(OBJ_Info(obj), n, &a); ++n) {
    LinkTargetRecord rec{};
    ParseLinkTarget(a.value.h, &rec);
    out.push_back(rec.target);
  }
  return out;
}

// Reads the type from the info: "layer" for the fixture's layer, the local element name for a node
// the reader made, and "#text" for a text node.
std::u16string TypeOf(GrObjectHandle obj) {
  char16_t t[kInfoTextMax + 1] = {};
  GetObjectInfoType(t, OBJ_Info(obj), kInfoTextMax);
  return t;
}

// The document, its window and its objects belong to one test; the document application and the
// temporary folder are shared by the whole suite.
class Xcf : public ::testing::Test {
 protected:
  // The application has to run before SetUp opens a document in it. The folder path is copied so
  // that the static Write can use it.
  static void SetUpTestSuite() {
    StartDocumentApp();
    temp_ = std::make_unique<TS_TempDir>("xcf");
    ASSERT_TRUE(temp_->ok());
    folder_ = temp_->path();
  }
  static void TearDownTestSuite() {
    temp_.reset();
    StopDocumentApp();
  }

  void SetUp() override {
    w_ = linktest::OpenDoc(u"/tmp/xcf.qvd");
    doc_ = GetDocumentRecord(w_);
    scope_ = std::make_unique<ObjDocumentScope>(doc_);
    layer_ = NewLayer(doc_, u"L1");
    // The layer gets new info holding just the id and type set below, so that what a test finds
    // there later came from its file.
    OBJ_SetInfo(layer_, nullptr);
    Handle info = nullptr;
    ASSERT_EQ(NewObjectInfo(&info), 0);
    ASSERT_EQ(SetObjectInfoId(info, u"L1"), 0);
    ASSERT_EQ(SetObjectInfoType(u"layer", info), 0);
    OBJ_SetInfo(layer_, info);
    // Built by putting each in front: walk order p1, g3, g2, g1.
    g1_ = Group(u"g1", u"Valve");
    g2_ = Group(u"g2", u"Valve");
    g3_ = Group(u"g3", u"Valve");
    p1_ = Group(u"p1", nullptr, u"para");
    for (GrObjectHandle g : {g1_, g2_, g3_, p1_}) AddToLayer(layer_, g);
    // g1 starts with a link to "old". The link tests rely on it: a target list without "old"
    // proves that the file's links replaced it.
    LinkTargetRecord rec{};
    ParseLinkTargetText(u"#id(old)", &rec);
    Handle link = nullptr;
    ASSERT_EQ(EncodeLinkTarget(&rec, &link), 0);
    ASSERT_EQ(AddLinkAttribute(OBJ_Info(g1_), link), 0);
  }
  // The scope was made on this window's document, so it must end before the window closes.
  void TearDown() override {
    scope_.reset();
    CloseDocumentWindow(w_);
  }

  static std::string Write(const std::string& name, const std::string& xml) {
    const std::string path = folder_ + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete on disk before the path is returned. Writing the same name again replaces the
    // earlier file.
    std::ofstream(path, std::ios::binary) << xml;
    return path;
  }
  // Applies a file that xmllint must accept as well-formed first.
  int32_t Apply(const std::string& xml, int* status = nullptr) {
    const std::string path = Write("good.xml", xml);
    // A nonzero exit also comes when xmllint is not installed. The check does not end the test, so
    // the file is applied even after a failure here.
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + path + "' 2>/dev/null").c_str()), 0) << xml;
    return ApplyPath(path, status);
  }
  // Returns the reader's count: the tests expect -1 for a file that cannot be parsed, 0 for a
  // missing one, and otherwise the number of changes listed in ids_. The list is emptied first, so
  // it describes the latest file alone.
  int32_t ApplyPath(const std::string& path, int* status = nullptr) {
    ids_.clear();
    return ApplyCompanionFile(GetDocumentRecord(w_), STR_Utf8ToU16(path).c_str(), &ids_, status);
  }
  // The same file wrapped in the root element with the namespaces.
  static std::string Doc(const std::string& body) {
    // Unprefixed elements fall into the default WebCGM namespace, "q" marks authoring elements and
    // "x" foreign ones. The reader keeps the declarations on the root, so every count for a file
    // wrapped here includes one entry for "$ROOT".
    return "<?xml version=\"1.0\"?>\n<webcgm xmlns=\"http://www.cgmopen.org/schema/webcgm/\" "
           "xmlns:q=\"http://www.korvath.com/qordraw/7.0/\" xmlns:x=\"urn:other\">\n" +
           body + "\n</webcgm>\n";
  }

  static inline std::unique_ptr<TS_TempDir> temp_;
  static inline std::string folder_;
  WindowRef w_ = 0;
  DocumentRecord* doc_ = nullptr;
  std::unique_ptr<ObjDocumentScope> scope_;
  // Plain pointers to objects owned by the document; they end with the window, and g1_ must not be
  // used once ConvertTextContent has replaced that group.
  GrObjectHandle layer_ = nullptr, g1_ = nullptr, g2_ = nullptr, g3_ = nullptr, p1_ = nullptr;
  Strings ids_;
};

TEST_F(Xcf, ElementCodesFollowNamespaceAndName) {
  // A null or empty namespace counts as WebCGM for the core names, but an authoring name needs an
  // authoring namespace: "aniStep" without one is ignored. A core name in the authoring namespace
  // is ignored too, while an unknown namespace makes the element foreign whatever its name.
  const struct {
    const char16_t* ns;
    const char16_t* name;
    int32_t code;
  } cases[] = {{nullptr, u"bindById", kXcfBindById},
               {kXcfWebCgmNamespace, u"grobject", kXcfGrobject},
               {u"", u"webcgm", kXcfWebCgm},
               {u"", u"aniStep", kXcfIgnored},
               {kXcfAuthoringNamespace, u"aniStep", kXcfAniStep},
               {kXcfAuthoringNamespaceOld, u"aniInteractivity", kXcfAniVisibility},
               {kXcfAuthoringNamespace, u"grobject", kXcfIgnored},
               {u"urn:other", u"grobject", kXcfForeign}};
  for (const auto& c : cases) EXPECT_EQ(XcfElementCode(c.ns, c.name), c.code) << STR_U16ToUtf8(c.name);
}

TEST_F(Xcf, BindingElementsSetAttributesOfTheirTargets) {
  // The second element names p1, whose type is "para", so grobject does not match it: it adds no
  // id and does not stop the reading. bindById goes by the id alone. That leaves root, g1, p1, g2,
  // g1 and L1, six entries.
  const int32_t n = Apply(Doc(R"X(
  <grobject apsid="g1" screentip="First" visibility="off" region="1 0 0 10 10" viewcontext="0 0 5 5"/>
  <grobject apsid="p1" screentip="not a grobject"/>
  <para apsid="p1" screentip="Paragraph"/>
  <bindById apsid="g2" screentip="Second" x:note="kept" plain="ignored"/>
  <bindById apsid="g1" interactivity="off"/>
  <layer apsid="L1" layerdesc="Parts"/>)X"));
  // The root first (it keeps the namespace declared for "x"); g1 twice.
  EXPECT_EQ(n, 6);
  EXPECT_EQ(ids_, (Strings{u"$ROOT", u"g1", u"p1", u"g2", u"g1", u"L1"}));
  EXPECT_EQ(Tip(g1_), u"First");
  EXPECT_EQ(GetVisibilityAttribute(g1_), 0);
  EXPECT_EQ(GetInteractivityAttribute(g1_), 0);
  EXPECT_EQ(RegionShapeCount(INFO_Header(OBJ_Info(g1_))->region), 1);
  ObjectViewContext vc{};
  EXPECT_TRUE(GetObjectInfoViewContext(OBJ_Info(g1_), &vc));
  EXPECT_EQ(Tip(p1_), u"Paragraph");
  EXPECT_EQ(Tip(g2_), u"Second");
  std::u16string v;
  // The prefixed attribute is stored under its namespace URI, not under the prefix "x", so it is
  // looked up by "urn:other".
  EXPECT_EQ(DomGetAttributeNS(doc_, u"g2", u"urn:other", u"note", &v), 0);
  EXPECT_EQ(v, u"kept");
  // An unknown attribute without a prefix is dropped on a bound element. On a foreign node it is
  // kept, as "grade" shows in ForeignAndAuthoringElementsBecomeNodes.
  EXPECT_EQ(FindObjectInfoAttributeIndex(OBJ_Info(g2_), u"plain"), -1);
  ObjectInfoAttribute desc{};
  ASSERT_TRUE(FindObjectInfoAttribute(OBJ_Info(layer_), u"layerdesc", &desc));
}

TEST_F(Xcf, BindByNameReachesEveryNamedObjectAndLinksGoToTheLast) {
  // A bindByName without a target name is passed over and reading goes on, unlike a grobject
  // without an apsid, which ends it.
  EXPECT_EQ(Apply(Doc(R"X(
  <bindByName apstargetname="Valve" screentip="A valve">
    <linkuri uri="#id(p1)" desc="the paragraph" behavior="zoom"/>
  </bindByName>
  <bindByName screentip="no name: skipped"/>)X")), 4);  // the root and the three
  for (GrObjectHandle g : {g1_, g2_, g3_}) EXPECT_EQ(Tip(g), u"A valve");
  EXPECT_EQ(Links(g3_), Strings{});  // walk order: g3, g2, g1; the last gets them
  EXPECT_EQ(Links(g1_), Strings{u"p1"});
}

TEST_F(Xcf, LinksReplaceTheFirstAndArriveLastReadFirst) {
  // The count stays at 1 although g1 gets new links: an element with no attribute besides its
  // apsid adds no entry. The empty g2 element comes right after the layer to show that the layer's
  // link is not carried over to the next target.
  EXPECT_EQ(Apply(Doc(R"X(
  <grobject apsid="g1">
    <linkuri uri="#id(a)"/>
    <linkuri uri="#id(b)" behavior="zoom"/>
  </grobject>
  <layer apsid="L1"><linkuri uri="#id(c)"/></layer>
  <grobject apsid="g2"/>)X")), 1);  // only the root's namespace
  // g1 goes from "old" to "b", "a": the old link is gone and the link read last stands first.
  EXPECT_EQ(Links(g1_), (Strings{u"b", u"a"}));
  EXPECT_EQ(Links(g2_), Strings{});  // the layer's link reaches nobody
  EXPECT_EQ(Links(layer_), Strings{});
}

TEST_F(Xcf, ForeignAndAuthoringElementsBecomeNodes) {
  // Counted beforehand because the document may hold layers besides L1; the test checks the
  // difference.
  const int32_t layers = CountLayers(doc_);
  // Four entries: the root's namespace, x:part under g2, x:b under x:part, and the authoring
  // element under the root. The pieces of text become nodes as well but are not listed.
  EXPECT_EQ(Apply(Doc(R"X(
  <grobject apsid="g2">
    <x:part x:no="7" grade="8.8">Hello <x:b>bold</x:b> world</x:part>
  </grobject>
  <q:aniSequence name="s1" spatial="2D"/>)X")), 4);
  // After the root's namespace, each new node lists its parent: g2, the
  // x:part node, the root.
  ASSERT_EQ(ids_.size(), 4u);
  EXPECT_EQ(ids_[1], u"g2");
  // rfind with position 0 matches at the start alone, so this is a prefix test; the rest of the
  // generated id is left open.
  EXPECT_EQ(ids_[2].rfind(u"AUTOID_", 0), 0u);
  EXPECT_EQ(ids_[3], u"$ROOT");
  EXPECT_EQ(CountLayers(doc_), layers + 1);

  const std::vector<GrObjectHandle> kids = DomChildren(g2_);
  ASSERT_EQ(kids.size(), 1u);
  GrObjectHandle part = kids[0];
  EXPECT_EQ(OBJ_Type(part), GROBJ_GROUP);
  // The type holds the local name, whereas DomNodeName returns the name with its prefix, "x:part".
  EXPECT_EQ(TypeOf(part), u"part");
  std::u16string name;
  DomNodeName(OBJ_Info(part), &name);
  EXPECT_EQ(name, u"x:part");
  std::u16string v;
  // The attribute lookup below works by id, and this node's id was generated while reading, so it
  // has to be fetched first.
  const std::u16string partId = [&] {
    std::u16string id;
    CopyObjectInfoId(&id, OBJ_Info(part));
    return id;
  }();
  EXPECT_EQ(partId.rfind(u"AUTOID_", 0), 0u);
  EXPECT_EQ(DomGetAttributeNS(doc_, partId.c_str(), u"urn:other", u"no", &v), 0);
  EXPECT_EQ(v, u"7");
  ASSERT_GE(FindObjectInfoAttributeIndex(OBJ_Info(part), u"grade"), 0);
  // Text, element, text in document order.
  const std::vector<GrObjectHandle> inner = DomChildren(part);
  // Three children, not four: "bold" belongs to x:b. The blanks next to the element must survive,
  // hence "Hello " and " world".
  ASSERT_EQ(inner.size(), 3u);
  EXPECT_EQ(OBJ_Type(inner[0]), GROBJ_INFONODE);
  EXPECT_EQ(TypeOf(inner[0]), u"#text");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(OBJ_Rec<GrInfoNodeObject>(inner[0])->text))),
            u"Hello ");
  EXPECT_EQ(TypeOf(inner[1]), u"b");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(OBJ_Rec<GrInfoNodeObject>(inner[2])->text))),
            u" world");

  // The authoring element directly under the root is a new unnamed layer
  // in front of the others.
  GrObjectHandle first = OBJ_DocState(doc_)->drawing;
  EXPECT_EQ(OBJ_Type(first), GROBJ_LAYER);
  EXPECT_EQ(TypeOf(first), u"aniSequence");
  EXPECT_TRUE(IsAuthoringNamespace(
      static_cast<const char16_t*>(SL_HandleData(INFO_Header(OBJ_Info(first))->nameSpace))));
  ASSERT_GE(FindObjectInfoAttributeIndex(OBJ_Info(first), u"spatial"), 0);
}

TEST_F(Xcf, RootSettingsAndStops) {
  // The grobject without an apsid ends the reading, so g2 is never reached, but what was applied
  // before it stays. The result is 2, the root and g1; the root is listed once although it takes a
  // visibility, an attribute and a namespace.
  EXPECT_EQ(Apply(R"X(<?xml version="1.0"?>
<webcgm xmlns="http://www.cgmopen.org/schema/webcgm/" xmlns:x="urn:other" pictureVisibility="off" x:owner="me">
  <grobject apsid="g1" screentip="set before the stop"/>
  <grobject screentip="no apsid"/>
  <grobject apsid="g2" screentip="never"/>
</webcgm>)X"), 2);
  GrObjectHandle root = DomRoot(doc_);
  EXPECT_EQ(ids_, (Strings{u"$ROOT", u"g1"}));
  EXPECT_EQ(GetVisibilityAttribute(root), 0);
  std::u16string v;
  EXPECT_EQ(DomGetAttributeNS(doc_, u"$ROOT", u"urn:other", u"owner", &v), 0);
  EXPECT_EQ(v, u"me");
  // A namespace declaration is kept as an attribute of the root, named by its prefix, with the URI
  // as its value.
  EXPECT_EQ(DomGetAttributeNS(doc_, u"$ROOT", kXcfXmlNamespace, u"x", &v), 0);
  EXPECT_EQ(v, u"urn:other");
  EXPECT_EQ(Tip(g1_), u"set before the stop");
  EXPECT_EQ(Tip(g2_), u"");

  int status = 0;
  // Both files below are well-formed, so the result is not -1: it is 1, the root handled before
  // the stop, and the status alone tells why reading ended. A linkuri without a uri gives
  // kErrOpenAccess.
  EXPECT_EQ(Apply(Doc(R"X(<grobject apsid="g2"><linkuri desc="no uri"/></grobject>)X"), &status), 1);
  EXPECT_EQ(status, kErrOpenAccess);
  // An empty text-size ends the reading in the same way, but with kErrRefused.
  EXPECT_EQ(Apply(Doc(R"X(<grobject apsid="g2" text-size=""/>)X"), &status), 1);
  EXPECT_EQ(status, kErrRefused);
}

TEST_F(Xcf, MissingAndMalformedFiles) {
  // A missing file counts as nothing to apply and gives 0, while a file that exists but does not
  // parse, even an empty one, gives -1.
  EXPECT_EQ(ApplyPath(folder_ + "/missing.xml"), 0);
  EXPECT_EQ(ApplyPath(Write("bad.xml", "<webcgm><grobject apsid=\"g1\" screentip=\"x\"></webcgm>")), -1);
  EXPECT_EQ(ApplyPath(Write("empty.xml", "")), -1);
}

// Hostile files: each is refused (or, for the external DTD, read without
// it), and none changes the document.
TEST_F(Xcf, HostileFilesAreRefused) {
  // These two files lie in the same folder as the XML, so the relative names in the declarations
  // below would find them if the reader looked.
  Write("secret.txt", "SECRET-CONTENT");
  Write("defaults.dtd", "<!ATTLIST grobject screentip CDATA \"from the DTD\">\n");
  // Each entity from b to i holds ten of the one before, so &i; stands for 10^8 times "lol", or
  // 300 million characters, from a file of a few hundred bytes.
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE webcgm [\n<!ENTITY a \"lol\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
      "<webcgm xmlns:x=\"urn:other\"><grobject apsid=\"g1\"><x:n>&i;</x:n></grobject></webcgm>\n";
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE webcgm [\n<!ENTITY xxe SYSTEM \"secret.txt\">\n]>\n"
      "<webcgm xmlns:x=\"urn:other\"><grobject apsid=\"g1\"><x:n>&xxe;</x:n></grobject></webcgm>\n";
  const std::string parameter =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE webcgm [\n<!ENTITY % ext SYSTEM \"defaults.dtd\">\n%ext;\n]>\n"
      "<webcgm><grobject apsid=\"g1\"/></webcgm>\n";
  std::string deep = "<?xml version=\"1.0\"?>\n<webcgm xmlns:x=\"urn:other\"><grobject apsid=\"g1\">";
  // The tags balance, so the 10000 levels of nesting are the one reason to refuse this file.
  for (int i = 0; i < 10000; ++i) deep += "<x:n>";
  for (int i = 0; i < 10000; ++i) deep += "</x:n>";
  deep += "</grobject></webcgm>\n";
  // All three put their content inside g1, so a g1 without children shows that no part of it was
  // taken over.
  for (const auto& [name, xml] : {std::pair{"laughs.xml", laughs}, std::pair{"external.xml", external},
                                  std::pair{"deep.xml", deep}}) {
    EXPECT_EQ(ApplyPath(Write(name, xml)), -1) << name;
    EXPECT_TRUE(DomChildren(g1_).empty()) << name;
  }
  // A DTD named by the file is never read: its default tip does not come.
  const std::string withDtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE webcgm SYSTEM \"defaults.dtd\">\n"
                              "<webcgm><grobject apsid=\"g1\" visibility=\"off\"/></webcgm>\n";
  // The count is 1, for g1's visibility; this root has no settings or prefixed namespace to keep.
  // The file is read without its DTD rather than refused.
  EXPECT_EQ(ApplyPath(Write("dtd.xml", withDtd)), 1);
  EXPECT_EQ(Tip(g1_), u"");
  // Either outcome will do: -1 if the file is refused, or 0 if it is read without the DTD, since
  // the grobject has nothing but its apsid. A tip taken from the DTD would show in the check
  // below.
  const int32_t p = ApplyPath(Write("parameter.xml", parameter));
  EXPECT_LE(p, 0);
  EXPECT_EQ(Tip(g1_), u"");
}

// The text of a text object.
std::u16string TextOf(GrObjectHandle t) {
  Handle chars = nullptr;
  int32_t length = 0;
  // The marker keeps a failed call apart from a text that is merely empty. The characters arrive
  // in a Handle that this function must dispose of, and they are copied by length, not up to a
  // terminator.
  if (TE_GetText(OBJ_Rec<GrTextObject>(t)->text, &chars, &length) != 0 || !chars) return u"<none>";
  std::u16string out(static_cast<const char16_t*>(SL_HandleData(chars)), static_cast<size_t>(length));
  SL_DisposeHandle(chars);
  return out;
}

TEST_F(Xcf, ReplacementTextsReplaceTextsAndTheGroupsAroundThem) {
  const FloatPoint3D at{10, 10, 0};
  // t1: a text of its own; g1 a group made of a text; g2 of a rectangle only.
  GrObjectHandle t1 = NewTextObject(&at, nullptr, u"old", nullptr);
  Handle info = nullptr;
  ASSERT_EQ(NewObjectInfo(&info), 0);
  ASSERT_EQ(SetObjectInfoId(info, u"t1"), 0);
  OBJ_SetInfo(t1, info);
  AddToLayer(layer_, t1);
  GrObjectHandle inner = NewTextObject(&at, nullptr, u"inner", nullptr);
  AddChildren(g1_, inner, true);
  const FloatPoint3D corners[4] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}};
  AddChildren(g2_, NewRectangleObject(corners, 0, 0), true);

  // Applying the file stores the replacement texts; the text objects change in ConvertTextContent.
  // An unknown apsid must not make that call fail, and the element in the foreign namespace must
  // leave t1 alone.
  ASSERT_GT(Apply(Doc(R"X(
  <q:textContent apsid="t1">first<q:br/>second<x:other>no</x:other></q:textContent>
  <q:textContent apsid="g1">in group</q:textContent>
  <q:textContent apsid="g2">not a text</q:textContent>
  <q:textContent apsid="nowhere">lost</q:textContent>
  <x:textContent apsid="t1">not ours</x:textContent>)X")), 0);
  ASSERT_EQ(ConvertTextContent(GetDocumentRecord(w_)), 0);

  // q:br turns into a carriage return, and the foreign element inside the text is left out
  // together with its content.
  EXPECT_EQ(TextOf(t1), u"first\rsecond");
  // The group gave way to its text, which carries the group's id.
  EXPECT_EQ(FindObjectByInfoId(layer_, u"g1"), inner);
  EXPECT_EQ(OBJ_Header(inner)->parent, layer_);
  EXPECT_EQ(TextOf(inner), u"in group");
  // A group without a text has nothing to replace, so g2 and its rectangle remain.
  EXPECT_EQ(FindObjectByInfoId(layer_, u"g2"), g2_);
  EXPECT_EQ(OBJ_Type(OBJ_FirstChild(g2_)), GROBJ_RECTANGLE);
}

}  // namespace
}  // namespace xcfreader_test
