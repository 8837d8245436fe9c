// feview.cpp: the view of a document in its control (feview.h).
#include "engine/frontend/feview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/native/opendispatch.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/services/renderservices.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osengwire.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

uint32_t gBackground = 0x00FFFFFF;
bool gInstalled = false;

Rect HeaderRect(const uint8_t* h) {
  return Rect{ENG_GetI32(h + 4), ENG_GetI32(h + 8), ENG_GetI32(h + 12), ENG_GetI32(h + 16)};
}

// Fills a rectangle of the surface (clipped to it) with a colour.
void Fill(PG_Surface* s, const Rect& r, uint32_t color) {
  const int32_t top = std::max(0, r.top), left = std::max(0, r.left);
  const int32_t bottom = std::min(s->height, r.bottom), right = std::min(s->width, r.right);
  const uint32_t value = PG_ColorToValue(s, color);
  for (int32_t y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s->bits + static_cast<size_t>(y) * s->rowBytes);
    for (int32_t x = left; x < right; ++x) row[x] = value;
  }
}

// Copies an RGB24 picture into the 32-bit surface with its top-left at (x, y).
void Blit(PG_Surface* s, PixMap pm, int32_t x0, int32_t y0) {
  PixMapRecord* r = PM_Record(pm);
  if (!r || !r->data || r->pixelSize != 24 || s->bitsPerPixel != 32) return;
  const int32_t w = r->bounds.right - r->bounds.left, h = r->bounds.bottom - r->bounds.top;
  const auto* src = static_cast<const uint8_t*>(SL_HandleData(r->data));
  for (int32_t y = 0; y < h; ++y) {
    const int32_t ty = y0 + y;
    if (ty < 0 || ty >= s->height) continue;
    const uint8_t* in = src + static_cast<size_t>(y) * r->rowBytes;
    uint8_t* out = s->bits + static_cast<size_t>(ty) * s->rowBytes;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t tx = x0 + x;
      if (tx < 0 || tx >= s->width) continue;
      out[tx * 4] = in[x * 3 + 2];
      out[tx * 4 + 1] = in[x * 3 + 1];
      out[tx * 4 + 2] = in[x * 3];
      out[tx * 4 + 3] = 0;
    }
  }
}

int32_t OpenLinkFromControl(uint8_t* block) {
  char16_t path[kEngFieldUnits + 1] = {};
  ENG_GetText(block + kEngFieldR, kEngFieldUnits, path);
  if (path[0] == 0) return -1;
  const char16_t* p = path;
  if (std::char_traits<char16_t>::compare(p, u"file://", 7) == 0) p += 7;
  WindowRef doc = 0;
  {
    FE_BusyScope busy;
    FileRecord file{};
    OS_InitFileRecord(p, &file);
    const int status = OpenFileIntoView(&file, &doc);
    if (status != kNoErr)
      OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                  u"QorEngine, open of %s failed, status %d\r\n", p, status);
    ENG_PutU32(block + kEngHdrDocWindow, doc);
    if (doc) {
      StoreDocChannelHeader(doc, block);
      RedrawDocView(block);
    }
  }
  WriteReplyBlock(block);
  return doc ? 10 : -1;
}

// Method 1: the control's size changed; the header carries the new client
// rectangle (the control handed the resized surface over first).
int32_t UpdateViewFromControl(uint8_t* block) {
  const uint32_t doc = ENG_GetU32(block + kEngHdrDocWindow);
  if (!FE_IsLiveDocument(doc)) {
    PaintEmptyView(block);
    return -1;
  }
  StoreDocChannelHeader(doc, block);
  RedrawDocView(block);
  return 10;
}

int32_t SetScriptedOpen(uint8_t*) { return 10; }

}  // namespace

bool FE_FitExtent(const FloatBounds& e, int32_t width, int32_t height, double* scale,
                  double* offsetX, double* offsetY) {
  const double ew = double(e.maxX) - e.minX, eh = double(e.maxY) - e.minY;
  if (!(ew > 0) || !(eh > 0) || width <= 0 || height <= 0) return false;
  const double s = std::min(width / ew, height / eh);
  if (!std::isfinite(s) || !(s > 0)) return false;
  *scale = s;
  *offsetX = (width - ew * s) / 2;
  *offsetY = (height - eh * s) / 2;
  return true;
}

void FE_SetViewBackground(uint32_t color) { gBackground = color & 0x00FFFFFF; }

void PaintEmptyView(const uint8_t* header) {
  Point origin{};
  PG_Surface* s = PG_LookupWindowSurface(ENG_GetU32(header + kEngHdrControlWindow), &origin);
  if (s) Fill(s, HeaderRect(header), gBackground);
}

int RedrawDocView(const uint8_t* header) {
  const uint32_t control = ENG_GetU32(header + kEngHdrControlWindow);
  Point origin{};
  PG_Surface* s = PG_LookupWindowSurface(control, &origin);
  if (!s) return 0;
  const uint32_t docWindow = ENG_GetU32(header + kEngHdrDocWindow);
  DocumentRecord* doc = FE_IsLiveDocument(docWindow) ? GetDocumentRecord(docWindow) : nullptr;
  const Rect r = HeaderRect(header);
  Fill(s, r, gBackground);
  if (!doc) return 1;
  FloatBounds area{};
  double scale = 0, dx = 0, dy = 0;
  if (!GetDrawingArea(doc, 1, &area) ||
      !FE_FitExtent(area, r.right - r.left, r.bottom - r.top, &scale, &dx, &dy))
    return 1;  // nothing to show: the background alone
  // World units are millimetres: pixels per unit x 25.4 gives dots per inch.
  // The picture is rendered a little smaller than the fit, so rounding up
  // to whole pixels never makes it larger than the client area.
  const double dpi = scale * 25.4 * 0.999;
  PixMap pm = nullptr;
  const int status = RenderAreaToPixmap(doc, &pm, &area, 1, dpi, 0, 1, kPixelTypeRGB24);
  if (status != kNoErr || !pm) return -1;
  PixMapRecord* rec = PM_Record(pm);
  const int32_t w = rec->bounds.right - rec->bounds.left, h = rec->bounds.bottom - rec->bounds.top;
  Blit(s, pm, r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - h) / 2);
  PM_DisposePixMap(&pm);
  return 1;
}

int OpenFileIntoView(FileRecord* file, WindowRef* out) {
  *out = 0;
  if (!OS_FileExists(file)) return kNoErr;
  return OpenDocumentFile(file, 0, out);
}

void FE_InstallView() {
  if (gInstalled) return;
  gInstalled = true;
  InstallRendererServices();
  RND_InstallBasicPainters();
  OGL_InstallPortHooks();
  FE_SetMethodHandler(1, UpdateViewFromControl);
  FE_SetMethodHandler(2, OpenLinkFromControl);
  FE_SetMethodHandler(52, SetScriptedOpen);
}
