/*
 * Runs PRF_GetRunFolder against real folders: the fixture points both environment variables into
 * one temporary folder, and each test arranges the two candidate paths before the call and checks
 * the status, path or error text after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/runfolder/prunfolder.h"
#include "testsupport/tstemp.h"

namespace {

// Each test has its own session folder and temporary files folder.
class RunFolder : public ::testing::Test {
 protected:
  TS_TempDir dir_{"runfolder"};
  // Members are initialised in declaration order, so the paths must follow dir_ and precede the
  // variables that take them.
  std::string session_ = dir_ / "session";
  std::string tmp_ = dir_ / "tmp";
  TS_ScopedEnv runtime_{"XDG_RUNTIME_DIR", session_.c_str()};
  TS_ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_EQ(mkdir(session_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
  }
  // For effective user id 1000 this ends in "/tmp/qorview-1000".
  std::string Fallback() const { return tmp_ + "/qorview-" + std::to_string(geteuid()); }
};

TEST_F(RunFolder, IsMadePrivateInTheSessionFolder) {
  const std::string folder = session_ + "/qorview";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);  // an existing wide one is narrowed
  char out[512];
  ASSERT_EQ(PRF_GetRunFolder(out, sizeof(out)), kNoErr);
  EXPECT_EQ(std::string(out), folder);
  struct stat st {};
  ASSERT_EQ(lstat(out, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RunFolder, APlantedLinkIsNeverFollowedAndTheTemporaryFolderTakesOver) {
  // The target is itself a private folder of this user, so only the link can be the ground for
  // refusal.
  const std::string other = dir_ / "elsewhere";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(symlink(other.c_str(), (session_ + "/qorview").c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), Fallback().c_str()), 0);
  char out[512];
  EXPECT_EQ(PRF_GetRunFolder(out, sizeof(out)), kErrOpenAccess);  // both checked alike
  // The session link stays, so success can only come from the fall-back.
  ASSERT_EQ(unlink(Fallback().c_str()), 0);
  ASSERT_EQ(PRF_GetRunFolder(out, sizeof(out)), kNoErr);
  EXPECT_EQ(std::string(out), Fallback());
}

TEST_F(RunFolder, FailsWithTheReasonsWhenNoCandidateFits) {
  // Too small for either candidate: "/qorview" alone needs 9 bytes with its terminator.
  char small[8];
  EXPECT_EQ(PRF_GetRunFolder(nullptr, 100), kErrBadArg);
  EXPECT_EQ(PRF_GetRunFolder(small, sizeof(small)), kErrOpenAccess);
  const std::string why = PRF_RunFolderError();
  EXPECT_NE(why.find(session_ + "/qorview: path too long"), std::string::npos) << why;
  EXPECT_NE(why.find(Fallback() + ": path too long"), std::string::npos) << why;
}

}  // namespace
