// Faces to triangles through the whole driver: a plate with a hole and a
// cylinder band cover their faces within the chord height, the loops come
// out typed and wound for their type, and the polyline request gives the
// boundary alone.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopedges.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"
#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"

namespace dglfacetess_test {

constexpr double kPi = 3.141592653589793, kTwoPi = 2 * kPi;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglFaceTessellate : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
    octree_ = dotOctreeCreate();
    lod_ = DglTestLevel(octree_);
  }
  void TearDown() override {
    dglFaceFree(face_);
    dotOctreeFree(octree_);
    dglTessSettingsReset();
  }
  void Face(dglSurface* s) {
    face_ = dglFaceCreate();
    dglFaceSetSurface(face_, s);
  }
  // A loop of PS lines through the given (u, v) points.
  dglLoop* Loop(std::initializer_list<std::array<double, 2>> pts) {
    dglLoop* l = dglLoopCreate();
    const std::vector<std::array<double, 2>> p(pts);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      const double a[3] = {p[i][0], p[i][1], 0};
      const double d[3] = {p[i + 1][0] - p[i][0], p[i + 1][1] - p[i][1], 0};
      dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(a, d)));
    }
    dglFaceAddLoop(face_, l);
    return l;
  }
  dotGroup* Tessellate(int32_t flags) {
    dglFaceTess ctx{};
    ctx.face = face_;
    ctx.octree = octree_;
    ctx.lod = lod_;
    return dglFaceTessellateGroups(&ctx, flags);
  }
  // Twice the signed (u, v) area of the loop's PS line starts.
  static double Winding(const dglLoop* l) {
    std::vector<std::array<double, 2>> p;
    for (const dglCoedge* c = l->coedges; c; c = c->next) {
      double a[3];
      dglCurveGetPoint(c->primaryPSCurve, c->primaryPSCurve->rangeStart, a);
      p.push_back({a[0], a[1]});
    }
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& q = p[(i + 1) % p.size()];
      area += p[i][0] * q[1] - q[0] * p[i][1];
    }
    return area;
  }
  static double Area(const dotTriangle* t) {
    const dotPoint *a = t->c[0]->point, *b = t->c[1]->point, *c = t->c[2]->point;
    const double e[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    const double f[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
    const double n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2],
                         e[0] * f[1] - e[1] * f[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  dglFace* face_ = nullptr;
  dotOctree* octree_ = nullptr;
  dotLod* lod_ = nullptr;
};

// Both loops are given counterclockwise and untyped: the trimming finds
// the outer one and the hole, and the outer loop is turned clockwise.
TEST_F(DglFaceTessellate, PlateWithAHoleGetsTypedLoops) {
  Face(dglSurfaceCreatePlane(kO, kX, kY, kZ));
  dglLoop* outer = Loop({{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}});
  dglLoop* hole = Loop({{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}});
  dotGroup* g = Tessellate(kDglTessTriangles);
  ASSERT_NE(g, nullptr);
  double area = 0;
  for (const dotTriangle* t = g->triangles; t; t = t->next) area += Area(t);
  EXPECT_NEAR(area, 11, 1e-5);
  EXPECT_EQ(outer->type, DGL_LOOP_OUTER);
  EXPECT_EQ(hole->type, DGL_LOOP_INNER);
  EXPECT_LT(Winding(outer), 0);
  EXPECT_GT(Winding(hole), 0);
}

// The band joined across its seam: within the chord height everywhere,
// covering the band, and the boundary request alone gives its two rims.
TEST_F(DglFaceTessellate, CylinderBandWithinTheChordHeight) {
  const double chord = 0.005;
  dglSetMaxChordHeight(chord);
  Face(dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  Loop({{0, 0}, {kPi, 0}, {kTwoPi, 0}});
  Loop({{kTwoPi, 1}, {kPi, 1}, {0, 1}});
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  dotGroup* g = Tessellate(kDglTessTriangles);
  ASSERT_NE(g, nullptr);
  double area = 0, worst = 0;
  for (const dotTriangle* t = g->triangles; t; t = t->next) {
    area += Area(t);
    for (double a = 0; a <= 1; a += 0.25)
      for (double b = 0; a + b <= 1; b += 0.25) {
        double q[3];
        const dotPoint *p0 = t->c[0]->point, *p1 = t->c[1]->point, *p2 = t->c[2]->point;
        q[0] = a * p0->x + b * p1->x + (1 - a - b) * p2->x;
        q[1] = a * p0->y + b * p1->y + (1 - a - b) * p2->y;
        q[2] = a * p0->z + b * p1->z + (1 - a - b) * p2->z;
        worst = std::max(worst, std::fabs(1 - std::hypot(q[0], q[1])));
        EXPECT_GE(q[2], -1e-6);
        EXPECT_LE(q[2], 1 + 1e-6);
      }
  }
  EXPECT_LE(worst, chord);
  EXPECT_GT(area, 0.995 * kTwoPi);
  EXPECT_LT(area, kTwoPi);

  dotGroup* lines = Tessellate(kDglTessPolylines);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->vertexKind, 0);
  EXPECT_NE(lines->polylines, nullptr);
}

// The face keeps its tessellation as a finished level; asking again
// returns it unchanged.
TEST_F(DglFaceTessellate, FaceGetsItsPolyformOnce) {
  Face(dglSurfaceCreatePlane(kO, kX, kY, kZ));
  Loop({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
  dotPolyform* pf = dglFaceTessellate(octree_, face_, kDglTessTriangles);
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(face_->polyform, pf);
  EXPECT_EQ(dglFaceTessellate(octree_, face_, kDglTessTriangles), pf);
  ASSERT_NE(pf->levels, nullptr);
  EXPECT_EQ(pf->levels->nearDist, 0);
  const dotGroup* g = pf->levels->groups;
  ASSERT_NE(g, nullptr);
  double area = 0;
  for (const dotTriangle* t = g->triangles; t; t = t->next) {
    area += Area(t);
    EXPECT_FLOAT_EQ(t->normal[2], 1);
  }
  EXPECT_NEAR(area, 1, 1e-6);
}

// The clean-up after the trimming decimates, collapses slivers and
// reclassifies with settings of its own; the caller's are back when the
// face is done.
TEST_F(DglFaceTessellate, TheCallersDecimationSettingsSurvive) {
  dotGroupDecimateSetParameters(kDotDecimPercentage, 12.5f, 0.25f, 0.5f, 0.75f);
  dotGroupSetSmallTriangleLimits(0.125f, 33);
  dotPolygonSetReclassifyStatus(17);
  Face(dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1));
  Loop({{0, 0}, {kPi, 0}, {kTwoPi, 0}});
  Loop({{kTwoPi, 1}, {kPi, 1}, {0, 1}});
  ASSERT_EQ(dglFaceGenerateLoopEdges(face_), 0);
  ASSERT_NE(Tessellate(kDglTessTriangles), nullptr);
  int32_t mode = -1;
  float percentage = -1, tp = -1, tn = -1, crease = -1;
  dotGroupDecimateGetParameters(&mode, &percentage, &tp, &tn, &crease);
  EXPECT_EQ(mode, kDotDecimPercentage);
  EXPECT_EQ(percentage, 12.5f);
  EXPECT_EQ(tp, 0.25f);
  EXPECT_EQ(tn, 0.5f);
  EXPECT_EQ(crease, 0.75f);
  float small = -1, smallPercentage = -1;
  dotGroupGetSmallTriangleLimits(&small, &smallPercentage);
  EXPECT_EQ(small, 0.125f);
  EXPECT_EQ(smallPercentage, 33);
  EXPECT_EQ(dotPolygonGetReclassifyStatus(), 17);
  dotGroupDecimateSetParameters(0, 0, -1, -1, -1);
  dotGroupSetSmallTriangleLimits(-1, 10);
  dotPolygonSetReclassifyStatus(0);
}

TEST_F(DglFaceTessellate, FaceWithoutLoopsGivesNothing) {
  Face(dglSurfaceCreatePlane(kO, kX, kY, kZ));
  EXPECT_EQ(Tessellate(kDglTessTriangles), nullptr);
  EXPECT_EQ(dglFaceTessellate(octree_, face_, kDglTessTriangles), nullptr);
  EXPECT_EQ(face_->polyform, nullptr);
  dglFaceTess ctx{};
  ctx.octree = octree_;
  EXPECT_EQ(dglFaceTessellateGroups(&ctx, kDglTessTriangles), nullptr);
}

}  // namespace dglfacetess_test
