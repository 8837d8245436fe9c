// osscrollbar.cpp: the scroll bars of document windows.
#include "qor_common/osshell/osscrollbar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/window/pscrollbar.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// Placing a bar must change neither the stacking order of the windows nor which one is active.
constexpr uint32_t kPlace = PW_SWP_NOZORDER | PW_SWP_NOACTIVATE;

// A child's outer Rect in its parent's client coordinates.
Rect ChildRect(WindowRef child) {
  Rect r{};
  PW_GetWindowRect(child, &r);
  // Only the top left corner is converted; the size is added back to it. With the parent's client
  // origin at screen (200, 100), a child at left 230, top 120, right 430, bottom 136 becomes left
  // 30, top 20, right 230, bottom 36.
  Point tl{r.left, r.top};
  PW_ScreenToClient(PW_GetParent(child), &tl);
  return Rect{tl.y, tl.x, tl.y + (r.bottom - r.top), tl.x + (r.right - r.left)};
}

// Types count from 1 and slots from 0. The slot may still hold the handle of a bar that has been
// destroyed, so the window itself is checked too.
bool HasBar(const WindowRecord* rec, int type) {
  WindowRef bar = rec->scroll[type - 1];
  return bar && PW_IsWindow(bar);
}

int32_t To16(int32_t v) {
  return std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                             std::numeric_limits<int16_t>::max());
}

// -(change x scale), rounded half away from zero, kept inside 32 bits.
int32_t ScrollDistance(int64_t change, float scale) {
  // The sign is turned because the content moves against the bar: a change of 10 at scale 1.25 is
  // -12.5, which rounds to -13.
  double d = std::round(-static_cast<double>(change) * static_cast<double>(scale));
  if (!(d == d)) return 0;  // a scale that is not a number scrolls nothing
  return static_cast<int32_t>(std::clamp<double>(d, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

void Repaint(WindowRef bar) {
  if (PW_IsWindowVisible(bar)) PW_InvalidateRect(bar, nullptr);
}

}  // namespace

int Scroll_NewBar(WindowRef window, WindowRef* out, int type) {
  // Cleared first, so each failure below leaves 0 in out.
  if (out) *out = 0;
  if (type < SCROLL_BAR_HORIZONTAL || type > SCROLL_SIZE_GRIP) return kErrBadHandle;
  if (!Win_GetWindowRecord(window)) return kErrBadHandle;
  Rect c{};
  PW_GetClientRect(window, &c);
  int32_t h = 0, w = 0;
  Scroll_GetMetrics(&h, &w);
  // The grip keeps the whole client area as its Rect, while each bar stops short of the corner
  // where the two would meet. In a client area 400 wide and 300 high with 17-pixel bars, the
  // horizontal one spans x 0 to 383 at y 283, the vertical one y 0 to 283 at x 383.
  Rect r = c;
  uint32_t style = 0;
  switch (type) {
    case SCROLL_BAR_HORIZONTAL:
      r = Rect{c.bottom - h, c.left, c.bottom, c.left + std::max(0, c.right - c.left - w)};
      style = PSBS_HORZ;
      break;
    case SCROLL_BAR_VERTICAL:
      r = Rect{c.top, c.right - w, c.top + std::max(0, c.bottom - c.top - h), c.right};
      style = PSBS_VERT;
      break;
    default:
      style = PWS_VISIBLE | PSBS_SIZEGRIP | PSBS_SIZEBOXBOTTOMRIGHTALIGN;
      break;
  }
  WindowRef bar = PS_CreateScrollBar(window, style, r, 0);
  if (!bar) return kErrMemory;
  // Creation sends messages: the record is looked up again afterwards.
  WindowRecord* rec = Win_GetWindowRecord(window);
  // The window lost its record during the creation, so no slot can hold the bar; it is destroyed
  // here rather than left without an owner.
  if (!rec) {
    PW_DestroyWindow(bar);
    return kErrBadHandle;
  }
  // The slot names the new bar before the old one is destroyed, so code that runs during the
  // destruction no longer finds the old handle.
  WindowRef old = rec->scroll[type - 1];
  rec->scroll[type - 1] = bar;
  if (old && old != bar && PW_IsWindow(old)) PW_DestroyWindow(old);
  if (out) *out = bar;
  return kNoErr;
}

// Call after the client area changes size. Each bar keeps its start along its own axis and is
// stretched to the corner: with x 50, a client width of 400 and a 17-pixel vertical bar, the
// horizontal bar becomes 333 wide.
void Scroll_Layout(WindowRef window) {
  WindowRecord* rec = Win_GetWindowRecord(window);
  if (!rec) return;
  WindowRef hbar = HasBar(rec, SCROLL_BAR_HORIZONTAL) ? rec->scroll[0] : 0;
  WindowRef vbar = HasBar(rec, SCROLL_BAR_VERTICAL) ? rec->scroll[1] : 0;
  WindowRef grip = HasBar(rec, SCROLL_SIZE_GRIP) ? rec->scroll[2] : 0;
  Rect c{};
  PW_GetClientRect(window, &c);
  int32_t h = 0, w = 0;
  Scroll_GetMetrics(&h, &w);
  if (hbar) {
    int32_t x = ChildRect(hbar).left;
    PW_SetWindowPos(hbar, 0, x, c.bottom - h, std::max(0, c.right - c.left - x - w), h, kPlace);
  }
  if (vbar) {
    int32_t y = ChildRect(vbar).top;
    PW_SetWindowPos(vbar, 0, c.right - w, y, w, std::max(0, c.bottom - c.top - y - h), kPlace);
  }
  // The grip is moved by its own size, not by the system metrics, and is not resized.
  if (grip) {
    Rect g = ChildRect(grip);
    PW_SetWindowPos(grip, 0, c.right - (g.right - g.left), c.bottom - (g.bottom - g.top), 0, 0,
                    kPlace | PW_SWP_NOSIZE);
  }
  Scroll_FitPort(window);
}

// A bar takes its strip from the content as long as it exists, even while hidden. The grip alone
// takes nothing.
void Scroll_FitPort(WindowRef window) {
  WindowRecord* rec = Win_GetWindowRecord(window);
  if (!rec) return;
  Rect c{};
  PW_GetClientRect(window, &c);
  int32_t h = 0, w = 0;
  Scroll_GetMetrics(&h, &w);
  if (HasBar(rec, SCROLL_BAR_HORIZONTAL)) c.bottom = std::max(c.top, c.bottom - h);
  if (HasBar(rec, SCROLL_BAR_VERTICAL)) c.right = std::max(c.left, c.right - w);
  Win_SetContentRect(window, c);
}

// Answers false only for a scroll code that has no case below. A null bar, another message or a
// bar that gives no information answers true and moves nothing.
bool Scroll_Track(WindowRef window, WindowRef bar, uint32_t message, uintptr_t code) {
  if (!bar) return true;
  if (message != PWM_HSCROLL && message != PWM_VSCROLL) return true;
  PS_ScrollInfo info{};
  info.mask = PSIF_RANGE | PSIF_POS | PSIF_TRACKPOS;
  if (!PS_GetScrollInfo(bar, &info)) return true;
  // A line is a hundredth of the range and a page 25 lines: 10 and 250 for a range of 0 to 1000.
  // The sum is done in 64 bits because max - min can exceed 32.
  int64_t step = (static_cast<int64_t>(info.max) - info.min) / 100;
  int64_t pos = info.pos;
  // For a track position of 70000 the message carries only 4464. The low 16 bits of trackPos match
  // that, so 70000 is used below.
  uint32_t thumb = static_cast<uint32_t>((code >> 16) & 0xFFFF);
  switch (code & 0xFFFF) {
    case PSB_LINEUP:
      pos -= step;
      break;
    case PSB_LINEDOWN:
      pos += step;
      break;
    case PSB_PAGEUP:
      pos -= 25 * step;
      break;
    case PSB_PAGEDOWN:
      pos += 25 * step;
      break;
    case PSB_THUMBPOSITION:
    case PSB_THUMBTRACK:
      // The message has room for 16 bits; the bar's own track position,
      // when it matches them, gives the rest.
      pos = (static_cast<uint32_t>(info.trackPos) & 0xFFFFu) == thumb ? info.trackPos : thumb;
      break;
    default:
      return false;
  }
  // After this the position lies within the bar's 32-bit range, so the narrowing cast below loses
  // nothing.
  pos = std::clamp<int64_t>(pos, info.min, info.max);
  if (pos == info.pos) return true;
  PS_ScrollInfo set{};
  set.mask = PSIF_POS | PSIF_DISABLENOSCROLL;
  set.pos = static_cast<int32_t>(pos);
  int32_t now = PS_SetScrollInfo(bar, &set, true);
  // The bar may stop short of the asked position (its page): the content
  // follows the bar, not the request.
  int64_t change = static_cast<int64_t>(now) - info.pos;
  if (change == 0) return true;
  WindowRecord* rec = Win_GetWindowRecord(window);
  float scaleH = rec ? rec->scaleH : 1.0f, scaleV = rec ? rec->scaleV : 1.0f;
  Rect content = Win_GetContentRect(window);
  // The clip keeps the scrolling inside the content, away from the strips of the bars. Edges
  // beyond 16 bits are held at the limit: 40000 becomes 32767.
  Rect clip{To16(content.top), To16(content.left), To16(content.bottom), To16(content.right)};
  int32_t dx = message == PWM_HSCROLL ? ScrollDistance(change, scaleH) : 0;
  int32_t dy = message == PWM_VSCROLL ? ScrollDistance(change, scaleV) : 0;
  if (dx || dy) PS_ScrollWindowEx(window, dx, dy, nullptr, &clip, nullptr, PSW_ERASE | PSW_INVALIDATE);
  return true;
}

int32_t Scroll_GetPos(WindowRef bar) {
  PS_ScrollInfo info{};
  info.mask = PSIF_POS;
  // A bar that cannot be read gives 0, which looks the same as a bar at position 0.
  return PS_GetScrollInfo(bar, &info) ? info.pos : 0;
}

void Scroll_GetMetrics(int32_t* h, int32_t* w) {
  if (h) *h = PS_GetSystemMetrics(PSM_CYHSCROLL);
  if (w) *w = PS_GetSystemMetrics(PSM_CXVSCROLL);
}

void Scroll_MoveBar(WindowRef bar, int32_t x, int32_t y) {
  if (!PW_SetWindowPos(bar, 0, x, y, 0, 0, kPlace | PW_SWP_NOSIZE)) return;
  Repaint(bar);
}

void Scroll_SizeBar(WindowRef bar, int32_t width, int32_t height) {
  if (!PW_SetWindowPos(bar, 0, 0, 0, width, height, kPlace | PW_SWP_NOMOVE)) return;
  Repaint(bar);
}

// The mask leaves out the position, so the 0 in info.pos is not applied. With PSIF_DISABLENOSCROLL
// a bar that has nothing to scroll is disabled instead of hidden.
bool Scroll_SetRange(WindowRef bar, int32_t min, int32_t max, uint32_t page) {
  if (min > max || !PS_IsScrollBar(bar)) return false;
  PS_ScrollInfo info{};
  info.mask = PSIF_RANGE | PSIF_PAGE | PSIF_DISABLENOSCROLL;
  info.min = min;
  info.max = max;
  info.page = page;
  PS_SetScrollInfo(bar, &info, true);
  return true;
}

// Returns the position the bar really took, which may differ from pos. Unlike Scroll_Track, this
// does not move the content; the caller has to.
int32_t Scroll_SetPos(WindowRef bar, int32_t pos) {
  PS_ScrollInfo info{};
  info.mask = PSIF_POS;
  info.pos = pos;
  return PS_SetScrollInfo(bar, &info, true);
}

void Scroll_ShowBar(WindowRef bar, bool show) { PS_ShowScrollBar(bar, show); }
