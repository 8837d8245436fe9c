// fieldcheck.cpp: field flags, number text and the checks of field text.
#include "qor_common/dialog/fieldcheck.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "qor_common/dialog/alert.h"
#include "qor_common/dialog/expr.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/osformat.h"
#include "qor_common/strings/ostext.h"

namespace {

// Turns the text of number fields into values and checks it for length, characters and range.
// Reading goes through ReadValue, which parses plain numbers directly and hands other text to the
// expression evaluator; the results are then rounded to an integer or converted to millimetres
// with the document unit and scale kept here. The checks may edit the caller's text in place and
// raise an alert when they refuse it. With the lenient argument they let pass text that is merely
// unfinished, such as one still too short or below the minimum.
constexpr int32_t kReadChars = 255;
constexpr int32_t kAlertChars = 256;
constexpr double kPointsPerMm = 2.8346457481384277;

// Process-wide state, written only by OSD_SetDocumentUnits and read by the conversions to
// millimetres.
uint32_t gDocUnit = 0;
double gDocScale = 1.0;

int32_t Kind(uint32_t flags) { return static_cast<int32_t>(flags & FIELD_KIND_MASK); }

// A writable copy of at most kReadChars characters.
struct TextCopy {
  char16_t text[kReadChars + 1];
  // EXP_Evaluate may remove a character from what it is given, so it works on this copy and the
  // caller's text stays whole. Characters past the limit are not read; null reads as empty.
  explicit TextCopy(const char16_t* src) { STR_CopyBoundedW(text, src ? src : u"", kReadChars); }
};

// Evaluates or parses by the flags. Result kExpEvaluated with the value,
// kExpIncomplete or kExpIllegal.
int32_t ReadValue(const char16_t* src, uint32_t flags, bool integer, double* value) {
  *value = 0.0;
  TextCopy copy(src);
  // Empty text is settled here as illegal; the evaluator would call it incomplete.
  if (copy.text[0] == 0) return kExpIllegal;
  if (flags & FIELD_PLAIN_NUMBER) {
    // The integer flag matters only for plain numbers. An expression is evaluated as a real and
    // rounded by the caller, so "5/2" gives 2.5 and then 3.
    if (integer) {
      int32_t v = 0;
      if (!STR_ParseIntW(copy.text, &v)) return kExpIllegal;
      *value = v;
      return kExpEvaluated;
    }
    return STR_ParseRealW(copy.text, value) ? kExpEvaluated : kExpIllegal;
  }
  return EXP_Evaluate(value, copy.text);
}

// Rounds half away from zero; kFieldInvalid outside the 32-bit range.
int32_t RoundToInt(double v) {
  // Negative values are mirrored first: -2.5 gives -3, where floor(v + 0.5) alone would give -2.
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  // Written as a negated test so that NaN, which fails every comparison, is refused before the
  // cast.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) return kFieldInvalid;
  return static_cast<int32_t>(r);
}

// Maps the "no bound" values to the ends of the 32-bit range; other bounds lose their fraction
// toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
int32_t IntBound(double v) {
  if (v <= kFieldNoMinimum) return INT32_MIN;
  if (v >= kFieldNoMaximum) return INT32_MAX;
  return static_cast<int32_t>(std::trunc(v));
}

bool OnlyBlanksAndMinus(const char16_t* t) {
  for (; *t; ++t)
    if (*t != u' ' && *t != u'-') return false;
  return true;
}

// Quotes one character for alert 10060.
void AlertOneChar(char16_t ch) {
  char16_t one[2] = {ch, 0};
  OSD_InvalidExpressionAlert(one);
}

void RemoveAt(char16_t* text, int32_t i) {
  for (char16_t* q = text + i; *q; ++q) q[0] = q[1];
}

// Common range check of integer (kind 1) and real (kind 2) fields.
bool CheckRange(const FieldValidation* v, char16_t* text, bool lenient, int32_t kind) {
  if (!v || !text) return true;
  // Two zero bounds mean that no range was set, so a range of exactly 0 to 0 cannot be asked for.
  if (v->minValue == 0.0f && v->maxValue == 0.0f) return true;
  const bool optional = (v->flags & FIELD_OPTIONAL) != 0;
  double lo = v->minValue, hi = v->maxValue;
  if (kind == 1) {
    lo = IntBound(v->minValue);
    hi = IntBound(v->maxValue);
  }
  if (text[0] == 0 && (lenient || optional)) return true;
  // A lone "-" is the start of a negative number, so it passes where the range reaches below zero.
  if (lo < 0 && OnlyBlanksAndMinus(text) && (lenient || optional)) return true;
  double value = 0.0;
  const int32_t r = ReadValue(text, v->flags, kind == 1, &value);
  bool pass;
  if (r == kExpEvaluated) {
    if (kind == 1) {
      int32_t iv = RoundToInt(value);
      value = iv;
      // The two marker values are themselves integers, so a typed number equal to either is
      // refused too.
      pass = iv != kFieldInvalid && iv != kFieldIncomplete;
    } else {
      pass = true;
    }
    // The minimum waits until the check is strict: with a range of 10 to 100, a "1" on the way to
    // "15" passes, while "200" is refused at once.
    pass = pass && value <= hi && (lenient || value >= lo);
  } else if (r == kExpIncomplete && !(v->flags & FIELD_PLAIN_NUMBER)) {
    // An unfinished expression such as "12+" passes only the lenient check.
    pass = lenient;
  } else {
    pass = false;
  }
  if (pass) return true;
  // The alert quotes the text, so it has to come before the text is cleared.
  OSD_RangeAlert(text, kind, kind == 1 ? lo : v->minValue, kind == 1 ? hi : v->maxValue);
  text[0] = 0;
  return false;
}

}  // namespace

// ---- document unit and scale ---------------------------------------------------------

void OSD_SetDocumentUnits(uint32_t unitCode, double scale) {
  gDocUnit = unitCode;
  // OSD_TextToReal divides by the scale, so zero, negative and non-finite values are replaced by
  // 1.
  gDocScale = (std::isfinite(scale) && scale > 0.0) ? scale : 1.0;
}
uint32_t OSD_GetDocumentUnit() { return gDocUnit; }
double OSD_GetDocumentScale() { return gDocScale; }

// ---- reading ----------------------------------------------------------------------------

int32_t OSD_TextToInteger(const char16_t* text, uint32_t flags) {
  double value = 0.0;
  switch (ReadValue(text, flags, true, &value)) {
    case kExpEvaluated: return RoundToInt(value);
    case kExpIncomplete: return (flags & FIELD_PLAIN_NUMBER) ? kFieldInvalid : kFieldIncomplete;
    default: return kFieldInvalid;
  }
}

double OSD_ToMillimetres(double value, uint32_t flags) {
  uint32_t unit = flags & FIELD_UNIT_MASK;
  if (flags & FIELD_SCALED) unit &= ~FIELD_SCALED;
  // The document unit is resolved before the comparisons, so a field without its own unit follows
  // the document: 2 in an inch document gives 50.8.
  if (unit == FIELD_UNIT_DOCUMENT) unit = gDocUnit;
  if (unit == FIELD_UNIT_INCH) return value * 25.4;
  if (unit == FIELD_UNIT_POINT && (flags & FIELD_SCALED)) return value / kPointsPerMm;
  return value;
}

double OSD_TextToReal(const char16_t* text, uint32_t flags) {
  double value = 0.0;
  switch (ReadValue(text, flags, false, &value)) {
    case kExpEvaluated:
      // The scale is taken out before the unit conversion: at scale 2, a typed 10 goes on as 5.
      if (flags & FIELD_SCALED) value /= gDocScale;
      return OSD_ToMillimetres(value, flags);
    case kExpIncomplete: return (flags & FIELD_PLAIN_NUMBER) ? kFieldInvalid : kFieldIncomplete;
    default: return kFieldInvalid;
  }
}

// ---- checks -----------------------------------------------------------------------------

bool Ctl_CheckLength(const FieldValidation* v, char16_t* text, bool lenient) {
  if (!v || !text) return true;
  const int32_t len = STR_LengthW(text);
  if (len == 0 && (lenient || (v->flags & FIELD_OPTIONAL) || v->minLength == 0)) return true;
  int32_t maximum = v->maxLength;
  // A negative or larger maximum falls back to 1023, the length that the copy in
  // Ctl_CheckIntegerChars can hold.
  if (maximum > 1023 || maximum < 0) maximum = 1023;
  const bool tooLong = len > maximum;
  // Text that is too short may still grow, so lenient checks accept it; text that is too long is
  // refused in either mode and cut to the maximum.
  if (!tooLong && (lenient || len >= v->minLength)) return true;
  if (tooLong) text[maximum] = 0;
  OSD_LengthAlert(tooLong, tooLong ? maximum : v->minLength);
  return false;
}

bool Ctl_CheckIntegerChars(uint32_t flags, char16_t* text) {
  if (!text) return true;
  if (!(flags & FIELD_PLAIN_NUMBER)) {
    char16_t before[1024];
    // The check below removes the offending character, so the text is copied first for the alert
    // to quote as typed.
    STR_CopyBoundedW(before, text, 1023);
    if (EXP_CheckCharacters(text)) return true;
    OSD_InvalidExpressionAlert(before);
    return false;
  }
  int32_t i = 0;
  while (text[i] == u' ') ++i;
  for (; text[i]; ++i) {
    // Kept because RemoveAt overwrites this position before the alert quotes the character.
    const char16_t c = text[i];
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-') continue;
    RemoveAt(text, i);
    AlertOneChar(c);
    return false;
  }
  return true;
}

bool Ctl_CheckRealChars(uint32_t flags, char16_t* text) {
  if (!text) return true;
  if (!(flags & FIELD_PLAIN_NUMBER)) return Ctl_CheckIntegerChars(flags, text);
  const char16_t sep = STR_GetDecimal();
  int32_t i = 0;
  while (text[i] == u' ') ++i;
  // Only one leading sign is skipped; a later one is removed like any other stray character, so
  // "-1-2" becomes "-12".
  if (text[i] == u'+' || text[i] == u'-') ++i;
  bool sepSeen = false;
  for (; text[i]; ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') continue;
    // Only the first separator is accepted: with "." as separator, "1.2.3" becomes "1.23".
    if (c == sep && !sepSeen) {
      sepSeen = true;
      continue;
    }
    RemoveAt(text, i);
    AlertOneChar(c);
    return false;
  }
  return true;
}

bool Ctl_CheckIntegerRange(const FieldValidation* v, char16_t* text, bool lenient) {
  return CheckRange(v, text, lenient, 1);
}

bool Ctl_CheckRealRange(const FieldValidation* v, char16_t* text, bool lenient) {
  return CheckRange(v, text, lenient, 2);
}

bool Ctl_CheckFieldText(const FieldValidation* v, char16_t* text) {
  // Empty text passes before any check, so a minimum length is not enforced here.
  if (!v || !text || text[0] == 0) return true;
  if (!Ctl_CheckLength(v, text, true)) return false;
  switch (Kind(v->flags)) {
    case FIELD_INTEGER:
      // The && stops at the first failure, so one call raises one alert at most and the range
      // check sees only text that passed the character check.
      return Ctl_CheckIntegerChars(v->flags, text) && Ctl_CheckIntegerRange(v, text, true);
    case FIELD_REAL:
      return Ctl_CheckRealChars(v->flags, text) && Ctl_CheckRealRange(v, text, true);
    default:
      return true;
  }
}

// ---- alerts -------------------------------------------------------------------------------

int32_t OSD_InvalidExpressionAlert(const char16_t* text) {
  if (!text) return 0;
  // If the string cannot be loaded, no alert is shown and the result is 0.
  char16_t format[kStringResourceChars];
  if (OS_LoadStringResource(format, kStrInvalidExpression) != 0) return 0;
  char16_t message[kAlertChars];
  STR_FormatW(message, kAlertChars, format, text);
  return OSD_InvalidValueAlert(message);
}

int32_t OSD_LengthAlert(bool tooLong, int32_t count) {
  char16_t format[kStringResourceChars];
  if (OS_LoadStringResource(format, tooLong ? kStrTooLong : kStrTooShort) != 0) return 0;
  char16_t message[kAlertChars];
  STR_FormatW(message, kAlertChars, format, count);
  return OSD_InvalidValueAlert(message);
}

bool OSD_FormatRangeMessage(char16_t* out, int32_t capacity, const char16_t* text, int32_t kind,
                            double minimum, double maximum) {
  if (!out || capacity <= 0) return false;
  // Emptied first, so a false return from here on leaves an empty string.
  out[0] = 0;
  char16_t lo[64] = {0}, hi[64] = {0};
  bool hasLo, hasHi;
  if (kind == 1) {
    auto toInt = [](double d) {
      return (d >= INT32_MIN && d <= INT32_MAX) ? static_cast<int32_t>(std::trunc(d)) : INT32_MIN;
    };
    const int32_t a = toInt(minimum), b = toInt(maximum);
    // The 16-bit limits count as "no bound" just like the 32-bit ones, so a minimum of -32768 is
    // not mentioned.
    hasLo = a != -32768 && a != INT32_MIN;
    hasHi = b != 32767 && b != INT32_MAX;
    STR_AppendIntW(lo, a, false);
    STR_AppendIntW(hi, b, false);
  } else {
    // The slack of one part in a million lets a bound of about 1e31 that was rounded in storage
    // still count as none.
    hasLo = minimum > -1e31 * (1 - 1e-6);
    hasHi = maximum < 1e31 * (1 - 1e-6);
    STR_AppendRealW(lo, false, 3, minimum);
    STR_AppendRealW(hi, false, 3, maximum);
  }
  if (!hasLo && !hasHi) return false;
  // With a single bound the message has one number: a minimum of 0 and no maximum selects
  // kStrRangeAbove and prints lo.
  const int32_t id = hasLo && hasHi ? kStrRangeBoth : (hasLo ? kStrRangeAbove : kStrRangeBelow);
  char16_t format[kStringResourceChars];
  if (OS_LoadStringResource(format, id) != 0) return false;
  const char16_t* t = text ? text : u"";
  if (hasLo && hasHi)
    STR_FormatW(out, capacity, format, t, lo, hi);
  else
    STR_FormatW(out, capacity, format, t, hasLo ? lo : hi);
  return true;
}

// When no message can be built, because neither bound is set or the string fails to load, the
// alert is called with null instead.
int32_t OSD_RangeAlert(const char16_t* text, int32_t kind, double minimum, double maximum) {
  char16_t message[kAlertChars];
  if (!OSD_FormatRangeMessage(message, kAlertChars, text, kind, minimum, maximum))
    return OSD_InvalidValueAlert(nullptr);
  return OSD_InvalidValueAlert(message);
}
