// renderservices.h: what the renderer installs into the document model's
// registration hooks when the engine starts: the derived fields of views,
// the split angles of projected circles and the release of the display
// lists cached for an object's fill; and the walk's painters. Without the
// call the document model runs on its own defaults and the walk draws
// nothing.
#pragma once

#include "engine/document/grobject.h"

// Installs the renderer's procedures (the other entries of the hook tables
// stay as they are), its painters and the ports' wide-segment painters.
// Calling it again does nothing more.
void InstallRendererServices();

// The procedures themselves.
// Deletes the display lists of a polyline of more than one segment, a
// polygon or a Bezier path while OpenGL drawing is active and clears the
// fill list id; any other object is left alone.
void ReleaseObjectDisplayLists(GrObjectHandle obj);
// The seven split angles of a projected circle (fewer found angles are
// padded with 360).
void GetProjectedCircleAngles(double tilt, double rotation, double out[7], const ViewEntry* view);
