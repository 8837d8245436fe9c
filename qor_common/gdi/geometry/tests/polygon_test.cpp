// Integer polygons in Handles, and the float polygon test.
#include "qor_common/gdi/geometry/polygon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Found by argument lookup from std::vector's ==, so outside the unnamed namespace.
static bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

namespace {

// Owns a polygon handle for one test.
struct Poly {
  // GEO_NewPolygon leaves the handle as it was when it fails, so null here means that no polygon
  // was made.
  PolygonHandle h = nullptr;
  explicit Poly(std::vector<Point> pts) {
    // A constructor cannot use the ASSERT macros, which return from the enclosing function with a
    // void expression, so a failure is recorded and the test goes on.
    EXPECT_EQ(GEO_NewPolygon(static_cast<int32_t>(pts.size()), &h, pts.data()), 0);
  }
  // Each Poly disposes its handle, so a Poly must not be copied: both copies would dispose the
  // same one.
  ~Poly() { SL_DisposeHandle(h); }
  // Copies the points out, so the result stays usable after the handle changes. It takes the count
  // from the header as it stands and must not be called once a test has overstated it.
  std::vector<Point> points() const {
    const PolygonHeader* hdr = GEO_PolygonHeader(h);
    const Point* p = GEO_PolygonPoints(h);
    return {p, p + hdr->count};
  }
  // Returns the stored bounds without recomputing them, which lets tests see whether an operation
  // kept them up to date.
  Rect bounds() const { return GEO_PolygonHeader(h)->bounds; }
};

void ExpectRect(const Rect& r, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.bottom, bottom);
  EXPECT_EQ(r.right, right);
}

const std::vector<Point> kOpenTriangle = {{0, 0}, {10, 0}, {10, 10}};
const std::vector<Point> kClosedTriangle = {{0, 0}, {10, 0}, {10, 10}, {0, 0}};
const std::vector<Point> kClosedSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

TEST(Polygon, PointInPolygonTestsThePixelCentre) {
  struct {
    const char* what;
    const std::vector<Point>* outline;
    Point p;
    // The pixel (2, 8) is tested at (2.5, 8.5), counting edges to its right. The open triangle has
    // one there, x = 10, so the pixel is inside; closing it adds the diagonal at x = 8.5, which
    // makes two and puts it outside. The pixel (10, 5) fails because its centre is at 10.5.
    bool inside;
  } cases[] = {
      // No closing edge is added: the open outline's one crossing counts.
      {"open triangle", &kOpenTriangle, {2, 8}, true},
      {"closed triangle", &kClosedTriangle, {2, 8}, false},
      {"closed triangle, inside", &kClosedTriangle, {8, 2}, true},
      {"square corner pixel", &kClosedSquare, {0, 0}, true},
      {"square middle", &kClosedSquare, {5, 5}, true},
      {"right edge: centre beyond it", &kClosedSquare, {10, 5}, false},
      {"bottom right corner", &kClosedSquare, {10, 10}, false},
      {"outside the bounds", &kClosedSquare, {11, 5}, false},
      {"above", &kClosedSquare, {5, -1}, false},
  };
  for (const auto& c : cases) {
    Poly poly(*c.outline);
    EXPECT_EQ(GEO_PtInPolygon(poly.h, &c.p), c.inside) << c.what;
  }
  Poly one({{3, 3}});
  const Point p = {3, 3};
  // A single point encloses nothing, not even itself.
  EXPECT_FALSE(GEO_PtInPolygon(one.h, &p));
  EXPECT_FALSE(GEO_PtInPolygon(nullptr, &p));
  EXPECT_FALSE(GEO_PtInPolygon(one.h, nullptr));
}

TEST(Polygon, GrowAndShrink) {
  Poly sq({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ASSERT_EQ(GEO_GrowPolygon(sq.h), 0);
  // Points move one unit away from the centre of the bounds on each axis: around 5, 0 becomes -1
  // and 10 becomes 11.
  EXPECT_EQ(sq.points(), (std::vector<Point>{{-1, -1}, {11, -1}, {11, 11}, {-1, 11}}));
  ExpectRect(sq.bounds(), -1, -1, 11, 11);
  ASSERT_EQ(GEO_ShrinkPolygon(sq.h), 0);
  // The first call undoes the growth and the second goes one unit further in, to 1..9.
  ASSERT_EQ(GEO_ShrinkPolygon(sq.h), 0);
  EXPECT_EQ(sq.points(), (std::vector<Point>{{1, 1}, {9, 1}, {9, 9}, {1, 9}}));
  ExpectRect(sq.bounds(), 1, 1, 9, 9);

  // Points on a centre line stay on that axis.
  Poly diamond({{5, 0}, {10, 5}, {5, 10}, {0, 5}});
  GEO_GrowPolygon(diamond.h);
  EXPECT_EQ(diamond.points(), (std::vector<Point>{{5, -1}, {11, 5}, {5, 11}, {-1, 5}}));

  // One pixel wide: shrinking must not swap the two sides.
  Poly thin({{0, 0}, {1, 0}, {1, 6}, {0, 6}});
  // Moving both sides inward would turn x = 0 and 1 into 1 and 0, so x stays while y shrinks from
  // 0..6 to 1..5.
  GEO_ShrinkPolygon(thin.h);
  EXPECT_EQ(thin.points(), (std::vector<Point>{{0, 1}, {1, 1}, {1, 5}, {0, 5}}));
  ExpectRect(thin.bounds(), 1, 0, 5, 1);

  EXPECT_EQ(GEO_GrowPolygon(nullptr), kErrBadHandle);
  EXPECT_EQ(GEO_ShrinkPolygon(nullptr), kErrBadHandle);
}

TEST(Polygon, NewSetAndPointAccess) {
  PolygonHandle h = nullptr;
  EXPECT_EQ(GEO_NewPolygon(-1, &h, nullptr), kErrBadArg);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(GEO_NewPolygon(3, &h, nullptr), 0);
  EXPECT_EQ(GEO_PolygonHeader(h)->count, 3);
  EXPECT_EQ(GEO_PolygonCapacity(h), 3);
  // Preset to a value other than zero, so the zeros below must have come from the polygon.
  Point p = {7, 7};
  GEO_GetPolygonPoint(h, 2, &p);
  EXPECT_TRUE(p == (Point{0, 0}));  // zero-filled

  const Point pts[5] = {{1, 2}, {3, -4}, {5, 6}, {-7, 8}, {9, 0}};
  ASSERT_EQ(GEO_SetPolygon(h, 5, pts), 0);  // grows the handle
  EXPECT_EQ(GEO_PolygonCapacity(h), 5);
  ExpectRect(GEO_PolygonHeader(h)->bounds, -4, -7, 8, 9);
  // Lowering the count with null points changes neither the capacity nor the stored points.
  ASSERT_EQ(GEO_SetPolygon(h, 2, nullptr), 0);  // keeps the room and the points
  EXPECT_EQ(GEO_PolygonCapacity(h), 5);

  const Point q = {100, 100};
  EXPECT_EQ(GEO_SetPolygonPoint(h, &q, 1), 0);
  // Index 2 still has room in the handle, which holds 5, but the count is now 2, and the count is
  // the limit.
  EXPECT_EQ(GEO_SetPolygonPoint(h, &q, 2), kErrBadHandle);  // beyond the count
  EXPECT_EQ(GEO_SetPolygonPoint(h, &q, -1), kErrBadHandle);
  EXPECT_EQ(GEO_SetPolygonPoint(nullptr, &q, 0), kErrBadHandle);
  p = {7, 7};
  GEO_GetPolygonPoint(h, 2, &p);
  EXPECT_TRUE(p == (Point{7, 7}));  // untouched
  GEO_GetPolygonPoint(h, 1, &p);
  EXPECT_TRUE(p == q);
  // The stored bounds are not recomputed by a point change...
  ExpectRect(GEO_PolygonHeader(h)->bounds, -4, -7, 8, 9);
  // ...until asked, into a Rect or into the header.
  Rect r;
  ASSERT_EQ(GEO_CalcPolygonBounds(h, &r), 0);
  // The two points in use are (1, 2) and (100, 100), which gives top 2 and left 1.
  ExpectRect(r, 2, 1, 100, 100);
  ASSERT_EQ(GEO_CalcPolygonBounds(h, nullptr), 0);
  ExpectRect(GEO_PolygonHeader(h)->bounds, 2, 1, 100, 100);
  GEO_SetPolygon(h, 1, nullptr);
  GEO_CalcPolygonBounds(h, &r);
  ExpectRect(r, 2, 1, 2, 1);  // one point: that point

  EXPECT_EQ(GEO_SetPolygon(nullptr, 1, pts), kErrBadHandle);
  EXPECT_EQ(GEO_SetPolygon(h, -2, pts), kErrBadArg);
  EXPECT_EQ(GEO_CalcPolygonBounds(nullptr, &r), kErrBadHandle);
  SL_DisposeHandle(h);
}

// A global, because the allocator table takes plain function pointers, which cannot carry state of
// their own.
bool gFailAlloc = false;
void* TestAlloc(size_t n) { return gFailAlloc ? nullptr : std::malloc(n); }
// Returning null without touching p matches the C rule that a failed realloc leaves the old block
// valid.
void* TestRealloc(void* p, size_t n) { return gFailAlloc ? nullptr : std::realloc(p, n); }
void TestFree(void* p) { std::free(p); }
const SL_Allocator kTestAllocator = {TestAlloc, TestRealloc, TestFree};

TEST(Polygon, FailedGrowthKeepsTheOldPoints) {
  // Installed before the polygon is made and removed after the inner block has destroyed it, so
  // that its memory is released through the same allocator that supplied it.
  const SL_Allocator* old = SL_SetAllocator(&kTestAllocator);
  {
    Poly poly(kClosedSquare);
    const Point more[8] = {};
    gFailAlloc = true;
    EXPECT_EQ(GEO_SetPolygon(poly.h, 8, more), kErrMemory);
    PolygonHandle other = nullptr;
    EXPECT_EQ(GEO_NewPolygon(4, &other, nullptr), kErrMemory);
    EXPECT_EQ(other, nullptr);
    // Cleared before the block ends, so that nothing done while the polygon is destroyed meets a
    // failing allocator.
    gFailAlloc = false;
    EXPECT_EQ(poly.points(), kClosedSquare);
  }
  SL_SetAllocator(old);
}

TEST(Polygon, DamagedCountStaysInsideTheHandle) {
  Poly poly(kClosedSquare);
  // The handle has room for 5 points, so the calls below must limit themselves to that room
  // instead of the count.
  GEO_PolygonHeader(poly.h)->count = 1000;  // claims far more than it holds
  const Point p = {5, 5};
  EXPECT_TRUE(GEO_PtInPolygon(poly.h, &p));
  Rect r;
  EXPECT_EQ(GEO_CalcPolygonBounds(poly.h, &r), 0);
  ExpectRect(r, 0, 0, 10, 10);
  Point q = {-1, -1};
  GEO_GetPolygonPoint(poly.h, 999, &q);
  // Index 999 is below the claimed count but beyond the room, so q keeps its preset value.
  EXPECT_EQ(q.x, -1);
  EXPECT_EQ(GEO_GrowPolygon(poly.h), 0);
}

TEST(Polygon, FloatPolygonIsClosed) {
  // A triangle given without repeating its first point.
  const FloatPoint tri[3] = {{0, 0}, {10, 0}, {10, 10}};
  struct {
    FloatPoint p;
    bool inside;
  } cases[] = {
      {{8, 2}, true},
      {{2, 8}, false},  // beyond the closing edge
      {{11, 5}, false},
      {{5, -0.5f}, false},
      {{9.99f, 0.0f}, true},   // the bottom edge belongs to the polygon
      {{5, 10}, false},        // the top vertex's y does not
  };
  for (const auto& c : cases)
    EXPECT_EQ(GEO_PtInFloatPolygon(&c.p, 3, tri), c.inside) << c.p.x << "," << c.p.y;
  const FloatPoint p = {1, 1};
  // With a count of 0 nothing is inside, even though the array itself holds points.
  EXPECT_FALSE(GEO_PtInFloatPolygon(&p, 0, tri));
}

}  // namespace
