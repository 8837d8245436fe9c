// Strokes thinner than a pixel kept by pg_ScanFiguresKeepingStrokes, against
// plain centre sampling (pg_ScanFigures) of the same figures at every
// sixteenth of a pixel of offset: a thin bar keeps one pixel across all
// along its length, a gap the centres leave open stays open, and a wide
// shape takes exactly the pixels of its centres.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

namespace thinstrokes_test {

constexpr int kW = 32, kH = 32;
using Figures = std::vector<PG_FixedPoint>;
using Bitmap = std::vector<uint8_t>;

// An axis-parallel rectangle in pixels, as a closed figure.
void AddBox(Figures* f, double x0, double y0, double x1, double y1) {
  auto at = [](double v) { return int64_t(std::llround(v * 256)); };
  f->push_back({PG_PathMove, at(x0), at(y0)});
  f->push_back({PG_PathLine, at(x1), at(y0)});
  f->push_back({PG_PathLine, at(x1), at(y1)});
  f->push_back({PG_PathLine, at(x0), at(y1)});
}

Bitmap Raster(const Figures& f, bool keepStrokes) {
  std::vector<PG_Span> spans;
  const Rect limit{0, 0, kH, kW};
  if (keepStrokes)
    pg_ScanFiguresKeepingStrokes(f.data(), f.size(), PG_WINDING, limit, &spans);
  else
    pg_ScanFigures(f.data(), f.size(), PG_WINDING, limit, &spans);
  Bitmap b(kW * kH, 0);
  for (const PG_Span& s : spans)
    for (int x = s.x0; x < s.x1; ++x) b[size_t(s.y * kW + x)] = 1;
  return b;
}

// 8-connected parts of ink.
int Parts(Bitmap b) {
  int n = 0;
  for (int start = 0; start < kW * kH; ++start) {
    if (b[size_t(start)] != 1) continue;
    ++n;
    std::vector<int> todo{start};
    b[size_t(start)] = 2;
    while (!todo.empty()) {
      const int p = todo.back();
      todo.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = p % kW + dx, y = p / kW + dy;
          if (x < 0 || y < 0 || x >= kW || y >= kH || b[size_t(y * kW + x)] != 1) continue;
          b[size_t(y * kW + x)] = 2;
          todo.push_back(y * kW + x);
        }
    }
  }
  return n;
}

TEST(ThinStrokes, ABarThinnerThanAPixelKeepsOnePixelAcross) {
  for (double t : {0.3, 0.5, 0.7, 0.9})
    for (int k = 0; k < 16; ++k) {
      const double o = 10 + k / 16.0;
      SCOPED_TRACE("thickness " + std::to_string(t) + " at " + std::to_string(o));
      Figures across, upright;
      AddBox(&across, 4, o, 20, o + t);
      AddBox(&upright, o, 4, o + t, 20);
      const Bitmap a = Raster(across, true), u = Raster(upright, true);
      for (int i = 5; i < 19; ++i) {
        int inColumn = 0, inRow = 0;
        for (int j = 0; j < kH; ++j) {
          inColumn += a[size_t(j * kW + i)];
          inRow += u[size_t(i * kW + j)];
        }
        EXPECT_EQ(inColumn, 1) << "column " << i;
        EXPECT_EQ(inRow, 1) << "row " << i;
      }
      EXPECT_EQ(Parts(a), 1);
      EXPECT_EQ(Parts(u), 1);
    }
}

// The dot of an i over its stem, the gap from a third of a pixel up: where
// the centres keep them apart, so do the kept strokes.
TEST(ThinStrokes, GapsTheCentresKeepStayOpen) {
  int open = 0;
  for (double gap : {0.3, 0.6, 0.9, 1.2, 1.5})
    for (double width : {1.1, 1.6, 2.3})
      for (int k = 0; k < 16; ++k)
        for (int m = 0; m < 4; ++m) {
          const double y = 6 + k / 16.0, x = 8 + m / 4.0;
          SCOPED_TRACE("gap " + std::to_string(gap) + " width " + std::to_string(width) + " at " +
                       std::to_string(x) + "," + std::to_string(y));
          Figures f;
          AddBox(&f, x, y, x + width, y + width);                          // the dot
          AddBox(&f, x, y + width + gap, x + width, y + width + gap + 8);  // the stem
          const int centres = Parts(Raster(f, false)), kept = Parts(Raster(f, true));
          open += centres == 2;
          if (centres == 2) EXPECT_EQ(kept, 2);
        }
  EXPECT_GT(open, 0);
}

TEST(ThinStrokes, WideShapesTakeTheirCentres) {
  for (int k = 0; k < 16; ++k) {
    const double o = 5 + k / 16.0;
    SCOPED_TRACE(o);
    Figures box, disc;
    AddBox(&box, o, o + 0.4, o + 5.3, o + 5.1);
    constexpr int kSides = 48;
    for (int i = 0; i < kSides; ++i) {
      const double a = 2 * M_PI * i / kSides;
      disc.push_back({i ? PG_PathLine : PG_PathMove, int64_t(std::llround((o + 10 + 7 * std::cos(a)) * 256)),
                      int64_t(std::llround((o + 10 + 7 * std::sin(a)) * 256))});
    }
    EXPECT_EQ(Raster(box, true), Raster(box, false));
    EXPECT_EQ(Raster(disc, true), Raster(disc, false));
  }
}

}  // namespace thinstrokes_test
