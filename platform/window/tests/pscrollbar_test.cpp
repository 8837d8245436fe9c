// Scroll-bar controls on real windows: scroll information, creation sizes,
// mouse input and the messages it sends, and moving a window's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/pgdisurface.h"
#include "platform/window/pscrollbar.h"
#include "platform/window/pwindow.h"

namespace {

struct ScrollSeen {
  uint32_t message;
  uint32_t code;
  int32_t pos;  // high word, as sent
  PW_Window bar;
};
std::vector<ScrollSeen> gScrolls;

intptr_t ParentProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg == PWM_HSCROLL || msg == PWM_VSCROLL)
    gScrolls.push_back({msg, static_cast<uint32_t>(wp & 0xFFFF),
                        static_cast<int32_t>((wp >> 16) & 0xFFFF), static_cast<PW_Window>(lp)});
  return PW_DefWindowProc(w, msg, wp, lp);
}

// One test surface standing for the window system's pixels of gSurfaceOwner.
PG_Surface* gSurface = nullptr;
PW_Window gSurfaceOwner = 0;
PG_Surface* LookupSurface(uint32_t window, Point* origin) {
  if (origin) *origin = Point{0, 0};
  return window == gSurfaceOwner ? gSurface : nullptr;
}

class ScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = [] {
      // The run folder is the test program's private one (testsupport).
      PW_ClassInfo info{"ScrollParent", ParentProc, 0, nullptr};
      return PW_RegisterClass(&info);
    }();
    ASSERT_TRUE(once);
    PW_CreateInfo ci{};
    ci.className = "ScrollParent";
    ci.style = PWS_POPUP | PWS_VISIBLE;
    ci.rect = Rect{0, 0, 200, 300};
    parent_ = PW_CreateWindow(&ci);
    ASSERT_NE(parent_, 0u);
    gScrolls.clear();
  }
  void TearDown() override {
    PW_ResetThread();
    PG_SetWindowSurfaceProc(nullptr);
    PG_DisposeSurface(gSurface);
    gSurface = nullptr;
    gSurfaceOwner = 0;
  }
  static Rect ChildRect(PW_Window child) {
    Rect r{};
    PW_GetWindowRect(child, &r);
    Point tl{r.left, r.top};
    PW_ScreenToClient(PW_GetParent(child), &tl);
    return Rect{tl.y, tl.x, tl.y + (r.bottom - r.top), tl.x + (r.right - r.left)};
  }
  static int32_t Set(PW_Window bar, uint32_t mask, int32_t min, int32_t max, uint32_t page,
                     int32_t pos) {
    PS_ScrollInfo info{mask, min, max, page, pos, 0};
    return PS_SetScrollInfo(bar, &info, false);
  }
  static void Click(PW_Window bar, uint32_t msg, int x, int y) {
    PW_SendMessage(bar, msg, msg == PWM_LBUTTONUP ? 0 : 1, PW_MakeLParam(x, y));
  }
  PW_Window parent_ = 0;
};

void ExpectRect(const Rect& got, const Rect& want) {
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.bottom, want.bottom);
  EXPECT_EQ(got.right, want.right);
}

TEST_F(ScrollBarTest, ScrollInfoIsClampedToRangeAndPage) {
  PW_Window bar = PS_CreateScrollBar(parent_, PSBS_HORZ, Rect{183, 0, 200, 283}, 7);
  ASSERT_TRUE(PS_IsScrollBar(bar));
  EXPECT_EQ(PW_GetId(bar), 7);
  EXPECT_EQ(PW_GetUserData(bar), 0);  // the slot stays the owner's

  struct Case {
    const char* what;
    uint32_t mask;
    int32_t min, max;
    uint32_t page;
    int32_t pos;
    int32_t wantMin, wantMax;
    uint32_t wantPage;
    int32_t wantPos;
    bool wantEnabled;
  };
  const Case cases[] = {
      {"position inside", PSIF_ALL, 0, 1000, 0, 500, 0, 1000, 0, 500, true},
      {"past the end", PSIF_POS, 0, 0, 0, 5000, 0, 1000, 0, 1000, true},
      {"page limits the end", PSIF_RANGE | PSIF_PAGE | PSIF_POS, 0, 99, 10, 200, 0, 99, 10, 90,
       true},
      {"below a negative start", PSIF_RANGE | PSIF_POS, -50, 50, 0, -100, -50, 50, 10, -50, true},
      {"min above max keeps the range", PSIF_RANGE, 30, 20, 0, 0, -50, 50, 10, -50, true},
      {"page cut to the span, disabled", PSIF_RANGE | PSIF_PAGE | PSIF_DISABLENOSCROLL, 0, 9, 50,
       0, 0, 9, 10, 0, false},
      {"enabled again", PSIF_RANGE | PSIF_DISABLENOSCROLL, 0, 100, 0, 0, 0, 100, 10, 0, true},
      {"position set", PSIF_POS, 0, 0, 0, 80, 0, 100, 10, 80, true},
      {"range shrinks under the position", PSIF_RANGE, 0, 40, 0, 0, 0, 40, 10, 31, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set(bar, c.mask, c.min, c.max, c.page, c.pos), c.wantPos);
    PS_ScrollInfo info{PSIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(PS_GetScrollInfo(bar, &info));
    EXPECT_EQ(info.min, c.wantMin);
    EXPECT_EQ(info.max, c.wantMax);
    EXPECT_EQ(info.page, c.wantPage);
    EXPECT_EQ(info.pos, c.wantPos);
    EXPECT_EQ(info.trackPos, c.wantPos);  // no drag: the position
    EXPECT_EQ(PS_IsScrollBarEnabled(bar), c.wantEnabled);
  }

  // Only what the mask names is filled; other windows are no scroll bars.
  PS_ScrollInfo info{PSIF_POS, 111, 222, 333, 0, 444};
  ASSERT_TRUE(PS_GetScrollInfo(bar, &info));
  EXPECT_EQ(info.min, 111);
  EXPECT_EQ(info.trackPos, 444);
  EXPECT_FALSE(PS_GetScrollInfo(parent_, &info));
  EXPECT_EQ(Set(parent_, PSIF_POS, 0, 0, 0, 5), 0);
  EXPECT_FALSE(PS_ShowScrollBar(parent_, true));
  PW_DestroyWindow(bar);
  EXPECT_FALSE(PS_IsScrollBar(bar));
}

TEST_F(ScrollBarTest, AlignmentStylesTakeTheSystemSize) {
  EXPECT_EQ(PS_GetSystemMetrics(PSM_CXVSCROLL), 17);
  EXPECT_EQ(PS_GetSystemMetrics(PSM_CYHSCROLL), 17);
  EXPECT_EQ(PS_GetSystemMetrics(1), 0);
  const Rect area{10, 20, 110, 220};
  struct Case {
    uint32_t style;
    Rect want;
  };
  const Case cases[] = {
      {PSBS_SIZEGRIP | PSBS_SIZEBOXBOTTOMRIGHTALIGN, {93, 203, 110, 220}},
      {PSBS_SIZEBOX | PSBS_SIZEBOXTOPLEFTALIGN, {10, 20, 27, 37}},
      {PSBS_SIZEGRIP, area},
      {PSBS_VERT | PSBS_RIGHTALIGN, {10, 203, 110, 220}},
      {PSBS_VERT | PSBS_LEFTALIGN, {10, 20, 110, 37}},
      {PSBS_HORZ | PSBS_BOTTOMALIGN, {93, 20, 110, 220}},
      {PSBS_HORZ | PSBS_TOPALIGN, {10, 20, 27, 220}},
      {PSBS_HORZ, area},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    PW_Window bar = PS_CreateScrollBar(parent_, c.style, area, 0);
    ASSERT_NE(bar, 0u);
    ExpectRect(ChildRect(bar), c.want);
  }
  // A bar into a rectangle smaller than its thickness has no negative size.
  PW_Window tiny = PS_CreateScrollBar(parent_, PSBS_VERT | PSBS_LEFTALIGN, Rect{0, 0, 5, 5}, 0);
  ExpectRect(ChildRect(tiny), Rect{0, 0, 5, 17});
  EXPECT_EQ(PS_CreateScrollBar(0, PSBS_HORZ, area, 0), 0u);
  EXPECT_EQ(PS_CreateScrollBar(0x7FFFFFF0u, PSBS_HORZ, area, 0), 0u);

  PW_SetScreen(1920, 1080, 192);
  EXPECT_EQ(PS_GetSystemMetrics(PSM_CXVSCROLL), 34);
  PW_SetScreen(1920, 1080, 96);
}

TEST_F(ScrollBarTest, MouseSendsScrollCodesToTheParent) {
  // 217 pixels long: arrows of 17, a track of 183; range 0..100.
  PW_Window bar = PS_CreateScrollBar(parent_, PSBS_HORZ | PWS_VISIBLE, Rect{0, 0, 17, 217}, 0);
  Set(bar, PSIF_RANGE | PSIF_POS, 0, 100, 0, 0);

  Click(bar, PWM_LBUTTONDOWN, 5, 8);
  Click(bar, PWM_LBUTTONUP, 5, 8);
  Click(bar, PWM_LBUTTONDOWN, 210, 8);
  Click(bar, PWM_LBUTTONUP, 210, 8);
  Click(bar, PWM_LBUTTONDOWN, 120, 8);  // right of the thumb at the start
  Click(bar, PWM_LBUTTONUP, 120, 8);
  ASSERT_EQ(gScrolls.size(), 6u);
  const uint32_t want[] = {PSB_LINEUP,   PSB_ENDSCROLL, PSB_LINEDOWN,
                           PSB_ENDSCROLL, PSB_PAGEDOWN, PSB_ENDSCROLL};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(gScrolls[i].message, PWM_HSCROLL);
    EXPECT_EQ(gScrolls[i].code, want[i]);
    EXPECT_EQ(gScrolls[i].bar, bar);
  }
  // The bar never moves by itself: the parent decides.
  PS_ScrollInfo info{PSIF_POS, 0, 0, 0, 0, 0};
  PS_GetScrollInfo(bar, &info);
  EXPECT_EQ(info.pos, 0);

  // A drag of the thumb (17 pixels, 166 pixels of room) to the far end.
  gScrolls.clear();
  Click(bar, PWM_LBUTTONDOWN, 20, 8);
  Click(bar, PWM_MOUSEMOVE, 20 + 83, 8);
  info.mask = PSIF_TRACKPOS | PSIF_POS;
  PS_GetScrollInfo(bar, &info);
  EXPECT_EQ(info.trackPos, 50);
  EXPECT_EQ(info.pos, 0);
  Click(bar, PWM_MOUSEMOVE, 400, 8);  // beyond the end: the end
  Click(bar, PWM_MOUSEMOVE, 401, 8);  // no change: nothing sent
  Click(bar, PWM_LBUTTONUP, 401, 8);
  ASSERT_EQ(gScrolls.size(), 4u);
  EXPECT_EQ(gScrolls[0].code, PSB_THUMBTRACK);
  EXPECT_EQ(gScrolls[0].pos, 50);
  EXPECT_EQ(gScrolls[1].code, PSB_THUMBTRACK);
  EXPECT_EQ(gScrolls[1].pos, 100);
  EXPECT_EQ(gScrolls[2].code, PSB_THUMBPOSITION);
  EXPECT_EQ(gScrolls[2].pos, 100);
  EXPECT_EQ(gScrolls[3].code, PSB_ENDSCROLL);
  PS_GetScrollInfo(bar, &info);
  EXPECT_EQ(info.trackPos, info.pos);  // the drag is over

  // Disabled bars and size boxes take no input; a vertical bar sends
  // PWM_VSCROLL.
  gScrolls.clear();
  Set(bar, PSIF_RANGE | PSIF_PAGE | PSIF_DISABLENOSCROLL, 0, 10, 20, 0);
  Click(bar, PWM_LBUTTONDOWN, 5, 8);
  Click(bar, PWM_LBUTTONUP, 5, 8);
  PW_Window grip = PS_CreateScrollBar(parent_, PSBS_SIZEGRIP, Rect{0, 0, 17, 17}, 0);
  Click(grip, PWM_LBUTTONDOWN, 5, 5);
  Click(grip, PWM_LBUTTONUP, 5, 5);
  EXPECT_TRUE(gScrolls.empty());
  PW_Window vbar = PS_CreateScrollBar(parent_, PSBS_VERT, Rect{0, 0, 100, 17}, 0);
  Set(vbar, PSIF_RANGE, 0, 10, 0, 0);
  Click(vbar, PWM_LBUTTONDOWN, 8, 95);
  ASSERT_EQ(gScrolls.size(), 1u);
  EXPECT_EQ(gScrolls[0].message, PWM_VSCROLL);
  EXPECT_EQ(gScrolls[0].code, PSB_LINEDOWN);
}

// Fills the test surface so that every pixel names its place.
void FillPlaces(PG_Surface* s) {
  for (int32_t y = 0; y < s->height; ++y)
    for (int32_t x = 0; x < s->width; ++x)
      reinterpret_cast<uint32_t*>(s->bits + y * s->rowBytes)[x] = static_cast<uint32_t>(y * 1000 + x);
}
uint32_t Place(const PG_Surface* s, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(s->bits + y * s->rowBytes)[x];
}

TEST_F(ScrollBarTest, ScrollWindowMovesPixelsInsideTheClip) {
  gSurface = PG_NewSurface(300, 200, 32, nullptr, 0, false);
  ASSERT_NE(gSurface, nullptr);
  gSurfaceOwner = parent_;
  PG_SetWindowSurfaceProc(LookupSurface);
  const Rect content{0, 0, 183, 283};  // the client less a bar at the bottom and right

  struct Case {
    const char* what;
    int32_t dx, dy;
    int kind;
    Rect uncovered;
    Point probe;    // a pixel inside the content after the scroll
    Point from;     // where its value came from
  };
  const Case cases[] = {
      {"up 20", 0, -20, PS_REGION_SIMPLE, {163, 0, 183, 283}, {10, 50}, {10, 70}},
      {"down 7", 0, 7, PS_REGION_SIMPLE, {0, 0, 7, 283}, {10, 50}, {10, 43}},
      {"left 5", -5, 0, PS_REGION_SIMPLE, {0, 278, 183, 283}, {100, 50}, {105, 50}},
      {"both", 4, 3, PS_REGION_COMPLEX, {0, 0, 183, 283}, {100, 50}, {96, 47}},
      {"past the whole content", 0, -500, PS_REGION_SIMPLE, content, {10, 10}, {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillPlaces(gSurface);
    PW_ValidateWindow(parent_);
    Rect update{};
    EXPECT_EQ(PS_ScrollWindowEx(parent_, c.dx, c.dy, nullptr, &content, &update, PSW_INVALIDATE),
              c.kind);
    ExpectRect(update, c.uncovered);
    Rect invalid{};
    ASSERT_TRUE(PW_GetUpdateRect(parent_, &invalid));
    ExpectRect(invalid, c.uncovered);
    EXPECT_EQ(Place(gSurface, c.probe.x, c.probe.y),
              static_cast<uint32_t>(c.from.y * 1000 + c.from.x));
    // Outside the clip (where the bars are) nothing changes, and nothing
    // from there is dragged into the content.
    EXPECT_EQ(Place(gSurface, 290, 190), 190u * 1000 + 290);
    EXPECT_EQ(Place(gSurface, 10, 185), 185u * 1000 + 10);
  }

  // A pending update inside the moved part moves with its pixels; without
  // PSW_INVALIDATE the uncovered part is only reported.
  PW_ValidateWindow(parent_);
  Rect pending{40, 10, 50, 20};
  PW_InvalidateRect(parent_, &pending);
  Rect update{};
  EXPECT_EQ(PS_ScrollWindowEx(parent_, 0, -30, nullptr, &content, &update, 0), PS_REGION_SIMPLE);
  ExpectRect(update, Rect{153, 0, 183, 283});
  Rect invalid{};
  ASSERT_TRUE(PW_GetUpdateRect(parent_, &invalid));
  ExpectRect(invalid, Rect{10, 10, 50, 20});  // the old and the carried rectangle

  // No movement at all uncovers nothing.
  PW_ValidateWindow(parent_);
  EXPECT_EQ(PS_ScrollWindowEx(parent_, 0, 0, nullptr, &content, &update, PSW_INVALIDATE),
            PS_REGION_NULL);
  EXPECT_FALSE(PW_GetUpdateRect(parent_, &invalid));

  // Without pixels to move the whole clip must be painted again.
  gSurfaceOwner = 0;
  EXPECT_EQ(PS_ScrollWindowEx(parent_, 0, -20, nullptr, &content, &update, PSW_INVALIDATE),
            PS_REGION_SIMPLE);
  ExpectRect(update, content);
  EXPECT_EQ(PS_ScrollWindowEx(0x7FFFFFF0u, 0, -20, nullptr, nullptr, &update, PSW_INVALIDATE),
            PS_REGION_ERROR);
}

}  // namespace
