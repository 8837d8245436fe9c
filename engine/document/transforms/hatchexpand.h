// hatchexpand.h: a hatching fill turned into ordinary objects, for writers
// that cannot draw hatchings themselves.
//
// The hatching's tile (its object list) is repeated over the filled
// object's box on the grid through the fill's reference point, run through
// the fill's matrix, and clipped to the object's outline. Clipping an object
// to an outline is a service of the renderer's geometry (the
// clipToOutline hook of grhooks.h); without it nothing is expanded.
#pragma once

#include <cstdint>

#include "engine/document/model/doctables.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/grobject.h"

struct DocumentRecord;

// Most tiles one expansion lays: a fill whose tile is tiny against the
// object would otherwise build without end.
constexpr int64_t kMaxHatchTiles = 100000;

// Copies of the hatching's tile of a hatching fill (kind 2), transformed by
// the fill's matrix, laid in rows and columns that cover the object's box
// into *outList (empty when the matrix has no inverse). 0; kErrBadHandle for a
// fill that is not a hatching, a key the tables lack, or a tile without extent;
// kErrMemory out of memory or more than kMaxHatchTiles tiles. Nothing is left
// allocated on failure.
int TileHatchFill(const DocTables* tables, const FillSpec* fill, GrObjectHandle obj, GrObjectHandle* outList);

// Flattens the groups of *list (FlattenGroups) and clips every member to the
// closed outline path: the pieces inside are appended to *outList, the rest
// is freed. The list is consumed (empty afterwards) whatever the result. 0,
// or the first failure's status with *outList freed.
int ClipObjectsToOutline(GrObjectHandle outline, GrObjectHandle* list, GrObjectHandle* outList);

// A new group that draws the hatching of the fill inside the object's
// outline: the clipped tiles and, when the fill has a background colour, the
// outline filled with it and without pens, last. 0 or a status with *outGroup
// null and nothing left allocated; the object is never changed.
int ExpandHatchFill(GrObjectHandle obj, const DocTables* tables, const FillSpec* fill, GrObjectHandle* outGroup,
                    DocumentRecord* doc);
