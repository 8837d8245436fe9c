// feview.cpp: the view of a document in its control (feview.h).
#include "engine/frontend/feview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/document/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/fecopyview.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/fesetup.h"
#include "engine/native/opendispatch.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/services/renderservices.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/memory/osengwire.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Header bytes the view reads besides the common ones.
constexpr size_t kEngHdrResizeToFit = 38, kEngHdrSuspendDrawing = 40, kEngHdrRotation = 44;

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
      const float angle = ENG_GetF32(block + kEngHdrRotation);
      SetUpDocumentView(doc, angle);
      LayoutDocView(doc, HeaderRect(block), true);
      StoreDocChannelHeader(doc, block);
      RedrawDocView(block);
    }
  }
  WriteReplyBlock(block);
  return doc ? 10 : -1;
}

// Method 1: the control's size changed; the header carries the new client
// rectangle (the control handed the resized surface over first). The size
// the view had is the document window's client size.
int32_t UpdateViewFromControl(uint8_t* block) {
  const uint32_t doc = ENG_GetU32(block + kEngHdrDocWindow);
  if (!FE_IsLiveDocument(doc)) {
    PaintEmptyView(block);
    return -1;
  }
  Rect old{};
  Win_GetClientRect(&old, doc);
  const Rect now = HeaderRect(block);
  if (DocumentRecord* d = GetDocumentRecord(doc))
    FE_RefitView(&d->prefs.window, old.right - old.left, old.bottom - old.top,
                 now.right - now.left, now.bottom - now.top, block[kEngHdrResizeToFit] != 0);
  SizeViewToControl(doc, now);
  StoreDocChannelHeader(doc, block);
  RedrawDocView(block);
  return 10;
}

int32_t SetScriptedOpen(uint8_t*) { return 10; }

}  // namespace

void FE_SetViewBackground(uint32_t color) { gBackground = color & 0x00FFFFFF; }

void PaintEmptyView(const uint8_t* header) {
  Point origin{};
  PG_Surface* s = PG_LookupWindowSurface(ENG_GetU32(header + kEngHdrControlWindow), &origin);
  if (s) Fill(s, HeaderRect(header), gBackground);
}

int RedrawDocView(const uint8_t* header) {
  // A script is changing several properties in a row: the control redraws
  // when its batch ends.
  if (header[kEngHdrSuspendDrawing] != 0) return 0;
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
  if (!FE_VisibleArea(doc->prefs.window, r.right - r.left, r.bottom - r.top, &area)) return 1;
  // Zoom is in pixels per millimetre: times 25.4 it is the resolution.
  PixMap pm = nullptr;
  const int status = RenderAreaToPixmap(doc, &pm, &area, 1, doc->prefs.window.zoom * 25.4, 0, 1,
                                        kPixelTypeRGB24);
  if (status != kNoErr) return -1;
  if (!pm) return 1;  // nothing of the drawing in view
  Blit(s, pm, r.left, r.top);
  PM_DisposePixMap(&pm);
  return 1;
}

bool FE_VisibleArea(const WindowPrefs& prefs, int32_t width, int32_t height, FloatBounds* out) {
  if (width <= 0 || height <= 0 || !(prefs.zoom > 0) || !std::isfinite(prefs.zoom)) return false;
  const double z = prefs.zoom;
  // Scroll offsets count from the drawing's corner (fesetup.h).
  const FloatBounds3D& e = prefs.extent;
  const bool corner = e.maxX > e.minX && e.maxY > e.minY && std::isfinite(e.minX) &&
                      std::isfinite(e.minY) && e.minX > kEmptyBoundsMax && e.minY > kEmptyBoundsMax;
  const double x = prefs.scrollX + (corner ? e.minX : 0), y = prefs.scrollY + (corner ? e.minY : 0);
  *out = FloatBounds{float(y - height / z), float(x), float(y), float(x + width / z)};
  return std::isfinite(out->maxX) && std::isfinite(out->maxY);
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
  FE_SetRequestHandler(EngMsgCopyView, CopyViewAsMetafile);
}
