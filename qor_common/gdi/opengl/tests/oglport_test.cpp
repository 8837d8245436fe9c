// Tests of OpenGL contexts on drawing ports: bitmap contexts of off-screen
// ports, the current-port rule, read-back, fast off-screen with its
// fall-back, stencil clips and XOR feedback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/opengl/pgl.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/port/gportdraw.h"

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

std::vector<std::u16string> g_messages;
void Collect(const char*, const char16_t* message) { g_messages.emplace_back(message); }

constexpr int kSize = 32;

// A current 32-bit off-screen port with an OpenGL context current on it;
// one world unit is one pixel.
class OglPort : public ::testing::Test {
 protected:
  GPort port = nullptr;
  void SetUp() override {
    ASSERT_TRUE(PGL_Initialise()) << PGL_InitError();  // CI must have Mesa's EGL
    OGL_ProbePixelFormats();
    OSG_SetGLHooks(OGL_PortHooks());  // disposing a port disposes its context
    const Rect r = {0, 0, kSize, kSize};
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    ASSERT_EQ(OSG_SetPort(port), 0);
    ASSERT_EQ(OGL_NewPortContext(port), 0);
    ASSERT_TRUE(OGL_PortHasContext(port));
    EXPECT_EQ(PGL_GetCurrentContext(), nullptr);  // the constructor leaves none current
    ASSERT_EQ(OGL_SetPortContext(port), 0);
    MAP_SetWorldToDevice(0, 0, 1.0);
    const FloatBounds world = {0, 0, kSize, kSize};
    ogl_SetOrtho(&world, -1, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    g_messages.clear();
    OGL_SetMessageProc(&Collect);
  }
  void TearDown() override {
    OGL_SetMessageProc(nullptr);
    OGL_ClearContext(port);
    OSG_RestorePort(port);
    OSG_DisposePort(port);  // disposes the context through the port layer's hook
  }
  // Two 16 x 16 window frames a and b with contexts of their own (in the
  // shared context's group, as windows' are) and an off-screen target of
  // the same size; the fixture's port is left without its context current.
  void OpenTwoWindows(GPort* target, GPort* a, GPort* b) {
    OGL_ClearContext(port);
    const Rect r = {0, 0, 16, 16};
    ASSERT_EQ(OSG_NewOffscreenPort(target, &r, 50), 0);
    ASSERT_EQ(OSG_NewOffscreenPort(a, &r, 50), 0);
    ASSERT_EQ(OSG_NewOffscreenPort(b, &r, 50), 0);
    for (GPort w : {*a, *b}) {
      OSG_PortRecord(w)->ownsDC = 0;  // as a window's frame: window contexts share lists
      ASSERT_EQ(OSG_SetPort(w), 0);
      ASSERT_EQ(OGL_NewPortContext(w), 0);
      OSG_RestorePort(w);
    }
  }
  // Disposes what OpenTwoWindows made, the shared context with them, and
  // makes the fixture's context current again.
  void CloseTwoWindows(GPort target, GPort a, GPort b) {
    PG_DC* const dcs[] = {OSG_PortRecord(a)->dc, OSG_PortRecord(b)->dc};
    for (GPort w : {a, b}) {
      OGL_DisposePortContext(w);
      OSG_PortRecord(w)->ownsDC = 1;
      OSG_DisposePort(w);
    }
    OGL_DisposeSharedContext();
    // The binding forgets both device contexts, the shared context's too: a
    // device context made later at one's address must take its own format.
    for (PG_DC* dc : dcs) EXPECT_EQ(PGL_GetPixelFormat(dc), 0);
    OSG_DisposePort(target);
    ASSERT_EQ(OGL_SetPortContext(port), 0);
  }
  // Colour of the port's pixel (x, y from the top) as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    const uint8_t* p = OSG_GetPortBits(port) + (y * kSize + x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  static PolygonPath Square(float x0, float y0, float x1, float y1) {
    PolygonPath path{};
    path.addVertex = &AddPathPoint;
    const double pts[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& p : pts) AddPathPoint(&path.vertices, &path.count, p[0], p[1], 0);
    return path;
  }
};

TEST_F(OglPort, BitmapContextPutsThePictureInThePortBits) {
  const PortRGB red = {255, 0, 0};
  ogl_EraseWithColor(&red);
  const PortRGB blue = {0, 0, 255};
  ogl_SetColor(&blue);
  glRectf(0, 0, 8, 8);  // world y up: the bottom-left corner
  OGL_SwapPortBuffers(port);
  EXPECT_EQ(Pixel(20, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(2, kSize - 2), 0x0000FFu);

  // Reading back with an off-screen current port copies through the port
  // layer into the destination's bits.
  GPort copy = nullptr;
  const Rect r = {0, 0, kSize, kSize};
  ASSERT_EQ(OSG_NewOffscreenPort(&copy, &r, 50), 0);
  const Rect part = {kSize - 8, 0, kSize, 8};
  EXPECT_EQ(OGL_ReadPixelsToPort(&part, copy), 0);
  const uint8_t* b = OSG_GetPortBits(copy);
  EXPECT_EQ(b[0], 255);  // blue at the destination's (0, 0)
  EXPECT_EQ(b[2], 0);
  OSG_DisposePort(copy);
}

// The probe runs on first use of OpenGL, possibly inside a caller's drawing:
// the caller's context must still be current, and still draw, afterwards.
TEST_F(OglPort, ProbeGivesBackTheCurrentContext) {
  PGL_Context* before = PGL_GetCurrentContext();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(OGL_ProbePixelFormats(), 0);
  EXPECT_EQ(PGL_GetCurrentContext(), before);
  EXPECT_TRUE(OGL_IsPortContextCurrent(port));
  EXPECT_TRUE(OGL_GetState()->framebufferObjects);
  const PortRGB green = {0, 255, 0};
  ogl_EraseWithColor(&green);
  OGL_SwapPortBuffers(port);
  EXPECT_EQ(Pixel(3, 3), 0x00FF00u);
}

TEST_F(OglPort, ContextsFollowTheCurrentPortRule) {
  GPort other = nullptr;
  const Rect r = {0, 0, 8, 8};
  ASSERT_EQ(OSG_NewOffscreenPort(&other, &r, 50), 0);
  ASSERT_EQ(OGL_NewBitmapPortContext(other), 0);
  EXPECT_EQ(PGL_GetCurrentContext(), nullptr);  // constructors leave none current
  ASSERT_EQ(OGL_SetPortContext(port), 0);
  PGL_Context* before = PGL_GetCurrentContext();
  EXPECT_EQ(OGL_SetPortContext(other), kErrBadHandle);  // not the current port
  EXPECT_EQ(PGL_GetCurrentContext(), before);
  EXPECT_TRUE(OGL_IsPortContextCurrent(port));
  EXPECT_FALSE(OGL_IsPortContextCurrent(other));
  EXPECT_EQ(OGL_NewPortContext(nullptr), kErrBadHandle);
  EXPECT_EQ(OGL_NewBitmapPortContext(nullptr), kErrBadHandle);
  EXPECT_EQ(OGL_AttachWindowContext(0), kErrBadHandle);
  OGL_DisposePortContext(other);
  EXPECT_FALSE(OGL_PortHasContext(other));
  EXPECT_EQ(PGL_GetCurrentContext(), nullptr);
  OSG_DisposePort(other);
}

TEST_F(OglPort, FastOffscreenFallsBackAboveTheMaximumSize) {
  ASSERT_TRUE(OGL_GetState()->framebufferObjects);
  const int32_t realMax = OGL_GetState()->maxRenderbufferSize;
  OGL_SetMaxRenderbufferSize(4096);
  GPort wide = nullptr;
  const Rect r = {0, 0, 100, 5000};
  ASSERT_EQ(OSG_NewOffscreenPort(&wide, &r, 50), 0);
  ASSERT_TRUE(OGL_CanUseFastOffscreen(wide));
  OGL_SetFastOffscreen(wide, true);
  EXPECT_TRUE(OGL_GetState()->fastOffscreenOn);
  OGL_StartFastOffscreen();
  EXPECT_FALSE(OGL_GetState()->fastOffscreenOn);
  EXPECT_EQ(OGL_FastOffscreenFramebuffer(), 0u);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find(u"bigger than the maximal FBO size(4096)"), std::u16string::npos);

  // Within the limit the framebuffer is built, complete and bound; ending
  // it deletes it and comes back to the port's own framebuffer.
  GPort small = nullptr;
  const Rect s = {0, 0, 16, 16};
  ASSERT_EQ(OSG_NewOffscreenPort(&small, &s, 50), 0);
  OGL_SetFastOffscreen(small, true);
  OGL_StartFastOffscreen();
  EXPECT_TRUE(OGL_GetState()->fastOffscreenOn);
  const GLuint fbo = OGL_FastOffscreenFramebuffer();
  ASSERT_NE(fbo, 0u);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), fbo);
  EXPECT_EQ(g_messages.size(), 1u);
  OGL_EndFastOffscreen();
  EXPECT_FALSE(OGL_GetState()->fastOffscreenOn);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_NE(GLuint(bound), fbo);
  EXPECT_NE(bound, 0);  // the port framebuffer, not nothing

  // A port that does not own its context cannot be a target.
  GPort dcPort = nullptr;
  ASSERT_EQ(OSG_NewDCPort(&dcPort, &s, nullptr), 0);
  EXPECT_FALSE(OGL_CanUseFastOffscreen(dcPort));
  OSG_DisposeDCPort(dcPort);
  OGL_SetMaxRenderbufferSize(realMax);
  OSG_DisposePort(small);
  OSG_DisposePort(wide);
}

// Two window frames draw fast off-screen frames in turn: each context makes
// and deletes its own framebuffer, and a context never deletes another's
// (whose renderbuffer names its share group shows as well).
TEST_F(OglPort, FastOffscreenFramebuffersStayWithTheirContexts) {
  GPort target = nullptr, a = nullptr, b = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTwoWindows(&target, &a, &b));
  // Runs fn with the window's context current through the port layer.
  auto in = [](GPort w, auto fn) {
    ASSERT_EQ(OSG_SetPort(w), 0);
    ASSERT_EQ(OGL_SetPortContext(w), 0);
    fn();
    OGL_ClearContext(w);
    OSG_RestorePort(w);
  };
  auto boundFramebuffer = [] {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    return GLuint(bound);
  };
  OGL_SetFastOffscreen(target, true);
  GLuint fastA = 0;
  GLint colorA = 0;
  in(a, [&] {
    fastA = OGL_FastOffscreenFramebuffer();
    ASSERT_NE(fastA, 0u);
    EXPECT_EQ(boundFramebuffer(), fastA);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &colorA);
    ASSERT_NE(colorA, 0);
  });
  in(b, [&] {
    const GLuint fastB = OGL_FastOffscreenFramebuffer();
    ASSERT_NE(fastB, 0u);
    EXPECT_EQ(boundFramebuffer(), fastB);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_TRUE(glIsRenderbuffer(GLuint(colorA))) << "the other context's buffer is left alone";
    OGL_EndFastOffscreen();
    EXPECT_EQ(OGL_FastOffscreenFramebuffer(), 0u);
    EXPECT_NE(boundFramebuffer(), fastB);
  });
  EXPECT_FALSE(OGL_GetState()->fastOffscreenOn);
  // The first context deletes its own when next current, fast off-screen off.
  in(a, [&] {
    EXPECT_EQ(OGL_FastOffscreenFramebuffer(), 0u);
    EXPECT_FALSE(glIsFramebuffer(fastA));
    EXPECT_FALSE(glIsRenderbuffer(GLuint(colorA)));
    EXPECT_NE(boundFramebuffer(), 0u);  // its port framebuffer
  });
  // A frame too large for a framebuffer object is drawn without one: the
  // one an earlier frame left in the context goes too, not drawn into.
  OGL_SetFastOffscreen(target, true);
  in(a, [&] { fastA = OGL_FastOffscreenFramebuffer(); });
  ASSERT_NE(fastA, 0u);
  in(b, [] { OGL_EndFastOffscreen(); });
  const int32_t most = OGL_GetState()->maxRenderbufferSize;
  OGL_SetMaxRenderbufferSize(8);
  OGL_SetFastOffscreen(target, true);
  in(a, [&] {
    EXPECT_FALSE(OGL_GetState()->fastOffscreenOn);
    EXPECT_EQ(OGL_FastOffscreenFramebuffer(), 0u);
    EXPECT_FALSE(glIsFramebuffer(fastA));
    EXPECT_NE(boundFramebuffer(), fastA);
  });
  OGL_SetMaxRenderbufferSize(most);
  CloseTwoWindows(target, a, b);
}

// A window whose port no framebuffer can take any more (here wider than any
// renderbuffer) cannot be made current to draw; disposing it still deletes
// the fast off-screen renderbuffers it left, which its share group would
// otherwise keep.
TEST_F(OglPort, DisposingAContextThatCannotDrawStillDeletesItsFastFramebuffer) {
  GPort target = nullptr, a = nullptr, b = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTwoWindows(&target, &a, &b));
  OGL_SetFastOffscreen(target, true);
  ASSERT_EQ(OSG_SetPort(a), 0);
  ASSERT_EQ(OGL_SetPortContext(a), 0);
  ASSERT_NE(OGL_FastOffscreenFramebuffer(), 0u);
  GLint names[2] = {};
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &names[0]);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &names[1]);
  OGL_ClearContext(a);
  OSG_RestorePort(a);
  OGL_SetFastOffscreen(target, false);  // a window is not current: a keeps its framebuffer
  for (GLint n : names) ASSERT_NE(n, 0);
  const PGL_Pixels wide = {nullptr, OGL_GetState()->maxRenderbufferSize + 1, 16, 0, 32, nullptr, 0};
  ASSERT_TRUE(PGL_SetDCPixels(OSG_PortRecord(a)->dc, &wide));
  ASSERT_FALSE(PGL_MakeCurrent(OSG_PortRecord(a)->dc, static_cast<PGL_Context*>(OSG_PortRecord(a)->glContext)));
  OGL_DisposePortContext(a);
  EXPECT_FALSE(OGL_PortHasContext(a));
  ASSERT_EQ(OSG_SetPort(b), 0);
  ASSERT_EQ(OGL_SetPortContext(b), 0);  // fast off-screen is over: b makes none
  for (GLint n : names) EXPECT_FALSE(glIsRenderbuffer(GLuint(n))) << n;
  OGL_ClearContext(b);
  OSG_RestorePort(b);
  CloseTwoWindows(target, a, b);
}

TEST_F(OglPort, NestedStencilClipsIntersect) {
  const PortRGB white = {255, 255, 255};
  ogl_EraseWithColor(&white);
  PolygonPath left = Square(0, 0, 20, 32);
  PolygonPath bottom = Square(0, 0, 32, 20);
  ogl_StencilClip(&left, nullptr, true);
  ogl_StencilClip(&bottom, nullptr, true);
  EXPECT_EQ(ogl_GetStencilLevel(), 2);
  glColor3f(0, 0, 0);
  glRectf(0, 0, kSize, kSize);
  ogl_StencilClip(&bottom, nullptr, false);
  ogl_StencilClip(&left, nullptr, false);
  EXPECT_EQ(ogl_GetStencilLevel(), 0);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  ogl_StencilClip(&left, nullptr, false);  // an extra pop changes nothing
  EXPECT_EQ(ogl_GetStencilLevel(), 0);
  OGL_SwapPortBuffers(port);
  EXPECT_EQ(Pixel(5, kSize - 5), 0x000000u);   // inside both
  EXPECT_EQ(Pixel(25, kSize - 5), 0xFFFFFFu);  // right of the left square
  EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu);           // above the bottom square
  DisposePointArrays(&left);
  DisposePointArrays(&bottom);
}

TEST_F(OglPort, XorFeedbackPairsRestoreTheDrawingLevel) {
  const int16_t level = OSG_GetGLDrawingLevel();
  ogl_BeginXorFeedback();
  ogl_BeginXorFeedback();
  EXPECT_EQ(ogl_GetFeedbackNesting(), 2);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), level + 1);
  EXPECT_TRUE(glIsEnabled(GL_COLOR_LOGIC_OP));
  ogl_EndXorFeedback();
  EXPECT_EQ(OSG_GetGLDrawingLevel(), level + 1);
  ogl_EndXorFeedback();
  EXPECT_EQ(ogl_GetFeedbackNesting(), 0);
  EXPECT_EQ(OSG_GetGLDrawingLevel(), level);
  EXPECT_EQ(PGL_GetCurrentContext(), nullptr);  // released at the end
  ogl_EndXorFeedback();                         // unpaired: nothing
  EXPECT_EQ(OSG_GetGLDrawingLevel(), level);
}

}  // namespace
