// Row converters against the general per-pixel path (read a value, take its
// colour, write the destination's value of it): the same bytes for every
// pair of depths served, at odd offsets and lengths, with nothing written
// outside the run; and plain copies through the blitter, clipped and
// offset, that take them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiprivate.h"
#include "platform/gdi/pgdirow.h"

namespace {

// A surface of random bytes (16-bit top bits, 32-bit fourth bytes and
// indices past a short colour table included). 8-bit surfaces get a random
// table of 200 entries so that some indices are out of it.
PG_Surface* RandomSurface(int w, int h, int bpp, std::mt19937& rng) {
  PG_Quad table[256];
  for (PG_Quad& q : table)
    q = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0};
  PG_Surface* s = PG_NewSurface(w, h, bpp, bpp == 8 ? table : nullptr, bpp == 8 ? 200 : 0, false);
  for (int64_t i = 0; i < static_cast<int64_t>(s->rowBytes) * h; ++i)
    s->bits[i] = static_cast<uint8_t>(rng());
  return s;
}

struct Pair {
  int src, dst;
};
constexpr Pair kPairs[] = {{32, 24}, {24, 32}, {32, 16}, {16, 32}, {24, 16}, {16, 24},
                           {8, 8},   {8, 16},  {8, 24},  {8, 32}};

TEST(RowConvert, SameBytesAsThePixelPathForEveryPair) {
  std::mt19937 rng(19);
  constexpr int kW = 37;
  for (const Pair& p : kPairs) {
    PG_Surface* s = RandomSurface(kW, 1, p.src, rng);
    PG_Surface* d = RandomSurface(kW, 2, p.dst, rng);
    PG_RowConverter conv;
    ASSERT_TRUE(pg_FindRowConverter(s, d, &conv)) << p.src << "->" << p.dst;
    struct Run {
      int sx, dx, n;
    } runs[] = {{0, 0, kW}, {3, 5, 1}, {1, 0, 2}, {7, 2, 29}, {0, 36, 1}, {5, 5, 0}};
    for (const Run& r : runs) {
      // Row 1 gets the general path, row 0 the converter, from the same start.
      std::memcpy(pg_Row(d, 0), pg_Row(d, 1), static_cast<size_t>(d->rowBytes));
      for (int i = 0; i < r.n; ++i)
        pg_WriteValue(d, r.dx + i, 1, PG_ColorToValue(d, PG_ValueToColor(s, pg_ReadValue(s, r.sx + i, 0))));
      pg_ConvertRow(&conv, pg_Row(s, 0), r.sx, pg_Row(d, 0), r.dx, r.n);
      EXPECT_EQ(std::vector<uint8_t>(pg_Row(d, 0), pg_Row(d, 0) + d->rowBytes),
                std::vector<uint8_t>(pg_Row(d, 1), pg_Row(d, 1) + d->rowBytes))
          << p.src << "->" << p.dst << " run " << r.sx << "," << r.dx << "," << r.n;
    }
    PG_DisposeSurface(s);
    PG_DisposeSurface(d);
  }
}

TEST(RowConvert, PairsWithoutAConverterAreRefused) {
  struct Case {
    int src, dst;
    bool srcMono, dstMono;
  } cases[] = {{32, 8, false, false}, {24, 8, false, false}, {16, 8, false, false},
               {32, 32, false, false}, {24, 24, false, false}, {1, 32, true, false},
               {32, 1, false, true}};
  for (const Case& c : cases) {
    PG_Surface* s = PG_NewSurface(4, 1, c.src, nullptr, 0, c.srcMono);
    PG_Surface* d = PG_NewSurface(4, 1, c.dst, nullptr, 0, c.dstMono);
    PG_RowConverter conv;
    EXPECT_FALSE(pg_FindRowConverter(s, d, &conv)) << c.src << "->" << c.dst;
    PG_DisposeSurface(s);
    PG_DisposeSurface(d);
  }
}

// A plain copy through the blitter, partly outside the source, into a
// clipped destination, gives every pixel the colour
// rule's value and leaves the rest alone.
TEST(RowConvert, ClippedCopiesMatchThePixelRule) {
  std::mt19937 rng(3);
  for (const Pair& p : kPairs) {
    PG_Surface* s = RandomSurface(30, 20, p.src, rng);
    PG_Surface* d = RandomSurface(40, 30, p.dst, rng);
    std::vector<uint8_t> before(d->bits, d->bits + static_cast<size_t>(d->rowBytes) * d->height);
    PG_DC* sdc = PG_CreateSurfaceDC(s);
    PG_DC* ddc = PG_CreateSurfaceDC(d);
    PG_Region* clip = PG_CreateRectRgn(4, 3, 33, 25);
    PG_SelectClipRgn(ddc, clip);
    // Destination (2,1)..(36,23) from source (-3,0): the first three
    // columns have no source pixels and stay as they were.
    ASSERT_TRUE(PG_BitBlt(ddc, 2, 1, 34, 22, sdc, -3, 0, PG_SRCCOPY));
    for (int y = 0; y < d->height; ++y) {
      for (int x = 0; x < d->width; ++x) {
        int sx = x - 2 - 3, sy = y - 1;
        bool inside = x >= 4 && x < 33 && y >= 3 && y < 25 && x >= 2 && x < 36 && y >= 1 &&
                      y < 23 && sx >= 0 && sx < s->width && sy < s->height;
        uint32_t want;
        if (inside) {
          want = PG_ColorToValue(d, PG_ValueToColor(s, pg_ReadValue(s, sx, sy)));
        } else {
          PG_Surface* old = PG_WrapSurface(before.data(), d->width, d->height, d->bitsPerPixel,
                                           d->rowBytes, d->colors, d->colorCount);
          want = pg_ReadValue(old, x, y);
          PG_DisposeSurface(old);
        }
        ASSERT_EQ(pg_ReadValue(d, x, y), want) << p.src << "->" << p.dst << " at " << x << "," << y;
      }
    }
    PG_SelectClipRgn(ddc, nullptr);
    PG_DeleteObject(PG_Obj(clip));
    PG_DeleteDC(sdc);
    PG_DeleteDC(ddc);
    PG_DisposeSurface(s);
    PG_DisposeSurface(d);
  }
}

}  // namespace
