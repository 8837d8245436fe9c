// objectpainters.cpp: text and raster objects through both back ends.
#include "engine/render/painters/objectpainters.h"

#include <algorithm>

#include "engine/document/textdraw.h"
#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/port/pmdevice.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

// Points per millimetre.
constexpr double kPointsPerMM = 2.8346457;

bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The bounds through the state's 2-D transform: the box around its corners.
FloatBounds Transformed(const FloatBounds& b) {
  const RenderObjectState* s = RND_CurrentState();
  if (!s->transform2D) return b;
  const FloatPoint corners[4] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.minX, b.maxY}, {b.maxX, b.maxY}};
  FloatBounds out{};
  for (int i = 0; i < 4; ++i) {
    FloatPoint p{};
    MTX_TransformPoint3(&s->transform2DMatrix, &corners[i], &p);
    if (i == 0) {
      out = FloatBounds{p.y, p.x, p.y, p.x};
      continue;
    }
    out.minX = std::min(out.minX, p.x);
    out.maxX = std::max(out.maxX, p.x);
    out.minY = std::min(out.minY, p.y);
    out.maxY = std::max(out.maxY, p.y);
  }
  return out;
}

FloatBounds RasterBounds(GrObjectHandle obj) {
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(obj);
  FloatBounds b{};
  b.minX = r->position.x;
  b.minY = r->position.y;
  b.maxX = r->position.x + (r->box.maxX - r->box.minX);
  b.maxY = r->position.y + (r->box.maxY - r->box.minY);
  return b;
}

}  // namespace

void RND_SetTextDrawState(RenderRecord* rec, TextDrawState* saved) {
  const TextDrawState* current = TXD_DrawState();
  if (saved) *saved = *current;
  // The greeking threshold, frame flags and font overrides stay as their
  // owners set them; what the walk decides per object is set here.
  TextDrawState s = *current;
  s.zoom = MAP_GetScale();
  s.drawFlags = static_cast<int32_t>(DrawModeFlags);
  const RenderObjectState* st = RND_CurrentState();
  s.transformOn = st->transform2D != 0;
  s.drawTransform = st->transform2D ? st->transform2DMatrix : kIdentityMatrix3;
  if (st->text.tint == -1) {
    s.overrides.colorFactor = -1;
    s.overrides.overrideColor = ColorSpec{{st->text.color.red / 255.0f, st->text.color.green / 255.0f,
                                           st->text.color.blue / 255.0f, 0},
                                          kColorRefRGB,
                                          1.0f};
  } else {
    s.overrides.colorFactor = st->text.tint;
  }
  s.layerColor = RenderLayerColor;
  s.displayColors = (rec->displayFlags & kDisplayFull) != 0;
  // Without a colour table the colours carry their own values.
  s.tables = rec->tables.colors ? &rec->tables : nullptr;
  TXD_SetDrawState(&s);
}

FloatBounds RND_ObjectDrawBounds(GrObjectHandle obj) {
  if (OBJ_Type(obj) == GROBJ_RASTER) return Transformed(RasterBounds(obj));
  const FloatBounds3D& h = OBJ_Header(obj)->bounds;
  FloatBounds b{h.minY, h.minX, h.maxY, h.maxX};
  if (OBJ_Type(obj) == GROBJ_TEXT) {
    const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
    if (t->text) b.maxY += static_cast<float>(TE_GetFirstLineMetric(t->text) / kPointsPerMM);
  }
  return Transformed(b);
}

void RND_DrawImageOrPlaceholder(RenderRecord* rec, const FloatBounds* bounds, PixMap pm,
                                const char16_t* name) {
  Rect pixels{};
  const bool big = pm && PM_GetBounds(pm, &pixels) == 0 && pixels.right - pixels.left >= 2 &&
                   pixels.bottom - pixels.top >= 2;
  const bool shown = (DrawModeFlags & kDrawPrinting) || (rec->displayFlags & kDisplayFull);
  if (!big || !shown) {
    DrawMissingFilePlaceholder(bounds, name);
    return;
  }
  Rect dst{};
  MAP_BoundsToDeviceRect(&dst, bounds);
  if (Empty(dst)) return;
  OSG_SetForeColor(0, 0, 0);
  PM_DrawPixMap(pm, nullptr, nullptr, &dst, 0, 0);
}

void RND_DrawRasterObject(RenderRecord* rec, GrObjectHandle obj) {
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(obj);
  const FloatBounds b = RND_ObjectDrawBounds(obj);
  RND_DrawImageOrPlaceholder(rec, &b, r->pixmap, nullptr);
}

int RND_DrawViaBitmapGL(RenderRecord* rec, GrObjectHandle obj) {
  const FloatBounds b = RND_ObjectDrawBounds(obj);
  Rect r{}, frame{};
  MAP_BoundsToDeviceRect(&r, &b);
  GPort current = OSG_GetCurrentPort();
  OSG_GetPortRect(current, &frame);
  r.left = std::max(r.left, frame.left);
  r.top = std::max(r.top, frame.top);
  r.right = std::min(r.right, frame.right);
  r.bottom = std::min(r.bottom, frame.bottom);
  if (Empty(r)) return 0;
  const Rect local{0, 0, static_cast<int16_t>(r.bottom - r.top), static_cast<int16_t>(r.right - r.left)};
  GPort off = nullptr;
  int status = OSG_NewOffscreenPort(&off, &local, 50);
  if (status != 0) return status;
  // The frame's own pixels are the background, so that the object's
  // unpainted parts stay as they are.
  OGL_ReadPixelsToPort(&r, off);
  FloatBounds area{};
  MAP_RectToWorldBounds(&area, &r);
  const WorldMapState map = MAP_GetState();
  OSG_SetPort(off);
  MAP_SetWorldToDevice(map.originX + r.left / map.scale, map.originY - r.top / map.scale, map.scale);
  const uint8_t glPass = rec->glPass;
  rec->glPass = 0;
  if (OBJ_Type(obj) == GROBJ_TEXT) {
    DrawTextObject(obj, false);
  } else {
    RND_DrawRasterObject(rec, obj);  // the port's own edges clip it
  }
  rec->glPass = glPass;
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
  OSG_RestorePort(off);
  OGL_DrawPortPixels(&area, off);
  OSG_DisposePort(off);
  return 0;
}

int RND_PaintText(RenderRecord* rec, GrObjectHandle obj, bool in3D) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return 0;
  if (rec->glPass && (in3D || rec->sceneNesting > 0)) return 0;
  TextDrawState saved{};
  RND_SetTextDrawState(rec, &saved);
  int status = 0;
  if (!rec->glPass) {
    DrawTextObject(obj, false);
  } else if (!DrawTextGreekedGL(obj)) {
    status = RND_DrawViaBitmapGL(rec, obj);
  }
  TXD_SetDrawState(&saved);
  return status;
}

int RND_PaintRaster(RenderRecord* rec, GrObjectHandle obj, bool in3D) {
  if (OBJ_Type(obj) != GROBJ_RASTER) return 0;
  if (!rec->glPass) {
    RND_DrawRasterObject(rec, obj);
    return 0;
  }
  if (in3D || rec->sceneNesting > 0) return 0;
  return RND_DrawViaBitmapGL(rec, obj);
}
