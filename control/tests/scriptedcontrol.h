// scriptedcontrol.h: the fixture of the scripting tests that talk to the
// stand-in engine: its own run and config folders, the stand-in serving
// the test's script, a connected engine client and the scripted control.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shell/ctlscript.h"
#include "control/tests/fakeengine.h"
#include "control/tests/testfolders.h"
#include "qor_common/wire/osengcodes.h"

class ScriptedControlTest : public ::testing::Test {
 protected:
  ScriptedControlTest(FakeScript script, const char* folderPrefix)
      : fake_(script), prefix_(folderPrefix) {}
  void SetUp() override {
    MakeTestFolders(prefix_, "/nonexistent/QorEngine73", &root_);
    ASSERT_TRUE(fake_.Start());
    ASSERT_EQ(engine_.Open(EngNewControlWindow()), 0);
    ctrl_ = new CQorCtrl(&engine_);
    fake_.Take();
  }
  void TearDown() override {
    if (ctrl_) ctrl_->Release();
    engine_.Close();
    fake_.Stop();
    RemoveTestFolders(root_);
  }
  // The method blocks sent since the last call (of one method, when given).
  std::vector<FakeRequest> MethodsSent(int32_t method = 0) {
    std::vector<FakeRequest> out;
    for (const FakeRequest& r : fake_.Take())
      if (r.kind == EngMsgMethod && (method == 0 || r.Method() == method)) out.push_back(r);
    return out;
  }
  // Their method codes.
  std::vector<int32_t> MethodCodesSent() {
    std::vector<int32_t> codes;
    for (const FakeRequest& r : MethodsSent()) codes.push_back(r.Method());
    return codes;
  }

  FakeEngine fake_;
  CEngineClient engine_;
  CQorCtrl* ctrl_ = nullptr;
  std::string root_;

 private:
  const char* prefix_;
};
