// The string command interface over the channel of the real engine: the
// script's text file in both encodings, view exports to PNG and JPEG at
// the sizes asked for, exports that fail leaving the target as it was, and
// a table of bad commands and paths outside the folders scripts may use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/frontend/tests/scriptengine.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}
// Files of a folder whose names start with '.' (the hidden siblings
// writers make beside their targets).
int HiddenFiles(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    n += e.path().filename().string()[0] == '.';
  return n;
}

// Width and height of a PNG file (IHDR), or 0, 0.
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& b) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 24 || std::memcmp(b.data(), sig, 8) != 0) return {0, 0};
  auto be = [&](size_t i) { return uint32_t(b[i]) << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]; };
  return {be(16), be(20)};
}
// Width and height of a baseline or progressive JPEG (its SOF marker).
std::pair<uint32_t, uint32_t> JpegSize(const std::vector<uint8_t>& b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return {0, 0};
  for (size_t i = 2; i + 9 < b.size();) {
    if (b[i] != 0xFF) return {0, 0};
    const uint8_t m = b[i + 1];
    const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
    if (m == 0xC0 || m == 0xC1 || m == 0xC2)
      return {uint32_t(b[i + 7]) << 8 | b[i + 8], uint32_t(b[i + 5]) << 8 | b[i + 6]};
    i += 2 + len;
  }
  return {0, 0};
}

class StringCommands : public ScriptEngineTest {
 protected:
  static int32_t Command(const std::u16string& text, uint32_t doc = 0) {
    ScriptCall c(EngMethodCmdLine, doc);
    c.R(text);
    return Send(c);
  }
  static std::u16string U(const std::string& s) { return STR_Utf8ToU16(s); }
};

TEST_F(StringCommands, TempPathIsAPrivateFolderOfTheEngine) {
  ScriptCall c(EngMethodCmdLine, 0);
  c.R(u"GET_TEMP_PATH");
  EXPECT_EQ(Send(c), 0);
  ASSERT_TRUE(c.HasBlock());
  const std::string folder = STR_U16ToUtf8(c.RText());
  EXPECT_EQ(folder.back(), '/');
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << "others may reach the folder";
}

TEST_F(StringCommands, TextFilesInBothEncodingsAppearWhenClosed) {
  const std::string dir = TempFolder();
  const std::string wide = dir + "wide.txt", narrow = dir + "narrow.txt";
  EXPECT_EQ(Command(u"open_file wut " + U(wide)), 1);
  EXPECT_EQ(Command(u"write_line_ut abc"), 1);
  EXPECT_FALSE(Exists(wide)) << "the target holds half a file before close_file";
  EXPECT_EQ(Command(u"close_file"), 1);
  const std::vector<uint8_t> expected = {0xFF, 0xFE, 0x61, 0, 0x62, 0, 0x63, 0, 0x0D, 0, 0x0A, 0};
  EXPECT_EQ(ReadBytes(wide), expected);

  // ANSI: the Western code page; two lines, the second empty.
  EXPECT_EQ(Command(u"Open_File wt " + U(narrow)), 1);
  EXPECT_EQ(Command(u"write_line_t Gr\u00FC\u00DFe \u20AC"), 1);
  EXPECT_EQ(Command(u"write_line_t"), 1);
  EXPECT_EQ(Command(u"close_file"), 1);
  const std::vector<uint8_t> ansi = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, 0x0D, 0x0A, 0x0D, 0x0A};
  EXPECT_EQ(ReadBytes(narrow), ansi);

  // A second open_file finishes the first file rather than losing it.
  EXPECT_EQ(Command(u"open_file wut " + U(wide)), 1);
  EXPECT_EQ(Command(u"write_line_ut x"), 1);
  EXPECT_EQ(Command(u"open_file wt " + U(narrow)), 1);
  EXPECT_EQ(ReadBytes(wide), (std::vector<uint8_t>{0xFF, 0xFE, 'x', 0, 0x0D, 0, 0x0A, 0}));
  EXPECT_EQ(Command(u"close_file"), 1);
  EXPECT_EQ(ReadBytes(narrow).size(), 0u);
  EXPECT_EQ(HiddenFiles(dir), 0);
}

TEST_F(StringCommands, ViewsExportToRastersOfTheSizeAsked) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  const std::string dir = TempFolder();
  const std::string png = dir + "view.png", jpg = dir + "view.jpg";
  EXPECT_EQ(Command(u"EXPORT_FILE PNG 800 600 " + U(png), doc), 1);
  EXPECT_EQ(PngSize(ReadBytes(png)), std::make_pair(800u, 600u));
  EXPECT_EQ(Command(u"export_file jpg 320 200 " + U(jpg), doc), 1);
  EXPECT_EQ(JpegSize(ReadBytes(jpg)), std::make_pair(320u, 200u));

  // Natural size: the drawing's 180 x 80 mm at the 200 dpi of
  // "image_resolution" (give or take the lines' width).
  EXPECT_EQ(Command(u"export_file png 0 0 " + U(png), doc), 1);
  const auto natural = PngSize(ReadBytes(png));
  EXPECT_NEAR(natural.first, 180 / 25.4 * 200, 6);
  EXPECT_NEAR(natural.second, 80 / 25.4 * 200, 6);
  // A width alone only ever shrinks: twice the natural width keeps it.
  EXPECT_EQ(Command(u"export_file png " + U(std::to_string(2 * natural.first)) + u" 0 " + U(png), doc), 1);
  EXPECT_EQ(PngSize(ReadBytes(png)), natural);
  EXPECT_EQ(Command(u"export_file png " + U(std::to_string(natural.first / 2)) + u" 0 " + U(png), doc), 1);
  const auto half = PngSize(ReadBytes(png));
  EXPECT_NEAR(half.first, natural.first / 2.0, 2);
  EXPECT_NEAR(half.second, natural.second / 2.0, 2);
  EXPECT_EQ(HiddenFiles(dir), 0);
  Close(doc);
}

TEST_F(StringCommands, AFailedExportLeavesTheTargetAsItWas) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  const std::string dir = TempFolder();
  const std::string target = dir + "kept.cgm";
  { std::ofstream(target) << "old contents"; }
  // A size beyond what any render may allocate.
  EXPECT_EQ(Command(u"export_file png 32000 32000 " + U(target), doc), -1);
  const std::vector<uint8_t> bytes = ReadBytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old contents");
  EXPECT_EQ(HiddenFiles(dir), 0);
  // The EPS and CGM writers are: their files are named after the target,
  // not after the temporary file they were written to.
  const std::string eps = dir + "written.eps";
  EXPECT_EQ(Command(u"export_file EPSF 0 0 " + U(eps), doc), 1);
  const std::vector<uint8_t> text = ReadBytes(eps);
  const std::string written(text.begin(), text.end());
  // A preview comes with it: the PostScript follows the 30-byte header.
  EXPECT_EQ(written.substr(0, 4), "\xC5\xD0\xD3\xC6");
  EXPECT_EQ(written.find("%!PS-Adobe-3.0 EPSF-3.0\r\n"), 30u);
  EXPECT_NE(written.find("%%Title: (written.eps)\r\n"), std::string::npos);
  const std::string metafile = dir + "written.cgm";
  EXPECT_EQ(Command(u"export_file cgm WebCGM_2.1 " + U(metafile), doc), 1);
  const std::vector<uint8_t> head = ReadBytes(metafile);
  ASSERT_GT(head.size(), 10u);
  EXPECT_EQ(std::string(head.begin() + 2, head.begin() + 10), "\x07written");
  EXPECT_EQ(HiddenFiles(dir), 0);
  // The busy word was cleared on that path too: the next request is served.
  ScriptCall root(EngMethodGetRootObject, doc);
  EXPECT_EQ(Send(root), 10);
  Close(doc);
}

TEST_F(StringCommands, BadCommandsAndPathsOutsideTheScriptFoldersAnswerMinusOne) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  const std::string dir = TempFolder();
  const std::string outside = PrivateConfigHome() + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  const std::string victim = outside + "/victim.png";
  { std::ofstream(victim) << "victim"; }
  ASSERT_EQ(symlink(victim.c_str(), (dir + "link.png").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir + "away").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "fifo.png").c_str(), 0600), 0);
  const std::u16string inside = U(dir + "fine.png");
  struct Case {
    const char* what;
    std::u16string text;
    uint32_t doc;
  };
  const Case cases[] = {
      {"unknown command", u"erase_disk", doc},
      {"set_export_log does nothing", u"set_export_log on log.txt", doc},
      {"height missing before the path", u"export_file png 800 " + inside, doc},
      {"cgm without profile and path", u"export_file cgm", doc},
      {"format unknown", u"export_file gif 10 10 " + inside, doc},
      {"negative width", u"export_file png -5 10 " + inside, doc},
      {"no document", u"export_file png 10 10 " + inside, 0},
      {"path outside the folders", u"export_file png 10 10 " + U(victim), doc},
      {"climbing out with ..", u"export_file png 10 10 " + U(dir + "../../outside/victim.png"), doc},
      {"a link to a file outside", u"export_file png 10 10 " + U(dir + "link.png"), doc},
      {"a linked folder outside", u"export_file png 10 10 " + U(dir + "away/victim.png"), doc},
      {"a named pipe", u"export_file png 10 10 " + U(dir + "fifo.png"), doc},
      {"a relative path", u"export_file png 10 10 fine.png", doc},
      {"a path of one character", u"export_file png 10 10 /", doc},
      {"open_file in an unknown mode", u"open_file wb " + inside, doc},
      {"open_file outside", u"open_file wut " + U(victim), doc},
      {"open_file through a link", u"open_file wt " + U(dir + "link.png"), doc},
      {"write_line_ut without a file", u"write_line_ut text", doc},
      {"write_line_t without a file", u"write_line_t text", doc},
      {"close_file without a file", u"close_file", doc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Command(c.text, c.doc), -1);
  }
  const std::vector<uint8_t> bytes = ReadBytes(victim);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "victim");
  EXPECT_FALSE(Exists(dir + "fine.png"));
  EXPECT_EQ(HiddenFiles(dir), 0);
  // An oversized command text is cut to the field, not read past it.
  ScriptCall big(EngMethodCmdLine, doc);
  for (size_t i = 0; i < kEngFieldUnits; ++i) ENG_PutU16(big.block.data() + kEngFieldR + 2 * i, u'x');
  EXPECT_EQ(Send(big), -1);
  Close(doc);
}

}  // namespace
