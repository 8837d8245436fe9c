// oswindows.h: the window layer of the application: window kinds, the
// WindowRecord in each window's user-data slot, creation, ordering,
// coordinates, and the frame, document and tip window procedures that turn
// messages into EventRecords.
//
// Coordinates: "frame-client" coordinates are those of the frame's client
// area; a document window's rectangle is relative to the MDI client.
#pragma once

#include <cstdint>

#include "qor_common/osshell/osevents.h"
#include "base/qortypes.h"

// Window kinds: bits, so that searches take masks; 255 means any.
constexpr int32_t WIN_KIND_DOCUMENT = 1, WIN_KIND_TOOL = 2, WIN_KIND_TOOL_FRAME = 4,
                  WIN_KIND_TOOLBAR = 8, WIN_KIND_DIALOG = 16, WIN_KIND_TIP = 32,
                  WIN_KIND_ANY = 255;

// Flags bit 0: the window ignores the close, next-window and previous-window
// system commands.
constexpr uint32_t WIN_FLAG_NO_CLOSE = 1;

// The record of a window of the layer (a Handle in the user-data slot).
struct WindowRecord {
  int32_t kind;
  Handle port;             // the window's drawing port (drawing layer), or null
  void* userData;          // the document of a document window, a dialog's record
  void* tipRecord;         // the window's tip state, or null
  WindowRef scroll[3];     // horizontal bar, vertical bar, size box
  Rect content;            // kept for the application
  Rect sizeLimits;         // top = min height, left = min width, bottom/right = max
  float scaleH, scaleV;
  uint32_t flags;
};

// The drawing layer provides the ports. Until it installs its hooks, windows
// have no port. newWindowPort makes the port of a new window (status);
// disposePort releases it. beginCopyDataPort makes a temporary current port
// on another process's window for a request's drawing (false: the request is
// not handled); endCopyDataPort restores and disposes it.
struct WinPortHooks {
  int (*newWindowPort)(WindowRef window, Handle* out);
  void (*disposePort)(Handle port);
  bool (*beginCopyDataPort)(WindowRef window, const Rect& rect, void** token);
  void (*endCopyDataPort)(void* token);
};
void Win_SetPortHooks(const WinPortHooks* hooks);

// The tips (of the dialog layer) follow the window manager through these.
// trackWindow: the mouse over a document window (frame-client point), before
// the cursor event; setSuspended: the application became inactive (true) or
// active again (false); resetWindowRegions: the front document window's tip
// regions, when the application is active again; hide: hides the tip window
// when the application's activation changes; disposeTable: a window's tip
// record, when its window record goes; shutdown: releases the tip window
// before the windows go at exit. Until they are installed, nothing tracks.
struct WinTipHooks {
  void (*trackWindow)(Point framePoint);
  void (*setSuspended)(bool suspended);
  void (*resetWindowRegions)(WindowRef window);
  void (*hide)();
  void (*disposeTable)(void* tipRecord);
  void (*shutdown)();
};
void Win_SetTipHooks(const WinTipHooks* hooks);
const WinTipHooks* Win_GetTipHooks();

// The frame's request path: makes the temporary port on the sender's window
// through the hooks. True when the request may go on (*began tells whether a
// port was made; without hooks none is, and the request runs portless);
// false when the drawing layer could not make it.
bool Win_BeginCopyDataPort(WindowRef target, const Rect& rect, void** token, bool* began);
void Win_EndCopyDataPort(void* token, bool began);

// Creates a window of a kind with its record and port. Kind 1 is a document
// window in the MDI client (maximised when the active one is; created hidden
// and shown by the application); kind 32 a tip pop-up of size 0 owned by the
// frame; kinds 2, 4 and 8 need their classes registered by the application.
// Returns 0; kErrBadHandle for another kind; kErrMemory when the window cannot
// be made; or the record's status (the window is destroyed again). *out is 0 on
// failure.
int Win_NewWindow(WindowRef* out, const Rect& rect, int32_t kind, const char16_t* title);

// Disposes the record (port, scroll controls) and destroys the window
// (MDI-destroys a document window).
void Win_DisposeWindow(WindowRef window);

// Document: MDI-activate (the window's procedure gets PWM_CHILDACTIVATE);
// other kinds: activate. Then the focus.
void Win_SelectWindow(WindowRef window);
// MDI-activates a document window without the focus; others untouched.
void Win_ActivateWindow(WindowRef window);
// Places window behind `behind` in the Z order.
void Win_SendBehind(WindowRef window, WindowRef behind);
// The topmost document window matching the mask when the mask has kind 1 and
// a document exists; otherwise the first matching top-level window. 0 none.
WindowRef Win_FrontWindow(int32_t kindMask);
// The next matching window behind it, 0 none.
WindowRef Win_NextWindow(WindowRef window, int32_t kindMask);
bool Win_WindowExists(WindowRef window);
bool Win_IsDocumentWindow(WindowRef window);
bool Win_IsToolWindow(WindowRef window);
bool Win_IsPalette(WindowRef window);
bool Win_IsLayerWindow(WindowRef window);

// The record of a layer window, else null; and its fields (0 without one).
WindowRecord* Win_GetWindowRecord(WindowRef window);
int32_t Win_GetWindowKind(WindowRef window);
Handle Win_GetWindowPort(WindowRef window);
void* Win_GetWindowData(WindowRef window);
void* Win_GetTipRecord(WindowRef window);
WindowRef Win_GetScrollControl(WindowRef window, int which);  // 1 h, 2 v, 3 size box
bool Win_SetWindowData(WindowRef window, void* data);
void Win_SetContentRect(WindowRef window, const Rect& rect);
Rect Win_GetContentRect(WindowRef window);
void Win_SetWindowFlags(WindowRef window, uint32_t flags);

bool Win_IsVisible(WindowRef window);
// Invalidates the Rect (null: the client area) without erasing.
void Win_InvalRect(WindowRef window, const Rect* rect);
// Client Rect of the window (0: the frame).
void Win_GetClientRect(Rect* out, WindowRef window);
// Outer Rect (0: the frame's). A document window's is relative to the MDI
// client's screen Rect, other windows' to the frame's client origin.
void Win_GetWindowRect(WindowRef window, Rect* out);
void Win_MoveWindow(WindowRef window, int32_t x, int32_t y);
void Win_SizeWindow(WindowRef window, int32_t width, int32_t height);
// Titles of at most 255 characters; an empty text is not set.
void Win_GetWindowTitle(WindowRef window, char16_t* out);
void Win_SetWindowTitle(WindowRef window, const char16_t* title);
// The first window of kinds 1, 2, 4, 8 or 16 at a frame-client point.
WindowRef Win_FindWindowAt(Point framePoint);
// Border and caption sizes of a kind.
void Win_GetFrameInsets(int32_t kind, Rect* out);
void Win_RemoveCaption(WindowRef window);
void Win_GetVirtualScreen(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void Win_GetVirtualScreenRect(Rect* out);
WindowRef Win_BringToForeground(WindowRef window);

// Coordinate helpers (window 0: the frame).
void Win_LocalToFrame(Point* pt, WindowRef window);
void Win_FrameToLocal(Point* pt, WindowRef window);
void Win_FrameToScreen(Point* pt);
void Win_ScreenToLocal(Point* pt, WindowRef window);
void Win_RectLocalToFrame(Rect* r, WindowRef window);
void Win_RectFrameToLocal(Rect* r, WindowRef window);
void Win_RectToScreen(Rect* r, WindowRef window);
inline void Win_ClientToFrame(Point* pt, WindowRef w) { Win_LocalToFrame(pt, w); }
inline void Win_FrameToClient(Point* pt, WindowRef w) { Win_FrameToLocal(pt, w); }
inline void Win_ScreenToClient(Point* pt, WindowRef w) { Win_ScreenToLocal(pt, w); }

// Special key code of a virtual key with the key-message flags (keypad Enter
// 3 only with the extended flag), 0 for other keys.
int32_t Win_SpecialKeyCode(int virtualKey, uint32_t keyFlags);

// The window procedures registered by Win_InitApplication.
intptr_t Win_FrameProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t Win_DocumentProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t Win_TipProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
