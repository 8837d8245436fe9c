// The profiles' rules: the normalisation of the settings, the limits a
// context takes from its profile, the METAFILE DESCRIPTION, and the export
// profile file with its font table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/render/export/outputdriver.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/strings/oscharset.h"

namespace profile_test {

// Goes through c_str(), so text after an embedded null would be cut off; the names and
// descriptions compared here hold none.
std::string Utf8(const std::u16string& s) { return OS_PathToUtf8(s.c_str()); }

TEST(CgmProfiles, NormalisationByProfile) {
  // Every profile from settings that ask for the most: version 4, clear
  // text, 32-bit VDC, PNG tiles, justified text, a picture per layer and
  // defined line types.
  struct Row {
    // Rows are filled by position, so the member order must match both the table and the
    // construction of got below. A swapped pair would still compile, as all members are int16_t.
    int16_t profile, version, encoding, bw, colour, vdc, textType, textKind, perLayer, lineStyle;
  };
  constexpr int16_t B = kCgmWriteBinary, T = kCgmWriteClearText, I16 = kCgmVdcInt16, I32 = kCgmVdcInt32;
  // Each row holds what is left of the same request after normalisation. Profile 12, for example,
  // brings version 4 down to 1 and 32-bit VDC to 16-bit. A picture per layer survives only in the
  // rows that end below version 4: 9, 12, 13, 14 and 15.
  const Row rows[] = {
      {1, 4, T, 5, 4, I32, 6, 3, 0, 4},  {2, 4, T, 4, 4, I32, 6, 3, 0, 4},  {3, 4, B, 4, 4, I32, 2, 3, 0, 4},
      {4, 4, B, 4, 4, I32, 2, 3, 0, 4},  {5, 4, B, 4, 4, I32, 2, 3, 0, 4},  {6, 4, B, 4, 3, I32, 2, 3, 0, 4},
      {7, 4, B, 4, 3, I32, 6, 3, 0, 4},  {8, 4, B, 4, 2, I32, 2, 3, 0, 4},  {9, 3, B, 4, 2, I32, 4, 3, 1, 1},
      {10, 4, B, 4, 3, I32, 6, 3, 0, 4}, {11, 4, T, 4, 2, I32, 6, 3, 0, 4}, {12, 1, T, 2, 2, I16, 1, 2, 1, 1},
      {13, 2, T, 2, 2, I32, 1, 2, 1, 1}, {14, 3, T, 4, 2, I32, 6, 3, 1, 4}, {15, 3, T, 4, 2, I32, 6, 3, 1, 4},
      {16, 4, B, 4, 4, I32, 2, 3, 0, 4}, {17, 4, T, 4, 4, I32, 6, 3, 0, 4}, {18, 4, T, 4, 4, I32, 6, 3, 0, 4},
      {19, 4, B, 4, 4, I32, 2, 3, 0, 4}, {20, 4, T, 4, 4, I32, 6, 3, 0, 4}, {21, 4, T, 4, 4, I32, 6, 3, 0, 4},
  };
  for (const Row& r : rows) {
    CgmWriterOptions o;
    o.profile = r.profile;
    o.version = 4;
    o.encoding = kCgmWriteClearText;
    o.vdcType = kCgmVdcInt32;
    o.compressionBW = kCgmBWPng;
    o.compressionColour = kCgmColourPng;
    o.textType = 6;
    o.textKind = 3;
    o.picturePerLayer = 1;
    o.lineStyleMode = kCgmLineTypesDefined;
    CGM_NormalizeWriterOptions(&o);
    // Read back in the member order of Row, so got and r can be compared value by value.
    const Row got{o.profile, o.version, o.encoding, o.compressionBW, o.compressionColour, o.vdcType,
                  o.textType, o.textKind, o.picturePerLayer, o.lineStyleMode};
    // Comparing whole vectors makes a failure print all nine values of the profile at once. The
    // profile itself is not among them; the check of lastProfile covers it.
    EXPECT_EQ(std::vector<int16_t>({got.version, got.encoding, got.bw, got.colour, got.vdc, got.textType,
                                    got.textKind, got.perLayer, got.lineStyle}),
              std::vector<int16_t>({r.version, r.encoding, r.bw, r.colour, r.vdc, r.textType, r.textKind,
                                    r.perLayer, r.lineStyle}))
        << "profile " << r.profile;
    // The remembered version is the one after normalisation, not the one asked for: profile 12
    // asks for 4 and must remember 1.
    EXPECT_EQ(o.lastVersion, r.version);
    EXPECT_EQ(o.lastProfile, r.profile);
  }
}

TEST(CgmProfiles, FallbacksWithinAProfile) {
  // Each case asks for one text type and one colour compression and leaves the other settings at
  // their defaults. The outcome depends on the profile and the version together: text type 4
  // becomes 2 under profile 3, while the table above lets profile 9 end at 4.
  struct Case {
    const char* what;
    int16_t profile, version, textType, colour, wantTextType, wantColour;
  } cases[] = {
      {"plain TEXT stays", 3, 4, 0, kCgmColourNone, 0, kCgmColourNone},
      {"isotropic to boxed-cap", 3, 4, 4, kCgmColourNone, 2, kCgmColourNone},
      {"basic to boxed-cap at version 3", 9, 3, 1, kCgmColourNone, 2, kCgmColourNone},
      {"JPEG to RLE", 8, 4, 0, kCgmColourJpeg, 0, kCgmColourRunLength},
      {"PNG to JPEG", 6, 4, 0, kCgmColourPng, 0, kCgmColourJpeg},
      {"below version 3 only none and RLE", 1, 2, 0, kCgmColourJpeg, 0, kCgmColourRunLength},
  };
  for (const Case& k : cases) {
    CgmWriterOptions o;
    o.profile = k.profile;
    o.version = k.version;
    o.textType = k.textType;
    o.compressionColour = k.colour;
    CGM_NormalizeWriterOptions(&o);
    EXPECT_EQ(o.textType, k.wantTextType) << k.what;
    EXPECT_EQ(o.compressionColour, k.wantColour) << k.what;
  }
}

TEST(CgmProfiles, NamesAndGroups) {
  // The lookup ignores case: the same name written WebCGM_2.0 in a profile file below also stands
  // for profile 18. The blank in the next name is not taken for the underscore, so that one falls
  // back to 1.
  EXPECT_EQ(CGM_GetProfileId(u"webcgm_2.0"), 18);
  EXPECT_EQ(CGM_GetProfileId(u"WebCGM 2.0"), 1);
  EXPECT_EQ(CGM_GetProfileId(u"ATA_GREXCHANGE_V2.5/QorDraw"), 8);
  EXPECT_EQ(CGM_GetProfileId(nullptr), 1);
  CgmWriterOptions o;
  o.useAps = 1;
  // Runs over all 21 profiles, so a profile that wrongly joins or leaves the group 3 to 7 and 16
  // is caught.
  for (int16_t p = 1; p <= 21; ++p) {
    o.profile = p;
    EXPECT_EQ(CGM_ApsSwitchedOff(o), (p >= 3 && p <= 7) || p == 16) << p;
  }
  // With useAps at 0 there is nothing to switch off, so the answer is false even for profile 3,
  // which gave true in the loop.
  o.useAps = 0;
  o.profile = 3;
  EXPECT_FALSE(CGM_ApsSwitchedOff(o));
  // The start-up settings are already what their profile allows.
  CgmWriterOptions start;
  InitCGMExportOptions(&start);
  EXPECT_EQ(start.profile, 18);
  // Normalises a copy, so that start keeps the values to compare with.
  CgmWriterOptions normalised = start;
  CGM_NormalizeWriterOptions(&normalised);
  EXPECT_EQ(normalised.compressionBW, start.compressionBW);
  EXPECT_EQ(normalised.textType, start.textType);
}

// Global because the debug output procedure is a plain function and can carry no state of its own.
// The test counts its growth to see whether a call logged a line.
std::vector<std::u16string> gLogLines;
void LogSink(const char16_t* text) { gLogLines.push_back(text); }

// A script's export names its profile in free text: a name no profile has
// (here "WebCGM 2.0" as the command cuts it at its blank) still exports,
// under the first profile, and the log names what was asked for.
TEST(CgmProfiles, AnUnknownNameSelectsTheFirstProfileAndIsLogged) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/cgmwlogXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::ofstream(std::string(folder) + "/log.prf") << "option: 4\n";  // lines to the debug output only
  // Installed before the log starts; gLogLines is cleared after the start, so lines written by the
  // start itself do not count.
  OS_SetDebugOutputProc(LogSink);
  ASSERT_EQ(OS_InitLogFrom(STR_Utf8ToU16(folder).c_str()), 0);
  gLogLines.clear();
  // A reference to the program-wide settings that CGM_SelectProfile changes, hence the copy in
  // saved that is put back at the end.
  CgmWriterOptions& o = *CGM_WriterOptions();
  const CgmWriterOptions saved = o;
  struct Case {
    const char16_t* name;
    int16_t profile;
    bool logged;
  };
  // A name must match whole: WebCGM is only the beginning of a known name and is logged as
  // unknown. Empty and null names also select profile 1, but without a log line, since nothing was
  // asked for.
  const Case cases[] = {{u"webcgm_2.1", 21, false}, {u"WebCGM", 1, true}, {u"", 1, false},
                        {u"S1000D_V2.3", 20, false}, {nullptr, 1, false}, {u"ATA_GREXCHANGE_V2.11", 1, true}};
  for (const Case& k : cases) {
    // No case expects 18, so a call that left the profile alone would fail the check.
    o.profile = 18;
    const size_t before = gLogLines.size();
    EXPECT_EQ(CGM_SelectProfile(k.name), 0) << (k.name ? Utf8(k.name) : "null");
    EXPECT_EQ(o.profile, k.profile) << (k.name ? Utf8(k.name) : "null");
    // Has to be an ASSERT: the check after it calls back(), which is undefined on an empty vector.
    ASSERT_EQ(gLogLines.size(), before + (k.logged ? 1 : 0)) << (k.name ? Utf8(k.name) : "null");
    if (k.logged)
      EXPECT_NE(gLogLines.back().find(u"\"" + std::u16string(k.name) + u"\""), std::u16string::npos)
          << Utf8(gLogLines.back());
  }
  o = saved;
  OS_InitLogFrom(nullptr);
  OS_SetDebugOutputProc(nullptr);
  // The file goes first, because rmdir removes only an empty folder.
  std::remove((std::string(folder) + "/log.prf").c_str());
  rmdir(folder);
}

TEST(CgmProfiles, LimitsAndProtection) {
  // An asked tile size of 0 takes the profile's limit, 1024 or 4096 here. A larger one is cut to
  // the limit (5000 becomes 4096 for profile 18) and a smaller one stays (1000 for profile 21).
  // Protection depends on the version too: profile 1 has it at version 4 but not at 2.
  struct Case {
    int16_t profile, version;
    int32_t askedTile, tile, lineType;
    bool protection;
  } cases[] = {
      {1, 4, 0, 1024, 5, true},      {18, 4, 0, 4096, 15, true},  {18, 4, 5000, 4096, 15, true},
      {21, 3, 1000, 1000, 15, true}, {19, 4, 0, 1024, 5, true},  {3, 4, 0, 1024, 15, true},
      {2, 4, 0, 1024, 5, false},     {17, 4, 0, 1024, 5, false},  {1, 2, 0, 1024, 5, false},
  };
  for (const Case& k : cases) {
    CgmWriterOptions o;
    o.profile = k.profile;
    o.version = k.version;
    o.maxTileWidth = o.maxTileHeight = k.askedTile;
    CgmDriverContext c;
    ASSERT_EQ(CGM_InitContext(&c, nullptr, o), 0);
    // The limits are read from the context's own settings, which are what CGM_InitContext works
    // out from the options.
    EXPECT_EQ(c.settings.maxTileWidth, k.tile) << k.profile;
    EXPECT_EQ(c.settings.maxTileHeight, k.tile) << k.profile;
    EXPECT_EQ(c.highestLineType, k.lineType) << k.profile;
    EXPECT_EQ(c.protectionMode, k.protection) << k.profile;
  }
}

TEST(CgmProfiles, MetafileDescription) {
  CgmWriterOptions o;
  CgmDriverContext c;
  ASSERT_EQ(CGM_InitContext(&c, nullptr, o), 0);
  const std::string source = "Created by Tarnwick QorView - 7.3,CGM Filter 10.22.10.22";
  EXPECT_EQ(Utf8(CGM_BuildMetafileDescription(&c)), source);
  // Changed in the context after its initialisation: the description is built from the context's
  // state at each call, so no new CGM_InitContext is needed.
  c.settings.profile = 9;
  EXPECT_EQ(Utf8(CGM_BuildMetafileDescription(&c)), source + ", MIL-D-28003A/BASIC-1");
  c.monochrome = true;
  // For this profile monochrome shows only as a suffix, BASIC-1.0 in place of BASIC-1; profile 2
  // below spells it out as a ColourClass entry.
  EXPECT_EQ(Utf8(CGM_BuildMetafileDescription(&c)), source + ", MIL-D-28003A/BASIC-1.0");
  c.settings.profile = 2;
  std::string text = Utf8(CGM_BuildMetafileDescription(&c));
  const std::string head = "\"ProfileId:WebCGM\",\"ProfileEd:1.0\",\"Source:" + source + "\",\"Date:";
  // rfind with position 0 tests for a prefix. It must stop the test on failure, as the substr
  // calls below throw when the text is shorter than head.
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  // The date changes from day to day, so only its form is checked: eight digits. The text after it
  // must then match to the end.
  const std::string date = text.substr(head.size(), 8);
  EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << text;
  EXPECT_EQ(text.substr(head.size() + 8), "\",\"ColourClass:monochrome\"");
  c.monochrome = false;
  c.settings.profile = 19;
  text = Utf8(CGM_BuildMetafileDescription(&c));
  EXPECT_EQ(text.rfind("\"ProfileId:ATA GRAPHICS.GREXCHANGE\",\"ProfileEd:2.10\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"ColourClass:colour\""), std::string::npos);
}

TEST(CgmProfileFiles, OnlyTheExportProfilesSectionApplies) {
  const std::string text =
      "# site settings\n"
      "CGM_Version: 2\n"  // outside any section: ignored
      "CGM_Profile_Start: WebCGM_2.0  the web profile\n"
      "  CGM_Version: 2.1\n"
      "CGM_Encoding: Text\n"
      "CGM_CompressionBW: PNG\n"
      "CGM_CompressionColor: PNG\n"
      "CGM_TextType: Isotropic_All\n"
      "CGM_Linestyle: LETDForNonSolid\n"
      "CGM_MaxTextLength: 50\n"
      "CGM_JPEGQuality: *\n"
      "CGM_Zipped: true\n"
      "Font Table Export\n"
      "Arial,b;HELVETICA-BOLD;\n"
      "  # a comment inside the table\n"
      "Times New Roman,bi;TIMES-BOLDITALIC,x;\n"
      "Broken;\n"
      "End Font Table\n"
      "CGM_Profile_End\n"
      "CGM_VDCType: Integer16\n"  // after the section's end: not read
      "CGM_Profile_Start: ATA_GREXCHANGE_V2.8\n"
      "CGM_Encoding: Binary\n"
      "CGM_Profile_End\n";
  CgmWriterOptions o;
  o.profile = 18;
  // Starting values that differ from those in the text, so that a refused value (the length stays
  // 200) can be told from an accepted one (the quality becomes 0).
  o.maxTextLength = 200;
  o.jpegQuality = 80;
  std::vector<FontSubstEntry> fonts;
  bool hasFonts = false;
  // The section is chosen by o.profile: WebCGM_2.0 is profile 18, and the words after the name on
  // its line do not disturb the match.
  ASSERT_EQ(CGM_ParseExportProfile(text, &o, &fonts, &hasFonts), 0);
  EXPECT_EQ(o.version, 1);  // "2.1" contains "1"
  EXPECT_EQ(o.encoding, kCgmWriteClearText);
  EXPECT_EQ(o.compressionBW, kCgmBWPng);
  EXPECT_EQ(o.compressionColour, kCgmColourPng);
  EXPECT_EQ(o.textType, 5);
  EXPECT_EQ(o.lineStyleMode, kCgmLineTypesForNonSolid);
  // The 50 in the section is not taken and the earlier value stays; KeywordValues shows 16000
  // being accepted.
  EXPECT_EQ(o.maxTextLength, 200);
  EXPECT_EQ(o.jpegQuality, 0);
  EXPECT_EQ(o.zipped, 1);
  EXPECT_EQ(o.vdcType, kCgmVdcReal);
  ASSERT_TRUE(hasFonts);
  // The comment line and the entry without a target, "Broken;", are skipped without failing the
  // parse.
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].source, u"Arial");
  // Style letters become numbers: b gives 1, bi gives 3, x gives 4 and no letters give 0.
  EXPECT_EQ(fonts[0].sourceStyle, 1);
  EXPECT_EQ(fonts[0].target, u"HELVETICA-BOLD");
  EXPECT_EQ(fonts[0].targetStyle, 0);
  EXPECT_EQ(fonts[1].sourceStyle, 3);
  EXPECT_EQ(fonts[1].targetStyle, 4);
  // The ATA section applies to its own profile only.
  CgmWriterOptions ata;
  ata.profile = 3;
  ata.encoding = kCgmWriteClearText;
  fonts.clear();
  ASSERT_EQ(CGM_ParseExportProfile(text, &ata, &fonts, &hasFonts), 0);
  EXPECT_EQ(ata.encoding, kCgmWriteBinary);
  // Neither the version line outside the sections nor the one in the WebCGM section reaches
  // profile 3, so the default stays.
  EXPECT_EQ(ata.version, 4);
  // hasFonts was still true from the first call, so the parser must clear it itself when the
  // matching section has no font table.
  EXPECT_FALSE(hasFonts);
}

TEST(CgmProfileFiles, KeywordValues) {
  struct Case {
    const char* line;
    // A pointer to member lets one table check a different setting in each case.
    int16_t CgmWriterOptions::*field;
    int16_t expected;
  } cases[] = {
      {"CGM_Version: 4", &CgmWriterOptions::version, 4},
      {"CGM_Version: none", &CgmWriterOptions::version, 3},
      {"CGM_VDCType: Integer32", &CgmWriterOptions::vdcType, kCgmVdcInt32},
      {"CGM_CompressionBW: T.4", &CgmWriterOptions::compressionBW, kCgmBWT4},
      {"CGM_CompressionColor: JPEG", &CgmWriterOptions::compressionColour, kCgmColourJpeg},
      {"CGM_TextType: Boxed_all", &CgmWriterOptions::textType, 3},
      {"CGM_TextType: whatever", &CgmWriterOptions::textType, 2},
      {"CGM_Textkind: Isotropic_Cap", &CgmWriterOptions::textKind, 3},
      {"CGM_Scaling_Mode: Abstract", &CgmWriterOptions::scalingMode, 0},
      {"CGM_VDCExtent: minimal", &CgmWriterOptions::extentMode, kCgmExtentMinimal},
      {"CGM_Linestyle: LETD", &CgmWriterOptions::lineStyleMode, kCgmLineTypesDefined},
      {"CGM_Linestyle: Split", &CgmWriterOptions::lineStyleMode, kCgmLineTypesSplit},
      {"CGM_MaxTextLength: 16000", &CgmWriterOptions::maxTextLength, 16000},
      {"CGM_JPEGQuality: 101", &CgmWriterOptions::jpegQuality, 7},
      {"CGM_JPEGQuality: 55", &CgmWriterOptions::jpegQuality, 55},
      {"CGM_UseAPS: TRUE", &CgmWriterOptions::useAps, 1},
      {"CGM_ReplaceQorWithCGMInLinks: false", &CgmWriterOptions::replaceNativeInLinks, 0},
      {"CGM_SeparatePictureForEveryLayer: TRUE", &CgmWriterOptions::picturePerLayer, 1},
  };
  for (const Case& k : cases) {
    CgmWriterOptions o;
    // A recognisable start value: the quality 101 is refused and must leave 7 behind, while 55
    // replaces it.
    o.jpegQuality = 7;
    std::vector<FontSubstEntry> fonts;
    bool hasFonts = false;
    // The options keep their default profile, which this section name must match. There is no
    // CGM_Profile_End: a section that runs to the end of the text still applies.
    ASSERT_EQ(CGM_ParseExportProfile(std::string("CGM_Profile_Start: ISO_8632_:_1999\n") + k.line + "\n", &o, &fonts,
                                     &hasFonts),
              0);
    EXPECT_EQ(o.*k.field, k.expected) << k.line;
  }
}

TEST(CgmProfileFiles, FontLookupFallsBackToTheNameWithTheGivenStyle) {
  // The substitution table is shared by the whole program, so it is saved here and put back at the
  // end.
  std::vector<FontSubstEntry> saved = *CGM_FontSubstitutions();
  std::vector<FontSubstEntry> table;
  ASSERT_EQ(ParseFontMapLine("Arial,b;HELVETICA-BOLD;", &table), 0);
  *CGM_FontSubstitutions() = table;
  std::u16string name;
  int32_t style = -1;
  // The name matches without regard to case, and as style 1 matches the entry's b, the entry's own
  // target style 0 is returned.
  EXPECT_TRUE(MapFontName(0, u"arial", 1, &name, &style));
  EXPECT_EQ(name, u"HELVETICA-BOLD");
  EXPECT_EQ(style, 0);
  // No entry has style 2, so the name alone decides and the style asked for is passed through.
  EXPECT_TRUE(MapFontName(0, u"Arial", 2, &name, &style));
  EXPECT_EQ(name, u"HELVETICA-BOLD");
  EXPECT_EQ(style, 2);
  // False means that no entry matched, yet the name is still filled in with a fallback.
  EXPECT_FALSE(MapFontName(2, u"Futura", 0, &name, &style));
  EXPECT_EQ(name, u"Helvetica");
  *CGM_FontSubstitutions() = saved;
}

TEST(CgmProfileFiles, TheProgramFoldersFileAndItsFontTableLastOneExport) {
  char16_t folder[kOSPathChars] = {};
  ASSERT_EQ(OS_GetProgramFolder(folder), 0);
  const std::string path = OS_PathToUtf8(folder) + "/OptCGMExp.prf";
  std::vector<FontSubstEntry> saved = *CGM_FontSubstitutions();
  CgmWriterOptions savedOptions = *CGM_WriterOptions();
  *CGM_FontSubstitutions() = {{u"x", u"Y", 0, 0}};
  CGM_WriterOptions()->profile = 18;
  {
    // Binary mode keeps the \r\n line ends as written, so the load also proves that they are
    // accepted. The enclosing block closes the stream, which puts the content on disk before the
    // load.
    std::ofstream out(path, std::ios::binary);
    out << "CGM_Profile_Start: WebCGM_2.0\r\nCGM_Encoding: Text\r\nFont Table Export\r\nArial;HELVETICA;\r\n"
           "End Font Table\r\nCGM_Profile_End\r\n";
  }
  EXPECT_EQ(LoadCGMExportProfile(kDriverCgm), 0);
  // Removed at once, as the second load below needs the file to be missing.
  std::remove(path.c_str());
  EXPECT_EQ(CGM_WriterOptions()->encoding, kCgmWriteClearText);
  // The file's table replaces the entry x to Y set above; it is not added to it.
  ASSERT_EQ(CGM_FontSubstitutions()->size(), 1u);
  EXPECT_EQ((*CGM_FontSubstitutions())[0].target, u"HELVETICA");
  // Brings back the table that was in force before the load, so the font table of a file lasts for
  // one export.
  DisposeCGMProfileTables();
  ASSERT_EQ(CGM_FontSubstitutions()->size(), 1u);
  EXPECT_EQ((*CGM_FontSubstitutions())[0].target, u"Y");
  // Without the file: its status, the settings as they were.
  EXPECT_NE(LoadCGMExportProfile(kDriverCgm), 0);
  // Still the value from the first load: disposing of the tables restores the fonts but not the
  // settings, and a failed load changes nothing.
  EXPECT_EQ(CGM_WriterOptions()->encoding, kCgmWriteClearText);
  *CGM_FontSubstitutions() = saved;
  *CGM_WriterOptions() = savedOptions;
}

}  // namespace profile_test
