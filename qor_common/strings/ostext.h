// ostext.h: the platform's own small string library, in two widths, and its
// number text.
//
// Wide text (the "W" members) is UTF-16 in char16_t units; narrow text (the
// "A" members) is 8-bit text used at the edges: file formats, system calls,
// settings files. Both families behave alike unless a comment says otherwise.
// Every text is zero-terminated. A bounded size always counts characters
// (code units), never bytes. Unless a function says it takes a size, the
// caller guarantees that the destination has room: these are C-style
// primitives and they do not know the size of a buffer.
//
// Number text does not use the run-time library's locale. It uses a
// process-wide decimal separator (set from the user's locale at start-up) and
// a process-wide line-end mode. Writers of file formats bracket their writing
// with STR_UseDotDecimal / STR_RestoreDecimal so that files always get '.'.
//
// Not thread-safe: the settings are plain globals of the user-interface
// thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// ---- process-wide settings ---------------------------------------------

// Line-end modes of narrow text written line by line.
constexpr int16_t kLineEndCR = 0;
constexpr int16_t kLineEndLF = 1;
constexpr int16_t kLineEndCRLF = 2;

// Sets the decimal separator and the saved separator to c, and the line-end
// mode to CR LF. Called once at start-up with the user's separator ('.' when
// the locale gives none); a 0 character is taken as '.'.
void STR_SetDecimal(char16_t c);
// The same function under the name other modules use.
inline void STR_SetDecimalSeparator(char16_t c) { STR_SetDecimal(c); }

// Saves the current separator and sets '.'. Writers and readers of file
// formats call it before their numbers and STR_RestoreDecimal on every way
// out. Not nestable: a second call saves '.'.
void STR_UseDotDecimal();
// Sets the separator back to the one saved by STR_UseDotDecimal (or set by
// STR_SetDecimal).
void STR_RestoreDecimal();

// The current separator. Narrow number text uses it too, as long as it is
// ASCII; a separator above 0x7F cannot be written in one byte and narrow
// number text then uses '.'.
char16_t STR_GetDecimal();

// Line-end mode: 0 CR, 1 LF, 2 CR LF (2 at start). Setting any other value
// is refused with kErrBadArg and changes nothing.
int STR_SetLineEndMode(int16_t mode);
int16_t STR_GetLineEndMode();

// ---- copying and appending ------------------------------------------------

// Copies src with its terminator to dst. Returns the end of the copy (the
// terminator written in dst).
char16_t* STR_CopyW(char16_t* dst, const char16_t* src);

// Copies at most n characters of src and zero-fills the rest of the n
// characters of dst. No terminator when src has n or more characters.
void STR_CopyPaddedA(char* dst, const char* src, int32_t n);
void STR_CopyPaddedW(char16_t* dst, const char16_t* src, int32_t n);

// Copies at most n characters of src and always terminates, so dst must hold
// n + 1 characters. A negative n is taken as 0.
void STR_CopyBoundedA(char* dst, const char* src, int32_t n);
void STR_CopyBoundedW(char16_t* dst, const char16_t* src, int32_t n);

// Appends one character (and a new terminator).
void STR_AppendCharA(char* text, char c);
void STR_AppendCharW(char16_t* text, char16_t c);

// Appends src to dst.
void STR_ConcatA(char* dst, const char* src);
void STR_ConcatW(char16_t* dst, const char16_t* src);

// Appends at most size - length(dst) - 1 characters of src, so that the
// terminator stays inside the size characters of dst. Does nothing when dst
// has no terminator within size (or size is 0 or less).
void STR_ConcatBoundedW(char16_t* dst, const char16_t* src, int32_t size);

// Length in characters (code units). A null text has length 0.
int32_t STR_LengthA(const char* text);
int32_t STR_LengthW(const char16_t* text);

// ---- comparing ------------------------------------------------------------

// -1, 0 or 1 by unsigned character value; a text that is a prefix of the
// other is the smaller one.
int STR_CompareA(const char* a, const char* b);
int STR_CompareW(const char16_t* a, const char16_t* b);
// The same over at most n characters (n <= 0 compares nothing: 0).
int STR_CompareNW(const char16_t* a, const char16_t* b, int32_t n);

// As STR_CompareA/W with upper-case letters lowered first. The wide form
// lowers every letter of the Basic Multilingual Plane by the Unicode simple
// case mapping, independent of the process locale (so results do not change
// with the user's settings); the narrow form lowers ASCII letters only,
// because narrow text may be in any code page.
int STR_CompareNoCaseA(const char* a, const char* b);
int STR_CompareNoCaseW(const char16_t* a, const char16_t* b);

// Number of leading characters that are equal ignoring case.
int32_t STR_CommonPrefixNoCaseW(const char16_t* a, const char16_t* b);

// ---- finding ----------------------------------------------------------------
// Finders return a pointer into the text they were given, const or not.

// First occurrence of pattern in text, or null. The wide form returns text
// itself for an empty pattern (and so does the narrow one).
const char* STR_FindA(const char* text, const char* pattern);
const char16_t* STR_FindW(const char16_t* text, const char16_t* pattern);
inline char* STR_FindA(char* text, const char* pattern) {
  return const_cast<char*>(STR_FindA(static_cast<const char*>(text), pattern));
}
inline char16_t* STR_FindW(char16_t* text, const char16_t* pattern) {
  return const_cast<char16_t*>(STR_FindW(static_cast<const char16_t*>(text), pattern));
}

// The same ignoring case (lowering as in STR_CompareNoCaseA/W).
const char* STR_FindNoCaseA(const char* text, const char* pattern);
const char16_t* STR_FindNoCaseW(const char16_t* text, const char16_t* pattern);
inline char* STR_FindNoCaseA(char* text, const char* pattern) {
  return const_cast<char*>(STR_FindNoCaseA(static_cast<const char*>(text), pattern));
}
inline char16_t* STR_FindNoCaseW(char16_t* text, const char16_t* pattern) {
  return const_cast<char16_t*>(STR_FindNoCaseW(static_cast<const char16_t*>(text), pattern));
}

// First occurrence of c, or null. Searching for 0 finds nothing.
const char* STR_FindCharA(const char* text, char c);
const char16_t* STR_FindCharW(const char16_t* text, char16_t c);
inline char* STR_FindCharA(char* text, char c) {
  return const_cast<char*>(STR_FindCharA(static_cast<const char*>(text), c));
}
inline char16_t* STR_FindCharW(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(STR_FindCharW(static_cast<const char16_t*>(text), c));
}

// Last '\\' of the text, or null.
const char16_t* STR_FindLastBackslashW(const char16_t* text);
inline char16_t* STR_FindLastBackslashW(char16_t* text) {
  return const_cast<char16_t*>(STR_FindLastBackslashW(static_cast<const char16_t*>(text)));
}

// Advances *pos to the first occurrence of c, or to the terminator.
void STR_SkipToCharW(const char16_t** pos, char16_t c);
inline void STR_SkipToCharW(char16_t** pos, char16_t c) {
  STR_SkipToCharW(const_cast<const char16_t**>(pos), c);
}

// First character that is not a blank or a tab; null when only blanks and
// tabs are left (the end of the text is reached).
const char16_t* STR_SkipBlanksW(const char16_t* text);
inline char16_t* STR_SkipBlanksW(char16_t* text) {
  return const_cast<char16_t*>(STR_SkipBlanksW(static_cast<const char16_t*>(text)));
}

// Advances over one leading '-' or '+', digits and one decimal separator
// (the current one) and returns the first character after the number.
const char16_t* STR_SkipNumberW(const char16_t* text);
inline char16_t* STR_SkipNumberW(char16_t* text) {
  return const_cast<char16_t*>(STR_SkipNumberW(static_cast<const char16_t*>(text)));
}

// ---- editing in place -------------------------------------------------------

// Removes trailing blanks and tabs. Returns the index of the last character
// kept, -1 when nothing is kept.
int32_t STR_TrimRightW(char16_t* text);

// Copies src up to the delimiter or the end into dst (the delimiter is not
// copied; dst is terminated). *next is set after the delimiter, or to the
// terminator of src when there is none. Always true. next may be null.
bool STR_CopyTokenA(const char* src, char* dst, char delimiter, const char** next);
bool STR_CopyTokenW(const char16_t* src, char16_t* dst, char16_t delimiter,
                    const char16_t** next);

// Lowers ASCII letters in place.
void STR_LowerA(char* text);
// One character lowered / raised (Unicode simple case mapping for the Basic
// Multilingual Plane; surrogates are returned unchanged).
char16_t STR_LowerCharW(char16_t c);
char16_t STR_UpperCharW(char16_t c);
// Raises every letter in place.
void STR_UpperW(char16_t* text);
inline void STR_ToUpperW(char16_t* text) { STR_UpperW(text); }

// In place: moves the text one byte up and puts its length into the first
// byte (a Pascal string; the terminator is not kept). The buffer needs
// length + 1 bytes. A text of 256 or more bytes does not fit the length byte:
// it is left unchanged and the result is false.
bool STR_ToPascalA(char* text);

// ---- text handles -------------------------------------------------------------

// New Handle holding a copy of text with its terminator; the caller owns it
// (SL_DisposeHandle). An empty or null text gives *out = null and 0. Returns
// 0 or kErrMemory (*out null).
int STR_NewTextHandle(Handle* out, const char16_t* text);

// ---- number text ----------------------------------------------------------------

// Appends, in this order: a blank when leadingBlank, '-' for a negative
// value, the decimal digits without leading zeros ("0" for 0). Returns the
// number of characters appended (not the new length).
int32_t STR_AppendIntA(char* text, int32_t value, bool leadingBlank);
int32_t STR_AppendIntW(char16_t* text, int32_t value, bool leadingBlank);

// Appends a real with |decimals| decimals, rounded half away from zero, and
// the current separator. With decimals 0 or more, trailing zeros after the
// separator are removed, and the separator too when nothing follows it; a
// negative decimals keeps them (2.5 with 3 gives "2.5", with -3 "2.500").
// A value that rounds to zero has no '-'. Magnitudes above 2,147,483,647 are
// written in fixed form by the C formatter and, for the wide form only, above
// 1e60 in exponent form ("1.00e+70" for 2 decimals; exponent forms keep
// their decimals); infinities and NaN are written as "inf" and "nan".
// |decimals| is limited to 17. Returns the number of characters appended.
// Note the different argument orders of the two widths.
int32_t STR_AppendRealA(bool leadingBlank, int32_t decimals, double value, char* text);
int32_t STR_AppendRealW(char16_t* text, bool leadingBlank, int32_t decimals, double value);

// Parses a decimal integer: blanks (' ' only), one sign, digits. Returns true
// and the value when digits were read; false and 0 when the text has no
// number. A value beyond the i32 range gives 2,147,483,647 or -2,147,483,648.
// Reading stops at the first non-digit.
bool STR_ParseIntA(const char* text, int32_t* out);
bool STR_ParseIntW(const char16_t* text, int32_t* out);

// Parses a decimal number with the current separator: blanks (' '), one
// sign, digits with at most one separator. True when a digit or a separator
// was read; false and 0 otherwise, and false and 0 for a number beyond the
// double range. Only the first 19 significant digits count; integer digits
// beyond them still scale the value.
bool STR_ParseRealA(const char* text, double* out);
bool STR_ParseRealW(const char16_t* text, double* out);

// As STR_ParseRealA/W, and an exponent: 'E', 'e', 'D' or 'd' followed by an
// integer (as STR_ParseIntA/W reads it) multiplies by that power of ten.
// Results below the double range become 0; results beyond it are refused
// (false and 0), so no infinity comes out of text.
bool STR_ParseRealExpA(const char* text, double* out);
bool STR_ParseRealExpW(const char16_t* text, double* out);
// The same function under the name other modules use.
inline bool STR_ScanRealA(const char* text, double* out) { return STR_ParseRealExpA(text, out); }

// Replaces every ',' and '.' by the current separator.
void STR_LocalizeDecimalW(char16_t* text);

// When the text ends in the current separator followed by digits only:
// removes trailing '0's, and the separator too when nothing follows it.
// Other texts are left alone (so the zeros of an exponent, as in "1.00e+70",
// are kept).
void STR_TrimZerosW(char16_t* text);

// value rounded half away from zero to decimals decimals (negative decimals
// round to tens, hundreds...).
double STR_RoundToDecimals(int32_t decimals, double value);

// ---- line ends ----------------------------------------------------------------

// The current line end: "\r", "\n" or "\r\n" for modes 0, 1 and 2.
const char* STR_GetLineEndA();
const char16_t* STR_GetLineEndW();
// Append the current line end.
void STR_AppendLineEndA(char* text);
void STR_AppendLineEndW(char16_t* text);

// In place: CRs stay; an LF is removed when the text had a CR anywhere
// before it, and otherwise becomes a CR. So CR LF text and LF-only text both
// become CR-only. Returns the new length.
int32_t STR_LineEndsToCRW(char16_t* text);
inline int32_t STR_NormaliseLineEndsW(char16_t* text) { return STR_LineEndsToCRW(text); }

// Line ends by the same rule: the CRs, plus the LFs before the first CR.
int32_t STR_CountLineEndsW(const char16_t* text);
