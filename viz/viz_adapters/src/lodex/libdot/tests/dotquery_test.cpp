// Octree queries, copies and transforms.
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotquery_test {

TEST(DotQuery, NextLodDistance) {
  dotOctree* o = dotOctreeCreate();
  // With no levels at all the query returns kDotNoLod, the same value passed in as the start.
  EXPECT_EQ(dotOctreeNextLodDistance(o, kDotNoLod), kDotNoLod);
  dotPolyform* a = dotPolyformCreate();
  dotPolyform* b = dotPolyformCreate();
  dotOctreeAddPolyform(o, a);
  dotOctreeAddPolyform(o, b);
  // Distances are added out of order (10 before 0) and 10 occurs in both polyforms, so the answers
  // below cannot come from the order of creation or from a single polyform.
  dotPolyformGetCreateLod(a, 10, -1, nullptr);
  dotPolyformGetCreateLod(a, 0, -1, nullptr);
  dotPolyformGetCreateLod(b, 10, -1, nullptr);
  EXPECT_EQ(dotOctreeGetFinestLodDistance(o), 0.0f);
  EXPECT_EQ(dotOctreeNextLodDistance(o, 0), 10.0f);
  // Next means strictly greater: two levels sit at 10, yet asking from 10 finds neither of them.
  EXPECT_EQ(dotOctreeNextLodDistance(o, 10), kDotNoLod);
  dotOctreeFree(o);
}

TEST(DotQuery, TriangleWalkSkipsEmptyGroupsLevelsAndPolyforms) {
  DotTestMesh m;
  // Polyforms in list order: empty (no levels), then m's polyform with an
  // empty group first and a filled one, a level of another distance, and a
  // last polyform with one triangle.
  dotPolyform* last = dotPolyformCreate();
  dotOctreeAddPolyform(m.octree, last);
  // m.polyform already belongs to the octree. Adding it again has to place it ahead of last
  // without listing it twice, since the walk expects its triangles first and once.
  dotOctreeAddPolyform(m.octree, m.polyform);
  dotOctreeAddPolyform(m.octree, dotPolyformCreate());
  dotTriangle* t1 = m.tri(m.v(0, 0), m.v(1, 0), m.v(0, 1));
  dotTriangle* t2 = m.tri(m.v(1, 0), m.v(1, 1), m.v(0, 1));
  // The vertex kind differs from that of m.group, so the lookup makes a new group instead of
  // returning the filled one.
  dotLodGetCreateGroup(m.level, nullptr, kDotAttrNormal);  // empty, first in the level
  dotLod* far = dotPolyformGetCreateLod(m.polyform, 5, -1, nullptr);
  m.tri(m.v(0, 0), m.v(2, 0), m.v(0, 2), dotLodGetCreateGroup(far, nullptr, 0));
  dotGroup* g3 = dotLodGetCreateGroup(dotPolyformGetCreateLod(last, 0, -1, nullptr), nullptr, 0);
  dotTriangle* t3 = m.tri(m.v(5, 5), m.v(6, 5), m.v(5, 6), g3);
  dotTriangle* walk = dotOctreeFirstTriangle(m.octree, 0);
  std::vector<dotTriangle*> seen;
  for (; walk; walk = dotOctreeNextTriangle(0, walk)) seen.push_back(walk);
  // A new triangle goes to the front of its group's list, hence t2 before t1. The triangle at
  // distance 5 is passed over, and only kDotAllLods counts it: 3 + 1 = 4.
  EXPECT_EQ(seen, (std::vector<dotTriangle*>{t2, t1, t3}));
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, 0), 3);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 4);
}

TEST(DotQuery, CopyWithCollapsingMatrixRefusesAndCounts) {
  DotTestMesh m;
  // Flattening x puts two corners of each triangle at one point.
  m.tri(m.v(0, 0, 0), m.v(1, 0, 0), m.v(0, 1, 0));
  m.tri(m.v(0, 0, 0), m.v(0, 1, 0), m.v(1, 1, 0));
  // This line runs along y and would survive the flattening. It is freed before the copy, which
  // leaves the group with just the collapsing line.
  dotLineFree(dotGroupCreateLine(m.octree, m.group, m.v(0, 0, 0), m.v(0, 1, 0)));
  dotGroupCreateLine(m.octree, m.group, m.v(0, 0, 0), m.v(1, 0, 0));  // collapses
  // Scale x by zero: (1, 0) lands on (0, 0).
  const float flatten[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  dotOctree* other = dotOctreeCreate();
  dotPolyform* copy = dotPolyformCopy(other, m.polyform, flatten);
  // The first triangle's (1, 0) falls on (0, 0) and the second's (1, 1) on (0, 1). Refusals are
  // counted on the octree that receives the copy, not on the source.
  EXPECT_EQ(other->refusedTriangles, 2);
  EXPECT_EQ(other->refusedLines, 1);
  EXPECT_EQ(dotOctreeCountTriangles(other, 0), 0);
  EXPECT_EQ(copy->octree, other);
  dotOctreeFree(other);
}

TEST(DotQuery, CopiesShareOrRemakeVerticesAndTransform) {
  DotUnitSquare m;
  dotCoord *a = m.a, *b = m.b, *c = m.c;
  m.tri(a, b, c);
  const float dir[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  dotGroupAddText(m.octree, m.group, a, dir, up, "t");
  // Same octree, no matrix: same vertices, neighbours of a duplicate.
  dotGroup* same = dotGroupAlloc();
  dotLodAddGroup(m.level, same);
  same->appearance = reinterpret_cast<dappAppearance*>(&m);  // another appearance
  dotGroupCopy(m.octree, same, m.group, nullptr);
  ASSERT_NE(same->triangles, nullptr);
  // Pointer equality shows that the vertex is shared; one remade at an equal position would fail
  // here.
  EXPECT_EQ(same->triangles->c[0], a);
  // Mirror in x and move by 10 in z: corner order kept, normal flips.
  const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  dotOctree* other = dotOctreeCreate();
  dotPolyform* copy = dotPolyformCopy(other, m.polyform, mirror);
  dotGroup* g = dotLodGetCreateGroup(copy->levels, nullptr, 0);
  ASSERT_EQ(g->triangleCount, 1);
  dotTriangle* t = g->triangles;
  EXPECT_EQ(t->c[1]->point->x, -1.0f);
  EXPECT_EQ(t->c[1]->point->z, 10.0f);
  EXPECT_EQ(t->normal[2], -1.0f);
  ASSERT_NE(g->texts, nullptr);
  // Directions take the mirror, so (1, 0, 0) becomes (-1, 0, 0).
  EXPECT_EQ(g->texts->dir[0], -1.0f);
  EXPECT_STREQ(g->texts->markup, "t");
  dotOctreeFree(other);
}

TEST(DotQuery, MergeAppendsLevelsWithAnotherReferencePoint) {
  DotTestMesh m;
  const float r1[3] = {0, 0, 0}, r2[3] = {1, 0, 0};
  dotPolyform* target = dotPolyformCreate();
  dotOctreeAddPolyform(m.octree, target);
  dotPolyformGetCreateLod(target, 1, 2, r1);
  dotPolyform* source = dotPolyformCreate();
  dotOctreeAddPolyform(m.octree, source);
  // Both distances equal those of the target's level and only the reference point differs, so the
  // merge must not join the two levels.
  dotLod* s1 = dotPolyformGetCreateLod(source, 1, 2, r2);
  m.tri(m.v(0, 0), m.v(1, 0), m.v(0, 1), dotLodGetCreateGroup(s1, nullptr, 0));
  dotPolyformMerge(m.octree, target, source);
  // The level moves over with its group and triangle, leaving the source polyform without levels
  // but still readable.
  EXPECT_EQ(source->levels, nullptr);
  ASSERT_NE(target->levels->next, nullptr);
  EXPECT_EQ(target->levels->next->ref[0], 1.0f);
  EXPECT_EQ(target->levels->next->groups->triangleCount, 1);
}

TEST(DotQuery, SetAppearanceLeavesWireframeGroups) {
  DotTestMesh m;
  int wire = 0, solid = 0;
  auto* wireframe = reinterpret_cast<dappAppearance*>(&wire);
  // This global decides which groups the call below leaves alone, so it must be set before that
  // call.
  dotWireframeAppearance = wireframe;
  dotGroup* w = dotLodGetCreateGroup(m.level, wireframe, 0);
  dotPolyformSetAppearance(m.polyform, reinterpret_cast<dappAppearance*>(&solid));
  EXPECT_EQ(w->appearance, wireframe);
  EXPECT_EQ(m.group->appearance, reinterpret_cast<dappAppearance*>(&solid));
  // The pointer refers to a local of this test and must not outlive it or affect later tests.
  dotWireframeAppearance = nullptr;
}

TEST(DotQuery, TransformsInPlaceAndBoxes) {
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
  const float src[3] = {1, 2, 3};
  float dst[3];
  dotPointTransform(dst, src, m);
  float same[3] = {1, 2, 3};
  // Source and destination are the same array, so all three inputs must be read before a result is
  // stored. Writing x = 3 first would turn y into 3*1 + 6 = 9 instead of 7.
  dotPointTransform(same, same, m);
  EXPECT_EQ(std::memcmp(dst, same, sizeof dst), 0);
  EXPECT_EQ(dst[0], 3.0f);   // 1*0 + 2*-1 + 5
  EXPECT_EQ(dst[1], 7.0f);   // 1*1 + 6
  EXPECT_EQ(dst[2], 13.0f);  // 3*2 + 7
  // A vector ignores the translation row: x is 2*-1 = -2, without the 5 added to the point above.
  dotVectorTransform(same, src, m);
  EXPECT_EQ(same[0], -2.0f);
  DotTestMesh mesh;
  dotGroupAddPoint(mesh.octree, mesh.group, mesh.v(-4, 1, 2));
  mesh.tri(mesh.v(0, 0), mesh.v(1, 0), mesh.v(0, 3));
  float box[6];
  dotGroupGetBox(mesh.group, box);
  // The box holds the three minima, then the three maxima. The lone point supplies x = -4 and z =
  // 2, the triangle y = 3, so points and triangles must both be included.
  EXPECT_EQ(box[0], -4.0f);
  EXPECT_EQ(box[4], 3.0f);
  EXPECT_EQ(box[5], 2.0f);
}

}  // namespace dotquery_test
