// dgbfwrite.cpp: the connection output's group files (see dgbfwrite.h).
#include "viz/viz_adapters/src/lodex/writers/conn/dgbfwrite.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwsave.h"

namespace {

void U8(std::string* out, uint8_t v) { out->push_back(char(v)); }
// The high byte goes first, so 3 is written as 00 03.
void U16(std::string* out, uint16_t v) {
  out->push_back(char(v >> 8));
  out->push_back(char(v));
}
void U32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(char(v >> shift));
}
// The float's bits are copied unchanged into an integer so that U32 can order them: 1.0f becomes
// 3F 80 00 00.
void F32(std::string* out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(out, bits);
}

// Calls `visit` for every group written, in file order.
template <class Visit>
void ForEachGroup(const dvfShape* shape, Visit&& visit) {
  // A null polyform has no levels and so yields no groups. Counting and writing both go through
  // this walk, which keeps the count and the file's contents in step.
  auto polyform = [&](const dotPolyform* p) {
    for (const dotLod* level = p ? p->levels : nullptr; level; level = level->next) {
      if (level->nearDist != 0) continue;
      for (const dotGroup* g = level->groups; g; g = g->next)
        if (g->triangles) visit(g);
    }
  };
  for (const dvfBody* body = shape->bodies; body; body = body->next) {
    polyform(body->polyform);
    for (const dglRegion* r = body->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next)
        for (const dglFace* f = s->faces; f; f = f->next) polyform(f->polyform);
  }
}

// Runs over the triangles twice: the first pass numbers the positions, because their count and
// coordinates come before the triangles in the file, and the second writes the triangles with
// those numbers.
void dgbfwGroupWrite(std::string* out, const dotGroup* g, int number) {
  // The key is the point's address, not its coordinates, so corners share a number only when their
  // vertices refer to the same dotPoint.
  std::unordered_map<const dotPoint*, uint32_t> numbers;
  std::vector<const dotPoint*> positions;
  uint32_t triangles = 0;
  for (const dotTriangle* t = g->triangles; t; t = t->next) {
    ++triangles;
    for (int corner = 2; corner >= 0; --corner) {
      const dotPoint* p = t->c[corner]->point;
      // The size before the push is the index the point is about to get, so a number is also its
      // place in positions. A point met again is not inserted and keeps its first number.
      if (numbers.emplace(p, uint32_t(positions.size())).second) positions.push_back(p);
    }
  }
  const std::string name = "G" + std::to_string(number);
  U16(out, 2);
  U16(out, 2);
  U32(out, uint32_t(name.size()));
  out->append(name);
  U16(out, 3);
  U16(out, 3);
  const dappMaterial* m = g->appearance ? g->appearance->material : nullptr;
  for (int k = 0; k < 3; ++k) F32(out, m ? m->diffuse[k] : 1.0f);
  U16(out, 5);
  U32(out, 1);
  U16(out, 1);
  U32(out, uint32_t(positions.size()));
  for (const dotPoint* p : positions) {
    F32(out, p->x);
    F32(out, p->y);
    F32(out, p->z);
  }
  // Counts 32-bit words, not triangles: each triangle takes four, its corner count 3 and three
  // position numbers, so two triangles give 8.
  U32(out, 4 * triangles);
  for (const dotTriangle* t = g->triangles; t; t = t->next) {
    U32(out, 3);
    // Corners are written 0, 1, 2 though they were numbered 2, 1, 0, so a lone triangle with three
    // distinct points reads 3, 2, 1, 0. The first pass met the same corners, so the lookup adds no
    // entries.
    for (int corner = 0; corner < 3; ++corner) U32(out, numbers[t->c[corner]->point]);
  }
}

}  // namespace

int dgbfwCountGroups(const dvfShape* shape) {
  int count = 0;
  if (shape) ForEachGroup(shape, [&](const dotGroup*) { ++count; });
  return count;
}

bool dgbfwShapeBytes(const dvfShape* shape, std::string* out) {
  out->clear();
  // Checked before the header is written, so a false result leaves the string empty.
  if (dgbfwCountGroups(shape) == 0) return false;
  U8(out, 0xFE);
  U16(out, 3);
  U32(out, 1);
  U16(out, 6);
  U16(out, 9);
  int number = 0;
  // The number runs on across bodies and faces and counts only the groups written, so names have
  // no gaps.
  ForEachGroup(shape, [&](const dotGroup* g) { dgbfwGroupWrite(out, g, ++number); });
  return true;
}

int dgbfwShapeWrite(const dvfFile* conversion, const dvfAssembly* component, const char* folder) {
  if (!component || !component->shape) return -1;
  std::string bytes;
  // A shape without triangle groups succeeds here, before its name or the folder matters.
  if (!dgbfwShapeBytes(component->shape, &bytes)) return 0;
  std::string name = component->shapeName ? component->shapeName : "";
  // With one kind of separator, the test below can tell a dot in a folder name from an extension.
  for (char& c : name)
    if (c == '\\') c = '/';
  const size_t slash = name.rfind('/'), dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += ".gbf";
  char* path = dpgFileNameJoin(folder, name.c_str(), nullptr);
  dpgMonitorPrint(dvfMonitorIndex, 0x200, "Writing Shape for Assembly [%s] to gbf file [%s]\n",
                  component->name ? component->name : "", path);
  // A component without a shape file name is not saved and takes the same failure path as a file
  // that could not be written.
  const int saved = component->shapeName ? dwSaveIn(conversion, folder, path, bytes.data(), bytes.size()) : -1;
  if (saved != 0) dpgError(11221, 1, "Failed to open output file [%s]\n", path);
  free(path);
  return saved == 0 ? 0 : -1;
}
