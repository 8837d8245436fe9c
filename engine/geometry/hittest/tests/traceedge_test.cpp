// Outline-walk rules: the turn taken at a crossing and at a T-junction, a
// branch doubling back losing to a half turn, distance across the seam of a
// closed polygon, and the spans of arc runs that pass through 0 degrees.
#include <gtest/gtest.h>

#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/geometry/hittest/traceedge.h"
#include "engine/geometry/hittest/tracing.h"
#include "engine/geometry/hittest/tests/testpaths.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

using testpaths::Path;

struct Owned {
  std::vector<GrObjectHandle> list;
  GrObjectHandle operator()(GrObjectHandle h) {
    list.push_back(h);
    return h;
  }
  ~Owned() {
    for (GrObjectHandle h : list) SL_DisposeHandle(h);
  }
};

TEST(TraceEdges, CrossingAndTJunctionTakeTheLeftTurn) {
  Owned own;
  GrObjectHandle east = own(Path({0, 0, 10, 0}));
  GrObjectHandle up = own(Path({5, -5, 5, 5})), down = own(Path({5, 5, 5, -5}));
  CurvePoint p{5, 0, 0.5}, s{5, 0, 0.5};
  // Walking east, the sharpest left turn at the crossing is north.
  EXPECT_EQ(ChooseBranchDirection(p, s, east, up, 1), 1);
  EXPECT_EQ(ChooseBranchDirection(p, s, east, down, 1), -1);
  // Walking west it is south.
  EXPECT_EQ(ChooseBranchDirection(p, s, east, up, -1), -1);
  EXPECT_EQ(ChooseBranchDirection(p, s, east, east, -1), -1);  // the same object keeps its way
  // A line ending on the walked one is entered away from that end.
  GrObjectHandle stemUp = own(Path({5, 0, 5, 5})), stemDown = own(Path({5, 5, 5, 0}));
  EXPECT_EQ(ChooseBranchDirection(p, CurvePoint{5, 0, 0}, east, stemUp, 1), 1);
  EXPECT_EQ(ChooseBranchDirection(p, CurvePoint{5, 0, 1}, east, stemDown, 1), -1);
}

TEST(TraceEdges, BranchDoublingBackLosesToAHalfTurn) {
  Owned own;
  GrObjectHandle z = own(Path({0, 0, 5, 0}));  // arriving east at (5, 0)
  CurvePoint b{5, 0, 1};
  // X heads back at 178 degrees (2 degrees short of straight back).
  GrObjectHandle back = own(Path({5, 0, 0, 0.1745f}));
  struct Case {
    float ex, ey;  // end of the other branch from (5, 0)
    bool backPreferred;
  } cases[] = {
      {10, 0.8816f, false},  // 10 degrees left of straight on: half a turn or more
      {10, 0, true},         // straight on: 180, not more
      {10, -0.8816f, true},  // a right turn: the near reversal is the sharper left
  };
  for (const Case& c : cases) {
    GrObjectHandle y = own(Path({5, 0, c.ex, c.ey}));
    CurvePoint a{5, 0, 0}, d{5, 0, 0};
    EXPECT_EQ(PreferBranch(a, b, back, y, z, 1, 1, 1, d), c.backPreferred) << c.ey;
  }
  // A branch that cannot go on (the end of an open span) always loses.
  GrObjectHandle ending = own(Path({0, 5, 5, 0}));
  CurvePoint atEnd{5, 0, 1}, a{5, 0, 0};
  EXPECT_TRUE(PreferBranch(a, b, back, ending, z, 1, 1, 1, atEnd));
}

TEST(TraceEdges, DistanceWrapsAcrossTheSeamOfClosedSpans) {
  Owned own;
  GrObjectHandle square = own(Path({0, 0, 10, 0, 10, 10, 0, 10, 0, 0}));
  TraceEdge edge;
  CurvePoint p{0, 5, 3.5};
  ASSERT_TRUE(SetTraceEdge(1, &edge, square, p));
  EXPECT_NEAR(TravelDistance(CurvePoint{2, 0, 0.2}, edge, p), 0.7, 1e-9);
  EXPECT_NEAR(TravelDistance(CurvePoint{10, 5, 1.5}, edge, p), 2, 1e-9);
  EXPECT_EQ(TravelDistance(CurvePoint{0, 5.05f, 3.49}, edge, p), 0);  // within 0.1: at P
  GrObjectHandle open = own(Path({0, 0, 10, 0, 10, 10}));
  ASSERT_TRUE(SetTraceEdge(1, &edge, open, CurvePoint{10, 5, 1.5}));
  EXPECT_EQ(TravelDistance(CurvePoint{2, 0, 0.2}, edge, CurvePoint{10, 5, 1.5}), -1);
  EXPECT_NEAR(edge.endAngle, 90, 1e-9);
  EXPECT_NEAR(edge.startAngle, 180, 1e-9);  // out of the span at its start
  // Just before the start of a closed path the travel angle is that of its
  // last segment.
  EXPECT_NEAR(TravelAngleAt(CurvePoint{0, 0, 0}, square, -1), 90, 1e-9);
}

TEST(TraceEdges, ArcRunSpansPassThroughZeroDegrees) {
  GrObjectHandle e = NewObject(3, GROBJ_ELLIPSE);
  auto* r = OBJ_Rec<GrEllipseObject>(e);
  r->radius = 10;
  r->tilt = 90;
  ASSERT_EQ(OBJ_SetArc(e, 0, ArcSegment{0, {2, 1, kNoKey}, {}, {}, 0, 90}), 0);
  ASSERT_EQ(OBJ_SetArc(e, 1, ArcSegment{0, {2, 1, kNoKey}, {}, {}, 90, 180}), 0);
  ASSERT_EQ(OBJ_SetArc(e, 2, ArcSegment{0, {2, 1, kNoKey}, {}, {}, 270, 360}), 0);
  RecomputeEllipseGeometry(e);
  RecomputeObjectBounds(e);
  CurvePoint at{8.09f, 5.88f, 0.1}, s, f;
  ASSERT_TRUE(SpanStartAt(e, at, &s));
  ASSERT_TRUE(SpanEndAt(e, at, &f));
  EXPECT_NEAR(s.t, 0.75, 1e-9);
  EXPECT_NEAR(s.y, -10, 1e-3);
  EXPECT_NEAR(f.t, 0.5, 1e-9);
  EXPECT_FALSE(IsSpanClosed(s, f));
  EXPECT_TRUE(IsSpanStart(e, 0.75));
  EXPECT_FALSE(IsSpanStart(e, 0.0));  // 0 continues the run from 360
  // The tangent of a circle at 90 degrees points west; against the
  // parameter east.
  EXPECT_NEAR(TangentAngleAt(e, CurvePoint{0, 10, 0.25}, 1), 180, 1e-6);
  EXPECT_NEAR(TangentAngleAt(e, CurvePoint{0, 10, 0.25}, -1), 0, 1e-6);
  SL_DisposeHandle(e);
}

// A probe is 0.1 wide across its direction, but where a segment runs along
// that cross probe it reaches 0.5 forward instead.
TEST(TraceEdges, ProbesCrossOrReachForward) {
  Owned own;
  CurvePoint q{0, 0, 0}, hit;
  GrObjectHandle across = own(Path({0.3f, -1, 0.3f, 1}));  // parallel to the cross probe
  ASSERT_TRUE(ProbeFromPoint(0, q, across, &hit));
  EXPECT_NEAR(hit.x, 0.3, 1e-5);
  EXPECT_NEAR(hit.t, 0.5, 1e-5);
  GrObjectHandle tooFar = own(Path({0.7f, -1, 0.7f, 1}));
  EXPECT_FALSE(ProbeFromPoint(0, q, tooFar, &hit));
  GrObjectHandle along = own(Path({-1, 0.03f, 1, 0.03f}));  // crossed by the cross probe
  ASSERT_TRUE(ProbeFromPoint(0, q, along, &hit));
  EXPECT_NEAR(hit.x, 0, 1e-5);
  EXPECT_NEAR(hit.y, 0.03, 1e-5);
  GrObjectHandle wide = own(Path({-1, 0.08f, 1, 0.08f}));  // outside its 0.05 half-width
  EXPECT_FALSE(ProbeFromPoint(0, q, wide, &hit));
}

}  // namespace
