// placeholder.cpp: the crossed box drawn for a linked file that cannot be
// loaded, with the file's name centred on it.
#include <cmath>

#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "engine/render/helpers/rndogl.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {
int32_t HalfAway(double v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }
}  // namespace

void DrawMissingFilePlaceholder(const FloatBounds* b, const char16_t* name) {
  bool gl = OSG_GetGLDrawingLevel() > 0;
  OSG_PenSize(1);
  PortRGB black{0, 0, 0};
  OSG_RGBForeColor(&black);
  if (gl) {
    ogl_SetColor(&black);
    ogl_LineWidth(1);
    FloatPoint3D p[8] = {{b->minX, b->maxY, 0}, {b->maxX, b->maxY, 0}, {b->maxX, b->minY, 0},
                         {b->minX, b->minY, 0}, {b->minX, b->maxY, 0}, {b->maxX, b->minY, 0},
                         {b->maxX, b->maxY, 0}, {b->minX, b->minY, 0}};
    ogl_DrawThickPolyline(8, p);
  } else {
    Rect r;
    MAP_BoundsToDeviceRectUnclamped(&r, b);
    Point tl{r.left, r.top}, tr{r.right, r.top}, br{r.right, r.bottom}, bl{r.left, r.bottom};
    OSG_MoveTo(&tl);
    OSG_LineTo(&tr);
    OSG_LineTo(&br);
    OSG_LineTo(&bl);
    OSG_LineTo(&tl);
    OSG_LineTo(&br);
    OSG_MoveTo(&tr);
    OSG_LineTo(&bl);
  }
  if (!name || !name[0]) return;
  OSG_UseSystemFont(SystemFontKind{});
  float height = 0, width = 0;
  OSG_MeasureText(name, &height, &width, 0);
  Rect box;
  MAP_BoundsToDeviceRectUnclamped(&box, b);
  int32_t cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  int32_t hw = HalfAway(width / 2), hh = HalfAway(height / 2);
  Rect text{cy - hh, cx - hw, cy + hh, cx + hw};
  if (gl) {
    FloatBounds wb;
    MAP_RectToWorldBounds(&wb, &text);
    int32_t baseline = (text.bottom - text.top) - (text.bottom - text.top) / 3;
    OSG_DrawTextViaBitmap(name, baseline, 0, &wb);
    return;
  }
  OSG_EraseRect(&text);
  int16_t style = 0, id = 0;
  float size = 0;
  OSG_GetFont(&style, &size, &id);
  Point pen{text.left, text.bottom - HalfAway(height / 4)};
  OSG_MoveTo(&pen);
  OSG_DrawText(name, 0);
}
