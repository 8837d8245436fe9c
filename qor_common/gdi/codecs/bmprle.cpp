// bmprle.cpp: one row of BMP RLE8 or RLE4 data.
#include <cstring>

#include "qor_common/gdi/codecs/runlength.h"

namespace {

inline void PutPixel(uint8_t* row, int64_t x, int32_t width, bool fourBit, uint8_t v) {
  if (x < 0 || x >= width) return;
  if (!fourBit) {
    row[x] = v;
  } else if (x & 1) {
    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
  } else {
    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
  }
}

}  // namespace

int64_t RL_DecodeBmpRow(const uint8_t* source, int64_t available, uint8_t* row, int32_t width,
                        bool fourBit, BmpRleState* state) {
  if (width <= 0) return 0;
  std::memset(row, 0, static_cast<size_t>(fourBit ? (static_cast<int64_t>(width) + 1) / 2 : width));
  if (state->endOfBitmap) return 0;
  int64_t x = 0;
  if (state->rowsToSkip > 0) {
    // A delta moved the position down: rows it jumps over stay blank, and
    // the row it lands on starts at its column.
    if (--state->rowsToSkip > 0) return 0;
    x = state->x;
  }
  state->x = 0;
  int64_t pos = 0;
  while (pos + 2 <= available) {
    const uint8_t n = source[pos];
    const uint8_t b = source[pos + 1];
    if (n > 0) {  // an encoded run: n pixels of b (RLE4: its two nibbles in turn)
      pos += 2;
      for (int i = 0; i < n && x < width; ++i, ++x)
        PutPixel(row, x, width, fourBit, fourBit ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      continue;
    }
    if (b == 0) {  // end of line
      pos += 2;
      break;
    }
    if (b == 1) {  // end of bitmap
      pos += 2;
      state->endOfBitmap = true;
      break;
    }
    if (b == 2) {  // delta: dx columns right, dy rows down
      if (pos + 4 > available) break;
      const uint8_t dx = source[pos + 2], dy = source[pos + 3];
      pos += 4;
      x += dx;
      if (dy > 0) {
        state->x = static_cast<int32_t>(x < width ? x : width);
        state->rowsToSkip = dy;
        break;
      }
      continue;
    }
    // A literal of b pixels: b bytes (RLE4: b nibbles), padded to an even
    // byte count. A cut file may lack the pad byte.
    const int64_t bytes = fourBit ? (b + 1) / 2 : b;
    if (pos + 2 + bytes > available) break;
    const uint8_t* lit = source + pos + 2;
    for (int i = 0; i < b && x < width; ++i, ++x)
      PutPixel(row, x, width, fourBit, fourBit ? ((i & 1) ? (lit[i >> 1] & 0x0F) : (lit[i >> 1] >> 4)) : lit[i]);
    pos += 2 + bytes + (bytes & 1);
    if (pos > available) pos = available;
  }
  return pos;
}
