// dglfaceprep.h: face-level preparation before tessellation or writing:
// the frame of a plane the data left open, and the surface's parameter
// ranges fitted to the face's boundary.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"

// Makes a face as read ready for tessellation: the frame of a plane the
// data left open is fitted to its boundary (error 9063 when it cannot be),
// then its loops are repaired into closed chains with an edge on every
// coedge (dglloopedges.h). 0, or -1 without a surface or when that fails.
// The shape preparation runs it on every face before tessellating it.
int dglFaceCheck(dglFace* face);
// Fits the frame of a plane surface to a closed point list (the last point
// repeats the first): centre at the first point, normal from the fan of
// triangles over the points, axisX towards the point farthest from the
// first, axisY of the same length. -1 for collinear points.
int dglPlaneFromPoints(int32_t pointCount, const double* points, dglSurface* surface);
// Fits the frame of the face's plane (kDglSurfacePlaneFramePending) to its
// first loop's edges, tessellated in order into one closed point list.
// -1 when a loop has no coedges, a coedge already has a parameter-space
// curve, an edge curve cannot be tessellated, or the points are too few
// or collinear.
int dglFacePlaneFromBoundary(dglFace* face);
// Gives every coedge with a primary parameter-space curve a secondary one
// on the face's secondary surface, held by the coedge. -1 as soon as a
// coedge already has one or a conversion fails (those made stay).
int dglFaceMakeSecondaryPSCurves(dglFace* face);
// Gives the face a NURBS form as its secondary surface, with its boundary
// on it, for writers that store only NURBS geometry (they swap the
// surfaces afterwards). 0 when done or when the face's surface (or its
// secondary one) is already NURBS; -1 without a surface or when no form
// or boundary can be made (the trial is then undone).
int dglFaceMakeNurbForm(dglFace* face);
// Sets the surface's ranges to the exact box of the primary
// parameter-space curves of the outer (and unknown) loops, once: the
// result is kept until the boundary changes. Nothing to do (0) for a face
// with its default loop, without surface, or already fitted; error 9028
// and -1 when no curve gives a box.
int dglFaceSetSurfaceRangeFromPS(dglFace* face);
