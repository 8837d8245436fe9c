// qvwindow.cpp: the desktop viewer's window on the X display (qvhost.h).
//
// One loop waits on the display's connection and the engine's channel:
// what the person does goes to the control (or to a shortcut), the
// engine's notifications are handed on, and the control's picture is shown
// whenever it changed. The engine draws on its own too (animations, the
// OpenGL view, a tip), so the picture is looked at a few times a second
// even when nothing came; only a changed picture is sent to the server.
#include <poll.h>

#include <cstdio>
#include <string>

#include "control/engine/engcmds.h"
#include "control/shell/ctlscript.h"
#include "host/qorview/qvhost.h"
#include "host/qorview/qvmenu.h"
#include "platform/com/pdispatch.h"
#include "platform/input/pinput.h"
#include "platform/window/pwcursor.h"
#include "platform/window/pwcursorart.h"
#include "platform/x11/px11.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr int kLookMs = 100;
// The classic codes of the main keyboard's '+' and '-'.
constexpr int kVKOemPlus = 0xBB, kVKOemMinus = 0xBD;

void Show(QVH_Host* host, PX_Window* window) {
  if (!host->control) return;
  bool changed = false;
  const PG_Surface* picture = QVH_Picture(host->control, &changed);
  if (picture && changed) PX_ShowPixels(window, picture, Rect{0, 0, picture->height, picture->width});
}

void ShowAll(QVH_Host* host, PX_Window* window) {
  if (!host->control) return;
  bool changed = false;
  const PG_Surface* picture = QVH_Picture(host->control, &changed);
  if (picture) PX_ShowPixels(window, picture, Rect{0, 0, picture->height, picture->width});
}

void Title(QVH_Host* host, PX_Window* window) {
  std::string title = "QorView";
  if (!host->fileName.empty()) title = STR_U16ToUtf8(host->fileName) + " - QorView";
  if (!host->error.empty()) title += " (" + host->error + ")";
  else if (!host->note.empty()) title += " (" + host->note + ")";
  PX_SetTitle(window, title.c_str());
}

// Shows the control's cursor for the pointer at `at` over the window, drawn
// from our own pictures; without a chosen cursor the server's arrow.
void FollowCursor(QVH_Control* c, PX_Window* window, Point at, uint32_t modifiers) {
  const uint32_t id = QVH_PointerCursor(c, at, modifiers);
  if (id == kQVHCursorUnchanged) return;
  PW_SetCursor(id);
  const PW_CursorPicture* p = id ? PW_CursorPictureOf(id) : nullptr;
  if (!p)
    PX_SetCursor(window, 0, 0, 0, 0, nullptr, nullptr);
  else
    PX_SetCursor(window, id, kPWCursorSize, p->hotX, p->hotY, p->ink, p->mask);
}

void OpenAndTell(QVH_Host* host, PX_Window* window, const std::u16string& url) {
  if (!QVH_Open(host, url)) std::fprintf(stderr, "qorview: %s\n", host->error.c_str());
  Title(host, window);
  ShowAll(host, window);
}

// The viewer's keys: zoom (+, -), the whole drawing (Home), panning (the
// arrows), print (Ctrl+P), quit (Ctrl+Q), the control's About box (F1),
// its Preferences (Ctrl+E), its Search (Ctrl+F) and its property page
// (Alt+Return). False for other keys, which go to the engine's windows.
bool Shortcut(QVH_Host* host, const PX_Event& e, bool* quit) {
  const bool ctrl = e.modifiers & kPXControl;
  if (ctrl && e.key == 'Q') {
    *quit = true;
    return true;
  }
  QVH_Control* c = host->control;
  if (c && (e.key == PVK_F1 || (ctrl && e.key == 'E'))) {
    COM_InvokeByName(QVH_Script(c), e.key == PVK_F1 ? u"AboutBox" : u"Qor4EditPreferences",
                     DISPATCH_METHOD, nullptr, 0, nullptr);
    return true;
  }
  if (c && (e.modifiers & kPXAlt) && e.key == PVK_RETURN) {
    // The properties of the control, as a container offers them.
    const HRESULT hr = QVH_ShowPropertyPages(c);
    if (hr < 0) std::fprintf(stderr, "qorview: the properties could not be shown (0x%08X)\n",
                             static_cast<unsigned>(hr));
    return true;
  }
  if (c && ctrl && e.key == 'F') {
    // Search has no scripting member: the tool bar's entry runs it so.
    CQorCtrl* script = QVH_Script(c);
    if (script->m_hooks.searchDialog) script->m_hooks.searchDialog(script->m_hooks.context);
    return true;
  }
  if (!c || !QVH_Connection(c)->docWindow) return false;
  const Point middle{host->width / 2, host->height / 2};
  // A tenth of the window per arrow.
  const int32_t stepX = host->width / 10, stepY = host->height / 10;
  switch (e.key) {
    case kVKOemPlus:
    case PVK_ADD:
      QVH_ZoomAbout(c, 1.25, middle);
      return true;
    case kVKOemMinus:
    case PVK_SUBTRACT:
      QVH_ZoomAbout(c, 1 / 1.25, middle);
      return true;
    case PVK_HOME:
      COM_InvokeByName(QVH_Script(c), u"GoHome", DISPATCH_METHOD, nullptr, 0, nullptr);
      return true;
    case PVK_LEFT: QVH_Pan(c, -stepX, 0); return true;
    case PVK_RIGHT: QVH_Pan(c, stepX, 0); return true;
    case PVK_UP: QVH_Pan(c, 0, -stepY); return true;
    case PVK_DOWN: QVH_Pan(c, 0, stepY); return true;
    default:
      break;
  }
  if (ctrl && e.key == 'P') {
    EngConnection* conn = QVH_Connection(host->control);
    EngCmd_DoPrint(conn, conn->print.onlyVisible, conn->print.splitPages, conn->print.orientation,
                   conn->print.scale);
    return true;
  }
  return false;
}

}  // namespace

int QVH_RunWindow(QVH_Host* host, const char* displayName, const std::u16string& url, FILE* trace) {
  PX_Display* display = nullptr;
  if (PX_OpenDisplay(displayName, &display) != 0) {
    std::fprintf(stderr, "qorview: cannot open the display %s\n",
                 displayName ? displayName : "($DISPLAY)");
    return 1;
  }
  PX_Window* window = PX_NewWindow(display, host->width, host->height, "QorView");
  if (!window) {
    std::fprintf(stderr, "qorview: cannot make a window on the display\n");
    PX_CloseDisplay(display);
    return 1;
  }
  // The control's dialogs open in windows of their own on the display,
  // fed by the menu feed below.
  host->showsDialogs = true;
  if (!QVH_EnsureControl(host)) {
    std::fprintf(stderr, "qorview: %s\n", host->error.c_str());
  } else if (!url.empty()) {
    OpenAndTell(host, window, url);
  } else {
    Title(host, window);
  }
  // The control's menus open inside this loop's calls: their own loop
  // takes the display's events meanwhile.
  QVH_StartMenuFeed(host, display, window);
  bool quit = false;
  CHitState traced;
  while (!quit) {
    PX_Flush(display);
    pollfd fds[2] = {{PX_DisplayFd(display), POLLIN, 0},
                     {host->control ? QVH_NotifyFd(host->control) : -1, POLLIN, 0}};
    // Notifications that came while the engine answered a request are kept
    // by the channel, not left on the socket: they are handed on now.
    const bool kept = host->control && QVH_NotificationsKept(host->control);
    if (!PX_Pending(display) && !kept && !QVH_DeferredEventsWaiting()) poll(fds, 2, kLookMs);
    if (host->control && (kept || (fds[1].revents & (POLLIN | POLLHUP))) &&
        !QVH_PumpNotifications(host->control)) {
      std::fprintf(stderr, "qorview: the engine went away\n");
      break;
    }
    PX_Event e;
    // What a menu or dialog kept back comes first, in the order it came.
    while (!quit && (QVH_TakeDeferredEvent(&e) || PX_NextEvent(display, &e))) {
      // What came for a dialog's window after its dialog closed (the
      // release of the click on its OK) is no input of the viewer's.
      if (e.window && e.window != window) continue;
      QVH_Control* c = host->control;
      switch (e.kind) {
        case kPXExpose:
          if (c) {
            // The picture is taken as shown here: one that changed since
            // it was last shown (the window grew, and the view was drawn
            // again at the new size) goes up whole, not only where the
            // server uncovered it, or the old picture would stay around it.
            bool changed = false;
            const PG_Surface* picture = QVH_Picture(c, &changed);
            if (picture)
              PX_ShowPixels(window, picture,
                            changed ? Rect{0, 0, picture->height, picture->width} : e.area);
          }
          break;
        case kPXResize:
          host->width = e.width;
          host->height = e.height;
          if (c) QVH_Resize(c, e.width, e.height);
          break;
        case kPXClose:
          quit = true;
          break;
        case kPXPointerMove:
          if (!c) break;
          QVH_PointerMove(c, e.at);
          FollowCursor(c, window, e.at, e.modifiers);
          break;
        case kPXButtonDown:
          if (c) QVH_ButtonDown(c, e.button, e.at, e.modifiers);
          break;
        case kPXButtonUp:
          if (!c) break;
          QVH_ButtonUp(c, e.button, e.at, e.modifiers);
          if (trace && e.button == kPXLeft) {
            const QVH_ClickAnswer a = QVH_LastClick(c);
            std::fprintf(trace, "click: result %d object \"%s\" \"%s\"\n", a.result,
                         STR_U16ToUtf8(a.objectId).c_str(), STR_U16ToUtf8(a.objectName).c_str());
          }
          break;
        case kPXWheel:
          if (c) QVH_Wheel(c, e.at, e.notches);
          break;
        case kPXKeyDown:
          if (!Shortcut(host, e, &quit) && c) QVH_Key(c, e.key, true);
          break;
        case kPXKeyUp:
          if (c && e.key) QVH_Key(c, e.key, false);
          break;
        case kPXDrop:
          // The control opens what is dropped on its window; before there
          // is one, the first file is navigated to as a page of its own.
          if (c && QVH_DropFiles(c, e.paths, e.at)) {
            const std::u16string path = QVH_LocalPath(c);
            host->fileName = path.substr(path.find_last_of(u"/\\") + 1);
            host->error.clear();
            Title(host, window);
            ShowAll(host, window);
          } else {
            OpenAndTell(host, window, QVH_UrlOfArgument(e.paths[0].c_str()));
          }
          break;
        default:
          break;
      }
    }
    QVH_RunWindowMessages();
    QVH_ForgetClosedDialogs();
    if (QVH_TakeMenuClose()) quit = true;
    // A menu drew over the picture: the whole picture goes up again.
    if (QVH_TakeMenuShown()) ShowAll(host, window);
    if (QVH_FollowNavigation(host)) Title(host, window);
    for (const auto& n : host->notifications)
      if (trace) std::fprintf(trace, "notify %u %d\n", n.first, n.second);
    host->notifications.clear();
    // The object the control takes the pointer to be over (a hover's
    // report), each time it changes.
    if (trace && host->control) {
      const CHitState& over = QVH_Script(host->control)->m_lastHit;
      if (!over.Same(traced)) {
        std::fprintf(trace, "over: object \"%s\" \"%s\"\n", STR_U16ToUtf8(over.id).c_str(),
                     STR_U16ToUtf8(over.name).c_str());
        traced = over;
      }
    }
    if (trace) std::fflush(trace);
    Show(host, window);
  }
  QVH_StopMenuFeed();
  PX_DisposeWindow(window);
  PX_CloseDisplay(display);
  return 0;
}
