// qvmenu.h: the control's pop-up menus in the desktop viewer.
//
// The control shows its context menu, the tool menu of the engine's "more
// tools" button and an object's choice of links as pop-up menus of our
// window system, each tracked by a loop of its own that takes injected
// input (PW_TrackPopupMenu) and returns only when a person chose or left.
// That loop runs inside the viewer's (a menu opens while the viewer hands
// the control a click or a notification), so the viewer's loop cannot feed
// it. While the menu loop would wait, the feeder shown here does the
// viewer's part instead: it shows the control's picture with the open menus
// drawn over it at their places, waits a little for the display, and turns
// what the person does in the window into the window system's injected
// input (points of the control's window made screen points), which the menu
// loop routes to its menu. A close of the window leaves the menu (Escape)
// and is handed back to the viewer's loop, and so are a new size, a drop,
// the wheel and the middle button (QVH_TakeDeferredEvent).
//
// The control's dialogs and choosers run the same way, in the dialog
// manager's modal loop: the feeder gives each its pixels (the dialog's
// client area, its controls drawing at their places in it), shows it in a
// window of its own on the display, titled as the dialog is, and turns what
// the person does there into injected input at the dialog's points. Typed
// text goes in as typed, so edits get it; the window's close box cancels
// the dialog.
#pragma once

struct PX_Display;
struct PX_Event;
struct PX_Window;
struct QVH_Host;

// Feeds the menus of host's control from the display's window from now on
// (until QVH_StopMenuFeed). One feed at a time.
void QVH_StartMenuFeed(QVH_Host* host, PX_Display* display, PX_Window* window);
void QVH_StopMenuFeed();
// Whether a menu was put on the display since the last call (taken): the
// window then shows the control's picture whole again.
bool QVH_TakeMenuShown();
// Takes the display's windows of dialogs that have closed away (their
// modal loop ended inside the viewer's, where the feeder no longer runs).
void QVH_ForgetClosedDialogs();
// Whether the window was asked to close while a menu was open (taken: the
// next call says false).
bool QVH_TakeMenuClose();
// What the viewer's window got while a menu or dialog was open and is the
// viewer's to handle once it has gone (a new size, a drop, the wheel, the
// middle button; qvmenu.cpp says which when), oldest first: false when
// none is kept. The viewer's loop takes these before the display's next.
bool QVH_TakeDeferredEvent(PX_Event* out);
bool QVH_DeferredEventsWaiting();
