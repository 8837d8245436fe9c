// docwindows.cpp: new document windows, their events and their content
// rectangle (docwindows.h).
#include "engine/links/views/docwindows.h"

#include <cmath>
#include <string>

#include "engine/document/model/document.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osscrollbar.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/resource/osresource.h"

namespace {

int32_t gUntitled = 1;  // the number of the next untitled window
uint32_t gEngineOptions = 0;
bool gOffScreen = false;
bool gMargin = false;

constexpr int32_t kUntitledTitleId = 2048;   // "Untitled - "
constexpr int32_t kZoomBoxWidth = 66;        // beside the horizontal scroll bar
constexpr int32_t kMargin = 18;
constexpr int32_t kOffScreenShift = 16000;
constexpr int32_t kLeastWindowSize = 121;
constexpr uint32_t kModifierAlt = 0x800;
constexpr int32_t kAllButToolbar = 0xF7;

// Walks the open document windows anew on every call, so there is no stored count that has to be
// kept in step when a window closes.
int32_t CountDocumentWindows() {
  int32_t n = 0;
  for (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT); w; w = Win_NextWindow(w, WIN_KIND_DOCUMENT))
    ++n;
  return n;
}

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundHalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The frame's document area (where document windows live).
Rect DocumentArea() {
  // Stays all zero when the frame has no client window, so callers then lay out against an empty
  // area.
  Rect r{};
  if (WindowRef area = OS_GetShellState()->mdiClient) PW_GetClientRect(area, &r);
  return r;
}

// A tool window or the tool bar gets its handler's resize call: the
// window procedure's size message with the kind code 4.
void ResizeToolWindow(WindowRef w) { PW_SendMessage(w, 0x0005 /* size */, 4, 0); }

}  // namespace

void SetActivationOption(bool on) {
  if (on)
    gEngineOptions |= kEngineOptionKeepObjectIds;
  else
    gEngineOptions &= ~kEngineOptionKeepObjectIds;
}
uint32_t LK_EngineOptions() { return gEngineOptions; }
void LK_SetOffScreenDocuments(bool on) { gOffScreen = on; }
void LK_SetDocumentMargin(bool on) { gMargin = on; }

namespace {

// The content rectangle of a document window with its record in hand (a
// window being made is not yet among the document windows).
void ContentRect(Rect* out, WindowRef window, const DocumentRecord* doc) {
  *out = Rect{};
  // The rectangle was cleared first, so a missing window yields an empty one and no leftover
  // values.
  if (!window) return;
  Win_GetClientRect(out, window);
  int32_t barHeight = 0, barWidth = 0;
  Scroll_GetMetrics(&barHeight, &barWidth);
  // A bar takes space only if the window has that control; a window without scroll bars keeps its
  // full client area.
  if (Win_GetScrollControl(window, SCROLL_BAR_VERTICAL)) out->right -= barWidth;
  if (Win_GetScrollControl(window, SCROLL_BAR_HORIZONTAL)) out->bottom -= barHeight;
  if (gMargin && !DocShows3DView(doc)) {
    out->left += kMargin;
    out->top += kMargin;
  }
  // A small window can be used up by bar and margin. A client area 30 wide with a 17-pixel bar and
  // the margin gives left 18 and right 13; right is then raised to 18, so the width is 0 and not
  // negative.
  if (out->right < out->left) out->right = out->left;
  if (out->bottom < out->top) out->bottom = out->top;
}

}  // namespace

void GetDocContentRect(Rect* out, const DocumentRecord* doc) { ContentRect(out, DOC_FindDocumentWindow(doc), doc); }

GRegion ClipToDocContent(const DocumentRecord* doc) {
  const WindowRef window = DOC_FindDocumentWindow(doc);
  GPort port = Win_GetWindowPort(window);
  // Leaves before any clip is touched, so a null result means there is nothing to restore or
  // dispose of.
  if (!port || OSG_SetPort(port) != kNoErr) return nullptr;
  // Must be read before the new clip is set, or the caller would get the content clip back instead
  // of the earlier one. The region returned is the caller's to dispose of.
  GRegion previous = OSG_GetClip();
  Rect content{};
  ContentRect(&content, window, doc);
  OSG_ClipRect(&content);
  return previous;
}

void StaggeredDocRect(Rect* out, int32_t count) {
  const Rect area = DocumentArea();
  Rect sizable{}, tool{};
  Win_GetFrameInsets(WIN_KIND_DOCUMENT, &sizable);
  Win_GetFrameInsets(WIN_KIND_TOOL, &tool);
  // Only the top moves with the count; the bottom stays at the area's edge, so later windows are
  // shorter. With an area top of 0, a top inset of 30 and two windows open, the new top is 60.
  out->top = area.top + count * sizable.top;
  out->left = area.left != 0 ? area.left : tool.left + tool.right + 27;
  out->bottom = area.bottom;
  out->right = area.right;
  // Left and right shift by the same amount, so the width is the same as on screen.
  if (gOffScreen) {
    out->left += kOffScreenShift;
    out->right += kOffScreenShift;
  }
}

WindowRef NewUntitledDocumentWindow() {
  // Counted before the new window exists, so the first window gets a stagger of 0.
  const int32_t count = CountDocumentWindows();
  if (count == 0) gUntitled = 1;
  Handle document = NewDocumentWithLayers();
  if (!document) return 0;
  char16_t prefix[kStringResourceChars] = {};
  // The 12 units copied are the 11 characters of the fallback text and its terminator.
  if (OS_LoadStringResource(prefix, kUntitledTitleId) != kNoErr)
    std::char_traits<char16_t>::copy(prefix, u"Untitled - ", 12);
  const std::string number = std::to_string(gUntitled);
  std::u16string title = prefix;
  title.append(number.begin(), number.end());
  Rect rect{};
  StaggeredDocRect(&rect, count);
  WindowRef w = 0;
  if (Win_NewWindow(&w, rect, WIN_KIND_DOCUMENT, title.c_str()) != kNoErr || !w) {
    // No window carries the document yet, so it has to be disposed of here or it would leak.
    DisposeDocumentRecord(document);
    return 0;
  }
  // From here on the record can be reached through the window, which GetDocumentRecord and the
  // event handlers rely on.
  Win_SetWindowData(w, document);
  Win_SetWindowTitle(w, title.c_str());
  if (WindowRecord* record = Win_GetWindowRecord(w)) {
    // Size limits: at least 121 pixels each way, at most the document area.
    const Rect area = DocumentArea();
    // The fields run top, left, bottom, right: the first two hold the least height and width, the
    // last two the greatest.
    record->sizeLimits = Rect{kLeastWindowSize, kLeastWindowSize, area.bottom, area.right};
  }
  Rect content{};
  ContentRect(&content, w, DOC_Record(document));
  Win_SetContentRect(w, content);
  PW_ShowWindow(w, true);
  Win_SelectWindow(w);
  // Counts up only after success, so a failed attempt leaves its number for the next one. With
  // windows 1 and 2 made and 1 closed, the next is 3; with both closed it is 1 again.
  ++gUntitled;
  return w;
}

void ActivateDocWindow(WindowRef window, bool activate) {
  if (!activate || !Win_IsDocumentWindow(window)) return;
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!doc) return;
  LoadDocViewGlobals(doc);
  // New ids come from the activated document, not from the counter another
  // document left.
  if (!(gEngineOptions & kEngineOptionKeepObjectIds)) ResetObjectIdCounter(doc);
  LoadDocViewGlobals(doc);
  // The content clip stays; the one it replaced goes.
  if (GRegion previous = ClipToDocContent(doc)) OSG_DisposeRgn(previous);
}

void ResizeDocWindow(EventRecord* event) {
  // Window events carry the window itself in the message field.
  const WindowRef w = static_cast<WindowRef>(event->message);
  const int32_t kind = Win_GetWindowKind(w);
  if (kind == WIN_KIND_TOOL || kind == WIN_KIND_TOOL_FRAME || kind == WIN_KIND_TOOLBAR) {
    ResizeToolWindow(w);
    return;
  }
  if (!Win_IsDocumentWindow(w)) return;
  Rect client{};
  Win_GetClientRect(&client, w);
  int32_t barHeight = 0;
  Scroll_GetMetrics(&barHeight, nullptr);
  // With a client bottom of 400, a bar 17 high and a left edge of 0, the box runs from 383 to 400
  // and from 0 to 66.
  const Rect zoomBox{client.bottom - barHeight, client.left, client.bottom,
                     client.left + kZoomBoxWidth};
  Win_InvalRect(w, &zoomBox);
  if (GRegion previous = ClipToDocContent(GetDocumentRecord(w))) OSG_DisposeRgn(previous);
}

void ScrollDocWindow(EventRecord* event) {
  const WindowRef w = static_cast<WindowRef>(event->message);
  DocumentRecord* doc = GetDocumentRecord(w);
  if (!doc) return;
  WindowPrefs& prefs = doc->prefs.window;
  const double z = prefs.zoom;
  // Written as a negated test so that a NaN zoom is turned away too; the zoom is a divisor below.
  if (!(z > 0) || !std::isfinite(z)) return;
  Rect client{};
  Win_GetClientRect(&client, w);
  const double W = prefs.extentX, H = prefs.extentY;
  // The bar position at which scrollX is 0: half the sum of the visible width and the extent. With
  // 800 pixels, zoom 2 and an extent of 200 it is (400 + 200) / 2 = 300, so a bar at 310 gives
  // scrollX 10.
  const int32_t c = RoundHalfAway(((client.right - client.left) / z + W) / 2);
  const int32_t d = RoundHalfAway(((client.bottom - client.top) / z - H) / 2);
  const int32_t h = Scroll_GetPos(Win_GetScrollControl(w, SCROLL_BAR_HORIZONTAL));
  const int32_t v = Scroll_GetPos(Win_GetScrollControl(w, SCROLL_BAR_VERTICAL));
  prefs.scrollX = float(h - c);
  // The vertical bar runs the other way: a larger position gives a smaller scrollY. With 600
  // pixels, zoom 2 and H 100, d is (300 - 100) / 2 = 100, and a bar at 250 gives 200 - 250 + 100 =
  // 50.
  prefs.scrollY = float(2 * H - v + d);
  // The view globals describe the front document, so scrolling a window behind it changes only
  // that window's own record.
  if (Win_FrontWindow(WIN_KIND_DOCUMENT) == w) LoadDocViewGlobals(doc);
}

bool CloseDocWindow(WindowRef window) {
  if (!window) window = Win_FrontWindow(WIN_KIND_DOCUMENT);
  if (!window) window = Win_FrontWindow(WIN_KIND_TOOL);
  if (!window) return true;
  if (Win_IsDocumentWindow(window))
    CloseLiveDocumentWindow(window);
  else
    Win_DisposeWindow(window);
  return false;
}

bool LK_CloseAllWindows() {
  for (;;) {
    const WindowRef front = Win_FrontWindow(kAllButToolbar);
    if (!front) return true;
    // The result is not used, because it is false both after a close and after a refusal; whether
    // the window still exists tells the two apart.
    CloseDocWindow(front);
    // A window still there refused to close: the closing stops at it.
    if (Win_WindowExists(front)) return false;
  }
}

bool DispatchDocWindowEvent(EventRecord* event) {
  if (!event) return false;
  const WindowRef w = static_cast<WindowRef>(event->message);
  switch (event->what) {
    case EVT_UPDATE: {
      Point p{};
      // An update event leaves with the current mouse position filled in for the caller.
      OS_GetMousePos(&p, 0);
      event->whereH = p.x;
      event->whereV = p.y;
      return true;
    }
    case EVT_SUSPEND:
    case EVT_RESUME:
    case EVT_DEACTIVATE:
      return true;
    case EVT_ACTIVATE:
      ActivateDocWindow(w, true);
      return true;
    case EVT_WINDOW_RESIZED:
      ResizeDocWindow(event);
      return true;
    case EVT_SCROLL:
      ScrollDocWindow(event);
      return true;
    case EVT_CLOSE_WINDOW:
      // With Alt held the event's own window does not matter, and the result is true only if every
      // window went.
      if (event->modifiers & kModifierAlt) return LK_CloseAllWindows();
      if (!Win_IsDocumentWindow(w)) return false;
      CloseDocWindow(w);
      return true;
    default:
      return false;
  }
}
