// feviews.cpp: the magnifier and the global view (feviews.h).
#include "engine/frontend/feviews.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/fetrack.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviewmethods.h"
#include "engine/render/offscreen/globalview.h"
#include "engine/render/passes/renderpasses.h"
#include "platform/gdi/pgdidc.h"
#include "platform/input/pinput.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/resource/osresource.h"

namespace {

// The slider's geometry and pictures.
constexpr int32_t kTrackInset = 20, kTrackLeast = 48, kThumbWidth = 14, kThumbHeight = 8,
                  kTrackTolerance = 7, kSliderEnd = 4;
constexpr int32_t kIconLarger = 1063, kIconSmaller = 1064;
// The attach request's slider range, in multiples of the screen scale.
constexpr double kAttachSmallest = 0.125, kAttachLargest = 64;
// The render mode of the magnifier's picture.
constexpr uint32_t kMagnifierRenderFlags = 0xA00;
// The reply of the slider: 72 bytes, the new zoom at 44.
constexpr size_t kSliderReplySize = 72, kSliderReplyZoom = 44;
// The largest side of a window the engine draws into: the rectangles come
// from another process, and each drawing takes off-screen ports of that
// size.
constexpr int32_t kMostWindowSide = 8192;

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }
bool Inside(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The magnifier's and global view's records name their document window
// outside the header: their requests resolve it here, once.
DocumentRecord* LiveDoc(uint32_t docWindow) { return FE_ResolveDocument(docWindow); }

Rect ReadRect(const uint8_t* p) {
  return Rect{ENG_GetI32(p), ENG_GetI32(p + 4), ENG_GetI32(p + 8), ENG_GetI32(p + 12)};
}

// A window rectangle the engine draws into: not empty, not beyond the
// largest side (computed without overflow).
bool UsableWindow(const Rect& r) {
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  return w > 0 && h > 0 && w <= kMostWindowSide && h <= kMostWindowSide;
}

// A port on a window's device context (its pixels are drawn straight into),
// giving the context back when disposed; null without the window's pixels.
GPort NewWindowDCPort(uint32_t window, const Rect& client) {
  if (!UsableWindow(client)) return nullptr;
  PG_DC* dc = PG_GetWindowDC(window);
  if (!dc) return nullptr;
  const Rect r{0, 0, std::max(Height(client), 1), std::max(Width(client), 1)};
  GPort port = nullptr;
  if (OSG_NewDCPort(&port, &r, dc) != kNoErr) {
    PG_ReleaseDC(dc);
    return nullptr;
  }
  OSG_PortRecord(port)->releasesScreenDC = 1;
  return port;
}

void ReleasePort(GPort* port) {
  if (*port) OSG_DisposeDCPort(*port);
  *port = nullptr;
}


// One of the slider's icons centred at x with its top at y.
void DrawSliderIcon(int32_t id, int32_t x, int32_t y) {
  const OSImage* image = nullptr;
  if (OS_LoadIconResource(&image, id) != kNoErr || !image) return;
  const OSG_Icon icon{image->width, image->height, image->pixels};
  OSG_DrawIcon(&icon, x, y);
}

// ---- the magnifier's picture ----------------------------------------------------------

// What one magnifier drawing needs.
struct MagnifierView {
  uint32_t docWindow;
  Rect controlClient;  // the main view's client rectangle
  Rect window;         // the magnifier's client rectangle
  Point pointer;       // in the main view's client coordinates
  float zoom;
  bool slider;
};

// Renders the area around the pointer into the shared off-screen port and
// copies it into the magnifier, right of the slider when it shows. An
// off-screen port that cannot be had skips the render.
void RenderMagnifierContent(DocumentRecord* doc, const MagnifierView& v) {
  const int32_t shift = v.slider ? kSliderStripWidth : 0;
  const Rect content{0, 0, Height(v.window), Width(v.window) - shift};
  GPort off = GetSizedOffscreenPort(content, doc);
  if (!off) return;
  OSG_SetPort(off);
  const uint32_t bg = FE_ViewBackground();
  const PortRGB back{int16_t(bg & 0xFF), int16_t((bg >> 8) & 0xFF), int16_t((bg >> 16) & 0xFF)};
  PortRGB before{};
  OSG_GetBackColor(&before);
  OSG_RGBBackColor(&back);
  OSG_EraseRect(&content);
  const WindowPrefs saved = doc->prefs.window;
  if (Inside(v.controlClient, v.pointer) && saved.zoom > 0 && v.zoom > 0 && std::isfinite(v.zoom)) {
    const WorldMapState map = MAP_GetState();
    const FloatBounds area = RND_GetVisibleArea();
    const FloatPoint world = FE_DeviceToWorld(saved, v.controlClient, v.pointer);
    double cx = 0, cy = 0;
    DOC_ViewCorner(saved, &cx, &cy);
    WindowPrefs p = saved;
    p.zoom = v.zoom;
    p.scrollX = float(world.x - cx - Width(content) / 2.0 / v.zoom);
    p.scrollY = float(world.y - cy + Height(content) / 2.0 / v.zoom);
    SetDocWindowPrefs(doc, &p);
    LoadDocViewGlobals(GetDocumentRecord(v.docWindow));
    FloatBounds visible{};
    if (FE_VisibleArea(p, Width(content), Height(content), &visible)) {
      MAP_SetWorldToDevice(visible.minX, visible.maxY, p.zoom);
      RND_SetVisibleArea(&visible);
      RenderDocument(off, doc, &content, kMagnifierRenderFlags);
    }
    SetDocWindowPrefs(doc, &saved);
    LoadDocViewGlobals(GetDocumentRecord(v.docWindow));
    RND_SetVisibleArea(&area);
    MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
  }
  OSG_RGBBackColor(&before);
  OSG_RestorePort(off);
  const Rect to{0, shift, Height(content), shift + Width(content)};
  OSG_CopyBits(&content, doc->magnifierPort, off, &to, 0);
}

// The slider drawn into the magnifier's strip through an off-screen image.
void SliderIntoMagnifier(DocumentRecord* doc, ZoomSlider* slider, const Rect& window, int32_t pointerY,
                         bool raised) {
  const Rect strip{0, 0, Height(window), kSliderStripWidth};
  GPort image = nullptr;
  if (Height(strip) <= 0 || OSG_NewOffscreenPort(&image, &strip, 50) != kNoErr) return;
  OSG_SetPort(image);
  DrawZoomSlider(slider, strip, pointerY, raised);
  OSG_RestorePort(image);
  OSG_CopyBits(&strip, doc->magnifierPort, image, &strip, 0);
  OSG_DisposePort(image);
}

// ---- the requests ----------------------------------------------------------------------

// 0xF010: the magnifier attached (or detached) with its options; the slider
// drawn at the document's zoom over the fixed range.
int32_t AttachMagnifier(const FE_Request& r) {
  const uint32_t window = ENG_GetU32(r.record), docWindow = ENG_GetU32(r.record + 36);
  const Rect client = ReadRect(r.record + 20);
  DocumentRecord* doc = LiveDoc(docWindow);
  if (!doc) return 0;
  AttachMagnifierWindow(doc, window, client);
  doc->magnifierOptions = ENG_GetI32(r.record + 40);
  if (doc->magnifierPort && (doc->magnifierOptions & kMagnifierSlider)) {
    const double scale = MAP_GetScreenScale();
    ZoomSlider slider{doc->magnifierZoom / scale, kAttachSmallest, kAttachLargest};
    SliderIntoMagnifier(doc, &slider, client, -1, true);
  }
  return 0;
}

// 0xF011: the global view attached (or detached); its picture is made anew
// and the control asked to draw it.
int32_t AttachGlobalView(const FE_Request& r) {
  const uint32_t window = ENG_GetU32(r.record), docWindow = ENG_GetU32(r.record + 36);
  DocumentRecord* doc = LiveDoc(docWindow);
  if (!doc) return 0;
  AttachGlobalViewWindow(doc, window, ReadRect(r.record + 20));
  FE_NotifyGlobalView(docWindow, doc, true);
  return 0;
}

// 0xF012: the magnifier at the record's zoom around its pointer.
int32_t DrawMagnifier(const FE_Request& r) {
  const uint32_t docWindow = ENG_GetU32(r.record + 36);
  DocumentRecord* doc = LiveDoc(docWindow);
  if (!doc || !doc->magnifierPort) return 0;
  MagnifierView v{};
  v.docWindow = docWindow;
  v.controlClient = ReadRect(r.record + 4);
  v.window = ReadRect(r.record + 20);
  if (!UsableWindow(v.window) || !UsableWindow(v.controlClient)) return 0;
  v.window = Rect{0, 0, Height(v.window), Width(v.window)};
  v.pointer = Point{ENG_GetI32(r.record + 44), ENG_GetI32(r.record + 48)};
  v.zoom = ENG_GetF32(r.record + 52);
  v.slider = (ENG_GetI32(r.record + 40) & kMagnifierSlider) != 0;
  OSG_SetPortRect(doc->magnifierPort, &v.window);
  if (std::isfinite(v.zoom) && v.zoom > 0) doc->magnifierZoom = v.zoom;
  v.zoom = doc->magnifierZoom;
  if (v.slider) {
    const double scale = MAP_GetScreenScale();
    ZoomSlider slider{v.zoom / scale, ENG_GetF32(r.record + 56) / scale, ENG_GetF32(r.record + 60) / scale};
    SliderIntoMagnifier(doc, &slider, v.window, -1, true);
  }
  RenderMagnifierContent(doc, v);
  return 0;
}

// The global view's picture with the frame, copied into its window.
void PaintGlobalView(DocumentRecord* doc, const Rect& controlClient, const Rect& window,
                     const GlobalViewPen& pen, Point frameShift) {
  if (!doc || !doc->globalViewPort || !UsableWindow(window) || !UsableWindow(controlClient)) return;
  const Rect size{0, 0, Height(window), Width(window)};
  OSG_SetPortRect(doc->globalViewPort, &size);
  GPort buffer = GetGlobalViewBuffer(doc, size);
  if (!buffer) return;
  Rect frame{};
  if (MapVisibleAreaToGlobalView(doc, controlClient, size, &frame)) {
    frame = Rect{frame.top + frameShift.y, frame.left + frameShift.x, frame.bottom + frameShift.y,
                 frame.right + frameShift.x};
    OSG_SetPort(buffer);
    DrawGlobalViewFrame(pen, frame);
    OSG_RestorePort(buffer);
  }
  OSG_CopyBits(&size, doc->globalViewPort, buffer, &size, 0);
}

GlobalViewPen ReadPen(const uint8_t* width, const uint8_t* color, const uint8_t* style) {
  return GlobalViewPen{PortRGB{int16_t(ENG_GetU16(color) >> 8), int16_t(ENG_GetU16(color + 2) >> 8),
                               int16_t(ENG_GetU16(color + 4) >> 8)},
                       ENG_GetI32(width), *style != 0};
}

// 0xF013.
int32_t DrawGlobalView(const FE_Request& r) {
  const uint32_t docWindow = ENG_GetU32(r.record + 36), window = ENG_GetU32(r.record);
  DocumentRecord* doc = LiveDoc(docWindow);
  const Rect client = ReadRect(r.record + 20);
  if (doc && doc->globalViewPort) {
    PaintGlobalView(doc, ReadRect(r.record + 4), client,
                    ReadPen(r.record + 44, r.record + 48, r.record + 54), Point{0, 0});
  } else if (window && UsableWindow(client)) {
    // Nothing to show: the window's area erased.
    if (GPort port = NewWindowDCPort(window, client)) {
      const Rect all{0, 0, Height(client), Width(client)};
      OSG_SetPort(port);
      OSG_EraseRect(&all);
      OSG_RestorePort(port);
      OSG_DisposeDCPort(port);
    }
  }
  return 0;
}

// 0xF014: the slider dragged while the button is held; the new zoom stored
// and replied.
int32_t MagnifierInput(const FE_Request& r) {
  DocumentRecord* doc = r.doc;
  if (!doc || !doc->magnifierPort) return kEngRequestNothing;
  const uint32_t window = ENG_GetU32(r.record + 72);
  const Point start{ENG_GetI32(r.record + 76), ENG_GetI32(r.record + 80)};
  const Rect client = ReadRect(r.record + 88);
  if (!UsableWindow(client)) return kEngRequestNothing;
  const Rect strip{0, 0, Height(client), kSliderStripWidth};
  Rect track{};
  int32_t centre = 0;
  if (!GetZoomSliderTrack(strip, &track, &centre)) return kEngRequestNothing;
  const Rect near{track.top - kTrackTolerance, track.left - kTrackTolerance,
                  track.bottom + kTrackTolerance, track.right + kTrackTolerance};
  if (!Inside(near, start)) return kEngRequestNothing;
  const double scale = MAP_GetScreenScale();
  ZoomSlider slider{doc->magnifierZoom / scale, ENG_GetF32(r.record + 112) / scale,
                    ENG_GetF32(r.record + 116) / scale};
  const Rect pinTo{track.top, track.left, track.bottom + 1, track.right};
  Point p = start;
  int32_t lastY = start.y;
  SliderIntoMagnifier(doc, &slider, client, std::clamp(start.y, track.top, track.bottom), false);
  while (FE_PollDrag(window, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, pinTo);
    if (p.y == lastY) continue;
    lastY = p.y;
    SliderIntoMagnifier(doc, &slider, client, p.y, false);
  }
  p = FE_PinPoint(p, pinTo);
  SliderIntoMagnifier(doc, &slider, client, p.y, true);
  doc->magnifierZoom = float(slider.value * scale);
  uint8_t reply[kSliderReplySize] = {};
  ENG_PutF32(reply + kSliderReplyZoom, doc->magnifierZoom);
  OS_SetSharedMemory(reply, int32_t(kSliderReplySize));
  return 1;
}

// The view frame of an input record's global view; false when none.
bool InputFrame(const FE_Request& r, Rect* frame) {
  const Rect window = ReadRect(r.record + 88);
  if (!UsableWindow(window) || !UsableWindow(r.header.client)) return false;
  const Rect size{0, 0, Height(window), Width(window)};
  return MapVisibleAreaToGlobalView(r.doc, r.header.client, size, frame);
}

// 0xF016: the frame dragged; the main view follows and is fitted to the
// frame's area after the release.
int32_t GlobalViewInput(const FE_Request& r) {
  const uint32_t docWindow = r.header.docWindow;
  DocumentRecord* doc = r.doc;
  if (!doc) return kEngRequestNothing;
  const uint32_t window = ENG_GetU32(r.record + 72);
  const Point start{ENG_GetI32(r.record + 76), ENG_GetI32(r.record + 80)};
  const Rect gvClient = ReadRect(r.record + 88);
  if (!UsableWindow(gvClient)) return 0;
  const Rect size{0, 0, Height(gvClient), Width(gvClient)};
  const Rect& client = r.header.client;
  Rect frame{};
  if (!InputFrame(r, &frame) || !Inside(frame, start) || !(PIN_GetButtons() & PIN_BUTTON_LEFT)) return 0;
  const WindowPrefs saved = doc->prefs.window;
  const double z = saved.zoom;
  const int32_t fw = std::max(Width(frame), 1), fh = std::max(Height(frame), 1);
  const double factor = (double(Width(client)) / fw + double(Height(client)) / fh) / (2 * z);
  const GlobalViewPen pen = ReadPen(r.record + 108, r.record + 112, r.record + 118);
  Point p = start, last = start;
  while (FE_PollDrag(window, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, size);
    if (p.x == last.x && p.y == last.y) continue;
    last = p;
    // The picture stays; the frame moves with the pointer and the main
    // view's offsets follow without a render.
    doc->prefs.window = saved;
    PaintGlobalView(doc, client, gvClient, pen, Point{p.x - start.x, p.y - start.y});
    doc->prefs.window.scrollX = float(saved.scrollX + (p.x - start.x) * factor);
    doc->prefs.window.scrollY = float(saved.scrollY - (p.y - start.y) * factor);
  }
  p = FE_PinPoint(p, size);
  doc->prefs.window = saved;
  if (p.x == start.x && p.y == start.y) return 0;
  // The world rectangle the moved frame stands for.
  FloatBounds page{};
  double y0 = 0, x0 = 0, fz = 0;
  if (!FitPageToRect(&page, size, &y0, &x0, saved, &fz) || !(fz > 0)) return 0;
  double cx = 0, cy = 0;
  DOC_ViewCorner(saved, &cx, &cy);
  const int32_t dx = p.x - start.x, dy = p.y - start.y;
  const FloatBounds area{float(cy + y0 - (frame.bottom + dy) / fz), float(cx + x0 + (frame.left + dx) / fz),
                         float(cy + y0 - (frame.top + dy) / fz), float(cx + x0 + (frame.right + dx) / fz)};
  WindowPrefs fitted = saved;
  if (!FE_FitViewToRect(&fitted, Width(client), Height(client), area, false)) return 0;
  SetDocWindowPrefs(doc, &fitted);
  LoadDocViewGlobals(doc);
  doc->cacheValid = 0;
  RenderViewCache(r.header, doc);
  PostDocRedraw(docWindow, doc, true);
  FE_ReplyViewOffset(r.header);
  return kGlobalViewMoved;
}

// 0xF017: whether the point lies inside the view frame.
int32_t GlobalViewHitTest(const FE_Request& r) {
  if (!r.doc) return kEngRequestNothing;
  Rect frame{};
  const Point p{ENG_GetI32(r.record + 76), ENG_GetI32(r.record + 80)};
  return InputFrame(r, &frame) && Inside(frame, p) ? kEngRequestDone : kEngRequestNothing;
}

}  // namespace

// ---- the slider ------------------------------------------------------------------------

bool GetZoomSliderTrack(const Rect& strip, Rect* track, int32_t* centreX) {
  if (Height(strip) <= kTrackLeast) return false;
  *centreX = strip.left + Width(strip) / 2;
  *track = Rect{strip.top + kTrackInset, *centreX - 1, strip.bottom - kTrackInset, *centreX + 1};
  return true;
}

double ZoomSliderValueAt(const ZoomSlider& s, const Rect& track, int32_t y) {
  const int32_t h = Height(track);
  if (h <= 0 || y >= track.bottom - kSliderEnd) return s.smallest;
  if (y <= track.top + kSliderEnd) return s.largest;
  return s.smallest + (s.largest - s.smallest) / h * (track.bottom - y);
}

int32_t ZoomSliderThumbY(const ZoomSlider& s, const Rect& track) {
  const double range = s.largest - s.smallest;
  if (!(range > 0)) return track.bottom;
  const double y = track.bottom - std::lround(Height(track) / range * (s.value - s.smallest));
  return int32_t(std::clamp<double>(y, track.top, track.bottom));
}

void DrawZoomSlider(ZoomSlider* slider, const Rect& strip, int32_t pointerY, bool raised) {
  // The frames fill with the button face colour.
  OSG_Draw3DFrame(&strip, true);
  Rect track{};
  int32_t centre = 0;
  if (!GetZoomSliderTrack(strip, &track, &centre)) {
    OSG_PenNormal();
    return;
  }
  OSG_DrawInsetFrame(&track);
  DrawSliderIcon(kIconLarger, centre - 8, strip.top + 2);
  DrawSliderIcon(kIconSmaller, centre - 8, strip.bottom - 18);
  int32_t y = 0;
  if (pointerY != -1) {
    slider->value = ZoomSliderValueAt(*slider, track, pointerY);
    y = std::clamp(pointerY, track.top, track.bottom);
  } else {
    y = ZoomSliderThumbY(*slider, track);
  }
  const Rect thumb{y - kThumbHeight / 2, centre - kThumbWidth / 2, y + kThumbHeight / 2, centre + kThumbWidth / 2};
  OSG_Draw3DFrame(&thumb, raised);
  OSG_PenNormal();
}

// ---- ports and windows ------------------------------------------------------------------

GPort GetSizedOffscreenPort(const Rect& device, DocumentRecord* doc) {
  const Rect size{0, 0, Height(device), Width(device)};
  if (!doc || Width(size) <= 0 || Height(size) <= 0) return nullptr;
  if (doc->offscreenPort) {
    Rect have{};
    OSG_GetPortRect(doc->offscreenPort, &have);
    if (Width(have) == Width(size) && Height(have) == Height(size)) return doc->offscreenPort;
    OSG_DisposePort(doc->offscreenPort);
    doc->offscreenPort = nullptr;
  }
  GPort port = nullptr;
  if (OSG_NewOffscreenPort(&port, &size, 50) != kNoErr) return nullptr;
  doc->offscreenPort = port;
  return port;
}

bool AttachMagnifierWindow(DocumentRecord* doc, uint32_t window, const Rect& client) {
  if (!doc) return false;
  FE_ReleaseMagnifierPort(doc);
  doc->magnifierWindow = window;
  if (!window) return true;
  doc->magnifierPort = NewWindowDCPort(window, client);
  return doc->magnifierPort != nullptr;
}

bool AttachGlobalViewWindow(DocumentRecord* doc, uint32_t window, const Rect& client) {
  if (!doc) return false;
  FE_ReleaseGlobalViewPort(doc);
  doc->globalViewWindow = window;
  if (!window) return true;
  doc->globalViewPort = NewWindowDCPort(window, client);
  return doc->globalViewPort != nullptr;
}

bool UpdateMagnifier(uint32_t docWindow, DocumentRecord* doc, Point pointer) {
  const EngRequestHeader* h = GetDocChannelHeader(docWindow);
  if (!doc || !h || !doc->magnifierWindow || !doc->magnifierPort) return false;
  MagnifierView v{};
  v.docWindow = docWindow;
  v.controlClient = h->client;
  OSG_GetPortRect(doc->magnifierPort, &v.window);
  v.pointer = pointer;
  v.zoom = doc->magnifierZoom;
  v.slider = (doc->magnifierOptions & kMagnifierSlider) != 0;
  const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT);
  if (front != docWindow) Win_SelectWindow(docWindow);
  RenderMagnifierContent(doc, v);
  if (front && front != docWindow && Win_WindowExists(front)) Win_SelectWindow(front);
  return true;
}

std::span<const FE_RequestEntry> FE_ViewWindowRequests() {
  static constexpr FE_RequestEntry kTable[] = {
      {EngMsgAttachMagnifier, AttachMagnifier},
      {EngMsgAttachGlobalView, AttachGlobalView},
      {EngMsgDrawMagnifier, DrawMagnifier},
      {EngMsgDrawGlobalView, DrawGlobalView},
      {EngMsgMagnifierInput, MagnifierInput},
      {EngMsgGlobalViewInput, GlobalViewInput},
      {EngMsgGlobalViewHitTest, GlobalViewHitTest},
  };
  return kTable;
}

void FE_ReleaseMagnifierPort(DocumentRecord* doc) { ReleasePort(&doc->magnifierPort); }
void FE_ReleaseGlobalViewPort(DocumentRecord* doc) { ReleasePort(&doc->globalViewPort); }
