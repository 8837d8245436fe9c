// Boundary records: loops on faces, shared edges and their users, edge
// containers, reversal and the trial of a secondary surface form. Use
// counts are checked through the pools: every test ends with no record of
// these kinds left in use.
#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

namespace dglbrep_test {

int InUse() {
  return dpgQStats(dpgQClass<dglFace>()).useCount + dpgQStats(dpgQClass<dglLoop>()).useCount +
         dpgQStats(dpgQClass<dglCoedge>()).useCount + dpgQStats(dpgQClass<dglEdge>()).useCount +
         dpgQStats(dpgQClass<dglCurve>()).useCount + dpgQStats(dpgQClass<dglSurface>()).useCount +
         dpgQStats(dpgQClass<dglEdgeList>()).useCount;
}

class DglBrep : public ::testing::Test {
 protected:
  void SetUp() override {
    dpgMessagesReset();
    dpgSetConsole(0);
    before_ = InUse();
  }
  void TearDown() override { EXPECT_EQ(InUse(), before_) << "records leaked or freed twice"; }

  // A loop of n coedges, each on its own edge over a line curve and with
  // a primary parameter-space curve.
  static dglLoop* Loop(int n, dglCoedge** out = nullptr) {
    dglLoop* l = dglLoopCreate();
    for (int i = 0; i < n; ++i) {
      dglEdge* e = dglEdgeCreate(dglCurveAlloc(DGL_CURVE_LINE));
      dglCoedge* c = dglCoedgeCreateOnEdge(e, 1, dglCurveAlloc(DGL_CURVE_PSLIST));
      dglLoopAddCoedge(l, c);
      if (out) out[i] = c;
    }
    return l;
  }

  static int Count(const dglLoop* l) {
    int n = 0;
    for (const dglCoedge* c = l->coedges; c; c = c->next) ++n;
    return n;
  }

  int before_ = 0;
};

TEST_F(DglBrep, DefaultLoopsAreSingleAndComeBackWhenTheLastLoopGoes) {
  dglFace* f = dglFaceCreate();
  EXPECT_EQ(f->defaultLoop, 1);
  EXPECT_EQ(dglFaceAddLoop(f, dglLoopCreate()), 0);
  dglLoop* second = dglLoopCreate();
  EXPECT_EQ(dglFaceAddLoop(f, second), -1);
  EXPECT_EQ(dpgMessages.lastError, 9026);
  EXPECT_EQ(f->loops->next, nullptr);
  dglLoopFree(second);

  // A real boundary replaces the surface's range.
  dglLoop* outer = Loop(3);
  EXPECT_EQ(dglFaceAddLoop(f, outer), 0);
  EXPECT_EQ(f->defaultLoop, 0);
  EXPECT_EQ(outer->face, f);

  // Taking one of two loops out makes the ranges stale; the last brings
  // the default back.
  dglFaceSetSurface(f, dglSurfaceAlloc(DGL_SURFACE_CYLINDER));
  f->surface->flags |= kDglSurfaceRangesFromBoundary;
  dglLoop* first = f->loops;
  dglLoopUnlink(outer);
  EXPECT_EQ(f->surface->flags & kDglSurfaceRangesFromBoundary, 0u);
  EXPECT_EQ(f->defaultLoop, 0);
  f->surface->flags |= kDglSurfaceRangesFromBoundary;
  dglLoopUnlink(first);
  EXPECT_EQ(f->defaultLoop, 1);
  EXPECT_EQ(f->surface->flags & kDglSurfaceRangesFromBoundary, 0u);
  dglLoopFree(first);
  dglLoopFree(outer);
  dglFaceFree(f);
}

TEST_F(DglBrep, PlaneAwaitingItsFrameRefusesADefaultLoop) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceAlloc(DGL_SURFACE_PLANE));
  f->surface->flags |= kDglSurfacePlaneFramePending;
  dglLoop* l = dglLoopCreate();
  EXPECT_EQ(dglFaceAddLoop(f, l), -1);
  EXPECT_EQ(dpgMessages.lastError, 9027);
  EXPECT_EQ(f->loops, nullptr);
  // A loop with coedges is fine: the frame can come from it.
  EXPECT_EQ(dglFaceAddLoop(f, Loop(2)), 0);
  dglLoopFree(l);
  dglFaceFree(f);
}

TEST_F(DglBrep, SharedEdgeKeepsItsOtherUserAndOutlivesOneOfThem) {
  dglEdge* shared = dglEdgeCreate(dglCurveAlloc(DGL_CURVE_LINE));
  dglCoedge* a = dglCoedgeCreateOnEdge(shared, 1, nullptr);
  dglCoedge* b = dglCoedgeCreateOnEdge(shared, 0, nullptr);
  EXPECT_EQ(shared->useCount, 2);
  EXPECT_EQ(shared->coedge1, a);
  EXPECT_EQ(shared->coedge2, b);
  EXPECT_EQ(b->edgeSense, 0);

  // a moves to another edge: b becomes the first user.
  dglEdge* other = dglEdgeCreate(nullptr);
  dglCoedgeSetEdge(a, other);
  EXPECT_EQ(shared->coedge1, b);
  EXPECT_EQ(shared->coedge2, nullptr);
  EXPECT_EQ(shared->useCount, 1);
  EXPECT_EQ(other->coedge1, a);

  // Freeing b's partner leaves no pointer to it behind.
  dglCoedge* c = dglCoedgeCreateOnEdge(shared, 1, nullptr);
  dglCoedgeFree(b);
  EXPECT_EQ(shared->coedge1, c);
  EXPECT_EQ(shared->coedge2, nullptr);
  dglCoedgeFree(c);  // the last holder frees the edge and its curve
  dglCoedgeFree(a);
}

TEST_F(DglBrep, UseCountsDoNotWrapPastAByte) {
  // File data can share one curve among hundreds of edges.
  dglCurve* curve = dglCurveAlloc(DGL_CURVE_CIRCLE);
  dglEdge* edges[300];
  for (dglEdge*& e : edges) e = dglEdgeCreate(curve);
  EXPECT_EQ(curve->useCount, 300);
  for (dglEdge* e : edges) dglEdgeFree(e);
}

TEST_F(DglBrep, EdgeListsTakeAnEdgeOnceAndSkipEdgesWithNothingToDraw) {
  dglEdgeList* list = dglEdgeListCreate();
  dglCoedge* cs[4];
  dglFace* f = dglFaceCreate();
  ASSERT_EQ(dglFaceAddLoop(f, Loop(4, cs)), 0);
  cs[1]->edge->curve->flags |= kDglCurveDegenerate;
  dglEdgeSetCurve(cs[2]->edge, nullptr);
  dglEdgeListAddEdge(list, cs[0]->edge);
  dglEdgeListAddFaceEdges(list, f);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->edges[0], cs[0]->edge);
  EXPECT_EQ(list->edges[1], cs[3]->edge);
  EXPECT_EQ(cs[0]->edge->useCount, 2);
  EXPECT_TRUE(cs[3]->edge->flags & kDglEdgeListed);

  // Removed, an edge can be listed again.
  dglEdgeListRemoveEdge(list, cs[0]->edge);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(cs[0]->edge->useCount, 1);
  dglEdgeListAddEdge(list, cs[0]->edge);
  EXPECT_EQ(list->count, 2);

  // The list outlives the face: its edges stay until it goes.
  dglEdge* kept = cs[3]->edge;
  dglFaceFree(f);
  EXPECT_EQ(kept->useCount, 1);
  EXPECT_EQ(kept->coedge1, nullptr);
  dglEdgeListFree(list);
}

TEST_F(DglBrep, ListsGrowPastTheirStepAndRemoveEveryCopy) {
  dglCurveList* wires = dglCurveListCreate();
  dglEdgeList* edges = dglEdgeListCreate();
  dglEdge* repeated = dglEdgeCreate(nullptr);
  repeated->useCount = 1;  // the test's own hold
  for (int i = 0; i < 300; ++i) {
    dglEdge* e = dglEdgeCreate(dglCurveAlloc(DGL_CURVE_LINE));
    dglCurveListAddEdge(wires, i % 7 == 0 ? repeated : e);
    dglEdgeListAddEdge(edges, e);
  }
  dglCurveListAddEdge(wires, nullptr);
  EXPECT_EQ(wires->count, 300);
  EXPECT_EQ(edges->count, 300);
  EXPECT_EQ(repeated->useCount, 44);
  dglEdge* last = wires->edges[299];
  dglCurveListRemoveEdge(wires, repeated);
  EXPECT_EQ(wires->count, 257);
  EXPECT_EQ(wires->edges[256], last);
  for (int i = 0; i < wires->count; ++i) EXPECT_NE(wires->edges[i], repeated);
  EXPECT_EQ(repeated->useCount, 1);
  dglEdgeFree(repeated);
  dglCurveListFree(wires);
  dglEdgeListFree(edges);
}

TEST_F(DglBrep, ReversingTwiceRestoresTheLoop) {
  dglCoedge* cs[3];
  dglLoop* l = Loop(3, cs);
  cs[1]->secondaryPSCurve = dglCurveAlloc(DGL_CURVE_PSLIST);
  cs[1]->secondaryPSCurve->useCount = 1;
  dglCoedgeSetEdge(cs[2], nullptr);  // no edge: its sense stays
  dglLoopReverse(l);
  EXPECT_EQ(l->coedges, cs[2]);
  EXPECT_EQ(cs[2]->next, cs[1]);
  EXPECT_EQ(cs[1]->next, cs[0]);
  EXPECT_EQ(cs[0]->next, nullptr);
  EXPECT_EQ(cs[0]->edgeSense, 0);
  EXPECT_EQ(cs[2]->edgeSense, 1);
  EXPECT_TRUE(cs[0]->primaryPSCurve->flags & kDglCurveReversed);
  EXPECT_TRUE(cs[1]->secondaryPSCurve->flags & kDglCurveReversed);

  dglLoopReverse(l);
  EXPECT_EQ(l->coedges, cs[0]);
  EXPECT_EQ(cs[2]->next, nullptr);
  for (dglCoedge* c : cs) EXPECT_EQ(c->primaryPSCurve->flags & kDglCurveReversed, 0u);
  EXPECT_EQ(cs[0]->edgeSense, 1);
  dglLoopFree(l);
}

TEST_F(DglBrep, SwappingSurfacesIsAllOrNothing) {
  dglFace* f = dglFaceCreate();
  dglCoedge* a[2];
  dglCoedge* b[2];
  ASSERT_EQ(dglFaceAddLoop(f, Loop(2, a)), 0);
  ASSERT_EQ(dglFaceAddLoop(f, Loop(2, b)), 0);
  dglSurface* nurbs = dglSurfaceAlloc(DGL_SURFACE_UNKNOWN);
  dglSurface* own = dglSurfaceAlloc(DGL_SURFACE_CYLINDER);
  dglFaceSetSurface(f, own);
  EXPECT_EQ(dglFaceSetSecondarySurface(f, nurbs), nurbs);
  dglCurve* second[4];
  for (int i = 0; i < 4; ++i) second[i] = dglCurveAlloc(DGL_CURVE_PSLIST);
  dglCurve* prim[3] = {a[0]->primaryPSCurve, a[1]->primaryPSCurve, b[0]->primaryPSCurve};
  a[0]->secondaryPSCurve = second[0];
  a[1]->secondaryPSCurve = second[1];
  b[0]->secondaryPSCurve = second[2];
  // b[1] has a primary curve but no secondary one: the swap is refused
  // and the first loop is swapped back.
  EXPECT_EQ(dglFaceSwapSurfaces(f), -1);
  EXPECT_EQ(f->surface, own);
  EXPECT_EQ(a[0]->primaryPSCurve, prim[0]);
  EXPECT_EQ(a[1]->primaryPSCurve, prim[1]);
  EXPECT_EQ(b[0]->primaryPSCurve, prim[2]);

  b[1]->secondaryPSCurve = second[3];
  EXPECT_EQ(dglFaceSwapSurfaces(f), 0);
  EXPECT_EQ(f->surface, nurbs);
  EXPECT_EQ(f->secondarySurface, own);
  EXPECT_EQ(a[0]->primaryPSCurve, second[0]);
  EXPECT_EQ(b[1]->secondaryPSCurve->type, DGL_CURVE_PSLIST);

  // Ending the trial drops the old form everywhere.
  dglFaceDropSecondarySurface(f);
  EXPECT_EQ(f->secondarySurface, nullptr);
  EXPECT_EQ(a[1]->secondaryPSCurve, nullptr);
  EXPECT_EQ(b[0]->secondaryPSCurve, nullptr);

  dglFace* bare = dglFaceCreate();
  EXPECT_EQ(dglFaceSwapSurfaces(bare), -1);
  dglFaceDropSecondarySurface(nullptr);
  dglFaceFree(bare);
  dglFaceFree(f);
}

TEST_F(DglBrep, ReleaseFreesTheCurvesThatCompositesAndRuledSurfacesHold) {
  // A ruled surface holds two curves; a composite curve its members.
  dglCurve* member = dglCurveAlloc(DGL_CURVE_LINE);
  dglCurve* composite = dglCurveAlloc(DGL_CURVE_COMPOSITE);
  auto* cd = static_cast<dglCompositeData*>(calloc(1, sizeof(dglCompositeData)));
  cd->count = 2;
  cd->curves = static_cast<dglCurve**>(calloc(2, sizeof(dglCurve*)));
  cd->curves[0] = cd->curves[1] = member;
  member->useCount = 2;
  composite->data = cd;
  dglSurface* ruled = dglSurfaceAlloc(DGL_SURFACE_RULED);
  auto* sd = static_cast<dglSweptData*>(calloc(1, sizeof(dglSweptData)));
  sd->curve1 = composite;
  sd->curve2 = dglCurveAlloc(DGL_CURVE_CIRCLE);
  ruled->data = sd;
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, ruled);
  dglFaceSetSurface(f, ruled);  // setting the same surface keeps it alive
  EXPECT_EQ(ruled->useCount, 1);
  dglFaceFree(f);
}

}  // namespace dglbrep_test
