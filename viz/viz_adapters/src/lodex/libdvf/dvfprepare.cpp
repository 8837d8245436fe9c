// dvfprepare.cpp: shape preparation and re-tessellation (dvfprepare.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"

#include <cmath>
#include <initializer_list>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbox.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgledgepoly.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfaceprep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdot/dottext.h"
#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfbox.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmassprops.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

namespace {

// Mask passed to the monitor with the source-size message of dvfFileSetSourceSize.
constexpr uint32_t kTraceSize = 0x2;

// The kernel's ways of tessellating a face: 0 and 1 the triangles (1 the
// ordinary one), 2 the outline of a datum plane, 3 its outline and area.
int32_t KernelFlags(int kernelMode) {
  switch (kernelMode) {
    case 2: return kDglTessPolylines;
    case 3: return kDglTessTriangles | kDglTessPolylines;
    default: return kDglTessTriangles;
  }
}

// The layers of markups by their type (the low byte of the kind word).
constexpr const char* kDatumLayers[] = {
    "hnDatumNote",      "hnDatumBalloon",  "hnDatumSetDatum",   "hnDatumSymbol",
    "hnDatumSurfaceFinish", "hnDatumTolerance", "hnDatumDimension", "hnDatumFace",
    "hnDatumCurve",     "hnDatumPoint",    "hnDatumAxis",       "hnDatumCsys",
    "hnDatumCosmetic",  "hnDatumMachinedSurfaceFinish", "hnDatumUnmachinedSurfaceFinish"};

// All layer placement in preparation goes through here: a layer is an ordinary attribute value
// stored under dpgLayerSymbol, on whichever record owns the list.
void AddLayer(dvfAttributeList* attributes, const char* layer) {
  dvfAttributeListAddValue(attributes, dpgLayerSymbol, layer);
}

// Markups land on the layers a viewer switches annotations by; planar
// ones get their leaders drawn now, since writers store only geometry.
void PrepareMarkups(dvfFile* conversion, dvfShape* shape, dglShell* s) {
  // The kind word holds two fields: the draw bits decide first, and the type bits only count for
  // markups that are neither planar nor screen-drawn.
  for (dglMarkup* m = s->markups; m; m = m->next) {
    const uint32_t draw = m->kind & kDglMarkupDrawMask;
    if (draw == kDglMarkupPlanar) {
      AddLayer(&m->attributes, "hnDatumAnnotation");
      // Leaders are tessellated against the shape's octree, so this has to happen while the markup
      // still belongs to this shape. A markup without leaders has nothing to draw.
      if (m->leaderCount > 0) dglMarkupTessellate(m, shape->octree);
    } else if (draw == kDglMarkupScreen) {
      AddLayer(&m->attributes, "hnDatumScreen");
      dvfFileLayerListSet(conversion, "hnDatumScreen", false);
    } else {
      // Types beyond the table have no layer of their own and stay where
      // the file put them.
      const uint32_t type = m->kind & kDglMarkupTypeMask;
      // The table has 15 names, so types 0 to 14 find a layer: type 6 gives "hnDatumDimension",
      // while type 15 fails the test and adds nothing. A new name must go at the index equal to
      // its type.
      if (type < sizeof kDatumLayers / sizeof *kDatumLayers)
        AddLayer(&m->attributes, kDatumLayers[type]);
    }
  }
  if (s->markups) dvconProgressTick();
}

// Called only when the output asks for datum layers. It ticks after each of the three lists, even
// an empty one, so the progress steps per shell do not depend on its content.
void PrepareDatums(dglShell* s) {
  for (dglDatumPoint* d = s->datumPoints; d; d = d->next) AddLayer(&d->attributes, "hnDatumPoint");
  dvconProgressTick();
  for (dglDatumAxis* d = s->datumAxes; d; d = d->next) AddLayer(&d->attributes, "hnDatumPoint");
  dvconProgressTick();
  for (dglDatumCsys* d = s->datumCsys; d; d = d->next) AddLayer(&d->attributes, "hnDatumPoint");
  dvconProgressTick();
}

// Stays true from shape to shape during preparation, because dvfAssemblyMeasureSize puts flags2
// back after each measurement. Only a direct call of dvfFileSetSourceSize makes it false for good.
bool SizeWanted(const dvfFile* c) {
  return (c->tolerance.flags & kDvfTolRelative) && !(c->flags2 & kDvfSizeKnown);
}

// Visits the shells in list order and reads s->next after fn returns, so fn may remove faces from
// the shell but must not free or unlink the shell itself.
template <class Fn>
void ForEachShell(dvfShape* shape, Fn&& fn) {
  for (dvfBody* b = shape->bodies; b; b = b->next)
    for (dglRegion* r = b->regions; r; r = r->next)
      for (dglShell* s = r->shells; s; s = s->next) fn(b, s);
}

// Decides what dvfPolyformPruneEmpty throws away: one element of any of the four sorts is enough
// to keep a group.
bool GroupEmpty(const dotGroup* g) {
  return !g->triangles && !g->lines && !g->marks && !g->texts;
}

// The edges of a list without what the output does not want; edges left
// with nothing are removed. True when the list ends empty.
template <class List>
bool StripEdges(List* list, uint32_t output, void (*remove)(List*, dglEdge*)) {
  // Counting down keeps the indexes still to be visited valid when an edge is removed on the way.
  for (int32_t i = list->count; i-- > 0;) {
    dglEdge* e = list->edges[i];
    if (!e) continue;
    if (!(output & kDvfOutputAnalytical)) dglEdgeSetCurve(e, nullptr);
    if (!(output & kDvfOutputTessellation)) dglEdgeSetPolyform(e, nullptr);
    // The test on the curve comes first, so an edge that keeps its curve stays whatever its
    // polyform holds, and that polyform is not pruned. Only a curveless edge is pruned and, if
    // nothing remains, removed.
    if (!e->curve && dvfPolyformPruneEmpty(&e->polyform)) remove(list, e);
  }
  return list->count == 0;
}

// Works by the output flags alone. Passing just kDvfOutputTessellation therefore drops the
// analytic side and keeps the mesh, which is how preparation treats a face that fails the kernel's
// check.
void StripFaceGeometry(dglFace* f, uint32_t output) {
  // The loop frees the head until none is left, so it relies on dglLoopFree taking the loop off
  // its face. Loops go before the surfaces they bound.
  if (!(output & kDvfOutputAnalytical)) {
    while (f->loops) dglLoopFree(f->loops);
    dglFaceSetSurface(f, nullptr);
    dglFaceSetSecondarySurface(f, nullptr);
  }
  if (!(output & kDvfOutputTessellation)) dglFaceSetPolyform(f, nullptr);
}

// Strips the edges of every list of a shell and frees the lists left
// empty.
template <class List>
void StripLists(List** first, uint32_t output, void (*remove)(List*, dglEdge*),
                void (*free)(List*)) {
  // `at` points at the link that leads to the current list, so taking out the first list and one
  // in the middle are the same step. It moves on only when the list stays.
  for (List** at = first; *at;) {
    List* l = *at;
    if (StripEdges(l, output, remove)) {
      *at = l->next;
      // The list is already out of the chain; clearing its links hands the free function a record
      // with no neighbours and no owner.
      l->next = nullptr;
      l->shell = nullptr;
      free(l);
    } else {
      at = &l->next;
    }
  }
}

// Clean-up of one shell; true when nothing is left in it.
bool CleanShell(dglShell* s, uint32_t output) {
  StripLists(&s->edgeLists, output, dglEdgeListRemoveEdge, dglEdgeListFree);
  StripLists(&s->curveLists, output, dglCurveListRemoveEdge, dglCurveListFree);
  // The next face is read first because dglShellRemoveFace clears the link of the face it takes
  // out.
  for (dglFace* f = s->faces; f;) {
    dglFace* next = f->next;
    StripFaceGeometry(f, output);
    // A face with a surface stays even without a tessellation. One without a surface stays only if
    // its polyform still has a group with elements.
    if (!f->surface && dvfPolyformPruneEmpty(&f->polyform)) {
      dglShellRemoveFace(s, f);
      dglFaceFree(f);
    }
    f = next;
  }
  dvconProgressTick();
  // Markups and datums are not touched by the output flags, so a single one of them keeps the
  // shell alive, and with it the region and the body.
  return !s->faces && !s->curveLists && !s->edgeLists && !s->markups && !s->datumPoints &&
         !s->datumAxes && !s->datumCsys;
}

// Works from the inside out: shells first, then the regions they leave empty, then the bodies.
// Each level is judged only after the one below has been cleaned.
void CleanUp(dvfShape* shape, uint32_t output) {
  for (dvfBody* b = shape->bodies; b;) {
    dvfBody* nextBody = b->next;
    for (dglRegion** rat = &b->regions; *rat;) {
      dglRegion* r = *rat;
      for (dglShell* s = r->shells; s;) {
        // dglShellFree unlinks the shell from its region, which is what lets r->shells turn null
        // below; the next shell must be read before that.
        dglShell* next = s->next;
        if (CleanShell(s, output)) dglShellFree(s);
        s = next;
      }
      // Unlike shells and bodies, a region does not take itself off its owner's list when freed,
      // so it is unlinked here by hand before dglRegionFree.
      if (!r->shells) {
        *rat = r->next;
        r->next = nullptr;
        r->body = nullptr;
        dglRegionFree(r);
      } else {
        rat = &r->next;
      }
    }
    // A body's own polyform is pruned only when no region is left, and is kept whatever the
    // tessellation flag says. dvfBodyFree takes the body off the shape's list.
    if (!b->regions && dvfPolyformPruneEmpty(&b->polyform)) dvfBodyFree(b);
    b = nextBody;
  }
}

// Solids first, then surfaces, then the rest, each kind in its order.
void OrderBodies(dvfShape* shape) {
  // Each body is moved to the end of one of three lists, which are then joined. For example datum,
  // surface A, solid, surface B becomes solid, surface A, surface B, datum. Appending through the
  // tail pointers is what keeps the order within a kind.
  dvfBody* lists[3] = {};
  dvfBody** tails[3] = {&lists[0], &lists[1], &lists[2]};
  for (dvfBody* b = shape->bodies; b;) {
    dvfBody* next = b->next;
    const int k = b->kind == DVF_BODY_SOLID ? 0 : b->kind == DVF_BODY_SURFACE ? 1 : 2;
    // Cutting the old link ends each list properly; otherwise the last body would still lead to
    // its former neighbour and could close a cycle once the lists are joined.
    b->next = nullptr;
    *tails[k] = b;
    tails[k] = &b->next;
    b = next;
  }
  *tails[0] = lists[1] ? lists[1] : lists[2];
  *tails[1] = lists[2];
  // The head is the first list with bodies in it. For an empty list the tail pointer still refers
  // to the list head itself, so the joins above only fill in that head and lose no body.
  shape->bodies = lists[0] ? lists[0] : lists[1] ? lists[1] : lists[2];
}

// A material name alone counts, as does any single set value, including one component of the
// centre or inertia. Preparation uses this to keep a shape that has lost all its bodies.
bool CarriesMassProps(const dvfShape* s) {
  if (s->materialName || s->area.set || s->volume.set || s->mass.set || s->density.set) return true;
  for (const dvfMassValue& v : s->centre)
    if (v.set) return true;
  for (const dvfMassValue& v : s->inertia)
    if (v.set) return true;
  return false;
}

// The node's box from the octree's corners placed by every body's matrix:
// a writer stores it with the node, before the shape itself is read.
void CompleteNodeBox(dvfAssembly* node, const dvfShape* shape) {
  const dotOctree* o = shape->octree;
  // A box whose minimum x does not exceed its maximum x counts as filled and is left as the reader
  // set it. An octree with an inverted box holds no points and gives nothing to work from.
  if (node->box[0] <= node->box[3] || !o || o->boxMin[0] > o->boxMax[0]) return;
  float box[6];
  dotBoxSetEmpty(box);
  for (const dvfBody* b = shape->bodies; b; b = b->next)
    for (const float* corner : {o->boxMin, o->boxMax}) {
      float p[3];
      dotPointTransform(p, corner, b->matrix);
      for (int a = 0; a < 3; ++a) {
        box[a] = std::fmin(box[a], p[a]);
        box[a + 3] = std::fmax(box[a + 3], p[a]);
      }
    }
  // Without bodies no corner was folded in, and the node's box is left as it was rather than
  // overwritten with an empty one.
  if (box[0] <= box[3])
    for (int i = 0; i < 6; ++i) node->box[i] = box[i];
}

}  // namespace

void dvfFileSetSourceSize(dvfFile* conversion, double size) {
  // Model units times lengthFactor give metres: a size of 250 with a factor of 0.001 is 0.25 m,
  // and that is the value the tolerances are derived from.
  const double metres = size * conversion->lengthFactor;
  dpgMonitorPrint(dvfMonitor(), kTraceSize, "Setting source file size to %g (%gm)\n", size, metres);
  // Set before the recipe is looked at, so the size counts as known even when the recipe is not
  // relative and no setting changes.
  conversion->flags2 |= kDvfSizeKnown;
  if (!(conversion->tolerance.flags & kDvfTolRelative)) return;
  // The recipe is copied so that the single-shape choice, taken from the output flags, does not
  // end up in the conversion's own recipe.
  dvfToleranceRecipe recipe = conversion->tolerance;
  recipe.singleShape = (conversion->outputFlags & kDvfOutputSingleShape) != 0;
  dvfSetToleranceFromSize(recipe, metres);
}

int dvfAssemblyMeasureSize(dvfFile* conversion, dvfAssembly* node) {
  const dvfShape* shape = node ? node->shape : nullptr;
  double size = 0;
  // An octree box with its minimum above its maximum has received no points, and no diagonal is
  // taken from it.
  if (shape && shape->octree && shape->octree->boxMin[0] <= shape->octree->boxMax[0]) {
    const dotOctree* o = shape->octree;
    const float dx = o->boxMax[0] - o->boxMin[0], dy = o->boxMax[1] - o->boxMin[1],
                dz = o->boxMax[2] - o->boxMin[2];
    size = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  double box[6];
  // Tried only when the octree gave no extent, as for a shape with analytic geometry and no mesh,
  // or one whose points all coincide.
  if (!(size > 0) && shape && dglShapeGetBox(shape->bodies, 2, box) == 0 && !dglBoxIsEmpty(box))
    size = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                     (box[5] - box[2]) * (box[5] - box[2]));
  // Written as "not greater than zero" so that a NaN fails as well. The test on lengthFactor also
  // protects the division below.
  if (!(size > 0) || !(conversion->lengthFactor > 0)) {
    dpgWarning(1, "Failed to get assembly size\n");
    return -1;
  }
  // The setter marks the size as known; restoring the flags afterwards makes SizeWanted true again
  // for the next shape. The tolerances it set stay in force until then.
  const uint32_t known = conversion->flags2;
  // The diagonal is already used as metres, and the setter multiplies by lengthFactor, so it is
  // divided out here first: 0.25 with a factor of 0.001 goes in as 250 and comes back as 0.25.
  dvfFileSetSourceSize(conversion, size / conversion->lengthFactor);
  conversion->flags2 = known;
  return 0;
}

int dvfShapeRetessellate(dvfFile* conversion, dvfAssembly* node, int mode, int32_t* count) {
  // Has to come before the first face, since the kernel reads the process-wide settings that
  // measuring changes.
  if (SizeWanted(conversion)) dvfAssemblyMeasureSize(conversion, node);
  if (count) *count = 0;
  dvfShape* shape = node ? node->shape : nullptr;
  if (!shape || !shape->bodies) return 0;
  int lost = 0;
  const int32_t flags = KernelFlags(mode == 0 ? 1 : 0);
  ForEachShell(shape, [&](dvfBody*, dglShell* s) {
    for (dglFace* f = s->faces; f; f = f->next) {
      // Faces without a surface, or failing the check, are skipped before anything is dropped, so
      // they keep the tessellation they came with.
      if (!f->surface || dglFaceCheck(f) < 0) continue;
      // Remembered because the old polyform is released before the new attempt. A face that had
      // none and fails again is not a loss and is not counted.
      const bool had = f->polyform != nullptr;
      dglFaceSetPolyform(f, nullptr);
      if (dglFaceTessellate(shape->octree, f, flags)) {
        if (count) ++*count;
      } else if (had) {
        ++lost;
      }
    }
  });
  return lost;
}

int32_t dvfShapeTessellateMissing(dvfFile* conversion, dvfAssembly* node) {
  dvfShape* shape = node ? node->shape : nullptr;
  if (!shape) return 0;
  int32_t made = 0;
  // Measuring waits for the first face that needs tessellating and is tried once per call, even if
  // it fails. A shape that came fully tessellated leaves the settings alone.
  bool measured = false;
  ForEachShell(shape, [&](dvfBody*, dglShell* s) {
    for (dglFace* f = s->faces; f; f = f->next) {
      if (!f->surface || f->polyform || dglFaceCheck(f) < 0) continue;
      if (!measured && SizeWanted(conversion)) dvfAssemblyMeasureSize(conversion, node);
      measured = true;
      if (dglFaceTessellate(shape->octree, f, KernelFlags(1))) ++made;
    }
  });
  return made;
}

// `conversion` may be null: a datum plane then gets only its outline, and its groups keep the
// appearances the kernel gave them.
void dvfShapeTessellateFace(dvfAssembly* node, dglFace* face, dvfFile* conversion) {
  if (!node || !node->shape || !face || face->polyform) return;
  // Kind 1 is the datum plane. Faces of other kinds, including ordinary ones with kind 0, take the
  // normal triangle path.
  if (face->datumKind != 1) {
    dglFaceTessellate(node->shape->octree, face, KernelFlags(1));
    return;
  }
  // A datum plane is shown by its outline, and its area too when the
  // output asks for it, in the datum appearances.
  const bool area = conversion && (conversion->outputFlags & kDvfOutputDatumPlaneFace);
  dotPolyform* pf = dglFaceTessellate(node->shape->octree, face, KernelFlags(area ? 3 : 2));
  if (!pf || !conversion) return;
  for (dotLod* l = pf->levels; l; l = l->next)
    for (dotGroup* g = l->groups; g; g = g->next) {
      // A group with lines is the outline and prefers the face's own appearance over the
      // conversion's datum curve one. A group without lines is the area and gets the datum face
      // appearance even when the face has its own.
      g->appearance = g->lines ? (face->appearance ? face->appearance : dvfFileDatumCurveAppearance(conversion))
                               : dvfFileDatumFaceAppearance(conversion);
    }
}

// Works upwards from groups to levels to the polyform, and relies on dotGroupFree and dotLodFree
// unlinking what they free: the tests on l->groups and pf->levels read the lists after the
// removals. Next pointers are therefore taken beforehand.
bool dvfPolyformPruneEmpty(dotPolyform** slot) {
  dotPolyform* pf = *slot;
  if (!pf) return true;
  for (dotLod* l = pf->levels; l;) {
    dotLod* nextLevel = l->next;
    for (dotGroup* g = l->groups; g;) {
      dotGroup* next = g->next;
      if (GroupEmpty(g)) dotGroupFree(g);
      g = next;
    }
    if (!l->groups) dotLodFree(l);
    l = nextLevel;
  }
  if (pf->levels) return false;
  dotPolyformFree(pf);
  *slot = nullptr;
  return true;
}

// The order of steps matters: size and settings before tessellation, unusable faces out before the
// kernel sees them, levels of detail and mass properties while all geometry is still there, then
// stripping, and sorting last. It should run once per shape, since each run reverses the shell
// lists.
void dvfShapePrepareForOutput(dvfFile* conversion, dvfAssembly* node) {
  if (!node || !node->shape) return;
  if (SizeWanted(conversion)) dvfAssemblyMeasureSize(conversion, node);
  dvfShape* shape = node->shape;
  const uint32_t output = conversion->outputFlags;

  // A shape read with its tessellation keeps the settings it was made
  // with; otherwise it is about to be tessellated with the current ones,
  // which the node records for the writers.
  bool tessellated = false;
  // A sample, not a full check: only the first face of each body's first shell is looked at, and
  // one with both surface and polyform settles it for the shape.
  for (const dvfBody* b = shape->bodies; b && !tessellated; b = b->next) {
    const dglFace* f = b->regions && b->regions->shells ? b->regions->shells->faces : nullptr;
    tessellated = f && f->surface && f->polyform;
  }
  if (!tessellated) {
    // Only values still at kDvfNotSet are filled in, so settings that a reader stored with the
    // node win over the current ones.
    if (node->maxEdgeLength == kDvfNotSet) node->maxEdgeLength = dvfTessellation.maxEdgeLength;
    if (node->maxEdgeAngle == kDvfNotSet) node->maxEdgeAngle = dvfTessellation.maxEdgeAngle;
    if (node->maxChordHeight == kDvfNotSet) node->maxChordHeight = dvfTessellation.maxChordHeight;
  }

  // Texts of the meshes (markup strings at an anchor) become the strokes
  // of the built-in fonts: writers and the engine take lines, not markup.
  dotOctreeCreateTextBlocks(shape->octree);
  dvfShapeReverseShellLists(shape);

  // A face whose boundary the kernel cannot make ready keeps only what
  // was tessellated of it, or goes.
  ForEachShell(shape, [&](dvfBody*, dglShell* s) {
    for (dglFace* f = s->faces; f;) {
      dglFace* next = f->next;
      if (f->surface && dglFaceCheck(f) < 0) {
        if (f->polyform) {
          // With its surface gone the face is passed over by the tessellation pass below, so the
          // mesh it came with goes out unchanged.
          StripFaceGeometry(f, kDvfOutputTessellation);
        } else {
          dglShellRemoveFace(s, f);
          dglFaceFree(f);
        }
      }
      dvconProgressTick();
      f = next;
    }
  });

  const bool datumLayers = (output & kDvfOutputDatumLayers) != 0;
  ForEachShell(shape, [&](dvfBody* b, dglShell* s) {
    for (dglCurveList* l = s->curveLists; l; l = l->next) {
      // Only curves of datum bodies get this layer; curve lists in solid or surface bodies are
      // left alone.
      if (datumLayers && b->kind == DVF_BODY_DATUM) AddLayer(&l->attributes, "hnDatumCurve");
      if (output & kDvfOutputTessellation)
        for (int32_t i = 0; i < l->count; ++i) dglEdgeTessellate(shape->octree, l, l->edges[i]);
      dvconProgressTick();
    }
    for (dglFace* f = s->faces; f; f = f->next) {
      if (datumLayers && f->datumKind != 0)
        AddLayer(&f->attributes, f->datumKind == 2 ? "hnDatumCosmetic" : "hnDatumFace");
      if (f->surface) {
        // Faces that already have a polyform return at once from this call, so a tessellation read
        // from the file is kept.
        if (output & kDvfOutputTessellation) dvfShapeTessellateFace(node, f, conversion);
        if (!f->defaultLoop) dglFaceSetSurfaceRangeFromPS(f);
      }
      dvconProgressTick();
    }
    for (dglEdgeList* l = s->edgeLists; l; l = l->next) {
      if (output & kDvfOutputTessellation)
        for (int32_t i = 0; i < l->count; ++i) dglEdgeTessellate(shape->octree, nullptr, l->edges[i]);
      dvconProgressTick();
    }
    // Markups get their layers whatever the output flags say, whereas datum records get theirs
    // only with kDvfOutputDatumLayers.
    PrepareMarkups(conversion, shape, s);
    if (datumLayers) PrepareDatums(s);
  });
  // The else makes each body change at most once: with both flags set, surfaces and solids trade
  // places instead of one being turned back. Done before OrderBodies, which sorts by the final
  // kind.
  for (dvfBody* b = shape->bodies; b; b = b->next) {
    if (b->kind == DVF_BODY_SURFACE && (output & kDvfOutputSidedSolid))
      b->kind = DVF_BODY_SOLID;
    else if (b->kind == DVF_BODY_SOLID && (output & kDvfOutputSidedSurface))
      b->kind = DVF_BODY_SURFACE;
  }

  CompleteNodeBox(node, shape);
  if (conversion->lod) {
    // Weld, small-triangle and reduction sizes are fractions of the chord
    // height this shape was tessellated to, which follows its size.
    if (dvfTessellation.maxChordHeight < kDvfNotSet) conversion->lod->chordHeight = float(dvfTessellation.maxChordHeight);
    dvfLodGenerate(conversion->lod, shape, node->shapeName);
  }
  // Measured before CleanUp, which may free the surfaces and tessellations.
  if (output & kDvfOutputMassProps) dvfShapeCalcMassProps(shape, conversion->massProps);

  // CleanUp can free every body. The shape is then freed as well and the node's pointer cleared,
  // so callers must read node->shape again after preparation.
  CleanUp(shape, output);
  if (!shape->bodies && !((output & kDvfOutputMassProps) && CarriesMassProps(shape))) {
    dvfShapeFree(shape);
    node->shape = nullptr;
    return;
  }
  OrderBodies(shape);
}
