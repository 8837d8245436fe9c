// The display back end against a real X server (Xvfb, started per test
// program on a free display): pixels shown are the pixels the server has,
// the server's events become the records a host reads, and a file dragged
// from another client (this test playing the file manager's part of the
// drop protocol) arrives as a drop of its path.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/input/pinput.h"
#include "platform/window/pwcursorart.h"
#include "platform/x11/px11.h"
#include "platform/x11/tests/xdndsource.h"
#include "testsupport/tsxserver.h"

namespace px11_test {

// An X server of the test program's own, ended with it.
class XServer : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(TS_StartXServer(640, 480), "") << "Xvfb did not start"; }
  void TearDown() override { TS_StopXServer(); }
};

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new XServer);

// Waits (at most 5 s, or `ms`) for an event of the kind, skipping others.
bool WaitFor(PX_Display* d, uint32_t kind, PX_Event* out, int ms = 5000) {
  for (int i = 0; i < ms / 10; ++i) {
    while (PX_NextEvent(d, out))
      if (out->kind == kind) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Px11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PX_OpenDisplay(nullptr, &d_), 0);
    w_ = PX_NewWindow(d_, 200, 120, "px11 test");
    ASSERT_NE(w_, nullptr);
    PX_Event e;
    ASSERT_TRUE(WaitFor(d_, kPXExpose, &e));  // mapped
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
    PX_DisposeWindow(w_);
    PX_CloseDisplay(d_);
  }
  // Sends an event to our window from the other client, as the server
  // would deliver a person's input.
  void Send(XEvent e, long mask) {
    e.xany.window = PX_WindowId(w_);
    e.xany.display = other_;
    XSendEvent(other_, PX_WindowId(w_), False, mask, &e);
    XFlush(other_);
  }
  PX_Display* d_ = nullptr;
  PX_Window* w_ = nullptr;
  Display* other_ = nullptr;
};

uint32_t PixelAt(const PG_Surface* s, int x, int y) {
  const uint8_t* p = s->bits + static_cast<size_t>(y) * s->rowBytes + x * 4;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

TEST_F(Px11, ShownPixelsAreTheServersAndOnlyTheAreaChanges) {
  PG_Surface* s = PG_NewSurface(200, 120, 32, nullptr, 0, false);
  ASSERT_NE(s, nullptr);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      uint8_t* p = s->bits + static_cast<size_t>(y) * s->rowBytes + x * 4;
      p[0] = static_cast<uint8_t>(x);      // blue
      p[1] = static_cast<uint8_t>(y * 2);  // green
      p[2] = static_cast<uint8_t>(x ^ y);  // red
    }
  ASSERT_TRUE(PX_ShowPixels(w_, s, Rect{0, 0, 120, 200}));
  PX_Sync(d_);
  PG_Surface* got = PX_ReadWindowPixels(d_, PX_WindowId(w_));
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->width, 200);
  ASSERT_EQ(got->height, 120);
  int wrong = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) wrong += PixelAt(got, x, y) != PixelAt(s, x, y);
  EXPECT_EQ(wrong, 0);
  PG_DisposeSurface(got);

  // Only the given area (top 10, left 20, bottom 30, right 60) is copied.
  for (int y = 0; y < 120; ++y) std::memset(s->bits + static_cast<size_t>(y) * s->rowBytes, 0, 800);
  ASSERT_TRUE(PX_ShowPixels(w_, s, Rect{10, 20, 30, 60}));
  EXPECT_FALSE(PX_ShowPixels(w_, s, Rect{10, 20, 10, 60}));  // empty
  PX_Sync(d_);
  got = PX_ReadWindowPixels(d_, PX_WindowId(w_));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(PixelAt(got, 20, 10), 0u);
  EXPECT_EQ(PixelAt(got, 59, 29), 0u);
  EXPECT_NE(PixelAt(got, 60, 29), 0u);
  EXPECT_NE(PixelAt(got, 59, 30), 0u);
  EXPECT_NE(PixelAt(got, 19, 10), 0u);
  PG_DisposeSurface(got);
  PG_DisposeSurface(s);
  EXPECT_EQ(PX_ErrorCount(d_), 0);
}

TEST_F(Px11, InputBecomesRecords) {
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.button = Button1;
  e.xbutton.x = 10;
  e.xbutton.y = 20;
  e.xbutton.state = ShiftMask;
  Send(e, ButtonPressMask);
  PX_Event r;
  ASSERT_TRUE(WaitFor(d_, kPXButtonDown, &r));
  EXPECT_EQ(r.button, kPXLeft);
  EXPECT_EQ(r.at.x, 10);
  EXPECT_EQ(r.at.y, 20);
  EXPECT_EQ(r.modifiers, kPXShift);

  e.xbutton.type = ButtonRelease;
  e.xbutton.button = Button3;
  e.xbutton.state = 0;
  Send(e, ButtonReleaseMask);
  ASSERT_TRUE(WaitFor(d_, kPXButtonUp, &r));
  EXPECT_EQ(r.button, kPXRight);

  // The wheel: button 4 away from the person, 5 towards; releases are not
  // notches.
  e.xbutton.type = ButtonPress;
  e.xbutton.button = Button5;
  Send(e, ButtonPressMask);
  e.xbutton.type = ButtonRelease;
  Send(e, ButtonReleaseMask);
  e.xbutton.type = ButtonPress;
  e.xbutton.button = Button4;
  Send(e, ButtonPressMask);
  ASSERT_TRUE(WaitFor(d_, kPXWheel, &r));
  EXPECT_EQ(r.notches, -1);
  ASSERT_TRUE(WaitFor(d_, kPXWheel, &r));
  EXPECT_EQ(r.notches, 1);

  e = XEvent{};
  e.xmotion.type = MotionNotify;
  e.xmotion.x = 33;
  e.xmotion.y = 44;
  e.xmotion.state = ControlMask;
  Send(e, PointerMotionMask);
  ASSERT_TRUE(WaitFor(d_, kPXPointerMove, &r));
  EXPECT_EQ(r.at.x, 33);
  EXPECT_EQ(r.modifiers, kPXControl);

  // Keys: a letter types itself and names its key; Delete names its key.
  e = XEvent{};
  e.xkey.type = KeyPress;
  e.xkey.keycode = XKeysymToKeycode(other_, XK_a);
  Send(e, KeyPressMask);
  ASSERT_TRUE(WaitFor(d_, kPXKeyDown, &r));
  EXPECT_EQ(r.key, 'A');
  EXPECT_EQ(r.text, u"a");
  e.xkey.keycode = XKeysymToKeycode(other_, XK_Delete);
  Send(e, KeyPressMask);
  ASSERT_TRUE(WaitFor(d_, kPXKeyDown, &r));
  EXPECT_EQ(r.key, PVK_DELETE);
  EXPECT_EQ(r.text, u"");

  // The window manager's close.
  e = XEvent{};
  e.xclient.type = ClientMessage;
  e.xclient.message_type = XInternAtom(other_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(other_, "WM_DELETE_WINDOW", False));
  Send(e, NoEventMask);
  ASSERT_TRUE(WaitFor(d_, kPXClose, &r));
  EXPECT_EQ(r.window, w_);
}

TEST_F(Px11, ResizeIsReportedOnce) {
  XResizeWindow(other_, PX_WindowId(w_), 300, 150);
  XFlush(other_);
  PX_Event r;
  ASSERT_TRUE(WaitFor(d_, kPXResize, &r));
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(r.height, 150);
  int32_t w = 0, h = 0;
  PX_WindowSize(w_, &w, &h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 150);
  // A move alone (the same size) makes no record.
  XMoveWindow(other_, PX_WindowId(w_), 5, 5);
  XSync(other_, False);
  PX_Sync(d_);  // the move's configure event is queued by now
  EXPECT_FALSE(WaitFor(d_, kPXResize, &r, 200));
}

// The other client drags a file list onto our window as a file manager
// does: enter, position, drop; it serves the selection when asked and must
// hear that the drop was taken.
TEST_F(Px11, DroppedFilesArriveAsPaths) {
  const std::string list = "# a comment\r\nfile:///tmp/one%20drawing.cgm\r\nhttp://example/x.cgm\r\n";
  PX_Event r;
  bool dropped = false;
  const xdnd_test::DropAnswer answer =
      xdnd_test::DropUris(other_, PX_WindowId(w_), 15, 25, list, [&] {
        while (!dropped && PX_NextEvent(d_, &r)) dropped = r.kind == kPXDrop;
        return dropped;
      });
  EXPECT_TRUE(answer.statusAccepted);
  EXPECT_TRUE(answer.served);
  EXPECT_TRUE(answer.finished);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(r.window, w_);
  ASSERT_EQ(r.paths.size(), 1u);
  EXPECT_EQ(r.paths[0], "/tmp/one drawing.cgm");
}

TEST(Px11Uris, ListsGiveLocalPathsOnly) {
  using namespace std::string_literals;
  const struct {
    std::string list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///a/b.cgm\nfile:///c%23d.cgm", {"/a/b.cgm", "/c#d.cgm"}},
      {"file://localhost/x/y.cgm\r\n", {"/x/y.cgm"}},
      {"file://otherhost/x.cgm\nhttp://h/x.cgm\n#file:///z", {}},
      {"file:///bad%2", {}},
      {"file:///nul%00x", {}},
      {"file:///\0\xff\nfile:///raw\0nul.cgm\nfile:///ok.cgm"s, {"/ok.cgm"}},
      {"file:///%e2%82%ac.cgm", {"/\xe2\x82\xac.cgm"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PX_PathsOfUriList(c.list), c.paths) << c.list;
}

TEST(Px11Keys, KeySymbolsNameTheirKeys) {
  const struct {
    unsigned long sym;
    int vk;
  } cases[] = {{XK_q, 'Q'},          {XK_Q, 'Q'},         {XK_7, '7'},
               {XK_KP_3, PVK_NUMPAD0 + 3}, {XK_F5, PVK_F1 + 4}, {XK_Home, PVK_HOME},
               {XK_KP_Add, PVK_ADD}, {XK_minus, 0xBD},   {XK_equal, 0xBB},
               {XK_Escape, PVK_ESCAPE}, {XK_Shift_R, PVK_SHIFT}, {XK_dead_acute, 0}};
  for (const auto& c : cases) EXPECT_EQ(PX_VirtualKeyOfKeysym(c.sym), c.vk) << c.sym;
}

// The cursor the server shows over the window is our picture, pixel for
// pixel, with its hot spot: read back through XFixes with the pointer
// moved into the window.
TEST_F(Px11, CursorsShowOurPicturesOverTheWindow) {
  int event = 0, error = 0;
  ASSERT_TRUE(XFixesQueryExtension(other_, &event, &error));
  XWarpPointer(other_, None, PX_WindowId(w_), 0, 0, 0, 0, 50, 50);
  XSync(other_, False);
  for (uint32_t id : {9001u, 9008u, 3u}) {
    const PW_CursorPicture* p = PW_CursorPictureOf(id);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(PX_SetCursor(w_, id, kPWCursorSize, p->hotX, p->hotY, p->ink, p->mask));
    EXPECT_EQ(PX_CursorKey(w_), id);
    PX_Sync(d_);
    XFixesCursorImage* image = XFixesGetCursorImage(other_);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, kPWCursorSize);
    EXPECT_EQ(image->height, kPWCursorSize);
    EXPECT_EQ(image->xhot, p->hotX) << id;
    EXPECT_EQ(image->yhot, p->hotY) << id;
    int wrong = 0;
    for (int y = 0; y < image->height && y < kPWCursorSize; ++y)
      for (int x = 0; x < image->width && x < kPWCursorSize; ++x) {
        const unsigned long argb = image->pixels[y * image->width + x] & 0xFFFFFFFFul;
        bool black = false;
        const bool drawn = PW_CursorPixel(*p, x, y, &black);
        const unsigned long want = !drawn ? 0 : black ? 0xFF000000ul : 0xFFFFFFFFul;
        if (argb != want && ++wrong < 5)
          ADD_FAILURE() << "cursor " << id << " pixel " << x << "," << y << " is " << std::hex << argb;
      }
    XFree(image);
  }
  // A hot spot outside the picture is refused and the cursor stays.
  const PW_CursorPicture* arrow = PW_CursorPictureOf(0);
  EXPECT_FALSE(PX_SetCursor(w_, 7, kPWCursorSize, 16, 0, arrow->ink, arrow->mask));
  EXPECT_EQ(PX_CursorKey(w_), 3u);
  // No picture gives the server's default back.
  EXPECT_TRUE(PX_SetCursor(w_, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(PX_CursorKey(w_), 0u);
  PX_Sync(d_);
  XFixesCursorImage* image = XFixesGetCursorImage(other_);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(image->cursor_serial, 0ul);
  XFree(image);
}

}  // namespace px11_test
