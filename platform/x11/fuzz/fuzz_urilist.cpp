// Fuzz target: the file lists another X client drops on a window. Any
// bytes give paths or nothing; every path is absolute and holds no zero
// byte, so it names a file and no more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/x11/px11.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string list(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : PX_PathsOfUriList(list)) {
    if (path.empty() || path[0] != '/') std::abort();
    if (path.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
