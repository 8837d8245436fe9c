// Raster objects through both back ends: the image's own pixels, the right
// way up, at the device rectangle of its bounds, turned with a transform
// that turns them; a linked file's picture or its placeholder; the viewer's
// raster settings (pictures off, fade, forced source pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/modelstate.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/painters/tests/paintscene.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace objects_test {

namespace {

constexpr int kW = 80, kH = 60;
constexpr double kScale = 2;  // pixels per mm: world 0..40 x 0..30 mm

class RasterPainter : public ::testing::Test, public PaintScene {
 public:

  void SetUp() override {
    OpenScene(kW, kH, kScale);
  }
  void TearDown() override {
    CloseScene();
  }
  // A raster of w x h pixels over the world box x0..x1, y0..y1: red on the
  // left half of its top rows, blue on the right, green below.
  GrObjectHandle Raster(int32_t w, int32_t h, float x0, float y0, float x1, float y1) {
    const FloatPoint3D pos{x0, y0, 0};
    const FloatBounds box{0, 0, y1 - y0, x1 - x0};
    GrObjectHandle o = NewRasterObject(&pos, &box, w, h, kPixelTypeRGB24, 72, 72);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    PixMap pm = OBJ_Rec<GrRasterObject>(o)->pixmap;
    uint8_t* bits = PM_GetPixMapBits(pm);
    const int32_t row = PM_GetRowBytes(pm);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = bits + y * row + x * 3;
        p[0] = y < h / 2 && x < w / 2 ? 255 : 0;
        p[1] = y >= h / 2 ? 200 : 0;
        p[2] = y < h / 2 && x >= w / 2 ? 255 : 0;
      }
    OBJ_SetBounds(o, FloatBounds3D{y0, x0, y1, x1, 0, 0});
    AddChildren(layer, o, false);
    return o;
  }
  // The pixel map of the raster as 32 bits with the green rows marked
  // transparent (alpha 255) and the map set to composite per pixel.
  static void GreenTransparent(GrObjectHandle o) {
    PixMap* pm = &OBJ_Rec<GrRasterObject>(o)->pixmap;
    ASSERT_EQ(PM_ChangePixelType(*pm, kPixelTypeARGB32), 0);
    uint8_t* bits = PM_GetPixMapBits(*pm);
    Rect b{};
    PM_GetBounds(*pm, &b);
    for (int32_t y = 0; y < b.bottom; ++y)
      for (int32_t x = 0; x < b.right; ++x) {
        uint8_t* p = bits + y * PM_GetRowBytes(*pm) + 4 * x;
        p[0] = p[2] == 200 ? 255 : 0;
      }
    PM_SetTransparency(*pm, kPMTransparencyPerPixel);
  }
  // Red, green, blue at device (x, y).
};

// The raster covers world 10..30 x 5..25 mm: device x 20..60, y 10..50.
TEST_F(RasterPainter, ImagePixelsThroughBothBackEnds) {
  Raster(4, 4, 10, 5, 30, 25);
  for (bool gl : {false, true}) {
    GLFor2DEnabled = gl;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0) << gl;
    struct Probe {
      int x, y;
      std::array<int, 3> want;
    } probes[] = {{30, 20, {255, 0, 0}}, {50, 20, {0, 0, 255}}, {30, 40, {0, 200, 0}},
                  {50, 40, {0, 200, 0}}, {10, 30, {255, 255, 255}}, {70, 5, {255, 255, 255}}};
    for (const Probe& p : probes) {
      const std::array<int, 3> got = At(p.x, p.y);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], p.want[c], 8)
            << (gl ? "OpenGL" : "device context") << " at " << p.x << "," << p.y;
    }
  }
}

// A raster partly outside the frame under OpenGL: the bitmap is clipped to
// the frame and the visible part still lands in place.
TEST_F(RasterPainter, PartlyOutsideTheFrameThroughOpenGL) {
  Raster(4, 4, -10, 5, 10, 25);  // device x -20..20
  GLFor2DEnabled = true;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(At(15, 20), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(At(15, 40), (std::array<int, 3>{0, 200, 0}));
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{255, 255, 255}));
}

// A raster standing for a linked file goes through the linked-file painter:
// neither a 1 x 1 image nor any image in a display without true widths is
// drawn as itself there, the placeholder stands in and no image colour
// appears. A raster of the drawing's own is drawn in both cases.
TEST_F(RasterPainter, LinkedFilePictureOrItsPlaceholder) {
  struct Case {
    int32_t size;
    int16_t display;
  } cases[] = {{1, kDisplayFull}, {4, 0}};
  FileRecord file{};
  OS_InitFileRecord(u"/drawings/part.cgm", &file);
  int32_t key = 0;
  ASSERT_EQ(FindOrAddFileReference(&key, &file, doc.get(), 2), 0);
  for (bool linked : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(linked ? "linked" : "own") + " raster of " + std::to_string(c.size));
      OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
      GrObjectHandle o = Raster(c.size, c.size, 10, 5, 30, 25);
      if (linked) {
        GrObjectHandle group = NewGroupObject();
        ASSERT_NE(group, nullptr);
        OBJ_Rec<GrGroupObject>(group)->containerFlags |= kContainerLinkedFile;
        ASSERT_EQ(AttachModelViewState(group, key), 0);
        OBJ_EditChildren(layer, [](GrObjectHandle* head) { *head = nullptr; });
        AddChildren(group, o, false);
        OBJ_SetBounds(group, OBJ_Bounds(o));
        AddChildren(layer, group, false);
      }
      doc->prefs.window.hotspotDisplay = uint8_t(c.display);
      ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
      int picture = 0, other = 0;  // pixels in the picture's red or green; others not white
      for (int y = 10; y < 50; ++y)
        for (int x = 20; x < 60; ++x) {
          const std::array<int, 3> p = At(x, y);
          picture += (p[0] > 200 && p[1] < 50 && p[2] < 50) || (p[0] < 50 && p[1] == 200 && p[2] < 50);
          other += p != std::array<int, 3>{255, 255, 255};
        }
      if (linked) {
        EXPECT_EQ(picture, 0);
        EXPECT_GT(other, 0) << "the placeholder draws something";
      } else {
        EXPECT_GT(picture, 0) << "the picture is drawn";
      }
    }
  }
  OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
  DisposeFileReferenceTable(doc->fileReferences);
  doc->fileReferences = nullptr;
}

// The viewer's raster settings: pictures off show a black framed box with
// crossed diagonals; a fade draws every picture lighter (a 1-bit picture's
// black at half fade in grey 127); the forced source map draws the
// object's own pixels where its display copy would stand in.
TEST_F(RasterPainter, ViewerSettingsShowFadeAndSource) {
  RasterViewSettings* view = RND_RasterViewSettings();
  const RasterViewSettings saved = *view;
  GrObjectHandle o = Raster(4, 4, 10, 5, 30, 25);
  for (bool gl : {false, true}) {
    SCOPED_TRACE(gl ? "OpenGL" : "device context");
    GLFor2DEnabled = gl;
    view->showImages = false;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    view->showImages = true;
    // Across the box a row meets the frame's sides and the diagonals in
    // black, and is white paper between them: no picture colour.
    for (const auto& row : {std::array<int, 5>{20, 20, 30, 50, 60}, std::array<int, 5>{30, 20, 40, 40, 60}}) {
      std::vector<int> black;
      for (int x = 16; x <= 64; ++x) {
        const std::array<int, 3> p = At(x, row[0]);
        if (p == std::array<int, 3>{0, 0, 0} && (black.empty() || black.back() < x - 1)) black.push_back(x);
        else if (p == std::array<int, 3>{0, 0, 0}) black.back() = x;
        else EXPECT_EQ(p, (std::array<int, 3>{255, 255, 255})) << x << "," << row[0];
      }
      std::vector<int> want(row.begin() + 1, row.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      ASSERT_EQ(black.size(), want.size()) << "row " << row[0];
      for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(black[i], want[i], 1) << "row " << row[0];
    }

    view->fade = 0.5f;
    ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    view->fade = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(At(30, 20)[c], (std::array<int, 3>{255, 127, 127})[c], 2);  // red, half faded
      EXPECT_NEAR(At(30, 40)[c], (std::array<int, 3>{127, 227, 127})[c], 2);  // green 200
    }
  }
  GLFor2DEnabled = false;

  // A 1-bit picture: its set pixels in grey 127 at half fade.
  OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
  const FloatPoint3D pos{10, 5, 0};
  const FloatBounds box{0, 0, 20, 20};
  GrObjectHandle bits = NewRasterObject(&pos, &box, 4, 4, kPixelTypeBilevel, 72, 72);
  ASSERT_NE(bits, nullptr);
  std::memset(PM_GetPixMapBits(OBJ_Rec<GrRasterObject>(bits)->pixmap), 0xFF,
              size_t(PM_GetRowBytes(OBJ_Rec<GrRasterObject>(bits)->pixmap)) * 4);
  OBJ_SetBounds(bits, FloatBounds3D{5, 10, 25, 30, 0, 0});
  AddChildren(layer, bits, false);
  view->fade = 0.5f;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  view->fade = 0;
  EXPECT_EQ(At(40, 30), (std::array<int, 3>{127, 127, 127}));

  // The display copy (black) stands in unless the source is forced while
  // the display flags have bit 0.
  OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
  o = Raster(4, 4, 10, 5, 30, 25);
  PixMap copy = nullptr;
  ASSERT_EQ(PM_NewPixMap(&copy, kPixelTypeRGB24, Rect{0, 0, 2, 2}, nullptr), 0);
  std::memset(PM_GetPixMapBits(copy), 0, size_t(PM_GetRowBytes(copy)) * 2);
  OBJ_Rec<GrRasterObject>(o)->pixmap2 = copy;
  view->forceSource = true;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{255, 0, 0}));
  doc->prefs.window.hotspotDisplay = 0;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{0, 0, 0}));
  doc->prefs.window.hotspotDisplay = kDisplayFull;
  *view = saved;
}

// A 2-D transform that turns the raster turns its pixels: a quarter turn
// (counter-clockwise, y up) about the picture's centre brings its red
// top-left quarter to the bottom-left, its blue top-right one to the
// top-left and its green bottom half to the right.
TEST_F(RasterPainter, TurnedByTheDrawingTransform) {
  Raster(4, 4, 10, 5, 30, 25);
  RenderObjectState turned;
  RND_ResetState(&turned);
  turned.transform2D = 1;
  // About (20, 15): x' = 20 - (y - 15), y' = 15 + (x - 20), as row vectors.
  turned.transform2DMatrix = Matrix3{{0, 1, 0, -1, 0, 0, 35, -5, 1}};
  RenderServices services = *RND_GetServices();
  static RenderObjectState* given;
  given = &turned;
  services.computeState = [](const RenderObjectState*, RenderObjectState* out, GrObjectHandle obj) {
    if (OBJ_Type(obj) == GROBJ_RASTER) *out = *given;
    else RND_ResetState(out);
  };
  RND_SetServices(&services);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  RND_SetServices(nullptr);
  EXPECT_EQ(At(30, 40), (std::array<int, 3>{255, 0, 0}));  // bottom-left: red
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{0, 0, 255}));  // top-left: blue
  EXPECT_EQ(At(50, 20), (std::array<int, 3>{0, 200, 0}));  // right: green
  EXPECT_EQ(At(50, 40), (std::array<int, 3>{0, 200, 0}));
}

// A transparent colour lets what lies behind show, through both back ends:
// the green rows of the raster show the blue one beneath; the red and blue
// quarters stay. The engine's ignore-transparency state draws them opaque.
TEST_F(RasterPainter, TransparentPixelsShowWhatLiesBehind) {
  // The raster added first is drawn over the one added after it.
  GreenTransparent(Raster(4, 4, 10, 5, 30, 25));
  GrObjectHandle under = Raster(4, 4, 10, 5, 30, 25);
  // The one beneath: all blue.
  PixMap upm = OBJ_Rec<GrRasterObject>(under)->pixmap;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = PM_GetPixMapBits(upm) + y * PM_GetRowBytes(upm) + 3 * x;
      p[0] = 0, p[1] = 0, p[2] = 255;
    }
  for (bool gl : {false, true}) {
    for (bool ignore : {false, true}) {
      GLFor2DEnabled = gl;
      const int32_t saved = EngineStateFlags;
      if (ignore) EngineStateFlags |= kEngIgnoreTransparency;
      ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
      EngineStateFlags = saved;
      const std::array<int, 3> lower = ignore ? std::array<int, 3>{0, 200, 0} : std::array<int, 3>{0, 0, 255};
      struct Probe {
        int x, y;
        std::array<int, 3> want;
      } probes[] = {{30, 20, {255, 0, 0}}, {50, 20, {0, 0, 255}}, {30, 40, lower}, {50, 40, lower}};
      for (const Probe& p : probes) {
        const std::array<int, 3> got = At(p.x, p.y);
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(got[c], p.want[c], 8) << (gl ? "OpenGL" : "device context")
                                            << (ignore ? " opaque" : "") << " at " << p.x << "," << p.y;
      }
    }
  }
}

// The display copy is drawn on screen in place of the source pixels; a
// raster on the background layer is not drawn at all.
TEST_F(RasterPainter, DisplayCopyAndBackgroundLayer) {
  GrObjectHandle o = Raster(4, 4, 10, 5, 30, 25);
  PixMap copy = nullptr;
  ASSERT_EQ(PM_NewPixMap(&copy, kPixelTypeRGB24, Rect{0, 0, 2, 2}, nullptr), 0);
  std::memset(PM_GetPixMapBits(copy), 0, size_t(PM_GetRowBytes(copy)) * 2);  // black
  OBJ_Rec<GrRasterObject>(o)->pixmap2 = copy;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(At(50, 40), (std::array<int, 3>{0, 0, 0}));
  OBJ_Rec<GrLayerObject>(layer)->kind = kLayerBackground;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{255, 255, 255}));
  OBJ_Rec<GrLayerObject>(layer)->kind = kLayerOrdinary;
}

}  // namespace

}  // namespace objects_test
