// The writer's text forms: PostScript strings (escapes and the cut at 253
// bytes), bounding boxes rounded outward, numbers without trailing zeros.
#include <gtest/gtest.h>

#include <string>

#include "engine/src/filter/eps/epswriter.h"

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

}  // namespace format_test
