// Path records of the object stream: what the writer emits (key records
// only on change, runs, angle lists, Bezier forms), what the reader makes
// of the format's bytes (old threads, the old Bezier rule, damage), and
// paths of every kind written and read back unchanged.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grellipse.h"
#include "engine/native/tests/natobjects.h"
#include "engine/native/tests/streamtest.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using natfix::Pt;
using natfix::W;

class Paths : public nattest::StreamTest {
 protected:
  GrObjectHandle Line(Pt a, Pt b, SegmentStyle s = {1, 1, kNoKey}) {
    const FloatPoint3D p{a.x, a.y, a.z}, q{b.x, b.y, b.z};
    return Own(NewLineObject(&p, &q, &s));
  }
  // A polyline through the points, segment i styled styles[i].
  GrObjectHandle Polyline(std::vector<Pt> points, std::vector<SegmentStyle> styles) {
    GrObjectHandle o = Line(points[0], points[1], styles[0]);
    for (size_t i = 2; i < points.size(); ++i) {
      const FloatPoint3D p{points[i].x, points[i].y, points[i].z};
      InsertPolylinePoint(&p, &styles[i - 1], o, static_cast<int32_t>(i - 1));
    }
    return o;
  }
  // An ellipse of the arcs (start, end angle), all of one style.
  GrObjectHandle Arcs(std::vector<std::pair<float, float>> arcs) {
    GrObjectHandle o = Own(NewObject(static_cast<int32_t>(arcs.size()), GROBJ_ELLIPSE));
    auto* e = OBJ_Rec<GrEllipseObject>(o);
    e->centre = FloatPoint3D{5, 6, 0};
    e->tilt = 90;
    e->radius = 2;
    for (size_t i = 0; i < arcs.size(); ++i) {
      OBJ_SetArc(o, static_cast<int32_t>(i),
                 ArcSegment{0, SegmentStyle{1, 1, kNoKey}, {}, {}, arcs[i].first, arcs[i].second});
    }
    ApplyDocLineEnds(o);
    RecomputeEllipseGeometry(o);
    return o;
  }
  static int32_t Id(GrObjectHandle o) { return OBJ_Header(o)->id; }
};

void ExpectSamePath(GrObjectHandle a, GrObjectHandle b) {
  ASSERT_EQ(OBJ_Type(a), OBJ_Type(b));
  const int type = OBJ_Type(a);
  const int32_t n = OBJ_PointCount(a);
  ASSERT_EQ(OBJ_PointCount(b), n);
  int32_t point = 0, tail = 0;
  GetObjectLayout(static_cast<int16_t>(type), &point, &tail, nullptr);
  if (type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD) {
    // The angles, whichever form each record keeps them in (the standard
    // arcs read back keep none, as they were made).
    EXPECT_EQ(OBJ_StandardArcs(OBJ_Header(a)), OBJ_StandardArcs(OBJ_Header(b)));
    for (int32_t i = 0; i < n; ++i) {
      const ArcAngles x = OBJ_ArcAnglesAt(a, i), y = OBJ_ArcAnglesAt(b, i);
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i;
    }
    if (tail) EXPECT_EQ(std::memcmp(OBJ_PointTail(a), OBJ_PointTail(b), static_cast<size_t>(tail)), 0);
  } else if (type <= GROBJ_LINE) {
    // A path's ends come back bit for bit, in the same form (compact or
    // float) for the same values.
    EXPECT_EQ(OBJ_Header(a)->compactEnds, OBJ_Header(b)->compactEnds);
    for (int32_t i = 0; i < n; ++i) {
      const FloatPoint3D x = OBJ_PathEnd(a, i), y = OBJ_PathEnd(b, i);
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i;
    }
    if (tail) EXPECT_EQ(std::memcmp(OBJ_PointTail(a), OBJ_PointTail(b), size_t(tail)), 0);
  } else {
    EXPECT_EQ(std::memcmp(GetObjectPoints(a), GetObjectPoints(b), static_cast<size_t>(n * point + tail)), 0);
  }
  // What the point area leaves out: each record's style.
  for (int32_t i = 0; i < n; ++i) {
    const SegmentStyle x = OBJ_SegStyle(a, i), y = OBJ_SegStyle(b, i);
    EXPECT_EQ(x.pen, y.pen) << i;
    EXPECT_EQ(x.lineStyle, y.lineStyle) << i;
    EXPECT_EQ(x.shadow, y.shadow) << i;
  }
  EXPECT_EQ(std::memcmp(OBJ_Draw(a)->lineEnds, OBJ_Draw(b)->lineEnds, 4), 0);
  EXPECT_TRUE(EqualFillSpecs(OBJ_Fill(a), OBJ_Fill(b)));
  EXPECT_EQ(OBJ_Header(a)->editLock, OBJ_Header(b)->editLock);
  EXPECT_EQ(OBJ_Header(a)->id, OBJ_Header(b)->id);
  if (type == GROBJ_BEZIER) {
    EXPECT_EQ(std::memcmp(&OBJ_Rec<GrBezierObject>(a)->start, &OBJ_Rec<GrBezierObject>(b)->start, 12), 0);
    EXPECT_EQ(OBJ_Rec<GrBezierObject>(a)->startKind, OBJ_Rec<GrBezierObject>(b)->startKind);
  } else if (type >= GROBJ_ELLIPSE && type <= GROBJ_HALFTHREAD) {
    EXPECT_EQ(std::memcmp(&OBJ_Rec<GrEllipseObject>(a)->centre, &OBJ_Rec<GrEllipseObject>(b)->centre, 24), 0);
  } else {
    const FloatPoint3D sa = OBJ_PathStart(a), sb = OBJ_PathStart(b);
    EXPECT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0);
  }
}

// ---- what the writer emits ----------------------------------------------------------------------

TEST_F(Paths, UnchangedKeysCostNothingAndChangedOnesAreWrittenOnce) {
  GrObjectHandle a = Line({0, 0}, {1, 0}, {3, 1, kNoKey});
  GrObjectHandle b = Line({0, 0}, {2, 0});
  GrObjectHandle c = Line({0, 0}, {3, 0});
  const auto want = Stream([&](W& w) {
    natfix::Key(w, 0xFE01, 3);
    natfix::PolylineHead(w, 0xF902, Id(a), 1, {0, 0});
    natfix::Point(w, {1, 0}, false);
    natfix::Key(w, 0xFE01, 1);
    natfix::PolylineHead(w, 0xF902, Id(b), 1, {0, 0});
    natfix::Point(w, {2, 0}, false);
    natfix::PolylineHead(w, 0xF902, Id(c), 1, {0, 0});
    natfix::Point(w, {3, 0}, false);
  });
  EXPECT_EQ(Write({a, b, c}), want);
}

TEST_F(Paths, KeysThatChangeAlongAPathTravelInRuns) {
  const SegmentStyle one{1, 1, kNoKey}, pen3{3, 1, kNoKey}, both{3, 2, kNoKey};
  // The second half with another pen: two runs; the current pen stays 1,
  // so the uniform polyline after it needs only the mode record.
  GrObjectHandle halves = Polyline({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}}, {one, one, pen3, pen3});
  GrObjectHandle plain = Line({0, 0}, {5, 5});
  // A run key equal to the previous run's is stored again while it differs
  // from the current one.
  GrObjectHandle twice = Polyline({{0, 0}, {1, 0}, {2, 0}}, {pen3, both});
  const auto want = Stream([&](W& w) {
    natfix::Runs(w);
    natfix::PolylineHead(w, 0xF902, Id(halves), 4, {0, 0});
    natfix::RunHeader(w, 2, 0);
    natfix::Point(w, {1, 0}, false);
    natfix::Point(w, {1, 1}, false);
    natfix::RunHeader(w, 2, 1, 3);
    natfix::Point(w, {0, 1}, false);
    natfix::Point(w, {0, 2}, false);
    natfix::Uniform(w);
    natfix::PolylineHead(w, 0xF902, Id(plain), 1, {0, 0});
    natfix::Point(w, {5, 5}, false);
    natfix::Runs(w);
    natfix::PolylineHead(w, 0xF902, Id(twice), 2, {0, 0});
    natfix::RunHeader(w, 1, 1, 3);
    natfix::Point(w, {1, 0}, false);
    natfix::RunHeader(w, 1, 3, 3, 2);
    natfix::Point(w, {2, 0}, false);
  });
  const auto got = Write({halves, plain, twice});
  EXPECT_EQ(got, want);
  GrObjectHandle back = ReadOk(got);
  const GrObjectHandle written[3] = {halves, plain, twice};
  for (int i = 0; i < 3; ++i) ExpectSamePath(Nth(back, i), written[i]);
}

TEST_F(Paths, APathWithoutSegmentsIsItsCountAndStart) {
  GrObjectHandle empty = Own(NewObject(0, GROBJ_POLYLINE));
  ApplyDocLineEnds(empty);
  OBJ_SetPathStart(empty, FloatPoint3D{7, 8, 0});
  const auto want = Stream([&](W& w) {
    natfix::Runs(w);
    natfix::PolylineHead(w, 0xF902, Id(empty), 0, {7, 8});
  });
  EXPECT_EQ(Write({empty}), want);
}

TEST_F(Paths, ArcsThatFollowOneAnotherShareOneAngleList) {
  GrObjectHandle joined = Arcs({{0, 90}, {90, 180}, {180, 270}});
  GrObjectHandle gap = Arcs({{0, 90}, {90, 180}, {200, 270}});
  const auto want = Stream([&](W& w) {
    natfix::EllipseHead2D(w, Id(joined), 3, {5, 6}, 0, 90, 2);
    w.f32(0).f32(90).f32(180).f32(270);
    natfix::Runs(w);
    natfix::EllipseHead2D(w, Id(gap), 3, {5, 6}, 0, 90, 2);
    natfix::RunHeader(w, 2, 0);
    w.f32(0).f32(90).f32(180);
    natfix::RunHeader(w, 1, 0);
    w.f32(200).f32(270);
  });
  const auto got = Write({joined, gap});
  EXPECT_EQ(got, want);
  GrObjectHandle back = ReadOk(got);
  ExpectSamePath(Nth(back, 0), joined);
  ExpectSamePath(Nth(back, 1), gap);
}

// A circle of the standard arcs, which keeps no angles, is written as the
// same circle with its angles written out, and read back keeps none again.
TEST_F(Paths, StandardArcsAreWrittenAsTheirAngles) {
  const FloatPoint3D centre{5, 6, 0};
  GrObjectHandle circle = Own(NewEllipseObject(nullptr, &centre, 1, kNoKey, 2, 90, 0, 0, 360));
  ASSERT_TRUE(OBJ_StandardArcs(OBJ_Header(circle)));
  const auto compact = Write({circle});
  ASSERT_EQ(OBJ_ReserveArcAngles(circle), 0);
  ASSERT_FALSE(OBJ_StandardArcs(OBJ_Header(circle)));
  EXPECT_EQ(Write({circle}), compact);
  GrObjectHandle back = Nth(ReadOk(compact), 0);
  EXPECT_TRUE(OBJ_StandardArcs(OBJ_Header(back)));
  EXPECT_EQ(SL_GetHandleSize(back), static_cast<int32_t>(sizeof(GrEllipseObject)));
  OBJ_PackArcs(circle);
  ExpectSamePath(back, circle);
}

// Bezier nodes leave out the control points that lie on their neighbours;
// a 2D path of uniform keys never uses the bare end-point form, which the
// rule for old files would read by looking past it.
TEST_F(Paths, BezierNodesTakeTheShortestSafeForm) {
  const SegmentStyle s{1, 1, kNoKey};
  const FloatPoint3D start{0, 0, 0}, end1{5, 5, 0};
  GrObjectHandle path = Own(NewBezierObject(&start, 0, &start, &end1, &end1, &s, 0));
  const FloatPoint3D c1{6, 6, 0}, end2{9, 9, 0}, c2{10, 12, 0}, end3{12, 12, 0}, d1{13, 1, 0}, d2{14, 2, 0},
      end4{15, 3, 0};
  InsertBezierPoint(path, kAppendIndex, &s, 1, &c1, &end2, &end2);
  InsertBezierPoint(path, kAppendIndex, &s, 0, &end2, &c2, &end3);
  InsertBezierPoint(path, kAppendIndex, &s, -1, &d1, &d2, &end4);  // an open end: stored as kind 1
  ApplyDocLineEnds(path);
  const int32_t id = Id(path);
  const auto nodes = [&](W& w, bool threeD) {
    if (threeD) {
      w.u8(0x80);
    } else {
      w.u8(0x40);
      natfix::Point(w, {5, 5}, false);
    }
    natfix::Point(w, {5, 5}, threeD);
    w.u8(0x21);
    natfix::Point(w, {6, 6}, threeD);
    natfix::Point(w, {9, 9}, threeD);
    w.u8(0x40);
    natfix::Point(w, {10, 12}, threeD);
    natfix::Point(w, {12, 12}, threeD);
    w.u8(0x11);
    natfix::Point(w, {13, 1}, threeD);
    natfix::Point(w, {14, 2}, threeD);
    natfix::Point(w, {15, 3}, threeD);
  };
  for (bool threeD : {false, true}) {
    SCOPED_TRACE(threeD ? "3D" : "2D");
    const auto want = Stream([&](W& w) {
      natfix::BezierHead(w, threeD, id, 4, {0, 0});
      nodes(w, threeD);
    });
    const auto got = Write({path}, threeD ? 1 : 0);
    EXPECT_EQ(got, want);
    GrObjectHandle back = ReadOk(got);
    const auto* n = static_cast<const BezierNode*>(GetObjectPoints(back));
    EXPECT_EQ(n[3].kind, 1);
    static_cast<BezierNode*>(GetObjectPoints(path))[3].kind = 1;
    ExpectSamePath(back, path);
    static_cast<BezierNode*>(GetObjectPoints(path))[3].kind = -1;
  }
}

// ---- every kind back as it was written ------------------------------------------------------------

TEST_F(Paths, EveryKindOfPathComesBackAsWritten) {
  ViewEntry view{};
  CopyProjectionView(doc_->viewTable, &view, doc_->currentView);
  const FloatPoint3D centre{40, 10, 0};
  GrObjectHandle line = Line({0, 20}, {5, 25});
  OBJ_Header(line)->type = GROBJ_LINE;
  const FloatPoint3D corners[4] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
  // Ends a path keeps as floats: -0, a fraction, beyond 16 bits.
  GrObjectHandle wide = Polyline({{1, 2}, {-0.0f, 3}, {0.5f, 4}, {40000, -70000}},
                                 {{1, 1, kNoKey}, {1, 1, kNoKey}, {1, 1, kNoKey}});
  EXPECT_FALSE(OBJ_Header(wide)->compactEnds);
  EXPECT_TRUE(OBJ_Header(line)->compactEnds);
  std::vector<GrObjectHandle> all = {
      Own(natobj::TwoPenPolyline()),
      line,
      Own(NewRectangleObject(corners, 2, 3)),
      Own(NewRegularPolygonObject(&centre, 5, nullptr, 1, kNoKey, 5, 70, 10)),
      Own(NewEllipseObject(&view, &centre, 1, kNoKey, 6, 60, 15, 10, 200)),
      Own(NewThreadObject(&view, &centre, 4, 90, 0)),
      Own(NewHalfThreadObject(&view, &centre, 3, 80, 45)),
      Own(natobj::BezierPath()),
      wide,
  };
  // A hatching with a placed definition, and a length and pitch of the
  // thread's own.
  const FillKeyPair hatch{1, nullptr};
  SetFillSpecReference(&hatch, OBJ_FillForWrite(all[3]), kFillHatching);
  NewFillDefinition(OBJ_FillForWrite(all[3]));
  const FloatPoint3D ref{2, 3, 0}, second{4, 5, 0};
  SetFillSpecPoints(&ref, OBJ_FillForWrite(all[3]), &second);
  auto* tail = static_cast<GrThreadTail*>(GetObjectPointAddress(all[5], OBJ_PointCount(all[5])));
  tail->length = 7;
  tail->pitch = 0.5f;
  RecomputeEllipseGeometry(all[5]);
  OBJ_Draw(all[4])->lineEnds[kLineJoin] = 2;
  OBJ_Draw(all[4])->lineEnds[kLineOverprint] = 3;
  OBJ_Header(all[6])->editLock = 4;
  std::vector<uint8_t> bytes;
  {
    int st = 0;
    bytes = Write({all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7], all[8]}, 0, false, &st);
    ASSERT_EQ(st, 0);
  }
  GrObjectHandle back = ReadOk(bytes);
  ASSERT_EQ(Count(back), int32_t(all.size()));
  for (int i = 0; i < int(all.size()); ++i) {
    SCOPED_TRACE(i);
    ExpectSamePath(Nth(back, i), all[static_cast<size_t>(i)]);
  }
}

// Inside 3D groups paths keep their z; a 2D record has none.
TEST_F(Paths, ThreeDimensionalFormsKeepDepth) {
  GrObjectHandle poly = Polyline({{0, 0, 1}, {1, 0, 2}, {1, 1, 3}}, {{1, 1, kNoKey}, {1, 1, kNoKey}});
  const float z3 = OBJ_PathEnd(Nth(ReadOk(Write({poly}, 1)), 0), 1).z;
  EXPECT_EQ(z3, 3);
  const float z2 = OBJ_PathEnd(Nth(ReadOk(Write({poly}, 0)), 0), 1).z;
  EXPECT_EQ(z2, 0);
}

// A path whose segments keep a style each or whose points keep depths needs
// memory for them as it is read. Refused any one allocation, the read gives
// the path as written or fails with kErrMemory: never a path of one pen or
// flattened.
TEST_F(Paths, PathsReadWholeOrTheReadFails) {
  const SegmentStyle one{1, 1, kNoKey}, pen3{3, 1, kNoKey};
  GrObjectHandle halves = Polyline({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}}, {one, one, pen3, pen3});
  GrObjectHandle deep = Polyline({{0, 0, 1}, {1, 0, 2}, {1, 1, 3}}, {one, one});
  const struct {
    const char* name;
    GrObjectHandle path;
    std::vector<uint8_t> bytes;
  } cases[] = {{"two pens", halves, Write({halves})}, {"depths", deep, Write({deep}, 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    RefuseEachInTurn([&](int n) {
      GrObjectHandle back = nullptr;
      if (const int st = ReadRefusing(c.bytes, n, &back); st != kNoErr) {
        EXPECT_EQ(st, kErrMemory);
        EXPECT_TRUE(RefuseNth::Reached());
        ++failures;
        return;
      }
      ASSERT_EQ(Count(back), 1);
      ExpectSamePath(back, c.path);
      for (int32_t i = 0; i < OBJ_PointCount(c.path); ++i) EXPECT_EQ(OBJ_PathEnd(back, i).z, OBJ_PathEnd(c.path, i).z);
    });
    EXPECT_GE(failures, 1);
  }
}

// ---- the reader on the format's bytes -----------------------------------------------------------------

TEST_F(Paths, ThreadsOfEachVersionAndOfOtherArcCounts) {
  const auto sixArcs = [](W& w) {
    w.f32(0);
    for (int k = 1; k <= 6; ++k) w.f32(60.0f * k);
  };
  {
    SCOPED_TRACE("2565 with its count");
    GrObjectHandle t = ReadOk(Stream([&](W& w) {
      natfix::ThreadHead(w, 0xF90C, 2565, 9, {1, 2}, {1, 5}, 0, 90, 2, 3, 0.5f, 6);
      sixArcs(w);
    }), 2565);
    ASSERT_EQ(OBJ_Type(t), GROBJ_THREAD);
    ASSERT_EQ(OBJ_PointCount(t), 6);
    EXPECT_FLOAT_EQ(OBJ_ArcAnglesAt(t, 1).startAngle, 60);
    EXPECT_FLOAT_EQ(OBJ_ArcAnglesAt(t, 1).endAngle, 120);
    const auto* tail = static_cast<const GrThreadTail*>(GetObjectPointAddress(t, 6));
    EXPECT_FLOAT_EQ(tail->length, 3);
    EXPECT_FLOAT_EQ(tail->pitch, 0.5f);
    EXPECT_EQ(OBJ_Header(t)->id, 9);
  }
  {
    SCOPED_TRACE("1792: angles up to the full circle, then the next record");
    GrObjectHandle list = ReadOk(Stream([&](W& w) {
      natfix::ThreadHead(w, 0xF90D, 1792, 9, {1, 2}, {1, 5}, 0, 90, 2, 0, 0.5f, 0);
      sixArcs(w);
      natfix::PolylineHead(w, 0xF902, 10, 1, {0, 0});
      natfix::Point(w, {1, 1}, false);
    }), 1792);
    ASSERT_EQ(Count(list), 2);
    EXPECT_EQ(OBJ_Type(list), GROBJ_HALFTHREAD);
    EXPECT_EQ(OBJ_PointCount(list), 6);
    EXPECT_EQ(OBJ_Type(Nth(list, 1)), GROBJ_POLYLINE);
  }
  {
    SCOPED_TRACE("seven arcs: a default thread keyed by halves");
    GrObjectHandle t = ReadOk(Stream([&](W& w) {
      natfix::Runs(w);
      natfix::ThreadHead(w, 0xF90C, 2594, 9, {1, 2}, {1, 5}, 0, 90, 2, 3, 0.5f, 7);
      natfix::RunHeader(w, 4, 1, 3);
      w.f32(0).f32(30).f32(60).f32(90).f32(120);
      natfix::RunHeader(w, 3, 1, 4);
      w.f32(150).f32(200).f32(250).f32(300);
    }));
    ASSERT_EQ(OBJ_Type(t), GROBJ_THREAD);
    const int32_t n = OBJ_PointCount(t);
    ASSERT_GT(n, 0);
    EXPECT_EQ(OBJ_SegStyle(t, 0).pen, 3);
    EXPECT_EQ(OBJ_SegStyle(t, n - 1).pen, 4);
    EXPECT_FLOAT_EQ(static_cast<const GrThreadTail*>(GetObjectPointAddress(t, n))->length, 3);
  }
}

TEST_F(Paths, BezierPointsOfEveryFormAndTheOldRule) {
  struct Case {
    const char* what;
    std::function<void(W&)> nodes;  // after the head of a 2D path of 2 nodes from (0, 0)
    bool runs;
    BezierNode first;  // kind, c1, c2, end of the first node
  };
  // Coordinates whose first byte reads as no form byte, so that the old
  // rule goes on to the next point.
  const std::vector<Case> cases = {
      {"the end-point form", [](W& w) { w.u8(0x80).f32(1).f32(0.5f); }, true, {0, {}, {0, 0, 0}, {1, 0.5f, 0}, {1, 0.5f, 0}, 0}},
      {"old rule, one point: kind 1", [](W& w) { w.u8(0x80).f32(1).f32(0.5f); }, false,
       {0, {}, {0, 0, 0}, {1, 0.5f, 0}, {1, 0.5f, 0}, 1}},
      {"old rule, the first point nearer the previous one", [](W& w) { w.u8(0x81).f32(1).f32(0).f32(100).f32(0); },
       false, {0, {}, {1, 0, 0}, {100, 0, 0}, {100, 0, 0}, 1}},
      {"old rule, the first point nearer the end", [](W& w) { w.u8(0x81).f32(99).f32(0).f32(100).f32(0); }, false,
       {0, {}, {0, 0, 0}, {99, 0, 0}, {100, 0, 0}, 1}},
      {"old rule, three points", [](W& w) { w.u8(0x82).f32(1).f32(0).f32(50).f32(0).f32(100).f32(0); }, false,
       {0, {}, {1, 0, 0}, {50, 0, 0}, {100, 0, 0}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrObjectHandle path = ReadOk(Stream([&](W& w) {
      if (c.runs) natfix::Runs(w);
      natfix::BezierHead(w, false, 1, 2, {0, 0});
      if (c.runs) natfix::RunHeader(w, 2, 0);
      c.nodes(w);
      w.u8(0x10).f32(0.5f).f32(0.5f).f32(0.25f).f32(0.25f).f32(0.125f).f32(0.125f);
    }));
    ASSERT_EQ(OBJ_Type(path), GROBJ_BEZIER);
    ASSERT_EQ(OBJ_PointCount(path), 2);
    const auto* n = static_cast<const BezierNode*>(GetObjectPoints(path));
    EXPECT_EQ(n[0].kind, c.first.kind);
    EXPECT_EQ(std::memcmp(&n[0].c1, &c.first.c1, 36), 0);
    EXPECT_FLOAT_EQ(n[1].end.x, 0.125f);  // the node after it read in step
  }
}

TEST_F(Paths, DamagedPathRecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"a form byte outside the forms", Stream([](W& w) {
         natfix::BezierHead(w, false, 1, 1, {0, 0});
         w.u8(0x30).f32(1).f32(1);
       }),
       kErrUnknownRecord},
      {"a run past the segments", Stream([](W& w) {
         natfix::Runs(w);
         natfix::PolylineHead(w, 0xF902, 1, 2, {0, 0});
         natfix::RunHeader(w, 3, 0);
         for (int i = 0; i < 3; ++i) natfix::Point(w, {1, 1}, false);
       }),
       kErrBadFile},
      {"an empty run", Stream([](W& w) {
         natfix::Runs(w);
         natfix::PolylineHead(w, 0xF902, 1, 1, {0, 0});
         natfix::RunHeader(w, 0, 0);
         natfix::Point(w, {1, 1}, false);
       }),
       kErrBadFile},
      {"more segments than bytes", Stream([](W& w) { natfix::PolylineHead(w, 0xF902, 1, 1000000, {0, 0}); }),
       kErrBadFile},
      {"a coordinate that is no number", Stream([](W& w) {
         natfix::PolylineHead(w, 0xF902, 1, 1, {0, 0});
         w.u32(0x7FC00000).f32(1);
       }),
       kErrBadFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    GrObjectHandle list = Read(c.bytes, 2594, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(list, nullptr);  // the half-read object is freed
  }
}

}  // namespace
