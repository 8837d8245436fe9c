// Fonts of metafiles: FONT LIST names in writers' spellings against the
// installed faces, FONT PROPERTIES read (checked, refining the entries they
// describe) and written for the fonts a profile does not know as standard
// PostScript names, and the cap height that CHARACTER HEIGHT sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgmtext.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/textobject.h"
#include "platform/font/pfont.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/strings/oscharset.h"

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

TEST(CgmFontProperties, ReadFromAFileAreChecked) {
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

// ---- names against the installed faces ---------------------------------------

namespace {

// The installed family behind a font list id (aliases followed).
std::string FamilyOf(int16_t fontId) {
  char16_t name[64] = {};
  if (fontId < 0 || !FNT_GetFontName(name, static_cast<uint16_t>(fontId))) return "";
  char family[256] = {};
  PF_ResolveFamily(STR_U16ToUtf8(name).c_str(), family, sizeof family);
  return family;
}

// One FONT PROPERTIES record: indicator, priority 5, a structured data
// record of one member of an index (type 11) or a string (type 14).
CgmBytes IntProperty(int indicator, int value) {
  return CgmBytes().i16(indicator).i16(5).u8(6).i16(11).i16(1).i16(value);
}
CgmBytes StringProperty(int indicator, const std::string& text) {
  CgmBytes sdr = CgmBytes().i16(14).i16(1).str(text);
  return CgmBytes().i16(indicator).i16(5).u8(static_cast<uint32_t>(sdr.b.size())).append(sdr);
}

class CgmFontNames : public ::testing::Test {
 protected:
  // The Type 1 service first, as at start-up: the URW faces come with it.
  static void SetUpTestSuite() {
    FNT_StartFontService();
    ASSERT_EQ(FNT_BuildFontList(), 0);
  }
  static void TearDownTestSuite() {
    FNT_DisposeGlobalFontList();
    FNT_StopFontService();
  }
  static std::vector<CgmFontEntry> Read(const CgmBin& bin) {
    CgmMemoryReader reader(bin.bytes);
    EXPECT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
    EXPECT_EQ(reader.rec->faultyCount, 0);
    return reader.rec->fonts;
  }
};

}  // namespace

// Writers spell the standard PostScript names in their own ways; each finds
// the URW face standing for its family and the style its words say.
// Installed families are found with their style words cut off.
TEST_F(CgmFontNames, StandardNamesInEverySpelling) {
  struct Case {
    const char* name;
    const char* family;
    int16_t style;
  } cases[] = {
      {"Times-Roman", "Nimbus Roman", 0},
      {"Times Roman", "Nimbus Roman", 0},  // gnuplot
      {"TIMES_BOLD_ITALIC", "Nimbus Roman", 3},
      {"Helvetica", "Nimbus Sans", 0},
      {"Helvetica-Oblique", "Nimbus Sans", 2},
      {"Helvetica-BoldOblique", "Nimbus Sans", 3},
      {"helvetica bold", "Nimbus Sans", 1},
      {"Courier-Bold", "Nimbus Mono PS", 1},
      {"Courier-BoldOblique", "Nimbus Mono PS", 3},
      {"NewCenturySchlbk-Italic", "C059", 2},
      {"Palatino-Bold", "P052", 1},
      {"AvantGarde-Demi", "URW Gothic", 1},
      {"Helvetica-Narrow-Bold", "Nimbus Sans Narrow", 1},
      // Style words run on without a separator.
      {"HelveticaOblique", "Nimbus Sans", 2},
      {"TimesBoldItalic", "Nimbus Roman", 3},
      // The chancery script, whose one face is slanted.
      {"ZapfChancery-MediumItalic", "Z003", 2},
      {"Liberation Serif Bold Italic", "Liberation Serif", 3},
      {"DejaVu Sans", "DejaVu Sans", 0},
  };
  CgmBytes list;
  for (const Case& c : cases) list.str(c.name);
  CgmBin bin;
  bin.begin().elem(1, 13, list).end();
  std::vector<CgmFontEntry> fonts = Read(bin);
  ASSERT_EQ(fonts.size(), std::size(cases));
  for (size_t k = 0; k < fonts.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(FamilyOf(fonts[k].fontId), cases[k].family);
    EXPECT_EQ(fonts[k].style, cases[k].style);
    EXPECT_TRUE(fonts[k].exact);
  }
}

// FONT PROPERTIES refine the entry of their font index: posture and weight
// give the style; the family replaces a face that the name could only
// substitute, never one the name found.
TEST_F(CgmFontNames, FontPropertiesRefineTheirEntry) {
  CgmBin bin;
  bin.begin()
      .elem(1, 13, CgmBytes().str("Qor Corporate Sans Heavy").str("Helvetica"))
      .elem(1, 21, IntProperty(1, 1).append(StringProperty(4, "Times")).append(IntProperty(5, 4))
                       .append(IntProperty(6, 7)))
      .elem(1, 21, IntProperty(1, 2).append(StringProperty(4, "Courier")).append(IntProperty(6, 7)))
      .end();
  std::vector<CgmFontEntry> fonts = Read(bin);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(FamilyOf(fonts[0].fontId), "Nimbus Roman");
  EXPECT_EQ(fonts[0].style, 3);  // italic posture, bold weight
  EXPECT_EQ(FamilyOf(fonts[1].fontId), "Nimbus Sans");
  EXPECT_EQ(fonts[1].style, 1);
}

// The cap height of the face in its style is what CHARACTER HEIGHT sets:
// the metrics are the face's own at an em of 96, and the font size from a
// height brings its capitals to that height.
TEST_F(CgmFontNames, CapHeightIsTheFacesOwn) {
  CgmBin bin;
  bin.begin().elem(1, 13, CgmBytes().str("Helvetica").str("Times-Bold").str("Courier")).end();
  for (const CgmFontEntry& f : Read(bin)) {
    SCOPED_TRACE(STR_U16ToUtf8(f.cgmName));
    GlyphBox h{};
    ASSERT_TRUE(FNT_GetCharBox(&h, u"H", static_cast<uint16_t>(f.fontId), 1000, f.style));
    EXPECT_NEAR(f.metrics[1], h.originY * 96 / 1000, 1);
    // 10 mm capitals: the size in points times the cap height per point.
    const double size = CgmFontSizeFromHeight(10, f.metrics[1]);
    EXPECT_NEAR(size * h.originY / 1000 / kTextPointsPerMm, 10, 0.15);
  }
}

namespace {

class CgmFontNamesKept : public CgmDocumentTest {
 protected:
  static void SetUpTestSuite() {
    CgmDocumentTest::SetUpTestSuite();
    FNT_StartFontService();
    ASSERT_EQ(FNT_BuildFontList(), 0);
  }
  static void TearDownTestSuite() {
    FNT_DisposeGlobalFontList();
    FNT_StopFontService();
    CgmDocumentTest::TearDownTestSuite();
  }
};

}  // namespace

// The document keeps the name its metafile gave each face in each style,
// the first where two names share a face, for the writers to name.
TEST_F(CgmFontNamesKept, TheDocumentKeepsTheMetafilesNames) {
  WindowRef w = Open();
  const std::string text = "BEGMF 'n'; MFVERSION 1; FONTLIST 'Times-Roman' 'TIMES_ROMAN' 'HelveticaOblique'; "
                           "BEGPIC 'p'; VDCEXT (0,0) (100,100); BEGPICBODY; ENDPIC; ENDMF;";
  auto reader = ReadCgmWithReader(w, std::vector<uint8_t>(text.begin(), text.end()), nullptr, kCgmEncodingClearText);
  ASSERT_EQ(reader->rec->fonts.size(), 3u);
  const int16_t serif = reader->rec->fonts[0].fontId, sans = reader->rec->fonts[2].fontId;
  EXPECT_EQ(reader->rec->fonts[1].fontId, serif);
  ASSERT_GE(serif, 0);
  ASSERT_GE(sans, 0);
  DocumentRecord* doc = GetDocumentRecord(w);
  char16_t name[kFontNameLength] = {};
  int16_t style = 0;
  ASSERT_TRUE(DOC_FontName(doc, uint16_t(serif), &style, name));
  EXPECT_EQ(std::u16string(name), u"Times-Roman");
  // Asked for the plain style, the oblique face answers with its own.
  style = 0;
  ASSERT_TRUE(DOC_FontName(doc, uint16_t(sans), &style, name));
  EXPECT_EQ(std::u16string(name), u"HelveticaOblique");
  EXPECT_EQ(style, 2);
  CloseDocumentWindow(w);
}

// Finding the default face's id makes the system's font list, which a
// metafile without text never needs: the reader's entries of the default
// face look it up at their first use, and find what a lookup at the start
// of the read found.
TEST(CgmDefaultFont, LookedUpByItsFirstUseOnly) {
  FNT_StartFontService();
  FNT_BuildFontListOnFirstUse(false);
  {
    CgmBin bin;
    bin.begin().picture().elem(4, 1, CgmBytes().i16(0).i16(0).i16(100).i16(100)).endPicture().end();
    CgmMemoryReader reader(bin.bytes);
    ASSERT_EQ(ReadCgmMetafile(reader.rec), kNoErr);
    ASSERT_EQ(reader.rec->fonts.size(), 1u);
    EXPECT_TRUE(reader.rec->fonts[0].pending);
    EXPECT_EQ(FNT_FontListIfBuilt(), nullptr);

    // The first text in font index 1 asks for its entry.
    const CgmFontEntry used = GetCgmFontEntry(1, reader.rec);
    ASSERT_NE(FNT_FontListIfBuilt(), nullptr);
    CgmFontEntry eager;
    eager.fontId = FindCgmTextFont(u"");
    MeasureCgmFont(&eager);
    EXPECT_GE(used.fontId, 0);
    EXPECT_EQ(used.fontId, eager.fontId);
    EXPECT_EQ(used.style, 0);
    EXPECT_FALSE(used.pending);
    EXPECT_TRUE(std::equal(std::begin(used.metrics), std::end(used.metrics), std::begin(eager.metrics)));
  }
  FNT_DisposeGlobalFontList();
  FNT_StopFontService();
}
