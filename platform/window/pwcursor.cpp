// pwcursor.cpp: the current mouse cursor (pwcursor.h).
#include "platform/window/pwcursor.h"

#include <atomic>

namespace {
std::atomic<uint32_t> gCursor{0};
std::atomic<PW_CursorHook> gHook{nullptr};
}  // namespace

uint32_t PW_SetCursor(uint32_t id) {
  const uint32_t old = gCursor.exchange(id);
  // Setting 2 twice calls the hook once, as the second exchange returns 2 as the old id.
  if (old != id)
    if (PW_CursorHook hook = gHook.load()) hook(id);
  return old;
}

uint32_t PW_GetCursor() { return gCursor.load(); }

// Installing a hook does not report the current id; it first hears of the next change.
void PW_SetCursorHook(PW_CursorHook hook) { gHook.store(hook); }
