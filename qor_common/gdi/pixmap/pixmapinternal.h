// pixmapinternal.h: pieces shared by the copy, conversion and resampling
// sources of this folder. Not for use outside qor_common/gdi/pixmap.
#pragma once

#include <cstdint>

#include "qor_common/gdi/pixmap/pixmap.h"

// A view of pixel rows: where they are, how long a row is, and the depth.
struct PMPixels {
  uint8_t* bits;
  int32_t rowBytes;
  int pixelSize;
  uint8_t* Row(int32_t y) const { return bits + static_cast<int64_t>(y) * rowBytes; }
};

inline bool PM_RectEmpty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }
inline int32_t PM_RectWidth(const Rect& r) { return r.right - r.left; }
inline int32_t PM_RectHeight(const Rect& r) { return r.bottom - r.top; }
inline Rect PM_Intersect(const Rect& a, const Rect& b) {
  return Rect{a.top > b.top ? a.top : b.top, a.left > b.left ? a.left : b.left,
              a.bottom < b.bottom ? a.bottom : b.bottom, a.right < b.right ? a.right : b.right};
}
inline Rect PM_OffsetRect(const Rect& r, int32_t dx, int32_t dy) {
  return Rect{r.top + dy, r.left + dx, r.bottom + dy, r.right + dx};
}

// Combines width pixels of one source row into one destination row with
// transfer operation op (the low 6 bits of a mode word). 1-bit rows start at
// the given bit columns; other depths at the given pixel columns. Operations
// that do nothing leave the row alone.
void PM_TransferRow(const uint8_t* srcRow, int32_t srcX, uint8_t* dstRow, int32_t dstX,
                    int32_t width, int pixelSize, int op);

// True when the operation changes the destination at all.
bool PM_TransferOpExists(int op);

// Converts the pixels of srcRect (data coordinates) into dstRect (same size) of
// another depth, or maps 8-bit indices into another table. srcTable is needed
// for 8-bit sources; dstTable (may be 0) is the table the destination's indices
// refer to. A table the conversion had to make (1- or 8-bit destination without
// table) is returned in *madeTable (0 otherwise), owned by the caller. The
// dither pattern takes the position (ditherX, ditherY) at the rectangle's first
// pixel. Returns 0, kErrRasterArg for a missing source table or an unsupported
// pair, kErrMemory.
int PM_ConvertPixels(const PMPixels& src, const Rect& srcRect, ColorTable srcTable,
                     const PMPixels& dst, const Rect& dstRect, ColorTable dstTable, bool dither,
                     int32_t ditherX, int32_t ditherY, ColorTable* madeTable);

// True when dstTable is the standard 256-entry grey ramp (entry k = 255 - k),
// for which a grey value v has index 255 - v.
bool PM_IsStandardGrayRamp(ColorTable table);
