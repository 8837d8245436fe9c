// transform.cpp: a pixel map transformed by the linear part of a Matrix3.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/pixmapcopy.h"
#include "qor_common/gdi/pixmap/pixmapinternal.h"
#include "qor_common/gdi/pixmap/resample.h"

namespace {

// Rounds half away from zero, as device coordinates are rounded.
double RoundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// Fills one destination pixel by nearest selection; samples of 0 are left
// out (32-bit maps are interpolated, never come here).
void NearestPixel(const PMPixels& s, int32_t sx, int32_t sy, const PMPixels& d, int32_t dx,
                  int32_t dy) {
  const uint8_t* srow = s.Row(sy);
  uint8_t* drow = d.Row(dy);
  if (s.pixelSize == 1) {
    // Bits run from the top down: sx 10 reads byte 1, shift 5. The OR can only set bits, so a 0
    // sample leaves the destination as it was.
    if ((srow[sx >> 3] >> (7 - (sx & 7))) & 1) drow[dx >> 3] |= static_cast<uint8_t>(0x80 >> (dx & 7));
    return;
  }
  int bpp = s.pixelSize / 8;
  const uint8_t* sp = srow + static_cast<int64_t>(sx) * bpp;
  bool zero = true;
  // The whole pixel is tested, so a 24-bit pixel with one non-zero byte is still copied in full.
  for (int b = 0; b < bpp; ++b) zero = zero && sp[b] == 0;
  if (!zero) std::memcpy(drow + static_cast<int64_t>(dx) * bpp, sp, static_cast<size_t>(bpp));
}

// Interpolates every byte of one pixel (1, 3 or 4 bytes), writing only
// that pixel's bytes.
void BilinearPixel(const PMPixels& s, int32_t sw, int32_t sh, double px, double py,
                   const PMPixels& d, int32_t dx, int32_t dy) {
  int bpp = s.pixelSize / 8;
  // The caller passes positions less half a pixel, so they can reach -0.5; clamping holds the
  // first row and column unblended and keeps the casts below from giving a negative index.
  px = std::max(px, 0.0);
  py = std::max(py, 0.0);
  int32_t x0 = static_cast<int32_t>(px), y0 = static_cast<int32_t>(py);
  double fx = px - x0, fy = py - y0;
  const uint8_t* r0 = s.Row(y0);
  const uint8_t* r1 = y0 + 1 < sh ? s.Row(y0 + 1) : nullptr;
  bool hasX1 = x0 + 1 < sw;
  uint8_t* dp = d.Row(dy) + static_cast<int64_t>(dx) * bpp;
  for (int c = 0; c < bpp; ++c) {
    int a = r0[x0 * bpp + c];
    // A neighbour past the right or bottom edge counts as 255: with fx 0.25 and fy 0, a
    // last-column byte of 100 becomes 0.75 * 100 + 0.25 * 255 = 138.75, stored as 138.
    int b = hasX1 ? r0[(x0 + 1) * bpp + c] : 255;
    int cc = r1 ? r1[x0 * bpp + c] : 255;
    int e = r1 && hasX1 ? r1[(x0 + 1) * bpp + c] : 255;
    double v = (a == b && b == cc && cc == e)
                   ? a
                   : (1 - fx) * (1 - fy) * a + fx * (1 - fy) * b + (1 - fx) * fy * cc + fx * fy * e +
                         1e-7;  // keeps exact results from truncating one below
    dp[c] = static_cast<uint8_t>(v);
  }
}

}  // namespace

// Walks the destination and maps each pixel back through the inverse, so enlarging leaves no gaps.
// The error returns ahead of the pixel loop leave *pm as it was.
int PM_TransformPixMap(PixMap* pm, const Matrix3* m, bool copyBack) {
  PixMapRecord* s = pm ? PM_Record(*pm) : nullptr;
  if (!s || !m) return kErrRasterArg;
  if (!s->data || !SL_HandleData(s->data)) return kErrMemory;
  Matrix3 inv;
  if (!MTX_InvertLinear3(&inv, m)) return kErrRasterArg;

  const int32_t sw = s->bounds.right - s->bounds.left, sh = s->bounds.bottom - s->bounds.top;
  // Bounding box of the transformed rectangle centred on the origin.
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (int k = 0; k < 4; ++k) {
    double x = (k & 1) ? sw / 2.0 : -sw / 2.0;
    double y = (k & 2) ? sh / 2.0 : -sh / 2.0;
    // Points are row vectors, and m[6] and m[7] are not read. A 5 x 3 map under {0, 1, 0, -1, 0,
    // 0, 0, 0, 1} has tx of -1.5 to 1.5 and ty of -2.5 to 2.5, giving 3 x 5.
    double tx = x * m->m[0] + y * m->m[3], ty = x * m->m[1] + y * m->m[4];
    minX = std::min(minX, tx);
    maxX = std::max(maxX, tx);
    minY = std::min(minY, ty);
    maxY = std::max(maxY, ty);
  }
  double ew = RoundAway(maxX - minX), eh = RoundAway(maxY - minY);
  // Written as a negated test so that NaN is refused too; the casts below then stay within
  // int32_t.
  if (!(ew < 1e9 && eh < 1e9)) return kErrMemory;
  const int32_t dw = std::max<int32_t>(1, static_cast<int32_t>(ew));
  const int32_t dh = std::max<int32_t>(1, static_cast<int32_t>(eh));

  PixMap made = nullptr;
  int err = PM_NewPixMap(&made, s->pixelType, Rect{0, 0, dh, dw}, nullptr);
  if (err) return err;
  PixMapRecord* d = PM_Record(made);
  s = PM_Record(*pm);  // the handle data may have moved
  ColorTable table = nullptr;
  err = CT_DuplicateColorTable(s->colorTable, &table);
  if (err) {
    PM_DisposePixMap(&made);
    return err;
  }
  if (table) PM_SetColorTable(table, made);
  d->transparency = s->transparency;

  PMPixels sp{static_cast<uint8_t*>(SL_HandleData(s->data)), s->rowBytes, s->pixelSize};
  PMPixels dp{static_cast<uint8_t*>(SL_HandleData(d->data)), d->rowBytes, d->pixelSize};
  // Indexed samples are positions in a color table, where a blend of two would name an unrelated
  // color, so they take the nearest path.
  const bool bilinear = s->pixelType == kPixelTypeGray || s->pixelType == kPixelTypeRGB24 ||
                        s->pixelType == kPixelTypeARGB32;
  // Pixel centres are mapped: destination pixel (j, i) covers [j, j + 1).
  for (int32_t i = 0; i < dh; ++i) {
    double oy = i + 0.5 - dh / 2.0;
    for (int32_t j = 0; j < dw; ++j) {
      // Halving 8 columns to 4: j 0 gives ox -1.5, and x = -1.5 * 2 + 4 = 1, so source column 1 is
      // picked.
      double ox = j + 0.5 - dw / 2.0;
      double x = ox * inv.m[0] + oy * inv.m[3] + sw / 2.0;
      double y = ox * inv.m[1] + oy * inv.m[4] + sh / 2.0;
      // Destination pixels that fall outside the source, such as the corners of a slanted result,
      // are not written.
      if (!(x >= 0 && y >= 0 && x < sw && y < sh)) continue;
      if (bilinear)
        BilinearPixel(sp, sw, sh, x - 0.5, y - 0.5, dp, j, i);
      else
        NearestPixel(sp, static_cast<int32_t>(x), static_cast<int32_t>(y), dp, j, i);
    }
  }

  if (!copyBack) {
    // The old map goes only once the new one is complete; other copies of the old handle are
    // invalid from here.
    PM_DisposePixMap(pm);
    *pm = made;
    return kNoErr;
  }
  Rect from = d->bounds;
  // Centres the result: 4 columns in a map of 8 start at offset 2. A larger result gets a negative
  // offset and overhangs the map.
  Rect to{(sh - dh) / 2 + s->bounds.top, (sw - dw) / 2 + s->bounds.left, 0, 0};
  to.bottom = to.top + dh;
  to.right = to.left + dw;
  err = PM_CopyPixMap(made, *pm, &from, &to, kPMModeCopy);
  PM_DisposePixMap(&made);
  return err;
}
