// The import profile file "OptCGM.prf": its keywords, its font and
// line-type tables, refused lines, and a file in the program folder
// serving one import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/cgm/cgmattrs.h"
#include "engine/cgm/cgmfonts.h"
#include "engine/cgm/cgmprofile.h"
#include "engine/cgm/tests/cgmbuilder.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/document/model/document.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"

namespace importprofile_test {

// Each profile is parsed from a string into a caller's options and profile, so neither a file nor
// the global reader settings are involved. Both calls use the same pair, which lets the second
// show what it changes in values the first one set.
TEST(CgmImportProfile, KeywordsSetTheReaderAndWriterSettings) {
  CgmReaderOptions o;
  // The bit is set beforehand to show that the background keyword replaces only the low bits: USE
  // turns 0x10 into 0x12, and ignore_bw later turns that back into 0x10.
  o.backgroundMode = 0x10;
  CgmImportProfile p;
  ASSERT_EQ(CGM_ParseImportProfile("# a site's settings\n"
                                   "CGM_Background: USE\n"
                                   "  cgm_picture:: 3\n"
                                   "CGM_LineCap: 2\n"
                                   "CGM_LineJoin: 7\n"  // out of range: left
                                   "CGM_TextScale: 1.5\n"
                                   "CGM_Scaling_Mode: abstract\n"
                                   "CGM_MaxTextLength: 50\n"  // below 60: left
                                   "CGM_UseAPS: 1\n"
                                   "CGM_JPEGQuality: *\n"
                                   "CGM_CreateXCF: 1\n",
                                   &o, &p),
            kNoErr);
  EXPECT_EQ(o.backgroundMode, 0x12);  // the clipping bit stays
  // The line was indented, in lower case and had two colons, and is still taken.
  EXPECT_EQ(o.pictureToImport, 3);
  EXPECT_EQ(o.defaultCap, 2);
  EXPECT_EQ(o.defaultJoin, CgmReaderOptions{}.defaultJoin);
  EXPECT_FLOAT_EQ(o.textHeightFactor, 1.5f);
  EXPECT_EQ(p.writer.scalingMode, 0);
  EXPECT_EQ(p.writer.maxTextLength, -1);
  EXPECT_EQ(p.writer.useAps, 1);
  EXPECT_EQ(p.writer.jpegQuality, 0);
  EXPECT_FALSE(p.hasFontTable);
  // A text scale outside 0.0001..2 is 1; "IGNORE_BW" is tested before "IGNORE".
  ASSERT_EQ(CGM_ParseImportProfile("CGM_TextScale: 5\nCGM_Background: ignore_bw\n", &o, &p), kNoErr);
  // Unlike the line join, which keeps its old value when out of range, the scale is replaced: the
  // 1.5 of the first call does not survive.
  EXPECT_FLOAT_EQ(o.textHeightFactor, 1.0f);
  EXPECT_EQ(o.backgroundMode, 0x10);
}

TEST(CgmImportProfile, TablesAndRefusedLines) {
  CgmReaderOptions o;
  CgmImportProfile p;
  ASSERT_EQ(CGM_ParseImportProfile("Font Table Import\n"
                                   "HERSHEY/DUPLEX_ROMAN;Liberation Serif,b;\n"
                                   "ARIAL,i;Liberation Sans\n"  // no closing ';': refused
                                   "End Font Table\n"
                                   "Linetype Table\n"
                                   "3,2,1,0,0,0,0;Arrow;End\n"
                                   "3,9,9,0,0,0,0;\n"  // slot 3 is taken: the first wins
                                   "4,-1,0,0,0,0,0;\n"
                                   "5,0,0,0,0,0,0;Dot;Start\n"
                                   "6,1,x\n"  // a length missing: refused
                                   "End Linetype Table\n"
                                   "CGM_LineCap: 1\n",
                                   &o, &p),
            kNoErr);
  // The second line for slot 3 is passed over without counting as refused, and refused lines do
  // not make the parse fail.
  EXPECT_EQ(p.refusedLines, 2);
  ASSERT_TRUE(p.hasFontTable);
  ASSERT_EQ(p.fonts.size(), 1u);
  EXPECT_EQ(p.fonts[0].target, u"Liberation Serif");
  EXPECT_EQ(p.fonts[0].targetStyle, 1);
  // The table has a fixed 15 entries however few lines are given; line type n sits at index n - 1.
  ASSERT_EQ(p.lineTypes.size(), 15u);
  const LineStyleEntry& dashed = p.lineTypes[2];
  EXPECT_EQ(dashed.key, 3);
  // The 4 is added when the line names an end: types 3 and 5 have it, type 4 does not.
  EXPECT_EQ(dashed.kind, 1 | 4);
  EXPECT_EQ(dashed.startEnd, 1);
  EXPECT_EQ(dashed.endEnd, 2);
  EXPECT_FLOAT_EQ(dashed.dashes[0], 2);
  EXPECT_FLOAT_EQ(dashed.dashes[1], 1);
  const LineStyleEntry& dotted = p.lineTypes[3];
  EXPECT_EQ(dotted.kind, 2);
  // A first length of -1 gives kind 2 and is stored as -256, while positive lengths are stored as
  // written.
  EXPECT_FLOAT_EQ(dotted.dashes[0], -256);
  const LineStyleEntry& solid = p.lineTypes[4];
  EXPECT_EQ(solid.kind, 0 | 4);
  EXPECT_EQ(solid.startEnd, 42);
  // The refused line for slot 6 leaves its entry's key at 0, although its first length was
  // readable.
  EXPECT_EQ(p.lineTypes[5].key, 0);
  EXPECT_EQ(o.defaultCap, 1);  // keywords after the tables still apply
}

// Works on the real program folder and the global reader settings, so both must be put back after
// each test.
class CgmImportProfileFile : public CgmDocumentTest {
 protected:
  void SetUp() override {
    char16_t folder[kOSPathChars] = {};
    ASSERT_EQ(OS_GetProgramFolder(folder), kNoErr);
    path_ = OS_PathToUtf8(folder) + "OptCGM.prf";
    saved_ = *CGM_ReaderSettings();
  }
  // Runs after a failed ASSERT too, so neither the file nor its settings reach later tests. The
  // test body has usually disposed of the tables already; a second call must do no harm, and
  // removing an absent file is no error.
  void TearDown() override {
    DisposeCGMImportProfileTables();
    std::filesystem::remove(path_);
    *CGM_ReaderSettings() = saved_;
    CgmDocumentTest::TearDown();
  }
  std::string path_;
  CgmReaderOptions saved_;
};

TEST_F(CgmImportProfileFile, ServesTheImportsUntilDisposed) {
  EXPECT_EQ(LoadCGMImportProfile(2), kErrExists);  // no file: nothing in force
  std::u16string face;
  int16_t style = 0;
  EXPECT_FALSE(CGM_ProfileFontFor(u"MYFONT", &face, &style));
  {
    // The inner scope closes the stream, so the text is on disk before the profile is loaded.
    std::ofstream f(path_);
    f << "CGM_TextScale: 0.5\nFont Table Import\nmy-font;Liberation Serif,bi;\nEnd Font Table\n"
         "Linetype Table\n2,6,2,0,0,0,0;\nEnd Linetype Table\n";
  }
  EXPECT_EQ(LoadCGMImportProfile(1), kNoErr);  // other file types read nothing
  EXPECT_FLOAT_EQ(CGM_ReaderSettings()->textHeightFactor, saved_.textHeightFactor);
  ASSERT_EQ(LoadCGMImportProfile(2), kNoErr);
  EXPECT_FLOAT_EQ(CGM_ReaderSettings()->textHeightFactor, 0.5f);
  // Font names compare in their normal form; the reader's own map comes after.
  ASSERT_TRUE(MapCgmFontName(u"MY_FONT", &face, &style));
  EXPECT_EQ(face, u"Liberation Serif");
  // Style letters add up: b is 1, as in the table test, and bi is 3.
  EXPECT_EQ(style, 3);
  // Reading a metafile gives the document's style of line type 2 the
  // profile's dashes.
  WindowRef w = Open();
  CgmBin bin;
  // The picture is empty and selects no line type, so the dashes checked below come from the
  // reading itself.
  bin.begin().version(1).elem(0, 3, CgmBytes().str("p")).elem(0, 4).elem(0, 5).end();
  ReadCgmInto(w, bin.bytes);
  DocTables tables{};
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &tables));
  const int32_t key = StandardCgmLineStyleKey(2);
  ASSERT_GT(key, 0);
  // Keys count from 1, hence the check above that the key is positive before it is used as an
  // index.
  const auto* style2 = static_cast<const LineStyleEntry*>(SL_HandleData(tables.lineStyles)) + (key - 1);
  EXPECT_EQ(style2->kind, 1);
  EXPECT_FLOAT_EQ(style2->dashes[0], 6);
  EXPECT_FLOAT_EQ(style2->dashes[1], 2);
  DisposeCGMImportProfileTables();
  EXPECT_FALSE(CGM_ProfileFontFor(u"MY_FONT", &face, &style));
}

}  // namespace importprofile_test
