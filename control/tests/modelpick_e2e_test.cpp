// The bundled 3-D assembly in a control's window, hit-tested through the
// real engine: the parts the picture shows are the objects the mouse finds.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/enginput.h"
#include "control/client/engwindow.h"
#include "control/tests/enginefixture.h"
#include "platform/window/pwshared.h"

namespace modelpick_e2e_test {

class ModelPickTest : public ControlTest {
 protected:
  void TearDown() override {
    if (conn_) EngCloseConnection(conn_);
    if (pixels_) PW_DisposeSharedSurface(pixels_);
    ControlTest::TearDown();
  }
  EngConnection* conn_ = nullptr;
  PG_Surface* pixels_ = nullptr;
};

// A 9 x 9 grid of hit tests (the hover's and the right button's request)
// over the assembly in a 400 x 400 window finds each of its five parts, and
// nothing but them: before the model's meshes were picked, every point
// answered nothing, and while the import numbered its objects apart from
// the document, the base plate's mesh shared its id with a layer and the
// points on the plate found that layer.
TEST_F(ModelPickTest, HitTestsOverTheAssemblyFindItsFiveParts) {
  constexpr int32_t kSize = 400;
  conn_ = Open();
  ASSERT_NE(conn_, nullptr);
  pixels_ = EngHandOverWindowSurface(conn_, nullptr, kSize, kSize);
  ASSERT_NE(pixels_, nullptr);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  const std::u16string sample = SamplePath("assembly.hns");
  ASSERT_EQ(EngCallMethod(conn_, EngMethodOpenLink, block.data(), nullptr, nullptr, nullptr,
                          sample.c_str()),
            10);
  ASSERT_TRUE(EngReadMethodReply(conn_, block.data()));
  ASSERT_NE(conn_->docWindow, 0u);

  std::set<std::u16string> found;
  int hits = 0;
  for (int32_t j = 0; j < 9; ++j)
    for (int32_t i = 0; i < 9; ++i) {
      EventRecord e{};
      e.whereH = kSize * (2 * i + 1) / 18;
      e.whereV = kSize * (2 * j + 1) / 18;
      EngHitInfo hit{};
      if (EngCmd_HitTest(conn_, e, &hit) & kEngHitObject) {
        ++hits;
        found.insert(hit.name);
      }
    }
  std::string names;
  for (const std::u16string& n : found) names += std::string(n.begin(), n.end()) + " ";
  EXPECT_EQ(found, (std::set<std::u16string>{u"base.obj", u"bearing_left.obj", u"bearing_right.obj",
                                             u"shaft.obj", u"wheel.obj"}))
      << "found: " << names << "in " << hits << " hits";
}

}  // namespace modelpick_e2e_test
