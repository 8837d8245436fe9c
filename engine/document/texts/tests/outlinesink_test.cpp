// Glyph outlines into path objects through the outline sink: a letter and
// its counter become one filled path whose bridge keeps the hole; glyphs
// whose contours do not overlap stay apart.
#include <gtest/gtest.h>

#include <vector>

#include "engine/document/texts/outlinesink.h"
#include "engine/document/texts/tests/texttest.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/outlinetext.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// Even-odd test of a point against the closed polygon of a path's start and
// node end points (the curves' ends lie on the outline).
bool InsideEvenOdd(GrObjectHandle path, double x, double y) {
  const auto* rec = OBJ_Rec<GrBezierObject>(path);
  const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(path));
  std::vector<FloatPoint3D> pts{rec->start};
  for (int32_t i = 0; i < OBJ_PointCount(path); ++i) pts.push_back(nodes[i].end);
  bool inside = false;
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const FloatPoint3D& a = pts[i];
    const FloatPoint3D& b = pts[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

class OutlineSink : public ::testing::Test {
 protected:
  GPort port = nullptr;
  void SetUp() override {
    const Rect r{0, 0, 200, 300};
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetPort(port);
    MAP_SetWorldToDevice(0, 0, 1);  // drawing x = device x, drawing y = -device y
  }
  void TearDown() override {
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
  // The paths of the text in 72-point DejaVu Sans at device (10, 150).
  GrObjectHandle Convert(const char16_t* text, const ColorSpec* colour) {
    TextDrawContext ctx{};
    ctx.text = text;
    ctx.count = static_cast<int16_t>(std::char_traits<char16_t>::length(text));
    ctx.style.fontId = static_cast<uint16_t>(FNT_GetFontID(u"DejaVu Sans"));
    ctx.style.size = 72;
    ctx.matrix = kIdentityMatrix3;
    ctx.scale = 1;
    ctx.originX = 10;
    ctx.originY = 150;
    uintptr_t list = 0;
    OBJ_SetOutlineSink(&ctx, &list, colour);
    EXPECT_EQ(FNT_DrawOutlineText(&ctx, kTextModeOutlines), 0);
    return OBJ_OutlineList(list);
  }
  static int Count(GrObjectHandle list) {
    int n = 0;
    for (GrObjectHandle h = list; h; h = OBJ_Header(h)->next) ++n;
    return n;
  }
};

TEST_F(OutlineSink, LetterOIsOneFilledPathWithItsHole) {
  ASSERT_NE(FNT_GetFontID(u"DejaVu Sans"), -1) << "install fonts-dejavu";
  const ColorSpec red{{1, 0, 0, 0}, kColorRefRGB, 1};
  GrObjectHandle list = Convert(u"O", &red);
  ASSERT_EQ(Count(list), 1) << "outer and inner contour joined";
  EXPECT_EQ(OBJ_Header(list)->type, GROBJ_BEZIER);
  EXPECT_EQ(OBJ_Fill(list)->kind, kFillSolid);
  const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(list));
  EXPECT_EQ(nodes[0].style.pen, kNoKey);
  EXPECT_EQ(nodes[0].style.lineStyle, 1);
  const FloatBounds3D b = OBJ_Bounds(list);
  ASSERT_GT(b.maxX - b.minX, 30);
  ASSERT_GT(b.maxY - b.minY, 30);
  EXPECT_LT(b.maxY, -90);  // above the baseline at device y 150: drawing y -150
  const double cx = (b.minX + b.maxX) / 2, cy = (b.minY + b.maxY) / 2;
  EXPECT_FALSE(InsideEvenOdd(list, cx, cy)) << "the counter stays a hole";
  EXPECT_TRUE(InsideEvenOdd(list, b.minX + 3, cy)) << "the ring is filled";
  EXPECT_FALSE(InsideEvenOdd(list, b.minX - 3, cy));
  OBJ_DisposeList(&list);
}

TEST_F(OutlineSink, ContoursThatDoNotOverlapStayApart) {
  GrObjectHandle list = Convert(u"i", nullptr);
  EXPECT_EQ(Count(list), 2) << "dot and stem";
  for (GrObjectHandle h = list; h; h = OBJ_Header(h)->next)
    EXPECT_NE(OBJ_Fill(h)->kind, kFillSolid) << "no colour, no fill";
  OBJ_DisposeList(&list);
  list = Convert(u"OO", nullptr);
  EXPECT_EQ(Count(list), 2) << "one path a glyph";
  OBJ_DisposeList(&list);
}

TEST_F(OutlineSink, FinishingWithoutAListFreesTheChain) {
  const FloatPoint p{5, 5};
  uintptr_t path = 0;
  ASSERT_TRUE(OutlineBeginPath(&p, &path));
  const FloatPoint q{15, 5};
  ASSERT_TRUE(OutlineLineTo(path, &q));
  EXPECT_FALSE(OutlineFinishPaths(nullptr, &path, 0));  // freed: the leak check would see it
  EXPECT_EQ(path, 0u);
}

}  // namespace
