// px11private.h: the records behind the display back end's handles, shared
// by its files (not for callers: px11.h is the interface).
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/x11/px11.h"

struct PX_Window {
  PX_Display* display = nullptr;
  Window id = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  GC gc = nullptr;
  int32_t width = 0, height = 0;
  Cursor cursor = 0;        // the picture defined on the window (0: the parent's)
  uint32_t cursorKey = 0;   // the caller's name of it
};

// The drag of files over one of our windows, as the drop protocol tells it.
struct PX_DropState {
  Window source = 0;    // the window that drags (0: no drag)
  Window target = 0;    // our window under it
  long version = 0;     // the protocol version the source speaks
  bool uriList = false; // the source offers text/uri-list
  Point at{};           // the pointer, in the target's coordinates
  Time dropTime = 0;
};

struct PX_Display {
  Display* dpy = nullptr;
  int errors = 0;
  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0;
  // The drop protocol's atoms.
  Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0,
       xdndDrop = 0, xdndFinished = 0, xdndSelection = 0, xdndActionCopy = 0, xdndTypeList = 0,
       uriListType = 0, dropProperty = 0;
  XIM xim = nullptr;
  XIC xic = nullptr;
  std::vector<PX_Window*> windows;
  PX_DropState drop;
};

// The drop protocol (px11drop.cpp).
void PX_InternDropAtoms(PX_Display* d);
// Marks the window as a drop target.
void PX_AcceptDrops(PX_Window* w);
// Handles a client message or selection event of the protocol; true when it
// ended in a drop, then *out is its kPXDrop record.
bool PX_HandleDropEvent(PX_Display* d, XEvent* e, PX_Event* out);
