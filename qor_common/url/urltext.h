// urltext.h: small text helpers shared by the URL module's sources (not
// part of its interface).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace urltext {

// Blanks as URL texts know them: space and the controls 9 to 13.
inline bool IsBlank(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

inline bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Lower case for comparisons and canonical hosts: ASCII and Latin-1 letters
// (the only ones that host names and drive paths of stored links use).
inline char16_t Lower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  return c;
}

inline size_t Length(const char16_t* s) { return s ? std::u16string_view(s).size() : 0; }

// Whether `s` from `at` starts with the ASCII `prefix`, ignoring case.
inline bool StartsNoCase(std::u16string_view s, size_t at, std::string_view prefix) {
  if (at > s.size() || s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[at + i]) != Lower(static_cast<char16_t>(prefix[i]))) return false;
  return true;
}

inline bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Copies `text` into `out` of `outSize` units, cut to fit, terminated.
inline void CopyOut(std::u16string_view text, char16_t* out, int32_t outSize) {
  if (!out || outSize <= 0) return;
  const size_t n = text.size() < static_cast<size_t>(outSize - 1) ? text.size()
                                                                   : static_cast<size_t>(outSize - 1);
  text.copy(out, n);
  out[n] = 0;
}

}  // namespace urltext

// Internal forms of the public operations on strings.
std::u16string Url_CombineText(const char16_t* base, const char16_t* reference, int flags);
void Url_CanonicaliseText(std::u16string& url);
