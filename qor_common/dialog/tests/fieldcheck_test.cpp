// Field validation: reading number text by the field flags, units and
// scale, the checks while typing and their corrections, and the alert texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/fieldcheck.h"
#include "qor_common/strings/ostext.h"

namespace {

// Checks how the text of a dialog field becomes a number, and how wrong text is corrected and
// reported. Instead of showing alerts, the tests hook in Record, which collects the alert texts
// here for comparison. The separator, the document's units and scale, the hook and this list are
// shared state, which SetUp brings to a known start. The checks edit the caller's buffer in place,
// so the tests look at the answer, the text left and the alert together.
std::vector<std::u16string> gAlerts;
// The text is copied into the list, so it stays readable after the alert call has returned.
int32_t Record(const char16_t* text) {
  gAlerts.emplace_back(text);
  return 1;
}

class Fields : public ::testing::Test {
 protected:
  // A comma set by an earlier test is undone here, as TearDown puts back only the hook and the
  // units.
  void SetUp() override {
    STR_SetDecimal(u'.');
    OSD_SetDocumentUnits(0, 1);
    gAlerts.clear();
    OSD_SetAlertHook(Record);
  }
  void TearDown() override {
    OSD_SetAlertHook(nullptr);
    OSD_SetDocumentUnits(0, 1);
  }
};

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Text that fails as an expression,
// such as "(1+" or "1/0", is incomplete, while "x" and the empty text are invalid. With
// FIELD_PLAIN_NUMBER nothing is calculated: "1+2" stops after the 1.
TEST_F(Fields, IntegerText) {
  struct Case {
    const char16_t* text;
    uint32_t flags;
    int32_t value;
  } cases[] = {
      {u"2.5", FIELD_INTEGER, 3},
      {u"-2.5", FIELD_INTEGER, -3},
      {u"2*(3+4)", FIELD_INTEGER, 14},
      {u"(1+", FIELD_INTEGER, kFieldIncomplete},
      {u"1/0", FIELD_INTEGER, kFieldIncomplete},
      {u"x", FIELD_INTEGER, kFieldInvalid},
      {u"", FIELD_INTEGER, kFieldInvalid},
      {u"3000000000", FIELD_INTEGER, kFieldInvalid},  // beyond 32 bits: no value
      {u" 12", FIELD_INTEGER | FIELD_PLAIN_NUMBER, 12},
      {u"1+2", FIELD_INTEGER | FIELD_PLAIN_NUMBER, 1},
      {u"+", FIELD_INTEGER | FIELD_PLAIN_NUMBER, kFieldInvalid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OSD_TextToInteger(c.text, c.flags), c.value)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST_F(Fields, RealTextInMillimetres) {
  EXPECT_DOUBLE_EQ(OSD_TextToReal(u"1", FIELD_REAL | FIELD_UNIT_INCH), 25.4);
  EXPECT_DOUBLE_EQ(OSD_TextToReal(u"1", FIELD_REAL | FIELD_UNIT_POINT), 1);  // unscaled points stay
  // The scale of 2 acts only with FIELD_SCALED: 2 inches stay 2 * 25.4 = 50.8 below, while the
  // scaled "2*2" becomes 4 / 2 = 2.
  OSD_SetDocumentUnits(FIELD_UNIT_INCH, 2);
  EXPECT_DOUBLE_EQ(OSD_TextToReal(u"2", FIELD_REAL | FIELD_UNIT_DOCUMENT), 50.8);
  EXPECT_DOUBLE_EQ(OSD_TextToReal(u"2*2", FIELD_REAL | FIELD_SCALED), 2);
  EXPECT_NEAR(OSD_TextToReal(u"2.8346457481384277*2", FIELD_REAL | FIELD_SCALED | 0x400), 1, 1e-12);
  EXPECT_DOUBLE_EQ(OSD_TextToReal(u"1,5", FIELD_REAL), 1);
  STR_SetDecimal(u',');
  EXPECT_DOUBLE_EQ(OSD_TextToReal(u"1,5", FIELD_REAL | FIELD_PLAIN_NUMBER), 1.5);
  // The scale was 2 until now, so reading 1 shows that a 0 is replaced by 1 and the old scale is
  // not kept.
  OSD_SetDocumentUnits(0, 0);  // no scale of 0
  EXPECT_DOUBLE_EQ(OSD_GetDocumentScale(), 1);
}

// A limit at the far end of its range, such as INT32_MIN or 1e31, counts as open and is not named.
// With one open side the text says only smaller or greater; with both open it is the bare first
// sentence.
TEST_F(Fields, RangeAlertTexts) {
  struct Case {
    int32_t kind;
    double lo, hi;
    const char16_t* text;
  } cases[] = {
      {1, 0, 10, u"Invalid value.\n\nThe expression 'v' does not represent a value between 0 and 10."},
      {2, -1e31, 2.5, u"Invalid value.\n\nThe expression 'v' must be smaller than 2.5."},
      {2, 1.25, 1e31, u"Invalid value.\n\nThe expression 'v' must be greater than 1.25."},
      {1, -32768, 32767, u"Invalid value."},
      {1, INT32_MIN, 5, u"Invalid value.\n\nThe expression 'v' must be smaller than 5."},
      {2, -1e101, 1e101, u"Invalid value."},
  };
  for (const Case& c : cases) {
    gAlerts.clear();
    OSD_RangeAlert(u"v", c.kind, c.lo, c.hi);
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(gAlerts[0], c.text);
  }
}

// A plain number loses the offending character and the alert quotes just that one: "-1.2.3" drops
// the second point and becomes "-1.23". A sign after a digit is accepted even there, as "-1+2"
// shows.
TEST_F(Fields, TypingChecksCorrectTheText) {
  struct Case {
    bool real;
    uint32_t flags;
    const char16_t* typed;
    const char16_t* left;
    const char16_t* quoted;  // null: accepted
  } cases[] = {
      {false, FIELD_INTEGER | FIELD_PLAIN_NUMBER, u" 12a3", u" 123", u"a"},
      {false, FIELD_INTEGER | FIELD_PLAIN_NUMBER, u"-1+2", u"-1+2", nullptr},
      {true, FIELD_REAL | FIELD_PLAIN_NUMBER, u"-1.2.3", u"-1.23", u"."},
      {true, FIELD_REAL | FIELD_PLAIN_NUMBER, u"+-1", u"+1", u"-"},
      {false, FIELD_INTEGER, u"1+a", u"1+", u"1+a"},  // expressions quote the whole text
      {true, FIELD_REAL, u"(1.5)*2", u"(1.5)*2", nullptr},
  };
  for (const Case& c : cases) {
    gAlerts.clear();
    char16_t text[64];
    STR_CopyBoundedW(text, c.typed, 63);
    const bool ok = c.real ? Ctl_CheckRealChars(c.flags, text) : Ctl_CheckIntegerChars(c.flags, text);
    EXPECT_EQ(ok, c.quoted == nullptr);
    EXPECT_EQ(std::u16string(text), c.left);
    if (c.quoted) {
      ASSERT_EQ(gAlerts.size(), 1u);
      EXPECT_EQ(gAlerts[0], u"Invalid value.\n\nThe expression '" + std::u16string(c.quoted) + u"' is invalid!");
    }
  }
}

TEST_F(Fields, LengthAndRangeWhileTypingAndAtTheEnd) {
  // The fields are the shortest and longest length, the lowest and highest value, and the flags.
  FieldValidation v{2, 4, 0, 0, 0};
  char16_t text[64];
  STR_CopyBoundedW(text, u"abcdef", 63);
  EXPECT_FALSE(Ctl_CheckLength(&v, text, true));
  EXPECT_EQ(std::u16string(text), u"abcd");
  EXPECT_EQ(gAlerts.back(), u"Invalid value.\n\nYou must not enter more than 4 characters.");
  STR_CopyBoundedW(text, u"a", 63);
  EXPECT_TRUE(Ctl_CheckLength(&v, text, true));   // short while typing
  EXPECT_FALSE(Ctl_CheckLength(&v, text, false));
  EXPECT_EQ(gAlerts.back(), u"Invalid value.\n\nYou must enter at least 2 characters.");

  // While typing, "-9" and "(1+" may stand although they fail at the end, but 25 is refused at
  // once as it lies above 20. The limits belong to the range: "4*5" gives 20 and passes.
  FieldValidation r{0, 0x7FFF, -5, 20, FIELD_INTEGER};
  struct Case {
    const char16_t* text;
    bool lenient, pass;
  } cases[] = {
      {u"", true, true},     {u"-", true, true},  {u" --", false, false}, {u"1", true, true},
      {u"25", true, false},  {u"-9", true, true}, {u"-9", false, false},  {u"(1+", true, true},
      {u"(1+", false, false}, {u"4*5", false, true},
  };
  for (const Case& c : cases) {
    STR_CopyBoundedW(text, c.text, 63);
    EXPECT_EQ(Ctl_CheckIntegerRange(&r, text, c.lenient), c.pass)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << c.lenient;
    if (!c.pass) EXPECT_EQ(text[0], 0);  // a range failure clears the field
  }
  FieldValidation none{0, 0x7FFF, 0, 0, FIELD_INTEGER};
  STR_CopyBoundedW(text, u"999999", 63);
  EXPECT_TRUE(Ctl_CheckIntegerRange(&none, text, false));  // no range at all
  // "12" is within the 3 characters and is a proper number, so the range from 0 to 10 is the only
  // check left to fail.
  FieldValidation live{0, 3, 0, 10, FIELD_REAL};
  STR_CopyBoundedW(text, u"12", 63);
  EXPECT_FALSE(Ctl_CheckFieldText(&live, text));
  EXPECT_EQ(gAlerts.back(), u"Invalid value.\n\nThe expression '12' does not represent a value between 0 and 10.");
}

TEST_F(Fields, InvalidValueText) {
  char16_t out[256];
  OSD_ComposeInvalidValueText(out, nullptr);
  EXPECT_EQ(std::u16string(out), u"Invalid value.");
  OSD_ComposeInvalidValueText(out, u" More.");
  EXPECT_EQ(std::u16string(out), u"Invalid value. More.");
  // The sentence takes 14 characters, so 241 of the 400 fit before the terminator fills the last
  // of the 256 places.
  std::u16string longText(400, u'x');
  OSD_ComposeInvalidValueText(out, longText.c_str());
  EXPECT_EQ(std::u16string(out).size(), 255u);
}

}  // namespace
