// Text elements into text objects: runs and their colours, text paths,
// degenerate and fitted restricted text, sizes below one point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/cgmtext.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/textobject.h"
#include "qor_common/memory/osmemhandles.h"

namespace text_test {

namespace {

void ReadInto(WindowRef w, const CgmBin& bin) { EXPECT_EQ(ReadCgmInto(w, bin.bytes).faulty, 0); }

using CgmText = CgmFixedFontTest;

std::vector<GrObjectHandle> Objects(WindowRef w) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) out.push_back(o);
  return out;
}

// Metric VDC (`scale` mm per unit), character height in VDC units; the
// font list names a plain and a bold face when `fonts`.
CgmBin Picture(int height = 5, float scale = 1.0f, bool fonts = false) {
  CgmBin bin;
  bin.begin();
  if (fonts) bin.elem(1, 13, CgmBytes().str("Helvetica").str("Helvetica-Bold"));
  bin.elem(0, 3, CgmBytes().str("p"))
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
  EXPECT_NEAR(OBJ_PathEnd(line, 0).x, 10, 1e-4);
  EXPECT_NEAR(OBJ_PathEnd(line, 0).y, 15, 1e-4);
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
  PenEntry pen{};
  ASSERT_TRUE(GetPenEntry(&t, OBJ_SegStyle(line, 0).pen, &pen));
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
    if (k == 0) {
      EXPECT_LT(m.m[4], 0.5);
    }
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
    if (type == 1) {
      EXPECT_NEAR(drawn, box, 0.01 * box) << "basic: stretched to the box";
    } else {
      EXPECT_LE(drawn, box * 1.001) << "isotropic: never wider than the box";
    }
    CloseDocumentWindow(w);
  }
}

// The settings' text height factor stretches every text's up row, plain
// and restricted alike; a factor near 1 or near 0 changes nothing.
TEST_F(CgmText, TextHeightFactorStretchesTheUpRow) {
  auto upRow = [&](float factor, bool restricted) {
    CgmReaderOptions options;
    options.textHeightFactor = factor;
    WindowRef w = Open();
    CgmBin bin = Picture();
    if (restricted)
      bin.elem(4, 5, CgmBytes().i16(40).i16(200).i16(0).i16(0).i16(1).str("Wide"));
    else
      bin.elem(4, 4, Text(0, 0, true, "Wide"));
    bin.endPicture().end();
    auto reader = ReadCgmWithReader(w, bin.bytes, &options);
    EXPECT_EQ(reader->rec->faultyCount, 0);
    const Matrix3 m = TextObjectMatrix(Objects(w)[0]);
    const double up = std::hypot(m.m[3], m.m[4]), base = std::hypot(m.m[0], m.m[1]);
    CloseDocumentWindow(w);
    return std::array<double, 2>{up, base};
  };
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "plain");
    const auto one = upRow(1, restricted);
    const auto two = upRow(2, restricted);
    EXPECT_NEAR(two[0], 2 * one[0], 1e-6);
    EXPECT_NEAR(two[1], one[1], 1e-6) << "the width stays";
    EXPECT_NEAR(upRow(1.00005f, restricted)[0], one[0], 1e-9);
    EXPECT_NEAR(upRow(0.00005f, restricted)[0], one[0], 1e-9);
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

namespace {

// The font metrics (at size 96) the reader measures for font index 1 here.
std::array<double, 8> ReaderFontMetrics() {
  CgmBin bin;
  bin.begin().end();
  CgmMemoryReader reader(bin.bytes);
  EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
  CgmFontEntry f = GetCgmFontEntry(1, reader.rec);
  std::array<double, 8> m{};
  for (int k = 0; k < 8; k++) m[k] = f.metrics[k];
  return m;
}

// A layout point (points, y down) of a text object in the drawing.
FloatPoint World(GrObjectHandle obj, double x, double y) {
  FloatPoint layout = {static_cast<float>(x), static_cast<float>(y)}, out{};
  TextPointToWorld(&layout, obj, &out);
  return out;
}

CgmBytes Alignment(int h, int v, double contH = 0, double contV = 0) {
  return CgmBytes().i16(h).i16(v).fixed(contH).fixed(contV);
}

}  // namespace

// Each vertical alignment puts its line of the first text line on the text
// point: the ascent (top), the cap height, half the cap height, the base
// line, the descent (bottom); the character height is the cap height. A
// continuous alignment of 0.5 puts the middle of the block there.
TEST_F(CgmText, VerticalAlignmentsPutTheirLineOnTheTextPoint) {
  const std::array<double, 8> m = ReaderFontMetrics();
  ASSERT_GT(m[1], 0);
  const double height = 5;  // mm
  struct Case {
    int v;
    double above;  // the line's height above the base line, mm
  };
  const Case cases[] = {{1, height * m[0] / m[1]}, {2, height}, {3, height * m[2] / m[1]},
                        {4, 0}, {5, height * m[3] / m[1]}, {0, 0} /* normal: base */};
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture(5);
    bin.elem(5, 18, Alignment(1, c.v)).elem(4, 4, Text(10, 20, true, "Hg")).endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u) << c.v;
    auto* t = OBJ_Rec<GrTextObject>(objects[0]);
    FloatPoint base = World(objects[0], 0, TE_GetLineOffset(t->text, 1));
    EXPECT_NEAR(base.y, 20 - c.above, 0.01) << "vertical alignment " << c.v;
    EXPECT_NEAR(base.x, 10, 0.01) << c.v;
    CloseDocumentWindow(w);
  }
  WindowRef w = Open();
  CgmBin bin = Picture(5);
  bin.elem(5, 18, Alignment(4, 6, 1.0, 0.5)).elem(4, 4, Text(10, 20, true, "Hg")).endPicture().end();
  ReadInto(w, bin);
  GrObjectHandle o = Objects(w)[0];
  auto* t = OBJ_Rec<GrTextObject>(o);
  double hPt = (t->box.maxY - t->box.minY) * kTextPointsPerMm, wPt = (t->box.maxX - t->box.minX) * kTextPointsPerMm;
  FloatPoint top = World(o, 0, 0), bottom = World(o, 0, hPt), right = World(o, wPt, 0);
  EXPECT_NEAR((top.y + bottom.y) / 2, 20, 0.01) << "continuous 0.5: the middle";
  EXPECT_GT(top.y, bottom.y);
  EXPECT_NEAR(right.x, 10, 0.01) << "continuous 1.0: the right end";
}

// Vertical text path: a centred column over the text point, running down;
// the top alignment puts the first letter's ascent on the text point, the
// base and bottom alignments the last letter's base line and descent.
TEST_F(CgmText, VerticalPathCentresItsColumn) {
  const std::array<double, 8> m = ReaderFontMetrics();
  struct Case {
    int v;
    bool lastLine;   // the line measured: the first or the last
    double above;    // its base line's height below the text point, mm
  };
  const Case cases[] = {{1, false, 5 * m[0] / m[1]}, {4, true, 0}, {5, true, 5 * m[3] / m[1]}};
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture(5);
    bin.elem(5, 17, CgmBytes().i16(3))
        .elem(5, 18, Alignment(2, c.v))
        .elem(4, 4, Text(10, 20, true, "WiW"))
        .endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u);
    const FloatBounds3D b = OBJ_Bounds(objects[0]);
    EXPECT_NEAR((b.minX + b.maxX) / 2, 10, 0.05) << c.v;
    auto* t = OBJ_Rec<GrTextObject>(objects[0]);
    FloatPoint first = World(objects[0], 0, TE_GetLineOffset(t->text, 1));
    FloatPoint last = World(objects[0], 0, TE_GetLineOffset(t->text, 32767));
    EXPECT_LT(last.y, first.y - 5) << "runs down";
    EXPECT_NEAR((c.lastLine ? last : first).y, 20 - c.above, 0.01) << "vertical alignment " << c.v;
    CloseDocumentWindow(w);
  }
}

// Justified restricted text with room to spare joins its lines, from the
// first on, while the joined line still fits the box (a box wider than the
// block plus a blank is not enough). VDC in 0.01 mm, text 5 mm high, and a
// box as high as the font, so that the text keeps its size.
TEST_F(CgmText, JustifiedRestrictedTextJoinsLinesThatFit) {
  const std::array<double, 8> m = ReaderFontMetrics();
  const int boxHeight = int(std::lround(500 * (m[0] - m[3]) / m[1]));
  double width = 0;  // drawn width of "ab cd" on one line, mm
  {
    WindowRef w = Open();
    CgmBin bin = Picture(500, 0.01f);
    bin.elem(4, 4, Text(0, 0, true, "ab cd")).endPicture().end();
    ReadInto(w, bin);
    GrObjectHandle o = Objects(w)[0];
    width = (OBJ_Rec<GrTextObject>(o)->box.maxX - OBJ_Rec<GrTextObject>(o)->box.minX) *
            TextObjectMatrix(o).m[0];
    CloseDocumentWindow(w);
  }
  ASSERT_GT(width, 1);
  // Lines of two letters: one is 0.4 of "ab cd", all three joined 1.6.
  struct Case {
    double box;  // in widths of "ab cd"
    const char16_t* text;
  };
  const Case cases[] = {{1.7, u"ab cd ef"}, {1.2, u"ab cd\ref"}, {0.7, u"ab\rcd\ref"},
                        {0.3, u"ab\rcd\ref"}};
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture(500, 0.01f);
    bin.elem(5, 42, CgmBytes().i16(6))
        .elem(4, 5, CgmBytes().i16(int(std::lround(c.box * width * 100))).i16(boxHeight).i16(0).i16(0)
                        .i16(1).str("ab\rcd\ref"))
        .endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(TextOf(objects[0]), c.text) << c.box;
    CloseDocumentWindow(w);
  }
}

// A text whose font, face, size and line spacing equal a document text
// format's takes that format; 0.001 points off takes none.
TEST_F(CgmText, TakesTheMatchingTextFormat) {
  for (float delta : {0.0f, 0.001f}) {
    WindowRef w = Open();
    // Measure the size the text is laid out at first.
    CgmBin bin = Picture(5);
    bin.elem(4, 4, Text(0, 0, true, "x")).endPicture().end();
    ReadInto(w, bin);
    TextAttributes a;
    bool first = true;
    GatherTextAttributes(Objects(w)[0], &a, kTextAttrAll, &first);
    CloseDocumentWindow(w);

    w = Open();
    TextStyle style = a.styleInfo.style;
    style.size += delta;
    const int32_t key = AddLabelTextFormat(w, style);
    ReadInto(w, bin);
    TextAttributes b;
    first = true;
    GatherTextAttributes(Objects(w)[0], &b, kTextAttrAll, &first);
    if (delta == 0) {
      EXPECT_EQ(b.styleInfo.paraStyleId, key);
    } else {
      EXPECT_NE(b.styleInfo.paraStyleId, key);
    }
    CloseDocumentWindow(w);
  }
}

// A whole text of one run is made straight from its element, without the
// queue of runs and the sizing that texts of several runs take; it must
// still be, to the bit, the text its run makes when an empty run comes with
// it (which takes the way of several runs), however it is sized, aligned
// and turned, and whatever its characters send to the general layout.
TEST_F(CgmText, OneRunIsTheTextOfTheSameRunWithAnEmptyOne) {
  struct Case {
    const char* name;
    int height;    // CHARACTER HEIGHT, VDC units
    float scale;   // mm a VDC unit
    float factor;  // the settings' text height factor
    std::function<void(CgmBin&)> attributes;
    std::string chars = "Hg";
  };
  const auto none = [](CgmBin&) {};
  const Case cases[] = {
      {"two lines", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(3, 5)); }, "Hg\rxy"},
      {"a tab", 5, 1.0f, 1, none, "H\tg"},
      {"a zero ends it", 5, 1.0f, 1, none, std::string("Hg\0xy", 5)},
      {"longer than one-line layout holds", 5, 1.0f, 1, none, std::string(300, 'w')},
      {"plain", 5, 1.0f, 1, none},
      {"centre top", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(2, 1)); }},
      {"right bottom", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(3, 5)); }},
      {"half and cap", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(1, 3)); }},
      {"continuous", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(4, 6, 0.25, 0.75)); }},
      {"below one point", 10, 0.01f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(1, 1)); }},
      {"no height", 0, 1.0f, 1, [](CgmBin& b) { b.elem(5, 18, Alignment(1, 2)); }},
      {"font outside the list", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 10, CgmBytes().i16(7)); }},
      {"expanded and spaced", 5, 1.0f, 1,
       [](CgmBin& b) { b.elem(5, 12, CgmBytes().fixed(1.5)).elem(5, 13, CgmBytes().fixed(0.2)); }},
      {"turned", 5, 1.0f, 1,
       [](CgmBin& b) { b.elem(5, 16, CgmBytes().i16(-3).i16(4).i16(4).i16(3)); }},
      {"path left", 5, 1.0f, 1, [](CgmBin& b) { b.elem(5, 17, CgmBytes().i16(1)); }},
      {"taller by the settings", 5, 1.0f, 2, none},
  };
  struct Made {
    FloatBounds box;
    Matrix3 matrix;
    FloatPoint3D position;
    FloatBounds3D bounds;
    std::u16string text;
    FloatBounds laidOut;  // the text engine's bounds of the layout
    float lines[2];       // offsets of the first and last line
  };
  auto make = [&](const Case& c, bool withEmptyRun) {
    CgmReaderOptions options;
    options.textHeightFactor = c.factor;
    WindowRef w = Open();
    CgmBin bin = Picture(c.height, c.scale);
    c.attributes(bin);
    if (!withEmptyRun) {
      bin.elem(4, 4, Text(10, 20, true, c.chars));
    } else if (std::string(c.name) == "path left") {
      // The runs are reversed: the empty one goes first to come last.
      bin.elem(4, 4, Text(10, 20, false, "")).elem(4, 6, CgmBytes().i16(1).str(c.chars));
    } else {
      bin.elem(4, 4, Text(10, 20, false, c.chars)).elem(4, 6, CgmBytes().i16(1).str(""));
    }
    bin.endPicture().end();
    auto reader = ReadCgmWithReader(w, bin.bytes, &options);
    EXPECT_EQ(reader->rec->faultyCount, 0);
    Made out{};
    auto objects = Objects(w);
    EXPECT_EQ(objects.size(), 1u);
    if (objects.size() == 1) {
      const auto* t = OBJ_Rec<GrTextObject>(objects[0]);
      out = {t->box, OBJ_TextMatrix3(t), t->position,
             OBJ_Bounds(objects[0]), TextOf(objects[0]), TE_Record(t->text)->textBounds,
             {TE_GetLineOffset(t->text, 1), TE_GetLineOffset(t->text, 32767)}};
    }
    CloseDocumentWindow(w);
    return out;
  };
  auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made one = make(c, false), two = make(c, true);
    EXPECT_TRUE(same(one.box, two.box));
    EXPECT_TRUE(same(one.matrix, two.matrix));
    EXPECT_TRUE(same(one.position, two.position));
    EXPECT_TRUE(same(one.bounds, two.bounds));
    EXPECT_EQ(one.text, two.text);
    EXPECT_TRUE(same(one.laidOut, two.laidOut));
    EXPECT_TRUE(same(one.lines, two.lines));
    EXPECT_GT(one.box.maxX, one.box.minX) << "a text was laid out";
  }
}


// What a text of one run is made with is kept from one text to the next and
// made again when the attributes change: each text of a drawing whose
// attributes change between texts (any of them, back to an earlier value,
// through the colour table or a bundle) is the text a drawing of those
// attributes and that text alone makes. Colours are compared by value: the
// two documents number their colours each in its own order.
TEST_F(CgmText, EachTextOfADrawingIsTheTextItsAttributesMakeAlone) {
  using Step = std::function<void(CgmBin&)>;
  const Step steps[] = {
      [](CgmBin&) {},
      [](CgmBin& b) { b.elem(5, 15, CgmBytes().i16(8)); },
      [](CgmBin& b) { b.elem(5, 14, CgmBytes().u8(2)); },
      [](CgmBin& b) { b.elem(5, 34, CgmBytes().u8(2).u8(10).u8(200).u8(30)); },
      [](CgmBin& b) { b.elem(5, 12, CgmBytes().fixed(1.5)); },
      [](CgmBin& b) { b.elem(5, 13, CgmBytes().fixed(0.2)); },
      [](CgmBin& b) { b.elem(5, 16, CgmBytes().i16(-3).i16(4).i16(4).i16(3)); },
      [](CgmBin& b) { b.elem(5, 18, Alignment(2, 1)); },
      [](CgmBin& b) { b.elem(5, 10, CgmBytes().i16(2)); },
      [](CgmBin& b) { b.elem(5, 10, CgmBytes().i16(7)); },
      [](CgmBin& b) { b.elem(5, 35, CgmBytes().i16(kAsfTextColour).i16(1)); },
      [](CgmBin& b) { b.elem(5, 15, CgmBytes().i16(5)).elem(5, 16, CgmBytes().i16(0).i16(1).i16(1).i16(0)); },
  };
  constexpr size_t kSteps = std::size(steps);
  struct Made {
    FloatBounds box;
    Matrix3 matrix;
    FloatPoint3D position;
    TextStyle style;
    float colour[3];
    int16_t hAlign, vAlign;
  };
  auto made = [](WindowRef w, GrObjectHandle obj) {
    const auto* t = OBJ_Rec<GrTextObject>(obj);
    TextAttributes a;
    bool first = true;
    GatherTextAttributes(obj, &a, kTextAttrAll, &first);
    Made m{};
    m.box = t->box;
    m.matrix = OBJ_TextMatrix3(t);
    m.position = t->position;
    m.style = a.styleInfo.style;
    DocTables tables;
    EXPECT_TRUE(GetDocTables(GetDocumentRecord(w), &tables));
    ColorSpecToRGB(&tables, &a.text, m.colour);
    m.hAlign = a.hAlign;
    m.vAlign = a.vAlign;
    return m;
  };
  auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  // Every step with a text after it, in one drawing; the drawing lists the
  // newest object first.
  WindowRef together = Open();
  CgmBin bin = Picture(5, 1.0f, true);
  for (const Step& step : steps) {
    step(bin);
    bin.elem(4, 4, Text(10, 20, true, "Hg"));
  }
  bin.endPicture().end();
  ReadInto(together, bin);
  auto objects = Objects(together);
  ASSERT_EQ(objects.size(), kSteps);
  for (size_t n = 0; n < kSteps; n++) {
    SCOPED_TRACE(n);
    WindowRef alone = Open();
    CgmBin one = Picture(5, 1.0f, true);
    for (size_t k = 0; k <= n; k++) steps[k](one);
    one.elem(4, 4, Text(10, 20, true, "Hg")).endPicture().end();
    ReadInto(alone, one);
    ASSERT_EQ(Objects(alone).size(), 1u);
    const Made a = made(alone, Objects(alone)[0]), b = made(together, objects[kSteps - 1 - n]);
    EXPECT_TRUE(same(a.box, b.box));
    EXPECT_TRUE(same(a.matrix, b.matrix));
    EXPECT_TRUE(same(a.position, b.position));
    EXPECT_TRUE(same(a.style, b.style));
    EXPECT_TRUE(same(a.colour, b.colour));
    EXPECT_EQ(a.hAlign, b.hAlign);
    EXPECT_EQ(a.vAlign, b.vAlign);
    CloseDocumentWindow(alone);
  }
  // The steps change what they should: each text differs from the one before.
  for (size_t n = 1; n < kSteps; n++) {
    const Made a = made(together, objects[kSteps - n]), b = made(together, objects[kSteps - 1 - n]);
    EXPECT_FALSE(same(a.box, b.box) && same(a.matrix, b.matrix) && same(a.position, b.position) &&
                 same(a.style, b.style) && same(a.colour, b.colour) && a.hAlign == b.hAlign &&
                 a.vAlign == b.vAlign)
        << n;
  }
  CloseDocumentWindow(together);
}

}  // namespace text_test
