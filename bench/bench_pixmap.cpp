// Depth conversion and resampling of a 4000 x 3000 image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/pixmapcopy.h"
#include "qor_common/gdi/pixmap/resample.h"

namespace {

// Times four operations on one large synthetic picture: pixel type conversion, resampling, a
// scaled copy and a rotation. Every benchmark builds its source through MakeSource before the
// timed loop and disposes of it afterwards, so generating the picture is not measured. Conversion,
// resampling and the scaled copy reuse one destination for all rounds, while the rotation works on
// a fresh duplicate in each round. Rectangles are given as top, left, bottom, right, so height
// comes before width.
constexpr int32_t kWidth = 4000, kHeight = 3000;

// A 24-bit photograph-like image: smooth gradients with some texture.
PixMap MakeSource(int type) {
  PixMap pm = nullptr;
  PM_NewPixMap(&pm, kPixelTypeRGB24, Rect{0, 0, kHeight, kWidth}, nullptr);
  uint8_t* bits = PM_GetPixMapBits(pm);
  int32_t rb = PM_GetRowBytes(pm);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      // Rows are stepped by the pixmap's own row bytes, not by 3 * kWidth, so padding at a row's
      // end does no harm.
      uint8_t* p = bits + static_cast<int64_t>(y) * rb + 3 * x;
      // Multiplying before dividing keeps the gradient: x = 2000 gives 127, and the last column,
      // 3999, gives 254.
      p[0] = static_cast<uint8_t>(x * 255 / kWidth);
      p[1] = static_cast<uint8_t>(y * 255 / kHeight);
      p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  // The pattern is always written as 24-bit and converted here, so the fill loop needs to know
  // only one pixel layout.
  if (type != kPixelTypeRGB24) PM_ChangePixelType(pm, type);
  return pm;
}

void BM_Convert(benchmark::State& state) {
  int fromType = static_cast<int>(state.range(0)), toType = static_cast<int>(state.range(1));
  int mode = static_cast<int>(state.range(2));
  PixMap src = MakeSource(fromType);
  PixMap dst = nullptr;
  PM_NewPixMap(&dst, toType, Rect{0, 0, kHeight, kWidth}, nullptr);
  for (auto _ : state) {
    Rect sr{0, 0, kHeight, kWidth}, dr = sr;
    benchmark::DoNotOptimize(PM_CopyPixMap(src, dst, &sr, &dr, mode));
  }
  // The 64-bit iteration count comes first, so the product is 64-bit; at 12,000,000 pixels a
  // round, 32 bits would overflow after 178 rounds.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  PM_DisposePixMap(&src);
  PM_DisposePixMap(&dst);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"from", "to", "mode"})
    ->Args({kPixelTypeRGB24, kPixelTypeARGB32, 0})
    ->Args({kPixelTypeARGB32, kPixelTypeRGB24, 0})
    ->Args({kPixelTypeRGB24, kPixelTypeRGB16, 0})
    ->Args({kPixelTypeIndexed, kPixelTypeRGB24, 0})
    ->Args({kPixelTypeRGB24, kPixelTypeIndexed, 0})
    ->Args({kPixelTypeRGB24, kPixelTypeIndexed, kPMModeDither})
    ->Args({kPixelTypeRGB24, kPixelTypeGray, 0})
    ->Args({kPixelTypeRGB24, kPixelTypeBilevel, kPMModeDither})
    ->Args({kPixelTypeBilevel, kPixelTypeARGB32, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
  int type = static_cast<int>(state.range(0));
  bool smooth = state.range(1) != 0;
  // Keeps the source's 4:3 shape: a width of 1000 gives a height of 750, a reduction of 4 on both
  // axes.
  int32_t dw = static_cast<int32_t>(state.range(2)), dh = dw * 3 / 4;
  PixMap src = MakeSource(type);
  int size = PM_GetPixelSize(src);
  // Averaging black and white pixels yields in-between grays, so a smoothed source of 8 bits or
  // fewer gets an 8-bit destination; otherwise the depth is unchanged.
  int dstSize = smooth && size <= 8 ? 8 : size;
  PixMap dst = nullptr;
  PM_NewPixMap(&dst, dstSize == 8 ? kPixelTypeGray : type, Rect{0, 0, dh, dw}, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PM_ResampleRect(Rect{0, 0, dh, dw}, Rect{0, 0, kHeight, kWidth},
                                             PM_GetPixMapBits(src), PM_GetRowBytes(src), size,
                                             PM_GetPixMapBits(dst), PM_GetRowBytes(dst), dstSize,
                                             Rect{0, 0, dh, dw}, smooth));
  }
  // Throughput counts source pixels, 12,000,000 a round, not the 750,000 written at width 1000.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  PM_DisposePixMap(&src);
  PM_DisposePixMap(&dst);
}
BENCHMARK(BM_Resample)
    ->ArgNames({"type", "smooth", "width"})
    ->Args({kPixelTypeGray, 1, 1000})     // area filter
    ->Args({kPixelTypeBilevel, 1, 1000})  // area filter from bits
    ->Args({kPixelTypeRGB24, 1, 1000})    // bilinear
    ->Args({kPixelTypeRGB24, 0, 1000})    // nearest
    ->Unit(benchmark::kMillisecond);

void BM_Stretch(benchmark::State& state) {
  PixMap src = MakeSource(kPixelTypeARGB32);
  PixMap dst = nullptr;
  PM_NewPixMap(&dst, kPixelTypeARGB32, Rect{0, 0, 750, 1000}, nullptr);
  for (auto _ : state) {
    // The unequal rectangles make the copy scale, here 4 to 1 on both axes.
    Rect sr{0, 0, kHeight, kWidth}, dr{0, 0, 750, 1000};
    benchmark::DoNotOptimize(PM_CopyPixMap(src, dst, &sr, &dr, 0));
  }
  PM_DisposePixMap(&src);
  PM_DisposePixMap(&dst);
}
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond);

void BM_Rotate(benchmark::State& state) {
  PixMap src = MakeSource(static_cast<int>(state.range(0)));
  double a = 30.0 * 3.14159265358979 / 180.0;
  Matrix3 m = {{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}};
  for (auto _ : state) {
    PixMap work = nullptr;
    // The transform works on the pixmap handed to it, so a new duplicate keeps rotations from
    // piling up on src; duplicating and disposing are part of the measured time.
    PM_DuplicatePixMap(0, &work, src);
    benchmark::DoNotOptimize(PM_TransformPixMap(&work, &m, false));
    PM_DisposePixMap(&work);
  }
  PM_DisposePixMap(&src);
}
BENCHMARK(BM_Rotate)->Arg(kPixelTypeRGB24)->Arg(kPixelTypeIndexed)->Unit(benchmark::kMillisecond);

}  // namespace
