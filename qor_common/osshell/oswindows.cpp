// oswindows.cpp: window kinds, records, creation, ordering and coordinates.
#include "qor_common/osshell/oswindows.h"

#include <cstring>

#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osscrollbar.h"
#include "qor_common/osshell/osshell.h"

namespace {

// Both hook sets start empty, so each caller tests a hook before calling it and windows work
// without ports or tips.
WinPortHooks gPortHooks{};
WinTipHooks gTipHooks{};

WindowRef Frame() { return OS_GetShellState()->frame; }
WindowRef MdiClient() { return OS_GetShellState()->mdiClient; }

// The window's user data word holds the handle of its WindowRecord. Win_NewWindow stores it and
// Win_DisposeWindow clears it, so null means that no record is attached.
Handle RecordHandle(WindowRef window) {
  return reinterpret_cast<Handle>(PW_GetUserData(window));
}

// A window belongs to the layer when it is a top-level window of ours owned
// by the frame (not a plain system dialog), or a child of the frame or the
// MDI client.
bool LayerWindow(WindowRef w) {
  if (!w || !PW_IsWindow(w)) return false;
  char cls[128] = {};
  PW_GetClassName(w, cls, sizeof(cls));
  // Input method windows can share the frame as owner, so they are ruled out by class prefix
  // before the owner test.
  if (strncasecmp(cls, "IME", 3) == 0) return false;
  // For a window owned by the frame this answer is final; "#32770" is the class of the system's
  // own dialogs.
  if (PW_GetOwner(w) && PW_GetOwner(w) == Frame()) return strcmp(cls, "#32770") != 0;
  // The shell's current modal dialog counts even when its owner is not the frame.
  if (ShellState* s = OS_GetShellState(); s->modalDialog == w) return true;
  WindowRef parent = PW_GetParent(w);
  return parent && (parent == Frame() || parent == MdiClient());
}

// Only the top left corner is mapped and the size is carried over. With the frame's client origin
// at screen x 100, y 50, a Rect of left 150, top 80, right 250, bottom 120 becomes left 50, top
// 30, right 150, bottom 70. Rect is initialised as top, left, bottom, right, while Point takes x
// first.
Rect ScreenToFrameRect(const Rect& r) {
  Point tl{r.left, r.top};
  PW_ScreenToClient(Frame(), &tl);
  return Rect{tl.y, tl.x, tl.y + (r.bottom - r.top), tl.x + (r.right - r.left)};
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call; null takes them all out
// again.
void Win_SetPortHooks(const WinPortHooks* hooks) { gPortHooks = hooks ? *hooks : WinPortHooks{}; }
void Win_SetTipHooks(const WinTipHooks* hooks) { gTipHooks = hooks ? *hooks : WinTipHooks{}; }
// The pointer leads to the live set, so a later Win_SetTipHooks shows through it. Single members
// may be null and need a test before the call.
const WinTipHooks* Win_GetTipHooks() { return &gTipHooks; }

// Returns whether the request may go on, while `began` tells whether there is a port to end.
// Without a hook the two differ: the result is true and `began` false, so the request runs and
// Win_EndCopyDataPort does nothing. With a hook, a refusal makes both false and the frame
// procedure drops the request.
bool Win_BeginCopyDataPort(WindowRef target, const Rect& rect, void** token, bool* began) {
  *began = false;
  *token = nullptr;
  if (!gPortHooks.beginCopyDataPort) return true;
  *began = gPortHooks.beginCopyDataPort(target, rect, token);
  return *began;
}

void Win_EndCopyDataPort(void* token, bool began) {
  if (began && gPortHooks.endCopyDataPort) gPortHooks.endCopyDataPort(token);
}

// Creates the window by kind, then attaches its record, its port and, for a document, its bars.
// `*out` is zeroed first and set only at the end, so a failure at any step leaves it 0. The rect
// is relative to the MDI client for a document and to the frame's client area for tool windows and
// toolbars; a tip ignores it and starts empty.
int Win_NewWindow(WindowRef* out, const Rect& rect, int32_t kind, const char16_t* title) {
  if (out) *out = 0;
  if (!out) return kErrBadArg;
  PW_CreateInfo ci{};
  ci.title = title;
  ci.rect = rect;
  bool maximiseDoc = false;
  switch (kind) {
    case WIN_KIND_DOCUMENT: {
      if (!MdiClient()) return kErrMemory;
      bool maximised = false;
      // A new document takes over the maximised state of the active one; it then fills the MDI
      // client and the caller's rect goes unused.
      PW_MDIGetActive(MdiClient(), &maximised);
      maximiseDoc = maximised;
      ci.className = kDocumentClassName;
      ci.style = PWS_CHILD | PWS_CLIPCHILDREN | PWS_CLIPSIBLINGS | PWS_OVERLAPPEDWINDOW |
                 (maximised ? PWS_MAXIMIZE : 0);
      ci.exStyle = PWS_EX_MDICHILD | PWS_EX_ACCEPTFILES;
      ci.parent = MdiClient();
      if (maximised) {
        Rect c{};
        PW_GetClientRect(MdiClient(), &c);
        ci.rect = c;
      } else {
        // Made off to the side, then moved into place once hidden, so that
        // nothing half-made is ever seen at the final place.
        ci.rect = Rect{rect.top, rect.left + 30000, rect.bottom, rect.right + 30000};
      }
      break;
    }
    case WIN_KIND_TOOL:
    case WIN_KIND_TOOL_FRAME:
    case WIN_KIND_TOOLBAR: {
      ci.className = kind == WIN_KIND_TOOLBAR ? kToolbarClassName : kToolWindowClassName;
      ci.style = kind == WIN_KIND_TOOLBAR ? PWS_POPUP
                 : kind == WIN_KIND_TOOL  ? PWS_POPUP | PWS_CAPTION | PWS_SYSMENU | PWS_BORDER
                                          : PWS_POPUP | PWS_CAPTION | PWS_SYSMENU | PWS_THICKFRAME;
      ci.exStyle = kind == WIN_KIND_TOOLBAR ? 0 : PWS_EX_TOOLWINDOW;
      ci.owner = Frame();
      ci.rect = rect;
      // Popups are placed in screen coordinates, so the frame-relative rect is converted before
      // creation.
      Win_RectToScreen(&ci.rect, 0);
      if (kind == WIN_KIND_TOOL) ci.title = nullptr;
      break;
    }
    case WIN_KIND_TIP:
      ci.className = kTipClassName;
      ci.style = PWS_POPUP | PWS_BORDER;
      ci.exStyle = PWS_EX_TOOLWINDOW;
      ci.owner = Frame();
      ci.rect = Rect{0, 0, 0, 0};
      break;
    default:
      return kErrBadHandle;
  }
  WindowRef w = PW_CreateWindow(&ci);
  if (!w) return kErrMemory;
  if (kind == WIN_KIND_DOCUMENT) {
    // Hiding comes before the move, or the window would be seen jumping in from 30000 to the
    // right. A maximised document already has its place and is not moved.
    PW_ShowWindow(w, false);
    if (!maximiseDoc)
      PW_SetWindowPos(w, 0, rect.left, rect.top, 0, 0,
                      PW_SWP_NOSIZE | PW_SWP_NOZORDER | PW_SWP_NOREDRAW | PW_SWP_NOACTIVATE);
  }
  Handle h = nullptr;
  int status = SL_NewHandle(sizeof(WindowRecord), &h, true);
  if (status != kNoErr) {
    // No record is attached yet, so the bare window is destroyed directly; the later failures go
    // through Win_DisposeWindow, which frees the record too.
    PW_DestroyWindow(w);
    return status;
  }
  auto* rec = static_cast<WindowRecord*>(SL_HandleData(h));
  rec->kind = kind;
  Rect frameClient{};
  PW_GetClientRect(Frame(), &frameClient);
  // The default smallest size is 30 by 30; a frame client area of 800 by 600 gives top 30, left
  // 30, bottom 600, right 800. MinMax reads left and top as the minimum, and uses right or bottom
  // only when it equals its opposite side, which fixes that dimension.
  rec->sizeLimits = Rect{30, 30, frameClient.bottom, frameClient.right};
  rec->scaleH = rec->scaleV = 1.0f;
  // The record must be attached before the port hook and the bars, since every lookup by window,
  // and the cleanup on failure, goes through this word.
  PW_SetUserData(w, reinterpret_cast<intptr_t>(h));
  if (gPortHooks.newWindowPort) {
    Handle port = nullptr;
    status = gPortHooks.newWindowPort(w, &port);
    if (status != kNoErr) {
      Win_DisposeWindow(w);
      return status;
    }
    // The record is reached through its handle again, not through `rec`, which was taken before
    // the hook ran.
    static_cast<WindowRecord*>(SL_HandleData(h))->port = port;
  }
  if (kind == WIN_KIND_DOCUMENT) {
    // Document windows carry a horizontal bar, a vertical bar and a size grip.
    for (int type = SCROLL_BAR_HORIZONTAL; type <= SCROLL_SIZE_GRIP; ++type) {
      status = Scroll_NewBar(w, nullptr, type);
      if (status != kNoErr) {
        Win_DisposeWindow(w);
        return status;
      }
    }
    // Layout waits until both bars and the grip exist.
    Scroll_Layout(w);
  }
  *out = w;
  return kNoErr;
}

// Releases what hangs on the record first, then the record, then the window. The port, the tip
// table and the scroll controls are reached through the record, so they have to go before its
// handle does.
void Win_DisposeWindow(WindowRef window) {
  if (!PW_IsWindow(window)) return;
  Handle h = RecordHandle(window);
  if (h && LayerWindow(window)) {
    auto* rec = static_cast<WindowRecord*>(SL_HandleData(h));
    if (rec) {
      if (rec->port && gPortHooks.disposePort) gPortHooks.disposePort(rec->port);
      if (rec->tipRecord && gTipHooks.disposeTable) gTipHooks.disposeTable(rec->tipRecord);
      rec->tipRecord = nullptr;
      for (WindowRef s : rec->scroll)
        if (s) PW_DestroyWindow(s);
    }
    SL_DisposeHandle(h);
    // With the word cleared, messages that arrive while the window is being destroyed find no
    // record instead of a freed one.
    PW_SetUserData(window, 0);
  }
  PW_SetExStyle(window, PW_GetExStyle(window) & ~PWS_EX_ACCEPTFILES);
  // An MDI child has to be destroyed through its MDI client, which keeps track of the active
  // child.
  if (PW_GetParent(window) && PW_GetParent(window) == MdiClient())
    PW_MDIDestroy(MdiClient(), window);
  else
    PW_DestroyWindow(window);
}

// A document is activated through the MDI client, other windows directly; both then get the
// keyboard focus. Win_ActivateWindow leaves the focus call out and ignores windows that are not
// documents.
void Win_SelectWindow(WindowRef window) {
  if (!PW_IsWindow(window)) return;
  if (Win_IsDocumentWindow(window))
    PW_MDIActivate(MdiClient(), window);
  else
    PW_SetActiveWindow(window);
  PW_SetFocus(window);
}

void Win_ActivateWindow(WindowRef window) {
  if (Win_IsDocumentWindow(window)) PW_MDIActivate(MdiClient(), window);
}

// Changes the stacking order only: the window goes just below `behind`, or to the bottom when that
// is 0.
void Win_SendBehind(WindowRef window, WindowRef behind) {
  PW_SetWindowPos(window, behind ? behind : PW_HWND_BOTTOM, 0, 0, 0, 0,
                  PW_SWP_NOMOVE | PW_SWP_NOSIZE | PW_SWP_NOACTIVATE);
}

namespace {

// Kinds are single bits, so one mask can ask for several; a window without a record matches no
// mask.
bool KindMatches(WindowRef w, int32_t mask) {
  WindowRecord* rec = Win_GetWindowRecord(w);
  return rec && (rec->kind & mask) != 0;
}

// Siblings run from front to back, so the first match is the frontmost. `start` itself is tested
// too.
WindowRef FirstMatchFrom(WindowRef start, int32_t mask) {
  for (WindowRef w = start; w; w = PW_GetNextSibling(w))
    if (KindMatches(w, mask)) return w;
  return 0;
}

}  // namespace

// With documents in the mask and a child in the MDI client, only the MDI children are searched. A
// mask of document and tool kinds therefore finds no tool window while a document is open, and the
// top-level windows are searched only when the MDI client is empty.
WindowRef Win_FrontWindow(int32_t kindMask) {
  if ((kindMask & WIN_KIND_DOCUMENT) && MdiClient() && PW_GetTopChild(MdiClient()))
    return FirstMatchFrom(PW_GetTopChild(MdiClient()), kindMask);
  return FirstMatchFrom(PW_GetTopChild(0), kindMask);
}

// Continues among the siblings of `window`, so a walk begun in the MDI client never crosses over
// to the top-level windows.
WindowRef Win_NextWindow(WindowRef window, int32_t kindMask) {
  if (!PW_IsWindow(window)) return 0;
  return FirstMatchFrom(PW_GetNextSibling(window), kindMask);
}

// Looks the value up in the window lists instead of asking about it directly, so only windows with
// a record count.
bool Win_WindowExists(WindowRef window) {
  if (!window) return false;
  for (WindowRef w = Win_FrontWindow(WIN_KIND_ANY); w; w = Win_NextWindow(w, WIN_KIND_ANY))
    if (w == window) return true;
  // Top-level windows are reached even while documents exist.
  for (WindowRef w = FirstMatchFrom(PW_GetTopChild(0), WIN_KIND_ANY); w;
       w = Win_NextWindow(w, WIN_KIND_ANY))
    if (w == window) return true;
  return false;
}

bool Win_IsDocumentWindow(WindowRef window) { return Win_GetWindowKind(window) == WIN_KIND_DOCUMENT; }

bool Win_IsToolWindow(WindowRef window) {
  int32_t k = Win_GetWindowKind(window);
  return k == WIN_KIND_TOOL || k == WIN_KIND_TOOL_FRAME;
}

bool Win_IsPalette(WindowRef window) {
  int32_t k = Win_GetWindowKind(window);
  if (k == WIN_KIND_TOOLBAR) return true;
  // A tool window whose dialog record has an id of 1000 or more: the dialog
  // layer keeps the id as the first word of its record.
  if (k == WIN_KIND_TOOL || k == WIN_KIND_TOOL_FRAME) {
    auto* dialog = static_cast<const int32_t*>(Win_GetWindowData(window));
    // An id of 999 is not a palette, 1000 is, and a tool window without data is not.
    return dialog && dialog[0] >= 1000;
  }
  return false;
}

bool Win_IsLayerWindow(WindowRef window) { return LayerWindow(window); }

// The climb through the parents only decides whether the window lies inside the layer. The handle
// is then read from the window asked about, not from the ancestor, so a control without user data
// of its own gives null.
WindowRecord* Win_GetWindowRecord(WindowRef window) {
  for (WindowRef w = window; w; w = PW_GetParent(w)) {
    if (LayerWindow(w)) {
      Handle h = RecordHandle(window);
      return h ? static_cast<WindowRecord*>(SL_HandleData(h)) : nullptr;
    }
  }
  return nullptr;
}

// Zero stands for a window without a record and fails every mask test.
int32_t Win_GetWindowKind(WindowRef window) {
  WindowRecord* r = Win_GetWindowRecord(window);
  return r ? r->kind : 0;
}

Handle Win_GetWindowPort(WindowRef window) {
  WindowRecord* r = Win_GetWindowRecord(window);
  return r ? r->port : nullptr;
}

void* Win_GetWindowData(WindowRef window) {
  WindowRecord* r = Win_GetWindowRecord(window);
  return r ? r->userData : nullptr;
}

void* Win_GetTipRecord(WindowRef window) {
  WindowRecord* r = Win_GetWindowRecord(window);
  return r ? r->tipRecord : nullptr;
}

WindowRef Win_GetScrollControl(WindowRef window, int which) {
  WindowRecord* r = Win_GetWindowRecord(window);
  // `which` counts from 1, so 1 to 3 select entries 0 to 2; other values give 0.
  return r && which >= 1 && which <= 3 ? r->scroll[which - 1] : 0;
}

// The record keeps the bare pointer and Win_DisposeWindow does not free it, so the data stays the
// caller's. For tool windows Win_IsPalette reads its first 32-bit word.
bool Win_SetWindowData(WindowRef window, void* data) {
  WindowRecord* r = Win_GetWindowRecord(window);
  if (!r) return false;
  r->userData = data;
  return true;
}

void Win_SetContentRect(WindowRef window, const Rect& rect) {
  if (WindowRecord* r = Win_GetWindowRecord(window)) r->content = rect;
}

Rect Win_GetContentRect(WindowRef window) {
  WindowRecord* r = Win_GetWindowRecord(window);
  return r ? r->content : Rect{0, 0, 0, 0};
}

// Replaces the whole word, so a caller who wants to add one flag has to pass the others as well.
// WIN_FLAG_NO_CLOSE makes the document procedure ignore close and next or previous window
// commands.
void Win_SetWindowFlags(WindowRef window, uint32_t flags) {
  if (WindowRecord* r = Win_GetWindowRecord(window)) r->flags = flags;
}

bool Win_IsVisible(WindowRef window) { return window && PW_IsWindowVisible(window); }

void Win_InvalRect(WindowRef window, const Rect* rect) { PW_InvalidateRect(window, rect); }

void Win_GetClientRect(Rect* out, WindowRef window) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  PW_GetClientRect(window ? window : Frame(), out);
}

// The coordinates depend on the window: a document's are relative to the MDI client's outer
// corner, other windows' to the frame's client area, and the frame's own (window 0) are screen
// coordinates. The result is all zero when the rectangle can't be had.
void Win_GetWindowRect(WindowRef window, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (!window) {
    // A minimised frame has no useful place of its own, so the whole screen stands in for it.
    if (PW_GetStyle(Frame()) & PWS_MINIMIZE)
      *out = PW_GetScreenRect();
    else
      PW_GetWindowRect(Frame(), out);
    return;
  }
  Rect screen{};
  if (!PW_GetWindowRect(window, &screen)) return;
  if (Win_IsDocumentWindow(window)) {
    Rect client{};
    PW_GetWindowRect(MdiClient(), &client);
    *out = Rect{screen.top - client.top, screen.left - client.left, screen.bottom - client.top,
                screen.right - client.left};
  } else {
    *out = ScreenToFrameRect(screen);
  }
}

void Win_MoveWindow(WindowRef window, int32_t x, int32_t y) {
  WindowRef w = window ? window : Frame();
  int32_t kind = Win_GetWindowKind(w);
  // Tool windows, toolbars and dialogs are given in frame coordinates but placed on the screen. A
  // document is a child window, placed relative to its parent, so its x and y pass unchanged, as
  // do those of the frame and of tips.
  if (kind & (WIN_KIND_TOOL | WIN_KIND_TOOL_FRAME | WIN_KIND_TOOLBAR | WIN_KIND_DIALOG)) {
    Point p{x, y};
    Win_FrameToScreen(&p);
    x = p.x;
    y = p.y;
  }
  PW_SetWindowPos(w, 0, x, y, 0, 0, PW_SWP_NOSIZE | PW_SWP_NOZORDER | PW_SWP_NOACTIVATE);
}

void Win_SizeWindow(WindowRef window, int32_t width, int32_t height) {
  PW_SetWindowPos(window ? window : Frame(), 0, 0, 0, width, height,
                  PW_SWP_NOMOVE | PW_SWP_NOZORDER | PW_SWP_NOACTIVATE);
}

void Win_GetWindowTitle(WindowRef window, char16_t* out) {
  if (!out) return;
  // `out` must have room for 256 units, the terminator included.
  PW_GetWindowText(window ? window : Frame(), out, 256);
}

void Win_SetWindowTitle(WindowRef window, const char16_t* title) {
  // An empty title is ignored, so this call can't clear one.
  if (!title || !title[0]) return;
  char16_t cut[256];
  size_t n = 0;
  // At most 255 units are kept; a title of 300 loses its last 45.
  for (; n < 255 && title[n]; ++n) cut[n] = title[n];
  cut[n] = 0;
  PW_SetWindowText(window ? window : Frame(), cut);
}

WindowRef Win_FindWindowAt(Point framePoint) {
  Win_FrameToScreen(&framePoint);
  // The hit may be a control inside a window, whose kind is 0 when it has no record, so the search
  // climbs until a parent has one of these kinds. Tips are not in the mask and are passed over.
  for (WindowRef w = PW_WindowFromPoint(framePoint); w; w = PW_GetParent(w))
    if (Win_GetWindowKind(w) & (WIN_KIND_DOCUMENT | WIN_KIND_TOOL | WIN_KIND_TOOL_FRAME |
                                WIN_KIND_TOOLBAR | WIN_KIND_DIALOG))
      return w;
  return 0;
}

// Tells how far the border and caption reach beyond the client area for each kind; toolbars and
// tips get zeros.
void Win_GetFrameInsets(int32_t kind, Rect* out) {
  if (!out) return;
  switch (kind) {
    case WIN_KIND_DOCUMENT:
      *out = PW_StyleInsets(PWS_OVERLAPPEDWINDOW, 0);
      break;
    case WIN_KIND_TOOL:
      *out = PW_StyleInsets(PWS_CAPTION, PWS_EX_TOOLWINDOW);
      break;
    case WIN_KIND_TOOL_FRAME:
      *out = PW_StyleInsets(PWS_CAPTION | PWS_THICKFRAME, PWS_EX_TOOLWINDOW);
      break;
    default:
      *out = Rect{0, 0, 0, 0};
  }
}

void Win_RemoveCaption(WindowRef window) {
  uint32_t style = PW_GetStyle(window);
  // The mask is compared as a whole because PWS_CAPTION includes the border bit, and a window with
  // only a border has no caption to remove. This also makes a second call do nothing.
  if ((style & PWS_CAPTION) != PWS_CAPTION) return;
  int caption = (PW_GetExStyle(window) & PWS_EX_TOOLWINDOW) ? PW_SMALL_CAPTION_HEIGHT
                                                             : PW_CAPTION_HEIGHT;
  // Clearing the mask takes the border away with the caption, so the border is put back.
  PW_SetStyle(window, (style & ~PWS_CAPTION) | PWS_BORDER);
  Rect r{};
  PW_GetWindowRect(window, &r);
  // The outer height shrinks by the caption, which keeps the client height: with a caption of 20,
  // a window 200 high becomes 180.
  PW_SetWindowPos(window, 0, 0, 0, r.right - r.left, r.bottom - r.top - caption,
                  PW_SWP_NOMOVE | PW_SWP_NOZORDER | PW_SWP_NOACTIVATE);
}

void Win_GetVirtualScreen(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  Rect s = PW_GetScreenRect();
  if (x) *x = s.left;
  if (y) *y = s.top;
  if (width) *width = s.right - s.left;
  if (height) *height = s.bottom - s.top;
}

void Win_GetVirtualScreenRect(Rect* out) {
  if (out) *out = PW_GetScreenRect();
}

WindowRef Win_BringToForeground(WindowRef window) {
  return PW_SetForegroundWindow(window ? window : Frame());
}

// Goes by way of the screen, which both windows share; window 0 means the frame and leaves the
// point as it was.
void Win_LocalToFrame(Point* pt, WindowRef window) {
  if (!pt) return;
  PW_ClientToScreen(window ? window : Frame(), pt);
  PW_ScreenToClient(Frame(), pt);
}

void Win_FrameToLocal(Point* pt, WindowRef window) {
  if (!pt) return;
  PW_ClientToScreen(Frame(), pt);
  PW_ScreenToClient(window ? window : Frame(), pt);
}

void Win_FrameToScreen(Point* pt) {
  if (pt) PW_ClientToScreen(Frame(), pt);
}

void Win_ScreenToLocal(Point* pt, WindowRef window) {
  if (pt) PW_ScreenToClient(window ? window : Frame(), pt);
}

// Both corners are mapped as points and put back in Rect's order of top, left, bottom, right, so y
// comes before x here.
void Win_RectLocalToFrame(Rect* r, WindowRef window) {
  if (!r) return;
  Point a{r->left, r->top}, b{r->right, r->bottom};
  Win_LocalToFrame(&a, window);
  Win_LocalToFrame(&b, window);
  *r = Rect{a.y, a.x, b.y, b.x};
}

void Win_RectFrameToLocal(Rect* r, WindowRef window) {
  if (!r) return;
  Point a{r->left, r->top}, b{r->right, r->bottom};
  Win_FrameToLocal(&a, window);
  Win_FrameToLocal(&b, window);
  *r = Rect{a.y, a.x, b.y, b.x};
}

// Window 0 means the frame, as Win_NewWindow uses it to place popups.
void Win_RectToScreen(Rect* r, WindowRef window) {
  if (!r) return;
  Point a{r->left, r->top}, b{r->right, r->bottom};
  PW_ClientToScreen(window ? window : Frame(), &a);
  PW_ClientToScreen(window ? window : Frame(), &b);
  *r = Rect{a.y, a.x, b.y, b.x};
}
