// Copies of Type 1 outline files into the file's setup: segment by segment
// as the printer font binary form stores them (text lines, binary as
// hexadecimal 126 bytes a line, up to the end segment; text lines cut to
// 253 characters), the plain text
// form as it is, and the two failures a copy can meet.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <vector>

#include <fstream>
#include <string>

#include "engine/filter/eps/epsinternal.h"
#include "engine/filter/eps/tests/epstestfile.h"
#include "testsupport/tstemp.h"

namespace fontfile_test {

using namespace epstestfile;

std::string Segment(int type, const std::string& bytes) {
  std::string out = {'\x80', char(type)};
  if (type == 3) return out;
  const uint32_t n = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) out += char((n >> (8 * i)) & 0xFF);
  return out + bytes;
}

class FontFile : public ::testing::Test {
 protected:
  TS_TempDir dir{"epsfont"};

  // The lines the copy of a file of these bytes writes, and its status.
  std::string Copy(const std::string& bytes, int* status) {
    const std::string font = dir / "font.pfb";
    std::ofstream(font, std::ios::binary) << bytes;
    return EPST_WriteFile(
        dir / "out.eps", [](OutputDriverRecord*) {},
        [&](EpsContext* c) { return AI_CopyFontFile(c, font.c_str()); }, status);
  }
};

TEST_F(FontFile, SegmentsAsTextLinesAndHexadecimal) {
  const std::string binary(130, '\xAB');
  int status = -1;
  const std::string out = Copy(Segment(1, "%!PS-AdobeFont-1.0: X\r\n/FontName /X def\rcurrentfile eexec\n") +
                                   Segment(2, binary) + Segment(1, "cleartomark\n") + Segment(3, "") +
                                   Segment(1, "after the end\n"),
                               &status);
  EXPECT_EQ(status, kNoErr);
  const std::string hex126 = [] {
    std::string h;
    for (int i = 0; i < 126; ++i) h += "AB";
    return h;
  }();
  EXPECT_EQ(out, "%!PS-AdobeFont-1.0: X\r\n/FontName /X def\r\ncurrentfile eexec\r\n" + hex126 + "\r\nABABABAB\r\n" +
                     "cleartomark\r\n");
}

// Text lines longer than a document-structure line are cut where
// PostScript reads the same tokens: after a blank outside a string, or
// inside a string with a backslash before the line end; no line of the
// copy is longer than 253 characters before its line end.
TEST_F(FontFile, LongTextLinesAreCutWhereTheyMeanTheSame) {
  const std::string words = [] {
    std::string w;
    for (int i = 0; i < 60; ++i) w += "/w" + std::to_string(i) + " ";
    return w;
  }();
  const std::string notice = "(" + std::string(300, 'n') + ")";
  int status = -1;
  const std::string out = Copy(Segment(1, words + notice + " readonly def\n") + Segment(3, ""), &status);
  EXPECT_EQ(status, kNoErr);
  std::string joined;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at, 253u);
    std::string line = out.substr(at, end - at);
    // A string continued on the next line: the backslash and line end go.
    if (!line.empty() && line.back() == '\\') line.pop_back();
    else line += ' ';
    joined += line;
    at = end + 2;
  }
  // The same tokens in the same order.
  std::istringstream a(words + notice + " readonly def"), b(joined);
  std::vector<std::string> ta{std::istream_iterator<std::string>(a), {}}, tb{std::istream_iterator<std::string>(b), {}};
  EXPECT_EQ(ta, tb);
}

TEST_F(FontFile, PlainTextFormAndFailures) {
  int status = -1;
  EXPECT_EQ(Copy("%!PS-AdobeFont-1.0: Y\n/FontName /Y def\n", &status), "%!PS-AdobeFont-1.0: Y\r\n/FontName /Y def\r\n");
  EXPECT_EQ(status, kNoErr);
  // A file cut inside its segments ends the copy with what was there.
  EXPECT_EQ(Copy(Segment(1, "ab\n").substr(0, 7), &status), "a\r\n");
  EXPECT_EQ(status, kNoErr);
  Copy(Segment(1, "a\n") + Segment(7, "x"), &status);
  EXPECT_EQ(status, kErrFontFileBad);
  OutputDriverRecord d{};
  EpsContext c{};
  c.d = &d;
  EXPECT_EQ(AI_CopyFontFile(&c, (dir / "missing.pfb").c_str()), kErrFontFileMissing);
}

}  // namespace fontfile_test
