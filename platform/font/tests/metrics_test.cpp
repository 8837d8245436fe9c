// Text metrics of fonts of every size a logical font can ask for, the i32
// extremes included: a CGM text can scale its font to any height, and the
// metrics must then saturate instead of overflowing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/font/pfont.h"
#include "platform/gdi/pgdiobjects.h"

namespace {

TEST(FontTextMetrics, EveryHeightGivesMetricsThatAddUp) {
  for (int32_t height : {INT32_MAX, INT32_MIN, -INT32_MAX, 1 << 30, -(1 << 30), 1, -1, 0, -12}) {
    SCOPED_TRACE(height);
    PF_LogFont lf{};
    lf.height = height;
    lf.weight = 400;
    lf.charSet = PF_DEFAULT_CHARSET;
    std::strcpy(lf.faceName, "DejaVu Sans");
    PF_Font* font = PF_CreateFont(&lf);
    ASSERT_NE(font, nullptr);
    PF_TextMetrics m{};
    ASSERT_TRUE(PF_GetTextMetrics(font, &m));
    EXPECT_GT(m.ascent, 0);
    EXPECT_GE(m.descent, 0);
    EXPECT_GE(m.height, m.ascent);
    EXPECT_GE(m.height, m.descent);
    EXPECT_LE(int64_t{m.height}, int64_t{m.ascent} + m.descent);
    EXPECT_GE(m.internalLeading, 0);
    EXPECT_LE(m.internalLeading, m.height);
    EXPECT_GE(m.aveCharWidth, 0);
    EXPECT_GE(m.maxCharWidth, m.aveCharWidth);
    PG_DeleteObject(reinterpret_cast<PG_Object*>(font));
  }
}

}  // namespace
