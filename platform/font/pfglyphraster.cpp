// pfglyphraster.cpp: the pixels of glyphs kept after they were first
// scan-converted.
//
// A drawing of thousands of short texts draws the same few dozen glyphs at
// the same size and transform over and over, and flattening each glyph's
// outline and scan-converting the text's figures was most of what a text
// cost. Text is placed on whole device pixels (its origin, its advances and
// the window origin are whole pixels), so a glyph's figures relative to its
// origin, and what scan conversion makes of them, are the same wherever it
// is drawn: kept here by the glyph (the glyph cache's record, which already
// stands for face, synthetic style, size, transform and character) and the
// way the text is rasterised. Kept: the figures (1/256 pixel, relative to the
// origin), the pixel centres they hold, and for small text the samples
// (four by four a pixel) they cover; pftext.cpp puts a text together from
// them. Glyphs whose pixel box is larger than kMostPixels keep their figures
// only (such text is drawn from its outlines).
//
// Bounded: past kLimitBytes the kept glyphs are dropped and made again as
// they are drawn. One cache a thread: device contexts belong to one.
#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <utility>

#include "platform/font/pfontprivate.h"
#include "platform/gdi/pgdiprivate.h"

namespace {

constexpr size_t kLimitBytes = 8u << 20;
constexpr int64_t kMostPixels = 96 * 96;
constexpr size_t kOverhead = 192;  // node, key, the record itself

struct Key {
  const pf_Glyph* glyph;
  int raster;
  bool operator==(const Key& o) const { return glyph == o.glyph && raster == o.raster; }
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<const void*>()(k.glyph) ^ static_cast<size_t>(k.raster) * 0x9E3779B97F4A7C15ull;
  }
};

struct Kept {
  std::unordered_map<Key, std::shared_ptr<const pf_GlyphRaster>, KeyHash> glyphs;
  size_t bytes = 0;
  size_t limit = kLimitBytes;
};

Kept& TheKept() {
  thread_local Kept kept;
  return kept;
}

void Make(const pf_Glyph& glyph, int raster, pf_GlyphPoints pointsOf, pf_GlyphRaster* r) {
  pointsOf(glyph, &r->points);
  if (r->points.empty()) return;
  r->minX = r->minY = INT64_MAX;
  r->maxX = r->maxY = INT64_MIN;
  for (const PG_FixedPoint& p : r->points) {
    r->minX = std::min(r->minX, p.x), r->maxX = std::max(r->maxX, p.x);
    r->minY = std::min(r->minY, p.y), r->maxY = std::max(r->maxY, p.y);
  }
  r->left = r->minX >> 8, r->top = r->minY >> 8;
  r->w = (r->maxX >> 8) + 1 - r->left, r->h = (r->maxY >> 8) + 1 - r->top;
  if (r->w > kMostPixels || r->h > kMostPixels || r->w * r->h > kMostPixels) return;
  const Rect box{int32_t(r->top), int32_t(r->left), int32_t(r->top + r->h), int32_t(r->left + r->w)};
  if (raster != PG_RasterArea) pg_ScanFigures(r->points.data(), r->points.size(), PG_WINDING, box, &r->centres);
  if (raster != PG_RasterCentres) {
    constexpr int64_t n = PG_kSamplesPerPixel;
    std::vector<PG_FixedPoint> fine(r->points);
    for (PG_FixedPoint& p : fine) {
      p.x = (p.x - r->left * 256) * n;
      p.y = (p.y - r->top * 256) * n;
    }
    std::vector<PG_Span> spans;
    pg_ScanFigures(fine.data(), fine.size(), PG_WINDING, Rect{0, 0, int32_t(r->h * n), int32_t(r->w * n)}, &spans);
    const int64_t fw = r->w * n;
    r->samples.assign(size_t(fw * r->h * n), 0);
    for (const PG_Span& s : spans) std::fill_n(r->samples.begin() + s.y * fw + s.x0, s.x1 - s.x0, uint8_t{1});
  }
  if (raster == PG_RasterStrokes) {
    const size_t pixels = size_t(r->w * r->h);
    r->counts.assign(pixels, 0);
    pg_CountSamples(r->w, r->h, r->samples.data(), r->counts.data());
    r->inside.assign(pixels, 0);
    for (const PG_Span& s : r->centres)
      std::fill_n(r->inside.begin() + (s.y - r->top) * r->w + (s.x0 - r->left), s.x1 - s.x0, uint8_t{1});
    r->taken.assign(pixels, 0);
    std::vector<PG_Span> alone;
    pg_SpansOfSamples(PG_RasterStrokes, r->left, r->top, r->w, r->h, r->samples.data(), r->inside.data(), &alone);
    for (const PG_Span& s : alone)
      std::fill_n(r->taken.begin() + (s.y - r->top) * r->w + (s.x0 - r->left), s.x1 - s.x0, uint8_t{1});
  }
  r->kept = true;
}

}  // namespace

std::shared_ptr<const pf_GlyphRaster> pf_KeptGlyphRaster(const std::shared_ptr<const pf_Glyph>& glyph,
                                                         int raster, pf_GlyphPoints pointsOf) {
  assert(glyph && pointsOf);
  Kept& k = TheKept();
  const Key key{glyph.get(), raster};
  auto at = k.glyphs.find(key);
  if (at != k.glyphs.end()) return at->second;
  auto r = std::make_shared<pf_GlyphRaster>();
  r->glyph = glyph;
  Make(*glyph, raster, pointsOf, r.get());
  const size_t bytes = kOverhead + glyph->records.size() + r->points.size() * sizeof(PG_FixedPoint) +
                       r->centres.size() * sizeof(PG_Span) + r->samples.size() + r->counts.size() +
                       r->inside.size() + r->taken.size();
  if (bytes > k.limit) return r;  // drawn, not kept
  if (k.bytes + bytes > k.limit) {
    k.glyphs.clear();
    k.bytes = 0;
  }
  k.bytes += bytes;
  k.glyphs.emplace(key, r);
  return r;
}

pf_GlyphRasterStats pf_GetGlyphRasterStats() {
  const Kept& k = TheKept();
  return {k.glyphs.size(), k.bytes};
}

void pf_SetGlyphRasterLimit(size_t bytes) {
  Kept& k = TheKept();
  k.limit = bytes ? bytes : kLimitBytes;
  k.glyphs.clear();
  k.bytes = 0;
}
