// Constructors, ellipse arcs and bounds against analytic values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grpathstore.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<std::pair<float, float>> Ranges(GrObjectHandle o) {
  std::vector<std::pair<float, float>> v;
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) v.push_back({OBJ_ArcAt(o, i).startAngle, OBJ_ArcAt(o, i).endAngle});
  return v;
}

TEST(GrArcs, OverlapTruthTable) {
  struct Row {
    double a, b, c, d;
    bool overlap;
  } rows[] = {
      {10, 80, 0, 45, true},    {10, 80, 45, 135, true},  {10, 80, 90, 180, false},
      {50, 60, 45, 135, true},  {0, 45, 45, 135, false},  {300, 60, 0, 45, true},
      {300, 60, 90, 180, false}, {300, 60, 225, 315, true}, {300, 60, 45, 135, true},
      {350, 10, 315, 360, true}, {200, 100, 135, 180, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ArcOverlapsRange(r.a, r.b, r.c, r.d), r.overlap)
        << r.a << ".." << r.b << " vs " << r.c << ".." << r.d;
  }
}

TEST(GrArcs, CircleAndWrappingArcAreCutAtViewAngles) {
  FakeDocProcs procs;  // thick pen 2, thin pen 3
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  const FloatPoint3D c = P(0, 0);
  GrObjectHandle circle = NewEllipseObject(nullptr, &c, 5, 4, 10, 90, 0, 0, 360);
  using R = std::vector<std::pair<float, float>>;
  EXPECT_EQ(Ranges(circle), (R{{0, 45}, {45, 135}, {135, 180}, {180, 225}, {225, 315}, {315, 360}}));
  for (int i = 0; i < 6; ++i) {
    const SegmentStyle s = OBJ_ArcAt(circle, i).style;
    EXPECT_EQ(s.pen, i < 3 ? 2 : 3);
    EXPECT_EQ(s.lineStyle, 5);
    EXPECT_EQ(s.shadow, i < 3 ? 4 : kNoKey);
  }
  EXPECT_NEAR(OBJ_ArcAt(circle, 1).end.x, -10 * std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(OBJ_ArcAt(circle, 1).end.y, 10 * std::sqrt(0.5), 1e-5);
  GrObjectHandle arc = NewEllipseObject(nullptr, &c, 1, kNoKey, 10, 90, 0, 300, 60);
  EXPECT_EQ(Ranges(arc), (R{{0, 45}, {45, 60}, {300, 315}, {315, 360}}));
  OBJ_DisposeList(&circle);
  OBJ_DisposeList(&arc);
}

// The entry point appends the part of an arc inside one range, after the
// arcs already there: one piece, two for an arc wrapping past the range's
// start, none outside it or for a sliver.
TEST(GrArcs, ArcRangeAppendsTheClippedPieces) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  GrObjectHandle e = NewObject(0, GROBJ_ELLIPSE);
  ASSERT_NE(e, nullptr);
  const SegmentStyle style = {7, 3, 2};
  using R = std::vector<std::pair<float, float>>;
  ASSERT_EQ(AddEllipseArcRange(e, &style, 30, 100, 45, 135), 0);
  EXPECT_EQ(Ranges(e), (R{{45, 100}}));
  ASSERT_EQ(AddEllipseArcRange(e, &style, 200, 250, 0, 45), 0);  // outside
  ASSERT_EQ(AddEllipseArcRange(e, &style, 10, 45.00005, 45, 135), 0);  // a sliver
  EXPECT_EQ(OBJ_PointCount(e), 1);
  ASSERT_EQ(AddEllipseArcRange(e, &style, 300, 60, 0, 360), 0);
  EXPECT_EQ(Ranges(e), (R{{45, 100}, {0, 60}, {300, 360}}));
  ASSERT_EQ(AddEllipseArcRange(e, nullptr, 100, 200, 135, 180), 0);
  EXPECT_EQ(Ranges(e), (R{{45, 100}, {0, 60}, {300, 360}, {135, 180}}));
  for (int32_t i = 0; i < 3; ++i) {
    const SegmentStyle s = OBJ_ArcAt(e, i).style;
    EXPECT_EQ(s.pen, 7);
    EXPECT_EQ(s.lineStyle, 3);
    EXPECT_EQ(s.shadow, 2);
  }
  OBJ_DisposeList(&e);
}

TEST(GrBuild, HexagonBezierRasterThread) {
  FakeDocProcs procs;
  FakeDoc doc;
  doc.hasLineEnds = true;
  doc.lineEnds[0] = 2;
  doc.lineEnds[2] = 9;
  ObjDocumentScope scope(doc.doc());
  const FloatPoint3D c = P(1, 1);
  GrObjectHandle hex = NewRegularPolygonObject(&c, 6, nullptr, 1, kNoKey, 5, 90, 0);
  ASSERT_EQ(OBJ_PointCount(hex), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(OBJ_SegStyle(hex, i).pen, i < 3 ? 2 : 3) << i;
  EXPECT_NEAR(OBJ_PathEnd(hex, 5).x, 6, 1e-5);  // closes at the start
  EXPECT_EQ(OBJ_Draw(hex)->lineEnds[0], 2);
  EXPECT_EQ(OBJ_Draw(hex)->lineEnds[2], 9);
  EXPECT_EQ(NewRegularPolygonObject(&c, 6, nullptr, 1, kNoKey, 0.00005, 90, 0), nullptr);
  EXPECT_EQ(NewRegularPolygonObject(&c, 0, nullptr, 1, kNoKey, 5, 90, 0), nullptr);

  const FloatPoint3D s = P(0, 0), a = P(1, 1), e = P(3, 0);
  GrObjectHandle straight = NewBezierObject(&s, kBezierDecide, &a, &e, &e, nullptr, kBezierDecide);
  auto* node = static_cast<BezierNode*>(GetObjectPoints(straight));
  EXPECT_EQ(node->kind, 1);
  EXPECT_EQ(OBJ_Rec<GrBezierObject>(straight)->startKind, 0);
  GrObjectHandle open = NewBezierObject(&s, 0, &a, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(static_cast<BezierNode*>(GetObjectPoints(open))->kind, kBezierOpenEnd);
  // An open end adds only its first control point to the point box.
  ComputeObjectBounds(open, nullptr, true, false, 0);
  EXPECT_EQ(OBJ_Bounds(open).maxX, 1);
  EXPECT_EQ(OBJ_Bounds(open).minX, 1);

  const FloatBounds box = {0, 0, 10, 20};
  GrObjectHandle raster = NewRasterObject(&c, &box, 0, 5, kPixelTypeRGB24, 72, 72);
  EXPECT_EQ(OBJ_Rec<GrRasterObject>(raster)->pixmap, nullptr);
  EXPECT_TRUE(OBJ_BoundsEmpty(OBJ_Bounds(raster)));
  EXPECT_EQ(OBJ_Draw(raster)->lineEnds[2], 4);  // rasters keep 1, 0, 4, 0

  GrObjectHandle thread = NewThreadObject(nullptr, &c, 5, 90, 0);
  ASSERT_EQ(OBJ_Type(thread), GROBJ_THREAD);
  auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(thread, OBJ_PointCount(thread)));
  EXPECT_EQ(tail->length, -1);
  EXPECT_FLOAT_EQ(tail->axisEnd.y, 6);  // up the axis by the minor radius
  tail->length = 4;                     // shorter than the thread: L minus the minor radius
  RecomputeEllipseGeometry(thread);
  EXPECT_FLOAT_EQ(tail->axisEnd.y, 0);
  GrObjectHandle half = NewHalfThreadObject(nullptr, &c, 5, 90, 90);
  auto* htail = static_cast<GrHalfThreadTail*>(GetObjectPointAddress(half, OBJ_PointCount(half)));
  EXPECT_EQ(htail->length, 0);
  EXPECT_NEAR(htail->axisEnd.x, -4, 1e-5);
  for (GrObjectHandle* h : {&hex, &straight, &open, &raster, &thread, &half}) OBJ_DisposeList(h);
}

// Distance of a point from the ellipse of these parameters, through its
// unrotated coordinates.
double OffEllipse(FloatPoint3D p, double rot, double tilt, double r, FloatPoint3D c) {
  const double t = rot * kPi / 180, s = std::sin(tilt * kPi / 180);
  const double x = (p.x - c.x) * std::cos(t) + (p.y - c.y) * std::sin(t);
  const double y = -(p.x - c.x) * std::sin(t) + (p.y - c.y) * std::cos(t);
  return std::fabs(std::hypot(x / r, y / (r * s)) - 1) * r;
}

TEST(GrArcs, BezierSegmentsFollowTheEllipse) {
  const FloatPoint3D origin = P(0, 0);
  const BezierQuad q = EllipseQuarterToBezier(0, 90, 0, 1, &origin);
  EXPECT_NEAR(q.p0.x, 1, 1e-6);
  EXPECT_NEAR(q.c1.y, 0.552276, 1e-6);
  EXPECT_NEAR(q.c2.x, 0.552276, 1e-6);
  EXPECT_NEAR(q.p3.y, 1, 1e-6);
  // A 30-degree arc ends exactly on the circle.
  const BezierQuad t = EllipseArcToBezier(0, 90, 0, 30, 1, &origin);
  EXPECT_NEAR(t.p3.x, std::cos(kPi / 6), 1e-6);
  EXPECT_NEAR(t.c1.y, 0.552276 / 3, 1e-6);
  // Every point of the cubics lies on the tilted, rotated ellipse.
  const FloatPoint3D c = P(3, -2);
  for (double a : {0.0, 20.0, 75.0, 200.0}) {
    for (double span : {90.0, 45.0, 10.0}) {
      const BezierQuad b = EllipseArcToBezier(30, 40, a, a + span, 7, &c);
      for (int k = 0; k <= 10; ++k) {
        const double u = k / 10.0, v = 1 - u;
        const FloatPoint3D p = {
            float(v * v * v * b.p0.x + 3 * v * v * u * b.c1.x + 3 * v * u * u * b.c2.x + u * u * u * b.p3.x),
            float(v * v * v * b.p0.y + 3 * v * v * u * b.c1.y + 3 * v * u * u * b.c2.y + u * u * u * b.p3.y), 0};
        EXPECT_LT(OffEllipse(p, 30, 40, 7, c), 3e-4 * 7) << a << "+" << span << " at " << u;
      }
    }
  }
}

TEST(GrArcs, LengthAgainstAnalyticValues) {
  // A circle's quarter: chords of the 5-degree polygon.
  EXPECT_NEAR(EllipseArcLength(0, 90, 10, 90), 18 * 2 * 10 * std::sin(2.5 * kPi / 180), 1e-3);
  // Off the table: the ends are exact, the inner points from the table.
  EXPECT_NEAR(EllipseArcLength(2, 13, 10, 90),
              2 * 10 * (std::sin(1.5 * kPi / 180) + std::sin(2.5 * kPi / 180) + std::sin(1.5 * kPi / 180)),
              2e-3);
  // An ellipse of tilt 30 (minor radius 5) against numeric integration.
  double exact = 0;
  for (int i = 0; i < 100000; ++i) {
    const double f = (i + 0.5) * (kPi / 2) / 100000;
    exact += std::hypot(10 * std::sin(f), 5 * std::cos(f)) * (kPi / 2) / 100000;
  }
  EXPECT_NEAR(EllipseArcLength(0, 90, 10, 30), exact, exact * 0.002);
}

TEST(GrArcs, SpansPathsSortingAndSearch) {
  const FloatPoint3D c = P(0, 0);
  GrObjectHandle e = NewObject(0, GROBJ_ELLIPSE);
  auto* rec = OBJ_Rec<GrEllipseObject>(e);
  rec->radius = 10;
  rec->tilt = 90;
  ASSERT_EQ(InsertEllipseSegment(e, 0, 0, 90, nullptr), 0);
  ASSERT_EQ(InsertEllipseSegment(e, 1, 180, 270, nullptr), 0);
  RecomputeEllipseGeometry(e);
  EXPECT_EQ(FindEllipseSegment(e, 90.005), 1);
  EXPECT_EQ(FindEllipseSegment(e, 120), 0);
  EXPECT_EQ(FindEllipseSegment(e, 200), 2);
  EXPECT_FALSE(EllipseRangeIsContinuous(10, 200, e));

  // Arc, chord, arc, chord back to the start.
  GrObjectHandle path = nullptr;
  ASSERT_EQ(ConvertEllipseArcsToPath(&path, e), 0);
  ASSERT_EQ(OBJ_PointCount(path), 4);
  const auto* n = static_cast<const BezierNode*>(GetObjectPoints(path));
  EXPECT_NEAR(n[0].end.y, 10, 1e-4);
  EXPECT_NEAR(n[1].end.x, -10, 1e-4);  // the chord to 180
  EXPECT_NEAR(n[1].c1.y, 10, 1e-4);
  EXPECT_NEAR(n[2].end.y, -10, 1e-4);
  EXPECT_NEAR(n[3].end.x, 10, 1e-4);   // back to the start
  EXPECT_NEAR(OBJ_Bounds(path).minX, -10, 1e-3);

  // 10..200 becomes the spans 10-90, 90-180, 180-200.
  GrObjectHandle spans = nullptr;
  ASSERT_EQ(AppendArcToPath(&spans, e, false, 10, 200), 0);
  ASSERT_EQ(OBJ_PointCount(spans), 3);
  const auto* m = static_cast<const BezierNode*>(GetObjectPoints(spans));
  EXPECT_NEAR(m[0].end.y, 10, 1e-4);
  EXPECT_NEAR(m[1].end.x, -10, 1e-4);
  EXPECT_NEAR(m[2].end.y, -10 * std::sin(20 * kPi / 180), 1e-4);

  // A 0.2-degree sliver touching its neighbours goes to its predecessor; an
  // overlapping segment is merged.
  SegmentStyle st = {1, 1, kNoKey};
  GrObjectHandle s = NewObject(0, GROBJ_ELLIPSE);
  for (auto [a, b] : std::vector<std::pair<double, double>>{{90.2, 180}, {0, 90}, {90, 90.2}, {170, 200}}) {
    InsertEllipseSegment(s, kAppendIndex, a, b, &st);
  }
  SortEllipseSegments(s);
  using R = std::vector<std::pair<float, float>>;
  EXPECT_EQ(Ranges(s), (R{{0, 90.2f}, {90.2f, 200}}));
  EXPECT_EQ(MergeJoinableEllipseSegments(s), 0);
  EXPECT_EQ(Ranges(s), (R{{0, 200}}));
  (void)c;
  for (GrObjectHandle* h : {&e, &path, &spans, &s}) OBJ_DisposeList(h);
}

int gReleases = 0;

TEST(GrBounds, PartEdgesAndAnalyticExtremes) {
  ObjectHooks h = *OBJ_GetHooks();
  h.releaseDisplayLists = [](GrObjectHandle) { ++gReleases; };
  ObjHooksScope hooks(h);
  // A line of type 4 gets 2.6 on every side.
  GrObjectHandle line = MakePath(GROBJ_LINE, P(0, 0), {P(10, 0)});
  RecomputeObjectBounds(line);
  const FloatBounds3D lb = OBJ_Bounds(line);
  EXPECT_FLOAT_EQ(lb.minX, -2.6f);
  EXPECT_FLOAT_EQ(lb.maxX, 12.6f);
  EXPECT_FLOAT_EQ(lb.maxY, 2.6f);

  // A 0.5 mm pen widens the box by 0.25 with tables.
  ObjDocProcs procs = *OBJ_GetDocProcs();
  procs.penWidth = [](const DocTables*, int32_t key) { return key == 7 ? 0.5f : 0.0f; };
  const ObjDocProcs saved = *OBJ_SetDocProcs(&procs);
  GrObjectHandle poly = MakePath(GROBJ_POLYLINE, P(0, 0), {P(10, 0), P(10, 5)});
  for (int i = 0; i < 2; ++i) SetSegmentPen(poly, i, 7);
  const auto* tables = reinterpret_cast<const DocTables*>(&procs);  // only passed through
  UpdateObjectBounds(poly, tables, 4);
  EXPECT_FLOAT_EQ(OBJ_Bounds(poly).minX, -0.25f);
  EXPECT_FLOAT_EQ(OBJ_Bounds(poly).maxY, 5.25f);
  UpdateObjectBounds(poly, tables, 0);
  EXPECT_FLOAT_EQ(OBJ_Bounds(poly).minX, 0);
  OBJ_SetDocProcs(&saved);

  // A quarter arc of radius 10: 0..10 in x and y.
  const FloatPoint3D c = P(0, 0);
  GrObjectHandle quarter = NewEllipseObject(nullptr, &c, 1, kNoKey, 10, 90, 0, 0, 90);
  const FloatBounds3D qb = OBJ_Bounds(quarter);
  EXPECT_NEAR(qb.minX, 0, 1e-5);
  EXPECT_NEAR(qb.maxX, 10, 1e-5);
  EXPECT_NEAR(qb.minY, 0, 1e-5);
  EXPECT_NEAR(qb.maxY, 10, 1e-5);

  // Rotated, tilted full ellipses against their analytic half extents.
  for (double rot : {0.0, 30.0, 90.0, 120.0, 180.0, 300.0}) {
    GrObjectHandle e = NewEllipseObject(nullptr, &c, 1, kNoKey, 8, 30, rot, 0, 360);
    const double t = rot * kPi / 180, s = 0.5;
    const double hw = 8 * std::sqrt(std::cos(t) * std::cos(t) + s * s * std::sin(t) * std::sin(t));
    const double hh = 8 * std::sqrt(std::sin(t) * std::sin(t) + s * s * std::cos(t) * std::cos(t));
    const FloatBounds3D b = OBJ_Bounds(e);
    EXPECT_NEAR(b.maxX, hw, 1e-4) << rot;
    EXPECT_NEAR(b.minX, -hw, 1e-4) << rot;
    EXPECT_NEAR(b.maxY, hh, 1e-4) << rot;
    EXPECT_NEAR(b.minY, -hh, 1e-4) << rot;
    OBJ_DisposeList(&e);
  }

  // Containers: an empty group stores the empty box; deleted children and
  // information nodes do not count.
  GrObjectHandle g = NewGroupObject();
  EXPECT_TRUE(OBJ_BoundsEmpty(OBJ_Bounds(g)));
  GrObjectHandle far = MakePath(GROBJ_POLYLINE, P(100, 100), {P(110, 100)});
  OBJ_Header(far)->state = kObjDeleted;
  AddChildren(g, far, false);
  AddChildren(g, NewInfoNodeObject(), false);
  AddChildren(g, MakePath(GROBJ_POLYLINE, P(1, 2), {P(3, 4)}), false);
  RecomputeObjectBounds(g);
  EXPECT_EQ(OBJ_Bounds(g).maxX, 3);
  EXPECT_EQ(OBJ_Bounds(g).minY, 2);

  // Display lists go only when the box moves by 0.01 or more (unselected).
  RecomputeObjectBounds(line);
  gReleases = 0;
  ShiftSegmentEndX(line, 0, 0.005f);
  RecomputeObjectBounds(line);
  EXPECT_EQ(gReleases, 0);
  ShiftSegmentEndX(line, 0, 0.02f);
  RecomputeObjectBounds(line);
  EXPECT_EQ(gReleases, 1);
  OBJ_SetSelection(line, kSelSelected);
  RecomputeObjectBounds(line);
  EXPECT_EQ(gReleases, 2);

  // Bounds suspended: nothing changes.
  EngineStateFlags |= kEngBoundsSuspended;
  ShiftSegmentEndX(line, 0, 50 - OBJ_PathEnd(line, 0).x);
  RecomputeObjectBounds(line);
  EngineStateFlags &= ~kEngBoundsSuspended;
  EXPECT_LT(OBJ_Bounds(line).maxX, 13);
  for (GrObjectHandle* o : {&line, &poly, &quarter, &g}) OBJ_DisposeList(o);
}

// After an import every box is measured in one walk that also measures the
// sub-objects (clipped children) but leaves each owner its own box: the same
// boxes as a walk that unites the sub-objects followed by one that does not.
TEST(GrBounds, SubObjectsApartInOneWalkAsInTwo) {
  // A layer holding a clip rectangle whose children reach beyond it (one of
  // them a group), and an ellipse without arcs whose only extent is that of
  // its sub-object.
  auto build = [] {
    GrObjectHandle layer = MakeLayer(u"L");
    GrObjectHandle clip = MakePath(GROBJ_RECTANGLE, P(0, 0), {P(10, 0), P(10, 10), P(0, 10), P(0, 0)});
    OBJ_Header(clip)->subObjects = 1;
    GrObjectHandle group = NewGroupObject();
    AddChildren(group, MakePath(GROBJ_POLYLINE, P(-30, 5), {P(-20, 5)}), false);
    AddChildren(clip, MakePath(GROBJ_POLYLINE, P(5, 5), {P(40, 50)}), false);
    AddChildren(clip, group, false);
    GrObjectHandle bare = NewObject(0, GROBJ_ELLIPSE);
    OBJ_Header(bare)->subObjects = 1;
    AddChildren(bare, MakePath(GROBJ_POLYLINE, P(100, 100), {P(110, 120)}), false);
    AddChildren(layer, clip, false);
    AddChildren(layer, bare, false);
    return layer;
  };
  auto boxes = [](GrObjectHandle root) {
    std::vector<FloatBounds3D> v;
    auto walk = [&v](auto&& self, GrObjectHandle o) -> void {
      for (; o; o = OBJ_Header(o)->next) {
        v.push_back(OBJ_Bounds(o));
        self(self, OBJ_FirstChild(o));
      }
    };
    walk(walk, root);
    return v;
  };
  GrObjectHandle twice = build(), once = build();
  UpdateObjectBounds(twice, nullptr, kBoundsSubObjects);
  UpdateObjectBounds(twice, nullptr, 0);
  UpdateObjectBounds(once, nullptr, kBoundsSubObjectsApart);
  const std::vector<FloatBounds3D> a = boxes(twice), b = boxes(once);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].minX, b[i].minX) << i;
    EXPECT_EQ(a[i].minY, b[i].minY) << i;
    EXPECT_EQ(a[i].maxX, b[i].maxX) << i;
    EXPECT_EQ(a[i].maxY, b[i].maxY) << i;
  }
  // What both give: the clip keeps its own box, its children are measured
  // (the group's child too), the bare ellipse takes its sub-object's box.
  GrObjectHandle clip = OBJ_FirstChild(once);
  GrObjectHandle bare = OBJ_Header(clip)->next;
  EXPECT_EQ(OBJ_Bounds(clip).maxX, 10);
  GrObjectHandle group = OBJ_Header(OBJ_FirstChild(clip))->next;
  EXPECT_EQ(OBJ_Bounds(group).minX, -30);
  EXPECT_EQ(OBJ_Bounds(OBJ_FirstChild(group)).maxX, -20);
  EXPECT_EQ(OBJ_Bounds(bare).maxY, 120);
  EXPECT_EQ(OBJ_Bounds(once).minX, 0);
  EXPECT_EQ(OBJ_Bounds(once).maxY, 120);
  OBJ_DisposeList(&twice);
  OBJ_DisposeList(&once);
}

// A path off z = 0 in a group, measured with each allocation refused in
// turn: the path keeps its own whole range (its side block, made for its
// depths, has the room), and the group and the layer above it get it too
// (what a 3-D scene's depth and the groups drawn are read from). Only a
// flat object without a side block needs memory for a range, and says so.
TEST(GrBounds, APathOffZeroKeepsItsDepthWithoutMemory) {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle group = NewGroupObject();
  GrObjectHandle path = MakePath(GROBJ_POLYLINE, P(0, 0, 5), {P(10, 4, -3)});
  AddChildren(group, path, false);
  AddChildren(layer, group, false);
  RefuseEachInTurn([&](int n) {
    // Flat again, so that the path holds no range when the walk starts.
    ASSERT_EQ(OBJ_SetBounds(path, FloatBounds3D{0, 0, 4, 10, 0, 0}), kNoErr);
    RefuseNth refuse(n);
    UpdateObjectBounds(layer, nullptr, 0);
    refuse.Restore();
    for (GrObjectHandle o : {path, group, layer}) {
      EXPECT_EQ(OBJ_Bounds(o).maxZ, 5);
      EXPECT_EQ(OBJ_Bounds(o).minZ, -3);
    }
    const FloatBounds3D b = OBJ_Bounds(path);
    EXPECT_EQ(b.maxX, 10);
    EXPECT_EQ(b.maxY, 4);
  });
  GrObjectHandle flat = MakePath(GROBJ_POLYLINE, P(0, 0, 0), {P(10, 4, 0)});
  {
    RefuseNth refuse(1);
    EXPECT_EQ(OBJ_SetBounds(flat, FloatBounds3D{0, 0, 4, 10, 2, -2}), kErrMemory);
  }
  EXPECT_EQ(OBJ_Bounds(flat).maxZ, 0);
  EXPECT_EQ(OBJ_SetBounds(flat, FloatBounds3D{0, 0, 4, 10, 2, -2}), kNoErr);
  EXPECT_EQ(OBJ_Bounds(flat).maxZ, 2);
  EXPECT_EQ(OBJ_SetBounds(flat, FloatBounds3D{0, 0, 4, 10, 0, 0}), kNoErr);
  EXPECT_EQ(GRP_SideBlock(flat), nullptr);  // the block made for the range goes with it
  OBJ_DisposeList(&flat);
  OBJ_DisposeList(&layer);
}

// A flat path moved off z = 0 by its parent's transform (the 3D view's
// walk), measured with each allocation refused in turn: its group and layer
// get the moved range every time; the path itself either has it too, or
// keeps [0, 0] for want of a side block to hold it, and then the walk
// answers kErrMemory.
TEST(GrBounds, AFlatPathMovedOffZeroWithoutMemoryFailsTheWalk) {
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle group = NewGroupObject();
  GrObjectHandle path = MakePath(GROBJ_POLYLINE, P(0, 0), {P(10, 4)});
  AddChildren(group, path, false);
  AddChildren(layer, group, false);
  Matrix4 lift = kIdentityMatrix4;
  MTX_Translate4(0, 0, 7, &lift);
  int refusedRange = 0;
  RefuseEachInTurn([&](int n) {
    ASSERT_EQ(OBJ_SetBounds(path, FloatBounds3D{0, 0, 4, 10, 0, 0}), kNoErr);
    ASSERT_EQ(GRP_SideBlock(path), nullptr);
    RefuseNth refuse(n);
    const int status = ComputeObjectBounds3D(layer, nullptr, false, false, 0, &lift);
    refuse.Restore();
    for (GrObjectHandle o : {group, layer}) {
      EXPECT_EQ(OBJ_Bounds(o).minZ, 7);
      EXPECT_EQ(OBJ_Bounds(o).maxZ, 7);
    }
    const FloatBounds3D b = OBJ_Bounds(path);
    EXPECT_EQ(b.maxX, 10);
    EXPECT_EQ(b.maxY, 4);
    if (b.maxZ == 7) {
      EXPECT_EQ(b.minZ, 7);
      EXPECT_EQ(status, kNoErr);
    } else {
      EXPECT_EQ(b.minZ, 0);
      EXPECT_EQ(b.maxZ, 0);
      EXPECT_EQ(status, kErrMemory);
      ++refusedRange;
    }
  });
  EXPECT_GT(refusedRange, 0);
  OBJ_DisposeList(&layer);
}

TEST(GrBounds, TextBoxFrameAndAlignment) {
  TextAttributes attrs;
  InitTextAttributes(&attrs);
  attrs.vAlign = 0;
  attrs.hAlign = -1;  // origin at the box's right
  const FloatPoint3D pos = P(100, 50);
  const FloatBounds box = {-10, 0, 0, 40};
  GrObjectHandle t = NewTextObject(&pos, &box, u"x", &attrs);
  ASSERT_NE(t, nullptr);
  FloatBounds3D b = OBJ_Bounds(t);
  EXPECT_FLOAT_EQ(b.minX, 60);
  EXPECT_FLOAT_EQ(b.maxX, 100);
  EXPECT_FLOAT_EQ(b.minY, 40);
  EXPECT_FLOAT_EQ(b.maxY, 50);
  // A circle frame that follows the box is the square around its centre.
  GrTextFrame circle = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(t));
  circle.frameKind = 1;
  ASSERT_EQ(OBJ_SetTextFrame(t, &circle), kNoErr);
  RecomputeObjectBounds(t);
  b = OBJ_Bounds(t);
  EXPECT_FLOAT_EQ(b.minY, 25);
  EXPECT_FLOAT_EQ(b.maxY, 65);
  OBJ_DisposeList(&t);
}

// A text is measured alone by a way of its own: it stores what the walk
// (here through a mode with sub-objects, which a text without any leaves as
// it is) stores, bit for bit, gives up a depth part the same way and lets
// the display lists go as often.
TEST(GrBounds, ATextMeasuredAloneAsInTheWalk) {
  ObjectHooks h = *OBJ_GetHooks();
  h.releaseDisplayLists = [](GrObjectHandle) { ++gReleases; };
  ObjHooksScope hooks(h);
  struct Case {
    const char* name;
    int16_t hAlign, vAlign;
    Matrix3 m;
    bool circle, depth;
  };
  const Matrix3 kPlain = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const Matrix3 kTurned = {{0.8, 0.6, 0, -0.6, 0.8, 0, 0, 0, 1}};
  const Matrix3 kWide = {{0.1, 0, 0, 0, 3, 0, 0, 0, 1}};  // 0.1 is no float
  const Case cases[] = {
      {"base line, left", 0, 4, kPlain, false, false},
      {"centred, half height", 1, 2, kPlain, false, false},
      {"right, bottom, turned", -1, 3, kTurned, false, false},
      {"scales that are no floats", 0, 4, kWide, false, false},
      {"a circle frame", 1, 0, kPlain, true, false},
      {"a depth part given up", 0, 4, kTurned, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextAttributes attrs;
    InitTextAttributes(&attrs);
    attrs.hAlign = c.hAlign;
    attrs.vAlign = c.vAlign;
    const FloatPoint3D pos = P(12.5f, -3.25f);
    GrObjectHandle t[2];
    int releases[2] = {};
    for (int way = 0; way < 2; ++way) {
      t[way] = NewTextObject(&pos, nullptr, u"Nut M6\rBolt", &attrs);
      ASSERT_NE(t[way], nullptr);
      ASSERT_EQ(OBJ_SetTextMatrix3(t[way], c.m), kNoErr);
      if (c.circle) {
        GrTextFrame f = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(t[way]));
        f.frameKind = 1;
        ASSERT_EQ(OBJ_SetTextFrame(t[way], &f), kNoErr);
      }
      if (c.depth) {
        ASSERT_EQ(OBJ_SetBounds(t[way], {1, 2, 3, 4, 2, -1}), kNoErr);
        ASSERT_TRUE(OBJ_Rec<GrTextObject>(t[way])->sideParts & kTextSideBoxZ);
      }
      // Changed, unchanged, then selected.
      gReleases = 0;
      for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) OBJ_SetSelection(t[way], kSelSelected);
        if (way == 0) EXPECT_EQ(ComputeObjectBounds(t[way], nullptr, false, false, kBoundsSubObjects), kNoErr);
        else RecomputeObjectBounds(t[way]);
      }
      releases[way] = gReleases;
    }
    const FloatBounds3D walked = OBJ_Bounds(t[0]), alone = OBJ_Bounds(t[1]);
    EXPECT_EQ(std::memcmp(&walked, &alone, sizeof walked), 0);
    EXPECT_FALSE(OBJ_BoundsEmpty(alone));
    EXPECT_EQ(OBJ_Rec<GrTextObject>(t[1])->sideParts, OBJ_Rec<GrTextObject>(t[0])->sideParts);
    EXPECT_EQ(releases[1], releases[0]);
    EXPECT_GE(releases[0], 1) << "selected, the last measure lets them go";
    // Suspended, nothing is stored.
    ASSERT_EQ(OBJ_SetTextMatrix3(t[1], kWide), kNoErr);
    EngineStateFlags |= kEngBoundsSuspended;
    RecomputeObjectBounds(t[1]);
    EngineStateFlags &= ~kEngBoundsSuspended;
    const FloatBounds3D kept = OBJ_Bounds(t[1]);
    EXPECT_EQ(std::memcmp(&kept, &alone, sizeof kept), 0);
    for (GrObjectHandle& o : t) OBJ_DisposeList(&o);
  }
}

// A text made with its characters is laid out with them, also where no
// text objects' layout hook is installed: every paragraph has its lines.
TEST(GrBounds, TextMadeWithCharactersIsLaidOut) {
  const FloatPoint3D pos = P(0, 0);
  GrObjectHandle t = NewTextObject(&pos, nullptr, u"Bolt\rNut M6", nullptr);
  ASSERT_NE(t, nullptr);
  TEHandle te = OBJ_Rec<GrTextObject>(t)->text;
  int paragraphs = 0;
  for (Handle p = TE_FirstParagraph(te); p; p = TE_Para(p)->header.next, ++paragraphs)
    EXPECT_NE(TE_LineTable(p), nullptr) << "paragraph " << paragraphs;
  EXPECT_EQ(paragraphs, 2);
  EXPECT_GT(TE_GetLineOffset(te, 2), TE_GetLineOffset(te, 1)) << "the second line below the first";
  OBJ_DisposeList(&t);
}

}  // namespace
