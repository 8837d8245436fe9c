#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/runfolder/prunfolder.h"
#include "testsupport/tstemp.h"

TEST(RunFolder, IsPrivateOwnedAndNeverAPlantedLink) {
  TS_TempDir dir("runfolder");
  ASSERT_TRUE(dir.ok());
  TS_ScopedEnv runtime("XDG_RUNTIME_DIR", dir.c_str());
  char folder[512];
  ASSERT_EQ(PRF_GetRunFolder(folder, sizeof(folder)), kNoErr);
  EXPECT_EQ(std::string(folder), dir / "qorview");
  struct stat st {};
  ASSERT_EQ(lstat(folder, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A planted symbolic link in its place is refused, never followed.
  const std::string other = dir / "elsewhere";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(rmdir(folder), 0);
  ASSERT_EQ(symlink(other.c_str(), folder), 0);
  EXPECT_EQ(PRF_GetRunFolder(folder, sizeof(folder)), kErrOpenAccess);
}

TEST(RunFolder, RefusesBuffersTooSmallAndAWidenedFolderIsMadePrivateAgain) {
  TS_TempDir dir("runfolder");
  ASSERT_TRUE(dir.ok());
  TS_ScopedEnv runtime("XDG_RUNTIME_DIR", dir.c_str());
  char small[8];
  EXPECT_EQ(PRF_GetRunFolder(small, sizeof(small)), kErrBadArg);
  EXPECT_EQ(PRF_GetRunFolder(nullptr, 100), kErrBadArg);
  const std::string folder = dir / "qorview";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  char out[512];
  ASSERT_EQ(PRF_GetRunFolder(out, sizeof(out)), kNoErr);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
