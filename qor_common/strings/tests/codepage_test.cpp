// Code-page conversions, checked against glibc iconv byte by byte and
// against characters from the published code charts.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "qor_common/strings/oscharset.h"

namespace {

// One byte through iconv; 0xFFFF when iconv does not define it.
char16_t IconvByte(const char* name, unsigned char b) {
  // UTF-16LE names the byte order, so iconv writes no byte order mark ahead of the character. An
  // encoding name that iconv doesn't know gives the same 0xFFFF as an undefined byte.
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFF;
  char in = static_cast<char>(b);
  char* inp = &in;
  size_t inLeft = 1;
  unsigned char out[16];
  char* outp = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  // The call without input flushes what the converter holds back. For CP1255, glibc keeps a Hebrew
  // letter such as 0xE0 waiting for a point that might combine with it, so without the flush that
  // letter would yield no output and look undefined.
  if (r != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &outp, &outLeft);
  iconv_close(cd);
  // Only exactly two output bytes, one UTF-16 unit, count as a mapping. They are joined low byte
  // first: 0x10 0x04 becomes 0x0410.
  if (r == static_cast<size_t>(-1) || sizeof out - outLeft != 2) return 0xFFFF;
  return static_cast<char16_t>(out[0] | (out[1] << 8));
}

// outSize counts bytes, not units: the default 512 is the 256 two-byte units of the buffer. The
// result is read up to the first NUL, so a zero byte in the input can't be seen by the caller.
std::u16string ToWide(const std::string& s, int codePage, int32_t outSize = 512) {
  char16_t out[256];
  STR_MultiByteToWide(static_cast<int32_t>(s.size()), out, s.data(), outSize, codePage);
  return out;
}

// Here a unit is one byte, so the default size equals the element count. The result again ends at
// the first NUL.
std::string FromWide(const std::u16string& s, int codePage, int32_t outSize = 256) {
  char out[256];
  STR_WideToMultiByte(static_cast<int32_t>(s.size()), out, s.c_str(), outSize, codePage);
  return out;
}

TEST(CodePage, WesternMatchesIconvAndKeepsTheFiveWindowsBytes) {
  // Byte 0 is left out because the helpers read their output as terminated text.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string wide = ToWide(byte, 1252);
    ASSERT_EQ(wide.size(), 1u) << b;
    const char16_t ref = IconvByte("CP1252", static_cast<unsigned char>(b));
    // glibc leaves these five bytes undefined, so ref is 0xFFFF for them and can't serve as the
    // expected value. The byte's own number is expected instead, for example U+0081 for 0x81.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
      EXPECT_EQ(wide[0], b) << "undefined byte " << b << " maps to the C1 control";
    else
      EXPECT_EQ(wide[0], ref) << b;
    // The way back is checked for the five special bytes too, so each of the 255 bytes must
    // survive both directions.
    EXPECT_EQ(FromWide(wide, 1252), byte) << b;
  }
}

TEST(CodePage, SingleBytePagesMatchIconvByteByByteAndRoundTrip) {
  const struct {
    int codePage;
    const char* iconvName;
  } pages[] = {{1251, "CP1251"}, {1253, "CP1253"}, {1255, "CP1255"}, {1256, "CP1256"},
               {850, "CP850"},   {737, "CP737"},   {855, "CP855"},   {862, "CP862"},
               {864, "CP864"},   {10007, "MAC-CYRILLIC"}};
  for (const auto& page : pages) {
    ASSERT_TRUE(STR_IsCodePageAvailable(page.codePage)) << page.codePage;
    std::string all;
    // Since the text starts at byte 1, byte b sits at index b - 1 in both the input and the
    // converted text.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The whole range in one call: no byte may combine with its neighbour.
    const std::u16string wide = ToWide(all, page.codePage, 1024);
    // Equal lengths are asserted first because the loop below indexes by byte value. A merged or
    // dropped byte would shift the characters after it.
    ASSERT_EQ(wide.size(), all.size()) << page.codePage;
    for (int b = 1; b < 256; ++b) {
      const char16_t ref = IconvByte(page.iconvName, static_cast<unsigned char>(b));
      const char16_t got = wide[b - 1];
      if (ref == 0xFFFF) {
        // An undefined byte skips the round trip: its '?' would convert back to 0x3F, not to b.
        EXPECT_EQ(got, u'?') << page.codePage << " byte " << b;
        continue;
      }
      EXPECT_EQ(got, ref) << page.codePage << " byte " << b;
      EXPECT_EQ(FromWide(std::u16string(1, got), page.codePage), std::string(1, char(b)))
          << page.codePage << " byte " << b;
    }
  }
}

TEST(CodePage, CharactersFromTheCharts) {
  EXPECT_EQ(ToWide("\xC0", 1251), u"\u0410");
  EXPECT_EQ(ToWide("\xC1", 1253), u"\u0391");
  EXPECT_EQ(ToWide("\xE0", 1255), u"\u05D0");
  EXPECT_EQ(ToWide("\xC7", 1256), u"\u0627");
  EXPECT_EQ(ToWide("\x82", 850), u"\u00E9");
  EXPECT_EQ(ToWide("\x82\xA0", 932), u"\u3042");
  EXPECT_EQ(ToWide("\xC4\xE3", 936), u"\u4F60");
  EXPECT_EQ(ToWide("\xB0\xA1", 949), u"\uAC00");
  EXPECT_EQ(ToWide("\xA4\x40", 950), u"\u4E00");
  // The literal is split before "a" because a hex escape takes in as many hex digits as follow,
  // and "\xEAa" would be read as one escape.
  EXPECT_EQ(FromWide(u"\u3042\u4E00a", 932), "\x82\xA0\x88\xEA" "a");
  EXPECT_EQ(ToWide("caf\xC3\xA9", kCodePageUtf8), u"caf\u00E9");
  EXPECT_EQ(ToWide("\x8E\xDB\xAA", kCodePageMacRoman), u"\u00E9\u00A4\u2122");
  EXPECT_EQ(FromWide(u"\u00E9\u00A4\u2122", kCodePageMacRoman), "\x8E\xDB\xAA");
}

TEST(CodePage, MissingCharactersBecomeTheDefaultCharacter) {
  EXPECT_EQ(FromWide(u"a\u0391b", 1252), "a?b");
  EXPECT_EQ(FromWide(u"\u00E9\u3042", 932), "?\x82\xA0");
  EXPECT_EQ(FromWide(u"\U0001F600x", 1252), "?x");     // a pair is one character
  EXPECT_EQ(FromWide(u"\U0001F600x", 932), "?x");
  const char16_t lone[] = {0xD800, u'x', 0};
  EXPECT_EQ(FromWide(lone, 932), "?x");
  EXPECT_EQ(ToWide("a\x82", 932), u"a?");              // lead byte cut off
  EXPECT_EQ(ToWide("\x81", 1253), u"?");               // undefined in 1253
}

TEST(CodePage, OutputSizesTerminatorsAndCuts) {
  // Measuring: bytes needed without the terminator.
  EXPECT_EQ(STR_MultiByteToWide(0, nullptr, "abc", 0, 1252), 6);
  // Two bytes for the kana and one for the letter make 3.
  EXPECT_EQ(STR_WideToMultiByte(0, nullptr, u"\u3042a", 0, 932), 3);
  // Wide output cut at the last unit, terminated.
  char16_t w[3];
  // Of the three units, or 6 bytes, one goes to the terminator. Two characters remain, and the
  // result counts their 4 bytes.
  EXPECT_EQ(STR_MultiByteToWide(0, w, "abcd", sizeof w, 1252), 4);
  EXPECT_EQ(std::u16string(w), u"ab");
  // A double-byte character is never split.
  char n[4];
  // Four bytes less the terminator leave three. The first kana takes two, and the second doesn't
  // fit in the one left over, so the result is 2 and not 3.
  EXPECT_EQ(STR_WideToMultiByte(0, n, u"\u3042\u3044", sizeof n, 932), 2);
  EXPECT_STREQ(n, "\x82\xA0");
  // UTF-8 output is cut at a character boundary too.
  EXPECT_EQ(STR_WideToMultiByte(0, n, u"a\u20AC", sizeof n, kCodePageUtf8), 1);
  EXPECT_STREQ(n, "a");
  // A code page this system cannot convert gives an empty output.
  w[0] = u'x';
  EXPECT_FALSE(STR_IsCodePageAvailable(10006));
  EXPECT_EQ(STR_MultiByteToWide(0, w, "abc", sizeof w, 10006), 0);
  EXPECT_EQ(w[0], 0);
}

// The script table, the ANSI code page and the keyboard script outlive a single test. TearDown
// sets them back even when a check fails, so the tests don't depend on their order.
class AnsiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    STR_ResetScriptTable();
    STR_SetAnsiCodePage(1252);
    STR_SetKeyboardScript(kScriptLatin1);
  }
};

TEST_F(AnsiTest, WideToAnsiUsesTheCodePageOfTheHighestScript) {
  char out[64];
  // Cyrillic (1024) outranks Greek (768): 1251, and the Greek letter is lost.
  EXPECT_EQ(STR_WideToAnsi(u"\u0410\u0391", out, sizeof out), 2);
  EXPECT_STREQ(out, "\xC0?");
  EXPECT_EQ(STR_WideToAnsi(u"\u0391x", out, sizeof out), 2);
  EXPECT_STREQ(out, "\xC1x");
  EXPECT_EQ(STR_WideToAnsi(u"\u2014\u00E9", out, sizeof out), 2);  // no script: 1252
  EXPECT_STREQ(out, "\x97\xE9");
  // The first argument limits the input to one unit, so the Cyrillic letter adds neither a byte
  // nor a '?'.
  EXPECT_EQ(STR_WideToScriptCodePage(1, u"a\u0410", out, sizeof out), 1);
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(STR_WideToShiftJis(u"\u3042", out, sizeof out), 2);
  EXPECT_EQ(STR_WideToWestern(u"\u20AC", out, sizeof out), 1);
  EXPECT_STREQ(out, "\x80");
}

TEST_F(AnsiTest, DisabledCodePageConvertsNothing) {
  // The buffer starts as "x" so that the check for an empty text proves that the terminator was
  // written. The disabled Greek entry doesn't fall back to 1252, which would have given a '?'.
  char out[8] = "x";
  STR_DisableCodePage(kScriptGreek, kCodePageKindWindows);
  EXPECT_EQ(STR_WideToAnsi(u"\u0391", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(AnsiTest, AnsiToWideFollowsTheSetting) {
  char16_t out[8];
  // The same byte 0xC0 is U+00C0 under 1252 and U+0410 under 1251. This first check relies on 1252
  // being in force before the test sets anything.
  EXPECT_EQ(STR_AnsiToWide(out, "\xC0", 0, sizeof out), 2);
  EXPECT_EQ(out[0], 0x00C0);
  STR_SetAnsiCodePage(1251);
  STR_AnsiToWide(out, "\xC0", 0, sizeof out);
  EXPECT_EQ(out[0], 0x0410);
  STR_SetAnsiCodePage(1250);  // not in the script table: 1252
  STR_AnsiToWide(out, "\x80", 0, sizeof out);
  EXPECT_EQ(out[0], 0x20AC);
  EXPECT_EQ(STR_AnsiToWide(out, "", 0, sizeof out), 0);
  EXPECT_EQ(out[0], 0);
  // The Shift-JIS call gives the kana although the ANSI setting at this point is not 932.
  EXPECT_EQ(STR_ShiftJisToWide(out, "\x82\xA0", 0, sizeof out), 2);
  EXPECT_EQ(out[0], 0x3042);
}

// The first argument of STR_DoubleByteState is the index of the byte asked about. The answer is
// true when that byte is a lead byte still waiting for its trail byte. As 0x82 can be either in
// 932, pairs must be counted from the start: in 82 82 82 the first two form one character and the
// third opens a new one.
TEST_F(AnsiTest, KeyboardDoubleByteComposition) {
  const unsigned char lead[] = {0x41, 0x82};
  const unsigned char full[] = {0x82, 0xA0};
  const unsigned char leadAsTrail[] = {0x82, 0x82, 0x82};
  // A Western keyboard has no lead bytes.
  EXPECT_FALSE(STR_DoubleByteState(1, lead));
  STR_SetKeyboardScript(kScriptJapanese);
  EXPECT_TRUE(STR_DoubleByteState(1, lead));
  EXPECT_FALSE(STR_DoubleByteState(1, full));
  EXPECT_FALSE(STR_DoubleByteState(1, leadAsTrail));  // second 0x82 is a trail byte
  EXPECT_TRUE(STR_DoubleByteState(2, leadAsTrail));
  char16_t ch = 0;
  EXPECT_EQ(STR_BytesToChar(&ch, full, 2), 0x3042);
  EXPECT_EQ(ch, 0x3042);
  EXPECT_EQ(STR_BytesToChar(&ch, lead, 2), 0);  // two characters
}

}  // namespace
