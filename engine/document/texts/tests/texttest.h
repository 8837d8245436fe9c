// Shared set-up of the text object tests: the text engine's fixed test font
// and its two text formats (qor_common/gdi/text/tests/tetestutil.h), and the
// text objects' hooks, with a Handle leak check.
//
// Test font: every character advances half the size, ascent 0.8 x size,
// descent 0.2 x size, so a 10-point line is 10 points high with its baseline
// 8 points below its top. Ids 1-9 exist; id 2 has no bold or italic.
// Format 1: font 1, 10 pt. Format 2: font 3, 20 pt.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/textobject.h"
#include "engine/document/tests/doctestutil.h"
#include "qor_common/gdi/text/tests/tetestutil.h"

namespace texttest {

// The text engine's own test font and formats.
using tetest::Formats;
using tetest::gFont;
using tetest::Style;

inline const TEFontProcs kFontProcs = {tetest::SetFont,   tetest::GetFont, tetest::Advances,
                                       tetest::Metrics,   tetest::Kind,    tetest::DefaultId,
                                       tetest::Styles,    nullptr,         nullptr,
                                       nullptr};

// Attributes of format 1 with every run field inherited from the format.
inline TextAttributes Attrs() {
  TextAttributes a;
  InitTextAttributes(&a);
  a.styleInfo.style.fontId = 1;
  a.styleInfo.style.size = 10;
  return a;
}

class TextObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TE_SetFontProcs(&kFontProcs);
    TE_ParagraphStyleSlot = Formats;
    savedElement_ = TE_GetDefaultElementProc();
    savedHooks_ = *OBJ_GetHooks();
    AddTextObjectsForTests();
    handles_ = SL_CountHandlesInUse();
  }
  void TearDown() override {
    for (GrObjectHandle& o : objects_) OBJ_DisposeList(&o);
    EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "a Handle leaked";
    OBJ_SetHooks(&savedHooks_);
    TE_SetDefaultElementProc(savedElement_);
    TE_ParagraphStyleSlot = nullptr;
    TE_SetFontProcs(nullptr);
  }
  // A text object at (x, y) freed at the end; a box width (mm) above 0 sets
  // the text in a frame of that width.
  GrObjectHandle Text(const std::u16string& s, float x = 0, float y = 0, float widthMm = 0,
                      TextAttributes a = Attrs()) {
    const FloatPoint3D pos{x, y, 0};
    const FloatBounds box{-50, 0, 0, widthMm};
    GrObjectHandle o = NewTextObject(&pos, widthMm > 0 ? &box : nullptr, s.c_str(), &a);
    EXPECT_NE(o, nullptr);
    objects_.push_back(o);
    return o;
  }
  static GrTextObject* T(GrObjectHandle o) { return OBJ_Rec<GrTextObject>(o); }
  static std::u16string Plain(GrObjectHandle o) {
    Handle h = nullptr;
    int32_t len = -1;
    EXPECT_EQ(TE_GetText(T(o)->text, &h, &len), 0);
    std::u16string s(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
    SL_DisposeHandle(h);
    return s;
  }

  std::vector<GrObjectHandle> objects_;
  TEElementProc savedElement_ = nullptr;
  ObjectHooks savedHooks_{};
  int32_t handles_ = 0;
};

constexpr double kPt = kTextPointsPerMm;

using ::TempFile;

}  // namespace texttest
