// Curve tessellation and edge polylines: chords within the chord height
// of the exact curve (checked against the curve itself), the bend limit
// alone, edge-length steps, break points of NURBS curves, surface mode,
// joining of consecutive curves and closed lists.
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglctess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgledgepoly.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglvec.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace dglctess_test {

constexpr double kPi = 3.141592653589793;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglCTess : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
    points_ = dpgQStats(dpgQClass<dglCTessPoint>()).useCount;
  }
  void TearDown() override {
    dglTessSettingsReset();
    EXPECT_EQ(dpgQStats(dpgQClass<dglCTessPoint>()).useCount, points_) << "points leaked";
  }
  // Tessellates the curve in space mode; returns params and points.
  static int Run(dglCurve* c, std::vector<double>* t, std::vector<double>* xyz, int direction = 1,
                 int closed = 0) {
    dglCTess s{};
    s.curve = c;
    s.direction = uint8_t(direction);
    s.closed = uint8_t(closed);
    int n = dglCTessTessellate(&s);
    if (n == 0) {
      double *tp, *xp;
      n = dglCTessGetPoints(&s, &tp, nullptr, &xp);
      t->assign(tp, tp + n);
      xyz->assign(xp, xp + 3 * n);
      free(tp);
      free(xp);
    }
    dglCTessFree(&s);
    return n;
  }
  // The largest distance of the curve from the chords, sampled finely
  // between consecutive parameters.
  static double MaxDeviation(const dglCurve* c, const std::vector<double>& t,
                             const std::vector<double>& xyz) {
    double worst = 0;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      const double* a = &xyz[3 * i];
      const double* b = &xyz[3 * i + 3];
      double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      dglUnit(d);
      for (int k = 1; k < 32; ++k) {
        double p[3];
        dglCurveGetPoint(c, t[i] + (t[i + 1] - t[i]) * k / 32, p);
        const double r[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        const double along = dglDot(r, d);
        worst = std::max(worst, std::sqrt(std::max(0.0, dglDot(r, r) - along * along)));
      }
    }
    return worst;
  }
  int points_ = 0;
};

TEST_F(DglCTess, LinesAreTheirEndsAndEdgeLengthSteps) {
  const double d[3] = {10, 0, 0};
  dglCurve* line = dglCurveCreateLine(kO, d);
  std::vector<double> t, p;
  ASSERT_EQ(Run(line, &t, &p), 2);
  EXPECT_EQ(t, (std::vector<double>{0, 1}));
  dglSetMaxEdgeLength(3);  // ceil(10 / 3) = 4 steps
  ASSERT_EQ(Run(line, &t, &p), 5);
  EXPECT_DOUBLE_EQ(p[3], 2.5);
  // Backwards, the same points the other way round.
  ASSERT_EQ(Run(line, &t, &p, 0), 5);
  EXPECT_EQ(t.front(), 1);
  EXPECT_EQ(p[0], 10);
  dglCurveFree(line);
}

TEST_F(DglCTess, CirclesFollowTheBendAndChordLimits) {
  dglCurve* circle = dglCurveCreateCircle(kO, kX, kY, kZ, 1);
  std::vector<double> t, p;
  // Chord height off: only the 75 degree bend limit: quarter turns.
  ASSERT_EQ(Run(circle, &t, &p), 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(t[i], i * kPi / 2, 1e-15);
  // With a chord height, every chord lies within it, and not needlessly
  // finely: a chord of angle w deviates by 1 - cos(w / 2).
  for (double h : {0.01, 0.001}) {
    dglSetMaxChordHeight(h);
    const int n = Run(circle, &t, &p);
    EXPECT_LE(MaxDeviation(circle, t, p), h) << h;
    const double minimum = 2 * kPi / (2 * std::acos(1 - h));
    EXPECT_GE(n - 1, int(minimum)) << h;
    EXPECT_LE(n - 1, 2 * int(minimum) + 2) << h;
  }
  // Two turns: the midpoint coincides with both ends; no endless halving.
  dglSetMaxChordHeight(0);
  const double twoTurns[2] = {0, 4 * kPi};
  dglCurveSetRange(circle, twoTurns);
  EXPECT_EQ(Run(circle, &t, &p), 2);
  dglCurveFree(circle);
}

TEST_F(DglCTess, NurbsCornersAreKept) {
  // A linear B-spline turning by 90 degrees at its knot 0.3: the corner
  // is a break point that stays, exactly, and the straight pieces need
  // nothing more (plain halving would start at 0.5 and miss it).
  const double knots[5] = {0, 0, 0.3, 1, 1};
  const double pts[12] = {0, 0, 0, 1, 3, 3, 0, 1, 6, 0, 0, 1};
  dglCurve* c = dglCurveCreateNurb(dnrbCurveCreate(2, 5, knots, 3, pts, 0, 0));
  ASSERT_NE(c, nullptr);
  std::vector<double> t, p;
  Run(c, &t, &p);
  EXPECT_EQ(t, (std::vector<double>{0, 0.3, 1}));
  EXPECT_LE(MaxDeviation(c, t, p), 1e-12);
  // Gentle corners (under the edge angle) go unless the chord height
  // asks for them: then the result is within it.
  const double knots2[6] = {0, 0, 0.3, 0.7, 1, 1};
  const double pts2[16] = {0, 0, 0, 1, 3, 1, 0, 1, 4, 1, 0, 1, 7, 0, 0, 1};
  dglCurve* gentle = dglCurveCreateNurb(dnrbCurveCreate(2, 6, knots2, 4, pts2, 0, 0));
  Run(gentle, &t, &p);
  EXPECT_EQ(t.size(), 2u);
  dglSetMaxChordHeight(0.01);
  Run(gentle, &t, &p);
  EXPECT_LE(MaxDeviation(gentle, t, p), 0.01);
  dglCurveFree(gentle);
  dglCurveFree(c);
}

TEST_F(DglCTess, PointListsAndConsecutiveCurves) {
  // Straight runs of a polyline collapse; its corners stay.
  const double pts[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0};
  dglCurve* poly = dglCurveCreatePolyline(5, pts);
  std::vector<double> t, p;
  ASSERT_EQ(Run(poly, &t, &p), 3);
  EXPECT_EQ(t, (std::vector<double>{0, 2, 4}));
  // A reversed polyline runs from its far end.
  dglCurveReverse(poly);
  ASSERT_EQ(Run(poly, &t, &p), 3);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[1], 2);
  dglCurveFree(poly);

  // Two lines end to start: one shared point in the list; closed, the
  // open list ends with its first point again.
  const double b[3] = {1, 0, 0}, d1[3] = {1, 0, 0}, d2[3] = {0, 1, 0};
  dglCurve* first = dglCurveCreateLine(kO, d1);
  dglCurve* second = dglCurveCreateLine(b, d2);
  dglCTess s{};
  s.direction = 1;
  s.closed = 1;
  s.curve = first;
  ASSERT_EQ(dglCTessTessellate(&s), 0);
  s.curve = second;
  ASSERT_EQ(dglCTessTessellate(&s), 0);
  EXPECT_EQ(s.count, 3);
  double* xyz = nullptr;
  ASSERT_EQ(dglCTessGetPoints(&s, nullptr, nullptr, &xyz), 4);
  EXPECT_EQ(xyz[9], 0);
  EXPECT_EQ(xyz[10], 0);
  free(xyz);
  dglCTessFree(&s);
  dglCurveFree(first);
  dglCurveFree(second);
}

TEST_F(DglCTess, SurfaceModeRefinesOnTheSurface) {
  // The straight parameter line v = 0.5 from u = 0 to pi on a cylinder of
  // radius 2 is a half circle in space: refined to the chord height there.
  dglSurface* cyl = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 2, 1);
  const double from[3] = {0, 0.5, 0}, along[3] = {kPi, 0, 0};
  dglCurve* ps = dglCurveCreateLine(from, along);
  dglSetMaxChordHeight(0.01);
  dglCTess s{};
  s.curve = ps;
  s.direction = 1;
  s.onSurface = 1;
  s.surface = cyl;
  s.uMin = s.vMin = 3.4028234663852886e38;
  s.uMax = s.vMax = -3.4028234663852886e38;
  ASSERT_EQ(dglCTessTessellate(&s), 0);
  double *t, *uv, *xyz;
  const int n = dglCTessGetPoints(&s, &t, &uv, &xyz);
  EXPECT_GT(n, 8);
  EXPECT_EQ(s.uMin, 0);
  EXPECT_EQ(s.uMax, kPi);
  for (int i = 0; i + 1 < n; ++i) {
    const double mid = (uv[2 * i] + uv[2 * i + 2]) / 2;
    const double chordMid[2] = {(xyz[3 * i] + xyz[3 * i + 3]) / 2, (xyz[3 * i + 1] + xyz[3 * i + 4]) / 2};
    // The arc's point between two samples lies within h of their chord.
    EXPECT_LE(2 - std::hypot(chordMid[0], chordMid[1]), 0.01) << i;
    EXPECT_NEAR(xyz[3 * i + 2], 0.5, 1e-15);
    EXPECT_NEAR(std::hypot(2 * std::cos(mid), 2 * std::sin(mid)), 2, 1e-12);
  }
  free(t);
  free(uv);
  free(xyz);
  dglCTessFree(&s);
  dglCurveFree(ps);
  dglSurfaceFree(cyl);
}

TEST_F(DglCTess, EdgePolylines) {
  dotOctree* octree = dotOctreeCreate();
  dglSetMaxChordHeight(0.05);
  dglEdge* ring = dglEdgeCreate(dglCurveCreateCircle(kO, kX, kY, kZ, 1));
  dotPolyform* pf = dglEdgeTessellate(octree, nullptr, ring);
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(ring->polyform, pf);
  EXPECT_EQ(dglEdgeTessellate(octree, nullptr, ring), pf) << "tessellated once";
  // One level, one group, one closed polyline: the last vertex is the
  // first again.
  ASSERT_NE(pf->levels, nullptr);
  EXPECT_EQ(pf->levels->farDist, -1);
  const dotGroup* g = pf->levels->groups;
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->polylines, nullptr);
  int lines = 0;
  for (const dotLine* l = g->lines; l; l = l->next) ++lines;
  EXPECT_GT(lines, 8);
  std::map<const dotCoord*, int> ends;
  for (const dotLine* l = g->lines; l; l = l->next) ++ends[l->c[0]], ++ends[l->c[1]];
  for (const auto& [c, uses] : ends) EXPECT_EQ(uses, 2) << "closed: every vertex joins two lines";

  // A zero-length line: two equal points, one vertex: nothing, silently.
  dglEdge* dot = dglEdgeCreate(dglCurveAlloc(DGL_CURVE_LINE));
  dot->curve->data = calloc(1, sizeof(dglLineData));
  dglCurveSetRange(dot->curve, nullptr);
  dpgMessages.lastError = 0;
  EXPECT_EQ(dglEdgeTessellate(octree, nullptr, dot), nullptr);
  EXPECT_EQ(dpgMessages.lastError, 0);
  dglEdgeFree(ring);
  dglEdgeFree(dot);
  dotOctreeFree(octree);
}

}  // namespace dglctess_test
