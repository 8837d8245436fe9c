// fieldcheck.h: what a text field holds and the checks of its text: field
// flags, the limits a custom edit control keeps, reading a number field
// (plain number or expression, units, document scale), the lenient checks
// while the user types and the alerts through which every failure is told.
//
// Special values of a number field's content: kFieldInvalid (-32767) for
// text that is no number, kFieldIncomplete (-32766) for an expression that
// cannot be evaluated yet ("(1+", "1/0"). Neither is ever a value: a field
// cannot hold -32767 or -32766 itself.
//
// Alerts: every failure shows the caution alert (alert.h) with "Invalid
// value." and one of the string-table texts 10060-10065. Checks that fail
// correct the text they were given (a character removed, the text cut, or
// cleared): the caller sets it back into its field.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

// Field flags.
constexpr uint32_t FIELD_KIND_MASK = 0xF;   // low 4 bits: 0 text, 1 integer, 2 real
constexpr uint32_t FIELD_INTEGER = 1;
constexpr uint32_t FIELD_REAL = 2;
constexpr uint32_t FIELD_PLAIN_NUMBER = 0x10;  // a plain number, no expression
constexpr uint32_t FIELD_OPTIONAL = 0x20;      // may be empty
constexpr uint32_t FIELD_SCALED = 0x2000;      // divided by the document scale
constexpr uint32_t FIELD_UNIT_MASK = 0xFF00;   // unit code (without FIELD_SCALED)
// Unit codes: the current document unit, inches, points (converted only in
// scaled fields); any other code is millimetres.
constexpr uint32_t FIELD_UNIT_DOCUMENT = 256, FIELD_UNIT_INCH = 512, FIELD_UNIT_POINT = 1024;

constexpr int32_t kFieldInvalid = -32767;
constexpr int32_t kFieldIncomplete = -32766;

// No bound: a minimum of -1e31 or a maximum of 1e31; both 0: no range.
constexpr float kFieldNoMinimum = -1e31f;
constexpr float kFieldNoMaximum = 1e31f;

// The limits of a custom static or edit control.
struct FieldValidation {
  int16_t minLength;
  int16_t maxLength;
  float minValue;
  float maxValue;
  uint32_t flags;
};

// Strings of the alerts.
constexpr int32_t kStrInvalidExpression = 10060, kStrTooLong = 10061, kStrTooShort = 10062,
                  kStrRangeBoth = 10063, kStrRangeAbove = 10064, kStrRangeBelow = 10065;

// ---- the current document's unit and scale --------------------------------------

// Set by the document layer when a document's view becomes current; unit 0
// and scale 1 at start-up. A scale of 0 or less (or not finite) is taken as 1.
void OSD_SetDocumentUnits(uint32_t unitCode, double scale);
uint32_t OSD_GetDocumentUnit();
double OSD_GetDocumentScale();

// ---- reading number text ------------------------------------------------------------

// The integer in the text by the flags: empty text kFieldInvalid; plain
// numbers through the integer parser; expressions evaluated and rounded half
// away from zero; an incomplete expression kFieldIncomplete; an illegal
// character or a value outside the 32-bit range kFieldInvalid. At most 255
// characters are read. The text is not changed.
int32_t OSD_TextToInteger(const char16_t* text, uint32_t flags);
// The same for reals, the value divided by the document scale with
// FIELD_SCALED and converted to millimetres (OSD_ToMillimetres).
double OSD_TextToReal(const char16_t* text, uint32_t flags);
// Unit 256 becomes the document unit; 512 multiplies by 25.4; 1024 divides
// by 2.8346457481384277 only with FIELD_SCALED; anything else is unchanged.
double OSD_ToMillimetres(double value, uint32_t flags);

// ---- checks of a text (the text is corrected in place; capacity 1,024) ----------------

// Length: empty passes when lenient, optional or without minimum; the
// maximum is capped at 1023. Too long: cut to the maximum, alert 10061; too
// short (not lenient): alert 10062 with the minimum.
bool Ctl_CheckLength(const FieldValidation* v, char16_t* text, bool lenient);
// Characters while typing: expression fields accept the evaluator's
// characters (alert 10060 quotes the whole text as it was); plain integers,
// after leading blanks, digits and signs; plain reals, after leading blanks,
// one sign, digits and one separator. The first other character is removed
// and quoted alone.
bool Ctl_CheckIntegerChars(uint32_t flags, char16_t* text);
bool Ctl_CheckRealChars(uint32_t flags, char16_t* text);
// Range: see the header. A failure alerts and clears the text.
bool Ctl_CheckIntegerRange(const FieldValidation* v, char16_t* text, bool lenient);
bool Ctl_CheckRealRange(const FieldValidation* v, char16_t* text, bool lenient);
// The lenient checks of a custom edit while typing: length, then for number
// fields their characters and range. Empty text passes.
bool Ctl_CheckFieldText(const FieldValidation* v, char16_t* text);

// ---- alerts -----------------------------------------------------------------------------

// 10060 with the text; nothing for a null text or a missing string (0).
int32_t OSD_InvalidExpressionAlert(const char16_t* text);
// 10061 (too long) or 10062 with the count; nothing when the string is missing.
int32_t OSD_LengthAlert(bool tooLong, int32_t count);
// The range alert of kind 1 (integer) or 2 (real): 10063 with both bounds,
// 10064 without upper bound, 10065 without lower bound, "Invalid value."
// alone without bounds or when the string is missing.
int32_t OSD_RangeAlert(const char16_t* text, int32_t kind, double minimum, double maximum);
// The text a range alert shows (for the alert above and its tests); false
// when the alert shows "Invalid value." alone.
bool OSD_FormatRangeMessage(char16_t* out, int32_t capacity, const char16_t* text, int32_t kind,
                            double minimum, double maximum);
