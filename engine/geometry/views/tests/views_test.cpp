// Tests of projection views: the derived fields for each kind of view, grid
// snapping in the plane, circle split angles, the view table and the
// standard 3-D view matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "engine/geometry/views/projection.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

FloatPoint Project(const ViewEntry& v, float x, float y, float z) {
  FloatPoint3D in{x, y, z}, out{};
  MTX_TransformPoint4(&in, &out, &v.projection);
  return {out.x, out.y};
}

double AngleOf(FloatPoint p) {
  double a = std::atan2(p.y, p.x) * 180 / M_PI;
  return a < 0 ? a + 360 : a;
}

TEST(Views, PlainViewTurnsTheXZPlaneIntoTheDrawing) {
  ViewEntry v{};
  SetProjectionAngles(0, 270, &v);
  EXPECT_EQ(v.yAngle, 90);
  EXPECT_EQ(v.zAngle, 90);
  EXPECT_TRUE(IsPlainView(&v));
  EXPECT_EQ(v.xSlope, 90);
  EXPECT_EQ(v.ySlope, 90);
  EXPECT_EQ(v.xScale, 1);
  EXPECT_EQ(v.zScale, 1);
  FloatPoint p = Project(v, 3, 7, 5);  // y goes into the depth
  EXPECT_NEAR(p.x, 3, 1e-6);
  EXPECT_NEAR(p.y, 5, 1e-6);
  // Drawing back to plane coordinates is the identity here.
  FloatPoint q{4, 9}, r;
  MTX_TransformPoint3(&v.plane, &q, &r);
  EXPECT_NEAR(r.x, 4, 1e-6);
  EXPECT_NEAR(r.y, 9, 1e-6);

  SetProjectionAngles(0, 0, &v);
  EXPECT_EQ(v.yAngle, 360);
  EXPECT_FALSE(IsPlainView(&v));
}

TEST(Views, IsometricViewForeshortensAllAxesAlike) {
  ViewEntry v{};
  InitProjectionView(&v, kIsometricViewKey, u"Isometric", 30, 30, false);
  EXPECT_EQ(v.xAngle, 30);
  EXPECT_EQ(v.yAngle, 330);
  EXPECT_FLOAT_EQ(v.elevation, 35.2644f);
  // An isometric view shows every axis at sqrt(2/3) of its length ...
  EXPECT_NEAR(v.xScale, std::sqrt(2.0 / 3), 1e-4);
  EXPECT_NEAR(v.yScale, std::sqrt(2.0 / 3), 1e-4);
  EXPECT_NEAR(v.zScale, std::sqrt(2.0 / 3), 1e-4);
  EXPECT_NEAR(v.xSlope, v.ySlope, 1e-4);
  // ... with the model's x axis at xAngle, its z axis (the drawing plane's
  // second axis) at yAngle and its y axis upright (zAngle).
  EXPECT_NEAR(AngleOf(Project(v, 0, 0, 1)), 330, 1e-3);
  EXPECT_NEAR(AngleOf(Project(v, 0, 1, 0)), 90, 1e-3);
  double ax = AngleOf(Project(v, 1, 0, 0));
  EXPECT_NEAR(std::fmod(ax, 180), 30, 1e-3);
  // The plane matrix takes a projected model x-z point back to (x, z).
  FloatPoint d = Project(v, 4, 0, 6), back;
  MTX_TransformPoint3(&v.plane, &d, &back);
  EXPECT_NEAR(back.x, 4, 1e-3);
  EXPECT_NEAR(back.y, 6, 1e-3);
  // True length keeps the isometric view at scale 1 and enlarges the
  // projection accordingly.
  ViewEntry t{};
  InitProjectionView(&t, kIsometricViewKey, u"Isometric", 30, 30, true);
  EXPECT_EQ(t.xScale, 1);
  FloatPoint z = Project(t, 0, 0, 1);
  EXPECT_NEAR(std::hypot(z.x, z.y), 1, 1e-4);
}

TEST(Views, ElevationOfUnequalAnglesIsFoundBySearch) {
  // A dimetric view (x at 7, y at 42 degrees): the search must land on the
  // elevation whose projected axes meet those angles.
  double e = ProjectionElevation(7, 360 - 42);
  ASSERT_GT(e, 0);
  EXPECT_NEAR(ProjectionElevation(42, 7), e, 1e-4);
  ViewEntry v{};
  SetProjectionAngles(7, 42, &v);
  EXPECT_FLOAT_EQ(v.elevation, float(e));
  EXPECT_NEAR(std::fmod(AngleOf(Project(v, 1, 0, 0)), 180), 7, 0.05);
  EXPECT_EQ(ProjectionElevation(0, 0), 90);
}

TEST(Views, GridSnapLandsOnQuarterSteps) {
  ViewEntry plain{};
  SetProjectionAngles(0, 270, &plain);
  FloatPoint p{3.6f, 7.4f};
  SnapToProjectedGrid(10, &p, &plain);
  EXPECT_NEAR(p.x, 2.5, 1e-5);
  EXPECT_NEAR(p.y, 7.5, 1e-5);
  ViewEntry iso{};
  SetProjectionAngles(30, 30, &iso);
  FloatPoint q = Project(iso, 5.1f, 0, 2.4f);
  SnapToProjectedGrid(10, &q, &iso);
  FloatPoint want = Project(iso, 5, 0, 2.5f);
  EXPECT_NEAR(q.x, want.x, 1e-3);
  EXPECT_NEAR(q.y, want.y, 1e-3);
}

TEST(Views, CircleSplitAngles) {
  const double defaults[] = {0, 45, 135, 180, 225, 315, 360};
  ViewEntry plain{}, iso{};
  SetProjectionAngles(0, 270, &plain);
  SetProjectionAngles(30, 30, &iso);
  EllipseSplitAngles list{};
  GetEllipseSplitAngles(35, 0, &list, &plain);
  ASSERT_EQ(list.count, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(list.angle[i], defaults[i]);
  // Tilt 90 (a circle seen face on) also takes the defaults.
  GetEllipseSplitAngles(90, 120, &list, &iso);
  EXPECT_EQ(list.count, 7);
  // No axis along the rotation: the defaults.
  GetEllipseSplitAngles(35.2644, 10, &list, &iso);
  EXPECT_EQ(list.count, 7);
  EXPECT_EQ(list.angle[1], 45);
  // The x axis along the rotation (n = rotation - 90 = 30): 0, 180, 360
  // and the z and y axes with their opposites, sorted.
  GetEllipseSplitAngles(35.2644, 120, &list, &iso);
  ASSERT_EQ(list.count, 7);
  EXPECT_EQ(list.angle[0], 0);
  EXPECT_EQ(list.angle[6], 360);
  for (int i = 1; i < list.count; ++i) EXPECT_LE(list.angle[i - 1], list.angle[i]);
  double zAngle = ProjectAxisAngle(90 - 120, 35.2644);
  bool found = false;
  for (int i = 0; i < list.count; ++i) found |= std::fabs(list.angle[i] - zAngle) < 1e-9;
  EXPECT_TRUE(found);
}

Handle TableOf(std::initializer_list<ViewEntry> views) {
  Handle h = nullptr;
  std::vector<ViewEntry> v(views);
  EXPECT_EQ(SL_NewHandleFromBytes(int32_t(v.size() * sizeof(ViewEntry)), &h, v.data()), 0);
  return h;
}

TEST(Views, LoadedTablesKeepTheDocumentsStandardNames) {
  ViewEntry a{}, b{}, c{};
  InitProjectionView(&a, 1, u"Isometric", 30, 30, false);
  InitProjectionView(&b, 2, u"Plane view", 0, 270, false);
  InitProjectionView(&c, 7, u"Dimetric", 7, 42, false);
  Handle table = TableOf({a, b, c});
  ViewEntry la = a, lb = b;
  la.name[0] = u'X';
  lb.key = 5;
  lb.name[0] = u'Y';
  Handle loaded = TableOf({la, lb});
  KeepStandardViewNames(table, loaded);
  EXPECT_EQ(GetProjectionView(loaded, 0)->name[0], u'I');  // same key: ours
  EXPECT_EQ(GetProjectionView(loaded, 1)->name[0], u'Y');  // other key: kept
  EXPECT_EQ(GetProjectionView(loaded, 2), nullptr);
  EXPECT_EQ(GetProjectionView(table, 2)->key, 7);
  SL_DisposeHandle(table);
  SL_DisposeHandle(loaded);
}

TEST(Views, StandardViewMatrices) {
  double d = 0;
  Matrix4 m;
  GetStandardViewMatrix(&d, &m, kViewCodeDistance);
  EXPECT_EQ(d, 500);
  EXPECT_DOUBLE_EQ(m.m[11], -1.0 / 500);
  d = 200;
  GetStandardViewMatrix(&d, &m, kViewCodeDistance);
  EXPECT_DOUBLE_EQ(m.m[11], -1.0 / 200);
  GetStandardViewMatrix(&d, &m, kViewCodeDefault);
  EXPECT_TRUE(MTX_IsIdentity4(&m) && m.m[0] == 1);
  GetStandardViewMatrix(&d, &m, kViewCodeSide);  // x turns into the depth
  FloatPoint3D in{1, 0, 0}, out{};
  MTX_TransformPoint4(&in, &out, &m);
  EXPECT_NEAR(out.x, 0, 1e-9);
  EXPECT_NEAR(std::fabs(out.z), 1, 1e-9);

  // 909 keeps depth: the z column of the current view is not flattened.
  ViewEntry iso{};
  InitProjectionView(&iso, 1, u"Isometric", 30, 30, false);
  SetCurrentProjectionView(&iso);
  GetStandardViewMatrix(&d, &m, kViewCodeCurrent);
  FloatPoint3D p{0, 1, 0}, q{};
  MTX_TransformPoint4(&p, &q, &m);
  EXPECT_GT(std::fabs(q.z), 0.1);
  // A document view of another name lends its angles for the call only.
  ViewEntry plain{};
  InitProjectionView(&plain, 2, u"Plane view", 0, 270, false);
  GetDocViewMatrix(&m, &plain, kViewCodeCurrent, &d);
  FloatPoint3D r{0, 0, 1}, s{};
  MTX_TransformPoint4(&r, &s, &m);
  EXPECT_NEAR(s.x, 0, 1e-6);
  EXPECT_NEAR(s.y, 1, 1e-6);
  EXPECT_EQ(GetCurrentProjectionView()->xAngle, 30);
}

}  // namespace
