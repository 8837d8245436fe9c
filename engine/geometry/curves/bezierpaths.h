// bezierpaths.h: operations on Bezier path objects (type 8): reading a
// segment, the closed test, runs of like nodes, closing, reversing,
// appending and chaining paths, and fitting curves into a path.
//
// A node's kind is its corner flag here: 1 = the path has a corner at the
// node's end point; the path's start kind is the start point's flag. Nodes of
// kind -1 (open ends) are not touched.
//
// Paths grow through the object model's point insertion; a failed insertion
// leaves the path as it was and its status is returned.
#pragma once

#include <cstdint>
#include <span>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

// The world tolerance of coinciding points: the pick radius over the zoom,
// set by the hit tester; 0.01 until then.
extern double HitTolerance;

// Segment i (0 <= i < node count): from the previous end (the start for i =
// 0) through node i's controls to its end. False for other indexes or types.
bool GetBezierSegment(FloatPoint3D* p3, FloatPoint3D* p0, FloatPoint3D* c2, FloatPoint3D* c1,
                      GrObjectHandle path, int32_t i);
// The last end point equals the start within 0.01 in x, y and z.
bool IsBezierPathClosed(GrObjectHandle path);
// Consecutive nodes from node i with the pen and line-style keys of node i
// (and its shadow key when asked); 0 outside the nodes.
int32_t CountLikeBezierNodes(GrObjectHandle path, int32_t i, bool withShadow);

// Closes the path: an end that coincides with the start is snapped onto it
// (taking its second control along unless either point is a corner);
// otherwise a straight closing node with corners at both points is added.
int CloseBezierPathJoined(GrObjectHandle path);
// The same, but a closing node is a smooth continuation (controls mirrored
// about the end and the start unless they are corners).
int CloseBezierPathSmooth(GrObjectHandle path);
// Runs the path the other way round.
void ReverseBezierPath(GrObjectHandle path);
// Appends the source's nodes to the target, joined at the target's end
// (a connecting node when the ends are 0.01 or more apart); the source's
// sub-objects move to the target. The source keeps its nodes.
int AppendBezierPathNodes(GrObjectHandle source, GrObjectHandle target);

// Distance from the point to the nearer end of the path (which: 0 start,
// 1 end; ties give the end).
double FindNearestPathEnd(const FloatPoint3D* point, GrObjectHandle path, int32_t* which);
// The path of the list with the nearest end (the first on ties); null for an
// empty list.
GrObjectHandle FindNearestPath(GrObjectHandle first, double* distance, const FloatPoint3D* point,
                               int32_t* which);
// Takes the closed paths out of the list and returns them as a chain.
GrObjectHandle TakeClosedPaths(GrObjectHandle* list);
// Chains the open paths of the list, nearest ends first, into as few paths
// as possible; closed paths (found or made) follow the open one. Appended
// paths are deleted.
int JoinBezierPaths(GrObjectHandle* list);

// Fits points[first..last] (see bezierfit.h) into the path: while *fresh,
// the path's first node takes the first segment (and the path its start);
// later segments are appended. 0, kErrMemory, or the insertion status.
int FitBezierToPoints(GrObjectHandle path, std::span<const FloatPoint> points, int32_t first,
                      int32_t last, FloatPoint t1, FloatPoint t2, const SegmentStyle* style,
                      bool* fresh, double tolerance);
