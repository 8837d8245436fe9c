// pwinput.cpp: enabled windows, capture, the injected input queue, the
// clipboard and the beep.
#include "platform/window/pwinput.h"

#include <deque>
#include <string>

#include "platform/input/pinput.h"

namespace {

enum class InputKind { kKeyDown, kKeyUp, kChar, kMove, kButtonDown, kButtonUp, kDoubleDown };

struct InputEvent {
  InputKind kind;
  int vk;          // keys; the key of a character
  char16_t ch;     // characters
  Point pt;        // mouse events, screen pixels
  bool right;      // right button
};

// The queue and the capture belong to the user-interface thread.
std::deque<InputEvent> gQueue;
PW_Window gCapture = 0;
PW_IdleProc gIdle = nullptr;
std::u16string gClipboard;
uint32_t gBeeps = 0;

uintptr_t MouseKeys() {
  uintptr_t k = 0;
  const uint32_t b = PIN_GetButtons();
  if (b & PIN_BUTTON_LEFT) k |= PMK_LBUTTON;
  if (b & PIN_BUTTON_RIGHT) k |= PMK_RBUTTON;
  if (PIN_IsKeyDown(PVK_SHIFT)) k |= PMK_SHIFT;
  if (PIN_IsKeyDown(PVK_CONTROL)) k |= PMK_CONTROL;
  return k;
}

PW_Window KeyTarget() {
  PW_Window w = PW_GetFocus();
  if (w && PW_IsWindow(w)) return w;
  w = PW_GetActiveWindow();
  return PW_IsWindow(w) ? w : 0;
}

void RouteKey(const InputEvent& e) {
  const bool down = e.kind == InputKind::kKeyDown;
  const bool wasDown = PIN_IsKeyDown(e.vk);
  PIN_SetKey(e.vk, down);
  PW_Window target = KeyTarget();
  if (!target) return;
  const bool alt = PIN_IsKeyDown(PVK_MENU) && e.vk != PVK_MENU;
  uint32_t msg = down ? (alt ? PWM_SYSKEYDOWN : PWM_KEYDOWN) : (alt ? PWM_SYSKEYUP : PWM_KEYUP);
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
  const uint32_t flags = 1u | (static_cast<uint32_t>(e.vk & 0xFF) << PKF_CHAR_VK_SHIFT);
  PW_PostMessage(target, PWM_CHAR, e.ch, static_cast<intptr_t>(flags));
}

void RouteMouse(const InputEvent& e) {
  PIN_SetPointer(e.pt);
  uint32_t buttons = PIN_GetButtons();
  const uint32_t bit = e.right ? PIN_BUTTON_RIGHT : PIN_BUTTON_LEFT;
  if (e.kind == InputKind::kButtonDown || e.kind == InputKind::kDoubleDown) buttons |= bit;
  if (e.kind == InputKind::kButtonUp) buttons &= ~bit;
  PIN_SetButtons(buttons);
  PW_Window target = gCapture && PW_IsWindow(gCapture) ? gCapture : PW_WindowFromPoint(e.pt);
  if (!target) return;
  if (target != gCapture && !PW_IsWindowReachable(target)) return;
  uint32_t msg = PWM_MOUSEMOVE;
  switch (e.kind) {
    case InputKind::kButtonDown: msg = e.right ? PWM_RBUTTONDOWN : PWM_LBUTTONDOWN; break;
    case InputKind::kButtonUp: msg = e.right ? PWM_RBUTTONUP : PWM_LBUTTONUP; break;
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
    if (PW_IsDescendant(window, PW_GetFocus())) PW_SetFocus(0);
    if (gCapture && PW_IsDescendant(window, gCapture)) gCapture = 0;
  }
  if (wasDisabled == enable) PW_InvalidateRect(window, nullptr);
  return wasDisabled;
}

bool PW_IsWindowEnabled(PW_Window window) {
  return PW_IsWindow(window) && !(PW_GetStyle(window) & PWS_DISABLED);
}

bool PW_IsWindowReachable(PW_Window window) {
  for (PW_Window w = window; w; w = PW_GetParent(w))
    if (!PW_IsWindowEnabled(w)) return false;
  return window != 0;
}

PW_Window PW_SetCapture(PW_Window window) {
  PW_Window prev = gCapture;
  gCapture = PW_IsWindow(window) ? window : 0;
  return prev;
}

PW_Window PW_GetCapture() {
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

void PW_InjectText(const char16_t* text) {
  if (!text) return;
  for (; *text; ++text) {
    const char16_t c = *text;
    int vk = 0;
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

void PW_InjectDoubleClick(Point screen) {
  PW_InjectClick(screen);
  Push({InputKind::kDoubleDown, 0, 0, screen, false});
  Push({InputKind::kButtonUp, 0, 0, screen, false});
}

void PW_InjectMouseMove(Point screen) { Push({InputKind::kMove, 0, 0, screen, false}); }

void PW_InjectButton(Point screen, bool right, bool down) {
  Push({down ? InputKind::kButtonDown : InputKind::kButtonUp, 0, 0, screen, right});
}

size_t PW_PendingInput() { return gQueue.size(); }
void PW_ClearInput() { gQueue.clear(); }

bool PW_RouteInput() {
  if (gQueue.empty()) return false;
  InputEvent e = gQueue.front();
  gQueue.pop_front();
  switch (e.kind) {
    case InputKind::kKeyDown:
    case InputKind::kKeyUp: RouteKey(e); break;
    case InputKind::kChar: RouteChar(e); break;
    default: RouteMouse(e); break;
  }
  return true;
}

PW_IdleProc PW_SetIdleProc(PW_IdleProc proc) {
  PW_IdleProc prev = gIdle;
  gIdle = proc;
  return prev;
}

bool PW_NextMessage(PW_Message* out) {
  for (;;) {
    PW_Message peek{};
    const bool waiting = PW_PeekMessage(&peek, false);
    const bool posted = waiting && peek.message != PWM_PAINT && peek.message != PWM_TIMER;
    if (!posted) {
      if (PW_RouteInput()) continue;
      if (!waiting && gIdle) {
        gIdle();
        if (!gQueue.empty() || PW_PeekMessage(&peek, false)) continue;
      }
    }
    return PW_GetMessage(out);
  }
}

// ---- clipboard and beep ------------------------------------------------------------------

void PW_SetClipboardText(const char16_t* text, size_t length) {
  gClipboard.assign(text ? text : u"", text ? length : 0);
}

size_t PW_GetClipboardText(char16_t* out, size_t capacity) {
  if (out && capacity > 0) {
    const size_t n = gClipboard.size() < capacity - 1 ? gClipboard.size() : capacity - 1;
    gClipboard.copy(out, n);
    out[n] = 0;
  }
  return gClipboard.size();
}

void PW_MessageBeep(uint32_t) { ++gBeeps; }
uint32_t PW_BeepCount() { return gBeeps; }
