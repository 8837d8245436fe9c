// Fuzz target: the facsimile decoders (modified Huffman rows, group 3 rows,
// group 4 blocks) on rows of exactly the decoded size.
// Input: byte 0 picks the framing (and bit 7 continuous rows), bytes 1-2 the
// width, byte 3 the row count; the rest is the coded data.
#include <cstdint>
#include <vector>

#include "qor_common/gdi/codecs/ccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int framing = data[0] % 3;
  const bool continuous = (data[0] & 0x80) != 0;
  const int32_t width = 1 + ((data[1] << 8 | data[2]) % 5000);
  const int32_t rows = 1 + data[3] % 64;
  CodecBitReader in(data + 4, static_cast<int64_t>(size - 4));
  const int64_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> dest(static_cast<size_t>(rowBytes * rows));
  if (framing == 2) {
    CCITT_DecodeG4(&in, width, dest.data(), rows, rowBytes);
  } else {
    for (int32_t r = 0; r < rows; ++r) {
      if (framing == 0) CCITT_DecodeRowMH(&in, dest.data() + r * rowBytes, width, continuous);
      else CCITT_DecodeRowG3(&in, dest.data() + r * rowBytes, width);
    }
  }
  return 0;
}
