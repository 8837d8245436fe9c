// Number text: parsing and formatting under both decimal separators.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "qor_common/strings/ostext.h"

namespace {

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Every test starts and ends with the start-up settings.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override { STR_SetDecimal(u'.'); }
  void TearDown() override { STR_SetDecimal(u'.'); }
};

TEST_F(NumberText, ParseIntBothWidths) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {" -0042x", true, -42},
      {"99999999999", true, INT32_MAX},
      {"12345678901", true, INT32_MAX},  // an eleventh digit is an overflow, not ignored
      {"2147483647", true, INT32_MAX},
      {"2147483648", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"-99999999999", true, INT32_MIN},
      {"abc", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"- 5", false, 0},
      {"\t5", false, 0},  // only ' ' is a blank here
      {"0", true, 0},
      {"0x1f", true, 0},
      {"+0017", true, 17},
  };
  for (const Case& c : cases) {
    int32_t a = 99, w = 99;
    EXPECT_EQ(STR_ParseIntA(c.text, &a), c.ok) << c.text;
    EXPECT_EQ(a, c.value) << c.text;
    EXPECT_EQ(STR_ParseIntW(Widen(c.text).c_str(), &w), c.ok) << c.text;
    EXPECT_EQ(w, c.value) << c.text;
  }
}

TEST_F(NumberText, ParseRealBothWidthsAndSeparators) {
  struct Case {
    char16_t sep;
    const char* text;
    bool exp;  // through the exponent parser
    bool ok;
    double value;
  } cases[] = {
      {u',', "3,5", false, true, 3.5},
      {u'.', "3,5", false, true, 3.0},
      {u'.', "0", false, true, 0.0},
      {u'.', "", false, false, 0.0},
      {u'.', "-", false, false, 0.0},
      {u'.', ".", false, true, 0.0},
      {u'.', "  -1.25", false, true, -1.25},
      {u'.', "+.5", false, true, 0.5},
      {u'.', "1.2.3", false, true, 1.2},
      {u'.', "007.5x", false, true, 7.5},
      {u'.', "0.000125", false, true, 0.000125},
      {u'.', "1.5e3", false, true, 1.5},  // no exponent without the Exp parser
      {u'.', "1.5e3", true, true, 1500.0},
      {u'.', "2D-2", true, true, 0.02},
      {u'.', "-2.5d1", true, true, -25.0},
      {u',', "1,5E+2", true, true, 150.0},
      {u'.', "7e", true, true, 7.0},
      {u'.', "0e5", true, true, 0.0},
      {u'.', "1e-999999", true, true, 0.0},
      {u'.', "x1", true, false, 0.0},
  };
  for (const Case& c : cases) {
    STR_SetDecimal(c.sep);
    double a = 99, w = 99;
    const std::u16string wide = Widen(c.text);
    EXPECT_EQ(c.exp ? STR_ParseRealExpA(c.text, &a) : STR_ParseRealA(c.text, &a), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(a, c.value) << c.text;
    EXPECT_EQ(c.exp ? STR_ParseRealExpW(wide.c_str(), &w) : STR_ParseRealW(wide.c_str(), &w), c.ok)
        << c.text;
    EXPECT_DOUBLE_EQ(w, c.value) << c.text;
  }
}

TEST_F(NumberText, ParseRealKeepsTheScaleOfLongNumbers) {
  // Digits beyond the 19 that fit the mantissa still scale the value.
  double v = 0;
  EXPECT_TRUE(STR_ParseRealA("1234567890123456789012345", &v));
  EXPECT_NEAR(v / 1.234567890123456789e24, 1.0, 1e-15);
  // Zeros before the first significant fraction digit do not use up digits.
  EXPECT_TRUE(STR_ParseRealA("0.0000000000000000000001234567", &v));
  EXPECT_NEAR(v / 1.234567e-22, 1.0, 1e-15);
  // Beyond the double range nothing comes out, however it is spelled: no
  // infinity reaches a caller. Huge exponents end quickly.
  for (const char* text : {"1e2147483647", "-1e309", "1e400", "inf", "nan", "-infinity"}) {
    v = 5;
    EXPECT_FALSE(STR_ParseRealExpA(text, &v)) << text;
    EXPECT_EQ(v, 0) << text;
  }
  v = 5;
  EXPECT_FALSE(STR_ParseRealA(std::string(400, '9').c_str(), &v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(STR_ParseRealExpA("1e-400", &v));  // below the range: 0
  EXPECT_EQ(v, 0);
}

TEST_F(NumberText, AppendRealBothWidths) {
  struct Case {
    char16_t sep;
    double value;
    int32_t decimals;
    bool blank;
    const char* expected;
  } cases[] = {
      {u'.', 2.5, 3, false, "2.5"},
      {u'.', 2.5, -3, false, "2.500"},
      {u'.', 12.0, 2, false, "12"},
      {u'.', 2.9996, 3, false, "3"},
      {u'.', 0.125, 2, false, "0.13"},
      {u'.', -0.125, 2, false, "-0.13"},
      {u'.', -0.004, 2, false, "0"},  // no sign for a value that rounds to zero
      {u'.', -1.5, 0, false, "-2"},
      {u'.', 0.05, -1, true, " 0.1"},
      {u'.', 7.0, 0, true, " 7"},
      {u'.', 1.0625, -3, false, "1.063"},
      {u'.', 0.001, -3, false, "0.001"},
      {u',', 0.5, 1, false, "0,5"},
      {u',', -12.25, -4, false, "-12,2500"},
      {u'.', 3000000000.25, 2, false, "3000000000.25"},
      {u',', 3000000000.0, 2, false, "3000000000"},
      {u'.', -3000000000.5, -1, false, "-3000000000.5"},
      {u'.', NAN, 2, false, "nan"},
      // Counts beyond 17 decimals are taken as 17, INT32_MIN included.
      {u'.', 2.5, INT32_MIN, false, "2.50000000000000000"},
      {u'.', 2.5, INT32_MAX, false, "2.5"},
  };
  for (const Case& c : cases) {
    STR_SetDecimal(c.sep);
    char a[64] = "#";
    char16_t w[64] = u"#";
    const int32_t n = static_cast<int32_t>(std::string(c.expected).size());
    EXPECT_EQ(STR_AppendRealA(c.blank, c.decimals, c.value, a), n) << c.expected;
    EXPECT_EQ(std::string(a), std::string("#") + c.expected);
    EXPECT_EQ(STR_AppendRealW(w, c.blank, c.decimals, c.value), n) << c.expected;
    EXPECT_EQ(std::u16string(w), u"#" + Widen(c.expected));
  }
}

TEST_F(NumberText, AppendRealHugeValues) {
  // The wide form writes the exponent form above 1e60 and keeps its digits.
  char16_t w[64] = u"";
  STR_AppendRealW(w, false, 2, 1e70);
  EXPECT_EQ(std::u16string(w), u"1.00e+70");
  STR_SetDecimal(u',');
  w[0] = 0;
  STR_AppendRealW(w, false, 2, -1e70);
  EXPECT_EQ(std::u16string(w), u"-1,00e+70");
  // The narrow form stays in fixed notation.
  char a[400] = "";
  STR_AppendRealA(false, 2, 1e70, a);
  EXPECT_EQ(std::string(a), "10000000000000000725314363815292351261583744096465219555182101554790400");
}

TEST_F(NumberText, DecimalSettings) {
  STR_SetLineEndMode(kLineEndLF);
  STR_SetDecimal(u',');
  EXPECT_EQ(STR_GetLineEndMode(), kLineEndCRLF);  // setting the separator resets the line end
  char a[32] = "";
  STR_AppendRealA(false, 1, 0.5, a);
  STR_UseDotDecimal();
  STR_AppendRealA(true, 1, 0.5, a);
  STR_RestoreDecimal();
  STR_AppendRealA(true, 1, 0.5, a);
  EXPECT_EQ(std::string(a), "0,5 0.5 0,5");
  EXPECT_EQ(STR_GetDecimal(), u',');
  // A separator that does not fit one byte leaves narrow text with '.'.
  STR_SetDecimal(u'\u066B');
  a[0] = 0;
  STR_AppendRealA(false, 1, 0.5, a);
  EXPECT_EQ(std::string(a), "0.5");
  double v = 0;
  EXPECT_TRUE(STR_ParseRealW(u"1\u066B5", &v));
  EXPECT_DOUBLE_EQ(v, 1.5);
}

TEST_F(NumberText, AppendIntCountsTheAppendedCharacters) {
  char a[64] = "x";
  EXPECT_EQ(STR_AppendIntA(a, -42, true), 4);
  EXPECT_EQ(STR_AppendIntA(a, 0, false), 1);
  EXPECT_EQ(STR_AppendIntA(a, INT32_MIN, true), 12);
  EXPECT_EQ(std::string(a), "x -420 -2147483648");
  char16_t w[64] = u"CGM_Color";
  EXPECT_EQ(STR_AppendIntW(w, 17, true), 3);
  EXPECT_EQ(std::u16string(w), u"CGM_Color 17");
}

TEST_F(NumberText, RoundTrimLocaliseSkip) {
  EXPECT_DOUBLE_EQ(STR_RoundToDecimals(1, 0.25), 0.3);
  EXPECT_DOUBLE_EQ(STR_RoundToDecimals(1, -0.25), -0.3);
  EXPECT_DOUBLE_EQ(STR_RoundToDecimals(0, 2.5), 3.0);
  EXPECT_DOUBLE_EQ(STR_RoundToDecimals(-2, 1250.0), 1300.0);
  EXPECT_DOUBLE_EQ(STR_RoundToDecimals(2, 1e300), 1e300);
  EXPECT_EQ(STR_RoundToDecimals(INT32_MIN, 5.0), 0.0);  // a unit past the range: 0, not NaN
  EXPECT_EQ(STR_RoundToDecimals(INT32_MAX, 5.25), 5.25);

  struct Case {
    char16_t sep;
    std::u16string in, out;
  } trims[] = {
      {u'.', u"12.500", u"12.5"}, {u'.', u"12.000", u"12"},  {u'.', u"1200", u"1200"},
      {u',', u"3,10", u"3,1"},    {u',', u"3.10", u"3.10"},  {u'.', u"1.00e+70", u"1.00e+70"},
      {u'.', u".0", u""},
  };
  for (auto& c : trims) {
    STR_SetDecimal(c.sep);
    std::u16string s = c.in;
    STR_TrimZerosW(s.data());
    EXPECT_EQ(std::u16string(s.c_str()), c.out);
  }

  STR_SetDecimal(u';');
  char16_t text[] = u"1,5.2";
  STR_LocalizeDecimalW(text);
  EXPECT_EQ(std::u16string(text), u"1;5;2");

  STR_SetDecimal(u'.');
  const char16_t* n = u"-12.5.3x";
  EXPECT_EQ(STR_SkipNumberW(n), n + 5);
  const char16_t* sign = u"+x";
  EXPECT_EQ(STR_SkipNumberW(sign), sign + 1);
}

}  // namespace
