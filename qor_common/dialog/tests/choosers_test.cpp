// The choosers worked as a person works them: clicks and keys injected
// into the modal dialog, what comes back checked, and a picture of each
// compared with its golden (data/make-goldens.sh writes them anew).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/pinput.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/dialog/choosers.h"
#include "testshell.h"
#include "testsupport/tsshapes.h"

namespace choosers_test {

TS_GoldenRule Rule() { return TS_GoldenRule{QOR_TEST_DATA, 0, 0, "QOR_UPDATE_GOLDEN", true}; }

std::vector<std::u16string> gBoxes;
intptr_t RecordBox(PW_Window, const char16_t* text, const char16_t*, uint32_t) {
  gBoxes.emplace_back(text);
  return PW_IDOK;
}

class Choosers : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gBoxes.clear();
    PW_SetMessageBoxHook(RecordBox);
  }
};

constexpr uint32_t kFirstSwatch = 700, kRed = 761, kGreen = 762, kBlue = 763;

TEST_F(Choosers, ColorStartsAtTheGivenColourAndTakesAClickOrNumbers) {
  // Pure red preselected: its numbers shown, its swatch framed.
  OSD_Rgb color{255, 0, 0};
  std::u16string shown[3];
  TS_Image shot;
  Script({[&] {
            for (int i = 0; i < 3; ++i) shown[i] = TSW_ItemText(kRed + i);
            shot = TSW_Snapshot(Active());
            TSW_Click(kFirstSwatch + 28);  // pure blue
          },
          [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(OSD_ChooseColor(0, &color));
  EXPECT_EQ(shown[0], u"255");
  EXPECT_EQ(shown[1], u"0");
  EXPECT_EQ(color, (OSD_Rgb{0, 0, 255}));
  EXPECT_EQ(kOSDBasicColors[28], (OSD_Rgb{0, 0, 255}));
  EXPECT_TRUE(TS_LikeGoldenTightly(shot, "chooser_color.png", Rule()));

  // Numbers typed; the preview follows them.
  Script({[] { TSW_Type(kRed, u"10"); }, [] { TSW_Type(kGreen, u"20"); },
          [] { TSW_Type(kBlue, u"30"); }, [] { PW_InjectKey(PVK_RETURN); }});
  ASSERT_TRUE(OSD_ChooseColor(0, &color));
  EXPECT_EQ(color, (OSD_Rgb{10, 20, 30}));
  EXPECT_TRUE(gBoxes.empty());
}

TEST_F(Choosers, ColorRefusesNumbersOutOfRangeAndCancelKeepsTheColour) {
  OSD_Rgb color{1, 2, 3};
  bool stillUp = false;
  std::u16string focusedText;
  Script({[] { TSW_Type(kGreen, u"256"); }, [] { PW_InjectKey(PVK_RETURN); },
          [&] {
            stillUp = PW_IsDialog(Active());
            focusedText = TSW_ItemText(kGreen);
            TSW_Click(kFirstSwatch);  // a change, then Cancel
          },
          [] { PW_InjectKey(PVK_ESCAPE); }});
  EXPECT_FALSE(OSD_ChooseColor(0, &color));
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(focusedText, u"256");
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0], u"Please enter an integer between 0 and 255.");
  EXPECT_EQ(color, (OSD_Rgb{1, 2, 3}));
}

}  // namespace choosers_test
