// engviewwin.cpp: the magnifier and global view windows of the control
// (engviewwin.h).
#include "control/client/engviewwin.h"

#include <algorithm>
#include <cstring>

#include "control/client/engchannel.h"
#include "control/client/engui.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/osshell/osevents.h"

namespace {

// Runs the magnifier and global view as two optional windows of a connection, with their handles,
// styles and sizes in conn->ui.views. Opening creates the window, stores its handle, notifies the
// control's window and then sends the engine an attach record; closing clears the handle, destroys
// the window, lays out the other one and sends the record again with no window. The shared window
// procedure finds the connection through the window's user data and turns pointer, size and close
// messages into engine messages or toggles. The connection must therefore outlive its windows. The
// byte offsets in the records are a wire layout that the engine must agree on.
constexpr uint32_t kDocked = 1, kInputStrip = 2, kCornerMask = 0xFF00;
// The corners are numbers, not bits to combine: 0x300 is bottom left, not the sum of the two top
// corners. Compare them for equality after masking, so that style 0x201 means docked at the top
// right.
constexpr uint32_t kCornerTopLeft = 0x100, kCornerTopRight = 0x200, kCornerBottomLeft = 0x300,
                   kCornerBottomRight = 0x400;
// Lets an open window whose style is 0 still report a nonzero state. The mark lies inside
// kCornerMask, so a reported state must not be passed back as a style: 0xF200 would match no
// corner.
constexpr uint32_t kOpenMark = 0xF000;
constexpr int32_t kStripWidth = 30, kToolBarHeight = 20;
// wParam of the control's own notification.
constexpr uintptr_t kNotifyMagnifier = 1, kNotifyGlobalView = 2;
// Cursors of the global view: over the view frame, outside it, dragging.
constexpr uint32_t kCursorFrame = 9001, kCursorOutside = 9005, kCursorDragging = 9004;

EngConnection* ConnOf(uint32_t window) {
  return reinterpret_cast<EngConnection*>(PW_GetUserData(window));
}

// The control's client size: its window's, else the last one it sent.
Point ControlSize(const EngConnection* conn) {
  Rect c = conn->clientRect;
  if (PW_IsWindow(conn->controlWindow)) PW_GetClientRect(conn->controlWindow, &c);
  return Point{c.right - c.left, c.bottom - c.top};
}

// A closed window gives an all-zero rectangle, which is what the attach record carries after a
// close.
Rect ClientRectOf(uint32_t window) {
  Rect c{};
  if (window) PW_GetClientRect(window, &c);
  return c;
}

// Writes 16 bytes in the order top, left, bottom, right; offsets in the records count on that
// size.
void PutRect(uint8_t* at, const Rect& r) {
  ENG_PutI32(at, r.top);
  ENG_PutI32(at + 4, r.left);
  ENG_PutI32(at + 8, r.bottom);
  ENG_PutI32(at + 12, r.right);
}

// The head both windows' records share: the window, the control's and the
// window's client rectangles, the document window and the style.
void FillViewHead(const EngConnection* conn, uint32_t window, uint32_t style, uint8_t* rec) {
  // The head takes bytes 0 to 43, so both callers put their own settings from offset 44 on.
  ENG_PutU32(rec, window);
  PutRect(rec + 4, conn->clientRect);
  PutRect(rec + 20, ClientRectOf(window));
  ENG_PutU32(rec + 36, conn->docWindow);
  ENG_PutU32(rec + 40, style);
}

// The 60-byte magnifier record; 64 with the point.
void FillMagnifierRecord(const EngConnection* conn, uint8_t* rec, bool withPoint, Point at) {
  const EngViewWindowState& v = conn->ui.views;
  // Clears the longer size in both cases, so rec must hold the record with the point even when the
  // shorter one is sent.
  std::memset(rec, 0, kEngMagnifierPointSize);
  FillViewHead(conn, v.magnifier, v.magnifierStyle, rec);
  if (withPoint) {
    ENG_PutI32(rec + 44, at.x);
    ENG_PutI32(rec + 48, at.y);
  }
  ENG_PutF32(rec + 52, v.scale);
  ENG_PutF32(rec + 56, v.minScale);
  // The largest scale lies past the end of the short record, so only the long one carries it.
  if (withPoint) ENG_PutF32(rec + 60, v.maxScale);
}

void FillGlobalViewRecord(const EngConnection* conn, uint8_t* rec) {
  const EngViewWindowState& v = conn->ui.views;
  // Also zeroes the bytes that no field below covers, so no stack content reaches the engine.
  std::memset(rec, 0, kEngGlobalViewSize);
  FillViewHead(conn, v.globalView, v.globalViewStyle, rec);
  ENG_PutI32(rec + 44, v.strokeWidth);
  ENG_PutU16(rec + 48, v.frameColor[0]);
  ENG_PutU16(rec + 50, v.frameColor[1]);
  ENG_PutU16(rec + 52, v.frameColor[2]);
  rec[54] = v.useStroke;
}

// The input records of the two windows: the header, the window, the point,
// the modifier bits, its client rectangle, its style and its settings.
void FillInputRecord(const EngConnection* conn, bool magnifier, Point at, uint32_t modifiers,
                     uint8_t* rec) {
  const EngViewWindowState& v = conn->ui.views;
  const uint32_t size = magnifier ? kEngMagnifierInputSize : kEngGlobalViewInputSize;
  std::memset(rec, 0, size);
  EngRequestHeader h = EngHeaderOf(conn);
  h.recordSize = size;
  h.kind = EngKindInput;
  ENG_EncodeHeader(h, rec);
  const uint32_t window = magnifier ? v.magnifier : v.globalView;
  // The window's own fields start at offset 72, behind the encoded header.
  ENG_PutU32(rec + 72, window);
  ENG_PutI32(rec + 76, at.x);
  ENG_PutI32(rec + 80, at.y);
  ENG_PutU32(rec + 84, modifiers);
  PutRect(rec + 88, ClientRectOf(window));
  ENG_PutU32(rec + 104, magnifier ? v.magnifierStyle : v.globalViewStyle);
  // From offset 108 the layout depends on the window: three floats for the magnifier, stroke and
  // frame colour for the global view.
  if (magnifier) {
    ENG_PutF32(rec + 108, v.scale);
    ENG_PutF32(rec + 112, v.minScale);
    ENG_PutF32(rec + 116, v.maxScale);
  } else {
    ENG_PutI32(rec + 108, v.strokeWidth);
    ENG_PutU16(rec + 112, v.frameColor[0]);
    ENG_PutU16(rec + 114, v.frameColor[1]);
    ENG_PutU16(rec + 116, v.frameColor[2]);
    rec[118] = v.useStroke;
  }
}

// The modifier bits of the keyboard now.
uint32_t Modifiers() {
  uint32_t m = 0;
  if (PIN_IsKeyDown(PVK_CONTROL)) m |= EVT_MOD_CTRL;
  if (PIN_IsKeyDown(PVK_SHIFT)) m |= EVT_MOD_SHIFT;
  // Caps Lock counts by its toggled state, the other keys by being held down.
  if (PIN_IsKeyToggled(PVK_CAPITAL)) m |= EVT_MOD_CAPS;
  if (PIN_IsKeyDown(PVK_MENU)) m |= EVT_MOD_ALT;
  return m;
}

// A scale above 0 marks the settings as set and returns at once, leaving the limits as they are.
// Otherwise the default scale is filled in, and only limits that are not above 0 are replaced. The
// negated tests also catch a NaN.
void EnsureScales(EngConnection* conn) {
  EngViewWindowState& v = conn->ui.views;
  if (v.scale > 0) return;
  float s, lo, hi;
  EngDefaultMagnifierScales(&s, &lo, &hi);
  v.scale = s;
  if (!(v.minScale > 0)) v.minScale = lo;
  if (!(v.maxScale > 0)) v.maxScale = hi;
}

// The offset of a docked window: the other window's width and 2 when the
// other is open in the same corner and was there first.
int32_t LayoutOffset(const EngConnection* conn, bool magnifier) {
  const EngViewWindowState& v = conn->ui.views;
  const uint32_t other = magnifier ? v.globalView : v.magnifier;
  const uint32_t mine = magnifier ? v.magnifierStyle : v.globalViewStyle;
  const uint32_t theirs = magnifier ? v.globalViewStyle : v.magnifierStyle;
  // dockOrder 0 means the global view was there first, so the magnifier steps aside; 1 means the
  // reverse. Only one of the two windows is ever shifted.
  const bool otherFirst = magnifier ? v.dockOrder == 0 : v.dockOrder == 1;
  if (!other || !otherFirst || !(theirs & kDocked) || (mine & kCornerMask) != (theirs & kCornerMask))
    return 0;
  // Uses the configured width plus a gap of 2: a first window 240 wide at x 1 ends at 241, and the
  // second starts at 1 + 242 = 243.
  return (magnifier ? v.globalViewWidth : v.magnifierWidth) + 2;
}

void Place(EngConnection* conn, bool magnifier) {
  const EngViewWindowState& v = conn->ui.views;
  const uint32_t window = magnifier ? v.magnifier : v.globalView;
  const uint32_t style = magnifier ? v.magnifierStyle : v.globalViewStyle;
  // Floating windows are left where they are; only docked ones follow the control.
  if (!window || !(style & kDocked)) return;
  const Point size = ControlSize(conn);
  // Starts from the configured size each time, so a window shrunk by a small control regains its
  // size when the control grows.
  const Rect r = EngDockPosition(conn, size.x, size.y, magnifier ? v.magnifierWidth : v.globalViewWidth,
                                 magnifier ? v.magnifierHeight : v.globalViewHeight,
                                 style & kCornerMask, LayoutOffset(conn, magnifier));
  PW_SetWindowPos(window, PW_HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  PW_SWP_NOZORDER);
}

void Announce(EngConnection* conn, uintptr_t which, bool opened) {
  if (PW_IsWindow(conn->controlWindow))
    PW_SendMessage(conn->controlWindow, kEngViewWindowMessage, which, opened ? 1 : 0);
}

// Does nothing when the window is not open, so it may be called freely. The steps between clearing
// the handle and the last attach message depend on their order.
void Close(EngConnection* conn, bool magnifier) {
  EngViewWindowState& v = conn->ui.views;
  uint32_t& window = magnifier ? v.magnifier : v.globalView;
  if (!window) return;
  const uint32_t old = window;
  // window is a reference into the view state, so the old handle is kept aside. Clearing it before
  // the destroy makes a nested Close return early instead of destroying the window twice.
  window = 0;
  if (PW_IsWindow(old)) PW_DestroyWindow(old);
  v.dockOrder = 0;
  // With the closed handle already 0, the remaining window finds no neighbour and moves back to
  // offset 0 if it is docked.
  Place(conn, !magnifier);
  Announce(conn, magnifier ? kNotifyMagnifier : kNotifyGlobalView, false);
  if (PW_IsWindow(conn->controlWindow)) {
    PW_SetActiveWindow(PW_GetTopLevel(conn->controlWindow));
    PW_SetFocus(conn->controlWindow);
  }
  // Sent after the handle was cleared, so the record's window field is 0 and its rectangle is
  // empty.
  if (magnifier)
    EngCmd_AttachMagnifier(conn);
  else
    EngCmd_AttachGlobalView(conn);
}

// Refuses a second window of the same kind. The handle is stored before the control is notified,
// so a handler that asks for the state already sees the window as open; the engine gets its attach
// record last.
bool Open(EngConnection* conn, bool magnifier) {
  EngViewWindowState& v = conn->ui.views;
  if (magnifier ? v.magnifier : v.globalView) return false;
  const uint32_t window = EngCreateViewWindow(conn, magnifier);
  if (!window) return false;
  (magnifier ? v.magnifier : v.globalView) = window;
  Announce(conn, magnifier ? kNotifyMagnifier : kNotifyGlobalView, true);
  if (magnifier)
    EngCmd_AttachMagnifier(conn);
  else
    EngCmd_AttachGlobalView(conn);
  return true;
}

// Pointer input in the magnifier: its left strip takes the zoom slider.
bool MagnifierMouse(EngConnection* conn, uint32_t message, Point at) {
  EngViewWindowState& v = conn->ui.views;
  // With the strip enabled, x up to 29 belongs to it. Elsewhere the message is reported as
  // unhandled and goes on to default processing.
  if (!(v.magnifierStyle & kInputStrip) || at.x >= kStripWidth) {
    PW_SetCursor(kCursorOutside);
    return false;
  }
  uint8_t rec[kEngMagnifierInputSize];
  FillInputRecord(conn, true, at, Modifiers(), rec);
  if (message == PWM_MOUSEMOVE) {
    PW_SetCursor(0);
    EngSend(conn, EngMsgMagnifierMove, rec, kEngMagnifierInputSize);
    return true;
  }
  if (message == PWM_LBUTTONDOWN) {
    if (EngSend(conn, EngMsgMagnifierInput, rec, kEngMagnifierInputSize) > 0) {
      uint8_t reply[72] = {};
      // The new scale is a float at offset 44, so the reply must have at least 48 bytes. A shorter
      // reply, or a scale that is not above 0, leaves the current scale in place.
      if (EngReadReply(conn, reply, sizeof reply) >= 48) {
        const float scale = ENG_GetF32(reply + 44);
        if (scale > 0) v.scale = scale;
      }
    }
    return true;
  }
  return false;
}

// Pointer input in the global view: the view frame is dragged.
bool GlobalViewMouse(EngConnection* conn, uint32_t message, Point at) {
  EngViewWindowState& v = conn->ui.views;
  uint8_t rec[kEngGlobalViewInputSize];
  FillInputRecord(conn, false, at, Modifiers(), rec);
  int32_t r = 0;
  if (message == PWM_MOUSEMOVE) {
    r = EngSend(conn, EngMsgGlobalViewHitTest, rec, kEngGlobalViewInputSize);
    // Remembered for the next button press, where it only chooses the cursor; the press is sent to
    // the engine either way.
    v.insideFrame = r == 1;
    PW_SetCursor(v.insideFrame ? kCursorFrame : kCursorOutside);
  } else if (message == PWM_LBUTTONDOWN) {
    if (v.insideFrame) PW_SetCursor(kCursorDragging);
    r = EngSend(conn, EngMsgGlobalViewInput, rec, kEngGlobalViewInputSize);
    if (r > 0) {
      EngReadMethodReply(conn, nullptr);
      PW_InvalidateRect(v.globalView, nullptr);
    }
  } else {
    return false;
  }
  // A negative send result counts as unhandled, so the message falls through to default
  // processing.
  return r >= 0;
}

intptr_t ViewWindowProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  EngConnection* conn = ConnOf(window);
  // User data is set only after the window is created, so messages sent during creation find no
  // connection and take the default path.
  if (!conn) return PW_DefWindowProc(window, message, wParam, lParam);
  const bool magnifier = window == conn->ui.views.magnifier;
  switch (message) {
    case PWM_MOUSEMOVE:
    case PWM_LBUTTONDOWN: {
      // The words are read as signed, since a pointer position left of or above the client area is
      // negative.
      const Point at{PW_LoWordSigned(lParam), PW_HiWordSigned(lParam)};
      if (magnifier ? MagnifierMouse(conn, message, at) : GlobalViewMouse(conn, message, at))
        return 0;
      break;
    }
    case PWM_PAINT: {
      // The engine paints the window's pixels itself.
      Rect r{};
      PW_BeginPaint(window, &r);
      PW_EndPaint(window);
      return 0;
    }
    case PWM_SIZE:
      // The new size has to reach the engine, which draws the content; the draw record carries the
      // current client rectangle.
      if (magnifier)
        EngCmd_DrawMagnifier(conn);
      else
        EngCmd_DrawGlobalView(conn);
      return 0;
    case PWM_SYSCOMMAND:
      // The low four bits are masked off before the comparison, so a close command with any of
      // them set still matches. Other system commands get default processing.
      if ((wParam & 0xFFF0) != PW_SC_CLOSE) break;
      [[fallthrough]];
    case PWM_CLOSE:
      // The window is open here, so the toggle closes it through Close, with its notification and
      // layout. Returning 0 keeps default processing from handling the close as well.
      if (magnifier)
        EngCmd_ToggleMagnifier(conn);
      else
        EngCmd_ToggleGlobalView(conn);
      return 0;
    default: break;
  }
  return PW_DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

void EngDefaultMagnifierScales(float* scale, float* minScale, float* maxScale) {
  // Pixels per millimetre, at 25.4 mm to the inch: 96 dpi gives about 3.78, hence a scale of 15.12
  // between limits of 0.47 and 241.9.
  const float perMm = static_cast<float>(PW_GetScreenDpi()) / 25.4f;
  if (scale) *scale = 4 * perMm;
  if (minScale) *minScale = 0.125f * perMm;
  if (maxScale) *maxScale = 64 * perMm;
}

// Takes the control's size as W and H and the wanted window size as w and h, and returns a
// rectangle in the control's client coordinates. For 800 x 600, a 240 x 180 window at the bottom
// right, offset 0 and a tool bar at the bottom: x = 800 - 240 - 3 = 557 and y = 600 - 180 - 3 - 20
// = 397. A tiny control can give a width or height of 0 or less, which callers that create a
// window must reject.
Rect EngDockPosition(const EngConnection* conn, int32_t W, int32_t H, int32_t w, int32_t h,
                     uint32_t corner, int32_t offset) {
  const bool toolBar = conn->toolOptions && conn->toolsA;
  const int32_t d = toolBar ? kToolBarHeight : 0;
  const bool top = conn->toolOptions & 0x2000000;
  // Shrinks the window to leave 4 pixels, and the tool bar's height where there is one; it never
  // enlarges it.
  w = std::min(w, W - 4);
  h = std::min(h, H - d - 4);
  int32_t x = 1, y = 1;
  const int32_t upper = 1 + (top ? d : 0);
  // The tool bar takes space from one edge only: from the lower corners unless the top option is
  // set, in which case from the upper ones.
  const int32_t lower = H - h - 3 - (toolBar && !top ? d : 0);
  switch (corner) {
    case kCornerTopLeft: x = 1 + offset; y = upper; break;
    case kCornerTopRight: x = W - w - offset - 3; y = upper; break;
    case kCornerBottomLeft: x = 1 + offset; y = lower; break;
    case kCornerBottomRight: x = W - w - offset - 3; y = lower; break;
    default: break;
  }
  // The inner max keeps the upper bound at 1 or more, because std::clamp requires its bounds in
  // order. Only the position is clamped, not the size.
  x = std::clamp(x, 1, std::max(1, W - 4));
  y = std::clamp(y, 1, std::max(1, H - 4));
  return Rect{y, x, y + h, x + w};
}

// Returns the handle without storing it or telling anyone; Open does that. Returns 0 when the
// space is too small, when a docked window has no control window to sit in, or when creation
// fails.
uint32_t EngCreateViewWindow(EngConnection* conn, bool magnifier) {
  if (!conn) return 0;
  // The class is shared by both windows and registered on first use.
  if (!PW_IsClassRegistered(kEngViewWindowClass)) {
    const PW_ClassInfo info{kEngViewWindowClass, ViewWindowProc, PCS_OWNDC, nullptr};
    PW_RegisterClass(&info);
  }
  EngViewWindowState& v = conn->ui.views;
  EnsureScales(conn);
  const Point size = ControlSize(conn);
  const uint32_t style = magnifier ? v.magnifierStyle : v.globalViewStyle;
  const uint32_t otherStyle = magnifier ? v.globalViewStyle : v.magnifierStyle;
  const bool docked = style & kDocked;
  int32_t offset = 0;
  const uint32_t other = magnifier ? v.globalView : v.magnifier;
  // A floating window steps aside for any open neighbour, a docked one only for a neighbour with
  // the same corner bits. dockOrder then records which window came second, for later layouts.
  if (other && (!docked || (style & kCornerMask) == (otherStyle & kCornerMask))) {
    offset = (magnifier ? v.globalViewWidth : v.magnifierWidth) + 2;
    v.dockOrder = magnifier ? 0 : 1;
  }
  const int32_t width = magnifier ? v.magnifierWidth : v.globalViewWidth;
  const int32_t height = magnifier ? v.magnifierHeight : v.globalViewHeight;
  PW_CreateInfo ci{kEngViewWindowClass, magnifier ? u"Magnifier" : u"Global View", 0, 0, Rect{},
                   0, 0, 0};
  if (docked) {
    const Rect r = EngDockPosition(conn, size.x, size.y, width, height, style & kCornerMask, offset);
    // Rejects a window that is too small, or that would start too close to the right or bottom
    // edge, before anything is created.
    if (r.right - r.left <= kEngViewWindowMin || r.bottom - r.top <= kEngViewWindowMin ||
        r.left >= size.x - kEngViewWindowMin || r.top >= size.y - kEngViewWindowMin)
      return 0;
    ci.style = PWS_CHILD | PWS_VISIBLE | PWS_CLIPSIBLINGS | PWS_BORDER;
    ci.rect = r;
    ci.parent = PW_IsWindow(conn->controlWindow) ? conn->controlWindow : 0;
    if (!ci.parent) return 0;
  } else {
    if (width <= kEngViewWindowMin || height <= kEngViewWindowMin) return 0;
    // A floating window starts at the control's top-left corner, beside
    // the other window when that is open.
    Point at{offset + 1, 1};
    // A floating window is not a child of the control, so its start point is converted to screen
    // coordinates.
    if (PW_IsWindow(conn->controlWindow)) PW_ClientToScreen(conn->controlWindow, &at);
    ci.style = PWS_VISIBLE | PWS_SYSMENU | PWS_THICKFRAME;
    ci.exStyle = PWS_EX_TOOLWINDOW;
    ci.rect = Rect{at.y, at.x, at.y + height, at.x + width};
    ci.owner = PW_IsWindow(conn->controlWindow) ? PW_GetTopLevel(conn->controlWindow) : 0;
  }
  const PW_Window window = PW_CreateWindow(&ci);
  if (!window) return 0;
  PW_SetUserData(window, reinterpret_cast<intptr_t>(conn));
  // Raises the docked window above its siblings; position and size are left alone by the flags.
  if (docked) PW_SetWindowPos(window, PW_HWND_TOP, 0, 0, 0, 0, PW_SWP_NOMOVE | PW_SWP_NOSIZE);
  return window;
}

// Only stores the settings: an open window keeps its place until the next layout, and nothing is
// redrawn here. A scale of 0 asks for the screen-derived default, filled in when the window is
// created or the scale is read.
bool EngCmd_ConfigMagnifier(EngConnection* conn, uint32_t styleFlags, int32_t width,
                            int32_t height, float scale, float minScale, float maxScale) {
  if (!conn) return false;
  EngViewWindowState& v = conn->ui.views;
  v.magnifierStyle = styleFlags;
  v.magnifierWidth = width;
  v.magnifierHeight = height;
  v.scale = scale;
  v.minScale = minScale;
  v.maxScale = maxScale;
  return true;
}

bool EngCmd_OpenMagnifier(EngConnection* conn) { return conn && Open(conn, true); }
bool EngCmd_OpenGlobalView(EngConnection* conn) { return conn && Open(conn, false); }
void EngCmd_CloseMagnifier(EngConnection* conn) {
  if (conn) Close(conn, true);
}
void EngCmd_CloseGlobalView(EngConnection* conn) {
  if (conn) Close(conn, false);
}

void EngCmd_ToggleMagnifier(EngConnection* conn) {
  if (!conn) return;
  if (conn->ui.views.magnifier)
    Close(conn, true);
  else
    Open(conn, true);
}

void EngCmd_ToggleGlobalView(EngConnection* conn) {
  if (!conn) return;
  if (conn->ui.views.globalView)
    Close(conn, false);
  else
    Open(conn, false);
}

// Stores the value unchecked and redraws nothing. A value of 0 or less is replaced by the default
// at the next read or window creation.
bool EngCmd_SetMagnifierScale(EngConnection* conn, float scale) {
  if (!conn) return false;
  conn->ui.views.scale = scale;
  return true;
}

double EngCmd_GetMagnifierScale(EngConnection* conn) {
  if (!conn) return 0;
  EnsureScales(conn);
  return conn->ui.views.scale;
}

// An open magnifier with style 2 gives 0xF002; a closed one, or a null connection, gives 0.
uint32_t GetMagnifierState(const EngConnection* conn) {
  return conn && conn->ui.views.magnifier ? conn->ui.views.magnifierStyle | kOpenMark : 0;
}

uint32_t GetGlobalViewState(const EngConnection* conn) {
  return conn && conn->ui.views.globalView ? conn->ui.views.globalViewStyle | kOpenMark : 0;
}

bool EngCmd_ConfigGlobalView(EngConnection* conn, uint32_t styleFlags, int32_t width,
                             int32_t height, uint8_t useStroke, int16_t strokeWidth,
                             EngColor color) {
  if (!conn) return false;
  EngViewWindowState& v = conn->ui.views;
  v.globalViewStyle = styleFlags;
  v.globalViewWidth = width;
  v.globalViewHeight = height;
  v.useStroke = useStroke;
  v.strokeWidth = strokeWidth;
  v.frameColor[0] = color.red;
  v.frameColor[1] = color.green;
  v.frameColor[2] = color.blue;
  return true;
}

// The order of the two calls does not matter, since each offset comes from the other window's
// configured width and not from its actual position.
void EngCmd_LayoutViewWindows(EngConnection* conn) {
  if (!conn) return;
  Place(conn, true);
  Place(conn, false);
}

void EngCmd_InvalidateViewWindows(EngConnection* conn, bool magnifier, bool globalView) {
  if (!conn) return;
  if (magnifier && conn->ui.views.magnifier) PW_InvalidateRect(conn->ui.views.magnifier, nullptr);
  if (globalView && conn->ui.views.globalView) PW_InvalidateRect(conn->ui.views.globalView, nullptr);
}

// Also called after a close, so it must not require an open window. The buffer has the longer size
// because the fill clears that much, but only the short record is sent.
void EngCmd_AttachMagnifier(EngConnection* conn) {
  if (!conn) return;
  uint8_t rec[kEngMagnifierPointSize];
  FillMagnifierRecord(conn, rec, false, Point{});
  EngSend(conn, EngMsgAttachMagnifier, rec, kEngMagnifierSize);
}

void EngCmd_AttachGlobalView(EngConnection* conn) {
  if (!conn) return;
  uint8_t rec[kEngGlobalViewSize];
  FillGlobalViewRecord(conn, rec);
  EngSend(conn, EngMsgAttachGlobalView, rec, kEngGlobalViewSize);
}

// Unlike the attach call, this sends nothing while the window is closed.
void EngCmd_DrawMagnifier(EngConnection* conn) {
  if (!conn || !conn->ui.views.magnifier) return;
  // Around the pointer while it is over the control, else the middle.
  const Rect m = ClientRectOf(conn->ui.views.magnifier);
  Point at{m.right / 2, m.bottom / 2};
  if (PW_IsWindow(conn->controlWindow)) {
    Point p = PIN_GetPointer();
    PW_ScreenToClient(conn->controlWindow, &p);
    const Point size = ControlSize(conn);
    // The bounds are half open: in a control 800 wide, x 799 is inside and 800 is not. The point
    // sent is then in the control's client coordinates.
    if (p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y) at = p;
  }
  uint8_t rec[kEngMagnifierPointSize];
  FillMagnifierRecord(conn, rec, true, at);
  EngSend(conn, EngMsgDrawMagnifier, rec, kEngMagnifierPointSize);
}

void EngCmd_DrawGlobalView(EngConnection* conn) {
  if (!conn || !conn->ui.views.globalView) return;
  uint8_t rec[kEngGlobalViewSize];
  FillGlobalViewRecord(conn, rec);
  EngSend(conn, EngMsgDrawGlobalView, rec, kEngGlobalViewSize);
}

// Must run before the connection is freed, since both windows keep a pointer to it in their user
// data. A window that is not open is skipped.
void EngCloseViewWindows(EngConnection* conn) {
  if (!conn) return;
  Close(conn, true);
  Close(conn, false);
}
