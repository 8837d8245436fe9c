// Tests of line ends: arrowhead triangles and trims by code, with and
// without a halo, dots, end directions over coinciding points, and path
// trimming.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/recording/recordport.h"
#include "engine/render/styledlines/lineends.h"
#include "engine/render/styledlines/styledlines.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

TEST(LineEnds, ShapesByCode) {
  struct Case {
    int32_t code;
    double angle, length, trim;
    int kind;
  } cases[] = {{1, 20, 20, 0, 0},   {2, 20, 20, 18, 1},  {13, 60, 40, 38, 1}, {14, 20, 20, 18, 2},
               {26, 20, 20, 18, 3}, {37, 60, 40, 38, 3}, {38, 0, 2, 0, 4},    {46, 0, 10, 0, 4},
               {47, 20, 20, 0, 0},  {18, 30, 30, 28, 2}, {34, 45, 40, 38, 3}, {42, 0, 6, 0, 4}};
  for (const Case& c : cases) {
    LineEndShape s = GetLineEndShape(c.code);
    EXPECT_EQ(s.openingAngle, c.angle) << c.code;
    EXPECT_EQ(s.lengthFactor, c.length) << c.code;
    EXPECT_EQ(s.trimFactor, c.trim) << c.code;
    EXPECT_EQ(s.kind, c.kind) << c.code;
    double shortening = -1, angle = -1, length = -1;
    GetLineEndSize(&shortening, &angle, &length, c.code);
    EXPECT_EQ(angle, c.angle) << c.code;
    EXPECT_EQ(length, c.length) << c.code;
    EXPECT_EQ(shortening, c.trim) << c.code;
  }
}

TEST(LineEnds, ArrowheadsKeepTheirAngleAndGrowWithTheHalo) {
  const double tan10 = std::tan(10 * M_PI / 180), sin10 = std::sin(10 * M_PI / 180);
  FloatPoint tri[3];
  const FloatPoint end{100, 50};
  // Pointing along +x (theta 0), pen width 1, no halo: the tip on the end.
  ASSERT_TRUE(ArrowheadTriangle(2, 0, end, 1, 1, true, tri));
  EXPECT_FLOAT_EQ(tri[0].x, 100);
  EXPECT_FLOAT_EQ(tri[1].x, 80);
  EXPECT_NEAR(tri[1].y, 50 + 20 * tan10, 1e-4);
  EXPECT_NEAR(tri[2].y, 50 - 20 * tan10, 1e-4);
  // A halo of 3: growth 1, tip out by 1 / sin(alpha), same opening angle.
  ASSERT_TRUE(ArrowheadTriangle(2, 0, end, 1, 3, false, tri));
  double t = 1 / sin10, l = 20 + 1 + t;
  EXPECT_NEAR(tri[0].x, 100 + t, 1e-4);
  EXPECT_NEAR(tri[1].x, 100 + t - l, 1e-4);
  EXPECT_NEAR((tri[1].y - 50) / (tri[0].x - tri[1].x), tan10, 1e-5);
  // Turned bases: a base of 2h about the base centre, 30 degrees off.
  ASSERT_TRUE(ArrowheadTriangle(14, 0, end, 1, 1, true, tri));
  double h = 20 * tan10;
  EXPECT_NEAR(tri[1].x, 80 - h / 2, 1e-4);
  EXPECT_NEAR(tri[1].y, 50 + 0.8660254 * h, 1e-4);
  EXPECT_NEAR(tri[2].x, 80 + h / 2, 1e-4);
  ASSERT_TRUE(ArrowheadTriangle(26, M_PI / 2, end, 1, 1, true, tri));  // pointing up
  EXPECT_NEAR(tri[0].y, 50, 1e-4);
  EXPECT_NEAR(tri[1].y, 50 - 20 + h / 2, 1e-4);
  EXPECT_FALSE(ArrowheadTriangle(38, 0, end, 1, 1, true, tri));
}

TEST(LineEnds, DirectionsSkipCoincidingPoints) {
  std::vector<FloatPoint> p{{0, 0}, {0.00005f, 0}, {0, 10}, {5, 10}};
  double theta = 0;
  // Compared as directions (the angle is atan2 plus pi).
  ASSERT_TRUE(LineEndDirection(p, true, &theta));
  EXPECT_NEAR(std::cos(theta), 0, 1e-9);  // out of the path: downward
  EXPECT_NEAR(std::sin(theta), -1, 1e-9);
  ASSERT_TRUE(LineEndDirection(p, false, &theta));
  EXPECT_NEAR(std::cos(theta), 1, 1e-9);
  std::vector<FloatPoint> same{{1, 1}, {1, 1}};
  EXPECT_FALSE(LineEndDirection(same, true, &theta));
}

TEST(LineEnds, Trimming) {
  std::vector<FloatPoint> p{{0, 0}, {10, 0}, {10, 10}};
  TrimPathEnds(&p, 12, 3);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_FLOAT_EQ(p[0].x, 10);
  EXPECT_FLOAT_EQ(p[0].y, 2);
  EXPECT_FLOAT_EQ(p[1].y, 7);
  // A trim longer than the path leaves it as it was.
  std::vector<FloatPoint> q{{0, 0}, {4, 0}};
  TrimPathEnds(&q, 18, 18);
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].x, 0);
  EXPECT_EQ(q[1].x, 4);
  // Negative trims leave their end alone.
  std::vector<FloatPoint> r{{0, 0}, {10, 0}};
  TrimPathEnds(&r, -1, 2);
  EXPECT_EQ(r[0].x, 0);
  EXPECT_FLOAT_EQ(r[1].x, 8);
}

TEST(LineEnds, StyledLineDrawsHeadsAndStopsInsideThem) {
  RecordingPort rp(400, 200);
  RenderDevice* dev = RDV_OpenPortDevice(rp.port());
  MAP_SetWorldToDevice(0, 200, 1);
  const FloatPoint pts[] = {{10, 100}, {300, 100}};
  StyledLine s{};
  s.width = 2;
  s.dashKind = kDashLineEnds;
  s.startEnd = 1;   // plain start
  s.endEnd = 2;     // arrow: 20 w long, trimmed by 18 w
  s.penWidth = 2;
  DrawStyledPolyBuffer(dev, pts, 2, &s);
  RDV_Close(dev);
  std::vector<RecordedCall> fills = rp.Of(RecordedCall::kFill);
  std::vector<RecordedCall> strokes = rp.Of(RecordedCall::kStroke);
  ASSERT_EQ(fills.size(), 1u);  // one arrowhead
  ASSERT_EQ(strokes.size(), 1u);
  double maxX = 0;
  for (const PG_PathPoint& p : fills[0].points) maxX = std::max(maxX, p.x);
  EXPECT_NEAR(maxX, 300, 1);                           // the tip on the end
  EXPECT_NEAR(strokes[0].points.back().x, 300 - 36, 1);  // the line stops inside
  EXPECT_NEAR(strokes[0].points.front().x, 10, 1);
}

}  // namespace
