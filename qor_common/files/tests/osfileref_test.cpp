// Files another file names: only regular files of no kernel's file system,
// inside the confining folder by their real paths (links followed).
#include "qor_common/files/osfileref.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace osfileref_test {

TEST(ReferencedFiles, OnlyRegularFilesInsideTheFolder) {
  TS_TempDir dir("qorrefs");
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
  std::ofstream(root + "/sub/in.png") << "inside";
  std::ofstream(dir.path() + "/out.png") << "outside";
  ASSERT_EQ(symlink((dir.path() + "/out.png").c_str(), (root + "/link.png").c_str()), 0);
  ASSERT_EQ(symlink((root + "/sub/in.png").c_str(), (root + "/inlink.png").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
  const std::u16string folder = OS_PathFromUtf8(root.c_str());
  struct Case {
    std::string path;
    bool confined;
    bool opens;
  } cases[] = {
      {root + "/sub/in.png", true, true},
      {root + "/inlink.png", true, true},            // a link that stays inside
      {root + "/link.png", true, false},             // a link that leads out
      {root + "/sub/../../out.png", true, false},    // a path that climbs out
      {dir.path() + "/out.png", true, false},
      {dir.path() + "/out.png", false, true},        // not confined: anywhere
      {root + "/pipe", false, false},                // opens without waiting, and refused
      {"/dev/zero", false, false},
      {"/proc/self/maps", false, false},             // regular files the kernel makes up
      {"/proc/self/environ", false, false},
      {"/sys/kernel/mm/transparent_hugepage/enabled", false, false},
      {root + "/missing.png", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    if (c.path.rfind("/sys/", 0) == 0 && stat(c.path.c_str(), &st) != 0) continue;  // not on every machine
    FileRecord rec{};
    OS_InitFileRecord(OS_PathFromUtf8(c.path.c_str()).c_str(), &rec);
    const int status = OS_OpenReferencedFile(&rec, c.confined ? folder.c_str() : nullptr);
    EXPECT_EQ(status == 0, c.opens) << status;
    EXPECT_EQ(rec.stream != nullptr, c.opens);
    OS_CloseFile(&rec);
  }
  EXPECT_TRUE(OS_PathInsideFolder(folder.c_str(), folder.c_str()));
  // A folder whose name starts with the root's is not inside it.
  ASSERT_EQ(mkdir((root + "x").c_str(), 0700), 0);
  EXPECT_FALSE(OS_PathInsideFolder(OS_PathFromUtf8((root + "x").c_str()).c_str(), folder.c_str()));
}

}  // namespace osfileref_test
