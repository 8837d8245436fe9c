// gportshapes.cpp: the shared grey patterns, pens and fill brushes made from
// the port's fields, and the shapes, bitmaps and pixel copies of the current
// port.
#include <algorithm>
#include <vector>

#include "qor_common/gdi/port/gportdraw.h"

namespace {

PG_Bitmap* gPatternBitmaps[3] = {};
PG_Brush* gPatternBrushes[3] = {};
// Set by OSG_InitPatternsOnFirstUse: the patterns are made by the first
// pen, fill or look-up that needs one (a start draws nothing).
bool gPatternsWaiting = false;

void MakeWaitingPatterns() {
  if (gPatternsWaiting) OSG_InitPatterns();
}

GPortRecord* Cur() { return OSG_PortRecord(OSG_GetCurrentPort()); }

Rect Clamp16(const Rect* r) {
  return Rect{OSG_Clamp16(r->top), OSG_Clamp16(r->left), OSG_Clamp16(r->bottom),
              OSG_Clamp16(r->right)};
}

// Sets the text colour to the fore colour while a pattern fill runs, and
// puts the old one back when it goes.
struct PatternTextColour {
  PG_DC* dc = nullptr;
  PG_Color saved = 0;
  PatternTextColour(GPortRecord* r, int32_t kind) {
    if (kind == 0) return;
    dc = r->dc;
    saved = PG_SetTextColor(dc, OSG_PortRGBToColor(&r->foreColor));
  }
  ~PatternTextColour() {
    if (dc) PG_SetTextColor(dc, saved);
  }
};

// A stroke of no length still leaves its pen's mark, as PostScript and SVG
// draw the caps of a zero-length line: a pixel for a thin pen, a disc of
// the pen's width for round caps and for pens too thin to have caps (below
// 5 pixels), a square for square caps; flat caps of a wide pen leave none.
void PenDot(GPortRecord* r, const Point& at) {
  const int32_t w = std::max<int32_t>(r->penWidth, 1);
  if (w >= 5 && r->lineCap == kPenCapFlat) return;
  PG_Brush* brush = PG_CreateSolidBrush(OSG_PortRGBToColor(&r->foreColor));
  if (!brush) return;
  const int32_t half = w / 2;
  const Rect box{at.y - half, at.x - half, at.y - half + w, at.x - half + w};
  if (w <= 2 || (w >= 5 && r->lineCap == kPenCapSquare)) {
    PG_FillRect(r->dc, &box, brush);
  } else {
    PG_Object* oldPen = OSG_SelectNullPen();
    PG_Object* oldBrush = PG_SelectObject(r->dc, PG_Obj(brush));
    PG_Ellipse(r->dc, box.left, box.top, box.right, box.bottom);
    if (oldBrush) PG_SelectObject(r->dc, oldBrush);
    if (oldPen) PG_SelectObject(r->dc, oldPen);
  }
  PG_DeleteObject(PG_Obj(brush));
}

// A fill whose outline covers no pixel centre would leave nothing: an
// outline with no area (all its points on one line) paints the pixels along
// it, one within a single pixel paints that pixel, so that a dot or a
// hairline of a fill is never lost at a small scale.
void PaintThinFill(GPortRecord* r, const Point* pts, int32_t n) {
  int32_t minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  // On one line: every point on the line through the first point and the
  // first one apart from it. (A sum of signed areas is no test: the two
  // loops of a figure eight, or two mirrored parts of one outline, cancel
  // out and would be painted as a hairline.)
  const Point* apart = nullptr;
  bool onOneLine = true;
  for (int32_t i = 0; i < n; ++i) {
    minX = std::min(minX, pts[i].x), maxX = std::max(maxX, pts[i].x);
    minY = std::min(minY, pts[i].y), maxY = std::max(maxY, pts[i].y);
    if (!apart) {
      if (pts[i].x != pts[0].x || pts[i].y != pts[0].y) apart = &pts[i];
      continue;
    }
    const int64_t cross = int64_t(apart->x - pts[0].x) * (pts[i].y - pts[0].y) -
                          int64_t(apart->y - pts[0].y) * (pts[i].x - pts[0].x);
    if (cross != 0) onOneLine = false;
  }
  const bool onePixel = maxX - minX <= 1 && maxY - minY <= 1;
  if (!onOneLine && !onePixel) return;
  if (onePixel) {
    const Rect px{minY, minX, minY + 1, minX + 1};
    PG_FillRect(r->dc, &px, r->fillBrush);
    return;
  }
  PG_Pen* pen = PG_CreatePen(PG_PS_SOLID, 1, OSG_PortRGBToColor(&r->foreColor));
  if (!pen) return;
  PG_Object* old = PG_SelectObject(r->dc, PG_Obj(pen));
  PG_Polyline(r->dc, pts, n);
  // The line leaves out its last pixel.
  const Rect last{pts[n - 1].y, pts[n - 1].x, pts[n - 1].y + 1, pts[n - 1].x + 1};
  PG_FillRect(r->dc, &last, r->fillBrush);
  if (old) PG_SelectObject(r->dc, old);
  PG_DeleteObject(PG_Obj(pen));
}

}  // namespace

void OSG_InitPatterns() {
  gPatternsWaiting = false;
  static const uint8_t kRows[3][2] = {{0xDD, 0x77}, {0x55, 0xAA}, {0x22, 0x88}};
  for (int k = 0; k < 3; ++k) {
    if (gPatternBitmaps[k]) continue;
    // A 1-bit description (index 0 white, index 1 black), rows bottom first,
    // alternating the two byte values.
    PG_DIBInfo info{};
    info.width = 8;
    info.height = 8;
    info.bitsPerPixel = 1;
    info.colorCount = 2;
    info.colors[0] = {255, 255, 255, 0};
    info.colors[1] = {0, 0, 0, 0};
    uint8_t rows[8][4] = {};
    for (int y = 0; y < 8; ++y) rows[y][0] = kRows[k][y % 2];
    gPatternBitmaps[k] = PG_CreateBitmap(8, 8, 1, 1, nullptr);
    if (!gPatternBitmaps[k]) continue;
    PG_SetDIBits(gPatternBitmaps[k], 0, 8, rows, &info);
    gPatternBrushes[k] = PG_CreatePatternBrush(gPatternBitmaps[k]);
  }
}

void OSG_InitPatternsOnFirstUse() { gPatternsWaiting = true; }

void OSG_DisposePatterns() {
  gPatternsWaiting = false;
  for (int k = 0; k < 3; ++k) {
    PG_DeleteObject(PG_Obj(gPatternBrushes[k]));
    PG_DeleteObject(PG_Obj(gPatternBitmaps[k]));
    gPatternBrushes[k] = nullptr;
    gPatternBitmaps[k] = nullptr;
  }
}

PG_Brush* OSG_PatternBrush(int32_t kind) {
  if (kind < 1 || kind > 3) return nullptr;
  MakeWaitingPatterns();
  return gPatternBrushes[kind - 1];
}

bool OSG_IsPatternBrush(const PG_Object* brush) {
  for (PG_Brush* b : gPatternBrushes)
    if (brush && b && brush == PG_Obj(b)) return true;
  return false;
}

// ---- pens and brushes -------------------------------------------------------------------

int OSG_RealizePen() {
  GPortRecord* r = Cur();
  if (!r) return kErrBadHandle;
  if (r->penValid) return kNoErr;
  PG_Color fore = OSG_PortRGBToColor(&r->foreColor);
  uint32_t cap = r->lineCap == kPenCapFlat     ? PG_PS_ENDCAP_FLAT
                 : r->lineCap == kPenCapSquare ? PG_PS_ENDCAP_SQUARE
                                               : PG_PS_ENDCAP_ROUND;
  uint32_t join = r->lineJoin == kPenJoinMiter   ? PG_PS_JOIN_MITER
                  : r->lineJoin == kPenJoinBevel ? PG_PS_JOIN_BEVEL
                                                 : PG_PS_JOIN_ROUND;
  int32_t width = std::max<int32_t>(r->penWidth, 1);
  PG_Pen* pen = nullptr;
  int32_t kind = r->patternKind;
  if (kind >= 1 && kind <= 3) MakeWaitingPatterns();
  if (kind >= 1 && kind <= 3 && !gPatternBitmaps[kind - 1]) kind = 0;  // missing: solid
  if (kind != 0) {
    PG_Bitmap* bm = kind <= 3 ? gPatternBitmaps[kind - 1] : nullptr;
    pen = PG_ExtCreatePen(PG_PS_GEOMETRIC | cap | join, width, PG_BS_PATTERN, fore, bm);
  } else if (r->penWidth < 5) {
    // Thin solid pens are plain pens: caps and joins apply from width 5 on.
    pen = PG_CreatePen(PG_PS_SOLID, r->penWidth, fore);
  } else {
    pen = PG_ExtCreatePen(PG_PS_GEOMETRIC | cap | join, width, PG_BS_SOLID, fore, nullptr);
  }
  if (!pen) return kErrBadHandle;
  if (r->penExactWidth > 0) PG_SetPenExactWidth(pen, r->penExactWidth);
  PG_SetTextColor(r->dc, fore);
  PG_SelectObject(r->dc, PG_Obj(pen));
  if (r->pen) PG_DeleteObject(PG_Obj(r->pen));
  r->pen = pen;
  r->penValid = 1;
  return kNoErr;
}

int OSG_RealizeFillBrush() {
  GPortRecord* r = Cur();
  if (!r) return kErrBadHandle;
  if (r->fillBrushValid) return kNoErr;
  PG_Brush* b = nullptr;
  if (r->patternKind >= 1 && r->patternKind <= 3) {
    MakeWaitingPatterns();
    b = gPatternBrushes[r->patternKind - 1];
  }
  if (!b) b = PG_CreateSolidBrush(OSG_PortRGBToColor(&r->foreColor));
  if (!b) return kErrBadHandle;
  PG_Brush* old = r->fillBrush;
  r->fillBrush = b;
  if (old && old != b && !(old == gPatternBrushes[0] || old == gPatternBrushes[1] ||
                           old == gPatternBrushes[2])) {
    if (PG_GetCurrentObject(r->dc, PG_ObjBrush) == PG_Obj(old))
      PG_SelectObject(r->dc, PG_Obj(r->nullBrush));
    PG_DeleteObject(PG_Obj(old));
  }
  r->fillBrushValid = 1;
  return kNoErr;
}

PG_Brush* OSG_NewNullBrush() { return PG_CreateNullBrush(); }

PG_Object* OSG_SelectNullPen() {
  GPortRecord* r = Cur();
  if (!r || !r->nullPen) return nullptr;
  return PG_SelectObject(r->dc, PG_Obj(r->nullPen));
}

PG_Object* OSG_SelectNullBrush() {
  GPortRecord* r = Cur();
  if (!r || !r->nullBrush) return nullptr;
  return PG_SelectObject(r->dc, PG_Obj(r->nullBrush));
}

PG_Object* OSG_SelectObject(PG_Object* object) {
  GPortRecord* r = Cur();
  if (!r || !object) return nullptr;
  return PG_SelectObject(r->dc, object);
}

// ---- shapes -------------------------------------------------------------------------------

int OSG_LineTo(const Point* pt) {
  GPortRecord* r = Cur();
  if (!r || !pt) return kNoErr;
  if (pt->x == r->penPosition.x && pt->y == r->penPosition.y) {
    if (r->penVisible > 0) PenDot(r, *pt);
    return kNoErr;
  }
  if (r->penVisible != 0) {
    OSG_RealizePen();
    PG_LineTo(r->dc, pt->x, pt->y);
  } else {
    PG_MoveTo(r->dc, pt->x, pt->y, nullptr);
  }
  r->penPosition = *pt;
  return kNoErr;
}

int OSG_FrameRect(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc || r->penVisible <= 0) return kNoErr;
  int err = OSG_RealizePen();
  int32_t h = r->penWidth / 2, g = std::max(h, 1);
  Point pts[4] = {{rc->left + h, rc->top + h},
                  {rc->right - g, rc->top + h},
                  {rc->right - g, rc->bottom - g},
                  {rc->left + h, rc->bottom - g}};
  // Drawn as one closed figure, so the starting corner of a wide pen is
  // joined like the others rather than left with two open ends.
  PG_Object* oldBrush = OSG_SelectNullBrush();
  PG_Polygon(r->dc, pts, 4);
  if (oldBrush) PG_SelectObject(r->dc, oldBrush);
  return err;
}

int OSG_PaintRect(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc) return kNoErr;
  int err = OSG_RealizeFillBrush();
  PatternTextColour text(r, r->patternKind);
  Rect c = Clamp16(rc);
  PG_FillRect(r->dc, &c, r->fillBrush);
  return err;
}

int OSG_EraseRect(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc) return kNoErr;
  Rect c = Clamp16(rc);
  PG_FillRect(r->dc, &c, r->backBrush);
  return kNoErr;
}

int OSG_FrameOval(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc || r->penVisible <= 0) return kNoErr;
  Rect c = Clamp16(rc);
  PG_Object* oldBrush = OSG_SelectNullBrush();
  int err = OSG_RealizePen();
  PG_Ellipse(r->dc, c.left, c.top, c.right, c.bottom);
  if (oldBrush) PG_SelectObject(r->dc, oldBrush);
  return err;
}

static int OvalWithBrush(PG_Brush* brush, int32_t patternKind, const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r || !rc || !brush) return kNoErr;
  Rect c = Clamp16(rc);
  PatternTextColour text(r, patternKind);
  PG_Object* oldPen = OSG_SelectNullPen();
  PG_Object* oldBrush = PG_SelectObject(r->dc, PG_Obj(brush));
  PG_Ellipse(r->dc, c.left, c.top, c.right, c.bottom);
  if (oldBrush) PG_SelectObject(r->dc, oldBrush);
  if (oldPen) PG_SelectObject(r->dc, oldPen);
  return kNoErr;
}

int OSG_PaintOval(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r) return kNoErr;
  int err = OSG_RealizeFillBrush();
  OvalWithBrush(r->fillBrush, r->patternKind, rc);
  return err;
}

int OSG_EraseOval(const Rect* rc) {
  GPortRecord* r = Cur();
  if (!r) return kNoErr;
  return OvalWithBrush(r->backBrush, 0, rc);
}

int OSG_FramePoly(PolygonHandle poly) {
  GPortRecord* r = Cur();
  PolygonHeader* h = GEO_PolygonHeader(poly);
  if (!r || !h || r->penVisible <= 0) return kNoErr;
  int32_t n = std::min(h->count, GEO_PolygonCapacity(poly));
  if (n < 2) return kNoErr;
  const Point* pts = GEO_PolygonPoints(poly);
  int err = OSG_RealizePen();
  if (std::all_of(pts, pts + n, [&](const Point& p) { return p.x == pts[0].x && p.y == pts[0].y; })) {
    PenDot(r, pts[0]);
    return err;
  }
  if (pts[n - 1].x == pts[0].x && pts[n - 1].y == pts[0].y) {
    PG_Object* oldBrush = OSG_SelectNullBrush();
    PG_Polygon(r->dc, pts, n);
    if (oldBrush) PG_SelectObject(r->dc, oldBrush);
  } else {
    PG_Polyline(r->dc, pts, n);
  }
  return err;
}

int OSG_PaintPoly(PolygonHandle poly) { return OSG_PaintPolyByRule(poly, false); }

int OSG_PaintPolyByRule(PolygonHandle poly, bool nonzero) {
  GPortRecord* r = Cur();
  PolygonHeader* h = GEO_PolygonHeader(poly);
  if (!r || !h) return kNoErr;
  int32_t n = std::min(h->count, GEO_PolygonCapacity(poly));
  if (n < 2) return kNoErr;
  int err = OSG_RealizeFillBrush();
  PatternTextColour text(r, r->patternKind);
  PG_Object* oldPen = OSG_SelectNullPen();
  PG_Object* oldBrush = PG_SelectObject(r->dc, PG_Obj(r->fillBrush));
  int oldMode = PG_SetPolyFillMode(r->dc, nonzero ? PG_WINDING : PG_ALTERNATE);
  PG_Polygon(r->dc, GEO_PolygonPoints(poly), n);
  PaintThinFill(r, GEO_PolygonPoints(poly), n);
  if (oldMode) PG_SetPolyFillMode(r->dc, oldMode);
  if (oldBrush) PG_SelectObject(r->dc, oldBrush);
  if (oldPen) PG_SelectObject(r->dc, oldPen);
  return err;
}

int OSG_FrameRgn(GRegion region) {
  GPortRecord* r = Cur();
  if (!r || !region) return kNoErr;
  int32_t w = std::max<int32_t>(r->penWidth, 1);
  PG_Brush* shared = OSG_PatternBrush(r->patternKind);
  if (shared) {
    PatternTextColour text(r, r->patternKind);
    PG_FrameRgn(r->dc, region, shared, w, w);
    return kNoErr;
  }
  PG_Brush* b = PG_CreateSolidBrush(OSG_PortRGBToColor(&r->foreColor));
  if (!b) return kErrBadHandle;
  PG_FrameRgn(r->dc, region, b, w, w);
  PG_DeleteObject(PG_Obj(b));
  return kNoErr;
}

int OSG_PaintRgn(GRegion region) {
  GPortRecord* r = Cur();
  if (!r || !region) return kNoErr;
  int err = OSG_RealizeFillBrush();
  PatternTextColour text(r, r->patternKind);
  // The region is taken to device pixels in a copy: without memory for it
  // nothing is filled.
  if (!PG_FillRgn(r->dc, region, r->fillBrush) && err == kNoErr) err = kErrMemory;
  return err;
}

int OSG_EraseRgn(GRegion region) {
  GPortRecord* r = Cur();
  if (!r || !region) return kNoErr;
  PG_FillRgn(r->dc, region, r->backBrush);
  return kNoErr;
}

int OSG_InvertRgn(GRegion region) {
  GPortRecord* r = Cur();
  if (!r || !region) return kNoErr;
  int old = PG_SetROP2(r->dc, PG_R2_NOT);
  int err = OSG_RealizeFillBrush();
  PG_FillRgn(r->dc, region, r->fillBrush);
  if (old) PG_SetROP2(r->dc, old);
  return err;
}

// ---- bitmaps and copies ----------------------------------------------------------------------

static uint32_t RopOfMode(int mode) {
  return mode == kPenModeMask ? PG_SRCAND : (mode == kPenModeNotXor ? PG_DSXN : PG_SRCCOPY);
}

void OSG_GetBitmapSize(Rect* out, PG_Bitmap* bitmap) {
  if (!out) return;
  PG_BitmapInfo info;
  if (!PG_GetBitmapInfo(bitmap, &info)) {
    *out = {0, 0, 0, 0};
    return;
  }
  *out = {0, 0, info.height, info.width};
}

int OSG_DrawBitmap(const Rect* rc, PG_Bitmap* bitmap) {
  GPortRecord* r = Cur();
  if (!r || !rc || !bitmap) return kNoErr;
  uint32_t rop = RopOfMode(OSG_GetPenMode());
  OSG_RealizePen();
  Rect size;
  OSG_GetBitmapSize(&size, bitmap);
  PG_DC* mem = PG_CreateMemoryDC(r->dc);
  if (!mem) return kErrMemory;
  PG_Object* old = PG_SelectObject(mem, PG_Obj(bitmap));
  if (!old) {
    PG_DeleteDC(mem);
    return kErrBadHandle;  // the bitmap is selected into another context
  }
  int32_t w = rc->right - rc->left, h = rc->bottom - rc->top;
  if (w == size.right && h == size.bottom)
    PG_BitBlt(r->dc, rc->left, rc->top, w, h, mem, 0, 0, rop);
  else
    PG_StretchBlt(r->dc, rc->left, rc->top, w, h, mem, 0, 0, size.right, size.bottom, rop);
  PG_SelectObject(mem, old);
  PG_DeleteDC(mem);
  return kNoErr;
}

int OSG_DrawIcon(const OSG_Icon* icon, int32_t x, int32_t y) {
  GPortRecord* r = Cur();
  if (!r || !icon || !icon->pixels) return kNoErr;
  // Icons are drawn 16 x 16; larger pictures are cut to their top-left.
  int32_t w = std::min(icon->width, 16), h = std::min(icon->height, 16);
  PG_DrawAlphaImage(r->dc, x, y, w, h, icon->pixels, icon->width * 4);
  return kNoErr;
}

int OSG_CopyBits(const Rect* srcRect, GPort dstPort, GPort srcPort, const Rect* dstRect,
                 int mode) {
  GPortRecord* d = OSG_PortRecord(dstPort ? dstPort : OSG_GetCurrentPort());
  GPortRecord* s = OSG_PortRecord(srcPort ? srcPort : OSG_GetCurrentPort());
  if (!d || !s || !srcRect || !dstRect) return kErrBadHandle;
  uint32_t rop = RopOfMode(mode);
  OSG_RealizePen();
  int32_t sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
  int32_t dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
  if (sw == dw && sh == dh)
    PG_BitBlt(d->dc, dstRect->left, dstRect->top, dw, dh, s->dc, srcRect->left, srcRect->top, rop);
  else
    PG_StretchBlt(d->dc, dstRect->left, dstRect->top, dw, dh, s->dc, srcRect->left, srcRect->top,
                  sw, sh, rop);
  return kNoErr;
}
