// Fuzz target: key-value text files (preferences, CGM profiles) read line by
// line, whole-line kinds included. Every key and value handed to the
// callback must be terminated text inside the line.
// Input: byte 0 bit 0 reads through a whole-file buffer, bit 1 asks for whole
// lines, bits 2-6 the file kind; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qor_common/files/fuzz/fuzzfile.h"
#include "qor_common/files/oskeyvalue.h"

namespace {

int Check(const char* key, const char* value, KeyValueParseState* state) {
  size_t k = std::strlen(key), v = std::strlen(value);
  if (k > kLineMaxChars || v > kLineMaxChars) std::abort();
  ++*static_cast<int*>(state->user);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  FuzzFile file(data + 1, size - 1, data[0] & 1);
  if (!file.get()) return 0;
  int lines = 0;
  KeyValueParseState state;
  state.wholeLine = data[0] & 2;
  state.user = &lines;
  const int kind = (data[0] >> 2) % 20;
  ParseTextFileLines(Check, &state, file.get(), kind);
  return 0;
}
