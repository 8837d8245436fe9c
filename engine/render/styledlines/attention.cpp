// attention.cpp: the attention mark, a circled exclamation mark at the end
// of a line whose line style calls for the reader's attention.
#include <cmath>

#include "engine/render/styledlines/lineends.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {
constexpr double kMarkRadius = 5;  // world units
int32_t HalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
}  // namespace

double DrawAttentionMark(RenderDevice* dev, const PortRGB& color, const FloatPoint& e) {
  // The mark is 24 pixels high at 100 % and grows with the zoom.
  double screen = MAP_GetScreenScale();
  float size = float(std::trunc(24 / (screen > 0 ? screen : 1) * MAP_GetScale()));
  int16_t style = 0, id = 0;
  float oldSize = 0;
  bool hadFont = OSG_GetFont(&style, &oldSize, &id) == 1;
  OSG_UseSystemFont(SystemFontKind{});
  if (size >= 1) OSG_TextSize(size);
  float height = 0, width = 0;
  OSG_MeasureText(u"!", &height, &width, 1);
  int32_t ex = MAP_XToDevice(e.x), ey = MAP_YToDevice(e.y);
  int32_t baseline = ey + HalfAway(size / 3);
  int32_t left = ex - HalfAway(width / 2);
  DeviceText mark;
  mark.string = u"!";
  mark.length = 1;
  mark.pen = Point{left, baseline};
  mark.box = Rect{baseline - HalfAway(height), left, baseline + HalfAway(height / 4) + 1,
                  left + HalfAway(width) + 1};
  OSG_RGBForeColor(&color);  // the text's ink
  dev->text(dev, &mark);
  DevicePath circle;
  circle.shape = PathShape::kDisc;
  circle.points = &e;
  circle.count = 1;
  circle.radius = kMarkRadius;
  const DeviceStroke ring{color, 2};
  dev->strokePath(dev, &circle, &ring);
  if (hadFont) OSG_SetFont(id, oldSize, style);
  return kMarkRadius;
}
