// objectpainters.cpp: text and raster objects through both back ends.
#include "engine/render/painters/objectpainters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/document/model/modelstate.h"
#include "engine/document/texts/textdraw.h"
#include "engine/document/model/textobject.h"
#include "engine/render/helpers/renderhelpers.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/pixmap/resample.h"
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
    if (t->text) {
      // The first line's ascent lies on the text's own up side, which for a
      // turned text is not the world's: a vertical text's glyph tops stick
      // out to the left or right of its box.
      const float rise = static_cast<float>(TE_GetFirstLineMetric(t->text) / kPointsPerMM);
      const Matrix3 m = OBJ_TextMatrix3(t);
      const double length = std::hypot(m.m[3], m.m[4]);
      const float upX = length > 1e-9 ? static_cast<float>(m.m[3] / length) : 0.0f;
      const float upY = length > 1e-9 ? static_cast<float>(m.m[4] / length) : 1.0f;
      (upX > 0 ? b.maxX : b.minX) += rise * upX;
      (upY > 0 ? b.maxY : b.minY) += rise * upY;
    }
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

// A raster that stands for a linked file: its parent is a linked-file group
// whose file entry was made here. *name: the file's name (its last part).
bool LinkedFileRaster(const RenderRecord* rec, GrObjectHandle obj, std::u16string* name) {
  GrObjectHandle parent = OBJ_Header(obj)->parent;
  if (!parent || !rec->doc || OBJ_Type(parent) != GROBJ_GROUP) return false;
  if (!(OBJ_Rec<GrGroupObject>(parent)->containerFlags & kContainerLinkedFile)) return false;
  const ModelViewState* state = MVS_State(OBJ_ModelState(parent));
  FileReferenceEntry e{};
  if (!state || FindFileReference(rec->doc, state->fileKey, &e) < 0 || e.value != 1) return false;
  name->clear();
  if (e.file) {
    const std::u16string path = e.file->path;
    const size_t cut = path.find_last_of(u"/\\");
    *name = cut == std::u16string::npos ? path : path.substr(cut + 1);
  }
  return true;
}

// The map turned as the 2-D transform turns the raster's box: a transform
// that rotates or shears (its off-diagonal terms) would otherwise draw the
// picture upright into the box around the turned one. The map keeps about
// its pixel count (the transform's scale is the device rectangle's job);
// world y runs up, the map's rows down, so the turn is mirrored for it.
// Null when the transform does not turn or the map cannot be made.
PixMap TurnedPixMap(PixMap pm, const RenderObjectState* state) {
  if (!state->transform2D) return nullptr;
  const double* m = state->transform2DMatrix.m;
  if (m[1] == 0 && m[3] == 0) return nullptr;
  const double det = m[0] * m[4] - m[1] * m[3];
  if (!(std::fabs(det) > 1e-12)) return nullptr;
  const double k = 1 / std::sqrt(std::fabs(det));
  Matrix3 device = kIdentityMatrix3;
  device.m[0] = m[0] * k;
  device.m[1] = -m[1] * k;
  device.m[3] = -m[3] * k;
  device.m[4] = m[4] * k;
  PixMap copy = nullptr;
  if (PM_DuplicatePixMap(0, &copy, pm) != 0) return nullptr;
  if (PM_TransformPixMap(&copy, &device, false) != 0) {
    PM_DisposePixMap(&copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

int RND_DrawRasterObject(RenderRecord* rec, GrObjectHandle obj) {
  const GrRasterObject* r = OBJ_Rec<GrRasterObject>(obj);
  const FloatBounds b = RND_ObjectDrawBounds(obj);
  // A linked file's picture goes through the linked-file painter, which
  // shows it or the file's placeholder as the display asks.
  if (std::u16string name; LinkedFileRaster(rec, obj, &name))
    return RND_DrawImageOrPlaceholder(rec, &b, r->pixmap, name.empty() ? nullptr : name.c_str());
  const RasterViewSettings& view = *RND_RasterViewSettings();
  if (!view.showImages) {
    DrawMissingImageBox(rec->device, &b);
    return 0;
  }
  if (OnBackgroundLayer(obj)) return 0;
  const bool printing = (DrawModeFlags & kDrawPrinting) != 0;
  const bool forced = view.forceSource && rec->doc && (rec->doc->prefs.window.hotspotDisplay & 1);
  const bool useCopy = r->pixmap2 && !printing && !forced;
  PixMap shown = useCopy ? r->pixmap2 : r->pixmap;
  if (!shown) return 0;
  int flags = 0;
  // Printers take the pixels reduced to their depth and smoothed; on
  // screen they are stretched as they are.
  if (EngineStateFlags & kEngIgnoreTransparency) flags |= kPMDrawOpaque;
  else if (printing) flags |= kPMDrawReduceSmooth;
  // The viewer's fade and the object's own intensity together: each lets
  // through its share of the picture.
  const RenderObjectState* state = RND_CurrentState();
  const double own = RND_RasterFade(state);
  const double viewer = std::clamp(double(view.fade), 0.0, 1.0);
  const double fade = 1 - (1 - own) * (1 - viewer);
  PixMap faded = nullptr;
  if (fade > 0 && RND_FadedPixMap(shown, fade, &faded) == 0) shown = faded;
  PixMap turned = TurnedPixMap(shown, state);
  if (turned) shown = turned;
  DeviceImage image;
  image.pixmap = shown;
  image.flags = flags;
  const int status = rec->device->image(rec->device, &image, &b);
  if (turned) PM_DisposePixMap(&turned);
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
