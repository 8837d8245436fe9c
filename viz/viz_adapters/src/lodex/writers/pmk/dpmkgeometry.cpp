// dpmkgeometry.cpp: the mock-up geometry file of one shape (dpmkwrite.h).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkrecord.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"

namespace {

// Every polyform of the shape: per body its own, then per region and
// shell those of the curve-list edges, the edge-list edges and the faces.
template <class Fn>
void ForEachPolyform(pmkWriter* w, Fn&& fn) {
  // Each body's kind is stored in the writer before its polyforms are visited, so a callback can
  // read w->bodyKind for the polyform it is given. Once the walk ends, the field holds the kind of
  // the last body.
  for (dvfBody* b = w->shape->bodies; b; b = b->next) {
    w->bodyKind = b->kind;
    if (b->polyform) fn(b->polyform);
    dvfBodyForEachPiece(b, fn);
  }
}

// Fills entry `index` of the level table: 1 when any polyform has a level
// of its near distance.
int pmkCollectLevels(pmkWriter* w, int index) {
  pmkLevel& e = w->levels[index];
  // Starting from the near distance lets a larger far distance found below replace it.
  e.farDist = e.nearDist;
  // refState is 0 while no matching level has been seen, 1 while those seen share one reference
  // point, and -1 once a level has none or a different one. No branch leaves -1 again, so a single
  // mismatch settles the entry.
  e.refState = 0;
  bool matched = false;
  ForEachPolyform(w, [&](dotPolyform* p) {
    for (dotLod* l = p->levels; l; l = l->next) {
      if (l->nearDist != e.nearDist) continue;
      matched = true;
      if (l->farDist == -1.0f || l->farDist > e.farDist) e.farDist = l->farDist;
      if (!l->hasRef) {
        e.refState = -1;
      } else if (e.refState == 0) {
        e.refState = 1;
        std::memcpy(e.ref, l->ref, sizeof e.ref);
      } else if (e.refState == 1 && std::memcmp(e.ref, l->ref, sizeof e.ref) != 0) {
        e.refState = -1;
      }
    }
  });
  return matched ? 1 : 0;
}

}  // namespace

// Builds the table as a chain in which each entry begins where the previous one ended, starting at
// distance 0. With levels 0 to 10 and 10 to -1, entry 0 becomes {0, 10}, entry 1 becomes {10, -1},
// and levelCount is 2. If no polyform has a level starting at 0, the table stays empty.
void pmkFillLevelTable(pmkWriter* w) {
  w->levelCount = 0;
  w->levels[0].nearDist = 0;
  for (int i = 0; i < kPmkMaxLevels; ++i) {
    if (!pmkCollectLevels(w, i)) break;
    w->levelCount = i + 1;
    // A far distance of -1 has no successor to chain to. The second test stops before the line
    // below would write past the last array entry.
    if (w->levels[i].farDist == -1.0f || i + 1 == kPmkMaxLevels) break;
    w->levels[i + 1].nearDist = w->levels[i].farDist;
  }
}

namespace {

// Looks the name up before creating anything, so repeated calls reuse the entry in the file.
// Adding may hand back a different object from the one passed in; the new one is then freed here
// and the returned one used.
dappAppearance* NamedAppearance(pmkWriter* w, const char* name, const float colour[3]) {
  dappFile* file = w->conversion->appearances;
  if (dappAppearance* found = dappFileFindAppearance(file, name)) return found;
  dappAppearance* a = dappAppearanceCreate();
  a->name = strdup(name);
  a->material = dappFileGetCreateMaterialFromColor(file, colour);
  dappAppearance* added = dappFileAddAppearance(file, a);
  if (added != a) dappAppearanceFree(a);
  return added;
}

}  // namespace

// Maps a group without an appearance to a white default, and the wireframe marker, recognised by
// its address, to a magenta one. Both are created on first need and cached in the writer; other
// groups keep their own appearance.
dappAppearance* pmkGroupAppearance(const dotGroup* group, pmkWriter* w) {
  if (!group->appearance) {
    static const float kWhite[3] = {1, 1, 1};
    if (!w->defaultAppearance) w->defaultAppearance = NamedAppearance(w, "hnAppearanceDefault", kWhite);
    return w->defaultAppearance;
  }
  if (group->appearance == dotWireframeAppearance) {
    static const float kMagenta[3] = {1, 0, 1};
    if (!w->wireframeAppearance) w->wireframeAppearance = NamedAppearance(w, "hnAppearanceWireframe", kMagenta);
    return w->wireframeAppearance;
  }
  return group->appearance;
}

// Gives each distinct corner object a number from 1 in order of first use, with 0 meaning not
// numbered yet. Two triangles sharing two corner objects have six corners but yield four pool
// entries, numbered 1 to 4. Corners are told apart by address, so equal positions in separate
// objects get separate entries.
void pmkNumberTriangleVertices(dotGroup* group, std::vector<dotCoord*>* pool) {
  // All corners are cleared in a pass of their own, because a leftover number from earlier use
  // would keep a corner out of the pool.
  for (dotTriangle* t = group->triangles; t; t = t->next)
    for (dotCoord* c : t->c) c->work = 0;
  pool->clear();
  for (dotTriangle* t = group->triangles; t; t = t->next)
    for (dotCoord* c : t->c)
      if (c->work == 0) {
        pool->push_back(c);
        c->work = int32_t(pool->size());
      }
}

// Pairs each group with the kind of its body, since w->bodyKind has moved on by the time the
// caller handles the list. Levels are matched by exact equality of the near distance, as when the
// table was filled.
std::vector<std::pair<dotGroup*, uint8_t>> pmkLevelGroups(pmkWriter* w, const pmkLevel& e) {
  std::vector<std::pair<dotGroup*, uint8_t>> out;
  ForEachPolyform(w, [&](dotPolyform* p) {
    for (dotLod* l = p->levels; l; l = l->next)
      if (l->nearDist == e.nearDist)
        for (dotGroup* g = l->groups; g; g = g->next) out.emplace_back(g, w->bodyKind);
  });
  return out;
}

// Packs the vertex attributes into bits: 1 for a normal, 2 for a colour, 8 for texture
// coordinates. A group with normals and texture coordinates gives 9.
uint8_t pmkVertexFormat(const dotGroup* g) {
  return uint8_t(((g->vertexKind & kDotAttrNormal) ? 1 : 0) | ((g->vertexKind & kDotAttrColour) ? 2 : 0) |
                 ((g->vertexKind & kDotAttrTexture) ? 8 : 0));
}

namespace {

// Bytes per vertex, which must agree with what pmkWriteVertex emits because record lengths are
// computed from it beforehand. Format 9 takes 12 for the position, 12 for the normal and 8 for the
// texture pair, 32 in all.
int VertexSize(uint8_t format) {
  return 12 + ((format & 1) ? 12 : 0) + ((format & 2) ? 16 : 0) + ((format & 8) ? 8 : 0);
}

int pmkWriteVertex(const dotCoord* v, pmkWriter* w, uint8_t format) {
  pmkWriteF32(v->point->x, w);
  pmkWriteF32(v->point->y, w);
  pmkWriteF32(v->point->z, w);
  if (format & 1)
    for (int i = 0; i < 3; ++i) pmkWriteF32(v->attr[i], w);
  if (format & 2)
    for (int i = 0; i < 4; ++i) pmkWriteF32(v->attr[i], w);
  if (format & 8)
    for (int i = 0; i < 2; ++i) pmkWriteF32(v->uv[i], w);
  return VertexSize(format);
}

// A vertex pool record of these vertices, in order.
int WritePool(const std::vector<dotCoord*>& vertices, uint8_t format, pmkWriter* w) {
  // The payload length goes into the tag ahead of the vertices. Four vertices of format 9 give tag
  // 0x89 and 128 bytes.
  const int64_t n = int64_t(vertices.size()) * VertexSize(format);
  const int head = pmkWriteTag(0x80 + format, n, w);
  for (const dotCoord* v : vertices) pmkWriteVertex(v, w, format);
  return head + int(n);
}

// Numbers the corners of the group's triangles (work fields from 1, in
// list order) and writes them as the mesh's vertex pool.
int pmkWriteVertexPool(uint8_t format, pmkWriter* w, dotGroup* group) {
  std::vector<dotCoord*> pool;
  pmkNumberTriangleVertices(group, &pool);
  return WritePool(pool, format, w);
}

// Record 0x47 of a chain of triangles (through `chain`, or through `next`
// for a group whose triangles are not organised).
int pmkWriteConnectionList(dotTriangle* first, pmkWriter* w, bool byList = false) {
  // The triangles are counted first because the tag needs the length: three 4-byte indices make 12
  // bytes per triangle.
  int64_t count = 0;
  for (dotTriangle* t = first; t; t = byList ? t->next : t->chain) ++count;
  const int head = pmkWriteTag(0x47, 12 * count, w);
  // The work fields must already hold the numbers given by pmkNumberTriangleVertices; subtracting
  // 1 turns them into zero-based positions in the pool.
  for (dotTriangle* t = first; t; t = byList ? t->next : t->chain)
    for (const dotCoord* c : t->c) pmkWriteU32(uint32_t(c->work - 1), w);
  return head + int(12 * count);
}

// Needs at least one triangle, as the first one's mark serves as the container's size slot.
int WriteMesh(pmkWriter* w, dotGroup* group, uint8_t format) {
  return pmkContainer(0x46, &group->triangles->mark, w, [&] {
    // The pool has to come first, since it also numbers the corners that the strips and connection
    // lists below refer to.
    int n = pmkWriteVertexPool(format, w, group);
    if (!(group->organisation & kDotOrgTriangles)) return n + pmkWriteConnectionList(group->triangles, w, true);
    for (dotStrip* s = group->strips; s; s = s->next) {
      dotCoord** seq = nullptr;
      const int count = dotTristripGetVertices(s, &seq);
      // A strip without a usable vertex sequence is written as separate triangles through its
      // chain, so its faces are kept. The warning is tied to w->writing and stays silent while
      // that is unset.
      if (count <= 0) {
        if (w->writing) dpgWarning(2, "Failed to generate tristrip - falling back to triangle list representation.\n");
        n += pmkWriteConnectionList(s->first, w);
      } else {
        // The payload is one byte plus 4 bytes per index, so a strip of 5 vertices takes 21.
        n += pmkWriteTag(0x4E, 1 + 4 * int64_t(count), w) + 1 + 4 * count;
        pmkWriteU8(3, w);
        for (int i = 0; i < count; ++i) pmkWriteU32(uint32_t(seq[i]->work - 1), w);
      }
      free(seq);
    }
    // Fans have no record of their own here; their triangles go out as connection lists, as do
    // those left in listedTriangles.
    for (dotStrip* f = group->fans; f; f = f->next) n += pmkWriteConnectionList(f->first, w);
    if (group->listedTriangles) n += pmkWriteConnectionList(group->listedTriangles, w);
    return n;
  });
}

// Lines carry their vertices directly in a pool, in drawing order and without indices, so a point
// shared by two lines is written in both.
int WriteLine(pmkWriter* w, int32_t* slot, const std::vector<dotCoord*>& vertices, uint8_t format) {
  return pmkContainer(0x4A, slot, w, [&] { return WritePool(vertices, format, w); });
}

int WriteLines(pmkWriter* w, dotGroup* group, uint8_t format) {
  int n = 0;
  if (!(group->organisation & kDotOrgLines)) {
    for (dotLine* l = group->lines; l; l = l->next) n += WriteLine(w, &l->mark, {l->c[0], l->c[1]}, format);
    return n;
  }
  for (dotPolyline* p = group->polylines; p; p = p->next) {
    dotCoord** seq = nullptr;
    const int count = dotPolylineGetCoords(p, &seq);
    // The sequence is copied so that the array can be freed at once; a count of zero or less gives
    // an empty vector.
    std::vector<dotCoord*> vertices(seq, seq + (count > 0 ? count : 0));
    free(seq);
    n += WriteLine(w, &p->first->mark, vertices, format);
  }
  for (dotLine* l = group->listedLines; l; l = l->chain) n += WriteLine(w, &l->mark, {l->c[0], l->c[1]}, format);
  return n;
}

// Expects w->bodyKind to be set for this group's body, because the record 0x2031 depends on it.
int pmkWriteGroup(pmkWriter* w, dotGroup* group) {
  return pmkContainer(0x42, &group->size, w, [&] {
    int n = 0;
    const dappAppearance* a = pmkGroupAppearance(group, w);
    // The appearance is referred to as file and name joined by a colon, for example "gear:steel".
    if (a && a->name) n += pmkWriteTypedText(1, (w->materialFile + ":" + a->name).c_str(), 0x2030, w);
    if (w->bodyKind != DVF_BODY_SOLID) n += pmkWriteByteRecord(3, 0x2031, w);
    const uint8_t format = pmkVertexFormat(group);
    if (group->vertexKind != 0) n += pmkWriteByteRecord(format, 0x2036, w);
    if (group->triangles) n += WriteMesh(w, group, format);
    if (group->lines) n += WriteLines(w, group, format);
    if (group->marks) {
      std::vector<dotCoord*> points;
      for (dotMark* m = group->marks; m; m = m->next) points.push_back(m->c);
      n += pmkContainer(0x50, &group->marks->mark, w, [&] { return WritePool(points, format, w); });
    }
    return n;
  });
}

int WriteGroupsOfLevel(pmkWriter* w, const pmkLevel& e) {
  int n = 0;
  for (const auto& [group, kind] : pmkLevelGroups(w, e)) {
    // Restores the kind that belongs to this group, which pmkWriteGroup reads from the writer.
    w->bodyKind = kind;
    n += pmkWriteGroup(w, group);
  }
  return n;
}

int pmkWriteLevel(pmkWriter* w, int index) {
  pmkLevel& e = w->levels[index];
  // A level covering the whole range from 0 to -1 needs no distance record, so its groups go
  // straight into the enclosing object without a 0x41 container.
  if (e.nearDist == 0 && e.farDist == -1.0f) return WriteGroupsOfLevel(w, e);
  return pmkContainer(0x41, &e.size, w, [&] {
    const float d[2] = {e.nearDist, e.farDist};
    int n = pmkWriteFloatRecord(d, 2, 0x2046, w);
    // The reference point is written just when all matching levels agreed on it.
    if (e.refState > 0) n += pmkWriteFloatRecord(e.ref, 3, 0x2047, w);
    return n + WriteGroupsOfLevel(w, e);
  });
}

int pmkWriteObject(pmkWriter* w) {
  return pmkContainer(0x40, &w->objectSize, w, [&] {
    int n = 0;
    for (int i = 0; i < w->levelCount; ++i) n += pmkWriteLevel(w, i);
    return n;
  });
}

int pmkWriteBoundary(pmkWriter* w) {
  const dotOctree* o = w->octree;
  // A minimum still at kDotFltMax marks a box that was never filled, so no boundary is written.
  if (o->boxMin[0] == kDotFltMax) return 0;
  return pmkContainer(0x70, &w->boundarySize, w, [&] {
    float sphere[4], box[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double diagonal = 0;
    for (int i = 0; i < 3; ++i) {
      const float extent = o->boxMax[i] - o->boxMin[i];
      // The sphere is centred on the box and its radius is half the diagonal. A box from (0,0,0)
      // to (2,4,4) gives centre (1,2,2) and radius sqrt(36)/2 = 3.
      sphere[i] = o->boxMin[i] + extent / 2;
      diagonal += double(extent) * extent;
      box[i] = o->boxMin[i];
      box[3 + i] = o->boxMax[i];
    }
    sphere[3] = float(std::sqrt(diagonal) / 2);
    return pmkWriteFloatRecord(sphere, 4, 0x72, w) + pmkWriteFloatRecord(box, 9, 0x71, w);
  });
}

}  // namespace

std::string pmkMaterialFileName(const dvfFile* conversion) {
  return conversion && conversion->conversionName && *conversion->conversionName ? conversion->conversionName
                                                                                   : "unnamed";
}

// Returns false and leaves `out` alone when the node has no shape. The conversion must not be
// null, and the shape's corner numbers and size slots are overwritten as scratch space.
bool pmkGeometryBytes(dvfFile* conversion, dvfAssembly* node, std::string* out, bool text) {
  if (!node || !node->shape) return false;
  pmkWriter w{};
  w.conversion = conversion;
  w.node = node;
  w.shape = node->shape;
  w.octree = node->shape->octree;
  w.appearances = conversion->appearances;
  w.materialFile = pmkMaterialFileName(conversion);
  w.out = out;
  // Both output forms rely on the level table, so it is filled before either starts.
  pmkFillLevelTable(&w);
  if (text) {
    pmkGeometryTextForm(&w);
    return true;
  }
  pmkWriteBinaryFile(&w, [&] {
    pmkWriteHeader(&w, false);
    pmkWriteBoundary(&w);
    pmkWriteObject(&w);
  });
  return true;
}

// Returns 0 on success and -1 when there is no shape or saving fails.
int pmkGeometryWrite(dvfFile* conversion, dvfAssembly* node) {
  const bool text = (conversion->outputFlags & kDvfOutputAsciiOl) != 0;
  std::string bytes;
  if (!pmkGeometryBytes(conversion, node, &bytes, text)) return -1;
  std::string name = node->shapeName ? node->shapeName : "";
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".???") == 0)
    name.replace(name.size() - 4, 4, text ? ".vgf" : ".bgf");
  char* path = dpgFileNameBuild(conversion->outputFolder, conversion->typeFolders ? "geometry" : nullptr,
                                conversion->outputSubfolder, name.c_str(), nullptr);
  dpgMonitorPrint(dvfMonitorIndex, 0x200, "Writing Shape for Assembly [%s] to bgf file [%s]\n",
                  node->name ? node->name : "", path);
  const int saved = dvfOutputSave(conversion, path, bytes.data(), bytes.size());
  if (saved != 0) dpgError(text ? 11066 : 11065, 1, "Failed to open output file [%s]\n", path);
  free(path);
  return saved == 0 ? 0 : -1;
}

// One registration serves both forms, as pmkGeometryWrite picks text or binary from the output
// flags on each call.
void pmkRegisterWriters() { dvfWriterRegisterShape(DVF_WRITER_BGF, pmkGeometryWrite); }
