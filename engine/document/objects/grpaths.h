// grpaths.h: joining paths and small utilities on paths and containers.
//
// Two contours of one shape (a letter and its counter, a ring and its hole)
// become one path by a bridge: a straight node from a point of the
// receiving path to the nearest point of the joining path, the joining
// contour walked round from there, and a straight node back. One filled path
// then shows the hole.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// Candidate points of a path: its start (index -1) and each node's end (0
// up). Finds the pair with the smallest plane distance below 32767 that is
// larger than *distance (a later pair wins only when strictly nearer).
// True with the pair and its distance; false leaves the values alone.
bool FindNearestPathPoints(GrObjectHandle receiving, GrObjectHandle joining, double* distance,
                           int32_t* ri, int32_t* ji);
// Splices the joining contour into the receiving one after its point ri:
// 0, or the node insertion's status (the receiving path is then partly
// extended).
int BridgePaths(GrObjectHandle receiving, GrObjectHandle joining, int32_t ri, int32_t ji);
// Joins every path of the list (from its last to its first) into the
// receiving path at their nearest points; the list is left as it is.
int MergePathsAtNearestPoints(GrObjectHandle list, GrObjectHandle receiving);
// True when the bounding boxes overlap and the outlines cross (the
// renderer's intersections), or one outline lies inside the other.
bool PathsOverlap(GrObjectHandle a, GrObjectHandle b);

// Consecutive point records from index (at least 1) with equal pen and line
// style keys (and shadow keys when asked).
int32_t CountSameStyleSegments(GrObjectHandle path, int32_t index, bool withShadow);
// More than one segment and the start equal to the last end within 0.0001.
bool IsClosedPath(GrObjectHandle path);
// Appends the source's segments to the target (a connecting segment, in the
// style of the target's last segment, when the ends are 0.01 or more
// apart); sub-objects move to the target.
int JoinPolylines(GrObjectHandle source, GrObjectHandle target);
// Drops a Bezier path's last node when it is an open end.
void RemoveTrailingEndNode(GrObjectHandle* path);
// Closes a Bezier path with a straight node back to its start when its ends
// differ; 0 or the insertion's status.
int CloseBezierPath(GrObjectHandle path);
// Replaces every group (type 13) without container flag 0x10 by its
// children, recursively; the list keeps its order.
void FlattenGroups(GrObjectHandle* listHead);
// Container flags of groups and 3D groups; 0 and no change for others.
int32_t SetContainerFlags(GrObjectHandle group, int32_t bits);
int32_t ClearContainerFlags(GrObjectHandle group, int32_t bits);
int32_t AssignContainerFlags(GrObjectHandle group, int32_t value);
// Appends the nodes of a to b so the two become one where they meet (a
// joint closer than 0.01 is merged, else a straight connecting node is
// added); a's children move to b.
int AppendBezierPath(GrObjectHandle a, GrObjectHandle b);
