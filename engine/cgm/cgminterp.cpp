// cgminterp.cpp: the handler table, the element switches and the dispatch.
#include "engine/cgm/cgminterp.h"

#include <array>
#include <atomic>
#include <mutex>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmarcjoint.h"
#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgminterpolated.h"
#include "engine/cgm/cgmclip.h"
#include "engine/document/records/grobject.h"

namespace {

std::array<CgmElementHandler, 10 * 128> gHandlers{};
std::once_flag gInstalled;
// Set once the installers have run: every element looks its handler up (twice),
// and std::call_once costs a library call each time even when done.
std::atomic<bool> gReady{false};

void InstallAll() {
  CgmInstallDescriptorHandlers();
  CgmInstallAttributeHandlers();
  CgmInstallPrimitiveHandlers();
  CgmInstallConicHandlers();
  CgmInstallSplineHandlers();
  CgmInstallPolygonSetHandler();
  CgmInstallTextHandlers();
  CgmInstallHatchHandlers();
  CgmInstallPatternHandlers();
  CgmInstallInterpolatedHandlers();
  CgmInstallCellHandlers();
  CgmInstallTileHandlers();
  CgmInstallPictureHandlers();
  CgmInstallFigureHandlers();
  CgmInstallSegmentHandlers();
  CgmInstallApsHandlers();
  CgmInstallClipHandlers();
}

void EnsureInstalled() {
  if (gReady.load(std::memory_order_acquire)) return;
  std::call_once(gInstalled, [] {
    InstallAll();
    gReady.store(true, std::memory_order_release);
  });
}

int Slot(int cls, int id) {
  if (cls < 0 || cls > 9 || id < 0 || id > 127) return -1;
  return cls * 128 + id;
}

// The element switch (1-32) of an element; 0 when it has none.
constexpr int SwitchOf(int cls, int id) {
  switch (cls) {
    case 0:
      if (id == 6 || id == 7) return 25;
      if (id == 8 || id == 9) return 26;
      if (id == 19 || id == 20) return 27;
      if (id == 13 || id == 14) return 30;
      if (id >= 21 && id <= 23) return 31;
      return 0;
    case 2: return id == 7 ? 28 : 0;
    case 3:
      if (id == 5 || id == 6) return 29;
      if (id == 17) return 30;
      return 0;
    case 4:
      if (id >= 1 && id <= 9) return id;            // POLYLINE .. CELL ARRAY
      if (id >= 11 && id <= 20) return id - 1;      // RECTANGLE .. ARC CENTRE REVERSED
      if (id >= 22 && id <= 26) return id - 2;      // HYPERBOLIC ARC .. POLYBEZIER
      if (id == 28 || id == 29) return 27;
      return 0;
    case 7: return id == 2 ? 32 : 0;
    case 8: return 25;
    case 9: return id == 1 ? 31 : 0;
    default: return 0;
  }
}

// SwitchOf of every element, worked out once: every element read asks.
struct SwitchTable {
  std::array<uint8_t, 10 * 128> of{};
  constexpr SwitchTable() {
    for (int cls = 0; cls <= 9; cls++)
      for (int id = 0; id <= 127; id++) of[cls * 128 + id] = static_cast<uint8_t>(SwitchOf(cls, id));
  }
};
constexpr SwitchTable kSwitches;

}  // namespace

void CGM_SetElementHandler(int cls, int id, CgmElementHandler handler) {
  EnsureInstalled();
  int s = Slot(cls, id);
  if (s >= 0) gHandlers[s] = handler;
}

CgmElementHandler CGM_GetElementHandler(int cls, int id) {
  EnsureInstalled();
  int s = Slot(cls, id);
  return s >= 0 ? gHandlers[s] : nullptr;
}

// Used by the installers, which run inside EnsureInstalled.
void CgmRegister(int cls, int id, CgmElementHandler handler) {
  int s = Slot(cls, id);
  if (s >= 0) gHandlers[s] = handler;
}

CgmElementHandler CgmRegisteredHandler(int cls, int id) {
  int s = Slot(cls, id);
  return s >= 0 ? gHandlers[s] : nullptr;
}

int CgmNoEffect(CgmReaderRecord*, int, int) { return kNoErr; }

namespace {

// CgmElementAllowed for an element's table slot (-1: not in the table).
bool AllowedAtSlot(int slot, const CgmReaderRecord* rec) {
  const int sw = slot >= 0 ? kSwitches.of[slot] : 0;
  if (sw == 0) return true;
  return (rec->options.elementSwitches >> (sw - 1)) & 1u;
}

}  // namespace

bool CgmElementAllowed(int cls, int id, const CgmReaderRecord* rec) {
  return AllowedAtSlot(Slot(cls, id), rec);
}

int InterpretCgmElement(CgmReaderRecord* rec, int cls, int id) {
  // The slot is worked out once for the switch and the handler: every
  // element comes here.
  const int slot = Slot(cls, id);
  if (!AllowedAtSlot(slot, rec)) return kNoErr;
  // A thread that carries its description is rebuilt from it at its end.
  // (Only inside a structure: every element asks.)
  if (rec->aps && !rec->aps->stack.empty() && IsIgnoredInThreadAps(rec, cls, id)) return kNoErr;
  if (cls == 0 || (cls == 4 && id != rec->pendingArcId)) FinishPendingArcObject(rec);
  if (cls == 4) {
    // Points are integers of VDC times the scale: paths keep them as counts
    // of it (a scale unchanged since the last primitive costs a compare).
    OBJ_SetPathEndUnit(rec->docScale);
    // The joints of an arc run serve the joint outlines right after it.
    if (id != 7 && id != 26) ClearCgmArcJoints(rec);
    int status = FlushCgmLineTypeDefinitions(rec);
    if (status != kNoErr) return status;
  }
  EnsureInstalled();
  CgmElementHandler handler = slot >= 0 ? gHandlers[slot] : nullptr;
  if (!handler) return kNoErr;
  if (cls == 0 && id == 23 && rec->aps) {
    // A structure ends while clipping is on: the clip group opened inside
    // it closes into it first. After it, the clip group it was placed in
    // goes on only while it still stands for the clipping in force, which
    // the structure may have changed.
    bool closed = IsTopCgmApsKind(rec, kApsClipGroup);
    int status = closed ? EndCgmClipGroup(rec) : kNoErr;
    if (status == kNoErr) status = handler(rec, cls, id);
    if (status != kNoErr) return status;
    if (IsTopCgmApsKind(rec, kApsClipGroup) && !rec->clipGroupRects.empty()) {
      const FloatBounds& r = rec->clipGroupRects.back();
      const double* c = rec->attrs.clipRect;
      if (rec->attrs.clipIndicator != 1 || r.minX != static_cast<float>(c[0]) ||
          r.minY != static_cast<float>(c[1]) || r.maxX != static_cast<float>(c[2]) ||
          r.maxY != static_cast<float>(c[3])) {
        status = EndCgmClipGroup(rec);
        if (status != kNoErr) return status;
        closed = true;
      }
    }
    return closed ? BeginCgmClipGroup(rec) : kNoErr;
  }
  return handler(rec, cls, id);
}
