// outlinesink.h: the outline sink that turns glyph outlines into Bezier path
// objects. Text drawn in outline mode (FNT_DrawOutlineText, mode 4) hands
// each contour of each glyph to these five callbacks, in device units (y
// down); they become paths in drawing coordinates through the current
// world-to-device mapping, each device coordinate first rounded half away
// from zero. Every node made here has no pen, line style 1 and no shadow.
// The contours of one glyph that overlap (a letter and its counter) are
// joined into one path at their nearest points, so that one filled path
// shows the hole.
//
// Ownership: the paths belong to the list the caller gave; a refused or
// failed glyph frees what it made. Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "engine/document/records/colorspec.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/font/outlinetext.h"

// Starts a path at the point (*path gets the new Bezier path object, whose
// start and first node are the point). False when out of memory.
bool OutlineBeginPath(const FloatPoint* start, uintptr_t* path);
// With a list (*list is a GrObjectHandle list head): every path of the chain
// *chain gets a solid fill of the colour (a const ColorSpec*; 0 for none)
// and its bounds, the chain goes to the front of the list and *chain is
// cleared; true. Without a list the chain is freed; false.
bool OutlineFinishPaths(uintptr_t* list, uintptr_t* chain, uintptr_t colour);
// Joins the overlapping paths of one glyph's list into one path each,
// repeating until nothing changes. False when a join failed (the list then
// holds what could be joined).
bool OutlineCombineContours(uintptr_t* list);
// Appends a straight node to the point.
bool OutlineLineTo(uintptr_t path, const FloatPoint* point);
// Appends a curve node: points are start, control and end of a quadratic
// (cubic 0), or start, two controls and end of a cubic (cubic 1).
bool OutlineCurveTo(uintptr_t path, const FloatPoint* points, int32_t cubic);

// Fills the context's outline slots so that outline drawing builds paths
// into the list whose head *list holds (start it at 0; OBJ_OutlineList reads
// it), filled with colour when it is not null (the colour must live until
// the drawing ends).
void OBJ_SetOutlineSink(TextDrawContext* ctx, uintptr_t* list, const ColorSpec* colour);
inline GrObjectHandle OBJ_OutlineList(uintptr_t list) { return reinterpret_cast<GrObjectHandle>(list); }
