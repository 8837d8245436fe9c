// dol6polyform.cpp: polyform, level, mesh and element records of OL files.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6polyform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

namespace {

// Bit 0 of the conversion's second flag word: keep strips and fans as they
// were read besides their triangles.
constexpr uint32_t kKeepStrips = 0x1;
// The mesh appearance index that names the built-in wireframe appearance.
constexpr int32_t kWireframeAppearance = -2;
// Indexes are read in chunks, so a length the file does not hold fails at
// its end instead of allocating it first.
constexpr long kIndexChunk = 4096;

// The state of one polyform read.
struct OL_Polyform {
  dotPolyform* polyform;
  std::vector<dotCoord*> vertices;  // the vertex table the elements index
  // The kDotAttr bits of the vertex table. They decide how many floats each vertex has in the
  // file.
  uint8_t vertexType;
  bool split;  // a mesh uses other vertex attributes than the polyform
};

// The built-in wireframe appearance: shared by every read, never added to
// an appearance file, so writers and the renderer can tell it by identity.
dappAppearance* OL_Wireframe() {
  static dappMaterial material = {nullptr, nullptr, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, 0, {0, 0, 0}, 1};
  static char name[] = "dappWireframe";
  // Built on the first call only; later calls return the same address, which is what makes a
  // comparison by identity work.
  static dappAppearance appearance = [] {
    dappAppearance a{};
    a.name = name;
    a.material = &material;
    a.diffuseModulate = 1;
    return a;
  }();
  return &appearance;
}

// The number of floats per vertex: 3 for the position, then 3, 4 and 2 for normal, colour and
// texture. With all three the size is 12, the length of the buffer in OL_ReadVertices.
int OL_VertexSize(uint8_t type) {
  return 3 + (type & kDotAttrNormal ? 3 : 0) + (type & kDotAttrColour ? 4 : 0) + (type & kDotAttrTexture ? 2 : 0);
}

int OL_ReadVertices(dol6Reader* r, OL_Polyform* p, int32_t count) {
  // A binary vertex takes at least 12 bytes, so the record's length bounds
  // the count before the table is allocated.
  if (count < 0 || (!r->ascii && 12L * count > r->length - 5L)) return dol6Unexpected(r);
  const uint8_t type = p->vertexType;
  const int k = OL_VertexSize(type);
  bool packed = false;
  if (!r->ascii && count > 0) {
    // The 5 bytes are the type byte and the count read before. What remains gives the 4-byte words
    // per vertex, and any size other than `k` is read as the packed layout. For 100 vertices with
    // normals (k = 6) and a length of 1605, 1600 / 400 = 4 words: a position and one packed
    // normal.
    long per = (r->length - 5L) / (4L * count);
    packed = per != 0 && per != k;
  }
  // An ascii count has not been checked against the record's length, so the reservation is capped
  // at 65536 and the table grows as vertices arrive.
  p->vertices.reserve(static_cast<size_t>(std::min(count, 1 << 16)));
  dotOctree* octree = r->shape->octree;
  float v[12];
  for (int32_t i = 0; i < count; ++i) {
    if (r->ascii) {
      if (dol6ExpectRead(r, dol6Token(DOL6_TAG_VERTEX), k, v, dol6ReadFloats) < 0) return -1;
    } else if (!packed) {
      if (dol6ReadFloats(r, k, v) < 0) return -1;
    } else {
      // x, y, z, the packed normal (kept only when the vertices have normals),
      // then colour and texture coordinates as usual.
      int32_t word;
      // The packed word is read for every vertex, even if the type has no normals, because it is
      // in the file either way.
      if (dol6ReadFloats(r, 3, v) < 0 || dol6ReadInts(r, 1, &word) < 0) return -1;
      // `at` is where the remaining floats go in `v`. With a normal and a colour k is 10 and at is
      // 6, so four more are read, and the buffer ends up laid out like an unpacked vertex.
      int at = 3;
      if (type & kDotAttrNormal) {
        dol6UnpackNormal(static_cast<uint32_t>(word), v + 3);
        at = 6;
      }
      if (k > at && dol6ReadFloats(r, k - at, v + at) < 0) return -1;
    }
    // Walks the buffer in the order normal, colour, texture, skipping what the type lacks; absent
    // attributes are passed as null.
    int at = 3;
    const float* normal = nullptr;
    const float* colour = nullptr;
    const float* uv = nullptr;
    if (type & kDotAttrNormal) normal = v + at, at += 3;
    if (type & kDotAttrColour) colour = v + at, at += 4;
    if (type & kDotAttrTexture) uv = v + at;
    // One entry is added per vertex in the file, whatever vertex the octree returns, so that the
    // elements' indexes match the table.
    p->vertices.push_back(dotOctreeGetCreateCoord(octree, type, v, normal, colour, uv));
  }
  return 0;
}

// The vertex indexes of an element record: binary the whole data, ascii
// the numbers up to the record's closing brace.
int OL_ReadIndexes(dol6Reader* r, std::vector<int32_t>* out) {
  if (r->ascii) {
    if (dol6OpenRecord(r) < 0) return -1;
    for (;;) {
      int t = dfuFileParseToken(r->file);
      if (t == '}') return 0;
      if (t != PARSER_NUMBER) {
        // The token that was met is stored in the reader before the error is raised, as it was
        // parsed here and not by the reader's own functions.
        r->token = t;
        return dol6Unexpected(r);
      }
      out->push_back(r->file->numberInt);
    }
  }
  // The whole data is indexes of 4 bytes, so the length gives their number. 10000 of them are read
  // in steps of 4096, 4096 and 1808.
  long count = r->length / 4;
  for (long done = 0; done < count;) {
    long n = std::min(kIndexChunk, count - done);
    out->resize(static_cast<size_t>(done + n));
    if (dol6ReadInts(r, static_cast<int>(n), out->data() + done) < 0) return -1;
    done += n;
  }
  // Bytes left over after the last whole index are skipped to reach the end of the record: a
  // length of 14 gives 3 indexes and skips 2 bytes.
  long rest = r->length - 4 * count;
  return rest > 0 ? dfuFileSkip(r->file, rest) : 0;
}

// Gives null for an index outside the table and leaves the choice to the caller: chains put vertex
// 0 in its place, while triangles, lines and points are dropped.
dotCoord* OL_Vertex(const OL_Polyform* p, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < p->vertices.size() ? p->vertices[static_cast<size_t>(index)]
                                                                       : nullptr;
}

// Strips, fans and polylines keep their shape: a bad index becomes vertex 0.
int OL_AddChain(dol6Reader* r, OL_Polyform* p, dotGroup* g, int tag, const std::vector<int32_t>& indexes) {
  const bool polyline = tag == DOL6_TAG_POLYLINE;
  std::vector<dotCoord*> chain;
  // Dropping a bad index would shift the ones after it and change how the strip is joined, so the
  // chain always has as many vertices as the record has indexes.
  chain.reserve(indexes.size());
  for (int32_t index : indexes) {
    dotCoord* c = OL_Vertex(p, index);
    if (!c) {
      dpgWarning(1, polyline ? "Polyline vertex index (%d) is out of range - reset\n"
                             : "Triangle strip vertex index (%d) is out of range - reset\n",
                 index);
      // Without vertices there is no vertex 0 to fall back on.
      if (p->vertices.empty()) return 0;
      c = p->vertices[0];
    }
    chain.push_back(c);
  }
  dotOctree* octree = r->shape->octree;
  const int32_t n = static_cast<int32_t>(chain.size());
  // A polyline needs two vertices, a strip or fan three. Shorter chains add nothing and are not an
  // error.
  if (polyline) {
    if (n > 1) dotGroupAddPolyline(octree, g, n, chain.data());
  } else if (n > 2) {
    if (tag == DOL6_TAG_TRIFAN) dotGroupAddTrifan(octree, g, n, chain.data());
    else dotGroupAddTristrip(octree, g, n, chain.data());
  }
  return 0;
}

int OL_ReadElements(dol6Reader* r, OL_Polyform* p, dotGroup* g, int tag) {
  std::vector<int32_t> ix;
  if (OL_ReadIndexes(r, &ix) < 0) return -1;
  dotOctree* octree = r->shape->octree;
  switch (tag) {
    case DOL6_TAG_TRISTRIP:
    case DOL6_TAG_TRIFAN:
    case DOL6_TAG_POLYLINE:
      return OL_AddChain(r, p, g, tag, ix);
    case DOL6_TAG_TRIANGLE:
      // Each three indexes form a triangle of their own, so one bad index loses only that
      // triangle. An incomplete group at the end is ignored: 7 indexes give 2 triangles.
      for (size_t i = 0; i + 3 <= ix.size(); i += 3) {
        dotCoord *a = OL_Vertex(p, ix[i]), *b = OL_Vertex(p, ix[i + 1]), *c = OL_Vertex(p, ix[i + 2]);
        if (a && b && c) dotGroupAddTriangle(octree, g, a, b, c);
        else dpgWarning(1, "Triangle vertex index (%d,%d,%d) is out of range - ignored\n", ix[i], ix[i + 1], ix[i + 2]);
      }
      return 0;
    case DOL6_TAG_LINE:
      for (size_t i = 0; i + 2 <= ix.size(); i += 2) {
        dotCoord *a = OL_Vertex(p, ix[i]), *b = OL_Vertex(p, ix[i + 1]);
        if (a && b) dotGroupAddLine(octree, g, a, b);
        else dpgWarning(1, "Line vertex index (%d,%d) is out of range - ignored\n", ix[i], ix[i + 1]);
      }
      return 0;
    default:  // points
      for (int32_t index : ix) {
        if (dotCoord* c = OL_Vertex(p, index)) dotGroupAddPoint(octree, g, c);
        else dpgWarning(1, "Point vertex index (%d) is out of range - ignored\n", index);
      }
      return 0;
  }
}

// The wireframe index is negative itself, so it must be tested before the other negative values,
// which mean no appearance. Too high an index only warns, and the mesh is kept without an
// appearance.
dappAppearance* OL_MeshAppearance(dol6Reader* r, int32_t index) {
  if (index == kWireframeAppearance) return OL_Wireframe();
  if (index < 0) return nullptr;
  if (index >= r->appearanceCount) {
    dpgWarning(1, "Mesh appearance index (%d) too high - ignored\n", index);
    return nullptr;
  }
  return r->appearances[index];
}

int OL_ReadMesh(dol6Reader* r, OL_Polyform* p, dotLod* level) {
  dotGroup* g = dotGroupAlloc();
  // Added to its level before any field is read, so on a failure the group is left to
  // dol6ReadPolyform, which frees the polyform.
  dotLodAddGroup(level, g);
  int32_t decal = 0, appearance = 0;
  uint8_t lock = 0, plane = 0, type = 0;
  if (dol6OpenRecord(r) < 0 || dol6ExpectRead(r, dol6Token(DOL6_TAG_DECAL_OFFSET), 1, &decal, dol6ReadInts) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_APPEARANCE), 1, &appearance, dol6ReadInts) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_APPEARANCE_LOCK), 1, &lock, dol6ReadBytes) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_RENDER_PLANE), 1, &plane, dol6ReadBytes) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_VERTEX_TYPE), 1, &type, dol6ReadBytes) < 0)
    return -1;
  // Only the low eight bits of the decal offset are kept: -1 is stored as 255.
  g->fileByte = static_cast<uint8_t>(decal & 0xFF);
  g->appearance = OL_MeshAppearance(r, appearance);
  g->vertexKind = type;
  // Elements are still built from the polyform's shared vertices; the difference is only noted
  // here and settled by OL_SplitVertices once every mesh has been read.
  if (type != p->vertexType) p->split = true;
  // Set before the children are read, so that the group already has it when its strips and fans
  // are added.
  if (r->conversion && (r->conversion->flags2 & kKeepStrips)) g->organisation |= kDotOrgRaw;
  return dol6ReadChildren(r, [&](int t) -> int {
    int tag = t - kDol6TokenBase;
    switch (tag) {
      case DOL6_TAG_TRISTRIP:
      case DOL6_TAG_TRIFAN:
      case DOL6_TAG_TRIANGLE:
      case DOL6_TAG_POLYLINE:
      case DOL6_TAG_LINE:
      case DOL6_TAG_POINT:
        return OL_ReadElements(r, p, g, tag);
      default:
        return 1;
    }
  });
}

int OL_ReadLod(dol6Reader* r, OL_Polyform* p) {
  dotLod* level = dotLodAlloc();
  dotPolyformAddLod(p->polyform, level);
  float in = 0, out = 0, ref[3] = {0, 0, 0};
  uint8_t transition = 0, refSet = 0;
  if (dol6OpenRecord(r) < 0 || dol6ExpectRead(r, dol6Token(DOL6_TAG_SWITCH_IN), 1, &in, dol6ReadFloats) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_SWITCH_OUT), 1, &out, dol6ReadFloats) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_TRANSITION), 1, &transition, dol6ReadBytes) < 0 ||
      dol6ExpectRead(r, dol6Token(DOL6_TAG_REFERENCE_SET), 1, &refSet, dol6ReadBytes) < 0)
    return -1;
  // The reference point is in the file only when the flag before it is not 0, so it must not be
  // expected otherwise.
  if (refSet && dol6ExpectRead(r, dol6Token(DOL6_TAG_REFERENCE), 3, ref, dol6ReadFloats) < 0) return -1;
  level->nearDist = in;
  level->farDist = out;
  level->kind = transition;
  level->hasRef = refSet ? 1 : 0;
  if (refSet) std::copy(ref, ref + 3, level->ref);
  return dol6ReadChildren(r, [&](int t) { return t == dol6Token(DOL6_TAG_MESH) ? OL_ReadMesh(r, p, level) : 1; });
}

// `kind` tells what `element` points to, so it must be checked before the cast. The answer is the
// vertex type of the mesh that holds the element.
uint8_t OL_UserKind(const dotUse& u) {
  switch (u.kind) {
    case kDotUseTriangle: return static_cast<dotTriangle*>(u.element)->group->vertexKind;
    case kDotUseLine: return static_cast<dotLine*>(u.element)->group->vertexKind;
    case kDotUseMark: return static_cast<dotMark*>(u.element)->group->vertexKind;
    default: return static_cast<dotText*>(u.element)->group->vertexKind;
  }
}

// Gives each element whose mesh uses other vertex attributes than its
// vertex has a vertex of its own with those attributes; a vertex all of
// whose users agree takes their attributes instead.
void OL_SplitVertices(dotOctree* octree, const std::vector<dotCoord*>& vertices) {
  std::vector<dotUse> users;
  for (dotCoord* c : vertices) {
    users.clear();
    // The list is copied first, because the replacements below change which elements use the
    // vertex while the loop is running.
    for (dotUse* u = c->uses; u; u = u->next) users.push_back(*u);
    if (users.empty()) continue;
    const uint8_t first = OL_UserKind(users[0]);
    if (std::all_of(users.begin(), users.end(), [&](const dotUse& u) { return OL_UserKind(u) == first; })) {
      // All users want the same attributes, so the shared vertex is changed in place and no new
      // one is needed.
      c->attributes = first;
      continue;
    }
    const float pos[3] = {c->point->x, c->point->y, c->point->z};
    for (const dotUse& u : users) {
      const uint8_t kind = OL_UserKind(u);
      // Users that agree with the vertex keep it. If a vertex with normals is shared by a mesh
      // with normals and one without, only the elements of the second are moved to another vertex.
      if (kind == c->attributes) continue;
      dotCoord* n = dotOctreeGetCreateCoord(octree, kind, pos, c->attr, c->attr, c->uv);
      // The new vertex lies at the same point, so no element degenerates.
      switch (u.kind) {
        case kDotUseTriangle: dotTriangleReplaceCoord(static_cast<dotTriangle*>(u.element), c, n, nullptr); break;
        case kDotUseLine: dotLineReplaceCoord(static_cast<dotLine*>(u.element), c, n); break;
        case kDotUseMark: dotMarkReplaceCoord(static_cast<dotMark*>(u.element), c, n); break;
        default: dotTextReplaceCoord(static_cast<dotText*>(u.element), c, n); break;
      }
    }
  }
}

}  // namespace

// The low 16 bits give the angle from the z axis in steps of pi / 65536, the high 16 bits the turn
// around it in steps of 2 pi / 65536. Low 32768 and high 16384 make both angles pi / 2, which
// gives about (1, 0, 0).
void dol6UnpackNormal(uint32_t packed, float normal[3]) {
  const uint32_t a = packed & 0xFFFF, b = packed >> 16;
  if (a > 0) {
    const double theta = a * M_PI / 65536.0, phi = b * 2.0 * M_PI / 65536.0;
    normal[0] = static_cast<float>(std::sin(theta) * std::sin(phi));
    normal[1] = static_cast<float>(-std::sin(theta) * std::cos(phi));
    normal[2] = static_cast<float>(std::cos(theta));
    return;
  }
  normal[0] = normal[1] = normal[2] = 0;
  // At angle 0 the turn would make no difference, so the high half selects an exact axis instead:
  // 0, 1, 2 are +z, +y, +x and 3, 4, 5 are -x, -y, -z. Any other value gives +z.
  if (b <= 2) normal[2 - b] = 1;
  else if (b <= 5) normal[b - 3] = -1;
  else normal[2] = 1;
}

int dol6ReadPolyform(dol6Reader* r, dotPolyform** out) {
  *out = nullptr;
  // When tessellation is not wanted the record is skipped and 0 is returned with `out` null, so a
  // caller must not take success to mean that there is a polyform.
  if (!dol6Wants(r, kDol6OutputTessellation)) return dol6SkipTag(r, false);
  OL_Polyform p{};
  p.polyform = dotPolyformCreate();
  dotOctreeAddPolyform(r->shape->octree, p.polyform);
  int32_t count = 0;
  // Each step runs only if those before it succeeded, so all failures meet in the one cleanup
  // below. The vertices must be read before the children, whose elements look them up by index.
  int status = dol6OpenRecord(r);
  if (status == 0) status = dol6ExpectRead(r, dol6Token(DOL6_TAG_VERTEX_TYPE), 1, &p.vertexType, dol6ReadBytes);
  if (status == 0) status = dol6ExpectRead(r, dol6Token(DOL6_TAG_VERTEX_COUNT), 1, &count, dol6ReadInts);
  if (status == 0) status = OL_ReadVertices(r, &p, count);
  if (status == 0)
    status = dol6ReadChildren(r, [&](int t) { return t == dol6Token(DOL6_TAG_LOD) ? OL_ReadLod(r, &p) : 1; });
  if (status < 0) {
    dotPolyformFree(p.polyform);
    return -1;
  }
  // Done last, because the users of a vertex are complete only after all levels have been read.
  if (p.split) OL_SplitVertices(r->shape->octree, p.vertices);
  *out = p.polyform;
  return 0;
}
