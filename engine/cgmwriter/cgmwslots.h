// cgmwslots.h: the writer's drawing slots (strokes, fills, clipping,
// rasters), installed into an export record's slot table by the set-up.
#pragma once

#include "engine/render/export/outputdriver.h"

// Fills the slots for objects: strokes and their pieces, shadows, line
// ends and joins (cgmwstroke.cpp), fills, outlines and clipping
// and rasters (cgmwfill.cpp).
void CGM_InstallDrawingSlots(OutputWriterSlots* s);
void CGM_InstallStrokeSlots(OutputWriterSlots* s);
void CGM_InstallFillSlots(OutputWriterSlots* s);
