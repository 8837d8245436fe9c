// pdynload.cpp: the libraries, the table of resolved addresses and the
// resolver the stubs of pdynstubs_x86_64.S call on their first use.
#include "platform/dynload/pdynload.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The functions' names one after another, each ended by a zero, and the
// library of each: plain bytes rather than a table of pointers to the
// names, which the loader would relocate one by one (some 4,000 of them)
// at every start of every program, on pages it then has to copy.
constexpr char kNames[] =
#define QOR_DYN(lib, name) #name "\0"
#include "platform/dynload/pdynsymbols.inc"
#undef QOR_DYN
    ;
constexpr uint8_t kLibraries[] = {
#define QOR_DYN(lib, name) static_cast<uint8_t>(PDL_##lib),
#include "platform/dynload/pdynsymbols.inc"
#undef QOR_DYN
};
constexpr size_t kFunctionCount = sizeof kLibraries;

// Where each function's name starts in kNames, found by the compiler.
constexpr std::array<uint32_t, kFunctionCount> kNameStarts = [] {
  std::array<uint32_t, kFunctionCount> starts{};
  uint32_t at = 0;
  for (size_t i = 0; i < kFunctionCount; ++i) {
    starts[i] = at;
    while (kNames[at] != 0) ++at;
    ++at;
  }
  return starts;
}();
static_assert(kNameStarts.back() < sizeof kNames, "a name for every function");

struct Function {
  PDL_Library library;
  const char* name;
};

Function FunctionAt(int index) {
  return {static_cast<PDL_Library>(kLibraries[index]), &kNames[kNameStarts[index]]};
}

constexpr const char* kFiles[PDL_LIBRARY_COUNT] = {"libGL.so.1", "libGLU.so.1", "libEGL.so.1",
                                                    "libcairo.so.2", "libcurl.so.4"};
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
  const Function f = FunctionAt(index);
  void* h = Library(f.library);
  return h ? dlsym(h, f.name) : nullptr;
}

}  // namespace

#if QOR_DYNLOAD_STUBS

// The stubs' table: entry i holds function i's address once resolved, zero
// before (the stub then runs its resolving code).
extern "C" __attribute__((visibility("hidden"))) void* qor_dyn_slots[];

// Called by a stub on its first use with its index; returns the address to
// jump to and keeps it for the next calls.
extern "C" __attribute__((visibility("hidden"))) void* qor_dyn_resolve(int index) {
  void* address = Lookup(index);
  if (!address) {
    const Function f = FunctionAt(index);
    std::fprintf(stderr, "cannot load %s from %s: %s\n", f.name, kFiles[f.library], dlerror());
    std::abort();
  }
  __atomic_store_n(&qor_dyn_slots[index], address, __ATOMIC_RELEASE);
  return address;
}

#else

// No stubs for this processor: the libraries are linked and always loaded.
namespace {
void* qor_dyn_slots[kFunctionCount];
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
  for (int i = 0; i < static_cast<int>(kFunctionCount); ++i) {
    if (void* address = Lookup(i)) __atomic_store_n(&qor_dyn_slots[i], address, __ATOMIC_RELEASE);
    else ++missing;
  }
  return missing;
}
