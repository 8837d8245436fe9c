// The view's fit: a drawing extent shown whole and centred in a client size;
// empty or inverted extents and empty client areas change nothing (no
// division by an empty size).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/frontend/feview.h"

namespace {

TEST(ViewFit, ScalesAndCentres) {
  double s = 0, x = 0, y = 0;
  // 200 x 100 world units into 800 x 600: width limits, 4 px a unit, 100 px above and below.
  ASSERT_TRUE(FE_FitExtent(FloatBounds{0, 0, 100, 200}, 800, 600, &s, &x, &y));
  EXPECT_DOUBLE_EQ(s, 4);
  EXPECT_DOUBLE_EQ(x, 0);
  EXPECT_DOUBLE_EQ(y, 100);
  // Half the width: half the scale, still centred.
  ASSERT_TRUE(FE_FitExtent(FloatBounds{0, 0, 100, 200}, 400, 600, &s, &x, &y));
  EXPECT_DOUBLE_EQ(s, 2);
  EXPECT_DOUBLE_EQ(y, 200);
  // Height limits.
  ASSERT_TRUE(FE_FitExtent(FloatBounds{-50, 10, 50, 20}, 800, 600, &s, &x, &y));
  EXPECT_DOUBLE_EQ(s, 6);
  EXPECT_DOUBLE_EQ(x, 370);
}

TEST(ViewFit, EmptyExtentsAndWindowsChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    FloatBounds extent;
    int32_t w, h;
  } cases[] = {
      {{0, 0, 0, 0}, 800, 600},        {{0, 0, 100, 0}, 800, 600},
      {{0, 0, 0, 100}, 800, 600},      {{10, 10, 0, 0}, 800, 600},
      {{1e31f, 1e31f, -1e31f, -1e31f}, 800, 600},  // the empty bounds
      {{0, 0, nan, 100}, 800, 600},    {{0, 0, 100, 100}, 0, 600},
      {{0, 0, 100, 100}, 800, -1},
  };
  for (const Case& c : cases) {
    double s = 7, x = 8, y = 9;
    EXPECT_FALSE(FE_FitExtent(c.extent, c.w, c.h, &s, &x, &y));
    EXPECT_EQ(s, 7);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 9);
  }
}

}  // namespace
