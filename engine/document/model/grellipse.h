// grellipse.h: the geometry of ellipses, threads and half threads (types
// 5-7): segment points from angles, sorting, splitting and merging arc
// segments, arc length, and arcs as cubic Bezier segments.
//
// Angles are degrees on the unrotated, untilted circle. The point at angle p
// is the centre plus the rotation by the object's rotation of
// (radius cos p, radius sin(tilt) sin p); z is always 0.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

constexpr double kDegToRad = 0.01745329252;
constexpr double kRadToDeg = 57.295779513;
// Control points of a quarter arc lie this fraction of the radius along the tangents.
constexpr double kQuarterArcConstant = 0.552276;

// The 73 (cos, sin) pairs for 0, 5, ..., 360 degrees rounded to 4 places.
struct FiveDegreeEntry {
  double cos, sin;
};
const FiveDegreeEntry* FiveDegreeTable();

// The point at angle (degrees) of the ellipse of these parameters.
FloatPoint3D EllipsePointAt(const FloatPoint3D* centre, double rotation, double tilt, double radius,
                            double angle);

void RecomputeEllipseGeometry(GrObjectHandle obj);
void SortEllipseSegments(GrObjectHandle obj);
int SplitEllipseAtProjectionAngles(const ViewEntry* view, GrObjectHandle obj);
int MergeJoinableEllipseSegments(GrObjectHandle obj);
int32_t CountJoinableEllipseSegments(GrObjectHandle obj, int32_t index, bool compareShadow);
bool EllipseRangeIsContinuous(double a, double b, GrObjectHandle obj);
// 1-based index of the segment containing the angle, 0 when none.
int32_t FindEllipseSegment(GrObjectHandle obj, double angle);
double EllipseArcLength(double startAngle, double endAngle, double radius, double tilt);

// The four points of a cubic: start, two controls, end.
struct BezierQuad {
  FloatPoint3D p0, c1, c2, p3;
};
BezierQuad EllipseQuarterToBezier(double rotation, double tilt, double startAngle, double radius,
                                  const FloatPoint3D* centre);
// An arc of at most 90 degrees.
BezierQuad EllipseArcToBezier(double rotation, double tilt, double startAngle, double endAngle,
                              double radius, const FloatPoint3D* centre);
// One stretch of a band of changing width along the arc; false for a stretch
// under 5 degrees.
bool ArcBandToBezier(GrObjectHandle obj, FloatPoint out[8], double current, double startAngle,
                     double endAngle, double startWidth, double endWidth);
// Appends the arc a..b as Bezier nodes to *path (making the path unless
// continuing).
int AppendArcToPath(GrObjectHandle* path, GrObjectHandle ellipse, bool continuing, double a,
                    double b);
// One closed Bezier path from the ellipse's segments (not linked).
int ConvertEllipseArcsToPath(GrObjectHandle* path, GrObjectHandle ellipse);

// Lowers *b to the next multiple of 90 above a (a truncated to a whole
// degree first) when that is below *b.
void ClampToNextQuadrant(double a, double* b);
