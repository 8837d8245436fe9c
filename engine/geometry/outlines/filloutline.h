// filloutline.h: the area of a fillable object as one closed outline, for
// filling, for hit tests inside an area and for clipping regions: in device
// pixels (a polygon of the current world-to-device mapping) or as world
// points appended to the drawing path that OpenGL tessellates.
//
// Polylines, rectangles and polygons give their points, closed by their
// start point; Bezier paths their flattened curves (an open end at the end
// left out), closed the same way; ellipses walk their arcs in runs of
// joinable arcs (same pen and line style, touching angles), each run
// flattened and closed to the start of the next run (the last to the start
// of the first), so a partial ellipse is closed by its chords. Every other
// type has no outline.
//
// The flatteners fill a PolyBuffer (pointbuffer.h), which drops a point
// equal to the last one. Device points are rounded and clamped by the
// world map (worldmap.h); a new polygon keeps a point only when it differs
// from the last kept one.
//
// UI thread only (the world map and the drawing path are engine-wide).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"

// Appends the start point and the segment end points of a path (types 1-4).
bool FlattenObjectSegments(GrObjectHandle obj, PolyBuffer buffer);
// Appends the arcs first..first + count - 1 of an ellipse (types 5-7),
// flattened every 5 degrees and at each arc's ends.
bool FlattenEllipseArcs(GrObjectHandle obj, int32_t first, int32_t count, PolyBuffer buffer);
// Appends the start point and the flattened curves of the first `count`
// nodes of a Bezier path.
bool FlattenBezierNodes(GrObjectHandle obj, int32_t count, PolyBuffer buffer);

// The device outline of an object: 0 with *out a new polygon (the caller
// frees it), 0 with *out null for a type without an outline or an object
// that flattens to no points, kErrMemory.
int ObjectFillPolygon(GrObjectHandle obj, PolygonHandle* out);
int PolylineFillPolygon(GrObjectHandle obj, PolygonHandle* out);
int EllipseFillPolygon(GrObjectHandle obj, PolygonHandle* out);
int BezierFillPolygon(GrObjectHandle obj, PolygonHandle* out);
// The same device outline as points into *out (emptied first; left empty
// for a type without an outline), for a caller that paints many outlines
// and keeps one point store for them rather than a polygon for each: false
// when memory runs out.
bool ObjectFillDevicePoints(GrObjectHandle obj, std::vector<Point>* out);

// The same outlines appended to the engine's drawing path
// (DrawingPolygonPath, its count advanced) as points with z = 0. False when
// memory runs out; an ellipse run that cannot be flattened empties the path.
bool PolylineFillPath(GrObjectHandle obj);
bool EllipseFillPath(GrObjectHandle obj);
bool BezierFillPath(GrObjectHandle obj);
// The outline of the object's type (types 1-3, 5 and 8; nothing for others).
bool ObjectFillPath(GrObjectHandle obj);

// A new polygon from the buffer's points in device pixels, equal
// neighbours kept once: 0, or kErrMemory with *out null.
int PolyBufferToDevicePolygon(PolyBuffer buffer, PolygonHandle* out);
// Appends the buffer's points in device pixels to the polygon (every one)
// and recomputes its bounds; the polygon unchanged when it cannot grow.
PolygonHandle AppendPolyBufferToDevicePolygon(PolygonHandle polygon, PolyBuffer buffer);
