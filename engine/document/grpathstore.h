// grpathstore.h: how a path (types 1-4) keeps its segments; for the record
// primitives and the point accessors of this module only (grrecord.cpp).
//
// An open drawing is mostly paths, and a path is mostly its points, so the
// point area holds only what every segment has: its end as an (x, y) pair,
// 8 bytes, as a drawing file gives it. What only some segments carry is kept
// apart, in the path's side block (GrPathObject::extra, owned, null when
// there is nothing to keep):
// - styles: the path has one style (GrPathObject::style) until one segment
//   is given another; from then on every segment's head (its selected word
//   and style) lives in the side block;
// - selection: a selected segment brings the heads in as well;
// - depth: once an end has a z other than 0, the z of every end.
// The side block is a PathExtra followed by `count` heads (kExtraHeads) and
// then `count` depths (kExtraDepths), count equal to the point count at
// every return from this module.
//
// A path made by NewObject has no style yet (kPathStyleSet clear): the first
// style given to any of its segments becomes the path's, so a constructor
// that gives every segment one style never makes the heads.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/grobject.h"

struct PathExtra {
  int32_t count;
  int32_t flags;  // kExtraHeads, kExtraDepths
};
constexpr int32_t kExtraHeads = 1;
constexpr int32_t kExtraDepths = 2;

// The head of one segment in the side block.
struct PathSegmentHead {
  int32_t selected;
  SegmentStyle style;
};
static_assert(sizeof(PathSegmentHead) == 16);

// The packed ends of a path (types 1-4).
FloatPoint* GRP_Ends(GrObjectHandle obj);

// Segment data through the side block; i below the point count.
FloatPoint3D GRP_End(GrObjectHandle obj, int32_t i);
int GRP_SetEnd(GrObjectHandle obj, int32_t i, const FloatPoint3D& end);
SegmentStyle GRP_Style(GrObjectHandle obj, int32_t i);
int GRP_SetStyle(GrObjectHandle obj, int32_t i, const SegmentStyle& style);
int32_t GRP_Selected(GrObjectHandle obj, int32_t i);
int GRP_SetSelected(GrObjectHandle obj, int32_t i, int32_t selected);
// Every segment gets the style; the heads go unless a segment is selected.
int GRP_SetAllStyles(GrObjectHandle obj, const SegmentStyle& style);

// Drops the heads when they all hold one style and none is selected (that
// style becomes the path's) and the depths when they are all 0.
void GRP_Pack(GrObjectHandle obj);

// Follows a change of the point list in the side block: `removed` entries
// at index go, `inserted` ones come in their place (heads with the path's
// style, unselected; depth 0). Without a side block nothing happens. On
// failure (memory) the side block is unchanged.
int GRP_Splice(GrObjectHandle obj, int32_t index, int32_t removed, int32_t inserted);
// Cuts the side block to count entries (nothing when it has no more).
void GRP_Truncate(GrObjectHandle obj, int32_t count);
// Copies the rare data of n segments of src from srcIndex onto dst's from
// dstIndex (both paths; dst's ends are copied by the caller).
int GRP_CopySide(GrObjectHandle dst, int32_t dstIndex, GrObjectHandle src, int32_t srcIndex,
                 int32_t n);
// Frees the side block.
void GRP_Free(GrObjectHandle obj);
// Gives a copy made by duplicating the record its own side block (the copy's
// extra must still name the source's).
int GRP_DuplicateSide(GrObjectHandle copy);
