// engtip.cpp: the object tip of the control (engui.h): its request, timer,
// placement and painting.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "control/client/engui.h"
#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwindow.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

// The one tip of the process, shared by every control in it.
struct TipGlobal {
  uint32_t window = 0;
  // Stays true while the tip is showing, because the timer must still count the hide delay;
  // HideTipWindow clears it.
  bool pending = false;
  Point point{};            // client coordinates of the control
  uint64_t requested = 0;   // clock ms of the request
  int shown = 0;            // 0 not yet, 1 showing, -1 hidden after showing
  uint64_t shownAt = 0;
  uint64_t lastChange = 0;  // last show or hide; 0 never
};
TipGlobal gTip;

EngConnection* ConnOf(uint32_t window) {
  return reinterpret_cast<EngConnection*>(PW_GetUserData(window));
}

PG_Color ColorOf(const uint16_t rgb[3]) { return PG_RGB(rgb[0], rgb[1], rgb[2]); }

// The lines of a text (CR, LF or both end a line).
std::vector<std::u16string> Lines(const char16_t* text) {
  // Starting with one line means that an empty text still counts as one, and a final line end adds
  // an empty line: "a\r\nb\n" gives "a", "b" and "".
  std::vector<std::u16string> lines(1);
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'\r' || *p == u'\n') {
      if (*p == u'\r' && p[1] == u'\n') ++p;
      lines.emplace_back();
    } else {
      lines.back().push_back(*p);
    }
  }
  return lines;
}

// The height of one line: the font's height and its external leading.
int32_t LineHeight(PF_Font* font) {
  PF_TextMetrics tm{};
  // The fallback of 12 pixels serves measuring and drawing alike, so the two agree on the height
  // of a text even without font metrics.
  if (!font || !PF_GetTextMetrics(font, &tm)) return 12;
  return tm.height + tm.externalLeading;
}

PF_Font* TipFont(EngConnection* conn, PG_DC* dc) {
  EngTipState& tip = conn->ui.tip;
  // The font is built on first use and kept with the connection. A change of face, size or style
  // shows only after DeleteTipFont has cleared it.
  if (!tip.font) {
    PF_LogFont lf{};
    const int32_t dpi = dc ? PG_GetDeviceCaps(dc, PG_CAP_LOGPIXELSY) : PW_GetScreenDpi();
    // Converts points to pixels, multiplying before the integer division: 10 points at 96 dpi give
    // 960 / 72 = 13, so the height is -13.
    lf.height = -(dpi * tip.size / 72);
    // 956, not 700: the tip's bold is the heaviest the face has.
    lf.weight = (tip.style & 1) ? 956 : 400;
    lf.italic = (tip.style & 2) ? 1 : 0;
    lf.charSet = PF_DEFAULT_CHARSET;
    lf.outPrecision = 3;
    lf.clipPrecision = 2;
    size_t n = 0;
    // Units outside ASCII are dropped from the face name. The bound leaves the last byte as the
    // zero that lf was initialised with.
    for (const char16_t* p = tip.face; *p && n + 1 < sizeof lf.faceName; ++p)
      if (*p < 0x80) lf.faceName[n++] = static_cast<char>(*p);
    tip.font = reinterpret_cast<uintptr_t>(PF_CreateFont(&lf));
  }
  return reinterpret_cast<PF_Font*>(tip.font);
}

void DeleteTipFont(EngConnection* conn) {
  if (conn->ui.tip.font)
    PG_DeleteObject(PG_Obj(reinterpret_cast<PF_Font*>(conn->ui.tip.font)));
  conn->ui.tip.font = 0;
}

// Measures the text as one block: the widest line by the number of lines.
Point MeasureText(PG_DC* dc, const char16_t* text) {
  Point size{0, 0};
  const int32_t lineHeight = LineHeight(PF_DCFont(dc));
  for (const std::u16string& line : Lines(text)) {
    int32_t cx = 0, cy = 0;
    PF_GetTextExtent(dc, line.data(), static_cast<int32_t>(line.size()), &cx, &cy);
    size.x = std::max(size.x, cx);
    // The height comes from the font and not from cy, so an empty line takes as much room as
    // DrawTextLines gives it.
    size.y += lineHeight;
  }
  return size;
}

// Draws the lines into the rectangle, each placed by the alignment.
void DrawTextLines(PG_DC* dc, const char16_t* text, const Rect& r, int16_t alignment) {
  const int32_t lineHeight = LineHeight(PF_DCFont(dc));
  int32_t y = r.top;
  for (const std::u16string& line : Lines(text)) {
    int32_t cx = 0, cy = 0;
    PF_GetTextExtent(dc, line.data(), static_cast<int32_t>(line.size()), &cx, &cy);
    int32_t x = r.left;
    if (alignment == 1) x = r.left + (r.right - r.left - cx) / 2;
    if (alignment == 2) x = r.right - cx;
    PF_TextOut(dc, x, y, line.data(), static_cast<int32_t>(line.size()));
    y += lineHeight;
  }
}

void PaintTip(uint32_t window) {
  EngConnection* conn = ConnOf(window);
  Rect paint{};
  // Begin and end of painting enclose all paths, also the one without a connection or a device
  // context, so the window does not go on asking to be painted.
  PW_BeginPaint(window, &paint);
  PG_DC* dc = PG_GetWindowDC(window);
  if (conn && dc) {
    const EngTipState& tip = conn->ui.tip;
    Rect client{};
    PW_GetClientRect(window, &client);
    PG_Brush* back = PG_CreateSolidBrush(ColorOf(tip.background));
    PG_FillRect(dc, &client, back);
    PG_DeleteObject(reinterpret_cast<PG_Object*>(back));
    // The previous object is selected back before the context is released, because the font
    // belongs to the tip and may be deleted later, when no context should still hold it.
    PG_Object* old = PG_SelectObject(dc, PG_Obj(TipFont(conn, dc)));
    PG_SetBkMode(dc, PG_TRANSPARENT);
    PG_SetTextColor(dc, ColorOf(tip.text));
    // These margins come out of the 7 and 5 pixels that PlaceTip adds around the measured text, so
    // the two functions have to change together.
    const Rect inner{client.top + 2, client.left + 2, client.bottom - 3, client.right - 2};
    DrawTextLines(dc, tip.tipText, inner, tip.alignment & 0xFF);
    PG_SelectObject(dc, old);
  }
  if (dc) PG_ReleaseDC(dc);
  PW_EndPaint(window);
}

// Sizes the tip to its text and places it by the point (see engui.h).
void PlaceTip(EngConnection* conn) {
  const uint32_t window = conn->ui.tip.window;
  PG_DC* dc = PG_GetWindowDC(window);
  // This size stands in when there is no device context to measure with.
  Point text{40, 12};
  if (dc) {
    PG_Object* old = PG_SelectObject(dc, PG_Obj(TipFont(conn, dc)));
    text = MeasureText(dc, conn->ui.tip.tipText);
    PG_SelectObject(dc, old);
    PG_ReleaseDC(dc);
  }
  const int32_t w = text.x + 7, h = text.y + 5;
  Point at = gTip.point;
  // Without a live control window the screen serves as the bounds, and the point is taken as a
  // screen position.
  Rect control = PW_GetScreenRect();
  if (PW_IsWindow(conn->controlWindow)) {
    PW_ClientToScreen(conn->controlWindow, &at);
    Rect client{};
    PW_GetClientRect(conn->controlWindow, &client);
    Point origin{0, 0};
    PW_ClientToScreen(conn->controlWindow, &origin);
    control = Rect{origin.y, origin.x, origin.y + client.bottom, origin.x + client.right};
  }
  // With the point at y 580, a tip 40 high and the control's bottom at 600, the first try is 597
  // and would end at 637. The tip moves above the point to 580 - 1 - 40 = 539. The next step keeps
  // it from rising over the control's top, even if it then covers the point.
  int32_t y = at.y + 17;
  if (y + h > control.bottom) y = at.y - 1 - h;
  y = std::max(y, control.top);
  int32_t x = at.x;
  // A tip 120 wide at x 750 in a control ending at 800 moves left to 800 - 1 - 120 = 679. A tip
  // wider than the control starts at its left edge.
  if (x + w > control.right) x = std::max(control.right - 1 - w, control.left);
  // The second check is for a control that reaches past the desktop's right edge, where fitting
  // the control is not enough.
  const Rect screen = PW_GetScreenRect();
  if (x + w > screen.right) x = std::max(screen.right - 1 - w, screen.left);
  // Showing without activation leaves the keyboard focus where it was.
  PW_SetWindowPos(window, PW_HWND_TOP, x, y, w, h, PW_SWP_SHOWWINDOW | PW_SWP_NOACTIVATE);
  OS_SyncWindowSurface(window);
  PW_InvalidateRect(window, nullptr);
  PW_UpdateWindow(window);
  gTip.lastChange = PIN_NowMs();
}

void HideTipWindow(EngConnection* conn) {
  if (conn->ui.tip.window) {
    PW_ShowWindow(conn->ui.tip.window, false);
    gTip.lastChange = PIN_NowMs();
  }
  // Clearing the text uses up the request: EngShowTip does nothing until a new text has been
  // stored, and EngTipShowing reports no tip.
  conn->ui.tip.tipText[0] = 0;
  gTip.pending = false;
}

intptr_t TipProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case PWM_PAINT: PaintTip(window); return 0;
    case PWM_TIMER:
      if (wParam == kEngTipTimer) EngTipTimerTick();
      return 0;
    default: return PW_DefWindowProc(window, message, wParam, lParam);
  }
}

bool TipsOn(const EngConnection* conn) {
  // Bit 0x10 alone does not turn tips on: mode 0x10 counts as off, 0x13 as mode 3.
  return (conn->ui.tip.mode & ~0x10) != 0 || conn->ui.tip.forceShow;
}

}  // namespace

int32_t EngCmd_SetTipMode(EngConnection* conn, int32_t mode) {
  if (!conn) return 0;
  // The range is tested without bit 0x10, so 0x15 is accepted as mode 5 while 6, 0x16 and negative
  // modes become 0. An accepted mode is stored with the bit.
  if ((mode & ~0x10) < 0 || (mode & ~0x10) > 5) mode = 0;
  EngTipState& tip = conn->ui.tip;
  if (mode != tip.mode) {
    tip.mode = mode;
    if ((mode & ~0x10) == 0) EngCmd_ResetTip(conn);
  }
  return mode & ~0x10;
}

void EngCmd_SetTipColors(EngConnection* conn, const EngColor* background, const EngColor* text) {
  if (!conn) return;
  EngTipState& tip = conn->ui.tip;
  if (background) {
    tip.background[0] = background->red;
    tip.background[1] = background->green;
    tip.background[2] = background->blue;
  }
  if (text) {
    tip.text[0] = text->red;
    tip.text[1] = text->green;
    tip.text[2] = text->blue;
  }
  if (tip.window && PW_IsWindowVisible(tip.window)) {
    PW_InvalidateRect(tip.window, nullptr);
    PW_UpdateWindow(tip.window);
  }
}

void EngCmd_GetTipColors(EngConnection* conn, EngColor* background, EngColor* text) {
  if (!conn) return;
  const EngTipState& tip = conn->ui.tip;
  if (background) *background = EngColor{tip.background[0], tip.background[1], tip.background[2]};
  if (text) *text = EngColor{tip.text[0], tip.text[1], tip.text[2]};
}

void EngCmd_SetTipStyle(EngConnection* conn, const char16_t* face, int16_t size, int16_t style,
                        int16_t alignment, int16_t showDelay, int16_t hideDelay) {
  if (!conn) return;
  EngTipState& tip = conn->ui.tip;
  size_t n = 0;
  // A null face leaves an empty name, since the terminator is written in either case.
  for (; face && face[n] && n < 63; ++n) tip.face[n] = face[n];
  tip.face[n] = 0;
  tip.size = size;
  tip.style = style;
  tip.alignment = alignment;
  tip.showDelay = static_cast<int16_t>(showDelay * 100);
  tip.hideDelay = static_cast<int16_t>(hideDelay * 100);
  // TipFont would go on returning the kept font, so it is dropped here and built from the new
  // values at the next use.
  DeleteTipFont(conn);
  EngCmd_ResetTip(conn);
}

void EngCmd_HideTip(EngConnection* conn) {
  if (conn) HideTipWindow(conn);
}

void EngCmd_ResetTip(EngConnection* conn) {
  if (!conn) return;
  // Hiding has to come first, because it sets lastChange to the present. Left that way, the next
  // tip would count as following another one and skip its show delay.
  HideTipWindow(conn);
  gTip.requested = 0;
  gTip.shown = 0;
  gTip.shownAt = 0;
  gTip.lastChange = 0;
}

void EngShowTip(EngConnection* conn, int32_t x, int32_t y) {
  if (!conn || !TipsOn(conn) || !conn->ui.tip.tipText[0]) return;
  gTip.requested = PIN_NowMs();
  // Going back to 0 lets a tip that is already showing be placed again for the new point.
  gTip.shown = 0;
  gTip.point = Point{x, y};
  gTip.pending = true;
  EngEnsureTipWindow(conn);
}

bool EngEnsureTipWindow(EngConnection* conn) {
  if (!conn) return false;
  EngTipState& tip = conn->ui.tip;
  // With a window present the result answers a different question, namely whether the pointer is
  // over the control. The right and bottom edges count as outside.
  if (tip.window && PW_IsWindow(tip.window)) {
    if (!PW_IsWindow(conn->controlWindow)) return false;
    Point p = PIN_GetPointer();
    PW_ScreenToClient(conn->controlWindow, &p);
    Rect c{};
    PW_GetClientRect(conn->controlWindow, &c);
    return p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom;
  }
  if (gTip.window && PW_IsWindow(gTip.window))
    if (EngConnection* other = ConnOf(gTip.window)) EngDestroyTip(other);
  if (!PW_IsClassRegistered(kEngTipClass)) {
    const PW_ClassInfo info{kEngTipClass, TipProc, 0, nullptr};
    PW_RegisterClass(&info);
  }
  const PW_CreateInfo ci{kEngTipClass, nullptr, PWS_POPUP | PWS_BORDER,
                         PWS_EX_TOOLWINDOW | PWS_EX_NOPARENTNOTIFY, Rect{}, 0, 0, 0};
  const PW_Window window = PW_CreateWindow(&ci);
  if (!window) return false;
  // The window procedure and the timer find their connection only through this user data. The
  // window is created hidden; PlaceTip shows it.
  PW_SetUserData(window, reinterpret_cast<intptr_t>(conn));
  PW_SetTimer(window, kEngTipTimer, kEngTipTimerMs, nullptr);
  tip.window = window;
  gTip.window = window;
  return true;
}

void EngTipTimerTick() {
  if (!gTip.pending || !gTip.window) return;
  EngConnection* conn = ConnOf(gTip.window);
  if (!conn) return;
  const uint64_t now = PIN_NowMs();
  // With a show delay of 1000 ms, a request at 10,000 and a tip hidden at 9,200, the tick at
  // 10,400 is early (400 ms) but not quiet (1,200 ms), so the tip shows. A lastChange of 0 counts
  // as quiet, so a first tip waits its full delay.
  const bool early = now - gTip.requested < static_cast<uint64_t>(conn->ui.tip.showDelay);
  const bool quiet = gTip.lastChange == 0 || now - gTip.lastChange >= kEngTipCloseFollowMs;
  // A tip right after another one shows without the delay.
  if (early && quiet) return;
  if (gTip.shown == 0) {
    PlaceTip(conn);
    gTip.shown = 1;
    gTip.shownAt = now;
  } else if (gTip.shown == 1 &&
             now - gTip.shownAt >= static_cast<uint64_t>(conn->ui.tip.hideDelay)) {
    // This clears pending, so later ticks return at the top and the tip stays away until the next
    // EngShowTip.
    HideTipWindow(conn);
    gTip.shown = -1;
  }
}

bool EngTipShowing(EngConnection* conn, std::u16string* text, Rect* where) {
  if (!conn) return false;
  const EngTipState& tip = conn->ui.tip;
  if (!tip.window || !PW_IsWindowVisible(tip.window) || !tip.tipText[0]) return false;
  Rect r{};
  if (!PW_GetWindowRect(tip.window, &r)) return false;
  // Only the corner is converted; width and height are taken from the window rectangle, which a
  // shift of origin does not change.
  Point origin{r.left, r.top};
  if (PW_IsWindow(conn->controlWindow)) PW_ScreenToClient(conn->controlWindow, &origin);
  *where = Rect{origin.y, origin.x, origin.y + (r.bottom - r.top), origin.x + (r.right - r.left)};
  *text = tip.tipText;
  return true;
}

uint32_t EngTipWindow() { return gTip.window; }
bool EngTipPending() { return gTip.pending; }

void EngDestroyTip(EngConnection* conn) {
  if (!conn) return;
  EngTipState& tip = conn->ui.tip;
  if (tip.window) {
    PW_KillTimer(tip.window, kEngTipTimer);
    PW_DestroyWindow(tip.window);
    // The shared state is reset only by the connection that holds the process's tip, so closing
    // another one leaves a waiting request alone.
    if (gTip.window == tip.window) gTip = TipGlobal{};
    tip.window = 0;
  }
  // The font goes even when there is no window, because it is kept apart from it.
  DeleteTipFont(conn);
}
