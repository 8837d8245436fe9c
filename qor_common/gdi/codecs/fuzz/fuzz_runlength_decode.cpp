// Fuzz target: PackBits, BMP RLE4/RLE8 rows and run-length list rows, each
// into buffers of exactly the decoded size.
// Input: byte 0 picks the decoder, bytes 1-2 the width, byte 3 the count
// and sample bits of run-length rows; the rest is the coded data.
#include <cstdint>
#include <vector>

#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/runlength.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int which = data[0] % 4;
  const int32_t width = 1 + ((data[1] << 8 | data[2]) % 4096);
  const uint8_t* src = data + 4;
  const int64_t n = static_cast<int64_t>(size - 4);
  if (which == 0) {
    std::vector<uint8_t> out(static_cast<size_t>(width));
    uint8_t* d = out.data();
    const uint8_t* s = src;
    PM_UnpackBits(&s, src + n, &d, width);
  } else if (which == 1 || which == 2) {
    const bool four = which == 1;
    std::vector<uint8_t> row(static_cast<size_t>(four ? (width + 1) / 2 : width));
    BmpRleState state{0, 0, false};
    int64_t used = 0;
    for (int r = 0; r < 16 && used <= n; ++r)
      used += RL_DecodeBmpRow(src + used, n - used, row.data(), width, four, &state);
  } else {
    const int countBits = 1 + (data[3] & 15);
    const int sampleBits = 1 + ((data[3] >> 4) * 3);
    const int32_t coded = width + (data[0] >> 4);
    std::vector<uint8_t> row(static_cast<size_t>((static_cast<int64_t>(width) * sampleBits + 7) / 8));
    CodecBitReader in(src, n);
    for (int r = 0; r < 8; ++r)
      if (!RL_DecodeRow(&in, row.data(), width, coded, countBits, sampleBits)) break;
  }
  return 0;
}
