// heapcount.cpp: counting the heap's live bytes. Without the address
// sanitizer the program defines the C library's allocation functions itself
// (the dynamic linker then binds every library's calls to these, the C
// library's own included) and passes each to glibc's allocator underneath,
// adding the usable size of each block it hands out and taking it off when
// the block goes back. Every function that hands out or takes back a block
// has to be here: one missed would make the count drift.
#include "engine/frontend/tests/heapcount.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define HEAPCOUNT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAPCOUNT_ASAN 1
#endif
#endif

#ifdef HEAPCOUNT_ASAN
#include <sanitizer/allocator_interface.h>

int64_t fe_testing::HeapBytesInUse() {
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
}

#else
#include <malloc.h>
#include <unistd.h>

#include <atomic>

extern "C" {
// glibc's allocator under its exported second names.
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void __libc_free(void* block) noexcept;
}

namespace {

// Relaxed: the count is read after the threads that change it are done with
// the cycle measured, and nothing else is ordered by it.
std::atomic<int64_t> g_liveBytes{0};

void* Counted(void* block) {
  if (block) g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  return block;
}
void Uncount(void* block) {
  if (block) g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}
bool PowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

int64_t fe_testing::HeapBytesInUse() { return g_liveBytes.load(std::memory_order_relaxed); }

extern "C" {

void* malloc(size_t size) noexcept { return Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) noexcept { return Counted(__libc_calloc(count, size)); }

void free(void* block) noexcept {
  Uncount(block);
  __libc_free(block);
}

// Moved or resized in place, the block is counted again at its new size; a
// failed realloc leaves the old block (and its count) as it was; glibc frees
// the block on a request of zero bytes.
void* realloc(void* block, size_t size) noexcept {
  if (!block) return malloc(size);
  const auto before = static_cast<int64_t>(malloc_usable_size(block));
  void* moved = __libc_realloc(block, size);
  if (moved) {
    g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(moved)) - before, std::memory_order_relaxed);
  } else if (size == 0) {
    g_liveBytes.fetch_sub(before, std::memory_order_relaxed);
  }
  return moved;
}

void* reallocarray(void* block, size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

void* memalign(size_t alignment, size_t size) noexcept { return Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  if (!PowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) noexcept { return memalign(static_cast<size_t>(getpagesize()), size); }

void* pvalloc(size_t size) noexcept {
  const auto page = static_cast<size_t>(getpagesize());
  size_t rounded = 0;
  if (__builtin_add_overflow(size, page - 1, &rounded)) {
    errno = ENOMEM;
    return nullptr;
  }
  return memalign(page, rounded & ~(page - 1));
}

}  // extern "C"

#endif
