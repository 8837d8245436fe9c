// Zip packages, checked and listed by an outside unzip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/tsrun.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/pkg/dpgzip.h"

namespace dpgzip_test {

// The entry names of a zip as unzip lists them (one a line), after unzip
// has tested every entry's data.
std::string Entries(const std::string& zip) {
  TS_RunResult test = TS_Run("unzip -tq " + TS_Quote(zip));
  EXPECT_EQ(0, test.exit) << test.Both();
  TS_RunResult list = TS_Run("unzip -Z1 " + TS_Quote(zip) + " | sort");
  return list.out;
}

TEST(DpgZip, PacksTheTreeUnderRelativeNames) {
  DpgCapture capture;
  std::string folder = capture.dir() / "src";
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/sub").c_str(), 0700);
  std::string big(100000, 'x');  // more than one copy block, and compressible
  ASSERT_TRUE(DpgWriteFile(folder + "/a.txt", "alpha\n"));
  ASSERT_TRUE(DpgWriteFile(folder + "/sub/b.txt", big));
  // Links are not packed: neither a linked file nor a linked folder.
  std::string outside = capture.dir() / "outside";
  mkdir(outside.c_str(), 0700);
  ASSERT_TRUE(DpgWriteFile(outside + "/secret", "no"));
  ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/linked").c_str()));
  ASSERT_EQ(0, symlink((outside + "/secret").c_str(), (folder + "/secret").c_str()));

  std::string zip = capture.dir() / "out.zip";
  EXPECT_EQ(0, dpgZipFolder(folder.c_str(), zip.c_str()));
  EXPECT_EQ("a.txt\nsub/b.txt\n", Entries(zip));
  TS_RunResult content = TS_Run("unzip -p " + TS_Quote(zip) + " sub/b.txt");
  EXPECT_EQ(big, content.out);
  struct stat st;
  ASSERT_EQ(0, stat(zip.c_str(), &st));
  EXPECT_LT(st.st_size, 10000);  // deflated, not stored

  // An empty folder gives a valid empty zip; a folder that is not there
  // gives error 2032 and -1.
  std::string empty = capture.dir() / "empty";
  mkdir(empty.c_str(), 0700);
  std::string emptyZip = capture.dir() / "empty.zip";
  EXPECT_EQ(0, dpgZipFolder(empty.c_str(), emptyZip.c_str()));
  TS_RunResult emptyList = TS_Run("unzip -l " + TS_Quote(emptyZip));
  EXPECT_NE(std::string::npos, (emptyList.out + emptyList.err).find("zipfile is empty")) << emptyList.Both();
  std::string header = DpgReadFile(emptyZip);
  EXPECT_EQ(std::string("PK\x05\x06", 4), header.substr(0, 4));  // the end record alone
  EXPECT_EQ(-1, dpgZipFolder((capture.dir() / "missing").c_str(), (capture.dir() / "m.zip").c_str()));
  EXPECT_NE(std::string::npos, capture.Console().find("Failed to get directory listing of"));
  EXPECT_EQ(-1, dpgZipFolder(folder.c_str(), (capture.dir() / "no/such/folder.zip").c_str()));
  EXPECT_NE(std::string::npos, capture.Console().find("Failed to open zip"));
}

TEST(DpgZip, ListFiltersNamesWithoutVersions) {
  DpgCapture capture;
  std::string folder = capture.dir() / "src";
  mkdir(folder.c_str(), 0700);
  for (const char* name : {"part.prt.3", "PART.PRT", "other.prt", "part.prt.x", "part.prt.0"})
    ASSERT_TRUE(DpgWriteFile(folder + "/" + name, name));
  const char* list[] = {"part.prt"};
  std::string zip = capture.dir() / "f.zip";
  EXPECT_EQ(0, dpgZipFolderFiltered(folder.c_str(), zip.c_str(), list, 1));
  EXPECT_EQ("PART.PRT\npart.prt.3\n", Entries(zip));

  const struct {
    const char* name;
    bool listed;
  } cases[] = {{"part.prt", true}, {"Part.Prt.12", true}, {"part.prt.0", false}, {"part", false}, {"part.prt.3a", false}};
  for (const auto& c : cases) EXPECT_EQ(c.listed, dpgZipNameListed(1, c.name, list)) << c.name;
  EXPECT_FALSE(dpgZipNameListed(0, "part.prt", list));
}

}  // namespace dpgzip_test
