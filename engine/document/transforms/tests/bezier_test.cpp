// Bezier conversion checked by sampling the paths against the source
// geometry; thread expansion; list order; bridged compound paths and the
// path utilities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/transforms/grbezier.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/objects/grpaths.h"
#include "engine/document/transforms/threadpitch.h"
#include "engine/document/objects/tests/objtestutil.h"

namespace {

BezierNode* Nodes(GrObjectHandle p) { return static_cast<BezierNode*>(GetObjectPoints(p)); }

// Points along every node of a path.
std::vector<FloatPoint> Sample(GrObjectHandle p, int per = 8) {
  std::vector<FloatPoint> out;
  FloatPoint3D cur = OBJ_Rec<GrBezierObject>(p)->start;
  for (int32_t i = 0; i < OBJ_PointCount(p); ++i) {
    const BezierNode n = Nodes(p)[i];
    for (int k = 0; k <= per; ++k) {
      const double t = double(k) / per, u = 1 - t;
      out.push_back({float(u * u * u * cur.x + 3 * u * u * t * n.c1.x + 3 * u * t * t * n.c2.x + t * t * t * n.end.x),
                     float(u * u * u * cur.y + 3 * u * u * t * n.c1.y + 3 * u * t * t * n.c2.y + t * t * t * n.end.y)});
    }
    cur = n.end;
  }
  return out;
}

// Distance from q to the ellipse's outline, and whether the nearest angle
// lies inside one of its segments.
double EllipseDistance(GrObjectHandle e, FloatPoint q, bool* onSegment) {
  auto* r = OBJ_Rec<GrEllipseObject>(e);
  double best = 1e9, angle = 0;
  for (int k = 0; k <= 7200; ++k) {
    const FloatPoint3D p = EllipsePointAt(&r->centre, r->rotation, r->tilt, r->radius, k * 0.05);
    const double d = std::hypot(p.x - q.x, p.y - q.y);
    if (d < best) best = d, angle = k * 0.05;
  }
  *onSegment = false;
  for (int32_t i = 0; i < OBJ_PointCount(e); ++i) {
    const ArcAngles s = OBJ_ArcAnglesAt(e, i);
    for (double a : {angle, angle - 360, angle + 360}) {
      if (a >= s.startAngle - 0.1 && a <= s.endAngle + 0.1) *onSegment = true;
    }
  }
  return best;
}

int Count(GrObjectHandle list) {
  int n = 0;
  for (GrObjectHandle h = list; h; h = OBJ_Header(h)->next) ++n;
  return n;
}

TEST(Bezier, EllipsesBecomePathsOnTheirOutline) {
  FakeDocProcs procs;
  struct Row {
    double tilt, rotation, a, b;
    int paths, nodes;  // nodes of the first path
  } rows[] = {
      {90, 0, 0, 360, 1, 4},      // a full circle: four quarters, closed at 0/360
      {40, 25, 0, 360, 1, 4},
      {90, 0, 10, 200, 1, 3},     // 10..90, 90..180, 180..200
      {60, 0, 270, 90, 1, 2},     // 270..360 and 0..90 joined at 0
      {90, 0, 0, 2, 1, 1},        // shorter than 5 degrees: still one node
  };
  for (const Row& r : rows) {
    const FloatPoint3D c = P(2, -3);
    GrObjectHandle e = NewEllipseObject(nullptr, &c, 1, kNoKey, 7, r.tilt, r.rotation, r.a, r.b);
    MergeJoinableEllipseSegments(e);
    GrObjectHandle paths = nullptr;
    ASSERT_EQ(ConvertObjectToBezier(nullptr, e, &paths), 0);
    ASSERT_EQ(Count(paths), r.paths) << r.a << ".." << r.b;
    EXPECT_EQ(OBJ_PointCount(paths), r.nodes) << r.a << ".." << r.b;
    for (GrObjectHandle p = paths; p; p = OBJ_Header(p)->next) {
      for (FloatPoint q : Sample(p)) {
        bool on;
        EXPECT_LT(EllipseDistance(e, q, &on), 0.01) << r.a << ".." << r.b;
        EXPECT_TRUE(on) << r.a << ".." << r.b << " at " << q.x << "," << q.y;
      }
    }
    if (r.b - r.a == 360) EXPECT_TRUE(IsClosedPath(paths));
    OBJ_DisposeList(&paths);
    OBJ_DisposeList(&e);
  }
}

TEST(Bezier, PolygonsBecomeStraightNodesWithTheirFill) {
  FakeDocProcs procs;
  const FloatPoint3D corners[4] = {P(0, 0), P(4, 0), P(4, 4), P(0, 4)};
  GrObjectHandle rect = NewRectangleObject(corners, 1, kNoKey);
  ColorSpec red = {{1, 0, 0, 0}, -4, 1};
  SetFillSpecSolid(OBJ_FillForWrite(rect), &red);
  GrObjectHandle path = nullptr;
  ASSERT_EQ(ConvertObjectToBezier(nullptr, rect, &path), 0);
  ASSERT_EQ(OBJ_PointCount(path), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Nodes(path)[i].kind, kBezierStraight);
    EXPECT_FLOAT_EQ(Nodes(path)[i].end.x, corners[(i + 1) % 4].x);
    EXPECT_FLOAT_EQ(Nodes(path)[i].end.y, corners[(i + 1) % 4].y);
  }
  EXPECT_EQ(OBJ_Fill(path)->kind, kFillSolid);
  EXPECT_TRUE(IsClosedPath(path));
  EXPECT_FLOAT_EQ(OBJ_Bounds(path).maxX, 4);
  OBJ_DisposeList(&path);
  OBJ_DisposeList(&rect);
}

TEST(Bezier, ListsKeepGroupsFirstAndLeaveOthersAlone) {
  FakeDocProcs procs;
  GrObjectHandle line = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0)});
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, MakePath(GROBJ_POLYLINE, P(0, 0), {P(0, 1)}), false);
  GrObjectHandle info = NewInfoNodeObject();
  GrObjectHandle list = nullptr;
  AppendObjects(&list, line, nullptr, false);
  AppendObjects(&list, group, nullptr, false);
  AppendObjects(&list, info, nullptr, false);
  ASSERT_EQ(ConvertObjectListToBezier(nullptr, &list), 0);
  std::vector<int> types;
  for (GrObjectHandle h = list; h; h = OBJ_Header(h)->next) types.push_back(OBJ_Type(h));
  EXPECT_EQ(types, (std::vector<int>{GROBJ_GROUP, GROBJ_BEZIER, GROBJ_INFONODE}));
  EXPECT_EQ(OBJ_Type(OBJ_FirstChild(list)), GROBJ_BEZIER);
  OBJ_DisposeList(&list);
}

TEST(Bezier, ThreadsNeedAPitchAndDropALengthBeyondTheirDepth) {
  FakeDocProcs procs;
  const FloatPoint3D c = P(0, 0);
  GrObjectHandle t = NewThreadObject(nullptr, &c, 5, 30, 0);
  ASSERT_TRUE(t);
  auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(t, OBJ_PointCount(t)));
  tail->pitch = -1;
  GrObjectHandle out = nullptr;
  EXPECT_EQ(ConvertObjectToBezier(nullptr, t, &out), kErrBadArg);  // no pitch anywhere
  EXPECT_EQ(out, nullptr);
  tail = static_cast<GrThreadTail*>(GetObjectPointAddress(t, OBJ_PointCount(t)));
  tail->pitch = 1;
  tail->length = 50;  // the depth is 2 x 5 x sin 30 = 5
  ASSERT_EQ(ConvertObjectToBezier(nullptr, t, &out), 0);
  tail = static_cast<GrThreadTail*>(GetObjectPointAddress(t, OBJ_PointCount(t)));
  EXPECT_FLOAT_EQ(tail->length, -1);
  // The thread's ellipse and one arc per pitch inside the depth.
  int n = Count(out);
  EXPECT_GE(n, 5);
  for (GrObjectHandle h = out; h; h = OBJ_Header(h)->next) EXPECT_EQ(OBJ_Type(h), GROBJ_BEZIER);
  OBJ_DisposeList(&out);
  OBJ_DisposeList(&t);
}

TEST(Bezier, ThreadPitchFollowsTheDocumentsThreadPreferences) {
  auto doc = std::make_unique<DocumentRecord>();
  // Threads: diameters 4 and 10 split pitches 0.5, 1, 2; half threads 6 and 20
  // split 0.25, 0.75, 3.
  const float values[10] = {4, 10, 0.5f, 1, 2, 6, 20, 0.25f, 0.75f, 3};
  std::copy(values, values + 10, doc->prefs.thread.values);
  struct {
    int type;
    double radius, width, pitch;
  } const kCases[] = {
      {GROBJ_THREAD, 1, 0.5, 0.5},   // an explicit width stands
      {GROBJ_THREAD, 1, 0, 0.5},     {GROBJ_THREAD, 2, -1, 0.5},  // on the first threshold: still the first
      {GROBJ_THREAD, 2.5, 0, 1},     {GROBJ_THREAD, 5, 0, 1},     {GROBJ_THREAD, 5.5, -1, 2},
      {GROBJ_HALFTHREAD, 0, 0, 0.25}, {GROBJ_HALFTHREAD, 4, 0, 0.75}, {GROBJ_HALFTHREAD, 11, 0, 3},
      {GROBJ_ELLIPSE, 5, 0, 0},
  };
  for (const auto& c : kCases)
    EXPECT_DOUBLE_EQ(GetAutoLineWidth(doc.get(), c.type, c.radius, c.width), c.pitch)
        << c.type << " " << c.radius << " " << c.width;
  EXPECT_EQ(GetAutoLineWidth(nullptr, GROBJ_THREAD, 5, 0), 0);

  // A thread that leaves its pitch to the document converts with the
  // document's pitch: as many arcs as with that pitch given explicitly.
  FakeDocProcs procs;
  const FloatPoint3D c = P(0, 0);
  auto arcs = [&](DocumentRecord* d, float pitch) {
    GrObjectHandle t = NewThreadObject(nullptr, &c, 5.5, 90, 0);
    static_cast<GrThreadTail*>(GetObjectPointAddress(t, OBJ_PointCount(t)))->pitch = pitch;
    GrObjectHandle out = nullptr;
    EXPECT_EQ(ConvertObjectToBezier(d, t, &out), 0);
    const int n = Count(out);
    OBJ_DisposeList(&out);
    OBJ_DisposeList(&t);
    return n;
  };
  EXPECT_EQ(arcs(doc.get(), -1), arcs(nullptr, 2));
  EXPECT_NE(arcs(doc.get(), -1), arcs(nullptr, 1));
}

GrObjectHandle Square(float x0, float y0, float s) {
  const FloatPoint3D corners[4] = {P(x0, y0), P(x0 + s, y0), P(x0 + s, y0 + s), P(x0, y0 + s)};
  return NewRectangleObject(corners, 1, kNoKey);
}

TEST(Paths, NestedOutlinesBridgeIntoOneCompoundPath) {
  FakeDocProcs procs;
  GrObjectHandle list = nullptr;
  AppendObjects(&list, Square(0, 0, 10), nullptr, false);
  AppendObjects(&list, Square(3, 3, 2), nullptr, false);
  ASSERT_EQ(ConvertListToCompoundPath(&list, nullptr), 0);
  ASSERT_EQ(Count(list), 1);
  // 4 outer nodes, the bridge there, 4 inner nodes, the bridge back.
  EXPECT_EQ(OBJ_PointCount(list), 10);
  // The bridge runs between the nearest corners (0,0)-(3,3)... the nearest
  // pair is (10,0)/(0,10)/(10,10)/(0,0) to the inner square: (0,0)-(3,3)
  // and (10,10)-(5,5) tie at 4.24; the first found wins.
  const BezierNode b = Nodes(list)[0];
  EXPECT_FLOAT_EQ(b.end.x, 3);
  EXPECT_FLOAT_EQ(b.end.y, 3);
  EXPECT_TRUE(IsClosedPath(list));
  OBJ_DisposeList(&list);

  GrObjectHandle a = Square(0, 0, 1), c = Square(5, 5, 1);
  GrObjectHandle pa = nullptr, pc = nullptr;
  ASSERT_EQ(ConvertObjectToPath(a, &pa, nullptr), 0);
  ASSERT_EQ(ConvertObjectToPath(c, &pc, nullptr), 0);
  EXPECT_FALSE(PathsOverlap(pa, pc));
  OBJ_DisposeList(&pa);
  OBJ_DisposeList(&pc);
  OBJ_DisposeList(&a);
  OBJ_DisposeList(&c);
}

// A group among the members has no nodes to bridge into: the paths join
// into the first path and the group goes (the conversion puts it first).
TEST(Paths, CompoundPathOfAListWithAGroupJoinsItsPaths) {
  FakeDocProcs procs;
  GrObjectHandle list = nullptr;
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, Square(20, 20, 1), false);
  AppendObjects(&list, Square(0, 0, 10), nullptr, false);
  AppendObjects(&list, group, nullptr, false);
  AppendObjects(&list, Square(3, 3, 2), nullptr, false);
  ASSERT_EQ(ConvertListToCompoundPath(&list, nullptr), 0);
  ASSERT_EQ(Count(list), 1);
  EXPECT_EQ(OBJ_Type(list), GROBJ_BEZIER);
  EXPECT_EQ(OBJ_PointCount(list), 10);
  OBJ_DisposeList(&list);
}

TEST(Paths, SmallUtilities) {
  FakeDocProcs procs;
  // One segment whose ends meet is still not closed.
  GrObjectHandle one = MakePath(GROBJ_POLYLINE, P(0, 0), {P(0, 0)});
  EXPECT_FALSE(IsClosedPath(one));
  OBJ_DisposeList(&one);

  // A gap of 0.005 joins without a connector; a gap of 0.5 gets one.
  for (float gap : {0.005f, 0.5f}) {
    GrObjectHandle t = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0)});
    GrObjectHandle s = MakePath(GROBJ_POLYLINE, P(1 + gap, 0), {P(2, 0), P(3, 0)});
    ASSERT_EQ(JoinPolylines(s, t), 0);
    EXPECT_EQ(OBJ_PointCount(t), gap < 0.01f ? 3 : 4) << gap;
    OBJ_DisposeList(&t);
    OBJ_DisposeList(&s);
  }

  // Groups flatten in order; a group with container flag 0x10 stays whole.
  GrObjectHandle g1 = NewGroupObject(), g2 = NewGroupObject(), keep = NewGroupObject();
  AddChildren(g2, MakePath(GROBJ_LINE, P(2, 0), {P(2, 1)}), false);
  AddChildren(g1, MakePath(GROBJ_LINE, P(1, 0), {P(1, 1)}), false);
  AddChildren(g1, g2, false);
  AddChildren(keep, MakePath(GROBJ_LINE, P(3, 0), {P(3, 1)}), false);
  SetContainerFlags(keep, kContainerModelParent);
  GrObjectHandle list = nullptr;
  AppendObjects(&list, MakePath(GROBJ_LINE, P(0, 0), {P(0, 1)}), nullptr, false);
  AppendObjects(&list, g1, nullptr, false);
  AppendObjects(&list, keep, nullptr, false);
  FlattenGroups(&list);
  std::vector<float> xs;
  for (GrObjectHandle h = list; h; h = OBJ_Header(h)->next) {
    xs.push_back(OBJ_Type(h) == GROBJ_GROUP ? -1 : OBJ_PathStart(h).x);
  }
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, -1}));
  OBJ_DisposeList(&list);
}

}  // namespace
