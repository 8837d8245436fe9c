// tip.h: help tips in the one tip window (kind 32). A tip belongs to a
// source: a custom control that supplies a tip procedure (control message
// 8), or a layer window that keeps a table of tip regions with a procedure.
// The trackers follow the mouse, the procedure supplies the text or draws
// itself, and timer 1000 on the frame window decides when the tip shows
// (after more than 10 units of rest, a unit being 16 ms of the clock of
// platform/input) and when it goes (300 units later, extended by 300 per
// mouse move over the same tip).
#pragma once

#include <cstdint>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/oswindows.h"
#include "base/qortypes.h"

struct TipState {
  WindowRef source;
  Rect rect;
  int32_t id;          // -1 none; negative ids are drawn by the procedure
  char16_t text[512];  // lines separated by CR
  int32_t x, y;        // the point of a region query; the size when measuring
  uint32_t flags;      // TIP_FLAG_*
};

constexpr uint32_t TIP_FLAG_BOLD_FIRST = 1, TIP_FLAG_BOLD_ALL = 2, TIP_FLAG_FIRST_QUERY = 0x10000;

// Tip procedure messages.
constexpr int32_t TIP_MSG_REGIONS_DROPPED = 2, TIP_MSG_ENTERED = 3, TIP_MSG_MEASURE = 4,
                  TIP_MSG_DRAW = 5, TIP_MSG_RESOLVE = 6;
using TipProc = int16_t (*)(WindowRef source, int32_t message, TipState* state);

struct TipRegion {
  Rect rect;
  int32_t id;
};
// The tip record of a layer window: a Handle of TipRegion entries and the
// procedure.
struct TipTable {
  Handle regions;
  TipProc proc;
};

constexpr uintptr_t kTipTimerId = 1000;

bool Tip_TrackControl(WindowRef control, Point parentPoint);
void Tip_TrackWindow(Point framePoint);
void Tip_Reset();
void Tip_ResetWindowRegions(WindowRef window);
void Tip_Draw(WindowRef tipWindow);
bool Tip_EnsureWindow();
// Frees a window's tip table (the window record's disposal).
void Tip_DisposeTable(TipTable* table);
// Tips on or off (on at start-up), and suspended while the application is
// inactive.
void Tip_SetEnabled(bool enabled);
void Tip_SetSuspended(bool suspended);
// The pending tip, the tip window (0 none) and whether it shows.
const TipState* Tip_GetState();
WindowRef Tip_GetWindow();
bool Tip_IsShown();
// The timer's work (the frame's timer 1000 calls it).
void Tip_TimerTick();
// Hides the tip window and releases it (shutdown).
void Tip_Shutdown();
// What connects the tips to the window manager (for Win_SetTipHooks): the
// mouse over a document window is tracked (Tip_TrackWindow), the
// application's activation hides the tip and, when the event handler takes
// it, suspends or resumes tracking (Tip_SetSuspended, then
// Tip_ResetWindowRegions of the front document window), a window's tip
// table goes with its record, and the tip window is released before the
// windows at exit (Tip_Shutdown).
const WinTipHooks* Tip_WindowHooks();
