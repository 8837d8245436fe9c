// fuzzinput.h: a fuzz input as a file, for the framework's file readers.
//
// The readers take a path (or a stream with a descriptor: gzip members are
// read through a duplicate of it), so each input is written to a private
// file, opened, and removed again at once (the open descriptor reads on):
// a run leaves nothing behind, however libFuzzer ends it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

namespace fuzzinput {

// The file every input goes to; messages are off (a fuzz run would print
// every error of every input).
inline const std::string& Path() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/lodex-fuzz-" + std::to_string(getpid());
    dvconInit();
    dpgSetConsole(0);
    return p;
  }();
  return path;
}

// Removes the input's file (call it once the reader has opened it).
inline void Remove() { unlink(Path().c_str()); }

inline bool Write(const uint8_t* data, size_t size) {
  FILE* f = fopen(Path().c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace fuzzinput
