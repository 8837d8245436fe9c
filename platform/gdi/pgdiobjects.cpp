// pgdiobjects.cpp: pens, brushes, bitmaps, stock objects and deletion.
#include <cstring>
#include <new>

#include "platform/gdi/pgdiprivate.h"

// Makes pens, brushes and bitmaps that share a PG_Object header, and frees each through the
// destroy procedure its maker stored there. A maker allocates a zeroed object, sets the kind and
// destroy procedure, then fills in the info that the painting code reads. Pattern pens and brushes
// copy their pixels when made, so they do not depend on the bitmap afterwards. Bitmaps wrap a
// surface that they either own or borrow. Stock objects come mostly from the same makers, on first
// request, and are then marked so that deletion refuses them.
bool PG_DeleteObject(PG_Object* object) {
  // A refused object is left untouched, so the caller can select something else and delete it
  // again later.
  if (!object || object->stock || object->selectCount > 0) return false;
  object->destroy(object);
  return true;
}

// ---- pens ------------------------------------------------------------------------

static void pg_DestroyPen(PG_Object* o) { delete reinterpret_cast<PG_Pen*>(o); }
// The header comes first in the object, so its address is the object's own; deleting through the
// real type frees the whole object.
static void pg_DestroyBrush(PG_Object* o) { delete reinterpret_cast<PG_Brush*>(o); }

static PG_Pen* pg_NewPen() {
  auto* pen = new (std::nothrow) PG_Pen{};
  if (!pen) return nullptr;
  pen->header.kind = PG_ObjPen;
  pen->header.destroy = pg_DestroyPen;
  return pen;
}

// Copies the top-left 8 x 8 pixels of a bitmap into a pattern description.
static void pg_CopyPattern(PG_Bitmap* bitmap, uint8_t rows[8], bool* mono, PG_Color colors[64]) {
  // Callers check that the surface exists before they come here.
  PG_Surface* s = bitmap->surface;
  *mono = s->bitsPerPixel == 1 && s->mono;
  for (int y = 0; y < 8; ++y) {
    uint8_t row = 0;
    for (int x = 0; x < 8; ++x) {
      // The remainder repeats a small bitmap: a width of 3 gives source columns 0 1 2 0 1 2 0 1.
      int32_t sx = x % s->width, sy = y % s->height;
      uint32_t v = pg_ReadValue(s, sx, sy);
      if (*mono) {
        // The leftmost pixel goes to bit 7, so x = 2 sets 0x20; pg_PaintRun reads the bits in the
        // same order.
        if (v & 1) row |= static_cast<uint8_t>(0x80 >> x);
      } else {
        // Kept as colours, not surface values, so the pattern can be painted into a surface of
        // another format.
        colors[y * 8 + x] = PG_ValueToColor(s, v);
      }
    }
    rows[y] = row;
  }
}

PG_Pen* PG_CreatePen(uint32_t style, int32_t width, PG_Color color) {
  uint32_t kind = style & PG_PS_STYLE_MASK;
  if (kind != PG_PS_SOLID && kind != PG_PS_NULL) return nullptr;
  PG_Pen* pen = pg_NewPen();
  if (!pen) return nullptr;
  pen->info.style = style;
  // Clamped before the geometric test below: width 0 becomes 1 and stays non-geometric, width 3
  // becomes geometric.
  pen->info.width = width < 1 ? 1 : width;
  pen->info.null = kind == PG_PS_NULL;
  pen->info.brushStyle = PG_BS_SOLID;
  pen->info.color = color;
  // Solid pens wider than one pixel are geometric with round ends.
  pen->info.geometric = pen->info.width > 1;
  // Cap and join bits from the caller are replaced by round ones, and PG_PS_GEOMETRIC is not kept
  // even for a wide pen; test info.geometric instead of the style word.
  pen->info.style = (style & PG_PS_STYLE_MASK) | PG_PS_ENDCAP_ROUND | PG_PS_JOIN_ROUND;
  return pen;
}

PG_Pen* PG_ExtCreatePen(uint32_t style, int32_t width, int brushStyle, PG_Color color,
                        PG_Bitmap* pattern) {
  // PG_PS_NULL is refused here; a pen that draws nothing is asked for with PG_BS_NULL.
  if (width < 1 || (style & PG_PS_STYLE_MASK) != PG_PS_SOLID) return nullptr;
  if (brushStyle != PG_BS_SOLID && brushStyle != PG_BS_PATTERN && brushStyle != PG_BS_NULL)
    return nullptr;
  if (brushStyle == PG_BS_PATTERN && (!pattern || !pattern->surface)) return nullptr;
  PG_Pen* pen = pg_NewPen();
  if (!pen) return nullptr;
  pen->info.style = style;
  pen->info.width = width;
  // Here the style bit decides, not the width as in PG_CreatePen.
  pen->info.geometric = (style & PG_PS_GEOMETRIC) != 0;
  pen->info.brushStyle = brushStyle;
  pen->info.null = brushStyle == PG_BS_NULL;
  pen->info.color = color;
  if (brushStyle == PG_BS_PATTERN)
    pg_CopyPattern(pattern, pen->info.pattern, &pen->info.patternMono, pen->info.patternColors);
  return pen;
}

bool PG_SetPenExactWidth(PG_Pen* pen, double width) {
  // Written as a negation so that a NaN width is refused too.
  if (!pen || pen->info.null || !(width > 1)) return false;
  pen->info.exactWidth = width;
  // A pen of 1.4 pixels may have been made with width 1, which PG_CreatePen leaves non-geometric.
  pen->info.geometric = true;
  return true;
}

bool PG_GetPenInfo(const PG_Pen* pen, PG_PenInfo* out) {
  if (!pen || !out) return false;
  *out = pen->info;
  return true;
}

// ---- brushes ------------------------------------------------------------------------

static PG_Brush* pg_NewBrush(int style, PG_Color color) {
  auto* b = new (std::nothrow) PG_Brush{};
  if (!b) return nullptr;
  b->header.kind = PG_ObjBrush;
  b->header.destroy = pg_DestroyBrush;
  b->info.style = style;
  b->info.color = color;
  return b;
}

PG_Brush* PG_CreateSolidBrush(PG_Color color) { return pg_NewBrush(PG_BS_SOLID, color); }
PG_Brush* PG_CreateNullBrush() { return pg_NewBrush(PG_BS_NULL, 0); }

PG_Brush* PG_CreatePatternBrush(PG_Bitmap* bitmap) {
  if (!bitmap || !bitmap->surface) return nullptr;
  // The colour 0 is a filler: painting takes a pattern's colours from the device context or from
  // the copied pixels.
  PG_Brush* b = pg_NewBrush(PG_BS_PATTERN, 0);
  if (!b) return nullptr;
  pg_CopyPattern(bitmap, b->info.pattern, &b->info.patternMono, b->info.patternColors);
  return b;
}

bool PG_GetBrushInfo(const PG_Brush* brush, PG_BrushInfo* out) {
  if (!brush || !out) return false;
  *out = brush->info;
  return true;
}

// ---- bitmaps -----------------------------------------------------------------------

static void pg_DestroyBitmap(PG_Object* o) {
  auto* b = reinterpret_cast<PG_Bitmap*>(o);
  // A borrowed surface is left to its keeper.
  if (b->ownsSurface) PG_DisposeSurface(b->surface);
  delete b;
}

// Takes over an owned surface even on failure, so makers can pass a new surface straight in
// without cleaning up; a null surface simply yields null.
static PG_Bitmap* pg_NewBitmap(PG_Surface* s, bool owns, bool dib) {
  if (!s) return nullptr;
  auto* b = new (std::nothrow) PG_Bitmap{};
  if (!b) {
    if (owns) PG_DisposeSurface(s);
    return nullptr;
  }
  b->header.kind = PG_ObjBitmap;
  b->header.destroy = pg_DestroyBitmap;
  b->surface = s;
  b->ownsSurface = owns;
  b->dibSection = dib;
  return b;
}

PG_Bitmap* PG_CreateDIBSection(const PG_DIBInfo* info, uint8_t** bits) {
  // Cleared first, so every failure below leaves the caller with null.
  if (bits) *bits = nullptr;
  if (!info) return nullptr;
  // The sign only tells the row order: -480 and 480 both give 480 rows.
  int32_t h = info->height < 0 ? -info->height : info->height;
  PG_Surface* s = PG_NewSurface(info->width, h, info->bitsPerPixel, info->colors,
                                info->colorCount, false);
  PG_Bitmap* b = pg_NewBitmap(s, true, true);
  if (b && bits) *bits = s->bits;
  return b;
}

PG_Bitmap* PG_CreateBitmap(int32_t width, int32_t height, int32_t planes, int32_t bitsPerPixel,
                           const void* initialBits) {
  if (planes != 1) return nullptr;
  bool mono = bitsPerPixel == 1;
  PG_Surface* s = PG_NewSurface(width, height, bitsPerPixel, nullptr, 0, mono);
  if (!s) return nullptr;
  if (initialBits) {
    // Device bitmap rows are aligned to 16 bits.
    int32_t srcRow = static_cast<int32_t>(((static_cast<int64_t>(width) * bitsPerPixel + 15) / 16) * 2);
    // The two row sizes may be padded differently. A 17-pixel mono row takes (17 + 15) / 16 * 2 =
    // 4 bytes from the caller; copying the smaller size overruns neither row.
    int32_t copy = srcRow < s->rowBytes ? srcRow : s->rowBytes;
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(pg_Row(s, y), static_cast<const uint8_t*>(initialBits) + static_cast<size_t>(srcRow) * y,
                  copy);
  }
  return pg_NewBitmap(s, true, false);
}

PG_Bitmap* PG_CreateSurfaceBitmap(PG_Surface* surface) {
  return pg_NewBitmap(surface, false, false);
}

PG_Surface* PG_BitmapSurface(PG_Bitmap* bitmap) { return bitmap ? bitmap->surface : nullptr; }

bool PG_GetBitmapInfo(PG_Bitmap* bitmap, PG_BitmapInfo* out) {
  if (!bitmap || !bitmap->surface || !out) return false;
  PG_Surface* s = bitmap->surface;
  out->width = s->width;
  out->height = s->height;
  out->rowBytes = s->rowBytes;
  out->planes = 1;
  out->bitsPerPixel = s->bitsPerPixel;
  // Only a DIB section exposes its pixel memory, so callers can tell it from a device bitmap by
  // this pointer.
  out->bits = bitmap->dibSection ? s->bits : nullptr;
  return true;
}

// ---- stock objects -------------------------------------------------------------------

static void pg_NoDestroy(PG_Object*) {}

PG_Object* PG_GetStockObject(PG_StockObject which) {
  static PG_Object* stock[PG_STOCK_COUNT] = {};
  if (which < 0 || which >= PG_STOCK_COUNT) return nullptr;
  if (!stock[which]) {
    PG_Object* o = nullptr;
    switch (which) {
      case PG_STOCK_NULL_PEN: o = PG_Obj(PG_CreatePen(PG_PS_NULL, 1, 0)); break;
      case PG_STOCK_BLACK_PEN: o = PG_Obj(PG_CreatePen(PG_PS_SOLID, 1, 0)); break;
      case PG_STOCK_NULL_BRUSH: o = PG_Obj(PG_CreateNullBrush()); break;
      case PG_STOCK_WHITE_BRUSH: o = PG_Obj(PG_CreateSolidBrush(PG_RGB(255, 255, 255))); break;
      case PG_STOCK_BLACK_BRUSH: o = PG_Obj(PG_CreateSolidBrush(0)); break;
      case PG_STOCK_SYSTEM_FONT: {
        // This one has static storage, hence the destroy procedure that does nothing.
        static PG_Object font{PG_ObjFont, true, 0, pg_NoDestroy};
        o = &font;
        break;
      }
      case PG_STOCK_DEFAULT_BITMAP: o = PG_Obj(PG_CreateBitmap(1, 1, 1, 1, nullptr)); break;
      default: break;
    }
    // A failure is not remembered, so the next request tries again.
    if (!o) return nullptr;
    // The makers leave this flag false; setting it is what protects the shared object from
    // PG_DeleteObject.
    o->stock = true;
    stock[which] = o;
  }
  return stock[which];
}
