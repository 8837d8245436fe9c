// labtables.cpp: CIE L*a*b* samples to RGB pixels through precomputed
// tables (an f(Y) index per L* code, a* and b* offsets, a cube table and a
// 3 x 3 XYZ-to-RGB matrix split into nine product tables).
#include <cstring>

#include "qor_common/gdi/pixmap/colortable.h"

namespace {

constexpr int32_t kOffT = 0;
constexpr int32_t kOffA = 256;
constexpr int32_t kOffB = 768;
constexpr int32_t kOffCube = 1280;
constexpr int32_t kOffM = 1536;

constexpr float kMatrix[9] = {1.91037f,  -0.533769f, -0.289132f, -0.984444f, 1.99852f,
                              -0.027851f, 0.058482f,  -0.118724f, 0.901745f};

inline int16_t Get16(const uint8_t* base, int32_t offset, int index) {
  int16_t v;
  std::memcpy(&v, base + offset + 2 * index, 2);
  return v;
}
inline void Put16(uint8_t* base, int32_t offset, int index, int v) {
  int16_t s = static_cast<int16_t>(v);
  std::memcpy(base + offset + 2 * index, &s, 2);
}
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

int CT_NewLabTables(Ptr* out, int mode) {
  if (!out) return kErrBadHandle;
  if (mode != kCTLabModeSigned && mode != kCTLabModeOffset) return kErrBadArg;
  Ptr block = nullptr;
  int err = OSM_NewPtr(kCTLabTablesBytes, &block);
  if (err) return err;
  uint8_t* t = static_cast<uint8_t*>(block);
  for (int k = 0; k < 256; ++k) {
    // The offset form's formula passes 255 for the lightest codes; held at 255
    // so that they stay light instead of wrapping to near black.
    int fy = mode == kCTLabModeSigned ? (100 * k) / 116 + 35 : (25500 * k) / 27840 + 35;
    t[kOffT + k] = static_cast<uint8_t>(fy > 255 ? 255 : fy);
    int s = mode == kCTLabModeSigned ? static_cast<int8_t>(k) : k - 128;
    Put16(t, kOffA, k, s * 255 / 500);  // C++ division truncates toward zero
    Put16(t, kOffB, k, s * 255 / 200);
    t[kOffCube + k] = static_cast<uint8_t>((k * k * k) / 65536);
    for (int j = 0; j < 9; ++j)
      Put16(t, kOffM + 512 * j, k, static_cast<int>(static_cast<float>(k) * kMatrix[j]));
  }
  *out = block;
  return kNoErr;
}

void CT_ConvertLabRows(const void* tables, const uint8_t* source, uint8_t* dest,
                       int32_t sourceRowBytes, int32_t destRowBytes, int32_t width, int32_t rows) {
  if (!tables || !source || !dest || width <= 0 || rows <= 0) return;
  const uint8_t* t = static_cast<const uint8_t*>(tables);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* s = source + static_cast<int64_t>(r) * sourceRowBytes;
    uint8_t* d = dest + static_cast<int64_t>(r) * destRowBytes;
    for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
      int fy = t[kOffT + s[0]];
      int fx = Clamp255(fy + Get16(t, kOffA, s[1]));
      int fz = Clamp255(fy - Get16(t, kOffB, s[2]));
      int X = t[kOffCube + fx], Y = t[kOffCube + fy], Z = t[kOffCube + fz];
      for (int c = 0; c < 3; ++c) {
        int sum = Get16(t, kOffM + 512 * (3 * c), X) + Get16(t, kOffM + 512 * (3 * c + 1), Y) +
                  Get16(t, kOffM + 512 * (3 * c + 2), Z);
        d[1 + c] = static_cast<uint8_t>(Clamp255(static_cast<int16_t>(sum)));
      }
    }
  }
}
