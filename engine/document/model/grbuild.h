// grbuild.h: constructors of every object type.
//
// A constructor allocates the record with NewObject, fills the type's fields
// and first point records, sets the line-end bytes (from the current
// document's "lineprefs" through ApplyDocLineEnds; raster images, text
// blocks and callouts take 1, 0, 4, 0 and meshes keep 0), recomputes the
// bounding box and returns the handle, or null when memory runs out (what
// was partly built is freed first). The new object is linked nowhere.
//
// Pens by size: the rectangle, polygon and ellipse constructors take the
// document's thick and thin pens (ObjDocProcs thickPen / thinPen) for the
// object's diameter or with no size.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// Line-end bytes from the current document, or 1, 0, 4, 0 without one.
void ApplyDocLineEnds(GrObjectHandle obj);

GrObjectHandle NewInfoNodeObject();
GrObjectHandle NewGroupObject();
// A polyline with one segment from start to end.
GrObjectHandle NewLineObject(const FloatPoint3D* start, const FloatPoint3D* end,
                             const SegmentStyle* style);
// Inserts one PathSegment (selected 0) ending at point before index (types 1-4).
int InsertPolylinePoint(const FloatPoint3D* point, const SegmentStyle* style, GrObjectHandle obj,
                        int32_t index);
// Corners in drawing order; the last segment returns to the first corner.
GrObjectHandle NewRectangleObject(const FloatPoint3D corners[4], int32_t lineStyle, int32_t shadow);
// A rectangle drawn in one style: what NewRectangleObject and then setting
// every side's style to it make, without the side block the thick and thin
// pens need in between (a block and its extras made and disposed, whose
// two master entries are never handed out again).
GrObjectHandle NewRectangleObjectInStyle(const FloatPoint3D corners[4], const SegmentStyle& style);
// Null for a radius below 0.0001 in magnitude or fewer than 3 vertices.
GrObjectHandle NewRegularPolygonObject(const FloatPoint3D* centre, int32_t vertexCount,
                                       const FillSpec* fill, int32_t lineStyle, int32_t shadow,
                                       double radius, double tilt, double rotation);
// An ellipse or elliptical arc cut at the view's seven angles; an arc whose
// start is not below its end wraps through 360.
GrObjectHandle NewEllipseObject(const ViewEntry* view, const FloatPoint3D* centre,
                                int32_t lineStyle, int32_t shadow, double radius, double tilt,
                                double rotation, double startAngle, double endAngle);
// NewEllipseObject drawn in one style (as NewRectangleObjectInStyle).
GrObjectHandle NewEllipseObjectInStyle(const ViewEntry* view, const FloatPoint3D* centre,
                                       const SegmentStyle& style, double radius, double tilt,
                                       double rotation, double startAngle, double endAngle);
// Inserts one ArcSegment before index; its points follow later
// (RecomputeEllipseGeometry).
int InsertEllipseSegment(GrObjectHandle obj, int32_t index, double startAngle, double endAngle,
                         const SegmentStyle* style);
GrObjectHandle NewThreadObject(const ViewEntry* view, const FloatPoint3D* centre, double radius,
                               double tilt, double rotation);
GrObjectHandle NewHalfThreadObject(const ViewEntry* view, const FloatPoint3D* centre,
                                   double radius, double tilt, double rotation);
// One node. Null start or c1 are left zero; without c2 and end the node is an
// open end (kind -1). Kind -2 decides: 1 when c2 equals end, else 0.
GrObjectHandle NewBezierObject(const FloatPoint3D* start, int32_t startKind, const FloatPoint3D* c1,
                               const FloatPoint3D* c2, const FloatPoint3D* end,
                               const SegmentStyle* style, int32_t kind);
// n zeroed nodes; bounds not computed.
GrObjectHandle NewEmptyBezierObject(int32_t nodeCount);
// Index 0x7FFF appends; a null c1 is the path's current end point.
int InsertBezierPoint(GrObjectHandle obj, int32_t index, const SegmentStyle* style, int32_t kind,
                      const FloatPoint3D* c1, const FloatPoint3D* c2, const FloatPoint3D* end);
int InsertBezierPoint2D(GrObjectHandle obj, int32_t index, const FloatPoint* c1,
                        const SegmentStyle* style, int32_t kind, const FloatPoint* c2,
                        const FloatPoint* end);
constexpr int32_t kAppendIndex = 0x7FFF;
// A pixel map of width x height of the pixel type is made when both are
// above 0; otherwise no pixel map and no bounds.
GrObjectHandle NewRasterObject(const FloatPoint3D* position, const FloatBounds* box, int32_t width,
                               int32_t height, int pixelType, double hRes, double vRes);
// A text block; the layout is the text objects' hook (ObjectHooks::layoutText).
GrObjectHandle NewTextObject(const FloatPoint3D* position, const FloatBounds* box,
                             const char16_t* text, const TextAttributes* attrs);
// The same with the text's characters counted (no terminating zero needed;
// `length` characters of `text`, which holds no zero).
GrObjectHandle NewTextObjectOfLength(const FloatPoint3D* position, const FloatBounds* box,
                                     const char16_t* text, int32_t length,
                                     const TextAttributes* attrs);
// A text object made in two steps, for a maker that places many texts in a
// list first and makes them afterwards one after the other (the CGM reader:
// the making code then stays hot across a drawing's texts). The shell is
// the text object's record alone, taking its object id as NewTextObject
// would take it: it has no text yet (its fields are a new record's), and
// nothing but linking it and FinishTextObjectOfLength may touch it. The
// second step makes of it, in place, what NewTextObjectOfLength makes with
// the same arguments, to the bit. 0 or kErrMemory; after a failure the
// object holds what was made so far and its maker deletes it (unlinked
// first when linked).
GrObjectHandle NewTextObjectShell();
int FinishTextObjectOfLength(GrObjectHandle shell, const FloatPoint3D* position,
                             const FloatBounds* box, const char16_t* text, int32_t length,
                             const TextAttributes* attrs);
// What texts made in one set of attributes at the origin without a box
// (a reader's texts of one style, made back to back) are made with, worked
// out once for all of them: the attributes, and for texts of one run on one
// line their run's style as the text engine makes and lays them out
// (TEShortStyle). The attributes are the caller's, kept while the record
// is used.
struct TextMaking {
  const TextAttributes* attrs = nullptr;
  bool shortWay = false;  // false: every text is made as FinishTextObjectOfLength makes it
  TEShortStyle style;
};
// Works out *out for `attrs`. 0, or kErrMemory (*out then holds nothing and
// its texts are made as FinishTextObjectOfLength makes them).
int PrepareTextMaking(const TextAttributes* attrs, TextMaking* out);
// Gives back what a making holds; its texts are made the long way after.
void ReleaseTextMaking(TextMaking* m);
// FinishTextObjectOfLength(shell, origin, null, text, length, m.attrs),
// the same to the bit and with the same failures, in the making's worked
// out style where it stands.
int FinishTextObjectInMaking(GrObjectHandle shell, const TextMaking& m, const char16_t* text,
                             int32_t length);
GrObjectHandle NewMeshObject(int32_t vertexCount, int32_t triangleCount, const SegmentStyle* style);
// True when one of the mesh's structure records carries both bits 0x1 and
// 0x100: its writer withdrew the mesh, and a reader drops it instead of
// preparing it. False for an object that is no mesh.
bool MeshHasMarkedStructure(GrObjectHandle mesh);
GrObjectHandle NewCalloutObject(int32_t styleKey);

// The attribute defaults of a new text (paragraph style 1, default font,
// 12 pt, automatic line spacing, left aligned, vertical alignment 4, no
// frame, black text).
void InitTextAttributes(TextAttributes* out);

// Arc clipping of the ellipse constructor: true when the arc a..b (wrapping
// when a is not below b) overlaps the range c..d.
bool ArcOverlapsRange(double a, double b, double c, double d);
// Appends the part of the arc a..b inside c..d (see the constructor).
int AddEllipseArcRange(GrObjectHandle obj, const SegmentStyle* style, double a, double b, double c,
                       double d);
