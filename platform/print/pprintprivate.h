// pprintprivate.h: what the files of the printer module share.
#pragma once

#include <cstdint>

#include <cairo.h>

#include "platform/gdi/pgdidc.h"

// The sink procedures of printer drawing contexts: they draw into the cairo
// context that pp_SinkTarget gives for the sink's context pointer (a
// PP_PrinterDC), or drop the drawing when it gives none (outside a page).
extern const PG_SinkProcs kPP_CairoSinkProcs;

struct PP_PrinterDC;
// The cairo context of the page being drawn (device pixel coordinates
// already set up), or null outside a page. Marks the page as drawn on.
cairo_t* pp_SinkTarget(PP_PrinterDC* dc);
