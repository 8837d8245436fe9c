// worldmap.h: the one world-to-device mapping, from world units
// (millimetres, y up) to the device pixels of the current port (y down).
//
// The mapping is process-wide state of this module (one for all ports), kept
// in a WorldMapState record that only this module writes. Drawing code that
// switches ports sets the mapping for the port it draws to with
// MAP_SetWorldToDevice; nothing here knows about ports.
//
// Device coordinates are rounded half away from zero. The clamped forms limit
// them to -32500..32500 so that they always fit the 16-bit coordinates that
// the drawing calls rely on. The unclamped forms saturate to the 32-bit range
// instead (a double outside that range cannot be converted safely), and NaN
// maps to 0.
//
// Not thread-safe: the mapping belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Limit of clamped device coordinates.
constexpr int32_t kMapDeviceLimit = 32500;

struct WorldMapState {
  int16_t resolution;  // screen dots per inch
  double screenScale;  // pixels per millimetre at 100 %: resolution / 25.4
  double originX;      // world point drawn at device (0, 0)
  double originY;
  double scale;        // pixels per world unit
};

// Resets the current Matrix3 and Matrix4 to identity and the 2-D projection
// offset to (0, 0) (matrix.h); sets the resolution to dpi (72 when dpi <= 0),
// the screen scale to resolution / 25.4, the origin to (0, 0) and the scale to
// the screen scale.
void MAP_InitTransforms(int16_t dpi);

// Sets the origin and the scale of the mapping.
void MAP_SetWorldToDevice(double originX, double originY, double scale);

// The mapping as it stands (a copy), and one put back as it was.
WorldMapState MAP_GetState();
void MAP_SetState(const WorldMapState& state);
// Pixels per world unit of the mapping.
double MAP_GetScale();
// Pixels per millimetre of the screen (resolution / 25.4): the scale that
// shows a drawing at 100 %.
double MAP_GetScreenScale();

// Device x = (x - origin x) * scale, rounded, clamped to -32500..32500.
int32_t MAP_XToDevice(double x);
// The same, saturated to the 32-bit range instead of clamped.
int32_t MAP_XToDeviceUnclamped(double x);
// Device y = (origin y - y) * scale, rounded, clamped to -32500..32500.
int32_t MAP_YToDevice(double y);
// The same, saturated to the 32-bit range instead of clamped.
int32_t MAP_YToDeviceUnclamped(double y);

// Clamped device x and y of a world point.
void MAP_PointToDevice(Point* out, const FloatPoint* in);

// x = px / scale + origin x, y = origin y - py / scale.
void MAP_PointToWorld(FloatPoint* out, const Point* in);

// left and right from the minimum and maximum x, bottom from the minimum y and
// top from the maximum y, each clamped as MAP_XToDevice / MAP_YToDevice.
void MAP_BoundsToDeviceRect(Rect* out, const FloatBounds* in);
// The same unclamped (saturated to 32 bits).
void MAP_BoundsToDeviceRectUnclamped(Rect* out, const FloatBounds* in);

// The smallest Rect that encloses the bounds: floor on the top and left,
// ceiling on the bottom and right; not clamped (saturated to 32 bits).
void MAP_BoundsToEnclosingRect(Rect* out, const FloatBounds* in);

// MAP_BoundsToDeviceRect at the screen scale in place of the scale (origin
// unchanged). The mapping itself is not changed.
void MAP_BoundsToScreenRect(Rect* out, const FloatBounds* in);

// World bounds of a device Rect: minimum x = left / scale + origin x, maximum x
// = right / scale + origin x, minimum y = origin y - bottom / scale, maximum y
// = origin y - top / scale.
void MAP_RectToWorldBounds(FloatBounds* out, const Rect* in);
// The same at the screen scale.
void MAP_ScreenRectToWorldBounds(FloatBounds* out, const Rect* in);
