// pwinput.cpp: enabled windows, capture, the injected input queue, the
// clipboard and the beep.
#include "platform/window/pwinput.h"

#include <deque>
#include <string>
#include <vector>

#include "platform/input/pinput.h"

namespace {

// Turns injected and forwarded events into window messages. Events wait in gQueue, or in gHeld
// when they follow a button press in a forwarded record, and pass one at a time through Route,
// which updates the shared key, button and pointer state and posts a message to a window chosen at
// that moment. The capture steers that choice for mouse events, and PW_EnableWindow takes capture
// and focus away from a subtree it disables. PW_NextMessage feeds gQueue into a message loop,
// while gHeld is drained only by PW_RouteHeldInput and PW_FlushHeldInput.
enum class InputKind { kKeyDown, kKeyUp, kChar, kMove, kButtonDown, kButtonUp, kDoubleDown };

// One flat record serves every kind, and fields a kind does not use are pushed as zero or false.
// The left button is the case where right and middle are both false.
struct InputEvent {
  InputKind kind;
  int vk;          // keys; the key of a character
  char16_t ch;     // characters
  Point pt;        // mouse events, screen pixels
  bool right;      // right button
  bool middle = false;  // middle button (right is then false)
};

// The queue and the capture belong to the user-interface thread.
std::deque<InputEvent> gQueue;
// Kept apart from gQueue, so PW_PendingInput does not count these entries and PW_ClearInput does
// not drop them.
std::deque<InputEvent> gHeld;  // forwarded input held for a drag
// Can name a window destroyed since, which is why RouteMouse and PW_GetCapture test it with
// PW_IsWindow. 0 means no capture.
PW_Window gCapture = 0;
PW_IdleProc gIdle = nullptr;
std::u16string gClipboard;
uint32_t gBeeps = 0;

// Builds wParam from the current input state, so RouteMouse must store the new button state before
// calling it: a left press then carries PMK_LBUTTON and the matching release does not.
uintptr_t MouseKeys() {
  uintptr_t k = 0;
  const uint32_t b = PIN_GetButtons();
  if (b & PIN_BUTTON_LEFT) k |= PMK_LBUTTON;
  if (b & PIN_BUTTON_RIGHT) k |= PMK_RBUTTON;
  if (PIN_IsKeyDown(PVK_SHIFT)) k |= PMK_SHIFT;
  if (PIN_IsKeyDown(PVK_CONTROL)) k |= PMK_CONTROL;
  return k;
}

// Falls back to the active window when there is no focus or the focus window is gone. With
// neither, it returns 0 and the callers post nothing.
PW_Window KeyTarget() {
  PW_Window w = PW_GetFocus();
  if (w && PW_IsWindow(w)) return w;
  w = PW_GetActiveWindow();
  return PW_IsWindow(w) ? w : 0;
}

void RouteKey(const InputEvent& e) {
  const bool down = e.kind == InputKind::kKeyDown;
  // Must be read before PIN_SetKey overwrites it, since it is what tells a repeat from a first
  // press.
  const bool wasDown = PIN_IsKeyDown(e.vk);
  PIN_SetKey(e.vk, down);
  PW_Window target = KeyTarget();
  if (!target) return;
  // The Alt key itself is excluded, so pressing it alone posts PWM_KEYDOWN, while another key
  // pressed during it posts PWM_SYSKEYDOWN.
  const bool alt = PIN_IsKeyDown(PVK_MENU) && e.vk != PVK_MENU;
  uint32_t msg = down ? (alt ? PWM_SYSKEYDOWN : PWM_KEYDOWN) : (alt ? PWM_SYSKEYUP : PWM_KEYUP);
  // The low bits hold a repeat count of 1. A first press posts just 1, a press of a key already
  // down adds PKF_REPEAT, and a release has both PKF_UP and PKF_REPEAT.
  uint32_t flags = 1;
  if (down && wasDown) flags |= PKF_REPEAT;
  if (!down) flags |= PKF_UP | PKF_REPEAT;
  if (e.vk >= PVK_PRIOR && e.vk <= PVK_DOWN) flags |= PKF_EXTENDED;
  if (e.vk == PVK_INSERT || e.vk == PVK_DELETE) flags |= PKF_EXTENDED;
  PW_PostMessage(target, msg, static_cast<uintptr_t>(e.vk), static_cast<intptr_t>(flags));
}

void RouteChar(const InputEvent& e) {
  PW_Window target = KeyTarget();
  if (!target) return;
  // The mask keeps the key inside its eight bits. For a typed 'a' the key is 0x41, which in bits
  // 16-23 over the count of 1 gives 0x410001.
  const uint32_t flags = 1u | (static_cast<uint32_t>(e.vk & 0xFF) << PKF_CHAR_VK_SHIFT);
  PW_PostMessage(target, PWM_CHAR, e.ch, static_cast<intptr_t>(flags));
}

void RouteMouse(const InputEvent& e) {
  // Pointer and buttons are updated before a target is sought, so the state follows the event even
  // when no window receives a message.
  PIN_SetPointer(e.pt);
  uint32_t buttons = PIN_GetButtons();
  const uint32_t bit = e.middle ? PIN_BUTTON_MIDDLE : e.right ? PIN_BUTTON_RIGHT : PIN_BUTTON_LEFT;
  if (e.kind == InputKind::kButtonDown || e.kind == InputKind::kDoubleDown) buttons |= bit;
  if (e.kind == InputKind::kButtonUp) buttons &= ~bit;
  PIN_SetButtons(buttons);
  // A capture window that no longer exists is passed over, and the event goes by its position
  // instead.
  PW_Window target = gCapture && PW_IsWindow(gCapture) ? gCapture : PW_WindowFromPoint(e.pt);
  if (!target) return;
  // The capture window is exempt from this test. For other targets a disabled ancestor drops the
  // message too, not just a disabled target.
  if (target != gCapture && !PW_IsWindowReachable(target)) return;
  uint32_t msg = PWM_MOUSEMOVE;
  switch (e.kind) {
    case InputKind::kButtonDown:
      msg = e.middle ? PWM_MBUTTONDOWN : e.right ? PWM_RBUTTONDOWN : PWM_LBUTTONDOWN;
      break;
    case InputKind::kButtonUp:
      msg = e.middle ? PWM_MBUTTONUP : e.right ? PWM_RBUTTONUP : PWM_LBUTTONUP;
      break;
    case InputKind::kDoubleDown: msg = PWM_LBUTTONDBLCLK; break;
    default: break;
  }
  Point local = e.pt;
  PW_ScreenToClient(target, &local);
  PW_PostMessage(target, msg, MouseKeys(), PW_MakeLParam(local.x, local.y));
}

void Push(const InputEvent& e) { gQueue.push_back(e); }

}  // namespace

// ---- enabled windows and capture ---------------------------------------------------

bool PW_EnableWindow(PW_Window window, bool enable) {
  if (!PW_IsWindow(window)) return false;
  const uint32_t style = PW_GetStyle(window);
  const bool wasDisabled = (style & PWS_DISABLED) != 0;
  PW_SetStyle(window, enable ? style & ~PWS_DISABLED : style | PWS_DISABLED);
  if (!enable) {
    // The focus may sit on a child, so the whole subtree is tested. With no focus PW_IsDescendant
    // gets 0 and answers false.
    if (PW_IsDescendant(window, PW_GetFocus())) PW_SetFocus(0);
    if (gCapture && PW_IsDescendant(window, gCapture)) gCapture = 0;
  }
  // Equal values mean a real change: a disabled window (true) being enabled (true), or an enabled
  // one (false) being disabled (false). Otherwise no repaint is asked for.
  if (wasDisabled == enable) PW_InvalidateRect(window, nullptr);
  return wasDisabled;
}

bool PW_IsWindowEnabled(PW_Window window) {
  return PW_IsWindow(window) && !(PW_GetStyle(window) & PWS_DISABLED);
}

bool PW_IsWindowReachable(PW_Window window) {
  // A parent in another process (a control's window) is that process's to
  // enable: the walk ends at the windows of this one.
  for (PW_Window w = window; w && PW_IsWindow(w); w = PW_GetParent(w))
    if (!PW_IsWindowEnabled(w)) return false;
  // The loop also ends at once for 0 or an unknown window, so existence is tested here to keep
  // those from counting as reachable.
  return window != 0 && PW_IsWindow(window);
}

PW_Window PW_SetCapture(PW_Window window) {
  PW_Window prev = gCapture;
  // Anything that is not a live window clears the capture rather than leaving the old one in
  // place.
  gCapture = PW_IsWindow(window) ? window : 0;
  return prev;
}

PW_Window PW_GetCapture() {
  // Forgets a destroyed capture window on the way, so a caller sees either a live window or 0.
  if (gCapture && !PW_IsWindow(gCapture)) gCapture = 0;
  return gCapture;
}

void PW_ReleaseCapture() { gCapture = 0; }

PW_Window PW_GetTopLevel(PW_Window window) {
  PW_Window w = window;
  while (w && PW_GetParent(w)) w = PW_GetParent(w);
  return w;
}

bool PW_IsDescendant(PW_Window ancestor, PW_Window window) {
  if (!ancestor || !window) return false;
  // Starts at the window itself, so a window counts as its own descendant.
  for (PW_Window w = window; w; w = PW_GetParent(w))
    if (w == ancestor) return true;
  return false;
}

// ---- injected input --------------------------------------------------------------------

void PW_InjectKey(int vk) {
  Push({InputKind::kKeyDown, vk, 0, {}, false});
  Push({InputKind::kKeyUp, vk, 0, {}, false});
}

void PW_InjectKeyState(int vk, bool down) {
  Push({down ? InputKind::kKeyDown : InputKind::kKeyUp, vk, 0, {}, false});
}

// Pushes up to three events a character. "a!" gives key down 0x41, the character, key up 0x41,
// then only a character event for '!', with key 0. Shift is not pressed for capitals.
void PW_InjectText(const char16_t* text) {
  if (!text) return;
  for (; *text; ++text) {
    const char16_t c = *text;
    int vk = 0;
    // Key codes of letters are their capitals, so 'c' becomes 'c' - 'a' + 'A' = 'C', the same key
    // as a typed 'C'.
    if (c >= u'a' && c <= u'z') vk = c - u'a' + 'A';
    else if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) vk = c;
    else if (c == u' ') vk = PVK_SPACE;
    if (vk) Push({InputKind::kKeyDown, vk, 0, {}, false});
    Push({InputKind::kChar, vk, c, {}, false});
    if (vk) Push({InputKind::kKeyUp, vk, 0, {}, false});
  }
}

void PW_InjectClick(Point screen, bool right) {
  Push({InputKind::kMove, 0, 0, screen, false});
  Push({InputKind::kButtonDown, 0, 0, screen, right});
  Push({InputKind::kButtonUp, 0, 0, screen, right});
}

// Five events in all: the three of a click, then kDoubleDown in place of a second kButtonDown, and
// its release.
void PW_InjectDoubleClick(Point screen) {
  PW_InjectClick(screen);
  Push({InputKind::kDoubleDown, 0, 0, screen, false});
  Push({InputKind::kButtonUp, 0, 0, screen, false});
}

void PW_InjectMouseMove(Point screen) { Push({InputKind::kMove, 0, 0, screen, false}); }

void PW_InjectButton(Point screen, bool right, bool down) {
  Push({down ? InputKind::kButtonDown : InputKind::kButtonUp, 0, 0, screen, right});
}

void PW_InjectMiddleButton(Point screen, bool down) {
  Push({down ? InputKind::kButtonDown : InputKind::kButtonUp, 0, 0, screen, false, true});
}

size_t PW_PendingInput() { return gQueue.size(); }
void PW_ClearInput() { gQueue.clear(); }

namespace {
void Route(const InputEvent& e) {
  switch (e.kind) {
    case InputKind::kKeyDown:
    case InputKind::kKeyUp: RouteKey(e); break;
    case InputKind::kChar: RouteChar(e); break;
    default: RouteMouse(e); break;
  }
}
}  // namespace

bool PW_RouteInput() {
  if (gQueue.empty()) return false;
  // Copied out because pop_front destroys the element that front() refers to.
  InputEvent e = gQueue.front();
  gQueue.pop_front();
  Route(e);
  return true;
}

// ---- forwarded input -------------------------------------------------------------------

void PW_EncodeInput(uint8_t* entry, uint32_t kind, Point where, int key) {
  // The casts to unsigned keep the bit pattern of negative coordinates: x = -1 is written as four
  // 0xFF bytes and PW_TakeForwardedInput casts it back to -1. Shifting out the bytes makes the
  // order independent of the host.
  const uint32_t words[4] = {kind, static_cast<uint32_t>(where.x), static_cast<uint32_t>(where.y),
                             static_cast<uint32_t>(key)};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) entry[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

int PW_TakeForwardedInput(const uint8_t* data, uint32_t count) {
  // The size must be a whole number of entries: 48 bytes is three, 40 is refused, and the limit of
  // 4096 entries is 65536 bytes.
  if (!data || count == 0 || count % kPWInputEntry != 0 || count / kPWInputEntry > kPWInputMaxEntries)
    return kErrBadArg;
  auto word = [&](uint32_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  };
  // The whole record is decoded before anything is routed, so a bad entry near the end leaves the
  // input state and gHeld as they were.
  std::vector<InputEvent> events;
  for (uint32_t at = 0; at < count; at += kPWInputEntry) {
    const uint32_t kind = word(at);
    const Point pt{static_cast<int32_t>(word(at + 4)), static_cast<int32_t>(word(at + 8))};
    const int key = static_cast<int>(word(at + 12));
    switch (kind) {
      case kPWInputMove: events.push_back({InputKind::kMove, 0, 0, pt, false}); break;
      case kPWInputLeftDown: events.push_back({InputKind::kButtonDown, 0, 0, pt, false}); break;
      case kPWInputLeftUp: events.push_back({InputKind::kButtonUp, 0, 0, pt, false}); break;
      case kPWInputRightDown: events.push_back({InputKind::kButtonDown, 0, 0, pt, true}); break;
      case kPWInputRightUp: events.push_back({InputKind::kButtonUp, 0, 0, pt, true}); break;
      case kPWInputLeftDouble: events.push_back({InputKind::kDoubleDown, 0, 0, pt, false}); break;
      case kPWInputMiddleDown: events.push_back({InputKind::kButtonDown, 0, 0, pt, false, true}); break;
      case kPWInputMiddleUp: events.push_back({InputKind::kButtonUp, 0, 0, pt, false, true}); break;
      case kPWInputKeyDown:
      case kPWInputKeyUp:
        // The key arrives as any 32-bit value. Only 1 to 255 is accepted, before it can reach the
        // key state.
        if (key <= 0 || key > 0xFF) return kErrBadArg;
        events.push_back({kind == kPWInputKeyDown ? InputKind::kKeyDown : InputKind::kKeyUp, key, 0,
                          {}, false});
        break;
      default:
        return kErrBadArg;
    }
  }
  // Leftovers of the previous record are older than these events and must take effect first, or a
  // release could be routed after the next press.
  PW_FlushHeldInput();
  size_t i = 0;
  for (; i < events.size(); ++i) {
    Route(events[i]);
    if (events[i].kind == InputKind::kButtonDown || events[i].kind == InputKind::kDoubleDown) break;
  }
  // Continues after the press that stopped the loop above. For move, left down, move, left up, i
  // stops at 1, so entries 2 and 3 are held. Without a press i is already the size and nothing is
  // held.
  for (++i; i < events.size(); ++i) gHeld.push_back(events[i]);
  // Counts the held entries as well as those routed.
  return static_cast<int>(events.size());
}

bool PW_RouteHeldInput() {
  if (gHeld.empty()) return false;
  InputEvent e = gHeld.front();
  gHeld.pop_front();
  Route(e);
  return true;
}

void PW_FlushHeldInput() {
  while (PW_RouteHeldInput()) {
  }
}

size_t PW_HeldInput() { return gHeld.size(); }

PW_IdleProc PW_SetIdleProc(PW_IdleProc proc) {
  PW_IdleProc prev = gIdle;
  gIdle = proc;
  return prev;
}

bool PW_NextMessage(PW_Message* out) {
  for (;;) {
    PW_Message peek{};
    const bool waiting = PW_PeekMessage(&peek, false);
    // Paint and timer messages do not count as posted, which lets injected input overtake them.
    const bool posted = waiting && peek.message != PWM_PAINT && peek.message != PWM_TIMER;
    if (!posted) {
      // Starts over instead of returning, because the event may have posted nothing, or a message
      // that now has to be looked at.
      if (PW_RouteInput()) continue;
      if (!waiting && gIdle) {
        gIdle();
        // The idle procedure may have injected input or caused a message, so the order of
        // precedence is applied afresh. If it did neither, control falls through to PW_GetMessage.
        if (!gQueue.empty() || PW_PeekMessage(&peek, false)) continue;
      }
    }
    return PW_GetMessage(out);
  }
}

// ---- clipboard and beep ------------------------------------------------------------------

void PW_SetClipboardText(const char16_t* text, size_t length) {
  // A null text empties the clipboard whatever the length says. The length is explicit, so the
  // text may contain zero units.
  gClipboard.assign(text ? text : u"", text ? length : 0);
}

size_t PW_GetClipboardText(char16_t* out, size_t capacity) {
  if (out && capacity > 0) {
    // One unit is kept for the terminator: a text of 5 with capacity 4 copies 3 units, writes 0 at
    // index 3 and still returns 5, which tells the caller that it was cut.
    const size_t n = gClipboard.size() < capacity - 1 ? gClipboard.size() : capacity - 1;
    gClipboard.copy(out, n);
    out[n] = 0;
  }
  return gClipboard.size();
}

void PW_MessageBeep(uint32_t) { ++gBeeps; }
uint32_t PW_BeepCount() { return gBeeps; }
