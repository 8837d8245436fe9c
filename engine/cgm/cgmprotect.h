// cgmprotect.h: protection regions of version 3 metafiles.
//
// BEGIN PROTECTION REGION n ... END PROTECTION REGION encloses primitives
// that only outline region n; nothing between them is drawn. The reader
// joins them into one Bezier path, names it "XX_ProtectionRegion_XX_n" and
// keeps it among the defined regions (the newest definition of an index
// wins). PROTECTION REGION INDICATOR then switches a region on or off:
//   - clip: a copy of the region's path goes on top of the active regions;
//     every object completed while it is on top becomes one of its
//     sub-objects, which the renderer draws clipped to the path;
//   - shield: the same with the area outside the region (the picture's VDC
//     extent joined with the region's path, so the region is a hole); under
//     a solid, pattern or hatch interior the region itself is first placed
//     as an ordinary object filled with the interior;
//   - off: the active region is closed.
// Closing a region takes it off the stack: without content it is dropped,
// with content it is completed as an ordinary object (into the next active
// region, a collecting structure or a layer). A region below the top is
// closed by closing the ones above it too and switching them back on with
// empty content, so drawing order is kept. END PICTURE closes every region.
//
// Innermost collector: a segment or collecting application structure opened
// while a region is on top keeps its own objects (the finished structure
// then goes into the region), so a region never empties a WebCGM object
// that is drawn inside it.
//
// Ownership: the definition chain, the defined regions and the active
// regions belong to the reader record (CgmProtectionState, freed with it
// together with any content still held).
//
// Statuses: 0; kErrMemory when a copy or path cannot be made (the objects
// involved are freed); kErrCgmParamsExhausted when an element lacks its index.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/document/records/grobject.h"

// The name prefix of region paths.
inline constexpr char16_t kProtectionRegionPrefix[] = u"XX_ProtectionRegion_XX_";

// Indicator values of PROTECTION REGION INDICATOR.
constexpr int32_t kProtectionOff = 1;
constexpr int32_t kProtectionClip = 2;
constexpr int32_t kProtectionShield = 3;

struct CgmActiveRegion {
  GrObjectHandle region;  // a copy of a defined region; its sub-objects are the content
  size_t apsDepth;        // open application structures when it was switched on
  size_t segmentDepth;    // open segments when it was switched on
};

struct CgmProtectionState {
  int32_t definingIndex = 0;          // the region between BEGIN and END
  GrObjectHandle defined = nullptr;   // defined regions, newest first
  std::vector<CgmActiveRegion> active;  // the stack, top last
  ~CgmProtectionState();
};

// The state of a reader record, made on first use (null when memory runs
// out).
CgmProtectionState* CgmProtection(CgmReaderRecord* rec);

// Element handlers (class 0 ids 13 and 14).
int BeginProtectionRegion(CgmReaderRecord* rec);
int EndProtectionRegion(CgmReaderRecord* rec);
// PROTECTION REGION INDICATOR; indicators outside 1..3 count as off.
int SetProtectionRegionIndicator(CgmReaderRecord* rec, int32_t indicator, int32_t index);

// Closes one active region (an element of the stack) as told above.
int CloseProtectionRegion(CgmReaderRecord* rec, GrObjectHandle region);
// Closes every active region, top first, and drops an unfinished definition.
int CloseAllProtectionRegions(CgmReaderRecord* rec);

// The first object of the chain named for the region index; null when none.
GrObjectHandle FindProtectionRegion(GrObjectHandle chain, int32_t index);

// Object completion: true when a region is active and took obj (see the
// innermost-collector rule above).
bool CgmProtectionCollectObject(CgmReaderRecord* rec, GrObjectHandle obj);

// Registers the three element handlers and runs the closing before END
// PICTURE's own handler; called by the structure installer, after the
// picture handlers.
void CgmInstallProtectionHandlers();
