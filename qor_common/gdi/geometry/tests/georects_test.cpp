// Integer rectangles and float bounds.
#include "qor_common/gdi/geometry/georects.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks integer rectangles and float bounds against literal edges. Rect literals are written top,
// left, bottom, right and FloatBounds literals minY, minX, maxY, maxX, while points are x, y, so
// the order must be watched when adding cases. Rect results go through a matcher that prints both
// rectangles on a mismatch; bounds are checked edge by edge. Several helpers change their argument
// in place, and later expectations in a test then build on the changed value.
bool Same(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

::testing::AssertionResult RectIs(const Rect& r, Rect e) {
  // Returning an AssertionResult lets EXPECT_TRUE print both rectangles; a plain bool would only
  // report false.
  if (Same(r, e)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << r.top << "," << r.left << "," << r.bottom
                                       << "," << r.right << " want " << e.top << "," << e.left
                                       << "," << e.bottom << "," << e.right;
}

TEST(GeoRects, PointsEdgesAndEmptiness) {
  const Rect r = {0, 0, 10, 20};
  struct {
    Point p;
    // The right and bottom edges belong to the rectangle: (20, 10) is in, (21, 5) is one past the
    // right edge.
    bool in;
  } pts[] = {{{20, 5}, true}, {{0, 0}, true}, {{20, 10}, true}, {{21, 5}, false}, {{5, -1}, false}};
  for (const auto& c : pts) EXPECT_EQ(GEO_PtInRect(&r, &c.p), c.in) << c.p.x << "," << c.p.y;
  const Point far = {25, 5};
  // far lies 5 to the right of the edge at 20, so a tolerance of 5 just reaches it (20 + 5 = 25)
  // and 4 does not.
  EXPECT_TRUE(GEO_PtNearRect(&r, &far, 5));
  EXPECT_FALSE(GEO_PtNearRect(&r, &far, 4));
  // A huge tolerance must not wrap the grown edges around.
  const Rect edge = {0, 0, 10, std::numeric_limits<int32_t>::max()};
  // In 32 bits the bottom edge 10 + 2147483647 would wrap to -2147483639 and far, which is inside
  // edge even without a tolerance, would be rejected.
  EXPECT_TRUE(GEO_PtNearRect(&edge, &far, std::numeric_limits<int32_t>::max()));

  const Rect flat = {5, 0, 5, 10};
  EXPECT_TRUE(GEO_EmptyRect(&flat));
  EXPECT_FALSE(GEO_EmptyRect(&r));
  EXPECT_TRUE(GEO_IsWideOpenRect(&kWideOpenRect));
  EXPECT_FALSE(GEO_IsWideOpenRect(&r));

  Rect s;
  // The first two arguments are the y values and the last two the x values, each pair in either
  // order: 9 and 3 give top 3 and bottom 9, 7 and -2 give left -2 and right 7. GEO_SetBounds takes
  // its arguments in a different order.
  GEO_SetRectFromPoints(9, 3, 7, -2, &s);
  EXPECT_TRUE(RectIs(s, {3, -2, 9, 7}));
  Point p = {-5, 50};
  GEO_PinPointInRect(&r, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 10);
}

TEST(GeoRects, SectUnionAndTouch) {
  const Rect a = {0, 0, 10, 10}, b = {10, 0, 20, 10}, c = {5, 5, 15, 15};
  Rect out;
  // The shared edge at y = 10 has no area, and the result is the zero rectangle rather than {10,
  // 0, 10, 10}.
  GEO_SectRect(&a, &b, &out);  // only touching
  EXPECT_TRUE(RectIs(out, {0, 0, 0, 0}));
  EXPECT_TRUE(GEO_RectsTouch(&a, &b));
  GEO_SectRect(&a, &c, &out);
  EXPECT_TRUE(RectIs(out, {5, 5, 10, 10}));
  const Rect apart = {11, 0, 20, 10};
  EXPECT_FALSE(GEO_RectsTouch(&a, &apart));
  GEO_UnionRect(&a, &c, &out);
  EXPECT_TRUE(RectIs(out, {0, 0, 15, 15}));
  const Rect zero = {0, 0, 0, 0};
  // The zero rectangle counts as the point (0, 0), so the union reaches back to the origin instead
  // of starting at (5, 5).
  GEO_UnionRect(&zero, &c, &out);  // no special case for the empty Rect
  EXPECT_TRUE(RectIs(out, {0, 0, 15, 15}));
}

TEST(GeoRects, MapRect) {
  struct {
    const char* what;
    // In the halving row -3 * 5 / 10 = -1.5, which truncates to -1 and rounds to -2. In the row
    // without height, bottom 1 is scaled by 4 / 1 to 4. In the last row 4 * 2147483647 does not
    // fit and stops at the largest int32_t.
    Rect dst, src, r, truncated, rounded;
  } cases[] = {
      {"same size moves", {100, 200, 110, 210}, {0, 0, 10, 10}, {1, 2, 3, 4}, {101, 202, 103, 204},
       {101, 202, 103, 204}},
      {"halving truncates toward zero", {0, 0, 5, 5}, {0, 0, 10, 10}, {-3, -3, 3, 3},
       {-1, -1, 1, 1}, {-2, -2, 2, 2}},
      {"source without height counts it as 1", {0, 0, 4, 10}, {0, 0, 0, 10}, {0, 0, 1, 5},
       {0, 0, 4, 5}, {0, 0, 4, 5}},
      {"huge scale saturates", {0, 0, std::numeric_limits<int32_t>::max(), 1}, {0, 0, 1, 1},
       {0, 0, 4, 1}, {0, 0, std::numeric_limits<int32_t>::max(), 1},
       {0, 0, std::numeric_limits<int32_t>::max(), 1}},
  };
  for (const auto& c : cases) {
    // Both functions map in place, so each needs its own copy of the input.
    Rect t = c.r, r = c.r;
    GEO_MapRect(&c.dst, &c.src, &t);
    GEO_MapRectRounded(&c.dst, &c.src, &r);
    EXPECT_TRUE(RectIs(t, c.truncated)) << c.what;
    EXPECT_TRUE(RectIs(r, c.rounded)) << c.what;
  }
}

TEST(GeoBounds, BuildAndTest) {
  FloatBounds b = kEmptyFloatBounds;
  EXPECT_FALSE(GEO_BoundsValid(&b));
  const FloatPoint p = {3, -2};
  GEO_ExtendBounds(&p, &b);
  EXPECT_TRUE(GEO_BoundsValid(&b));
  // A single point gives valid bounds with no extent: minimum and maximum are equal on both axes.
  EXPECT_FALSE(GEO_BoundsNonEmpty(&b));
  EXPECT_EQ(b.minX, 3.0f);
  EXPECT_EQ(b.maxX, 3.0f);
  EXPECT_EQ(b.minY, -2.0f);
  EXPECT_EQ(b.maxY, -2.0f);

  GEO_SetBounds(5, 4, 1, 2, &b);  // y1, x1, y2, x2
  EXPECT_EQ(b.minY, 1.0f);
  EXPECT_EQ(b.minX, 2.0f);
  EXPECT_EQ(b.maxY, 5.0f);
  EXPECT_EQ(b.maxX, 4.0f);
  const FloatPoint edge = {4, 5}, out = {4.5f, 5};
  EXPECT_TRUE(GEO_PtInBounds(&b, &edge));
  EXPECT_FALSE(GEO_PtInBounds(&b, &out));
  // out is 0.5 beyond maxX = 4, so this also shows that the tolerance is inclusive.
  EXPECT_TRUE(GEO_PtNearBounds(0.5, &b, &out));

  const FloatBounds inner = {1, 2, 5, 3};
  EXPECT_TRUE(GEO_BoundsContain(&b, &inner));       // shares edges
  EXPECT_FALSE(GEO_BoundsInside(0, &b, &inner));    // not strictly inside
  EXPECT_TRUE(GEO_BoundsInside(0.01, &b, &inner));  // inside the grown bounds

  // Shares only the corner x = 4, y = 5 with b, which still counts as overlapping.
  const FloatBounds touching = {5, 4, 6, 7};
  EXPECT_TRUE(GEO_BoundsOverlap(&b, &touching));
  FloatBounds s;
  const FloatBounds apart = {7, 8, 9, 9};
  GEO_SectBounds(&b, &apart, &s);
  // Disjoint inputs leave an inverted result, here minY 7 above maxY 5, so callers must test
  // validity before using it.
  EXPECT_FALSE(GEO_BoundsValid(&s));
  GEO_UnionBounds(&b, &apart, &s);
  EXPECT_EQ(s.minY, 1.0f);
  EXPECT_EQ(s.maxX, 9.0f);

  // The offset is x first, then y: minX goes from 2 to 12 and maxY from 5 to 4.
  GEO_OffsetBounds(&b, 10, -1);
  EXPECT_EQ(b.minX, 12.0f);
  EXPECT_EQ(b.maxY, 4.0f);
  const FloatBounds target = {0, 0, 2, 2};
  GEO_CenterBoundsOn(&b, &target);
  // The target is centred on (1, 1), and minimum plus maximum is twice the centre. The width must
  // stay 14 - 12 = 2.
  EXPECT_FLOAT_EQ(b.minX + b.maxX, 2.0f);
  EXPECT_FLOAT_EQ(b.minY + b.maxY, 2.0f);
  EXPECT_FLOAT_EQ(b.maxX - b.minX, 2.0f);
}

TEST(GeoBounds, CornersPointsAndFrames) {
  const FloatBounds b = {1, 2, 3, 4};
  FloatPoint tl, tr, br, bl;
  GEO_GetBoundsCorners(&tl, &tr, &br, &bl, &b);
  // y grows upward here: the top corners take maxY = 3 and the bottom ones minY = 1.
  EXPECT_EQ(tl.x, 2.0f);
  EXPECT_EQ(tl.y, 3.0f);
  EXPECT_EQ(br.x, 4.0f);
  EXPECT_EQ(br.y, 1.0f);

  const FloatPoint p1 = {1, 1}, p2 = {-1, 5}, p3 = {100, 100};
  FloatBounds ob;
  GEO_BoundsOfPoints(&ob, {&p1, &p2, nullptr, &p3});  // stops at the null
  EXPECT_EQ(ob.minX, -1.0f);
  EXPECT_EQ(ob.maxX, 1.0f);
  EXPECT_EQ(ob.maxY, 5.0f);
  GEO_BoundsOfPoints(&ob, {});
  EXPECT_EQ(ob.minX, kEmptyBoundsMin);

  // Top-left corners correspond; the destination is twice the size.
  const FloatBounds src = {0, 0, 10, 10}, dst = {100, 200, 120, 220};
  FloatBounds m = {0, 0, 5, 5};
  GEO_MapBounds(&src, &dst, &m);
  EXPECT_FLOAT_EQ(m.minY, 100);
  EXPECT_FLOAT_EQ(m.maxY, 110);
  EXPECT_FLOAT_EQ(m.minX, 200);
  EXPECT_FLOAT_EQ(m.maxX, 210);
  // A source line (no height) moves without scaling instead of dividing by 0.
  const FloatBounds line = {5, 0, 5, 10};
  FloatBounds n = {5, 0, 5, 10};
  GEO_MapBounds(&line, &dst, &n);
  // Top means maxY, so the line at y = 5 lands on the destination's maxY, 120. x still has a width
  // to scale by: 200 + 10 * 20 / 10 = 220.
  EXPECT_FLOAT_EQ(n.minY, 120);
  EXPECT_FLOAT_EQ(n.maxX, 220);
}

TEST(GeoBounds, ThreeD) {
  FloatBounds3D b;
  GEO_EmptyBounds3D(&b);
  EXPECT_EQ(b.maxZ, kEmptyBoundsMax);  // maximum z comes before minimum z
  EXPECT_EQ(b.minZ, kEmptyBoundsMin);
  const FloatPoint3D p = {1, 2, 3}, q = {-1, 5, -3};
  GEO_ExtendBounds3D(&p, &b);
  FloatBounds3D c = kEmptyFloatBounds3D, u;
  GEO_ExtendBounds3D(&q, &c);
  // Each input holds a single point, so the six edges show which of the two supplied them: minX
  // and minZ come from q, maxX and maxZ from p.
  GEO_UnionBounds3D(&b, &c, &u);
  EXPECT_EQ(u.minX, -1.0f);
  EXPECT_EQ(u.maxX, 1.0f);
  EXPECT_EQ(u.minY, 2.0f);
  EXPECT_EQ(u.maxY, 5.0f);
  EXPECT_EQ(u.minZ, -3.0f);
  EXPECT_EQ(u.maxZ, 3.0f);
}

}  // namespace
