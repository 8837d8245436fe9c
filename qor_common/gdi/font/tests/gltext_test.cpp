// Text drawn into an OpenGL frame through a bitmap: the glyphs land in the
// text's place on the frame, with the frame or the back colour under them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/opengl/pgl.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/port/gportdraw.h"

// Mesa's software driver keeps allocations of its own until the process
// ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

constexpr int kWidth = 64, kHeight = 32;

class TextViaBitmap : public ::testing::Test {
 protected:
  GPort port = nullptr;
  WorldMapState savedMap_{};
  void SetUp() override {
    savedMap_ = MAP_GetState();
    ASSERT_TRUE(PGL_Initialise()) << PGL_InitError();
    OGL_ProbePixelFormats();
    OSG_SetGLHooks(OGL_PortHooks());
    const Rect r = {0, 0, kHeight, kWidth};
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    ASSERT_EQ(OSG_SetPort(port), 0);
    ASSERT_EQ(OGL_NewPortContext(port), 0);
    ASSERT_EQ(OGL_SetPortContext(port), 0);
    // One world unit is one pixel, world y up from the frame's bottom row.
    MAP_SetWorldToDevice(0, kHeight, 1.0);
    const FloatBounds world = {0, 0, kHeight, kWidth};
    ogl_SetOrtho(&world, -1, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    const PortRGB red = {255, 0, 0};
    ogl_EraseWithColor(&red);
  }
  void TearDown() override {
    OGL_ClearContext(port);
    OSG_RestorePort(port);
    OSG_DisposePort(port);
    // The mapping is global: later tests in this executable draw with theirs.
    MAP_SetWorldToDevice(savedMap_.originX, savedMap_.originY, savedMap_.scale);
  }
  // Counts the frame's pixels of each kind after the frame is finished.
  void Count(int* red, int* blue, int* white, int* other) {
    OGL_SwapPortBuffers(port);
    *red = *blue = *white = *other = 0;
    const uint8_t* bits = OSG_GetPortBits(port);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* p = bits + i * 4;
      const uint32_t c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      if (c == 0xFF0000u) ++*red;
      else if (c == 0x0000FFu) ++*blue;
      else if (c == 0xFFFFFFu) ++*white;
      else ++*other;
    }
  }
  void UseBlueArial() {
    const int32_t id = FNT_GetFontID(u"Arial");
    ASSERT_GT(id, 0);
    OSG_SetFont(static_cast<int16_t>(id), 20, 0);
    OSG_SetForeColor(0, 0, 255);
    OSG_SetBackColor(255, 255, 255);
  }
};

TEST_F(TextViaBitmap, ReadBackKeepsTheFrameUnderTheGlyphs) {
  UseBlueArial();
  const FloatBounds all = {0, 0, kHeight, kWidth};
  ASSERT_EQ(OSG_DrawTextViaBitmap(u"HW", 24, 1, &all), 0);
  int red, blue, white, other;
  Count(&red, &blue, &white, &other);
  EXPECT_GT(blue, 40) << "the glyphs are drawn";
  EXPECT_EQ(white, 0) << "the frame shows through around them";
  EXPECT_EQ(other, 0) << "aliased text: no mixed colours";
  EXPECT_EQ(red + blue, kWidth * kHeight);
}

TEST_F(TextViaBitmap, WithoutReadBackTheTextPlaceTakesTheBackColour) {
  UseBlueArial();
  // The left half only (world y up: the full height).
  const FloatBounds left = {0, 0, kHeight, kWidth / 2};
  ASSERT_EQ(OSG_DrawTextViaBitmap(u"H", 24, 0, &left), 0);
  int red, blue, white, other;
  Count(&red, &blue, &white, &other);
  EXPECT_GT(blue, 20);
  EXPECT_GT(white, 0);
  EXPECT_EQ(blue + white, kWidth / 2 * kHeight) << "exactly the text's place is covered";
  EXPECT_EQ(red, kWidth / 2 * kHeight) << "the right half is untouched";
}

// "L" on its baseline: the bar is the lowest row of blue, on the baseline,
// so the bitmap reaches the frame the right way up.
TEST_F(TextViaBitmap, TextStandsUprightOnItsBaseline) {
  UseBlueArial();
  const FloatBounds all = {0, 0, kHeight, kWidth};
  ASSERT_EQ(OSG_DrawTextViaBitmap(u"L", 24, 0, &all), 0);
  OGL_SwapPortBuffers(port);
  const uint8_t* bits = OSG_GetPortBits(port);
  int first = -1, last = -1, firstCount = 0, lastCount = 0;
  for (int y = 0; y < kHeight; ++y) {
    int n = 0;
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = bits + (y * kWidth + x) * 4;
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) ++n;
    }
    if (n == 0) continue;
    if (first < 0) first = y, firstCount = n;
    last = y, lastCount = n;
  }
  ASSERT_GE(first, 0);
  EXPECT_EQ(last, 23) << "the glyph ends on the row above the baseline";
  EXPECT_GT(lastCount, 2 * firstCount) << "the bar of the L is at the bottom";
}

TEST_F(TextViaBitmap, EmptyBoundsAndNoPort) {
  const FloatBounds empty = {5, 5, 5, 5};
  EXPECT_EQ(OSG_DrawTextViaBitmap(u"x", 10, 0, &empty), 0);
  int red, blue, white, other;
  Count(&red, &blue, &white, &other);
  EXPECT_EQ(red, kWidth * kHeight);
  OGL_ClearContext(port);
  OSG_RestorePort(port);
  EXPECT_EQ(OSG_DrawTextViaBitmap(u"x", 10, 0, &empty), kErrBadHandle);
  ASSERT_EQ(OSG_SetPort(port), 0);
  ASSERT_EQ(OGL_SetPortContext(port), 0);
}

}  // namespace
