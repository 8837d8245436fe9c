// cgminterior.h: the interior of closed primitives as fills of the document.
//
// INTERIOR STYLE says how a closed primitive is filled; the fill goes onto
// every closed object the primitive made (polygons, rectangles, ellipses,
// closed paths and Bezier paths, inside groups and layers):
//   - solid: the fill colour;
//   - hatch: a hatching of the document's table, drawn in the fill colour
//     over the auxiliary colour (none while TRANSPARENCY is on). Hatch
//     indexes 1 and above are the engine's standard hatchings (the hatch
//     library's "CGM_Hatching_<n>"; 1 to 6 are CGM's horizontal, vertical,
//     45 degree, 135 degree and the two crossings); negative indexes are the
//     metafile's own HATCH STYLE DEFINITIONs ("CGM_Hatching_<-n>", see
//     cgmhatch.h; an index the metafile did not define names nothing, not
//     the standard hatching of the same number). A hatching whose drawing carries the index as its
//     object-information id is taken first;
//   - pattern: a pattern entry made from the PATTERN TABLE entry of the
//     index at the current PATTERN SIZE; a two-colour pattern is painted in
//     its own two colours;
//   - interpolated: the gradient of cgminterpolated.h;
//   - hollow, empty and geometric pattern: no fill.
// An index that names nothing leaves the primitive unfilled; the reader's
// hatch and pattern switches turn the two kinds off.
#pragma once

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/grobject.h"

// The fill of the style on the closed objects of the chain; 0, or kErrMemory.
int ApplyCgmInteriorStyle(CgmReaderRecord* rec, GrObjectHandle obj, const CgmClosedStyle& style);

// A copy of the fill on every object of types 1, 2, 3, 5 and 8 of the chain,
// walking into groups and layers; 0, or kErrMemory when a copy cannot be made.
int ApplyFillToClosedObjects(GrObjectHandle chain, const FillSpec* fill);

// The hatching of the index over the chain in the fill colour; 0 (also when
// no hatching answers the index), or kErrMemory.
int ApplyCgmHatch(int32_t hatchIndex, CgmReaderRecord* rec, GrObjectHandle chain,
                  const ColorSpec& fillColour);
// The key of the hatching that answers a hatch index in the tables, or -1.
int32_t FindCgmHatching(const DocTables* tables, int32_t hatchIndex);

// The pattern of the index over the chain; with no chain only makes sure
// the pattern entry for the current PATTERN SIZE exists. 0 (also when no
// PATTERN TABLE entry has the index), or kErrMemory.
int ApplyCgmPattern(CgmReaderRecord* rec, GrObjectHandle chain, int32_t patternIndex);
