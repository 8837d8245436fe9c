// The world-to-device mapping.
#include "qor_common/gdi/geometry/worldmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qor_common/gdi/geometry/matrix.h"

namespace {

// Checks the mapping's reset, its point and rectangle conversions in both directions, and its
// screen-scale variants. The mapping is process-wide state, so the fixture resets it to 96 dpi
// before and after each test, and the tests then set the origin and scale they need. Scales are
// small whole numbers, so rounding, the y flip and the limits can be worked out by hand.
class WorldMapTest : public ::testing::Test {
 protected:
  void SetUp() override { MAP_InitTransforms(96); }
  void TearDown() override { MAP_InitTransforms(96); }
};

TEST_F(WorldMapTest, InitResetsEverything) {
  // The matrices, the offset and the mapping are moved off their defaults first, so a reset that
  // skipped one of them shows up below.
  Matrix3 m3 = kIdentityMatrix3;
  m3.m[6] = 5;
  MTX_SetCurrent3(&m3);
  Matrix4 m4 = kIdentityMatrix4;
  m4.m[12] = 5;
  MTX_SetCurrent4(&m4);
  MTX_SetProjectionOffset(3, 4);
  MAP_SetWorldToDevice(10, 20, 3);

  MAP_InitTransforms(0);
  const WorldMapState s = MAP_GetState();
  EXPECT_EQ(s.resolution, 72);
  // 72 / 25.4 = 2.834645669.
  EXPECT_NEAR(s.screenScale, 2.834645669, 1e-9);
  EXPECT_EQ(s.scale, s.screenScale);
  EXPECT_EQ(s.originX, 0.0);
  EXPECT_EQ(s.originY, 0.0);
  MTX_GetCurrent3(&m3);
  MTX_GetCurrent4(&m4);
  EXPECT_EQ(m3.m[6], 0.0);
  EXPECT_EQ(m4.m[12], 0.0);
  EXPECT_EQ(MTX_GetProjectionOffset().x, 0.0f);

  MAP_InitTransforms(-5);
  EXPECT_EQ(MAP_GetState().resolution, 72);
  MAP_InitTransforms(254);
  EXPECT_DOUBLE_EQ(MAP_GetScreenScale(), 10.0);
}

TEST_F(WorldMapTest, DeviceCoordinates) {
  MAP_SetWorldToDevice(0, 0, 10);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct {
    double world;
    // At scale 10, 2.25 lands exactly on 22.5, the tie that must go to 23, or to -23 once y is
    // flipped. 4000 gives 40000, past the clamp but within 32 bits, while 1e12 passes both limits.
    int32_t x, xUnclamped, y, yUnclamped;
  } cases[] = {
      {2.25, 23, 23, -23, -23},
      {-2.25, -23, -23, 23, 23},
      {2.24, 22, 22, -22, -22},
      {1.0, 10, 10, -10, -10},
      {4000, 32500, 40000, -32500, -40000},
      {-4000, -32500, -40000, 32500, 40000},
      {1e12, 32500, kMax, -32500, kMin},
      {-1e12, -32500, kMin, 32500, kMax},
      {nan, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MAP_XToDevice(c.world), c.x) << c.world;
    EXPECT_EQ(MAP_XToDeviceUnclamped(c.world), c.xUnclamped) << c.world;
    EXPECT_EQ(MAP_YToDevice(c.world), c.y) << c.world;
    EXPECT_EQ(MAP_YToDeviceUnclamped(c.world), c.yUnclamped) << c.world;
  }
}

TEST_F(WorldMapTest, PointsBothWays) {
  MAP_SetWorldToDevice(5, 7, 2);
  const FloatPoint w = {6.25f, 3.0f};
  Point d;
  MAP_PointToDevice(&d, &w);
  EXPECT_EQ(d.x, 3);  // 2.5 rounds away from zero
  EXPECT_EQ(d.y, 8);
  FloatPoint back;
  // The trip back starts from the rounded pixel: x = 3 / 2 + 5 = 6.5, not the original 6.25. y was
  // a whole pixel, so it returns exactly.
  MAP_PointToWorld(&back, &d);
  EXPECT_FLOAT_EQ(back.x, 6.5f);
  EXPECT_FLOAT_EQ(back.y, 3.0f);
}

TEST_F(WorldMapTest, Rectangles) {
  MAP_SetWorldToDevice(0, 0, 1);
  const FloatBounds b = {1, 2, 3, 4};  // min y, min x, max y, max x
  Rect r;
  MAP_BoundsToDeviceRect(&r, &b);
  EXPECT_EQ(r.top, -3);  // the maximum y is the top: y turns down
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.bottom, -1);
  EXPECT_EQ(r.right, 4);
  FloatBounds w;
  MAP_RectToWorldBounds(&w, &r);
  EXPECT_EQ(w.minY, 1.0f);
  EXPECT_EQ(w.minX, 2.0f);
  EXPECT_EQ(w.maxY, 3.0f);
  EXPECT_EQ(w.maxX, 4.0f);

  // y runs from -0.99 to -0.01 on the device, so floor gives top -1 and ceiling gives bottom 0.
  const FloatBounds small = {0.01f, 0.01f, 0.99f, 0.99f};
  MAP_BoundsToEnclosingRect(&r, &small);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1);
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.bottom, 0);

  const FloatBounds huge = {-1e20f, -1e20f, 1e20f, 1e20f};
  MAP_BoundsToDeviceRect(&r, &huge);
  EXPECT_EQ(r.left, -32500);
  EXPECT_EQ(r.top, -32500);
  MAP_BoundsToDeviceRectUnclamped(&r, &huge);
  EXPECT_EQ(r.left, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.right, std::numeric_limits<int32_t>::max());
  MAP_BoundsToEnclosingRect(&r, &huge);
  EXPECT_EQ(r.bottom, std::numeric_limits<int32_t>::max());
}

TEST_F(WorldMapTest, ScreenScaleLeavesTheMappingAlone) {
  MAP_InitTransforms(254);  // 10 pixels per millimetre
  // Scale 3 differs from the screen scale 10, so using the wrong one would give right = 3 instead
  // of (2 - 1) * 10 = 10.
  MAP_SetWorldToDevice(1, 0, 3);
  const FloatBounds b = {0, 1, 1, 2};
  Rect r;
  MAP_BoundsToScreenRect(&r, &b);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.top, -10);
  EXPECT_EQ(MAP_GetScale(), 3.0);
  FloatBounds w;
  MAP_ScreenRectToWorldBounds(&w, &r);
  EXPECT_FLOAT_EQ(w.maxX, 2.0f);
  EXPECT_FLOAT_EQ(w.maxY, 1.0f);
}

}  // namespace
