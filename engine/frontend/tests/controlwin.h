// controlwin.h: what tests of a control's windows share: the channel memory
// and mutex of the test program, windows of the control whose pixels the
// engine draws into, input injected as a person presses, drags and
// releases, and requests handed over as the shell hands them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feview.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osevents.h"

namespace fe_testing {

// The channel mutex (named by the prefix and the process) and memory, the
// engine's services as its assembly connects them, and its view handlers.
inline void StartControlChannel(const char16_t* prefix) {
  std::u16string name = prefix;
  for (char c : std::to_string(getpid())) name.push_back(static_cast<char16_t>(c));
  ASSERT_TRUE(OS_CreateMutex(name.c_str()));
  ASSERT_TRUE(OS_CreateSharedMemory());
  ASM_AssembleEngine();
  FE_InstallView();
}

// A window of the control whose pixels are handed to the engine.
struct ControlSurface {
  uint32_t id = 0;
  PG_Surface* s = nullptr;
  void Adopt(uint32_t window, int w, int h) {
    id = window;
    int fd = -1;
    s = PW_NewSharedSurface(w, h, &fd);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(PW_AdoptForeignSurface(id, fd, w, h, s->rowBytes), 0);
  }
  void Forget() {
    PW_ForgetForeignSurface(id);
    PW_DisposeSharedSurface(s);
    s = nullptr;
  }
  uint32_t Pixel(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(s->bits + y * s->rowBytes)[x] & 0xFFFFFF;
  }
  // The pixels of the colour in the rectangle.
  int Count(uint32_t color, const Rect& r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += Pixel(x, y) == color;
    return n;
  }
};

// A press at a, moves through the points, the release at the last; the
// press itself reaches the engine with the request that follows.
inline void InjectDrag(Point a, const std::vector<Point>& path) {
  PW_InjectMouseMove(a);
  PW_InjectButton(a, false, true);
  Point last = a;
  for (Point p : path) {
    PW_InjectMouseMove(p);
    last = p;
  }
  PW_InjectButton(last, false, false);
  PW_RouteInput();
  PW_RouteInput();
}
inline void InjectDrag(Point a, std::initializer_list<Point> path) {
  InjectDrag(a, std::vector<Point>(path));
}

// Input left over from a test dropped, the button up.
inline void ClearInput() {
  PW_ClearInput();
  PIN_SetButtons(0);
  PIN_SetPointer(Point{0, 0});
}

// A request handed to the engine as the shell does; its result.
inline int32_t SendRequest(uint32_t code, std::vector<uint8_t>& record) {
  CopyDataRecord rec{code, 1, record.data(), static_cast<uint32_t>(record.size())};
  EventRecord e = EVT_MakeEvent(EVT_COPY_DATA);
  e.message = reinterpret_cast<uintptr_t>(&rec);
  EXPECT_TRUE(HandleAppEvent(&e));
  return rec.result;
}

}  // namespace fe_testing
