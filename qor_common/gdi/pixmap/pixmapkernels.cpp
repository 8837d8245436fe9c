// pixmapkernels.cpp: fill, invert, stretch and transfer kernels, and the
// ordered-dither thresholds.
#include <cmath>
#include <cstring>
#include <vector>

#include "qor_common/gdi/pixmap/bitfields.h"
#include "qor_common/gdi/pixmap/pixmapcopy.h"
#include "qor_common/gdi/pixmap/pixmapinternal.h"
#include "platform/tick/ptick.h"

namespace {

// ---- transfer operations ------------------------------------------------------
// Each combines n source bytes into n destination bytes. The loops are kept
// plain so that the compiler can vectorise them.
using ByteOp = void (*)(const uint8_t* s, uint8_t* d, size_t n);

#define QOR_BYTE_OP(name, expr)                                   \
  void name(const uint8_t* s, uint8_t* d, size_t n) {             \
    for (size_t i = 0; i < n; ++i) {                              \
      uint8_t S = s[i], D = d[i];                                 \
      d[i] = static_cast<uint8_t>(expr);                          \
    }                                                             \
  }

void OpCopy(const uint8_t* s, uint8_t* d, size_t n) { std::memmove(d, s, n); }
void OpNotCopy(const uint8_t* s, uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~s[i]);
}
QOR_BYTE_OP(OpAnd, D & S)
QOR_BYTE_OP(OpOr, D | S)
QOR_BYTE_OP(OpXor, D ^ S)
QOR_BYTE_OP(OpAndNot, D & ~S)
QOR_BYTE_OP(OpOrNot, D | ~S)
QOR_BYTE_OP(OpXorNot, D ^ ~S)
QOR_BYTE_OP(OpSrcAndNotDst, S & ~D)
QOR_BYTE_OP(OpSrcOrNotDst, S | ~D)
QOR_BYTE_OP(OpSrcXorNotDst, S ^ ~D)
QOR_BYTE_OP(OpNor, ~S & ~D)
QOR_BYTE_OP(OpNand, ~S | ~D)
#undef QOR_BYTE_OP

ByteOp OpFor(int op) {
  switch (op) {
    case kPMModeCopy: case kPMModeCopy2: return OpCopy;
    case kPMModeAnd: return OpAnd;
    case kPMModeOr: return OpOr;
    case kPMModeXor: case kPMModeXor2: return OpXor;
    case kPMModeNotCopy: return OpNotCopy;
    case kPMModeAndNot: return OpAndNot;
    case kPMModeOrNot: return OpOrNot;
    case kPMModeXorNot: return OpXorNot;
    case kPMModeSrcAndNotDst: return OpSrcAndNotDst;
    case kPMModeSrcOrNotDst: return OpSrcOrNotDst;
    case kPMModeSrcXorNotDst: return OpSrcXorNotDst;
    case kPMModeNor: return OpNor;
    case kPMModeNand: return OpNand;
    default: return nullptr;
  }
}

// 4 x 4 matrix of the two-level ordered dither.
constexpr int kDither4[4][4] = {{0, 14, 3, 13}, {11, 5, 8, 6}, {12, 2, 15, 1}, {7, 9, 4, 10}};

// Painting order of one direction of a stretch: for every destination
// position (from 0 at the unclipped destination edge) the source position
// (from 0 at the source edge).
std::vector<int32_t> StretchMap(int32_t srcSize, int32_t dstSize, bool rows) {
  std::vector<int32_t> map(static_cast<size_t>(dstSize), 0);
  if (dstSize <= srcSize) {
    float scale = static_cast<float>(srcSize) / static_cast<float>(dstSize);
    for (int32_t i = 0; i < dstSize; ++i) {
      float v = static_cast<float>(i) * scale;
      int32_t s = rows ? static_cast<int32_t>(v + 0.505f) : static_cast<int32_t>(std::floor(v));
      map[static_cast<size_t>(i)] = s < srcSize ? s : srcSize - 1;
    }
    return map;
  }
  float f = static_cast<float>(dstSize) / static_cast<float>(srcSize);
  // Each source sample is painted over its span; later samples overwrite.
  for (int32_t s = 0; s < srcSize; ++s) {
    int32_t from, to;
    if (rows) {
      from = static_cast<int32_t>(static_cast<float>(s) * f + 0.505f);
      to = static_cast<int32_t>(static_cast<float>(s + 1) * f + 0.505f);
    } else {
      from = static_cast<int32_t>(std::floor(static_cast<float>(s) * f));
      to = from + static_cast<int32_t>(std::ceil(f));
    }
    if (from < 0) from = 0;
    if (to > dstSize) to = dstSize;
    for (int32_t i = from; i < to; ++i) map[static_cast<size_t>(i)] = s;
  }
  return map;
}

}  // namespace

bool PM_TransferOpExists(int op) { return OpFor(op) != nullptr; }

void PM_TransferRow(const uint8_t* srcRow, int32_t srcX, uint8_t* dstRow, int32_t dstX,
                    int32_t width, int pixelSize, int op) {
  ByteOp f = OpFor(op);
  if (!f || width <= 0) return;
  if (pixelSize != 1) {
    size_t bpp = static_cast<size_t>(pixelSize / 8);
    f(srcRow + srcX * bpp, dstRow + dstX * bpp, width * bpp);
    return;
  }
  if (f == OpCopy) {
    BIT_CopyBits(dstX, srcRow, srcX, dstRow, width);
    return;
  }
  // Bring the source bits to the destination's phase, combine whole bytes
  // of a copy of the destination, then put back only the addressed bits.
  int phase = dstX & 7;
  size_t nbytes = static_cast<size_t>((phase + width + 7) >> 3);
  uint8_t stackS[256], stackD[256];
  std::vector<uint8_t> heap;
  uint8_t* ts = stackS;
  uint8_t* td = stackD;
  if (nbytes > sizeof stackS) {
    heap.resize(2 * nbytes);
    ts = heap.data();
    td = heap.data() + nbytes;
  }
  ts[0] = 0;
  ts[nbytes - 1] = 0;
  BIT_CopyBits(phase, srcRow, srcX, ts, width);
  std::memcpy(td, dstRow + (dstX >> 3), nbytes);
  f(ts, td, nbytes);
  BIT_CopyBits(dstX, td, phase, dstRow, width);
}

void PM_FillBits(uint8_t* data, int32_t top, int32_t left, int32_t bottom, int32_t right,
                 int32_t rowBytes, int pixelSize, uint32_t fillValue) {
  if (!data || top >= bottom || left >= right) return;
  uint8_t word[4];
  std::memcpy(word, &fillValue, 4);  // memory byte order
  int32_t width = right - left;
  for (int32_t y = top; y < bottom; ++y) {
    // A row of a large picture takes long enough to look at the clock.
    PTK_TickNow();
    uint8_t* row = data + static_cast<int64_t>(y) * rowBytes;
    switch (pixelSize) {
      case 1:
        if (fillValue) BIT_SetBits(row, left, width);
        else BIT_ClearBits(row, left, width);
        break;
      case 8: std::memset(row + left, word[0], static_cast<size_t>(width)); break;
      case 16:
        for (int32_t x = left; x < right; ++x) {
          row[2 * x] = word[0];
          row[2 * x + 1] = word[1];
        }
        break;
      case 24:
        for (int32_t x = left; x < right; ++x) std::memcpy(row + 3 * x, word + 1, 3);
        break;
      case 32:
        for (int32_t x = left; x < right; ++x) std::memcpy(row + 4 * x, word, 4);
        break;
      default: return;
    }
  }
}

void PM_CopySurfaceRow(const uint8_t* src, uint8_t* dst, int32_t width, int dstPixelSize) {
  if (width <= 0) return;
  // A surface word read little-endian is 0xXXRRGGBB; byte-swapped it is
  // 0xBBGGRRXX, whose memory bytes are XX RR GG BB.
  if (dstPixelSize == 32) {
    for (int32_t i = 0; i < width; ++i) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      v = __builtin_bswap32(v & 0x00FFFFFFu);
      std::memcpy(dst + 4 * i, &v, 4);
    }
  } else if (dstPixelSize == 24) {
    // Four bytes stored per pixel (red, green, blue and a zero the next
    // pixel overwrites); the last pixel stores its three alone, so that
    // nothing past the row is touched.
    int32_t i = 0;
    for (; i + 1 < width; ++i) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      v = __builtin_bswap32(v) >> 8;
      std::memcpy(dst + 3 * i, &v, 4);
    }
    // Read whole before writing: in place, the last pixel's bytes can
    // overlap its own source.
    const uint8_t blue = src[4 * i], green = src[4 * i + 1], red = src[4 * i + 2];
    dst[3 * i] = red;
    dst[3 * i + 1] = green;
    dst[3 * i + 2] = blue;
  }
}

int PM_TakeSurfacePixels(PixMap pm, int pixelType) {
  PixMapRecord* r = PM_Record(pm);
  if (!r || !r->data || !SL_HandleData(r->data) || r->pixelSize != 32 ||
      (pixelType != kPixelTypeRGB24 && pixelType != kPixelTypeARGB32))
    return kErrRasterArg;
  const int pixelSize = PM_PixelSizeOfType(pixelType);
  int32_t rowBytes = 0, dataBytes = 0;
  const int err = PM_ComputeDataSize(pixelSize, r->bounds, &rowBytes, &dataBytes);
  if (err) return err;
  const int32_t width = PM_RectWidth(r->bounds), height = PM_RectHeight(r->bounds);
  const int64_t used = int64_t{width} * (pixelSize / 8);
  uint8_t* bits = static_cast<uint8_t*>(SL_HandleData(r->data));
  // Rows get no longer, so row y is written at or before where it is read.
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = bits + int64_t{y} * rowBytes;
    PM_CopySurfaceRow(bits + int64_t{y} * r->rowBytes, out, width, pixelSize);
    std::memset(out + used, 0, static_cast<size_t>(rowBytes - used));
  }
  // A block that cannot shrink stays larger, which every reader allows.
  if (dataBytes < SL_GetHandleSize(r->data)) SL_SetHandleSize(r->data, dataBytes);
  r->rowBytes = rowBytes;
  r->pixelSize = static_cast<int16_t>(pixelSize);
  r->pixelType = static_cast<int16_t>(pixelType);
  return kNoErr;
}

void PM_InvertBits(uint8_t* data, const Rect& rect, int32_t rowBytes, int pixelSize) {
  if (!data || PM_RectEmpty(rect)) return;
  int32_t width = PM_RectWidth(rect);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    uint8_t* row = data + static_cast<int64_t>(y) * rowBytes;
    switch (pixelSize) {
      case 1: {
        // Invert through a field-sized window at a time.
        for (int32_t done = 0; done < width;) {
          int32_t n = width - done < 32 ? width - done : 32;
          uint32_t v = BIT_GetBits(n, rect.left + done, row);
          BIT_PutBits(row, ~v, n, rect.left + done);
          done += n;
        }
        break;
      }
      case 8:
      case 24: {
        int bpp = pixelSize / 8;
        uint8_t* p = row + static_cast<int64_t>(rect.left) * bpp;
        for (int32_t i = 0; i < width * bpp; ++i) p[i] = static_cast<uint8_t>(~p[i]);
        break;
      }
      case 16:
        for (int32_t x = rect.left; x < rect.right; ++x)
          PM_WriteWord16(row + 2 * x, PM_ReadWord16(row + 2 * x) ^ kPMWhite16);
        break;
      case 32:
        for (int32_t x = rect.left; x < rect.right; ++x) {
          uint8_t* p = row + 4 * x;
          p[1] = static_cast<uint8_t>(~p[1]);
          p[2] = static_cast<uint8_t>(~p[2]);
          p[3] = static_cast<uint8_t>(~p[3]);
        }
        break;
      default: return;
    }
  }
}

void PM_StretchBits(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes,
                    int pixelSize, const Rect& srcRect, const Rect& dstRect, const Rect& dstClip) {
  if (!src || !dst || PM_RectEmpty(srcRect) || PM_RectEmpty(dstRect)) return;
  if (pixelSize != 1 && pixelSize != 8 && pixelSize != 16 && pixelSize != 24 && pixelSize != 32)
    return;
  Rect clipped = PM_Intersect(dstRect, dstClip);
  if (PM_RectEmpty(clipped)) return;
  std::vector<int32_t> cols = StretchMap(PM_RectWidth(srcRect), PM_RectWidth(dstRect), false);
  std::vector<int32_t> rows = StretchMap(PM_RectHeight(srcRect), PM_RectHeight(dstRect), true);
  int bpp = pixelSize / 8;
  int32_t prevSrcRow = -1;
  uint8_t* prevDstRow = nullptr;
  for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
    int32_t sy = srcRect.top + rows[static_cast<size_t>(y - dstRect.top)];
    const uint8_t* srow = src + static_cast<int64_t>(sy) * srcRowBytes;
    uint8_t* drow = dst + static_cast<int64_t>(y) * dstRowBytes;
    if (sy == prevSrcRow) {
      // Same source row as the previous destination row: repeat that row.
      if (pixelSize == 1)
        BIT_CopyBits(clipped.left, prevDstRow, clipped.left, drow, PM_RectWidth(clipped));
      else
        std::memcpy(drow + static_cast<int64_t>(clipped.left) * bpp,
                    prevDstRow + static_cast<int64_t>(clipped.left) * bpp,
                    static_cast<size_t>(PM_RectWidth(clipped)) * bpp);
      continue;
    }
    if (pixelSize == 1) {
      BIT_ClearBits(drow, clipped.left, PM_RectWidth(clipped));
      for (int32_t x = clipped.left; x < clipped.right; ++x) {
        int32_t sx = srcRect.left + cols[static_cast<size_t>(x - dstRect.left)];
        if ((srow[sx >> 3] >> (7 - (sx & 7))) & 1) drow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else {
      for (int32_t x = clipped.left; x < clipped.right; ++x) {
        int32_t sx = srcRect.left + cols[static_cast<size_t>(x - dstRect.left)];
        std::memcpy(drow + static_cast<int64_t>(x) * bpp, srow + static_cast<int64_t>(sx) * bpp,
                    static_cast<size_t>(bpp));
      }
    }
    prevSrcRow = sy;
    prevDstRow = drow;
  }
}

int PM_BilevelThreshold(int32_t x, int32_t y) {
  unsigned ux = static_cast<unsigned>(x) & 15, uy = static_cast<unsigned>(y) & 15;
  unsigned xy = ux ^ uy;
  int t = 0;
  for (int b = 0; b < 4; ++b) {
    t = (t << 1) | ((xy >> b) & 1);
    t = (t << 1) | ((uy >> b) & 1);
  }
  return t;
}

int PM_StepThreshold(double step, int32_t x, int32_t y) {
  unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
  double v = step * kDither4[uy & 3][ux & 3] / 16.0 +
             step * kDither4[(uy >> 2) & 3][(ux >> 2) & 3] / 32.0 + 0.5;
  return static_cast<int>(std::floor(v));
}
