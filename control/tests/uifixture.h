// uifixture.h: what the tests of the control's own windows share: a
// scripted engine over the real channel, a control window of this process
// on the headless window system and an injected clock; scripted steps
// inside menus and dialogs and window pictures come from
// testsupport/window.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "control/client/engconnection.h"
#include "control/tests/fakeengine.h"
#include "control/tests/testfolders.h"
#include "testsupport/tsgolden.h"
#include "testsupport/window/tswindow.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the fake engine with `script` and connects the control window.
  void Connect(FakeScript script);
  // The requests the control sent since the last call.
  std::vector<FakeRequest> Sent() { return fake_ ? fake_->Take() : std::vector<FakeRequest>{}; }
  // Request kinds of Sent(), method requests as their code.
  std::vector<uint32_t> SentKinds();

  // Steps run one after the other whenever a menu or dialog waits for
  // input; with none left, Escape leaves it (and the test fails).
  static void Script(std::vector<std::function<void()>> steps);

  // The injected clock.
  static void SetNow(uint64_t ms);
  static uint64_t Now();

  // The control's window: 400 x 300 at (100, 100) of the screen.
  static constexpr int kControlX = 100, kControlY = 100, kControlW = 400, kControlH = 300;
  uint32_t window_ = 0;
  EngConnection* conn_ = nullptr;
  std::unique_ptr<FakeEngine> fake_;
  std::string root_;

 public:
  // The view-window notifications (wParam, lParam) the control window got.
  static std::vector<std::pair<uintptr_t, intptr_t>> notes_;
};

// The screen point of a client point of a window.
Point UiScreen(uint32_t window, Point client);
