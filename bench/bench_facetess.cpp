// Face tessellation benchmark: the kernel's tessellation of every face
// fixture (faces of every surface kind on shared 3D edges, at a chord
// height of 0.005) beside an independent mesher's on the same faces at the
// same chord height. Each round tessellates every face of one fixture on
// both sides; the faces are built before the timing (ours are edited by
// their tessellation, the other's keep their mesh, so both are built anew
// for every round). Prints the ratio of the times, our faces and triangles
// per second and the other mesher's faces per second (its triangle counts
// are compared in the kernel's test program beside it).
#include <benchmark/benchmark.h>

#include <BRepMesh_IncrementalMesh.hxx>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdgl/fixtures/dglfixtures.h"
#include "viz/viz_adapters/src/lodex/libdgl/fixtures/dglfixturestats.h"
#include "viz/viz_adapters/src/lodex/libdgl/fixtures/tests/occt/occtfaces.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace {

constexpr double kChord = 0.005;
using occtfaces::kEdgeAngle;

void BM_FaceTess(benchmark::State& state) {
  const std::string name = dglFixtureName(int32_t(state.range(0)));
  dpgSetConsole(0);
  dglTessSettingsReset();
  dglSetTolerance(0.001);
  dglSetMaxChordHeight(kChord);
  dglSetMaxEdgeAngle(kEdgeAngle);
  benchratio::Rounds rounds;
  int faces = 0, ours = 0;
  for (auto _ : state) {
    dglFixture* fixture = dglFixtureCreate(name.c_str());
    dotOctree* octree = dotOctreeCreate();
    std::vector<TopoDS_Face> other = occtfaces::OcctFaces(name);
    dotGroup* groups[kDglFixtureMaxFaces] = {};
    dglFixtureStats stats{};
    auto [a, b] = benchratio::TimeBoth(
        [&] { dglFixtureTessellate(fixture, octree, kDglTessTriangles, groups, &stats); },
        [&] {
          for (const TopoDS_Face& f : other)
            BRepMesh_IncrementalMesh(f, kChord, false, kEdgeAngle, false);
        });
    rounds.Add(a, b, 1e3);
    dglFixtureMeasure(fixture, groups, &stats);
    faces = fixture->faceCount, ours = stats.triangles;
    dglFixtureFree(fixture);
    dotOctreeFree(octree);
  }
  benchratio::Report(state, rounds, name, "other", "other mesher", "ms", 3, "-");
  const double oursS = benchratio::Median(rounds.ours) / 1e3;
  const double theirsS = benchratio::Median(rounds.theirs) / 1e3;
  std::fprintf(stderr, "%s: project %.0f faces/s %.0f triangles/s; other mesher %.0f faces/s\n",
               name.c_str(), faces / oursS, ours / oursS, faces / theirsS);
  state.counters["faces_per_s"] = faces / oursS;
  state.counters["triangles_per_s"] = ours / oursS;
}

}  // namespace

// One run per fixture, however many there are.
BENCHMARK(BM_FaceTess)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int32_t k = 0; dglFixtureName(k); ++k) b->Arg(k);
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
