// rastertestutil.h: what the raster reader tests share: fixture bytes, the
// reference pictures (binary PPM written by outside decoders) and a
// pixel-by-pixel comparison of a decoded pixel map against one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qor_common/gdi/pixmap/pixmap.h"

namespace rastertest {

using Bytes = std::vector<uint8_t>;

inline std::string DataPath(const std::string& name) {
  return std::string(QOR_TEST_DATA) + "/" + name;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes ReadData(const std::string& name) { return ReadFile(DataPath(name)); }

struct Picture {
  int width = 0, height = 0;
  Bytes rgb;  // 3 bytes a pixel, top row first
};

// A binary PPM ("P6", maxval 255, one blank after each header field).
inline Picture PpmPicture(const Bytes& b) {
  Picture p;
  size_t i = 0;
  auto field = [&]() {
    while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
    int v = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i++] - '0');
    return v;
  };
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return p;
  i = 2;
  p.width = field();
  p.height = field();
  const int maxval = field();
  ++i;
  if (maxval != 255 || b.size() < i + size_t(p.width) * p.height * 3) return Picture{};
  p.rgb.assign(b.begin() + i, b.begin() + i + size_t(p.width) * p.height * 3);
  return p;
}

// The reference picture of that name in the data folder.
inline Picture ReadPpm(const std::string& name) { return PpmPicture(ReadData(name)); }

// Every pixel of the map, read through its colour table, equals the
// reference; the first few differences are reported.
inline ::testing::AssertionResult SamePixels(PixMap pm, const Picture& ref) {
  Rect b{};
  if (!pm || PM_GetBounds(pm, &b) != 0) return ::testing::AssertionFailure() << "no map";
  if (ref.width == 0) return ::testing::AssertionFailure() << "no reference";
  if (b.right - b.left != ref.width || b.bottom - b.top != ref.height)
    return ::testing::AssertionFailure() << "size " << b.right - b.left << "x" << b.bottom - b.top
                                         << ", reference " << ref.width << "x" << ref.height;
  int bad = 0;
  std::string what;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      ColorQuad q{};
      if (PM_GetPixelColor(Point{x, y}, &q, pm) != 0)
        return ::testing::AssertionFailure() << "unreadable pixel " << x << "," << y;
      const uint8_t* r = &ref.rgb[(size_t(y) * ref.width + x) * 3];
      if (q.red != r[0] || q.green != r[1] || q.blue != r[2]) {
        if (++bad <= 4)
          what += " (" + std::to_string(x) + "," + std::to_string(y) + ") " +
                  std::to_string(q.red) + "/" + std::to_string(q.green) + "/" +
                  std::to_string(q.blue) + " not " + std::to_string(r[0]) + "/" +
                  std::to_string(r[1]) + "/" + std::to_string(r[2]);
      }
    }
  }
  if (bad) return ::testing::AssertionFailure() << bad << " pixels differ:" << what;
  return ::testing::AssertionSuccess();
}

}  // namespace rastertest
