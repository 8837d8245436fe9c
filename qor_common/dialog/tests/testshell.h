// testshell.h: what the toolkit's tests share: the shell up to its message
// loop in a private run folder; scripted input and window pictures come
// from testsupport/window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/pwindow.h"
#include "testsupport/tsgolden.h"
#include "testsupport/window/tswindow.h"

// The shell as WinMain starts it, in a private folder; torn down after each
// test. Every loop that runs out of injected input ends its dialog or menu
// (and the test fails), so a test never hangs.
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Steps run one after the other whenever a modal loop has nothing left to
  // do: each step looks at the dialog that is up and injects the next input.
  void Script(std::vector<std::function<void()>> steps);
  // The active window (the dialog that is up).
  static PW_Window Active();
  static Point ScreenCentre(PW_Window w);
  std::string dir_;
};
