// cgmclip.cpp: clip groups of CLIP RECTANGLE and CLIP INDICATOR.
#include "engine/cgm/cgmclip.h"

#include <new>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmarcjoint.h"
#include "engine/cgm/cgmfigure.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmplace.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grwalk.h"
#include "qor_common/gdi/geometry/georects.h"

namespace {

// The descriptor handlers these run after.
CgmElementHandler gClipRectangle, gClipIndicator;

// Bounds are suspended while a document is read in bulk; placement decisions
// need them, so the suspension is lifted for the time of one computation.
class BoundsOn {
 public:
  BoundsOn() : saved_(EngineStateFlags & kEngBoundsSuspended) {
    EngineStateFlags &= ~kEngBoundsSuspended;
  }
  ~BoundsOn() { EngineStateFlags |= saved_; }
  BoundsOn(const BoundsOn&) = delete;
  BoundsOn& operator=(const BoundsOn&) = delete;

 private:
  int32_t saved_;
};

FloatBounds CurrentClipRect(const CgmReaderRecord* rec) {
  const double* r = rec->attrs.clipRect;
  FloatBounds b;
  b.minX = static_cast<float>(r[0]);
  b.minY = static_cast<float>(r[1]);
  b.maxX = static_cast<float>(r[2]);
  b.maxY = static_cast<float>(r[3]);
  return b;
}

bool Empty(const FloatBounds& b) { return !(b.minX < b.maxX) || !(b.minY < b.maxY); }

// CLIP RECTANGLE: a new rectangle starts a new group while clipping is on.
int ClipRectangle(CgmReaderRecord* rec, int cls, int id) {
  int status = gClipRectangle ? gClipRectangle(rec, cls, id) : kNoErr;
  if (status != kNoErr || rec->attrs.clipIndicator != 1) return status;
  status = EndCgmClipGroup(rec);
  if (status != kNoErr) return status;
  return BeginCgmClipGroup(rec);
}

// CLIP INDICATOR: off closes the open group, on opens one.
int ClipIndicator(CgmReaderRecord* rec, int cls, int id) {
  int status = gClipIndicator ? gClipIndicator(rec, cls, id) : kNoErr;
  if (status != kNoErr) return status;
  return rec->attrs.clipIndicator == 1 ? BeginCgmClipGroup(rec) : EndCgmClipGroup(rec);
}

}  // namespace

bool IsTopCgmApsKind(CgmReaderRecord* rec, int32_t kind) {
  const ApsEntry* top = TopApsEntry(rec);
  return top && top->kind == kind;
}

int BeginCgmClipGroup(CgmReaderRecord* rec) {
  if (rec->attrs.clipIndicator != 1 || IsTopCgmApsKind(rec, kApsClipGroup)) return kNoErr;
  ApsEntry entry;
  InitApsEntry(&entry, kApsClipGroup);
  entry.segmentsBelow = rec->segments.size();
  try {
    rec->clipGroupRects.push_back(CurrentClipRect(rec));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  int status = PushApsEntry(rec, std::move(entry));
  if (status != kNoErr) rec->clipGroupRects.pop_back();
  return status;
}

int EndCgmClipGroup(CgmReaderRecord* rec) {
  ApsEntry* top = TopApsEntry(rec);
  if (!top || top->kind != kApsClipGroup) return kNoErr;
  // A clip group around an open figure stays open until the figure ended:
  // its clipping rectangle must not become a piece of the figure's path.
  if (CgmApsEndCrossesFigure(rec)) return kNoErr;
  GrObjectHandle objects = top->objects;
  top->objects = nullptr;
  PopApsEntry(rec, false);
  FloatBounds rect = {1, 1, 0, 0};
  if (!rec->clipGroupRects.empty()) {
    rect = rec->clipGroupRects.back();
    rec->clipGroupRects.pop_back();
  }
  if (!objects) return kNoErr;
  // An arc run still growing must be measured whole, and must not grow
  // after its containment was decided.
  if (rec->pendingArc) FinishPendingArcObject(rec);
  DocTables tables;
  if (Empty(rect) || !rec->window || !CgmGetTables(rec, &tables))
    return InsertCgmObject(objects, rec);
  FloatBounds bounds;
  if (!CgmChainBounds(rec, objects, &bounds) || GEO_BoundsContain(&rect, &bounds))
    return InsertCgmObject(objects, rec);
  FloatPoint3D corners[4] = {{rect.minX, rect.minY, 0},
                             {rect.maxX, rect.minY, 0},
                             {rect.maxX, rect.maxY, 0},
                             {rect.minX, rect.maxY, 0}};
  GrObjectHandle clip = NewRectangleObject(corners, 1, -256);
  if (!clip) {
    DeleteObjectList(&objects, false, false, false);
    return kErrMemory;
  }
  ApplyCgmPen(clip, rec, -256, 1);
  if (int st = SetCgmClipChildren(clip, objects)) {
    DeleteObject(&clip, nullptr, false);
    DeleteObjectList(&objects, false, false, false);
    return st;
  }
  {
    BoundsOn on;
    UpdateObjectBounds(clip, &tables, 0);
  }
  return InsertCgmObject(clip, rec);
}

int SetCgmClipChildren(GrObjectHandle rect, GrObjectHandle children) {
  if (int st = AddChildren(rect, children, false)) return st;
  OBJ_Header(rect)->subObjects = 1;
  return kNoErr;
}

bool CgmChainBounds(CgmReaderRecord* rec, GrObjectHandle chain, FloatBounds* out) {
  DocTables tables;
  bool haveTables = rec->window && CgmGetTables(rec, &tables);
  FloatBounds3D box = kEmptyFloatBounds3D;
  {
    BoundsOn on;
    UpdateObjectListBounds(0, chain, haveTables ? &tables : nullptr);
    UnionListBounds(chain, &box, false);
  }
  if (OBJ_BoundsEmpty(&box)) return false;
  out->minX = box.minX;
  out->minY = box.minY;
  out->maxX = box.maxX;
  out->maxY = box.maxY;
  return true;
}

void CgmInstallClipHandlers() {
  // Runs after the descriptor handlers, which keep the rectangle and the
  // indicator.
  gClipRectangle = CgmRegisteredHandler(3, 5);
  gClipIndicator = CgmRegisteredHandler(3, 6);
  CgmRegister(3, 5, ClipRectangle);
  CgmRegister(3, 6, ClipIndicator);
}
