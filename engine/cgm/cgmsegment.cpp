// cgmsegment.cpp: segments into group objects.
//
// BEGIN SEGMENT opens a segment: every object completed until its END
// SEGMENT is collected in the segment's own chain instead of being placed
// (a continuing polyline still merges into the one before it there). END
// SEGMENT turns the collected objects into one group and places the group;
// an empty segment makes nothing. Segments nest; an END SEGMENT without an
// open segment does nothing, and segments still open when the import ends
// are freed with their objects. While clipping is on, the segment's objects
// are clipped inside it (cgmclip.h).
#include "engine/cgm/cgmsegment.h"

#include "engine/cgm/cgmclip.h"
#include "engine/cgm/cgmfigure.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"

namespace {

// A clip group open around the segment is closed first, so that the objects
// clipped before the segment stay outside it, and opened again inside.
int BeginSegment(CgmReaderRecord* rec, int, int) {
  int status = CheckCgmNesting(rec);
  if (status != kNoErr) return status;
  status = EndCgmClipGroup(rec);
  if (status != kNoErr) return status;
  rec->segments.push_back(nullptr);
  return BeginCgmClipGroup(rec);
}

int CloseSegment(CgmReaderRecord* rec) {
  if (rec->segments.empty()) return kNoErr;
  GrObjectHandle chain = rec->segments.back();
  rec->segments.pop_back();
  if (!chain) return kNoErr;
  GrObjectHandle group = NewGroupObject();
  if (!group) {
    DeleteObjectList(&chain, false, false, false);
    return kErrMemory;
  }
  AddChildren(group, chain, false);
  DocTables tables;
  if (rec->window && CgmGetTables(rec, &tables)) UpdateObjectBounds(group, &tables, 0);
  return InsertCgmObject(group, rec);
}

// The clip group inside the segment closes into it; clipping goes on after.
// A segment that began before the open figure cannot end inside it.
int EndSegment(CgmReaderRecord* rec, int, int) {
  if (CgmSegmentEndCrossesFigure(rec)) return kErrCgmParamsExhausted;
  int status = EndCgmClipGroup(rec);
  if (status == kNoErr) status = CloseSegment(rec);
  if (status != kNoErr) return status;
  return BeginCgmClipGroup(rec);
}

}  // namespace

bool CgmCollectInSegment(CgmReaderRecord* rec, GrObjectHandle obj) {
  if (rec->segments.empty()) return false;
  GrObjectHandle chain = rec->segments.back();
  JoinOrAppendObject(obj, &chain, nullptr);
  rec->segments.back() = chain;
  return true;
}

void DisposeCgmSegments(CgmReaderRecord* rec) {
  for (GrObjectHandle& chain : rec->segments)
    if (chain) DeleteObjectList(&chain, false, false, false);
  rec->segments.clear();
}

void CgmInstallSegmentHandlers() {
  CgmRegister(0, 6, BeginSegment);
  CgmRegister(0, 7, EndSegment);
}
