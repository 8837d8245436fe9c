#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/qortypes.h"
#include "testsupport/tsrect.h"
#include "testsupport/tstemp.h"

namespace fs = std::filesystem;

TEST(TempDir, IsMadeUnderTmpdirAndRemovedWithItsContents) {
  std::string path;
  {
    TS_TempDir dir("tstest");
    ASSERT_TRUE(dir.ok());
    path = dir.path();
    EXPECT_EQ(path.rfind(std::string(std::getenv("TMPDIR")) + "/tstest-", 0), 0u) << path;
    fs::create_directories(dir / "a/b");
    std::ofstream(dir / "a/b/file") << "x";
    fs::create_directory_symlink("/", dir / "link");  // removed, never followed
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, AForkedChildLeavesTheParentsFolder) {
  TS_TempDir dir;
  ASSERT_TRUE(dir.ok());
  pid_t child = fork();
  if (child == 0) {
    { TS_TempDir copy("child"); }
    // The child runs the destructor of a copy of the parent's object too.
    dir.~TS_TempDir();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(ScopedEnv, PutsBackTheOldValueOrAbsence) {
  unsetenv("QOR_TS_VAR");
  {
    TS_ScopedEnv set("QOR_TS_VAR", "one");
    EXPECT_STREQ(std::getenv("QOR_TS_VAR"), "one");
    {
      TS_ScopedEnv unset("QOR_TS_VAR", nullptr);
      EXPECT_EQ(std::getenv("QOR_TS_VAR"), nullptr);
    }
    EXPECT_STREQ(std::getenv("QOR_TS_VAR"), "one");
  }
  EXPECT_EQ(std::getenv("QOR_TS_VAR"), nullptr);
}

// The program's own session: the variables point into one private folder.
TEST(PrivateSession, RunTmpAndConfigFoldersArePrivate) {
  const fs::path tmp = std::getenv("TMPDIR");
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
    const char* value = std::getenv(v);
    ASSERT_NE(value, nullptr) << v;
    EXPECT_EQ(fs::path(value).parent_path(), tmp.parent_path()) << v;
    struct stat st {};
    ASSERT_EQ(stat(value, &st), 0) << v;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << v;
    EXPECT_EQ(st.st_uid, geteuid()) << v;
  }
  EXPECT_EQ(tmp.parent_path().filename().string().rfind("qortests-", 0), 0u) << tmp;
}

TEST(RectMatchers, MatchFieldByFieldAndExplainAMismatch) {
  const Rect r{1, 2, 30, 40};
  EXPECT_THAT(r, RectIs(1, 2, 30, 40));
  EXPECT_THAT(r, RectSized(38, 29));
  EXPECT_THAT(r, SameRect(Rect{1, 2, 30, 40}));
  EXPECT_THAT(r, testing::Not(RectIs(1, 2, 30, 41)));
  testing::StringMatchResultListener why;
  EXPECT_FALSE(testing::ExplainMatchResult(RectIs(0, 2, 30, 40), r, &why));
  EXPECT_EQ(why.str(), "which is {top 1, left 2, bottom 30, right 40}");
}
