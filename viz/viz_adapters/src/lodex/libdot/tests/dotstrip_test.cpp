// Strips, fans and polylines: the triangles they make, refusals dropping
// the organisation, raw mode, and the vertex sequences read back.
#include <cstdlib>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotstrip_test {

// Corners come back as pointers in stored order, so a comparison checks vertex identity and
// winding, not just positions.
std::vector<dotCoord*> Corners(dotTriangle* t) { return {t->c[0], t->c[1], t->c[2]}; }

// Even vertices lie on y = 0 and odd ones on y = 1, so three consecutive vertices are never in
// line and make a real triangle.
struct Strip5 : DotTestMesh {
  dotCoord* q[5];
  Strip5() {
    const float xy[5][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
    for (int i = 0; i < 5; ++i) q[i] = v(xy[i][0], xy[i][1]);
  }
};

TEST(DotStrip, FiveVertexStripMakesAlternatingTrianglesAndReadsBack) {
  Strip5 m;
  dotStrip* s = dotGroupAddTristrip(m.octree, m.group, 5, m.q);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(m.group->organisation & kDotOrgTriangles, kDotOrgTriangles);
  dotTriangle* t = s->first;
  EXPECT_EQ(Corners(t), (std::vector<dotCoord*>{m.q[0], m.q[1], m.q[2]}));
  // The second triangle swaps its last two corners: q1, q2, q3 would face the other way from q0,
  // q1, q2, while q1, q3, q2 keeps the same winding.
  EXPECT_EQ(Corners(t->chain), (std::vector<dotCoord*>{m.q[1], m.q[3], m.q[2]}));
  EXPECT_EQ(Corners(t->chain->chain), (std::vector<dotCoord*>{m.q[2], m.q[3], m.q[4]}));
  dotCoord** seq = nullptr;
  ASSERT_EQ(dotTristripGetVertices(s, &seq), 5);
  EXPECT_EQ(std::vector<dotCoord*>(seq, seq + 5), std::vector<dotCoord*>(m.q, m.q + 5));
  // The extraction hands over an allocated array that the caller must free.
  std::free(seq);
}

TEST(DotStrip, FanReadsBackAndSingleTriangleChainsGiveTheirCorners) {
  Strip5 m;
  dotStrip* f = dotGroupAddTrifan(m.octree, m.group, 4, m.q);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(m.group->fans, f);
  dotCoord** seq = nullptr;
  // The 1 reads the chain as a fan, where 0 reads a strip. Two triangles give 2 + 2 = 4 vertices.
  ASSERT_EQ(dotStripGetVertices(f->first, 1, &seq), 4);
  EXPECT_EQ(std::vector<dotCoord*>(seq, seq + 4), std::vector<dotCoord*>(m.q, m.q + 4));
  std::free(seq);
  dotStrip* one = dotGroupAddTristrip(m.octree, m.group, 3, m.q + 2);
  ASSERT_EQ(dotStripGetVertices(one->first, 0, &seq), 3);
  EXPECT_EQ(std::vector<dotCoord*>(seq, seq + 3), std::vector<dotCoord*>(m.q + 2, m.q + 5));
  std::free(seq);
}

TEST(DotStrip, RefusedTriangleDropsTheOrganisation) {
  Strip5 m;
  dotGroupAddTristrip(m.octree, m.group, 3, m.q);  // organised
  // The first triangle, q1, q2, q3, is good and gets made. The second would use q2 twice and is
  // refused, leaving the strip half built.
  dotCoord* bad[4] = {m.q[1], m.q[2], m.q[3], m.q[2]};
  EXPECT_EQ(dotGroupAddTristrip(m.octree, m.group, 4, bad), nullptr);
  EXPECT_EQ(m.octree->refusedTriangles, 1);
  EXPECT_EQ(m.group->organisation & kDotOrgTriangles, 0);
  // The earlier, complete strip goes too, though its triangle remains in the group.
  EXPECT_EQ(m.group->strips, nullptr);
  EXPECT_EQ(m.group->triangleCount, 2);  // the made triangle stays

  Strip5 n;
  dotGroupAddTristrip(n.octree, n.group, 3, n.q);
  // The only triangle repeats q0, so the call fails before adding anything and the existing strip
  // still describes the whole group.
  dotCoord* nothing[3] = {n.q[0], n.q[1], n.q[0]};
  EXPECT_EQ(dotGroupAddTristrip(n.octree, n.group, 3, nothing), nullptr);
  EXPECT_EQ(n.group->organisation & kDotOrgTriangles, kDotOrgTriangles);  // nothing made
}

TEST(DotStrip, StripIntoUnorganisedGroupMakesTrianglesButNoStrip) {
  Strip5 m;
  // A triangle added directly belongs to no strip, so the group is no longer organised. The four
  // vertices below still add two triangles, 1 + 2 = 3, so a null result does not mean an unchanged
  // group.
  m.tri(m.q[0], m.q[1], m.q[2]);
  EXPECT_EQ(dotGroupAddTristrip(m.octree, m.group, 4, m.q + 1), nullptr);
  EXPECT_EQ(m.group->triangleCount, 3);
}

TEST(DotStrip, RawModeKeepsArrays) {
  Strip5 m;
  m.group->organisation = kDotOrgRaw;
  // Two vertices are too few for a triangle, yet raw mode stores them as given.
  dotStrip* s = dotGroupAddTristrip(m.octree, m.group, 2, m.q);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rawCount, 2);
  EXPECT_EQ(s->raw[1], m.q[1]);
  EXPECT_EQ(dotGroupAddTrifan(m.octree, m.group, 2, m.q), nullptr);
  EXPECT_EQ(m.group->triangleCount, 0);
}

TEST(DotStrip, BadChainsFailTheExtraction) {
  Strip5 m;
  // Third triangle turns back onto q1: a left-handed strip.
  dotTriangle* t1 = m.tri(m.q[0], m.q[1], m.q[2]);
  dotTriangle* t2 = m.tri(m.q[1], m.q[3], m.q[2]);
  // After q0, q1, q2, q3 the next strip triangle must contain q2 and q3, but this one shares q1
  // and q3 with t2.
  dotTriangle* t3 = m.tri(m.q[1], m.q[3], m.q[4]);
  t1->chain = t2;
  t2->chain = t3;
  dotCoord** seq = nullptr;
  EXPECT_EQ(dotStripGetVertices(t1, 0, &seq), -1);
  EXPECT_EQ(seq, nullptr);
}

TEST(DotStrip, PolylinesSkipLeadingDuplicates) {
  Strip5 m;
  dotPolyline* p = dotGroupAddPolyline(m.octree, m.group, 4, m.q);
  ASSERT_NE(p, nullptr);
  dotCoord** seq = nullptr;
  ASSERT_EQ(dotPolylineGetCoords(p, &seq), 4);
  EXPECT_EQ(std::vector<dotCoord*>(seq, seq + 4), std::vector<dotCoord*>(m.q, m.q + 4));
  std::free(seq);
  // A chain whose first two lines join the same vertices starts at the second.
  dotLine* dup = dotGroupCreateLine(m.octree, m.group, m.q[1], m.q[0]);
  // Link to the old first line before replacing it, or dup would chain to itself. Its ends are q1
  // and q0, the reverse of the line it precedes, and skipping it keeps the count at 4 instead of
  // 5.
  dup->chain = p->first;
  p->first = dup;
  ASSERT_EQ(dotPolylineGetCoords(p, &seq), 4);
  EXPECT_EQ(seq[0], m.q[0]);
  std::free(seq);
  // The first line would join q0 to itself and is refused, so no polyline is returned even though
  // q0 to q1 is valid.
  dotCoord* repeat[3] = {m.q[0], m.q[0], m.q[1]};
  EXPECT_EQ(dotGroupAddPolyline(m.octree, m.group, 3, repeat), nullptr);
  EXPECT_EQ(m.group->organisation & kDotOrgLines, 0);
  EXPECT_EQ(m.octree->refusedLines, 1);
}

}  // namespace dotstrip_test
