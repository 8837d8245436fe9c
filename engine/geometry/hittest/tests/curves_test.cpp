// Curve crossings and lengths against the independent values of
// data/expected.txt (made by data/make-expected.py), plus the bounded result
// lists and the touching / parallel / identical cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/geometry/hittest/curvelength.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/document/model/grbuild.h"
#include "engine/geometry/hittest/tests/testpaths.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Length of the cubic p0..p3 between t0 and t1, through its coefficients.
double CubicLength(const FloatPoint p[4], double t0, double t1) {
  // The sample count goes in before the call. EvalBezierPoints then fills the same struct, from
  // which the length function takes the coefficients, so no Bezier object is needed.
  BezierSamples b;
  b.count = kBezierMaxSamples;
  EvalBezierPoints(&b, &p[0], &p[1], &p[2], &p[3]);
  return CubicLengthFromCoefficients(t0, t1, &b);
}

using testpaths::Path;

// Takes the start point and then six floats per segment (c1, c2, end), so 8 floats make (8 - 2) /
// 6 = 1 segment. The list must hold at least one whole segment. The caller disposes of the handle.
GrObjectHandle Bezier(const std::vector<float>& xy) {
  int32_t n = int32_t(xy.size() - 2) / 6;
  GrObjectHandle h = NewObject(n, GROBJ_BEZIER);
  auto* r = OBJ_Rec<GrBezierObject>(h);
  r->start = {xy[0], xy[1], 0};
  auto* s = static_cast<BezierNode*>(GetObjectPoints(h));
  for (int32_t i = 0; i < n; ++i) {
    const float* p = &xy[2 + 6 * i];
    s[i].c1 = {p[0], p[1], 0};
    s[i].c2 = {p[2], p[3], 0};
    s[i].end = {p[4], p[5], 0};
  }
  // Bounds come last because they are computed from the nodes written above.
  RecomputeObjectBounds(h);
  return h;
}

// Reads five floats from e: centre x and y, radius, tilt, rotation. The sweep a0 to a1 is a single
// arc, so a hit's parameter is its share of that sweep: 180 degrees on a full ellipse gives 0.5.
GrObjectHandle Ellipse(const float* e, float a0 = 0, float a1 = 360) {
  GrObjectHandle h = NewObject(1, GROBJ_ELLIPSE);
  auto* r = OBJ_Rec<GrEllipseObject>(h);
  r->centre = {e[0], e[1], 0};
  r->radius = e[2];
  r->tilt = e[3];
  r->rotation = e[4];
  OBJ_SetArc(h, 0, ArcSegment{0, {2, 1, kNoKey}, {}, {}, a0, a1});
  RecomputeEllipseGeometry(h);
  RecomputeObjectBounds(h);
  return h;
}

// The kind decides how `in` is cut up. `out` holds x,y pairs for crossings, or one length for LEN.
struct Case {
  std::string kind;
  std::vector<float> in;
  std::vector<double> out;
};

// Each line is a kind word and its inputs, a semicolon, then the expected values. A file that
// cannot be opened gives an empty list, which the caller has to check for.
std::vector<Case> ReadCases() {
  std::ifstream f(std::string(QOR_TEST_DATA) + "/expected.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(f, line)) {
    auto semi = line.find(';');
    std::istringstream a(line.substr(0, semi)), b(line.substr(semi + 1));
    Case c;
    a >> c.kind;
    for (float v; a >> v;) c.in.push_back(v);
    for (double v; b >> v;) c.out.push_back(v);
    cases.push_back(c);
  }
  return cases;
}

// Every expected crossing is found once, and nothing else.
void ExpectSame(const CurveHitList& l, const std::vector<double>& want, double tol,
                const std::string& what) {
  // A hit can satisfy only one expected crossing, so two expected points close together need two
  // hits.
  std::vector<bool> used(size_t(l.count), false);
  for (size_t k = 0; k + 1 < want.size(); k += 2) {
    bool found = false;
    for (int32_t i = 0; i < l.count && !found; ++i)
      if (!used[size_t(i)] && std::fabs(l.a[i].x - want[k]) < tol &&
          std::fabs(l.a[i].y - want[k + 1]) < tol && std::fabs(l.b[i].x - want[k]) < tol &&
          std::fabs(l.b[i].y - want[k + 1]) < tol)
        used[size_t(i)] = found = true;
    EXPECT_TRUE(found) << what << ": missing " << want[k] << "," << want[k + 1];
  }
  // The loop above finds only missing crossings; comparing the counts exposes extra or repeated
  // ones.
  EXPECT_EQ(size_t(l.count), want.size() / 2) << what;
}

TEST(CurveCrossings, MatchTheIndependentValues) {
  std::vector<Case> cases = ReadCases();
  // Without this a missing data file would leave the loop with nothing to do and the test would
  // pass.
  ASSERT_GT(cases.size(), 15u);
  for (const Case& c : cases) {
    std::string what = c.kind + " #" + std::to_string(&c - &cases[0]);
    if (c.kind == "LEN") {
      FloatPoint p[4];
      for (int i = 0; i < 4; ++i) p[i] = {c.in[2 * i], c.in[2 * i + 1]};
      // Inputs 0 to 7 are the four points, 8 and 9 the parameter limits. The tolerance is
      // relative: a length of 50 may be off by 0.005.
      EXPECT_NEAR(CubicLength(p, c.in[8], c.in[9]), c.out[0], 1e-4 * c.out[0]) << what;
      continue;
    }
    GrObjectHandle a = nullptr, b = nullptr;
    std::vector<float> in = c.in;
    if (c.kind == "LL") {
      a = Path({in[0], in[1], in[2], in[3]});
      b = Path({in[4], in[5], in[6], in[7]});
    } else if (c.kind == "LB") {
      a = Path({in[0], in[1], in[2], in[3]});
      b = Bezier(std::vector<float>(in.begin() + 4, in.end()));
    } else if (c.kind == "BB") {
      a = Bezier(std::vector<float>(in.begin(), in.begin() + 8));
      b = Bezier(std::vector<float>(in.begin() + 8, in.end()));
    } else if (c.kind == "LE") {
      a = Path({in[0], in[1], in[2], in[3]});
      b = Ellipse(&in[4]);
    } else if (c.kind == "EE") {
      a = Ellipse(&in[0]);
      b = Ellipse(&in[5]);
    } else if (c.kind == "BE") {
      a = Bezier(std::vector<float>(in.begin(), in.begin() + 8));
      b = Ellipse(&in[8]);
    }
    // A kind that matches no branch leaves both handles null and ends the test here.
    ASSERT_TRUE(a && b) << what;
    // Both argument orders give the same crossings, each side in its array.
    for (int order = 0; order < 2; ++order) {
      CurveHitList l = CHL_Growing(1000);
      EXPECT_EQ(order ? FindIntersections(b, a, &l) : FindIntersections(a, b, &l), kNoErr);
      ExpectSame(l, c.out, 0.01, what + (order ? " (swapped)" : ""));
      CHL_Free(&l);
    }
    SL_DisposeHandle(a);
    SL_DisposeHandle(b);
  }
}

TEST(CurveCrossings, TouchingParallelAndIdentical) {
  FloatPoint p1{0, 0}, p2{10, 0}, q1{10, 0}, q2{10, 5};
  CurvePoint a, b;
  // The last two arguments are added to the parameters as segment numbers. The segments meet at
  // the end of the first (0 + 1 = 1) and the start of the second (3 + 0 = 3).
  ASSERT_EQ(IntersectSegments(p1, p2, q1, q2, &a, &b, 0, 3), 1);
  EXPECT_EQ(a.t, 1.0);
  EXPECT_EQ(b.t, 3.0);
  FloatPoint r1{2, 0}, r2{20, 0};
  EXPECT_EQ(IntersectSegments(p1, p2, r1, r2, &a, &b, 0, 0), 0);  // collinear overlap

  FloatPoint c[4] = {{0, 0}, {10, 20}, {20, -10}, {30, 10}};
  FloatPoint rev[4] = {c[3], c[2], c[1], c[0]};
  // A curve laid over itself, in either direction, meets itself everywhere; the result is just its
  // two ends, in the order of the first curve.
  for (const FloatPoint* other : {c, rev}) {
    CurveHitList l = CHL_Growing(100);
    IntersectBezierSegments(c, other, 0, 0, &l);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.a[0].t, 0);
    EXPECT_EQ(l.a[1].t, 1);
    CHL_Free(&l);
  }
  // A cubic whose control points sit on its anchors acts as its chord.
  FloatPoint flat[4] = {{0, 5}, {0, 5}, {10, -5}, {10, -5}};
  CurveHitList l = CHL_Growing(100);
  // The chord runs from (0, 5) to (10, -5) and meets c near (1.9, 3.1). Comparing entry by entry
  // relies on both routines listing hits in the same order.
  IntersectBezierSegments(flat, c, 0, 0, &l);
  CurveHitList m = CHL_Growing(100);
  IntersectSegmentBezier(flat[0], flat[3], c, 0, 0, 0, &m);
  ASSERT_EQ(l.count, m.count);
  for (int32_t i = 0; i < l.count; ++i) EXPECT_NEAR(l.a[i].x, m.a[i].x, 1e-3);
  CHL_Free(&l);
  CHL_Free(&m);
}

TEST(CurveCrossings, FullCircleAtAngleZeroAndArcs) {
  float e[5] = {0, 0, 10, 90, 0};
  GrObjectHandle circle = Ellipse(e), arc = Ellipse(e, 0, 90);
  GrObjectHandle line = Path({5, 0, 20, 0});
  CurveHitList l = CHL_Growing(10);
  FindIntersections(line, circle, &l);
  ASSERT_EQ(l.count, 1);
  // The hit at (10, 0) is both 0 and 360 degrees on the full sweep; it must come out once, as 0
  // and not 1.
  EXPECT_EQ(l.b[0].t, 0.0);
  CHL_Free(&l);
  GrObjectHandle left = Path({-20, 1, 0, 1});  // crosses the circle at ~174 degrees
  // The list freed above is used again without another CHL_Growing call.
  FindIntersections(left, arc, &l);
  EXPECT_EQ(l.count, 0);
  CHL_Free(&l);
  for (GrObjectHandle h : {circle, arc, line, left}) SL_DisposeHandle(h);
}

TEST(CurveCrossings, DenseInputStopsAtTheCapacity) {
  // A zigzag of 800 segments against a horizontal line: 800 crossings.
  std::vector<float> zig;
  // Points alternate between y = -1 and y = 1, so segment i crosses y = 0 at x = i + 0.5.
  for (int i = 0; i <= 800; ++i) zig.insert(zig.end(), {float(i), i % 2 ? 1.0f : -1.0f});
  GrObjectHandle z = Path(zig), h = Path({-1, 0, 801, 0});
  std::vector<CurvePoint> a(10 + 1, CurvePoint{-7, -7, -7});
  // With a null second array only the first object's side of each hit is stored.
  CurveHitList fixed = CHL_Fixed(a.data(), nullptr, 10);
  EXPECT_EQ(FindIntersections(z, h, &fixed), kXsectTruncated);
  EXPECT_EQ(fixed.count, 10);
  EXPECT_EQ(a[10].t, -7);  // the guard entry past the capacity is untouched
  // The limit of 5000 is well above the 800 crossings, so this run must finish without the
  // truncated status.
  CurveHitList grown = CHL_Growing(5000);
  EXPECT_EQ(FindIntersections(z, h, &grown), kNoErr);
  EXPECT_EQ(grown.count, 800);
  CHL_Free(&grown);
  // The workspace is set up before its shared state is read; the checks below look at the values
  // it starts with.
  ASSERT_EQ(InitContourWorkspace(), kNoErr);
  IntersectionState* s = IXS_State();
  EXPECT_EQ(s->zeroAngleHint, -1.0);
  EXPECT_GE(s->results.capacity, kIxsInitialEntries);
  SL_DisposeHandle(z);
  SL_DisposeHandle(h);
}

TEST(CurveLength, SplitsAddUpAndDegenerateCurvesAreZero) {
  FloatPoint c[4] = {{0, 0}, {10, 20}, {20, -10}, {30, 10}};
  EXPECT_NEAR(CubicLength(c, 0, 0.5) + CubicLength(c, 0.5, 1), CubicLength(c, 0, 1), 1e-3);
  // Equal limits must give exactly zero, not just a small number.
  EXPECT_EQ(CubicLength(c, 0.3, 0.3), 0);
  FloatPoint dot[4] = {{4, 4}, {4, 4}, {4, 4}, {4, 4}};
  EXPECT_EQ(CubicLength(dot, 0, 1), 0);
  GrObjectHandle b = Bezier({0, 0, 10, 20, 20, -10, 30, 10});
  // Exact equality holds the object version to the same arithmetic as the direct call, so a change
  // to only one of them can fail here.
  EXPECT_EQ(BezierSegmentLength(b, 0, 0, 1), CubicLength(c, 0, 1));
  EXPECT_EQ(BezierSegmentLength(b, 1, 0, 1), 0);  // no such segment
  SL_DisposeHandle(b);
}

}  // namespace

namespace {

TEST(CurveCrossings, ObjectHookCountsAllAndWritesAtMostCap) {
  // Starting from a copy of the current hooks keeps every entry that GEO_FillObjectHooks does not
  // set.
  ObjectHooks hooks = *OBJ_GetHooks();
  GEO_FillObjectHooks(&hooks);
  ObjHooksScope scope(hooks);
  GrObjectHandle z = Path({0, -1, 1, 1, 2, -1, 3, 1}), h = Path({-1, 0, 4, 0});
  ObjectIntersection out[2] = {};
  // The zigzag crosses y = 0 at x = 0.5, 1.5 and 2.5. A null array with capacity 0 just asks for
  // the count.
  EXPECT_EQ(OBJ_GetHooks()->intersectObjects(h, z, nullptr, 0), 3);
  EXPECT_EQ(OBJ_GetHooks()->intersectObjects(h, z, out, 2), 3);
  EXPECT_NEAR(out[0].x, 0.5, 1e-5);
  EXPECT_NEAR(out[0].t, 0.3, 1e-5);  // along the target: (0.5 + 1) / 5
  SL_DisposeHandle(z);
  SL_DisposeHandle(h);
}

}  // namespace

namespace {

// Triangle edges cross through the current projection, each crossing
// carrying the triangle index plus the position along the crossed edge; a
// triangle naming a vertex the mesh does not hold is skipped, not read.
TEST(CurveCrossings, PolylineAgainstProjectedMeshEdges) {
  // The projection is shared state, so it is set here: with the identity matrix and no offset the
  // mesh's x and y are compared directly with the line, whatever the depth of 5.
  MTX_SetCurrent4(&kIdentityMatrix4);
  MTX_SetProjectionOffset(0, 0);
  GrObjectHandle m = NewMeshObject(4, 2, nullptr);
  ASSERT_TRUE(m);
  MeshHeader* mh = OBJ_Rec<GrMeshObject>(m)->mesh;
  auto* p = static_cast<FloatPoint3D*>(SL_HandleData(mh->points));
  p[0] = {0, 0, 5};
  p[1] = {10, 0, 5};
  p[2] = {0, 10, 5};
  p[3] = {10, 10, 5};
  auto* t = static_cast<MeshTriangle*>(SL_HandleData(mh->triangles));
  t[0] = {{0, 1, 2}};
  t[1] = {{1, 3, 99}};
  RecomputeObjectBounds(m);
  GrObjectHandle line = Path({-1, 2, 12, 2});
  CurveHitList l = CHL_Growing(100);
  ASSERT_EQ(FindIntersections(m, line, &l), kNoErr);
  ASSERT_EQ(l.count, 2);
  // Sorting one side breaks its pairing with l.a. That does no harm here, as both entries of l.a
  // are checked for the same triangle.
  SortIntersections(l.b, l.count);
  EXPECT_NEAR(l.b[0].x, 0, 1e-3);  // parameters are rounded to 5 decimals
  // Edge 1-2 runs from (10, 0) to (0, 10), so it is at x = 8 when y = 2. Edge 0-2 gives x = 0, and
  // edge 0-1 is parallel to the line.
  EXPECT_NEAR(l.b[1].x, 8, 1e-3);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(int(l.a[i].t), 0);  // both on triangle 0
  CHL_Free(&l);
  SL_DisposeHandle(line);
  // The mesh data is reached through the object, so it is released before the object's own handle.
  FreeObjectTypeData(m);
  SL_DisposeHandle(m);
}

// Ellipse pairs: a tangent touch counts once, an arc that leaves out the
// crossing gives none, a half thread never crosses.
TEST(CurveCrossings, EllipsePairsTouchArcsAndHalfThreads) {
  float a[5] = {0, 0, 10, 90, 0}, b[5] = {15, 0, 5, 90, 0};
  GrObjectHandle c1 = Ellipse(a), c2 = Ellipse(b);
  CurveHitList l = CHL_Growing(10);
  FindIntersections(c1, c2, &l);
  ASSERT_GE(l.count, 1);
  EXPECT_NEAR(l.a[0].x, 10, 1e-3);
  EXPECT_NEAR(l.a[0].t, 0, 1e-4);
  // The touch at (10, 0) is 180 degrees round the second circle, half of its sweep.
  EXPECT_NEAR(l.b[0].t, 0.5, 1e-4);
  CHL_Free(&l);
  float c[5] = {8, 3, 7, 90, 0};
  // The full circles meet near (4.4, 9.0) and (9.2, -3.9). The first point is on `upper` alone and
  // the second on `lowerArc` alone, so the arcs share neither.
  GrObjectHandle upper = Ellipse(c, 0, 180), lowerArc = Ellipse(a, 180, 360);
  FindIntersections(upper, lowerArc, &l);  // the two crossings lie on the other halves
  EXPECT_EQ(l.count, 0);
  CHL_Free(&l);
  GrObjectHandle half = Ellipse(c);
  // Only the type changes: the geometry still crosses c1, so an empty result comes from the type
  // alone.
  OBJ_Header(half)->type = GROBJ_HALFTHREAD;
  FindIntersections(c1, half, &l);
  EXPECT_EQ(l.count, 0);
  CHL_Free(&l);
  OBJ_Header(half)->type = GROBJ_ELLIPSE;
  for (GrObjectHandle h : {c1, c2, upper, lowerArc, half}) SL_DisposeHandle(h);
}

}  // namespace
