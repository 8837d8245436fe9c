// tip.cpp: tip tracking, the tip timer, measuring, showing and drawing.
#include "qor_common/dialog/tip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor_common/dialog/control.h"
#include "qor_common/dialog/ctlinternal.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// Keeps one pending tip in g and shows it in a single shared window. Tip_TrackControl and
// Tip_TrackWindow find what lies under the mouse, hand it to Take, which replaces the pending tip
// if it differs, and then to Moved, which notes the time. Tip_TimerTick compares that time with
// the clock and calls Show or Hide. Show measures, places and draws the tip, asking the source's
// procedure when the id is negative. Tip_Reset drops the pending tip but keeps the window.
constexpr int32_t kRestUnits = 10;     // shows after more than this much rest
constexpr int32_t kShowUnits = 300;    // and goes this much later
constexpr int32_t kLineHeight = 15;
constexpr int32_t kColorInfoText = 20, kColorInfoBack = 21;

struct Tips {
  TipState state{};
  TipProc proc = nullptr;
  bool controlTip = true;   // the point is in the control's parent (else the frame)
  uint32_t lastMove = 0;
  int64_t showTime = 0;     // 0 not yet, -1 timed out
  // Starts at an impossible point so that the first real one counts as a move. Tip_Reset leaves it
  // alone.
  Point lastPoint{INT32_MIN, INT32_MIN};
  WindowRef window = 0;
  bool enabled = true;
  bool suspended = false;
  bool shown = false;
};
Tips g;

void ClearState(TipState* s) {
  std::memset(s, 0, sizeof *s);
  // Zero is a usable id, so an empty state needs -1.
  s->id = -1;
}

// Sets the id of g.state to -1 during static initialisation; g is defined above it and therefore
// ready.
const bool kInit = [] {
  ClearState(&g.state);
  return true;
}();

void TimerProc(PW_Window, uint32_t, uintptr_t, uint32_t) { Tip_TimerTick(); }

// The procedure a control hands out for its tips (control message 8).
TipProc ControlTipProc(WindowRef control) {
  TipProc proc = nullptr;
  if (Ctl_Send(Ctl_GetDialog(control), control, CTL_MSG_TIP_PROC, &proc) == 1) return proc;
  return nullptr;
}

// A new hit replaces the pending tip; the same one stays.
void Take(const TipState& hit, TipProc proc, bool controlTip) {
  // Source and id alone identify a tip; a changed rectangle or text does not replace it.
  if (hit.id != g.state.id || hit.source != g.state.source) {
    if (g.state.id != -1) Tip_Reset();
    TipState s = hit;
    // The procedure can fill in the text here, before the state is stored.
    if (proc) proc(s.source, TIP_MSG_ENTERED, &s);
    g.state = s;
    g.proc = proc;
    g.controlTip = controlTip;
  }
}

// Records the point; a move over the same tip keeps it longer.
void Moved(Point p) {
  if (p.x == g.lastPoint.x && p.y == g.lastPoint.y) return;
  g.lastPoint = p;
  g.lastMove = EVT_TickCount();
  // Only a showing tip is extended. Shown at 1000 it would last until 1300; one move makes that
  // 1600. A tip that has timed out stays at -1.
  if (g.showTime > 0) g.showTime += kShowUnits;
}

void FitOnScreen(Rect* r, Point screenPt) {
  const Rect screen = PW_GetScreenRect();
  const int32_t w = r->right - r->left, h = r->bottom - r->top;
  int32_t top = screenPt.y + 19;
  // With the screen bottom at 1080, a point at y 1070 and height 19, the top would be 1089, so the
  // tip goes above the point at 1045.
  if (top + h > screen.bottom) top = screenPt.y - 6 - h;
  if (top < screen.top) top = screen.top;
  int32_t left = screenPt.x;
  if (left + w > screen.right) left = screen.right - 3 - w;
  // The clamps to the top and left edges come last, so a tip larger than the screen keeps its
  // beginning visible.
  if (left < screen.left) left = screen.left;
  *r = Rect{top, left, top + h, left + w};
}

int32_t KindOf(uint32_t flags, bool firstLine) {
  if (flags & TIP_FLAG_BOLD_ALL) return 12;
  if ((flags & TIP_FLAG_BOLD_FIRST) && firstLine) return 12;
  return 11;
}

// Size of the tip in the tip window's port.
Point Measure() {
  TipState& s = g.state;
  if (s.id < 0) {
    s.x = s.y = 0;
    // An answer of 0 means the procedure left its size in x and y; any other answer falls through
    // to measuring the text.
    if (!g.proc || g.proc(s.source, TIP_MSG_MEASURE, &s) != 0) return Point{s.x + 6, s.y + 4};
  }
  GPort port = Win_GetWindowPort(g.window);
  if (port) OSG_SetPort(port);
  float width = 0;
  int32_t lines = 0;
  const char16_t* p = s.text;
  for (;;) {
    const char16_t* e = p;
    while (*e && *e != u'\r') ++e;
    // As large as the text field, so a terminated text fits even as one line. The copy gives
    // OSG_TextWidth a terminated string.
    char16_t line[512];
    const int32_t n = static_cast<int32_t>(e - p);
    std::memcpy(line, p, static_cast<size_t>(n) * sizeof(char16_t));
    line[n] = 0;
    // The font must be chosen before measuring, since a bold first line has its own width.
    OSG_UseSystemFont(KindOf(s.flags, lines == 0));
    width = std::max(width, static_cast<float>(OSG_TextWidth(line)));
    ++lines;
    if (!*e) break;
    p = e + 1;
  }
  if (port) OSG_RestorePort(port);
  // The margins match Tip_Draw. Two lines with a widest width of 40 give 46 by 34; an empty text
  // still counts as one line.
  return Point{static_cast<int32_t>(std::lround(width)) + 6, lines * kLineHeight + 4};
}

void Hide() {
  if (g.window && PW_IsWindow(g.window)) PW_ShowWindow(g.window, false);
  g.shown = false;
}

void Show() {
  if (!Tip_EnsureWindow()) return;
  const Point size = Measure();
  Point pt = g.lastPoint;
  // The last point is relative to the control's parent or to the frame, depending on which tracker
  // recorded it.
  if (g.controlTip && PW_GetParent(g.state.source)) PW_ClientToScreen(PW_GetParent(g.state.source), &pt);
  else if (WindowRef frame = OS_GetShellState()->frame) PW_ClientToScreen(frame, &pt);
  Rect r{0, 0, size.y, size.x};
  FitOnScreen(&r, pt);
  PW_SetWindowPos(g.window, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  PW_SWP_SHOWWINDOW | PW_SWP_NOACTIVATE);
  PW_SetExStyle(g.window, PW_GetExStyle(g.window) | PWS_EX_TOPMOST);
  // The window has just changed size, so its surface is brought in line before anything is drawn.
  OS_SyncWindowSurface(g.window);
  // Set before drawing, because Tip_Draw hides the tip again when the text is empty.
  g.shown = true;
  PW_InvalidateRect(g.window, nullptr);
  Tip_Draw(g.window);
  // The tip has just been drawn directly, so the pending repaint is cancelled.
  PW_ValidateWindow(g.window);
}

}  // namespace

void Tip_SetEnabled(bool enabled) {
  g.enabled = enabled;
  // Switching back on does not bring the tip back; the next tracked move has to find it again.
  if (!enabled) Tip_Reset();
}
void Tip_SetSuspended(bool suspended) {
  g.suspended = suspended;
  if (suspended) Tip_Reset();
}
const TipState* Tip_GetState() { return &g.state; }
WindowRef Tip_GetWindow() { return g.window && PW_IsWindow(g.window) ? g.window : 0; }
bool Tip_IsShown() { return g.shown && Tip_GetWindow() && PW_IsWindowVisible(g.window); }

void Tip_Reset() {
  Hide();
  ClearState(&g.state);
  g.proc = nullptr;
  g.lastMove = 0;
  g.showTime = 0;
}

bool Tip_EnsureWindow() {
  if (!g.enabled) return false;
  if (g.window && PW_IsWindow(g.window)) return true;
  WindowRef w = 0;
  if (Win_NewWindow(&w, Rect{0, 0, 0, 0}, WIN_KIND_TIP, u"") != kNoErr || !w) return false;
  g.window = w;
  // The timer starts only along with a new window. Without a frame there is no timer, and
  // Tip_TimerTick is not driven from here.
  if (WindowRef frame = OS_GetShellState()->frame) PW_SetTimer(frame, kTipTimerId, 1000, TimerProc);
  return true;
}

void Tip_Shutdown() {
  Tip_Reset();
  // The timer stops before the window is disposed of. Clearing g.window afterwards makes a second
  // call harmless and lets Tip_EnsureWindow create a new one.
  if (WindowRef frame = OS_GetShellState()->frame) PW_KillTimer(frame, kTipTimerId);
  if (g.window && PW_IsWindow(g.window)) Win_DisposeWindow(g.window);
  g.window = 0;
}

bool Tip_TrackControl(WindowRef control, Point parentPoint) {
  if (!g.enabled || g.suspended) {
    Tip_Reset();
    return false;
  }
  Rect r{};
  TipProc proc = nullptr;
  const bool inside = Ctl_GetRectInParent(control, &r) && parentPoint.x >= r.left &&
                      parentPoint.x < r.right && parentPoint.y >= r.top && parentPoint.y < r.bottom;
  if (inside) proc = ControlTipProc(control);
  if (!proc) {
    Tip_Reset();
    return false;
  }
  TipState hit{};
  ClearState(&hit);
  hit.source = control;
  hit.rect = r;
  hit.id = Ctl_GetRecordData(control) ? Ctl_GetRecordData(control)->controlId : 0;
  if (Ctl_GetKind(control) == CONTROL_KIND_LIST) {
    const int32_t entry = Ctl_ListEntryAt(parentPoint, control);
    // Gives each list entry a tip of its own: control id 5 with entry 3 becomes 5 + 196608 =
    // 196613.
    if (entry > 0) hit.id += entry << 16;
  }
  Take(hit, proc, true);
  const bool exists = Tip_EnsureWindow();
  // Must follow Take, whose reset would clear the time noted here.
  Moved(parentPoint);
  return exists;
}

namespace {

// The region of a layer window's table under the point.
bool HitRegion(WindowRef window, TipTable* table, Point local, TipState* out) {
  if (!table || !table->regions) return false;
  auto* regions = static_cast<TipRegion*>(SL_HandleData(table->regions));
  const int32_t count = SL_GetHandleSize(table->regions) / static_cast<int32_t>(sizeof(TipRegion));
  bool firstQuery = true;
  for (int32_t i = 0; i < count; ++i) {
    // Works on a copy, because the procedure called below may cause the handle's data to move; the
    // pointer is fetched again before the next round.
    const TipRegion reg = regions[i];
    // All four edges count as inside, unlike the right and bottom edges in Tip_TrackControl.
    if (local.x < reg.rect.left || local.x > reg.rect.right || local.y < reg.rect.top ||
        local.y > reg.rect.bottom)
      continue;
    ClearState(out);
    out->source = window;
    out->rect = reg.rect;
    out->id = reg.id;
    if (reg.id >= 0) return true;
    out->x = local.x;
    out->y = local.y;
    // The procedure names the tip by setting the id, or leaves -1 to pass on.
    out->id = -1;
    out->flags = firstQuery ? TIP_FLAG_FIRST_QUERY : 0;
    firstQuery = false;
    // Without a procedure the answer counts as 0, and the region's own negative id is taken. A
    // non-zero answer counts only if the procedure has set an id; otherwise the search goes on.
    const int16_t answer = table->proc ? table->proc(window, TIP_MSG_RESOLVE, out) : 0;
    out->flags &= ~TIP_FLAG_FIRST_QUERY;
    if (answer == 0) {
      out->id = reg.id;
      return true;
    }
    if (out->id != -1) {
      out->rect = reg.rect;
      return true;
    }
    regions = static_cast<TipRegion*>(SL_HandleData(table->regions));
  }
  return false;
}

}  // namespace

void Tip_TrackWindow(Point framePoint) {
  if (!g.enabled || g.suspended) {
    Tip_Reset();
    return;
  }
  Point screen = framePoint;
  if (WindowRef frame = OS_GetShellState()->frame) PW_ClientToScreen(frame, &screen);
  TipState hit{};
  TipProc proc = nullptr;
  bool found = false;
  // Climbs from the innermost window to the first of a listed kind and stops there, whether or not
  // it has a matching region.
  for (WindowRef w = PW_WindowFromPoint(screen); w && !found; w = PW_GetParent(w)) {
    const int32_t kind = Win_GetWindowKind(w);
    if (!(kind & (WIN_KIND_DOCUMENT | WIN_KIND_TOOL | WIN_KIND_TOOL_FRAME | WIN_KIND_TOOLBAR | WIN_KIND_DIALOG)))
      continue;
    Point local = screen;
    PW_ScreenToClient(w, &local);
    auto* table = static_cast<TipTable*>(Win_GetTipRecord(w));
    found = HitRegion(w, table, local, &hit);
    // A hit implies a table, so this access needs no null check.
    if (found) proc = table->proc;
    break;
  }
  if (!found) {
    Tip_Reset();
    return;
  }
  Take(hit, proc, false);
  Tip_EnsureWindow();
  Moved(framePoint);
}

void Tip_TimerTick() {
  if (g.state.id == -1 && g.state.source == 0) return;
  const int64_t now = EVT_TickCount();
  const bool exists = Tip_GetWindow() != 0;
  // With the last move at 500, a tick at 510 still waits and one at 511 goes on.
  if (exists && now - static_cast<int64_t>(g.lastMove) <= kRestUnits) return;
  if (g.showTime == 0) {
    if (!exists) return;
    Show();
    g.showTime = now;
    return;
  }
  // A tip shown at 1000 stays through 1300 and is hidden by the first tick after that.
  if (g.showTime > 0 && exists && now - g.showTime <= kShowUnits) return;
  Hide();
  // Keeps the same tip from reappearing until Tip_Reset sets the time back to 0.
  g.showTime = -1;
}

void Tip_Draw(WindowRef tipWindow) {
  if (!tipWindow || tipWindow != g.window) return;
  TipState& s = g.state;
  if (s.id < 0) {
    // Here only an answer of 0 continues with the text drawing below; any other ends the work.
    if (!g.proc || g.proc(s.source, TIP_MSG_DRAW, &s) != 0) return;
  }
  if (s.text[0] == 0) {
    Hide();
    return;
  }
  GPort port = Win_GetWindowPort(tipWindow);
  if (!port || OSG_SetPort(port) != kNoErr) return;
  Rect client{};
  PW_GetClientRect(tipWindow, &client);
  OSG_SetPortRect(port, &client);
  CTL_SetColor(port, kColorInfoText, true);
  CTL_SetColor(port, kColorInfoBack, false);
  OSG_EraseRect(&client);
  const char16_t* p = s.text;
  // The first baseline lies 12 below the top, the second at 27, in step with the line height used
  // by Measure.
  int32_t y = client.top + 12;
  for (int32_t line = 0;; ++line) {
    const char16_t* e = p;
    while (*e && *e != u'\r') ++e;
    OSG_UseSystemFont(KindOf(s.flags, line == 0));
    Point at{client.left + 2, y};
    OSG_MoveTo(&at);
    if (e > p) OSG_DrawText(p, static_cast<int16_t>(e - p));
    if (!*e) break;
    p = e + 1;
    y += kLineHeight;
  }
  OSG_RestorePort(port);
}

void Tip_DisposeTable(TipTable* table) {
  if (!table) return;
  // Frees only the regions; the table and its procedure stay usable, and the cleared handle makes
  // a repeated call harmless.
  if (table->regions) SL_DisposeHandle(table->regions);
  table->regions = nullptr;
}

const WinTipHooks* Tip_WindowHooks() {
  // Static, so the returned pointer stays valid for the whole run. Hide is passed directly and
  // leaves the pending tip in place.
  static const WinTipHooks kHooks{
      Tip_TrackWindow,
      Tip_SetSuspended,
      Tip_ResetWindowRegions,
      Hide,
      [](void* table) { Tip_DisposeTable(static_cast<TipTable*>(table)); },
      Tip_Shutdown};
  return &kHooks;
}

void Tip_ResetWindowRegions(WindowRef window) {
  if (!g.enabled) return;
  // Drops the pending tip whichever window it belongs to.
  Tip_Reset();
  auto* table = static_cast<TipTable*>(Win_GetTipRecord(window));
  if (!table) return;
  Tip_DisposeTable(table);
  if (table->proc) {
    TipState s{};
    ClearState(&s);
    s.source = window;
    // Sent after the regions are gone, so the procedure finds an empty handle in the table.
    table->proc(window, TIP_MSG_REGIONS_DROPPED, &s);
  }
}
