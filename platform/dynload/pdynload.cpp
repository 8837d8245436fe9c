// pdynload.cpp: the libraries, the table of resolved addresses and the
// resolver the stubs of pdynstubs_x86_64.S call on their first use.
#include "platform/dynload/pdynload.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Function {
  PDL_Library library;
  const char* name;
};

constexpr Function kFunctions[] = {
#define QOR_DYN(lib, name) {PDL_##lib, #name},
#include "platform/dynload/pdynsymbols.inc"
#undef QOR_DYN
};

constexpr const char* kFiles[PDL_LIBRARY_COUNT] = {"libGL.so.1", "libGLU.so.1", "libEGL.so.1",
                                                    "libcairo.so.2"};
std::atomic<void*> gHandles[PDL_LIBRARY_COUNT];
std::mutex gOpenLock;

void* Library(PDL_Library library) {
  if (void* h = gHandles[library].load(std::memory_order_acquire)) return h;
  std::lock_guard<std::mutex> guard(gOpenLock);
  void* h = gHandles[library].load(std::memory_order_relaxed);
  if (!h) {
    h = dlopen(kFiles[library], RTLD_NOW | RTLD_LOCAL);
    gHandles[library].store(h, std::memory_order_release);
  }
  return h;
}

void* Lookup(int index) {
  const Function& f = kFunctions[index];
  void* h = Library(f.library);
  return h ? dlsym(h, f.name) : nullptr;
}

}  // namespace

#if QOR_DYNLOAD_STUBS

// The stubs' table: entry i holds function i's address once resolved, its
// stub's resolving entry before (set by the assembly).
extern "C" __attribute__((visibility("hidden"))) void* qor_dyn_slots[];

// Called by a stub on its first use with its index; returns the address to
// jump to and keeps it for the next calls.
extern "C" __attribute__((visibility("hidden"))) void* qor_dyn_resolve(int index) {
  void* address = Lookup(index);
  if (!address) {
    const Function& f = kFunctions[index];
    std::fprintf(stderr, "cannot load %s from %s: %s\n", f.name, kFiles[f.library], dlerror());
    std::abort();
  }
  __atomic_store_n(&qor_dyn_slots[index], address, __ATOMIC_RELEASE);
  return address;
}

#else

// No stubs for this processor: the libraries are linked and always loaded.
namespace {
void* qor_dyn_slots[sizeof kFunctions / sizeof kFunctions[0]];
}

#endif

bool PDL_IsLoaded(PDL_Library library) {
#if !QOR_DYNLOAD_STUBS
  if (library >= 0 && library < PDL_LIBRARY_COUNT) return true;
#endif
  return library >= 0 && library < PDL_LIBRARY_COUNT &&
         gHandles[library].load(std::memory_order_acquire) != nullptr;
}

int PDL_ResolveAll() {
  int missing = 0;
  for (int i = 0; i < static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]); ++i) {
    if (void* address = Lookup(i)) __atomic_store_n(&qor_dyn_slots[i], address, __ATOMIC_RELEASE);
    else ++missing;
  }
  return missing;
}
