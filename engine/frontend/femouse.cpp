// femouse.cpp: the mouse requests of the control's window and the tools
// they drive there (femouse.h).
#include "engine/frontend/femouse.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feprint.h"
#include "engine/frontend/ferotate.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/fetoolbar.h"
#include "engine/frontend/fetrack.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviewmethods.h"
#include "engine/frontend/feviewmouse.h"
#include "engine/animation/animplayer.h"
#include "engine/links/views/doc3dview.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/render/device/renderdevice.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/views/linkfollow.h"
#include "engine/links/targets/linktarget.h"
#include "platform/window/pwindow.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// Tool bits of the current-tool word (the redlining bit aside).
constexpr uint32_t kBitHand = 0x1, kBitZoomIn = 0x2, kBitZoomOut = 0x4, kBitMarker = 0x200,
                   kBitNote = 0x400, kBitDelete = 0x800, kBitCircle = 0x40000,
                   kBitRectangle = 0x80000, kBitLine = 0x100000, kBit3DRotate = 0x1000000;
constexpr uint32_t kRedliningBit = 0x100, kBitPrint = 0x10;
// The click request being served: the tool bar's Print button prints with
// the settings its record carries.
const FE_Request* gClickRecord = nullptr;
constexpr uint32_t kDrawingTools = kBitMarker | kBitCircle | kBitRectangle | kBitLine;
constexpr double kMostTimesScreen = 64;

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }
bool Inside(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// For the window-keyed entry forms only: below them the record is passed.
DocumentRecord* LiveDoc(uint32_t docWindow) { return FE_ResolveDocument(docWindow); }

bool UsableZoom(double z) { return z > 0 && std::isfinite(z); }

double MostZoom() { return kMostTimesScreen * MAP_GetScreenScale(); }

// The view's mapping for the client rectangle made current, so that pick
// tolerances in pixels mean what the picture shows.
void LoadMapping(const WindowPrefs& prefs, const Rect& client) {
  FloatBounds area{};
  if (FE_VisibleArea(prefs, Width(client), Height(client), &area))
    MAP_SetWorldToDevice(area.minX, area.maxY, prefs.zoom);
}

// Stores the preferences' change: made current for the document's drawing.
void Commit(uint32_t docWindow, DocumentRecord* doc) {
  if (DOC_IsCurrentRecord(doc) || !DOC_CurrentDocument()) LoadDocViewGlobals(doc);
  // The global view moves its frame over the picture it keeps.
  FE_NotifyGlobalView(docWindow, doc, false);
}

// The method-3 reply, so that the control caches the view.
void ReplyView(const EngRequestHeader& header) { FE_ReplyViewOffset(header); }

// The default action of a click: a redlining object is dragged
// (kClickMarkupChanged), else a hotspot link is followed (12), else nothing
// (0).
int32_t DefaultClick(const EngRequestHeader& h, DocumentRecord* doc, Point p) {
  const FE_RedliningTools* red = FE_GetRedliningTools();
  if (GrObjectHandle obj = red->objectAt(h.docWindow, p)) {
    red->drag(h.docWindow, obj, p);
    return kClickMarkupChanged;
  }
  if (FollowHotspotInControl(h.docWindow, doc, h.client, p)) return kClickLinkFollowed;
  return 0;
}

// Whether a press with the hand or a zoom tool is a drag rather than a
// click: the pointer goes more than the band's minimum away from where it
// was pressed (while the button is held, or by the time it came up). A drag
// is the tool's whatever it starts on, so that a drawing full of parts can
// still be panned and banded; only a click on a part is the part's (its
// link followed). The tool's own drag goes on from here while the button is
// still held.
bool PressBecomesDrag(const EngRequestHeader& h, Point start) {
  const auto away = [start](Point p) {
    return std::abs(p.x - start.x) > kBandMinimum || std::abs(p.y - start.y) > kBandMinimum;
  };
  Point p = start;
  while (FE_PollDrag(h.controlWindow, FE_Button::kLeft, &p))
    if (away(p)) return true;
  return away(p);
}

// The rubber band from start while the left button is held, drawn through
// the feedback when it is open: each move takes the old band off (drawing
// it again inverts it back) and draws the new one. The pointer at release,
// pinned into the client rectangle.
Point FollowBand(FE_Feedback* band, const EngRequestHeader& header, Point start, const Rect& client) {
  const bool drawing = band->device != nullptr;
  Point last = start, p = start;
  bool shown = false;
  while (FE_PollDrag(header.controlWindow, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, client);
    if (p.x == last.x && p.y == last.y) continue;
    if (drawing) {
      if (shown) FE_FeedbackRect(band, start, last);
      FE_FeedbackRect(band, start, p);
      FE_FeedbackShow(band);
      shown = true;
    }
    last = p;
  }
  p = FE_PinPoint(p, client);
  if (drawing) {
    if (shown) FE_FeedbackRect(band, start, last);
    // A band that could not be drawn or taken off may be left on the
    // picture: the view is drawn again.
    if (FE_EndFeedback(band) != 0) PostDocRedraw(header.docWindow, FE_ResolveDocument(header.docWindow), false);
  }
  return p;
}

// The band over the control's window.
Point TrackBand(const EngRequestHeader& header, Point start, const Rect& client) {
  bool made = false;
  GPort port = FE_OpenControlPort(header, &made);
  FE_Feedback band;
  if (port) FE_BeginFeedback(&band, port);
  const Point p = FollowBand(&band, header, start, client);
  if (port) FE_CloseControlPort(port, made);
  return p;
}

// The band over the view window's OpenGL frame, in the document's view.
Point TrackBandInView(DocumentRecord* doc, const EngRequestHeader& header, Point start) {
  LoadMapping(doc->prefs.window, header.client);
  FE_Feedback band;
  FE_BeginGLFeedback(&band, doc->glPort);
  return FollowBand(&band, header, start, header.client);
}

// Shows a picture that covers every place the hand can drag the view to
// from start, moved by the drag (dx, dy), in the view window's OpenGL
// frame: the picture is twice the client size (w x h), and before the drag
// its pixel (w, h) lies on the start point. False, the frame left as it
// was, when the device could not draw it all.
bool ShowPanPicture(DocumentRecord* doc, const EngRequestHeader& h, GPort picture, Point start,
                    int32_t dx, int32_t dy) {
  GLDeviceOptions options;
  options.draws2D = true;
  int status = 0;
  RenderDevice* dev = RDV_OpenGLDevice(doc->glPort, &options, &status);
  if (!dev) return false;
  Rect port{};
  OSG_GetPortRect(doc->glPort, &port);
  LoadMapping(doc->prefs.window, h.client);
  DeviceGroup overlay;
  MAP_RectToWorldBounds(&overlay.area, &port);
  const uint32_t bg = FE_ViewBackground();
  const PortRGB back{int16_t(bg & 0xFF), int16_t((bg >> 8) & 0xFF), int16_t((bg >> 16) & 0xFF)};
  dev->erase(dev, &back, nullptr);
  dev->beginGroup(dev, &overlay);
  const int32_t w = Width(h.client), ht = Height(h.client);
  // The picture's pixel (w - start.x - dx, h - start.y - dy) goes on the
  // frame's corner.
  Rect placed{};
  placed.left = port.left - (w - start.x - dx);
  placed.top = port.top - (ht - start.y - dy);
  placed.right = placed.left + 2 * w;
  placed.bottom = placed.top + 2 * ht;
  FloatBounds area;
  MAP_RectToWorldBounds(&area, &placed);
  DeviceImage image;
  image.port = picture;
  image.placed = true;
  image.at = Point{placed.left, placed.top};
  dev->image(dev, &image, &area);
  dev->endGroup(dev);
  const bool drawn = dev->failed == 0;
  if (drawn) dev->present(dev);
  RDV_Close(dev);
  return drawn;
}

// The picture goes with the OpenGL context its render may have given it.
void DisposePanPicture(GPort* picture) {
  if (!*picture) return;
  if (OGL_PortHasContext(*picture)) OGL_DisposePortContext(*picture);
  OSG_DisposePort(*picture);
  *picture = nullptr;
}

// The hand in the view window: on the first move a picture of twice the
// client size is rendered once, with the view moved so that it covers every
// place the pinned pointer can drag the view to; each move then shows it
// moved by the drag, never rendering again. The pointer at release, pinned
// into the client rectangle.
Point PanInView(DocumentRecord* doc, const EngRequestHeader& h, Point start) {
  GPort picture = nullptr;
  bool tried = false;
  Point p = start, last = start;
  while (FE_PollDrag(h.controlWindow, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, h.client);
    if (p.x == last.x && p.y == last.y) continue;
    last = p;
    if (!tried) {
      tried = true;
      const int32_t w = Width(h.client), ht = Height(h.client);
      const Rect size{0, 0, 2 * ht, 2 * w};
      if (OSG_NewOffscreenPort(&picture, &size, 50) != kNoErr) picture = nullptr;
      if (picture && UsableZoom(doc->prefs.window.zoom)) {
        WindowPrefs& prefs = doc->prefs.window;
        const WindowPrefs kept = prefs;
        // The picture's top-left pixel shows what lies w, h pixels above
        // and left of the start point.
        prefs.scrollX = float(prefs.scrollX - (w - (start.x - h.client.left)) / double(prefs.zoom));
        prefs.scrollY = float(prefs.scrollY + (ht - (start.y - h.client.top)) / double(prefs.zoom));
        const bool drawn = RenderViewToPort(picture, h) == 1;
        prefs = kept;
        if (!drawn) DisposePanPicture(&picture);
      }
    }
    // Without a picture the view moves when the button comes up.
    if (picture && !ShowPanPicture(doc, h, picture, start, p.x - start.x, p.y - start.y))
      DisposePanPicture(&picture);
  }
  DisposePanPicture(&picture);
  return FE_PinPoint(p, h.client);
}

// Zooms so that the band from a to b fills the client rectangle (the
// smaller of the two ratios, at most 64 times the screen scale), its centre
// at the view's centre.
void ZoomToBand(uint32_t docWindow, DocumentRecord* doc, const Rect& client, Point a, Point b) {
  if (!doc) return;
  WindowPrefs& prefs = doc->prefs.window;
  if (!UsableZoom(prefs.zoom)) return;
  const int32_t w = std::abs(b.x - a.x), h = std::abs(b.y - a.y);
  const FloatPoint centre = FE_DeviceToWorld(prefs, client, Point{(a.x + b.x) / 2, (a.y + b.y) / 2});
  const double factor =
      std::min(double(Height(client)) / std::max(h, 1), double(Width(client)) / std::max(w, 1));
  const double zoom = std::min(prefs.zoom * factor, MostZoom());
  if (!UsableZoom(zoom)) return;
  prefs.zoom = float(zoom);
  const Point middle{client.left + Width(client) / 2, client.top + Height(client) / 2};
  FE_KeepWorldAt(&prefs, client, middle, centre);
  Commit(docWindow, doc);
}

// Moves the view with a drag of (dx, dy) pixels: the picture follows the
// pointer. False when nothing moved.
bool MoveViewBy(uint32_t docWindow, DocumentRecord* doc, int32_t dx, int32_t dy) {
  if (!doc || (dx == 0 && dy == 0)) return false;
  WindowPrefs& prefs = doc->prefs.window;
  if (!UsableZoom(prefs.zoom)) return false;
  prefs.scrollX = float(prefs.scrollX - dx / double(prefs.zoom));
  prefs.scrollY = float(prefs.scrollY + dy / double(prefs.zoom));
  Commit(docWindow, doc);
  return true;
}

}  // namespace

// ---- objects under the pointer ---------------------------------------------------------

namespace {

// Whether the document's animations move objects now: the parts are then
// not where a still picture of them would find them, and the hotspot
// picker answers instead.
bool AnimationsRunning(const DocumentRecord* doc) {
  Handle player = doc->animationPlayer;
  return player && (AnimPlayerOf(player)->flags & (kPlayerTransformsRun | kPlayerSpatialRun));
}

// The part of a 3-D model under the device point, as the picture shows it
// (the nearest mesh, picked by OpenGL), taken up through its parents (never
// past a layer) to the first that carries object information (with
// hotspotsOnly, the first hotspot): a mesh itself seldom has any, the
// part it belongs to does. Null over empty space, in a document without
// 3-D groups, and where no owner qualifies. The mapping of the client
// rectangle must be current.
GrObjectHandle ModelPartUnder(DocumentRecord* doc, const Rect& client, Point device, bool hotspotsOnly) {
  if (AnimationsRunning(doc)) return nullptr;
  GrObjectHandle hit = LK_PickObject3D(doc, Point{device.x - client.left, device.y - client.top});
  for (GrObjectHandle o = hit; o && OBJ_Type(o) != GROBJ_LAYER; o = OBJ_Header(o)->parent) {
    Handle info = OBJ_Info(o);
    if (info && (!hotspotsOnly || (INFO_Header(info)->hotspotFlags & kHotspotFlag))) return o;
  }
  return nullptr;
}

}  // namespace

GrObjectHandle FE_ObjectUnder(DocumentRecord* doc, const Rect& client, Point device,
                              bool hotspotsOnly) {
  if (!doc) return nullptr;
  const WindowPrefs& prefs = doc->prefs.window;
  if (!UsableZoom(prefs.zoom)) return nullptr;
  LoadMapping(prefs, client);
  ObjDocumentScope scope(doc);
  // Meshes have no outline the hotspot picker could test: the parts of a
  // model come first, then the drawing's 2-D objects.
  if (GrObjectHandle part = ModelPartUnder(doc, client, device, hotspotsOnly)) return part;
  const FloatPoint world = FE_DeviceToWorld(prefs, client, device);
  bool withRegion = false;
  return FindHotspotAt(doc, world, hotspotsOnly, &withRegion);
}

GrObjectHandle FE_ObjectUnder(DocumentRecord* doc, const Rect& client, Point device) {
  return FE_ObjectUnder(doc, client, device, FE_GetPrefs()->objectBehavior == 1);
}

void FE_ReportObject(const EngRequestHeader& header, GrObjectHandle obj, Point device) {
  FE_ReportObject(header, LiveDoc(header.docWindow), obj, device);
}

void FE_ReportObject(const EngRequestHeader& header, DocumentRecord* doc, GrObjectHandle obj, Point device) {
  Handle info = obj ? OBJ_Info(obj) : nullptr;
  if (!doc || !info) return;
  char16_t id[256] = {}, name[256] = {};
  GetObjectInfoId(id, info, 255);
  GetObjectInfoName(name, info, 255);
  size_t idUnits = 0, nameUnits = 0;
  while (id[idUnits]) ++idUnits;
  while (name[nameUnits]) ++nameUnits;
  const FE_HitObject hit{id, idUnits, name, nameUnits, CountObjectInfoLinks(info),
                         uint32_t(INFO_Header(info)->hotspotFlags) |
                             (OBJ_Type(obj) == GROBJ_CALLOUT ? 0x80u : 0u)};
  const FloatPoint world = FE_DeviceToWorld(doc->prefs.window, header.client, device);
  WriteHitRecord(&hit, &header, float(world.x + doc->originX), float(world.y + doc->originY));
}

// ---- the view's geometry --------------------------------------------------------------

FloatPoint FE_DeviceToWorld(const WindowPrefs& prefs, const Rect& client, Point device) {
  double cx = 0, cy = 0;
  DOC_ViewCorner(prefs, &cx, &cy);
  const double z = prefs.zoom;
  return FloatPoint{float(cx + prefs.scrollX + (device.x - client.left) / z),
                    float(cy + prefs.scrollY - (device.y - client.top) / z)};
}

void FE_KeepWorldAt(WindowPrefs* prefs, const Rect& client, Point device, const FloatPoint& world) {
  double cx = 0, cy = 0;
  DOC_ViewCorner(*prefs, &cx, &cy);
  const double z = prefs->zoom;
  prefs->scrollX = float(world.x - cx - (device.x - client.left) / z);
  prefs->scrollY = float(world.y - cy + (device.y - client.top) / z);
}

// ---- zooming ---------------------------------------------------------------------------

bool ZoomAtPoint(uint32_t docWindow, DocumentRecord* doc, const Rect& client, Point device, bool out) {
  if (!doc) return false;
  WindowPrefs& prefs = doc->prefs.window;
  if (!UsableZoom(prefs.zoom)) return false;
  const FloatPoint world = FE_DeviceToWorld(prefs, client, device);
  const double zoom = std::min(out ? prefs.zoom / 2.0 : prefs.zoom * 2.0, MostZoom());
  if (!UsableZoom(zoom)) return false;
  prefs.zoom = float(zoom);
  FE_KeepWorldAt(&prefs, client, device, world);
  Commit(docWindow, doc);
  return true;
}

bool WheelZoom(const EngRequestHeader& header, Point device, int32_t wheel) {
  return WheelZoom(header, LiveDoc(header.docWindow), device, wheel);
}

bool WheelZoom(const EngRequestHeader& header, DocumentRecord* doc, Point device, int32_t wheel) {
  if (!doc || !Inside(header.client, device)) return false;
  WindowPrefs& prefs = doc->prefs.window;
  if (!UsableZoom(prefs.zoom)) return false;
  const FloatPoint world = FE_DeviceToWorld(prefs, header.client, device);
  double zoom = wheel <= 0 ? prefs.zoom * double(kWheelStep) : prefs.zoom / double(kWheelStep);
  zoom = std::min(zoom, MostZoom());
  if (!UsableZoom(zoom)) return false;
  prefs.zoom = float(zoom);
  FE_KeepWorldAt(&prefs, header.client, device, world);
  Commit(header.docWindow, doc);
  doc->cacheValid = 0;
  RedrawDocView(header, doc);
  return true;
}

void ZoomRectInControl(Point start, EngRequestHeader* header, DocumentRecord* doc, const Rect& client, bool out) {
  if (out) {
    ZoomAtPoint(header->docWindow, doc, client, start, true);
    return;
  }
  const Point end = TrackBand(*header, start, client);
  if (std::abs(end.x - start.x) <= kBandMinimum || std::abs(end.y - start.y) <= kBandMinimum)
    ZoomAtPoint(header->docWindow, doc, client, start, false);
  else
    ZoomToBand(header->docWindow, doc, client, start, end);
}

void ZoomToolInControl(EngRequestHeader* header, DocumentRecord* doc, Point start, const Rect& client, bool out) {
  ZoomRectInControl(start, header, doc, client, out);
  PostDocRedraw(header->docWindow, doc, true);
  ReplyView(*header);
}

// ---- panning ---------------------------------------------------------------------------

bool PanInControl(const Rect& client, EngRequestHeader* header, DocumentRecord* doc, Point start) {
  if (!doc) return false;
  bool made = false;
  GPort port = FE_OpenControlPort(*header, &made);
  GPort cache = doc->viewCacheImage;
  GRegion saved = port ? OSG_GetClip() : nullptr;
  if (port) OSG_ClipRect(&client);
  PortRGB back{}, before{};
  const uint32_t bg = FE_ViewBackground();
  back = PortRGB{int16_t(bg & 0xFF), int16_t((bg >> 8) & 0xFF), int16_t((bg >> 16) & 0xFF)};
  if (port) OSG_GetBackColor(&before);
  Point p = start, last = start;
  while (FE_PollDrag(header->controlWindow, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, client);
    if (p.x == last.x && p.y == last.y) continue;
    last = p;
    if (!port || !cache) continue;
    // The cached picture moved by the drag; what it no longer covers is
    // the background.
    const int32_t dx = p.x - start.x, dy = p.y - start.y;
    const Rect from{0, 0, Height(client), Width(client)};
    const Rect to{client.top + dy, client.left + dx, client.bottom + dy, client.right + dx};
    OSG_RGBBackColor(&back);
    if (dy > 0) { const Rect r{client.top, client.left, client.top + dy, client.right}; OSG_EraseRect(&r); }
    if (dy < 0) { const Rect r{client.bottom + dy, client.left, client.bottom, client.right}; OSG_EraseRect(&r); }
    if (dx > 0) { const Rect r{client.top, client.left, client.bottom, client.left + dx}; OSG_EraseRect(&r); }
    if (dx < 0) { const Rect r{client.top, client.right + dx, client.bottom, client.right}; OSG_EraseRect(&r); }
    OSG_CopyBits(&from, port, cache, &to, 0);
  }
  p = FE_PinPoint(p, client);
  if (port) {
    OSG_RGBBackColor(&before);
    OSG_SetClip(saved);
    FE_CloseControlPort(port, made);
  }
  if (!MoveViewBy(header->docWindow, doc, p.x - start.x, p.y - start.y)) return false;
  PostDocRedraw(header->docWindow, doc, true);
  ReplyView(*header);
  return true;
}

// ---- links ------------------------------------------------------------------------------

bool FollowHotspotInControl(uint32_t docWindow, DocumentRecord* doc, const Rect& client, Point device) {
  if (!doc || !UsableZoom(doc->prefs.window.zoom)) return false;
  LoadMapping(doc->prefs.window, client);
  const FloatPoint world = FE_DeviceToWorld(doc->prefs.window, client, device);
  GrObjectHandle hotspot = nullptr;
  {
    // The press is tracked in the hotspot's region and the hotspot flashes.
    ObjDocumentScope scope(doc);
    hotspot = HandleHotspotClick(doc, world, FE_GetPrefs()->objectBehavior);
  }
  Handle info = hotspot ? OBJ_Info(hotspot) : nullptr;
  ObjectInfoAttribute link{};
  // Links are counted from 1.
  if (!info || !GetObjectInfoLink(info, 1, &link) || !link.value.h) return false;
  // The link's text (UTF-16 in its block) to a terminated copy.
  const auto* units = static_cast<const char16_t*>(SL_HandleData(link.value.h));
  const size_t count = size_t(SL_GetHandleSize(link.value.h)) / sizeof(char16_t);
  std::u16string text(units, std::find(units, units + count, u'\0'));
  if (text.empty()) return false;
  // The control raises its hit events from the hit record and reads the
  // object's links through it, so the record is written as for any hit;
  // before the link is followed, while the object still exists (a link may
  // close or replace the document).
  EngRequestHeader reported{};
  reported.docWindow = docWindow;
  reported.client = client;
  FE_ReportObject(reported, doc, hotspot, device);
  // A link to another document for another window (a new one, a frame,
  // the page around the viewer) is the control's: it follows it through
  // the browser that holds it. The click reports the hit and nothing is
  // followed here.
  LinkTargetRecord target;
  ParseLinkTargetText(text.c_str(), &target);
  if (target.filePart[0] && target.targetWindow > kTargetReplace) return true;
  // Following may close or replace the document: the record is not used
  // after it.
  LinkOutcome outcome = kLinkNothing;
  FollowLinkTarget(doc, text.c_str(), &outcome, nullptr);
  if (outcome == kLinkNothing) {
    // A document the engine does not show (a web page beside the drawing)
    // is the control's too; otherwise nothing was followed, and the click
    // reports no hit.
    if (target.filePart[0]) return true;
    WriteHitRecord(nullptr, &reported, 0, 0);
    return false;
  }
  if (FE_IsLiveDocument(docWindow)) PostDocRedraw(docWindow, FE_ResolveDocument(docWindow), false);
  return true;
}

// ---- the requests -----------------------------------------------------------------------

int32_t ClickInView(const EngRequestHeader& request, Point p, uint32_t modifiers) {
  return ClickInView(request, LiveDoc(request.docWindow), p, modifiers);
}

int32_t ClickInView(const EngRequestHeader& request, DocumentRecord* doc, Point p, uint32_t modifiers) {
  // A document shown in its view window takes its own input there.
  if (!doc || doc->viewWindow) return kEngRequestNothing;
  EngRequestHeader h = request;
  const WindowRef front = Win_FrontWindow(WIN_KIND_DOCUMENT);
  LoadDocViewGlobals(doc);
  int32_t result = 0;
  const bool ctrl = modifiers & EVT_MOD_CTRL, shift = modifiers & EVT_MOD_SHIFT;
  const uint32_t tool = h.stateWord & ~kRedliningBit;
  if (ToolAtPoint(&h, p, h.client) != kToolNone) {
    uint32_t word = ClickToolbar(&h, h.controlWindow, h.stateWord, p, h.client);
    if (word & kBitPrint) {
      // Print prints at once with the settings the click carries; the
      // current tool stays.
      if (gClickRecord) PrintFromClickRecord(gClickRecord->record, gClickRecord->count);
      word = h.stateWord;
    }
    // The bar shows the tool the control will keep; action tools are only
    // reported.
    if (!(word & kToolActionBits)) h.stateWord = word;
    StoreDocChannelHeader(h.docWindow, doc, h);
    WriteStatusHeader(word, h);
    PostDocRedraw(h.docWindow, doc, false);
    result = kClickToolbar;
  } else if (h.toolOptions == 0 || (h.shownToolsA == 0 && h.shownToolsB == 0)) {
    result = DefaultClick(h, doc, p);
  } else if (tool & (kBitHand | kBitZoomIn | kBitZoomOut)) {
    // Without Ctrl the default action comes first, but only for a click:
    // mark-up under the pointer is dragged at once, a part's link waits to
    // see whether the press becomes a drag, which is the tool's.
    if (!ctrl && (FE_GetRedliningTools()->objectAt(h.docWindow, p) ||
                  (FE_ObjectUnder(doc, h.client, p) && !PressBecomesDrag(h, p))))
      result = DefaultClick(h, doc, p);
    if (result == 0 && (tool & kBitHand)) {
      result = PanInControl(h.client, &h, doc, p) ? kClickViewChanged : 0;
    } else if (result == 0) {
      const bool out = (tool & kBitZoomOut) ? !shift : shift;
      ZoomToolInControl(&h, doc, p, h.client, out);
      result = kClickViewChanged;
    }
  } else if (tool & kDrawingTools) {
    FE_GetRedliningTools()->draw(h.docWindow, tool & kDrawingTools, p);
    result = 0;
  } else if (tool & kBitNote) {
    result = kClickViewChanged;  // the control makes the note
  } else if (tool & kBitDelete) {
    result = !ctrl && FE_GetRedliningTools()->remove(h.docWindow, p) ? kClickMarkupChanged : 0;
  } else if (tool & kBit3DRotate) {
    result = kClickViewChanged;  // nothing to rotate in this mode
  } else {
    result = DefaultClick(h, doc, p);
  }
  if (front && front != request.docWindow && Win_WindowExists(front)) LoadDocViewGlobals(GetDocumentRecord(front));
  return result;
}

namespace {

// What the hand reports under a point: a hotspot, or under object behaviour
// 2 any object with information; null otherwise.
GrObjectHandle HandHotspotAt(DocumentRecord* doc, const Rect& client, Point p) {
  if (GrObjectHandle hotspot = FE_ObjectUnder(doc, client, p, true)) return hotspot;
  return FE_GetPrefs()->objectBehavior == 2 ? FE_ObjectUnder(doc, client, p, false) : nullptr;
}

// The press on a hotspot: highlighted while the button is held, then one
// flash, so that the person sees which object the report is about before
// the control acts on it.
void PressHotspot(const EngRequestHeader& h, GrObjectHandle obj) {
  constexpr int32_t kFlashStepMs = 83;
  const LK_FeedbackServices* feedback = LK_GetFeedbackServices();
  feedback->show(h.docWindow, obj, true);
  Point pointer{};
  while (FE_PollDrag(h.controlWindow, FE_Button::kLeft, &pointer)) {
  }
  feedback->show(h.docWindow, obj, false);
  feedback->wait(kFlashStepMs);
  feedback->show(h.docWindow, obj, true);
  feedback->wait(kFlashStepMs);
  feedback->show(h.docWindow, obj, false);
  PostDocRedraw(h.docWindow, FE_ResolveDocument(h.docWindow), true);
}

}  // namespace

int32_t LeftButtonDownInView(uint32_t docWindow, DocumentRecord* doc, Point p, uint32_t modifiers) {
  const EngRequestHeader* stored = GetDocChannelHeader(docWindow);
  if (!doc || !doc->viewWindow || !stored) return kEngRequestNothing;
  EngRequestHeader h = *stored;
  LoadDocViewGlobals(doc);
  if (ToolAtPoint(&h, p, h.client) != kToolNone) {
    const uint32_t before = h.stateWord;
    const uint32_t result = ClickViewToolbar(doc, &h, p);
    if (!(result & kToolActionBitsView)) h.stateWord = result;
    StoreDocChannelHeader(docWindow, doc, h);
    FE_KeepChosenTool(docWindow, h.controlWindow, before, h.stateWord);
    // The bar's picture shows the tool now current: the press left it
    // showing the one before, and the redraw below only shows the picture.
    FE_RenderToolbarImage(&h, doc, h.stateWord);
    WriteStatusHeader(h.stateWord, h);
    FE_NotifyControl(docWindow, EngNotifyLeftButtonDown, int32_t(result));
    FE_NotifyControl(docWindow, EngNotifyLeftButtonDown, 0);
    PostDocRedraw(docWindow, doc, true);
    return kClickToolbar;
  }
  const uint32_t tool = h.stateWord & ~kRedliningBit;
  const bool ctrl = modifiers & EVT_MOD_CTRL, shift = modifiers & EVT_MOD_SHIFT;
  const bool noTools = h.toolOptions == 0 || (h.shownToolsA == 0 && h.shownToolsB == 0);
  uint32_t value = 0;
  // Reports the object under the point; true when there was one.
  auto report = [&] {
    GrObjectHandle obj = FE_ObjectUnder(doc, h.client, p);
    if (!obj) return false;
    FE_ReportObject(h, doc, obj, p);
    value = kHitObject;
    return true;
  };
  // Mark-up under the point is dragged before anything is reported or
  // zoomed, so that a note can be moved whatever looking tool is chosen;
  // Ctrl passes through it to the tool.
  auto dragMarkup = [&] {
    if (ctrl) return false;
    const FE_RedliningTools* red = FE_GetRedliningTools();
    GrObjectHandle mark = red->objectAt(docWindow, p);
    if (!mark) return false;
    red->drag(docWindow, mark, p);
    return true;
  };
  const bool lookingTool = noTools || !(tool & (kDrawingTools | kBitNote | kBitDelete));
  if (!noTools && (tool & kBit3DRotate)) {
    RotateInView(docWindow, doc, p, FE_Button::kLeft);
  } else if (noTools || !(tool & (kBitHand | kBitZoomIn | kBitZoomOut))) {
    if (!(lookingTool && dragMarkup())) report();
  } else if (tool & kBitHand) {
    // The hand reports what a link hangs at when it is clicked there; a
    // drag pans wherever it starts (a model is parts from edge to edge),
    // and Ctrl pans at once.
    const FE_RedliningTools* red = FE_GetRedliningTools();
    GrObjectHandle mark = ctrl ? nullptr : red->objectAt(docWindow, p);
    GrObjectHandle hotspot = ctrl || mark ? nullptr : HandHotspotAt(doc, h.client, p);
    if (mark) {
      red->drag(docWindow, mark, p);
    } else if (hotspot && !PressBecomesDrag(h, p)) {
      PressHotspot(h, hotspot);
      FE_ReportObject(h, doc, hotspot, p);
      value = kHitObject;
    } else {
      const Point end = PanInView(doc, h, p);
      MoveViewBy(docWindow, doc, end.x - p.x, end.y - p.y);
    }
  } else if (dragMarkup()) {
    // The mark-up moved; the view stays as it is.
  } else if (ctrl || !report()) {
    const bool out = (tool & kBitZoomOut) ? !shift : shift;
    const Point end = out ? p : TrackBandInView(doc, h, p);
    // The view window zooms to a band either side of which is long enough.
    if (out || (std::abs(end.x - p.x) <= kBandMinimum && std::abs(end.y - p.y) <= kBandMinimum))
      ZoomAtPoint(docWindow, doc, h.client, p, out);
    else
      ZoomToBand(docWindow, doc, h.client, p, end);
  }
  if (value == 0) PostDocRedraw(docWindow, doc, true);
  FE_NotifyControl(docWindow, EngNotifyLeftButtonDown, int32_t(value));
  return int32_t(value);
}

int32_t HitTestInView(const EngRequestHeader& request, Point p) {
  return HitTestInView(request, LiveDoc(request.docWindow), p);
}

int32_t HitTestInView(const EngRequestHeader& request, DocumentRecord* doc, Point p) {
  EngRequestHeader h = request;
  uint32_t value = 0;
  if (doc && Inside(h.client, p)) {
    const int32_t tool = ToolAtPoint(&h, p, h.client);
    if (tool != kToolNone) {
      value = FE_ToolInfoOf(tool)->hitCode;
    } else if (FE_GetRedliningTools()->objectAt(h.docWindow, p)) {
      value = kHitRedlining;
    } else if (GrObjectHandle obj = FE_ObjectUnder(doc, h.client, p)) {
      FE_ReportObject(h, doc, obj, p);
      value = kHitObject;
    }
  }
  WriteStatusHeader(value, h);
  return kHitTestDone;
}

int32_t WheelInView(const EngRequestHeader& header, Point screen, int32_t wheel) {
  return WheelInView(header, LiveDoc(header.docWindow), screen, wheel);
}

int32_t WheelInView(const EngRequestHeader& header, DocumentRecord* doc, Point screen, int32_t wheel) {
  Point p = screen;
  PW_ScreenToClient(header.controlWindow, &p);
  WheelZoom(header, doc, p, wheel);
  return kEngRequestNothing;
}

int32_t ReleaseInView(const EngRequestHeader& header, Point p) {
  return ReleaseInView(header, LiveDoc(header.docWindow), p);
}

int32_t ReleaseInView(const EngRequestHeader& header, DocumentRecord* doc, Point p) {
  if (!doc || !doc->viewWindow) return kEngRequestNothing;
  // The keys as they are now: the control's record does not carry them.
  return FE_LeftButtonUp(header, doc, p, OS_GetModifiers());
}

namespace {

Point RecordPoint(const FE_Request& r) {
  return Point{ENG_GetI32(r.record + 72), ENG_GetI32(r.record + 76)};
}

int32_t OnClick(const FE_Request& r) {
  gClickRecord = &r;
  const int32_t result = ClickInView(r.header, r.doc, RecordPoint(r), ENG_GetU32(r.record + 80));
  gClickRecord = nullptr;
  return result;
}
int32_t OnHitTest(const FE_Request& r) { return HitTestInView(r.header, r.doc, RecordPoint(r)); }
int32_t OnWheel(const FE_Request& r) {
  return WheelInView(r.header, r.doc, RecordPoint(r), ENG_GetI32(r.record + 80));
}
int32_t OnRelease(const FE_Request& r) { return ReleaseInView(r.header, r.doc, RecordPoint(r)); }

}  // namespace

std::span<const FE_RequestEntry> FE_MouseRequests() {
  static constexpr FE_RequestEntry kTable[] = {
      {EngMsgClick, OnClick},
      {EngMsgHitTest, OnHitTest},
      {EngMsgMouseWheel, OnWheel},
      {EngMsgMouseUp, OnRelease},
  };
  return kTable;
}
