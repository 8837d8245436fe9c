// pgdipaint.cpp: painting spans into a surface with a colour or a pattern
// under the mix mode, clipped by the context's clip and the surface.
#include <algorithm>

#include "platform/gdi/pgdiprivate.h"

bool pg_DeviceClipBox(PG_DC* dc, Rect* out) {
  if (!dc || !dc->surface) return false;
  // Device (0, 0) sits at surfaceOrigin in the surface.
  Rect r{-dc->surfaceOrigin.y, -dc->surfaceOrigin.x, dc->surface->height - dc->surfaceOrigin.y,
         dc->surface->width - dc->surfaceOrigin.x};
  if (dc->clip) {
    if (!pixman_region32_not_empty(&dc->clip->region)) return false;
    const pixman_box32_t* e = pixman_region32_extents(&dc->clip->region);
    r.left = std::max(r.left, e->x1);
    r.top = std::max(r.top, e->y1);
    r.right = std::min(r.right, e->x2);
    r.bottom = std::min(r.bottom, e->y2);
  }
  *out = r;
  return r.left < r.right && r.top < r.bottom;
}

// Paints [x0, x1) of device row y (already clipped) under any paint but a
// solid colour copied into a 32-bit surface, which pg_PaintSpans writes
// itself.
static void pg_PaintRun(PG_DC* dc, int32_t y, int32_t x0, int32_t x1, const PG_SpanPaint& p,
                        uint32_t fg, uint32_t bg) {
  PG_Surface* s = dc->surface;
  int32_t sy = y + dc->surfaceOrigin.y, ox = dc->surfaceOrigin.x;
  uint32_t mask = pg_ValueMask(s);
  if (!p.patterned && !p.colorPattern) {
    if (p.rop2 == PG_R2_COPYPEN && s->bitsPerPixel == 8) {
      uint8_t* row = pg_Row(s, sy);
      std::fill(row + x0 + ox, row + x1 + ox, static_cast<uint8_t>(fg));
      return;
    }
    for (int32_t x = x0; x < x1; ++x) {
      uint32_t d = pg_ReadValue(s, x + ox, sy);
      pg_WriteValue(s, x + ox, sy, pg_Rop2(p.rop2, fg, d) & mask);
    }
    return;
  }
  // Patterns are aligned to device (0, 0).
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t pv;
    if (p.colorPattern) {
      pv = PG_ColorToValue(s, p.colorPattern[(y & 7) * 8 + (x & 7)]);
    } else {
      bool white = (p.pattern[y & 7] >> (7 - (x & 7))) & 1;
      pv = white ? bg : fg;
    }
    uint32_t d = pg_ReadValue(s, x + ox, sy);
    pg_WriteValue(s, x + ox, sy, pg_Rop2(p.rop2, pv, d) & mask);
  }
}

// Calls run(y, x0, x1) for each piece of each span inside the clip box and,
// with kBands (a clip of more than one rectangle), inside each of the
// clip's rectangles. A template on kBands so that the loop of a clip box
// alone carries nothing of the bands' search.
template <bool kBands, typename Run>
static inline void pg_ClippedRunsOf(const PG_Span* spans, size_t count, const Rect& box,
                                    const pixman_box32_t* rects, int nRects, Run run) {
  for (size_t i = 0; i < count; ++i) {
    const PG_Span& s = spans[i];
    if (s.y < box.top || s.y >= box.bottom) continue;
    const int32_t x0 = std::max(s.x0, box.left), x1 = std::min(s.x1, box.right);
    if (x0 >= x1) continue;
    if constexpr (!kBands) {
      run(s.y, x0, x1);
    } else {
      // Bands of the clip that hold row y.
      const pixman_box32_t* first =
          std::lower_bound(rects, rects + nRects, s.y,
                           [](const pixman_box32_t& b, int32_t y) { return b.y2 <= y; });
      for (const pixman_box32_t* b = first; b < rects + nRects && b->y1 <= s.y; ++b) {
        if (b->y2 <= s.y) continue;
        const int32_t a = std::max(x0, b->x1), e = std::min(x1, b->x2);
        if (a < e) run(s.y, a, e);
      }
    }
  }
}

// pg_ClippedRunsOf for the clip at hand: a box alone (no clip, or one
// rectangle, which the box already is) or bands.
template <typename Run>
static inline void pg_ForClippedRuns(const PG_Span* spans, size_t count, const Rect& box,
                                     const pixman_box32_t* rects, int nRects, Run run) {
  if (nRects <= 1)
    pg_ClippedRunsOf<false>(spans, count, box, rects, nRects, run);
  else
    pg_ClippedRunsOf<true>(spans, count, box, rects, nRects, run);
}

void pg_PaintSpans(PG_DC* dc, const PG_Span* spans, size_t count, const PG_SpanPaint& paint) {
  Rect box;
  if (!pg_DeviceClipBox(dc, &box) || paint.rop2 == PG_R2_NOP) return;
  const uint32_t fg = PG_ColorToValue(dc->surface, paint.color);
  const uint32_t bg = PG_ColorToValue(dc->surface, paint.backColor);
  // Mix modes that ignore the pen still need a value; black and white are
  // the pen-independent ones.
  int nRects = 0;
  const pixman_box32_t* rects = nullptr;
  if (dc->clip) rects = pixman_region32_rectangles(&dc->clip->region, &nRects);
  const bool solid32 = !paint.patterned && !paint.colorPattern && paint.rop2 == PG_R2_COPYPEN &&
                       dc->surface->bitsPerPixel == 32;
  if (solid32) {
    // The common case of a frame, and most of its spans are a pixel or a
    // few long: the value is written straight into the row.
    const PG_Surface* surface = dc->surface;
    const int32_t ox = dc->surfaceOrigin.x, oy = dc->surfaceOrigin.y;
    pg_ForClippedRuns(spans, count, box, rects, nRects,
                      [surface, ox, oy, fg](int32_t y, int32_t x0, int32_t x1) {
                        uint32_t* row = reinterpret_cast<uint32_t*>(pg_Row(surface, y + oy)) + ox;
                        std::fill(row + x0, row + x1, fg);
                      });
  } else {
    pg_ForClippedRuns(spans, count, box, rects, nRects,
                      [dc, &paint, fg, bg](int32_t y, int32_t x0, int32_t x1) {
                        pg_PaintRun(dc, y, x0, x1, paint, fg, bg);
                      });
  }
}

namespace {

// The paint of a brush or a pattern pen: a mono pattern takes the text and
// back colours of the context, a colour pattern its own pixels, anything
// else its solid colour.
void SpanPaintOf(const PG_DC* dc, int rop2, bool patterned, bool mono, const uint8_t pattern[8],
                 const PG_Color* patternColors, PG_Color color, PG_SpanPaint* out) {
  *out = PG_SpanPaint{};
  out->rop2 = rop2;
  if (!patterned) {
    out->color = color;
  } else if (mono) {
    out->patterned = true;
    std::copy(pattern, pattern + 8, out->pattern);
    out->color = dc->textColor;
    out->backColor = dc->bkColor;
  } else {
    out->colorPattern = patternColors;
  }
}

}  // namespace

bool pg_BrushPaint(PG_DC* dc, PG_Object* brush, int rop2, PG_SpanPaint* out) {
  if (!brush || brush->kind != PG_ObjBrush) return false;
  const PG_BrushInfo& info = reinterpret_cast<PG_Brush*>(brush)->info;
  if (info.style == PG_BS_NULL) return false;
  SpanPaintOf(dc, rop2, info.style == PG_BS_PATTERN, info.patternMono, info.pattern,
              info.patternColors, info.color, out);
  return true;
}

bool pg_PenPaint(PG_DC* dc, PG_SpanPaint* out) {
  if (!dc->pen || dc->pen->kind != PG_ObjPen) return false;
  const PG_PenInfo& info = reinterpret_cast<PG_Pen*>(dc->pen)->info;
  if (info.null) return false;
  SpanPaintOf(dc, dc->rop2, info.brushStyle == PG_BS_PATTERN, info.patternMono, info.pattern,
              info.patternColors, info.color, out);
  return true;
}

PG_Paint pg_SinkPaint(const PG_SpanPaint& p) {
  PG_Paint s{};
  s.rop2 = p.rop2;
  s.color = p.color;
  s.backColor = p.backColor;
  s.patterned = p.patterned;
  std::copy(p.pattern, p.pattern + 8, s.pattern);
  return s;
}
