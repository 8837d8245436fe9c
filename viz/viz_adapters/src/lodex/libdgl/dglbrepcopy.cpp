// Copies of the boundary records, for instancing and for moving geometry
// between shapes.
#include <cstring>
#include <utility>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

namespace {

// The polyform copied into the target octree, in single precision.
dotPolyform* CopyPolyform(dotOctree* target, dotPolyform* source, const double* transform) {
  // A null target is allowed: the copy then has its curves and surfaces but no polyform, just as
  // when the source has none.
  if (!source || !target) return nullptr;
  float m[16];
  // Without a transform m stays unset, so the call below passes null rather than m.
  if (transform)
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(transform[i]);
  return dotPolyformCopy(target, source, transform ? m : nullptr);
}

// The copy is returned with one use already counted for the record that stores it, so callers
// assign the result without counting again. A null curve, or a copy that fails, gives null.
dglCurve* HeldCopy(const dglCurve* curve, const double* transform) {
  if (!curve) return nullptr;
  dglCurve* c = dglCurveCopy(curve, transform);
  if (c) ++c->useCount;
  return c;
}

// Source edges and their copies within one face copy, so that a seam edge
// stays shared by its two coedges.
using EdgeMap = std::vector<std::pair<const dglEdge*, dglEdge*>>;

// With a map, an edge is copied at its first coedge and found again at later ones: if two coedges
// share edge E, the first call stores (E, E') and the second attaches the same E'. With a null map
// each coedge gets an edge copy of its own.
dglCoedge* CopyCoedge(dotOctree* target, const dglCoedge* coedge, const double* transform,
                      EdgeMap* edges) {
  dglCoedge* c = dglCoedgeCreate();
  if (const dglEdge* e = coedge->edge) {
    dglEdge* copy = nullptr;
    if (edges)
      for (const auto& [from, to] : *edges)
        if (from == e) copy = to;
    if (!copy) {
      copy = dglEdgeCopy(target, e, transform);
      if (edges) edges->emplace_back(e, copy);
    }
    dglCoedgeSetEdge(c, copy);
  }
  c->edgeSense = coedge->edgeSense;
  c->prefer = coedge->prefer;
  // The transform goes to the edge's own curve and polyform; these two curves are copied without
  // it.
  c->primaryPSCurve = HeldCopy(coedge->primaryPSCurve, nullptr);
  c->secondaryPSCurve = HeldCopy(coedge->secondaryPSCurve, nullptr);
  return c;
}

dglLoop* CopyLoop(dotOctree* target, const dglLoop* loop, const double* transform,
                  EdgeMap* edges) {
  dglLoop* l = dglLoopCreate();
  l->type = loop->type;
  l->ofRange = loop->ofRange;
  for (const dglCoedge* c = loop->coedges; c; c = c->next)
    dglLoopAddCoedge(l, CopyCoedge(target, c, transform, edges));
  return l;
}

dglSurface* HeldCopy(const dglSurface* surface, const double* transform) {
  if (!surface) return nullptr;
  dglSurface* s = dglSurfaceCopy(surface, transform);
  if (s) ++s->useCount;
  return s;
}

}  // namespace

// No use is counted here for the returned edge; the list copies below add theirs when they store
// it.
dglEdge* dglEdgeCopy(dotOctree* target, const dglEdge* edge, const double* transform) {
  dglEdge* e = dglEdgeCreate(nullptr);
  // Only the reversed bit carries over. The listed bit describes membership in the source's list,
  // so a new copy starts without it and dglEdgeListCopy sets it again.
  e->flags = edge->flags & kDglEdgeReversed;
  dvfAttributeListCopy(&e->attributes, &edge->attributes);
  e->curve = HeldCopy(edge->curve, transform);
  e->polyform = CopyPolyform(target, edge->polyform, transform);
  return e;
}

dglCoedge* dglCoedgeCopy(dotOctree* target, const dglCoedge* coedge, const double* transform) {
  return CopyCoedge(target, coedge, transform, nullptr);
}

// No map is passed, so an edge used by two coedges of this loop comes out as two separate edges.
// Copying the whole face keeps it shared.
dglLoop* dglLoopCopy(dotOctree* target, const dglLoop* loop, const double* transform) {
  return CopyLoop(target, loop, transform, nullptr);
}

dglFace* dglFaceCopy(dotOctree* target, const dglFace* face, const double* transform) {
  dglFace* f = dglFaceCreate();
  f->appearance = face->appearance;
  f->surface = HeldCopy(face->surface, transform);
  f->secondarySurface = HeldCopy(face->secondarySurface, transform);
  f->defaultLoop = face->defaultLoop;
  f->collectEdges = face->collectEdges;
  f->readerFlag = face->readerFlag;
  f->datumKind = face->datumKind;
  dvfAttributeListCopy(&f->attributes, &face->attributes);
  // One map serves all the loops of the face, so an edge used by coedges in two different loops is
  // also copied just once.
  EdgeMap edges;
  for (const dglLoop* l = face->loops; l; l = l->next) {
    dglLoop* copy = CopyLoop(target, l, transform, &edges);
    // A loop the face's rules refuse (reported by dglFaceAddLoop) is not
    // kept in the copy either.
    if (dglFaceAddLoop(f, copy) != 0) dglLoopFree(copy);
  }
  f->polyform = CopyPolyform(target, face->polyform, transform);
  return f;
}

// Entries are copied one by one without a map: an edge standing twice in the list becomes two
// edges, each with one use counted for its slot.
dglCurveList* dglCurveListCopy(dotOctree* target, const dglCurveList* list,
                               const double* transform) {
  dglCurveList* l = dglCurveListCreate();
  l->appearance = list->appearance;
  dvfAttributeListCopy(&l->attributes, &list->attributes);
  l->count = list->count;
  l->edges = static_cast<dglEdge**>(dpgCalloc(size_t(list->count), sizeof(dglEdge*)));
  for (int32_t i = 0; i < list->count; ++i) {
    l->edges[i] = dglEdgeCopy(target, list->edges[i], transform);
    ++l->edges[i]->useCount;
  }
  return l;
}

dglEdgeList* dglEdgeListCopy(dotOctree* target, const dglEdgeList* list, const double* transform) {
  constexpr int32_t kStep = 128;  // the edge list's growth step
  dglEdgeList* l = dglEdgeListCreate();
  l->count = list->count;
  // Rounds up to whole steps: 1 and 128 entries both give 128 slots, 129 gives 256, and an empty
  // list gives 0. The slots past count stay null from the zeroed allocation.
  const int32_t size = (list->count + kStep - 1) / kStep * kStep;
  l->edges = static_cast<dglEdge**>(dpgCalloc(size_t(size), sizeof(dglEdge*)));
  for (int32_t i = 0; i < list->count; ++i) {
    l->edges[i] = dglEdgeCopy(target, list->edges[i], transform);
    // The copy sits in this list: it must not be listed a second time.
    l->edges[i]->flags |= kDglEdgeListed;
    ++l->edges[i]->useCount;
  }
  return l;
}
