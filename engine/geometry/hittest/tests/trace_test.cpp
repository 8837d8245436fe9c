// Outline tracing of small object sets, the enclosed areas checked against
// shapely's (data/trace-areas.txt, made by data/make-trace-areas.py), plus
// the statuses of a single closed object and of nothing to trace.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/document/model/grbounds.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/geometry/hittest/tracing.h"
#include "engine/geometry/hittest/tests/testpaths.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using testpaths::Path;

// Segments drawn with pen 1 and line style 1, without shadow.
const SegmentStyle kPen{1, 1, kNoKey};

// A sibling list of the polylines; closed ones become polygons.
GrObjectHandle List(const std::vector<std::vector<float>>& lines) {
  GrObjectHandle first = nullptr;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::vector<float>& l = *it;
    bool closed = l.size() > 4 && l[0] == l[l.size() - 2] && l[1] == l.back();
    PushObject(&first, Path(l, closed ? GROBJ_POLYGON : GROBJ_POLYLINE, &kPen));
  }
  return first;
}

// Area enclosed by a Bezier path, from 64 points per segment.
double PathArea(GrObjectHandle p) {
  auto* r = OBJ_Rec<GrBezierObject>(p);
  auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(p));
  std::vector<std::pair<double, double>> pts;
  FloatPoint3D a = r->start;
  for (int32_t i = 0; i < OBJ_PointCount(p); ++i) {
    const BezierNode& n = nodes[i];
    for (int k = 1; k <= 64; ++k) {
      double t = k / 64.0, u = 1 - t;
      double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      pts.push_back({w0 * a.x + w1 * n.c1.x + w2 * n.c2.x + w3 * n.end.x,
                     w0 * a.y + w1 * n.c1.y + w2 * n.c2.y + w3 * n.end.y});
    }
    a = n.end;
  }
  double s = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto& [x0, y0] = pts[i];
    const auto& [x1, y1] = pts[(i + 1) % pts.size()];
    s += x0 * y1 - x1 * y0;
  }
  return std::fabs(s) / 2;
}

double PolygonArea(GrObjectHandle p) {
  const FloatPoint3D rStart = OBJ_PathStart(p);
  double s = 0;
  FloatPoint3D a = rStart;
  for (int32_t i = 0; i < OBJ_PointCount(p); ++i) {
    s += double(a.x) * OBJ_PathEnd(p, i).y - double(OBJ_PathEnd(p, i).x) * a.y;
    a = OBJ_PathEnd(p, i);
  }
  return std::fabs(s) / 2;
}

std::map<std::string, double> Areas() {
  std::ifstream f(std::string(QOR_TEST_DATA) + "/trace-areas.txt");
  std::map<std::string, double> m;
  std::string name;
  double a;
  while (f >> name >> a) m[name] = a;
  return m;
}

struct Fixture {
  const char* name;
  std::vector<std::vector<float>> lines;
};

TEST(Tracing, OutlinesEncloseTheAreaShapelyFinds) {
  ASSERT_EQ(InitContourWorkspace(), kNoErr);
  std::map<std::string, double> areas = Areas();
  ASSERT_EQ(areas.size(), 5u);
  const Fixture fixtures[] = {
      {"overlapping-rectangles", {{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {5, 5, 15, 5, 15, 15, 5, 15, 5, 5}}},
      {"square-with-stub", {{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {10, 5, 15, 5}}},
      {"square-with-dangling-line", {{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}, {2, 5, 6, 5}}},
      {"crossing-lines-triangle", {{-2, 0, 12, 0}, {10, -2, 10, 12}, {-1, -1, 11, 11}}},
      // The vertical line ends on the horizontal one.
      {"tjunction-triangle", {{-2, 0, 12, 0}, {10, 0, 10, 12}, {-1, -1, 11, 11}}},
  };
  for (const Fixture& f : fixtures) {
    GrObjectHandle list = List(f.lines);
    FloatBounds3D box;
    FloatPoint3D centre;
    GetListBoundsAndCenter(&box, &centre, list, false);
    FloatPoint start{box.minX - 1, (box.minY + box.maxY) / 2};
    GrObjectHandle single = nullptr;
    GrObjectHandle path = TraceGroupOutline(nullptr, list, start, &single);
    if (single) {
      // One closed object alone is the outline (a single touch on it is not
      // a stretch to walk): it is handed out as it is.
      EXPECT_EQ(path, nullptr) << f.name;
      EXPECT_EQ(OBJ_Type(single), GROBJ_POLYGON) << f.name;
      EXPECT_NEAR(PolygonArea(single), areas[f.name], 1e-6) << f.name;
      OBJ_DisposeList(&list);
      continue;
    }
    ASSERT_TRUE(path) << f.name;
    double best = 0;
    int paths = 0;
    for (GrObjectHandle p = path; p; p = OBJ_Header(p)->next) {
      ASSERT_EQ(OBJ_Type(p), GROBJ_BEZIER) << f.name;
      best = std::max(best, PathArea(p));
      ++paths;
      auto* nodes = static_cast<const BezierNode*>(GetObjectPoints(p));
      EXPECT_EQ(nodes[0].style.pen, kNoKey) << f.name;  // a filled region without outline
    }
    EXPECT_EQ(paths, 1) << f.name;
    EXPECT_NEAR(best, areas[f.name], 0.05) << f.name;
    OBJ_DisposeList(&path);
    OBJ_DisposeList(&list);
  }
}

TEST(Tracing, SingleClosedObjectAndNothingToTrace) {
  GrObjectHandle square = List({{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}});
  GrObjectHandle out = nullptr;
  EXPECT_EQ(TraceOutline(square, FloatPoint{-1, 5}, &out), kTraceSingleObject);
  EXPECT_EQ(out, square);  // the object itself, not a copy
  // Everything left of the start point: the probe meets nothing.
  EXPECT_EQ(TraceOutline(square, FloatPoint{20, 5}, &out), kTraceNothingFound);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(TraceOutline(nullptr, FloatPoint{0, 0}, &out), kTraceNothingFound);
  OBJ_DisposeList(&square);
}

// A start point off the whole numbers: the probe's start needs float points,
// which can find no memory. With each allocation refused in turn the trace
// answers kErrMemory or what it answers with memory, never a probe from
// elsewhere.
TEST(Tracing, AProbeWhoseStartFindsNoMemoryFailsTheTrace) {
  GrObjectHandle square = List({{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}});
  const FloatPoint start{-1.25f, 5.5f};
  GrObjectHandle out = nullptr;
  ASSERT_EQ(TraceOutline(square, start, &out), kTraceSingleObject);
  int refused = 0;
  RefuseEachInTurn([&](int n) {
    RefuseNth refuse(n);
    out = nullptr;
    const int status = TraceOutline(square, start, &out);
    refuse.Restore();
    if (status == kErrMemory) {
      ++refused;
    } else {
      EXPECT_EQ(status, kTraceSingleObject) << "allocation " << n;
      EXPECT_EQ(out, square) << "allocation " << n;
    }
  });
  EXPECT_GT(refused, 0);
  OBJ_DisposeList(&square);
}

}  // namespace
