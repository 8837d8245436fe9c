// placeholder.cpp: the crossed box drawn for a linked file that cannot be
// loaded, with the file's name centred on it.
#include <cmath>

#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {
int32_t HalfAway(double v) {
  return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}
}  // namespace

void DrawMissingImageBox(RenderDevice* dev, const FloatBounds* b) {
  DrawMissingFilePlaceholder(dev, b, nullptr);
}

int DrawMissingFilePlaceholder(RenderDevice* dev, const FloatBounds* b, const char16_t* name) {
  const PortRGB black{0, 0, 0};
  // The box and both diagonals as one line.
  const FloatPoint cross[8] = {{b->minX, b->maxY}, {b->maxX, b->maxY}, {b->maxX, b->minY},
                               {b->minX, b->minY}, {b->minX, b->maxY}, {b->maxX, b->minY},
                               {b->maxX, b->maxY}, {b->minX, b->minY}};
  DevicePath lines;
  lines.points = cross;
  lines.count = 8;
  const DeviceStroke pen{black, 1};
  dev->strokePath(dev, &lines, &pen);
  if (!name || !name[0]) return kNoErr;
  OSG_UseSystemFont(SystemFontKind{});
  OSG_RGBForeColor(&black);  // the name's ink
  float height = 0, width = 0;
  if (const int status = OSG_MeasureText(name, &height, &width, 0); status != kNoErr) {
    // No port, or a face without a box for a character: the extent is not
    // the name's, and a rectangle erased from it would cut the name off.
    if (dev->failed == 0) dev->failed = status;
    return status;
  }
  Rect box;
  MAP_BoundsToDeviceRectUnclamped(&box, b);
  int32_t cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  int32_t hw = HalfAway(width / 2), hh = HalfAway(height / 2);
  DeviceText text;
  text.string = name;
  text.box = Rect{cy - hh, cx - hw, cy + hh, cx + hw};
  text.pen = Point{text.box.left, text.box.bottom - HalfAway(height / 4)};
  text.eraseBox = true;
  return dev->text(dev, &text);
}
