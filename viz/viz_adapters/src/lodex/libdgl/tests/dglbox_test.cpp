// Boxes of curves, surfaces, loops and faces by mode.
#include <cmath>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"

namespace dglbox_test {

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

void ExpectBox(const double* box, std::initializer_list<double> want, const char* what) {
  int i = 0;
  for (double w : want) EXPECT_NEAR(box[i++], w, 1e-12) << what << " [" << i - 1 << "]";
}

TEST(DglBox, CurveBoxesByMode) {
  dpgSetConsole(0);
  double box[6];
  // A quarter circle: exactly its arc's extent.
  dglCurve* arc = dglCurveCreateCircle(kO, kX, kY, kZ, 1);
  const double quarter[2] = {0, 1.5707963267948966};
  dglCurveSetRange(arc, quarter);
  dglBoxSetEmpty(box);
  dglCurveExtendBox(arc, kDglBoxExact, box);
  ExpectBox(box, {0, 0, 0, 1, 1, 0}, "quarter circle");
  // Three quarters from pi/4: the hull of its three quarter-turn arcs, whose
  // middle control points lie at radius sqrt 2 on the axes.
  const double wide[2] = {0.7853981633974483, 0.7853981633974483 + 4.71238898038469};
  dglCurveSetRange(arc, wide);
  dglBoxSetEmpty(box);
  dglCurveExtendBox(arc, kDglBoxExact, box);
  for (int i = 0; i <= 64; ++i) {
    double p[3];
    dglCurveGetPoint(arc, wide[0] + i * (wide[1] - wide[0]) / 64, p);
    for (int k = 0; k < 2; ++k) {
      EXPECT_GE(p[k], box[k] - 1e-12);
      EXPECT_LE(p[k], box[3 + k] + 1e-12);
    }
  }
  ExpectBox(box, {-std::sqrt(2.0), -std::sqrt(2.0), 0, std::sqrt(0.5), std::sqrt(2.0), 0},
            "three quarters");
  // Sampled: the middle point, then the ends, then the quarters.
  dglBoxSetEmpty(box);
  dglCurveExtendBox(arc, 0, box);
  ExpectBox(box, {-1, 0, 0, -1, 0, 0}, "middle only");
  dglCurveFree(arc);

  // A line sampled without count: one point, its middle.
  const double d[3] = {2, 4, 0};
  dglCurve* line = dglCurveCreateLine(kO, d);
  dglBoxSetEmpty(box);
  dglCurveExtendBox(line, 0, box);
  ExpectBox(box, {1, 2, 0, 1, 2, 0}, "line middle");
  dglCurveExtendBox(line, 2, box);
  ExpectBox(box, {0, 0, 0, 2, 4, 0}, "line ends");
  dglCurveFree(line);

  // An open polyline's exact box takes every point, the last included.
  const double pts[9] = {0, 0, 0, 5, -1, 0, 2, 3, 7};
  dglCurve* poly = dglCurveCreatePolyline(3, pts);
  dglBoxSetEmpty(box);
  dglCurveExtendBox(poly, kDglBoxExact, box);
  ExpectBox(box, {0, -1, 0, 5, 3, 7}, "polyline");
  dglCurveFree(poly);
}

// A planar face: a 4 by 2 outer rectangle of lines around an inner square
// hole that reaches outside it (so that counting the inner loop shows).
dglFace* FaceWithHole() {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreatePlane(kO, kX, kY, kZ));
  auto loop = [&](const double (*corners)[3], uint8_t type) {
    dglLoop* l = dglLoopCreate();
    l->type = type;
    for (int i = 0; i < 4; ++i) {
      const double* a = corners[i];
      const double* b = corners[(i + 1) % 4];
      const double dir[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(a, dir)), 1,
                                                nullptr));
    }
    dglFaceAddLoop(f, l);
  };
  const double outer[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}};
  const double inner[4][3] = {{1, 1, 0}, {1, 9, 0}, {2, 9, 0}, {2, 1, 0}};
  loop(inner, DGL_LOOP_INNER);
  loop(outer, DGL_LOOP_OUTER);
  return f;
}

TEST(DglBox, FaceBoxesFollowLoopsAndCounts) {
  dglFace* f = FaceWithHole();
  double box[6];
  // Mode 2: the inner loop does not count; the outer loop's first edge
  // gives its ends, the others their middles.
  dglBoxSetEmpty(box);
  EXPECT_EQ(dglFaceExtendBox(f, 2, box), 0);
  ExpectBox(box, {0, 0, 0, 4, 2, 0}, "mode 2");
  // Exact: every loop.
  dglBoxSetEmpty(box);
  EXPECT_EQ(dglFaceExtendBox(f, kDglBoxExact, box), 0);
  ExpectBox(box, {0, 0, 0, 4, 9, 0}, "exact");
  // No count: the surface's middle point only.
  dglBoxSetEmpty(box);
  EXPECT_EQ(dglFaceExtendBox(f, 0, box), 0);
  ExpectBox(box, {0.5, 0.5, 0, 0.5, 0.5, 0}, "no count");
  dglFaceFree(f);

  // One count: only the first curve's ends, then middles.
  dglLoop* l = dglLoopCreate();
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
  dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(a, b)), 1, nullptr));
  dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(b, c)), 1, nullptr));
  dglBoxSetEmpty(box);
  EXPECT_EQ(dglLoopExtendBox(l, box, nullptr, 1), 0);
  ExpectBox(box, {0, 0, 0, 10, 5, 0}, "count dropped after the first curve");
  dglLoopFree(l);

  // A plane still waiting for its frame has no box; nor a face without a
  // surface; a loop that adds nothing says so.
  dglSurface* pending = dglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  dglBoxSetEmpty(box);
  EXPECT_EQ(dglSurfaceExtendBox(pending, box, 2), -1);
  dglSurfaceFree(pending);
  dglFace* bare = dglFaceCreate();
  EXPECT_EQ(dglFaceExtendBox(bare, 2, box), -1);
  dglLoop* empty = dglLoopCreate();
  EXPECT_EQ(dglLoopExtendBox(empty, box, bare, 2), -1);
  EXPECT_TRUE(dglBoxIsEmpty(box));
  dglLoopFree(empty);
  dglFaceFree(bare);
}

TEST(DglBox, ParameterSpaceBoundaryMapsThroughTheSurface) {
  // A cylinder face bounded by one parameter-space curve from (0, 0) to
  // (pi, 1): its middle (pi/2, 0.5) and ends land on the cylinder.
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 2, 3));
  dglLoop* l = dglLoopCreate();
  const double ps[6] = {0, 0, 0, 3.141592653589793, 1, 0};
  dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreatePslist(2, ps)));
  dglFaceAddLoop(f, l);
  double box[6];
  dglBoxSetEmpty(box);
  EXPECT_EQ(dglFaceExtendBox(f, 2, box), 0);
  ExpectBox(box, {-2, 0, 0, 2, 2, 3}, "ends and middle");
  dglFaceFree(f);
}

}  // namespace dglbox_test
