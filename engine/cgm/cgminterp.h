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
