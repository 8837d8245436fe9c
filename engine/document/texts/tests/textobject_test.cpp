// Text objects laid out with the fixed test font: geometry, attributes,
// scaling, splitting and replacing the text.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/document/texts/tests/texttest.h"
#include "qor_common/memory/osmemhandles.h"

using namespace texttest;

namespace {

// The origin lies at the box corner that the alignment codes name. Without a
// frame the box is the laid-out text: "abcd" is 20 x 10 points, its
// baseline 8 points below the top.
TEST_F(TextObjectTest, AlignmentPutsTheOriginOnTheNamedPointOfTheBox) {
  struct Case {
    int16_t h, v;
    double ox, oy;  // origin relative to the box's (minX, maxY), in points
  } cases[] = {
      {0, 1, 0, 0},      {-1, 3, 20, -11}, {1, 2, 10, -5.5},
      {0, 4, 0, -8},     {-1, 0, 20, 0},
  };
  for (const Case& c : cases) {
    TextAttributes a = Attrs();
    a.hAlign = c.h;
    a.vAlign = c.v;
    GrObjectHandle o = Text(u"abcd", 100, 200, 0, a);
    const FloatBounds3D b = OBJ_Bounds(o);
    SCOPED_TRACE(testing::Message() << "h " << c.h << " v " << c.v);
    EXPECT_NEAR(b.maxX - b.minX, 20 / kPt, 1e-4);
    EXPECT_NEAR(b.maxY - b.minY, 11 / kPt, 1e-4);
    EXPECT_NEAR(100 - b.minX, c.ox / kPt, 1e-4);
    EXPECT_NEAR(200 - b.maxY, c.oy / kPt, 1e-4);
  }
}

TEST_F(TextObjectTest, LayoutPointsReachTheDrawingThroughAlignmentMatrixAndPosition) {
  TextAttributes a = Attrs();
  a.vAlign = 1;  // top: the layout origin is the object's origin
  GrObjectHandle o = Text(u"ab", 10, 20, 0, a);
  const FloatPoint layout{2 * float(kPt), 4 * float(kPt)};
  FloatPoint w{};
  TextPointToWorld(&layout, o, &w);
  EXPECT_NEAR(w.x, 12, 1e-4);
  EXPECT_NEAR(w.y, 16, 1e-4);
  // A quarter turn about the origin.
  ASSERT_EQ(OBJ_SetTextMatrix3(o, Matrix3{{0, 1, 0, -1, 0, 0, 0, 0, 1}}), kNoErr);
  TextPointToWorld(&layout, o, &w);
  EXPECT_NEAR(w.x, 14, 1e-4);
  EXPECT_NEAR(w.y, 22, 1e-4);
  TextPointToWorld(&layout, nullptr, &w);
  EXPECT_NEAR(w.x, 2, 1e-4);
  EXPECT_NEAR(w.y, -4, 1e-4);
}

// A frame 30 points wide breaks "aaa bbb ccc" (5 points a character) after
// each word; the box is the frame, and the new object's origin is the
// frame's anchor: its top-left moved down to the first baseline.
TEST_F(TextObjectTest, TextSetInABoxBreaksLinesAndTakesTheBoxAnchor) {
  GrObjectHandle o = Text(u"aaa bbb ccc", 5, 7, float(30 / kPt));
  TEHandle te = T(o)->text;
  EXPECT_FLOAT_EQ(TE_GetLineOffset(te, 1), 8);
  EXPECT_FLOAT_EQ(TE_GetLineOffset(te, 2), 19);
  EXPECT_FLOAT_EQ(TE_GetLineOffset(te, 3), 30);
  EXPECT_FLOAT_EQ(TE_Bottom(TE_Record(te)->textBounds), 33);
  EXPECT_NEAR(T(o)->box.maxX, 30 / kPt, 1e-4);
  EXPECT_NEAR(T(o)->box.minY, -50, 1e-4);
  EXPECT_NEAR(T(o)->position.x, 5, 1e-4);
  EXPECT_NEAR(T(o)->position.y, 7 - 8 / kPt, 1e-4);
  // The box top lies one baseline offset above the origin.
  EXPECT_NEAR(OBJ_Bounds(o).maxY - T(o)->position.y, 8 / kPt, 1e-4);
}

TEST_F(TextObjectTest, GatheringMarksDifferingFieldsMixedAndApplyingThemChangesNothing) {
  TextAttributes big = Attrs();
  big.styleInfo.style.size = 20;
  GrObjectHandle a = Text(u"one");
  GrObjectHandle b = Text(u"two", 0, 0, 0, big);
  TextAttributes g{};
  bool first = true;
  GatherTextAttributes(a, &g, kTextAttrAll, &first);
  EXPECT_FALSE(first);
  EXPECT_FLOAT_EQ(g.styleInfo.style.size, 10);
  GatherTextAttributes(b, &g, kTextAttrAll, &first);
  EXPECT_FLOAT_EQ(g.styleInfo.style.size, kTEMixedF32);
  EXPECT_EQ(g.styleInfo.style.fontId, 1);
  EXPECT_FALSE(ApplyTextAttributes(a, &g, kTextAttrSize));
  EXPECT_FALSE(ApplyTextAttributes(b, &g, kTextAttrSize));
  TextAttributes now{};
  first = true;
  GatherTextAttributes(b, &now, kTextAttrSize, &first);
  EXPECT_FLOAT_EQ(now.styleInfo.style.size, 20);
}

// Black text and a text without colour data look the same: not mixed. A
// red text then makes the text colour mixed but keeps the second colour.
TEST_F(TextObjectTest, GatheredColoursCountTheDefaultsAsBlack) {
  GrObjectHandle black = Text(u"x");
  GrObjectHandle bare = Text(u"y");
  // Strip the colour data of the second text's leading item.
  TEHandle te = T(bare)->text;
  TEParagraph* para = TE_Para(TE_FirstParagraph(te));
  Handle data = para->leadData;  // the record keeps a number, the message a Handle
  ASSERT_NE(data, nullptr);
  TextElementProc(te, kTEMsgFreeData, &data, nullptr);
  para->leadData = data;

  TextAttributes g{};
  bool first = true;
  GatherTextAttributes(black, &g, kTextAttrColors, &first);
  GatherTextAttributes(bare, &g, kTextAttrColors, &first);
  EXPECT_EQ(g.text.reference, kColorKeyBlack);
  EXPECT_EQ(g.second.reference, kColorRefNone);

  TextAttributes red = Attrs();
  red.text = ColorSpec{{0, 1, 1, 0}, kColorRefCMYK, 1};
  GatherTextAttributes(Text(u"z", 0, 0, 0, red), &g, kTextAttrColors, &first);
  EXPECT_EQ(g.text.reference, kColorRefMixed);
  EXPECT_EQ(g.second.reference, kColorRefNone);
}

TEST_F(TextObjectTest, ApplyingCentredAlignmentCentresEveryParagraph) {
  GrObjectHandle o = Text(u"ab\rcdef\rg");
  TextAttributes a = Attrs();
  a.hAlign = 1;
  a.styleInfo.alignment = kTEMixedU16;
  EXPECT_TRUE(ApplyTextAttributes(o, &a, kTextAttrAlignment));
  EXPECT_EQ(T(o)->hAlign, 1);
  int n = 0;
  for (Handle p = TE_FirstParagraph(T(o)->text); p; p = TE_Para(p)->header.next, ++n)
    EXPECT_EQ(TE_Para(p)->header.alignment, kTEAlignCentre);
  EXPECT_EQ(n, 3);
  // The origin is now the box's centre.
  const FloatBounds3D b = OBJ_Bounds(o);
  EXPECT_NEAR((b.minX + b.maxX) / 2, T(o)->position.x, 1e-4);
  // Applying the same again changes nothing.
  EXPECT_FALSE(ApplyTextAttributes(o, &a, kTextAttrAlignment));
}

TEST_F(TextObjectTest, ApplyingColoursAndFrameChangesTheObject) {
  GrObjectHandle o = Text(u"ab");
  TextAttributes a = Attrs();
  a.text = ColorSpec{{0, 0, 1, 0}, kColorRefCMYK, 1};
  a.second.reference = kColorRefMixed;
  a.textValue = 7;
  a.frameLineWidth = 0.5f;
  a.frameWidth = kTEMixedF32;
  EXPECT_TRUE(ApplyTextAttributes(o, &a, kTextAttrColors | kTextAttrFrame));
  TextAttributes g{};
  bool first = true;
  GatherTextAttributes(o, &g, kTextAttrAll, &first);
  EXPECT_EQ(g.text.reference, kColorRefCMYK);
  EXPECT_FLOAT_EQ(g.text.values[2], 1);
  EXPECT_EQ(g.second.reference, kColorRefNone);
  EXPECT_FLOAT_EQ(g.textValue, 7);
  EXPECT_FLOAT_EQ(g.frameLineWidth, 0.5f);
  EXPECT_FLOAT_EQ(g.frameWidth, 0);
}

TEST_F(TextObjectTest, ApplyingToATreeReachesNestedTexts) {
  GrObjectHandle group = NewGroupObject();
  objects_.push_back(group);
  GrObjectHandle inner = NewGroupObject();
  const FloatPoint3D p{0, 0, 0};
  TextAttributes a = Attrs();
  GrObjectHandle t1 = NewTextObject(&p, nullptr, u"a", &a);
  GrObjectHandle t2 = NewTextObject(&p, nullptr, u"b", &a);
  AddChildren(inner, t2, false);
  AddChildren(group, t1, false);
  AddChildren(group, inner, false);
  TextAttributes big = Attrs();
  big.styleInfo.style.size = 30;
  EXPECT_TRUE(ApplyTextAttributesToTree(group, &big, kTextAttrSize));
  EXPECT_NEAR(OBJ_Bounds(t2).maxX - OBJ_Bounds(t2).minX, 15 / kPt, 1e-4);
  EXPECT_FALSE(ApplyTextAttributesToTree(group, &big, kTextAttrSize));
}

// Doubling: an explicit 12-point run becomes 24, a run that inherits its 10
// points from the text format becomes 20; the frame size doubles.
TEST_F(TextObjectTest, ScalingDoublesExplicitAndInheritedSizes) {
  TextAttributes a = Attrs();
  a.styleInfo.style.size = 12;
  a.frameWidth = 3;
  GrObjectHandle o = Text(u"ab", 0, 0, 0, a);
  TEStyleInfo plain{};
  plain.paraStyleId = 1;
  TE_SetMixedStyle(&plain.style);
  plain.alignment = kTEAlignLeft;
  ASSERT_EQ(TE_InsertText(2, T(o)->text, u"\rc", &plain), 0);
  UpdateTextObject(o);
  ScaleTextObject(2, o);
  EXPECT_FLOAT_EQ(OBJ_TextFrame(T(o))->frameWidth, 6);
  std::vector<float> sizes;
  for (Handle p = TE_FirstParagraph(T(o)->text); p; p = TE_Para(p)->header.next)
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Node(e)->next)
      if (TE_NodeType(e) == kTENodeRun && TE_RunLength(e) > 0) {
        TextStyle s{};
        ASSERT_TRUE(TE_ResolveStyle(TE_RunNode(e)->style, &s, TE_Para(p)->paraStyleId));
        sizes.push_back(s.size);
      }
  EXPECT_EQ(sizes, (std::vector<float>{24, 20}));
  // Scaling by 1 changes nothing.
  EXPECT_EQ(ScaleTextObject(1 + 1e-8, o), kNoErr);
  EXPECT_FLOAT_EQ(OBJ_TextFrame(T(o))->frameWidth, 6);
}

// A scale whose run styles find no memory says so instead of reporting a
// text that kept its old sizes as scaled.
TEST_F(TextObjectTest, ScalingWithoutMemoryReportsIt) {
  TextAttributes a = Attrs();
  a.styleInfo.style.size = 12;
  GrObjectHandle o = Text(u"ab", 0, 0, 0, a);
  static const SL_Allocator failing = {
      [](size_t) -> void* { return nullptr; }, [](void*, size_t) -> void* { return nullptr; },
      [](void* p) { free(p); }};
  const SL_Allocator* old = SL_SetAllocator(&failing);
  const int st = ScaleTextObject(2, o);
  SL_SetAllocator(old);
  EXPECT_EQ(st, kErrMemory);
  EXPECT_EQ(ScaleTextObject(2, o), kNoErr);
}

TEST_F(TextObjectTest, SplittingATwoLineTextPlacesTheSecondOnTheSecondBaseline) {
  GrObjectHandle o = Text(u"ab\rcd", 10, 50);
  GrObjectHandle chain = nullptr;
  ASSERT_EQ(SplitTextObject(&chain, kTextAttrAll, o), 0);
  objects_.push_back(chain);
  std::vector<GrObjectHandle> parts;
  for (GrObjectHandle p = chain; p; p = OBJ_Header(p)->next) parts.push_back(p);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Plain(parts[0]), u"ab");
  EXPECT_EQ(Plain(parts[1]), u"cd");
  EXPECT_NEAR(T(parts[0])->position.x, 10, 1e-4);
  EXPECT_NEAR(T(parts[0])->position.y, 50, 1e-4);
  EXPECT_NEAR(T(parts[1])->position.y, 50 - 11 / kPt, 1e-4);
  EXPECT_EQ(T(parts[1])->vAlign, 4);
}

TEST_F(TextObjectTest, SplittingBreaksAtTabsAndStyleChangesInTheMask) {
  GrObjectHandle o = Text(u"ab\tcd");
  TEStyleInfo big{};
  big.paraStyleId = 1;
  big.style = Style(1, 20);
  big.alignment = kTEAlignLeft;
  ASSERT_EQ(TE_InsertText(2, T(o)->text, u"EF", &big), 0);
  UpdateTextObject(o);
  struct Case {
    int32_t mask;
    std::vector<std::u16string> parts;
  } cases[] = {{kTextAttrAll, {u"ab", u"cd", u"EF"}}, {kTextAttrFont, {u"ab", u"cdEF"}}};
  for (const Case& c : cases) {
    GrObjectHandle chain = nullptr;
    ASSERT_EQ(SplitTextObject(&chain, c.mask, o), 0);
    objects_.push_back(chain);
    std::vector<std::u16string> got;
    for (GrObjectHandle p = chain; p; p = OBJ_Header(p)->next) got.push_back(Plain(p));
    EXPECT_EQ(got, c.parts) << "mask " << c.mask;
  }
}

TEST_F(TextObjectTest, BreaksAreTextAfterATabOrALineEnd) {
  struct Case {
    std::u16string s;
    bool breaks;
  } cases[] = {{u"single", false}, {u"a\tb", true}, {u"a\rb", true}, {u"a\t", false}};
  for (const Case& c : cases) EXPECT_EQ(TextHasBreaks(T(Text(c.s))->text), c.breaks) << std::string(c.s.begin(), c.s.end());
}

TEST_F(TextObjectTest, SettingTheStringKeepsTheAttributes) {
  TextAttributes a = Attrs();
  a.styleInfo.style.size = 20;
  a.text = ColorSpec{{1, 0, 0, 0}, kColorRefCMYK, 0.5f};
  a.hAlign = -1;
  GrObjectHandle o = Text(u"old text", 30, 0, 0, a);
  EXPECT_EQ(SetTextObjectString(o, u"new"), 0);
  EXPECT_EQ(Plain(o), u"new");
  TextAttributes g{};
  bool first = true;
  GatherTextAttributes(o, &g, kTextAttrAll, &first);
  EXPECT_FLOAT_EQ(g.styleInfo.style.size, 20);
  EXPECT_EQ(g.text.reference, kColorRefCMYK);
  EXPECT_FLOAT_EQ(g.text.tint, 0.5f);
  EXPECT_NEAR(OBJ_Bounds(o).maxX, 30, 1e-4);
  EXPECT_NEAR(OBJ_Bounds(o).minX, 30 - 30 / kPt, 1e-4);
  EXPECT_EQ(SetTextObjectString(o, u""), kErrBadHandle);
  GrObjectHandle group = NewGroupObject();
  objects_.push_back(group);
  EXPECT_EQ(SetTextObjectString(group, u"x"), kErrBadHandle);
}

TEST(TextMatrixScale, FactorsOfUniformAndOtherMatrices) {
  const Matrix3 twice = {{2, 0, 0, 0, 2, 0, 0, 0, 1}};
  const Matrix3 stretch = {{2, 0, 0, 0, 4, 0, 0, 0, 1}};
  const Matrix3 tiny = {{0.05, 0, 0, 0.01, 0.02, 0, 0, 0, 1}};
  EXPECT_NEAR(MatrixScaleFactor(&twice), 2, 1e-9);
  EXPECT_NEAR(MatrixScaleFactor(&stretch), 3, 1e-9);
  double f = 0;
  EXPECT_TRUE(MatrixTextScale(&twice, &f));
  EXPECT_NEAR(f, 2, 1e-9);
  EXPECT_FALSE(MatrixTextScale(&kIdentityMatrix3, &f));
  EXPECT_FALSE(MatrixTextScale(&stretch, &f));
  EXPECT_TRUE(MatrixTextScale(&tiny, &f));
  EXPECT_NEAR(f, 0.05, 1e-9);
}

}  // namespace
