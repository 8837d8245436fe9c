// The scroll bars of a real document window: placement, layout after a
// resize, the content Rect, and tracking that moves the bar and scrolls the
// window's pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/pscrollbar.h"
#include "qor_common/osshell/osscrollbar.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// Runs the scroll bar calls against a real document window inside a started application and checks
// what they leave behind. The suite starts the application once, while each test gets a fresh
// document window that is disposed afterwards, so bar positions and ranges don't pass from test to
// test. The bars are found through the window's record, whose content Rect and scales are what
// layout and tracking work with. Placement is checked in the parent's client coordinates, and
// scrolling by marking the window's pixels and seeing where they went. The last test sends
// messages to the window instead of calling the tracking directly.
class DocScrollBars : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The run folder is the test program's private one (testsupport).
    AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    OS_InstallWindowSurfaces();
  }
  static void TearDownTestSuite() {
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
  }
  void SetUp() override {
    ASSERT_EQ(Win_NewWindow(&doc_, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
  }
  void TearDown() override { Win_DisposeWindow(doc_); }

  // Document windows come with their bars; some cases need a window without.
  void DropBars() {
    // Zeroing each slot after destroying its bar leaves the record naming no dead window, so the
    // next fit sees a document without bars.
    WindowRecord* rec = Win_GetWindowRecord(doc_);
    for (WindowRef& bar : rec->scroll) {
      if (bar) PW_DestroyWindow(bar);
      bar = 0;
    }
  }
  // Replaces the bars the window was created with, since a new bar of a type takes the old one's
  // slot. The loop relies on the three type values being consecutive. A failed ASSERT leaves only
  // this helper, not the test that called it.
  void MakeBars() {
    for (int type = SCROLL_BAR_HORIZONTAL; type <= SCROLL_SIZE_GRIP; ++type)
      ASSERT_EQ(Scroll_NewBar(doc_, nullptr, type), 0);
    Scroll_Layout(doc_);
  }
  Rect Client() const {
    Rect c{};
    PW_GetClientRect(doc_, &c);
    return c;
  }
  // Only the top-left corner is converted to the parent's client coordinates; the size is added
  // back from the screen Rect. Mind the orders: a Point is x, y but a Rect is top, left, bottom,
  // right. A child at screen (110, 220) in a parent whose client area starts at (100, 200) gets
  // left 10, top 20.
  static Rect ChildRect(WindowRef child) {
    Rect r{};
    PW_GetWindowRect(child, &r);
    Point tl{r.left, r.top};
    PW_ScreenToClient(PW_GetParent(child), &tl);
    return Rect{tl.y, tl.x, tl.y + (r.bottom - r.top), tl.x + (r.right - r.left)};
  }
  WindowRef doc_ = 0;
};

void ExpectRect(const Rect& got, const Rect& want) {
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.bottom, want.bottom);
  EXPECT_EQ(got.right, want.right);
}

TEST_F(DocScrollBars, BarsArePlacedByTypeAndFollowResizes) {
  int32_t h = 0, w = 0;
  Scroll_GetMetrics(&h, &w);
  EXPECT_EQ(h, 17);
  EXPECT_EQ(w, 17);
  Rect c = Client();
  struct Case {
    int type;
    Rect want;
    bool visible;
  };
  // The horizontal bar ends at c.right - w and the vertical one at c.bottom - h, which leaves the
  // corner to the grip. New scroll bars start hidden; the grip is visible at once.
  const Case cases[] = {
      {SCROLL_BAR_HORIZONTAL, {c.bottom - h, c.left, c.bottom, c.right - w}, false},
      {SCROLL_BAR_VERTICAL, {c.top, c.right - w, c.bottom - h, c.right}, false},
      {SCROLL_SIZE_GRIP, {c.bottom - h, c.right - w, c.bottom, c.right}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    WindowRef bar = 0;
    ASSERT_EQ(Scroll_NewBar(doc_, &bar, k.type), 0);
    EXPECT_TRUE(PS_IsScrollBar(bar));
    EXPECT_EQ(Win_GetScrollControl(doc_, k.type), bar);
    ExpectRect(ChildRect(bar), k.want);
    EXPECT_EQ((PW_GetStyle(bar) & PWS_VISIBLE) != 0, k.visible);
  }
  Scroll_FitPort(doc_);
  // The strips are cut from the content although both bars are still hidden, so showing a bar
  // later covers no content.
  ExpectRect(Win_GetContentRect(doc_), Rect{c.top, c.left, c.bottom - h, c.right - w});

  // A new bar of a type replaces the old one.
  WindowRef old = Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL), bar = 0;
  ASSERT_EQ(Scroll_NewBar(doc_, &bar, SCROLL_BAR_HORIZONTAL), 0);
  EXPECT_FALSE(PW_IsWindow(old));
  EXPECT_EQ(Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL), bar);

  // Refused: other types, windows without a record.
  bar = 99;
  EXPECT_EQ(Scroll_NewBar(doc_, &bar, 0), kErrBadHandle);
  // The 99 put in beforehand proves that a refused call still writes 0 to the out parameter.
  EXPECT_EQ(bar, 0u);
  EXPECT_EQ(Scroll_NewBar(doc_, &bar, 4), kErrBadHandle);
  EXPECT_EQ(Scroll_NewBar(0, &bar, SCROLL_BAR_HORIZONTAL), kErrBadHandle);

  // After a resize: the horizontal bar keeps its x, the vertical bar its y,
  // the grip its size in the new corner.
  Scroll_MoveBar(Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL), 40, 0);
  Scroll_MoveBar(Win_GetScrollControl(doc_, SCROLL_BAR_VERTICAL), 0, 30);
  Win_SizeWindow(doc_, 400, 300);
  Scroll_Layout(doc_);
  // The client Rect read before the resize is stale, and every expected place below is measured
  // from the new edges.
  c = Client();
  // Keeping x = 40 while the right end stays at c.right - w means the bar changes its length; its
  // y is taken from the new bottom edge, whatever the earlier move set.
  ExpectRect(ChildRect(Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL)),
             Rect{c.bottom - h, 40, c.bottom, c.right - w});
  ExpectRect(ChildRect(Win_GetScrollControl(doc_, SCROLL_BAR_VERTICAL)),
             Rect{30, c.right - w, c.bottom - h, c.right});
  ExpectRect(ChildRect(Win_GetScrollControl(doc_, SCROLL_SIZE_GRIP)),
             Rect{c.bottom - h, c.right - w, c.bottom, c.right});
  ExpectRect(Win_GetContentRect(doc_), Rect{c.top, c.left, c.bottom - h, c.right - w});

  // A window smaller than the bars: no negative sizes, an empty content.
  Win_SizeWindow(doc_, 30, 40);
  Scroll_Layout(doc_);
  // The bar still starts at x = 40 from the move above. Even with 30 pixels of client width, 30 -
  // 17 - 40 gives -27, which has to end as a width of 0.
  Rect hr = ChildRect(Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL));
  EXPECT_EQ(hr.right - hr.left, 0);
  Rect content = Win_GetContentRect(doc_);
  EXPECT_GE(content.bottom, content.top);
  EXPECT_GE(content.right, content.left);

  // Scroll_SizeBar keeps the place.
  WindowRef vbar = Win_GetScrollControl(doc_, SCROLL_BAR_VERTICAL);
  Rect before = ChildRect(vbar);
  // Width comes before height here, so 17 and 50 reach the right and bottom edges respectively.
  Scroll_SizeBar(vbar, 17, 50);
  ExpectRect(ChildRect(vbar), Rect{before.top, before.left, before.top + 50, before.left + 17});
}

// Makes no bar and calls no layout itself: creating the document window must already have done
// both, content Rect included.
TEST_F(DocScrollBars, NewDocumentWindowHasItsBarsLaidOut) {
  for (int type = SCROLL_BAR_HORIZONTAL; type <= SCROLL_SIZE_GRIP; ++type)
    EXPECT_TRUE(PS_IsScrollBar(Win_GetScrollControl(doc_, type))) << type;
  const Rect c = Client();
  const Rect content = Win_GetContentRect(doc_);
  EXPECT_EQ(content.bottom, c.bottom - PS_GetSystemMetrics(PSM_CYHSCROLL));
  EXPECT_EQ(content.right, c.right - PS_GetSystemMetrics(PSM_CXVSCROLL));
}

TEST_F(DocScrollBars, ContentWithoutBarsIsTheClientArea) {
  DropBars();
  Scroll_FitPort(doc_);
  ExpectRect(Win_GetContentRect(doc_), Client());
  // With the grip as the only control, neither edge loses a strip, so the content must still equal
  // the whole client area.
  ASSERT_EQ(Scroll_NewBar(doc_, nullptr, SCROLL_SIZE_GRIP), 0);
  Scroll_Layout(doc_);
  ExpectRect(Win_GetContentRect(doc_), Client());  // the grip takes no strip
}

// Fills the window's pixels so that each names its place.
void FillPlaces(PG_Surface* s) {
  // Each pixel holds y * 1000 + x, so x = 60, y = 70 holds 70060. The values are unique only up to
  // a width of 1000, and the surface must have 4 bytes per pixel. Rows are stepped by rowBytes,
  // which may exceed the width in bytes.
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x)
      reinterpret_cast<uint32_t*>(s->bits + y * s->rowBytes)[x] = static_cast<uint32_t>(y * 1000 + x);
}
uint32_t Place(const PG_Surface* s, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(s->bits + y * s->rowBytes)[x];
}

TEST_F(DocScrollBars, TrackMovesTheBarAndScrollsTheContent) {
  MakeBars();
  WindowRef hbar = Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL);
  WindowRef vbar = Win_GetScrollControl(doc_, SCROLL_BAR_VERTICAL);
  Point origin{};
  PG_Surface* s = OS_GetWindowSurface(doc_, &origin);
  ASSERT_NE(s, nullptr);
  // The probe is at row 70 and the largest upward shift is 45, so its pixel comes from row 115,
  // which has to lie inside the content.
  ASSERT_GE(Win_GetContentRect(doc_).bottom, 130);

  const uintptr_t kTop = 6, kEnd = 8;
  struct Case {
    const char* what;
    bool vertical;
    int32_t min, max;
    uint32_t page;
    int32_t start;
    float scale;
    uintptr_t code;
    bool taken;
    int32_t pos;
    int32_t shift;  // pixels the content moves along the bar's axis
  };
  // The line steps fit a hundredth of the range in whole numbers (1000 gives 10, 99 gives 0) and
  // the page steps a quarter of it. The pixel shift is the distance really moved times the scale,
  // with the opposite sign: from 995 a line down stops at 1000 and shifts by -5. With a page of
  // 100 the last position is 1000 - 100 + 1 = 901, and 901 * 0.05 rounds to 45. Half pixels round
  // away from zero both ways, 4.5 to 5, so scrolling there and back returns the content to its
  // place.
  const Case cases[] = {
      {"0..99: a line step of 0", true, 0, 99, 0, 0, 1.0f, PSB_LINEDOWN, true, 0, 0},
      {"0..1000: line down 10", true, 0, 1000, 0, 0, 1.0f, PSB_LINEDOWN, true, 10, -10},
      {"line up 10", true, 0, 1000, 0, 20, 1.0f, PSB_LINEUP, true, 10, 10},
      {"page down 250", true, 0, 1000, 0, 0, 0.1f, PSB_PAGEDOWN, true, 250, -25},
      {"page up 250", true, 0, 1000, 0, 250, 0.1f, PSB_PAGEUP, true, 0, 25},
      {"line down clamped at the end", true, 0, 1000, 0, 995, 1.0f, PSB_LINEDOWN, true, 1000, -5},
      {"line up clamped at the start", true, 0, 1000, 0, 3, 1.0f, PSB_LINEUP, true, 0, 3},
      {"thumb to where it is", true, 0, 1000, 0, 300, 1.0f, PS_MakeScrollCode(PSB_THUMBTRACK, 300),
       true, 300, 0},
      {"thumb position", true, 0, 1000, 0, 0, 1.0f, PS_MakeScrollCode(PSB_THUMBPOSITION, 40), true,
       40, -40},
      {"scale 2: 10 units, 20 pixels", true, 0, 1000, 0, 0, 2.0f,
       PS_MakeScrollCode(PSB_THUMBTRACK, 10), true, 10, -20},
      {"the page stops the bar short", true, 0, 1000, 100, 0, 0.05f,
       PS_MakeScrollCode(PSB_THUMBPOSITION, 1000), true, 901, -45},
      {"top is not taken", true, 0, 1000, 0, 500, 1.0f, kTop, false, 500, 0},
      {"end scroll is not taken", true, 0, 1000, 0, 500, 1.0f, kEnd, false, 500, 0},
      {"horizontal, half a pixel rounds away", false, 0, 1000, 0, 0, 1.5f,
       PS_MakeScrollCode(PSB_THUMBPOSITION, 3), true, 3, -5},
      {"horizontal back", false, 0, 1000, 0, 3, 1.5f, PS_MakeScrollCode(PSB_THUMBPOSITION, 0), true,
       0, 5},
  };
  const Point probe{60, 70};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WindowRef bar = k.vertical ? vbar : hbar;
    // The range goes in before the position, so that the start is judged by this row's limits and
    // not by those of the row before.
    ASSERT_TRUE(Scroll_SetRange(bar, k.min, k.max, k.page));
    ASSERT_EQ(Scroll_SetPos(bar, k.start), k.start);
    WindowRecord* rec = Win_GetWindowRecord(doc_);
    ASSERT_NE(rec, nullptr);
    // All rows share one record. Resetting both scales keeps a former row's scale from staying on
    // the axis this row doesn't test.
    rec->scaleH = rec->scaleV = 1.0f;
    (k.vertical ? rec->scaleV : rec->scaleH) = k.scale;
    // The previous row moved the pixels and left an invalid strip. Refilling and validating make
    // sure that what is read below comes from this row's tracking alone.
    FillPlaces(s);
    PW_ValidateWindow(doc_);

    EXPECT_EQ(Scroll_Track(doc_, bar, k.vertical ? PWM_VSCROLL : PWM_HSCROLL, k.code), k.taken);
    EXPECT_EQ(Scroll_GetPos(bar), k.pos);
    int32_t dx = k.vertical ? 0 : k.shift, dy = k.vertical ? k.shift : 0;
    // A pixel that moved by (dx, dy) came from the probe minus that shift. For a line down of 10,
    // dy is -10 and the probe shows row 80, the value 80060.
    EXPECT_EQ(Place(s, probe.x + origin.x, probe.y + origin.y),
              static_cast<uint32_t>((probe.y - dy) * 1000 + probe.x - dx));
    Rect invalid{};
    bool any = PW_GetUpdateRect(doc_, &invalid);
    EXPECT_EQ(any, k.shift != 0);
    if (any) {
      Rect content = Win_GetContentRect(doc_);
      // Only the strip uncovered by the scroll may need repainting: as thick as the shift, and not
      // reaching into the bars' area.
      EXPECT_EQ(k.vertical ? invalid.bottom - invalid.top : invalid.right - invalid.left,
                std::abs(k.shift));
      EXPECT_TRUE(invalid.top >= content.top && invalid.bottom <= content.bottom &&
                  invalid.left >= content.left && invalid.right <= content.right);
    }
  }

  // Taken without doing anything: no bar, another message, a window that is
  // no scroll bar.
  Scroll_SetPos(vbar, 0);
  // True means the message needs no further handling, not that something moved, so the position is
  // checked separately.
  EXPECT_TRUE(Scroll_Track(doc_, 0, PWM_VSCROLL, PSB_LINEDOWN));
  EXPECT_TRUE(Scroll_Track(doc_, vbar, PWM_COMMAND, PSB_LINEDOWN));
  EXPECT_TRUE(Scroll_Track(doc_, doc_, PWM_VSCROLL, PSB_LINEDOWN));
  EXPECT_EQ(Scroll_GetPos(vbar), 0);
  EXPECT_EQ(Scroll_GetPos(0), 0);
}

TEST_F(DocScrollBars, ThumbDragsBeyondSixteenBits) {
  MakeBars();
  WindowRef hbar = Win_GetScrollControl(doc_, SCROLL_BAR_HORIZONTAL);
  // The range must go past 65535, the most a scroll message's position can hold. A page of 0 keeps
  // the very end, 200000, reachable.
  ASSERT_TRUE(Scroll_SetRange(hbar, 0, 200000, 0));
  // Press on the thumb (just after the left arrow) and drag past the end.
  PW_SendMessage(hbar, PWM_LBUTTONDOWN, 1, PW_MakeLParam(20, 8));
  PW_SendMessage(hbar, PWM_MOUSEMOVE, 1, PW_MakeLParam(1000, 8));
  // The code can carry only 200000 & 0xFFFF = 3392. While the thumb is held, tracking has to use
  // the bar's own full position instead.
  EXPECT_TRUE(Scroll_Track(doc_, hbar, PWM_HSCROLL, PS_MakeScrollCode(PSB_THUMBTRACK, 200000)));
  EXPECT_EQ(Scroll_GetPos(hbar), 200000);
  // Ends the drag; the check that follows depends on no thumb being held.
  PW_SendMessage(hbar, PWM_LBUTTONUP, 0, PW_MakeLParam(1000, 8));

  // Without a drag the message's 16 bits are all there is.
  Scroll_SetPos(hbar, 0);
  EXPECT_TRUE(Scroll_Track(doc_, hbar, PWM_HSCROLL, PS_MakeScrollCode(PSB_THUMBTRACK, 200000)));
  EXPECT_EQ(Scroll_GetPos(hbar), 200000 & 0xFFFF);

  // Users' range rules: min above max is refused, the page disables.
  EXPECT_FALSE(Scroll_SetRange(hbar, 10, 5, 0));
  EXPECT_FALSE(Scroll_SetRange(doc_, 0, 10, 0));
  // A page of 11 covers all eleven positions from 0 to 10, so the call succeeds but nothing is
  // left to scroll.
  EXPECT_TRUE(Scroll_SetRange(hbar, 0, 10, 11));
  EXPECT_FALSE(PS_IsScrollBarEnabled(hbar));
  Scroll_ShowBar(hbar, true);
  EXPECT_NE(PW_GetStyle(hbar) & PWS_VISIBLE, 0u);
}

}  // namespace

namespace {

// Lives outside the test because the handler is a lambda without captures and can't reach a local
// counter.
int gScrollEvents = 0;

// A scroll message from a bar reaches the document window's procedure, which
// moves the bar and tells the application with EVT_SCROLL.
TEST_F(DocScrollBars, ScrollMessageBecomesAScrollEvent) {
  AppProcs procs{[] { return 0; }, [] {}, [](EventRecord* e) {
                   if (e->what == EVT_SCROLL) ++gScrollEvents;
                   return false;
                 },
                 nullptr};
  OS_SetAppProcs(&procs);
  gScrollEvents = 0;
  WindowRef vbar = Win_GetScrollControl(doc_, SCROLL_BAR_VERTICAL);
  ASSERT_TRUE(Scroll_SetRange(vbar, 0, 1000, 0));
  // The message carries the scroll code in wParam and the bar in lParam. The handler's false
  // answer doesn't hold the bar back: it still moves one line step, 1000 / 100 = 10.
  PW_SendMessage(doc_, PWM_VSCROLL, PSB_LINEDOWN, static_cast<intptr_t>(vbar));
  EXPECT_EQ(Scroll_GetPos(vbar), 10);
  EXPECT_EQ(gScrollEvents, 1);
  PW_SendMessage(doc_, PWM_VSCROLL, 0xFFFF, static_cast<intptr_t>(vbar));  // no scroll code
  // Still 1 from the first message: a code that tracking doesn't take makes no event.
  EXPECT_EQ(gScrollEvents, 1);
}

}  // namespace
