// osevents.h: event records, the application's view of window messages.
//
// The window procedures of oswindows turn every message the application
// cares about into an EventRecord and hand it to the application's event
// procedure (AppProcs.eventProc, osshell.h). A record lives on the stack of
// the window procedure and is valid only during the call.
//
// Also here: posting an event back as a window message, and the asynchronous
// keyboard and mouse state (platform/input), which drag loops poll.
#pragma once

#include <cstdint>

#include "platform/window/pwindow.h"
#include "base/qortypes.h"

// Window handles of the system: 32-bit ids unique in the user's session.
using WindowRef = PW_Window;

// Ten words: what, message, when, where.h, where.v, wheel, three reserved,
// modifiers. message holds a pointer for some kinds, so it is pointer-sized.
// EVT_UPDATE and EVT_FRAME_RESIZED keep a Rect in words 5-8 (EVT_GetRect).
// EVT_TIMER keeps the timer id in message and the window in modifiers.
struct EventRecord {
  uint32_t what;
  uintptr_t message;
  uint32_t when;      // clock milliseconds / 16
  int32_t whereH;
  int32_t whereV;
  int32_t wheel;
  int32_t reserved[3];
  uint32_t modifiers;
};

// Event kinds.
constexpr uint32_t EVT_KEY_DOWN = 1, EVT_SPECIAL_KEY = 2, EVT_MODIFIERS = 3, EVT_CHAR = 4,
                   EVT_KEY_UP = 5, EVT_MENU_COMMAND = 16, EVT_MENU_SETUP = 32,
                   EVT_FILE_DROPPED = 48, EVT_OPEN_DOCUMENTS = 64, EVT_MOUSE_DOWN = 256,
                   EVT_RIGHT_MOUSE_DOWN = 512, EVT_MOUSE_MOVED = 768, EVT_MOUSE_UP = 1024,
                   EVT_ADJUST_CURSOR = 1280, EVT_WHEEL = 1536, EVT_DOUBLE_CLICK = 1792,
                   EVT_UPDATE = 0x1000, EVT_SUSPEND = 0x2000, EVT_RESUME = 0x3000,
                   EVT_ACTIVATE = 0x4000, EVT_DEACTIVATE = 0x5000, EVT_WINDOW_RESIZED = 0x6000,
                   EVT_SCROLL = 0x7000, EVT_CLOSE_WINDOW = 0x8000, EVT_QUIT_REQUEST = 0xA000,
                   EVT_COPY_DATA = 0xB000, EVT_TIMER = 0xC000, EVT_FRAME_RESIZED = 0xD000;

// Modifier bits.
constexpr uint32_t EVT_MOD_CTRL = 0x100, EVT_MOD_SHIFT = 0x200, EVT_MOD_CAPS = 0x400,
                   EVT_MOD_ALT = 0x800, EVT_MOD_REPEAT = 0x8000;

// Data kind of a command line handed over by a second engine start.
constexpr uint32_t kCopyDataCommandLine = 9999;

// The message of EVT_COPY_DATA: a request of the channel. `count` is the
// number of bytes the sender gave; handlers must not read past it.
struct CopyDataRecord {
  uint32_t kind;     // the request code
  int32_t result;    // set by the handler; the request's result when it returns true
  const void* data;  // valid only during the call
  uint32_t count;    // bytes at data
};

// The message of EVT_FILE_DROPPED.
struct DropRecord {
  WindowRef window;       // 0 when dropped on the frame
  char16_t path[512];
};

// A record with every field 0 but what, when and modifiers.
EventRecord EVT_MakeEvent(uint32_t what);
// The Rect of EVT_UPDATE and EVT_FRAME_RESIZED in words 5-8.
Rect EVT_GetRect(const EventRecord& event);
void EVT_SetRect(EventRecord* event, const Rect& rect);
// Clock milliseconds / 16, the `when` of events.
uint32_t EVT_TickCount();

// Posts the event to the window as a message: EVT_MOUSE_DOWN, EVT_MOUSE_UP
// and EVT_DOUBLE_CLICK as left button down, up and double click with where
// packed into the position; EVT_UPDATE as a repaint request (the whole client
// area is invalidated); EVT_CLOSE_WINDOW as PWM_CLOSE. Returns 0 when the
// window is null or the kind is not posted, 1 when posted.
int OS_PostEvent(const EventRecord* event, WindowRef window);

// Current modifier bits: 0x100 Ctrl, 0x200 Shift, 0x800 Alt while held;
// 0x400 while Caps Lock is on or when it was pressed since the last query.
uint32_t OS_GetModifiers();
// True while the virtual key is held.
bool OS_GetKeyState(int virtualKey);
// 1 while the left button is held, else 2 while the right is, else 0.
int OS_GetMouseButton();
// Pointer position in the window's client coordinates (null: the frame's).
void OS_GetMousePos(Point* out, WindowRef window);
