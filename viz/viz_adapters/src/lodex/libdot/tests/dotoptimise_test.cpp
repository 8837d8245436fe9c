// Group optimisation: fans, strips, left-overs and polylines, checked by
// turning every chain back into triangles.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotoptimise.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotoptimise_test {

using Tri = std::array<dotCoord*, 3>;

// The same triangle whatever corner it starts at; the winding counts.
Tri Canonical(dotCoord* a, dotCoord* b, dotCoord* c) {
  // Rotates the smallest pointer to the front and keeps the cyclic order. With 1 < 2 < 3, (3, 1,
  // 2) becomes (1, 2, 3), while the opposite winding (3, 2, 1) becomes (1, 3, 2) and stays
  // different.
  if (b < a && b < c) return {b, c, a};
  if (c < a && c < b) return {c, a, b};
  return {a, b, c};
}

std::vector<Tri> Original(dotGroup* g) {
  std::vector<Tri> out;
  // Walks the group's own list through next, not through chain, so the reference can still be
  // taken after optimisation has set up the chains.
  for (dotTriangle* t = g->triangles; t; t = t->next) out.push_back(Canonical(t->c[0], t->c[1], t->c[2]));
  std::sort(out.begin(), out.end());
  return out;
}

struct Unstripped {
  std::vector<Tri> triangles;
  std::vector<int> strips, fans;  // triangles per descriptor, in list order
  // Triangles left outside any strip or fan.
  int listed = 0;
  // Cleared when a chain yields fewer than three vertices or its length disagrees with its vertex
  // count.
  bool ok = true;
};

// Every chain turned back into triangles through its vertex sequence.
Unstripped Unstrip(dotGroup* g) {
  Unstripped u;
  auto sequence = [&](dotTriangle* first, bool fan, std::vector<int>& sizes) {
    dotCoord** q;
    const int n = dotStripGetVertices(first, fan, &q);
    if (n < 3) {
      u.ok = false;
      return;
    }
    int chained = 0;
    for (dotTriangle* t = first; t; t = t->chain) ++chained;
    // A strip or fan of n vertices holds n - 2 triangles, so the chain must have exactly that many
    // links.
    if (chained != n - 2) u.ok = false;
    // A fan repeats its first vertex in each triangle. A strip alternates its winding, so odd
    // triangles swap their last two vertices: q0 to q4 give (0, 1, 2), (1, 3, 2), (2, 3, 4).
    // Without the swap every second triangle would differ from the original.
    for (int k = 0; k + 2 < n; ++k) {
      if (fan)
        u.triangles.push_back(Canonical(q[0], q[k + 1], q[k + 2]));
      else if (k % 2 == 0)
        u.triangles.push_back(Canonical(q[k], q[k + 1], q[k + 2]));
      else
        u.triangles.push_back(Canonical(q[k], q[k + 2], q[k + 1]));
    }
    sizes.push_back(n - 2);
    // The vertex array belongs to the caller and is released with free, not delete.
    std::free(q);
  };
  for (dotStrip* s = g->strips; s; s = s->next) sequence(s->first, false, u.strips);
  for (dotStrip* s = g->fans; s; s = s->next) sequence(s->first, true, u.fans);
  for (dotTriangle* t = g->listedTriangles; t; t = t->chain, ++u.listed)
    u.triangles.push_back(Canonical(t->c[0], t->c[1], t->c[2]));
  std::sort(u.triangles.begin(), u.triangles.end());
  return u;
}

// A ribbon of triangles along x, all diagonals parallel, each triangle
// joined to the one made before it.
void AddRibbon(DotTestMesh& m, int triangles) {
  // Triangles 0 and 1 share the diagonal (0, 0)-(1, 1), and triangles 1 and 2 the upright (1,
  // 0)-(1, 1). Both kinds wind counter-clockwise, so the whole ribbon can form a single strip.
  for (int k = 0; k < triangles; ++k) {
    const int i = k / 2;
    if (k % 2 == 0)
      m.tri(m.v(float(i), 0), m.v(float(i + 1), 1), m.v(float(i), 1));
    else
      m.tri(m.v(float(i), 0), m.v(float(i + 1), 0), m.v(float(i + 1), 1));
  }
}

class DotOptimise : public ::testing::Test {
 protected:
  // The parameters outlive a mesh, so each test's changes are undone here, even when an ASSERT has
  // ended the test early.
  void TearDown() override { dotGroupOptimiseSetParameters(1, 1, 1, 60, 10); }
};

TEST_F(DotOptimise, LongStripsAreCutNearTheStripSize) {
  struct Case {
    int triangles;
    // Expected strip lengths in triangles, longest first, adding up to the ribbon: 58 + 48 + 44 =
    // 150. A ribbon of 58 stays whole, while one more triangle makes it split into 30 and 29.
    std::vector<int> segments;
  } cases[] = {{150, {58, 48, 44}}, {116, {60, 56}}, {59, {30, 29}}, {58, {58}}};
  for (const Case& c : cases) {
    DotTestMesh m;
    AddRibbon(m, c.triangles);
    dotGroupOptimise(m.octree, kDotAllLods);
    const Unstripped u = Unstrip(m.group);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(u.triangles, Original(m.group));
    std::vector<int> sizes = u.strips;
    // Reverse iterators sort in descending order, so the order of the strip list does not matter.
    std::sort(sizes.rbegin(), sizes.rend());
    EXPECT_EQ(sizes, c.segments) << c.triangles;
    EXPECT_TRUE(u.fans.empty());
    EXPECT_TRUE(m.group->organisation & kDotOrgTriangles);
  }
}

// A disk of `n` triangles round the origin.
dotCoord* AddDisk(DotTestMesh& m, int n) {
  dotCoord* centre = m.v(0, 0);
  std::vector<dotCoord*> ring;
  for (int i = 0; i < n; ++i)
    ring.push_back(m.v(float(std::cos(2 * M_PI * i / n)), float(std::sin(2 * M_PI * i / n))));
  // The modulo closes the disk: the last triangle runs from ring[n - 1] back to ring[0].
  for (int i = 0; i < n; ++i) m.tri(centre, ring[size_t(i)], ring[size_t((i + 1) % n)]);
  return centre;
}

TEST_F(DotOptimise, DiskBecomesOneFanOrStripsWithoutFans) {
  {
    DotTestMesh m;
    AddDisk(m, 12);
    dotGroupOptimise(m.octree, kDotAllLods);
    const Unstripped u = Unstrip(m.group);
    EXPECT_TRUE(u.ok);
    // Twelve triangles in one fan mean 14 vertices: the centre, the twelve ring points and the
    // first ring point again.
    EXPECT_EQ(u.fans, std::vector<int>{12});
    EXPECT_TRUE(u.strips.empty());
    EXPECT_EQ(u.triangles, Original(m.group));
  }
  {
    DotTestMesh m;
    AddDisk(m, 12);
    // A zero as the first parameter switches fans off, so the same disk has to be covered by
    // strips.
    dotGroupOptimiseSetParameters(0, 1, 1, 60, 10);
    dotGroupOptimise(m.octree, kDotAllLods);
    const Unstripped u = Unstrip(m.group);
    EXPECT_TRUE(u.ok);
    EXPECT_TRUE(u.fans.empty());
    EXPECT_FALSE(u.strips.empty());
    EXPECT_EQ(u.triangles, Original(m.group));
  }
}

TEST_F(DotOptimise, SeamsWindingFaultsAndLoneTrianglesAreListed) {
  DotUnitSquare m;
  m.tri(m.a, m.b, m.d);
  // Both triangles run along their shared edge from d to a. Neighbours with matching winding cross
  // it in opposite directions, so these two cannot be chained.
  m.tri(m.a, m.c, m.d);  // wound against its neighbour
  m.tri(m.v(5, 5), m.v(6, 5), m.v(5, 6));
  dotGroupOptimise(m.octree, kDotAllLods);
  const Unstripped u = Unstrip(m.group);
  EXPECT_EQ(u.listed, 3);
  EXPECT_TRUE(u.strips.empty() && u.fans.empty());
  EXPECT_EQ(u.triangles, Original(m.group));
}

TEST_F(DotOptimise, OrganisedGroupsKeepTheirStrips) {
  DotTestMesh m;
  dotCoord* q[5] = {m.v(0, 0), m.v(1, 0), m.v(0, 1), m.v(1, 1), m.v(0, 2)};
  dotStrip* s = dotGroupAddTristrip(m.octree, m.group, 5, q);
  // Adding a strip by hand already sets the organised flag, and that is what makes the optimiser
  // pass over this group.
  ASSERT_TRUE(s && (m.group->organisation & kDotOrgTriangles));
  dotGroupOptimise(m.octree, kDotAllLods);
  EXPECT_EQ(m.group->strips, s);
  EXPECT_EQ(m.group->strips->next, nullptr);
}

TEST_F(DotOptimise, EveryTriangleOfARaggedMeshIsInExactlyOneChain) {
  // The fixed seed gives the same ragged mesh on every run, so a failing round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    DotTestMesh m;
    const int n = 14;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // Leaves out about one cell in five; with the random diagonals below, this breaks up the
        // long regular strips.
        if (random() % 5 == 0) continue;
        const float x = float(i), y = float(j);
        if (random() % 2)
          m.tri(m.v(x, y), m.v(x + 1, y), m.v(x + 1, y + 1)), m.tri(m.v(x, y), m.v(x + 1, y + 1), m.v(x, y + 1));
        else
          m.tri(m.v(x, y), m.v(x + 1, y), m.v(x, y + 1)), m.tri(m.v(x + 1, y), m.v(x + 1, y + 1), m.v(x, y + 1));
      }
    AddDisk(m, 16);
    if (round % 2) dotGroupOptimiseSetParameters(1, 1, 1, 8, 4);
    dotGroupOptimise(m.octree, kDotAllLods);
    const Unstripped u = Unstrip(m.group);
    EXPECT_TRUE(u.ok) << round;
    EXPECT_EQ(u.triangles, Original(m.group)) << round;
    // Listing every triangle singly would also satisfy the comparison above, so the left-overs are
    // bounded as well.
    EXPECT_LT(u.listed, 40) << round;
  }
}

TEST_F(DotOptimise, LinesBecomePolylines) {
  auto coords = [](dotPolyline* p) {
    dotCoord** q;
    const int n = dotPolylineGetCoords(p, &q);
    std::free(q);
    return n;
  };
  {
    DotTestMesh m;
    for (int i = 0; i < 10; ++i) {
      const double a = 2 * M_PI * i / 10, b = 2 * M_PI * (i + 1) / 10;
      dotGroupCreateLine(m.octree, m.group, m.v(float(std::cos(a)), float(std::sin(a))),
                         m.v(float(std::cos(b)), float(std::sin(b))));
    }
    dotGroupOptimise(m.octree, kDotAllLods);
    ASSERT_NE(m.group->polylines, nullptr);
    EXPECT_EQ(m.group->polylines->next, nullptr);
    // Ten lines in a closed loop give eleven coordinates, because the starting point is met again
    // at the end.
    EXPECT_EQ(coords(m.group->polylines), 11);
    EXPECT_EQ(m.group->listedLines, nullptr);
  }
  {
    DotTestMesh m;
    dotCoord* c = m.v(0, 0);
    for (int i = 0; i < 3; ++i) dotGroupCreateLine(m.octree, m.group, c, m.v(float(i), 1));
    dotGroupOptimise(m.octree, kDotAllLods);
    ASSERT_NE(m.group->polylines, nullptr);
    // A polyline can pass through the hub only once, joining two of the three lines with three
    // coordinates. The third line stays on the list alone.
    EXPECT_EQ(coords(m.group->polylines), 3);
    ASSERT_NE(m.group->listedLines, nullptr);
    EXPECT_EQ(m.group->listedLines->chain, nullptr);
  }
  {
    // A long chain stops at 59 lines while more than six are left.
    DotTestMesh m;
    for (int i = 0; i < 70; ++i) dotGroupCreateLine(m.octree, m.group, m.v(float(i), 0), m.v(float(i + 1), 0));
    dotGroupOptimise(m.octree, kDotAllLods);
    int lines = 0, polylines = 0;
    // A polyline of n coordinates holds n - 1 lines. Adding the listed ones shows that none of the
    // 70 is lost or doubled; stopping at 59 leaves 11, more than six, hence the second polyline.
    for (dotPolyline* p = m.group->polylines; p; p = p->next, ++polylines) lines += coords(p) - 1;
    for (dotLine* l = m.group->listedLines; l; l = l->chain) ++lines;
    EXPECT_EQ(lines, 70);
    EXPECT_EQ(polylines, 2);
  }
}

}  // namespace dotoptimise_test
