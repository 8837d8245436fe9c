// The import log: no file with the switch off or for a clean import, the
// header and message lines, cut texts, and an existing file at the log's
// name left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "engine/document/import/importlog.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace importlog_test {

// Runs the import log through opening, messages and closing in a private temporary folder, then
// checks the file it leaves. The switch and the open log are program-wide state, so the fixture
// resets both after each test. Lines turns the stored UTF-16 text back into UTF-8 lines for
// comparison.
bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The log's lines (UTF-16 little-endian after the byte-order mark).
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  std::u16string text;
  // Joins the low and the high byte of each unit. The bound on i + 1 leaves out an odd byte at the
  // end.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // Text after the last line break still counts as a line, while a file that ends with a break
    // gives no extra empty one: "a\r\n" yields just "a".
    const size_t end = text.find(u"\r\n", at);
    lines.push_back(OS_PathToUtf8(text.substr(at, end - at).c_str()));
    if (end == std::u16string::npos) break;
    at = end + 2;
  }
  return lines;
}

class ImportLog : public ::testing::Test {
 protected:
  TS_TempDir dir{"implog"};
  // Each of these paths is built from a member above it, so their order matters. The log's name is
  // the whole file name with the ending added: drawing.cgm.LOG.
  std::string file = dir / "drawing.cgm";
  std::u16string wide = OS_PathFromUtf8(file.c_str());
  std::string log = file + ".LOG";
  void TearDown() override {
    CloseImportLog();
    IMPLOG_SetSwitch(false);
  }
};

TEST_F(ImportLog, NothingWithTheSwitchOffOrForACleanImport) {
  EXPECT_EQ(OpenImportLog(wide.c_str(), "CGM"), 0);
  // With the switch off the calls still report success, so a reader need not ask whether a log is
  // open.
  EXPECT_EQ(LogImportMessage(3, u"text", 18, 1, true), 0);
  EXPECT_EQ(CloseImportLog(), 0);
  EXPECT_FALSE(Exists(log));
  IMPLOG_SetSwitch(true);
  ASSERT_EQ(OpenImportLog(wide.c_str(), "CGM"), 0);
  EXPECT_TRUE(Exists(log));  // the header is written ...
  EXPECT_EQ(CloseImportLog(), 0);
  EXPECT_FALSE(Exists(log));  // ... and deleted with the log
}

TEST_F(ImportLog, HeaderAndMessages) {
  IMPLOG_SetSwitch(true);
  ASSERT_EQ(OpenImportLog(wide.c_str(), "CGM"), 0);
  EXPECT_EQ(LogImportMessage(12, nullptr, 18, 1, true), 0);
  // The 300 characters come back as a line of 254 and then an empty line.
  LogImportText(std::string(300, 'x').c_str(), 1);
  LogImportText("too detailed", 2);  // above the log's level
  ASSERT_EQ(CloseImportLog(), 0);
  const auto lines = Lines(log);
  // Four header lines, three for the message, two for the text and one at the end make ten, which
  // also shows that the level 2 text was not written.
  ASSERT_EQ(lines.size(), 10u) << lines.size();
  EXPECT_EQ(lines[0].rfind("*** Protocol of: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("*** Program version: 7.3 M010 ***"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Import of file:drawing.cgm");
  EXPECT_EQ(lines[2], "File format:CGM");
  EXPECT_EQ(lines[3], "Start of conversion");
  EXPECT_EQ(lines[4], "Error in line: 12");
  EXPECT_EQ(lines[5], "Wrong or missing parameter");
  EXPECT_EQ(lines[6], "------");
  EXPECT_EQ(lines[7], std::string(254, 'x'));
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "End of conversion");
}

TEST_F(ImportLog, AFileAtTheLogsNameIsNeverReplaced) {
  {
    // The inner scope closes the stream, so the bytes are in the file before the log is opened.
    std::ofstream keep(log, std::ios::binary);
    keep << "the user's own file";
  }
  IMPLOG_SetSwitch(true);
  EXPECT_NE(OpenImportLog(wide.c_str(), "CGM"), 0);
  // After the refused opening, logging and closing must still leave the file alone.
  LogImportText("a message", 1);
  EXPECT_EQ(CloseImportLog(), 0);
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "the user's own file");
}

}  // namespace importlog_test
