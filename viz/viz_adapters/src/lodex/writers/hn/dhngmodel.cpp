// dhngmodel.cpp: the HNG writers' view of a shape (dhngmodel.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhngmodel.h"

#include <algorithm>
#include <cstdlib>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// Flattens a shape into the tables of a dhngModel. dhngModelBuild first takes the groups of the
// octree's finest levels apart into fans, strips, triangles and lines, then walks the bodies,
// faces and edges and makes items that point to those groups, and last numbers the appearances in
// use. The group pass has to finish first: meshes and edge lines find their groups through
// groupIndex and keep pointers into m->groups, which would dangle if that vector grew later.
constexpr uint32_t kOutputWireframe = 0x100000;

// A list linked through `next`, newest first, in the order it was made.
template <typename T>
std::vector<T*> Oldest(T* first) {
  // The list can be walked only from its newest entry, so it is collected and then copied in
  // reverse. A null list gives an empty vector.
  std::vector<T*> v;
  for (T* p = first; p; p = p->next) v.push_back(p);
  return {v.rbegin(), v.rend()};
}

// The corners of a triangle chain as one run, or none when the chain is
// not one strip (or fan); a single triangle is its corners.
std::vector<dotCoord*> ChainRun(dotTriangle* first, bool fan) {
  dotCoord** seq = nullptr;
  const int n = dotStripGetVertices(first, fan ? 1 : 0, &seq);
  std::vector<dotCoord*> out;
  // Fewer than three corners do not make a triangle, so the run stays empty and the caller takes
  // the chain apart. Only the pointers are copied; the array from the call is freed here.
  if (n >= 3) out.assign(seq, seq + n);
  std::free(seq);
  return out;
}

// Adds three corners per triangle, following `chain` rather than `next`.
void AddChainTriangles(dotTriangle* first, std::vector<dotCoord*>* loose) {
  for (dotTriangle* t = first; t; t = t->chain) loose->insert(loose->end(), t->c, t->c + 3);
}

// Copies a group's geometry into plain vectors of corner pointers. The organisation bits tell
// which of the group's lists hold it, and several bits may be set at once.
void TakeApart(const dotGroup* g, dhngGroup* out) {
  out->group = g;
  // Keeps just the normal and colour bits; others in vertexKind are dropped.
  out->kind = uint8_t(g->vertexKind & (kDotAttrNormal | kDotAttrColour));
  // The null test matters: without it, a group with no appearance would count as wireframe
  // whenever no wireframe appearance exists.
  out->wireframe = dotWireframeAppearance && g->appearance == dotWireframeAppearance;
  out->marks = g->marks != nullptr;
  if (g->organisation & kDotOrgRaw) {
    for (const dotStrip* s : Oldest(g->fans))
      if (s->rawCount >= 3) out->fans.emplace_back(s->raw, s->raw + s->rawCount);
    for (const dotStrip* s : Oldest(g->strips))
      if (s->rawCount >= 3) out->strips.emplace_back(s->raw, s->raw + s->rawCount);
  }
  if (g->organisation & kDotOrgTriangles) {
    // A chain that is not one run any more goes out as loose triangles.
    for (bool fan : {true, false})
      for (const dotStrip* s : Oldest(fan ? g->fans : g->strips)) {
        // Strips that hold no triangle chain have nothing to read here.
        if (!s->first) continue;
        std::vector<dotCoord*> run = ChainRun(s->first, fan);
        if (run.size() >= 3)
          (fan ? out->fans : out->strips).push_back(std::move(run));
        else
          AddChainTriangles(s->first, &out->triangles);
      }
    // The listed chain takes each new triangle first: read back to front,
    // it is in the order the triangles were made.
    std::vector<const dotTriangle*> listed;
    for (const dotTriangle* t = g->listedTriangles; t; t = t->chain) listed.push_back(t);
    for (auto t = listed.rbegin(); t != listed.rend(); ++t) out->triangles.insert(out->triangles.end(), (*t)->c, (*t)->c + 3);
  } else {
    // Without the triangles bit the loose triangles are in the list linked by `next`, not in the
    // listed chain.
    for (const dotTriangle* t : Oldest(g->triangles)) out->triangles.insert(out->triangles.end(), t->c, t->c + 3);
  }
  if (g->organisation & kDotOrgLines) {
    for (dotPolyline* p : Oldest(g->polylines)) {
      dotCoord** seq = nullptr;
      const int n = dotPolylineGetCoords(p, &seq);
      // A polyline of one point draws nothing. Dropping it also lets MergeChain step past an end
      // without checking the length.
      if (n >= 2) out->polylines.emplace_back(seq, seq + n);
      std::free(seq);
    }
    std::vector<const dotLine*> listed;
    for (const dotLine* l = g->listedLines; l; l = l->chain) listed.push_back(l);
    for (auto l = listed.rbegin(); l != listed.rend(); ++l) out->lines.insert(out->lines.end(), (*l)->c, (*l)->c + 2);
  } else {
    // Lines follow the triangles' scheme, with two corners each.
    for (const dotLine* l : Oldest(g->lines)) out->lines.insert(out->lines.end(), l->c, l->c + 2);
  }
}

// ---- edge lines -----------------------------------------------------------------

bool Shares(const std::vector<dotCoord*>& seg, dotCoord* v) { return seg.front() == v || seg.back() == v; }

// The edge's polyline as one chain: the first polyline (or loose line),
// the others joined at either end (reversed where needed), in list order.
// What cannot be joined is left out with a warning.
std::vector<dotCoord*> MergeChain(const dhngGroup& g) {
  std::vector<std::vector<dotCoord*>> pieces = g.polylines;
  std::vector<std::vector<dotCoord*>> loose;
  // Pairs up the flat list of line ends. Writing the test as i + 1 < size keeps it right for an
  // empty list, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < g.lines.size(); i += 2) loose.push_back({g.lines[i], g.lines[i + 1]});
  // Stays empty when the group has neither polylines nor lines. Both loops below then have nothing
  // to do, so back() and front() are never called on an empty chain.
  std::vector<dotCoord*> chain;
  size_t next = 0;
  if (!pieces.empty()) {
    chain = pieces[0];
    next = 1;
  } else if (!loose.empty()) {
    chain = loose[0];
    loose.erase(loose.begin());
  }
  for (; next < pieces.size(); ++next) {
    std::vector<dotCoord*> p = pieces[next];
    // Ends match when they are the same coordinate object; equal positions are not enough. The
    // shared one is left out of the insertion: A B C joined by C D E gives A B C D E, and joined
    // by E D C gives the same through the reversed case.
    if (p.front() == chain.back()) {
      chain.insert(chain.end(), p.begin() + 1, p.end());
    } else if (p.back() == chain.front()) {
      chain.insert(chain.begin(), p.begin(), p.end() - 1);
    } else if (p.back() == chain.back()) {
      chain.insert(chain.end(), p.rbegin() + 1, p.rend());
    } else if (p.front() == chain.front()) {
      chain.insert(chain.begin(), p.rbegin(), p.rend() - 1);
    } else {
      // Each piece is tried once, in list order. One that would fit only after a later piece has
      // been joined is left out.
      dpgWarning(1, "Failed to optimize edgeline polyline to a single polyline\n");
    }
  }
  for (const auto& l : loose) {
    if (Shares(l, chain.back())) {
      // Appends whichever end of the line is not the shared one.
      chain.push_back(l[0] == chain.back() ? l[1] : l[0]);
    } else if (Shares(l, chain.front())) {
      chain.insert(chain.begin(), l[0] == chain.front() ? l[1] : l[0]);
    } else {
      dpgWarning(1, "Failed to optimize edgeline line to a single polyline\n");
    }
  }
  return chain;
}

// ---- layers -------------------------------------------------------------------

void LayerRef(dhngModel* m, const dvfAttributeList* attributes, int* kind, uint32_t* index) {
  *kind = 0;
  // Sets kind 0 for no layer, 1 for a single layer and 2 for a layer group. `index` refers to
  // layerNames or layerGroups accordingly and is left untouched for kind 0.
  const dvfAttribute* a = dvfAttributeListFindByName(attributes, "Layer");
  if (!a || a->count == 0) return;
  std::vector<uint32_t> indices;
  for (int i = 0; i < a->count; ++i) {
    if (!a->values[i]) continue;
    // A layer gets its index when its name is first met, so the order of the calls decides the
    // numbering.
    auto at = std::find(m->layerNames.begin(), m->layerNames.end(), a->values[i]);
    if (at == m->layerNames.end()) at = m->layerNames.insert(m->layerNames.end(), a->values[i]);
    indices.push_back(uint32_t(at - m->layerNames.begin()));
  }
  if (indices.empty()) return;
  if (indices.size() == 1) {
    *kind = 1;
    *index = indices[0];
    return;
  }
  // Sorting and removing duplicates makes the same set of layers find the same group in whatever
  // order it was named: indices 2, 0 and 0, 2 both become 0, 2.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  auto g = std::find(m->layerGroups.begin(), m->layerGroups.end(), indices);
  if (g == m->layerGroups.end()) g = m->layerGroups.insert(m->layerGroups.end(), indices);
  *kind = 2;
  *index = uint32_t(g - m->layerGroups.begin());
}

// ---- meshes ---------------------------------------------------------------------------

// The groups a polyform writes: those of its finest levels, from the first
// that has groups on.
std::vector<const dhngGroup*> MeshGroups(const dhngModel& m, const dotPolyform* polyform) {
  std::vector<const dhngGroup*> out;
  for (const dotLod* l = polyform ? polyform->levels : nullptr; l; l = l->next) {
    // A near distance of 0 marks a finest level. The group pass of dhngModelBuild uses the same
    // test, so the lookup below finds what it stored.
    if (l->nearDist != 0.0f) continue;
    for (const dotGroup* g : Oldest(l->groups)) {
      const auto at = m.groupIndex.find(g);
      // Groups that pass left out, such as unwanted wireframe groups, have no index and are
      // skipped here too.
      if (at == m.groupIndex.end()) continue;
      const dhngGroup& x = m.groups[at->second];
      if (x.HasTriangles() || x.HasLines()) out.push_back(&x);
    }
  }
  return out;
}

// Gives null for a null polyform as well as for one without a finest level.
const dotLod* FirstFinest(const dotPolyform* p) {
  for (const dotLod* l = p ? p->levels : nullptr; l; l = l->next)
    if (l->nearDist == 0.0f) return l;
  return nullptr;
}

// A face with a surface whose tessellation is one group of triangles is a
// face mesh that names the edge lines of its edges.
bool IsFaceMesh(const dglFace* f) {
  if (!f->surface) return false;
  const dotLod* l = FirstFinest(f->polyform);
  // A surface without tessellation still counts as a face mesh, which lets its edge lines be
  // written.
  if (!l || !l->groups) return true;
  // A second group, lines or marks rule the face mesh out, and the face is written as a plain mesh
  // instead.
  const dotGroup* g = l->groups;
  return !g->next && !g->lines && !g->marks;
}

// Starts as unusable, and becomes usable only when the edge's first level holds a single group of
// nothing but lines whose chain has at least two points.
dhngEdgeLine EdgeLine(const dhngModel& m, const dglEdge* e) {
  dhngEdgeLine out{e, false, {}, nullptr};
  const dotLod* l = e->polyform ? e->polyform->levels : nullptr;
  const dotGroup* g = l ? l->groups : nullptr;
  if (!g || g->next || g->triangles || g->marks || !g->lines || (g->vertexKind & 3) != 0) {
    // An edge with no polyform at all is passed over silently; the warning is for one whose
    // tessellation does not fit.
    if (e->polyform) dpgWarning(1, "Failed to write edgeline for face edge\n");
    return out;
  }
  const auto at = m.groupIndex.find(g);
  // The group was not taken by the group pass, so there is nothing to point to.
  if (at == m.groupIndex.end()) return out;
  out.group = &m.groups[at->second];
  out.chain = MergeChain(*out.group);
  out.usable = out.chain.size() >= 2;
  return out;
}

}  // namespace

// Fills `m` by appending and does not clear it first. A null shape gives false; a null conversion
// is accepted and means no wireframes and no appearance file.
bool dhngModelBuild(const dvfFile* conversion, const dvfShape* shape, bool ascii, dhngModel* m) {
  if (!shape) return false;
  const bool wireframes = conversion && (conversion->outputFlags & kOutputWireframe);
  // Every group of every finest level of the octree, in the octree's order.
  for (const dotPolyform* p = shape->octree ? shape->octree->polyforms : nullptr; p; p = p->next)
    for (const dotLod* l = p->levels; l; l = l->next) {
      if (l->nearDist != 0.0f) continue;
      for (const dotGroup* g : Oldest(l->groups)) {
        if (!wireframes && dotWireframeAppearance && g->appearance == dotWireframeAppearance) continue;
        dhngGroup x;
        TakeApart(g, &x);
        // The size before push_back is the position the group is about to take.
        m->groupIndex.emplace(g, m->groups.size());
        m->groups.push_back(std::move(x));
      }
    }

  // Numbers edge lines across all bodies of the shape, so an edge shared by faces gets one number.
  std::unordered_map<const dglEdge*, uint32_t> edgeLines;
  for (const dvfBody* b : Oldest(shape->bodies)) {
    dhngBody body;
    body.body = b;
    if (!ascii) LayerRef(m, &b->attributes, &body.layerKind, &body.layerIndex);
    dhngItem own;
    own.mesh.tag = 49;
    // The body's own geometry comes before its faces, as a plain mesh with tag 49.
    own.mesh.groups = MeshGroups(*m, b->polyform);
    if (!own.mesh.groups.empty()) body.items.push_back(std::move(own));
    // Faces are kept in file order (readers restore it once read).
    for (dglRegion* r = b->regions; r; r = r->next)
      for (dglShell* s = r->shells; s; s = s->next) {
        for (dglFace* f = s->faces; f; f = f->next) {
          dhngItem item;
          item.mesh.tag = IsFaceMesh(f) ? 52 : 49;
          if (item.mesh.tag == 52) {
            for (const dglLoop* l = f->loops; l; l = l->next)
              for (const dglCoedge* c = l->coedges; c; c = c->next) {
                if (!c->edge) continue;
                // For an edge between two faces, the first face met gets the new number and
                // carries the definition; the second lists the same number only. Unusable edge
                // lines take a number too, so definitions and numbers stay in step.
                auto [at, first] = edgeLines.try_emplace(c->edge, m->edgeLineCount);
                if (first) {
                  ++m->edgeLineCount;
                  item.edgeLines.push_back(EdgeLine(*m, c->edge));
                }
                item.mesh.edgeLines.push_back(at->second);
              }
            item.mesh.faceWithoutLevel = !FirstFinest(f->polyform);
          }
          if (!ascii) LayerRef(m, &f->attributes, &item.mesh.layerKind, &item.mesh.layerIndex);
          item.mesh.groups = MeshGroups(*m, f->polyform);
          // A face without groups is kept when it carries edge line definitions; dropping it would
          // leave later faces naming numbers that were never defined.
          if (!item.mesh.groups.empty() || !item.edgeLines.empty()) body.items.push_back(std::move(item));
        }
        if (!ascii) continue;
        // The ascii form also draws the shell's edges on their own.
        for (const dglEdgeList* list = s->edgeLists; list; list = list->next)
          for (int32_t i = 0; i < list->count; ++i) {
            // An edge without a polyform has nothing to draw. The edges follow the faces of the
            // same shell, under tag 51.
            if (!list->edges[i] || !list->edges[i]->polyform) continue;
            dhngItem item;
            item.mesh.tag = 51;
            item.mesh.groups = MeshGroups(*m, list->edges[i]->polyform);
            if (!item.mesh.groups.empty()) body.items.push_back(std::move(item));
          }
      }
    m->bodies.push_back(std::move(body));
  }

  // The appearance table: the used appearances in the appearance file's
  // order, then any of other files in the order met.
  std::unordered_map<const dappAppearance*, bool> used;
  // The wireframe appearance gets no place in the table, and neither does an appearance that no
  // written group uses.
  for (const dhngGroup& g : m->groups)
    if (g.group->appearance && !g.wireframe) used[g.group->appearance] = true;
  const dappFile* file = conversion ? conversion->appearances : nullptr;
  // The index is taken before the push, so it equals the position in m->appearances.
  for (const dappAppearance* a = file ? file->firstAppearance : nullptr; a; a = a->next)
    if (used.count(a)) m->appearanceIndex.emplace(a, uint32_t(m->appearances.size())), m->appearances.push_back(a);
  for (const dhngGroup& g : m->groups) {
    const dappAppearance* a = g.group->appearance;
    // Adds what the first pass did not reach. The count test keeps an appearance shared by several
    // groups from entering twice.
    if (a && !g.wireframe && !m->appearanceIndex.count(a)) {
      m->appearanceIndex.emplace(a, uint32_t(m->appearances.size()));
      m->appearances.push_back(a);
    }
  }
  return true;
}
