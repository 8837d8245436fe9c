// Trimming the grid by the face's polygons: the triangles cover exactly
// the face (holes left open, boundary points kept as vertices), stay
// within the chord height of the surface, and neighbouring squares share
// their vertices.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgrid.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"
#include "viz/viz_adapters/src/lodex/libdgl/tests/dgltestsetup.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace dgltrim_test {

constexpr double kQ = 1e-9;
constexpr double kPi = 3.141592653589793;
const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class DglTrim : public ::testing::Test {
 protected:
  void SetUp() override {
    DglTestStart();
    octree_ = dotOctreeCreate();
    ctx_ = dglFaceTess{};
    ctx_.qu = ctx_.qv = kQ;
    ctx_.forward = 1;
    ctx_.octree = octree_;
    ctx_.group = dotLodGetCreateGroup(DglTestLevel(octree_), nullptr, kDotAttrNormal);
    boundary_ = dglFaceBoundaryCreate(8);
    ctx_.boundary = boundary_;
  }
  void TearDown() override {
    dglGridFree(&ctx_);
    if (ctx_.surface) dglSurfaceFree(ctx_.surface);
    dglFaceBoundaryFree(boundary_);
    dotOctreeFree(octree_);
    dglTessSettingsReset();
  }
  // A closed polygon from (u, v) pairs, counterclockwise as the boundary
  // conversion leaves every polygon.
  void Add(std::vector<double> uv) {
    uv.push_back(uv[0]);
    uv.push_back(uv[1]);
    auto* p = static_cast<double*>(std::malloc(uv.size() * sizeof(double)));
    std::memcpy(p, uv.data(), uv.size() * sizeof(double));
    ASSERT_EQ(dglFaceBoundaryAdd(boundary_, p, int32_t(uv.size() / 2)), 0);
  }
  void Trim(double u0, double u1, double v0, double v1) {
    const double u[2] = {u0, u1}, v[2] = {v0, v1};
    dglSurfaceSetRanges(ctx_.surface, u, v);
    ASSERT_EQ(dglGridCreateSurfaceLattice(&ctx_), 0);
    ASSERT_EQ(dglTrimSurface(&ctx_), 0);
    EXPECT_EQ(ctx_.dropped, 0);
  }
  static void Corner(const dotTriangle* t, int k, double p[3]) {
    const dotPoint* q = t->c[k]->point;
    p[0] = q->x, p[1] = q->y, p[2] = q->z;
  }
  static double Area(const dotTriangle* t, double n[3]) {
    double a[3], b[3], c[3];
    Corner(t, 0, a), Corner(t, 1, b), Corner(t, 2, c);
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = e[1] * f[2] - e[2] * f[1], n[1] = e[2] * f[0] - e[0] * f[2],
    n[2] = e[0] * f[1] - e[1] * f[0];
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  // The status mark of the vertex at a surface point; -1 when none is there.
  int Status(const double p[3]) const {
    const float pos[3] = {float(p[0]), float(p[1]), float(p[2])};
    const dotPoint* q = dotOctreeFindPoint(octree_, pos);
    return q ? q->mark : -1;
  }
  dglFaceTess ctx_{};
  dotOctree* octree_ = nullptr;
  dglFaceBoundary* boundary_ = nullptr;
};

// A plate with two square holes: the holes share the one lattice square
// with the outline, so the square is split between them; the triangles
// must cover the plate less its holes, all facing the plane's normal, and
// every polygon corner must be a boundary vertex.
TEST_F(DglTrim, PlateWithTwoHolesCoversExactlyTheFace) {
  ctx_.surface = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  Add({0, 0, 4, 0, 4, 3, 0, 3});
  Add({1, 1, 2, 1, 2, 2, 1, 2});
  Add({2.5, 1, 3.5, 1, 3, 2.5});
  Trim(0, 4, 0, 3);
  double area = 0;
  for (const dotTriangle* t = ctx_.group->triangles; t; t = t->next) {
    double n[3];
    const double a = Area(t, n);
    area += a;
    EXPECT_GT(n[2], 0) << "triangle turned over";
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t->c[k]->point->z, 0);
  }
  EXPECT_NEAR(area, 12 - 1 - 0.75, 1e-5);
  for (int32_t i = 0; i < boundary_->loopCount; ++i)
    for (int32_t j = 0; j + 1 < boundary_->pointCounts[i]; ++j) {
      const double p[3] = {boundary_->points[i][2 * j], boundary_->points[i][2 * j + 1], 0};
      EXPECT_EQ(Status(p), DGL_TRIM_BOUNDARY) << i << " " << j;
    }
  // No triangle inside a hole.
  for (const dotTriangle* t = ctx_.group->triangles; t; t = t->next) {
    double c[3] = {0, 0, 0}, p[3];
    for (int k = 0; k < 3; ++k) {
      Corner(t, k, p);
      for (int e = 0; e < 3; ++e) c[e] += p[e] / 3;
    }
    EXPECT_TRUE(dglTrimInside(boundary_, c[0], c[1])) << c[0] << " " << c[1];
  }
}

// A small polygon inside one square of a larger lattice is emitted alone.
TEST_F(DglTrim, PolygonInsideOneSquareIsEmittedAlone) {
  ctx_.surface = dglSurfaceCreatePlane(kO, kX, kY, kZ);
  Add({0.2, 0.2, 0.6, 0.2, 0.4, 0.5});
  Trim(0, 1, 0, 1);
  int count = 0;
  for (const dotTriangle* t = ctx_.group->triangles; t; t = t->next) ++count;
  EXPECT_EQ(count, 1);
  ASSERT_NE(boundary_->loopFlags, nullptr);
  EXPECT_TRUE(boundary_->loopFlags[0] & kDglBoundaryTrimMet);
}

// A cylinder band cut from a wider range: every sampled point of every
// triangle lies within the chord height asked for, the band's area is
// covered, its two rims are kept, and the triangles face outwards.
TEST_F(DglTrim, CylinderBandStaysWithinTheChordHeight) {
  const double chord = 0.01;
  dglSetMaxChordHeight(chord);
  ctx_.surface = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);  // v is the height
  Add({0, 0.5, 2 * kPi, 0.5, 2 * kPi, 2.5, 0, 2.5});
  Trim(0, 2 * kPi, 0.5, 2.5);
  double area = 0, worst = 0;
  int rimPoints = 0;
  std::map<const dotCoord*, int> uses;
  for (const dotTriangle* t = ctx_.group->triangles; t; t = t->next) {
    double n[3], p[3][3];
    area += Area(t, n);
    for (int k = 0; k < 3; ++k) Corner(t, k, p[k]), ++uses[t->c[k]];
    const double out[3] = {p[0][0] + p[1][0] + p[2][0], p[0][1] + p[1][1] + p[2][1], 0};
    EXPECT_GT(n[0] * out[0] + n[1] * out[1], 0) << "triangle faces inwards";
    for (double a = 0; a <= 1; a += 0.25)
      for (double b = 0; a + b <= 1; b += 0.25) {
        double q[3];
        for (int e = 0; e < 3; ++e) q[e] = a * p[0][e] + b * p[1][e] + (1 - a - b) * p[2][e];
        worst = std::max(worst, std::fabs(1 - std::hypot(q[0], q[1])));
        EXPECT_GE(q[2], 0.5 - 1e-6);
        EXPECT_LE(q[2], 2.5 + 1e-6);
      }
  }
  for (const auto& [c, n] : uses)
    if (std::fabs(c->point->z - 0.5) < 1e-6 || std::fabs(c->point->z - 2.5) < 1e-6) ++rimPoints;
  EXPECT_LE(worst, chord);
  EXPECT_GT(worst, chord / 4);  // the grid is not finer than asked
  EXPECT_GT(area, 0.99 * 4 * kPi);
  EXPECT_LT(area, 4 * kPi);
  EXPECT_GE(rimPoints, 2 * 20);  // both rims follow the grid lines

  // Watertight: squares share their vertices, so every edge is used by
  // two triangles, once each way, except along the face's boundary (the
  // rims and the two sides of the seam), where both ends are boundary
  // vertices.
  std::map<std::pair<const dotCoord*, const dotCoord*>, int> edges;
  for (const dotTriangle* t = ctx_.group->triangles; t; t = t->next)
    for (int k = 0; k < 3; ++k) ++edges[{t->c[k], t->c[(k + 1) % 3]}];
  int open = 0;
  for (const auto& [e, n] : edges) {
    EXPECT_EQ(n, 1);
    if (edges.count({e.second, e.first})) continue;
    ++open;
    for (const dotCoord* c : {e.first, e.second}) {
      const int mark = c->point->mark;
      EXPECT_TRUE(mark == DGL_TRIM_BOUNDARY || mark == DGL_TRIM_CROSSING)
          << "open edge through a vertex of status " << mark << " at z " << c->point->z;
    }
  }
  EXPECT_LT(open, rimPoints + 8);
}

}  // namespace dgltrim_test
