// Interpolation, joining, moving and insertion.
#include "viz/viz_adapters/src/lodex/libdot/dotjoin.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotjoin_test {

dotCoord* Normal(DotTestMesh& m, float x, float y, float nx, float ny, float nz) {
  const float p[3] = {x, y, 0};
  const float n[3] = {nx, ny, nz};
  return dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
}

TEST(DotJoin, Interpolation) {
  DotTestMesh m;
  dotCoord* a = Normal(m, 0, 0, 0, 0, 2);  // not unit: the result is renormalised
  dotCoord* b = Normal(m, 1, 0, 1, 0, 0);
  dotCoord* c = Normal(m, 0, 1, 0, 1, 0);
  float n[3], col[4], uv[2];
  const float atA[3] = {0, 0, 0};
  ASSERT_EQ(dotCoordInterpolate(a, b, c, atA, n, col, uv), 1);
  EXPECT_FLOAT_EQ(n[2], 1.0f);
  const float mid[3] = {0.5f, 0, 0};
  ASSERT_EQ(dotCoordInterpolate(a, b, c, mid, n, col, uv), 1);
  EXPECT_NEAR(n[0], 0.5f / std::sqrt(1.25f), 1e-6);
  EXPECT_NEAR(n[2], 1.0f / std::sqrt(1.25f), 1e-6);
  // Collinear corners determine nothing: zeros and 0.
  dotCoord* d = Normal(m, 2, 0, 0, 0, 1);
  ASSERT_EQ(dotCoordInterpolate(a, b, d, mid, n, col, uv), 0);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[2], 0.0f);
  EXPECT_EQ(uv[1], 0.0f);
  // No attributes: nothing to do.
  dotCoord* plain = m.v(5, 5);
  n[0] = 7;
  EXPECT_EQ(dotCoordInterpolate(plain, b, c, mid, n, col, uv), 1);
  EXPECT_EQ(n[0], 7.0f);
}

// A square a b c d split along b-c, plus a triangle beyond b.
struct Square : DotUnitSquare {
  dotCoord* e = v(2, 0);
  dotTriangle *t1 = tri(a, b, c), *t2 = tri(b, d, c), *t3 = tri(b, e, d);
};

TEST(DotJoin, JoiningAlongAnEdgeFreesTheTrianglesOnIt) {
  Square m;
  dotPoint* d = m.d->point;  // m.d itself is freed by the join
  dotCoordJoin(m.octree, 0, m.b->point, d, true, nullptr);
  // t2 and t3 had both b and d: gone. t1 stays untouched.
  EXPECT_EQ(m.group->triangleCount, 1);
  EXPECT_EQ(m.group->triangles, m.t1);
  EXPECT_EQ(d->vertices, nullptr);  // its unused vertex is freed
  EXPECT_EQ(m.octree->pointCount, 5);        // the point itself stays
}

TEST(DotJoin, JoinMovesTrianglesAndPlainLinesButNotAttributedLines) {
  DotUnitSquare m;
  dotCoord *a = m.a, *b = m.b, *c = m.c;
  dotCoord* target = m.v(0.1f, 0.1f);
  m.tri(a, b, c);
  dotGroup* lit = dotLodGetCreateGroup(m.level, nullptr, kDotAttrNormal);
  dotCoord* aN = Normal(m, 0, 0, 0, 0, 1);
  dotLine* attributed = dotGroupCreateLine(m.octree, lit, aN, Normal(m, 3, 3, 0, 0, 1));
  dotLine* plain = dotGroupCreateLine(m.octree, m.group, a, m.v(-1, 0));
  dotPoint* source = a->point;  // a itself is freed by the join
  dotCoordJoin(m.octree, 0, target->point, source, false, nullptr);
  EXPECT_EQ(m.group->triangles->c[0], target);
  EXPECT_EQ(plain->c[0], target);
  EXPECT_EQ(attributed->c[0], aN);  // stays at the source point
  EXPECT_EQ(aN->point, source);
}

TEST(DotJoin, InsertSplitsBothTrianglesOfAnEdge) {
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  dotCoord* b = m.v(1, 1);
  m.tri(a, m.v(1, 0), b);
  m.tri(a, b, m.v(0, 1));
  dotPoint* p = m.v(0.5f, 0.5f)->point;
  dotCoordInsert(m.octree, 0, a->point, b->point, p, nullptr);
  EXPECT_EQ(m.group->triangleCount, 4);
  EXPECT_EQ(m.octree->refusedTriangles, 0);
  // Every triangle keeps the original orientation and the edge a-b is gone.
  for (dotTriangle* t = m.group->triangles; t; t = t->next) {
    EXPECT_FLOAT_EQ(t->normal[2], 1.0f);
    bool hasA = false, hasB = false;
    for (dotCoord* c : t->c) hasA |= c->point == a->point, hasB |= c->point == b->point;
    EXPECT_FALSE(hasA && hasB);
  }
  EXPECT_EQ(DotOpenEdges(m.octree), 4);  // the square's outline only
}

TEST(DotJoin, InsertingAPointThatIsAlreadyACornerFreesThatTriangle) {
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  dotCoord* b = m.v(2, 0);
  dotCoord* c = m.v(1, 0.5f);
  m.tri(a, b, c);
  dotCoordInsert(m.octree, 0, a->point, b->point, c->point, nullptr);
  EXPECT_EQ(m.group->triangleCount, 0);
}

float SignedArea(dotGroup* g) {
  float area = 0;
  for (dotTriangle* t = g->triangles; t; t = t->next) {
    const dotPoint *p0 = t->c[0]->point, *p1 = t->c[1]->point, *p2 = t->c[2]->point;
    area += 0.5f * ((p1->x - p0->x) * (p2->y - p0->y) - (p2->x - p0->x) * (p1->y - p0->y));
  }
  return area;
}

TEST(DotJoin, InsertRepairsAHalfThatWouldFold) {
  // p lies on the far side of the thin triangle's edge c-b: its half
  // (p, c, b) would turn over, so p is pushed into the edge c-b as well and
  // the outline becomes a, c, p, b, top.
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  dotCoord* b = m.v(4, 0);
  dotCoord* c = m.v(3, -0.2f);
  dotCoord* top = m.v(2, 2);
  m.tri(a, b, top);
  m.tri(a, c, b);
  dotPoint* p = m.v(3.8f, -0.1f)->point;
  dotCoordInsert(m.octree, 0, a->point, b->point, p, nullptr);
  for (dotTriangle* t = m.group->triangles; t; t = t->next) EXPECT_GT(t->normal[2], 0.0f);
  const float outline[5][2] = {{0, 0}, {3, -0.2f}, {3.8f, -0.1f}, {4, 0}, {2, 2}};
  float expected = 0;
  for (int i = 0; i < 5; ++i) {
    const float* u = outline[i];
    const float* w = outline[(i + 1) % 5];
    expected += 0.5f * (u[0] * w[1] - w[0] * u[1]);
  }
  EXPECT_NEAR(SignedArea(m.group), expected, 1e-4);
  EXPECT_EQ(DotOpenEdges(m.octree), 5);
}

TEST(DotJoin, MoveToAnExistingPointJoins) {
  Square m;
  const float at[3] = {1, 1, 0};
  EXPECT_EQ(dotPointMoveTo(m.octree, 0, m.d->point, at, true, nullptr), m.d->point);
  const float onto[3] = {2, 0, 0};
  dotTriangle* cursor = m.t3;
  EXPECT_EQ(dotPointMoveTo(m.octree, 0, m.d->point, onto, true, &cursor), m.e->point);
  EXPECT_EQ(cursor, m.t2);  // t3 was freed under the cursor
  EXPECT_EQ(m.group->triangleCount, 2);  // t3 collapsed; t2 now (b, e, c)
}

}  // namespace dotjoin_test
