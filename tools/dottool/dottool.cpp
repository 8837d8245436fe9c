// dottool: loads an OFF or OBJ mesh into the 3D library's octree mesh model
// and shows what the mesh tools do with it: points, triangles, groups,
// welds, vertex normals and convex hulls, printed or written back as OFF.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dothull.h"
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdot/dotweld.h"

namespace {

const char kUsage[] =
    "usage: dottool COMMAND [options] MESH\n"
    "Loads MESH (OFF or OBJ) into an octree and runs COMMAND on it.\n"
    "\n"
    "commands:\n"
    "  stats       counts of points, vertices, polyforms, levels, groups, triangles,\n"
    "              refused elements and open edges\n"
    "  points      every point: x y z and its number of vertices\n"
    "  triangles   every triangle: its three point numbers and its face normal\n"
    "  groups      every polyform, level and group with its element counts\n"
    "  weld        point welding, edge welding and normal welding; prints the\n"
    "              welds made and the open edges before and after\n"
    "  normals     angle-weighted vertex normals; prints the break-aways\n"
    "  hull        replaces each group by its convex hull\n"
    "\n"
    "options:\n"
    "  -o FILE         write the resulting triangles to FILE as OFF\n"
    "  --weld W        point weld distance (default 0.001)\n"
    "  --edge E        edge weld distance (default 0.0005)\n"
    "  --normal-angle DEGREES  normal weld angle (default 5)\n"
    "  --break-angle DEGREES   break angle of the vertex normals (default 70)\n"
    "  -v              print the passes' statistics lines\n"
    "  --help          this text\n";

struct Options {
  std::string command, mesh, out;
  float weld = 0.001f, edge = 0.0005f, normalAngle = 5, breakAngle = 70;
};

float Radians(float degrees) { return degrees * 3.14159265358979f / 180; }

bool ParseFloat(const char* text, float* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!*text || *end || !std::isfinite(v)) return false;
  *out = float(v);
  return true;
}

int OpenEdges(dotOctree* o) {
  int open = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(o, kDotAllLods); t; t = dotOctreeNextTriangle(kDotAllLods, t))
    for (int e = 0; e < 3; ++e) {
      bool shared = false;
      for (dotNeighbour* n = t->neighbours; n && !shared; n = n->next) shared = n->edge == e;
      open += shared ? 0 : 1;
    }
  return open;
}

void PrintStats(dotOctree* o) {
  int polyforms = 0, levels = 0, groups = 0;
  for (dotPolyform* pf = o->polyforms; pf; pf = pf->next, ++polyforms)
    for (dotLod* l = pf->levels; l; l = l->next, ++levels)
      for (dotGroup* g = l->groups; g; g = g->next) ++groups;
  std::printf("points %d\nvertices %d\npolyforms %d\nlevels %d\ngroups %d\ntriangles %d\n"
              "lines %d\nrefused triangles %d\nrefused lines %d\nopen edges %d\n",
              o->pointCount, o->vertexCount, polyforms, levels, groups,
              dotOctreeCountTriangles(o, kDotAllLods), dotOctreeCountLines(o, kDotAllLods),
              o->refusedTriangles, o->refusedLines, OpenEdges(o));
}

int Run(const Options& opt, dotOctree* octree) {
  std::string error;
  dotLoadResult loaded;
  if (dotLoadFile(opt.mesh.c_str(), octree, &loaded, &error) < 0) {
    std::fprintf(stderr, "dottool: %s\n", error.c_str());
    return 1;
  }
  if (loaded.skippedFaces)
    std::fprintf(stderr, "dottool: %d of %d faces made no triangle\n", loaded.skippedFaces,
                 loaded.faces);
  const std::string& c = opt.command;
  if (c == "stats") {
    PrintStats(octree);
  } else if (c == "points") {
    int i = 0;
    std::vector<dotPoint*> points;
    dotOctreeForEachPoint(octree->root, [&](dotPoint* p) { points.push_back(p); });
    for (dotPoint* p : points) {
      int n = 0;
      for (dotCoord* v = p->vertices; v; v = v->next) ++n;
      std::printf("%d %.9g %.9g %.9g %d\n", i++, p->x, p->y, p->z, n);
    }
  } else if (c == "triangles") {
    int i = 0;
    dotOctreeForEachPoint(octree->root, [&](dotPoint* p) { p->mark = i++; });
    for (dotTriangle* t = dotOctreeFirstTriangle(octree, kDotAllLods); t;
         t = dotOctreeNextTriangle(kDotAllLods, t))
      std::printf("%d %d %d  %.6f %.6f %.6f\n", t->c[0]->point->mark, t->c[1]->point->mark,
                  t->c[2]->point->mark, t->normal[0], t->normal[1], t->normal[2]);
    dotVoxelClearPointMarks(octree->root);
  } else if (c == "groups") {
    int pfi = 0;
    for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next, ++pfi)
      for (dotLod* l = pf->levels; l; l = l->next)
        for (dotGroup* g = l->groups; g; g = g->next) {
          int lines = 0, marks = 0;
          for (dotLine* x = g->lines; x; x = x->next) ++lines;
          for (dotMark* x = g->marks; x; x = x->next) ++marks;
          std::printf("polyform %d level %g..%g group kind %d triangles %d lines %d marks %d\n",
                      pfi, l->nearDist, l->farDist, g->vertexKind, g->triangleCount, lines, marks);
        }
  } else if (c == "weld") {
    const int before = OpenEdges(octree);
    dotGroupWeldSetParameters(opt.weld, -1, 0.9659f, 0.7071f);
    dotGroupEdgeWeldSetDistance(opt.edge);
    dotGroupNormalWeldSetAngle(std::cos(Radians(opt.normalAngle)));
    const int points = dotGroupWeldTriangles(octree, kDotAllLods);
    const int edges = dotGroupEdgeWeldTriangles(octree, kDotAllLods);
    const int normals = dotGroupNormalWeldTriangles(octree, kDotAllLods);
    std::printf("point welds %d\nedge welds %d\nnormal welds %d\nopen edges %d -> %d\n", points,
                edges, normals, before, OpenEdges(octree));
  } else if (c == "normals") {
    dotGroupNormaliseSetBreakAngle(std::cos(Radians(opt.breakAngle)));
    dotOctreeClearStrips(octree, kDotAllLods, 1);
    dotGroupNormalise(octree, kDotAllLods);
    std::printf("break-aways %d\nvertices %d\n", dotGroupNormaliseBreakAways(), octree->vertexCount);
  } else if (c == "hull") {
    const int before = dotOctreeCountTriangles(octree, kDotAllLods);
    dotOctreeBoundingVolume(octree, kDotAllLods);
    std::printf("triangles %d -> %d\n", before, dotOctreeCountTriangles(octree, kDotAllLods));
  } else {
    std::fprintf(stderr, "dottool: unknown command %s\n%s", c.c_str(), kUsage);
    return 2;
  }
  if (!opt.out.empty() && dotWriteOffFile(opt.out.c_str(), octree, kDotAllLods, &error) < 0) {
    std::fprintf(stderr, "dottool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "dottool: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](const char* name, float* out) {
      if (!ParseFloat(value(name), out)) {
        std::fprintf(stderr, "dottool: %s needs a number\n", name);
        std::exit(2);
      }
    };
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!std::strcmp(a, "-o")) {
      opt.out = value(a);
    } else if (!std::strcmp(a, "--weld")) {
      number(a, &opt.weld);
    } else if (!std::strcmp(a, "--edge")) {
      number(a, &opt.edge);
    } else if (!std::strcmp(a, "--normal-angle")) {
      number(a, &opt.normalAngle);
    } else if (!std::strcmp(a, "--break-angle")) {
      number(a, &opt.breakAngle);
    } else if (!std::strcmp(a, "-v")) {
      dpgMessages.verbose |= 4;
    } else if (a[0] == '-' && a[1]) {
      std::fprintf(stderr, "dottool: unknown option %s\n%s", a, kUsage);
      return 2;
    } else if (opt.command.empty()) {
      opt.command = a;
    } else if (opt.mesh.empty()) {
      opt.mesh = a;
    } else {
      std::fprintf(stderr, "dottool: too many arguments\n%s", kUsage);
      return 2;
    }
  }
  if (opt.command.empty() || opt.mesh.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The 3D library's own start-up, as the engine's import runs it; the
  // statistics lines go to standard output with the results.
  dvconInit();
  dotInit();
  dpgSetProgramName(argv[0]);
  dpgSetConsole(1);
  dotOctree* octree = dotOctreeCreate();
  const int status = dpgRunGuarded(1, [&] { return Run(opt, octree); });
  dotOctreeFree(octree);
  return status;
}
