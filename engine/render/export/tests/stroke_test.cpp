// Runs cut for the writers: dash patterns across segments and into the
// solid end, dots, arrowheads and dots at the ends with their trims, halos
// and their size classes, arcs and Bezier segments, whole runs handed to
// writers that dash themselves, and outline paths. The recording writer
// logs every part slot call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/render/export/exportstroke.h"
#include "recordwriter.h"

namespace {

constexpr int32_t kPen = 5, kNoPen = kNoKey;

class Stroke : public ::testing::Test {
 protected:
  OutputDriverRecord d{};
  std::vector<GrObjectHandle> objects;

  void SetUp() override {
    RW_Install();
    PenEntry pen{};
    pen.key = kPen;
    pen.width = 0.5f;
    pen.color = kBlackColorSpec;
    pen.lineStyle = 1;
    pen.shadow = kNoKey;
    ASSERT_TRUE(AddPenEntry(&d.tables, &pen));
    RW_FillSlots(&d);
  }
  void TearDown() override {
    for (GrObjectHandle& o : objects) OBJ_DisposeList(&o);
    DisposeDocumentTables(&d.tables);
    RW_Uninstall();
  }
  // A line style of the key: ends, kind, solid end length, six dashes.
  void Style(int32_t key, int32_t startEnd, int32_t endEnd, int32_t kind, float solidEnd,
             std::initializer_list<float> dashes) {
    LineStyleEntry s{};
    s.key = key;
    s.startEnd = startEnd;
    s.endEnd = endEnd;
    s.kind = kind;
    s.scale = solidEnd;
    int i = 0;
    for (float v : dashes) s.dashes[i++] = v;
    ASSERT_TRUE(AddLineStyleEntry(&d.tables, &s));
  }
  void Shadow(int32_t key, float width, int32_t startClass, int32_t endClass) {
    ShadowEntry s{};
    s.key = key;
    s.width = width;
    s.color = ColorSpec{{0, 0, 0, 0}, 1, 1};
    s.startClass = startClass;
    s.endClass = endClass;
    ASSERT_TRUE(AddShadowEntry(&d.tables, &s));
  }
  GrObjectHandle Polyline(std::initializer_list<FloatPoint> pts, int32_t style, int32_t pen = kPen,
                          int32_t shadow = kNoKey) {
    const SegmentStyle st{pen, style, shadow};
    auto it = pts.begin();
    const FloatPoint3D a{it->x, it->y, 0};
    ++it;
    const FloatPoint3D b{it->x, it->y, 0};
    GrObjectHandle o = NewLineObject(&a, &b, &st);
    for (++it; it != pts.end(); ++it) {
      const FloatPoint3D p{it->x, it->y, 0};
      EXPECT_EQ(InsertPolylinePoint(&p, &st, o, kAppendIndex), 0);
    }
    objects.push_back(o);
    return o;
  }
  GrObjectHandle QuarterCircle(int32_t style) {
    GrObjectHandle o = NewObject(1, GROBJ_ELLIPSE);
    GrEllipseObject* e = OBJ_Rec<GrEllipseObject>(o);
    e->centre = {0, 0, 0};
    e->radius = 10;
    e->tilt = 90;
    OBJ_SetArc(o, 0, ArcSegment{0, {kPen, style, kNoKey}, {10, 0, 0}, {0, 10, 0}, 0, 90});
    objects.push_back(o);
    return o;
  }
  int Dashed(GrObjectHandle o) { return ExportDashedSegments(0, &d, o, OBJ_PointCount(o)); }
  // The numbers of each logged line of the prefix.
  static std::vector<std::vector<double>> Numbers(const std::string& prefix) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : RW_Lines(prefix)) {
      std::vector<double> v;
      std::string s = line.substr(prefix.size() + 1);
      for (char& c : s)
        if (c == ',' || c == ' ' || c == ')') c = ' ';
      std::istringstream in(s);
      for (double x; in >> x;) v.push_back(x);
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(Stroke, DashPatternsOnStraightRuns) {
  struct Case {
    const char* what;
    std::initializer_list<FloatPoint> points;
    float solidEnd;
    std::initializer_list<float> dashes;
    const char* log;
  };
  const Case cases[] = {
      {"pattern 3,1 on 10 units", {{0, 0}, {10, 0}}, 0, {3, 1, 3, 1, 3, 1},
       "line(0.00,0.00 3.00,0.00 3) line(4.00,0.00 7.00,0.00 3) line(8.00,0.00 10.00,0.00 3)"},
      // The first dash turns the corner: two pieces, the first starting the
      // stretch, the second (in the last segment) ending it.
      {"dash across a corner", {{0, 0}, {2, 0}, {2, 5}}, 0, {3, 1, 3, 1, 3, 1},
       "line(0.00,0.00 2.00,0.00 1) line(2.00,0.00 2.00,1.00 2) line(2.00,2.00 2.00,5.00 3)"},
      // The last 3 units stay solid: the gap that reaches them stops at 7.
      {"solid end", {{0, 0}, {10, 0}}, 3, {2, 2},
       "line(0.00,0.00 2.00,0.00 3) line(4.00,0.00 6.00,0.00 3) line(7.00,0.00 10.00,0.00 3)"},
      // A dash that reaches into the solid end is drawn to the end.
      {"dash into the solid end", {{0, 0}, {10, 0}}, 4, {3, 1},
       "line(0.00,0.00 3.00,0.00 3) line(4.00,0.00 10.00,0.00 3)"},
      // A pattern without any length would never move on: drawn solid.
      {"empty pattern", {{0, 0}, {4, 0}}, 0, {0, 0, 0, 0, 0, 0}, "line(0.00,0.00 4.00,0.00 3)"},
  };
  int32_t key = 20;
  for (const Case& c : cases) {
    Style(key, 1, 1, 1, c.solidEnd, c.dashes);
    RW_Log().clear();
    EXPECT_EQ(Dashed(Polyline(c.points, key)), 0) << c.what;
    EXPECT_EQ(RW_Joined(), c.log) << c.what;
    ++key;
  }
}

TEST_F(Stroke, DotsEveryTwoPenWidthsByDefault) {
  Style(20, 1, 1, 2, 0, {-256});
  Style(21, 1, 1, 2, 0, {1.5f});
  EXPECT_EQ(Dashed(Polyline({{0, 0}, {3, 0}}, 20)), 0);
  // Pen 0.5: a dot of 0.01, then a gap of 1.
  EXPECT_EQ(RW_Joined(),
            "line(0.00,0.00 0.01,0.00 3) line(1.01,0.00 1.02,0.00 3) line(2.02,0.00 2.03,0.00 3)");
  RW_Log().clear();
  EXPECT_EQ(Dashed(Polyline({{0, 0}, {0, 3}}, 21)), 0);
  EXPECT_EQ(RW_Joined(), "line(0.00,0.00 0.00,0.01 3) line(0.00,1.51 0.00,1.52 3)");
}

TEST_F(Stroke, ArrowsAtBothEndsShortenTheLine) {
  // Kind 2: opening 20 degrees, length 20 and trim 18 pen widths. A style
  // of line ends only (kind 4) draws the same solid body as a solid one.
  for (int32_t kind : {0, 4}) {
    RW_Log().clear();
    Style(20, 2, 2, kind, 0, {});
    EXPECT_EQ(Dashed(Polyline({{0, 0}, {30, 0}}, 20)), 0);
    const double c = 10 * std::tan(10 * M_PI / 180);  // 20 x 0.5 x tan(10)
    char want[256];
    std::snprintf(want, sizeof want, "arrow(0.00,0.00 10.00,%.2f 10.00,%.2f 2) arrow(30.00,0.00 20.00,%.2f 20.00,%.2f 2)",
                  -c, c, c, -c);
    EXPECT_EQ(RW_Lines("arrow").size(), 2u);
    EXPECT_EQ(RW_Lines("arrow")[0] + " " + RW_Lines("arrow")[1], want);
    // The tips sit on the ends of the unshortened line; the line runs
    // between the two trims of 9.
    EXPECT_EQ(RW_Lines("line"), std::vector<std::string>{"line(9.00,0.00 21.00,0.00 3)"}) << "kind " << kind;
  }
}

TEST_F(Stroke, DotEndsAndTurnedArrowBases) {
  Style(20, 42, 14, 0, 0, {});
  EXPECT_EQ(Dashed(Polyline({{0, 0}, {0, 10}}, 20)), 0);
  // Dot 42: diameter 6 pen widths, no trim; arrow 14 trims 9 at the end.
  EXPECT_EQ(RW_Lines("dot"), std::vector<std::string>{"dot(0.00,0.00 1.50 2)"});
  EXPECT_EQ(RW_Lines("line"), std::vector<std::string>{"line(0.00,0.00 0.00,1.00 3)"});
  auto arrow = Numbers("arrow");
  ASSERT_EQ(arrow.size(), 1u);
  const double c = 10 * std::tan(10 * M_PI / 180);
  // Pointing up: the first corner lies c / 2 further back than the second
  // and 0.866 c to the left.
  EXPECT_NEAR(arrow[0][0], 0, 0.005);
  EXPECT_NEAR(arrow[0][1], 10, 0.005);
  EXPECT_NEAR(arrow[0][2], -0.8660254 * c, 0.005);
  EXPECT_NEAR(arrow[0][3], 10 - 10 - c / 2, 0.005);
  EXPECT_NEAR(arrow[0][4], 0.8660254 * c, 0.005);
  EXPECT_NEAR(arrow[0][5], 10 - 10 + c / 2, 0.005);
}

TEST_F(Stroke, NothingWithoutAPen) {
  Style(20, 2, 42, 1, 0, {1, 1});
  EXPECT_EQ(Dashed(Polyline({{0, 0}, {10, 0}}, 20, kNoPen)), 0);
  EXPECT_EQ(ExportShadowRun(0, &d, Polyline({{0, 0}, {10, 0}}, 20, kNoPen, 1), 1), 0);
  EXPECT_EQ(RW_Joined(), "");
}

TEST_F(Stroke, WritersThatDashThemselvesGetTheWholeRun) {
  d.driverDashes = 1;
  Style(20, 2, 1, 1, 0, {1, 1});
  EXPECT_EQ(Dashed(Polyline({{0, 0}, {30, 0}}, 20)), 0);
  // The start's trim is already travelled.
  EXPECT_EQ(RW_Joined(), "arrow(0.00,0.00 10.00,-1.76 10.00,1.76 2) dashedPolyRun(9.00 30.00)");
}

TEST_F(Stroke, HalosByEndClassAndGrownArrows) {
  Style(20, 1, 1, 1, 0, {1, 1});  // the halo is never dashed
  Style(21, 1, 2, 0, 0, {});
  Shadow(1, 2.0f, 2, 3);
  Shadow(2, -2.0f, 1, 1);  // twice the pen width: 1
  // Halo 2 over pen 0.5: medium start shortens by 0.75, short end by 1.25.
  EXPECT_EQ(ExportShadowRun(0, &d, Polyline({{0, 0}, {10, 0}}, 20, kPen, 1), 1), 0);
  EXPECT_EQ(RW_Joined(), "line(0.75,0.00 8.75,0.00 3)");
  RW_Log().clear();
  // The medium start class shortens by 0.75; the arrow grows by e = 0.75.
  EXPECT_EQ(ExportShadowRun(0, &d, Polyline({{0, 0}, {30, 0}}, 21, kPen, 1), 1), 0);
  auto arrow = Numbers("arrow");
  ASSERT_EQ(arrow.size(), 1u);
  const double shift = 0.75 / std::sin(10 * M_PI / 180);
  EXPECT_NEAR(arrow[0][0], 30 + shift, 0.005);
  EXPECT_NEAR(arrow[0][2], 30 + shift - (10 + shift + 0.75), 0.005);
  EXPECT_EQ(arrow[0][6], 1) << "the shadow's colour";
  EXPECT_EQ(RW_Lines("line"), std::vector<std::string>{"line(0.75,0.00 21.00,0.00 3)"});
  RW_Log().clear();
  // A negative shadow width counts pen widths.
  EXPECT_EQ(ExportShadowRun(0, &d, Polyline({{0, 0}, {10, 0}}, 20, kPen, 2), 1), 0);
  EXPECT_EQ(RW_Joined(), "line(0.00,0.00 10.00,0.00 3)");
  EXPECT_DOUBLE_EQ(ComputeLineWidth(0.5, 0, 0.1, 2), 1.0);
  EXPECT_DOUBLE_EQ(ComputeLineWidth(0.01, 0, 0.1, 2), 0.1);
}

TEST_F(Stroke, ArcsTurnByTheirLength) {
  Style(20, 1, 1, 1, 0, {5, 5});
  GrObjectHandle arc = QuarterCircle(20);
  EXPECT_EQ(Dashed(arc), 0);
  auto parts = Numbers("arc");
  ASSERT_EQ(parts.size(), 2u);
  const double length = EllipseArcLength(0, 90, 10, 90);
  const double perUnit = 90 / length;
  EXPECT_NEAR(parts[0][0], 0, 1e-9);
  EXPECT_NEAR(parts[0][1], 5 * perUnit, 0.01);
  EXPECT_NEAR(parts[1][0], 10 * perUnit, 0.01);
  EXPECT_NEAR(parts[1][1], std::min(90.0, 15 * perUnit), 0.01);
  EXPECT_NEAR(length, M_PI * 5, 0.02);
  RW_Log().clear();
  // Arrow at the end of the arc, tangent to the circle at 90 degrees.
  Style(21, 1, 2, 0, 0, {});
  GrObjectHandle arrowed = QuarterCircle(21);
  EXPECT_EQ(Dashed(arrowed), 0);
  auto arrow = Numbers("arrow");
  ASSERT_EQ(arrow.size(), 1u);
  EXPECT_NEAR(arrow[0][0], 0, 0.005);
  EXPECT_NEAR(arrow[0][1], 10, 0.005);
  EXPECT_NEAR(arrow[0][2], 10, 0.005) << "the base lies back along the tangent (x grows backwards)";
}

TEST_F(Stroke, BezierPiecesByLength) {
  Style(20, 1, 1, 1, 0, {3, 1});
  const SegmentStyle st{kPen, 20, kNoKey};
  const FloatPoint3D p0{0, 0, 0}, c1{3, 0, 0}, c2{6, 0, 0}, p3{9, 0, 0};
  GrObjectHandle b = NewBezierObject(&p0, 0, &c1, &c2, &p3, &st, 0);
  objects.push_back(b);
  EXPECT_EQ(Dashed(b), 0);
  auto parts = Numbers("bez");
  ASSERT_EQ(parts.size(), 3u);
  const double starts[3] = {0, 4, 8}, ends[3] = {3, 7, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(parts[i][0], starts[i], 0.02) << i;
    EXPECT_NEAR(parts[i][6], ends[i], 0.02) << i;
    EXPECT_NEAR(parts[i][7], 0, 1e-6) << i;
    EXPECT_EQ(parts[i][8], 3) << i;
  }
}

TEST_F(Stroke, OutlinePaths) {
  OutlinePath path = nullptr;
  ASSERT_EQ(OutlinePathAddOp(&path, 'm'), 0);
  ASSERT_EQ(OutlinePathAddPoint(&path, {1.5f, -2}), 0);
  ASSERT_EQ(OutlinePathCount(path), 2);
  const OutlineItem* items = OutlinePathItems(path);
  EXPECT_EQ(items[0].kind, kOutlineOperator);
  EXPECT_EQ(items[0].code, 'm');
  EXPECT_EQ(items[1].kind, kOutlinePoint);
  EXPECT_EQ(items[1].code, 0x8000);
  EXPECT_EQ(items[1].x, 1.5f);
  SL_DisposeHandle(path);

  Style(20, 1, 1, 0, 0, {});
  path = nullptr;
  // A polyline of one segment has no outline.
  EXPECT_EQ(ExportObjectOutline(&path, &d, Polyline({{0, 0}, {1, 0}}, 20)), 0);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(ExportObjectOutline(&path, &d, Polyline({{0, 0}, {1, 0}, {1, 1}}, 20)), 0);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(OutlinePathCount(path), 4);
  EXPECT_EQ(RW_Joined(), "buildPolyOutline(" + std::to_string(OBJ_Header(objects.back())->id) + ")");
  SL_DisposeHandle(path);
  // A failing slot leaves no path behind.
  RW_Config().answers["buildPolyOutline"] = 33;
  path = nullptr;
  EXPECT_EQ(ExportObjectOutline(&path, &d, Polyline({{0, 0}, {1, 0}, {1, 1}}, 20)), 33);
  EXPECT_EQ(path, nullptr);
}

}  // namespace
