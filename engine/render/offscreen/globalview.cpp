// globalview.cpp: the global view's image, its fitting and its frame
// (globalview.h).
#include "engine/render/offscreen/globalview.h"

#include <algorithm>
#include <cmath>

#include "engine/render/device/renderdevice.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// A zoom at or below this leaves the origin at the page's corner.
constexpr double kLeastZoom = 0.0001;

// Rect lists its sides as top, left, bottom, right, so a size placed at the corner is written {0,
// 0, height, width} throughout.
int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }

// The page's width and height: the drawing size of the preferences, or the
// kept extent's size where that is not positive.
bool PageSize(const WindowPrefs& prefs, double* w, double* h) {
  *w = prefs.extentX;
  *h = prefs.extentY;
  // The negated comparisons also catch NaN. One bad side replaces both, so the page never mixes a
  // side of the preferences with one of the kept extent.
  if (!(*w > 0) || !(*h > 0)) {
    *w = double(prefs.extent.maxX) - prefs.extent.minX;
    *h = double(prefs.extent.maxY) - prefs.extent.minY;
  }
  return *w > 0 && *h > 0 && std::isfinite(*w) && std::isfinite(*h);
}

// Only width and height count, not the position, so a window that has merely moved keeps its
// ports.
bool SameSize(GPort port, const Rect& size) {
  Rect have{};
  OSG_GetPortRect(port, &have);
  return Width(have) == Width(size) && Height(have) == Height(size);
}

// The hotspots whose highlight is drawn over the finished picture rather
// than with their objects: the main view frames them after its render, so
// the global view does too, or a highlighted part would show only there.
void DrawOverlayHighlights(GPort image, DocumentRecord* doc, const Rect& port) {
  const RenderServices* sv = RND_GetServices();
  GrObjectHandle root = doc->objects.root;
  // Nothing is framed when no highlight service is installed or when the document's root object is
  // a 3D group.
  if (!sv->highlightedHotspotFrames || (root && OBJ_Type(root) == GROBJ_3DGROUP)) return;
  RenderRecord rec;
  InitRenderRecord(&rec, doc, &port, kRenderToBitmap | kRenderFlatShading);
  rec.device = RDV_OpenPortDevice(image);
  if (!rec.device) return;
  sv->highlightedHotspotFrames(&rec);
  RDV_Close(rec.device);
}

}  // namespace

// Lays the page from (0, 0) to (W, H) and compares the two scales at which it would fill the
// rectangle. RenderGlobalView and MapVisibleAreaToGlobalView both take their fit from here, which
// keeps the frame in register with the picture.
bool FitPageToRect(FloatBounds* page, const Rect& r, double* yOrigin, double* xOrigin,
                   const WindowPrefs& prefs, double* zoom) {
  double W = 0, H = 0;
  const double w = Width(r), h = Height(r);
  if (!PageSize(prefs, &W, &H) || w <= 0 || h <= 0) return false;
  *page = FloatBounds{0, 0, float(H), float(W)};
  const double a = h / H, c = w / W;
  *zoom = std::min(a, c);
  *xOrigin = 0;
  *yOrigin = H;
  // Still true, with the origin left at the corner, so callers compare the zoom with kLeastZoom
  // themselves before dividing by it.
  if (*zoom <= kLeastZoom) return true;
  // The spare room is turned into world units and half of it goes on each side. A 200 x 100 page
  // in a 100 x 100 rectangle gives a = 1, c = 0.5: the rectangle is 200 units high, so yOrigin =
  // 100 + (200 - 100) / 2 = 150.
  if (a < c)
    *xOrigin = -(w / a - W) / 2;
  else
    *yOrigin = H + (h / c - H) / 2;
  return true;
}

// Saves the mapping, visible area and window preferences, swaps in fitted ones for the render,
// then puts them back. When the page cannot be fitted the image is left erased to the background
// colour and the result is 0.
int RenderGlobalView(DocumentRecord* doc, const Rect& r) {
  GPort image = doc ? doc->globalViewImage : nullptr;
  if (!image) return 0;
  // The document's window is made the front one while its view globals
  // serve the render.
  const WindowRef window = DOC_FindDocumentWindow(doc);
  const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT);
  if (front != window) Win_SelectWindow(window);
  const WorldMapState map = MAP_GetState();
  const FloatBounds area = RND_GetVisibleArea();
  const WindowPrefs saved = doc->prefs.window;
  const Rect port{0, 0, Height(r), Width(r)};
  OSG_SetPort(image);
  const PortRGB back = RND_BackgroundColor(doc);
  OSG_RGBBackColor(&back);
  OSG_EraseRect(&port);
  FloatBounds page{};
  double y0 = 0, x0 = 0, zoom = 0;
  int status = 0;
  if (FitPageToRect(&page, port, &y0, &x0, saved, &zoom) && zoom > kLeastZoom) {
    WindowPrefs fitted = saved;
    fitted.scrollX = float(x0);
    fitted.scrollY = float(y0);
    fitted.zoom = float(zoom);
    // The preferences go in before LoadDocViewGlobals, and the mapping and visible area are set
    // after it, so that the render sees the fitted values.
    SetDocWindowPrefs(doc, &fitted);
    LoadDocViewGlobals(doc);
    double cx = 0, cy = 0;
    DOC_ViewCorner(fitted, &cx, &cy);
    MAP_SetWorldToDevice(cx + x0, cy + y0, zoom);
    // World y runs up, so the bottom edge is the top minus the height in units. With y0 = 150,
    // zoom 0.5 and 100 pixels, it runs from 150 down to -50, which centres a page 100 high.
    const FloatBounds visible{float(cy + y0 - Height(port) / zoom), float(cx + x0), float(cy + y0),
                              float(cx + x0 + Width(port) / zoom)};
    RND_SetVisibleArea(&visible);
    status = RenderDocumentPlain(image, doc, &port, kRenderToBitmap | kRenderFlatShading);
    if (status == 0) DrawOverlayHighlights(image, doc, port);
    SetDocWindowPrefs(doc, &saved);
    LoadDocViewGlobals(doc);
  }
  OSG_PenNormal();
  OSG_RestorePort(image);
  // Put back after the last LoadDocViewGlobals, so that the values saved on entry are the ones
  // that stay.
  RND_SetVisibleArea(&area);
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
  // The earlier front window is selected again only if it still exists after the render.
  if (front && front != window && Win_WindowExists(front)) Win_SelectWindow(front);
  return status;
}

// Brings the image up to date first, then the buffer, then copies one to the other. The document
// owns both ports; the caller must not dispose the one returned, and a later call with another
// size replaces it.
GPort GetGlobalViewBuffer(DocumentRecord* doc, const Rect& r) {
  const Rect size{0, 0, Height(r), Width(r)};
  if (!doc || Width(size) <= 0 || Height(size) <= 0) return nullptr;
  if (doc->globalViewImage && !SameSize(doc->globalViewImage, size)) {
    OSG_DisposePort(doc->globalViewImage);
    doc->globalViewImage = nullptr;
  }
  if (!doc->globalViewImage) {
    GPort image = nullptr;
    if (OSG_NewOffscreenPort(&image, &size, 50) != kNoErr) return nullptr;
    doc->globalViewImage = image;
    // A new port holds no picture yet, so it is marked stale to force the render below.
    doc->globalViewDirty = 1;
  }
  if (doc->globalViewDirty) {
    RenderGlobalView(doc, size);
    doc->globalViewDirty = 0;
  }
  if (doc->globalViewBuffer && !SameSize(doc->globalViewBuffer, size)) {
    OSG_DisposePort(doc->globalViewBuffer);
    doc->globalViewBuffer = nullptr;
  }
  if (!doc->globalViewBuffer) {
    GPort buffer = nullptr;
    if (OSG_NewOffscreenPort(&buffer, &size, 50) != kNoErr) return nullptr;
    doc->globalViewBuffer = buffer;
  }
  OSG_CopyBits(&size, doc->globalViewBuffer, doc->globalViewImage, &size, 0);
  return doc->globalViewBuffer;
}

// Goes from main-view pixels to world units by the view's zoom, then to image pixels by the fitted
// one. At zoom 2 a view 400 pixels wide covers 200 units, which at a fitted zoom of 0.5 is 100
// pixels.
bool MapVisibleAreaToGlobalView(const DocumentRecord* doc, const Rect& visible, const Rect& image, Rect* out) {
  if (!doc) return false;
  const WindowPrefs prefs = doc->prefs.window;
  const double z = prefs.zoom;
  FloatBounds page{};
  double y0 = 0, x0 = 0, fz = 0;
  const Rect size{0, 0, Height(image), Width(image)};
  if (!(z > 0) || !std::isfinite(z) || !FitPageToRect(&page, size, &y0, &x0, prefs, &fz) ||
      fz <= kLeastZoom)
    return false;
  // Both mappings count from the same corner, so it drops out.
  const double left = prefs.scrollX, top = prefs.scrollY;
  const double right = left + Width(visible) / z, bottom = top - Height(visible) / z;
  out->left = int32_t(std::lround((left - x0) * fz));
  out->right = int32_t(std::lround((right - x0) * fz));
  // Image rows run down while world y runs up, hence y0 minus the edge: y0 = 150, top = 100 and fz
  // = 0.5 give row 25.
  out->top = int32_t(std::lround((y0 - top) * fz));
  out->bottom = int32_t(std::lround((y0 - bottom) * fz));
  return true;
}

void DrawGlobalViewFrame(const GlobalViewPen& pen, const Rect& r) {
  OSG_RGBForeColor(&pen.color);
  if (pen.framed) {
    // The clamp to 1..64 also keeps the width within the 16-bit argument.
    OSG_PenSize(int16_t(std::clamp(pen.width, 1, 64)));
    OSG_FrameRect(&r);
  } else {
    const int previous = OSG_PenMode(2);
    OSG_PaintRect(&r);
    OSG_PenMode(previous);
  }
  OSG_PenNormal();
}
