// Lines, markers, polygons and rectangles into a document: objects, dots of
// degenerate primitives, merging of continuing polylines, shadows of dashed
// lines, fills of closed primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/objectfill.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"
#include "qor_common/strings/oscharset.h"

namespace lines_test {

namespace {

void ReadInto(WindowRef w, const CgmBin& bin) {
  const CgmReadResult r = ReadCgmInto(w, bin.bytes);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.faulty, 0);
}

// Reads hand-made bytes into the document of a window.
std::vector<GrObjectHandle> Objects(WindowRef w) {
  std::vector<GrObjectHandle> out;
  for (GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w)); o; o = OBJ_Header(o)->next) out.push_back(o);
  return out;
}

// A picture whose line and edge widths are in millimetres, metric scale 1.
CgmBin Picture() {
  CgmBin bin;
  bin.begin().elem(0, 3, CgmBytes().str("p"))
      .elem(2, 1, CgmBytes().i16(1).f32(1.0f))
      .elem(2, 3, CgmBytes().i16(3))
      .elem(2, 5, CgmBytes().i16(3))
      .elem(0, 4);
  return bin;
}

std::vector<PathSegment> Segs(GrObjectHandle o) {
  std::vector<PathSegment> out;
  for (int32_t i = 0; i < OBJ_PointCount(o); i++) out.push_back(OBJ_PathSegmentAt(o, i));
  return out;
}

PenEntry PenOf(WindowRef w, int32_t key) {
  DocTables t;
  GetDocTables(GetDocumentRecord(w), &t);
  PenEntry p{};
  GetPenEntry(&t, key, &p);
  return p;
}

}  // namespace

using CgmLines = CgmDocumentTest;

TEST_F(CgmLines, DegeneratePrimitivesBecomeDotsOfThePenWidth) {
  struct Case {
    const char* name;
    int elementId;
    size_t objects;
    double radius;
  };
  const Case cases[] = {
      {"polyline, 0.35 mm pen", 1, 1, 0.175},
      {"polyline, 0.01 mm pen", 1, 0, 0},
      {"polygon with a visible 0.5 mm edge", 7, 1, 0.25},
      // A polygon without a pen (solid interior, edge invisible) draws
      // nothing: no dot of some other pen.
      {"polygon without edge", 7, 0, 0},
  };
  for (int k = 0; k < 4; k++) {
    const Case& c = cases[k];
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(5, 3, CgmBytes().fixed(k == 1 ? 0.01 : 0.35));
    bin.elem(5, 28, CgmBytes().fixed(0.5)).elem(5, 22, CgmBytes().i16(1));
    if (k == 2) bin.elem(5, 30, CgmBytes().i16(1));
    bin.elem(4, c.elementId, Points({5, 5, 5, 5, 5, 5})).endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), c.objects) << c.name;
    if (c.objects) {
      ASSERT_EQ(OBJ_Type(objects[0]), GROBJ_ELLIPSE);
      EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(objects[0])->radius, c.radius, 1e-5) << c.name;
      EXPECT_EQ(GetObjectFillKind(objects[0]), kFillSolid);
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmLines, ContinuingPolylinesMergeUnlessSomethingComesBetween) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(4, 1, Points({0, 0, 10, 0}))
      .elem(4, 1, Points({10, 0, 10, 10}))  // continues: merged
      .elem(4, 7, Points({20, 20, 30, 20, 30, 30}))
      .elem(4, 1, Points({10, 10, 0, 10}))  // continues the first, but a polygon came between
      .endPicture().end();
  ReadInto(w, bin);
  auto objects = Objects(w);
  ASSERT_EQ(objects.size(), 3u);
  // Newest first.
  EXPECT_EQ(OBJ_PointCount(objects[2]), 2);
  EXPECT_EQ(Segs(objects[2])[1].end.y, 10);
  // The merged line's box holds both pieces.
  const FloatBounds3D box = OBJ_Bounds(objects[2]);
  EXPECT_FLOAT_EQ(box.minX, 0);
  EXPECT_FLOAT_EQ(box.maxX, 10);
  EXPECT_FLOAT_EQ(box.minY, 0);
  EXPECT_FLOAT_EQ(box.maxY, 10);
  EXPECT_EQ(OBJ_PointCount(objects[0]), 1);
}

TEST_F(CgmLines, ContinuingPathsMergeAsBeziersAndInStructures) {
  auto bezier = [](std::initializer_list<int> xy) { return CgmBytes().i16(2).append(Points(xy)); };
  struct Case {
    const char* name;
    std::vector<CgmBytes> elements;  // class 4 POLYBEZIER, or POLYLINE for 4 values
    bool inStructure;
    std::vector<int32_t> counts;     // segments of each object, newest first
    float width;                     // of the merged object's box; 0 when none merged
  } cases[] = {
      {"beziers", {bezier({0, 0, 1, 1, 2, 1, 3, 0}), bezier({3, 0, 4, -1, 5, -1, 6, 0})}, false, {2}, 6},
      {"closed bezier", {bezier({0, 0, 1, 1, 2, 1, 0, 0}), bezier({0, 0, 4, -1, 5, -1, 6, 0})},
       false, {1, 1}, 0},
      {"apart", {bezier({0, 0, 1, 1, 2, 1, 3, 0}), bezier({3, 1, 4, -1, 5, -1, 6, 0})}, false, {1, 1}, 0},
      {"polylines in a structure", {Points({0, 0, 10, 0}), Points({10, 0, 10, 10})}, true, {2}, 10},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    if (c.inStructure) bin.elem(0, 21, CgmBytes().str("g").str("grobject").i16(0)).elem(0, 22);
    for (const CgmBytes& e : c.elements) bin.elem(4, e.b.size() == 8 ? 1 : 26, e);
    if (c.inStructure) bin.elem(0, 23);
    bin.endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), c.counts.size()) << c.name;
    for (size_t k = 0; k < objects.size(); k++)
      EXPECT_EQ(OBJ_PointCount(objects[k]), c.counts[k]) << c.name << " " << k;
    if (c.width > 0) {
      const FloatBounds3D box = OBJ_Bounds(objects[0]);
      EXPECT_NEAR(box.maxX - box.minX, c.width, 1e-4) << c.name;
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmLines, PolygonsCloseOnceAndTakeTheirFill) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(5, 22, CgmBytes().i16(1))                // solid interior
      .elem(5, 23, CgmBytes().u8(2))                // fill colour index 2 (red)
      .elem(4, 7, Points({0, 0, 10, 0, 10, 10}))    // closed by the reader
      .elem(4, 7, Points({0, 0, 10, 0, 10, 10, 0, 0}))  // closes itself
      .elem(4, 11, Points({0, 0, 5, 5}))
      .endPicture().end();
  ReadInto(w, bin);
  auto objects = Objects(w);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(OBJ_Type(objects[0]), GROBJ_RECTANGLE);
  EXPECT_EQ(OBJ_PointCount(objects[1]), 3);
  EXPECT_EQ(OBJ_PointCount(objects[2]), 3);
  EXPECT_EQ(Segs(objects[2])[2].end.x, 0);
  for (GrObjectHandle o : objects) {
    FillSpec fill;
    ASSERT_TRUE(GetObjectFillSpec(o, &fill));
    EXPECT_EQ(fill.kind, kFillSolid);
    EXPECT_FLOAT_EQ(fill.color.values[0], 1.0f);
    EXPECT_EQ(fill.color.reference, kColorRefRGB);
  }
  // Edges are invisible by default: no pen on the segments.
  EXPECT_EQ(Segs(objects[1])[0].style.pen, -256);
}

TEST_F(CgmLines, MarkersAndDisjointLines) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(2, 4, CgmBytes().i16(3))  // marker size in mm
      .elem(5, 6, CgmBytes().i16(3)).elem(5, 7, CgmBytes().fixed(4))
      .elem(4, 3, Points({0, 0}))
      .elem(5, 6, CgmBytes().i16(1))
      .elem(4, 3, Points({20, 0}))
      .elem(4, 2, Points({0, 0, 1, 1, 2, 2, 3, 3, 4, 4}))
      .endPicture().end();
  ReadInto(w, bin);
  auto objects = Objects(w);
  ASSERT_EQ(objects.size(), 3u);
  // Disjoint polyline: two lines, the fifth point ignored.
  ASSERT_EQ(OBJ_Type(objects[0]), GROBJ_GROUP);
  int lines = 0;
  for (GrObjectHandle c = OBJ_FirstChild(objects[0]); c; c = OBJ_Header(c)->next) lines++;
  EXPECT_EQ(lines, 2);
  // Dot marker: a disc of half the marker size of 4 mm.
  ASSERT_EQ(OBJ_Type(objects[1]), GROBJ_ELLIPSE);
  EXPECT_NEAR(OBJ_Rec<GrEllipseObject>(objects[1])->radius, 1, 1e-6);
  // Asterisk: three strokes of 4 mm at 90, 30 and -30 degrees.
  ASSERT_EQ(OBJ_Type(objects[2]), GROBJ_GROUP);
  std::vector<double> angles;
  for (GrObjectHandle c = OBJ_FirstChild(objects[2]); c; c = OBJ_Header(c)->next) {
    FloatPoint3D s = OBJ_PathStart(c), e = Segs(c)[0].end;
    EXPECT_NEAR(std::hypot(e.x - s.x, e.y - s.y), 4.0, 1e-4);
    angles.push_back(std::round(std::atan2(e.y - s.y, e.x - s.x) * 180 / M_PI));
    EXPECT_NEAR(PenOf(w, Segs(c)[0].style.pen).width, 0.2, 1e-5);  // size / 20
  }
  EXPECT_EQ(angles, (std::vector<double>{90, 30, -30}));
}

TEST_F(CgmLines, DashedLinesGetAHaloUnlessTransparent) {
  for (int transparency : {0, 1}) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(3, 4, CgmBytes().i16(transparency))
        .elem(3, 3, CgmBytes().u8(3))          // auxiliary colour: green
        .elem(5, 2, CgmBytes().i16(2))         // dashed
        .elem(5, 3, CgmBytes().fixed(0.5))
        .elem(4, 1, Points({0, 0, 10, 0}))
        .elem(5, 2, CgmBytes().i16(1))         // solid: never a halo
        .elem(4, 1, Points({0, 5, 10, 5}))
        .endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(Segs(objects[0])[0].style.shadow, -256);
    int32_t halo = Segs(objects[1])[0].style.shadow;
    if (transparency) {
      EXPECT_EQ(halo, -256);
    } else {
      ASSERT_NE(halo, -256);
      DocTables t;
      GetDocTables(GetDocumentRecord(w), &t);
      ShadowEntry s;
      ASSERT_GE(GetShadowEntry(&t, halo, &s), 0);
      EXPECT_NEAR(s.width, 0.5, 1e-6);
      EXPECT_FLOAT_EQ(s.color.values[1], 1.0f);
    }
    CloseDocumentWindow(w);
  }
}

// The object's one cap shapes every dash of a dashed line: a round or
// square cap lengthens each dash by the pen's width and closes narrow gaps
// (a wide dash-dot line read as solid). Dashed lines take flat ends unless
// LINE CAP says the dash ends match the line's; other lines keep the cap.
TEST_F(CgmLines, DashedLinesTakeFlatEndsUnlessTheirDashCapsMatch) {
  const struct {
    int16_t lineType, dashCap;
    uint8_t cap;
  } cases[] = {{2, 1, 0}, {4, 2, 0}, {4, 3, 1}, {1, 1, 1}, {3, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "line type " << c.lineType << ", dash cap " << c.dashCap);
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(5, 37, CgmBytes().i16(3).i16(c.dashCap))  // round line ends
        .elem(5, 2, CgmBytes().i16(c.lineType))
        .elem(5, 3, CgmBytes().fixed(2))
        .elem(4, 1, Points({0, 0, 50, 0}))
        .endPicture().end();
    ReadInto(w, bin);
    auto objects = Objects(w);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(OBJ_Draw(objects[0])->lineEnds[kLineCap], c.cap);
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmLines, RealFilesOpenIntoObjects) {
  const std::string fixtures = QOR_TEST_DATA;
  for (const char* name : {"plot-binary.cgm", "gnuplot.cgm", "allelm01.cgm"}) {
    WindowRef w = Open();
    bool truncated = true;
    ASSERT_EQ(ImportCgmFile(GetDocumentRecord(w), OS_PathFromUtf8((fixtures + "/" + name).c_str()).c_str(), nullptr,
                            &truncated),
              kNoErr);
    EXPECT_FALSE(truncated) << name;
    EXPECT_GT(Objects(w).size(), 3u) << name;
    CloseDocumentWindow(w);
  }
}

namespace {

struct Arc {
  float cx, cy, radius, tilt, rotation;
  double start, end;  // of the first and last segment
};

Arc ArcOf(GrObjectHandle o) {
  const auto* e = OBJ_Rec<GrEllipseObject>(o);
  int32_t n = OBJ_PointCount(o);
  return {e->centre.x, e->centre.y, e->radius, e->tilt, e->rotation,
          n ? OBJ_ArcAnglesAt(o, 0).startAngle : -1.0, n ? OBJ_ArcAnglesAt(o, n - 1).endAngle : -1.0};
}

}  // namespace

TEST_F(CgmLines, CirclesArcsAndEllipses) {
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(5, 28, CgmBytes().fixed(0.5)).elem(5, 30, CgmBytes().i16(1))
      .elem(4, 12, Points({50, 50, 0}))                            // radius 0: a dot
      .elem(4, 13, Points({0, 0, 10, 10, 20, 0}))                  // 3 points: upper half
      .elem(4, 13, Points({20, 0, 10, 10, 0, 0}))                  // the same backwards
      .elem(4, 13, Points({0, 0, 5, 5, 10, 10}))                   // collinear: a line
      .elem(4, 15, Points({0, 0, 0, 1, 1, 0, 7}))                  // centre: 90 to 360
      .elem(4, 12, Points({0, 0, 3}))                              // a circle
      .elem(4, 17, Points({0, 0, 10, 0, 5, 5}))                    // conjugate diameters
      .elem(4, 23, Points({3, 3, 0, 0, 6, 0}))                     // parabolic arc
      .endPicture().end();
  ReadInto(w, bin);
  auto o = Objects(w);
  ASSERT_EQ(o.size(), 8u);
  std::reverse(o.begin(), o.end());  // in file order
  ASSERT_EQ(OBJ_Type(o[0]), GROBJ_ELLIPSE);
  EXPECT_NEAR(ArcOf(o[0]).radius, 0.25, 1e-5);
  for (int k : {1, 2}) {
    Arc a = ArcOf(o[k]);
    EXPECT_NEAR(a.cx, 10, 1e-4);
    EXPECT_NEAR(a.cy, 0, 1e-4);
    EXPECT_NEAR(a.radius, 10, 1e-4);
    EXPECT_NEAR(a.start, 0, 1e-3) << k;
    EXPECT_NEAR(a.end, 180, 1e-3) << k;
  }
  EXPECT_EQ(OBJ_Type(o[3]), GROBJ_POLYLINE);
  Arc centre = ArcOf(o[4]);
  EXPECT_NEAR(centre.radius, 7, 1e-5);
  EXPECT_NEAR(centre.start, 90, 1e-3);
  EXPECT_NEAR(centre.end, 360, 1e-3);
  EXPECT_EQ(GetObjectFillKind(o[5]), 0);  // hollow by default
  Arc ellipse = ArcOf(o[6]);
  // Principal axes of the conjugate pair (10,0), (5,5): semi-axes 11.441 and 4.370.
  // a^2 + b^2 = |p|^2 + |q|^2 = 150 and ab = |p x q| = 50.
  double major = std::sqrt(75 + std::sqrt(3125.0)), minor = std::sqrt(75 - std::sqrt(3125.0));
  EXPECT_NEAR(ellipse.radius, major, 1e-3);
  EXPECT_NEAR(std::sin(ellipse.tilt / 57.295779513), minor / major, 1e-4);
  ASSERT_EQ(OBJ_Type(o[7]), GROBJ_BEZIER);
  const auto* node = static_cast<const BezierNode*>(GetObjectPoints(o[7]));
  EXPECT_NEAR(node->c1.x, 2, 1e-5);
  EXPECT_NEAR(node->c1.y, 2, 1e-5);
  EXPECT_NEAR(node->c2.x, 4, 1e-5);
  EXPECT_NEAR(node->c2.y, 2, 1e-5);
}

// A rectangle, circle or ellipse whose edge pen is one of the document's
// table is made in that pen's style: every segment in it, no side block,
// and no handle made for the thick and thin pens in between (an entry is
// handed out once only, so each temporary handle is 8 bytes of master
// block the drawing keeps).
TEST_F(CgmLines, ClosedShapesAreMadeInTheirPenWithoutTemporaryHandles) {
  struct Shape {
    const char* name;
    int16_t id;
    std::initializer_list<int> points;
    int type;
  };
  const Shape shapes[] = {
      {"rectangle", 11, {0, 0, 20, 10}, GROBJ_RECTANGLE},
      {"circle", 12, {5, 5, 3}, GROBJ_ELLIPSE},
      {"ellipse", 17, {0, 0, 10, 0, 5, 5}, GROBJ_ELLIPSE},
  };
  for (const Shape& shape : shapes) {
    // Entries made while reading `count` of the shape and not kept.
    auto temporaries = [&](int count) -> int64_t {
      WindowRef w = Open();
      CgmBin bin = Picture();
      bin.elem(5, 30, CgmBytes().i16(1)).elem(5, 28, CgmBytes().fixed(1.5));  // visible edges
      for (int k = 0; k < count; ++k) bin.elem(4, shape.id, Points(shape.points));
      bin.endPicture().end();
      const int64_t made = SL_CountHandlesMade();
      const int32_t live = SL_CountHandlesInUse();
      ReadInto(w, bin);
      const int64_t left = (SL_CountHandlesMade() - made) - (SL_CountHandlesInUse() - live);
      const auto objects = Objects(w);
      EXPECT_EQ(objects.size(), static_cast<size_t>(count)) << shape.name;
      for (GrObjectHandle o : objects) {
        EXPECT_EQ(OBJ_Type(o), shape.type) << shape.name;
        EXPECT_FALSE(OBJ_Header(o)->extras) << shape.name << ": a side block or extras kept";
        const SegmentStyle first = OBJ_SegStyle(o, 0);
        const PenEntry pen = PenOf(w, first.pen);
        EXPECT_FLOAT_EQ(pen.width, 1.5f) << shape.name << ": the edge pen, not a thick or thin one";
        EXPECT_EQ(first.shadow, pen.shadow) << shape.name;
        for (int32_t i = 1; i < OBJ_PointCount(o); ++i) {
          const SegmentStyle s = OBJ_SegStyle(o, i);
          EXPECT_TRUE(s.pen == first.pen && s.lineStyle == first.lineStyle && s.shadow == first.shadow)
              << shape.name << " segment " << i;
        }
      }
      return left;
    };
    EXPECT_EQ(temporaries(5), temporaries(1)) << shape.name << ": temporary handles for each";
  }
}

TEST_F(CgmLines, Polybeziers) {
  struct Case {
    int continuity;
    std::vector<int> xy;
    int segments;  // -1: nothing made
  };
  const Case cases[] = {
      {1, {0, 0, 1, 1, 2, 1, 3, 0, 3, 0, 4, -1, 5, -1, 6, 0}, 2},     // continues
      {1, {0, 0, 1, 1, 2, 1, 3, 0, 9, 0, 10, 1, 11, 1, 12, 0}, 3},    // a move between
      {1, {0, 0, 1, 1, 2, 1, 3, 0, 4, 4, 5, 5}, -1},                  // 6 points
      {2, {0, 0, 1, 1, 2, 1, 3, 0, 4, -1, 5, -1, 6, 0}, 2},          // 7 points
      {2, {0, 0, 1, 1, 2, 1, 3, 0, 4, -1, 5, -1, 6, 0, 7, 7}, -1},   // 8 points
      {3, {0, 0, 1, 1, 2, 1, 3, 0}, -1},                              // other continuity
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBytes p;
    p.i16(c.continuity);
    for (int v : c.xy) p.i16(v);
    CgmBin bin = Picture();
    bin.elem(4, 26, p).endPicture().end();
    ReadInto(w, bin);
    auto o = Objects(w);
    if (c.segments < 0) {
      EXPECT_TRUE(o.empty()) << c.xy.size();
    } else {
      ASSERT_EQ(o.size(), 1u);
      ASSERT_EQ(OBJ_Type(o[0]), GROBJ_BEZIER);
      ASSERT_EQ(OBJ_PointCount(o[0]), c.segments);
      const auto* n = static_cast<const BezierNode*>(GetObjectPoints(o[0]));
      if (c.segments == 3) {
        EXPECT_EQ(n[1].style.pen, -256);
      }
      EXPECT_EQ(n[c.segments - 1].end.x, c.xy[c.xy.size() - 2]);
    }
    CloseDocumentWindow(w);
  }
}

// A path holds at most 32767 segments: a longer POLYBEZIER is cut there,
// and the log says so.
TEST_F(CgmLines, OverlongPolybezierIsCutAndLogged) {
  constexpr int kSegments = 32768;
  CgmBytes p;
  p.i16(2).i16(0).i16(0);
  for (int k = 1; k <= 3 * kSegments; k++) p.i16(k % 30000).i16(k / 30000);
  CgmBin bin = Picture();
  bin.elem(4, 26, p).endPicture().end();
  WindowRef w = Open();
  auto reader = ReadCgmWithReader(w, bin.bytes);
  auto o = Objects(w);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(OBJ_PointCount(o[0]), 32767);
  bool logged = false;
  for (const std::string& line : reader->lines)
    logged |= line.find("POLYBEZIER of 32768 segments cut to 32767") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(CgmLines, PolygonSetRingsAndHoles) {
  auto set = [](std::initializer_list<std::array<int, 3>> vertices) {
    CgmBytes b;
    for (const auto& v : vertices) b.i16(v[0]).i16(v[1]).i16(v[2]);
    return b;
  };
  struct Case {
    const char* name;
    CgmBytes bytes;
    std::vector<int32_t> segments;  // per object, newest first
  };
  const Case cases[] = {
      {"hole inside", set({{0, 0, 1}, {20, 0, 1}, {20, 20, 1}, {0, 20, 3},
                           {5, 5, 1}, {15, 5, 1}, {10, 15, 2}}), {9}},
      {"apart", set({{0, 0, 1}, {5, 0, 1}, {5, 5, 3}, {10, 10, 1}, {15, 10, 1}, {15, 15, 3}}),
       {3, 3}},
      {"touching at a vertex", set({{0, 0, 1}, {5, 0, 1}, {5, 5, 3}, {5, 5, 1}, {10, 5, 1}, {10, 10, 3}}),
       {6}},  // 3 + 3 + 2 bridges, less the two zero-length ones
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(5, 30, CgmBytes().i16(1)).elem(5, 28, CgmBytes().fixed(0.3));
    bin.elem(4, 8, c.bytes).endPicture().end();
    ReadInto(w, bin);
    auto o = Objects(w);
    ASSERT_EQ(o.size(), c.segments.size()) << c.name;
    for (size_t k = 0; k < o.size(); k++) EXPECT_EQ(OBJ_PointCount(o[k]), c.segments[k]) << c.name;
    if (std::string(c.name) == "hole inside") {
      const std::vector<PathSegment> s = Segs(o[0]);
      int invisible = 0;
      for (int k = 0; k < 9; k++) invisible += s[k].style.pen == -256;
      EXPECT_EQ(invisible, 3);  // two bridges and the hole's close-invisible edge
      EXPECT_TRUE(IsClosedCgmPolyline(o[0]));
    }
    CloseDocumentWindow(w);
  }
}

// The polygon set's bridges are edges of another pen, which the polygon
// keeps a style each for. Refused any one allocation of the read, the
// polygon comes whole, with its three invisible edges, or the read says it
// stopped or skipped an element: never one pen for every edge.
TEST_F(CgmLines, PolygonSetOfTwoPensIsReadWholeOrTheReadSaysSo) {
  CgmBytes set;
  for (const auto& v : std::initializer_list<std::array<int, 3>>{
           {0, 0, 1}, {20, 0, 1}, {20, 20, 1}, {0, 20, 3}, {5, 5, 1}, {15, 5, 1}, {10, 15, 2}})
    set.i16(v[0]).i16(v[1]).i16(v[2]);
  CgmBin bin = Picture();
  bin.elem(5, 30, CgmBytes().i16(1)).elem(5, 28, CgmBytes().fixed(0.3));
  bin.elem(4, 8, set).endPicture().end();
  int told = 0;
  RefuseEachInTurn([&](int n) {
    WindowRef w = Open();
    CgmMemoryReader reader(bin.bytes);
    reader.rec->window = w;
    reader.rec->documentSeam = CgmImportDocumentSeam();
    int st = kNoErr;
    {
      ObjDocumentScope scope(GetDocumentRecord(w));
      RefuseNth refuse(n);
      st = ReadCgmMetafile(reader.rec);
    }
    if (st != kNoErr || reader.rec->stopStatus != 0 || reader.rec->faultyCount != 0) {
      EXPECT_TRUE(RefuseNth::Reached());
      ++told;
    } else {
      const auto o = Objects(w);
      ASSERT_EQ(o.size(), 1u);
      const std::vector<PathSegment> s = Segs(o[0]);
      ASSERT_EQ(s.size(), 9u);
      int invisible = 0;
      for (const PathSegment& seg : s) invisible += seg.style.pen == -256;
      EXPECT_EQ(invisible, 3);
    }
    CloseDocumentWindow(w);
  });
  EXPECT_GT(told, 0);
}

TEST_F(CgmLines, RunsOfArcsOnOneCircleStayOneObject) {
  struct Case {
    std::vector<int> second;  // start and end vectors of the second arc
    size_t objects;
  };
  const Case cases[] = {
      {{0, 1, -1, 0}, 1},      // 90-180 after 0-90: touching, merged
      {{1, 1, -1, 0}, 2},      // 45-180 overlaps 0-90
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(4, 15, Points({0, 0, 1, 0, 0, 1, 5}))
        .elem(4, 15, Points({0, 0, c.second[0], c.second[1], c.second[2], c.second[3], 5}))
        .endPicture().end();
    ReadInto(w, bin);
    auto o = Objects(w);
    ASSERT_EQ(o.size(), c.objects);
    if (c.objects == 1) {
      Arc a = ArcOf(o[0]);
      EXPECT_NEAR(a.start, 0, 1e-3);
      EXPECT_NEAR(a.end, 180, 1e-3);
    }
    CloseDocumentWindow(w);
  }
  // Another element between the arcs ends the run.
  WindowRef w = Open();
  CgmBin bin = Picture();
  bin.elem(4, 15, Points({0, 0, 1, 0, 0, 1, 5}))
      .elem(4, 1, Points({20, 20, 30, 30}))
      .elem(4, 15, Points({0, 0, 0, 1, -1, 0, 5}))
      .endPicture().end();
  ReadInto(w, bin);
  EXPECT_EQ(Objects(w).size(), 3u);
}

TEST_F(CgmLines, BSplines) {
  // Order, control points (x, y), knots, start, end, weights (rational).
  auto spline = [](int order, std::vector<int> xy, std::vector<int> knots, int start, int end,
                   std::vector<double> weights) {
    CgmBytes b;
    b.i16(order).i16(static_cast<int32_t>(xy.size() / 2));
    for (int v : xy) b.i16(v);
    for (int k : knots) b.fixed(k);
    b.fixed(start).fixed(end);
    for (double w : weights) b.fixed(w);
    return b;
  };
  std::vector<int> six = {0, 0, 10, 10, 20, 0, 30, 10, 40, 0, 50, 10};
  std::vector<int> seven = {0, 0, 10, 10, 20, 0, 30, 10, 40, 0, 50, 10, 60, 0};
  struct Case {
    const char* name;
    int id;
    CgmBytes bytes;
    int segments;  // -1: nothing
  };
  const Case cases[] = {
      {"uniform quadratic", 24, spline(3, six, {0, 0, 0, 1, 2, 3, 4, 4, 4}, 0, 4, {}), 4},
      {"sampled", 24, spline(3, seven, {0, 0, 0, 1, 2, 3, 4, 5, 5, 5}, 0, 5, {}), 14},
      {"order 10", 24, spline(10, six, {0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0, 4, {}), -1},
      {"fewer points than order", 24, spline(4, {0, 0, 1, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 1}, 0, 1, {}), -1},
      {"end beyond knot n", 24, spline(3, six, {0, 0, 0, 1, 2, 3, 4, 4, 4}, 0, 5, {}), -1},
      {"rational", 25, spline(3, six, {0, 0, 0, 1, 2, 3, 4, 4, 4}, 0, 4, {1, 1, 2, 1, 1, 1}), 12},
      {"rational, unit weights", 25, spline(3, six, {0, 0, 0, 1, 2, 3, 4, 4, 4}, 0, 4, {1, 1, 1, 1, 1, 1}), 12},
      {"rational weight zero", 25, spline(3, six, {0, 0, 0, 1, 2, 3, 4, 4, 4}, 0, 4, {1, 1, 0, 1, 1, 1}), -1},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(4, c.id, c.bytes).endPicture().end();
    ReadInto(w, bin);
    auto o = Objects(w);
    if (c.segments < 0) {
      EXPECT_TRUE(o.empty()) << c.name;
    } else {
      ASSERT_EQ(o.size(), 1u) << c.name;
      ASSERT_EQ(OBJ_PointCount(o[0]), c.segments) << c.name;
      const auto* n = static_cast<const BezierNode*>(GetObjectPoints(o[0]));
      const auto* path = OBJ_Rec<GrBezierObject>(o[0]);
      // Clamped splines start at the first and end at the last control point.
      EXPECT_NEAR(path->start.x, 0, 1e-3) << c.name;
      EXPECT_NEAR(n[c.segments - 1].end.x, c.id == 24 && c.segments == 14 ? 60 : 50, 1e-3) << c.name;
      if (std::string(c.name) == "rational, unit weights") {
        // Samples lie on the curve: at t = 1 it passes the midpoint of P1 and P2.
        EXPECT_NEAR(n[2].end.x, 15, 1e-3);
        EXPECT_NEAR(n[2].end.y, 5, 1e-3);
        // Tangent handles are a third of a step along the derivative.
        EXPECT_NEAR(n[0].c1.x, 0 + 20.0 / 9, 1e-3);
      }
      if (c.segments == 4) {
        // The quadratic through P1: first segment P0 -> mid(P1, P2), controls (2P1 + P0)/3.
        EXPECT_NEAR(n[0].end.x, 15, 1e-4);
        EXPECT_NEAR(n[0].c1.x, 20.0 / 3, 1e-4);
        EXPECT_NEAR(n[0].c1.y, 20.0 / 3, 1e-4);
      }
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmLines, ClosedArcs) {
  struct Case {
    const char* name;
    int id;
    CgmBytes bytes;
    bool made;
    bool throughCentre;
  };
  const Case cases[] = {
      {"centre close, pie", 16, Points({0, 0, 1, 0, 0, 1, 10, 0}), true, true},
      {"centre close, chord", 16, Points({0, 0, 1, 0, 0, 1, 10, 1}), true, false},
      {"three points close, chord", 14, Points({0, 0, 10, 10, 20, 0, 1}), true, false},
      {"three points close, collinear", 14, Points({0, 0, 5, 5, 10, 10, 1}), false, false},
      {"elliptical close, full with pie", 19, Points({0, 0, 10, 0, 0, 5, 1, 0, 1, 0, 0}), true, true},
      {"elliptical close, chord", 19, Points({0, 0, 10, 0, 0, 5, 1, 0, 0, 1, 1}), true, false},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBin bin = Picture();
    bin.elem(5, 22, CgmBytes().i16(1)).elem(4, c.id, c.bytes).endPicture().end();
    ReadInto(w, bin);
    auto o = Objects(w);
    ASSERT_EQ(o.size(), c.made ? 1u : 0u) << c.name;
    if (!c.made) {
      CloseDocumentWindow(w);
      continue;
    }
    ASSERT_EQ(OBJ_Type(o[0]), GROBJ_BEZIER) << c.name;
    int32_t n = OBJ_PointCount(o[0]);
    const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(o[0]));
    FloatPoint3D start = OBJ_Rec<GrBezierObject>(o[0])->start;
    EXPECT_NEAR(nodes[n - 1].end.x, start.x, 1e-3) << c.name;  // closed
    EXPECT_NEAR(nodes[n - 1].end.y, start.y, 1e-3) << c.name;
    if (c.throughCentre) {
      EXPECT_NEAR(nodes[n - 2].end.x, 0, 1e-3);
      EXPECT_NEAR(nodes[n - 2].end.y, 0, 1e-3);
    }
    EXPECT_EQ(GetObjectFillKind(o[0]), kFillSolid) << c.name;
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmLines, HyperbolicArcs) {
  // Centre (0,0), transverse end (10,0), conjugate end (0,10): x^2 - y^2 = 100.
  struct Case {
    const char* name;
    std::vector<int> vectors;  // start x, y, end x, y
    bool made;
  };
  const Case cases[] = {
      {"across the vertex", {10, -5, 10, 5}, true},
      {"upper half", {10, 2, 10, 8}, true},
      {"start vector inside the frame", {5, 1, 10, 5}, false},  // u = 0.5
      {"asymptote", {10, 10, 10, 5}, false},
  };
  for (const Case& c : cases) {
    WindowRef w = Open();
    CgmBytes p = Points({0, 0, 10, 0, 0, 10});
    for (int v : c.vectors) p.i16(v);
    CgmBin bin = Picture();
    bin.elem(4, 22, p).endPicture().end();
    ReadInto(w, bin);
    auto o = Objects(w);
    ASSERT_EQ(o.size(), c.made ? 1u : 0u) << c.name;
    if (!c.made) {
      CloseDocumentWindow(w);
      continue;
    }
    const auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(o[0]));
    FloatPoint3D s = OBJ_Rec<GrBezierObject>(o[0])->start;
    EXPECT_NEAR(s.x * s.x - s.y * s.y, 100, 0.05) << c.name;
    for (int32_t k = 0; k < OBJ_PointCount(o[0]); k++) {
      const FloatPoint3D& e = nodes[k].end;
      EXPECT_NEAR(e.x * e.x - e.y * e.y, 100, 0.05) << c.name << " node " << k;
    }
    CloseDocumentWindow(w);
  }
}

}  // namespace lines_test
