// offscreenrender.cpp: documents rendered into pixel maps, tiled under
// OpenGL's viewport limit, with the pixel budget in front of every
// allocation.
#include "engine/render/offscreen/offscreenrender.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/render/passes/renderpasses.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmapcopy.h"
#include "qor_common/gdi/port/gportdraw.h"

// Renders a document, or an area of it, into a new pixel map at a given resolution.
// RenderDocumentToPixmap picks the area, works out its size in pixels, refuses what exceeds the
// limits and points the view preferences at it. RenderTiled then draws it in one piece or, when
// OpenGL draws, tile by tile, and ConvertRendered makes the requested type. RenderAreaToPixmap and
// RenderModelToRaster build on that path. The mapping, visible area, draw mode and preferences are
// shared state that RenderGlobalsSave puts back. ExportPixelWidth and ExportPixelHeight, when both
// positive, set the final size.
int32_t ExportPixelWidth = 0, ExportPixelHeight = 0;
// The requested pixel type while RenderDocumentToPixmap is drawing, and 0 once it is done.
int RenderPixelType = 0;

namespace {

// Width, then height; it counts only while both are positive.
int32_t gViewportOverride[2] = {0, 0};

// Everything a render changes, put back by the destructor on every path.
struct RenderGlobalsSave {
  // The initialisers read the globals at construction, so the object must be made before the first
  // change to any of them.
  WorldMapState map = MAP_GetState();
  FloatBounds visible = RND_GetVisibleArea();
  uint32_t drawMode = DrawModeFlags;
  DocumentRecord* doc;
  WindowPrefs prefs{};
  explicit RenderGlobalsSave(DocumentRecord* d) : doc(d) {
    if (doc) prefs = doc->prefs.window;
  }
  ~RenderGlobalsSave() {
    MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
    RND_SetVisibleArea(&visible);
    DrawModeFlags = drawMode;
    // Reset to 0 rather than to an earlier value, since 0 stands for no render in progress.
    RenderPixelType = 0;
    if (doc) doc->prefs.window = prefs;
  }
};

// Its OpenGL context goes explicitly: the port layer disposes contexts only
// where the OpenGL layer's hooks are installed.
void DisposeTilePort(GPort port) {
  // Null is accepted, so cleanup paths can call this whether or not a port was made.
  if (!port) return;
  // The context goes first, while the port it belongs to still exists.
  if (OGL_PortHasContext(port)) OGL_DisposePortContext(port);
  OSG_DisposePort(port);
}

// Written with negated comparisons so that a NaN edge counts as empty too.
bool AreaEmpty(const FloatBounds& a) { return !(a.maxX > a.minX) || !(a.maxY > a.minY); }

// Copies a 32-bit port (blue, green, red, unused) into the 24- or 32-bit
// map at (x, y), converting as it goes (alpha 0 in a 32-bit map). The map
// was made without clearing: a port or map of another depth is a failure
// (kErrBadHandle), not a tile left unwritten.
int CopyPortInto(GPort port, PixMap into, int32_t x, int32_t y) {
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  PixMapRecord* r = PM_Record(into);
  if (!s || !r || s->bitsPerPixel != 32 || (r->pixelSize != 24 && r->pixelSize != 32))
    return kErrBadHandle;
  uint8_t* dst = PM_GetPixMapBits(into);
  const int32_t mw = r->bounds.right - r->bounds.left, mh = r->bounds.bottom - r->bounds.top;
  const int32_t bytes = r->pixelSize / 8;
  // Columns past the map's right edge are cut off here, and the loop condition does the same for
  // rows past its bottom.
  const int32_t n = std::min(s->width, mw - x);
  for (int32_t row = 0; row < s->height && y + row < mh; ++row)
    PM_CopySurfaceRow(s->bits + int64_t{row} * s->rowBytes,
                      dst + int64_t{y + row} * r->rowBytes + int64_t{x} * bytes, n, r->pixelSize);
  return kNoErr;
}

// Walks the sibling list and descends into each object's children before moving on, stopping at
// the first 3D group. An empty list gives false, and the recursion goes as deep as the groups are
// nested.
bool TreeHas3DGroup(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) == GROBJ_3DGROUP) return true;
    if (TreeHas3DGroup(OBJ_FirstChild(o))) return true;
  }
  return false;
}

// The type the tiles are copied into: the requested one where a tile
// converts straight into it, else 32 bits for ConvertRendered.
int RenderedType(int pixelType) {
  return pixelType == kPixelTypeRGB24 ? kPixelTypeRGB24 : kPixelTypeARGB32;
}

// Pixel map of the render (of RenderedType) converted to the requested type;
// consumes src.
int ConvertRendered(PixMap* src, int pixelType, int32_t factor, PixMap* out) {
  *out = nullptr;
  // Already the right type: the map itself is handed over and src is cleared, so the caller has
  // nothing left to dispose.
  if (PM_GetPixelType(*src) == pixelType) {
    *out = *src;
    *src = nullptr;
    return kNoErr;
  }
  PixMapRecord* r = PM_Record(*src);
  if (pixelType == kPixelTypeGray || pixelType == kPixelTypeBilevel) {
    // Grey, white 0: 255 minus the luminance.
    PixMap grey = nullptr;
    int status = PM_NewPixMap(&grey, kPixelTypeGray, r->bounds, nullptr);
    // src is still whole here; RenderDocumentToPixmap disposes whatever remains in it.
    if (status != 0) return status;
    PixMapRecord* g = PM_Record(grey);
    const uint8_t* sb = PM_GetPixMapBits(*src);
    uint8_t* gb = PM_GetPixMapBits(grey);
    const int32_t w = r->bounds.right - r->bounds.left, h = r->bounds.bottom - r->bounds.top;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* p = sb + int64_t{y} * r->rowBytes;
      uint8_t* q = gb + int64_t{y} * g->rowBytes;
      // The bytes of a 32-bit pixel are alpha, red, green, blue. The weights add up to 1000 and
      // the 500 rounds: white gives 255 and is stored as 0, while pure red gives (76245 + 500) /
      // 1000 = 76 and is stored as 179.
      for (int32_t x = 0; x < w; ++x, p += 4)
        q[x] = uint8_t(255 - (p[1] * 299 + p[2] * 587 + p[3] * 114 + 500) / 1000);
    }
    PM_DisposePixMap(src);
    // Averaging comes after the conversion to grey because ReducePixmap takes grey maps only. It
    // disposes the large map when it succeeds and returns it unchanged otherwise.
    if (factor > 1) grey = ReducePixmap(factor, grey);
    if (pixelType == kPixelTypeGray) {
      *out = grey;
      return kNoErr;
    }
    // Bilevel: 1 (black) where the grey is at least half.
    PixMapRecord* gr = PM_Record(grey);
    PixMap bits = nullptr;
    status = PM_NewPixMap(&bits, kPixelTypeBilevel, gr->bounds, nullptr);
    if (status != 0) {
      PM_DisposePixMap(&grey);
      return status;
    }
    PixMapRecord* br = PM_Record(bits);
    const int32_t w2 = gr->bounds.right - gr->bounds.left, h2 = gr->bounds.bottom - gr->bounds.top;
    const uint8_t* gb2 = PM_GetPixMapBits(grey);
    uint8_t* bb = PM_GetPixMapBits(bits);
    // The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 with mask 0x20.
    // The loop only sets bits, so it depends on the new map starting out zeroed.
    for (int32_t y = 0; y < h2; ++y)
      for (int32_t x = 0; x < w2; ++x)
        if (gb2[int64_t{y} * gr->rowBytes + x] >= 128)
          bb[int64_t{y} * br->rowBytes + x / 8] |= uint8_t(0x80 >> (x & 7));
    PM_DisposePixMap(&grey);
    *out = bits;
    return kNoErr;
  }
  // The remaining types are left to the pixel map layer, and src is disposed whether or not the
  // copy succeeds.
  int status = PM_DuplicatePixMap(pixelType, out, *src);
  PM_DisposePixMap(src);
  return status;
}

}  // namespace


// Takes effect at the next GetMaxViewportSize call and is not held to the 4096 cap there. Zero for
// either side goes back to OpenGL's own limit.
void RND_SetMaxViewportOverride(int32_t width, int32_t height) {
  gViewportOverride[0] = width;
  gViewportOverride[1] = height;
}

// Without an override, OpenGL is asked once, through a small temporary port with its own context,
// and the answer is kept for later calls.
int GetMaxViewportSize(int32_t* width, int32_t* height) {
  if (gViewportOverride[0] > 0 && gViewportOverride[1] > 0) {
    *width = gViewportOverride[0];
    *height = gViewportOverride[1];
    return kNoErr;
  }
  static GLint cached[2] = {0, 0};
  if (cached[0] <= 0) {
    GPort port = nullptr;
    const Rect r{0, 0, 8, 8};
    if (OSG_NewOffscreenPort(&port, &r, 50) != 0) return kErrMemory;
    // The limit can only be read with a context current, so the port is set, given a context and
    // made current in that order, and each step runs only if the one before succeeded.
    int status = OSG_SetPort(port);
    if (status == 0) {
      status = OGL_NewPortContext(port);
      if (status == 0) status = OGL_SetPortContext(port);
      if (status == 0) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, cached);
        OGL_ClearContext(port);
      }
      OSG_RestorePort(port);
    }
    DisposeTilePort(port);
    if (status != 0 || cached[0] <= 0 || cached[1] <= 0) {
      // A failure is not kept: with the cache back at 0 the next call tries again.
      cached[0] = cached[1] = 0;
      return kErrNoGL;
    }
  }
  *width = std::min<int32_t>(cached[0], 4096);
  *height = std::min<int32_t>(cached[1], 4096);
  return kNoErr;
}

// Widens the short side once the long one exceeds ten times its length, by a twentieth of the long
// side at each end. Bounds 1 wide and 100 high gain 5 on the left and right and become 11 wide. A
// single point stays as it is.
void PadThinBounds(FloatBounds* b) {
  const float w = b->maxX - b->minX, h = b->maxY - b->minY;
  if (h > 10 * w) {
    b->minX -= h / 20;
    b->maxX += h / 20;
  } else if (w > 10 * h) {
    b->minY -= w / 20;
    b->maxY += w / 20;
  }
}

// Grows each side that falls short of its minimum and leaves the other alone; a rectangle that is
// large enough comes back unchanged with false. An odd remainder goes to the right or bottom: 95
// wide with a minimum of 100 moves left by 2 and right by 3.
bool CenterInSize(Rect* out, int32_t minWidth, const Rect* r, int32_t minHeight) {
  *out = *r;
  bool grew = false;
  const int32_t w = r->right - r->left, h = r->bottom - r->top;
  if (w < minWidth) {
    out->left = r->left - (minWidth - w) / 2;
    out->right = out->left + minWidth;
    grew = true;
  }
  if (h < minHeight) {
    out->top = r->top - (minHeight - h) / 2;
    out->bottom = out->top + minHeight;
    grew = true;
  }
  return grew;
}

// Averages each factor x factor block into one pixel. The caller gives up pm and uses the result
// instead, which is pm itself when the map is not grey, the factor is 1 or less, the result would
// be empty, or memory runs out.
PixMap ReducePixmap(int32_t factor, PixMap pm) {
  PixMapRecord* r = PM_Record(pm);
  if (!r || factor <= 1 || r->pixelType != kPixelTypeGray) return pm;
  const int32_t w = r->bounds.right - r->bounds.left, h = r->bounds.bottom - r->bounds.top;
  // The division truncates, so an incomplete last block is dropped: 10 pixels by 4 give int(10.5 /
  // 4) = 2, and the last two columns are not used.
  const int32_t nw = int32_t((w + 0.5) / factor), nh = int32_t((h + 0.5) / factor);
  if (nw <= 0 || nh <= 0) return pm;
  PixMap small = nullptr;
  if (PM_NewPixMap(&small, kPixelTypeGray, Rect{0, 0, nh, nw}, nullptr) != 0) return pm;
  PixMapRecord* s = PM_Record(small);
  const uint8_t* src = PM_GetPixMapBits(pm);
  uint8_t* dst = PM_GetPixMapBits(small);
  for (int32_t y = 0; y < nh; ++y)
    for (int32_t x = 0; x < nw; ++x) {
      int32_t sum = 0, n = 0;
      for (int32_t dy = 0; dy < factor && y * factor + dy < h; ++dy)
        for (int32_t dx = 0; dx < factor && x * factor + dx < w; ++dx, ++n)
          sum += src[int64_t{y * factor + dy} * r->rowBytes + x * factor + dx];
      // Adding n / 2 rounds to nearest: a sum of 24 over 16 pixels gives 32 / 16 = 2.
      dst[int64_t{y} * s->rowBytes + x] = uint8_t((sum + n / 2) / std::max(n, 1));
    }
  PM_DisposePixMap(&pm);
  return small;
}

// Updates the document's bounds, then unites those of its drawing list. False with kNoErr means
// that there is nothing to draw, so callers need the status to tell an empty drawing from a
// failure.
bool GetDrawingArea(DocumentRecord* doc, int exportFlag, FloatBounds* out, int* status) {
  *status = kNoErr;
  if (!doc) return false;
  const bool view3D = (doc->prefs.window.viewMode3D & 0xF) == 1;
  *status = UpdateDocBounds(doc, exportFlag ? &doc->tables : nullptr, view3D ? 2 : 4);
  if (*status != kNoErr) return false;
  // Starts inside out, minima above maxima, so that the first object united sets every edge and an
  // untouched box still tests as empty.
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax,
                    kEmptyBoundsMax, kEmptyBoundsMin};
  UnionListBounds(doc->objects.drawing, &box, false);
  if (OBJ_BoundsEmpty(&box)) return false;
  *out = FloatBounds{box.minY, box.minX, box.maxY, box.maxX};
  // An export keeps the exact extent of the drawing; only other renders get the padding for thin
  // drawings.
  if (!exportFlag) PadThinBounds(out);
  return true;
}

// Lists tiles row by row from the top left, with the last column and row cut to R: 100 pixels in
// tiles of 64 give 64 and 36. The count returned covers the tiles beyond capacity as well, so a
// call with capacity 0 tells how large the array must be.
int32_t RND_TileGrid(const Rect* R, int32_t tileW, int32_t tileH, Rect* tiles, int32_t capacity) {
  int32_t n = 0;
  // A step of zero or less would never reach the far edge.
  if (tileW <= 0 || tileH <= 0) return 0;
  for (int32_t top = R->top; top < R->bottom; top += tileH)
    for (int32_t left = R->left; left < R->right; left += tileW, ++n)
      if (n < capacity)
        tiles[n] = Rect{top, left, std::min(top + tileH, R->bottom), std::min(left + tileW, R->right)};
  return n;
}

namespace {

// Draws the tile of w x h pixels whose top-left is (left, top) of R into
// port (of that size).
int RenderTile(DocumentRecord* doc, GPort port, const Rect* R, const FloatBounds* A,
               uint32_t mode, int32_t left, int32_t top, int32_t w, int32_t h) {
  const int32_t rw = R->right - R->left, rh = R->bottom - R->top;
  // World units per pixel: an area 100 units wide over 200 pixels gives ux = 0.5, so a tile
  // starting 50 pixels in begins 25 units from minX. The mapping takes a single scale, 1 / ux, so
  // A and R must have the same proportions; RenderDocumentToPixmap adjusts its area to ensure
  // that.
  const double ux = double(A->maxX - A->minX) / rw, uy = double(A->maxY - A->minY) / rh;
  // World position of the tile's top-left pixel (world y runs up).
  const double ox = A->minX + (left - R->left) * ux;
  const double oy = A->maxY - (top - R->top) * uy;
  MAP_SetWorldToDevice(ox, oy, 1 / ux);
  const Rect clip{0, 0, h, w};
  FloatBounds visible;
  // Taken through the mapping just set, so each tile has only its own part of the world as visible
  // area.
  MAP_RectToWorldBounds(&visible, &clip);
  RND_SetVisibleArea(&visible);
  // These flags stay set on return; RenderGlobalsSave in RenderDocumentToPixmap takes them back
  // out.
  DrawModeFlags |= kDrawFineOutput | kDrawOutputQuality;
  return RenderDocument(port, doc, &clip, mode | kRenderToBitmap);
}

// The render in one piece, drawn straight into the memory of the map it
// becomes: no port of its own to fill and copy out of, only a conversion in
// place.
int RenderOnePiece(DocumentRecord* doc, PixMap* out, int pixelType, const Rect* R,
                   const FloatBounds* A, uint32_t mode) {
  const int32_t rw = R->right - R->left, rh = R->bottom - R->top;
  const Rect size{0, 0, rh, rw};
  PixMap map = nullptr;
  int status = PM_NewPixMapToOverwrite(&map, kPixelTypeARGB32, size);
  if (status != 0) return status;
  // Cleared as a new port is: whatever a render leaves undrawn reads the
  // same as it did from a port of its own.
  uint8_t* bits = PM_GetPixMapBits(map);
  const int32_t rowBytes = PM_GetRowBytes(map);
  std::memset(bits, 0, size_t(rowBytes) * size_t(rh));
  GPort port = nullptr;
  status = OSG_NewOffscreenPortOver(&port, &size, bits, rowBytes);
  if (status == 0) status = RenderTile(doc, port, R, A, mode, R->left, R->top, rw, rh);
  // The port draws into the map's own memory, so it has to go before that memory is converted or
  // disposed.
  DisposeTilePort(port);
  if (status == 0) status = PM_TakeSurfacePixels(map, pixelType);
  if (status != 0) {
    PM_DisposePixMap(&map);
    return status;
  }
  *out = map;
  return kNoErr;
}

}  // namespace

int RenderTiled(DocumentRecord* doc, PixMap* out, int pixelType, const Rect* R,
                const FloatBounds* A, uint32_t flags) {
  *out = nullptr;
  // Only the export bit of the flags matters here; any other render runs as the selection pass.
  const uint32_t mode = (flags & kRenderExport) ? kRenderExport : kRenderSelectionPass;
  const int32_t rw = R->right - R->left, rh = R->bottom - R->top;
  if (rw <= 0 || rh <= 0) return kErrRenderSize;
  // Only these two types can be drawn directly; ConvertRendered produces the others from a 32-bit
  // map.
  if (pixelType != kPixelTypeRGB24 && pixelType != kPixelTypeARGB32) return kErrBadArg;
  // Tiles no larger than OpenGL's viewport whenever OpenGL draws.
  const bool threeD = doc && (TreeHas3DGroup(doc->objects.drawing) ||
                              (doc->prefs.window.viewMode3D & 0xF) == 1);
  const bool gl = RDV_PlanUsesGL(RDV_PlanRender(threeD ? kContent3D : 0));
  // Without OpenGL the viewport limit does not apply, so a single tile is enough.
  if (!gl) return RenderOnePiece(doc, out, pixelType, R, A, mode);
  int32_t tw = rw, th = rh;
  int status = GetMaxViewportSize(&tw, &th);
  if (status != 0) return status;
  // Print output uses tiles a quarter as wide and high, so a limit of 4096 gives tiles of 1024,
  // and never less than one pixel.
  if (DrawModeFlags & kDrawPrintOutput) {
    tw = std::max(tw / 4, 1);
    th = std::max(th / 4, 1);
  }
  // Every pixel of the map is written by a tile.
  PixMap map = nullptr;
  status = PM_NewPixMapToOverwrite(&map, pixelType, Rect{0, 0, rh, rw});
  if (status != 0) return status;
  GPort port = nullptr;
  int32_t portW = 0, portH = 0;
  for (int32_t top = R->top; status == 0 && top < R->bottom; top += th) {
    for (int32_t left = R->left; status == 0 && left < R->right; left += tw) {
      const int32_t w = std::min(tw, R->right - left), h = std::min(th, R->bottom - top);
      // A port is kept from tile to tile and remade only when the size changes. A map 5000 wide
      // with tiles of 4096 alternates between 4096 and 904.
      if (!port || w != portW || h != portH) {
        DisposeTilePort(port);
        port = nullptr;
        const Rect pr{0, 0, h, w};
        status = OSG_NewOffscreenPort(&port, &pr, 50);
        if (status != 0) break;
        portW = w;
        portH = h;
      }
      status = RenderTile(doc, port, R, A, mode, left, top, w, h);
      // The tile is placed relative to R's corner, because the map starts at 0, 0 even when R does
      // not.
      if (status == 0) status = CopyPortInto(port, map, left - R->left, top - R->top);
    }
  }
  DisposeTilePort(port);
  // After any failure the map is only partly written, so it is dropped rather than returned.
  if (status != 0) {
    PM_DisposePixMap(&map);
    return status;
  }
  *out = map;
  return kNoErr;
}

// Success can still leave req->pixmap null, namely when the chosen area is empty, so callers must
// check both. The resolution is in dots per inch, the margin in world units.
int RenderDocumentToPixmap(PixmapRequest* req, int areaMode, int exportFlag, double margin,
                           double scale, DocumentRecord* doc) {
  req->pixmap = nullptr;
  if (!doc || !req->resolution) return kErrBadArg;
  int pixelType = req->pixelType;
  // Grey is drawn four times larger each way and averaged down later, which smooths the edges.
  // Every pixel size up to the conversion therefore includes this factor.
  const int32_t factor = pixelType == kPixelTypeGray ? 4 : 1;
  // Declared before the first change so that each return below restores the globals and
  // preferences.
  RenderGlobalsSave save(doc);
  FloatBounds area{};
  const int mode = areaMode & 0xF;
  if (mode == kAreaVisible) {
    area = RND_GetVisibleArea();
  } else if (mode == kAreaDrawing) {
    int status = kNoErr;
    if (!GetDrawingArea(doc, exportFlag, &area, &status)) return status;
  } else {
    area = FloatBounds{0, 0, doc->prefs.window.extentY, doc->prefs.window.extentX};
  }
  if (AreaEmpty(area)) return kNoErr;
  // The margin widens the area on all four sides, before the size in pixels is worked out.
  area.minX -= float(margin);
  area.minY -= float(margin);
  area.maxX += float(margin);
  area.maxY += float(margin);
  // Pixels per millimetre: 254 dpi gives 10 at scale 1, or 40 for grey.
  const double ppmm = *req->resolution / 25.4 * factor * scale;
  if (!(ppmm > 0) || !std::isfinite(ppmm)) return kErrRenderSize;
  // Enclosing device rectangle of the area (in doubles: a huge request must
  // not wrap before it is refused).
  const double wd = std::ceil((double(area.maxX) - area.minX) * ppmm - 1e-6);
  const double hd = std::ceil((double(area.maxY) - area.minY) * ppmm - 1e-6);
  // The negated tests refuse NaN as well as sizes below one pixel, and the upper limit keeps the
  // conversion to int32_t in range.
  if (!(wd >= 1) || !(hd >= 1) || wd > kMaxRenderPixels * double(factor) ||
      hd > kMaxRenderPixels * double(factor))
    return kErrRenderSize;
  int32_t w = int32_t(wd), h = int32_t(hd);
  // If either side is not a multiple of 8, both are rounded up: 13 becomes (13 + 7) & ~7 = 16,
  // while 16 stays 16.
  if (areaMode & kAreaRoundTo8) {
    if ((w & 7) || (h & 7)) {
      w = (w + 7) & ~7;
      h = (h + 7) & ~7;
    }
  }
  // Checked again because the rounding may have pushed a size over the limit.
  if (w / factor > kMaxRenderPixels || h / factor > kMaxRenderPixels) return kErrRenderSize;
  if (ExportPixelWidth > 0 && ExportPixelHeight > 0) {
    // A render larger than the fixed export size is cut at the right and bottom, since the area
    // below is measured again from its top-left corner. A smaller one is centred at the end.
    w = std::min(w, ExportPixelWidth * factor);
    h = std::min(h, ExportPixelHeight * factor);
  }
  // Multiplied in 64 bits and checked before anything is allocated. The enlarged size is what
  // counts, so a 1000 x 1000 grey result needs room for 16 million pixels.
  if (int64_t{w} * h > PM_GetPixelBudget()) return kErrMemory;
  // The device rectangle shows exactly w x h pixels from the area's top-left.
  area.maxX = float(area.minX + w / ppmm);
  area.minY = float(area.maxY - h / ppmm);
  // The preferences follow the same top-left corner and zoom as the render; save puts the old ones
  // back.
  doc->prefs.window.scrollX = area.minX;
  doc->prefs.window.scrollY = area.maxY;
  doc->prefs.window.zoom = float(ppmm);
  doc->prefs.window.hotspotDisplay |= kDisplayFull;  // fills, halos and fine arcs
  const Rect R{0, 0, h, w};
  PixMap rendered = nullptr;
  RenderPixelType = pixelType;
  int status = RenderTiled(doc, &rendered, RenderedType(pixelType), &R, &area,
                           exportFlag ? kRenderExport : 0);
  RenderPixelType = 0;
  if (status != 0) return status;
  PixMap result = nullptr;
  status = ConvertRendered(&rendered, pixelType, factor, &result);
  // Catches a map that ConvertRendered left behind when it failed early.
  if (rendered) PM_DisposePixMap(&rendered);
  if (status != 0) return status;
  if (ExportPixelWidth > 0 && ExportPixelHeight > 0) {
    Rect have{}, want{};
    PM_GetBounds(result, &have);
    if (CenterInSize(&want, ExportPixelWidth, &have, ExportPixelHeight)) {
      PixMap bigger = nullptr;
      // want can have a negative origin, so the new map takes only its size: 100 pixels centred in
      // 140 give want.left = -20 and dx = 20.
      const Rect size{0, 0, want.bottom - want.top, want.right - want.left};
      status = PM_NewPixMap(&bigger, pixelType, size, nullptr);
      if (status != 0) {
        PM_DisposePixMap(&result);
        return status;
      }
      const PixMapRecord *a = PM_Record(result), *b = PM_Record(bigger);
      const int32_t dx = have.left - want.left, dy = have.top - want.top;
      const int32_t bits = a->pixelSize;
      // Whole bytes only: bilevel content keeps its byte alignment.
      const int64_t byteX = int64_t{dx} * bits / 8;
      // The offset is a whole number of bytes: dx = 20 is 60 bytes at 24 bits, but 2 bytes, or 16
      // pixels, for bilevel. The length is limited so that no row runs past the end of the wider
      // map's row.
      const int32_t rowLen = std::min<int32_t>(a->rowBytes, b->rowBytes - int32_t(byteX));
      for (int32_t y = 0; y < have.bottom - have.top; ++y)
        std::memcpy(PM_GetPixMapBits(bigger) + int64_t{y + dy} * b->rowBytes + byteX,
                    PM_GetPixMapBits(result) + int64_t{y} * a->rowBytes, rowLen);
      PM_DisposePixMap(&result);
      result = bigger;
    }
  }
  req->pixmap = result;
  return kNoErr;
}

// Passes the area by way of the global visible area, which kAreaVisible reads, and restores the
// caller's own afterwards. An unknown pixel type falls back to 32 bits. On failure *out is null.
int RenderAreaToPixmap(DocumentRecord* doc, PixMap* out, const FloatBounds* area, int exportFlag,
                       double resolution, double margin, double scale, int pixelType) {
  *out = nullptr;
  switch (pixelType) {
    case kPixelTypeBilevel: case kPixelTypeGray: case kPixelTypeIndexed:
    case kPixelTypeRGB24: case kPixelTypeARGB32: break;
    default: pixelType = kPixelTypeARGB32;
  }
  const FloatBounds saved = RND_GetVisibleArea();
  RND_SetVisibleArea(area);
  PixmapRequest req{nullptr, &resolution, int16_t(PM_PixelSizeOfType(pixelType)),
                    int16_t(pixelType)};
  const int status = RenderDocumentToPixmap(&req, kAreaVisible, exportFlag, margin, scale, doc);
  RND_SetVisibleArea(&saved);
  *out = req.pixmap;
  return status;
}

// Renders the area covered by the group's children and wraps the picture in a new raster object of
// the same physical size. Null is returned when there is nothing to show or a step fails.
GrObjectHandle RenderModelToRaster(DocumentRecord* doc, int exportFlag, double resolution,
                                   double margin, GrObjectHandle group) {
  if (!doc || !group) return nullptr;
  if (resolution <= 0) resolution = 72;
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax,
                    kEmptyBoundsMax, kEmptyBoundsMin};
  FloatPoint3D centre{};
  GetListBoundsAndCenter(&box, &centre, OBJ_FirstChild(group), false);
  if (OBJ_BoundsEmpty(&box)) return nullptr;
  const FloatBounds area{box.minY, box.minX, box.maxY, box.maxX};
  PixMap pm = nullptr;
  if (RenderAreaToPixmap(doc, &pm, &area, exportFlag, resolution, margin, 1,
                         kPixelTypeARGB32) != 0 || !pm)
    return nullptr;
  // White is transparent: alpha 255 on white pixels.
  PixMapRecord* r = PM_Record(pm);
  uint8_t* bits = PM_GetPixMapBits(pm);
  const int32_t w = r->bounds.right - r->bounds.left, h = r->bounds.bottom - r->bounds.top;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = bits + int64_t{y} * r->rowBytes + x * 4;
      // Alpha counts the other way round here: 0 is opaque and 255 transparent. Only exact white
      // matches, so a pixel of 254, 255, 255 stays opaque.
      if (p[1] == 255 && p[2] == 255 && p[3] == 255) p[0] = 255;
    }
  PM_SetTransparency(pm, kPMTransparencyPerPixel);
  const FloatPoint3D at{area.minX - float(margin), area.minY - float(margin), 0};
  // The size comes from the pixels actually rendered, converted back to millimetres: 144 pixels at
  // 72 dpi make 50.8.
  const FloatBounds extent{0, 0, float(h * 25.4 / resolution), float(w * 25.4 / resolution)};
  GrObjectHandle obj = NewRasterObject(&at, &extent, 0, 0, kPixelTypeARGB32, resolution, resolution);
  // Until it is attached to an object, the pixel map belongs to this function and must be released
  // here.
  if (!obj) {
    PM_DisposePixMap(&pm);
    return nullptr;
  }
  OBJ_Rec<GrRasterObject>(obj)->pixmap = pm;
  // Follows the assignment so that the bounds are worked out on the complete object.
  RecomputeObjectBounds(obj);
  return obj;
}
