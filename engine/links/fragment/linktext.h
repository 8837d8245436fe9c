// linktext.h: the text helpers every part of the link module reads link
// texts with: bounded views of zero-terminated UTF-16 texts, bounded
// copies into fixed fields, and keyword tests that ignore (ASCII) case, as
// every keyword of a link is compared.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lk_text {

using Text = std::u16string;
using View = std::u16string_view;

inline char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Position of needle in hay from `from` on, ignoring case; npos when none.
inline size_t FindNoCase(View hay, View needle, size_t from = 0) {
  if (needle.empty()) return from <= hay.size() ? from : View::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && Lower(hay[i + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return View::npos;
}
inline bool ContainsNoCase(View hay, View needle) { return FindNoCase(hay, needle) != View::npos; }
inline bool EqualsNoCase(View a, View b) { return a.size() == b.size() && FindNoCase(a, b) == 0; }
inline bool StartsNoCase(View text, View prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The text up to its terminator, at most max units; empty for null.
inline View Bounded(const char16_t* text, size_t max) {
  if (!text) return {};
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return View(text, n);
}

// Copies at most units - 1 characters into out and terminates it.
inline void Store(char16_t* out, int32_t units, View v) {
  const size_t n = v.size() < size_t(units - 1) ? v.size() : size_t(units - 1);
  std::memcpy(out, v.data(), n * sizeof(char16_t));
  out[n] = 0;
}

}  // namespace lk_text
