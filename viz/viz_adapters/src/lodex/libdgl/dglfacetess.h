// dglfacetess.h: one B-rep face to triangles.
//
// The driver runs the steps in order: the face's loops become closed
// polygons in the surface's (u, v) plane (dglboundary.h), the surface's
// lattice is laid for its kind (dglgrid.h), and the grid is trimmed by the
// polygons into the triangle group (dgltrim.h). The trimming learns which
// polygons are holes; the loop pass then gives every loop the type it
// found (when the reader left it unknown) and the winding that type needs:
// on a surface that is not reversed an outer loop runs clockwise in (u, v)
// and an inner loop counterclockwise.
//
// The context lives on the caller's stack, cleared to zero; the caller
// sets the face, the octree, the level and the appearance.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglgrid.h"

struct dotPolyform;

// Request flags of a tessellation.
constexpr int32_t kDglTessTriangles = 0x1;   // the triangle group
constexpr int32_t kDglTessPolylines = 0x2;   // the boundary polylines
constexpr int32_t kDglTessCheckLoops = 0x4;  // warn where a reader's loop type is wrong

// Tessellates the context's face into its level: the triangle group (or,
// with kDglTessPolylines alone, the line group), or null after a numbered
// error (9032 no face, 9033 a plane without its frame, 9034 no loop) or
// when the boundary, the lattice or the trimming failed. The context is
// freed before returning.
dotGroup* dglFaceTessellateGroups(dglFaceTess* ctx, int32_t flags);
// The face's polyform, made when it has none: one finest level holding
// the tessellation (flags as above) of the face into the octree. Null
// when the face has no surface or the tessellation failed (the face is
// then left without a polyform).
dotPolyform* dglFaceTessellate(dotOctree* octree, dglFace* face, int32_t flags);
// Frees the polygons and every grid record; the context can be reused.
void dglFaceTessFree(dglFaceTess* ctx);
