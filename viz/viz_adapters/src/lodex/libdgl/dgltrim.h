// dgltrim.h: trimming the tessellation grid by the face's boundary
// polygons, turning the grid into the face's triangles.
//
// The region of the face is the even-odd interior of its (u, v) polygons
// (dglboundary.h): a polygon inside an even number of others bounds
// material, one inside an odd number a hole. Each grid square is cut by
// that region: a square wholly inside gives two triangles, a square the
// boundary passes through gives the polygons its inside part forms (the
// clipped polygon segments chained with the stretches of the square's
// sides that lie inside), triangulated in the (u, v) plane. Squares that
// would hold a polygon together with other boundaries (two holes, or a
// hole and nothing else) are first split between them, so that every part
// the square holds reaches its sides or is one polygon alone.
//
// Neighbouring squares meet without cracks: a crossing of a polygon with
// a grid line is computed from the same segment and the same line value
// by both squares, snapped to the quanta, and the mesh vertices come from
// the octree, which shares a vertex between equal positions and normals;
// grid vertices cache theirs.
//
// Each mesh vertex's point carries a status in its mark word, the smallest
// non-zero one it was given: 1 a point of a boundary polygon, 2 a grid
// vertex, 3 a crossing of the boundary with a grid line (a vertex the grid
// added to the boundary).
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglgrid.h"

struct dotCoord;

// Vertex statuses kept in the mark word of a vertex's point.
enum : int32_t { DGL_TRIM_BOUNDARY = 1, DGL_TRIM_GRID = 2, DGL_TRIM_CROSSING = 3 };

// Trims the context's grid (lattice made, boundary, octree and group set)
// and emits every square into the group: squares are refined by the edge
// length limit, split where polygons would share one, and emitted. A
// square that cannot be emitted is dropped and counted in ctx->dropped
// (warned once as "%d Surface facets dropped - Resolution?"). Marks every
// polygon the trimming met (kDglBoundaryTrimMet) and the holes among them
// (kDglBoundaryTrimBack) when the boundary has loop flags. 0, or -1 when
// the context lacks a grid, a boundary, an octree or a group.
int dglTrimSurface(dglFaceTess* ctx);
// Prepares one square: 0 it was split (test it again), 1 ready to be
// emitted, 2 nothing to emit (outside every polygon's box, or its one
// polygon was emitted alone), -1 the split failed.
int dglTrimSquareSplit(dglFaceTess* ctx, dglGridSquare* square);
// Emits the square's part of the face; 0, or -1 when its boundary pieces
// do not close into polygons.
int dglTrimSquareEmit(dglFaceTess* ctx, dglGridSquare* square);
// The mesh vertex for the surface point at (u, v) with the surface normal
// there (negated on a reversed surface; (0, 0, 1) where it has none).
dotCoord* dglTrimVertex(double u, double v, const double point[3], dglFaceTess* ctx);
// 1 when (u, v) lies inside the face by even-odd parity over its polygons.
int dglTrimInside(const dglFaceBoundary* b, double u, double v);
