// Clean-up: duplicates, orientation, slivers and needles.
#include <cmath>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotclean.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dotmeshmeasure.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotclean_test {

// Returns the least squared height among the triangles of the octree, or kDotFltMax when it has
// none, so an empty mesh would pass a greater-than check. The value is squared: the tests that set
// a height limit of 0.1 compare it with 0.01.
float SmallestHeight2(dotOctree* o) {
  float best = kDotFltMax;
  for (dotTriangle* t = dotOctreeFirstTriangle(o, kDotAllLods); t;
       t = dotOctreeNextTriangle(kDotAllLods, t)) {
    const float p[3][3] = {{t->c[0]->point->x, t->c[0]->point->y, t->c[0]->point->z},
                           {t->c[1]->point->x, t->c[1]->point->y, t->c[1]->point->z},
                           {t->c[2]->point->x, t->c[2]->point->y, t->c[2]->point->z}};
    // Scratch outputs that dotTriangleHeightSquared fills; just its return value matters here.
    float e[3][3], l[3];
    int order[3];
    best = std::fmin(best, dotTriangleHeightSquared(p[0], p[1], p[2], e, l, order));
  }
  return best;
}

// The unit cube with the triangles named in `flipped` (bits 0..11) wound
// inwards; normals carried on the vertices when asked.
void AddCube(DotTestMesh& m, unsigned flipped, bool normals = false) {
  dotCoord* c[8];
  // The corners share one normal whatever face they lie on, so a test can tell a negated copy by
  // its z of -1.
  const float n[3] = {0, 0, 1};
  const uint8_t bits = normals ? kDotAttrNormal : 0;
  for (int i = 0; i < 8; ++i) {
    // The bits of i are the coordinates, x lowest: corner 5 (binary 101) is (1, 0, 1).
    const float p[3] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    c[i] = dotOctreeGetCreateCoord(m.octree, bits, p, n, nullptr, nullptr);
  }
  m.group->vertexKind = bits;
  // Each loop runs counterclockwise seen from outside. The first goes (0,0,0), (0,1,0), (1,1,0),
  // whose cross product points to -z, outward for the face z = 0. Keep that order when editing,
  // since the expected volumes depend on it.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Runs on across the faces, so face f owns bits 2f and 2f + 1 of the mask; bits 10 and 11 are
  // the x = 1 face.
  int k = 0;
  for (const auto& f : faces) {
    const int tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
    for (const auto& t : tris) {
      // The shift binds before the mask, and k advances in either branch. Swapping the last two
      // corners reverses the winding and keeps the first corner.
      if (flipped >> k++ & 1)
        m.tri(c[t[0]], c[t[2]], c[t[1]]);
      else
        m.tri(c[t[0]], c[t[1]], c[t[2]]);
    }
  }
}

TEST(DotCleanDuplicates, LaterCopiesInTheGroupGoOtherGroupsKeepTheirs) {
  DotUnitSquare m;
  dotGroup* other = dotGroupAlloc();
  dotLodAddGroup(m.level, other);
  const float up[3] = {0, 0, 1};
  const float pb[3] = {1, 0, 0};
  dotCoord* bn = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, pb, up, nullptr, nullptr);
  m.tri(m.a, m.b, m.c);
  m.tri(m.a, m.c, bn);                    // flipped, other vertex at b
  dotTriangle* keep = m.tri(m.b, m.c, m.a);  // newest: first in walking order
  dotTriangle* mine = m.tri(m.a, m.b, m.c, other);
  dotTriangle* neighbour = m.tri(m.b, m.d, m.c);
  // With 1 the search reaches copies in the other group; with 0 it finds none, as this triangle is
  // alone in its own group.
  EXPECT_EQ(dotTriangleFindDuplicate(mine, kDotAllLods, 1) != nullptr, true);
  EXPECT_EQ(dotTriangleFindDuplicate(mine, kDotAllLods, 0), nullptr);
  dotOctreeRemoveDuplicateTriangles(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 3);
  int inGroup = 0;
  for (dotTriangle* t = m.group->triangles; t; t = t->next) ++inGroup;
  // Four triangles went into this group. The two older copies of a-b-c go, the reversed one with
  // another vertex at b included, which leaves the newest copy and the neighbour.
  EXPECT_EQ(inGroup, 2);
  EXPECT_TRUE(keep->group == m.group && neighbour->group == m.group && mine->group == other);
  EXPECT_EQ(dotCurrentOperation, kDotOpNone);
}

TEST(DotCleanDuplicates, LinesWithTheSameVerticesOnlyInOneGroup) {
  DotUnitSquare m;
  dotGroup* other = dotGroupAlloc();
  dotLodAddGroup(m.level, other);
  dotGroupCreateLine(m.octree, m.group, m.a, m.b);
  dotGroupCreateLine(m.octree, m.group, m.b, m.a);
  dotGroupCreateLine(m.octree, m.group, m.a, m.b);
  dotGroupCreateLine(m.octree, m.group, m.b, m.d);
  dotGroupCreateLine(m.octree, other, m.a, m.b);
  dotGroupRemoveDuplicateLines(m.octree, kDotAllLods);
  // Direction does not distinguish lines: the three between a and b in the first group shrink to
  // one, b-d stays, and the other group keeps its own a-b.
  EXPECT_EQ(dotOctreeCountLines(m.octree, kDotAllLods), 3);
}

TEST(DotCleanOrientation, BoxWindsByMajorityOrOutwardVote) {
  struct Case {
    unsigned flipped;
    int vote;
    double volume;
  } cases[] = {
      {0x0A5, 0, 1.0},   // 4 of 12 inward: the majority (outward) wins
      {0xF5A, 0, -1.0},  // 8 of 12 inward: the majority winds the box inward
      {0xF5A, 1, 1.0},   // the outward vote overrules the majority
      {0xFFF, 1, 1.0},
      // Three faces each way: the first triangle reached (the newest, on
      // the x = 1 face) keeps its winding.
      {0x03F, 0, 1.0},
      {0xFC0, 0, -1.0},
  };
  // A signed volume of 1 means that the cube winds outward throughout, -1 inward throughout; a
  // mixed winding would land in between.
  for (const Case& c : cases) {
    DotTestMesh m;
    AddCube(m, c.flipped);
    dotGroupLogicFlipSetMode(c.vote);
    dotGroupLogicFlipTriangles(m.octree, kDotAllLods);
    EXPECT_NEAR(DotSignedVolume(m.octree), c.volume, 1e-9) << c.flipped << " vote " << c.vote;
    for (dotTriangle* t = m.group->triangles; t; t = t->next) EXPECT_EQ(t->mark, 8);
  }
  // The mode is not tied to a mesh and outlives this test, so it goes back to 0 for the tests that
  // follow.
  dotGroupLogicFlipSetMode(0);
}

TEST(DotCleanOrientation, FlippedVerticesGetTheNegatedNormal) {
  DotTestMesh m;
  AddCube(m, 0x001, true);
  dotGroupLogicFlipSetMode(0);
  dotGroupLogicFlipTriangles(m.octree, kDotAllLods);
  EXPECT_NEAR(DotSignedVolume(m.octree), 1.0, 1e-9);
  int negated = 0;
  // Counts triangles with three negated corners, so a neighbour that merely shares two corners
  // with the flipped one would not count.
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    if (t->c[0]->attr[2] == -1.0f && t->c[1]->attr[2] == -1.0f && t->c[2]->attr[2] == -1.0f)
      ++negated;
  EXPECT_EQ(negated, 1);
}

TEST(DotCleanOrientation, TheOperatorsAnswersTurnTheDecision) {
  DpgCapture capture;
  // Static because a lambda passed as a plain function pointer cannot capture; cleared because it
  // would keep its contents if the test ran again in the same process.
  static std::vector<std::string> prompts;
  prompts.clear();
  dotGroupLogicFlipSetQuestion([](const char* prompt) -> int {
    prompts.push_back(prompt);
    return prompts.size() == 1 ? 'Y' : 'n';
  });
  dpgMessages.verbose = 8;
  dotGroupLogicFlipSetMode(0);
  EXPECT_EQ(dotGroupLogicFlipGetMode(), 12);
  DotTestMesh m;
  AddCube(m, 0x0A5);
  dotGroupLogicFlipTriangles(m.octree, kDotAllLods);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], "\nSection with 12 triangles, 4 flipped. Flip (y/n/q) ? ");
  EXPECT_EQ(prompts[1], "\nSection with 12 triangles, 8 flipped. Flip (y/n/q) ? ");
  // The cube starts with 4 triangles inward. The first answer turns the proposal to flip those 4
  // into its complement of 8, the second accepts that, and so the whole cube ends inward.
  EXPECT_NEAR(DotSignedVolume(m.octree), -1.0, 1e-9);
  EXPECT_NE(capture.Console().find("Continuing - "), std::string::npos);
  dotGroupLogicFlipSetQuestion(nullptr);
  dpgMessages.verbose = 0;
  dotGroupLogicFlipSetMode(0);
}

TEST(DotCleanOrientation, MoebiusBandIsLeftAsItWas) {
  DotTestMesh m;
  const int n = 12;
  auto at = [&](int i, int side) {
    // The half angle ph turns the cross-section by 180 degrees over one round, so side 0 arrives
    // where side 1 began.
    const double th = 2 * M_PI * i / n, ph = th / 2, w = side ? 0.3 : -0.3;
    const double r = 2 + w * std::cos(ph);
    return m.v(float(r * std::cos(th)), float(r * std::sin(th)), float(w * std::sin(ph)));
  };
  std::vector<std::vector<dotCoord*>> before;
  for (int i = 0; i < n; ++i) {
    dotCoord* a = at(i, 0);
    dotCoord* b = at(i, 1);
    // The last quad closes on the first with its sides swapped: the twist.
    dotCoord* c = i + 1 < n ? at(i + 1, 1) : at(0, 0);
    // The closing quad asks for index 0 again rather than n: sin(M_PI) is not exactly zero, so
    // index n would give slightly different positions and leave the band unjoined.
    dotCoord* d = i + 1 < n ? at(i + 1, 0) : at(0, 1);
    m.tri(a, d, c);
    m.tri(a, c, b);
  }
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    before.push_back({t->c[0], t->c[1], t->c[2]});
  dotGroupLogicFlipSetMode(1);
  dotGroupLogicFlipTriangles(m.octree, kDotAllLods);
  size_t k = 0;
  // Compares the exact corner order, so even a rotation of the corners that kept the winding would
  // fail.
  for (dotTriangle* t = m.group->triangles; t; t = t->next, ++k)
    EXPECT_EQ(before[k], (std::vector<dotCoord*>{t->c[0], t->c[1], t->c[2]}));
  EXPECT_EQ(k, before.size());
  dotGroupLogicFlipSetMode(0);
}

TEST(DotCleanOrientation, EdgesOfThreeTrianglesAreNotCrossed) {
  DotUnitSquare m;
  // Three fins on the edge a-b, the third wound against the first two.
  m.tri(m.a, m.b, m.c);
  m.tri(m.b, m.a, m.v(0.5f, -1));
  m.tri(m.a, m.b, m.v(0.5f, 0, 1));
  dotGroupLogicFlipSetMode(0);
  dotGroupLogicFlipTriangles(m.octree, kDotAllLods);
  EXPECT_NE(m.group->triangles->c[1], m.group->triangles->c[2]);
  int flippedBack = 0;
  // Just the second fin was created starting at b, so a count of 1 matches the corners as they
  // were built.
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    if (t->c[0] == m.b) ++flippedBack;
  EXPECT_EQ(flippedBack, 1);  // three sections of one triangle: none flipped
}

// A sliver a b o (height 0.001) with two triangles on its short edges.
struct Sliver : DotTestMesh {
  dotCoord *a = v(0, 0), *b = v(1, 0), *o = v(0.5f, 0.001f), *c = v(0.5f, 1);
  // The flag decides whether the longest edge a-b is shared or open, which selects between the two
  // repairs tested below.
  Sliver(bool below) {
    tri(a, b, o);
    tri(a, o, c);
    tri(o, b, c);
    if (below) tri(b, a, v(0.5f, -1));
  }
};

TEST(DotCleanSmall, SliverOnTheBoundaryMovesItsApexOntoTheEdge) {
  Sliver m(false);
  // The first limit is a height, far above the sliver's 0.001; the second is the percentage of
  // small triangles above which the pass gives up, so 100 never stops it.
  dotGroupSetSmallTriangleLimits(0.1f, 100);
  EXPECT_EQ(dotGroupRemoveSmallTriangles(m.octree, kDotAllLods), 1);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 2);
  EXPECT_FALSE(m.used(0.5f, 0.001f));
  EXPECT_TRUE(m.used(0.5f, 0));
  EXPECT_GT(SmallestHeight2(m.octree), 0.01f);
}

TEST(DotCleanSmall, SliverInsideSplitsTheTrianglesAcrossItsLongestEdge) {
  Sliver m(true);
  dotGroupSetSmallTriangleLimits(0.1f, 100);
  EXPECT_EQ(dotGroupRemoveSmallTriangles(m.octree, kDotAllLods), 1);
  // Four before and four after: the sliver goes, and the triangle below a-b becomes two that meet
  // at the apex.
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 4);
  EXPECT_GT(SmallestHeight2(m.octree), 0.01f);
  EXPECT_NEAR(DotSignedVolume(m.octree), 0.0, 1e-9);
}

TEST(DotCleanSmall, LimitsSwitchThePassesOff) {
  {
    DpgCapture capture;
    dpgMessages.warningLevel = 2;
    Sliver m(true);
    // One triangle in four is small, which exceeds 0 percent, so the pass must leave the mesh
    // alone.
    dotGroupSetSmallTriangleLimits(0.1f, 0);
    EXPECT_EQ(dotGroupRemoveSmallTriangles(m.octree, kDotAllLods), 0);
    EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 4);
    EXPECT_NE(capture.Console().find("More than 0% of triangles are small, removal aborted"),
              std::string::npos);
  }
  // A size limit of zero or less disables both the small and the thin pass, and the apex stays
  // where it was.
  for (float s : {-1.0f, 0.0f}) {
    Sliver m(true);
    dotGroupSetSmallTriangleLimits(s, 100);
    EXPECT_EQ(dotGroupRemoveSmallTriangles(m.octree, kDotAllLods), 0);
    EXPECT_EQ(dotGroupRemoveThinTriangles(m.octree, kDotAllLods), 0);
    EXPECT_TRUE(m.used(0.5f, 0.001f));
  }
}

TEST(DotCleanSmall, HeightIsOverTheLongestEdge) {
  const float p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {1, 2, 0};
  float e[3][3], l[3];
  int order[3];
  // The longest edge p0-p1 has length 4 and p2 lies 2 above it, so the squared height is 4. The
  // order array then lists the edges from longest to shortest.
  EXPECT_FLOAT_EQ(dotTriangleHeightSquared(p0, p1, p2, e, l, order), 4.0f);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 1);  // |p2 - p1|^2 = 13 > |p0 - p2|^2 = 5
  EXPECT_EQ(order[2], 2);
}

// A needle t u x (short edge t-u of 0.001) with neighbours across u-x and,
// when asked, across x-t.
struct Needle : DotTestMesh {
  dotCoord *t = v(0, 0), *u = v(0.001f, 0), *x = v(0.0005f, 1);
  // Without the second neighbour x-t is an open edge, which ties t to the boundary.
  Needle(bool both) {
    tri(t, u, x);
    tri(x, u, v(1, 0.5f));
    if (both) tri(t, x, v(-1, 0.5f));
  }
};

TEST(DotCleanThin, NeedleCollapsesToItsMidpointOrKeepsItsBoundaryPoint) {
  {
    Needle m(true);
    // One triangle in three is thin, well over 10 percent, yet the removal is expected to go
    // ahead: the percentage does not hold back this pass here.
    dotGroupSetSmallTriangleLimits(0.01f, 10);
    // New triangles come first in the group's list, so the needle, built first of three, is the
    // third.
    EXPECT_EQ(dotTriangleIsThin(m.group->triangles->next->next), 1);
    EXPECT_EQ(dotGroupRemoveThinTriangles(m.octree, kDotAllLods), 1);
    EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 2);
    EXPECT_TRUE(m.used(0.0005f, 0));
    EXPECT_FALSE(m.used(0, 0));
    EXPECT_FALSE(m.used(0.001f, 0));
  }
  {
    Needle m(false);
    dotGroupSetSmallTriangleLimits(0.01f, 10);
    EXPECT_EQ(dotGroupRemoveThinTriangles(m.octree, kDotAllLods), 1);
    EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 1);
    EXPECT_TRUE(m.used(0, 0));  // on the open edge x-t
    EXPECT_FALSE(m.used(0.001f, 0));
  }
  {
    Needle m(true);
    dotGroupSetSmallTriangleLimits(0.0001f, 10);  // short edge longer than s
    EXPECT_EQ(dotGroupRemoveThinTriangles(m.octree, kDotAllLods), 0);
  }
}

}  // namespace dotclean_test
