// fillpaint.cpp: the fill step of the walk: solid fills, hatchings tiled
// over the object in the hatching's frame, and the children of an object
// drawn clipped to its outline (regions through the device context, the
// stencil buffer through OpenGL).
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "engine/document/doccolors.h"
#include "engine/document/grbounds.h"
#include "engine/document/grduplicate.h"
#include "engine/document/grtransform.h"
#include "engine/render/helpers/rndogl.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/polygon.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/port/pmdevice.h"

namespace {

// More tiles than this are not drawn: a tiny tile over a huge area would
// otherwise keep the user-interface thread busy without end.
constexpr int64_t kMaxHatchTiles = 250000;

// A pattern's background reference that lets what lies below show through.
constexpr int32_t kColorRefFillTransparent = -3;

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
  // A singular matrix leaves the background alone.
  Matrix3 inverse;
  if (!MTX_InvertLinear3(&inverse, &m)) return 0;
  // Hatching space: the tile spans 0..w x 0..h there, and the fill matrix
  // (turn, scale, shear and move) takes it into the drawing. The area's
  // corners and the reference point are mapped back into that space, where
  // the tiles lie on the grid of the reference point.
  auto toHatch = [&](double x, double y) {
    double dx = x - m.m[6], dy = y - m.m[7];
    return FloatPoint{float(dx * inverse.m[0] + dy * inverse.m[3]),
                      float(dx * inverse.m[1] + dy * inverse.m[4])};
  };
  auto linear = [&](double x, double y) {
    return FloatPoint{float(x * m.m[0] + y * m.m[3]), float(x * m.m[1] + y * m.m[4])};
  };
  FloatPoint3D reference{}, second{};
  GetFillSpecPoints(fill, &second, &reference);
  FloatPoint origin = toHatch(reference.x, reference.y);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (FloatPoint c : {toHatch(area.minX, area.minY), toHatch(area.maxX, area.minY),
                       toHatch(area.maxX, area.maxY), toHatch(area.minX, area.maxY)}) {
    minX = std::min<double>(minX, c.x);
    maxX = std::max<double>(maxX, c.x);
    minY = std::min<double>(minY, c.y);
    maxY = std::max<double>(maxY, c.y);
  }
  double x0 = origin.x, y0 = origin.y;
  double xs = x0 + w * std::trunc((minX - x0) / w);
  if (x0 > minX) xs -= w;
  double ys = y0 + h * std::trunc((minY - y0) / h);
  if (y0 > minY) ys -= h;
  double columnsD = std::trunc((maxX - xs) / w) + 1, rowsD = std::trunc((maxY - ys) / h) + 1;
  if (!(columnsD > 0 && rowsD > 0 && columnsD * rowsD <= double(kMaxHatchTiles))) return 0;
  int64_t columns = int64_t(columnsD), rows = int64_t(rowsD);

  // The tile's objects are copied, put at the hatching origin, taken into
  // the drawing by the matrix, and moved from tile to tile.
  GrObjectHandle tile = nullptr;
  int copied = CopyObjectList(entry.objects, &tile, false, true);
  if (copied != 0 || !tile) {
    OBJ_DisposeList(&tile);
    return copied;
  }
  MoveObjects(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, -box.minX,
              -box.minY, 0);
  Matrix3 savedCurrent;
  MTX_GetCurrent3(&savedCurrent);
  MTX_SetCurrent3(&m);
  TransformObjects(nullptr, tile, false, false, kXformGeometry | kXformFill | kXformAllLayers);
  MTX_SetCurrent3(&savedCurrent);
  FloatPoint first = linear(xs, ys), across = linear(w, 0), nextRow = linear(-columns * w, h);
  MoveObjects(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, first.x, first.y,
              0);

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
  RenderObjectState tileState;
  RND_ResetState(&tileState);
  RenderObjectState savedState = *RND_CurrentState();
  int status = 0;
  for (int64_t r = 0; r < rows && status == 0; ++r) {
    for (int64_t c = 0; c < columns && status == 0; ++c) {
      for (GrObjectHandle o = OBJ_LastInList(tile); o && status == 0; o = OBJ_Header(o)->previous)
        status = DrawOneObject(rec, o, &tileState);
      MoveObjects(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, across.x,
                  across.y, 0);
    }
    MoveObjects(tile, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, nextRow.x,
                nextRow.y, 0);
  }
  OBJ_DisposeList(&tile);
  *RND_CurrentState() = savedState;
  DrawModeFlags = (DrawModeFlags & ~kDrawLayerColor) | (savedDraw & kDrawLayerColor);
  RenderLayerColor = savedLayerColor;
  rec->tables = saved;
  CacheTableCounts(&rec->tables);
  return status;
}

int32_t RoundHalfAway(double v) {
  return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// The pattern of the fill: its raster tile repeated in device pixels over
// the area (world units), on a grid anchored at the fill's reference point.
int DrawPatternFill(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  if (!rec->tables.patterns) return 0;
  int32_t key = 0;
  GetFillSpecKey(fill, &key);
  PatternEntry entry{};
  GetPatternEntry(&rec->tables, key, &entry);
  if (!entry.objects || OBJ_Type(entry.objects) != GROBJ_RASTER) return 0;
  const GrRasterObject* raster = OBJ_Rec<GrRasterObject>(entry.objects);
  PixMap tile = raster->pixmap;
  Rect pixels{};
  if (!tile || PM_GetBounds(tile, &pixels) != 0) return 0;
  double w = pixels.right - pixels.left, h = pixels.bottom - pixels.top;
  // A tile made for a finer device than this one shrinks by the ratio.
  double device = MAP_GetState().resolution > 0 ? MAP_GetState().resolution : 96;
  if (raster->hRes > device) w = RoundHalfAway(w * device / raster->hRes);
  if (raster->vRes > device) h = RoundHalfAway(h * device / raster->vRes);
  if (w < 1 || h < 1) return 0;  // an empty tile draws nothing
  ColorSpec foreground{}, background{};
  GetFillSpecForeground(fill, &foreground);
  GetFillSpecBackground(fill, &background);
  int flags = 0;
  if (foreground.reference == kColorRefFillDefault) {
    if (PM_GetPixelType(tile) == kPixelTypeBilevel) {
      PortRGB fore{0, 0, 0};
      ColorTable table = PM_GetColorTable(tile);
      ColorQuad entry1{};
      if (table && CT_GetEntryColor(table, 1, &entry1) == 0)
        fore = PortRGB{int16_t(entry1.red), int16_t(entry1.green), int16_t(entry1.blue)};
      OSG_RGBForeColor(&fore);
    }
  } else {
    PortRGB fore = ToPortRGB(&rec->tables, &foreground);
    OSG_RGBForeColor(&fore);
  }
  if (background.reference == kColorRefFillTransparent) {
    flags |= kPMDrawSrcPaint;  // combined with what lies below
  } else if (background.reference != kColorRefFillDefault) {
    PortRGB back = ToPortRGB(&rec->tables, &background);
    OSG_RGBBackColor(&back);
  }
  FloatPoint3D reference{}, second{};
  GetFillSpecPoints(fill, &second, &reference);
  FloatPoint anchorWorld{reference.x, reference.y};
  Point anchor;
  MAP_PointToDevice(&anchor, &anchorWorld);
  FloatBounds shown = area;
  if (GLFor2DEnabled) {
    FloatBounds visible = RND_GetVisibleArea();
    shown.minX = std::max(shown.minX, visible.minX);
    shown.minY = std::max(shown.minY, visible.minY);
    shown.maxX = std::min(shown.maxX, visible.maxX);
    shown.maxY = std::min(shown.maxY, visible.maxY);
    if (shown.minX > shown.maxX || shown.minY > shown.maxY) return 0;
  }
  Rect r{};
  MAP_BoundsToDeviceRect(&r, &shown);
  double x0 = anchor.x + w * std::trunc((r.left - anchor.x) / w);
  if (r.left < x0) x0 -= w;
  double y0 = anchor.y + h * std::trunc((r.bottom - anchor.y) / h);
  if (r.bottom > y0) y0 += h;  // rows counted up from the bottom edge
  int64_t columns = int64_t(std::ceil((r.right - x0) / w));
  int64_t rows = int64_t(std::ceil((y0 - r.top) / h));
  if (columns <= 0 || rows <= 0 || columns * rows > kMaxHatchTiles) return 0;
  for (int64_t row = 0; row < rows; ++row)
    for (int64_t c = 0; c < columns; ++c) {
      int32_t left = int32_t(x0 + c * w), bottom = int32_t(y0 - row * h);
      Rect dst{int16_t(bottom - int32_t(h)), int16_t(left), int16_t(bottom),
               int16_t(left + int32_t(w))};
      PM_DrawPixMap(tile, nullptr, nullptr, &dst, flags, 0);
    }
  return 0;
}

// The pattern under OpenGL: drawn with the device context into an
// off-screen port over the frame's own pixels of the area, which then goes
// back into the frame (inside the stencil clip of the outline).
int DrawPatternFillGL(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  Rect r{}, frame{};
  MAP_BoundsToDeviceRect(&r, &area);
  OSG_GetPortRect(OSG_GetCurrentPort(), &frame);
  r.left = std::max(r.left, frame.left);
  r.top = std::max(r.top, frame.top);
  r.right = std::min(r.right, frame.right);
  r.bottom = std::min(r.bottom, frame.bottom);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  const Rect local{0, 0, int16_t(r.bottom - r.top), int16_t(r.right - r.left)};
  GPort off = nullptr;
  int status = OSG_NewOffscreenPort(&off, &local, 50);
  if (status != 0) return status;
  OGL_ReadPixelsToPort(&r, off);
  FloatBounds world{};
  MAP_RectToWorldBounds(&world, &r);
  const WorldMapState map = MAP_GetState();
  OSG_SetPort(off);
  MAP_SetWorldToDevice(map.originX + r.left / map.scale, map.originY - r.top / map.scale, map.scale);
  const uint8_t glPass = rec->glPass;
  const bool gl2D = GLFor2DEnabled;
  rec->glPass = 0;
  GLFor2DEnabled = false;  // the area is already cut to the frame
  status = DrawPatternFill(rec, fill, world);
  GLFor2DEnabled = gl2D;
  rec->glPass = glPass;
  MAP_SetWorldToDevice(map.originX, map.originY, map.scale);
  OSG_RestorePort(off);
  OGL_DrawPortPixels(&world, off);
  OSG_DisposePort(off);
  return status;
}

// Hatchings and patterns; other kinds draw nothing.
int DrawFillPattern(RenderRecord* rec, const FillSpec* fill, const FloatBounds& area) {
  if (fill->kind == kFillHatching) return DrawHatchingFill(rec, fill, area);
  if (fill->kind == kFillPattern)
    return rec->glPass ? DrawPatternFillGL(rec, fill, area) : DrawPatternFill(rec, fill, area);
  return 0;
}

// Children drawn inside the outline (the device context; OpenGL clips in
// FillAndClipGL).
int DrawClippedChildren(RenderRecord* rec, GrObjectHandle obj, const std::vector<Point>& device,
                        const RenderObjectState* state) {
  GrObjectHandle first = OBJ_Header(obj)->firstChild;
  if (!first || !OBJ_Header(obj)->subObjects) return 0;
  uint32_t saved = rec->modeFlags & kRenderSelectionPass;
  rec->modeFlags &= ~kRenderSelectionPass;
  int status = 0;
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
  rec->modeFlags |= saved;
  return status;
}

// How an object's fill is drawn: in a solid colour (into *color: the
// state's override, else the fill's own colour, which a solid fill of no
// colour leaves undrawn), as hatching or pattern tiles clipped to the
// outline, or not at all.
enum class FillWay { kNone, kSolid, kTiles };
FillWay ChooseFillWay(RenderRecord* rec, const RenderObjectState& state, const GrDrawHeader* d,
                      PortRGB* color) {
  const RenderColorOverride& o = state.fill;
  if (o.tint == -1 || d->fill.kind == kFillSolid) {
    *color = o.tint == -1 ? o.color : ToPortRGB(&rec->tables, &d->fill.color);
    if (d->fill.kind != kFillSolid || d->fill.color.reference != kColorRefNone || o.tint == -1)
      return FillWay::kSolid;
    return FillWay::kNone;
  }
  if (d->fill.kind == kFillHatching || d->fill.kind == kFillPattern) return FillWay::kTiles;
  return FillWay::kNone;
}

// The area the tiles of a hatching or pattern cover: the object's bounds.
FloatBounds FillArea(GrObjectHandle obj) {
  const FloatBounds3D& b = OBJ_Header(obj)->bounds;
  return FloatBounds{b.minY, b.minX, b.maxY, b.maxX};
}

// The object's cached fill list: paths of more than one segment, polygons
// and Bezier paths keep one; rectangles and ellipses are filled without.
int32_t* FillListSlot(GrObjectHandle obj) {
  int type = OBJ_Type(obj);
  if ((type == GROBJ_POLYLINE && OBJ_PointCount(obj) > 1) || type == GROBJ_POLYGON)
    return &OBJ_Rec<GrPathObject>(obj)->fillListId;
  if (type == GROBJ_BEZIER) return &OBJ_Rec<GrBezierObject>(obj)->fillListId;
  return nullptr;
}

// The fill and clipped children under OpenGL. The outline is filled, and
// stencilled for hatchings, patterns and children, through one display list:
// the object's own cached list when it has a slot and the frame's context
// keeps lists (window frames share theirs), so that an unchanged object is
// never flattened again; else a list made for this call and deleted after
// it (off-screen frames, or an id that no longer names a list).
int FillAndClipGL(RenderRecord* rec, GrObjectHandle obj, const GrDrawHeader* d, bool filled) {
  int32_t temporary = 0;
  int32_t* list = FillListSlot(obj);
  GPortRecord* port = OSG_PortRecord(OSG_GetCurrentPort());
  if (!list || !port || port->ownsDC || (*list != 0 && !glIsList(GLuint(*list))))
    list = &temporary;
  PolygonPath path{};
  path.addVertex = AddPathPoint;
  path.holes = 1;
  if (*list == 0) {
    std::vector<OutlineRun> runs;
    bool closed = false;
    uint32_t savedDraw = DrawModeFlags;
    DrawModeFlags |= kDrawFineOutput;
    CollectOutlineRuns(obj, &runs, &closed);
    DrawModeFlags = savedDraw;
    for (const OutlineRun& r : runs)
      for (const FloatPoint& p : r.points)
        if (!AddPathPoint(&path.vertices, &path.count, p.x, p.y, kPathGrowNormal)) {
          DisposePointArrays(&path);
          return 0;
        }
    if (path.count < 3) {
      DisposePointArrays(&path);
      return 0;
    }
  }
  RenderObjectState state = *RND_CurrentState();
  int status = 0;
  if (filled && !(state.flags & kStateHighlighted)) {
    PortRGB savedFore, savedBack;
    OSG_GetForeColor(&savedFore);
    OSG_GetBackColor(&savedBack);
    PortRGB color;
    const FillWay way = ChooseFillWay(rec, state, d, &color);
    if (way == FillWay::kSolid) {
      ogl_SetColor(&color);
      ogl_FillPolygonPath(list, &path);
    } else if (way == FillWay::kTiles) {
      ogl_StencilClip(&path, list, true);
      status = DrawFillPattern(rec, &d->fill, FillArea(obj));
      *RND_CurrentState() = state;
      ogl_StencilClip(&path, list, false);
    }
    OSG_RGBForeColor(&savedFore);
    OSG_RGBBackColor(&savedBack);
  }
  GrObjectHandle first = OBJ_Header(obj)->firstChild;
  if (status == 0 && first && OBJ_Header(obj)->subObjects) {
    uint32_t saved = rec->modeFlags & kRenderSelectionPass;
    rec->modeFlags &= ~kRenderSelectionPass;
    ogl_StencilClip(&path, list, true);
    status = DrawObjectSiblingsGL(rec, first, &state);
    ogl_StencilClip(&path, list, false);
    rec->modeFlags |= saved;
  }
  if (temporary != 0) glDeleteLists(GLuint(temporary), 1);
  DisposePointArrays(&path);
  return status;
}

}  // namespace

int DrawObjectFillAndClip(RenderRecord* rec, GrObjectHandle obj) {
  if (!TakesPart(obj)) return 0;
  const GrDrawHeader* d = OBJ_Draw(obj);
  bool filled = (rec->displayFlags & kDisplayFull) && d && d->fill.kind != kFillNone;
  bool clips = OBJ_Header(obj)->subObjects && OBJ_Header(obj)->firstChild;
  if (!filled && !clips) return 0;
  if (rec->glPass) return FillAndClipGL(rec, obj, d, filled);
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
    PortRGB color;
    const FillWay way = ChooseFillWay(rec, state, d, &color);
    if (way == FillWay::kSolid) {
      PaintOutlineGDI(device, color);
    } else if (way == FillWay::kTiles) {
      PolygonHandle poly = nullptr;
      GRegion region = nullptr;
      if (GEO_NewPolygon(int32_t(device.size()), &poly, device.data()) == 0 &&
          OSG_PolyRegion(poly, &region) == 0 && region) {
        GRegion savedClip = OSG_GetClip();
        OSG_SectRgn(region, savedClip, region);
        OSG_SetClip(region);
        status = DrawFillPattern(rec, &d->fill, FillArea(obj));
        OSG_SetClip(savedClip);
      }
      SL_DisposeHandle(poly);
      *RND_CurrentState() = state;
    }
    OSG_RGBForeColor(&savedFore);
    OSG_RGBBackColor(&savedBack);
  }
  if (status == 0) status = DrawClippedChildren(rec, obj, device, &state);
  return status;
}
