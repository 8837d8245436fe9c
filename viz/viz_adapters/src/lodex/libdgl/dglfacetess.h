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
// Tessellates the face (flags as above) into a new polyform of the octree
// and finishes its one level as the finest (near distance 0, triangles
// registered with their neighbours). Fills the caller's context, whose
// counts (dropped) stay readable after it is freed. Returns the group, or
// null with the polyform freed.
dotGroup* dglFaceTessellateLevel(dglFaceTess* ctx, dotOctree* octree, dglFace* face,
                                 int32_t flags);
// The face's polyform, made when it has none: one finest level holding
// the tessellation (flags as above) of the face into the octree. Null
// when the face has no surface or the tessellation failed (the face is
// then left without a polyform).
dotPolyform* dglFaceTessellate(dotOctree* octree, dglFace* face, int32_t flags);
// Frees the polygons and every grid record; the context can be reused.
void dglFaceTessFree(dglFaceTess* ctx);

struct dotPoint;
// Removes the vertices the grid added to the boundary of the context's
// group (status DGL_TRIM_CROSSING of dgltrim.h), so that the faces on
// either side of an edge meet vertex to vertex, in passes of rising
// status: each takes out the vertices of the pass's status (mesh
// decimation without a distance limit, on the level being made, whose near
// distance is -1 meanwhile, its fan filled again); a grid vertex that a
// refill finds redundant beside the boundary, and a vertex that could not
// go, take the next status. When a pass removes nothing the removal
// escalates: thin triangles are collapsed and the refill may cut more
// freely; at last a vertex may instead move onto its nearest boundary
// polygon neighbour (dglTessSnapVertex). The triangles around what went are
// then split where they pass the chord height (dglTessRefineChord). Runs at
// the end of the trimming unless the environment variable
// dgl_RMV_BOGUSVERT is a non-zero number; the library-wide decimation,
// small-triangle and reclassification settings it uses are given back on
// every way out. Leaves every corner's status 0.
void dglTessRemoveBogusVertices(dglFaceTess* ctx);
// With test set: 1 when the point can move onto its nearest boundary
// polygon neighbour along the mesh border without turning a triangle of
// the group over or beyond the chord height, else 0. Without: makes the move (triangles that would
// use the target twice are freed), 1 when done.
int dglTessSnapVertex(dglFaceTess* ctx, dotPoint* point, int test);

// Records the (u, v) at which the trimming made the mesh point, for the
// splitting below; a point met at different places (a seam, a pole) keeps
// them all.
void dglTessRecordParameters(dglFaceTess* ctx, const dotPoint* point, double u, double v);
// The places a point is kept at: a seam point has two, a pole point one
// for each grid line that meets it (the nearest to a triangle is taken).
constexpr int kDglTessParamPlaces = 8;
void dglTessParamsFree(dglFaceTess* ctx);
// Splits the group's triangles around the points, where they part from
// the surface by more than the chord height (the surface's height over the
// triangle's plane at a lattice of (u, v) points of each triangle), at
// the worst point: inside the triangle, or on an edge it shares with
// another triangle of the group. Edges on the mesh border are kept, so
// the neighbouring faces still meet vertex to vertex. Triangles with a
// corner of unknown (u, v) stay as they are.
void dglTessRefineChord(dglFaceTess* ctx, dotPoint* const* points, int32_t count);
