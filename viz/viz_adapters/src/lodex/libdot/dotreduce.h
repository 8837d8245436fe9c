// dotreduce.h: mesh reduction: edge collapse and vertex decimation, for
// triangles and for lines.
//
// Two families remove vertices while keeping the shape:
//   - edge reduction collapses every edge shorter than a distance, shortest
//     first, joining one end into the other (the end that looks more like a
//     corner, a crease or a meeting point of vertices survives);
//   - decimation removes a vertex whose triangles lie close to a plane (or,
//     for lines, that lies close to the segment between its neighbours) and
//     fills the hole by triangulating the ring of its neighbours. Vertices
//     on creases, corners and attribute seams stay.
// Both keep what they leave within their distance of the original mesh:
// each point carries a bound of the error already spent around it, by this
// pass and the ones before (dotbound.h), and a removal whose own distance
// (the edge length, or the distance from the plane) plus that bound would
// pass the distance is refused.
// Candidates are served smallest key first from the candidate queue; one
// whose turn comes while a smaller key waits is queued again. Every pass
// works on the levels whose near distance equals its argument
// (kDotAllLods: every level) and drops their strip organisation first.
//
// The settings are library-wide and stay until set again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// ---- edge reduction -----------------------------------------------------------

// Stores the square of the collapse distance.
void dotGroupEdgeReduceSetDistance(float distance);
// The nearest point joined to the point by a triangle of a selected level
// within the collapse distance (the first met wins ties), with its squared
// distance; none when there is none.
dotPoint* dotPointNearestNeighbour(float distance, dotPoint* point, float* squared);
// Vertices of the point that have a triangle in a selected level.
int dotPointCountTriangleCoords(float distance, dotPoint* point);
// Sum of the corner angles (radians) of the point's triangles at it.
double dotPointAngleSum(float distance, dotPoint* point);
// The largest angle (radians) between the face normals of two of the
// point's triangles.
double dotPointNormalSpread(float distance, dotPoint* point);
// Collapses the point's shortest edge now (act set, nothing smaller
// queued) or queues the point; -1 when it has no edge short enough.
int dotPointEdgeReduce(dotOctree* octree, float distance, dotPoint* point, int act);
void dotVoxelQueueShortEdges(dotOctree* octree, float distance, dotVoxel* voxel);
// The triangle edge-reduction pass (rounds until one changes nothing).
void dotGroupEdgeReduceTriangles(dotOctree* octree, float distance);
dotPoint* dotPointNearestLineNeighbour(float distance, dotPoint* point, float* squared);
// Line uses of all the point's vertices in selected levels.
int dotPointCountLines(float distance, dotPoint* point);
int dotPointEdgeReduceLines(dotOctree* octree, float distance, dotPoint* point, int act);
void dotVoxelQueueShortLines(dotOctree* octree, float distance, dotVoxel* voxel);
void dotGroupEdgeReduceLines(dotOctree* octree, float distance);

// ---- decimation ---------------------------------------------------------------

// Decimation mode bits.
constexpr int32_t kDotDecimAcceptAll = 0x1;    // accept a vertex whatever its error
constexpr int32_t kDotDecimPercentage = 0x2;   // reduce by a percentage of the count
constexpr int32_t kDotDecimRemoveNow = 0x4;    // set by the passes
constexpr int32_t kDotDecimQueue = 0x8;        // set by the passes
constexpr int32_t kDotDecimTriangulation = 0x700;  // polygon flags for open loops

// Mode, percentage, allowed distances above (tp) and below (tn) the average
// plane (0 rejects any, negative disables the test) and the crease cosine
// (0 or negative: no crease detection).
void dotGroupDecimateSetParameters(int32_t mode, float percentage, float tp, float tn,
                                   float creaseCosine);
// The parameters last set, for a caller that changes them for a while and
// must put back what its own caller chose (any out pointer may be null).
void dotGroupDecimateGetParameters(int32_t* mode, float* percentage, float* tp, float* tn,
                                   float* creaseCosine);
// Half the length of the cross product of the edge vectors (f64); 0 when
// not positive.
double dotTriangleArea(dotTriangle* tri);

// One fan of triangles around a vertex, while it is evaluated or removed
// (Tri and Vtx are the triangle and vertex of the mesh form worked on: the
// octree's records, or the indices of a pass's compact copy).
template <typename Tri, typename Vtx>
struct dotFanLoop {
  dotFanLoop* next;
  Tri first;              // the fan runs through the chain fields from here
  Tri last;
  Vtx start;              // outer vertices at the two open ends (equal when closed)
  Vtx end;
  float error;            // over the allowed distance: 1 is the limit
  int32_t triangleCount;
  int32_t ringCount;
  Vtx* ring;              // outer vertices in fan order (heap block, owned)
  int32_t ringCapacity;   // entries the ring's block holds
  double normal[3];       // unit normal of the average plane
  uint8_t closed;
};
using dotVertexLoop = dotFanLoop<dotTriangle*, dotCoord*>;

// Classifies and measures the loop: 1 accepted, 0 rejected. A closed loop
// cut by two creases becomes two open loops (the second linked after it,
// not yet evaluated).
int dotLoopEvaluate(dotVertexLoop* loop, dotPoint* centre, int32_t mode);
// Walks the fan holding the start triangle, links its loop first in
// *loops and evaluates it (and a loop split off it): 1 when accepted.
int dotLoopBuild(dotTriangle* start, dotPoint* centre, int32_t mode, dotVertexLoop** loops);
// Every loop of the point, newest first, with the largest error; none
// when the point has no fan or one is rejected.
dotVertexLoop* dotPointBuildLoops(float distance, dotPoint* point, int32_t mode, float* error);
// Fills every loop of three or more ring vertices; 0, or -1 (with what it
// made freed) when a triangulation fails. *made receives the count made.
int dotLoopsTriangulate(dotVertexLoop* loops, int32_t mode, dotOctree* octree, int* made);
// Frees the loops, their triangles' marks back to 0.
void dotLoopsFree(dotVertexLoop* loops);
// Frees the loops together with their old triangles.
void dotLoopsFreeApplied(dotVertexLoop* loops);
// Evaluates the point and, by the mode, removes it, queues it or leaves it.
int dotPointDecimateStep(int32_t mode, dotPoint* point, dotOctree* octree, float distance);
void dotVoxelQueueDecimation(dotOctree* octree, float distance, dotVoxel* voxel, int32_t mode);
// Removes one vertex now with the stored mode; 0 removed, -1 kept.
int dotPointDecimate(dotOctree* octree, float distance, dotPoint* point);
void dotGroupDecimateTriangles(dotOctree* octree, float distance);
// The triangle pass on an indexed triangle list instead of an octree's
// levels, with the stored settings (open loops are filled as closed ones):
// xyz holds three floats per vertex; corners at one position are one point
// and a triangle with two corners at one point is dropped, as in an octree.
// Writes the triangles left, as input vertex indices, to out (room for
// indexCount) and returns how many indices it wrote; -1 (nothing written)
// for an index past the vertices, a position that is not finite or more
// than 2^31 - 1 vertices or 2^28 - 1 triangles.
int64_t dotMeshDecimateTriangles(const float* xyz, size_t vertexCount, const uint32_t* index,
                                 size_t indexCount, uint32_t* out);
// A point between exactly two lines of one vertex and group whose other
// ends are two different points, close enough to their segment: 0 with
// the lines, their other ends and the distance (plus the bound a running
// pass carries on the two lines); -1 otherwise.
int dotPointLineCandidate(float distance, dotPoint* point, dotLine* lines[2], dotCoord* ends[2],
                          float* away);
int dotPointDecimateLine(dotOctree* octree, float distance, dotPoint* point, int32_t mode);
void dotVoxelQueueLineDecimation(dotOctree* octree, float distance, dotVoxel* voxel, int32_t mode);
void dotGroupDecimateLines(dotOctree* octree, float distance);
