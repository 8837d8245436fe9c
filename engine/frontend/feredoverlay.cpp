// feredoverlay.cpp: the redlining layer drawn over OpenGL frames, and the
// icons of notes (feredtools.h).
//
// OpenGL frames leave the redlining layer out of their walk and draw it
// last, over everything, as thick strokes of the redlining colour and width
// of the viewer preferences: each straight piece is a filled quad of the
// stroke's width, curves are sampled more finely the larger they show, and
// round dots close the ends and sharp turns, so that mark-up looks the same
// over 3-D models as over drawings.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feredtools.h"
#include "engine/geometry/curves/beziersamples.h"
#include "engine/render/device/renderdevice.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/resource/osresource.h"

namespace {

// The pictures of a note and of a selected note.
constexpr int32_t kNoteBitmap = 1600, kSelectedNoteBitmap = 1601;

// The picture as a new port, see-through parts over white (devices copy
// ports, they do not blend them); null without it. The caller disposes it.
GPort NotePicturePort(const OSImage* image) {
  const Rect r{0, 0, image->height, image->width};
  GPort port = nullptr;
  if (OSG_NewOffscreenPort(&port, &r, 50) != kNoErr) return nullptr;
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  for (int32_t y = 0; s && y < image->height; ++y)
    for (int32_t x = 0; x < image->width; ++x) {
      const uint8_t* p = image->pixels + (size_t(y) * image->width + x) * 4;
      auto over = [&](int c) { return (c * p[3] + 255 * (255 - p[3]) + 127) / 255; };
      PG_SetPixel(s, x, y, PG_RGB(over(p[2]), over(p[1]), over(p[0])));
    }
  return port;
}

bool OnRedliningLayer(GrObjectHandle obj) {
  GrObjectHandle parent = OBJ_Header(obj)->parent;
  if (!parent || OBJ_Type(parent) != GROBJ_LAYER) return false;
  return std::u16string_view(OBJ_Rec<GrLayerObject>(parent)->name) == kRedliningLayerName;
}

// Below this, two points are one and a segment has no direction.
constexpr double kTiny = 0.0001;
// Turns sharper than 30 degrees get a round dot at the joint.
constexpr double kSharpTurnCosine = 0.866025403;

// What one overlay drawing works with.
struct Overlay {
  RenderDevice* dev;
  PortRGB color;
  double half;  // half the stroke's width, world units
};

void Dot(Overlay* o, const FloatPoint& at) {
  DevicePath path;
  path.shape = PathShape::kDisc;
  path.points = &at;
  path.count = 1;
  path.radius = o->half;
  DeviceFill fill;
  fill.color = o->color;
  o->dev->fillPath(o->dev, &path, &fill);
}

void Quad(Overlay* o, const FloatPoint q[4]) {
  DevicePath path;
  path.points = q;
  path.count = 4;
  DeviceFill fill;
  fill.color = o->color;
  o->dev->fillPath(o->dev, &path, &fill);
}

// The unit normal of a to b times the half width; false for a too short.
bool Offset(const Overlay* o, const FloatPoint& a, const FloatPoint& b, double* nx, double* ny) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
  if (len < kTiny) return false;
  *nx = -dy / len * o->half;
  *ny = dx / len * o->half;
  return true;
}

void Segment(Overlay* o, const FloatPoint& a, const FloatPoint& b) {
  double nx = 0, ny = 0;
  if (!Offset(o, a, b, &nx, &ny)) return;
  const FloatPoint q[4] = {{float(a.x + nx), float(a.y + ny)}, {float(b.x + nx), float(b.y + ny)},
                           {float(b.x - nx), float(b.y - ny)}, {float(a.x - nx), float(a.y - ny)}};
  Quad(o, q);
}

// A stroke through the points with mitred joins: each inner vertex is
// offset by the mean of its two sub-segments' offsets.
void Polyline(Overlay* o, const FloatPoint* p, int32_t n) {
  if (n < 2) return;
  std::vector<double> nx(size_t(n - 1)), ny(size_t(n - 1));
  for (int32_t i = 0; i + 1 < n; ++i)
    if (!Offset(o, p[i], p[i + 1], &nx[size_t(i)], &ny[size_t(i)])) nx[size_t(i)] = ny[size_t(i)] = 0;
  auto vertex = [&](int32_t i, double* ox, double* oy) {
    if (i == 0) {
      *ox = nx[0], *oy = ny[0];
    } else if (i == n - 1) {
      *ox = nx[size_t(n - 2)], *oy = ny[size_t(n - 2)];
    } else {
      *ox = (nx[size_t(i - 1)] + nx[size_t(i)]) / 2;
      *oy = (ny[size_t(i - 1)] + ny[size_t(i)]) / 2;
    }
  };
  for (int32_t i = 0; i + 1 < n; ++i) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    vertex(i, &ax, &ay);
    vertex(i + 1, &bx, &by);
    const FloatPoint q[4] = {{float(p[i].x + ax), float(p[i].y + ay)},
                             {float(p[i + 1].x + bx), float(p[i + 1].y + by)},
                             {float(p[i + 1].x - bx), float(p[i + 1].y - by)},
                             {float(p[i].x - ax), float(p[i].y - ay)}};
    Quad(o, q);
  }
}

// How many points a curve is sampled at: more the larger it shows.
int32_t CurveDetail(const FloatPoint& p0, const FloatPoint& c1, const FloatPoint& c2,
                    const FloatPoint& p3) {
  if (DrawModeFlags & kDrawFineOutput) return kBezierMaxSamples;
  const double scale = MAP_GetScale();
  const double w = (std::max({p0.x, c1.x, c2.x, p3.x}) - std::min({p0.x, c1.x, c2.x, p3.x})) * scale;
  const double h = (std::max({p0.y, c1.y, c2.y, p3.y}) - std::min({p0.y, c1.y, c2.y, p3.y})) * scale;
  if (w <= 4 && h <= 4) return 2;
  if (w < 15 && h < 15) return 5;
  if (w < 25 && h < 25) return 10;
  return kBezierMaxSamples;
}

bool Near(const FloatPoint& a, const FloatPoint& b) {
  return std::fabs(a.x - b.x) < kTiny && std::fabs(a.y - b.y) < kTiny;
}

FloatPoint Flat(const FloatPoint3D& p) { return FloatPoint{p.x, p.y}; }

// The cosine of the turn at b between a-b and b-c; 1 when either is too
// short to have a direction.
double TurnCosine(const FloatPoint& a, const FloatPoint& b, const FloatPoint& c) {
  const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, vx = double(c.x) - b.x,
               vy = double(c.y) - b.y;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu < kTiny || lv < kTiny) return 1;
  return (ux * vx + uy * vy) / (lu * lv);
}

void BezierPath(Overlay* o, GrObjectHandle obj) {
  const auto* rec = OBJ_Rec<GrBezierObject>(obj);
  const BezierNode* nodes = OBJ_Nodes(obj);
  const int32_t count = OBJ_PointCount(obj);
  FloatPoint from = Flat(rec->start);
  FloatPoint lastDirFrom = from;  // the point before `from` along the path
  bool haveDir = false;
  for (int32_t i = 0; i < count; ++i) {
    const FloatPoint c1 = Flat(nodes[i].c1), c2 = Flat(nodes[i].c2), end = Flat(nodes[i].end);
    const bool straight = Near(c1, from) && Near(c2, end);
    // The sharp joint with the previous piece gets a dot.
    const FloatPoint next = !Near(c1, from) ? c1 : (!Near(c2, from) ? c2 : end);
    if (haveDir && TurnCosine(lastDirFrom, from, next) < kSharpTurnCosine) Dot(o, from);
    if (straight) {
      Segment(o, from, end);
      lastDirFrom = from;
    } else {
      BezierSamples s{};
      s.count = CurveDetail(from, c1, c2, end);
      EvalBezierPoints(&s, &from, &c1, &c2, &end);
      std::vector<FloatPoint> pts(size_t(s.count));
      for (int32_t k = 0; k < s.count; ++k) pts[size_t(k)] = FloatPoint{float(s.x[k]), float(s.y[k])};
      Polyline(o, pts.data(), s.count);
      lastDirFrom = pts[size_t(s.count - 2)];
    }
    haveDir = true;
    from = end;
  }
  if (count > 0) Dot(o, from);
}

void DrawOne(Overlay* o, GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  if (type == GROBJ_POLYLINE || type == GROBJ_LINE || type == GROBJ_POLYGON) {
    const int32_t n = OBJ_PointCount(obj);
    if (n < 1) return;
    const FloatPoint a = Flat(OBJ_PathStart(obj));
    const FloatPoint b = Flat(OBJ_PathEnd(obj, n - 1));
    Segment(o, a, b);
    Dot(o, a);
    Dot(o, b);
  } else if (type == GROBJ_RECTANGLE) {
    FloatPoint corner[4] = {Flat(OBJ_PathStart(obj))};
    for (int32_t i = 1; i < 4 && i - 1 < OBJ_PointCount(obj); ++i) corner[i] = Flat(OBJ_PathEnd(obj, i - 1));
    for (int32_t i = 0; i < 4; ++i) {
      Segment(o, corner[i], corner[(i + 1) % 4]);
      Dot(o, corner[i]);
    }
  } else if (type == GROBJ_ELLIPSE) {
    const auto* e = OBJ_Rec<GrEllipseObject>(obj);
    constexpr int32_t kSteps = 72;
    FloatPoint ring[kSteps + 1];
    for (int32_t i = 0; i <= kSteps; ++i) {
      const double a = 2 * M_PI * i / kSteps;
      ring[i] = FloatPoint{float(e->centre.x + e->radius * std::cos(a)), float(e->centre.y + e->radius * std::sin(a))};
    }
    Polyline(o, ring, kSteps + 1);
  } else if (type == GROBJ_BEZIER) {
    BezierPath(o, obj);
  }
}

bool Meets(const FloatBounds3D& b, const FloatBounds& area) {
  return b.maxX >= area.minX && b.minX <= area.maxX && b.maxY >= area.minY && b.minY <= area.maxY;
}

}  // namespace

int DrawRedliningOutlineGL(RenderRecord* rec, PortRGB colour, GrObjectHandle obj, float lineWidth) {
  if (!rec || !rec->device || !obj) return 0;
  std::vector<FloatPoint> pts;
  const int type = OBJ_Type(obj);
  const int32_t n = OBJ_PointCount(obj);
  if (type == GROBJ_POLYLINE || type == GROBJ_LINE || type == GROBJ_POLYGON || type == GROBJ_RECTANGLE) {
    if (n < 1) return 0;
    pts.push_back(Flat(OBJ_PathStart(obj)));
    for (int32_t i = 0; i < n; ++i) pts.push_back(Flat(OBJ_PathEnd(obj, i)));
    if (type == GROBJ_RECTANGLE || type == GROBJ_POLYGON) pts.push_back(pts.front());
  } else if (type == GROBJ_ELLIPSE) {
    const auto* e = OBJ_Rec<GrEllipseObject>(obj);
    constexpr int32_t kSteps = 72;
    for (int32_t i = 0; i <= kSteps; ++i) {
      const double a = 2 * M_PI * i / kSteps;
      pts.push_back(FloatPoint{float(e->centre.x + e->radius * std::cos(a)),
                               float(e->centre.y + e->radius * std::sin(a))});
    }
  } else if (type == GROBJ_BEZIER) {
    const BezierNode* nodes = OBJ_Nodes(obj);
    FloatPoint from = Flat(OBJ_Rec<GrBezierObject>(obj)->start);
    pts.push_back(from);
    for (int32_t i = 0; i < n; ++i) {
      const FloatPoint c1 = Flat(nodes[i].c1), c2 = Flat(nodes[i].c2), end = Flat(nodes[i].end);
      BezierSamples samples{};
      samples.count = CurveDetail(from, c1, c2, end);
      EvalBezierPoints(&samples, &from, &c1, &c2, &end);
      for (int32_t k = 1; k < samples.count; ++k)
        pts.push_back(FloatPoint{float(samples.x[k]), float(samples.y[k])});
      from = end;
    }
  } else {
    return 0;
  }
  if (pts.size() < 2) return 0;
  DevicePath path;
  path.points = pts.data();
  path.count = int32_t(pts.size());
  DeviceStroke stroke;
  stroke.color = colour;
  stroke.width = std::max(lineWidth, 1.0f);
  rec->device->strokePath(rec->device, &path, &stroke);
  return 1;
}

bool DrawNoteIcon(RenderRecord* rec, GrObjectHandle obj) {
  if (!rec->device || OBJ_Type(obj) != GROBJ_TEXT || !OnRedliningLayer(obj)) return false;
  const bool selected = (OBJ_Selection(obj) & kSelSelectedMask) != 0;
  const OSImage* image = nullptr;
  if (OS_LoadPictureResource(&image, selected ? kSelectedNoteBitmap : kNoteBitmap) != kNoErr || !image)
    return false;
  const double scale = MAP_GetScale();
  if (!(scale > 0)) return false;
  GPort port = NotePicturePort(image);
  if (!port) return false;
  // Half the picture's size, or all of it while the zoom is doubled for
  // smoothing; its top-left corner at the note's position.
  const double factor = (rec->drawingMode & kDrawZoomDoubled) ? 1.0 : 0.5;
  const double w = image->width * factor / scale, h = image->height * factor / scale;
  const FloatPoint3D& at = OBJ_Rec<GrTextObject>(obj)->position;
  const FloatBounds area{float(at.y - h), at.x, at.y, float(at.x + w)};
  DeviceImage picture;
  picture.port = port;
  rec->device->image(rec->device, &picture, &area);
  OSG_DisposePort(port);
  return true;
}

bool IsRedliningVisible(const DocumentRecord* doc, uint32_t drawingMode) {
  if (drawingMode & kDrawPrintOutput) return true;
  if (drawingMode & kDrawPrinting) return false;
  return doc && !doc->redliningHidden;
}

int DrawRedliningOverlayGL(RenderRecord* rec) {
  DocumentRecord* doc = rec->doc;
  if (!doc || !rec->device || !IsRedliningVisible(doc, rec->drawingMode)) return 0;
  GrObjectHandle layer = FindLayerByName(doc->objects.drawing, kRedliningLayerName);
  if (!layer || !OBJ_IsLive(layer) || !OBJ_Rec<GrLayerObject>(layer)->visible) return 0;
  GrObjectHandle last = OBJ_FirstChild(layer);
  if (!last) return 0;
  while (OBJ_Header(last)->next) last = OBJ_Header(last)->next;
  const ViewerPrefs* p = FE_GetPrefs();
  const PortRGB color{int16_t(p->red), int16_t(p->green), int16_t(p->blue)};
  Overlay o{rec->device, color, std::max(p->lineWidth, 0.0) / 2};
  DeviceGroup overlay;
  overlay.area = rec->visibleArea;
  rec->device->beginGroup(rec->device, &overlay);
  for (GrObjectHandle obj = last; obj; obj = OBJ_Header(obj)->previous) {
    if (!OBJ_IsLive(obj) || !Meets(OBJ_Bounds(obj), rec->visibleArea)) continue;
    const bool selected = (OBJ_Selection(obj) & kSelSelectedMask) != 0;
    o.color = selected ? PortRGB{int16_t(color.red / 2), int16_t(color.green / 2), int16_t(color.blue / 2)} : color;
    if (OBJ_Type(obj) == GROBJ_TEXT)
      DrawNoteIcon(rec, obj);
    else
      DrawOne(&o, obj);
  }
  rec->device->endGroup(rec->device);
  return 0;
}
