// Fuzz target: LZW decoding with the early-change retry, then undoing the
// predictor over what was decoded.
// Input: bytes 0-1 the bytes wanted, byte 2 the component count, bytes 3-6
// component bits, byte 7 the width; the rest is the code stream.
#include <cstdint>
#include <vector>

#include "qor_common/gdi/codecs/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int64_t wanted = 1 + ((data[0] << 8 | data[1]) % 65536);
  const int components = 1 + data[2] % 4;
  uint8_t bits[4];
  int pixelBits = 0;
  for (int c = 0; c < 4; ++c) {
    bits[c] = static_cast<uint8_t>(1 + data[3 + c] % 32);
    if (c < components) pixelBits += bits[c];
  }
  const int32_t width = 1 + data[7];
  std::vector<uint8_t> dest(static_cast<size_t>(wanted));
  LZW_DecodeBlock(data + 8, static_cast<int64_t>(size - 8), dest.data(), wanted);
  const int64_t rowBytes = (static_cast<int64_t>(width) * pixelBits + 7) / 8;
  const int32_t height = static_cast<int32_t>(wanted / rowBytes);
  if (height > 0) LZW_UndoPredictor(dest.data(), rowBytes, height, width, components, bits);
  return 0;
}
