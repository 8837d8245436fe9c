// The built-in binding to the font layer, with an installed face.
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/text/tests/tetestutil.h"

using namespace tetest;

namespace {

TEST(FontBinding, LaysOutWithAnInstalledFace) {
  FNT_StartFontService();
  ASSERT_EQ(FNT_BuildFontList(), 0);
  const int32_t id = FNT_GetFontID(u"DejaVu Sans");
  if (id <= 0) {
    FNT_DisposeGlobalFontList();
    // Installed by scripts/install-deps: missing, it is a failure, not a skip.
    GTEST_FAIL() << "DejaVu Sans is not installed (package fonts-dejavu)";
  }
  TE_SetFontProcs(nullptr);  // the built-in binding
  static uint16_t sId;
  sId = static_cast<uint16_t>(id);
  TE_ParagraphStyleSlot = [](int32_t key, TextFormatEntry* out) {
    *out = TextFormatEntry{};
    out->key = key;
    out->style = Style(sId, 10);
    return key == 1;
  };
  TEStyleInfo info{1, Style(sId, 10), nullptr, kTEAlignLeft};
  TEHandle te = nullptr;
  ASSERT_EQ(TE_New(nullptr, &te, &info, nullptr), 0);
  ASSERT_EQ(TE_ReplaceSelection(te, u"iii WWW", 7, nullptr), 0);
  auto* t = TE_LineTable(TE_Record(te)->firstParagraph);
  const TELine& line = reinterpret_cast<TELine*>(t + 1)[0];
  // Wide letters measure wider than narrow ones, and the line has a height.
  float narrow = 0, wide = 0;
  Handle run = TE_FirstRun(TE_Record(te)->firstParagraph);
  ASSERT_EQ(TE_MeasureRunChars(run, 0, 3, &narrow), 0);
  ASSERT_EQ(TE_MeasureRunChars(run, 4, 3, &wide), 0);
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, 2 * narrow);
  EXPECT_GT(line.baselineOffset, 5);
  EXPECT_LT(line.baselineOffset, TE_Bottom(line.bounds));
  TE_Dispose(&te);
  TE_ParagraphStyleSlot = nullptr;
  FNT_DisposeGlobalFontList();
}

}  // namespace
