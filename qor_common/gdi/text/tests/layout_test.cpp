// Tests of line breaking, tabs, line heights, alignment and the walks over
// the laid-out text, with the fixed test font (5 points per character at
// size 10; lines of size 10 are 11 points high with the baseline at 8).
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "qor_common/gdi/text/tests/tetestutil.h"
#include "qor_common/memory/tests/refuseone.h"
#include "qor_common/strings/ostext.h"

using namespace tetest;

namespace {

class LayoutTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    STR_SetDecimal(u'.');
  }
  void TearDown() override {
    STR_RestoreDecimal();
    TextTest::TearDown();
  }
  int32_t LineCount(Handle para) {
    return TE_LineCount(TE_LineTable(para));
  }
  TELine& Line(Handle para, int32_t i) {
    return TE_LineTable(para)[i];
  }
  float LineTop(Handle para, int32_t i) { return TE_LineTop(TE_LineTable(para), i); }
  // Segment i of a line (runs only: an item has none).
  TESegment& Seg(Handle para, int32_t line, int32_t i) {
    EXPECT_LT(i, Line(para, line).segmentCount) << "no such segment";
    return TE_LineSegments(Line(para, line))[i];
  }
  // Right edge of the last segment of a line.
  float LastRight(Handle para, int32_t line) {
    return Seg(para, line, Line(para, line).segmentCount - 1).right;
  }
  void SetTabs(std::initializer_list<TabStop> stops) {
    TEStyleInfo info{};
    Handle h = nullptr;
    std::vector<TabStop> v(stops);
    SL_NewHandleFromBytes(static_cast<int32_t>(v.size() * sizeof(TabStop)), &h, v.data());
    info.tabStops = h;
    TE_SelectWord(te, nullptr);
    TE_SetStyle(te, kTEMaskTabStops, &info);
    SL_DisposeHandle(h);
    TE_CollapseSelection(te, kTEMoveTextEnd);
  }
};

TEST_F(LayoutTest, LongWordStandsAloneAndSpacesHang) {
  Make(30);
  Type(u"ab abcdefghij cd");
  Handle p = Paragraph(0);
  ASSERT_EQ(LineCount(p), 3);
  EXPECT_EQ(TE_LineCharCount(Line(p, 0)), 3);
  EXPECT_EQ(TE_LineCharCount(Line(p, 1)), 10);
  EXPECT_EQ(Line(p, 1).width, 50);  // wider than the frame
  EXPECT_EQ(TE_LineCharCount(Line(p, 2)), 3);
  EXPECT_EQ(LineTop(p, 2), 22);
}

TEST_F(LayoutTest, RightAndCentreAlignmentCountTrailingSpaces) {
  struct Case {
    uint16_t align;
    const char16_t* text;
    float firstLeft;
  } cases[] = {
      {kTEAlignRight, u"ab ", 15},   // 15 wide in 30: shifted by 15
      {kTEAlignRight, u"ab cd ", 0}, // exactly fills the frame
      {kTEAlignCentre, u"ab ", 7.5f},
      {kTEAlignLeft, u"ab ", 0},
  };
  for (const Case& c : cases) {
    Make(30, c.align);
    Type(c.text);
    EXPECT_EQ(Seg(Paragraph(0), 0, 0).left, c.firstLeft) << int(c.align);
  }
}

TEST_F(LayoutTest, TabStops) {
  // Default grid: the tab after "a" ends on the first multiple.
  Make();
  Type(u"a\tb");
  Handle p = Paragraph(0);
  EXPECT_FLOAT_EQ(Seg(p, 0, 2).left, kTEDefaultTabGrid);
  EXPECT_FALSE(TE_IsTabSegment(Seg(p, 0, 0)));
  EXPECT_TRUE(TE_IsTabSegment(Seg(p, 0, 1)));
  EXPECT_FALSE(TE_IsTabSegment(Seg(p, 0, 2)));
  // Tabs in a row are a segment each, and a tab is told from the text
  // around it by its character alone.
  Make();
  Type(u"\t\tx");
  p = Paragraph(0);
  ASSERT_EQ(Line(p, 0).segmentCount, 3);
  EXPECT_TRUE(TE_IsTabSegment(Seg(p, 0, 0)));
  EXPECT_TRUE(TE_IsTabSegment(Seg(p, 0, 1)));
  EXPECT_FALSE(TE_IsTabSegment(Seg(p, 0, 2)));

  // Right tab: text that fits ends on the stop; text wider than the distance
  // gives the tab no width.
  Make();
  SetTabs({{60, kTabRight}});
  Type(u"\tabc");
  EXPECT_EQ(LastRight(Paragraph(0), 0), 60);
  Make();
  SetTabs({{60, kTabRight}});
  Type(u"\tabcdefghijklm");
  EXPECT_EQ(Seg(Paragraph(0), 0, 0).right - Seg(Paragraph(0), 0, 0).left, 0);

  // Centre tab centres the following text on the stop.
  Make();
  SetTabs({{60, kTabCentre}});
  Type(u"\tabcd");
  EXPECT_EQ(LastRight(Paragraph(0), 0), 70);

  // Decimal tab puts the separator on the stop.
  Make();
  SetTabs({{50, kTabDecimal}});
  Type(u"\t12.5");
  EXPECT_EQ(Seg(Paragraph(0), 0, 1).left + 10, 50);

  // The third tab on a line uses at least the third stop.
  Make();
  SetTabs({{0, kTabLeft}, {5, kTabLeft}, {100, kTabLeft}});
  Type(u"\t\t\tx");
  EXPECT_EQ(LastRight(Paragraph(0), 0), 105);
}

// A line number counts the lines of every paragraph in turn; a number past
// the last line gives the last, one below 1 the first.
TEST_F(LayoutTest, LineOffsetsCountAcrossParagraphs) {
  Make(20);  // four characters a line
  Type(u"ab cd\rx\rab cd ef");
  std::vector<float> baselines;  // of every line, in order
  for (int32_t k = 0; k < 3; ++k) {
    Handle p = Paragraph(k);
    for (int32_t i = 0; i < LineCount(p); ++i)
      baselines.push_back(TE_Top(TE_Para(p)->bounds) + LineTop(p, i) +
                          Line(p, i).baselineOffset);
  }
  ASSERT_EQ(baselines.size(), 6u) << "lines 2, 1 and 3";
  for (int32_t n = 1; n <= 6; ++n)
    EXPECT_EQ(TE_GetLineOffset(te, n), baselines[static_cast<size_t>(n - 1)]) << n;
  EXPECT_EQ(TE_GetLineOffset(te, 0), baselines.front());
  EXPECT_EQ(TE_GetLineOffset(te, 7), baselines.back());
  EXPECT_EQ(TE_GetLineOffset(te, 0x7FFF), baselines.back());
  EXPECT_LT(baselines[1], baselines[2]);
}

TEST_F(LayoutTest, LineHeightsNeverShrinkWithinAParagraph) {
  Make(40);
  TEStyleInfo big{};
  big.paraStyleId = 1;
  big.style = Style(1, 24);
  big.alignment = kTEAlignLeft;
  TEStyleInfo small = big;
  small.style = Style(1, 10);
  ASSERT_EQ(TE_InsertText(3, te, u"XX ", &big), 0);
  ASSERT_EQ(TE_InsertText(8, te, u"aaaaaaaa", &small), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  Handle p = Paragraph(0);
  ASSERT_EQ(LineCount(p), 2);
  EXPECT_FLOAT_EQ(Line(p, 0).bottom, 25);
  EXPECT_FLOAT_EQ(Line(p, 1).bottom - LineTop(p, 1), 25);
  EXPECT_FLOAT_EQ(TE_GetFirstLineMetric(te), 25);
  EXPECT_FLOAT_EQ(TE_GetLineOffset(te, 1), 19.2f);
  EXPECT_FLOAT_EQ(TE_GetLineOffset(te, 0x7FFF), 25 + 19.2f);
}

TEST_F(LayoutTest, FixedLineSpacingSetsBaselineAndHeight) {
  Make();
  TEStyleInfo info{};
  info.paraStyleId = 1;
  info.style = Style(1, 10);
  info.style.lineSpacing = 20;
  info.alignment = kTEAlignLeft;
  Type(u"ab", &info);
  const TELine& line = Line(Paragraph(0), 0);
  EXPECT_EQ(line.baselineOffset, 20);
  EXPECT_EQ(line.bottom - LineTop(Paragraph(0), 0), 20);
}

TEST_F(LayoutTest, NoWidthLimitCentresOnWidestParagraph) {
  Make(0);
  TEStyleInfo centred{};
  centred.paraStyleId = 1;
  centred.style = Style(1, 10);
  centred.alignment = kTEAlignCentre;
  ASSERT_EQ(TE_InsertText(5, te, u"aaaa\r", nullptr), 0);
  ASSERT_EQ(TE_InsertText(2, te, u"aa", &centred), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(TE_Left(TE_Para(Paragraph(0))->bounds), 0);
  EXPECT_EQ(TE_Left(TE_Para(Paragraph(1))->bounds), 5);
  EXPECT_EQ(TE_Right(TE_Record(te)->textBounds), 20);
  // Laying out again moves nothing further.
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(TE_Left(TE_Para(Paragraph(1))->bounds), 5);
  EXPECT_EQ(Seg(Paragraph(1), 0, 0).left, 0);
  EXPECT_EQ(TE_Top(TE_Para(Paragraph(1))->bounds), 11);
}

TEST_F(LayoutTest, PlainTextHasBreaksAndTabsButNoOuterBreaks) {
  Make();
  Type(u"\ra\r\tb\r");
  EXPECT_EQ(Text(), u"a\r\tb");
  // Appending after existing text keeps what the Handle held.
  Handle h = nullptr;
  int32_t len = -1;
  ASSERT_EQ(TE_GetText(te, &h, &len), 0);
  ASSERT_EQ(TE_GetText(te, &h, &len), 0);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(SL_HandleData(h))), u"a\r\tba\r\tb");
  SL_DisposeHandle(h);
}

// Items take no room on a line: their states are drawn where the layout
// placed them among the runs, those after a line's last run at the end of
// that line, or at the start of the next one when the line ran past the
// width. A paragraph may end in a line of items alone, drawn as far right
// as its alignment puts an empty line.
TEST_F(LayoutTest, ItemStatesAreDrawnWhereTheyFallAmongTheLines) {
  struct Case {
    const char* name;
    uint16_t align;
    std::vector<const char16_t*> runs;  // an item (its value 2, 3, ...) between each two
    bool trailingItem;
    std::vector<std::tuple<int32_t, int32_t, std::u16string, float>> want;  // message, kind, text, x
  };
  using T = std::tuple<int32_t, int32_t, std::u16string, float>;
  const Case cases[] = {
      {"after the last run of a full line",
       kTEAlignLeft, {u"ab cd ", u"ef"}, false,
       {T{10, 1, u"", 0}, T{3, 1, u"ab cd ", 0}, T{10, 2, u"", 0}, T{3, 4, u"\u00B0", 30},
        T{3, 1, u"ef", 0}, T{3, 4, u"\u00B0", 10}, T{3, 2, u"\u00B6", 10}}},
      {"after a line past the width",
       kTEAlignLeft, {u"abcdefgh", u"ij"}, false,
       {T{10, 1, u"", 0}, T{3, 1, u"abcdefgh", 0}, T{3, 4, u"\u00B0", 40}, T{10, 2, u"", 0},
        T{3, 1, u"ij", 0}, T{3, 4, u"\u00B0", 10}, T{3, 2, u"\u00B6", 10}}},
      {"a centred line of an item alone",
       kTEAlignCentre, {u"abcdefgh"}, true,
       {T{10, 1, u"", 0}, T{3, 1, u"abcdefgh", -5}, T{3, 4, u"\u00B0", 35}, T{10, 2, u"", 0},
        T{3, 4, u"\u00B0", 15}, T{3, 2, u"\u00B6", 15}}},
      {"between runs of a line, the last run's line end",
       kTEAlignRight, {u"ab", u"c"}, true,
       {T{10, 1, u"", 0}, T{3, 1, u"ab", 15}, T{10, 2, u"", 0}, T{3, 1, u"c", 25},
        T{10, 3, u"", 0}, T{3, 4, u"\u00B0", 30}, T{3, 2, u"\u00B6", 30}}},
  };
  auto Length = [](const char16_t* s) {
    return static_cast<int32_t>(std::char_traits<char16_t>::length(s));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TE_Dispose(&te);
    const FloatBounds frame = {0, 0, 0, 30};
    ASSERT_EQ(TE_NewEmpty(&frame, &te), 0);
    TEStyleInfo info{};
    info.paraStyleId = 1;
    info.style = Style(1, 10);
    info.alignment = c.align;
    std::vector<Handle> data;
    for (int32_t v = 1; v <= 4; ++v) data.push_back(Data(v));
    Handle para = nullptr;
    ASSERT_EQ(TE_NewParagraphWithText(&info, data[0], c.runs[0], Length(c.runs[0]), &para), 0);
    TE_AppendParagraph(te, para);
    for (size_t i = 1; i <= c.runs.size(); ++i) {
      if (i == c.runs.size() && !c.trailingItem) break;
      Handle item = nullptr, run = nullptr;
      ASSERT_EQ(TE_NewItem(data[i], &item), 0);
      TE_AppendElement(para, item);
      if (i == c.runs.size()) break;
      ASSERT_EQ(TE_NewRun(c.runs[i], Length(c.runs[i]), nullptr, &run), 0);
      TE_AppendElement(para, run);
    }
    for (Handle h : data) SL_DisposeHandle(h);
    ASSERT_EQ(TE_CalText(te), 0);
    gLog.clear();
    TE_Draw(te, nullptr);
    std::vector<T> got;
    for (const Recorded& r : gLog) got.emplace_back(r.message, r.kind, r.text, r.x);
    EXPECT_EQ(got, c.want);
  }
}

// A selection marked across paragraphs is drawn marked in each of them (a
// tab among it too) until a paragraph is laid out again or the mark goes.
TEST_F(LayoutTest, MarkedSelectionAcrossParagraphsLastsUntilLaidOutOrUnmarked) {
  Make();
  Type(u"abc\rd\tef\rgh");
  Select(0, 2, 2, 1);
  auto marked = [&](TEHandle text) {
    gLog.clear();
    TE_Draw(text, nullptr);
    std::u16string out;
    for (const Recorded& r : gLog)
      if (r.selected) out += r.text + u"|";
    return out;
  };
  EXPECT_EQ(marked(te), u"c|d|\u2192|ef|g|");
  TEHandle copy = nullptr;
  ASSERT_EQ(TE_Duplicate(te, &copy), 0);
  TEPosition caret{}, anchor{};
  ASSERT_TRUE(TE_IndexToPosition(copy, TE_ParagraphAt(copy, 0), 2, &anchor));
  ASSERT_TRUE(TE_IndexToPosition(copy, TE_ParagraphAt(copy, 2), 1, &caret));
  TE_SetSelectionPositions(copy, &caret, &anchor);
  EXPECT_EQ(marked(copy), u"c|d|\u2192|ef|g|") << "the copy's marks";
  TE_Dispose(&copy);
  ASSERT_EQ(TE_RelayoutParagraph(te, Paragraph(1), nullptr), 0);
  EXPECT_EQ(marked(te), u"c|g|");
  ASSERT_EQ(TE_MarkSelection(te, 0), 0);
  EXPECT_EQ(marked(te), u"");
  ASSERT_EQ(TE_MarkSelection(te, 1), 0);
  EXPECT_EQ(marked(te), u"c|d|\u2192|ef|g|");
}

TEST_F(LayoutTest, DrawWalkSplitsSelectionAndMarksLinesAndParagraphs) {
  Make();
  Type(u"abc\rd\te");
  Select(0, 1, 0, 2);
  gLog.clear();
  TE_Draw(te, nullptr);
  std::vector<std::tuple<int32_t, int32_t, std::u16string, float, float, bool>> got;
  for (const Recorded& r : gLog) got.emplace_back(r.message, r.kind, r.text, r.x, r.y, r.selected);
  using T = std::tuple<int32_t, int32_t, std::u16string, float, float, bool>;
  const std::vector<T> want = {
      T{10, 0, u"", 0, 0, false},
      T{3, 1, u"a", 0, 8, false},
      T{3, 1, u"b", 5, 8, true},
      T{3, 1, u"c", 10, 8, false},
      T{3, 4, u"\u00B0", 15, 8, false},
      T{3, 2, u"\u00B6", 15, 8, false},
      T{10, 0, u"", 0, 0, false},
      T{3, 1, u"d", 0, 19, false},
      T{3, 3, u"\u2192", 5, 19, false},
      T{3, 1, u"e", kTEDefaultTabGrid, 19, false},
      T{3, 4, u"\u00B0", kTEDefaultTabGrid + 5, 19, false},
      T{3, 2, u"\u00B6", kTEDefaultTabGrid + 5, 19, false},
  };
  EXPECT_EQ(got, want);
}

// The paragraph mark comes in the default font with a style of its own:
// drawing it neither adds to the shared run styles nor takes from them.
TEST_F(LayoutTest, ParagraphMarkStyleStaysOutOfTheSharedStyles) {
  Make();
  Type(u"ab\rc");
  struct Seen {
    int32_t marks = 0, sharedAtMark = -1;
    uint16_t font = 0;
  };
  static Seen seen;
  seen = Seen{};
  TE_SetElementProc(te, [](TEHandle, int32_t message, void* element, void*) {
    auto* info = static_cast<TERunInfo*>(element);
    if (message != kTEMsgDraw || info->kind != kTEFragParagraphMark) return true;
    ++seen.marks;
    seen.sharedAtMark = TE_SharedStyleCount();
    if (info->style) seen.font = static_cast<const TextStyle*>(SL_HandleData(info->style))->fontId;
    return true;
  });
  const int32_t shared = TE_SharedStyleCount();
  TE_Draw(te, nullptr);
  EXPECT_EQ(seen.marks, 2);
  EXPECT_EQ(seen.font, DefaultId());
  EXPECT_EQ(seen.sharedAtMark, shared);
  EXPECT_EQ(TE_SharedStyleCount(), shared);
}

// A fragment its handler could not draw ends the walk, and the draw
// answers the handler's status (the port's font put back all the same); so
// does a paragraph mark whose style finds no memory.
TEST_F(LayoutTest, DrawAnswersTheFirstFragmentThatCouldNotBeDrawn) {
  Make();
  Type(u"ab\rcd");
  static int32_t fragments;
  static int32_t failAt;
  TE_SetElementProc(te, [](TEHandle, int32_t message, void* element, void*) {
    if (message != kTEMsgDraw) return true;
    auto* info = static_cast<TERunInfo*>(element);
    EXPECT_EQ(info->status, 0) << "a status left from the fragment before";
    if (++fragments == failAt) info->status = kErrGlyph;
    return true;
  });
  fragments = 0;
  failAt = 0;
  ASSERT_EQ(TE_Draw(te, nullptr), 0);
  const int32_t all = fragments;
  ASSERT_EQ(all, 6);  // per paragraph: text, line end, mark
  for (int32_t at = 1; at <= all; ++at) {
    SCOPED_TRACE(at);
    fragments = 0;
    failAt = at;
    gFont.id = 9;
    EXPECT_EQ(TE_Draw(te, nullptr), kErrGlyph);
    EXPECT_EQ(fragments, at) << "the walk went on after the failure";
    EXPECT_EQ(gFont.id, 9);
  }
  failAt = 0;
  int failed = 0;
  RefuseEachInTurn([&](int n) {
    fragments = 0;
    RefuseNth refuse(n);
    const int status = TE_Draw(te, nullptr);
    refuse.Restore();
    if (status != 0) {
      EXPECT_EQ(status, kErrMemory);
      ++failed;
    } else {
      EXPECT_EQ(fragments, all);
    }
  });
  EXPECT_GT(failed, 0);
  EXPECT_EQ(TE_Draw(nullptr, nullptr), kErrBadHandle);
}

TEST_F(LayoutTest, DefaultDrawingUsesTheFontAndKeepsThePortFont) {
  Make();
  Type(u"ab");
  TE_SetElementProc(te, nullptr);
  gFont.id = 9;
  gFont.size = 33;
  EXPECT_EQ(TE_Draw(te, nullptr), 0);
  ASSERT_EQ(gFont.drawn.size(), 1u);  // only text fragments are drawn
  EXPECT_EQ(gFont.drawn[0], u"ab");
  EXPECT_EQ(gFont.id, 9);
  EXPECT_EQ(gFont.size, 33);
}

// The default drawing answers what the font procs could not draw, and a
// fragment whose style cannot be resolved; the walk stops at it.
TEST_F(LayoutTest, DefaultDrawingAnswersAFragmentItCouldNotDraw) {
  Make();
  Type(u"ab\rcd");
  TE_SetElementProc(te, nullptr);
  const TEFontProcs saved = *TE_GetFontProcs();
  TEFontProcs failing = saved;
  failing.drawText = [](const char16_t* s, int32_t n) {
    gFont.drawn.emplace_back(s, n);
    return gFont.drawn.size() == 1 ? kErrGlyph : 0;
  };
  TE_SetFontProcs(&failing);
  gFont.id = 9;
  EXPECT_EQ(TE_Draw(te, nullptr), kErrGlyph);
  EXPECT_EQ(gFont.drawn, std::vector<std::u16string>{u"ab"}) << "the walk went on";
  EXPECT_EQ(gFont.id, 9);
  TE_SetFontProcs(&saved);
  gFont.drawn.clear();
  TE_Para(Paragraph(1))->paraStyleId = 99;  // no such format, and the runs keep no style
  EXPECT_EQ(TE_Draw(te, nullptr), kErrBadHandle);
  EXPECT_EQ(gFont.drawn, std::vector<std::u16string>{u"ab"});
}

// A paragraph of one line is laid out by a direct path when the text has no
// width limit; a limit far beyond the line takes the general path to the
// same line. Sizes and spacings whose advances are not exact in binary make
// a different order of sums show; every field must match to the bit.
TEST_F(LayoutTest, OneLinePathMatchesTheGeneralLayoutBitForBit) {
  struct Run {
    const char16_t* text;
    float size;
    float charSpacing;
    float lineSpacing;
  };
  // Runs of sizes that differ, so that each is a segment of its own.
  auto runsOf = [](int n) {
    std::vector<Run> runs;
    for (int i = 0; i < n; ++i)
      runs.push_back({i % 2 ? u"ab " : u"c1", 8.3f + 0.7f * i, 0, kTEAutoLineSpacing});
    return runs;
  };
  std::u16string longRun;
  for (int i = 0; i < 100; ++i) longRun += u"ab ";
  struct Case {
    const char* name;
    std::vector<Run> runs;
    bool item;  // a colour item before the second run
  } cases[] = {
      // Around what the direct path holds on the stack: 8 segments, 256
      // characters a run.
      {"eight segments", runsOf(7), true},
      {"nine segments", runsOf(9), false},
      {"a run of 300 characters", {{longRun.c_str(), 9.1f, 0.03f, kTEAutoLineSpacing}}, false},
      {"a run of 256 characters", {{longRun.c_str() + 44, 9.1f, 0.03f, kTEAutoLineSpacing}}, false},
      {"one word", {{u"Bolt", 10.3f, 0, kTEAutoLineSpacing}}, false},
      {"words and spaces", {{u"View B  of 3x M8", 9.7f, 0.07f, kTEAutoLineSpacing}}, false},
      {"negative spacing", {{u"A-A 12.5", 11.1f, -0.13f, kTEAutoLineSpacing}}, false},
      {"runs and an item",
       {{u"Nut ", 10.3f, 0, kTEAutoLineSpacing}, {u"M6 x 45", 23.9f, 0.01f, kTEAutoLineSpacing}},
       true},
      {"fixed line spacing",
       {{u"ab ", 7.3f, 0, 13.7f}, {u"cd", 10.9f, 0, kTEAutoLineSpacing}},
       false},
      {"a tab falls back", {{u"a\tb c", 10.3f, 0.2f, kTEAutoLineSpacing}}, false},
  };
  Handle red = Data(7);
  struct Laid {
    FloatBounds bounds;
    std::vector<TELine> lines;
    std::vector<TESegment> segs;
    std::vector<int32_t> types;  // of the segments' nodes (gone with the text)
  };
  auto layOut = [&](const Case& c, float width) {
    Make(width);
    for (size_t i = 0; i < c.runs.size(); ++i) {
      if (i == 1 && c.item) EXPECT_TRUE(TE_InsertItem(te, red));
      TEStyleInfo info{};
      info.paraStyleId = 1;
      info.style = Style(1, c.runs[i].size);
      info.style.charSpacing = c.runs[i].charSpacing;
      info.style.lineSpacing = c.runs[i].lineSpacing;
      info.alignment = kTEAlignLeft;
      const std::u16string text = c.runs[i].text;
      EXPECT_EQ(TE_InsertText(static_cast<int32_t>(text.size()), te, text.data(), &info), 0);
    }
    EXPECT_EQ(TE_CalText(te), 0);
    Laid out;
    Handle p = Paragraph(0);
    out.bounds = TE_Para(p)->bounds;
    for (int32_t i = 0; i < LineCount(p); ++i) {
      out.lines.push_back(Line(p, i));
      for (int32_t k = 0; k < Line(p, i).segmentCount; ++k) {
        out.segs.push_back(Seg(p, i, k));
        out.types.push_back(TE_NodeType(Seg(p, i, k).node));
      }
    }
    return out;
  };
  auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Laid direct = layOut(c, 0);
    const Laid general = layOut(c, 1e30f);
    EXPECT_TRUE(same(direct.bounds, general.bounds));
    ASSERT_EQ(direct.lines.size(), 1u);
    ASSERT_EQ(general.lines.size(), 1u);
    const TELine& a = direct.lines[0];
    const TELine& b = general.lines[0];
    EXPECT_TRUE(same(a.baselineOffset, b.baselineOffset));
    EXPECT_TRUE(same(a.bottom, b.bottom));
    EXPECT_TRUE(same(a.width, b.width));
    EXPECT_EQ(a.segmentCount, b.segmentCount);
    ASSERT_EQ(direct.segs.size(), general.segs.size());
    for (size_t k = 0; k < direct.segs.size(); ++k) {
      const TESegment& x = direct.segs[k];
      const TESegment& y = general.segs[k];
      EXPECT_EQ(direct.types[k], general.types[k]) << k;
      EXPECT_EQ(x.start, y.start) << k;
      EXPECT_EQ(x.end, y.end) << k;
      EXPECT_TRUE(same(x.left, y.left)) << k << ": " << x.left << " " << y.left;
      EXPECT_TRUE(same(x.right, y.right)) << k << ": " << x.right << " " << y.right;
    }
    EXPECT_GT(a.width, 0);
  }
  SL_DisposeHandle(red);
}

TEST_F(LayoutTest, LayoutFailsWithoutMeasuringAndWithoutStyle) {
  Make();
  Type(u"ab");
  const TEFontProcs saved = *TE_GetFontProcs();
  TEFontProcs failing = saved;
  failing.charAdvances = [](const char16_t*, int32_t, float, float*) { return kErrGlyph; };
  TE_SetFontProcs(&failing);
  EXPECT_EQ(TE_CalText(te), kErrGlyph);
  TEPosition caret;
  TE_GetCaretPosition(te, &caret);
  EXPECT_EQ(caret.node, nullptr);  // the caret is cleared on failure
  TE_SetFontProcs(&saved);
  TE_Para(Paragraph(0))->paraStyleId = 99;
  EXPECT_EQ(TE_CalText(te), kErrBadHandle);
  EXPECT_EQ(TE_CalText(nullptr), kErrBadHandle);
}

}  // namespace
