// pwcursor.h: the mouse cursor of the headless window system.
//
// A cursor is named by the resource id of the module that shows it (the
// control's cursors 9000-9008; 0 the standard arrow). The window system
// only keeps the current one for the thread's windows; a display back end
// that shows real windows installs a hook to put the picture on the screen.
#pragma once

#include <cstdint>

// Makes `id` the current cursor; returns the previous one.
uint32_t PW_SetCursor(uint32_t id);
uint32_t PW_GetCursor();

// Called with the new id whenever the cursor changes; null removes it.
using PW_CursorHook = void (*)(uint32_t id);
void PW_SetCursorHook(PW_CursorHook hook);
