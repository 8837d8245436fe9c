// ostext.cpp: the string library of both widths, number text, the decimal
// separator and line ends. See ostext.h for what each function promises.
#include "qor_common/strings/ostext.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include "base/qorassert.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/osformat.h"

// ---- process-wide settings ---------------------------------------------

namespace {

// Handles zero-terminated text in char and char16_t: copying, comparing, searching, editing in
// place, converting numbers both ways and normalising line ends. Most of the work sits in
// templates shared by both widths, with thin exported wrappers around them. Number output is first
// built as ASCII with a dot, then appended with the current separator, and real-number parsing
// expects that same separator. The separator, its saved copy and the line-end mode are
// process-wide and unlocked, so changing them affects later calls everywhere. Functions without a
// size argument rely on the caller for enough room.
char16_t g_decimal = u'.';
// What STR_RestoreDecimal puts back; there is one slot, not a stack.
char16_t g_savedDecimal = u'.';
int16_t g_lineEndMode = kLineEndCRLF;

// Indexed directly by g_lineEndMode, so both tables must keep the order of the kLineEnd constants.
const char* const kLineEndsA[] = {"\r", "\n", "\r\n"};
const char16_t* const kLineEndsW[] = {u"\r", u"\n", u"\r\n"};

// The separator as one byte for narrow number text.
char NarrowDecimal() { return g_decimal < 0x80 ? static_cast<char>(g_decimal) : '.'; }

// Lets the templates ask for the separator in their own width; a separator outside ASCII becomes
// '.' in narrow text.
template <typename Ch>
Ch DecimalOf();
template <>
char DecimalOf<char>() { return NarrowDecimal(); }
template <>
char16_t DecimalOf<char16_t>() { return g_decimal; }

// Exact powers of ten; above 10^12 the scale is built by repeated
// multiplication, as the parsers always did.
const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// 10^n for n >= 0. Beyond 400 the result is infinity anyway, so the loop is
// bounded whatever exponent a file holds.
double Pow10(int64_t n) {
  QOR_ASSERT(n >= 0);
  if (n <= 0) return 1.0;
  if (n <= 12) return kPow10[n];
  if (n > 400) return HUGE_VAL;
  // Starts from the last exact entry: 10^17 takes five multiplications.
  double p = kPow10[12];
  for (int64_t k = 12; k < n; ++k) p *= 10.0;
  return p;
}

template <typename Ch>
bool IsDigit(Ch c) { return c >= Ch('0') && c <= Ch('9'); }

// Case mapping for UTF-16 independent of the process locale: the built-in
// C.UTF-8 locale carries the full Unicode simple case tables.
locale_t UnicodeLocale() {
  // Created once and kept for the life of the process. It is null if the system cannot supply the
  // locale, which the callers test for.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Changes ASCII letters only, so the bytes of UTF-8 sequences pass through untouched.
char LowerA(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

void STR_SetDecimal(char16_t c) {
  if (c == 0) c = u'.';
  g_decimal = c;
  g_savedDecimal = c;
  // Setting the separator also puts line ends back to CRLF, so a different mode must be set after
  // this call.
  g_lineEndMode = kLineEndCRLF;
}

// Pair each call with STR_RestoreDecimal and do not nest the pairs: a second call before the
// restore would save the dot itself.
void STR_UseDotDecimal() {
  g_savedDecimal = g_decimal;
  g_decimal = u'.';
}

void STR_RestoreDecimal() { g_decimal = g_savedDecimal; }

char16_t STR_GetDecimal() { return g_decimal; }

int STR_SetLineEndMode(int16_t mode) {
  // The mode is used as an array index later, so an out-of-range value is refused here and the old
  // mode stays.
  if (mode < kLineEndCR || mode > kLineEndCRLF) return kErrBadArg;
  g_lineEndMode = mode;
  return kNoErr;
}

int16_t STR_GetLineEndMode() { return g_lineEndMode; }

// ---- copying and appending ------------------------------------------------

namespace {

template <typename Ch>
int32_t Length(const Ch* text) {
  if (!text) return 0;
  const Ch* p = text;
  while (*p) ++p;
  return static_cast<int32_t>(p - text);
}

// Fills exactly n characters. When src has n or more, no terminator is written.
template <typename Ch>
void CopyPadded(Ch* dst, const Ch* src, int32_t n) {
  int32_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
}

// Writes up to n characters and then a terminator, so dst needs room for n + 1.
template <typename Ch>
void CopyBounded(Ch* dst, const Ch* src, int32_t n) {
  int32_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

template <typename Ch>
void Concat(Ch* dst, const Ch* src) {
  Ch* end = dst + Length(dst);
  while ((*end++ = *src++) != 0) {
  }
}

}  // namespace

char16_t* STR_CopyW(char16_t* dst, const char16_t* src) {
  while ((*dst = *src++) != 0) ++dst;
  // Points at the new terminator, so a further copy can continue from there without measuring the
  // text again.
  return dst;
}

void STR_CopyPaddedA(char* dst, const char* src, int32_t n) { CopyPadded(dst, src, n); }
void STR_CopyPaddedW(char16_t* dst, const char16_t* src, int32_t n) { CopyPadded(dst, src, n); }
void STR_CopyBoundedA(char* dst, const char* src, int32_t n) { CopyBounded(dst, src, n); }
void STR_CopyBoundedW(char16_t* dst, const char16_t* src, int32_t n) { CopyBounded(dst, src, n); }

void STR_AppendCharA(char* text, char c) {
  int32_t n = Length(text);
  text[n] = c;
  text[n + 1] = 0;
}

void STR_AppendCharW(char16_t* text, char16_t c) {
  int32_t n = Length(text);
  text[n] = c;
  text[n + 1] = 0;
}

void STR_ConcatA(char* dst, const char* src) { Concat(dst, src); }
void STR_ConcatW(char16_t* dst, const char16_t* src) { Concat(dst, src); }

// Here size is the whole buffer, terminator included: with size 8, "abc" plus "defgh" has room for
// 4 more and becomes "abcdefg".
void STR_ConcatBoundedW(char16_t* dst, const char16_t* src, int32_t size) {
  int32_t len = 0;
  while (len < size && dst[len]) ++len;
  if (len >= size) return;  // no terminator within size
  int32_t room = size - len - 1;
  int32_t i = 0;
  for (; i < room && src[i]; ++i) dst[len + i] = src[i];
  dst[len + i] = 0;
}

int32_t STR_LengthA(const char* text) { return Length(text); }
int32_t STR_LengthW(const char16_t* text) { return Length(text); }

// ---- comparing ------------------------------------------------------------

char16_t STR_LowerCharW(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // A surrogate is half a character and has no case of its own.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = UnicodeLocale();
  wint_t r = loc ? towlower_l(c, loc) : towlower(c);
  // A mapping that does not fit one UTF-16 unit leaves the character as it was.
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t STR_UpperCharW(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = UnicodeLocale();
  wint_t r = loc ? towupper_l(c, loc) : towupper(c);
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

namespace {

// Unsigned value of a character for comparisons.
inline uint32_t Unit(char c) { return static_cast<unsigned char>(c); }
inline uint32_t Unit(char16_t c) { return c; }
inline uint32_t LowerUnit(char c) { return static_cast<unsigned char>(LowerA(c)); }
inline uint32_t LowerUnit(char16_t c) { return STR_LowerCharW(c); }

// Compares unsigned code units, not by language rules. Without case, letters count as lower case,
// which also shifts the order: '_' (95) comes after 'A' (65) normally, but before it when 'A'
// counts as 97. An n of 0 or less gives 0.
template <bool kNoCase, typename Ch>
int Compare(const Ch* a, const Ch* b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    uint32_t ca = kNoCase ? LowerUnit(a[i]) : Unit(a[i]);
    uint32_t cb = kNoCase ? LowerUnit(b[i]) : Unit(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both units are equal here, so a zero means that both texts end together; reading on would
    // leave them.
    if (ca == 0) return 0;
  }
  return 0;
}

// A null text gives null, while a null or empty pattern matches at the start of the text. The
// result points into text.
template <bool kNoCase, typename Ch>
const Ch* Find(const Ch* text, const Ch* pattern) {
  if (!text) return nullptr;
  if (!pattern || !*pattern) return text;
  for (const Ch* t = text; *t; ++t) {
    int32_t i = 0;
    while (pattern[i] && t[i] &&
           (kNoCase ? LowerUnit(t[i]) == LowerUnit(pattern[i]) : t[i] == pattern[i]))
      ++i;
    if (!pattern[i]) return t;
    if (!t[i]) return nullptr;  // the rest of the text is shorter than the pattern
  }
  return nullptr;
}

}  // namespace

// INT64_MAX stands for no limit; the terminator ends the loop.
int STR_CompareA(const char* a, const char* b) { return Compare<false>(a, b, INT64_MAX); }
int STR_CompareW(const char16_t* a, const char16_t* b) { return Compare<false>(a, b, INT64_MAX); }
int STR_CompareNW(const char16_t* a, const char16_t* b, int32_t n) { return Compare<false>(a, b, n); }
int STR_CompareNoCaseA(const char* a, const char* b) { return Compare<true>(a, b, INT64_MAX); }
int STR_CompareNoCaseW(const char16_t* a, const char16_t* b) {
  return Compare<true>(a, b, INT64_MAX);
}

int32_t STR_CommonPrefixNoCaseW(const char16_t* a, const char16_t* b) {
  int32_t i = 0;
  while (a[i] && b[i] && STR_LowerCharW(a[i]) == STR_LowerCharW(b[i])) ++i;
  return i;
}

// ---- finding ----------------------------------------------------------------

const char* STR_FindA(const char* text, const char* pattern) { return Find<false>(text, pattern); }
const char16_t* STR_FindW(const char16_t* text, const char16_t* pattern) {
  return Find<false>(text, pattern);
}
const char* STR_FindNoCaseA(const char* text, const char* pattern) {
  return Find<true>(text, pattern);
}
const char16_t* STR_FindNoCaseW(const char16_t* text, const char16_t* pattern) {
  return Find<true>(text, pattern);
}

const char* STR_FindCharA(const char* text, char c) {
  // The terminator is never a match, unlike with strchr.
  if (!text || c == 0) return nullptr;
  for (; *text; ++text)
    if (*text == c) return text;
  return nullptr;
}

const char16_t* STR_FindCharW(const char16_t* text, char16_t c) {
  if (!text || c == 0) return nullptr;
  for (; *text; ++text)
    if (*text == c) return text;
  return nullptr;
}

const char16_t* STR_FindLastBackslashW(const char16_t* text) {
  const char16_t* last = nullptr;
  for (; text && *text; ++text)
    if (*text == u'\\') last = text;
  return last;
}

// Leaves *pos on the terminator when c does not occur, so the caller tells the cases apart by
// looking at **pos.
void STR_SkipToCharW(const char16_t** pos, char16_t c) {
  const char16_t* p = *pos;
  while (*p && *p != c) ++p;
  *pos = p;
}

const char16_t* STR_SkipBlanksW(const char16_t* text) {
  while (*text == u' ' || *text == u'\t') ++text;
  // Null means that nothing but blanks was left, so the result must be tested before use.
  return *text ? text : nullptr;
}

// Steps over one sign, digits and at most one current separator. An exponent is not part of it:
// "1.5e3" stops at the 'e'.
const char16_t* STR_SkipNumberW(const char16_t* text) {
  if (*text == u'-' || *text == u'+') ++text;
  bool separator = false;
  for (;; ++text) {
    if (IsDigit(*text)) continue;
    if (*text == g_decimal && !separator) {
      separator = true;
      continue;
    }
    return text;
  }
}

// ---- editing in place -------------------------------------------------------

int32_t STR_TrimRightW(char16_t* text) {
  int32_t last = Length(text) - 1;
  while (last >= 0 && (text[last] == u' ' || text[last] == u'\t')) --last;
  text[last + 1] = 0;
  // This is the index of the last character kept, not the length: "ab  " gives 1, and a text of
  // blanks gives -1.
  return last;
}

namespace {

// dst needs room for the longest token and its terminator. It must not be src itself: the
// terminator would overwrite the delimiter before it is tested, and next would stay on that spot.
template <typename Ch>
bool CopyToken(const Ch* src, Ch* dst, Ch delimiter, const Ch** next) {
  while (*src && *src != delimiter) *dst++ = *src++;
  *dst = 0;
  if (*src) ++src;  // after the delimiter
  if (next) *next = src;
  return true;
}

}  // namespace

bool STR_CopyTokenA(const char* src, char* dst, char delimiter, const char** next) {
  return CopyToken(src, dst, delimiter, next);
}

bool STR_CopyTokenW(const char16_t* src, char16_t* dst, char16_t delimiter,
                    const char16_t** next) {
  return CopyToken(src, dst, delimiter, next);
}

void STR_LowerA(char* text) {
  for (; *text; ++text) *text = LowerA(*text);
}

void STR_UpperW(char16_t* text) {
  for (; *text; ++text) *text = STR_UpperCharW(*text);
}

// Turns the text into a length byte followed by the characters, in the same storage. The old
// terminator's place is used up, so the result is no longer zero-terminated. Texts over 255 bytes
// do not fit the length byte and stay unchanged.
bool STR_ToPascalA(char* text) {
  size_t len = std::strlen(text);
  if (len > 255) return false;
  // The ranges overlap, so this has to be memmove.
  std::memmove(text + 1, text, len);
  text[0] = static_cast<char>(static_cast<unsigned char>(len));
  return true;
}

// ---- text handles -------------------------------------------------------------

int STR_NewTextHandle(Handle* out, const char16_t* text) {
  if (!out) return kErrBadArg;
  *out = nullptr;
  int32_t len = Length(text);
  // An empty or null text is a success with a null handle, so callers must accept null together
  // with kNoErr.
  if (len == 0) return kNoErr;
  // Keeps the byte count below within an int32: the longest length allowed, 1073741822, gives
  // 2147483646 bytes.
  if (len > (INT32_MAX / 2) - 1) return kErrMemory;
  Handle h = nullptr;
  int status = SL_NewHandleFromBytes((len + 1) * 2, &h, text);
  if (status != kNoErr) return status;
  *out = h;
  return kNoErr;
}

// ---- number text ----------------------------------------------------------------

namespace {

// Writes the decimal digits of v into end-backwards storage; returns the
// first digit.
char* Digits(uint64_t v, char* end) {
  // The body runs at least once, so that 0 gives "0" and not an empty text.
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  return end;
}

// Appends ASCII text to a text of either width, replacing '.' by the
// current separator. Returns the count appended.
template <typename Ch>
int32_t AppendAscii(Ch* text, const char* ascii, int32_t n, bool localise) {
  Ch* end = text + Length(text);
  const Ch sep = DecimalOf<Ch>();
  for (int32_t i = 0; i < n; ++i) {
    char c = ascii[i];
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended when it
    // widens.
    end[i] = (localise && (c == '.' || c == ',')) ? sep : static_cast<Ch>(static_cast<unsigned char>(c));
  }
  end[n] = 0;
  return n;
}

template <typename Ch>
int32_t AppendInt(Ch* text, int32_t value, bool leadingBlank) {
  char buf[16];
  char* end = buf + sizeof buf;
  // Negated in 64 bits, because the magnitude of INT32_MIN, 2147483648, does not fit an int32. The
  // longest result, a blank, a sign and ten digits, takes 12 of the 16 bytes.
  char* p = Digits(value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                             : static_cast<uint64_t>(value),
                   end);
  if (value < 0) *--p = '-';
  if (leadingBlank) *--p = ' ';
  return AppendAscii(text, p, static_cast<int32_t>(end - p), false);
}

// With 17 decimals the scaled fraction stays below 10^17 and fits the uint64 it is converted to.
constexpr int32_t kMaxDecimals = 17;

// Builds the text of a real in ASCII with '.' as the separator.
// exponentAbove: magnitudes above it take the exponent form (0: never).
int32_t RealText(char* out, int32_t cap, bool leadingBlank, int32_t decimals, double value,
                 double exponentAbove) {
  // In 64 bits: the magnitude of INT32_MIN does not fit an int32.
  const int64_t wide = decimals;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(wide < 0 ? -wide : wide, kMaxDecimals));
  // The sign of decimals chooses the style: 1.5 gives "1.5" with 2 and "1.50" with -2.
  const bool keepZeros = decimals < 0;
  int32_t len = 0;
  if (leadingBlank) out[len++] = ' ';

  if (std::isnan(value)) {
    std::memcpy(out + len, "nan", 3);
    return len + 3;
  }
  if (std::isinf(value)) {
    if (value < 0) out[len++] = '-';
    std::memcpy(out + len, "inf", 3);
    return len + 3;
  }

  // Round half away from zero with the sign kept apart.
  double mag = std::fabs(value);
  double intPart = std::floor(mag);
  const double scale = Pow10(n);
  double frac = std::floor((mag - intPart) * scale + 0.5);
  // The fraction rounded up to a whole: 0.999 with 2 decimals scales to 100, which must become 1
  // and 0, not a three-digit fraction.
  if (frac >= scale) {
    intPart += 1.0;
    frac = 0.0;
  }
  const double rounded = intPart + frac / scale;
  // The sign depends on the rounded value, so -0.001 with 2 decimals gives "0" and not "-0".
  if (value < 0 && rounded != 0.0) out[len++] = '-';

  const bool exponent = exponentAbove > 0 && rounded > exponentAbove;
  if (exponent || rounded > 2147483647.0) {
    // The C formatter writes these; the result is ASCII with '.'.
    len += STR_FormatA(out + len, cap - len, exponent ? "%.*e" : "%.*f", n, rounded);
    if (exponent) return len;  // the exponent's digits are not trailing zeros
  } else {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = Digits(static_cast<uint64_t>(intPart), end);
    std::memcpy(out + len, p, static_cast<size_t>(end - p));
    len += static_cast<int32_t>(end - p);
    // Written even for 0 decimals. keepZeros is false in that case, so the trimming below takes
    // the bare dot away again.
    out[len++] = '.';
    p = Digits(static_cast<uint64_t>(frac), end);
    // Restores the zeros an integer cannot hold: 1.05 with 2 decimals has the fraction 5, which
    // needs one '0' before it.
    for (int32_t pad = n - static_cast<int32_t>(end - p); pad > 0; --pad) out[len++] = '0';
    if (n > 0) {
      std::memcpy(out + len, p, static_cast<size_t>(end - p));
      len += static_cast<int32_t>(end - p);
    }
  }
  if (!keepZeros) {
    // Zeros are trimmed only if there is a dot; a large whole number such as 3000000000 must keep
    // its own.
    const char* dot = static_cast<const char*>(std::memchr(out, '.', static_cast<size_t>(len)));
    if (dot) {
      while (out[len - 1] == '0') --len;
      if (out[len - 1] == '.') --len;
    }
  }
  return len;
}

}  // namespace

int32_t STR_AppendIntA(char* text, int32_t value, bool leadingBlank) {
  return AppendInt(text, value, leadingBlank);
}

int32_t STR_AppendIntW(char16_t* text, int32_t value, bool leadingBlank) {
  return AppendInt(text, value, leadingBlank);
}

// Large enough for "%.17f" of DBL_MAX (309 digits) and its sign and blank.
constexpr int32_t kRealTextCap = 360;

int32_t STR_AppendRealA(bool leadingBlank, int32_t decimals, double value, char* text) {
  char buf[kRealTextCap];
  // The 0.0 turns the exponent form off, so narrow text spells out even the largest values digit
  // by digit.
  int32_t n = RealText(buf, kRealTextCap, leadingBlank, decimals, value, 0.0);
  return AppendAscii(text, buf, n, true);
}

int32_t STR_AppendRealW(char16_t* text, bool leadingBlank, int32_t decimals, double value) {
  char buf[kRealTextCap];
  // Unlike the narrow form, wide text changes to the exponent form above 1e60.
  int32_t n = RealText(buf, kRealTextCap, leadingBlank, decimals, value, 1e60);
  return AppendAscii(text, buf, n, true);
}

namespace {

// Reads a number at the start of the text and ignores what follows it: "12abc" gives 12. False
// means that no digit was found, and *out is then 0.
template <typename Ch>
bool ParseInt(const Ch* text, int32_t* out) {
  *out = 0;
  const Ch* p = text;
  while (*p == Ch(' ')) ++p;
  bool negative = false;
  if (*p == Ch('-') || *p == Ch('+')) negative = *p++ == Ch('-');
  if (!*p) return false;
  bool zero = false;
  while (*p == Ch('0')) {
    zero = true;
    ++p;
  }
  // After leading zeros alone the text is still a valid 0; without them there is no number.
  if (!IsDigit(*p)) return zero;
  // Ten digits hold every i32; an eleventh significant digit is an overflow.
  uint64_t v = 0;
  int digits = 0;
  for (; IsDigit(*p); ++p) {
    if (++digits > 10) break;
    v = v * 10 + static_cast<uint64_t>(*p - Ch('0'));
  }
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  // Overflow is clamped, not refused: "99999999999" gives 2147483647 and still returns true.
  if (digits > 10 || v > limit) v = limit;
  *out = negative ? static_cast<int32_t>(0 - static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

// Collects the digits in an integer mantissa and counts the power of ten apart, scaling once at
// the end. With '.', "0.0025" becomes mantissa 25 and power -4. Only the current separator is
// recognised, so with ',' set "1.5" reads as 1.
template <typename Ch>
bool ParseReal(const Ch* text, double* out, bool withExponent) {
  *out = 0.0;
  const Ch sep = DecimalOf<Ch>();
  const Ch* p = text;
  while (*p == Ch(' ')) ++p;
  bool negative = false;
  if (*p == Ch('-') || *p == Ch('+')) negative = *p++ == Ch('-');

  bool any = false;
  while (*p == Ch('0')) {
    any = true;
    ++p;
  }
  // Zeros followed by neither a digit nor the separator are a finished 0, which *out already
  // holds.
  if (any && !IsDigit(*p) && *p != sep) return true;

  // Only 19 significant digits fit the mantissa. Zeros before the first
  // significant fraction digit only scale; integer digits beyond the 19th
  // still multiply the value by ten each.
  uint64_t mantissa = 0;
  int counted = 0;
  int64_t power = 0;
  bool separator = false;
  for (;; ++p) {
    if (IsDigit(*p)) {
      any = true;
      const unsigned d = static_cast<unsigned>(*p - Ch('0'));
      if (mantissa == 0 && d == 0) {
        if (separator) --power;  // a zero before the first significant fraction digit
      } else if (counted < 19) {
        mantissa = mantissa * 10 + d;
        ++counted;
        if (separator) --power;
      } else if (!separator) {
        ++power;
      }
    } else if (*p == sep && !separator) {
      any = true;
      separator = true;
    } else {
      break;
    }
  }
  if (!any) return false;

  // 'D' is taken as an exponent letter as well as 'E', in either case.
  if (withExponent && (*p == Ch('E') || *p == Ch('e') || *p == Ch('D') || *p == Ch('d'))) {
    int32_t e = 0;
    // An exponent letter without a number after it is ignored, so "5e" is 5. The exponent is
    // clamped to an int32 and added in 64 bits, so the sum cannot overflow.
    if (ParseInt(p + 1, &e)) power += e;
  }

  double value = static_cast<double>(mantissa);
  // A zero mantissa is not scaled: for "0.0e999" the power is infinite, and zero times infinity
  // would be NaN.
  if (mantissa != 0 && power > 0) {
    value *= Pow10(power);
  } else if (mantissa != 0 && power < 0) {
    // In two steps, so that results near the smallest doubles survive.
    int64_t down = -power;
    // For "1e-310" the divisor 10^310 would be infinite and give 0; dividing by 10^300 and then
    // 10^10 keeps the tiny value.
    if (down > 300) {
      value /= Pow10(300);
      down -= 300;
    }
    value /= Pow10(down);
  }
  // A number beyond the double range is refused like no number: an infinity
  // from outside text must not reach arithmetic or a conversion to an integer.
  if (!std::isfinite(value)) return false;
  *out = (negative && value != 0.0) ? -value : value;
  return true;
}

}  // namespace

bool STR_ParseIntA(const char* text, int32_t* out) { return ParseInt(text, out); }
bool STR_ParseIntW(const char16_t* text, int32_t* out) { return ParseInt(text, out); }
bool STR_ParseRealA(const char* text, double* out) { return ParseReal(text, out, false); }
bool STR_ParseRealW(const char16_t* text, double* out) { return ParseReal(text, out, false); }
// The Exp forms read "1e3" as 1000; the plain forms above stop at the 'e' and give 1.
bool STR_ParseRealExpA(const char* text, double* out) { return ParseReal(text, out, true); }
bool STR_ParseRealExpW(const char16_t* text, double* out) { return ParseReal(text, out, true); }

// Replaces every comma and dot, so the text should hold one number without grouping marks.
void STR_LocalizeDecimalW(char16_t* text) {
  for (; *text; ++text)
    if (*text == u',' || *text == u'.') *text = g_decimal;
}

// With ',' as the separator, "1,500" becomes "1,5" and "2,00" becomes "2". A text without the
// current separator stays as it is.
void STR_TrimZerosW(char16_t* text) {
  int32_t len = Length(text);
  int32_t sep = len - 1;
  while (sep >= 0 && IsDigit(text[sep])) --sep;
  // Only fraction digits are trimmed: in "1,00e+70" the zeros belong to the
  // exponent and must stay.
  if (sep < 0 || text[sep] != g_decimal) return;
  while (len > sep + 1 && text[len - 1] == u'0') --len;
  // No fraction digit is left, so the separator goes too.
  if (len == sep + 1) len = sep;
  text[len] = 0;
}

// Rounds halves away from zero: 0.25 to 1 decimal gives 0.3. Negative decimals round to the left
// of the point: 1250 with -2 gives 1300.
double STR_RoundToDecimals(int32_t decimals, double value) {
  if (!std::isfinite(value)) return value;
  const double mag = std::fabs(value);
  double r;
  if (decimals >= 0) {
    const double scale = Pow10(decimals);
    const double scaled = mag * scale;
    // From 2^53 on a double has no fraction bits left to round. An infinite scale from a huge
    // decimals value ends here too.
    if (!std::isfinite(scaled) || scaled >= 9007199254740992.0) return value;  // already whole
    r = std::floor(scaled + 0.5) / scale;
  } else {
    // Widened before the negation, since INT32_MIN has no positive int32.
    const double scale = Pow10(-static_cast<int64_t>(decimals));
    // A unit beyond the double range rounds every finite value to zero
    // (0 * infinity would be NaN).
    r = std::isfinite(scale) ? std::floor(mag / scale + 0.5) * scale : 0.0;
  }
  return value < 0 ? -r : r;
}

// ---- line ends ----------------------------------------------------------------

const char* STR_GetLineEndA() { return kLineEndsA[g_lineEndMode]; }
const char16_t* STR_GetLineEndW() { return kLineEndsW[g_lineEndMode]; }

// The text needs room for up to two more characters.
void STR_AppendLineEndA(char* text) { STR_ConcatA(text, STR_GetLineEndA()); }
void STR_AppendLineEndW(char16_t* text) { STR_ConcatW(text, STR_GetLineEndW()); }

int32_t STR_LineEndsToCRW(char16_t* text) {
  bool hadCR = false;
  // Writing in place works because out never gets ahead of p: each character read writes at most
  // one.
  char16_t* out = text;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'\r') {
      hadCR = true;
      *out++ = u'\r';
    } else if (*p == u'\n') {
      if (!hadCR) *out++ = u'\r';
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
  // The new length: "a\r\nb\r\n" becomes "a\rb\r" and gives 4.
  return static_cast<int32_t>(out - text);
}

// Follows the same rule as STR_LineEndsToCRW, so the count equals the number of CRs that function
// would leave in the text.
int32_t STR_CountLineEndsW(const char16_t* text) {
  bool hadCR = false;
  int32_t count = 0;
  for (; *text; ++text) {
    if (*text == u'\r') {
      hadCR = true;
      ++count;
    } else if (*text == u'\n' && !hadCR) {
      ++count;
    }
  }
  return count;
}
