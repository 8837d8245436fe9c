// UTF-8 conversions: the decoder against malformed input (run under ASan to
// catch over-reads), the encoder against glibc iconv for every BMP unit.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qor_common/strings/oscharset.h"

namespace {

// Decodes exactly the bytes given, from a heap block of that size, so that
// any read past the input is an ASan error.
std::u16string Decode(const std::string& bytes, int32_t* result = nullptr) {
  std::vector<char> in(bytes.begin(), bytes.end());
  // No row gives more than six units, so 64 leaves ample room; the capacity is passed in bytes,
  // hence sizeof.
  char16_t out[64];
  const int32_t r = STR_Utf8ToWide(out, static_cast<int32_t>(in.size()), in.data(), true,
                                   sizeof out);
  if (result) *result = r;
  return out;
}

TEST(Utf8ToWide, WellFormedAndMalformedSequences) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
    // This is twice the number of input bytes consumed, not the size of the output: the three
    // bytes of U+20AC give one unit but the result 6.
    int32_t result;
  };
  const Case cases[] = {
      {"two bytes", "\xC3\xA9", u"\u00E9", 4},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC", 6},
      {"four bytes form a pair", "\xF0\x9F\x98\x80", u"\U0001F600", 8},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", 8},
      {"truncated at the end", "a\xE2\x82", u"a?", 6},
      {"truncated lead keeps the next byte", "\xE2" "b", u"?b", 4},
      {"overlong two bytes", "\xC0\xAF", u"??", 4},
      {"overlong three bytes", "\xE0\x80\xAF", u"???", 6},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"????", 8},
      {"encoded high surrogate", "\xED\xA0\x80", u"???", 6},
      {"encoded low surrogate", "\xED\xBF\xBF", u"???", 6},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"????", 8},
      {"stray continuation", "\x80x", u"?x", 4},
      {"five-byte form", "\xF8\x88\x80\x80\x80", u"?????", 10},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80", u"??????", 12},
      {"zero byte ends the text", std::string("ab\0cd", 5), u"ab", 4},
  };
  for (const Case& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(Decode(c.in, &r), c.out) << c.name;
    EXPECT_EQ(r, c.result) << c.name;
  }
}

// The strict form refuses the whole text at its first malformed sequence
// and keeps zero bytes, which the lenient form ends at.
TEST(Utf8ToU16Strict, RefusesWhatTheLenientFormReplaces) {
  struct Case {
    const char* name;
    std::string in;
    bool ok;
    std::u16string out;
  };
  const Case cases[] = {
      {"mixed widths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, u"a\u00E9\u20AC\U0001F600"},
      {"zero byte kept", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
      {"truncated at the end", "a\xE2\x82", false, u""},
      {"overlong", "\xC0\xAF", false, u""},
      {"encoded surrogate", "\xED\xA0\x80", false, u""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, u""},
      {"stray continuation", "\x80", false, u""},
  };
  for (const Case& c : cases) {
    std::vector<char> in(c.in.begin(), c.in.end());  // exact size, for ASan
    std::u16string out;
    EXPECT_EQ(STR_Utf8ToU16Strict(std::string_view(in.data(), in.size()), &out), c.ok) << c.name;
    // After a refusal the output is not compared, so the empty texts in the refused rows only fill
    // the column.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.name;
    }
  }
  // One sequence at a time: a bad one leaves the position where it was.
  const std::string text = "\xC3\xA9\xE2";
  size_t at = 0;
  std::u16string out;
  ASSERT_TRUE(STR_DecodeUtf8Strict(text, &at, &out));
  EXPECT_EQ(at, 2u);
  // Byte 2 is a lead that needs two more bytes, and the text ends there. Position and output must
  // both stay as the first call left them.
  EXPECT_FALSE(STR_DecodeUtf8Strict(text, &at, &out));
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(out, u"\u00E9");
  // Position 3 is the end of the text and is refused as well, so a caller looping over a text must
  // test for the end itself.
  at = 3;
  EXPECT_FALSE(STR_DecodeUtf8Strict(text, &at, &out));
}

TEST(Utf8ToWide, MeasuresWithoutWriting) {
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  // An input length of 0 means that the text runs to its terminator: three bytes give 6.
  EXPECT_EQ(STR_Utf8ToWide(nullptr, 0, "\xC3\xA9z", true, 0), 6);
  // With the flag false the call only measures, even though it is given a real buffer and its
  // capacity.
  EXPECT_EQ(STR_Utf8ToWide(out, 0, "abc", false, sizeof out), 6);
  EXPECT_EQ(out[0], u'x');
}

TEST(Utf8ToWide, FullOutputStopsBeforeTheCharacterThatDoesNotFit) {
  char16_t out[4];
  // Room for one unit and the terminator: the pair must not be split.
  EXPECT_EQ(STR_Utf8ToWide(out, 0, "a\xF0\x9F\x98\x80", true, 4), 2);
  EXPECT_EQ(std::u16string(out), u"a");
  // Four bytes hold two units, but the pair also needs a terminator, so nothing is consumed and
  // the text is empty. The next call has the 6 bytes it needs and returns 8, twice the four input
  // bytes.
  EXPECT_EQ(STR_Utf8ToWide(out, 0, "\xF0\x9F\x98\x80", true, 4), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(STR_Utf8ToWide(out, 0, "\xF0\x9F\x98\x80", true, 6), 8);
  EXPECT_EQ(std::u16string(out), u"\U0001F600");
}

TEST(WideToUtf8, NeverSplitsACharacterAndAlwaysTerminates) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(STR_WideToUtf8(u"\u20AC", out, 2), 0);
  EXPECT_EQ(out[0], 0);
  // Unlike the capacity of STR_Utf8ToWide, this limit does not count the terminator: three bytes
  // fit a limit of 3 and the zero goes to out[3], so the buffer must be one byte larger.
  EXPECT_EQ(STR_WideToUtf8(u"\u20AC", out, 3), 3);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  EXPECT_EQ(STR_WideToUtf8(u"a\U0001F600", out, 4), 1);  // the pair needs 4 more
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(STR_WideToUtf8(u"a\U0001F600", nullptr, 0), 5);
}

TEST(WideToUtf8, SurrogatesGiveStandardUtf8) {
  EXPECT_EQ(STR_U16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");  // not CESU-8
  const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
  // A low surrogate before a high one forms no pair, so each becomes its own '?'.
  const char16_t loneLow[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(OS_PathToUtf8(loneHigh), "a?b");
  EXPECT_EQ(OS_PathToUtf8(loneLow), "??");
}

TEST(WideToUtf8, TextEndsAtAZeroUnit) {
  using namespace std::string_view_literals;
  // The sv suffix keeps all five units in the view, so it is the conversion that stops at the
  // zero.
  EXPECT_EQ(STR_U16ToUtf8(u"ab\0cd"sv), "ab");
  EXPECT_EQ(STR_U16ToUtf8(u"\u00E9\0x"sv), "\xC3\xA9");
  EXPECT_EQ(STR_U16ToUtf8(u"\0x"sv), "");
  EXPECT_EQ(STR_U16ToUtf8(u"a\u00E9b\u20ACc"sv), "a\xC3\xA9" "b\xE2\x82\xAC" "c");
}

TEST(WideToUtf8, EveryBmpUnitMatchesIconvAndRoundTrips) {
  std::u16string all;
  // The counter is wider than 16 bits because a char16_t would wrap after 0xFFFF and never end the
  // loop. It starts at 1 since a zero unit ends the text, and surrogates are left out since a lone
  // one has no UTF-8 form.
  for (char32_t u = 1; u <= 0xFFFF; ++u)
    if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
  all += u"\U00010000\U0001F600\U0010FFFF";
  const std::string ours = STR_U16ToUtf8(all);

  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in(reinterpret_cast<const char*>(all.data()), 2 * all.size());
  // Four bytes per unit is always enough: a BMP unit takes at most three, and a pair takes four
  // for its two units.
  std::string ref(4 * all.size(), '\0');
  char* inp = in.data();
  char* outp = ref.data();
  size_t inLeft = in.size(), outLeft = ref.size();
  ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  // iconv lowers outLeft by what it writes, so the difference is the length of the reference text.
  ref.resize(ref.size() - outLeft);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of over 60,000
  // characters.
  EXPECT_TRUE(ours == ref);

  EXPECT_TRUE(STR_Utf8ToU16(ours) == all);
  // One unit more than the text, for the terminator.
  std::vector<char16_t> back(all.size() + 1);
  EXPECT_EQ(STR_Utf8ToWide(back.data(), static_cast<int32_t>(ours.size()), ours.data(), true,
                           static_cast<int32_t>(2 * back.size())),
            static_cast<int32_t>(2 * ours.size()));
  EXPECT_TRUE(std::u16string(back.data()) == all);
}

TEST(OsPath, ConvertsBothWays) {
  const char16_t* path = u"/tmp/caf\u00E9/\u20AC\U0001F600.txt";
  const std::string utf8 = OS_PathToUtf8(path);
  EXPECT_EQ(utf8, "/tmp/caf\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(OS_PathFromUtf8(utf8.c_str()), path);
  EXPECT_EQ(OS_PathToUtf8(nullptr), "");
  EXPECT_EQ(OS_PathFromUtf8(nullptr), u"");
  // Byte 0xFF cannot occur in UTF-8; path conversion replaces it with '?' and does not fail.
  EXPECT_EQ(OS_PathFromUtf8("bad\xFF"), u"bad?");
}

}  // namespace
