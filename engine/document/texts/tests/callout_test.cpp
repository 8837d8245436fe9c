// Callouts: label numbering, alignment by the leader's direction, shapes
// and the layout of label and shape, with the renderer's intersection
// service doubled by an exact line-circle and line-box intersection.
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/callout.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/texts/tests/texttest.h"

using namespace texttest;

namespace {

// Letters have no zero digit: 52 is 1 x 26 + 26, hence AZ, and 703 follows ZZ (26 x 26 + 26 = 702)
// as AAA. Zero and negative numbers give an empty text, so the way back is checked for positive
// numbers only.
TEST(CalloutNumbering, LettersAreBijectiveBaseTwentySix) {
  struct Case {
    int32_t n;
    const char16_t* capitals;
  } cases[] = {{1, u"A"}, {26, u"Z"}, {27, u"AA"}, {52, u"AZ"}, {702, u"ZZ"}, {703, u"AAA"}, {0, u""}, {-4, u""}};
  for (const Case& c : cases) {
    char16_t out[16];
    NumberToLetters(c.n, out, 16, false);
    EXPECT_EQ(std::u16string(out), c.capitals) << c.n;
    if (c.n > 0) EXPECT_EQ(LettersToNumber(c.capitals, false), c.n);
  }
  char16_t small[16];
  NumberToLetters(28, small, 16, true);
  EXPECT_EQ(std::u16string(small), u"ab");
  EXPECT_EQ(LettersToNumber(u"ab", true), 28);
  // The flag selects the letter case on reading too: capitals read as small letters give 0, not
  // 28.
  EXPECT_EQ(LettersToNumber(u"AB", true), 0);
  // Five letters at most.
  EXPECT_EQ(LettersToNumber(u"AAAAAAA", false), LettersToNumber(u"AAAAA", false));
  // Three units hold two letters and the terminator, so AAA loses its last letter and the text
  // still ends properly.
  char16_t cut[3];
  NumberToLetters(703, cut, 3, false);
  EXPECT_EQ(std::u16string(cut), u"AA");
}

// The first index gives the start itself. From 1 the values run 1, 5, 10, so the first step is
// only four; from 10 they run 10, 15, 20, 25. Each pair is checked in both directions.
TEST(CalloutNumbering, StepsOfFive) {
  struct Case {
    int32_t index, start, value;
  } cases[] = {{1, 1, 1}, {2, 1, 5}, {3, 1, 10}, {1, 10, 10}, {2, 10, 15}, {4, 10, 25}};
  for (const Case& c : cases) {
    EXPECT_EQ(StepFiveValue(c.index, c.start), c.value) << c.index << " " << c.start;
    EXPECT_EQ(StepFiveIndex(c.value, c.start), c.index) << c.value << " " << c.start;
  }
}

// The diagonals 45, 135, 225 and 315 belong to the sideways sectors, and one degree past 45 or 225
// the vertical ones begin. Horizontal code 0 goes with a leader pointing right, -1 with left and 1
// with up or down. Placement 0 gives the centred pair (1, 2) even at 90 degrees.
TEST(CalloutNumbering, LeaderDirectionGivesTheAlignmentCodes) {
  struct Case {
    double d;
    int32_t placement;
    int16_t h, v;
  } cases[] = {{0, 1, 0, 2},   {45, 1, 0, 2},  {46, 1, 1, 3},   {90, 1, 1, 3},  {135, 1, -1, 2},
               {225, 1, -1, 2}, {226, 1, 1, 1}, {270, 1, 1, 1}, {315, 1, 0, 2}, {90, 0, 1, 2}};
  for (const Case& c : cases) {
    // Both start at 9, a code that no case expects, so an output left unwritten fails the test.
    int16_t h = 9, v = 9;
    CalloutAlignmentForDirection(c.d, c.placement, &h, &v);
    EXPECT_EQ(h, c.h) << c.d;
    EXPECT_EQ(v, c.v) << c.d;
  }
}

// Intersections of a two-point line with a circle (ellipse) or a box
// outline, nearest the line's start first.
int32_t Intersect(GrObjectHandle line, GrObjectHandle shape, ObjectIntersection* out, int32_t cap) {
  // Points on the line are a + t x (b - a), with t from 0 at the start to 1 at the end; both
  // branches below only have to find t.
  const FloatPoint3D lStart = OBJ_PathStart(line);
  const FloatPoint3D a = lStart;
  const FloatPoint3D b = OBJ_PathEnd(line, 0);
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t = -1;
  if (OBJ_Type(shape) == GROBJ_ELLIPSE) {
    // One radius serves for both axes, so the result is exact only for circles, the one ellipse
    // these tests make.
    const auto* e = OBJ_Rec<GrEllipseObject>(shape);
    const double fx = a.x - e->centre.x, fy = a.y - e->centre.y;
    const double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - e->radius * e->radius;
    const double disc = B * B - 4 * A * C;
    if (disc < 0) return 0;
    // For a line starting inside the circle the smaller root lies behind the start, so the larger
    // one is the way out. From the centre of a circle of radius 5 to a point 10 away, A = 100, B =
    // 0 and C = -25 give t = 0.5, which is on the outline.
    t = (-B + std::sqrt(disc)) / (2 * A);
  } else {
    const FloatBounds3D bx = OBJ_Bounds(shape);
    // Two lies beyond the end of the line, so a box that no edge test hits fails the range check
    // below and counts as no intersection.
    double best = 2;
    for (double edgeX : {double(bx.minX), double(bx.maxX)})
      if (dx != 0) {
        // A line parallel to the edge is left out by the dx test, which also avoids a division by
        // zero. The small tolerance on y keeps hits at a corner that float rounding has pushed
        // just outside the box.
        const double s = (edgeX - a.x) / dx, y = a.y + s * dy;
        if (s >= 0 && s <= 1 && y >= bx.minY - 1e-4 && y <= bx.maxY + 1e-4) best = std::min(best, s);
      }
    for (double edgeY : {double(bx.minY), double(bx.maxY)})
      if (dy != 0) {
        const double s = (edgeY - a.y) / dy, x = a.x + s * dx;
        if (s >= 0 && s <= 1 && x >= bx.minX - 1e-4 && x <= bx.maxX + 1e-4) best = std::min(best, s);
      }
    t = best;
  }
  if (t < 0 || t > 1) return 0;
  // The point is stored only when the caller gave room for it; the count returned does not depend
  // on that.
  if (out && cap > 0) out[0] = {static_cast<float>(a.x + t * dx), static_cast<float>(a.y + t * dy), t};
  return 1;
}

GrObjectHandle gRegionFor = nullptr;  // the last object given a hotspot region

// Gives every test the same base style, a circle 10 wide with margin 2 and placement 1, which a
// test changes before it applies it. Leader and shape have different pens, 1 and 2, so a mix-up of
// the two shows.
class CalloutTest : public TextObjectTest {
 protected:
  void SetUp() override {
    TextObjectTest::SetUp();
    AddObjectInfoForTests();  // labels carry information, freed with their texts
    // The current hooks are copied and two of them replaced, so whatever else the base set-up
    // installed stays in force.
    ObjectHooks h = *OBJ_GetHooks();
    h.intersectObjects = Intersect;
    h.hotspotRegionFromObject = [](GrObjectHandle obj) { gRegionFor = obj; };
    OBJ_SetHooks(&h);
    // The variable outlives each test, so a region noted by an earlier one has to be forgotten
    // here.
    gRegionFor = nullptr;
    // Zeroing first leaves the prefix and suffix empty and gives a fixed value to every field not
    // set below.
    std::memset(&style_, 0, sizeof(style_));
    style_.key = 1;
    style_.leaderPen = 1;
    style_.leaderLineStyle = 1;
    style_.leaderShadow = kNoKey;
    style_.shapeKind = kCalloutShapeCircle;
    style_.shapePen = 2;
    style_.shapeLineStyle = 1;
    style_.shapeShadow = kNoKey;
    InitFillSpec(&style_.shapeFill);
    style_.shapeWidth = 10;
    style_.shapeHeight = 6;
    style_.text = Attrs();
    style_.text.styleInfo.style.size = 12;
    style_.numbering = kCalloutNumberNone;
    style_.placement = 1;
    style_.labelFlags = 1;
    style_.start = 1;
    style_.margin = 2;
  }
  // A callout with the label and, when given, a leader from from to to.
  GrObjectHandle Make(const std::u16string& label, const FloatPoint3D* from = nullptr,
                      const FloatPoint3D* to = nullptr) {
    GrObjectHandle c = NewCalloutObject(1);
    objects_.push_back(c);
    const FloatPoint3D at{0, 0, 0};
    TextAttributes a = style_.text;
    GrObjectHandle text = NewTextObject(&at, nullptr, label.c_str(), &a);
    // The last argument decides the place among the children: the text is added with false and the
    // leader with true, and the layout test finds the text first and the leader last.
    AddChildren(c, text, false);
    if (from && to) {
      // Key 7 differs from the style's leader pen 1, so a leader seen with pen 1 must have got it
      // from the style.
      const SegmentStyle seg{7, 7, 7};
      AddChildren(c, NewLineObject(from, to, &seg), true);
    }
    return c;
  }
  std::u16string Label(GrObjectHandle c) {
    char16_t out[64];
    // With false the prefix and suffix stay in the result; the prefix test passes true to get the
    // bare label.
    EXPECT_TRUE(GetCalloutLabel(c, nullptr, out, 64, false, &style_));
    return out;
  }
  CalloutStyle style_;
};

// A label is turned into its index under the old scheme and written again under the new one. With
// start 10, decimal 12 is index 3 and becomes C, and C goes back to 10 + 3 - 1 = 12. In fives from
// 1, index 3 is 10, which pairs with c.
TEST_F(CalloutTest, RenumberingFollowsTheOldAndTheNewScheme) {
  struct Case {
    const char16_t* label;
    int32_t oldScheme, numbering, start;
    const char16_t* want;
  } cases[] = {
      {u"12", kCalloutNumberDecimal, kCalloutNumberCapitals, 10, u"C"},
      {u"C", kCalloutNumberCapitals, kCalloutNumberDecimal, 10, u"12"},
      {u"c", kCalloutNumberSmall, kCalloutNumberFives, 1, u"10"},
      {u"10", kCalloutNumberFives, kCalloutNumberSmall, 1, u"c"},
      {u"7", kCalloutAsStyle, kCalloutNumberFives, 1, u"5"},
      // Label 3 with start 10 under the old decimal scheme has no place:
      // it stays as typed.
      {u"3", kCalloutNumberDecimal, kCalloutNumberCapitals, 10, u"3"},
      {u"x", kCalloutNumberNone, kCalloutNumberNone, 1, u"x"},
  };
  for (const Case& k : cases) {
    GrObjectHandle c = Make(k.label);
    // Set by hand, so that the label counts as numbered under the old scheme before the new style
    // is applied.
    OBJ_Rec<GrCalloutObject>(c)->lastNumbering = k.oldScheme;
    style_.numbering = k.numbering;
    style_.start = k.start;
    ASSERT_EQ(ApplyCalloutStyle(&style_, c, nullptr), 0);
    EXPECT_EQ(Label(c), k.want) << std::string(k.label, k.label + 1);
  }
}

TEST_F(CalloutTest, PrefixAndSuffixSurroundTheLabelAndAreStripped) {
  std::u16string pre = u"(", suf = u")";
  // Four bytes are one UTF-16 unit and its terminator, which is all that a one-character prefix or
  // suffix needs.
  std::memcpy(style_.prefix, pre.c_str(), 4);
  std::memcpy(style_.suffix, suf.c_str(), 4);
  style_.numbering = kCalloutNumberDecimal;
  GrObjectHandle c = Make(u"4");
  OBJ_Rec<GrCalloutObject>(c)->lastNumbering = kCalloutNumberDecimal;
  ASSERT_EQ(ApplyCalloutStyle(&style_, c, nullptr), 0);
  EXPECT_EQ(Label(c), u"(4)");
  char16_t bare[16];
  ASSERT_TRUE(GetCalloutLabel(c, nullptr, bare, 16, true, &style_));
  EXPECT_EQ(std::u16string(bare), u"4");
  // A prefix that is the marker is never added.
  style_.prefix[0] = kCalloutAsStyle;
  // The marker stands as the first character of the prefix. It drops the prefix alone: the suffix
  // is still added, so 5 becomes 5 with the closing bracket.
  ASSERT_EQ(SetCalloutLabel(c, nullptr, u"5", &style_), 0);
  EXPECT_EQ(Label(c), u"5)");
}

// The callout's text as the BOM methods list it: the whole plain text
// (prefix and suffix kept), cut at 2048 characters; empty without a text.
TEST_F(CalloutTest, TextIsThePlainTextOfItsTextChild) {
  // One unit more than the longest text, for the terminator; the label made below is ten
  // characters too long.
  std::unique_ptr<char16_t[]> out(new char16_t[kCalloutTextChars + 1]);
  GrObjectHandle c = Make(u"(12)");
  GetCalloutText(c, out.get());
  EXPECT_EQ(std::u16string(out.get()), u"(12)");
  std::u16string longLabel(kCalloutTextChars + 10, u'x');
  GetCalloutText(Make(longLabel), out.get());
  EXPECT_EQ(std::u16string(out.get()), longLabel.substr(0, kCalloutTextChars));
  GrObjectHandle bare = NewCalloutObject(1);
  objects_.push_back(bare);
  // Filled with a visible character first, so the empty result has to be written by the call and
  // cannot be left over.
  out[0] = u'?';
  GetCalloutText(bare, out.get());
  EXPECT_EQ(out[0], 0);
}

TEST_F(CalloutTest, HotspotLabelsNameTheirTextAndEditsKeepTheChoice) {
  std::u16string pre = u"#";
  std::memcpy(style_.prefix, pre.c_str(), 4);
  GrObjectHandle c = Make(u"1");
  GrObjectHandle text = FindCalloutText(c);
  // The automatic id is built from this object number, hence the AUTOID_31 expected below.
  OBJ_Header(text)->id = 31;
  // Label flags 1: information made with an automatic id, named by the
  // whole label, a hotspot with its region from the outline.
  ASSERT_EQ(SetCalloutLabel(c, nullptr, u"7", &style_), 0);
  Handle info = OBJ_Info(text);
  ASSERT_NE(info, nullptr);
  char16_t t[kInfoTextMax + 1];
  GetObjectInfoId(t, info, kInfoTextMax);
  EXPECT_EQ(std::u16string(t), u"AUTOID_31");
  GetObjectInfoName(t, info, kInfoTextMax);
  EXPECT_EQ(std::u16string(t), u"#7");
  EXPECT_EQ(INFO_Header(info)->hotspotFlags & 1, 1);
  EXPECT_EQ(gRegionFor, text);
  // Relabelling keeps the information and renames it.
  ASSERT_EQ(SetCalloutLabel(c, nullptr, u"8", &style_), 0);
  // The same Handle proves that the information was renamed in place and not made anew.
  EXPECT_EQ(OBJ_Info(text), info);
  GetObjectInfoName(t, info, kInfoTextMax);
  EXPECT_EQ(std::u16string(t), u"#8");

  // Label flags 0: the text stays without information.
  style_.labelFlags = 0;
  GrObjectHandle plain = Make(u"1");
  ASSERT_EQ(SetCalloutLabel(plain, nullptr, u"2", &style_), 0);
  EXPECT_EQ(OBJ_Info(FindCalloutText(plain)), nullptr);

  // After a direct edit the flags follow whether the label is a hotspot.
  DocumentRecord doc;
  // The record is zeroed so that its style table starts out empty; the style is then found there
  // through the key that each callout is given below.
  std::memset(&doc, 0, sizeof(doc));
  ASSERT_TRUE(AppendCalloutStyle(&doc.tables, &style_));
  for (GrObjectHandle callout : {c, plain}) {
    OBJ_Rec<GrCalloutObject>(callout)->styleKey = style_.key;
    // The value 7 is neither of the results expected, so the 1 and the 0 below must come from the
    // state of each label and not from what was stored before.
    OBJ_Rec<GrCalloutObject>(callout)->labelFlags = 7;
    StoreCalloutStyleOverrides(callout, &doc);
  }
  EXPECT_EQ(OBJ_Rec<GrCalloutObject>(c)->labelFlags, 1);
  EXPECT_EQ(OBJ_Rec<GrCalloutObject>(plain)->labelFlags, 0);
  // The table was allocated for a record on the stack, so nothing else releases it when the test
  // ends.
  DisposeCalloutStyleTable(doc.tables.calloutStyles);
}

// Fitted frame around "A" at 12 points (6 points wide, 12 high in the test
// font) with margin 2: the extent in millimetres plus 4 each way, white,
// without outline; without a text no shape at all.
TEST_F(CalloutTest, FittedShapeIsTheLabelExtentPlusTheMargins) {
  GrObjectHandle c = Make(u"A");
  ASSERT_EQ(CreateCalloutShape(c, &style_, nullptr, kCalloutShapeFitted), 0);
  GrObjectHandle shape = FindCalloutShape(c);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(OBJ_Type(shape), GROBJ_RECTANGLE);
  const FloatBounds3D b = OBJ_Bounds(shape);
  // The margin counts on both sides, 2 x 2 = 4, and is already in millimetres, while the 6 points
  // of text are divided by kPt first.
  EXPECT_NEAR(b.maxX - b.minX, 6 / kPt + 4, 1e-3);
  EXPECT_NEAR(b.maxY - b.minY, 12 / kPt + 4, 1e-3);
  EXPECT_EQ(OBJ_SegStyle(shape, 0).pen, kNoKey);
  EXPECT_EQ(OBJ_Fill(shape)->kind, kFillSolid);
  EXPECT_EQ(OBJ_Fill(shape)->color.reference, kColorKeyWhite);

  GrObjectHandle bare = NewCalloutObject(1);
  objects_.push_back(bare);
  const FloatPoint3D a{0, 0, 0}, b2{5, 0, 0};
  AddChildren(bare, NewLineObject(&a, &b2, nullptr), false);
  // A callout that has a child but no text gives status 0 and simply no shape. The callout without
  // any children below gives kErrBadHandle.
  EXPECT_EQ(CreateCalloutShape(bare, &style_, nullptr, kCalloutShapeFitted), 0);
  EXPECT_EQ(FindCalloutShape(bare), nullptr);
  GrObjectHandle empty = NewCalloutObject(1);
  objects_.push_back(empty);
  EXPECT_EQ(CreateCalloutShape(empty, &style_, nullptr, kCalloutShapeCircle), kErrBadHandle);
}

// A point count of -1 marks the ellipse, whose points are not counted. The pen is checked for
// every kind, since each kind builds its own object.
TEST_F(CalloutTest, ShapeKindsMakeTheirObjectsWithTheStylesPen) {
  struct Case {
    int32_t kind;
    int type;
    int32_t points;
  } cases[] = {{kCalloutShapeCircle, GROBJ_ELLIPSE, -1}, {kCalloutShapeTriangle90, GROBJ_POLYGON, 3},
               {kCalloutShapeTriangle270, GROBJ_POLYGON, 3}, {kCalloutShapePentagon, GROBJ_POLYGON, 5},
               {kCalloutShapeHexagon, GROBJ_POLYGON, 6}, {kCalloutShapeRectangle, GROBJ_RECTANGLE, 4}};
  for (const Case& k : cases) {
    GrObjectHandle c = Make(u"1");
    ASSERT_EQ(CreateCalloutShape(c, &style_, nullptr, k.kind), 0) << k.kind;
    GrObjectHandle s = FindCalloutShape(c);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(OBJ_Type(s), k.type);
    if (k.points > 0) EXPECT_EQ(OBJ_PointCount(s), k.points);
    const FloatBounds3D b = OBJ_Bounds(s);
    EXPECT_NEAR(b.maxX - b.minX, k.kind == kCalloutShapeRectangle || k.kind == kCalloutShapeCircle ? 10 : 0, 10)
        << k.kind;
    const int32_t pen = OBJ_SegStyle(s, 0).pen;
    EXPECT_EQ(pen, 2) << k.kind;
  }
  // A second shape replaces the first.
  GrObjectHandle c = Make(u"1");
  ASSERT_EQ(CreateCalloutShape(c, &style_, nullptr, kCalloutShapeCircle), 0);
  GrObjectHandle first = FindCalloutShape(c);
  ASSERT_EQ(CreateCalloutShape(c, &style_, nullptr, kCalloutShapeRectangle), 0);
  // The old shape must be disposed and not just unlinked, so a handle kept from before the second
  // call is dead.
  EXPECT_FALSE(OBJ_IsLive(first));
  EXPECT_EQ(OBJ_Type(FindCalloutShape(c)), GROBJ_RECTANGLE);
  // An unknown shape kind is refused with an error and is not replaced by a default.
  EXPECT_EQ(CreateCalloutShape(c, &style_, nullptr, 99), kErrBadHandle);
}

// A leader pointing right ends at (50, 20): the circle's attach point (its
// left edge, for the codes (0, 2)) lies on the leader's end and the label
// box is centred in the circle.
TEST_F(CalloutTest, LayoutPutsTheShapeOnTheLeaderEndAndTheLabelInTheShape) {
  // The leader runs in direction 0, which gives the codes (0, 2) and so the left edge as attach
  // point. That edge lies at x = 50 and the circle is 10 wide, so its centre is at 55 and its
  // right edge, also the callout's, at 60.
  const FloatPoint3D from{0, 20, 0}, to{50, 20, 0};
  GrObjectHandle c = Make(u"7", &from, &to);
  ASSERT_EQ(ApplyCalloutStyle(&style_, c, nullptr), 0);
  GrObjectHandle shape = FindCalloutShape(c);
  GrObjectHandle text = FindCalloutText(c);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(OBJ_FirstChild(c), text);
  // With the text first and the leader last, the shape lies between them in the list of children.
  EXPECT_EQ(OBJ_LastInList(OBJ_FirstChild(c)), FindCalloutLeader(c));
  EXPECT_EQ(OBJ_Rec<GrTextObject>(text)->hAlign, 0);
  EXPECT_EQ(OBJ_Rec<GrTextObject>(text)->vAlign, 2);
  const auto* e = OBJ_Rec<GrEllipseObject>(shape);
  EXPECT_NEAR(e->centre.x, 55, 1e-3);
  EXPECT_NEAR(e->centre.y, 20, 1e-3);
  // Label box: the text's horizontal extent; the glyph box of its line.
  const FloatBounds3D tb = OBJ_Bounds(text);
  EXPECT_NEAR((tb.minX + tb.maxX) / 2, 55, 1e-3);
  // The top of the text is 0.8 of the size above the baseline, and the glyph box reaches 0.2 below
  // it. The middle of that box is (9.6 - 2.4) / 2 = 3.6 points above the baseline, and this is
  // what has to meet the circle's centre at y = 20.
  const double baseline = tb.maxY - 0.8 * 12 / kPt;
  EXPECT_NEAR(baseline + (0.8 * 12 - 0.2 * 12) / 2 / kPt, 20, 1e-3);
  // The leader took the style's pen.
  EXPECT_EQ(OBJ_SegStyle(FindCalloutLeader(c), 0).pen, 1);
  // The callout's bounds hold all three.
  const FloatBounds3D cb = OBJ_Bounds(c);
  EXPECT_NEAR(cb.minX, 0, 1e-3);
  EXPECT_NEAR(cb.maxX, 60, 1e-3);
}

TEST_F(CalloutTest, TransformedCalloutsAreLaidOutAgainAtTheirLeader) {
  DocumentRecord doc;
  std::memset(&doc, 0, sizeof(doc));
  ASSERT_TRUE(AppendCalloutStyle(&doc.tables, &style_));
  // TransformObject takes no document, so the scope has to make this one current for the new
  // layout to find the style.
  ObjDocumentScope scope(&doc);
  const FloatPoint3D from{0, 20, 0}, to{50, 20, 0};
  // A quarter turn makes the leader point up: the label takes the
  // alignment of that direction, unless the layout is left alone.
  const Matrix3 turn = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  for (bool keep : {false, true}) {
    GrObjectHandle c = Make(u"7", &from, &to);
    // Without a style argument the callout's style is looked up in the document's table.
    ASSERT_EQ(ApplyCalloutStyle(nullptr, c, &doc), 0);
    const auto* t = OBJ_Rec<GrTextObject>(FindCalloutText(c));
    ASSERT_EQ(std::make_pair(t->hAlign, t->vAlign), std::make_pair(int8_t{0}, int8_t{2}));
    MTX_SetCurrent3(&turn);
    ASSERT_EQ(TransformObject(nullptr, c, false, kXformGeometry | (keep ? kXformKeepSpecial : 0)), kNoErr);
    // The current matrix is shared state; without the identity the turn would still be set in the
    // second pass and in later tests.
    MTX_SetCurrent3(&kIdentityMatrix3);
    t = OBJ_Rec<GrTextObject>(FindCalloutText(c));
    EXPECT_EQ(std::make_pair(t->hAlign, t->vAlign), keep ? std::make_pair(int8_t{0}, int8_t{2})
                                                         : std::make_pair(int8_t{1}, int8_t{3}));
    if (!keep) {
      const auto* e = OBJ_Rec<GrEllipseObject>(FindCalloutShape(c));
      // The turn maps (x, y) to (-y, x), so the leader's end moves from (50, 20) to (-20, 50). It
      // now points up, the shape is held at its bottom edge, and the radius of 5 puts the centre
      // at y = 55.
      EXPECT_NEAR(e->centre.x, -20, 1e-3);  // still on the turned leader's end
      EXPECT_NEAR(e->centre.y, 55, 1e-3);
    }
  }
  DisposeCalloutStyleTable(doc.tables.calloutStyles);
}

// The leader points straight up, which with placement 1 would put the shape's bottom edge on its
// end. With placement 0 the direction has no effect: the shape's centre lies on (0, 30) and the
// text is centred.
TEST_F(CalloutTest, WithoutPlacementTheShapeCentresOnTheLeaderEnd) {
  style_.placement = 0;
  style_.shapeKind = kCalloutShapeRectangle;
  const FloatPoint3D from{0, 0, 0}, to{0, 30, 0};
  GrObjectHandle c = Make(u"7", &from, &to);
  ASSERT_EQ(ApplyCalloutStyle(&style_, c, nullptr), 0);
  const FloatBounds3D b = OBJ_Bounds(FindCalloutShape(c));
  EXPECT_NEAR((b.minX + b.maxX) / 2, 0, 1e-3);
  EXPECT_NEAR((b.minY + b.maxY) / 2, 30, 1e-3);
  EXPECT_EQ(OBJ_Rec<GrTextObject>(FindCalloutText(c))->hAlign, 1);
}

// A new callout holds the marker in its own fields, so only the three set here override the style.
// Width 10, leader pen 1 and font 1 come through from the style, which shows that the text
// attributes are merged field by field and not as a block.
TEST_F(CalloutTest, OverridesReplaceTheStyleUnlessTheyHoldTheMarker) {
  GrObjectHandle c = Make(u"1");
  auto* r = OBJ_Rec<GrCalloutObject>(c);
  r->shapeKind = kCalloutShapeHexagon;
  r->margin = 5;
  r->text.styleInfo.style.size = 30;
  CalloutStyle out;
  ASSERT_TRUE(ResolveCalloutStyle(&style_, c, nullptr, &out));
  EXPECT_EQ(out.shapeKind, kCalloutShapeHexagon);
  EXPECT_FLOAT_EQ(out.margin, 5);
  EXPECT_FLOAT_EQ(out.shapeWidth, 10);
  EXPECT_EQ(out.leaderPen, 1);
  EXPECT_FLOAT_EQ(out.text.styleInfo.style.size, 30);
  EXPECT_EQ(out.text.styleInfo.style.fontId, 1);
  // With neither a style nor a document there is nothing to resolve against. An object that is not
  // a callout is refused as well, even with a valid style.
  EXPECT_FALSE(ResolveCalloutStyle(nullptr, c, nullptr, &out));
  EXPECT_FALSE(ResolveCalloutStyle(&style_, FindCalloutText(c), nullptr, &out));
}

TEST_F(CalloutTest, AttachPointsMeetTheOutline) {
  GrObjectHandle c = Make(u"1");
  ASSERT_EQ(CreateCalloutShape(c, &style_, nullptr, kCalloutShapeRectangle), 0);
  GrObjectHandle s = FindCalloutShape(c);  // 10 x 6 around (0, -something)
  const FloatBounds3D b = OBJ_Bounds(s);
  const float cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
  struct Case {
    int16_t h, v;
    float x, y;
  } cases[] = {{0, 2, b.minX, cy}, {-1, 2, b.maxX, cy}, {1, 3, cx, b.minY}, {1, 1, cx, b.maxY}};
  for (const Case& k : cases) {
    FloatPoint p{};
    ShapeAttachPoint(s, k.h, k.v, kCalloutShapeRectangle, &p);
    EXPECT_NEAR(p.x, k.x, 1e-3) << k.h << " " << k.v;
    EXPECT_NEAR(p.y, k.y, 1e-3) << k.h << " " << k.v;
  }
  // Without the renderer's intersections nothing meets: (0, 0).
  ObjectHooks h = *OBJ_GetHooks();
  h.intersectObjects = nullptr;
  OBJ_SetHooks(&h);
  // Starting from 9 shows that the call itself writes the zeros when it finds no intersection.
  FloatPoint p{9, 9};
  ShapeAttachPoint(s, 0, 2, kCalloutShapeRectangle, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

}  // namespace
