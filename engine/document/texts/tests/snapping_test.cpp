// Snapping and point insertion, with the renderer's hit test, intersections
// and grid doubled: the hit test finds the nearest point on a polyline's
// segments, intersections come from a table, the grid rounds to its size.
#include <cmath>
#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "engine/document/objects/snapping.h"
#include "engine/document/texts/tests/texttest.h"

namespace {

// Nearest point on the segments of a path within 1 unit.
bool HitPath(GrObjectHandle obj, FloatPoint* p, int32_t* segment, double* t) {
  const int type = OBJ_Type(obj);
  if (type < GROBJ_POLYLINE || type > GROBJ_LINE) return false;
  FloatPoint3D prev = OBJ_PathStart(obj);
  double best = 1.0;
  bool hit = false;
  FloatPoint out = *p;
  for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
    const double dx = OBJ_PathEnd(obj, i).x - prev.x, dy = OBJ_PathEnd(obj, i).y - prev.y;
    const double len2 = dx * dx + dy * dy;
    double s = len2 > 0 ? ((p->x - prev.x) * dx + (p->y - prev.y) * dy) / len2 : 0;
    s = std::clamp(s, 0.0, 1.0);
    const double x = prev.x + s * dx, y = prev.y + s * dy;
    const double d = std::hypot(p->x - x, p->y - y);
    if (d <= best) {
      best = d;
      hit = true;
      *segment = i;
      *t = s;
      out = FloatPoint{static_cast<float>(x), static_cast<float>(y)};
    }
    prev = OBJ_PathEnd(obj, i);
  }
  if (hit) *p = out;
  return hit;
}

std::vector<ObjectIntersection> gCrossings;
int32_t gIntersectCalls = 0;
int32_t Crossings(GrObjectHandle, GrObjectHandle, ObjectIntersection* out, int32_t cap) {
  ++gIntersectCalls;
  int32_t n = 0;
  for (const ObjectIntersection& c : gCrossings)
    if (n < cap) out[n++] = c;
  return n;
}

void Grid(double size, FloatPoint* p, const void*) {
  p->x = static_cast<float>(std::round(p->x / size) * size);
  p->y = static_cast<float>(std::round(p->y / size) * size);
}

class SnapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *OBJ_GetHooks();
    ObjectHooks h = saved_;
    h.hitDistance = HitPath;
    h.intersectObjects = Crossings;
    h.snapToGrid = Grid;
    OBJ_SetHooks(&h);
    *SNAP_Settings() = SnapSettings{true, true, kSnapModePoints, false, 10.0, nullptr, 0.6, nullptr};
    layer_ = MakeLayer(u"L");
    fake_.objects.drawing = layer_;
    gCrossings.clear();
    gIntersectCalls = 0;
  }
  void TearDown() override {
    OBJ_DisposeList(&fake_.objects.drawing);
    OBJ_SetHooks(&saved_);
  }
  GrObjectHandle Add(GrObjectHandle o) {
    RecomputeObjectBounds(o);
    AddChildren(layer_, o, false);
    return o;
  }
  int32_t Snap(float x, float y, FloatPoint* out, int32_t modifiers = 0) {
    ObjDocumentScope scope(fake_.doc());
    *out = FloatPoint{x, y};
    return SnapPoint(modifiers, out);
  }

  FakeDocProcs procs_;
  FakeDoc fake_;
  GrObjectHandle layer_ = nullptr;
  ObjectHooks saved_{};
};

TEST_F(SnapTest, PointsVerticesMidpointsCentresAndLocks) {
  GrObjectHandle line = Add(MakePath(GROBJ_POLYLINE, P(0, 0), {P(10, 0), P(10, 10)}));
  GrObjectHandle poly = Add(MakePath(GROBJ_POLYGON, P(40, 40), {P(60, 40), P(50, 60), P(40, 40)}));
  // The polygon's centre tail.
  *static_cast<FloatPoint3D*>(GetObjectPointAddress(poly, OBJ_PointCount(poly))) = P(50, 46);
  struct Case {
    float x, y;
    int32_t code;
    float sx, sy;
  } cases[] = {
      {10.5f, 0.2f, kSnapVertex, 10, 0},    // half a tolerance from a vertex
      {5.3f, -0.4f, kSnapMidpoint, 5, 0},   // near a segment's middle
      {3, 3, kSnapNone, 3, 3},              // inside the box, near nothing
      {50.2f, 46.3f, kSnapMidpoint, 50, 46},  // the polygon's centre
      {-0.5f, 0.5f, kSnapVertex, 0, 0},     // the start point
  };
  for (const Case& c : cases) {
    FloatPoint p;
    EXPECT_EQ(Snap(c.x, c.y, &p), c.code) << c.x << " " << c.y;
    EXPECT_FLOAT_EQ(p.x, c.sx);
    EXPECT_FLOAT_EQ(p.y, c.sy);
  }
  // A centre outside the box: an ellipse whose box the point misses.
  const FloatPoint3D centre{100, 100, 0};
  GrObjectHandle e = Add(NewEllipseObject(nullptr, &centre, 1, kNoKey, 5, 90, 0, 0, 360));
  FloatBounds3D leaves = OBJ_Bounds(e);
  leaves.minX = 200;  // a box that leaves the centre out
  OBJ_SetBounds(e, leaves);
  FloatPoint p;
  EXPECT_EQ(Snap(100.3f, 99.8f, &p), kSnapMidpoint);
  EXPECT_FLOAT_EQ(p.x, 100);

  // Locked for snapping, the edited object, a hidden layer: ignored.
  OBJ_Header(line)->editLock = kEditLockNoSnap;
  EXPECT_EQ(Snap(10.5f, 0.2f, &p), kSnapNone);
  OBJ_Header(line)->editLock = 0;
  SNAP_Settings()->edited = line;
  EXPECT_EQ(Snap(10.5f, 0.2f, &p), kSnapNone);
  SNAP_Settings()->edited = nullptr;
  OBJ_Rec<GrLayerObject>(layer_)->visible = 0;
  EXPECT_EQ(Snap(10.5f, 0.2f, &p), kSnapNone);
}

// A thread's axis end and a half thread's axis points are kept in the tail
// after its arcs, wherever the record's form puts that tail (a circle of
// the standard arcs keeps no angles before it).
TEST_F(SnapTest, ThreadsSnapToTheirAxisPoints) {
  const FloatPoint3D centre{0, 0, 0};
  GrObjectHandle thread = NewThreadObject(nullptr, &centre, 5, 60, 0);
  GrObjectHandle half = NewHalfThreadObject(nullptr, &centre, 5, 60, 0);
  ASSERT_TRUE(thread && half);
  static_cast<GrThreadTail*>(OBJ_PointTail(thread))->axisEnd = P(30, 40);
  auto* h = static_cast<GrHalfThreadTail*>(OBJ_PointTail(half));
  h->axisEnd = P(-30, 40);
  h->extra[1] = P(-60, 70);
  struct Case {
    GrObjectHandle obj;
    FloatPoint at;
  } cases[] = {{thread, {30.3f, 39.8f}}, {half, {-30.2f, 40.4f}}, {half, {-59.7f, 70.2f}}};
  for (const Case& c : cases) {
    FloatPoint p = c.at;
    EXPECT_EQ(SnapToVertices(c.obj, &p), kSnapAxisPoint) << c.at.x;
    EXPECT_FLOAT_EQ(p.x, std::round(c.at.x));
    EXPECT_FLOAT_EQ(p.y, std::round(c.at.y));
  }
  OBJ_DisposeList(&thread);
  OBJ_DisposeList(&half);
}

TEST_F(SnapTest, GridAndItsModifier) {
  Add(MakePath(GROBJ_POLYLINE, P(0, 0), {P(10, 0)}));
  FloatPoint p;
  EXPECT_EQ(Snap(33, 47, &p), kSnapNone);
  EXPECT_EQ(Snap(33, 47, &p, kSnapToggleGrid), kSnapGrid);
  EXPECT_FLOAT_EQ(p.x, 30);
  EXPECT_FLOAT_EQ(p.y, 50);
  SNAP_Settings()->gridOn = true;
  EXPECT_EQ(Snap(33, 47, &p), kSnapGrid);
  EXPECT_EQ(Snap(33, 47, &p, kSnapToggleGrid), kSnapNone);
  // Objects come before the grid.
  EXPECT_EQ(Snap(10.2f, 0.1f, &p), kSnapVertex);
  SNAP_Settings()->snapOn = false;
  EXPECT_EQ(Snap(33, 47, &p), kSnapNone);
  EXPECT_FLOAT_EQ(p.x, 33);
}

TEST_F(SnapTest, OutlinesGiveIntersectionsThenTheNearestPoint) {
  GrObjectHandle line = Add(MakePath(GROBJ_POLYLINE, P(0, 0), {P(20, 0)}));
  Add(MakePath(GROBJ_POLYLINE, P(7, -5), {P(7, 5)}));
  SNAP_Settings()->mode = kSnapModeIntersections | kSnapModeOutline;
  gCrossings = {{7, 0, 0.35}};
  FloatPoint p;
  EXPECT_EQ(Snap(7.4f, 0.3f, &p), kSnapIntersection);
  EXPECT_FLOAT_EQ(p.x, 7);
  EXPECT_FLOAT_EQ(p.y, 0);
  EXPECT_EQ(Snap(15.2f, 0.4f, &p), kSnapOutline);
  EXPECT_FLOAT_EQ(p.x, 15.2f);
  EXPECT_FLOAT_EQ(p.y, 0);
  // The buffer's own target and count survive the search.
  SNAP_Buffer()->target = line;
  SNAP_Buffer()->count = 3;
  Snap(15.2f, 0.4f, &p);
  EXPECT_EQ(SNAP_Buffer()->target, line);
  EXPECT_EQ(SNAP_Buffer()->count, 3);
  // A target of 30 or more points gets no intersections.
  std::vector<FloatPoint3D> many;
  for (int i = 1; i <= 30; ++i) many.push_back(P(100 + i, 0));
  Add(MakePath(GROBJ_POLYLINE, P(100, 0), many));
  gIntersectCalls = 0;
  EXPECT_EQ(Snap(110.2f, 0.1f, &p), kSnapOutline);
  EXPECT_EQ(gIntersectCalls, 0);
}

TEST_F(SnapTest, CollectedPointsAreSortedAndLeaveOutAClosingPoint) {
  GrObjectHandle box = Add(MakePath(GROBJ_POLYGON, P(0, 0), {P(10, 0), P(10, 10), P(0, 0)}));
  Add(MakePath(GROBJ_POLYLINE, P(5, -5), {P(5, 5)}));
  gCrossings = {{5, 0, 0.5}, {7, 7, 2.3}};
  SNAP_Buffer()->target = box;
  CollectSnapPoints(layer_);
  std::vector<double> ts;
  for (int32_t i = 0; i < SNAP_Buffer()->count; ++i) ts.push_back(SNAP_Buffer()->entries[i].t);
  EXPECT_EQ(ts, (std::vector<double>{0, 0.5, 1, 2, 2.3}));
  // Never more than the buffer holds.
  gCrossings.assign(2000, ObjectIntersection{1, 1, 0.1});
  CollectSnapPoints(layer_);
  EXPECT_LE(SNAP_Buffer()->count, kSnapBufferSize);
  SNAP_Buffer()->target = nullptr;
  CollectSnapPoints(layer_);
  EXPECT_EQ(SNAP_Buffer()->count, 0);
}

TEST_F(SnapTest, InsertingIntoAnOutline) {
  GrObjectHandle line = Add(MakePath(GROBJ_POLYLINE, P(0, 0), {P(10, 0), P(10, 10), P(20, 10)}));
  int32_t index = -1;
  const FloatPoint mid{15, 10.2f};
  ASSERT_EQ(InsertPointAtOutline(0, line, &index, &mid), 0);
  EXPECT_EQ(index, 3);
  ASSERT_EQ(OBJ_PointCount(line), 4);
  EXPECT_FLOAT_EQ(OBJ_PathEnd(line, 2).x, 15);
  EXPECT_FLOAT_EQ(OBJ_PathEnd(line, 2).y, 10.2f);
  EXPECT_FLOAT_EQ(OBJ_PathEnd(line, 3).x, 20);
  // Near an end: nothing inserted, the nearer end's index, or the count
  // with the option for a click at the start of a segment.
  const FloatPoint nearEnd{9.99999f, 0};
  ASSERT_EQ(InsertPointAtOutline(0, line, &index, &nearEnd), 0);
  EXPECT_EQ(index, 1);
  const FloatPoint start{0, 0.1f};
  ASSERT_EQ(InsertPointAtOutline(0.5, line, &index, &start), 0);
  EXPECT_EQ(index, 4);
  ASSERT_EQ(InsertPointAtOutline(0, line, &index, &start), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(OBJ_PointCount(line), 4);
  const FloatPoint far{50, 50};
  EXPECT_EQ(InsertPointAtOutline(0, line, &index, &far), kSnapMissed);
}

}  // namespace
