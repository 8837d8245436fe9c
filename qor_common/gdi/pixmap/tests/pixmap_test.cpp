/*
 * Tests pixel map records from creation to disposal: row size arithmetic, default colour tables,
 * pixel reading, type conversion, inversion and the in-place take-over of surface pixels. Most
 * tests let PM_NewPixMap fill a map, poke raw bytes through PM_GetPixMapBits and read them back as
 * colours with PM_GetPixelColor, so byte layout and colour decoding are checked against each
 * other. Passing a variable that already holds a map reuses its record and frees its old pixels,
 * so a bits pointer must be fetched again after each such call. Handle counts taken before and
 * after show who owns the record, the pixels and the table.
 */
#include "qor_common/gdi/pixmap/pixmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qor_common/gdi/pixmap/pixmapcopy.h"

namespace {

// Takes edges in the order top, left, bottom, right, so a map of width w and height h is R(0, 0,
// h, w), height first.
Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) { return Rect{top, left, bottom, right}; }

TEST(PixMap, SizesAndExtents) {
  // Rows are rounded up to a multiple of 4 bytes. 33 one-bit pixels need 5 bytes and take 8; five
  // 24-bit pixels need 15 and take 16; three 16-bit pixels need 6 and take 8.
  struct { int size; int32_t width, height, rowBytes; } ok[] = {
      {1, 33, 1, 8}, {24, 5, 1, 16}, {1, 1, 1, 4}, {8, 4, 2, 4}, {16, 3, 1, 8}, {32, 3, 1, 12}};
  for (auto& c : ok) {
    int32_t rb = 0, bytes = 0;
    ASSERT_EQ(PM_ComputeDataSize(c.size, R(0, 0, c.height, c.width), &rb, &bytes), 0);
    EXPECT_EQ(rb, c.rowBytes) << c.size << " bits x " << c.width;
    EXPECT_EQ(bytes, c.rowBytes * c.height);
  }
  // Extents read from files: zero, negative, overflowing and oversized are
  // refused before anything is allocated.
  struct { int size; Rect b; int status; } bad[] = {
      {8, R(0, 0, 0, 10), kErrRasterArg},
      {8, R(5, 0, 2, 10), kErrRasterArg},
      {8, R(0, 0, 10, -3), kErrRasterArg},
      {32, R(0, -2000000000, 1, 2000000000), kErrMemory},   // width overflows 32 bits
      {32, R(0, 0, 70000, 70000), kErrMemory},              // 19.6 GB
      {24, R(0, 0, 2, 0x7FFFFFFF), kErrMemory},
      {7, R(0, 0, 1, 1), kErrRasterArg},
  };
  // Both output pointers are null here, so the status must be delivered without writing through
  // them.
  for (auto& c : bad) EXPECT_EQ(PM_ComputeDataSize(c.size, c.b, nullptr, nullptr), c.status);

  // Baseline for the check at the end: a refused creation must give back whatever it had allocated
  // by then.
  int handles = SL_CountHandlesInUse();
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMap(&pm, kPixelTypeARGB32, R(0, 0, 70000, 70000), nullptr), kErrMemory);
  EXPECT_EQ(pm, nullptr);
  EXPECT_EQ(PM_NewPixMap(&pm, 12, R(0, 0, 1, 1), nullptr), kErrRefused);
  EXPECT_EQ(PM_NewPixMap(nullptr, kPixelTypeGray, R(0, 0, 1, 1), nullptr), kErrRasterArg);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);  // nothing leaked
}

TEST(PixMap, DefaultsPerType) {
  struct { int type; int size; int32_t tableCount; } cases[] = {
      {kPixelTypeBilevel, 1, 2}, {kPixelTypeGray, 8, 256}, {kPixelTypeIndexed, 8, 256},
      {kPixelTypeRGB16, 16, 0},  {kPixelTypeRGB24, 24, 0}, {kPixelTypeARGB32, 32, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    PixMap pm = nullptr;
    ASSERT_EQ(PM_NewPixMap(&pm, c.type, R(0, 0, 3, 5), nullptr), 0);
    PixMapRecord* r = PM_Record(pm);
    EXPECT_EQ(r->pixelSize, c.size);
    EXPECT_EQ(r->rowAlign, 32);
    EXPECT_EQ(r->transparency, 0);
    EXPECT_EQ(CT_GetCount(PM_GetColorTable(pm)), c.tableCount);
    // Every pixel of a fresh map is white, whatever its type.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // The odd starting values make a call that returns 0 without filling the quad fail the
        // checks below.
        ColorQuad q{1, 2, 3, 4};
        ASSERT_EQ(PM_GetPixelColor(Point{x, y}, &q, pm), 0);
        ASSERT_EQ(q.red, 255);
        ASSERT_EQ(q.green, 255);
        ASSERT_EQ(q.blue, 255);
        ASSERT_EQ(q.alpha, 0);
      }
    // Five 8-bit pixels sit in an 8-byte row, so byte 7 is the last padding byte of row 0 and must
    // be zero too.
    if (c.size == 8) {
      EXPECT_EQ(PM_GetPixMapBits(pm)[7], 0);
    }
    PM_DisposePixMap(&pm);
    EXPECT_EQ(pm, nullptr);
  }
}

TEST(PixMap, ReuseAndTableOwnership) {
  int handles = SL_CountHandlesInUse();
  PixMap pm = nullptr;
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeIndexed, R(0, 0, 10, 10), nullptr), 0);
  PixMap same = pm;
  ColorTable mine = nullptr;
  CT_NewGrayRamp(16, &mine);
  // The map takes over the table passed in. From here on the test never disposes it itself, and
  // the map frees it when it is replaced or when the map goes.
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeGray, R(0, 0, 2, 2), mine), 0);
  EXPECT_EQ(pm, same);  // record reused, old table and pixels freed
  EXPECT_EQ(PM_GetColorTable(pm), mine);
  // The three handles are the record, its pixel data and its colour table.
  EXPECT_EQ(SL_CountHandlesInUse(), handles + 3);

  ColorTable other = nullptr;
  CT_NewGrayRamp(2, &other);
  EXPECT_EQ(PM_SetColorTable(other, pm), 0);  // disposes mine
  // Disposing the old table without comparing it first would leave the map holding a freed one.
  EXPECT_EQ(PM_SetColorTable(other, pm), 0);  // the same table is kept
  EXPECT_EQ(SL_CountHandlesInUse(), handles + 3);
  EXPECT_EQ(PM_SetColorTable(other, nullptr), kErrRasterArg);

  // A failed reuse frees everything and clears the variable.
  EXPECT_EQ(PM_NewPixMap(&pm, 99, R(0, 0, 2, 2), nullptr), kErrRefused);
  // After this failure the copies in same and other are stale, because the record and its table
  // went with the map.
  EXPECT_EQ(pm, nullptr);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);

  EXPECT_EQ(PM_GetRowBytes(nullptr), -1);
  EXPECT_EQ(PM_GetPixelSize(nullptr), -1);
  EXPECT_EQ(PM_GetPixelType(nullptr), -1);
  Rect b;
  EXPECT_EQ(PM_GetBounds(nullptr, &b), kErrRasterArg);
  EXPECT_EQ(PM_GetPixMapBits(nullptr), nullptr);
  // The variable is already null here, so disposing has to accept an empty one.
  PM_DisposePixMap(&pm);
}

TEST(PixMap, PixelColors) {
  PixMap pm = nullptr;
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeARGB32, R(0, 0, 2, 3), nullptr), 0);
  uint8_t* p = PM_GetPixMapBits(pm) + PM_GetRowBytes(pm) + 8;  // (2, 1)
  // A 32-bit pixel lies in memory as alpha, red, green, blue.
  p[0] = 0x40; p[1] = 0x11; p[2] = 0x22; p[3] = 0x33;
  ColorQuad q;
  ASSERT_EQ(PM_GetPixelColor(Point{2, 1}, &q, pm), 0);  // bottom-right corner inside
  EXPECT_EQ(q.red, 0x11);
  EXPECT_EQ(q.green, 0x22);
  EXPECT_EQ(q.blue, 0x33);
  EXPECT_EQ(q.alpha, 0x40);
  // Right and bottom are exclusive: this map is 3 wide and 2 high, so x runs from 0 to 2 and y
  // from 0 to 1.
  EXPECT_EQ(PM_GetPixelColor(Point{3, 1}, &q, pm), kErrRasterArg);  // x = right
  EXPECT_EQ(PM_GetPixelColor(Point{0, 2}, &q, pm), kErrRasterArg);
  EXPECT_EQ(PM_GetPixelColor(Point{-1, 0}, &q, pm), kErrRasterArg);

  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeRGB24, R(0, 0, 1, 2), nullptr), 0);
  // The map was reused, so the earlier pointer is dead. Pixel 1 of a 24-bit row starts at byte 3.
  p = PM_GetPixMapBits(pm) + 3;
  p[0] = 1; p[1] = 2; p[2] = 3;
  ASSERT_EQ(PM_GetPixelColor(Point{1, 0}, &q, pm), 0);
  EXPECT_EQ(q.red, 1);
  EXPECT_EQ(q.blue, 3);

  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeRGB16, R(0, 0, 1, 2), nullptr), 0);
  // Five bits per channel, red highest. Each value widens to 8 bits by repeating its top bits
  // below: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 1 gives 8 | 0 = 8.
  PM_WriteWord16(PM_GetPixMapBits(pm), static_cast<uint16_t>((31 << 10) | (16 << 5) | 1));
  ASSERT_EQ(PM_GetPixelColor(Point{0, 0}, &q, pm), 0);
  EXPECT_EQ(q.red, 255);
  EXPECT_EQ(q.green, 132);  // 16 -> 128 | 4
  EXPECT_EQ(q.blue, 8);

  // 1- and 8-bit maps without a table; an indexed map without one fails.
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeBilevel, R(0, 0, 1, 9), nullptr), 0);
  PM_GetPixMapBits(pm)[1] = 0x80;  // pixel 8 set
  // With the table gone, a set bit must still read as black and a clear one as white.
  PM_SetColorTable(nullptr, pm);
  ASSERT_EQ(PM_GetPixelColor(Point{8, 0}, &q, pm), 0);
  EXPECT_EQ(q.red, 0);
  ASSERT_EQ(PM_GetPixelColor(Point{7, 0}, &q, pm), 0);
  EXPECT_EQ(q.red, 255);
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeIndexed, R(0, 0, 1, 1), nullptr), 0);
  PM_SetColorTable(nullptr, pm);
  EXPECT_EQ(PM_GetPixelColor(Point{0, 0}, &q, pm), kErrRasterArg);
  // An index beyond a short table is refused instead of read past the table.
  ColorTable small = nullptr;
  CT_NewGrayRamp(2, &small);
  PM_SetColorTable(small, pm);
  // The table has two entries, so only indices 0 and 1 are valid.
  PM_GetPixMapBits(pm)[0] = 9;
  EXPECT_EQ(PM_GetPixelColor(Point{0, 0}, &q, pm), kErrRasterArg);
  PM_DisposePixMap(&pm);
}

TEST(PixMap, DuplicateAndChangeType) {
  PixMap pm = nullptr, dup = nullptr;
  ASSERT_EQ(PM_NewPixMap(&pm, kPixelTypeRGB24, R(0, 0, 4, 4), nullptr), 0);
  uint8_t* p = PM_GetPixMapBits(pm);
  p[0] = p[1] = p[2] = 0;  // (0, 0) black
  PM_SetTransparency(pm, 77);

  // Type 0 keeps the source's type; the transparency value travels with the copy.
  ASSERT_EQ(PM_DuplicatePixMap(0, &dup, pm), 0);
  EXPECT_EQ(PM_GetPixelType(dup), kPixelTypeRGB24);
  EXPECT_EQ(PM_GetTransparency(dup), 77);
  ColorQuad q;
  PM_GetPixelColor(Point{0, 0}, &q, dup);
  EXPECT_EQ(q.red, 0);

  // dup still holds the 24-bit copy and is reused. Only pixel (0, 0) is black, and black is a set
  // bit, so the first byte becomes 0x80.
  ASSERT_EQ(PM_DuplicatePixMap(kPixelTypeBilevel, &dup, pm), 0);
  EXPECT_EQ(PM_GetPixMapBits(dup)[0], 0x80);

  PixMap before = pm;
  EXPECT_EQ(PM_ChangePixelType(pm, kPixelTypeRGB24), 0);  // same type: nothing
  ASSERT_EQ(PM_ChangePixelType(pm, kPixelTypeGray), 0);
  EXPECT_EQ(pm, before);  // the caller's handle holds the converted map
  EXPECT_EQ(PM_GetPixelType(pm), kPixelTypeGray);
  EXPECT_EQ(PM_GetPixMapBits(pm)[0], 255);  // black in the grey ramp
  EXPECT_EQ(PM_GetPixMapBits(pm)[1], 0);
  EXPECT_EQ(PM_DuplicatePixMap(0, nullptr, pm), kErrRasterArg);
  PM_DisposePixMap(&pm);
  PM_DisposePixMap(&dup);
}

// Every byte of every row of a 1-bit map flips, row padding included; other
// depths stay as they are.
TEST(PixMap, InvertBitmapBitsTouchesOnlyOneBitMaps) {
  PixMap bits = nullptr, grey = nullptr;
  ASSERT_EQ(PM_NewPixMap(&bits, kPixelTypeBilevel, R(0, 0, 3, 10), nullptr), 0);
  // Ten 1-bit pixels fill 2 bytes of a 4-byte row, so n is 12 and half of those bytes are pure
  // padding.
  const int32_t n = PM_GetRowBytes(bits) * 3;
  uint8_t* p = PM_GetPixMapBits(bits);
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 37);
  PM_InvertBitmapBits(bits);
  // p is still used after the call, so the inversion has to happen in place without moving the
  // data.
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(p[i], static_cast<uint8_t>(~(i * 37))) << i;

  ASSERT_EQ(PM_NewPixMap(&grey, kPixelTypeGray, R(0, 0, 2, 2), nullptr), 0);
  PM_GetPixMapBits(grey)[0] = 12;
  PM_InvertBitmapBits(grey);
  EXPECT_EQ(PM_GetPixMapBits(grey)[0], 12);
  PM_InvertBitmapBits(nullptr);
  PM_DisposePixMap(&bits);
  PM_DisposePixMap(&grey);
}

// A map made to be overwritten has PM_NewPixMap's record and table, and row
// ends of zero even where its memory held other bytes before.
TEST(PixMap, MadeToOverwriteHasZeroRowEnds) {
  for (int type : {kPixelTypeBilevel, kPixelTypeGray, kPixelTypeIndexed, kPixelTypeRGB16,
                   kPixelTypeRGB24, kPixelTypeARGB32}) {
    SCOPED_TRACE(type);
    const Rect b = R(0, 0, 4, 5);
    PixMap filled = nullptr, bare = nullptr;
    ASSERT_EQ(PM_NewPixMap(&filled, type, b, nullptr), 0);
    const int32_t bytes = SL_GetHandleSize(PM_Record(filled)->data);
    // A block of the same size full of other bytes, freed to be taken again.
    Handle dirty = nullptr;
    ASSERT_EQ(SL_NewHandle(bytes, &dirty, false), 0);
    std::memset(SL_HandleData(dirty), 0xA5, size_t(bytes));
    // Freeing the block makes it likely, though not certain, that the next request of this size
    // gets the 0xA5 bytes. Without it, zero row ends could simply come from fresh memory.
    SL_DisposeHandle(dirty);
    ASSERT_EQ(PM_NewPixMapToOverwrite(&bare, type, b), 0);
    const PixMapRecord *f = PM_Record(filled), *n = PM_Record(bare);
    EXPECT_EQ(n->rowBytes, f->rowBytes);
    EXPECT_EQ(n->pixelSize, f->pixelSize);
    EXPECT_EQ(n->pixelType, type);
    EXPECT_EQ(CT_GetCount(n->colorTable), CT_GetCount(f->colorTable));
    EXPECT_EQ(SL_GetHandleSize(n->data), bytes);
    // The division rounds down. At 24 bits it gives 15 of 16 bytes, so one is checked; at 32 bits
    // it gives all 20 and nothing is left to check. At 1 bit it gives 0, so the whole row must be
    // zero, pixels included.
    const int32_t whole = 5 * n->pixelSize / 8;  // bytes of whole pixels
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t i = whole; i < n->rowBytes; ++i)
        EXPECT_EQ(PM_GetPixMapBits(bare)[y * n->rowBytes + i], 0) << y << "," << i;
    PM_DisposePixMap(&filled);
    PM_DisposePixMap(&bare);
  }
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMapToOverwrite(&pm, 12, R(0, 0, 1, 1)), kErrRefused);
  EXPECT_EQ(PM_NewPixMapToOverwrite(&pm, kPixelTypeRGB24, R(0, 0, 0, 1)), kErrRasterArg);
  EXPECT_EQ(pm, nullptr);
}

// Surface pixels (blue, green, red, unused) become 24- and 32-bit pixels in
// place, for widths with and without row ends; the data shrinks to the new
// rows, which end in zeros.
TEST(PixMap, SurfacePixelsTakenInPlace) {
  // As 24-bit rows these widths leave 1, 2, 3, 1 and 0 padding bytes; 32-bit rows have none.
  for (int type : {kPixelTypeRGB24, kPixelTypeARGB32})
    for (int32_t w : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(testing::Message() << type << " width " << w);
      const int32_t h = 3;
      PixMap pm = nullptr;
      ASSERT_EQ(PM_NewPixMapToOverwrite(&pm, kPixelTypeARGB32, R(0, 0, h, w)), 0);
      // The three formulas give every pixel of a row its own value and stay within a byte up to
      // width 8, so a shifted or swapped pixel shows. Pixel (2, 1) holds blue 21, green 121 and
      // red 179.
      auto blue = [](int x, int y) { return uint8_t(10 * x + y); };
      auto green = [](int x, int y) { return uint8_t(100 + 10 * x + y); };
      auto red = [](int x, int y) { return uint8_t(200 - 10 * x - y); };
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + 4 * x;
          p[0] = blue(x, y);
          p[1] = green(x, y);
          p[2] = red(x, y);
          p[3] = 0xEE;  // unused: must not show as alpha
        }
      ASSERT_EQ(PM_TakeSurfacePixels(pm, type), 0);
      const PixMapRecord* r = PM_Record(pm);
      EXPECT_EQ(r->pixelType, type);
      // The expected layout is computed afresh from the new depth: at width 5 the data goes from
      // 60 bytes to 16 * 3 = 48 for 24-bit pixels.
      int32_t rowBytes = 0, bytes = 0;
      ASSERT_EQ(PM_ComputeDataSize(r->pixelSize, r->bounds, &rowBytes, &bytes), 0);
      EXPECT_EQ(r->rowBytes, rowBytes);
      EXPECT_EQ(SL_GetHandleSize(r->data), bytes);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          ColorQuad q{};
          ASSERT_EQ(PM_GetPixelColor(Point{int16_t(x), int16_t(y)}, &q, pm), 0);
          EXPECT_EQ(q.red, red(x, y)) << x << "," << y;
          EXPECT_EQ(q.green, green(x, y)) << x << "," << y;
          EXPECT_EQ(q.blue, blue(x, y)) << x << "," << y;
          EXPECT_EQ(q.alpha, 0) << x << "," << y;
        }
        for (int32_t i = w * r->pixelSize / 8; i < rowBytes; ++i)
          EXPECT_EQ(PM_GetPixMapBits(pm)[y * rowBytes + i], 0);
      }
      // A second take is refused once the pixels are 24-bit, but a 32-bit map still qualifies and
      // has its bytes reordered again. That is why this comes after the colour checks.
      EXPECT_EQ(PM_TakeSurfacePixels(pm, type), type == kPixelTypeRGB24 ? kErrRasterArg : 0);
      PM_DisposePixMap(&pm);
    }
  PixMap grey = nullptr;
  ASSERT_EQ(PM_NewPixMap(&grey, kPixelTypeGray, R(0, 0, 2, 2), nullptr), 0);
  EXPECT_EQ(PM_TakeSurfacePixels(grey, kPixelTypeRGB24), kErrRasterArg);
  PM_DisposePixMap(&grey);
}

}  // namespace
