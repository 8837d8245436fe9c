// cgminterp.h: the element interpreter and its handler table.
//
// Every element the decoder delivers goes through InterpretCgmElement: the
// element switches of the settings filter it, the bookkeeping that spans
// primitives runs, and the handler registered for its class and id carries
// it out. Handlers of each family of elements (descriptors, attributes,
// primitives, structures, ...) register into one process-wide table through
// CGM_SetElementHandler when the table is first used; an element without a
// handler is reported by the element loop as skipped, like an unknown one.
//
// Handlers read the parameter block of the reader record (rec->params) and
// return a status; what the loop does with it is told in cgmreader.h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/cgm/cgmreader.h"

using CgmElementHandler = int (*)(CgmReaderRecord* rec, int cls, int id);

// Registers (or replaces) the handler of class `cls` id `id`.
void CGM_SetElementHandler(int cls, int id, CgmElementHandler handler);
// The handler of an element, null when none.
CgmElementHandler CGM_GetElementHandler(int cls, int id);

// A handler that does nothing, for elements the reader reads and ignores.
int CgmNoEffect(CgmReaderRecord* rec, int cls, int id);

// False when the element's switch in the settings is clear.
bool CgmElementAllowed(int cls, int id, const CgmReaderRecord* rec);

// Runs one decoded element.
int InterpretCgmElement(CgmReaderRecord* rec, int cls, int id);

namespace cgm_detail {
constexpr uint64_t IdSet(std::initializer_list<int> ids) {
  uint64_t set = 0;
  for (int id : ids) set |= uint64_t{1} << id;
  return set;
}
// TEXT; primitives whose handlers only make their object and place it
// through InsertCgmObject (which never reads the objects placed before but
// the newest one of the list, to merge a continuing line).
constexpr uint64_t kPrimitivesLeavingTexts = IdSet({1, 2, 3, 4, 7, 11, 12, 17});
// Attribute elements that only set the reader's attribute state.
constexpr uint64_t kAttributesLeavingTexts =
    IdSet({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
           19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36, 37,
           38, 39, 40, 42, 44, 45, 46, 47, 48, 49, 50, 51});
}  // namespace cgm_detail

// True for the elements known to leave the objects already placed and the
// texts waiting to be made alone (cgmtext.h): TEXT, the primitives that only
// place their object plainly, and the attribute elements that only set
// attributes. The element loop makes the waiting texts before any other
// element runs. In line: the loop asks for every element while texts wait.
inline bool CgmLeavesPendingTextsAlone(int cls, int id) {
  if (static_cast<unsigned>(id) >= 64) return false;
  const uint64_t set = cls == 4   ? cgm_detail::kPrimitivesLeavingTexts
                       : cls == 5 ? cgm_detail::kAttributesLeavingTexts
                                  : 0;
  return (set >> id) & 1;
}

// Registration from inside the installers (which run while the table is
// first set up, so they must not call CGM_SetElementHandler).
void CgmRegister(int cls, int id, CgmElementHandler handler);

// The handler registered so far, from inside the installers (for handlers
// that run around another).
CgmElementHandler CgmRegisteredHandler(int cls, int id);

// Installers of each family of handlers, run once by the table.
void CgmInstallDescriptorHandlers();
void CgmInstallAttributeHandlers();
void CgmInstallPrimitiveHandlers();
void CgmInstallConicHandlers();
void CgmInstallSplineHandlers();
void CgmInstallPolygonSetHandler();
void CgmInstallTextHandlers();
void CgmInstallHatchHandlers();
void CgmInstallPatternHandlers();
void CgmInstallCellHandlers();
void CgmInstallTileHandlers();
// Picture control, escapes and application data (cgmpicture.h): after the
// descriptors, whose delimiter handlers they run around.
void CgmInstallPictureHandlers();
// Figures and compound lines (cgmfigure.h).
void CgmInstallFigureHandlers();
// Segments (cgmsegment.h).
void CgmInstallSegmentHandlers();
// Clip groups (cgmclip.h): after the descriptors, whose clip handlers they
// run around.
void CgmInstallClipHandlers();

// Descriptor work shared with other parts.
int ApplyMetafileDescription(CgmReaderRecord* rec, std::u16string_view text);
void ComputeAbstractScale(CgmReaderRecord* rec);
