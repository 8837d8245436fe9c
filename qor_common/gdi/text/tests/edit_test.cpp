// Tests of positions, the selection and editing, with a model-based property
// test against a plain string.
#include <random>

#include "qor_common/gdi/text/tests/tetestutil.h"

using namespace tetest;

namespace {

class EditTest : public TextTest {};

TEST_F(EditTest, HitTestClampsToTheLine) {
  Make(40);
  Type(u"abcd efgh");  // two lines: "abcd " and "efgh"
  struct Case {
    float x, y;
    int32_t index;
  } cases[] = {
      {-50, 5, 0},    // left of the text: first segment, offset 0
      {500, 5, 5},    // right of the first line: its end
      {7.4f, 5, 1},   // nearer the boundary after "a"
      {7.6f, 5, 2},
      {12, 15, 7},    // second line
      {3, 500, 6},    // below the text: last line
  };
  for (const Case& c : cases) {
    FloatPoint pt = {c.x, c.y};
    TEPosition pos{};
    ASSERT_EQ(TE_HitTest(&pt, &pos, te), 0);
    EXPECT_EQ(TE_PositionToIndex(&pos), c.index) << c.x << "," << c.y;
  }
  // The caret box: 1.4 wide around the x, from ascent to descent.
  TEPosition pos{};
  ASSERT_TRUE(TE_IndexToPosition(te, Paragraph(0), 2, &pos));
  EXPECT_FLOAT_EQ(TE_Left(pos.caretBox), 10 - 0.7f);
  EXPECT_FLOAT_EQ(TE_Top(pos.caretBox), 0);
  EXPECT_FLOAT_EQ(TE_Bottom(pos.caretBox), 10);
}

TEST_F(EditTest, CaretMovement) {
  Make(40);
  Type(u"abcd efgh\rxy");
  TE_MoveCaret(1, te, kTEMoveTextStart);
  EXPECT_EQ(Caret(), std::make_pair(0, 0));
  TE_MoveCaret(1, te, kTEMoveBack);  // at the start already
  EXPECT_EQ(Caret(), std::make_pair(0, 0));
  TE_MoveCaret(1, te, kTEMoveTextEnd);
  EXPECT_EQ(Caret(), std::make_pair(1, 2));
  TE_MoveCaret(3, te, kTEMoveBack);  // back over the paragraph break
  EXPECT_EQ(Caret(), std::make_pair(0, 9));
  TE_MoveCaret(1, te, kTEMoveForward);
  EXPECT_EQ(Caret(), std::make_pair(1, 0));
  TE_MoveCaret(1, te, kTEMoveUp);  // to the second line of the first paragraph
  EXPECT_EQ(Caret(), std::make_pair(0, 5));
  TE_MoveCaret(1, te, kTEMoveLineEnd);
  EXPECT_EQ(Caret(), std::make_pair(0, 9));
  TE_MoveCaret(1, te, kTEMoveLineStart);
  EXPECT_EQ(Caret(), std::make_pair(0, 5));
  TE_MoveCaret(5, te, kTEMoveDown);
  EXPECT_EQ(Caret().first, 1);

  // With a selection, the first step collapses it.
  Select(0, 1, 0, 3);
  TE_MoveCaret(3, te, kTEMoveForward);
  EXPECT_FALSE(TE_HasSelection(te));
  EXPECT_EQ(Caret(), std::make_pair(0, 5));
  Select(0, 4, 0, 6);
  TE_CollapseSelection(te, kTEMoveStartSide);
  EXPECT_EQ(Caret(), std::make_pair(0, 4));
}

TEST_F(EditTest, SelectionOrderAndWords) {
  Make();
  Type(u"one two");
  Select(0, 6, 0, 2);  // anchor after the caret
  EXPECT_EQ(TE_GetSelection(te)->selState, -1);
  Select(0, 2, 0, 6);
  EXPECT_EQ(TE_GetSelection(te)->selState, 1);
  FloatPoint inTwo = {27, 5};
  TE_SelectWord(te, &inTwo);
  TEPosition a, c;
  TE_GetAnchorPosition(te, &a);
  TE_GetCaretPosition(te, &c);
  EXPECT_EQ(TE_PositionToIndex(&a), 4);
  EXPECT_EQ(TE_PositionToIndex(&c), 7);
  TE_SelectWord(te, nullptr);
  TE_GetAnchorPosition(te, &a);
  TE_GetCaretPosition(te, &c);
  EXPECT_EQ(TE_PositionToIndex(&a), 0);
  EXPECT_EQ(TE_PositionToIndex(&c), 7);

  // Japanese: a point between two characters selects both of them.
  Make();
  Type(u"\u65E5\u672C\u8A9E");
  FloatPoint between = {10, 5};
  TE_SelectWord(te, &between);
  TE_GetAnchorPosition(te, &a);
  TE_GetCaretPosition(te, &c);
  EXPECT_EQ(TE_PositionToIndex(&a), 1);
  EXPECT_EQ(TE_PositionToIndex(&c), 3);
}

TEST_F(EditTest, CarriageReturnAtStartMakesEmptyFirstParagraph) {
  Make();
  Type(u"abc");
  TE_MoveCaret(1, te, kTEMoveTextStart);
  Type(u"\r");
  ASSERT_EQ(ParagraphCount(), 2);
  EXPECT_EQ(TE_ParagraphLength(Paragraph(0)), 0);
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  EXPECT_EQ(TE_ParagraphLength(Paragraph(1)), 3);
  EXPECT_EQ(Caret(), std::make_pair(1, 0));
  EXPECT_EQ(Text(), u"abc");
}

TEST_F(EditTest, ReplacingThreeParagraphsWithOneBreakLeavesTwo) {
  Make();
  Type(u"aaa\rbbb\rccc");
  Select(0, 1, 2, 2);
  Type(u"X\rY");
  EXPECT_EQ(ParagraphCount(), 2);
  EXPECT_EQ(Text(), u"aX\rYc");
  EXPECT_EQ(Caret(), std::make_pair(1, 1));
}

TEST_F(EditTest, DeleteCharsBackwardMergesParagraphs) {
  Make();
  Type(u"ab\rcd");
  TEPosition pos;
  TE_GetCaretPosition(te, &pos);
  ASSERT_TRUE(TE_IndexToPosition(te, Paragraph(1), 0, &pos));
  ASSERT_EQ(TE_DeleteChars(te, &pos, 2, 1), 0);  // backspace at a paragraph start
  EXPECT_EQ(Text(), u"abcd");
  EXPECT_EQ(ParagraphCount(), 1);
  EXPECT_EQ(TE_PositionToIndex(&pos), 2);
  ASSERT_TRUE(TE_IndexToPosition(te, Paragraph(0), 0, &pos));
  EXPECT_EQ(TE_DeleteChars(te, &pos, 2, 1), 0);  // nothing before: nothing happens
  EXPECT_EQ(Text(), u"abcd");
  ASSERT_EQ(TE_DeleteChars(te, &pos, 1, 10), 0);  // forward past the end
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
}

TEST_F(EditTest, SetStyleAndGetStyle) {
  Make();
  Type(u"abcd");
  TEStyleInfo info{};
  info.style = Style(1, 14);
  Select(0, 0, 0, 2);
  EXPECT_TRUE(TE_SetStyle(te, kTEMaskSize, &info));
  TEStyleInfo got{};
  ASSERT_TRUE(TE_GetStyle(te, &got, true));
  EXPECT_EQ(got.style.size, 14);
  Select(0, 0, 0, 4);
  ASSERT_TRUE(TE_GetStyle(te, &got, true));
  EXPECT_EQ(got.style.size, kTEMixedF32);  // two sizes
  EXPECT_EQ(got.style.fontId, 1);          // one font
  EXPECT_EQ(got.paraStyleId, 1);
  // The caret shows the style of the character before it.
  Select(0, 1, 0, 1);
  ASSERT_TRUE(TE_GetStyle(te, &got, false));
  EXPECT_EQ(got.style.size, 14);

  // Back to the format's size: the runs lose their styles and merge.
  Select(0, 0, 0, 4);
  info.style.size = 10;
  EXPECT_TRUE(TE_SetStyle(te, kTEMaskSize, &info));
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  EXPECT_EQ(TE_RunNode(TE_FirstRun(Paragraph(0)))->style, nullptr);
  EXPECT_FALSE(TE_SetStyle(te, kTEMaskSize, &info));

  // A font without bold drops the bold bit.
  info.style.fontId = 2;
  info.style.face = 1;
  EXPECT_TRUE(TE_SetStyle(te, kTEMaskFont | kTEMaskFace, &info));
  ASSERT_TRUE(TE_GetStyle(te, &got, true));
  EXPECT_EQ(got.style.fontId, 2);
  EXPECT_EQ(got.style.face, 0);

  // Without a selection only paragraph attributes change.
  TE_CollapseSelection(te, kTEMoveEndSide);
  info.alignment = kTEAlignRight;
  EXPECT_FALSE(TE_SetStyle(te, kTEMaskSize, &info));
  EXPECT_TRUE(TE_SetStyle(te, kTEMaskAlignment, &info));
  EXPECT_EQ(TE_Para(Paragraph(0))->header.alignment, kTEAlignRight);
}

// Allocations that fail after n successes, for every n until one call runs
// through: styling a selection across runs and paragraphs must leave the
// text whole with its selection, whatever allocation fails.
int gAllocsLeft = -1;  // -1: never fail
void* CountedAlloc(size_t n) {
  if (gAllocsLeft == 0) return nullptr;
  if (gAllocsLeft > 0) --gAllocsLeft;
  return std::malloc(n);
}
void* CountedRealloc(void* p, size_t n) {
  if (gAllocsLeft == 0) return nullptr;
  if (gAllocsLeft > 0) --gAllocsLeft;
  return std::realloc(p, n);
}
void CountedFree(void* p) { std::free(p); }
const SL_Allocator kCountedAllocator = {CountedAlloc, CountedRealloc, CountedFree};

TEST_F(EditTest, SetStyleOutOfMemoryKeepsTheTextWhole) {
  const SL_Allocator* old = SL_SetAllocator(&kCountedAllocator);
  bool completed = false;
  for (int n = 0; n < 200 && !completed; ++n) {
    Make();
    Type(u"abcdef\rghijkl\rmnop");
    TEStyleInfo first{};
    first.style = Style(1, 14);
    Select(0, 1, 0, 3);
    ASSERT_TRUE(TE_SetStyle(te, kTEMaskSize, &first));  // a run of its own to cut through
    TEStyleInfo info{};
    info.style = Style(1, 18);
    info.alignment = kTEAlignRight;
    Select(0, 2, 2, 2);
    gAllocsLeft = n;
    const bool changed = TE_SetStyle(te, kTEMaskSize | kTEMaskAlignment, &info);
    completed = gAllocsLeft != 0;
    gAllocsLeft = -1;
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    EXPECT_EQ(Text(), u"abcdef\rghijkl\rmnop");
    const TESelection* t = TE_GetSelection(te);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->selState != 0, true);
    EXPECT_EQ(TE_PositionToIndex(&t->selStart), 2);
    for (int k = 0; k < 3; ++k) EXPECT_NE(TE_FirstRun(Paragraph(k)), nullptr) << "paragraph " << k;
    if (completed) {
      EXPECT_TRUE(changed);
      TEStyleInfo got{};
      ASSERT_TRUE(TE_GetStyle(te, &got, true));
      EXPECT_EQ(got.style.size, 18);
    }
  }
  SL_SetAllocator(old);
  EXPECT_TRUE(completed) << "the call never ran through";
}

TEST_F(EditTest, ItemsGovernRanges) {
  Make();
  Handle red = Data(1), blue = Data(2);
  ASSERT_EQ(TE_InsertText(2, te, u"ab", nullptr), 0);
  EXPECT_TRUE(TE_InsertItem(te, red));
  EXPECT_TRUE(TE_InsertItem(te, red));  // the end already carries red
  ASSERT_EQ(TE_InsertText(2, te, u"cd", nullptr), 0);
  EXPECT_EQ(Shape(Paragraph(0)), "IRIR");
  ASSERT_EQ(TE_CalText(te), 0);

  Handle got = nullptr;
  Select(0, 2, 0, 4);
  ASSERT_TRUE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(got)), 1);
  SL_DisposeHandle(got);
  Select(0, 1, 0, 3);
  EXPECT_FALSE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(got, TE_MixedHandle());

  // Blue over "bc": "a" keeps no colour, "d" stays red.
  ASSERT_EQ(TE_ReplaceSelectionWithItem(te, blue), 0);
  EXPECT_EQ(Text(), u"abcd");
  ASSERT_TRUE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(got)), 2);
  SL_DisposeHandle(got);
  Select(0, 3, 0, 4);
  ASSERT_TRUE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(got)), 1);
  SL_DisposeHandle(got);
  Select(0, 0, 0, 1);
  ASSERT_TRUE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(got, nullptr);

  // Deleting "bc" keeps "d" red.
  Select(0, 1, 0, 3);
  ASSERT_EQ(TE_DeleteSelection(te), 0);
  Select(0, 1, 0, 2);
  ASSERT_TRUE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(got)), 1);
  SL_DisposeHandle(got);

  // A new paragraph typed after red text starts red.
  TE_MoveCaret(1, te, kTEMoveTextEnd);
  Type(u"\re");
  Select(1, 0, 1, 1);
  ASSERT_TRUE(TE_GetSelectedItemData(te, &got));
  EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(got)), 1);
  SL_DisposeHandle(got);
  SL_DisposeHandle(red);
  SL_DisposeHandle(blue);
}

TEST_F(EditTest, NullAndEmptyArguments) {
  EXPECT_EQ(TE_ReplaceSelection(nullptr, u"a", 1, nullptr), kErrBadHandle);
  EXPECT_EQ(TE_InsertText(1, nullptr, u"a", nullptr), kErrBadHandle);
  Make();
  EXPECT_EQ(TE_InsertText(0, te, u"a", nullptr), kErrBadHandle);
  EXPECT_EQ(TE_InsertAndCal(0, u"a", te, nullptr), kErrBadHandle);
  FloatPoint pt = {0, 0};
  TEPosition pos;
  EXPECT_EQ(TE_HitTest(&pt, &pos, nullptr), kErrBadHandle);
  // Trailing NULs are dropped; InsertAndCal lays out after each part.
  ASSERT_EQ(TE_InsertAndCal(5, u"ab\rc\0", te, nullptr), 0);
  EXPECT_EQ(Text(), u"ab\rc");
  EXPECT_NE(TE_LineTable(Paragraph(1)), nullptr);
}

// Random insertions, deletions, restyles and item changes against a plain
// string: the text, the paragraph counts and the tree invariants must agree
// after every step.
TEST_F(EditTest, RandomEditsMatchAStringModel) {
  std::mt19937 rng(12345);
  Make(60);
  std::u16string model;
  Handle colours[3] = {Data(1), Data(2), nullptr};
  const char16_t alphabet[] = u"ab c\t1.2\r";
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Model offset of (paragraph, index).
  auto flat = [&](int32_t para, int32_t index) {
    size_t at = 0;
    for (int32_t k = 0; k < para; ++k) at = model.find(u'\r', at) + 1;
    return at + static_cast<size_t>(index);
  };
  auto placeOf = [&](size_t off, int32_t* para, int32_t* index) {
    *para = 0;
    size_t start = 0;
    for (size_t i = 0; i < off; ++i)
      if (model[i] == u'\r') {
        ++*para;
        start = i + 1;
      }
    *index = static_cast<int32_t>(off - start);
  };
  for (int step = 0; step < 400; ++step) {
    const size_t n = model.size();
    size_t a = n ? static_cast<size_t>(pick(static_cast<int>(n) + 1)) : 0;
    size_t b = n ? static_cast<size_t>(pick(static_cast<int>(n) + 1)) : 0;
    if (a > b) std::swap(a, b);
    int32_t pa, ia, pb, ib;
    placeOf(a, &pa, &ia);
    placeOf(b, &pb, &ib);
    Select(pa, ia, pb, ib);
    const int op = pick(4);
    if (op == 0 || op == 1) {
      std::u16string ins;
      for (int k = pick(5) + 1; k > 0; --k) ins += alphabet[pick(9)];
      TEStyleInfo info{};
      info.paraStyleId = 0;
      info.style = Style(1, pick(2) ? 10 : 12);
      info.alignment = kTEMixedU16;
      info.tabStops = TE_MixedHandle();
      Type(ins, &info);
      model.replace(a, b - a, ins);
    } else if (op == 2) {
      ASSERT_EQ(TE_DeleteSelection(te), 0);
      model.erase(a, b - a);
    } else if (pick(2)) {
      TEStyleInfo info{};
      info.style = Style(static_cast<uint16_t>(1 + pick(3)), 10.0f + pick(3));
      TE_SetStyle(te, kTEMaskFont | kTEMaskSize, &info);
    } else {
      ASSERT_EQ(TE_ReplaceSelectionWithItem(te, colours[pick(3)]), 0);
    }
    // The text.
    std::u16string want = model;
    while (!want.empty() && want.back() == u'\r') want.pop_back();
    size_t lead = 0;
    while (lead < want.size() && want[lead] == u'\r') ++lead;
    ASSERT_EQ(Text(), want.substr(lead)) << "step " << step;
    // Paragraphs, their counts and their shape.
    ASSERT_EQ(ParagraphCount(), static_cast<int32_t>(std::count(model.begin(), model.end(), u'\r')) + 1);
    for (int32_t k = 0; k < ParagraphCount(); ++k) {
      Handle p = Paragraph(k);
      int32_t sum = 0, runs = 0;
      for (Handle e = TE_Para(p)->firstElement; e; e = TE_Node(e)->next) {
        ASSERT_EQ(TE_Node(e)->parent, p);
        if (TE_NodeType(e) == kTENodeRun) {
          sum += TE_RunLength(e);
          ++runs;
        }
      }
      // The model's paragraph k: between its k-th and k+1-th CR.
      size_t from = 0;
      for (int32_t j = 0; j < k; ++j) from = model.find(u'\r', from) + 1;
      const size_t to = std::min(model.find(u'\r', from), model.size());
      ASSERT_EQ(sum, static_cast<int32_t>(to - from)) << "step " << step;
      ASSERT_EQ(TE_ParagraphLength(p), sum) << "step " << step;
      ASSERT_GE(runs, 1);
      ASSERT_NE(TE_LineTable(p), nullptr);
    }
    // The caret sits after the change.
    const auto caret = Caret();
    if (op <= 2) {
      const size_t expect = op == 2 ? a : flat(pa, ia) + (model.size() - n + (b - a));
      ASSERT_EQ(flat(caret.first, caret.second), expect) << "step " << step;
    }
  }
  for (Handle h : colours) SL_DisposeHandle(h);
}

}  // namespace

// Run text is NUL-terminated: inserted text ends at its first NUL, so the
// paragraph's count and the caret stay in step with what the run holds.
TEST_F(EditTest, InsertedTextEndsAtItsFirstNul) {
  Make();
  const char16_t s[] = {u'a', 0, u'b'};
  ASSERT_EQ(TE_ReplaceSelection(te, s, 3, nullptr), 0);
  EXPECT_EQ(TE_ParagraphLength(Paragraph(0)), 1);
  Type(u"cd");
  EXPECT_EQ(Text(), u"acd");
  ASSERT_EQ(TE_InsertText(3, te, s, nullptr), 0);
  EXPECT_EQ(TE_ParagraphLength(Paragraph(0)), 4);
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(Text(), u"acda");
}

namespace {

// What drawing the text sends, in order: "[v]" for an item state of value v
// ("[0]" for none), the characters of each text fragment, "|" for a
// paragraph mark.
std::string Drawn(TEHandle text) {
  gLog.clear();
  EXPECT_EQ(TE_Draw(text, nullptr), 0);
  std::string s;
  for (const Recorded& r : gLog) {
    if (r.message == kTEMsgItemState) {
      s += "[" + std::to_string(r.kind) + "]";
    } else if (r.kind == kTEFragText) {
      for (char16_t c : r.text) s += static_cast<char>(c);
    } else if (r.kind == kTEFragParagraphMark) {
      s += "|";
    }
  }
  return s;
}

int32_t LeadValue(Handle para) {
  const Handle data = TE_Para(para)->leadData;
  return data ? *static_cast<const int32_t*>(SL_HandleData(data)) : 0;
}

}  // namespace

// A paragraph keeps its leading item (the state its text starts in) in its
// record, and items between its runs as nodes. The state must follow the
// text across that line: a break makes the state at the caret the new
// paragraph's lead, a merge turns the second paragraph's lead into an item
// after the first one's text (gone when it says what the text before it
// says), an item given at a paragraph's start changes its lead, and a copy
// and the stored form keep every lead.
TEST_F(EditTest, LeadingItemFollowsItsTextThroughEdits) {
  Make();
  Handle red = Data(1), blue = Data(2);
  ASSERT_TRUE(TE_InsertItem(te, red));  // before any text: the lead itself
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  EXPECT_EQ(LeadValue(Paragraph(0)), 1);
  ASSERT_EQ(TE_InsertText(2, te, u"ab", nullptr), 0);
  ASSERT_TRUE(TE_InsertItem(te, blue));
  ASSERT_EQ(TE_InsertText(2, te, u"cd", nullptr), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  EXPECT_EQ(Shape(Paragraph(0)), "IRIR");
  EXPECT_EQ(Drawn(te), "[1]ab[2]cd|");

  // Broken between the runs: the blue item becomes the new paragraph's
  // lead (a paragraph more, an item block fewer).
  Select(0, 2, 0, 2);
  const int32_t handles = SL_CountHandlesInUse();  // the selection's record made
  Type(u"\r");
  EXPECT_EQ(Drawn(te), "[1]ab|[2]cd|");
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  EXPECT_EQ(Shape(Paragraph(1)), "IR");
  EXPECT_EQ(LeadValue(Paragraph(1)), 2);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);

  // A copy and the stored form, read back, draw the same.
  TEHandle copy = nullptr;
  ASSERT_EQ(TE_Duplicate(te, &copy), 0);
  EXPECT_EQ(Drawn(copy), "[1]ab|[2]cd|");
  EXPECT_NE(TE_Para(TE_Record(copy)->firstParagraph)->leadData, TE_Para(Paragraph(0))->leadData)
      << "the copy's own data";
  TE_Dispose(&copy);
  TempFile f;
  ASSERT_EQ(TE_WriteText(f.Open(kFileOpenWrite), te, true), 0);
  const std::vector<uint8_t> stored = f.Bytes();
  TEHandle back = nullptr;
  ASSERT_EQ(TE_ReadText(f.Open(kFileOpenRead), &back), 0);
  ASSERT_EQ(TE_CalText(back), 0);
  EXPECT_EQ(Drawn(back), "[1]ab|[2]cd|");
  EXPECT_EQ(Shape(TE_Record(back)->firstParagraph), "IR");
  ASSERT_EQ(TE_WriteText(f.Open(kFileOpenWrite), back, true), 0);
  EXPECT_EQ(f.Bytes(), stored);
  TE_Dispose(&back);

  // Joined again: the second lead is an item between the texts.
  Select(0, 2, 1, 0);
  ASSERT_EQ(TE_DeleteSelection(te), 0);
  EXPECT_EQ(Drawn(te), "[1]ab[2]cd|");
  EXPECT_EQ(Shape(Paragraph(0)), "IRIR");
  EXPECT_EQ(SL_CountHandlesInUse(), handles);

  // Blue given to "ab" at the start: the lead turns blue, and the item
  // after it, saying the same, goes.
  Select(0, 0, 0, 2);
  ASSERT_EQ(TE_ReplaceSelectionWithItem(te, blue), 0);
  EXPECT_EQ(Drawn(te), "[2]abcd|");
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  EXPECT_EQ(LeadValue(Paragraph(0)), 2);

  // A break and a join where both paragraphs start blue: no item is left.
  Select(0, 2, 0, 2);
  Type(u"\r");
  EXPECT_EQ(Drawn(te), "[2]ab|[2]cd|");
  Select(0, 2, 1, 0);
  ASSERT_EQ(TE_DeleteSelection(te), 0);
  EXPECT_EQ(Drawn(te), "[2]abcd|");
  EXPECT_EQ(Shape(Paragraph(0)), "IR");
  SL_DisposeHandle(red);
  SL_DisposeHandle(blue);
}

// Joining two paragraphs makes an item of the second one's lead, first of
// all: out of memory for it, nothing is deleted. Whatever allocation fails,
// the text stays whole and nothing leaks; with every one, the join keeps
// each text's state.
TEST_F(EditTest, JoinOutOfMemoryKeepsTheTextWhole) {
  Handle red = Data(1);
  const SL_Allocator* old = SL_SetAllocator(&kCountedAllocator);
  bool completed = false;
  for (int n = 0; n < 100 && !completed; ++n) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    Make();
    Type(u"ab\rcd");
    Select(1, 0, 1, 2);
    ASSERT_EQ(TE_ReplaceSelectionWithItem(te, red), 0);
    ASSERT_EQ(LeadValue(Paragraph(1)), 1);
    Select(0, 1, 1, 1);
    gAllocsLeft = n;
    const int st = TE_DeleteSelection(te);
    completed = gAllocsLeft != 0;
    gAllocsLeft = -1;
    for (int32_t k = 0; k < ParagraphCount(); ++k)
      EXPECT_NE(TE_FirstRun(Paragraph(k)), nullptr) << "paragraph " << k;
    if (st != 0) {
      EXPECT_EQ(st, kErrMemory);
      if (n == 0) EXPECT_EQ(Text(), u"ab\rcd");
      continue;
    }
    EXPECT_EQ(Text(), u"ad");
    EXPECT_EQ(Drawn(te), "[0]a[1]d|");
  }
  SL_SetAllocator(old);
  EXPECT_TRUE(completed) << "the call never ran through";
  SL_DisposeHandle(red);
}
