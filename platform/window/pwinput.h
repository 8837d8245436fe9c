// pwinput.h: where input goes: enabled windows, the mouse capture, the
// injected input queue, the clipboard and the beep.
//
// Input is injected as a person makes it (key presses, typed text, button
// presses at screen points) into one queue per process. It is routed when
// it is taken, not when it is injected, so a test can type into a dialog
// before the dialog exists: the keys reach whatever has the focus by the
// time the dialog's loop takes them. Keys go to the focus window (else the
// active window); buttons to the capture window, else to the deepest
// visible window under the point; a window that is disabled, or whose
// top-level window is, gets no mouse input (the press is dropped). Routing
// updates the input state of platform/input (keys, buttons, pointer) and
// posts the classic messages: PWM_KEYDOWN / PWM_SYSKEYDOWN (Alt held) and
// PWM_KEYUP, PWM_CHAR for typed text (bits 16-23 of lParam name the key),
// PWM_MOUSEMOVE, PWM_LBUTTONDOWN / PWM_LBUTTONUP / PWM_LBUTTONDBLCLK and
// PWM_RBUTTONDOWN / PWM_RBUTTONUP, PWM_MBUTTONDOWN / PWM_MBUTTONUP with the point in the target's client
// coordinates (packed with PW_MakeLParam) and the MK_* bits in wParam.
//
// Loops that want injected input call PW_NextMessage instead of
// PW_GetMessage: it routes one injected event whenever no posted message is
// waiting, so input comes after posted messages and before paint and timers.
//
// The clipboard holds one UTF-16 text for the process; the beep only counts.
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/pwindow.h"
#include "base/qortypes.h"

// The disabled style bit.
constexpr uint32_t PWS_DISABLED = 0x08000000;
// Mouse key bits of wParam.
constexpr uintptr_t PMK_LBUTTON = 0x1, PMK_RBUTTON = 0x2, PMK_SHIFT = 0x4, PMK_CONTROL = 0x8;

// ---- enabled windows and capture ---------------------------------------------------

// Sets or clears PWS_DISABLED. A window that loses its enabled state also
// loses the focus and the capture. Returns whether it was disabled before.
bool PW_EnableWindow(PW_Window window, bool enable);
// True when the window exists and is not disabled.
bool PW_IsWindowEnabled(PW_Window window);
// True when the window and every ancestor and owner up to its top-level
// window are enabled (ancestors in another process, a control's window
// holding this process's child, are that process's to enable).
bool PW_IsWindowReachable(PW_Window window);

// The window that gets every mouse message until released; returns the
// previous one.
PW_Window PW_SetCapture(PW_Window window);
PW_Window PW_GetCapture();
void PW_ReleaseCapture();

// The top-level window of a window (itself when it has no parent).
PW_Window PW_GetTopLevel(PW_Window window);
// True when `window` is `ancestor` or lies below it.
bool PW_IsDescendant(PW_Window ancestor, PW_Window window);

// ---- injected input ------------------------------------------------------------------

// A key pressed and released (modifier keys held with PW_InjectKeyState).
void PW_InjectKey(int vk);
// A key going down or up only (Shift, Control, Alt held over other input).
void PW_InjectKeyState(int vk, bool down);
// Each character typed: its key down, the character, its key up. Letters
// and digits name their key; other characters name no key.
void PW_InjectText(const char16_t* text);
// A left (right) click at a screen point: move there, press, release.
void PW_InjectClick(Point screen, bool right = false);
// A left double click: press, release, the double press, release.
void PW_InjectDoubleClick(Point screen);
// A pointer move, and a button going down or up at the point.
void PW_InjectMouseMove(Point screen);
void PW_InjectButton(Point screen, bool right, bool down);
// The middle button going down or up at the point.
void PW_InjectMiddleButton(Point screen, bool down);
// Number of injected events not yet routed; removes them all.
size_t PW_PendingInput();
void PW_ClearInput();

// Routes one injected event; false when there was none.
bool PW_RouteInput();

// When a loop of PW_NextMessage would wait with nothing injected, this
// procedure runs first (tests script the next step there). Null removes it.
using PW_IdleProc = void (*)();
PW_IdleProc PW_SetIdleProc(PW_IdleProc proc);

// The message loop step of loops that take injected input (see above).
// False on PWM_QUIT, as PW_GetMessage.
bool PW_NextMessage(PW_Message* out);

// ---- input forwarded by another process --------------------------------------------
//
// A window of another process (a control's window) that shows what this
// process draws forwards what a person does in it: the pointer's moves, the
// buttons and the keys, in its client coordinates, which here are screen
// coordinates (the children this process keeps in that window are placed by
// them). A record is a run of 16-byte entries, little-endian: kind, x, y,
// key. The entries up to and including the first button press take effect
// at once: they are the state the person is in as the press reaches the
// engine (the request of the press follows). The rest is held for the drag
// that starts there, whose loop takes it one entry a poll (PW_RouteHeldInput)
// before any injected input; what no drag took is routed when the request
// or message that started it is done (PW_FlushHeldInput), and a new record
// routes what an earlier one left first.
constexpr uint32_t kPWKindInput = 0x7F03;
constexpr uint32_t kPWInputEntry = 16;
constexpr uint32_t kPWInputMaxEntries = 4096;
enum PW_InputKind : uint32_t {
  kPWInputMove = 1,
  kPWInputLeftDown = 2,
  kPWInputLeftUp = 3,
  kPWInputRightDown = 4,
  kPWInputRightUp = 5,
  kPWInputKeyDown = 6,
  kPWInputKeyUp = 7,
  kPWInputLeftDouble = 8,  // the second press of a double click
  kPWInputMiddleDown = 9,
  kPWInputMiddleUp = 10,
};
// Writes one entry (16 bytes).
void PW_EncodeInput(uint8_t* entry, uint32_t kind, Point where, int key);
// Takes a forwarded record of `count` bytes: the number of entries taken, or
// kErrBadArg (nothing taken) for a record that is no whole run of known
// entries or holds more than kPWInputMaxEntries.
int PW_TakeForwardedInput(const uint8_t* data, uint32_t count);
// Routes one held entry; false when none is held.
bool PW_RouteHeldInput();
// Routes every held entry.
void PW_FlushHeldInput();
// Number of held entries.
size_t PW_HeldInput();

// ---- clipboard and beep ------------------------------------------------------------------

void PW_SetClipboardText(const char16_t* text, size_t length);
// Copies at most capacity - 1 units and a 0; returns the full length.
size_t PW_GetClipboardText(char16_t* out, size_t capacity);

// The alert sound of a kind (the classic MB_* icon codes); only counted.
void PW_MessageBeep(uint32_t kind);
uint32_t PW_BeepCount();
