// pgdiscan.cpp: coverage of shapes as spans of pixels: our own scan
// converter for polygons and paths (pixel centres, even-odd or winding),
// cairo with antialiasing off for filled ellipses, and one-pixel lines. Wide
// pens are stroked in pgdistroke.cpp.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

namespace {

struct Edge {
  int64_t x0, y0, x1, y1;  // 1/256 pixel, y0 < y1
  int32_t rowStart, rowEnd;  // rows whose centre line crosses it, half-open
  int dir;
  bool wide;  // needs 128-bit products
  // Edges that are not wide step from row to row without dividing: col is
  // the crossing column on the current row, num / den the exact crossing
  // and rem = col * den - num (0 <= rem < den); a row adds stepQ + stepR /
  // den to the crossing.
  int64_t col, rem, den, stepQ, stepR;
};

// Floor and ceiling of a / b for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
inline __int128 FloorDiv128(__int128 a, __int128 b) {
  __int128 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Edges within this (1/256 units, 2^22 pixels) keep every product of the
// crossing below 2^63.
constexpr int64_t kFastLimit = int64_t(1) << 30;

// First column whose pixel centre lies at or right of the edge on row y.
inline int32_t CrossingColumn(const Edge& e, int32_t y) {
  int64_t yc = static_cast<int64_t>(y) * 256 + 128;
  int64_t d = e.y1 - e.y0;
  if (!e.wide) {
    int64_t n = e.x0 * d + (yc - e.y0) * (e.x1 - e.x0);
    return static_cast<int32_t>(CeilDiv(n - 128 * d, 256 * d));
  }
  __int128 n = static_cast<__int128>(e.x0) * d + static_cast<__int128>(yc - e.y0) * (e.x1 - e.x0);
  __int128 num = n - static_cast<__int128>(128) * d;
  __int128 c = -FloorDiv128(-num, static_cast<__int128>(256) * d);
  if (c > INT32_MAX / 2) return INT32_MAX / 2;
  if (c < INT32_MIN / 2) return INT32_MIN / 2;
  return static_cast<int32_t>(c);
}

// Sets the stepping of a fast edge on row y, its first row in use.
void StartEdge(Edge& e, int32_t y) {
  if (e.wide) return;
  int64_t d = e.y1 - e.y0, dx = e.x1 - e.x0;
  e.den = 256 * d;
  e.stepQ = FloorDiv(256 * dx, e.den);
  e.stepR = 256 * dx - e.stepQ * e.den;
  int64_t yc = static_cast<int64_t>(y) * 256 + 128;
  int64_t num = e.x0 * d + (yc - e.y0) * dx - 128 * d;
  e.col = CeilDiv(num, e.den);
  e.rem = e.col * e.den - num;
}

// The crossing column of row y (the edge's current row), stepping to the next.
inline int32_t TakeColumn(Edge& e, int32_t y) {
  if (e.wide) return CrossingColumn(e, y);
  auto c = static_cast<int32_t>(e.col);
  e.col += e.stepQ;
  e.rem -= e.stepR;
  if (e.rem < 0) {
    e.rem += e.den;
    ++e.col;
  }
  return c;
}

void AddEdge(std::vector<Edge>* edges, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  if (ay == by) return;
  Edge e{};
  e.dir = by > ay ? 1 : -1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  e.x0 = ax;
  e.y0 = ay;
  e.x1 = bx;
  e.y1 = by;
  int64_t rs = CeilDiv(ay - 128, 256), re = CeilDiv(by - 128, 256);
  if (rs >= re) return;
  rs = std::clamp<int64_t>(rs, INT32_MIN / 2, INT32_MAX / 2);
  re = std::clamp<int64_t>(re, INT32_MIN / 2, INT32_MAX / 2);
  e.rowStart = static_cast<int32_t>(rs);
  e.rowEnd = static_cast<int32_t>(re);
  e.wide = std::llabs(ax) >= kFastLimit || std::llabs(bx) >= kFastLimit ||
           std::llabs(ay) >= kFastLimit || std::llabs(by) >= kFastLimit;
  edges->push_back(e);
}

}  // namespace

void pg_ScanFigures(const PG_FixedPoint* points, size_t count, int fillMode, const Rect& limit,
                    std::vector<PG_Span>* out) {
  // Kept between calls: shapes come by the thousand, each a few edges.
  thread_local std::vector<Edge> edges;
  thread_local std::vector<Edge*> active;
  thread_local std::vector<std::pair<int32_t, int>> xs;
  edges.clear();
  active.clear();
  edges.reserve(count + 4);
  size_t figStart = 0;
  bool inFigure = false;
  auto closeFigure = [&](size_t end) {
    // Edges from figStart to end - 1 plus the closing edge.
    if (!inFigure || end <= figStart) return;
    for (size_t i = figStart + 1; i < end; ++i)
      AddEdge(&edges, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    AddEdge(&edges, points[end - 1].x, points[end - 1].y, points[figStart].x, points[figStart].y);
  };
  for (size_t i = 0; i < count; ++i) {
    if (points[i].op == PG_PathMove) {
      closeFigure(i);
      figStart = i;
      inFigure = true;
    } else if (points[i].op == PG_PathClose) {
      // The close point itself only ends the figure.
      closeFigure(i);
      figStart = i;
      inFigure = false;
    } else if (!inFigure) {
      figStart = i;
      inFigure = true;
    }
  }
  closeFigure(count);
  if (edges.empty()) return;

  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const Edge& e : edges) {
    top = std::min(top, e.rowStart);
    bottom = std::max(bottom, e.rowEnd);
  }
  top = std::max(top, limit.top);
  bottom = std::min(bottom, limit.bottom);
  if (top >= bottom || limit.left >= limit.right) return;

  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return a.rowStart < b.rowStart; });
  // A run per row is the common case: one allocation for it, not one per
  // doubling.
  out->reserve(out->size() + static_cast<size_t>(bottom - top));
  size_t next = 0;
  // Skip edges that end above the first row.
  for (int32_t y = top; y < bottom; ++y) {
    while (next < edges.size() && edges[next].rowStart <= y) {
      if (edges[next].rowEnd > y) {
        StartEdge(edges[next], y);
        active.push_back(&edges[next]);
      }
      ++next;
    }
    xs.clear();
    size_t keep = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      Edge* e = active[i];
      if (e->rowEnd <= y) continue;
      active[keep++] = e;
      xs.push_back({TakeColumn(*e, y), e->dir});
    }
    active.resize(keep);
    if (xs.size() < 2) continue;
    // Most rows cross two or four edges.
    for (size_t i = 1; i < xs.size(); ++i)
      for (size_t j = i; j > 0 && xs[j] < xs[j - 1]; --j) std::swap(xs[j], xs[j - 1]);
    int winding = 0;
    int32_t spanStart = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      bool wasInside = fillMode == PG_WINDING ? winding != 0 : (winding & 1) != 0;
      winding += fillMode == PG_WINDING ? xs[i].second : 1;
      bool inside = fillMode == PG_WINDING ? winding != 0 : (winding & 1) != 0;
      if (!wasInside && inside) {
        spanStart = xs[i].first;
      } else if (wasInside && !inside) {
        int32_t x0 = std::max(spanStart, limit.left), x1 = std::min(xs[i].first, limit.right);
        if (x0 < x1) {
          // Merge with a span ending exactly here (equal crossings).
          if (!out->empty() && out->back().y == y && out->back().x1 == x0)
            out->back().x1 = x1;
          else
            out->push_back({y, x0, x1});
        }
      }
    }
  }
}

// ---- cairo coverage ------------------------------------------------------------------

void pg_CairoCoverage(const PG_PathPoint* points, size_t count, const PG_StrokeSpec* stroke,
                      int fillMode, const Rect& limit, std::vector<PG_Span>* out) {
  if (!count) return;
  if (stroke) {
    // Drawing a stroke into a mask and reading it back cost more than all
    // the rest of a framed shape; the stroke's own pieces give the spans.
    pg_StrokeSpans(points, count, *stroke, limit, out);
    return;
  }
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (size_t i = 0; i < count; ++i) {
    if (points[i].op == PG_PathClose) continue;
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  if (!(minX <= maxX)) return;
  const double grow = 2;
  double l = std::max<double>(std::floor(minX - grow), limit.left);
  double t = std::max<double>(std::floor(minY - grow), limit.top);
  double r = std::min<double>(std::ceil(maxX + grow), limit.right);
  double b = std::min<double>(std::ceil(maxY + grow), limit.bottom);
  if (l >= r || t >= b) return;
  int32_t ox = static_cast<int32_t>(l), oy = static_cast<int32_t>(t);
  int w = static_cast<int>(r - l), h = static_cast<int>(b - t);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return;
  }
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, -ox, -oy);
  for (size_t i = 0; i < count; ++i) {
    switch (points[i].op) {
      case PG_PathMove: cairo_move_to(cr, points[i].x, points[i].y); break;
      case PG_PathLine: cairo_line_to(cr, points[i].x, points[i].y); break;
      case PG_PathClose: cairo_close_path(cr); break;
    }
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_fill_rule(cr, fillMode == PG_WINDING ? CAIRO_FILL_RULE_WINDING
                                                 : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  const uint8_t* data = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + static_cast<size_t>(stride) * y;
    int x = 0;
    while (x < w) {
      while (x < w && row[x] == 0) ++x;
      if (x >= w) break;
      int start = x;
      while (x < w && row[x] != 0) ++x;
      out->push_back({oy + y, ox + start, ox + x});
    }
  }
  cairo_surface_destroy(mask);
}

// ---- one-pixel lines -------------------------------------------------------------------

void pg_LineSpans(Point a, Point b, std::vector<PG_Span>* out) {
  int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
  int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  if (adx == 0 && ady == 0) return;
  // Along the major axis, step i (0..n-1) puts the minor coordinate at the
  // nearest whole value of the exact line (halves round up).
  if (adx >= ady) {
    int sx = dx > 0 ? 1 : -1;
    for (int64_t i = 0; i < adx; ++i) {
      int32_t x = static_cast<int32_t>(a.x + sx * i);
      int32_t y = static_cast<int32_t>(a.y + FloorDiv(2 * i * dy + adx, 2 * adx));
      if (!out->empty() && out->back().y == y && (out->back().x1 == x || out->back().x0 == x + 1)) {
        if (out->back().x1 == x)
          out->back().x1 = x + 1;
        else
          out->back().x0 = x;
      } else {
        out->push_back({y, x, x + 1});
      }
    }
  } else {
    int sy = dy > 0 ? 1 : -1;
    for (int64_t i = 0; i < ady; ++i) {
      int32_t y = static_cast<int32_t>(a.y + sy * i);
      int32_t x = static_cast<int32_t>(a.x + FloorDiv(2 * i * dx + ady, 2 * ady));
      out->push_back({y, x, x + 1});
    }
  }
}

void pg_ScanFiguresCovered(const PG_FixedPoint* points, size_t count, int fillMode,
                           const Rect& limit, std::vector<PG_Span>* out) {
  constexpr int kGrid = 4;        // samples per pixel each way
  constexpr int kMinSamples = 4;   // of 16: a quarter of the pixel
  constexpr int kHalfSamples = 8;  // half of it
  if (!points || count == 0) return;
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (size_t i = 0; i < count; ++i) {
    minX = std::min(minX, points[i].x), maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y), maxY = std::max(maxY, points[i].y);
  }
  // The figures' pixels within the limit, sampled kGrid times finer.
  const int64_t top = std::max<int64_t>(limit.top, minY >> 8);
  const int64_t left = std::max<int64_t>(limit.left, minX >> 8);
  const int64_t bottom = std::min<int64_t>(limit.bottom, (maxY >> 8) + 1);
  const int64_t right = std::min<int64_t>(limit.right, (maxX >> 8) + 1);
  const int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  // A shape too large for the fine grid is no thin text: centres decide.
  if (w * kGrid > INT32_MAX / 2 || h * kGrid > INT32_MAX / 2 || w * h > (int64_t{1} << 26)) {
    pg_ScanFigures(points, count, fillMode, limit, out);
    return;
  }
  std::vector<PG_FixedPoint> fine(points, points + count);
  for (PG_FixedPoint& p : fine) {
    p.x = (p.x - left * 256) * kGrid;
    p.y = (p.y - top * 256) * kGrid;
  }
  std::vector<PG_Span> spans;
  pg_ScanFigures(fine.data(), fine.size(), fillMode,
                 Rect{0, 0, int32_t(h * kGrid), int32_t(w * kGrid)}, &spans);
  std::vector<uint8_t> samples(static_cast<size_t>(w * h), 0);
  for (const PG_Span& s : spans)
    for (int32_t x = s.x0; x < s.x1; ++x) samples[size_t(s.y / kGrid) * size_t(w) + size_t(x / kGrid)]++;
  // A pixel is taken when the figures cover half of it, or a quarter when
  // it is the most covered of its row or column neighbours: a stroke of
  // 0.9 pixels between two columns takes one of them, not both (ties go to
  // the left and to the top).
  auto at = [&](int64_t x, int64_t y) -> int {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : samples[size_t(y * w + x)];
  };
  auto taken = [&](int64_t x, int64_t y) {
    const int c = at(x, y);
    if (c >= kHalfSamples) return true;
    if (c < kMinSamples) return false;
    return (c > at(x + 1, y) && c >= at(x - 1, y)) || (c > at(x, y + 1) && c >= at(x, y - 1));
  };
  for (int64_t y = 0; y < h; ++y) {
    int64_t x = 0;
    while (x < w) {
      while (x < w && !taken(x, y)) ++x;
      const int64_t start = x;
      while (x < w && taken(x, y)) ++x;
      if (x > start) out->push_back({int32_t(top + y), int32_t(left + start), int32_t(left + x)});
    }
  }
}
