// pixmapcopy.cpp: PM_CopyPixMap (clip, stretch, convert, transfer) and the
// toned copy.
#include "qor_common/gdi/pixmap/pixmapcopy.h"

#include <cstring>

#include "qor_common/gdi/pixmap/pixmapinternal.h"

namespace {

// Disposes a temporary pixel map when it goes out of scope.
struct TempPixMap {
  PixMap pm = nullptr;
  // Runs on each way out of the scope, which is how the early error returns in PM_CopyPixMap
  // release their temporaries.
  ~TempPixMap() { PM_DisposePixMap(&pm); }
};

// The state of one side of a copy: its pixels, its table and its rectangle
// in data coordinates.
struct Side {
  PMPixels px;
  ColorTable table;
  Rect rect;
};

// Moves a rectangle from bounds coordinates to data coordinates by subtracting the bounds' origin:
// with bounds.left 10, a left of 12 becomes column 2. The pixels and table are borrowed from the
// map, so the map must outlive the Side.
Side SideOf(PixMapRecord* r, const Rect& boundsRect) {
  return Side{PMPixels{static_cast<uint8_t*>(SL_HandleData(r->data)), r->rowBytes, r->pixelSize},
              r->colorTable, PM_OffsetRect(boundsRect, -r->bounds.left, -r->bounds.top)};
}

Rect DataBounds(const PixMapRecord* r) {
  return Rect{0, 0, r->bounds.bottom - r->bounds.top, r->bounds.right - r->bounds.left};
}

// Compares the block with the size computed from depth and bounds; a block larger than needed
// still passes.
bool HasPixels(const PixMapRecord* r) {
  int32_t bytes = 0;
  return r && r->data && SL_HandleData(r->data) &&
         PM_ComputeDataSize(r->pixelSize, r->bounds, nullptr, &bytes) == kNoErr &&
         SL_GetHandleSize(r->data) >= bytes;
}

// Compares by content, so two separate tables with the same RGB entries in the same order count as
// equal and indices can be copied as they are.
bool SameTableColors(ColorTable a, ColorTable b) {
  if (a == b) return true;
  int32_t na = CT_GetCount(a), nb = CT_GetCount(b);
  if (na != nb) return false;
  for (int32_t i = 0; i < na; ++i) {
    ColorQuad qa, qb;
    CT_GetEntryColor(a, i, &qa);
    CT_GetEntryColor(b, i, &qb);
    if (!CT_SameRGB(qa, qb)) return false;
  }
  return true;
}

// Clips two rectangles of equal size together: whatever one loses at an
// edge the other loses too.
void ClipTogether(Rect* a, const Rect& boundsA, Rect* b) {
  // Each amount is what sticks out at that edge, or 0. With a->top -3 and boundsA.top 0, dt is 3
  // and both tops move down by 3, so the sizes stay equal. A rectangle wholly outside comes out
  // with its edges crossed, which PM_RectEmpty reports as empty.
  int32_t dt = boundsA.top > a->top ? boundsA.top - a->top : 0;
  int32_t dl = boundsA.left > a->left ? boundsA.left - a->left : 0;
  int32_t db = a->bottom > boundsA.bottom ? a->bottom - boundsA.bottom : 0;
  int32_t dr = a->right > boundsA.right ? a->right - boundsA.right : 0;
  a->top += dt; b->top += dt;
  a->left += dl; b->left += dl;
  a->bottom -= db; b->bottom -= db;
  a->right -= dr; b->right -= dr;
}

// Makes a zeroed map of the given size and type whose table is a copy of
// table (none for none).
int MakeTemp(int pixelType, int32_t width, int32_t height, ColorTable table, TempPixMap* out) {
  ColorTable copy = nullptr;
  int err = CT_DuplicateColorTable(table, &copy);
  if (err) return err;
  // Rect fields run top, left, bottom, right, so height comes before width.
  Rect b{0, 0, height, width};
  err = PM_NewPixMap(&out->pm, pixelType, b, copy);
  if (err) return err;
  // A map made without a table is filled white; temporaries start at zero.
  PixMapRecord* r = PM_Record(out->pm);
  if (!copy) {
    CT_DisposeColorTable(&r->colorTable);
    std::memset(SL_HandleData(r->data), 0, static_cast<size_t>(SL_GetHandleSize(r->data)));
  }
  return kNoErr;
}

int TypeForSize(int pixelSize) {
  switch (pixelSize) {
    case 1: return kPixelTypeBilevel;
    case 8: return kPixelTypeIndexed;
    case 16: return kPixelTypeRGB16;
    case 24: return kPixelTypeRGB24;
    default: return kPixelTypeARGB32;
  }
}

void FillWithMode(PixMapRecord* d, const Rect& dataRect, int op, bool invertFlag) {
  uint32_t value;
  if (op == kPMModeFillZero) {
    // All bits clear or all set, whatever the depth. At 32 bits this includes the alpha byte,
    // which the white and black words below leave at 0 only for white.
    value = invertFlag ? 0xFFFFFFFFu : 0u;
  } else {
    // White or (with the invert bit) black at the map's own depth.
    switch (d->pixelSize) {
      // White is 0 at 1 and 8 bits but non-zero at the deeper sizes, so the two choices swap
      // places from 16 bits on.
      case 1: value = invertFlag ? 1u : 0u; break;
      case 8: value = invertFlag ? 0xFFu : 0u; break;
      case 16: value = invertFlag ? 0u : kPMWhite16; break;
      // Serves 24 and 32 bits alike, because PM_FillBits takes only bytes 1 to 3 of the word for
      // 24-bit pixels.
      default: value = invertFlag ? kPMBlackWord : kPMWhiteWord; break;
    }
  }
  PM_FillBits(static_cast<uint8_t*>(SL_HandleData(d->data)), dataRect.top, dataRect.left, dataRect.bottom,
              dataRect.right, d->rowBytes, d->pixelSize, value);
}

// The size comes from s.rect alone and both rows are addressed at d's depth, so the caller must
// pass rectangles of equal size and sides of equal depth.
void TransferRect(const Side& s, const Side& d, int op) {
  int32_t w = PM_RectWidth(s.rect), h = PM_RectHeight(s.rect);
  for (int32_t y = 0; y < h; ++y)
    PM_TransferRow(s.px.Row(s.rect.top + y), s.rect.left, d.px.Row(d.rect.top + y), d.rect.left, w,
                   d.px.pixelSize, op);
}

}  // namespace

int PM_CopyPixMap(PixMap src, PixMap dst, Rect* srcRectIn, Rect* dstRectIn, int mode) {
  PixMapRecord* s = PM_Record(src);
  PixMapRecord* d = PM_Record(dst);
  if (!HasPixels(s) || !HasPixels(d)) return kErrRasterArg;
  Rect sr = srcRectIn ? *srcRectIn : s->bounds;
  Rect dr = dstRectIn ? *dstRectIn : d->bounds;
  if (PM_RectEmpty(sr) || PM_RectEmpty(dr)) return kErrRasterArg;
  const int op = mode & kPMModeOpMask;
  const bool invertAfter = (mode & kPMModeInvert) != 0;
  const bool dither = (mode & kPMModeDither) != 0;

  // Decided before any clipping, because clipping one rectangle alone would turn a plain copy into
  // a stretch.
  const bool equalSize =
      PM_RectWidth(sr) == PM_RectWidth(dr) && PM_RectHeight(sr) == PM_RectHeight(dr);
  if (equalSize) {
    ClipTogether(&sr, s->bounds, &dr);
    ClipTogether(&dr, d->bounds, &sr);
  } else {
    // dr stays whole here, since trimming it would change the scale; the destination's bounds are
    // applied when pixels are written.
    sr = PM_Intersect(sr, s->bounds);
  }
  if (srcRectIn) *srcRectIn = sr;
  if (dstRectIn) *dstRectIn = dr;
  Rect dstVisible = PM_Intersect(dr, d->bounds);
  if (PM_RectEmpty(sr) || PM_RectEmpty(dstVisible)) return kNoErr;

  // Fills leave before the finish step: the invert bit is already part of the fill value, and the
  // destination keeps its transparency and table.
  if (op == kPMModeFillZero || op == kPMModeFillWhite) {
    FillWithMode(d, PM_OffsetRect(dstVisible, -d->bounds.left, -d->bounds.top), op, invertAfter);
    return kNoErr;
  }

  // True only when indices of equal depth must be translated between tables of different colours.
  // It rules out both the direct stretch and the plain row transfer below.
  const bool mapColors = s->pixelSize > 1 && s->pixelSize < 16 && d->pixelSize == s->pixelSize &&
                         CT_GetCount(d->colorTable) > 0 && s->transparency == 0 &&
                         !SameTableColors(s->colorTable, d->colorTable);

  Side ws = SideOf(s, sr);
  Side wd = SideOf(d, dr);
  // Declared at function level because ws may point into their pixels until the last transfer.
  TempPixMap stretched, overlap, converted;
  int err = kNoErr;

  if (src == dst) {
    // Copying within one map: read from a copy of the source rectangle, so
    // that overlapping rectangles cannot feed written pixels back in.
    err = MakeTemp(s->pixelType, PM_RectWidth(sr), PM_RectHeight(sr), s->colorTable, &overlap);
    if (err) return err;
    PixMapRecord* t = PM_Record(overlap.pm);
    Side ts = SideOf(t, t->bounds);
    TransferRect(ws, ts, kPMModeCopy);
    ws = ts;
  }

  if (!equalSize) {
    Rect dataClip = DataBounds(d);
    // The direct stretch writes source pixels unchanged, so it is taken only when no conversion,
    // mapping, combining or inversion is needed.
    if (s->pixelSize == d->pixelSize && op == kPMModeCopy && !invertAfter && !mapColors) {
      PM_StretchBits(ws.px.bits, ws.px.rowBytes, wd.px.bits, wd.px.rowBytes, d->pixelSize, ws.rect,
                     wd.rect, dataClip);
      goto finish;
    }
    // Stretch into a temporary of the destination rectangle's size at the
    // source's depth, which then serves as the source.
    err = MakeTemp(s->pixelType, PM_RectWidth(dr), PM_RectHeight(dr), s->colorTable, &stretched);
    if (err) return err;
    PixMapRecord* t = PM_Record(stretched.pm);
    PM_StretchBits(ws.px.bits, ws.px.rowBytes, t->data ? static_cast<uint8_t*>(SL_HandleData(t->data)) : nullptr,
                   t->rowBytes, t->pixelSize, ws.rect, DataBounds(t), DataBounds(t));
    ws = SideOf(t, DataBounds(t));
    // Now equal sizes: clip the destination and the temporary together.
    Rect dClipped = wd.rect;
    // For example, a destination rectangle from column -20 to 80 is cut to 0 to 80, and the
    // temporary is then read from column 20.
    ClipTogether(&dClipped, dataClip, &ws.rect);
    wd.rect = dClipped;
  }

  {
    ColorTable made = nullptr;
    if (ws.px.pixelSize == wd.px.pixelSize && !mapColors) {
      TransferRect(ws, wd, op);
    } else if (op == kPMModeCopy || op == kPMModeCopy2) {
      // The dither position is the destination's, so the pattern stays fixed to the map wherever
      // the rectangle lies.
      err = PM_ConvertPixels(ws.px, ws.rect, ws.table, wd.px, wd.rect, d->colorTable, dither,
                             wd.rect.left, wd.rect.top, &made);
      if (err) return err;
    } else {
      // Boolean operations work on raw destination pixels, so the source is first converted to the
      // destination's depth and table, then combined.
      err = MakeTemp(TypeForSize(d->pixelSize), PM_RectWidth(wd.rect), PM_RectHeight(wd.rect),
                     nullptr, &converted);
      if (err) return err;
      PixMapRecord* t = PM_Record(converted.pm);
      Side ts = SideOf(t, DataBounds(t));
      err = PM_ConvertPixels(ws.px, ws.rect, ws.table, ts.px, ts.rect, d->colorTable, dither,
                             wd.rect.left, wd.rect.top, &made);
      if (err) return err;
      TransferRect(ts, wd, op);
    }
    if (made) PM_SetColorTable(made, dst);
  }

finish:
  // Inversion comes last and acts on the combined result: AND with the invert bit gives NOT (D AND
  // S) at 8 bits.
  if (invertAfter)
    PM_InvertBits(wd.px.bits, PM_Intersect(wd.rect, DataBounds(d)), wd.px.rowBytes, d->pixelSize);
  d->transparency = s->transparency;
  if (s->pixelSize == d->pixelSize && s->colorTable && s->colorTable != d->colorTable &&
      (!d->colorTable || s->transparency != 0)) {
    // A duplicate is handed over so that the two maps do not share one table.
    ColorTable copy = nullptr;
    err = CT_DuplicateColorTable(s->colorTable, &copy);
    if (err) return err;
    PM_SetColorTable(copy, dst);
  }
  return kNoErr;
}

// With contrast 50 and brightness 10, c is 64 and d is 25.6: entry 100 gives 61.6, stored as 61,
// entry 200 gives 289.6, stored as 255, and entry 10 falls below 0 and becomes 0. The side of 128
// is judged on i before brightness is added.
void PM_BuildToneTable(int contrast, int brightness, uint8_t table[256]) {
  double c = contrast * 256.0 / 200.0;
  double d = brightness * 256.0 / 100.0;
  for (int i = 0; i < 256; ++i) {
    double v = i + d;
    if (c != 0) v += i < 128 ? -c : c;
    int t = static_cast<int>(v);  // truncated
    table[i] = static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
  }
}

int PM_CopyPixMapToned(PixMap dst, PixMap src, const Rect* srcRect, const Rect* dstRect,
                       int contrast, int brightness) {
  PixMapRecord* s = PM_Record(src);
  PixMapRecord* d = PM_Record(dst);
  if (!s || !d || s->pixelSize != d->pixelSize) return kErrRasterArg;
  Rect sr = PM_Intersect(srcRect ? *srcRect : s->bounds, s->bounds);
  Rect dr = PM_Intersect(dstRect ? *dstRect : d->bounds, d->bounds);
  // The copy gets local rectangles, leaving the caller's untouched, and dr comes back clipped for
  // the tone pass.
  int err = PM_CopyPixMap(src, dst, &sr, &dr, kPMModeCopy);
  // Zero contrast and brightness would give an identity table, so the second pass is skipped.
  if (err || (contrast == 0 && brightness == 0) || d->pixelSize == 1) return err;

  uint8_t tone[256];
  PM_BuildToneTable(contrast, brightness, tone);
  // The tone is applied in place to the pixels just copied; the table is indexed by the stored
  // values, so it must run once per pixel.
  Rect r = PM_OffsetRect(PM_Intersect(dr, d->bounds), -d->bounds.left, -d->bounds.top);
  PMPixels px{static_cast<uint8_t*>(SL_HandleData(d->data)), d->rowBytes, d->pixelSize};
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = px.Row(y);
    for (int32_t x = r.left; x < r.right; ++x) {
      switch (d->pixelSize) {
        // The index itself is toned here, not the colour it refers to.
        case 8: row[x] = tone[row[x]]; break;
        case 16: {
          uint8_t red, green, blue;
          PM_UnpackRGB16(PM_ReadWord16(row + 2 * x), &red, &green, &blue);
          PM_WriteWord16(row + 2 * x, PM_PackRGB16(tone[red], tone[green], tone[blue]));
          break;
        }
        case 24:
          for (int c = 0; c < 3; ++c) row[3 * x + c] = tone[row[3 * x + c]];
          break;
        case 32:
          // Starts at 1 because byte 0 is alpha and must keep its value.
          for (int c = 1; c < 4; ++c) row[4 * x + c] = tone[row[4 * x + c]];
          break;
      }
    }
  }
  return kNoErr;
}
