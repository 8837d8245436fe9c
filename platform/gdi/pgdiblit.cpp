// pgdiblit.cpp: pixel transfers between surfaces: block copies and
// stretches with ternary raster operations, the monochrome colour rules,
// and the device-independent bitmap reads and writes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/pgdiprivate.h"
#include "platform/gdi/pgdirow.h"
#include "platform/tick/ptick.h"

namespace {

// Signed logical rectangles become a normalised device rectangle, a source rectangle and flip
// flags, then go one of two ways: pg_Blit writes into the context's surface, while SinkImage hands
// 32-bit pixels to its sink. PG_BitBlt, PG_PatBlt and PG_SetDIBitsToDevice are narrow forms of the
// two stretch calls. pg_Blit walks the clipped destination rows, fetches source values through
// Converter and combines them under the raster operation. PG_GetDIBits and PG_SetDIBits need no
// context and copy rows with CopyDIBRow. Caller-supplied bits are wrapped in a temporary surface
// that must be disposed before return.
bool RopUsesSource(uint32_t rop) {
  unsigned t = (rop >> 16) & 0xFF;
  // The operation byte is a truth table in which source is worth 2 in the bit number, so entries
  // two apart differ only in source. 0xCC gives 0x33 against 0x00 and needs a source; 0xF0 gives
  // 0x30 against 0x30 and does not.
  return ((t >> 2) & 0x33) != (t & 0x33);
}
bool RopUsesPattern(uint32_t rop) {
  unsigned t = (rop >> 16) & 0xFF;
  // Pattern is worth 4 in the bit number, so the two nibbles are compared: 0xF0 needs a brush,
  // 0xCC does not.
  return ((t >> 4) & 0x0F) != (t & 0x0F);
}

// Tells whether pixel values can move unconverted. Palette indices mean the same colours only
// under identical tables, so up to 8 bits the tables must match too; mono pairs and deeper formats
// skip that test.
bool SameFormat(const PG_Surface* a, const PG_Surface* b) {
  if (a->bitsPerPixel != b->bitsPerPixel || a->mono != b->mono) return false;
  if (a->bitsPerPixel > 8 || a->mono) return true;
  return a->colorCount == b->colorCount &&
         std::memcmp(a->colors, b->colors, sizeof(PG_Quad) * a->colorCount) == 0;
}

// Turns source pixel values into destination pixel values.
struct Converter {
  const PG_Surface* src;
  const PG_Surface* dst;
  enum Kind { Raw, MonoToColor, ColorToMono, Table, Direct } kind;
  uint32_t monoValues[2];
  PG_Color srcBk;
  std::vector<uint32_t> table;  // indexed sources
  uint32_t cacheKey = 0xFFFFFFFF, cacheValue = 0;

  // The order of the tests matters: equal formats win first, so mono to mono copies bits and
  // ignores the context's colours.
  Converter(const PG_Surface* s, const PG_Surface* d, PG_Color textColor, PG_Color bkColor,
            PG_Color srcBkColor)
      : src(s), dst(d), srcBk(srcBkColor) {
    if (SameFormat(s, d)) {
      kind = Raw;
    } else if (s->mono) {
      // A mono source paints black (0) in the text colour, white (1) in
      // the back colour of the destination context.
      kind = MonoToColor;
      monoValues[0] = PG_ColorToValue(d, textColor);
      monoValues[1] = PG_ColorToValue(d, bkColor);
    } else if (d->mono) {
      kind = ColorToMono;
    } else if (s->bitsPerPixel <= 8) {
      kind = Table;
      // Sized by depth, not by colorCount, so each value a pixel can hold has an entry: 4 bits
      // give 16.
      table.resize(static_cast<size_t>(1) << s->bitsPerPixel);
      for (size_t i = 0; i < table.size(); ++i)
        table[i] = PG_ColorToValue(d, PG_ValueToColor(s, static_cast<uint32_t>(i)));
    } else {
      kind = Direct;
    }
  }

  uint32_t operator()(uint32_t v) {
    switch (kind) {
      case Raw: return v;
      case MonoToColor: return monoValues[v & 1];
      // The match must be exact: source pixels in the source's back colour turn white (1), the
      // rest black (0).
      case ColorToMono: return (PG_ValueToColor(src, v) == srcBk) ? 1u : 0u;
      case Table: return table[v];
      case Direct:
        if (v != cacheKey) {
          cacheKey = v;
          cacheValue = PG_ColorToValue(dst, PG_ValueToColor(src, v));
        }
        return cacheValue;
    }
    return v;
  }
};

// Clip runs of device row y within [x0, x1).
template <typename F>
void ForClipRuns(PG_DC* dc, int32_t y, int32_t x0, int32_t x1, F&& f) {
  if (!dc->clip) {
    f(x0, x1);
    return;
  }
  int n = 0;
  const pixman_box32_t* rects = pixman_region32_rectangles(&dc->clip->region, &n);
  for (int i = 0; i < n; ++i) {
    const pixman_box32_t& b = rects[i];
    // pixman keeps rectangles sorted by top edge, so the first one starting below y ends the
    // search. For [10, 50) and rectangles spanning [0, 20) and [30, 40), f gets (10, 20) and then
    // (30, 40).
    if (b.y1 > y) break;
    if (b.y2 <= y) continue;
    int32_t a = std::max(x0, b.x1), e = std::min(x1, b.x2);
    if (a < e) f(a, e);
  }
}

}  // namespace

// Takes dstRect in device coordinates and srcRect in those of the source surface, both normalised,
// with mirroring in the flags. Where the operation reads a source, pixels whose source position
// lies outside src keep their old value.
void pg_Blit(PG_DC* dc, const Rect& dstRect, bool flipX, bool flipY, const PG_Surface* src,
             const Rect& srcRect, PG_Color srcBkColor, uint32_t rop) {
  Rect box;
  if (!pg_DeviceClipBox(dc, &box)) return;
  int32_t dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
  int32_t sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
  if (dw <= 0 || dh <= 0) return;
  bool useSrc = RopUsesSource(rop);
  if (useSrc && (!src || sw <= 0 || sh <= 0)) return;
  PG_Surface* d = dc->surface;
  uint32_t mask = pg_ValueMask(d);
  PG_SpanPaint pat{};
  bool usePat = RopUsesPattern(rop) && pg_BrushPaint(dc, dc->brush, PG_R2_COPYPEN, &pat);
  uint32_t patFg = usePat ? PG_ColorToValue(d, pat.color) : 0;
  uint32_t patBg = usePat ? PG_ColorToValue(d, pat.backColor) : 0;
  // With no source the destination stands in for it, which resolves to Raw, so a null src is not
  // touched.
  Converter conv(useSrc ? src : d, d, dc->textColor, dc->bkColor, srcBkColor);
  bool unscaled = dw == sw && dh == sh && !flipX && !flipY;
  // Plain copies between different depths convert whole rows at once.
  PG_RowConverter rowConv;
  bool byRow = useSrc && unscaled && rop == PG_SRCCOPY && conv.kind != Converter::Raw &&
               pg_FindRowConverter(src, d, &rowConv);
  int32_t ox = dc->surfaceOrigin.x, oy = dc->surfaceOrigin.y;
  int32_t y0 = std::max(dstRect.top, box.top), y1 = std::min(dstRect.bottom, box.bottom);
  int32_t xa = std::max(dstRect.left, box.left), xb = std::min(dstRect.right, box.right);
  if (xa >= xb) return;
  for (int32_t y = y0; y < y1; ++y) {
    PTK_Tick();
    int32_t sy = 0;
    if (useSrc) {
      int64_t i = y - dstRect.top;
      // Samples at the centre of the destination pixel, in 64 bits to keep the product from
      // overflowing. Shrinking 4 rows to 2 reads rows 4 / 4 = 1 and 12 / 4 = 3; stretching 2 rows
      // to 4 reads 0, 0, 1, 1.
      int64_t idx = unscaled ? i : ((2 * i + 1) * sh) / (2 * static_cast<int64_t>(dh));
      if (flipY) idx = sh - 1 - idx;
      sy = static_cast<int32_t>(srcRect.top + idx);
      if (sy < 0 || sy >= src->height) continue;
    }
    ForClipRuns(dc, y, xa, xb, [&](int32_t a, int32_t e) {
      // Fast path: a plain copy between equal formats of whole bytes.
      if (useSrc && unscaled && rop == PG_SRCCOPY && conv.kind == Converter::Raw &&
          d->bitsPerPixel >= 8) {
        // Cuts the run to the columns the source has and shifts the start to match. With
        // srcRect.left = -3, dstRect.left = 10 and a run from 10 to 20, sa = -3 and se = 7, so 7
        // pixels go from source column 0 to x = 13.
        int32_t sa = srcRect.left + (a - dstRect.left), se = sa + (e - a);
        int32_t ca = std::max(sa, 0), ce = std::min(se, src->width);
        if (ca >= ce) return;
        int bpp = d->bitsPerPixel / 8;
        // memmove because src and d may be one surface, where the two ranges of a row can overlap.
        // Byte offsets need whole-byte pixels, so shallower formats take the pixel loop.
        std::memmove(pg_Row(d, y + oy) + static_cast<size_t>(a + (ca - sa) + ox) * bpp,
                     pg_Row(src, sy) + static_cast<size_t>(ca) * bpp,
                     static_cast<size_t>(ce - ca) * bpp);
        return;
      }
      if (byRow) {
        int32_t sa = srcRect.left + (a - dstRect.left), se = sa + (e - a);
        int32_t ca = std::max(sa, 0), ce = std::min(se, src->width);
        if (ca < ce)
          pg_ConvertRow(&rowConv, pg_Row(src, sy), ca, pg_Row(d, y + oy), a + (ca - sa) + ox, ce - ca);
        return;
      }
      for (int32_t x = a; x < e; ++x) {
        uint32_t s = 0;
        if (useSrc) {
          int64_t j = x - dstRect.left;
          int64_t idx = unscaled ? j : ((2 * j + 1) * sw) / (2 * static_cast<int64_t>(dw));
          if (flipX) idx = sw - 1 - idx;
          int32_t sx = static_cast<int32_t>(srcRect.left + idx);
          if (sx < 0 || sx >= src->width) continue;
          s = conv(pg_ReadValue(src, sx, sy));
        }
        uint32_t p = 0;
        // Brush tiles are 8 by 8 and indexed by device position, so neighbouring fills line up
        // whatever their rectangles. In one-bit patterns the top bit is leftmost and a set bit
        // takes the back colour: x = 10 tests bit 7 - 2 = 5.
        if (usePat) {
          if (pat.colorPattern)
            p = PG_ColorToValue(d, pat.colorPattern[(y & 7) * 8 + (x & 7)]);
          else if (pat.patterned)
            p = ((pat.pattern[y & 7] >> (7 - (x & 7))) & 1) ? patBg : patFg;
          else
            p = patFg;
        }
        uint32_t dv = pg_ReadValue(d, x + ox, y + oy);
        // The mask drops bits above the pixel's depth, which inverting operations would otherwise
        // set.
        pg_WriteValue(d, x + ox, y + oy, pg_Rop3(rop, p, s, dv) & mask);
      }
    });
  }
}

namespace {

// Device rectangle of a logical one, normalised; flip flags for negative
// extents.
Rect DeviceRect(PG_DC* dc, int32_t x, int32_t y, int32_t w, int32_t h, bool* flipX, bool* flipY) {
  *flipX = w < 0;
  *flipY = h < 0;
  // Uses 64 bits so that the sums cannot overflow. A negative extent swaps the edges: x = 10 and w
  // = -4 with origin 0 give left 6 and right 10, with flipX set.
  int64_t l = static_cast<int64_t>(x) - dc->windowOrg.x, t = static_cast<int64_t>(y) - dc->windowOrg.y;
  int64_t r = l + w, b = t + h;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // Half the int32 range keeps right - left representable for pg_Blit: 1073741823 - (-1073741824)
  // is exactly 2147483647.
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return Rect{c(t), c(l), c(b), c(r)};
}

// Hands a source area to a sink as 32-bit pixels.
void SinkImage(PG_DC* dc, const Rect& dst, const PG_Surface* src, const Rect& srcRect,
               bool flipX, bool flipY, uint32_t rop) {
  if (!dc->sink->drawImage) return;
  // Only the part of the source inside its surface goes out, the destination
  // cut in proportion: a source rectangle reaching past the surface must not
  // size the pixel buffer.
  int64_t sl = srcRect.left, st = srcRect.top, sr = srcRect.right, sb = srcRect.bottom;
  int64_t cl = std::max<int64_t>(sl, 0), ct = std::max<int64_t>(st, 0);
  int64_t cr = std::min<int64_t>(sr, src->width), cb = std::min<int64_t>(sb, src->height);
  // Past this test sr > sl and sb > st, so the divisions below have nonzero divisors.
  if (cl >= cr || ct >= cb) return;
  int64_t dw = static_cast<int64_t>(dst.right) - dst.left, dh = static_cast<int64_t>(dst.bottom) - dst.top;
  Rect cut = dst;
  // Cuts the destination by the missing share of the source, from the opposite side when flipped.
  // Source columns -10 to 40 on a surface 20 wide, drawn to 0 to 100, keep columns 0 to 20, which
  // land on 20 to 60, or on 40 to 80 when mirrored.
  cut.left = static_cast<int32_t>(dst.left + (flipX ? sr - cr : cl - sl) * dw / (sr - sl));
  cut.right = static_cast<int32_t>(dst.left + (flipX ? sr - cl : cr - sl) * dw / (sr - sl));
  cut.top = static_cast<int32_t>(dst.top + (flipY ? sb - cb : ct - st) * dh / (sb - st));
  cut.bottom = static_cast<int32_t>(dst.top + (flipY ? sb - ct : cb - st) * dh / (sb - st));
  Rect inside{static_cast<int32_t>(ct), static_cast<int32_t>(cl), static_cast<int32_t>(cb),
              static_cast<int32_t>(cr)};
  int32_t w = inside.right - inside.left, h = inside.bottom - inside.top;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Flips are resolved while reading, so the buffer is in destination order and the sink gets
      // no flip flags.
      int32_t sx = inside.left + (flipX ? w - 1 - x : x);
      int32_t sy = inside.top + (flipY ? h - 1 - y : y);
      PG_Color c = PG_GetPixel(src, sx, sy);
      if (src->mono)
        c = (PG_GetPixelValue(src, sx, sy) & 1) ? dc->bkColor : dc->textColor;
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(PG_Blue(c));
      p[1] = static_cast<uint8_t>(PG_Green(c));
      p[2] = static_cast<uint8_t>(PG_Red(c));
    }
  // px is freed on return, so the sink has to finish with it or copy it during the call. The clip
  // is passed on, not applied here.
  dc->sink->drawImage(dc->sinkContext, px.data(), w, h, w * 4, &cut, rop, dc->clip);
}

// Adds surfaceOrigin at once, because pg_Blit reads src in surface coordinates; for the
// destination it adds the origin itself at each access. Fails for a context without a surface,
// such as one that draws to a sink.
bool SourceRect(PG_DC* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, Rect* out,
                bool* flipX, bool* flipY) {
  if (!src || !src->surface) return false;
  Rect r = DeviceRect(src, sx, sy, sw, sh, flipX, flipY);
  r.left += src->surfaceOrigin.x;
  r.right += src->surfaceOrigin.x;
  r.top += src->surfaceOrigin.y;
  r.bottom += src->surfaceOrigin.y;
  *out = r;
  return true;
}

}  // namespace

bool PG_StretchBlt(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, PG_DC* src,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  if (!dst || w == 0 || h == 0) return false;
  bool fx, fy, sfx = false, sfy = false;
  Rect d = DeviceRect(dst, x, y, w, h, &fx, &fy);
  Rect s{0, 0, 0, 0};
  const PG_Surface* surf = nullptr;
  PG_Color srcBk = 0;
  // The source context is looked at only if the operation reads a source, so pattern fills may
  // pass null.
  if (RopUsesSource(rop)) {
    if (!SourceRect(src, sx, sy, sw, sh, &s, &sfx, &sfy)) return false;
    surf = src->surface;
    srcBk = src->bkColor;
  }
  // The sink comes before a surface. An operation without a source still reaches it, with null
  // pixels and zero size.
  if (dst->sink) {
    if (surf)
      SinkImage(dst, d, surf, s, fx != sfx, fy != sfy, rop);
    else if (dst->sink->drawImage)
      dst->sink->drawImage(dst->sinkContext, nullptr, 0, 0, 0, &d, rop, dst->clip);
    return true;
  }
  if (!dst->surface) return false;
  // Flips on both sides cancel: negative w together with negative sw draws unmirrored.
  pg_Blit(dst, d, fx != sfx, fy != sfy, surf, s, srcBk, rop);
  return true;
}

// One w and h serve both sides, so negative extents flip source and destination alike and the copy
// stays unmirrored.
bool PG_BitBlt(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, PG_DC* src, int32_t sx,
               int32_t sy, uint32_t rop) {
  return PG_StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool PG_PatBlt(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
  if (RopUsesSource(rop)) return false;
  return PG_StretchBlt(dst, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
}

// Returns abs(h) once drawing was attempted, not the number of rows touched, so clipping does not
// show in the result. A missing context, zero extent, failed wrap or lack of a drawing target
// gives 0.
int32_t PG_StretchDIBits(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                         int32_t sy, int32_t sw, int32_t sh, const void* bits,
                         const PG_DIBInfo* info, uint32_t rop) {
  if (!dst || w == 0 || h == 0) return 0;
  PG_Surface* s = pg_WrapDIB(bits, info);
  if (!s) return 0;
  bool fx, fy;
  Rect d = DeviceRect(dst, x, y, w, h, &fx, &fy);
  bool sfx = sw < 0, sfy = sh < 0;
  int64_t l = sx, t = sy, r = l + sw, b = t + sh;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  Rect sr{static_cast<int32_t>(t), static_cast<int32_t>(l), static_cast<int32_t>(b),
          static_cast<int32_t>(r)};
  int32_t rows = 0;
  if (dst->sink) {
    SinkImage(dst, d, s, sr, fx != sfx, fy != sfy, rop);
    rows = std::abs(h);
  } else if (dst->surface) {
    // Plain bits have no context of their own, so the destination's back colour decides which
    // pixels turn white on a mono surface.
    pg_Blit(dst, d, fx != sfx, fy != sfy, s, sr, dst->bkColor, rop);
    rows = std::abs(h);
  }
  PG_DisposeSurface(s);
  return rows;
}

int32_t PG_SetDIBitsToDevice(PG_DC* dst, int32_t x, int32_t y, int32_t w, int32_t h,
                             int32_t sx, int32_t sy, const void* bits, const PG_DIBInfo* info) {
  return PG_StretchDIBits(dst, x, y, w, h, sx, sy, w, h, bits, info, PG_SRCCOPY);
}

// ---- bitmap rows to and from descriptions ---------------------------------------------

static void pg_DefaultTable(int32_t bpp, PG_Quad* colors, int32_t* count) {
  if (bpp == 1) {
    colors[0] = {0, 0, 0, 0};
    colors[1] = {255, 255, 255, 0};
    *count = 2;
    return;
  }
  // A 6 x 6 x 6 cube and a grey ramp for the remaining 40 entries.
  int32_t n = 0;
  // The entry for r, g, b is r * 36 + g * 6 + b: levels 1, 2, 3 land at index 51 with red 51,
  // green 102 and blue 153.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        colors[n++] = {static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51),
                       static_cast<uint8_t>(r * 51), 0};
  // The cube took 216 entries, so i runs from 0 to 39 and the greys go 0, 6, 13 and on to 255.
  for (int i = 0; n < 256; ++i, ++n) {
    uint8_t v = static_cast<uint8_t>(i * 255 / 39);
    colors[n] = {v, v, v, 0};
  }
  *count = 256;
}

namespace {

// Copies the first w pixels of row srcY of s to row dstY of d: bytes as they
// are when both have one format, else by the row converter when the pair has
// one, else through colours pixel by pixel.
void CopyDIBRow(const PG_Surface* s, int32_t srcY, PG_Surface* d, int32_t dstY, int32_t w,
                bool sameFormat, const PG_RowConverter* rowConv) {
  if (sameFormat) {
    // Rounds up to whole bytes: 5 pixels of 1 bit need (5 + 7) / 8 = 1 byte, 3 pixels of 4 bits
    // need 2.
    std::memcpy(pg_Row(d, dstY), pg_Row(s, srcY),
                static_cast<size_t>((static_cast<int64_t>(w) * s->bitsPerPixel + 7) / 8));
    return;
  }
  if (rowConv) {
    pg_ConvertRow(rowConv, pg_Row(s, srcY), 0, pg_Row(d, dstY), 0, w);
    return;
  }
  for (int32_t x = 0; x < w; ++x)
    pg_WriteValue(d, x, dstY, PG_ColorToValue(d, PG_ValueToColor(s, pg_ReadValue(s, x, srcY))));
}

}  // namespace

// Null bits ask for a description: info is filled in and the bitmap's height returned. Otherwise
// info's size and depth choose the output format and the result counts the rows copied.
int32_t PG_GetDIBits(PG_Bitmap* bitmap, int32_t startRow, int32_t rows, void* bits,
                     PG_DIBInfo* info) {
  if (!bitmap || !bitmap->surface || !info) return 0;
  PG_Surface* s = bitmap->surface;
  if (!bits) {
    info->width = s->width;
    info->height = -s->height;
    info->bitsPerPixel = s->bitsPerPixel;
    info->colorCount = 0;
    if (s->bitsPerPixel <= 8) {
      info->colorCount = s->colorCount;
      std::memcpy(info->colors, s->colors, sizeof(PG_Quad) * s->colorCount);
    }
    return s->height;
  }
  if (info->width <= 0 || info->height == 0) return 0;
  // The description's table.
  if (info->bitsPerPixel <= 8) {
    // At equal depth the bitmap's own table is handed out, which lets SameFormat hold and the rows
    // go out as raw bytes.
    if (info->bitsPerPixel == s->bitsPerPixel) {
      info->colorCount = s->colorCount;
      std::memcpy(info->colors, s->colors, sizeof(PG_Quad) * s->colorCount);
    } else {
      pg_DefaultTable(info->bitsPerPixel, info->colors, &info->colorCount);
    }
  } else {
    info->colorCount = 0;
  }
  int32_t h = std::abs(info->height);
  // Copied after the table is filled, so the wrapper gets the colours chosen above. Its height is
  // then cut to the rows in the buffer, with the sign kept as the row direction.
  PG_DIBInfo rowsInfo = *info;
  rowsInfo.height = info->height < 0 ? -rows : rows;
  if (rows <= 0 || startRow < 0 || startRow >= h) return 0;
  rows = std::min(rows, h - startRow);
  rowsInfo.height = info->height < 0 ? -rows : rows;
  PG_Surface* d = pg_WrapDIB(bits, &rowsInfo);
  if (!d) return 0;
  // A mono bitmap read at 1 bit per pixel counts as equal even if the wrapped surface is not
  // marked mono.
  bool same = SameFormat(s, d) || (s->mono && d->bitsPerPixel == 1);
  int32_t w = std::min(s->width, d->width);
  PG_RowConverter rowConv;
  const PG_RowConverter* byRow = !same && pg_FindRowConverter(s, d, &rowConv) ? &rowConv : nullptr;
  int32_t done = 0;
  for (int32_t k = 0; k < rows; ++k) {
    // Row k of the buffer is image row startRow + k in the description's
    // order; d's rows are already top first.
    int32_t imageRow = startRow + k;
    // A positive height means bottom row first. With h = 100, startRow = 0 and rows = 10, k = 0
    // copies bitmap row 99 to row 9 of d, and k = 9 copies row 90 to row 0.
    int32_t srcY = info->height < 0 ? imageRow : h - 1 - imageRow;
    int32_t dstY = info->height < 0 ? k : rows - 1 - k;
    if (srcY < 0 || srcY >= s->height) continue;
    CopyDIBRow(s, srcY, d, dstY, w, same, byRow);
    ++done;
  }
  PG_DisposeSurface(d);
  return done;
}

int32_t PG_SetDIBits(PG_Bitmap* bitmap, int32_t startRow, int32_t rows, const void* bits,
                     const PG_DIBInfo* info) {
  if (!bitmap || !bitmap->surface || !bits || !info || rows <= 0 || startRow < 0) return 0;
  PG_Surface* d = bitmap->surface;
  int32_t h = std::abs(info->height);
  // Also refuses a height of 0, since startRow is at least 0 here.
  if (startRow >= h) return 0;
  rows = std::min(rows, h - startRow);
  PG_DIBInfo rowsInfo = *info;
  rowsInfo.height = info->height < 0 ? -rows : rows;
  PG_Surface* s = pg_WrapDIB(bits, &rowsInfo);
  if (!s) return 0;
  bool same = SameFormat(s, d);
  int32_t w = std::min(s->width, d->width);
  PG_RowConverter rowConv;
  const PG_RowConverter* byRow = !same && pg_FindRowConverter(s, d, &rowConv) ? &rowConv : nullptr;
  int32_t done = 0;
  for (int32_t k = 0; k < rows; ++k) {
    int32_t imageRow = startRow + k;
    // Here the bitmap is the side addressed by image row. For startRow = 5 and k = 0, a top-first
    // image writes row 5 and a bottom-up one with h = 100 writes row 94.
    int32_t dstY = info->height < 0 ? imageRow : h - 1 - imageRow;
    int32_t srcY = info->height < 0 ? k : rows - 1 - k;
    if (dstY < 0 || dstY >= d->height) continue;
    CopyDIBRow(s, srcY, d, dstY, w, same, byRow);
    ++done;
  }
  PG_DisposeSurface(s);
  return done;
}

// Blends an unscaled image of blue, green, red and alpha bytes over the surface. The colours must
// not be premultiplied, as mix multiplies them by alpha. A fully clipped image still returns true.
bool PG_DrawAlphaImage(PG_DC* dc, int32_t x, int32_t y, int32_t w, int32_t h,
                       const uint8_t* pixels, int32_t rowBytes) {
  if (!dc || !pixels || w <= 0 || h <= 0) return false;
  if (dc->sink) {
    bool fx, fy;
    Rect d = DeviceRect(dc, x, y, w, h, &fx, &fy);
    if (dc->sink->drawImage)
      dc->sink->drawImage(dc->sinkContext, pixels, w, h, rowBytes, &d, PG_SRCCOPY, dc->clip);
    return true;
  }
  Rect box;
  if (!pg_DeviceClipBox(dc, &box)) return true;
  PG_Surface* s = dc->surface;
  int32_t dx0 = x - dc->windowOrg.x, dy0 = y - dc->windowOrg.y;
  for (int32_t j = 0; j < h; ++j) {
    int32_t dy = dy0 + j;
    if (dy < box.top || dy >= box.bottom) continue;
    ForClipRuns(dc, dy, std::max(dx0, box.left), std::min(dx0 + w, box.right),
                [&](int32_t a, int32_t e) {
                  for (int32_t dx = a; dx < e; ++dx) {
                    const uint8_t* p = pixels + static_cast<size_t>(j) * rowBytes +
                                       static_cast<size_t>(dx - dx0) * 4;
                    int al = p[3];
                    if (al == 0) continue;
                    int32_t sx = dx + dc->surfaceOrigin.x, sy = dy + dc->surfaceOrigin.y;
                    PG_Color under = PG_ValueToColor(s, pg_ReadValue(s, sx, sy));
                    // Alpha 255 gives src exactly; src 200 over dst 100 at alpha 128 gives (25600
                    // + 12700) / 255 = 150, truncated.
                    auto mix = [al](int src, int dst) { return (src * al + dst * (255 - al)) / 255; };
                    PG_Color c = PG_RGB(mix(p[2], PG_Red(under)), mix(p[1], PG_Green(under)),
                                        mix(p[0], PG_Blue(under)));
                    pg_WriteValue(s, sx, sy, PG_ColorToValue(s, c));
                  }
                });
  }
  return true;
}
