// dglmarkup.h: markups (notes, balloons, dimensions, tolerances, datum
// labels...) and their leaders with arrow heads.
//
// A markup is drawn one of four ways, the draw type in its kind word:
// floating markups carry only a text, placed by the viewer; planar and
// screen markups carry a polyform in the shape's octree with two levels at
// distance 0, the leader level (kind 0) and the text level (kind 1). A
// planar markup's plane normal lives in the leader level's reference
// point, so that it travels with the polyform through copies.
//
// Leaders are kept as given (point lists, or counted curves) until the
// markup is tessellated; tessellation turns them into lines and arrow
// heads in the leader level and consumes them.
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglgeom.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglproperty.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"

struct dglShell;

// The kind word: type in bits 0-7, draw type in bits 8-11, the point's
// validity, the placement of floating markups in bits 16-19; transform
// marker bits above.
enum : uint32_t {
  DGL_MARKUP_NOTE = 0,
  DGL_MARKUP_BALLOON = 1,
  DGL_MARKUP_SET_DATUM = 2,
  DGL_MARKUP_SYMBOL = 3,
  DGL_MARKUP_SURFACE_FINISH = 4,
  DGL_MARKUP_TOLERANCE = 5,
  DGL_MARKUP_DIMENSION = 6,
  DGL_MARKUP_DATUM_PLANE_LABEL = 7,
  DGL_MARKUP_DATUM_CURVE_LABEL = 8,
  DGL_MARKUP_DATUM_POINT_LABEL = 9,
  DGL_MARKUP_DATUM_AXIS_LABEL = 10,
  DGL_MARKUP_DATUM_CSYS_LABEL = 11,
  DGL_MARKUP_DATUM_COSMETIC_LABEL = 12,
  DGL_MARKUP_MACHINED_SURFACE_FINISH = 13,
  DGL_MARKUP_UNMACHINED_SURFACE_FINISH = 14,
};
constexpr uint32_t kDglMarkupTypeMask = 0xff;
constexpr uint32_t kDglMarkupDrawMask = 0xf00;
constexpr uint32_t kDglMarkupFloating = 0x000;
constexpr uint32_t kDglMarkupPlanar = 0x100;
constexpr uint32_t kDglMarkupPlacement = 0x200;
constexpr uint32_t kDglMarkupScreen = 0x300;
constexpr uint32_t kDglMarkupPointValid = 0x8000;
constexpr int kDglMarkupPlacementShift = 16;
constexpr uint32_t kDglMarkupPlacementMask = 0xf0000;

// Level kinds of a markup's polyform.
constexpr uint8_t kDglLeaderLod = 0;
constexpr uint8_t kDglTextLod = 1;

// Leader types.
constexpr uint8_t kDglLeaderStandard = 0;  // a point list
constexpr uint8_t kDglLeaderCurve = 1;     // a counted curve

struct dglLeader {
  dappAppearance* appearance;  // colour of the line and its arrows; shared
  double* points;              // standard: owned x, y, z triples
  dglCurve* curve;             // curve: counted
  int32_t pointCount;
  float endSize;               // width of an arrow head; 0: not set
  uint8_t endLengthFactor;     // head length in 64ths of endSize
  uint8_t end0Type, end1Type;  // arrow shapes at the first and last point
  uint8_t type;
};

struct dglMarkup {
  dglMarkup* next;
  dglShell* shell;
  dglLeader* leaders;  // owned array of leaderCount
  double point[3];     // valid with kDglMarkupPointValid
  uint32_t kind;
  int32_t leaderCount;
  char* text;              // floating markups: owned
  dotPolyform* polyform;   // the other draw types: owned, in the shape's octree
  dvfAttributeList attributes;
  dvfProperty* properties;  // owned; typed values the readers keep and the writers write
};

// Creators: floating (placement 5), placement, and planar and screen with a
// new polyform added to the octree.
dglMarkup* dglMarkupCreateFloating();
dglMarkup* dglMarkupCreatePlacement();
dglMarkup* dglMarkupCreatePlanar(dotOctree* octree);
dglMarkup* dglMarkupCreateScreen(dotOctree* octree);
// Replaces the text by a copy; returns the copy.
const char* dglMarkupSetText(dglMarkup* markup, const char* text);
// The first level of the polyform with that kind at distance 0; made and
// appended when missing and `create` is set, else null. Null without a
// polyform.
dotLod* dglMarkupGetCreateLod(dglMarkup* markup, uint8_t lodKind, bool create);
// The planar markup's plane normal, kept in the leader level.
void dglMarkupSetNormal(dglMarkup* markup, const double normal[3]);
// A standard leader with a copy of the points; size and length factor 0.
dglLeader* dglMarkupAddLeader(dglMarkup* markup, uint8_t end0Type, uint8_t end1Type,
                              dappAppearance* appearance, int32_t pointCount,
                              const double* points);
// A curve leader holding the curve.
dglLeader* dglMarkupAddCurveLeader(dglMarkup* markup, uint8_t end0Type, uint8_t end1Type,
                                   dappAppearance* appearance, dglCurve* curve);

// Strokes the arrow head at the first point (atEnd 0) or the last of the
// points into the group, through the markup's leader level (its plane
// normal) and the octree. Shapes that stop the line at the back of the
// head move that end point of `points`. Draws nothing, with a warning,
// without a normal or size, at a zero-length end, or when the leader runs
// along the normal.
void dglMarkupStrokeArrow(dglMarkup* markup, dotOctree* octree, dotGroup* group,
                          const dglLeader* leader, int atEnd, int32_t pointCount, double* points);
// Turns every leader into lines and arrows in the leader level (one group
// per appearance; a curve leader through its curve's tessellation) and
// consumes the leaders.
void dglMarkupTessellate(dglMarkup* markup, dotOctree* octree);

// A copy with the kind, attributes, properties, point, text or polyform
// (into the target octree, with the plane normal) and leaders; transformed with marker 0 when a
// transform is given.
dglMarkup* dglMarkupCopy(dotOctree* target, const dglMarkup* markup, const double* transform);
// Transforms the point, the plane normal, the leaders and their arrow
// sizes, unless the kind shares a bit with the marker; a unit conversion
// (marker 0x10000000) leaves a screen markup where it is. Adds the marker.
void dglMarkupTransform(dglMarkup* markup, const double transform[16], uint32_t marker);
// Frees the leaders, the text or polyform, the attributes and properties
// and the record. The markup must
// be out of its shell.
void dglMarkupFree(dglMarkup* markup);

// Datum features. An axis or csys with kDglDatumScales has axes that scale
// with transforms; otherwise they keep their length under uniform scaling.
constexpr uint32_t kDglDatumScales = 0x01;

struct dglDatumPoint {
  dglDatumPoint* next;
  dglShell* shell;
  double point[3];
  dappAppearance* appearance;
  dvfAttributeList attributes;
  uint32_t flags;  // transform marker bits
};
struct dglDatumAxis {
  dglDatumAxis* next;
  dglShell* shell;
  double point[3], axis[3];
  dappAppearance* appearance;
  dvfAttributeList attributes;
  uint32_t flags;
};
struct dglDatumCsys {
  dglDatumCsys* next;
  dglShell* shell;
  double point[3], axisX[3], axisZ[3];
  dappAppearance* appearance;
  dvfAttributeList attributes;
  uint32_t flags;
};

dglDatumPoint* dglDatumPointCreate(const double point[3]);
dglDatumAxis* dglDatumAxisCreate(const double point[3], const double axis[3],
                                 int scaleWithTransform);
// The third argument is not used; the axes are stored as given.
dglDatumCsys* dglDatumCsysCreate(const double point[3], const double axisX[3], const double* unused,
                                 const double axisZ[3], int scaleWithTransform);
// Copies of the geometry, flags and attributes (not the appearance), transformed with
// marker 0 when a transform is given.
dglDatumPoint* dglDatumPointCopy(const dglDatumPoint* datum, const double* transform);
dglDatumAxis* dglDatumAxisCopy(const dglDatumAxis* datum, const double* transform);
dglDatumCsys* dglDatumCsysCopy(const dglDatumCsys* datum, const double* transform);
// Each does nothing when the flags share a bit with the marker, then adds it.
void dglDatumPointScale(dglDatumPoint* datum, double factor, uint32_t marker);
void dglDatumPointTransform(dglDatumPoint* datum, const double transform[16], uint32_t marker);
void dglDatumAxisTransform(dglDatumAxis* datum, const double transform[16], uint32_t marker);
void dglDatumCsysTransform(dglDatumCsys* datum, const double transform[16], uint32_t marker);
// The datum must be out of its shell.
void dglDatumPointFree(dglDatumPoint* datum);
void dglDatumAxisFree(dglDatumAxis* datum);
void dglDatumCsysFree(dglDatumCsys* datum);
