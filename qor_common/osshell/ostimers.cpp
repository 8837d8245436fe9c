// ostimers.cpp: application timers as EVT_TIMER events.
#include "qor_common/osshell/ostimers.h"

#include "qor_common/osshell/osshell.h"

namespace {
constexpr uint32_t kFirstApplicationTimer = 1024;
}

int OS_SetTimer(WindowRef window, uint32_t id, uint32_t intervalMs) {
  // Ids 0 to 1023 and a null window are refused before any timer is set: 1023 fails, 1024 passes.
  if (!window || id < kFirstApplicationTimer) return kErrRefused;
  return PW_SetTimer(window, id, intervalMs, Win_TimerProc) ? kNoErr : kErrRefused;
}

bool OS_KillTimer(WindowRef window, uint32_t id) { return PW_KillTimer(window, id); }

void Win_TimerProc(PW_Window window, uint32_t, uintptr_t id, uint32_t time) {
  EventRecord e{};
  e.what = EVT_TIMER;
  e.message = id;
  // Integer division drops the remainder: a time of 1000 gives 62, so close ticks can share one
  // value.
  e.when = time / 16;
  // For timer events this field carries the window, not key state.
  e.modifiers = window;
  OS_CallEventProc(&e);
}
