// The built-in binding to the font layer, with an installed face.
#include <cstring>
#include <string>

#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/text/tests/tetestutil.h"
#include "qor_common/memory/tests/refuseone.h"

using namespace tetest;

namespace {

// The built-in binding, with one paragraph format (key 1) in the font and
// size a test binds; the format and the font list go when the test ends,
// also after a failed assertion.
class FontBinding : public testing::Test {
 protected:
  void SetUp() override {
    FNT_StartFontService();
    TE_SetFontProcs(nullptr);
  }
  void TearDown() override {
    TE_ParagraphStyleSlot = nullptr;
    FNT_DisposeGlobalFontList();
  }

  // Lists the installed faces; the id of DejaVu Sans, 0 when it is not
  // listed (installed by scripts/install-deps: missing, it is a failure,
  // not a skip).
  static uint16_t ListSans() {
    if (FNT_BuildFontList() != 0) return 0;
    const int32_t id = FNT_GetFontID(u"DejaVu Sans");
    return id > 0 ? static_cast<uint16_t>(id) : 0;
  }

  // Texts are set in the font and size from now on: the format's style and
  // the style info new texts start from (info).
  static TEStyleInfo Bind(uint16_t font, float size) {
    slotFont = font;
    slotSize = size;
    TE_ParagraphStyleSlot = [](int32_t key, TextFormatEntry* out) {
      *out = TextFormatEntry{};
      out->key = key;
      out->style = Style(slotFont, slotSize);
      return key == 1;
    };
    return TEStyleInfo{1, Style(font, size), nullptr, kTEAlignLeft};
  }

 private:
  static inline uint16_t slotFont = 0;
  static inline float slotSize = 0;
};

constexpr const char* kNoSans = "DejaVu Sans is not installed (package fonts-dejavu)";

TEST_F(FontBinding, LaysOutWithAnInstalledFace) {
  const uint16_t id = ListSans();
  ASSERT_GT(id, 0) << kNoSans;
  TEStyleInfo info = Bind(id, 10);
  TEHandle te = nullptr;
  ASSERT_EQ(TE_New(nullptr, &te, &info, nullptr), 0);
  ASSERT_EQ(TE_ReplaceSelection(te, u"iii WWW", 7, nullptr), 0);
  const TELine& line = TE_LineTable(TE_Record(te)->firstParagraph)[0];
  // Wide letters measure wider than narrow ones, and the line has a height.
  float narrow = 0, wide = 0;
  Handle run = TE_FirstRun(TE_Record(te)->firstParagraph);
  ASSERT_EQ(TE_MeasureRunChars(run, 0, 3, &narrow), 0);
  ASSERT_EQ(TE_MeasureRunChars(run, 4, 3, &wide), 0);
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, 2 * narrow);
  EXPECT_GT(line.baselineOffset, 5);
  EXPECT_LT(line.baselineOffset, line.bottom);
  TE_Dispose(&te);

  // With a current port in another font, laying out leaves the port's font
  // alone and measures as before; drawing draws in the text's font (the
  // pen moves by the text's measured width, not the port font's) and puts
  // the port's font back.
  GPort port = nullptr;
  Rect bounds{0, 0, 60, 400};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &bounds, 0), kNoErr);
  OSG_SetPort(port);
  GPortRecord* rec = OSG_PortRecord(port);
  OSG_SetFont(static_cast<int16_t>(id), 30, 1);
  PG_Object* portFont = rec->font;
  ASSERT_EQ(TE_New(nullptr, &te, &info, nullptr), 0);
  ASSERT_EQ(TE_ReplaceSelection(te, u"iii WWW", 7, nullptr), 0);
  // Drawing puts back the same font, not the same font object.
  auto portFontIsItsOwn = [&](bool sameObject) {
    if (sameObject) EXPECT_EQ(rec->font, portFont);
    EXPECT_TRUE(OSG_FontMadeFor(rec->font, static_cast<int16_t>(id), 30, 1));
    EXPECT_EQ(PG_GetCurrentObject(rec->dc, PG_ObjFont), rec->font);
    EXPECT_EQ(rec->fontId, id);
    EXPECT_EQ(rec->fontSize, 30);
    EXPECT_EQ(rec->fontStyle, 1);
  };
  portFontIsItsOwn(true);
  float again = 0, all = 0;
  run = TE_FirstRun(TE_Record(te)->firstParagraph);
  ASSERT_EQ(TE_MeasureRunChars(run, 4, 3, &again), 0);
  EXPECT_EQ(again, wide);
  ASSERT_EQ(TE_MeasureRunChars(run, 0, 7, &all), 0);
  TE_Draw(te, nullptr);  // from x 0 (a left-aligned text at the origin)
  EXPECT_NEAR(rec->penPosition.x, all, 2);
  portFontIsItsOwn(false);
  TE_Dispose(&te);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
}

// A text whose font the list lacks, with no default font listed either, is
// measured in the stock system font's face at its size and drawn in the
// same: the pen moves by the measured width. A port that was on the stock
// system font is left on it.
TEST_F(FontBinding, AnUnlistedFontWithNoDefaultMeasuresAsItDraws) {
  FNT_DisposeGlobalFontList();
  ASSERT_EQ(FNT_DefaultFontID(), kFontIdNone);
  constexpr uint16_t kUnlisted = 77;
  TEStyleInfo info = Bind(kUnlisted, 20);
  GPort port = nullptr;
  Rect bounds{0, 0, 60, 400};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &bounds, 0), kNoErr);
  OSG_SetPort(port);
  GPortRecord* rec = OSG_PortRecord(port);
  OSG_UseStockSystemFont();
  PG_Object* stock = rec->font;
  TEHandle te = nullptr;
  ASSERT_EQ(TE_New(nullptr, &te, &info, nullptr), 0);
  ASSERT_EQ(TE_ReplaceSelection(te, u"iii WWW", 7, nullptr), 0);
  float narrow = 0, wide = 0, all = 0;
  Handle run = TE_FirstRun(TE_Record(te)->firstParagraph);
  ASSERT_EQ(TE_MeasureRunChars(run, 0, 3, &narrow), 0);
  ASSERT_EQ(TE_MeasureRunChars(run, 4, 3, &wide), 0);
  ASSERT_EQ(TE_MeasureRunChars(run, 0, 7, &all), 0);
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, 2 * narrow);
  TE_Draw(te, nullptr);
  // The port moves its pen by whole pixels a glyph: half a pixel a glyph.
  EXPECT_NEAR(rec->penPosition.x, all, 0.5 * 7) << "drawn in another font than measured";
  EXPECT_EQ(rec->font, stock);
  EXPECT_EQ(PG_GetCurrentObject(rec->dc, PG_ObjFont), stock);
  TE_Dispose(&te);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
}

// Layout keeps the id a style's font was set in and its metrics while the
// font list stands. A font added to the list under an id texts used before
// (set in the default face until then) measures them in its own face from
// then on.
TEST_F(FontBinding, AFontAddedToTheListMeasuresInItsOwnFace) {
  const uint16_t sans = ListSans();
  ASSERT_GT(sans, 0) << kNoSans;
  constexpr uint16_t kAdded = 30000;  // no entry has it until it is added below
  ASSERT_EQ(FNT_FindFont(FNT_GetFontList(), kAdded), nullptr);
  // The laid-out width of a narrow letter repeated, in a font id.
  auto width = [](uint16_t id) {
    TEStyleInfo info = Bind(id, 20);
    TEHandle te = nullptr;
    EXPECT_EQ(TE_New(nullptr, &te, &info, nullptr), 0);
    EXPECT_EQ(TE_ReplaceSelection(te, u"iiii", 4, nullptr), 0);
    const float w = te ? TE_LineTable(TE_Record(te)->firstParagraph)[0].width : -1;
    TE_Dispose(&te);
    return w;
  };
  const float sansWidth = width(sans);
  const float before = width(kAdded);
  EXPECT_GT(before, 0);
  // The default face's letters are not as narrow as this face's.
  ASSERT_NE(before, sansWidth);
  EXPECT_EQ(width(kAdded), before);

  FontEntry added = *FNT_FindFont(FNT_GetFontList(), sans);
  added.fontId = kAdded;
  added.boldName = added.italicName = added.boldItalicName = added.widthTable = nullptr;
  ASSERT_EQ(FNT_AddFont(FNT_GetFontList(), &added), 0);
  EXPECT_EQ(width(kAdded), sansWidth);
}

// A short text laid out through the binding, which layout asks straight,
// against the same text made long and laid out through the font services'
// calls: bit for bit, with and without a format count, in listed and
// unlisted fonts, at every spacing and alignment, the kept answers asked
// twice. Laying it out leaves the measuring font as it was.
TEST_F(FontBinding, AShortTextLaysOutAsItsLongFormDoes) {
  const uint16_t sans = ListSans();
  ASSERT_GT(sans, 0) << kNoSans;
  static uint64_t count = 1;
  auto countOfFormats = []() -> uint64_t { return count; };
  TextStyle spaced = Style(sans, 14);
  spaced.charSpacing = -0.25f;
  TextStyle wider = Style(sans, 9);
  wider.charSpacing = 0.5f;
  TextStyle fixed = Style(77, 10);  // unlisted: set in the default face
  fixed.lineSpacing = 31;
  const TEStyleInfo infos[] = {
      {1, Style(sans, 10), nullptr, kTEAlignLeft},   // the format's own style
      {1, Style(sans, 24), nullptr, kTEAlignRight},  // a run style
      {1, spaced, nullptr, kTEAlignCentre},
      {1, wider, nullptr, kTEMixedU16},
      {1, fixed, nullptr, kTEAlignLeft},
      {2, Style(sans, 12), nullptr, kTEAlignLeft},   // no format
  };
  const std::u16string texts[] = {u"M6", u"Nut M6 x 20", u" a  b ", u"\u00E9\u2300\u20AC 12.5",
                                  std::u16string(static_cast<size_t>(kTEShortMaxChars), u'W')};
  for (const bool counted : {false, true}) {
    for (const TEStyleInfo& info : infos) {
      Bind(sans, 10);
      TE_SetFormatCountHook(counted ? TE_ParagraphStyleSlot : nullptr,
                            counted ? +countOfFormats : nullptr);
      for (const std::u16string& chars : texts) {
        SCOPED_TRACE(::testing::Message() << "counted " << counted << ", font " << info.style.fontId
                                          << ", size " << info.style.size << ", "
                                          << chars.size() << " chars");
        const auto n = static_cast<int32_t>(chars.size());
        TEHandle te = nullptr, longText = nullptr;
        ASSERT_EQ(TE_NewTextTakingData(nullptr, &info, nullptr, chars.data(), n, &te), 0);
        ASSERT_TRUE(TE_IsShort(te));
        ASSERT_EQ(TE_NewEmpty(nullptr, &longText), 0);
        Handle para = nullptr;
        ASSERT_EQ(TE_NewParagraphTakingData(&info, nullptr, chars.data(), n, &para), 0);
        TE_AppendParagraph(longText, para);
        FNT_SetMeasuringFont(sans, 33, 1);
        for (int pass = 0; pass < 2; ++pass) {
          ASSERT_EQ(TE_CalText(te), 0);
          ASSERT_EQ(TE_CalText(longText), 0);
          uint16_t id = 0;
          float size = 0;
          int32_t style = 0;
          FNT_GetMeasuringFont(&id, &size, &style);
          EXPECT_TRUE(id == sans && size == 33 && style == 1) << "the measuring font changed";
          ASSERT_TRUE(TE_IsShort(te) && TE_IsLaidOut(te));
          EXPECT_EQ(std::memcmp(&TE_Record(te)->textBounds, &TE_Record(longText)->textBounds,
                                sizeof(FloatBounds)),
                    0);
          EXPECT_GT(TE_Right(TE_Record(te)->textBounds), 0);
          const float a = TE_GetLineOffset(te, 1), b = TE_GetLineOffset(longText, 1);
          EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
        // Its nodes' line and segment, made long, are the long form's.
        ASSERT_EQ(TE_MakeLong(te), 0);
        const TELine* la = TE_LineTable(TE_Record(te)->firstParagraph);
        const TELine* lb = TE_LineTable(TE_Record(longText)->firstParagraph);
        ASSERT_TRUE(la && lb);
        EXPECT_EQ(std::memcmp(la, lb, sizeof(TELine)), 0);
        TESegment sa = *TE_LineSegments(*la), sb = *TE_LineSegments(*lb);
        sa.node = sb.node = nullptr;
        EXPECT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0);
        TE_Dispose(&te);
        TE_Dispose(&longText);
      }
      ++count;  // the formats may have changed: nothing kept counts
    }
  }
  TE_SetFormatCountHook(nullptr, nullptr);
}

// Texts made and laid out in a style worked out once for them
// (TEShortStyle) are the general maker's and layout's to the bit, record,
// short part and characters; the style is taken only while the formats it
// was worked out under stand, and only for one-line texts of the short
// form's length.
TEST_F(FontBinding, ATextMadeInAWorkedOutStyleIsTheGeneralMakersText) {
  const uint16_t sans = ListSans();
  ASSERT_GT(sans, 0) << kNoSans;
  static uint64_t count = 1;
  auto countOfFormats = []() -> uint64_t { return count; };
  TextStyle spaced = Style(sans, 14);
  spaced.charSpacing = -0.25f;
  const TEStyleInfo infos[] = {
      {1, Style(sans, 10), nullptr, kTEAlignLeft},   // the format's own style: no difference
      {1, Style(sans, 24), nullptr, kTEAlignRight},  // a run style
      {1, spaced, TE_MixedHandle(), kTEMixedU16},
      {2, Style(77, 12), nullptr, kTEAlignCentre},   // no format, an unlisted font
  };
  const std::u16string texts[] = {u"M8", u"Nut M6", u"\u00E9\u2300 12.5",
                                  std::u16string(static_cast<size_t>(kTEShortMaxChars), u'W')};
  for (const bool counted : {false, true}) {
    for (const TEStyleInfo& info : infos) {
      Bind(sans, 10);
      TE_SetFormatCountHook(counted ? TE_ParagraphStyleSlot : nullptr,
                            counted ? +countOfFormats : nullptr);
      TEShortStyle style;
      ASSERT_EQ(TE_PrepareShortStyle(&info, &style), 0);
      for (const std::u16string& chars : texts) {
        SCOPED_TRACE(::testing::Message() << "counted " << counted << ", font " << info.style.fontId
                                          << ", " << chars.size() << " chars");
        const auto n = static_cast<int32_t>(chars.size());
        // Without counted formats nothing says the style still stands.
        ASSERT_EQ(TE_ShortStyleTakes(style, chars.data(), n), counted);
        if (!counted) continue;
        TEHandle made = nullptr, general = nullptr;
        ASSERT_EQ(TE_NewShortTextInStyle(style, nullptr, chars.data(), n, &made), 0);
        ASSERT_EQ(TE_CalShortTextInStyle(made, style), 0);
        TEStyleInfo plain = info;
        plain.tabStops = nullptr;
        ASSERT_EQ(TE_NewTextTakingData(nullptr, &plain, nullptr, chars.data(), n, &general), 0);
        ASSERT_EQ(TE_CalText(general), 0);
        ASSERT_EQ(SL_GetHandleSize(made), SL_GetHandleSize(general));
        EXPECT_EQ(std::memcmp(SL_HandleData(made), SL_HandleData(general),
                              static_cast<size_t>(SL_GetHandleSize(made))),
                  0);
        EXPECT_TRUE(TE_IsLaidOut(made) && TE_IsShort(made));
        TE_Dispose(&made);
        TE_Dispose(&general);
      }
      if (counted) {
        // What is not one line of the short form is refused, and so is
        // everything once the formats change.
        for (const std::u16string& refused : {std::u16string(u"a\tb"), std::u16string(u"a\rb"),
                                              std::u16string(u"a\0b", 3), std::u16string(),
                                              std::u16string(kTEShortMaxChars + 1, u'W')})
          EXPECT_FALSE(TE_ShortStyleTakes(style, refused.data(), static_cast<int32_t>(refused.size())));
        ++count;
        EXPECT_FALSE(TE_ShortStyleTakes(style, u"M8", 2));
      }
      TE_ReleaseShortStyle(&style);
      EXPECT_FALSE(TE_ShortStyleTakes(style, u"M8", 2));
      // Texts with tab stops of their own are made long: never taken.
      Handle stops = nullptr;
      ASSERT_EQ(SL_NewHandle(8, &stops, true), 0);
      TEStyleInfo tabbed = info;
      tabbed.tabStops = stops;
      ASSERT_EQ(TE_PrepareShortStyle(&tabbed, &style), 0);
      EXPECT_FALSE(TE_ShortStyleTakes(style, u"M8", 2));
      TE_ReleaseShortStyle(&style);
      SL_DisposeHandle(stops);
    }
  }
  TE_SetFormatCountHook(nullptr, nullptr);
}

// A text drawn in not-xor (as a selection is) through the binding, with each
// allocation refused in turn: the draw answers kErrMemory, or the picture
// is the whole text. The text goes through a bitmap that finds no memory.
TEST_F(FontBinding, ANotXorDrawWithoutMemoryFailsOrDrawsTheWholeText) {
  const uint16_t id = ListSans();
  ASSERT_GT(id, 0) << kNoSans;
  TEStyleInfo info = Bind(id, 20);
  GPort port = nullptr;
  const Rect bounds{0, 0, 40, 200};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &bounds, 0), kNoErr);
  OSG_SetPort(port);
  TEHandle te = nullptr;
  ASSERT_EQ(TE_New(nullptr, &te, &info, nullptr), 0);
  ASSERT_EQ(TE_ReplaceSelection(te, u"Wig", 3, nullptr), 0);
  auto draw = [&] {
    OSG_EraseRect(&bounds);
    OSG_PenMode(kPenModeNotXor);
    Point start{0, 0};
    OSG_MoveTo(&start);
    const int status = TE_Draw(te, nullptr);
    OSG_PenMode(kPenModeCopy);
    return status;
  };
  auto pixels = [&] {
    PG_Surface* surface = PG_DCSurface(OSG_PortRecord(port)->dc);
    std::vector<PG_Color> all;
    for (int y = 0; y < bounds.bottom; ++y)
      for (int x = 0; x < bounds.right; ++x) all.push_back(PG_GetPixel(surface, x, y));
    return all;
  };
  ASSERT_EQ(draw(), 0);
  const std::vector<PG_Color> whole = pixels();
  ASSERT_NE(whole, std::vector<PG_Color>(whole.size(), whole[0])) << "nothing drawn";
  int failed = 0;
  RefuseEachInTurn([&](int n) {
    RefuseNth refuse(n);
    const int status = draw();
    refuse.Restore();
    if (status != 0) {
      EXPECT_EQ(status, kErrMemory);
      ++failed;
    } else {
      EXPECT_TRUE(pixels() == whole) << "a text drawn in part said it drew";
    }
  });
  EXPECT_GT(failed, 0);
  TE_Dispose(&te);
  OSG_RestorePort(port);
  OSG_DisposePort(port);
}

}  // namespace
