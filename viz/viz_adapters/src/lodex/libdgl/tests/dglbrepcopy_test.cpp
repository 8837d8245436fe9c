// Copies of boundary records: 3D geometry moves with the transform,
// parameter-space curves do not, a seam edge stays shared, polyforms land
// in the target octree, and nothing leaks.
#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"

namespace dglbrepcopy_test {

// Builds a cylinder face, a sphere face and a pair of lists by hand, copies them, and compares the
// copies with their sources. InUse adds up the pool use counts of six record kinds, and the
// fixture takes that sum before and after each test. A test must therefore free its sources and
// its copies before it returns. The first test copies with a translation into a second octree; the
// second passes null for both octree and matrix.
int InUse() {
  return dpgQStats(dpgQClass<dglFace>()).useCount + dpgQStats(dpgQClass<dglLoop>()).useCount +
         dpgQStats(dpgQClass<dglCoedge>()).useCount + dpgQStats(dpgQClass<dglEdge>()).useCount +
         dpgQStats(dpgQClass<dglCurve>()).useCount + dpgQStats(dpgQClass<dglSurface>()).useCount;
}

class DglBrepCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
    // Kept as a baseline because the pools outlive a single test: only the difference made by this
    // test counts.
    before_ = InUse();
  }
  // A failed ASSERT leaves the test body before its frees, so this check then fails as well.
  void TearDown() override { EXPECT_EQ(InUse(), before_) << "records leaked or freed twice"; }
  int before_ = 0;
};

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// The unit cylinder's face between v = 0 and 1: bottom circle, seam up,
// top circle back, seam down: the seam edge is used by two coedges.
dglFace* CylinderFace() {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  const double top[3] = {0, 0, 1};
  dglEdge* bottom = dglEdgeCreate(dglCurveCreateCircle(kO, kX, kY, kZ, 1));
  dglEdge* upper = dglEdgeCreate(dglCurveCreateCircle(top, kX, kY, kZ, 1));
  const double seamStart[3] = {1, 0, 0};
  // Runs from (1, 0, 0) at parameter 0 to (1, 0, 1) at parameter 1, joining the points of both
  // circles at angle 0.
  dglEdge* seam = dglEdgeCreate(dglCurveCreateLine(seamStart, kZ));
  // One row per coedge, as two (u, v, 0) points; each row starts where the one before ends. The
  // seam needs two rows, up at u = 2 pi and down at u = 0, although its edge is one.
  const double ps[4][6] = {{0, 0, 0, 6.283185307179586, 0, 0},
                           {6.283185307179586, 0, 0, 6.283185307179586, 1, 0},
                           {6.283185307179586, 1, 0, 0, 1, 0},
                           {0, 1, 0, 0, 0, 0}};
  dglEdge* edges[4] = {bottom, seam, upper, seam};
  const uint8_t senses[4] = {1, 1, 0, 0};
  dglLoop* l = dglLoopCreate();
  l->type = DGL_LOOP_OUTER;
  for (int i = 0; i < 4; ++i)
    dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(edges[i], senses[i], dglCurveCreatePslist(2, ps[i])));
  l->coedges->prefer = DGL_PREFER_EDGE;
  dglFaceAddLoop(f, l);
  f->readerFlag = 7;
  return f;
}

TEST_F(DglBrepCopy, FaceCopyMovesGeometryAndKeepsTheSeamShared) {
  dotOctree* octree = dotOctreeCreate();
  dglFace* f = CylinderFace();
  f->polyform = dotPolyformCreate();
  dotOctreeAddPolyform(octree, f->polyform);
  double m[16];
  dmdMatrixIdentity(m);
  // Matrices act on row vectors, so the translation sits in elements 12 to 14.
  m[12] = 10;  // move along x

  dotOctree* target = dotOctreeCreate();
  dglFace* copy = dglFaceCopy(target, f, m);
  ASSERT_NE(copy->surface, f->surface);
  EXPECT_EQ(copy->surface->useCount, 1);
  EXPECT_EQ(copy->readerFlag, 7);
  EXPECT_EQ(copy->defaultLoop, 0);
  ASSERT_NE(copy->polyform, nullptr);
  EXPECT_EQ(copy->polyform->octree, target);

  // The source point here is (1, 0, 0.5), so the moved copy must give x = 1 + 10 = 11.
  const double uv[2] = {0, 0.5};
  double p[3];
  dglSurfaceGetPoint(copy->surface, uv, p);
  EXPECT_DOUBLE_EQ(p[0], 11);

  dglCoedge* c[4];
  int n = 0;
  for (dglCoedge* e = copy->loops->coedges; e; e = e->next) c[n++] = e;
  ASSERT_EQ(n, 4);
  EXPECT_EQ(copy->loops->type, DGL_LOOP_OUTER);
  EXPECT_EQ(c[0]->prefer, DGL_PREFER_EDGE);
  EXPECT_EQ(c[2]->edgeSense, 0);
  // The seam: one edge, both coedges recorded on it, count 2.
  EXPECT_EQ(c[1]->edge, c[3]->edge);
  EXPECT_EQ(c[1]->edge->useCount, 2);
  EXPECT_EQ(c[1]->edge->coedge1, c[1]);
  EXPECT_EQ(c[1]->edge->coedge2, c[3]);
  EXPECT_NE(c[1]->edge, f->loops->coedges->next->edge);
  // 3D curves moved, parameter-space curves did not.
  dglCurveGetPoint(c[1]->edge->curve, 0, p);
  EXPECT_DOUBLE_EQ(p[0], 11);
  dglCurveGetPoint(c[1]->primaryPSCurve, 0, p);
  // The u of the seam's upward run; had the matrix been applied it would be 10 larger.
  EXPECT_DOUBLE_EQ(p[0], 6.283185307179586);
  EXPECT_EQ(c[1]->primaryPSCurve->useCount, 1);

  dglFaceFree(copy);
  dglFaceFree(f);
  dotOctreeFree(target);
  dotOctreeFree(octree);
}

TEST_F(DglBrepCopy, DefaultLoopFacesAndListsCopy) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateSphere(kO, kX, kY, kZ, 2));
  // A loop without coedges stands for the surface's whole range, and the copy must keep it as a
  // loop, not drop it.
  dglFaceAddLoop(f, dglLoopCreate());
  dglFace* copy = dglFaceCopy(nullptr, f, nullptr);
  EXPECT_EQ(copy->defaultLoop, 1);
  ASSERT_NE(copy->loops, nullptr);
  EXPECT_EQ(copy->loops->coedges, nullptr);
  EXPECT_EQ(copy->polyform, nullptr);
  dglFaceFree(copy);
  dglFaceFree(f);

  dglCurveList* curves = dglCurveListCreate();
  dglEdgeList* edges = dglEdgeListCreate();
  for (int i = 0; i < 3; ++i) {
    const double d[3] = {1.0 + i, 0, 0};
    dglEdge* e = dglEdgeCreate(dglCurveCreateLine(kO, d));
    // Assigned before the edge is listed, since dglEdgeListAddEdge adds kDglEdgeListed to the
    // flags and a later assignment would wipe it.
    e->flags = kDglEdgeReversed;
    dglCurveListAddEdge(curves, e);
    dglEdgeListAddEdge(edges, e);
  }
  dglCurveList* cc = dglCurveListCopy(nullptr, curves, nullptr);
  dglEdgeList* ec = dglEdgeListCopy(nullptr, edges, nullptr);
  ASSERT_EQ(cc->count, 3);
  ASSERT_EQ(ec->count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(cc->edges[i], curves->edges[i]);
    // The source edges have a count of 2, one from each list; a copied edge starts afresh with its
    // own list as sole holder.
    EXPECT_EQ(cc->edges[i]->useCount, 1);
    // The source edge also carries kDglEdgeListed by now, but that mark belongs to edge lists and
    // must not reach a curve list's copy.
    EXPECT_EQ(cc->edges[i]->flags, kDglEdgeReversed);
    EXPECT_EQ(ec->edges[i]->flags, kDglEdgeReversed | kDglEdgeListed);
    double p[3];
    dglCurveGetPoint(ec->edges[i]->curve, 1, p);
    EXPECT_EQ(p[0], 1.0 + i);
  }
  // The copy grows like any edge list: a fourth edge fits the rounded-up
  // array and is counted once.
  dglEdge* extra = dglEdgeCreate(dglCurveCreateLine(kO, kX));
  dglEdgeListAddEdge(ec, extra);
  dglEdgeListAddEdge(ec, extra);
  EXPECT_EQ(ec->count, 4);
  dglCurveListFree(cc);
  dglEdgeListFree(ec);
  // The source edges drop from 2 uses to 1 here, and the edge list's release then frees them with
  // their curves.
  dglCurveListFree(curves);
  dglEdgeListFree(edges);
}

}  // namespace dglbrepcopy_test
