// dhngwrite.cpp: the HNG shape writers, binary and ascii (see dhngwrite.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhngwrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhngmodel.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwappearance.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Compared with a squared sine, so the cut-off angle is about 4.79e-5 radians, which is pi /
// 65536, one step of the polar angle that dhngwNormalPack writes.
constexpr double kAxisEpsilon = 2.298e-9;

// Mesh records of the file.
constexpr uint16_t kTagMesh = 49, kTagTMesh = 50, kTagLMesh = 51, kTagFMesh = 52;

// ---- vertex numbers ---------------------------------------------------------------

// Vertex numbers per kind (from 0, in the order the groups' runs use them)
// and position numbers across kinds; plain vertices are numbered first, so
// that a plain vertex's number is its position's.
struct Numbers {
  // Keyed by vertex but counted per kind, so two vertices of different kinds can have the same
  // number. A number means something only together with its kind.
  std::unordered_map<const dotCoord*, uint32_t> vertex;
  std::unordered_map<const dotPoint*, uint32_t> position;
  std::vector<const dotPoint*> positions;
  std::vector<const dotCoord*> kindVertices[4];
  // Place of each kind's list among the lists that are not empty, in kind order. With vertices of
  // kinds 0 and 2 alone this becomes 0, -1, 1, -1.
  int listNumber[4] = {-1, -1, -1, -1};
  int Width(int kind) const { return dhnIndexWidth(kindVertices[kind].size()); }
};

// Groups are numbered in the order the file writes them, so that each
// mesh's vertices lie together; groups the bodies do not write follow.
std::vector<dhngGroup*> NumberingOrder(dhngModel* m) {
  std::vector<dhngGroup*> order;
  std::unordered_map<const dhngGroup*, bool> taken;
  auto take = [&](const dhngGroup* g) {
    // The first mention of a group fixes its place; later ones are ignored. The cast is there
    // because the bodies hold const pointers, while NumberVertices has to set lo and hi in the
    // groups.
    if (taken.emplace(g, true).second) order.push_back(const_cast<dhngGroup*>(g));
  };
  for (const dhngBody& b : m->bodies)
    for (const dhngItem& item : b.items) {
      // Edge-line groups come before the item's mesh groups, the same order in which WriteBody
      // writes them.
      for (const dhngEdgeLine& e : item.edgeLines)
        if (e.group) take(e.group);
      for (const dhngGroup* g : item.mesh.groups) take(g);
    }
  for (const dhngGroup& g : m->groups) take(&g);
  return order;
}

// Numbers every vertex of the model in one pass per kind and notes each group's range. It must run
// before any record is written, since index widths, list numbers and placements all come from its
// results.
void NumberVertices(dhngModel* m, Numbers* n) {
  const std::vector<dhngGroup*> order = NumberingOrder(m);
  for (int kind = 0; kind < 4; ++kind)
    for (dhngGroup* gp : order) {
      dhngGroup& g = *gp;
      if (g.kind != kind) continue;
      g.ForEachVertex([&](dotCoord* c) {
        // The number offered is the current size of the kind's list. A vertex already met keeps
        // its earlier number, so runs and groups that share a vertex refer to one entry.
        auto [at, added] = n->vertex.try_emplace(c, uint32_t(n->kindVertices[kind].size()));
        if (added) {
          n->kindVertices[kind].push_back(c);
          // Vertices that share a point share one position entry, whatever their kinds; the later
          // ones add nothing to the pool's coordinates.
          if (n->position.emplace(c->point, uint32_t(n->positions.size())).second) n->positions.push_back(c->point);
        }
        // The range also takes in vertices numbered by an earlier group, so it can be wider than
        // the group's own vertex count. A group without vertices keeps lo above hi, which Place
        // tests for.
        g.lo = std::min(g.lo, at->second), g.hi = std::max(g.hi, at->second);
      });
    }
  int list = 0;
  for (int kind = 0; kind < 4; ++kind)
    if (!n->kindVertices[kind].empty()) n->listNumber[kind] = list++;
}

// The base and the local width of a run of vertex numbers lo..hi in a list
// whose indices take `t` bytes: a narrower local width when the run is
// shorter, with the base written only where the numbers themselves would
// not fit it.
struct Placement {
  uint32_t base = 0;
  int width;
  bool writeBase = false, writeWidth = false;
};

// Example: t is 2 and the run is 1000..1099, 100 numbers. If 100 numbers fit one byte and 1100 do
// not, the width becomes 1 and the base 1000, so the offsets run from 0 to 99. Callers must
// subtract the base from each number they write.
Placement Place(uint32_t lo, uint32_t hi, int t) {
  Placement p;
  p.width = t;
  // An unset range (no vertices) keeps the list's full width and base 0, with neither field
  // written.
  if (lo > hi) return p;
  // The sum is done in 64 bits because a range of 0..0xFFFFFFFF would wrap to a count of 0 in 32.
  const int e = dhnIndexWidth(uint64_t(hi) - lo + 1);
  if (e >= t) return p;
  p.width = e;
  p.writeWidth = true;
  // A short run near the start of the list, say 5..90, already fits the narrow width as it stands,
  // so it takes the width byte but no base.
  if (lo != 0 && dhnIndexWidth(uint64_t(hi) + 1) > e) {
    p.base = lo;
    p.writeBase = true;
  }
  return p;
}

// ---- the binary form ------------------------------------------------------------

struct Writer {
  const dvfFile* conversion;
  dhngModel model;
  Numbers numbers;
  // Not owned: dhngwShapeBytes points it at the bytes of the file image's section.
  dhnBytes* out;
  // The open mesh group: kind (-1 none), appearance, whether it is a
  // wireframe container.
  int openKind = -1;
  // This and openWireframe keep their last values after a group is closed. They describe an open
  // group only while openKind is 0 or more.
  const dappAppearance* openAppearance = nullptr;
  bool openWireframe = false;
  // Counts edge-line records over all bodies. WriteMesh takes the width of its edge-line
  // references from it, so the lines a mesh names have to be written first.
  uint32_t edgeLinesWritten = 0;
};

void WriteAppearance(dhnBytes* out, const dappAppearance* a) {
  uint32_t flags;
  // Room for all fields at once: four colours of 3, one field of 4 and one of 1 make 17.
  // dhnwAppearanceFields returns how many are in use, and the flags tell which.
  float values[17];
  const int n = dhnwAppearanceFields(a->material, &flags, values);
  dhnTagWrite(out, 33, false, uint32_t(4 * n), flags);
  for (int i = 0; i < n; ++i) dhnWriteF32(out, values[i]);
}

bool AllDigits(const std::string& s) {
  // Nine digits stay below 2^32, so the later stoul result fits a uint32_t. A leading zero is
  // refused because the number would lose it: "007" stays a string while "0" is written as a
  // number.
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void WriteLayers(Writer* w) {
  dhnBytes* s = w->out;
  for (const std::string& name : w->model.layerNames) {
    // The flag is 1 for a layer that the conversion does not mark as unlisted, and 0 for every
    // layer when there is no conversion.
    const uint32_t listed =
        w->conversion && !dvfFileLayerNotListed(w->conversion, dpgStringGetCreate(name.c_str(), true));
    if (AllDigits(name)) {
      const uint32_t v = uint32_t(std::stoul(name));
      dhnTagWrite(s, 40, false, dhnVarUintSize(v), listed);
      dhnVarUintWrite(s, v);
    } else {
      dhnTagWrite(s, 39, false, uint32_t(dhnStringSize(name)), listed);
      dhnStringWrite(s, name);
    }
  }
  // Layer groups refer to layers by index, so the width follows the number of layer names, not the
  // number of groups.
  const int width = dhnIndexWidth(w->model.layerNames.size());
  for (const auto& group : w->model.layerGroups) {
    dhnTagWrite(s, 41, false, dhnVarUintSize(uint32_t(group.size())) + uint32_t(group.size()) * width, 0);
    dhnVarUintWrite(s, uint32_t(group.size()));
    for (uint32_t i : group) dhnWriteFixed(s, i, width);
  }
}

// Writes the bounding box, the quantised positions and then one nested list per attributed kind,
// which refers back to the positions. It needs at least one position, or the box would keep its
// inverted starting limits.
void WriteVertexPool(Writer* w) {
  const Numbers& n = w->numbers;
  dhnBytes* out = w->out;
  const uint32_t count = uint32_t(n.positions.size());
  float lo[3] = {kDotFltMax, kDotFltMax, kDotFltMax}, hi[3] = {-kDotFltMax, -kDotFltMax, -kDotFltMax};
  for (const dotPoint* p : n.positions) {
    const float v[3] = {p->x, p->y, p->z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  const uint32_t plain = uint32_t(n.kindVertices[0].size());
  bool lists = false;
  for (int kind = 1; kind < 4; ++kind) lists = lists || !n.kindVertices[kind].empty();
  // 24 bytes are the six box floats and 9 per position are three coordinates of 3 bytes. The size
  // goes out ahead of the data, so it must change with any change to the writes below.
  const uint32_t size = 24 + dhnVarUintSize(count) + 9 * count + (plain ? dhnVarUintSize(plain) : 0);
  // The third argument is true when nested records follow; such a record needs a matching
  // dhnEndWrite. Without attributed vertices the record is closed already and the function returns
  // before the end mark.
  dhnTagWrite(out, 34, lists, size, plain ? 1 : 0);
  for (float v : lo) dhnWriteF32(out, v);
  for (float v : hi) dhnWriteF32(out, v);
  dhnVarUintWrite(out, count);
  uint32_t previous[3] = {0, 0, 0};
  for (const dotPoint* p : n.positions) {
    const float v[3] = {p->x, p->y, p->z};
    for (int k = 0; k < 3; ++k) {
      const double range = double(hi[k]) - double(lo[k]);
      // Maps the box onto 0..16777215, rounded to nearest, so the upper limit gives exactly
      // 0xFFFFFF. An axis on which the shape is flat has range 0 and gives 0 instead of dividing
      // by it.
      const uint32_t q = range > 0 ? uint32_t((double(v[k]) - lo[k]) * 16777215.0 / range + 0.5) : 0;
      // Each axis stores the difference from the previous position, modulo 2^24. Going from 10 to
      // 4 writes 0xFFFFFA, and adding that to 10 and masking gives 4 again.
      dhnWriteFixed(out, (q - previous[k]) & 0xFFFFFF, 3);
      previous[k] = q;
    }
  }
  if (plain) dhnVarUintWrite(out, plain);
  if (!lists) return;
  const int refWidth = dhnIndexWidth(count);
  for (int kind = 1; kind < 4; ++kind) {
    const auto& vs = n.kindVertices[kind];
    if (vs.empty()) continue;
    const uint32_t k = uint32_t(vs.size());
    // A normal takes two 16-bit words and a colour four. Ten vertices with both, at a reference
    // width of 1, need 10 + 40 + 80 bytes after the count.
    const uint32_t listSize =
        dhnVarUintSize(k) + k * refWidth + ((kind & 1) ? 4 * k : 0) + ((kind & 2) ? 8 * k : 0);
    dhnTagWrite(out, 35, false, listSize, kind);
    dhnVarUintWrite(out, k);
    uint32_t base = 0;
    // The running value goes from one call to the next and starts again at 0 for each list.
    for (const dotCoord* c : vs) dhnIndexWrite(out, n.position.at(c->point), &base, refWidth);
    if (kind & 1) {
      uint16_t pa = 0, pb = 0;
      for (const dotCoord* c : vs) {
        uint16_t a = 0, b = 0;
        // A vertex with a colour keeps no normal of its own (the colour
        // shares the slot): it is written as +z.
        if (!(c->attributes & kDotAttrColour)) dhngwNormalPack(c->attr, &a, &b);
        // Each pair is combined by XOR with the previous vertex's pair, so a repeated normal
        // writes zeros. A reader has to undo this in order from the first vertex.
        dhnWriteU16(out, a ^ pa);
        dhnWriteU16(out, b ^ pb);
        pa = a, pb = b;
      }
    }
    if (kind & 2)
      for (const dotCoord* c : vs)
        for (int i = 0; i < 4; ++i) {
          // Clamping keeps the conversion inside 16 bits: 1.0 gives 65535 and 0.5 gives 32768.
          // Unlike normals, colours are written without reference to the previous vertex.
          const float v = std::clamp(c->attr[i], 0.0f, 1.0f);
          dhnWriteU16(out, uint16_t(v * 65535.0f + 0.5f));
        }
  }
  dhnEndWrite(out);
}

// One primitive record of running indices (vertex numbers less the base).
void WriteRuns(Writer* w, uint16_t tag, const std::vector<std::vector<dotCoord*>>& runs, uint32_t base, int width,
               uint32_t extra) {
  // `extra` turns a run's vertex count into its primitive count: a strip of 5 vertices with extra
  // 2 writes 3 and then five indices. Each run needs at least `extra` vertices, since the
  // subtraction is unsigned. No runs means no record.
  if (runs.empty()) return;
  uint32_t size = dhnVarUintSize(uint32_t(runs.size()));
  for (const auto& r : runs) size += dhnVarUintSize(uint32_t(r.size() - extra)) + uint32_t(r.size()) * width;
  dhnTagWrite(w->out, tag, false, size, 0);
  dhnVarUintWrite(w->out, uint32_t(runs.size()));
  // Set once per record and carried over from run to run, so a run's first index depends on the
  // last one of the run before.
  uint32_t running = 0;
  for (const auto& r : runs) {
    dhnVarUintWrite(w->out, uint32_t(r.size() - extra));
    for (const dotCoord* c : r) dhnIndexWrite(w->out, w->numbers.vertex.at(c) - base, &running, width);
  }
}

// The count written is in primitives: six vertices at 3 per primitive write 2 and then six
// indices. The sequence length must be a multiple of `per`.
void WriteList(Writer* w, uint16_t tag, const std::vector<dotCoord*>& seq, uint32_t per, uint32_t base, int width) {
  if (seq.empty()) return;
  const uint32_t n = uint32_t(seq.size() / per);
  dhnTagWrite(w->out, tag, false, dhnVarUintSize(n) + uint32_t(seq.size()) * width, 0);
  dhnVarUintWrite(w->out, n);
  uint32_t running = 0;
  for (const dotCoord* c : seq) dhnIndexWrite(w->out, w->numbers.vertex.at(c) - base, &running, width);
}

// The order is that of ForEachVertex, which numbered the vertices, so vertices used for the first
// time appear with rising numbers. Fans and strips count triangles, polylines count segments.
void WritePrimitives(Writer* w, const dhngGroup& g, uint32_t base, int width) {
  WriteRuns(w, 64, g.fans, base, width, 2);
  WriteRuns(w, 65, g.strips, base, width, 2);
  WriteList(w, 66, g.triangles, 3, base, width);
  WriteRuns(w, 67, g.polylines, base, width, 1);
  WriteList(w, 68, g.lines, 2, base, width);
}

void CloseMeshGroup(Writer* w) {
  if (w->openKind >= 0) dhnEndWrite(w->out);
  // Resetting the kind is enough to make the next group open a new record, because no group has
  // kind -1. It also makes a second call harmless.
  w->openKind = -1;
}

void WriteEdgeLine(Writer* w, const dhngEdgeLine& e) {
  // An unusable line counts too: its empty record takes up a number, so the lines after it keep
  // theirs.
  ++w->edgeLinesWritten;
  if (!e.usable) {
    dhnTagWrite(w->out, 38, false, 0, 0);
    return;
  }
  // Edge lines index the plain vertices.
  const int t = w->numbers.Width(0);
  // The range is that of the whole edge group rather than of the chain alone.
  const Placement p = Place(e.group->lo, e.group->hi, t);
  uint32_t flags = 8;
  uint32_t size = dhnVarUintSize(uint32_t(e.chain.size())) + uint32_t(e.chain.size()) * p.width;
  // The comma joins both steps under the condition. The base is written in the list's full width
  // t, the chain in the narrower p.width.
  if (p.writeBase) flags |= 2, size += t;
  if (p.writeWidth) flags |= 4, size += 1;
  dhnTagWrite(w->out, 38, false, size, flags);
  if (p.writeBase) dhnWriteFixed(w->out, p.base, t);
  if (p.writeWidth) dhnWriteU8(w->out, uint8_t(p.width));
  dhnVarUintWrite(w->out, uint32_t(e.chain.size()));
  uint32_t running = 0;
  for (const dotCoord* c : e.chain) dhnIndexWrite(w->out, w->numbers.vertex.at(c) - p.base, &running, p.width);
}

// Writes one mesh record per group, inside a mesh group or wireframe container that stays open
// over successive groups and meshes for as long as kind, appearance and wireframe state agree.
void WriteMesh(Writer* w, const dhngMesh& mesh) {
  if (mesh.tag == kTagFMesh && mesh.faceWithoutLevel) dpgWarning(1, "Failed to write fmesh for face\n");
  for (const dhngGroup* g : mesh.groups) {
    const dappAppearance* a = g->group->appearance;
    // An appearance that is not in the table counts as none, so the lookups with at() below find
    // their entry.
    if (a && !w->model.appearanceIndex.count(a)) a = nullptr;
    const int list = w->numbers.listNumber[g->kind];
    // The layer reference stands in the head of the mesh group record, so a mesh with a layer
    // starts a new one for each of its groups.
    if (g->kind != w->openKind || a != w->openAppearance || g->wireframe != w->openWireframe || mesh.layerKind) {
      CloseMeshGroup(w);
      if (g->wireframe) {
        dhnTagWrite(w->out, 37, true, 0, 0);
      } else {
        // List number 0 is left out and shown by the cleared bit. The size adds up the same
        // optional fields, in the same order, as the writes after the tag.
        uint32_t flags = (list ? 1 : 0) | (a ? 2 : 0);
        uint32_t size = (list ? dhnVarUintSize(uint32_t(list)) : 0) +
                        (a ? dhnVarUintSize(w->model.appearanceIndex.at(a)) : 0);
        if (mesh.layerKind) {
          flags |= mesh.layerKind == 1 ? 4 : 8;
          size += dhnVarUintSize(mesh.layerIndex);
        }
        dhnTagWrite(w->out, 48, true, size, flags);
        if (list) dhnVarUintWrite(w->out, uint32_t(list));
        if (a) dhnVarUintWrite(w->out, w->model.appearanceIndex.at(a));
        if (mesh.layerKind) dhnVarUintWrite(w->out, mesh.layerIndex);
      }
      w->openKind = g->kind, w->openAppearance = a, w->openWireframe = g->wireframe;
    }
    const int t = w->numbers.Width(g->kind);
    if (g->wireframe) {
      // A wireframe container holds the primitives straight, in the
      // kind's width.
      WritePrimitives(w, *g, 0, t);
      continue;
    }
    // A general mesh is narrowed to the triangle or line record when the group holds just that
    // sort. Marks keep it general. A face mesh with lines or marks draws a warning but is still
    // written as a face mesh.
    uint16_t tag = uint16_t(mesh.tag);
    if (tag == kTagMesh) {
      if (!g->HasLines() && !g->marks) tag = kTagTMesh;
      else if (!g->HasTriangles() && !g->marks) tag = kTagLMesh;
    } else if (tag == kTagFMesh && (g->HasLines() || g->marks)) {
      dpgWarning(2, "Got wrong data in an FMESH\n");
    }
    const Placement p = Place(g->lo, g->hi, t);
    const bool edges = tag == kTagFMesh && !mesh.edgeLines.empty();
    // Uses the number of lines written so far, so the same reference can take more bytes in a
    // later mesh.
    const int edgeWidth = dhnIndexWidth(w->edgeLinesWritten);
    uint32_t flags = (p.writeBase ? 1 : 0) | (p.writeWidth ? 2 : 0) | (edges ? 4 : 0);
    uint32_t size = (p.writeBase ? uint32_t(t) : 0) + (p.writeWidth ? 1 : 0);
    if (edges) size += dhnVarUintSize(uint32_t(mesh.edgeLines.size())) + uint32_t(mesh.edgeLines.size()) * edgeWidth;
    dhnTagWrite(w->out, tag, true, size, flags);
    if (p.writeBase) dhnWriteFixed(w->out, p.base, t);
    if (p.writeWidth) dhnWriteU8(w->out, uint8_t(p.width));
    if (edges) {
      dhnVarUintWrite(w->out, uint32_t(mesh.edgeLines.size()));
      uint32_t running = 0;
      for (uint32_t e : mesh.edgeLines) dhnIndexWrite(w->out, e, &running, edgeWidth);
    }
    WritePrimitives(w, *g, p.base, p.width);
    dhnEndWrite(w->out);
  }
}

void WriteBody(Writer* w, const dhngBody& b) {
  // Solid sets two bits, 1 and 4, where the ascii form writes the two attributes solid and
  // single_sided; datum sets bit 2.
  uint32_t flags = b.body->kind == DVF_BODY_SOLID ? 5 : b.body->kind == DVF_BODY_DATUM ? 2 : 0;
  uint32_t size = 0;
  if (b.layerKind) {
    flags |= b.layerKind == 1 ? 16 : 32;
    size = dhnVarUintSize(b.layerIndex);
  }
  dhnTagWrite(w->out, 36, true, size, flags);
  if (b.layerKind) dhnVarUintWrite(w->out, b.layerIndex);
  w->openKind = -1;
  for (const dhngItem& item : b.items) {
    for (const dhngEdgeLine& e : item.edgeLines) {
      // Edge lines stand between mesh groups, never inside a wireframe.
      if (w->openWireframe) CloseMeshGroup(w);
      WriteEdgeLine(w, e);
    }
    WriteMesh(w, item.mesh);
  }
  // The last mesh group is still open here and has to end before the body does, since the records
  // nest.
  CloseMeshGroup(w);
  dhnEndWrite(w->out);
}

// ---- the ascii form ---------------------------------------------------------------

// One global numbering: vertices with attributes first, then plain
// vertices, which take their position's number when it has one.
struct AsciiNumbers {
  // Numbers start at 1 here, while VertexRefs writes them less 1.
  std::unordered_map<const dotCoord*, uint32_t> number;  // from 1
  std::unordered_map<const dotPoint*, uint32_t> position;
  std::vector<const dotCoord*> vertices;                 // by number - 1
  std::vector<size_t> runStarts;                         // where a vertex_list starts
};

// Gives all vertices one numbering in two passes. If two attributed vertices at one point get 1
// and 2, a plain vertex there takes 1 and adds no entry to the pool.
void AsciiNumber(const dhngModel& m, AsciiNumbers* n) {
  int runKind = -1;
  for (int pass = 0; pass < 2; ++pass)
    for (const dhngGroup& g : m.groups) {
      // Pass 0 takes the groups with attributes, pass 1 the plain ones.
      if ((g.kind != 0) != (pass == 0)) continue;
      const size_t before = n->vertices.size();
      g.ForEachVertex([&](dotCoord* c) {
        if (n->number.count(c)) return;
        auto at = n->position.find(c->point);
        if (pass == 1 && at != n->position.end()) {
          n->number.emplace(c, at->second);
          return;
        }
        n->vertices.push_back(c);
        const uint32_t k = uint32_t(n->vertices.size());
        n->number.emplace(c, k);
        // The first vertex at a point keeps the position entry; later attributed vertices there
        // still get numbers of their own.
        n->position.emplace(c->point, k);
      });
      // A vertex list starts where the kind changes between groups that added vertices. Kinds 1,
      // 2, 1 give three lists, and a group whose vertices were all known starts none.
      if (n->vertices.size() > before && g.kind != runKind) {
        n->runStarts.push_back(before);
        runKind = g.kind;
      }
    }
}

struct Ascii {
  // A reference, so the model has to outlive this object.
  const dhngModel& model;
  AsciiNumbers numbers;
  std::string out;
  int openKind = -1;
  const dappAppearance* openAppearance = nullptr;
  bool openWireframe = false;
};

void Indent(std::string* out, int depth) { out->append(size_t(2 * depth), ' '); }

// Leaves the tag unfinished so that attributes can follow; the caller adds the closing bracket.
void Open(std::string* out, int depth, const char* name) {
  Indent(out, depth);
  *out += '<';
  *out += name;
}

void Close(std::string* out, int depth, const char* name) {
  Indent(out, depth);
  *out += "</";
  *out += name;
  *out += ">\n";
}

// In the "C" locale: a decimal comma would run into the list's separators.
void Floats(std::string* out, const char* name, const float* v, int n) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  for (int i = 0; i < n; ++i) dwAppendf(out, i ? ",%.8g" : "%.8g", double(v[i]));
  *out += '"';
}

void VertexRefs(Ascii* a, int depth, const std::vector<dotCoord*>& seq) {
  for (const dotCoord* c : seq) {
    Open(&a->out, depth, "vertex");
    dwAppendf(&a->out, " index=\"%u\"/>\n", a->numbers.number.at(c) - 1);
  }
}

void Element(Ascii* a, int depth, const char* name, const std::vector<dotCoord*>& seq) {
  Open(&a->out, depth, name);
  dwAppendf(&a->out, " vertex_count=\"%d\">\n", int(seq.size()));
  VertexRefs(a, depth + 1, seq);
  Close(&a->out, depth, name);
}

// A fan or strip as its run; one triangle, or a run whose order cannot be
// read from its first triangles, as a triangle list.
void RunWrite(Ascii* a, int depth, const std::vector<dotCoord*>& run, bool fan) {
  if (run.size() == 3) return Element(a, depth, "triangle_list", run);
  Element(a, depth, fan ? "trifan" : "tristrip", run);
}

void PrimitivesWrite(Ascii* a, int depth, const dhngGroup& g) {
  for (const auto& r : g.fans) RunWrite(a, depth, r, true);
  for (const auto& r : g.strips) RunWrite(a, depth, r, false);
  if (!g.triangles.empty()) Element(a, depth, "triangle_list", g.triangles);
  for (const auto& r : g.polylines) Element(a, depth, "polyline", r);
  if (!g.lines.empty()) Element(a, depth, "line_list", g.lines);
}

void AsciiClose(Ascii* a) {
  // The end tag's name comes from openWireframe, so this must run before AsciiMesh stores the next
  // group's state.
  if (a->openKind >= 0) Close(&a->out, 3, a->openWireframe ? "wireframe" : "mesh_group");
  a->openKind = -1;
}

void AsciiEdgeLine(Ascii* a, const dhngEdgeLine& e) {
  // An edge line does not close the open group here, so it is indented as a child of that group
  // when there is one.
  const int depth = a->openKind >= 0 ? 4 : 3;
  if (!e.usable) {
    Open(&a->out, depth, "edgeline");
    a->out += "/>\n";
    return;
  }
  Element(a, depth, "edgeline", e.chain);
}

void AsciiMesh(Ascii* a, const dhngMesh& mesh) {
  if (mesh.tag == kTagFMesh && mesh.faceWithoutLevel) dpgWarning(1, "Failed to write fmesh for face\n");
  for (const dhngGroup* g : mesh.groups) {
    const dappAppearance* ap = g->group->appearance;
    const auto at = ap ? a->model.appearanceIndex.find(ap) : a->model.appearanceIndex.end();
    // Once ap is null the iterator is not read again: the index is written only when ap is set.
    if (at == a->model.appearanceIndex.end()) ap = nullptr;
    if (g->kind != a->openKind || ap != a->openAppearance || g->wireframe != a->openWireframe) {
      AsciiClose(a);
      if (g->wireframe) {
        Open(&a->out, 3, "wireframe");
        a->out += ">\n";
      } else {
        Open(&a->out, 3, "mesh_group");
        if (g->kind & 1) a->out += " normal=\"true\"";
        if (g->kind & 2) a->out += " color=\"true\"";
        if (ap) dwAppendf(&a->out, " appearance_index=\"%u\"", at->second);
        a->out += ">\n";
      }
      a->openKind = g->kind, a->openAppearance = ap, a->openWireframe = g->wireframe;
    }
    if (g->wireframe) {
      PrimitivesWrite(a, 4, *g);
      continue;
    }
    const char* name = "mesh";
    if (mesh.tag == kTagFMesh) {
      name = "fmesh";
      if (g->HasLines() || g->marks) dpgWarning(2, "Got wrong data in an FMESH\n");
    } else if (mesh.tag == kTagLMesh) {
      name = "lmesh";
    } else if (!g->HasLines() && !g->marks) {
      name = "tmesh";
    } else if (!g->HasTriangles() && !g->marks) {
      name = "lmesh";
    }
    Open(&a->out, 4, name);
    a->out += ">\n";
    if (mesh.tag == kTagFMesh)
      for (uint32_t e : mesh.edgeLines) {
        Open(&a->out, 5, "edgeline");
        // Edge lines are counted from 1 in the text, unlike the vertex indices.
        dwAppendf(&a->out, " index=\"%u\"/>\n", e + 1);
      }
    PrimitivesWrite(a, 5, *g);
    Close(&a->out, 4, name);
  }
}

std::string AsciiText(const dhngModel& m) {
  Ascii a{m, {}, {}};
  AsciiNumber(m, &a.numbers);
  std::string& out = a.out;
  out = "<HN_FILE type=\"HNG\" version=\"0100\">\n";
  out += "  <section_index>\n    <internal_section type=\"4\"/>\n  </section_index>\n";
  out += "  <section_tessellation>\n";
  if (!m.appearances.empty()) {
    out += "    <appearance_table>\n";
    for (const dappAppearance* ap : m.appearances) {
      uint32_t flags;
      float values[17];
      dhnwAppearanceFields(ap->material, &flags, values);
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
  const AsciiNumbers& n = a.numbers;
  if (!n.vertices.empty()) {
    Open(&out, 2, "vertex_pool");
    dwAppendf(&out, " vertex_count=\"%d\">\n", int(n.vertices.size()));
    for (size_t r = 0; r < n.runStarts.size(); ++r) {
      const size_t from = n.runStarts[r], to = r + 1 < n.runStarts.size() ? n.runStarts[r + 1] : n.vertices.size();
      // The first vertex speaks for the whole list, as AsciiNumber starts a new list at each
      // change of kind.
      const uint8_t kind = n.vertices[from]->attributes & 3;
      if (n.vertices[from]->attributes & kDotAttrTexture) dpgPrint("Texture not yet supported\n");
      Open(&out, 3, "vertex_list");
      dwAppendf(&out, " vertex_count=\"%d\"%s%s>\n", int(to - from), (kind & 1) ? " normal=\"true\"" : "",
                (kind & 2) ? " color=\"true\"" : "");
      for (size_t i = from; i < to; ++i) {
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
  for (const dhngBody& b : m.bodies) {
    Open(&out, 2, "body");
    if (b.body->kind == DVF_BODY_SOLID) out += " solid=\"true\" single_sided=\"true\"";
    if (b.body->kind == DVF_BODY_DATUM) out += " datum=\"true\"";
    out += ">\n";
    a.openKind = -1;
    for (const dhngItem& item : b.items) {
      for (const dhngEdgeLine& e : item.edgeLines) AsciiEdgeLine(&a, e);
      AsciiMesh(&a, item.mesh);
    }
    AsciiClose(&a);
    Close(&out, 2, "body");
  }
  out += "  </section_tessellation>\n</HN_FILE>\n";
  return out;
}

}  // namespace

// Packs a direction as polar angle from +z in steps of pi / 65536 and azimuth in steps of pi /
// 32768. The angle word of a general direction is 1..65535, so 0 is free to mark an axis, with its
// code 0 to 5 in b. The normal (1, 0, 1) gives 16384 and 16384.
void dhngwNormalPack(const float normal[3], uint16_t* a, uint16_t* b) {
  double x = normal[0], y = normal[1], z = normal[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length > 0) x /= length, y /= length, z /= length;
  *a = 0;
  // A zero vector is not normalised and passes this first test, so it comes out as +y, code 1.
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
  // Rounding in the division can leave z just beyond 1 or -1, where acos would give NaN.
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
  // The result runs from -pi to pi; the mask below wraps negative angles, so -pi / 2 becomes
  // 49152.
  const double phi = std::atan2(x, -y);
  *a = uint16_t(qa);
  *b = uint16_t(std::lround(phi * 32768.0 / kPi) & 0xFFFF);
}

namespace {

bool Build(const dvfFile* conversion, const dvfAssembly* node, bool ascii, dhngModel* m) {
  // The null test comes first, so node->shape is read only for a real node; the message then falls
  // back to an empty name.
  if (!node || !dhngModelBuild(conversion, node->shape, ascii, m)) {
    dpgError(11205, 1, "No shape to write for [%s]\n", node && node->name ? node->name : "");
    return false;
  }
  return true;
}

}  // namespace

// Leaves *out untouched when the model cannot be built.
bool dhngwShapeText(const dvfFile* conversion, const dvfAssembly* node, std::string* out) {
  dhngModel m;
  if (!Build(conversion, node, true, &m)) return false;
  *out = AsciiText(m);
  return true;
}

bool dhngwShapeBytes(const dvfFile* conversion, const dvfAssembly* node, dhnBytes* out) {
  Writer w;
  w.conversion = conversion;
  if (!Build(conversion, node, false, &w.model)) return false;
  NumberVertices(&w.model, &w.numbers);

  dhnFileImage image;
  // Copies exactly 10 characters, without the terminating zero.
  std::memcpy(image.magic, "HN-HNG0100", 10);
  image.reserved = 0;
  image.sections.push_back({5, 1, "", {}});
  // Points into the section vector, so no section may be added while this pointer and w.out are in
  // use.
  dhnBytes* s = &image.sections[0].bytes;
  w.out = s;
  dhnTagWrite(s, 5, true, 0, 0);
  if (!w.model.appearances.empty()) {
    dhnTagWrite(s, 32, true, 0, 0);
    for (const dappAppearance* a : w.model.appearances) WriteAppearance(s, a);
    dhnEndWrite(s);
  }
  WriteLayers(&w);
  // The pool is skipped for a shape without vertices, which WriteVertexPool could not give a box.
  if (!w.numbers.positions.empty()) WriteVertexPool(&w);
  for (const dhngBody& b : w.model.bodies) WriteBody(&w, b);
  dhnEndWrite(s);
  return dhnFileBuild(image, out);
}

int dhngwShapeWrite(const dvfFile* conversion, const dvfAssembly* node, const char* path, bool ascii) {
  dhnBytes bytes;
  std::string text;
  // A failed build returns 0 before anything is saved. dvfOutputSave reports success as 0, which
  // is turned round so that this function returns 1.
  if (ascii ? !dhngwShapeText(conversion, node, &text) : !dhngwShapeBytes(conversion, node, &bytes)) return 0;
  if (ascii) bytes.assign(text.begin(), text.end());
  return dvfOutputSave(conversion, path, bytes.data(), bytes.size()) == 0 ? 1 : 0;
}
