// dothull.h: convex-hull bounding volumes.
//
// For coarse levels of detail the triangles of a group can be replaced by
// the convex hull of their points: a closed, much smaller mesh that still
// encloses every point of the group. The hulls are computed by Debian's
// reentrant qhull. qhull's error exit is ours: a failing hull (too few,
// coplanar or degenerate points, precision trouble) leaves the group as it
// was, and no failure, not even one while qhull releases its memory, ends
// the process.
#pragma once

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

// Replaces the triangles of every group of the matching levels by their
// convex hull where one can be made.
void dotOctreeBoundingVolume(dotOctree* octree, float distance);
// The same for one group; work holds three doubles per octree point.
void dotGroupBoundingVolume(dotOctree* octree, dotGroup* group, double* work);
// Computes the hull of the `count` collected points and adds its triangles
// (vertices without attributes) to the group: 0, or -1 when qhull failed
// (nothing added).
int dotGroupConvexHull(dotOctree* octree, dotGroup* group, double* work, int count);
