// The script table, scripts of texts, and line-break positions.

#include <gtest/gtest.h>

#include <string>

#include "qor_common/strings/oscharset.h"

namespace {

// Checks the lookups between script numbers and code pages, the choice of one script for a whole
// text, and the positions where a line may break. The table tests run in a fixture because a
// disabled code page or another keyboard script would carry over into later tests. The line-break
// tests build on each other: first the rule for a single character, then the search for positions
// in a text, and last the agreement of STR_WordEndW with the forward search.
class ScriptTable : public ::testing::Test {
 protected:
  void TearDown() override {
    STR_ResetScriptTable();
    STR_SetKeyboardScript(kScriptLatin1);
  }
};

TEST_F(ScriptTable, LooksUpCodePagesByKind) {
  EXPECT_EQ(STR_ScriptCodePage(768, kCodePageKindWindows), 1253);
  EXPECT_EQ(STR_ScriptCodePage(768, kCodePageKindMac), 10006);
  EXPECT_EQ(STR_ScriptCodePage(768, kCodePageKindOEM), 737);
  EXPECT_EQ(STR_ScriptCodePage(768, 0), 1253);
  // Two kinds of failure stay apart: a known script without a page of that kind gives
  // kCodePageNone, an unknown script gives 0.
  EXPECT_EQ(STR_ScriptCodePage(1792, kCodePageKindMac), kCodePageNone);
  EXPECT_EQ(STR_ScriptCodePage(999, 0), 0);

  // Unlike the plain lookup above, this one answers 1252 for an unknown script. The Latin1 and
  // keyboard flags override the script passed in, so 1024 gives 1252 or 932 instead of its own
  // page.
  EXPECT_EQ(STR_CodePageOfScript(999, 0), 1252);
  EXPECT_EQ(STR_CodePageOfScript(1024, kCodePageOfLatin1 | kCodePageKindOEM), 1252);
  STR_SetKeyboardScript(kScriptJapanese);
  EXPECT_EQ(STR_CodePageOfScript(1024, kCodePageOfKeyboard), 932);
  EXPECT_EQ(STR_CodePageOfScript(1024, kCodePageKindOEM), 855);

  // Search order: 1252 is found in the first row; 950 before 932's row.
  EXPECT_EQ(STR_ScriptOfCodePage(1252, kCodePageKindWindows), 256);
  EXPECT_EQ(STR_ScriptOfCodePage(950, kCodePageKindOEM), 2560);
  EXPECT_EQ(STR_ScriptOfCodePage(10001, kCodePageKindMac), 2304);
  // A page is searched only among those of the kind asked for: 10001 is a Mac page and isn't found
  // as a Windows one.
  EXPECT_EQ(STR_ScriptOfCodePage(10001, kCodePageKindWindows), 0);
  EXPECT_EQ(STR_ScriptOfCodePage(4711, 0), 256);

  STR_DisableCodePage(256, kCodePageKindWindows);
  EXPECT_EQ(STR_ScriptCodePage(256, kCodePageKindWindows), kCodePageNone);
  // With the first row's entry disabled, the search for 1252 goes on to the next row that has it,
  // 512.
  EXPECT_EQ(STR_ScriptOfCodePage(1252, kCodePageKindWindows), 512);
}

TEST(ScriptOfText, TakesTheHighestScript) {
  const struct {
    const char16_t* text;
    int script;
  } cases[] = {
      {u"abc", 256},           {u"ab\u03B1c", 768},       {u"a\u30A2\u03B1", 2304},
      {u"+-", 256},            {u"\u2014", 0},            {u"\u4E00", 2304},
      {u"\uAC00a", 1792},      {u"\u0410\u0391", 1024},   {u"\u0101", 512},
      {u"\uFB50", 1536},       {u"", 0},
  };
  // A count of 0 scans up to the terminator.
  for (const auto& c : cases) EXPECT_EQ(STR_ScriptOfText(c.text, 0), c.script);
  EXPECT_EQ(STR_ScriptOfText(u"a\u03B1", 1), 256);  // count limits the scan
}

TEST(LineBreak, BreakAfterCharacter) {
  EXPECT_TRUE(STR_IsBreakAfterW(u' '));
  EXPECT_TRUE(STR_IsBreakAfterW(u'\t'));
  EXPECT_FALSE(STR_IsBreakAfterW(u'a'));
  EXPECT_FALSE(STR_IsBreakAfterW(u'\u0430'));
  EXPECT_TRUE(STR_IsBreakAfterW(u'\u3042'));
  EXPECT_TRUE(STR_IsBreakAfterW(u'\u2014'));  // no script
  // Opening brackets, opening quotes and currency signs forbid a break, the full-width forms
  // included.
  for (char16_t c : std::u16string(u"$([\\{\u2018\u201C\u3008\u300C\uFF08\uFFE5"))
    EXPECT_FALSE(STR_IsBreakAfterW(c)) << int(c);
}

TEST(LineBreak, FindsBreaksForwardAndBackward) {
  const char16_t* t = u"ab cd";
  // A blank is a piece of its own: "ab" ends at 2, the blank at 3 and "cd" at 5.
  EXPECT_EQ(STR_FindBreakW(0, t, 5, true), 2);
  EXPECT_EQ(STR_FindBreakW(2, t, 5, true), 3);
  EXPECT_EQ(STR_FindBreakW(3, t, 5, true), 5);
  EXPECT_EQ(STR_FindBreakW(5, t, 5, true), 5);
  EXPECT_EQ(STR_FindBreakW(5, t, 5, false), 3);
  EXPECT_EQ(STR_FindBreakW(3, t, 0, false), 2);
  EXPECT_EQ(STR_FindBreakW(2, t, 5, false), 0);
  EXPECT_EQ(STR_FindBreakW(1, t, 5, false), 1);
  EXPECT_EQ(STR_FindBreakW(9, t, 5, false), 3);  // clamped to the end

  const char16_t* jp = u"\u3042\u3044\u3046";
  for (int p = 0; p < 3; ++p) EXPECT_EQ(STR_FindBreakW(p, jp, 3, true), p + 1);
  EXPECT_EQ(STR_FindBreakW(3, jp, 3, false), 2);

  // "$(" stays with what follows.
  EXPECT_EQ(STR_FindBreakW(0, u"$(\u3042", 3, true), 2);
  // The step back from the end passes both '$' and '(' and stops at 2, just after the blank.
  EXPECT_EQ(STR_FindBreakW(4, u"x $(", 4, false), 2);
}

// The layout's word loop splits a text where the forward break search does,
// at every position: ASCII and other scripts, the characters that keep to
// what follows, tabs, a NUL inside the length and a word at the very end.
TEST(LineBreak, WordEndsAreTheForwardBreaks) {
  // The text with the NUL is built with an explicit length, as the literal alone would end at the
  // NUL.
  const std::u16string texts[] = {
      u"ab cd",       u"  lead and trail  ", u"a\tb\t\tc",        u"x $(y [z] {w}",
      u"\u3042\u3044a b", u"\u0430\u0431 \u0432", u"\u2014dash\u2014", u"end.",
      u"1.5, 2;3",    std::u16string(u"a\0b c", 5), u"w",          u"\uFF08\u3042)",
  };
  const bool* ascii = STR_AsciiBreaksAfter();
  // The loop must take a reference: the failure message finds the text's index from its address
  // within the array.
  for (const std::u16string& t : texts) {
    const auto n = static_cast<int32_t>(t.size());
    // Starts in the middle of a word are compared as well, not only those at the beginning of a
    // piece.
    for (int32_t pos = 0; pos < n; ++pos)
      EXPECT_EQ(STR_WordEndW(ascii, t.data(), pos, n), STR_FindBreakW(pos, t.data(), n, true))
          << "position " << pos << " of text " << (&t - texts);
  }
}

}  // namespace
