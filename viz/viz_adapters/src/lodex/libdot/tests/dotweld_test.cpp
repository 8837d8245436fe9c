// Welding: zipping seams between strips, edge welds, normal welds, the
// candidate queue.
#include <cmath>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotweld_test {

// A strip of quads between two rows at y0 and y1 with the given x values,
// each quad two counter-clockwise triangles. `tilt` turns the strip about
// its lower row (radians), out of the plane.
void AddStrip(DotTestMesh& m, const std::vector<float>& xs, float y0, float y1, float tilt = 0) {
  auto at = [&](float x, float y) {
    const float dy = y - y0;
    return m.v(x, y0 + dy * std::cos(tilt), dy * std::sin(tilt));
  };
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    dotCoord* a = at(xs[i], y0);
    dotCoord* b = at(xs[i + 1], y0);
    dotCoord* c = at(xs[i + 1], y1);
    dotCoord* d = at(xs[i], y1);
    m.tri(a, b, c);
    m.tri(a, c, d);
  }
}

double Area(dotOctree* o) {
  double a = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(o, 0); t; t = dotOctreeNextTriangle(0, t)) {
    const dotPoint *p0 = t->c[0]->point, *p1 = t->c[1]->point, *p2 = t->c[2]->point;
    const double u[3] = {double(p1->x) - p0->x, double(p1->y) - p0->y, double(p1->z) - p0->z};
    const double v[3] = {double(p2->x) - p0->x, double(p2->y) - p0->y, double(p2->z) - p0->z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    a += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  return a;
}

struct WeldSettings {
  WeldSettings() { dotGroupWeldSetParameters(0.01f, -1.0f, 0.9659f, 0.7071f); }
  ~WeldSettings() { dotGroupWeldSetParameters(0.001f, 0.0001f, 0.9659f, 0.7071f); }
};

const std::vector<float> kLower = {0, 1, 2, 3, 4};
const std::vector<float> kUpper = {0, 0.5f, 1.5f, 2.5f, 3.5f, 4};

TEST(DotWeld, ZipsStaggeredSeamNarrowerThanTheWeldDistance) {
  WeldSettings settings;
  DotTestMesh m;
  AddStrip(m, kLower, -1, 0);
  AddStrip(m, kUpper, 0.005f, 1.005f);
  ASSERT_EQ(DotOpenEdges(m.octree), 22);
  const double before = Area(m.octree);
  EXPECT_GT(dotGroupWeldTriangles(m.octree, 0), 0);
  // Only the outline is left open: 4 below, 5 above, two on each side.
  EXPECT_EQ(DotOpenEdges(m.octree), 13);
  for (dotTriangle* t = m.group->triangles; t; t = t->next) EXPECT_GT(t->normal[2], 0.99f);
  // Closing the seam changes the area by at most the gap's.
  EXPECT_NEAR(Area(m.octree), before, 0.005 * 4 + 1e-4);
  for (dotTriangle* t = m.group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) EXPECT_EQ(c->point->mark, 0);
}

TEST(DotWeld, ZipsLongSeamsWithRandomSpacing) {
  WeldSettings settings;
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> step(0.2f, 1.0f);
    std::vector<float> lower = {0}, upper = {0};
    while (lower.back() < 20) lower.push_back(lower.back() + step(rng));
    while (upper.back() < 20) upper.push_back(upper.back() + step(rng));
    lower.back() = upper.back() = 20.5f;
    DotTestMesh m;
    AddStrip(m, lower, -1, 0);
    AddStrip(m, upper, 0.004f, 1.004f);
    dotGroupWeldTriangles(m.octree, 0);
    const int outline = int(lower.size() - 1) + int(upper.size() - 1) + 4;
    EXPECT_EQ(DotOpenEdges(m.octree), outline) << "seed " << seed;
    for (dotTriangle* t = m.group->triangles; t; t = t->next)
      EXPECT_GT(t->normal[2], 0.99f) << "seed " << seed;
  }
}

TEST(DotWeld, AmbiguousSeamsFoldNothing) {
  // A third strip's boundary runs along the seam between the other two, on
  // the same side as the upper strip: where both face the lower boundary
  // the walk stops, and whatever is zipped stays flat and whole.
  WeldSettings settings;
  DotTestMesh m;
  AddStrip(m, kLower, -1, 0);
  AddStrip(m, kUpper, 0.005f, 1.005f);
  AddStrip(m, {1.2f, 2.1f, 2.8f}, 0.0025f, 0.5f);
  const int before = m.group->triangleCount;
  dotGroupWeldTriangles(m.octree, 0);
  EXPECT_LT(DotOpenEdges(m.octree), 28);
  EXPECT_GE(m.group->triangleCount, before);
  for (dotTriangle* t = m.group->triangles; t; t = t->next) EXPECT_GT(t->normal[2], 0.99f);
}

TEST(DotWeld, LeavesWideGapsAndSteepBoundariesOpen) {
  WeldSettings settings;
  DotTestMesh wide;
  AddStrip(wide, kLower, -1, 0);
  AddStrip(wide, kUpper, 0.02f, 1.02f);
  EXPECT_EQ(dotGroupWeldTriangles(wide.octree, 0), 0);
  EXPECT_EQ(DotOpenEdges(wide.octree), 22);
  // The upper strip's lower row turned 20 degrees away from the seam.
  DotTestMesh steep;
  AddStrip(steep, kLower, -1, 0);
  const std::vector<float> xs = {0, 1, 2, 3, 4};
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const float s = std::sin(0.349f), c = std::cos(0.349f);
    auto at = [&](float x, float y) { return steep.v(x * c, 0.005f + x * s + y, 0); };
    steep.tri(at(xs[i], 0), at(xs[i + 1], 0), at(xs[i + 1], 1));
    steep.tri(at(xs[i], 0), at(xs[i + 1], 1), at(xs[i], 1));
  }
  const int open = DotOpenEdges(steep.octree);
  dotGroupWeldTriangles(steep.octree, 0);
  EXPECT_EQ(DotOpenEdges(steep.octree), open);
}

TEST(DotWeld, EdgeWeldMergesShortGapsOfLongEdges) {
  dotGroupEdgeWeldSetDistance(0.0005f);
  // Two triangles whose shared edge runs 1 long with ends 0.0002 apart.
  DotTestMesh m;
  m.tri(m.v(0, -1), m.v(1, 0), m.v(0, 0));
  m.tri(m.v(0.0002f, 0), m.v(1.0002f, 0), m.v(0.5f, 1));
  ASSERT_EQ(DotOpenEdges(m.octree), 6);
  EXPECT_EQ(dotGroupEdgeWeldTriangles(m.octree, 0), 2);
  EXPECT_EQ(DotOpenEdges(m.octree), 4);
  // An edge shorter than 50 times the gap is left alone.
  DotTestMesh shortEdge;
  shortEdge.tri(shortEdge.v(0, -0.005f), shortEdge.v(0.005f, 0), shortEdge.v(0, 0));
  shortEdge.tri(shortEdge.v(0.0002f, 0), shortEdge.v(0.0052f, 0), shortEdge.v(0.0025f, 0.005f));
  EXPECT_EQ(dotGroupEdgeWeldTriangles(shortEdge.octree, 0), 0);
  EXPECT_EQ(DotOpenEdges(shortEdge.octree), 6);
}

dotCoord* WithNormal(DotTestMesh& m, float x, float y, float degrees) {
  const float r = degrees * 3.14159265f / 180;
  const float p[3] = {x, y, 0};
  const float n[3] = {std::sin(r), 0, std::cos(r)};
  return dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
}

TEST(DotWeld, NormalWeldMergesCloseNormalsOnly) {
  dotGroupNormalWeldSetAngle(std::cos(5.0f * 3.14159265f / 180));
  const struct {
    float angles[3];
    int welds;
    int verticesAtOrigin;
  } cases[] = {
      {{0, 3, 50}, 1, 2},   // 3 degrees apart: merged
      {{0, 10, 50}, 0, 3},  // 10 degrees: kept apart
      {{0, 4, 8}, 2, 1},    // a-c too far, but both near b: one cluster
  };
  for (const auto& c : cases) {
    DotTestMesh m;
    dotGroup* g = dotLodGetCreateGroup(m.level, nullptr, kDotAttrNormal);
    for (int i = 0; i < 3; ++i) {
      const float a = c.angles[i];
      // Three triangles that share only the origin.
      m.tri(WithNormal(m, 0, 0, a), WithNormal(m, 1, 2.0f * i, a), WithNormal(m, 1, 2.0f * i + 1, a), g);
    }
    EXPECT_EQ(dotGroupNormalWeldTriangles(m.octree, 0), c.welds);
    const float origin[3] = {0, 0, 0};
    int n = 0;
    for (dotCoord* v = dotOctreeFindPoint(m.octree, origin)->vertices; v; v = v->next) ++n;
    EXPECT_EQ(n, c.verticesAtOrigin);
  }
  dotGroupNormalWeldSetAngle(0.9962f);
}

TEST(DotWeld, MergeCoordsDropsUnusedAndDuplicateVertices) {
  DotTestMesh m;
  const float p[3] = {0, 0, 0}, n[3] = {0, 0, 1};
  dotCoord* a = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
  // A duplicate made outside the sharing rule, as other passes may. It goes
  // behind the first vertex, which the octree's index keeps.
  dotCoord* dup = dotCoordAlloc();
  *dup = *a;
  dup->uses = nullptr;
  dup->next = a->next;
  a->next = dup;
  ++m.octree->vertexCount;
  dotTriangle* t = m.tri(dup, m.v(1, 0), m.v(0, 1));
  dotGroupAddPoint(m.octree, m.group, a);
  EXPECT_EQ(dotPointMergeCoords(m.octree, a->point), 1);
  ASSERT_EQ(t->c[0]->point->vertices->next, nullptr);
  EXPECT_NE(dotUseFind(t->c[0]->uses, kDotUseMark), nullptr);
  // A point whose vertices are all unused goes.
  const int points = m.octree->pointCount;
  dotCoord* lone = m.v(5, 5);
  EXPECT_EQ(dotPointMergeCoords(m.octree, lone->point), 0);
  EXPECT_EQ(m.octree->pointCount, points);
}

TEST(DotWeld, QueueServesLowestKeyAndRemoves) {
  dotWeldQueueInit(sizeof(dotWeldItem) + 8);
  std::mt19937 rng(3);
  std::vector<dotWeldItem*> items;
  std::vector<float> keys;
  for (int i = 0; i < 300; ++i) {
    dotWeldItem* it = dotWeldQueueItemAlloc();
    const float key = float(rng() % 50);
    dotWeldQueueInsert(it, key);
    items.push_back(it);
    keys.push_back(key);
  }
  for (size_t i = 0; i < items.size(); i += 3) dotWeldQueueRemove(items[i]);
  float last = -1;
  int served = 0;
  while (dotWeldItem* first = dotWeldQueueFirst()) {
    const float key = dotWeldQueueFirstKey();
    EXPECT_GE(key, last);
    last = key;
    dotWeldQueueRemove(first);
    ++served;
  }
  EXPECT_EQ(served, 200);
  dotWeldQueueFree();
}

}  // namespace dotweld_test
