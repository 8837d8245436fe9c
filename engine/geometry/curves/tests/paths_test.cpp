// Tests of Bezier path operations: closed test, closing, reversing,
// appending, chaining open paths and fitting into a path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/geometry/curves/bezierpaths.h"

namespace {

// One node as a test spells it out. kind comes last and defaults to 0, so a node list can leave it
// off; MakePath adds the style that a full BezierNode also needs.
struct N {
  FloatPoint3D c1, c2, end;
  int32_t kind = 0;
};

// Allocates a path with as many nodes as the list has and fills them in place, giving each node
// the same pen. The caller owns the result and frees it with DeleteObject, or with OBJ_DisposeList
// once it is in a list.
GrObjectHandle MakePath(FloatPoint3D start, std::vector<N> nodes, int32_t pen = 1) {
  GrObjectHandle p = NewEmptyBezierObject(int32_t(nodes.size()));
  EXPECT_NE(p, nullptr);
  OBJ_Rec<GrBezierObject>(p)->start = start;
  auto* node = static_cast<BezierNode*>(GetObjectPoints(p));
  for (size_t i = 0; i < nodes.size(); ++i)
    node[i] = BezierNode{0, {pen, 1, kNoKey}, nodes[i].c1, nodes[i].c2, nodes[i].end,
                         nodes[i].kind};
  return p;
}

// Points straight into the path's own node block, so a test that casts the const away edits the
// path itself. Take it again after an operation that adds nodes.
const BezierNode* Nodes(GrObjectHandle p) {
  return static_cast<const BezierNode*>(GetObjectPoints(p));
}

// The point at t of segment i.
FloatPoint At(GrObjectHandle p, int32_t i, double t) {
  FloatPoint3D a, b, c, d;
  // The segment comes back as end, start, second control, first control, hence the order d, a, c,
  // b. The next line puts them into curve order and drops z.
  EXPECT_TRUE(GetBezierSegment(&d, &a, &c, &b, p, i));
  FloatPoint p0{a.x, a.y}, c1{b.x, b.y}, c2{c.x, c.y}, p3{d.x, d.y};
  return BezierPointAt(&p0, &c1, &c2, &p3, t);
}

// A half circle of radius 10 about the origin, upper (from (10,0) to
// (-10,0)) or lower, as two quarter arcs.
GrObjectHandle HalfCircle(bool upper) {
  // k, about 5.52, is the control arm that makes a cubic follow a quarter circle of radius 10; s
  // flips the y values for the lower half.
  const float k = 10 * 0.5522847f, s = upper ? 1 : -1;
  return MakePath({10, 0, 0}, {{{10, s * k, 0}, {k, s * 10, 0}, {0, s * 10, 0}},
                               {{-k, s * 10, 0}, {-10, s * k, 0}, {-10, 0, 0}}});
}

TEST(BezierPaths, ClosedWithinTheJoinTolerance) {
  // The end lies 0.005 from the start here and is later moved to 0.02, so the two checks bracket
  // the tolerance from both sides.
  GrObjectHandle p = MakePath({0, 0, 0}, {{{5, 0, 0}, {5, 5, 0}, {0.005f, 0, 0}}});
  EXPECT_TRUE(IsBezierPathClosed(p));
  const_cast<BezierNode*>(Nodes(p))[0].end.x = 0.02f;
  EXPECT_FALSE(IsBezierPathClosed(p));
  DeleteObject(&p, nullptr, false);
}

TEST(BezierPaths, ClosingAddsAStraightNodeOrSnapsTheEnd) {
  GrObjectHandle p = MakePath({0, 0, 0}, {{{3, 0, 0}, {7, 3, 0}, {10, 10, 0}}});
  ASSERT_EQ(CloseBezierPathJoined(p), 0);
  ASSERT_EQ(OBJ_PointCount(p), 2);
  const BezierNode& c = Nodes(p)[1];
  EXPECT_EQ(c.c1.x, 10);  // straight: controls on its ends
  EXPECT_EQ(c.c2.x, 0);
  EXPECT_EQ(c.end.y, 0);
  // A joined closing makes corners: the new node, the old end and the start all change from kind 0
  // to 1.
  EXPECT_EQ(c.kind, 1);
  EXPECT_EQ(Nodes(p)[0].kind, 1);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(p)->startKind, 1);
  EXPECT_TRUE(IsBezierPathClosed(p));
  DeleteObject(&p, nullptr, false);

  // An end within the tolerance of the start is snapped, its control moved
  // with it (smooth ends).
  GrObjectHandle q = MakePath({0, 0, 0}, {{{5, 5, 0}, {2, -3, 0}, {0.004f, 0.003f, 0}}});
  // The end is 0.005 from the start (0.004 and 0.003 along the axes), so it counts as closed
  // already and no node may be added.
  ASSERT_EQ(CloseBezierPathSmooth(q), 0);
  EXPECT_EQ(OBJ_PointCount(q), 1);
  EXPECT_EQ(Nodes(q)[0].end.x, 0);
  EXPECT_FLOAT_EQ(Nodes(q)[0].c2.x, 2 - 0.004f);
  DeleteObject(&q, nullptr, false);

  // A smooth closing node mirrors the neighbouring controls.
  GrObjectHandle r = MakePath({0, 0, 0}, {{{0, 4, 0}, {6, 10, 0}, {10, 10, 0}}});
  ASSERT_EQ(CloseBezierPathSmooth(r), 0);
  // The closing node runs from (10,10) back to (0,0). Mirroring each neighbour's control through
  // the shared point keeps the tangent direction unbroken at both joints.
  const BezierNode& s = Nodes(r)[1];
  EXPECT_EQ(s.c1.x, 14);  // 2 * (10,10) - (6,10)
  EXPECT_EQ(s.c2.y, -4);  // 2 * (0,0) - (0,4)
  DeleteObject(&r, nullptr, false);
}

TEST(BezierPaths, ReversingRunsTheCurveBackward) {
  GrObjectHandle one = MakePath({1, 2, 0}, {{{3, 4, 0}, {5, 6, 0}, {7, 8, 0}, 1}});
  std::vector<uint8_t> before(sizeof(BezierNode));
  // The node is kept as raw bytes, so the comparison after two reversals covers its style and kind
  // as well as its points.
  std::memcpy(before.data(), Nodes(one), sizeof(BezierNode));
  ReverseBezierPath(one);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(one)->start.x, 7);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(one)->startKind, 1);
  ReverseBezierPath(one);
  EXPECT_EQ(std::memcmp(before.data(), Nodes(one), sizeof(BezierNode)), 0);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(one)->start.x, 1);
  DeleteObject(&one, nullptr, false);

  GrObjectHandle p = HalfCircle(true);
  // The pen belongs to a segment but the kind to the point where it ends. Reversal moves segment 0
  // to index 1, while (0,10) is again the end of node 0, so the two marks end up at different
  // indexes.
  const_cast<BezierNode*>(Nodes(p))[0].style.pen = 7;
  const_cast<BezierNode*>(Nodes(p))[0].kind = 1;
  std::vector<FloatPoint> forward;
  for (int i = 0; i < 2; ++i)
    for (double t : {0.0, 0.3, 0.7}) forward.push_back(At(p, i, t));
  ReverseBezierPath(p);
  // Walks the segments in the opposite order and pairs each t with 1 - t: forward 0.3 on segment 0
  // is matched by 0.7 on segment 1.
  std::vector<FloatPoint> backward;
  for (int i = 1; i >= 0; --i)
    for (double t : {1.0, 0.7, 0.3}) backward.push_back(At(p, i, t));
  for (size_t k = 0; k < forward.size(); ++k) {
    EXPECT_NEAR(forward[k].x, backward[k].x, 1e-4) << k;
    EXPECT_NEAR(forward[k].y, backward[k].y, 1e-4) << k;
  }
  EXPECT_EQ(Nodes(p)[1].style.pen, 7);  // each segment keeps its pen
  EXPECT_EQ(Nodes(p)[0].kind, 1);       // the corner stays at (0, 10)
  EXPECT_EQ(Nodes(p)[0].end.y, 10);
  DeleteObject(&p, nullptr, false);
}

TEST(BezierPaths, AppendingJoinsOrConnects) {
  GrObjectHandle target = MakePath({0, 0, 0}, {{{2, 0, 0}, {8, 0, 0}, {10, 0, 0}}});
  GrObjectHandle near = MakePath({10.005f, 0, 0}, {{{12, 0, 0}, {18, 0, 0}, {20, 0, 0}}});
  ASSERT_EQ(AppendBezierPathNodes(near, target), 0);
  ASSERT_EQ(OBJ_PointCount(target), 2);  // no connecting node
  EXPECT_EQ(Nodes(target)[0].kind, 1);
  EXPECT_EQ(Nodes(target)[1].kind, 1);
  // Appending also writes to the source path: its node was made with kind 0.
  EXPECT_EQ(Nodes(near)[0].kind, 1);

  // Far apart: a connecting node whose arms continue the neighbours' but are
  // no longer than half the gap.
  GrObjectHandle far = MakePath({24, 0, 0}, {{{30, 0, 0}, {34, 0, 0}, {40, 0, 0}}});
  ASSERT_EQ(AppendBezierPathNodes(far, target), 0);
  // Two nodes from before, the connecting node and the one from far.
  ASSERT_EQ(OBJ_PointCount(target), 4);
  const BezierNode& link = Nodes(target)[2];
  EXPECT_FLOAT_EQ(link.c1.x, 22);  // 2*20 - 18 = 22, arm 2 (gap 4, limit 2)
  EXPECT_FLOAT_EQ(link.c2.x, 22);  // 2*24 - 30 = 18, cut to 24 - 2
  EXPECT_EQ(link.end.x, 24);
  EXPECT_EQ(link.kind, 0);
  // The bounds must grow with the appended nodes, here to far's end at 40.
  EXPECT_EQ(OBJ_Bounds(target).maxX, 40);
  DeleteObject(&target, nullptr, false);
  // Appending leaves the source paths with the caller, so they are freed apart from target.
  DeleteObject(&near, nullptr, false);
  DeleteObject(&far, nullptr, false);
}

TEST(BezierPaths, JoiningTwoHalvesMakesOneClosedPath) {
  GrObjectHandle list = nullptr;
  // Both halves run from (10,0) to (-10,0), so they meet start to start and end to end. One has to
  // be reversed before the four arcs can form a single loop.
  GrObjectHandle upper = HalfCircle(true), lower = HalfCircle(false);
  AppendObjects(&list, upper, nullptr, false);
  AppendObjects(&list, lower, nullptr, false);
  ASSERT_EQ(JoinBezierPaths(&list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(OBJ_Header(list)->next, nullptr);
  EXPECT_EQ(OBJ_PointCount(list), 4);
  EXPECT_TRUE(IsBezierPathClosed(list));
  // Every node lies on the circle.
  for (int i = 0; i < 4; ++i) {
    FloatPoint m = At(list, i, 0.5);
    EXPECT_NEAR(std::hypot(m.x, m.y), 10, 0.01);
  }
  OBJ_DisposeList(&list);

  // Closed paths alone come back unchanged and in order.
  GrObjectHandle a = MakePath({0, 0, 0}, {{{1, 0, 0}, {1, 1, 0}, {0, 0, 0}}});
  GrObjectHandle b = MakePath({5, 5, 0}, {{{6, 5, 0}, {6, 6, 0}, {5, 5, 0}}});
  AppendObjects(&list, a, nullptr, false);
  AppendObjects(&list, b, nullptr, false);
  ASSERT_EQ(JoinBezierPaths(&list), 0);
  // Compares the handles themselves, so a copy with equal points would not pass.
  EXPECT_EQ(list, a);
  EXPECT_EQ(OBJ_Header(a)->next, b);
  EXPECT_EQ(OBJ_PointCount(a), 1);
  OBJ_DisposeList(&list);
}

TEST(BezierPaths, LikeNodesAndFitting) {
  GrObjectHandle p = MakePath({0, 0, 0}, {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
                                          {{1, 0, 0}, {2, 0, 0}, {2, 0, 0}},
                                          {{2, 0, 0}, {3, 0, 0}, {3, 0, 0}}});
  auto* node = const_cast<BezierNode*>(Nodes(p));
  node[2].style.pen = 9;
  node[1].style.shadow = 4;
  // Nodes 0 and 1 share pen 1 and node 2 has pen 9, so the run from node 0 is 2 long. With the
  // flag true, the shadow set on node 1 alone ends it after 1. Index 3 is past the last node and
  // gives 0.
  EXPECT_EQ(CountLikeBezierNodes(p, 0, false), 2);
  EXPECT_EQ(CountLikeBezierNodes(p, 0, true), 1);
  EXPECT_EQ(CountLikeBezierNodes(p, 2, false), 1);
  EXPECT_EQ(CountLikeBezierNodes(p, 3, false), 0);
  DeleteObject(&p, nullptr, false);

  // A fresh path's first node takes the first fitted segment.
  GrObjectHandle f = NewEmptyBezierObject(1);
  std::vector<FloatPoint> pts;
  for (int a = 0; a <= 180; a += 6)
    pts.push_back({float(20 * std::cos(a * M_PI / 180)), float(20 * std::sin(a * M_PI / 180))});
  bool fresh = true;
  SegmentStyle style{3, 1, kNoKey};
  int32_t last = int32_t(pts.size()) - 1;
  // Both tangents point into the curve. The points run counterclockwise, so the path leaves (20,0)
  // upward; it reaches (-20,0) heading down, and the end tangent, which looks back along the
  // curve, is therefore (0,1) too.
  ASSERT_EQ(FitBezierToPoints(f, pts, 0, last, {0, 1}, {0, 1}, &style, &fresh, 0.05), 0);
  EXPECT_FALSE(fresh);
  ASSERT_GE(OBJ_PointCount(f), 1);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(f)->start.x, 20);
  EXPECT_EQ(Nodes(f)[OBJ_PointCount(f) - 1].end.x, pts.back().x);
  EXPECT_EQ(Nodes(f)[0].style.pen, 3);
  // The number of fitted segments is left open, so the middle of each one is checked against the
  // radius, however many there are.
  for (int32_t i = 0; i < OBJ_PointCount(f); ++i)
    EXPECT_NEAR(std::hypot(At(f, i, 0.5).x, At(f, i, 0.5).y), 20, 0.3);
  DeleteObject(&f, nullptr, false);
}

}  // namespace
