// outlinetext.cpp: transformed text through glyph outlines, and text to
// outlines through the outline sink.
#include "qor_common/gdi/font/outlinetext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

FloatPoint Apply(const Matrix3* m, FloatPoint p) {
  FloatPoint out;
  MTX_TransformPoint3(m, &p, &out);
  return out;
}

Point Rounded(FloatPoint p) { return {Round(p.x), Round(p.y)}; }

// The transformed pen point plus the origin.
FloatPoint PenPoint(const TextDrawContext* ctx) {
  FloatPoint p = Apply(&ctx->matrix, {ctx->penX, ctx->penY});
  return {p.x + ctx->originX, p.y + ctx->originY};
}

// What a walk over outline records calls; a false result ends the walk.
struct ContourVisitor {
  virtual bool Start(FloatPoint p) = 0;
  virtual bool Line(FloatPoint p) = 0;
  virtual bool Quad(FloatPoint p0, FloatPoint b, FloatPoint e) = 0;
  virtual bool Close(FloatPoint start) = 0;
  virtual ~ContourVisitor() = default;
};

FloatPoint Fixed(const uint8_t* p) {
  PF_PointFX fx;
  std::memcpy(&fx, p, sizeof fx);
  return {static_cast<float>(fx.x / 65536.0), static_cast<float>(fx.y / 65536.0)};
}

// Walks the polygons of an outline buffer: until its size, a header of
// another type, or a polygon or curve that does not fit. Quadratic records
// are split into single quadratics (controls followed by implied midpoints).
// Returns false when the visitor refused.
bool WalkOutline(const void* outline, uint32_t size, ContourVisitor* v) {
  const auto* data = static_cast<const uint8_t*>(outline);
  size_t pos = 0;
  while (pos + sizeof(PF_PolygonHeader) <= size) {
    PF_PolygonHeader h;
    std::memcpy(&h, data + pos, sizeof h);
    if (h.type != PF_TT_POLYGON_TYPE || h.cb < sizeof h || pos + h.cb > size) break;
    FloatPoint start = Fixed(data + pos + 8);
    if (!v->Start(start)) return false;
    FloatPoint p0 = start;
    size_t c = pos + sizeof h, end = pos + h.cb;
    bool ok = true;
    while (ok && c + sizeof(PF_PolyCurveHead) <= end) {
      PF_PolyCurveHead ch;
      std::memcpy(&ch, data + c, sizeof ch);
      c += sizeof ch;
      if (c + static_cast<size_t>(ch.count) * sizeof(PF_PointFX) > end) break;
      const uint8_t* pts = data + c;
      c += static_cast<size_t>(ch.count) * sizeof(PF_PointFX);
      if (ch.type == PF_TT_PRIM_LINE) {
        for (uint16_t k = 0; ok && k < ch.count; ++k) {
          p0 = Fixed(pts + 8 * k);
          ok = v->Line(p0);
        }
      } else if (ch.type == PF_TT_PRIM_QSPLINE) {
        for (uint16_t k = 0; ok && k + 1 < ch.count; ++k) {
          FloatPoint b = Fixed(pts + 8 * k), next = Fixed(pts + 8 * (k + 1));
          FloatPoint e = (k + 2 == ch.count) ? next
                                             : FloatPoint{(b.x + next.x) / 2, (b.y + next.y) / 2};
          ok = v->Quad(p0, b, e);
          p0 = e;
        }
      } else {
        break;  // another record type ends the contour
      }
    }
    if (!ok) return false;
    if (!v->Close(start)) return false;
    pos = end;
  }
  return true;
}

// The run's font in the port for the call.
struct PortFontState {
  FontMeasureState saved{};
  bool active = false;
};
PortFontState UseRunFont(const TextDrawContext* ctx, float size) {
  PortFontState s;
  if (!OSG_PortRecord(OSG_GetCurrentPort())) return s;
  FNT_BeginMeasure(&s.saved);  // with a current port: its font noted, no port made
  s.active = true;
  OSG_SetFont(static_cast<int16_t>(ctx->style.fontId), size, ctx->style.face);
  return s;
}
void RestoreFont(const PortFontState& s) {
  if (s.active) FNT_EndMeasure(&s.saved, nullptr);
}

float Spacing(const TextDrawContext* ctx) { return ctx->style.extra[2]; }

// Fetches a glyph's outline into buf; its size (negative: failure).
int64_t FetchOutline(const TextDrawContext* ctx, PG_DC* dc, char16_t ch, PF_GlyphMetrics* gm,
                     std::vector<uint8_t>* buf) {
  int64_t size = FNT_GetGlyphOutline(ctx->style.fontId, dc, ch, 2, gm, 0, nullptr, nullptr);
  if (size <= 0) return size;
  buf->resize(static_cast<size_t>(size));
  if (FNT_GetGlyphOutline(ctx->style.fontId, dc, ch, 2, gm, static_cast<uint32_t>(size),
                          buf->data(), nullptr) != size)
    return -1;
  return size;
}

// The cell advance of a glyph whose outline cannot be had (a damaged
// glyph), rounded as a loaded glyph's is, so that the glyphs after it keep
// their places: from the font's metrics, else the missing glyph's; 0
// without a font.
int32_t AdvanceWithoutOutline(PG_DC* dc, char16_t ch) {
  return static_cast<int32_t>(std::lround(PF_GetCharAdvance(PF_DCFont(dc), ch)));
}

// Contours into the current path as device lines.
void PathPoint(FloatPoint p, bool move);

struct PathVisitor : ContourVisitor {
  const Matrix3* m;
  double tolerance;
  bool Start(FloatPoint p) override {
    PathPoint(Apply(m, p), true);
    return true;
  }
  bool Line(FloatPoint p) override {
    PathPoint(Apply(m, p), false);
    return true;
  }
  bool Quad(FloatPoint p0, FloatPoint b, FloatPoint e) override {
    FloatPoint a = Apply(m, p0), c = Apply(m, b), z = Apply(m, e);
    FNT_FlattenQSpline(&a, &c, &z, tolerance);
    return true;
  }
  bool Close(FloatPoint start) override { return Line(start); }
};

// Contours to the outline sink.
struct SinkVisitor : ContourVisitor {
  TextDrawContext* ctx;
  const Matrix3* m;
  bool refused = false;
  bool Start(FloatPoint p) override {
    FloatPoint d = Apply(m, p);
    if (!ctx->beginContour || !ctx->beginContour(&d, &ctx->sinkData)) {
      refused = true;
      return false;
    }
    return true;
  }
  bool Line(FloatPoint p) override {
    FloatPoint d = Apply(m, p);
    if (ctx->addPoint) ctx->addPoint(ctx->sinkData, &d);
    return true;
  }
  bool Quad(FloatPoint p0, FloatPoint b, FloatPoint e) override {
    FloatPoint pts[3] = {Apply(m, p0), Apply(m, b), Apply(m, e)};
    if (ctx->addCurve) ctx->addCurve(ctx->sinkData, pts, 0);
    return true;
  }
  bool Close(FloatPoint start) override {
    Line(start);
    if (ctx->endContour) ctx->endContour(ctx->outlineList, &ctx->sinkData, ctx->value);
    return true;
  }
};

// Glyph contours are flattened within an eighth of a pixel: a small glyph
// is made of curves a few pixels long.
constexpr double kGlyphFlattening = 0.125;

// A point of a glyph's contour into the current port's path, in 1/256
// pixel: rounding contours to whole pixels thins or drops the strokes of
// small glyphs.
void PathPoint(FloatPoint p, bool move) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (!rec || !rec->dc) return;
  const int32_t x = static_cast<int32_t>(std::lround(std::clamp(p.x * 256.0, -2.0e9, 2.0e9)));
  const int32_t y = static_cast<int32_t>(std::lround(std::clamp(p.y * 256.0, -2.0e9, 2.0e9)));
  if (move) {
    PG_CloseFigure(rec->dc);
    PG_PathMoveToFixed(rec->dc, x, y);
  } else {
    PG_PathLineToFixed(rec->dc, x, y);
  }
}

void FlattenRec(FloatPoint p0, FloatPoint b, FloatPoint p2, double tol, int depth) {
  FloatPoint mid{(p0.x + p2.x) / 2, (p0.y + p2.y) / 2};
  if (depth >= 16 || (std::fabs(mid.x - b.x) <= tol && std::fabs(mid.y - b.y) <= tol)) {
    PathPoint(p2, false);
    return;
  }
  FloatPoint a{(p0.x + b.x) / 2, (p0.y + b.y) / 2}, c{(b.x + p2.x) / 2, (b.y + p2.y) / 2};
  FloatPoint m{(a.x + c.x) / 2, (a.y + c.y) / 2};
  FlattenRec(p0, a, m, tol, depth + 1);
  FlattenRec(m, c, p2, tol, depth + 1);
}

// The current port, with the run's origin taken into its coordinates (the
// port's origin added); null when the port has no device context.
GPortRecord* PortAtRunOrigin(TextDrawContext* ctx) {
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (!rec || !rec->dc) return nullptr;
  int32_t ox = 0, oy = 0;
  OSG_GetOrigin(&ox, &oy);
  ctx->originX += static_cast<float>(ox);
  ctx->originY += static_cast<float>(oy);
  return rec;
}

// The port's clip bounds (wide open without a clip) into *out; false when
// the copy of the clip they are read from could not be made.
bool ClipBounds(PG_DC* dc, Rect* out) {
  PG_Region* rgn = PG_CreateEmptyRgn();
  if (!rgn) return false;
  const int got = PG_GetClipRgn(dc, rgn);
  if (got == 0) *out = kWideOpenRect;
  else if (got > 0) PG_GetRgnBox(rgn, out);
  PG_DeleteObject(PG_Obj(rgn));
  return got >= 0;
}

}  // namespace

void FNT_FlattenQSpline(const FloatPoint* p0, const FloatPoint* b, const FloatPoint* p2,
                        double tolerance) {
  if (!p0 || !b || !p2) return;
  FlattenRec(*p0, *b, *p2, tolerance > 0 ? tolerance : 1.0, 0);
}

void FNT_DrawGlyphOutline(uint32_t size, const void* outline, const FloatPoint* devicePoint,
                          const Matrix3* m) {
  if (!outline || !devicePoint || !m) return;
  Matrix3 t = *m;
  MTX_Translate3(devicePoint->x, devicePoint->y, &t);
  PathVisitor v;
  v.m = &t;
  v.tolerance = kGlyphFlattening;
  WalkOutline(outline, size, &v);
}

bool FNT_GlyphInClip(const PF_GlyphMetrics* gm, const TextDrawContext* ctx, float penX,
                     float penY, const Rect* clip) {
  if (!gm || !ctx || !clip) return false;
  float adv = gm->cellIncX + gm->cellIncX * Spacing(ctx);
  // The whole cell the glyph can reach: from the pen to past its advance and
  // its box, above and below the baseline (descenders included).
  float x0 = penX + std::min(0.0f, static_cast<float>(gm->glyphOrigin.x));
  float x1 = penX + std::max(adv, static_cast<float>(gm->glyphOrigin.x + gm->blackBoxX));
  float reach = std::fabs(static_cast<float>(gm->glyphOrigin.y)) +
                static_cast<float>(gm->blackBoxY) + 1;
  FloatBounds b = kEmptyFloatBounds;
  for (float x : {x0, x1})
    for (float y : {penY - reach, penY + reach}) {
      FloatPoint p = Apply(&ctx->matrix, {x, y});
      p.x += ctx->originX;
      p.y += ctx->originY;
      GEO_ExtendBounds(&p, &b);
    }
  Rect r{static_cast<int32_t>(std::floor(b.minY)), static_cast<int32_t>(std::floor(b.minX)),
         static_cast<int32_t>(std::ceil(b.maxY)) + 1, static_cast<int32_t>(std::ceil(b.maxX)) + 1};
  return GEO_RectsTouch(&r, clip);
}

int FNT_DrawTextOutlines(TextDrawContext* ctx) {
  GPortRecord* rec = PortAtRunOrigin(ctx);
  if (!rec) return kErrBadHandle;
  // The drawn em, the narrower way of a stretched text: the matrix takes
  // the outline's units (the port's size) to device pixels.
  const double* m = ctx->matrix.m;
  const double em = std::min(std::hypot(m[0], m[1]), std::hypot(m[3], m[4])) * OSG_GetTextSize();
  const int raster = PF_TextRaster(em);
  FloatPoint pen = PenPoint(ctx);
  Point p = Rounded(pen);
  OSG_MoveTo(&p);
  // Read once: drawing the glyphs leaves the clip as it is.
  Rect clip{};
  if (!ClipBounds(rec->dc, &clip)) return kErrMemory;
  std::vector<uint8_t> buf;
  // A glyph whose region cannot be made is missing from the picture: the
  // rest are drawn (the pen ends where the run does) and the run fails.
  int status = kNoErr;
  for (int16_t i = 0; i < ctx->count; ++i) {
    PF_GlyphMetrics gm{};
    int64_t size =
        FNT_GetGlyphOutline(ctx->style.fontId, rec->dc, ctx->text[i], 2, &gm, 0, nullptr, nullptr);
    if (size > 0 && FNT_GlyphInClip(&gm, ctx, ctx->penX, ctx->penY, &clip) &&
        FetchOutline(ctx, rec->dc, ctx->text[i], &gm, &buf) > 0) {
      OSG_BeginPathRegion();
      FloatPoint dp{std::round(pen.x), std::round(pen.y)};
      // The glyph's own points go through the matrix without the origin.
      Matrix3 m = ctx->matrix;
      m.m[6] = 0;
      m.m[7] = 0;
      FNT_DrawGlyphOutline(static_cast<uint32_t>(buf.size()), buf.data(), &dp, &m);
      GRegion region = nullptr;
      int err = OSG_EndPathRegionBy(&region, raster);
      if (err == kNoErr) {
        err = OSG_PaintRgn(region);
        OSG_DisposeRgn(region);
      }
      if (status == kNoErr) status = err;
    }
    if (size < 0) {
      gm.cellIncX = static_cast<int16_t>(AdvanceWithoutOutline(rec->dc, ctx->text[i]));
      if (status == kNoErr) status = kErrGlyph;
    }
    ctx->penX += gm.cellIncX + gm.cellIncX * Spacing(ctx);
    pen = PenPoint(ctx);
  }
  p = Rounded(pen);
  OSG_MoveTo(&p);
  return status;
}

int FNT_DrawDeviceText(TextDrawContext* ctx, int16_t pixelSize, bool* started) {
  if (started) *started = false;
  GPortRecord* rec = OSG_PortRecord(OSG_GetCurrentPort());
  if (!rec || !rec->dc) return kErrBadHandle;
  bool notXor = OSG_GetPenMode() == kPenModeNotXor;
  if (notXor) {
    int32_t ox = 0, oy = 0;
    OSG_GetOrigin(&ox, &oy);
    ctx->originX += static_cast<float>(ox);
    ctx->originY += static_cast<float>(oy);
  }
  float* adv = FNT_GetCharAdvances(ctx->count, ctx->text, ctx->style.fontId, pixelSize,
                                   ctx->style.face, Spacing(ctx));
  if (!adv) return kErrGlyph;
  if (started) *started = true;
  OSG_TextSize(pixelSize);
  Point p = Rounded(PenPoint(ctx));
  OSG_MoveTo(&p);
  OSG_RealizePen();
  PG_SetTextColor(rec->dc, OSG_PortRGBToColor(&rec->foreColor));
  // As with outlines: a glyph that could not be drawn, or without its
  // region, is missing, and the run fails once the rest are drawn.
  int status = kNoErr;
  for (int16_t i = 0; i < ctx->count; ++i) {
    int err = kNoErr;
    if (notXor) {
      OSG_BeginPathRegion();
      const int drawn = OSG_DrawChar(ctx->text[i]);
      GRegion region = nullptr;
      err = OSG_EndPathRegion(&region);
      if (err == kNoErr) {
        err = OSG_PaintRgn(region);
        OSG_DisposeRgn(region);
      }
      if (err == kNoErr) err = drawn;
    } else {
      err = OSG_DrawChar(ctx->text[i]);
    }
    if (status == kNoErr) status = err;
    ctx->penX += adv[i];
    p = Rounded(PenPoint(ctx));
    OSG_MoveToAlways(&p);
  }
  OSM_DisposePtr(adv);
  return status;
}

int FNT_DrawTransformedText(TextDrawContext* ctx) {
  if (!ctx) return kErrBadArg;
  Matrix3 saved = ctx->matrix;
  double B = static_cast<double>(ctx->scale) * ctx->style.size;
  if (B == 0) return kNoErr;  // zero-size text shows nothing
  MTX_Scale3(B, B, &ctx->matrix);
  const double* m = ctx->matrix.m;
  int16_t m0 = static_cast<int16_t>(m[0]), m4 = static_cast<int16_t>(m[4]);
  // Mirrored (m4 not positive) text is never plain: device text cannot flip.
  bool plain = std::fabs(m[1]) < 0.0001 && std::fabs(m[3]) < 0.0001 && m0 > 0 && m4 > 0 &&
               std::abs(m0 - m4) <= 2;
  int32_t S;
  // Device text comes in whole pixels: the nearest size, not the one below
  // (a text of 7.9 pixels is not drawn at 7).
  if (plain) S = static_cast<int32_t>(std::lround(m[4]));
  else if (ctx->emFlag) S = FNT_GetEmSquare();
  else S = static_cast<int32_t>(B);
  // Glyph outlines at a size of under one pixel (or a negative one) cannot be
  // scaled back: take them at the em square instead.
  if (S < 1) S = FNT_GetEmSquare();
  float previous = OSG_GetTextSize();
  if (static_cast<int32_t>(previous) != S) OSG_TextSize(static_cast<float>(S));
  MTX_Scale3(1.0 / S, -1.0 / S, &ctx->matrix);
  ctx->penX = static_cast<float>(ctx->penX * S / B);
  ctx->penY = static_cast<float>(ctx->penY * S / B);
  int status;
  if (plain) {
    bool started = false;
    status = FNT_DrawDeviceText(ctx, static_cast<int16_t>(S), &started);
    // Only a run device text could not start (no advances) is drawn again
    // as outlines: one it drew in part would be drawn twice, which in
    // not-xor takes the drawn glyphs out again.
    if (!started && status == kErrGlyph) status = FNT_DrawTextOutlines(ctx);
  } else {
    status = FNT_DrawTextOutlines(ctx);
  }
  OSG_TextSize(previous);
  ctx->matrix = saved;
  return status;
}

int FNT_EmitGlyph(TextDrawContext* ctx, const void* outline, const FloatPoint* devicePoint,
                  uint32_t size) {
  if (!ctx || !outline || !devicePoint || !ctx->outlineList) return kErrBadArg;
  Matrix3 t = ctx->matrix;
  t.m[6] = 0;
  t.m[7] = 0;
  MTX_Translate3(devicePoint->x, devicePoint->y, &t);
  uintptr_t savedHead = *ctx->outlineList;
  *ctx->outlineList = 0;
  SinkVisitor v;
  v.ctx = ctx;
  v.m = &t;
  bool complete = WalkOutline(outline, size, &v);
  uintptr_t glyphObjects = *ctx->outlineList;
  int status = kNoErr;
  if (complete && glyphObjects != 0) {
    if (ctx->finishGlyph) ctx->finishGlyph(ctx->outlineList);
    uintptr_t objects = *ctx->outlineList;
    *ctx->outlineList = savedHead;
    if (ctx->endContour) ctx->endContour(ctx->outlineList, &objects, ctx->value);
  } else {
    *ctx->outlineList = savedHead;
    if (!complete) {
      status = kErrMemory;
      if (glyphObjects != 0 && ctx->endContour) {
        uintptr_t objects = glyphObjects;
        ctx->endContour(nullptr, &objects, 0);  // discards them
      }
    }
  }
  return status;
}

int FNT_EmitTextOutlines(TextDrawContext* ctx) {
  GPortRecord* rec = PortAtRunOrigin(ctx);
  if (!rec) return kErrBadHandle;
  int status = kNoErr;
  std::vector<uint8_t> buf;
  for (int16_t i = 0; i < ctx->count; ++i) {
    PF_GlyphMetrics gm{};
    int64_t size = FetchOutline(ctx, rec->dc, ctx->text[i], &gm, &buf);
    int err = kNoErr;
    if (size > 0) {
      FloatPoint dp = PenPoint(ctx);
      err = FNT_EmitGlyph(ctx, buf.data(), &dp, static_cast<uint32_t>(size));
    } else if (size < 0) {
      gm.cellIncX = static_cast<int16_t>(AdvanceWithoutOutline(rec->dc, ctx->text[i]));
      err = kErrGlyph;
    }
    // The first failure is the run's: a later glyph made whole does not
    // make up for one missing.
    if (status == kNoErr) status = err;
    ctx->penX += gm.cellIncX + gm.cellIncX * Spacing(ctx);
  }
  return status;
}

int FNT_TextToOutlines(TextDrawContext* ctx) {
  if (!ctx) return kErrBadArg;
  double runPixels = static_cast<double>(ctx->scale) * ctx->style.size;
  if (runPixels == 0) return kNoErr;  // zero-size text has no outlines
  int32_t E = FNT_GetEmSquare();
  float previous = OSG_GetTextSize();
  OSG_TextSize(static_cast<float>(E));
  Matrix3 saved = ctx->matrix;
  MTX_Scale3(1, -1, &ctx->matrix);
  double k = E / runPixels;
  WorldMapState map = MAP_GetState();
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale * k);
  ctx->penX = static_cast<float>(ctx->penX * k);
  ctx->penY = static_cast<float>(ctx->penY * k);
  ctx->originX = static_cast<float>(ctx->originX * k);
  ctx->originY = static_cast<float>(ctx->originY * k);
  int status = FNT_EmitTextOutlines(ctx);
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
  ctx->matrix = saved;
  OSG_TextSize(previous);
  return status;
}

int FNT_DrawOutlineText(TextDrawContext* ctx, int16_t mode) {
  if (!ctx || !ctx->text || ctx->count <= 0 || ctx->text[0] == 0) return kNoErr;
  if (mode != kTextModeDraw && mode != kTextModeOutlines) return kNoErr;
  uint16_t runId = ctx->style.fontId;
  if (FNT_GetFontKind(runId) == 0) ctx->style.fontId = FNT_DefaultFontID();
  PortFontState font = UseRunFont(ctx, ctx->scale * ctx->style.size);
  int status = mode == kTextModeDraw ? FNT_DrawTransformedText(ctx) : FNT_TextToOutlines(ctx);
  RestoreFont(font);
  ctx->style.fontId = runId;
  return status;
}
