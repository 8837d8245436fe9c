// Fill outlines of objects: closed device polygons and drawing-path points
// of paths, Bezier paths and ellipses (partial ones closed by their chords),
// neighbours that round to one pixel kept once, and types without an area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/texts/textdraw.h"
#include "engine/geometry/hittest/tests/testpaths.h"
#include "engine/geometry/outlines/filloutline.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

class FillOutlines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitDrawingPathBuffers(), 0);
    // One pixel per unit; world (0, 100) is the device origin.
    MAP_SetWorldToDevice(0, 100, 1);
  }
  void TearDown() override { DisposeDrawingPathBuffers(); }

  static std::vector<Point> Points(PolygonHandle p) {
    const Point* q = GEO_PolygonPoints(p);
    return std::vector<Point>(q, q + GEO_PolygonHeader(p)->count);
  }
};

GrObjectHandle Ellipse(float radius, float tilt, std::vector<std::pair<float, float>> arcs,
                       std::vector<int32_t> pens = {}) {
  GrObjectHandle e = NewObject(static_cast<int32_t>(arcs.size()), GROBJ_ELLIPSE);
  auto* r = OBJ_Rec<GrEllipseObject>(e);
  r->centre = {50, 50, 0};
  r->radius = radius;
  r->tilt = tilt;
  for (size_t i = 0; i < arcs.size(); ++i) {
    const int32_t k = static_cast<int32_t>(i);
    OBJ_SetArc(e, k, ArcSegment{0, SegmentStyle{i < pens.size() ? pens[i] : 1, 1, kNoKey}, {}, {},
                                arcs[i].first, arcs[i].second});
  }
  return e;
}

TEST_F(FillOutlines, ARectangleIsFiveDevicePointsClosed) {
  GrObjectHandle rect = testpaths::Path({10, 10, 30, 10, 30, 20, 10, 20, 10, 10}, GROBJ_RECTANGLE);
  PolygonHandle p = nullptr;
  ASSERT_EQ(ObjectFillPolygon(rect, &p), 0);
  ASSERT_NE(p, nullptr);
  const std::vector<Point> pts = Points(p);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts.front().x, pts.back().x);
  EXPECT_EQ(pts.front().y, pts.back().y);
  EXPECT_EQ(pts[1].x, 30);
  EXPECT_EQ(pts[1].y, 90);
  const Rect b = GEO_PolygonHeader(p)->bounds;
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.right, 30);
  EXPECT_EQ(b.top, 80);
  EXPECT_EQ(b.bottom, 90);
  SL_DisposeHandle(p);
  DeleteObject(&rect, nullptr, false);
}

// The renderer's drawing transform, when on, moves the outline before it
// is mapped to the device: the rectangle turned a quarter about the origin
// and moved 50 along x; off again, the outline is where the object is.
TEST_F(FillOutlines, TheDrawingTransformMovesTheOutline) {
  GrObjectHandle rect = testpaths::Path({10, 10, 30, 10, 30, 20, 10, 20, 10, 10}, GROBJ_RECTANGLE);
  TextDrawState state = *TXD_DrawState();
  state.transformOn = true;
  state.drawTransform = Matrix3{{0, 1, 0, -1, 0, 0, 50, 0, 1}};  // (x, y) to (50 - y, x)
  TXD_SetDrawState(&state);
  PolygonHandle p = nullptr;
  ASSERT_EQ(ObjectFillPolygon(rect, &p), 0);
  TXD_SetDrawState(nullptr);
  ASSERT_NE(p, nullptr);
  const Rect b = GEO_PolygonHeader(p)->bounds;
  EXPECT_EQ(b.left, 30);   // 50 - 20
  EXPECT_EQ(b.right, 40);  // 50 - 10
  EXPECT_EQ(b.top, 70);    // device y of world 30
  EXPECT_EQ(b.bottom, 90);
  SL_DisposeHandle(p);
  ASSERT_EQ(ObjectFillPolygon(rect, &p), 0);
  EXPECT_EQ(GEO_PolygonHeader(p)->bounds.left, 10);
  SL_DisposeHandle(p);
  // A rectangle through the transform is the box of its corners.
  TXD_SetDrawState(&state);
  FloatBounds box{10, 10, 20, 30};
  ApplyDrawTransformToRect(&box);
  TXD_SetDrawState(nullptr);
  EXPECT_FLOAT_EQ(box.minX, 30);
  EXPECT_FLOAT_EQ(box.maxX, 40);
  EXPECT_FLOAT_EQ(box.minY, 10);
  EXPECT_FLOAT_EQ(box.maxY, 30);
  DeleteObject(&rect, nullptr, false);
}

TEST_F(FillOutlines, PointsOnOnePixelAreKeptOnce) {
  // An open polyline: its start closes it; 10.2 and 10.4 round to one pixel.
  GrObjectHandle line = testpaths::Path({10, 10, 10.2f, 10, 10.4f, 10, 20, 20});
  PolygonHandle p = nullptr;
  ASSERT_EQ(ObjectFillPolygon(line, &p), 0);
  const std::vector<Point> pts = Points(p);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1].x, 20);
  EXPECT_EQ(pts[2].x, 10);
  SL_DisposeHandle(p);
  // Appending keeps every point.
  PolyBuffer b = DrawingPolyBuffer();
  ResetPolyBuffer(b, 0, nullptr, 0, 0, 0);
  AddPolyBufferPoint(1, 1, b);
  AddPolyBufferPoint(1.2f, 1, b);
  ASSERT_EQ(PolyBufferToDevicePolygon(b, &p), 0);
  EXPECT_EQ(GEO_PolygonHeader(p)->count, 1);
  p = AppendPolyBufferToDevicePolygon(p, b);
  EXPECT_EQ(GEO_PolygonHeader(p)->count, 3);
  SL_DisposeHandle(p);
  DeleteObject(&line, nullptr, false);
}

TEST_F(FillOutlines, AnEllipseFollowsItsAxes) {
  // Tilt 30: the minor half-axis is radius x sin 30.
  GrObjectHandle e = Ellipse(10, 30, {{0, 360}});
  PolygonHandle p = nullptr;
  ASSERT_EQ(ObjectFillPolygon(e, &p), 0);
  ASSERT_NE(p, nullptr);
  const Rect b = GEO_PolygonHeader(p)->bounds;
  EXPECT_EQ(b.left, 40);
  EXPECT_EQ(b.right, 60);
  EXPECT_EQ(b.top, 45);
  EXPECT_EQ(b.bottom, 55);
  EXPECT_GE(GEO_PolygonHeader(p)->count, 40);
  SL_DisposeHandle(p);
  DeleteObject(&e, nullptr, false);
}

TEST_F(FillOutlines, RunsOfArcsAreClosedByTheirChords) {
  // Two runs (the pen changes): 0-90 and 180-270; each is closed to the
  // start of the next, so the outline passes the four arc ends in turn.
  GrObjectHandle e = Ellipse(10, 90, {{0, 90}, {180, 270}}, {1, 2});
  PolygonHandle p = nullptr;
  ASSERT_EQ(ObjectFillPolygon(e, &p), 0);
  const std::vector<Point> pts = Points(p);
  auto has = [&](int x, int y) {
    return std::any_of(pts.begin(), pts.end(), [&](const Point& q) { return q.x == x && q.y == y; });
  };
  EXPECT_TRUE(has(60, 50));  // 0
  EXPECT_TRUE(has(50, 40));  // 90
  EXPECT_TRUE(has(40, 50));  // 180
  EXPECT_TRUE(has(50, 60));  // 270
  EXPECT_FALSE(has(43, 43)) << "nothing of the 90-180 gap but its chord";
  EXPECT_EQ(pts.front().x, pts.back().x);
  EXPECT_EQ(pts.front().y, pts.back().y);
  SL_DisposeHandle(p);

  // The path form: the same points in world units.
  DrawingPolygonPath()->count = 0;
  ASSERT_TRUE(EllipseFillPath(e));
  EXPECT_GE(DrawingPolygonPath()->count, 2 * 19);
  EXPECT_DOUBLE_EQ(DrawingPolygonPath()->vertices[0][0], 60);
  DeleteObject(&e, nullptr, false);
}

TEST_F(FillOutlines, BezierPathsLeaveOutTheirOpenEnd) {
  const FloatPoint3D s{0, 0, 0}, c1{0, 10, 0}, c2{10, 10, 0}, e1{10, 0, 0};
  const SegmentStyle st{1, 1, kNoKey};
  GrObjectHandle b = NewBezierObject(&s, 0, &c1, &c2, &e1, &st, 0);
  const FloatPoint3D far{90, 90, 0};
  ASSERT_EQ(InsertBezierPoint(b, kAppendIndex, &st, kBezierOpenEnd, &far, nullptr, nullptr), 0);
  PolygonHandle p = nullptr;
  ASSERT_EQ(ObjectFillPolygon(b, &p), 0);
  ASSERT_NE(p, nullptr);
  const Rect r = GEO_PolygonHeader(p)->bounds;
  EXPECT_EQ(r.right, 10) << "the open end does not reach 90";
  EXPECT_EQ(r.top, 93) << "the curve bulges to 7.5: device 92.5, rounded away from zero";
  SL_DisposeHandle(p);

  DrawingPolygonPath()->count = 0;
  ASSERT_TRUE(BezierFillPath(b));
  const int32_t n = DrawingPolygonPath()->count;
  ASSERT_GE(n, 3);
  EXPECT_DOUBLE_EQ(DrawingPolygonPath()->vertices[n - 1][0], 0) << "closed to its start";
  DeleteObject(&b, nullptr, false);
}

TEST_F(FillOutlines, ObjectsWithoutAnAreaHaveNoOutline) {
  const FloatPoint3D at{0, 0, 0};
  const FloatBounds box{0, 0, 10, 10};
  GrObjectHandle objects[] = {NewGroupObject(), NewRasterObject(&at, &box, 0, 0, 0, 72, 72)};
  for (GrObjectHandle o : objects) {
    PolygonHandle p = reinterpret_cast<PolygonHandle>(1);
    EXPECT_EQ(ObjectFillPolygon(o, &p), 0);
    EXPECT_EQ(p, nullptr);
    DeleteObject(&o, nullptr, false);
  }
}

}  // namespace
