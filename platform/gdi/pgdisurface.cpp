// pgdisurface.cpp: pixel surfaces, pixel values and colours, window surface
// lookup.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdi/pgdiprivate.h"

// Makes, wraps and frees pixel surfaces, and converts between colours and the raw values their
// pixels hold. Each constructor checks its arguments, fills in the geometry and then the colour
// table, which indexed depths need before a colour can be converted. Colour access to a pixel
// checks bounds first, then pairs a raw read or write with a conversion that depends on the depth.
// Window surfaces are found through one process-wide lookup pointer.
int32_t PG_RowBytes(int32_t width, int32_t bitsPerPixel) {
  // The bit count is formed in 64 bits because width times depth can pass int32_t. Rows round up
  // to whole 32-bit words: 10 pixels at 24 bits are 240 bits, so 8 words or 32 bytes.
  return static_cast<int32_t>(((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

static bool pg_DepthOK(int32_t bpp) {
  return bpp == 1 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Reads s->bitsPerPixel, so the depth must be set before the call. Depths above 8 bits keep an
// empty table. A given table is cut to what the depth can index and may be shorter than that;
// colorCount then marks where the valid entries end.
static void pg_SetTable(PG_Surface* s, const PG_Quad* colors, int32_t colorCount, bool mono) {
  s->colorCount = 0;
  if (s->bitsPerPixel > 8) return;
  int32_t maxCount = 1 << s->bitsPerPixel;
  if (mono || !colors || colorCount <= 0) {
    // Black to white ramp (mono: black, white).
    s->colorCount = maxCount;
    for (int32_t i = 0; i < maxCount; ++i) {
      // Dividing by maxCount - 1 makes the last entry exactly 255: 1 bit gives 0 and 255, 8 bits
      // gives v equal to i.
      uint8_t v = static_cast<uint8_t>(i * 255 / (maxCount - 1));
      s->colors[i] = {v, v, v, 0};
    }
    return;
  }
  s->colorCount = colorCount < maxCount ? colorCount : maxCount;
  std::memcpy(s->colors, colors, sizeof(PG_Quad) * s->colorCount);
}

PG_Surface* PG_NewSurface(int32_t width, int32_t height, int32_t bitsPerPixel,
                          const PG_Quad* colors, int32_t colorCount, bool mono) {
  if (width <= 0 || height <= 0 || !pg_DepthOK(bitsPerPixel)) return nullptr;
  if (mono && bitsPerPixel != 1) return nullptr;
  int32_t rowBytes = PG_RowBytes(width, bitsPerPixel);
  if (static_cast<int64_t>(rowBytes) * height > kPGMaxSurfaceBytes) return nullptr;
  auto* s = new (std::nothrow) PG_Surface{};
  if (!s) return nullptr;
  s->bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(rowBytes) * height, 1));
  if (!s->bits) {
    delete s;
    return nullptr;
  }
  s->width = width;
  s->height = height;
  s->bitsPerPixel = bitsPerPixel;
  s->rowBytes = rowBytes;
  s->ownsBits = true;
  s->mono = mono;
  pg_SetTable(s, colors, colorCount, mono);
  return s;
}

PG_Surface* PG_WrapSurface(uint8_t* bits, int32_t width, int32_t height, int32_t bitsPerPixel,
                           int32_t rowBytes, const PG_Quad* colors, int32_t colorCount) {
  if (!bits || width <= 0 || height <= 0 || !pg_DepthOK(bitsPerPixel)) return nullptr;
  // A wrapped row only has to hold its pixels and need not be a multiple of 4: 10 pixels at 1 bit
  // pass with 2 bytes. Negative strides fail here.
  if (rowBytes < (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8) return nullptr;
  // Value initialisation leaves ownsBits false, so PG_DisposeSurface will leave the caller's
  // pixels alone.
  auto* s = new (std::nothrow) PG_Surface{};
  if (!s) return nullptr;
  s->bits = bits;
  s->width = width;
  s->height = height;
  s->bitsPerPixel = bitsPerPixel;
  s->rowBytes = rowBytes;
  pg_SetTable(s, colors, colorCount, false);
  return s;
}

PG_Surface* pg_WrapDIB(const void* bits, const PG_DIBInfo* info) {
  if (!bits || !info || info->width <= 0 || info->height == 0 ||
      !pg_DepthOK(info->bitsPerPixel))
    return nullptr;
  int32_t h = info->height < 0 ? -info->height : info->height;
  int32_t rowBytes = PG_DIBRowBytes(info);
  auto* s = new (std::nothrow) PG_Surface{};
  if (!s) return nullptr;
  auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
  if (info->height < 0) {
    s->bits = base;
    s->rowBytes = rowBytes;
  } else {
    // Bottom-up rows: the top row is the last in memory.
    s->bits = base + static_cast<size_t>(rowBytes) * (h - 1);
    s->rowBytes = -rowBytes;
  }
  s->width = info->width;
  s->height = h;
  s->bitsPerPixel = info->bitsPerPixel;
  pg_SetTable(s, info->colors, info->colorCount, false);
  return s;
}

void PG_DisposeSurface(PG_Surface* surface) {
  if (!surface) return;
  if (surface->ownsBits) std::free(surface->bits);
  delete surface;
}

int32_t PG_DIBRowBytes(const PG_DIBInfo* info) {
  return info ? PG_RowBytes(info->width, info->bitsPerPixel) : 0;
}

// The bits of a raw value that carry colour or index, matching what pg_ReadValue returns: bit 15
// of a 16-bit pixel and the fourth byte of a 32-bit one are left out.
uint32_t pg_ValueMask(const PG_Surface* s) {
  switch (s->bitsPerPixel) {
    case 1: return 1;
    case 8: return 0xFF;
    case 16: return 0x7FFF;
    default: return 0xFFFFFF;
  }
}

// Does no bounds check; PG_GetPixel and PG_GetPixelValue test x and y before calling.
uint32_t pg_ReadValue(const PG_Surface* s, int32_t x, int32_t y) {
  const uint8_t* row = pg_Row(s, y);
  switch (s->bitsPerPixel) {
    // For x = 10 this takes byte 1 and shifts by 5, which picks mask 0x20, the same bit
    // pg_WriteValue sets.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8)) & 0x7FFF;
    case 24: {
      const uint8_t* p = row + 3 * x;
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    default: {
      const uint8_t* p = row + 4 * x;
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    }
  }
}

void pg_WriteValue(PG_Surface* s, int32_t x, int32_t y, uint32_t v) {
  uint8_t* row = pg_Row(s, y);
  switch (s->bitsPerPixel) {
    case 1: {
      // The byte is shared by eight pixels, so only this bit is changed and the other seven keep
      // their values.
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      if (v & 1)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>((v >> 8) & 0x7F);
      break;
    case 24: {
      uint8_t* p = row + 3 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    default: {
      uint8_t* p = row + 4 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = 0;
      break;
    }
  }
}

// Linear search by squared RGB distance. Against black and white, grey 100 is 30000 from black and
// 72075 from white, so it gives index 0. An empty table also gives 0.
static int32_t pg_Nearest(const PG_Surface* s, PG_Color c) {
  int r = PG_Red(c), g = PG_Green(c), b = PG_Blue(c);
  int32_t best = 0;
  int64_t bestD = INT64_MAX;
  for (int32_t i = 0; i < s->colorCount; ++i) {
    int dr = r - s->colors[i].red, dg = g - s->colors[i].green, db = b - s->colors[i].blue;
    int64_t d = static_cast<int64_t>(dr) * dr + static_cast<int64_t>(dg) * dg +
                static_cast<int64_t>(db) * db;
    // The strict comparison keeps the lowest index among equal distances, so duplicate entries
    // resolve to the first.
    if (d < bestD) {
      bestD = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

uint32_t PG_ColorToValue(const PG_Surface* s, PG_Color c) {
  if (!s) return 0;
  switch (s->bitsPerPixel) {
    case 1:
    case 8: return static_cast<uint32_t>(pg_Nearest(s, c));
    case 16:
      // Each channel keeps its top five bits: red 255, green 128, blue 0 become 31, 16, 0, which
      // pack to 0x7E00.
      return static_cast<uint32_t>(((PG_Red(c) >> 3) << 10) | ((PG_Green(c) >> 3) << 5) |
                                   (PG_Blue(c) >> 3));
    default:
      return static_cast<uint32_t>(PG_Blue(c) | (PG_Green(c) << 8) | (PG_Red(c) << 16));
  }
}

PG_Color PG_ValueToColor(const PG_Surface* s, uint32_t v) {
  if (!s) return 0;
  switch (s->bitsPerPixel) {
    case 1:
    case 8: {
      // A table shorter than the depth allows leaves some stored indices without an entry; these
      // read as black.
      if (static_cast<int32_t>(v) >= s->colorCount) return 0;
      const PG_Quad& q = s->colors[v];
      return PG_RGB(q.red, q.green, q.blue);
    }
    case 16: {
      // Repeating the top three bits at the bottom spreads 0..31 over the full 0..255: 31 gives
      // 255 and 16 gives 132. Shifting the result right by 3 returns the original field, so a
      // 16-bit value survives the trip to a colour and back.
      auto ex = [](unsigned f) { return static_cast<int>((f << 3) | (f >> 2)); };
      return PG_RGB(ex((v >> 10) & 31), ex((v >> 5) & 31), ex(v & 31));
    }
    default: return PG_RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
}

PG_Color PG_GetPixel(const PG_Surface* s, int32_t x, int32_t y) {
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
  return PG_ValueToColor(s, pg_ReadValue(s, x, y));
}

void PG_SetPixel(PG_Surface* s, int32_t x, int32_t y, PG_Color color) {
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return;
  pg_WriteValue(s, x, y, PG_ColorToValue(s, color));
}

uint32_t PG_GetPixelValue(const PG_Surface* s, int32_t x, int32_t y) {
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
  return pg_ReadValue(s, x, y);
}

// ---- window surfaces -----------------------------------------------------------

static PG_WindowSurfaceProc gWindowSurfaceProc = nullptr;

PG_WindowSurfaceProc PG_SetWindowSurfaceProc(PG_WindowSurfaceProc proc) {
  PG_WindowSurfaceProc old = gWindowSurfaceProc;
  gWindowSurfaceProc = proc;
  return old;
}

PG_Surface* PG_LookupWindowSurface(uint32_t windowId, Point* origin) {
  // The lookup gets a local point, so it has somewhere to write even when the caller passes a null
  // origin, and the caller sees (0, 0) when no lookup is installed.
  Point o{0, 0};
  PG_Surface* s = gWindowSurfaceProc ? gWindowSurfaceProc(windowId, &o) : nullptr;
  if (origin) *origin = o;
  return s;
}
