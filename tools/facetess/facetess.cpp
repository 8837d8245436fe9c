// facetess: builds the kernel's face fixtures (faces of every surface
// kind on shared 3D edges), tessellates them and prints, per fixture, what
// the mesh is worth: triangles, grid squares the trimming dropped, the
// largest distance from the exact surface, the covered share of the exact
// area and the length of the open border beside the exact one (a crack
// between faces shows as extra border). Writes each mesh as OFF on demand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/framework.h"
#include "viz/viz_adapters/src/lodex/libdgl/fixtures/dglfixtures.h"
#include "viz/viz_adapters/src/lodex/libdgl/fixtures/dglfixturestats.h"
#include "viz/viz_adapters/src/lodex/libdgl/libdgl.h"
#include "viz/viz_adapters/src/lodex/libdot/libdot.h"

namespace {

const char kUsage[] =
    "usage: facetess [options] [FIXTURE...]\n"
    "Tessellates the named face fixtures (all when none is named) and prints\n"
    "one line of statistics for each:\n"
    "  NAME faces F triangles T dropped D deviation E area A border B of X\n"
    "(E the largest distance from the exact surface, A the mesh area over the\n"
    "exact one, B the length of the edges used by one triangle, X the exact\n"
    "length of the body's open border).\n"
    "\n"
    "options:\n"
    "  --chord H      largest chord height (default 0.01)\n"
    "  --tolerance T  the kernel's tolerance (default 0.001)\n"
    "  --edge L       longest triangle edge (default: no limit)\n"

    "  -o DIR         write each fixture's mesh to DIR/NAME.off\n"
    "  -v             also print each face's mesh area beside its exact area\n"
    "  --list         print the fixture names and stop\n"
    "  --help         this text\n"
    "\n"
    "Example: facetess --chord 0.005 -o meshes\n";

// Returns the exit status, so that main can return the call itself: 2 with the text on stderr
// after an error, 0 with it on stdout when help was asked for.
int FT_Usage(const char* error) {
  if (error) std::fprintf(stderr, "facetess: %s\n", error);
  std::fputs(kUsage, error ? stderr : stdout);
  return error ? 2 : 0;
}

// The whole text must be a number above zero: "0.5x" stops at the x and is refused, as are an
// empty text, 0 and -1. The value is stored even when the answer is false.
bool FT_Number(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == 0 && *out > 0;
}

// Every triangle of the groups, with its points numbered in first use.
bool FT_WriteOff(const std::string& path, dotGroup* const* groups, int32_t count) {
  // Points are told apart by address, not by coordinates: triangles that share a dotPoint share
  // its number, while two points at one place stay two vertices, so the file keeps the mesh's own
  // connections.
  std::map<const dotPoint*, int> index;
  std::vector<const dotPoint*> points;
  std::vector<int> corners;
  // A face without a group is passed over.
  for (int32_t i = 0; i < count; ++i)
    for (const dotTriangle* t = groups[i] ? groups[i]->triangles : nullptr; t; t = t->next)
      for (int k = 0; k < 3; ++k) {
        // emplace leaves a known point's number alone and gives a new one the next free place in
        // points. Triangles A B C and B A D thus become corners 0 1 2 1 0 3.
        auto [it, added] = index.emplace(t->c[k]->point, int(points.size()));
        if (added) points.push_back(t->c[k]->point);
        corners.push_back(it->second);
      }
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // The header needs both counts before any point is written, which is why the triangles are
  // gathered first. The last number is the edge count, left at 0.
  std::fprintf(f, "OFF\n%zu %zu 0\n", points.size(), corners.size() / 3);
  // Nine significant digits are enough to give a single-precision value back exactly.
  for (const dotPoint* p : points) std::fprintf(f, "%.9g %.9g %.9g\n", p->x, p->y, p->z);
  for (size_t i = 0; i < corners.size(); i += 3)
    std::fprintf(f, "3 %d %d %d\n", corners[i], corners[i + 1], corners[i + 2]);
  // Buffered output may reach the disk only here, so a failing close means a failed write.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An edge of 0 stands for no limit; the user cannot give it, as FT_Number refuses 0.
  double chord = 0.01, tolerance = 0.001, edge = 0;
  const char* outDir = nullptr;
  bool perFace = false;
  std::vector<const char*> names;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) return FT_Usage(nullptr);
    if (!std::strcmp(a, "--list")) {
      for (int32_t k = 0; dglFixtureName(k); ++k) std::printf("%s\n", dglFixtureName(k));
      return 0;
    }
    if (!std::strcmp(a, "--chord") || !std::strcmp(a, "--tolerance") || !std::strcmp(a, "--edge")) {
      double v;
      // The next argument is taken only when there is one. The option's third character then picks
      // the variable: c for --chord, t for --tolerance, otherwise --edge. A new option in this
      // group must differ there.
      if (!hasValue || !FT_Number(argv[++i], &v))
        return FT_Usage((std::string(a) + " needs a positive number").c_str());
      (a[2] == 'c' ? chord : a[2] == 't' ? tolerance : edge) = v;
    } else if (!std::strcmp(a, "-v")) {
      perFace = true;
    } else if (!std::strcmp(a, "-o")) {
      if (!hasValue) return FT_Usage("-o needs a folder");
      outDir = argv[++i];
    } else if (a[0] == '-') {
      return FT_Usage((std::string("unknown option ") + a).c_str());
    } else {
      names.push_back(a);
    }
  }
  if (names.empty())
    for (int32_t k = 0; dglFixtureName(k); ++k) names.push_back(dglFixtureName(k));

  dpgSetConsole(0);
  // These settings take no fixture, so they are made once, before the loop, and hold for every
  // fixture of the run.
  dglSetTolerance(tolerance);
  dglSetMaxChordHeight(chord);
  if (edge > 0) dglSetMaxEdgeLength(edge);
  int status = 0;
  for (const char* name : names) {
    dglFixture* fixture = dglFixtureCreate(name);
    if (!fixture) {
      // An unknown name does not end the run; the fixtures after it are still measured.
      std::fprintf(stderr, "facetess: no fixture named %s (see --list)\n", name);
      status = 2;
      continue;
    }
    dotOctree* octree = dotOctreeCreate();
    // Starts as all null, which FT_WriteOff relies on to skip a face that was given no group.
    dotGroup* groups[kDglFixtureMaxFaces] = {};
    dglFixtureStats stats;
    dglFixtureTessellate(fixture, octree, kDglTessTriangles, groups, &stats);
    // Measuring needs the groups that the tessellation has just filled, and both calls work on the
    // same stats, so their order matters.
    dglFixtureMeasure(fixture, groups, &stats);
    // The areas are summed over all faces before dividing, so a large face weighs more than a
    // small one: faces of 9 out of 10 and 1 out of 1 give 10 / 11, about 0.909.
    double area = 0, exact = 0;
    for (int32_t i = 0; i < fixture->faceCount; ++i) area += stats.areas[i], exact += fixture->areas[i];
    std::printf("%s faces %d triangles %d dropped %d deviation %.6g area %.6f border %.6g of %.6g\n",
                name, fixture->faceCount, stats.triangles, stats.dropped, stats.deviation,
                area / exact, stats.border, fixture->border);
    if (perFace)
      for (int32_t i = 0; i < fixture->faceCount; ++i)
        std::printf("  face %d area %.6f of %.6f\n", i, stats.areas[i], fixture->areas[i]);
    // The statistics line is already out by now, so a fixture with failed faces still shows its
    // figures, and its mesh is still written.
    if (stats.failed) {
      std::fprintf(stderr, "facetess: %s: %d faces gave no triangles\n", name, stats.failed);
      status = 1;
    }
    if (outDir && !FT_WriteOff(std::string(outDir) + "/" + name + ".off", groups, fixture->faceCount)) {
      std::fprintf(stderr, "facetess: cannot write %s/%s.off\n", outDir, name);
      status = 1;
    }
    // Freed only after the mesh is written, as the groups and the fixture's face count are read
    // until then.
    dglFixtureFree(fixture);
    dotOctreeFree(octree);
  }
  return status;
}
