// Copies of Type 1 outline files into the file's setup: segment by segment
// as the printer font binary form stores them (text lines, binary as
// hexadecimal 127 bytes a line, up to the end segment), the plain text
// form as it is, and the two failures a copy can meet.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/src/filter/eps/epsinternal.h"
#include "engine/src/filter/eps/tests/epstestfile.h"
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
  const std::string hex127 = [] {
    std::string h;
    for (int i = 0; i < 127; ++i) h += "AB";
    return h;
  }();
  EXPECT_EQ(out, "%!PS-AdobeFont-1.0: X\r\n/FontName /X def\r\ncurrentfile eexec\r\n" + hex127 + "\r\nABABAB\r\n" +
                     "cleartomark\r\n");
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
