// codecpipe.h: the codec tests' short ways through the pipelines: make a
// map from packed rows, encode a map as one block, decode a block into a
// map, read a map's rows back.
#pragma once

#include <cstring>
#include <vector>

#include "qor_common/gdi/codecs/rastercodecs.h"
#include "qor_common/gdi/codecs/tests/codectestutil.h"

namespace codectest {

// A map of the given type whose rows are filled from packed rows.
inline PixMap MakeMap(int pixelType, int w, int h, const Bytes& rows = {}) {
  PixMap pm = nullptr;
  if (PM_NewPixMap(&pm, pixelType, Rect{0, 0, h, w}, 0) != 0) return nullptr;
  if (!rows.empty()) {
    const int ps = PM_GetPixelSize(pm);
    const size_t rb = (static_cast<size_t>(w) * ps + 7) / 8;
    for (int y = 0; y < h; ++y)
      std::memcpy(PM_GetPixMapBits(pm) + static_cast<size_t>(y) * PM_GetRowBytes(pm),
                  rows.data() + rb * y, rb);
  }
  return pm;
}

// The map's rows packed ((w * pixelSize + 7) / 8 bytes each, bits past the
// width cleared).
inline Bytes MapRows(PixMap pm) {
  Rect b;
  PM_GetBounds(pm, &b);
  const int w = b.right - b.left, h = b.bottom - b.top, ps = PM_GetPixelSize(pm);
  const size_t rb = (static_cast<size_t>(w) * ps + 7) / 8;
  Bytes out(rb * h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.data() + rb * y, PM_GetPixMapBits(pm) + static_cast<size_t>(y) * PM_GetRowBytes(pm), rb);
    if ((w * ps) % 8) out[rb * y + rb - 1] &= static_cast<uint8_t>(0xFF00 >> ((w * ps) % 8));
  }
  return out;
}

struct Coded {
  Bytes data;
  Rect block;
  int32_t index, count;
};

inline int Collect(const uint8_t* data, int32_t length, int32_t top, int32_t left, int32_t bottom,
                   int32_t right, int32_t index, int32_t count, void* user) {
  static_cast<std::vector<Coded>*>(user)->push_back(
      Coded{Bytes(data, data + length), Rect{top, left, bottom, right}, index, count});
  return 0;
}

// Encodes the whole map as one block; the coded bytes.
inline Bytes EncodeMap(PixMap pm, int type, int outputRowAlign, int rowAlignOption = 0,
                       int* status = nullptr) {
  std::vector<Coded> blocks;
  RasterEncodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = type;
  rec.blockMode = kRasterBlockSingle;
  rec.outputRowAlign = static_cast<uint16_t>(outputRowAlign);
  rec.rowAlignOption = static_cast<uint16_t>(rowAlignOption);
  rec.clipToMap = 1;
  rec.callback = Collect;
  rec.userData = &blocks;
  int s = PM_EncodeRaster(&rec);
  if (status) *status = s;
  return blocks.size() == 1 ? blocks[0].data : Bytes{};
}

// A decode record for one component of the given bits into pm.
inline RasterDecodeRec DecodeRec(PixMap pm, int type, int bits, int components = 1) {
  RasterDecodeRec rec{};
  rec.pixMap = pm;
  rec.codingType = static_cast<uint16_t>(type);
  rec.componentCount = static_cast<uint8_t>(components);
  for (int c = 0; c < components; ++c) rec.componentBits[c] = static_cast<uint8_t>(bits);
  rec.planeCount = 1;
  return rec;
}

// Decodes data as one block covering the whole map; the status.
inline int DecodeInto(RasterDecodeRec* rec, const Bytes& data, int32_t rowBytes = 0) {
  Rect b;
  PM_GetBounds(rec->pixMap, &b);
  static const uint8_t kNone[1] = {0};
  rec->source = data.empty() ? kNone : data.data();
  rec->sourceLength = static_cast<int32_t>(data.size());
  rec->sourceRowBytes = rowBytes;
  rec->area = b;
  int s = PM_DecodeRasterBlock(rec);
  return s;
}

// Decodes a bilevel block of w x h into packed rows.
inline Bytes DecodeBilevel(int type, const Bytes& data, int w, int h, int continuous = 0,
                           int* status = nullptr) {
  PixMap pm = MakeMap(1, w, h);
  RasterDecodeRec rec = DecodeRec(pm, type, 1);
  rec.ccittContinuous = continuous;
  int s = DecodeInto(&rec, data);
  if (status) *status = s;
  PM_EndRasterDecode(&rec);
  Bytes rows = MapRows(pm);
  PM_DisposePixMap(&pm);
  return rows;
}

}  // namespace codectest
