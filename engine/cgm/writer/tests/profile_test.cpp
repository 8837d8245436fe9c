// The profiles' rules: the normalisation of the settings, the limits a
// context takes from its profile, and the METAFILE DESCRIPTION.
#include <gtest/gtest.h>

#include <string>

#include "engine/cgm/writer/cgmwriter.h"
#include "qor_common/strings/oscharset.h"

namespace profile_test {

// Converts through c_str(), so a comparison made with this covers the text up to its first null
// character.
std::string Utf8(const std::u16string& s) { return OS_PathToUtf8(s.c_str()); }

TEST(CgmProfiles, NormalisationByProfile) {
  // Every profile from settings that ask for the most: version 4, clear
  // text, 32-bit VDC, PNG tiles, justified text, a picture per layer and
  // defined line types.
  struct Row {
    // The profile comes first, then the nine settings expected after normalisation. Compression
    // codes count up from 1 for none: bw 2 is RLE, 4 is T.6 and 5 is PNG; colour 2 is RLE, 3 is
    // JPEG and 4 is PNG.
    int16_t profile, version, encoding, bw, colour, vdc, textType, textKind, perLayer, lineStyle;
  };
  constexpr int16_t B = kCgmWriteBinary, T = kCgmWriteClearText, I16 = kCgmVdcInt16, I32 = kCgmVdcInt32;
  // Profile 12 gives way the most: version 4 drops to 1, the VDC to 16 bits, both compressions to
  // RLE, text type 6 to 1 and text kind 3 to 2. In these rows a picture per layer survives just
  // where the version ends below 4, which is in profiles 9 and 12 to 15.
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
    // A fresh object per row keeps the values adjusted for one profile from becoming the request
    // made to the next.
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
    // Filled by position, so the order here has to stay that of Row's members.
    const Row got{o.profile, o.version, o.encoding, o.compressionBW, o.compressionColour, o.vdcType,
                  o.textType, o.textKind, o.picturePerLayer, o.lineStyleMode};
    // Comparing whole lists makes a failure print all nine values side by side, with the profile
    // number after them.
    EXPECT_EQ(std::vector<int16_t>({got.version, got.encoding, got.bw, got.colour, got.vdc, got.textType,
                                    got.textKind, got.perLayer, got.lineStyle}),
              std::vector<int16_t>({r.version, r.encoding, r.bw, r.colour, r.vdc, r.textType, r.textKind,
                                    r.perLayer, r.lineStyle}))
        << "profile " << r.profile;
    // The remembered version is the one after normalisation: profile 12 is asked for 4 and must
    // leave 1 here.
    EXPECT_EQ(o.lastVersion, r.version);
    EXPECT_EQ(o.lastProfile, r.profile);
  }
}

TEST(CgmProfiles, FallbacksWithinAProfile) {
  // Asked values come before the wanted ones. In the last case profile 1 turns JPEG into RLE at
  // version 2, while the test above shows the same profile keeping PNG at version 4, so the result
  // depends on profile and version together.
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
    // Settings that a case does not name keep their defaults, so it tests one fallback at a time.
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
  EXPECT_EQ(CGM_GetProfileId(u"webcgm_2.0"), 18);
  // With a space in place of the underscore the name gives 1, the number a null name gets as well,
  // and not 18.
  EXPECT_EQ(CGM_GetProfileId(u"WebCGM 2.0"), 1);
  // The text from the slash onwards does not prevent the match.
  EXPECT_EQ(CGM_GetProfileId(u"ATA_GREXCHANGE_V2.5/QorDraw"), 8);
  EXPECT_EQ(CGM_GetProfileId(nullptr), 1);
  CgmWriterOptions o;
  o.useAps = 1;
  // Structures are asked for here, and profiles 3 to 7 and 16 must refuse them.
  for (int16_t p = 1; p <= 21; ++p) {
    o.profile = p;
    EXPECT_EQ(CGM_ApsSwitchedOff(o), (p >= 3 && p <= 7) || p == 16) << p;
  }
  // The function reports a profile overruling the request. With nothing requested it is false even
  // for profile 3, so false alone does not mean that structures are wanted.
  o.useAps = 0;
  o.profile = 3;
  EXPECT_FALSE(CGM_ApsSwitchedOff(o));
  // The start-up settings are already what their profile allows.
  CgmWriterOptions start;
  InitCGMExportOptions(&start);
  EXPECT_EQ(start.profile, 18);
  // Normalising a copy keeps the start-up values for the comparison.
  CgmWriterOptions normalised = start;
  CGM_NormalizeWriterOptions(&normalised);
  EXPECT_EQ(normalised.compressionBW, start.compressionBW);
  EXPECT_EQ(normalised.textType, start.textType);
}

TEST(CgmProfiles, LimitsAndProtection) {
  // An asked tile size of 0 takes the profile's limit, 1024 or 4096 here. A larger request is cut,
  // 5000 to 4096 under profile 18, and a smaller one stays, 1000 under profile 21.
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
    // An assertion that ends the test, since the checks below read what this call fills in.
    ASSERT_EQ(CGM_InitContext(&c, nullptr, o), 0);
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
  // The context is changed in place from here on: the description is built anew from its current
  // profile and colour mode at each call.
  c.settings.profile = 9;
  EXPECT_EQ(Utf8(CGM_BuildMetafileDescription(&c)), source + ", MIL-D-28003A/BASIC-1");
  c.monochrome = true;
  EXPECT_EQ(Utf8(CGM_BuildMetafileDescription(&c)), source + ", MIL-D-28003A/BASIC-1.0");
  c.settings.profile = 2;
  std::string text = Utf8(CGM_BuildMetafileDescription(&c));
  const std::string head = "\"ProfileId:WebCGM\",\"ProfileEd:1.0\",\"Source:" + source + "\",\"Date:";
  // Searching backwards from position 0 can match at the start only, which makes this a prefix
  // test. It must hold before the substr calls below, which count from the end of the prefix.
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  // The date changes from day to day, so it is checked for being eight digits and not for its
  // value.
  const std::string date = text.substr(head.size(), 8);
  EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << text;
  EXPECT_EQ(text.substr(head.size() + 8), "\",\"ColourClass:monochrome\"");
  c.monochrome = false;
  c.settings.profile = 19;
  text = Utf8(CGM_BuildMetafileDescription(&c));
  EXPECT_EQ(text.rfind("\"ProfileId:ATA GRAPHICS.GREXCHANGE\",\"ProfileEd:2.10\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"ColourClass:colour\""), std::string::npos);
}

}  // namespace profile_test
