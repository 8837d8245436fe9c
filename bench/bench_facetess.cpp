// Face tessellation benchmark: the kernel's tessellation of the face
// fixtures (faces of every surface kind on shared 3D edges, at a chord
// height of 0.005) beside an independent mesher's on the same faces at the
// same chord height. Each round tessellates every face of one fixture on
// both sides; the faces are built before the timing (ours are edited by
// their tessellation, the other's keep their mesh, so both are built anew
// for every round). Prints the ratio of the times, our faces and triangles
// per second and the other mesher's faces per second (its triangle counts
// are compared in the kernel's test program beside it).
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax3.hxx>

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
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kChord = 0.005;
constexpr double kAngle = 75 * kPi / 180;

// The fixtures whose faces are whole parameter rectangles, built the same
// way on the other side.
const char* const kNames[] = {"cylinder-halves", "cone-split", "sphere-caps", "torus-halves",
                              "nurbs-zone"};

std::vector<TopoDS_Face> OtherFaces(const std::string& name) {
  const gp_Ax3 axes(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
  auto face = [](const Handle(Geom_Surface) & s, double u0, double u1, double v0, double v1) {
    return BRepBuilderAPI_MakeFace(s, u0, u1, v0, v1, 1e-7).Face();
  };
  std::vector<TopoDS_Face> f;
  if (name == "cylinder-halves") {
    Handle(Geom_Surface) s = new Geom_CylindricalSurface(axes, 1);
    f = {face(s, 0, kPi, 0, 1), face(s, kPi, 2 * kPi, 0, 1)};
  } else if (name == "cone-split") {
    Handle(Geom_Surface) s = new Geom_ConicalSurface(axes, -kPi / 4, 1);
    const double half = std::sqrt(2.0) / 2;
    f = {face(s, 0, 2 * kPi, 0, half), face(s, 0, 2 * kPi, half, 2 * half)};
  } else if (name == "sphere-caps") {
    Handle(Geom_Surface) s = new Geom_SphericalSurface(axes, 1);
    f = {face(s, 0, 2 * kPi, 0.4, kPi / 2), face(s, 0, 2 * kPi, -kPi / 2, 0.4)};
  } else if (name == "torus-halves") {
    Handle(Geom_Surface) s = new Geom_ToroidalSurface(axes, 3, 1);
    f = {face(s, 0, kPi, 0, 2 * kPi), face(s, kPi, 2 * kPi, 0, 2 * kPi)};
  } else if (name == "nurbs-zone") {
    Handle(Geom_Surface) sphere = new Geom_SphericalSurface(axes, 1);
    for (int half = 0; half < 2; ++half) {
      Handle(Geom_BSplineSurface) b = GeomConvert::SurfaceToBSplineSurface(
          new Geom_RectangularTrimmedSurface(sphere, half * kPi, (half + 1) * kPi, -0.6, 0.9));
      double u0, u1, v0, v1;
      b->Bounds(u0, u1, v0, v1);
      f.push_back(face(b, u0, u1, v0, v1));
    }
  }
  return f;
}

void BM_FaceTess(benchmark::State& state) {
  const std::string name = kNames[state.range(0)];
  dpgSetConsole(0);
  dglTessSettingsReset();
  dglSetTolerance(0.001);
  dglSetMaxChordHeight(kChord);
  dglSetMaxEdgeAngle(kAngle);
  benchratio::Rounds rounds;
  int faces = 0, ours = 0;
  for (auto _ : state) {
    dglFixture* fixture = dglFixtureCreate(name.c_str());
    dotOctree* octree = dotOctreeCreate();
    std::vector<TopoDS_Face> other = OtherFaces(name);
    dotGroup* groups[kDglFixtureMaxFaces] = {};
    dglFixtureStats stats{};
    auto [a, b] = benchratio::TimeBoth(
        [&] { dglFixtureTessellate(fixture, octree, kDglTessTriangles, groups, &stats); },
        [&] {
          for (const TopoDS_Face& f : other) BRepMesh_IncrementalMesh(f, kChord, false, kAngle, false);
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

BENCHMARK(BM_FaceTess)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(9);
