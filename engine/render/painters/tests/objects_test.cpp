// Raster objects through both back ends: the image's own pixels, the right
// way up, at the device rectangle of its bounds; the placeholder in place of
// an image too small to show or in a display without true widths.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/document/grbuild.h"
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
    ASSERT_EQ(RenderDocument(port, doc.get(), 0, nullptr, 0), 0) << gl;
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
  ASSERT_EQ(RenderDocument(port, doc.get(), 0, nullptr, 0), 0);
  EXPECT_EQ(At(15, 20), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(At(15, 40), (std::array<int, 3>{0, 200, 0}));
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{255, 255, 255}));
}

// Neither a 1 x 1 image nor any image in a display without true widths is
// drawn as itself: the placeholder stands in and no image colour appears.
TEST_F(RasterPainter, PlaceholderInsteadOfTheImage) {
  struct Case {
    int32_t size;
    int16_t display;
  } cases[] = {{1, kDisplayFull}, {4, 0}};
  for (const Case& c : cases) {
    OBJ_EditChildren(layer, [](GrObjectHandle* head) { OBJ_DisposeList(head); });
    Raster(c.size, c.size, 10, 5, 30, 25);
    doc->prefs.window.hotspotDisplay = uint8_t(c.display);
    ASSERT_EQ(RenderDocument(port, doc.get(), 0, nullptr, 0), 0);
    int red = 0, other = 0;
    for (int y = 10; y < 50; ++y)
      for (int x = 20; x < 60; ++x) {
        const std::array<int, 3> p = At(x, y);
        red += p[0] > 200 && p[1] < 50 && p[2] < 50;
        other += p != std::array<int, 3>{255, 255, 255};
      }
    EXPECT_EQ(red, 0) << c.size;
    EXPECT_GT(other, 0) << c.size << ": the placeholder draws something";
  }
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
      ASSERT_EQ(RenderDocument(port, doc.get(), 0, nullptr, 0), 0);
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
  ASSERT_EQ(RenderDocument(port, doc.get(), 0, nullptr, 0), 0);
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(At(50, 40), (std::array<int, 3>{0, 0, 0}));
  OBJ_Rec<GrLayerObject>(layer)->kind = kLayerBackground;
  ASSERT_EQ(RenderDocument(port, doc.get(), 0, nullptr, 0), 0);
  EXPECT_EQ(At(30, 20), (std::array<int, 3>{255, 255, 255}));
  OBJ_Rec<GrLayerObject>(layer)->kind = kLayerOrdinary;
}

}  // namespace

}  // namespace objects_test
