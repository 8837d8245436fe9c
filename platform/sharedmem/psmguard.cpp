// psmguard.cpp: the fault handler over guarded mappings (psmguard.h).
#include "platform/sharedmem/psmguard.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

struct Slot {
  std::atomic<uintptr_t> base{0};  // 0: a free slot
  std::atomic<size_t> size{0};
  std::atomic<bool> lost{false};
};

constexpr int kSlots = 256;
Slot gSlots[kSlots];
struct sigaction gPrevious;

void OnFault(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& s : gSlots) {
    const uintptr_t base = s.base.load(std::memory_order_acquire);
    const size_t size = s.size.load(std::memory_order_acquire);
    if (base == 0 || at < base || at - base >= size) continue;
    // The pages under the mapping are gone; fresh zero pages take their
    // place, and the access that faulted is made again on them.
    void* fresh = mmap(reinterpret_cast<void*>(base), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (fresh == MAP_FAILED) break;
    s.lost.store(true, std::memory_order_release);
    return;
  }
  // Not a guarded mapping: whoever handled the signal before us, else the
  // default action, which the faulting access meets again on return.
  if (gPrevious.sa_flags & SA_SIGINFO) {
    if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(signal, info, context);
  } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
    return gPrevious.sa_handler(signal);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
}

void Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &gPrevious);
  });
}

Slot* Find(const void* base) {
  const auto b = reinterpret_cast<uintptr_t>(base);
  for (Slot& s : gSlots)
    if (b && s.base.load(std::memory_order_acquire) == b) return &s;
  return nullptr;
}

}  // namespace

bool PSM_GuardMapping(void* base, size_t size) {
  if (!base || size == 0) return false;
  Install();
  for (Slot& s : gSlots) {
    uintptr_t expected = 0;
    // The slot is taken with a marker first, so that the handler never sees
    // a base with the size of an earlier mapping.
    if (!s.base.compare_exchange_strong(expected, UINTPTR_MAX, std::memory_order_acq_rel))
      continue;
    s.size.store(size, std::memory_order_release);
    s.lost.store(false, std::memory_order_release);
    s.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    return true;
  }
  return false;
}

void PSM_UnguardMapping(void* base) {
  if (Slot* s = Find(base)) {
    s->base.store(UINTPTR_MAX, std::memory_order_release);
    s->size.store(0, std::memory_order_release);
    s->base.store(0, std::memory_order_release);
  }
}

bool PSM_MappingLost(const void* base) {
  const Slot* s = Find(base);
  return s && s->lost.load(std::memory_order_acquire);
}
