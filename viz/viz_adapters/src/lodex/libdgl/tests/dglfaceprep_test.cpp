// Face preparation: plane frames fitted to boundary points and surface
// ranges fitted to parameter-space boundaries.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfaceprep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"

namespace dglfaceprep_test {

const double kOrigin[3] = {0, 0, 0};

// A plane still to be framed whose one loop runs out along a line and back.
dglFace* CollinearPlaneFace() {
  dglFace* flat = dglFaceCreate();
  dglFaceSetSurface(flat, dglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr));
  dglLoop* thin = dglLoopCreate();
  const double out[3] = {2, 0, 0}, back[3] = {-2, 0, 0}, mid[3] = {2, 0, 0};
  dglLoopAddCoedge(thin, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(kOrigin, out)), 1, nullptr));
  dglLoopAddCoedge(thin, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(mid, back)), 1, nullptr));
  dglFaceAddLoop(flat, thin);
  return flat;
}

// A plane still to be framed bounded by one loop of four lines round
// `corners`; the coedge numbered `against` (-1 for none) runs against its
// edge. `loop` receives the loop.
dglFace* RectanglePlaneFace(const double (&corners)[4][3], int against, dglLoop** loop) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr));
  dglLoop* l = dglLoopCreate();
  for (int i = 0; i < 4; ++i) {
    const double* a = corners[i];
    const double* b = corners[(i + 1) % 4];
    const double* from = i == against ? b : a;
    const double* to = i == against ? a : b;
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(from, d)),
                                              i == against ? 0 : 1, nullptr));
  }
  EXPECT_EQ(dglFaceAddLoop(f, l), 0);
  *loop = l;
  return f;
}

TEST(DglFacePrep, PlaneFrameFromARectangle) {
  dpgSetConsole(0);
  // A 4 by 3 rectangle, tilted out of the xy plane by a shift in z that
  // keeps it planar: z = x / 2.
  const double pts[15] = {1, 1, 0.5, 5, 1, 2.5, 5, 4, 2.5, 1, 4, 0.5, 1, 1, 0.5};
  dglSurface* s = dglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(s->flags & kDglSurfacePlaneFramePending);
  ASSERT_EQ(dglPlaneFromPoints(5, pts, s), 0);
  EXPECT_FALSE(s->flags & kDglSurfacePlaneFramePending);
  const auto* f = static_cast<const dglFrameData*>(s->data);
  // axisX: the diagonal to the farthest corner; axisY as long, at right
  // angles in the plane; axisZ the unit normal.
  const double wantX[3] = {4, 3, 2};
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(f->axisX[k], wantX[k]);
  const double n[3] = {-0.5 / std::sqrt(1.25), 0, 1 / std::sqrt(1.25)};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(f->axisZ[k], n[k], 1e-15);
  const double lx = std::sqrt(29.0);
  double dot = 0, ly = 0;
  for (int k = 0; k < 3; ++k) dot += f->axisY[k] * f->axisX[k], ly += f->axisY[k] * f->axisY[k];
  EXPECT_NEAR(dot, 0, 1e-12);
  EXPECT_NEAR(std::sqrt(ly), lx, 1e-12);
  // Every corner lies on the fitted plane.
  for (int i = 0; i < 4; ++i) {
    double off = 0;
    for (int k = 0; k < 3; ++k) off += (pts[3 * i + k] - f->centre[k]) * f->axisZ[k];
    EXPECT_NEAR(off, 0, 1e-12) << i;
  }

  // Collinear points give no frame.
  const double line[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0};
  dglSurface* t = dglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(dglPlaneFromPoints(4, line, t), -1);
  EXPECT_TRUE(t->flags & kDglSurfacePlaneFramePending);
  dglSurfaceFree(t);
  dglSurfaceFree(s);
}

TEST(DglFacePrep, PlaneFrameFromTheFaceBoundary) {
  DglTestStart();
  // A 4 by 3 rectangle of four lines, the third coedge against its edge.
  const double corners[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
  dglLoop* l = nullptr;
  dglFace* f = RectanglePlaneFace(corners, 2, &l);
  ASSERT_EQ(dglFacePlaneFromBoundary(f), 0);
  const auto* frame = static_cast<const dglFrameData*>(f->surface->data);
  const double x[3] = {4, 3, 0}, y[3] = {-3, 4, 0}, z[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(frame->centre[k], 0);
    EXPECT_DOUBLE_EQ(frame->axisX[k], x[k]);
    EXPECT_NEAR(frame->axisY[k], y[k], 1e-15);
    EXPECT_DOUBLE_EQ(frame->axisZ[k], z[k]);
  }
  EXPECT_FALSE(f->surface->flags & kDglSurfacePlaneFramePending);
  // A coedge that already has its parameter-space curve: not from edges.
  const double ps[6] = {0, 0, 0, 1, 0, 0};
  l->coedges->primaryPSCurve = dglCurveCreatePslist(2, ps);
  ++l->coedges->primaryPSCurve->useCount;
  EXPECT_EQ(dglFacePlaneFromBoundary(f), -1);
  dglFaceFree(f);

  // Collinear boundary points give no plane.
  dglFace* flat = CollinearPlaneFace();
  EXPECT_EQ(dglFacePlaneFromBoundary(flat), -1);
  dglFaceFree(flat);
  dglTessSettingsReset();
}

// The check a face gets before tessellation: a plane's frame from its
// edges, then loops made ready (every coedge with a parameter-space
// curve); a plane whose edges lie on one line cannot be framed (9063).
TEST(DglFacePrep, FaceCheckFramesThePlaneAndReadiesTheLoops) {
  DglTestStart();
  const double corners[4][3] = {{0, 0, 1}, {4, 0, 1}, {4, 3, 1}, {0, 3, 1}};
  dglLoop* l = nullptr;
  dglFace* f = RectanglePlaneFace(corners, -1, &l);
  EXPECT_EQ(dglFaceCheck(f), 0);
  EXPECT_FALSE(f->surface->flags & kDglSurfacePlaneFramePending);
  for (const dglCoedge* c = l->coedges; c; c = c->next) EXPECT_NE(c->primaryPSCurve, nullptr);
  dglFaceFree(f);

  dglFace* flat = CollinearPlaneFace();
  EXPECT_EQ(dglFaceCheck(flat), -1);
  EXPECT_EQ(dpgMessages.lastError, 9063);
  dglFaceFree(flat);

  dglFace* bare = dglFaceCreate();
  EXPECT_EQ(dglFaceCheck(bare), -1);
  dglFaceFree(bare);
  dglTessSettingsReset();
}

TEST(DglFacePrep, SurfaceRangesFollowTheOuterBoundaryOnce) {
  dpgMessagesReset();
  dpgSetConsole(0);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(o, x, y, z, 1, 1));
  // A face with its default loop keeps the surface's ranges.
  EXPECT_EQ(dglFaceSetSurfaceRangeFromPS(f), 0);
  EXPECT_EQ(f->surface->rangeU[1], 6.283185307179586);

  auto loop = [&](const double* ps, int n, uint8_t type) {
    dglLoop* l = dglLoopCreate();
    l->type = type;
    dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreatePslist(n, ps)));
    dglFaceAddLoop(f, l);
  };
  const double outer[15] = {0.5, 0.25, 0, 2, 0.25, 0, 2, 0.75, 0, 0.5, 0.75, 0, 0.5, 0.25, 0};
  const double inner[6] = {0, 0, 0, 6, 1, 0};  // wider, but a hole
  loop(inner, 2, DGL_LOOP_INNER);
  loop(outer, 5, DGL_LOOP_OUTER);
  ASSERT_EQ(dglFaceSetSurfaceRangeFromPS(f), 0);
  EXPECT_EQ(f->surface->rangeU[0], 0.5);
  EXPECT_EQ(f->surface->rangeU[1], 2);
  EXPECT_EQ(f->surface->rangeV[0], 0.25);
  EXPECT_EQ(f->surface->rangeV[1], 0.75);
  EXPECT_TRUE(f->surface->flags & kDglSurfaceTrimmedU);
  EXPECT_FALSE(f->surface->flags & kDglSurfaceClosedU);
  // Fitted once: a later change of the curves is not seen until the
  // boundary changes.
  f->surface->rangeU[0] = -1;
  EXPECT_EQ(dglFaceSetSurfaceRangeFromPS(f), 0);
  EXPECT_EQ(f->surface->rangeU[0], -1);
  dglLoopFree(f->loops);  // the hole goes: the boundary changed
  EXPECT_EQ(dglFaceSetSurfaceRangeFromPS(f), 0);
  EXPECT_EQ(f->surface->rangeU[0], 0.5);

  // Outer loops without parameter-space curves give no box.
  dglLoopFree(f->loops);
  dglLoop* bare = dglLoopCreate();
  dglLoopAddCoedge(bare, dglCoedgeCreate());
  dglFaceAddLoop(f, bare);
  EXPECT_EQ(dglFaceSetSurfaceRangeFromPS(f), -1);
  EXPECT_EQ(dpgMessages.lastError, 9028);
  dglFaceFree(f);
}

TEST(DglFacePrep, NurbsFormCarriesTheBoundary) {
  DglTestStart();
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  // A band of a cylinder between u = 0.5 and 2, v = 0.2 and 0.8, bounded
  // by four parameter-space lines.
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(o, x, y, z, 2, 3));
  const double corners[4][2] = {{0.5, 0.2}, {2, 0.2}, {2, 0.8}, {0.5, 0.8}};
  dglLoop* l = dglLoopCreate();
  l->type = DGL_LOOP_OUTER;
  for (int i = 0; i < 4; ++i) {
    const double* a = corners[i];
    const double* b = corners[(i + 1) % 4];
    const double p[3] = {a[0], a[1], 0}, d[3] = {b[0] - a[0], b[1] - a[1], 0};
    dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d)));
  }
  dglFaceAddLoop(f, l);
  ASSERT_EQ(dglFaceMakeNurbForm(f), 0);
  ASSERT_NE(f->secondarySurface, nullptr);
  EXPECT_EQ(f->secondarySurface->type, DGL_SURFACE_NURB);
  // Each boundary, through the NURBS form, runs along the same 3D curve:
  // its points lie on the primary boundary's image (densely sampled), and
  // the ends agree.
  for (dglCoedge* c = l->coedges; c; c = c->next) {
    ASSERT_NE(c->secondaryPSCurve, nullptr);
    const dglCurve* p1 = c->primaryPSCurve;
    const dglCurve* p2 = c->secondaryPSCurve;
    std::vector<std::array<double, 3>> image(20001);
    for (int k = 0; k <= 20000; ++k) {
      double a[3];
      dglCurveGetPoint(p1, p1->rangeStart + (p1->rangeEnd - p1->rangeStart) * k / 20000, a);
      dglSurfaceGetPoint(f->surface, a, image[size_t(k)].data());
    }
    for (int k = 0; k <= 8; ++k) {
      double b[3], pb[3];
      dglCurveGetPoint(p2, p2->rangeStart + (p2->rangeEnd - p2->rangeStart) * k / 8, b);
      dglSurfaceGetPoint(f->secondarySurface, b, pb);
      double best = 1e9;
      for (const auto& q : image)
        best = std::min(best, std::hypot(q[0] - pb[0], q[1] - pb[1], q[2] - pb[2]));
      EXPECT_LT(best, 1e-4) << k;
      if (k == 0) {
        EXPECT_LT(std::hypot(image[0][0] - pb[0], image[0][1] - pb[1], image[0][2] - pb[2]), 1e-6);
      }
    }
  }
  // Already there: nothing more; swapped in for a NURBS-only writer.
  dglSurface* form = f->secondarySurface;
  EXPECT_EQ(dglFaceMakeNurbForm(f), 0);
  EXPECT_EQ(f->secondarySurface, form);
  ASSERT_EQ(dglFaceSwapSurfaces(f), 0);
  EXPECT_EQ(f->surface, form);
  EXPECT_EQ(dglFaceMakeNurbForm(f), 0);
  // A coedge with a secondary curve already refuses a second one.
  EXPECT_EQ(dglFaceMakeSecondaryPSCurves(f), -1);
  dglFaceFree(f);
  dglTessSettingsReset();
}

}  // namespace dglfaceprep_test
