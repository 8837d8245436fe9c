// grpathstore.h: how paths (types 1-4) and ellipses (types 5-7) keep their
// segments; for the record primitives and the point accessors of this
// module only (grrecord.cpp).
//
// An open drawing is mostly paths and circles, and those are mostly their
// segments, so the point area holds only what every segment has: a path's
// end as an (x, y) pair, 8 bytes, as a drawing file gives it; an ellipse
// arc's two angles, 8 bytes, its points following from them (none at all
// for the six standard arcs of a full circle, which nearly every circle of
// a drawing has: GrObjectHeader::shortForm, grrecord.cpp). What only some
// segments carry is kept apart, in the object's side block (its handle in
// the object's extras, GrObjectExtras::segments, owned, null when there is
// nothing to keep; the extras record is made with the first side block):
// - styles: the object has one style (GrSegmentSide::style) until one
//   segment is given another; from then on every segment's head (its
//   selected word and style) lives in the side block;
// - selection: a selected segment brings the heads in as well;
// - the second part, by type: a path's depths, once its start or an end
//   has a z other than 0 (the z of every end; the start's is
//   SegmentExtra::startZ, 0 without the part); an ellipse's placed points,
//   once a caller places an arc's points itself (the start and end of
//   every arc);
// - in the fixed part alone: the object's style when it does not fit the
//   record's narrow one (GrSegmentSide), and the z range of the object's
//   cached box when it is not the one its x and y imply (grobject.h).
// The side block is a SegmentExtra followed by `count` heads (kExtraHeads)
// and then `count` second-part entries (kExtraSecond), count equal to the
// point count at every return from this module.
//
// An object made by NewObject has no style yet (the header's sideStyleSet clear): the
// first style given to any of its segments becomes the object's, so a
// constructor that gives every segment one style never makes the heads.
#pragma once

#include <bit>
#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

// The records of paths and ellipses are narrow handles (osmemnarrow.h):
// 4-byte alignment at most for every field, point and tail they hold.
static_assert(alignof(GrPathObject) <= 4 && alignof(GrEllipseObject) <= 4 &&
              alignof(FloatPoint3D) <= 4 && alignof(FloatPoint) <= 4 && alignof(ArcAngles) <= 4 &&
              alignof(GrThreadTail) <= 4 && alignof(GrHalfThreadTail) <= 4,
              "path and ellipse records are only 4-byte aligned");

struct SegmentExtra {
  int32_t count;
  int32_t flags;  // kExtraHeads, kExtraSecond, kExtraWideStyle, kExtraBoxZ
  float startZ;   // a path's start z; 0 unless the depths are kept
  GrBoundsZ boxZ;          // with kExtraBoxZ: the cached box's z range
  SegmentStyle wideStyle;  // with kExtraWideStyle: the object's style
};
constexpr int32_t kExtraHeads = 1;
constexpr int32_t kExtraSecond = 2;
constexpr int32_t kExtraWideStyle = 4;
constexpr int32_t kExtraBoxZ = 8;
static_assert(sizeof(SegmentExtra) == 32);

// The head of one segment in the side block.
struct PathSegmentHead {
  int32_t selected;
  SegmentStyle style;
};
static_assert(sizeof(PathSegmentHead) == 16);

// A placed arc's points, the second part of an ellipse's side block.
struct ArcPoints {
  FloatPoint3D start;
  FloatPoint3D end;
};

// A path's point kept compact: two 16-bit integers counting a unit (its x
// is float(x * unit), the product taken in double). A drawing file's
// coordinates are integers times the reader's scale, so almost every point
// of a path it gives is such a pair. A path keeps its start and all its
// ends in this form (GrObjectHeader::compactEnds; the unit's number is
// GrSegmentSide::unit) until one would not come back bit for bit, and from
// then on all as FloatPoint.
struct CompactEnd {
  int16_t x;
  int16_t y;
};
static_assert(sizeof(CompactEnd) == 4);

// A path's cached box (its x and y) kept short: four 16-bit counts of the
// unit of its compact ends, in FloatBounds' order, kBoxEmptySlot standing
// for the empty box's value of the slot (+-1e31). A path keeps it so while
// its ends are compact and every value comes back bit for bit
// (GrObjectHeader::shortForm), which the box of integer points is, and as
// a FloatBounds otherwise; the box sits after the record's fixed fields,
// ahead of the start point.
struct CompactBox {
  int16_t v[4];
};
static_assert(sizeof(CompactBox) == 8);
constexpr int16_t kBoxEmptySlot = INT16_MIN;

// A unit ends count in, and its inverse; and the pad of a short box kept
// in it (below), 0 for most.
//
// A box measured with the path's pen is its ends' extremes widened by half
// the pen's width on every side (each value x - w or x + w, in floats):
// the counts of the unit cannot hold it, so such a box would take 16 bytes
// of floats in every path of a drawing once a view measured it. The short
// box holds it all the same as the extremes' counts with a pad: the minima
// read float(count * unit) - pad, the maxima + pad, bit for bit as set. A
// path names its unit and pad together by one number (a byte,
// GrSegmentSide::unit), so the table holds each pair of a unit and a pad
// that paths keep; its ends count in the unit whatever the pad.
struct EndUnit {
  double unit;
  double inverse;
  float pad;
};
// How many pairs of a unit and a pad the table holds at most: their number
// is a byte. A box that finds no room keeps floats.
constexpr uint32_t kMaxEndUnits = 256;
// The unit of number n (0 is 1.0: plain integers, without a pad).
const EndUnit& GRP_Unit(uint32_t n);
// The number of the unit paths made from now on by this thread take.
uint32_t GRP_NewPathUnit();
// Makes unit (finite, above 0) the one paths made from now on by this
// thread take; a unit that finds no room in the table of units (a few
// hundred, kept for the process) leaves them at 1. Answers the unit before.
double GRP_SetNewPathUnit(double unit);

// v as a 16-bit count of the unit when that gives v back bit for bit (not
// -0, NaN, values between steps or beyond the range): true and *out set.
inline bool GRP_CompactValue(float v, const EndUnit& u, int16_t* out) {
  const double q = double(v) * u.inverse;
  if (!(q > -32768.5 && q < 32767.5)) return false;
  const auto i = static_cast<int16_t>(static_cast<int32_t>(q < 0 ? q - 0.5 : q + 0.5));
  *out = i;
  return std::bit_cast<uint32_t>(static_cast<float>(double(i) * u.unit)) == std::bit_cast<uint32_t>(v);
}
inline bool GRP_CompactEnd(float x, float y, const EndUnit& u, CompactEnd* out) {
  return GRP_CompactValue(x, u, &out->x) && GRP_CompactValue(y, u, &out->y);
}
inline FloatPoint GRP_FromCompact(const CompactEnd& c, const EndUnit& u) {
  return {static_cast<float>(double(c.x) * u.unit), static_cast<float>(double(c.y) * u.unit)};
}

// The points of a path (types 1-4) kept as floats (compactEnds clear), and
// those kept compact (compactEnds set) with their unit: the start point
// first, then the ends (GRP_Ends gives the first end).
FloatPoint* GRP_Ends(GrObjectHandle obj);
CompactEnd* GRP_CompactEnds(GrObjectHandle obj);
const EndUnit& GRP_UnitOf(GrObjectHandle obj);
// Types 1-4: turns compact points into floats, growing the record by 4
// bytes a point (the tail moves), and a short box into floats (8 bytes
// more). 0 (also for float points), or kErrMemory with the path unchanged.
int GRP_WidenEnds(GrObjectHandle obj);
// Types 1-4: makes float points compact when every one fits the unit of new
// paths or 1 (shrinks only: cannot fail), and the box short when it fits
// that unit; nothing otherwise.
void GRP_NarrowEnds(GrObjectHandle obj);
// Types 1-4, through the header: the cached box's x and y, bit for bit as
// set.
FloatBounds GRP_PathBox(const GrObjectHeader* h);
// Types 1-4: stores the box's x and y, in the short form when it holds them
// (the record shrinks by 8 bytes when it kept floats), else as floats (it
// grows by 8 when it kept the short form: the points and tail move). A box
// measured with the path's pen is held short with a pad (EndUnit), padHint
// (the pen's half width, 0 for none) tried first. 0, or kErrMemory with the
// box as it was.
int GRP_SetPathBox(GrObjectHandle obj, const FloatBounds& xy, float padHint = 0.0f);
// Types 1-4: empties the box in the form the record has (every form holds
// the empty box), which moves nothing.
void GRP_EmptyPathBox(GrObjectHandle obj);
// Types 1-4: keeps the box as floats, so that no box stored afterwards needs
// memory (until one stored in the short form gives the room up again).
// 0, or kErrMemory (nothing changed).
int GRP_ReserveBox(GrObjectHandle obj);
// Types 1-4: makes sure that a point (the start or an end) can be set to p
// afterwards without memory (the depths for its z, float points when
// compact ones cannot hold it).
int GRP_ReserveEnd(GrObjectHandle obj, const FloatPoint3D& p);
// Types 1-4: the start point, and setting it (0, or kErrMemory when its z
// or its x and y found no memory: the start then unchanged).
FloatPoint3D GRP_Start(GrObjectHandle obj);
int GRP_SetStart(GrObjectHandle obj, const FloatPoint3D& start);
// The angles of an ellipse (types 5-7) that keeps them in its record (not
// one of the standard arcs).
ArcAngles* GRP_Angles(GrObjectHandle obj);

// Types 1-4: the end of segment i through the side block.
FloatPoint3D GRP_End(GrObjectHandle obj, int32_t i);
int GRP_SetEnd(GrObjectHandle obj, int32_t i, const FloatPoint3D& end);
// Types 1-4: the z of the start point (0 while the depths are not kept).
float GRP_StartZ(GrObjectHandle obj);
// Types 1-4: sets it; a z other than 0 brings the depths in (kErrMemory
// when they found no memory: nothing changed). A z of 0 cannot fail.
int GRP_SetStartZ(GrObjectHandle obj, float z);
// Types 1-4: makes sure the depths are kept, so that no z set afterwards
// needs memory (kErrMemory when they found none: nothing changed).
int GRP_ReserveDepths(GrObjectHandle obj);
// Types 5-7: the placed points of arc i; false while the points are not
// placed.
bool GRP_PlacedPoints(GrObjectHandle obj, int32_t i, ArcPoints* out);
// Places the points of arc i: the first placing gives every arc the
// points `current` computes for it (called with the arc index).
int GRP_PlacePoints(GrObjectHandle obj, int32_t i, const ArcPoints& points,
                    ArcPoints (*current)(GrObjectHandle obj, int32_t i));
// Drops the placed points (nothing when there are none).
void GRP_Unplace(GrObjectHandle obj);

// Types 1-7, through the header: the z range of the cached box kept in the
// side block; false while none is kept.
bool GRP_BoxZ(const GrObjectHeader* h, GrBoundsZ* out);
// Types 1-7: keeps the range in the side block, or with null drops it (which
// frees a block left holding nothing; cannot fail). 0, or kErrMemory
// (nothing changed) only for an object without a side block: one that has
// a block keeps the range in it without memory.
int GRP_SetBoxZ(GrObjectHandle obj, const GrBoundsZ* z);

// Types 1-7: segment data through the side block; i below the point count.
SegmentStyle GRP_Style(GrObjectHandle obj, int32_t i);
int GRP_SetStyle(GrObjectHandle obj, int32_t i, const SegmentStyle& style);
int32_t GRP_Selected(GrObjectHandle obj, int32_t i);
int GRP_SetSelected(GrObjectHandle obj, int32_t i, int32_t selected);
// Types 1-4: segment i whole (end, style, selection). What the three need
// from the side block is made first, in one go: 0 with all three set, or
// kErrMemory with the path unchanged.
int GRP_SetSegment(GrObjectHandle obj, int32_t i, const FloatPoint3D& end, const SegmentStyle& style,
                   int32_t selected);
// Types 1-7: true while the segments' heads (their own styles and
// selections) are kept.
bool GRP_KeepsHeads(GrObjectHandle obj);
// Every segment gets the style; the heads go unless a segment is selected.
int GRP_SetAllStyles(GrObjectHandle obj, const SegmentStyle& style);
// Every segment gets the pen, keeping its line style and shadow. Needs
// memory only for a pen key beyond 16 bits in an object without a side
// block: 0, or kErrMemory with the pens unchanged.
int GRP_SetAllPens(GrObjectHandle obj, int32_t pen);

// Drops the heads when they all hold one style and none is selected (that
// style becomes the object's) and a path's depths when they are all 0, the
// start's included.
void GRP_Pack(GrObjectHandle obj);

// Follows a change of the point list in the side block: `removed` entries
// at index go, `inserted` ones come in their place (heads with the object's
// style, unselected; depth 0, placed points at the origin). Without a side
// block nothing happens. On failure (memory) the side block is unchanged.
int GRP_Splice(GrObjectHandle obj, int32_t index, int32_t removed, int32_t inserted);
// Cuts the side block to count entries (nothing when it has no more).
void GRP_Truncate(GrObjectHandle obj, int32_t count);
// Gives dst the object style of src (dst's heads, if any, keep theirs).
// 0 or kErrMemory (nothing changed).
int GRP_CopyObjectStyle(GrObjectHandle dst, GrObjectHandle src);
// Copies the rare data of n segments of src from srcIndex onto dst's from
// dstIndex (both of one kind; dst's ends or angles are copied by the caller).
int GRP_CopySide(GrObjectHandle dst, int32_t dstIndex, GrObjectHandle src, int32_t srcIndex,
                 int32_t n);
// Frees the side block.
void GRP_Free(GrObjectHandle obj);
// Types 1-7: the side block's handle, null when there is none.
Handle GRP_SideBlock(GrObjectHandle obj);
// Gives a copy made by duplicating the record of source (the copy's extras
// its own) a copy of source's side block, in place of any it has. 0 or
// kErrMemory (the copy then has none).
int GRP_DuplicateSide(GrObjectHandle copy, GrObjectHandle source);
// True for the types that keep a side block (1-7).
inline bool GRP_HasSide(int type) { return type >= GROBJ_POLYLINE && type <= GROBJ_HALFTHREAD; }
// True for the paths of segments, whose ends the point area packs (1-4).
inline bool GRP_IsSegmentPath(int type) { return type >= GROBJ_POLYLINE && type <= GROBJ_LINE; }
