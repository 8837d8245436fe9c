// Loop information: normalised ends, travel and jump round seams, shifts
// by whole periods, reversal, default loops and edges made from
// parameter-space curves.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglpscurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestpools.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbcurve.h"

namespace dglloopinfo_test {

// Builds small trimmed faces by hand, asks the library for a loop's record and checks its numbers,
// then changes the record and looks at both it and the curves behind it. Record positions are
// fractions of the surface's range, while the curves keep real parameters, so one period is 1 in
// the record and kTwoPi in a cylinder curve's u. A loop added to a face is freed with that face,
// whereas a loop filled by the default-loop calls stays outside and is freed by the test. The
// fixture compares pool counts around each test, so a forgotten free fails it.
constexpr double kTwoPi = 6.283185307179586;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglLoopInfo : public ::testing::Test {
 protected:
  // The count is taken after DglTestStart, so whatever that call leaves alive is part of the
  // baseline.
  void SetUp() override {
    DglTestStart();
    before_ = DglPoolCheck::Live();
  }
  void TearDown() override {
    dglTessSettingsReset();
    EXPECT_EQ(DglPoolCheck::Live(), before_);
  }
  // Each entry is {u0, v0, u1, v1}. The line's direction is the full end minus start, not a unit
  // vector, so its default range ends exactly on (u1, v1). The coedges get no edge here, and the
  // face takes the loop, so callers must not free it.
  static dglLoop* PSLoop(dglFace* f, std::initializer_list<std::array<double, 4>> lines) {
    dglLoop* l = dglLoopCreate();
    for (const auto& s : lines) {
      const double p[3] = {s[0], s[1], 0}, d[3] = {s[2] - s[0], s[3] - s[1], 0};
      dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(p, d)));
    }
    dglFaceAddLoop(f, l);
    return l;
  }
  int before_ = 0;
};

TEST_F(DglLoopInfo, CylinderBandLoopsWindRoundTheSeam) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 2));
  dglLoop* bottom = PSLoop(f, {{0, 0, kTwoPi, 0}});
  dglLoop* top = PSLoop(f, {{kTwoPi, 1, 0, 1}});
  dglLoopInfo *a = nullptr, *b = nullptr;
  ASSERT_EQ(dglLoopInfoCreate(f, bottom, &a), 0);
  ASSERT_EQ(dglLoopInfoCreate(f, top, &b), 0);
  // Travel is the u distance covered along the loop, and jump is the step from its last end back
  // to its first start. The bottom line runs from 0 to 1 in fractions of the range, giving travel
  // 1 and jump 0 - 1 = -1; the top line runs backwards, so both signs flip.
  EXPECT_NEAR(a->jump[0], -1, 1e-12);
  EXPECT_NEAR(a->travel[0], 1, 1e-12);
  EXPECT_NEAR(b->jump[0], 1, 1e-12);
  EXPECT_NEAR(b->travel[0], -1, 1e-12);
  EXPECT_NEAR(b->begin[0][1], 1, 1e-12);  // the top of the v range
  // Each coedge got an edge made from its curve: a circle of the cylinder.
  ASSERT_NE(bottom->coedges->edge, nullptr);
  double p[3];
  dglCurveGetPoint(bottom->coedges->edge->curve, bottom->coedges->edge->curve->rangeStart, p);
  EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-6);
  dglLoopInfoFree(a);
  dglLoopInfoFree(b);
  dglFaceFree(f);
}

TEST_F(DglLoopInfo, ShiftsMoveByWholePeriods) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  // A rational NURBS parameter-space curve: weights must not matter.
  const double knots[6] = {0, 0, 0, 1, 1, 1};
  // Each row is x, y, z and weight, with x, y and z already multiplied by the weight. A shift by
  // one period must therefore add weight times kTwoPi to a stored x, which is only pi for the
  // middle row; adding the plain period would move that pole too far.
  const double pts[12] = {1, 0.2, 0, 1, 2, 0.5, 0, 0.5, 3, 0.8, 0, 1};  // middle weight 0.5
  dglLoop* l = dglLoopCreate();
  dglCurve* nurb = dglCurveCreateNurb(dnrbCurveCreate(3, 6, knots, 3, pts, 1, 0));
  dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, nurb));
  // Closes the loop: (3, 0.8) plus (-2, -0.6) is (1, 0.2), the start of the NURBS curve.
  const double back0[3] = {3, 0.8, 0}, backD[3] = {-2, -0.6, 0};
  dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(back0, backD)));
  dglFaceAddLoop(f, l);
  dglLoopInfo* info = nullptr;
  ASSERT_EQ(dglLoopInfoCreate(f, l, &info), 0);
  const double before = info->begin[0][0];
  const auto* n = static_cast<const dnrbCurve*>(nurb->data);
  const double middle = n->polygon->points[4] / n->polygon->points[7];
  // Moves coedge 0 alone by one u period and no v period. The record rises by 1 while the curve's
  // own points rise by kTwoPi, so the two must be changed together.
  dglLoopInfoShiftCoedge(info, 0, 1, 0);
  EXPECT_NEAR(info->begin[0][0], before + 1, 1e-12);
  EXPECT_NEAR(n->polygon->points[4] / n->polygon->points[7], middle + kTwoPi, 1e-12);
  EXPECT_NEAR(n->polygon->points[0], 1 + kTwoPi, 1e-12);
  double p[3];
  dglCurveGetPoint(nurb, nurb->rangeStart, p);
  EXPECT_NEAR(p[0], 1 + kTwoPi, 1e-12);
  // The whole loop back, with its box.
  const double minBefore = info->min[0];
  dglLoopInfoShift(info, -1, 0);
  EXPECT_NEAR(info->min[0], minBefore - 1, 1e-12);
  // Coedge 1 was not part of the first shift, so it now lies one period below its starting place,
  // at 3 - kTwoPi.
  dglCurveGetPoint(info->psCurves[1], info->psCurves[1]->rangeStart, p);
  EXPECT_NEAR(p[0], 3 - kTwoPi, 1e-12);

  // Reversing twice restores the record.
  const double b0 = info->begin[0][0], e1 = info->end[1][0], t = info->travel[0];
  // Reversal makes the old end of the last coedge the new beginning and negates the travel. Values
  // are only swapped or negated, which is why exact comparison is used.
  dglLoopInfoReverse(info);
  EXPECT_EQ(info->begin[0][0], e1);
  EXPECT_EQ(info->travel[0], -t);
  dglLoopInfoReverse(info);
  EXPECT_EQ(info->begin[0][0], b0);
  EXPECT_EQ(info->coedges[0], l->coedges);
  dglLoopInfoFree(info);
  dglFaceFree(f);
}

// A sphere's default loop has four coedges: two collapse to the poles and have no edge, and two
// run along the seam and share one edge, used once in each direction.
TEST_F(DglLoopInfo, DefaultLoopsOfASphere) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateSphere(kO, kX, kY, kZ, 1));
  dglLoop* l = dglLoopCreate();
  ASSERT_EQ(dglLoopCreateDefault(f, l), 0);
  int poles = 0, seams = 0;
  dglEdge* seam = nullptr;
  for (dglCoedge* c = l->coedges; c; c = c->next) {
    if (c->primaryPSCurve->flags & kDglCurveOnPole) {
      ++poles;
      EXPECT_EQ(c->edge, nullptr);
    } else {
      ASSERT_NE(c->edge, nullptr);
      // The first seam coedge only records its edge; the second must carry the same pointer.
      if (seam) {
        EXPECT_EQ(c->edge, seam);
      }
      seam = c->edge;
      ++seams;
    }
  }
  EXPECT_EQ(poles, 2);
  EXPECT_EQ(seams, 2);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->useCount, 2);
  EXPECT_NE(seam->coedge1->edgeSense, seam->coedge2->edgeSense);
  dglLoopFree(l);

  // The parameter-space form: four lines, no edges, turning the other way
  // on a reversed surface.
  dglLoop* ps = dglLoopCreate();
  ASSERT_EQ(dglLoopCreateDefaultPS(f, ps), 0);
  double p[3];
  // Parameter 1 is the end of the first line. If u is still 0 there, the line ran in v.
  dglCurveGetPoint(ps->coedges->primaryPSCurve, 1, p);
  EXPECT_EQ(p[0], 0);  // first up the u0 side
  EXPECT_EQ(ps->coedges->edge, nullptr);
  dglLoopFree(ps);
  f->surface->flags |= kDglSurfaceReversed;
  dglLoop* rev = dglLoopCreate();
  ASSERT_EQ(dglLoopCreateDefaultPS(f, rev), 0);
  dglCurveGetPoint(rev->coedges->primaryPSCurve, 1, p);
  EXPECT_EQ(p[0], kTwoPi);  // first along the v0 side
  dglLoopFree(rev);
  dglFaceFree(f);
}

// Creation must fail with -1 and leave the output pointer null, so there is no record to free,
// only the face.
TEST_F(DglLoopInfo, CoedgesNeedAnEdgeOrACurve) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreatePlane(kO, kX, kY, kZ));
  dglLoop* l = dglLoopCreate();
  dglLoopAddCoedge(l, dglCoedgeCreate());
  dglFaceAddLoop(f, l);
  dglLoopInfo* info = nullptr;
  EXPECT_EQ(dglLoopInfoCreate(f, l, &info), -1);
  EXPECT_EQ(dpgMessages.lastError, 9065);
  EXPECT_EQ(info, nullptr);
  dglFaceFree(f);
}

// In these cases the code is 1 for a reversed follower, plus 2 when the join crosses the seam. The
// distance is squared and in fractions of the range: from 0.99 to 0.01 across the seam is 0.02,
// giving 0.0004.
TEST_F(DglLoopInfo, JunctionsAcrossTheSeam) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));  // closed in u only
  struct Case {
    double prevEnd[2], nextStart[2], nextEnd[2];
    int code;
    double distance;
  } cases[] = {
      {{0.99, 0.5}, {0.01, 0.5}, {0.2, 0.5}, 2, 0.0004},     // across the seam
      {{0.99, 0.5}, {0.2, 0.5}, {0.01, 0.5}, 3, 0.0004},     // and reversed
      {{0.5, 0.5}, {0.5, 0.6}, {0.5, 0.9}, 0, 0.01},         // plain follow-on
      {{0.5, 0.5}, {0.5, 0.9}, {0.5, 0.5}, 1, 0},            // plain reversal
  };
  for (const Case& c : cases) {
    // A squared distance cannot be -1, so an output left unwritten would show up.
    double d = -1;
    EXPECT_EQ(dglLoopJunctionTest(c.prevEnd, c.nextStart, c.nextEnd, f, &d), c.code);
    EXPECT_NEAR(d, c.distance, 1e-12);
  }
  // Not closed: only reversals.
  dglFaceSetSurface(f, dglSurfaceCreatePlane(kO, kX, kY, kZ));
  double d;
  const double a[2] = {0.99, 0.5}, b[2] = {0.01, 0.5}, e[2] = {0.2, 0.5};
  // Without a seam, 0.99 is 0.98 from the next start but 0.79 from the next end, so the reversed
  // join is the nearer one.
  EXPECT_EQ(dglLoopJunctionTest(a, b, e, f, &d), 1);
  EXPECT_NEAR(d, 0.79 * 0.79, 1e-12);
  dglFaceFree(f);
}

}  // namespace dglloopinfo_test
