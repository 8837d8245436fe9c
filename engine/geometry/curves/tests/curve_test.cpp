// Tests of curve sampling, splitting, the sine table, fitting and the edit
// transforms, checked against directly evaluated curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/geometry/curves/beziersamples.h"
#include "engine/geometry/curves/bezierfit.h"
#include "engine/geometry/curves/georeadrecord.h"
#include "engine/geometry/curves/objtransform.h"
#include "qor_common/gdi/geometry/matrix.h"

namespace {

const FloatPoint kP0{0, 0}, kC1{10, 30}, kC2{40, -20}, kP3{50, 10};

TEST(BezierSamples, ForwardDifferencesMatchTheCurveForEveryCount) {
  for (int32_t n : {2, 3, 5, 10, 21}) {
    BezierSamples s{};
    s.count = n;
    EvalBezierPoints(&s, &kP0, &kC1, &kC2, &kP3);
    for (int32_t i = 0; i < n; ++i) {
      FloatPoint p = BezierPointAt(&kP0, &kC1, &kC2, &kP3, double(i) / (n - 1));
      EXPECT_NEAR(s.x[i], p.x, 1e-4) << n << " " << i;
      EXPECT_NEAR(s.y[i], p.y, 1e-4) << n << " " << i;
    }
    EXPECT_EQ(s.x[0], 0);
    EXPECT_EQ(s.x[n - 1], 50);
    EXPECT_EQ(s.y[n - 1], 10);
  }
  // Counts outside 2..21 never overrun the arrays.
  BezierSamples s{};
  s.count = 400;
  EvalBezierPoints(&s, &kP0, &kC1, &kC2, &kP3);
  EXPECT_EQ(s.count, 21);
}

TEST(BezierSamples, ThreeDimensionalSamplesFollowEachAxis) {
  FloatPoint3D p0{0, 0, 0}, c1{0, 0, 3}, c2{0, 0, 6}, p3{3, 3, 9};
  BezierSamples3 s{};
  s.count = 4;
  EvalBezierPoints3(&s, &p0, &c1, &c2, &p3);
  // z runs straight: 0, 3, 6, 9 at t = 0, 1/3, 2/3, 1.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.z[i], 3.0 * i, 1e-9);
  EXPECT_NEAR(s.x[1], 3 * (1.0 / 27), 1e-9);  // only the end carries x: t^3 * 3
}

TEST(BezierSplit, BothPartsRetraceTheCurve) {
  FloatPoint3D p0{0, 0, 0};
  BezierSegment3 seg{{10, 30, 0}, {40, -20, 5}, {50, 10, 10}};
  const double t = 0.3;
  FloatPoint at = BezierPointAt(&kP0, &kC1, &kC2, &kP3, t);
  FloatPoint3D point{at.x, at.y, 0};
  BezierSegment3 second{};
  ASSERT_TRUE(SplitBezierAt(&p0, &point, t, &seg, &second));
  for (double s = 0; s <= 1.0; s += 0.125) {
    FloatPoint a0{0, 0}, a1{seg.c1.x, seg.c1.y}, a2{seg.c2.x, seg.c2.y}, a3{seg.end.x, seg.end.y};
    FloatPoint b1{second.c1.x, second.c1.y}, b2{second.c2.x, second.c2.y},
        b3{second.end.x, second.end.y};
    FloatPoint left = BezierPointAt(&a0, &a1, &a2, &a3, s);
    FloatPoint right = BezierPointAt(&a3, &b1, &b2, &b3, s);
    FloatPoint wantL = BezierPointAt(&kP0, &kC1, &kC2, &kP3, s * t);
    FloatPoint wantR = BezierPointAt(&kP0, &kC1, &kC2, &kP3, t + s * (1 - t));
    EXPECT_NEAR(left.x, wantL.x, 1e-3);
    EXPECT_NEAR(left.y, wantL.y, 1e-3);
    EXPECT_NEAR(right.x, wantR.x, 1e-3);
    EXPECT_NEAR(right.y, wantR.y, 1e-3);
  }
  EXPECT_EQ(second.end.z, 10);
  // Parameters at the ends change nothing.
  BezierSegment3 keep = seg, other{};
  EXPECT_FALSE(SplitBezierAt(&p0, &point, 0.00005, &keep, &other));
  EXPECT_FALSE(SplitBezierAt(&p0, &point, 0.99995, &keep, &other));
  EXPECT_EQ(keep.c1.x, seg.c1.x);
}

TEST(SinCosTable, FiveDegreeStepsRoundedToFourPlaces) {
  InitSinCosTable();
  const SinCosPair* t = SinCosTable5();
  EXPECT_EQ(t[0].cosine, 1.0f);
  EXPECT_EQ(t[18].cosine, 0.0f);
  EXPECT_EQ(t[18].sine, 1.0f);
  EXPECT_FLOAT_EQ(t[9].cosine, 0.7071f);
  EXPECT_FLOAT_EQ(t[9].sine, 0.7071f);
  EXPECT_EQ(t[72].cosine, 1.0f);
  EXPECT_EQ(t[72].sine, 0.0f);
  // Out-of-range indexes are held at the table's ends.
  EXPECT_EQ(SinCosAt(-3).cosine, 1.0f);
  EXPECT_EQ(SinCosAt(500).sine, 0.0f);
}

struct Collected {
  std::vector<FittedCubic> cubics;
  static int Add(void* c, const FittedCubic* cubic) {
    static_cast<Collected*>(c)->cubics.push_back(*cubic);
    return 0;
  }
};

TEST(BezierFit, CollinearPointsGiveOneStraightSegment) {
  std::vector<FloatPoint> pts{{0, 0}, {5, 0}, {10, 0}};
  Collected c;
  ASSERT_EQ(FitCubicSegments(pts, 0, 2, FitStartTangent(pts, 0), FitEndTangent(pts, 2), 2,
                             Collected::Add, &c),
            0);
  ASSERT_EQ(c.cubics.size(), 1u);
  EXPECT_EQ(c.cubics[0].c1.x, 0);   // controls sit on the end points
  EXPECT_EQ(c.cubics[0].c2.x, 10);
  EXPECT_EQ(c.cubics[0].p3.x, 10);
}

TEST(BezierFit, ArcPointsAreFollowedWithinTheTolerance) {
  // A three-quarter circle of radius 50 digitised every 3 degrees: the
  // fitted pieces must join end to end and pass every point within the
  // tolerance (compared squared).
  std::vector<FloatPoint> pts;
  for (int a = 0; a <= 270; a += 3)
    pts.push_back({float(50 * std::cos(a * M_PI / 180)), float(50 * std::sin(a * M_PI / 180))});
  const double tol = 0.25;
  Collected c;
  int32_t last = int32_t(pts.size()) - 1;
  ASSERT_EQ(FitCubicSegments(pts, 0, last, FitStartTangent(pts, 0), FitEndTangent(pts, last),
                             tol, Collected::Add, &c),
            0);
  ASSERT_GE(c.cubics.size(), 2u);
  EXPECT_EQ(c.cubics.front().p0.x, pts.front().x);
  EXPECT_EQ(c.cubics.back().p3.y, pts.back().y);
  for (size_t i = 1; i < c.cubics.size(); ++i) {
    EXPECT_EQ(c.cubics[i].p0.x, c.cubics[i - 1].p3.x);
    EXPECT_EQ(c.cubics[i].p0.y, c.cubics[i - 1].p3.y);
  }
  for (const FloatPoint& p : pts) {
    double best = 1e9;
    for (const FittedCubic& q : c.cubics)
      for (int k = 0; k <= 400; ++k) {
        FloatPoint b = BezierPointAt(&q.p0, &q.c1, &q.c2, &q.p3, k / 400.0);
        best = std::min(best, std::hypot(double(b.x - p.x), double(b.y - p.y)));
      }
    EXPECT_LT(best * best, tol);
  }
  // A bad range is refused.
  EXPECT_EQ(FitCubicSegments(pts, 3, 3, {1, 0}, {1, 0}, tol, Collected::Add, &c), kErrBadArg);
}

struct TransformCase {
  const char* name;
  int16_t kind;
  double x, y, sx, sy, rotation;
  FloatPoint in, want;
};

TEST(ObjectTransformation, EachKindMovesPointsAsComposed) {
  const TransformCase cases[] = {
      {"move", 1, 3, -2, 0, 0, 0, {1, 1}, {4, -1}},
      {"scale about (10,10)", 2, 10, 10, 2, 3, 0, {11, 12}, {12, 16}},
      {"rotate keeps its centre", 3, 5, 5, 0, 0, 90, {5, 5}, {5, 5}},
      {"rotate 90 about (5,5)", 3, 5, 5, 0, 0, 90, {6, 5}, {5, 6}},
      {"mirror about y = 2", 4, 0, 2, 0, 0, 0, {7, 5}, {7, -1}},
      {"mirror about the 45 degree line", 4, 0, 0, 0, 0, 45, {3, 1}, {1, 3}},
      {"shear about (0,1)", 7, 0, 1, 2, 0, 0, {0, 3}, {4, 3}},
      {"move by nothing", 1, 0, 0, 0, 0, 0, {8, 9}, {8, 9}},
      {"unknown kind", 5, 3, 4, 2, 2, 30, {8, 9}, {8, 9}},
  };
  for (const TransformCase& c : cases) {
    SetObjectTransformation(c.x, c.y, 99, c.sx, c.sy, 99, 17, 19, c.rotation, c.kind);
    FloatPoint out;
    MTX_TransformPoint(&out, &c.in);
    EXPECT_NEAR(out.x, c.want.x, 1e-5) << c.name;
    EXPECT_NEAR(out.y, c.want.y, 1e-5) << c.name;
  }
  SetObjectTransformation(1, 2, 0, 1, 1, 1, 0, 0, 0, 0);
  Matrix3 m;
  MTX_GetCurrent3(&m);
  EXPECT_TRUE(MTX_IsIdentity3(&m) && m.m[0] == 1);
}

}  // namespace

namespace {

// A geometry read record filled as a read leaves it: its data, both
// buffers, and an entry list of `held` entries (the second with no side
// block), with `count` as its entry count.
GeometryReadRecord FilledReadRecord(int32_t held, int32_t count) {
  GeometryReadRecord r;
  EXPECT_EQ(SL_NewHandle(64, &r.data, true), 0);
  r.dataCount = 64;
  for (Ptr& b : r.buffers) EXPECT_EQ(OSM_NewPtr(32, &b), 0);
  EXPECT_EQ(SL_NewHandle(held * int32_t(sizeof(GeometryReadEntry)), &r.entries, true), 0);
  auto* e = static_cast<GeometryReadEntry*>(SL_HandleData(r.entries));
  for (int32_t i = 0; i < held; ++i) {
    EXPECT_EQ(SL_NewHandle(24, &e[i].points, true), 0);
    EXPECT_EQ(SL_NewHandle(12, &e[i].segments, true), 0);
    if (i != 1) EXPECT_EQ(SL_NewHandle(8, &e[i].side, true), 0);
  }
  r.entryCount = count;
  r.scale = 25.4;
  return r;
}

}  // namespace

// Disposing frees every block the record names (the leak check of the
// sanitizer run sees the buffers) and leaves a fresh record, which a second
// dispose leaves alone; an entry count ahead of the list frees only the
// entries the list holds.
TEST(GeometryReadRecord, DisposeFreesEverythingAndResets) {
  for (const auto [held, count] : {std::pair{3, 3}, std::pair{2, 5}, std::pair{0, 0}}) {
    SCOPED_TRACE(count);
    const int32_t before = SL_CountHandlesInUse();
    GeometryReadRecord r = FilledReadRecord(held, count);
    EXPECT_GT(SL_CountHandlesInUse(), before);
    DisposeGeometryReadRecord(&r);
    EXPECT_EQ(SL_CountHandlesInUse(), before);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.buffers[0], nullptr);
    EXPECT_EQ(r.buffers[1], nullptr);
    EXPECT_EQ(r.entries, nullptr);
    EXPECT_EQ(r.dataCount, 0);
    EXPECT_EQ(r.entryCount, 0);
    EXPECT_EQ(r.scale, 1.0);
    DisposeGeometryReadRecord(&r);
    EXPECT_EQ(SL_CountHandlesInUse(), before);
  }
  DisposeGeometryReadRecord(nullptr);
}
