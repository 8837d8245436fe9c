// pftext.cpp: text measured and drawn on device contexts. Glyph outlines at
// the font's size are flattened into figures and either recorded into the
// context's open path or scan-converted (non-zero winding, pixel centres) and
// painted in the text colour; sink contexts receive them as filled paths.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/font/pfontprivate.h"
#include "platform/gdi/pgdiprivate.h"

namespace {

// The next code point of UTF-16 text; i advances past it.
uint32_t NextCodePoint(const char16_t* text, int32_t count, int32_t* i) {
  uint32_t c = text[*i];
  ++*i;
  if (c >= 0xD800 && c < 0xDC00 && *i < count) {
    uint32_t lo = text[*i];
    if (lo >= 0xDC00 && lo < 0xE000) {
      ++*i;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
  }
  return c;
}

struct FigPoint {
  bool move;
  double x, y;  // device pixels, y down
};

// Flattens the outline records of one glyph whose origin (pen point on the
// baseline) is at (ox, oy) in device pixels. Quadratics are cut into lines
// within 1/8 pixel.
void FlattenRecords(const uint8_t* data, size_t size, double ox, double oy,
                    std::vector<FigPoint>* out) {
  auto dev = [&](const PF_PointFX& p) {
    return FigPoint{false, ox + p.x / 65536.0, oy - p.y / 65536.0};
  };
  size_t pos = 0;
  while (pos + sizeof(PF_PolygonHeader) <= size) {
    PF_PolygonHeader h;
    std::memcpy(&h, data + pos, sizeof h);
    if (h.type != PF_TT_POLYGON_TYPE || h.cb < sizeof h || pos + h.cb > size) break;
    FigPoint start = dev(h.start);
    start.move = true;
    out->push_back(start);
    FigPoint cur = start;
    size_t c = pos + sizeof h, end = pos + h.cb;
    while (c + sizeof(PF_PolyCurveHead) <= end) {
      PF_PolyCurveHead ch;
      std::memcpy(&ch, data + c, sizeof ch);
      c += sizeof ch;
      if (c + ch.count * sizeof(PF_PointFX) > end) break;
      std::vector<FigPoint> pts(ch.count);
      for (uint16_t k = 0; k < ch.count; ++k) {
        PF_PointFX p;
        std::memcpy(&p, data + c + k * sizeof p, sizeof p);
        pts[k] = dev(p);
      }
      c += ch.count * sizeof(PF_PointFX);
      if (ch.type == PF_TT_PRIM_LINE) {
        for (const auto& p : pts) out->push_back(p);
        if (!pts.empty()) cur = pts.back();
      } else if (ch.type == PF_TT_PRIM_QSPLINE) {
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
          FigPoint b = pts[k];
          FigPoint e = (k + 2 == pts.size())
                           ? pts[k + 1]
                           : FigPoint{false, (b.x + pts[k + 1].x) / 2, (b.y + pts[k + 1].y) / 2};
          double dx = cur.x - 2 * b.x + e.x, dy = cur.y - 2 * b.y + e.y;
          double d = std::hypot(dx, dy);
          int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(d / (8 * 0.125)))), 1, 256);
          for (int s = 1; s <= n; ++s) {
            double t = static_cast<double>(s) / n, u = 1 - t;
            out->push_back({false, u * u * cur.x + 2 * u * t * b.x + t * t * e.x,
                            u * u * cur.y + 2 * u * t * b.y + t * t * e.y});
          }
          cur = e;
        }
      } else {
        break;
      }
    }
    pos = end;
  }
}

// The advance of a glyph the font engine cannot load, rounded as a loaded
// glyph's cell advance is; counted in *unloaded (when given).
int32_t UnloadedAdvance(const PF_Font* font, uint32_t c, int32_t* unloaded) {
  if (unloaded) ++*unloaded;
  double units = 0;
  return pf_GlyphAdvance(font, c, &units) ? static_cast<int32_t>(std::lround(units * font->scale)) : 0;
}

// Figures of the text from (x, baseline) in device pixels; returns the
// advance in whole pixels. Glyphs come from the glyph cache. A glyph the font engine cannot load adds no
// figure but its advance (pf_GlyphAdvance), so that the glyphs after it
// land where they belong; *unloaded (when given) counts such glyphs.
int32_t TextFigures(const PF_Font* font, const char16_t* text, int32_t count, double x,
                    double baseline, std::vector<FigPoint>* figures,
                    int32_t* unloaded = nullptr) {
  int32_t advance = 0;
  for (int32_t i = 0; i < count;) {
    uint32_t c = NextCodePoint(text, count, &i);
    // The glyph cache's own records: the outline is not copied out.
    const std::shared_ptr<const pf_Glyph> glyph = pf_GlyphOf(font, c, nullptr);
    if (!glyph || !glyph->loaded) {
      advance += UnloadedAdvance(font, c, unloaded);
      continue;
    }
    if (!glyph->records.empty() && figures)
      FlattenRecords(glyph->records.data(), glyph->records.size(), x + advance, baseline, figures);
    advance += glyph->metrics.cellIncX;
  }
  return advance;
}

// A glyph's figures relative to its origin in 1/256 pixel, as the raster
// path scans them. Halves round up, not away from zero: outline points often
// fall on a half 1/256 (16.16 outlines), and a glyph above its baseline or
// left of its origin has negative coordinates here but positive ones on the
// device, where text was always rounded; rounded so, a glyph's figures moved
// by whole pixels are the very figures it has flattened where it is drawn.
int64_t ToFixed(double v) { return static_cast<int64_t>(std::floor(v * 256 + 0.5)); }

void GlyphPoints(const pf_Glyph& glyph, std::vector<PG_FixedPoint>* out) {
  std::vector<FigPoint> figures;
  FlattenRecords(glyph.records.data(), glyph.records.size(), 0, 0, &figures);
  out->reserve(figures.size());
  for (const FigPoint& f : figures) out->push_back({f.move ? PG_PathMove : PG_PathLine, ToFixed(f.x), ToFixed(f.y)});
}

// A glyph of a text on the device, its origin at (x, y) in whole pixels.
struct Placed {
  std::shared_ptr<const pf_GlyphRaster> raster;
  int64_t x, y;
};

// The glyphs of the text from device pixel (x, baseline); returns the
// advance as TextFigures does.
int32_t PlaceGlyphs(const PF_Font* font, const char16_t* text, int32_t count, int64_t x, int64_t baseline,
                    int raster, std::vector<Placed>* out, int32_t* unloaded) {
  int32_t advance = 0;
  for (int32_t i = 0; i < count;) {
    uint32_t c = NextCodePoint(text, count, &i);
    const std::shared_ptr<const pf_Glyph> glyph = pf_GlyphOf(font, c, nullptr);
    if (!glyph || !glyph->loaded) {
      advance += UnloadedAdvance(font, c, unloaded);
      continue;
    }
    if (!glyph->records.empty()) {
      auto r = pf_KeptGlyphRaster(glyph, raster, GlyphPoints);
      if (r && !r->points.empty()) out->push_back({std::move(r), x + advance, baseline});
    }
    advance += glyph->metrics.cellIncX;
  }
  return advance;
}

// ORs the glyph's samples in the columns [x0, x1) of the grid (left, top,
// w, h) into covered.
void OrSamples(const Placed& p, int64_t left, int64_t top, int64_t w, int64_t h, int64_t x0, int64_t x1,
               std::vector<uint8_t>* covered) {
  constexpr int64_t n = PG_kSamplesPerPixel;
  const pf_GlyphRaster& g = *p.raster;
  const int64_t fw = w * n, fh = h * n;
  const int64_t gx = (g.left + p.x - left) * n, gy = (g.top + p.y - top) * n, gw = g.w * n;
  const int64_t sy0 = std::max<int64_t>(0, -gy), sy1 = std::min<int64_t>(g.h * n, fh - gy);
  const int64_t sx0 = std::max<int64_t>(x0 * n - gx, 0), sx1 = std::min<int64_t>(gw, x1 * n - gx);
  if (sx0 >= sx1) return;
  for (int64_t sy = sy0; sy < sy1; ++sy) {
    const uint8_t* from = g.samples.data() + sy * gw;
    uint8_t* to = covered->data() + (sy + gy) * fw + gx;
    for (int64_t sx = sx0; sx < sx1; ++sx) to[sx] |= from[sx];
  }
}

// The spans of text in the strokes rule from its glyphs' kept rasters, the
// grid (left, top, w, h) being the text's box within the limit. The rule
// decides a pixel from what lies within two pixels of it, so where a pixel
// of a glyph has no other glyph that near and the whole glyph lies that far
// inside the limit, the text's grid around it is the glyph's own and the
// glyph's kept decision stands; only the pixels near another glyph (where
// two glyphs of a word meet) are decided again, from the text's counts,
// centres and, in the columns around them, samples.
bool StrokesFromKept(const std::vector<Placed>& glyphs, int64_t left, int64_t top, int64_t w, int64_t h,
                     const Rect& limit, std::vector<PG_Span>* out) {
  constexpr int64_t kReach = 2;  // pixels the rule reads around the one it decides
  const size_t pixels = size_t(w * h);
  thread_local std::vector<uint8_t> counts, inside, again, taken, covered, columns;
  counts.assign(pixels, 0);
  inside.assign(pixels, 0);
  again.assign(pixels, 0);
  taken.assign(pixels, 0);
  // A glyph's box on the grid, clipped to it.
  struct Box {
    int64_t l, t, r, b;  // grid pixels, half-open
  };
  auto boxOf = [&](const Placed& p) {
    const pf_GlyphRaster& g = *p.raster;
    return Box{g.left + p.x - left, g.top + p.y - top, g.left + p.x - left + g.w, g.top + p.y - top + g.h};
  };
  auto mark = [&](Box b) {
    b.l = std::max<int64_t>(b.l, 0), b.t = std::max<int64_t>(b.t, 0);
    b.r = std::min(b.r, w), b.b = std::min(b.b, h);
    for (int64_t y = b.t; y < b.b; ++y)
      if (b.l < b.r) std::fill_n(again.begin() + y * w + b.l, b.r - b.l, uint8_t{1});
  };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Placed& p = glyphs[i];
    const pf_GlyphRaster& g = *p.raster;
    const Box b = boxOf(p);
    const int64_t y0 = std::max<int64_t>(0, -b.t), y1 = std::min<int64_t>(g.h, h - b.t);
    const int64_t x0 = std::max<int64_t>(0, -b.l), x1 = std::min<int64_t>(g.w, w - b.l);
    // Counts add up: no sample lies in two glyphs (their boxes do not overlap).
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) {
        const size_t at = size_t((y + b.t) * w + x + b.l), from = size_t(y * g.w + x);
        counts[at] = uint8_t(counts[at] + g.counts[from]);
        inside[at] |= g.inside[from];
        taken[at] |= g.taken[from];
      }
    // Cut by the limit, or near it: decided again whole.
    const Box d{b.l + left, b.t + top, b.r + left, b.b + top};
    if (d.l - kReach < limit.left || d.t - kReach < limit.top || d.r + kReach > limit.right ||
        d.b + kReach > limit.bottom) {
      mark(b);
      continue;
    }
    for (size_t j = 0; j < glyphs.size(); ++j) {
      if (j == i) continue;
      const Box o = boxOf(glyphs[j]);
      mark(Box{std::max(b.l, o.l - kReach), std::max(b.t, o.t - kReach), std::min(b.r, o.r + kReach),
               std::min(b.b, o.b + kReach)});
    }
  }
  // The samples within a pixel of those decided again: the glyphs' samples
  // in those columns.
  columns.assign(size_t(w), 0);
  bool any = false;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (again[size_t(y * w + x)]) {
        any = true;
        for (int64_t c = std::max<int64_t>(0, x - 1); c <= std::min(w - 1, x + 1); ++c) columns[size_t(c)] = 1;
      }
  if (any) {
    constexpr int64_t n = PG_kSamplesPerPixel;
    covered.assign(size_t(w * n * h * n), 0);
    for (int64_t x = 0; x < w;) {
      if (!columns[size_t(x)]) {
        ++x;
        continue;
      }
      int64_t end = x;
      while (end < w && columns[size_t(end)]) ++end;
      for (const Placed& p : glyphs) {
        const Box b = boxOf(p);
        if (b.r > x && b.l < end) OrSamples(p, left, top, w, h, x, end, &covered);
      }
      x = end;
    }
    pg_TakeStrokesAt(w, h, counts.data(), covered.data(), inside.data(), again.data(), taken.data());
  }
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = taken.data() + y * w;
    for (int64_t x = 0; x < w;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const int64_t start = x;
      while (x < w && row[x]) ++x;
      out->push_back({int32_t(top + y), int32_t(left + start), int32_t(left + x)});
    }
  }
  return true;
}

// The spans of the placed glyphs from their kept pixels, the very pixels a
// scan of all their figures at once takes (false when they cannot be put
// together so: a glyph not kept, or two glyphs whose boxes overlap). Scan
// conversion counts the winding of every figure at a pixel centre or
// sample; where no two glyphs' boxes overlap, no centre or sample lies in
// two glyphs, and the text's pixels and samples are those of its glyphs.
bool SpansFromKept(const std::vector<Placed>& glyphs, int raster, const Rect& limit, std::vector<PG_Span>* out) {
  constexpr int64_t kMostText = int64_t{1} << 20;  // pixels of the samples' grid
  int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const pf_GlyphRaster& a = *glyphs[i].raster;
    if (!a.kept) return false;
    const int64_t ax = glyphs[i].x * 256, ay = glyphs[i].y * 256;
    for (size_t j = 0; j < i; ++j) {
      const pf_GlyphRaster& b = *glyphs[j].raster;
      const int64_t bx = glyphs[j].x * 256, by = glyphs[j].y * 256;
      if (a.minX + ax < b.maxX + bx && b.minX + bx < a.maxX + ax && a.minY + ay < b.maxY + by &&
          b.minY + by < a.maxY + ay)
        return false;
    }
    minX = std::min(minX, a.minX + ax), maxX = std::max(maxX, a.maxX + ax);
    minY = std::min(minY, a.minY + ay), maxY = std::max(maxY, a.maxY + ay);
  }
  if (glyphs.empty()) return true;
  if (raster == PG_RasterCentres) {
    for (const Placed& p : glyphs)
      for (const PG_Span& s : p.raster->centres) {
        const int64_t y = s.y + p.y, x0 = std::max<int64_t>(s.x0 + p.x, limit.left),
                      x1 = std::min<int64_t>(s.x1 + p.x, limit.right);
        if (y >= limit.top && y < limit.bottom && x0 < x1) out->push_back({int32_t(y), int32_t(x0), int32_t(x1)});
      }
    return true;
  }
  // The samples' grid as the scan makes it: the text's box within the limit.
  const int64_t top = std::max<int64_t>(limit.top, minY >> 8), left = std::max<int64_t>(limit.left, minX >> 8);
  const int64_t bottom = std::min<int64_t>(limit.bottom, (maxY >> 8) + 1),
                right = std::min<int64_t>(limit.right, (maxX >> 8) + 1);
  const int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return true;
  if (w * h > kMostText) return false;
  constexpr int64_t n = PG_kSamplesPerPixel;
  const int64_t fw = w * n, fh = h * n;
  thread_local std::vector<uint8_t> covered, centres;
  if (raster == PG_RasterStrokes) return StrokesFromKept(glyphs, left, top, w, h, limit, out);
  covered.assign(size_t(fw * fh), 0);
  for (const Placed& p : glyphs) OrSamples(p, left, top, w, h, 0, w, &covered);
  pg_SpansOfSamples(raster, left, top, w, h, covered.data(), nullptr, out);
  return true;
}

}  // namespace

bool PF_GetTextExtent(PG_DC* dc, const char16_t* text, int32_t count, int32_t* cx,
                      int32_t* cy) {
  if (!dc || count < 0 || (count > 0 && !text)) return false;
  PF_Font* font = PF_DCFont(dc);
  if (!font) return false;
  PF_TextMetrics tm;
  PF_GetTextMetrics(font, &tm);
  if (cx) *cx = TextFigures(font, text, count, 0, 0, nullptr);
  if (cy) *cy = tm.height;
  return true;
}

bool PF_TextOut(PG_DC* dc, int32_t x, int32_t y, const char16_t* text, int32_t count,
                int32_t* unloaded) {
  if (unloaded) *unloaded = 0;
  if (!dc || count < 0 || (count > 0 && !text)) return false;
  PF_Font* font = PF_DCFont(dc);
  if (!font) return false;
  uint32_t align = PG_GetTextAlign(dc);
  if (align & PG_TA_UPDATECP) {
    Point p = PG_GetCurrentPosition(dc);
    x = p.x;
    y = p.y;
  }
  PF_TextMetrics tm;
  PF_GetTextMetrics(font, &tm);
  int32_t baseline = y;
  if ((align & 0x18) == PG_TA_BASELINE) baseline = y;
  else if (align & 8) baseline = y - tm.descent;  // TA_BOTTOM
  else baseline = y + tm.ascent;                  // TA_TOP
  const bool scanned = !dc->pathOpen && !dc->sink;
  // Figures in logical pixels first; the path takes logical coordinates.
  // Text scanned on the device is put together from its glyphs' kept
  // figures and pixels instead.
  std::vector<FigPoint> figures;
  std::vector<Placed> glyphs;
  const Point org = PG_GetWindowOrg(dc);
  const int raster = PF_TextRaster(font->em);
  const int32_t advance =
      scanned ? PlaceGlyphs(font, text, count, int64_t{x} - org.x, int64_t{baseline} - org.y, raster, &glyphs, unloaded)
              : TextFigures(font, text, count, x, baseline, &figures, unloaded);

  if (dc->pathOpen) {
    for (const auto& f : figures) {
      int32_t fx = static_cast<int32_t>(std::lround(f.x * 256)),
              fy = static_cast<int32_t>(std::lround(f.y * 256));
      if (f.move) {
        PG_CloseFigure(dc);
        PG_PathMoveToFixed(dc, fx, fy);
      } else {
        PG_PathLineToFixed(dc, fx, fy);
      }
    }
    if (!figures.empty()) PG_CloseFigure(dc);
  } else {
    if (PG_GetBkMode(dc) == PG_OPAQUE && advance > 0) {
      if (PG_Brush* back = PG_CreateSolidBrush(PG_GetBkColor(dc))) {
        Rect r{baseline - tm.ascent, x, baseline + tm.descent, x + advance};
        PG_FillRect(dc, &r, back);
        PG_DeleteObject(PG_Obj(back));
      }
    }
    PG_SpanPaint paint{};
    paint.rop2 = PG_R2_COPYPEN;  // text ignores the mix mode
    paint.color = PG_GetTextColor(dc);
    paint.backColor = PG_GetBkColor(dc);
    if (dc->sink) {
      std::vector<PG_PathPoint> pts;
      pts.reserve(figures.size());
      for (const auto& f : figures)
        pts.push_back({f.move ? PG_PathMove : PG_PathLine, f.x - org.x, f.y - org.y});
      if (!pts.empty() && dc->sink->fillPath) {
        PG_Paint sp = pg_SinkPaint(paint);
        dc->sink->fillPath(dc->sinkContext, pts.data(), static_cast<int32_t>(pts.size()),
                           PG_WINDING, &sp, dc->clip);
      }
    } else if (!glyphs.empty()) {
      Rect limit;
      if (pg_DeviceClipBox(dc, &limit)) {
        std::vector<PG_Span> spans;
        // Tiny text goes through the kept scans of whole texts
        // (pf_ScanTinyText), which a drawing's repeated labels hit more
        // cheaply than the area rule over the glyphs' samples runs.
        if (raster == PG_RasterArea || !SpansFromKept(glyphs, raster, limit, &spans)) {
          // From the kept figures: all at once.
          spans.clear();
          std::vector<PG_FixedPoint> fixed;
          for (const Placed& p : glyphs)
            for (const PG_FixedPoint& q : p.raster->points) fixed.push_back({q.op, q.x + p.x * 256, q.y + p.y * 256});
          // Small glyphs have strokes thinner than a pixel, which would fall
          // between the pixel centres.
          switch (raster) {
            case PG_RasterArea:
              pf_ScanTinyText(fixed.data(), fixed.size(), limit, &spans);
              break;
            case PG_RasterStrokes:
              pg_ScanFiguresKeepingStrokes(fixed.data(), fixed.size(), PG_WINDING, limit, &spans);
              break;
            default:
              pg_ScanFigures(fixed.data(), fixed.size(), PG_WINDING, limit, &spans);
          }
        }
        pg_PaintSpans(dc, spans.data(), spans.size(), paint);
      }
    }
  }
  if (align & PG_TA_UPDATECP) PG_MoveTo(dc, x + advance, y, nullptr);
  return true;
}
