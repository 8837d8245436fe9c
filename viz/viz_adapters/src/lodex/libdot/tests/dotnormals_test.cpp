// Vertex normals: fans split at the break angle, coloured vertices left
// alone, normals removed into the plain group.
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotnormals_test {

TEST(DotNormals, CubeCornersGetThreeAxisNormals) {
  DotTestMesh m;
  DotAddCube(m, m.group);
  // Guards the rest of the test: the centroid offset from the cube's centre at 0.5 must point the
  // same way as the triangle normal. On the face x = 1, cx is 0.5 and a normal of (1, 0, 0) gives
  // 0.5, so a face wound inwards would come out negative.
  for (dotTriangle* t = m.group->triangles; t; t = t->next) {
    const float cx = (t->c[0]->point->x + t->c[1]->point->x + t->c[2]->point->x) / 3 - 0.5f;
    const float cy = (t->c[0]->point->y + t->c[1]->point->y + t->c[2]->point->y) / 3 - 0.5f;
    const float cz = (t->c[0]->point->z + t->c[1]->point->z + t->c[2]->point->z) / 3 - 0.5f;
    ASSERT_GT(t->normal[0] * cx + t->normal[1] * cy + t->normal[2] * cz, 0) << "fixture winding";
  }
  // The break angle is passed as a cosine. cos(70°) is about 0.342, and perpendicular cube faces
  // have a dot product of 0, which falls below it, so their normals must not be blended.
  dotGroupNormaliseSetBreakAngle(std::cos(70.0f * 3.14159265f / 180.0f));
  dotGroupNormalise(m.octree, 0);
  // Eight corners with three face normals each need 24 vertices. Eight of them exist already,
  // which leaves 16 to be split off.
  EXPECT_EQ(dotGroupNormaliseBreakAways(), 16);
  EXPECT_EQ(m.octree->vertexCount, 24);
  EXPECT_EQ(m.group->vertexKind, kDotAttrNormal);
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) {
      ASSERT_EQ(c->attributes, kDotAttrNormal);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(c->attr[i], t->normal[i], 1e-6);
    }
  // A wide break angle smooths each corner into one diagonal normal.
  DotTestMesh s;
  DotAddCube(s, s.group);
  // No dot product of unit normals lies below -1, so no fan is split and the cube keeps its eight
  // vertices.
  dotGroupNormaliseSetBreakAngle(-1.0f);
  dotGroupNormalise(s.octree, 0);
  EXPECT_EQ(dotGroupNormaliseBreakAways(), 0);
  EXPECT_EQ(s.octree->vertexCount, 8);
  for (dotTriangle* t = s.group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) EXPECT_NEAR(std::fabs(c->attr[0]), 1 / std::sqrt(3.0f), 1e-5);
  // Puts the cosine of 70 degrees back. The setter takes no octree, so the -1 would otherwise
  // carry over into later tests.
  dotGroupNormaliseSetBreakAngle(0.34202f);
}

TEST(DotNormals, ColouredVerticesAndOtherLevelsAreLeftAlone) {
  DotTestMesh m;
  const float red[4] = {1, 0, 0, 1};
  dotGroup* coloured = dotLodGetCreateGroup(m.level, nullptr, kDotAttrColour);
  dotCoord* c[3];
  const float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i)
    c[i] = dotOctreeGetCreateCoord(m.octree, kDotAttrColour, pos[i], nullptr, red, nullptr);
  m.tri(c[0], c[1], c[2], coloured);
  // This level is created with 9 while the normalise call below passes 0, so its group and
  // vertices must come through without normals.
  dotLod* far = dotPolyformGetCreateLod(m.polyform, 9, -1, nullptr);
  dotGroup* farGroup = dotLodGetCreateGroup(far, nullptr, 0);
  dotTriangle* farTri = m.tri(m.v(0, 0), m.v(1, 0), m.v(0, 1), farGroup);
  dotGroupNormalise(m.octree, 0);
  EXPECT_EQ(coloured->vertexKind, kDotAttrColour);
  for (dotCoord* v : c) EXPECT_EQ(v->attributes, kDotAttrColour);
  EXPECT_EQ(farGroup->vertexKind, 0);
  EXPECT_EQ(farTri->c[0]->attributes, 0);
}

TEST(DotNormals, FanWithoutAnyAngleGetsTheDefaultNormal) {
  DotTestMesh m;
  // Corner angle 180 degrees at the point p: no weight.
  dotCoord* p = m.v(1, 0);
  m.tri(m.v(0, 0), p, m.v(2, 0));  // collinear: degenerate but three points
  dotGroupNormalise(m.octree, 0);
  dotTriangle* t = m.group->triangles;
  // With no weight to sum, the vertex falls back to (0, 0, 1) rather than to a zero or undefined
  // vector.
  EXPECT_EQ(t->c[1]->attr[2], 1.0f);
  EXPECT_EQ(t->c[1]->attr[0], 0.0f);
}

TEST(DotNormals, RemovingNormalsMovesElementsToThePlainGroup) {
  DotTestMesh m;
  dotGroup* lit = dotLodGetCreateGroup(m.level, nullptr, kDotAttrNormal);
  const float n[3] = {0, 0, 1};
  auto vn = [&](float x, float y) {
    const float p[3] = {x, y, 0};
    return dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
  };
  m.tri(vn(0, 0), vn(1, 0), vn(0, 1), lit);
  dotGroupCreateLine(m.octree, lit, vn(0, 0), vn(1, 1));
  dotGroupAddPoint(m.octree, lit, vn(2, 2));
  doGroupRemoveTriangleNormals(m.octree, 0);
  // Together with the null next pointer this shows that the lit group has left the level's list
  // and that only the plain group remains.
  EXPECT_EQ(m.level->groups, m.group);
  EXPECT_EQ(m.group->next, nullptr);
  EXPECT_EQ(m.group->triangleCount, 1);
  ASSERT_NE(m.group->lines, nullptr);
  ASSERT_NE(m.group->marks, nullptr);
  for (dotCoord* c : m.group->triangles->c) EXPECT_EQ(c->attributes, 0);
}

TEST(DotNormals, LongPassesTickProgress) {
  DotTestMesh m;
  // i % 137 and i / 137 together identify i, so all 20000 points are distinct and force the octree
  // to subdivide.
  for (int i = 0; i < 20000; ++i) m.v(float(i % 137), float(i / 137), float(i % 7));
  // Every tick is due (a clock a second on at each reading): the spinner
  // of the console counts them.
  DpgCapture console;
  // Static because the clock is a plain function pointer, and a lambda that captures cannot
  // convert to one.
  static uint64_t now;
  dvconSetClock([] { return now += 1000; });
  dvconAdapter.timeoutCurrent = 1;
  dvconAdapter.spinner = 0;
  dotGroupNormalise(m.octree, 0);
  const int ticks = dvconAdapter.spinner;
  dvconAdapter.timeoutCurrent = 0;
  dvconSetClock(nullptr);
  struct Count {
    static int Leaves(dotVoxel* v) {
      // A count of zero or more marks a leaf; a negative one marks a voxel whose children have to
      // be visited.
      if (v->count >= 0) return 1;
      int n = 0;
      for (dotVoxel* c : v->child) n += Leaves(c);
      return n;
    }
  };
  const int leaves = Count::Leaves(dotOctreeRoot(m.octree));
  // With 2000 leaves the lower bound below is at least one tick, so a pass that never reports
  // progress cannot succeed.
  ASSERT_GE(leaves, 2000);
  // One tick is expected per thousand leaves, give or take one: 2500 leaves allow 1 to 3.
  EXPECT_GE(ticks, leaves / 1000 - 1);
  EXPECT_LE(ticks, leaves / 1000 + 1);
}

}  // namespace dotnormals_test
