// Posted redraws through the real engine, in the control's own pixels (the
// mode where the engine draws into the control's window and keeps its
// document window hidden): a refresh request and a highlight each paint the
// control again once the engine's loop gets to the redraw they post.
#include <sys/mman.h>
#include <unistd.h>

#include "engine/frontend/tests/scriptengine.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/window/pwshared.h"
#include "qor_common/wire/osengcodes.h"

namespace repaint_test {
namespace {

constexpr uint32_t kControl = 0x7001;
constexpr int kW = 400, kH = 300;
constexpr uint32_t kMarker = 0xFF00FF;

class Repaint : public ScriptEngineTest {
 protected:
  void SetUp() override {
    int fd = -1;
    surface_ = PW_NewSharedSurface(kW, kH, &fd);
    ASSERT_NE(surface_, nullptr);
    uint8_t rec[kPWWindowSurfaceRecord];
    ENG_PutU32(rec, kControl);
    ENG_PutU32(rec + 4, kW);
    ENG_PutU32(rec + 8, kH);
    ENG_PutU32(rec + 12, uint32_t(surface_->rowBytes));
    int32_t result = -1;
    ASSERT_EQ(PCH_SendRequestWithFd(client_, kPWKindWindowSurface, rec, sizeof rec, fd, &result, 60000), 0);
    close(fd);
    ASSERT_EQ(result, 0);
    doc_ = Open(Fixture("objects.cgm"));
    ASSERT_NE(doc_, 0u) << Errors();
  }
  void TearDown() override {
    Close(doc_);
    PW_DisposeSharedSurface(surface_);
  }

  uint32_t Pixel(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(surface_->bits + y * surface_->rowBytes)[x] & 0xFFFFFF;
  }
  int Count(uint32_t rgb) const {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += Pixel(x, y) == rgb;
    return n;
  }
  void Fill(uint32_t rgb) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        reinterpret_cast<uint32_t*>(surface_->bits + y * surface_->rowBytes)[x] = rgb | 0xFF000000u;
  }
  // Waits (at most 10 s) until the picture passes the check: the redraw
  // runs from the engine's loop after the request has been answered.
  template <typename F>
  bool WaitFor(F check) {
    for (int i = 0; i < 1000; ++i) {
      if (check()) return true;
      usleep(10 * 1000);
    }
    return false;
  }
  int32_t Refresh() {
    std::vector<uint8_t> h(kEngHeaderSize, 0);
    EngRequestHeader r = ENG_DefaultHeader();
    r.controlWindow = kControl;
    r.client = Rect{0, 0, kH, kW};
    r.kind = EngKindHeader;
    r.recordSize = kEngHeaderSize;
    r.docWindow = doc_;
    ENG_EncodeHeader(r, h.data());
    return SendRequest(EngMsgRefresh, h, nullptr);
  }

  PG_Surface* surface_ = nullptr;
  uint32_t doc_ = 0;
};

TEST_F(Repaint, ARefreshPaintsTheControlAgain) {
  // Whatever covered the control's pixels goes; the drawing comes back.
  Fill(kMarker);
  EXPECT_EQ(Refresh(), 0);
  EXPECT_TRUE(WaitFor([&] { return Count(kMarker) == 0; })) << Count(kMarker) << " pixels not painted";
  EXPECT_GT(kW * kH - Count(Pixel(0, 0)), 100) << "the drawing's ink";
}

TEST_F(Repaint, AHighlightPaintsTheControlAgain) {
  ASSERT_EQ(Refresh(), 0);
  ASSERT_TRUE(WaitFor([&] { return Count(kMarker) == 0; }));
  Fill(kMarker);
  ScriptCall show(EngMethodHighlightObject, doc_, kControl);
  show.A(u"nut").R(u"6;0;65535;0");
  ASSERT_EQ(Send(show), 10);
  EXPECT_TRUE(WaitFor([&] { return Count(kMarker) == 0; })) << Count(kMarker) << " pixels not painted";
  // The nut then shows in the colour the highlight gave it (a paint the
  // engine had posted before the highlight may clear the marker first).
  EXPECT_TRUE(WaitFor([&] { return Count(0x00FF00) > 20; })) << "green pixels of the highlighted nut";
}

}  // namespace
}  // namespace repaint_test
