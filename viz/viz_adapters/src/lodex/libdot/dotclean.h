// dotclean.h: clean-up passes that repair meshes in place before they are
// drawn or reduced.
//
// Meshes from tessellation and shape files carry defects that cost
// triangles and spoil shading: the same triangle or line twice, neighbours
// wound against each other, slivers lower than the tessellation tolerance
// and needles whose shortest edge is a tiny fraction of the others. Each
// pass works on the levels of every polyform whose near distance equals
// the argument (kDotAllLods: every level) and sets dotCurrentOperation
// while it runs.
//
// Passes that edit triangles drop the strip and fan organisation of the
// levels they work on first: an edited or freed triangle must not stay in a
// chain the writers follow. Group optimisation rebuilds it.
//
// Marks the passes leave: orientation leaves 8 on every triangle it
// reached; the small-triangle pass leaves 1 (measured) or 3 (made again,
// not repairable) on triangles and 1 on points it repaired.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// ---- duplicates ---------------------------------------------------------------

// The first other triangle at the same three points (any order, any
// winding, any attributes) found through the uses of the vertices at the
// triangle's corner-0 point, in a level of that near distance and, unless
// anyGroup is set, in the same group; none when there is none.
dotTriangle* dotTriangleFindDuplicate(dotTriangle* tri, float distance, int anyGroup);
// Frees every later copy of a triangle in its group (the first in walking
// order survives). The statistics print's value, 0 when not printed.
int dotOctreeRemoveDuplicateTriangles(dotOctree* octree, float distance);
// Frees every line whose twin (the very same two vertices, either way) is
// in its group; of several copies the last in list order survives.
int dotGroupRemoveDuplicateLines(dotOctree* octree, float distance);

// ---- orientation --------------------------------------------------------------

// Reverses the winding; vertices with normals are replaced by vertices with
// the negated normal (other triangles keep the old ones).
void dotTriangleFlip(dotOctree* octree, dotTriangle* tri);
// Marks the triangle's neighbours across edges with exactly one neighbour
// and appends those reached for the first time behind *tail.
void dotTrianglePropagateOrientation(dotTriangle* tri, dotTriangle** tail);
// Winds the section reached from the seed consistently; returns the number
// of triangles flipped (0 for a section that cannot be wound consistently,
// which is left as it is).
int dotTriangleOrientSection(dotOctree* octree, dotTriangle* seed, int mode);
// Orients every section of the selected levels. The statistics print's
// value, 0 when not printed.
int dotGroupLogicFlipTriangles(dotOctree* octree, float distance);
// Flip mode 4 (heartbeat), 12 when the framework's verbose flags have 8
// (ask for every section); plus bit 0 (outward vote) when the flag is set.
void dotGroupLogicFlipSetMode(int outwardVote);
int dotGroupLogicFlipGetMode();
// Who answers the per-section question of flip mode bit 3: the prompt in,
// the key typed out (-1 for none). The framework's console by default; a
// host without a console installs its own (none restores the default).
void dotGroupLogicFlipSetQuestion(int (*ask)(const char* prompt));

// ---- small and thin triangles -----------------------------------------------

// Small size s (negative: no small-triangle pass; zero or negative: no
// thin-triangle pass) and the most repairs in percent of the triangles.
void dotGroupSetSmallTriangleLimits(float size, float maxPercentage);
// The limits last set, for a caller that changes them for a while.
void dotGroupGetSmallTriangleLimits(float* size, float* maxPercentage);
// Squared height of p0 p1 p2 over its longest edge, single precision.
// edges receives the three edge vectors, lengths their squared lengths and
// order the edge indices longest, middle, shortest.
float dotTriangleHeightSquared(const float* p0, const float* p1, const float* p2,
                               float edges[3][3], float lengths[3], int order[3]);
// 1 when moving the point to pos leaves none of its triangles degenerate or
// with a squared height at most size2.
int dotPointMoveIsSafe(dotOctree* octree, float distance, dotPoint* point, const float pos[3],
                       float size2);
// 1 when splitting every triangle on the edge a-b at pos makes no triangle
// with a squared height at most size2.
int dotEdgeInsertIsSafe(dotOctree* octree, float distance, dotPoint* a, dotPoint* b,
                        const float pos[3], float size2);
// The number of small triangles not yet measured at the point (marking
// them measured), the smallest squared height and its triangle; 0 when
// the point's mark is set.
int dotPointSmallestTriangle(float distance, dotPoint* point, float* key, dotTriangle** tri);
// Queues every point below the voxel that has small triangles; returns how
// many small triangles were found.
int dotVoxelQueueSmallTriangles(float distance, dotVoxel* voxel);
// Clears the measured bit at up to three points (none allowed) and queues
// those that still have small triangles.
void dotPointsRequeueSmallTriangles(float distance, dotPoint* a, dotPoint* b, dotPoint* c);
// Repairs one small triangle: 1 repaired, 0 not small, -1 not repairable.
int dotTriangleFixSmall(dotOctree* octree, float distance, dotTriangle* tri, int requeue);
// Repairs the smallest triangle at the point, or queues the point again
// when another is more urgent (0).
int dotPointFixSmallTriangle(dotPoint* point, dotOctree* octree, float distance);
// The small-triangle pass; returns the number repaired.
int dotGroupRemoveSmallTriangles(dotOctree* octree, float distance);
// 1 when the shortest edge is at most s long and both others at least 100
// times longer.
int dotTriangleIsThin(dotTriangle* tri);
// Collapses the short edge of every thin triangle with neighbours; with
// flags bit 4 the surviving point keeps the class held in the point marks.
// Returns the number of collapses.
int dotOctreeCollapseThinTriangles(dotOctree* octree, float distance, int flags);
// The thin-triangle pass; returns the number of collapses.
int dotGroupRemoveThinTriangles(dotOctree* octree, float distance);
