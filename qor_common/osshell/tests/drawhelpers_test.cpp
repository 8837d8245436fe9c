// The truncated text and the pop-up arrow, drawn into off-screen ports and
// compared pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osshell/osdrawhelpers.h"

namespace {

constexpr int kWidth = 200, kHeight = 24;

// A white 32-bit off-screen port with the default GUI font, made current.
struct Canvas {
  GPort port = nullptr;
  Canvas() {
    const Rect r{0, 0, kHeight, kWidth};
    EXPECT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    OSG_SetPort(port);
    OSG_SetForeColor(255, 255, 255);
    OSG_PaintRect(&r);
    OSG_SetForeColor(0, 0, 0);
    OSG_UseSystemFont(0);
    const Point pen{2, 17};
    OSG_MoveTo(&pen);
  }
  ~Canvas() {
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
  int32_t PenX() const {
    Point p{};
    OSG_GetPen(&p);
    return p.x;
  }
  bool SamePixels(const Canvas& other) const {
    return std::memcmp(OSG_GetPortBits(port), OSG_GetPortBits(other.port),
                       static_cast<size_t>(kWidth) * kHeight * 4) == 0;
  }
  // 0xRRGGBB of a pixel.
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = OSG_GetPortBits(port) + (static_cast<size_t>(y) * kWidth + x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

class DrawHelpers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OSG_InitSystemFonts(); }
  static void TearDownTestSuite() { OSG_DisposeSystemFonts(); }
};

// Width of a text in the canvas's font.
int32_t Width(const char16_t* text) {
  Canvas c;
  return OSG_TextWidth(text);
}

TEST_F(DrawHelpers, TruncatedTextKeepsTheLongestStartThatFitsWithTheEllipsis) {
  const char16_t* text = u"Hello world, a rather long caption";
  const int32_t full = Width(text);
  const int32_t cut = Width(u"Hello w...");
  ASSERT_GT(full, cut);
  ASSERT_GT(Width(u"Hello wo..."), cut);
  const struct {
    int32_t width;
    const char16_t* drawn;
  } cases[] = {
      {full, text},            // fits exactly: whole, no "..."
      {full + 50, text},
      {cut, u"Hello w..."},    // the boundary itself
      {cut + 1, u"Hello w..."},
      {Width(u"H..."), u"H..."},
      {1, u"..."},             // nothing fits: the ellipsis alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Canvas got, want;
    OSG_SetPort(got.port);
    const Rect r{0, 10, kHeight, 10 + c.width};
    OS_DrawTruncatedText(&r, text);
    const int32_t advance = got.PenX() - 2;
    OSG_RestorePort(got.port);
    OSG_DrawText(c.drawn, 0);  // into want, current again
    EXPECT_TRUE(got.SamePixels(want));
    EXPECT_EQ(advance, want.PenX() - 2);
  }
}

TEST_F(DrawHelpers, NothingToDrawLeavesPortAndPenAlone) {
  Canvas got, want;
  OSG_SetPort(got.port);
  const Rect r{0, 0, kHeight, 40};
  OS_DrawTruncatedText(&r, u"");
  OS_DrawTruncatedText(&r, nullptr);
  OS_DrawTruncatedText(nullptr, u"text");
  OS_DrawPopupArrow(nullptr, 0);
  EXPECT_EQ(got.PenX(), 2);
  OSG_RestorePort(got.port);
  EXPECT_TRUE(got.SamePixels(want));
}

TEST_F(DrawHelpers, PopupArrowByFlags) {
  const Rect button{4, 10, 20, 30};  // 20 x 16: the arrow starts at (18, 8)
  const struct {
    uint32_t flags;
    int shift;
    uint32_t arrow;   // window text or grey text
    uint32_t corner;  // top-left of the frame: highlight raised, dark shadow pressed
  } cases[] = {
      {0, 0, 0x000000, 0xFFFFFF},
      {kPopupArrowPressed, 1, 0x000000, 0x404040},
      {kPopupArrowDisabled, 0, 0x808080, 0xFFFFFF},
      {kPopupArrowPressed | kPopupArrowDisabled, 1, 0x808080, 0x404040},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Canvas canvas;
    OSG_SetForeColor(1, 2, 3);
    OS_DrawPopupArrow(&button, c.flags);
    PortRGB fore{};
    OSG_GetForeColor(&fore);
    EXPECT_EQ(fore.red * 65536 + fore.green * 256 + fore.blue, 0x010203);  // kept
    EXPECT_EQ(canvas.Pixel(10, 4), c.corner);
    const int x0 = 18 + c.shift, y0 = 8 + c.shift;
    // Columns 8, 6, 4 and 2 pixels high, centred; nothing right of them.
    for (int col = 0; col < 4; ++col) {
      for (int y = y0 - 1; y <= y0 + 8; ++y) {
        const bool inside = y >= y0 + col && y < y0 + 8 - col;
        EXPECT_EQ(canvas.Pixel(x0 + col, y) == c.arrow, inside) << col << "," << y;
      }
    }
    EXPECT_NE(canvas.Pixel(x0 + 4, y0 + 4), c.arrow);
    EXPECT_NE(canvas.Pixel(x0 - 1, y0 + 4), c.arrow);
  }
}

}  // namespace
