// pinput.cpp: the built-in input state table and the clock.
#include "platform/input/pinput.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace {

// The table is read by the UI thread and written by tests or a back end,
// possibly from another thread, so it sits behind a lock.
struct InputTable {
  std::mutex lock;
  bool down[256] = {};
  bool toggled[256] = {};
  // Latched by PIN_SetKey when a key goes from up to down and cleared when queried, so a tap that
  // ends before the next query still counts.
  bool pressed[256] = {};
  uint32_t buttons = 0;
  Point pointer = {0, 0};
};

InputTable& Table() {
  static InputTable table;
  return table;
}

// Accepts 1 to 255. Key 0 is refused although the arrays have a slot for it; queries then answer
// false and setters do nothing.
bool ValidKey(int vk) { return vk > 0 && vk < 256; }

bool TableKeyDown(int vk) {
  if (!ValidKey(vk)) return false;
  std::lock_guard<std::mutex> g(Table().lock);
  return Table().down[vk];
}
bool TableKeyToggled(int vk) {
  if (!ValidKey(vk)) return false;
  std::lock_guard<std::mutex> g(Table().lock);
  return Table().toggled[vk];
}
bool TableKeyPressed(int vk) {
  if (!ValidKey(vk)) return false;
  std::lock_guard<std::mutex> g(Table().lock);
  // Read and cleared under one lock, so two threads asking at once cannot both get the same press.
  bool was = Table().pressed[vk];
  Table().pressed[vk] = false;
  return was;
}
uint32_t TableButtons() {
  std::lock_guard<std::mutex> g(Table().lock);
  return Table().buttons;
}
Point TablePointer() {
  std::lock_guard<std::mutex> g(Table().lock);
  return Table().pointer;
}

// Filled by position: the first three members share one type, so swapping them would still
// compile.
const PIN_Provider kTableProvider = {TableKeyDown, TableKeyToggled, TableKeyPressed,
                                     TableButtons, TablePointer};
// Null selects the table. Only the pointer is kept, so an installed provider must outlive its use.
std::atomic<const PIN_Provider*> gProvider{nullptr};

const PIN_Provider& Provider() {
  const PIN_Provider* p = gProvider.load(std::memory_order_acquire);
  return p ? *p : kTableProvider;
}

uint64_t MonotonicMs() {
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The nanoseconds are cut, not rounded: 2 s and 345,999,999 ns give 2345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::atomic<PIN_ClockProc> gClock{nullptr};

}  // namespace

// The table keeps its contents while a provider is installed, and shows again once null is set.
const PIN_Provider* PIN_SetProvider(const PIN_Provider* provider) {
  return gProvider.exchange(provider, std::memory_order_acq_rel);
}

bool PIN_HasProvider() { return gProvider.load(std::memory_order_acquire) != nullptr; }

bool PIN_IsKeyDown(int vk) { return Provider().isKeyDown(vk); }
bool PIN_IsKeyToggled(int vk) { return Provider().isKeyToggled(vk); }
bool PIN_WasKeyPressed(int vk) { return Provider().wasKeyPressed(vk); }
uint32_t PIN_GetButtons() { return Provider().buttons(); }
Point PIN_GetPointer() { return Provider().pointer(); }

void PIN_SetKey(int vk, bool down) {
  if (!ValidKey(vk)) return;
  std::lock_guard<std::mutex> g(Table().lock);
  InputTable& t = Table();
  // Compares with the old state, so down[vk] must be stored last. Caps Lock sent down, down, up
  // flips its toggle once and marks one press.
  if (down && !t.down[vk]) {
    t.pressed[vk] = true;
    if (vk == PVK_CAPITAL || vk == PVK_NUMLOCK || vk == PVK_SCROLL) t.toggled[vk] = !t.toggled[vk];
  }
  t.down[vk] = down;
}

void PIN_SetKeyToggled(int vk, bool on) {
  if (!ValidKey(vk)) return;
  std::lock_guard<std::mutex> g(Table().lock);
  Table().toggled[vk] = on;
}

void PIN_SetButtons(uint32_t buttons) {
  std::lock_guard<std::mutex> g(Table().lock);
  Table().buttons = buttons;
}

void PIN_SetPointer(Point screen) {
  std::lock_guard<std::mutex> g(Table().lock);
  Table().pointer = screen;
}

// Leaves an installed provider and clock in place.
void PIN_ResetState() {
  std::lock_guard<std::mutex> g(Table().lock);
  InputTable& t = Table();
  for (int i = 0; i < 256; ++i) t.down[i] = t.toggled[i] = t.pressed[i] = false;
  t.buttons = 0;
  t.pointer = {0, 0};
}

uint64_t PIN_NowMs() {
  // Loaded once, so a concurrent PIN_SetClock(nullptr) cannot turn it null between the test and
  // the call.
  PIN_ClockProc clock = gClock.load(std::memory_order_acquire);
  return clock ? clock() : MonotonicMs();
}

PIN_ClockProc PIN_SetClock(PIN_ClockProc clock) {
  return gClock.exchange(clock, std::memory_order_acq_rel);
}

bool PIN_ClockReplaced() { return gClock.load(std::memory_order_acquire) != nullptr; }
