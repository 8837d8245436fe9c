// The metadata and annotations of OL files: attribute definitions, rules,
// visibility and uses; properties; features; markups with leaders and
// version 6 texts; faces that the type attribute or their layer makes
// datums; face ids; datums read in double precision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6topology.h"
#include "viz/viz_adapters/src/lodex/readers/ol/tests/olbrepfixture.h"

namespace dol6annot_test {

using namespace olfixture;

// Each test works on one conversion: Read and ReadAscii write annot.ol into the console's
// directory, run dol6ShapeRead on conversion->root and hand back its result. Shape and FirstShell
// then look into that same conversion, so the pointers they give hold until Fresh or the
// destructor frees it.
class Dol6Annot : public DvfTest {
 protected:
  Dol6Annot() : conversion(dvfFileCreate(nullptr)) {}
  ~Dol6Annot() override { dvfFileFree(conversion); }
  // Section 0 is always written, section 1 only when s1 is not empty. The version goes both into
  // the header, where 8 gives "ZEK-OL08", and to the reader, so the two agree; the header's
  // leading zero leaves room for one digit. A failed write is recorded as a test failure but does
  // not stop the read.
  int Read(const std::string& s0, const std::string& s1 = "", int version = 8) {
    std::vector<Section> sections = {{0, s0}};
    if (!s1.empty()) sections.push_back({1, s1});
    std::string path = console.dir() / "annot.ol";
    EXPECT_TRUE(DpgWriteFile(path, Binary("ZEK-OL0" + std::to_string(version), false, sections)));
    return dol6ShapeRead(conversion, conversion->root, path.c_str(), version);
  }
  // The text follows a header line ending in A. The path is the one Read uses, so each call
  // replaces the file of the call before.
  int ReadAscii(const std::string& text) {
    std::string path = console.dir() / "annot.ol";
    EXPECT_TRUE(DpgWriteFile(path, "ZEK-OL08A\n" + text));
    return dol6ShapeRead(conversion, conversion->root, path.c_str(), 8);
  }
  // Drops the whole conversion, so shapes, shells and markups fetched earlier must not be used
  // afterwards. The message counts start again at zero, which lets a test check one read by
  // itself; the captured console text is not touched here.
  void Fresh(uint32_t outputFlags = 0) {
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    conversion->outputFlags = outputFlags;
    dpgMessages.warningCount = dpgMessages.errorCount = 0;
  }
  dvfShape* Shape() { return conversion->root->shape; }
  // Goes through the first body and its first region, and gives null when a link on the way is
  // missing, so that a test can assert on the result before using it.
  dglShell* FirstShell() {
    dvfShape* s = Shape();
    return s && s->bodies && s->bodies->regions ? s->bodies->regions->shells : nullptr;
  }
  bool Printed(const std::string& text) { return console.Console().find(text) != std::string::npos; }
  // Owned by the fixture: made in the constructor, replaced by Fresh and freed in the destructor.
  dvfFile* conversion;
};

// A body naming region 0, after the given section-0 records.
std::string WithBody(const std::string& records, std::function<void(Brep&)> children = nullptr) {
  // The given records come before the body, so attributes defined in them are already there when
  // the body's children use them by index. The children are written between Body and End and so
  // nest in the body; without children the body is empty.
  Brep b;
  b.b = records;
  b.Body({0});
  if (children) children(b);
  b.End();
  return b.b;
}

// Region 0 with one shell whose children the caller writes.
std::string OneShell(std::function<void(Brep&)> children) {
  // The two End calls close the shell first and then the region; children must close whatever they
  // open themselves.
  Brep b;
  b.Region();
  b.Shell();
  children(b);
  b.End();
  b.End();
  return b.b;
}

// Null stands for a missing attribute as well as for an index at or past the count, so a string
// comparison fails with a message instead of reading through a bad pointer.
const char* Values(const dvfAttribute* a, int i) { return a && i < a->count ? a->values[i] : nullptr; }

TEST_F(Dol6Annot, AttributesRulesVisibilityAndUses) {
  Brep s0;
  s0.Attribute("Layer", {"a", "b", "c"});
  s0.Attribute("Colour", {"red"});
  // The rule names attribute 0, "Layer", and carries the value 2, which the test expects back as
  // layerMode.
  size_t at = s0.Open(kAttributeRule, false);
  s0.I32(0);
  s0.U8(2);
  s0.Close(at);
  // Layer values shown (0) join the layer list, hidden ones leave it; the
  // same record for another attribute has no effect.
  for (int32_t attribute : {0, 1}) {
    at = s0.Open(kAttributeVisibility, false);
    // The record holds the attribute's index, the number of its values and then one byte per
    // value. For "Layer" the bytes 1, 0, 1 stand against a, b, c, so b alone ends up in the layer
    // list.
    s0.Ints({attribute, attribute == 0 ? 3 : 1});
    for (uint8_t v : attribute == 0 ? std::vector<uint8_t>{1, 0, 1} : std::vector<uint8_t>{0}) s0.U8(v);
    s0.Close(at);
  }
  ASSERT_EQ(Read(WithBody(s0.b, [](Brep& b) {
              // Indexes 2, 0, 2 give "c", "a" and "c" again. The values come back in the order of
              // their first use, not in the order of the definition.
              b.AttributeUse(0, {2, 0, 2});
              b.AttributeUse(1, {0});
            })),
            0)
      << console.Console();
  EXPECT_EQ(conversion->layerMode, 2);
  ASSERT_EQ(conversion->layerCount, 1);
  EXPECT_STREQ(conversion->layers[0], "b");
  dvfBody* body = Shape()->bodies;
  const dvfAttribute* layer = dvfAttributeListFindByName(&body->attributes, "Layer");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->count, 2);  // a value used twice is kept once
  EXPECT_STREQ(Values(layer, 0), "c");
  EXPECT_STREQ(Values(layer, 1), "a");
  EXPECT_STREQ(Values(dvfAttributeListFindByName(&body->attributes, "Colour"), 0), "red");
}

TEST_F(Dol6Annot, AttributeIndexesOutOfRangeFailTheRecord) {
  // The table holds one attribute with one value, so index 0 is the sole valid choice for both.
  // Each case breaks one of the two and leaves the other valid, except that the attribute cases
  // have no list to look in.
  struct Case {
    const char* name;
    int32_t attribute, value;
  } cases[] = {{"attribute past the table", 2, 0}, {"negative attribute", -1, 0}, {"value past the list", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed read may leave part of its data behind, so each case starts with a new conversion.
    Fresh();
    Brep s0;
    s0.Attribute("Layer", {"a"});
    EXPECT_EQ(Read(WithBody(s0.b, [&](Brep& b) { b.AttributeUse(c.attribute, {c.value}); })), -1);
    EXPECT_TRUE(Printed("Unexpected tag 0xa")) << console.Console();
  }
}

// A markup keeps its properties with their types and values.
TEST_F(Dol6Annot, PropertiesOfEveryTypeAndAnUnknownOne) {
  // The prefix leaves the section, region, shell and note open, so that the record under test
  // becomes a child of the note. The four braces of the suffix close them again.
  const std::string prefix =
      "header { sectionCount { 2 } section { 0, 0 } section { 1, 0 } }\n"
      "section { sectionNumber { 0 } body { bodyType { 1 } boundingBox { 0 0 0 0 0 0 } matrixSet { 0 }"
      " regionCount { 1 } region { 0 } } }\n"
      "section { sectionNumber { 1 } region { shell { wireframeCount { 0 }\n"
      "  note { point { 1 2 3 } placement { 0 } text { \"n\" }\n";
  const std::string suffix = "  } } } }\n";
  struct Case {
    const char* record;
    // The expected kind, which also decides which member of the value is compared below.
    uint8_t kind;
    double value;  // numbers; texts by `text`
    const char* text;
  } cases[] = {{"property { name { \"s\" } flags { 0 } value { \"text\" } }", DVF_VALUE_STRING, 0, "text"},
               {"property { name { \"f\" } flags { 1 } value { 2.5 } }", DVF_VALUE_SINGLE, 2.5, nullptr},
               {"property { name { \"d\" } flags { 2 } value { 2.5 } }", DVF_VALUE_DOUBLE, 2.5, nullptr},
               {"property { name { \"b\" } flags { 3 } value { 1 } }", DVF_VALUE_BOOL, 1, nullptr},
               {"property { name { \"h\" } flags { 4 } value { -7 } }", DVF_VALUE_SHORT, -7, nullptr},
               {"property { name { \"i\" } flags { 5 } value { 70000 } }", DVF_VALUE_INT, 70000, nullptr},
               {"property { name { \"y\" } flags { 6 } value { 200 } }", DVF_VALUE_BYTE, 200, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Fresh();
    ASSERT_EQ(ReadAscii(prefix + c.record + "\n" + suffix), 0) << console.Console();
    ASSERT_NE(FirstShell(), nullptr);
    const dglMarkup* m = FirstShell()->markups;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->text, "n");
    ASSERT_NE(m->properties, nullptr);
    EXPECT_EQ(m->properties->next, nullptr);
    const dvfValue* v = m->properties->value;
    ASSERT_EQ(v->kind, c.kind);
    // Numbers lie in different members: bool and byte share one, short and int another. The
    // samples are chosen to show the width: 200 does not fit a signed byte and 70000 does not fit
    // 16 bits, while 2.5 is exact in single precision and can be compared without a tolerance.
    switch (v->kind) {
      case DVF_VALUE_STRING: EXPECT_STREQ(v->text, c.text); break;
      case DVF_VALUE_SINGLE: EXPECT_EQ(v->single, c.value); break;
      case DVF_VALUE_DOUBLE: EXPECT_EQ(v->real, c.value); break;
      case DVF_VALUE_BOOL: case DVF_VALUE_BYTE: EXPECT_EQ(v->byte, c.value); break;
      default: EXPECT_EQ(v->integer, c.value);
    }
  }
  // An unknown type fails the whole read instead of dropping the property, and the message names
  // both the property and the number.
  Fresh();
  EXPECT_EQ(ReadAscii(prefix + "property { name { \"x\" } flags { 9 } value { 1 } }\n" + suffix), -1);
  EXPECT_TRUE(Printed("Unknown Property Value type for [x] = 9")) << console.Console();
}

// Edges and edge lists keep their attributes; a face keeps its properties
// only when it becomes a datum, which takes them.
TEST_F(Dol6Annot, EdgesListsAndDatumFacesKeepTheirMetadata) {
  // Attribute 0 turns the face into a datum and attribute 1 is the colour. The list uses colour
  // value 1 and its edge value 0, so "blue" and "red" show that neither takes the other's
  // attributes. The list names edge 0 before the edge's record comes, so the link is made later
  // than the list is read.
  const std::string file =
      "header { sectionCount { 2 } section { 0, 0 } section { 1, 0 } }\n"
      "section { sectionNumber { 0 }\n"
      "  attribute { name { \"!hnType\" } valueCount { 1 } value { \"210\" } }\n"
      "  attribute { name { \"Colour\" } valueCount { 2 } value { \"red\" } value { \"blue\" } }\n"
      "  body { bodyType { 1 } boundingBox { 0 0 0 0 0 0 } matrixSet { 0 } regionCount { 1 } region { 0 } } }\n"
      "section { sectionNumber { 1 } region { shell { wireframeCount { 0 }\n"
      "  face { appearance { -1 } surface { -1 } surfaceSense { 1 } loopCount { 0 }\n"
      "    attributeUse { attribute { 0 } valueCount { 1 } value { 0 } }\n"
      "    property { name { \"Tag\" } flags { 0 } value { \"A\" } } }\n"
      "  edgeList { appearance { -1 } edgeCount { 1 } edge { 0 }\n"
      "    attributeUse { attribute { 1 } valueCount { 1 } value { 1 } } } } }\n"
      "  edge { curve { -1 } curveRange { 0 1 }\n"
      "    attributeUse { attribute { 1 } valueCount { 1 } value { 0 } } } }\n";
  Fresh(kDol6OutputTessellation | kDol6OutputCurve | kDol6OutputWireframe);
  ASSERT_EQ(ReadAscii(file), 0) << console.Console();
  const dglShell* shell = FirstShell();
  ASSERT_NE(shell, nullptr);
  const dglMarkup* datum = shell->markups;
  ASSERT_NE(datum, nullptr);
  EXPECT_EQ(datum->kind & kDglMarkupTypeMask, 0x10u);
  ASSERT_NE(datum->properties, nullptr);
  EXPECT_STREQ(datum->properties->name, "Tag");
  EXPECT_STREQ(datum->properties->value->text, "A");
  const dglCurveList* list = shell->curveLists;
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(Values(dvfAttributeListFindByName(&list->attributes, "Colour"), 0), "blue");
  ASSERT_EQ(list->count, 1);
  EXPECT_STREQ(Values(dvfAttributeListFindByName(&list->edges[0]->attributes, "Colour"), 0), "red");
}

TEST_F(Dol6Annot, FeaturesAreReadOnlyForAnnotations) {
  Brep s0;
  s0.Attribute("Kind", {"hole"});
  // The feature stays open after Close, so the attribute use and the second feature become its
  // children. The two End calls further down close the inner feature and then the outer one.
  size_t at = s0.Open(kFeature, true);
  s0.U8(3);
  s0.Str("F1");
  s0.Str("Bore");
  s0.Close(at);
  s0.AttributeUse(0, {0});
  at = s0.Open(kFeature, true);
  s0.U8(4);
  // A zero stands where the first feature has its id text. The test expects a null id from it,
  // with the lowest bit of the flags set.
  s0.I32(0);
  s0.Str("Chamfer");
  s0.Close(at);
  s0.End();
  s0.End();
  ASSERT_EQ(Read(WithBody(s0.b)), 0) << console.Console();
  dvfFeature* f = Shape()->features;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, 3);
  EXPECT_STREQ(f->id, "F1");
  EXPECT_STREQ(f->name, "Bore");
  EXPECT_STREQ(Values(dvfAttributeListFindByName(&f->attributes, "Kind"), 0), "hole");
  ASSERT_NE(f->subFeatures, nullptr);
  EXPECT_STREQ(f->subFeatures->name, "Chamfer");
  EXPECT_EQ(f->subFeatures->id, nullptr);
  EXPECT_EQ(f->subFeatures->flags & 1, 1);

  // The same bytes are read again with tessellation as the sole output. The read must still get
  // past the nested feature records, and leaving them out is no cause for a warning.
  Fresh(kDol6OutputTessellation);
  ASSERT_EQ(Read(WithBody(s0.b)), 0) << console.Console();
  EXPECT_EQ(Shape()->features, nullptr);
  EXPECT_EQ(dpgMessages.warningCount, 0) << console.Console();
}

// A markup record: point, placement, text, then its children.
void Markup(Brep& b, uint32_t tag, const std::string& text, std::function<void(Brep&)> children = nullptr) {
  // Close ends the record's own fields before the children are written, and End closes the record
  // after them. Records opened with true take both calls in this order; those opened with false,
  // such as the leader line below, take Close alone.
  size_t at = b.Open(tag, true);
  b.Reals({1, 2, 3});
  b.U8(4);
  b.Str(text);
  b.Close(at);
  if (children) children(b);
  b.End();
}

TEST_F(Dol6Annot, MarkupsTheirLeadersAndWhenNotesAreWanted) {
  // The note comes before the label, and both reads use the same bytes, so the difference between
  // them comes from the output flags.
  auto shell = OneShell([](Brep& b) {
    Markup(b, kNote, "note");
    Markup(b, kDatumFaceLabel, "A", [](Brep& m) {
      m.AttributeUse(0, {0});
      size_t at = m.Open(kLeaderLine, false);
      // Both end codes are 2 in the file and are expected as 11 in the markup. The count of 2
      // further down announces two points, that is six reals.
      m.U8(2);  // start
      m.U8(2);  // end
      m.U8(1);
      m.U8(0);
      m.I32(2);
      m.Reals({0, 0, 0, 1, 1, 1});
      m.Close(at);
    });
  });
  // Without floating annotations wanted the note is skipped silently.
  Brep s0;
  s0.Attribute("Layer", {"notes"});
  Fresh(kDol6OutputTessellation | kDol6OutputAnalytical);
  ASSERT_EQ(Read(WithBody(s0.b), shell), 0) << console.Console();
  EXPECT_EQ(dpgMessages.warningCount, 0) << console.Console();
  ASSERT_NE(FirstShell(), nullptr);
  dglMarkup* m = FirstShell()->markups;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->next, nullptr);
  // The kind packs three things into one number: the label's type, the bit saying that the point
  // is valid, and the placement 4 from the record, shifted into its own bits.
  EXPECT_EQ(m->kind, DGL_MARKUP_DATUM_PLANE_LABEL | kDglMarkupPointValid | (4u << kDglMarkupPlacementShift));
  EXPECT_EQ(m->point[2], 3.0);
  ASSERT_EQ(m->leaderCount, 1);
  EXPECT_EQ(m->leaders[0].end0Type, 11);
  EXPECT_EQ(m->leaders[0].end1Type, 11);
  ASSERT_EQ(m->leaders[0].pointCount, 2);
  // Points lie flat as x, y, z, so index 5 is the z of the second point.
  EXPECT_EQ(m->leaders[0].points[5], 1.0);
  EXPECT_STREQ(Values(dvfAttributeListFindByName(&m->attributes, "Layer"), 0), "notes");

  // With output flags of zero the note is kept. It heads the list with the label behind it, the
  // order they have in the file.
  Fresh();
  ASSERT_EQ(Read(WithBody(s0.b), shell), 0) << console.Console();
  ASSERT_NE(FirstShell()->markups, nullptr);
  EXPECT_STREQ(FirstShell()->markups->text, "note");
  ASSERT_NE(FirstShell()->markups->next, nullptr);
}

TEST_F(Dol6Annot, Version6TextsGetTodaysCodes) {
  // A "%%Z" vanishes, "%%S" becomes "%1S" and a lone percent sign stays. A stacked text starts
  // with two backslashes and an S; the caret parts upper from lower, so 1^2 gives "%+1%-2%#". It
  // ends at a semicolon, a newline or the end of the text, and the ending character is dropped.
  // Codes inside a stack are converted too, as the last row shows.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%%v", "%|"},
      {"a%%Zb", "ab"},
      {"%%Sx", "%1Sx"},
      {"%%S", "%1S"},
      {"100%", "100%"},
      {"\\\\S1^2;", "%+1%-2%#"},
      {"\\\\S1^2", "%+1%-2%#"},
      {"\\\\S1^2\nrest", "%+1%-2%#rest"},
      {"\\\\S%%v^2;", "%+%|%-2%#"},
  };
  for (const auto& c : cases) EXPECT_EQ(dol6ConvertV6Text(c.in), c.out) << c.in;
  // Only version 6 files are converted.
  for (int version : {6, 7}) {
    Fresh();
    ASSERT_EQ(Read(WithBody(""), OneShell([](Brep& b) { Markup(b, kNote, "%%v"); }), version), 0) << console.Console();
    ASSERT_NE(FirstShell()->markups, nullptr);
    EXPECT_STREQ(FirstShell()->markups->text, version == 6 ? "%|" : "%%v");
  }
}

// A face with a polyform whose one level has a reference point and two
// groups, the first (newest) drawn on top.
void FaceWithPolyform(Brep& b, int32_t typeValue) {
  // The face names no surface and no loops, so its shape comes from the polyform alone. A negative
  // typeValue leaves out the attribute use; otherwise section 0 must define the type as attribute
  // 0.
  b.Face(-1, 1, {});
  if (typeValue >= 0) b.AttributeUse(0, {typeValue});
  size_t at = b.Open(kPolyform, true);
  b.U8(0);
  b.I32(3);
  b.Reals({0, 0, 0, 1, 0, 0, 0, 1, 0});
  b.Close(at);
  at = b.Open(23, true);
  b.Reals({0, 10});
  b.U8(0);
  // The byte 1 announces the reference point that follows, 7, 8, 9, which a datum markup later
  // takes as its own point.
  b.U8(1);
  b.Reals({7, 8, 9});
  b.Close(at);
  // Both groups draw the same triangle and differ in the decal number alone. The one written last,
  // with decal 1, is the newest.
  for (int32_t decal : {0, 1}) {
    size_t m = b.Open(24, true);
    b.Ints({decal, -1});
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.Close(m);
    size_t t = b.Open(27, false);
    b.Ints({0, 1, 2});
    b.Close(t);
    b.End();
  }
  b.End();  // lod
  b.End();  // polyform
  b.End();  // face
}

TEST_F(Dol6Annot, TypedFacesBecomeDatumMarkups) {
  Brep s0;
  // The three faces use these values in turn, and "120" is the one that makes a datum.
  s0.Attribute("!hnType", {"120", "3", "zz"});
  ASSERT_EQ(Read(WithBody(s0.b), OneShell([](Brep& b) {
                   FaceWithPolyform(b, 0);
                   FaceWithPolyform(b, 1);
                   FaceWithPolyform(b, 2);
                 })),
            0)
      << console.Console();
  dglShell* shell = FirstShell();
  ASSERT_NE(shell, nullptr);
  // "3" names no datum kind and "zz" is no number: those stay faces.
  int faces = 0;
  for (dglFace* f = shell->faces; f; f = f->next) ++faces;
  EXPECT_EQ(faces, 2);
  dglMarkup* m = shell->markups;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(m->kind & kDglMarkupTypeMask, 0x20u);
  EXPECT_STREQ(Values(dvfAttributeListFindByName(&m->attributes, "!hnType"), 0), "120");
  EXPECT_EQ(m->kind & kDglMarkupDrawMask, kDglMarkupPlanar);
  ASSERT_TRUE(m->kind & kDglMarkupPointValid);
  EXPECT_EQ(m->point[0], 7.0);
  // The face's tessellation moved over: the level lost its reference and
  // the group drawn on top went to the text level.
  ASSERT_NE(m->polyform, nullptr);
  dotLod* leader = m->polyform->levels;
  ASSERT_NE(leader, nullptr);
  // The reference point now serves as the markup's point, so the level no longer has one.
  EXPECT_EQ(leader->hasRef, 0);
  EXPECT_EQ(leader->kind, 0);
  ASSERT_NE(leader->groups, nullptr);
  EXPECT_EQ(leader->groups->next, nullptr);
  // Decal is the one field in which the two groups differ, so fileByte tells them apart: 0 stayed
  // in this level and 1 must turn up in the text level.
  EXPECT_EQ(leader->groups->fileByte, 0);
  dotLod* text = dglMarkupGetCreateLod(m, kDglTextLod, false);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->groups, nullptr);
  EXPECT_EQ(text->groups->fileByte, 1);
}

TEST_F(Dol6Annot, LayersMarkDatumFacesAndIdsMapFaces) {
  // Set on the conversion the fixture already has; a call to Fresh before the read would lose it.
  conversion->flags2 |= 1;
  Brep s0;
  s0.Attribute("Layer", {"hnDatumCosmetic", "hnDatumFace", "plain"});
  s0.Attribute("!hnId", {"F12"});
  auto face = [](Brep& b, std::initializer_list<int32_t> layers) {
    b.Face(-1, 1, {});
    b.AttributeUse(0, layers);
    // Both faces take the same id on purpose, to bring about the clash checked at the end.
    b.AttributeUse(1, {0});
    b.End();
  };
  ASSERT_EQ(Read(WithBody(s0.b), OneShell([&](Brep& b) {
                   // Indexes 0, 2, 1 read as cosmetic, plain, face, so the last datum value makes
                   // this a datum face. The next face has plain and then cosmetic, and becomes
                   // cosmetic. Plain values do not count, wherever they stand.
                   face(b, {0, 2, 1});
                   face(b, {2, 0});
                 })),
            0)
      << console.Console();
  dglShell* shell = FirstShell();
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(shell->faces, nullptr);
  ASSERT_NE(shell->faces->next, nullptr);
  // The last "hnDatum" value decides.
  EXPECT_EQ(shell->faces->datumKind, kDol6FaceDatum);
  EXPECT_EQ(shell->faces->next->datumKind, kDol6FaceCosmetic);
  // The faces keep their attributes.
  const dvfAttribute* layer = dvfAttributeListFindByName(&shell->faces->attributes, "Layer");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->count, 3);
  // Both faces carry the id 12: the map keeps the first.
  EXPECT_TRUE(Printed("FaceID (12) already refers to another face not storing in Map")) << console.Console();
  ASSERT_NE(conversion->root->table, nullptr);
  // The key is the number 12 from "F12" itself, cast to a pointer, and not the address of a number
  // or text.
  EXPECT_EQ(dpgHashGetDatum(conversion->root->table, reinterpret_cast<const void*>(uintptr_t{12})), shell->faces);
}

TEST_F(Dol6Annot, DoubleDatumRecordsWidenTheRestOfTheFile) {
  auto datum = [](Brep& b, uint32_t tag, double x) {
    size_t at = b.Open(tag, true);
    // 0.1 has no exact binary form, and its single and double values differ. Comparing with the
    // double 0.1 below therefore fails if the coordinate passed through 32 bits; 1.0 and 2.0 could
    // not show this.
    b.Reals({x, 0.1, 0});
    b.U8(1);
    // The colour's red, green and blue as bytes. 255, 0, 0 comes back in hexadecimal in the
    // appearance's name, "Cff0000".
    b.U8(255);
    b.U8(0);
    b.U8(0);
    b.Close(at);
    b.End();
  };
  Brep shell;
  shell.Region();
  shell.Shell();
  // Switched on after the region and shell are opened, so that the reals from here on are written
  // with 64 bits, matching what the reader expects once it has met the first double record.
  shell.wide = true;
  datum(shell, kDatumPointDouble, 1.0);
  datum(shell, kDatumPoint, 2.0);  // 64-bit as well, after the first
  shell.End();
  shell.End();
  ASSERT_EQ(Read(WithBody(""), shell.b), 0) << console.Console();
  EXPECT_TRUE(conversion->root->flags & kDvfAsmDouble);
  dglDatumPoint* p = FirstShell()->datumPoints;
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->next, nullptr);
  EXPECT_EQ(p->point[1], 0.1);
  EXPECT_EQ(p->next->point[0], 2.0);
  // The second point has the ordinary tag, so an exact 0.1 here shows that the wider reading lasts
  // beyond the record that started it.
  EXPECT_EQ(p->next->point[1], 0.1);
  ASSERT_NE(p->appearance, nullptr);
  EXPECT_STREQ(p->appearance->name, "Cff0000");
}

}  // namespace dol6annot_test
