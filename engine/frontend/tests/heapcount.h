// heapcount.h: the bytes of the heap's live blocks in this test program,
// counted exactly in every build, so that a test can tell a block kept from
// the allocator's own keeping.
#pragma once

#include <cstdint>

namespace fe_testing {

// The usable bytes of every block handed out and not yet freed, by every
// thread. Under the address sanitizer this is its own count (its quarantine
// of freed blocks aside); elsewhere this program counts each malloc, realloc
// and free on the way to the C library's allocator. The allocator's own
// statistics will not do: glibc counts a freed block parked in a thread's
// cache as in use, so its figure moves by kilobytes with what happened to be
// freed last.
int64_t HeapBytesInUse();

}  // namespace fe_testing
