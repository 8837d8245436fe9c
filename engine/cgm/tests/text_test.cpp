// Text elements into text objects: runs and their colours, text paths,
// degenerate and fitted restricted text, sizes below one point.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtext.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/doctables.h"
#include "engine/document/textobject.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

void ReadInto(WindowRef w, const CgmBin& bin) { EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0); }

// A pinned font: every character advances half the size, ascent 0.8 and
// descent 0.2 of the size, so widths do not depend on the machine's fonts.
float gSize = 0;
const TEFontProcs kFixedFont = {
    [](uint16_t, float size, uint16_t) { gSize = size; },
    [](uint16_t* id, float* size, uint16_t* face) { *id = 1; *size = gSize; *face = 0; },
    [](const char16_t*, int32_t count, float spacing, float* out) {
      for (int32_t i = 0; i < count; ++i) out[i] = gSize * 0.5f * (1 + spacing);
      return 0;
    },
    [](float* ascent, float* descent) { *ascent = gSize * 0.8f; *descent = gSize * 0.2f; },
    [](uint16_t id) { return id >= 1 && id <= 9 ? 1 : 0; },
    []() -> uint16_t { return 1; },
    [](uint16_t) -> int32_t { return 3; },
    nullptr,
    nullptr,
    nullptr};

class CgmText : public CgmDocumentTest {
 protected:
  void SetUp() override { TE_SetFontProcs(&kFixedFont); }
  void TearDown() override {
    CgmDocumentTest::TearDown();
    TE_SetFontProcs(nullptr);
  }
};

std::vector<GrObjectHandle> Objects(WindowRef w) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle o = GetDocFirstObject(w); o; o = OBJ_Header(o)->next) out.push_back(o);
  return out;
}

// Metric VDC (`scale` mm per unit), character height in VDC units.
CgmBin Picture(int height = 5, float scale = 1.0f) {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(scale))
      .elem(0, 4)
      .elem(5, 15, CgmBytes().i16(height));
  return bin;
}

CgmBytes Text(int x, int y, bool final, const std::string& s) {
  return CgmBytes().i16(x).i16(y).i16(final ? 1 : 0).str(s);
}

std::u16string TextOf(GrObjectHandle obj) {
  Handle h = nullptr;
  int32_t len = -1;
  EXPECT_EQ(TE_GetText(OBJ_Rec<GrTextObject>(obj)->text, &h, &len), 0);
  std::u16string out(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
  SL_DisposeHandle(h);
  return out;
}

}  // namespace


TEST_F(CgmText, RunsJoinIntoOneObjectUntilTheFinalOne) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(4, 6, CgmBytes().i16(1).str("lost"))  // no open text: ignored
      .elem(4, 4, Text(10, 20, false, "ab"))
      .elem(4, 6, CgmBytes().i16(0).str("cd"))
      .elem(5, 14, CgmBytes().u8(2))
      .elem(4, 6, CgmBytes().i16(1).str("ef"))
      .endPicture().end();
  ReadInto(w, bin);
  auto objects = Objects(w);
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_EQ(OBJ_Type(objects[0]), GROBJ_TEXT);
  EXPECT_EQ(TextOf(objects[0]), u"abcdef");
}

TEST_F(CgmText, TextPathsOrderCharacters) {
  struct Case {
    int path;
    const char16_t* expected;
  };
  const Case cases[] = {{0, u"abcd"}, {1, u"dcba"}, {2, u"d\rc\rb\ra"}, {3, u"a\rb\rc\rd"}};
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(5, 17, CgmBytes().i16(c.path))
        .elem(4, 4, Text(0, 0, false, "ab"))
        .elem(4, 6, CgmBytes().i16(1).str("cd"))
        .endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u) << c.path;
    EXPECT_EQ(TextOf(objects[0]), c.expected) << c.path;
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmText, DegenerateRestrictedTextIsALineOrADot) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  // Base vector straight up: the line follows it.
  bin.elem(5, 16, CgmBytes().i16(-1).i16(0).i16(0).i16(1))
      .elem(4, 5, CgmBytes().i16(5).i16(0).i16(10).i16(10).i16(1).str("x"))
      .elem(4, 5, CgmBytes().i16(0).i16(0).i16(30).i16(30).i16(1).str("y"))
      .endPicture().end();
  ReadInto(w, bin);
  auto objects = Objects(w);
  ASSERT_EQ(objects.size(), 2u);
  GrObjectHandle line = objects[1], dot = objects[0];
  ASSERT_EQ(OBJ_Type(line), GROBJ_POLYLINE);
  const auto* seg = static_cast<PathSegment*>(GetObjectPoints(line));
  EXPECT_NEAR(seg[0].end.x, 10, 1e-4);
  EXPECT_NEAR(seg[0].end.y, 15, 1e-4);
  DocTables t;
  ASSERT_TRUE(GetDocTables(w, &t));
  PenEntry pen{};
  ASSERT_TRUE(GetPenEntry(&t, seg[0].style.pen, &pen));
  EXPECT_NEAR(pen.width, 0.02, 1e-5);
  ASSERT_EQ(OBJ_Type(dot), GROBJ_ELLIPSE);
  EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(dot)->radius, 0.1, 1e-5);
}

TEST_F(CgmText, HeightsBelowOnePointKeepTheirDrawnSize) {
  // 0.1 mm is far below one point: the text is laid out at one point or more
  // and its matrix scales it back, so it draws a tenth of the 1 mm text.
  double drawn[2] = {0, 0};
  const int heights[2] = {10, 100};  // in 0.01 mm
  for (int k = 0; k < 2; k++) {
    WindowRef w = Open();
    CgmBin bin = Picture(heights[k], 0.01f);
    bin.elem(4, 4, Text(0, 0, true, "HH")).endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u);
    Matrix3 m = TextObjectMatrix(objects[0]);
    auto* t = OBJ_Rec<GrTextObject>(objects[0]);
    if (k == 0) EXPECT_LT(m.m[4], 0.5);
    // Widths, unlike line heights, carry no fixed leading.
    drawn[k] = (t->box.maxX - t->box.minX) * m.m[0];
    CloseDocumentWindow(w);
  }
  ASSERT_GT(drawn[0], 0);
  EXPECT_NEAR(drawn[1] / drawn[0], 10, 0.05);
}

TEST_F(CgmText, RestrictedTextFitsItsBoxByType) {
  // Measure the unrestricted width first.
  double width = 0;
  {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(4, 4, Text(0, 0, true, "Wide")).endPicture().end();
    ReadInto(w, bin);
    auto* t = OBJ_Rec<GrTextObject>(Objects(w)[0]);
    width = (t->box.maxX - t->box.minX) * TextObjectMatrix(Objects(w)[0]).m[0];
    CloseDocumentWindow(w);
  }
  ASSERT_GT(width, 1);
  int box = static_cast<int>(std::lround(width * 2));
  for (int type : {1, 4}) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(5, 42, CgmBytes().i16(type))
        .elem(4, 5, CgmBytes().i16(box).i16(200).i16(0).i16(0).i16(1).str("Wide"))
        .endPicture().end();
    ReadInto(w, bin);
    GrObjectHandle o = Objects(w)[0];
    auto* t = OBJ_Rec<GrTextObject>(o);
    double drawn = (t->box.maxX - t->box.minX) * TextObjectMatrix(o).m[0];
    if (type == 1) EXPECT_NEAR(drawn, box, 0.01 * box) << "basic: stretched to the box";
    else EXPECT_LE(drawn, box * 1.001) << "isotropic: never wider than the box";
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmText, BundledExpansionOfTheAviationProfile) {
  CgmBin bin;
  bin.begin().version(1).description("ATA GRAPHICS").end();
  CgmMemoryReader reader(bin.bytes);
  ASSERT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
  reader.rec->attrs.asf[kAsfCharExpansion] = 1;
  reader.rec->attrs.textBundle = 2;
  EXPECT_DOUBLE_EQ(GetCgmExpansionFactor(reader.rec), 0.7);
  reader.rec->attrs.textBundle = 1;
  EXPECT_DOUBLE_EQ(GetCgmExpansionFactor(reader.rec), 1.0);
  reader.rec->attrs.asf[kAsfCharExpansion] = 0;
  reader.rec->attrs.charExpansion = 1.5;
  EXPECT_DOUBLE_EQ(GetCgmExpansionFactor(reader.rec), 1.5);
}
