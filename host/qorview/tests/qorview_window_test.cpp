// The desktop viewer as a person uses it, on an X server of the test's own
// with the real engine: the window shows what the off-screen renderer
// draws of the same file; keys, drags and clicks sent with xdotool (an
// outside program, as the window manager and the person are) zoom, pan and
// use the engine's tool bar; a file URL's WebCGM fragment shows the object
// it names; a file dropped on the window opens in it; the window follows
// a resize and quits on Ctrl+Q.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/window/pwcursorart.h"
#include "platform/x11/px11.h"
#include "platform/x11/tests/xdndsource.h"
#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tsxserver.h"

namespace qorview_window_test {

const std::string kData = QOR_TEST_DATA;
const std::string kDrawing = kData + "/parts.cgm";

class XServer : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(TS_StartXServer(1024, 768), "") << "Xvfb did not start"; }
  void TearDown() override {
    // The engine the viewers started ends with the session.
    TS_Run(TS_Quote(QV_CLIENT_EXE) + " shutdown");
    TS_StopXServer();
  }
};
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new XServer);

// ---- pictures ----------------------------------------------------------------------------

// Ink: what is drawn, as against the white paper.
bool Ink(const uint8_t* c) { return c[0] < 200 || c[1] < 200 || c[2] < 200; }

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// The box of the pixels in columns [left, right) of rows [top, bottom) for
// which `is` holds.
template <class Test>
Box BoxIn(const TS_Image& p, int left, int top, int right, int bottom, Test is) {
  Box b;
  for (int y = std::max(top, 0); y < std::min(bottom, p.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, p.width); ++x)
      if (is(p.at(x, y))) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The same in rows [0, rows), all columns.
template <class Test>
Box BoxWhere(const TS_Image& p, int rows, Test is) {
  return BoxIn(p, 0, 0, p.width, rows, is);
}

// The box of the ink in rows [0, rows).
Box InkBox(const TS_Image& p, int rows) {
  return BoxWhere(p, rows, Ink);
}

// The box of the ink in columns [left, right) of rows [top, bottom).
Box InkIn(const TS_Image& p, int left, int top, int right, int bottom) {
  return BoxIn(p, left, top, right, bottom, Ink);
}

// Ink pixels of a (rows [0, rows)) that have no pixel of about their
// colour within 2 pixels at the same place of b, b placed at (dx, dy). A
// missing stroke, glyph or fill leaves many; rounding of edges a few.
int Unmatched(const TS_Image& a, int rows, const TS_Image& b, int dx, int dy) {
  int count = 0;
  for (int y = 0; y < std::min(rows, a.height); ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Ink(a.at(x, y))) continue;
      const uint8_t* c = a.at(x, y);
      bool found = false;
      for (int v = -2; v <= 2 && !found; ++v)
        for (int u = -2; u <= 2 && !found; ++u) {
          const int bx = x + u - dx, by = y + v - dy;
          if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) continue;
          const uint8_t* d = b.at(bx, by);
          found = std::abs(c[0] - d[0]) <= 64 && std::abs(c[1] - d[1]) <= 64 &&
                  std::abs(c[2] - d[2]) <= 64;
        }
      count += !found;
    }
  return count;
}

// The box of the pixels where a and b (of one size) differ.
Box DifferingBox(const TS_Image& a, const TS_Image& b) {
  Box box;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
  return box;
}

// Columns [left, right) of rows [top, bottom) of p.
TS_Image Crop(const TS_Image& p, int left, int top, int right, int bottom) {
  TS_Image out(right - left, bottom - top);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) std::memcpy(out.at(x - left, y - top), p.at(x, y), 3);
  return out;
}

// The test drawing's text, for variants of it.
std::string DrawingText() {
  std::ifstream in(kDrawing);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- the viewer --------------------------------------------------------------------------

// A running qorview: its window, its picture, what it printed.
class Viewer {
 public:
  // Starts qorview with the arguments (each given to it as it stands) and
  // the environment variables `env` set for it.
  bool Start(const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    out_ = ::testing::TempDir() + "/qorview-" + std::to_string(getpid()) + "-" +
           std::to_string(++count_) + ".out";
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(QORVIEW_EXE), const_cast<char*>("--trace")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QORVIEW_EXE, argv.data());
      _exit(127);
    }
    if (pid_ < 0 || PX_OpenDisplay(nullptr, &display_) != 0) return false;
    // The window, as a person's tools find it: by its class.
    const TS_RunResult found = TS_Run("timeout 30 xdotool search --sync --classname qorview");
    window_ = static_cast<uint32_t>(std::strtoul(found.out.c_str(), nullptr, 10));
    return window_ != 0;
  }
  // Ends it with Ctrl+Q and returns its exit status.
  int Quit() {
    // Keys go to the window under the pointer (no window manager gives
    // the focus here).
    Xdo("mousemove --window %W 10 10 key ctrl+q");
    return Wait();
  }
  int Wait() {
    int status = -1;
    for (int i = 0; i < 1000 && pid_ > 0; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  ~Viewer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) PX_CloseDisplay(display_);
    std::remove(out_.c_str());
  }
  // Runs xdotool with the window's id in place of %W.
  void Xdo(std::string command) {
    for (size_t at; (at = command.find("%W")) != std::string::npos;)
      command.replace(at, 2, std::to_string(window_));
    const TS_RunResult r = TS_Run("xdotool " + command);
    EXPECT_EQ(r.exit, 0) << command << "\n" << r.Both();
  }
  // The window's picture once it has settled (the same twice, 150 ms
  // apart) and differs from `other` when given. Empty on a time-out.
  TS_Image Picture(const TS_Image* other = nullptr) {
    TS_Image last;
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      TS_Image now = Grab();
      if (now.width == 0) continue;
      const bool settled = last.width == now.width && last.height == now.height &&
                           TS_CountDiffering(last, now, 0) == 0;
      const bool moved = !other || TS_CountDiffering(*other, now, 0) != 0;
      if (settled && moved && InkBox(now, now.height).right >= 0) return now;
      last = std::move(now);
    }
    return {};
  }
  // The window's settled picture once `holds` says it shows what a step
  // should come to (a picture that only began to change may settle for a
  // moment before the step is done). Empty on a time-out.
  template <class Test>
  TS_Image PictureWhere(Test holds) {
    TS_Image shown;
    for (int i = 0; i < 20; ++i) {
      shown = Picture(shown.width ? &shown : nullptr);
      if (shown.width && holds(shown)) return shown;
    }
    return {};
  }
  uint32_t Window() const { return window_; }
  // The window's picture as it is now (empty when it cannot be read).
  TS_Image Now() { return Grab(); }
  // The pixels of another window of the display (a dialog's).
  TS_Image PictureOf(uint32_t id) { return Grab(id); }
  std::string Printed() const {
    std::ifstream in(out_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  TS_Image Grab(uint32_t id = 0) {
    PG_Surface* s = PX_ReadWindowPixels(display_, id ? id : window_);
    TS_Image p;
    if (!s) return p;
    p = TS_Image(s->width, s->height);
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) {
        const uint8_t* q = s->bits + static_cast<size_t>(y) * s->rowBytes + x * 4;
        uint8_t* d = p.at(x, y);
        d[0] = q[2];
        d[1] = q[1];
        d[2] = q[0];
      }
    PG_DisposeSurface(s);
    return p;
  }
  static inline int count_ = 0;
  pid_t pid_ = -1;
  std::string out_;
  PX_Display* display_ = nullptr;
  uint32_t window_ = 0;
};

// The engine's tool bar runs along the bottom of an 800 x 600 window; the
// drawing is compared above it.
constexpr int kAboveToolBar = 570;
constexpr int kToolBarY = 589, kZoomInToolX = 68;

// The off-screen renderer's picture of a drawing, `width` pixels of ink
// wide (it keeps a pixel of paper on each side).
TS_Image Rendered(const std::string& file, int width) {
  const std::string png = ::testing::TempDir() + "/rendered-" + std::to_string(getpid()) + ".png";
  const TS_RunResult r = TS_Run(TS_Quote(QV_RENDER_EXE) + " " + TS_Quote(file) + " " +
                                TS_Quote(png) + " --width " + std::to_string(width + 1));
  EXPECT_EQ(r.exit, 0) << r.Both();
  TS_Image picture;
  EXPECT_TRUE(TS_ReadPng(png, 3, &picture));
  std::remove(png.c_str());
  return picture;
}

// The box of the red pump's pixels: its size tells the view's zoom.
Box RedBox(const TS_Image& p) {
  return BoxWhere(p, kAboveToolBar, [](const uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; });
}

// How far the window's drawing is from the rendered one, placed where the
// ink of both lines up: the larger count of unmatched ink either way.
int Distance(const TS_Image& window, const TS_Image& rendered) {
  const Box w = InkBox(window, kAboveToolBar), r = InkBox(rendered, rendered.height);
  EXPECT_NEAR(w.Width(), r.Width(), 3);
  EXPECT_NEAR(w.Height(), r.Height(), 3);
  const int dx = w.left - r.left, dy = w.top - r.top;
  return std::max(Unmatched(window, kAboveToolBar, rendered, dx, dy),
                  Unmatched(rendered, rendered.height, window, -dx, -dy));
}

TEST(QorviewWindow, ShowsTheDrawingAsTheOffScreenRendererDoes) {
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image shown = v.Picture();
  ASSERT_EQ(shown.width, 800);
  ASSERT_EQ(shown.height, 600);
  const TS_Image rendered = Rendered(kDrawing, 800);
  EXPECT_LE(Distance(shown, rendered), 20);
  // The comparison sees a stroke go missing: the same drawing without the
  // line between the parts is far from what the window shows.
  std::string lineless = DrawingText();
  lineless.erase(lineless.find("LINE (60,40) (130,50);"), 22);
  const std::string variant = ::testing::TempDir() + "/lineless.cgm";
  std::ofstream(variant) << lineless;
  EXPECT_GT(Distance(shown, Rendered(variant, 800)), 150);
  std::remove(variant.c_str());
  EXPECT_EQ(v.Quit(), 0);
}

// A drawing's animation plays by itself once the drawing is open: a red
// bar turns about its end while a black square stands still. Frames are
// taken until one shows the bar elsewhere (however slowly the machine
// draws them); the square shows that the view itself did not move.
TEST(QorviewWindow, AnAnimatedDrawingPlaysOnItsOwn) {
  Viewer v;
  ASSERT_TRUE(v.Start({kData + "/turning.svg"}));
  auto red = [](const TS_Image& p) {
    return BoxWhere(p, kAboveToolBar, [](const uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; });
  };
  auto black = [](const TS_Image& p) {
    return BoxWhere(p, kAboveToolBar, [](const uint8_t* c) { return c[0] < 40 && c[1] < 40 && c[2] < 40; });
  };
  TS_Image first;
  for (int i = 0; i < 300 && (first.width == 0 || red(first).right < 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first = v.Now();
  }
  ASSERT_GE(red(first).right, 0) << "the bar is never shown";
  const Box bar = red(first), square = black(first);
  ASSERT_GE(square.right, 0);
  bool turned = false;
  for (int i = 0; i < 300 && !turned; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const TS_Image now = v.Now();
    const Box b = red(now), s = black(now);
    if (b.right < 0 || s.left != square.left || s.top != square.top) continue;
    // A turn of the bar changes the shape of its box, not only its place.
    turned = std::abs(b.Width() - bar.Width()) > 10 || std::abs(b.Height() - bar.Height()) > 10;
  }
  EXPECT_TRUE(turned) << "the bar stayed as the first frame showed it";
  EXPECT_EQ(v.Quit(), 0);
}

// The bundled gearbox plays all it shows: besides the gears, the oil lamp
// turns from green towards amber and the gauge's red pointer swings. The
// lamp's pixels are the only ones with the lamp's green channel and no
// blue; the pointer's are the only red ones.
TEST(QorviewWindow, TheGearboxSampleChangesItsLampAndSwingsItsGauge) {
  Viewer v;
  ASSERT_TRUE(v.Start({kData + "/../../../../samples/gearbox.svg"}));
  // Mean red of the lamp's pixels, -1 when it is not shown.
  auto lampRed = [](const TS_Image& p) {
    long sum = 0, n = 0;
    for (int y = 0; y < std::min(p.height, kAboveToolBar); ++y)
      for (int x = 0; x < p.width; ++x) {
        const uint8_t* c = p.at(x, y);
        if (c[1] > 140 && c[1] < 180 && c[2] < 50) sum += c[0], ++n;
      }
    return n > 20 ? static_cast<int>(sum / n) : -1;
  };
  auto pointer = [](const TS_Image& p) {
    return BoxWhere(p, kAboveToolBar, [](const uint8_t* c) { return c[0] > 150 && c[1] < 60 && c[2] < 60; });
  };
  TS_Image first;
  for (int i = 0; i < 300 && (first.width == 0 || lampRed(first) < 0 || pointer(first).right < 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first = v.Now();
  }
  ASSERT_GE(lampRed(first), 0) << "the lamp is never shown";
  ASSERT_GE(pointer(first).right, 0) << "the pointer is never shown";
  const int red = lampRed(first);
  const Box needle = pointer(first);
  bool lamp = false, swung = false;
  for (int i = 0; i < 300 && !(lamp && swung); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const TS_Image now = v.Now();
    const int r = lampRed(now);
    lamp = lamp || (r >= 0 && std::abs(r - red) > 60);
    const Box b = pointer(now);
    swung = swung || (b.right >= 0 && (std::abs(b.Width() - needle.Width()) > 6 ||
                                       std::abs(b.left - needle.left) > 6));
  }
  EXPECT_TRUE(lamp) << "the lamp kept its colour";
  EXPECT_TRUE(swung) << "the gauge's pointer stood still";
  EXPECT_EQ(v.Quit(), 0);
}

// Pixels that differ between two pictures in columns [left, right) of rows
// [top, bottom).
int DifferingIn(const TS_Image& a, const TS_Image& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < std::min({bottom, a.height, b.height}); ++y)
    for (int x = left; x < std::min({right, a.width, b.width}); ++x)
      n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
  return n;
}

// In a 3D view (the engine's own view window takes the clicks) a click on
// the tool bar chooses the tool and leaves the view alone; the rotate tool
// then turns the model when it is dragged in the view.
TEST(QorviewWindow, ToolBarClicksInA3DViewChooseTheTool) {
  Viewer v;
  ASSERT_TRUE(v.Start({kData + "/../../../../samples/assembly.hns"}));
  const TS_Image home = v.Picture();
  ASSERT_EQ(home.width, 800);
  constexpr int kRotateToolX = 41, kBarTop = kAboveToolBar + 10;
  auto button = [&](const TS_Image& a, const TS_Image& b, int x) {
    return DifferingIn(a, b, x - 12, kBarTop, x + 12, 600);
  };
  TS_Image before = home;
  for (const int x : {kZoomInToolX, kRotateToolX}) {
    v.Xdo("mousemove --window %W " + std::to_string(x) + " " + std::to_string(kToolBarY) + " click 1");
    // The button shows pressed once the click is done (however long the
    // machine takes), and the view settles as it was.
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const TS_Image now = v.Now();
      shown = now.width == 800 && button(before, now, x) > 20;
    }
    ASSERT_TRUE(shown) << "the button at " << x << " was not shown chosen";
    // The pointer leaves the bar, so that the button's tip (drawn over the
    // view above the bar once the pointer rests) goes, and the view must
    // come back to what it was before the click.
    v.Xdo("mousemove --window %W 790 20");
    TS_Image chosen;
    int differing = -1;
    for (int i = 0; i < 100 && differing != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      chosen = v.Now();
      if (chosen.width == 800) differing = DifferingIn(home, chosen, 0, 0, 800, kAboveToolBar);
    }
    EXPECT_EQ(differing, 0) << "the click at " << x << " moved the view";
    before = chosen;
  }
  // A drag with the rotate tool turns the model; the view still shows it.
  v.Xdo("mousemove --window %W 400 300 mousedown 1 mousemove --window %W 450 320 "
        "mousemove --window %W 500 330 mouseup 1");
  const TS_Image turned = v.PictureWhere(
      [&](const TS_Image& p) { return DifferingIn(before, p, 0, 0, 800, kAboveToolBar) > 1000; });
  ASSERT_EQ(turned.width, 800) << "the drag did not turn the model";
  const Box model = InkBox(turned, kAboveToolBar), was = InkBox(home, kAboveToolBar);
  EXPECT_GT(model.Width(), was.Width() / 2) << "the model is no longer shown";
  EXPECT_GT(model.Height(), was.Height() / 2) << "the model is no longer shown";
  EXPECT_EQ(v.Quit(), 0);
}

TEST(QorviewWindow, KeysDragsAndTheToolBarMoveTheView) {
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  const Box h = InkBox(home, kAboveToolBar);
  // The keys reach the window as a person's do (through the server, to the
  // window under the pointer).
  v.Xdo("mousemove --window %W 400 300");
  v.Xdo("key plus");
  const TS_Image zoomed = v.Picture(&home);
  ASSERT_GT(zoomed.width, 0);
  // 1.25 times about the middle: the pump is that much larger, and as far
  // from the middle times as much.
  const Box r = RedBox(home), z = RedBox(zoomed);
  EXPECT_NEAR(z.Width(), r.Width() * 1.25, 3);
  EXPECT_NEAR(z.Height(), r.Height() * 1.25, 3);
  EXPECT_NEAR((z.left + z.right) / 2.0 - 400, ((r.left + r.right) / 2.0 - 400) * 1.25, 3);
  EXPECT_NEAR((z.top + z.bottom) / 2.0 - 300, ((r.top + r.bottom) / 2.0 - 300) * 1.25, 3);
  // An arrow moves the view a tenth of the window the way it points: the
  // drawing goes the other way.
  v.Xdo("key Down");
  const TS_Image down = v.Picture(&zoomed);
  EXPECT_EQ(RedBox(down).top, z.top - 60);
  EXPECT_EQ(RedBox(down).left, z.left);
  // Home: the whole drawing again, as the first view showed it: the frame
  // around the drawing whole inside the window, its right edge a line on
  // the window's last column.
  v.Xdo("key Home");
  const TS_Image back = v.Picture(&down);
  const Box b = InkBox(back, kAboveToolBar);
  EXPECT_NEAR(b.left, h.left, 1);
  EXPECT_NEAR(b.right, h.right, 1);
  EXPECT_NEAR(b.top, h.top, 1);
  EXPECT_NEAR(b.bottom, h.bottom, 1);
  int edge = 0;
  for (int y = b.top; y <= b.bottom; ++y) edge += Ink(back.at(b.right, y));
  EXPECT_GT(edge, b.Height() * 9 / 10) << "the frame's right edge is cut off";
  EXPECT_LE(Unmatched(back, kAboveToolBar, home, 0, 0), 20);
  EXPECT_LE(Unmatched(home, kAboveToolBar, back, 0, 0), 20);

  // A drag with the pan tool (the engine's first) moves the drawing with it.
  v.Xdo("mousemove --window %W 300 300 mousedown 1 mousemove --window %W 350 320 "
        "mousemove --window %W 400 340 mouseup 1");
  const TS_Image panned = v.Picture(&back);
  const Box p = InkBox(panned, kAboveToolBar);
  EXPECT_EQ(p.left, b.left + 100);
  EXPECT_EQ(p.top, b.top + 40);
  EXPECT_LE(Unmatched(panned, kAboveToolBar, back, 100, 40), 40);
  // So does one that starts on the valve, whose link a click follows.
  v.Xdo("mousemove --window %W 250 340 mousedown 1 mousemove --window %W 230 330 "
        "mousemove --window %W 200 320 mouseup 1");
  const TS_Image again2 = v.Picture(&panned);
  EXPECT_EQ(InkBox(again2, kAboveToolBar).left, p.left - 50);
  EXPECT_EQ(InkBox(again2, kAboveToolBar).top, p.top - 20);

  // The tool bar's zoom-in button makes that tool current; a click with it
  // zooms in about the point.
  v.Xdo("key Home");
  const TS_Image again = v.Picture(&again2);
  v.Xdo("mousemove --window %W " + std::to_string(kZoomInToolX) + " " + std::to_string(kToolBarY) +
        " click 1");
  v.Xdo("mousemove --window %W 600 300 click 1");
  const TS_Image closer = v.Picture(&again);
  const Box c = RedBox(closer);
  EXPECT_GT(c.Width(), r.Width() * 1.4);
  EXPECT_EQ(v.Quit(), 0);
  // The engine answered each click: the tool bar's button (its word, 2 for
  // zoom in), then the view's (10: the view changed).
  const std::string printed = v.Printed();
  const size_t bar = printed.find("click: result 2 ");
  EXPECT_NE(bar, std::string::npos) << printed;
  EXPECT_NE(printed.find("click: result 10 ", bar), std::string::npos) << printed;
}

// While the button is held the drag shows what it does: the hand moves
// the picture with the pointer, the zoom tool draws its band from the
// press to the pointer; released, the engine's view is what was shown.
TEST(QorviewWindow, DragsShowTheToolWhileTheButtonIsHeld) {
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  const Box h = InkBox(home, kAboveToolBar);
  v.Xdo("mousemove --window %W 300 300 mousedown 1 mousemove --window %W 330 310 "
        "mousemove --window %W 360 320");
  const TS_Image held = v.Picture(&home);
  ASSERT_GT(held.width, 0);
  EXPECT_EQ(InkBox(held, kAboveToolBar).left, h.left + 60);
  EXPECT_EQ(RedBox(held).left, RedBox(home).left + 60);
  EXPECT_EQ(RedBox(held).top, RedBox(home).top + 20);
  v.Xdo("mousemove --window %W 380 330");
  const TS_Image further = v.Picture(&held);
  ASSERT_GT(further.width, 0);
  EXPECT_EQ(RedBox(further).left, RedBox(home).left + 80);
  v.Xdo("mouseup 1");
  const TS_Image panned = v.PictureWhere([&](const TS_Image& p) { return RedBox(p).top == RedBox(home).top + 30; });
  ASSERT_GT(panned.width, 0);
  EXPECT_EQ(RedBox(panned).left, RedBox(home).left + 80);

  // The zoom-in tool: its band is drawn dotted over the picture, which
  // stays as it was under it.
  v.Xdo("key Home");
  const TS_Image back = v.Picture(&panned);
  v.Xdo("mousemove --window %W " + std::to_string(kZoomInToolX) + " " + std::to_string(kToolBarY) +
        " click 1");
  const TS_Image chosen = v.Picture();
  // Around the pump.
  v.Xdo("mousemove --window %W 480 180 mousedown 1 mousemove --window %W 600 300 "
        "mousemove --window %W 720 400");
  const TS_Image band = v.Picture(&chosen);
  ASSERT_GT(band.width, 0);
  const Box changed = DifferingBox(band, chosen);
  EXPECT_EQ(changed.left, 480);
  EXPECT_EQ(changed.top, 180);
  EXPECT_EQ(changed.right, 720);
  EXPECT_EQ(changed.bottom, 400);
  // Dotted: about every other pixel of each side, and none inside.
  int top = 0, side = 0;
  for (int x = 480; x <= 720; ++x) top += std::memcmp(band.at(x, 180), chosen.at(x, 180), 3) != 0;
  for (int y = 180; y <= 400; ++y) side += std::memcmp(band.at(720, y), chosen.at(720, y), 3) != 0;
  EXPECT_NEAR(top, 241 / 2, 2);
  EXPECT_NEAR(side, 221 / 2, 2);
  EXPECT_LT(DifferingBox(Crop(band, 482, 182, 718, 398), Crop(chosen, 482, 182, 718, 398)).right, 0);
  v.Xdo("mouseup 1");
  const TS_Image zoomed = v.Picture(&band);
  ASSERT_GT(zoomed.width, 0);
  EXPECT_GT(RedBox(zoomed).Width(), RedBox(back).Width() * 2);
  EXPECT_EQ(v.Quit(), 0);
}

// The first view, and Home, fit the drawing into what the tool bar leaves
// of the window: a drawing taller than the window's shape ends above the
// bar, its frame whole (at a window as wide as the X server's screen
// lets, too).
TEST(QorviewWindow, TheFittedViewLeavesTheToolBarFree) {
  // The test drawing made square: its frame's bottom line is what the bar
  // covered.
  std::string square = DrawingText();
  square.replace(square.find("VDCEXT (0,0) (200,100);"), 23, "VDCEXT (0,0) (200,200);");
  square.replace(square.find("RECT (2,2) (198,98);"), 20, "RECT (2,2) (198,198);");
  const std::string file = ::testing::TempDir() + "/square.cgm";
  std::ofstream(file) << square;
  struct Case {
    const std::string* file;
    int width, height;
  };
  for (const Case& c : {Case{&file, 800, 600}, Case{&file, 1000, 708}, Case{&kDrawing, 1000, 708},
                        Case{&kDrawing, 1013, 717}}) {
    SCOPED_TRACE(*c.file + " " + std::to_string(c.width));
    Viewer v;
    ASSERT_TRUE(v.Start({"--size", std::to_string(c.width) + "x" + std::to_string(c.height), *c.file}));
    for (const char* key : {"", "Home"}) {
      SCOPED_TRACE(key);
      TS_Image shown = v.Picture();
      if (*key) {
        v.Xdo("mousemove --window %W 400 300 key plus");
        const TS_Image zoomed = v.Picture(&shown);
        v.Xdo(std::string("key ") + key);
        shown = v.Picture(&zoomed);
      }
      ASSERT_EQ(shown.width, c.width);
      // The bar: 18 pixels high, 2 above the bottom.
      const int barTop = c.height - 2 - 18;
      const Box d = InkIn(shown, 0, 0, c.width, barTop);
      // The frame's lines whole: the bottom one above the bar, the right
      // one inside the window, each a line of ink along its side.
      EXPECT_LT(d.bottom, barTop);
      EXPECT_LT(d.right, c.width);
      int right = 0, bottom = 0;
      for (int y = d.top; y <= d.bottom; ++y) right += Ink(shown.at(d.right, y));
      for (int x = d.left; x <= d.right; ++x) bottom += Ink(shown.at(x, d.bottom));
      EXPECT_GT(right, d.Height() * 9 / 10) << "the frame's right edge is cut";
      EXPECT_GT(bottom, d.Width() * 9 / 10) << "the frame's bottom edge is cut";
      // Nothing of the drawing under the bar, right of its buttons.
      EXPECT_LT(InkIn(shown, 520, barTop, c.width, c.height).right, 0) << "the drawing goes under the bar";
    }
    EXPECT_EQ(v.Quit(), 0);
  }
  std::remove(file.c_str());
}

// The pixels above the tool bar of the pump's red, the valve's blue and
// the green of a recoloured pump.
struct Parts {
  int red = 0, blue = 0, green = 0;
};
Parts CountParts(const TS_Image& p) {
  Parts n;
  for (int y = 0; y < kAboveToolBar; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* c = p.at(x, y);
      n.red += c[0] > 200 && c[1] < 60 && c[2] < 60;
      n.blue += c[2] > 200 && c[0] < 60 && c[1] < 60;
      n.green += c[1] > 200 && c[0] < 60 && c[2] < 60;
    }
  return n;
}

// The red pump fills the view above the tool bar; the blue valve is out of
// it.
void ExpectThePumpAlone(const TS_Image& shown) {
  const Parts n = CountParts(shown);
  EXPECT_GT(n.red, shown.width * kAboveToolBar * 4 / 10);
  EXPECT_GT(RedBox(shown).Height(), kAboveToolBar * 9 / 10);
  EXPECT_EQ(n.blue, 0);
}

TEST(QorviewWindow, FileUrlFragmentShowsTheObjectItNames) {
  Viewer v;
  ASSERT_TRUE(v.Start({"file://" + kDrawing + "#id(p2)"}));
  const TS_Image shown = v.Picture();
  ASSERT_GT(shown.width, 0);
  ExpectThePumpAlone(shown);
  EXPECT_EQ(v.Quit(), 0);
}

TEST(QorviewWindow, ClickingALinkedPartFollowsItsLink) {
  // The valve links to the pump ("#id(p2)"): a click on it shows the pump.
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  v.Xdo("mousemove --window %W 150 340 click 1");
  const TS_Image shown = v.Picture(&home);
  ASSERT_GT(shown.width, 0);
  ExpectThePumpAlone(shown);
  EXPECT_EQ(v.Quit(), 0);
  EXPECT_NE(v.Printed().find("click: result 12 "), std::string::npos) << v.Printed();
}

// The parts of a 3-D model, drawn by the engine's own view window, are
// found under the pointer as the picture shows them: hovering over the
// base plate and then the wheel of the bundled assembly reports each (the
// control takes the pointer to be over that part), and a click on the
// plate is reported at its release.
TEST(QorviewWindow, HoverAndClickFindThePartsOfAModel) {
  Viewer v;
  ASSERT_TRUE(v.Start({kData + "/../../../../samples/assembly.hns"}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  // The model is fitted into the view: the plate runs along the bottom of
  // its picture, the wheel stands at its top right (above the tool bar).
  const Box model = InkBox(home, home.height - 40);
  ASSERT_GT(model.Width(), 200);
  const std::string plate = std::to_string(model.left + model.Width() / 2) + " " +
                            std::to_string(model.top + model.Height() * 84 / 100);
  const std::string wheel = std::to_string(model.left + model.Width() * 82 / 100) + " " +
                            std::to_string(model.top + model.Height() * 23 / 100);
  // The trace's line once it is there (the engine answers in its own time).
  auto awaited = [&](const std::string& line, size_t from) {
    for (int i = 0; i < 300; ++i) {
      const size_t at = v.Printed().find(line, from);
      if (at != std::string::npos) return at;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string::npos;
  };
  v.Xdo("mousemove --window %W " + plate);
  size_t at = awaited("\"base.obj\"\n", 0);
  ASSERT_NE(at, std::string::npos) << v.Printed();
  v.Xdo("mousemove --window %W " + wheel);
  at = awaited("\"wheel.obj\"\n", at);
  ASSERT_NE(at, std::string::npos) << v.Printed();
  v.Xdo("mousemove --window %W " + plate + " click 1");
  EXPECT_NE(awaited("\"base.obj\"\n", at), std::string::npos) << v.Printed();
  EXPECT_NE(awaited("notify 7 268435456\n", at), std::string::npos) << v.Printed();
  EXPECT_EQ(v.Quit(), 0);
}

TEST(QorviewWindow, ADroppedFileOpens) {
  // A drawing like the test's, with a green pump, dropped on the window as
  // a file manager drops it.
  std::string green = DrawingText();
  green.replace(green.find("FILLCOLR 255 0 0;"), 17, "FILLCOLR 0 255 0;");
  const std::string file = ::testing::TempDir() + "/green pump.cgm";
  std::ofstream(file) << green;
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image before = v.Picture();
  ASSERT_GT(before.width, 0);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  std::string uri = "file://";
  for (char c : file) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  const xdnd_test::DropAnswer answer =
      xdnd_test::DropUris(other, v.Window(), 200, 200, uri + "\r\n", [] { return true; });
  XCloseDisplay(other);
  EXPECT_TRUE(answer.finished);
  const TS_Image after = v.Picture(&before);
  ASSERT_GT(after.width, 0);
  const Parts n = CountParts(after);
  EXPECT_EQ(n.red, 0);
  EXPECT_GT(n.blue, 1000);
  EXPECT_GT(n.green, 1000);
  // The window is named after the drawing it shows.
  const TS_RunResult name = TS_Run("xdotool getwindowname " + std::to_string(v.Window()));
  EXPECT_EQ(name.out, "green pump.cgm - QorView\n");
  EXPECT_EQ(v.Quit(), 0);
  std::remove(file.c_str());
}

TEST(QorviewWindow, FollowsAResize) {
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image before = v.Picture();
  ASSERT_GT(before.width, 0);
  // Grown, the window shows the drawing drawn again at its new size, and
  // one tool bar, at its new bottom: nothing of the old picture stays.
  // Waited for by what it shows: on a busy machine the window takes its new
  // size a while before the engine has drawn into it, and the grown window
  // with the old picture in its corner holds still long enough to look
  // settled.
  v.Xdo("windowsize %W 1000 700");
  const TS_Image grown = v.PictureWhere([](const TS_Image& p) {
    return p.width == 1000 && p.height == 700 && InkBox(p, 670).right >= 997 &&
           InkIn(p, 0, 678, 1000, 700).right >= 400;
  });
  ASSERT_EQ(grown.width, 1000);
  ASSERT_EQ(grown.height, 700);
  const Box g = InkBox(grown, 670);
  EXPECT_LE(g.left, 2);
  EXPECT_GE(g.right, 997);
  EXPECT_NEAR(g.Width(), InkBox(before, kAboveToolBar).Width() * 1.25, 4);
  // The old bar's place lies inside the drawing's frame now (whose lines
  // are at its edges): paper, or the frame's bottom line across it, not
  // the rows of the bar's buttons.
  int inkedRows = 0;
  for (int y = 578; y < 592; ++y) inkedRows += InkIn(grown, 10, y, 490, y + 1).right >= 0;
  EXPECT_LE(inkedRows, 2) << "the old tool bar is still shown";
  EXPECT_GE(InkIn(grown, 0, 678, 1000, 700).right, 400) << "no tool bar at the bottom";
  // Shrunk, the drawing is fitted to the new width.
  v.Xdo("windowsize %W 400 400");
  const TS_Image after = v.PictureWhere([](const TS_Image& p) {
    return p.width == 400 && p.height == 400 && InkBox(p, 370).right >= 398;
  });
  ASSERT_EQ(after.width, 400);
  ASSERT_EQ(after.height, 400);
  const Box a = InkBox(after, 370);
  EXPECT_LE(a.left, 1);
  EXPECT_GE(a.right, 398);
  EXPECT_NEAR(a.Height(), InkBox(before, kAboveToolBar).Height() / 2.0, 3);
  EXPECT_EQ(v.Quit(), 0);
}

// The engine's tool bar with the zoom-in tool offered in its menu only: the
// bar ends with the button of that menu, whose click the engine tells the
// control (while the click is being answered); the control shows the menu
// over the picture, and a click on its entry makes the tool current. The
// viewer runs with an engine of its own, started with those preferences.
// A session of the viewer's own: its run folder (so an engine of its own
// starts) and its configuration folder, ended with its engine.
struct PrivateSession {
  explicit PrivateSession(const std::string& name) {
    namespace fs = std::filesystem;
    folder = ::testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
    run = folder / "run";
    config = folder / "config/KORVATH/QorDraw";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(config / "Preferences");
  }
  ~PrivateSession() {
    TS_Run("XDG_RUNTIME_DIR=" + TS_Quote(run.string()) + " " + TS_Quote(QV_CLIENT_EXE) +
           " shutdown");
    std::filesystem::remove_all(folder);
  }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"XDG_RUNTIME_DIR", run.string()}, {"XDG_CONFIG_HOME", (folder / "config").string()}};
  }
  std::filesystem::path folder, run, config;
};

TEST(QorviewWindow, TheToolMenuOpensOverThePictureAndItsEntryChoosesTheTool) {
  PrivateSession session("menus");
  std::ofstream(session.config / "Preferences/QorView 7.3 Preferences.prf")
      << "QorView Preferences File: 7.3\nTool Zoom In: 2\n";
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}, session.Env()));
  const TS_Image home = v.Picture();
  ASSERT_EQ(home.width, 800);
  // Sixteen tools stay on the bar (27 pixels each, from the pan tool's
  // place): the menu's button is the seventeenth.
  const int moreX = 20 + 16 * 27, barY = kToolBarY;
  v.Xdo("mousemove --window %W " + std::to_string(moreX) + " " + std::to_string(barY) + " click 1");
  const TS_Image open = v.Picture(&home);
  ASSERT_GT(open.width, 0);
  // The menu of the tools the bar leaves out (the zoom-in tool first):
  // entries of 20 pixels in a frame of 3, from the button upwards.
  const Box menu = DifferingBox(open, home);
  EXPECT_NEAR(menu.left, moreX, 3);
  EXPECT_GE(menu.Height(), 20 + 2 * 3);
  EXPECT_GE(menu.Width(), 15);
  EXPECT_LE(menu.bottom, barY + 2);
  // Its first entry chosen, the menu goes and the zoom-in tool is current:
  // a click in the view zooms in about the point.
  v.Xdo("mousemove --window %W " + std::to_string(menu.left + 12) + " " +
        std::to_string(menu.top + 3 + 10) + " click 1");
  v.Xdo("mousemove --window %W 600 300 click 1");
  const TS_Image closer = v.Picture(&open);
  ASSERT_GT(closer.width, 0);
  EXPECT_GT(RedBox(closer).Width(), RedBox(home).Width() * 1.4);
  EXPECT_EQ(v.Quit(), 0);
  EXPECT_NE(v.Printed().find("notify 4 "), std::string::npos) << v.Printed();
}

// A part with two links shows the menu of its links at the click; the
// entry chosen is the link followed.
// The test drawing with a second link on the valve, to itself before the
// one to the pump.
std::string TwoLinkDrawingText() {
  std::string two = DrawingText();
  const std::string one = "APSATTR 'linkuri' \"14 3 '#id(p2)' '' '_replace'\";";
  two.replace(two.find(one), one.size(),
              "APSATTR 'linkuri' \"14 3 '#id(p1)' '' '_replace'\"; " + one);
  return two;
}

TEST(QorviewWindow, APartWithTwoLinksOffersThemInAMenu) {
  const std::string two = TwoLinkDrawingText();
  const std::string file = ::testing::TempDir() + "/two-links.cgm";
  std::ofstream(file) << two;
  Viewer v;
  ASSERT_TRUE(v.Start({file}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  v.Xdo("mousemove --window %W 150 340 click 1");
  const TS_Image open = v.Picture(&home);
  ASSERT_GT(open.width, 0);
  // The menu opens at the click, over the picture (the engine shows the
  // part clicked meanwhile): its grey face.
  const Box menu = BoxWhere(open, kAboveToolBar, [](const uint8_t* c) {
    return c[0] == c[1] && c[1] == c[2] && c[0] > 150 && c[0] < 230;
  });
  EXPECT_NEAR(menu.left, 150, 3);
  EXPECT_NEAR(menu.top, 340, 3);
  // Its title and two entries of 20 pixels at least.
  EXPECT_GE(menu.Height(), 3 * 20);
  // The last entry is the link to the pump: chosen, the pump fills the view.
  v.Xdo("mousemove --window %W " + std::to_string(menu.left + 12) + " " +
        std::to_string(menu.bottom - 3 - 10) + " click 1");
  const TS_Image shown = v.Picture(&open);
  ASSERT_GT(shown.width, 0);
  ExpectThePumpAlone(shown);
  EXPECT_EQ(v.Quit(), 0);
  std::remove(file.c_str());
}

// A dialog's text: near-black glyph pixels (the face is grey 192).
bool DialogText(const uint8_t* c) { return c[0] < 80 && c[1] < 80 && c[2] < 80; }
// The light edge of a raised button (or an edit's white field).
bool ButtonLight(const uint8_t* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
template <class Test>
int CountWhere(const TS_Image& p, Test is) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += is(p.at(x, y));
  return n;
}

// The id of the display's window titled `title`, waiting up to `seconds`
// for one to appear (0 none came).
uint32_t WindowNamed(const std::string& title, int seconds) {
  const TS_RunResult r = TS_Run("timeout " + std::to_string(seconds) + " xdotool search --sync --name " +
                                TS_Quote("^" + title + "$"));
  return static_cast<uint32_t>(std::strtoul(r.out.c_str(), nullptr, 10));
}

// The control's dialogs open in windows of their own on the display, drawn
// by their controls, and a person's click or key there closes them; the
// viewer goes on taking input afterwards.
TEST(QorviewWindow, TheControlsDialogsOpenInWindowsOfTheirOwn) {
  struct Case {
    const char* key;
    const char* title;
    // Where to close it: a point of its client area as parts of the whole
    // (the template's dialog units scale with the window), or Escape.
    double x, y;
    // The least number of white pixels: the buttons' light edges, and the
    // boxes of check boxes, radio buttons and edits where it has many (the
    // Preferences' rows of tool choices lie inside group boxes, which must
    // not paint over them).
    int lights;
  };
  const Case cases[] = {
      {"F1", "About Tarnwick QorView", 165.0 / 200, 53.0 / 66, 40},  // its OK button
      {"ctrl+e", "Tarnwick QorView Preferences", -1, -1, 10000},
      {"ctrl+f", "Search", -1, -1, 40},
      // The control's property page, which the viewer asks the control for.
      {"alt+Return", "General", -1, -1, 40},
  };
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    v.Xdo(std::string("mousemove --window %W 10 10 key ") + c.key);
    const uint32_t dialog = WindowNamed(c.title, 20);
    ASSERT_NE(dialog, 0u) << v.Printed();
    // Its controls drew into it: the button faces and captions are ink on
    // the dialog's face (waited for: the face may show before them).
    TS_Image shown;
    for (int i = 0; i < 200 && (shown.width == 0 || CountWhere(shown, DialogText) <= 60 ||
                                CountWhere(shown, ButtonLight) <= c.lights);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shown = v.PictureOf(dialog);
    }
    ASSERT_GT(shown.width, 100);
    // Its captions' text (black glyphs) and its buttons' raised edges
    // (white) on the grey face: a face alone is no dialog.
    const Box text = BoxWhere(shown, shown.height, DialogText);
    const Box light = BoxWhere(shown, shown.height, ButtonLight);
    EXPECT_GT(CountWhere(shown, DialogText), 60) << "no text in the dialog";
    EXPECT_GT(text.Width(), shown.width / 3);
    EXPECT_GT(CountWhere(shown, ButtonLight), c.lights) << "no button edges or boxes in the dialog";
    EXPECT_GT(light.Height(), shown.height / 4);
    const std::string id = std::to_string(dialog);
    if (c.x >= 0) {
      // The OK button's caption is where the button is.
      const int okX = int(shown.width * c.x), okY = int(shown.height * c.y);
      EXPECT_GE(BoxIn(shown, okX - 20, okY - 10, okX + 20, okY + 10, DialogText).right, 0)
          << "no caption on the OK button";
      v.Xdo("mousemove --window " + id + " " + std::to_string(int(shown.width * c.x)) + " " +
            std::to_string(int(shown.height * c.y)) + " click 1");
    } else {
      v.Xdo("mousemove --window " + id + " 5 5 key Escape");
    }
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gone = TS_Run("xdotool search --name " + TS_Quote(std::string("^") + c.title + "$")).out.empty();
    }
    EXPECT_TRUE(gone) << "the dialog stayed open";
  }
  // Closed, they left the viewer taking input: + zooms in.
  v.Xdo("mousemove --window %W 400 300 key plus");
  const TS_Image zoomed = v.Picture(&home);
  ASSERT_GT(zoomed.width, 0);
  EXPECT_GT(RedBox(zoomed).Width(), RedBox(home).Width() * 1.2);
  EXPECT_EQ(v.Quit(), 0);
}

// The pale yellow of the engine's tips.
bool TipFace(const uint8_t* c) { return c[0] == 255 && c[1] == 255 && c[2] == 225; }

// The engine's tip shows where the control places it, as the web page
// shows it: a tool-bar button's text while the pointer rests on it.
TEST(QorviewWindow, TipsShowWhereThePointerRests) {
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  const TS_Image home = v.Picture();
  ASSERT_GT(home.width, 0);
  ASSERT_LT(BoxWhere(home, home.height, TipFace).right, 0);
  struct Case {
    int x, y;
  };
  // The zoom-in button, then the pan tool's.
  for (const Case& c : {Case{kZoomInToolX, kToolBarY}, Case{kZoomInToolX - 27, kToolBarY}}) {
    SCOPED_TRACE(c.x);
    v.Xdo("mousemove --window %W " + std::to_string(c.x - 3) + " " + std::to_string(c.y) +
          " mousemove --window %W " + std::to_string(c.x) + " " + std::to_string(c.y));
    const TS_Image tipped = v.PictureWhere([](const TS_Image& p) {
      return BoxWhere(p, p.height, TipFace).right >= 0;
    });
    ASSERT_GT(tipped.width, 0) << "no tip came";
    const Box tip = BoxWhere(tipped, tipped.height, TipFace);
    // A box with text in it, near the pointer.
    EXPECT_GT(tip.Width(), 10);
    EXPECT_GT(tip.Height(), 8);
    EXPECT_GE(InkIn(tipped, tip.left, tip.top, tip.right, tip.bottom).right, 0) << "a tip without text";
    EXPECT_LT(std::abs(tip.left - c.x) + std::abs(tip.top - c.y), 120);
    // Away from the bar, the tip goes.
    v.Xdo("mousemove --window %W 400 200");
    const TS_Image gone = v.PictureWhere([](const TS_Image& p) {
      return BoxWhere(p, p.height, TipFace).right < 0;
    });
    EXPECT_GT(gone.width, 0) << "the tip stayed";
  }
  EXPECT_EQ(v.Quit(), 0);
}

// A file that cannot be opened says so in the window, and the run ends as
// a failed one.
TEST(QorviewWindow, AFileThatCannotBeOpenedSaysWhyInTheWindow) {
  Viewer v;
  ASSERT_TRUE(v.Start({::testing::TempDir() + "/no-such-drawing.cgm"}));
  const TS_Image shown = v.Picture();
  ASSERT_GT(shown.width, 0) << "the window shows nothing";
  // Lines of text at the top left: the reason.
  const Box text = InkIn(shown, 0, 0, shown.width, 100);
  EXPECT_GT(text.Width(), 150);
  EXPECT_GT(text.Height(), 15);
  EXPECT_EQ(v.Quit(), 1);
}

// A drawing cut short shows what was read, with the engine's note in a band
// across the top and in the title.
TEST(QorviewWindow, AFileCutShortShowsWhatWasReadWithANote) {
  const std::string cut = ::testing::TempDir() + "/cut-" + std::to_string(getpid()) + ".cgm";
  {
    std::ifstream whole(QOR_SOURCE_DIR "/samples/catalogue.cgm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 7372u);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, 7372);
  }
  Viewer v;
  ASSERT_TRUE(v.Start({cut}));
  const TS_Image shown = v.PictureWhere([](const TS_Image& p) {
    const uint8_t* c = p.at(p.width / 2, 2);
    return c[0] == 255 && c[1] == 243 && c[2] == 205;
  });
  ASSERT_GT(shown.width, 0) << "no note band over the drawing";
  // The note's black text in the band, the drawing below it.
  const Box text = BoxIn(shown, 0, 0, shown.width, 30,
                         [](const uint8_t* c) { return c[0] < 80 && c[1] < 80 && c[2] < 80; });
  EXPECT_GT(text.Width(), 150);
  EXPECT_GT(InkIn(shown, 0, 60, shown.width, shown.height - 60).Height(), 100) << "the part read is drawn";
  const TS_RunResult name = TS_Run("xdotool getwindowname " + std::to_string(v.Window()));
  EXPECT_NE(name.out.find("cut short at byte 7372"), std::string::npos) << name.out;
  EXPECT_EQ(v.Quit(), 0);
  std::remove(cut.c_str());
}

// Ctrl+O opens the control's file chooser in a window of its own; the file
// chosen there opens in the viewer.
TEST(QorviewWindow, CtrlOOpensAFileChosenInTheChooser) {
  const std::string folder = ::testing::TempDir() + "/ctrl-o-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/first.cgm") << DrawingText();
  std::string green = DrawingText();
  green.replace(green.find("FILLCOLR 255 0 0;"), 17, "FILLCOLR 0 255 0;");
  std::ofstream(folder + "/second.cgm") << green;
  Viewer v;
  ASSERT_TRUE(v.Start({folder + "/first.cgm"}));
  const TS_Image before = v.Picture();
  ASSERT_GT(before.width, 0);
  v.Xdo("mousemove --window %W 10 10 key ctrl+o");
  const uint32_t chooser = WindowNamed("Open", 20);
  ASSERT_NE(chooser, 0u);
  v.Xdo("mousemove --window " + std::to_string(chooser) + " 5 5 type second.cgm");
  v.Xdo("mousemove --window " + std::to_string(chooser) + " 5 5 key Return");
  const TS_Image after = v.PictureWhere([](const TS_Image& p) { return CountParts(p).green > 1000; });
  ASSERT_GT(after.width, 0);
  EXPECT_EQ(CountParts(after).red, 0);
  const TS_RunResult name = TS_Run("xdotool getwindowname " + std::to_string(v.Window()));
  EXPECT_EQ(name.out, "second.cgm - QorView\n");
  EXPECT_EQ(v.Quit(), 0);
  std::filesystem::remove_all(folder);
}

// ---- menus, cursors and pages ------------------------------------------------------------

// What comes for the window while a menu is open is not lost: the wheel
// and the middle button leave the menu and then reach the drawing, a file
// dropped leaves it and opens, and a new size is applied once it has gone.
// The link menu of a part with two links is the menu (the engine shows the
// part clicked, the valve, while it is open).
TEST(QorviewWindow, InputWhileAMenuIsOpenIsHandledOnceItHasGone) {
  const std::string two = TwoLinkDrawingText();
  const std::string file = ::testing::TempDir() + "/menu-input.cgm";
  std::ofstream(file) << two;
  std::string green = two;
  green.replace(green.find("FILLCOLR 255 0 0;"), 17, "FILLCOLR 0 255 0;");
  const std::string dropped = ::testing::TempDir() + "/menu-input-green.cgm";
  std::ofstream(dropped) << green;
  Viewer v;
  ASSERT_TRUE(v.Start({file}));
  const TS_Image home = v.Picture();
  ASSERT_EQ(home.width, 800);
  // The link menu's grey face, and the valve's blue, over the picture.
  auto menuFace = [](const TS_Image& p) {
    return BoxWhere(p, kAboveToolBar, [](const uint8_t* c) {
      return c[0] == c[1] && c[1] == c[2] && c[0] > 150 && c[0] < 230;
    });
  };
  auto blue = [](const TS_Image& p, int rows) {
    return BoxWhere(p, rows, [](const uint8_t* c) { return c[2] > 200 && c[0] < 60 && c[1] < 60; });
  };
  auto openMenu = [&](const TS_Image& before) {
    v.Xdo("mousemove --window %W 150 340 click 1");
    TS_Image open = v.PictureWhere([&](const TS_Image& p) { return menuFace(p).Height() >= 3 * 20; });
    EXPECT_GT(open.width, 0) << "the link menu did not open";
    return open.width ? open : before;
  };

  // The wheel turned towards the person by two notches: the menu goes, and
  // the drawing is zoomed in 1.3 times a notch about the pointer (the
  // valve's right edge, right of the pointer, moves out by as much).
  TS_Image open = openMenu(home);
  const Box valve = blue(open, kAboveToolBar);
  ASSERT_GT(valve.right, 600);
  ASSERT_LT(valve.right, 700);
  v.Xdo("mousemove --window %W 600 300 click --repeat 2 --delay 30 5");
  const TS_Image zoomed = v.PictureWhere([&](const TS_Image& p) { return menuFace(p).right < 0; });
  ASSERT_GT(zoomed.width, 0) << "the menu stayed open";
  EXPECT_NEAR(blue(zoomed, kAboveToolBar).right, 600 + (valve.right - 600) * 1.3 * 1.3, 3);

  // The middle button leaves the menu too, and the view stays.
  v.Xdo("key Home");
  const TS_Image back = v.Picture(&zoomed);
  open = openMenu(back);
  v.Xdo("mousemove --window %W 600 300 click 2");
  const TS_Image left = v.PictureWhere([&](const TS_Image& p) { return menuFace(p).right < 0; });
  ASSERT_GT(left.width, 0) << "the menu stayed open";
  EXPECT_EQ(blue(left, kAboveToolBar).right, blue(open, kAboveToolBar).right);

  // A file dropped on the window while the menu is open opens.
  open = openMenu(left);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const xdnd_test::DropAnswer answer = xdnd_test::DropUris(
      other, v.Window(), 600, 300, "file://" + dropped + "\r\n", [] { return true; });
  XCloseDisplay(other);
  EXPECT_TRUE(answer.finished);
  const TS_Image after = v.PictureWhere([](const TS_Image& p) { return CountParts(p).green > 1000; });
  ASSERT_GT(after.width, 0) << "the dropped drawing did not open";
  EXPECT_LT(menuFace(after).right, 0) << "the menu stayed open";
  EXPECT_EQ(CountParts(after).red, 0);

  // A new size while the menu is open: once Escape has closed the menu,
  // the view is drawn again at the new size, its tool bar at the new
  // bottom and the valve larger.
  open = openMenu(after);
  const Box small = blue(open, kAboveToolBar);
  v.Xdo("windowsize %W 1000 700");
  v.Xdo("mousemove --window %W 150 340 key Escape");
  const TS_Image grown = v.PictureWhere([](const TS_Image& p) {
    return p.width == 1000 && p.height == 700 && InkIn(p, 0, 678, 1000, 700).right >= 400;
  });
  ASSERT_GT(grown.width, 0) << "the new size was not applied";
  EXPECT_LT(menuFace(grown).right, 0) << "the menu stayed open";
  EXPECT_GT(blue(grown, 670).Height(), small.Height() * 1.1);
  EXPECT_EQ(v.Quit(), 0);
  std::remove(file.c_str());
  std::remove(dropped.c_str());
}

// The cursor the server shows over the window.
struct ShownCursor {
  int width = 0, height = 0, hotX = -1, hotY = -1;
  std::vector<uint32_t> argb;
};
ShownCursor CursorShown() {
  ShownCursor c;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return c;
  int event = 0, error = 0;
  if (XFixesQueryExtension(d, &event, &error))
    if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
      c.width = image->width;
      c.height = image->height;
      c.hotX = image->xhot;
      c.hotY = image->yhot;
      for (int i = 0; i < image->width * image->height; ++i)
        c.argb.push_back(static_cast<uint32_t>(image->pixels[i] & 0xFFFFFFFFul));
      XFree(image);
    }
  XCloseDisplay(d);
  return c;
}

// Pixels of the shown cursor that differ from picture id (-1: no such
// picture or a cursor of another size).
int CursorMismatch(const ShownCursor& shown, uint32_t id) {
  const PW_CursorPicture* p = PW_CursorPictureOf(id);
  if (!p || shown.width != kPWCursorSize || shown.height != kPWCursorSize ||
      shown.hotX != p->hotX || shown.hotY != p->hotY)
    return -1;
  int wrong = 0;
  for (int y = 0; y < kPWCursorSize; ++y)
    for (int x = 0; x < kPWCursorSize; ++x) {
      bool black = false;
      const bool drawn = PW_CursorPixel(*p, x, y, &black);
      const uint32_t want = !drawn ? 0 : black ? 0xFF000000u : 0xFFFFFFFFu;
      wrong += shown.argb[static_cast<size_t>(y * kPWCursorSize + x)] != want;
    }
  return wrong;
}

// The pointer over the drawing shows the picture of the current tool's
// cursor: the pan tool's at the start, the zoom-in tool's once it is
// chosen on the tool bar, and the zoom-out picture while Shift is held;
// over a part, the pointing hand.
TEST(QorviewWindow, ThePointerShowsTheCursorOfTheCurrentTool) {
  Viewer v;
  ASSERT_TRUE(v.Start({kDrawing}));
  ASSERT_GT(v.Picture().width, 0);
  struct Step {
    const char* xdo;
    uint32_t cursor;
  } const steps[] = {
      // Paper above the parts (over a part the pointing hand shows).
      {"mousemove --window %W 400 150 mousemove --window %W 401 150", 9001},
      {"mousemove --window %W 68 589 click 1 mousemove --window %W 400 150 "
       "mousemove --window %W 401 150",
       9002},
      {"keydown shift mousemove --window %W 400 150 mousemove --window %W 401 151", 9003},
      {"mousemove --window %W 600 300", 9000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.xdo);
    v.Xdo(step.xdo);
    int mismatch = -1;
    for (int i = 0; i < 50 && mismatch != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      mismatch = CursorMismatch(CursorShown(), step.cursor);
    }
    EXPECT_EQ(mismatch, 0) << "the cursor is not picture " << step.cursor;
  }
  v.Xdo("keyup shift");
  EXPECT_EQ(v.Quit(), 0);
}

// The files in a folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error))
    names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The PDF that came into the folder beside `before`, once a reader takes it
// whole (its page count; 0 when none came within 60 s).
int NewPdfPages(const std::filesystem::path& folder, const std::vector<std::string>& before,
                std::string* pdf) {
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const std::string& name : FilesIn(folder)) {
      if (std::find(before.begin(), before.end(), name) != before.end()) continue;
      const TS_RunResult info = TS_Run("pdfinfo " + TS_Quote(name));
      const size_t at = info.out.find("Pages:");
      if (info.exit != 0 || at == std::string::npos) continue;
      *pdf = name;
      return std::atoi(info.out.c_str() + at + 6);
    }
  }
  return 0;
}

// The colour of a printed page's picture, as poppler draws it: 'r', 'g' or
// 'b' when most of its coloured pixels are of that one, else '?'.
char PageColour(const std::string& pdf, int page) {
  const std::string png = ::testing::TempDir() + "/page-" + std::to_string(getpid());
  const TS_RunResult r = TS_Run("pdftoppm -r 20 -png -singlefile -f " + std::to_string(page) +
                                " -l " + std::to_string(page) + " " + TS_Quote(pdf) + " " +
                                TS_Quote(png));
  TS_Image p;
  if (r.exit != 0 || !TS_ReadPng(png + ".png", 3, &p)) return '?';
  std::remove((png + ".png").c_str());
  int n[3] = {};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* c = p.at(x, y);
      for (int k = 0; k < 3; ++k)
        n[k] += c[k] > 200 && c[(k + 1) % 3] < 60 && c[(k + 2) % 3] < 60;
    }
  const int best = static_cast<int>(std::max_element(n, n + 3) - n);
  return n[best] > 20 && n[best] > 10 * (n[0] + n[1] + n[2] - n[best]) ? "rgb"[best] : '?';
}

// A TIFF of three pages (red, green, blue) gets the print menu at the right
// button: "Print all pages...", a separator and one entry per page. A page
// chosen is shown, and then printed alone; "Print all pages..." prints the
// three, one a sheet, in order. The engine prints to PDF files in a folder
// (its printer's configuration), read back with poppler. Pages print
// fitted as the page area is, each picture at its size in the middle.
TEST(QorviewWindow, AMultiPageTiffOffersItsPagesInThePrintMenu) {
  PrivateSession session("pages");
  const std::filesystem::path out = session.folder / "printed";
  std::filesystem::create_directories(out);
  std::ofstream(session.config / "printer.txt") << "sink: pdf\noutput: " << out.string() << "\n";
  const std::string tiff = (session.folder / "pages.tif").string();
  std::string pages;
  int number = 0;
  for (const char* colour : {"red", "rgb:00/ff/00", "blue"}) {
    const std::string page = (session.folder / ("page" + std::to_string(++number))).string() + ".tif";
    ASSERT_EQ(TS_Run(std::string("ppmmake ") + colour + " 200 150 | pnmtotiff > " + TS_Quote(page)).exit,
              0)
        << "netpbm's ppmmake and pnmtotiff are needed";
    pages += " " + TS_Quote(page);
  }
  ASSERT_EQ(TS_Run("tiffcp" + pages + " " + TS_Quote(tiff)).exit, 0) << "tiffcp is needed";

  Viewer v;
  ASSERT_TRUE(v.Start({tiff}, session.Env()));
  const TS_Image first = v.Picture();
  ASSERT_EQ(first.width, 800);
  // The first page alone is shown.
  EXPECT_GT(CountParts(first).red, 10000);
  EXPECT_EQ(CountParts(first).green + CountParts(first).blue, 0);

  // The menu at the right button: its entries of 19 pixels and the
  // separator of 9 in a frame of 3.
  v.Xdo("mousemove --window %W 400 300 click 3");
  const TS_Image open = v.Picture(&first);
  ASSERT_GT(open.width, 0);
  const Box menu = DifferingBox(open, first);
  EXPECT_NEAR(menu.left, 400, 3);
  EXPECT_NEAR(menu.top, 300, 3);
  EXPECT_NEAR(menu.Height(), 2 * 3 + 4 * 19 + 9, 3);
  const int entry2 = menu.top + 3 + 19 + 9 + 19 + 9;
  v.Xdo("mousemove --window %W " + std::to_string(menu.left + 20) + " " + std::to_string(entry2) +
        " click 1");
  const TS_Image second =
      v.PictureWhere([](const TS_Image& p) { return CountParts(p).green > 10000; });
  ASSERT_GT(second.width, 0) << "the second page is not shown";
  EXPECT_GT(CountParts(second).green, 10000);
  EXPECT_EQ(CountParts(second).red + CountParts(second).blue, 0);

  // Printed now, the sheet holds the page shown.
  std::vector<std::string> before = FilesIn(out);
  v.Xdo("mousemove --window %W 400 300 key ctrl+p");
  std::string pdf;
  EXPECT_EQ(NewPdfPages(out, before, &pdf), 1);
  EXPECT_EQ(PageColour(pdf, 1), 'g');

  // "Print all pages...": a sheet a page, in order.
  before = FilesIn(out);
  v.Xdo("mousemove --window %W 400 300 click 3");
  const TS_Image again = v.Picture(&second);
  ASSERT_GT(again.width, 0);
  v.Xdo("mousemove --window %W " + std::to_string(menu.left + 20) + " " +
        std::to_string(menu.top + 3 + 9) + " click 1");
  ASSERT_EQ(NewPdfPages(out, before, &pdf), 3);
  EXPECT_EQ(PageColour(pdf, 1), 'r');
  EXPECT_EQ(PageColour(pdf, 2), 'g');
  EXPECT_EQ(PageColour(pdf, 3), 'b');
  EXPECT_EQ(v.Quit(), 0);
}

}  // namespace qorview_window_test
