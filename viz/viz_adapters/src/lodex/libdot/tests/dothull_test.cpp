// Convex-hull bounding volumes, checked against qhull's own command.
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "viz/viz_adapters/src/lodex/libdot/dothull.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dothull_test {

// Area and volume of the group's closed surface, and whether every face
// looks away from the interior point.
struct Solid {
  // Both sums start at zero, so an empty group measures as area 0 and volume 0, with outward still
  // true.
  double area = 0, volume = 0;
  bool outward = true;
};

// Corners are taken relative to the inside point, so each face forms a tetrahedron with it. The
// signed volumes add up to the enclosed volume if the surface is closed.
Solid Measure(dotGroup* g, const double inside[3]) {
  Solid s;
  for (dotTriangle* t = g->triangles; t; t = t->next) {
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      p[k][0] = t->c[k]->point->x - inside[0];
      p[k][1] = t->c[k]->point->y - inside[1];
      p[k][2] = t->c[k]->point->z - inside[2];
    }
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    s.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The corner dotted with the face normal gives six times the tetrahedron's signed volume. In
    // the unit cube a half-face has |n| = 1 at distance 0.5, so six = 0.5 and the volume is 1/12;
    // twelve of them make 1.
    const double six = p[0][0] * n[0] + p[0][1] * n[1] + p[0][2] * n[2];
    s.volume += six / 6;
    // Zero fails too: the face is then degenerate or its plane passes through the inside point.
    if (six <= 0) s.outward = false;
  }
  return s;
}

TEST(DotHull, ClosedCubeKeepsTwelveTrianglesWithoutAttributes) {
  DotTestMesh m;
  DotAddCube(m, m.group, kDotAttrNormal);
  {
    DpgCapture console;
    dpgMessages.verbose = 4;
    dotOctreeBoundingVolume(m.octree, 0);
    // A cube is its own hull: six squares of two triangles give 12 before and after, hence no
    // reduction.
    EXPECT_EQ(console.Console(), "dotOctreeBoundingVolume with 12 triangles -  0.0% Reduction\n");
  }
  EXPECT_EQ(m.group->triangleCount, 12);
  EXPECT_EQ(m.group->vertexKind, 0);
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) EXPECT_EQ(c->attributes, 0);
  const double centre[3] = {0.5, 0.5, 0.5};
  const Solid s = Measure(m.group, centre);
  EXPECT_TRUE(s.outward);
  EXPECT_NEAR(s.volume, 1.0, 1e-9);
  EXPECT_NEAR(s.area, 6.0, 1e-9);
  EXPECT_EQ(DotOpenEdges(m.octree), 0);
}

TEST(DotHull, FlatAndTinyGroupsStayAsTheyWere) {
  DotTestMesh flat;
  // A strip of four triangles in the plane z = 0.
  dotCoord* q[6] = {flat.v(0, 0), flat.v(0, 1), flat.v(1, 0), flat.v(1, 1), flat.v(2, 0),
                    flat.v(2, 1)};
  // Odd steps swap the last two corners, giving (0,1,2), (1,3,2), (2,3,4), (3,5,4), so the strip
  // keeps one winding.
  for (int i = 0; i < 4; ++i) flat.tri(q[i], q[i + 1 + i % 2], q[i + 2 - i % 2]);
  // Four triangles have 12 edge sides; the three inner edges use up 6, which leaves the 6 of the
  // outline.
  ASSERT_EQ(DotOpenEdges(flat.octree), 6);
  dotTriangle* head = flat.group->triangles;
  dotOctreeBoundingVolume(flat.octree, 0);  // coplanar: qhull fails, we go on
  EXPECT_EQ(flat.group->triangles, head);
  EXPECT_EQ(flat.group->triangleCount, 4);
  EXPECT_EQ(DotOpenEdges(flat.octree), 6);  // the neighbours are registered again
  dotOctreeBoundingVolume(flat.octree, 0);  // and a second failure as well
  EXPECT_EQ(flat.group->triangleCount, 4);

  DotTestMesh one;
  dotTriangle* t = one.tri(one.v(0, 0), one.v(1, 0), one.v(0, 1));
  dotOctreeBoundingVolume(one.octree, 0);
  EXPECT_EQ(one.group->triangles, t);
}

TEST(DotHull, MatchesQconvexOnScatteredPoints) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
  DotTestMesh m;
  std::vector<std::array<float, 3>> pts;
  while (pts.size() < 300) {
    const std::array<float, 3> p = {coord(rng), coord(rng), coord(rng) * 0.5f};
    // Keeps points inside an ellipsoid with half-axes 1, 1 and 0.5, so the hull has many small
    // faces rather than a box's few.
    if (p[0] * p[0] + p[1] * p[1] + 4 * p[2] * p[2] < 1) pts.push_back(p);
  }
  // The 300 points become 100 unconnected triangles; they merely carry the positions into the
  // group.
  for (size_t i = 0; i + 2 < pts.size(); i += 3)
    m.tri(m.v(pts[i][0], pts[i][1], pts[i][2]), m.v(pts[i + 1][0], pts[i + 1][1], pts[i + 1][2]),
          m.v(pts[i + 2][0], pts[i + 2][1], pts[i + 2][2]));
  dotOctreeBoundingVolume(m.octree, 0);
  const double origin[3] = {0, 0, 0};
  const Solid ours = Measure(m.group, origin);
  EXPECT_TRUE(ours.outward);
  EXPECT_EQ(DotOpenEdges(m.octree), 0);
  // Positions are compared as exact floats, so the hull has to reuse the input coordinates
  // unchanged.
  std::set<std::array<float, 3>> ourVertices;
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) ourVertices.insert({c->point->x, c->point->y, c->point->z});

  // qconvex: FS gives area and volume, Fx the extreme points.
  char path[] = "/tmp/dothullXXXXXX";
  // mkstemp writes the final name into path, which is why path is a writable array and is read
  // again below.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  std::fprintf(f, "3\n%zu\n", pts.size());
  // Nine significant digits bring a float back exactly, so qconvex works on the same points.
  for (auto& p : pts) std::fprintf(f, "%.9g %.9g %.9g\n", p[0], p[1], p[2]);
  // Closing flushes the buffer and the descriptor before qconvex opens the file.
  std::fclose(f);
  const std::string cmd = std::string("qconvex FS Fx < ") + path;
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  int zero = -1, two = -1, count = 0;
  double area = 0, volume = 0;
  // FS prints two counts before the area and the volume, and Fx begins with the number of extreme
  // points, which makes five values.
  ASSERT_EQ(std::fscanf(out, "%d %d %lf %lf %d", &zero, &two, &area, &volume, &count), 5)
      << "qconvex (package qhull-bin) is needed";
  std::set<std::array<float, 3>> extreme;
  // Fx names points by zero-based position in the input, so the index goes straight into pts.
  for (int i = 0, index; i < count && std::fscanf(out, "%d", &index) == 1; ++i)
    extreme.insert(pts[size_t(index)]);
  pclose(out);
  std::remove(path);
  EXPECT_NEAR(ours.area, area, 1e-6 * area);
  EXPECT_NEAR(ours.volume, volume, 1e-6 * volume);
  EXPECT_EQ(ourVertices, extreme);
  // Guards against agreement on a trivial hull.
  EXPECT_GT(extreme.size(), 20u);
}

}  // namespace dothull_test
