// dglsurface.h: analytic surfaces: creation, parameter ranges with their
// closure and pole flags, points and normals, copies and transforms of the
// surface record of dglgeom.h.
//
// A surface maps (u, v) to a point. Its normal follows the orientation of
// its own parameterisation (Tu x Tv for the kinds that have one); the
// reversed flag (kDglSurfaceReversed) says which side the face uses and is
// not applied by evaluation, while kDglSurfaceNegateNormal is. Radii are
// carried by the lengths of the frame axes, so one frame describes circular
// and elliptic sections alike.
//
// Ranges: every creator that has what it needs ends by setting the natural
// ranges (kind table in dglSurfaceSetRange). A given range close to the
// natural one is snapped onto it, so that files written with a few digits
// still give closed surfaces; what counts as closed, or as a pole, is
// decided there once and kept in the flags for tessellation to read.
//
// The swept kinds (extrude, revolve, ruled) hold counted curves; until
// those are set their ranges stay unset and evaluation fails with -1.
// Failures are numbered errors (dpgError) that leave the inputs unchanged.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"

// Flag bits beyond the reversed, plane-pending and boundary-range bits of
// dglgeom.h.
constexpr uint32_t kDglSurfaceOffset = 0x00000004;        // points move by offset
constexpr uint32_t kDglSurfaceNegateNormal = 0x00000008;  // normals are negated
constexpr uint32_t kDglSurfaceNaturalU = 0x00000010;
constexpr uint32_t kDglSurfaceTrimmedU = 0x00000020;
constexpr uint32_t kDglSurfaceNaturalV = 0x00000040;
constexpr uint32_t kDglSurfaceTrimmedV = 0x00000080;
constexpr uint32_t kDglSurfaceStraightU = 0x00000100;  // lines of constant v are straight
constexpr uint32_t kDglSurfaceClosedU = 0x00000200;
constexpr uint32_t kDglSurfacePoleUStart = 0x00000400;
constexpr uint32_t kDglSurfacePoleUEnd = 0x00000800;
constexpr uint32_t kDglSurfaceStraightV = 0x00001000;  // lines of constant u are straight
constexpr uint32_t kDglSurfaceClosedV = 0x00002000;
constexpr uint32_t kDglSurfacePoleVStart = 0x00004000;
constexpr uint32_t kDglSurfacePoleVEnd = 0x00008000;

// Kind data. Cylinders, planes and spheres use the frame alone; a cone
// adds its radius factor scale0 + scale1 * v and the v of its apex.
struct dglFrameData {
  double centre[3], axisX[3], axisY[3], axisZ[3];
};
struct dglConeData {
  double centre[3], axisX[3], axisY[3], axisZ[3];
  double scale0, scale1, apexV;
};
// The swept kinds begin with their counted curves, as dglSweptData.
struct dglExtrudeData {
  dglCurve* curve;
  double direction[3];
};
struct dglRevolveData {
  dglCurve* curve;
  double axisPoint[3];
  double axisDirection[3];  // unit, unless given as zero
  double planeNormal[3];    // unit normal of the profile's plane
  uint8_t profileCrossesAxis;
};
struct dglRuledData {
  dglCurve* curve1;
  dglCurve* curve2;
};
// The major axes scale with the major radius, the minor ones with the
// minor radius; both Z axes are units. ratio is 2 for a ring torus, else
// +-R/r, the cosine of v where the spindle's tube meets the axis.
struct dglTorusData {
  double centre[3];
  double majorAxisX[3], majorAxisY[3], majorAxisZ[3];
  double minorAxisX[3], minorAxisY[3], minorAxisZ[3];
  double unitMajorX[3], unitMajorY[3];
  double ratio;
};

// Creators. Axes may each be null: a missing axis is the unit cross product
// of the other two (given) axes, scaled as stated; a given axis is scaled
// as it stands (see dglFrameAxis).
// axisX, axisY scaled by radius; axisZ by height. The radius factor runs
// from c at v = 0 to d at v = 1.
dglSurface* dglSurfaceCreateCone(const double centre[3], const double* axisX, const double* axisY,
                                 const double* axisZ, double radius, double height, double c,
                                 double d);
dglSurface* dglSurfaceCreateCylinder(const double centre[3], const double* axisX,
                                     const double* axisY, const double* axisZ, double radius,
                                     double height);
// Holds the curve (may be null: set it later); direction scaled by length.
dglSurface* dglSurfaceCreateExtrusion(dglCurve* curve, const double direction[3], double length);
struct dnrbSurface;
// A surface owning the record; null record: error 9053, null.
dglSurface* dglSurfaceCreateNurb(dnrbSurface* nurbs);
// Without a centre the frame is left zero and kDglSurfacePlaneFramePending
// set: the face's boundary will give it (dglFacePlaneFromBoundary).
dglSurface* dglSurfaceCreatePlane(const double* centre, const double* axisX, const double* axisY,
                                  const double* axisZ);
dglSurface* dglSurfaceCreateRevolve(dglCurve* curve, const double axisPoint[3],
                                    const double axisDirection[3]);
dglSurface* dglSurfaceCreateRuled(dglCurve* curve1, dglCurve* curve2);
dglSurface* dglSurfaceCreateSphere(const double centre[3], const double* axisX,
                                   const double* axisY, const double* axisZ, double radius);
// A major radius of exactly 0 makes a sphere of the minor radius.
dglSurface* dglSurfaceCreateTorus(const double centre[3], const double* majorX,
                                  const double* majorY, const double* majorZ, double majorRadius,
                                  const double* minorX, const double* minorY,
                                  const double* minorZ, double minorRadius);
// Replace a swept kind's curve (released; the new one is held) and set the
// ranges again. -1 for a surface of another kind.
int dglSurfaceSetExtrusionCurve(dglSurface* surface, dglCurve* curve);
int dglSurfaceSetRevolveCurve(dglSurface* surface, dglCurve* curve);
int dglSurfaceSetRuledCurve1(dglSurface* surface, dglCurve* curve);
int dglSurfaceSetRuledCurve2(dglSurface* surface, dglCurve* curve);

// Mode bits of dglSurfaceSetRange.
constexpr uint32_t kDglRangeU = 0x01;
constexpr uint32_t kDglRangeV = 0x02;
// End comparisons count only ranges that lie inside the natural one.
constexpr uint32_t kDglRangeOneSided = 0x04;

// Sets the u and/or v range (the natural one where the range is null) and
// recomputes that direction's natural, trimmed, closure and pole flags.
// -1 with error 9054 for an unknown kind; -1 for a swept kind without its
// curves.
int dglSurfaceSetRange(dglSurface* surface, uint32_t mode, const double* uRange,
                       const double* vRange);
int dglSurfaceSetRangeU(dglSurface* surface, const double* uRange);
int dglSurfaceSetRangeV(dglSurface* surface, const double* vRange);
int dglSurfaceSetRanges(dglSurface* surface, const double* uRange, const double* vRange);
void dglSurfaceGetRanges(const dglSurface* surface, double uRange[2], double vRange[2]);
void dglSurfaceGetInfo(const dglSurface* surface, uint32_t* flags, double uRange[2],
                       double vRange[2]);
// Stores both as given, without any check (for readers that carry them).
void dglSurfaceSetInfo(dglSurface* surface, uint32_t flags, const double uRange[2],
                       const double vRange[2]);
int dglSurfaceIsForward(const dglSurface* surface);
void dglSurfaceReverse(dglSurface* surface);
// 0 clears the offset flag; any other distance is stored and sets it.
void dglSurfaceSetOffset(dglSurface* surface, double distance);

// The point at (u, v): 0, or -1 (error 9055 for an unknown kind, 9056 when
// an offset surface has no normal there).
int dglSurfaceGetPoint(const dglSurface* surface, const double uv[2], double out[3]);
// The unit normal at (u, v) (a zero normal is returned as it is): 0 or -1
// (error 9057 for an unknown kind).
int dglSurfaceGetNormal(const dglSurface* surface, const double uv[2], double out[3]);

// A new surface of the same kind, flags, ranges and offset, its curves
// copied, transformed by the row-vector matrix when one is given; null
// for an unknown kind or a swept kind without its curves.
dglSurface* dglSurfaceCopy(const dglSurface* surface, const double* transform);
// Transforms the kind data in place unless the flags share a bit with
// `marker`, then adds the marker bits (a shared surface moves once). An
// offset scales with the mean of the matrix's axis scales. An unknown kind:
// error 9061.
void dglSurfaceTransform(dglSurface* surface, const double transform[16], uint32_t marker);
// A new surface of kind nurb covering the surface's ranges (a closed
// angular direction over exactly one turn), with its reversed flag and
// offset; null for nurb and unknown kinds or when a part has no form.
dglSurface* dglSurfaceNurbForm(const dglSurface* surface);
// Recomputes the revolve's profile-plane normal from eight samples of the
// profile, and whether the profile crosses the axis.
void dglRevolveSetPlaneNormal(dglSurface* surface);
