// chooserdraw.h: what the choosers draw with (private to the toolkit).
#pragma once

#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/window/pwdialog.h"

void OSD_FillColor(PG_DC* dc, const Rect& r, PG_Color color);
// A frame one pixel wide just inside r.
void OSD_FrameColor(PG_DC* dc, const Rect& r, PG_Color color);
// The message of a field out of its range, then the field focused with its
// text selected.
void OSD_RefuseField(PW_Window dialog, uint32_t id, const char16_t* title, int32_t lo,
                     int32_t hi);
