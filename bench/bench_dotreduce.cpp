// Mesh reduction benchmark: vertex decimation of the mesh library beside
// meshoptimizer's simplifier on the same meshes, printed side by side:
// time of the reduction alone, triangles reached and the two-sided
// distance to the original (sampled at the corners and centroids of both
// meshes, measured after the timing).
//
// Meshes: a wavy height field (64 x 64 quads, 8,192 triangles, 6 x 6
// across) and a UV sphere of radius 1 (64 x 32 bands, 3,968 triangles).
// Two settings each:
//   - to a tolerance: ours removes what lies within the tolerance of its
//     neighbours' plane; meshoptimizer gets the same tolerance relative to
//     the mesh's extent and no triangle target;
//   - to half the triangles: ours in percentage mode (with a tolerance of
//     a millionth of the extent, since candidates within the tolerance are
//     removed whatever the target), meshoptimizer with half the indices as
//     its target and no error bound.
// Ours measures each removal against the mesh as it is then (the point's
// distance from the average planes of its fans); meshoptimizer keeps a
// quadric of the original.
// Our time includes putting the triangles into an octree (the model the
// passes work on); meshoptimizer starts from an index list. The terrains
// are also halved from their index lists (dotMeshDecimateTriangles), as
// meshoptimizer is given them. Both are timed in CPU time of the thread
// (the machine this runs on is shared), and each comparison prints the
// spread of its per-round ratios.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/benchratio.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotreduce.h"
#include "viz/viz_adapters/src/lodex/libdot/tests/dotmeshmeasure.h"

namespace {

struct Mesh {
  std::vector<float> xyz;
  std::vector<unsigned> index;
  float extent = 0;
};

Mesh Wave() {
  Mesh m;
  const int n = 64;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = 6.0f * i / n, y = 6.0f * j / n;
      m.xyz.insert(m.xyz.end(), {x, y, 0.3f * std::sin(0.7f * x) * std::cos(0.5f * y)});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const unsigned a = unsigned(j * (n + 1) + i), b = a + 1, c = a + unsigned(n) + 2, d = a + unsigned(n) + 1;
      m.index.insert(m.index.end(), {a, b, c, a, c, d});
    }
  m.extent = 6;
  return m;
}

// A terrain: a height field of n x n quads (2 n^2 triangles) over 100 x
// 100 units, its heights summed from four octaves of smoothed value noise
// (hills of about 10 units down to bumps of about 1), with the diagonals
// alternating so that no direction is favoured.
Mesh Terrain(int n) {
  auto hash = [](int x, int y, int octave) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(octave) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return float(h & 0xffffff) / float(0xffffff);
  };
  auto noise = [&](float x, float y, int octave) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = hash(ix, iy, octave), b = hash(ix + 1, iy, octave);
    const float c = hash(ix, iy + 1, octave), d = hash(ix + 1, iy + 1, octave);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
  };
  Mesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = 100.0f * float(i) / float(n), y = 100.0f * float(j) / float(n);
      float z = 0, amplitude = 10, scale = 1.0f / 25;
      for (int octave = 0; octave < 4; ++octave, amplitude *= 0.4f, scale *= 2.5f)
        z += amplitude * noise(x * scale, y * scale, octave);
      m.xyz.insert(m.xyz.end(), {x, y, z});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const unsigned a = unsigned(j * (n + 1) + i), b = a + 1, c = a + unsigned(n) + 2, d = a + unsigned(n) + 1;
      if ((i + j) % 2)
        m.index.insert(m.index.end(), {a, b, c, a, c, d});
      else
        m.index.insert(m.index.end(), {a, b, d, b, c, d});
    }
  m.extent = 100;
  return m;
}

Mesh Sphere() {
  Mesh m;
  const int nu = 64, nv = 32;
  m.xyz.insert(m.xyz.end(), {0, 0, -1});
  for (int j = 1; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double th = 2 * M_PI * i / nu, ph = M_PI * j / nv - M_PI / 2;
      m.xyz.insert(m.xyz.end(), {float(std::cos(ph) * std::cos(th)), float(std::cos(ph) * std::sin(th)),
                                 float(std::sin(ph))});
    }
  m.xyz.insert(m.xyz.end(), {0, 0, 1});
  const unsigned top = unsigned(m.xyz.size() / 3 - 1);
  auto at = [&](int j, int i) { return unsigned(1 + (j - 1) * nu + (i % nu)); };
  for (int i = 0; i < nu; ++i) m.index.insert(m.index.end(), {0, at(1, i + 1), at(1, i)});
  for (int j = 1; j + 1 < nv; ++j)
    for (int i = 0; i < nu; ++i)
      m.index.insert(m.index.end(), {at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j, i), at(j + 1, i + 1), at(j + 1, i)});
  for (int i = 0; i < nu; ++i) m.index.insert(m.index.end(), {top, at(nv - 1, i), at(nv - 1, i + 1)});
  m.extent = 2;
  return m;
}

dotOctree* Octree(const Mesh& m, const std::vector<unsigned>& index) {
  dotOctree* o = dotOctreeCreate();
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(o, pf);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
  for (size_t i = 0; i < index.size(); i += 3) {
    dotCoord* c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = dotOctreeGetCreateCoord(o, 0, &m.xyz[3 * index[i + size_t(k)]], nullptr, nullptr, nullptr);
    dotGroupCreateTriangle(o, g, c[0], c[1], c[2]);
  }
  return o;
}

// A digest (FNV-1a) of what a later pass or a writer sees of the result:
// every group's triangles in list order with their corner positions, each
// triangle's neighbour entries (edge, flags, the neighbour's place in that
// order) and its place in each corner's use list. A change made only for
// speed must print the same digest.
uint64_t Digest(dotOctree* o) {
  std::vector<dotTriangle*> order;
  std::unordered_map<const dotTriangle*, uint32_t> place;
  for (dotPolyform* pf = o->polyforms; pf; pf = pf->next)
    for (dotLod* l = pf->levels; l; l = l->next)
      for (dotGroup* g = l->groups; g; g = g->next)
        for (dotTriangle* t = g->triangles; t; t = t->next) {
          place.emplace(t, uint32_t(order.size()));
          order.push_back(t);
        }
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](const void* data, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ull;
  };
  for (dotTriangle* t : order) {
    for (dotCoord* c : t->c) mix(&c->point->x, 3 * sizeof(float));
    for (dotNeighbour* n = t->neighbours; n; n = n->next) {
      const auto at = place.find(n->tri);
      const uint32_t entry[3] = {n->edge, n->flags, at == place.end() ? ~0u : at->second};
      mix(entry, sizeof entry);
    }
    for (dotCoord* c : t->c) {
      uint32_t use = 0;
      for (dotUse* u = c->uses; u && u->element != t; u = u->next) ++use;
      mix(&use, sizeof use);
    }
  }
  return h;
}

// Decimates the mesh in rounds beside meshoptimizer and reports the times,
// the triangles each reached and the two distances. setting: 0 tight
// tolerance, 1 loose tolerance, 2 half the triangles.
void Decimate(benchmark::State& state, const Mesh& mesh, const std::string& name, int setting,
              const char* goal) {
  const float relative = setting == 0 ? 0.001f : 0.005f;
  const float tolerance = setting == 2 ? 1e-6f * mesh.extent : relative * mesh.extent;
  const size_t target = setting == 2 ? mesh.index.size() / 2 : 0;
  benchratio::Rounds rounds;
  std::vector<unsigned> simplified(mesh.index.size());
  size_t simplifiedCount = 0;
  float meshoptError = 0;
  dotOctree* ours = nullptr;
  std::vector<dotOctree*> made;  // all but the last round's result
  for (auto _ : state) {
    // Results are freed off the clock: the reference keeps its output in a
    // buffer made once.
    for (dotOctree* o : made) dotOctreeFree(o);
    made.clear();
    auto [a, b] = benchratio::TimeBothCpu(
        [&] {
          if (ours) made.push_back(ours);
          ours = Octree(mesh, mesh.index);
          dotGroupDecimateSetParameters(setting == 2 ? kDotDecimPercentage : 0, 50, tolerance, tolerance,
                                        0.9962f);
          dotGroupDecimateTriangles(ours, kDotAllLods);
        },
        [&] {
          simplifiedCount = meshopt_simplify(simplified.data(), mesh.index.data(), mesh.index.size(),
                                             mesh.xyz.data(), mesh.xyz.size() / 3, 12, target,
                                             setting == 2 ? 1.0f : relative, 0, &meshoptError);
        });
    rounds.Add(a, b, 1e3);
  }
  for (dotOctree* o : made) dotOctreeFree(o);
  const auto start = std::chrono::steady_clock::now();
  dotOctree* original = Octree(mesh, mesh.index);
  const double buildMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  simplified.resize(simplifiedCount);
  dotOctree* theirs = Octree(mesh, simplified);
  // Corners, edge midpoints and centres of both meshes against the other.
  const double oursError = DotHausdorff(original, ours, 2);
  const double theirsError = DotHausdorff(original, theirs, 2);
  const int oursTriangles = dotOctreeCountTriangles(ours, kDotAllLods);
  const int theirsTriangles = int(simplifiedCount / 3);
  static const char* const kSetting[] = {"tolerance 0.1%", "tolerance 0.5%", "half the triangles"};
  const std::string what = name + ", " + kSetting[setting];
  std::fprintf(stderr,
               "%s: %zu triangles -> project %d (distance %.5f), meshoptimizer %d (distance %.5f); "
               "the octree alone takes %.2f ms; result digest %016llx\n",
               what.c_str(), mesh.index.size() / 3, oursTriangles, oursError, theirsTriangles,
               theirsError, buildMs, static_cast<unsigned long long>(Digest(ours)));
  state.counters["project_triangles"] = oursTriangles;
  state.counters["meshopt_triangles"] = theirsTriangles;
  state.counters["project_distance"] = oursError;
  state.counters["meshopt_distance"] = theirsError;
  benchratio::Report(state, rounds, what, "meshopt", "meshoptimizer", "ms", 2, goal);
  benchratio::ReportSpread(rounds, what);
  dotOctreeFree(original);
  dotOctreeFree(theirs);
  dotOctreeFree(ours);
}

// The argument: mesh (0 wave, 1 sphere) x 3 + setting.
void BM_Decimate(benchmark::State& state) {
  const int which = int(state.range(0));
  Decimate(state, which / 3 ? Sphere() : Wave(), which / 3 ? "sphere" : "wave", which % 3, "-");
}
BENCHMARK(BM_Decimate)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(5);

// Halving a terrain of about 100,000 and 1,000,000 triangles (the
// argument: quads per side).
void BM_DecimateTerrain(benchmark::State& state) {
  const int n = int(state.range(0));
  Decimate(state, Terrain(n), "terrain " + std::to_string(2 * n * n), 2, "3");
}
BENCHMARK(BM_DecimateTerrain)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_DecimateTerrain)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same halving from the index list, as meshoptimizer is given it: the
// pass's arrays are filled from the list and the result written out as
// one, with no octree on either side of the pass. Prints, as Decimate
// does, the triangles left, the two-sided distance and a digest of the
// index list written.
void BM_DecimateTerrainIndexed(benchmark::State& state) {
  const int n = int(state.range(0));
  const Mesh mesh = Terrain(n);
  const std::string what = "terrain " + std::to_string(2 * n * n) + " from its index list, half the triangles";
  const size_t target = mesh.index.size() / 2;
  benchratio::Rounds rounds;
  std::vector<unsigned> ours(mesh.index.size()), simplified(mesh.index.size());
  int64_t oursCount = 0;
  size_t simplifiedCount = 0;
  float meshoptError = 0;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBothCpu(
        [&] {
          dotGroupDecimateSetParameters(kDotDecimPercentage, 50, 1e-6f * mesh.extent, 1e-6f * mesh.extent,
                                        0.9962f);
          oursCount = dotMeshDecimateTriangles(mesh.xyz.data(), mesh.xyz.size() / 3, mesh.index.data(),
                                               mesh.index.size(), ours.data());
        },
        [&] {
          simplifiedCount = meshopt_simplify(simplified.data(), mesh.index.data(), mesh.index.size(),
                                             mesh.xyz.data(), mesh.xyz.size() / 3, 12, target, 1.0f, 0,
                                             &meshoptError);
        });
    rounds.Add(a, b, 1e3);
  }
  if (oursCount < 0) {
    state.SkipWithError("the index list was refused");
    return;
  }
  ours.resize(size_t(oursCount));
  simplified.resize(simplifiedCount);
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned i : ours)
    for (int k = 0; k < 4; ++k) h = (h ^ ((i >> (8 * k)) & 0xff)) * 0x100000001b3ull;
  dotOctree* original = Octree(mesh, mesh.index);
  dotOctree* mine = Octree(mesh, ours);
  dotOctree* theirs = Octree(mesh, simplified);
  const double oursError = DotHausdorff(original, mine, 2);
  const double theirsError = DotHausdorff(original, theirs, 2);
  std::fprintf(stderr,
               "%s: %zu triangles -> project %lld (distance %.5f), meshoptimizer %zu (distance %.5f); "
               "result digest %016llx\n",
               what.c_str(), mesh.index.size() / 3, static_cast<long long>(oursCount / 3), oursError,
               simplifiedCount / 3, theirsError, static_cast<unsigned long long>(h));
  state.counters["project_triangles"] = double(oursCount / 3);
  state.counters["meshopt_triangles"] = double(simplifiedCount / 3);
  state.counters["project_distance"] = oursError;
  state.counters["meshopt_distance"] = theirsError;
  benchratio::Report(state, rounds, what, "meshopt", "meshoptimizer", "ms", 2, "3");
  benchratio::ReportSpread(rounds, what);
  dotOctreeFree(original);
  dotOctreeFree(mine);
  dotOctreeFree(theirs);
}
BENCHMARK(BM_DecimateTerrainIndexed)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_DecimateTerrainIndexed)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
