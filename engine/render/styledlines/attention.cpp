// attention.cpp: the attention mark, a circled exclamation mark at the end
// of a line whose line style calls for the reader's attention.
#include <cmath>

#include "engine/render/helpers/rndogl.h"
#include "engine/render/styledlines/lineends.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {
constexpr double kMarkRadius = 5;  // world units
int32_t HalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
}  // namespace

double DrawAttentionMark(const FloatPoint& e) {
  bool gl = OSG_GetGLDrawingLevel() > 0;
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
  if (gl) {
    int32_t top = baseline - HalfAway(height);
    Rect box{int16_t(top), int16_t(left), int16_t(baseline + HalfAway(height / 4) + 1),
             int16_t(left + HalfAway(width) + 1)};
    FloatBounds wb;
    MAP_RectToWorldBounds(&wb, &box);
    OSG_DrawTextViaBitmap(u"!", baseline - top, 1, &wb);
    double scale = MAP_GetScale();
    ogl_FrameCircle(&e, float(kMarkRadius), float(2 / (scale > 0 ? scale : 1)));
    ogl_LineWidth(1);
  } else {
    Point pen{left, baseline};
    OSG_MoveTo(&pen);
    OSG_DrawText(u"!", 1);
    FloatBounds b{float(e.y - kMarkRadius), float(e.x - kMarkRadius), float(e.y + kMarkRadius),
                  float(e.x + kMarkRadius)};
    Rect r;
    MAP_BoundsToDeviceRect(&r, &b);
    OSG_PenSize(2);
    OSG_FrameOval(&r);
    OSG_PenSize(1);
  }
  if (hadFont) OSG_SetFont(id, oldSize, style);
  return kMarkRadius;
}
