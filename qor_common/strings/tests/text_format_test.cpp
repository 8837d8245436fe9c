// The type-safe formatter: Windows conventions, type checks, truncation.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "qor_common/strings/osformat.h"

namespace {

template <typename... A>
std::u16string F(const char16_t* format, const A&... args) {
  char16_t buf[256];
  int32_t n = STR_FormatW(buf, 256, format, args...);
  EXPECT_EQ(n, static_cast<int32_t>(std::u16string(buf).size()));
  return buf;
}

template <typename... A>
std::string FA(const char* format, const A&... args) {
  char buf[256];
  STR_FormatA(buf, 256, format, args...);
  return buf;
}

enum class Kind16 : int16_t { kMinus = -3 };

TEST(TextFormat, Integers) {
  EXPECT_EQ(F(u"%d|%5d|%-5d|%05d|%+d|% d|%i", 42, 42, 42, -42, 42, 42, 7),
            u"42|   42|42   |-0042|+42| 42|7");
  // Windows widths: %ld is 32-bit; h narrows to 16 bits.
  EXPECT_EQ(F(u"%ld %lu %lx %hd %hu", int32_t{-1}, uint32_t{4000000000u}, int32_t{-1}, 70000, -1),
            u"-1 4000000000 ffffffff 4464 65535");
  // Two's complement at the argument's own size.
  EXPECT_EQ(F(u"%x %X %u %x", int64_t{-1}, int16_t{-2}, int8_t{-1}, uint64_t{1} << 40),
            u"ffffffffffffffff FFFE 255 10000000000");
  EXPECT_EQ(F(u"%#x %#X %#x %o %#o %#o", 31, 255, 0, 8, 8, 0), u"0x1f 0XFF 0 10 010 0");
  EXPECT_EQ(F(u"%.3d|%.0d|%6.3d|%-+6d|%08X", 7, 0, -7, 5, 0xBEEFu), u"007||  -007|+5    |0000BEEF");
  EXPECT_EQ(F(u"%lld %I64d %zu %d", INT64_MIN, int64_t{1} << 40, size_t{12}, UINT64_MAX),
            u"-9223372036854775808 1099511627776 12 18446744073709551615");
  EXPECT_EQ(F(u"%d %d %c%c", true, Kind16::kMinus, 65, u'\u00e9'), u"1 -3 A\u00e9");
}

TEST(TextFormat, Reals) {
  EXPECT_EQ(F(u"%.2f|%e|%g|%08.3f|%lf|%+.1f", 3.14159, 12345.678, 0.0001, -3.5, 2.5, 1.0),
            u"3.14|1.234568e+04|0.0001|-003.500|2.500000|+1.0");
  EXPECT_EQ(F(u"%.1f|%G|%5.0f|%#.0f", 2.5f, 1e-10, std::numeric_limits<double>::infinity(), 3.0), u"2.5|1E-10|  inf|3.");
  // The point stays '.' whatever the process locale says.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_EQ(F(u"%.2f", 1.5), u"1.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

TEST(TextFormat, StarWidthAndPrecision) {
  EXPECT_EQ(F(u"%*d|%*d|%.*f|%-*s|", 4, 7, -4, 7, 2, 3.14159, 3, u"a"), u"   7|7   |3.14|a  |");
  EXPECT_EQ(F(u"%.*s", -1, u"all"), u"all");
}

TEST(TextFormat, TextsFollowWindowsConventions) {
  const char16_t* wide = u"w\u00e9";
  const char* narrow = "n\xC3\xA9";  // UTF-8
  EXPECT_EQ(F(u"%s|%ls|%hs|%S|%ws", wide, wide, narrow, narrow, wide),
            u"w\u00e9|w\u00e9|n\u00e9|n\u00e9|w\u00e9");
  EXPECT_EQ(F(u"[%-6s][%6hs][%.2s]", u"ab", "cd", u"xyz"), u"[ab    ][    cd][xy]");
  const char16_t* none = nullptr;
  EXPECT_EQ(F(u"%s %s", none, nullptr), u"(null) (null)");
  std::u16string owned = u"owned";
  std::string_view view("view-and-more", 4);
  EXPECT_EQ(F(u"%s %hs", owned, view), u"owned view");
  // Invalid UTF-8 becomes U+FFFD instead of being misread.
  EXPECT_EQ(F(u"%hs", "a\xFF" "b"), u"a\ufffdb");
  // Characters outside the BMP survive both ways.
  EXPECT_EQ(F(u"%hs%c", "\xF0\x9F\x98\x80", 0x1F600), u"\U0001F600\U0001F600");

  // The narrow twin: %s narrow, %S and %ls wide (written as UTF-8).
  EXPECT_EQ(FA("%s=%ls %S %d%%", "k", u"v\u00e9", u"w", 5), "k=v\xC3\xA9 w 5%");
}

TEST(TextFormat, MismatchesAreVisibleAndReadNothingWrong) {
  EXPECT_EQ(F(u"%s|%d|%f|%p|%c", "narrow", u"text", 3, 5, 1.5),
            u"%!s(type)|%!d(type)|%!f(type)|%!p(type)|%!c(type)");
  EXPECT_EQ(F(u"%d and %d", 1), u"1 and %!d(missing)");
  EXPECT_EQ(F(u"%*d", u"w", 5), u"%!d(type)");
  EXPECT_EQ(F(u"100%"), u"100%!%(format)");
  EXPECT_EQ(F(u"%y", 1), u"%!y(format)");
  EXPECT_EQ(F(u"%d", 1, 2, 3), u"1");  // extras are ignored
  EXPECT_EQ(F(u"%p %p", nullptr, reinterpret_cast<void*>(0x1234)),
            u"0000000000000000 0000000000001234");
}

TEST(TextFormat, TruncatesSafely) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(STR_FormatW(buf, 5, u"abc%s", u"defgh"), 4);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(buf[5], u'#');  // nothing written past size

  // A surrogate pair is never cut in two, and nothing follows a cut.
  EXPECT_EQ(STR_FormatW(buf, 3, u"a%sb", u"\U0001F600"), 1);
  EXPECT_EQ(std::u16string(buf), u"a");
  EXPECT_EQ(STR_FormatW(buf, 3, u"a\U0001F600"), 1);
  // Huge padding is cut, not allocated.
  EXPECT_EQ(STR_FormatW(buf, 8, u"%999999999d", 1), 7);
  EXPECT_EQ(std::u16string(buf), u"       ");

  buf[0] = u'#';
  EXPECT_EQ(STR_FormatW(buf, 0, u"abc"), 0);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(STR_FormatW(buf, 1, u"abc"), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(STR_FormatW(buf, 8, nullptr), 0);
  EXPECT_EQ(buf[0], 0);

  // Narrow output never cuts a UTF-8 sequence made from wide text.
  char a[4];
  EXPECT_EQ(STR_FormatA(a, 3, "a%ls", u"\u00e9"), 1);
  EXPECT_STREQ(a, "a");
}

}  // namespace
