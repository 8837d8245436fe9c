// dnrbprimitive.h: exact rational NURBS forms of circular arcs and of the
// analytic surfaces (bilinear patches, ruled surfaces, extrusions,
// cylinders, cones, spheres, tori and surfaces of revolution).
//
// Arcs are rational quadratics of at most a quarter turn per segment,
// parametrised on [0, 1] whatever their angles. Angles are in radians and
// measured in the local xy plane from +x toward +y; an end below the start
// runs on through a full turn (3pi/2 to pi/2 spans pi).
//
// Each surface creator returns a new surface with its closure flags set
// (factor 0.00001), or null after a numbered error at level 1 for input it
// cannot build, without allocating anything.
#pragma once

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"

// Order 3 and 2s + 4 knots: 0, 0, 0, i/s twice for i = 1..s-1, 1, 1, 1,
// with s the number of segments (1 up to a quarter turn, ..., 4 above three
// quarters).
dnrbKnotVector* dnrbKnotVectorCreateArc(double start, double end);
// The 2s + 1 homogeneous points of the arc of the radius about the origin
// in the xy plane; the last ends exactly at the end angle.
dnrbControlPolygon* dnrbControlPolygonCreateArc(double radius, double start, double end);
// The arc placed in the frame (centre, xAxis, yAxis, the unit normal of the
// two; their unnormalised cross product when it has length 0).
dnrbControlPolygon* dnrbControlPolygonCreateArcInFrame(const double centre[3],
                                                       const double xAxis[3],
                                                       const double yAxis[3], double radius,
                                                       double start, double end);
// The profile turned about the local y axis over the angles: row i holds
// the profile turned to arc point i (+x moving toward -z as the angle
// grows), column j the turns of profile point j. Angle 0 leaves the profile
// in place; points on the axis stay put.
dnrbControlNet* dnrbControlNetRevolve(const dnrbControlPolygon* profile, double start,
                                      double end);

// The patch with corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1), order 2
// both ways, not rational.
dnrbSurface* dnrbSurfaceCreateBilinear(const double p00[3], const double p10[3],
                                       const double p01[3], const double p11[3]);
// The surface between two curves of the same order, knots and point count
// (u along the curves, v from the first to the second), rational as the
// first; null when they are not compatible.
dnrbSurface* dnrbSurfaceCreateRuled(const dnrbCurve* first, const dnrbCurve* second);
// The curve swept along D from d0 * D to d1 * D (u along the curve).
dnrbSurface* dnrbSurfaceCreateExtrusion(const dnrbCurve* curve, const double D[3], double d0,
                                        double d1);
// point + radius * (cos u * axisX + sin u * axisY) + v * height * axisZ over
// the angles (u the arc parameter on [0, 1], v on [0, 1]). 8015 for equal
// angles.
dnrbSurface* dnrbSurfaceCreateCylinder(const double point[3], const double axisX[3],
                                       const double axisY[3], const double axisZ[3],
                                       double radius, double height, double start, double end);
// The same with the radius going from radius0 at v = 0 to radius1 at v = 1;
// a zero radius makes an apex column. 8013 for equal angles or both radii 0.
dnrbSurface* dnrbSurfaceCreateCone(const double point[3], const double axisX[3],
                                   const double axisY[3], const double axisZ[3], double radius0,
                                   double radius1, double height, double start, double end);
// point + radius * (cos v cos u * axisX + cos v sin u * axisY + sin v * axisZ):
// u the longitude, v the latitude. 8014 for equal angles in either direction.
dnrbSurface* dnrbSurfaceCreateSphere(const double point[3], const double axisX[3],
                                     const double axisY[3], const double axisZ[3], double radius,
                                     double uStart, double uEnd, double vStart, double vEnd);
// With R = |majorAxisX| and the tube point T(v) = minorRadius * (cos v *
// minorAxisX + sin v * minorAxisY): point + (rho / R) * (cos u * majorAxisX +
// sin u * majorAxisY) + (T . majorAxisZ) * majorAxisZ, where rho = R *
// majorScale + T . majorAxisX / R. minorAxisZ is not used. 8016 for equal
// angles or a zero majorAxisX.
dnrbSurface* dnrbSurfaceCreateTorus(const double point[3], const double majorAxisX[3],
                                    const double majorAxisY[3], const double majorAxisZ[3],
                                    const double minorAxisX[3], const double minorAxisY[3],
                                    const double minorAxisZ[3], double majorScale,
                                    double minorRadius, double uStart, double uEnd, double vStart,
                                    double vEnd);
// The profile curve (its knots and polygon) turned right-handedly about the
// axis line through axisPoint along axisDirection over the angles; angle 0
// is the profile itself, measured from the reference direction. u runs
// along the turn, v along the profile. 8033 for equal angles, a zero
// direction or parallel directions; null (after 8009) when the frame of the
// two directions cannot be inverted. A profile polygon that disagrees with
// its knots is 8033 too.
dnrbSurface* dnrbSurfaceCreateRevolve(const double axisPoint[3], const double axisDirection[3],
                                      const double referenceDirection[3],
                                      const dnrbKnotVector* profileKnots,
                                      const dnrbControlPolygon* profile, double start,
                                      double end);
