// qvmenu.cpp: the control's pop-up menus in the desktop viewer (qvmenu.h).
#include "host/qorview/qvmenu.h"

#include <poll.h>

#include <algorithm>
#include <deque>
#include <map>
#include <cstring>
#include <vector>

#include "control/shell/ctlscript.h"
#include "host/qorview/qvhost.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/input/pinput.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwindow.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwmenu.h"
#include "platform/x11/px11.h"
#include "qor_common/strings/oscharset.h"

namespace {

// How long one wait for the display lasts: the menu loop turns this often
// when nothing happens, which keeps the engine's drawing looked at.
constexpr int kWaitMs = 40;

struct MenuFeed {
  QVH_Host* host = nullptr;
  PX_Display* display = nullptr;
  PX_Window* window = nullptr;
  PW_IdleProc previous = nullptr;
  PG_WindowSurfaceProc previousSurfaces = nullptr;
  // The pixels of the menus' windows: the viewer's process keeps none for
  // its windows (it shows the control's picture only), so the menus draw
  // into these.
  std::map<PW_Window, PG_Surface*> surfaces;
  // The menus shown, outer first: a submenu's loop runs inside its
  // parent's, and each was the innermost when it opened.
  std::vector<PW_Window> menus;
  // The dialogs shown, each in a window of the display of its client
  // area's size, with the pixels its controls draw into.
  struct Dialog {
    PX_Window* window = nullptr;
    PG_Surface* pixels = nullptr;
  };
  std::map<PW_Window, Dialog> dialogs;
  // Keys whose press typed text: their release is part of the text.
  std::vector<int> typedKeys;
  // What came for the viewer's window that the menu or dialog loop cannot
  // take, kept in order for the viewer's loop (QVH_TakeDeferredEvent).
  std::deque<PX_Event> deferred;
  PG_Surface* picture = nullptr;  // the control's picture with the menus over it
  bool redraw = true;
  bool closeAsked = false;
  bool leaving = false;           // the open menus were asked to leave
  bool shown = false;             // a menu was put on the display
};

MenuFeed gFeed;
bool gFeeding = false;

PG_Surface* DialogSurface(PW_Window top, uint32_t window, Point* origin);

// The window surfaces while menus are fed: a menu's window gets pixels of
// its size, a dialog's window and controls those of the dialog; any other
// window those it had.
PG_Surface* MenuSurface(uint32_t window, Point* origin) {
  if (origin) *origin = Point{0, 0};
  const PW_Window top = PW_GetTopLevel(window);
  if (top && PW_IsDialog(top)) return DialogSurface(top, window, origin);
  const auto it = gFeed.surfaces.find(window);
  Rect place{};
  const bool menu = it != gFeed.surfaces.end() || window == PW_GetTrackingMenuWindow();
  if (!menu || !PW_GetWindowRect(window, &place))
    return gFeed.previousSurfaces ? gFeed.previousSurfaces(window, origin) : nullptr;
  const int32_t width = std::max(1, place.right - place.left);
  const int32_t height = std::max(1, place.bottom - place.top);
  PG_Surface*& s = gFeed.surfaces[window];
  if (s && (s->width != width || s->height != height)) {
    PG_DisposeSurface(s);
    s = nullptr;
  }
  if (!s) s = PG_NewSurface(width, height, 32, nullptr, 0, false);
  return s;
}

// A dialog and its controls draw into the dialog's pixels: its client
// area, each control at its place in it. They are made when it first
// draws (before the feed sees it open) and sized to its client area.
PG_Surface* DialogSurface(PW_Window top, uint32_t window, Point* origin) {
  Rect client{};
  if (!PW_GetClientRect(top, &client)) return nullptr;
  const int32_t width = std::max(1, client.right - client.left);
  const int32_t height = std::max(1, client.bottom - client.top);
  MenuFeed::Dialog& d = gFeed.dialogs[top];
  if (d.pixels && (d.pixels->width != width || d.pixels->height != height)) {
    PG_DisposeSurface(d.pixels);
    d.pixels = nullptr;
  }
  if (!d.pixels) d.pixels = PG_NewSurface(width, height, 32, nullptr, 0, false);
  if (origin && window != top) {
    Point base{0, 0}, at{0, 0};
    PW_ClientToScreen(top, &base);
    PW_ClientToScreen(window, &at);
    *origin = Point{at.x - base.x, at.y - base.y};
  }
  return d.pixels;
}

// Paints the window and then each of its children, parents first: a
// dialog's face is filled over its whole client area, so a control that
// painted before the face did must paint again over it. Children paint
// from the bottom of their order up, as they lie: a group box (last in its
// dialog, under the controls it frames) paints before the controls in it.
void PaintTree(PW_Window w) {
  PW_InvalidateRect(w, nullptr);
  PW_UpdateWindow(w);
  PW_Window bottom = PW_GetTopChild(w);
  while (bottom && PW_GetNextSibling(bottom)) bottom = PW_GetNextSibling(bottom);
  for (PW_Window child = bottom; child; child = PW_GetPrevSibling(child)) PaintTree(child);
}

// Keeps the display's windows of the dialogs: one for each dialog that is
// open and shown, none for one that closed. True when one came or went.
bool TrackDialogs() {
  bool changed = false;
  const PW_Window active = PW_GetActiveWindow();
  if (active && PW_IsDialog(active)) gFeed.dialogs[active];
  for (auto it = gFeed.dialogs.begin(); it != gFeed.dialogs.end();) {
    MenuFeed::Dialog& d = it->second;
    if (!PW_IsWindow(it->first) || !PW_IsDialog(it->first)) {
      if (d.window) PX_DisposeWindow(d.window);
      PG_DisposeSurface(d.pixels);
      it = gFeed.dialogs.erase(it);
      changed = true;
      continue;
    }
    const bool shown = PW_IsWindowVisible(it->first);
    if (shown && !d.window) {
      Rect client{};
      PW_GetClientRect(it->first, &client);
      char16_t title[256] = {};
      PW_GetWindowText(it->first, title, 256);
      d.window = PX_NewWindow(gFeed.display, std::max(1, client.right - client.left),
                              std::max(1, client.bottom - client.top),
                              STR_U16ToUtf8(title).c_str());
      // Its controls painted into the pixels before it was shown; the
      // face and the controls are painted again, in that order.
      PaintTree(it->first);
      changed = true;
    } else if (!shown && d.window) {
      PX_DisposeWindow(d.window);
      d.window = nullptr;
      changed = true;
    }
    ++it;
  }
  return changed;
}

// Puts each dialog's pixels in its window on the display.
void ShowDialogs() {
  for (auto& [dialog, d] : gFeed.dialogs)
    if (d.window && d.pixels)
      PX_ShowPixels(d.window, d.pixels, Rect{0, 0, d.pixels->height, d.pixels->width});
  PX_Flush(gFeed.display);
}

// The dialog shown in a display's window (0: none).
PW_Window DialogOfWindow(const PX_Window* window) {
  for (const auto& [dialog, d] : gFeed.dialogs)
    if (d.window == window) return dialog;
  return 0;
}

// Frees the pixels of menus that closed.
void ForgetClosedMenus() {
  for (auto it = gFeed.surfaces.begin(); it != gFeed.surfaces.end();) {
    if (PW_IsWindow(it->first)) {
      ++it;
    } else {
      PG_DisposeSurface(it->second);
      it = gFeed.surfaces.erase(it);
    }
  }
}

PW_Window ControlWindow() {
  return gFeed.host && gFeed.host->control ? QVH_Script(gFeed.host->control)->m_window : 0;
}

// Copies the menu window's pixels into the picture at its place in the
// control's window, cut to the picture.
void DrawMenu(PW_Window menu, PW_Window control) {
  Rect place{};
  PG_Surface* pixels = PG_LookupWindowSurface(menu, nullptr);
  if (!pixels || pixels->bitsPerPixel != 32 || !PW_GetWindowRect(menu, &place)) return;
  Point at{place.left, place.top};
  PW_ScreenToClient(control, &at);
  PG_Surface* target = gFeed.picture;
  const int32_t left = std::max(0, at.x), top = std::max(0, at.y);
  const int32_t right = std::min(target->width, at.x + pixels->width);
  const int32_t bottom = std::min(target->height, at.y + pixels->height);
  for (int32_t y = top; y < bottom && left < right; ++y)
    std::memcpy(target->bits + static_cast<size_t>(y) * target->rowBytes + left * 4,
                pixels->bits + static_cast<size_t>(y - at.y) * pixels->rowBytes + (left - at.x) * 4,
                static_cast<size_t>(right - left) * 4);
}

// Puts the control's picture with the open menus on the display.
void ShowMenus() {
  const PW_Window control = ControlWindow();
  if (!control) return;
  bool changed = false;
  const PG_Surface* picture = QVH_Picture(gFeed.host->control, &changed);
  if (!picture) return;
  if (!gFeed.picture || gFeed.picture->width != picture->width ||
      gFeed.picture->height != picture->height) {
    PG_DisposeSurface(gFeed.picture);
    gFeed.picture = PG_NewSurface(picture->width, picture->height, 32, nullptr, 0, false);
    if (!gFeed.picture) return;
  }
  for (int32_t y = 0; y < picture->height; ++y)
    std::memcpy(gFeed.picture->bits + static_cast<size_t>(y) * gFeed.picture->rowBytes,
                picture->bits + static_cast<size_t>(y) * picture->rowBytes,
                static_cast<size_t>(picture->width) * 4);
  for (PW_Window menu : gFeed.menus) DrawMenu(menu, control);
  PX_ShowPixels(gFeed.window, gFeed.picture,
                Rect{0, 0, gFeed.picture->height, gFeed.picture->width});
  PX_Flush(gFeed.display);
  gFeed.shown = true;
}

// Keeps the list of open menus: closed ones leave it, a new innermost one
// joins it.
void TrackMenus() {
  ForgetClosedMenus();
  const auto closed = std::remove_if(gFeed.menus.begin(), gFeed.menus.end(),
                                     [](PW_Window w) { return !PW_IsWindow(w); });
  if (closed != gFeed.menus.end()) {
    gFeed.menus.erase(closed, gFeed.menus.end());
    gFeed.redraw = true;
  }
  if (gFeed.menus.empty()) gFeed.leaving = false;
  const PW_Window inner = PW_GetTrackingMenuWindow();
  if (inner && std::find(gFeed.menus.begin(), gFeed.menus.end(), inner) == gFeed.menus.end()) {
    gFeed.menus.push_back(inner);
    gFeed.redraw = true;
  }
}

// Leaves every open menu, as Escape does (one per level: a submenu's loop
// runs inside its parent's).
void LeaveMenus() {
  // Once is enough: a second notch before the menus have gone would leave
  // an Escape over for the drawing.
  if (gFeed.leaving) return;
  gFeed.leaving = !gFeed.menus.empty();
  for (size_t i = 0; i < gFeed.menus.size(); ++i) PW_InjectKey(PVK_ESCAPE);
}

// Keeps an event of the viewer's window for its own loop. A new size
// replaces one still kept: only the last counts.
void Defer(const PX_Event& e) {
  if (e.kind == kPXResize)
    for (PX_Event& kept : gFeed.deferred)
      if (kept.kind == kPXResize) {
        kept = e;
        return;
      }
  gFeed.deferred.push_back(e);
}

// What the viewer's window gets while a menu or a dialog is open that the
// menus and dialogs have no use for, handled as the desktop does:
//   - a new size is applied once the menu or dialog has gone (the picture
//     is the control's, drawn at the old size until then);
//   - a file dropped leaves the menu and is then opened;
//   - the wheel and the middle button leave the menu, as a click outside it
//     does, and then reach the drawing; under a dialog, which holds the
//     window's input while it is open, they are ignored.
// True when the event was taken so (kept or dropped).
bool TakeWindowEvent(const PX_Event& e) {
  const bool menuOpen = !gFeed.menus.empty();
  switch (e.kind) {
    case kPXResize:
      Defer(e);
      return true;
    case kPXDrop:
      LeaveMenus();
      Defer(e);
      return true;
    case kPXWheel:
      if (menuOpen) {
        LeaveMenus();
        Defer(e);
      }
      return true;
    case kPXButtonDown:
    case kPXButtonUp:
      if (e.button != kPXMiddle) return false;
      if (menuOpen) {
        if (e.kind == kPXButtonDown) LeaveMenus();
        Defer(e);
      }
      return true;
    default:
      return false;
  }
}

// One display event as the window system's input; false when it gives
// none.
bool Inject(const PX_Event& e, PW_Window control) {
  Point at = e.at;
  const PW_Window dialog = DialogOfWindow(e.window);
  if (!dialog && e.window == gFeed.window && TakeWindowEvent(e)) return e.kind != kPXResize;
  PW_ClientToScreen(dialog ? dialog : control, &at);
  switch (e.kind) {
    case kPXPointerMove:
      PW_InjectMouseMove(at);
      return true;
    case kPXButtonDown:
    case kPXButtonUp:
      if (e.button != kPXLeft && e.button != kPXRight) return false;
      PW_InjectButton(at, e.button == kPXRight, e.kind == kPXButtonDown);
      return true;
    case kPXKeyDown:
      // Text typed goes in as typed (its key's press, the characters, the
      // release), so an edit of a dialog gets it.
      if (!e.text.empty() && e.text[0] >= u' ' && e.text[0] != 0x7F &&
          !(e.modifiers & (kPXControl | kPXAlt))) {
        PW_InjectText(e.text.c_str());
        if (e.key) gFeed.typedKeys.push_back(e.key);
        return true;
      }
      if (!e.key) return false;
      PW_InjectKeyState(e.key, true);
      return true;
    case kPXKeyUp: {
      const auto typed = std::find(gFeed.typedKeys.begin(), gFeed.typedKeys.end(), e.key);
      if (typed != gFeed.typedKeys.end()) {
        gFeed.typedKeys.erase(typed);
        return false;
      }
      if (!e.key) return false;
      PW_InjectKeyState(e.key, false);
      return true;
    }
    case kPXClose:
      if (dialog) {
        // A dialog's close box cancels it, as its Escape does.
        PW_PostMessage(dialog, PWM_COMMAND, PW_IDCANCEL, 0);
        return true;
      }
      // The window goes once the menu has: Escape leaves it (a submenu
      // takes one per level, so the loop asks again while one is open).
      gFeed.closeAsked = true;
      PW_InjectKey(PVK_ESCAPE);
      return true;
    case kPXExpose:
      gFeed.redraw = true;
      return false;
    default:
      return false;
  }
}

// The menu loop's wait: show what changed, take what the person did.
void FeedMenu() {
  const PW_Window control = ControlWindow();
  TrackMenus();
  if (TrackDialogs()) gFeed.redraw = true;
  if (!control || (gFeed.menus.empty() && gFeed.dialogs.empty())) {
    // Another loop of injected input (no menu of ours): it is not fed.
    if (gFeed.previous) gFeed.previous();
    return;
  }
  if (gFeed.redraw) {
    ShowMenus();
    ShowDialogs();
    gFeed.redraw = false;
  }
  if (!PX_Pending(gFeed.display)) {
    pollfd fd{PX_DisplayFd(gFeed.display), POLLIN, 0};
    poll(&fd, 1, kWaitMs);
  }
  bool injected = false;
  PX_Event e;
  while (PX_NextEvent(gFeed.display, &e)) injected = Inject(e, control) || injected;
  if (injected) {
    // The menu draws what the input changed (its highlighted entry).
    gFeed.redraw = true;
  } else {
    // Nothing to route: the loop is woken so that it comes back here
    // rather than waiting on sources the display is not one of.
    PW_PostMessage(0, PWM_NULL, 0, 0);
  }
}

}  // namespace

void QVH_StartMenuFeed(QVH_Host* host, PX_Display* display, PX_Window* window) {
  if (gFeeding) QVH_StopMenuFeed();
  gFeed.host = host;
  gFeed.display = display;
  gFeed.window = window;
  gFeed.previous = PW_SetIdleProc(FeedMenu);
  gFeed.previousSurfaces = PG_SetWindowSurfaceProc(MenuSurface);
  gFeeding = true;
}

void QVH_StopMenuFeed() {
  if (!gFeeding) return;
  PW_SetIdleProc(gFeed.previous);
  PG_SetWindowSurfaceProc(gFeed.previousSurfaces);
  for (auto& [window, pixels] : gFeed.surfaces) PG_DisposeSurface(pixels);
  for (auto& [dialog, d] : gFeed.dialogs) {
    if (d.window) PX_DisposeWindow(d.window);
    PG_DisposeSurface(d.pixels);
  }
  PG_DisposeSurface(gFeed.picture);
  gFeed = MenuFeed{};
  gFeeding = false;
}

void QVH_ForgetClosedDialogs() {
  if (!gFeeding) return;
  if (TrackDialogs()) PX_Flush(gFeed.display);
}

bool QVH_TakeMenuClose() {
  const bool asked = gFeed.closeAsked;
  gFeed.closeAsked = false;
  return asked;
}

bool QVH_TakeDeferredEvent(PX_Event* out) {
  if (gFeed.deferred.empty()) return false;
  *out = std::move(gFeed.deferred.front());
  gFeed.deferred.pop_front();
  return true;
}

bool QVH_DeferredEventsWaiting() { return !gFeed.deferred.empty(); }

bool QVH_TakeMenuShown() {
  const bool shown = gFeed.shown;
  gFeed.shown = false;
  return shown;
}
