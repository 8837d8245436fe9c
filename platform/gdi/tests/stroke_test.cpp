// Tests of wide pens as spans: every pixel centre against an independent
// point-in-stroke test, the spans' order and disjointness (mix modes paint
// each span once), the limit, one-point figures, and agreement with cairo's
// rasterisation of the same stroke away from its edge; and the polygon scan
// converter's crossings far from the surface.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

namespace {

struct V {
  double x, y;
};
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Cross(V a, V b) { return a.x * b.y - a.y * b.x; }
V Unit(V a) {
  double l = std::hypot(a.x, a.y);
  return {a.x / l, a.y / l};
}

struct Figure {
  std::vector<V> pts;  // no two neighbours equal
  bool closed;
};

// Whether p lies in the stroke of the figure, by the definition of a stroke
// rather than by its pieces' outlines: within half the width of a segment
// (between its ends, or past them by half the width at square caps), within
// half the width of a point that has a round join or cap, or inside the
// corner of a turn: the wedge between the two outer normals, up to the
// offset edges (miter) or the chord between their ends (bevel).
// What depends only on the figure and the pen (directions, lengths, the
// corners' normals) is worked out once, the per-point tests then use plain
// arithmetic: the tests ask about a million points per figure, and this
// test's own time is mostly this function's.
class InStrokeTest {
 public:
  InStrokeTest(const Figure& f, double width, int cap, int join) : r_(width / 2) {
    const size_t n = f.pts.size();
    const size_t segs = f.closed ? n : n - 1;
    for (size_t i = 0; i < segs; ++i) {
      V a = f.pts[i], b = f.pts[(i + 1) % n];
      V t = Unit(Sub(b, a));
      double len = std::hypot(b.x - a.x, b.y - a.y);
      double lo = !f.closed && i == 0 && cap == PG_PS_ENDCAP_SQUARE ? -r_ : 0;
      double hi = len + (!f.closed && i + 1 == segs && cap == PG_PS_ENDCAP_SQUARE ? r_ : 0);
      segs_.push_back({a, t, lo, hi});
    }
    for (size_t k = 0; k < n; ++k) {
      bool end = !f.closed && (k == 0 || k + 1 == n);
      bool round = end ? cap == PG_PS_ENDCAP_ROUND : join == PG_PS_JOIN_ROUND;
      if (round) discs_.push_back(f.pts[k]);
    }
    if (join == PG_PS_JOIN_ROUND) return;
    for (size_t k = f.closed ? 0 : 1; k < (f.closed ? n : n - 1); ++k) {
      V v = f.pts[k];
      V t1 = Unit(Sub(v, f.pts[(k + n - 1) % n])), t2 = Unit(Sub(f.pts[(k + 1) % n], v));
      if (Cross(t1, t2) == 0) continue;
      // Outer normals point away from where the figure goes next.
      V o1{t1.y, -t1.x}, o2{t2.y, -t2.x};
      if (Dot(o1, t2) > 0) o1 = {-o1.x, -o1.y};
      if (Dot(o2, t1) < 0) o2 = {-o2.x, -o2.y};
      // The angle psi between the segments: the miter is r / sin(psi / 2).
      double sinHalf = std::sqrt((1 + Dot(t1, t2)) / 2);
      bool miter = join == PG_PS_JOIN_MITER && 1 / sinHalf <= 10;
      corners_.push_back({v, t1, t2, o1, o2, {o1.x + o2.x, o1.y + o2.y}, r_ * (1 + Dot(o1, o2)), miter});
    }
  }

  bool operator()(V p) const {
    for (const Seg& s : segs_) {
      double qx = p.x - s.a.x, qy = p.y - s.a.y;
      double along = qx * s.t.x + qy * s.t.y, across = std::fabs(s.t.x * qy - s.t.y * qx);
      if (across <= r_ && along >= s.lo && along <= s.hi) return true;
    }
    for (const V& c : discs_)
      if (std::hypot(p.x - c.x, p.y - c.y) <= r_) return true;
    for (const Corner& c : corners_) {
      double qx = p.x - c.v.x, qy = p.y - c.v.y;
      if (qx * c.t1.x + qy * c.t1.y < 0 || qx * c.t2.x + qy * c.t2.y > 0 ||
          qx * c.o1.x + qy * c.o1.y > r_ || qx * c.o2.x + qy * c.o2.y > r_)
        continue;
      if (c.miter) return true;
      if (qx * c.chord.x + qy * c.chord.y <= c.chordDistance) return true;
    }
    return false;
  }

 private:
  struct Seg {
    V a, t;
    double lo, hi;  // the stretch along t that the segment covers
  };
  struct Corner {
    V v, t1, t2, o1, o2;
    V chord;               // o1 + o2: the bevel's chord is across it
    double chordDistance;  // r (1 + o1.o2)
    bool miter;            // a miter within the limit: the whole wedge
  };
  double r_;
  std::vector<Seg> segs_;
  std::vector<V> discs_;
  std::vector<Corner> corners_;
};

bool InStroke(const Figure& f, double width, int cap, int join, V p) {
  return InStrokeTest(f, width, cap, join)(p);
}

std::vector<PG_PathPoint> PathOf(const Figure& f) {
  std::vector<PG_PathPoint> path;
  for (size_t i = 0; i < f.pts.size(); ++i)
    path.push_back({i == 0 ? PG_PathMove : PG_PathLine, f.pts[i].x, f.pts[i].y});
  if (f.closed) path.push_back({PG_PathClose, f.pts[0].x, f.pts[0].y});
  return path;
}

// Coverage of a box of pixels: how many spans cover each pixel.
struct Coverage {
  Rect box;
  std::vector<int> count;
  explicit Coverage(const Rect& b)
      : box(b), count(static_cast<size_t>((b.right - b.left) * (b.bottom - b.top))) {}
  int& At(int x, int y) { return count[(y - box.top) * (box.right - box.left) + (x - box.left)]; }
};

// Runs the stroker, checks that spans come row by row, left to right, never
// touching (so each pixel once), and returns the coverage of box.
Coverage Stroke(const std::vector<PG_PathPoint>& path, double width, int cap, int join,
                const Rect& box) {
  std::vector<PG_Span> spans;
  PG_StrokeSpec st{width, cap, join};
  pg_StrokeSpans(path.data(), path.size(), st, box, &spans);
  Coverage c(box);
  for (size_t i = 0; i < spans.size(); ++i) {
    const PG_Span& s = spans[i];
    EXPECT_LT(s.x0, s.x1);
    EXPECT_TRUE(s.y >= box.top && s.y < box.bottom && s.x0 >= box.left && s.x1 <= box.right)
        << s.y << " " << s.x0 << " " << s.x1;
    if (i > 0) {
      const PG_Span& p = spans[i - 1];
      EXPECT_TRUE(p.y < s.y || (p.y == s.y && p.x1 < s.x0)) << "span " << i << " row " << s.y;
    }
    for (int32_t x = std::max(s.x0, box.left); x < std::min(s.x1, box.right); ++x)
      if (s.y >= box.top && s.y < box.bottom) ++c.At(x, s.y);
  }
  return c;
}

constexpr int kCaps[] = {PG_PS_ENDCAP_ROUND, PG_PS_ENDCAP_SQUARE, PG_PS_ENDCAP_FLAT};
constexpr int kJoins[] = {PG_PS_JOIN_ROUND, PG_PS_JOIN_BEVEL, PG_PS_JOIN_MITER};

Figure RandomFigure(std::mt19937& rng) {
  std::uniform_real_distribution<double> coord(2, 38);
  std::uniform_int_distribution<int> count(2, 6), coin(0, 1);
  Figure f;
  f.closed = coin(rng) == 1;
  int n = count(rng);
  while (static_cast<int>(f.pts.size()) < n) f.pts.push_back({coord(rng), coord(rng)});
  if (f.closed && n < 3) f.pts.push_back({coord(rng), coord(rng)});
  return f;
}

TEST(GdiStroke, EveryPixelCentreAgreesWithThePointInStrokeTest) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> widths(2, 14);
  const Rect box{-10, -10, 50, 50};
  // A comb first: its middle rows cross 11 teeth, more runs than a row
  // keeps in place.
  Figure comb{{}, false};
  for (int k = 0; k < 12; ++k) comb.pts.push_back({2.3 + 3.5 * k, k % 2 ? 3.1 : 37.4});
  for (int trial = 0; trial < 300; ++trial) {
    Figure f = trial == 0 ? comb : RandomFigure(rng);
    double w = trial == 0 ? 2 : widths(rng);
    std::vector<PG_PathPoint> path = PathOf(f);
    for (int cap : kCaps)
      for (int join : kJoins) {
        Coverage c = Stroke(path, w, cap, join, box);
        const InStrokeTest inStroke(f, w, cap, join);
        // Compared plainly and asserted only where they differ: an
        // assertion per pixel (a million of them) was most of the run.
        for (int y = box.top; y < box.bottom; ++y)
          for (int x = box.left; x < box.right; ++x) {
            const bool painted = c.At(x, y) != 0;
            if (painted == inStroke({x + 0.5, y + 0.5})) continue;
            ASSERT_EQ(painted, !painted)
                << "trial " << trial << " width " << w << " cap " << cap << " join " << join
                << " pixel " << x << "," << y << (painted ? ": painted outside the stroke"
                                                          : ": not painted inside the stroke");
          }
      }
  }
}

TEST(GdiStroke, SharpTurnsMiterUpToTheLimitThenBevel) {
  // A turn of psi between the segments has a miter of w / 2 / sin(psi / 2):
  // about 4.8 half-widths at 24 degrees, 11.5 at 10 degrees (past the limit
  // of 10, so a bevel).
  for (double degrees : {24.0, 10.0}) {
    double a = degrees * M_PI / 180;
    Figure f{{{0.3, 20.2}, {40.3, 20.2}, {40.3 - 40 * std::cos(a), 20.2 - 40 * std::sin(a)}},
             false};
    Coverage c = Stroke(PathOf(f), 6, PG_PS_ENDCAP_FLAT, PG_PS_JOIN_MITER, Rect{0, 0, 40, 80});
    int beyond = 0;  // pixels right of the vertex and the pen's reach
    for (int y = 0; y < 40; ++y)
      for (int x = 44; x < 80; ++x) beyond += c.At(x, y);
    if (degrees == 24.0)
      EXPECT_GT(beyond, 10) << "the miter reaches 14 pixels past the vertex";
    else
      EXPECT_EQ(beyond, 0) << "past the limit the corner is cut";
  }
}

TEST(GdiStroke, OnePointFiguresAndTheLimit) {
  const Rect box{0, 0, 20, 20};
  // A line to its own start: a disc, a square or nothing, by the caps.
  std::vector<PG_PathPoint> dot = {{PG_PathMove, 10.5, 10.5}, {PG_PathLine, 10.5, 10.5}};
  auto count = [](const Coverage& c) {
    int n = 0;
    for (int v : c.count) n += v;
    return n;
  };
  EXPECT_EQ(count(Stroke(dot, 5, PG_PS_ENDCAP_ROUND, PG_PS_JOIN_MITER, box)), 21);
  EXPECT_EQ(count(Stroke(dot, 5, PG_PS_ENDCAP_SQUARE, PG_PS_JOIN_ROUND, box)), 25);
  EXPECT_EQ(count(Stroke(dot, 5, PG_PS_ENDCAP_FLAT, PG_PS_JOIN_ROUND, box)), 0);
  // A move alone draws nothing.
  EXPECT_EQ(count(Stroke({dot[0]}, 5, PG_PS_ENDCAP_ROUND, PG_PS_JOIN_ROUND, box)), 0);
  // Clipped to the limit on all sides.
  std::vector<PG_PathPoint> cross = {{PG_PathMove, -100.5, 5.5},
                                     {PG_PathLine, 100.5, 5.5},
                                     {PG_PathMove, 7.5, -100.5},
                                     {PG_PathLine, 7.5, 100.5}};
  // Rows 3..14, columns 2..11.
  Coverage c = Stroke(cross, 3, PG_PS_ENDCAP_FLAT, PG_PS_JOIN_MITER, Rect{3, 2, 15, 12});
  EXPECT_EQ(count(c), 3 * 10 + 3 * 12 - 9);
  // A stroke taller than most surfaces, and a small one after it.
  std::vector<PG_PathPoint> tall = {{PG_PathMove, 5.5, 0}, {PG_PathLine, 5.5, 20000}};
  EXPECT_EQ(count(Stroke(tall, 3, PG_PS_ENDCAP_FLAT, PG_PS_JOIN_MITER, Rect{0, 0, 20000, 10})),
            3 * 20000);
  EXPECT_EQ(count(Stroke(dot, 5, PG_PS_ENDCAP_ROUND, PG_PS_JOIN_MITER, box)), 21);
  // Points too close for a direction: their round caps still make a dot.
  const Rect centre{-10, -10, 10, 10};
  std::vector<PG_PathPoint> atZero = {{PG_PathMove, 0, 0}, {PG_PathLine, 0, 0}};
  std::vector<PG_PathPoint> tiny = {{PG_PathMove, 0, 0}, {PG_PathLine, 1e-310, 0}};
  for (int join : kJoins)
    EXPECT_EQ(count(Stroke(tiny, 5, PG_PS_ENDCAP_ROUND, join, centre)),
              count(Stroke(atZero, 5, PG_PS_ENDCAP_ROUND, join, centre)));
  // Points that are not numbers draw nothing.
  std::vector<PG_PathPoint> bad = {{PG_PathMove, 1, 1}, {PG_PathLine, NAN, 5}};
  EXPECT_EQ(count(Stroke(bad, 3, PG_PS_ENDCAP_ROUND, PG_PS_JOIN_ROUND, box)), 0);
}

// Whether the outline of the figure's stroke is plain: along each segment
// the pen's band keeps some length on the inner side of the turns at its
// ends (a turn of inner angle a takes r / tan(a / 2) of it).
bool OutlineIsPlain(const Figure& f, double r) {
  const size_t n = f.pts.size();
  auto takes = [&](size_t k) {
    if (!f.closed && (k == 0 || k + 1 == n)) return 0.0;
    V v = f.pts[k];
    V u = Unit(Sub(f.pts[(k + n - 1) % n], v)), w = Unit(Sub(f.pts[(k + 1) % n], v));
    double sinA = std::fabs(Cross(u, w)), cosA = Dot(u, w);
    return sinA < 1e-9 ? (cosA < 0 ? 0.0 : INFINITY) : r * (1 + cosA) / sinA;
  };
  for (size_t i = 0; i < (f.closed ? n : n - 1); ++i) {
    V a = f.pts[i], b = f.pts[(i + 1) % n];
    if (std::hypot(b.x - a.x, b.y - a.y) < takes(i) + takes((i + 1) % n) + 1) return false;
  }
  return true;
}

// A figure whose stroke does not overlap itself: a convex polygon around
// (20, 20), or a line going right, with plain outlines.
Figure PlainFigure(std::mt19937& rng, double w) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> count(3, 7), coin(0, 1);
  for (;;) {
    Figure f;
    f.closed = coin(rng) == 1;
    int n = count(rng);
    if (f.closed) {
      std::vector<double> angles;
      for (int i = 0; i < n; ++i) angles.push_back(2 * M_PI * unit(rng));
      std::sort(angles.begin(), angles.end());
      double radius = w + (16 - w) * unit(rng);
      for (double a : angles)
        f.pts.push_back({20 + radius * std::cos(a), 20 + radius * std::sin(a)});
    } else {
      for (double x = 2 + 4 * unit(rng); static_cast<int>(f.pts.size()) < n && x < 38;
           x += w + 6 * unit(rng))
        f.pts.push_back({x, 4 + 32 * unit(rng)});
    }
    if (f.pts.size() >= 2 && OutlineIsPlain(f, w / 2)) return f;
  }
}

// cairo's rasterisation (antialiasing off) of the stroke of a plain figure
// differs from the exact one only near the stroke's edge: its circles are
// polygons, its points are in 1/256 pixel, and it fills up to about a
// pixel past the inner corner of a turn and narrow gaps inside a thin
// figure. (Where a wide stroke overlaps itself, cairo's outline can also
// leave holes inside the stroke; the exact stroke has none.)
TEST(GdiStroke, AgreesWithCairoAwayFromTheEdge) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> widths(4, 10);
  const int side = 60, shift = 10;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
  int differing = 0, total = 0;
  for (int trial = 0; trial < 300; ++trial) {
    double w = widths(rng);
    Figure f = PlainFigure(rng, w);
    std::vector<PG_PathPoint> path = PathOf(f);
    for (int cap : kCaps)
      for (int join : kJoins) {
        cairo_t* cr = cairo_create(mask);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_translate(cr, shift, shift);
        for (const PG_PathPoint& p : path) {
          if (p.op == PG_PathMove) cairo_move_to(cr, p.x, p.y);
          if (p.op == PG_PathLine) cairo_line_to(cr, p.x, p.y);
          if (p.op == PG_PathClose) cairo_close_path(cr);
        }
        cairo_set_line_width(cr, w);
        cairo_set_line_cap(cr, cap == PG_PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                               : cap == PG_PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, join == PG_PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                                : join == PG_PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        const uint8_t* data = cairo_image_surface_get_data(mask);
        int stride = cairo_image_surface_get_stride(mask);
        Coverage c = Stroke(path, w, cap, join, Rect{-shift, -shift, side - shift, side - shift});
        for (int y = -shift; y < side - shift; ++y)
          for (int x = -shift; x < side - shift; ++x) {
            bool theirs = data[(y + shift) * stride + x + shift] != 0;
            bool ours = c.At(x, y) != 0;
            total += ours;
            if (theirs == ours) continue;
            ++differing;
            // Some point within a pixel of the centre is on the other side.
            bool nearEdge = false;
            for (int k = 0; k < 128 && !nearEdge; ++k) {
              double d = 0.25 * (1 + k % 4), a = k / 4 * M_PI / 16;
              V p{x + 0.5 + d * std::cos(a), y + 0.5 + d * std::sin(a)};
              nearEdge = InStroke(f, w, cap, join, p) != ours;
            }
            ASSERT_TRUE(nearEdge) << "trial " << trial << " width " << w << " cap " << cap
                                  << " join " << join << " pixel " << x << "," << y
                                  << (ours ? " only ours" : " only cairo's");
          }
      }
  }
  cairo_surface_destroy(mask);
  EXPECT_LT(differing * 100, total) << differing << " of " << total;
}

// The scan converter's crossings are exact however far the vertices lie:
// a triangle whose long edge runs along the diagonal through the surface
// fills exactly the pixels on and above-right of it (a centre on an edge
// left of the inside counts), from vertices a few pixels away to the ends
// of the 32-bit range.
TEST(GdiScan, FarVerticesKeepExactCrossings) {
  for (int64_t k : {int64_t(50), int64_t(4000000), int64_t(30000000), int64_t(2000000000)}) {
    std::vector<PG_FixedPoint> tri = {{PG_PathMove, -k * 256, -k * 256},
                                      {PG_PathLine, k * 256, -k * 256},
                                      {PG_PathLine, k * 256, k * 256}};
    std::vector<PG_Span> spans;
    pg_ScanFigures(tri.data(), tri.size(), PG_ALTERNATE, Rect{0, 0, 20, 20}, &spans);
    ASSERT_EQ(spans.size(), 20u) << k;
    for (int y = 0; y < 20; ++y) {
      EXPECT_EQ(spans[y].y, y) << k;
      EXPECT_EQ(spans[y].x0, y) << k << " row " << y;
      EXPECT_EQ(spans[y].x1, 20) << k << " row " << y;
    }
  }
}

}  // namespace
