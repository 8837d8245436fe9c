// refuseone.h: an allocator for out-of-memory tests of any module.
#pragma once

#include <cstdlib>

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
