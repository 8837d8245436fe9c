// clipoutline.h: cutting objects to the outline of another (pattern fills
// turned into drawing objects, text frames).
//
// The outline becomes a device region under the current world-to-device
// mapping, pulled in by one pixel so that what lies on the outline itself
// counts as outside. An object is split at its crossings with the outline
// object and only the fragments that lie mostly inside the region are kept;
// membership is decided on device pixels, not analytically. The caller sets
// the mapping (and the hit tolerance) it wants for the duration.
//
// Fragments are new objects in a sibling list owned by the caller (free it
// with OBJ_DisposeList). The shared IntersectionState's result list holds
// the crossings of the object being clipped; its zero-angle hint is set to
// 0 while they are found. UI thread only.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/port/gportdraw.h"

// The device region of the object's outline (polylines, rectangles,
// polygons, ellipses, Bezier paths), shrunk by a pixel. 0 with *out null
// when the object has no outline; kErrMemory when memory runs out. The caller
// disposes the region (OSG_DisposeRgn).
int OutlineRegion(GRegion* out, GrObjectHandle obj);

// True when every sampled point of the object (its outline; the box corners
// of texts, rasters and others; every child of groups and callouts) lies in
// the region.
bool ObjectInRegion(GrObjectHandle obj, GRegion region);

// 0: keep the object unchanged; 1: replace it by *fragments (null: drop it).
// An ellipse may lose its outside arcs in place. *fragments is null on entry
// and on a 0 result.
int ClipObjectToRegion(GrObjectHandle* fragments, GrObjectHandle cutter, GrObjectHandle obj,
                       GRegion region);

// The pieces of a copy of obj between its crossings with the cutter, in
// order along obj, into *fragments: 0, or kErrMemory. No crossings: no
// fragments.
int SplitAtCrossings(GrObjectHandle cutter, GrObjectHandle obj, GrObjectHandle* fragments);

// SplitAtCrossings, then only the fragments that lie mostly inside the
// region are kept. Without crossings an ellipse loses its outside arcs in
// place (and is then judged whole by the caller).
int KeepInsideFragments(GrObjectHandle obj, GrObjectHandle cutter, GrObjectHandle* fragments,
                        GRegion region);

// At least as many sample points inside the region as outside (polylines:
// segment midpoints; Bezier paths: their points at t = 0.5). An ellipse has
// its outside arcs removed while more than one arc remains, and is inside
// unless its last arc lies outside. Other types: false.
bool MostlyInside(GrObjectHandle obj, GRegion region);

// A new object holding the part of src between the parameters ta < tb
// (paths and Bezier paths: a polyline or Bezier path; ellipses: fractions
// of a turn, ta > tb running through 0, cut to src's arcs unless fullTurn).
// Null when nothing is left or memory runs out.
GrObjectHandle ObjectPiece(GrObjectHandle src, double ta, double tb, bool fullTurn);
