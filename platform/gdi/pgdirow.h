// pgdirow.h: whole-row pixel conversion between surfaces of different
// depths, for plain copies. The blitter's general path reads, converts and
// writes one pixel at a time through the colour of each value; a row
// converter gives the same bytes for a run of pixels in one loop.
//
// Pairs served: 16, 24 and 32 bits among themselves, and 8-bit indexed
// sources to 8 (another colour table), 16, 24 and 32 bits. Anything else
// (monochrome either side, 1-bit sources, direct colour to 8 bits, which
// needs a nearest-colour search, equal depths of 16 bits and more, which
// copy bytes as they are) has none and takes the general path.
//
// Results match the general path bit for bit: 16-bit values are 5-5-5 with
// the top bit clear, widened by repeating their high bits; 32-bit pixels
// get a zero fourth byte; indexed values beyond the colour table read as
// black.
#pragma once

#include <cstdint>

#include "platform/gdi/pgdisurface.h"

struct PG_RowConverter;

// Converts n pixels from pixel sx of the source row to pixel dx of the
// destination row. The rows must not overlap.
using PG_RowConvertProc = void (*)(const PG_RowConverter* conv, const uint8_t* srcRow,
                                   int32_t sx, uint8_t* dstRow, int32_t dx, int32_t n);

struct PG_RowConverter {
  PG_RowConvertProc proc;
  uint32_t table[256];  // destination value of each index (indexed sources)
};

// Fills *out with the converter from src's format to dst's. False when the
// pair has none (see above); *out is then unusable.
bool pg_FindRowConverter(const PG_Surface* src, const PG_Surface* dst, PG_RowConverter* out);

inline void pg_ConvertRow(const PG_RowConverter* conv, const uint8_t* srcRow, int32_t sx,
                          uint8_t* dstRow, int32_t dx, int32_t n) {
  conv->proc(conv, srcRow, sx, dstRow, dx, n);
}
