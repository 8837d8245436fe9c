// osevents.cpp: event records, posting events, key and mouse state.
#include "qor_common/osshell/osevents.h"

#include "platform/input/pinput.h"
#include "qor_common/osshell/osshell.h"

EventRecord EVT_MakeEvent(uint32_t what) {
  EventRecord e{};
  e.what = what;
  e.when = EVT_TickCount();
  return e;
}

// The four words are read in the order top, left, bottom, right, the same order in which
// EVT_SetRect stores them, so the two must change together. The top shares its word with wheel: a
// record cannot carry both.
Rect EVT_GetRect(const EventRecord& event) {
  return Rect{event.wheel, event.reserved[0], event.reserved[1], event.reserved[2]};
}

void EVT_SetRect(EventRecord* event, const Rect& rect) {
  event->wheel = rect.top;
  event->reserved[0] = rect.left;
  event->reserved[1] = rect.bottom;
  event->reserved[2] = rect.right;
}

// The count is cut to 32 bits and can wrap. 1000 ms gives 62.
uint32_t EVT_TickCount() { return static_cast<uint32_t>(PIN_NowMs() / 16); }

// The answer of the window call is passed on, so 0 also comes back when the message or the repaint
// request was not accepted.
int OS_PostEvent(const EventRecord* event, WindowRef window) {
  if (!event || !window) return 0;
  intptr_t pos = PW_MakeLParam(event->whereH, event->whereV);
  switch (event->what) {
    case EVT_MOUSE_DOWN:
      return PW_PostMessage(window, PWM_LBUTTONDOWN, 1, pos) ? 1 : 0;
    case EVT_MOUSE_UP:
      return PW_PostMessage(window, PWM_LBUTTONUP, 0, pos) ? 1 : 0;
    case EVT_DOUBLE_CLICK:
      return PW_PostMessage(window, PWM_LBUTTONDBLCLK, 1, pos) ? 1 : 0;
    case EVT_UPDATE:
      // A repaint request: the queue makes the paint message once the window
      // has nothing else to do, and several requests make one paint.
      return PW_InvalidateRect(window, nullptr) ? 1 : 0;
    case EVT_CLOSE_WINDOW:
      return PW_PostMessage(window, PWM_CLOSE, 0, 0) ? 1 : 0;
    default:
      return 0;
  }
}

uint32_t OS_GetModifiers() {
  uint32_t m = 0;
  if (PIN_IsKeyDown(PVK_CONTROL)) m |= EVT_MOD_CTRL;
  if (PIN_IsKeyDown(PVK_SHIFT)) m |= EVT_MOD_SHIFT;
  if (PIN_IsKeyDown(PVK_MENU)) m |= EVT_MOD_ALT;
  // Asked on its own line so that it runs on each call, whatever the toggle and held states are. A
  // skipped query would leave an old press to turn up in a later call.
  bool pressed = PIN_WasKeyPressed(PVK_CAPITAL);
  if (pressed || PIN_IsKeyToggled(PVK_CAPITAL) || PIN_IsKeyDown(PVK_CAPITAL)) m |= EVT_MOD_CAPS;
  return m;
}

bool OS_GetKeyState(int virtualKey) { return PIN_IsKeyDown(virtualKey); }

int OS_GetMouseButton() {
  uint32_t b = PIN_GetButtons();
  if (b & PIN_BUTTON_LEFT) return 1;
  if (b & PIN_BUTTON_RIGHT) return 2;
  return 0;
}

void OS_GetMousePos(Point* out, WindowRef window) {
  if (!out) return;
  *out = PIN_GetPointer();
  PW_ScreenToClient(window ? window : OS_GetShellState()->frame, out);
}
