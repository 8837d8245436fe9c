// objectpainters.cpp: text and raster objects through both back ends.
#include "engine/render/painters/objectpainters.h"

#include <algorithm>

#include "engine/document/textdraw.h"
#include "engine/document/textobject.h"
#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/pmdevice.h"
#include "qor_common/gdi/text/textengine.h"

namespace {

// Points per millimetre.
constexpr double kPointsPerMM = 2.8346457;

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
  if (st->style.textFontMarker != 0) {
    s.overrides.fontMode = -1;
    s.overrides.fontId = uint16_t(st->style.textFont);
  }
  s.layerColor = RenderLayerColor;
  s.displayColors = (rec->displayFlags & kDisplayFull) != 0;
  // Without a colour table the colours carry their own values.
  s.tables = rec->tables.colors ? &rec->tables : nullptr;
  TXD_SetDrawState(&s);
}

FloatBounds RND_ObjectDrawBounds(GrObjectHandle obj) {
  if (OBJ_Type(obj) == GROBJ_RASTER) return Transformed(RasterBounds(obj));
  const FloatBounds3D h = OBJ_Bounds(obj);
  FloatBounds b{h.minY, h.minX, h.maxY, h.maxX};
  if (OBJ_Type(obj) == GROBJ_TEXT) {
    const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
    if (t->text) b.maxY += static_cast<float>(TE_GetFirstLineMetric(t->text) / kPointsPerMM);
  }
  return Transformed(b);
}

int RND_DrawImageOrPlaceholder(RenderRecord* rec, const FloatBounds* bounds, PixMap pm,
                               const char16_t* name, int flags) {
  Rect pixels{};
  const bool big = pm && PM_GetBounds(pm, &pixels) == 0 && pixels.right - pixels.left >= 2 &&
                   pixels.bottom - pixels.top >= 2;
  const bool shown = (DrawModeFlags & kDrawPrinting) || (rec->displayFlags & kDisplayFull);
  if (!big || !shown) {
    return DrawMissingFilePlaceholder(rec->device, bounds, name);
  }
  DeviceImage image;
  image.pixmap = pm;
  image.flags = flags;
  return rec->device->image(rec->device, &image, bounds);
}

namespace {

bool OnBackgroundLayer(GrObjectHandle obj) {
  for (GrObjectHandle o = OBJ_Header(obj)->parent; o; o = OBJ_Header(o)->parent)
    if (OBJ_Type(o) == GROBJ_LAYER) return OBJ_Rec<GrLayerObject>(o)->kind == kLayerBackground;
  return false;
}

}  // namespace

int RND_DrawRasterObject(RenderRecord* rec, GrObjectHandle obj) {
  if (OnBackgroundLayer(obj)) return 0;
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(obj);
  const FloatBounds b = RND_ObjectDrawBounds(obj);
  const bool printing = (DrawModeFlags & kDrawPrinting) != 0;
  const bool useCopy = r->pixmap2 && !printing;
  int flags = 0;
  // Printers take the pixels reduced to their depth and smoothed; on
  // screen they are stretched as they are.
  if (EngineStateFlags & kEngIgnoreTransparency) flags |= kPMDrawOpaque;
  else if (printing) flags |= kPMDrawReduceSmooth;
  PixMap shown = useCopy ? r->pixmap2 : r->pixmap;
  // A raster intensity below full draws a copy faded toward white.
  PixMap faded = nullptr;
  if (const double fade = RND_RasterFade(RND_CurrentState()); fade > 0 && shown &&
                                                              RND_FadedPixMap(shown, fade, &faded) == 0)
    shown = faded;
  const int status = RND_DrawImageOrPlaceholder(rec, &b, shown, nullptr, flags);
  if (faded) PM_DisposePixMap(&faded);
  return status;
}

int RND_PaintText(RenderRecord* rec, GrObjectHandle obj, bool in3D) {
  if (OBJ_Type(obj) != GROBJ_TEXT) return 0;
  if (in3D || rec->sceneNesting > 0) return 0;
  // A text size override lays the text out at that size for this drawing
  // only; its own size comes back afterwards.
  const RenderStyleOverrides& style = RND_CurrentState()->style;
  float ownSize = kTEMixedF32;
  if (style.textSizeMarker == -1) ownSize = TextSetSize(obj, style.textSize);
  else if (style.textSizeMarker > 0) ownSize = TextScaleSize(obj, style.textSizeMarker);
  TextDrawState saved{};
  RND_SetTextDrawState(rec, &saved);
  DeviceText text;
  text.object = obj;
  text.bounds = RND_ObjectDrawBounds(obj);
  const int status = rec->device->text(rec->device, &text);
  TXD_SetDrawState(&saved);
  if (ownSize > 0) TextSetSize(obj, ownSize);
  return status;
}

int RND_PaintRaster(RenderRecord* rec, GrObjectHandle obj, bool in3D) {
  if (OBJ_Type(obj) != GROBJ_RASTER) return 0;
  if (in3D || rec->sceneNesting > 0) return 0;
  return RND_DrawRasterObject(rec, obj);
}
