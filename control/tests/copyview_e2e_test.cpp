// The view copied through a recording, against the real engine: the engine
// records the view, the control's own player plays it into an off-screen
// context, and the recording is removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/client/engcmds.h"
#include "control/client/engwindow.h"
#include "control/tests/enginefixture.h"
#include "platform/gdi/pgdidc.h"
#include "platform/window/pwshared.h"

namespace copyview_e2e_test {

constexpr int kWidth = 160, kHeight = 120;
// The window's bottom rows hold the engine's tool bar over the drawing,
// which a copy of the view leaves out: only the rows above it are compared.
constexpr int kCompared = kHeight - 24;

std::string gRecording;     // the path the player was handed
bool gRecordingSeen = false;  // it existed while played

bool WatchingPlayer(void* target, const char* svgPath, const Rect& rect) {
  gRecording = svgPath;
  gRecordingSeen = access(svgPath, R_OK) == 0;
  return EngPlayViewCopy(target, svgPath, rect);
}

// Ink: a pixel clearly darker or more coloured than white.
bool Ink(const uint8_t* bgrx) { return bgrx[0] < 200 || bgrx[1] < 200 || bgrx[2] < 200; }

// The share of ink pixels of a (in the compared rows) that have ink of b
// within reach pixels.
double InkFoundNearby(const uint8_t* a, const uint8_t* b, int rowBytes, int reach, int* inkOfA) {
  int ink = 0, found = 0;
  for (int y = 0; y < kCompared; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (!Ink(a + y * rowBytes + x * 4)) continue;
      ++ink;
      bool near = false;
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx) {
          const int nx = x + dx, ny = y + dy;
          near = nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight &&
                 Ink(b + ny * rowBytes + nx * 4);
        }
      found += near;
    }
  *inkOfA = ink;
  return ink ? double(found) / ink : 0;
}

TEST_F(ControlTest, CopyViewPlaysTheViewIntoAContext) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  // The engine paints the control's window: the drawing as the screen has it.
  PG_Surface* window = EngHandOverWindowSurface(conn, nullptr, kWidth, kHeight);
  ASSERT_NE(window, nullptr);
  const std::u16string sample = SamplePath("sample.cgm");
  ASSERT_GE(EngCmd_OpenLink(conn, sample.c_str()), 0);
  ASSERT_NE(conn->docWindow, 0u);

  // An off-screen context, white, of the same size.
  PG_DIBInfo info{};
  info.width = kWidth;
  info.height = -kHeight;
  info.bitsPerPixel = 32;
  uint8_t* bits = nullptr;
  PG_Bitmap* bitmap = PG_CreateDIBSection(&info, &bits);
  ASSERT_NE(bitmap, nullptr);
  PG_DC* dc = PG_CreateMemoryDC(nullptr);
  PG_SelectObject(dc, PG_Obj(bitmap));
  const int rowBytes = kWidth * 4;
  std::fill(bits, bits + size_t(rowBytes) * kHeight, uint8_t(0xFF));

  EngSetViewCopyPlayer(WatchingPlayer);
  EXPECT_TRUE(EngCmd_CopyView(conn, dc, Rect{0, 0, kHeight, kWidth}));
  EngSetViewCopyPlayer(EngPlayViewCopy);
  EXPECT_TRUE(gRecordingSeen) << gRecording;
  EXPECT_NE(access(gRecording.c_str(), F_OK), 0) << "the recording is left: " << gRecording;

  // The played copy has the drawing's ink where the engine's own painting
  // has it, and the other way round.
  ASSERT_EQ(window->rowBytes, rowBytes);
  int playedInk = 0, windowInk = 0;
  const double playedNear = InkFoundNearby(bits, window->bits, rowBytes, 1, &playedInk);
  const double windowNear = InkFoundNearby(window->bits, bits, rowBytes, 1, &windowInk);
  EXPECT_GT(windowInk, 200);
  EXPECT_GT(playedNear, 0.95);
  EXPECT_GT(windowNear, 0.95);

  PG_DeleteDC(dc);
  PG_DeleteObject(PG_Obj(bitmap));
  EngCloseConnection(conn);
  PW_DisposeSharedSurface(window);
}

}  // namespace copyview_e2e_test
