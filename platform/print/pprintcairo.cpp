// pprintcairo.cpp: the sink procedures of printer drawing contexts. They
// turn the shapes, fills and images of a drawing context into cairo calls on
// the page being printed.
//
// Paper has no destination pixels to combine with, so mix modes that read
// the destination draw like the copy mode; only "nothing" (NOP), black,
// white and the inverted pen colour have a meaning of their own. The raster
// operations of images are another matter: masks are drawn with AND and the
// masked picture with OR, so printing both as opaque copies leaves boxes.
// Each operation that combines the source with the destination is drawn
// through the cairo blend mode that gives the same result on black and white
// pixels (AND multiplies, OR lightens, XOR is the difference), which PDF and
// PostScript output keep as vectors or rasterise at the device's resolution.
#include <cairo.h>

#include <cstring>
#include <vector>

#include "platform/print/pprintprivate.h"

namespace {

void SetColor(cairo_t* cr, PG_Color c) {
  cairo_set_source_rgb(cr, PG_Red(c) / 255.0, PG_Green(c) / 255.0, PG_Blue(c) / 255.0);
}

// Clips to the region (device pixels). Null: no clip.
void ApplyClip(cairo_t* cr, PG_Region* clip) {
  if (!clip) return;
  int32_t count = 0;
  const Rect* rects = PG_GetRegionRects(clip, &count);
  cairo_new_path(cr);
  for (int32_t i = 0; rects && i < count; ++i) {
    const Rect& r = rects[i];
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  cairo_clip(cr);  // no rectangles: everything clipped away, as it should be
}

void AddPath(cairo_t* cr, const PG_PathPoint* points, int32_t count) {
  cairo_new_path(cr);
  for (int32_t i = 0; i < count; ++i) {
    const PG_PathPoint& p = points[i];
    switch (p.op) {
      case PG_PathMove: cairo_move_to(cr, p.x, p.y); break;
      case PG_PathLine:
        if (cairo_has_current_point(cr)) {
          cairo_line_to(cr, p.x, p.y);
        } else {
          cairo_move_to(cr, p.x, p.y);
        }
        break;
      case PG_PathClose: cairo_close_path(cr); break;
    }
  }
}

// Sets the source for a paint; false when nothing is to be drawn. The
// pattern surface, when one is made, is returned for the caller to free.
bool SetPaint(cairo_t* cr, const PG_Paint* paint, cairo_surface_t** patternSurface) {
  *patternSurface = nullptr;
  PG_Color color = paint->color;
  switch (paint->rop2) {
    case PG_R2_NOP: return false;
    case PG_R2_BLACK: SetColor(cr, PG_RGB(0, 0, 0)); return true;
    case PG_R2_WHITE: SetColor(cr, PG_RGB(255, 255, 255)); return true;
    case PG_R2_NOTCOPYPEN: color = (~color) & 0x00FFFFFFu; break;
    default: break;
  }
  if (!paint->patterned) {
    SetColor(cr, color);
    return true;
  }
  // An 8 x 8 mono pattern in device pixels: 1 bits take the back colour,
  // the leftmost pixel is the row's high bit.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    SetColor(cr, color);
    return true;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  auto pixel = [](PG_Color c) {
    return (static_cast<uint32_t>(PG_Red(c)) << 16) | (static_cast<uint32_t>(PG_Green(c)) << 8) |
           static_cast<uint32_t>(PG_Blue(c));
  };
  for (int y = 0; y < 8; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < 8; ++x)
      row[x] = (paint->pattern[y] & (0x80 >> x)) ? pixel(paint->backColor) : pixel(color);
  }
  cairo_surface_mark_dirty(s);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  *patternSurface = s;
  return true;
}

void SinkFill(void* context, const PG_PathPoint* points, int32_t count, int fillMode,
              const PG_Paint* paint, PG_Region* clip) {
  cairo_t* cr = pp_SinkTarget(static_cast<PP_PrinterDC*>(context));
  if (!cr || !points || count <= 0 || !paint) return;
  cairo_save(cr);
  ApplyClip(cr, clip);
  cairo_surface_t* patternSurface = nullptr;
  if (SetPaint(cr, paint, &patternSurface)) {
    AddPath(cr, points, count);
    cairo_set_fill_rule(cr, fillMode == PG_WINDING ? CAIRO_FILL_RULE_WINDING
                                                   : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  if (patternSurface) cairo_surface_destroy(patternSurface);
}

void SinkStroke(void* context, const PG_PathPoint* points, int32_t count,
                const PG_StrokeStyle* stroke, const PG_Paint* paint, PG_Region* clip) {
  cairo_t* cr = pp_SinkTarget(static_cast<PP_PrinterDC*>(context));
  if (!cr || !points || count <= 0 || !paint) return;
  cairo_save(cr);
  ApplyClip(cr, clip);
  cairo_surface_t* patternSurface = nullptr;
  if (SetPaint(cr, paint, &patternSurface)) {
    AddPath(cr, points, count);
    double width = stroke && stroke->width > 1.0 ? stroke->width : 1.0;
    cairo_set_line_width(cr, width);
    int cap = stroke ? stroke->cap : static_cast<int>(PG_PS_ENDCAP_ROUND);
    int join = stroke ? stroke->join : static_cast<int>(PG_PS_JOIN_ROUND);
    cairo_set_line_cap(cr, cap == static_cast<int>(PG_PS_ENDCAP_FLAT)     ? CAIRO_LINE_CAP_BUTT
                           : cap == static_cast<int>(PG_PS_ENDCAP_SQUARE) ? CAIRO_LINE_CAP_SQUARE
                                                                          : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, join == static_cast<int>(PG_PS_JOIN_MITER)   ? CAIRO_LINE_JOIN_MITER
                            : join == static_cast<int>(PG_PS_JOIN_BEVEL) ? CAIRO_LINE_JOIN_BEVEL
                                                                         : CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  if (patternSurface) cairo_surface_destroy(patternSurface);
}

// How an image raster operation is drawn on paper: the source, inverted or
// not, through a cairo operator; or a fill of the destination box that does
// not look at the source.
struct ImageRop {
  uint32_t rop;
  bool invertSource;
  cairo_operator_t op;
  int fill;  // 0 draw the source; 1 black box; 2 white box; 3 invert the box
};

constexpr ImageRop kImageRops[] = {
    {PG_SRCCOPY, false, CAIRO_OPERATOR_OVER, 0},
    {PG_NOTSRCCOPY, true, CAIRO_OPERATOR_OVER, 0},
    {PG_SRCAND, false, CAIRO_OPERATOR_MULTIPLY, 0},
    {PG_SRCPAINT, false, CAIRO_OPERATOR_LIGHTEN, 0},
    {PG_MERGEPAINT, true, CAIRO_OPERATOR_LIGHTEN, 0},   // NOT source OR destination
    {PG_SRCINVERT, false, CAIRO_OPERATOR_DIFFERENCE, 0},
    {PG_DSXN, true, CAIRO_OPERATOR_DIFFERENCE, 0},      // (NOT source) XOR destination
    {PG_BLACKNESS, false, CAIRO_OPERATOR_OVER, 1},
    {PG_WHITENESS, false, CAIRO_OPERATOR_OVER, 2},
    {PG_DSTINVERT, false, CAIRO_OPERATOR_DIFFERENCE, 3},
};

// The way to draw rop; operations with a pattern (the sink has no brush)
// and unknown codes draw the source as a copy, or nothing without one.
const ImageRop& FindImageRop(uint32_t rop) {
  for (const ImageRop& r : kImageRops)
    if (r.rop == rop) return r;
  return kImageRops[0];
}

void SinkImage(void* context, const uint8_t* pixels, int32_t width, int32_t height,
               int32_t rowBytes, const Rect* dest, uint32_t rop, PG_Region* clip) {
  cairo_t* cr = pp_SinkTarget(static_cast<PP_PrinterDC*>(context));
  if (!cr || !dest) return;
  int32_t dw = dest->right - dest->left, dh = dest->bottom - dest->top;
  if (dw == 0 || dh == 0) return;
  const ImageRop& how = FindImageRop(rop);
  if (how.fill == 0 && (!pixels || width <= 0 || height <= 0 || rowBytes < width * 4)) return;
  cairo_save(cr);
  ApplyClip(cr, clip);
  cairo_new_path(cr);
  cairo_rectangle(cr, dest->left, dest->top, dw, dh);
  cairo_clip(cr);
  cairo_set_operator(cr, how.op);
  if (how.fill != 0) {
    double v = how.fill == 1 ? 0.0 : 1.0;
    cairo_set_source_rgb(cr, v, v, v);
    cairo_paint(cr);
    cairo_restore(cr);
    return;
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    cairo_restore(cr);
    return;
  }
  // The pixels are blue, green, red, unused bytes: the byte order of RGB24
  // on a little-endian machine; copy row by row into cairo's stride.
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  uint32_t flip = how.invertSource ? 0xFFFFFFu : 0u;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * rowBytes;
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = src + x * 4;
      row[x] = ((static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0]) ^
               flip;
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_translate(cr, dest->left, dest->top);
  cairo_scale(cr, static_cast<double>(dw) / width, static_cast<double>(dh) / height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

}  // namespace

const PG_SinkProcs kPP_CairoSinkProcs = {SinkFill, SinkStroke, SinkImage};
