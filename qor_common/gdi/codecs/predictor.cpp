// predictor.cpp: the horizontal-difference predictor for samples of any bit
// depth, each component on its own, modulo 2^bits.
#include "qor_common/gdi/codecs/lzw.h"
#include "qor_common/gdi/pixmap/bitfields.h"

namespace {

// Turns samples into differences from the same component one pixel to the left, and back again.
// Both directions take each component's bit offset from the pixel layout and work in place, row by
// row, leaving the first pixel of a row as it is. Samples 10, 13, 11 of 8 bits become 10, 3, 254,
// and summing modulo 256 restores them.
inline uint32_t Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1); }

// Bits of one pixel and the offset of each component in it.
int Layout(int componentCount, const uint8_t* componentBits, int32_t* offsets) {
  int sum = 0;
  for (int c = 0; c < componentCount; ++c) {
    // Components of 5, 6 and 5 bits get offsets 0, 5 and 11, and the pixel is 16 bits.
    offsets[c] = sum;
    sum += componentBits[c];
  }
  return sum;
}

// Bit fields are addressed with i32 offsets: walk a row from its own first byte.
inline uint8_t* RowBase(uint8_t* rows, int64_t rowBit) { return rows + (rowBit >> 3); }

}  // namespace

void LZW_UndoPredictor(uint8_t* rows, int64_t rowBytes, int32_t height, int32_t width,
                       int componentCount, const uint8_t* componentBits) {
  // The limit of 8 components keeps Layout inside offsets; a single pixel has no left neighbour to
  // add.
  if (!rows || width < 2 || height <= 0 || componentCount <= 0 || componentCount > 8) return;
  int32_t offsets[8];
  const int pixelBits = Layout(componentCount, componentBits, offsets);
  if (pixelBits <= 0) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = rows + y * rowBytes;
    if (pixelBits == 8 && componentCount == 1) {  // the common case, byte by byte
      uint8_t sum = 0;
      for (int32_t x = 0; x < width; ++x) row[x] = sum = static_cast<uint8_t>(sum + row[x]);
      continue;
    }
    if (componentCount == 3 && componentBits[0] == 8 && componentBits[1] == 8 &&
        componentBits[2] == 8) {
      // Starts at the second pixel; row[x - 3] is the same component, already restored.
      for (int32_t x = 3; x < width * 3; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 3]);
      continue;
    }
    for (int c = 0; c < componentCount; ++c) {
      const int bits = componentBits[c];
      if (bits <= 0 || bits > 32) continue;
      const uint32_t mask = Mask(bits);
      uint32_t sum = 0;
      int64_t bit = offsets[c];
      for (int32_t x = 0; x < width; ++x, bit += pixelBits) {
        uint8_t* base = RowBase(row, bit);
        int32_t at = static_cast<int32_t>(bit & 7);
        // The sum starts at 0, so the first sample is written back unchanged; the mask drops the
        // carry that would spill past the sample's bits.
        sum = (sum + BIT_GetBits(bits, at, base)) & mask;
        BIT_PutBits(base, sum, bits, at);
      }
    }
  }
}

void LZW_ApplyPredictor(uint8_t* rows, int64_t rowBits, int32_t height, int32_t width,
                        int componentCount, const uint8_t* componentBits) {
  if (!rows || width < 2 || height <= 0 || componentCount <= 0 || componentCount > 8) return;
  int32_t offsets[8];
  const int pixelBits = Layout(componentCount, componentBits, offsets);
  if (pixelBits <= 0) return;
  for (int32_t y = 0; y < height; ++y) {
    // Rows here are spaced in bits, so a row may begin inside a byte.
    const int64_t rowBit = y * rowBits;
    for (int c = 0; c < componentCount; ++c) {
      const int bits = componentBits[c];
      if (bits <= 0 || bits > 32) continue;
      const uint32_t mask = Mask(bits);
      // Goes right to left, because each difference needs the left sample before it is
      // overwritten.
      for (int32_t x = width - 1; x >= 1; --x) {
        int64_t bit = rowBit + static_cast<int64_t>(x) * pixelBits + offsets[c];
        int64_t before = bit - pixelBits;
        uint8_t* base = RowBase(rows, before);
        int32_t at = static_cast<int32_t>(before & 7);
        // Both samples are addressed from the byte where the left one begins, so this offset may
        // exceed 7.
        int32_t here = at + pixelBits;
        uint32_t prev = BIT_GetBits(bits, at, base);
        uint32_t cur = BIT_GetBits(bits, here, base);
        BIT_PutBits(base, (cur - prev) & mask, bits, here);
      }
    }
  }
}
