// Moves and transforms: ellipses checked point by point against the image
// of their outline, selection and lock rules of the walkers, rasters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

struct CurrentMatrix {
  explicit CurrentMatrix(const Matrix3& m) { MTX_SetCurrent3(&m); }
  ~CurrentMatrix() { MTX_SetCurrent3(&kIdentityMatrix3); }
};

// Is q on the outline of the ellipse's segments (within tol)?
bool OnSegments(GrObjectHandle o, FloatPoint q, double tol) {
  auto* e = OBJ_Rec<GrEllipseObject>(o);
  double best = 1e9, bestAngle = 0;
  for (int k = 0; k <= 3600; ++k) {  // a coarse search, then refine
    const double a = k * 0.1;
    FloatPoint3D p = EllipsePointAt(&e->centre, e->rotation, e->tilt, e->radius, a);
    const double d = std::hypot(p.x - q.x, p.y - q.y);
    if (d < best) best = d, bestAngle = a;
  }
  if (best > tol) return false;
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) {
    const ArcSegment& s = OBJ_ArcAt(o, i);
    for (double a : {bestAngle, bestAngle + 360.0, bestAngle - 360.0}) {
      if (a >= s.startAngle - 0.2 && a <= s.endAngle + 0.2) return true;
    }
  }
  return false;
}

Matrix3 Linear(double a, double b, double c, double d, double tx = 0, double ty = 0) {
  return {{a, b, 0, c, d, 0, tx, ty, 1}};
}

TEST(Transform, EllipseOutlinesFollowTheMatrix) {
  FakeDocProcs procs;
  const double c30 = std::cos(30 * kDegToRad), s30 = std::sin(30 * kDegToRad);
  struct Row {
    const char* name;
    Matrix3 m;
  } rows[] = {
      {"identity", Linear(1, 0, 0, 1)},
      {"rotate 30", Linear(c30, s30, -s30, c30, 5, -2)},
      {"mirror about x", Linear(1, 0, 0, -1)},
      {"mirror about y", Linear(-1, 0, 0, 1)},
      {"uniform 2", Linear(2, 0, 0, 2)},
      {"stretch x", Linear(2, 0, 0, 1)},
      {"shear", Linear(1, 0, 0.5, 1, 1, 1)},
  };
  struct Shape {
    double tilt, rotation, a, b;
  } shapes[] = {{90, 0, 0, 90}, {30, 20, 10, 200}, {60, 0, 300, 40}, {90, 0, 0, 360}};
  for (const Row& r : rows) {
    for (const Shape& sh : shapes) {
      const FloatPoint3D c = P(3, 4);
      GrObjectHandle o = NewEllipseObject(nullptr, &c, 1, kNoKey, 10, sh.tilt, sh.rotation, sh.a, sh.b);
      ASSERT_TRUE(o);
      // Samples of the source outline, mapped by the matrix.
      std::vector<FloatPoint> expect;
      for (int32_t i = 0; i < OBJ_PointCount(o); ++i) {
        const ArcSegment s = OBJ_ArcAt(o, i);
        for (int k = 0; k <= 8; ++k) {
          const double a = s.startAngle + (s.endAngle - s.startAngle) * k / 8;
          FloatPoint3D p = EllipsePointAt(&c, sh.rotation, sh.tilt, 10, a);
          FloatPoint q = {p.x, p.y};
          MTX_TransformPoint3(&r.m, &q, &q);
          expect.push_back(q);
        }
      }
      {
        CurrentMatrix cm(r.m);
        ASSERT_EQ(TransformObject(nullptr, o, false, kXformGeometry), kNoErr);
      }
      for (const FloatPoint& q : expect) {
        EXPECT_TRUE(OnSegments(o, q, 0.02)) << r.name << " tilt " << sh.tilt << " point " << q.x << "," << q.y;
      }
      // And nothing beyond: the image arc is as long as the source arc's image.
      double len = 0;
      for (int32_t i = 0; i < OBJ_PointCount(o); ++i) len += OBJ_ArcAt(o, i).endAngle - OBJ_ArcAt(o, i).startAngle;
      EXPECT_LE(len, (sh.b > sh.a ? sh.b - sh.a : 360 - sh.a + sh.b) + 0.5) << r.name;
      OBJ_DisposeList(&o);
    }
  }
}

std::pair<float, float> Span(GrObjectHandle o) {
  float lo = 1e9f, hi = -1e9f;
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) {
    lo = std::min(lo, OBJ_ArcAt(o, i).startAngle);
    hi = std::max(hi, OBJ_ArcAt(o, i).endAngle);
  }
  return {lo, hi};
}

TEST(Transform, CircleArcsTurnInTheirAnglesAndShearMakesAnEllipse) {
  FakeDocProcs procs;
  const FloatPoint3D c = P(0, 0);
  const double c30 = std::cos(30 * kDegToRad), s30 = std::sin(30 * kDegToRad);
  GrObjectHandle arc = NewEllipseObject(nullptr, &c, 1, kNoKey, 5, 90, 0, 0, 90);
  {
    CurrentMatrix cm(Linear(c30, s30, -s30, c30));
    ASSERT_EQ(TransformObject(nullptr, arc, false, kXformGeometry), kNoErr);
  }
  EXPECT_FLOAT_EQ(OBJ_Rec<GrEllipseObject>(arc)->rotation, 0);
  EXPECT_NEAR(Span(arc).first, 30, 1e-3);
  EXPECT_NEAR(Span(arc).second, 120, 1e-3);
  OBJ_DisposeList(&arc);

  arc = NewEllipseObject(nullptr, &c, 1, kNoKey, 5, 90, 0, 10, 80);
  {
    CurrentMatrix cm(Linear(1, 0, 0, -1));
    ASSERT_EQ(TransformObject(nullptr, arc, false, kXformGeometry), kNoErr);
  }
  EXPECT_NEAR(Span(arc).first, 280, 1e-3);
  EXPECT_NEAR(Span(arc).second, 350, 1e-3);
  OBJ_DisposeList(&arc);

  // x' = x + y turns the unit circle into an ellipse with axes
  // sqrt((3 +- sqrt 5) / 2): 1.618 and 0.618, the major one at 31.7 degrees.
  GrObjectHandle circle = NewEllipseObject(nullptr, &c, 1, kNoKey, 1, 90, 0, 0, 360);
  {
    CurrentMatrix cm(Linear(1, 0, 1, 1));
    ASSERT_EQ(TransformObject(nullptr, circle, false, kXformGeometry), kNoErr);
  }
  auto* e = OBJ_Rec<GrEllipseObject>(circle);
  EXPECT_NEAR(e->radius, 1.618034, 1e-4);
  EXPECT_NEAR(e->radius * std::sin(e->tilt * kDegToRad), 0.618034, 1e-4);
  EXPECT_NEAR(std::fmod(e->rotation, 180.0f), 31.7175, 1e-3);
  OBJ_DisposeList(&circle);
}

// An ellipse too small for a shearing matrix to find its axes cannot take
// the transform: it stays as it was, the rest of the list is transformed,
// and the walk is not refused, since only memory refuses it (a refusal
// fails the import of the whole file, for one speck of a shape).
TEST(Transform, AnEllipseTheMatrixCannotTakeStaysAndRefusesNothing) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  const FloatPoint3D c = P(3, 4);
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle speck = NewEllipseObject(nullptr, &c, 1, kNoKey, 1e-10, 60, 0, 0, 360);
  GrObjectHandle line = MakePath(GROBJ_POLYLINE, P(1, 1), {P(2, 2)});
  ASSERT_TRUE(speck && line);
  AddChildren(layer, speck, false);
  AddChildren(layer, line, false);
  {
    CurrentMatrix cm(Linear(1, 0, 1, 1, 5, 6));  // x' = x + y + 5, y' = y + 6
    EXPECT_EQ(TransformObjects(nullptr, layer, false, false, kXformGeometry | kXformAllLayers), kNoErr);
    EXPECT_EQ(TransformObject(nullptr, speck, false, kXformGeometry), kNoErr);
  }
  const auto* e = OBJ_Rec<GrEllipseObject>(speck);
  EXPECT_FLOAT_EQ(e->centre.x, 3);
  EXPECT_FLOAT_EQ(e->centre.y, 4);
  EXPECT_FLOAT_EQ(e->radius, 1e-10f);
  EXPECT_FLOAT_EQ(OBJ_PathStart(line).x, 7);
  EXPECT_FLOAT_EQ(OBJ_PathEnd(line, 0).y, 8);
  OBJ_DisposeList(&layer);
}

const Matrix3* Tmp(Matrix3 m) {
  static Matrix3 keep;
  keep = m;
  return &keep;
}

TEST(Transform, MatrixDistortsCircles) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  EXPECT_FALSE(MatrixDistortsCircles(&kIdentityMatrix3));
  EXPECT_FALSE(MatrixDistortsCircles(Tmp(Linear(2 * c, 2 * s, -2 * s, 2 * c))));
  EXPECT_FALSE(MatrixDistortsCircles(Tmp(Linear(c, s, s, -c))));
  EXPECT_FALSE(MatrixDistortsCircles(Tmp(Linear(2, 0, 0, 2.00005))));
  EXPECT_TRUE(MatrixDistortsCircles(Tmp(Linear(2, 0, 0, 1))));
  EXPECT_TRUE(MatrixDistortsCircles(Tmp(Linear(1, 0, 0.5, 1))));
}

TEST(Move, SelectionLocksAndPartlySelectedGroups) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle group = NewGroupObject();
  GrObjectHandle a = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0)});
  GrObjectHandle b = MakePath(GROBJ_POLYLINE, P(0, 1), {P(1, 1)});
  GrObjectHandle locked = MakePath(GROBJ_POLYLINE, P(0, 2), {P(1, 2)});
  GrObjectHandle loose = MakePath(GROBJ_POLYLINE, P(0, 3), {P(1, 3)});
  AddChildren(group, a, false);
  AddChildren(group, b, false);
  AddChildren(layer, group, false);
  AddChildren(layer, locked, false);
  AddChildren(layer, loose, false);
  OBJ_Header(locked)->editLock = 1;
  OBJ_SetSelection(locked, kSelSelected);
  OBJ_SetSelection(loose, kSelSelected);
  OBJ_SetSelection(group, kSelChildren);
  OBJ_SetSelection(b, kSelSelected);
  UpdateObjectListBounds(0, layer, nullptr);

  ASSERT_EQ(MoveObjects(layer, true, nullptr, kMoveGeometry, 10, 20, 0), kNoErr);
  EXPECT_FLOAT_EQ(OBJ_PathStart(a).x, 0);       // not selected
  EXPECT_FLOAT_EQ(OBJ_PathStart(b).x, 10);      // selected child of a partly selected group
  EXPECT_FLOAT_EQ(OBJ_PathEnd(b, 0).y, 21);
  EXPECT_FLOAT_EQ(OBJ_PathStart(locked).x, 0);  // edit lock
  EXPECT_FLOAT_EQ(OBJ_PathStart(loose).y, 23);
  EXPECT_FLOAT_EQ(OBJ_Bounds(loose).minX, 10);
  EXPECT_FLOAT_EQ(OBJ_Bounds(group).maxX, 11);         // recomputed box spans a and b
  EXPECT_FLOAT_EQ(OBJ_Bounds(group).minX, 0);

  // A selected group moves every child; a hidden layer is left alone.
  OBJ_SetSelection(group, kSelSelected);
  ASSERT_EQ(MoveObjects(layer, true, nullptr, kMoveGeometry, 1, 0, 0), kNoErr);
  EXPECT_FLOAT_EQ(OBJ_PathStart(a).x, 1);
  EXPECT_FLOAT_EQ(OBJ_PathStart(b).x, 11);
  OBJ_Rec<GrLayerObject>(layer)->visible = 0;
  ASSERT_EQ(MoveObjects(layer, false, nullptr, kMoveGeometry, 1, 0, 0), kNoErr);
  EXPECT_FLOAT_EQ(OBJ_PathStart(a).x, 1);
  ASSERT_EQ(MoveObjects(layer, false, nullptr, kMoveGeometry | kMoveAllLayers, 1, 0, 0), kNoErr);
  EXPECT_FLOAT_EQ(OBJ_PathStart(a).x, 2);
  OBJ_DisposeList(&layer);
}

// The animation hooks, recording what reached them.
struct AnimCall {
  GrObjectHandle obj;
  double a, b;
  bool operator==(const AnimCall&) const = default;
};
std::vector<AnimCall> gAnimCalls;

class AnimHooks {
 public:
  AnimHooks() {
    saved_ = *OBJ_GetHooks();
    ObjectHooks h = saved_;
    h.moveSequences = [](GrObjectHandle o, double dx, double dy, double) { gAnimCalls.push_back({o, dx, dy}); };
    h.controlSequences = [](GrObjectHandle o, int32_t command, int32_t arg) {
      gAnimCalls.push_back({o, double(command), double(arg)});
    };
    OBJ_SetHooks(&h);
    gAnimCalls.clear();
  }
  ~AnimHooks() { OBJ_SetHooks(&saved_); }

 private:
  ObjectHooks saved_;
};

TEST(Move, AnimationsFollowMovesAndTransformsOfTheirObjectsAndLayers) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  AnimHooks hooks;
  GrObjectHandle layer = MakeLayer(u"L");
  GrObjectHandle group = NewGroupObject();
  GrObjectHandle a = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0)});
  AddChildren(group, a, false);
  AddChildren(layer, group, false);

  // Members first (the group, then its child), the layer's own centres last.
  ASSERT_EQ(MoveObjects(layer, false, nullptr, kMoveGeometry, 3, 4, 0), kNoErr);
  EXPECT_EQ(gAnimCalls, (std::vector<AnimCall>{{group, 3, 4}, {a, 3, 4}, {layer, 3, 4}}));
  gAnimCalls.clear();
  ASSERT_EQ(MoveObjects(layer, false, nullptr, kMoveFill, 3, 4, 0), kNoErr);  // the fill only
  EXPECT_TRUE(gAnimCalls.empty());

  // Transforms run every sequence through the current transform (command
  // 2, 1 in 3D mode), unless the special objects are left alone.
  CurrentMatrix m(Linear(0, -1, 1, 0));
  ASSERT_EQ(TransformObjects(nullptr, layer, false, false, kXformGeometry), kNoErr);
  EXPECT_EQ(gAnimCalls, (std::vector<AnimCall>{{group, 2, 0}, {a, 2, 0}}));
  gAnimCalls.clear();
  ASSERT_EQ(TransformObjects(nullptr, layer, false, false, kXformGeometry | kXformKeepSpecial), kNoErr);
  EXPECT_TRUE(gAnimCalls.empty());
  OBJ_DisposeList(&layer);
}

// A flat path whose points an edit takes off z = 0 needs memory for its
// depths. Refused it, the edit leaves every point, the centre and the box
// as they were and says so; given it, every
// point moves by the same offset. A flat move needs no memory at all.
TEST(Move, PathsOutOfMemoryForTheirDepthsStayWhole) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  struct Edit {
    const char* name;
    bool needsMemory;
    FloatPoint3D shift;
    int (*run)(GrObjectHandle o);
  } edits[] = {
      {"move along z", true, P(1, 2, 3), [](GrObjectHandle o) { return MovePathGeometry(o, 1, 2, 3); }},
      {"flat move", false, P(1, 2, 0), [](GrObjectHandle o) { return MovePathGeometry(o, 1, 2, 0); }},
      {"3D transform", true, P(1, 2, 3), [](GrObjectHandle o) { return TransformPathGeometry(o, true); }},
      {"object move", true, P(1, 2, 3),
       [](GrObjectHandle o) { return MoveObject(o, 1, 2, 3, nullptr, kMoveGeometry); }},
      {"object transform", true, P(1, 2, 3),
       [](GrObjectHandle o) { return TransformObject(nullptr, o, true, kXformGeometry); }},
  };
  Matrix4 shift = kIdentityMatrix4;
  shift.m[12] = 1, shift.m[13] = 2, shift.m[14] = 3;
  MTX_SetCurrent4(&shift);
  struct Shape {
    std::vector<FloatPoint3D> points;  // start, ends, centre
    FloatBounds3D box;
  };
  const auto shapeOf = [](GrObjectHandle o) {
    Shape s{{OBJ_PathStart(o)}, OBJ_Bounds(o)};
    for (int32_t i = 0; i < OBJ_PointCount(o); ++i) s.points.push_back(OBJ_PathEnd(o, i));
    s.points.push_back(*static_cast<const FloatPoint3D*>(OBJ_PointTail(o)));
    return s;
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    GrObjectHandle o = MakePath(GROBJ_POLYGON, P(0, 0), {P(4, 0), P(4, 4), P(0, 0)});
    *static_cast<FloatPoint3D*>(OBJ_PointTail(o)) = P(2, 2);
    RecomputeObjectBounds(o);
    const Shape before = shapeOf(o);

    RefuseAll refuse;
    int st = e.run(o);
    refuse.Restore();
    if (e.needsMemory) {
      EXPECT_EQ(st, kErrMemory);
      const Shape after = shapeOf(o);
      for (size_t k = 0; k < before.points.size(); ++k) {
        EXPECT_EQ(after.points[k].x, before.points[k].x) << k;
        EXPECT_EQ(after.points[k].y, before.points[k].y) << k;
        EXPECT_EQ(after.points[k].z, before.points[k].z) << k;
      }
      EXPECT_EQ(after.box.minX, before.box.minX);
      EXPECT_EQ(after.box.maxZ, before.box.maxZ);
      st = e.run(o);
    }
    EXPECT_EQ(st, 0);
    const Shape moved = shapeOf(o);
    for (size_t k = 0; k < before.points.size(); ++k) {
      EXPECT_FLOAT_EQ(moved.points[k].x, before.points[k].x + e.shift.x) << k;
      EXPECT_FLOAT_EQ(moved.points[k].y, before.points[k].y + e.shift.y) << k;
      EXPECT_FLOAT_EQ(moved.points[k].z, before.points[k].z + e.shift.z) << k;
    }
    OBJ_DisposeList(&o);
  }
  MTX_SetCurrent4(&kIdentityMatrix4);

  // One end given a depth keeps its x and y too when the depth finds no memory.
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(4, 0)});
  RefuseAll refuse;
  const int st = OBJ_SetPathEnd(o, 0, P(9, 9, 9));
  refuse.Restore();
  EXPECT_EQ(st, kErrMemory);
  EXPECT_EQ(OBJ_PathEnd(o, 0).x, 4);
  OBJ_DisposeList(&o);
}

// Every number that says where the live objects of a tree are: boxes,
// path points, ellipse fields and arcs, in tree order.
void ShapeNumbers(GrObjectHandle first, std::vector<float>* out) {
  const auto add = [out](const FloatPoint3D& p) { out->insert(out->end(), {p.x, p.y, p.z}); };
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    const FloatBounds3D b = OBJ_Bounds(o);
    out->insert(out->end(), {float(OBJ_Type(o)), b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ});
    const int type = OBJ_Type(o);
    if (type >= GROBJ_POLYLINE && type <= GROBJ_LINE) {
      add(OBJ_PathStart(o));
      for (int32_t i = 0; i < OBJ_PointCount(o); ++i) add(OBJ_PathEnd(o, i));
      if (const void* tail = OBJ_PointTail(o)) add(*static_cast<const FloatPoint3D*>(tail));
    } else if (type == GROBJ_ELLIPSE) {
      const auto* e = OBJ_Rec<GrEllipseObject>(o);
      add(e->centre);
      out->insert(out->end(), {e->rotation, e->radius, e->tilt, float(OBJ_PointCount(o))});
      for (int32_t i = 0; i < OBJ_PointCount(o); ++i) {
        const ArcSegment a = OBJ_ArcAt(o, i);
        out->insert(out->end(), {a.startAngle, a.endAngle});
        add(a.start);
        add(a.end);
      }
    }
    ShapeNumbers(OBJ_FirstChild(o), out);
  }
}

// Refused any one allocation, an edit of a list either finishes as it does
// with all the memory it asks for, or returns kErrMemory with every object
// where it was: a walk that takes paths off z = 0 finds all their depths
// before it moves any (and gives back those it made for nothing), an
// ellipse finds the room for its new arcs or placed points before it
// changes. Only the split of a rebuilt ellipse at the view's angles comes
// after: refused that, the ellipse has its new centre, axes and turn. Old
// walks moved the paths before the refused one and said nothing.
TEST(Transform, EditsRefusedAnyAllocationFinishOrLeaveTheListAsItWas) {
  FakeDocProcs procs;
  FakeDoc doc;
  ObjDocumentScope scope(doc.doc());
  struct Fixture {
    GrObjectHandle layer, group, a, b, c, ellipse;
  };
  // Flat paths of one style keep no side block: the layer holds a group of
  // a polygon and a polyline, then another polyline; or one ellipse.
  const auto paths = [] {
    Fixture f{MakeLayer(u"L"), NewGroupObject(), MakePath(GROBJ_POLYGON, P(0, 0), {P(4, 0), P(4, 4), P(0, 0)}),
              MakePath(GROBJ_POLYLINE, P(1, 1), {P(2, 3), P(5, 1)}), MakePath(GROBJ_POLYLINE, P(0, 9), {P(9, 9)}),
              nullptr};
    *static_cast<FloatPoint3D*>(OBJ_PointTail(f.a)) = P(2, 2);
    AddChildren(f.group, f.a, false);
    AddChildren(f.group, f.b, false);
    AddChildren(f.layer, f.group, false);
    AddChildren(f.layer, f.c, false);
    UpdateObjectListBounds(0, f.layer, nullptr);
    return f;
  };
  const auto ellipse = [] {
    Fixture f{MakeLayer(u"L"), nullptr, nullptr, nullptr, nullptr, nullptr};
    const FloatPoint3D c = P(3, 4);
    f.ellipse = NewEllipseObject(nullptr, &c, 1, kNoKey, 10, 60, 20, 300, 40);
    AddChildren(f.layer, f.ellipse, false);
    UpdateObjectListBounds(0, f.layer, nullptr);
    return f;
  };
  Matrix4 shift = kIdentityMatrix4;
  shift.m[12] = 1, shift.m[13] = 2, shift.m[14] = 3;
  struct Case {
    const char* name;
    Fixture (*make)();
    Matrix3 m;
    int (*run)(const Fixture& f);
    bool splitMayFail;
  };
  const Case cases[] = {
      {"list moved along z", +paths, kIdentityMatrix3,
       [](const Fixture& f) { return MoveObjects(f.layer, false, nullptr, kMoveGeometry, 1, 2, 3); }, false},
      {"group moved along z", +paths, kIdentityMatrix3,
       [](const Fixture& f) { return MoveObject(f.group, 1, 2, 3, nullptr, kMoveGeometry); }, false},
      {"list in 3D", +paths, kIdentityMatrix3,
       [](const Fixture& f) { return TransformObjects(nullptr, f.layer, false, true, kXformGeometry); }, false},
      {"group in 3D", +paths, kIdentityMatrix3,
       [](const Fixture& f) { return TransformObject(nullptr, f.group, true, kXformGeometry); }, false},
      {"ellipse sheared", +ellipse, Linear(1, 0, 0.5, 1, 1, 1),
       [](const Fixture& f) { return TransformObjects(nullptr, f.layer, false, false, kXformGeometry); }, true},
      {"ellipse in 3D", +ellipse, kIdentityMatrix3,
       [](const Fixture& f) { return TransformObject(nullptr, f.ellipse, true, kXformGeometry); }, false},
  };
  // An ellipse's centre, turn and axes.
  const auto fields = [](GrObjectHandle o) {
    const auto* e = OBJ_Rec<GrEllipseObject>(o);
    return std::vector<float>{e->centre.x, e->centre.y, e->centre.z, e->rotation, e->radius, e->tilt};
  };
  MTX_SetCurrent4(&shift);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentMatrix cm(c.m);
    std::vector<float> before, done, doneFields;
    Fixture f = c.make();
    ShapeNumbers(f.layer, &before);
    ASSERT_EQ(c.run(f), kNoErr);
    ShapeNumbers(f.layer, &done);
    if (f.ellipse) doneFields = fields(f.ellipse);
    ASSERT_NE(done, before);
    OBJ_DisposeList(&f.layer);
    int failures = 0;
    RefuseEachInTurn([&](int n) {
      f = c.make();
      RefuseNth refuse(n);
      const int st = c.run(f);
      refuse.Restore();
      std::vector<float> after;
      ShapeNumbers(f.layer, &after);
      if (st == kNoErr) {
        // A refused shrink keeps its block: the edit needs no more.
        EXPECT_EQ(after, done);
      } else {
        ++failures;
        EXPECT_EQ(st, kErrMemory);
        EXPECT_TRUE(RefuseNth::Reached());
        if (c.splitMayFail && after != before) {
          EXPECT_EQ(fields(f.ellipse), doneFields);
        } else {
          EXPECT_EQ(after, before);
        }
        for (GrObjectHandle p : {f.a, f.b, f.c}) {
          if (p) EXPECT_FALSE(OBJ_Extras(p) && OBJ_Extras(p)->segments) << "depths kept for nothing";
        }
      }
      OBJ_DisposeList(&f.layer);
    });
    EXPECT_GE(failures, 1);
  }
  MTX_SetCurrent4(&kIdentityMatrix4);
}

TEST(Transform, RastersKeepPixelsUnderTranslationAndResampleOtherwise) {
  FakeDocProcs procs;
  const FloatPoint3D pos = P(1, 2);
  const FloatBounds box = {0, 0, 10, 20};  // minY, minX, maxY, maxX: 20 wide, 10 high
  GrObjectHandle r = NewRasterObject(&pos, &box, 4, 2, 36, 72, 72);
  ASSERT_TRUE(r);
  PixMap before = OBJ_Rec<GrRasterObject>(r)->pixmap;
  {
    CurrentMatrix cm(Linear(1, 0, 0, 1, 5, 5));
    ASSERT_EQ(TransformObject(nullptr, r, false, kXformGeometry), kNoErr);
  }
  EXPECT_EQ(OBJ_Rec<GrRasterObject>(r)->pixmap, before);
  EXPECT_FLOAT_EQ(OBJ_Rec<GrRasterObject>(r)->position.x, 6);
  {
    CurrentMatrix cm(Linear(0, 1, -1, 0));  // a quarter turn
    ASSERT_EQ(TransformObject(nullptr, r, false, kXformGeometry), kNoErr);
  }
  auto* rec = OBJ_Rec<GrRasterObject>(r);
  EXPECT_NEAR(rec->box.maxX - rec->box.minX, 10, 1e-4);
  EXPECT_NEAR(rec->box.maxY - rec->box.minY, 20, 1e-4);
  Rect pr;
  ASSERT_EQ(PM_GetBounds(rec->pixmap, &pr), 0);
  EXPECT_EQ(pr.right - pr.left, 2);
  EXPECT_EQ(pr.bottom - pr.top, 4);
  OBJ_DisposeList(&r);
}

}  // namespace
