// Regular expressions: compile errors, matches and their registers.
#include <gtest/gtest.h>

#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgregex.h"

namespace regex_test {

// `flags` go to the compile step and `searchFlags` to the search. The end in `found` is one past
// the last matched character: "ab*c" in "xabbbc" gives "1-6".
struct Match {
  const char* pattern;
  int flags;
  const char* text;
  int searchFlags;
  const char* found;  // "start-end" of the match, or "" for none
};

// Compiles and searches in one step and turns either outcome into text. A compile error becomes
// "error N", which equals no expected value in the table, so it shows up as a failed row. Start
// positions run from 0 to `len` inclusive, which lets "x*" match the empty text as "0-0".
std::string Search(dpgRegex& re, const Match& m) {
  int error = dpgRegexCompile(&re, m.pattern, m.flags);
  if (error) return "error " + std::to_string(error);
  int len = static_cast<int>(strlen(m.text));
  if (!dpgRegexSearch(&re, m.text, len, 0, len, m.searchFlags)) return "";
  return std::to_string(re.start[0]) + "-" + std::to_string(re.end[0]);
}

TEST(DpgRegex, MatchTable) {
  // Several rows fix less obvious rules: a star with nothing before it is a plain character,
  // "\\{,2\\}" counts from zero, and "^" after other text is literal. Some rows repeat a pattern
  // and text with another search flag to show that the flag alone changes the result.
  const Match cases[] = {
      {"ab*c", 0, "ac", 0, "0-2"},
      {"ab*c", 0, "xabbbc", 0, "1-6"},
      {"*a", 0, "b*a", 0, "1-3"},
      {"\\(a\\|ab\\)c", 0, "abc", 0, "0-3"},
      {"x\\{2,3\\}", 0, "xxxx", 0, "0-3"},
      {"x\\{2\\}", 0, "xxxx", 0, "0-2"},
      {"x\\{2,\\}", 0, "xxxx", 0, "0-4"},
      {"ax\\{,2\\}", 0, "axxx", 0, "0-3"},
      {"[^a-c]", 0, "abc", 0, ""},
      {"[^a-c]", 0, "abd", 0, "2-3"},
      {"\\(ab\\)\\1", 0, "xabab", 0, "1-5"},
      {"\\(ab\\)\\1", 0, "abac", 0, ""},
      {"[a-c]x", DPG_REGEX_ICASE, "Bx", 0, "0-2"},
      {"[a-c]x", 0, "Bx", 0, ""},
      {"abc", DPG_REGEX_ICASE, "xAbC", 0, "1-4"},
      {".ext$", 0, "file.ext", 6, "4-8"},
      {".ext$", 0, "file.ext.bak", 6, ""},
      {"^file", 0, "file", 6, "0-4"},
      {"^file", 0, "afile", 6, ""},
      {"a^", 0, "a^", 0, "0-2"},
      {"\\`ab", 0, "ab", 0, ""},
      {"\\`ab", 0, "ab", 2, "0-2"},
      {"ab\\'", 0, "ab", 4, "0-2"},
      {"ab\\'", 0, "ab", 0, ""},
      {"\\<is\\>", 0, "this is", 0, "5-7"},
      {"\\bb", 0, "ab b", 0, "3-4"},
      {"a\\Bb", 0, "ab a b", 0, "0-2"},
      {"\\d+\\.\\d*", 0, "v12.5x", 0, "1-5"},
      {"\\D\\h\\H", 0, "1fAz", 0, "1-4"},
      {"\\l\\u\\s\\S", 0, "AaB x", 0, "1-5"},
      {"\\w+", 0, "  a_1-", 0, "2-5"},
      {"\\W\\a\\A\\m\\M", 0, "-a1b.", 0, "0-5"},
      {"[]a]+", 0, "x]a]", 0, "1-4"},
      {"[[:digit:][:upper:]]+", 0, "aB7c", 0, "1-3"},
      {"[\\d_]+", 0, "a1_2b", 0, "1-4"},
      {"[\\x41-\\x43]+", 0, "zABCD", 0, "1-4"},
      {"\\x41\\t", 0, "A\t", 0, "0-2"},
      {"a.c", 0, "a\nc abc", 0, "4-7"},
      {"a?b+", 0, "bb", 0, "0-2"},
      {"\\(a*\\)*b", 0, "aab", 0, "0-3"},
      {"\\(\\)", 0, "x", 0, "0-0"},
      {"x*", 0, "", 0, "0-0"},
      {"a\\|b\\|", 0, "c", 0, "0-0"},
      {"\\(a\\(b\\)\\2\\)", 0, "abb", 0, "0-3"},
      {"\\(a\\1\\)", 0, "a1", 0, "0-2"},  // a group still open: the digit
      {"abc", 0, "abc", 8, "0-3"},
      {"ab", 0, "abc", 8, ""},
      {"\\q", 0, "q", 0, "0-1"},
  };
  // It starts zeroed and serves all rows, so each compile also has to replace what the row before
  // left behind.
  dpgRegex re = {};
  for (const Match& m : cases) {
    SCOPED_TRACE(std::string(m.pattern) + " on " + m.text);
    EXPECT_EQ(m.found, Search(re, m));
  }
  dpgRegexFree(&re);
}

// The same object is used for every bad pattern and then for a good one, so a failed compile must
// neither leave a usable program nor spoil the next compile.
TEST(DpgRegex, CompileErrors) {
  struct Case {
    const char* pattern;
    int error;
  } cases[] = {
      {"a\\)", 8},     {"[abc", 3},     {"a\\{2", 9},      {"a\\", 2},       {"\\(a", 4},
      {"[z-a]", 5},    {"\\x4", 2},     {"\\xzz", 7},      {"\\1", 10},      {"a\\{3,2\\}", 9},
      {"a\\{,\\}", 9}, {"a\\{x\\}", 9}, {"[a-\\d]", 5},
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", 12},
  };
  dpgRegex re = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.error, dpgRegexCompile(&re, c.pattern, 0));
    // "a\\)" begins with a valid "a", yet a search for it in "a" must find nothing.
    EXPECT_EQ(0, dpgRegexSearch(&re, "a", 1, 0, 1, 0));  // nothing found after a failed compile
  }
  // 19 nested groups are allowed.
  std::string nested;
  // Builds the deepest nesting that still compiles; the last row above goes past it and gives
  // error 12.
  for (int i = 0; i < 19; ++i) nested += "\\(";
  nested += "a";
  for (int i = 0; i < 19; ++i) nested += "\\)";
  EXPECT_EQ(0, dpgRegexCompile(&re, nested.c_str(), 0));
  EXPECT_EQ(1, dpgRegexSearch(&re, "a", 1, 0, 1, 0));
  EXPECT_EQ(19, re.groups);
  dpgRegexFree(&re);
}

// Register 0 is the whole match and registers 1 and 2 are the groups. Positions 0 and 1 of
// "x/name.ext" fail because the slash stands where the dot is needed, so the match starts at 2.
TEST(DpgRegex, RegistersAndStartPositions) {
  dpgRegex re = {};
  ASSERT_EQ(0, dpgRegexCompile(&re, "\\([a-z]*\\)\\.\\([a-z]*\\)", 0));
  const char* text = "x/name.ext";
  ASSERT_EQ(1, dpgRegexSearch(&re, text, 10, 0, 10, 0));
  EXPECT_EQ(2, re.start[0]);
  EXPECT_EQ(10, re.end[0]);
  EXPECT_EQ(2, re.start[1]);
  EXPECT_EQ(6, re.end[1]);
  EXPECT_EQ(7, re.start[2]);
  EXPECT_EQ(10, re.end[2]);
  // Backwards, the last position with a match wins.
  ASSERT_EQ(0, dpgRegexCompile(&re, "a", 0));
  // Both a's lie in the range 0 to 3; a forward search would stop at 0, this one reports 2.
  ASSERT_EQ(1, dpgRegexSearch(&re, "aba", 3, 0, 3, DPG_REGEX_BACKWARDS));
  EXPECT_EQ(2, re.start[0]);
  // Starting at 1 skips the first "a", so the forward search also ends at 2.
  ASSERT_EQ(1, dpgRegexSearch(&re, "aba", 3, 1, 3, 0));
  EXPECT_EQ(2, re.start[0]);
  EXPECT_EQ(0, dpgRegexSearch(&re, "aba", 3, 0, 4, 0));   // length below the last start
  EXPECT_EQ(0, dpgRegexSearch(&re, "aba", 3, -1, 2, 0));  // negative first start
  // An anchored pattern is tried only at position 0.
  ASSERT_EQ(0, dpgRegexCompile(&re, "^a", 0));
  EXPECT_TRUE(re.anchored);
  // Position 0 is outside the range 1 to 4, so nothing is found, although an "a" stands at 1 and
  // another after the line break.
  EXPECT_EQ(0, dpgRegexSearch(&re, "ba\na", 4, 1, 4, 0));
  // The same pattern and flags are not compiled again; other flags are.
  ASSERT_EQ(0, dpgRegexCompile(&re, "^a", 0));
  ASSERT_EQ(0, dpgRegexCompile(&re, "^a", DPG_REGEX_ICASE));
  // Finding "A" proves that the changed flags took effect although the pattern text stayed the
  // same.
  EXPECT_EQ(1, dpgRegexSearch(&re, "A", 1, 0, 1, 0));
  dpgRegexFree(&re);
}

// The three nested stars can share out 40 a's in a vast number of ways, and as no "c" follows,
// plain backtracking would try them all. The search has to give up on repeated work and still
// answer 0.
TEST(DpgRegex, PathologicalPatternsEndInTime) {
  dpgRegex re = {};
  ASSERT_EQ(0, dpgRegexCompile(&re, "\\(a*\\)*\\(a*\\)*\\(a*\\)*c", 0));
  std::string text(40, 'a');
  EXPECT_EQ(0, dpgRegexSearch(&re, text.c_str(), 40, 0, 40, 0));
  dpgRegexFree(&re);
}

}  // namespace regex_test
