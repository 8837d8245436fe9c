// paintscene.h: the scene the painter tests draw into. A document with one
// visible layer, the basic painters (no render services), and an off-screen
// port of w x h pixels onto which world millimetres map at `scale` pixels a
// millimetre, world y = h / scale on the top row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/services/renderservices.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"

struct PaintScene {
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  GPort port = nullptr;
  GrObjectHandle layer = nullptr;
  RenderPainters savedPainters{};
  RenderServices savedServices{};

  // Sets the scene up (from a fixture's SetUp, after its own tables).
  // initTransforms: first reset the world mapping to 96 dots an inch.
  void OpenScene(int w, int h, double scale, bool initTransforms = false) {
    savedPainters = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    savedServices = RND_SetServices(nullptr);
    doc->prefs.window.hotspotDisplay = kDisplayFull;
    const Rect r{0, 0, h, w};
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetGLHooks(OGL_PortHooks());
    if (initTransforms) MAP_InitTransforms(96);
    MAP_SetWorldToDevice(0, h / scale, scale);
    FloatBounds area;
    MAP_RectToWorldBounds(&area, &r);
    RND_SetVisibleArea(&area);
    layer = NewObject(0, GROBJ_LAYER);
    GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
    l->visible = l->printable = l->exportable = 1;
    AppendObjects(&doc->objects.drawing, layer, nullptr, false);
  }

  // Frees the drawing, the port and the off-screen caches; puts painters and
  // services back and OpenGL drawing off.
  void CloseScene() {
    OBJ_DisposeList(&doc->objects.drawing);
    OSG_DisposePort(port);
    RND_DisposeOffscreenCaches();
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
    GLFor2DEnabled = false;
  }

  // A path of `type` from pts[0] through the other points, every segment in
  // `style`, its cached box the points' box, appended to `parent`.
  static GrObjectHandle AddPath(GrObjectHandle parent, int16_t type, const std::vector<FloatPoint>& pts,
                                SegmentStyle style) {
    const int32_t n = int32_t(pts.size()) - 1;
    GrObjectHandle o = NewObject(n, type);
    OBJ_SetPathStart(o, {pts[0].x, pts[0].y, 0});
    FloatBounds3D b{pts[0].y, pts[0].x, pts[0].y, pts[0].x, 0, 0};
    for (int32_t i = 1; i <= n; ++i) {
      OBJ_SetPathSegment(o, i - 1, PathSegment{0, style, {pts[i].x, pts[i].y, 0}});
      b.minX = std::min(b.minX, pts[i].x);
      b.maxX = std::max(b.maxX, pts[i].x);
      b.minY = std::min(b.minY, pts[i].y);
      b.maxY = std::max(b.maxY, pts[i].y);
    }
    OBJ_SetBounds(o, b);
    AddChildren(parent, o, false);
    return o;
  }

  // Pattern `key` of the document's table: a tile of 6 x 6 pixels, a red
  // square of 3 on light blue, which the caller owns and frees. Null when
  // the tile or the table entry found no memory.
  GrObjectHandle AddSquarePattern(int16_t key) {
    const FloatPoint3D origin{0, 0, 0};
    const FloatBounds unit{0, 0, 1, 1};
    GrObjectHandle tile = NewRasterObject(&origin, &unit, 6, 6, kPixelTypeRGB24, 96, 96);
    if (!tile) return nullptr;
    PixMap pm = OBJ_Rec<GrRasterObject>(tile)->pixmap;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        uint8_t* p = PM_GetPixMapBits(pm) + y * PM_GetRowBytes(pm) + x * 3;
        const bool square = x >= 1 && x <= 3 && y >= 1 && y <= 3;
        p[0] = square ? 220 : 200;
        p[1] = square ? 30 : 220;
        p[2] = square ? 30 : 255;
      }
    PatternEntry pe{};
    pe.key = key;
    pe.objects = tile;
    if (SL_NewHandleFromBytes(sizeof pe, &doc->tables.patterns, &pe) != 0) {
      OBJ_DisposeList(&tile);
      return nullptr;
    }
    return tile;
  }

  // Red, green and blue of a pixel of the port.
  std::array<int, 3> At(int x, int y) {
    const PG_Color c = PG_GetPixel(PG_DCSurface(OSG_PortRecord(port)->dc), x, y);
    return {PG_Red(c), PG_Green(c), PG_Blue(c)};
  }
};
