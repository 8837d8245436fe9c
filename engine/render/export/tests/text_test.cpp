// Text objects through the export: whole texts and texts split into
// single-style pieces for drawTextRun, and the frame outlines of
// ExportTextFrame. Texts are laid out with the text module's pinned fixture
// face.
#include <gtest/gtest.h>

#include <string>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/textobject.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "engine/render/export/exportwalk.h"
#include "platform/font/pfont.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "recordwriter.h"

namespace {

class TextExport : public ::testing::Test {
 protected:
  OutputDriverRecord d{};
  ObjectHooks savedHooks{};
  GrObjectHandle text = nullptr;

  static void SetUpTestSuite() {
    ASSERT_TRUE(fixtureface::Start());
  }
  static void TearDownTestSuite() {
    fixtureface::Stop();
  }
  void SetUp() override {
    ASSERT_TRUE(fixtureface::Use());
    savedHooks = *OBJ_GetHooks();
    AddTextObjectsForTests();
    RW_Install();
    RW_FillSlots(&d);
  }
  void TearDown() override {
    OBJ_DisposeList(&text);
    RW_Uninstall();
    OBJ_SetHooks(&savedHooks);
    TE_ParagraphStyleSlot = nullptr;
  }
  void Make(const std::u16string& s) {
    TextAttributes a = fixtureface::Attrs();
    const FloatPoint3D pos{100, 50, 0};
    text = NewTextObject(&pos, nullptr, s.c_str(), &a);
    ASSERT_NE(text, nullptr);
  }
  // The runs as "flags" or "flags:whole" when the slot got the object itself.
  std::vector<std::string> Runs(bool allowWhole) {
    std::vector<std::string> runs;
    RW_Config().onCall = [&](OutputDriverRecord*, const std::string& slot, GrObjectHandle o) {
      if (slot == "drawTextRun") runs.push_back(o == text ? "whole" : "part");
    };
    RW_Log().clear();
    EXPECT_EQ(ExportTextObject(text, &d, allowWhole), 0);
    RW_Config().onCall = nullptr;
    auto lines = RW_Lines("drawTextRun");
    for (size_t i = 0; i < runs.size() && i < lines.size(); ++i) runs[i] = lines[i] + ":" + runs[i];
    return runs;
  }
};

TEST_F(TextExport, WholeOrPieces) {
  Make(u"one style");
  EXPECT_EQ(Runs(true), std::vector<std::string>{"drawTextRun(3):whole"});
  EXPECT_EQ(Runs(false), std::vector<std::string>{"drawTextRun(3):part"});
  OBJ_DisposeList(&text);
  // Three lines come out as three pieces: first, middle, last.
  Make(u"one\rtwo\rthree");
  EXPECT_EQ(Runs(true), (std::vector<std::string>{"drawTextRun(1):part", "drawTextRun(0):part",
                                                   "drawTextRun(2):part"}));
  // A failing run ends the text there.
  RW_Config().answers["drawTextRun"] = 8;
  RW_Log().clear();
  EXPECT_EQ(ExportTextObject(text, &d, true), 8);
  EXPECT_EQ(RW_Lines("drawTextRun").size(), 1u);
}

TEST_F(TextExport, FrameOutlines) {
  Make(u"framed");
  GrTextObject* t = OBJ_Rec<GrTextObject>(text);
  t->box = FloatBounds{0, 0, 10, 20};
  GrTextFrame frame = *OBJ_TextFrame(t);
  frame.frameFollowsBox = 1;
  frame.frameLineWidth = 2;
  ASSERT_EQ(OBJ_SetTextFrame(text, &frame), kNoErr);
  OutlinePath path = nullptr;
  // The box grown by half the frame's line, moved to the text's position.
  EXPECT_EQ(ExportTextFrame(text, &path, &d), 0);
  EXPECT_NE(path, nullptr);
  SL_DisposeHandle(path);
  EXPECT_EQ(RW_Joined(), "frameRect(99.00,49.00 121.00,49.00 121.00,61.00 99.00,61.00)");
  // An elliptical frame: half the larger side plus half the line.
  RW_Log().clear();
  frame.frameKind = 1;
  ASSERT_EQ(OBJ_SetTextFrame(text, &frame), kNoErr);
  EXPECT_EQ(ExportTextFrame(text, &path, &d), 0);
  SL_DisposeHandle(path);
  EXPECT_EQ(RW_Joined(), "frameEllipse(100.00,50.00 10.00,5.00 11.00)");
  // A failing slot leaves no path.
  RW_Config().answers["drawTextFrameEllipse"] = 3;
  path = nullptr;
  EXPECT_EQ(ExportTextFrame(text, &path, &d), 3);
  EXPECT_EQ(path, nullptr);
}

}  // namespace
