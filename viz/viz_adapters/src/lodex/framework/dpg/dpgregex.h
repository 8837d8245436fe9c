// dpgregex.h: the framework's regular expressions.
//
// The recipe library matches file names against patterns from the recipe
// (the "rmext" and "rpext" lists, the source-file search). The syntax is the
// basic, backslash-escaped one:
//   .  any character but newline        [...] [^...]  a set (ranges, escapes,
//   ^  the start of the text or a line       class escapes, [:alpha:] ...)
//      (only at the start of a sequence) $  the end of the text or a line
//   *  +  ?  \{m,n\} \{m\} \{m,\} \{,n\}  repetition of the element before
//   \( \)  a group (numbered by opening)  \1 .. \9  what a group captured
//   \|  alternatives                      \` \'  the start / end of a buffer
//   \< \>  the start / end of a word      \b \B  a word boundary / none
//   \a \A letters, \d \D digits, \h \H hexadecimal digits, \l \L lower case,
//   \m \M letters and digits, \s \S white space, \u \U upper case, \w \W
//   word characters (and their complements); \e \f \g \n \r \t \v control
//   characters, \xHH a byte, any other escaped character itself.
// Where a repetition has nothing before it ("*a"), it is a literal.
//
// The matcher backtracks over every alternative and repeat count at a start
// position and keeps the match that ends furthest right, with its group
// registers: "\(a\|ab\)c" matches all of "abc". Start positions are tried
// in order (or backwards) and the first one with a match wins; a set of the
// characters a match can start with skips hopeless positions. A search does
// a bounded number of steps, so a pathological pattern cannot hold a
// conversion: past that it answers with the best match found so far.
#pragma once

#include <cstdint>

enum {
  DPG_REGEX_ICASE = 1,  // compile flag: ignore case
  DPG_REGEX_REGISTERS = 64,  // group registers kept (pair 0 is the match)
};

// Search flags.
enum {
  DPG_REGEX_BACKWARDS = 1,   // try start positions from the last to the first
  DPG_REGEX_BUF_START = 2,   // the text starts its buffer (for \`)
  DPG_REGEX_BUF_END = 4,     // the text ends its buffer (for \')
  DPG_REGEX_WHOLE = 8,       // the match covers the whole text from position 0
};

struct dpgRegexProgram;

// Caller-owned; zero-filled before first use, released by dpgRegexFree.
struct dpgRegex {
  char* pattern;    // copy of the compiled pattern
  int flags;        // compile flags as given
  bool compiled;    // the last compile succeeded
  bool anchored;    // every alternative starts with ^ or \`
  bool noFirstSet;  // every position is tried
  int groups;       // number of groups
  int start[DPG_REGEX_REGISTERS];  // group registers of the last match:
  int end[DPG_REGEX_REGISTERS];    // text positions, -1 when not set
  uint8_t first[32];  // characters a match can start with (bit set)
  int searchFlags;    // of the current search
  dpgRegexProgram* program;  // the nodes, reused at each compile
};

// Compiles `pattern`: 0, or an error code: 2 the pattern ends after a
// backslash (or "\x" lacks its digits at the end), 3 "[" without "]", 4
// "\(" without "\)", 5 a range ending below its start, 7 "\x" without two
// hexadecimal digits, 8 "\)" without "\(", 9 a malformed "\{...\}", 10 a
// back-reference to a group that does not exist yet, 12 more than 19 nested
// groups (or more groups than the registers hold). The same pattern and
// flags compiled before are not compiled again.
int dpgRegexCompile(dpgRegex* regex, const char* pattern, int flags);
// Searches `text` (`length` bytes) for a match starting between
// `firstStart` and `lastStart`: 1 with the registers set, else 0.
int dpgRegexSearch(dpgRegex* regex, const char* text, int length, int firstStart, int lastStart,
                   int searchFlags);
// Releases what the record holds; it may be compiled again afterwards.
void dpgRegexFree(dpgRegex* regex);
