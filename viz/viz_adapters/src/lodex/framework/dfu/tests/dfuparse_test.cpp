// The text parser: token tables from small texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcommalocale.h"

namespace dfuparse_test {

// Keyword ids above the character codes, so the two cannot be confused.
enum { kSolid = 300, kFacet = 301 };

// Open writes each text to its own file, sets the parser up with the shared keyword table and
// records the file, and Tokens turns what the parser returns into one comparable string. The
// destructor's body closes the recorded files before the members, the folder and keyword table
// among them, are destroyed.
class DfuParse : public ::testing::Test {
 protected:
  // Opens `text` as a file and sets the parser up on it.
  dfuFile* Open(const std::string& text, uint32_t flags = 0) {
    // The counter gives each call a new name, so a test can hold several inputs open at once.
    std::string path = dir / ("in" + std::to_string(++count) + ".txt");
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    dfuFile* file = dfuFileReadOpen(path.c_str(), nullptr, 0);
    EXPECT_EQ(0, dfuFileParseInit(file, flags, nullptr, nullptr, nullptr, keywords));
    files.push_back(file);
    return file;
  }
  // Every token up to the end, as "id:text" for strings and keywords,
  // "n:<double>/<int>:text" for numbers and the character for others.
  std::string Tokens(dfuFile* f) {
    std::string out;
    for (int t; (t = dfuFileParseToken(f)) != PARSER_EOF && t != PARSER_ERROR;) {
      if (!out.empty()) out += " ";
      if (t == PARSER_NUMBER) {
        char buf[96];
        snprintf(buf, sizeof buf, "n:%g/%d:%s", f->numberDouble, f->numberInt, f->tokenText);
        out += buf;
      } else if (t == PARSER_STRING) {
        // Ids from 0 to 255 are the punctuation characters themselves. Keyword ids start at 300
        // and fall through to the last branch.
        out += "s:" + std::string(f->tokenText);
      } else if (t >= 0 && t < 256) {
        out += "c:" + std::string(1, static_cast<char>(t));
      } else {
        out += "k" + std::to_string(t) + ":" + f->tokenText;
      }
    }
    // The blank is added even when no token came first, hence the expected " ERROR" for an
    // unterminated string alone.
    if (f->token == PARSER_ERROR) out += " ERROR";
    return out;
  }
  ~DfuParse() override {
    for (dfuFile* f : files) dfuFileClose(f);
  }

  DpgCapture cap;
  TS_TempDir dir{"dfuparse"};
  dfuParseKeyword keywords[3] = {{kSolid, 0, "solid"}, {kFacet, 0, "facet"}, {0, 0, ""}};
  std::vector<dfuFile*> files;
  int count = 0;
};

// Rows worth tracing: "1.0D3" is 1000 with its D stored as e, while "2D3" splits into 2 and the
// word D3. 0xffffffff wraps to -1 as an int, but 1e400 is held at 2147483647, and -2.7 is cut to
// -2. With escapes on, \101 and \0x41 both give A, \x41 loses only its backslash, and \9 vanishes.
TEST_F(DfuParse, TokenTable) {
  struct Case {
    const char* text;
    uint32_t flags;
    const char* tokens;
  } cases[] = {
      {"1.5e", 0, "n:1.5/1:1.5e"},
      {"-abc", 0, "c:- s:abc"},
      {"-e5", 0, "s:-e5"},
      {"0x1F", 0, "n:31/31:0x1F"},
      {"0xffffffff", 0, "n:4.29497e+09/-1:0xffffffff"},
      {"1.0D3 2D3", 0, "n:1000/1000:1.0e3 n:2/2:2 s:D3"},
      {"-2.7 +.5 .5e-1 - . 3.", 0, "n:-2.7/-2:-2.7 n:0.5/0:+.5 n:0.05/0:.5e-1 c:- c:. n:3/3:3."},
      {"1e400 -1e400", 0, "n:inf/2147483647:1e400 n:-inf/-2147483648:-1e400"},
      {"solid SOLID Solidx", 0, "k300:solid s:SOLID s:Solidx"},
      {"solid SOLID", DFU_PARSE_NOCASE, "k300:solid k300:SOLID"},
      {"a,b{c}(d)=e", 0, "s:a c:, s:b c:{ s:c c:} c:( s:d c:) c:= s:e"},
      {"/path\\x ;", 0, "s:/path\\x c:;"},
      {"\"a b\" \"c\"", 0, "s:a b s:c"},
      {"\"ab\" \"cd\"", DFU_PARSE_ESCAPES | DFU_PARSE_JOIN, "s:abcd"},
      {"\"ab\" \"cd\"", DFU_PARSE_ESCAPES, "s:ab s:cd"},
      {"\"\\101\\0x41\\x41\\t\\\"\\\\\"", DFU_PARSE_ESCAPES, "s:AAx41\t\"\\"},
      {"\"a\\\nb\"", DFU_PARSE_ESCAPES, "s:ab"},
      {"\"x\\q\"", DFU_PARSE_ESCAPES, "s:xq"},
      {"\"\\9z\"", DFU_PARSE_ESCAPES, "s:z"},
      {"\"open", 0, " ERROR"},
      {"\"open", DFU_PARSE_ESCAPES, " ERROR"},
      {"\"cr\r\nlf\"", 0, "s:cr\nlf"},
      {"\x1a \x0c x", 0, "s:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // %g shows six digits, which is why 4294967295 is expected as 4.29497e+09.
    EXPECT_EQ(c.tokens, Tokens(Open(c.text, c.flags)));
  }
  // An unknown escape is a level-2 error that does not stop the string.
  EXPECT_EQ(2009, dpgMessages.lastError);
}

TEST_F(DfuParse, CommentsAndLines) {
  dfuFile* f = Open("a /* x * y\n */ b / c # to the end\nd //z\n e");
  dfuFileParseAddComment(f, "/*", "*/");
  dfuFileParseAddComment(f, "#", nullptr);
  dfuFileParseAddComment(f, "//", "");
  dfuFileParseAddComment(f, "", "never");
  // A lone "/" is a word of its own (a word start by default).
  EXPECT_EQ("s:a s:b s:/ s:c s:d s:e", Tokens(f));
  // Three newlines were read from a count that starts at 1: one inside a comment, and two that end
  // the # and // comments.
  EXPECT_EQ(4, f->lineNumber);

  f = Open("x /* a **/ y /* open");
  dfuFileParseAddComment(f, "/*", "*/");
  EXPECT_EQ("s:x s:y", Tokens(f));
}

TEST_F(DfuParse, PushBackReadToAndNumbers) {
  dfuFile* f = Open("solid 1 2 3\r\nline two\rrest|1 2.5 3 4.5e1 -2 x");
  EXPECT_EQ(kSolid, dfuFileParseToken(f));
  EXPECT_EQ(0, dfuFileParsePushBack(f));
  EXPECT_EQ(-1, dfuFileParsePushBack(f));
  EXPECT_EQ(kSolid, dfuFileParseToken(f));
  int32_t ints[3];
  ASSERT_EQ(0, dfuFileParseInts(f, 3, ints));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), std::vector<int32_t>(ints, ints + 3));
  ASSERT_EQ(0, dfuFileParseReadLine(f));  // the rest of the line: empty
  EXPECT_STREQ("", f->tokenText);
  ASSERT_EQ(0, dfuFileParseReadTo(f, '|'));
  EXPECT_STREQ("line two\nrest", f->tokenText);
  EXPECT_EQ(2, f->lineNumber);  // a lone carriage return is no newline read
  // 1 is accepted and 2.5 refused. The refused token is already consumed, so the floats below
  // start at 3.
  EXPECT_EQ(-1, dfuFileParseInts(f, 3, ints));  // fails at 2.5
  EXPECT_STREQ("2.5", dfuFileParseTokenText(f));
  float floats[2];
  ASSERT_EQ(0, dfuFileParseFloats(f, 2, floats));
  EXPECT_EQ(3.0f, floats[0]);
  EXPECT_EQ(45.0f, floats[1]);
  double d[2];
  EXPECT_EQ(-1, dfuFileParseDoubles(f, 2, d));
  // Values read before the failure are already stored in the caller's array.
  EXPECT_EQ(-2.0, d[0]);
  EXPECT_STREQ("x", dfuFileParseTokenText(f));
  EXPECT_EQ(PARSER_EOF, dfuFileParseToken(f));
  EXPECT_STREQ("PARSER_EOF", dfuFileParseTokenText(f));
  EXPECT_EQ(-1, dfuFileParseReadTo(f, '|'));
}

TEST_F(DfuParse, NumbersInTheCLocaleWhateverTheThreadsLocale) {
  DpgCommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "localedef could not make a locale with a decimal comma";
  comma.Enter();
  // Open passes no flags, so the point must be read correctly without asking for the "C" locale.
  // The text gives 2.5, then 1, then the comma as a token of its own.
  dfuFile* f = Open("2.5 1,5");
  int first = dfuFileParseToken(f);
  double value = f->numberDouble;
  int second = dfuFileParseToken(f);
  double secondValue = f->numberDouble;
  int third = dfuFileParseToken(f);
  dfuFile* w = dfuFileWriteOpen((dir / "out.txt").c_str(), 0);
  dfuFilePrintf(w, "%.2f", 0.75);
  dfuFileClose(w);
  comma.Leave();
  EXPECT_EQ(PARSER_NUMBER, first);
  EXPECT_EQ(2.5, value);
  EXPECT_EQ(PARSER_NUMBER, second);
  EXPECT_EQ(1.0, secondValue);  // the comma is no decimal mark here
  EXPECT_EQ(',', third);
  EXPECT_EQ("0.75", DpgReadFile(dir / "out.txt"));
}

TEST_F(DfuParse, CompressedInputAndSetUpErrors) {
  // The same tokens through gzip (one byte of push-back is enough).
  std::string path = dir / "z.gz";
  dfuFile* w = dfuFileWriteOpen(path.c_str(), DFU_COMPRESSED);
  dfuFilePuts(w, "facet 1.25,-3 \"q\"");
  dfuFileClose(w);
  dfuFile* f = dfuFileReadOpen(path.c_str(), nullptr, 0);
  // Recorded before the ASSERT, so the destructor closes the file even if the set-up fails.
  files.push_back(f);
  ASSERT_EQ(0, dfuFileParseInit(f, 0, nullptr, nullptr, nullptr, keywords));
  // The comma after 1.25 has to be read to end the number and then given back, which is the
  // push-back this case relies on.
  EXPECT_EQ("k301:facet n:1.25/1:1.25 c:, n:-3/-3:-3 s:q", Tokens(f));

  EXPECT_EQ(-1, dfuFileParseInit(nullptr, 0, nullptr, nullptr, nullptr, keywords));
  EXPECT_EQ(-1, dfuFileParseInit(f, 0, nullptr, nullptr, nullptr, nullptr));
  dfuFile* out = dfuFileWriteOpen((dir / "o.txt").c_str(), 0);
  EXPECT_EQ(-1, dfuFileParseInit(out, 0, nullptr, nullptr, nullptr, keywords));
  dfuFileClose(out);

  // Misuse of the set-up is fatal.
  dfuParseKeyword upper[] = {{1, 0, "Solid"}, {0, 0, nullptr}};
  int saved = dup(2);
  // Standard error goes to the capture during the two fatal calls, and the saved descriptor brings
  // it back afterwards.
  dup2(cap.fd(), 2);
  EXPECT_EQ(9, dpgRunGuarded(9, [&] { return dfuFileParseInit(f, DFU_PARSE_NOCASE, nullptr, nullptr, nullptr, upper); }));
  EXPECT_EQ(9, dpgRunGuarded(9, [&] {
              dfuFileParseAddComment(f, "///", nullptr);
              return 0;
            }));
  dup2(saved, 2);
  close(saved);
  EXPECT_STREQ("Invalid start comment given to dfuFileParseAddComment - too long\n", dpgMessages.lastMessage);
}

}  // namespace dfuparse_test
