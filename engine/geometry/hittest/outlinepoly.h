// outlinepoly.h: the outline of a 2-D object as a device polygon, for the
// tests that decide on pixels (filled interiors, outline regions).
//
// The device polygon is the object's fill outline (filloutline.h), so that
// a press hits exactly the area that is filled. The world points: polylines,
// rectangles and polygons give their vertices; ellipses their arc segments
// stepped every 5 degrees (the chord closes a partial ellipse); Bezier
// paths 21 points per segment; closed (the first point repeated at the
// end).
#pragma once

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/polygon.h"

// *out receives a new polygon the caller frees with SL_DisposeHandle: 0, or
// 0 with *out null for a type without an outline or an outline of fewer
// than two points, or kErrMemory when memory runs out.
int HIT_OutlinePolygon(GrObjectHandle obj, PolygonHandle* out);

// The same outline in world units, into *out (count points, closed), owned
// by the caller (std::free). 0, or kErrMemory; *count 0 for no outline.
int HIT_OutlineWorldPoints(GrObjectHandle obj, FloatPoint** out, int32_t* count);
