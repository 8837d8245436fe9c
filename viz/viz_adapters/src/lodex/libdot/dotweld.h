// dotweld.h: welding of points, edges and normals.
//
// Meshes from separately tessellated faces do not share vertices along
// their common edges: the faces meet along open boundaries running side by
// side a small distance apart. Welding closes such seams:
//   - point welding zips two open boundaries together where they run close
//     and parallel, inserting vertices into the opposite edges and joining
//     points; candidates are served best first from an ordered queue and
//     re-evaluated lazily when earlier welds spoiled them;
//   - edge welding merges pairs of short open edges whose ends lie within
//     the edge weld distance;
//   - normal welding merges the vertices of one position whose normals
//     differ by less than the normal weld angle, so smooth surfaces shade
//     smoothly across face seams.
// The settings are library-wide and persist until set again. While point
// welding runs, each point's mark holds its queue slot (0 when unqueued);
// marks are clean before and after every pass.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// ---- settings and passes ----------------------------------------------------

// Weld distance w (0.001), join distance j (0.0001; negative means 0.1 w),
// inner angle cosine (0.9659) and crease angle cosine (0.7071).
void dotGroupWeldSetParameters(float weld, float join, float innerCosine, float creaseCosine);
// Edge weld distance e (0.0005).
void dotGroupEdgeWeldSetDistance(float distance);
// Normal weld cosine (0.9962).
void dotGroupNormalWeldSetAngle(float cosine);
// Point welding (at most two rounds); returns the welds made.
int dotGroupWeldTriangles(dotOctree* octree, float distance);
// Edge welding (at most two rounds); returns the welds made.
int dotGroupEdgeWeldTriangles(dotOctree* octree, float distance);
// Normal welding; returns the welds made.
int dotGroupNormalWeldTriangles(dotOctree* octree, float distance);
// Hands the uses of equal vertices of the point to the first of them and
// frees unused vertices; 1 when the point keeps vertices, 0 when it was
// removed from the tree and freed.
int dotPointMergeCoords(dotOctree* octree, dotPoint* point);

// ---- the candidate queue ------------------------------------------------------

// A skip list ordered by an f32 key, ascending; items with equal keys share
// a node. Items are pool records whose first two fields are these; the rest
// is the user's.
struct dotWeldNode;
struct dotWeldItem {
  dotWeldNode* node;
  dotWeldItem* next;
};
void dotWeldQueueInit(int itemBytes);
dotWeldItem* dotWeldQueueItemAlloc();
void dotWeldQueueInsert(dotWeldItem* item, float key);
void dotWeldQueueRemove(dotWeldItem* item);
// The item with the lowest key (the first of its node), or none.
dotWeldItem* dotWeldQueueFirst();
float dotWeldQueueFirstKey();
void dotWeldQueueFree();

// ---- queries used by the passes -------------------------------------------------

struct dotPointArray {
  int capacity;
  dotPoint** entries;  // heap block; free() it
};
// The distinct points joined to the point by triangles of matching levels.
int dotPointGetNeighbours(float distance, dotPoint* point, dotPointArray* array);
// Triangles of matching levels at a with a corner at b; the last is stored.
int dotPointCountEdgeTriangles(dotPoint* a, dotTriangle** last, dotPoint* b, float distance);
int dotTriangleExists(dotPoint* a, dotPoint* b, float distance, dotPoint* c);
dotTriangle* dotPointFindEdgeTriangle(dotPoint* a, dotPoint* b, float distance);
// The parameter of p projected on the line from a (0) to b (1).
float dotPointProjectOnSegment(dotPoint* a, dotPoint* p, dotPoint* b);
// Among the open-edge neighbours of c, the one whose direction from c runs
// most nearly along b -> a (absolutely with the flag); none when none
// exceeds the inner angle cosine (flag) or -0.34.
dotPoint* dotPointBoundaryContinuation(dotPoint* a, dotPoint* b, float distance, dotPoint* c,
                                       bool absolute);
// The point with vertices, other than a and b, nearest (perpendicularly,
// below w) to the part t0..t1 of the segment a-b, projecting inside it.
dotPoint* dotOctreeFindPointNearSegment(dotPoint* a, dotPoint* b, dotOctree* octree, float t0,
                                        float t1, float* distanceOut);
// The nearest and second nearest points to p within the radius that have a
// vertex with a use of the kind (0 any); how many were found.
int dotOctreeFindNearestPoints(dotPoint* p, uint8_t kind, float distances[2], dotPoint* points[2],
                               dotOctree* octree, float radius);
