// Tests of the byte format: golden records in both text forms, the reader's
// repairs, and records whose counts promise more than the file holds.
#include <fstream>
#include <iterator>
#include <limits>

#include "qor_common/gdi/text/tests/tetestutil.h"
#include "qor_common/memory/tests/refuseone.h"

using namespace tetest;

namespace {

std::vector<uint8_t> Fixture(const char* name) {
  std::ifstream f(std::string(QOR_TEST_DATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Big-endian byte builder for hand-made records.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& i32(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    return *this;
  }
  Bytes& i16(int16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& f32(float v) {
    int32_t i;
    std::memcpy(&i, &v, 4);
    return i32(i);
  }
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& frame() { return f32(0).f32(0).f32(0).f32(100); }
  // Paragraph header with no tab stops.
  Bytes& para(int32_t elements, int32_t id = 1) { return i32(32).i32(elements).i32(id).i16(1).i32(0); }
  Bytes& item0() { return i32(144).i32(0); }
  Bytes& run(char16_t c) { return i32(128).u8('U').i32(1).i16(static_cast<int16_t>(c)).u8(0); }
};

class PersistTest : public TextTest {
 protected:
  // The text of the golden records, built node by node.
  void BuildGolden() {
    FloatBounds frame = {0, 0, 0, 100};
    ASSERT_EQ(TE_NewEmpty(&frame, &te), 0);
    const TabStop stop = {50, kTabRight};
    TEStyleInfo info{};
    info.paraStyleId = 1;
    info.style = Style(1, 10);
    info.alignment = kTEAlignLeft;
    SL_NewHandleFromBytes(sizeof stop, &info.tabStops, &stop);
    Handle p1 = nullptr, p2 = nullptr, item = nullptr, run = nullptr, seven = Data(7);
    ASSERT_EQ(TE_NewParagraphWithContent(&info, nullptr, &p1), 0);
    SL_DisposeHandle(info.tabStops);
    TE_AppendParagraph(te, p1);
    TE_SetRunText(TE_FirstRun(p1), u"H\u00E9", 2);
    ASSERT_EQ(TE_NewItem(seven, &item), 0);
    TE_AppendElement(p1, item);
    TextStyle st = {3, 1, 12, kTEAutoLineSpacing, 0, 0, 5};
    ASSERT_EQ(TE_NewRun(u"x", 1, &st, &run), 0);
    TE_AppendElement(p1, run);
    info = TEStyleInfo{2, Style(3, 20), nullptr, kTEAlignCentre};
    ASSERT_EQ(TE_NewParagraphWithContent(&info, seven, &p2), 0);
    TE_AppendParagraph(te, p2);
    TE_SetRunText(TE_FirstRun(p2), u"\u20AC", 1);
    SL_DisposeHandle(seven);
  }
  std::vector<uint8_t> Write(bool wide) {
    TempFile f;
    EXPECT_EQ(TE_WriteText(f.Open(kFileOpenWrite), te, wide), 0);
    return f.Bytes();
  }
  int Read(const std::vector<uint8_t>& bytes, TEHandle* out) {
    TempFile f;
    f.SetBytes(bytes);
    return TE_ReadText(f.Open(kFileOpenRead), out);
  }
};

TEST_F(PersistTest, GoldenRecordsInBothForms) {
  BuildGolden();
  EXPECT_EQ(Write(true), Fixture("text_u.bin"));
  EXPECT_EQ(Write(false), Fixture("text_a.bin"));
  EXPECT_EQ(TE_WriteText(nullptr, te, true), kErrBadHandle);
}

TEST_F(PersistTest, GoldenRecordsReadBack) {
  for (const char* name : {"text_u.bin", "text_a.bin"}) {
    TE_Dispose(&te);
    ASSERT_EQ(Read(Fixture(name), &te), 0) << name;
    EXPECT_EQ(TE_Right(TE_FrameOf(TE_Record(te))), 100);
    ASSERT_EQ(ParagraphCount(), 2);
    EXPECT_EQ(Shape(Paragraph(0)), "IRIR");
    EXPECT_EQ(Shape(Paragraph(1)), "IR");
    EXPECT_EQ(TE_Para(Paragraph(1))->header.alignment, kTEAlignCentre);
    EXPECT_EQ(TE_TabStopCount(TE_Para(Paragraph(0))->tabStops), 1);
    EXPECT_EQ(Text(), u"H\u00E9x\r\u20AC");
    Handle styled = TE_Node(TE_Node(TE_FirstRun(Paragraph(0)))->next)->next;
    const TextStyle want = {3, 1, 12, kTEAutoLineSpacing, 0, 0, 5};
    EXPECT_TRUE(TE_CompareStyles(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(styled)->style)),
                                 &want, false));
    const Handle lead = TE_Para(Paragraph(1))->leadData;
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(lead)), 7);
    // Not laid out until the caller asks.
    EXPECT_EQ(TE_LineTable(Paragraph(0)), nullptr);
    ASSERT_EQ(TE_CalText(te), 0);
    EXPECT_EQ(Caret(), std::make_pair(0, 0));
    EXPECT_EQ(Write(name[5] == 'u'), Fixture(name));
  }
}

// The frame is stored bit for bit, whether the text keeps it in a block of
// its own or has none (no width limit).
TEST_F(PersistTest, FramesComeBackBitForBit) {
  const float minus0 = -0.0f;
  const struct {
    const char* what;
    FloatBounds frame;
    bool ownBlock;
  } cases[] = {
      {"no width limit", kTEDefaultFrame, false},
      {"a width limit", {0, 0, 0, 100}, true},
      {"every edge", {40, -3, 2, 100}, true},
      {"no width", {7, 5, 7, 5}, true},
      {"-0", {minus0, minus0, 0, kTENoWidthLimit}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    b.f32(c.frame.minY).f32(c.frame.minX).f32(c.frame.maxY).f32(c.frame.maxX).i32(1).para(2).item0().run(u'a');
    TEHandle read = nullptr;
    ASSERT_EQ(Read(b.b, &read), 0);
    EXPECT_EQ(TE_Record(read)->frame != nullptr, c.ownBlock);
    TE_Dispose(&te);
    te = read;
    EXPECT_EQ(Write(true), b.b);
  }
}

TEST_F(PersistTest, NarrowFormKeepsWhatCodePage1252Gives) {
  Make();
  Type(u"a\u03A9");  // omega is not in code page 1252
  TEHandle back = nullptr;
  ASSERT_EQ(Read(Write(false), &back), 0);
  std::swap(te, back);
  const std::u16string s = Text();
  std::swap(te, back);
  TE_Dispose(&back);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], u'a');
  EXPECT_NE(s[1], u'\u03A9');
}

TEST_F(PersistTest, ReaderRepairs) {
  // An empty run, a style flag of 0x07, a style id of 0, a paragraph that
  // starts with a run, adjacent items, items after the last run, an unknown
  // element and a run whose first byte is its style flag.
  Bytes b;
  b.frame().i32(3);
  b.i32(32).i32(6).i32(0).i16(1).i32(0);  // style id 0 becomes 1
  b.item0().item0();                      // the first of two adjacent items goes
  b.i32(128).u8('U').i32(0).u8(0x07).i16(4).i16(2).f32(9);
  b.i32(999);                             // unknown element: only its type
  b.i32(128).u8(0);                       // no text, no style
  b.item0();                              // after the last run: removed
  b.para(2).run(u'r').item0();            // starts with a run: dropped
  b.para(0);                              // no elements: no paragraph
  ASSERT_EQ(Read(b.b, &te), 0);
  ASSERT_EQ(ParagraphCount(), 1);
  Handle p = Paragraph(0);
  EXPECT_EQ(TE_Para(p)->paraStyleId, 1);
  EXPECT_EQ(Shape(p), "IRR");
  Handle r = TE_FirstRun(p);
  EXPECT_EQ(TE_RunText(r), nullptr);
  const TextStyle want = {4, 2, 9, 0, 0, 0, 0};
  EXPECT_TRUE(TE_CompareStyles(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(r)->style)), &want,
                               false));
  // A run without text writes a count of 0.
  const std::vector<uint8_t> out = Write(true);
  const std::vector<uint8_t> emptyRun = {0, 0, 0, 128, 'U', 0, 0, 0, 0, 0xFF};
  EXPECT_NE(std::search(out.begin(), out.end(), emptyRun.begin(), emptyRun.end()), out.end());
}

TEST_F(PersistTest, CountsBeyondTheDataAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"paragraph count", Bytes().frame().i32(0x7FFFFFFF).b, kErrEndOfData},
      {"negative paragraph count", Bytes().frame().i32(-5).b, kErrEndOfData},
      {"element count", Bytes().frame().i32(1).i32(32).i32(0x40000000).i32(1).i16(1).i32(0).b,
       kErrEndOfData},
      {"tab count", Bytes().frame().i32(1).i32(32).i32(2).i32(1).i16(1).i32(0x20000000).b,
       kErrEndOfData},
      {"run length",
       Bytes().frame().i32(1).i32(32).i32(2).i32(1).i16(1).i32(0).item0().i32(128).u8('U').i32(
           0x3FFFFFFF).b,
       kErrEndOfData},
      {"narrow run length",
       Bytes().frame().i32(1).i32(32).i32(2).i32(1).i16(1).i32(0).item0().i32(128).u8('A').i32(-2).b,
       kErrEndOfData},
      {"paragraph type", Bytes().frame().i32(1).i32(33).i32(1).b, kErrBadHandle},
      {"cut inside a style", Bytes().frame().i32(1).para(2).item0().i32(128).u8(0xFF).i16(1).b,
       kErrEndOfData},
  };
  for (const Case& c : cases) {
    TEHandle out = reinterpret_cast<TEHandle>(1);
    EXPECT_EQ(Read(c.bytes, &out), c.status) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  // Cut anywhere, the golden record fails cleanly.
  const std::vector<uint8_t> golden = Fixture("text_u.bin");
  for (size_t n = 0; n < golden.size(); ++n) {
    TEHandle out = nullptr;
    EXPECT_NE(Read(std::vector<uint8_t>(golden.begin(), golden.begin() + n), &out), 0) << n;
    EXPECT_EQ(out, nullptr);
  }
}

// Item data is read by the text's callback, which alone knows its length.
// Data the callback cannot read, or reads with no memory to keep it, fails
// the read: the text is never kept without its item data, nor read on out
// of step past data that nothing could read. So does an item of a kind no
// writer stores, whose data (if any) nothing knows the length of.
TEST_F(PersistTest, ItemDataThatCannotBeReadFailsTheRead) {
  // The test callback, refusing negative values as a callback refuses bytes
  // that hold no data of its kind.
  static const TEElementProc checking = [](TEHandle t, int32_t m, void* e, void* d) {
    if (m != kTEMsgReadData) return Recorder(t, m, e, d);
    int32_t v = 0;
    if (OS_ReadLongBE(static_cast<FileRecord*>(e), &v) || v < 0) return false;
    (void)SL_NewHandleFromBytes(4, static_cast<Handle*>(d), &v);
    return true;
  };
  // A paragraph whose leading item holds `v`, and a run.
  auto led = [](int32_t v) { return Bytes().frame().i32(1).para(2).i32(144).i32(1).i32(v).run(u'a').b; };
  struct Case {
    const char* what;
    TEElementProc proc;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"data read", checking, led(7), 0},
      {"data the callback refuses", checking, led(-1), kErrBadFile},
      {"data cut short after the last run", Recorder,
       Bytes().frame().i32(1).para(3).item0().run(u'a').i32(144).i32(1).i16(7).b, kErrBadFile},
      {"data and no callback", nullptr, led(7), kErrUnavailable},
      // No writer stores an item of another kind than 0 and 1.
      {"an item of kind 2", Recorder, Bytes().frame().i32(1).para(2).i32(144).i32(2).run(u'a').b,
       kErrBadFile},
      {"an item of kind -1", Recorder, Bytes().frame().i32(1).para(2).i32(144).i32(-1).run(u'a').b,
       kErrBadFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TE_SetDefaultElementProc(c.proc);
    TEHandle out = nullptr;
    const int st = Read(c.bytes, &out);
    TE_SetDefaultElementProc(Recorder);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(out != nullptr, c.status == 0);
    if (out) {
      std::swap(te, out);
      ASSERT_EQ(ParagraphCount(), 1);
      const Handle lead = TE_Para(Paragraph(0))->leadData;
      ASSERT_NE(lead, nullptr);
      EXPECT_EQ(*static_cast<int32_t*>(SL_HandleData(lead)), 7);
      std::swap(te, out);
    }
    TE_Dispose(&out);
  }
}

// Refused any one allocation, the golden record reads whole, its item data
// with it, or the read fails with kErrMemory and leaves nothing.
TEST_F(PersistTest, ReadsWholeOrFailsForWantOfMemory) {
  const std::vector<uint8_t> golden = Fixture("text_u.bin");
  int failures = 0;
  RefuseEachInTurn([&](int n) {
    TempFile f;
    f.SetBytes(golden);
    FileRecord* file = f.Open(kFileOpenRead);
    TEHandle out = nullptr;
    int st;
    {
      RefuseNth refuse(n);
      st = TE_ReadText(file, &out);
    }
    if (st != 0) {
      EXPECT_EQ(st, kErrMemory);
      EXPECT_EQ(out, nullptr);
      ++failures;
      return;
    }
    TE_Dispose(&te);
    te = out;
    EXPECT_EQ(Write(true), golden);
  });
  EXPECT_GE(failures, 1);
}

TEST_F(PersistTest, NonFiniteAndHugeRealsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A paragraph with a leading item and a run whose style holds `v` in the
  // field that `flag` names.
  auto styled = [](uint8_t flag, float v) {
    return Bytes().frame().i32(1).para(2).item0().i32(128).u8(flag).f32(v).b;
  };
  auto framed = [](float v) { return Bytes().f32(0).f32(v).f32(0).f32(100).i32(0).b; };
  auto tabbed = [](float v) {
    return Bytes().frame().i32(1).i32(32).i32(2).i32(1).i16(1).i32(1).f32(v).i16(0).item0()
        .run(u'x').b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {"frame NaN", framed(nan), kErrBadFile},
      {"frame infinity", framed(-inf), kErrBadFile},
      {"frame beyond any document", framed(3e9f), kErrBadFile},
      {"size NaN", styled(0x04, nan), kErrBadFile},
      {"size infinity", styled(0x04, inf), kErrBadFile},
      {"size huge", styled(0x04, 1e30f), kErrBadFile},
      {"line spacing NaN", styled(0x08, nan), kErrBadFile},
      {"line spacing huge", styled(0x08, -1e20f), kErrBadFile},
      {"baseline shift infinity", styled(0x10, -inf), kErrBadFile},
      {"character spacing NaN", styled(0x20, nan), kErrBadFile},
      {"character spacing beyond its bound", styled(0x20, -150), kErrBadFile},
      {"character spacing just past the mixed marker", styled(0x20, kTEMixedF32 - 1), kErrBadFile},
      {"tab stop NaN", tabbed(nan), kErrBadFile},
      {"tab stop infinity", tabbed(inf), kErrBadFile},
      // What real texts hold still reads.
      {"automatic line spacing", styled(0x08, kTEAutoLineSpacing), 0},
      {"mixed character spacing", Bytes{styled(0x20, kTEMixedF32)}.i32(0).b, 0},
      {"size 12", styled(0x04, 12), 0},
      {"frame without a width limit", framed(kTENoWidthLimit), 0},
      {"tab stop 50", tabbed(50), 0},
  };
  for (const Case& c : cases) {
    TEHandle out = nullptr;
    EXPECT_EQ(Read(c.bytes, &out), c.status) << c.what;
    EXPECT_EQ(out != nullptr, c.status == 0) << c.what;
    TE_Dispose(&out);
  }
}

// A run whose style holds the "mixed" marker in every field (as a style
// gathered over differing runs does) is written and read back unchanged.
TEST_F(PersistTest, MixedStyleFieldsSurviveTheRoundTrip) {
  BuildGolden();
  TextStyle mixed{};
  TE_SetMixedStyle(&mixed);
  Handle run = nullptr;
  ASSERT_EQ(TE_NewRun(u"m", 1, &mixed, &run), 0);
  TE_AppendElement(Paragraph(0), run);
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide);
    const std::vector<uint8_t> once = Write(wide);
    TEHandle back = nullptr;
    ASSERT_EQ(Read(once, &back), 0);
    std::swap(te, back);
    Handle last = TE_Para(Paragraph(0))->firstElement;
    while (TE_Next(last)) last = TE_Next(last);
    ASSERT_NE(TE_RunNode(last)->style, nullptr);
    EXPECT_TRUE(TE_CompareStyles(static_cast<TextStyle*>(SL_HandleData(TE_RunNode(last)->style)),
                                 &mixed, false));
    EXPECT_EQ(Write(wide), once);
    std::swap(te, back);
    TE_Dispose(&back);
  }
}

TEST_F(PersistTest, TabStopLists) {
  Handle none = nullptr;
  TempFile f;
  ASSERT_EQ(TE_WriteTabStops(nullptr, f.Open(kFileOpenWrite)), 0);
  EXPECT_EQ(f.Bytes(), std::vector<uint8_t>(4, 0));
  ASSERT_EQ(TE_ReadTabStops(f.Open(kFileOpenRead), &none), 0);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
