// Tests of pixel maps through device contexts: colours of 1-bit maps, byte
// order of 24-bit maps, mirroring, smooth reduction, transparency and
// reading back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_common/gdi/port/gportdraw.h"
#include "platform/tick/ptick.h"
#include "qor_common/gdi/port/pmdevice.h"

namespace {

struct Target {
  GPort port = nullptr;
  explicit Target(int w = 8, int h = 8) {
    Rect b{0, 0, h, w};
    EXPECT_EQ(OSG_NewOffscreenPort(&port, &b, 50), 0);
    OSG_SetPort(port);
    OSG_SetBackColor(255, 255, 255);
    PG_SetBkColor(OSG_GetPortDC(), PG_RGB(255, 255, 255));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) PG_SetPixel(S(), x, y, PG_RGB(255, 255, 255));
  }
  ~Target() {
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
  PG_Surface* S() const { return PG_BitmapSurface(OSG_GetPortBitmap(port)); }
  PG_Color At(int x, int y) const { return PG_GetPixel(S(), x, y); }
};

PixMap NewMap(int type, int w, int h) {
  PixMap pm = nullptr;
  Rect b{0, 0, h, w};
  EXPECT_EQ(PM_NewPixMap(&pm, type, b, nullptr), 0);
  return pm;
}

TEST(PixMapDevice, OneBitMapsDrawInForeColourOnBackColour) {
  Target t;
  PixMap pm = NewMap(kPixelTypeBilevel, 8, 1);
  PM_GetPixMapBits(pm)[0] = 0xF0;  // four set pixels
  // Whatever the table says, set bits take the fore colour.
  CT_SetEntryColor(PM_GetColorTable(pm), 1, ColorQuad{0, 255, 0, 0});
  OSG_SetForeColor(200, 0, 0);
  PG_SetBkColor(OSG_GetPortDC(), PG_RGB(0, 0, 90));
  EXPECT_EQ(PM_DrawPixMap(pm, nullptr, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(t.At(0, 0), PG_RGB(200, 0, 0));
  EXPECT_EQ(t.At(7, 0), PG_RGB(0, 0, 90));
  EXPECT_EQ(t.At(0, 1), PG_RGB(255, 255, 255));
  PixMap empty = nullptr;
  EXPECT_EQ(PM_DrawPixMap(empty, nullptr, nullptr, nullptr, 0, 77), 77);
  PM_DisposePixMap(&pm);
}

TEST(PixMapDevice, TwentyFourBitMapsKeepTheirBytesAndMirror) {
  Target t;
  PixMap pm = NewMap(kPixelTypeRGB24, 2, 2);
  uint8_t* px = PM_GetPixMapBits(pm);
  int32_t rb = PM_GetRowBytes(pm);
  px[0] = 255; px[1] = 0; px[2] = 0;       // (0, 0) red
  px[rb + 3] = 0; px[rb + 4] = 0; px[rb + 5] = 255;  // (1, 1) blue
  std::vector<uint8_t> before(px, px + rb * 2);
  PM_DrawPixMap(pm, nullptr, nullptr, nullptr, 0, -1);
  EXPECT_EQ(t.At(0, 0), PG_RGB(255, 0, 0));
  EXPECT_EQ(t.At(1, 1), PG_RGB(0, 0, 255));
  EXPECT_EQ(std::vector<uint8_t>(px, px + rb * 2), before);
  Rect d{4, 4, 6, 6};
  PM_DrawPixMap(pm, nullptr, nullptr, &d, kPMDrawMirror, -1);
  EXPECT_EQ(t.At(4, 5), PG_RGB(255, 0, 0)) << "top row drawn at the bottom";
  EXPECT_EQ(t.At(5, 4), PG_RGB(0, 0, 255));
  PM_DisposePixMap(&pm);
}

// A 24- or 32-bit map is reordered into a copy of the rows the clip lets
// through only: each row that shows is still the map's own, mirrored or not.
TEST(PixMapDevice, ClippedMapsShowTheirOwnRows) {
  for (int type : {int(kPixelTypeRGB24), int(kPixelTypeARGB32)}) {
    for (bool mirror : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (mirror ? " mirrored" : ""));
      Target t;
      PixMap pm = NewMap(type, 2, 8);
      uint8_t* px = PM_GetPixMapBits(pm);
      const int32_t rb = PM_GetRowBytes(pm), bytes = type == kPixelTypeRGB24 ? 3 : 4;
      const int first = bytes - 3;  // red's byte: after alpha in 32 bits
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 2; ++x) {
          uint8_t* p = px + y * rb + x * bytes;
          if (bytes == 4) p[0] = 0;
          p[first] = static_cast<uint8_t>(30 * y);
          p[first + 1] = 7;
          p[first + 2] = static_cast<uint8_t>(255 - 30 * y);
        }
      const Rect clip{2, 0, 5, 8}, d{0, 0, 8, 2};
      OSG_ClipRect(&clip);
      EXPECT_EQ(PM_DrawPixMap(pm, nullptr, nullptr, &d, mirror ? kPMDrawMirror : 0, -1), 0);
      for (int y = 0; y < 8; ++y) {
        const int row = mirror ? 7 - y : y;
        const PG_Color want = y >= 2 && y < 5 ? PG_RGB(30 * row, 7, 255 - 30 * row)
                                              : PG_RGB(255, 255, 255);
        EXPECT_EQ(t.At(1, y), want) << "row " << y;
      }
      PM_DisposePixMap(&pm);
    }
  }
}

// A large picture takes seconds to reorder and draw: its rows tick, so
// that the engine answers its other controls meanwhile.
TEST(PixMapDevice, TheRowsOfALargeMapTick) {
  static int ticks = 0;
  const PTK_TickProc before = PTK_SetTickProc([] { ++ticks; });
  const int32_t period = PTK_SetTickPeriod(0);
  for (int type : {int(kPixelTypeRGB24), int(kPixelTypeARGB32)}) {
    Target t(4, 300);
    PixMap pm = NewMap(type, 4, 300);
    const Rect d{0, 0, 300, 4};
    ticks = 0;
    EXPECT_EQ(PM_DrawPixMap(pm, nullptr, nullptr, &d, 0, -1), 0);
    EXPECT_GE(ticks, 300) << type;
    PM_DisposePixMap(&pm);
  }
  PTK_SetTickPeriod(period);
  PTK_SetTickProc(before);
}

TEST(PixMapDevice, DrawingSmallerSmoothsOnlyWhenAskedTo) {
  PixMap pm = NewMap(kPixelTypeBilevel, 100, 100);
  uint8_t* px = PM_GetPixMapBits(pm);
  int32_t rb = PM_GetRowBytes(pm);
  for (int y = 0; y < 100; ++y)  // a one-pixel checkerboard
    for (int x = 0; x < 100; ++x)
      if ((x + y) % 2) px[y * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  Rect d{0, 0, 50, 50};
  {
    Target t(50, 50);
    PM_DrawPixMap(pm, nullptr, nullptr, &d, kPMDrawReduceSmooth, -1);
    PG_Color c = t.At(20, 20);
    EXPECT_GT(PG_Red(c), 60);
    EXPECT_LT(PG_Red(c), 200) << "grey: the area filter mixed black and white";
  }
  {
    Target t(50, 50);
    PM_DrawPixMap(pm, nullptr, nullptr, &d, 0, -1);
    PG_Color c = t.At(20, 20);
    EXPECT_TRUE(c == 0 || c == PG_RGB(255, 255, 255)) << std::hex << c;
  }
  PM_DisposePixMap(&pm);
}

TEST(PixMapDevice, TransparencyBlendsWithTheBackdrop) {
  Target t;
  PixMap pm = NewMap(kPixelTypeARGB32, 2, 1);
  uint8_t* px = PM_GetPixMapBits(pm);
  for (int i = 0; i < 8; ++i) px[i] = 0;  // black, alpha 0
  PM_SetTransparency(pm, 128);
  EXPECT_EQ(PM_DrawPixMap(pm, nullptr, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(t.At(0, 0), PG_RGB(128, 128, 128)) << "half way to white, truncated";
  // Per-pixel: the alpha byte of each pixel.
  px[0] = 255;  // first pixel fully transparent
  px[4] = 0;
  PM_SetTransparency(pm, kPMTransparencyPerPixel);
  Rect d{2, 0, 3, 2};
  PM_DrawPixMap(pm, nullptr, nullptr, &d, 0, -1);
  EXPECT_EQ(t.At(0, 2), PG_RGB(255, 255, 255));
  EXPECT_EQ(t.At(1, 2), 0u);
  // Flag 0x20 ignores it.
  PM_SetTransparency(pm, 128);
  Rect e{4, 0, 5, 2};
  PM_DrawPixMap(pm, nullptr, nullptr, &e, kPMDrawOpaque, -1);
  EXPECT_EQ(t.At(1, 4), 0u);
  PM_DisposePixMap(&pm);
}

TEST(PixMapDevice, ReadingBackPortsAndMonoBitmaps) {
  {
    Target t(3, 2);
    PG_SetPixel(t.S(), 2, 1, PG_RGB(10, 20, 30));
    PixMap pm = nullptr;
    ASSERT_EQ(PM_NewPixMapFromPort(&pm), 0);
    EXPECT_EQ(PM_GetPixelType(pm), kPixelTypeARGB32);
    ColorQuad q{};
    Point p{2, 1};
    PM_GetPixelColor(p, &q, pm);
    EXPECT_EQ(q.red, 10);
    EXPECT_EQ(q.blue, 30);
    PM_DisposePixMap(&pm);
  }
  // A mono bitmap reads as (black, white); with text black and back white
  // the bytes are inverted and the table becomes (back, text).
  PG_Bitmap* mono = PG_CreateBitmap(8, 1, 1, 1, nullptr);
  PG_SetPixel(PG_BitmapSurface(mono), 1, 0, PG_RGB(255, 255, 255));
  PG_DC* dc = PG_CreateMemoryDC(nullptr);
  PG_SetTextColor(dc, 0);
  PG_SetBkColor(dc, PG_RGB(255, 255, 255));
  PixMap pm = nullptr;
  ASSERT_EQ(PM_NewPixMapFromBitmap(&pm, dc, mono, 0), 0);
  EXPECT_EQ(PM_GetPixMapBits(pm)[0], 0xBF);
  ColorQuad e0{}, e1{};
  CT_GetEntryColor(PM_GetColorTable(pm), 0, &e0);
  CT_GetEntryColor(PM_GetColorTable(pm), 1, &e1);
  EXPECT_EQ(e0.red, 255);
  EXPECT_EQ(e1.red, 0);
  PM_DisposePixMap(&pm);
  EXPECT_EQ(PM_NewPixMapFromBitmap(&pm, dc, nullptr, 0), kErrRasterArg);
  PG_DeleteDC(dc);
  PG_DeleteObject(PG_Obj(mono));

  // A port made from a map holds its pixels at the map's bounds.
  PixMap src = NewMap(kPixelTypeRGB24, 2, 2);
  PM_GetPixMapBits(src)[0] = 0;  // (0, 0): 0, 255, 255
  GPort port = nullptr;
  ASSERT_EQ(PM_NewPortFromPixMap(&port, src), 0);
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  EXPECT_EQ(PG_GetPixel(s, 0, 0), PG_RGB(0, 255, 255));
  EXPECT_EQ(PG_GetPixel(s, 1, 1), PG_RGB(255, 255, 255));
  OSG_DisposePort(port);
  PM_DisposePixMap(&src);
}

}  // namespace
