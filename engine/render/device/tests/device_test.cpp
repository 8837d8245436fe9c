// The drawing devices: the port device and the OpenGL device draw the same
// picture from the same calls; the read-back adapter keeps the frame's
// pixels; devices nest as the current device; and the choice of devices
// for a render follows the preference and the content.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/render/device/recdevice.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/record/renderrecord.h"
#include "platform/font/pfont.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/opengl/pgl.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

constexpr int kW = 80, kH = 60;  // pixels; world 0..40 x 0..30 at 2 pixels a millimetre

struct Port {
  GPort port = nullptr;
  Port() {
    const Rect r{0, 0, kH, kW};
    EXPECT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetGLHooks(OGL_PortHooks());
    MAP_SetWorldToDevice(0, kH / 2.0, 2);
  }
  ~Port() {
    if (OGL_PortHasContext(port)) OGL_DisposePortContext(port);
    OSG_DisposePort(port);
  }
  std::array<int, 3> At(int x, int y) const {
    const PG_Color c = PG_GetPixel(PG_DCSurface(OSG_PortRecord(port)->dc), x, y);
    return {PG_Red(c), PG_Green(c), PG_Blue(c)};
  }
};

// One picture through a device: a red square clipped to a triangle standing
// on its base, a blue stroke across its tip, a green disc, on white.
void DrawScene(RenderDevice* dev) {
  const PortRGB white{255, 255, 255};
  const Rect all{0, 0, kH, kW};
  dev->erase(dev, &white, &all);
  DeviceGroup overlay;
  overlay.area = FloatBounds{0, 0, kH / 2.0f, kW / 2.0f};
  dev->beginGroup(dev, &overlay);
  const FloatPoint triangle[] = {{2, 2}, {38, 2}, {20, 28}};
  DevicePath clip;
  clip.points = triangle;
  clip.count = 3;
  ASSERT_EQ(dev->pushClip(dev, &clip), kNoErr);
  const FloatPoint corners[] = {{0, 0}, {40, 30}};
  DevicePath square;
  square.shape = PathShape::kRect;
  square.points = corners;
  square.count = 2;
  DeviceFill red{{255, 0, 0}};
  dev->fillPath(dev, &square, &red);
  dev->popClip(dev);
  const FloatPoint line[] = {{2, 25}, {38, 25}};
  DevicePath stroke;
  stroke.points = line;
  stroke.count = 2;
  DeviceStroke blue{{0, 0, 255}, 4};
  dev->strokePath(dev, &stroke, &blue);
  const FloatPoint centre{6, 8};
  DevicePath disc;
  disc.shape = PathShape::kDisc;
  disc.points = &centre;
  disc.count = 1;
  disc.radius = 3;
  DeviceFill green{{0, 160, 0}};
  dev->fillPath(dev, &disc, &green);
  dev->endGroup(dev);
  dev->present(dev);
}

TEST(Devices, PortAndOpenGLDrawTheSamePictureFromTheSameCalls) {
  Port a, b;
  RenderDevice* port = RDV_OpenPortDevice(a.port);
  ASSERT_NE(port, nullptr);
  DrawScene(port);
  RDV_Close(port);
  int status = -1;
  GLDeviceOptions o;
  o.draws2D = true;
  RenderDevice* gl = RDV_OpenGLDevice(b.port, &o, &status);
  ASSERT_NE(gl, nullptr) << status;
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 1);  // the plane goes to OpenGL while it draws
  DrawScene(gl);
  RDV_Close(gl);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), 0);
  // Inside the triangle red, outside white; the stroke and the disc.
  struct Probe {
    int x, y;
    std::array<int, 3> want;
  };
  const Probe probes[] = {{40, 40, {255, 0, 0}},    {6, 30, {255, 255, 255}},
                          {74, 30, {255, 255, 255}}, {40, 10, {0, 0, 255}},
                          {12, 44, {0, 160, 0}},     {2, 58, {255, 255, 255}}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(a.At(p.x, p.y), p.want);
    EXPECT_EQ(b.At(p.x, p.y), p.want);
  }
  int differ = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const auto pa = a.At(x, y), pb = b.At(x, y);
      for (int k = 0; k < 3; ++k)
        if (std::abs(pa[k] - pb[k]) > 40) {
          ++differ;
          break;
        }
    }
  EXPECT_LT(differ, kW * kH / 50) << "edges may differ, shapes may not";
}

// An off-screen frame is copied into its port's bits once, when presented
// (not when its context is made, nor again when the device closes); what
// is drawn after the present still reaches the bits when the device closes.
TEST(Devices, AnOffscreenFrameReachesItsBitsOnce) {
  const std::array<int, 3> red{255, 0, 0}, black{0, 0, 0};
  for (const bool drawAfter : {false, true}) {
    SCOPED_TRACE(drawAfter ? "drawn after the present" : "closed after the present");
    Port p;
    int status = -1;
    GLDeviceOptions o;
    o.draws2D = true;
    const int64_t before = PGL_PicturesCopied();
    RenderDevice* gl = RDV_OpenGLDevice(p.port, &o, &status);
    ASSERT_NE(gl, nullptr) << status;
    DrawScene(gl);
    EXPECT_EQ(PGL_PicturesCopied() - before, 1);
    EXPECT_EQ(p.At(40, 40), red) << "in the bits once presented";
    if (drawAfter) {
      const PortRGB dark{0, 0, 0};
      gl->erase(gl, &dark, nullptr);
    }
    RDV_Close(gl);
    EXPECT_EQ(PGL_PicturesCopied() - before, drawAfter ? 2 : 1);
    EXPECT_EQ(p.At(40, 40), drawAfter ? black : red);
  }
}

// Code that can only draw into a port gets one over the frame's own pixels,
// at the frame's world mapping: its drawing lands in place and the rest of
// the frame stays.
TEST(Devices, ReadBackPortKeepsTheFrameAndPlacesTheDrawing) {
  Port p;
  int status = -1;
  GLDeviceOptions o;
  o.draws2D = true;
  RenderDevice* gl = RDV_OpenGLDevice(p.port, &o, &status);
  ASSERT_NE(gl, nullptr);
  const PortRGB yellow{255, 255, 0};
  gl->erase(gl, &yellow, nullptr);
  DeviceGroup overlay;
  overlay.area = FloatBounds{0, 0, kH / 2.0f, kW / 2.0f};
  gl->beginGroup(gl, &overlay);
  FloatBounds area{5, 10, 20, 30};  // device x 20..60, y 20..50
  GPort port = nullptr;
  ASSERT_EQ(gl->beginPort(gl, &area, &port), 0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(OSG_GetCurrentPort(), port);
  const FloatBounds inner{10, 15, 15, 25};  // device x 30..50, y 30..40
  Rect r{};
  MAP_BoundsToDeviceRect(&r, &inner);
  OSG_SetForeColor(0, 0, 255);
  OSG_PaintRect(&r);
  gl->endPort(gl);
  EXPECT_EQ(OSG_GetCurrentPort(), p.port);
  // A port for an area off the frame shows nothing.
  FloatBounds off{100, 100, 110, 110};
  EXPECT_EQ(gl->beginPort(gl, &off, &port), 0);
  EXPECT_EQ(port, nullptr);
  gl->endGroup(gl);
  gl->present(gl);
  RDV_Close(gl);
  EXPECT_EQ(p.At(40, 35), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(p.At(25, 25), (std::array<int, 3>{255, 255, 0}));  // read back, put back
  EXPECT_EQ(p.At(5, 5), (std::array<int, 3>{255, 255, 0}));
}

// A fill the port device cannot paint (a polygon of fewer than three
// points) still puts back the port's pen pattern: later drawing through
// the port must not come out in the fill's grey.
TEST(Devices, PortFillThatPaintsNothingPutsBackThePenPattern) {
  Port p;
  RenderDevice* dev = RDV_OpenPortDevice(p.port);
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(OSG_PenPat(kPenPatSolid), kPenPatSolid);
  const FloatPoint two[] = {{2, 2}, {38, 28}};
  const Point twoPixels[] = {{4, 4}, {50, 76}};
  DevicePath byWorld;
  byWorld.points = two;
  byWorld.count = 2;
  DevicePath byPixels;
  byPixels.pixels = twoPixels;
  byPixels.count = 2;
  DeviceFill grey{{0, 0, 0}, kPenPatMedium};
  for (const DevicePath* path : {&byWorld, &byPixels}) {
    dev->fillPath(dev, path, &grey);
    EXPECT_EQ(OSG_PenPat(kPenPatSolid), kPenPatSolid);
  }
  RDV_Close(dev);
}

// Paths drawn inside a transform group go through its matrix (an animated
// object turned and moved): a rectangle, turned a quarter and moved, and a
// disc land where the matrix takes them, not where they were; after the
// group, paths are drawn where they are again.
TEST(Devices, PortPathsInATransformGroupGoThroughItsMatrix) {
  Port p;
  RenderDevice* dev = RDV_OpenPortDevice(p.port);
  ASSERT_NE(dev, nullptr);
  const PortRGB white{255, 255, 255};
  const Rect all{0, 0, kH, kW};
  dev->erase(dev, &white, &all);
  // x' = -y + 30, y' = x + 2 (rows of a Matrix4: x' = x m0 + y m4 + m12).
  DeviceGroup turn;
  turn.kind = GroupKind::kTransform;
  turn.matrix.m[1] = 1;
  turn.matrix.m[4] = -1;
  turn.matrix.m[10] = turn.matrix.m[15] = 1;
  turn.matrix.m[12] = 30;
  turn.matrix.m[13] = 2;
  const FloatPoint corners[] = {{2, 2}, {10, 6}};
  DevicePath rect;
  rect.shape = PathShape::kRect;
  rect.points = corners;
  rect.count = 2;
  const FloatPoint centre{6, 8};
  DevicePath disc;
  disc.shape = PathShape::kDisc;
  disc.points = &centre;
  disc.count = 1;
  disc.radius = 1;
  const DeviceFill red{{255, 0, 0}}, green{{0, 160, 0}}, blue{{0, 0, 255}};
  dev->beginGroup(dev, &turn);
  dev->fillPath(dev, &rect, &red);    // now world x 24..28, y 4..12
  dev->fillPath(dev, &disc, &green);  // now about (22, 8)
  dev->endGroup(dev);
  EXPECT_EQ(p.At(52, 44), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(p.At(44, 44), (std::array<int, 3>{0, 160, 0}));
  EXPECT_EQ(p.At(12, 52), (std::array<int, 3>{255, 255, 255})) << "the rectangle stayed where it was";
  EXPECT_EQ(p.At(12, 44), (std::array<int, 3>{255, 255, 255})) << "the disc stayed where it was";
  dev->fillPath(dev, &rect, &blue);
  EXPECT_EQ(p.At(12, 52), (std::array<int, 3>{0, 0, 255}));
  RDV_Close(dev);
}

TEST(Devices, NestAsTheCurrentDevice) {
  Port p;
  EXPECT_EQ(RDV_Current(), nullptr);
  RenderDevice* outer = RDV_OpenPortDevice(p.port);
  EXPECT_EQ(RDV_Current(), outer);
  {
    RecordingDevice rec;
    EXPECT_EQ(RDV_Current(), rec.device());
  }
  EXPECT_EQ(RDV_Current(), outer);
  RDV_Close(outer);
  EXPECT_EQ(RDV_Current(), nullptr);
  EXPECT_EQ(RDV_OpenPortDevice(nullptr), nullptr);
}

TEST(Devices, PlanFollowsThePreferenceTheContentAndTheDeviceDrawing) {
  const bool saved = RDV_SetGLFor2D(false);
  DevicePlan plan = RDV_PlanRender(kContent2D);
  EXPECT_FALSE(RDV_PlanUsesGL(plan));
  plan = RDV_PlanRender(kContent2D | kContent3D);
  EXPECT_TRUE(plan.gl3D);
  EXPECT_FALSE(plan.gl2D);
  RDV_SetGLFor2D(true);
  plan = RDV_PlanRender(kContent2D);
  EXPECT_TRUE(plan.gl2D);
  EXPECT_FALSE(plan.gl3D);
  RDV_SetGLFor2D(false);
  {
    // A render started inside a frame whose plane goes to OpenGL stays there.
    RecordingDevice rec(kDeviceDraws2D | kDeviceDraws3D);
    EXPECT_TRUE(RDV_PlanRender(kContent2D).gl2D);
  }
  {
    RecordingDevice rec(kDeviceDraws3D);
    EXPECT_FALSE(RDV_PlanRender(kContent2D).gl2D);
  }
  RDV_SetGLFor2D(saved);
}

// A plain string drawn through the port device answers what the port's
// text draw answers: a glyph that could not be drawn fails the text and is
// kept as the frame's failure, as a text object's is.
// The fixture face (the font module's bad_glyph.ttf): its 'B' is a glyph
// the font engine cannot load.
TEST(Devices, PortStringTextThatCannotBeDrawnWholeFails) {
  ASSERT_TRUE(PF_AddFontFile(QOR_TEST_DATA "/bad_glyph.ttf"));
  PF_LogFont lf{};
  lf.height = -20;
  std::strcpy(lf.faceName, "Qor bad_glyph");
  PF_Font* font = PF_CreateFont(&lf);
  ASSERT_NE(font, nullptr);
  for (const char16_t* s : {u"AA", u"ABA"}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(s)));
    Port a;
    OSG_SetPort(a.port);
    PG_DC* dc = OSG_PortRecord(a.port)->dc;
    PG_Object* was = PG_SelectObject(dc, PG_Obj(font));
    RenderDevice* dev = RDV_OpenPortDevice(a.port);
    ASSERT_NE(dev, nullptr);
    DeviceText text;
    text.string = s;
    text.box = Rect{0, 0, 30, 60};
    text.pen = Point{2, 22};
    const int want = s[1] == u'B' ? kErrGlyph : kNoErr;
    EXPECT_EQ(dev->text(dev, &text), want);
    EXPECT_EQ(dev->failed, want);
    RDV_Close(dev);
    PG_SelectObject(dc, was);
  }
  PG_DeleteObject(PG_Obj(font));
}

}  // namespace
