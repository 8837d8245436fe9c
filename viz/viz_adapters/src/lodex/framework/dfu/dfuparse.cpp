// The text parser: tokens of the ascii formats.
#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

namespace {

// Character classes kept as bits per byte value in f->classes, so one byte can have several roles.
// kWhite bytes are skipped between tokens, kWordStart and kWordEnd bound words, and kCommentStart
// only says that some comment pair begins with this byte; the pairs themselves decide.
enum : unsigned char { kWhite = 1, kWordStart = 2, kWordEnd = 4, kCommentStart = 8 };

const char kDefaultWhite[] = " \t\n\r\x1a\x0c";
const char kDefaultDelimiters[] = ",{}()= \t\n\r\x1a\x0c";

// Needs the buffer that dfuFileParseInit allocates. The old token's text is overwritten in place,
// so a pointer taken from dfuFileParseTokenText does not outlive the next read.
void PAR_TextClear(dfuFile* f) {
  f->tokenLength = 0;
  f->tokenText[0] = '\0';
}

void PAR_TextAdd(dfuFile* f, char c) {
  // Keeps one byte free for the terminator: with capacity 256 and 255 characters stored, the next
  // one grows the buffer to 304. The buffer may move here, so f->tokenText must be fetched again
  // after an add.
  if (f->tokenLength + 1 >= f->tokenCapacity) {
    f->tokenCapacity += 48;
    f->tokenText = static_cast<char*>(dpgRealloc(f->tokenText, static_cast<size_t>(f->tokenCapacity)));
  }
  f->tokenText[f->tokenLength++] = c;
  f->tokenText[f->tokenLength] = '\0';
}

// Skips a comment whose start was matched; false when the file ends in it.
bool PAR_SkipComment(dfuFile* f, const dfuParseComment& pair) {
  // A pair without an end runs to the newline, which is consumed with it.
  if (!pair.end[0]) {
    for (int c; (c = dfuFileGetcLine(f)) >= 0;)
      if (c == '\n') return true;
    return false;
  }
  int c = dfuFileGetcLine(f);
  for (;;) {
    if (c < 0) return false;
    if (c != static_cast<unsigned char>(pair.end[0])) {
      c = dfuFileGetcLine(f);
      continue;
    }
    if (!pair.end[1]) return true;
    c = dfuFileGetcLine(f);
    if (c == static_cast<unsigned char>(pair.end[1])) return true;
    // A mismatching byte may itself start the end again.
  }
}

// The next byte that is neither white space nor inside a comment, or -1.
int PAR_NextSignificant(dfuFile* f) {
  for (;;) {
    int c = dfuFileGetcLine(f);
    if (c < 0) return -1;
    if (f->classes[c] & kCommentStart) {
      bool skipped = false;
      // Pairs added last are tried first, so a two-byte start added after a one-byte start with
      // the same first byte gets its chance before the shorter one matches.
      for (int i = f->commentCount - 1; i >= 0 && !skipped; --i) {
        const dfuParseComment& pair = f->comments[i];
        if (static_cast<unsigned char>(pair.start[0]) != c) continue;
        if (pair.start[1]) {
          int n = dfuFileGetcLine(f);
          if (n != static_cast<unsigned char>(pair.start[1])) {
            // Puts the looked-at byte back, so the next pair, or the token that starts with c,
            // sees it again.
            dfuFileUngetcLine(f, n);
            continue;
          }
        }
        if (!PAR_SkipComment(f, pair)) return -1;
        skipped = true;
      }
      if (skipped) continue;
    }
    // Tested after the comments, so a byte that is both white and a comment start can still open a
    // comment. A start byte that matched no pair is returned as ordinary input.
    if (f->classes[c] & kWhite) continue;
    return c;
  }
}

// Collects raw bytes up to `end`, which is consumed but not stored; comments and escapes have no
// meaning here. A CR, alone or with an LF, is stored as one newline. At the end of the file the
// result is -1, with the bytes read so far left in the token text.
int PAR_ReadTo(dfuFile* f, int end) {
  PAR_TextClear(f);
  for (;;) {
    int c = dfuFileGetcLine(f);
    if (c < 0) return -1;
    if (c == end) return 0;
    if (c == '\r') {
      int n = dfuFileGetcLine(f);
      if (n != '\n') dfuFileUngetcLine(f, n);
      c = '\n';
      // A line read ends at a CR LF as at a newline.
      if (end == '\n') return 0;
    }
    PAR_TextAdd(f, static_cast<char>(c));
  }
}

// Also takes the -1 of a failed read, which gives -1 like any other byte that is no hex digit.
int PAR_Hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A backslash escape inside a string (the backslash was read). False at the
// end of the file.
bool PAR_Escape(dfuFile* f) {
  int c = dfuFileGetcLine(f);
  if (c < 0) return false;
  switch (c) {
    case '\n': return true;  // a continued line
    case '"': case '\\': PAR_TextAdd(f, static_cast<char>(c)); return true;
    case 'b': PAR_TextAdd(f, '\b'); return true;
    case 'n': PAR_TextAdd(f, '\n'); return true;
    case 'r': PAR_TextAdd(f, '\r'); return true;
    case 't': PAR_TextAdd(f, '\t'); return true;
    default: break;
  }
  // Two numeric forms: a digit, x and two hex digits (\0x41 is 4 * 16 + 1 = 65), or exactly three
  // octal digits (\101 is 64 + 0 + 1 = 65). A malformed one reports an error, adds nothing and
  // puts the offending byte back, so the string goes on from there.
  if (c >= '0' && c <= '9') {
    int n = dfuFileGetcLine(f);
    if (n == 'x' || n == 'X') {
      int h1 = dfuFileGetcLine(f);
      if (PAR_Hex(h1) < 0) {
        dpgError(2005, 2, "Error in hex string.\n");
        dfuFileUngetcLine(f, h1);
        return true;
      }
      int h2 = dfuFileGetcLine(f);
      if (PAR_Hex(h2) < 0) {
        dpgError(2006, 2, "Error in hex string.\n");
        dfuFileUngetcLine(f, h2);
        return true;
      }
      PAR_TextAdd(f, static_cast<char>(PAR_Hex(h1) * 16 + PAR_Hex(h2)));
      return true;
    }
    if (c > '7') {
      dpgError(2009, 2, "Error in octal string.\n");
      dfuFileUngetcLine(f, n);
      return true;
    }
    if (n < '0' || n > '7') {
      dpgError(2008, 2, "Error in octal string.");
      dfuFileUngetcLine(f, n);
      return true;
    }
    int t = dfuFileGetcLine(f);
    if (t < '0' || t > '7') {
      dpgError(2007, 2, "Error in octal string");
      dfuFileUngetcLine(f, t);
      return true;
    }
    // Three octal digits can reach 511, so only the low eight bits are kept: \777 gives 255.
    PAR_TextAdd(f, static_cast<char>(((c - '0') * 64 + (n - '0') * 8 + (t - '0')) & 0xFF));
    return true;
  }
  // An unknown escape drops the backslash, keeps the character and lets the string continue.
  dpgError(2010, 2, "Unknown \\ directive.\n");
  PAR_TextAdd(f, static_cast<char>(c));
  return true;
}

int PAR_EscapedString(dfuFile* f) {
  PAR_TextClear(f);
  for (;;) {
    int c = dfuFileGetcLine(f);
    if (c < 0) return PARSER_ERROR;
    if (c == '"') {
      if (f->flags & DFU_PARSE_JOIN) {
        // Looks past white space and comments for another opening quote: "ab" "cd" becomes abcd,
        // because the text is not cleared in between. Any other byte is put back for the next
        // token.
        int n = PAR_NextSignificant(f);
        if (n == '"') continue;
        dfuFileUngetcLine(f, n);
      }
      return PARSER_STRING;
    }
    if (c == '\\') {
      if (!PAR_Escape(f)) return PARSER_ERROR;
      continue;
    }
    PAR_TextAdd(f, static_cast<char>(c));
  }
}

bool PAR_Digit(char c) { return c >= '0' && c <= '9'; }

// Gathers the longest run that looks like a number, then judges it. The result is PARSER_NUMBER
// with both numeric fields set, PARSER_STRING for a longer run that is no number, or the character
// itself for a lone sign or point.
int PAR_Number(dfuFile* f, int first) {
  PAR_TextClear(f);
  PAR_TextAdd(f, static_cast<char>(first));
  bool hex = false, point = first == '.', exponent = false, exponentSign = false;
  for (;;) {
    int c = dfuFileGetcLine(f);
    char last = f->tokenText[f->tokenLength - 1];
    // Hex is recognised only when the text so far is exactly "0", so a signed number never becomes
    // hex.
    if (f->tokenLength == 1 && last == '0' && (c == 'x' || c == 'X')) {
      hex = true;
    } else if (hex && PAR_Hex(c) >= 0) {
    } else if (!hex && c == 'D' && point && !exponent) {
      // A D exponent is accepted only after a point and is stored as e, which the sign test above
      // and strtod both understand: 1.5D+3 is kept as 1.5e+3 and gives 1500.
      c = 'e';
      exponent = true;
    } else if (!hex && (c == 'e' || c == 'E') && !exponent) {
      exponent = true;
    } else if (!hex && c == '.' && !point) {
      point = true;
    } else if ((c == '+' || c == '-') && exponent && !exponentSign && (last == 'e' || last == 'E')) {
      exponentSign = true;
    } else if (c >= 0 && PAR_Digit(static_cast<char>(c))) {
    } else {
      dfuFileUngetcLine(f, c);
      break;
    }
    PAR_TextAdd(f, static_cast<char>(c));
  }
  const char* t = f->tokenText;
  if (hex) {
    unsigned long long v = strtoull(t + 2, nullptr, 16);
    // Only the low 32 bits count. 0xFFFFFFFF gives numberInt -1 but numberDouble 4294967295, so
    // dfuFileParseInts, which compares the two, refuses it.
    uint32_t u = static_cast<uint32_t>(v);
    f->numberInt = static_cast<int32_t>(u);
    f->numberDouble = static_cast<double>(u);
    return PARSER_NUMBER;
  }
  // Reading t[1] and t[2] is fine for short text: the terminator stops each test before it can
  // pass the end.
  bool valid = PAR_Digit(t[0]) || ((t[0] == '+' || t[0] == '-' || t[0] == '.') && PAR_Digit(t[1])) ||
               ((t[0] == '+' || t[0] == '-') && t[1] == '.' && PAR_Digit(t[2]));
  if (!valid) {
    if (f->tokenLength > 1) return PARSER_STRING;
    return static_cast<unsigned char>(t[0]);
  }
  // Converted up to the last digit: a trailing exponent letter, sign or
  // point stays in the text only.
  int end = f->tokenLength;
  while (end > 0 && !PAR_Digit(t[end - 1])) --end;
  std::string digits(t, static_cast<size_t>(end));
  // Created once and shared by later calls. Converting with an explicit locale keeps the point as
  // decimal separator even when the file was opened without DFU_C_NUMERIC.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  double d = strtod_l(digits.c_str(), nullptr, cLocale);
  f->numberDouble = d;
  // Out of range values (and not-a-number) are clamped, never cast blindly.
  if (!(d >= static_cast<double>(INT_MIN)))
    f->numberInt = INT_MIN;
  else if (d >= static_cast<double>(INT_MAX))
    f->numberInt = INT_MAX;
  else
    f->numberInt = static_cast<int>(std::trunc(d));
  return PARSER_NUMBER;
}

int PAR_Word(dfuFile* f, int first) {
  PAR_TextClear(f);
  PAR_TextAdd(f, static_cast<char>(first));
  for (;;) {
    int c = dfuFileGetcLine(f);
    if (c < 0) break;
    if (f->classes[c] & kWordEnd) {
      // The delimiter goes back so that it becomes the next token or is skipped as white space.
      dfuFileUngetcLine(f, c);
      break;
    }
    PAR_TextAdd(f, static_cast<char>(c));
  }
  // Case is folded on a copy: the lookup ignores case while the token text keeps the spelling of
  // the file.
  std::string word(f->tokenText, static_cast<size_t>(f->tokenLength));
  if (f->flags & DFU_PARSE_NOCASE)
    for (char& c : word)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (dfuParseKeyword* k = f->keywords; k->text && k->text[0]; ++k)
    if (k->length == f->tokenLength && memcmp(k->text, word.data(), word.size()) == 0) return k->id;
  return PARSER_STRING;
}

}  // namespace

// Prepares the record for token reads, and may be called again to change the character sets or
// keywords. The keyword table stays the caller's: it must be writable, since lengths are stored in
// it, must end with a null or empty text, and must live as long as tokens are read.
int dfuFileParseInit(dfuFile* f, uint32_t flags, const char* whiteSpace, const char* wordStarts,
                     const char* delimiters, dfuParseKeyword* keywords) {
  if (!f || (f->flags & DFU_WRITE) || !keywords) return -1;
  f->flags = (f->flags & ~0x8u) | flags | DFU_READ | DFU_PARSER;
  if (flags & DFU_C_NUMERIC) dfuFileSetNumericLocale(f);
  if (!f->classes) f->classes = static_cast<unsigned char*>(dpgMalloc(256));
  memset(f->classes, 0, 256);
  for (const char* p = whiteSpace ? whiteSpace : kDefaultWhite; *p; ++p)
    f->classes[static_cast<unsigned char>(*p)] |= kWhite;
  if (wordStarts) {
    for (const char* p = wordStarts; *p; ++p) f->classes[static_cast<unsigned char>(*p)] |= kWordStart;
  } else {
    f->classes[static_cast<unsigned char>('/')] |= kWordStart;
    f->classes[static_cast<unsigned char>('\\')] |= kWordStart;
    for (int c = 'a'; c <= 'z'; ++c) f->classes[c] |= kWordStart;
    for (int c = 'A'; c <= 'Z'; ++c) f->classes[c] |= kWordStart;
  }
  for (const char* p = delimiters ? delimiters : kDefaultDelimiters; *p; ++p)
    f->classes[static_cast<unsigned char>(*p)] |= kWordEnd;
  // A NUL byte ends a word and is then skipped like white space, whatever sets the caller gave.
  f->classes[0] |= kWhite | kWordStart | kWordEnd;
  // The table was just cleared, so pairs added earlier are marked again; comments may therefore be
  // added before or after this call.
  for (int i = 0; i < f->commentCount; ++i)
    f->classes[static_cast<unsigned char>(f->comments[i].start[0])] |= kCommentStart;
  for (dfuParseKeyword* k = keywords; k->text && k->text[0]; ++k) {
    k->length = static_cast<int>(strlen(k->text));
    if (flags & DFU_PARSE_NOCASE)
      for (const char* p = k->text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') dpgFatal("Found upper case letter in dfu case insensitive token\n");
  }
  f->keywords = keywords;
  if (!f->tokenText) {
    f->tokenCapacity = 256;
    f->tokenText = static_cast<char*>(dpgMalloc(256));
  }
  PAR_TextClear(f);
  f->token = PARSER_EOF;
  return 0;
}

void dfuFileParseAddComment(dfuFile* f, const char* start, const char* end) {
  if (!start || !*start) return;
  if (strlen(start) > 2) dpgFatal("Invalid start comment given to dfuFileParseAddComment - too long\n");
  if (end && strlen(end) > 2) dpgFatal("Invalid end comment given to dfuFileParseAddComment - too long\n");
  if (f->commentCount == f->commentCapacity) {
    f->commentCapacity += 4;
    f->comments = static_cast<dfuParseComment*>(
        dpgRealloc(f->comments, static_cast<size_t>(f->commentCapacity) * sizeof(dfuParseComment)));
  }
  dfuParseComment& pair = f->comments[f->commentCount++];
  // Zeroing leaves `end` empty when none is given, which PAR_SkipComment takes as a comment up to
  // the newline.
  memset(&pair, 0, sizeof pair);
  strcpy(pair.start, start);
  if (end) strcpy(pair.end, end);
  if (f->classes) f->classes[static_cast<unsigned char>(start[0])] |= kCommentStart;
}

// The first significant byte picks the reader, and the order matters: quotes and number starts are
// tested before word starts, so a caller's word-start set cannot claim a digit or sign. Text,
// numbers and id stay in the record until the next read.
int dfuFileParseToken(dfuFile* f) {
  if (f->flags & DFU_TOKEN_PUSHED) {
    f->flags &= ~DFU_TOKEN_PUSHED;
    return f->token;
  }
  int c = PAR_NextSignificant(f);
  int token;
  if (c < 0) {
    PAR_TextClear(f);
    token = PARSER_EOF;
  } else if (c == '"') {
    if (f->flags & DFU_PARSE_ESCAPES)
      token = PAR_EscapedString(f);
    else
      token = PAR_ReadTo(f, '"') == 0 ? PARSER_STRING : PARSER_ERROR;
  } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
    token = PAR_Number(f, c);
  } else if (f->classes[c] & kWordStart) {
    token = PAR_Word(f, c);
  } else {
    // Any other byte is a token of its own, with the byte value as its id.
    PAR_TextClear(f);
    PAR_TextAdd(f, static_cast<char>(c));
    token = c;
  }
  // A token that ran into the end of the file, or none for it: should the
  // reader fail, the file was cut short here (a complete file read to its
  // end does not fail, and then the note says nothing).
  dfuFileNoteEnd(f);
  f->token = token;
  return token;
}

// Only one token can wait. Nothing is copied: the flag makes the next dfuFileParseToken return the
// same id, with its text and numbers still in the record.
int dfuFileParsePushBack(dfuFile* f) {
  if (f->flags & DFU_TOKEN_PUSHED) return -1;
  f->flags |= DFU_TOKEN_PUSHED;
  return 0;
}

const char* dfuFileParseTokenText(dfuFile* f) {
  if (f->token == PARSER_EOF) return "PARSER_EOF";
  if (f->token == PARSER_ERROR) return "PARSER_ERROR";
  return f->tokenText ? f->tokenText : "";
}

// Reads on from the current byte and replaces the token text without looking at DFU_TOKEN_PUSHED,
// so call it with no token pushed back.
int dfuFileParseReadTo(dfuFile* f, int end) { return PAR_ReadTo(f, end); }

int dfuFileParseReadLine(dfuFile* f) { return PAR_ReadTo(f, '\n'); }

namespace {
template <class T>
int PAR_Numbers(dfuFile* f, int count, T* out, bool integral) {
  for (int i = 0; i < count; ++i) {
    if (dfuFileParseToken(f) != PARSER_NUMBER) return -1;
    // Refuses fractions and clamped values: 2.5 differs from its truncated 2, and 1e10 from
    // INT_MAX.
    if (integral && f->numberDouble != static_cast<double>(f->numberInt)) return -1;
    out[i] = integral ? static_cast<T>(f->numberInt) : static_cast<T>(f->numberDouble);
  }
  return 0;
}
}  // namespace

int dfuFileParseInts(dfuFile* f, int count, int32_t* out) { return PAR_Numbers(f, count, out, true); }

int dfuFileParseFloats(dfuFile* f, int count, float* out) {
  for (int i = 0; i < count; ++i) {
    if (dfuFileParseToken(f) != PARSER_NUMBER) return -1;
    double d = f->numberDouble;
    // Beyond float's range the value becomes an infinity, never undefined.
    out[i] = std::fabs(d) > 3.4028234663852886e38 ? static_cast<float>(std::copysign(INFINITY, d))
                                                  : static_cast<float>(d);
  }
  return 0;
}

int dfuFileParseDoubles(dfuFile* f, int count, double* out) { return PAR_Numbers(f, count, out, false); }

// Frees what the parser allocated but not the keyword table, which belongs to the caller. Clearing
// the pointers and counts lets dfuFileParseInit allocate afresh.
void dfuParseFree(dfuFile* f) {
  free(f->classes);
  f->classes = nullptr;
  free(f->comments);
  f->comments = nullptr;
  f->commentCount = f->commentCapacity = 0;
  free(f->tokenText);
  f->tokenText = nullptr;
}
