// worldmap.cpp: the world-to-device mapping.
#include "qor_common/gdi/geometry/worldmap.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "qor_common/gdi/geometry/matrix.h"

namespace {

// Converts between world and device coordinates through one shared record, gMap. Going to the
// device, a value is taken relative to the origin, with y flipped, multiplied by a scale and then
// turned into an integer that is either clamped or saturated. Going back, the pixel is divided by
// the same scale, put back relative to the origin and narrowed to float. The screen variants share
// the origin but use screenScale, so moving the origin affects them too.
constexpr int16_t kDefaultResolution = 72;
constexpr double kMillimetresPerInch = 25.4;

// The values follow the field order of WorldMapState and equal what MAP_InitTransforms(0) sets, so
// conversions work before the first reset.
WorldMapState gMap = {kDefaultResolution, kDefaultResolution / kMillimetresPerInch, 0.0, 0.0,
                      kDefaultResolution / kMillimetresPerInch};

// Rounds half away from zero and clamps to -32500..32500. NaN gives 0.
int32_t ToDeviceClamped(double v) {
  // NaN fails every comparison below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 0) {
    // Tested before the cast, so huge values and infinities never reach it. Exactly 32500 passes,
    // and 32500.5 truncates back to 32500.
    if (v > kMapDeviceLimit) return kMapDeviceLimit;
    return static_cast<int32_t>(v + 0.5);
  }
  if (v < -kMapDeviceLimit) return -kMapDeviceLimit;
  return static_cast<int32_t>(v - 0.5);
}

// Rounds half away from zero and saturates to the 32-bit range: converting a
// double outside that range to an integer is undefined. NaN gives 0.
int32_t ToDeviceSaturated(double v) {
  if (std::isnan(v)) return 0;
  // The cast drops the fraction, so half is added away from zero first: -22.5 becomes -23.
  v = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// floor / ceiling, saturated like ToDeviceSaturated.
int32_t Saturate(double v) {
  // Does no rounding of its own: callers pass a value already through floor or ceil, since the
  // cast would cut a fraction toward zero.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double DeviceX(double x, double scale) { return (x - gMap.originX) * scale; }
double DeviceY(double y, double scale) { return (gMap.originY - y) * scale; }

// Edges are rounded one by one, so narrow bounds can collapse: x from 0.1 to 0.3 at scale 1 gives
// left = right = 0. MAP_BoundsToEnclosingRect keeps such bounds visible.
void BoundsToRect(Rect* out, const FloatBounds* in, double scale, bool clamp) {
  auto conv = clamp ? ToDeviceClamped : ToDeviceSaturated;
  Rect r;
  r.left = conv(DeviceX(in->minX, scale));
  r.right = conv(DeviceX(in->maxX, scale));
  r.bottom = conv(DeviceY(in->minY, scale));
  r.top = conv(DeviceY(in->maxY, scale));
  *out = r;
}

// The scale must not be zero, as each edge is divided by it.
void RectToBounds(FloatBounds* out, const Rect* in, double scale) {
  FloatBounds b;
  b.minX = static_cast<float>(in->left / scale + gMap.originX);
  b.maxX = static_cast<float>(in->right / scale + gMap.originX);
  b.minY = static_cast<float>(gMap.originY - in->bottom / scale);
  b.maxY = static_cast<float>(gMap.originY - in->top / scale);
  *out = b;
}

}  // namespace

void MAP_InitTransforms(int16_t dpi) {
  MTX_ResetCurrent3();
  MTX_SetCurrent4(&kIdentityMatrix4);
  MTX_SetProjectionOffset(0.0f, 0.0f);
  // The order matters from here: screenScale is computed from the new resolution, and scale is
  // copied from screenScale.
  gMap.resolution = dpi > 0 ? dpi : kDefaultResolution;
  gMap.screenScale = gMap.resolution / kMillimetresPerInch;
  gMap.originX = 0.0;
  gMap.originY = 0.0;
  gMap.scale = gMap.screenScale;
}

void MAP_SetWorldToDevice(double originX, double originY, double scale) {
  gMap.originX = originX;
  gMap.originY = originY;
  gMap.scale = scale;
}

WorldMapState MAP_GetState() { return gMap; }
// Stores the record as given and does not recompute screenScale from resolution, so pass one
// obtained from MAP_GetState.
void MAP_SetState(const WorldMapState& state) { gMap = state; }
double MAP_GetScale() { return gMap.scale; }
double MAP_GetScreenScale() { return gMap.screenScale; }

int32_t MAP_XToDevice(double x) { return ToDeviceClamped(DeviceX(x, gMap.scale)); }
int32_t MAP_XToDeviceUnclamped(double x) { return ToDeviceSaturated(DeviceX(x, gMap.scale)); }
int32_t MAP_YToDevice(double y) { return ToDeviceClamped(DeviceY(y, gMap.scale)); }
int32_t MAP_YToDeviceUnclamped(double y) { return ToDeviceSaturated(DeviceY(y, gMap.scale)); }

void MAP_PointToDevice(Point* out, const FloatPoint* in) {
  // Each axis is clamped separately, so a far point changes direction as seen from the origin:
  // device (65000, 100) becomes (32500, 100).
  const Point p = {MAP_XToDevice(in->x), MAP_YToDevice(in->y)};
  *out = p;
}

void MAP_PointToWorld(FloatPoint* out, const Point* in) {
  const FloatPoint p = {static_cast<float>(in->x / gMap.scale + gMap.originX),
                        static_cast<float>(gMap.originY - in->y / gMap.scale)};
  *out = p;
}

void MAP_BoundsToDeviceRect(Rect* out, const FloatBounds* in) {
  BoundsToRect(out, in, gMap.scale, true);
}

void MAP_BoundsToDeviceRectUnclamped(Rect* out, const FloatBounds* in) {
  BoundsToRect(out, in, gMap.scale, false);
}

void MAP_BoundsToEnclosingRect(Rect* out, const FloatBounds* in) {
  Rect r;
  r.left = Saturate(std::floor(DeviceX(in->minX, gMap.scale)));
  r.right = Saturate(std::ceil(DeviceX(in->maxX, gMap.scale)));
  // The flip makes the maximum y the smallest device y, so it takes the floor.
  r.top = Saturate(std::floor(DeviceY(in->maxY, gMap.scale)));
  r.bottom = Saturate(std::ceil(DeviceY(in->minY, gMap.scale)));
  *out = r;
}

void MAP_BoundsToScreenRect(Rect* out, const FloatBounds* in) {
  BoundsToRect(out, in, gMap.screenScale, true);
}

void MAP_RectToWorldBounds(FloatBounds* out, const Rect* in) {
  RectToBounds(out, in, gMap.scale);
}

void MAP_ScreenRectToWorldBounds(FloatBounds* out, const Rect* in) {
  RectToBounds(out, in, gMap.screenScale);
}
