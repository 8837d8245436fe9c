// Fuzz target: the whole decoding pipeline (decode, repack, colour model,
// store) into a pixel map, two blocks per input so that state is reused.
// Input: a 16-byte header of record fields, then the coded data.
#include <cstdint>
#include <cstring>

#include "qor_common/gdi/codecs/rastercodecs.h"

namespace {
const int kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
const int kPixelTypes[] = {1, 8, 50};
const uint16_t kModels[] = {0, 1, 2, 3, 5, 6, 0x100, 0x81, 7};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const uint8_t* h = data;
  const int32_t w = 1 + h[0] % 200, ht = 1 + h[1] % 48;
  PixMap pm = nullptr;
  if (PM_NewPixMap(&pm, kPixelTypes[h[2] % 3], Rect{0, 0, ht, w}, 0) != 0) return 0;
  RasterDecodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = static_cast<uint16_t>(kTypes[h[3] % 14]);
  rec.colorModel = kModels[h[4] % 9];
  rec.componentCount = static_cast<uint8_t>(1 + h[5] % 4);
  for (int c = 0; c < 4; ++c) rec.componentBits[c] = static_cast<uint8_t>(1 + h[6 + c] % 32);
  if (h[5] & 0x80) for (int c = 0; c < 4; ++c) rec.componentBits[c] = 8;
  rec.extraComponents = static_cast<uint8_t>((h[5] >> 4) & 1);
  rec.planeCount = static_cast<uint8_t>((h[5] & 0x40) ? rec.componentCount : 1);
  rec.runCountBits = 1 + h[10] % 16;
  rec.rowAlignSamples = h[11] % 9;
  rec.ccittContinuous = h[11] & 0x80;
  std::memcpy(rec.fillColor, h + 12, 4);
  // Two blocks: the top part and the rest (areas may fall outside the map).
  const int32_t split = 1 + h[12] % ht;
  const size_t half = 16 + (size - 16) / 2;
  const Rect areas[2] = {Rect{0, h[13] % 8, split, w - h[14] % 8}, Rect{split, 0, ht + (h[15] & 1), w}};
  const size_t from[2] = {16, half}, to[2] = {half, size};
  for (int b = 0; b < 2; ++b) {
    rec.source = data + from[b];
    rec.sourceLength = static_cast<int32_t>(to[b] - from[b]);
    // A count left over from the block before must not widen the source.
    rec.sourceUsed = (h[15] & 4) && rec.sourceLength > 0 ? 0x7FFFFFF0 : rec.sourceLength;
    rec.sourceRowBytes = (h[15] & 2) ? 0 : rec.sourceLength / 4;
    rec.area = areas[b];
    rec.planeIndex = static_cast<uint8_t>(b % (rec.planeCount ? rec.planeCount : 1));
    PM_DecodeRasterBlock(&rec);
  }
  PM_EndRasterDecode(&rec);
  PM_DisposePixMap(&pm);
  return 0;
}
