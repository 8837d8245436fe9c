// ostimers.h: application timers that arrive as EVT_TIMER events.
//
// Ids up to 1023 belong to the platform layer (the tip timer 1000, the
// frame's memory trim 1001); the application's timers start at 1024 (1024
// and 1025 are a document's animation timers). A tick becomes an EVT_TIMER
// event whose message is the timer id, whose modifiers word is the window
// and whose `when` is the clock time of the tick / 16; it goes straight to
// the application's event procedure.
#pragma once

#include <cstdint>

#include "qor_common/osshell/osevents.h"

// Starts (or restarts with a new period) timer `id` of the window. Returns 0,
// or kErrRefused when the window is null, the id is 1023 or less, or the window
// system refuses (a window of another thread or process).
int OS_SetTimer(WindowRef window, uint32_t id, uint32_t intervalMs);
inline int Win_SetTimer(WindowRef window, uint32_t id, uint32_t intervalMs) {
  return OS_SetTimer(window, id, intervalMs);
}

// Stops a timer; false when it was not running.
bool OS_KillTimer(WindowRef window, uint32_t id);

// The timer procedure behind OS_SetTimer: makes the EVT_TIMER event and hands
// it to the event procedure.
void Win_TimerProc(PW_Window window, uint32_t message, uintptr_t id, uint32_t time);
