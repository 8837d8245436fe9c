#include "qor_common/gdi/pixmap/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qor_common/gdi/geometry/matrix.h"

namespace resample_test {

namespace {

Rect R(int32_t top, int32_t left, int32_t bottom, int32_t right) { return Rect{top, left, bottom, right}; }

TEST(Resample, FilterWeightsAddUpExactly) {
  PMFilterContribution c;
  for (int32_t in : {1, 2, 3, 7, 50, 333, 1000})
    for (int32_t out : {1, 2, 5, 49, 64, 500, 3000}) {
      double s = (out + 1.0) / (in + 1.0);
      for (int32_t p = 0; p < out; ++p) {
        PM_FilterContribution(p, s, in, &c);
        ASSERT_GE(c.first, 0);
        ASSERT_LE(c.end, in);
        ASSERT_EQ(static_cast<int32_t>(c.weights.size()), c.end - c.first);
        int32_t sum = 0;
        for (int16_t w : c.weights) {
          ASSERT_GE(w, 0);
          sum += w;
        }
        ASSERT_EQ(sum, kPMFilterOne) << in << " -> " << out << " at " << p;
      }
    }
}

TEST(Resample, AreaFilterKeepsUniformAndAverages) {
  // A uniform grey stays uniform at every reduction.
  std::vector<uint8_t> src(40 * 30, 77);
  for (Rect dr : {R(0, 0, 10, 13), R(0, 0, 1, 1), R(0, 0, 29, 39)}) {
    int32_t w = dr.right, h = dr.bottom;
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h, 0);
    ASSERT_EQ(PM_ResampleRect(dr, R(0, 0, 30, 40), src.data(), 40, 8, dst.data(), w, 8, dr, true), 0);
    for (uint8_t v : dst) ASSERT_NEAR(v, 77, 1);
  }
  // A 1-bit checkerboard halves to mid grey.
  std::vector<uint8_t> bits(4 * 16);
  for (int y = 0; y < 16; ++y)
    for (int i = 0; i < 4; ++i) bits[y * 4 + i] = y & 1 ? 0x55 : 0xAA;
  std::vector<uint8_t> grey(8 * 8);
  ASSERT_EQ(PM_ResampleRect(R(0, 0, 8, 8), R(0, 0, 16, 16), bits.data(), 4, 1, grey.data(), 8, 8,
                            R(0, 0, 8, 8), true),
            0);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) ASSERT_NEAR(grey[y * 8 + x], 127, 3) << x << "," << y;
  // The clip limits what is written.
  std::vector<uint8_t> part(8 * 8, 5);
  PM_ResampleRect(R(0, 0, 8, 8), R(0, 0, 16, 16), bits.data(), 4, 1, part.data(), 8, 8, R(2, 2, 4, 8), true);
  EXPECT_EQ(part[0], 5);
  EXPECT_NE(part[2 * 8 + 3], 5);
}

TEST(Resample, NearestAndBilinear) {
  // Nearest halving of 8-bit data picks every other sample; zeros are skipped.
  // Columns and rows 0 and 2 are picked (source centre 1.5, scale 0.5).
  uint8_t src[4 * 4] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t dst[2 * 4];
  std::memset(dst, 0xEE, sizeof dst);
  ASSERT_EQ(PM_ResampleRect(R(0, 0, 2, 2), R(0, 0, 4, 4), src, 4, 8, dst, 4, 8, R(0, 0, 2, 2), false), 0);
  EXPECT_EQ(dst[0], 0xEE);  // source (0, 0) is 0: not written
  EXPECT_EQ(dst[1], 3);
  EXPECT_EQ(dst[4], 9);
  EXPECT_EQ(dst[5], 11);
  EXPECT_EQ(PM_ResampleRect(R(0, 0, 2, 2), R(0, 0, 4, 4), src, 4, 8, dst, 4, 24, R(0, 0, 2, 2), false),
            kErrRasterArg);

  // Bilinear 24-bit: a buffer holding exactly the last pixel's three bytes
  // (the sanitizer build catches a fourth byte written).
  const int32_t w = 7, h = 3, rb = 24;
  std::vector<uint8_t> rgb(3 * rb, 200);
  size_t exact = static_cast<size_t>(rb) * (h - 1) + 3 * w;
  std::unique_ptr<uint8_t[]> out(new uint8_t[exact]);
  std::memset(out.get(), 0, exact);
  ASSERT_EQ(PM_ResampleRect(R(0, 0, h, w), R(0, 0, 3, 8), rgb.data(), rb, 24, out.get(), rb, 24,
                            R(0, 0, h, w), true),
            0);
  EXPECT_EQ(out[0], 200);
  for (size_t i = 0; i < exact; ++i)
    if (static_cast<int>(i % rb) < 3 * w) {
      ASSERT_GE(out[i], 200) << i;  // 200, blended with 255 beyond the edges
    }

  // A 24-bit gradient enlarged 2 -> 3 across: the middle sample maps to
  // x 0.5, half way between its neighbours.
  uint8_t ramp[2 * 8] = {0, 0, 0, 100, 100, 100, 0, 0, 0, 0, 0, 100, 100, 100, 0, 0};
  uint8_t up[2 * 12] = {};
  ASSERT_EQ(PM_ResampleRect(R(0, 0, 2, 3), R(0, 0, 2, 2), ramp, 8, 24, up, 12, 24, R(0, 0, 2, 3), true), 0);
  EXPECT_EQ(up[0], 0);
  EXPECT_EQ(up[3], 50);
  EXPECT_EQ(up[5], 50);
  EXPECT_EQ(up[6], 125);  // x 1.17: a sixth of the missing neighbour, read as 255

  // A collapsed scale on a side wider than one pixel is refused.
  std::vector<uint8_t> wide(4 * 20001, 1), one(4 * 4);
  EXPECT_EQ(PM_ResampleRect(R(0, 0, 1, 2), R(0, 0, 1, 20001 * 4), wide.data(), 20001 * 4, 8, one.data(), 4, 8,
                            R(0, 0, 1, 2), false),
            kErrRasterArg);
}

// A map whose pixel (x, y) encodes its own position.
PixMap Marked(int type, int32_t w, int32_t h) {
  PixMap pm = nullptr;
  EXPECT_EQ(PM_NewPixMap(&pm, type, R(0, 0, h, w), nullptr), 0);
  int size = PM_GetPixelSize(pm);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + x * size / 8;
      for (int b = 0; b < size / 8; ++b) p[b] = static_cast<uint8_t>(b == 0 ? 1 + x : 1 + y);
    }
  return pm;
}

TEST(Transform, RotationSwapsAndMapsPixels) {
  for (int type : {kPixelTypeIndexed, kPixelTypeRGB24, kPixelTypeARGB32}) {
    SCOPED_TRACE(type);
    PixMap pm = Marked(type, 5, 3);
    Matrix3 rot = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};  // x' = -y, y' = x
    ASSERT_EQ(PM_TransformPixMap(&pm, &rot, false), 0);
    Rect b;
    PM_GetBounds(pm, &b);
    EXPECT_EQ(b.right - b.left, 3);
    EXPECT_EQ(b.bottom - b.top, 5);
    // Destination (j, i) comes from source (i, 2 - j): every pixel is one of
    // the source's, none is lost at an edge.
    int size = PM_GetPixelSize(pm);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 3; ++j) {
        const uint8_t* p = PM_GetPixMapBits(pm) + i * PM_GetRowBytes(pm) + j * size / 8;
        ASSERT_EQ(p[0], 1 + i) << j << "," << i;
        if (size > 8) {
          ASSERT_EQ(p[1], 1 + (2 - j));
        }
      }
    PM_DisposePixMap(&pm);
  }
}

TEST(Transform, ScaleCopyBackAndRefusals) {
  PixMap pm = Marked(kPixelTypeGray, 4, 4);
  PM_SetTransparency(pm, 40);
  Matrix3 twice = {{2, 0, 0, 0, 2, 0, 9, 9, 1}};  // the translation is ignored
  ASSERT_EQ(PM_TransformPixMap(&pm, &twice, false), 0);
  Rect b;
  PM_GetBounds(pm, &b);
  EXPECT_EQ(b.right, 8);
  EXPECT_EQ(b.bottom, 8);
  EXPECT_EQ(PM_GetTransparency(pm), 40);
  EXPECT_EQ(CT_GetCount(PM_GetColorTable(pm)), 256);
  PM_DisposePixMap(&pm);

  // Copy-back: a half-size image centred in the unchanged map.
  PixMap keep = Marked(kPixelTypeIndexed, 8, 8);
  PixMap same = keep;
  Matrix3 half = {{0.5, 0, 0, 0, 0.5, 0, 0, 0, 1}};
  ASSERT_EQ(PM_TransformPixMap(&keep, &half, true), 0);
  EXPECT_EQ(keep, same);
  PM_GetBounds(keep, &b);
  EXPECT_EQ(b.right, 8);
  const uint8_t* row2 = PM_GetPixMapBits(keep) + 2 * PM_GetRowBytes(keep);
  EXPECT_EQ(row2[0], 1);  // outside the copied 4 x 4 block: unchanged
  EXPECT_EQ(row2[2], 1 + 1);   // block column 0 samples source column 1
  EXPECT_EQ(row2[5], 1 + 7);

  Matrix3 flat = {{1, 2, 0, 2, 4, 0, 0, 0, 1}};
  EXPECT_EQ(PM_TransformPixMap(&keep, &flat, false), kErrRasterArg);
  EXPECT_EQ(keep, same);
  Matrix3 huge = {{1e6, 0, 0, 0, 1e6, 0, 0, 0, 1}};
  EXPECT_EQ(PM_TransformPixMap(&keep, &huge, false), kErrMemory);
  EXPECT_EQ(keep, same);
  EXPECT_EQ(PM_TransformPixMap(nullptr, &half, false), kErrRasterArg);
  PM_DisposePixMap(&keep);
}

}  // namespace

}  // namespace resample_test
