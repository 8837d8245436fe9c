// Mesh tools benchmark: polygon triangulation and welding on generated
// meshes, each against a reference run in the same program.
//
// Triangulation: star-shaped rings of 64, 256 and 1,024 vertices (every
// other vertex reflex) triangulated into an octree group by
// dotGroupAddPolygon (cut vertex, best diagonal, recursion), in vertices per
// second; the reference is a plain ear-clipping triangulator over the same
// ring (first ear found, point-in-triangle test against the reflex
// vertices). The ratio is what the diagonal choice and the contact tests
// cost over the simplest correct method.
//
// Welding: a 64 x 64 grid of quads split into 4 x 4 tiles, each tile
// tessellated on its own and moved 0.0004 away from its neighbours (with
// staggered vertices along every seam), put into an octree and welded by
// point, edge and normal welding. No reference does the same job: a remap
// gives one index to the vertices of one position and closes no seam
// whose sides lie apart. So the comparison is split: the sharing of exact
// positions (the corners put into the octree) against meshoptimizer's
// vertex remap of the same corners, the step both do, and the welding
// passes after it printed on their own (they search the neighbourhood of
// every open boundary and zip boundaries by inserting and joining
// vertices). A second comparison sets the whole weld against snapping
// every vertex to a hash grid of the weld distance (the usual tolerant
// remap, which closes seams whose vertices line up but not staggered ones)
// as a speed anchor.
//
// Vertex sharing: the corners of a 256 x 256 grid of quads given
// triangle by triangle (393,216 corners on 66,049 positions) put into an
// octree as shared vertices, in corners per second, row by row as a
// tessellator delivers them (argument 0) and with the triangles shuffled
// (argument 1); the reference is meshoptimizer's vertex remap over the same
// corners (a hash of the bytes), which finds the same distinct positions.
//
// Sharing and welding are timed in CPU time of the thread (the machine
// this runs on is shared, and wall time charges the longer side for every
// preemption), and each prints the spread of its per-round ratios.
// The time includes completing the voxel tree (dotOctreeRoot); freeing the
// octree comes after the clock, as the reference keeps its output too.
// Positions already present are found through the octree's point index in
// one probe; new ones enter the voxel tree in one batch, sorted down the
// tree level by level. In row order each leaf splits at the centroid of
// points that all lie behind the ones still to come, so the tree grows
// deep (42 levels on average here, 10,634 splits, each making eight
// leaves): a walk from the root for every new point was most of the time
// before the batches, and the batch's passes over the points still to
// place are a good part of it now.
#include <benchmark/benchmark.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include <meshoptimizer.h>

#include "bench/benchratio.h"
#include "viz/viz_adapters/src/lodex/libdot/dotpolygon.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"

namespace {

struct Ring {
  std::vector<double> xy;
};

Ring Star(int n) {
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n, rad = i % 2 ? 0.6 : 1.0;
    r.xy.push_back(rad * std::cos(a));
    r.xy.push_back(rad * std::sin(a));
  }
  return r;
}

int TriangulateOurs(const Ring& ring) {
  dotOctree* o = dotOctreeCreate();
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(o, pf);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
  std::vector<dotCoord*> loop;
  for (size_t i = 0; i < ring.xy.size(); i += 2) {
    const float p[3] = {float(ring.xy[i]), float(ring.xy[i + 1]), 0};
    loop.push_back(dotOctreeGetCreateCoord(o, 0, p, nullptr, nullptr, nullptr));
  }
  dotGroupAddPolygon(o, 0, g, int(loop.size()), loop.data(), ring.xy.data(), nullptr, nullptr);
  const int made = g->triangleCount;
  dotOctreeFree(o);
  return made;
}

// Ear clipping: the reference.
int TriangulateEars(const Ring& ring) {
  const int n0 = int(ring.xy.size() / 2);
  std::vector<int> idx(static_cast<size_t>(n0));
  for (int i = 0; i < n0; ++i) idx[size_t(i)] = i;
  auto X = [&](int i) { return ring.xy[size_t(2 * i)]; };
  auto Y = [&](int i) { return ring.xy[size_t(2 * i + 1)]; };
  auto cross = [&](int a, int b, int c) {
    return (X(b) - X(a)) * (Y(c) - Y(a)) - (Y(b) - Y(a)) * (X(c) - X(a));
  };
  std::vector<int> tris;
  while (idx.size() > 3) {
    const size_t n = idx.size();
    bool cut = false;
    for (size_t i = 0; i < n && !cut; ++i) {
      const int a = idx[(i + n - 1) % n], b = idx[i], c = idx[(i + 1) % n];
      if (cross(a, b, c) <= 0) continue;
      bool empty = true;
      for (size_t k = 0; k < n && empty; ++k) {
        const int p = idx[k];
        if (p == a || p == b || p == c) continue;
        empty = !(cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0);
      }
      if (!empty) continue;
      tris.insert(tris.end(), {a, b, c});
      idx.erase(idx.begin() + long(i));
      cut = true;
    }
    if (!cut) break;
  }
  tris.insert(tris.end(), idx.begin(), idx.end());
  return int(tris.size() / 3);
}

void BM_TriangulateStar(benchmark::State& state) {
  const Ring ring = Star(int(state.range(0)));
  benchratio::Rounds rounds;
  int ours = 0, ears = 0;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBoth([&] { ours = TriangulateOurs(ring); },
                                       [&] { ears = TriangulateEars(ring); });
    rounds.Add(a, b, 1e3);
  }
  if (ours != ears) state.SkipWithError("the two triangulations made different counts");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  benchratio::Report(state, rounds, "triangulate " + std::to_string(state.range(0)) + " vertices",
                     "earclip", "ear clipping", "ms", 3, "10");
}
BENCHMARK(BM_TriangulateStar)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

constexpr int kGrid = 64, kTiles = 4;
constexpr float kGap = 0.0004f;

// The tiles' triangles as positions, three per triangle.
std::vector<float> TiledGrid() {
  std::vector<float> tri;
  const int per = kGrid / kTiles;
  for (int ty = 0; ty < kTiles; ++ty)
    for (int tx = 0; tx < kTiles; ++tx) {
      // Odd tiles get their seam rows shifted by half a cell, so that the
      // vertices on the two sides of a seam do not line up.
      const float shift = (tx + ty) % 2 ? 0.5f : 0.0f;
      auto at = [&](int i, int j, std::vector<float>& out) {
        float x = float(tx * per + i), y = float(ty * per + j);
        if ((j == 0 || j == per) && i > 0 && i < per) x += shift;
        if ((i == 0 || i == per) && j > 0 && j < per) y += shift;
        out.insert(out.end(), {x + tx * kGap, y + ty * kGap, 0});
      };
      for (int j = 0; j < per; ++j)
        for (int i = 0; i < per; ++i) {
          at(i, j, tri), at(i + 1, j, tri), at(i + 1, j + 1, tri);
          at(i, j, tri), at(i + 1, j + 1, tri), at(i, j + 1, tri);
        }
    }
  return tri;
}

// The tiles' corners put into an octree of shared points: the step that
// does what an index remap does (one point per exact position, one vertex
// per corner); `corners` receives each corner's vertex.
dotOctree* WeldShare(const std::vector<float>& tri, std::vector<dotCoord*>* corners) {
  dotOctree* o = dotOctreeCreate();
  corners->resize(tri.size() / 3);
  for (size_t i = 0; i < corners->size(); ++i)
    (*corners)[i] = dotOctreeGetCreateCoord(o, 0, &tri[3 * i], nullptr, nullptr, nullptr);
  benchmark::DoNotOptimize(dotOctreeRoot(o));
  return o;
}

// The triangles made on the shared vertices (their neighbours found) and
// the welding passes: the seams zipped, short open edges merged, normals
// merged (no remap does any of it).
int WeldZip(dotOctree* o, const std::vector<dotCoord*>& corners) {
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(o, pf);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(pf, 0, -1, nullptr), nullptr, 0);
  for (size_t i = 0; i + 2 < corners.size(); i += 3) dotGroupCreateTriangle(o, g, corners[i], corners[i + 1], corners[i + 2]);
  dotGroupWeldSetParameters(0.001f, -1, 0.9659f, 0.7071f);
  int welds = dotGroupWeldTriangles(o, 0);
  welds += dotGroupEdgeWeldTriangles(o, 0);
  welds += dotGroupNormalWeldTriangles(o, 0);
  return welds;
}

int WeldHashGrid(const std::vector<float>& tri) {
  std::unordered_map<uint64_t, int> cell;
  std::vector<int> index;
  index.reserve(tri.size() / 3);
  const float inv = 1.0f / 0.001f;
  for (size_t i = 0; i < tri.size(); i += 3) {
    const uint64_t kx = uint64_t(int64_t(std::floor(tri[i] * inv)) & 0x1fffff);
    const uint64_t ky = uint64_t(int64_t(std::floor(tri[i + 1] * inv)) & 0x1fffff);
    const uint64_t kz = uint64_t(int64_t(std::floor(tri[i + 2] * inv)) & 0x1fffff);
    auto [it, fresh] = cell.emplace((kx << 42) | (ky << 21) | kz, int(cell.size()));
    index.push_back(it->second);
  }
  return int(cell.size());
}

// Welding the tiles, in two comparisons (the argument). A remap only
// gives vertices at one exact position one index; welding shares the
// exact positions too (putting the corners into the octree), and then
// closes the seams: it moves points across the gap, inserts them into the
// opposite edges and joins them, which no remap does.
//   0: the whole weld (sharing and the passes) against a hash-grid remap
//      that snaps positions to cells of the weld distance (no goal: it
//      does not close seams whose vertices do not line up);
//   1: the sharing alone against meshoptimizer's remap (goal 3), with the
//      passes' own time printed beside it.
void BM_WeldTiledGrid(benchmark::State& state) {
  const std::vector<float> tri = TiledGrid();
  const int64_t triangles = int64_t(tri.size() / 9);
  const size_t corners = tri.size() / 3;
  std::vector<unsigned> remap(corners);
  const bool meshopt = state.range(0) == 1;
  benchratio::Rounds rounds;
  std::vector<double> zipMs;
  int welds = 0;
  std::vector<dotOctree*> made;  // freed after each round, off the clock
  std::vector<dotCoord*> shared;
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBothCpu(
        [&] {
          dotOctree* o = WeldShare(tri, &shared);
          made.push_back(o);
          if (meshopt) return;
          welds = WeldZip(o, shared);
        },
        [&] {
          if (meshopt)
            benchmark::DoNotOptimize(meshopt_generateVertexRemap(remap.data(), nullptr, corners, tri.data(),
                                                                 corners, 3 * sizeof(float)));
          else
            benchmark::DoNotOptimize(WeldHashGrid(tri));
        });
    rounds.Add(a, b, 1e3);
    if (meshopt) {
      const double t0 = benchratio::CpuSeconds();
      welds = WeldZip(made.back(), shared);
      zipMs.push_back((benchratio::CpuSeconds() - t0) * 1e3);
    }
    for (dotOctree* o : made) dotOctreeFree(o);
    made.clear();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.counters["triangles"] = double(triangles);
  state.counters["welds"] = welds;
  const std::string what = meshopt ? "weld " + std::to_string(triangles) + " triangles, sharing alone"
                                   : "weld " + std::to_string(triangles) + " triangles";
  benchratio::Report(state, rounds, what, meshopt ? "meshopt" : "hashgrid",
                     meshopt ? "meshoptimizer remap" : "hash-grid remap", "ms", 2,
                     meshopt ? "3" : "none (it closes no seams)");
  benchratio::ReportSpread(rounds, what);
  if (meshopt) {
    const double zip = benchratio::Median(zipMs);
    state.counters["zip_ms"] = zip;
    std::fprintf(stderr, "%s: making the triangles and the welding passes after it take %.2f ms (%.2f us a triangle, %d welds)\n",
                 what.c_str(), zip, zip * 1e3 / double(triangles), welds);
  }
}
BENCHMARK(BM_WeldTiledGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<float> GridCorners(int n) {
  std::vector<float> xyz;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float q[4][3] = {{float(i), float(j), 0}, {float(i + 1), float(j), 0},
                             {float(i + 1), float(j + 1), 0}, {float(i), float(j + 1), 0}};
      for (int k : {0, 1, 2, 0, 2, 3}) xyz.insert(xyz.end(), q[k], q[k] + 3);
    }
  return xyz;
}

void BM_ShareVertices(benchmark::State& state) {
  std::vector<float> xyz = GridCorners(256);
  if (state.range(0)) {
    std::mt19937 rng(5);
    const size_t triangles = xyz.size() / 9;
    for (size_t i = triangles - 1; i > 0; --i) {
      const size_t j = rng() % (i + 1);
      std::swap_ranges(xyz.begin() + long(9 * i), xyz.begin() + long(9 * i + 9), xyz.begin() + long(9 * j));
    }
  }
  const size_t corners = xyz.size() / 3;
  std::vector<unsigned> remap(corners);
  benchratio::Rounds rounds;
  int32_t points = 0;
  size_t unique = 0;
  std::vector<dotOctree*> made;  // freed after each round, off the clock
  for (auto _ : state) {
    auto [a, b] = benchratio::TimeBothCpu(
        [&] {
          dotOctree* o = dotOctreeCreate();
          for (size_t i = 0; i < corners; ++i)
            benchmark::DoNotOptimize(dotOctreeGetCreateCoord(o, 0, &xyz[3 * i], nullptr, nullptr, nullptr));
          benchmark::DoNotOptimize(dotOctreeRoot(o));
          points = o->pointCount;
          made.push_back(o);
        },
        [&] {
          unique = meshopt_generateVertexRemap(remap.data(), nullptr, corners, xyz.data(), corners,
                                               3 * sizeof(float));
        });
    rounds.Add(a, b, 1e3);
    for (dotOctree* o : made) dotOctreeFree(o);
    made.clear();
  }
  if (size_t(points) != unique) state.SkipWithError("the octree and the remap found other counts");
  state.SetItemsProcessed(state.iterations() * int64_t(corners));
  state.counters["positions"] = double(points);
  const std::string what =
      "share " + std::to_string(corners) + (state.range(0) ? " shuffled" : " row-order") + " corners";
  benchratio::Report(state, rounds, what, "meshopt", "meshoptimizer remap", "ms", 2, "3");
  benchratio::ReportSpread(rounds, what);
}
BENCHMARK(BM_ShareVertices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
