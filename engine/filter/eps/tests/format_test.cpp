// The writer's text forms: PostScript strings (escapes and the cut at 253
// bytes), bounding boxes rounded outward, numbers without trailing zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/filter/eps/epsinternal.h"
#include "engine/filter/eps/epswriter.h"

namespace format_test {

TEST(EpsFormat, PostScriptStrings) {
  struct Case {
    std::string text, want;
  } const cases[] = {
      {"plain", "(plain)"},
      {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
      {std::string("\x01\x7f\xe9", 3), "(\\001\\177\\351)"},
      {"", "()"},
  };
  for (const Case& c : cases) EXPECT_EQ(AI_FormatPSString(c.text), c.want) << c.text;
}

TEST(EpsFormat, LongStringsAreCutWithinTheLineBudget) {
  // 253 bytes of escaped text fit between the parentheses.
  EXPECT_EQ(AI_FormatPSString(std::string(300, 'x')), "(" + std::string(253, 'x') + ")");
  // An escape is never split: 63 four-byte escapes (252 bytes) fit, the 64th not.
  EXPECT_EQ(AI_FitEscapedLength(std::string(100, '\x01'), 256), 63);
  EXPECT_EQ(AI_FitEscapedLength(std::string(200, '('), 256), 126);
  EXPECT_EQ(AI_FitEscapedLength("short", 256), 5);
}

TEST(EpsFormat, BoundingBoxesRoundOutward) {
  EXPECT_EQ(AI_FormatBoundingBox(0.2, -0.2, 10.1, 9.9, 1, 0, 0), "0 -1 11 10");
  EXPECT_EQ(AI_FormatBoundingBox(1, 1, 2, 2, 2.8346457, 0.5, 0), "3 2 7 6");
  EXPECT_EQ(AI_FormatBoundingBox(-3, -3, -1, -1, 1, 0, 0), "-3 -3 -1 -1");
}

TEST(EpsFormat, Numbers) {
  EXPECT_EQ(AI_FormatNumber(12.5), "12.5");
  EXPECT_EQ(AI_FormatNumber(3), "3");
  EXPECT_EQ(AI_FormatNumber(-0.0001), "0");
  EXPECT_EQ(AI_FormatNumber(1.23456), "1.235");
  EXPECT_EQ(AI_FormatNumber(170.0787, 4), "170.0787");
}

// The preview is one pixel a point: a page at least a point each way and
// within the renderer's ±32,499 pixels gets one.
TEST(EpsFormat, PreviewNeedsAPointEachWayWithinTheRenderLimit) {
  struct Case {
    double x0, y0, x1, y1;
    bool fits;
  } const cases[] = {
      {0, 0, 100, 100, true},          {-10, -10, 1, 1, true},
      {0, 0, 0.9, 100, false},         {0, 0, 100, 0.9, false},
      {0, 0, 32499, 32499, true},      {0, 0, 32500, 10, false},
      {0, 0, 10, 32500, false},        {-32500, 0, 10, 10, false},
      {0, 0, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EPS_PreviewFits(c.x0, c.y0, c.x1, c.y1), c.fits) << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1;
}

TEST(EpsFormat, DosHeaderFields) {
  uint8_t h[kEpsDosHeaderSize];
  EPS_FormatDosHeader(h, 0x01020304, 0x01020322, 0x0A0B0C0D);
  const uint8_t want[kEpsDosHeaderSize] = {0xC5, 0xD0, 0xD3, 0xC6, 30,   0,    0,    0,    4, 3, 2, 1, 0, 0, 0,
                                           0,    0,    0,    0,    0,    0x22, 3,    2,    1, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(h, want, kEpsDosHeaderSize), 0);
}

}  // namespace format_test
