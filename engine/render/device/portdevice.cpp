// portdevice.cpp: the device over a drawing port's device-context calls.
//
// World points go to the device by the world mapping (rounded half away
// from zero), through the 2-D transform of the innermost transform group
// when one is open (an animation turning or moving a path); shapes the
// caller built on the pixel grid are painted as they come. Polygons are closed before they are painted. Clips are regions of
// the device polygon within the clip in force, kept on a stack.
#include <cmath>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/texts/textdraw.h"
#include "engine/render/device/deviceinternal.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/port/pmdevice.h"

namespace {

// Strokes up to this width in pixels have neither caps nor joins.
constexpr int16_t kWideAbove = 4;

struct PortDevice {
  RenderDevice base;
  std::vector<GRegion> clips;  // the clip in force under each pushed clip
  // The device points of the shape being painted, and the polygon handle the
  // port paints them from: kept from call to call, so that a frame of many
  // small shapes neither allocates for each nor makes and disposes a handle
  // for each (handles disposed by the ten thousand cost the memory module
  // page releases).
  std::vector<Point> points;
  PolygonHandle poly = nullptr;
  // The open groups: a transform group's matrix, in the row-vector form
  // of a Matrix4 (x' = x m0 + y m4 + m12, y' = x m1 + y m5 + m13), replaces
  // the one in force (its matrix holds the whole transform of the path);
  // other groups keep the one in force.
  std::vector<Matrix4> groups;
};

// The world point through the transform in force.
FloatPoint Through(const PortDevice* self, const FloatPoint& p) {
  if (self->groups.empty()) return p;
  const double* m = self->groups.back().m;
  return FloatPoint{float(p.x * m[0] + p.y * m[4] + m[12]), float(p.x * m[1] + p.y * m[5] + m[13])};
}

bool Transforms(const PortDevice* self) {
  if (self->groups.empty()) return false;
  const double* m = self->groups.back().m;
  return !(m[0] == 1 && m[1] == 0 && m[4] == 0 && m[5] == 1 && m[12] == 0 && m[13] == 0);
}

// The device's polygon handle holding the n points; null when it cannot be
// made or grown.
PolygonHandle KeptPolygon(PortDevice* self, int32_t n, const Point* points) {
  if (!self->poly) return GEO_NewPolygon(n, &self->poly, points) == 0 ? self->poly : nullptr;
  return GEO_SetPolygon(self->poly, n, points) == 0 ? self->poly : nullptr;
}

PortDevice* Self(RenderDevice* dev) { return reinterpret_cast<PortDevice*>(dev); }

// Notes the device's first failure (RenderDevice::failed).
void Fail(RenderDevice* dev, int status) {
  if (dev->failed == 0) dev->failed = status;
}

int32_t HalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The polygon's device points into d, closed; empty for fewer than 3.
void DevicePolygon(const PortDevice* self, const DevicePath* path, std::vector<Point>* out) {
  std::vector<Point>& d = *out;
  d.clear();
  if (path->count < 3) return;
  d.reserve(size_t(path->count) + 1);  // room for the closing point
  d.resize(path->count);
  for (int32_t i = 0; i < path->count; ++i) {
    if (path->pixels)
      d[i] = path->pixels[i];
    else {
      const FloatPoint p = Through(self, path->points[i]);
      MAP_PointToDevice(&d[i], &p);
    }
  }
  if (d.back().x != d.front().x || d.back().y != d.front().y) d.push_back(d.front());
}

// The device rectangle of a rectangle path (the bounds of its two corners).
Rect DeviceRect(const DevicePath* path) {
  const FloatPoint& a = path->points[0];
  const FloatPoint& b = path->points[1];
  FloatBounds bounds{std::min(a.y, b.y), std::min(a.x, b.x), std::max(a.y, b.y),
                     std::max(a.x, b.x)};
  Rect r{};
  MAP_BoundsToDeviceRect(&r, &bounds);
  return r;
}

// A rectangle path under a transform in force: its four corners as a
// polygon path (corners receives them).
DevicePath CornersPath(const DevicePath* path, FloatPoint corners[4]) {
  const FloatPoint& a = path->points[0];
  const FloatPoint& b = path->points[1];
  corners[0] = a;
  corners[1] = FloatPoint{b.x, a.y};
  corners[2] = b;
  corners[3] = FloatPoint{a.x, b.y};
  DevicePath out = *path;
  out.shape = PathShape::kPolygon;
  out.points = corners;
  out.count = 4;
  return out;
}

// The world radius of a disc under the transform in force: scaled as areas
// are.
double Radius(const PortDevice* self, double r) {
  if (self->groups.empty()) return r;
  const double* m = self->groups.back().m;
  return r * std::sqrt(std::fabs(m[0] * m[5] - m[1] * m[4]));
}

// The device square of a disc: its centre's pixel plus and minus the radius.
Rect DiscRect(const PortDevice* self, const DevicePath* path) {
  const double px = Radius(self, path->radius) * MAP_GetScale();
  const FloatPoint c = Through(self, path->points[0]);
  const int32_t x = MAP_XToDevice(c.x), y = MAP_YToDevice(c.y);
  return Rect{HalfAway(y - px), HalfAway(x - px), HalfAway(y + px), HalfAway(x + px)};
}

void FillPath(RenderDevice* dev, const DevicePath* path, const DeviceFill* fill) {
  if (!path->points && !path->pixels) return;
  OSG_RGBForeColor(&fill->color);
  const int32_t previous = OSG_PenPat(fill->pattern);
  FloatPoint corners[4];
  const DevicePath turned = path->shape == PathShape::kRect && path->count >= 2 && path->points &&
                                    Transforms(Self(dev))
                                ? CornersPath(path, corners)
                                : *path;
  path = &turned;
  if (path->shape == PathShape::kRect && path->count >= 2 && path->points) {
    const Rect r = DeviceRect(path);
    OSG_PaintRect(&r);
  } else if (path->shape == PathShape::kDisc && path->points) {
    const Rect r = DiscRect(Self(dev), path);
    OSG_PaintOval(&r);
  } else {
    std::vector<Point>& d = Self(dev)->points;
    DevicePolygon(Self(dev), path, &d);
    // Fewer than three points paint nothing, but the pen pattern goes back
    // all the same.
    if (!d.empty()) {
      if (PolygonHandle poly = KeptPolygon(Self(dev), int32_t(d.size()), d.data()))
        OSG_PaintPolyByRule(poly, path->nonzero);
      else
        Fail(dev, kErrMemory);
    }
  }
  OSG_PenPat(previous);
}

// An open polyline: two points as a line (its end pixel left out), more as
// a framed polygon (left undrawn, the device failed, when its polygon
// cannot be made).
void Polyline(const DevicePath* path, PortDevice* self) {
  const int32_t n = path->count;
  std::vector<Point>& d = self->points;
  d.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    if (path->pixels) {
      d[i] = path->pixels[i];
    } else {
      const FloatPoint p = Through(self, path->points[i]);
      d[i].x = MAP_XToDeviceUnclamped(p.x);
      d[i].y = MAP_YToDeviceUnclamped(p.y);
    }
  }
  if (n < 3) {
    OSG_MoveTo(&d[0]);
    OSG_LineTo(&d[1]);
    return;
  }
  if (PolygonHandle poly = KeptPolygon(self, n, d.data()))
    OSG_FramePoly(poly);
  else
    Fail(&self->base, kErrMemory);
}

// Draws the stroke (the pen mode set by StrokePath).
void StrokeInMode(PortDevice* self, const DevicePath* path, const DeviceStroke* stroke);

void StrokePath(RenderDevice* dev, const DevicePath* path, const DeviceStroke* stroke) {
  if (!path->points && !path->pixels) return;
  if (!stroke->invert) {
    StrokeInMode(Self(dev), path, stroke);
    return;
  }
  // Not-xor with black: every covered pixel inverted.
  const PortRGB black{0, 0, 0};
  DeviceStroke inverting = *stroke;
  inverting.color = black;
  const int previous = OSG_PenMode(kPenModeNotXor);
  StrokeInMode(Self(dev), path, &inverting);
  OSG_PenMode(previous);
}

void StrokeInMode(PortDevice* self, const DevicePath* path, const DeviceStroke* stroke) {
  OSG_RGBForeColor(&stroke->color);
  OSG_PenSizeExact(stroke->width);
  if (path->shape == PathShape::kDisc && path->points) {
    const FloatPoint c = Through(self, path->points[0]);
    const float r = float(Radius(self, path->radius));
    FloatBounds b{c.y - r, c.x - r, c.y + r, c.x + r};
    Rect box{};
    MAP_BoundsToDeviceRect(&box, &b);
    OSG_FrameOval(&box);
    return;
  }
  if (path->count < 2) return;
  const bool wide = stroke->width > kWideAbove;
  if (wide) {
    if (stroke->cap == 1 || stroke->cap == 2) OSG_PenCap(stroke->cap);
    if (stroke->join == 1 || stroke->join == 2) OSG_PenJoin(stroke->join);
  }
  const int32_t previous = OSG_PenPat(stroke->pattern);
  Polyline(path, self);
  OSG_PenPat(previous);
  if (wide) {
    OSG_PenCap(0);
    OSG_PenJoin(0);
  }
}

bool HasCachedPath(RenderDevice*, const int32_t*) { return false; }

int PushClip(RenderDevice* dev, const DevicePath* path) {
  std::vector<Point>& d = Self(dev)->points;
  FloatPoint corners[4];
  const DevicePath turned = path->shape == PathShape::kRect && path->count >= 2 && path->points &&
                                    Transforms(Self(dev))
                                ? CornersPath(path, corners)
                                : *path;
  path = &turned;
  if (path->shape == PathShape::kRect && path->count >= 2 && path->points) {
    const Rect r = DeviceRect(path);
    d = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom},
         {r.left, r.top}};
  } else {
    DevicePolygon(Self(dev), path, &d);
  }
  if (d.empty()) return kClipNothing;
  PolygonHandle poly = KeptPolygon(Self(dev), int32_t(d.size()), d.data());
  if (!poly) return kErrMemory;
  GRegion region = nullptr;
  if (const int st = OSG_PolyRegion(poly, &region); st != 0) return st;
  if (!region) return kClipNothing;
  GRegion saved = OSG_GetClip();
  OSG_SectRgn(region, saved, region);
  OSG_SetClip(region);  // consumed
  Self(dev)->clips.push_back(saved);
  return kNoErr;
}

void PopClip(RenderDevice* dev) {
  PortDevice* self = Self(dev);
  QOR_ASSERT(!self->clips.empty());
  if (self->clips.empty()) return;
  OSG_SetClip(self->clips.back());
  self->clips.pop_back();
}

int DrawImage(RenderDevice* dev, const DeviceImage* image, const FloatBounds* area) {
  Rect dst{};
  MAP_BoundsToDeviceRect(&dst, area);
  if (dst.right <= dst.left || dst.bottom <= dst.top) return 0;
  if (image->port) {
    Rect from{};
    OSG_GetPortRect(image->port, &from);
    if (image->placed) {
      dst.left = image->at.x;
      dst.top = image->at.y;
      dst.right = dst.left + (from.right - from.left);
      dst.bottom = dst.top + (from.bottom - from.top);
    }
    return OSG_CopyBits(&from, dev->port, image->port, &dst, 0);
  }
  if (!image->pixmap) return 0;
  OSG_SetForeColor(0, 0, 0);  // the ink of one-bit maps
  return PM_DrawPixMap(image->pixmap, nullptr, nullptr, &dst, image->flags, 0);
}

int DrawText(RenderDevice*, const DeviceText* text) {
  if (text->object) return DrawTextObject(text->object, false);
  if (!text->string) return 0;
  if (text->eraseBox) OSG_EraseRect(&text->box);
  OSG_MoveTo(&text->pen);
  // A glyph left out, or a not-xor text that could not be measured or
  // held, fails the text as it fails a text object's.
  return OSG_DrawText(text->string, text->length);
}

// The device's answers to image and text, kept in `failed` too.
int Image(RenderDevice* dev, const DeviceImage* image, const FloatBounds* area) {
  return RDV_KeepFailure(dev, DrawImage(dev, image, area));
}

int Text(RenderDevice* dev, const DeviceText* text) { return RDV_KeepFailure(dev, DrawText(dev, text)); }

void Mesh(RenderDevice*, const DeviceMesh*) {}
void BeginGroup(RenderDevice* dev, const DeviceGroup* g) {
  std::vector<Matrix4>& groups = Self(dev)->groups;
  if (g->kind == GroupKind::kTransform)
    groups.push_back(g->matrix);
  else
    groups.push_back(groups.empty() ? kIdentityMatrix4 : groups.back());
}
void EndGroup(RenderDevice* dev) {
  std::vector<Matrix4>& groups = Self(dev)->groups;
  if (!groups.empty()) groups.pop_back();
}

int BeginPort(RenderDevice* dev, FloatBounds*, GPort* out) {
  *out = dev->port;
  return 0;
}
void EndPort(RenderDevice*) {}

void Erase(RenderDevice*, const PortRGB* color, const Rect* r) {
  OSG_RGBBackColor(color);
  OSG_EraseRect(r);
}

void Present(RenderDevice*) {}

void Close(RenderDevice* dev) {
  PortDevice* self = Self(dev);
  while (!self->clips.empty()) PopClip(dev);
  OSG_RestorePort(dev->port);
  SL_DisposeHandle(self->poly);
  delete self;
}

}  // namespace

RenderDevice* RDV_OpenPortDevice(GPort port) {
  if (!port || OSG_SetPort(port) != kNoErr) return nullptr;
  auto* self = new PortDevice{};
  RenderDevice& d = self->base;
  d.draws = kDeviceDraws2D | kDevicePixelOutlines;
  d.port = port;
  RDV_SET_CALLS(d);
  RDV_PushCurrent(&d);
  return &d;
}
