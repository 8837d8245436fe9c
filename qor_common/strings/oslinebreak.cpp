// oslinebreak.cpp: where the text engine may break a line.

#include "qor_common/strings/oscharset.h"

namespace {

// Opening brackets and currency signs: a line never breaks after them, so
// they stay with what follows.
constexpr char16_t kNoBreakAfter[] = {
    u'$',   u'(',   u'[',   u'\\',  u'{',   0x2018, 0x201C, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFF62, 0xFFE1, 0xFFE5,
};

int32_t TextLength(const char16_t* text, int32_t length) {
  if (length > 0) return length;
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool BreakAfter(char16_t ch) {
  if (ch == u' ' || ch == u'\t') return true;
  for (char16_t c : kNoBreakAfter)
    if (c == ch) return false;
  switch (STR_ScriptOfChar(ch)) {
    case 0:  // symbols and punctuation
    case kScriptKorean:
    case kScriptSimplifiedChinese:
    case kScriptJapanese:
    case kScriptTraditionalChinese:
      return true;  // East Asian text breaks between any two characters
    default:
      return false;
  }
}

// The answers for the ASCII characters, which most of a drawing's texts are
// made of: looked up instead of searched and classified character by
// character on every layout.
struct AsciiBreaks {
  bool after[128];
  AsciiBreaks() {
    for (char16_t c = 0; c < 128; ++c) after[c] = BreakAfter(c);
  }
};

}  // namespace

const bool* STR_AsciiBreaksAfter() {
  static const AsciiBreaks ascii;
  return ascii.after;
}

bool STR_IsBreakAfterW(char16_t ch) {
  return ch < 128 ? STR_AsciiBreaksAfter()[ch] : BreakAfter(ch);
}

int32_t STR_FindBreakW(int32_t position, const char16_t* text, int32_t length,
                       bool forward) {
  if (!text) return 0;
  const int32_t n = TextLength(text, length);
  if (position < 0) position = 0;
  if (position > n) position = n;
  if (forward) {
    if (position >= n) return n;
    if (STR_IsBreakAfterW(text[position])) return position + 1;
    for (int32_t i = position + 1; i < n; ++i)
      if (STR_IsBreakAfterW(text[i])) return i;
    return n;
  }
  if (position <= 1) return position;
  if (STR_IsBreakAfterW(text[position - 1])) return position - 1;
  for (int32_t i = position - 2; i >= 0; --i)
    if (STR_IsBreakAfterW(text[i])) return i + 1;
  return 0;
}
