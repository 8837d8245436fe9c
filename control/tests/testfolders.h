// testfolders.h: the run and configuration folders of one control test.
//
// Each test gets a fresh folder under $TMPDIR with "run" and "config"
// inside, and the control's environment pointed at them, so no test meets
// another's engine socket or preferences.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

// Makes <$TMPDIR>/<prefix>XXXXXX with run/ and config/ in it, sets
// XDG_RUNTIME_DIR and XDG_CONFIG_HOME to them and QOR_ENGINE to `engine`,
// and stores the folder in *root (a failed step fails the test).
inline void MakeTestFolders(const char* prefix, const char* engine, std::string* root) {
  const char* tmp = std::getenv("TMPDIR");
  *root = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  ASSERT_NE(mkdtemp(root->data()), nullptr);
  const std::string run = *root + "/run", config = *root + "/config";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("QOR_ENGINE", engine, 1);
}

// Removes what MakeTestFolders made.
inline void RemoveTestFolders(const std::string& root) {
  if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
}
