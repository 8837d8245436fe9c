// renderservices.h: what the renderer answers of the document model's
// object hooks (grhooks.h): the release of the display lists cached for an
// object's fill and the split angles of projected circles. The engine's
// assembly puts them, the walk's painters (basicpainters.h), the ports'
// wide segments (styledlines.h), the model views' matrices
// (modelviewservices.h) and the views' derived fields (projection.h) behind
// the seams; without them the document model runs on its own defaults and
// the walk draws nothing.
#pragma once

#include "engine/document/records/grobject.h"

// Deletes the display lists of a polyline of more than one segment, a
// polygon or a Bezier path while OpenGL drawing is active and clears the
// fill list id; any other object is left alone.
void ReleaseObjectDisplayLists(GrObjectHandle obj);
// The seven split angles of a projected circle (fewer found angles are
// padded with 360).
void GetProjectedCircleAngles(double tilt, double rotation, double out[7], const ViewEntry* view);
