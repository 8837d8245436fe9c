// cgmdump as its user runs it: a whole metafile listed (exit status 0), and
// what it says when it cannot list one: the file system's reasons, a file
// that is no metafile, a metafile cut short inside an element or after its
// last whole one, and one damaged where the reader must stop, with the byte
// where that happens. Messages go to stderr; the listing of what could be
// read stays on stdout.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace {

const std::string kSample = std::string(QOR_SOURCE_DIR) + "/samples/sample.cgm";

// A binary element: the short-form header, the parameters, a pad byte.
std::vector<uint8_t> Element(int cls, int id, std::vector<uint8_t> p) {
  std::vector<uint8_t> out;
  const int head = (cls << 12) | (id << 5) | int(p.size());
  out.push_back(uint8_t(head >> 8));
  out.push_back(uint8_t(head));
  out.insert(out.end(), p.begin(), p.end());
  if (p.size() & 1) out.push_back(0);
  return out;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TS_RunResult Dump(const std::string& args) { return TS_Run(std::string(CGMDUMP_EXE) + " " + args); }

TEST(CgmDump, ListsAWholeMetafile) {
  TS_RunResult r = Dump(kSample);
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(r.out.rfind("encoding: clear text\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("elements: 12, skipped: 0, faulty: 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// The bundled catalogue page and the web example's copy of it: read to
// their end with no element skipped or faulty (hotspot regions, links,
// layers and the named view included), and the copy is the sample.
TEST(CgmDump, TheCataloguePagesReadWithoutAFaultyElement) {
  std::string first;
  for (const char* name : {"/samples/catalogue.cgm", "/host/web/examples/catalogue.cgm"}) {
    const std::string path = std::string(QOR_SOURCE_DIR) + name;
    TS_RunResult r = Dump(path);
    EXPECT_EQ(r.exit, 0) << name << "\n" << r.Both();
    EXPECT_NE(r.out.find(", skipped: 0, faulty: 0\n"), std::string::npos) << name << "\n" << r.out;
    EXPECT_EQ(r.out.find("\n! "), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("9/1 "), std::string::npos) << name << ": no structure attributes read";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (first.empty()) first = bytes;
    else EXPECT_TRUE(bytes == first) << name << " is not samples/catalogue.cgm: run samples/make-samples.py";
  }
}

TEST(CgmDump, SaysWhyItCannotListAFile) {
  TS_TempDir dir("cgmdump");
  ASSERT_TRUE(dir.ok());
  std::filesystem::create_directory(dir / "folder.cgm");
  std::ofstream(dir / "empty.cgm");
  std::ofstream(dir / "plain.txt") << "not a metafile\n";
  // The sample cut inside an element, and cut after a whole one (no END
  // METAFILE).
  std::ifstream in(kSample, std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(dir / "cut.cgm", std::ios::binary) << sample.substr(0, 200);
  std::ofstream(dir / "noend.cgm", std::ios::binary) << sample.substr(0, sample.find("ENDMF"));
  // A binary metafile whose INTEGER PRECISION (at byte 8) cannot be read.
  std::vector<uint8_t> bytes;
  for (const auto& e : {Element(0, 1, {1, 'c'}), Element(1, 1, {0, 1}), Element(1, 4, {0, 12}),
                        Element(0, 2, {})})
    bytes.insert(bytes.end(), e.begin(), e.end());
  Write(dir / "precision.cgm", bytes);
  struct Case {
    std::string args;
    int exit;
    std::string says;
    bool listed;  // what could be read is still listed
  } cases[] = {
      {"", 2, "cgmdump: a FILE is needed\nusage: cgmdump", false},
      {kSample + " " + kSample, 2, "cgmdump: one FILE only", false},
      {kSample + " --frob", 2, "cgmdump: unknown option --frob", false},
      {dir / "missing.cgm", 1, "missing.cgm: no such file\n", false},
      {dir / "folder.cgm", 1, "folder.cgm: is a folder\n", false},
      {dir / "empty.cgm", 1, "empty.cgm: is empty\n", false},
      {dir / "plain.txt", 1, "plain.txt: not a CGM file [kErrBadFile 142]\n", false},
      {dir / "cut.cgm", 1,
       "cut.cgm: cut short at byte 200 (the element at byte 191 is incomplete) [kErrEndOfData -14]\n",
       true},
      {dir / "noend.cgm", 1, "noend.cgm: cut short at byte ", true},
      {dir / "precision.cgm", 1,
       "precision.cgm: damaged at byte 8: reading stopped there [kErrBadFile 142]\n", true},
  };
  for (const Case& c : cases) {
    TS_RunResult r = Dump(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.Both();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.Both();
    EXPECT_EQ(r.out.find("elements: ") != std::string::npos, c.listed) << c.args << "\n" << r.Both();
  }
}

TEST(CgmDump, AnswersHelpAndVersion) {
  TS_RunResult r = Dump("--help");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.rfind("usage: cgmdump FILE", 0), 0u) << r.out;
  r = Dump("x.cgm --version");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "cgmdump (QorView 7.3)\n");
}

}  // namespace
