// dhngwrite.cpp: the binary HNG shape writer (see dhngwrite.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhngwrite.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwappearance.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAxisEpsilon = 2.298e-9;

// One group to write, with its vertex sequences.
struct GroupOut {
  const dotGroup* group;
  uint8_t kind;                    // vertex list kind: normal and colour bits
  bool wireframe;
  std::vector<dotCoord*> triangles;  // 3 per triangle, in insertion order
  std::vector<dotCoord*> lines;      // 2 per line
};

// What one body writes: its groups in order, with the layer reference.
struct BodyOut {
  const dvfBody* body;
  std::vector<GroupOut> groups;
  int layerKind = 0;  // 1 layer, 2 layer group
  uint32_t layerIndex = 0;
};

struct Writer {
  std::vector<BodyOut> bodies;
  std::unordered_map<const dappAppearance*, uint32_t> appearanceIndex;
  std::vector<const dappAppearance*> appearances;
  std::unordered_map<const dotCoord*, uint32_t> vertexNumber;  // within its kind
  std::unordered_map<const dotPoint*, uint32_t> positionNumber;
  std::vector<const dotPoint*> positions;
  std::vector<const dotCoord*> kindVertices[4];
  int listNumber[4] = {-1, -1, -1, -1};
  std::vector<std::string> layerNames;
  std::vector<std::vector<uint32_t>> layerGroups;
};

const dotLod* FinestLevel(const dotPolyform* polyform) {
  if (!polyform) return nullptr;
  for (const dotLod* l = polyform->levels; l; l = l->next)
    if (l->nearDist == 0.0f) return l;
  return nullptr;
}

void CollectGroups(const dotPolyform* polyform, std::vector<GroupOut>* out) {
  const dotLod* level = FinestLevel(polyform);
  if (!level) return;
  std::vector<const dotGroup*> groups;
  for (const dotGroup* g = level->groups; g; g = g->next) groups.push_back(g);
  // Groups are kept newest first: written oldest first, a read gives them
  // back in the order they had.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    const dotGroup* g = *it;
    GroupOut o{g, uint8_t(g->vertexKind & 3), dotWireframeAppearance && g->appearance == dotWireframeAppearance,
               {}, {}};
    std::vector<const dotTriangle*> tris;
    for (const dotTriangle* t = g->triangles; t; t = t->next) tris.push_back(t);
    for (auto t = tris.rbegin(); t != tris.rend(); ++t) o.triangles.insert(o.triangles.end(), (*t)->c, (*t)->c + 3);
    std::vector<const dotLine*> lines;
    for (const dotLine* l = g->lines; l; l = l->next) lines.push_back(l);
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) o.lines.insert(o.lines.end(), (*l)->c, (*l)->c + 2);
    if (!o.triangles.empty() || !o.lines.empty()) out->push_back(std::move(o));
  }
}

// ---- layers ---------------------------------------------------------------------

void CollectLayers(Writer* w, BodyOut* b) {
  const dvfAttribute* a = dvfAttributeListFindByName(&b->body->attributes, "Layer");
  if (!a || a->count == 0) return;
  std::vector<uint32_t> indices;
  for (int i = 0; i < a->count; ++i) {
    const char* name = a->values[i];
    if (!name) continue;
    auto at = std::find(w->layerNames.begin(), w->layerNames.end(), name);
    if (at == w->layerNames.end()) at = w->layerNames.insert(w->layerNames.end(), name);
    indices.push_back(uint32_t(at - w->layerNames.begin()));
  }
  if (indices.empty()) return;
  if (indices.size() == 1) {
    b->layerKind = 1;
    b->layerIndex = indices[0];
    return;
  }
  std::sort(indices.begin(), indices.end());
  auto g = std::find(w->layerGroups.begin(), w->layerGroups.end(), indices);
  if (g == w->layerGroups.end()) g = w->layerGroups.insert(w->layerGroups.end(), indices);
  b->layerKind = 2;
  b->layerIndex = uint32_t(g - w->layerGroups.begin());
}

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- records ----------------------------------------------------------------------

void WriteAppearance(dhnBytes* out, const dappAppearance* a) {
  uint32_t flags;
  float values[17];
  const int n = dhnwAppearanceFields(a->material, &flags, values);
  dhnTagWrite(out, 33, false, uint32_t(4 * n), flags);
  for (int i = 0; i < n; ++i) dhnWriteF32(out, values[i]);
}

void NumberVertices(Writer* w) {
  // Plain vertices first, so that they take the pool's first positions.
  for (int kind = 0; kind < 4; ++kind) {
    for (const BodyOut& b : w->bodies)
      for (const GroupOut& g : b.groups) {
        if (g.kind != kind) continue;
        for (const auto* list : {&g.triangles, &g.lines})
          for (const dotCoord* c : *list) {
            if ((w->vertexNumber.size() & 4095) == 0) dvconProgressTick();
            if (w->vertexNumber.count(c)) continue;
            w->vertexNumber.emplace(c, uint32_t(w->kindVertices[kind].size()));
            w->kindVertices[kind].push_back(c);
            if (w->positionNumber.emplace(c->point, uint32_t(w->positions.size())).second)
              w->positions.push_back(c->point);
          }
      }
  }
  int n = 0;
  for (int kind = 0; kind < 4; ++kind)
    if (!w->kindVertices[kind].empty()) w->listNumber[kind] = n++;
}

void WriteVertexPool(Writer* w, dhnBytes* out) {
  const uint32_t count = uint32_t(w->positions.size());
  float lo[3] = {kDotFltMax, kDotFltMax, kDotFltMax}, hi[3] = {-kDotFltMax, -kDotFltMax, -kDotFltMax};
  for (const dotPoint* p : w->positions) {
    const float v[3] = {p->x, p->y, p->z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  const uint32_t plain = uint32_t(w->kindVertices[0].size());
  bool lists = false;
  for (int kind = 1; kind < 4; ++kind) lists = lists || !w->kindVertices[kind].empty();
  const uint32_t size = 24 + dhnVarUintSize(count) + 9 * count + (plain ? dhnVarUintSize(plain) : 0);
  dhnTagWrite(out, 34, lists, size, plain ? 1 : 0);
  for (float v : lo) dhnWriteF32(out, v);
  for (float v : hi) dhnWriteF32(out, v);
  dhnVarUintWrite(out, count);
  uint32_t previous[3] = {0, 0, 0};
  for (const dotPoint* p : w->positions) {
    const float v[3] = {p->x, p->y, p->z};
    for (int k = 0; k < 3; ++k) {
      const double range = double(hi[k]) - double(lo[k]);
      const uint32_t q = range > 0 ? uint32_t((double(v[k]) - lo[k]) * 16777215.0 / range + 0.5) : 0;
      dhnWriteFixed(out, (q - previous[k]) & 0xFFFFFF, 3);
      previous[k] = q;
    }
  }
  if (plain) dhnVarUintWrite(out, plain);
  if (!lists) return;
  const int refWidth = dhnIndexWidth(count);
  for (int kind = 1; kind < 4; ++kind) {
    const auto& vs = w->kindVertices[kind];
    if (vs.empty()) continue;
    const uint32_t n = uint32_t(vs.size());
    const uint32_t listSize =
        dhnVarUintSize(n) + n * refWidth + ((kind & 1) ? 4 * n : 0) + ((kind & 2) ? 8 * n : 0);
    dhnTagWrite(out, 35, false, listSize, kind);
    dhnVarUintWrite(out, n);
    uint32_t base = 0;
    for (const dotCoord* c : vs) dhnIndexWrite(out, w->positionNumber[c->point], &base, refWidth);
    if (kind & 1) {
      uint16_t pa = 0, pb = 0;
      for (const dotCoord* c : vs) {
        uint16_t a = 0, b = 0;
        // A vertex with a colour keeps no normal of its own (the colour
        // shares the slot): it is written as +z.
        if (!(c->attributes & kDotAttrColour)) dhngwNormalPack(c->attr, &a, &b);
        dhnWriteU16(out, a ^ pa);
        dhnWriteU16(out, b ^ pb);
        pa = a, pb = b;
      }
    }
    if (kind & 2)
      for (const dotCoord* c : vs)
        for (int i = 0; i < 4; ++i) {
          const float v = std::clamp(c->attr[i], 0.0f, 1.0f);
          dhnWriteU16(out, uint16_t(v * 65535.0f + 0.5f));
        }
  }
  dhnEndWrite(out);
}

// Primitive records of one mesh: indices are vertex numbers minus the base.
void WritePrimitives(Writer* w, dhnBytes* out, const GroupOut& g, uint32_t base, int width) {
  const std::vector<dotCoord*>* seqs[2] = {&g.triangles, &g.lines};
  for (int i = 0; i < 2; ++i) {
    const auto& seq = *seqs[i];
    if (seq.empty()) continue;
    const uint32_t per = i == 0 ? 3 : 2, n = uint32_t(seq.size() / per);
    dhnTagWrite(out, i == 0 ? 66 : 68, false, dhnVarUintSize(n) + uint32_t(seq.size()) * width, 0);
    dhnVarUintWrite(out, n);
    uint32_t running = 0;
    uint32_t done = 0;
    for (const dotCoord* c : seq) {
      if ((done++ & 4095) == 0) dvconProgressTick();
      dhnIndexWrite(out, w->vertexNumber[c] - base, &running, width);
    }
  }
}

// The smallest and largest vertex number of a group.
void GroupRange(Writer* w, const GroupOut& g, uint32_t* lo, uint32_t* hi) {
  *lo = 0xFFFFFFFFu, *hi = 0;
  for (const auto* list : {&g.triangles, &g.lines})
    for (const dotCoord* c : *list) {
      const uint32_t n = w->vertexNumber[c];
      *lo = std::min(*lo, n), *hi = std::max(*hi, n);
    }
}

void WriteBody(Writer* w, dhnBytes* out, const BodyOut& b) {
  uint32_t flags = b.body->kind == 1 ? 5 : b.body->kind == 2 ? 2 : 0;
  uint32_t size = 0;
  if (b.layerKind) {
    flags |= b.layerKind == 1 ? 16 : 32;
    size = dhnVarUintSize(b.layerIndex);
  }
  dhnTagWrite(out, 36, true, size, flags);
  if (b.layerKind) dhnVarUintWrite(out, b.layerIndex);
  bool open = false;
  int openList = -1;
  const dappAppearance* openAppearance = nullptr;
  for (const GroupOut& g : b.groups) {
    const int list = w->listNumber[g.kind];
    const uint32_t listCount = uint32_t(w->kindVertices[g.kind].size());
    const int listWidth = dhnIndexWidth(listCount);
    uint32_t lo, hi;
    GroupRange(w, g, &lo, &hi);
    const int width = dhnIndexWidth(uint64_t(hi - lo) + 1);
    if (g.wireframe) {
      if (open) dhnEndWrite(out), open = false;
      const uint32_t f = (list ? 1 : 0) | (lo ? 2 : 0) | (width != listWidth ? 4 : 0);
      const uint32_t s = (list ? dhnVarUintSize(list) : 0) + (lo ? listWidth : 0) + (width != listWidth ? 1 : 0);
      dhnTagWrite(out, 37, true, s, f);
      if (list) dhnVarUintWrite(out, list);
      if (lo) dhnWriteFixed(out, lo, listWidth);
      if (width != listWidth) dhnWriteU8(out, uint8_t(width));
      WritePrimitives(w, out, g, lo, width);
      dhnEndWrite(out);
      continue;
    }
    const dappAppearance* appearance = g.group->appearance;
    if (!open || list != openList || appearance != openAppearance) {
      if (open) dhnEndWrite(out);
      const bool hasAppearance = appearance && w->appearanceIndex.count(appearance);
      const uint32_t index = hasAppearance ? w->appearanceIndex[appearance] : 0;
      const uint32_t f = (list ? 1 : 0) | (hasAppearance ? 2 : 0);
      const uint32_t s = (list ? dhnVarUintSize(list) : 0) + (hasAppearance ? dhnVarUintSize(index) : 0);
      dhnTagWrite(out, 48, true, s, f);
      if (list) dhnVarUintWrite(out, list);
      if (hasAppearance) dhnVarUintWrite(out, index);
      open = true, openList = list, openAppearance = appearance;
    }
    const uint32_t f = (lo ? 1 : 0) | (width != listWidth ? 2 : 0);
    dhnTagWrite(out, 49, true, (lo ? listWidth : 0) + (width != listWidth ? 1 : 0), f);
    if (lo) dhnWriteFixed(out, lo, listWidth);
    if (width != listWidth) dhnWriteU8(out, uint8_t(width));
    WritePrimitives(w, out, g, lo, width);
    dhnEndWrite(out);
  }
  if (open) dhnEndWrite(out);
  dhnEndWrite(out);
}

// The bodies of the node's shape with the groups they write, oldest first.
void CollectBodies(Writer* w, const dvfAssembly* node) {
  std::vector<const dvfBody*> bodies;
  for (const dvfBody* b = node->shape->bodies; b; b = b->next) bodies.push_back(b);
  // Bodies are kept newest first, and a reader puts each body it reads
  // first: written oldest first, a read gives the same list back.
  for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
    BodyOut b;
    b.body = *it;
    CollectGroups(b.body->polyform, &b.groups);
    for (const dglRegion* r = b.body->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next)
        for (const dglFace* f = s->faces; f; f = f->next) CollectGroups(f->polyform, &b.groups);
    CollectLayers(w, &b);
    w->bodies.push_back(std::move(b));
  }
}

// ---- the ascii form ---------------------------------------------------------------

// In the "C" locale: a decimal comma would run into the list's separators.
void Floats(std::string* out, const char* name, const float* v, int n) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  for (int i = 0; i < n; ++i) dwAppendf(out, i ? ",%.8g" : "%.8g", double(v[i]));
  *out += '"';
}

void Open(std::string* out, int depth, const char* name) {
  out->append(size_t(2 * depth), ' ');
  *out += '<';
  *out += name;
}

void Close(std::string* out, int depth, const char* name) {
  out->append(size_t(2 * depth), ' ');
  *out += "</";
  *out += name;
  *out += ">\n";
}

// One global numbering: vertices with attributes first, then plain
// vertices, which take their position's number when it has one.
struct AsciiNumbers {
  std::unordered_map<const dotCoord*, uint32_t> number;  // from 1
  std::unordered_map<const dotPoint*, uint32_t> position;
  std::vector<const dotCoord*> vertices;                 // by number - 1
};

void AsciiNumber(const Writer& w, AsciiNumbers* n) {
  for (int pass = 0; pass < 2; ++pass)
    for (const BodyOut& b : w.bodies)
      for (const GroupOut& g : b.groups) {
        if ((g.kind != 0) != (pass == 0)) continue;
        for (const auto* list : {&g.triangles, &g.lines})
          for (const dotCoord* c : *list) {
            if (n->number.count(c)) continue;
            auto at = n->position.find(c->point);
            if (pass == 1 && at != n->position.end()) {
              n->number.emplace(c, at->second);
              continue;
            }
            n->vertices.push_back(c);
            const uint32_t k = uint32_t(n->vertices.size());
            n->number.emplace(c, k);
            n->position.emplace(c->point, k);
          }
      }
}

void AsciiPrimitives(std::string* out, int depth, const AsciiNumbers& n, const GroupOut& g) {
  const std::vector<dotCoord*>* seqs[2] = {&g.triangles, &g.lines};
  const char* names[2] = {"triangle_list", "line_list"};
  char buf[64];
  for (int i = 0; i < 2; ++i) {
    if (seqs[i]->empty()) continue;
    Open(out, depth, names[i]);
    std::snprintf(buf, sizeof buf, " vertex_count=\"%d\">\n", int(seqs[i]->size()));
    *out += buf;
    for (const dotCoord* c : *seqs[i]) {
      Open(out, depth + 1, "vertex");
      std::snprintf(buf, sizeof buf, " index=\"%d\"/>\n", int(n.number.at(c) - 1));
      *out += buf;
    }
    Close(out, depth, names[i]);
  }
}

std::string AsciiText(const Writer& w) {
  AsciiNumbers n;
  AsciiNumber(w, &n);
  std::string out = "<HN_FILE type=\"HNG\" version=\"0100\">\n";
  out += "  <section_index>\n    <internal_section type=\"4\"/>\n  </section_index>\n";
  out += "  <section_tessellation>\n";
  char buf[96];
  if (!w.appearances.empty()) {
    out += "    <appearance_table>\n";
    for (const dappAppearance* a : w.appearances) {
      uint32_t flags;
      float values[17];
      dhnwAppearanceFields(a->material, &flags, values);
      static const char* names[6] = {"base_color", "ambient_color", "diffuse_color", "emissive_color",
                                     "specularity", "opacity"};
      static const int counts[6] = {3, 3, 3, 3, 4, 1};
      Open(&out, 3, "appearance");
      for (int i = 0, k = 0; i < 6; ++i)
        if (flags & (1u << i)) Floats(&out, names[i], values + k, counts[i]), k += counts[i];
      out += "/>\n";
    }
    Close(&out, 2, "appearance_table");
  }
  if (!n.vertices.empty()) {
    Open(&out, 2, "vertex_pool");
    std::snprintf(buf, sizeof buf, " vertex_count=\"%d\">\n", int(n.vertices.size()));
    out += buf;
    size_t i = 0;
    while (i < n.vertices.size()) {
      const uint8_t kind = n.vertices[i]->attributes & 3;
      size_t end = i;
      while (end < n.vertices.size() && (n.vertices[end]->attributes & 3) == kind) ++end;
      Open(&out, 3, "vertex_list");
      std::snprintf(buf, sizeof buf, " vertex_count=\"%d\"%s%s>\n", int(end - i),
                    (kind & 1) ? " normal=\"true\"" : "", (kind & 2) ? " color=\"true\"" : "");
      out += buf;
      for (; i < end; ++i) {
        const dotCoord* c = n.vertices[i];
        const float p[3] = {c->point->x, c->point->y, c->point->z};
        Open(&out, 4, "vertex");
        Floats(&out, "point", p, 3);
        if (kind & 1) Floats(&out, "normal", c->attr, 3);
        if (kind & 2) Floats(&out, "color", c->attr, 4);
        out += "/>\n";
      }
      Close(&out, 3, "vertex_list");
    }
    Close(&out, 2, "vertex_pool");
  }
  for (const BodyOut& b : w.bodies) {
    Open(&out, 2, "body");
    if (b.body->kind == 1) out += " solid=\"true\" single_sided=\"true\"";
    if (b.body->kind == 2) out += " datum=\"true\"";
    out += ">\n";
    bool open = false;
    int openKind = -1;
    const dappAppearance* openAppearance = nullptr;
    for (const GroupOut& g : b.groups) {
      if (g.wireframe) {
        if (open) Close(&out, 3, "mesh_group"), open = false;
        out += "      <wireframe>\n";
        AsciiPrimitives(&out, 4, n, g);
        Close(&out, 3, "wireframe");
        continue;
      }
      if (!open || g.kind != openKind || g.group->appearance != openAppearance) {
        if (open) Close(&out, 3, "mesh_group");
        Open(&out, 3, "mesh_group");
        if (g.kind & 1) out += " normal=\"true\"";
        if (g.kind & 2) out += " color=\"true\"";
        auto at = w.appearanceIndex.find(g.group->appearance);
        if (at != w.appearanceIndex.end()) {
          std::snprintf(buf, sizeof buf, " appearance_index=\"%u\"", at->second);
          out += buf;
        }
        out += ">\n";
        open = true, openKind = g.kind, openAppearance = g.group->appearance;
      }
      out += "        <mesh>\n";
      AsciiPrimitives(&out, 5, n, g);
      Close(&out, 4, "mesh");
    }
    if (open) Close(&out, 3, "mesh_group");
    Close(&out, 2, "body");
  }
  out += "  </section_tessellation>\n</HN_FILE>\n";
  return out;
}

}  // namespace

void dhngwNormalPack(const float normal[3], uint16_t* a, uint16_t* b) {
  double x = normal[0], y = normal[1], z = normal[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length > 0) x /= length, y /= length, z /= length;
  *a = 0;
  if (x * x + z * z < kAxisEpsilon) {
    *b = y >= 0 ? 1 : 4;
    return;
  }
  if (z * z + y * y < kAxisEpsilon) {
    *b = x >= 0 ? 2 : 3;
    return;
  }
  if (x * x + y * y < kAxisEpsilon) {
    *b = z >= 0 ? 0 : 5;
    return;
  }
  const double theta = std::acos(std::clamp(z, -1.0, 1.0));
  const long qa = std::lround(theta * 65536.0 / kPi);
  // An angle that rounds onto a pole is the pole's axis code.
  if (qa <= 0) {
    *b = 0;
    return;
  }
  if (qa >= 65536) {
    *b = 5;
    return;
  }
  const double phi = std::atan2(x, -y);
  *a = uint16_t(qa);
  *b = uint16_t(std::lround(phi * 32768.0 / kPi) & 0xFFFF);
}

namespace {

// What both forms need first: the bodies and groups, the vertex numbers and
// the table of used appearances (in the appearance file's order).
bool Prepare(Writer* w, const dvfFile* conversion, const dvfAssembly* node) {
  if (!node || !node->shape) {
    dpgError(11205, 1, "No shape to write for [%s]\n", node && node->name ? node->name : "");
    return false;
  }
  CollectBodies(w, node);
  NumberVertices(w);
  std::unordered_map<const dappAppearance*, bool> used;
  for (const BodyOut& b : w->bodies)
    for (const GroupOut& g : b.groups)
      if (g.group->appearance && !g.wireframe) used[g.group->appearance] = true;
  const dappFile* file = conversion ? conversion->appearances : nullptr;
  for (const dappAppearance* a = file ? file->firstAppearance : nullptr; a; a = a->next)
    if (used.count(a)) w->appearanceIndex.emplace(a, uint32_t(w->appearances.size())), w->appearances.push_back(a);
  for (const BodyOut& b : w->bodies)  // appearances of other files, in order of use
    for (const GroupOut& g : b.groups)
      if (g.group->appearance && !g.wireframe && !w->appearanceIndex.count(g.group->appearance)) {
        w->appearanceIndex.emplace(g.group->appearance, uint32_t(w->appearances.size()));
        w->appearances.push_back(g.group->appearance);
      }
  return true;
}

}  // namespace

bool dhngwShapeText(const dvfFile* conversion, const dvfAssembly* node, std::string* out) {
  Writer w;
  if (!Prepare(&w, conversion, node)) return false;
  *out = AsciiText(w);
  return true;
}

bool dhngwShapeBytes(const dvfFile* conversion, const dvfAssembly* node, dhnBytes* out) {
  Writer w;
  if (!Prepare(&w, conversion, node)) return false;

  dhnFileImage image;
  std::memcpy(image.magic, "HN-HNG0100", 10);
  image.reserved = 0;
  image.sections.push_back({5, 1, "", {}});
  dhnBytes* s = &image.sections[0].bytes;
  dhnTagWrite(s, 5, true, 0, 0);
  if (!w.appearances.empty()) {
    dhnTagWrite(s, 32, true, 0, 0);
    for (const dappAppearance* a : w.appearances) WriteAppearance(s, a);
    dhnEndWrite(s);
  }
  for (const std::string& name : w.layerNames) {
    const uint32_t listed = conversion && !dvfFileLayerNotListed(conversion, dpgStringGetCreate(name.c_str(), true));
    if (AllDigits(name)) {
      const uint32_t v = uint32_t(std::stoul(name));
      dhnTagWrite(s, 40, false, dhnVarUintSize(v), listed);
      dhnVarUintWrite(s, v);
    } else {
      dhnTagWrite(s, 39, false, uint32_t(dhnStringSize(name)), listed);
      dhnStringWrite(s, name);
    }
  }
  const int layerWidth = dhnIndexWidth(w.layerNames.size());
  for (const auto& group : w.layerGroups) {
    dhnTagWrite(s, 41, false, dhnVarUintSize(uint32_t(group.size())) + uint32_t(group.size()) * layerWidth, 0);
    dhnVarUintWrite(s, uint32_t(group.size()));
    for (uint32_t i : group) dhnWriteFixed(s, i, layerWidth);
  }
  if (!w.positions.empty()) WriteVertexPool(&w, s);
  for (const BodyOut& b : w.bodies) WriteBody(&w, s, b);
  dhnEndWrite(s);
  return dhnFileBuild(image, out);
}

int dhngwShapeWrite(const dvfFile* conversion, const dvfAssembly* node, const char* path, bool ascii) {
  dhnBytes bytes;
  std::string text;
  if (ascii ? !dhngwShapeText(conversion, node, &text) : !dhngwShapeBytes(conversion, node, &bytes)) return 0;
  if (ascii) bytes.assign(text.begin(), text.end());
  return dvfOutputSave(conversion, path, bytes.data(), bytes.size()) == 0 ? 1 : 0;
}
