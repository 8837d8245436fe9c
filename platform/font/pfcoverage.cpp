// pfcoverage.cpp: the pixels tiny glyphs take, kept after their first scan.
//
// Tiny text (PG_RasterArea) is scan-converted on a grid four times finer
// than the pixels and each pixel's samples counted: most of what drawing a
// small text costs once its outline is at hand, and the same few glyphs at
// the same size come again and again in a drawing of labels. That scan
// works on the points less the corner of the pixel their box starts in
// (pg_ScanFiguresCovered: the box's pixel columns and rows, the samples and
// the pixels taken follow from those relative points alone), so a glyph
// whose points, so taken, are the same as a kept one's takes the same
// pixels moved to its corner. The cache keys on those relative points
// exactly (every point compared, not a likeness), and only for figures the
// clip limit does not cut (a cut box is scanned relative to the limit).
// Bounded: past kLimitBytes the kept scans are dropped. One cache a thread:
// device contexts belong to one.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/font/pfontprivate.h"
#include "platform/gdi/pgdiprivate.h"

namespace {

constexpr size_t kLimitBytes = 4u << 20;
constexpr int kGrid = 4;  // pg_ScanFiguresCovered's samples per pixel each way

struct Kept {
  std::vector<PG_FixedPoint> points;  // relative to the corner pixel, in 1/256
  std::vector<PG_Span> spans;         // relative to the corner pixel
};

struct Coverage {
  std::unordered_multimap<uint64_t, Kept> kept;
  size_t bytes = 0;
};

uint64_t Hash(const std::vector<PG_FixedPoint>& points) {
  uint64_t h = 0x84222325CBF29CE4ull;
  for (const PG_FixedPoint& p : points) {
    h = (h ^ static_cast<uint64_t>(p.op)) * 0x100000001B3ull;
    h = (h ^ static_cast<uint64_t>(p.x)) * 0x100000001B3ull;
    h = (h ^ static_cast<uint64_t>(p.y)) * 0x100000001B3ull;
  }
  return h ^ (h >> 31);
}

bool Same(const std::vector<PG_FixedPoint>& a, const std::vector<PG_FixedPoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].op != b[i].op || a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

}  // namespace

void pf_ScanTinyText(const PG_FixedPoint* points, size_t count, const Rect& limit, std::vector<PG_Span>* out) {
  if (!points || count == 0) return;
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (size_t i = 0; i < count; ++i) {
    minX = std::min(minX, points[i].x), maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y), maxY = std::max(maxY, points[i].y);
  }
  const int64_t left = minX >> 8, top = minY >> 8, right = (maxX >> 8) + 1, bottom = (maxY >> 8) + 1;
  const int64_t w = right - left, h = bottom - top;
  // Cut by the limit, or too large to sample (then scanned otherwise): as
  // it comes.
  if (left < limit.left || top < limit.top || right > limit.right || bottom > limit.bottom ||
      w * kGrid > INT32_MAX / 2 || h * kGrid > INT32_MAX / 2 || w * h > (int64_t{1} << 26)) {
    pg_ScanFiguresCovered(points, count, PG_WINDING, limit, out);
    return;
  }
  thread_local Coverage cache;
  std::vector<PG_FixedPoint> relative(points, points + count);
  for (PG_FixedPoint& p : relative) {
    p.x -= left * 256;
    p.y -= top * 256;
  }
  const uint64_t hash = Hash(relative);
  auto [first, last] = cache.kept.equal_range(hash);
  for (auto at = first; at != last; ++at) {
    if (!Same(at->second.points, relative)) continue;
    for (const PG_Span& s : at->second.spans)
      out->push_back({int32_t(s.y + top), int32_t(s.x0 + left), int32_t(s.x1 + left)});
    return;
  }
  Kept k;
  k.points = std::move(relative);
  const size_t before = out->size();
  pg_ScanFiguresCovered(points, count, PG_WINDING, limit, out);
  for (size_t i = before; i < out->size(); ++i) {
    const PG_Span& s = (*out)[i];
    k.spans.push_back({int32_t(s.y - top), int32_t(s.x0 - left), int32_t(s.x1 - left)});
  }
  const size_t bytes = k.points.size() * sizeof(PG_FixedPoint) + k.spans.size() * sizeof(PG_Span) + 96;
  if (cache.bytes + bytes > kLimitBytes) {
    cache.kept.clear();
    cache.bytes = 0;
  }
  cache.bytes += bytes;
  cache.kept.emplace(hash, std::move(k));
}
