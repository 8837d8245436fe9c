// dgltransformcopy.h: copies of curves carried between frames, into and out
// of the parameter plane of planar faces, and the exact 3D curves of
// constant-parameter lines on cones, cylinders, extrusions and ruled
// surfaces.
//
// A frame is an origin O and axes X, Y, Z (not necessarily unit or
// orthogonal). The map F2^-1 * F1 takes coordinates measured in frame 2
// and re-uses them as coordinates in frame 1: with frame 1 the world frame
// it takes world coordinates into frame 2, with frame 2 the world frame it
// places frame-1 coordinates in the world.
#pragma once

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

// Keeps all three coordinates; every other mode flattens the copy onto
// z = 0, as planar parameter spaces need.
constexpr int kDglCopyKeepZ = 2;

// A new curve carried by F2^-1 * F1, with the input's range and reversed
// flag; null after error 9009 when frame 2 cannot be inverted (8010 for a
// NURBS curve) or the kind is unknown, and null for a conic whose plane
// stands on the flattening plane.
dglCurve* dglCurveTransformCopy(int mode, const dglCurve* curve, const double origin1[3],
                                const double X1[3], const double Y1[3], const double Z1[3],
                                const double origin2[3], const double X2[3], const double Y2[3],
                                const double Z2[3]);
// For a plane: the curve in the plane's own coordinates (x, y the plane's
// u, v; z = 0); null for other surfaces.
dglCurve* dglCurveToPlane(const dglSurface* surface, const dglCurve* curve);
// A curve given in the plane's own coordinates carried into the world.
// The surface must be a plane (not checked: callers pass planes only).
dglCurve* dglCurveFromPlane(const dglSurface* surface, const dglCurve* curve);
// The exact 3D curve of a parameter-space line of constant u (a line) or,
// on cones and cylinders, of constant v (a circle over [uA, uB], reversed
// when uA > uB); null for other lines, other kinds, or a failed evaluation.
dglCurve* dglCurveFromParameterLine(const dglSurface* surface, const dglCurve* psCurve);
