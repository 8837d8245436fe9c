// px11.h: the display back end: top-level windows on an X server.
//
// The window system of this layer (platform/window) is headless: windows,
// messages and pixel surfaces live in memory and need no display. A person
// looks at a drawing through a host program, which shows its window's
// pixels in a real top-level window and feeds what the person does back in
// as input. This back end is that bridge, and the only code that talks to
// the X server; nothing but the host programs depends on it.
//
// What it does:
//   - opens the display ($DISPLAY, or a name) and makes top-level windows
//     with a title, a class ("qorview") and the window manager's close
//     protocol (WM_DELETE_WINDOW);
//   - shows 32-bit pixel surfaces (blue, green, red, unused: the layout of
//     every PG_Surface of 32 bits) in a window, a rectangle at a time;
//   - turns the server's events into plain records (PX_Event): exposed
//     areas, new sizes, the close request, pointer moves, buttons, wheel
//     notches, keys (as the virtual-key codes of platform/window) and files
//     dropped on the window (XDND, text/uri-list; file: URIs become paths).
//
// The server's errors (a window that went away) are caught and counted,
// never fatal: a host must survive its window manager. One thread uses a
// display and its windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/qortypes.h"
#include "platform/gdi/pgdisurface.h"

struct PX_Display;
struct PX_Window;

// Opens the display named `name` (null: $DISPLAY). 0 and *out; kErrOpen
// when no display can be opened, kErrMemory.
int PX_OpenDisplay(const char* name, PX_Display** out);
// Closes it; its windows must be destroyed first. Null is ignored.
void PX_CloseDisplay(PX_Display* display);
// The connection's descriptor, to wait on beside other sockets (poll).
int PX_DisplayFd(const PX_Display* display);
// Sends what is buffered to the server.
void PX_Flush(PX_Display* display);
// Sends what is buffered and waits until the server has done it.
void PX_Sync(PX_Display* display);
// Number of errors the server reported since the display was opened.
int PX_ErrorCount(const PX_Display* display);

// A top-level window of width x height (clamped to 1..16384), titled
// `title` (UTF-8), shown at once; it accepts dropped files. Null on
// failure.
PX_Window* PX_NewWindow(PX_Display* display, int32_t width, int32_t height, const char* title);
void PX_DisposeWindow(PX_Window* window);
// The server's id of the window (tools such as xdotool name it by this).
uint32_t PX_WindowId(const PX_Window* window);
// Sets the title (UTF-8), both the classic and the UTF-8 property.
void PX_SetTitle(PX_Window* window, const char* title);
// The window's size as the last configure event (or its creation) gave it.
void PX_WindowSize(const PX_Window* window, int32_t* width, int32_t* height);

// Copies `area` of the 32-bit surface to the same place in the window, cut
// to the surface. False for a surface of another depth or an empty area.
bool PX_ShowPixels(PX_Window* window, const PG_Surface* surface, const Rect& area);

// Shows a two-colour cursor of size x size pixels (at most 16) over the
// window: row r of `ink` and `mask` holds the pixels left to right from
// the row's top bit down (mask: drawn at all; ink: black, else white), the
// hot spot at (hotX, hotY). `key` names the picture so that setting the
// same one again costs nothing; a null mask (or key 0) gives the window
// the server's default cursor back. False when the server refused it.
bool PX_SetCursor(PX_Window* window, uint32_t key, int size, int hotX, int hotY,
                  const uint16_t* ink, const uint16_t* mask);
// The key of the cursor shown over the window (0: the default).
uint32_t PX_CursorKey(const PX_Window* window);

// Reads the pixels of the window `id` (any client's, viewable) as the
// server has them into a new 32-bit surface: screenshots for tests and
// tools. Null when the window cannot be read.
PG_Surface* PX_ReadWindowPixels(PX_Display* display, uint32_t id);

// ---- events ------------------------------------------------------------------------------

enum PX_EventKind : uint32_t {
  kPXExpose = 1,       // area: part of the window must be shown again
  kPXResize = 2,       // width, height: the window's new size
  kPXClose = 3,        // the window manager asks the window to close
  kPXPointerMove = 4,  // at
  kPXButtonDown = 5,   // at, button
  kPXButtonUp = 6,     // at, button
  kPXWheel = 7,        // at, notches (positive away from the person)
  kPXKeyDown = 8,      // key, text
  kPXKeyUp = 9,        // key
  kPXDrop = 10,        // at, paths: files dropped on the window
};

// Mouse buttons of kPXButtonDown and kPXButtonUp.
enum PX_Button : uint32_t { kPXLeft = 1, kPXMiddle = 2, kPXRight = 3 };

// Modifier bits held at the event.
constexpr uint32_t kPXShift = 0x1, kPXControl = 0x2, kPXAlt = 0x4;

struct PX_Event {
  uint32_t kind = 0;
  PX_Window* window = nullptr;
  Point at{};              // window coordinates
  Rect area{};             // kPXExpose
  int32_t width = 0, height = 0;  // kPXResize
  uint32_t button = 0;
  int32_t notches = 0;
  uint32_t modifiers = 0;
  int key = 0;             // the virtual-key code (platform/window), 0 unknown
  std::u16string text;     // what a key press types, if anything
  std::vector<std::string> paths;  // kPXDrop: local paths (UTF-8)
  uint32_t time = 0;       // the server's time of the event, in ms
};

// Takes the next event without waiting; false when none is queued. Events
// the back end handles itself (the drop protocol's talk, events of windows
// it does not know) are consumed without a record.
bool PX_NextEvent(PX_Display* display, PX_Event* out);
// Whether events are queued or readable now (without blocking).
bool PX_Pending(PX_Display* display);

// ---- keys --------------------------------------------------------------------------------

// The virtual-key code of an X key symbol (letters as 'A'..'Z', digits as
// '0'..'9', the arrows, page keys, Home, End, Insert, Delete, Escape,
// Return, Tab, Backspace, F1..F12, the keypad, plus and minus); 0 for keys
// the viewer has no use for.
int PX_VirtualKeyOfKeysym(unsigned long keysym);

// ---- drops -------------------------------------------------------------------------------

// The local paths of a text/uri-list: each "file:" URI of an empty or
// "localhost" host, percent-decoded; comments and other URIs are left out.
std::vector<std::string> PX_PathsOfUriList(const std::string& list);
