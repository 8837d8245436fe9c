// pinput.h: the input state and the clock that the window system reads.
//
// The keyboard, mouse and clock are providers that can be swapped: a display
// back end feeds real input, and tests inject key presses, buttons, pointer
// positions and time so that drags, tips and animation run deterministically.
// The built-in provider is a plain state table that the PIN_Set* calls fill.
// Key codes are the classic virtual-key codes (PVK_* below and 'A'-'Z',
// '0'-'9' for letters and digits), because the event records carry them.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// ---- virtual keys ---------------------------------------------------------

constexpr int PVK_LBUTTON = 0x01, PVK_RBUTTON = 0x02, PVK_MBUTTON = 0x04;
constexpr int PVK_BACK = 0x08, PVK_TAB = 0x09, PVK_RETURN = 0x0D;
constexpr int PVK_SHIFT = 0x10, PVK_CONTROL = 0x11, PVK_MENU = 0x12;  // MENU is Alt
constexpr int PVK_PAUSE = 0x13, PVK_CAPITAL = 0x14, PVK_ESCAPE = 0x1B, PVK_SPACE = 0x20;
constexpr int PVK_PRIOR = 0x21, PVK_NEXT = 0x22, PVK_END = 0x23, PVK_HOME = 0x24;
constexpr int PVK_LEFT = 0x25, PVK_UP = 0x26, PVK_RIGHT = 0x27, PVK_DOWN = 0x28;
constexpr int PVK_INSERT = 0x2D, PVK_DELETE = 0x2E;
constexpr int PVK_NUMPAD0 = 0x60, PVK_NUMPAD9 = 0x69;
constexpr int PVK_MULTIPLY = 0x6A, PVK_ADD = 0x6B, PVK_SUBTRACT = 0x6D, PVK_DECIMAL = 0x6E,
              PVK_DIVIDE = 0x6F;
constexpr int PVK_F1 = 0x70, PVK_F9 = 0x78, PVK_F10 = 0x79, PVK_F11 = 0x7A, PVK_F12 = 0x7B;
constexpr int PVK_NUMLOCK = 0x90, PVK_SCROLL = 0x91;

// Key-message flag word (lParam of key messages): bit 24 marks an extended
// key (keypad Enter, the arrow block), bit 30 a key that was already down
// (an auto-repeat), bit 31 a release.
constexpr uint32_t PKF_EXTENDED = 1u << 24;
constexpr uint32_t PKF_REPEAT = 1u << 30;
constexpr uint32_t PKF_UP = 1u << 31;
// Bits 16-23 of a character message's flag word name the virtual key that
// made the character (0: unknown), so that characters of special keys (the
// keypad, Backspace) can be told apart from typed ones.
constexpr int PKF_CHAR_VK_SHIFT = 16;

// Mouse button bits of PIN_GetButtons.
constexpr uint32_t PIN_BUTTON_LEFT = 1, PIN_BUTTON_RIGHT = 2, PIN_BUTTON_MIDDLE = 4;

// ---- providers ------------------------------------------------------------

// A source of input state. Every member must be set.
struct PIN_Provider {
  bool (*isKeyDown)(int vk);          // key held now
  bool (*isKeyToggled)(int vk);       // toggle keys (Caps Lock): on now
  bool (*wasKeyPressed)(int vk);      // pressed since the last call for this key
  uint32_t (*buttons)();              // PIN_BUTTON_* bits held now
  Point (*pointer)();                 // pointer position in screen pixels
};

// Installs a provider (null: the built-in state table). Returns the previous
// one (null when it was the table).
const PIN_Provider* PIN_SetProvider(const PIN_Provider* provider);
// Whether a provider is installed (false: the built-in table, whose state
// changes only through the PIN_Set* calls).
bool PIN_HasProvider();

bool PIN_IsKeyDown(int vk);
bool PIN_IsKeyToggled(int vk);
bool PIN_WasKeyPressed(int vk);
uint32_t PIN_GetButtons();
Point PIN_GetPointer();

// The built-in table. A key press also marks it "pressed since the last
// query"; pressing a toggle key flips its toggle state, as keyboards do.
void PIN_SetKey(int vk, bool down);
void PIN_SetKeyToggled(int vk, bool on);
void PIN_SetButtons(uint32_t buttons);
void PIN_SetPointer(Point screen);
// Releases every key and button, clears toggles and puts the pointer at 0, 0.
void PIN_ResetState();

// ---- clock ----------------------------------------------------------------

// Milliseconds on a monotonic clock (CLOCK_MONOTONIC unless replaced). The
// window system's timers and message times come from here.
uint64_t PIN_NowMs();

// Replaces the clock (null: the monotonic clock). Returns the previous one
// (null when it was the monotonic clock).
using PIN_ClockProc = uint64_t (*)();
PIN_ClockProc PIN_SetClock(PIN_ClockProc clock);
// Whether a clock set by PIN_SetClock stands in for the real one (whose
// time moves on without any event a wait would see).
bool PIN_ClockReplaced();
