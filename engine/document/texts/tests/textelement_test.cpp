// The colour data that text objects keep in their texts' items: making,
// copying, comparing, and the two 24-byte big-endian colour records.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/document/model/grwalk.h"
#include "engine/document/records/textcolorshare.h"
#include "engine/document/texts/tests/texttest.h"

using namespace texttest;

namespace {

Handle Colors(const TextRunColors& c) {
  Handle h = nullptr;
  EXPECT_TRUE(TextElementProc(nullptr, kTEMsgMakeData, &h, const_cast<TextRunColors*>(&c)));
  return h;
}
TextRunColors Read(Handle h) {
  TextRunColors c{};
  std::memcpy(&c, SL_HandleData(h), sizeof(c));
  return c;
}
void Free(Handle* h) { EXPECT_TRUE(TextElementProc(nullptr, kTEMsgFreeData, h, nullptr)); }

TEST_F(TextObjectTest, ColourDataDefaultsCopiesAndComparesByTextColour) {
  Handle def = nullptr;
  ASSERT_TRUE(TextElementProc(nullptr, kTEMsgMakeData, &def, nullptr));
  EXPECT_EQ(Read(def).second.reference, kColorRefNone);
  EXPECT_EQ(Read(def).text.reference, kColorKeyBlack);
  EXPECT_FLOAT_EQ(Read(def).text.values[3], 1);

  // Same text colour, different second colour: equal.
  Handle other = Colors({ColorSpec{{0, 0, 0, 1}, kColorRefCMYK, 1}, kBlackColorSpec});
  Handle red = Colors({kNoColorSpec, ColorSpec{{0, 1, 1, 0}, kColorRefCMYK, 1}});
  struct Case {
    Handle a, b;
    bool equal;
  } cases[] = {{def, other, true}, {def, def, true}, {def, red, false}, {def, nullptr, false}};
  for (const Case& c : cases) {
    bool eq = !c.equal;
    Handle pair[2] = {c.a, c.b};
    ASSERT_TRUE(TextElementProc(nullptr, kTEMsgCompareData, &eq, pair));
    EXPECT_EQ(eq, c.equal);
  }
  bool eq = true;
  EXPECT_FALSE(TextElementProc(nullptr, kTEMsgCompareData, &eq, nullptr));

  Handle copy = nullptr;
  ASSERT_TRUE(TextElementProc(nullptr, kTEMsgCopyData, red, &copy));
  ASSERT_NE(copy, red);
  EXPECT_EQ(std::memcmp(SL_HandleData(copy), SL_HandleData(red), sizeof(TextRunColors)), 0);
  for (Handle* h : {&def, &other, &red, &copy}) {
    Free(h);
    EXPECT_EQ(*h, nullptr);
  }
}

std::vector<uint8_t> RecordBytes(float v0, float v1, float v2, float v3, int32_t ref, float tint) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t u) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
  };
  for (float f : {v0, v1, v2, v3}) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put(u);
  }
  put(static_cast<uint32_t>(ref));
  uint32_t u;
  std::memcpy(&u, &tint, 4);
  put(u);
  return out;
}

// Both records big-endian, second colour first; files before version 1536
// get a direct RGB colour as the same colour in direct CMYK.
TEST_F(TextObjectTest, ColourDataIsWrittenAsTwoRecordsAndReadBack) {
  const TextRunColors c{kNoColorSpec, ColorSpec{{1, 0, 0, 0}, kColorRefRGB, 0.5f}};
  Handle h = Colors(c);
  struct Case {
    int32_t version;
    std::vector<uint8_t> text;
  } cases[] = {{1536, RecordBytes(1, 0, 0, 0, kColorRefRGB, 0.5f)},
               {1535, RecordBytes(0, 1, 1, 0, kColorRefCMYK, 0.5f)}};
  for (const Case& k : cases) {
    TempFile f;
    TXO_SetWriteVersion(k.version);
    EXPECT_TRUE(TextElementProc(nullptr, kTEMsgWriteData, f.Open(kFileOpenWrite), h));
    TXO_SetWriteVersion(0x7FFFFFFF);
    std::vector<uint8_t> want = RecordBytes(0, 0, 0, 0, kColorRefNone, 1);
    want.insert(want.end(), k.text.begin(), k.text.end());
    EXPECT_EQ(f.Bytes(), want) << "version " << k.version;

    Handle back = nullptr;
    ASSERT_TRUE(TextElementProc(nullptr, kTEMsgReadData, f.Open(kFileOpenRead), &back));
    EXPECT_EQ(Read(back).text.reference, k.version == 1536 ? kColorRefRGB : kColorRefCMYK);
    Free(&back);
  }
  Free(&h);
}

TEST_F(TextObjectTest, CutColourDataFailsToReadWithoutAHandle) {
  std::vector<uint8_t> full = RecordBytes(0, 0, 0, 0, kColorRefNone, 1);
  const std::vector<uint8_t> text = RecordBytes(0, 0, 0, 1, 2, 1);
  full.insert(full.end(), text.begin(), text.end());
  for (size_t n = 0; n < full.size(); n += 5) {
    TempFile f;
    f.SetBytes(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)));
    Handle back = nullptr;
    EXPECT_FALSE(TextElementProc(nullptr, kTEMsgReadData, f.Open(kFileOpenRead), &back)) << n;
    EXPECT_EQ(back, nullptr);
  }
}

// Stored colours are outside bytes: a real that is no number (or beyond
// the bound of every stored real) would reach the 8-bit conversions of
// drawing and export, so the bytes are not read, and the text that holds
// them is a bad file. Values outside 0..1 are read as the native reader
// reads every other colour's, and an old file's RGB-to-CMYK conversion
// clamps them.
TEST_F(TextObjectTest, ColourDataThatIsNoNumberIsNotRead) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<uint8_t> black = RecordBytes(0, 0, 0, 1, kColorKeyBlack, 1);
  // The second colour as given, the text's black.
  auto second = [&](std::vector<uint8_t> r) {
    r.insert(r.end(), black.begin(), black.end());
    return r;
  };
  // The second colour none, the text's as given.
  auto text = [&](const std::vector<uint8_t>& r) {
    std::vector<uint8_t> out = RecordBytes(0, 0, 0, 0, kColorRefNone, 1);
    out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool read;
  } cases[] = {
      {"a value NaN", text(RecordBytes(nan, 0, 0, 0, kColorRefCMYK, 1)), false},
      {"a value infinite", text(RecordBytes(0, 0, -inf, 0, kColorRefCMYK, 1)), false},
      {"a value beyond every real", text(RecordBytes(0, 1e33f, 0, 0, kColorRefRGB, 1)), false},
      {"a tint NaN", text(RecordBytes(0, 0, 0, 1, kColorKeyBlack, nan)), false},
      {"the second colour NaN", second(RecordBytes(0, 0, 0, nan, kColorRefCMYK, 1)), false},
      {"values outside 0..1", text(RecordBytes(2, -1, 0.5f, 0, kColorRefRGB, 3)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f;
    f.SetBytes(c.bytes);
    Handle back = nullptr;
    EXPECT_EQ(TextElementProc(nullptr, kTEMsgReadData, f.Open(kFileOpenRead), &back), c.read);
    EXPECT_EQ(back != nullptr, c.read);
    if (back) Free(&back);
  }
  // Through the text engine's reader: a bad file.
  TextAttributes a = Attrs();
  GrObjectHandle o = Text(u"nan", 0, 0, 0, a);
  TempFile f;
  ASSERT_EQ(TE_WriteText(f.Open(kFileOpenWrite), T(o)->text, true), 0);
  std::vector<uint8_t> bytes = f.Bytes();
  const std::vector<uint8_t> stored = text(RecordBytes(0, 0, 0, 1, kColorKeyBlack, 1));
  const auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
  ASSERT_NE(at, bytes.end());
  const std::vector<uint8_t> bad = text(RecordBytes(0, 0, 0, nan, kColorKeyBlack, 1));
  std::copy(bad.begin(), bad.end(), at);
  f.SetBytes(bytes);
  TEHandle read = nullptr;
  EXPECT_EQ(TE_ReadText(f.Open(kFileOpenRead), &read), kErrBadFile);
  EXPECT_EQ(read, nullptr);
  // An old file gets RGB values outside 0..1 clamped: 2, -1, 0.5 as 255, 0,
  // 128 in CMYK.
  const TextRunColors outside{kNoColorSpec, ColorSpec{{2, -1, 0.5f, 0}, kColorRefRGB, 1}};
  Handle h = Colors(outside);
  TempFile old;
  TXO_SetWriteVersion(1535);
  EXPECT_TRUE(TextElementProc(nullptr, kTEMsgWriteData, old.Open(kFileOpenWrite), h));
  TXO_SetWriteVersion(0x7FFFFFFF);
  EXPECT_EQ(old.Bytes(), text(RecordBytes(0, 1, 127 / 255.0f, 0, kColorRefCMYK, 1)));
  Free(&h);
}

// A text of a text object goes through the text engine's writer and reader
// with its colours.
TEST_F(TextObjectTest, TextsKeepTheirColoursThroughTheTextFormat) {
  TextAttributes a = Attrs();
  a.text = ColorSpec{{0, 0, 1, 0}, kColorRefCMYK, 0.25f};
  GrObjectHandle o = Text(u"yellow", 0, 0, 0, a);
  TempFile f;
  ASSERT_EQ(TE_WriteText(f.Open(kFileOpenWrite), T(o)->text, true), 0);
  TEHandle back = nullptr;
  ASSERT_EQ(TE_ReadText(f.Open(kFileOpenRead), &back), 0);
  TEHandle old = T(o)->text;
  TE_Dispose(&old);
  T(o)->text = back;
  UpdateTextObject(o);
  TextAttributes g{};
  bool first = true;
  GatherTextAttributes(o, &g, kTextAttrColors, &first);
  EXPECT_EQ(g.text.reference, kColorRefCMYK);
  EXPECT_FLOAT_EQ(g.text.tint, 0.25f);
  EXPECT_FLOAT_EQ(g.text.values[2], 1);
}

}  // namespace

namespace {

TEST_F(TextObjectTest, ScriptProbeFindsNonLatinRuns) {
  struct Case {
    std::u16string s;
    bool other;
  } cases[] = {{u"plain", false}, {u"caf\u00e9", false}, {u"\u65e5\u672c", true}, {u"a \u0416", true}};
  for (const Case& c : cases) {
    GrObjectHandle o = Text(c.s);
    TEHandle te = T(o)->text;
    const TEElementProc prev = TE_GetElementProc(te);
    TE_SetElementProc(te, TextScriptProbeProc);
    bool other = false;
    TE_VisitRuns(te, &other);
    TE_SetElementProc(te, prev);
    EXPECT_EQ(other, c.other) << c.s.size();
  }
}

}  // namespace

namespace {

Handle ItemColors(GrObjectHandle o) {
  Handle found = nullptr;
  TE_VisitItemSlots(
      OBJ_Rec<GrTextObject>(o)->text,
      [](Handle* data, void* out) { return *static_cast<Handle*>(out) = *data, false; }, &found);
  return found;
}

// Texts made with equal colours hold one block; changing one text's colours
// gives it a block of its own and leaves the other text as it was; the last
// holder keeps the block, and freeing them all returns every Handle (the
// fixture's leak check).
TEST_F(TextObjectTest, TextsOfEqualColoursShareOneBlockCopiedBeforeAChange) {
  TextAttributes a = Attrs();
  a.text = ColorSpec{{0, 1, 1, 0}, 7, 1};
  GrObjectHandle first = Text(u"one", 0, 0, 0, a);
  GrObjectHandle second = Text(u"two", 0, 10, 0, a);
  TextAttributes b = a;
  b.second = ColorSpec{{0, 0, 0, 1}, 7, 1};
  GrObjectHandle other = Text(u"three", 0, 20, 0, b);
  const Handle shared = ItemColors(first);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(ItemColors(second), shared);
  EXPECT_NE(ItemColors(other), shared);
  EXPECT_EQ(TXC_RunColorsHolders(shared), 2);

  EXPECT_EQ(ReplaceColorKey(first, 7, 9), 0);
  const Handle own = ItemColors(first);
  EXPECT_NE(own, shared);
  EXPECT_EQ(TXC_RunColorsHolders(own), 0);
  EXPECT_EQ(Read(own).text.reference, 9);
  EXPECT_EQ(ItemColors(second), shared);
  EXPECT_EQ(Read(shared).text.reference, 7);
  EXPECT_EQ(TXC_RunColorsHolders(shared), 1);
  EXPECT_FALSE(ObjectUsesColor(first, 7));
  EXPECT_TRUE(ObjectUsesColor(second, 7));

  // Both colours of the third text name key 7; it alone held its block.
  const Handle third = ItemColors(other);
  EXPECT_EQ(ReplaceColorKey(other, 7, 8), 0);
  EXPECT_EQ(ItemColors(other), third);
  EXPECT_EQ(TXC_RunColorsHolders(third), 0);
  EXPECT_EQ(Read(third).second.reference, 8);
  EXPECT_EQ(Read(third).text.reference, 8);
  // A text made now with the third text's old colours does not get its block.
  GrObjectHandle fourth = Text(u"four", 0, 30, 0, b);
  EXPECT_NE(ItemColors(fourth), third);
  EXPECT_EQ(Read(ItemColors(fourth)).second.reference, 7);
}

}  // namespace
