// Pixel-map transparency: a colour marked transparent on every depth (16-
// and 24-bit maps turned into 32-bit ones first), opaque again afterwards,
// colour tables of other layouts converted on the way.
#include <gtest/gtest.h>

#include <array>

#include "engine/filter/raster/pixtransparency.h"

namespace pixtransparency_test {

PixMap Map(int type, int w = 4, int h = 2) {
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMap(&pm, type, Rect{0, 0, h, w}, nullptr), 0);
  return pm;
}

TEST(PixTransparency, WhiteOnA24BitMapBecomesTransparentAlphaOnly) {
  PixMap pm = Map(kPixelTypeRGB24);  // new maps are white
  uint8_t* bits = PM_GetPixMapBits(pm);
  bits[3] = 10, bits[4] = 20, bits[5] = 30;  // pixel (1, 0) is not white
  const PortRGB white{255, 255, 255};
  EXPECT_TRUE(SetPixmapTransparentColor(pm, &white));
  ASSERT_EQ(PM_GetPixelType(pm), kPixelTypeARGB32);
  EXPECT_EQ(PM_GetTransparency(pm), kPMTransparencyPerPixel);
  bits = PM_GetPixMapBits(pm);
  const int32_t rb = PM_GetRowBytes(pm);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = bits + y * rb + 4 * x;
      const bool coloured = x == 1 && y == 0;
      EXPECT_EQ(p[0], coloured ? 0 : 255) << x << "," << y;
      if (coloured) EXPECT_EQ((std::array<int, 3>{p[1], p[2], p[3]}), (std::array<int, 3>{10, 20, 30}));
      else EXPECT_EQ((std::array<int, 3>{p[1], p[2], p[3]}), (std::array<int, 3>{255, 255, 255}));
    }
  EXPECT_EQ(ClearPixmapTransparency(pm), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bits[y * rb + 4 * x], 0);
  PM_DisposePixMap(&pm);
}

TEST(PixTransparency, TablesOfOneAndEightBitMaps) {
  struct Case {
    int type;
    PortRGB color;
    int32_t entry;  // the entry of that colour in the default table
  } cases[] = {
      {kPixelTypeBilevel, {255, 255, 255}, 0},
      {kPixelTypeBilevel, {0, 0, 0}, 1},
      {kPixelTypeGray, {0, 0, 0}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    PixMap pm = Map(c.type);
    // A table of another layout is converted to one with alpha first.
    ColorTable rgb = nullptr;
    ASSERT_EQ(CT_ConvertColorTable(&rgb, PM_GetColorTable(pm), kCTLayoutRGB), 0);
    PM_SetColorTable(rgb, pm);
    EXPECT_TRUE(SetPixmapTransparentColor(pm, &c.color));
    EXPECT_EQ(PM_GetTransparency(pm), kPMTransparencyPerPixel);
    ColorTable t = PM_GetColorTable(pm);
    ASSERT_EQ(CT_GetLayout(t), kCTLayoutBGRA);
    for (int32_t i = 0; i < CT_GetCount(t); ++i) {
      ColorQuad q{};
      CT_GetEntryColor(t, i, &q);
      EXPECT_EQ(q.alpha, i == c.entry ? 255 : 0) << i;
    }
    // Clearing makes black opaque.
    EXPECT_EQ(ClearPixmapTransparency(pm), 0);
    const int32_t black = CT_FindColor(t, ColorQuad{0, 0, 0, 0});
    ColorQuad q{};
    CT_GetEntryColor(t, black, &q);
    EXPECT_EQ(q.alpha, 0);
    PM_DisposePixMap(&pm);
  }
}

TEST(PixTransparency, SixteenBitMapsAndNoMap) {
  PixMap pm = Map(kPixelTypeRGB16);
  const PortRGB white{255, 255, 255};
  EXPECT_TRUE(SetPixmapTransparentColor(pm, &white));
  EXPECT_EQ(PM_GetPixelType(pm), kPixelTypeARGB32);
  EXPECT_EQ(PM_GetPixMapBits(pm)[0], 255);
  PM_DisposePixMap(&pm);
  EXPECT_FALSE(SetPixmapTransparentColor(nullptr, &white));
  EXPECT_NE(ClearPixmapTransparency(nullptr), 0);
}

}  // namespace pixtransparency_test
