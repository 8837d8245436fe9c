// grtransform.h: moving objects by an offset and running them through the
// current transform.
//
// A move adds an offset to every stored coordinate; a transform runs every
// point through the current Matrix3 (2D: x and y, z kept) or, with the 3D
// flag, through the current Matrix4 with the perspective divide. Both walkers
// enter a layer only when it is visible and unlocked (or when asked to enter
// every layer), take members that are selected (or every member), never
// touch an object with a non-zero edit lock, and recompute the boxes they
// change.
//
// Ellipses (types 5-7) stay ellipses: a similarity (rotation, uniform scale,
// mirror) gives new angles and radius; a circle keeps rotation 0 and takes
// the rotation into its segment angles instead, so the arc 0..90 of a circle
// rotated by 30 degrees is the arc 30..120. Any other linear part (a
// non-uniform scale, a shear) rebuilds the ellipse as the exact image
// ellipse: centre, major axis and the ratio of the axes are those of the
// image, and every segment keeps its stretch of the outline.
//
// Rasters: a pure translation moves the position only; any other transform
// resamples the pixel map (unless EngineStateFlags has kEngKeepRasterPixels)
// and the box becomes the bounds of the transformed corners.
//
// What hangs at an object follows it: hotspot regions, the centres and
// paths of its animations (through the animation hooks; a layer's own
// animation centres move after its members), the model view of groups
// (moves only with kMoveModelViews; transforms always, TransformModelView),
// and a transformed callout lays label and shape out again at its leader's
// end in its style (resolved in the current document) unless
// kXformKeepSpecial.
//
// Memory: a flat path (its depths not kept) needs memory for them once an
// edit takes a point off z = 0, which only a move along z or a 3D transform
// does. Such an edit finds the depths of every path it would take off
// z = 0 before it changes any object: refused, it returns kErrMemory with
// every object as it was. A move needs no other memory, so a move in the
// plane cannot fail (MoveObjectInPlane says so where it is called). A
// transform can still be refused by a text (its 3D matrix, its layout), a
// raster (its resampled pixels) or an ellipse (room for its split arcs, its
// placed points, the finish of its angles and pens); the walk then goes on
// with the others and returns the first refusal, the refused object left
// as its transform below says. An object the matrix cannot take (an ellipse
// collapsed to a point, a raster without pixels, a text whose layout cannot
// be measured) is left as it was and is no refusal: only memory is.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

// Move options.
constexpr int32_t kMoveGeometry = 0x1;      // points, bounds, hotspot region, animations
constexpr int32_t kMoveFill = 0x2;          // the fill's reference points
constexpr int32_t kMoveModelViews = 0x10;   // also shift the model view of groups
constexpr int32_t kMoveAllLayers = 0x100;   // enter hidden and locked layers too
constexpr int32_t kMove3DWhole = 0x200;     // a 3D group (or its child) shifts its model view only

// Transform options.
constexpr int32_t kXformGeometry = 0x1;
constexpr int32_t kXformFill = 0x2;
constexpr int32_t kXformAllLayers = 0x100;
constexpr int32_t kXformKeepSpecial = 0x400;  // texts, rasters, animations and callout layout left alone

// Moves the live members of the list from first (see the header essay). The
// context is handed on to the children unchanged. 0, or kErrMemory when a
// path the move takes off z = 0 found no memory for its depths: then no
// object of the list has moved.
[[nodiscard]] int MoveObjects(GrObjectHandle first, bool selectedOnly, void* context, int32_t options,
                              double dx, double dy, double dz);
// Moves one object and all its children: 0, or kErrMemory with none of
// them moved, as MoveObjects.
[[nodiscard]] int MoveObject(GrObjectHandle obj, double dx, double dy, double dz, void* context,
                             int32_t options);
// The same moves in the plane (dz 0): no point leaves its z, so no memory
// is needed and they cannot fail.
void MoveObjectsInPlane(GrObjectHandle first, bool selectedOnly, void* context, int32_t options, double dx,
                        double dy);
void MoveObjectInPlane(GrObjectHandle obj, double dx, double dy, void* context, int32_t options);
// The stored points of one type family (no bounds, no children).
// Types 1-4: 0, or kErrMemory when a move along z found no memory for the
// path's depths (the path then unchanged).
int MovePathGeometry(GrObjectHandle obj, double dx, double dy, double dz);
void MoveArcGeometry(GrObjectHandle obj, double dx, double dy, double dz);     // types 5-7
void MoveBezierGeometry(GrObjectHandle obj, double dx, double dy, double dz);  // type 8
void MoveTextGeometry(GrObjectHandle obj, double dx, double dy, double dz);    // type 10
void MoveRasterGeometry(GrObjectHandle obj, double dx, double dy, double dz);  // type 12

// Transforms the live members of the list through the current transform.
// 0, or the first refusal (see the header essay): kErrMemory with no
// object changed when a path the 3D transform takes off z = 0 found no
// memory for its depths; otherwise the status of the first text, raster or
// ellipse refused, the others transformed.
[[nodiscard]] int TransformObjects(const ViewEntry* view, GrObjectHandle first, bool selectedOnly, bool use3D,
                                   int32_t options);
// Transforms one object and its children: 0 or the first refusal, as
// TransformObjects.
[[nodiscard]] int TransformObject(const ViewEntry* view, GrObjectHandle obj, bool use3D, int32_t options);
// 0, or kErrMemory when a 3D transform takes a point off z = 0 and the
// path's depths find no memory (the path then unchanged).
int TransformPathGeometry(GrObjectHandle obj, bool use3D);
void TransformBezierGeometry(GrObjectHandle obj, bool use3D);
void TransformMeshGeometry(GrObjectHandle obj, bool use3D);
// 0, or the status of a refusal: refused room for its split arcs (a
// rebuilt ellipse) or its placed points (3D), the ellipse is as it was;
// refused a finish (a circle's rotation taken into its angles, a mirrored
// thread's pens, a split at the view's projection angles), it has its new
// outline without that finish.
int TransformArcGeometry(const ViewEntry* view, GrObjectHandle obj, bool use3D);
// 0, or kErrMemory when a 3D transform leaves a matrix that needs a block
// of its own and none can be had (the text is then unchanged).
int TransformTextGeometry(GrObjectHandle obj, bool use3D);
// 0, or the resampling status (the object is then unchanged).
int TransformRasterGeometry(GrObjectHandle obj, bool use3D);

// Coincidence within the view's point tolerance (DOC_ViewGlobals).
bool PointsCoincide(const FloatPoint* a, const FloatPoint* b);
bool PointsCoincide3D(const FloatPoint3D* a, const FloatPoint3D* b);
void RoundPointTo4Places(FloatPoint* point);

// False for the identity, a rotation with uniform scale or its mirror
// (1e-7), and a diagonal matrix whose two scales differ by under 0.0001.
bool MatrixDistortsCircles(const Matrix3* m);
// The angle (degrees, 4 places) of the image of the ellipse's major axis
// under the current Matrix3, and whether the transform mirrors it.
void RotationOfMatrix(GrObjectHandle ellipse, double* angle, bool* mirrored);
// Every segment [a, b] becomes [360 - b, 360 - a].
void MirrorEllipseAngles(GrObjectHandle ellipse);
// Turns a circle by x degrees through its segment angles (rotation 0). 0,
// or the status of a refusal: refused room for more segments, the circle
// keeps its rotation and segments (the same outline); refused the split at
// the view's angles, it is turned but not split.
int RotateCircleSegments(const ViewEntry* view, GrObjectHandle circle, double x);
// Thick pen below 180 degrees for threads, thin above (half threads the
// other way round), for the diameter. 0, or kErrMemory when the second
// pen found no room (no segment has it then).
int SetThreadHalfPens(GrObjectHandle obj);
// Type 5 under a transform that does not keep circles round. 0, or the
// status of a refusal: refused room for the split arcs, the ellipse is as
// it was; refused the split at the view's angles, it is rebuilt unsplit.
int RebuildTransformedEllipse(const ViewEntry* view, GrObjectHandle obj);
