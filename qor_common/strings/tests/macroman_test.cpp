// Mac Roman: the table against the published chart (through glibc's
// MACINTOSH converter, whose 0xDB is the newer euro sign), the bijection,
// and the spelled-out specials.

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

#include "qor_common/strings/oscharset.h"

namespace {

char16_t MacToUnicode(unsigned char b) {
  if (b == 0xDB) return 0x00A4;  // the older chart
  iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
  char in = static_cast<char>(b);
  char* inp = &in;
  size_t inLeft = 1;
  unsigned char out[4];
  char* outp = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) ? 0xFFFF : static_cast<char16_t>(out[0] | (out[1] << 8));
}

TEST(MacRoman, TableFollowsTheChartsAndIsABijection) {
  // The Mac bytes whose characters 1252 lacks, parked on spare 1252 bytes.
  const std::set<int> parked = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
                                0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xDA, 0xDE, 0xDF, 0xF0,
                                0xF5, 0xF9, 0xFA, 0xFB, 0xFD, 0xFE, 0xFF};
  std::set<int> targets;
  for (int b = 0x80; b < 0x100; ++b) {
    const unsigned char w = STR_MacRomanByteToWestern(static_cast<unsigned char>(b));
    EXPECT_GE(w, 0x80);
    targets.insert(w);
    EXPECT_EQ(STR_WesternByteToMacRoman(w), b);
    if (parked.count(b)) continue;
    // A shared character: the 1252 byte holds the same character.
    const std::string narrow(1, static_cast<char>(w));
    char16_t wide[2];
    STR_WesternToWide(wide, narrow.c_str(), 1, sizeof wide);
    EXPECT_EQ(wide[0], MacToUnicode(static_cast<unsigned char>(b))) << std::hex << b;
  }
  EXPECT_EQ(targets.size(), 128u);
  EXPECT_EQ(STR_MacRomanByteToWestern(0xAD), 0x80);
  EXPECT_EQ(STR_MacRomanByteToWestern(0xFF), 0x9E);
  EXPECT_EQ(STR_MacRomanByteToWestern(0xDB), 0xA4);
  EXPECT_EQ(STR_MacRomanByteToWestern('A'), 'A');
}

TEST(MacRoman, SpecialsAreSpelledOut) {
  char16_t out[32];
  EXPECT_EQ(STR_MacRomanToWide(0, "\xAA\xC9", out, sizeof out), 14);
  EXPECT_EQ(std::u16string(out), u"(tm)...");
  STR_MacRomanToWide(0, "\xD2x\xD3\x8E", out, sizeof out);
  EXPECT_EQ(std::u16string(out), u"\"x\"\u00E9");
  // Characters that 1252 lacks keep their own code points.
  STR_MacRomanToWide(0, "1\xB0 \xAD 2 \xB9\xBD", out, sizeof out);
  EXPECT_EQ(std::u16string(out), u"1\u221E \u2260 2 \u03C0\u03A9");
  // The size needed counts the spelled-out form.
  EXPECT_EQ(STR_MacRomanToWide(0, "\xAA", nullptr, 0), 8);
  EXPECT_EQ(STR_MacRomanExtraBytes("\xAA\xC9\xC9z", 0), 7);

  char narrow[16];
  EXPECT_EQ(STR_MacRomanToWestern("a\xAA\xC9\x80", narrow, 0, sizeof narrow), 9);
  EXPECT_STREQ(narrow, "a(tm)...\xC4");
  EXPECT_EQ(STR_MacRomanToWestern("a\xAA", narrow, 2, 4), 3);  // cut to the output
  EXPECT_STREQ(narrow, "a(t");
}

TEST(MacRoman, WesternRoundTripLosesNothing) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  char mac[256], back[256];
  EXPECT_EQ(STR_WesternToMacRoman(all.c_str(), mac, 255, sizeof mac), 255);
  for (int k = 0; k < 255; ++k)
    back[k] = static_cast<char>(STR_MacRomanByteToWestern(static_cast<unsigned char>(mac[k])));
  back[255] = 0;
  EXPECT_EQ(std::string(back), all);

  char out[8];
  EXPECT_EQ(STR_WideToMacRoman(out, u"\u00C4\u2260b", sizeof out), 3);
  EXPECT_STREQ(out, "\x80?b");  // U+2260 has no 1252 form
  EXPECT_EQ(STR_WideToMacRoman(nullptr, u"abc", 0), 3);
  EXPECT_EQ(STR_WideToMacRoman(out, u"abcdefghij", 4), 3);
  EXPECT_STREQ(out, "abc");
}

}  // namespace
