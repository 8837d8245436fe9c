// pgdidc.cpp: making device contexts, their state, object selection,
// capabilities and clipping.
#include <new>
#include <vector>

#include "platform/gdi/pgdiprivate.h"

namespace {

// Contexts are built by NewDC, which gives each kind the same defaults and stock objects, and the
// creating function then adds a surface or a sink. Screen measurements sit in the shared gScreen
// and are copied at creation, so PG_SetScreenCaps affects later contexts only. Select keeps an
// object's selectCount in step with the slots that hold it, and FreeDC gives those counts back.
// Setters return the previous value so that a caller can restore it.
struct ScreenCaps {
  int32_t width = 1920, height = 1080, bpp = 32, widthMM = 508, heightMM = 286, dpi = 96;
};
ScreenCaps gScreen;

// Swaps the object in a slot and moves the count with it; nothing is deleted. Selecting the object
// already there leaves its count unchanged.
void Select(PG_Object** slot, PG_Object* o) {
  if (*slot) --(*slot)->selectCount;
  *slot = o;
  if (o) ++o->selectCount;
}

PG_DC* NewDC(PG_DCKind kind) {
  // The empty braces leave the object slots null, which Select relies on when it looks for an old
  // object to release.
  auto* dc = new (std::nothrow) PG_DC{};
  if (!dc) return nullptr;
  dc->kind = kind;
  dc->textColor = 0;
  dc->bkColor = PG_RGB(255, 255, 255);
  dc->bkMode = PG_OPAQUE;
  dc->rop2 = PG_R2_COPYPEN;
  dc->polyFillMode = PG_ALTERNATE;
  dc->widthPixels = gScreen.width;
  dc->heightPixels = gScreen.height;
  dc->widthMM = gScreen.widthMM;
  dc->heightMM = gScreen.heightMM;
  dc->dpi = gScreen.dpi;
  dc->bitsPerPixel = gScreen.bpp;
  dc->technology = PG_DT_RASDISPLAY;
  Select(&dc->pen, PG_GetStockObject(PG_STOCK_BLACK_PEN));
  Select(&dc->brush, PG_GetStockObject(PG_STOCK_WHITE_BRUSH));
  Select(&dc->font, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
  return dc;
}

void FreeDC(PG_DC* dc) {
  if (!dc) return;
  // Emptying the slots lowers the counts of objects that live on after the context. The clip
  // region belongs to the context and is deleted with it; the surface does not and is left alone.
  Select(&dc->pen, nullptr);
  Select(&dc->brush, nullptr);
  Select(&dc->font, nullptr);
  Select(&dc->bitmap, nullptr);
  if (dc->clip) PG_DeleteObject(PG_Obj(dc->clip));
  delete dc;
}

}  // namespace

void pg_ReleaseScratch(PG_DC* dc) {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<Point>().swap(dc->scratchPoints);
  std::vector<PG_FixedPoint>().swap(dc->scratchFigure);
  std::vector<PG_PathPoint>().swap(dc->scratchPath);
  std::vector<PG_Span>().swap(dc->scratchSpans);
}

PG_DC* PG_CreateMemoryDC(PG_DC*) {
  PG_DC* dc = NewDC(PG_DCKind::Memory);
  if (!dc) return nullptr;
  PG_Object* bm = PG_GetStockObject(PG_STOCK_DEFAULT_BITMAP);
  // With the stock bitmap in place, the first bitmap selected by the caller returns an old object
  // that can be selected back later.
  Select(&dc->bitmap, bm);
  dc->surface = bm ? reinterpret_cast<PG_Bitmap*>(bm)->surface : nullptr;
  return dc;
}

PG_DC* PG_CreateSurfaceDC(PG_Surface* surface) {
  if (!surface) return nullptr;
  PG_DC* dc = NewDC(PG_DCKind::Surface);
  if (dc) dc->surface = surface;
  return dc;
}

PG_DC* PG_GetWindowDC(uint32_t windowId) {
  // Id 0 means the screen: that context has measurements but no surface.
  if (windowId == 0) return NewDC(PG_DCKind::Screen);
  Point origin{0, 0};
  PG_Surface* s = PG_LookupWindowSurface(windowId, &origin);
  if (!s) return nullptr;
  PG_DC* dc = NewDC(PG_DCKind::Window);
  if (!dc) return nullptr;
  dc->surface = s;
  dc->surfaceOrigin = origin;
  return dc;
}

PG_DC* PG_CreateSinkDC(const PG_SinkProcs* procs, void* context, int32_t widthPixels,
                       int32_t heightPixels, int32_t widthMM, int32_t heightMM, int32_t dpi,
                       int technology) {
  if (!procs) return nullptr;
  PG_DC* dc = NewDC(PG_DCKind::Sink);
  if (!dc) return nullptr;
  // The pointer itself is stored, so procs must outlive the context. The surface stays null, which
  // sends PG_GetClipBox to the page size.
  dc->sink = procs;
  dc->sinkContext = context;
  dc->widthPixels = widthPixels;
  dc->heightPixels = heightPixels;
  dc->widthMM = widthMM;
  dc->heightMM = heightMM;
  dc->dpi = dpi;
  dc->bitsPerPixel = 24;
  dc->technology = technology;
  return dc;
}

void PG_ReleaseDC(PG_DC* dc) { FreeDC(dc); }
void PG_DeleteDC(PG_DC* dc) { FreeDC(dc); }

PG_Surface* PG_DCSurface(PG_DC* dc) { return dc ? dc->surface : nullptr; }

int32_t PG_GetDeviceCaps(PG_DC* dc, int cap) {
  if (!dc) return 0;
  bool own = dc->surface && dc->kind != PG_DCKind::Screen;
  switch (cap) {
    case PG_CAP_TECHNOLOGY: return dc->technology;
    case PG_CAP_HORZSIZE: return dc->widthMM;
    case PG_CAP_VERTSIZE: return dc->heightMM;
    case PG_CAP_HORZRES: return dc->widthPixels;
    case PG_CAP_VERTRES: return dc->heightPixels;
    // A memory context reports the screen's depth, as its compatible
    // bitmaps get it; window contexts their surface's.
    case PG_CAP_BITSPIXEL:
      return own && dc->kind == PG_DCKind::Window ? dc->surface->bitsPerPixel : dc->bitsPerPixel;
    case PG_CAP_PLANES: return 1;
    case PG_CAP_LOGPIXELSX:
    case PG_CAP_LOGPIXELSY: return dc->dpi;
    default: return 0;
  }
}

void PG_SetScreenCaps(int32_t widthPixels, int32_t heightPixels, int32_t bitsPerPixel,
                      int32_t widthMM, int32_t heightMM, int32_t dpi) {
  // Values of zero or less leave the current setting as it is.
  if (widthPixels > 0) gScreen.width = widthPixels;
  if (heightPixels > 0) gScreen.height = heightPixels;
  if (bitsPerPixel > 0) gScreen.bpp = bitsPerPixel;
  if (widthMM > 0) gScreen.widthMM = widthMM;
  if (heightMM > 0) gScreen.heightMM = heightMM;
  if (dpi > 0) gScreen.dpi = dpi;
}

PG_Object* PG_SelectObject(PG_DC* dc, PG_Object* object) {
  if (!dc || !object) return nullptr;
  PG_Object** slot = nullptr;
  switch (object->kind) {
    case PG_ObjPen: slot = &dc->pen; break;
    case PG_ObjBrush: slot = &dc->brush; break;
    case PG_ObjFont: slot = &dc->font; break;
    case PG_ObjBitmap: {
      // Bitmaps go into memory contexts only. One held by another context is refused, but
      // reselecting the current bitmap works, and stock bitmaps may be shared.
      if (dc->kind != PG_DCKind::Memory) return nullptr;
      auto* bm = reinterpret_cast<PG_Bitmap*>(object);
      // A bitmap lives in one memory context at a time.
      if (object->selectCount > 0 && object != dc->bitmap && !object->stock) return nullptr;
      PG_Object* old = dc->bitmap;
      Select(&dc->bitmap, object);
      // The surface must follow the bitmap, or drawing would go on into the old one.
      dc->surface = bm->surface;
      return old;
    }
    default: return nullptr;
  }
  PG_Object* old = *slot;
  Select(slot, object);
  return old;
}

// Returns the object without raising its selectCount.
PG_Object* PG_GetCurrentObject(PG_DC* dc, PG_ObjectKind kind) {
  if (!dc) return nullptr;
  switch (kind) {
    case PG_ObjPen: return dc->pen;
    case PG_ObjBrush: return dc->brush;
    case PG_ObjFont: return dc->font;
    case PG_ObjBitmap: return dc->bitmap;
    default: return nullptr;
  }
}

int PG_SetROP2(PG_DC* dc, int mode) {
  // Valid modes start at 1, so a result of 0 can only mean failure.
  if (!dc || mode < 1 || mode > 16) return 0;
  int old = dc->rop2;
  dc->rop2 = mode;
  return old;
}
int PG_GetROP2(PG_DC* dc) { return dc ? dc->rop2 : 0; }

PG_Color PG_SetTextColor(PG_DC* dc, PG_Color color) {
  if (!dc) return 0;
  PG_Color old = dc->textColor;
  dc->textColor = color & 0xFFFFFF;
  return old;
}
PG_Color PG_GetTextColor(PG_DC* dc) { return dc ? dc->textColor : 0; }
PG_Color PG_SetBkColor(PG_DC* dc, PG_Color color) {
  if (!dc) return 0;
  PG_Color old = dc->bkColor;
  // Keeps the low 24 bits, so 0xFF123456 is stored as 0x123456. Blits to mono compare this colour
  // for equality.
  dc->bkColor = color & 0xFFFFFF;
  return old;
}
PG_Color PG_GetBkColor(PG_DC* dc) { return dc ? dc->bkColor : 0; }
int PG_SetBkMode(PG_DC* dc, int mode) {
  if (!dc || (mode != PG_TRANSPARENT && mode != PG_OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int PG_GetBkMode(PG_DC* dc) { return dc ? dc->bkMode : 0; }
uint32_t PG_SetTextAlign(PG_DC* dc, uint32_t align) {
  if (!dc) return 0;
  uint32_t old = dc->textAlign;
  dc->textAlign = align;
  return old;
}
uint32_t PG_GetTextAlign(PG_DC* dc) { return dc ? dc->textAlign : 0; }
int PG_SetPolyFillMode(PG_DC* dc, int mode) {
  if (!dc || (mode != PG_ALTERNATE && mode != PG_WINDING)) return 0;
  int old = dc->polyFillMode;
  dc->polyFillMode = mode;
  return old;
}
int PG_GetPolyFillMode(PG_DC* dc) { return dc ? dc->polyFillMode : 0; }

void PG_SetWindowOrg(PG_DC* dc, int32_t x, int32_t y, Point* previous) {
  if (!dc) return;
  if (previous) *previous = dc->windowOrg;
  // The origin is subtracted from logical coordinates: with origin (10, 20), point (15, 25) lands
  // on device (5, 5).
  dc->windowOrg = {x, y};
}
Point PG_GetWindowOrg(PG_DC* dc) { return dc ? dc->windowOrg : Point{0, 0}; }

void PG_MoveTo(PG_DC* dc, int32_t x, int32_t y, Point* previous) {
  if (!dc) return;
  if (previous) *previous = dc->position;
  dc->position = {x, y};
  // The position stays logical, but path points are stored in device units times 256, so a later
  // origin change does not move them. With origin 2, x = 12 is stored as 2560.
  if (dc->pathOpen)
    dc->path.push_back({PG_PathMove, (static_cast<int64_t>(x) - dc->windowOrg.x) * 256,
                        (static_cast<int64_t>(y) - dc->windowOrg.y) * 256});
}
Point PG_GetCurrentPosition(PG_DC* dc) { return dc ? dc->position : Point{0, 0}; }

// ---- clipping --------------------------------------------------------------------

int PG_SelectClipRgn(PG_DC* dc, PG_Region* region) {
  if (!dc) return PG_REGION_ERROR;
  // Null removes the clip, whereas an empty region clips everything away. A given region is
  // copied, so the caller keeps its own.
  if (!region) {
    if (dc->clip) PG_DeleteObject(PG_Obj(dc->clip));
    dc->clip = nullptr;
    return PG_SIMPLEREGION;
  }
  if (!dc->clip) dc->clip = pg_NewRegion();
  if (!dc->clip) return PG_REGION_ERROR;
  return PG_CombineRgn(dc->clip, region, nullptr, PG_RGN_COPY);
}

// Returns 1 if a clip was copied to out, 0 if the context has none and -1 on failure.
int PG_GetClipRgn(PG_DC* dc, PG_Region* out) {
  if (!dc || !out) return -1;
  if (!dc->clip) return 0;
  return PG_CombineRgn(out, dc->clip, nullptr, PG_RGN_COPY) == PG_REGION_ERROR ? -1 : 1;
}

int PG_GetClipBox(PG_DC* dc, Rect* out) {
  if (!dc || !out) return PG_REGION_ERROR;
  Rect r;
  if (dc->surface) {
    if (!pg_DeviceClipBox(dc, &r)) {
      *out = {0, 0, 0, 0};
      return PG_NULLREGION;
    }
  } else {
    // Rect lists top, left, bottom, right, hence the height before the width.
    r = {0, 0, dc->heightPixels, dc->widthPixels};
    if (dc->clip) {
      Rect c;
      if (PG_GetRgnBox(dc->clip, &c) == PG_NULLREGION) {
        *out = {0, 0, 0, 0};
        return PG_NULLREGION;
      }
      r = c;
    }
  }
  // Turns device coordinates back into logical ones, the reverse of the subtraction made when
  // drawing.
  r.left += dc->windowOrg.x;
  r.right += dc->windowOrg.x;
  r.top += dc->windowOrg.y;
  r.bottom += dc->windowOrg.y;
  *out = r;
  // Complexity is judged by the clip's own rectangle count, not by what is left of it on the
  // surface.
  return dc->clip && pixman_region32_n_rects(&dc->clip->region) > 1 ? PG_COMPLEXREGION
                                                                     : PG_SIMPLEREGION;
}
