// enginefixture.h: the fixture of the tests that run the real engine
// program: each test gets its own run and configuration folders under
// $TMPDIR, so it starts its own engine, and ends it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/client/engconnection.h"
#include "platform/channel/pchannel.h"
#include "control/tests/testfolders.h"

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTestFolders("qorctltest", QOR_ENGINE_PATH, &root_);
  }
  void TearDown() override {
    pid_t engine = 0;
    PCH_Client* probe = nullptr;
    if (PCH_ClientConnect("QorView3Class", 0, &probe) == 0) {
      engine = PCH_ClientServerPid(probe);
      PCH_ClientClose(probe);
    }
    EngShutdownEngine(nullptr);
    // The engine was started by this process: wait for it to end.
    for (int i = 0; i < 1000; ++i) {
      pid_t p = waitpid(-1, nullptr, WNOHANG);
      if (p <= 0 && errno == ECHILD) break;
      if (p == 0) usleep(10 * 1000);
    }
    // A test that failed half-way may have left a control connected, and
    // the engine then stays for it: it must not outlive the test (it holds
    // the test runner's output open).
    if (engine > 0 && kill(engine, 0) == 0) {
      kill(engine, SIGKILL);
      waitpid(engine, nullptr, 0);
    }
    RemoveTestFolders(root_);
  }
  static EngConnection* Open() {
    EngConnection* conn = nullptr;
    int status = EngOpenConnection(EngNewControlWindow(), &conn);
    EXPECT_EQ(status, 0);
    return conn;
  }
  std::string root_;
};

// A drawing of the project's samples folder, by absolute path (the engine
// runs in another folder).
inline std::u16string SamplePath(const char* name) {
  const std::string path =
      (std::filesystem::path(QOR_TEST_DATA) / "../../../samples" / name).lexically_normal();
  return std::u16string(path.begin(), path.end());
}
