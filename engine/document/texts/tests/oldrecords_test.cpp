// Records of older native files: view-port lists, the style scrap of styled
// text and stored font records, built byte by byte from their layouts, and
// every cut of them.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/document/texts/tests/texttest.h"

using namespace texttest;

namespace {

// Builds one old view-port record: a 4-byte size, a 288-byte name, three floats, two 16-bit
// extents, a zero word and the layer count at byte 312, together 316 bytes. Each layer adds 36: a
// 32-byte name and its flags. The size counts the whole record, so two layers give 388 and records
// can be laid end to end.
Bytes OldView(const std::string& name, float left, float top, float scale, int16_t w, int16_t h,
              std::vector<std::pair<std::string, uint32_t>> layers) {
  Bytes r;
  r.u32(316 + 36 * static_cast<uint32_t>(layers.size())).text(name, 288);
  r.f32(left).f32(top).f32(scale).u16(static_cast<uint16_t>(w)).u16(static_cast<uint16_t>(h)).u32(0);
  r.u32(static_cast<uint32_t>(layers.size()));
  for (auto& l : layers) r.text(l.first, 32).u32(l.second);
  return r;
}

std::u16string U(const char16_t* s) { return s; }

// The rectangle comes from the top left corner and the extents divided by the scale: maxX is 10 +
// 40 / 2 = 30 and minY is 50 - 20 / 2 = 40, because y runs upwards. The stored name moves to
// keyName, while name gets a running number.
TEST(OldViewList, RecordsBecomeNamedViewPortsWithTheirRectangleAndLayers) {
  Bytes block = OldView("Front", 10, 50, 2, 40, 20, {{"Layer A", 3}, {"B\x8a", 0x10}});
  block.append(OldView("Back", 0, 0, 1, 5, 5, {}));
  Handle list = nullptr;
  ASSERT_EQ(ConvertOldViewList(block.b.data(), static_cast<int32_t>(block.b.size()), &list), 0);
  // Each converted view port is a 280-byte header followed by 132 bytes per layer. The first has
  // two layers, the second none, so the block is 544 + 280 bytes.
  ASSERT_EQ(SL_GetHandleSize(list), 280 + 2 * 132 + 280);
  const uint8_t* p = static_cast<const uint8_t*>(SL_HandleData(list));
  ViewPortHeader h;
  std::memcpy(&h, p, sizeof(h));
  EXPECT_EQ(h.size, 280u + 2 * 132);
  EXPECT_EQ(U(h.name), u"qorvp_1");
  EXPECT_EQ(U(h.keyName), u"Front");
  EXPECT_FLOAT_EQ(h.rect.minX, 10);
  EXPECT_FLOAT_EQ(h.rect.minY, 40);
  EXPECT_FLOAT_EQ(h.rect.maxX, 30);
  EXPECT_FLOAT_EQ(h.rect.maxY, 50);
  ASSERT_EQ(h.layerCount, 2u);
  ViewPortLayer l;
  // The first layer follows the header directly; the second is 132 bytes further on.
  std::memcpy(&l, p + 280 + 132, sizeof(l));
  EXPECT_EQ(U(l.name), u"B\u00e4");  // Mac Roman 0x8A
  EXPECT_EQ(l.flags, 0x10u);
  // The second view port starts where the first one's size says it ends, at byte 544.
  std::memcpy(&h, p + 280 + 2 * 132, sizeof(h));
  EXPECT_EQ(U(h.name), u"qorvp_2");
  EXPECT_EQ(U(h.keyName), u"Back");
  SL_DisposeHandle(list);
}

TEST(OldViewList, CutAndLyingRecordsAreRefused) {
  const Bytes one = OldView("V", 0, 0, 1, 1, 1, {{"L", 1}});
  // The cuts start at 1 byte, because an empty block is a valid empty list, as the end of this
  // test shows.
  for (size_t n = 1; n < one.b.size(); ++n) {
    Handle list = nullptr;
    EXPECT_EQ(ConvertOldViewList(one.b.data(), static_cast<int32_t>(n), &list), kErrBadFile) << n;
    EXPECT_EQ(list, nullptr);
  }
  // Each case overwrites one 32-bit field of a good 352-byte record: the size at byte 0 or the
  // layer count at byte 312. The values sit just past a limit: 315 is one below the fixed part,
  // 353 one past the block, and a count of 2 would need 388 bytes.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {{"size 0", 0, 0},
               {"size below the fixed part", 0, 315},
               {"size past the block", 0, 316 + 36 + 1},
               {"more entries than the size holds", 312, 2},
               {"a huge entry count", 312, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    Bytes bad = one;
    // The fields are stored with the high byte first, so 353 is written as 00 00 01 61.
    for (int k = 0; k < 4; ++k) bad.b[c.at + k] = static_cast<uint8_t>(c.value >> (24 - 8 * k));
    Handle list = nullptr;
    EXPECT_EQ(ConvertOldViewList(bad.b.data(), static_cast<int32_t>(bad.b.size()), &list), kErrBadFile)
        << c.what;
    EXPECT_EQ(list, nullptr);
  }
  Handle list = nullptr;
  // No data at all is a success that leaves the list null, so callers must expect a null list
  // together with status 0.
  EXPECT_EQ(ConvertOldViewList(nullptr, 0, &list), 0);
  EXPECT_EQ(list, nullptr);
}

TEST(OldText, ShiftJisOnlyForFilesWithTheMarker) {
  const uint8_t sjis[] = {0x93, 0xfa, 0x96, 0x7b, 0};  // "日本"
  char16_t out[8];
  // The marker is program-wide state, not an argument. A test that sets it has to clear it again,
  // or later tests would read their Mac Roman bytes as Shift-JIS.
  OLD_SetShiftJisFile(true);
  ASSERT_EQ(OldTextToUnicode(sjis, 4, out, 8), 0);
  EXPECT_EQ(U(out), u"\u65e5\u672c");
  OLD_SetShiftJisFile(false);
  ASSERT_EQ(OldTextToUnicode(sjis, 4, out, 8), 0);
  // The four bytes that were two Japanese characters are now read one by one; 0x93 alone is an i
  // with a grave accent.
  EXPECT_EQ(out[0], u'\u00ec');  // the same bytes as Mac Roman
  char16_t mac[8];
  // The size passed here is in bytes, while OldTextToUnicode takes its room in characters.
  STR_MacRomanToWide(4, reinterpret_cast<const char*>(sjis), mac, sizeof(mac));
  EXPECT_EQ(U(out), U(mac));
  // A field without terminator stops at its end; a short buffer cuts.
  const uint8_t full[4] = {'a', 'b', 'c', 'd'};
  // Only 3 of the 4 bytes are offered and none of them is zero, so the length alone has to end the
  // text.
  ASSERT_EQ(OldTextToUnicode(full, 3, out, 8), 0);
  EXPECT_EQ(U(out), u"abc");
  // Room for 3 characters holds two and the terminator, so the result is cut to "ab" and still
  // ends properly.
  ASSERT_EQ(OldTextToUnicode(full, 4, out, 3), 0);
  EXPECT_EQ(U(out), u"ab");
}

// Texts written back as the older files store them, checked against the C
// library's converters.
TEST(OldText, WrittenAsShiftJisWhenJapaneseElseMacRoman) {
  // Gives the reference bytes for a text. The UTF-16 units are passed as raw memory and declared
  // little-endian, so this expects a little-endian machine.
  auto iconvTo = [](const char* to, const std::u16string& text) {
    iconv_t cd = iconv_open(to, "UTF-16LE");
    std::string out(text.size() * 4 + 4, '\0');
    // Without such a converter the result is "?", which matches none of the cases, so the test
    // fails instead of passing unchecked.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string("?");
    std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv moves op past what it wrote, so the distance from the start is the length of the
    // converted text.
    out.resize(static_cast<size_t>(op - out.data()));
    return out;
  };
  struct Case {
    std::u16string text;
    const char* charset;
  } cases[] = {{u"Gr\u00f6\u00dfe \u00e9t\u00e9 \u2022", "MACINTOSH"},
               {u"\u90e8\u54c1 A-1", "SHIFT_JIS"},
               {u"plain", "MACINTOSH"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    char out[64];
    // The writer picks the encoding from the text alone: the marker is off here, also for the
    // Japanese case. The returned length leaves out the terminator.
    const int32_t n = UnicodeToFileText(out, c.text.c_str(), sizeof(out));
    const std::string expected = iconvTo(c.charset, c.text);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), expected);
    // And read back the same way.
    OLD_SetShiftJisFile(std::string(c.charset) == "SHIFT_JIS");
    char16_t back[64];
    // Reading needs the marker set to match, since the bytes themselves do not tell which encoding
    // they are in.
    ASSERT_EQ(OldTextToUnicode(reinterpret_cast<const uint8_t*>(out), n, back, 64), 0);
    EXPECT_EQ(U(back), c.text);
    OLD_SetShiftJisFile(false);
  }
  char small[4];
  // Four bytes hold three characters and the zero byte. The count returned is that of the
  // characters that fitted, not of the whole text.
  EXPECT_EQ(UnicodeToFileText(small, u"abcdef", sizeof(small)), 3);
  EXPECT_STREQ(small, "abc");
}

// Builds a style scrap: a 16-bit run count, then 20 bytes per run with the offset, line height 12,
// ascent 9, font, face, a filler byte, size and three 16-bit colour parts. Line height, ascent and
// colour are fixed, so tests can look for them.
Bytes Scrap(std::vector<std::tuple<int32_t, int16_t, uint8_t, int16_t>> runs) {
  Bytes b;
  b.u16(static_cast<uint16_t>(runs.size()));
  for (auto& [offset, font, face, size] : runs)
    b.u32(static_cast<uint32_t>(offset)).u16(12).u16(9).u16(static_cast<uint16_t>(font)).u8(face).u8(0)
        .u16(static_cast<uint16_t>(size)).u16(0xFFFF).u16(0).u16(0x1234);
  return b;
}

// A scrap is used in two steps: CopyOldStyleRuns checks it against its length and copies it, then
// SwapOldStyleRuns turns the copy into machine order in place. The count and the runs are read
// only after the swap.
TEST(OldStyleScrap, CopiedAndSwappedIntoMachineOrder) {
  const Bytes s = Scrap({{0, 7, 1, 12}, {5, 3, 2, 9}});
  Handle table = nullptr;
  ASSERT_EQ(CopyOldStyleRuns(&table, s.b.data(), static_cast<int32_t>(s.b.size())), 0);
  // The count takes 2 bytes and the two runs 20 each.
  EXPECT_EQ(SL_GetHandleSize(table), 42);
  SwapOldStyleRuns(table);
  ASSERT_EQ(OldStyleRunCount(table), 2);
  OldStyleRun r{};
  // Runs are numbered from 0, so 1 is the second run and 2, asked for below, is already past the
  // end.
  ASSERT_TRUE(OldStyleRunAt(table, 1, &r));
  EXPECT_EQ(r.offset, 5);
  EXPECT_EQ(r.lineHeight, 12);
  EXPECT_EQ(r.ascent, 9);
  EXPECT_EQ(r.fontId, 3);
  EXPECT_EQ(r.face, 2);
  EXPECT_EQ(r.size, 9);
  EXPECT_EQ(r.rgb[0], 0xFFFF);
  EXPECT_EQ(r.rgb[2], 0x1234);
  EXPECT_FALSE(OldStyleRunAt(table, 2, &r));
  SL_DisposeHandle(table);
  // Every cut: below 3 bytes only the count; else refused when runs are missing.
  for (size_t n = 0; n < s.b.size(); ++n) {
    Handle t = nullptr;
    const int st = CopyOldStyleRuns(&t, s.b.data(), static_cast<int32_t>(n));
    // At 2 bytes the count field is complete and says two runs, but no run follows; the copy must
    // then hold a count of 0, not the stored 2.
    if (n < 3) {
      ASSERT_EQ(st, 0) << n;
      SwapOldStyleRuns(t);
      EXPECT_EQ(OldStyleRunCount(t), 0) << n;
    } else {
      // This covers 3 to 41 bytes, including 22, where the first run is whole: a scrap with some
      // of its runs missing is refused entirely.
      EXPECT_EQ(st, kErrBadFile) << n;
      EXPECT_EQ(t, nullptr);
    }
    SL_DisposeHandle(t);
  }
}

// Ties a text object to an old document: doc_ carries the font map and table_ the style runs. Both
// belong to the fixture and are freed in TearDown, so tests must not free them. Each of Map and
// Table fills one handle and is used at most once per test.
class OldStyledText : public TextObjectTest {
 protected:
  void SetUp() override {
    TextObjectTest::SetUp();
    // A zeroed document has a null font map, so TearDown can run even in tests that never call
    // Map.
    std::memset(&doc_, 0, sizeof(doc_));
  }
  void TearDown() override {
    SL_DisposeHandle(doc_.fontList);
    SL_DisposeHandle(table_);
    TextObjectTest::TearDown();
  }
  // Sets the document's font map, a flat array of pairs: the id stored in the file, then the
  // application's id. {7, 4, 3, 2} turns 7 into 4 and 3 into 2.
  void Map(std::vector<uint16_t> pairs) {
    ASSERT_EQ(SL_NewHandleFromBytes(static_cast<int32_t>(pairs.size() * 2), &doc_.fontList, pairs.data()), 0);
  }
  // Hands out the runs already in machine order, as InsertOldStyledText is given them here. The
  // handle stays with the fixture.
  Handle Table(const Bytes& s) {
    EXPECT_EQ(CopyOldStyleRuns(&table_, s.b.data(), static_cast<int32_t>(s.b.size())), 0);
    SwapOldStyleRuns(table_);
    return table_;
  }
  // (text, font, size, face) of every non-empty run.
  struct Run {
    std::u16string text;
    uint16_t font;
    float size;
    uint16_t face;
    bool operator==(const Run&) const = default;
  };
  // Reads a text back as it would be drawn: goes through the paragraphs, then each paragraph's
  // elements, and keeps only runs that hold characters. Empty runs left by inserting are not part
  // of the result.
  std::vector<Run> Runs(GrObjectHandle o) {
    std::vector<Run> out;
    for (Handle p = TE_FirstParagraph(T(o)->text); p; p = TE_Para(p)->header.next)
      for (Handle e = TE_Para(p)->firstElement; e; e = TE_Node(e)->next)
        if (TE_NodeType(e) == kTENodeRun && TE_RunLength(e) > 0) {
          TextStyle s{};
          // The run's style is resolved together with its paragraph's style id, so the values
          // compared are the effective ones.
          TE_ResolveStyle(TE_RunNode(e)->style, &s, TE_Para(p)->paraStyleId);
          out.push_back({std::u16string(TE_RunText(e), static_cast<size_t>(TE_RunLength(e))), s.fontId,
                         s.size, s.face});
        }
    return out;
  }
  DocumentRecord doc_;
  Handle table_ = nullptr;
};

TEST_F(OldStyledText, RunsTakeMappedFontsAndTheVariantsTheFontHas) {
  Map({7, 4, 3, 2});
  GrObjectHandle o = Text(u"");
  TEStyleInfo style = Attrs().styleInfo;
  const std::string text = "boldplainnobold\xa5";  // 0xA5 is a bullet in Mac Roman
  // Font 7 maps to 4, 3 to 2 (which has no bold), 9 is unknown: default 1.
  Handle t = Table(Scrap({{0, 7, 1, 12}, {4, 9, 0, 14}, {9, 3, 1, 10}}));
  ASSERT_EQ(InsertOldStyledText(&doc_, o, &style, reinterpret_cast<const uint8_t*>(text.data()),
                                static_cast<int32_t>(text.size()), t),
            0);
  EXPECT_EQ(Runs(o), (std::vector<Run>{{u"bold", 4, 12, 1}, {u"plain", 1, 14, 0},
                                       {u"nobold\u2022", 2, 10, 0}}));
  // Each character here is half its size wide: 4 at 12 points, 5 at 14 and 7 at 10 make 24 + 35 +
  // 35 = 94 points, which kPt converts to document units.
  EXPECT_NEAR(T(o)->box.maxX, (4 * 6 + 5 * 7 + 7 * 5) / kPt, 1e-3);
}

TEST_F(OldStyledText, RunOffsetsBeyondTheTextOrGoingBackGiveTheEarlierRunAllOfIt) {
  GrObjectHandle o = Text(u"");
  TEStyleInfo style = Attrs().styleInfo;
  const std::string text = "abc";
  // The text is 3 bytes long, so the run at 99 starts past its end, and the one at -5 goes
  // backwards. Neither gets any text, and the first run keeps all of "abc" at 12 points.
  Handle t = Table(Scrap({{0, 1, 0, 12}, {99, 1, 0, 20}, {-5, 1, 0, 30}}));
  ASSERT_EQ(InsertOldStyledText(nullptr, o, &style, reinterpret_cast<const uint8_t*>(text.data()), 3, t), 0);
  EXPECT_EQ(Runs(o), (std::vector<Run>{{u"abc", 1, 12, 0}}));
}

TEST_F(OldStyledText, WithoutRunsTheWholeTextGoesInInTheGivenStyleAlsoWhenTiny) {
  // The small size makes sure that a tiny given style is taken over as it is and not raised to
  // some minimum.
  for (float size : {12.0f, 4.0f}) {
    GrObjectHandle o = Text(u"");
    TEStyleInfo style = Attrs().styleInfo;
    style.style.size = size;
    const std::string text = "one\rtwo";
    ASSERT_EQ(InsertOldStyledText(nullptr, o, &style, reinterpret_cast<const uint8_t*>(text.data()), 7, nullptr), 0);
    EXPECT_EQ(Plain(o), u"one\rtwo");
    EXPECT_EQ(Runs(o).back().size, size);
    // Each line is its size plus 1 point high, so two lines make 26 points at size 12 and 10
    // points at size 4.
    EXPECT_NEAR(T(o)->box.maxY - T(o)->box.minY, 2 * (size + std::max(1.0f, 0.0f)) / kPt, 0.2);
  }
  // A missing object is an error even when there is no text to insert.
  EXPECT_EQ(InsertOldStyledText(nullptr, nullptr, nullptr, nullptr, 0, nullptr), kErrBadHandle);
}

// ---- stored font records ----------------------------------------------------------

Bytes FontRecord(int16_t id, const std::string& face, const std::string& ps, uint8_t enc,
                 std::array<std::pair<uint8_t, std::string>, 3> variants) {
  // A record is 328 bytes: the id and a zero word, five 64-byte names (face, PostScript, three
  // variants), the encoding byte and three presence flags. The flags come after all the names, so
  // each pair in variants is split over two loops.
  Bytes r;
  r.u16(static_cast<uint16_t>(id)).u16(0).text(face, 64).text(ps, 64);
  for (auto& v : variants) r.text(v.second, 64);
  r.u8(enc);
  for (auto& v : variants) r.u8(v.first);
  return r;
}

TEST(OldFontRecord, NamesIdEncodingAndTheLastVariantPresent) {
  const Bytes r = FontRecord(513, "Helvetica", "Helvetica-PS", 1,
                             {{{1, "Helvetica-Bold"}, {1, ""}, {1, "Helvetica-BoldOblique"}}});
  ASSERT_EQ(r.b.size(), 328u);
  FontEntry e;
  // The length is passed along with the bytes, since the record holds no size of its own; one byte
  // less is refused at the end of this test.
  ASSERT_TRUE(ConvertOldFontEntry(&e, r.b.data(), 328));
  EXPECT_EQ(e.fontId, 513);
  EXPECT_EQ(U(e.faceName), u"Helvetica");
  EXPECT_EQ(U(e.postScriptName), u"Helvetica-PS");
  EXPECT_EQ(e.encodingFlag, 1);
  EXPECT_EQ(e.kind, 0);
  // The three flags do not add up: all are set, yet only the last one remains in variants. The
  // names are handled separately, so the bold name is kept as well.
  EXPECT_EQ(e.variants, kFontHasBoldItalic);
  ASSERT_NE(e.boldName, nullptr);
  EXPECT_EQ(U(static_cast<const char16_t*>(SL_HandleData(e.boldName))), u"Helvetica-Bold");
  // A variant that is flagged but has an empty name gets no handle.
  EXPECT_EQ(e.italicName, nullptr);
  EXPECT_NE(e.boldItalicName, nullptr);
  // The name handles belong to the caller once the entry is converted.
  SL_DisposeHandle(e.boldName);
  SL_DisposeHandle(e.boldItalicName);
  // A face name filling its whole field is cut at the entry's 63 characters.
  const Bytes longName = FontRecord(1, std::string(64, 'x'), "", 0, {{{0, ""}, {1, ""}, {0, ""}}});
  ASSERT_TRUE(ConvertOldFontEntry(&e, longName.b.data(), 328));
  EXPECT_EQ(U(e.faceName), std::u16string(63, u'x'));
  // The flag alone sets the variant; the italic name is empty here.
  EXPECT_EQ(e.variants, kFontHasItalic);
  EXPECT_FALSE(ConvertOldFontEntry(&e, longName.b.data(), 327));
}

// Gives each test an application font list and an empty document, and checks at the end that no
// handle is left over. A test frees the tables it makes; the fixture frees the document's font map
// and the list.
class DocFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before anything is made, so that the font list itself is part of the check in
    // TearDown.
    handles_ = SL_CountHandlesInUse();
    ASSERT_EQ(FNT_NewFontList(&app_), 0);
    // The ids leave a gap at 3, which shows which id a newly added face receives.
    for (auto [id, name] : {std::pair<uint16_t, const char16_t*>{1, u"Arial"}, {2, u"Times"}, {4, u"Courier"}}) {
      FontEntry e{};
      e.fontId = id;
      e.kind = kFontKindTrueType;
      std::u16string n = name;
      std::memcpy(e.faceName, n.c_str(), (n.size() + 1) * 2);
      ASSERT_EQ(FNT_AddFont(app_, &e), 0);
    }
    std::memset(&doc_, 0, sizeof(doc_));
  }
  void TearDown() override {
    SL_DisposeHandle(doc_.fontList);
    FNT_DisposeFontList(app_);
    EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "a Handle leaked";
  }
  // Joins the records without a count or separator, as the stored font table has them; the number
  // of records follows from the table's size. The caller frees the handle.
  Handle Table(std::vector<Bytes> records) {
    Bytes all;
    for (auto& r : records) all.append(r);
    Handle h = nullptr;
    EXPECT_EQ(SL_NewHandleFromBytes(static_cast<int32_t>(all.b.size()), &h, all.b.data()), 0);
    return h;
  }
  // The map as raw 16-bit values, two for each font.
  std::vector<uint16_t> Pairs() {
    const auto* p = static_cast<const uint16_t*>(SL_HandleData(doc_.fontList));
    return std::vector<uint16_t>(p, p + SL_GetHandleSize(doc_.fontList) / 2);
  }
  Handle app_ = nullptr;
  DocumentRecord doc_;
  int32_t handles_ = 0;
};

TEST_F(DocFontsTest, InstalledFacesMapByNameAndNewFacesJoinTheApplicationList) {
  // The face names are matched without regard to case: "times" finds Times, id 2. Futura is not in
  // the list, so it is added there and takes the free id 3.
  Handle t = Table({FontRecord(20, "times", "", 0, {}), FontRecord(21, "Arial", "", 0, {}),
                    FontRecord(22, "Futura", "", 0, {{{1, "Futura-Bold"}, {0, ""}, {0, ""}}})});
  ASSERT_EQ(ReadOldFontTable(t, &doc_, app_), 0);
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  // Takes two values at a time; the check on i + 1 keeps the last step inside the array.
  for (size_t i = 0; i + 1 < Pairs().size(); i += 2) pairs.push_back({Pairs()[i], Pairs()[i + 1]});
  // Sorted so that the test does not depend on the order in which the map is written.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<uint16_t, uint16_t>>{{20, 2}, {21, 1}, {22, 3}}));
  ASSERT_EQ(FNT_CountFonts(app_), 4);
  const FontEntry* futura = FNT_FindFont(app_, 3);
  ASSERT_NE(futura, nullptr);
  EXPECT_EQ(U(futura->faceName), u"Futura");
  ASSERT_NE(futura->boldName, nullptr);  // kept by the application list

  // A second document with the same face finds it.
  DocumentRecord second{};
  Handle t2 = Table({FontRecord(5, "FUTURA", "", 0, {})});
  ASSERT_EQ(ReadOldFontTable(t2, &second, app_), 0);
  const auto* p = static_cast<const uint16_t*>(SL_HandleData(second.fontList));
  // The map is the pair (5, 3): the second document stores the face under another id and in
  // capitals, but gets the entry added before. The count stays at 4.
  EXPECT_EQ(p[1], 3);
  EXPECT_EQ(FNT_CountFonts(app_), 4);
  SL_DisposeHandle(second.fontList);
  SL_DisposeHandle(t);
  SL_DisposeHandle(t2);
}

TEST_F(DocFontsTest, EmptyAndPartTablesMakeNoMap) {
  Handle empty = Table({});
  EXPECT_EQ(ReadOldFontTable(empty, &doc_, app_), 0);
  EXPECT_EQ(doc_.fontList, nullptr);
  Bytes part = FontRecord(1, "Arial", "", 0, {});
  // 200 of the 328 bytes are less than one record. Unlike a cut style scrap this is no error: the
  // status is 0 and no map is made.
  part.b.resize(200);
  Handle h = Table({part});
  EXPECT_EQ(ReadOldFontTable(h, &doc_, app_), 0);
  EXPECT_EQ(doc_.fontList, nullptr);
  SL_DisposeHandle(empty);
  SL_DisposeHandle(h);
}

}  // namespace

namespace {

TEST_F(OldStyledText, RemappingReachesTextsFormatsAndTheCurrentAttributes) {
  Map({5, 3, 6, 4});
  TextAttributes a = Attrs();
  a.styleInfo.style.fontId = 5;
  GrObjectHandle group = NewGroupObject();
  // The fixture frees the group and the text with it, so the text itself is not added to objects_.
  objects_.push_back(group);
  const FloatPoint3D p{0, 0, 0};
  GrObjectHandle text = NewTextObject(&p, nullptr, u"abc", &a);
  AddChildren(group, text, false);
  // Font 6 is used by the current attributes and by the format, font 5 by the text, so each place
  // has to be reached for the test to pass.
  doc_.textFormats.current.styleInfo.style.fontId = 6;
  TextFormatEntry f{};
  f.key = 1;
  f.style = Style(6, 10);
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof(f), &doc_.textFormats.formats, &f), 0);
  // The text is a child of the group passed in, so the remapping has to go down into groups.
  RemapDocumentFontIds(&doc_, group);
  EXPECT_EQ(Runs(text), (std::vector<Run>{{u"abc", 3, 10, 0}}));
  EXPECT_EQ(doc_.textFormats.current.styleInfo.style.fontId, 4);
  EXPECT_EQ(static_cast<TextFormatEntry*>(SL_HandleData(doc_.textFormats.formats))->style.fontId, 4);
  // TearDown frees only the font map and the runs, so the formats are freed here.
  SL_DisposeHandle(doc_.textFormats.formats);
  doc_.textFormats.formats = nullptr;
}

}  // namespace

// ---- the fonts an export uses --------------------------------------------------------

namespace {

// Makes a handle with the name and its terminator, the form in which font entries hold their
// variant names. Whoever receives the handle owns it.
Handle Name(const std::u16string& s) {
  Handle h = nullptr;
  EXPECT_EQ(SL_NewHandleFromBytes(static_cast<int32_t>((s.size() + 1) * 2), &h, s.c_str()), 0);
  return h;
}

// A text of three runs (font 1 plain, font 1 bold, font 4 italic) and an
// application list where font 1 has a PostScript, a bold and an italic name
// and font 4 a PostScript and an italic name.
class FontCollect : public OldStyledText {
 protected:
  void SetUp() override {
    OldStyledText::SetUp();
    ASSERT_EQ(FNT_NewFontList(&app_), 0);
    AddFace(1, u"Arial", u"Arial-PS", u"Arial-Bold", u"Arial-Italic");
    // Courier has no bold name on purpose: the tests use it in bold to see how a missing variant
    // is recorded.
    AddFace(4, u"Courier", u"Courier-PS", u"", u"Courier-Oblique");
  }
  // An application entry; empty variant names stay null.
  void AddFace(uint16_t id, const std::u16string& face, const std::u16string& ps, const std::u16string& bold,
               const std::u16string& italic) {
    FontEntry e{};
    e.fontId = id;
    e.kind = kFontKindTrueType;
    std::memcpy(e.faceName, face.c_str(), (face.size() + 1) * 2);
    std::memcpy(e.postScriptName, ps.c_str(), (ps.size() + 1) * 2);
    if (!bold.empty()) e.boldName = Name(bold);
    if (!italic.empty()) e.italicName = Name(italic);
    // The list takes over the name handles along with the entry, so they are not freed here.
    ASSERT_EQ(FNT_AddFont(app_, &e), 0);
  }
  void TearDown() override {
    // Freed as a plain handle, because FNT_DisposeFontList would also free the names, which are
    // freed once with app_ on the next line.
    SL_DisposeHandle(list_);  // shares its names with app_
    FNT_DisposeFontList(app_);
    OldStyledText::TearDown();
  }
  GrObjectHandle ThreeRuns() {
    // Maps both fonts to themselves. Without an entry font 4 would count as unknown and become the
    // default font 1.
    Map({1, 1, 4, 4});
    GrObjectHandle o = Text(u"");
    TEStyleInfo style = Attrs().styleInfo;
    const std::string text = "plainboldslanted";
    // The runs begin at "plain", "bold" and "slanted", at 0, 5 and 9; face 1 is bold and 2 is
    // italic.
    Handle t = Table(Scrap({{0, 1, 0, 12}, {5, 1, 1, 12}, {9, 4, 2, 10}}));
    EXPECT_EQ(InsertOldStyledText(&doc_, o, &style, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<int32_t>(text.size()), t),
              0);
    return o;
  }
  // (id, PostScript name, used variants, bold, italic, bold italic name
  // shared with the application entry) of every entry of the list.
  struct Entry {
    uint16_t id;
    std::u16string postScript;
    int32_t used;
    bool bold, italic, boldItalic;
    bool operator==(const Entry&) const = default;
  };
  // Turns the collected list into values that can be compared, and checks on the way that variant
  // names are the very handles of the application's entry and not copies. This sharing decides how
  // the list must be freed.
  std::vector<Entry> Entries() {
    std::vector<Entry> out;
    for (int32_t i = 0; i < FNT_CountFonts(list_); ++i) {
      const FontEntry* e = FNT_GetFontEntry(list_, i);
      const FontEntry* a = FNT_FindFont(app_, e->fontId);
      EXPECT_TRUE(!e->boldName || e->boldName == a->boldName);
      EXPECT_TRUE(!e->italicName || e->italicName == a->italicName);
      out.push_back({e->fontId, e->postScriptName, e->usedVariants, e->boldName != nullptr,
                     e->italicName != nullptr, e->boldItalicName != nullptr});
    }
    return out;
  }
  Handle app_ = nullptr;
  Handle list_ = nullptr;
};

}  // namespace

TEST_F(FontCollect, UsesAddOnlyTheNamesTheirVariantsNeed) {
  ASSERT_EQ(FNT_NewFontList(&list_), 0);
  // A first use in bold brings the bold name only; a plain use adds the
  // PostScript name; unknown and negative ids add nothing.
  ASSERT_EQ(AddFontToList(1, 1, list_, app_), 0);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{1, u"", 1, true, false, false}}));
  // The second bold use of font 1 changes nothing, and font 4 gets only its italic name. Font 9
  // and id -1 are skipped with status 0, so callers need not check ids first.
  for (auto [id, variant] : {std::pair{1, 0}, {1, 1}, {4, 2}, {9, 0}, {-1, 1}})
    ASSERT_EQ(AddFontToList(id, variant, list_, app_), 0);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{1, u"Arial-PS", 1, true, false, false},
                                          {4, u"", 2, false, true, false}}));
  // A bold italic use of a font without that name still marks the use.
  ASSERT_EQ(AddFontToList(4, 3, list_, app_), 0);
  // The italic bit 2 and the bold italic bit 4 make 6, while the name stays null because the
  // application has none.
  EXPECT_EQ(Entries()[1], (Entry{4, u"", 6, false, true, false}));
}

TEST_F(FontCollect, TextRunsAndStylesGiveTheirFontsAndVariants) {
  GrObjectHandle group = NewGroupObject();
  AddChildren(group, ThreeRuns(), false);
  // At this point objects_ holds just the text from ThreeRuns. Leaving it there would free it
  // twice, once by itself and once with the group.
  objects_.erase(objects_.begin());  // the group frees it now
  objects_.push_back(group);
  // A deleted text counts for nothing.
  GrObjectHandle gone = Text(u"x");
  // Taken off the list for the same reason, since it becomes a child of the group too.
  objects_.pop_back();
  OBJ_Header(gone)->state = kObjDeleted;
  AddChildren(group, gone, false);
  // list_ is null here; the collecting makes the list itself.
  ASSERT_EQ(CollectObjectFonts(group, &list_, app_), 0);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{1, u"Arial-PS", 1, true, false, false},
                                          {4, u"", 2, false, true, false}}));
  SL_DisposeHandle(list_);
  // Set to null so that the next collection starts with a new list instead of adding to the freed
  // one.
  list_ = nullptr;

  // Formats, then callout styles; fonts the application lacks make no list.
  EXPECT_EQ(CollectStyleFonts(&list_, &doc_, app_), 0);
  EXPECT_EQ(list_, nullptr);
  TextFormatEntry f[2] = {};
  // An id the application does not have, placed before a good one: it must be passed over without
  // ending the search.
  f[0].style = Style(0xFE00, 10);
  f[1].style = Style(4, 10);
  f[1].style.face = 1;
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof f, &doc_.textFormats.formats, f), 0);
  ASSERT_EQ(CollectStyleFonts(&list_, &doc_, app_), 0);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{4, u"", 1, false, false, false}}));  // no bold name, but used
  SL_DisposeHandle(list_);
  list_ = nullptr;
  CalloutStyle callout{};
  // A plain use of font 1, which shows up as its PostScript name with no used bits.
  callout.text.styleInfo.style = Style(1, 8);
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof callout, &doc_.tables.calloutStyles, &callout), 0);
  ASSERT_EQ(CollectStyleFonts(&list_, &doc_, app_), 0);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{1, u"Arial-PS", 0, false, false, false},
                                          {4, u"", 1, false, false, false}}));
  // The fixture does not free these two tables.
  SL_DisposeHandle(doc_.textFormats.formats);
  SL_DisposeHandle(doc_.tables.calloutStyles);
  doc_.textFormats.formats = doc_.tables.calloutStyles = nullptr;
}

// The program's font list is the one textdraw_test's environment builds.
TEST(FontUse, CountedForKnownFontsAndTheFirstUseBuildsTheWidthTable) {
  const int32_t id = FNT_GetFontID(u"Qor cmap_both");
  // FNT_GetFontID gives 0xFFFF when the face is not in the list.
  ASSERT_NE(id, 0xFFFF);
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), static_cast<uint16_t>(id));
  ASSERT_NE(e, nullptr);
  // The entry is shared by the whole program and may have been used by other tests. Dropping its
  // width table and count makes the next use a first one.
  SL_DisposeHandle(e->widthTable);
  e->widthTable = nullptr;
  e->useCount = 0;
  EXPECT_EQ(CountFontUse(static_cast<uint16_t>(id)), 0);
  const Handle table = e->widthTable;
  ASSERT_NE(table, nullptr);
  CountFontUse(static_cast<uint16_t>(id));
  CountFontUse(static_cast<uint16_t>(id));
  // The same handle shows that later uses keep the table and do not build it again. All three
  // calls are counted.
  EXPECT_EQ(e->widthTable, table);
  EXPECT_EQ(e->useCount, 3);
  EXPECT_EQ(CountFontUse(kFontIdNone), 0);  // unknown: nothing to count
}

// ---- object information and link records ------------------------------------------

namespace {

// Builds an old information record: the stored number, the flags with three filler bytes, the data
// kind, four zero bytes and a 32-byte name make 48 fixed bytes, and the data fills the rest. No
// length is stored for the data, so it follows from the record's length.
Bytes OldInfo(int32_t stored, uint8_t flags, int32_t kind, const std::string& name, const Bytes& data) {
  Bytes r;
  r.i32(stored).u8(flags).zeros(3).i32(kind).zeros(4).text(name, 32).append(data);
  return r;
}

std::u16string InfoText(Handle info, void (*get)(char16_t*, Handle, int32_t)) {
  // One more than the limit passed to the getter, for the terminator.
  char16_t t[kInfoTextMax + 1];
  get(t, info, kInfoTextMax);
  return t;
}

// A links module double: "<file>#<view port>".
int EncodeForTest(const char16_t* file, const char16_t* viewPort, Handle* out) {
  // Both arguments stay visible in the result, so a test can see exactly what the reader passed,
  // including the "qorvp_" it puts before the view name.
  const std::u16string s = std::u16string(file) + u"#" + viewPort;
  return SL_NewHandleFromBytes(static_cast<int32_t>((s.size() + 1) * 2), out, s.c_str());
}

// Holds a list of objects for link records to act on. The link procedure and the object hooks are
// program-wide, so both are saved and put back.
class OldLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DOC_SetViewPortLinkProc(EncodeForTest);
    // A copy, not the pointer, since the next line changes the hooks.
    savedHooks_ = *OBJ_GetHooks();
    AddObjectInfoForTests();  // objects free their information's attributes
    handles_ = SL_CountHandlesInUse();
  }
  void TearDown() override {
    // The objects must go while the test hooks are still set, because these free the information's
    // attributes. Only then can the handle count match.
    OBJ_DisposeList(&objects_);
    EXPECT_EQ(SL_CountHandlesInUse(), handles_) << "a Handle leaked";
    OBJ_SetHooks(&savedHooks_);
    DOC_SetViewPortLinkProc(saved_);
  }
  // A group with the id, with information when asked, freed at the end.
  GrObjectHandle Group(int32_t id, bool withInfo = true) {
    // The id is what a link table finds the object by. The group joins objects_, so tests must not
    // free it.
    GrObjectHandle g = NewGroupObject();
    OBJ_Header(g)->id = id;
    if (withInfo) {
      EXPECT_EQ(NewObjectInfo(OBJ_ExtraSlot(g, kObjInfo)), 0);
    }
    AppendObjects(&objects_, g, nullptr, false);
    return g;
  }
  // Builds one old link record: the size, the object's id, a 32-byte view name, a 300-byte file
  // name and the point count at byte 340 make 344 bytes, and each point adds 8. Three points give
  // a size of 368.
  static Bytes Link(int32_t object, const std::string& view, const std::string& file,
                    std::vector<FloatPoint> points) {
    Bytes r;
    r.i32(kOldLinkFixed + 8 * static_cast<int32_t>(points.size())).i32(object).text(view, 32).text(file, 300);
    r.i32(static_cast<int32_t>(points.size()));
    for (const FloatPoint& p : points) r.f32(p.x).f32(p.y);
    return r;
  }
  static std::vector<std::u16string> Links(GrObjectHandle o) {
    std::vector<std::u16string> out;
    ObjectInfoAttribute a;
    for (int32_t n = 1; GetObjectInfoLink(OBJ_Info(o), n, &a); ++n)  // from 1
      out.emplace_back(static_cast<const char16_t*>(SL_HandleData(a.value.h)));
    return out;
  }
  // Kind and point count of each shape in the object's region. Shapes are numbered from 0, unlike
  // links.
  static std::vector<std::pair<int32_t, int32_t>> Shapes(GrObjectHandle o) {
    std::vector<std::pair<int32_t, int32_t>> out;
    const Handle region = INFO_Header(OBJ_Info(o))->region;
    int32_t kind = 0, count = 0;
    const FloatPoint* pts = nullptr;
    for (int32_t n = 0; GetRegionShape(region, n, &kind, &count, &pts); ++n) out.emplace_back(kind, count);
    return out;
  }

  GrObjectHandle objects_ = nullptr;
  DocViewPortLinkProc saved_ = nullptr;
  ObjectHooks savedHooks_{};
  int32_t handles_ = 0;
};

}  // namespace

TEST(OldInfoRecord, IdNameHotspotAndDataAttributes) {
  const int32_t handles = SL_CountHandlesInUse();
  OLD_SetShiftJisFile(false);
  Handle info = nullptr;
  // Exactly the fixed part: identity only, no data attributes.
  Bytes fixed = OldInfo(0, 0, 0, "", {});
  ASSERT_EQ(ReadOldObjectInfoRecord(fixed.b.data(), kOldInfoFixed, &info, 7), 0);
  // A stored number of 0 means none, so the id is made from the number passed in, here 7. In the
  // next record the stored 42 is used instead.
  EXPECT_EQ(InfoText(info, GetObjectInfoId), u"AUTOID_7");
  EXPECT_EQ(InfoText(info, GetObjectInfoName), u"");
  EXPECT_EQ(INFO_Header(info)->attributeCount, 0);
  EXPECT_EQ(INFO_Header(info)->hotspotFlags, 0);
  EXPECT_EQ(INFO_Header(info)->type, nullptr);  // "grobject"
  DisposeObjectInfo(info);

  // A stored number, a Mac Roman name, the hotspot bit and text data cut at its zero byte.
  Bytes text;
  text.text("caf\x8e", 4).u8(0).text("ignored", 7);
  // The literal is split because "\xa5A" would be read as one long hex escape. Of the flags 0x81
  // only the lowest bit, the hotspot, is checked.
  Bytes withText = OldInfo(42, 0x81, 0, "Valve\xa5" "A", text);
  ASSERT_EQ(ReadOldObjectInfoRecord(withText.b.data(), static_cast<int32_t>(withText.b.size()), &info, 7), 0);
  EXPECT_EQ(InfoText(info, GetObjectInfoId), u"42");
  EXPECT_EQ(InfoText(info, GetObjectInfoName), u"Valve\u2022A");
  EXPECT_EQ(INFO_Header(info)->hotspotFlags & 1, 1);
  ObjectInfoAttribute a;
  ASSERT_TRUE(FindObjectInfoAttribute(info, u"$datastring", &a));
  EXPECT_EQ(a.type, INFOATTR_STRING);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(a.value.h))), u"caf\u00e9");
  DisposeObjectInfo(info);

  // Other data kinds keep the bytes, zeros included.
  Bytes bin;
  // The zero bytes at the start and the end would be lost if the data were treated as text; all 4
  // must come back.
  bin.u8(0).u8(1).u8(0xFF).u8(0);
  Bytes withBin = OldInfo(0, 0, 5, "n", bin);
  ASSERT_EQ(ReadOldObjectInfoRecord(withBin.b.data(), static_cast<int32_t>(withBin.b.size()), &info, 3), 0);
  ASSERT_TRUE(FindObjectInfoAttribute(info, u"$databin", &a));
  EXPECT_EQ(a.type, INFOATTR_DATA);
  ASSERT_EQ(SL_GetHandleSize(a.value.h), 4);
  EXPECT_EQ(std::memcmp(SL_HandleData(a.value.h), bin.b.data(), 4), 0);
  EXPECT_FALSE(FindObjectInfoAttribute(info, u"$datastring", &a));
  DisposeObjectInfo(info);

  // No record gives nothing; a cut fixed part is refused with nothing made.
  EXPECT_EQ(ReadOldObjectInfoRecord(nullptr, 0, &info, 1), 0);
  // info still holds the handle freed above, so this also checks that the call clears its output.
  EXPECT_EQ(info, nullptr);
  // A length of 0 with a real pointer is refused, whereas the null record above is accepted.
  for (int32_t n = 0; n < kOldInfoFixed; ++n) {
    EXPECT_EQ(ReadOldObjectInfoRecord(withText.b.data(), n, &info, 1), kErrBadFile) << n;
    EXPECT_EQ(info, nullptr);
  }
  EXPECT_EQ(SL_CountHandlesInUse(), handles);
}

TEST_F(OldLinks, ViewNamesBecomeLinksAndPointsBecomeTheRegion) {
  // A view name without points: a link to the view port, no region.
  GrObjectHandle a = Group(1);
  const Bytes viewOnly = Link(1, "Detail", "pump.qor", {});
  ASSERT_EQ(ReadOldLinkRecord(viewOnly.b.data(), static_cast<int32_t>(viewOnly.b.size()), a), 0);
  EXPECT_EQ(Links(a), std::vector<std::u16string>{u"pump.qor#qorvp_Detail"});
  EXPECT_EQ(INFO_Header(OBJ_Info(a))->region, nullptr);
  ObjectInfoAttribute attr;
  ASSERT_TRUE(GetObjectInfoLink(OBJ_Info(a), 1, &attr));
  EXPECT_EQ(std::u16string(attr.prefix), u"webcgm");
  EXPECT_EQ(std::u16string(attr.name), u"linkuri");

  // Points without names: only the region, of the kind the point count allows.
  const struct {
    int32_t points;
    int32_t kind;
  } cases[] = {{4, kRegionBezier}, {7, kRegionBezier}, {5, kRegionPolygon}, {3, kRegionPolygon}, {2, kRegionRect}};
  // A Bezier curve needs a start point and three more per segment, so 4 and 7 points become
  // curves. Other counts, such as 3 and 5, become polygons, and 2 points are the corners of a
  // rectangle.
  for (const auto& c : cases) {
    GrObjectHandle g = Group(2);
    std::vector<FloatPoint> pts;
    for (int32_t i = 0; i < c.points; ++i) pts.push_back({float(i), float(10 * i)});
    const Bytes r = Link(2, "", "", pts);
    ASSERT_EQ(ReadOldLinkRecord(r.b.data(), static_cast<int32_t>(r.b.size()), g), 0) << c.points;
    EXPECT_TRUE(Links(g).empty());
    ASSERT_EQ(Shapes(g), (std::vector<std::pair<int32_t, int32_t>>{{c.kind, c.points}})) << c.points;
    int32_t kind, count;
    const FloatPoint* p = nullptr;
    ASSERT_TRUE(GetRegionShape(INFO_Header(OBJ_Info(g))->region, 0, &kind, &count, &p));
    // Checking the last point, (3, 30) in the case of four, shows that the coordinates were read
    // at the right places up to the end.
    EXPECT_EQ(p[c.points - 1].x, float(c.points - 1));
    EXPECT_EQ(p[c.points - 1].y, float(10 * (c.points - 1)));
  }

  // An object without information takes nothing; without a links module no
  // link can be made and the information is left as it was.
  GrObjectHandle bare = Group(3, false);
  // This is a success, not an error: no information is created for an object that has none.
  EXPECT_EQ(ReadOldLinkRecord(viewOnly.b.data(), static_cast<int32_t>(viewOnly.b.size()), bare), 0);
  EXPECT_EQ(OBJ_Info(bare), nullptr);
  // TearDown puts back the procedure saved in SetUp, so later tests are not affected.
  DOC_SetViewPortLinkProc(nullptr);
  GrObjectHandle c = Group(4);
  EXPECT_EQ(ReadOldLinkRecord(viewOnly.b.data(), static_cast<int32_t>(viewOnly.b.size()), c), -127);
  EXPECT_EQ(INFO_Header(OBJ_Info(c))->attributeCount, 0);
}

TEST_F(OldLinks, CutAndLyingRecordsAreRefused) {
  GrObjectHandle g = Group(1);
  const Bytes one = Link(1, "V", "f", {{0, 0}, {1, 0}, {1, 1}});
  for (size_t n = 0; n < one.b.size(); ++n)
    EXPECT_EQ(ReadOldLinkRecord(one.b.data(), static_cast<int32_t>(n), g), kErrBadFile) << n;
  // Each case changes the size at byte 0 or the point count at byte 340 of a good 368-byte record.
  // A size of 369 is one past the bytes, and 4 points would need 376. The huge count times 8 does
  // not fit in 32 bits, so a check must not rely on that product.
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {{"size below the fixed part", 0, kOldLinkFixed - 1},
               {"size past the bytes", 0, kOldLinkFixed + 25},
               {"more points than the size holds", 340, 4},
               {"a negative point count", 340, 0xFFFFFFFFu},
               {"a huge point count", 340, 0x7FFFFFFFu}};
  for (const auto& c : cases) {
    Bytes bad = one;
    for (int k = 0; k < 4; ++k) bad.b[c.at + k] = static_cast<uint8_t>(c.value >> (24 - 8 * k));
    EXPECT_EQ(ReadOldLinkRecord(bad.b.data(), static_cast<int32_t>(bad.b.size()), g), kErrBadFile) << c.what;
    // The whole table is refused before any record is applied.
    DocumentRecord doc;
    std::memset(&doc, 0, sizeof(doc));
    doc.objects.drawing = objects_;
    // The good record comes first and names an existing object. If records were applied while
    // being read, it would leave a link behind, which the checks after the loop would find.
    Bytes table = one;
    table.append(bad);
    EXPECT_EQ(ReadOldLinkTable(table.b.data(), static_cast<int32_t>(table.b.size()), &doc), kErrBadFile)
        << c.what;
  }
  EXPECT_TRUE(Links(g).empty());
  EXPECT_EQ(INFO_Header(OBJ_Info(g))->region, nullptr);
}

TEST_F(OldLinks, TableRecordsFindTheirObjectsByIdAndSkipMissingOnes) {
  GrObjectHandle layer = Group(1, false);
  GrObjectHandle inner = NewGroupObject();
  OBJ_Header(inner)->id = 5;
  ASSERT_EQ(NewObjectInfo(OBJ_ExtraSlot(inner, kObjInfo)), 0);
  // The object with id 5 lies inside a group, so the search has to go below the top level. The
  // layer owns it now, so it is not added to objects_.
  AddChildren(layer, inner, false);
  GrObjectHandle top = Group(9);
  DocumentRecord doc;
  std::memset(&doc, 0, sizeof(doc));
  doc.objects.drawing = objects_;
  Bytes table = Link(5, "A", "x.qor", {});
  table.append(Link(77, "B", "y.qor", {}));  // no such object
  // A view name and points together give both a link and a region. The empty file name is passed
  // on as it is, so the link begins with "#".
  table.append(Link(9, "C", "", {{0, 0}, {4, 0}, {4, 4}}));
  ASSERT_EQ(ReadOldLinkTable(table.b.data(), static_cast<int32_t>(table.b.size()), &doc), 0);
  EXPECT_EQ(Links(inner), std::vector<std::u16string>{u"x.qor#qorvp_A"});
  EXPECT_EQ(Links(top), std::vector<std::u16string>{u"#qorvp_C"});
  EXPECT_EQ(Shapes(top), (std::vector<std::pair<int32_t, int32_t>>{{kRegionPolygon, 3}}));
  EXPECT_EQ(ReadOldLinkTable(nullptr, 0, &doc), 0);
}
