// The control's window against the real engine: a control made as a
// container makes it shows its page's drawing in the window's pixels, and
// keeps showing it at a new size.
#include <gtest/gtest.h>

#include <string>

#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/tests/enginefixture.h"
#include "platform/com/ppropbag.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/window/pwindow.h"

namespace shellwindow_e2e_test {

// Ink: a pixel clearly darker or more coloured than white.
int InkIn(const PG_Surface* s, int rows) {
  int ink = 0;
  for (int y = 0; y < rows && y < s->height; ++y)
    for (int x = 0; x < s->width; ++x) {
      const uint8_t* p = s->bits + static_cast<size_t>(y) * s->rowBytes + x * 4;
      ink += p[0] < 200 || p[1] < 200 || p[2] < 200;
    }
  return ink;
}

TEST_F(ControlTest, TheWindowShowsThePagesDrawingAtEverySize) {
  CQorCtrl* ctrl = CTL_NewControl();
  ASSERT_NE(ctrl, nullptr);
  IPropertyBag* bag = COM_NewPropertyBag();
  VARIANT src = COM_VariantString(SamplePath("sample.cgm"));
  bag->Write(u"SRC", &src);
  COM_VariantClear(&src);
  ASSERT_EQ(ctrl->Load(bag, nullptr), S_OK);
  bag->Release();

  PW_ClassInfo parentClass{"ShellWindowTestParent", PW_DefWindowProc, 0, nullptr};
  PW_RegisterClass(&parentClass);
  PW_CreateInfo info{};
  info.className = "ShellWindowTestParent";
  info.rect = {0, 0, 400, 500};
  const PW_Window parent = PW_CreateWindow(&info);
  ASSERT_NE(parent, 0u);
  EXPECT_EQ(ctrl->WindowPicture(), nullptr);
  uint32_t window = 0;
  ASSERT_EQ(ctrl->CreateControlWindow(parent, Rect{0, 0, 120, 160}, &window), S_OK);
  ASSERT_TRUE(ctrl->m_documentOpen);

  // The engine's tool bar takes the bottom rows; the drawing is above it.
  const PG_Surface* picture = ctrl->WindowPicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 160);
  EXPECT_EQ(picture->height, 120);
  EXPECT_GT(InkIn(picture, 120 - 24), 200);

  // A new size: new pixels go to the engine, which draws the view into them.
  ASSERT_EQ(ctrl->SetExtent(240, 180), S_OK);
  picture = ctrl->WindowPicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 240);
  EXPECT_EQ(picture->height, 180);
  EXPECT_GT(InkIn(picture, 180 - 24), 200);

  ctrl->Close();
  EXPECT_EQ(ctrl->WindowPicture(), nullptr);
  ctrl->Release();
  PW_DestroyWindow(parent);
}

}  // namespace shellwindow_e2e_test
