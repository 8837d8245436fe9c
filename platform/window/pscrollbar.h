// pscrollbar.h: scroll-bar controls of the headless window system, their
// scroll information, the system's scroll-bar metrics, and scrolling a
// window's pixels.
//
// A scroll bar is a child window of the class "SCROLLBAR" (registered on
// first use). It keeps a range (min..max), a page size, a position and,
// while its thumb is dragged, a track position. It tells its parent what
// the user does with PWM_HSCROLL or PWM_VSCROLL: wParam holds the scroll
// code in its low word and, for PSB_THUMBTRACK and PSB_THUMBPOSITION, the
// low 16 bits of the track position in its high word; lParam is the bar.
// The bar itself never changes its position on input: the parent decides
// and calls PS_SetScrollInfo.
//
// The bar keeps its state in a table of this module, not in the window's
// user-data slot, which stays free for the window's owner.
//
// Style, code, mask and metric numbers keep their classic values, because
// scroll messages carry them.
//
// Threads: the table is locked; a bar's procedure runs on the thread that
// made it, like every window's.
#pragma once

#include <cstdint>

#include "platform/window/pwindow.h"
#include "base/qortypes.h"

// The class of scroll-bar controls.
constexpr const char* kPSScrollBarClass = "SCROLLBAR";

// Scroll-bar styles (the low bits of the window style).
constexpr uint32_t PSBS_HORZ = 0x0000, PSBS_VERT = 0x0001,
                   // with PSBS_HORZ / PSBS_VERT: take the default thickness at
                   // the top (left) or bottom (right) edge of the rectangle
                   PSBS_TOPALIGN = 0x0002, PSBS_LEFTALIGN = 0x0002,
                   PSBS_BOTTOMALIGN = 0x0004, PSBS_RIGHTALIGN = 0x0004,
                   // with PSBS_SIZEBOX / PSBS_SIZEGRIP: take the default size
                   // in that corner of the rectangle
                   PSBS_SIZEBOXTOPLEFTALIGN = 0x0002, PSBS_SIZEBOXBOTTOMRIGHTALIGN = 0x0004,
                   PSBS_SIZEBOX = 0x0008, PSBS_SIZEGRIP = 0x0010;

// Scroll codes (low word of wParam of PWM_HSCROLL / PWM_VSCROLL).
constexpr uint32_t PSB_LINEUP = 0, PSB_LINEDOWN = 1, PSB_PAGEUP = 2, PSB_PAGEDOWN = 3,
                   PSB_THUMBPOSITION = 4, PSB_THUMBTRACK = 5, PSB_TOP = 6, PSB_BOTTOM = 7,
                   PSB_ENDSCROLL = 8;
// Left and right are the same codes as up and down.
constexpr uint32_t PSB_LINELEFT = PSB_LINEUP, PSB_LINERIGHT = PSB_LINEDOWN,
                   PSB_PAGELEFT = PSB_PAGEUP, PSB_PAGERIGHT = PSB_PAGEDOWN;

// Packs a scroll code and a position into a scroll message's wParam.
inline uintptr_t PS_MakeScrollCode(uint32_t code, int32_t position) {
  return static_cast<uintptr_t>((code & 0xFFFFu) |
                                ((static_cast<uint32_t>(position) & 0xFFFFu) << 16));
}

// Which fields of PS_ScrollInfo a call reads or fills.
constexpr uint32_t PSIF_RANGE = 0x0001, PSIF_PAGE = 0x0002, PSIF_POS = 0x0004,
                   PSIF_DISABLENOSCROLL = 0x0008, PSIF_TRACKPOS = 0x0010,
                   PSIF_ALL = PSIF_RANGE | PSIF_PAGE | PSIF_POS | PSIF_TRACKPOS;

struct PS_ScrollInfo {
  uint32_t mask;     // PSIF_* bits
  int32_t min, max;  // range, both ends included
  uint32_t page;     // 0: no page (the thumb has its minimum size)
  int32_t pos;
  int32_t trackPos;  // GetScrollInfo only: the drag position, else pos
};

// ---- metrics ----------------------------------------------------------------

// System metric indices this module answers.
constexpr int PSM_CXVSCROLL = 2, PSM_CYHSCROLL = 3, PSM_CYVTHUMB = 9, PSM_CXHTHUMB = 10,
              PSM_CYVSCROLL = 20, PSM_CXHSCROLL = 21;

// The scroll-bar metrics of the screen: 17 pixels at 96 dpi, scaled with the
// screen's dpi (PW_GetScreenDpi). 0 for any other index.
int PS_GetSystemMetrics(int index);

// ---- controls ---------------------------------------------------------------

// Makes a scroll-bar child of parent with the style (PSBS_* bits plus PWS_*
// window bits; PWS_CHILD is added), the rectangle in the parent's client
// coordinates and a control id. The alignment styles replace the rectangle's
// thickness (or, for a size box, its size) by the system's default, as
// listed above. Range 0..0, page 0, position 0. Returns the window, or 0 for
// a missing parent or a refused creation.
PW_Window PS_CreateScrollBar(PW_Window parent, uint32_t style, const Rect& rect, intptr_t id);

// True for a live scroll-bar control.
bool PS_IsScrollBar(PW_Window window);

// Sets the fields the mask names and returns the position afterwards (0 for
// a window that is no scroll bar):
// - PSIF_RANGE: min and max; a range with min > max is refused (the old
//   range stays) so that no position can fall outside it;
// - PSIF_PAGE: the page, cut to max - min + 1;
// - PSIF_POS: the position;
// then the position is clamped to min .. max - max(page - 1, 0).
// PSIF_DISABLENOSCROLL disables the bar while its page covers the whole
// range (a disabled bar shows no thumb and ignores the mouse) and enables
// it again otherwise. redraw invalidates the bar.
int32_t PS_SetScrollInfo(PW_Window bar, const PS_ScrollInfo* info, bool redraw);

// Fills the fields the mask names; trackPos is the drag position while the
// thumb is dragged, else the position. False for a window that is no
// scroll bar (info untouched).
bool PS_GetScrollInfo(PW_Window bar, PS_ScrollInfo* info);

// True while the bar is enabled (see PSIF_DISABLENOSCROLL); false for a
// window that is no scroll bar.
bool PS_IsScrollBarEnabled(PW_Window bar);

// Shows or hides the bar; false for a window that is no scroll bar.
bool PS_ShowScrollBar(PW_Window bar, bool show);

// Mouse input (left button messages with client positions): a press on an
// arrow sends PSB_LINEUP / PSB_LINEDOWN, on the track beside the thumb
// PSB_PAGEUP / PSB_PAGEDOWN; a press on the thumb starts a drag, in which
// every move sends PSB_THUMBTRACK with the new track position; the release
// sends PSB_THUMBPOSITION after a drag, then PSB_ENDSCROLL. Size boxes and
// disabled bars take no input.

// ---- scrolling a window's pixels ----------------------------------------------

// ScrollWindowEx flags.
constexpr uint32_t PSW_INVALIDATE = 0x0002, PSW_ERASE = 0x0004;

// Region kinds returned by PS_ScrollWindowEx.
constexpr int PS_REGION_ERROR = 0, PS_REGION_NULL = 1, PS_REGION_SIMPLE = 2,
              PS_REGION_COMPLEX = 3;

// Moves the window's client pixels by dx, dy. scroll (null: the client area)
// is the part whose pixels move; clip (null: the client area) bounds what
// changes: only pixels inside clip are written, and only pixels from
// scroll ∩ clip are taken, so nothing outside clip (a scroll bar beside the
// content) is dragged in. The part of scroll ∩ clip not covered by moved
// pixels is uncovered; a pending update rectangle inside the moved part
// moves along. update (may be null) gets the bounding rectangle of the
// uncovered part. With PSW_INVALIDATE the uncovered part is invalidated.
// PSW_ERASE is accepted for callers that ask for the erase; this window
// system has no separate background step, so the window's paint covers the
// uncovered part anyway. Pixels are moved in the window's surface
// (PG_LookupWindowSurface); a window without a surface, or with one of
// fewer than 8 bits per pixel, has the whole of scroll ∩ clip uncovered
// instead. Child windows do not move.
// Returns PS_REGION_NULL when nothing is uncovered, PS_REGION_SIMPLE when a
// rectangle is, PS_REGION_COMPLEX when the uncovered part is not one
// rectangle (two bands when both dx and dy are set), PS_REGION_ERROR for a
// window that does not exist.
int PS_ScrollWindowEx(PW_Window window, int32_t dx, int32_t dy, const Rect* scroll,
                      const Rect* clip, Rect* update, uint32_t flags);
