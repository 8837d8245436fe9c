// Cutting objects to an outline region: hatch lines through a circle, the
// majority rule on fragments, whole filled objects, objects inside or on the
// outline, and ellipses losing their outside arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/hittest/clipoutline.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/document/model/grhooks.h"
#include "engine/geometry/hittest/tests/testpaths.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using testpaths::Path;

GrObjectHandle Circle(float r, float a0 = 0, float a1 = 360) {
  FloatPoint3D c{0, 0, 0};
  GrObjectHandle h = NewEllipseObject(nullptr, &c, 1, kNoKey, r, 90, 0, a0, a1);
  RecomputeObjectBounds(h);
  return h;
}

void Fill(GrObjectHandle h) {
  FillSpec f{};
  f.kind = kFillSolid;
  f.color.reference = 1;
  f.color.tint = 1;
  SetObjectFillSpec(h, &f);
}

int Count(GrObjectHandle list) {
  int n = 0;
  for (; list; list = OBJ_Header(list)->next) ++n;
  return n;
}

struct ClipFixture : ::testing::Test {
  void SetUp() override {
    Rect r{0, 0, 1000, 1000};  // regions are made on the current port
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetPort(port);
    MAP_SetWorldToDevice(-50, 50, 10);  // 10 pixels per mm: the region is 0.1 mm inside
    ASSERT_EQ(InitContourWorkspace(), kNoErr);
    cutter = Circle(10);
    ASSERT_EQ(OutlineRegion(&region, cutter), 0);
    ASSERT_TRUE(region);
  }
  void TearDown() override {
    OSG_DisposeRgn(region);
    OBJ_DisposeList(&cutter);
    for (GrObjectHandle& h : owned) OBJ_DisposeList(&h);
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
  GrObjectHandle Keep(GrObjectHandle h) {
    owned.push_back(h);
    return h;
  }
  GPort port = nullptr;
  GrObjectHandle cutter = nullptr;
  GRegion region = nullptr;
  std::vector<GrObjectHandle> owned;
};

TEST_F(ClipFixture, HatchLineThroughACircleKeepsTheMiddle) {
  GrObjectHandle line = Keep(Path({-20, 3, 20, 3}));
  GrObjectHandle all = nullptr;
  ASSERT_EQ(SplitAtCrossings(cutter, line, &all), 0);
  EXPECT_EQ(Count(all), 3);
  OBJ_DisposeList(&all);
  GrObjectHandle frags = nullptr;
  ASSERT_EQ(ClipObjectToRegion(&frags, cutter, line, region), 1);
  ASSERT_EQ(Count(frags), 1);
  const FloatPoint3D start = OBJ_PathStart(frags);
  double x = std::sqrt(100.0 - 9.0);
  EXPECT_NEAR(start.x, -x, 1e-3);
  EXPECT_NEAR(OBJ_PathEnd(frags, OBJ_PointCount(frags) - 1).x, x, 1e-3);
  EXPECT_EQ(start.y, 3);
  OBJ_DisposeList(&frags);
  // A Bezier path is cut the same way, its middle a true piece of the curve.
  FloatPoint3D a{-20, -2, 0}, c1{-5, 6, 0}, c2{5, -6, 0}, e{20, 2, 0};
  GrObjectHandle b = Keep(NewBezierObject(&a, 0, &c1, &c2, &e, nullptr, 0));
  RecomputeObjectBounds(b);
  ASSERT_EQ(ClipObjectToRegion(&frags, cutter, b, region), 1);
  ASSERT_EQ(Count(frags), 1);
  auto* br = OBJ_Rec<GrBezierObject>(frags);
  EXPECT_NEAR(std::hypot(br->start.x, br->start.y), 10, 1e-2);
  auto* bn = static_cast<BezierNode*>(GetObjectPoints(frags));
  EXPECT_NEAR(std::hypot(bn[0].end.x, bn[0].end.y), 10, 1e-2);
  OBJ_DisposeList(&frags);
}

// Pieces of a path keep each segment's pen and depth, which need memory of
// their own. Refused any one allocation, the cut gives every piece whole or
// kErrMemory and no pieces.
TEST_F(ClipFixture, PiecesOfAPathAreWholeOrTheCutIsRefused) {
  GrObjectHandle line = Keep(Path({-20, 3, 0, 3, 20, 3}));
  SegmentStyle pen3 = OBJ_SegStyle(line, 1);
  pen3.pen = 3;
  ASSERT_EQ(OBJ_SetSegStyle(line, 1, pen3), kNoErr);
  ASSERT_EQ(OBJ_SetPathEnd(line, 1, {20, 3, 2}), kNoErr);
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    GrObjectHandle all = nullptr;
    RefuseNth refuse(n);
    const int st = SplitAtCrossings(cutter, line, &all);
    refuse.Restore();
    if (st != kNoErr) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_TRUE(RefuseNth::Reached());
      EXPECT_EQ(all, nullptr);
      ++failures;
      return;
    }
    // Outside, inside across the corner at x = 0, outside to the deep end.
    ASSERT_EQ(Count(all), 3);
    GrObjectHandle middle = OBJ_Header(all)->next, last = OBJ_Header(middle)->next;
    ASSERT_EQ(OBJ_PointCount(middle), 2);
    EXPECT_EQ(OBJ_SegStyle(middle, 0).pen, OBJ_SegStyle(line, 0).pen);
    EXPECT_EQ(OBJ_SegStyle(middle, 1).pen, 3);
    EXPECT_EQ(OBJ_PathEnd(last, OBJ_PointCount(last) - 1).z, 2);
    OBJ_DisposeList(&all);
  });
  EXPECT_GE(failures, 1);
}

TEST_F(ClipFixture, MajorityOfSegmentMidpointsTiesKeep) {
  // Midpoints at x = -8, -2 (inside) and 12, 18 (outside): a tie is kept.
  GrObjectHandle tie = Keep(Path({-9, 0, -7, 0, 3, 0, 21, 0, 15, 0}));
  EXPECT_TRUE(MostlyInside(tie, region));
  GrObjectHandle most = Keep(Path({-9, 0, -7, 0, 31, 0, 21, 0, 15, 0}));  // 1 in, 3 out
  EXPECT_FALSE(MostlyInside(most, region));
}

TEST_F(ClipFixture, FilledObjectsAreKeptOrDroppedWhole) {
  GrObjectHandle in = Keep(Path({-3, -3, 3, -3, 3, 3, -3, 3, -3, -3}));
  GrObjectHandle out = Keep(Path({-3, -3, 13, -3, 13, 3, -3, 3, -3, -3}));
  Fill(in);
  Fill(out);
  GrObjectHandle frags = nullptr;
  EXPECT_EQ(ClipObjectToRegion(&frags, cutter, in, region), 0);
  EXPECT_EQ(ClipObjectToRegion(&frags, cutter, out, region), 1);
  EXPECT_EQ(frags, nullptr);  // dropped, not cut
}

TEST_F(ClipFixture, InsideKeptUnchangedOutlineAndOutsideDropped) {
  GrObjectHandle frags = nullptr;
  GrObjectHandle inside = Keep(Path({-2, 1, 4, 1}));
  EXPECT_EQ(ClipObjectToRegion(&frags, cutter, inside, region), 0);
  EXPECT_EQ(frags, nullptr);
  // An arc lying on the outline itself: the region is pulled in a pixel,
  // so it counts as outside.
  GrObjectHandle onOutline = Keep(Circle(10, 20, 60));
  EXPECT_FALSE(ObjectInRegion(onOutline, region));
  GrObjectHandle far = Keep(Path({30, 30, 40, 40}));
  EXPECT_EQ(ClipObjectToRegion(&frags, cutter, far, region), 1);
  EXPECT_EQ(frags, nullptr);
}

TEST_F(ClipFixture, EllipseCrossingTheOutlineKeepsItsInsideArcs) {
  // A circle of radius 10 centred at (12, 0) against the cutter: the part
  // left of x = 6 lies inside.
  FloatPoint3D c{12, 0, 0};
  GrObjectHandle e = Keep(NewEllipseObject(nullptr, &c, 1, kNoKey, 10, 90, 0, 0, 360));
  RecomputeObjectBounds(e);
  GrObjectHandle frags = nullptr;
  ASSERT_EQ(ClipObjectToRegion(&frags, cutter, e, region), 1);
  ASSERT_GE(Count(frags), 1);
  for (GrObjectHandle f = frags; f; f = OBJ_Header(f)->next) {
    ASSERT_EQ(OBJ_Type(f), GROBJ_ELLIPSE);
    for (int32_t i = 0; i < OBJ_PointCount(f); ++i) {
      EXPECT_GE(OBJ_ArcAnglesAt(f, i).startAngle, 180 - 53.2);  // crossings at 180 -+ 53.13 degrees
      EXPECT_LE(OBJ_ArcAnglesAt(f, i).endAngle, 180 + 53.2);
    }
  }
  OBJ_DisposeList(&frags);
}

// The model's clipping hook (hatch expansion) takes the object: back as it
// is when inside, its inside pieces when crossing, nothing when outside;
// without a current port of its own, and with the caller's mapping kept.
TEST(ClipHook, ObjectsInsidePiecesOrNothing) {
  ASSERT_EQ(InitContourWorkspace(), kNoErr);
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  MAP_SetWorldToDevice(3, 4, 2);
  GrObjectHandle outline = Circle(10);
  GrObjectHandle out = nullptr;
  GrObjectHandle inside = Path({-2, 1, 4, 1});
  ASSERT_EQ(OBJ_GetHooks()->clipToOutline(outline, inside, &out), 0);
  EXPECT_EQ(out, inside);
  OBJ_DisposeList(&out);
  ASSERT_EQ(OBJ_GetHooks()->clipToOutline(outline, Path({-20, 3, 20, 3}), &out), 0);
  ASSERT_EQ(Count(out), 1);
  EXPECT_NEAR(OBJ_PathStart(out).x, -std::sqrt(91.0), 1e-3);
  OBJ_DisposeList(&out);
  ASSERT_EQ(OBJ_GetHooks()->clipToOutline(outline, Path({30, 30, 40, 40}), &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(MAP_GetState().scale, 2);
  EXPECT_EQ(MAP_GetState().originX, 3);
  OBJ_DisposeList(&outline);
}

}  // namespace
