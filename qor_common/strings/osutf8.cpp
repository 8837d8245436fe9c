// osutf8.cpp: UTF-8 to and from UTF-16, and the OS path converters.
//
// The decoder follows the well-formed byte sequences of the Unicode
// standard: a malformed sequence becomes one '?' covering its maximal
// valid prefix, so a truncated or corrupt sequence can never swallow the
// bytes that follow it, and nothing is read past the input's end.

#include "qor_common/strings/oscharset.h"

#include <cstring>

namespace {

constexpr char32_t kBadSequence = 0xFFFFFFFF;

// Decodes one sequence at s[*i] (i < n) and advances *i past it. Returns the
// code point, or kBadSequence for a malformed sequence (then *i is past its
// maximal valid prefix, at least one byte).
char32_t DecodeOne(const unsigned char* s, size_t n, size_t* i) {
  const unsigned char b0 = s[*i];
  if (b0 < 0x80) {
    ++*i;
    return b0;
  }
  int more;       // continuation bytes that follow the lead byte
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
    else if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // no overlong forms
    else if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    ++*i;  // stray continuation byte, C0/C1, or a 5- or 6-byte lead
    return kBadSequence;
  }
  size_t j = *i + 1;
  for (int k = 0; k < more; ++k, ++j) {
    if (j >= n) {
      *i = j;
      return kBadSequence;
    }
    const unsigned char b = s[j];
    const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      *i = j;
      return kBadSequence;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *i = j;
  return cp;
}

// The input's length: up to `length` bytes but never past a zero byte.
size_t InputLength(const char* text, int32_t length) {
  if (!text) return 0;
  if (length <= 0) return std::strlen(text);
  const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
  return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text)
              : static_cast<size_t>(length);
}

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Encodes the character at text[*i] (of n units) into buf; returns its byte
// count and advances *i past it (two units for a surrogate pair). A lone
// surrogate has no UTF-8 form and becomes '?'.
int EncodeOne(const char16_t* text, size_t n, size_t* i, unsigned char buf[4]) {
  const char16_t u = text[*i];
  char32_t cp = u;
  if (IsHigh(u) && *i + 1 < n && IsLow(text[*i + 1])) {
    cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[*i + 1] - 0xDC00);
    *i += 2;
  } else {
    ++*i;
    if (IsHigh(u) || IsLow(u)) {
      buf[0] = '?';
      return 1;
    }
  }
  return STR_EncodeUtf8(cp, reinterpret_cast<char*>(buf));
}

// Writes the UTF-16 form of cp (or '?' for a bad sequence) into units;
// returns the unit count (1 or 2).
int ToUnits(char32_t cp, char16_t units[2]) {
  if (cp == kBadSequence) {
    units[0] = u'?';
    return 1;
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
  }
  units[0] = static_cast<char16_t>(cp);
  return 1;
}

}  // namespace

int32_t STR_Utf8ToWide(char16_t* out, int32_t length, const char* text,
                       bool write, int32_t outSize) {
  const size_t n = InputLength(text, length);
  if (!out || !write) return static_cast<int32_t>(2 * n);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (outSize < 2) return 0;  // no room even for the terminator
  const size_t room = static_cast<size_t>(outSize / 2) - 1;  // units before the terminator
  size_t i = 0, w = 0;
  while (i < n) {
    size_t next = i;
    char16_t units[2];
    const int k = ToUnits(DecodeOne(s, n, &next), units);
    if (w + k > room) break;
    for (int q = 0; q < k; ++q) out[w++] = units[q];
    i = next;
  }
  out[w] = 0;
  return static_cast<int32_t>(2 * i);
}

int32_t STR_WideToUtf8(const char16_t* text, char* out, int32_t capacity) {
  const size_t n = WideLength(text);
  size_t i = 0, total = 0;
  unsigned char buf[4];
  if (!out) {
    while (i < n) total += EncodeOne(text, n, &i, buf);
    return static_cast<int32_t>(total);
  }
  const size_t cap = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  while (i < n) {
    size_t next = i;
    const int k = EncodeOne(text, n, &next, buf);
    if (total + k > cap) break;
    std::memcpy(out + total, buf, static_cast<size_t>(k));
    total += k;
    i = next;
  }
  out[total] = 0;
  return static_cast<int32_t>(total);
}

int STR_EncodeUtf8(char32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

namespace {

// Copies the run of ASCII units from in[*i] (up to a zero or any unit of
// 0x80 and above) to the end of *out as it is, and moves *i past it; false
// when in[*i] starts no such run.
template <typename In, typename Out>
bool CopyAsciiRun(const In* in, size_t n, size_t* i, std::basic_string<Out>* out) {
  size_t end = *i;
  while (end < n && in[end] != 0 && static_cast<uint32_t>(in[end]) < 0x80) ++end;
  if (end == *i) return false;
  const size_t at = out->size();
  out->resize(at + (end - *i));
  for (Out* to = out->data() + at; *i < end; ++*i) *to++ = static_cast<Out>(in[*i]);
  return true;
}

}  // namespace

std::u16string STR_Utf8ToU16(std::string_view utf8) {
  std::u16string result;
  result.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    // A run of ASCII (most paths, names and messages are nothing else) is
    // widened as it is, without decoding each byte.
    if (CopyAsciiRun(s, n, &i, &result)) continue;
    if (s[i] == 0) break;  // the same rule as the C form: text ends at a zero byte
    char16_t units[2];
    const int k = ToUnits(DecodeOne(s, n, &i), units);
    result.append(units, static_cast<size_t>(k));
  }
  return result;
}

bool STR_DecodeUtf8Strict(std::string_view text, size_t* at, std::u16string* out) {
  if (*at >= text.size()) return false;
  size_t next = *at;
  const char32_t cp =
      DecodeOne(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &next);
  if (cp == kBadSequence) return false;
  char16_t units[2];
  out->append(units, static_cast<size_t>(ToUnits(cp, units)));
  *at = next;
  return true;
}

bool STR_Utf8ToU16Strict(std::string_view utf8, std::u16string* out) {
  out->clear();
  out->reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();)
    if (!STR_DecodeUtf8Strict(utf8, &i, out)) return false;
  return true;
}

std::string STR_U16ToUtf8(std::u16string_view utf16) {
  std::string result;
  result.reserve(utf16.size());
  const size_t n = utf16.size();
  size_t i = 0;
  unsigned char buf[4];
  while (i < n) {
    // A run of ASCII (paths, mostly) is narrowed as it is, as the other
    // direction does.
    if (CopyAsciiRun(utf16.data(), n, &i, &result)) continue;
    if (utf16[i] == 0) break;
    const int k = EncodeOne(utf16.data(), n, &i, buf);
    result.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(k));
  }
  return result;
}

std::string OS_PathToUtf8(const char16_t* path) {
  return path ? STR_U16ToUtf8(std::u16string_view(path)) : std::string();
}

std::u16string OS_PathFromUtf8(const char* path) {
  return path ? STR_Utf8ToU16(std::string_view(path)) : std::u16string();
}
