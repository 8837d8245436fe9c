// px11window.cpp: the display, top-level windows, showing pixels and the
// event records (px11.h).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/x11/px11.h"
#include "platform/x11/px11private.h"

namespace {

// Every open display: the error handler of Xlib is one per process and
// finds the display an error came from here.
std::vector<PX_Display*>& Displays() {
  // Built on first use and shared by the whole process. PX_OpenDisplay adds an entry and
  // PX_CloseDisplay removes it; no lock guards the list.
  static std::vector<PX_Display*> displays;
  return displays;
}

// Replaces Xlib's default handler, which would end the process. Xlib ignores the returned value,
// and an error from a connection that is not in the list is counted nowhere.
int CountError(Display* dpy, XErrorEvent*) {
  for (PX_Display* d : Displays())
    if (d->dpy == dpy) ++d->errors;
  return 0;
}

// Null is an ordinary result: events of a window already disposed of can still be in the queue,
// and PX_NextEvent skips them.
PX_Window* FindWindow(PX_Display* d, Window id) {
  for (PX_Window* w : d->windows)
    if (w->id == id) return w;
  return nullptr;
}

// X reports the state as it was just before the event, so the press of Shift itself does not yet
// carry kPXShift.
uint32_t ModifiersOf(unsigned int state) {
  return ((state & ShiftMask) ? kPXShift : 0) | ((state & ControlMask) ? kPXControl : 0) |
         ((state & Mod1Mask) ? kPXAlt : 0);
}

// UTF-8 to UTF-16 for the few characters a key types.
std::u16string Utf16Of(const char* s, int n) {
  std::u16string out;
  for (int i = 0; i < n;) {
    // The lead byte gives the length and the top bits, and each further byte adds six bits. E2 82
    // AC starts as 2, becomes 0x82 and ends as 0x20AC, the euro sign.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int len = 1;
    if (c >= 0xF0) cp = c & 0x07, len = 4;
    else if (c >= 0xE0) cp = c & 0x0F, len = 3;
    else if (c >= 0xC0) cp = c & 0x1F, len = 2;
    // A sequence cut short by the end of the buffer is dropped, so the loop below never reads past
    // n.
    if (i + len > n) break;
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // Beyond 16 bits a character needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
      // splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else if (cp >= 0x20 && cp != 0x7F) {
      // Control characters never get here, so Return, Backspace and Delete arrive as key codes
      // without text.
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Fills out from a key event; false for keys that make no record.
bool KeyRecord(PX_Display* d, XKeyEvent* e, PX_Event* out) {
  // Left unset on a key release, where n stays 0 and nothing is read from it.
  char buf[32];
  KeySym sym = 0;
  int n = 0;
  if (e->type == KeyPress && d->xic) {
    Status status = 0;
    n = Xutf8LookupString(d->xic, e, buf, sizeof(buf), &sym, &status);
    // On overflow the call returns the size it would need, not what it wrote; taking that as n
    // would read past buf.
    if (status != XLookupChars && status != XLookupBoth) n = 0;
    // This status means text came without a key symbol, so the symbol is taken from the key
    // itself.
    if (status == XLookupChars) sym = XLookupKeysym(e, 0);
  } else if (e->type == KeyPress) {
    // Without an input method: Latin-1 at most, which is what ASCII keys need.
    n = XLookupString(e, buf, sizeof(buf), &sym, nullptr);
    // Latin-1 bytes from 0x80 up are not UTF-8, which Utf16Of expects. One such byte drops the
    // whole text, and setting n to 0 also ends the loop.
    for (int i = 0; i < n; ++i)
      if (static_cast<unsigned char>(buf[i]) >= 0x80) n = 0;
  } else {
    // Xutf8LookupString is defined for presses only, so a release takes the key's unshifted
    // symbol. Letters still match their press, because both cases share one code.
    sym = XLookupKeysym(e, 0);
  }
  out->kind = e->type == KeyPress ? kPXKeyDown : kPXKeyUp;
  out->key = PX_VirtualKeyOfKeysym(sym);
  out->text = Utf16Of(buf, std::max(n, 0));
  out->modifiers = ModifiersOf(e->state);
  out->at = Point{e->x, e->y};
  out->time = static_cast<uint32_t>(e->time);
  return out->key != 0 || !out->text.empty();
}

}  // namespace

int PX_OpenDisplay(const char* name, PX_Display** out) {
  *out = nullptr;
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return kErrOpen;
  auto* d = new (std::nothrow) PX_Display();
  if (!d) {
    XCloseDisplay(dpy);
    return kErrMemory;
  }
  d->dpy = dpy;
  // The handler belongs to the process, not to this connection; opening a second display just
  // installs the same function again.
  XSetErrorHandler(CountError);
  d->wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  d->wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  d->netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  d->utf8String = XInternAtom(dpy, "UTF8_STRING", False);
  PX_InternDropAtoms(d);
  // Keys type text in the user's locale through an input method when one
  // is there; without one, keys still give their key codes.
  d->xim = XOpenIM(dpy, nullptr, nullptr, nullptr);
  // From here on CountError can find the display and count its errors.
  Displays().push_back(d);
  *out = d;
  return 0;
}

// The input context goes before its input method, and both before the connection they use.
// PX_DisposeWindow reaches the connection through this record, which is why windows must be gone
// by now.
void PX_CloseDisplay(PX_Display* d) {
  if (!d) return;
  if (d->xic) XDestroyIC(d->xic);
  if (d->xim) XCloseIM(d->xim);
  auto& all = Displays();
  all.erase(std::remove(all.begin(), all.end(), d), all.end());
  XCloseDisplay(d->dpy);
  delete d;
}

int PX_DisplayFd(const PX_Display* d) { return ConnectionNumber(d->dpy); }
void PX_Flush(PX_Display* d) { XFlush(d->dpy); }
// False keeps the events already queued; True would throw them away.
void PX_Sync(PX_Display* d) { XSync(d->dpy, False); }
// Errors arrive later than the requests that cause them. Call PX_Sync first to have those of
// earlier requests included.
int PX_ErrorCount(const PX_Display* d) { return d->errors; }

PX_Window* PX_NewWindow(PX_Display* d, int32_t width, int32_t height, const char* title) {
  // X refuses a window with a zero side, so a width of 0 becomes 1.
  width = std::clamp(width, 1, 16384);
  height = std::clamp(height, 1, 16384);
  Display* dpy = d->dpy;
  const int screen = DefaultScreen(dpy);
  // The pixels are copied as 32-bit words: a TrueColor visual of 24 bits
  // (the default of every current server) takes them as they are.
  XVisualInfo vinfo;
  if (!XMatchVisualInfo(dpy, screen, 24, TrueColor, &vinfo)) return nullptr;
  XSetWindowAttributes attrs{};
  // A window whose visual may differ from its parent's needs a colormap made for that visual, and
  // a border pixel of its own instead of the inherited border.
  attrs.colormap = XCreateColormap(dpy, RootWindow(dpy, screen), vinfo.visual, AllocNone);
  attrs.background_pixel = WhitePixel(dpy, screen);
  attrs.border_pixel = 0;
  // The whole window is always drawn from the surface: a background fill
  // before each exposure would only flicker.
  attrs.bit_gravity = NorthWestGravity;
  // StructureNotifyMask brings the size changes. Client messages and selection replies are sent to
  // the window without any mask bit.
  attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask;
  // Xlib picks the id without waiting for the server, so a refusal by the server shows up in the
  // error count.
  const Window id = XCreateWindow(
      dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(width),
      static_cast<unsigned>(height), 0, vinfo.depth, InputOutput, vinfo.visual,
      CWColormap | CWBackPixel | CWBorderPixel | CWBitGravity | CWEventMask, &attrs);
  if (!id) return nullptr;
  auto* w = new (std::nothrow) PX_Window();
  if (!w) {
    XDestroyWindow(dpy, id);
    return nullptr;
  }
  w->display = d;
  w->id = id;
  w->visual = vinfo.visual;
  w->depth = vinfo.depth;
  w->colormap = attrs.colormap;
  w->width = width;
  w->height = height;
  w->gc = XCreateGC(dpy, id, 0, nullptr);
  // Without this protocol a window manager usually closes a window by cutting the client's
  // connection.
  XSetWMProtocols(dpy, id, &d->wmDelete, 1);
  XClassHint hint;
  char resName[] = "qorview", resClass[] = "QorView";
  hint.res_name = resName;
  hint.res_class = resClass;
  XSetClassHint(dpy, id, &hint);
  PX_SetTitle(w, title ? title : "");
  PX_AcceptDrops(w);
  // One input context serves the whole display and is tied to the window that was created when
  // none existed. While there is none, KeyRecord falls back on XLookupString.
  if (d->xim && !d->xic)
    d->xic = XCreateIC(d->xim, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                       id, XNFocusWindow, id, nullptr);
  // The window must be listed before its events are read, or PX_NextEvent would drop its first
  // exposure.
  d->windows.push_back(w);
  XMapWindow(dpy, id);
  XFlush(dpy);
  return w;
}

void PX_DisposeWindow(PX_Window* w) {
  if (!w) return;
  PX_Display* d = w->display;
  if (d->xic) {
    // The input context names this window; the next window makes its own.
    XDestroyIC(d->xic);
    d->xic = nullptr;
  }
  XFreeGC(d->dpy, w->gc);
  if (w->cursor) XFreeCursor(d->dpy, w->cursor);
  XDestroyWindow(d->dpy, w->id);
  XFreeColormap(d->dpy, w->colormap);
  XFlush(d->dpy);
  auto& all = d->windows;
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  delete w;
}

// X resource ids use at most 29 bits, so the cast loses nothing.
uint32_t PX_WindowId(const PX_Window* w) { return static_cast<uint32_t>(w->id); }

// The title must not be null, as its length is taken here; PX_NewWindow passes an empty string
// instead.
void PX_SetTitle(PX_Window* w, const char* title) {
  Display* dpy = w->display->dpy;
  XStoreName(dpy, w->id, title);
  XChangeProperty(dpy, w->id, w->display->netWmName, w->display->utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
}

void PX_WindowSize(const PX_Window* w, int32_t* width, int32_t* height) {
  *width = w->width;
  *height = w->height;
}

bool PX_ShowPixels(PX_Window* w, const PG_Surface* s, const Rect& area) {
  if (!s || s->bitsPerPixel != 32 || !s->bits) return false;
  // The cut is against the surface, not the window; the server clips what lies outside the window.
  // On a surface 40 wide, an area from -5 to 50 becomes 0 to 40.
  const int32_t left = std::max(area.left, 0), top = std::max(area.top, 0);
  const int32_t right = std::min(area.right, s->width), bottom = std::min(area.bottom, s->height);
  if (left >= right || top >= bottom) return false;
  // An image over the surface's own rows: XPutImage copies the area out,
  // so nothing is duplicated here.
  XImage image{};
  // This header lives on the stack and borrows the surface's bits, so it must not go to
  // XDestroyImage, which would free them.
  image.width = s->width;
  image.height = s->height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(s->bits);
  image.byte_order = LSBFirst;  // blue, green, red, unused in memory
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = w->depth;
  image.bytes_per_line = s->rowBytes;
  image.bits_per_pixel = 32;
  image.red_mask = 0xFF0000;
  image.green_mask = 0x00FF00;
  image.blue_mask = 0x0000FF;
  // Fills in the image's access functions, which XPutImage needs, and fails when the fields do not
  // fit together.
  if (!XInitImage(&image)) return false;
  XPutImage(w->display->dpy, w->id, w->gc, &image, left, top, left, top,
            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
  return true;
}

PG_Surface* PX_ReadWindowPixels(PX_Display* d, uint32_t id) {
  Display* dpy = d->dpy;
  XWindowAttributes attrs;
  // Comparing the count before and after shows whether the query itself raised an error.
  const int errors = d->errors;
  // A window that went away is an error of the server, counted: no image.
  if (!XGetWindowAttributes(dpy, id, &attrs) || d->errors != errors ||
      attrs.map_state != IsViewable || attrs.depth != 24)
    return nullptr;
  XImage* image = XGetImage(dpy, id, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!image) return nullptr;
  PG_Surface* s = PG_NewSurface(attrs.width, attrs.height, 32, nullptr, 0, false);
  if (s) {
    for (int y = 0; y < attrs.height; ++y) {
      uint8_t* row = s->bits + static_cast<size_t>(y) * s->rowBytes;
      for (int x = 0; x < attrs.width; ++x) {
        // XGetPixel hides the server's byte order and padding. A pixel of 0xFF8040 is stored as
        // the bytes 40, 80, FF, 00.
        const unsigned long p = XGetPixel(image, x, y);
        // A 24-bit TrueColor visual: 8 bits each of red, green, blue.
        row[x * 4] = static_cast<uint8_t>(p & 0xFF);
        row[x * 4 + 1] = static_cast<uint8_t>((p >> 8) & 0xFF);
        row[x * 4 + 2] = static_cast<uint8_t>((p >> 16) & 0xFF);
        row[x * 4 + 3] = 0;
      }
    }
  }
  // Reached with or without a surface, so the image is always released; the surface passes to the
  // caller.
  XDestroyImage(image);
  return s;
}

// XPending also sends buffered requests. True does not promise a record, since PX_NextEvent may
// consume all that is queued without making one.
bool PX_Pending(PX_Display* d) { return XPending(d->dpy) > 0; }

// Loops until an event yields a record; each "continue" in the switch moves on to the next event.
// *out may be overwritten even when the result is false, so read it only after true.
bool PX_NextEvent(PX_Display* d, PX_Event* out) {
  Display* dpy = d->dpy;
  while (XPending(dpy) > 0) {
    XEvent e;
    XNextEvent(dpy, &e);
    // The input method sees every event first (it may take keys).
    if (XFilterEvent(&e, None)) continue;
    // The reply to the drop's selection request is where a kPXDrop record comes from.
    if (e.type == SelectionNotify || e.type == SelectionRequest) {
      PX_Event drop;
      if (PX_HandleDropEvent(d, &e, &drop)) {
        *out = std::move(drop);
        return true;
      }
      continue;
    }
    PX_Window* w = FindWindow(d, e.xany.window);
    if (!w) continue;
    *out = PX_Event{};
    out->window = w;
    switch (e.type) {
      case Expose:
        out->kind = kPXExpose;
        // The order is top, left, bottom, right: an exposure at x 10, y 20, 30 wide and 40 high
        // gives 20, 10, 60, 40.
        out->area = Rect{e.xexpose.y, e.xexpose.x, e.xexpose.y + e.xexpose.height,
                         e.xexpose.x + e.xexpose.width};
        return true;
      case ConfigureNotify:
        // Moving a window also sends this event; only a change of size makes a record.
        if (e.xconfigure.width == w->width && e.xconfigure.height == w->height) continue;
        w->width = e.xconfigure.width;
        w->height = e.xconfigure.height;
        out->kind = kPXResize;
        out->width = w->width;
        out->height = w->height;
        return true;
      case ClientMessage:
        if (e.xclient.message_type == d->wmProtocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == d->wmDelete) {
          // The window is not destroyed here; that is left to the host.
          out->kind = kPXClose;
          return true;
        }
        // The drag's messages are answered in this call and make no record themselves.
        if (PX_HandleDropEvent(d, &e, out)) return true;
        continue;
      case MotionNotify:
        out->kind = kPXPointerMove;
        out->at = Point{e.xmotion.x, e.xmotion.y};
        out->modifiers = ModifiersOf(e.xmotion.state);
        out->time = static_cast<uint32_t>(e.xmotion.time);
        return true;
      case ButtonPress:
      case ButtonRelease: {
        out->at = Point{e.xbutton.x, e.xbutton.y};
        out->modifiers = ModifiersOf(e.xbutton.state);
        out->time = static_cast<uint32_t>(e.xbutton.time);
        const unsigned b = e.xbutton.button;
        if (b == Button4 || b == Button5) {
          // The wheel is buttons 4 (away) and 5 (towards); only the press counts.
          if (e.type == ButtonRelease) continue;
          out->kind = kPXWheel;
          out->notches = b == Button4 ? 1 : -1;
          return true;
        }
        // Further buttons, such as those on a mouse's side, are consumed without a record.
        if (b != Button1 && b != Button2 && b != Button3) continue;
        out->kind = e.type == ButtonPress ? kPXButtonDown : kPXButtonUp;
        out->button = b == Button1 ? kPXLeft : b == Button2 ? kPXMiddle : kPXRight;
        return true;
      }
      case KeyPress:
      case KeyRelease:
        if (KeyRecord(d, &e.xkey, out)) return true;
        continue;
      default:
        continue;
    }
  }
  return false;
}

bool PX_SetCursor(PX_Window* w, uint32_t key, int size, int hotX, int hotY, const uint16_t* ink,
                  const uint16_t* mask) {
  if (!w) return false;
  Display* dpy = w->display->dpy;
  // A size outside 1..16 also restores the default cursor, as a row has only 16 bits.
  if (!mask || key == 0 || size <= 0 || size > 16) {
    if (w->cursor) {
      XUndefineCursor(dpy, w->id);
      XFreeCursor(dpy, w->cursor);
    }
    w->cursor = 0;
    w->cursorKey = 0;
    return true;
  }
  // Only the key is compared, so a changed picture needs a new key.
  if (key == w->cursorKey) return true;
  if (hotX < 0 || hotY < 0 || hotX >= size || hotY >= size) return false;
  // X bitmaps are rows of bytes padded to whole bytes, the leftmost pixel
  // in each byte's lowest bit.
  const int stride = (size + 7) / 8;
  std::vector<char> source(static_cast<size_t>(stride * size)), shape(source.size());
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // For x = 9 the caller's bit is 0x0040; in the X bitmap it is bit 1 of the row's second
      // byte.
      const uint16_t bit = static_cast<uint16_t>(0x8000u >> x);
      const size_t at = static_cast<size_t>(y * stride + x / 8);
      const char b = static_cast<char>(1 << (x % 8));
      if (mask[y] & bit) shape[at] |= b;
      // Ink counts only inside the mask, and a null ink gives an all-white shape.
      if (ink && (ink[y] & bit) && (mask[y] & bit)) source[at] |= b;
    }
  const unsigned side = static_cast<unsigned>(size);
  Pixmap ps = XCreateBitmapFromData(dpy, w->id, source.data(), side, side);
  Pixmap pm = XCreateBitmapFromData(dpy, w->id, shape.data(), side, side);
  Cursor made = 0;
  if (ps && pm) {
    // Pixmap cursors draw the source's set bits in the foreground colour.
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    made = XCreatePixmapCursor(dpy, ps, pm, &black, &white, static_cast<unsigned>(hotX),
                               static_cast<unsigned>(hotY));
  }
  // The server keeps what the cursor needs, so the pixmaps can go at once.
  if (ps) XFreePixmap(dpy, ps);
  if (pm) XFreePixmap(dpy, pm);
  // The previous cursor and its key stay in place when the new one fails.
  if (!made) return false;
  // The new cursor is put on the window before the old one is freed.
  XDefineCursor(dpy, w->id, made);
  if (w->cursor) XFreeCursor(dpy, w->cursor);
  w->cursor = made;
  w->cursorKey = key;
  return true;
}

uint32_t PX_CursorKey(const PX_Window* w) { return w ? w->cursorKey : 0; }
