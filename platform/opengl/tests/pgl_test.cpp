// Tests of the OpenGL binding over EGL: pixel formats, contexts on device
// contexts, the port framebuffer, swaps into pixel memory of every depth,
// read-back, list sharing, and the OpenGL 1.x features the drawing code
// relies on (selection, display lists, stencil, logic ops, buffer mapping).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/opengl/pgl.h"

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

// Device contexts are only keys to the binding; any distinct address works.
PG_DC* FakeDC(int n) {
  static char keys[16];
  return reinterpret_cast<PG_DC*>(&keys[n]);
}

struct Target {
  std::vector<uint8_t> bits;
  PGL_Pixels pixels{};
  uint8_t colors[4][4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 250, 0}, {0, 250, 0, 0}};
  Target(int w, int h, int bpp) {
    const int rowBytes = ((w * bpp + 31) / 32) * 4;
    bits.assign(static_cast<size_t>(rowBytes) * h, 0xAB);
    pixels = PGL_Pixels{bits.data(), w, h, rowBytes, bpp, colors, 4};
  }
  const uint8_t* Row(int y) const { return bits.data() + static_cast<size_t>(y) * pixels.rowBytes; }
};

PGL_PixelFormatDescriptor Request(uint32_t flags) {
  PGL_PixelFormatDescriptor d{};
  d.size = 40;
  d.version = 1;
  d.flags = flags;
  d.pixelType = PGL_PFD_TYPE_RGBA;
  d.colorBits = 32;
  d.depthBits = 16;
  d.stencilBits = 8;
  return d;
}

constexpr uint32_t kWindowFlags =
    PGL_PFD_DRAW_TO_WINDOW | PGL_PFD_SUPPORT_OPENGL | PGL_PFD_DOUBLEBUFFER;
constexpr uint32_t kBitmapFlags = PGL_PFD_DRAW_TO_BITMAP | PGL_PFD_SUPPORT_OPENGL;

// A device context with a format, pixels and a current context; everything
// is undone at the end.
struct Session {
  PG_DC* dc;
  PGL_Context* ctx = nullptr;
  Session(int key, int format, const PGL_Pixels& pixels) : dc(FakeDC(key)) {
    EXPECT_TRUE(PGL_SetPixelFormat(dc, format));
    EXPECT_TRUE(PGL_SetDCPixels(dc, &pixels));
    ctx = PGL_CreateContext(dc);
    EXPECT_NE(ctx, nullptr);
    EXPECT_TRUE(PGL_MakeCurrent(dc, ctx));
  }
  ~Session() {
    PGL_DeleteContext(ctx);
    PGL_ForgetDC(dc);
  }
};

// Clears to red and paints the lower-left quarter green (OpenGL counts rows
// from the bottom, so the quarter lands in the bottom rows of the pixels).
void PaintQuarter(int w, int h) {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, w / 2, h / 2);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

class PglTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fails loudly on machines without Mesa's EGL: CI must have it.
    ASSERT_TRUE(PGL_Initialise()) << PGL_InitError();
  }
};

TEST_F(PglTest, ChoosesFormatsByRole) {
  PG_DC* dc = FakeDC(0);
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  const int wf = PGL_ChoosePixelFormat(dc, &window);
  ASSERT_GT(wf, 0);
  PGL_PixelFormatDescriptor d{};
  EXPECT_GT(PGL_DescribePixelFormat(dc, wf, &d), 0);
  EXPECT_EQ(d.flags & kWindowFlags, kWindowFlags);
  EXPECT_EQ(d.colorBits, 32);
  EXPECT_GE(d.depthBits, 16);
  EXPECT_GE(d.stencilBits, 8);
  EXPECT_EQ(d.samples, 0);

  PGL_PixelFormatDescriptor bitmap = Request(kBitmapFlags);
  bitmap.pixelType = PGL_PFD_TYPE_COLORINDEX;  // served with RGBA
  bitmap.colorBits = 8;
  bitmap.stencilBits = 0;
  const int bf = PGL_ChoosePixelFormat(dc, &bitmap);
  ASSERT_GT(bf, 0);
  PGL_DescribePixelFormat(dc, bf, &d);
  EXPECT_EQ(d.flags & (PGL_PFD_DRAW_TO_BITMAP | PGL_PFD_DOUBLEBUFFER), PGL_PFD_DRAW_TO_BITMAP);
  EXPECT_EQ(d.pixelType, PGL_PFD_TYPE_RGBA);
  EXPECT_EQ(d.colorBits, 32);

  EXPECT_EQ(PGL_DescribePixelFormat(dc, 0, &d), 0);
  EXPECT_EQ(PGL_DescribePixelFormat(dc, 100000, &d), 0);

  // A device context's format is set once.
  EXPECT_TRUE(PGL_SetPixelFormat(dc, wf));
  EXPECT_TRUE(PGL_SetPixelFormat(dc, wf));
  EXPECT_FALSE(PGL_SetPixelFormat(dc, bf));
  EXPECT_EQ(PGL_GetPixelFormat(dc), wf);
  // No context without pixels to size the framebuffer.
  PGL_Context* ctx = PGL_CreateContext(dc);
  ASSERT_NE(ctx, nullptr);
  EXPECT_FALSE(PGL_MakeCurrent(dc, ctx));
  EXPECT_EQ(PGL_GetCurrentContext(), nullptr);
  PGL_DeleteContext(ctx);
  PGL_ForgetDC(dc);
  EXPECT_EQ(PGL_GetPixelFormat(dc), 0);
  EXPECT_EQ(PGL_CreateContext(dc), nullptr);
}

TEST_F(PglTest, MultisampleExtensionFindsTheLargestOfferedCount) {
  const char* ext = PGL_GetExtensionsStringARB(FakeDC(0));
  ASSERT_NE(ext, nullptr);
  ASSERT_NE(std::strstr(ext, "WGL_ARB_multisample"), nullptr) << ext;
  auto choose = reinterpret_cast<PGL_ChoosePixelFormatARBProc>(
      PGL_GetProcAddress("wglChoosePixelFormatARB"));
  ASSERT_NE(choose, nullptr);
  int found = 0;
  int foundSamples = 0;
  for (int samples : {8, 6, 4, 2}) {
    const int attributes[] = {PGL_DRAW_TO_WINDOW_ARB, 1, PGL_SUPPORT_OPENGL_ARB, 1,
                              PGL_DOUBLE_BUFFER_ARB, 1, PGL_PIXEL_TYPE_ARB, PGL_TYPE_RGBA_ARB,
                              PGL_ACCELERATION_ARB, PGL_FULL_ACCELERATION_ARB,
                              PGL_COLOR_BITS_ARB, 32, PGL_DEPTH_BITS_ARB, 16,
                              PGL_STENCIL_BITS_ARB, 8, PGL_SAMPLE_BUFFERS_ARB, 1,
                              PGL_SAMPLES_ARB, samples, 0};
    unsigned count = 0;
    ASSERT_TRUE(choose(FakeDC(0), attributes, nullptr, 1, &found, &count));
    if (count > 0) {
      foundSamples = samples;
      break;
    }
  }
  ASSERT_GT(foundSamples, 0);
  PGL_PixelFormatDescriptor d{};
  PGL_DescribePixelFormat(FakeDC(0), found, &d);
  EXPECT_GE(d.samples, foundSamples);
  EXPECT_GE(d.stencilBits, 8);
  EXPECT_TRUE(d.flags & PGL_PFD_DOUBLEBUFFER);

  const int unknown[] = {0x7777, 1, 0};
  unsigned count = 0;
  EXPECT_FALSE(choose(FakeDC(0), unknown, nullptr, 1, &found, &count));

  PGL_OverrideExtensionsString("WGL_ARB_extensions_string");
  EXPECT_STREQ(PGL_GetExtensionsStringARB(FakeDC(0)), "WGL_ARB_extensions_string");
  PGL_OverrideExtensionsString(nullptr);
  EXPECT_STREQ(PGL_GetExtensionsStringARB(FakeDC(0)), ext);
}

// The picture reaches pixel memory of each depth the right way up.
TEST_F(PglTest, SwapCopiesTheBackBufferIntoPixelsOfEveryDepth) {
  struct Case {
    int bpp;
    std::vector<uint8_t> red, green;  // first pixel's bytes
  } cases[] = {
      {32, {0, 0, 255, 0}, {0, 255, 0, 0}},
      {24, {0, 0, 255}, {0, 255, 0}},
      {16, {0x00, 0x7C}, {0xE0, 0x03}},
      {8, {2}, {3}},  // the nearest entries of black, white, red, green
  };
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  const int format = PGL_ChoosePixelFormat(FakeDC(1), &window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    Target t(8, 6, c.bpp);
    Session s(1, format, t.pixels);
    PaintQuarter(8, 6);
    ASSERT_TRUE(PGL_SwapBuffers(s.dc));
    const size_t n = c.red.size();
    EXPECT_EQ(std::vector<uint8_t>(t.Row(0), t.Row(0) + n), c.red);       // top left
    EXPECT_EQ(std::vector<uint8_t>(t.Row(5), t.Row(5) + n), c.green);     // bottom left
    EXPECT_EQ(std::vector<uint8_t>(t.Row(5) + 4 * n, t.Row(5) + 5 * n), c.red);  // bottom right
  }
  // Swapping a device context that nothing is current on fails.
  EXPECT_FALSE(PGL_SwapBuffers(FakeDC(1)));
}

TEST_F(PglTest, MultisampledFramebufferIsResolvedForSwapAndReadBack) {
  const int attributes[] = {PGL_DRAW_TO_WINDOW_ARB, 1, PGL_DOUBLE_BUFFER_ARB, 1,
                            PGL_SAMPLE_BUFFERS_ARB, 1, PGL_SAMPLES_ARB, 2,
                            PGL_STENCIL_BITS_ARB, 8, 0};
  int format = 0;
  unsigned count = 0;
  ASSERT_TRUE(PGL_ChoosePixelFormatARB(FakeDC(2), attributes, nullptr, 1, &format, &count));
  ASSERT_EQ(count, 1u);
  Target t(10, 10, 32);
  Session s(2, format, t.pixels);
  glDisable(GL_MULTISAMPLE);
  PaintQuarter(10, 10);
  uint8_t px[4] = {};
  PGL_ReadBuffer(GL_BACK);
  PGL_ReadPixels(1, 1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_TRUE(PGL_SwapBuffers(s.dc));
  EXPECT_EQ(t.Row(0)[2], 255);
  EXPECT_EQ(t.Row(9)[1], 255);
}

// Framebuffer 0 means the port framebuffer, so code that renders into a
// framebuffer of its own can come back.
TEST_F(PglTest, BindingFramebufferZeroReturnsToThePortFramebuffer) {
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  Target t(4, 4, 32);
  Session s(3, PGL_ChoosePixelFormat(FakeDC(3), &window), t.pixels);
  auto bind = reinterpret_cast<void (*)(GLenum, GLuint)>(PGL_GetProcAddress("glBindFramebufferEXT"));
  auto gen = reinterpret_cast<void (*)(GLsizei, GLuint*)>(PGL_GetProcAddress("glGenFramebuffersEXT"));
  ASSERT_NE(bind, nullptr);
  ASSERT_NE(gen, nullptr);
  GLuint own = 0, rb = 0;
  gen(1, &own);
  bind(GL_FRAMEBUFFER, own);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  bind(GL_FRAMEBUFFER, 0);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(PGL_SwapBuffers(s.dc));
  EXPECT_EQ(t.Row(2)[0], 255);  // blue: the port picture, not the own framebuffer
  EXPECT_EQ(t.Row(2)[1], 0);
  glDeleteRenderbuffers(1, &rb);
  glDeleteFramebuffers(1, &own);
}

// Drawing into the front buffer shows at the next flush; the back buffer is
// left alone.
TEST_F(PglTest, FrontBufferDrawingShowsAtFlush) {
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  Target t(4, 4, 32);
  Session s(4, PGL_ChoosePixelFormat(FakeDC(4), &window), t.pixels);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(PGL_SwapBuffers(s.dc));  // front: red
  PGL_DrawBuffer(GL_FRONT);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_XOR);
  glColor3f(1, 1, 0);  // red ^ yellow = green
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 4, 0, 4, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRectf(0, 0, 4, 4);
  glDisable(GL_COLOR_LOGIC_OP);
  PGL_Flush();
  EXPECT_EQ(t.Row(1)[1], 255);
  EXPECT_EQ(t.Row(1)[2], 0);
  PGL_DrawBuffer(GL_BACK);
  uint8_t px[4] = {};
  PGL_ReadBuffer(GL_BACK);
  PGL_ReadPixels(1, 1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[2], 255);  // the back buffer still red
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PglTest, BitmapFormatLandsInPixelsAtFinishAndRelease) {
  PGL_PixelFormatDescriptor bitmap = Request(kBitmapFlags);
  Target t(6, 6, 32);
  Session s(5, PGL_ChoosePixelFormat(FakeDC(5), &bitmap), t.pixels);
  PaintQuarter(6, 6);
  PGL_Finish();
  EXPECT_EQ(t.Row(0)[2], 255);
  EXPECT_EQ(t.Row(5)[1], 255);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(PGL_MakeCurrent(nullptr, nullptr));
  EXPECT_EQ(t.Row(0)[0], 255);
  EXPECT_EQ(t.Row(0)[2], 0);
}

TEST_F(PglTest, SharedContextsSeeEachOthersDisplayLists) {
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  const int format = PGL_ChoosePixelFormat(FakeDC(6), &window);
  Target t(4, 4, 32);
  Session a(6, format, t.pixels);
  PGL_Context* shared = PGL_CreateContext(a.dc);
  ASSERT_NE(shared, nullptr);
  ASSERT_TRUE(PGL_ShareLists(shared, a.ctx));
  EXPECT_EQ(PGL_GetCurrentContext(), a.ctx);  // current again after being remade
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glClearColor(0, 1, 0, 1);
  glEndList();

  Target t2(4, 4, 32);
  Session b(7, format, t2.pixels);
  EXPECT_FALSE(glIsList(list));  // not shared yet
  ASSERT_TRUE(PGL_ShareLists(shared, b.ctx));
  EXPECT_TRUE(glIsList(list));
  glCallList(list);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(PGL_SwapBuffers(b.dc));
  EXPECT_EQ(t2.Row(0)[1], 255);
  EXPECT_FALSE(PGL_ShareLists(shared, shared));
  PGL_DeleteContext(shared);
}

// A share group lives as long as one of its contexts, and its number is
// never given to another group: a list id kept with it can be told stale
// once the ids are handed out again.
TEST_F(PglTest, ShareGroupsLiveWithTheirLastContext) {
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  const int format = PGL_ChoosePixelFormat(FakeDC(10), &window);
  Target t(4, 4, 32), t2(4, 4, 32);
  uint32_t group = 0;
  {
    Session a(10, format, t.pixels);
    Session b(11, format, t2.pixels);
    PGL_Context* shared = PGL_CreateContext(a.dc);
    ASSERT_NE(shared, nullptr);
    group = PGL_ShareGroup(shared);
    EXPECT_NE(group, 0u);
    EXPECT_NE(PGL_ShareGroup(a.ctx), group);  // alone until shared
    EXPECT_NE(PGL_ShareGroup(a.ctx), PGL_ShareGroup(b.ctx));
    const uint32_t aloneA = PGL_ShareGroup(a.ctx);
    ASSERT_TRUE(PGL_ShareLists(shared, a.ctx));
    ASSERT_TRUE(PGL_ShareLists(shared, b.ctx));
    EXPECT_EQ(PGL_ShareGroup(a.ctx), group);
    EXPECT_EQ(PGL_ShareGroup(b.ctx), group);
    EXPECT_FALSE(PGL_ShareGroupAlive(aloneA)) << "a left its own group, which had only it";
    PGL_DeleteContext(shared);  // the others keep the group and its lists
    EXPECT_TRUE(PGL_ShareGroupAlive(group));
    ASSERT_TRUE(PGL_MakeCurrent(b.dc, b.ctx));
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    ASSERT_TRUE(PGL_MakeCurrent(a.dc, a.ctx));
    EXPECT_TRUE(glIsList(list));
  }
  EXPECT_FALSE(PGL_ShareGroupAlive(group));
  Session c(10, format, t.pixels);
  EXPECT_GT(PGL_ShareGroup(c.ctx), group);
  EXPECT_TRUE(PGL_ShareGroupAlive(PGL_ShareGroup(c.ctx)));
  EXPECT_EQ(PGL_ShareGroup(nullptr), 0u);
  EXPECT_FALSE(PGL_ShareGroupAlive(0));
}

// Renderbuffers belong to the share group: a context deleted while others
// of its group live takes its port framebuffer's with it, and the context
// current meanwhile stays current and bound to its own.
TEST_F(PglTest, ADeletedContextTakesItsPortRenderbuffersFromItsGroup) {
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  const int format = PGL_ChoosePixelFormat(FakeDC(12), &window);
  Target t(4, 4, 32), t2(4, 4, 32);
  Session b(13, format, t2.pixels);
  PGL_Context* shared = PGL_CreateContext(b.dc);
  ASSERT_NE(shared, nullptr);
  ASSERT_TRUE(PGL_ShareLists(shared, b.ctx));
  auto attached = [](GLenum attachment) {
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &name);
    return GLuint(name);
  };
  const GLuint ownColor = attached(GL_COLOR_ATTACHMENT0);
  GLuint names[3] = {};
  {
    Session a(12, format, t.pixels);
    ASSERT_TRUE(PGL_ShareLists(shared, a.ctx));
    names[0] = attached(GL_COLOR_ATTACHMENT0);
    names[1] = attached(GL_COLOR_ATTACHMENT1);
    names[2] = attached(GL_DEPTH_STENCIL_ATTACHMENT);
    for (GLuint n : names) ASSERT_NE(n, 0u);
    ASSERT_TRUE(PGL_MakeCurrent(b.dc, b.ctx));
    for (GLuint n : names) EXPECT_TRUE(glIsRenderbuffer(n)) << "shared, so seen from b";
  }
  EXPECT_EQ(PGL_GetCurrentContext(), b.ctx);
  for (GLuint n : names) EXPECT_FALSE(glIsRenderbuffer(n)) << n;
  EXPECT_EQ(attached(GL_COLOR_ATTACHMENT0), ownColor);
  PaintQuarter(4, 4);
  ASSERT_TRUE(PGL_SwapBuffers(b.dc));
  EXPECT_EQ(t2.Row(3)[1], 255);  // the green quarter reached b's pixels
  PGL_DeleteContext(shared);
}

// The OpenGL 1.x features the drawing layer depends on, in this image.
TEST_F(PglTest, FeaturesOfTheDrawingLayerWork) {
  PGL_PixelFormatDescriptor window = Request(kWindowFlags);
  Target t(16, 16, 32);
  Session s(8, PGL_ChoosePixelFormat(FakeDC(8), &window), t.pixels);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 16, 0, 16, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // Selection: a named rectangle under a pick region is hit; one away is not.
  GLuint hits[64] = {};
  glSelectBuffer(64, hits);
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(7);
  glRectf(0, 0, 4, 4);
  glLoadName(9);
  glRectf(10, 10, 14, 14);
  const GLint hitCount = glRenderMode(GL_RENDER);
  ASSERT_EQ(hitCount, 2);
  EXPECT_EQ(hits[3], 7u);
  EXPECT_EQ(hits[7], 9u);

  // Stencil: only pixels inside the stencilled square take the colour.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  EXPECT_GE(stencilBits, 8);
  glClearColor(0, 0, 0, 1);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilFunc(GL_ALWAYS, 1, ~0u);
  glStencilOp(GL_INCR, GL_INCR, GL_INCR);
  glRectf(0, 0, 8, 8);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilFunc(GL_EQUAL, 1, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // Display list: the fill is compiled once and called.
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glColor3f(1, 1, 1);
  glRectf(0, 0, 16, 16);
  glEndList();
  glCallList(list);
  glDisable(GL_STENCIL_TEST);
  // Logic op: XOR with white over the whole frame inverts it.
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_XOR);
  glCallList(list);
  glDisable(GL_COLOR_LOGIC_OP);
  glDeleteLists(list, 1);
  ASSERT_TRUE(PGL_SwapBuffers(s.dc));
  EXPECT_EQ(t.Row(15)[0], 0);    // inside the stencil: white, then inverted
  EXPECT_EQ(t.Row(0)[0], 255);   // outside: black, then inverted
  EXPECT_EQ(t.Row(0)[60], 255);

  // Buffer mapping through the extension entry points.
  auto gen = reinterpret_cast<void (*)(GLsizei, GLuint*)>(PGL_GetProcAddress("glGenBuffersARB"));
  auto bind = reinterpret_cast<void (*)(GLenum, GLuint)>(PGL_GetProcAddress("glBindBufferARB"));
  auto data = reinterpret_cast<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>(
      PGL_GetProcAddress("glBufferDataARB"));
  auto map = reinterpret_cast<void* (*)(GLenum, GLenum)>(PGL_GetProcAddress("glMapBufferARB"));
  auto unmap = reinterpret_cast<GLboolean (*)(GLenum)>(PGL_GetProcAddress("glUnmapBufferARB"));
  ASSERT_TRUE(gen && bind && data && map && unmap);
  GLuint buffer = 0;
  gen(1, &buffer);
  bind(GL_ARRAY_BUFFER, buffer);
  const float values[4] = {1, 2, 3, 4};
  data(GL_ARRAY_BUFFER, sizeof values, values, GL_STATIC_DRAW);
  auto* mapped = static_cast<float*>(map(GL_ARRAY_BUFFER, GL_READ_WRITE));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[2], 3.0f);
  mapped[2] = 9.0f;
  EXPECT_TRUE(unmap(GL_ARRAY_BUFFER));
  mapped = static_cast<float*>(map(GL_ARRAY_BUFFER, GL_READ_ONLY));
  EXPECT_EQ(mapped[2], 9.0f);
  unmap(GL_ARRAY_BUFFER);
  bind(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PglTest, RefusesBadPixelDescriptions) {
  uint8_t mem[64];
  const PGL_Pixels bad[] = {
      {mem, 0, 4, 16, 32, nullptr, 0},   // no width
      {mem, 4, 4, 8, 32, nullptr, 0},    // rows too short
      {mem, 4, 4, 16, 12, nullptr, 0},   // no such depth
      {mem, 4, 4, 4, 8, nullptr, 0},     // indexed without a table
  };
  for (const PGL_Pixels& p : bad) EXPECT_FALSE(PGL_SetDCPixels(FakeDC(9), &p));
  EXPECT_FALSE(PGL_SetDCPixels(nullptr, &bad[0]));
  const PGL_Pixels sizeOnly = {nullptr, 4, 4, 0, 32, nullptr, 0};
  EXPECT_TRUE(PGL_SetDCPixels(FakeDC(9), &sizeOnly));
  PGL_ForgetDC(FakeDC(9));
}

}  // namespace
