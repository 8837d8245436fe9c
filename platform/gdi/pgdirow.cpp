// pgdirow.cpp: the row converters (see pgdirow.h). Direct colour is stored
// blue, green, red from the lowest byte up at every depth of 24 bits and
// more; 16-bit pixels are little-endian 0RRRRRGGGGGBBBBB.
#include "platform/gdi/pgdirow.h"

#include <cstring>

namespace {

inline uint32_t Widen5(uint32_t f) { return (f << 3) | (f >> 2); }

inline uint16_t To555(uint32_t b, uint32_t g, uint32_t r) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

void Row32To24(const PG_RowConverter*, const uint8_t* s, int32_t sx, uint8_t* d, int32_t dx,
               int32_t n) {
  s += 4 * static_cast<size_t>(sx);
  d += 3 * static_cast<size_t>(dx);
  // Four bytes at a time while at least one pixel of slack remains in the
  // source, so the fourth byte read is the next pixel's and the store of
  // four is overwritten by the next pixel.
  int32_t i = 0;
  for (; i + 1 < n; ++i, s += 4, d += 3) std::memcpy(d, s, 4);
  for (; i < n; ++i, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

void Row24To32(const PG_RowConverter*, const uint8_t* s, int32_t sx, uint8_t* d, int32_t dx,
               int32_t n) {
  s += 3 * static_cast<size_t>(sx);
  d += 4 * static_cast<size_t>(dx);
  for (int32_t i = 0; i < n; ++i, s += 3, d += 4) {
    uint32_t v = static_cast<uint32_t>(s[0] | (s[1] << 8) | (s[2] << 16));
    std::memcpy(d, &v, 4);  // little-endian: the fourth byte is zero
  }
}

template <int SrcBytes>
void RowDirectTo16(const PG_RowConverter*, const uint8_t* s, int32_t sx, uint8_t* d, int32_t dx,
                   int32_t n) {
  s += SrcBytes * static_cast<size_t>(sx);
  d += 2 * static_cast<size_t>(dx);
  for (int32_t i = 0; i < n; ++i, s += SrcBytes, d += 2) {
    uint16_t v = To555(s[0], s[1], s[2]);
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
  }
}

template <int DstBytes>
void Row16ToDirect(const PG_RowConverter*, const uint8_t* s, int32_t sx, uint8_t* d, int32_t dx,
                   int32_t n) {
  s += 2 * static_cast<size_t>(sx);
  d += DstBytes * static_cast<size_t>(dx);
  for (int32_t i = 0; i < n; ++i, s += 2, d += DstBytes) {
    uint32_t v = static_cast<uint32_t>(s[0] | (s[1] << 8));
    d[0] = static_cast<uint8_t>(Widen5(v & 31));
    d[1] = static_cast<uint8_t>(Widen5((v >> 5) & 31));
    d[2] = static_cast<uint8_t>(Widen5((v >> 10) & 31));
    if (DstBytes == 4) d[3] = 0;
  }
}

template <int DstBytes>
void RowIndexed(const PG_RowConverter* conv, const uint8_t* s, int32_t sx, uint8_t* d, int32_t dx,
                int32_t n) {
  s += sx;
  d += DstBytes * static_cast<size_t>(dx);
  const uint32_t* t = conv->table;
  for (int32_t i = 0; i < n; ++i, d += DstBytes) {
    uint32_t v = t[s[i]];
    if (DstBytes == 4) {
      std::memcpy(d, &v, 4);  // table values have a zero top byte
    } else {
      d[0] = static_cast<uint8_t>(v);
      if (DstBytes > 1) d[1] = static_cast<uint8_t>(v >> 8);
      if (DstBytes > 2) d[2] = static_cast<uint8_t>(v >> 16);
    }
  }
}

}  // namespace

bool pg_FindRowConverter(const PG_Surface* src, const PG_Surface* dst, PG_RowConverter* out) {
  if (!src || !dst || !out || src->mono || dst->mono) return false;
  int sb = src->bitsPerPixel, db = dst->bitsPerPixel;
  if (sb == 8) {
    for (uint32_t i = 0; i < 256; ++i)
      out->table[i] = PG_ColorToValue(dst, PG_ValueToColor(src, i));
    switch (db) {
      case 8: out->proc = RowIndexed<1>; return true;
      case 16: out->proc = RowIndexed<2>; return true;
      case 24: out->proc = RowIndexed<3>; return true;
      case 32: out->proc = RowIndexed<4>; return true;
      default: return false;
    }
  }
  switch (sb * 100 + db) {
    case 3224: out->proc = Row32To24; return true;
    case 2432: out->proc = Row24To32; return true;
    case 3216: out->proc = RowDirectTo16<4>; return true;
    case 2416: out->proc = RowDirectTo16<3>; return true;
    case 1624: out->proc = Row16ToDirect<3>; return true;
    case 1632: out->proc = Row16ToDirect<4>; return true;
    default: return false;
  }
}
