// dottool: loads an OFF or OBJ mesh into the 3D library's octree mesh model
// and shows what the mesh tools do with it: points, triangles, groups,
// welds, vertex normals, convex hulls, clean-up, reduction and levels of
// detail, printed or written back as OFF.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/framework/framework.h"
#include "viz/viz_adapters/src/lodex/libdot/libdot.h"
#include "viz/viz_adapters/src/lodex/libdvf/libdvf.h"

namespace {

// Goes to standard output for --help and to standard error after a wrong command line. The
// defaults quoted in it are plain text: the real ones are the initial values in Options and the
// diagonal fractions in Clean, Decimate and Lod, so a change to either side has to be made in
// both.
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
    "  clean       removes duplicate triangles and lines, collapses needles, repairs\n"
    "              slivers and winds every section consistently\n"
    "  decimate    collapses short edges (with --edge-reduce) and removes vertices\n"
    "              that lie within the tolerance of their neighbours' plane\n"
    "  lod         prepares the mesh and derives its levels of detail from the\n"
    "              built-in recipe (changed with --set); prints the statistics\n"
    "              table and every level; -o writes the level chosen by --level\n"
    "\n"
    "options:\n"
    "  -o FILE         write the resulting triangles to FILE as OFF\n"
    "  --weld W        point weld distance (default 0.001)\n"
    "  --edge E        edge weld distance (default 0.0005)\n"
    "  --normal-angle DEGREES  normal weld angle (default 5)\n"
    "  --break-angle DEGREES   break angle of the vertex normals (default 70)\n"
    "  --small S       clean: small size (default 0.001 of the box diagonal)\n"
    "  --max-percent P clean: most slivers repaired, in percent (default 10)\n"
    "  --outward       clean: wind each section to face outwards\n"
    "  --tolerance T   decimate: allowed distance (default 0.0005 of the diagonal)\n"
    "  --percent P     decimate: remove P percent of the triangles whatever the error\n"
    "  --edge-reduce E decimate: first collapse edges shorter than E\n"
    "  --chord H       lod: the chord height the recipe's distances are fractions of\n"
    "                  (default 0.001 of the diagonal)\n"
    "  --set SECTION:KEY=VALUE  lod: a recipe value (SECTION prep or lod)\n"
    "  --level K       lod: the level -o writes (0 the finest)\n"
    "  -v              print the passes' statistics lines\n"
    "  --help          this text\n"
    "\n"
    "Example: dottool weld tools/dottool/tests/data/box.obj -o welded.off\n";

struct Options {
  std::string command, mesh, out;
  float weld = 0.001f, edge = 0.0005f, normalAngle = 5, breakAngle = 70;
  // A negative value means the option was not given. small, tolerance and chord then become a
  // fraction of the mesh's diagonal, which is known only after loading: for a diagonal of 100 they
  // are 0.1, 0.05 and 0.1. A negative percent leaves percentage mode off, and edgeReduce must be
  // above 0 for its pass to run.
  float small = -1, maxPercent = 10, tolerance = -1, percent = -1, edgeReduce = -1, chord = -1;
  // A float because it is read by the same number parser as the other options; main accepts whole
  // numbers from 0 up.
  float level = 0;
  bool outward = false;
  std::vector<std::string> sets;
};

float Radians(float degrees) { return degrees * 3.14159265358979f / 180; }

// The whole text has to be one finite number: "5x" stops at the x, "" has no first character, and
// "inf" and "nan" fail the finite test. *out keeps its old value on false.
bool ParseFloat(const char* text, float* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!*text || *end || !std::isfinite(v)) return false;
  *out = float(v);
  return true;
}

// Counts triangle sides that no neighbour record names. A lone triangle gives 3; two triangles
// that record each other across one side give 4. The result is only as current as the neighbour
// lists the library keeps.
int OpenEdges(dotOctree* o) {
  int open = 0;
  for (dotTriangle* t = dotOctreeFirstTriangle(o, kDotAllLods); t; t = dotOctreeNextTriangle(kDotAllLods, t))
    for (int e = 0; e < 3; ++e) {
      bool shared = false;
      // Sides are numbered 0 to 2, and one record for side e is enough, so the search stops there
      // and further neighbours on the same side change nothing.
      for (dotNeighbour* n = t->neighbours; n && !shared; n = n->next) shared = n->edge == e;
      open += shared ? 0 : 1;
    }
  return open;
}

void PrintStats(dotOctree* o) {
  int polyforms = 0, levels = 0, groups = 0;
  // Polyforms and levels are counted in the loop headers and groups in the innermost body, so a
  // polyform without levels or a level without groups still counts.
  for (dotPolyform* pf = o->polyforms; pf; pf = pf->next, ++polyforms)
    for (dotLod* l = pf->levels; l; l = l->next, ++levels)
      for (dotGroup* g = l->groups; g; g = g->next) ++groups;
  std::printf("points %d\nvertices %d\npolyforms %d\nlevels %d\ngroups %d\ntriangles %d\n"
              "lines %d\nrefused triangles %d\nrefused lines %d\nopen edges %d\n",
              o->pointCount, o->vertexCount, polyforms, levels, groups,
              dotOctreeCountTriangles(o, kDotAllLods), dotOctreeCountLines(o, kDotAllLods),
              o->refusedTriangles, o->refusedLines, OpenEdges(o));
}

// Length of the bounding box's diagonal, the scale for the default tolerances. A 3 x 4 x 0 box
// gives 5.
float Diagonal(dotOctree* o) {
  float d2 = 0;
  for (int a = 0; a < 3; ++a) {
    const float e = o->boxMax[a] - o->boxMin[a];
    // An axis whose maximum is not above its minimum adds nothing, so an inverted box cannot turn
    // into a large length through squaring.
    if (e > 0) d2 += e * e;
  }
  return std::sqrt(d2);
}

// Levels of every polyform by near distance, finest first.
std::vector<float> LevelDistances(dotOctree* o) {
  std::vector<float> out;
  // kDotNoLod both starts the walk and ends it, and each distance found is handed back to get the
  // next. A position in the result is the K of --level.
  for (float d = dotOctreeNextLodDistance(o, kDotNoLod); d != kDotNoLod; d = dotOctreeNextLodDistance(o, d))
    out.push_back(d);
  return out;
}

int Clean(const Options& opt, dotOctree* o) {
  // The passes below edit the octree in place, so the "before" figures have to be taken here.
  const int triangles = dotOctreeCountTriangles(o, kDotAllLods);
  const int lines = dotOctreeCountLines(o, kDotAllLods);
  const int open = OpenEdges(o);
  dotOctreeRemoveDuplicateTriangles(o, kDotAllLods);
  dotGroupRemoveDuplicateLines(o, kDotAllLods);
  // The limits are library settings rather than arguments of the passes, so they must be set
  // before the two removals that follow. A given --small 0 is kept as 0 and does not fall back to
  // the diagonal.
  dotGroupSetSmallTriangleLimits(opt.small >= 0 ? opt.small : 0.001f * Diagonal(o), opt.maxPercent);
  const int needles = dotGroupRemoveThinTriangles(o, kDotAllLods);
  const int slivers = dotGroupRemoveSmallTriangles(o, kDotAllLods);
  // The winding mode is likewise a setting that the next call picks up.
  dotGroupLogicFlipSetMode(opt.outward ? 1 : 0);
  dotGroupLogicFlipTriangles(o, kDotAllLods);
  std::printf("needles collapsed %d\nslivers repaired %d\ntriangles %d -> %d\nlines %d -> %d\n"
              "open edges %d -> %d\n",
              needles, slivers, triangles, dotOctreeCountTriangles(o, kDotAllLods), lines,
              dotOctreeCountLines(o, kDotAllLods), open, OpenEdges(o));
  return 0;
}

int Decimate(const Options& opt, dotOctree* o) {
  const int triangles = dotOctreeCountTriangles(o, kDotAllLods);
  const int lines = dotOctreeCountLines(o, kDotAllLods);
  // Runs ahead of the decimation, which then works on the mesh with its short edges already
  // collapsed. Zero skips it just as a missing option does.
  if (opt.edgeReduce > 0) {
    dotGroupEdgeReduceSetDistance(opt.edgeReduce);
    dotGroupEdgeReduceTriangles(o, kDotAllLods);
    dotGroupEdgeReduceLines(o, kDotAllLods);
  }
  const float t = opt.tolerance >= 0 ? opt.tolerance : 0.0005f * Diagonal(o);
  // Any --percent from 0 up switches percentage mode on; otherwise the flags and the percentage
  // are both 0. The distance t is passed in either case, for both of the tolerance arguments.
  dotGroupDecimateSetParameters(opt.percent >= 0 ? kDotDecimPercentage : 0,
                                opt.percent >= 0 ? opt.percent : 0, t, t, 0.9962f);
  dotGroupDecimateTriangles(o, kDotAllLods);
  dotGroupDecimateLines(o, kDotAllLods);
  std::printf("triangles %d -> %d\nlines %d -> %d\n", triangles,
              dotOctreeCountTriangles(o, kDotAllLods), lines, dotOctreeCountLines(o, kDotAllLods));
  return 0;
}

// The loaded polyforms become the bodies of a shape; the built-in recipe
// sections, changed by --set, drive the generation.
int Lod(const Options& opt, dvfShape* shape, float* writeLevel) {
  dotOctree* o = shape->octree;
  int id = 0;
  // The polyforms are gathered before any body is made, so the walk does not depend on the
  // octree's list staying as it is while bodies are attached.
  std::vector<dotPolyform*> polyforms;
  for (dotPolyform* pf = o->polyforms; pf; pf = pf->next) polyforms.push_back(pf);
  // Body ids start at 1 and follow the list order: three polyforms get 1, 2 and 3.
  for (dotPolyform* pf : polyforms) dvfShapeGetCreateBody(shape, DVF_BODY_SOLID, ++id, nullptr)->polyform = pf;
  dregNode* registry = dregOpen(nullptr, nullptr);
  dregNode* prep = dregNodeGetCreateChildFromName(registry, "prep/dottool", 1);
  dregNode* lod = dregNodeGetCreateChildFromName(registry, "lod/dottool", 1);
  for (const std::string& set : opt.sets) {
    // Splits at the first colon and the first equals sign. "lod:KEY=0.5" has them at 3 and 7,
    // which gives section "lod", a key of 7 - 3 - 1 = 3 characters, and value "0.5". Later colons
    // or equals signs stay in the value.
    const size_t colon = set.find(':'), equals = set.find('=');
    const std::string section = set.substr(0, colon);
    if (colon == std::string::npos || equals == std::string::npos || equals < colon ||
        (section != "prep" && section != "lod")) {
      std::fprintf(stderr, "dottool: --set needs prep:KEY=VALUE or lod:KEY=VALUE, not %s\n",
                   set.c_str());
      // The early return has to close the registry itself; values set by earlier --set options go
      // with it.
      dregClose(registry);
      return 2;
    }
    drcpNodeSetPathValue(section == "prep" ? prep : lod, set.substr(colon + 1, equals - colon - 1).c_str(),
                         set.substr(equals + 1).c_str());
  }
  dvfLodSettings settings;
  // Reads the recipe from the two nodes, so it must come after the --set values and before the
  // registry is closed. The generation below works from settings alone.
  dvfLodSetup(&settings, prep, lod, opt.chord > 0 ? opt.chord : 0.001f * Diagonal(o));
  dregClose(registry);
  // ORed in so that the bit set by -v survives.
  dpgMessages.verbose |= 2;
  dvfLodGenerate(&settings, shape, opt.mesh.c_str());
  dvfLodFree(&settings);
  // Read after the generation, since that is what creates the levels being listed.
  const std::vector<float> levels = LevelDistances(o);
  for (size_t i = 0; i < levels.size(); ++i) {
    dotLod* l = dotOctreeFindLod(o, levels[i]);
    // A far distance of -1 is printed when no level is found at that near distance.
    std::printf("level %zu: %g..%g triangles %d lines %d\n", i, levels[i], l ? l->farDist : -1,
                dotOctreeCountTriangles(o, levels[i]), dotOctreeCountLines(o, levels[i]));
  }
  // main has already refused negative and fractional levels, so the cast drops nothing.
  const size_t k = size_t(opt.level);
  // Checked even without -o. With three levels 0 to 2 pass and 3 ends with status 1; the list of
  // levels has been printed by then.
  if (k >= levels.size()) {
    std::fprintf(stderr, "dottool: there is no level %zu\n", k);
    return 1;
  }
  *writeLevel = levels[k];
  return 0;
}

// Loads the mesh, runs one command on it and writes the result if -o was given. Returns the exit
// status: 0 for success, 1 for a file or level that fails, 2 for a wrong command or --set.
int Run(const Options& opt, dvfShape* shape) {
  dotOctree* octree = shape->octree;
  // Everything is written unless lod narrows this to the near distance of one level.
  float writeLevel = kDotAllLods;
  std::string error;
  dotLoadResult loaded;
  if (dotLoadFile(opt.mesh.c_str(), octree, &loaded, &error) < 0) {
    std::fprintf(stderr, "dottool: %s\n", error.c_str());
    return 1;
  }
  // Only a warning: the command still runs on the triangles that were made, and the exit status is
  // unaffected.
  if (loaded.skippedFaces)
    std::fprintf(stderr, "dottool: %d of %d faces made no triangle\n", loaded.skippedFaces,
                 loaded.faces);
  const std::string& c = opt.command;
  if (c == "stats") {
    PrintStats(octree);
  } else if (c == "points") {
    int i = 0;
    std::vector<dotPoint*> points;
    // The triangles command numbers points by this same walk, so its three numbers per triangle
    // refer to the numbers printed here.
    dotOctreeForEachPoint(dotOctreeRoot(octree), [&](dotPoint* p) { points.push_back(p); });
    for (dotPoint* p : points) {
      int n = 0;
      // Several vertices can sit at one point, so these counts add up to more than the number of
      // points where they do.
      for (dotCoord* v = p->vertices; v; v = v->next) ++n;
      std::printf("%d %.9g %.9g %.9g %d\n", i++, p->x, p->y, p->z, n);
    }
  } else if (c == "triangles") {
    int i = 0;
    // Each point's mark is borrowed to hold its number, so a triangle finds the number through its
    // vertex without a lookup table.
    dotOctreeForEachPoint(dotOctreeRoot(octree), [&](dotPoint* p) { p->mark = i++; });
    for (dotTriangle* t = dotOctreeFirstTriangle(octree, kDotAllLods); t;
         t = dotOctreeNextTriangle(kDotAllLods, t))
      std::printf("%d %d %d  %.6f %.6f %.6f\n", t->c[0]->point->mark, t->c[1]->point->mark,
                  t->c[2]->point->mark, t->normal[0], t->normal[1], t->normal[2]);
    // The numbers must not stay behind as marks when the octree goes on to the file writer.
    dotVoxelClearPointMarks(dotOctreeRoot(octree));
  } else if (c == "groups") {
    int pfi = 0;
    for (dotPolyform* pf = octree->polyforms; pf; pf = pf->next, ++pfi)
      for (dotLod* l = pf->levels; l; l = l->next)
        for (dotGroup* g = l->groups; g; g = g->next) {
          // Lines and marks are counted by walking their lists, while the triangle count is one
          // the group stores.
          int lines = 0, marks = 0;
          for (dotLine* x = g->lines; x; x = x->next) ++lines;
          for (dotMark* x = g->marks; x; x = x->next) ++marks;
          std::printf("polyform %d level %g..%g group kind %d triangles %d lines %d marks %d\n",
                      pfi, l->nearDist, l->farDist, g->vertexKind, g->triangleCount, lines, marks);
        }
  } else if (c == "weld") {
    const int before = OpenEdges(octree);
    // These three calls only store settings, which the welds below then use.
    dotGroupWeldSetParameters(opt.weld, -1, 0.9659f, 0.7071f);
    dotGroupEdgeWeldSetDistance(opt.edge);
    // The library takes the angle as a cosine, so a larger angle is a smaller number: 5 degrees is
    // about 0.9962.
    dotGroupNormalWeldSetAngle(std::cos(Radians(opt.normalAngle)));
    // Each weld works on the mesh the one before it left. The results go into locals because the
    // evaluation order of function arguments is unspecified, and calls inside the printf could run
    // in another order.
    const int points = dotGroupWeldTriangles(octree, kDotAllLods);
    const int edges = dotGroupEdgeWeldTriangles(octree, kDotAllLods);
    const int normals = dotGroupNormalWeldTriangles(octree, kDotAllLods);
    std::printf("point welds %d\nedge welds %d\nnormal welds %d\nopen edges %d -> %d\n", points,
                edges, normals, before, OpenEdges(octree));
  } else if (c == "normals") {
    // Again a cosine: the default 70 degrees is about 0.342.
    dotGroupNormaliseSetBreakAngle(std::cos(Radians(opt.breakAngle)));
    dotOctreeClearStrips(octree, kDotAllLods, 1);
    dotGroupNormalise(octree, kDotAllLods);
    // The break-away count is asked for separately after the pass, so it has to be read once the
    // normals are done.
    std::printf("break-aways %d\nvertices %d\n", dotGroupNormaliseBreakAways(), octree->vertexCount);
  } else if (c == "hull") {
    // Taken first because the hulls replace the groups' triangles in place.
    const int before = dotOctreeCountTriangles(octree, kDotAllLods);
    dotOctreeBoundingVolume(octree, kDotAllLods);
    std::printf("triangles %d -> %d\n", before, dotOctreeCountTriangles(octree, kDotAllLods));
  } else if (c == "clean") {
    Clean(opt, octree);
  } else if (c == "decimate") {
    Decimate(opt, octree);
  } else if (c == "lod") {
    // A failed lod returns before the write below, so asking for a level that does not exist
    // leaves the -o file untouched.
    if (const int status = Lod(opt, shape, &writeLevel)) return status;
  } else {
    // Reached only after the mesh has loaded, so with a bad command and an unreadable mesh the
    // user hears about the mesh.
    std::fprintf(stderr, "dottool: unknown command %s\n%s", c.c_str(), kUsage);
    return 2;
  }
  // Applies to every command, including those that only print; the results are already on standard
  // output if the write fails.
  if (!opt.out.empty() && dotWriteOffFile(opt.out.c_str(), octree, writeLevel, &error) < 0) {
    std::fprintf(stderr, "dottool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Reads the whole command line before starting the library, so usage errors end the program with
// nothing to tear down. Options may stand before, between or after COMMAND and MESH.
int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it again. It is taken
    // whatever it looks like: "-o --weld" names a file "--weld", and negative numbers need no
    // special form.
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
    // Ends at once with status 0, so later arguments are not checked, though an error in an
    // earlier one is reported first.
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
    } else if (!std::strcmp(a, "--small")) {
      number(a, &opt.small);
    } else if (!std::strcmp(a, "--max-percent")) {
      number(a, &opt.maxPercent);
    } else if (!std::strcmp(a, "--outward")) {
      opt.outward = true;
    } else if (!std::strcmp(a, "--tolerance")) {
      number(a, &opt.tolerance);
    } else if (!std::strcmp(a, "--percent")) {
      number(a, &opt.percent);
    } else if (!std::strcmp(a, "--edge-reduce")) {
      number(a, &opt.edgeReduce);
    } else if (!std::strcmp(a, "--chord")) {
      number(a, &opt.chord);
    } else if (!std::strcmp(a, "--level")) {
      number(a, &opt.level);
      // Refuses -1 and 1.5, which Lod relies on when it turns the value into an index.
      if (opt.level < 0 || opt.level != std::floor(opt.level)) {
        std::fprintf(stderr, "dottool: --level needs a level number\n");
        return 2;
      }
    } else if (!std::strcmp(a, "--set")) {
      // May be repeated; the texts are kept in order and are not checked until Lod splits them.
      opt.sets.push_back(value(a));
    } else if (!std::strcmp(a, "-v")) {
      // The value is ORed in, so bits already set in the library's mask are kept.
      dpgMessages.verbose |= 4;
    } else if (a[0] == '-' && a[1]) {
      std::fprintf(stderr, "dottool: unknown option %s\n%s", a, kUsage);
      return 2;
    } else if (opt.command.empty()) {
      // The first plain argument is the command, the second the mesh, and a third is an error.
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
  // Made outside the guarded call and freed after it, so one release serves every status Run
  // returns. The octree that Run fills is reached through this shape.
  dvfShape* shape = dvfShapeCreate();
  const int status = dpgRunGuarded(1, [&] { return Run(opt, shape); });
  dvfShapeFree(shape);
  return status;
}
