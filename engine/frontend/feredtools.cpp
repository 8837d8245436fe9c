// feredtools.cpp: the redlining tools (feredtools.h).
#include "engine/frontend/feredtools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/layers.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/fenotemarkers.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/fetrack.h"
#include "engine/frontend/feview.h"
#include "engine/geometry/curves/bezierfit.h"
#include "engine/geometry/curves/bezierpaths.h"
#include "engine/geometry/hittest/hittest.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

// Two world points closer than this in both directions are one point: a
// drag that ends there makes nothing.
constexpr double kSamePoint = 0.0001;
// The key code that request 0xF00B carries (Delete).
constexpr uint32_t kDeleteKey = 46;
// Offsets of the tip record.
constexpr size_t kTipLine = 72, kTipRect = 584, kTipId = 600, kTipBody = 604;
constexpr size_t kTipLineUnits = 256;

// For the window-keyed entry forms only: below them the record is passed.
DocumentRecord* LiveDoc(uint32_t docWindow) { return FE_ResolveDocument(docWindow); }

bool UsableZoom(double z) { return z > 0 && std::isfinite(z); }

GrObjectHandle LayerOf(DocumentRecord* doc, bool create) {
  GrObjectHandle layer = FindLayerByName(doc->objects.drawing, kRedliningLayerName);
  if (layer && !OBJ_IsLive(layer)) layer = nullptr;
  if (!layer && create) {
    ObjDocumentScope scope(doc);
    layer = NewLayer(doc, kRedliningLayerName);
    if (layer && doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
  }
  return layer;
}

// The device point of a world point in the view of the client rectangle.
Point DeviceOf(const WindowPrefs& prefs, const Rect& client, double x, double y) {
  const FloatPoint origin = FE_DeviceToWorld(prefs, client, Point{client.left, client.top});
  const double z = prefs.zoom;
  return Point{client.left + int32_t(std::lround((x - origin.x) * z)),
               client.top + int32_t(std::lround((origin.y - y) * z))};
}

// The view's mapping and pick tolerance made current for hit tests at the
// document's zoom; put back when the scope ends.
class PickScope {
 public:
  PickScope(const WindowPrefs& prefs, const Rect& client) : map_(MAP_GetState()), tolerance_(HIT_Tolerance()) {
    const FloatPoint origin = FE_DeviceToWorld(prefs, client, Point{client.left, client.top});
    MAP_SetWorldToDevice(origin.x, origin.y, prefs.zoom);
    const double pixels = std::max<int16_t>(DOC_ViewGlobals()->grid.pointTolerance, 3);
    HIT_SetTolerance(pixels / prefs.zoom);
  }
  ~PickScope() {
    HIT_SetTolerance(tolerance_);
    MAP_SetWorldToDevice(map_.originX, map_.originY, map_.scale);
  }
  PickScope(const PickScope&) = delete;
  PickScope& operator=(const PickScope&) = delete;

 private:
  WorldMapState map_;
  double tolerance_;
};

// The device rectangle of a note's icon: its top-left corner at the note's
// position, half the picture's size.
Rect NoteIconRect(GrObjectHandle note, const WindowPrefs& prefs, const Rect& client) {
  const FloatPoint3D& at = OBJ_Rec<GrTextObject>(note)->position;
  const Point p = DeviceOf(prefs, client, at.x, at.y);
  const int32_t side = kNoteIconPixels / 2;
  return Rect{p.y, p.x, p.y + side, p.x + side};
}

bool IsSelected(GrObjectHandle obj) { return (OBJ_Selection(obj) & kSelSelectedMask) != 0; }

void Select(DocumentRecord* doc, GrObjectHandle obj) {
  if (IsSelected(obj)) return;
  OBJ_SetSelection(obj, OBJ_Selection(obj) | kSelSelected);
  AddDocSelectionCount(doc, 1);
}

void Deselect(DocumentRecord* doc, GrObjectHandle obj) {
  if (!IsSelected(obj)) return;
  OBJ_SetSelection(obj, OBJ_Selection(obj) & ~kSelSelectedMask);
  AddDocSelectionCount(doc, -1);
}

// ---- the drag of a drawing tool ---------------------------------------------------

// What one drag of a drawing tool works with.
struct RedDrag {
  uint32_t docWindow = 0;
  DocumentRecord* doc = nullptr;
  EngRequestHeader header{};
  Rect client{};
  Point start{};
  FloatPoint startWorld{};
  int32_t pen = 1;
  GPort port = nullptr;
  bool madePort = false;
  FE_Feedback feedback{};
  bool drawing = false;
};

// The pen set-up of a drag: the start in world units, the redlining pen,
// the layer made when missing, feedback opened over the control's window.
bool BeginRedliningDrag(RedDrag* d) {
  d->startWorld = FE_DeviceToWorld(d->doc->prefs.window, d->client, d->start);
  d->pen = RedliningPenKey(d->doc);
  if (!LayerOf(d->doc, true)) return false;
  d->port = FE_OpenControlPort(d->header, &d->madePort);
  d->drawing = d->port && FE_BeginFeedback(&d->feedback, d->port);
  return true;
}

void EndRedliningDrag(RedDrag* d) {
  // Feedback that could not be drawn whole may have left part of a band.
  if (d->drawing && FE_EndFeedback(&d->feedback) != 0) PostDocRedraw(d->docWindow, FE_ResolveDocument(d->docWindow), false);
  if (d->port) FE_CloseControlPort(d->port, d->madePort);
  d->port = nullptr;
  d->drawing = false;
}

// The marker's stroke in the redlining colour, two preference pixels wide
// at most; it stays until the view is drawn again.
void MarkerSegment(RedDrag* d, Point a, Point b) {
  if (!d->drawing) return;
  const ViewerPrefs* p = FE_GetPrefs();
  const PortRGB color{int16_t(p->red), int16_t(p->green), int16_t(p->blue)};
  const Point points[2] = {a, b};
  FE_FeedbackPolyline(&d->feedback, points, 2, &color, 1);
  FE_FeedbackShow(&d->feedback);
}

// The world points a marker keeps from the drag: a pointer position is
// kept when it lies at least kMarkerStep pixels from the last kept one in
// either direction.
std::vector<FloatPoint> FollowMarker(RedDrag* d) {
  std::vector<FloatPoint> points;
  points.reserve(20);
  points.push_back(d->startWorld);
  Point last = d->start, p = d->start;
  MarkerSegment(d, last, last);
  while (FE_PollDrag(d->header.controlWindow, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, d->client);
    if (std::abs(p.x - last.x) < kMarkerStep && std::abs(p.y - last.y) < kMarkerStep) continue;
    MarkerSegment(d, last, p);
    if (points.size() == points.capacity()) points.reserve(points.size() + 20);
    points.push_back(FE_DeviceToWorld(d->doc->prefs.window, d->client, p));
    last = p;
  }
  return points;
}

// A Bezier path fitted through the marker's points, in the redlining pen;
// null when fewer than two points were kept or the fit fails.
GrObjectHandle MarkerObject(RedDrag* d, const std::vector<FloatPoint>& points) {
  if (points.size() < 2) return nullptr;
  GrObjectHandle path = NewEmptyBezierObject(1);
  if (!path) return nullptr;
  const int32_t last = int32_t(points.size()) - 1;
  const SegmentStyle style{d->pen, 1, kNoKey};
  bool fresh = true;
  const int status = FitBezierToPoints(path, points, 0, last, FitStartTangent(points, 0),
                                       FitEndTangent(points, last), &style, &fresh, kMarkerFitError);
  if (status != 0 || fresh) {
    DeleteObject(&path, nullptr, false);
    return nullptr;
  }
  ApplyDocLineEnds(path);
  RecomputeObjectBounds(path);
  return path;
}

// The rubber band of a shape tool from the start to b, in device pixels.
void ShapeBand(RedDrag* d, uint32_t tool, Point b) {
  const Point a = d->start;
  if (tool == kRedToolRectangle) {
    FE_FeedbackRect(&d->feedback, a, b);
  } else if (tool == kRedToolLine) {
    const Point points[2] = {a, b};
    FE_FeedbackPolyline(&d->feedback, points, 2, nullptr, 1);
  } else {
    // The circle about the start through b, as a polygon fine enough that
    // its sides are at most a few pixels long.
    const double r = std::hypot(double(b.x - a.x), double(b.y - a.y));
    const int32_t n = std::clamp(int32_t(r), 8, 180);
    std::vector<Point> ring(size_t(n) + 1);
    for (int32_t i = 0; i <= n; ++i) {
      const double angle = 2 * M_PI * i / n;
      ring[size_t(i)] = Point{a.x + int32_t(std::lround(r * std::cos(angle))),
                              a.y + int32_t(std::lround(r * std::sin(angle)))};
    }
    FE_FeedbackPolyline(&d->feedback, ring.data(), n + 1, nullptr, 1);
  }
}

// Follows the pointer with the shape's rubber band; the release point.
Point FollowShape(RedDrag* d, uint32_t tool) {
  Point last = d->start, p = d->start;
  bool shown = false;
  while (FE_PollDrag(d->header.controlWindow, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, d->client);
    if (p.x == last.x && p.y == last.y) continue;
    if (d->drawing) {
      if (shown) ShapeBand(d, tool, last);
      ShapeBand(d, tool, p);
      FE_FeedbackShow(&d->feedback);
      shown = true;
    }
    last = p;
  }
  if (d->drawing && shown) ShapeBand(d, tool, last);
  return FE_PinPoint(p, d->client);
}

// The pen applied to every segment of a new object (selected for that
// step only).
void ApplyRedliningPen(RedDrag* d, GrObjectHandle obj) {
  OBJ_SetSelection(obj, kSelSelected);
  ApplyPenToSelectedSegments(&d->doc->tables, obj, d->pen);
  OBJ_SetSelection(obj, 0);
}

// The shape from the start to the end (world), or null when it would be a
// single point or cannot be made.
GrObjectHandle ShapeObject(RedDrag* d, uint32_t tool, FloatPoint end) {
  const FloatPoint s = d->startWorld;
  if (std::fabs(end.x - s.x) < kSamePoint && std::fabs(end.y - s.y) < kSamePoint) return nullptr;
  const FloatPoint3D a{s.x, s.y, 0}, b{end.x, end.y, 0};
  GrObjectHandle obj = nullptr;
  if (tool == kRedToolRectangle) {
    const FloatPoint3D corners[4] = {a, {b.x, a.y, 0}, b, {a.x, b.y, 0}};
    obj = NewRectangleObject(corners, 1, kNoKey);
    if (!obj) return nullptr;
    ApplyRedliningPen(d, obj);
    GrDrawHeader& draw = OBJ_Rec<GrPathObject>(obj)->draw;
    draw.lineEnds[kLineCap] = 1;
    draw.lineEnds[kLineJoin] = 1;
    OBJ_ClearFill(obj);
  } else if (tool == kRedToolLine) {
    const SegmentStyle style{d->pen, 1, kNoKey};
    obj = NewLineObject(&a, &b, &style);
  } else {
    ViewEntry view{};
    GetDocCurrentView(d->doc, &view);
    const double radius = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    obj = NewEllipseObject(&view, &a, 1, kNoKey, radius, 90, 0, 0, 360);
    if (obj) ApplyRedliningPen(d, obj);
  }
  if (obj) RecomputeObjectBounds(obj);
  return obj;
}

// ---- the ghost of a dragged mark-up ------------------------------------------------

// How a dragged mark-up follows the pointer: painted by the object painters
// over the view's cached picture (put back before each move), or, without
// a cached picture, as an inverted frame of its box drawn and drawn again.
enum class GhostMode { kNone, kPainted, kFrame };

struct RedGhost {
  DocumentRecord* doc;
  GrObjectHandle obj;
  GPort port;
  Rect client;
  Point start;
  GhostMode mode;
  FE_Feedback frame{};
};

GhostMode LayerGhostMode(DocumentRecord* doc, GPort port) {
  if (!port) return GhostMode::kNone;
  return doc->viewCacheImage && doc->cacheValid ? GhostMode::kPainted : GhostMode::kFrame;
}

void GhostFrame(RedGhost* g, Point at) {
  const WindowPrefs& prefs = g->doc->prefs.window;
  const FloatBounds3D b = OBJ_Bounds(g->obj);
  const Point a0 = DeviceOf(prefs, g->client, b.minX, b.maxY), b0 = DeviceOf(prefs, g->client, b.maxX, b.minY);
  const int32_t dx = at.x - g->start.x, dy = at.y - g->start.y;
  FE_FeedbackRect(&g->frame, Point{a0.x + dx, a0.y + dy}, Point{b0.x + dx, b0.y + dy});
}

// The cached picture put back over the client rectangle.
void RestorePicture(RedGhost* g) {
  const Rect from{0, 0, g->client.bottom - g->client.top, g->client.right - g->client.left};
  OSG_CopyBits(&from, g->port, g->doc->viewCacheImage, &g->client, 0);
}

// The object painted at the pointer's offset from the press: the view's
// mapping shifted by the drag for the call.
void PaintGhost(RedGhost* g, Point at) {
  const WindowPrefs& prefs = g->doc->prefs.window;
  const FloatPoint origin = FE_DeviceToWorld(prefs, g->client, Point{g->client.left, g->client.top});
  const double z = prefs.zoom;
  const WorldMapState map = MAP_GetState();
  MAP_SetWorldToDevice(origin.x - (at.x - g->start.x) / z, origin.y + (at.y - g->start.y) / z, z);
  GRegion clip = OSG_GetClip();
  OSG_SetPort(g->port);
  OSG_ClipRect(&g->client);
  {
    ObjDocumentScope scope(g->doc);
    DrawObjectList(g->doc, g->obj, nullptr);
  }
  OSG_SetClip(clip);
  OSG_RestorePort(g->port);
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
}

void ShowGhost(RedGhost* g, Point last, Point at) {
  if (g->mode == GhostMode::kPainted) {
    RestorePicture(g);
    PaintGhost(g, at);
  } else if (g->mode == GhostMode::kFrame) {
    if (!g->frame.device && !FE_BeginFeedback(&g->frame, g->port)) {
      g->mode = GhostMode::kNone;
      return;
    }
    if (last.x != g->start.x || last.y != g->start.y) GhostFrame(g, last);
    GhostFrame(g, at);
    FE_FeedbackShow(&g->frame);
  }
}

// The drag's end: the frame taken off; a painted ghost stays where the
// object now is until the view is drawn again.
void EndGhost(RedGhost* g, Point last) {
  if (g->mode == GhostMode::kFrame && g->frame.device) {
    if (last.x != g->start.x || last.y != g->start.y) GhostFrame(g, last);
    // A frame that could not be drawn or taken off may be left behind.
    if (FE_EndFeedback(&g->frame) != 0) PostDocRedraw(DOC_FindDocumentWindow(g->doc), g->doc, false);
  }
}

// ---- the seam's entries ------------------------------------------------------------

// The header the document stored last, with its client rectangle.
bool StoredHeader(uint32_t docWindow, EngRequestHeader* out) {
  const EngRequestHeader* h = GetDocChannelHeader(docWindow);
  if (!h) return false;
  *out = *h;
  return true;
}

GrObjectHandle SeamObjectAt(uint32_t docWindow, Point device) {
  EngRequestHeader h{};
  return StoredHeader(docWindow, &h) ? RedliningObjectAt(h, device) : nullptr;
}
void SeamDrag(uint32_t docWindow, GrObjectHandle, Point start) {
  EngRequestHeader h{};
  if (StoredHeader(docWindow, &h)) SelectAndDragRedlining(h, h.client, start);
}
void SeamDraw(uint32_t docWindow, uint32_t toolBit, Point start) {
  EngRequestHeader h{};
  if (StoredHeader(docWindow, &h)) RunRedliningTool(start, h, h.client, toolBit);
}
bool SeamRemove(uint32_t docWindow, Point device) {
  EngRequestHeader h{};
  return StoredHeader(docWindow, &h) && DeleteRedliningAt(h, device);
}

int32_t OnDeleteSelected(const FE_Request& r) {
  if (ENG_GetU32(r.record + 80) == kDeleteKey) DeleteSelectedRedlining(r.header.docWindow, r.doc);
  return kEngRequestNothing;
}

int32_t OnTip(const FE_Request& r) {
  return RedliningTip(r.header, r.doc, Point{ENG_GetI32(r.record + 72), ENG_GetI32(r.record + 76)});
}

}  // namespace

// ---- the drawing tools ---------------------------------------------------------------

bool RunRedliningTool(Point start, const EngRequestHeader& header, const Rect& client,
                      uint32_t toolBit) {
  DocumentRecord* doc = LiveDoc(header.docWindow);
  if (!doc || !UsableZoom(doc->prefs.window.zoom)) return false;
  if (toolBit != kRedToolMarker && toolBit != kRedToolRectangle && toolBit != kRedToolLine &&
      toolBit != kRedToolCircle)
    return false;
  RedDrag d;
  d.docWindow = header.docWindow;
  d.doc = doc;
  d.header = header;
  d.client = client;
  d.start = start;
  if (!BeginRedliningDrag(&d)) return false;
  GrObjectHandle obj = nullptr;
  {
    ObjDocumentScope scope(doc);
    if (toolBit == kRedToolMarker) {
      const std::vector<FloatPoint> points = FollowMarker(&d);
      EndRedliningDrag(&d);
      obj = MarkerObject(&d, points);
    } else {
      const Point end = FollowShape(&d, toolBit);
      EndRedliningDrag(&d);
      obj = ShapeObject(&d, toolBit, FE_DeviceToWorld(doc->prefs.window, client, end));
    }
    if (obj) {
      GrObjectHandle layer = LayerOf(doc, true);
      if (layer) {
        AddToLayer(layer, obj);
      } else {
        DeleteObject(&obj, nullptr, false);
      }
    }
  }
  PostDocRedraw(header.docWindow, FE_ResolveDocument(header.docWindow), true);
  return obj != nullptr;
}

// ---- finding, selecting, dragging and deleting -------------------------------------

GrObjectHandle FindRedliningObjectAt(GrObjectHandle layer, const EngRequestHeader& header,
                                     Point device, bool deselect) {
  return FindRedliningObjectAt(layer, header, LiveDoc(header.docWindow), device, deselect);
}

GrObjectHandle FindRedliningObjectAt(GrObjectHandle layer, const EngRequestHeader& header, DocumentRecord* doc,
                                     Point device, bool deselect) {
  if (!doc || !layer || !UsableZoom(doc->prefs.window.zoom)) return nullptr;
  const WindowPrefs& prefs = doc->prefs.window;
  PickScope pick(prefs, header.client);
  ObjDocumentScope scope(doc);
  const FloatPoint world = FE_DeviceToWorld(prefs, header.client, device);
  GrObjectHandle found = nullptr;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (deselect && IsSelected(o)) {
      Deselect(doc, o);
      PostDocRedraw(header.docWindow, doc, true);
    }
    if (found) {
      if (deselect) continue;
      break;
    }
    if (OBJ_Type(o) == GROBJ_TEXT) {
      const Rect r = NoteIconRect(o, prefs, header.client);
      if (device.x >= r.left && device.x < r.right && device.y >= r.top && device.y < r.bottom)
        found = o;
      continue;
    }
    FloatPoint p = world;
    int32_t segment = 0;
    double t = 0;
    if (HitTestObject(0, o, &p, &segment, &t, 0)) found = o;
  }
  return found;
}

GrObjectHandle RedliningObjectAt(const EngRequestHeader& header, Point device) {
  return RedliningObjectAt(header, LiveDoc(header.docWindow), device);
}

GrObjectHandle RedliningObjectAt(const EngRequestHeader& header, DocumentRecord* doc, Point device) {
  if (!doc || doc->redliningHidden) return nullptr;
  return FindRedliningObjectAt(LayerOf(doc, false), header, doc, device, false);
}

bool SelectAndDragRedlining(const EngRequestHeader& header, const Rect& client, Point device) {
  DocumentRecord* doc = LiveDoc(header.docWindow);
  if (!doc || doc->redliningHidden) return false;
  GrObjectHandle layer = LayerOf(doc, false);
  if (!layer) return false;
  EngRequestHeader h = header;
  h.client = client;
  GrObjectHandle obj = FindRedliningObjectAt(layer, h, doc, device, true);
  if (!obj) return false;
  Select(doc, obj);
  const WindowPrefs& prefs = doc->prefs.window;
  bool made = false;
  GPort port = FE_OpenControlPort(header, &made);
  RedGhost ghost{doc, obj, port, client, device, LayerGhostMode(doc, port)};
  Point last = device, p = device;
  while (FE_PollDrag(header.controlWindow, FE_Button::kLeft, &p)) {
    p = FE_PinPoint(p, client);
    if (p.x == last.x && p.y == last.y) continue;
    ShowGhost(&ghost, last, p);
    last = p;
  }
  p = FE_PinPoint(p, client);
  EndGhost(&ghost, last);
  if (port) FE_CloseControlPort(port, made);
  if (p.x != device.x || p.y != device.y) {
    const FloatPoint from = FE_DeviceToWorld(prefs, client, device);
    const FloatPoint to = FE_DeviceToWorld(prefs, client, p);
    ObjDocumentScope scope(doc);
    MoveObjectInPlane(obj, double(to.x) - from.x, double(to.y) - from.y, nullptr, kMoveGeometry);
    RecomputeObjectBounds(obj);
    UpdateGroupBounds(layer);
  }
  PostDocRedraw(header.docWindow, FE_ResolveDocument(header.docWindow), true);
  return true;
}

namespace {

int32_t DeleteSelectedIn(DocumentRecord* doc, uint32_t docWindow, GrObjectHandle layer) {
  int32_t count = 0;
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next)
    if (OBJ_IsLive(o) && IsSelected(o)) ++count;
  if (count == 0) return 0;
  ObjDocumentScope scope(doc);
  OBJ_EditChildren(layer, [](GrObjectHandle* head) { DeleteObjectList(head, true, false, false); });
  AddDocSelectionCount(doc, -std::min(count, doc->objects.selectedCount));
  UpdateGroupBounds(layer);
  PostDocRedraw(docWindow, doc, true);
  return count;
}

}  // namespace

bool DeleteRedliningAt(const EngRequestHeader& header, Point device) {
  DocumentRecord* doc = LiveDoc(header.docWindow);
  GrObjectHandle obj = RedliningObjectAt(header, doc, device);
  if (!obj) return false;
  Select(doc, obj);
  DeleteSelectedIn(doc, header.docWindow, LayerOf(doc, false));
  return true;
}

int32_t DeleteSelectedRedlining(uint32_t docWindow, DocumentRecord* doc) {
  GrObjectHandle layer = doc ? LayerOf(doc, false) : nullptr;
  return layer ? DeleteSelectedIn(doc, docWindow, layer) : 0;
}

// ---- note tips --------------------------------------------------------------------------

int32_t RedliningTip(const EngRequestHeader& header, Point device) {
  return RedliningTip(header, LiveDoc(header.docWindow), device);
}

int32_t RedliningTip(const EngRequestHeader& header, DocumentRecord* doc, Point device) {
  GrObjectHandle note = doc ? RedliningObjectAt(header, doc, device) : nullptr;
  if (!note || OBJ_Type(note) != GROBJ_TEXT) return kEngRequestNothing;
  const GrTextObject* t = OBJ_Rec<GrTextObject>(note);
  Handle chars = nullptr;
  int32_t length = -1;
  if (TE_GetText(t->text, &chars, &length) != 0 || !chars) {
    if (chars) SL_DisposeHandle(chars);
    return kEngRequestNothing;
  }
  const std::u16string text(static_cast<const char16_t*>(SL_HandleData(chars)), size_t(std::max(length, 0)));
  SL_DisposeHandle(chars);
  const size_t cr = text.find(u'\r');
  if (cr == std::u16string::npos || cr + 1 >= text.size()) return kEngRequestNothing;
  std::u16string line = text.substr(0, cr);
  const std::u16string body = text.substr(cr + 1);
  // The line field keeps its terminator; a cut never leaves half a pair.
  if (line.size() > kTipLineUnits - 1) {
    size_t keep = kTipLineUnits - 1;
    if (line[keep - 1] >= 0xD800 && line[keep - 1] < 0xDC00) --keep;
    line.resize(keep);
  }
  const size_t size = kTipBody + 2 * (body.size() + 1);
  std::vector<uint8_t> record(size, 0);
  EngRequestHeader h = header;
  h.recordSize = uint32_t(size);
  h.kind = EngKindNote;
  ENG_EncodeHeader(h, record.data());
  ENG_PutText(record.data() + kTipLine, kTipLineUnits, line.c_str());
  const WindowPrefs& prefs = doc->prefs.window;
  const Point topLeft = DeviceOf(prefs, header.client, double(t->position.x) + t->box.minX,
                                 double(t->position.y) + t->box.maxY);
  const double scale = MAP_GetScreenScale();
  ENG_PutI32(record.data() + kTipRect, topLeft.y);
  ENG_PutI32(record.data() + kTipRect + 4, topLeft.x);
  ENG_PutI32(record.data() + kTipRect + 8, int32_t(std::lround((t->box.maxY - t->box.minY) * scale)));
  ENG_PutI32(record.data() + kTipRect + 12, int32_t(std::lround((t->box.maxX - t->box.minX) * scale)));
  ENG_PutI32(record.data() + kTipId, OBJ_Header(note)->id);
  ENG_PutText(record.data() + kTipBody, body.size() + 1, body.c_str());
  OS_SetSharedMemory(record.data(), int32_t(size));
  return kEngRequestDone;
}

int32_t RedliningPenKey(DocumentRecord* doc) {
  const int32_t index = FindPenByName(&doc->tables, kRedliningLayerName);
  if (index < 0 || !doc->tables.pens) return 1;
  return static_cast<const PenEntry*>(SL_HandleData(doc->tables.pens))[index].key;
}

std::span<const FE_RequestEntry> FE_RedliningToolRequests() {
  static constexpr FE_RequestEntry kTable[] = {
      {EngMsgDeleteRedlining, OnDeleteSelected},
      {EngMsgGetNote, OnTip},
  };
  return kTable;
}

const FE_RedliningTools* FE_MouseRedliningTools() {
  static constexpr FE_RedliningTools kTools = {SeamObjectAt, SeamDrag, SeamDraw, SeamRemove};
  return &kTools;
}

void FE_DrawNoteMarkers3D(RenderRecord* rec) { DrawRedliningMarkers3D(rec, 1); }

bool FE_RedliningShown(RenderRecord* rec) { return IsRedliningVisible(rec->doc, rec->drawingMode); }
