// Polygon triangulation: the flags and their edge cases, and an
// independent check of area, orientation and containment on polygons with
// holes (cut in through a narrow slit), combs and spirals.
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dottestmesh.h"

namespace dotpolygon_test {

using Ring = std::vector<std::pair<double, double>>;

struct Poly : DotTestMesh {
  std::vector<dotCoord*> loop;
  std::vector<double> planar;
  explicit Poly(const Ring& ring, float z = 0) {
    for (auto [x, y] : ring) {
      loop.push_back(v(float(x), float(y), z));
      planar.push_back(x);
      planar.push_back(y);
    }
  }
  int Run(int flags, bool withPlanar = true, const double* normal = nullptr,
          dotTriangle** chain = nullptr) {
    return dotGroupAddPolygon(octree, flags, group, int(loop.size()), loop.data(),
                              withPlanar ? planar.data() : nullptr, normal, chain);
  }
};

double Shoelace(const Ring& r) {
  double a = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    auto [x0, y0] = r[i];
    auto [x1, y1] = r[(i + 1) % r.size()];
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;
}

bool Inside(const Ring& r, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    auto [xi, yi] = r[i];
    auto [xj, yj] = r[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The triangles cover the ring exactly: n - 2 of them, each wound as the
// ring, each inside it, their areas summing to the ring's.
void ExpectExactCover(Poly& p, const Ring& ring, const char* what) {
  const double area = Shoelace(ring);
  double sum = 0;
  int count = 0;
  for (dotTriangle* t = p.group->triangles; t; t = t->next, ++count) {
    const dotPoint *a = t->c[0]->point, *b = t->c[1]->point, *c = t->c[2]->point;
    const double s = 0.5 * ((double(b->x) - a->x) * (double(c->y) - a->y) -
                            (double(c->x) - a->x) * (double(b->y) - a->y));
    EXPECT_GT(s * area, 0) << what << ": triangle wound against the outline";
    sum += s;
    const double cx = (double(a->x) + b->x + c->x) / 3, cy = (double(a->y) + b->y + c->y) / 3;
    EXPECT_TRUE(Inside(ring, cx, cy)) << what << ": triangle outside at " << cx << "," << cy;
  }
  EXPECT_EQ(count, int(ring.size()) - 2) << what;
  EXPECT_NEAR(sum, area, 1e-4 * std::fabs(area)) << what;
}

Ring SquareWithHole(double slit) {
  // Outer 0..10 counter-clockwise, entering the hole 4..6 along a slit at y = 5.
  return {{0, 0},         {10, 0}, {10, 10}, {0, 10}, {0, 5 + slit}, {4, 5 + slit},
          {4, 6},         {6, 6},  {6, 4},   {4, 4},  {4, 5 - slit}, {0, 5 - slit}};
}

Ring Comb(int teeth) {
  Ring r = {{0, 0}};
  for (int i = 0; i < teeth; ++i) {
    r.push_back({2.0 * i + 1, 0});
    r.push_back({2.0 * i + 1, 5});
    r.push_back({2.0 * i + 2, 5});
    r.push_back({2.0 * i + 2, 0});
  }
  r.push_back({2.0 * teeth + 1, 0});
  r.push_back({2.0 * teeth + 1, -1});
  r.push_back({0, -1});
  return r;
}

Ring Spiral(int turns) {
  Ring outer, inner;
  for (int i = 0; i <= turns * 12; ++i) {
    const double a = i * 3.14159265358979 / 6, rad = 1 + 0.3 * i;
    outer.push_back({(rad + 0.2) * std::cos(a), (rad + 0.2) * std::sin(a)});
    inner.push_back({rad * std::cos(a), rad * std::sin(a)});
  }
  Ring r(outer.begin(), outer.end());
  r.insert(r.end(), inner.rbegin(), inner.rend());
  return r;
}

Ring Star(int points) {
  Ring r;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = i * 3.14159265358979 / points, rad = i % 2 ? 1.0 : 3.0;
    r.push_back({rad * std::cos(a), rad * std::sin(a)});
  }
  return r;
}

TEST(DotPolygon, CoversPolygonsExactly) {
  const struct {
    const char* what;
    Ring ring;
  } cases[] = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"L hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
      {"square with a hole", SquareWithHole(0.01)},
      {"clockwise square with a hole", [] {
         Ring r = SquareWithHole(0.05);
         return Ring(r.rbegin(), r.rend());
       }()},
      {"comb", Comb(8)},
      {"spiral", Spiral(3)},
      {"star", Star(9)},
  };
  for (const auto& c : cases) {
    Poly p(c.ring);
    EXPECT_EQ(p.Run(0), 0) << c.what;
    ExpectExactCover(p, c.ring, c.what);
    // Projected from 3D (no planar coordinates) the result is the same.
    Poly q(c.ring, 2.0f);
    EXPECT_EQ(q.Run(0, false), 0) << c.what;
    ExpectExactCover(q, c.ring, c.what);
  }
}

TEST(DotPolygon, ReverseFlagAndChain) {
  Poly p({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  dotTriangle* chain = nullptr;
  ASSERT_EQ(p.Run(kDotPolyReverse, true, nullptr, &chain), 0);
  int n = 0;
  for (dotTriangle* t = chain; t; t = t->chain, ++n) EXPECT_EQ(t->normal[2], -1.0f);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(p.group->triangleCount, 2);
}

TEST(DotPolygon, RepeatsAndDegenerateLoops) {
  // The closing repeat is dropped.
  Poly closed({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  EXPECT_EQ(closed.Run(0), 0);
  EXPECT_EQ(closed.group->triangleCount, 2);
  // A loop that touches itself: fails, or is split into two loops.
  const Ring bowtie = {{0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}, {-1, 1}, {1, 1}, {0, 1}};
  Poly strict(bowtie);
  EXPECT_EQ(strict.Run(0), -1);
  Poly tolerant(bowtie);
  EXPECT_EQ(tolerant.Run(kDotPolyTolerant), 0);
  EXPECT_EQ(tolerant.group->triangleCount, 4);
  // Collinear points have no normal to project on.
  Poly line({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  EXPECT_EQ(line.Run(0, false), -1);
  EXPECT_EQ(line.group->triangleCount, 0);
  // A repeated vertex in the middle fails without the tolerant flag.
  Poly repeat({{0, 0}, {1, 0}, {1, 0}, {1, 1}});
  repeat.loop[2] = repeat.loop[1];
  EXPECT_EQ(repeat.Run(0), -1);
  EXPECT_EQ(repeat.Run(kDotPolyTolerant), 0);
  EXPECT_EQ(repeat.group->triangleCount, 1);
}

TEST(DotPolygon, AuthoritativePlanarCoordinatesKeepRepeats) {
  // A pentagon whose fourth vertex is the third again (a grid corner met
  // twice): planar coordinates rule, the repeat stays in the loop and the
  // triangle that would use it twice is skipped.
  Poly p({{0, 0}, {2, 0}, {2, 1}, {2, 1}, {0, 1}});
  p.loop[3] = p.loop[2];
  EXPECT_EQ(p.Run(0), -1);
  EXPECT_EQ(p.group->triangleCount, 0);
  EXPECT_EQ(p.Run(kDotPolyPlanarExact), 0);
  EXPECT_EQ(p.group->triangleCount, 2);
  for (dotTriangle* t = p.group->triangles; t; t = t->next) EXPECT_EQ(t->normal[2], 1.0f);
  EXPECT_EQ(p.octree->refusedTriangles, 0);
}

TEST(DotPolygon, NormalAgainstTheWinding) {
  const double down[3] = {0, 0, -1};
  Poly strict({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(strict.Run(0, true, down), -1);
  EXPECT_EQ(strict.group->triangleCount, 0);
  Poly removed({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(removed.Run(kDotPolyTolerant | kDotPolyRelaxed, true, down), 0);
  EXPECT_EQ(removed.group->triangleCount, 0);
  Poly test({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_EQ(test.Run(kDotPolyTestOnly, true, down), -1);
  const double up[3] = {0, 0, 1};
  EXPECT_EQ(test.Run(kDotPolyTestOnly, true, up), 0);
  EXPECT_EQ(test.group->triangleCount, 0);
}

TEST(DotPolygon, SegmentContactCodes) {
  const double a[2] = {0, 0}, b[2] = {2, 0};
  const struct {
    double q0[2], q1[2];
    int code;
  } cases[] = {
      {{1, -1}, {1, 1}, 5},  {{0, -1}, {0, 1}, 1},  {{2, -1}, {2, 1}, 2},
      {{1, 0}, {1, 1}, 3},   {{1, -1}, {1, 0}, 4},  {{3, -1}, {3, 1}, 0},
      {{0, 1}, {2, 1}, 0},   {{1.9, -1}, {1.9, 1}, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(dotSegmentsIntersect2D(a, b, c.q0, c.q1), c.code);
}

TEST(DotPolygon, ReclassifiesBoundaryStatus) {
  // Both loops run between two status-1 vertices; the status-2 vertex left
  // of the chord (0, 0)-(2, 0) takes the set status, the one right of it
  // keeps its own.
  dotPolygonSetReclassifyStatus(7);
  const int before = dotPolygonReclassifiedCount();
  Poly left({{0, 0}, {1, 1}, {2, 0}});
  Poly right({{0, 0}, {1, -1}, {2, 0}});
  for (Poly* p : {&left, &right}) {
    p->loop[0]->point->mark = 1;
    p->loop[2]->point->mark = 1;
    p->loop[1]->point->mark = 2;
    p->Run(kDotPolyReclassify | kDotPolyTolerant);
  }
  EXPECT_EQ(left.loop[1]->point->mark, 7);
  EXPECT_EQ(right.loop[1]->point->mark, 2);
  EXPECT_EQ(dotPolygonReclassifiedCount() - before, 1);
  // Relaxed: one status-1 end is enough, and the chord parameter may run
  // past the ends.
  Poly relaxed({{0, 0}, {2.6, 1}, {2, 0}});
  relaxed.loop[0]->point->mark = 1;
  relaxed.loop[1]->point->mark = 2;
  relaxed.Run(kDotPolyReclassify);
  EXPECT_EQ(relaxed.loop[1]->point->mark, 2);
  relaxed.Run(kDotPolyReclassify | kDotPolyRelaxed);
  EXPECT_EQ(relaxed.loop[1]->point->mark, 7);
}

}  // namespace dotpolygon_test
