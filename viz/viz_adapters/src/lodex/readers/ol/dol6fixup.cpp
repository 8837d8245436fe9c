// dol6fixup.cpp: reference resolution and loop repair after an OL read.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"

#include <cstdlib>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfaceprep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopinfo.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"

namespace {

int gFixLoops = 1;

// The messages of each map: the "not used" warning and the "not defined"
// error with its number.
struct OL_MapText {
  const char* unused;
  int error;
  const char* undefined;
};
const OL_MapText kText[DOL6_ID_KINDS] = {
    {"Region %d not used - removing\n", 11134, "Region %d was not defined - removing references\n"},
    {"Wireframe %d not used - removing\n", 11132, "Wireframe %d was not defined - removing references\n"},
    {"Loop %d not used - removing\n", 11131, "Loop %d was not defined - removing references\n"},
    {"Edge %d not used - removing\n", 11129, "Edge %d was not defined - removing references\n"},
    {"Surface %d not used - removing\n", 11130, "Surface %d was not defined - removing references\n"},
    {"Curve %d not used - removing\n", 11128, "Curve %d was not defined - removing references\n"},
    {"PSCurve %d not used - removing\n", 11127, "PSCurve %d was not defined - removing references\n"},
};

void OL_FreeObject(int kind, dol6IdEntry* e) {
  switch (kind) {
    case DOL6_ID_REGION: dglRegionFree(static_cast<dglRegion*>(e->object)); break;
    case DOL6_ID_WIREFRAME: dglEdgeListFree(static_cast<dglEdgeList*>(e->object)); break;
    case DOL6_ID_LOOP: dglLoopFree(static_cast<dglLoop*>(e->object)); break;
    case DOL6_ID_EDGE: dglEdgeFree(static_cast<dglEdge*>(e->object)); break;
    case DOL6_ID_SURFACE:
      dglSurfaceFree(static_cast<dglSurface*>(e->object));
      dglSurfaceFree(static_cast<dglSurface*>(e->secondary));
      e->secondary = nullptr;
      break;
    default: dglCurveFree(static_cast<dglCurve*>(e->object)); break;
  }
  e->object = nullptr;
}

// Takes an object out of the map that holds it and forgets every
// reference it made in the given maps, so that nothing later reaches it.
void OL_Forget(dol6Reader* r, int kind, const void* object, std::initializer_list<int> referenced) {
  dol6IdMapWalk(&r->maps[kind], true, [&](int32_t, dol6IdEntry* e) {
    if (e->object == object) e->object = nullptr;
    if (e->secondary == object && kind == DOL6_ID_SURFACE) e->secondary = nullptr;
  });
  for (int m : referenced)
    dol6IdMapWalk(&r->maps[m], true, [&](int32_t, dol6IdEntry* e) {
      for (int i = 0; i < e->referenceCount; ++i)
        if (e->references[i].referrer == object) e->references[i].referrer = nullptr;
    });
}

// Applies the references of one map: high numbers first, loops from 0 up.
template <class Apply, class Undefined>
void OL_Resolve(dol6Reader* r, int kind, bool ascending, Apply apply, Undefined undefined) {
  dol6IdMapWalk(&r->maps[kind], ascending, [&](int32_t index, dol6IdEntry* entry) {
    dol6IdEntry& e = *entry;
    if (e.referenceCount == 0) {
      if (e.object) {
        dpgWarning(1, kText[kind].unused, index);
        OL_FreeObject(kind, &e);
      }
      return;
    }
    if (!e.object) {
      dpgError(kText[kind].error, 1, kText[kind].undefined, index);
      undefined(e);
      return;
    }
    apply(e, index);
  });
}

// Objects with one owner (wireframes, regions): the first referrer takes
// the object (shells and bodies are never forgotten); more referrers are
// reported.
template <class Take>
void OL_ResolveOwned(dol6Reader* r, int kind, int error, const char* text, Take take) {
  OL_Resolve(
      r, kind, false,
      [&](dol6IdEntry& e, int index) {
        if (e.referenceCount > 1) dpgError(error, 1, text, index);
        void* object = e.object;
        e.object = nullptr;
        take(e.references[0].referrer, object);
      },
      [](dol6IdEntry&) {});
}

// A composite's member arrived: held, and the composite's range and flags
// computed again over its members.
void OL_SetComponent(dglCurve* composite, int i, dglCurve* member) {
  auto* d = static_cast<dglCompositeData*>(composite->data);
  if (!d || i >= d->count || d->curves[i]) return;
  d->curves[i] = member;
  ++member->useCount;
  const double range[2] = {composite->rangeStart, composite->rangeEnd};
  dglCurveSetRange(composite, range);
}

// A swept surface receives its curve: the ranges the file gave directly
// are applied again once the kernel can evaluate the surface.
void OL_SetSweep(dglSurface* s, int word, dglCurve* curve) {
  const uint32_t direct = s->flags & (kDglSurfaceTrimmedU | kDglSurfaceTrimmedV);
  double u[2] = {s->rangeU[0], s->rangeU[1]}, v[2] = {s->rangeV[0], s->rangeV[1]};
  switch (word) {
    case dol6Token(DOL6_TAG_EXTRUDE): dglSurfaceSetExtrusionCurve(s, curve); break;
    case dol6Token(DOL6_TAG_REVOLVE): dglSurfaceSetRevolveCurve(s, curve); break;
    case dol6Token(DOL6_TAG_CURVE1): dglSurfaceSetRuledCurve1(s, curve); break;
    case dol6Token(DOL6_TAG_CURVE2): dglSurfaceSetRuledCurve2(s, curve); break;
    default: return;
  }
  const auto* swept = static_cast<const dglSweptData*>(s->data);
  const bool complete = swept && swept->curve1 && (s->type != DGL_SURFACE_RULED || swept->curve2);
  if (!complete) {
    // Not evaluable yet: the given ranges wait for the other curve.
    s->rangeU[0] = u[0], s->rangeU[1] = u[1], s->rangeV[0] = v[0], s->rangeV[1] = v[1];
    s->flags |= direct;
    return;
  }
  if (direct & kDglSurfaceTrimmedU) dglSurfaceSetRangeU(s, u);
  if (direct & kDglSurfaceTrimmedV) dglSurfaceSetRangeV(s, v);
}

// The edge takes its curve; a range the edge gives that differs from the
// curve's own trims the curve, or a copy when others hold the curve.
void OL_SetEdgeCurve(dglEdge* edge, dglCurve* curve, const double range[2]) {
  if (range && range[1] > range[0] && (range[0] != curve->rangeStart || range[1] != curve->rangeEnd)) {
    if (curve->useCount > 1) {  // others than the resolver's own hold
      dglCurve* copy = dglCurveCopy(curve, nullptr);
      if (copy) curve = copy;
    }
    dglCurveSetRange(curve, range);
  }
  dglEdgeSetCurve(edge, curve);
}

dol6Mapping* OL_Mapping(dol6Reader* r, const dglSurface* s) {
  for (dol6Mapping* m = r->mappings; m; m = m->next)
    if (m->surface == s) return m;
  return nullptr;
}

// Gives a face's loop its parameter curves in the surface's own parameters
// and the direction the surface's side asks for.
void OL_OrientLoop(dol6Reader* r, dglFace* face, dglLoop* loop) {
  int decision = -1;
  for (int pass = 0; pass < 2; ++pass) {
    dglSurface* s = pass == 0 ? face->secondarySurface : face->surface;
    if (!s) continue;
    const dol6Mapping* m = OL_Mapping(r, s);
    if (m)
      for (dglCoedge* c = loop->coedges; c; c = c->next) {
        dglCurve* ps = pass == 0 ? c->secondaryPSCurve : c->primaryPSCurve;
        if (ps && ps->data) dglCurveTransformPlain(ps, m->matrix);
      }
    decision = (s->flags & kDglSurfaceReversed) ? 0 : 1;
    if (m && m->reverse) decision = !decision;
  }
  if (decision == 1) dglLoopReverse(loop);
}

// Loop repair: what a face needs before it can be tessellated.
void OL_RepairLoops(dol6Reader* r) {
  const drcpRecipe* recipe = r->conversion ? r->conversion->recipe : nullptr;
  const int on = recipe && recipe->adapter ? drcpNodeGetInt(recipe->adapter, "olReadFixLoops", 1) : gFixLoops;
  if (!on || !r->shape) return;
  bool measured = false;
  for (dvfBody* b = r->shape->bodies; b; b = b->next)
    for (dglRegion* g = b->regions; g; g = g->next)
      for (dglShell* s = g->shells; s; s = s->next)
        for (dglFace* f = s->faces; f; f = f->next) {
          if (!f->surface && f->secondarySurface) dglFaceSwapSurfaces(f);
          if (!f->surface) continue;
          if (!f->loops) {
            // The surface's own range becomes the face's boundary.
            dglLoop* loop = dglLoopCreate();
            if (dglLoopCreateDefault(f, loop) < 0 || dglFaceAddLoop(f, loop) < 0) dglLoopFree(loop);
            continue;
          }
          if (!f->secondarySurface) continue;
          bool primary = false, secondary = false;
          for (dglLoop* l = f->loops; l; l = l->next)
            for (dglCoedge* c = l->coedges; c; c = c->next) {
              primary |= c->primaryPSCurve != nullptr;
              secondary |= c->secondaryPSCurve != nullptr;
            }
          if (primary || !secondary) continue;
          // The curves are fitted to the conversion's tolerance: one
          // relative to the model's size needs the size first.
          if (!measured && r->conversion && (r->conversion->tolerance.flags & kDvfTolRelative) &&
              !(r->conversion->flags2 & kDvfSizeKnown))
            dvfAssemblyMeasureSize(r->conversion, r->node);
          measured = true;
          // The boundary is known on the other form only: bring it across.
          if (dglFaceSwapSurfaces(f) < 0) continue;
          const int made = dglFaceMakeSecondaryPSCurves(f);
          dglFaceSwapSurfaces(f);
          if (made < 0) dpgWarning(3, "Failed to generate loops from nurb form.\n");
        }
}

}  // namespace

void dol6SetFixLoops(int on) { gFixLoops = on; }
int dol6GetFixLoops() { return gFixLoops; }

void dol6ReadFixup(dol6Reader* r) {
  // 1. PSCurves: composite members and coedges.
  OL_Resolve(
      r, DOL6_ID_PSCURVE, false,
      [&](dol6IdEntry& e, int) {
        auto* ps = static_cast<dglCurve*>(e.object);
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer) continue;
          if ((ref.kind & kDol6RefComponent) && (ref.kind & kDol6RefPrimary)) {
            OL_SetComponent(static_cast<dglCurve*>(ref.referrer), ref.kind & kDol6RefIndexMask, ps);
          } else if (ref.kind == dol6Token(DOL6_TAG_PRIMARY_PSCURVE) || ref.kind == dol6Token(DOL6_TAG_SECONDARY_PSCURVE)) {
            auto* c = static_cast<dglCoedge*>(ref.referrer);
            dglCurve** slot = ref.kind == dol6Token(DOL6_TAG_PRIMARY_PSCURVE) ? &c->primaryPSCurve : &c->secondaryPSCurve;
            if (*slot) continue;
            *slot = ps;
            ++ps->useCount;
          }
        }
        e.object = nullptr;
        // Held by nobody after all (secondary composites only): freed.
        if (ps->useCount <= 0) dglCurveFree(ps);
      },
      [&](dol6IdEntry& e) {
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer || !(ref.kind & kDol6RefComponent) || !(ref.kind & kDol6RefPrimary)) continue;
          void* composite = ref.referrer;
          OL_Forget(r, DOL6_ID_PSCURVE, composite, {DOL6_ID_PSCURVE});
          dglCurveFree(static_cast<dglCurve*>(composite));
        }
      });
  // 2. Curves: composite members, curve lists, sweeps and edges.
  OL_Resolve(
      r, DOL6_ID_CURVE, false,
      [&](dol6IdEntry& e, int) {
        auto* curve = static_cast<dglCurve*>(e.object);
        ++curve->useCount;  // held while it is handed out
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer) continue;
          if (ref.kind & kDol6RefComponent) {
            if (ref.kind & kDol6RefPrimary)
              OL_SetComponent(static_cast<dglCurve*>(ref.referrer), ref.kind & kDol6RefIndexMask, curve);
          } else if (ref.kind & kDol6RefSweep) {
            OL_SetSweep(static_cast<dglSurface*>(ref.referrer), ref.kind & kDol6RefIndexMask, curve);
          } else if (ref.kind == dol6Token(DOL6_TAG_CURVE_LIST)) {
            dglCurveListAddEdge(static_cast<dglCurveList*>(ref.referrer), dglEdgeCreate(curve));
          } else if (ref.kind == dol6Token(DOL6_TAG_EDGE)) {
            auto* edge = static_cast<dol6EdgeRange*>(ref.referrer);
            OL_SetEdgeCurve(edge->edge, curve, edge->range);
          }
        }
        e.object = nullptr;
        dglCurveFree(curve);  // the hold above
      },
      [&](dol6IdEntry& e) {
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer) continue;
          if ((ref.kind & kDol6RefComponent) && (ref.kind & kDol6RefPrimary)) {
            void* composite = ref.referrer;
            OL_Forget(r, DOL6_ID_CURVE, composite, {DOL6_ID_CURVE});
            dglCurveFree(static_cast<dglCurve*>(composite));
          } else if (ref.kind & kDol6RefSweep) {
            void* surface = ref.referrer;
            OL_Forget(r, DOL6_ID_SURFACE, surface, {DOL6_ID_CURVE});
            dglSurfaceFree(static_cast<dglSurface*>(surface));
          }
        }
      });
  // 3. Edges: lists, wireframes and coedges.
  OL_Resolve(
      r, DOL6_ID_EDGE, false,
      [&](dol6IdEntry& e, int) {
        auto* edge = static_cast<dglEdge*>(e.object);
        ++edge->useCount;
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer) continue;
          if (ref.kind == dol6Token(DOL6_TAG_EDGE_LIST)) {
            dglCurveListAddEdge(static_cast<dglCurveList*>(ref.referrer), edge);
          } else if (ref.kind == dol6Token(DOL6_TAG_WIREFRAME)) {
            dglEdgeListAddEdge(static_cast<dglEdgeList*>(ref.referrer), edge);
          } else if (ref.kind == dol6Token(DOL6_TAG_COEDGE)) {
            auto* c = static_cast<dglCoedge*>(ref.referrer);
            dglCoedgeSetEdge(c, edge);
            // Point lists on the surface of an edge that has its own curve
            // are parameter-space samples, not a curve to be trusted.
            if (edge->curve && edge->curve->type != DGL_CURVE_POLYLINE)
              for (dglCurve* ps : {c->primaryPSCurve, c->secondaryPSCurve})
                if (ps && ps->type == DGL_CURVE_POLYLINE) ps->type = DGL_CURVE_PSLIST;
          }
        }
        e.object = nullptr;
        dglEdgeFree(edge);  // the hold above
      },
      [](dol6IdEntry&) {});
  // 4. Surfaces: faces, reversed for each face of sense 0.
  OL_Resolve(
      r, DOL6_ID_SURFACE, false,
      [&](dol6IdEntry& e, int) {
        auto* s = static_cast<dglSurface*>(e.object);
        auto* secondary = static_cast<dglSurface*>(e.secondary);
        ++s->useCount;
        if (secondary) ++secondary->useCount;
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer) continue;
          auto* face = static_cast<dglFace*>(ref.referrer);
          dglFaceSetSurface(face, s);
          if (secondary) dglFaceSetSecondarySurface(face, secondary);
          if (!(ref.kind & kDol6SenseBit)) {
            dglSurfaceReverse(s);
            if (secondary) dglSurfaceReverse(secondary);
          }
        }
        e.object = e.secondary = nullptr;
        dglSurfaceFree(s);
        dglSurfaceFree(secondary);
      },
      [](dol6IdEntry&) {});
  // 5. Loops, from 0 up: into their faces, oriented; inner loop kinds.
  OL_Resolve(
      r, DOL6_ID_LOOP, true,
      [&](dol6IdEntry& e, int) {
        auto* loop = static_cast<dglLoop*>(e.object);
        bool placed = false;
        for (int i = 0; i < e.referenceCount; ++i) {
          const dol6IdReference& ref = e.references[i];
          if (!ref.referrer) continue;
          if (ref.kind == dol6Token(DOL6_TAG_FACE)) {
            auto* face = static_cast<dglFace*>(ref.referrer);
            if (dglFaceAddLoop(face, loop) < 0) continue;
            placed = true;
            OL_OrientLoop(r, face, loop);
          } else if (ref.kind == dol6Token(DOL6_TAG_LOOP)) {
            static_cast<dglLoop*>(ref.referrer)->type = loop->type == DGL_LOOP_INNER ? DGL_LOOP_OUTER : DGL_LOOP_INNER;
          }
        }
        e.object = nullptr;
        if (!placed) dglLoopFree(loop);
      },
      [](dol6IdEntry&) {});
  // 6. The parameter mappings served their loops.
  dol6MappingsFree(r);
  // 7. Wireframes: into the first shell that names them.
  OL_ResolveOwned(r, DOL6_ID_WIREFRAME, 11133, "Wireframe used multiple times (%d)\n", [](void* shell, void* list) {
    dglShellAddEdgeList(static_cast<dglShell*>(shell), static_cast<dglEdgeList*>(list));
  });
  // 8. Regions: into the first body that names them.
  OL_ResolveOwned(r, DOL6_ID_REGION, 11135, "Region used multiple times (%d)\n", [](void* body, void* region) {
    dvfBodyAddRegion(static_cast<dvfBody*>(body), static_cast<dglRegion*>(region));
  });
  // 9. Loop repair.
  OL_RepairLoops(r);
}

void dol6DropObjects(dol6Reader* r) {
  for (int kind = 0; kind < DOL6_ID_KINDS; ++kind)
    dol6IdMapWalk(&r->maps[kind], true, [&](int32_t, dol6IdEntry* e) {
      if (kind == DOL6_ID_EDGE) {
        free(e->secondary);
        e->secondary = nullptr;
      }
      if (e->object || e->secondary) OL_FreeObject(kind, e);
    });
}

void dol6MappingsFree(dol6Reader* r) {
  while (dol6Mapping* m = r->mappings) {
    r->mappings = m->next;
    free(m);
  }
}
