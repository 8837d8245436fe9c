// Reduction: edge collapse and decimation of triangles and lines.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotpointqueue.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dotmeshmeasure.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotreduce_test {

// Sum of the triangles' areas signed by their winding seen from +z.
double SignedAreaZ(dotOctree* o) {
  double a = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(o, kDotAllLods); t;
       t = dotOctreeNextTriangle(kDotAllLods, t)) {
    const dotPoint *p = t->c[0]->point, *q = t->c[1]->point, *r = t->c[2]->point;
    a += 0.5 * ((double(q->x) - p->x) * (double(r->y) - p->y) -
                (double(q->y) - p->y) * (double(r->x) - p->x));
  }
  return a;
}

// An n x n grid of unit squares in the plane z = height(x, y).
template <typename Height>
void AddGrid(DotTestMesh& m, int n, float step, Height height) {
  std::vector<dotCoord*> v;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) v.push_back(m.v(i * step, j * step, height(i * step, j * step)));
  auto at = [&](int i, int j) { return v[size_t(j * (n + 1) + i)]; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      m.tri(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      m.tri(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
}

TEST(DotDecimate, FlatGridKeepsOnlyItsCorners) {
  DotTestMesh m;
  AddGrid(m, 4, 1, [](float, float) { return 0.0f; });
  dotGroupDecimateSetParameters(0, 0, 0.01f, 0.01f, 0.9962f);
  dotGroupDecimateTriangles(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 2);
  for (float x : {0, 4})
    for (float y : {0, 4}) EXPECT_TRUE(m.used(x, y));
  EXPECT_FALSE(m.used(2, 2));
  EXPECT_FALSE(m.used(2, 0));
  EXPECT_NEAR(SignedAreaZ(m.octree), 16.0, 1e-9);
  EXPECT_EQ(dotCurrentOperation, kDotOpNone);
}

TEST(DotDecimate, BumpAboveTheToleranceStays) {
  for (float tolerance : {0.01f, 0.5f}) {
    DotTestMesh m;
    AddGrid(m, 4, 1, [](float x, float y) { return x == 2 && y == 2 ? 0.1f : 0.0f; });
    dotGroupDecimateSetParameters(0, 0, tolerance, tolerance, 0.9962f);
    dotGroupDecimateTriangles(m.octree, kDotAllLods);
    EXPECT_EQ(m.used(2, 2, 0.1f), tolerance < 0.1f) << tolerance;
  }
}

TEST(DotDecimate, ColouredFansAreKept) {
  // The triangles left of x = 2 use a coloured vertex at the centre (2, 2).
  DotTestMesh m;
  const float red[4] = {1, 0, 0, 1};
  const float centre[3] = {2, 2, 0};
  dotCoord* coloured = dotOctreeGetCreateCoord(m.octree, kDotAttrColour, centre, nullptr, red, nullptr);
  std::vector<dotCoord*> v;
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) v.push_back(m.v(float(i), float(j)));
  auto at = [&](int i, int j, bool left) {
    return i == 2 && j == 2 && left ? coloured : v[size_t(j * 5 + i)];
  };
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const bool left = i < 2;
      m.tri(at(i, j, left), at(i + 1, j, left), at(i + 1, j + 1, left));
      m.tri(at(i, j, left), at(i + 1, j + 1, left), at(i, j + 1, left));
    }
  auto colouredTriangles = [&] {
    int n = 0;
    for (dotUse* u = dotUseFind(coloured->uses, kDotUseTriangle); u; u = dotUseFindNext(u, kDotUseTriangle)) ++n;
    return n;
  };
  const int before = colouredTriangles();
  ASSERT_EQ(before, 3);
  dotGroupDecimateSetParameters(0, 0, 0.01f, 0.01f, 0.9962f);
  dotGroupDecimateTriangles(m.octree, kDotAllLods);
  EXPECT_EQ(colouredTriangles(), before);
  EXPECT_FALSE(m.used(3, 3));  // the plain parts are still reduced
  EXPECT_NEAR(SignedAreaZ(m.octree), 16.0, 1e-6);
}

// A percentage target removes what it says, whatever the distance: a
// tolerance that every vertex of the grid lies within must not take the
// removal past the target.
TEST(DotDecimate, PercentageTargetStopsThere) {
  struct Case {
    float percentage, tolerance;
    int atMost, atLeast;
  };
  const Case cases[] = {{50, 0.001f, 64, 60}, {50, 10.0f, 64, 60}, {25, 10.0f, 96, 92}};
  for (const Case& c : cases) {
    DotTestMesh m;
    AddGrid(m, 8, 1, [](float x, float y) { return std::sin(x) * std::cos(y); });
    dotGroupDecimateSetParameters(kDotDecimPercentage, c.percentage, c.tolerance, c.tolerance, 0.9962f);
    dotGroupDecimateTriangles(m.octree, kDotAllLods);
    const int n = dotOctreeCountTriangles(m.octree, kDotAllLods);
    // Stops as soon as the target is reached: each removal takes a few.
    EXPECT_LE(n, c.atMost) << c.percentage << "% within " << c.tolerance;
    EXPECT_GE(n, c.atLeast) << c.percentage << "% within " << c.tolerance;
  }
}

// A cube of side 2 whose faces are 2 x 2 grids with per-face normals: each
// edge midpoint lies on a seam between two flat fans, each corner on three.
void AddSeamCube(DotTestMesh& m) {
  m.group->vertexKind = kDotAttrNormal;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      float n[3] = {0, 0, 0};
      n[axis] = side ? 1.0f : -1.0f;
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      dotCoord* v[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          float p[3];
          p[axis] = side ? 2.0f : 0.0f;
          p[u] = float(i);
          p[w] = float(j);
          v[i][j] = dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
        }
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          // u x w points along the axis: wind outwards on the far side.
          if (side) {
            m.tri(v[i][j], v[i + 1][j], v[i + 1][j + 1]);
            m.tri(v[i][j], v[i + 1][j + 1], v[i][j + 1]);
          } else {
            m.tri(v[i][j], v[i + 1][j + 1], v[i + 1][j]);
            m.tri(v[i][j], v[i][j + 1], v[i + 1][j + 1]);
          }
        }
    }
}

TEST(DotDecimate, CubeKeepsItsCornersAndEdges) {
  DotTestMesh m;
  AddSeamCube(m);
  ASSERT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 48);
  dotGroupDecimateSetParameters(0, 0, 0.01f, 0.01f, 0.9962f);
  dotGroupDecimateTriangles(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 12);
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(m.used((i & 1) * 2.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 2.0f : 0.0f));
  EXPECT_NEAR(DotSignedVolume(m.octree), 8.0, 1e-9);
}

TEST(DotDecimate, SmoothCreaseIsSplitAndSurvivesAsAnEdge) {
  // A roof: two planes meeting along y = 2, every vertex with the one
  // normal of its position (averaged on the ridge).
  DotTestMesh m;
  m.group->vertexKind = kDotAttrNormal;
  const float k = 1 / std::sqrt(2.0f);
  auto at = [&](int i, int j) {
    const float p[3] = {float(i), float(j), j <= 2 ? float(j) : float(4 - j)};
    float n[3] = {0, j < 2 ? -k : k, k};
    if (j == 2) n[1] = 0, n[2] = 1;
    return dotOctreeGetCreateCoord(m.octree, kDotAttrNormal, p, n, nullptr, nullptr);
  };
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      m.tri(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      m.tri(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  dotGroupDecimateSetParameters(0, 0, 0.01f, 0.01f, 0.9962f);
  dotGroupDecimateTriangles(m.octree, kDotAllLods);
  EXPECT_FALSE(m.used(2, 2, 2));  // a ridge vertex between two flat halves
  EXPECT_TRUE(m.used(0, 2, 2));
  EXPECT_TRUE(m.used(4, 2, 2));
  EXPECT_FALSE(m.used(1, 2, 2));
  EXPECT_FALSE(m.used(2, 1, 1));  // inside a flat half
  EXPECT_LT(dotOctreeCountTriangles(m.octree, kDotAllLods), 12);
  // Every triangle lies in one half: none crosses the ridge.
  for (dotTriangle* t = dotOctreeFirstTriangle(m.octree, kDotAllLods); t;
       t = dotOctreeNextTriangle(kDotAllLods, t)) {
    bool below = false, above = false;
    for (dotCoord* c : t->c) {
      below |= c->point->y < 2;
      above |= c->point->y > 2;
    }
    EXPECT_FALSE(below && above);
  }
}

// A unit sphere of nu x nv bands, its poles fans.
void AddSphere(DotTestMesh& m, int nu, int nv) {
  std::vector<dotCoord*> v;
  for (int j = 1; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double th = 2 * M_PI * i / nu, ph = M_PI * j / nv - M_PI / 2;
      v.push_back(m.v(float(std::cos(ph) * std::cos(th)), float(std::cos(ph) * std::sin(th)),
                      float(std::sin(ph))));
    }
  dotCoord* bottom = m.v(0, 0, -1);
  dotCoord* top = m.v(0, 0, 1);
  auto at = [&](int j, int i) { return v[size_t((j - 1) * nu + i % nu)]; };
  for (int i = 0; i < nu; ++i) {
    m.tri(bottom, at(1, i + 1), at(1, i));
    m.tri(top, at(nv - 1, i), at(nv - 1, i + 1));
  }
  for (int j = 1; j + 1 < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      m.tri(at(j, i), at(j, i + 1), at(j + 1, i + 1));
      m.tri(at(j, i), at(j + 1, i + 1), at(j + 1, i));
    }
}

void AddWave(DotTestMesh& m) {
  AddGrid(m, 16, 0.375f, [](float x, float y) { return 0.3f * std::sin(x * 0.7f) * std::cos(y * 0.5f); });
}

// The triangles of every group in list order (corner positions) and each
// triangle's neighbour entries (edge, flags and the neighbour's place in
// that order): what a later pass or a writer can see of the result.
std::vector<std::vector<float>> Structure(dotOctree* o) {
  std::vector<dotTriangle*> order;
  for (dotPolyform* pf = o->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      for (dotGroup* g = l->groups; g; g = g->next)
        for (dotTriangle* t = g->triangles; t; t = t->next) order.push_back(t);
  std::vector<std::vector<float>> out;
  for (dotTriangle* t : order) {
    std::vector<float> row;
    for (dotCoord* c : t->c) row.insert(row.end(), {c->point->x, c->point->y, c->point->z});
    for (dotNeighbour* n = t->neighbours; n; n = n->next) {
      const auto at = std::find(order.begin(), order.end(), n->tri) - order.begin();
      row.insert(row.end(), {float(n->edge), float(n->flags), float(at)});
    }
    for (dotCoord* c : t->c) {
      int use = 0;  // where the triangle sits in its corner's use list
      for (dotUse* u = c->uses; u && u->element != t; u = u->next) ++use;
      row.push_back(float(use));
    }
    out.push_back(row);
  }
  return out;
}

// The pass works on a compact copy of its levels and stores the result;
// where the copy cannot stand for the octree (a level whose near distance
// is the every-level value) it works on the octree itself. Both must leave
// the same triangles, neighbour entries and use lists.
TEST(DotDecimate, CopyAndOctreeAgree) {
  struct Case {
    const char* name;
    int32_t mode;
    float tolerance;
    bool normals;
  };
  const Case cases[] = {{"half", kDotDecimPercentage, 1e-5f, false},
                        {"tolerance", 0, 0.05f, false},
                        {"normals and a crease", 0, 0.05f, true}};
  for (const Case& c : cases) {
    DotTestMesh copy, direct;
    for (DotTestMesh* m : {&copy, &direct}) {
      // Two groups side by side, a noisy slope with a fold along x = 6.
      dotGroup* left = dotLodGetCreateGroup(m->level, reinterpret_cast<dappAppearance*>(m), 0);
      std::vector<dotCoord*> v;
      for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i) {
          const float bump = 0.02f * float((i * 7 + j * 13) % 5);
          const float p[3] = {float(i), float(j), (i > 6 ? float(i - 6) : 0.0f) + bump};
          const float k = 1 / std::sqrt(2.0f);
          const float n[3] = {i > 6 ? -k : 0.0f, 0, i > 6 ? k : 1.0f};
          v.push_back(dotOctreeGetCreateCoord(m->octree, c.normals ? kDotAttrNormal : 0, p, n, nullptr, nullptr));
        }
      auto at = [&](int i, int j) { return v[size_t(j * 11 + i)]; };
      for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
          dotGroup* g = i < 3 ? left : nullptr;
          m->tri(at(i, j), at(i + 1, j), at(i + 1, j + 1), g);
          m->tri(at(i, j), at(i + 1, j + 1), at(i, j + 1), g);
        }
    }
    // An empty level of the every-level distance: the copy declines.
    dotPolyform* extra = dotPolyformCreate();
    dotOctreeAddPolyform(direct.octree, extra);
    dotPolyformGetCreateLod(extra, kDotAllLods, -1, nullptr);
    for (DotTestMesh* m : {&copy, &direct}) {
      dotGroupDecimateSetParameters(c.mode, 50, c.tolerance, c.tolerance, 0.9962f);
      dotGroupDecimateTriangles(m->octree, kDotAllLods);
    }
    const int n = dotOctreeCountTriangles(copy.octree, kDotAllLods);
    EXPECT_LT(n, 200) << c.name;
    EXPECT_EQ(n, dotOctreeCountTriangles(direct.octree, kDotAllLods)) << c.name;
    EXPECT_TRUE(Structure(copy.octree) == Structure(direct.octree)) << c.name;
  }
}

// Each removal is measured against the mesh as it is then, by the point's
// distance from the average plane of its fans (and an open fan's distance
// from its boundary line). On the wave, curved at every point, and on the
// sphere a larger tolerance removes more and moves the result farther from
// the original (sampled both ways by an independent point-to-triangle
// measure), and the wave is left with no hole and no turned triangle. The
// distances of successive removals in one region may add up: the result
// is not held within the tolerance of the original.
TEST(DotDecimate, ToleranceGovernsTheRemovals) {
  struct Case {
    const char* name;
    void (*build)(DotTestMesh&);
    int triangles;
    float tolerance;
  };
  // The sphere's bands sag more than 0.01 over two steps.
  auto sphere = [](DotTestMesh& m) { AddSphere(m, 32, 16); };
  const Case cases[] = {{"wave", AddWave, 16 * 16 * 2, 0.002f},
                        {"wave", AddWave, 16 * 16 * 2, 0.01f},
                        {"wave", AddWave, 16 * 16 * 2, 0.05f},
                        {"sphere", sphere, 32 * 16 * 2 - 64, 0.025f},
                        {"sphere", sphere, 32 * 16 * 2 - 64, 0.05f}};
  const Case* previous = nullptr;
  int previousCount = 0;
  double previousDistance = 0;
  for (const Case& c : cases) {
    const float tolerance = c.tolerance;
    DotTestMesh original, m;
    c.build(original);
    c.build(m);
    ASSERT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), c.triangles);
    dotGroupDecimateSetParameters(0, 0, tolerance, tolerance, 0.9962f);
    dotGroupDecimateTriangles(m.octree, kDotAllLods);
    const int n = dotOctreeCountTriangles(m.octree, kDotAllLods);
    const double d = DotHausdorff(original.octree, m.octree, 4);
    EXPECT_LT(n, c.triangles) << c.name << " tolerance " << tolerance;
    EXPECT_GT(d, 0) << c.name << " tolerance " << tolerance;
    if (previous && previous->build == c.build) {
      EXPECT_LT(n, previousCount) << c.name << " tolerance " << tolerance;
      EXPECT_GT(d, previousDistance) << c.name << " tolerance " << tolerance;
    }
    previous = &c;
    previousCount = n;
    previousDistance = d;
    // Seen from above the wave still covers its square once: no hole, no
    // turned triangle.
    if (c.triangles == 16 * 16 * 2) {
      EXPECT_NEAR(SignedAreaZ(m.octree), 36.0, 1e-4);
    }
  }
}

// The largest distance from the unit sphere of the points sampled over
// every triangle.
double SphereDeviation(dotOctree* o) {
  constexpr int kDensity = 4;
  double worst = 0;
  for (const DotTri& t : DotTriangles(o))
    for (int i = 0; i <= kDensity; ++i)
      for (int j = 0; i + j <= kDensity; ++j) {
        const double u = double(i) / kDensity, v = double(j) / kDensity, w = 1 - u - v;
        double r2 = 0;
        for (int k = 0; k < 3; ++k) r2 += std::pow(w * t[0][k] + u * t[1][k] + v * t[2][k], 2);
        worst = std::max(worst, std::fabs(std::sqrt(r2) - 1));
      }
  return worst;
}

using DotSegment = std::array<std::array<double, 2>, 2>;

std::vector<DotSegment> Segments(dotOctree* o) {
  std::vector<DotSegment> out;
  for (dotPolyform* pf = o->polyforms; pf; pf = pf->next)
    for (dotLod* level = pf->levels; level; level = level->next)
      for (dotGroup* g = level->groups; g; g = g->next)
        for (dotLine* l = g->lines; l; l = l->next)
          out.push_back({{{l->c[0]->point->x, l->c[0]->point->y}, {l->c[1]->point->x, l->c[1]->point->y}}});
  return out;
}

// The sampled two-sided distance between the lines of two flat meshes.
double LineHausdorff(dotOctree* a, dotOctree* b) {
  auto oneWay = [](const std::vector<DotSegment>& from, const std::vector<DotSegment>& to) {
    double worst = 0;
    for (const DotSegment& s : from)
      for (int i = 0; i <= 8; ++i) {
        const double p[2] = {s[0][0] + (s[1][0] - s[0][0]) * i / 8, s[0][1] + (s[1][1] - s[0][1]) * i / 8};
        double best = 1e300;
        for (const DotSegment& t : to) {
          const double d[2] = {t[1][0] - t[0][0], t[1][1] - t[0][1]};
          const double len2 = d[0] * d[0] + d[1] * d[1];
          const double u = len2 > 0 ? std::clamp(((p[0] - t[0][0]) * d[0] + (p[1] - t[0][1]) * d[1]) / len2, 0.0, 1.0) : 0;
          best = std::min(best, std::hypot(p[0] - t[0][0] - u * d[0], p[1] - t[0][1] - u * d[1]));
        }
        worst = std::max(worst, best);
      }
    return worst;
  };
  const auto sa = Segments(a), sb = Segments(b);
  return std::max(oneWay(sa, sb), oneWay(sb, sa));
}

// A second pass starts from the error the earlier one spent: two passes at
// one tolerance leave the mesh within that tolerance of the one they were
// given. A second pass that started afresh measures only against the mesh
// the first one left, and their errors add up: on the noisy line it
// removes enough to leave the tolerance behind. The sphere is also held
// against the exact surface it was made from: within its chord height
// plus the tolerance.
TEST(DotDecimate, TwoPassesStayWithinTheToleranceOfTheOriginal) {
  enum Pass { kDecimate, kEdges };
  struct Case {
    const char* name;
    bool lines;
    Pass first, second;
    float tolerance;
  };
  const Case cases[] = {{"sphere, decimation twice", false, kDecimate, kDecimate, 0.1f},
                        {"sphere, edges then decimation", false, kEdges, kDecimate, 0.2f},
                        {"sphere, edges twice", false, kEdges, kEdges, 0.2f},
                        {"noisy line, decimation twice", true, kDecimate, kDecimate, 0.1f}};
  for (const Case& c : cases) {
    DotTestMesh original, m;
    for (DotTestMesh* x : {&original, &m}) {
      if (!c.lines) {
        AddSphere(*x, 32, 16);
        continue;
      }
      // A slow wave with noise of its own size at every point.
      std::vector<dotCoord*> v;
      uint32_t seed = 6;
      for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double noise = ((seed >> 8) % 2001) / 1000.0 - 1;
        v.push_back(x->v(float(i), float(0.3 * std::sin(0.3 * i) + 0.05 * noise)));
      }
      for (size_t i = 0; i + 1 < v.size(); ++i) dotGroupCreateLine(x->octree, x->group, v[i], v[i + 1]);
    }
    auto count = [&] {
      return c.lines ? dotOctreeCountLines(m.octree, kDotAllLods) : dotOctreeCountTriangles(m.octree, kDotAllLods);
    };
    const int n0 = count();
    for (Pass pass : {c.first, c.second}) {
      if (pass == kDecimate) {
        dotGroupDecimateSetParameters(0, 0, c.tolerance, c.tolerance, 0.9962f);
        if (c.lines)
          dotGroupDecimateLines(m.octree, kDotAllLods);
        else
          dotGroupDecimateTriangles(m.octree, kDotAllLods);
      } else {
        dotGroupEdgeReduceSetDistance(c.tolerance);
        if (c.lines)
          dotGroupEdgeReduceLines(m.octree, kDotAllLods);
        else
          dotGroupEdgeReduceTriangles(m.octree, kDotAllLods);
      }
    }
    EXPECT_LT(count(), n0) << c.name;
    const double d = c.lines ? LineHausdorff(original.octree, m.octree) : DotHausdorff(original.octree, m.octree, 4);
    EXPECT_LE(d, c.tolerance) << c.name;
    if (!c.lines) {
      EXPECT_LE(SphereDeviation(m.octree), SphereDeviation(original.octree) + c.tolerance) << c.name;
    }
  }
}

// A mesh as positions and an index list, as a caller without an octree
// holds it.
struct DotIndexed {
  std::vector<float> xyz;
  std::vector<uint32_t> index;
};

// The triangles of the octree, each corner a vertex of its own (a soup), or
// with equal positions numbered once.
DotIndexed IndexedOf(dotOctree* o, bool soup) {
  DotIndexed m;
  std::vector<std::array<double, 3>> seen;
  for (const DotTri& t : DotTriangles(o))
    for (const auto& c : t) {
      size_t i = seen.size();
      if (!soup) i = size_t(std::find(seen.begin(), seen.end(), c) - seen.begin());
      if (i == seen.size()) {
        seen.push_back(c);
        m.xyz.insert(m.xyz.end(), {float(c[0]), float(c[1]), float(c[2])});
      }
      m.index.push_back(uint32_t(i));
    }
  return m;
}

// The index list's triangles put into a test mesh's octree, to measure.
void AddIndexed(DotTestMesh& m, const DotIndexed& in) {
  for (size_t i = 0; i + 2 < in.index.size(); i += 3) {
    dotCoord* c[3];
    for (int k = 0; k < 3; ++k) {
      const float* p = &in.xyz[3 * in.index[i + size_t(k)]];
      c[k] = m.v(p[0], p[1], p[2]);
    }
    m.tri(c[0], c[1], c[2]);
  }
}

int64_t DecimateIndexed(DotIndexed& m) {
  std::vector<uint32_t> out(m.index.size(), 0xdeadbeef);
  const int64_t n = dotMeshDecimateTriangles(m.xyz.data(), m.xyz.size() / 3, m.index.data(), m.index.size(),
                                             out.data());
  if (n >= 0) m.index.assign(out.begin(), out.begin() + n);
  return n;
}

// Decimating the index list makes the octree pass's choices on the same
// mesh, so it moves as far from the original as that pass, stops at the
// percentage target and leaves no hole or turned triangle; a triangle soup
// is the same mesh once its equal positions are shared.
TEST(DotDecimateIndexed, MakesTheOctreePassChoicesAndKeepsTheTarget) {
  struct Case {
    const char* name;
    void (*build)(DotTestMesh&);
    int32_t mode;
    float tolerance;
    bool soup;
  };
  auto sphere = [](DotTestMesh& m) { AddSphere(m, 32, 16); };
  const Case cases[] = {{"wave", AddWave, 0, 0.01f, false},
                        {"wave as a soup", AddWave, 0, 0.01f, true},
                        {"wave, half", AddWave, kDotDecimPercentage, 1e-5f, false},
                        {"sphere", sphere, 0, 0.05f, false},
                        {"sphere, half", sphere, kDotDecimPercentage, 1e-5f, true}};
  for (const Case& c : cases) {
    DotTestMesh original, octree;
    c.build(original);
    c.build(octree);
    DotIndexed in = IndexedOf(original.octree, c.soup);
    const int n0 = int(in.index.size() / 3);
    dotGroupDecimateSetParameters(c.mode, 50, c.tolerance, c.tolerance, 0.9962f);
    dotGroupDecimateTriangles(octree.octree, kDotAllLods);
    ASSERT_GE(DecimateIndexed(in), 0) << c.name;
    const int n = int(in.index.size() / 3);
    DotTestMesh result;
    AddIndexed(result, in);
    EXPECT_EQ(dotOctreeCountTriangles(result.octree, kDotAllLods), n) << c.name << ": a degenerate triangle";
    const int byOctree = dotOctreeCountTriangles(octree.octree, kDotAllLods);
    if (c.mode & kDotDecimPercentage) {
      EXPECT_LE(n, n0 / 2) << c.name;
      EXPECT_GE(n, n0 / 2 - 4) << c.name;
    } else {
      // As far from the original as the octree pass's result.
      const double byOctreeDistance = DotHausdorff(original.octree, octree.octree, 4);
      EXPECT_LE(DotHausdorff(original.octree, result.octree, 4), byOctreeDistance * 1.1 + 1e-6) << c.name;
      // Another order of equal keys may pick other vertices, not many more.
      EXPECT_LE(n, byOctree + byOctree / 10) << c.name;
      EXPECT_LT(n, n0) << c.name;
    }
    if (c.build == AddWave) {
      EXPECT_NEAR(SignedAreaZ(result.octree), 36.0, 1e-4) << c.name;
    } else {
      EXPECT_NEAR(DotSignedVolume(result.octree), DotSignedVolume(octree.octree), 0.05) << c.name;
    }
  }
}

TEST(DotDecimateIndexed, FlatGridKeepsItsCornersAndBadInputIsRefused) {
  DotTestMesh grid;
  AddGrid(grid, 4, 1, [](float, float) { return 0.0f; });
  DotIndexed flat = IndexedOf(grid.octree, false);
  // A triangle with two corners at one position is dropped, as the octree
  // refuses it.
  flat.index.insert(flat.index.end(), {0, 0, 1});
  dotGroupDecimateSetParameters(0, 0, 0.01f, 0.01f, 0.9962f);
  ASSERT_EQ(DecimateIndexed(flat), 6);
  DotTestMesh result;
  AddIndexed(result, flat);
  for (float x : {0, 4})
    for (float y : {0, 4}) EXPECT_TRUE(result.used(x, y));
  EXPECT_NEAR(SignedAreaZ(result.octree), 16.0, 1e-9);

  struct Bad {
    const char* name;
    uint32_t index;
    float x;
  };
  const Bad bad[] = {{"index past the vertices", 3, 0}, {"not a number", 2, std::nanf("")},
                     {"infinite", 2, INFINITY}};
  for (const Bad& b : bad) {
    DotIndexed m{{0, 0, 0, 1, 0, 0, b.x, 1, 0}, {0, 1, b.index}};
    const std::vector<uint32_t> before = m.index;
    EXPECT_EQ(DecimateIndexed(m), -1) << b.name;
    EXPECT_EQ(m.index, before) << b.name;
  }
  DotIndexed empty;
  EXPECT_EQ(DecimateIndexed(empty), 0);
}

// Collapsing edges moves a point by the edge length at most; collapses in
// one region add up only while the total stays within the distance.
TEST(DotEdgeReduce, CollapsesStayWithinTheDistanceOfTheOriginal) {
  for (float distance : {0.1f, 0.4f, 0.8f}) {
    DotTestMesh original, m;
    AddWave(original);
    AddWave(m);
    dotGroupEdgeReduceSetDistance(distance);
    dotGroupEdgeReduceTriangles(m.octree, kDotAllLods);
    const int n = dotOctreeCountTriangles(m.octree, kDotAllLods);
    const double d = DotHausdorff(original.octree, m.octree, 4);
    EXPECT_LE(d, distance) << "distance " << distance << " triangles " << n;
    if (distance >= 0.4f) {
      EXPECT_LT(n, 16 * 16 * 2) << distance;
    }
  }
}

TEST(DotDecimate, LinesBetweenCollinearNeighboursMerge) {
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  dotCoord* b = m.v(1, 0.001f);
  dotCoord* c = m.v(2, 0);
  dotCoord* d = m.v(2, 1);
  dotCoord* e = m.v(3, 0);
  dotGroupCreateLine(m.octree, m.group, a, b);
  dotGroupCreateLine(m.octree, m.group, b, c);
  dotGroupCreateLine(m.octree, m.group, c, d);  // c has three lines
  dotGroupCreateLine(m.octree, m.group, c, e);
  dotGroupCreateLine(m.octree, m.group, e, m.v(4, 0.5f));  // far off the line: stays
  dotGroupCreateLine(m.octree, m.group, m.v(4, 0.5f), m.v(5, 0));
  dotGroupDecimateSetParameters(0, 0, 0.01f, 0.01f, 0.9962f);
  dotGroupDecimateLines(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountLines(m.octree, kDotAllLods), 5);
  EXPECT_FALSE(m.used(1, 0.001f, 0, kDotUseLine));
  EXPECT_TRUE(m.used(2, 0, 0, kDotUseLine));
  EXPECT_TRUE(m.used(4, 0.5f, 0, kDotUseLine));
}

TEST(DotEdgeReduce, TheCornerLikeEndSurvives) {
  // A hexagonal fan round a with one ring point b pulled in to 0.5: b lies
  // on the boundary (smaller angle sum) and a is joined into it.
  DotTestMesh m;
  dotCoord* a = m.v(0, 0);
  std::vector<dotCoord*> ring;
  for (int i = 0; i < 6; ++i) {
    const double th = M_PI / 3 * i;
    const float r = i == 0 ? 0.5f : 1.0f;
    ring.push_back(m.v(float(r * std::cos(th)), float(r * std::sin(th))));
  }
  for (int i = 0; i < 6; ++i) m.tri(a, ring[size_t(i)], ring[size_t((i + 1) % 6)]);
  dotGroupEdgeReduceSetDistance(0.6f);
  float d2;
  EXPECT_EQ(dotPointNearestNeighbour(kDotAllLods, a->point, &d2), ring[0]->point);
  EXPECT_FLOAT_EQ(d2, 0.25f);
  EXPECT_NEAR(dotPointAngleSum(kDotAllLods, a->point), 2 * M_PI, 1e-5);
  dotGroupEdgeReduceTriangles(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 4);
  EXPECT_FALSE(m.used(0, 0));
  EXPECT_TRUE(m.used(0.5f, 0));
  // The outline is unchanged: four unit triangles and two of half a side.
  EXPECT_NEAR(SignedAreaZ(m.octree), 5 * std::sqrt(3.0) / 4, 1e-5);
}

TEST(DotEdgeReduce, NothingShortOrNothingThereChangesNothing) {
  DotTestMesh m;
  dotGroupEdgeReduceSetDistance(0.6f);
  dotGroupEdgeReduceTriangles(m.octree, kDotAllLods);  // empty: returns at once
  dotGroupEdgeReduceLines(m.octree, kDotAllLods);
  AddGrid(m, 3, 1, [](float, float) { return 0.0f; });
  dotGroupEdgeReduceTriangles(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountTriangles(m.octree, kDotAllLods), 18);
}

TEST(DotEdgeReduce, LinesJoinIntoThePointWhereMoreMeet) {
  DotTestMesh m;
  dotCoord* c = m.v(0, 0);
  dotGroupCreateLine(m.octree, m.group, c, m.v(0.3f, 0));
  dotGroupCreateLine(m.octree, m.group, m.v(0.3f, 0), m.v(2, 0));
  dotGroupCreateLine(m.octree, m.group, c, m.v(0, 2));
  dotGroupCreateLine(m.octree, m.group, c, m.v(-2, 0));
  dotGroupEdgeReduceSetDistance(0.5f);
  dotGroupEdgeReduceLines(m.octree, kDotAllLods);
  EXPECT_EQ(dotOctreeCountLines(m.octree, kDotAllLods), 3);
  EXPECT_FALSE(m.used(0.3f, 0, 0, kDotUseLine));
  EXPECT_TRUE(m.used(0, 0, 0, kDotUseLine));
}


// Removal order: the pass serves its candidates by the largest error of
// their loops, measured when their turn comes. Driven by hand on the
// octree, each candidate taken from the queue is removed exactly when its
// loops' error is at most the smallest key still waiting (else it goes
// back under that error); the pass on its compact copy removes the same
// points in the same order, so it leaves the same mesh. On a sphere the
// refill of a curved ring parts from the old fan farther than the plane
// measure shows: a key that counted that too would serve points in
// another order.
TEST(DotDecimate, RemovalOrderFollowsTheLoopError) {
  const float tolerance = 0.05f;
  DotTestMesh byHand, pass;
  AddSphere(byHand, 24, 12);
  AddSphere(pass, 24, 12);
  const int n0 = dotOctreeCountTriangles(byHand.octree, kDotAllLods);
  dotGroupDecimateSetParameters(0, 0, tolerance, tolerance, 0.9962f);
  dotGroupDecimateTriangles(pass.octree, kDotAllLods);
  dotOctreeClearStrips(byHand.octree, kDotAllLods, kDotClearTriangles);
  dotOctreeClearTriangleMarks(byHand.octree, kDotAllLods);
  dotPointQueueInit();
  dotVoxelQueueDecimation(byHand.octree, kDotAllLods, dotOctreeRoot(byHand.octree), kDotDecimQueue);
  int removed = 0, requeued = 0, taken = 0;
  float lastRemoved = 0;
  while (!dotPointQueueEmpty() && dotPointQueueFirstKey() < 1) {
    dotPoint* p = dotPointQueuePop();
    ++taken;
    float error = 0;
    dotVertexLoop* loops = dotPointBuildLoops(kDotAllLods, p, 0, &error);
    const bool removable = loops != nullptr;
    dotLoopsFree(loops);
    const bool first = dotPointQueueEmpty() || dotPointQueueFirstKey() >= error;
    const int before = dotOctreeCountTriangles(byHand.octree, kDotAllLods);
    const int r = dotPointDecimateStep(kDotDecimRemoveNow | kDotDecimQueue, p, byHand.octree, kDotAllLods);
    const bool gone = dotOctreeCountTriangles(byHand.octree, kDotAllLods) < before;
    if (!removable) {
      EXPECT_EQ(r, -1) << "taken " << taken;
      continue;
    }
    if (first) {
      // Removed, unless its hole could not be filled (the mesh unchanged).
      EXPECT_TRUE(gone || r == -1) << "taken " << taken << ": error " << error << " was not removed";
      if (gone) {
        ++removed;
        lastRemoved = error;
      }
    } else {
      EXPECT_FALSE(gone) << "taken " << taken << ": removed while a smaller key " << dotPointQueueFirstKey()
                         << " waited";
      EXPECT_EQ(r, 0);
      ++requeued;
    }
  }
  dotPointQueueFree();
  EXPECT_GT(removed, 20);
  EXPECT_GT(requeued, 0);
  EXPECT_LE(lastRemoved, 1);
  const int n = dotOctreeCountTriangles(byHand.octree, kDotAllLods);
  EXPECT_LT(n, n0);
  EXPECT_EQ(n, dotOctreeCountTriangles(pass.octree, kDotAllLods));
  EXPECT_TRUE(Structure(byHand.octree) == Structure(pass.octree));
}

}  // namespace dotreduce_test
