// osscrollbar.h: the scroll bars of document windows.
//
// A document window carries its own scroll-bar controls (platform/window/
// pscrollbar.h): a horizontal bar along the bottom, a vertical bar along the
// right and a size grip in the bottom-right corner, kept in the scroll slots
// of its WindowRecord (Win_GetScrollControl). The area left for drawing,
// the content Rect of the record, is the client Rect less the bars.
//
// The window layer makes the three bars with the window, re-places them on
// every resize (Scroll_Layout) and hands PWM_HSCROLL / PWM_VSCROLL to
// Scroll_Track, which moves the bar and scrolls the window's content before
// the application gets EVT_SCROLL. One scroll unit moves the content by the
// record's scale (scaleH, scaleV; 1.0 at creation) in pixels.
//
// Showing and hiding the bars and setting their ranges belong to the users
// of document windows (Scroll_SetRange, Scroll_SetPos, Scroll_ShowBar).
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "qor_common/osshell/osevents.h"
#include "base/qortypes.h"

// Bar types, also the WindowRecord slot numbers of Win_GetScrollControl.
constexpr int SCROLL_BAR_HORIZONTAL = 1, SCROLL_BAR_VERTICAL = 2, SCROLL_SIZE_GRIP = 3;

// Makes a bar of a type for the window and stores it in the window's record
// (a bar already in that slot is destroyed first). With c the client Rect,
// h = SM_CYHSCROLL and w = SM_CXVSCROLL:
//   1 horizontal: at (c.left, c.bottom - h), width c.right - c.left - w,
//                 height h; hidden until shown
//   2 vertical:   at (c.right - w, c.top), width w, height c.bottom - c.top - h;
//                 hidden until shown
//   3 size grip:  the default size in the bottom-right corner; visible
// Sizes that would be negative in a tiny window are 0. Returns 0 (*out the
// bar); kErrBadHandle for another type or a window without a record; kErrMemory
// when the control cannot be made. *out is 0 on failure; out may be null.
int Scroll_NewBar(WindowRef window, WindowRef* out, int type);

// Re-places the window's bars after a resize: the horizontal bar keeps its x
// and takes the bottom edge up to the vertical bar's column, the vertical
// bar keeps its y and takes the right edge down to the horizontal bar's row,
// the size grip keeps its size in the bottom-right corner. Then the content
// Rect is set as by Scroll_FitPort. Nothing for a window without a record.
void Scroll_Layout(WindowRef window);

// Sets the content Rect to the client Rect less the bars the window has:
// bottom - h with a horizontal bar, right - w with a vertical bar.
void Scroll_FitPort(WindowRef window);

// The window layer's handling of PWM_HSCROLL (276) and PWM_VSCROLL (277)
// from `bar` with the message's wParam `code`. With step = (max - min) / 100
// (a whole number) the low word of code moves the position: line up/down by
// -/+ step, page up/down by -/+ 25 x step, thumb track and thumb position to
// the high word. A high word that is the low 16 bits of the bar's own track
// position stands for that whole position, so ranges beyond 16 bits drag
// right. The new position is clamped to the range and set on the bar; the
// content is then scrolled within the content Rect (its values clamped to
// 16 bits) by -(change x scale), rounded half away from zero, and the
// uncovered part invalidated. The change is what the bar actually moved.
// Returns false for any other scroll code (the message is not taken), true
// otherwise: also without a bar, for a window that is no scroll bar, for
// other messages, and when nothing moved.
bool Scroll_Track(WindowRef window, WindowRef bar, uint32_t message, uintptr_t code);

// The bar's position; 0 for none.
int32_t Scroll_GetPos(WindowRef bar);

// The system's scroll-bar thickness: h = SM_CYHSCROLL, w = SM_CXVSCROLL.
// Either pointer may be null.
void Scroll_GetMetrics(int32_t* h, int32_t* w);

// Move the bar to x, y in its parent's client coordinates keeping its size,
// or size it keeping its place; the bar is repainted.
void Scroll_MoveBar(WindowRef bar, int32_t x, int32_t y);
void Scroll_SizeBar(WindowRef bar, int32_t width, int32_t height);

// For users of document windows: the bar's range and page (page 0: none)
// with the position clamped into it; false for a window that is no scroll
// bar or min > max. Disables the bar while the page covers the range.
bool Scroll_SetRange(WindowRef bar, int32_t min, int32_t max, uint32_t page);
// Sets the position (clamped) without scrolling the content; returns the
// position the bar took, 0 for none.
int32_t Scroll_SetPos(WindowRef bar, int32_t pos);
// Shows or hides the bar.
void Scroll_ShowBar(WindowRef bar, bool show);
