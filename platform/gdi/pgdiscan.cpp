// pgdiscan.cpp: coverage of shapes as spans of pixels: our own scan
// converter for polygons and paths (pixel centres, even-odd or winding),
// cairo with antialiasing off for filled ellipses, and one-pixel lines. Wide
// pens are stroked in pgdistroke.cpp.
#include <cairo.h>

#include <algorithm>
#include <cassert>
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

// One step along a line's major axis: adds the minor axis's step to the
// remainder and, as |step| <= den, moves the minor coordinate by at most one
// whole value to bring the remainder back into [0, den).
static inline void CarryLineStep(int64_t step, int64_t den, int64_t* rem, int32_t* minor) {
  *rem += step;
  if (*rem >= den) {
    *rem -= den;
    ++*minor;
  } else if (*rem < 0) {
    *rem += den;
    --*minor;
  }
}

void pg_LineSpans(Point a, Point b, std::vector<PG_Span>* out) {
  int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
  int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  if (adx == 0 && ady == 0) return;
  // Along the major axis, step i (0..n-1) puts the minor coordinate at the
  // nearest whole value of the exact line (halves round up): a.minor +
  // floor((2 i dminor + n) / 2n). The quotient and its remainder are carried
  // from step to step instead of divided out at each pixel; as |dminor| <= n
  // the remainder leaves [0, 2n) by at most one 2n per step.
  if (adx >= ady) {
    const int sx = dx > 0 ? 1 : -1;
    const int64_t den = 2 * adx, step = 2 * dy;
    int64_t rem = adx;  // 2 i dy + adx - (y - a.y) * den, kept in [0, den)
    auto y = static_cast<int32_t>(a.y);
    auto x = static_cast<int32_t>(a.x);
    for (int64_t i = 0; i < adx; ++i, x += sx) {
      if (!out->empty() && out->back().y == y && (out->back().x1 == x || out->back().x0 == x + 1)) {
        if (out->back().x1 == x)
          out->back().x1 = x + 1;
        else
          out->back().x0 = x;
      } else {
        out->push_back({y, x, x + 1});
      }
      CarryLineStep(step, den, &rem, &y);
    }
  } else {
    const int sy = dy > 0 ? 1 : -1;
    const int64_t den = 2 * ady, step = 2 * dx;
    int64_t rem = ady;
    auto x = static_cast<int32_t>(a.x);
    auto y = static_cast<int32_t>(a.y);
    for (int64_t i = 0; i < ady; ++i, y += sy) {
      out->push_back({y, x, x + 1});
      CarryLineStep(step, den, &rem, &x);
    }
  }
}

namespace {

constexpr int kGrid = PG_kSamplesPerPixel;  // samples per pixel each way
constexpr int kMinSamples = 4;   // of 16: a quarter of the pixel
constexpr int kHalfSamples = 8;  // half of it

// The figures sampled kGrid times finer than the pixels of their box within
// the limit: which samples are covered, and how many of each pixel.
struct SampleGrid {
  int64_t top = 0, left = 0, w = 0, h = 0;
  std::vector<uint8_t> covered;  // (w * kGrid) x (h * kGrid) samples, when kept
  std::vector<uint8_t> counts;   // w x h pixels: covered samples of each
  int at(int64_t x, int64_t y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : counts[size_t(y * w + x)];
  }
  bool sample(int64_t sx, int64_t sy) const {
    return sx >= 0 && sy >= 0 && sx < w * kGrid && sy < h * kGrid && !covered.empty() &&
           covered[size_t(sy * w * kGrid + sx)] != 0;
  }
};

// A grid's pixels and samples as the rules read them, wherever they are
// kept (a SampleGrid, or text put together from its glyphs' samples).
// covered may be null when no rule asks for samples.
struct GridView {
  int64_t top = 0, left = 0, w = 0, h = 0;
  const uint8_t* counts = nullptr;
  const uint8_t* covered = nullptr;
  int at(int64_t x, int64_t y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0 : counts[size_t(y * w + x)];
  }
  bool sample(int64_t sx, int64_t sy) const {
    return sx >= 0 && sy >= 0 && sx < w * kGrid && sy < h * kGrid && covered &&
           covered[size_t(sy * w * kGrid + sx)] != 0;
  }
};

GridView View(const SampleGrid& g) {
  return {g.top, g.left, g.w, g.h, g.counts.data(), g.covered.empty() ? nullptr : g.covered.data()};
}

// Fills the grid (the samples themselves only withSamples); false when
// there is nothing within the limit or the shape is too large for a fine
// grid (no thin text: then centres decide).
bool SampleFigures(const PG_FixedPoint* points, size_t count, int fillMode, const Rect& limit,
                   bool withSamples, SampleGrid* g, bool* tooLarge) {
  *tooLarge = false;
  if (!points || count == 0) return false;
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (size_t i = 0; i < count; ++i) {
    minX = std::min(minX, points[i].x), maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y), maxY = std::max(maxY, points[i].y);
  }
  g->top = std::max<int64_t>(limit.top, minY >> 8);
  g->left = std::max<int64_t>(limit.left, minX >> 8);
  const int64_t bottom = std::min<int64_t>(limit.bottom, (maxY >> 8) + 1);
  const int64_t right = std::min<int64_t>(limit.right, (maxX >> 8) + 1);
  g->w = right - g->left, g->h = bottom - g->top;
  if (g->w <= 0 || g->h <= 0) return false;
  const int64_t most = withSamples ? int64_t{1} << 20 : int64_t{1} << 26;  // pixels
  if (g->w * kGrid > INT32_MAX / 2 || g->h * kGrid > INT32_MAX / 2 || g->w * g->h > most) {
    *tooLarge = true;
    return false;
  }
  std::vector<PG_FixedPoint> fine(points, points + count);
  for (PG_FixedPoint& p : fine) {
    p.x = (p.x - g->left * 256) * kGrid;
    p.y = (p.y - g->top * 256) * kGrid;
  }
  std::vector<PG_Span> spans;
  pg_ScanFigures(fine.data(), fine.size(), fillMode,
                 Rect{0, 0, int32_t(g->h * kGrid), int32_t(g->w * kGrid)}, &spans);
  const int64_t fw = g->w * kGrid;
  if (withSamples) g->covered.assign(static_cast<size_t>(fw * g->h * kGrid), 0);
  g->counts.assign(static_cast<size_t>(g->w * g->h), 0);
  for (const PG_Span& s : spans)
    for (int32_t x = s.x0; x < s.x1; ++x) {
      if (withSamples) g->covered[size_t(s.y) * size_t(fw) + size_t(x)] = 1;
      g->counts[size_t(s.y / kGrid) * size_t(g->w) + size_t(x / kGrid)]++;
    }
  return true;
}

// The pixels `taken` says yes to, as spans.
template <typename Taken>
void SpansOf(const GridView& g, Taken taken, std::vector<PG_Span>* out) {
  for (int64_t y = 0; y < g.h; ++y) {
    int64_t x = 0;
    while (x < g.w) {
      while (x < g.w && !taken(x, y)) ++x;
      const int64_t start = x;
      while (x < g.w && taken(x, y)) ++x;
      if (x > start) out->push_back({int32_t(g.top + y), int32_t(g.left + start), int32_t(g.left + x)});
    }
  }
}


// The area rule over a filled grid.
void TakeByArea(const GridView& g, std::vector<PG_Span>* out) {
  // A pixel is taken when the figures cover half of it, or a quarter when
  // it is the most covered of its row or column neighbours: a stroke of
  // 0.9 pixels between two columns takes one of them, not both (ties go to
  // the left and to the top).
  SpansOf(g, [&](int64_t x, int64_t y) {
    const int c = g.at(x, y);
    if (c >= kHalfSamples) return true;
    if (c < kMinSamples) return false;
    return (c > g.at(x + 1, y) && c >= g.at(x - 1, y)) || (c > g.at(x, y + 1) && c >= g.at(x, y - 1));
  }, out);
}

void TakeKeepingStrokes(const GridView& g, const uint8_t* centres, std::vector<PG_Span>* out);

}  // namespace

void pg_ScanFiguresCovered(const PG_FixedPoint* points, size_t count, int fillMode,
                           const Rect& limit, std::vector<PG_Span>* out) {
  SampleGrid g;
  bool tooLarge = false;
  if (!SampleFigures(points, count, fillMode, limit, false, &g, &tooLarge)) {
    if (tooLarge) pg_ScanFigures(points, count, fillMode, limit, out);
    return;
  }
  TakeByArea(View(g), out);
}

void pg_ScanFiguresKeepingStrokes(const PG_FixedPoint* points, size_t count, int fillMode,
                                  const Rect& limit, std::vector<PG_Span>* out) {
  SampleGrid g;
  bool tooLarge = false;
  if (!SampleFigures(points, count, fillMode, limit, true, &g, &tooLarge)) {
    if (tooLarge) pg_ScanFigures(points, count, fillMode, limit, out);
    return;
  }
  const int64_t top = g.top, left = g.left, w = g.w, h = g.h;
  // The pixels whose centres the figures hold, as plain scan conversion
  // takes them.
  std::vector<uint8_t> centres(static_cast<size_t>(w * h), 0);
  std::vector<PG_Span> spans;
  pg_ScanFigures(points, count, fillMode,
                 Rect{int32_t(top), int32_t(left), int32_t(top + h), int32_t(left + w)}, &spans);
  for (const PG_Span& s : spans)
    for (int32_t x = s.x0; x < s.x1; ++x) centres[size_t(s.y - top) * size_t(w) + size_t(x - left)] = 1;
  TakeKeepingStrokes(View(g), centres.data(), out);
}

namespace {

// The rule of pg_ScanFiguresKeepingStrokes: whether it takes pixel (x, y)
// of the grid. It reads the grid within two pixels of (x, y) (counts and
// centres) and the samples within one.
auto StrokesRule(const GridView& g, const uint8_t* centres) {
  const int64_t w = g.w, h = g.h;
  // A pixel is taken when its centre is inside, and where a stroke holds no
  // centre across its width, the pixel it covers most across (by a quarter
  // at least): a stroke of 0.9 pixels between two columns takes one of
  // them, not both (ties go to the left and to the top). Not taken are the
  // edge of a wider stroke (a neighbour across is inside) and the rim of a
  // part past its last centres (its samples run only into that part: the top
  // of an x or an arch), so that text is no heavier or taller than its
  // outline; a gap narrower than a pixel (the dot of an i over its stem)
  // holds no samples, so the pixels on either side of it are rims and it
  // stays open.
  auto at = [g](int64_t x, int64_t y) { return g.at(x, y); };
  auto in = [=](int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && centres[size_t(y * w + x)] != 0;
  };
  auto sample = [g](int64_t sx, int64_t sy) { return g.sample(sx, sy); };
  // Whether the covered samples of pixel (x, y) run on into its neighbour
  // (x + dx, y + dy) (dx, dy in -1..1, not both 0): two covered samples
  // touch across the pixels' common side or corner.
  auto touches = [=](int64_t x, int64_t y, int dx, int dy) {
    const int64_t nx = x + dx, ny = y + dy;
    if (at(nx, ny) == 0) return false;
    for (int i = 0; i < kGrid; ++i)
      for (int j = 0; j < kGrid; ++j) {
        const int64_t sx = x * kGrid + i, sy = y * kGrid + j;
        if (!sample(sx, sy)) continue;
        for (int ddy = -1; ddy <= 1; ++ddy)
          for (int ddx = -1; ddx <= 1; ++ddx) {
            const int64_t tx = sx + ddx, ty = sy + ddy;
            if (tx >= nx * kGrid && tx < (nx + 1) * kGrid && ty >= ny * kGrid && ty < (ny + 1) * kGrid &&
                sample(tx, ty))
              return true;
          }
      }
    return false;
  };
  // An end: the pixel's samples run into a neighbour whose centre is inside,
  // and every other neighbour they run into lies beside such a pixel too
  // (the rim of the same part), so that nothing goes on from it.
  auto nearInside = [=](int64_t x, int64_t y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (in(x + dx, y + dy)) return true;
    return false;
  };
  auto isEnd = [=](int64_t x, int64_t y) {
    bool body = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy) && touches(x, y, dx, dy)) {
          if (!nearInside(x + dx, y + dy)) return false;
          body = body || ((dx == 0 || dy == 0) && in(x + dx, y + dy));
        }
    return body;
  };
  return [=](int64_t x, int64_t y) {
    if (in(x, y)) return true;
    const int c = at(x, y);
    if (c < kMinSamples) return false;
    // A stroke running up and down, crossing this row; or one running
    // across, crossing this column.
    const bool upright = c > at(x + 1, y) && c >= at(x - 1, y) && !in(x - 1, y) && !in(x + 1, y);
    const bool flat = c > at(x, y + 1) && c >= at(x, y - 1) && !in(x, y - 1) && !in(x, y + 1);
    return (upright || flat) && !isEnd(x, y);
  };
}

void TakeKeepingStrokes(const GridView& g, const uint8_t* centres, std::vector<PG_Span>* out) {
  SpansOf(g, StrokesRule(g, centres), out);
}

}  // namespace

void pg_CountSamples(int64_t w, int64_t h, const uint8_t* covered, uint8_t* counts) {
  const int64_t fw = w * kGrid;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      int n = 0;
      for (int j = 0; j < kGrid; ++j) {
        const uint8_t* row = covered + (y * kGrid + j) * fw + x * kGrid;
        for (int i = 0; i < kGrid; ++i) n += row[i] != 0;
      }
      counts[size_t(y * w + x)] = static_cast<uint8_t>(n);
    }
}

void pg_SpansOfSamples(int raster, int64_t left, int64_t top, int64_t w, int64_t h,
                       const uint8_t* covered, const uint8_t* centres, std::vector<PG_Span>* out) {
  assert(raster == PG_RasterArea || raster == PG_RasterStrokes);
  assert(raster != PG_RasterStrokes || centres);
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> counts(static_cast<size_t>(w * h));
  pg_CountSamples(w, h, covered, counts.data());
  const GridView g{top, left, w, h, counts.data(), covered};
  if (raster == PG_RasterArea) {
    TakeByArea(g, out);
    return;
  }
  TakeKeepingStrokes(g, centres, out);
}

void pg_TakeStrokesAt(int64_t w, int64_t h, const uint8_t* counts, const uint8_t* covered, const uint8_t* centres,
                      const uint8_t* which, uint8_t* taken) {
  assert(counts && covered && centres && which && taken);
  const GridView g{0, 0, w, h, counts, covered};
  const auto rule = StrokesRule(g, centres);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (which[size_t(y * w + x)]) taken[size_t(y * w + x)] = rule(x, y) ? 1 : 0;
}
