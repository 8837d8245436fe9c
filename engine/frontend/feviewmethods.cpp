// feviewmethods.cpp: the view methods and the fitting of the view to a
// rectangle (feviewmethods.h).
#include "engine/frontend/feviewmethods.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/fetoolwords.h"
#include "engine/frontend/feview.h"
#include "qor_common/gdi/geometry/worldmap.h"

namespace {

bool Finite(double v) { return std::isfinite(v); }

// Makes the world point (x, top) the client area's top-left corner at the
// preferences' zoom: the scroll offsets count from the drawing's corner,
// which the visible area of one pixel tells.
void PlaceTopLeft(WindowPrefs* prefs, double x, double top) {
  FloatBounds one{};
  const float sx = prefs->scrollX, sy = prefs->scrollY;
  double cornerX = 0, cornerY = 0;
  if (FE_VisibleArea(*prefs, 1, 1, &one)) {
    cornerX = double(one.minX) - sx;
    cornerY = double(one.maxY) - sy;
  }
  prefs->scrollX = float(x - cornerX);
  prefs->scrollY = float(top - cornerY);
}

bool Usable(const FloatBounds& r, int32_t w, int32_t h) {
  return w > 0 && h > 0 && Finite(r.minX) && Finite(r.maxX) && Finite(r.minY) && Finite(r.maxY) &&
         r.maxX - r.minX > 0.0001f && r.maxY - r.minY > 0.0001f;
}

// The live document of a call and its window preferences.
DocumentRecord* ViewDocument(FE_MethodCall* call) { return FE_CallDocument(call); }

// After the view changed: the view globals loaded, the cache rendered and
// a redraw posted.
void ViewChanged(FE_MethodCall* call) {
  const uint32_t w = call->header.docWindow;
  DocumentRecord* doc = FE_CallDocument(call);
  LoadDocViewGlobals(doc);
  if (doc) doc->cacheValid = 0;
  if (call->header.suspendDrawing == 0) {
    RenderViewCache(call->header, doc);
    PostDocRedraw(w, doc, false);
  }
  FE_NotifyGlobalView(w, doc, false);
}

// Method 3.
int32_t GetViewOffset(FE_MethodCall* call) {
  DocumentRecord* doc = ViewDocument(call);
  if (!doc) return kEngMethodNothing;
  ENG_PutF32(call->block + kEngFieldR, doc->prefs.window.scrollX);
  ENG_PutF32(call->block + kEngFieldR + 4, doc->prefs.window.scrollY);
  ENG_PutF32(call->block + kEngFieldR + 8, doc->prefs.window.zoom);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 4: the zoom clamped into the limits. Values that are no numbers,
// or a zoom that is not positive, change nothing.
int32_t SetViewOffset(FE_MethodCall* call) {
  DocumentRecord* doc = ViewDocument(call);
  if (!doc) return kEngMethodNothing;
  const float x = ENG_GetF32(call->block + kEngFieldR), y = ENG_GetF32(call->block + kEngFieldR + 4);
  float zoom = ENG_GetF32(call->block + kEngFieldR + 8);
  if (!Finite(x) || !Finite(y) || !Finite(zoom) || zoom <= 0) return kEngMethodNothing;
  float lo = 0, hi = 0;
  FE_GetZoomLimits(&lo, &hi);
  zoom = std::clamp(zoom, lo, hi);
  if (!(zoom > 0)) return kEngMethodNothing;
  doc->prefs.window.scrollX = x;
  doc->prefs.window.scrollY = y;
  doc->prefs.window.zoom = zoom;
  ViewChanged(call);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 5.
int32_t GetExtent(FE_MethodCall* call) {
  DocumentRecord* doc = ViewDocument(call);
  if (!doc) return kEngMethodNothing;
  ENG_PutF32(call->block + kEngFieldR, doc->prefs.window.extentX);
  ENG_PutF32(call->block + kEngFieldR + 4, doc->prefs.window.extentY);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 6: the hotspot display word, sign-extended, without its internal bit 0.
int32_t GetDisplayFlags(FE_MethodCall* call) {
  DocumentRecord* doc = ViewDocument(call);
  if (!doc) return kEngMethodNothing;
  return FE_ReplyInt(call, static_cast<int32_t>(static_cast<int8_t>(doc->prefs.window.hotspotDisplay)) & ~1);
}

// Method 7: bits 2 and 4 of the word set or cleared as the value says.
int32_t ShowObjects(FE_MethodCall* call) {
  DocumentRecord* doc = ViewDocument(call);
  if (!doc) return kEngMethodNothing;
  const int32_t v = ENG_GetI32(call->block + kEngFieldR);
  uint8_t& word = doc->prefs.window.hotspotDisplay;
  word = static_cast<uint8_t>((word & ~0x6) | (v & 0x6));
  const uint32_t w = call->header.docWindow;
  LoadDocViewGlobals(doc);
  FE_DropGlobalViewImage(doc);
  if (call->header.suspendDrawing == 0) PostDocRedraw(w, doc, true);
  FE_NotifyGlobalView(w, doc, true);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// Method 9: the zoom limits of every document, in percent of the screen's
// scale; needs no document.
int32_t SetZoomRange(FE_MethodCall* call) {
  const float lo = ENG_GetF32(call->block + kEngFieldR), hi = ENG_GetF32(call->block + kEngFieldR + 4);
  if (!(lo > 0) || !(hi > lo) || !Finite(hi)) return kEngMethodNothing;
  const double screen = MAP_GetScreenScale();
  FE_SetZoomLimits(float(lo / 100.0 * screen), float(hi / 100.0 * screen));
  return kEngMethodDone;
}

// Method 58: the tool bar set up from the header's words, the redlining
// layout adapted, a redraw posted; the reply block carries the words.
int32_t ConfigTools(FE_MethodCall* call) {
  if (!FE_CallLive(call)) return kEngMethodNothing;
  ConfigureToolbar(&call->header, FE_CallDocument(call), true);
  ToggleRedliningTools(&call->header, false);
  FE_RedrawAfterChange(call);
  WriteReplyBlock(call);
  return kEngMethodDone;
}

// "%f %f %f %f" (left, top, right, bottom); false when B does not begin
// with a number.
bool ParseRect(const std::u16string& text, FloatBounds* out) {
  std::string narrow;
  for (char16_t c : text.substr(0, 256)) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  const char* p = narrow.c_str();
  double v[4];
  for (double& d : v) {
    char* end = nullptr;
    d = std::strtod(p, &end);
    if (end == p || !Finite(d)) return false;
    p = end;
  }
  *out = FloatBounds{float(std::min(v[1], v[3])), float(std::min(v[0], v[2])),
                     float(std::max(v[1], v[3])), float(std::max(v[0], v[2]))};
  return true;
}

// Method 100.
int32_t ZoomToRect(FE_MethodCall* call) {
  DocumentRecord* doc = ViewDocument(call);
  if (!doc) return kEngMethodNothing;
  const int32_t kind = ENG_GetI32(call->block + kEngFieldR);
  FloatBounds rect{};
  const bool given = ParseRect(FE_CallText(call, kEngFieldB), &rect);
  if (!given && kind <= 0) return kEngMethodDone;
  if (!given) rect = FloatBounds{0, 0, doc->prefs.window.extentY, doc->prefs.window.extentX};
  const Rect& c = call->header.client;
  if (FE_ZoomToRect(&doc->prefs.window, c.right - c.left, c.bottom - c.top, rect, kind)) {
    ViewChanged(call);
    PostDocRedraw(call->header.docWindow, doc, true);
  }
  return kEngMethodDone;
}

}  // namespace

bool FE_FitViewToRect(WindowPrefs* prefs, int32_t clientWidth, int32_t clientHeight,
                      const FloatBounds& rect, bool anchored) {
  if (!prefs || !Usable(rect, clientWidth, clientHeight)) return false;
  const double w = double(rect.maxX) - rect.minX, h = double(rect.maxY) - rect.minY;
  // The rectangle spans the pixels 0 to width - 1, as the first view's fit
  // does (FE_FitView): its far edges are points on the last pixels, not on
  // the ones past them, where a frame's right and bottom lines were cut off.
  const double spanX = clientWidth > 1 ? clientWidth - 1 : clientWidth;
  const double spanY = clientHeight > 1 ? clientHeight - 1 : clientHeight;
  const double zx = spanX / w, zy = spanY / h;
  double zoom = std::min(zx, zy);
  float lo = 0, hi = 0;
  FE_GetZoomLimits(&lo, &hi);
  bool clamped = false;
  if (zoom < lo) zoom = lo, clamped = true;
  if (zoom > hi) zoom = hi, clamped = true;
  if (!(zoom > 0) || !Finite(zoom)) return false;
  prefs->zoom = float(zoom);
  const double vw = clientWidth / zoom, vh = clientHeight / zoom;
  const double cx = (double(rect.minX) + rect.maxX) / 2, cy = (double(rect.minY) + rect.maxY) / 2;
  double x = cx - vw / 2, top = cy + vh / 2;
  if (anchored && !clamped) {
    x = rect.minX;
    top = rect.maxY;
  }
  PlaceTopLeft(prefs, x, top);
  return true;
}

bool FE_ZoomToRect(WindowPrefs* prefs, int32_t clientWidth, int32_t clientHeight,
                   const FloatBounds& rect, int32_t kind) {
  if (!prefs || !Usable(rect, clientWidth, clientHeight)) return false;
  const double w = double(rect.maxX) - rect.minX, h = double(rect.maxY) - rect.minY;
  const double zx = clientWidth / w, zy = clientHeight / h;
  const bool fill = kind > 0 && (kind & 4);
  const double zoom = fill ? std::max(zx, zy) : std::min(zx, zy);
  if (!(zoom > 0) || !Finite(zoom)) return false;
  prefs->zoom = float(zoom);
  const double vw = clientWidth / zoom, vh = clientHeight / zoom;
  const int32_t horizontal = kind > 0 ? (kind & 0xF00) : 0, vertical = kind > 0 ? (kind & 0xF0) : 0;
  // Both axes are placed: the one the rectangle spans exactly comes out the
  // same whichever way it is aligned.
  const double x = horizontal == 0x100   ? rect.minX
                   : horizontal == 0x400 ? rect.maxX - vw
                                         : (double(rect.minX) + rect.maxX) / 2 - vw / 2;
  const double top = vertical == 0x10   ? rect.maxY
                     : vertical == 0x40 ? rect.minY + vh
                                        : (double(rect.minY) + rect.maxY) / 2 + vh / 2;
  PlaceTopLeft(prefs, x, top);
  return true;
}

void FE_ReplyViewOffset(const EngRequestHeader& header) {
  DocumentRecord* doc = FE_ResolveDocument(header.docWindow);
  if (!doc && !FE_IsLiveDocument(header.docWindow)) return;
  std::vector<uint8_t> block(kEngMethodBlockSize, 0);
  EngRequestHeader h = header;
  h.kind = EngKindMethod;
  h.recordSize = kEngMethodBlockSize;
  ENG_EncodeHeader(h, block.data());
  ENG_PutI32(block.data() + kEngMethodCode, EngMethodGetViewOffset);
  FE_MethodCall call{EngMethodGetViewOffset, h, block.data(), doc};
  GetViewOffset(&call);
}

std::span<const FE_MethodEntry> FE_ViewMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodGetViewOffset, GetViewOffset},
      {EngMethodSetViewOffset, SetViewOffset},
      {EngMethodGetExtent, GetExtent},
      {EngMethodGetDisplayFlags, GetDisplayFlags},
      {EngMethodShowObjects, ShowObjects},
      {EngMethodSetZoomRange, SetZoomRange},
      {EngMethodConfigTools, ConfigTools},
      {EngMethodZoomToRect, ZoomToRect},
  };
  return kTable;
}
