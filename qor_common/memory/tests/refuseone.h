// refuseone.h: refusing allocators for out-of-memory tests of any module.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "qor_common/memory/osmemhandles.h"

// An allocator that refuses only allocation number `refused`, counted from
// when `calls` was last set to 0: out-of-memory tests step it through every
// allocation an operation makes, until an operation no longer reaches it.
struct RefuseOne {
  static inline int calls = 0, refused = 0;
  static inline const SL_Allocator allocator = {
      [](size_t bytes) -> void* { return ++calls == refused ? nullptr : std::malloc(bytes); },
      [](void* p, size_t bytes) -> void* { return ++calls == refused ? nullptr : std::realloc(p, bytes); },
      [](void* p) { std::free(p); }};
};

// Puts an allocator in for as long as it lives. The old allocator goes back
// on every way out of the scope, a failed ASSERT's early return included, so
// one failed step cannot leave the rest of the test binary without memory.
class AllocatorScope {
 public:
  explicit AllocatorScope(const SL_Allocator* allocator) : old_(SL_SetAllocator(allocator)) {}
  ~AllocatorScope() { Restore(); }
  AllocatorScope(const AllocatorScope&) = delete;
  AllocatorScope& operator=(const AllocatorScope&) = delete;

  // Puts the old allocator back before the scope ends (once; later calls do
  // nothing), for the checks that follow the call under test.
  void Restore() {
    if (installed_) SL_SetAllocator(old_);
    installed_ = false;
  }

 private:
  const SL_Allocator* old_;
  bool installed_ = true;
};

// The refusing allocator, set to refuse the n-th allocation from here on.
class RefuseNth : public AllocatorScope {
 public:
  explicit RefuseNth(int n) : AllocatorScope(Armed(n)) {}

  // Whether the last guard's calls asked for its n-th allocation, so that it
  // was refused. False means the operation makes fewer allocations: it ran
  // with nothing refused.
  static bool Reached() { return RefuseOne::calls >= RefuseOne::refused; }

 private:
  static const SL_Allocator* Armed(int n) {
    RefuseOne::calls = 0;
    RefuseOne::refused = n;
    return &RefuseOne::allocator;
  }
};

// An allocator that refuses every allocation and every resize.
class RefuseAll : public AllocatorScope {
 public:
  RefuseAll() : AllocatorScope(&kRefusing) {}

 private:
  static inline const SL_Allocator kRefusing = {[](size_t) -> void* { return nullptr; },
                                                [](void*, size_t) -> void* { return nullptr; },
                                                [](void* p) { std::free(p); }};
};

// Steps an out-of-memory test through every allocation an operation makes.
// attempt(n) sets up, runs the operation under a RefuseNth(n) and checks
// what it left (a refusal the operation reports should come with
// RefuseNth::Reached()). Attempts run for n = 1, 2, ... until one whose
// operation no longer reaches allocation n (that last attempt ran with
// nothing refused, so the test also sees the whole result), until a fatal
// failure, or past `limit` attempts, which fails the test. Answers how many
// attempts ran.
template <class Attempt>
int RefuseEachInTurn(Attempt&& attempt, int limit = 10000) {
  for (int n = 1; n <= limit; ++n) {
    SCOPED_TRACE(::testing::Message() << "refused allocation " << n);
    attempt(n);
    if (::testing::Test::HasFatalFailure() || !RefuseNth::Reached()) return n;
  }
  ADD_FAILURE() << "the operation still reached a refused allocation after " << limit << " attempts";
  return limit;
}
