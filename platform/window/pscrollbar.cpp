// pscrollbar.cpp: scroll-bar controls, their scroll information and input,
// the scroll-bar metrics, and moving a window's pixels.
#include "platform/window/pscrollbar.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"

namespace {

// Keeps the state of scroll bars in a table keyed by window and turns their paint and mouse
// messages into drawing and parent notifications. ScrollBarProc routes the messages; the handlers
// look the bar up under gLock, and Measure derives arrows and thumb from the client size and the
// stored state. The lock is released before the parent is told, because the parent may answer with
// PS_SetScrollInfo, which takes the same lock. Input changes the drag fields but not pos.
// PS_ScrollWindowEx stands apart from the table: it shifts surface pixels and works out by
// rectangle arithmetic what must be repainted.
struct BarState {
  uint32_t style = 0;
  int32_t min = 0, max = 0;
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t trackPos = 0;
  bool enabled = true;
  bool tracking = false;  // the thumb is being dragged
  bool pressed = false;   // a press was taken; its release ends the scroll
  int32_t grab = 0;       // where in the thumb the drag took hold (pixels)
};

// Guards gBars. A std::mutex cannot be taken again by the thread that holds it, so nothing here
// may call Notify or a PS_ function that locks while holding it.
std::mutex gLock;
std::unordered_map<PW_Window, BarState> gBars;

bool IsSizeBox(uint32_t style) { return (style & (PSBS_SIZEBOX | PSBS_SIZEGRIP)) != 0; }

// Highest position the page leaves reachable.
int64_t TopPos(const BarState& b) {
  // Pages 0 and 1 give the same top. With range 0..99 and page 10 the top is 99 - 9 = 90. The sum
  // is done in 64 bits so that extreme ranges do not overflow.
  return static_cast<int64_t>(b.max) - std::max<int64_t>(static_cast<int64_t>(b.page) - 1, 0);
}

int32_t ClampPos(const BarState& b, int64_t pos) {
  // std::clamp needs its low bound not above its high one; taking the larger of top and min keeps
  // that true even if the page exceeds the range.
  int64_t hi = std::max<int64_t>(TopPos(b), b.min);
  return static_cast<int32_t>(std::clamp<int64_t>(pos, b.min, hi));
}

// ---- geometry ----------------------------------------------------------------

struct Geometry {
  bool vertical;
  int32_t length;      // along the bar
  int32_t arrow;       // size of each arrow box
  int32_t trackLen;    // between the arrows
  bool hasThumb;
  int32_t thumbStart, thumbEnd;  // along the bar
};

// Lays the bar out anew from its current size, so nothing has to be updated on a resize. Example
// at 96 dpi: a vertical bar 17 by 200 with range 0..99, page 10 and pos 45 has arrows of 17, a
// track of 166 and 90 steps. The thumb would be 166 * 10 / 100 = 16 and is raised to 17, which
// leaves room 149; it starts at 17 + 149 * 45 / 90 = 91 and ends at 108.
Geometry Measure(PW_Window bar, const BarState& b) {
  Geometry g{};
  Rect c{};
  PW_GetClientRect(bar, &c);
  int32_t width = c.right - c.left, height = c.bottom - c.top;
  g.vertical = (b.style & PSBS_VERT) != 0;
  g.length = g.vertical ? height : width;
  int32_t thickness = g.vertical ? width : height;
  // On a bar too short for two full arrows they share its length: length 20 with thickness 17
  // gives two arrows of 10 and no track.
  g.arrow = std::max(0, std::min(thickness, g.length / 2));
  g.trackLen = std::max(0, g.length - 2 * g.arrow);
  int64_t steps = TopPos(b) - b.min;  // positions the thumb can take, less one
  int32_t minThumb = PS_GetSystemMetrics(g.vertical ? PSM_CYVTHUMB : PSM_CXHTHUMB);
  // These conditions also protect the arithmetic below: steps > 0 allows the division, and a track
  // of at least minThumb gives the clamp valid bounds.
  g.hasThumb = b.enabled && steps > 0 && g.trackLen >= minThumb;
  if (!g.hasThumb) return g;
  int64_t span = static_cast<int64_t>(b.max) - b.min + 1;
  int64_t thumb = b.page ? g.trackLen * static_cast<int64_t>(b.page) / span : minThumb;
  thumb = std::clamp<int64_t>(thumb, minThumb, g.trackLen);
  int64_t room = g.trackLen - thumb;
  g.thumbStart = g.arrow + static_cast<int32_t>(room * (static_cast<int64_t>(b.pos) - b.min) / steps);
  g.thumbEnd = g.thumbStart + static_cast<int32_t>(thumb);
  return g;
}

// The position a dragged thumb whose start lies at `start` stands for.
int32_t PosAt(const BarState& b, const Geometry& g, int32_t start) {
  // The inverse of the thumbStart formula in Measure; the two must change together, or the thumb
  // would jump when a drag ends.
  int32_t thumb = g.thumbEnd - g.thumbStart;
  int64_t room = g.trackLen - thumb;
  // The thumb fills the track, so there is one position only and no room to divide by.
  if (room <= 0) return b.min;
  int64_t offset = std::clamp<int64_t>(start - g.arrow, 0, room);
  int64_t steps = TopPos(b) - b.min;
  // Adding half of room rounds to the nearest position. In the example at Measure, start 91 gives
  // offset 74 and (74 * 90 + 74) / 149 = 45, the position it was drawn for.
  return ClampPos(b, b.min + (offset * steps + room / 2) / room);
}

// ---- painting ------------------------------------------------------------------

void FillBox(PG_DC* dc, const Rect& r, PG_Color color) {
  if (r.bottom <= r.top || r.right <= r.left) return;
  PG_Brush* brush = PG_CreateSolidBrush(color);
  if (!brush) return;
  PG_FillRect(dc, &r, brush);
  PG_DeleteObject(PG_Obj(brush));
}

// A raised box: face with a dark edge at its bottom and right.
void RaisedBox(PG_DC* dc, const Rect& r) {
  FillBox(dc, r, PG_RGB(192, 192, 192));
  // Rect lists its fields as top, left, bottom, right, so this is the one-pixel bottom row.
  FillBox(dc, Rect{r.bottom - 1, r.left, r.bottom, r.right}, PG_RGB(128, 128, 128));
  FillBox(dc, Rect{r.top, r.right - 1, r.bottom, r.right}, PG_RGB(128, 128, 128));
}

Rect AlongBar(const Geometry& g, const Rect& client, int32_t from, int32_t to) {
  return g.vertical ? Rect{from, client.left, to, client.right}
                    : Rect{client.top, from, client.bottom, to};
}

void Paint(PW_Window bar) {
  Rect dirty{};
  // Begin and end of the paint bracket each path, also for a window with no table entry, which
  // simply draws nothing.
  PW_BeginPaint(bar, &dirty);
  BarState b;
  bool known;
  {
    std::lock_guard<std::mutex> g(gLock);
    auto it = gBars.find(bar);
    known = it != gBars.end();
    // Works on a copy so that the lock is not held while drawing.
    if (known) b = it->second;
  }
  PG_DC* dc = known ? PG_GetWindowDC(bar) : nullptr;
  if (dc) {
    Rect c{};
    PW_GetClientRect(bar, &c);
    if (IsSizeBox(b.style)) {
      FillBox(dc, c, PG_RGB(192, 192, 192));
    } else {
      Geometry g = Measure(bar, b);
      FillBox(dc, c, PG_RGB(224, 224, 224));
      RaisedBox(dc, AlongBar(g, c, 0, g.arrow));
      RaisedBox(dc, AlongBar(g, c, g.length - g.arrow, g.length));
      if (g.hasThumb) RaisedBox(dc, AlongBar(g, c, g.thumbStart, g.thumbEnd));
    }
    PG_ReleaseDC(dc);
  }
  PW_EndPaint(bar);
}

// ---- input -----------------------------------------------------------------------

void Notify(PW_Window bar, bool vertical, uint32_t code, int32_t pos) {
  // Call without gLock held. The message carries only 16 bits of the position: 70000 arrives as
  // 4464, so a parent with a larger range reads trackPos through PS_GetScrollInfo instead.
  PW_Window parent = PW_GetParent(bar);
  if (parent)
    PW_SendMessage(parent, vertical ? PWM_VSCROLL : PWM_HSCROLL, PS_MakeScrollCode(code, pos),
                   static_cast<intptr_t>(bar));
}

void MouseDown(PW_Window bar, int32_t x, int32_t y) {
  // Doubles as the mark for nothing to send; it stays in place when the press lands on the thumb.
  uint32_t code = PSB_ENDSCROLL;
  bool vertical = false;
  int32_t pos = 0;
  {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = gBars.find(bar);
    if (it == gBars.end()) return;
    BarState& b = it->second;
    if (IsSizeBox(b.style) || !b.enabled) return;
    Geometry g = Measure(bar, b);
    vertical = g.vertical;
    int32_t at = g.vertical ? y : x;
    if (at < 0 || at >= g.length) return;
    if (at < g.arrow) {
      code = PSB_LINEUP;
    } else if (at >= g.length - g.arrow) {
      code = PSB_LINEDOWN;
    } else if (!g.hasThumb) {
      return;
    } else if (at < g.thumbStart) {
      code = PSB_PAGEUP;
    } else if (at >= g.thumbEnd) {
      code = PSB_PAGEDOWN;
    } else {
      // Starting trackPos at pos means that no PSB_THUMBTRACK goes out until the drag reaches
      // another position. grab keeps the thumb from jumping its start to the pointer.
      b.tracking = true;
      b.trackPos = b.pos;
      b.grab = at - g.thumbStart;
    }
    // Set for arrows and track as well as for the thumb, so that MouseUp ends each accepted press
    // with PSB_ENDSCROLL.
    b.pressed = true;
    pos = b.pos;
  }
  if (code != PSB_ENDSCROLL) Notify(bar, vertical, code, pos);
}

void MouseMove(PW_Window bar, int32_t x, int32_t y) {
  bool vertical;
  int32_t track;
  {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = gBars.find(bar);
    if (it == gBars.end() || !it->second.tracking) return;
    BarState& b = it->second;
    Geometry g = Measure(bar, b);
    // The thumb can vanish in mid-drag, for example when the parent shrinks the range or disables
    // the bar while handling a notification.
    if (!g.hasThumb) return;
    vertical = g.vertical;
    track = PosAt(b, g, (g.vertical ? y : x) - b.grab);
    // Moves of a few pixels can map to the same position; they are not reported again.
    if (track == b.trackPos) return;
    b.trackPos = track;
  }
  Notify(bar, vertical, PSB_THUMBTRACK, track);
}

void MouseUp(PW_Window bar) {
  bool vertical, tracking;
  int32_t track;
  {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = gBars.find(bar);
    // A release whose press was refused, such as one on a disabled bar, sends nothing.
    if (it == gBars.end() || !it->second.pressed) return;
    BarState& b = it->second;
    b.pressed = false;
    vertical = (b.style & PSBS_VERT) != 0;
    tracking = b.tracking;
    track = b.trackPos;
  }
  // The drag stays on while the parent takes the final position, so that it
  // can read the whole track position back.
  if (tracking) Notify(bar, vertical, PSB_THUMBPOSITION, track);
  {
    std::lock_guard<std::mutex> lock(gLock);
    // Looks the bar up again because the parent ran in between and may have destroyed it, which
    // erases the entry.
    auto it = gBars.find(bar);
    if (it != gBars.end()) it->second.tracking = false;
  }
  Notify(bar, vertical, PSB_ENDSCROLL, 0);
}

intptr_t ScrollBarProc(PW_Window bar, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case PWM_PAINT:
      Paint(bar);
      return 0;
    case PWM_LBUTTONDOWN:
    // The second press of a double click counts as a plain press, so quick clicks on an arrow each
    // scroll.
    case PWM_LBUTTONDBLCLK:
      MouseDown(bar, PW_LoWordSigned(lParam), PW_HiWordSigned(lParam));
      return 0;
    case PWM_MOUSEMOVE:
      MouseMove(bar, PW_LoWordSigned(lParam), PW_HiWordSigned(lParam));
      return 0;
    case PWM_LBUTTONUP:
      MouseUp(bar);
      return 0;
    case PWM_DESTROY: {
      std::lock_guard<std::mutex> lock(gLock);
      gBars.erase(bar);
      return 0;
    }
    default:
      return PW_DefWindowProc(bar, message, wParam, lParam);
  }
}

void RegisterClassOnce() {
  if (PW_IsClassRegistered(kPSScrollBarClass)) return;
  PW_ClassInfo info{kPSScrollBarClass, ScrollBarProc, 0, nullptr};
  PW_RegisterClass(&info);  // false only when another thread came first
}

// ---- rectangles ---------------------------------------------------------------------

bool Empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
         std::min(a.right, b.right)};
  return Empty(r) ? Rect{0, 0, 0, 0} : r;
}

Rect Offset(const Rect& r, int32_t dx, int32_t dy) {
  return Rect{r.top + dy, r.left + dx, r.bottom + dy, r.right + dx};
}

// a less b as up to four disjoint rectangles.
void Subtract(const Rect& a, const Rect& b, std::vector<Rect>* out) {
  if (Empty(a)) return;
  Rect i = Intersect(a, b);
  if (Empty(i)) {
    out->push_back(a);
    return;
  }
  // The bands above and below take the full width of a; the left and right parts span only the
  // rows of the overlap. That is what keeps the four disjoint.
  Rect parts[4] = {{a.top, a.left, i.top, a.right},
                   {i.bottom, a.left, a.bottom, a.right},
                   {i.top, a.left, i.bottom, i.left},
                   {i.top, i.right, i.bottom, a.right}};
  for (const Rect& p : parts)
    if (!Empty(p)) out->push_back(p);
}

Rect Bounds(const std::vector<Rect>& rects) {
  // Needs at least one rectangle; PS_ScrollWindowEx returns before this when nothing is stale.
  Rect r = rects.front();
  for (const Rect& p : rects) {
    r.top = std::min(r.top, p.top);
    r.left = std::min(r.left, p.left);
    r.bottom = std::max(r.bottom, p.bottom);
    r.right = std::max(r.right, p.right);
  }
  return r;
}

// True when the rectangles cover their bounding rectangle exactly: every
// cell of the grid their edges make is inside one of them.
bool CoverBounds(const std::vector<Rect>& rects) {
  // Since each edge is a grid line, a cell lies wholly inside or wholly outside a rectangle, so
  // testing cells is exact. The L shape left by a diagonal scroll has an uncovered cell and yields
  // false.
  std::vector<int32_t> xs, ys;
  for (const Rect& p : rects) {
    xs.insert(xs.end(), {p.left, p.right});
    ys.insert(ys.end(), {p.top, p.bottom});
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (size_t yi = 0; yi + 1 < ys.size(); ++yi) {
    for (size_t xi = 0; xi + 1 < xs.size(); ++xi) {
      // Shared edges appear twice in the sorted lists and make cells of no size, which need no
      // cover.
      if (ys[yi] == ys[yi + 1] || xs[xi] == xs[xi + 1]) continue;
      bool covered = false;
      for (const Rect& p : rects)
        covered = covered || (p.top <= ys[yi] && ys[yi + 1] <= p.bottom && p.left <= xs[xi] &&
                              xs[xi + 1] <= p.right);
      if (!covered) return false;
    }
  }
  return true;
}

// Copies the pixels of `moved` (client coordinates) from moved - (dx, dy),
// rows in the order that never reads a row already written.
void MovePixels(PG_Surface* s, Point origin, const Rect& moved, int32_t dx, int32_t dy) {
  int32_t bytes = s->bitsPerPixel / 8;
  int32_t count = (moved.right - moved.left) * bytes;
  int32_t rows = moved.bottom - moved.top;
  for (int32_t i = 0; i < rows; ++i) {
    // Moving down copies the bottom row first, moving up the top row first. With dy 0 source and
    // destination share a row, and memmove copes with the overlap.
    int32_t y = dy > 0 ? moved.bottom - 1 - i : moved.top + i;
    uint8_t* dst = s->bits + static_cast<int64_t>(y + origin.y) * s->rowBytes +
                   static_cast<int64_t>(moved.left + origin.x) * bytes;
    const uint8_t* src = s->bits + static_cast<int64_t>(y - dy + origin.y) * s->rowBytes +
                         static_cast<int64_t>(moved.left - dx + origin.x) * bytes;
    std::memmove(dst, src, static_cast<size_t>(count));
  }
}

}  // namespace

// ---- metrics -----------------------------------------------------------------------------

int PS_GetSystemMetrics(int index) {
  switch (index) {
    case PSM_CXVSCROLL:
    case PSM_CYHSCROLL:
    case PSM_CYVTHUMB:
    case PSM_CXHTHUMB:
    case PSM_CYVSCROLL:
    case PSM_CXHSCROLL:
      // Adding 48 rounds to nearest: 17 at 96 dpi, and 26 at 144 dpi, where the exact value is
      // 25.5.
      return (17 * PW_GetScreenDpi() + 48) / 96;
    default:
      return 0;
  }
}

// ---- controls ------------------------------------------------------------------------------

PW_Window PS_CreateScrollBar(PW_Window parent, uint32_t style, const Rect& rect, intptr_t id) {
  if (!parent || !PW_IsWindow(parent)) return 0;
  RegisterClassOnce();
  int32_t cx = PS_GetSystemMetrics(PSM_CXVSCROLL), cy = PS_GetSystemMetrics(PSM_CYHSCROLL);
  Rect r = rect;
  // Tested first because the size-box alignment bits have the same values as the edge alignment
  // bits of ordinary bars.
  if (IsSizeBox(style)) {
    if (style & PSBS_SIZEBOXBOTTOMRIGHTALIGN)
      r = Rect{rect.bottom - cy, rect.right - cx, rect.bottom, rect.right};
    else if (style & PSBS_SIZEBOXTOPLEFTALIGN)
      r = Rect{rect.top, rect.left, rect.top + cy, rect.left + cx};
  } else if (style & PSBS_VERT) {
    if (style & PSBS_RIGHTALIGN)
      r.left = rect.right - cx;
    else if (style & PSBS_LEFTALIGN)
      r.right = rect.left + cx;
  } else {
    if (style & PSBS_BOTTOMALIGN)
      r.top = rect.bottom - cy;
    else if (style & PSBS_TOPALIGN)
      r.bottom = rect.top + cy;
  }
  // A negative size (a bar laid into a tiny window) is no size.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  PW_CreateInfo ci{};
  ci.className = kPSScrollBarClass;
  ci.style = style | PWS_CHILD;
  ci.rect = r;
  ci.parent = parent;
  PW_Window bar = PW_CreateWindow(&ci);
  if (!bar) return 0;
  PW_SetId(bar, id);
  BarState b;
  b.style = style;
  std::lock_guard<std::mutex> lock(gLock);
  // The entry exists only from here on. Messages handled during PW_CreateWindow find none, which
  // the handlers accept.
  gBars[bar] = b;
  return bar;
}

bool PS_IsScrollBar(PW_Window window) {
  std::lock_guard<std::mutex> lock(gLock);
  return gBars.count(window) != 0;
}

int32_t PS_SetScrollInfo(PW_Window bar, const PS_ScrollInfo* info, bool redraw) {
  int32_t pos;
  {
    std::lock_guard<std::mutex> lock(gLock);
    auto it = gBars.find(bar);
    if (it == gBars.end()) return 0;
    BarState& b = it->second;
    // A null info makes the call a plain query of the position.
    if (!info) return b.pos;
    if ((info->mask & PSIF_RANGE) && info->min <= info->max) {
      b.min = info->min;
      b.max = info->max;
    }
    if (info->mask & PSIF_PAGE) b.page = info->page;
    int64_t span = static_cast<int64_t>(b.max) - b.min + 1;
    // Applied even when only the range changed: page 20 on a new range 0..9 becomes 10.
    if (b.page > span) b.page = static_cast<uint32_t>(span);
    // Clamps again without PSIF_POS too, since a new range or page can strand the old position:
    // with 0..99 and page 10, 95 becomes 90.
    b.pos = ClampPos(b, (info->mask & PSIF_POS) ? info->pos : b.pos);
    if (info->mask & PSIF_DISABLENOSCROLL) b.enabled = TopPos(b) > b.min;
    if (b.tracking) b.trackPos = ClampPos(b, b.trackPos);
    pos = b.pos;
  }
  if (redraw) PW_InvalidateRect(bar, nullptr);
  return pos;
}

bool PS_GetScrollInfo(PW_Window bar, PS_ScrollInfo* info) {
  if (!info) return false;
  std::lock_guard<std::mutex> lock(gLock);
  auto it = gBars.find(bar);
  if (it == gBars.end()) return false;
  const BarState& b = it->second;
  if (info->mask & PSIF_RANGE) {
    info->min = b.min;
    info->max = b.max;
  }
  if (info->mask & PSIF_PAGE) info->page = b.page;
  if (info->mask & PSIF_POS) info->pos = b.pos;
  if (info->mask & PSIF_TRACKPOS) info->trackPos = b.tracking ? b.trackPos : b.pos;
  return true;
}

bool PS_IsScrollBarEnabled(PW_Window bar) {
  std::lock_guard<std::mutex> lock(gLock);
  auto it = gBars.find(bar);
  return it != gBars.end() && it->second.enabled;
}

bool PS_ShowScrollBar(PW_Window bar, bool show) {
  if (!PS_IsScrollBar(bar)) return false;
  PW_ShowWindow(bar, show);
  return true;
}

// ---- scrolling a window's pixels ---------------------------------------------------------

int PS_ScrollWindowEx(PW_Window window, int32_t dx, int32_t dy, const Rect* scroll,
                      const Rect* clip, Rect* update, uint32_t flags) {
  if (update) *update = Rect{0, 0, 0, 0};
  if (!PW_IsWindow(window)) return PS_REGION_ERROR;
  Rect client{};
  PW_GetClientRect(window, &client);
  Rect area = scroll ? Intersect(*scroll, client) : client;
  Rect bound = clip ? Intersect(*clip, client) : client;
  Rect src = Intersect(area, bound);
  // Both ends are cut to bound, so pixels are neither taken from nor written to the area outside
  // clip.
  Rect dst = Intersect(Offset(src, dx, dy), bound);

  // The part whose pixels really move: inside the surface at both ends.
  Rect moved{0, 0, 0, 0};
  Point origin{};
  PG_Surface* surface = PG_LookupWindowSurface(window, &origin);
  if (surface && surface->bitsPerPixel >= 8 && !Empty(dst)) {
    // The surface's extent in client coordinates; origin is where the client area starts within
    // the surface.
    Rect inSurface{-origin.y, -origin.x, surface->height - origin.y, surface->width - origin.x};
    // A pixel qualifies if it lands inside the surface and also came from inside it; the shifted
    // rectangle expresses the second condition.
    moved = Intersect(Intersect(dst, inSurface), Offset(inSurface, dx, dy));
    if (!Empty(moved)) MovePixels(surface, origin, moved, dx, dy);
  }

  // A pending update inside the moved part goes with its pixels.
  Rect pending{};
  if (PW_GetUpdateRect(window, &pending)) {
    Rect carried = Intersect(Offset(Intersect(pending, src), dx, dy), bound);
    if (!Empty(carried)) PW_InvalidateRect(window, &carried);
  }

  // Everything scrolled from or to that did not receive moved pixels.
  std::vector<Rect> stale;
  // For a 100 by 100 client scrolled by dy = -10, moved is rows 0..90, so src leaves rows 90..100
  // and dst leaves nothing. The result is one band and PS_REGION_SIMPLE.
  Subtract(src, moved, &stale);
  Subtract(dst, moved, &stale);
  if (stale.empty()) return PS_REGION_NULL;
  Rect box = Bounds(stale);
  if (update) *update = box;
  if (flags & PSW_INVALIDATE) PW_InvalidateRect(window, &box);
  return CoverBounds(stale) ? PS_REGION_SIMPLE : PS_REGION_COMPLEX;
}
