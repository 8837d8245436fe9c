// pmdevice.cpp: pixel maps drawn into device contexts, read back from
// bitmaps and ports, and ports made from maps.
#include "qor_common/gdi/port/pmdevice.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qor_common/gdi/pixmap/pixmapcopy.h"
#include "qor_common/gdi/pixmap/resample.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "platform/tick/ptick.h"

namespace {

// Indexed by the raster part of the draw flags: 0 copies, 1 ORs the source in, 2 uses the DSXN
// operation. RopOf never indexes beyond these three.
constexpr uint32_t kRopOfFlags[3] = {PG_SRCCOPY, PG_SRCPAINT, PG_DSXN};

uint32_t RopOf(int flags) {
  // The option bits are masked off first, so they can be combined with a raster value. A remainder
  // other than 1 or 2 falls back to a plain copy.
  int rest = flags & ~(kPMDrawReduce | kPMDrawMirror | kPMDrawOpaque | kPMDrawReduceSmooth);
  return rest == 1 ? kRopOfFlags[1] : (rest == 2 ? kRopOfFlags[2] : kRopOfFlags[0]);
}

// Colour table entries are stored blue, green, red, so a PG_Color must be taken apart rather than
// copied.
PG_Quad QuadOf(PG_Color c) {
  return {static_cast<uint8_t>(PG_Blue(c)), static_cast<uint8_t>(PG_Green(c)),
          static_cast<uint8_t>(PG_Red(c)), 0};
}

// Ramp of count entries from the back colour (entry 0) to the text colour.
void Ramp(PG_DIBInfo* info, int32_t count, PG_Color back, PG_Color text) {
  info->colorCount = count;
  for (int32_t i = 0; i < count; ++i) {
    auto mix = [&](int b, int t) {
      // Dividing by count - 1 makes the last entry exactly the text colour; a count of 1 divides
      // by 1 instead of 0. From white to black in 256 steps, entry 1 is 255 + (0 - 255) * 1 / 255
      // = 254 and entry 255 is 0.
      return static_cast<uint8_t>(b + (t - b) * i / (count > 1 ? count - 1 : 1));
    };
    info->colors[i] = {mix(PG_Blue(back), PG_Blue(text)), mix(PG_Green(back), PG_Green(text)),
                       mix(PG_Red(back), PG_Red(text)), 0};
  }
}

// The device description of pixel data of a map's depth and table, and the
// bytes in device order (24- and 32-bit pixels reversed into a copy; the
// map itself is never touched). False when there is no memory for the copy.
struct DeviceImage {
  PG_DIBInfo info{};
  std::unique_ptr<uint8_t[]> copy;
  // Points either into copy or straight at the caller's data, so the source pixels must stay in
  // place and unchanged for as long as the image is used.
  const uint8_t* bits = nullptr;
};

bool MakeDeviceImage(const uint8_t* data, int32_t rowBytes, int32_t width, int32_t height,
                     int pixelSize, int pixelType, ColorTable table, PG_Color back,
                     PG_Color text, DeviceImage* out) {
  out->info.width = width;
  // A negative height says that the rows run from the top down, as they do in a map. StretchPath
  // flips the sign again to mirror.
  out->info.height = -height;
  out->info.bitsPerPixel = pixelSize;
  // A 1-bit map takes its two colours from the context, even when it has a table: 0 bits become
  // the back colour and 1 bits the text colour.
  if (pixelSize == 1) {
    out->info.colorCount = 2;
    out->info.colors[0] = QuadOf(back);
    out->info.colors[1] = QuadOf(text);
  } else if (pixelSize == 8 && (pixelType == kPixelTypeGray || !table)) {
    // Grey maps, and 8-bit maps without a table, are tinted the same way: value 0 shows the back
    // colour, 255 the text colour and the values between a blend.
    Ramp(&out->info, 256, back, text);
  } else if (pixelSize == 8) {
    // The description is filled with 256 colours at most, so a longer table is cut there.
    int32_t n = std::min<int32_t>(CT_GetCount(table), 256);
    for (int32_t i = 0; i < n; ++i) {
      ColorQuad q{};
      CT_GetEntryColor(table, i, &q);
      out->info.colors[i] = {q.blue, q.green, q.red, 0};
    }
    out->info.colorCount = n;
  }
  // Pixels below 24 bits already have the order the device wants, so they are passed on without a
  // copy.
  if (pixelSize < 24) {
    out->bits = data;
    return true;
  }
  out->copy.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes) * height]);
  if (!out->copy) return false;
  for (int32_t y = 0; y < height; ++y) {
    // A picture of a hundred million pixels takes seconds: the rows tick.
    PTK_TickNow();
    uint8_t* row = out->copy.get() + static_cast<size_t>(rowBytes) * y;
    std::memcpy(row, data + static_cast<size_t>(rowBytes) * y, static_cast<size_t>(rowBytes));
    for (int32_t x = 0; x < width; ++x) {
      // A map holds 24-bit pixels as red, green, blue and 32-bit ones as alpha, red, green, blue.
      // Swapping the outer bytes, and for 32 bits the inner pair too, gives blue first.
      if (pixelSize == 24) {
        std::swap(row[3 * x], row[3 * x + 2]);
      } else {
        uint8_t* p = row + 4 * x;
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
      }
    }
  }
  out->bits = out->copy.get();
  return true;
}

// Draws without blending. s is in map coordinates and must lie within the map's bounds, since it
// is turned into row and column offsets; d is in the coordinates of dc. The back and text colours
// are read from dc, so the caller sets them beforehand.
int StretchPath(PixMapRecord* rec, PG_DC* dc, const Rect& s, const Rect& d, bool mirror,
                bool smooth, uint32_t rop) {
  PG_Color back = PG_GetBkColor(dc), text = PG_GetTextColor(dc);
  int32_t sw = s.right - s.left, sh = s.bottom - s.top;
  int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  const uint8_t* data = static_cast<const uint8_t*>(SL_HandleData(rec->data));
  int32_t mw = rec->bounds.right - rec->bounds.left, mh = rec->bounds.bottom - rec->bounds.top;
  // Source offsets in the data.
  int32_t sx = s.left - rec->bounds.left, sy = s.top - rec->bounds.top;
  bool smaller = dw < sw || dh < sh;
  // Indexed maps are left out because averaging two table indices gives an unrelated colour.
  // Mirrored drawing is left out because this branch has no step that flips the rows.
  if (smaller && smooth && !mirror && rec->pixelType != kPixelTypeIndexed) {
    // Area or bilinear resampling to the destination size first, then 1:1.
    int outSize = rec->pixelSize <= 8 ? 8 : 24;
    // The buffer has the size of the destination, 8 bits deep for maps of up to 8 bits and 24 for
    // deeper ones. A shrunken 1-bit map thus becomes grey levels, which the ramp of
    // MakeDeviceImage turns into blends of back and text colour.
    int32_t rowBytes = PG_RowBytes(dw, outSize);
    std::vector<uint8_t> buf(static_cast<size_t>(rowBytes) * dh, 0);
    Rect dstRect{0, 0, dh, dw};
    Rect srcData{sy, sx, sy + sh, sx + sw};
    int err = PM_ResampleRect(dstRect, srcData, data, rec->rowBytes, rec->pixelSize, buf.data(),
                              rowBytes, outSize, dstRect, true);
    if (err) return err;
    DeviceImage img;
    if (!MakeDeviceImage(buf.data(), rowBytes, dw, dh, outSize, kPixelTypeGray, nullptr, back,
                         text, &img))
      return kErrMemory;
    PG_StretchDIBits(dc, d.left, d.top, dw, dh, 0, 0, dw, dh, img.bits, &img.info, rop);
    return kNoErr;
  }
  // Pixels of 24 and 32 bits are copied to be reordered: only the rows
  // the source rectangle takes (a zoomed view of a large picture needs a
  // sliver of it); the others are handed over whole, uncopied.
  // sy counts from the map's far end when mirrored (see srcTop below).
  const bool copied = rec->pixelSize >= 24;
  // For a map 100 rows high with sy = 10 and sh = 20, a mirrored draw starts at data row 100 - 30
  // = 70, an ordinary one at row 10.
  const int32_t firstRow = mirror ? mh - (sy + sh) : sy;
  const uint8_t* rows = copied ? data + static_cast<size_t>(rec->rowBytes) * firstRow : data;
  // When only the needed rows are copied, the image is just sh rows high and the source starts at
  // its row 0; otherwise the image is the whole map and the offset sy still applies.
  const int32_t height = copied ? sh : mh, top = copied ? 0 : sy;
  DeviceImage img;
  if (!MakeDeviceImage(rows, rec->rowBytes, mw, height, rec->pixelSize, rec->pixelType,
                       rec->colorTable, back, text, &img))
    return kErrMemory;
  // Mirrored: the rows are handed over bottom first, which turns the image
  // upside down once.
  if (mirror) img.info.height = -img.info.height;
  // With the numbers above, an uncopied image gives 100 - (10 + 20) = 70 and a copied one 20 - (0
  // + 20) = 0, which is the same data row in both cases.
  int32_t srcTop = mirror ? height - (top + sh) : top;
  PG_StretchDIBits(dc, d.left, d.top, dw, dh, sx, srcTop, sw, sh, img.bits, &img.info, rop);
  return kNoErr;
}

// Colour and transparency of map pixel (x, y) of the data.
bool SourcePixel(PixMapRecord* rec, const uint8_t* data, int32_t rowBytes, int pixelSize,
                 int32_t x, int32_t y, uint8_t rgb[3], int* alpha) {
  const uint8_t* row = data + static_cast<size_t>(rowBytes) * y;
  ColorQuad q{};
  switch (pixelSize) {
    case 1:
    case 8: {
      // The leftmost pixel of a 1-bit row is the top bit of its byte: x = 10 is bit 5 of byte 1.
      int32_t idx = pixelSize == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
      // If the table gives no colour for the index, 0 counts as white and the highest index as
      // black, so an 8-bit value of 55 becomes grey 200.
      if (CT_GetEntryColor(rec->colorTable, idx, &q) != 0) {
        uint8_t g = pixelSize == 1 ? (idx ? 0 : 255) : static_cast<uint8_t>(255 - idx);
        q = {g, g, g, 0};
      }
      break;
    }
    case 16: PM_UnpackRGB16(PM_ReadWord16(row + 2 * x), &q.red, &q.green, &q.blue); break;
    case 24: q = {row[3 * x + 2], row[3 * x + 1], row[3 * x], 0}; break;
    case 32: q = {row[4 * x + 3], row[4 * x + 2], row[4 * x + 1], row[4 * x]}; break;
    // A depth not handled here reports false, and CompositePath then leaves the backdrop pixel as
    // it was.
    default: return false;
  }
  rgb[0] = q.red;
  rgb[1] = q.green;
  rgb[2] = q.blue;
  *alpha = q.alpha;
  return true;
}

// Blends the map over what dc already shows: stretch the source to the destination size if needed,
// copy the backdrop into a 32-bit bitmap, mix pixel by pixel there, then write the result back.
// The source rectangle is cut to the map's bounds first, so no pixel outside its data is read.
int CompositePath(PixMapRecord* rec, PG_DC* dc, Rect s, const Rect& d) {
  s.left = std::max(s.left, rec->bounds.left);
  s.top = std::max(s.top, rec->bounds.top);
  s.right = std::min(s.right, rec->bounds.right);
  s.bottom = std::min(s.bottom, rec->bounds.bottom);
  int32_t sw = s.right - s.left, sh = s.bottom - s.top;
  int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return kNoErr;
  const uint8_t* data = static_cast<const uint8_t*>(SL_HandleData(rec->data));
  int32_t rowBytes = rec->rowBytes;
  Rect from{s.top - rec->bounds.top, s.left - rec->bounds.left, s.bottom - rec->bounds.top,
            s.right - rec->bounds.left};
  std::vector<uint8_t> stretched;
  if (sw != dw || sh != dh) {
    rowBytes = PG_RowBytes(dw, rec->pixelSize);
    stretched.assign(static_cast<size_t>(rowBytes) * dh, 0);
    Rect to{0, 0, dh, dw};
    // The stretched pixels keep the map's own depth, so SourcePixel can still decode them with the
    // same record and colour table. From here on, offsets count from the corner of the new buffer,
    // hence the change of from, data and rowBytes.
    PM_StretchBits(data, rec->rowBytes, stretched.data(), rowBytes, rec->pixelSize, from, to, to);
    data = stretched.data();
    from = to;
  }
  // Read the backdrop through a 32-bit bitmap.
  PG_DIBInfo info{};
  info.width = dw;
  info.height = -dh;
  info.bitsPerPixel = 32;
  uint8_t* bits = nullptr;
  PG_Bitmap* bm = PG_CreateDIBSection(&info, &bits);
  PG_DC* mem = PG_CreateMemoryDC(dc);
  // One of the two may have been made although the other failed, so both are released here.
  if (!bm || !mem) {
    PG_DeleteDC(mem);
    PG_DeleteObject(PG_Obj(bm));
    return kErrMemory;
  }
  PG_Object* old = PG_SelectObject(mem, PG_Obj(bm));
  // This fills the memory behind bits with the backdrop; the loop below mixes into it in place.
  PG_BitBlt(mem, 0, 0, dw, dh, dc, d.left, d.top, PG_SRCCOPY);
  int uniform = rec->transparency & 0xFF;
  bool perPixel = rec->transparency == kPMTransparencyPerPixel;
  for (int32_t y = 0; y < dh; ++y) {
    PTK_Tick();
    uint8_t* row = bits + static_cast<size_t>(PG_RowBytes(dw, 32)) * y;
    for (int32_t x = 0; x < dw; ++x) {
      uint8_t rgb[3];
      int alpha = 0;
      if (!SourcePixel(rec, data, rowBytes, rec->pixelSize, from.left + x, from.top + y, rgb, &alpha))
        continue;
      // t is the share of the backdrop, not of the map: 0 shows the map alone and 255 leaves the
      // backdrop. The low byte of the record's transparency serves the whole map unless it is set
      // to per pixel, when each pixel's own alpha is used.
      int t = perPixel ? alpha : uniform;
      uint8_t* p = row + 4 * x;  // blue, green, red
      // With t = 64, a backdrop of 200 and a map value of 100, this gives (200 * 64 + 100 * 191) /
      // 255 = 125. The indices of p and rgb run opposite ways because one is blue first and the
      // other red first.
      p[0] = static_cast<uint8_t>((p[0] * t + rgb[2] * (255 - t)) / 255);
      p[1] = static_cast<uint8_t>((p[1] * t + rgb[1] * (255 - t)) / 255);
      p[2] = static_cast<uint8_t>((p[2] * t + rgb[0] * (255 - t)) / 255);
    }
  }
  int32_t rows = PG_SetDIBitsToDevice(dc, d.left, d.top, dw, dh, 0, 0, bits, &info);
  // The bitmap has to leave the memory context before either of them is deleted.
  PG_SelectObject(mem, old);
  PG_DeleteDC(mem);
  PG_DeleteObject(PG_Obj(bm));
  return rows > 0 ? kNoErr : kErrBadHandle;
}

}  // namespace

// Without a dc the current port's is used. An empty clip returns kNoErr, while a missing map or
// rectangles that do not meet return nothingDrawn, so the caller decides whether that counts as an
// error. Without dst the map is drawn unscaled at its own coordinates.
int PM_DrawPixMap(PixMap pm, PG_DC* dc, const Rect* src, const Rect* dst, int flags,
                  int nothingDrawn) {
  GPortRecord* port = OSG_PortRecord(OSG_GetCurrentPort());
  if (!dc) dc = port ? port->dc : nullptr;
  if (!dc) return kErrBadHandle;
  Rect clip;
  if (PG_GetClipBox(dc, &clip) == PG_NULLREGION || clip.left >= clip.right ||
      clip.top >= clip.bottom)
    return kNoErr;
  PixMapRecord* rec = PM_Record(pm);
  if (!rec || !rec->data || !SL_HandleData(rec->data)) return nothingDrawn;

  Rect s = src ? *src : rec->bounds, d;
  if (dst) {
    // Clip the destination and shrink the source in proportion.
    d = *dst;
    // Kept in 64 bits because the products of offsets and sizes below can exceed 32 bits.
    int64_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return nothingDrawn;
    Rect c{std::max(d.top, clip.top), std::max(d.left, clip.left), std::min(d.bottom, clip.bottom),
           std::min(d.right, clip.right)};
    if (c.left >= c.right || c.top >= c.bottom) return nothingDrawn;
    // Starts round down and ends round up, so that partly covered source pixels are kept. A source
    // of 0 to 30 drawn to 0 to 100 and clipped to 50 to 60 gives left 50 * 30 / 100 = 15 and right
    // (60 * 30 + 99) / 100 = 18.
    Rect ns{static_cast<int32_t>(s.top + (c.top - d.top) * sh / dh),
            static_cast<int32_t>(s.left + (c.left - d.left) * sw / dw),
            static_cast<int32_t>(s.top + ((c.bottom - d.top) * sh + dh - 1) / dh),
            static_cast<int32_t>(s.left + ((c.right - d.left) * sw + dw - 1) / dw)};
    // Keep the destination in step with what the source can give.
    Rect lim{std::max(ns.top, rec->bounds.top), std::max(ns.left, rec->bounds.left),
             std::min(ns.bottom, rec->bounds.bottom), std::min(ns.right, rec->bounds.right)};
    if (lim.left >= lim.right || lim.top >= lim.bottom) return nothingDrawn;
    // An edge moves only where the source reached past the map. With a source from -10 to 10 drawn
    // to 0 to 40 and a map starting at 0, the left edge becomes 0 + 10 * 40 / 20 = 20, and the
    // part before it stays undrawn.
    if (lim.left != ns.left) c.left = static_cast<int32_t>(d.left + (lim.left - s.left) * dw / sw);
    if (lim.top != ns.top) c.top = static_cast<int32_t>(d.top + (lim.top - s.top) * dh / sh);
    if (lim.right != ns.right) c.right = static_cast<int32_t>(d.left + (lim.right - s.left) * dw / sw);
    if (lim.bottom != ns.bottom) c.bottom = static_cast<int32_t>(d.top + (lim.bottom - s.top) * dh / sh);
    s = lim;
    d = c;
  } else {
    // The spare pixel on each side widens the clip before the source is cut to it; source and
    // destination stay identical, so the scale remains 1:1.
    Rect grown{clip.top - 1, clip.left - 1, clip.bottom + 1, clip.right + 1};
    s = Rect{std::max({s.top, grown.top, rec->bounds.top}), std::max({s.left, grown.left, rec->bounds.left}),
             std::min({s.bottom, grown.bottom, rec->bounds.bottom}),
             std::min({s.right, grown.right, rec->bounds.right})};
    d = s;
  }
  // Moving the edges with rounded division can leave a rectangle with no width or height, so this
  // is checked once more.
  if (s.left >= s.right || s.top >= s.bottom || d.left >= d.right || d.top >= d.bottom)
    return nothingDrawn;

  // Reduce to the device's depth.
  PixMap temp = nullptr;
  PixMapRecord* use = rec;
  bool smooth = false;
  if (flags & (kPMDrawReduce | kPMDrawReduceSmooth)) {
    PG_Surface* surf = PG_DCSurface(dc);
    int depth = surf ? surf->bitsPerPixel : PG_GetDeviceCaps(dc, PG_CAP_BITSPIXEL);
    // A 1-bit raster printer is treated as deep, so the map goes to it without being dithered
    // here.
    if (depth == 1 && PG_GetDeviceCaps(dc, PG_CAP_TECHNOLOGY) == PG_DT_RASPRINTER) depth = 32;
    if (depth < rec->pixelSize && depth <= 8) {
      int type = depth == 1 ? kPixelTypeBilevel : kPixelTypeIndexed;
      // The dithered copy has the same bounds as the original, so s and d hold for it too. If it
      // cannot be made, use still points at the original record and the map is drawn at its full
      // depth.
      if (PM_NewPixMap(&temp, type, rec->bounds, nullptr) == 0 &&
          PM_CopyPixMap(pm, temp, nullptr, nullptr, kPMModeDither) == 0)
        use = PM_Record(temp);
      else
        PM_DisposePixMap(&temp);
    }
    smooth = true;
  }
  PG_Color savedText = 0;
  // 1-bit and grey maps are drawn in the context's text colour, so it is set to the port's fore
  // colour for the draw and put back afterwards. A dc that is not the current port's keeps its
  // own.
  bool setText = port && port->dc == dc;
  if (setText) savedText = PG_SetTextColor(dc, OSG_PortRGBToColor(&port->foreColor));
  int err;
  if (!(flags & kPMDrawOpaque) && use->transparency != 0)
    err = CompositePath(use, dc, s, d);
  else
    err = StretchPath(use, dc, s, d, (flags & kPMDrawMirror) != 0, smooth, RopOf(flags));
  if (setText) PG_SetTextColor(dc, savedText);
  PM_DisposePixMap(&temp);
  return err;
}

// ---- reading back ---------------------------------------------------------------------------

namespace {

// Only 8 bits are ambiguous, and there the port's type chooses between indexed and grey. 0 means
// that no map type fits the depth.
int TypeOfDepth(int depth, int portType) {
  switch (depth) {
    case 1: return kPixelTypeBilevel;
    case 8: return portType == kPixelTypeIndexed ? kPixelTypeIndexed : kPixelTypeGray;
    case 16: return kPixelTypeRGB16;
    case 24: return kPixelTypeRGB24;
    case 32: return kPixelTypeARGB32;
    default: return 0;
  }
}

// Copies the wanted part of a bitmap to the top-left of an existing map, one row at a time. The
// depths must be equal, as pixels are only reordered and never converted; a part larger than the
// map is cut to the map's size.
int ReadInto(PG_DC* dc, PG_Bitmap* bitmap, PixMap pm, const Rect* src) {
  PixMapRecord* rec = PM_Record(pm);
  PG_BitmapInfo bi;
  if (!rec || !PG_GetBitmapInfo(bitmap, &bi)) return kErrRasterArg;
  Rect r = src ? *src : Rect{0, 0, bi.height, bi.width};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, bi.width);
  r.bottom = std::min(r.bottom, bi.height);
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  int32_t mw = rec->bounds.right - rec->bounds.left, mh = rec->bounds.bottom - rec->bounds.top;
  if (w <= 0 || h <= 0 || rec->pixelSize != bi.bitsPerPixel) return kErrRasterArg;
  w = std::min(w, mw);
  h = std::min(h, mh);
  PG_DIBInfo info{};
  info.width = bi.width;
  info.height = -bi.height;
  info.bitsPerPixel = bi.bitsPerPixel;
  int32_t rowBytes = PG_RowBytes(bi.width, bi.bitsPerPixel);
  std::vector<uint8_t> line(static_cast<size_t>(rowBytes));
  uint8_t* data = static_cast<uint8_t*>(SL_HandleData(rec->data));
  for (int32_t y = 0; y < h; ++y) {
    // Each call yields one full-width row, so the left offset is applied when copying out of line.
    // The call also fills in the colours of info, which the table below is built from.
    if (PG_GetDIBits(bitmap, r.top + y, 1, line.data(), &info) != 1) return kErrBadHandle;
    uint8_t* out = data + static_cast<size_t>(rec->rowBytes) * y;
    int bpp = bi.bitsPerPixel;
    if (bpp >= 8) {
      int bytes = bpp / 8;
      std::memcpy(out, line.data() + static_cast<size_t>(r.left) * bytes, static_cast<size_t>(w) * bytes);
      // The second condition skips the loop for 8- and 16-bit pixels, whose bytes need no
      // reordering.
      for (int32_t x = 0; x < w && bpp >= 24; ++x) {
        uint8_t* p = out + static_cast<size_t>(x) * bytes;
        if (bpp == 24) {
          std::swap(p[0], p[2]);
        } else {
          std::swap(p[0], p[3]);
          std::swap(p[1], p[2]);
        }
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        // Source and map bits need not line up: with r.left = 3, bit 4 of the first source byte
        // goes to bit 7 of the first map byte. The other bits of the map byte are kept.
        int32_t sx = r.left + x;
        bool bit = (line[sx >> 3] >> (7 - (sx & 7))) & 1;
        uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        out[x >> 3] = bit ? (out[x >> 3] | m) : (out[x >> 3] & ~m);
      }
    }
  }
  if (bi.bitsPerPixel <= 8) {
    ColorTable table = nullptr;
    if (CT_NewColorTable(info.colorCount, &table, kCTLayoutBGRA) == 0) {
      for (int32_t i = 0; i < info.colorCount; ++i)
        CT_SetEntryColor(table, i, ColorQuad{info.colors[i].blue, info.colors[i].green,
                                             info.colors[i].red, 0});
      if (bi.bitsPerPixel == 1) {
        PG_Color back = dc ? PG_GetBkColor(dc) : PG_RGB(255, 255, 255);
        PG_Color text = dc ? PG_GetTextColor(dc) : 0;
        PG_Color e0 = PG_RGB(info.colors[0].red, info.colors[0].green, info.colors[0].blue);
        PG_Color e1 = PG_RGB(info.colors[1].red, info.colors[1].green, info.colors[1].blue);
        // A 1-bit map means back colour by 0 and text colour by 1. If the bitmap has them the
        // other way round, say 0 black and 1 white with black text on white, the bits are inverted
        // before the table is set to back and text.
        if (e1 == back || e0 == text) {
          for (int32_t y = 0; y < h; ++y) {
            uint8_t* out = data + static_cast<size_t>(rec->rowBytes) * y;
            for (int32_t i = 0; i < rec->rowBytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
          }
        }
        CT_SetEntryColor(table, 0, ColorQuad{static_cast<uint8_t>(PG_Blue(back)),
                                             static_cast<uint8_t>(PG_Green(back)),
                                             static_cast<uint8_t>(PG_Red(back)), 0});
        CT_SetEntryColor(table, 1, ColorQuad{static_cast<uint8_t>(PG_Blue(text)),
                                             static_cast<uint8_t>(PG_Green(text)),
                                             static_cast<uint8_t>(PG_Red(text)), 0});
      }
      PM_SetColorTable(table, pm);
    }
  }
  return kNoErr;
}

}  // namespace

int PM_ReadBitmapBits(PG_DC* dc, PG_Bitmap* bitmap, PixMap pm, const Rect* src) {
  if (!bitmap || !pm) return kErrRasterArg;
  return ReadInto(dc, bitmap, pm, src);
}

// The out pointer stays null unless the whole read succeeds. The port's type matters for 8-bit
// bitmaps only.
int PM_NewPixMapFromBitmap(PixMap* out, PG_DC* dc, PG_Bitmap* bitmap, int pixelTypeOfPort) {
  if (!out || !bitmap) return kErrRasterArg;
  *out = nullptr;
  PG_BitmapInfo bi;
  if (!PG_GetBitmapInfo(bitmap, &bi)) return kErrRasterArg;
  int type = TypeOfDepth(bi.bitsPerPixel, pixelTypeOfPort);
  if (!type) return kErrUnsupportedCoding;
  Rect bounds{0, 0, bi.height, bi.width};
  PixMap pm = nullptr;
  int err = PM_NewPixMap(&pm, type, bounds, nullptr);
  if (err) return err;
  err = ReadInto(dc, bitmap, pm, nullptr);
  if (err) {
    PM_DisposePixMap(&pm);
    return err;
  }
  *out = pm;
  return kNoErr;
}

int PM_NewPixMapFromPort(PixMap* out) {
  if (!out) return kErrRasterArg;
  *out = nullptr;
  GPortRecord* r = OSG_PortRecord(OSG_GetCurrentPort());
  if (!r || !r->dc || !r->bitmap) return kErrBadHandle;
  // ReadInto compares a 1-bit bitmap's colours with those of the context, so the port's own fore
  // and back colours must be in place during the read. The previous ones are restored whether or
  // not it succeeds.
  PG_Color text = PG_SetTextColor(r->dc, OSG_PortRGBToColor(&r->foreColor));
  PG_Color back = PG_SetBkColor(r->dc, OSG_PortRGBToColor(&r->backColor));
  int err = PM_NewPixMapFromBitmap(out, r->dc, r->bitmap, r->pixelType);
  PG_SetTextColor(r->dc, text);
  PG_SetBkColor(r->dc, back);
  return err;
}

int PM_NewPortFromPixMap(GPort* out, PixMap pm) {
  if (!out) return kErrRasterArg;
  *out = nullptr;
  PixMapRecord* rec = PM_Record(pm);
  // An empty map is no error but leaves the out pointer null, so callers must test the port as
  // well as the result.
  if (!rec || !rec->data) return kNoErr;
  GPort port = nullptr;
  int err = OSG_NewOffscreenPort(&port, &rec->bounds, rec->pixelType);
  if (err) return err;
  // The new port must be current before the draw, because PM_DrawPixMap is given no dc and falls
  // back to the current port. The origin is set to the map's top-left since the map is drawn at
  // its own coordinates, which need not start at 0.
  OSG_SetPort(port);
  OSG_SetOrigin(rec->bounds.top, rec->bounds.left);
  err = PM_DrawPixMap(pm, nullptr, nullptr, nullptr, kPMDrawReduceSmooth, 0);
  OSG_RestorePort(port);
  if (err) {
    OSG_DisposePort(port);
    return err;
  }
  *out = port;
  return kNoErr;
}

// Copies 32-bit pixels into the current port's memory. Only the size of rect is used, not its
// position, and readBuffer must hold its full width times height, with no padding between rows.
int PM_CopyPixelsToPortBits(uint8_t* portBits, const Rect* rect, const uint8_t* readBuffer) {
  GPortRecord* r = OSG_PortRecord(OSG_GetCurrentPort());
  if (!r || !portBits || !rect || !readBuffer) return kErrBadHandle;
  PG_SetTextColor(r->dc, OSG_PortRGBToColor(&r->foreColor));
  PG_BitmapInfo bi;
  if (!PG_GetBitmapInfo(r->bitmap, &bi) || bi.bitsPerPixel != 32) return kErrBadHandle;
  int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return kNoErr;
  // Never beyond the port's own pixels.
  int32_t cw = std::min(w, bi.width), ch = std::min(h, bi.height);
  for (int32_t y = 0; y < ch; ++y) {
    // A port that owns its context takes the rows in order; for others they are reversed, so with
    // h = 10 the first port row comes from buffer row 9.
    int32_t from = r->ownsDC ? y : h - 1 - y;
    // The two row strides differ: the port's includes its padding, the buffer's is exactly w
    // pixels. Stepping the buffer by the cut width cw would skew the picture whenever rect is
    // wider than the port.
    std::memcpy(portBits + static_cast<size_t>(bi.rowBytes) * y,
                readBuffer + static_cast<size_t>(w) * 4 * from, static_cast<size_t>(cw) * 4);
  }
  return kNoErr;
}
