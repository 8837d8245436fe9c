// The platform layers as the shell connects them at start-up: windows made
// through the window layer get ports over their pixel surfaces, drawing and
// OpenGL frames land in those surfaces, and ports and surfaces go with their
// windows and at exit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/pgdisurface.h"
#include "platform/opengl/pgl.h"
#include "platform/window/pwindow.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/osshell/oswindows.h"
#include "testsupport/tstemp.h"

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

bool Ignore(EventRecord*) { return false; }

// The shell up to the message loop: init and post-init, as WinMain runs
// them; the exit as WinMain ends.
class ShellWiring : public ::testing::Test {
 protected:
  TS_TempDir runDir_{"wiring"};  // a run folder per test, removed after it
  void SetUp() override {
    ASSERT_TRUE(runDir_.ok());
    setenv("XDG_RUNTIME_DIR", runDir_.c_str(), 1);
    AppProcs procs{[] { return 0; }, [] {}, Ignore, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    Win_PostInitApplication();
    ports_ = OSG_CountPorts();
  }
  void TearDown() override {
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
    EXPECT_EQ(OS_CountWindowSurfaces(), 0);
  }
  static uint32_t Pixel(const PG_Surface* s, Point origin, int x, int y) {
    return PG_GetPixel(s, origin.x + x, origin.y + y);
  }
  int32_t ports_ = 0;
};

TEST_F(ShellWiring, DocumentWindowDrawsIntoItsSurfaceAndTakesItsPortAlong) {
  WindowRef doc = 0;
  ASSERT_EQ(Win_NewWindow(&doc, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
  GPort port = Win_GetWindowPort(doc);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(OSG_CountPorts(), ports_ + 1);
  GPortRecord* rec = OSG_PortRecord(port);
  EXPECT_EQ(rec->window, doc);
  Rect client{};
  PW_GetClientRect(doc, &client);
  EXPECT_EQ(rec->portRect.bottom, client.bottom);
  EXPECT_EQ(rec->portRect.right, client.right);

  Point origin{-1, -1};
  PG_Surface* s = OS_GetWindowSurface(doc, &origin);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, client.right);
  EXPECT_EQ(s->height, client.bottom);

  // Half-open: the rectangle covers x 7..26 and y 5..14.
  ASSERT_EQ(OSG_SetPort(port), 0);
  OSG_SetForeColor(255, 0, 0);
  const Rect box{5, 7, 15, 27};
  OSG_PaintRect(&box);
  const PG_Color red = PG_RGB(255, 0, 0);
  EXPECT_EQ(Pixel(s, origin, 7, 5), red);
  EXPECT_EQ(Pixel(s, origin, 26, 14), red);
  EXPECT_NE(Pixel(s, origin, 27, 14), red);
  EXPECT_NE(Pixel(s, origin, 7, 15), red);
  EXPECT_NE(Pixel(s, origin, 6, 5), red);

  // The window layer finds the port for OSG_RestoreWindowPort.
  EXPECT_EQ(OSG_RestoreWindowPort(doc), 0);
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);

  // Disposed while current: the port is restored first, nothing is left.
  ASSERT_EQ(OSG_SetPort(port), 0);
  Win_DisposeWindow(doc);
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);
  EXPECT_EQ(OSG_CountPorts(), ports_);
  EXPECT_EQ(OS_CountWindowSurfaces(), 0);
}

// A document window's new size reaches its surface and port before the
// application hears of it.
TEST_F(ShellWiring, ResizedDocumentWindowPortFollowsBeforeTheEvent) {
  static Rect seen;
  seen = Rect{};
  AppProcs procs{[] { return 0; }, [] {}, [](EventRecord* e) {
                   if (e->what == EVT_WINDOW_RESIZED)
                     OSG_GetPortRect(Win_GetWindowPort(e->message), &seen);
                   return false;
                 },
                 nullptr};
  OS_SetAppProcs(&procs);
  WindowRef doc = 0;
  ASSERT_EQ(Win_NewWindow(&doc, Rect{10, 10, 110, 110}, WIN_KIND_DOCUMENT, u"doc"), 0);
  PW_SetWindowPos(doc, 0, 0, 0, 300, 200, PW_SWP_NOMOVE | PW_SWP_NOZORDER);
  Rect client{};
  PW_GetClientRect(doc, &client);
  EXPECT_EQ(seen.right, client.right);
  EXPECT_EQ(seen.bottom, client.bottom);
  PG_Surface* s = OS_GetWindowSurface(doc, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, client.right);
  Win_DisposeWindow(doc);
}

TEST_F(ShellWiring, TipWindowStartsWithoutSizeAndItsSurfaceFollowsTheWindow) {
  WindowRef tip = 0;
  ASSERT_EQ(Win_NewWindow(&tip, Rect{0, 0, 0, 0}, WIN_KIND_TIP, nullptr), 0);
  GPort port = Win_GetWindowPort(tip);
  ASSERT_NE(port, nullptr);
  PG_Surface* s = OS_GetWindowSurface(tip, nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(OSG_SetPort(port), 0);
  OSG_SetForeColor(0, 0, 255);
  const Rect dot{0, 0, 1, 1};
  OSG_PaintRect(&dot);

  PW_SetWindowPos(tip, 0, 0, 0, 60, 30, PW_SWP_NOMOVE | PW_SWP_NOZORDER);
  ASSERT_TRUE(OS_SyncWindowSurface(tip));
  Rect client{};
  PW_GetClientRect(tip, &client);
  EXPECT_EQ(OS_GetWindowSurface(tip, nullptr), s);  // device contexts keep pointing at it
  EXPECT_EQ(s->width, client.right);
  EXPECT_EQ(s->height, client.bottom);
  EXPECT_EQ(PG_GetPixel(s, 0, 0), PG_RGB(0, 0, 255));  // kept its place
  Rect portRect{};
  OSG_GetPortRect(port, &portRect);
  EXPECT_EQ(portRect.right, client.right);

  // Drawing reaches the new area through the port made before the resize.
  OSG_SetForeColor(0, 255, 0);
  const Rect corner{client.bottom - 2, client.right - 2, client.bottom, client.right};
  OSG_PaintRect(&corner);
  EXPECT_EQ(PG_GetPixel(s, client.right - 1, client.bottom - 1), PG_RGB(0, 255, 0));
  OSG_RestorePort(port);
  // Left open: the exit takes the port and the surface (checked in TearDown
  // and by the leak checker).
}

TEST_F(ShellWiring, WindowsGoneWithoutTheWindowLayerLeaveNothingBehind) {
  WindowRef doc = 0;
  ASSERT_EQ(Win_NewWindow(&doc, Rect{0, 0, 100, 100}, WIN_KIND_DOCUMENT, nullptr), 0);
  PW_DestroyWindow(doc);  // as a child goes with its parent
  EXPECT_EQ(OS_CountWindowSurfaces(), 1);
  WindowRef next = 0;
  ASSERT_EQ(Win_NewWindow(&next, Rect{0, 0, 50, 50}, WIN_KIND_DOCUMENT, nullptr), 0);
  EXPECT_EQ(OS_CountWindowSurfaces(), 1);  // the gone window's entry was swept
  EXPECT_EQ(OSG_CountPorts(), ports_ + 1);
  Win_DisposeWindow(next);
  EXPECT_EQ(OSG_CountPorts(), ports_);
  // Other processes' windows have no pixels here.
  EXPECT_EQ(OS_GetWindowSurface(0x7FFFFF00u, nullptr), nullptr);
}

TEST_F(ShellWiring, OpenGLFrameOnAWindowPortIsSwappedIntoTheSurface) {
  ASSERT_TRUE(PGL_Initialise()) << PGL_InitError();
  WindowRef doc = 0;
  ASSERT_EQ(Win_NewWindow(&doc, Rect{0, 0, 64, 96}, WIN_KIND_DOCUMENT, nullptr), 0);
  GPort port = Win_GetWindowPort(doc);
  ASSERT_EQ(OGL_AttachWindowContext(doc), 0);
  ASSERT_TRUE(OGL_PortHasContext(port));
  PG_Surface* s = OS_GetWindowSurface(doc, nullptr);
  ASSERT_NE(s, nullptr);

  ASSERT_EQ(OSG_SetPort(port), 0);
  ASSERT_EQ(OGL_SetPortContext(port), 0);
  // Blue everywhere, then red over the upper quarter (OpenGL counts rows
  // from the bottom, the surface from the top).
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, s->height - s->height / 4, s->width, s->height / 4);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // Before the swap the window shows nothing of the frame.
  EXPECT_NE(PG_GetPixel(s, 3, s->height - 1), PG_RGB(0, 0, 255));
  OGL_SwapPortBuffers(port);
  EXPECT_EQ(PG_GetPixel(s, 0, 0), PG_RGB(255, 0, 0));
  EXPECT_EQ(PG_GetPixel(s, s->width - 1, s->height / 4 - 1), PG_RGB(255, 0, 0));
  EXPECT_EQ(PG_GetPixel(s, 3, s->height / 4), PG_RGB(0, 0, 255));
  EXPECT_EQ(PG_GetPixel(s, s->width - 1, s->height - 1), PG_RGB(0, 0, 255));

  // The pen colour is mirrored into OpenGL while the drawing level is up.
  OSG_AddGLDrawingLevel(1);
  OSG_SetForeColor(255, 0, 0);
  OSG_AddGLDrawingLevel(-1);
  GLfloat colour[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[0], 1.0f);
  EXPECT_FLOAT_EQ(colour[2], 0.0f);

  OGL_ClearContext(port);
  OSG_RestorePort(port);
  // The window takes its port, the port's context and the shared context.
  Win_DisposeWindow(doc);
  EXPECT_EQ(OSG_CountPorts(), ports_);
  EXPECT_EQ(OGL_GetState()->sharedContext, nullptr);
  EXPECT_EQ(PGL_GetCurrentContext(), nullptr);
}

TEST_F(ShellWiring, StartUpMakesTheDrawingResourcesAndExitTakesThemAndTheHooks) {
  EXPECT_NE(FNT_GetFontList(), nullptr);
  EXPECT_NE(OSG_GetSystemFont(1), nullptr);
  EXPECT_NE(OSG_PatternBrush(2), nullptr);
  Win_ExitApplication();
  EXPECT_EQ(FNT_GetFontList(), nullptr);
  EXPECT_EQ(OSG_PatternBrush(2), nullptr);
  WindowRef w = 0;
  // Without the hooks a window has no port and no surface is made for it.
  AppProcs procs{[] { return 0; }, [] {}, Ignore, nullptr};
  OS_SetAppProcs(&procs);
  ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
  ASSERT_EQ(Win_NewWindow(&w, Rect{0, 0, 40, 40}, WIN_KIND_DOCUMENT, nullptr), 0);
  EXPECT_EQ(Win_GetWindowPort(w), nullptr);
  EXPECT_EQ(PG_LookupWindowSurface(w, nullptr), nullptr);
  Win_DisposeWindow(w);
}

// The start-up half of WinMain that tools run: the drawing platform (fonts,
// pattern brushes, window ports) is up as in the engine, the application's
// init ran; the end runs its quit procedure once and takes the platform
// down. An init that refuses leaves no application to quit.
TEST(ShellStartHalves, ToolsStartAndEndAsTheEngine) {
  TS_TempDir run{"halves"};
  ASSERT_TRUE(run.ok());
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  static int inits, quits, initStatus;
  AppProcs procs{[] { ++inits; return initStatus; }, [] { ++quits; }, Ignore, nullptr};
  for (int status : {0, 77}) {
    SCOPED_TRACE(status);
    inits = quits = 0;
    initStatus = status;
    OS_SetAppProcs(&procs);
    EXPECT_EQ(OS_StartApplication(&procs, nullptr, u"", kShowMinNoActive), status == 0);
    EXPECT_EQ(inits, 1);
    EXPECT_NE(OSG_PatternBrush(3), nullptr) << "dotted pens need the pattern brushes";
    EXPECT_NE(FNT_GetFontList(), nullptr);
    if (status != 0) EXPECT_EQ(OS_GetStartReport().status, status);
    WindowRef doc = 0;
    ASSERT_EQ(Win_NewWindow(&doc, Rect{10, 10, 110, 110}, WIN_KIND_DOCUMENT, u"doc"), 0);
    EXPECT_NE(Win_GetWindowPort(doc), nullptr);
    OS_EndApplication();
    EXPECT_EQ(quits, status == 0 ? 1 : 0);
    EXPECT_EQ(OSG_PatternBrush(3), nullptr);
    EXPECT_EQ(OS_CountWindowSurfaces(), 0);
    OS_EndApplication();  // a second end does nothing
    EXPECT_EQ(quits, status == 0 ? 1 : 0);
    OS_SetAppProcs(nullptr);
  }
}

}  // namespace
