// Preference structures of our own writer read back into the preferences
// block: the attribute words, the shapes each sub-record needs, and the two
// structure forms end to end through the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cgm/cgmapsprefs.h"
#include "engine/cgm/cgmdocument.h"
#include "engine/cgm/cgmsdr.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/document.h"

namespace {

// ---- in-memory records ------------------------------------------------------------------

SdrRecord Reals(std::initializer_list<float> r) {
  SdrRecord s;
  EXPECT_EQ(SdrAddReals(&s, kSdrR, r), kNoErr);
  return s;
}
// Returns the record it was given, so calls can be chained. One call appends one member, and the
// order of the calls is the member order the reader checks.
SdrRecord& AddI16(SdrRecord& s, std::initializer_list<int32_t> v) {
  EXPECT_EQ(SdrAddInts(&s, kSdrIF16, v), kNoErr);
  return s;
}
SdrRecord& AddI32(SdrRecord& s, std::initializer_list<int32_t> v) {
  EXPECT_EQ(SdrAddInts(&s, kSdrIF32, v), kNoErr);
  return s;
}
// The reference from AddI16 is copied into the result, so nothing refers to the local record after
// the return.
SdrRecord I16(std::initializer_list<int32_t> v) { SdrRecord s; return AddI16(s, v); }

SdrRecord GridValue() {
  SdrRecord s = Reals({5.0f});
  AddI32(s, {4, 77});
  // Three colours of three components, each shifted up by 8 bits; reading shifts them down again,
  // so 128 << 8 = 32768 comes back as 128. The 65535 must return whole, not cut to a byte.
  AddI32(s, {255 << 8, 0, 128 << 8, 1 << 8, 2 << 8, 3 << 8, 0, 0, 65535 << 8});
  return AddI16(s, {1, 0, -3, 0b1010});
}

TEST(CgmApsPrefs, WordsAreTheFirstThatContainTheName) {
  struct Case { const char16_t* name; const char16_t* word; };
  // "prefs" is part of several words and yields the first of them, while "grid" stops at the
  // shorter word "grid". An empty name yields no word, although every string contains it.
  const Case cases[] = {
      {u"gridprefs", u"gridprefs"}, {u"grid", u"grid"},     {u"prefs", u"gridprefs"},
      {u"thread", u"threadprefs"},  {u"Color", u""},        {u"", u""},
      {u"shadow", u"shadow"},       {u"thickthinprefs", u"thickthinprefs"},
  };
  // The name is narrowed unit by unit for the failure message, which suits these ASCII names.
  for (const Case& c : cases)
    EXPECT_EQ(ApsPreferenceWord(c.name), std::u16string_view(c.word)) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

TEST(CgmApsPrefs, EachSubRecordFieldByField) {
  // One zeroed block takes all the reads below.
  DocPrefs p{};
  ASSERT_TRUE(ReadApsPreference(u"gridprefs", GridValue(), &p));
  EXPECT_EQ(p.grid.spacing, 5.0f);
  EXPECT_EQ(p.grid.pointTolerance, 4);
  EXPECT_EQ(p.grid.color1[0], 255);
  EXPECT_EQ(p.grid.color1[2], 128);
  EXPECT_EQ(p.grid.color2[2], 3);
  EXPECT_EQ(p.grid.color3[2], 65535);
  EXPECT_EQ(p.grid.flagA, 1);
  EXPECT_EQ(p.grid.lastValue, -3);
  // Bits 3..0 of the flags value are the four flag bytes in order.
  EXPECT_EQ(std::vector<int>(p.grid.flags, p.grid.flags + 4), (std::vector<int>{1, 0, 1, 0}));

  SdrRecord window = Reals({1, 2, 3, 4, 5, 6, 7, 8});
  // The first value packs two bytes, the high one first: 0x0302 gives hotspotDisplay 3 and
  // secondByte 2.
  AddI16(window, {0x0302, 0, 0x11, 0});
  ASSERT_TRUE(ReadApsPreference(u"windowprefs", window, &p));
  EXPECT_EQ(p.window.scrollX, 1.0f);
  EXPECT_EQ(p.window.scale, 8.0f);
  EXPECT_EQ(p.window.hotspotDisplay, 3);
  EXPECT_EQ(p.window.secondByte, 2);
  EXPECT_EQ(p.window.viewMode3D, 0x11);

  SdrRecord background = Reals({0.5f});
  // Only the three colour components in the middle are shifted: 30 << 8 = 7680 reads as 30, while
  // the kind before them and the value after them are plain.
  AddI32(background, {2, 10 << 8, 20 << 8, 30 << 8, 9});
  ASSERT_TRUE(ReadApsPreference(u"backgroundprefs", background, &p));
  EXPECT_EQ(p.background.kind, 2);
  EXPECT_EQ(p.background.color[2], 30);
  EXPECT_EQ(p.background.lastValue, 9);  // not shifted

  SdrRecord thick;
  AddI32(thick, {1, 3, 5, 6, 7, 8, 9, 10, 1, 0});
  // The reals must follow the integers here, and Reals only starts a new record, so its single
  // member is moved across.
  thick.members.push_back(Reals({20, 40}).members[0]);
  ASSERT_TRUE(ReadApsPreference(u"thickthinprefs", thick, &p));
  EXPECT_EQ(p.thickThin.largeThin, 10);
  EXPECT_EQ(p.thickThin.enabled, 1);
  EXPECT_EQ(p.thickThin.threshold2, 40.0f);

  ASSERT_TRUE(ReadApsPreference(u"restprefs", I16({0x1ff, 2, 3}), &p));
  EXPECT_EQ(p.rest.values[0], 0xff);  // the low byte only
  ASSERT_TRUE(ReadApsPreference(u"lineprefs", I16({1, 2, 10, 2}), &p));
  EXPECT_EQ(p.line.miterLimit, 10);
  ASSERT_TRUE(ReadApsPreference(u"threadprefs", Reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), &p));
  EXPECT_EQ(p.thread.values[9], 10.0f);
}

TEST(CgmApsPrefs, WrongShapesChangeNothing) {
  // The grid needs exactly its four members: three are refused, and so are five.
  SdrRecord gridShort = GridValue();
  gridShort.members.pop_back();
  SdrRecord gridExtra = GridValue();
  AddI16(gridExtra, {0});
  SdrRecord windowCut = Reals({1, 2, 3, 4, 5, 6, 7});
  AddI16(windowCut, {0, 0, 0, 0});
  // The second member has the right five integers; only the integer in place of the leading real
  // makes this shape wrong.
  SdrRecord backgroundInts = I16({1});
  AddI32(backgroundInts, {1, 2, 3, 4, 5});
  struct Case { const char16_t* word; SdrRecord value; };
  const Case cases[] = {
      {u"gridprefs", gridShort},       {u"gridprefs", gridExtra},
      {u"windowprefs", windowCut},     {u"shadowprefs", Reals({1, 2, 3})},
      {u"threadprefs", Reals({1})},    {u"backgroundprefs", backgroundInts},
      {u"lineprefs", I16({1, 2, 3})},  {u"restprefs", Reals({1, 2, 3})},
      {u"thickthinprefs", I16({1})},   {u"pen", Reals({1, 2})},
      {u"", Reals({1, 2})},
  };
  DocPrefs before;
  // A non-zero pattern in the whole block also reveals a stray zero, or a sub-record partly stored
  // before the refusal.
  std::memset(&before, 0x5a, sizeof before);
  for (const Case& c : cases) {
    DocPrefs p = before;
    EXPECT_FALSE(ReadApsPreference(c.word, c.value, &p));
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  }
}

TEST(CgmApsPrefs, OldBlockNeedsAllSevenInOrder) {
  SdrRecord window = Reals({1, 2, 3, 4, 5, 6, 7, 8});
  AddI16(window, {0, 0, 0, 0});
  SdrRecord background = Reals({0.5f});
  AddI32(background, {1, 0, 0, 0, 0});
  // The older names differ from the current words: the ten thread values come under "gw". There is
  // no thick/thin block among the seven.
  std::vector<ApsAttribute> seven = {
      {u"GRIDPREFS grid", GridValue()},  {u"window", window},
      {u"shadow", Reals({0.25f, 2})},    {u"gw", Reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
      {u"background", background},       {u"line", I16({1, 1, 4, 1})},
      {u"rest", I16({1, 0, 0})},
  };
  DocPrefs p{};
  ASSERT_TRUE(ReadOldApsPreferences(seven, &p));
  EXPECT_EQ(p.shadow.minimumWidth, 0.25f);
  EXPECT_EQ(p.thread.values[0], 1.0f);
  EXPECT_EQ(p.line.miterLimit, 4);

  // One bad block, a missing one or two swapped: nothing is stored.
  std::vector<std::vector<ApsAttribute>> bad(3, seven);
  // The fault sits in the last block, after six good ones, so storing each block as it is read
  // would leave a shadow width of 0.25 behind.
  bad[0][6].value = I16({1, 0});
  bad[1].pop_back();
  // Window and shadow are both well shaped here; only their order is wrong.
  std::swap(bad[2][1], bad[2][2]);
  for (const auto& attrs : bad) {
    DocPrefs q{};
    EXPECT_FALSE(ReadOldApsPreferences(attrs, &q));
    EXPECT_EQ(q.shadow.minimumWidth, 0.0f);
  }
}

// ---- through the reader -------------------------------------------------------------------

CgmBytes SdrParams(const std::string& name, const CgmBytes& sdr) {
  CgmBytes p;
  p.str(name);
  const size_t n = sdr.b.size();
  // The record travels as a counted string: below 255 bytes the count is one byte, otherwise 255
  // is followed by a 16-bit count, so 300 bytes give 255, 0x01, 0x2C. That form holds up to 32767
  // bytes, as the top bit marks a continued string.
  if (n < 255) p.u8(static_cast<uint32_t>(n));
  else p.u8(255).i16(static_cast<int32_t>(n));
  return p.append(sdr);
}

// A member at the default precisions: 32-bit fixed reals, 16-bit integers.
CgmBytes RealsMember(std::initializer_list<double> v) {
  CgmBytes b;
  // Type and count precede the values. 0.25 is then written as whole part 0 and fraction 16384 of
  // 65536, which is exact, so the tests can compare with EXPECT_EQ.
  b.i16(kSdrR).i16(static_cast<int>(v.size()));
  for (double x : v) b.fixed(x);
  return b;
}

class CgmApsPrefsFile : public CgmDocumentTest {
 protected:
  DocPrefs Read(const std::string& id, const std::string& type,
                const std::vector<std::pair<std::string, CgmBytes>>& attrs, DocPrefs start) {
    CgmBin bin;
    // The metric factor of 1 keeps lengths such as the shadow width unscaled.
    bin.begin().version(4).description("test").elem(0, 3, CgmBytes().str("p"))
        .elem(2, 1, CgmBytes().i16(1).f32(1.0f)).elem(0, 4);
    bin.elem(0, 21, CgmBytes().str(id).str(type).i16(0));
    // Attributes belong between the structure's begin (0, 21) and the begin of its body (0, 22).
    for (const auto& [name, sdr] : attrs) bin.elem(9, 1, SdrParams(name, sdr));
    bin.elem(0, 22).elem(0, 23);
    bin.endPicture().end();
    WindowRef w = Open();
    EXPECT_TRUE(w);
    // The start values go in before the file is read, so a field the file leaves alone can be told
    // from one it stores.
    SetDocPrefs(GetDocumentRecord(w), &start);
    ReadCgmInto(w, bin.bytes);
    DocPrefs out{};
    EXPECT_TRUE(GetDocPrefs(GetDocumentRecord(w), &out));
    return out;
  }
};

TEST_F(CgmApsPrefsFile, CurrentStructureStoresEachWellShapedAttribute) {
  DocPrefs start{};
  // Starting from a new document's own preferences keeps the other fields valid; the nines set
  // below mark what reading must replace or keep.
  GetDocPrefs(GetDocumentRecord(Open()), &start);
  start.shadow = {9, 9};
  start.thread.values[0] = 9;
  DocPrefs p = Read("QorStructure", "grobject",
                    {{"shadowprefs", RealsMember({0.25, 3})},
                     {"threadprefs", RealsMember({1, 2})},  // cut: skipped
                     {"Color", RealsMember({1})}},          // taken by nothing
                    start);
  EXPECT_EQ(p.shadow.minimumWidth, 0.25f);
  EXPECT_EQ(p.shadow.penFactor, 3.0f);
  EXPECT_EQ(p.thread.values[0], 9.0f);
}

TEST_F(CgmApsPrefsFile, OldBlockWithOneMissingIsIgnored) {
  DocPrefs start{};
  GetDocPrefs(GetDocumentRecord(Open()), &start);
  start.shadow = {9, 9};
  // The same shadow values are stored from the current structure. This identifier and type select
  // the older form, where one block of seven is not enough and the 9 stays.
  DocPrefs p = Read("PREFERENCES", "QRDPR", {{"shadow", RealsMember({0.25, 3})}}, start);
  EXPECT_EQ(p.shadow.minimumWidth, 9.0f);
}

}  // namespace
