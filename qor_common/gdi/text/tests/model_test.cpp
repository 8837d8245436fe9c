// Tests of the node tree, style resolution and the walks.
#include "base/qorassert.h"
#include "qor_common/gdi/text/tests/tetestutil.h"
#include "qor_common/memory/tests/refuseone.h"

using namespace tetest;

namespace {

class ModelTest : public TextTest {};

TEST_F(ModelTest, StyleResolutionOverTextFormats) {
  TextStyle sizeOnly;
  TE_SetMixedStyle(&sizeOnly);
  sizeOnly.size = 14;
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof sizeOnly, &h, &sizeOnly), 0);
  TextStyle eff;
  ASSERT_TRUE(TE_ResolveStyle(h, &eff, 1));
  TextStyle want = Style(1, 10);
  want.size = 14;
  EXPECT_TRUE(TE_CompareStyles(&eff, &want, false));
  // A null run style resolves to the format unchanged; an unknown id with no
  // run style resolves to nothing.
  ASSERT_TRUE(TE_ResolveStyle(nullptr, &eff, 1));
  want = Style(1, 10);
  EXPECT_TRUE(TE_CompareStyles(&eff, &want, false));
  EXPECT_FALSE(TE_ResolveStyle(nullptr, &eff, 77));

  // Delta: equal to the base gives all don't-care and false.
  TextStyle delta;
  EXPECT_FALSE(TE_StyleDelta(&want, &delta, 1));
  TextStyle mixed;
  TE_SetMixedStyle(&mixed);
  EXPECT_TRUE(TE_CompareStyles(&delta, &mixed, false));
  TextStyle bigger = Style(1, 12);
  EXPECT_TRUE(TE_StyleDelta(&bigger, &delta, 1));
  EXPECT_EQ(delta.size, 12);
  EXPECT_EQ(delta.fontId, kTEMixedU16);

  // Without a hook the delta copies the whole style and resolution gives the
  // run's own style.
  TE_ParagraphStyleSlot = nullptr;
  EXPECT_TRUE(TE_StyleDelta(&want, &delta, 1));
  EXPECT_TRUE(TE_CompareStyles(&delta, &want, false));
  ASSERT_TRUE(TE_ResolveStyle(h, &eff, 1));
  EXPECT_TRUE(TE_CompareStyles(&eff, &sizeOnly, false));
  EXPECT_FALSE(TE_StyleDelta(nullptr, &delta, 1));
  SL_DisposeHandle(h);
}

// Kept resolved styles answer only for the lookup their count speaks for,
// and a moved count lets them go.
float gCountedSize = 20;
uint64_t gCount = 1;
bool CountedFormats(int32_t id, TextFormatEntry* out) {
  if (id != 5) return false;
  out->key = 5;
  out->style = Style(1, gCountedSize);
  return true;
}
uint64_t CountOfFormats() { return gCount; }

TEST_F(ModelTest, KeptStylesFollowTheFormatCount) {
  TE_SetFormatCountHook(CountedFormats, CountOfFormats);
  TE_ParagraphStyleSlot = CountedFormats;
  TextStyle eff;
  for (const float size : {20.0f, 31.0f}) {
    gCountedSize = size;
    ++gCount;
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(TE_ResolveStyle(nullptr, &eff, 5));
      EXPECT_EQ(eff.size, size);
      EXPECT_FALSE(TE_ResolveStyle(nullptr, &eff, 1));
    }
  }
  // Another lookup, the count unmoved: its own answers, not the kept ones.
  TE_ParagraphStyleSlot = Formats;
  EXPECT_FALSE(TE_ResolveStyle(nullptr, &eff, 5));
  ASSERT_TRUE(TE_ResolveStyle(nullptr, &eff, 1));
  EXPECT_EQ(eff.size, 10);
  TE_SetFormatCountHook(nullptr, nullptr);
}

// A run style's difference from its paragraph's base follows the format
// count as resolved styles do: a moved count, another paragraph style or
// another lookup gives the difference from the base now in force.
TEST_F(ModelTest, StyleDeltasFollowTheFormatCount) {
  TE_SetFormatCountHook(CountedFormats, CountOfFormats);
  TE_ParagraphStyleSlot = CountedFormats;
  const TextStyle full = Style(1, 31);
  TextStyle delta;
  gCountedSize = 20;
  ++gCount;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(TE_StyleDelta(&full, &delta, 5));
    EXPECT_EQ(delta.size, 31);
    EXPECT_EQ(delta.fontId, kTEMixedU16);
  }
  gCountedSize = 31;
  ++gCount;
  EXPECT_FALSE(TE_StyleDelta(&full, &delta, 5)) << "the base is the style now";
  EXPECT_EQ(delta.size, kTEMixedF32);
  // No base for id 1 here: the whole style is the delta.
  ASSERT_TRUE(TE_StyleDelta(&full, &delta, 1));
  EXPECT_TRUE(TE_CompareStyles(&delta, &full, false));
  // Another lookup, the count unmoved: its own base (size 10 for id 1).
  TE_ParagraphStyleSlot = Formats;
  ASSERT_TRUE(TE_StyleDelta(&full, &delta, 1));
  EXPECT_EQ(delta.size, 31);
  EXPECT_EQ(delta.fontId, kTEMixedU16);
  TE_SetFormatCountHook(nullptr, nullptr);
}

// The style shared last is handed out again without a search, counted: it
// stays while any run holds it and is a new block once it went.
TEST_F(ModelTest, TheStyleSharedLastIsCountedAndNeverOneThatWent) {
  const int32_t shared = TE_SharedStyleCount();
  const TextStyle a = Style(2, 13), b = Style(2, 17);
  Handle h1 = nullptr, h2 = nullptr, hb = nullptr, h3 = nullptr;
  ASSERT_EQ(TE_ShareStyle(&a, &h1), 0);
  ASSERT_EQ(TE_ShareStyle(&a, &h2), 0);
  EXPECT_EQ(h1, h2);
  ASSERT_EQ(TE_ShareStyle(&b, &hb), 0);
  ASSERT_EQ(TE_ShareStyle(&a, &h3), 0);
  EXPECT_EQ(h3, h1);
  EXPECT_EQ(TE_SharedStyleCount(), shared + 2);
  TE_ReleaseStyle(h1);
  TE_ReleaseStyle(h2);
  EXPECT_EQ(SL_GetHandleSize(h3), static_cast<int32_t>(sizeof(TextStyle))) << "one holder left";
  TE_ReleaseStyle(h3);
  EXPECT_EQ(TE_SharedStyleCount(), shared + 1);
  Handle again = nullptr;
  ASSERT_EQ(TE_ShareStyle(&a, &again), 0);
  EXPECT_NE(again, h1);
  EXPECT_EQ(std::memcmp(SL_HandleData(again), &a, sizeof a), 0);
  TE_ReleaseStyle(again);
  TE_ReleaseStyle(hb);
  EXPECT_EQ(TE_SharedStyleCount(), shared);
}

TEST_F(ModelTest, CompareStylesTolerantOnlyWithDontCare) {
  TextStyle a = Style(1, 10), b = Style(1, 10);
  b.size = kTEMixedF32;
  EXPECT_FALSE(TE_CompareStyles(&a, &b, false));
  EXPECT_TRUE(TE_CompareStyles(&a, &b, true));
  b.fontId = 2;
  EXPECT_FALSE(TE_CompareStyles(&a, &b, true));
  EXPECT_FALSE(TE_CompareStyles(&a, nullptr, true));
}

TEST_F(ModelTest, MapFontInStyleSkipsIdentityPairs) {
  const uint16_t pairs[] = {5, 5, 5, 7, 5, 9};
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof pairs, &h, pairs), 0);
  TextStyle s = Style(5, 10);
  EXPECT_TRUE(TE_MapFontInStyle(h, &s, 3));
  EXPECT_EQ(s.fontId, 7);
  s.fontId = 4;
  EXPECT_FALSE(TE_MapFontInStyle(h, &s, 3));
  // A count larger than the table reads only what is there.
  s.fontId = 5;
  EXPECT_TRUE(TE_MapFontInStyle(h, &s, 1000));
  SL_DisposeHandle(h);
}

TEST_F(ModelTest, NewTextHasItemAndUnstyledRunAndCaretAtStart) {
  Make();
  ASSERT_EQ(ParagraphCount(), 1);
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  // The info's style equals format 1: the run stores no style.
  EXPECT_EQ(TE_RunNode(TE_FirstRun(Paragraph(0)))->style, nullptr);
  EXPECT_EQ(TE_GetElementProc(te), Recorder);
  EXPECT_EQ(Caret(), std::make_pair(0, 0));
  EXPECT_NE(TE_LineTable(Paragraph(0)), nullptr);
  FloatBounds frame;
  ASSERT_EQ(TE_GetFrame(te, &frame), 0);
  EXPECT_EQ(TE_Right(frame), kTENoWidthLimit);
  // Without a resolvable style the text cannot be laid out: nothing is kept.
  TEHandle bad = nullptr;
  TE_ParagraphStyleSlot = nullptr;
  EXPECT_EQ(TE_New(nullptr, &bad, nullptr, nullptr), kErrBadHandle);
  EXPECT_EQ(bad, nullptr);
}

TEST_F(ModelTest, NormaliseMergesRunsAndDropsRepeatedItemState) {
  Make();
  Handle para = Paragraph(0);
  Handle red1 = Data(1), red2 = Data(1), r = nullptr, item = nullptr;
  // I(null) R"" + R"ab" I(red) R"cd" I(red) R"ef"
  ASSERT_EQ(TE_NewRun(u"ab", 2, nullptr, &r), 0);
  TE_AppendElement(para, r);
  ASSERT_EQ(TE_NewItem(red1, &item), 0);
  TE_AppendElement(para, item);
  ASSERT_EQ(TE_NewRun(u"cd", 2, nullptr, &r), 0);
  TE_AppendElement(para, r);
  ASSERT_EQ(TE_NewItem(red2, &item), 0);
  TE_AppendElement(para, item);
  ASSERT_EQ(TE_NewRun(u"ef", 2, nullptr, &r), 0);
  TE_AppendElement(para, r);
  EXPECT_EQ(TE_ParagraphLength(para), 6);
  EXPECT_TRUE(TE_NormaliseParagraph(te, para));
  EXPECT_EQ(Shape(para), "IRIR");
  EXPECT_EQ(TE_RunLength(TE_FirstRun(para)), 2);
  EXPECT_EQ(TE_ParagraphLength(para), 6);
  EXPECT_FALSE(TE_NormaliseParagraph(te, para));
  SL_DisposeHandle(red1);
  SL_DisposeHandle(red2);
}

TEST_F(ModelTest, RemoveEmptyParagraphsKeepsInnerOnesAndDisposesEmptyText) {
  Make();
  Type(u"\ra\r\r");
  ASSERT_EQ(ParagraphCount(), 4);
  EXPECT_TRUE(TE_RemoveEmptyParagraphs(&te));
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(ParagraphCount(), 2);  // the leading empty paragraph stays
  EXPECT_EQ(TE_ParagraphLength(Paragraph(1)), 1);

  Make();
  EXPECT_TRUE(TE_RemoveEmptyParagraphs(&te));
  EXPECT_EQ(te, nullptr);
}

TEST_F(ModelTest, UnplacedCaretIsMadeAtTheStartWhenFirstAskedFor) {
  // Built the way readers build texts: no caret is placed before or by layout.
  FloatBounds frame = {0, 0, 0, 0};
  ASSERT_EQ(TE_NewEmpty(&frame, &te), 0);
  TEStyleInfo info{};
  info.paraStyleId = 1;
  info.style = Style(1, 10);
  info.alignment = kTEAlignLeft;
  Handle para = nullptr;
  ASSERT_EQ(TE_NewParagraphWithContent(&info, nullptr, &para), 0);
  TE_AppendParagraph(te, para);
  ASSERT_EQ(TE_InsertText(3, te, u"abc", nullptr), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(TE_GetSelection(te), nullptr);
  EXPECT_FALSE(TE_HasSelection(te));
  TEHandle copy = nullptr;
  ASSERT_EQ(TE_Duplicate(te, &copy), 0);
  EXPECT_EQ(TE_GetSelection(copy), nullptr);
  TE_Dispose(&copy);
  // Asked for, the caret is where layout puts it, box included; typing and
  // laying out again keep it.
  TEPosition pos{};
  ASSERT_TRUE(TE_GetCaretPosition(te, &pos));
  EXPECT_EQ(pos.paragraph, para);
  EXPECT_EQ(TE_PositionToIndex(&pos), 0);
  EXPECT_GT(TE_Bottom(pos.caretBox) - TE_Top(pos.caretBox), 0);
  Type(u"X");
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(Text(), u"Xabc");
  EXPECT_EQ(Caret(), std::make_pair(0, 1));
  ASSERT_NE(TE_GetSelection(te), nullptr);
  // Selected and collapsed to the start, then laid out: the record says no
  // more than its absence would, and goes.
  TE_SelectWord(te, nullptr);
  TE_CollapseSelection(te, kTEMoveStartSide);
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(TE_GetSelection(te), nullptr);
  EXPECT_EQ(Caret(), std::make_pair(0, 0));
}

TEST_F(ModelTest, DuplicateIsDeepAndHasNoSelection) {
  Make(100);
  Handle blue = Data(7);
  ASSERT_EQ(TE_InsertText(5, te, u"one\rt", nullptr), 0);
  ASSERT_TRUE(TE_InsertItem(te, blue));
  ASSERT_EQ(TE_InsertText(3, te, u"wo ", nullptr), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  TE_SelectWord(te, nullptr);
  ASSERT_TRUE(TE_HasSelection(te));
  TEHandle copy = nullptr;
  ASSERT_EQ(TE_Duplicate(te, &copy), 0);
  ASSERT_NE(TE_GetSelection(copy), nullptr);
  EXPECT_EQ(TE_GetSelection(copy)->selState, 0);
  // Segments of the copy name the copy's own nodes.
  Handle p1 = TE_Para(TE_Record(copy)->firstParagraph)->header.next;
  TELine* line = TE_LineTable(p1);
  const TESegment* seg = TE_LineSegments(line[0]);
  for (int32_t i = 0; i < line[0].segmentCount; ++i) EXPECT_EQ(TE_Node(seg[i].node)->parent, p1);
  // Changing the copy leaves the original alone.
  TEHandle orig = te;
  te = copy;
  Type(u"X");
  EXPECT_EQ(Text(), u"Xone\rtwo ");  // no selection: typed at the start
  TE_Dispose(&te);
  te = orig;
  EXPECT_EQ(Text(), u"one\rtwo ");
  SL_DisposeHandle(blue);
  EXPECT_EQ(TE_Duplicate(nullptr, &copy), kErrBadHandle);
}

// A text without a width limit keeps no frame block; any other frame,
// kept bit for bit, is the text's own block and goes with it.
TEST_F(ModelTest, OnlyATextWithAFrameOfItsOwnKeepsABlockForIt) {
  const float minus0 = -0.0f;
  const struct {
    const char* what;
    bool given;
    FloatBounds frame;
    bool ownBlock;
    FloatBounds kept;
  } cases[] = {
      {"none", false, {}, false, kTEDefaultFrame},
      {"no width", true, {4, 7, 9, 7}, false, kTEDefaultFrame},
      {"the default", true, kTEDefaultFrame, false, kTEDefaultFrame},
      {"a width limit", true, {0, 0, 0, 200}, true, {0, 0, 0, 200}},
      {"a height and a left edge", true, {30, 5, -2, 200}, true, {30, 5, -2, 200}},
      {"-0 is not 0", true, {minus0, 0, 0, kTENoWidthLimit}, true, {minus0, 0, 0, kTENoWidthLimit}},
  };
  TEStyleInfo info{};
  info.paraStyleId = 1;
  info.style = Style(1, 10);
  info.alignment = kTEAlignLeft;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t handles = SL_CountHandlesInUse();
    TEHandle made = nullptr;
    ASSERT_EQ(TE_New(c.given ? &c.frame : nullptr, &made, &info, nullptr), 0);
    EXPECT_EQ(TE_Record(made)->frame != nullptr, c.ownBlock);
    FloatBounds f{};
    ASSERT_EQ(TE_GetFrame(made, &f), 0);
    EXPECT_EQ(std::memcmp(&f, &c.kept, sizeof f), 0);
    // The one-step maker keeps the same frame.
    TEHandle oneStep = nullptr;
    ASSERT_EQ(TE_NewTextTakingData(c.given ? &c.frame : nullptr, &info, nullptr, u"a", 1, &oneStep), 0);
    EXPECT_EQ(TE_Record(oneStep)->frame != nullptr, c.ownBlock);
    ASSERT_EQ(TE_GetFrame(oneStep, &f), 0);
    EXPECT_EQ(std::memcmp(&f, &c.kept, sizeof f), 0);
    TE_Dispose(&oneStep);
    // A copy has a block of its own, or none.
    RefuseEachInTurn([&](int n) {
      TEHandle copy = nullptr;
      RefuseNth refuse(n);
      const int st = TE_Duplicate(made, &copy);
      refuse.Restore();
      if (st != 0) {
        EXPECT_EQ(st, kErrMemory);
        EXPECT_EQ(copy, nullptr);
        return;
      }
      EXPECT_EQ(TE_Record(copy)->frame != nullptr, c.ownBlock);
      if (c.ownBlock) EXPECT_NE(TE_Record(copy)->frame, TE_Record(made)->frame);
      FloatBounds g{};
      ASSERT_EQ(TE_GetFrame(copy, &g), 0);
      EXPECT_EQ(std::memcmp(&g, &c.kept, sizeof g), 0);
      TE_Dispose(&copy);
    });
    TE_Dispose(&made);
    EXPECT_EQ(SL_CountHandlesInUse(), handles);
  }
  // Refused, a text with a frame of its own is not made at all.
  const FloatBounds limited = {0, 0, 0, 200};
  RefuseEachInTurn([&](int n) {
    const int32_t handles = SL_CountHandlesInUse();
    TEHandle made = nullptr;
    RefuseNth refuse(n);
    const int st = TE_NewEmpty(&limited, &made);
    refuse.Restore();
    if (st != 0) {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(SL_CountHandlesInUse(), handles);
      return;
    }
    ASSERT_NE(TE_Record(made)->frame, nullptr);
    TE_Dispose(&made);
  });
}

bool ProcA(TEHandle, int32_t, void*, void*) { return false; }
bool ProcB(TEHandle, int32_t, void*, void*) { return false; }

// The record names its procedure by an index: each text answers the one it
// was given, a copy keeps it, and a default set later changes only the
// texts made after.
TEST_F(ModelTest, EachTextKeepsTheElementProcedureItWasGiven) {
  const TEElementProc before = TE_GetDefaultElementProc();
  TEHandle a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(TE_NewEmpty(nullptr, &a), 0);
  EXPECT_EQ(TE_GetElementProc(a), before);
  TE_SetDefaultElementProc(ProcA);
  ASSERT_EQ(TE_NewEmpty(nullptr, &b), 0);
  TE_SetDefaultElementProc(before);
  EXPECT_EQ(TE_GetElementProc(a), before);
  EXPECT_EQ(TE_GetElementProc(b), ProcA);
  TE_SetElementProc(a, ProcB);
  TE_SetElementProc(b, nullptr);
  EXPECT_EQ(TE_GetElementProc(a), ProcB);
  EXPECT_EQ(TE_GetElementProc(b), nullptr);
  ASSERT_EQ(TE_Duplicate(a, &c), 0);
  EXPECT_EQ(TE_GetElementProc(c), ProcB);
  TE_SetElementProc(a, before);
  EXPECT_EQ(TE_GetElementProc(a), before);
  EXPECT_EQ(TE_GetElementProc(c), ProcB);
  EXPECT_EQ(TE_GetElementProc(nullptr), nullptr);
  TE_Dispose(&a);
  TE_Dispose(&b);
  TE_Dispose(&c);
}

TEST_F(ModelTest, WalksVisitRunsAndItemsAndUpdateReplacesStyles) {
  Make();
  Handle d = Data(3);
  ASSERT_EQ(TE_InsertText(2, te, u"ab", nullptr), 0);
  ASSERT_TRUE(TE_InsertItem(te, d));
  ASSERT_EQ(TE_InsertText(4, te, u"c\rde", nullptr), 0);
  gLog.clear();
  EXPECT_TRUE(TE_VisitItems(te, nullptr));
  // Items of kind 1: the one inserted and the next paragraph's leading one.
  EXPECT_EQ(gLog.size(), 2u);
  EXPECT_TRUE(TE_UsesParagraphStyle(te, 1));
  EXPECT_FALSE(TE_UsesParagraphStyle(te, 2));

  // An update callback that gives every run font 2 and moves paragraphs to
  // format 2.
  TE_SetElementProc(te, [](TEHandle, int32_t msg, void* element, void*) {
    if (msg != kTEMsgUpdateRun) return false;
    auto* info = static_cast<TERunInfo*>(element);
    TextStyle s = Style(2, 20);
    info->style = nullptr;
    SL_NewHandleFromBytes(sizeof s, &info->style, &s);
    info->paraStyleId = 2;
    return true;
  });
  // The engine frees each run's old style.
  EXPECT_EQ(TE_UpdateRuns(te, nullptr), 1);
  TE_SetElementProc(te, Recorder);
  EXPECT_TRUE(TE_UsesParagraphStyle(te, 2));
  const uint16_t pairs[] = {2, 4};
  Handle ph = nullptr;
  SL_NewHandleFromBytes(sizeof pairs, &ph, pairs);
  EXPECT_TRUE(TE_RemapFonts(te, ph, 1));
  Handle run = TE_FirstRun(Paragraph(1));
  EXPECT_EQ(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(run)->style))->fontId, 4);
  SL_DisposeHandle(ph);
  SL_DisposeHandle(d);
}

// A run keeps its characters in its own block: a run is one handle (two
// with a style), and setting its text from its own characters, or cutting
// it, keeps what it held.
TEST_F(ModelTest, RunTextLivesInTheRunsBlock) {
  const int32_t before = SL_CountHandlesInUse();
  Handle run = nullptr;
  ASSERT_EQ(TE_NewRun(u"Bolt M8", 7, nullptr, &run), 0);
  EXPECT_EQ(SL_CountHandlesInUse(), before + 1);
  EXPECT_EQ(std::u16string(TE_RunText(run), 7), u"Bolt M8");
  EXPECT_EQ(TE_RunText(run)[7], u'\0');
  ASSERT_EQ(TE_SetRunText(run, TE_RunText(run) + 5, 2), 0);
  EXPECT_EQ(TE_RunLength(run), 2);
  EXPECT_EQ(std::u16string(TE_RunText(run)), u"M8");
  ASSERT_EQ(TE_SetRunText(run, u"a much longer text than before", 30), 0);
  EXPECT_EQ(std::u16string(TE_RunText(run)), u"a much longer text than before");
  ASSERT_EQ(TE_SetRunText(run, nullptr, 0), 0);
  EXPECT_EQ(TE_RunText(run), nullptr);
  EXPECT_EQ(TE_RunLength(run), 0);
  EXPECT_EQ(SL_CountHandlesInUse(), before + 1);
  TE_FreeElement(nullptr, run);
  EXPECT_EQ(SL_CountHandlesInUse(), before);
}

// A text made as a drawing makes its texts (a paragraph made with its
// characters, then laid out) is three blocks: the text, its paragraph with
// its leading item and the line table, and the run with its characters. The paragraph's
// block holds its record and the table it has now, no more: laying it out
// again into fewer lines gives the room of the lines it lost back, as does a
// copy.
TEST_F(ModelTest, SimpleTextIsThreeBlocksAndItsParagraphHoldsNoSpareLines) {
  const int32_t before = SL_CountHandlesInUse();
  TEStyleInfo info{};
  info.paraStyleId = 1;
  info.style = Style(1, 10);
  info.alignment = kTEAlignLeft;
  const FloatBounds narrow = {0, 0, 0, 20};  // four characters a line
  ASSERT_EQ(TE_NewEmpty(&narrow, &te), 0);
  Handle para = nullptr;
  ASSERT_EQ(TE_NewParagraphWithText(&info, nullptr, u"ab cd ef gh", 11, &para), 0);
  TE_AppendParagraph(te, para);
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(SL_CountHandlesInUse(), before + 4)
      << "text, its frame (it has a width limit), paragraph (its item in it) and run";
  EXPECT_EQ(TE_GetSelection(te), nullptr);
  auto tableOf = [](Handle p, int32_t* lines, int32_t* segs) {
    *segs = 0;
    TELine* l = TE_Lines(p, lines);
    for (int32_t i = 0; i < *lines; ++i) *segs += l[i].segmentCount;
    return SL_GetHandleSize(p) - static_cast<int32_t>(sizeof(TEParagraph));
  };
  int32_t lines = 0, segs = 0;
  int32_t bytes = tableOf(para, &lines, &segs);
  ASSERT_EQ(lines, 4);
  EXPECT_EQ(bytes, TE_LineTableBytes(lines, segs));
  EXPECT_EQ(TE_LineTableSize(para), bytes);
  // Wide enough for one line: the block shrinks to one line's table.
  ASSERT_EQ(TE_StoreFrame(te, FloatBounds{0, 0, 0, 200}), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  bytes = tableOf(para, &lines, &segs);
  ASSERT_EQ(lines, 1);
  EXPECT_EQ(segs, 1) << "the run's (an item has none)";
  EXPECT_EQ(bytes, TE_LineTableBytes(1, 1));
  EXPECT_EQ(SL_GetHandleSize(TE_FirstRun(para)),
            static_cast<int32_t>(sizeof(TERun) + 12 * sizeof(char16_t)));
  TEHandle copy = nullptr;
  ASSERT_EQ(TE_Duplicate(te, &copy), 0);
  const Handle copied = TE_Record(copy)->firstParagraph;
  EXPECT_EQ(SL_GetHandleSize(copied), SL_GetHandleSize(para));
  TE_Dispose(&copy);
}

// Runs of equal styles hold one shared style, counted: freeing one run keeps
// it for the others, and changing one run's style (by the update walk, in
// place or by a new Handle, or by a font remap) never reaches another run.
TEST_F(ModelTest, EqualRunStylesAreSharedAndChangedApart) {
  const int32_t shared = TE_SharedStyleCount();
  const TextStyle big = Style(1, 30);
  Handle a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(TE_NewRun(u"a", 1, &big, &a), 0);
  ASSERT_EQ(TE_NewRun(u"b", 1, &big, &b), 0);
  ASSERT_EQ(TE_NewRun(u"c", 1, nullptr, &c), 0);
  EXPECT_EQ(TE_RunNode(a)->style, TE_RunNode(b)->style);
  EXPECT_EQ(TE_RunNode(c)->style, nullptr);
  EXPECT_EQ(TE_SharedStyleCount(), shared + 1);
  TE_FreeElement(nullptr, a);
  ASSERT_NE(TE_RunNode(b)->style, nullptr);
  EXPECT_EQ(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(b)->style))->size, 30);

  // A text whose two runs share b's style; the update walk changes one of
  // them in place.
  Make();
  ASSERT_EQ(TE_InsertText(2, te, u"xy", nullptr), 0);
  Handle first = TE_FirstRun(Paragraph(0));
  ASSERT_EQ(TE_SetRunStyle(first, &big), 0);
  Handle second = nullptr;
  ASSERT_EQ(TE_NewRun(u"z", 1, &big, &second), 0);
  TE_AppendElement(Paragraph(0), second);
  EXPECT_EQ(TE_RunNode(first)->style, TE_RunNode(b)->style);
  TE_SetElementProc(te, [](TEHandle, int32_t msg, void* element, void* data) {
    if (msg != kTEMsgUpdateRun) return false;
    auto* info = static_cast<TERunInfo*>(element);
    if (info->text && info->text[0] == u'z' && info->style)
      static_cast<TextStyle*>(SL_HandleData(info->style))->size = *static_cast<float*>(data);
    return true;
  });
  float size = 40;
  EXPECT_EQ(TE_UpdateRuns(te, &size), 1);
  TE_SetElementProc(te, Recorder);
  EXPECT_EQ(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(second)->style))->size, 40);
  EXPECT_EQ(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(first)->style))->size, 30);
  EXPECT_EQ(TE_RunNode(first)->style, TE_RunNode(b)->style);

  // A font remap of the text leaves the free-standing run b alone.
  const uint16_t pairs[] = {1, 4};
  Handle ph = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof pairs, &ph, pairs), 0);
  EXPECT_TRUE(TE_RemapFonts(te, ph, 1));
  EXPECT_EQ(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(first)->style))->fontId, 4);
  EXPECT_EQ(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(b)->style))->fontId, 1);
  SL_DisposeHandle(ph);
  TE_Dispose(&te);
  TE_FreeElement(nullptr, b);
  TE_FreeElement(nullptr, c);
  EXPECT_EQ(TE_SharedStyleCount(), shared) << "the last run of a style frees it";
}

// Releasing a style the shared table never gave out is a fault of the
// caller's: it is caught where asserts are on, and elsewhere the block (its
// owner's) is left alone rather than freed under that owner.
TEST_F(ModelTest, ReleasingAStyleTheTableDoesNotKnowLeavesItAlone) {
  const TextStyle mine = Style(2, 14);
  Handle h = nullptr;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof mine, &h, &mine), 0);
  const int32_t shared = TE_SharedStyleCount();
#if QOR_ASSERTS_ON
  EXPECT_DEATH(TE_ReleaseStyle(h), "invariant failed");
#else
  TE_ReleaseStyle(h);
#endif
  EXPECT_EQ(SL_GetHandleSize(h), static_cast<int32_t>(sizeof mine));
  EXPECT_EQ(static_cast<const TextStyle*>(SL_HandleData(h))->size, 14);
  EXPECT_EQ(TE_SharedStyleCount(), shared);
  SL_DisposeHandle(h);
}

// A paragraph made with its text is the paragraph made empty with the text
// inserted after, field for field; a paragraph break is refused.
TEST_F(ModelTest, ParagraphMadeWithTextEqualsTextInsertedAfter) {
  TEStyleInfo info{};
  info.paraStyleId = 1;
  info.style = Style(3, 14);  // differs from format 1: the run keeps a style
  info.alignment = kTEAlignCentre;
  Handle data = Data(5);
  Handle made = nullptr, empty = nullptr;
  ASSERT_EQ(TE_NewParagraphWithText(&info, data, u"Nut M6", 6, &made), 0);
  Make();
  ASSERT_EQ(TE_NewParagraphWithContent(&info, data, &empty), 0);
  TE_AppendParagraph(te, empty);
  ASSERT_EQ(TE_InsertText(6, te, u"Nut M6", &info), 0);
  const TEParagraph* a = TE_Para(made);
  const TEParagraph* b = TE_Para(empty);
  EXPECT_EQ(TE_ParagraphLength(made), TE_ParagraphLength(empty));
  EXPECT_EQ(a->paraStyleId, b->paraStyleId);
  EXPECT_EQ(a->header.alignment, b->header.alignment);
  const Handle ra = TE_FirstRun(made), rb = TE_FirstRun(empty);
  EXPECT_EQ(std::u16string(TE_RunText(ra)), std::u16string(TE_RunText(rb)));
  ASSERT_NE(TE_RunNode(ra)->style, nullptr);
  EXPECT_EQ(TE_RunNode(ra)->style, TE_RunNode(rb)->style) << "equal styles share one Handle";
  EXPECT_TRUE(TE_EqualItems(te, made, empty)) << "their leading items";
  TE_DisposeNode(nullptr, made);
  Handle broken = nullptr;
  EXPECT_EQ(TE_NewParagraphWithText(&info, data, u"a\rb", 3, &broken), kErrBadArg);
  EXPECT_EQ(broken, nullptr);
  // Taking the data, the item keeps the caller's very block; refused, the
  // block stays the caller's to free.
  Handle taken = nullptr;
  EXPECT_EQ(TE_NewParagraphTakingData(&info, data, u"a\rb", 3, &taken), kErrBadArg);
  EXPECT_EQ(taken, nullptr);
  ASSERT_EQ(TE_NewParagraphTakingData(&info, data, u"Nut M6", 6, &taken), 0);
  EXPECT_EQ(TE_Para(taken)->leadData, data);
  EXPECT_TRUE(TE_EqualItems(te, taken, empty));
  EXPECT_EQ(std::u16string(TE_RunText(TE_FirstRun(taken))), u"Nut M6");
  TE_DisposeNode(nullptr, taken);
}

// A text made with its paragraph in one step is the one made empty with
// the paragraph appended; each allocation it needs refused in turn leaves
// nothing made and the item data the caller's.
TEST_F(ModelTest, TextMadeWithItsParagraphInOneStep) {
  TEStyleInfo info{};
  info.paraStyleId = 2;
  info.style = Style(3, 14);  // differs from format 2: the run keeps a style
  info.alignment = kTEAlignRight;
  const TabStop stops[] = {{36, kTabLeft}};
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof stops, &info.tabStops, stops), 0);
  const FloatBounds frame = {0, 0, 0, 200};
  ASSERT_EQ(TE_NewEmpty(&frame, &te), 0);
  Handle stepwise = nullptr;
  Handle stepData = Data(7);
  ASSERT_EQ(TE_NewParagraphTakingData(&info, stepData, u"Nut M6", 6, &stepwise), 0);
  TE_AppendParagraph(te, stepwise);
  ASSERT_EQ(TE_CalText(te), 0);
  const int32_t handles = SL_CountHandlesInUse();
  RefuseEachInTurn([&](int n) {
    Handle data = Data(7);
    TEHandle made = reinterpret_cast<TEHandle>(0x1234);
    RefuseNth refuse(n);
    const int st = TE_NewTextTakingData(&frame, &info, data, u"Nut M6\0tail", 11, &made);
    refuse.Restore();
    if (st != 0) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_TRUE(RefuseNth::Reached());
      EXPECT_EQ(made, nullptr);
      SL_DisposeHandle(data);  // still the caller's: disposed once, by it
      EXPECT_EQ(SL_CountHandlesInUse(), handles);
      return;
    }
    const Handle para = TE_Record(made)->firstParagraph;
    ASSERT_NE(para, nullptr);
    const TEParagraph* p = TE_Para(para);
    const TEParagraph* q = TE_Para(stepwise);
    EXPECT_EQ(p->header.parent, made);
    EXPECT_EQ(p->header.next, nullptr);
    EXPECT_EQ(TE_ParagraphLength(para), 6);
    EXPECT_EQ(p->paraStyleId, q->paraStyleId);
    EXPECT_EQ(p->header.alignment, q->header.alignment);
    EXPECT_TRUE(TE_EqualTabStops(p->tabStops, q->tabStops));
    EXPECT_NE(p->tabStops, info.tabStops) << "the paragraph's own copy";
    EXPECT_EQ(p->leadData, data);
    const Handle run = TE_FirstRun(para);
    EXPECT_EQ(p->firstElement, run);
    EXPECT_EQ(TE_Node(run)->prev, nullptr);
    EXPECT_EQ(TE_Node(run)->parent, para);
    EXPECT_EQ(std::u16string(TE_RunText(run)), u"Nut M6");
    EXPECT_EQ(TE_RunNode(run)->style, TE_RunNode(TE_FirstRun(stepwise))->style);
    EXPECT_EQ(TE_GetElementProc(made), TE_GetElementProc(te));
    FloatBounds a, b;
    ASSERT_EQ(TE_GetFrame(made, &a), 0);
    ASSERT_EQ(TE_GetFrame(te, &b), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    ASSERT_EQ(TE_CalText(made), 0);
    EXPECT_EQ(std::memcmp(&TE_Record(made)->textBounds, &TE_Record(te)->textBounds, sizeof a), 0);
    TE_Dispose(&made);
    EXPECT_EQ(SL_CountHandlesInUse(), handles);
  });
  // A paragraph break is refused with nothing made.
  Handle data = Data(7);
  TEHandle broken = nullptr;
  EXPECT_EQ(TE_NewTextTakingData(&frame, &info, data, u"a\rb", 3, &broken), kErrBadArg);
  EXPECT_EQ(broken, nullptr);
  SL_DisposeHandle(data);
  SL_DisposeHandle(info.tabStops);
}

}  // namespace
