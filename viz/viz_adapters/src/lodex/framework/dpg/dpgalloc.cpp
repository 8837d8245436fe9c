// The allocation wrappers: an exhausted heap ends the conversion.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

namespace {
// Wraps the C heap calls so that a failed request goes to dpgFatal instead of back to the caller.
// ALC_Refused asks the hook in gFail before the heap is touched, and a refusal takes the same path
// as a null from the heap.
bool (*gFail)(size_t) = nullptr;

bool ALC_Refused(size_t size) { return gFail && gFail(size); }
}  // namespace

void dpgSetAllocFailure(bool (*fail)(size_t)) { gFail = fail; }

void* dpgMalloc(size_t size) {
  if (size == 0) return nullptr;
  void* p = ALC_Refused(size) ? nullptr : malloc(size);
  if (!p) dpgFatal("Malloc failure allocating %zu bytes - Enough memory?\n", size);
  return p;
}

void* dpgRealloc(void* block, size_t size) {
  if (size == 0) {
    free(block);
    return nullptr;
  }
  void* p = ALC_Refused(size) ? nullptr : realloc(block, size);
  if (!p) dpgFatal("Realloc failure allocating %zu bytes - Enough memory?\n", size);
  return p;
}

void* dpgCalloc(size_t count, size_t size) {
  if (count == 0 && size == 0) return nullptr;
  size_t total = 0;
  bool overflow = __builtin_mul_overflow(count, size, &total);
  // A product that overflows counts as a failed allocation. A lone zero is raised to 1, so count 0
  // with size 8 gets 8 zeroed bytes, not null.
  void* p = (overflow || ALC_Refused(total)) ? nullptr : calloc(count ? count : 1, size ? size : 1);
  if (!p) dpgFatal("Calloc failure allocating %zu bytes - Enough memory?\n", count * size);
  return p;
}

char* dpgStrdup(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* p = ALC_Refused(n) ? nullptr : static_cast<char*>(malloc(n));
  if (!p) dpgFatal("Strdup failure - Enough memory?\n");
  memcpy(p, text, n);
  return p;
}
