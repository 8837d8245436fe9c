// fillpaint.cpp: the fill step of the walk: solid fills, hatchings tiled
// over the object in the hatching's frame, and the children of an object
// drawn clipped to its outline (regions through the device context, the
// stencil buffer through OpenGL).
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "engine/document/doccolors.h"
#include "engine/document/grbounds.h"
#include "engine/render/helpers/rndogl.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// More tiles than this are not drawn: a tiny tile over a huge area would
// otherwise keep the user-interface thread busy without end.
constexpr int64_t kMaxHatchTiles = 250000;

bool TakesPart(GrObjectHandle obj) {
  switch (OBJ_Type(obj)) {
    case GROBJ_POLYLINE:
      return OBJ_PointCount(obj) >= 2;
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_ELLIPSE:
    case GROBJ_BEZIER:
      return true;
    default:
      return false;
  }
}

PortRGB ToPortRGB(const DocTables* t, const ColorSpec* c) {
  uint16_t rgb[3] = {0, 0, 0};
  ColorSpecToRGB255(t, c, rgb);
  return PortRGB{int16_t(rgb[0]), int16_t(rgb[1]), int16_t(rgb[2])};
}

void PaintOutlineGDI(const std::vector<Point>& device, const PortRGB& color) {
  PolygonHandle poly = nullptr;
  if (GEO_NewPolygon(int32_t(device.size()), &poly, device.data()) != 0) return;
  OSG_PenPat(kPenPatSolid);
  OSG_RGBForeColor(&color);
  OSG_PaintPoly(poly);
  SL_DisposeHandle(poly);
}

// The hatching of the fill, tiled over the area (world units).
int DrawHatchingFill(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  int32_t key = 0;
  GetFillSpecKey(fill, &key);
  HatchingEntry entry{};
  if (GetHatchingEntry(&rec->tables, key, &entry) < 0 && !rec->tables.hatchings) return 0;
  if (!entry.objects) return 0;
  FloatBounds3D box = kEmptyFloatBounds3D;
  UnionListBounds(entry.objects, &box, false);
  double w = double(box.maxX) - box.minX, h = double(box.maxY) - box.minY;
  ColorSpec background{}, foreground{};
  GetFillSpecBackground(fill, &background);
  GetFillSpecForeground(fill, &foreground);
  if (background.reference != kColorRefFillDefault) {
    Rect r;
    MAP_BoundsToDeviceRect(&r, &area);
    PortRGB back = ToPortRGB(&rec->tables, &background);
    if (rec->glPass) {
      FloatPoint q[4] = {{area.minX, area.minY}, {area.maxX, area.minY}, {area.maxX, area.maxY},
                         {area.minX, area.maxY}};
      RND_FillWorldPolygonGL(q, 4, &back);
    } else {
      OSG_RGBForeColor(&back);
      OSG_PaintRect(&r);
    }
  }
  // A tile without width or height repeats nowhere (and would divide by 0).
  if (!(w > 0.0001 && h > 0.0001)) return 0;
  Matrix3 m;
  GetFillSpecMatrix(fill, &m);
  // A singular matrix leaves the background alone; of the others only moves
  // of the hatching frame are drawn here.
  Matrix3 inverse;
  if (!MTX_InvertLinear3(&inverse, &m)) return 0;
  if (std::fabs(m.m[0] - 1) > 0.0001 || std::fabs(m.m[1]) > 0.0001 ||
      std::fabs(m.m[3]) > 0.0001 || std::fabs(m.m[4] - 1) > 0.0001)
    return 0;
  FloatPoint3D reference{}, second{};
  GetFillSpecPoints(fill, &second, &reference);
  double x0 = reference.x + m.m[6] + box.minX, y0 = reference.y + m.m[7] + box.minY;
  double xs = x0 + w * std::trunc((area.minX - x0) / w);
  if (x0 > area.minX) xs -= w;
  double ys = y0 + h * std::trunc((area.minY - y0) / h);
  if (y0 > area.minY) ys -= h;
  int64_t columns = int64_t(std::trunc((area.maxX - xs) / w)) + 1;
  int64_t rows = int64_t(std::trunc((area.maxY - ys) / h)) + 1;
  if (columns <= 0 || rows <= 0 || columns * rows > kMaxHatchTiles) return 0;

  // The hatching draws with its own tables, and hatchings do not recurse.
  DocTables saved = rec->tables;
  rec->tables.pens = entry.pens;
  rec->tables.lineStyles = entry.lineStyles;
  rec->tables.shadows = entry.shadows;
  rec->tables.colors = entry.colors;
  rec->tables.hatchings = nullptr;
  rec->tables.patterns = nullptr;
  ClearTableCountCache();
  uint32_t savedDraw = DrawModeFlags;
  PortRGB savedLayerColor = RenderLayerColor;
  if (foreground.reference != kColorRefFillDefault) {
    RenderLayerColor = ToPortRGB(&saved, &foreground);
    DrawModeFlags |= kDrawLayerColor;
  }
  WorldMapState map = MAP_GetState();
  RenderObjectState tileState;
  RND_ResetState(&tileState);
  RenderObjectState savedState = *RND_CurrentState();
  int status = 0;
  for (int64_t r = 0; r < rows && status == 0; ++r)
    for (int64_t c = 0; c < columns && status == 0; ++c) {
      // The tile's objects sit with their box's corner at the first tile;
      // each further tile shows them moved by whole tile sizes.
      double dx = xs + c * w - box.minX, dy = ys + r * h - box.minY;
      if (rec->glPass) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslated(dx, dy, 0);
      } else {
        MAP_SetWorldToDevice(map.originX - dx, map.originY - dy, map.scale);
      }
      for (GrObjectHandle o = OBJ_LastInList(entry.objects); o && status == 0;
           o = OBJ_Header(o)->previous)
        status = DrawOneObject(rec, o, &tileState);
      if (rec->glPass) glPopMatrix();
    }
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
  *RND_CurrentState() = savedState;
  DrawModeFlags = (DrawModeFlags & ~kDrawLayerColor) | (savedDraw & kDrawLayerColor);
  RenderLayerColor = savedLayerColor;
  rec->tables = saved;
  CacheTableCounts(&rec->tables);
  return status;
}

// Children drawn inside the outline.
int DrawClippedChildren(RenderRecord* rec, GrObjectHandle obj, const std::vector<FloatPoint>& outline,
                        const std::vector<Point>& device, const RenderObjectState* state) {
  GrObjectHandle first = OBJ_Header(obj)->firstChild;
  if (!first || !OBJ_Header(obj)->subObjects) return 0;
  uint32_t saved = rec->modeFlags & kRenderSelectionPass;
  rec->modeFlags &= ~kRenderSelectionPass;
  int status = 0;
  if (rec->glPass) {
    RND_PushStencilClipWorld(outline.data(), int32_t(outline.size()));
    status = DrawObjectSiblingsGL(rec, first, state);
    RND_PopStencilClipWorld(outline.data(), int32_t(outline.size()));
  } else {
    PolygonHandle poly = nullptr;
    GRegion region = nullptr;
    if (GEO_NewPolygon(int32_t(device.size()), &poly, device.data()) == 0 &&
        OSG_PolyRegion(poly, &region) == 0 && region) {
      GRegion savedClip = OSG_GetClip();
      OSG_SectRgn(region, savedClip, region);
      OSG_SetClip(region);  // consumed
      status = DrawObjectSiblings(rec, first, state);
      OSG_SetClip(savedClip);
    }
    SL_DisposeHandle(poly);
  }
  rec->modeFlags |= saved;
  return status;
}

}  // namespace

int DrawObjectFillAndClip(RenderRecord* rec, GrObjectHandle obj) {
  if (!TakesPart(obj)) return 0;
  const GrDrawHeader* d = OBJ_Draw(obj);
  bool filled = (rec->displayFlags & kDisplayFull) && d && d->fill.kind != kFillNone;
  bool clips = OBJ_Header(obj)->subObjects && OBJ_Header(obj)->firstChild;
  if (!filled && !clips) return 0;
  std::vector<OutlineRun> runs;
  bool closed = false;
  CollectOutlineRuns(obj, &runs, &closed);
  std::vector<FloatPoint> outline;
  for (const OutlineRun& r : runs)
    for (const FloatPoint& p : r.points)
      if (outline.empty() || outline.back().x != p.x || outline.back().y != p.y)
        outline.push_back(p);
  if (outline.size() < 3) return 0;
  std::vector<Point> device(outline.size() + 1);
  for (size_t i = 0; i < outline.size(); ++i) MAP_PointToDevice(&device[i], &outline[i]);
  device.back() = device.front();
  RenderObjectState state = *RND_CurrentState();
  int status = 0;
  if (filled && !(state.flags & kStateHighlighted)) {
    PortRGB savedFore, savedBack;
    OSG_GetForeColor(&savedFore);
    OSG_GetBackColor(&savedBack);
    const RenderColorOverride& o = state.fill;
    if (o.tint == -1 || d->fill.kind == kFillSolid) {
      PortRGB color = o.tint == -1 ? o.color : ToPortRGB(&rec->tables, &d->fill.color);
      if (d->fill.kind != kFillSolid || d->fill.color.reference != kColorRefNone || o.tint == -1) {
        if (rec->glPass)
          RND_FillWorldPolygonGL(outline.data(), int32_t(outline.size()), &color);
        else
          PaintOutlineGDI(device, color);
      }
    } else if (d->fill.kind == kFillHatching) {
      const FloatBounds3D& b = OBJ_Header(obj)->bounds;
      FloatBounds area{b.minY, b.minX, b.maxY, b.maxX};
      if (rec->glPass) {
        RND_PushStencilClipWorld(outline.data(), int32_t(outline.size()));
        status = DrawHatchingFill(rec, &d->fill, area);
        RND_PopStencilClipWorld(outline.data(), int32_t(outline.size()));
      } else {
        PolygonHandle poly = nullptr;
        GRegion region = nullptr;
        if (GEO_NewPolygon(int32_t(device.size()), &poly, device.data()) == 0 &&
            OSG_PolyRegion(poly, &region) == 0 && region) {
          GRegion savedClip = OSG_GetClip();
          OSG_SectRgn(region, savedClip, region);
          OSG_SetClip(region);
          status = DrawHatchingFill(rec, &d->fill, area);
          OSG_SetClip(savedClip);
        }
        SL_DisposeHandle(poly);
      }
      *RND_CurrentState() = state;
    }
    OSG_RGBForeColor(&savedFore);
    OSG_RGBBackColor(&savedBack);
  }
  if (status == 0) status = DrawClippedChildren(rec, obj, outline, device, &state);
  return status;
}
