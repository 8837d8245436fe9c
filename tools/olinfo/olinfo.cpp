// olinfo: reads one OL shape file (versions 6, 7 and 8 in either encoding,
// or one shape of a package file) the way the 3D library reads it for a
// viewer, and prints what the shape holds: its appearances, its bodies
// with their tessellation counts and their B-rep counts, its features and
// its mass properties. The library's warnings and errors go to standard
// error, so a damaged file shows what was repaired or left out.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "base/qortypes.h"
#include "qor_common/files/osfilereason.h"
#include "viz/viz_adapters/src/lodex/framework/framework.h"
#include "viz/viz_adapters/src/lodex/libdgl/libdgl.h"
#include "viz/viz_adapters/src/lodex/libdot/libdot.h"
#include "viz/viz_adapters/src/lodex/libdvf/libdvf.h"
#include "viz/viz_adapters/src/lodex/readers/readers.h"

namespace {

const char kUsage[] =
    "usage: olinfo [options] FILE\n"
    "Reads the OL shape file FILE and prints its appearances, bodies, mesh counts,\n"
    "B-rep counts, features and mass properties.\n"
    "\n"
    "options:\n"
    "  --index N   the shape of a package file to read (default 0)\n"
    "  --help      this text\n"
    "\n"
    "Example: olinfo viz/viz_adapters/src/lodex/writers/ol/tests/data/square_v8.ol\n"
    "Exit status: 0 when the file was read, 1 when it could not be, 2 for bad\n"
    "arguments.\n";

// The version of a single shape file from the library's own detection, 0
// for a package, -1 for anything else.
int OL_FileVersion(const std::string& path) {
  // Zero-filled, and read together with gcount below: a file shorter than the buffer makes read()
  // fail, yet gcount still tells how many bytes arrived, so the detection is given the real
  // length.
  char head[40] = {};
  std::ifstream f(path, std::ios::binary);
  f.read(head, sizeof head);
  switch (dvfShapeFileType(reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(f.gcount()))) {
    case DVF_SHAPE_PACKAGE: return 0;
    case DVF_SHAPE_OL6_BINARY:
    case DVF_SHAPE_OL6_ASCII: return 6;
    case DVF_SHAPE_OL7_BINARY:
    case DVF_SHAPE_OL7_ASCII: return 7;
    case DVF_SHAPE_OL8_BINARY:
    case DVF_SHAPE_OL8_ASCII: return 8;
    default: return -1;
  }
}

// Indexed by a surface's type number, so the order is fixed. The bound of 10 in OL_PrintBody must
// change together with the number of entries here.
const char* kSurfaceNames[] = {"unknown", "cone",    "cylinder", "extrude", "nurb",
                               "plane",   "revolve", "ruled",    "sphere",  "torus"};

// Running totals that Add only ever increases, so one object can hold a single body's mesh or the
// sum over many faces.
struct OL_Counts {
  int levels = 0, groups = 0, triangles = 0, lines = 0, points = 0;
  // Sums over every level of detail, not just the finest: levels of 100 and 40 triangles give 140.
  // A null polyform adds nothing, so callers need not test for one.
  void Add(const dotPolyform* p) {
    if (!p) return;
    for (const dotLod* l = p->levels; l; l = l->next) {
      ++levels;
      for (const dotGroup* g = l->groups; g; g = g->next) {
        ++groups;
        triangles += g->triangleCount;
        for (const dotLine* e = g->lines; e; e = e->next) ++lines;
        for (const dotMark* m = g->marks; m; m = m->next) ++points;
      }
    }
  }
  void Print(const char* what) const {
    // Groups are printed under the word "meshes". The tests compare this text literally, as they
    // do the body, brep and surfaces lines.
    std::printf("    %s: levels %d, meshes %d, triangles %d, lines %d, points %d\n", what, levels, groups, triangles,
                lines, points);
  }
};

// A missing name prints as "?" and a null value as an empty pair of quotes, so the number of
// quoted texts still equals the attribute's count.
void OL_PrintAttributes(const dvfAttributeList* list) {
  for (int i = 0; i < list->count; ++i) {
    const dvfAttribute* a = list->entries[i];
    std::printf("    attribute %s:", a->symbol && a->symbol->name ? a->symbol->name : "?");
    for (int k = 0; k < a->count; ++k) std::printf(" \"%s\"", a->values[k] ? a->values[k] : "");
    std::printf("\n");
  }
}

void OL_PrintBody(int index, const dvfBody* body) {
  static const char* kKinds[] = {"surface", "solid", "datum"};
  std::printf("body %d: %s\n", index, body->kind < 3 ? kKinds[body->kind] : "other");
  bool identity = true;
  // In a flat 4x4 matrix the diagonal sits at indices 0, 5, 10 and 15, the multiples of 5. The
  // comparison is exact, so a value even slightly off 1 or 0 gets the matrix printed.
  for (int i = 0; i < 16; ++i) identity &= body->matrix[i] == ((i % 5 == 0) ? 1.0f : 0.0f);
  if (!identity) {
    std::printf("    matrix:");
    for (float v : body->matrix) std::printf(" %g", v);
    std::printf("\n");
  }
  OL_PrintAttributes(&body->attributes);
  OL_Counts mesh;
  mesh.Add(body->polyform);
  if (body->polyform) mesh.Print("mesh");
  int regions = 0, shells = 0, faces = 0, loops = 0, coedges = 0, curveLists = 0, edgeLists = 0, markups = 0,
      datums = 0;
  // Kept apart from the body's own mesh, because a B-rep body can carry a tessellation on each
  // face as well.
  OL_Counts faceMeshes;
  std::map<std::string, int> surfaces;
  // Each counter steps in its loop's increment, after the level below has been walked. An empty
  // list at any level simply adds nothing.
  for (const dglRegion* g = body->regions; g; g = g->next, ++regions)
    for (const dglShell* s = g->shells; s; s = s->next, ++shells) {
      for (const dglFace* f = s->faces; f; f = f->next, ++faces) {
        // A face with no surface, or with a type of 10 or more, is counted as "none"; type 0 has
        // its own name, "unknown". The map sorts by name, so cylinder prints before plane whatever
        // the order of the faces.
        ++surfaces[f->surface && f->surface->type < 10 ? kSurfaceNames[f->surface->type] : "none"];
        faceMeshes.Add(f->polyform);
        for (const dglLoop* l = f->loops; l; l = l->next, ++loops)
          for (const dglCoedge* c = l->coedges; c; c = c->next) ++coedges;
      }
      // These lists hang on the shell, not on its faces. Curve and edge lists are counted as
      // lists, not by their contents, and the three kinds of datum share one total.
      for (const dglCurveList* l = s->curveLists; l; l = l->next) ++curveLists;
      for (const dglEdgeList* l = s->edgeLists; l; l = l->next) ++edgeLists;
      for (const dglMarkup* m = s->markups; m; m = m->next) ++markups;
      for (const dglDatumPoint* d = s->datumPoints; d; d = d->next) ++datums;
      for (const dglDatumAxis* d = s->datumAxes; d; d = d->next) ++datums;
      for (const dglDatumCsys* d = s->datumCsys; d; d = d->next) ++datums;
    }
  // A body without regions ends here, so a mesh-only shape prints no brep line at all rather than
  // one of zeros.
  if (!body->regions) return;
  std::printf("    brep: regions %d, shells %d, faces %d, loops %d, coedges %d, curve lists %d, edge lists %d, "
              "markups %d, datums %d\n",
              regions, shells, faces, loops, coedges, curveLists, edgeLists, markups, datums);
  std::printf("    surfaces:");
  for (const auto& [name, n] : surfaces) std::printf(" %s %d", name.c_str(), n);
  std::printf("\n");
  if (faceMeshes.levels) faceMeshes.Print("face meshes");
}

// Prints a feature before its children, each level two spaces deeper: the width is 2 at depth 0, 4
// at depth 1 and 6 at depth 2.
void OL_PrintFeature(const dvfFeature* f, int depth) {
  std::printf("%*sfeature type %d id \"%s\" name \"%s\"\n", 2 + 2 * depth, "", f->type, f->id ? f->id : "",
              f->name ? f->name : "");
  for (const dvfFeature* s = f->subFeatures; s; s = s->next) OL_PrintFeature(s, depth + 1);
}

void OL_Print(const dvfFile* conversion, const dvfShape* shape) {
  int n = 0;
  // A first pass only to count, since the total is printed ahead of the entries.
  for (const dappAppearance* a = conversion->appearances->firstAppearance; a; a = a->next) ++n;
  std::printf("appearances %d\n", n);
  n = 0;
  for (const dappAppearance* a = conversion->appearances->firstAppearance; a; a = a->next, ++n) {
    std::printf("  appearance %d \"%s\"", n, a->name ? a->name : "");
    if (const dappMaterial* m = a->material)
      std::printf(" diffuse %g %g %g opacity %g", m->diffuse[0], m->diffuse[1], m->diffuse[2], m->opacity);
    std::printf("\n");
  }
  n = 0;
  for (const dvfBody* b = shape->bodies; b; b = b->next) ++n;
  std::printf("bodies %d\n", n);
  // The shape lists bodies most recent first: printed in file order.
  for (int i = 0; i < n; ++i) {
    // A singly linked list cannot be walked backwards, so each body is reached from the head
    // again. With n = 3, i = 0 takes two steps to the last entry and i = 2 takes none.
    const dvfBody* b = shape->bodies;
    for (int k = 0; k < n - 1 - i; ++k) b = b->next;
    OL_PrintBody(i, b);
  }
  for (const dvfFeature* f = shape->features; f; f = f->next) OL_PrintFeature(f, 0);
  if (shape->materialName) std::printf("mass material \"%s\"\n", shape->materialName);
  // The entries refer to the shape's own values without copying them. The set flag tells a value
  // the shape lacks, which is skipped, from one that is really 0.
  const struct {
    const char* name;
    const dvfMassValue& v;
  } mass[] = {{"area", shape->area}, {"volume", shape->volume}, {"mass", shape->mass}, {"density", shape->density}};
  for (const auto& m : mass)
    if (m.v.set) std::printf("mass %s %g\n", m.name, m.v.value);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int index = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--index") {
      char* end = nullptr;
      // The order of the tests matters: the bound is checked before argv[++i] is read, then *end
      // rejects trailing text such as "3x", and last a negative number is refused.
      if (i + 1 >= argc || (index = static_cast<int>(std::strtol(argv[++i], &end, 10)), *end) || index < 0) {
        std::fprintf(stderr, "olinfo: --index needs a number of 0 or more\n");
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "olinfo: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "olinfo: one file only\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // In the words every tool uses: the file system's objection first, then
  // what the file is not.
  if (const std::string problem = OS_FileProblem(file.c_str()); !problem.empty()) {
    std::fprintf(stderr, "olinfo: cannot open %s: %s\n", file.c_str(), problem.c_str());
    return 1;
  }
  // The result also picks the reader below: 0 means a package, 6 to 8 a single shape. Refusing
  // here comes before any library setup, so this return has nothing to free.
  const int version = OL_FileVersion(file);
  if (version < 0) {
    std::fprintf(stderr, "olinfo: cannot open %s: %s %s\n", file.c_str(),
                 OS_NotAFile("OL shape or package").c_str(), OS_StatusBrackets(kErrBadFile).c_str());
    return 1;
  }
  dpgStringTablesInit();
  dpgSetConsole(2);
  dvfFile* conversion = dvfFileCreate(file.c_str());
  // Cleared just before the read, so that a position found by dpgLastCutShort afterwards belongs
  // to this file.
  dpgClearCutShort();
  // Only the package reader takes the index; for a single shape file --index has no effect.
  const int status = dpgRunGuarded(-1, [&] {
    return version == 0 ? dol6PackageShapeRead(conversion, conversion->root, file.c_str(), index)
                        : dol6ShapeRead(conversion, conversion->root, file.c_str(), version);
  });
  int exit = 0;
  // A status of 0 is not enough: OL_Print follows the shape pointer without testing it, so a read
  // that left no shape must count as a failure too.
  if (status != 0 || !conversion->root->shape) {
    // A file that ends before its data does, in the words every tool uses.
    if (const long long at = dpgLastCutShort(); at >= 0)
      std::fprintf(stderr, "olinfo: cannot open %s: %s %s\n", file.c_str(), OS_CutShortAt(at, false).c_str(),
                   OS_StatusBrackets(kErrEndOfData).c_str());
    else
      std::fprintf(stderr, "olinfo: %s could not be read\n", file.c_str());
    // Set rather than returned, so that a failed read also goes through the cleanup below.
    exit = 1;
  } else {
    std::printf("file %s\n", file.c_str());
    if (version) std::printf("version %d\n", version);
    else std::printf("package shape %d\n", index);
    OL_Print(conversion, conversion->root->shape);
  }
  // Must stay after the printing, which reads names and lists straight out of the conversion.
  dvfFileFree(conversion);
  dpgPurge();
  return exit;
}
