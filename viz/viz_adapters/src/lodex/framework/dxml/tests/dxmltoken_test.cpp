// The XML-like tokenizer: token tables from small texts, errors, reports.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"

namespace dxmltoken_test {

// Runs the tokenizer over small texts written to a temporary folder and compares what comes out.
// The fixture's Open writes a text and opens it with the four-name table; Tokens drains the file
// into one string and leaves the last line number in `lines`. Error numbers and messages are read
// from the global dpgMessages, and console output from the capture object, so each must be checked
// before another message replaces it.
enum { kA = 1, kB = 2, kX = 3, kY = 4 };

class DxmlToken : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes and newlines exactly as given. The caller closes the returned
  // file.
  dfuFile* Open(const std::string& text, const char* name = "in.xml") {
    std::string path = dir / name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    dfuFile* file = dxmlOpen(path.c_str(), nullptr, 0, table);
    EXPECT_NE(nullptr, file);
    return file;
  }
  // Every token to the end (or the first error) as "kind:id:text".
  std::string Tokens(const std::string& text) {
    dfuFile* f = Open(text);
    std::string out;
    for (;;) {
      int kind = dxmlNext(f);
      if (!out.empty()) out += " ";
      if (kind == DXML_EOF) {
        out += "EOF";
        break;
      }
      if (kind == DXML_ERROR) {
        out += "ERROR" + std::to_string(dpgMessages.lastError);
        break;
      }
      out += std::to_string(kind) + ":" + std::to_string(f->xmlId) + ":" + f->tokenText;
    }
    // Taken before the close, while the record still exists.
    lines = f->lineNumber;
    dfuFileClose(f);
    return out;
  }

  DpgCapture cap;
  TS_TempDir dir{"dxml"};
  // The lengths start at 0 and are filled by dxmlInit on every open.
  dxmlToken table[5] = {{kA, "a", 0}, {kB, "b", 0}, {kX, "x", 0}, {kY, "y", 0}, {0, nullptr, 0}};
  int lines = 0;
};

// Each token reads kind:id:text, so "3:4:3" is an attribute (3) named y (4) with the value 3. "<a
// />" gives a start and an end, while "<a/>" gives one start tag with the unknown name "a/". The
// line count is 1 plus the newlines read: three of them, one inside a quoted value, give 4.
TEST_F(DxmlToken, TokenTable) {
  struct Case {
    const char* text;
    const char* tokens;
    int lines;
  } cases[] = {
      {"<a x=\"1 &lt; 2\" y=3>", "1:1:a 3:3:1 < 2 3:4:3 EOF", 1},
      {"<a />", "1:1:a 2:1:a EOF", 1},
      {"<a/>", "1:0:a/ EOF", 1},
      {"<b>  some text\n here </b>", "1:2:b 4:2:some text\n here 2:2:b EOF", 2},
      {"<a x=\"&#65;BC\" y=\"&quot;&amp;&gt;&z\"/>", "1:1:a 3:3:ABC 3:4:\"&>&z 2:1:a EOF", 1},
      {"<!-- a < b\n\n --><a>", "1:1:a EOF", 3},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE x><b/ >", "1:0:b/ EOF", 2},
      {"<a\nx=\"multi\nline\"\n>", "1:1:a 3:3:multi\nline EOF", 4},
      {"<q z=1></q>", "1:0:q 3:0:1 2:0:q EOF", 1},
      {"> x", "ERROR2025", 1},
      {"<a x=1 <", "1:1:a 3:3:1 ERROR2020", 1},
      {"<!-- open", "ERROR2021", 1},
      {"<?open", "ERROR2022", 1},
      {"</a", "ERROR2023", 1},
      {"<a", "ERROR2024", 1},
      {"<a /x", "1:1:a ERROR2026", 1},
      {"<a x>", "1:1:a ERROR2027", 1},
      {"<a x=", "1:1:a ERROR2028", 1},
      {"<a>text", "1:1:a ERROR2029", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.tokens, Tokens(c.text));
    // `lines` belongs to the Tokens call just above, so the order of the two checks matters.
    EXPECT_EQ(c.lines, lines);
  }
}

TEST_F(DxmlToken, ErrorsNameTheFileAndLine) {
  std::string path = dir / "in.xml";
  Tokens("<a>\n\n>");
  EXPECT_EQ(cap.Console(), "<unknown program> Error:2025: Unexpected '>' in file " + path + " on line 3\n");
}

TEST_F(DxmlToken, UnexpectedTokenReports) {
  dfuFile* f = Open("\n\n\n\n\n\n</b>\n<a>\n<q y=1>", "f");
  struct Case {
    int kind, expectedKind, expectedId;
    const char* text;
  } cases[] = {
      {DXML_END, DXML_END, kA, "Unexpected token </b> in file F on line 7 - expected token </a>\n"},
      {DXML_START, DXML_START, kB, "Unexpected token <a> in file F on line 8 - expected token <b>\n"},
      {DXML_START, DXML_ATTRIBUTE, kX, "Unexpected token <<UNKNOWN>> in file F on line 9 - expected attribute x\n"},
  };
  std::string path = dir / "f";
  for (const Case& c : cases) {
    ASSERT_EQ(c.kind, dxmlNext(f));
    EXPECT_EQ(-1, dxmlReportUnexpected(f, c.expectedKind, c.expectedId));
    std::string want = c.text;
    // The F in the expected text stands for the real path, known only at run time.
    want.replace(want.find("F on"), 1, path);
    EXPECT_STREQ(want.c_str(), dpgMessages.lastMessage);
    EXPECT_EQ(2019, dpgMessages.lastError);
  }
  ASSERT_EQ(DXML_ATTRIBUTE, dxmlNext(f));
  dxmlReportUnexpected(f, DXML_TEXT, 0);
  EXPECT_EQ("Unexpected attribute y in file " + path + " on line 9 - expected a value\n",
            std::string(dpgMessages.lastMessage));
  // The '>' of the last tag is passed over without a token. Kind 0 below then adds no "expected"
  // part.
  ASSERT_EQ(DXML_EOF, dxmlNext(f));
  dxmlReportUnexpected(f, 0, 0);
  EXPECT_EQ("Unexpected [EOF] in file " + path + " on line 9\n", std::string(dpgMessages.lastMessage));
  EXPECT_STREQ("y", dxmlTokenName(f));  // the end of the file keeps the id
  dfuFileClose(f);

  EXPECT_EQ(nullptr, dxmlOpen((dir / "f").c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(-1, dxmlInit(nullptr, 0, table));
}

}  // namespace dxmltoken_test
