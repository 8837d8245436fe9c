// Faces, loops, coedges, edges and the shell's edge containers.
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

#include <cstdlib>

#include "base/qorassert.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdot/dotlist.h"

namespace {

// Counts a holder and hands the pointer back, so that storing and counting are one step. Null
// passes through uncounted, which lets the setters take null.
template <class R>
R* Hold(R* record) {
  if (record) ++record->useCount;
  return record;
}

// Appends to a counted edge array that grows by `step` entries whenever
// its count reaches a multiple of step.
void PushEdge(dglEdge**& edges, int32_t& count, int32_t step, dglEdge* edge) {
  // No capacity is stored: a count that is not a multiple of step is taken to have room left. With
  // step 16 the array is enlarged at counts 0, 16 and 32, to 16, 32 and 48 entries.
  if (count % step == 0)
    edges = static_cast<dglEdge**>(dpgRealloc(edges, sizeof(dglEdge*) * size_t(count + step)));
  edges[count++] = Hold(edge);
}

// Removes and releases every entry equal to `edge`, scanning from the end.
void RemoveEdge(dglEdge** edges, int32_t& count, dglEdge* edge, bool unlist) {
  if (!edge) return;
  // Going down from the end, the entries that move into slot i have already been compared, so none
  // is skipped. Each match gives back its own count, so the edge lives at least until its last
  // entry here is released.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (edges[i] != edge) continue;
    for (int32_t j = i; j + 1 < count; ++j) edges[j] = edges[j + 1];
    --count;
    // An edge taken out of an edge list may be listed again later.
    if (unlist) edge->flags &= uint8_t(~kDglEdgeListed);
    dglEdgeFree(edge);
  }
}

void ReleaseEdges(dglEdge** edges, int32_t count) {
  for (int32_t i = count - 1; i >= 0; --i) dglEdgeFree(edges[i]);
  free(edges);
}

}  // namespace

// ---- Faces ----

dglFace* dglFaceCreate() {
  dglFace* f = dpgQNew<dglFace>();
  // Pool records are zero-filled, but a face without loops is bounded by its surface's range,
  // which defaultLoop has to say.
  f->defaultLoop = 1;
  return f;
}

// The loops go before the surfaces: dglLoopFree unlinks each loop, which moves face->loops on and
// so ends the walk, and dglLoopUnlink still writes to the flags of face->surface.
void dglFaceFree(dglFace* face) {
  if (!face) return;
  // Taking a face out of its shell is the scene model's business.
  QOR_ASSERT(face->shell == nullptr);
  while (face->loops) dglLoopFree(face->loops);
  dglSurfaceFree(face->surface);
  dglSurfaceFree(face->secondarySurface);
  if (face->polyform) dotPolyformFree(face->polyform);
  dvfAttributeListFree(&face->attributes);
  dpgQDelete(face);
}

int dglFaceAddLoop(dglFace* face, dglLoop* loop) {
  if (loop->coedges) {
    face->defaultLoop = 0;
  } else {
    // Both refusals come before the loop is unlinked, so a refused loop stays with the face it had
    // and still belongs to the caller's side.
    if (face->defaultLoop && face->loops)
      return dpgError(9026, 1, "Internal dglFaceAddLoop: Second default loop added\n");
    if (face->surface && face->surface->type == DGL_SURFACE_PLANE &&
        (face->surface->flags & kDglSurfacePlaneFramePending))
      return dpgError(9027, 1,
                      "Internal dglFaceAddLoop: Cannot use Default MS trim when calculating info\n");
  }
  if (loop->face) dglLoopUnlink(loop);
  dotListAppend(face->loops, loop);
  loop->face = face;
  return 0;
}

void dglFaceSetSurface(dglFace* face, dglSurface* surface) {
  // Count first: the new surface may be the one being released.
  Hold(surface);
  dglSurfaceFree(face->surface);
  face->surface = surface;
}

dglSurface* dglFaceSetSecondarySurface(dglFace* face, dglSurface* surface) {
  // Counting before releasing matters here as well: setting the surface the face already holds
  // must not let its count reach zero in between.
  Hold(surface);
  dglSurfaceFree(face->secondarySurface);
  face->secondarySurface = surface;
  return surface;
}

void dglFaceDropSecondarySurface(dglFace* face) {
  if (!face) return;
  dglSurfaceFree(face->secondarySurface);
  face->secondarySurface = nullptr;
  // The secondary curves are expressed in the parameters of the surface just released and mean
  // nothing without it.
  for (dglLoop* l = face->loops; l; l = l->next) dglLoopDropSecondaryPSCurves(l);
}

int dglFaceSwapSurfaces(dglFace* face) {
  if (!face->secondarySurface) return -1;
  for (dglLoop* l = face->loops; l; l = l->next) {
    if (dglLoopSwapPSCurves(l) == 0) continue;
    // Swapping again undoes the loops already swapped.
    for (dglLoop* b = face->loops; b != l; b = b->next) dglLoopSwapPSCurves(b);
    return -1;
  }
  // The surfaces change places only once every loop has swapped its curves, so that the primary
  // curves always go with the surface whose parameters they use.
  dglSurface* s = face->surface;
  face->surface = face->secondarySurface;
  face->secondarySurface = s;
  return 0;
}

void dglFaceSetPolyform(dglFace* face, dotPolyform* polyform) {
  // Setting the polyform the face already owns must not free it, hence the comparison.
  if (face->polyform && face->polyform != polyform) dotPolyformFree(face->polyform);
  face->polyform = polyform;
}

// ---- Loops ----

dglLoop* dglLoopCreate() { return dpgQNew<dglLoop>(); }

dglLoop* dglLoopUnlink(dglLoop* loop) {
  dglFace* face = loop->face;
  if (!face) return loop;
  dotListUnlink(face->loops, loop);
  loop->face = nullptr;
  // With its last loop gone the face is bounded by the surface's own range again.
  if (!face->loops) face->defaultLoop = 1;
  // Either way the boundary changed: ranges fitted to the old one are
  // stale, also for the loops a face left without any gets later.
  if (face->surface) face->surface->flags &= ~kDglSurfaceRangesFromBoundary;
  return loop;
}

// Unlinking first leaves the face's list without this loop. Each dglCoedgeFree takes its coedge
// out of the loop, so the head moves on until the list is empty.
void dglLoopFree(dglLoop* loop) {
  if (!loop) return;
  dglLoopUnlink(loop);
  while (loop->coedges) dglCoedgeFree(loop->coedges);
  dpgQDelete(loop);
}

void dglLoopAddCoedge(dglLoop* loop, dglCoedge* coedge) {
  // A coedge has a single next pointer and can sit in one list only, so it leaves its old loop
  // before it is appended.
  dglCoedgeUnlink(coedge);
  dotListAppend(loop->coedges, coedge);
  coedge->loop = loop;
}

// Coedges are taken from the head and pushed onto the front of a new list, so A, B, C becomes C,
// B, A. The 3D curve of an edge is left alone, since the coedge across the edge uses it too; only
// this coedge's sense flips.
void dglLoopReverse(dglLoop* loop) {
  dglCoedge* reversed = nullptr;
  while (dglCoedge* c = loop->coedges) {
    loop->coedges = c->next;
    c->next = reversed;
    reversed = c;
    if (c->edge) c->edgeSense ^= 1;
    if (dglCurve* p = c->primaryPSCurve) {
      // A shared parameter-space curve turns round for its other users too.
      if (p->useCount > 1) dpgWarning(1, "Reversed PS curve used multiple times\n");
      dglCurveReverse(p);
    }
    if (c->secondaryPSCurve) dglCurveReverse(c->secondaryPSCurve);
  }
  loop->coedges = reversed;
}

void dglLoopDropSecondaryPSCurves(dglLoop* loop) {
  for (dglCoedge* c = loop->coedges; c; c = c->next) dglCoedgeDropSecondaryPSCurve(c);
}

int dglLoopSwapPSCurves(dglLoop* loop) {
  for (dglCoedge* c = loop->coedges; c; c = c->next) {
    if (dglCoedgeSwapPSCurves(c) == 0) continue;
    for (dglCoedge* b = loop->coedges; b != c; b = b->next) dglCoedgeSwapPSCurves(b);
    return -1;
  }
  return 0;
}

// ---- Coedges ----

dglCoedge* dglCoedgeCreate() {
  dglCoedge* c = dpgQNew<dglCoedge>();
  // Zero would mean running against the edge's curve, so the zero-filled record needs this
  // default.
  c->edgeSense = 1;
  return c;
}

dglCoedge* dglCoedgeCreateOnEdge(dglEdge* edge, uint8_t sense, dglCurve* psCurve) {
  dglCoedge* c = dglCoedgeCreate();
  // The sense is stored only together with an edge; without one the coedge keeps the default of 1.
  if (edge) {
    dglCoedgeSetEdge(c, edge);
    c->edgeSense = sense;
  }
  c->primaryPSCurve = Hold(psCurve);
  return c;
}

void dglCoedgeSetEdge(dglCoedge* coedge, dglEdge* edge) {
  // The new edge is counted before the old one is released, so setting the same edge again does
  // not free it. The coedge may then change slots: if it was coedge1 and had a partner, the
  // partner moves to coedge1 and this coedge becomes coedge2.
  Hold(edge);
  if (dglEdge* old = coedge->edge) {
    if (old->coedge1 == coedge) {
      old->coedge1 = old->coedge2;
      old->coedge2 = nullptr;
    } else if (old->coedge2 == coedge) {
      old->coedge2 = nullptr;
    }
    coedge->edge = nullptr;
    dglEdgeFree(old);
  }
  coedge->edge = edge;
  if (!edge) return;
  // Removal moves coedge2 down into coedge1, so an empty coedge1 means that no user is recorded.
  if (!edge->coedge1)
    edge->coedge1 = coedge;
  else
    edge->coedge2 = coedge;
}

void dglCoedgeUnlink(dglCoedge* coedge) {
  if (!coedge->loop) return;
  dotListUnlink(coedge->loop->coedges, coedge);
  coedge->loop = nullptr;
}

void dglCoedgeFree(dglCoedge* coedge) {
  if (!coedge) return;
  // The loop's list runs through this record's next pointer, so the coedge has to leave it before
  // the record is freed.
  dglCoedgeUnlink(coedge);
  // Through the setter, so that the edge's back-pointer goes too: a
  // surviving edge must not point at a freed coedge.
  dglCoedgeSetEdge(coedge, nullptr);
  dglCurveFree(coedge->primaryPSCurve);
  dglCurveFree(coedge->secondaryPSCurve);
  dpgQDelete(coedge);
}

void dglCoedgeDropSecondaryPSCurve(dglCoedge* coedge) {
  dglCurveFree(coedge->secondaryPSCurve);
  // Cleared so that a later dglCoedgeFree does not release the same count twice.
  coedge->secondaryPSCurve = nullptr;
}

int dglCoedgeSwapPSCurves(dglCoedge* coedge) {
  // A coedge with neither curve has nothing to swap and does not stand in the way; one with only a
  // primary curve refuses, as it has no curve for the other surface.
  if (!coedge->secondaryPSCurve) return coedge->primaryPSCurve ? -1 : 0;
  dglCurve* p = coedge->primaryPSCurve;
  coedge->primaryPSCurve = coedge->secondaryPSCurve;
  coedge->secondaryPSCurve = p;
  return 0;
}

// ---- Edges ----

dglEdge* dglEdgeCreate(dglCurve* curve) {
  dglEdge* e = dpgQNew<dglEdge>();
  // The edge's own useCount stays 0 until a coedge or a list holds it; only the curve is counted
  // here.
  e->curve = Hold(curve);
  return e;
}

void dglEdgeSetCurve(dglEdge* edge, dglCurve* curve) {
  // Counted first, in case the new curve is the one the edge already holds.
  Hold(curve);
  dglCurveFree(edge->curve);
  edge->curve = curve;
}

void dglEdgeSetPolyform(dglEdge* edge, dotPolyform* polyform) {
  if (edge->polyform && edge->polyform != polyform) dotPolyformFree(edge->polyform);
  edge->polyform = polyform;
}

void dglEdgeFree(dglEdge* edge) {
  // An edge that was never held goes from 0 to -1 and is freed as well, so this call also disposes
  // of a freshly created edge.
  if (!edge || --edge->useCount > 0) return;
  dglCurveFree(edge->curve);
  if (edge->polyform) dotPolyformFree(edge->polyform);
  dvfAttributeListFree(&edge->attributes);
  dpgQDelete(edge);
}

// ---- Curve lists ----

namespace {
// PushEdge works out when to grow from the count and the step alone, so one kind of list has to
// use the same step for all its additions.
constexpr int32_t kCurveListStep = 16;
constexpr int32_t kEdgeListStep = 128;
}  // namespace

dglCurveList* dglCurveListCreate() { return dpgQNew<dglCurveList>(); }

void dglCurveListAddEdge(dglCurveList* list, dglEdge* edge) {
  // The listed flag is neither tested nor set, so an edge can be in a curve list several times,
  // with one count for each entry.
  if (edge) PushEdge(list->edges, list->count, kCurveListStep, edge);
}

void dglCurveListRemoveEdge(dglCurveList* list, dglEdge* edge) {
  // The listed flag is left alone, because it speaks of edge lists and the edge may still be in
  // one.
  RemoveEdge(list->edges, list->count, edge, false);
}

void dglCurveListFree(dglCurveList* list) {
  if (!list) return;
  QOR_ASSERT(list->shell == nullptr);
  ReleaseEdges(list->edges, list->count);
  dvfAttributeListFree(&list->attributes);
  dpgQDelete(list);
}

// ---- Edge lists ----

dglEdgeList* dglEdgeListCreate() { return dpgQNew<dglEdgeList>(); }

void dglEdgeListAddEdge(dglEdgeList* list, dglEdge* edge) {
  // The flag belongs to the edge and not to the list, so an edge listed in one edge list is also
  // turned away by the others. This keeps an edge shared by two faces from being listed twice.
  if (!edge || (edge->flags & kDglEdgeListed)) return;
  edge->flags |= kDglEdgeListed;
  PushEdge(list->edges, list->count, kEdgeListStep, edge);
}

void dglEdgeListAddFaceEdges(dglEdgeList* list, dglFace* face) {
  // A seam edge is met twice on this walk, once for each of its coedges; the listed flag lets only
  // the first visit add it.
  for (dglLoop* l = face->loops; l; l = l->next) {
    for (dglCoedge* c = l->coedges; c; c = c->next) {
      dglEdge* e = c->edge;
      if (!e) continue;
      // Nothing to draw: no polyline yet and no curve that could make one.
      if (!e->polyform && (!e->curve || (e->curve->flags & kDglCurveDegenerate))) continue;
      dglEdgeListAddEdge(list, e);
    }
  }
}

void dglEdgeListRemoveEdge(dglEdgeList* list, dglEdge* edge) {
  RemoveEdge(list->edges, list->count, edge, true);
}

void dglEdgeListFree(dglEdgeList* list) {
  if (!list) return;
  QOR_ASSERT(list->shell == nullptr);
  ReleaseEdges(list->edges, list->count);
  dpgQDelete(list);
}

// ---- Shells ----

dglEdgeList* dglShellGetCreateEdgeList(dglShell* shell) {
  // An existing list is reused, the first one when there are several, so edges from different
  // faces of the shell gather in one place.
  if (shell->edgeLists) return shell->edgeLists;
  dglEdgeList* list = dglEdgeListCreate();
  // From here on the list belongs to the shell; dglEdgeListFree asserts that this pointer has been
  // cleared first.
  list->shell = shell;
  shell->edgeLists = list;
  return list;
}
