// Clipping into the object tree: clip groups of CLIP RECTANGLE and CLIP
// INDICATOR (objects inside, edges included, stay as they are; otherwise
// all of the group goes under a pen-less clipping rectangle), around
// segments and structures; picture clipping by the extent; and the width
// joints of arc runs with the joint outlines that writers add.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/records/grobject.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/curves/beziersamples.h"

namespace clip_test {

namespace {

// BEGIN METAFILE and a picture of metric scale 1 over (0, 0)-(100, 100),
// line widths in millimetres, a solid interior without edge.
CgmBin Picture() {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 3, CgmBytes().i16(3))
      .elem(2, 6, Points({0, 0, 100, 100}))
      .elem(0, 4)
      .elem(5, 22, CgmBytes().i16(1))
      .elem(5, 30, CgmBytes().i16(0));
  return bin;
}

CgmBin& ClipRect(CgmBin& bin, int x0, int y0, int x1, int y1) {
  return bin.elem(3, 5, Points({x0, y0, x1, y1}));
}

// A filled square without edge.
CgmBin& Square(CgmBin& bin, int x0, int y0, int x1, int y1) {
  return bin.elem(4, 7, Points({x0, y0, x1, y0, x1, y1, x0, y1}));
}

std::unique_ptr<CgmMemoryReader> ReadInto(WindowRef w, const CgmBin& bin,
                                          const CgmReaderOptions& options = {}) {
  auto reader = ReadCgmWithReader(w, bin.bytes, &options);
  EXPECT_EQ(reader->rec->faultyCount, 0);
  return reader;
}

}  // namespace

using CgmClipping = CgmDocumentTest;

TEST_F(CgmClipping, ClipGroupsWrapOnlyWhatReachesOutside) {
  struct Case {
    const char* name;
    std::function<void(CgmBin&)> body;
    const char* shape;  // newest object first
  } cases[] = {
      {"inside, edges included",
       [](CgmBin& b) { Square(ClipRect(b, 10, 10, 90, 90), 10, 10, 90, 90); }, "polyline\n"},
      {"one reaches outside",
       [](CgmBin& b) { Square(Square(ClipRect(b, 10, 10, 90, 90), 20, 20, 30, 30), 50, 50, 95, 60); },
       "rectangle sub\n  polyline\n  polyline\n"},
      {"clipping off",
       [](CgmBin& b) {
         Square(ClipRect(b.elem(3, 6, CgmBytes().i16(0)), 10, 10, 90, 90), 0, 0, 95, 60);
       },
       "polyline\n"},
      {"switched off after", [](CgmBin& b) {
         Square(ClipRect(b, 10, 10, 90, 90), 0, 0, 95, 60).elem(3, 6, CgmBytes().i16(0));
         Square(b, 0, 0, 5, 5);
       },
       "polyline\nrectangle sub\n  polyline\n"},
      {"new rectangle, new group", [](CgmBin& b) {
         Square(ClipRect(b, 10, 10, 50, 50), 0, 0, 60, 60);
         Square(ClipRect(b, 0, 0, 100, 100), 0, 0, 60, 60);
       },
       "polyline\nrectangle sub\n  polyline\n"},
      {"switched off inside a structure", [](CgmBin& b) {
         ClipRect(b, 10, 10, 90, 90).elem(0, 21, CgmBytes().str("g").str("grobject").i16(0));
         Square(b.elem(0, 22).elem(3, 6, CgmBytes().i16(0)), 20, 20, 30, 30).elem(0, 23);
         Square(b, 0, 0, 95, 60);
       },
       "polyline\npolyline\n"},
      {"segment", [](CgmBin& b) {
         Square(ClipRect(b, 10, 10, 90, 90), 0, 0, 20, 20);
         Square(b.elem(0, 6, CgmBytes().i16(1)), 80, 80, 100, 100).elem(0, 7);
       },
       "group\n  rectangle sub\n    polyline\nrectangle sub\n  polyline\n"},
  };
  for (const Case& c : cases) {
    CgmBin bin = Picture();
    c.body(bin);
    bin.endPicture().end();
    WindowRef w = Open();
    ReadInto(w, bin);
    EXPECT_EQ(DocTreeShape(w), c.shape) << c.name;
    // A clipping rectangle draws nothing itself and lies where the clip
    // rectangle is.
    for (GrObjectHandle o : ObjectChain(GetDocFirstObject(GetDocumentRecord(w)))) {
      if (OBJ_Type(o) == GROBJ_GROUP) o = OBJ_FirstChild(o);
      if (!OBJ_Header(o)->subObjects) continue;
      EXPECT_EQ(OBJ_Type(o), GROBJ_RECTANGLE) << c.name;
      EXPECT_EQ(GetObjectFillKind(o), 0) << c.name;
      for (int32_t k = 0; k < OBJ_PointCount(o); k++) EXPECT_EQ(OBJ_SegStyle(o, k).pen, -256) << c.name;
      for (GrObjectHandle child : ObjectChain(OBJ_FirstChild(o)))
        EXPECT_EQ(OBJ_Header(child)->parent, o) << c.name;
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmClipping, StructureKeepsItsClippedObjects) {
  // A graphical object whose only object was clipped: its information goes
  // on the clipping rectangle, nothing is lost and nothing is faulty.
  CgmBin bin = Picture();
  bin.elem(0, 21, CgmBytes().str("g1").str("grobject").i16(0)).elem(0, 22);
  Square(ClipRect(bin, 10, 10, 90, 90), 0, 0, 20, 20);
  Square(bin.elem(0, 23), 40, 40, 95, 50);  // clipping goes on after the structure
  bin.endPicture().end();
  WindowRef w = Open();
  ReadInto(w, bin);
  auto top = ObjectChain(GetDocFirstObject(GetDocumentRecord(w)));
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(OBJ_Type(top[0]), GROBJ_RECTANGLE);
  EXPECT_TRUE(OBJ_Header(top[0])->subObjects);
  EXPECT_EQ(OBJ_Info(top[0]), nullptr);
  EXPECT_TRUE(OBJ_Header(top[1])->subObjects);
  EXPECT_NE(OBJ_Info(top[1]), nullptr);
}

TEST_F(CgmClipping, PictureClippedByItsExtentWhenAsked) {
  struct Case {
    const char* name;
    uint8_t mode;
    int reach;  // right edge of the square
    bool clipped;
  } cases[] = {
      {"one unit beyond", 0, 101, true},
      {"inside", 0, 100, false},
      {"clipping switched off", 0x10, 101, false},
  };
  for (const Case& c : cases) {
    CgmBin bin = Picture();
    Square(bin, 10, 10, c.reach, 50);
    Square(bin, 20, 20, 30, 30);
    bin.endPicture().end();
    CgmReaderOptions options;
    options.backgroundMode = c.mode;
    WindowRef w = Open();
    ReadInto(w, bin, options);
    EXPECT_EQ(DocTreeShape(w), c.clipped ? "rectangle sub\n  polyline\n  polyline\n" : "polyline\npolyline\n")
        << c.name;
    if (c.clipped) {
      const FloatBounds3D b = OBJ_Bounds(GetDocFirstObject(GetDocumentRecord(w)));
      EXPECT_FLOAT_EQ(b.minX, 0) << c.name;
      EXPECT_FLOAT_EQ(b.maxX, 100) << c.name;
      EXPECT_FLOAT_EQ(b.maxY, 100) << c.name;
    }
    CloseDocumentWindow(w);
  }
}

// ---- arc joints ----------------------------------------------------------------------------

namespace {

// Arcs of the circle of radius 20 around (50, 50), each a quarter from
// `from` degrees (a multiple of 90) with its own line width in millimetres.
CgmBin& Quarter(CgmBin& bin, int from, double width) {
  static const int kDir[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  int q = from / 90;
  return bin.elem(5, 3, CgmBytes().fixed(width))
      .elem(4, 15, Points({50, 50, 10 * kDir[q][0], 10 * kDir[q][1], 10 * kDir[q + 1][0],
                           10 * kDir[q + 1][1], 20}));
}

std::vector<CgmArcJoint> JointsOf(WindowRef w, std::initializer_list<std::pair<int, double>> arcs) {
  CgmBin bin = Picture();
  for (auto [from, width] : arcs) Quarter(bin, from, width);
  bin.endPicture().end();
  return ReadInto(w, bin)->rec->arcJoints;
}

// The outline a writer draws over a joint: the two edges sampled at seven
// points each, closed.
CgmBytes JointPolygon(const CgmArcJoint& j, float shift) {
  CgmBytes b;
  std::vector<FloatPoint> pts;
  for (int half = 0; half < 2; half++) {
    FloatPoint q[4];
    for (int k = 0; k < 4; k++)
      q[k] = {static_cast<float>(j.x[4 * half + k]), static_cast<float>(j.y[4 * half + k])};
    BezierSamples s{};
    s.count = 7;
    EvalBezierPoints(&s, &q[0], &q[1], &q[2], &q[3]);
    for (int k = 0; k < 7; k++) pts.push_back({float(s.x[k]) + shift, float(s.y[k])});
  }
  pts.push_back(pts[0]);
  for (const FloatPoint& p : pts) b.f32(p.x).f32(p.y);
  return b;
}

// The same as a closed polybezier of four segments.
CgmBytes JointBezier(const CgmArcJoint& j) {
  CgmBytes b;
  b.i16(2);
  auto at = [&](int k) { b.f32(float(j.x[k])).f32(float(j.y[k])); };
  for (int k = 0; k < 4; k++) at(k);
  at(4), at(4), at(4);  // the straight piece across
  for (int k = 5; k < 8; k++) at(k);
  at(0), at(0), at(0);  // and back
  return b;
}

// A picture with real VDC (32-bit floats), so that an outline can be given
// exactly.
CgmBin RealPicture() {
  CgmBin bin;
  bin.begin().elem(1, 3, CgmBytes().i16(1))  // VDC TYPE real
      .elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 3, CgmBytes().i16(3))
      .elem(3, 2, CgmBytes().i16(0).i16(9).i16(23))  // VDC REAL PRECISION: IEEE 32
      .elem(2, 6, CgmBytes().f32(0).f32(0).f32(100).f32(100))
      .elem(0, 4)
      .elem(5, 22, CgmBytes().i16(1))
      .elem(5, 30, CgmBytes().i16(0));
  return bin;
}

CgmBin& RealQuarter(CgmBin& bin, int from, double width) {
  static const int kDir[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  int q = from / 90;
  return bin.elem(5, 3, CgmBytes().fixed(width))
      .elem(4, 15, CgmBytes().f32(50).f32(50)
                       .f32(10.0f * kDir[q][0]).f32(10.0f * kDir[q][1])
                       .f32(10.0f * kDir[q + 1][0]).f32(10.0f * kDir[q + 1][1])
                       .f32(20));
}

}  // namespace

TEST_F(CgmClipping, ArcRunsRecordWhereTheirWidthChanges) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, double>> arcs;
    size_t joints;
  } cases[] = {
      {"one step", {{0, 1}, {90, 3}}, 1},
      {"same width", {{0, 1}, {90, 1}}, 0},
      {"round the circle", {{0, 1}, {90, 1}, {180, 1}, {270, 3}}, 2},
      {"a gap between the arcs", {{0, 1}, {180, 3}}, 0},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    auto joints = JointsOf(w, c.arcs);
    EXPECT_EQ(joints.size(), c.joints) << c.name;
    // The run is one object.
    ASSERT_NE(GetDocFirstObject(GetDocumentRecord(w)), nullptr) << c.name;
    EXPECT_EQ(ObjectChain(GetDocFirstObject(GetDocumentRecord(w))).size(), 1u) << c.name;
    CloseDocumentWindow(w);
  }
  // The band of a widening step lies over the narrower first arc, before
  // the joint at 90 degrees: between the circle's radius less and plus half
  // the widths.
  WindowRef w = Open();
  auto joints = JointsOf(w, {{0, 1}, {90, 3}});
  ASSERT_EQ(joints.size(), 1u);
  for (int k = 0; k < 8; k++) {
    double r = std::hypot(joints[0].x[k] - 50, joints[0].y[k] - 50);
    EXPECT_GE(joints[0].x[k], 50 - 1e-3) << k;
    if (k == 0 || k == 3 || k == 4 || k == 7) {
      EXPECT_TRUE(r > 18.4 && r < 21.6) << k << " " << r;
    }
  }
}

TEST_F(CgmClipping, JointOutlinesAfterTheRunAreDropped) {
  WindowRef probe = Open();
  CgmBin first = RealPicture();
  RealQuarter(RealQuarter(first, 0, 1), 90, 3).endPicture().end();
  auto joints = ReadInto(probe, first)->rec->arcJoints;
  ASSERT_EQ(joints.size(), 1u);
  CloseDocumentWindow(probe);

  struct Case {
    const char* name;
    std::function<void(CgmBin&)> after;
    size_t objects;
  } cases[] = {
      {"the joint's polygon", [&](CgmBin& b) { b.elem(4, 7, JointPolygon(joints[0], 0)); }, 1},
      {"the joint's polybezier", [&](CgmBin& b) { b.elem(4, 26, JointBezier(joints[0])); }, 1},
      {"a polygon elsewhere", [&](CgmBin& b) { b.elem(4, 7, JointPolygon(joints[0], 0.5f)); }, 2},
      {"with an edge", [&](CgmBin& b) {
         b.elem(5, 30, CgmBytes().i16(1)).elem(4, 7, JointPolygon(joints[0], 0));
       }, 2},
      {"after another primitive", [&](CgmBin& b) {
         b.elem(4, 1, CgmBytes().f32(0).f32(0).f32(1).f32(1)).elem(4, 7, JointPolygon(joints[0], 0));
       }, 3},
  };
  for (const Case& c : cases) {
    CgmBin bin = RealPicture();
    RealQuarter(RealQuarter(bin, 0, 1), 90, 3);
    c.after(bin);
    bin.endPicture().end();
    WindowRef w = Open();
    ReadInto(w, bin);
    EXPECT_EQ(ObjectChain(GetDocFirstObject(GetDocumentRecord(w))).size(), c.objects) << c.name;
    CloseDocumentWindow(w);
  }
}

}  // namespace clip_test
