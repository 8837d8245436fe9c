// FONT PROPERTIES: read and checked without effect, and written for the
// fonts a profile does not know as standard PostScript names.
#include <gtest/gtest.h>

#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/tests/cgmbuilder.h"

namespace {

struct Written {
  std::vector<std::vector<CgmFontProperty>> elements;
};

int Record(void* context, const std::vector<CgmFontProperty>& properties) {
  static_cast<Written*>(context)->elements.push_back(properties);
  return kNoErr;
}

int32_t IntValue(const CgmFontProperty& p, size_t k = 0) { return p.value.members.at(0).ints.at(k); }

}  // namespace

TEST(CgmFontProperties, StandardPostScriptNamesByProfile) {
  struct Case {
    int16_t profile;
    const char16_t* name;
    bool standard;
  };
  const Case cases[] = {
      {18, u"Helvetica-Bold", true}, {18, u"times-roman", true},   {18, u"Courier-BoldOblique", true},
      {18, u"Symbol", true},         {18, u"OCRB", false},         {3, u"OCRB", true},
      {19, u"OCRB", true},           {18, u"Arial", false},        {18, u"Helvetica Bold", false},
      {18, u"", false},              {1, u"Arial", true},          {9, u"Arial", true},
      {2, u"Times", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsStandardPostScriptFont(c.profile, c.name), c.standard)
        << c.profile << " " << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

TEST(CgmFontProperties, WrittenForFontsTheProfileDoesNotKnow) {
  CgmFontPropertyWriter w;
  w.profile = 18;
  w.fonts = {{u"Helvetica-Bold", 1}, {u"Frutiger Bold", 1}, {u"Frutiger BoldOblique", 3}};
  Written out;
  w.emitElement = Record;
  w.context = &out;
  ASSERT_EQ(WriteCgmFontProperties(&w), kNoErr);
  ASSERT_EQ(out.elements.size(), 2u);
  const auto& bold = out.elements[0];
  ASSERT_EQ(bold.size(), 7u);
  const int32_t indicators[7] = {1, 4, 5, 6, 7, 13, 14};
  const int32_t priorities[7] = {10, 5, 5, 5, 2, 1, 1};
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(bold[k].indicator, indicators[k]);
    EXPECT_EQ(bold[k].priority, priorities[k]);
  }
  EXPECT_EQ(IntValue(bold[0]), 2);  // font index 2 of the list
  EXPECT_EQ(bold[1].value.members[0].type, 14);
  EXPECT_EQ(bold[1].value.members[0].text, std::u16string(u"Frutiger") + u'\0');
  EXPECT_EQ(IntValue(bold[2]), 1);  // upright
  EXPECT_EQ(IntValue(bold[3]), 7);  // bold
  EXPECT_EQ(bold[5].value.members[0].type, 18);
  EXPECT_EQ(bold[5].value.members[0].ints, (std::vector<int32_t>{0, 0, 0}));
  const auto& both = out.elements[1];
  EXPECT_EQ(IntValue(both[0]), 3);
  EXPECT_EQ(both[1].value.members[0].text, std::u16string(u"Frutiger") + u'\0');
  EXPECT_EQ(IntValue(both[2]), 2);  // oblique
  EXPECT_EQ(IntValue(both[3]), 7);

  // Versions 2 and below, and profiles outside 2-8 and 16-21, write nothing.
  for (auto [version, profile] : {std::pair<int16_t, int16_t>{2, 18}, {4, 1}, {4, 9}, {4, 22}}) {
    Written none;
    w.version = version;
    w.profile = profile;
    w.context = &none;
    EXPECT_EQ(WriteCgmFontProperties(&w), kNoErr);
    EXPECT_TRUE(none.elements.empty()) << version << "/" << profile;
  }
}

TEST(CgmFontProperties, ReadFromAFileChangesNothing) {
  auto read = [](const CgmBytes& element, CgmReaderRecord** keep, CgmMemoryReader** reader) {
    CgmBin bin;
    bin.begin().elem(1, 13, CgmBytes().str("Helvetica")).elem(1, 21, element).picture().endPicture().end();
    *reader = new CgmMemoryReader(bin.bytes);
    *keep = (*reader)->rec;
    EXPECT_EQ(ReadCgmMetafile(*keep), kNoErr);
    return (*keep)->faultyCount;
  };
  // Indicator 1 (font index), priority 10, a record of one index member.
  CgmBytes good = CgmBytes().i16(1).i16(10).u8(6).i16(11).i16(1).i16(1);
  CgmBytes bad = CgmBytes().i16(20).i16(10).u8(6).i16(11).i16(1).i16(1);
  CgmReaderRecord* rec = nullptr;
  CgmMemoryReader* reader = nullptr;
  EXPECT_EQ(read(good, &rec, &reader), 0);
  ASSERT_GE(rec->fonts.size(), 1u);
  std::u16string name = rec->fonts[0].cgmName;
  int16_t id = rec->fonts[0].fontId;
  delete reader;
  EXPECT_EQ(read(bad, &rec, &reader), 1) << "indicator outside 1..14";
  EXPECT_EQ(rec->fonts[0].cgmName, name);
  EXPECT_EQ(rec->fonts[0].fontId, id);
  delete reader;
}
