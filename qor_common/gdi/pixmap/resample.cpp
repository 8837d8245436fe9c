// resample.cpp: the area filter, bilinear and nearest resampling.
#include "base/qorassert.h"
#include "qor_common/gdi/pixmap/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qor_common/gdi/pixmap/pixmapinternal.h"
#include "platform/tick/ptick.h"

namespace {

// Sizes such as 2 and 4 must be stopped here, because Sample treats whatever it has no case for as
// 32-bit data and would read far past the row.
bool ValidSize(int s) { return s == 1 || s == 8 || s == 16 || s == 24 || s == 32; }

// Expands width pixels of a 1- or 8-bit row to one byte each.
void ExpandRow(const uint8_t* row, int32_t x0, int32_t width, int pixelSize, uint8_t* out) {
  if (pixelSize == 8) {
    // At one byte per pixel, x0 is also the byte offset into the row.
    std::memcpy(out, row + x0, static_cast<size_t>(width));
    return;
  }
  for (int32_t i = 0; i < width; ++i) {
    int32_t x = x0 + i;
    // Pixels are packed from the high bit down: x = 10 is read from byte 1 with a shift of 5.
    out[i] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
  }
}

// The smooth 1- or 8-bit to 8-bit case.
void AreaFilter(const Rect& dstRect, const Rect& srcRect, const uint8_t* srcData,
                int32_t srcRowBytes, int srcPixelSize, uint8_t* dstData, int32_t dstRowBytes,
                const Rect& clip) {
  const int32_t sw = PM_RectWidth(srcRect), sh = PM_RectHeight(srcRect);
  const int32_t dw = PM_RectWidth(dstRect), dh = PM_RectHeight(dstRect);
  // Adding 1 to both sides makes the scale slightly different from the plain ratio used for
  // bilinear and nearest: 9 columns into 4 give 5 / 10 = 0.5, not 0.444. It must stay the scale
  // given to PM_FilterContribution, since the ring size below is derived from it too.
  const double scaleX = (dw + 1.0) / (sw + 1.0);
  const double scaleY = (dh + 1.0) / (sh + 1.0);

  // Column weights are the same for each output row, so they are computed once; row weights are
  // computed as each row comes up.
  std::vector<PMFilterContribution> across(static_cast<size_t>(dw));
  for (int32_t p = 0; p < dw; ++p) PM_FilterContribution(p, scaleX, sw, &across[static_cast<size_t>(p)]);

  // Ring of expanded input rows, each tagged with the row it holds.
  const double widthY = std::max(1.0 / scaleY, 1.0);
  // One output row needs fewer than 2 * widthY + 1 consecutive input rows, so with this many slots
  // no two of them share i % ringSize. A scaleY of 0.5 gives widthY 2 and 7 slots. A smaller ring
  // could overwrite a row that the next output row still needs.
  const int32_t ringSize = static_cast<int32_t>(std::ceil(2.0 * widthY)) + 3;
  std::vector<uint8_t> ring(static_cast<size_t>(ringSize) * sw);
  std::vector<int32_t> tags(static_cast<size_t>(ringSize), -1);
  // Weights add up to 16384, so a column total peaks at 255 * 16384 = 4177920, well within 32
  // bits.
  std::vector<int32_t> acc(static_cast<size_t>(sw));
  std::vector<uint8_t> out(static_cast<size_t>(dw));
  PMFilterContribution down;

  Rect visible = PM_Intersect(dstRect, clip);
  for (int32_t p = 0; p < dh; ++p) {
    PTK_Tick();
    int32_t y = dstRect.top + p;
    // Skipped rows leave the ring alone; the tags, not the order of rows, decide what has to be
    // expanded again.
    if (y < visible.top || y >= visible.bottom) continue;
    PM_FilterContribution(p, scaleY, sh, &down);
    std::fill(acc.begin(), acc.end(), 0);
    for (int32_t i = down.first; i < down.end; ++i) {
      int32_t slot = i % ringSize;
      uint8_t* cached = ring.data() + static_cast<size_t>(slot) * sw;
      // Neighbouring output rows overlap in their inputs when shrinking, so a matching tag saves
      // expanding the same row twice.
      if (tags[static_cast<size_t>(slot)] != i) {
        if (i < sh)
          ExpandRow(srcData + static_cast<int64_t>(srcRect.top + i) * srcRowBytes, srcRect.left,
                    sw, srcPixelSize, cached);
        else
          std::memset(cached, 0, static_cast<size_t>(sw));
        tags[static_cast<size_t>(slot)] = i;
      }
      int32_t w = down.weights[static_cast<size_t>(i - down.first)];
      for (int32_t x = 0; x < sw; ++x) acc[static_cast<size_t>(x)] += cached[x] * w;
    }
    for (int32_t q = 0; q < dw; ++q) {
      const PMFilterContribution& c = across[static_cast<size_t>(q)];
      // Half of 1 << 20, for rounding. The totals carry 14 fraction bits, drop 8, then gain 14
      // from the column weight, which leaves 20. Solid 255 gives 4177920 >> 8 = 16320, times 16384
      // = 255 << 20, and comes out as 255 again.
      int64_t sum = 0x80000;
      for (int32_t i = c.first; i < c.end; ++i)
        sum += static_cast<int64_t>(acc[static_cast<size_t>(i)] >> 8) *
               c.weights[static_cast<size_t>(i - c.first)];
      out[static_cast<size_t>(q)] =
          sum < 0 ? 0 : (sum >= 0x10000000 ? 255 : static_cast<uint8_t>(sum >> 20));
    }
    // The destination buffer starts at dstRect's own corner, so it is indexed by p, while the
    // source is addressed by absolute row and column.
    uint8_t* drow = dstData + static_cast<int64_t>(p) * dstRowBytes;
    int32_t from = visible.left - dstRect.left, to = visible.right - dstRect.left;
    std::memcpy(drow + from, out.data() + from, static_cast<size_t>(to - from));
  }
}

// Sample value of component c of the source pixel at (x, y) for
// interpolation: 1 bit 0 or 255, 8 bits the byte, 16 bits the expanded
// 5-bit field, 24 bits byte c, 32 bits byte c + 1.
inline int Sample(const uint8_t* row, int32_t x, int pixelSize, int c) {
  switch (pixelSize) {
    case 1: return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
    case 8: return row[x];
    case 16: {
      // Components 0, 1 and 2 sit at shifts 10, 5 and 0; bit 15 is ignored.
      uint16_t w = PM_ReadWord16(row + 2 * x);
      return PM_Expand5((w >> (10 - 5 * c)) & 31);
    }
    case 24: return row[3 * x + c];
    default: return row[4 * x + c + 1];
  }
}

}  // namespace

void PM_FilterContribution(int32_t p, double scale, int32_t inSize, PMFilterContribution* out) {
  QOR_ASSERT(inSize > 0);
  // Half the width of the tent. When shrinking it grows to cover the inputs that merge into one
  // output; when enlarging it stays at 1, so neighbours still blend.
  const double w = std::max(1.0 / scale, 1.0);
  // With scale 0.5, p = 1 and 9 inputs, c is 3 and w is 2, so inputs 1 to 4 get raw weights 0.25,
  // 0.75, 0.75, 0.25 and final weights 2048, 6144, 6144, 2048.
  const double c = (p + 0.5) / scale;
  int32_t first = static_cast<int32_t>(c - w + 0.5);
  int32_t end = static_cast<int32_t>(c + w + 0.5);
  if (first < 0) first = 0;
  if (end > inSize) end = inSize;
  // The caller may pass the same structure again, as AreaFilter does for its rows, so old weights
  // have to go first.
  out->weights.clear();
  double total = 0;
  std::vector<double> raw;
  for (int32_t i = first; i < end; ++i) {
    double t = std::fabs((i + 0.5 - c) / w);
    double v = t < 1.0 ? 1.0 - t : 0.0;
    raw.push_back(v);
    total += v;
  }
  // Strong enlargement can push the window past the input: 1 input into 100 outputs has scale
  // 50.5, and the last centre is 1.97, so first and end are both 1. The clamp below then picks
  // input 0.
  if (first >= end || total <= 0) {
    int32_t middle = static_cast<int32_t>(c);
    if (middle >= inSize) middle = inSize - 1;
    if (middle < 0) middle = 0;
    out->first = middle;
    out->end = middle + 1;
    out->weights.assign(1, static_cast<int16_t>(kPMFilterOne));
    return;
  }
  const double norm = kPMFilterOne / total;
  int32_t sum = 0;
  for (double v : raw) {
    int16_t q = static_cast<int16_t>(std::lround(v * norm));
    out->weights.push_back(q);
    sum += q;
  }
  // Rounding each weight can leave the sum a little off, say 16383. The centre input takes the
  // difference, so a flat area keeps its value through the filter.
  int32_t centre = static_cast<int32_t>(c + 0.5);
  if (centre < first) centre = first;
  if (centre >= end) centre = end - 1;
  out->weights[static_cast<size_t>(centre - first)] =
      static_cast<int16_t>(out->weights[static_cast<size_t>(centre - first)] + (kPMFilterOne - sum));
  out->first = first;
  out->end = end;
}

int PM_ResampleRect(const Rect& dstRect, const Rect& srcRect, const uint8_t* srcData,
                    int32_t srcRowBytes, int srcPixelSize, uint8_t* dstData, int32_t dstRowBytes,
                    int dstPixelSize, const Rect& clip, bool smooth) {
  if (!srcData || !dstData || PM_RectEmpty(dstRect) || PM_RectEmpty(srcRect)) return kErrRasterArg;
  if (!ValidSize(srcPixelSize) || !ValidSize(dstPixelSize)) return kErrRasterArg;
  // This has to come before the checks below, which would refuse a smooth request only by its
  // destination size and know nothing of the filter's own scale.
  if (smooth && srcPixelSize <= 8 && dstPixelSize == 8) {
    AreaFilter(dstRect, srcRect, srcData, srcRowBytes, srcPixelSize, dstData, dstRowBytes, clip);
    return kNoErr;
  }
  // Nearest copies raw pixel bytes and has no conversion between sizes.
  if (!smooth && srcPixelSize != dstPixelSize) return kErrRasterArg;
  if (smooth && dstPixelSize == 1) return kErrRasterArg;

  const int32_t sw = PM_RectWidth(srcRect), sh = PM_RectHeight(srcRect);
  const int32_t dw = PM_RectWidth(dstRect), dh = PM_RectHeight(dstRect);
  const double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
  if ((sx < 0.0001 && dw > 1) || (sy < 0.0001 && dh > 1)) return kErrRasterArg;
  // Inverse mapping about the two centres.
  const double scx = (srcRect.left + srcRect.right - 1) / 2.0;
  const double scy = (srcRect.top + srcRect.bottom - 1) / 2.0;
  const double dcx = (dw - 1) / 2.0, dcy = (dh - 1) / 2.0;

  // From here on positions count from the destination buffer's corner, not from dstRect's
  // coordinates.
  Rect visible = PM_OffsetRect(PM_Intersect(dstRect, clip), -dstRect.left, -dstRect.top);
  const int components = dstPixelSize == 8 ? 1 : 3;
  // This is 0 for 1-bit data, whose branch leaves the loop body before bpp is used.
  const int bpp = dstPixelSize / 8;
  for (int32_t i = visible.top; i < visible.bottom; ++i) {
    PTK_Tick();
    uint8_t* drow = dstData + static_cast<int64_t>(i) * dstRowBytes;
    double y = (i - dcy) / sy + scy;
    for (int32_t j = visible.left; j < visible.right; ++j) {
      double x = (j - dcx) / sx + scx;
      if (!smooth) {
        int32_t xs = static_cast<int32_t>(x), ys = static_cast<int32_t>(y);  // truncated
        if (xs < srcRect.left || ys < srcRect.top || xs >= srcRect.right || ys >= srcRect.bottom)
          continue;
        const uint8_t* srow = srcData + static_cast<int64_t>(ys) * srcRowBytes;
        if (srcPixelSize == 1) {
          // Only set bits are written; a clear source bit leaves the destination bit as it was.
          if ((srow[xs >> 3] >> (7 - (xs & 7))) & 1) drow[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
          continue;
        }
        const uint8_t* sp = srow + static_cast<int64_t>(xs) * bpp;
        if (srcPixelSize != 32) {
          bool zero = true;
          for (int b = 0; b < bpp; ++b) zero = zero && sp[b] == 0;
          if (zero) continue;
        }
        std::memcpy(drow + static_cast<int64_t>(j) * bpp, sp, static_cast<size_t>(bpp));
        continue;
      }
      // Bilinear: positions before the first column or row are held there;
      // neighbours beyond the last read 255.
      double px = x < srcRect.left ? srcRect.left : x;
      double py = y < srcRect.top ? srcRect.top : y;
      int32_t x0 = static_cast<int32_t>(std::floor(px)), y0 = static_cast<int32_t>(std::floor(py));
      if (x0 >= srcRect.right || y0 >= srcRect.bottom) continue;
      double fx = px - x0, fy = py - y0;
      const uint8_t* r0 = srcData + static_cast<int64_t>(y0) * srcRowBytes;
      // A null r1 stands for a missing row below, so nothing past srcRect.bottom is read.
      const uint8_t* r1 = y0 + 1 < srcRect.bottom ? r0 + srcRowBytes : nullptr;
      bool hasX1 = x0 + 1 < srcRect.right;
      int v[3];
      for (int c = 0; c < components; ++c) {
        int a = Sample(r0, x0, srcPixelSize, c);
        // At x = 3.25 with column 3 the last one, a sample of 100 blends to 0.75 * 100 + 0.25 *
        // 255 = 138.75 when fy is 0, stored as 138.
        int b = hasX1 ? Sample(r0, x0 + 1, srcPixelSize, c) : 255;
        int cc = r1 ? Sample(r1, x0, srcPixelSize, c) : 255;
        int d = r1 && hasX1 ? Sample(r1, x0 + 1, srcPixelSize, c) : 255;
        if (a == b && b == cc && cc == d) {
          v[c] = a;
        } else {
          // The small bias keeps exact results (equal samples weighted by
          // fractions that add up to 1) from truncating one below.
          v[c] = static_cast<int>((1 - fx) * (1 - fy) * a + fx * (1 - fy) * b +
                                  (1 - fx) * fy * cc + fx * fy * d + 1e-7);
        }
      }
      uint8_t* dp = drow + static_cast<int64_t>(j) * bpp;
      switch (dstPixelSize) {
        case 8: dp[0] = static_cast<uint8_t>(v[0]); break;
        case 16:
          PM_WriteWord16(dp, PM_PackRGB16(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                          static_cast<uint8_t>(v[2])));
          break;
        case 24:
          for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(v[c]);
          break;
        case 32:
          // Byte 0 of a 32-bit pixel is not written and keeps what the buffer held.
          for (int c = 0; c < 3; ++c) dp[c + 1] = static_cast<uint8_t>(v[c]);
          break;
      }
    }
  }
  return kNoErr;
}
