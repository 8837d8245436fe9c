// Decimal rounding, angle normalisation and vectors.
#include "qor_common/gdi/geometry/geomaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Checks the scalar and vector helpers against tables of literal inputs with results worked out by
// hand. Each test keeps its data in locals, so the tests do not depend on their order. Comparisons
// are exact where a helper must hand back its input or a fixed value, and have a tolerance where
// rounding in the last bits is expected.
TEST(GeoMaths, RoundTo) {
  // 2.125 and 0.5 are exact in binary, so these rows are true ties. They fix that halves round
  // away from zero: 2.125 gives 2.13 and -2.125 gives -2.13.
  struct {
    int16_t n;
    double x, expected;
  } cases[] = {
      {2, 2.125, 2.13},
      {2, -2.125, -2.13},
      {0, 0.5, 1},
      {0, -0.5, -1},
      {0, 2.4999, 2},
      {6, 1.0000004999, 1.0},
      {12, 0.1234567890125, 0.123456789013},
      // Large values keep their integer part exactly.
      {2, 4294967296.125, 4294967296.13},
      {3, 9007199254740.0, 9007199254740.0},
      // Digit counts outside the table are refused: the value comes back.
      {13, 1.23456789, 1.23456789},
      {-1, 2.5, 2.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(GEO_RoundTo(c.n, c.x), c.expected) << c.n << " " << c.x;
  // An inf - inf inside the rounding would yield NaN, which compares unequal to everything and
  // fails here.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(GEO_RoundTo(3, inf), inf);
  EXPECT_EQ(GEO_RoundTo(3, -inf), -inf);

  EXPECT_DOUBLE_EQ(GEO_CeilTo(2, 1.231), 1.24);
  // Ceiling moves toward positive infinity, so the magnitude of a negative value shrinks: -1.239
  // gives -1.23, not -1.24.
  EXPECT_DOUBLE_EQ(GEO_CeilTo(2, -1.239), -1.23);
  EXPECT_DOUBLE_EQ(GEO_CeilTo(20, 1.231), 1.231);
  EXPECT_EQ(GEO_Floor(-1.5), -2.0);
}

TEST(GeoMaths, ArcSinH) {
  EXPECT_NEAR(GEO_ArcSinH(-1), -0.8813735870, 1e-10);
  // The true value differs from x by about x^3 / 6 = 2e-14, so exact equality shows that this
  // small argument is returned as it is.
  EXPECT_EQ(GEO_ArcSinH(0.00005), 0.00005);
  for (double x : {0.001, 0.5, 3.0, -42.0, 1e6}) EXPECT_NEAR(GEO_ArcSinH(x), std::asinh(x), 1e-9);
}

TEST(GeoMaths, NormalizeAngles) {
  struct {
    // closed keeps both 0 and 360, halfOpen turns 360 into 0, positive turns 0 into 360. Values
    // very near an end snap too: 359.99995 gives 0 in halfOpen, 0.00005 gives 360 in positive.
    double in, closed, halfOpen, positive;
  } cases[] = {
      {720, 360, 0, 360},   {0, 0, 0, 360},        {360, 360, 0, 360},
      {1500, 0, 0, 0},      {-1500, 0, 0, 0},      {-90, 270, 270, 270},
      {725, 5, 5, 5},       {359.99995, 359.99995, 0, 359.99995},
      {0.00005, 0.00005, 0.00005, 360},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(GEO_NormalizeDegrees(c.in), c.closed) << c.in;
    EXPECT_DOUBLE_EQ(GEO_NormalizeDegreesHalfOpen(c.in), c.halfOpen) << c.in;
    EXPECT_DOUBLE_EQ(GEO_NormalizeDegreesPositive(c.in), c.positive) << c.in;
  }
  // A tiny negative angle must not come out as 360 from the half-open form.
  EXPECT_EQ(GEO_NormalizeDegreesHalfOpen(-1e-20), 0.0);

  constexpr double kTwoPi = 2 * std::numbers::pi;
  EXPECT_NEAR(GEO_NormalizeRadians(7), 7 - kTwoPi, 1e-12);
  EXPECT_NEAR(GEO_NormalizeRadians(-1), kTwoPi - 1, 1e-12);
  EXPECT_EQ(GEO_NormalizeRadians(1001), 0.0);
}

TEST(GeoMaths, Vectors) {
  FloatPoint3D v = {3, 0, 4};
  EXPECT_EQ(GEO_Length3(&v), 5.0);
  GEO_Normalize3(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  FloatPoint3D tiny = {1e-8f, 0, 0};
  GEO_Normalize3(&tiny);
  EXPECT_EQ(tiny.x, 1e-8f);
  GEO_Scale3(2.5, &v, &v);
  EXPECT_FLOAT_EQ(v.z, 2.0f);

  FloatPoint a = {3, 4}, zero = {0, 0};
  GEO_Normalize2(&zero);
  // Dividing by the length 0 would give NaN, which fails this comparison.
  EXPECT_EQ(zero.x, 0.0f);
  GEO_SetLength2(10, &a);
  EXPECT_FLOAT_EQ(a.x, 6.0f);
  EXPECT_FLOAT_EQ(a.y, 8.0f);
  GEO_SetLength2(10, &zero);
  EXPECT_EQ(zero.y, 0.0f);
  const FloatPoint o = {0, 0};
  // Relies on a having been stretched above from (3, 4) to (6, 8).
  EXPECT_EQ(GEO_Distance2(&o, &a), 10.0);

  struct {
    FloatPoint a, b;
    double angle;
  } angles[] = {
      {{1, 0}, {0, 2}, std::numbers::pi / 2},
      {{1, 0}, {-3, 0}, std::numbers::pi},
      {{0.3f, 0.7f}, {0.6f, 1.4f}, 0},  // parallel: a cosine a hair above 1
      {{0.00005f, 0}, {1, 0}, 0},       // too short
  };
  // The arc cosine of a value above 1 is NaN, and EXPECT_NEAR fails on NaN, so the parallel row
  // needs the cosine held to 1.
  for (const auto& c : angles) EXPECT_NEAR(GEO_AngleBetween2(&c.a, &c.b), c.angle, 1e-6);
}

}  // namespace
