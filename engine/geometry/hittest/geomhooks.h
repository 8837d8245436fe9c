// geomhooks.h: the geometry entries of the document model's hook table
// (ObjectHooks): crossings, the outline hit test, the grid and clipping to
// an outline, on the real services.
#pragma once

#include "engine/document/model/grhooks.h"

// The crossings of target with other, target's side only: all are counted,
// at most cap are written.
int32_t GEO_IntersectObjects(GrObjectHandle target, GrObjectHandle other, ObjectIntersection* out,
                             int32_t cap);
// The outline hit test of snapping (the interior mode of the hotspot search
// off meanwhile).
bool GEO_HitDistance(GrObjectHandle obj, FloatPoint* point, int32_t* segment, double* t);
// The nearest grid node: multiples of the grid size from the world origin.
void GEO_SnapToGrid(double gridSize, FloatPoint* point, const void* gridRecord);
// Clips obj (which belongs to the call) to the inside of the outline.
int GEO_ClipToOutline(GrObjectHandle outline, GrObjectHandle obj, GrObjectHandle* out);

// Sets the four entries of *hooks (for a table made up piece by piece, as
// tests do; the caller installs it).
void GEO_FillObjectHooks(ObjectHooks* hooks);
