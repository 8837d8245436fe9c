// Fuzz target: Base64 decoding of "data:" images. The decoder must never
// write more than length * 3 / 4 bytes nor read past its length.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qor_common/strings/osbase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exactly sized copy, so that a read past the length shows.
  std::vector<char> text(data, data + size);
  const size_t room = size * 3 / 4;
  std::vector<unsigned char> out(room + 1, 0xA5);
  int32_t n = STR_DecodeBase64(text.data(), static_cast<int32_t>(size), out.data());
  if (n < 0 || static_cast<size_t>(n) > room || out[room] != 0xA5) std::abort();
  return 0;
}
