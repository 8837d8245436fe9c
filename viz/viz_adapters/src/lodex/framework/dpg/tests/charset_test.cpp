// Languages and character sets: detection, selection and conversions, the
// table sets through the tables made from Python's codecs at build time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"

namespace charset_test {

constexpr int kCp1251 = 28, kCp932 = 23, kEucJp = 19, kEucTw = 20, kCp950 = 26, kIso8859_5 = 8, kViscii = 21;

// The tables of the build, and a clean state around each test.
class DpgCharSet : public ::testing::Test {
 protected:
  DpgCharSet() : saved_(dpgLanguages) {
    dpgFolderCacheClear();
    dpgCharSetReset();
  }
  ~DpgCharSet() override {
    dpgLanguages = saved_;
    dpgFolderCacheClear();
    dpgCharSetReset();
  }
  DpgCapture cap;
  TS_ScopedEnv root{"HNVIEW_HOME", LODEX_ROOT};
  TS_ScopedEnv ownRoot{"HNVIEW_<UNKNOWN PROGRAM>_HOME", nullptr};

 private:
  dpgLanguageState saved_;
};

std::string Hex(const char* s, int n) {
  std::string out;
  char buf[4];
  for (int i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s[i]));
    out += buf;
  }
  return out;
}

// The bytes of a converted text (its length taken after the call).
std::string Cv(int to, int from, const char* text) {
  int n = -1;
  const char* out = dpgCharSetConvert(to, from, text, &n);
  return Hex(out, n);
}
std::string U8(int set, const char* text) {
  int n = -1;
  const char* out = dpgCharSetToUtf8(set, text, &n);
  return Hex(out, n);
}

TEST_F(DpgCharSet, LanguagesFromText) {
  struct Case {
    const char* text;
    int language;
  } cases[] = {
      {"de_DE", 21},    {"de_DE.UTF-8", 21}, {"zh_TW", 9},      {"zh_CN", 8},   {"C", 14},
      {"c", 14},        {"", 0},             {"x", 0},          {"German", 21}, {"chinese", 8},
      {"CHINESE-T", 9}, {"be_BY", 6},        {"bel", 13},       {"pol", 37},    {"por_BR", 38},
      {"en_US", 14},    {"xx_YY", 0},        {"Chx", 8},        {"ZHT", 9},     {"ja_JP", 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.language, dpgLanguageFromText(c.text));
  }
}

TEST_F(DpgCharSet, SystemLanguageAndSelection) {
  struct Case {
    const char* lang;
    int language, set;
  } cases[] = {{"de_DE", 21, 29}, {"ru_RU.UTF-8", 40, kCp1251}, {"C", 14, 29}, {"ja_JP", 29, kCp932}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    TS_ScopedEnv lang("LANG", c.lang);
    dpgLanguages = {0, 0, DPG_CS_DEFAULT, DPG_CS_DEFAULT, DPG_CS_DEFAULT, DPG_CS_DEFAULT};
    dpgSystemLanguageInit();
    EXPECT_EQ(c.language, dpgLanguages.systemLanguage);
    EXPECT_EQ(c.set, dpgLanguages.systemCharSet);
  }
  // A language selects its set for output and data; Default falls back to
  // the system set.
  dpgSetLanguageByName("gReek");
  EXPECT_EQ(22, dpgLanguages.selectedLanguage);
  EXPECT_EQ(30, dpgLanguages.outputCharSet);
  EXPECT_EQ(30, dpgLanguages.outputCharSet2);
  EXPECT_EQ(30, dpgLanguages.dataCharSet);
  dpgSetDataCharSet(kCp1251);
  EXPECT_EQ(kCp1251, dpgLanguages.dataCharSet);
  dpgSetDataCharSet(99);
  EXPECT_EQ(30, dpgLanguages.dataCharSet);
  dpgSetOutputCharSet(DPG_CS_UTF8);
  EXPECT_EQ(DPG_CS_UTF8, dpgLanguages.outputCharSet);
  EXPECT_EQ(30, dpgLanguages.outputCharSet2);
  dpgSetLanguage(0);  // the system language (Japanese, from the last LANG)
  EXPECT_EQ(29, dpgLanguages.selectedLanguage);
  EXPECT_EQ(kCp932, dpgLanguages.dataCharSet);
  dpgSetLanguageByName("Klingon");
  EXPECT_EQ(29, dpgLanguages.selectedLanguage);
}

TEST_F(DpgCharSet, InstallingSets) {
  dpgInstallCharSet("my-set");
  int first = dpgLanguages.dataCharSet;
  EXPECT_EQ(DPG_CS_BUILT_IN, first);
  dpgInstallCharSet("MY-SET");
  EXPECT_EQ(first, dpgLanguages.dataCharSet);
  dpgInstallCharSet("win-cp1251");
  EXPECT_EQ(kCp1251, dpgLanguages.dataCharSet);
  dpgInstallCharSet("");
  EXPECT_EQ(DPG_CS_DEFAULT, dpgLanguages.dataCharSet);
  for (int i = 1; i < 10; ++i) dpgInstallCharSet(("set" + std::to_string(i)).c_str());
  EXPECT_EQ(45, dpgLanguages.dataCharSet);
  EXPECT_STREQ("set9", dpgCharSetName(45));
  dpgInstallCharSet("one-too-many");
  EXPECT_EQ(DPG_CS_DEFAULT, dpgLanguages.dataCharSet);
  EXPECT_EQ(1034, dpgMessages.lastError);
}

TEST_F(DpgCharSet, BuiltInConversions) {
  const char* ascii = "plain text";
  EXPECT_EQ(ascii, dpgCharSetConvert(kCp1251, DPG_CS_ISO8859_1, ascii, nullptr));
  EXPECT_EQ(ascii, dpgCharSetToUtf8(kCp1251, ascii, nullptr));
  int n = 0;
  EXPECT_EQ("636166C3A9", Cv(DPG_CS_UTF8, DPG_CS_ISO8859_1, "caf\xe9"));
  EXPECT_EQ("E282AC", U8(DPG_CS_CP1252, "\x80"));
  EXPECT_EQ("3F", U8(DPG_CS_ASCII, "\xe9"));
  char out[8];
  EXPECT_EQ(1, dpgCharSetEncodeChar(DPG_CS_CP1252, 0x20AC, out));
  EXPECT_EQ('\x80', out[0]);
  EXPECT_EQ(-1, dpgCharSetEncodeChar(DPG_CS_ISO8859_1, 0x20AC, out));
  EXPECT_EQ(-1, dpgCharSetEncodeChar(DPG_CS_ASCII, 0xE9, out));
  EXPECT_EQ(1, dpgCharSetEncodeChar(DPG_CS_ASCII, 'a', out));
  EXPECT_EQ(3, dpgCharSetEncodeChar(DPG_CS_UTF8, 0x20AC, out));
  EXPECT_EQ(0, dpgCharSetEncodeChar(DPG_CS_UTF8, 0xFEFF, out));
  // U+20AC written in 1252 and 8859-1; a byte-order mark is dropped.
  EXPECT_EQ("80", Cv(DPG_CS_CP1252, DPG_CS_UTF8, "\xe2\x82\xac"));
  EXPECT_EQ("3F", Cv(DPG_CS_ISO8859_1, DPG_CS_UTF8, "\xe2\x82\xac"));
  EXPECT_EQ("41E9", Cv(DPG_CS_ISO8859_1, DPG_CS_UTF8, "\xef\xbb\xbf" "A\xc3\xa9"));
  // UTF-8 decoding: a four-byte sequence and a cut sequence give '?'.
  const char16_t* w = dpgCharSetToWide(DPG_CS_UTF8, "a\xf0\x9f\x98\x80" "b\xe2\x82", &n);
  EXPECT_EQ(u"a?b?", std::u16string(w, static_cast<size_t>(n)));
  w = dpgCharSetToWide(DPG_CS_CP1252, "\x81\x9f", &n);
  EXPECT_EQ(u"?\u0178", std::u16string(w, static_cast<size_t>(n)));
  // Out of the data set: none for an empty text, the text itself when the
  // sets agree, converted otherwise.
  dpgLanguages.dataCharSet = DPG_CS_CP1252;
  const char* euro = "\x80";
  EXPECT_EQ(nullptr, dpgCharSetConvertOut(DPG_CS_UTF8, "", &n));
  EXPECT_EQ(nullptr, dpgCharSetConvertOut(DPG_CS_UTF8, nullptr, &n));
  EXPECT_EQ(euro, dpgCharSetConvertOut(DPG_CS_CP1252, euro, &n));
  // The length is written by the call, so it is read only after it returns.
  const char* conv = dpgCharSetConvertOut(DPG_CS_UTF8, euro, &n);
  EXPECT_EQ("E282AC", Hex(conv, n));
  conv = dpgCharSetConvertOut(DPG_CS_ASCII, euro, &n);
  EXPECT_EQ("3F", Hex(conv, n));
  char* dup = dpgCharSetConvertDup(DPG_CS_UTF8, DPG_CS_ISO8859_1, "\xe9", &n);
  EXPECT_EQ("C3A9", Hex(dup, n));
  free(dup);
  EXPECT_EQ(nullptr, dpgCharSetConvertDup(DPG_CS_UTF8, DPG_CS_ISO8859_1, nullptr, &n));
}

TEST_F(DpgCharSet, TableSets) {
  int n = 0;
  // Cyrillic through the 1251 tables, both ways.
  EXPECT_EQ("D09FD180D0B8", U8(kCp1251, "\xcf\xf0\xe8"));
  EXPECT_EQ("CFF0E8", Cv(kCp1251, DPG_CS_UTF8, "\xd0\x9f\xd1\x80\xd0\xb8"));
  // 1251 to 8859-5 goes through UTF-16.
  EXPECT_EQ("BFE0D8", Cv(kIso8859_5, kCp1251, "\xcf\xf0\xe8"));
  // Double-byte: Shift-JIS "あ" (82 A0) and EUC-JP's three-byte form.
  EXPECT_EQ("E38182", U8(kCp932, "\x82\xa0"));
  EXPECT_EQ("82A0", Cv(kCp932, DPG_CS_UTF8, "\xe3\x81\x82"));
  EXPECT_EQ("A4A2", Cv(kEucJp, kCp932, "\x82\xa0"));
  char out[8];
  EXPECT_EQ(2, dpgCharSetEncodeChar(kCp932, 0x3042, out));
  EXPECT_EQ(3, dpgCharSetEncodeChar(kEucJp, 0x4E02, out));  // JIS X 0212
  EXPECT_EQ("8FB0A1", Hex(out, 3));
  EXPECT_EQ(-1, dpgCharSetEncodeChar(kCp1251, 0x3042, out));
  // A lead byte at the end of the text.
  const char16_t* w = dpgCharSetToWide(kCp932, "a\x82", &n);
  EXPECT_EQ(u"a?", std::u16string(w, static_cast<size_t>(n)));
  EXPECT_EQ(1033, dpgMessages.lastError);
  // Multi-byte aware search: 0x5C is the trail byte of "ソ" (83 5C).
  dpgLanguages.dataCharSet = kCp932;
  const char* text = "a\x83\x5c\\b";
  EXPECT_EQ(text + 3, dpgStringFindChar(text, '\\'));
  EXPECT_EQ(text + 3, dpgStringFindLastChar(text, '\\'));
  dpgLanguages.dataCharSet = DPG_CS_ISO8859_1;
  EXPECT_EQ(text + 2, dpgStringFindChar(text, '\\'));
  EXPECT_EQ(nullptr, dpgStringFindChar(nullptr, '\\'));
}

// VISCII and EUC-TW, whose tables come from iconv: every code the u2m table
// writes reads back through the m2u table as the same code, and the byte
// forms that have no code of their own read as their characters.
TEST_F(DpgCharSet, VisciiAndEucTwRoundTripEveryMappedCode) {
  struct Case {
    int set;
    int minMapped, longest;
  } cases[] = {{kViscii, 134, 1}, {kEucTw, 13000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(dpgCharSetName(c.set));
    int mapped = 0, longest = 0, bad = 0;
    for (uint32_t code = 0x80; code <= 0xFFFF; ++code) {
      if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFEFF) continue;  // the mark is dropped
      char out[8] = {};
      int n = dpgCharSetEncodeChar(c.set, static_cast<uint16_t>(code), out);
      if (n < 0) continue;
      ASSERT_GT(n, 0) << std::hex << code;
      ++mapped;
      longest = std::max(longest, n);
      int wn = 0;
      const char16_t* w = dpgCharSetToWide(c.set, out, &wn);
      if (wn != 1 || w[0] != code) ++bad;
    }
    EXPECT_EQ(0, bad);
    EXPECT_GE(mapped, c.minMapped);
    EXPECT_EQ(c.longest, longest);
  }
  // VISCII: every byte is a character, the six control positions included.
  for (int b = 1; b < 256; ++b) {
    const char text[2] = {static_cast<char>(b), 0};
    int n = 0;
    const char16_t* w = dpgCharSetToWide(kViscii, text, &n);
    ASSERT_EQ(1, n);
    char out[8];
    ASSERT_EQ(1, dpgCharSetEncodeChar(kViscii, static_cast<uint16_t>(w[0]), out)) << b;
    EXPECT_EQ(static_cast<char>(b), out[0]);
  }
  // The letters on control positions are converted although below 0x80;
  // the control characters they displace cannot be written in VISCII.
  EXPECT_EQ("41E1BAB2", U8(kViscii, "A\x02"));
  EXPECT_EQ("3F", Cv(kViscii, DPG_CS_UTF8, "\x02"));
  EXPECT_EQ("02", Cv(kViscii, DPG_CS_UTF8, "\xe1\xba\xb2"));
  const char* plain = "plain";
  EXPECT_EQ(plain, dpgCharSetConvert(kViscii, DPG_CS_UTF8, plain, nullptr));
  EXPECT_EQ("E1BAA0", U8(kViscii, "\x80"));
  // EUC-TW: plane 1 in two bytes and in its four-byte alias, plane 2 in four.
  EXPECT_EQ("E4B880", U8(kEucTw, "\xc4\xa1"));
  EXPECT_EQ("E4B880", U8(kEucTw, "\x8e\xa1\xc4\xa1"));
  EXPECT_EQ("E4B982", U8(kEucTw, "\x8e\xa2\xa1\xa1"));
  EXPECT_EQ("8EA2A1A1", Cv(kEucTw, DPG_CS_UTF8, "\xe4\xb9\x82"));
  EXPECT_EQ("C4A1", Cv(kEucTw, DPG_CS_UTF8, "\xe4\xb8\x80"));
  EXPECT_EQ("A440", Cv(kCp950, kEucTw, "\xc4\xa1"));  // to Big5 through UTF-16
}

TEST_F(DpgCharSet, MissingTablesFallBackWithOneErrorPerSet) {
  int n = 0;
  // An installed set has no tables: widened as ISO-8859-1, reported once.
  dpgInstallCharSet("no-tables");
  const int none = dpgLanguages.dataCharSet;
  ASSERT_EQ(DPG_CS_BUILT_IN, none);
  EXPECT_EQ("C3A9", U8(none, "\xe9"));
  EXPECT_EQ(1030, dpgMessages.lastError);
  int errors = dpgMessages.errorCount;
  dpgCharSetToUtf8(none, "\xe8", &n);
  EXPECT_EQ(errors, dpgMessages.errorCount);
  EXPECT_EQ("3F3F", Cv(kCp1251, none, "\xe9\xe8"));
  EXPECT_EQ(1031, dpgMessages.lastError);
  EXPECT_EQ("E9", Cv(none, DPG_CS_ISO8859_1, "\xe9"));
  const char16_t* w = dpgCharSetToWide(none, "\xe9", &n);
  EXPECT_EQ(u"\u00e9", std::u16string(w, static_cast<size_t>(n)));
  EXPECT_EQ(1032, dpgMessages.lastError);

  // A table with a wrong magic counts as missing.
  TS_TempDir tmp("charset");
  ASSERT_EQ(2, dpgFileNameCreatePath((tmp / "etc/charset/").c_str(), false));
  FILE* f = fopen((tmp / "etc/charset/WIN-CP1251.m2u").c_str(), "wb");
  fputs("HN-M2U0999 garbage", f);
  fclose(f);
  TS_ScopedEnv other("HNVIEW_HOME", tmp.c_str());
  dpgFolderCacheClear();
  dpgCharSetReset();
  EXPECT_EQ("C3AF", U8(kCp1251, "\xef"));
  EXPECT_EQ(1030, dpgMessages.lastError);
}

}  // namespace charset_test
