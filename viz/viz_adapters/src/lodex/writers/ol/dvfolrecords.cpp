// dvfolrecords.cpp: the records of section 0 of an OL file (appearances,
// attributes, features, mass properties, tolerances, bodies) and the
// polyforms that carry tessellations wherever they occur.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwriter.h"

namespace {

// Trace bit of the writer's monitor ("dvf"): the feature tree.
constexpr uint32_t kTraceFeatures = 0x20000;

// Matrices are compared with this byte by byte, so a matrix holding a negative zero counts as
// different and is written out.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A chain linked through `chain`, newest first, in the order it was made.
template <class T>
std::vector<T*> OL_OldestChain(T* first) {
  // Collects the chain and turns it round; the objects and their links are left as they are.
  std::vector<T*> v;
  for (T* p = first; p; p = p->chain) v.push_back(p);
  std::reverse(v.begin(), v.end());
  return v;
}

// ---- appearances ---------------------------------------------------------------

// Materials and textures get their numbers as they are first written.
struct OL_AppearanceTables {
  // Both tables are keyed by address: two materials with equal values but separate objects get two
  // numbers and two records.
  std::unordered_map<const dappMaterial*, int> materials;
  std::unordered_map<const dappTexture*, int> textures;
};

void OL_MaterialWrite(dvfOLOut* o, const dappMaterial* m, int number) {
  dvfOLBegin(o, OLK_MATERIAL, number);
  dvfOLFloats(o, OLK_AMBIENT_COLOR, 3, m->ambient);
  dvfOLFloats(o, OLK_DIFFUSE_COLOR, 3, m->diffuse);
  dvfOLFloats(o, OLK_SPECULAR_COLOR, 3, m->specular);
  dvfOLFloats(o, OLK_SPECULAR_POWER, 1, &m->power);
  dvfOLFloats(o, OLK_EMISSIVE_COLOR, 3, m->emissive);
  dvfOLFloats(o, OLK_OPACITY, 1, &m->opacity);
  dvfOLEnd(o, OLK_MATERIAL);
}

void OL_TextureWrite(dvfOLOut* o, const dappTexture* t, int number) {
  // The matrix follows only when it differs from the identity. The flag byte before it tells a
  // reader of the unnamed binary fields whether 16 floats come next.
  const bool matrix = memcmp(t->matrix, kIdentity, sizeof kIdentity) != 0;
  dvfOLBegin(o, OLK_TEXTURE, number);
  dvfOLString(o, OLK_IMAGE_MAP, t->name);
  dvfOLString(o, OLK_DETAIL_MAP, t->detailMap);
  dvfOLByte(o, OLK_MATRIX_SET, matrix ? 1 : 0);
  if (matrix) dvfOLFloats(o, OLK_MATRIX, 16, t->matrix);
  dvfOLByte(o, OLK_MINIFY, t->minify);
  dvfOLByte(o, OLK_MAGNIFY, t->magnify);
  dvfOLByte(o, OLK_CLAMP_U, t->clampU);
  dvfOLByte(o, OLK_CLAMP_V, t->clampV);
  dvfOLEnd(o, OLK_TEXTURE);
}

// A material's number, writing it first when it is new; -1 for none.
int OL_MaterialNumber(dvfOLOut* o, OL_AppearanceTables* t, const dappMaterial* m) {
  if (!m) return -1;
  auto found = t->materials.find(m);
  if (found != t->materials.end()) return found->second;
  // The number is the table's size before the insertion, so numbers run 0, 1, 2 in the order of
  // first use and match the order of the records in the file.
  const int number = static_cast<int>(t->materials.size());
  t->materials[m] = number;
  OL_MaterialWrite(o, m, number);
  return number;
}

// Works like OL_MaterialNumber. The diffuse, opacity, environment and bump roles share one
// numbering, so a texture used in two roles is written once.
int OL_TextureNumber(dvfOLOut* o, OL_AppearanceTables* t, const dappTexture* texture) {
  if (!texture) return -1;
  auto found = t->textures.find(texture);
  if (found != t->textures.end()) return found->second;
  const int number = static_cast<int>(t->textures.size());
  t->textures[texture] = number;
  OL_TextureWrite(o, texture, number);
  return number;
}

void OL_AppearanceWrite(dvfOLWriter* w, OL_AppearanceTables* t, const dappAppearance* a, int number) {
  dvfOLOut* o = &w->out;
  // These five calls may write material and texture records of their own, so they must all be made
  // before the appearance record is opened; otherwise those records would land among its fields.
  const int material = OL_MaterialNumber(o, t, a->material);
  const int diffuse = OL_TextureNumber(o, t, a->diffuseTexture);
  const int opacity = OL_TextureNumber(o, t, a->opacityTexture);
  const int environment = OL_TextureNumber(o, t, a->environmentTexture);
  const int bump = OL_TextureNumber(o, t, a->bumpTexture);
  // Replaces the marker left by set-up with the final number, which dvfOLAppearanceNumber hands to
  // the meshes written later.
  w->appearances[a] = number;
  dvfOLBegin(o, OLK_APPEARANCE, number);
  dvfOLString(o, OLK_NAME, a->name);
  dvfOLInt(o, OLK_MATERIAL, material);
  dvfOLInt(o, OLK_DIFFUSE_TEXTURE, diffuse);
  dvfOLByte(o, OLK_DIFFUSE_MODULATE, a->diffuseModulate);
  dvfOLInt(o, OLK_OPACITY_TEXTURE, opacity);
  dvfOLInt(o, OLK_ENVIRONMENT_TEXTURE, environment);
  dvfOLInt(o, OLK_BUMP_TEXTURE, bump);
  dvfOLEnd(o, OLK_APPEARANCE);
}

// ---- polyforms -------------------------------------------------------------------

// The vertex table of one polyform: each vertex's number and the vertices
// in number order.
struct OL_Vertices {
  std::unordered_map<const dotCoord*, int32_t> coords;
  // For each position, the number given most recently to a vertex there. Only vertices of plain
  // groups look it up.
  std::unordered_map<const dotPoint*, int32_t> points;
  std::vector<const dotCoord*> order;

  // Throws for a vertex without a number, so OL_GroupVertices has to visit every vertex that
  // OL_MeshWrite will name.
  int32_t Of(const dotCoord* c) const { return coords.at(c); }
};

// The groups of a level in the order they were made.
std::vector<const dotGroup*> OL_Groups(const dotLod* level) {
  std::vector<const dotGroup*> v;
  for (const dotGroup* g = level->groups; g; g = g->next) v.push_back(g);
  std::reverse(v.begin(), v.end());
  return v;
}

// Calls fn for every vertex a group's records name, in the numbering walk's
// order: triangles, raw fan and strip lists, lines, points.
template <class Fn>
void OL_GroupVertices(const dvfOLWriter* w, const dotGroup* g, Fn fn) {
  // All triangles of the group are visited here, whether they stand alone or belong to a strip or
  // fan chain, so chains need no walk of their own. Raw lists do, since their indexes are kept
  // apart from the triangle records.
  for (const dotTriangle* t : dvfOLOldest(g->triangles))
    for (const dotCoord* c : t->c) fn(c);
  if (g->organisation & kDotOrgRaw) {
    for (const dotStrip* list : {g->fans, g->strips})
      for (const dotStrip* s : dvfOLOldest(list))
        for (int32_t i = 0; i < s->rawCount; ++i) fn(s->raw[i]);
  }
  for (const dotLine* l : dvfOLOldest(g->lines))
    for (const dotCoord* c : l->c) fn(c);
  // The same version test as in OL_MeshWrite. The two must agree: numbering fewer marks than are
  // written would make the lookup throw, and numbering more would put unused vertices in the
  // table.
  if (w->writerId >= DVF_OL_V7A)
    for (const dotMark* m : dvfOLOldest(g->marks)) fn(m->c);
}

// Vertices are shared between vertices at one position only where the
// meshes need no attributes: groups with attributes are numbered first,
// each vertex its own number; then a plain group's vertex takes the number
// of a vertex already at its position.
void OL_NumberVertices(const dvfOLWriter* w, const dotPolyform* polyform, OL_Vertices* v) {
  // The order of the passes matters: a plain vertex can take over the number of an attributed
  // vertex, but an attributed vertex must keep its own normal, colour or texture values. If
  // attributed vertices A and B at one position get 0 and 1, a plain vertex C at that position
  // gets 1 and adds no entry to the table.
  for (int pass = 0; pass < 2; ++pass) {
    const bool plain = pass == 1;
    for (const dotLod* level = polyform->levels; level; level = level->next)
      for (const dotGroup* g : OL_Groups(level)) {
        if ((g->vertexKind == 0) != plain) continue;
        OL_GroupVertices(w, g, [&](const dotCoord* c) {
          // A vertex object met again, in this group or another, keeps its first number.
          if (v->coords.count(c)) return;
          if (plain) {
            auto at = v->points.find(c->point);
            if (at != v->points.end()) {
              v->coords[c] = at->second;
              return;
            }
          }
          const int32_t number = static_cast<int32_t>(v->order.size());
          // The number is also the vertex's place in order, which is how dvfOLPolyformWrite writes
          // the table. The position is entered for both kinds of group, so plain vertices also
          // share among themselves.
          v->coords[c] = number;
          v->points[c->point] = number;
          v->order.push_back(c);
        });
      }
  }
}

// Writes the position and then whatever the polyform's type asks for, in the fixed order normal,
// colour, texture. All vertices of a table have the same number of values, so a vertex lacking one
// of them gets a default. The array has room for all of them: 3 + 3 + 4 + 2 = 12.
void OL_VertexWrite(dvfOLOut* o, const dotCoord* c, uint8_t type, int index) {
  float v[12] = {c->point->x, c->point->y, c->point->z};
  int n = 3;
  // Normal and colour are both read from attr, so a vertex flagged with a colour has no usable
  // normal there and gets the default normal 0, 0, 1.
  const bool colour = (c->attributes & kDotAttrColour) != 0;
  if (type & kDotAttrNormal) {
    const bool has = (c->attributes & kDotAttrNormal) && !colour;
    v[n++] = has ? c->attr[0] : 0;
    v[n++] = has ? c->attr[1] : 0;
    v[n++] = has ? c->attr[2] : 1;
  }
  if (type & kDotAttrColour) {
    for (int i = 0; i < 3; ++i) v[n++] = colour ? c->attr[i] : 0;
    // A vertex without a colour becomes black with a fourth component of 1.
    v[n++] = colour ? c->attr[3] : 1;
  }
  if (type & kDotAttrTexture) {
    const bool has = (c->attributes & kDotAttrTexture) != 0;
    v[n++] = has ? c->uv[0] : 0;
    v[n++] = has ? c->uv[1] : 0;
  }
  dvfOLFloats(o, OLK_VERTEX, n, v, index);
}

// An index record of triangles (3 per line), lines (2) or points (1).
void OL_IndexListWrite(dvfOLOut* o, int keyword, const std::vector<int32_t>& ix, int per) {
  // An empty list writes no record at all, so callers need not test for it. The size must be a
  // multiple of per, because each step reads per entries without a further check.
  if (ix.empty()) return;
  dvfOLBegin(o, keyword);
  for (size_t i = 0; i < ix.size(); i += static_cast<size_t>(per)) {
    if (!o->ascii) {
      for (int k = 0; k < per; ++k) dvfOLRawInt(o, ix[i + static_cast<size_t>(k)]);
      continue;
    }
    dvfOLIndent(o);
    for (int k = 0; k < per; ++k) dwAppendf(&o->bytes, k ? ", %d" : "%d", ix[i + static_cast<size_t>(k)]);
    // Each text line but the last ends in a comma: two triangles give "0, 1, 2," and then "2, 1,
    // 3".
    dwAppendf(&o->bytes, "%s\n", i + static_cast<size_t>(per) < ix.size() ? "," : "");
  }
  dvfOLEnd(o, keyword);
}

// A strip, fan or polyline from its vertex sequence: one text line.
void OL_SequenceWrite(dvfOLOut* o, int keyword, const std::vector<int32_t>& ix) {
  dvfOLBegin(o, keyword);
  if (o->ascii) {
    dvfOLIndent(o);
    for (size_t i = 0; i < ix.size(); ++i) dwAppendf(&o->bytes, i ? ", %d" : "%d", ix[i]);
    dwAppendf(&o->bytes, "\n");
  } else {
    for (int32_t i : ix) dvfOLRawInt(o, i);
  }
  dvfOLEnd(o, keyword);
}

// A strip or fan kept as a raw index list: in text every index as ", %d"
// on the line after the opening, the closing brace straight behind.
void OL_RawListWrite(dvfOLOut* o, int keyword, const std::vector<int32_t>& ix) {
  dvfOLBegin(o, keyword);
  for (int32_t i : ix) {
    if (o->ascii) dwAppendf(&o->bytes, ", %d", i);
    else dvfOLRawInt(o, i);
  }
  if (o->ascii) {
    // Does by hand what dvfOLEnd does for the text form: the fields are finished, the record is
    // taken off the open stack and the indentation goes back by the two blanks its opening added.
    // Leaving one out would upset the records written after this one.
    dvfOLFieldsDone(o);
    o->open.pop_back();
    o->indent -= 2;
    dvfOLIndent(o);
    o->bytes += "}\n";
  } else {
    dvfOLEnd(o, keyword);
  }
}

// Compares vertex objects, not positions: two vertices at one place with different attributes do
// not count as a shared corner.
bool OL_IsCorner(const dotTriangle* t, const dotCoord* c) { return t->c[0] == c || t->c[1] == c || t->c[2] == c; }

// The vertex sequence of a strip or fan stored as a chain of triangles, or
// false when the chain cannot be one (it is then written as triangles).
bool OL_ChainSequence(const std::vector<const dotTriangle*>& t, bool fan, std::vector<const dotCoord*>* q) {
  // Needs at least two triangles, which OL_ChainWrite checks. The sequence starts with the first
  // triangle's corners, turned so that the corner not in the second triangle comes first for a
  // strip, or second, after the hub, for a fan. Turning keeps the triangle's orientation: with
  // free = 1 a strip starts c1, c2, c0 and a fan c0, c1, c2.
  const dotTriangle* a = t[0];
  const dotTriangle* b = t[1];
  int free = -1;
  for (int i = 0; i < 3 && free < 0; ++i)
    if (!OL_IsCorner(b, a->c[i])) free = i;
  // Here the second triangle has all the corners of the first. A chain of just two such triangles
  // is still accepted: from a, b, c the loop below adds a for a strip, or b for a fan. With more
  // triangles the chain is refused, and the count only decides whether a warning is given.
  if (free < 0) {
    if (t.size() == 2) {
      q->assign(a->c, a->c + 3);
    } else {
      int shared = 0;
      for (const dotCoord* c : a->c) shared += OL_IsCorner(t[1], c) && OL_IsCorner(t[2], c);
      if (shared == 2)
        dpgWarning(2, "Found three triangle shareing two vertices in tristrip/fan - falling back to triangle "
                      "list representation.\n");
      // Fewer shared corners leave a degenerate chain: triangles are sound.
      return false;
    }
  } else if (fan) {
    *q = {a->c[(free + 2) % 3], a->c[free], a->c[(free + 1) % 3]};
  } else {
    *q = {a->c[free], a->c[(free + 1) % 3], a->c[(free + 2) % 3]};
  }
  // A strip's third triangle must hold the sequence's third vertex but not its second, as with
  // (0,1,2), (1,2,3), (2,3,4), where the last one has 2 but not 1. Otherwise the sequence would
  // describe other triangles than the chain holds, so the caller falls back to a triangle list.
  if (!fan && t.size() > 2) {
    const bool second = OL_IsCorner(t[2], (*q)[1]), third = OL_IsCorner(t[2], (*q)[2]);
    if (second && third) {
      dpgWarning(2, "Found duplicate turning vertex in tristrip - falling back to triangle list representation.\n");
      return false;
    }
    if (second) {
      dpgWarning(2, "Found lefthanded tristrip - falling back to triangle list representation.\n");
      return false;
    }
    if (!third) {
      dpgWarning(2, "Failed to find turning vertex in tristrip - falling back to triangle list representation.\n");
      return false;
    }
  }
  // Each further triangle adds the corner that is neither the last vertex nor its partner, which
  // is the vertex before the last in a strip and the hub in a fan. For the strip 0, 1, 2 the
  // triangle (1,2,3) adds 3. A triangle with no such corner ends the attempt.
  for (size_t k = 1; k < t.size(); ++k) {
    const dotCoord* last = q->back();
    const dotCoord* other = fan ? (*q)[0] : (*q)[q->size() - 2];
    const dotCoord* next = nullptr;
    for (const dotCoord* c : t[k]->c)
      if (c != last && c != other) next = c;
    if (!next) return false;
    q->push_back(next);
  }
  return true;
}

void OL_TrianglesWrite(dvfOLOut* o, const OL_Vertices& v, const std::vector<const dotTriangle*>& tris) {
  std::vector<int32_t> ix;
  for (const dotTriangle* t : tris)
    for (const dotCoord* c : t->c) ix.push_back(v.Of(c));
  OL_IndexListWrite(o, OLK_TRIANGLE, ix, 3);
}

void OL_ChainWrite(dvfOLOut* o, const OL_Vertices& v, const dotStrip* s, bool fan) {
  std::vector<const dotTriangle*> tris;
  for (const dotTriangle* t = s->first; t; t = t->chain) tris.push_back(t);
  if (tris.empty()) return;
  std::vector<const dotCoord*> q;
  // The size test must come first, because OL_ChainSequence reads the second triangle. Whatever a
  // failed attempt has put in q is ignored.
  if (tris.size() == 1 || !OL_ChainSequence(tris, fan, &q)) return OL_TrianglesWrite(o, v, tris);
  std::vector<int32_t> ix;
  for (const dotCoord* c : q) ix.push_back(v.Of(c));
  OL_SequenceWrite(o, fan ? OLK_TRIFAN : OLK_TRISTRIP, ix);
}

void OL_PolylineWrite(dvfOLOut* o, const OL_Vertices& v, const dotPolyline* p) {
  std::vector<const dotLine*> segments;
  for (const dotLine* l = p->first; l; l = l->chain) segments.push_back(l);
  if (segments.empty()) return;
  const dotLine* first = segments[0];
  const dotCoord* start = first->c[0];
  // A segment's ends may be stored either way round, so the walk starts at the end of the first
  // segment that the second does not touch. Segments (5,4) and (5,6) start at 4 and give 4, 5, 6.
  // A single segment starts at its first end.
  if (segments.size() > 1 && (segments[1]->c[0] == start || segments[1]->c[1] == start)) start = first->c[1];
  std::vector<int32_t> ix{v.Of(start)};
  const dotCoord* last = start;
  for (const dotLine* l : segments) {
    // Steps to the far end of each segment. This relies on every segment touching the one before
    // it.
    last = l->c[0] == last ? l->c[1] : l->c[0];
    ix.push_back(v.Of(last));
  }
  OL_SequenceWrite(o, OLK_POLYLINE, ix);
}

// Writes one group in a fixed order: fans, strips, loose triangles, polylines, loose lines,
// points. The vertex numbers come from v, so it must have been filled from the polyform this group
// belongs to.
void OL_MeshWrite(dvfOLWriter* w, const OL_Vertices& v, const dotGroup* g) {
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_MESH);
  // OL_MarkupPolyformWrite sets this to 1 for text groups; other groups write whatever value they
  // hold.
  dvfOLInt(o, OLK_DECAL_OFFSET, g->fileByte);
  dvfOLInt(o, OLK_APPEARANCE, dvfOLAppearanceNumber(w, g->appearance));
  dvfOLByte(o, OLK_APPEARANCE_LOCK, 0);
  dvfOLByte(o, OLK_RENDER_PLANE, 0);
  dvfOLByte(o, OLK_VERTEX_TYPE, g->vertexKind);
  dvfOLFieldsDone(o);

  std::vector<const dotTriangle*> loose;
  if (g->organisation & kDotOrgRaw) {
    for (int fan = 1; fan >= 0; --fan)
      for (const dotStrip* s : dvfOLOldest(fan ? g->fans : g->strips)) {
        std::vector<int32_t> ix;
        for (int32_t i = 0; i < s->rawCount; ++i) ix.push_back(v.Of(s->raw[i]));
        if (!ix.empty()) OL_RawListWrite(o, fan ? OLK_TRIFAN : OLK_TRISTRIP, ix);
      }
    // Triangles of a raw group come from triangle records alone.
    loose = dvfOLOldest(static_cast<const dotTriangle*>(g->triangles));
  } else if (g->organisation & kDotOrgTriangles) {
    for (const dotStrip* s : dvfOLOldest(g->fans)) OL_ChainWrite(o, v, s, true);
    for (const dotStrip* s : dvfOLOldest(g->strips)) OL_ChainWrite(o, v, s, false);
    // Only the triangles outside the chains are on this list. Taking g->triangles here would write
    // the triangles of fans and strips a second time.
    loose = OL_OldestChain(static_cast<const dotTriangle*>(g->listedTriangles));
  } else {
    loose = dvfOLOldest(static_cast<const dotTriangle*>(g->triangles));
  }
  OL_TrianglesWrite(o, v, loose);

  std::vector<const dotLine*> lines;
  // Lines are organised independently of triangles, so a group may have polylines along with plain
  // triangles, or the reverse.
  if (g->organisation & kDotOrgLines) {
    for (const dotPolyline* p : dvfOLOldest(g->polylines)) OL_PolylineWrite(o, v, p);
    lines = OL_OldestChain(static_cast<const dotLine*>(g->listedLines));
  } else {
    lines = dvfOLOldest(static_cast<const dotLine*>(g->lines));
  }
  std::vector<int32_t> ix;
  for (const dotLine* l : lines) ix.insert(ix.end(), {v.Of(l->c[0]), v.Of(l->c[1])});
  OL_IndexListWrite(o, OLK_LINE, ix, 2);

  if (w->writerId >= DVF_OL_V7A) {
    ix.clear();
    for (const dotMark* m : dvfOLOldest(static_cast<const dotMark*>(g->marks))) ix.push_back(v.Of(m->c));
    OL_IndexListWrite(o, OLK_POINT, ix, 1);
  }
  dvfOLEnd(o, OLK_MESH);
}

// Writes a level with its groups nested inside. The reference point is present only when its flag
// byte is 1.
void OL_LodWrite(dvfOLWriter* w, const OL_Vertices& v, const dotLod* level) {
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_LOD);
  dvfOLFloats(o, OLK_SWITCH_IN, 1, &level->nearDist);
  dvfOLFloats(o, OLK_SWITCH_OUT, 1, &level->farDist);
  dvfOLByte(o, OLK_TRANSITION, level->kind);
  dvfOLByte(o, OLK_REFERENCE_SET, level->hasRef ? 1 : 0);
  if (level->hasRef) dvfOLFloats(o, OLK_REFERENCE, 3, level->ref);
  dvfOLFieldsDone(o);
  for (const dotGroup* g : OL_Groups(level)) OL_MeshWrite(w, v, g);
  dvfOLEnd(o, OLK_LOD);
}

// ---- features ---------------------------------------------------------------------

void OL_FeatureWrite(dvfOLWriter* w, const dvfFeature* f) {
  // Writes one feature and its sub-features as nested records, to any depth. The sub-features go
  // after the fields are marked as done, so that the length word covers this feature's own fields
  // alone.
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_FEATURE);
  dvfOLByte(o, OLK_TYPE, f->type);
  dvfOLString(o, OLK_ID, f->id);
  dvfOLString(o, OLK_NAME, f->name);
  dvfOLFieldsDone(o);
  dvfOLAttributeUseWrite(w, &f->attributes);
  for (const dvfFeature* sub = f->subFeatures; sub; sub = sub->next) OL_FeatureWrite(w, sub);
  dvfOLEnd(o, OLK_FEATURE);
}

// Unlike OL_FeatureWrite, this walks the siblings as well, so one call on the first feature covers
// the whole tree. It must visit every feature that is written later, since attribute uses that
// were not collected are left out.
void OL_FeatureAttributes(dvfOLWriter* w, const dvfFeature* f) {
  for (; f; f = f->next) {
    dvfOLAttributesCollect(w, &f->attributes);
    OL_FeatureAttributes(w, f->subFeatures);
  }
}

}  // namespace

// ---- set-up --------------------------------------------------------------------------

bool dvfOLIsWireframe(const dappAppearance* a) {
  if (!a) return false;
  if (a == dotWireframeAppearance) return true;
  // Readers share one built-in wireframe appearance that no file holds.
  return !a->file && a->name && strcmp(a->name, "dappWireframe") == 0;
}

void dvfOLUseAppearance(dvfOLWriter* w, const dappAppearance* a) {
  if (!a || dvfOLIsWireframe(a)) return;
  // Appearances of the conversion's file were entered as unused by dvfOLMeshSetUp, so an insertion
  // here means that the appearance comes from elsewhere. The marker kOLAppearanceFirst is left
  // alone, so that appearance keeps its leading place.
  auto [at, added] = w->appearances.try_emplace(a, kOLAppearanceUsed);
  if (!added && at->second == kOLAppearanceUnused) at->second = kOLAppearanceUsed;
  // Appearances outside the conversion's file follow the file's, in the
  // order first used.
  if (added) w->appearanceOrder.push_back(a);
}

// Gives -1 for no appearance, -2 for the wireframe one and otherwise the number in the file. The
// numbers exist only after dvfOLAppearancesWrite; before that, or for one left out as unused, the
// result is -1 as well.
int32_t dvfOLAppearanceNumber(const dvfOLWriter* w, const dappAppearance* a) {
  if (!a) return -1;
  if (dvfOLIsWireframe(a)) return -2;
  auto found = w->appearances.find(a);
  return found != w->appearances.end() && found->second >= 0 ? found->second : -1;
}

void dvfOLAttributesCollect(dvfOLWriter* w, const dvfAttributeList* list) {
  if (!list) return;
  for (int32_t e = 0; e < list->count; ++e) {
    const dvfAttribute* a = list->entries[e];
    // The index is the list's size before the push below, so it is the symbol's place in
    // w->attributes and the number its record gets in the file.
    auto [at, added] = w->attributeIndex.try_emplace(a->symbol, static_cast<int>(w->attributes.size()));
    if (added) w->attributes.push_back({a->symbol, {}});
    std::vector<const char*>& values = w->attributes[static_cast<size_t>(at->second)].values;
    // Values are compared by address, not by content. The lookup in dvfOLAttributeUseWrite does
    // the same, so the two have to stay alike.
    for (int32_t i = 0; i < a->count; ++i)
      if (std::find(values.begin(), values.end(), a->values[i]) == values.end()) values.push_back(a->values[i]);
  }
}

void dvfOLMeshSetUp(dvfOLWriter* w) {
  // The file's appearances must be entered before any use is noted. Done afterwards, this would
  // reset used ones to unused, and they would also have been queued as outsiders in
  // appearanceOrder.
  if (w->conversion && w->conversion->appearances)
    for (const dappAppearance* a = w->conversion->appearances->firstAppearance; a; a = a->next)
      w->appearances[a] = kOLAppearanceUnused;
  for (const dotPolyform* p = w->octree ? w->octree->polyforms : nullptr; p; p = p->next)
    for (const dotLod* level = p->levels; level; level = level->next)
      for (const dotGroup* g = level->groups; g; g = g->next) dvfOLUseAppearance(w, g->appearance);
  // Features and bodies put their attributes into the tables here; markups do so in
  // dvfOLMarkupSetUp. All of this has to precede dvfOLAttributesWrite, which writes the tables as
  // they are then.
  OL_FeatureAttributes(w, w->shape->features);
  for (const dvfBody* b : dvfOLBodies(w->shape)) dvfOLAttributesCollect(w, &b->attributes);
}

// ---- section 0 -------------------------------------------------------------------------

void dvfOLAppearancesWrite(dvfOLWriter* w) {
  // Builds the order of writing: the file's own appearances as they are linked, then the outsiders
  // in the order first used.
  std::vector<const dappAppearance*> order;
  const dappAppearance* first = nullptr;
  if (w->conversion && w->conversion->appearances)
    for (const dappAppearance* a = w->conversion->appearances->firstAppearance; a; a = a->next) order.push_back(a);
  for (const dappAppearance* a : w->appearanceOrder)
    if (std::find(order.begin(), order.end(), a) == order.end()) order.push_back(a);
  // If several appearances carry the first marker, the last in the order is taken.
  for (const dappAppearance* a : order)
    if (w->appearances[a] == kOLAppearanceFirst) first = a;
  OL_AppearanceTables tables;
  int number = 0;
  // The first appearance always becomes number 0 and the used ones follow without gaps. Unused
  // ones are passed over and get no number.
  if (first) OL_AppearanceWrite(w, &tables, first, number++);
  for (const dappAppearance* a : order)
    if (w->appearances[a] == kOLAppearanceUsed) OL_AppearanceWrite(w, &tables, a, number++);
}

void dvfOLAttributesWrite(dvfOLWriter* w) {
  dvfOLOut* o = &w->out;
  const dvfFile* conversion = w->conversion;
  for (size_t i = 0; i < w->attributes.size(); ++i) {
    const dvfOLAttributeName& a = w->attributes[i];
    const int number = static_cast<int>(i);
    // The record's number is the place in w->attributes, which is the number
    // dvfOLAttributeUseWrite refers to.
    dvfOLBegin(o, OLK_ATTRIBUTE, number);
    dvfOLString(o, OLK_NAME, a.symbol->name);
    dvfOLInt(o, OLK_VALUE_COUNT, static_cast<int32_t>(a.values.size()));
    for (size_t k = 0; k < a.values.size(); ++k) dvfOLString(o, OLK_VALUE, a.values[k], static_cast<int>(k));
    dvfOLEnd(o, OLK_ATTRIBUTE);
    // The rule and visibility records below concern only the attribute called "Layer", and they
    // follow its record because they refer to it by number.
    if (!conversion || strcmp(a.symbol->name, "Layer") != 0) continue;
    if (w->writerId >= DVF_OL_V7B && conversion->layerMode != 0) {
      dvfOLBegin(o, OLK_ATTRIBUTE_RULE);
      dvfOLInt(o, OLK_ATTRIBUTE, number);
      dvfOLByte(o, OLK_VALUE, conversion->layerMode);
      dvfOLEnd(o, OLK_ATTRIBUTE_RULE);
    }
    if (conversion->layerCount <= 0) continue;
    std::vector<uint8_t> visible;
    bool hidden = false;
    for (const char* value : a.values) {
      // One byte per value, in the order of the values written above, so entry k speaks for value
      // k: 1 when the layer is not on the conversion's list, 0 when it is.
      visible.push_back(dvfFileLayerNotListed(conversion, value) ? 1 : 0);
      hidden = hidden || !visible.back();
    }
    // With no 0 among the entries the record would say nothing, so it is left out.
    if (!hidden) continue;
    dvfOLBegin(o, OLK_ATTRIBUTE_VISIBILITY);
    dvfOLInt(o, OLK_ATTRIBUTE, number);
    dvfOLInt(o, OLK_VALUE_COUNT, static_cast<int32_t>(visible.size()));
    for (size_t k = 0; k < visible.size(); ++k) dvfOLByte(o, OLK_VALUE, visible[k], static_cast<int>(k));
    dvfOLEnd(o, OLK_ATTRIBUTE_VISIBILITY);
  }
}

// Refers to attributes and values by their numbers in the tables, one record per attribute. Every
// list passed here should have gone through dvfOLAttributesCollect first: an attribute with an
// unknown symbol is skipped, and each value must be found at the address it was collected from.
void dvfOLAttributeUseWrite(dvfOLWriter* w, const dvfAttributeList* list) {
  if (!list) return;
  dvfOLOut* o = &w->out;
  for (int32_t e = 0; e < list->count; ++e) {
    const dvfAttribute* a = list->entries[e];
    auto found = w->attributeIndex.find(a->symbol);
    if (found == w->attributeIndex.end()) continue;
    const std::vector<const char*>& values = w->attributes[static_cast<size_t>(found->second)].values;
    dvfOLBegin(o, OLK_ATTRIBUTE_USE);
    dvfOLInt(o, OLK_ATTRIBUTE, found->second);
    dvfOLInt(o, OLK_VALUE_COUNT, a->count);
    for (int32_t i = 0; i < a->count; ++i) {
      const auto at = std::find(values.begin(), values.end(), a->values[i]);
      dvfOLInt(o, OLK_VALUE, static_cast<int32_t>(at - values.begin()), i);
    }
    dvfOLEnd(o, OLK_ATTRIBUTE_USE);
  }
}

void dvfOLFeaturesWrite(dvfOLWriter* w) {
  if (!w->shape->features) return;
  dpgMonitorPrint(dvfMonitorIndex, kTraceFeatures, "Writing feature tree:\n");
  for (const dvfFeature* f = w->shape->features; f; f = f->next) OL_FeatureWrite(w, f);
}

// Notes one use of a string. The first use only enters it with -1, the second gives it the next
// index, and later ones change nothing. "Bolt" counted three times gets one index; a string
// counted once stays at -1 and is written in place.
void dvfOLShareCount(dvfOLWriter* w, const char* text) {
  if (w->options.ascii || !text) return;
  std::string converted = dvfOLOutputText(text);
  // The size is that of the converted bytes. Strings of up to two bytes are never entered, so they
  // are always written in place.
  if (converted.size() <= 2) return;
  auto [at, first] = w->sharedIndex.try_emplace(std::move(converted), -1);
  if (first || at->second >= 0) return;
  at->second = static_cast<int>(w->sharedList.size());
  // The converted text was moved into the map, so the list takes its copy from the map's key.
  w->sharedList.push_back(at->first);
}

// Converts the text the same way as dvfOLShareCount, since the map is keyed by the converted
// bytes. Strings not seen, and strings seen once, both give -1.
int dvfOLSharedIndexOf(const dvfOLWriter* w, const char* text) {
  if (w->options.ascii || !text) return -1;
  const auto at = w->sharedIndex.find(dvfOLOutputText(text));
  return at == w->sharedIndex.end() ? -1 : at->second;
}

// Writes the shared strings in index order, so that an index is the string's place in this record.
// All counting has to be over by now, because a string that gains an index later would not be in
// the file.
void dvfOLSymbolsWrite(dvfOLWriter* w) {
  if (w->options.ascii || w->sharedList.empty()) return;
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_SYMBOLS);
  dvfOLRawInt(o, static_cast<int32_t>(w->sharedList.size()));
  // Already in the file's character set: written as they stand.
  for (const std::string& s : w->sharedList) {
    // The length includes the terminating zero: "Bolt" is written as 5 and five bytes.
    dvfOLRawInt(o, static_cast<int32_t>(s.size() + 1));
    dvfOLRawBytes(o, s.c_str(), s.size() + 1);
  }
  dvfOLEnd(o, OLK_SYMBOLS);
}

void dvfOLMassPropertyWrite(dvfOLWriter* w) {
  const dvfShape* s = w->shape;
  if (!w->options.massProperties) return;
  struct Value {
    int setKeyword, keyword, n;
    const dvfMassValue* values;
  } const values[] = {{OLK_SURFACE_AREA_SET, OLK_SURFACE_AREA, 1, &s->area},
                      {OLK_VOLUME_SET, OLK_VOLUME, 1, &s->volume},
                      {OLK_MASS_SET, OLK_MASS, 1, &s->mass},
                      {OLK_DENSITY_SET, OLK_DENSITY, 1, &s->density},
                      {OLK_CENTER_OF_MASS_SET, OLK_CENTER_OF_MASS, 3, s->centre},
                      {OLK_INERTIA_TENSOR_SET, OLK_INERTIA_TENSOR, 9, s->inertia}};
  bool any = s->materialName != nullptr;
  // For the centre of mass and the inertia tensor, the flag of the first component stands for the
  // whole value.
  for (const Value& v : values) any = any || v.values[0].set;
  if (!any) return;
  dvfOLOut* o = &w->out;
  const int keyword = w->wide ? OLK_MASS_PROPERTY_DOUBLE : OLK_MASS_PROPERTY;
  dvfOLBegin(o, keyword);
  dvfOLString(o, OLK_MATERIAL_NAME, s->materialName);
  for (const Value& v : values) {
    // The flag is written for every property, set or not, so that a reader of the unnamed binary
    // fields knows whether numbers follow.
    dvfOLByte(o, v.setKeyword, v.values[0].set ? 1 : 0);
    if (!v.values[0].set) continue;
    // Nine is the largest n in the table, that of the inertia tensor. A longer entry would need a
    // larger array.
    double d[9];
    for (int i = 0; i < v.n; ++i) d[i] = v.values[i].value;
    dvfOLValues(o, v.keyword, v.n, d, w->wide);
  }
  dvfOLEnd(o, keyword);
}

// Written for DVF_OL_V8 alone, and only when at least one of the four tolerances is set.
void dvfOLShapeTolerancesWrite(dvfOLWriter* w) {
  if (w->writerId != DVF_OL_V8 || !w->node) return;
  const double values[4] = {w->node->tolerance, w->node->maxEdgeLength, w->node->maxEdgeAngle,
                            w->node->maxChordHeight};
  const int keywords[4] = {OLK_MODEL_TOLERANCE, OLK_MAX_EDGE_LENGTH_TOL, OLK_MAX_EDGE_ANGLE_TOL,
                           OLK_MAX_CHORD_HEIGHT_TOL};
  // Bit i stands for values[i]. With only the model tolerance and the largest edge angle set, the
  // flags are 1 + 4 = 5 and two numbers follow, in the order of the bits.
  int flags = 0;
  for (int i = 0; i < 4; ++i)
    if (values[i] < kDvfNotSet) flags |= 1 << i;  // the largest float: not set
  if (!flags) return;
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_SHAPE_TOLERANCES);
  dvfOLByte(o, OLK_FLAGS, flags);
  for (int i = 0; i < 4; ++i)
    if (flags & (1 << i)) dvfOLDoubles(o, keywords[i], 1, &values[i]);
  dvfOLEnd(o, OLK_SHAPE_TOLERANCES);
}

void dvfOLBodiesWrite(dvfOLWriter* w) {
  dvfOLOut* o = &w->out;
  for (const dvfBody* b : dvfOLBodies(w->shape)) {
    // The box is that of the whole octree, so every body of the shape gets the same one; without
    // an octree it is all zeros.
    float box[6] = {0, 0, 0, 0, 0, 0};
    if (w->octree) {
      std::copy(w->octree->boxMin, w->octree->boxMin + 3, box);
      std::copy(w->octree->boxMax, w->octree->boxMax + 3, box + 3);
    }
    const bool matrix = memcmp(b->matrix, kIdentity, sizeof kIdentity) != 0;
    const int regions = dvfOLRegionCount(b);
    dvfOLBegin(o, OLK_BODY);
    dvfOLByte(o, OLK_BODY_TYPE, b->kind);
    dvfOLFloats(o, OLK_BOUNDING_BOX, 6, box);
    dvfOLByte(o, OLK_MATRIX_SET, matrix ? 1 : 0);
    if (matrix) dvfOLFloats(o, OLK_MATRIX, 16, b->matrix);
    dvfOLInt(o, OLK_REGION_COUNT, regions);
    // The numbers run on across bodies: if the counter stands at 0, a body with two regions takes
    // 0 and 1 and the next body starts at 2. The regions must later be written in this same order
    // for the numbers to fit.
    for (int i = 0; i < regions; ++i) dvfOLInt(o, OLK_REGION, w->regionNumber++);
    dvfOLFieldsDone(o);
    dvfOLAttributeUseWrite(w, &b->attributes);
    if (b->polyform) dvfOLPolyformWrite(w, b->polyform);
    dvfOLEnd(o, OLK_BODY);
  }
}

// Numbers the vertices first, since the levels below refer to them by number, then writes one
// vertex table for all levels and the levels nested after it.
void dvfOLPolyformWrite(dvfOLWriter* w, const dotPolyform* polyform) {
  OL_Vertices v;
  OL_NumberVertices(w, polyform, &v);
  // The table has one layout for the whole polyform, so it takes every kind of attribute that any
  // of its groups uses.
  uint8_t type = 0;
  for (const dotLod* level = polyform->levels; level; level = level->next)
    for (const dotGroup* g = level->groups; g; g = g->next) type |= g->vertexKind;
  type &= kDotAttrNormal | kDotAttrColour | kDotAttrTexture;
  // In the compact form the table holds positions alone, three floats for each vertex.
  if (w->options.compactSize) type = 0;
  // Normals win over colours, so a table never holds both. A polyform with normal, colour and
  // texture groups gets 3 + 3 + 2 = 8 floats for each vertex.
  if (type & kDotAttrNormal) type &= static_cast<uint8_t>(~kDotAttrColour);
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_POLYFORM);
  dvfOLByte(o, OLK_VERTEX_TYPE, type);
  dvfOLInt(o, OLK_VERTEX_COUNT, static_cast<int32_t>(v.order.size()));
  for (size_t i = 0; i < v.order.size(); ++i) OL_VertexWrite(o, v.order[i], type, static_cast<int>(i));
  dvfOLFieldsDone(o);
  for (const dotLod* level = polyform->levels; level; level = level->next) OL_LodWrite(w, v, level);
  dvfOLEnd(o, OLK_POLYFORM);
}
