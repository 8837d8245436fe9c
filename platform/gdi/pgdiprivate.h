// pgdiprivate.h: the records behind the drawing layer's objects and device
// contexts, and the internal rasterising steps the source files share.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"

struct PG_Pen {
  PG_Object header;
  PG_PenInfo info;
};

struct PG_Brush {
  PG_Object header;
  PG_BrushInfo info;
};

struct PG_Bitmap {
  PG_Object header;
  PG_Surface* surface;
  bool ownsSurface;
  bool dibSection;
};

struct PG_Region {
  PG_Object header;
  pixman_region32_t region;
};

enum class PG_DCKind : uint8_t { Memory, Surface, Window, Screen, Sink };

// One recorded path point in 1/256 pixel units (logical coordinates already
// turned into device ones).
struct PG_FixedPoint {
  PG_PathOp op;
  int64_t x, y;
};

// A horizontal run of pixels [x0, x1) on row y (device coordinates).
struct PG_Span {
  int32_t y, x0, x1;
};

struct PG_DC {
  PG_DCKind kind;
  PG_Surface* surface;        // where pixels go (null: screen and sink)
  Point surfaceOrigin;        // device (0, 0) inside the surface (window client area)
  PG_Object* pen;
  PG_Object* brush;
  PG_Object* font;
  PG_Object* bitmap;          // memory contexts
  PG_Color textColor;
  PG_Color bkColor;
  int bkMode;
  int rop2;
  uint32_t textAlign;
  int polyFillMode;
  Point windowOrg;
  Point position;             // logical
  PG_Region* clip;            // device coordinates; null: none
  bool pathOpen;              // between BeginPath and EndPath
  bool pathDone;              // EndPath ran; the path waits for PathToRegion
  std::vector<PG_FixedPoint> path;
  // Capabilities.
  int32_t widthPixels, heightPixels, widthMM, heightMM, dpi, bitsPerPixel, technology;
  // Sink contexts.
  const PG_SinkProcs* sink;
  void* sinkContext;
  // Working buffers of the rasterising calls, kept from call to call: a
  // frame draws shapes by the ten thousand, each a few points and spans, and
  // fresh buffers for each cost allocations that showed in whole frames.
  // Only the calls of one drawing step use them (never across a sink's
  // callback); pg_TrimScratch lets go of them after an unusually large shape.
  std::vector<Point> scratchPoints;       // device points of a polygon or polyline
  std::vector<PG_FixedPoint> scratchFigure;  // a polygon's figure for the scan converter
  std::vector<PG_PathPoint> scratchPath;  // a stroke's or an ellipse's figure
  std::vector<PG_Span> scratchSpans;      // the spans about to be painted
};

// Gives the context's working buffers' memory back (pg_TrimScratch).
void pg_ReleaseScratch(PG_DC* dc);
// After a drawing call: gives the working buffers' memory back when a shape
// made one larger than a frame of ordinary shapes needs (a few hundred
// elements); their contents are left, as every user empties them first.
inline void pg_TrimScratch(PG_DC* dc) {
  constexpr size_t kKeep = size_t(1) << 14;
  if (dc->scratchPoints.capacity() > kKeep || dc->scratchFigure.capacity() > kKeep ||
      dc->scratchPath.capacity() > kKeep || dc->scratchSpans.capacity() > kKeep)
    pg_ReleaseScratch(dc);
}

// How a span is coloured, resolved for one device context.
struct PG_SpanPaint {
  int rop2;
  PG_Color color;
  PG_Color backColor;
  bool patterned;
  uint8_t pattern[8];          // mono pattern rows; 1 bits take backColor
  const PG_Color* colorPattern;  // 64 colours of a colour pattern, or null
};

// ---- surfaces ---------------------------------------------------------------------
inline uint8_t* pg_Row(const PG_Surface* s, int32_t y) {
  return s->bits + static_cast<intptr_t>(y) * s->rowBytes;
}
uint32_t pg_ReadValue(const PG_Surface* s, int32_t x, int32_t y);
void pg_WriteValue(PG_Surface* s, int32_t x, int32_t y, uint32_t v);
uint32_t pg_ValueMask(const PG_Surface* s);
// A surface over caller memory whose rows may run bottom first (rowBytes < 0
// with bits at the top row).
PG_Surface* pg_WrapDIB(const void* bits, const PG_DIBInfo* info);

// ---- raster ops --------------------------------------------------------------------
inline uint32_t pg_Rop2(int rop2, uint32_t p, uint32_t d) {
  unsigned t = static_cast<unsigned>(rop2 - 1) & 15;
  uint32_t r = 0;
  if (t & 8) r |= p & d;
  if (t & 4) r |= p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 1) r |= ~p & ~d;
  return r;
}
inline uint32_t pg_Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  unsigned t = (rop >> 16) & 0xFF;
  switch (t) {
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x99: return ~(s ^ d);
    case 0xF0: return p;
    case 0xAA: return d;
    default: break;
  }
  uint32_t r = 0;
  for (unsigned idx = 0; idx < 8; ++idx) {
    if (!(t & (1u << idx))) continue;
    r |= ((idx & 4) ? p : ~p) & ((idx & 2) ? s : ~s) & ((idx & 1) ? d : ~d);
  }
  return r;
}

// ---- painting ------------------------------------------------------------------------
// Paints spans (device coordinates) into the context's surface under the
// clip and the surface bounds.
void pg_PaintSpans(PG_DC* dc, const PG_Span* spans, size_t count, const PG_SpanPaint& paint);
// The paint of a brush (null: nothing to paint -> false).
bool pg_BrushPaint(PG_DC* dc, PG_Object* brush, int rop2, PG_SpanPaint* out);
// The paint of the selected pen (false for a null pen).
bool pg_PenPaint(PG_DC* dc, PG_SpanPaint* out);
// Clip box of drawing in device coordinates (surface ∩ clip); false when empty.
bool pg_DeviceClipBox(PG_DC* dc, Rect* out);
// The sink's view of a paint.
PG_Paint pg_SinkPaint(const PG_SpanPaint& p);

// ---- scan conversion --------------------------------------------------------------------
// Edges from figures in 1/256 pixel units; each figure is closed. Spans of
// the pixels whose centres are inside by the fill mode, limited to rows and
// columns of limit (half-open, device).
void pg_ScanFigures(const PG_FixedPoint* points, size_t count, int fillMode, const Rect& limit,
                    std::vector<PG_Span>* out);
// The same by the area the figures cover (sampled four by four) instead of
// the centres: a pixel covered by half, or by a quarter when no neighbour
// in its row or column is covered more, is taken, so that a stroke thinner
// than a pixel keeps one pixel in every row or column it crosses. For the
// smallest text, whose strokes are all thinner than a pixel.
void pg_ScanFiguresCovered(const PG_FixedPoint* points, size_t count, int fillMode,
                           const Rect& limit, std::vector<PG_Span>* out);
// The centres, keeping the strokes thinner than a pixel: where a stroke
// holds no centre across its width, the pixel it covers most (a quarter at
// least, sampled four by four) is taken, unless it only rims a part that
// holds centres. Text whose stems are a pixel wide or more but whose
// hairlines are not stays as heavy as its outline and keeps its gaps (the
// dot of an i over its stem) and its hairlines.
void pg_ScanFiguresKeepingStrokes(const PG_FixedPoint* points, size_t count, int fillMode,
                                  const Rect& limit, std::vector<PG_Span>* out);
// The pixels pg_ScanFiguresCovered (raster PG_RasterArea) or
// pg_ScanFiguresKeepingStrokes (PG_RasterStrokes) take, from samples the
// caller gathered over the pixels (left, top, w, h): covered holds
// w * PG_kSamplesPerPixel by h * PG_kSamplesPerPixel flags, row by row, of
// the samples the figures hold (pg_ScanFigures of the figures four times
// finer, relative to the box's corner); centres (strokes only) w by h flags
// of the pixel centres they hold. For text drawn from kept glyph samples.
constexpr int PG_kSamplesPerPixel = 4;
void pg_SpansOfSamples(int raster, int64_t left, int64_t top, int64_t w, int64_t h,
                       const uint8_t* covered, const uint8_t* centres, std::vector<PG_Span>* out);
// The covered samples of each of the w by h pixels (covered as above).
void pg_CountSamples(int64_t w, int64_t h, const uint8_t* covered, uint8_t* counts);
// The PG_RasterStrokes rule at some pixels of a w by h grid: taken[i] set to
// whether the rule takes pixel i, for each i with which[i] set (the others
// left alone). counts and centres are w by h flags as above; covered needs
// to hold only the samples within one pixel of the pixels asked about, and
// the rule reads counts and centres within two. For text put together from
// its glyphs' rasters where two glyphs come that near.
void pg_TakeStrokesAt(int64_t w, int64_t h, const uint8_t* counts, const uint8_t* covered, const uint8_t* centres,
                      const uint8_t* which, uint8_t* taken);
// Rasterises a shape: figures in device pixels (double) either filled by
// cairo, antialiasing off, or stroked (stroke non-null: pg_StrokeSpans), into
// spans within limit.
struct PG_StrokeSpec {
  double width;
  int cap;   // PG_PS_ENDCAP_*
  int join;  // PG_PS_JOIN_*
};
void pg_CairoCoverage(const PG_PathPoint* points, size_t count, const PG_StrokeSpec* stroke,
                      int fillMode, const Rect& limit, std::vector<PG_Span>* out);
// A wide pen's stroke of the figures (device pixels, double; a close op ends
// a figure closed): spans of the pixels whose centres lie in the exact
// stroke, discs at round joins and caps, miters up to ten half-widths. The
// spans are appended row by row, each pixel once, within limit.
void pg_StrokeSpans(const PG_PathPoint* points, size_t count, const PG_StrokeSpec& stroke,
                    const Rect& limit, std::vector<PG_Span>* out);
// One-pixel line from a to b (device), end pixel left out.
void pg_LineSpans(Point a, Point b, std::vector<PG_Span>* out);
// Spans to region.
void pg_SpansToRegion(const std::vector<PG_Span>& spans, pixman_region32_t* region);
PG_Region* pg_NewRegion();

// ---- regions ------------------------------------------------------------------------------
inline pixman_region32_t* pg_Pix(PG_Region* r) { return &r->region; }

// ---- blits ----------------------------------------------------------------------------------
// Copies srcRect of src onto dstRect of the context's surface (device
// coordinates), stretching by nearest neighbour (negative extents mirror),
// with the raster operation and the colour rules. srcBkColor is the source
// context's back colour (colour-to-mono rule).
void pg_Blit(PG_DC* dst, const Rect& dstRect, bool flipX, bool flipY, const PG_Surface* src,
             const Rect& srcRect, PG_Color srcBkColor, uint32_t rop);
