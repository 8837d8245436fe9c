// Native files of release 2 (the tagged format), built from the format's
// tables and read through the engine's native reader: every object tag,
// the attribute numbers mapped into the document's tables, the nesting
// chunks, re-synchronisation, and failures that leave the document alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/import/importlimits.h"
#include "engine/links/views/docwindows.h"
#include "engine/native/fileformat.h"
#include "engine/native/opendispatch.h"
#include "engine/native/tests/nattest.h"
#include "engine/native/tests/oldfixture.h"

namespace tagged_test {

using natfix::W;
using oldfix::Attrs;
using oldfix::Chunk;
using oldfix::TaggedFile;
using oldfix::TaggedLayer;
using oldfix::TaggedLine;
using oldfix::Triple;

int Count(GrObjectHandle first) {
  int n = 0;
  for (; first; first = OBJ_Header(first)->next) ++n;
  return n;
}

class Tagged : public nattest::NativeWindowsTest {
 protected:
  // Reads the bytes through the native reader into a new window that holds
  // the default layers; the window's document (also after a failure).
  DocumentRecord* Read(const std::vector<uint8_t>& bytes, int* status) {
    nattest::WriteAll(Path("tagged.qor"), bytes);
    FileRecord file{};
    OS_InitFileRecord(U16(Path("tagged.qor")).c_str(), &file);
    int16_t code = 0;
    *status = GetFileFormatFromFile(&file, &code);
    code_ = code;
    WindowRef w = NewUntitledDocumentWindow();
    *status = OpenOneFile(GetDocumentRecord(w), &file, code, 0);
    return GetDocumentRecord(w);
  }
  int16_t code_ = 0;
  // The first object of the layer named `name` (the standard layer by
  // default; objects of files below 608 go to the active layer).
  static GrObjectHandle First(DocumentRecord* doc, const char16_t* name = nullptr) {
    GrObjectHandle layer = name ? FindLayerByName(doc->objects.drawing, name) : GetActiveLayer(doc);
    return layer ? OBJ_FirstChild(layer) : nullptr;
  }
};

TEST_F(Tagged, ObjectsOutsideLayersGoToTheActiveLayerWithNewIds) {
  W c;
  TaggedLine(c, 592, 0, {0, 0, 10, 0}, {1, 1, -32768});
  TaggedLine(c, 592, 0, {0, 0, 0, 10}, {1, 1, -32768});
  int status = -1;
  DocumentRecord* doc = Read(TaggedFile(592, c), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(code_, kFormatNativeTagged);
  GrObjectHandle first = First(doc);
  ASSERT_EQ(Count(first), 2);
  EXPECT_NE(OBJ_Header(first)->id, 0);
  EXPECT_NE(OBJ_Header(first)->id, OBJ_Header(OBJ_Header(first)->next)->id);
  // File order: the first chunk is the first object.
  EXPECT_FLOAT_EQ(OBJ_PathEnd(first, 0).x, 10);
}

TEST_F(Tagged, NumbersBecomeTableEntries) {
  W c;
  TaggedLayer(c, 612, 1, "Parts", 0);
  TaggedLine(c, 612, 11, {0, 0, 1, 1}, {7, 4, -32768});
  TaggedLine(c, 612, 12, {0, 0, 2, 2}, {7, 9, 6});
  Chunk(c, "LYND");
  int status = -1;
  DocumentRecord* doc = Read(TaggedFile(612, c), &status);
  ASSERT_EQ(status, 0);
  GrObjectHandle a = First(doc, u"Parts");
  ASSERT_EQ(Count(a), 2);
  GrObjectHandle b = OBJ_Header(a)->next;
  EXPECT_EQ(OBJ_Header(a)->id, 11);
  const SegmentStyle sa = OBJ_SegStyle(a, 0);
  const SegmentStyle sb = OBJ_SegStyle(b, 0);
  EXPECT_EQ(sa.pen, 7);
  EXPECT_EQ(sb.pen, 7);
  EXPECT_EQ(sa.lineStyle, 7);
  EXPECT_EQ(sb.lineStyle, 19);
  EXPECT_EQ(sa.shadow, kNoKey);
  EXPECT_EQ(sb.shadow, 6);
  // One pen for both uses of number 7.
  int pens7 = 0;
  const auto* pens = static_cast<const PenEntry*>(SL_HandleData(doc->tables.pens));
  for (int32_t i = 0; i < CountPens(&doc->tables); ++i) pens7 += pens[i].key == 7;
  EXPECT_EQ(pens7, 1);
  PenEntry pen{};
  ASSERT_TRUE(GetPenEntry(&doc->tables, 7, &pen));
  EXPECT_EQ(std::u16string(pen.name), u"Pen_7");
  EXPECT_FLOAT_EQ(pen.width, 0.13f);
  LineStyleEntry style{};
  ASSERT_TRUE(GetLineStyleEntry(&doc->tables, 19, &style));
  EXPECT_EQ(std::u16string(style.name), u"Style_19");
  ShadowEntry shadow{};
  ASSERT_GE(GetShadowEntry(&doc->tables, 6, &shadow), 0);
  EXPECT_EQ(std::u16string(shadow.name), u"Shadow_6");
}

TEST_F(Tagged, ShapesOfEachTag) {
  W c;
  TaggedLayer(c, 609, 1, "Parts", 0);
  Chunk(c, "RECT");
  Attrs(c, 609, 20, 50);
  for (float v : {0.f, 0.f, 10.f, 5.f, 10.f, 0.f, 0.f, 5.f}) c.f32(v);
  for (int i = 0; i < 4; ++i) Triple(c, 1, 1, -32768);
  Chunk(c, "ELLI", 1);
  Attrs(c, 609, 21);
  c.f32(5).f32(5).f32(-90).f32(35.0f).f32(4).f32(0).f32(360);
  Triple(c, 1, 1, -32768);
  Chunk(c, "ELLI", 1);
  Attrs(c, 609, 22);
  c.f32(5).f32(5).f32(0).f32(35.5f).f32(4).f32(0).f32(360);
  Triple(c, 1, 1, -32768);
  Chunk(c, "POLY", 2);
  Attrs(c, 609, 23);
  c.f32(1).f32(1).f32(0).f32(0);
  c.f32(2).f32(0);
  Triple(c, 1, 1, -32768);
  c.f32(0).f32(2);
  Triple(c, 1, 1, -32768);
  Chunk(c, "BEZI", 1);
  Attrs(c, 609, 24, 0xFF00);
  for (float v : {0.f, 0.f, 9.f, 9.f, 3.f, 0.f, 6.f, 9.f}) c.f32(v);
  c.i16(0).i16(0);
  Triple(c, -1, -30, -32768);
  Chunk(c, "LYND");
  int status = -1;
  DocumentRecord* doc = Read(TaggedFile(609, c), &status);
  ASSERT_EQ(status, 0);
  GrObjectHandle rect = First(doc, u"Parts");
  ASSERT_EQ(Count(rect), 5);
  ASSERT_EQ(OBJ_Type(rect), GROBJ_RECTANGLE);
  const FloatPoint3D start = OBJ_PathStart(rect);
  const float path[5][2] = {{start.x, start.y}, {OBJ_PathEnd(rect, 0).x, OBJ_PathEnd(rect, 0).y}, {OBJ_PathEnd(rect, 1).x, OBJ_PathEnd(rect, 1).y},
                            {OBJ_PathEnd(rect, 2).x, OBJ_PathEnd(rect, 2).y}, {OBJ_PathEnd(rect, 3).x, OBJ_PathEnd(rect, 3).y}};
  const float want[5][2] = {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(path[i][0], want[i][0]) << i;
    EXPECT_FLOAT_EQ(path[i][1], want[i][1]) << i;
  }
  const auto* centre = static_cast<const FloatPoint3D*>(GetObjectPointAddress(rect, 4));
  EXPECT_FLOAT_EQ(centre->x, 5);
  EXPECT_FLOAT_EQ(centre->y, 2.5f);
  // Fill word 50: half-strength grey of colour 2.
  EXPECT_EQ(OBJ_Fill(rect)->color.reference, kColorKeyBlack);
  EXPECT_FLOAT_EQ(OBJ_Fill(rect)->color.tint, 0.5f);

  GrObjectHandle e1 = OBJ_Header(rect)->next;
  GrObjectHandle e2 = OBJ_Header(e1)->next;
  EXPECT_FLOAT_EQ(OBJ_Rec<GrEllipseObject>(e1)->tilt, 35.26439f);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrEllipseObject>(e1)->rotation, 270.0f);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrEllipseObject>(e2)->tilt, 35.5f);
  EXPECT_EQ(OBJ_Fill(e2)->kind, 0) << "fill word 0xFF00: no fill";

  GrObjectHandle poly = OBJ_Header(e2)->next;
  ASSERT_EQ(OBJ_Type(poly), GROBJ_POLYGON);
  EXPECT_EQ(OBJ_PointCount(poly), 2);
  GrObjectHandle bezier = OBJ_Header(poly)->next;
  ASSERT_EQ(OBJ_Type(bezier), GROBJ_BEZIER);
  const auto* node = static_cast<const BezierNode*>(GetObjectPoints(bezier));
  EXPECT_EQ(node[0].style.pen, kNoKey);
  EXPECT_EQ(node[0].style.lineStyle, 1);
  EXPECT_FLOAT_EQ(node[0].c1.x, 3);
  EXPECT_FLOAT_EQ(node[0].end.x, 9);
  // A first node without a pen fills with the grey its line style names.
  EXPECT_FLOAT_EQ(OBJ_Fill(bezier)->color.tint, 0.3f);
}

TEST_F(Tagged, NestingChunks) {
  W c;
  TaggedLayer(c, 612, 1, "Parts", 0);
  Chunk(c, "GRST");  // empty: disappears
  Chunk(c, "GEND");
  Chunk(c, "GRST");
  TaggedLine(c, 612, 30, {0, 0, 1, 0}, {1, 1, -32768});
  TaggedLine(c, 612, 31, {0, 0, 2, 0}, {1, 1, -32768});
  Chunk(c, "GEND");
  TaggedLine(c, 612, 32, {0, 0, 3, 0}, {1, 1, -32768});
  Chunk(c, "MAST");  // after an object without the flag: reads nothing itself
  TaggedLine(c, 612, 33, {0, 0, 4, 0}, {1, 1, -32768}, 0xFF00, 1);
  Chunk(c, "MAST");
  TaggedLine(c, 612, 34, {0, 0, 5, 0}, {1, 1, -32768});
  Chunk(c, "MEND");
  Chunk(c, "LOST");
  TaggedLine(c, 612, 35, {0, 0, 6, 0}, {1, 1, -32768});
  Chunk(c, "LEND");
  c.raw({'J', 'U', 'N', 'K', 0, 1, 2, 3});  // an unknown tag is scanned over
  TaggedLine(c, 612, 36, {0, 0, 7, 0}, {1, 1, -32768});
  Chunk(c, "FOST");  // the font table ends the layer's list
  c.i32(0);
  TaggedLine(c, 612, 37, {0, 0, 8, 0}, {1, 1, -32768});
  TaggedLayer(c, 612, 2, "Second", 0);
  Chunk(c, "LYND");
  int status = -1;
  DocumentRecord* doc = Read(TaggedFile(612, c), &status);
  ASSERT_EQ(status, 0);
  GrObjectHandle group = First(doc, u"Parts");
  ASSERT_EQ(OBJ_Type(group), GROBJ_GROUP);
  EXPECT_EQ(Count(OBJ_FirstChild(group)), 2);
  EXPECT_EQ(OBJ_Header(OBJ_FirstChild(group))->id, 30);
  std::vector<int32_t> ids;
  for (GrObjectHandle o = OBJ_Header(group)->next; o; o = OBJ_Header(o)->next) ids.push_back(OBJ_Header(o)->id);
  EXPECT_EQ(ids, (std::vector<int32_t>{32, 33, 35, 36}));
  GrObjectHandle owner = OBJ_Header(OBJ_Header(group)->next)->next;
  ASSERT_NE(OBJ_FirstChild(owner), nullptr);
  EXPECT_EQ(OBJ_Header(OBJ_FirstChild(owner))->id, 34);
  EXPECT_EQ(OBJ_Header(OBJ_Header(owner)->next)->editLock, 1);
  // 37 followed the font table outside any layer: the next list is the top
  // level, where it is kept beside the layers.
  EXPECT_NE(FindLayerByName(doc->objects.drawing, u"Second"), nullptr);
}

// A 12-byte extended real: sign and exponent, two unused bytes, the
// mantissa with its integer bit.
void Extended(W& c, double v) {
  if (v == 0) {
    c.zeros(12);
    return;
  }
  int e = 0;
  const double f = std::frexp(std::fabs(v), &e);  // v = f * 2^e, f in [0.5, 1)
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(f, 64));
  const int exponent = e - 1 + 16383;
  c.u8(static_cast<uint8_t>((v < 0 ? 0x80 : 0) | exponent >> 8)).u8(static_cast<uint8_t>(exponent & 0xFF)).zeros(2);
  for (int k = 7; k >= 0; --k) c.u8(static_cast<uint8_t>(mantissa >> (8 * k)));
}

TEST_F(Tagged, TextAndPlacedDocuments) {
  W c;
  TaggedLayer(c, 612, 1, "Parts", 0);
  Chunk(c, "TEXT");
  Attrs(c, 612, 40);
  c.f32(10).f32(20).i16(0).f32(90).i32(5).i16(0).i16(4).i16(0).f32(0);
  c.i16(0).i16(static_cast<int16_t>(0xFF00)).f32(-256).i16(static_cast<int16_t>(0xFF00)).i16(static_cast<int16_t>(0xFF00));
  c.u8(0).u8(0).f32(0).f32(0).i16(0);
  c.raw({'V', 'a', 'l', 'v', 'e'});
  Chunk(c, "TEXT");
  Attrs(c, 612, 42);
  c.f32(10).f32(30).i16(1).f32(90).i32(4).i16(0).i16(4).i16(0).f32(0);
  c.i16(0).i16(static_cast<int16_t>(0xFF00)).f32(-256).i16(static_cast<int16_t>(0xFF00)).i16(static_cast<int16_t>(0xFF00));
  c.u8(0).u8(0).f32(0).f32(0).i16(0);
  // Rows (2, 0, 0), (0.5, 1, 0), (7, 9, 1) as 12-byte extended reals; the
  // translation is left to the position.
  for (double v : {2.0, 0.0, 0.0, 0.5, 1.0, 0.0, 7.0, 9.0, 1.0}) Extended(c, v);
  c.raw({'P', 'u', 'm', 'p'});
  Chunk(c, "DOKU");
  Attrs(c, 612, 41);
  c.f32(0).f32(0).i16(0).i32(0).i16(0).i32(0).i32(0).i16(0).i16(0).i16(0);
  const std::string path = "Disk:Parts:pump";
  c.raw(std::vector<uint8_t>(path.begin(), path.end())).zeros(256 - path.size());
  Chunk(c, "LYND");
  int status = -1;
  DocumentRecord* doc = Read(TaggedFile(612, c), &status);
  ASSERT_EQ(status, 0);
  GrObjectHandle text = First(doc, u"Parts");
  ASSERT_EQ(OBJ_Type(text), GROBJ_TEXT);
  Handle h = nullptr;
  int32_t n = 0;
  ASSERT_EQ(TE_GetText(OBJ_Rec<GrTextObject>(text)->text, &h, &n), 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(h)), 5), u"Valve");
  SL_DisposeHandle(h);
  // Turned by 90 degrees.
  EXPECT_NEAR(OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(text)).m[1], 1.0, 1e-9);
  // The second text stores a matrix that stretches it twice as wide and
  // slants it; its rotation of 90 degrees turns that.
  GrObjectHandle stretched = OBJ_Header(text)->next;
  ASSERT_EQ(OBJ_Type(stretched), GROBJ_TEXT);
  const Matrix3 m = OBJ_TextMatrix3(OBJ_Rec<GrTextObject>(stretched));
  const double want[9] = {0, 2, 0, -1, 0.5, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want[i], 1e-9) << i;
  GrObjectHandle placed = OBJ_Header(stretched)->next;
  ASSERT_EQ(OBJ_Type(placed), GROBJ_GROUP);
  char16_t name[300] = {};
  GetObjectInfoName(name, OBJ_Info(placed), 299);
  EXPECT_EQ(std::u16string(name), u"Disk\\Parts\\pump");
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(placed)->containerFlags & kContainerLinkedFile, kContainerLinkedFile);
}

// The character set of a Japanese version 4 file is not carried over to
// the next file opened.
TEST_F(Tagged, TextsReadAsMacRomanWhateverWasOpenedBefore) {
  oldfix::OldFile japanese;
  japanese.Block(oldfix::kLayers, oldfix::LayerNameEntry(
                                      "\x83\x6F\x83\x62\x83\x4E\x83\x4F\x83\x89\x83\x45\x83\x93\x83\x68", 1));
  int status = -1;
  Read(japanese.Build(), &status);
  EXPECT_EQ(status, 0);
  W c;
  TaggedLayer(c, 612, 1, "Gr\x9A\xA7" "e", 0);
  Chunk(c, "LYND");
  DocumentRecord* doc = Read(TaggedFile(612, c), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(FindLayerByName(doc->objects.drawing, u"Gr\u00F6\u00DFe"), nullptr);
}

// A file that cannot be read whole leaves the document as it was and says
// so.
TEST_F(Tagged, AFailedReadKeepsTheDocument) {
  W c;
  TaggedLine(c, 612, 50, {0, 0, 1, 0}, {1, 1, -32768});
  for (int i = 0; i < 300; ++i) Chunk(c, "GRST");
  TaggedLine(c, 612, 51, {0, 0, 1, 0}, {1, 1, -32768});
  int status = -1;
  DocumentRecord* doc = Read(TaggedFile(612, c), &status);
  EXPECT_EQ(status, kErrImportTooDeep);
  GrObjectHandle standard = GetStandardLayer(doc);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(OBJ_FirstChild(standard), nullptr);
}

}  // namespace tagged_test
