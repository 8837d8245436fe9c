// Tests of the OpenGL drawing primitives and the extension probe, rendered
// with Mesa's software rasteriser and compared through read-back pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/opengl/pgl.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/opengl/oglinternal.h"
#include "qor_common/gdi/opengl/oglprims.h"

namespace oglprims_test {

namespace {

constexpr int kSize = 64;

std::vector<std::u16string> g_messages;
void Collect(const char*, const char16_t* message) { g_messages.emplace_back(message); }

// A 64 x 64 frame where one world unit is one pixel, y up, cleared white;
// drawing is black. Pixels are read back after Swap (row 0 at the top).
class OglFrame : public ::testing::Test {
 protected:
  PG_DC* dc = reinterpret_cast<PG_DC*>(&key_);
  PGL_Context* ctx = nullptr;
  std::vector<uint8_t> bits = std::vector<uint8_t>(kSize * kSize * 4);

  void SetUp() override {
    ASSERT_TRUE(PGL_Initialise()) << PGL_InitError();  // CI must have Mesa's EGL
    PGL_PixelFormatDescriptor d{};
    d.size = 40;
    d.version = 1;
    d.flags = PGL_PFD_DRAW_TO_WINDOW | PGL_PFD_SUPPORT_OPENGL | PGL_PFD_DOUBLEBUFFER;
    d.colorBits = 32;
    d.stencilBits = 8;
    ASSERT_TRUE(PGL_SetPixelFormat(dc, PGL_ChoosePixelFormat(dc, &d)));
    const PGL_Pixels pixels = {bits.data(), kSize, kSize, kSize * 4, 32, nullptr, 0};
    ASSERT_TRUE(PGL_SetDCPixels(dc, &pixels));
    ctx = PGL_CreateContext(dc);
    ASSERT_TRUE(PGL_MakeCurrent(dc, ctx));
    MAP_SetWorldToDevice(0, 0, 1.0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Clear();
    ogl_SetCapStyle(kOglCapNone);
    ogl_SetJoinStyle(kOglJoinMiter);
    g_messages.clear();
    OGL_SetMessageProc(&Collect);
  }
  void TearDown() override {
    OGL_SetMessageProc(nullptr);
    PGL_DeleteContext(ctx);
    PGL_ForgetDC(dc);
  }
  void Clear() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glColor3f(0, 0, 0);
  }
  // Black pixels of the frame as a mask, after a swap.
  std::vector<bool> Mask() {
    EXPECT_TRUE(PGL_SwapBuffers(dc));
    std::vector<bool> m(kSize * kSize);
    for (int i = 0; i < kSize * kSize; ++i) m[i] = bits[i * 4] < 128;
    return m;
  }
  // Whether the pixel whose centre is world (x + 0.5, y + 0.5) is black.
  static bool Black(const std::vector<bool>& m, int x, int y) {
    return m[(kSize - 1 - y) * kSize + x];
  }
  static int Count(const std::vector<bool>& m) {
    int n = 0;
    for (bool b : m) n += b;
    return n;
  }
  std::vector<bool> Polyline(int width, std::vector<FloatPoint3D> pts) {
    Clear();
    ogl_LineWidth(static_cast<int16_t>(width));
    ogl_DrawThickPolyline(static_cast<int32_t>(pts.size()), pts.data());
    return Mask();
  }

 private:
  char key_ = 0;
};

TEST_F(OglFrame, WidthTwoIsAPlainStripWithoutCapsAndWidthThreeHasThem) {
  ogl_SetCapStyle(kOglCapSquare);
  const std::vector<FloatPoint3D> line = {{10, 32, 0}, {50, 32, 0}};
  const auto thin = Polyline(2, line);
  const auto thick = Polyline(3, line);
  // Width 2: a rasterised wide line, nothing beyond its ends.
  EXPECT_TRUE(Black(thin, 30, 31) || Black(thin, 30, 32));
  EXPECT_FALSE(Black(thin, 8, 32));
  EXPECT_FALSE(Black(thin, 51, 32));
  // Width 3: a quad 3 units across with square caps 1.5 beyond each end.
  for (int y : {31, 32}) {
    EXPECT_TRUE(Black(thick, 30, y));
    EXPECT_TRUE(Black(thick, 9, y));
    EXPECT_TRUE(Black(thick, 50, y));
  }
  EXPECT_FALSE(Black(thick, 7, 32));
  EXPECT_FALSE(Black(thick, 52, 32));
  EXPECT_FALSE(Black(thick, 30, 34));
  // Without caps the quad stops at the ends.
  ogl_SetCapStyle(kOglCapNone);
  const auto flat = Polyline(3, line);
  EXPECT_FALSE(Black(flat, 9, 32));
  EXPECT_TRUE(Black(flat, 10, 32));
}

TEST_F(OglFrame, MiterByAngleAndBevel) {
  // Two arms of 30 units meeting at (32, 10), opening upwards by the angle.
  auto arms = [](double degrees) {
    const double half = degrees / 2 * 3.14159265358979 / 180;
    return std::vector<FloatPoint3D>{
        {float(32 - 30 * std::sin(half)), float(10 + 30 * std::cos(half)), 0},
        {32, 10, 0},
        {float(32 + 30 * std::sin(half)), float(10 + 30 * std::cos(half)), 0}};
  };
  const struct {
    double angle;
    bool mitred;
  } cases[] = {{30, false}, {60, true}, {120, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    ogl_SetJoinStyle(kOglJoinBevel);
    const auto bevel = Polyline(8, arms(c.angle));
    ogl_SetJoinStyle(kOglJoinMiter);
    const auto miter = Polyline(8, arms(c.angle));
    if (c.mitred) {
      EXPECT_GT(Count(miter), Count(bevel));
      EXPECT_TRUE(Black(miter, 32, 10 - static_cast<int>(4 / std::sin(c.angle / 2 * 3.14159265 / 180)) + 1));
    } else {
      EXPECT_EQ(miter, bevel);
    }
    // The outer bevel edge sits just below the joint in both.
    EXPECT_TRUE(Black(bevel, 32, 9));
  }
}

TEST_F(OglFrame, ClosedSquareHasFourMitresAndOpenOneTwoCaps) {
  const std::vector<FloatPoint3D> closed = {
      {16, 16, 0}, {48, 16, 0}, {48, 48, 0}, {16, 48, 0}, {16, 16, 0}};
  const auto square = Polyline(6, closed);
  for (const auto& corner : {std::pair{13, 13}, {50, 13}, {50, 50}, {13, 50}})
    EXPECT_TRUE(Black(square, corner.first, corner.second));
  // Open (the last side left out) with square caps: the two free ends stick
  // out by half the width; the corner where the sides would meet stays empty.
  ogl_SetCapStyle(kOglCapSquare);
  const auto open = Polyline(6, {{16, 16, 0}, {48, 16, 0}, {48, 48, 0}, {16, 48, 0}});
  EXPECT_TRUE(Black(open, 13, 16));   // start cap
  EXPECT_TRUE(Black(open, 13, 48));   // end cap
  EXPECT_FALSE(Black(open, 16, 32));  // no fourth side
  EXPECT_TRUE(Black(open, 50, 50));   // mitred corner
}

TEST_F(OglFrame, RepeatedPointsAndStraightJointsDrawLikeOneSegment) {
  const auto once = Polyline(5, {{10, 30, 0}, {50, 30, 0}});
  const auto repeated =
      Polyline(5, {{10, 30, 0}, {10, 30, 0}, {30, 30, 0}, {30, 30, 0}, {50, 30, 0}, {50, 30, 0}});
  EXPECT_EQ(repeated, once);
  EXPECT_GT(Count(once), 150);
  // One point, or only repeats of it, draws nothing and does not fail.
  EXPECT_EQ(Count(Polyline(5, {{20, 20, 0}, {20, 20, 0}})), 0);
  ogl_SetCapStyle(kOglCapSquare);
  EXPECT_EQ(Count(Polyline(5, {{20, 20, 0}, {20, 20, 0}})), 0);
  FloatPoint p = {5, 5};
  ogl_DrawThickLine(&p, &p);
  EXPECT_EQ(Count(Mask()), 0);
}

// A pentagram path: its five crossings are added, and odd winding leaves
// the centre empty while the points fill.
PolygonPath Pentagram() {
  PolygonPath path{};
  path.holes = 1;
  path.addVertex = &AddPathPoint;
  for (int i = 0; i < 5; ++i) {
    const double a = 3.14159265358979 / 2 + i * 2 * (2 * 3.14159265358979 / 5);
    AddPathPoint(&path.vertices, &path.count, 32 + 28 * std::cos(a), 32 + 28 * std::sin(a), 0);
  }
  return path;
}

TEST_F(OglFrame, SelfCrossingFillAddsVerticesAndFillsOddParts) {
  PolygonPath path = Pentagram();
  ASSERT_EQ(path.count, 5);
  ogl_FillPolygon(&path);
  EXPECT_EQ(path.addedCount, 5);
  const auto m = Mask();
  EXPECT_FALSE(Black(m, 32, 32));  // winding 2 in the middle
  EXPECT_TRUE(Black(m, 32, 55));   // the top point
  EXPECT_EQ(path.count, 5);        // filled directly, the path is kept
  DisposePointArrays(&path);

  // Without the holes flag the outline is one convex polygon: all filled.
  PolygonPath plain = Pentagram();
  plain.holes = 0;
  ogl_FillPolygonPath(nullptr, &plain);
  Clear();
  ogl_FillPolygon(&plain);
  EXPECT_EQ(plain.addedCount, 0);
  EXPECT_TRUE(Black(Mask(), 32, 32));
  DisposePointArrays(&plain);
}

TEST_F(OglFrame, DisplayListCacheStandsForThePath) {
  PolygonPath path = Pentagram();
  int32_t list = 0;
  ogl_FillPolygonPath(&list, &path);
  ASSERT_NE(list, 0);
  ASSERT_NE(OGL_KeptList(list), 0u);
  EXPECT_EQ(path.count, 0);
  const auto first = Mask();
  EXPECT_TRUE(Black(first, 32, 55));
  Clear();
  ogl_FillPolygonPath(&list, &path);  // drawn from the list
  EXPECT_EQ(path.count, 0);
  EXPECT_EQ(Mask(), first);
  EXPECT_TRUE(g_messages.empty());
  glDeleteLists(OGL_KeptList(list), 1);
  Clear();
  ogl_FillPolygonPath(&list, &path);  // forgotten: logged, released, nothing drawn
  EXPECT_EQ(list, 0);
  EXPECT_EQ(Count(Mask()), 0);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find(u"glIsList FAILED"), std::u16string::npos);
  DisposePointArrays(&path);
}

// A list id means a list only in the share group that made it: in another
// group the same number is another list (numbering starts afresh in every
// group), and a group that is gone takes its lists along. Kept lists are
// called and deleted only in their own group, and rebuilt elsewhere.
TEST_F(OglFrame, KeptListsStayInTheShareGroupThatMadeThem) {
  const int64_t keysBefore = OGL_KeptListKeys();
  PolygonPath path = Pentagram();
  int32_t here = 0;
  ogl_FillPolygonPath(&here, &path);
  const GLuint hereList = OGL_KeptList(here);
  ASSERT_NE(hereList, 0u);

  // Another group: the key names no list there, and a list made there may
  // well carry the same number.
  char otherKey = 0;
  PG_DC* other = reinterpret_cast<PG_DC*>(&otherKey);
  ASSERT_TRUE(PGL_SetPixelFormat(other, PGL_GetPixelFormat(dc)));
  const PGL_Pixels pixels = {nullptr, kSize, kSize, 0, 32, nullptr, 0};
  ASSERT_TRUE(PGL_SetDCPixels(other, &pixels));
  PGL_Context* ctx2 = PGL_CreateContext(other);
  ASSERT_TRUE(PGL_MakeCurrent(other, ctx2));
  ASSERT_NE(PGL_ShareGroup(ctx2), PGL_ShareGroup(ctx));
  PolygonPath path2 = Pentagram();
  int32_t there = 0;
  ogl_FillPolygonPath(&there, &path2);
  const GLuint thereList = OGL_KeptList(there);
  ASSERT_NE(thereList, 0u);
  EXPECT_NE(there, here);

  // Letting the first go here deletes nothing of this group; it waits for
  // its own.
  OGL_ReleaseKeptList(&here);
  EXPECT_EQ(here, 0);
  EXPECT_TRUE(glIsList(thereList)) << "the other group's list with the same number survives";
  EXPECT_EQ(OGL_KeptListsWaiting(), 1);
  ASSERT_TRUE(PGL_MakeCurrent(dc, ctx));
  EXPECT_TRUE(glIsList(hereList));
  ogl_DeleteWaitingLists();
  EXPECT_FALSE(glIsList(hereList)) << "deleted in its own group";
  EXPECT_EQ(OGL_KeptListsWaiting(), 0);

  // Asked for in this group, the other group's list is not called: it is
  // let go of there, and the key rebuilt here with the points given.
  EXPECT_EQ(OGL_KeptList(there), 0u);
  EXPECT_EQ(OGL_KeptListsWaiting(), 1);
  PolygonPath again = Pentagram();
  ogl_FillPolygonPath(&there, &again);
  EXPECT_EQ(again.count, 0);
  const GLuint rebuilt = OGL_KeptList(there);
  EXPECT_NE(rebuilt, 0u);

  // A group that is gone took its lists: nothing waits for it any more,
  // and its keys name nothing in a group made since.
  PolygonPath path3 = Pentagram();
  int32_t gone = 0;
  ASSERT_TRUE(PGL_MakeCurrent(other, ctx2));
  ogl_FillPolygonPath(&gone, &path3);
  ASSERT_NE(OGL_KeptList(gone), 0u);
  PGL_DeleteContext(ctx2);
  PGL_Context* ctx3 = PGL_CreateContext(other);
  ASSERT_TRUE(PGL_MakeCurrent(other, ctx3));
  ogl_DeleteWaitingLists();
  EXPECT_EQ(OGL_KeptListsWaiting(), 0);
  EXPECT_EQ(OGL_KeptList(gone), 0u);
  OGL_ReleaseKeptList(&gone);
  EXPECT_EQ(OGL_KeptListsWaiting(), 0);

  ASSERT_TRUE(PGL_MakeCurrent(dc, ctx));
  OGL_ReleaseKeptList(&there);
  EXPECT_FALSE(glIsList(rebuilt));
  EXPECT_EQ(OGL_KeptListKeys(), keysBefore);
  // Keys a slot may hold that were never given are only cleared.
  int32_t stray = 12345;
  OGL_ReleaseKeptList(&stray);
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(OGL_KeptList(-3), 0u);
  PGL_DeleteContext(ctx3);
  PGL_ForgetDC(other);
  for (PolygonPath* p : {&path, &path2, &again, &path3}) DisposePointArrays(p);
}

TEST_F(OglFrame, DiscSlicesAndDiscs) {
  MAP_SetWorldToDevice(0, 0, 2.835);
  const struct {
    float radius;
    int slices;
  } cases[] = {{0.1f, 16}, {10, 18}, {100, 96}, {0, 16}};
  for (const auto& c : cases) EXPECT_EQ(ogl_DiscSlices(c.radius), c.slices) << c.radius;
  MAP_SetWorldToDevice(0, 0, 1.0);
  const FloatPoint centre = {32, 32};
  ogl_PaintDots(1, &centre, 10);
  auto m = Mask();
  EXPECT_TRUE(Black(m, 32, 32));
  EXPECT_TRUE(Black(m, 40, 32));
  EXPECT_FALSE(Black(m, 44, 32));
  Clear();
  ogl_FrameCircle(&centre, 10, 4);
  m = Mask();
  EXPECT_FALSE(Black(m, 32, 32));
  EXPECT_TRUE(Black(m, 41, 32));
  EXPECT_FALSE(Black(m, 45, 32));
}

TEST(OglExtensions, WholeWordMatching) {
  const struct {
    const char* list;
    bool found;
  } cases[] = {
      {"GL_EXT_framebuffer_object GL_ARB_x", true},
      {"GL_ARB_x GL_EXT_framebuffer_object", true},
      {"GL_EXT_framebuffer_object", true},
      {"GL_EXT_framebuffer_objectX GL_ARB_x", false},
      {"XGL_EXT_framebuffer_object GL_ARB_x", false},
      {"GL_ARB_x XGL_EXT_framebuffer_object", false},
      {"GL_EXT_framebuffer_objectX GL_EXT_framebuffer_object", true},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OGL_ExtensionListHas(c.list, "GL_EXT_framebuffer_object"), c.found)
        << (c.list ? c.list : "(null)");
}

TEST(OglExtensions, ProbeFindsMultisampleFormatAndExtensions) {
  ASSERT_TRUE(PGL_Initialise()) << PGL_InitError();
  EXPECT_EQ(OGL_ProbePixelFormats(), 0);
  const OGL_State* s = OGL_GetState();
  EXPECT_NE(s->multisampleFormat, 0);
  PGL_PixelFormatDescriptor d{};
  PGL_DescribePixelFormat(nullptr, s->multisampleFormat, &d);
  EXPECT_GE(d.samples, 2);
  EXPECT_TRUE(s->framebufferObjects);
  EXPECT_TRUE(s->framebufferBlit);
  EXPECT_TRUE(s->packedDepthStencil);
  EXPECT_TRUE(s->vertexBuffers);
  EXPECT_NE(s->procs.generateMipmap, nullptr);
  EXPECT_NE(s->procs.unmapBuffer, nullptr);
  EXPECT_GE(s->maxRenderbufferSize, 4096);
  EXPECT_EQ(PGL_GetCurrentContext(), nullptr);  // the probe leaves nothing current

  // A binding without the multisample extension: no format.
  PGL_OverrideExtensionsString("WGL_ARB_extensions_string WGL_ARB_multisampleX");
  OGL_ProbePixelFormats();
  PGL_OverrideExtensionsString(nullptr);
  EXPECT_EQ(OGL_GetState()->multisampleFormat, 0);
}

}  // namespace

}  // namespace oglprims_test
