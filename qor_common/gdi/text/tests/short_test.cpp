// A text of one run on one line is kept short (one block): it must answer
// every query, draw, copy and store as the same text made long does, and
// every entry point that needs its nodes makes it long first.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qor_common/gdi/text/tests/tetestutil.h"
#include "qor_common/memory/tests/refuseone.h"

namespace {

using namespace tetest;

// Everything an element message carries, the text by value.
struct Message {
  // Draw and run messages fill each field but item, which stays 0; an item state message fills
  // only message and item. One list can therefore hold both kinds and be compared in order.
  int32_t message;
  std::u16string text;
  float x, y, ascent, descent;
  int32_t count, paraStyleId, kind, item;
  Handle style;
  bool selected;
  bool operator==(const Message& o) const {
    // Floats are compared by their bits, not with ==, so 0.0 and -0.0 count as different and a NaN
    // equals a NaN of the same bits. The short form has to give the very same numbers, not merely
    // close ones.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return message == o.message && text == o.text && same(x, o.x) && same(y, o.y) &&
           same(ascent, o.ascent) && same(descent, o.descent) && count == o.count &&
           paraStyleId == o.paraStyleId && kind == o.kind && item == o.item &&
           style == o.style && selected == o.selected;
  }
};
// Shared by Logger, which only appends, and the fixture. Whoever starts a draw or a walk has to
// clear it first, or messages from the previous text are compared as well.
std::vector<Message> gMessages;

// Keeps draw, run and item state messages in gMessages and answers true for them; any other
// message goes on to Recorder with its arguments unchanged.
bool Logger(TEHandle text, int32_t message, void* element, void* data) {
  if (message == kTEMsgDraw || message == kTEMsgVisitRun) {
    const auto* info = static_cast<const TERunInfo*>(element);
    // The paragraph mark's style is a block made for its one message.
    const Handle style = info->kind == kTEFragParagraphMark ? nullptr : info->style;
    // The text is copied by pointer and count, so it needs no terminator and the message stays
    // valid after the text it came from is changed or disposed.
    gMessages.push_back({message, std::u16string(info->text, info->count), info->origin.x,
                         info->origin.y, info->lineAscent, info->lineDescent, info->count,
                         info->paraStyleId, info->kind, 0, style, info->selected != 0});
    return true;
  }
  if (message == kTEMsgItemState) {
    // -1 marks an item state message that came without a handle. Otherwise the value is the first
    // four bytes of the item's data, so item data used in these tests must be at least that long.
    int32_t value = -1;
    if (element) std::memcpy(&value, SL_HandleData(static_cast<Handle>(element)), sizeof value);
    gMessages.push_back({message, u"", 0, 0, 0, 0, 0, 0, 0, value, nullptr, false});
    return true;
  }
  return Recorder(text, message, element, data);
}

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

class ShortTextTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // Installed after the base set-up, so that nothing the base installs replaces it.
    TE_SetDefaultElementProc(Logger);
  }
  void TearDown() override {
    // Tests that never call MakeBoth arrive here with a null longText_, so disposing must accept
    // null.
    TE_Dispose(&longText_);
    TextTest::TearDown();
  }

  // The text made by the one-step maker (short when it qualifies) into te,
  // and the same text made node by node (long) into longText_.
  void MakeBoth(const std::u16string& chars, const TEStyleInfo& info, int32_t lead) {
    // Both old texts go first, because tests call this repeatedly in loops.
    TE_Dispose(&te);
    TE_Dispose(&longText_);
    // Each form gets a data block of its own. Both makers take over the block they are given,
    // which is why neither a nor b is disposed here; one shared block would end up with two
    // owners.
    Handle a = lead ? Data(lead) : nullptr;
    ASSERT_EQ(TE_NewTextTakingData(nullptr, &info, a, chars.data(),
                                   static_cast<int32_t>(chars.size()), &te),
              0);
    // An empty text plus an appended paragraph avoids the one-step maker, so this form has its
    // nodes from the start and serves as the reference.
    ASSERT_EQ(TE_NewEmpty(nullptr, &longText_), 0);
    Handle para = nullptr;
    Handle b = lead ? Data(lead) : nullptr;
    ASSERT_EQ(TE_NewParagraphTakingData(&info, b, chars.data(),
                                        static_cast<int32_t>(chars.size()), &para),
              0);
    TE_AppendParagraph(longText_, para);
  }

  // Returns a copy of the messages, so a result can be kept and compared with later draws, which
  // clear gMessages again.
  std::vector<Message> Draw(TEHandle text) {
    gMessages.clear();
    EXPECT_EQ(TE_Draw(text, nullptr), 0);
    return gMessages;
  }
  std::vector<uint8_t> Write(TEHandle text, bool wide) {
    TempFile f;
    EXPECT_EQ(TE_WriteText(f.Open(kFileOpenWrite), text, wide), 0);
    return f.Bytes();
  }
  // TE_GetText hands over a new block, disposed here once copied. The length comes from len, not
  // from the size of the block.
  static std::u16string PlainText(TEHandle text) {
    Handle h = nullptr;
    int32_t len = -1;
    EXPECT_EQ(TE_GetText(text, &h, &len), 0);
    std::u16string s(static_cast<const char16_t*>(SL_HandleData(h)), static_cast<size_t>(len));
    SL_DisposeHandle(h);
    return s;
  }

  // Every query either form answers without changing, compared.
  void ExpectSameAnswers() {
    // Both texts must be at the same stage here, either both before TE_CalText or both after it.
    // The bounds are compared by bits in the record, which either form has.
    EXPECT_TRUE(SameBits(&TE_Record(te)->textBounds, &TE_Record(longText_)->textBounds,
                         sizeof(FloatBounds)));
    EXPECT_EQ(TE_IsLaidOut(te), TE_IsLaidOut(longText_));
    for (int32_t line : {1, 2}) {
      const float a = TE_GetLineOffset(te, line), b = TE_GetLineOffset(longText_, line);
      EXPECT_TRUE(SameBits(&a, &b, sizeof a)) << line;
    }
    const float ma = TE_GetFirstLineMetric(te), mb = TE_GetFirstLineMetric(longText_);
    EXPECT_TRUE(SameBits(&ma, &mb, sizeof ma));
    EXPECT_EQ(PlainText(te), PlainText(longText_));
    EXPECT_EQ(Draw(te), Draw(longText_));
    // Runs and items are gathered into one list per text, so their order is compared along with
    // their content.
    gMessages.clear();
    TE_VisitRuns(te, nullptr);
    TE_VisitItems(te, nullptr);
    const std::vector<Message> visited = gMessages;
    gMessages.clear();
    TE_VisitRuns(longText_, nullptr);
    TE_VisitItems(longText_, nullptr);
    EXPECT_EQ(visited, gMessages);
    // The style cases use exactly these three ids, so each text is asked about its own id and
    // about two it does not use.
    for (int32_t id : {1, 2, kTEMixedI32})
      EXPECT_EQ(TE_UsesParagraphStyle(te, id), TE_UsesParagraphStyle(longText_, id));
    TEStyleInfo sa{}, sb{};
    EXPECT_EQ(TE_GetStyle(te, &sa, true), TE_GetStyle(longText_, &sb, true));
    EXPECT_TRUE(TE_EqualStyleInfo(&sa, &sb));
    EXPECT_EQ(sa.tabStops, sb.tabStops);
    // The answer is one of three kinds: null, the shared mixed marker, or a block the caller owns.
    // The two owned blocks are different handles, so the kind is compared first and then the size
    // and the first four bytes.
    Handle da = nullptr, db = nullptr;
    EXPECT_EQ(TE_GetSelectedItemData(te, &da), TE_GetSelectedItemData(longText_, &db));
    EXPECT_EQ(da == TE_MixedHandle(), db == TE_MixedHandle());
    EXPECT_EQ(da == nullptr, db == nullptr);
    if (da && db && da != TE_MixedHandle()) {
      EXPECT_EQ(SL_GetHandleSize(da), SL_GetHandleSize(db));
      EXPECT_TRUE(SameBits(SL_HandleData(da), SL_HandleData(db), 4));
    }
    // The mixed marker is shared and must not be disposed; a null handle may be passed on.
    if (da != TE_MixedHandle()) SL_DisposeHandle(da);
    if (db != TE_MixedHandle()) SL_DisposeHandle(db);
    EXPECT_EQ(Write(te, true), Write(longText_, true));
    EXPECT_EQ(Write(te, false), Write(longText_, false));
    // Asking left the text as it was.
    EXPECT_TRUE(TE_IsShort(te));
  }

  // The records made long against the long form's, node for node.
  void ExpectSameNodes() {
    // This changes te for good, so it must come after ExpectSameAnswers, which requires te to be
    // short still.
    ASSERT_EQ(TE_MakeLong(te), 0);
    EXPECT_FALSE(TE_IsShort(te));
    EXPECT_EQ(SL_GetHandleSize(te), SL_GetHandleSize(longText_));
    const Handle pa = TE_FirstParagraph(te), pb = TE_FirstParagraph(longText_);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(SL_GetHandleSize(pa), SL_GetHandleSize(pb));
    const TEParagraph a = *TE_Para(pa), b = *TE_Para(pb);
    EXPECT_EQ(a.header.type, b.header.type);
    EXPECT_EQ(a.header.paraFlags, b.header.paraFlags);
    EXPECT_EQ(a.header.alignment, b.header.alignment);
    // Links are checked against te's own nodes. Comparing them with those of longText_ could never
    // succeed, as each text has its own blocks.
    EXPECT_EQ(a.header.parent, te);
    EXPECT_EQ(a.header.next, nullptr);
    EXPECT_EQ(a.paraStyleId, b.paraStyleId);
    EXPECT_EQ(a.tabStops, nullptr);
    EXPECT_TRUE(SameBits(&a.bounds, &b.bounds, sizeof a.bounds));
    // Only presence is compared, because each form owns a separate data block.
    EXPECT_EQ(a.leadData == nullptr, b.leadData == nullptr);
    const Handle ra = a.firstElement, rb = b.firstElement;
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(SL_GetHandleSize(ra), SL_GetHandleSize(rb));
    EXPECT_EQ(TE_Node(ra)->parent, pa);
    EXPECT_EQ(TE_Node(ra)->next, nullptr);
    // The handles themselves must be equal: both forms refer to one shared style block, not to
    // equal copies.
    EXPECT_EQ(TE_RunNode(ra)->style, TE_RunNode(rb)->style);
    // These strings are built from the pointer alone, so the run made by widening must end its
    // text with a zero as well.
    EXPECT_EQ(std::u16string(TE_RunText(ra)), std::u16string(TE_RunText(rb)));
    int32_t na = 0, nb = 0;
    const TELine* la = TE_Lines(pa, &na);
    const TELine* lb = TE_Lines(pb, &nb);
    ASSERT_EQ(na, nb);
    // A text that is not laid out has no lines, and there is nothing more to compare.
    if (na == 0) return;
    ASSERT_EQ(na, 1);
    EXPECT_TRUE(SameBits(la, lb, sizeof(TELine)));
    // A segment names its run, and that differs between the texts. The link is checked on its own
    // and then cleared in both copies, so the bit comparison covers only the rest.
    TESegment sa = *TE_LineSegments(*la), sb = *TE_LineSegments(*lb);
    EXPECT_EQ(sa.node, ra);
    sa.node = sb.node = nullptr;
    EXPECT_TRUE(SameBits(&sa, &sb, sizeof sa));
  }

  // The reference text, owned by the fixture: MakeBoth replaces it and TearDown disposes it.
  TEHandle longText_ = nullptr;
};

struct StyleCase {
  const char* what;
  TEStyleInfo info;
};

// Other tests pick cases by index, so the order matters. The content walk test, for example, takes
// index 1 and expects "align 2" from its right alignment.
std::vector<StyleCase> StyleCases() {
  TextStyle spaced = Style(3, 14);
  spaced.charSpacing = -0.25f;
  TextStyle fixed = Style(1, 10);
  fixed.lineSpacing = 31;
  fixed.baselineShift = 2;
  return {
      {"the format's style", {1, Style(1, 10), nullptr, kTEAlignLeft}},
      {"a run style, right", {1, Style(3, 14), nullptr, kTEAlignRight}},
      {"negative spacing, centred", {2, spaced, nullptr, kTEAlignCentre}},
      {"fixed line spacing, mixed alignment", {1, fixed, nullptr, kTEMixedU16}},
      {"no format", {kTEMixedI32, Style(1, 12), nullptr, 0}},
  };
}

TEST_F(ShortTextTest, AShortTextAnswersDrawsAndStoresAsItsLongForm) {
  // These cover spaces at both ends and in the middle, characters outside ASCII, and a text of
  // exactly the greatest length that stays short. With five styles, six strings and two kinds of
  // lead data the loops make 60 pairs.
  const std::u16string chars[] = {u"M6", u"Nut M6", u" a  b ", u"12.5", u"\u00E9\u20AC",
                                  std::u16string(static_cast<size_t>(kTEShortMaxChars), u'x')};
  for (const StyleCase& sc : StyleCases()) {
    for (const std::u16string& s : chars) {
      for (int32_t lead : {0, 7}) {
        SCOPED_TRACE(::testing::Message() << sc.what << ", " << s.size() << " chars, lead " << lead);
        MakeBoth(s, sc.info, lead);
        ASSERT_TRUE(TE_IsShort(te));
        // One block: the record, the short part and the characters.
        EXPECT_EQ(SL_GetHandleSize(te),
                  kTEShortHeader + static_cast<int32_t>(s.size() * sizeof(char16_t)));
        ExpectSameAnswers();  // not laid out yet
        ASSERT_EQ(TE_CalText(te), 0);
        ASSERT_EQ(TE_CalText(longText_), 0);
        ExpectSameAnswers();
        // Laid out again (fonts changed): the same.
        ASSERT_EQ(TE_CalText(te), 0);
        ExpectSameAnswers();
        // Comes last for each pair, as it leaves te long. The draw after it runs without a new
        // TE_CalText, so widening has to carry the layout over.
        ExpectSameNodes();
        // A failed ASSERT inside a helper leaves only that helper, so the test has to stop itself
        // here.
        if (HasFatalFailure()) return;
        EXPECT_EQ(Draw(te), Draw(longText_));
      }
    }
  }
}

TEST_F(ShortTextTest, CopiesStayShortAndOwnTheirData) {
  MakeBoth(u"Bolt", StyleCases()[1].info, 7);
  ASSERT_EQ(TE_CalText(te), 0);
  ASSERT_EQ(TE_CalText(longText_), 0);
  const std::vector<Message> drawn = Draw(te);
  RefuseEachInTurn([&](int n) {
    // Taken before the copy, so that a refused copy which kept a reference to a shared style would
    // show as a higher count.
    const int32_t styles = TE_SharedStyleCount();
    TEHandle copy = nullptr;
    RefuseNth refuse(n);
    const int st = TE_Duplicate(te, &copy);
    // The refusal ends before any check, because drawing and writing need memory themselves.
    refuse.Restore();
    if (st != 0) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_EQ(copy, nullptr);
      EXPECT_EQ(TE_SharedStyleCount(), styles);
      return;
    }
    ASSERT_TRUE(TE_IsShort(copy));
    // The copy has a data block of its own; with a shared one, disposing the copy would take the
    // original's data away.
    EXPECT_NE(TE_ShortOf(copy)->leadData, TE_ShortOf(te)->leadData);
    EXPECT_EQ(Draw(copy), drawn);
    EXPECT_EQ(Write(copy, true), Write(longText_, true));
    TE_Dispose(&copy);
  });
  // The original outlives its copies whole.
  EXPECT_EQ(Draw(te), drawn);
}

TEST_F(ShortTextTest, RefusedWideningLeavesTheTextShortAndWhole) {
  // This first pair only supplies the expected drawing and bytes. Each round below builds its own,
  // since an earlier round may have widened or changed te.
  MakeBoth(u"Washer", StyleCases()[0].info, 7);
  ASSERT_EQ(TE_CalText(te), 0);
  const std::vector<Message> drawn = Draw(te);
  const std::vector<uint8_t> stored = Write(te, true);
  const char16_t more[] = u" 8";
  RefuseEachInTurn([&](int n) {
    MakeBoth(u"Washer", StyleCases()[0].info, 7);
    ASSERT_EQ(TE_CalText(te), 0);
    RefuseNth refuse(n);
    const int st = TE_InsertText(2, te, more, nullptr);
    refuse.Restore();
    if (st != 0) {
      EXPECT_EQ(st, kErrMemory);
      // A refusal after the widening can leave the text long, so only a text that is still short
      // is held to the earlier drawing and bytes.
      if (TE_IsShort(te)) {
        EXPECT_EQ(Draw(te), drawn);
        EXPECT_EQ(Write(te, true), stored);
      }
      return;
    }
    EXPECT_FALSE(TE_IsShort(te));
    EXPECT_EQ(PlainText(te), u"Washer 8");
  });
  // The widening's one allocation refused: the text stays short and whole.
  MakeBoth(u"Washer", StyleCases()[0].info, 7);
  ASSERT_EQ(TE_CalText(te), 0);
  {
    // The inner block ends the refusal, so the checks and the later widening have memory again.
    RefuseNth refuse(1);
    EXPECT_EQ(TE_MakeLong(te), kErrMemory);
  }
  EXPECT_TRUE(TE_IsShort(te));
  EXPECT_EQ(Draw(te), drawn);
  // Made long when memory allows.
  EXPECT_NE(TE_FirstParagraph(te), nullptr);
  EXPECT_FALSE(TE_IsShort(te));
  EXPECT_EQ(Draw(te), drawn);
}

// Every entry point that needs nodes makes the text long and then does
// what it does to the long form.
TEST_F(ShortTextTest, EntryPointsThatNeedNodesActAsOnTheLongForm) {
  const FloatPoint inside = {7.5f, 4};
  const struct {
    const char* what;
    // Each action runs once on te and once on longText_. It must return void for ASSERT to be
    // usable inside it, and a failure there ends only the action, so the loop checks for it
    // afterwards.
    std::function<void(TEHandle)> run;
  } cases[] = {
      {"insert at the end",
       [](TEHandle t) { ASSERT_EQ(TE_InsertText(3, t, u" x\r", nullptr), 0); }},
      {"type at the caret", [](TEHandle t) { ASSERT_EQ(TE_ReplaceSelection(t, u"ab", 2, nullptr), 0); }},
      {"hit test and type",
       [&](TEHandle t) {
         TEPosition pos{};
         ASSERT_EQ(TE_HitTest(&inside, &pos, t), 0);
         // The same position for both ends makes an empty selection, so the typing inserts there
         // and replaces nothing.
         TE_SetSelectionPositions(t, &pos, &pos);
         ASSERT_EQ(TE_ReplaceSelection(t, u"|", 1, nullptr), 0);
       }},
      {"move the caret and delete back",
       [](TEHandle t) {
         TE_MoveCaret(2, t, kTEMoveForward);
         TEPosition pos{};
         ASSERT_TRUE(TE_GetCaretPosition(t, &pos));
         ASSERT_EQ(TE_DeleteChars(t, &pos, 2, 1), 0);
       }},
      {"select a word and style it",
       [&](TEHandle t) {
         TE_SelectWord(t, &inside);
         TEStyleInfo big{0, Style(1, 20), nullptr, kTEAlignLeft};
         EXPECT_TRUE(TE_SetStyle(t, kTEMaskSize, &big));
       }},
      {"mark a selection",
       [](TEHandle t) {
         TEPosition a{}, b{};
         ASSERT_TRUE(TE_IndexToPosition(t, TE_FirstParagraph(t), 1, &a));
         ASSERT_TRUE(TE_IndexToPosition(t, TE_FirstParagraph(t), 3, &b));
         // The ends are passed backwards, index 3 before index 1, so a selection made from right
         // to left is covered.
         TE_SetSelectionPositions(t, &b, &a);
         ASSERT_EQ(TE_MarkSelection(t, 1), 0);
       }},
      {"an item state at the end",
       [](TEHandle t) {
         Handle d = Data(9);
         EXPECT_TRUE(TE_InsertItem(t, d));
         // TE_InsertItem leaves the caller its block, unlike the makers in MakeBoth, so it is
         // disposed here.
         SL_DisposeHandle(d);
       }},
      {"replace the run styles",
       [](TEHandle t) {
         EXPECT_EQ(TE_UpdateRuns(t, nullptr), 1);
       }},
      {"delete everything",
       [](TEHandle t) {
         TEPosition a{};
         ASSERT_TRUE(TE_IndexToPosition(t, TE_FirstParagraph(t), 0, &a));
         ASSERT_EQ(TE_DeleteChars(t, &a, 1, 4), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeBoth(u"Pin 4", StyleCases()[1].info, 7);
    ASSERT_EQ(TE_CalText(te), 0);
    ASSERT_EQ(TE_CalText(longText_), 0);
    // Without this the case would prove nothing: a text already long would pass every comparison
    // below.
    ASSERT_TRUE(TE_IsShort(te));
    c.run(te);
    c.run(longText_);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(TE_IsShort(te));
    // The actions change the content, so both are laid out again before drawings and carets are
    // compared.
    ASSERT_EQ(TE_CalText(te), 0);
    ASSERT_EQ(TE_CalText(longText_), 0);
    EXPECT_EQ(PlainText(te), PlainText(longText_));
    EXPECT_EQ(Draw(te), Draw(longText_));
    EXPECT_EQ(Write(te, true), Write(longText_, true));
    TEPosition ca{}, cb{};
    ASSERT_TRUE(TE_GetCaretPosition(te, &ca));
    ASSERT_TRUE(TE_GetCaretPosition(longText_, &cb));
    // Carets are compared by index and box, not as whole positions, since a position belongs to
    // the text it was made for.
    EXPECT_EQ(TE_PositionToIndex(&ca), TE_PositionToIndex(&cb));
    EXPECT_TRUE(SameBits(&ca.caretBox, &cb.caretBox, sizeof ca.caretBox));
  }
}

TEST_F(ShortTextTest, ATextThatDoesNotQualifyIsMadeLong) {
  const FloatBounds limited = {0, 0, 0, 200};
  const TabStop stop = {36, kTabLeft};
  // One character over the limit; the first test shows that a text of exactly the limit is still
  // short.
  const std::u16string tooLong(static_cast<size_t>(kTEShortMaxChars) + 1, u'x');
  // A float ends near 3.4e38, so at size 1e38 ten characters overflow once each is wider than
  // about 0.34 of the size.
  TextStyle huge = Style(1, 1e38f);  // its line is wider than a float holds
  const struct {
    const char* what;
    std::u16string chars;
    const FloatBounds* frame;
    bool tabs;
    TextStyle style;
    // True only for the overflowing line: its characters and style qualify when it is made, and
    // the width is found unusable only when TE_CalText measures it. The other cases are long from
    // the start.
    bool shortWhenMade;
  } cases[] = {
      {"a tab", u"a\tb", nullptr, false, Style(1, 10), false},
      {"a width limit", u"ab", &limited, false, Style(1, 10), false},
      {"tab stops of its own", u"ab", nullptr, true, Style(1, 10), false},
      {"no characters", u"", nullptr, false, Style(1, 10), false},
      {"more than the one-line path holds", tooLong, nullptr, false, Style(1, 10), false},
      {"a line of no finite width", u"aaaaaaaaaa", nullptr, false, huge, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEStyleInfo info{1, c.style, nullptr, kTEAlignLeft};
    if (c.tabs) ASSERT_EQ(SL_NewHandleFromBytes(sizeof stop, &info.tabStops, &stop), 0);
    TE_Dispose(&te);
    ASSERT_EQ(TE_NewTextTakingData(c.frame, &info, nullptr, c.chars.data(),
                                   static_cast<int32_t>(c.chars.size()), &te),
              0);
    // The tab stops remain the caller's and go before the text is used, so the text must not
    // depend on this handle. In the other cases it is null.
    SL_DisposeHandle(info.tabStops);
    EXPECT_EQ(TE_IsShort(te), c.shortWhenMade);
    // The status is printed with a failure but not required to be 0; what counts is that the text
    // is long afterwards and its characters are unchanged.
    const int st = TE_CalText(te);
    EXPECT_FALSE(TE_IsShort(te)) << st;
    EXPECT_NE(TE_FirstParagraph(te), nullptr);
    EXPECT_EQ(PlainText(te), c.chars);
  }
}

// A stored short text reads back long (reading makes nodes), writes the
// same bytes, and both forms store bit for bit.
TEST_F(ShortTextTest, AStoredShortTextReadsBackAndWritesTheSameBytes) {
  MakeBoth(u"Nut M6", StyleCases()[2].info, 7);
  ASSERT_EQ(TE_CalText(te), 0);
  const std::vector<uint8_t> bytes = Write(te, true);
  TempFile f;
  f.SetBytes(bytes);
  TEHandle read = nullptr;
  ASSERT_EQ(TE_ReadText(f.Open(kFileOpenRead), &read), 0);
  // Reading puts a text that qualifies straight into the short form, in a block of the same size
  // as the one that was stored.
  EXPECT_TRUE(TE_IsShort(read));
  EXPECT_EQ(SL_GetHandleSize(read), SL_GetHandleSize(te));
  ASSERT_EQ(TE_CalText(read), 0);
  EXPECT_EQ(Write(read, true), bytes);
  EXPECT_EQ(Draw(read), Draw(te));
  TE_Dispose(&read);
  // Out of memory it fails with nothing made, or reads it whole: long when
  // only the short block was refused.
  const std::vector<Message> drawn = Draw(te);
  int readLong = 0;
  RefuseEachInTurn([&](int n) {
    // Opened before the refusal starts, so only allocations made while reading are counted.
    FileRecord* in = f.Open(kFileOpenRead);
    RefuseNth refuse(n);
    const int st = TE_ReadText(in, &read);
    refuse.Restore();
    if (st != 0) {
      EXPECT_EQ(read, nullptr);
      return;
    }
    // Counts the rounds in which reading succeeded but gave a long text. Exactly one is expected
    // in all: the round that refuses the short block.
    readLong += TE_IsShort(read) ? 0 : 1;
    // The owner reads its item data into a block of its own, and answers
    // none when that block is refused: the text then has none.
    Handle lead = nullptr;
    TEContentVisitor v{};
    // A lambda without captures can reach lead only through the context pointer. The handle is
    // borrowed from the text, so it is not disposed here.
    v.paragraph = [](void* c, int32_t, uint16_t, Handle, Handle data) { *static_cast<Handle*>(c) = data; };
    TE_VisitContent(read, v, &lead);
    // With its item data refused, this text cannot match the stored bytes or the drawing, so the
    // round ends here.
    if (!lead) {
      TE_Dispose(&read);
      return;
    }
    ASSERT_EQ(TE_CalText(read), 0);
    EXPECT_EQ(Write(read, true), bytes);
    EXPECT_EQ(Draw(read), drawn);
    TE_Dispose(&read);
  });
  EXPECT_EQ(readLong, 1);
  // Two runs stay long.
  ASSERT_EQ(TE_MakeLong(te), 0);
  // The new characters come in another style and so form a second run. The pointer into the
  // temporary list is valid only until this statement ends, which is long enough for the call.
  ASSERT_EQ(TE_InsertText(2, te, u" x", &StyleCases()[1].info), 0);
  ASSERT_EQ(TE_CalText(te), 0);
  const std::vector<uint8_t> two = Write(te, true);
  f.SetBytes(two);
  ASSERT_EQ(TE_ReadText(f.Open(kFileOpenRead), &read), 0);
  EXPECT_FALSE(TE_IsShort(read));
  ASSERT_EQ(TE_CalText(read), 0);
  EXPECT_EQ(Write(read, true), two);
  TE_Dispose(&read);
}

// The content walk and the block walk of either form.
TEST_F(ShortTextTest, WalksOverContentAndBlocksAgree) {
  MakeBoth(u"Cap", StyleCases()[1].info, 7);
  struct Seen {
    std::vector<std::string> steps;
  };
  TEContentVisitor v{};
  v.paragraph = [](void* c, int32_t id, uint16_t align, Handle stops, Handle lead) {
    // Writes the data as its number, or "-" when there is none, so the steps compare by value
    // although each form has its own block.
    const std::string data = lead ? std::to_string(*static_cast<int32_t*>(SL_HandleData(lead))) : "-";
    static_cast<Seen*>(c)->steps.push_back("P" + std::to_string(id) + " align " + std::to_string(align) +
                                           (stops ? " tabs" : "") + " lead " + data);
  };
  v.run = [](void* c, const char16_t* text, int32_t count, Handle style) {
    static_cast<Seen*>(c)->steps.push_back("R" + std::string(text, text + count) + (style ? "S" : ""));
  };
  v.item = [](void* c, Handle) { static_cast<Seen*>(c)->steps.push_back("I"); };
  Seen a, b;
  TE_VisitContent(te, v, &a);
  TE_VisitContent(longText_, v, &b);
  EXPECT_EQ(a.steps, b.steps);
  // The exact steps are spelled out as well, since two walks that were wrong in the same way would
  // still agree with each other.
  EXPECT_EQ(a.steps, (std::vector<std::string>{"P1 align 2 lead 7", "RCapS"}));
  auto blocks = [](TEHandle t) {
    std::vector<Handle> out;
    TE_VisitBlocks(t, [](Handle h, void* c) { static_cast<std::vector<Handle>*>(c)->push_back(h); }, &out);
    return out;
  };
  // A short text is a single block, the text handle itself. The lead data is not visited in either
  // form: both texts carry the value 7, yet the counts are one and three.
  EXPECT_EQ(blocks(te), std::vector<Handle>{te});
  EXPECT_EQ(blocks(longText_).size(), 3u);  // the record, the paragraph, the run
  // Neither walk may widen the text; both have to work from the short block directly.
  EXPECT_TRUE(TE_IsShort(te));
}

}  // namespace
