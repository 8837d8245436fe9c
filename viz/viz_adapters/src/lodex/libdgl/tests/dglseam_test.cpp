// Seam choice between the loops of a cylinder band: coedge ends that the
// seam may use, what makes a seam not free, and the fallback to the widest
// stretch no other loop covers.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglseam.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestpools.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"

namespace dglseam_test {

constexpr double kTwoPi = 6.283185307179586;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

// A face on a unit cylinder with loops given as closed polygons in
// (turns, v); the records are linked in loop order.
struct Band {
  DglPoolCheck pools;
  dglFace* face = nullptr;
  std::vector<dglLoopInfo*> infos;

  explicit Band(std::initializer_list<std::vector<std::array<double, 2>>> loops) {
    DglTestStart();
    face = dglFaceCreate();
    dglFaceSetSurface(face, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
    for (const auto& poly : loops) {
      dglLoop* l = dglLoopCreate();
      for (size_t i = 0; i + 1 < poly.size(); ++i) {
        const double p[3] = {poly[i][0] * kTwoPi, poly[i][1], 0};
        const double d[3] = {(poly[i + 1][0] - poly[i][0]) * kTwoPi, poly[i + 1][1] - poly[i][1], 0};
        dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d)));
      }
      dglFaceAddLoop(face, l);
      dglLoopInfo* info = nullptr;
      EXPECT_EQ(dglLoopInfoCreate(face, l, &info), 0);
      if (!infos.empty()) infos.back()->next = info;
      infos.push_back(info);
    }
  }
  ~Band() {
    for (dglLoopInfo* i : infos) {
      i->next = nullptr;
      dglLoopInfoFree(i);
    }
    dglFaceFree(face);
    dglTessSettingsReset();
  }
  dglLoopInfo* operator[](size_t i) const { return infos[i]; }
};

const std::vector<std::array<double, 2>> kBottom = {{0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, 0}};
const std::vector<std::array<double, 2>> kTop = {{1, 1}, {0.75, 1}, {0.5, 1}, {0.25, 1}, {0, 1}};

std::vector<std::array<double, 2>> Hole(double u0, double u1) {
  return {{u0, 0.3}, {u1, 0.3}, {u1, 0.7}, {u0, 0.7}, {u0, 0.3}};
}

TEST(DglSeam, TwoCirclesTakeTheLastFreeCoedgeStart) {
  Band band({kBottom, kTop});
  double c = -1;
  EXPECT_EQ(dglLoopFindSeam(band[0], band[0], band[1], 0, &c), 0);
  EXPECT_NEAR(c, 0.75, 1e-9);  // the last coedge's start comes first
  EXPECT_EQ(dglLoopSeamIsFree(band[0], band[0], band[1], 0, 0.4), 1);
}

TEST(DglSeam, WhatKeepsASeamFromBeingFree) {
  Band band({kBottom, kTop, Hole(0.2, 0.4)});
  const struct {
    const char* what;
    int a, b;
    double c;
    int free;
  } cases[] = {
      {"clear of the hole", 0, 1, 0.5, 1},
      {"through the hole's box", 0, 1, 0.3, 0},
      {"the hole crossed twice", 2, 2, 0.3, 0},
      {"a side of the hole along it", 2, 2, 0.2, 0},
      {"the hole not reached", 2, 2, 0.6, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(dglLoopSeamIsFree(band[0], band[k.a], band[k.b], 0, k.c), k.free) << k.what;
  // A lone circle meets a seam through one of its vertices once, but the
  // other circle's box covers every u.
  Band one({kBottom});
  EXPECT_EQ(dglLoopSeamIsFree(one[0], one[0], nullptr, 0, 0.5), 1);
  EXPECT_EQ(dglLoopSeamIsFree(band[0], band[0], nullptr, 0, 0.5), 0);
}

TEST(DglSeam, BlockedCandidatesFallBackToTheWidestFreeStretch) {
  // The holes cover every coedge end of the circles (0.25 and 0.5, 0.75,
  // and 0 = 1 through the period), leaving [0.3, 0.45] and [0.85, 0.95].
  Band band({kBottom, kTop, Hole(-0.05, 0.3), Hole(0.45, 0.85)});
  // The holes' boxes are taken from their curves, not from what the
  // records held.
  band[2]->min[0] = band[2]->max[0] = band[3]->min[0] = band[3]->max[0] = 5;
  double c = -1;
  EXPECT_EQ(dglLoopFindSeam(band[0], band[0], band[1], 0, &c), 0);
  EXPECT_NEAR(c, 0.375, 1e-9);
  EXPECT_NEAR(band[3]->min[0], 0.45, 1e-9);
  EXPECT_NEAR(band[3]->max[0], 0.85, 1e-9);
  EXPECT_EQ(dglLoopSeamIsFree(band[0], band[0], band[1], 0, c), 1);

  // Shifting the widest stretch above the middle asks for the backward split.
  Band upper({kBottom, kTop, Hole(-0.05, 0.6), Hole(0.7, 0.9)});
  EXPECT_EQ(dglLoopFindSeam(upper[0], upper[0], upper[1], 0, &c), 1);
  EXPECT_NEAR(c, 0.65, 1e-9);
}

// A unit cylinder face whose bottom circle is one coedge on a circle edge,
// and, when asked, a neighbouring face on the same surface that uses the
// edge the other way.
struct Rim {
  DglPoolCheck pools;
  dglFace* face = dglFaceCreate();
  dglFace* other = nullptr;
  dglCoedge* coedge = nullptr;
  dglCoedge* partner = nullptr;
  dglLoopInfo* info = nullptr;

  explicit Rim(bool neighbour) {
    DglTestStart();
    dglSurface* s = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);
    dglFaceSetSurface(face, s);
    dglEdge* edge = dglEdgeCreate(dglCurveCreateCircle(kO, kX, kY, kZ, 1));
    coedge = Add(face, edge, 1, 0, kTwoPi);
    if (neighbour) {
      other = dglFaceCreate();
      dglFaceSetSurface(other, s);
      partner = Add(other, edge, 0, kTwoPi, 0);
    }
    EXPECT_EQ(dglLoopInfoCreate(face, face->loops, &info), 0);
  }
  static dglCoedge* Add(dglFace* f, dglEdge* edge, uint8_t sense, double u0, double u1) {
    const double p[3] = {u0, 0, 0}, d[3] = {u1 - u0, 0, 0};
    dglCoedge* c = dglCoedgeCreateOnEdge(edge, sense, dglCurveCreateLine(p, d));
    dglLoop* l = dglLoopCreate();
    dglLoopAddCoedge(l, c);
    dglFaceAddLoop(f, l);
    return c;
  }
  ~Rim() {
    dglLoopInfoFree(info);
    dglFaceFree(face);
    dglFaceFree(other);
    dglTessSettingsReset();
  }
};

void PSEnds(const dglCoedge* c, double start[3], double end[3]) {
  const dglCurve* ps = c->primaryPSCurve;
  dglCurveGetPoint(ps, ps->rangeStart, start);
  dglCurveGetPoint(ps, ps->rangeEnd, end);
}

// The 3D point where a coedge begins, taken along its edge.
void EdgeStart(const dglCoedge* c, double p[3]) {
  const dglCurve* e = c->edge->curve;
  dglCurveGetPoint(e, c->edgeSense ? e->rangeStart : e->rangeEnd, p);
}

int Count(const dglLoop* l) {
  int n = 0;
  for (const dglCoedge* c = l->coedges; c; c = c->next) ++n;
  return n;
}

TEST(DglSeam, SplittingAnEdgeSplitsTheNeighbourToo) {
  Rim rim(true);
  const double uv[2] = {0.4 * kTwoPi, 0};
  dglCoedgeSplit(rim.face, rim.coedge, 0.4, uv);
  dglCoedge* copy = rim.coedge->next;
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->edge, rim.coedge->edge);
  double s[3], e[3], p[3], q[3];
  PSEnds(rim.coedge, s, e);
  EXPECT_NEAR(s[0], 0, 1e-9);
  EXPECT_NEAR(e[0], uv[0], 1e-9);
  PSEnds(copy, s, e);
  EXPECT_NEAR(s[0], uv[0], 1e-9);
  EXPECT_NEAR(e[0], kTwoPi, 1e-9);
  // The copy's edge begins at the surface point of the cut.
  dglSurfaceGetPoint(rim.face->surface, uv, p);
  EdgeStart(copy, q);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p[k], 1e-6);
  EXPECT_NEAR(rim.coedge->edge->curve->rangeEnd, 0.4 * kTwoPi, 1e-6);

  // The neighbour runs against the edge: it meets the copy's half first,
  // so the new coedge comes first with the first half of its PS curve.
  ASSERT_EQ(Count(rim.other->loops), 2);
  dglCoedge* twin = rim.other->loops->coedges;
  EXPECT_EQ(twin->next, rim.partner);
  EXPECT_EQ(twin->edge, copy->edge);
  EXPECT_EQ(twin->edgeSense, 0);
  PSEnds(twin, s, e);
  EXPECT_NEAR(s[0], kTwoPi, 1e-6);
  EXPECT_NEAR(e[0], uv[0], 1e-6);
  PSEnds(rim.partner, s, e);
  EXPECT_NEAR(s[0], uv[0], 1e-6);
  EXPECT_NEAR(e[0], 0, 1e-6);
  EXPECT_EQ(copy->edge->coedge2, twin);
}

// Pieces of an edge read with an id keep it and are numbered; once the face
// has handed its edges to its shell, a piece cut off a listed edge is
// listed too.
TEST(DglSeam, SplitPiecesAreNumberedAndListed) {
  Rim rim(false);
  dglShell shell{};
  rim.face->shell = &shell;
  dglEdge* edge = rim.coedge->edge;
  dvfAttributeListSetHnId(&edge->attributes, "E4");
  dglEdgeListAddEdge(dglShellGetCreateEdgeList(&shell), edge);
  const double uv1[2] = {0.4 * kTwoPi, 0};
  dglCoedgeSplit(rim.face, rim.coedge, 0.4, uv1);
  dglEdge* second = rim.coedge->next->edge;
  const double uv2[2] = {0.7 * kTwoPi, 0};
  dglCoedgeSplit(rim.face, rim.coedge->next, 0.7, uv2);
  dglEdge* third = rim.coedge->next->next->edge;
  for (const dglEdge* e : {edge, second, third}) EXPECT_STREQ(dvfAttributeListGetHnId(&e->attributes), "E4");
  EXPECT_STREQ(dvfAttributeListGetHnSId(&edge->attributes), "0");
  EXPECT_STREQ(dvfAttributeListGetHnSId(&second->attributes), "1");
  EXPECT_STREQ(dvfAttributeListGetHnSId(&third->attributes), "2");
  dglEdgeList* list = shell.edgeLists;
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(list->edges[1], second);
  EXPECT_EQ(list->edges[2], third);
  // A face still to hand its edges over lists nothing yet.
  rim.face->collectEdges = 1;
  dglCoedgeSplit(rim.face, rim.coedge, 0.2, uv1);
  EXPECT_EQ(list->count, 3);
  rim.face->shell = nullptr;
  list->shell = nullptr;
  dglEdgeListFree(list);
}

TEST(DglSeam, SplittingAtTheSeamStartsTheLoopThere) {
  const struct {
    bool forward;
    double first[2], last[2];  // turns at the start of the first and the end of the last coedge
  } cases[] = {
      // Forward: the half before the seam moves one period on.
      {true, {0.3, 1}, {1, 1.3}},
      // Backward: the half beyond the seam moves one period back.
      {false, {-0.7, 0}, {0, 0.3}},
  };
  for (const auto& k : cases) {
    Rim rim(false);
    ASSERT_EQ((k.forward ? dglLoopSplitForward : dglLoopSplitBackward)(rim.face, rim.info, 0, 0.3, 0), 0);
    dglLoop* l = rim.face->loops;
    ASSERT_EQ(Count(l), 2);
    double s[3], e[3];
    PSEnds(l->coedges, s, e);
    EXPECT_NEAR(s[0] / kTwoPi, k.first[0], 1e-6) << k.forward;
    EXPECT_NEAR(e[0] / kTwoPi, k.first[1], 1e-6) << k.forward;
    PSEnds(l->coedges->next, s, e);
    EXPECT_NEAR(s[0] / kTwoPi, k.last[0], 1e-6) << k.forward;
    EXPECT_NEAR(e[0] / kTwoPi, k.last[1], 1e-6) << k.forward;
    // The loop's first edge begins on the seam in 3D as well.
    double p[3], q[3];
    const double uv[2] = {0.3 * kTwoPi, 0};
    dglSurfaceGetPoint(rim.face->surface, uv, p);
    EdgeStart(l->coedges, q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], p[i], 1e-6) << k.forward;
  }
}

TEST(DglSeam, ASeamThroughAVertexOnlyRotatesTheLoop) {
  Band band({kBottom});
  dglLoop* l = band[0]->loop;
  ASSERT_EQ(dglLoopSplitForward(band.face, band[0], 0, 0.5, 0), 0);
  ASSERT_EQ(Count(l), 4);
  // From the seam on, the chain runs without jumps: the coedges that came
  // first now follow one period on.
  double expect = 0.5, s[3], e[3];
  for (const dglCoedge* c = l->coedges; c; c = c->next) {
    PSEnds(c, s, e);
    EXPECT_NEAR(s[0] / kTwoPi, expect, 1e-9);
    expect += 0.25;
    EXPECT_NEAR(e[0] / kTwoPi, expect, 1e-9);
  }
}

}  // namespace dglseam_test
