// dotpolygon.h: triangulation of polygon loops into a group.
//
// Trimmed face tessellation and decimation produce closed loops of vertices
// that must become triangles. The loop is worked in two dimensions: either
// the caller's planar coordinates or the projection onto the plane of its
// normal (given, or found by Newell's method). The method is recursive
// diagonal splitting: a cut vertex is chosen where the outline is
// straightest or sharpest, the diagonal from it that runs most nearly
// across the outline and stays inside is chosen, and both halves are
// triangulated again; a loop that touches itself at a repeated position is
// first split into separate loops.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Flags of dotGroupAddPolygon.
constexpr int32_t kDotPolyTestOnly = 0x1;     // make nothing; with a normal check orientation only
constexpr int32_t kDotPolyReverse = 0x2;      // make each triangle with its last two corners swapped
constexpr int32_t kDotPolyPlanarExact = 0x4;  // the caller's planar coordinates are authoritative
constexpr int32_t kDotPolyTolerant = 0x100;   // skip what cannot be made instead of failing
constexpr int32_t kDotPolyReclassify = 0x200; // reclassify boundary vertex status (see below)
constexpr int32_t kDotPolyRelaxed = 0x400;    // relaxed reclassification; drop back-facing triangles

// Triangulates the loop of `count` vertices into the group. `planar` holds
// count (x, y) pairs or is null; `normal` three doubles or null; every
// triangle made is linked in front of *chain when a chain is given. 0 when
// the polygon was triangulated (or skipped in tolerant mode), -1 when it
// failed (the triangles made so far stay).
int dotGroupAddPolygon(dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                       dotCoord* const* vertices, const double* planar, const double* normal,
                       dotTriangle** chain);
// Where a triangulation's triangles go when they are not made in the group
// at once: a caller that judges the result before keeping it (decimation
// measures how far the new triangles part from the old ones), or that
// works on its own copy of the mesh, collects the corners instead of making
// triangles it may have to free again. `add` receives each triangle's
// corners, as places in the caller's vertex array, in the order they would
// have been made; a triangle with two corners at one point is refused and
// counted in the octree exactly as in the group.
struct dotPolygonSink {
  void (*add)(void* context, int32_t a, int32_t b, int32_t c);
  void* context;
};
// The positions (x, y, z per vertex) and point identities (equal for
// vertices at one point) of the caller's vertices, for a caller that holds
// them closer at hand than the octree's points.
struct dotPolygonPoints {
  const float* xyz;
  const int32_t* ids;
};
// As dotGroupAddPolygon, handing the triangles to the sink (the group
// still has its strip organisation dropped where the triangulation would
// drop it); points may be null (the vertices' own points are read). With
// points given, the octree and the group may be null (a caller's own mesh,
// outside any octree) and the vertices are not read unless the flags ask
// for the reclassification.
int dotGroupAddPolygonTo(const dotPolygonSink* sink, const dotPolygonPoints* points,
                         dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                         dotCoord* const* vertices, const double* planar, const double* normal);
// Splits a loop that touches itself at a repeated planar position into
// separate loops and triangulates each (planar coordinates required).
int dotPolygonSplitTouching(dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                            dotCoord* const* vertices, const double* planar,
                            const double* normal, dotTriangle** chain);
// Triangulates one simple loop (planar coordinates required).
int dotPolygonTriangulateSimple(dotOctree* octree, int32_t flags, dotGroup* group, int32_t count,
                                dotCoord* const* vertices, const double* planar,
                                const double* normal, dotTriangle** chain);
// Contact of a diagonal p0-p1 with an edge q0-q1: 0 none (or parallel), 1
// or 2 at the diagonal's start or end, 3 or 4 at the edge's start or end
// inside the diagonal, 5 a proper crossing.
int dotSegmentsIntersect2D(const double p0[2], const double p1[2], const double q0[2],
                           const double q1[2]);

// Boundary vertex reclassification (kDotPolyReclassify) for the removal of
// vertices the tessellation grid added: the status value it gives and the
// count of vertices it reclassified. The face tessellation sets the value.
void dotPolygonSetReclassifyStatus(int32_t status);
int32_t dotPolygonGetReclassifyStatus();
int32_t dotPolygonReclassifiedCount();
