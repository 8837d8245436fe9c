// pwindow.h: the headless window system.
//
// Windows belong to classes that name a window procedure. Each window has a
// 32-bit id unique in the user's session (0 means none), a parent (0 for a
// top-level window) and an owner, an outer rectangle, a style word, a title,
// visibility, a place in the Z order of its siblings, one user-data word and
// an update rectangle. Messages are sent (the procedure runs at once, on the
// window's thread) or posted (to the queue of the thread that made the
// window). One message loop per thread (PW_GetMessage / PW_DispatchMessage)
// also runs the window timers on the clock of platform/input and the poll
// sources (sockets) registered on that thread.
//
// Coordinates: a top-level window's rectangle is in screen pixels, a child's
// in its parent's client coordinates; a client rectangle starts at 0, 0 and is
// the outer rectangle less the frame insets of the window's style. Rectangles
// use the system's Rect (top, left, bottom, right), half-open.
//
// No display server is needed. A display back end may later show top-level
// windows and feed input through platform/input.
//
// Message numbers, styles and system commands keep their classic values
// because the event records and the cross-process records carry them.
//
// Threads: windows may be touched from any thread (the table is locked), but
// a window's procedure runs only on the thread that created it. Procedures
// are called without the lock held, so they may call anything here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/qortypes.h"

using PW_Window = uint32_t;

// ---- messages -------------------------------------------------------------

constexpr uint32_t PWM_NULL = 0x0000, PWM_CREATE = 0x0001, PWM_DESTROY = 0x0002,
                   PWM_MOVE = 0x0003, PWM_SIZE = 0x0005, PWM_ACTIVATE = 0x0006,
                   PWM_SETFOCUS = 0x0007, PWM_KILLFOCUS = 0x0008, PWM_PAINT = 0x000F,
                   PWM_CLOSE = 0x0010, PWM_QUIT = 0x0012, PWM_SHOWWINDOW = 0x0018,
                   PWM_ACTIVATEAPP = 0x001C, PWM_SETCURSOR = 0x0020, PWM_CHILDACTIVATE = 0x0022,
                   PWM_GETMINMAXINFO = 0x0024, PWM_DRAWITEM = 0x002B, PWM_MEASUREITEM = 0x002C,
                   PWM_COPYDATA = 0x004A, PWM_NCMOUSEMOVE = 0x00A0, PWM_NCLBUTTONDOWN = 0x00A1,
                   PWM_KEYDOWN = 0x0100, PWM_KEYUP = 0x0101, PWM_CHAR = 0x0102,
                   PWM_SYSKEYDOWN = 0x0104, PWM_SYSKEYUP = 0x0105, PWM_SYSCHAR = 0x0106,
                   PWM_KEYLAST = 0x0109, PWM_COMMAND = 0x0111, PWM_SYSCOMMAND = 0x0112,
                   PWM_TIMER = 0x0113, PWM_HSCROLL = 0x0114, PWM_VSCROLL = 0x0115,
                   PWM_INITMENU = 0x0116, PWM_MOUSEMOVE = 0x0200, PWM_LBUTTONDOWN = 0x0201,
                   PWM_LBUTTONUP = 0x0202, PWM_LBUTTONDBLCLK = 0x0203, PWM_RBUTTONDOWN = 0x0204,
                   PWM_RBUTTONUP = 0x0205, PWM_MBUTTONDOWN = 0x0207, PWM_MBUTTONUP = 0x0208,
                   PWM_MOUSEWHEEL = 0x020A,
                   PWM_SIZING = 0x0214, PWM_MOVING = 0x0216, PWM_DROPFILES = 0x0233,
                   PWM_USER = 0x0400;

// PWM_SYSCOMMAND commands (wParam & 0xFFF0).
constexpr uint32_t PW_SC_MOVE = 0xF010, PW_SC_NEXTWINDOW = 0xF040, PW_SC_PREVWINDOW = 0xF050,
                   PW_SC_CLOSE = 0xF060;

// PWM_ACTIVATE states (low word of wParam).
constexpr uint32_t PW_WA_INACTIVE = 0, PW_WA_ACTIVE = 1, PW_WA_CLICKACTIVE = 2;

// PWM_SIZE kinds (wParam).
constexpr uint32_t PW_SIZE_RESTORED = 0, PW_SIZE_MINIMIZED = 1, PW_SIZE_MAXIMIZED = 2;

// PWM_COPYDATA: lParam points to this record, valid only during the call.
// `count` is the byte count the sender gave; receivers must never read past
// it.
struct PW_CopyData {
  uint32_t kind;        // the sender's data kind
  uint32_t count;       // bytes at data
  const void* data;
};

// PWM_GETMINMAXINFO: lParam points to this record.
struct PW_MinMaxInfo {
  Point maxSize;
  Point maxPosition;
  Point minTrackSize;
  Point maxTrackSize;
};

// A queued message.
struct PW_Message {
  PW_Window window;   // 0 for a thread message
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;      // clock milliseconds (platform/input) when it was queued
  Point pt;           // pointer position in screen pixels when it was queued
};

// Packs two 16-bit values the way mouse positions travel in lParam.
inline intptr_t PW_MakeLParam(int lo, int hi) {
  return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(hi) << 16) |
                                                     (static_cast<uint32_t>(lo) & 0xFFFFu)));
}
// Signed low and high 16 bits of a packed position.
inline int PW_LoWordSigned(intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int PW_HiWordSigned(intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

// ---- styles ---------------------------------------------------------------

constexpr uint32_t PWS_OVERLAPPED = 0x00000000, PWS_POPUP = 0x80000000, PWS_CHILD = 0x40000000,
                   PWS_MINIMIZE = 0x20000000, PWS_VISIBLE = 0x10000000,
                   PWS_CLIPSIBLINGS = 0x04000000, PWS_CLIPCHILDREN = 0x02000000,
                   PWS_MAXIMIZE = 0x01000000, PWS_CAPTION = 0x00C00000, PWS_BORDER = 0x00800000,
                   PWS_DLGFRAME = 0x00400000, PWS_VSCROLL = 0x00200000, PWS_HSCROLL = 0x00100000,
                   PWS_SYSMENU = 0x00080000, PWS_THICKFRAME = 0x00040000,
                   PWS_MINIMIZEBOX = 0x00020000, PWS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t PWS_OVERLAPPEDWINDOW = PWS_CAPTION | PWS_SYSMENU | PWS_THICKFRAME |
                                          PWS_MINIMIZEBOX | PWS_MAXIMIZEBOX;
// Extended styles.
constexpr uint32_t PWS_EX_TOOLWINDOW = 0x00000080, PWS_EX_ACCEPTFILES = 0x00000010,
                   PWS_EX_TOPMOST = 0x00000008, PWS_EX_MDICHILD = 0x00000040;

// Class styles.
constexpr uint32_t PCS_OWNDC = 0x0020;

// Frame sizes of the headless screen (the classic metrics).
constexpr int PW_CAPTION_HEIGHT = 23, PW_SMALL_CAPTION_HEIGHT = 17;
constexpr int PW_SIZING_FRAME = 4, PW_DIALOG_FRAME = 3, PW_BORDER = 1;

// The insets that a style puts between the outer and the client rectangle:
// top = caption plus frame, left, bottom and right = frame.
Rect PW_StyleInsets(uint32_t style, uint32_t exStyle);

// ---- classes --------------------------------------------------------------

using PW_WindowProc = intptr_t (*)(PW_Window window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

struct PW_ClassInfo {
  const char* name;     // UTF-8, compared ignoring ASCII case
  PW_WindowProc proc;   // required
  uint32_t style;       // PCS_* bits
  const char* menuName; // kept for the application; may be null
};

// Registers a class of this process. False for a missing name or procedure or
// a name already registered. The built-in class "mdiclient" always exists.
bool PW_RegisterClass(const PW_ClassInfo* info);
// Forgets a class; false when unknown or while windows of it exist.
bool PW_UnregisterClass(const char* name);
bool PW_IsClassRegistered(const char* name);

// ---- creation -------------------------------------------------------------

struct PW_CreateInfo {
  const char* className;
  const char16_t* title;  // may be null
  uint32_t style;         // PWS_*
  uint32_t exStyle;       // PWS_EX_*
  Rect rect;              // outer rectangle: screen (top level) or parent client
  PW_Window parent;       // 0: top level; required with PWS_CHILD
  PW_Window owner;        // top-level windows only; 0: none
  intptr_t createParam;   // lParam of PWM_CREATE
};

// Creates a window of a registered class on the calling thread, at the top of
// its siblings' Z order, and sends it PWM_CREATE (a result of -1 destroys it
// again) and PWM_SIZE. Returns the new id, or 0 for an unknown class, a
// missing or foreign parent, or a refused creation.
PW_Window PW_CreateWindow(const PW_CreateInfo* info);

// Destroys the window: owned windows first, then PWM_DESTROY to the window and
// then to its children, depth first; timers and queued messages go with it.
// False for an unknown window.
bool PW_DestroyWindow(PW_Window window);

// True while the window exists in this process.
bool PW_IsWindow(PW_Window window);

// ---- properties -----------------------------------------------------------

PW_Window PW_GetParent(PW_Window window);
PW_Window PW_GetOwner(PW_Window window);
// Writes the class name (UTF-8, NUL-terminated, cut to fit). 0 for none.
size_t PW_GetClassName(PW_Window window, char* out, size_t capacity);
uint32_t PW_GetStyle(PW_Window window);
uint32_t PW_GetExStyle(PW_Window window);
// Changes the style word; the client rectangle follows the new insets.
void PW_SetStyle(PW_Window window, uint32_t style);
void PW_SetExStyle(PW_Window window, uint32_t exStyle);
intptr_t PW_GetUserData(PW_Window window);
// Returns the previous value.
intptr_t PW_SetUserData(PW_Window window, intptr_t data);
// Another free word per window for the toolkit (a control's id).
intptr_t PW_GetId(PW_Window window);
void PW_SetId(PW_Window window, intptr_t id);
// Title as UTF-16: writes at most capacity - 1 units and a 0; returns the
// full length. capacity 0 only measures.
size_t PW_GetWindowText(PW_Window window, char16_t* out, size_t capacity);
bool PW_SetWindowText(PW_Window window, const char16_t* text);

// ---- geometry -------------------------------------------------------------

// Outer rectangle in screen pixels.
bool PW_GetWindowRect(PW_Window window, Rect* out);
// Client rectangle: 0, 0, height, width.
bool PW_GetClientRect(PW_Window window, Rect* out);
// Client origin in screen pixels; client <-> screen conversions.
bool PW_ClientToScreen(PW_Window window, Point* pt);
bool PW_ScreenToClient(PW_Window window, Point* pt);

// SetWindowPos flags.
constexpr uint32_t PW_SWP_NOSIZE = 0x0001, PW_SWP_NOMOVE = 0x0002, PW_SWP_NOZORDER = 0x0004,
                   PW_SWP_NOREDRAW = 0x0008, PW_SWP_NOACTIVATE = 0x0010,
                   PW_SWP_SHOWWINDOW = 0x0040, PW_SWP_HIDEWINDOW = 0x0080;
// Special insertAfter values.
constexpr PW_Window PW_HWND_TOP = 0, PW_HWND_BOTTOM = 1;

// Moves (x, y in the coordinates of the rectangle's frame), sizes, reorders
// (after insertAfter among its siblings, or PW_HWND_TOP / PW_HWND_BOTTOM),
// shows or hides the window. PWM_MOVE and PWM_SIZE are sent when the position
// or size changed; a visible window's client area is invalidated unless
// PW_SWP_NOREDRAW.
bool PW_SetWindowPos(PW_Window window, PW_Window insertAfter, int x, int y, int width,
                     int height, uint32_t flags);

// Shows or hides the window (style bit PWS_VISIBLE). Returns the previous
// visibility. Showing invalidates the client area.
bool PW_ShowWindow(PW_Window window, bool show);
// True when the window and all its ancestors are visible.
bool PW_IsWindowVisible(PW_Window window);

// Z order: the topmost child of parent (0: topmost top-level window of this
// process), and the sibling below or above a window. 0 at the ends.
PW_Window PW_GetTopChild(PW_Window parent);
PW_Window PW_GetNextSibling(PW_Window window);
PW_Window PW_GetPrevSibling(PW_Window window);
// The deepest visible window of this process under a screen point, 0 none:
// top-level windows first, then the children of other processes' windows
// (placed in those windows' client coordinates).
PW_Window PW_WindowFromPoint(Point screen);
// Finds a top-level window of this process by class name, 0 none.
PW_Window PW_FindWindow(const char* className);

// ---- focus and activation ---------------------------------------------------

// Each returns the previous window. Activation sends PWM_ACTIVATE (inactive)
// to the previously active top-level window and (active) to the new one.
PW_Window PW_SetActiveWindow(PW_Window window);
PW_Window PW_GetActiveWindow();
PW_Window PW_SetFocus(PW_Window window);
PW_Window PW_GetFocus();
PW_Window PW_SetForegroundWindow(PW_Window window);
PW_Window PW_GetForegroundWindow();

// ---- painting ---------------------------------------------------------------

// Adds a client rectangle (null: all of the client area) to the update region
// (kept as its bounding rectangle). The queue makes PWM_PAINT from it when it
// has nothing else to give.
bool PW_InvalidateRect(PW_Window window, const Rect* rect);
// Clears the update region.
bool PW_ValidateWindow(PW_Window window);
// The update rectangle; false when there is none.
bool PW_GetUpdateRect(PW_Window window, Rect* out);
// Gives the update rectangle (empty when none) and validates the window.
bool PW_BeginPaint(PW_Window window, Rect* paintRect);
void PW_EndPaint(PW_Window window);
// Sends PWM_PAINT at once when the window has an update region.
void PW_UpdateWindow(PW_Window window);

// ---- MDI ----------------------------------------------------------------------

// The children of a window of class "mdiclient" are its document windows;
// the active one is the topmost. These act on such a client.
// The active child (0 none) and whether it is maximised.
PW_Window PW_MDIGetActive(PW_Window client, bool* maximised);
// Brings the child to the top and makes it active: PWM_ACTIVATE (inactive)
// goes to the previous active child and PWM_CHILDACTIVATE to the new one.
bool PW_MDIActivate(PW_Window client, PW_Window child);
// Destroys a child; the next child becomes active.
bool PW_MDIDestroy(PW_Window client, PW_Window child);
// The sibling after (or before) a child in the MDI order, wrapping; 0 none.
PW_Window PW_MDINext(PW_Window client, PW_Window child, bool previous);

// ---- default processing ---------------------------------------------------------

// PWM_SYSCOMMAND close sends PWM_CLOSE; PWM_CLOSE destroys; PWM_GETMINMAXINFO
// leaves the record; everything else answers 0.
intptr_t PW_DefWindowProc(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The frame's default: as PW_DefWindowProc, and PWM_SIZE lays the MDI client
// over the frame's client area.
intptr_t PW_DefFrameProc(PW_Window frame, PW_Window client, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);
// A document window's default: close goes through PW_MDIDestroy.
intptr_t PW_DefMDIChildProc(PW_Window window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);

// ---- messages and the loop -------------------------------------------------------

// Calls the window's procedure at once and returns its result. From another
// thread it waits until the owner's loop has run it. A window of another
// process goes to the foreign send hook (0 without one); an unknown id gives 0.
intptr_t PW_SendMessage(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Queues the message for the window's thread (window 0: the calling thread).
// A window of another process goes to the foreign post hook. False for an
// unknown window or a refused post.
bool PW_PostMessage(PW_Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Makes the calling thread's PW_GetMessage return false once the messages
// posted before it are taken.
void PW_PostQuitMessage(int exitCode);
// The exit code of the last PWM_QUIT taken on this thread.
int PW_GetQuitCode();

// Waits for the next message of the calling thread: posted messages first,
// then the quit request, then PWM_TIMER of a due timer, then PWM_PAINT of an
// invalid window. While waiting it runs the ready poll sources. False on
// PWM_QUIT (the message is filled in). timeoutMs < 0 waits without limit;
// otherwise false with message PWM_NULL after the time-out.
bool PW_GetMessage(PW_Message* out, int32_t timeoutMs = -1);

// The same without waiting: true and the message when one is there. With
// remove false the message stays queued. Ready poll sources run first.
bool PW_PeekMessage(PW_Message* out, bool remove);

// Calls the procedure of the message's window; a PWM_TIMER whose lParam holds
// a timer procedure calls that instead. Returns the procedure's result.
intptr_t PW_DispatchMessage(const PW_Message* msg);

// ---- timers -----------------------------------------------------------------------

// Called with the window, PWM_TIMER, the timer id and the clock time in ms.
using PW_TimerProc = void (*)(PW_Window window, uint32_t message, uintptr_t id, uint32_t time);

// Starts (or restarts with the new period) timer `id` of the window, due
// every intervalMs (at least 1) on the clock of platform/input. Its ticks come
// out of PW_GetMessage as PWM_TIMER (wParam id, lParam the procedure or 0);
// a timer that falls behind ticks once, not once per missed period. False for
// a window of another thread or process.
bool PW_SetTimer(PW_Window window, uintptr_t id, uint32_t intervalMs, PW_TimerProc proc);
// Stops it; false when it was not running.
bool PW_KillTimer(PW_Window window, uintptr_t id);

// ---- poll sources -------------------------------------------------------------------

// Called by the loop of the registering thread when fd is ready (revents as
// poll gives them). It may remove itself.
using PW_PollProc = void (*)(int fd, short revents, void* context);

// Watches fd for `events` (POLLIN...) in the calling thread's loop. Replaces
// an earlier registration of the same fd. False for a bad fd. The loop keeps
// its watch set from wait to wait: take a source out before closing its fd
// (a number used again for another file is then watched anew).
bool PW_AddPollSource(int fd, short events, PW_PollProc proc, void* context);
bool PW_RemovePollSource(int fd);

// Reads fd without waiting and handles what it finds; true when it found
// something, false when fd had nothing yet.
using PW_TryProc = bool (*)(int fd, void* context);

// Tells the calling thread's loop that its poll source fd will probably be
// ready in a moment (a client that has just had its answer usually asks
// again at once). The next time the loop has nothing else to run and would
// wait, it calls proc first: when proc finds something, the wait is saved (a
// wait that has to be woken costs more than the whole request). Messages,
// timers and paints still come first, as they would before any wait; other
// sources get their look at the latest after a few such tries in a row.
// One expectation at a time (a later one replaces it); it is used once, and
// dropped when fd stops being a poll source. False when fd is not one.
bool PW_ExpectPollSource(int fd, PW_TryProc proc, void* context);

// ---- windows of other processes ----------------------------------------------------

// Ids that this process does not know may belong to another process of the
// session (a control's window). Sends and posts to them go to these hooks,
// which the channel installs.
using PW_ForeignSendProc = intptr_t (*)(PW_Window window, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam);
using PW_ForeignPostProc = bool (*)(PW_Window window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);
void PW_SetForeignHooks(PW_ForeignSendProc send, PW_ForeignPostProc post);

// ---- ids and the screen --------------------------------------------------------------

// A new window id: unique among the windows of the user's session (the
// counter lives in the run folder and is shared by every process of the
// user), never 0.
PW_Window PW_NewWindowId();

// The virtual screen and its work area, in screen pixels; 1920 x 1080 at
// 96 dpi unless set. The work area is the screen less a 40-pixel task bar.
Rect PW_GetScreenRect();
Rect PW_GetWorkArea();
int PW_GetScreenDpi();
void PW_SetScreen(int width, int height, int dpi);

// Destroys every window of the calling thread and clears its queue, timers
// and poll sources (tests and the end of the engine).
void PW_ResetThread();
