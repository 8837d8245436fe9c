// privatedirs.h: every test of this program runs with its own run folder
// and configuration folder under $TMPDIR, made before the first test and
// removed after the last, so no test reaches the user's session or files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class PrivateDirs : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    root_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorfetestXXXXXX";
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
    std::string run = root_ + "/run", config = root_ + "/config";
    ASSERT_EQ(std::system(("mkdir -p '" + run + "' '" + config + "'").c_str()), 0);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Config() = config;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  static std::string& Config() {
    static std::string config;
    return config;
  }

 private:
  std::string root_;
};

inline std::string PrivateConfigHome() { return PrivateDirs::Config(); }

// One registration per program, whichever file includes this first.
inline ::testing::Environment* const kPrivateDirs =
    ::testing::AddGlobalTestEnvironment(new PrivateDirs);
