// pgdistroke.cpp: wide pens as spans, without a mask.
//
// The stroke of a figure is a union of convex pieces: a rectangle of the
// pen's width along each segment (lengthened by half the width at square
// caps), a disc at each round join and round cap, a triangle on the outer
// side of each bevel join and the miter's quadrilateral at each miter join
// (a bevel past the miter limit). A piece meets a pixel row's centre line in
// one interval, so each piece gives one run per row: the pixels whose
// centres lie in [left, right) of that interval. The runs of a row are then
// merged, so a pixel under several pieces is painted once, whatever the mix
// mode. Curves are the exact circles: no polygon stands in for a disc.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

namespace {

struct Vec {
  double x, y;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }

// Cairo's and the classic default: a miter longer than ten half-widths
// becomes a bevel.
constexpr double kMiterLimit = 10.0;

// The ceiling of v held to [lo, hi] (whole numbers inside int32_t).
inline int32_t CeilInRange(double v, double lo, double hi) {
  v = std::min(std::max(v, lo), hi);
  auto i = static_cast<int32_t>(v);  // toward zero
  return i + (static_cast<double>(i) < v);
}

// A convex piece: a polygon of 0, 3 or 4 corners in boundary order, with
// discs of the pen's radius at up to two points. A segment's rectangle with
// the discs at its ends is convex, so its row sections are single intervals
// as well.
struct Piece {
  Vec corner[4];
  int corners;
  Vec disc[2];
  int discs;
};

// The merged runs of each row of a band of rows: up to kSlots disjoint runs
// in left-to-right order kept in place per row (a stroke's row seldom holds
// more than its two walls), the rows with more kept aside as loose runs and
// merged when read out.
class RowTable {
 public:
  static constexpr int kSlots = 4;

  // Rows top..bottom - 1, empty.
  void Reset(int32_t top, int32_t bottom) {
    top_ = top;
    rows_ = static_cast<size_t>(static_cast<int64_t>(bottom) - top);
    count_.assign(rows_, 0);
    slots_.resize(rows_);
    loose_.clear();
  }

  // Adds [x0, x1) to row y (inside the band), merging it with the runs it
  // overlaps or touches.
  void Insert(int32_t y, int32_t x0, int32_t x1) {
    size_t row = static_cast<size_t>(y - top_);
    uint8_t n = count_[row];
    if (n > kSlots) {
      loose_.push_back({y, x0, x1});
      return;
    }
    Run* r = slots_[row].run;
    int i = 0;
    while (i < n && r[i].x1 < x0) ++i;  // runs wholly left of the new one
    int j = i;
    while (j < n && r[j].x0 <= x1) ++j;  // runs it overlaps or touches
    if (j > i) {
      x0 = std::min(x0, r[i].x0);
      x1 = std::max(x1, r[j - 1].x1);
    }
    int after = n - (j - i) + 1;
    if (after > kSlots) {
      for (int k = 0; k < n; ++k) loose_.push_back({y, r[k].x0, r[k].x1});
      loose_.push_back({y, x0, x1});
      count_[row] = kSlots + 1;
      return;
    }
    if (j == i) {
      for (int k = n; k > i; --k) r[k] = r[k - 1];
    } else if (j > i + 1) {
      for (int k = j; k < n; ++k) r[k - (j - i) + 1] = r[k];
    }
    r[i] = {x0, x1};
    count_[row] = static_cast<uint8_t>(after);
  }

  // Appends every row's runs to out, top row first, left to right.
  void Emit(std::vector<PG_Span>* out) {
    size_t total = loose_.size();
    for (size_t row = 0; row < rows_; ++row) total += count_[row] <= kSlots ? count_[row] : 0;
    out->reserve(out->size() + total);  // one allocation, not one per doubling
    if (!loose_.empty())
      std::sort(loose_.begin(), loose_.end(), [](const PG_Span& a, const PG_Span& b) {
        return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
      });
    size_t next = 0;
    for (size_t row = 0; row < rows_; ++row) {
      int32_t y = top_ + static_cast<int32_t>(row);
      uint8_t n = count_[row];
      if (n <= kSlots) {
        for (int k = 0; k < n; ++k) out->push_back({y, slots_[row].run[k].x0, slots_[row].run[k].x1});
        continue;
      }
      PG_Span cur = loose_[next++];
      for (; next < loose_.size() && loose_[next].y == y; ++next) {
        if (loose_[next].x0 <= cur.x1) {
          cur.x1 = std::max(cur.x1, loose_[next].x1);
        } else {
          out->push_back(cur);
          cur = loose_[next];
        }
      }
      out->push_back(cur);
    }
  }

  // Gives back the memory of a band taller than most surfaces (the table is
  // kept between strokes).
  void Trim() {
    if (rows_ <= 8192 && loose_.capacity() <= 65536) return;
    std::vector<uint8_t>().swap(count_);
    std::vector<Slots>().swap(slots_);
    std::vector<PG_Span>().swap(loose_);
    rows_ = 0;
  }

 private:
  struct Run {
    int32_t x0, x1;
  };
  struct Slots {
    Run run[kSlots];
  };
  int32_t top_ = 0;
  size_t rows_ = 0;
  std::vector<uint8_t> count_;  // runs in the row's slots; kSlots + 1: loose
  std::vector<Slots> slots_;
  std::vector<PG_Span> loose_;
};

class Stroker {
 public:
  // Pieces reach rows [limit.top, limit.bottom) of the table.
  Stroker(double radius, const Rect& limit, RowTable* rows)
      : r_(radius), r2_(radius * radius), limit_(limit), rows_(rows) {}

  // Runs of the piece's rows inside the limit.
  void Add(const Piece& p) {
    // The polygon's two sides from its top corner down to its bottom one,
    // each a list of slanted edges (y range, x at the top, dx/dy): a row
    // meets each side once, and rows come in order, so each side is walked
    // down once.
    struct Edge {
      double top, bottom, x, slope;
    };
    Edge side[2][4];
    int n[2] = {0, 0};
    double top = INFINITY, bottom = -INFINITY, polyTop = INFINITY, polyBottom = -INFINITY;
    if (p.corners) {
      int t = 0, b = 0;
      for (int i = 1; i < p.corners; ++i) {
        if (p.corner[i].y < p.corner[t].y) t = i;
        if (p.corner[i].y > p.corner[b].y) b = i;
      }
      polyTop = p.corner[t].y;
      polyBottom = p.corner[b].y;
      for (int k = 0; k < 2; ++k) {
        const int step = k == 0 ? 1 : p.corners - 1;
        for (int i = t; i != b;) {
          int j = (i + step) % p.corners;
          const Vec& u = p.corner[i];
          const Vec& v = p.corner[j];
          if (u.y < v.y) side[k][n[k]++] = {u.y, v.y, u.x, (v.x - u.x) / (v.y - u.y)};
          i = j;
        }
      }
      top = polyTop;
      bottom = polyBottom;
    }
    for (int i = 0; i < p.discs; ++i) {
      top = std::min(top, p.disc[i].y - r_);
      bottom = std::max(bottom, p.disc[i].y + r_);
    }
    // Rows whose centre line y + 1/2 lies in [top, bottom].
    double first = std::max(std::ceil(top - 0.5), static_cast<double>(limit_.top));
    double last = std::min(std::floor(bottom - 0.5), static_cast<double>(limit_.bottom) - 1);
    if (!(first <= last)) return;
    const auto y0 = static_cast<int32_t>(first), y1 = static_cast<int32_t>(last);
    const double left = limit_.left, right = limit_.right;
    const bool sides = n[0] > 0 && n[1] > 0;
    int e0 = 0, e1 = 0;
    for (int32_t y = y0; y <= y1; ++y) {
      double yc = y + 0.5, lo = INFINITY, hi = -INFINITY;
      if (sides && yc >= polyTop && yc <= polyBottom) {
        while (e0 + 1 < n[0] && side[0][e0].bottom < yc) ++e0;
        while (e1 + 1 < n[1] && side[1][e1].bottom < yc) ++e1;
        const Edge& a = side[0][e0];
        const Edge& b = side[1][e1];
        double xa = a.x + (yc - a.top) * a.slope, xb = b.x + (yc - b.top) * b.slope;
        lo = std::min(xa, xb);
        hi = std::max(xa, xb);
      }
      for (int i = 0; i < p.discs; ++i) {
        double dy = yc - p.disc[i].y, d = r2_ - dy * dy;
        if (d <= 0) continue;
        double h = std::sqrt(d);
        lo = std::min(lo, p.disc[i].x - h);
        hi = std::max(hi, p.disc[i].x + h);
      }
      if (!(lo < hi)) continue;
      // Pixels whose centre x + 1/2 lies in [lo, hi).
      int32_t c0 = CeilInRange(lo - 0.5, left, right);
      int32_t c1 = CeilInRange(hi - 0.5, left, right);
      if (c0 < c1) rows_->Insert(y, c0, c1);
    }
  }

  void Disc(Vec c) {
    Piece p{};
    p.disc[0] = c;
    p.discs = 1;
    Add(p);
  }

  // The rectangle along a -> b (distinct points), lengthened by extA before a
  // and extB past b, with discs at a and/or b.
  void Segment(Vec a, Vec b, double extA, double extB, bool discA, bool discB) {
    Vec d = b - a;
    double len = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(len > 0)) {  // points too close for a direction
      if (discA) Disc(a);
      if (discB) Disc(b);
      return;
    }
    Vec t = d * (1 / len), n{-t.y * r_, t.x * r_};
    Vec s = a - t * extA, e = b + t * extB;
    Piece p{};
    p.corner[0] = s + n;
    p.corner[1] = e + n;
    p.corner[2] = e - n;
    p.corner[3] = s - n;
    p.corners = 4;
    if (discA) p.disc[p.discs++] = a;
    if (discB) p.disc[p.discs++] = b;
    Add(p);
  }

  // The bevel or miter on the outer side of the turn at v from direction
  // in (a -> v) to out (v -> b).
  void Join(Vec v, Vec in, Vec out, int join) {
    double cross = in.x * out.y - in.y * out.x;
    if (cross == 0) return;  // straight on, or back on itself: no corner
    double li = std::sqrt(in.x * in.x + in.y * in.y), lo = std::sqrt(out.x * out.x + out.y * out.y);
    if (!(li > 0) || !(lo > 0)) return;
    Vec t1 = in * (1 / li), t2 = out * (1 / lo);
    // The outer side is away from the turn.
    double side = cross > 0 ? -r_ : r_;
    Vec n1{-t1.y * side, t1.x * side}, n2{-t2.y * side, t2.x * side};
    double dot = t1.x * t2.x + t1.y * t2.y;
    Piece p{};
    p.corner[0] = v;
    p.corner[1] = v + n1;
    if (join == PG_PS_JOIN_MITER && kMiterLimit * kMiterLimit * (1 + dot) >= 2) {
      // The outer edges meet at v + (n1 + n2) / (1 + cos of the turn).
      p.corner[2] = v + (n1 + n2) * (1 / (1 + dot));
      p.corner[3] = v + n2;
      p.corners = 4;
    } else {
      p.corner[2] = v + n2;
      p.corners = 3;
    }
    Add(p);
  }

  // One figure's distinct points (no two neighbours equal, the closing point
  // of a closed figure left out).
  void Figure(const std::vector<Vec>& v, bool closed, bool drawn, int cap, int join) {
    size_t n = v.size();
    if (n == 0) return;
    bool roundJoin = join != PG_PS_JOIN_MITER && join != PG_PS_JOIN_BEVEL;
    bool roundCap = cap != PG_PS_ENDCAP_FLAT && cap != PG_PS_ENDCAP_SQUARE;
    if (n == 1) {
      // A figure of one point drawn (a line to itself): a dot for round
      // caps, a square for square caps, nothing for flat ones.
      if (!drawn) return;
      if (roundCap) {
        Disc(v[0]);
      } else if (cap == PG_PS_ENDCAP_SQUARE) {
        Segment(v[0] - Vec{r_, 0}, v[0] + Vec{r_, 0}, 0, 0, false, false);
      }
      return;
    }
    size_t segs = closed ? n : n - 1;
    double ext = cap == PG_PS_ENDCAP_SQUARE ? r_ : 0;
    for (size_t i = 0; i < segs; ++i) {
      Vec a = v[i], b = v[(i + 1) % n];
      bool first = !closed && i == 0, last = !closed && i + 1 == segs;
      // Each point's disc goes with the segment that starts there (the
      // last point of an open figure: with the segment that ends there).
      bool discA = first ? roundCap : roundJoin;
      bool discB = last && roundCap;
      Segment(a, b, first ? ext : 0, last ? ext : 0, discA, discB);
    }
    if (roundJoin) return;
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
      Vec prev = v[(i + n - 1) % n], cur = v[i], next = v[(i + 1) % n];
      Join(cur, cur - prev, next - cur, join);
    }
  }

 private:
  double r_, r2_;
  Rect limit_;
  RowTable* rows_;
};

}  // namespace

void pg_StrokeSpans(const PG_PathPoint* points, size_t count, const PG_StrokeSpec& stroke,
                    const Rect& limit, std::vector<PG_Span>* out) {
  if (!count || !(stroke.width > 0) || limit.left >= limit.right || limit.top >= limit.bottom)
    return;
  const double r = stroke.width / 2;
  double top = INFINITY, bottom = -INFINITY;
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return;
    top = std::min(top, points[i].y);
    bottom = std::max(bottom, points[i].y);
  }
  // No piece reaches farther from the points than a miter (at most the
  // limit's half-widths) or a square cap's corner.
  double reach = r * (stroke.join == PG_PS_JOIN_MITER ? kMiterLimit : M_SQRT2) + 1;
  Rect band = limit;
  band.top = static_cast<int32_t>(std::max<double>(limit.top, std::floor(top - reach)));
  band.bottom = static_cast<int32_t>(std::min<double>(limit.bottom, std::ceil(bottom + reach)));
  if (band.top >= band.bottom) return;
  thread_local RowTable rows;
  thread_local std::vector<Vec> fig;
  rows.Reset(band.top, band.bottom);
  Stroker st(r, band, &rows);
  fig.clear();
  bool drawn = false;
  Vec start{0, 0};  // where the last figure began: a line after a close starts there
  bool haveStart = false;
  auto flush = [&](bool closed) {
    // A closed figure ends where it began: the closing segment is implied.
    if (closed && fig.size() > 1 && fig.back().x == fig.front().x &&
        fig.back().y == fig.front().y)
      fig.pop_back();
    st.Figure(fig, closed, drawn, stroke.cap, stroke.join);
    fig.clear();
    drawn = false;
  };
  for (size_t i = 0; i < count; ++i) {
    const PG_PathPoint& p = points[i];
    switch (p.op) {
      case PG_PathMove:
        flush(false);
        fig.push_back({p.x, p.y});
        start = fig.back();
        haveStart = true;
        break;
      case PG_PathLine:
        if (fig.empty() && haveStart) fig.push_back(start);
        drawn = true;
        if (fig.empty() || fig.back().x != p.x || fig.back().y != p.y) fig.push_back({p.x, p.y});
        break;
      case PG_PathClose:
        drawn = true;
        flush(true);
        break;
    }
  }
  flush(false);
  rows.Emit(out);
  rows.Trim();
}
