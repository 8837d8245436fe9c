// dglfacetess.cpp: the face tessellation driver (dglfacetess.h).
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"

#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglboundary.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltrim.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"

namespace {

// The boundary polygons as polylines on the surface, in a group of plain
// vertices; a polygon with a point off the surface is left out.
dotGroup* FTS_Polylines(dglFaceTess* ctx) {
  // Asks for no vertex attributes, unlike the triangle group, which carries normals.
  dotGroup* group = dotLodGetCreateGroup(ctx->lod, ctx->appearance, 0);
  const dglFaceBoundary* b = ctx->boundary;
  for (int32_t i = 0; i < b->loopCount; ++i) {
    std::vector<dotCoord*> vertices;
    for (int32_t j = 0; j < b->pointCounts[i]; ++j) {
      double p[3];
      if (dglSurfaceGetPoint(ctx->surface, b->points[i] + 2 * j, p) != 0) {
        // Emptying the chain makes the size test below drop the whole polygon instead of drawing
        // part of it.
        vertices.clear();
        break;
      }
      const float pos[3] = {float(p[0]), float(p[1]), float(p[2])};
      dotCoord* c = dotOctreeGetCreateCoord(ctx->octree, 0, pos, nullptr, nullptr, nullptr);
      if (!c) {
        vertices.clear();
        break;
      }
      vertices.push_back(c);
    }
    if (vertices.size() >= 2)
      dotGroupAddPolyline(ctx->octree, group, int32_t(vertices.size()), vertices.data());
  }
  return group;
}

// Gives each loop the trimming met its type and the winding it needs.
void FTS_LoopPass(dglFaceTess* ctx, int32_t flags) {
  const dglFaceBoundary* b = ctx->boundary;
  int32_t i = 0;
  // Polygon i belongs to the i-th loop, so the index advances with the list even on the paths that
  // skip a loop.
  for (dglLoop* l = ctx->face->loops; l && i < b->loopCount; l = l->next, ++i) {
    uint8_t& f = b->loopFlags[i];
    if (f & kDglBoundaryMade) {
      f = 0;
      continue;
    }
    // The trimming learned nothing about a loop it did not meet, so its type and winding stay as
    // read.
    if (!(f & kDglBoundaryTrimMet)) continue;
    const uint8_t computed = (f & kDglBoundaryTrimBack) ? DGL_LOOP_INNER : DGL_LOOP_OUTER;
    if (l->type == DGL_LOOP_UNKNOWN) {
      l->type = computed;
    } else if (l->type != computed) {
      if (flags & kDglTessCheckLoops)
        dpgWarning(2, "Loop %d type wrong: %x %x\n", i, l->type == DGL_LOOP_OUTER ? 1 : 0, f);
      l->type = computed;
    }
    const bool ccw = !(f & kDglBoundaryReversed);
    const bool reversed = ctx->surface->flags & kDglSurfaceReversed;
    // The type must be settled before this test. On a surface that is not reversed, a
    // counterclockwise outer loop gives true != false and is turned clockwise; a counterclockwise
    // inner loop gives true != true and stays. A reversed surface swaps both outcomes.
    if ((ccw != reversed) != (l->type == DGL_LOOP_INNER)) dglLoopReverse(l);
  }
}

}  // namespace

void dglFaceTessFree(dglFaceTess* ctx) {
  dglGridFree(ctx);
  if (ctx->boundary) dglFaceBoundaryFree(ctx->boundary);
  // Clearing the pointer lets the function run again on the same context without freeing the
  // boundary twice.
  ctx->boundary = nullptr;
}

dotGroup* dglFaceTessellateGroups(dglFaceTess* ctx, int32_t flags) {
  if (!ctx->octree) return nullptr;
  if (!ctx->face) {
    dpgError(9032, 1, "Face has not been set - cannot tessellate\n");
    return nullptr;
  }
  ctx->surface = ctx->face->surface;
  if (!ctx->surface) return nullptr;
  // dglFaceCheck fits this frame, so it has to run on such a face beforehand.
  if (ctx->surface->flags & kDglSurfacePlaneFramePending) {
    dpgError(9033, 2, "Plane information has not been calculated\n");
    return nullptr;
  }
  if (!ctx->face->loops) {
    dpgError(9034, 1, "Face has no loop - cannot tessellate\n");
    return nullptr;
  }
  ctx->forward = (ctx->surface->flags & kDglSurfaceReversed) ? 0 : 1;
  int32_t loops = 0;
  for (const dglLoop* l = ctx->face->loops; l; l = l->next) ++loops;
  ctx->boundary = dglFaceBoundaryCreate(loops);
  if (!ctx->boundary || dglFaceBoundaryConvert(ctx->face, 0, ctx->boundary) != 0) {
    dglFaceTessFree(ctx);
    return nullptr;
  }
  ctx->qu = ctx->boundary->qu, ctx->qv = ctx->boundary->qv;
  dotGroup* result = nullptr;
  if (flags & kDglTessPolylines) result = FTS_Polylines(ctx);
  if (flags & kDglTessTriangles) {
    // With both flags the polylines remain in the level, but the caller gets the triangle group,
    // or null when the lattice or the trimming fails.
    result = nullptr;
    if (dglGridCreateSurfaceLattice(ctx) == 0) {
      ctx->group = dotLodGetCreateGroup(ctx->lod, ctx->appearance, kDotAttrNormal);
      if (dglTrimSurface(ctx) == 0) {
        // Runs while the lattice and boundary are still in the context, since dglFaceTessFree
        // below releases both.
        dglTessRemoveBogusVertices(ctx);
        result = ctx->group;
        // The loop pass changes the face's own loops, so it waits until trimming has succeeded; a
        // failed tessellation leaves their types and winding alone.
        if (ctx->boundary->loopFlags) FTS_LoopPass(ctx, flags);
      }
    }
  }
  // The group belongs to the level, not to the context, and so outlives this.
  dglFaceTessFree(ctx);
  return result;
}

dotGroup* dglFaceTessellateLevel(dglFaceTess* ctx, dotOctree* octree, dglFace* face,
                                 int32_t flags) {
  // The level is marked unfinished (near distance -1) while the face is
  // tessellated, so that passes over it can tell its triangles apart.
  dotPolyform* pf = dotPolyformCreate();
  dotOctreeAddPolyform(octree, pf);
  dotLod* lod = dotPolyformGetCreateLod(pf, -1, -1, nullptr);
  *ctx = dglFaceTess{};
  // The context was just cleared, so a caller may pass it uninitialised, and anything set in it
  // beforehand is lost.
  ctx->face = face;
  ctx->octree = octree;
  ctx->lod = lod;
  ctx->appearance = face->appearance;
  dotGroup* group = dglFaceTessellateGroups(ctx, flags);
  if (!group) {
    // The polyform already joined the octree above, so a failure has to take it out again here.
    dotPolyformFree(pf);
    return nullptr;
  }
  // Has to change before the loop below, which takes each triangle out of the registration made
  // while the level was unfinished and enters it again under the finished level.
  lod->nearDist = 0;
  for (dotTriangle* t = group->triangles; t; t = t->next) {
    dotTriangleUnregister(t);
    dotTriangleRegister(t);
  }
  return group;
}

dotPolyform* dglFaceTessellate(dotOctree* octree, dglFace* face, int32_t flags) {
  if (face->polyform) return face->polyform;
  if (!face->surface || !octree) return nullptr;
  dglFaceTess ctx;
  dotGroup* group = dglFaceTessellateLevel(&ctx, octree, face, flags);
  if (!group) return nullptr;
  // Reached after success alone, so a failed face can be tried again.
  dglFaceSetPolyform(face, group->level->polyform);
  return group->level->polyform;
}
