// xdndsource.h: a file manager's part of the X drop protocol, for tests:
// another client drags a text/uri-list onto a window and drops it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace xdnd_test {

// What the target answered.
struct DropAnswer {
  bool statusAccepted = false;  // XdndStatus accepted the position
  bool served = false;          // the target asked for the list
  bool finished = false;        // XdndFinished said the drop was taken
};

// Drags `list` from a window of the connection `o` onto `target` at
// (x, y) (root coordinates) and drops it, serving the selection when asked.
// `pump` runs between polls (the target's own loop, when it is in this
// process) and returns true once the test has seen what it waits for; the
// exchange ends when the target finished and pump agrees, or after 5 s.
inline DropAnswer DropUris(Display* o, Window target, int x, int y, const std::string& list,
                           const std::function<bool()>& pump) {
  DropAnswer answer;
  const Window source = XCreateSimpleWindow(o, DefaultRootWindow(o), 0, 0, 10, 10, 0, 0, 0);
  const Atom uriList = XInternAtom(o, "text/uri-list", False);
  XSetSelectionOwner(o, XInternAtom(o, "XdndSelection", False), source, CurrentTime);
  auto message = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(o, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(o, target, False, NoEventMask, &e);
    XFlush(o);
  };
  message("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
  message("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
          static_cast<long>(XInternAtom(o, "XdndActionCopy", False)));
  message("XdndDrop", 0, CurrentTime, 0, 0);
  bool seen = false;
  for (int i = 0; i < 500 && !(answer.finished && seen); ++i) {
    while (XPending(o)) {
      XEvent e;
      XNextEvent(o, &e);
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& q = e.xselectionrequest;
        XChangeProperty(o, q.requestor, q.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        XEvent n{};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = q.requestor;
        n.xselection.selection = q.selection;
        n.xselection.target = q.target;
        n.xselection.property = q.property;
        n.xselection.time = q.time;
        XSendEvent(o, q.requestor, False, NoEventMask, &n);
        XFlush(o);
        answer.served = true;
      } else if (e.type == ClientMessage) {
        char* name = XGetAtomName(o, e.xclient.message_type);
        if (std::strcmp(name, "XdndStatus") == 0) answer.statusAccepted = e.xclient.data.l[1] & 1;
        if (std::strcmp(name, "XdndFinished") == 0) answer.finished = e.xclient.data.l[1] & 1;
        XFree(name);
      }
    }
    seen = pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(o, source);
  XFlush(o);
  return answer;
}

}  // namespace xdnd_test
