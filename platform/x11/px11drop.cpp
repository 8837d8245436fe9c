// px11drop.cpp: files dropped on a window from a file manager, through the
// X drag-and-drop protocol (XDND, versions 3 to 5), as text/uri-list.
//
// The talk, as the target sees it: the source announces the drag
// (XdndEnter, with up to three types or a type list on its window), tells
// each pointer position (XdndPosition), and we answer each with XdndStatus
// (accepted, with the copy action, when a uri-list is offered). On
// XdndDrop we ask for the selection XdndSelection as text/uri-list into a
// property of our window; the SelectionNotify that follows carries the
// list, which becomes a kPXDrop record; then XdndFinished tells the source
// we are done. XdndLeave forgets the drag.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <cstring>

#include "platform/x11/px11.h"
#include "platform/x11/px11private.h"

namespace {

constexpr long kXdndVersion = 5;

void SendToSource(PX_Display* d, Atom type, const long (&data)[5]) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d->dpy;
  e.xclient.window = d->drop.source;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d->dpy, d->drop.source, False, NoEventMask, &e);
  XFlush(d->dpy);
}

// Whether the source's type list property names text/uri-list.
bool ListOffersUris(PX_Display* d, Window source) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d->dpy, source, d->xdndTypeList, 0, 256, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found |= atoms[i] == d->uriListType;
  }
  if (data) XFree(data);
  return found;
}

bool IsOurs(PX_Display* d, Window w) {
  for (PX_Window* x : d->windows)
    if (x->id == w) return true;
  return false;
}

void Finish(PX_Display* d, bool accepted) {
  if (!d->drop.source) return;
  const long data[5] = {static_cast<long>(d->drop.target), accepted ? 1 : 0,
                        accepted ? static_cast<long>(d->xdndActionCopy) : 0, 0, 0};
  if (d->drop.version >= 2) SendToSource(d, d->xdndFinished, data);
  d->drop = PX_DropState{};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

void PX_InternDropAtoms(PX_Display* d) {
  Display* dpy = d->dpy;
  d->xdndAware = XInternAtom(dpy, "XdndAware", False);
  d->xdndEnter = XInternAtom(dpy, "XdndEnter", False);
  d->xdndPosition = XInternAtom(dpy, "XdndPosition", False);
  d->xdndStatus = XInternAtom(dpy, "XdndStatus", False);
  d->xdndLeave = XInternAtom(dpy, "XdndLeave", False);
  d->xdndDrop = XInternAtom(dpy, "XdndDrop", False);
  d->xdndFinished = XInternAtom(dpy, "XdndFinished", False);
  d->xdndSelection = XInternAtom(dpy, "XdndSelection", False);
  d->xdndActionCopy = XInternAtom(dpy, "XdndActionCopy", False);
  d->xdndTypeList = XInternAtom(dpy, "XdndTypeList", False);
  d->uriListType = XInternAtom(dpy, "text/uri-list", False);
  d->dropProperty = XInternAtom(dpy, "QORVIEW_DROP", False);
}

void PX_AcceptDrops(PX_Window* w) {
  const Atom version = kXdndVersion;
  XChangeProperty(w->display->dpy, w->id, w->display->xdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
}

bool PX_HandleDropEvent(PX_Display* d, XEvent* e, PX_Event* out) {
  if (e->type == SelectionNotify) {
    const XSelectionEvent& s = e->xselection;
    if (s.selection != d->xdndSelection || !d->drop.source || s.requestor != d->drop.target)
      return false;
    std::string list;
    if (s.property != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // A list of up to 1 MB of names; more is no drop a person makes.
      if (XGetWindowProperty(d->dpy, s.requestor, s.property, 0, 1 << 18, True, AnyPropertyType,
                             &type, &format, &count, &after, &data) == Success &&
          data && format == 8)
        list.assign(reinterpret_cast<const char*>(data), count);
      if (data) XFree(data);
    }
    const Window target = d->drop.target;
    const Point at = d->drop.at;
    std::vector<std::string> paths = PX_PathsOfUriList(list);
    Finish(d, !paths.empty());
    if (paths.empty()) return false;
    *out = PX_Event{};
    out->kind = kPXDrop;
    for (PX_Window* w : d->windows)
      if (w->id == target) out->window = w;
    out->at = at;
    out->paths = std::move(paths);
    return out->window != nullptr;
  }
  if (e->type != ClientMessage || e->xclient.format != 32) return false;
  const XClientMessageEvent& m = e->xclient;
  if (!IsOurs(d, m.window)) return false;
  const Window source = static_cast<Window>(m.data.l[0]);
  if (m.message_type == d->xdndEnter) {
    d->drop = PX_DropState{};
    d->drop.source = source;
    d->drop.target = m.window;
    d->drop.version = (m.data.l[1] >> 24) & 0xFF;
    if (m.data.l[1] & 1) {
      d->drop.uriList = ListOffersUris(d, source);
    } else {
      for (int i = 2; i < 5; ++i) d->drop.uriList |= static_cast<Atom>(m.data.l[i]) == d->uriListType;
    }
    return false;
  }
  if (source != d->drop.source || m.window != d->drop.target) return false;
  if (m.message_type == d->xdndPosition) {
    // The root coordinates of the pointer, made the window's own.
    const int rx = static_cast<int>((m.data.l[2] >> 16) & 0xFFFF), ry = static_cast<int>(m.data.l[2] & 0xFFFF);
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(d->dpy, DefaultRootWindow(d->dpy), m.window, rx, ry, &x, &y, &child);
    d->drop.at = Point{x, y};
    const long data[5] = {static_cast<long>(m.window), d->drop.uriList ? 1 : 0, 0, 0,
                          d->drop.uriList ? static_cast<long>(d->xdndActionCopy) : 0};
    SendToSource(d, d->xdndStatus, data);
  } else if (m.message_type == d->xdndLeave) {
    d->drop = PX_DropState{};
  } else if (m.message_type == d->xdndDrop) {
    if (!d->drop.uriList) {
      Finish(d, false);
      return false;
    }
    d->drop.dropTime = d->drop.version >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
    XConvertSelection(d->dpy, d->xdndSelection, d->uriListType, d->dropProperty, m.window,
                      d->drop.dropTime);
    XFlush(d->dpy);
  }
  return false;
}

std::vector<std::string> PX_PathsOfUriList(const std::string& list) {
  std::vector<std::string> paths;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // file:///path or file://localhost/path; another host is no local file.
    std::string rest;
    if (line.compare(0, 8, "file:///") == 0) {
      rest = line.substr(7);
    } else if (line.compare(0, 17, "file://localhost/") == 0) {
      rest = line.substr(16);
    } else {
      continue;
    }
    std::string path;
    bool bad = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        const int hi = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        const char c = static_cast<char>(hi * 16 + lo);
        // A name with a zero byte in it can name no file.
        if (c == 0) {
          bad = true;
          break;
        }
        path += c;
        i += 2;
      } else if (rest[i] == '\0') {
        // Nor with one written as it is: the path would end there.
        bad = true;
        break;
      } else {
        path += rest[i];
      }
    }
    if (!bad && !path.empty()) paths.push_back(path);
  }
  return paths;
}
