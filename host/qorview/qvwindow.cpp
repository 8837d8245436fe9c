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
#include <cstring>
#include <string>

#include "control/client/engcmds.h"
#include "control/client/engconnection.h"
#include "control/client/engui.h"
#include "control/shell/ctlscript.h"
#include "host/qorview/qvhost.h"
#include "host/qorview/qvmenu.h"
#include "host/qorview/qvoverlay.h"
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

// What the window shows over the control's picture: the engine's tip (a
// window of its own, which this viewer draws where the control places it)
// and, while no document shows, why the last one could not be opened; over
// a document shown but not whole (a file cut short), the engine's note.
struct Overlay {
  std::u16string tip;
  Rect tipPlace{};
  std::u16string notice;
  std::u16string note;
  PG_Surface* picture = nullptr;  // the control's picture with the overlay
};
Overlay gOverlay;

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The picture to show and whether it changed since it was last taken.
const PG_Surface* Composed(QVH_Host* host, bool* changed) {
  QVH_Control* c = host->control;
  const PG_Surface* picture = QVH_Picture(c, changed);
  if (!picture) return nullptr;
  std::u16string tip, notice, note;
  Rect place{};
  if (!EngTipShowing(QVH_Connection(c), &tip, &place)) tip.clear();
  if (!host->error.empty() && !QVH_Connection(c)->docWindow)
    notice = u"Nothing to show:\n" + STR_Utf8ToU16(host->error);
  else if (!host->note.empty() && QVH_Connection(c)->docWindow)
    note = STR_Utf8ToU16(host->note);
  if (tip != gOverlay.tip || notice != gOverlay.notice || note != gOverlay.note ||
      (!tip.empty() && !SameRect(place, gOverlay.tipPlace)))
    *changed = true;
  gOverlay.tip = tip;
  gOverlay.tipPlace = place;
  gOverlay.notice = notice;
  gOverlay.note = note;
  if (tip.empty() && notice.empty() && note.empty()) return picture;
  PG_Surface*& out = gOverlay.picture;
  if (out && (out->width != picture->width || out->height != picture->height)) {
    PG_DisposeSurface(out);
    out = nullptr;
  }
  if (!out && !(out = PG_NewSurface(picture->width, picture->height, 32, nullptr, 0, false)))
    return picture;
  for (int32_t y = 0; y < picture->height; ++y)
    std::memcpy(out->bits + static_cast<size_t>(y) * out->rowBytes,
                picture->bits + static_cast<size_t>(y) * picture->rowBytes,
                static_cast<size_t>(picture->width) * 4);
  if (!notice.empty()) QVH_DrawNotice(out, notice);
  if (!note.empty()) QVH_DrawNoteBand(out, note);
  if (!tip.empty()) QVH_DrawTip(out, tip, place);
  return out;
}

void Show(QVH_Host* host, PX_Window* window) {
  if (!host->control) return;
  bool changed = false;
  const PG_Surface* picture = Composed(host, &changed);
  if (picture && changed) PX_ShowPixels(window, picture, Rect{0, 0, picture->height, picture->width});
}

void ShowAll(QVH_Host* host, PX_Window* window) {
  if (!host->control) return;
  bool changed = false;
  const PG_Surface* picture = Composed(host, &changed);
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

// The files Ctrl+O offers: what the viewer opens, by kind, then any file.
constexpr char16_t kOpenFilter[] =
    u"Drawings (*.cgm;*.cgmz;*.qor;*.qvd;*.svg;*.tif;*.tiff;*.png;*.jpg;*.jpeg;*.bmp;*.pcx)|"
    u"*.cgm;*.cgmz;*.qor;*.qvd;*.svg;*.tif;*.tiff;*.png;*.jpg;*.jpeg;*.bmp;*.pcx|"
    u"3D Models (*.ol;*.hng;*.hns;*.ed;*.edz;*.hnz)|*.ol;*.hng;*.hns;*.ed;*.edz;*.hnz|"
    u"All Files (*.*)|*.*||";

// The viewer's keys: zoom (+, -), the whole drawing (Home), panning (the
// arrows), print (Ctrl+P), quit (Ctrl+Q), open (Ctrl+O, the control's file
// chooser), the control's About box (F1),
// its Preferences (Ctrl+E), its Search (Ctrl+F) and its property page
// (Alt+Return). False for other keys, which go to the engine's windows.
bool Shortcut(QVH_Host* host, PX_Window* window, const PX_Event& e, bool* quit) {
  const bool ctrl = e.modifiers & kPXControl;
  if (ctrl && e.key == 'Q') {
    *quit = true;
    return true;
  }
  QVH_Control* c = host->control;
  if (c && ctrl && e.key == 'O') {
    CQorCtrl* script = QVH_Script(c);
    std::u16string path;
    if (script->m_hooks.chooseFile &&
        script->m_hooks.chooseFile(script->m_hooks.context, false, kOpenFilter, u"", &path) &&
        !path.empty())
      OpenAndTell(host, window, QVH_UrlOfArgument(STR_U16ToUtf8(path).c_str()));
    return true;
  }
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
            const PG_Surface* picture = Composed(host, &changed);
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
          QVH_PointerHover(c, e.at);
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
          if (!Shortcut(host, window, e, &quit) && c) QVH_Key(c, e.key, true);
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
  // A window that showed why its file could not be opened, and nothing
  // else since, ends as a failed run.
  const bool failed = !host->error.empty() && (!host->control || !QVH_Connection(host->control)->docWindow);
  QVH_StopMenuFeed();
  PG_DisposeSurface(gOverlay.picture);
  gOverlay = Overlay{};
  PX_DisposeWindow(window);
  PX_CloseDisplay(display);
  return failed ? 1 : 0;
}
