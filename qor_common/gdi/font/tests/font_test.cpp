// Tests of the font module: 'cmap' and 'name' readers on fixture fonts
// (built by data/make_fixture_fonts.py) and against FreeType on installed
// faces, the font list, port fonts, width tables, line metrics and text
// drawing in pen modes 0 and 2.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/font/pfont.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/strings/ostext.h"

#include <algorithm>

namespace {

const char* kFixtures[] = {"cmap_both", "cmap_fmt12", "cmap_range", "no_g", "name_mac_first",
                           "name_win", "cmap_bad_range", "cmap_lying", "bad_glyph"};

// The fixtures join the installed faces once, before the list is built.
class FontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* f : kFixtures)
      ASSERT_TRUE(PF_AddFontFile((std::string(QOR_TEST_DATA) + "/" + f + ".ttf").c_str())) << f;
    FNT_StartFontService();
    ASSERT_EQ(FNT_BuildFontList(), 0);
    OSG_InitSystemFonts();
  }
  void TearDown() override {
    OSG_DisposeSystemFonts();
    FNT_DisposeGlobalFontList();
  }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

// Takes the fonts' width tables away so that they are measured directly,
// and puts them back when it goes, whichever assertion ends the test: a
// table left out would change what every later test measures.
class WidthTablesAside {
 public:
  WidthTablesAside() = default;
  WidthTablesAside(const WidthTablesAside&) = delete;
  WidthTablesAside& operator=(const WidthTablesAside&) = delete;
  ~WidthTablesAside() { Restore(); }
  void Take(FontEntry* e) {
    saved_.emplace_back(e, e->widthTable);
    e->widthTable = nullptr;
  }
  // Puts every table back now.
  void Restore() {
    for (auto& [e, table] : saved_) e->widthTable = table;
    saved_.clear();
  }

 private:
  std::vector<std::pair<FontEntry*, Handle>> saved_;
};

// A memory context with a face selected.
struct FaceDC {
  PF_Font* font = nullptr;
  PG_DC* dc = nullptr;
  explicit FaceDC(const char* face, int32_t height = -12) {
    PF_LogFont lf{};
    lf.height = height;
    lf.weight = 400;
    std::strncpy(lf.faceName, face, sizeof lf.faceName - 1);
    font = PF_CreateFont(&lf);
    dc = PG_CreateMemoryDC(nullptr);
    PG_SelectObject(dc, PG_Obj(font));
  }
  ~FaceDC() {
    PG_SelectObject(dc, PG_GetStockObject(PG_STOCK_SYSTEM_FONT));
    PG_DeleteDC(dc);
    PG_DeleteObject(PG_Obj(font));
  }
};

uint16_t Id(const char16_t* face) { return static_cast<uint16_t>(FNT_GetFontID(face)); }

// An off-screen port made current for a test.
struct ScopedPort {
  GPort port = nullptr;
  explicit ScopedPort(int32_t w = 200, int32_t h = 80, int pixelType = 50) {
    Rect r{0, 0, h, w};
    EXPECT_EQ(OSG_NewOffscreenPort(&port, &r, pixelType), 0);
    OSG_SetPort(port);
  }
  ~ScopedPort() {
    OSG_RestorePort(port);
    OSG_DisposePort(port);
  }
  GPortRecord* rec() { return OSG_PortRecord(port); }
};

}  // namespace

TEST(FontCmap, FixtureLookups) {
  struct Case {
    const char* face;
    char16_t ch;
    uint16_t glyph;
  } cases[] = {
      {"Qor cmap_both", u'A', 1},  // the later (3, 1) subtable wins over (3, 0)
      {"Qor cmap_both", u'C', 3},
      {"Qor cmap_fmt12", u'A', 0},  // no format-4 subtable at all
      {"Qor cmap_range", u'A', 3},  // idRangeOffset segment
      {"Qor cmap_range", u'B', 1},
      {"Qor cmap_range", u'D', 2},
      {"Qor cmap_range", u'E', 1},
      {"Qor cmap_range", u'g', 5},
      {"Qor cmap_range", u'\u20ac', 2},
      {"Qor cmap_range", u'F', 0},       // between segments
      {"Qor cmap_range", u'\uFFFE', 0},  // above the last real segment
      {"Qor cmap_bad_range", u'C', 0},   // idRangeOffset points outside the table
      {"Qor cmap_lying", u'A', 0},       // segment count larger than the subtable
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.ch));
    FaceDC f(c.face);
    PF_FaceInfo info;
    ASSERT_TRUE(PF_GetFaceInfo(f.font, &info));
    ASSERT_STREQ(info.familyName, c.face);
    EXPECT_EQ(FNT_GetGlyphIndex(f.dc, c.ch), c.glyph);
  }
  // A first call without a buffer learns the length and answers false.
  FaceDC f("Qor cmap_range");
  uint32_t length = 0;
  EXPECT_FALSE(FNT_LoadCmapFormat4(nullptr, &length, f.dc, 0));
  EXPECT_GT(length, 16u);
  FaceDC g("Qor cmap_fmt12");
  EXPECT_FALSE(FNT_LoadCmapFormat4(nullptr, &length, g.dc, 0));
  EXPECT_EQ(length, 0u);
}

TEST(FontCmap, AgreesWithFreeTypeOnInstalledFaces) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const char* face : {"DejaVu Sans", "Liberation Sans", "Liberation Serif"}) {
    SCOPED_TRACE(face);
    FaceDC f(face);
    PF_FaceInfo info;
    ASSERT_TRUE(PF_GetFaceInfo(f.font, &info));
    FT_Face ft;
    ASSERT_EQ(FT_New_Face(lib, info.path, info.faceIndex, &ft), 0);
    ASSERT_EQ(FT_Select_Charmap(ft, FT_ENCODING_UNICODE), 0);
    int mapped = 0;
    for (uint32_t c = 0; c < 0x10000; c += (c < 0x600 ? 1 : 7)) {
      uint16_t ours = FNT_GetGlyphIndex(f.dc, static_cast<char16_t>(c));
      ASSERT_EQ(ours, FT_Get_Char_Index(ft, c)) << std::hex << c;
      mapped += ours != 0;
    }
    EXPECT_GT(mapped, 300);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(lib);
}

TEST(FontName, PostScriptNameRecords) {
  char out[256];
  {
    FaceDC f("Qor name_mac_first");  // Macintosh Roman first: its bytes unchanged
    EXPECT_EQ(FNT_GetTrueTypePostScriptName(out, f.dc), 8);
    EXPECT_STREQ(out, "Mac\xa5Name");
  }
  {
    FaceDC f("Qor name_win");  // Windows Unicode only: converted to UTF-8
    EXPECT_EQ(FNT_GetTrueTypePostScriptName(out, f.dc), 13);  // bytes: the e-acute takes two
    EXPECT_STREQ(out, "Qor-Fixture\xc3\xa9");
  }
  FaceDC f("Nimbus Sans");  // CFF face: its 'name' table
  EXPECT_GT(FNT_GetTrueTypePostScriptName(out, f.dc), 0);
  EXPECT_STREQ(out, "NimbusSans-Regular");
}

TEST(FontListPrivate, OrderIdsAndLookup) {
  Handle list = nullptr;
  ASSERT_EQ(FNT_NewFontList(&list), 0);
  auto add = [&](const char16_t* name, uint16_t id = kFontIdNone) {
    FontEntry e{};
    e.fontId = id;
    e.kind = kFontKindTrueType;
    std::u16string s = name;
    std::copy(s.begin(), s.end(), e.faceName);
    return FNT_AddFont(list, &e);
  };
  ASSERT_EQ(add(u"beta"), 0);
  ASSERT_EQ(add(u"Zeta"), 0);
  ASSERT_EQ(add(u"Alpha", 5), 0);
  ASSERT_EQ(add(u"alpha"), 0);
  // Exact UTF-16 order: upper-case initials before every lower-case one.
  const char16_t* order[] = {u"Alpha", u"Zeta", u"alpha", u"beta"};
  ASSERT_EQ(FNT_CountFonts(list), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::u16string(FNT_GetFontEntry(list, i)->faceName), order[i]);
  // Lowest free ids: 1, 2, then 3 (5 was given).
  EXPECT_EQ(FNT_FindFontByName(list, u"BETA")->fontId, 1);
  EXPECT_EQ(FNT_FindFontByName(list, u"zeta")->fontId, 2);
  EXPECT_EQ(FNT_FindFontByName(list, u"alpha")->fontId, 5);  // first match ignoring case
  EXPECT_EQ(FNT_FindFont(list, 3)->faceName[0], u'a');
  EXPECT_EQ(FNT_FindFontByName(list, u""), nullptr);
  EXPECT_EQ(FNT_FindFontByName(nullptr, u"beta"), nullptr);
  EXPECT_EQ(FNT_AddFont(nullptr, FNT_GetFontEntry(list, 0)), kErrGlyph);
  FNT_DisposeFontList(list);

  // With every id taken the next entry gets 0.
  ASSERT_EQ(FNT_NewFontList(&list), 0);
  std::vector<FontEntry> full(kFontIdMax);
  for (int i = 0; i < kFontIdMax; ++i) {
    full[i] = {};
    full[i].fontId = static_cast<uint16_t>(i + 1);
  }
  ASSERT_EQ(SL_SetHandleSize(list, kFontIdMax * static_cast<int32_t>(sizeof(FontEntry))), 0);
  std::memcpy(SL_HandleData(list), full.data(), full.size() * sizeof(FontEntry));
  ASSERT_EQ(add(u"late"), 0);
  EXPECT_EQ(FNT_FindFontByName(list, u"late")->fontId, 0);
  FNT_DisposeFontList(list);
}

TEST(FontListGlobal, KindsNamesAndDefaults) {
  struct Case {
    const char16_t* face;
    int kind;
    uint16_t variants;
    uint8_t encoding;
    const char16_t* ps[4];
  } cases[] = {
      {u"Arial", kFontKindTrueType, 0x70, 0,
       {u"LiberationSans", u"LiberationSans-Bold", u"LiberationSans-Italic",
        u"LiberationSans-BoldItalic"}},
      {u"Helvetica", kFontKindType1, 0x70, 0,
       {u"NimbusSans-Regular", u"NimbusSans-Bold", u"NimbusSans-Italic",
        u"NimbusSans-BoldItalic"}},
      // Symbol has no bold: the plain name, result false (checked below).
      {u"Symbol", kFontKindType1, 0, 1,
       {u"StandardSymbolsPS", u"StandardSymbolsPS", u"StandardSymbolsPS", u"StandardSymbolsPS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(STR_U16ToUtf8(c.face));
    int32_t id = FNT_GetFontID(c.face);
    ASSERT_GT(id, 0);
    uint16_t variants = 0;
    EXPECT_EQ(FNT_GetFontStyles(&variants, static_cast<uint16_t>(id)), c.kind);
    EXPECT_EQ(variants, c.variants);
    EXPECT_EQ(FNT_FindFont(FNT_GetFontList(), static_cast<uint16_t>(id))->encodingFlag,
              c.encoding);
    for (int style = 0; style < 4; ++style) {
      char16_t ps[kFontNameLength];
      bool ok = FNT_GetPostScriptName(FNT_GetFontList(), static_cast<uint16_t>(id), ps, style);
      EXPECT_EQ(std::u16string(ps), c.ps[style]) << style;
      EXPECT_EQ(ok, style == 0 || c.variants != 0) << style;
    }
  }
  // Each face once, whatever the number of character sets it covers.
  Handle list = FNT_GetFontList();
  for (int32_t i = 1; i < FNT_CountFonts(list); ++i)
    EXPECT_NE(STR_CompareNoCaseW(FNT_GetFontEntry(list, i - 1)->faceName,
                                 FNT_GetFontEntry(list, i)->faceName),
              0);
  char16_t ps[kFontNameLength];
  EXPECT_FALSE(FNT_GetPostScriptName(list, 40000, ps, 0));
  EXPECT_EQ(std::u16string(ps), u"Courier");
  EXPECT_EQ(FNT_DefaultFontID(), Id(u"Arial"));
  EXPECT_EQ(FNT_GetFontKind(40000), 0);
  EXPECT_EQ(FNT_GetFontID(u"No Such Face"), -1);
  EXPECT_TRUE(FNT_HasGlyph(u'A', Id(u"Qor cmap_range")));
  EXPECT_FALSE(FNT_HasGlyph(u'A', Id(u"Qor cmap_fmt12")));
  EXPECT_FALSE(FNT_HasGlyph(u'A', 40000));
  EXPECT_EQ(FNT_GetFontCharset(Id(u"Arial")), 256);  // no port
}

// A list asked for at first use is built by the first question, the same
// list an immediate build makes: the same faces under the same ids, the
// font service's Type 1 faces among them.
TEST(FontListGlobal, AListBuiltAtFirstUseIsTheListABuildMakes) {
  std::vector<std::pair<std::u16string, uint16_t>> now;
  Handle built = FNT_GetFontList();
  for (int32_t i = 0; i < FNT_CountFonts(built); ++i)
    now.emplace_back(FNT_GetFontEntry(built, i)->faceName, FNT_GetFontEntry(built, i)->fontId);
  const int32_t helvetica = FNT_GetFontID(u"Helvetica");
  ASSERT_GT(helvetica, 0);
  FNT_StartFontService();
  FNT_BuildFontListOnFirstUse(false);
  EXPECT_EQ(FNT_FontListIfBuilt(), nullptr);
  EXPECT_EQ(FNT_GetFontID(u"Helvetica"), helvetica);  // builds it
  Handle later = FNT_FontListIfBuilt();
  ASSERT_NE(later, nullptr);
  ASSERT_EQ(FNT_CountFonts(later), static_cast<int32_t>(now.size()));
  for (int32_t i = 0; i < FNT_CountFonts(later); ++i) {
    EXPECT_EQ(std::u16string(FNT_GetFontEntry(later, i)->faceName), now[size_t(i)].first);
    EXPECT_EQ(FNT_GetFontEntry(later, i)->fontId, now[size_t(i)].second);
  }
  EXPECT_EQ(FNT_GetFontKind(static_cast<uint16_t>(helvetica)), kFontKindType1);
}

TEST(FontType1Probe, PfbPfaAndDamagedFiles) {
  char path[1024];
  ASSERT_TRUE(FNT_ServiceFontInfo("Helvetica", path, nullptr, 0));
  EXPECT_EQ(FNT_ProbeType1FileEncoding(path), 0);
  ASSERT_TRUE(FNT_ServiceFontInfo("Symbol", path, nullptr, 0));
  EXPECT_EQ(FNT_ProbeType1FileEncoding(path), 1);
  using namespace std::literals;
  struct Case {
    std::string_view bytes;
    uint8_t flag;
  } cases[] = {
      {"%!PS-AdobeFont-1.0: X\n/Encoding StandardEncoding def\ncurrentfile eexec\n"sv, 0},
      {"%!PS-AdobeFont-1.0: X\n/Encoding 256 array\ncurrentfile eexec\n"sv, 1},
      {"%!PS-AdobeFont-1.0: X\ncurrentfile eexec /Encoding 256 array\n"sv, 0},  // encrypted part
      {"%!PS\n/encoding standardenc"sv, 0},                                    // cut short
      {"\x80\x01\xff\xff\xff\x7f/Encoding 256 array"sv, 0},  // length past the file end
      {"\x80\x01\x05\x00\x00\x00/Enco"sv, 0},                 // no "/Encoding " in it
      {"\x80\x02\x05\x00\x00\x00/Encoding 256 array"sv, 0},  // not an ASCII segment
  };
  std::string file = ::testing::TempDir() + "/probe.pfa";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes.substr(6)));
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(FNT_ProbeType1FileEncoding(file.c_str()), c.flag);
  }
  EXPECT_EQ(FNT_ProbeType1FileEncoding("/no/such/file.pfb"), 0);
}

TEST(PortFont, SetFontRules) {
  ScopedPort port;
  GPortRecord* rec = port.rec();
  uint16_t arial = Id(u"Arial");
  OSG_SetFont(static_cast<int16_t>(arial), 12.5f, 0);
  PF_LogFont lf;
  ASSERT_TRUE(PF_GetLogFont(PF_FontOfObject(rec->font), &lf));
  EXPECT_EQ(lf.height, -13);
  PG_Object* before = rec->font;
  OSG_SetFont(static_cast<int16_t>(arial), 12.505f, 0);
  EXPECT_EQ(rec->font, before);  // within 0.01: kept
  OSG_SetFont(static_cast<int16_t>(arial), 12.53f, 0);
  EXPECT_NE(rec->font, before);
  OSG_SetFont(static_cast<int16_t>(arial), 0.4f, 1);
  ASSERT_TRUE(PF_GetLogFont(PF_FontOfObject(rec->font), &lf));
  EXPECT_EQ(lf.height, -1);
  EXPECT_EQ(lf.weight, 700);
  // An unknown id keeps the font and reports the previous id.
  OSG_SetFont(30000, 20, 0);
  int16_t style = -1, id = -1;
  float size = -1;
  EXPECT_EQ(OSG_GetFont(&style, &size, &id), 1);
  EXPECT_EQ(id, static_cast<int16_t>(arial));
  EXPECT_FLOAT_EQ(size, 0.4f);
  // A system font: still a font, with id, size and style 0.
  OSG_UseSystemFont(2);
  EXPECT_EQ(OSG_GetFont(&style, &size, &id), 1);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(OSG_GetSystemFontKind(rec->font), 2);
  float h = 0, w = 0;
  OSG_MeasureText(u"Hello", &h, &w, 0);
  int32_t cx = 0, cy = 0;
  ASSERT_TRUE(PF_GetTextExtent(rec->dc, u"Hello", 5, &cx, &cy));
  EXPECT_EQ(w, cx);  // measured by the device
  EXPECT_EQ(h, cy);
  EXPECT_EQ(OSG_TextWidth(u"Hello"), cx);
}

TEST(PortFont, NoFontAndEmptyText) {
  ScopedPort port;
  GPortRecord* rec = port.rec();
  rec->font = nullptr;
  EXPECT_EQ(OSG_TextSize(30), 0);
  EXPECT_EQ(OSG_GetTextSize(), 0);
  EXPECT_EQ(OSG_GetFont(nullptr, nullptr, nullptr), 0);
  Point pen{10, 40};
  OSG_MoveTo(&pen);
  OSG_DrawText(u"", 0);
  OSG_GetPen(&pen);
  EXPECT_EQ(pen.x, 10);
}

TEST(PortFont, MeasureFromGlyphBoxesAndUtf16) {
  ScopedPort port;
  OSG_SetFont(static_cast<int16_t>(Id(u"DejaVu Sans")), 20, 0);
  float h = 0, w = 0, h2 = 0, w2 = 0;
  OSG_MeasureText(u"\u0416\u0416", &h, &w, 0);  // Cyrillic: no ANSI round trip
  EXPECT_GT(w, 20);
  OSG_MeasureText(u"\u0416\u0416\u0416", &h2, &w2, 2);  // the length counts
  EXPECT_FLOAT_EQ(w, w2);
  EXPECT_GT(OSG_TextWidth(u"\u0416\u0416"), 20);
  FloatBounds b;
  FNT_MeasureString(&b, u"Hg", 2, Id(u"DejaVu Sans"), 20, 0);
  EXPECT_LT(b.minY, 0);  // descender of 'g'
  EXPECT_GT(b.maxY, 10);
}

// Texts whose ink lies wholly above the baseline, wholly below it, or
// starts well right of the pen: not-xor goes through a bitmap, which must
// hold all of it.
TEST(PortFont, NotXorTextLandsWhereCopyTextDoes) {
  uint16_t arial = Id(u"Arial");
  for (const char16_t* text : {u"Wag", u"-", u"_", u"\u00b0", u"|||", u".-", u"Aj"}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(text)));
    std::vector<uint32_t> copyPixels, xorPixels;
    Point copyPen{}, xorPen{};
    for (int mode : {kPenModeCopy, kPenModeNotXor}) {
      ScopedPort port(160, 50, 50);
      Rect all{0, 0, 50, 160};
      OSG_EraseRect(&all);
      OSG_SetFont(static_cast<int16_t>(arial), 24, 0);
      OSG_PenMode(mode);
      Point pen{7, 35};
      OSG_MoveTo(&pen);
      EXPECT_EQ(OSG_DrawText(text, 0), kNoErr);
      OSG_GetPen(mode == kPenModeCopy ? &copyPen : &xorPen);
      PG_Surface* s = PG_DCSurface(port.rec()->dc);
      auto& px = mode == kPenModeCopy ? copyPixels : xorPixels;
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 160; ++x) px.push_back(PG_GetPixel(s, x, y) == PG_RGB(255, 255, 255));
    }
    EXPECT_EQ(copyPen.x, xorPen.x);
    EXPECT_EQ(copyPen.y, xorPen.y);
    EXPECT_GT(copyPen.x, 7 + 5);
    // Black text on white: not-xor inverts the same pixels that copy paints.
    EXPECT_EQ(copyPixels, xorPixels);
    EXPECT_NE(std::count(copyPixels.begin(), copyPixels.end(), 0u), 0);
  }
}

// "Qor bad_glyph": 'A' is whole (advance 600 of 1000), 'B' and U+0416 are
// one glyph FreeType cannot load (advance 900). Drawn in copy mode, the
// glyph's place is left blank, the glyphs after it land where they belong
// and the draw says a glyph is missing.
TEST(PortFont, AGlyphThatCannotBeLoadedKeepsItsPlace) {
  const int16_t bad = static_cast<int16_t>(Id(u"Qor bad_glyph"));
  ASSERT_GT(bad, 0);
  auto draw = [&](const char16_t* text, int32_t x, int* status) {
    Rect all{0, 0, 60, 200};
    OSG_EraseRect(&all);
    OSG_SetFont(bad, 40, 0);
    Point pen{x, 45};
    OSG_MoveTo(&pen);
    *status = OSG_DrawText(text, 0);
    OSG_GetPen(&pen);
    return pen.x;
  };
  auto pixels = [](GPortRecord* rec) {
    PG_Surface* s = PG_DCSurface(rec->dc);
    std::vector<bool> ink;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) ink.push_back(PG_GetPixel(s, x, y) != PG_RGB(255, 255, 255));
    return ink;
  };
  ScopedPort port(200, 60, 50);
  int status = -1;
  // 'A' at 10 and 'A' at 10 + 24 + 36 (600 and 900 units at 40 pixels an em).
  const int32_t end = draw(u"ABA", 10, &status);
  EXPECT_EQ(status, kErrGlyph);
  EXPECT_EQ(end, 10 + 24 + 36 + 24);
  const std::vector<bool> drawn = pixels(port.rec());
  int32_t cx = 0;
  ASSERT_TRUE(PF_GetTextExtent(port.rec()->dc, u"ABA", 3, &cx, nullptr));
  EXPECT_EQ(cx, end - 10);
  // Layout's advances leave the glyph the place the draw gives it, also
  // for a character beyond the first 256 (measured apart from them).
  for (const char16_t* text : {u"ABA", u"A\u0416A"}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(text)));
    float adv[3] = {};
    FNT_FillCharAdvances(adv, 3, text, static_cast<uint16_t>(bad), 40, 0, 0);
    EXPECT_FLOAT_EQ(adv[0], 24);
    EXPECT_FLOAT_EQ(adv[1], 36);
    EXPECT_FLOAT_EQ(adv[0] + adv[1] + adv[2], static_cast<float>(end - 10));
  }
  ASSERT_EQ(draw(u"A", 10, &status), 10 + 24);
  EXPECT_EQ(status, kNoErr);
  std::vector<bool> expected = pixels(port.rec());
  draw(u"A", 10 + 24 + 36, &status);
  const std::vector<bool> second = pixels(port.rec());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = expected[i] || second[i];
  EXPECT_NE(std::count(expected.begin(), expected.end(), true), 0);
  EXPECT_EQ(drawn, expected);
}

// The not-xor draw sizes its bitmap from the measure: a text with a glyph
// that has no box answers the failure instead of an empty or cut-off
// picture, and leaves the picture and the pen as they were.
TEST(PortFont, NotXorTextThatCannotBeMeasuredAnswersTheFailure) {
  const int16_t bad = static_cast<int16_t>(Id(u"Qor bad_glyph"));
  ASSERT_GT(bad, 0);
  ScopedPort port(200, 60, 50);
  Rect all{0, 0, 60, 200};
  OSG_SetFont(bad, 40, 0);
  float h = 0, w = 0;
  EXPECT_EQ(OSG_MeasureText(u"AA", &h, &w, 0), kNoErr);
  EXPECT_GT(w, 0);
  for (const char16_t* text : {u"\u0416", u"A\u0416A"}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(text)));
    EXPECT_EQ(OSG_MeasureText(text, &h, &w, 0), kErrGlyph);
    OSG_EraseRect(&all);
    OSG_PenMode(kPenModeNotXor);
    Point pen{10, 45};
    OSG_MoveTo(&pen);
    EXPECT_EQ(OSG_DrawText(text, 0), kErrGlyph);
    OSG_PenMode(kPenModeCopy);
    OSG_GetPen(&pen);
    EXPECT_EQ(pen.x, 10);
    PG_Surface* s = PG_DCSurface(port.rec()->dc);
    int ink = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x) ink += PG_GetPixel(s, x, y) != PG_RGB(255, 255, 255);
    EXPECT_EQ(ink, 0);
  }
}

TEST(FontMetrics, WidthTablesBoxesAndLineMetrics) {
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), Id(u"Liberation Sans"));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(FNT_BuildWidthTable(e), 0);  // no port: a measuring port of its own
  ASSERT_NE(e->widthTable, nullptr);
  EXPECT_EQ(static_cast<FontWidthTable*>(SL_HandleData(e->widthTable))->emSize, 2048);
  GlyphBox table, direct;
  char16_t c255 = 255, c256 = 256;
  ASSERT_TRUE(FNT_GetCharBox(&table, &c255, e->fontId, 20, 1));
  // The same character measured directly (no table for the id's copy).
  WidthTablesAside aside;
  aside.Take(e);
  ASSERT_TRUE(FNT_GetCharBox(&direct, &c255, e->fontId, 20, 1));
  EXPECT_NEAR(table.advance, direct.advance, 0.02);
  EXPECT_NEAR(table.width, direct.width, 0.02);
  ASSERT_TRUE(FNT_GetCharBox(&direct, &c255, e->fontId, 20, 0));
  aside.Restore();
  ASSERT_TRUE(FNT_GetCharBox(&table, &c255, e->fontId, 20, 7));  // style 7: slot 0
  EXPECT_NEAR(table.advance, direct.advance, 0.02);
  ASSERT_TRUE(FNT_GetCharBox(&table, &c256, e->fontId, 20, 0));  // above 255: measured
  EXPECT_GT(table.advance, 5);
  EXPECT_FALSE(FNT_GetCharBox(&table, &c255, 40000, 20, 0));
  EXPECT_EQ(table.advance, 0);

  float* adv = FNT_GetCharAdvances(2, u"ii", e->fontId, 20, 0, 0.5f);
  ASSERT_NE(adv, nullptr);
  GlyphBox i;
  FNT_GetCharBox(&i, u"i", e->fontId, 20, 0);
  EXPECT_FLOAT_EQ(adv[1], i.advance * 1.5f);
  OSM_DisposePtr(adv);
  EXPECT_EQ(FNT_GetCharAdvances(0, u"ii", e->fontId, 20, 0, 0), nullptr);

  ScopedPort port;
  FontLineMetrics m;
  OSG_SetFont(static_cast<int16_t>(Id(u"Qor no_g")), 100, 0);
  EXPECT_FALSE(FNT_GetLineMetrics(&m, Id(u"Qor no_g")));
  OSG_SetFont(static_cast<int16_t>(Id(u"Qor cmap_range")), 100, 0);
  ASSERT_TRUE(FNT_GetLineMetrics(&m, Id(u"Qor cmap_range")));
  // Fixture boxes (em 1000): 'H' 400 wide, 700 high, placed by its left
  // side bearing of 50; 'g' down to -200; advance 600.
  EXPECT_FLOAT_EQ(m.v[1], 70);
  EXPECT_FLOAT_EQ(m.v[3], -20);
  EXPECT_FLOAT_EQ(m.v[4], 5);
  EXPECT_FLOAT_EQ(m.v[5], 40);
  EXPECT_FLOAT_EQ(m.v[6], 15);
  EXPECT_FLOAT_EQ(m.v[7], 30);
  FNT_ScaleLineMetrics(&m, 0.5f);
  EXPECT_FLOAT_EQ(m.v[1], 35);
  EXPECT_EQ(FNT_GetFontCharset(Id(u"Arial")), 256);
}

// Measuring without a width table keeps a few fonts and the metrics they
// gave: across more fonts and styles than are kept, in another order, a
// character measures as it did the first time, each font as itself.
TEST(FontMetrics, DirectMeasuresStayEachFontsOwn) {
  const char16_t* names[] = {u"Liberation Sans", u"Liberation Serif", u"Liberation Mono",
                             u"DejaVu Sans",     u"Qor cmap_range",   u"Qor no_g"};
  std::vector<FontEntry*> fonts;
  WidthTablesAside aside;  // measured directly
  for (const char16_t* n : names) {
    FontEntry* e = FNT_FindFont(FNT_GetFontList(), Id(n));
    ASSERT_NE(e, nullptr);
    fonts.push_back(e);
    aside.Take(e);
  }
  const char16_t chars[] = {u'W', u'i', u'H', u'g', 0x416};
  struct Seen {
    bool ok;
    GlyphBox box;
  };
  auto measure = [&](size_t font, int style, size_t ch) {
    Seen s{};
    s.ok = FNT_GetCharBox(&s.box, &chars[ch], fonts[font]->fontId, 100, style);
    return s;
  };
  const size_t nFonts = std::size(names), nChars = std::size(chars);
  std::vector<Seen> first;
  for (int style = 0; style < 2; ++style)
    for (size_t f = 0; f < nFonts; ++f)
      for (size_t c = 0; c < nChars; ++c) first.push_back(measure(f, style, c));
  for (int style = 1; style >= 0; --style)
    for (size_t f = nFonts; f-- > 0;)
      for (size_t c = nChars; c-- > 0;) {
        const Seen& was = first[(style * nFonts + f) * nChars + c];
        const Seen now = measure(f, style, c);
        SCOPED_TRACE(testing::Message() << "font " << f << " style " << style << " char " << c);
        EXPECT_EQ(now.ok, was.ok);
        EXPECT_EQ(now.box.advance, was.box.advance);
        EXPECT_EQ(now.box.width, was.box.width);
        EXPECT_EQ(now.box.height, was.box.height);
        EXPECT_EQ(now.box.originX, was.box.originX);
        EXPECT_EQ(now.box.originY, was.box.originY);
      }
  // Each font as itself: the fixture's 'H' advances 600 of its em of 1000,
  // and a monospaced 'i' is wider than a proportional one.
  const Seen h = measure(4, 0, 2);
  ASSERT_TRUE(h.ok);
  EXPECT_FLOAT_EQ(h.box.advance, 60);
  EXPECT_GT(measure(2, 0, 1).box.advance, measure(0, 0, 1).box.advance + 10);
}

// A batch of measurements shares one measuring port that each bracket finds
// as a new port would be (no font of the last bracket), measures as a
// bracket of its own does (the metrics it keeps per font included: another
// size or style is another font), and leaves nothing behind at its end.
TEST(FontMetrics, MeasureBatchSharesOnePortAndLeavesNothing) {
  ASSERT_EQ(OSG_GetCurrentPort(), nullptr);
  const uint16_t sans = Id(u"Liberation Sans"), serif = Id(u"Liberation Serif");
  auto measure = [](uint16_t id, float size, int32_t style, GPort* used, int16_t* fontIdAtStart) {
    FontMeasureState saved{};
    GPort port = FNT_BeginMeasure(&saved);
    *used = port;
    *fontIdAtStart = OSG_PortRecord(port)->fontId;
    OSG_SetFont(static_cast<int16_t>(id), size, style);
    FloatPoint3D m{};
    EXPECT_TRUE(FNT_GetPortFontMetrics(&m));
    FNT_EndMeasure(&saved, port);
    return m;
  };
  GPort alone = nullptr, first = nullptr, second = nullptr;
  int16_t atStart = -1;
  const FloatPoint3D serifAlone = measure(serif, 30, 0, &alone, &atStart);
  const FloatPoint3D sansBigAlone = measure(sans, 40, 0, &alone, &atStart);
  const FloatPoint3D sansBoldAlone = measure(sans, 20, 1, &alone, &atStart);
  const int32_t handles = SL_CountHandlesInUse();
  FNT_BeginMeasureBatch();
  const FloatPoint3D sansInBatch = measure(sans, 20, 0, &first, &atStart);
  const FloatPoint3D serifInBatch = measure(serif, 30, 0, &second, &atStart);
  EXPECT_EQ(first, second);
  EXPECT_EQ(atStart, 0);  // the first bracket's font is gone
  EXPECT_EQ(OSG_GetCurrentPort(), nullptr);
  const FloatPoint3D cases[][2] = {{measure(sans, 40, 0, &second, &atStart), sansBigAlone},
                                   {measure(sans, 20, 1, &second, &atStart), sansBoldAlone},
                                   {measure(sans, 20, 0, &second, &atStart), sansInBatch}};
  FNT_EndMeasureBatch();
  EXPECT_EQ(SL_CountHandlesInUse(), handles);
  EXPECT_FLOAT_EQ(serifInBatch.x, serifAlone.x);
  EXPECT_FLOAT_EQ(serifInBatch.y, serifAlone.y);
  EXPECT_NE(sansInBatch.x, serifInBatch.x);
  EXPECT_NE(sansBigAlone.x, sansInBatch.x);
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c[0].x, c[1].x);
    EXPECT_FLOAT_EQ(c[0].y, c[1].y);
  }
}

// The fonts a batch's texts select are made once: a bracket ends (the port
// back to its font before the bracket) and the next text asks for a font an
// earlier one had, whether the brackets lend the batch's port or run on the
// current port, and what the kept font measures is what a new one measures.
TEST(FontMetrics, MeasureBatchMakesEachFontOnce) {
  ASSERT_EQ(OSG_GetCurrentPort(), nullptr);
  const uint16_t sans = Id(u"Liberation Sans"), serif = Id(u"Liberation Serif");
  struct Ask {
    uint16_t id;
    float size;
    int32_t style;
  };
  const Ask asks[] = {{sans, 20, 0}, {serif, 20, 0}, {sans, 20, 1}, {sans, 21, 0}};
  auto measure = [](const Ask& a) {
    FontMeasureState saved{};
    GPort port = FNT_BeginMeasure(&saved);
    OSG_SetFont(static_cast<int16_t>(a.id), a.size, a.style);
    FloatPoint3D m{};
    EXPECT_TRUE(FNT_GetPortFontMetrics(&m));
    int16_t id = 0;
    OSG_GetFont(nullptr, nullptr, &id);
    EXPECT_EQ(id, a.id);
    FNT_EndMeasure(&saved, port);
    return m;
  };
  std::vector<FloatPoint3D> alone;
  for (const Ask& a : asks) alone.push_back(measure(a));
  for (bool onCurrentPort : {false, true}) {
    SCOPED_TRACE(onCurrentPort ? "brackets on the current port" : "brackets on the batch's port");
    GPort current = nullptr;
    Rect bounds{0, 0, 40, 40};
    if (onCurrentPort) {
      ASSERT_EQ(OSG_NewOffscreenPort(&current, &bounds, 0), kNoErr);
      OSG_SetPort(current);
      OSG_UseSystemFont(1);
    }
    const int32_t handles = SL_CountHandlesInUse();
    const int64_t made = OSG_CountFontsMade();
    int64_t madeInFirstRound = 0;
    FNT_BeginMeasureBatch();
    for (int round = 0; round < 5; ++round) {
      for (size_t i = 0; i < std::size(asks); ++i) {
        const FloatPoint3D m = measure(asks[i]);
        EXPECT_FLOAT_EQ(m.x, alone[i].x);
        EXPECT_FLOAT_EQ(m.y, alone[i].y);
      }
      if (round == 0) madeInFirstRound = OSG_CountFontsMade() - made;
    }
    // Each font once (and the bold one's plain face for its metrics).
    EXPECT_LE(madeInFirstRound, static_cast<int64_t>(std::size(asks)) + 1);
    EXPECT_EQ(OSG_CountFontsMade() - made, madeInFirstRound);
    FNT_EndMeasureBatch();
    EXPECT_EQ(SL_CountHandlesInUse(), handles);
    if (onCurrentPort) {
      // The port is back on the system font it had.
      EXPECT_EQ(OSG_GetSystemFontKind(OSG_PortRecord(current)->font), 1);
      OSG_RestorePort(current);
      OSG_DisposePort(current);
    }
  }
  // Outside a batch every bracket makes its font.
  const int64_t made = OSG_CountFontsMade();
  measure(asks[0]);
  measure(asks[0]);
  EXPECT_EQ(OSG_CountFontsMade() - made, 2);
}

// The measuring font measures what a port holding the same font measures,
// with or without a current port, and leaves every port's font as it was;
// an id no font can be made for measures as the stock system font.
TEST(FontMetrics, MeasuringFontNeedsNoPortAndMeasuresAsAPort) {
  ASSERT_EQ(OSG_GetCurrentPort(), nullptr);
  const uint16_t sans = Id(u"Liberation Sans"), serif = Id(u"Liberation Serif");
  struct Ask {
    uint16_t id;
    float size;
    int32_t style;
  } asks[] = {{sans, 20, 0}, {sans, 20, 1}, {sans, 20, 2}, {serif, 33, 0}, {serif, 9.6f, 3},
              {Id(u"Qor cmap_range"), 100, 0}};
  auto onPort = [](const Ask& a) {
    FontMeasureState saved{};
    GPort port = FNT_BeginMeasure(&saved);
    OSG_SetFont(static_cast<int16_t>(a.id), a.size, a.style);
    FloatPoint3D m{};
    EXPECT_TRUE(FNT_GetPortFontMetrics(&m));
    FNT_EndMeasure(&saved, port);
    return m;
  };
  const char16_t text[] = u"Wig\x416";
  for (bool withPort : {false, true}) {
    SCOPED_TRACE(withPort ? "a current port" : "no port");
    ScopedPort* port = withPort ? new ScopedPort : nullptr;
    if (port) OSG_UseSystemFont(12);
    const int64_t made = OSG_CountFontsMade();
    for (int round = 0; round < 2; ++round) {
      for (const Ask& a : asks) {
        SCOPED_TRACE(testing::Message() << "id " << a.id << " size " << a.size << " style " << a.style);
        FNT_SetMeasuringFont(a.id, a.size, a.style);
        uint16_t id = 0;
        float size = 0;
        int32_t style = -1;
        FNT_GetMeasuringFont(&id, &size, &style);
        EXPECT_EQ(id, a.id);
        EXPECT_EQ(size, a.size);
        EXPECT_EQ(style, a.style);
        FloatPoint3D m{};
        ASSERT_TRUE(FNT_GetMeasuringFontMetrics(&m));
        EXPECT_EQ(OSG_GetCurrentPort(), port ? port->port : nullptr);
        if (port) {
          EXPECT_EQ(port->rec()->fontId, 0);
          EXPECT_EQ(OSG_GetSystemFontKind(port->rec()->font), 12);
        }
        float adv[4], expected[4];
        FNT_FillMeasuringAdvances(adv, 4, text, 0.5f);
        FNT_FillCharAdvances(expected, 4, text, a.id, a.size, a.style, 0.5f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(adv[i], expected[i]) << i;
        EXPECT_GT(adv[0], 0);
        if (round == 0) {
          const FloatPoint3D p = onPort(a);
          EXPECT_EQ(m.x, p.x);
          EXPECT_EQ(m.y, p.y);
          EXPECT_GT(m.x, 0);
        }
      }
      // The metrics of a font once measured are kept: no font is made again.
      if (round == 0) {
        const int64_t afterFirst = OSG_CountFontsMade();
        EXPECT_GT(afterFirst, made);
        FNT_SetMeasuringFont(sans, 20, 1);
        FloatPoint3D m{};
        FNT_GetMeasuringFontMetrics(&m);
        EXPECT_EQ(OSG_CountFontsMade(), afterFirst);
      }
    }
    delete port;
  }
  FloatPoint3D unknown{}, stock{};
  FNT_SetMeasuringFont(40000, 20, 0);
  ASSERT_TRUE(FNT_GetMeasuringFontMetrics(&unknown));
  PF_TextMetrics tm;
  ASSERT_TRUE(PF_GetTextMetrics(PF_GetSystemFont(), &tm));
  stock = {static_cast<float>(tm.ascent - tm.internalLeading), static_cast<float>(tm.descent), 1};
  EXPECT_EQ(unknown.x, stock.x);
  EXPECT_EQ(unknown.y, stock.y);
  FNT_SetMeasuringFont(0, 0, 0);
}

// Measuring keeps the advances of the fonts it meets, as it learns them:
// what it gives is what FNT_FillCharAdvances gives, bit for bit, for more
// fonts met in turn than it keeps, characters within and beyond the first
// 256, any spacing, and again once a font's width table is built.
TEST(FontMetrics, KeptMeasuringAdvancesAreTheFontsOwn) {
  const uint16_t serif = Id(u"Liberation Serif"), sans = Id(u"Liberation Sans");
  FontEntry* e = FNT_FindFont(FNT_GetFontList(), serif);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->widthTable, nullptr);  // measured at its em size until its table is built
  struct Font {
    uint16_t id;
    float size;
    int32_t style;
  };
  std::vector<Font> fonts;
  for (float size : {9.7f, 12.0f, 33.3f})
    for (int32_t style : {0, 1, 3}) fonts.push_back({serif, size, style});
  fonts.push_back({sans, 10.1f, 2});
  fonts.push_back({40000, 12, 0});  // not listed: no advances
  std::u16string text;
  for (char16_t c = 1; c < 300; ++c) text.push_back(c);
  text += u"Wig\x416 Wig";
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int round = 0; round < 2; ++round) {
      for (const Font& f : fonts) {
        SCOPED_TRACE(testing::Message() << "id " << f.id << " size " << f.size << " style " << f.style);
        FNT_SetMeasuringFont(f.id, f.size, f.style);
        for (float spacing : {0.0f, 0.25f, -0.1f}) {
          std::vector<float> got(text.size()), want(text.size());
          const auto n = static_cast<int32_t>(text.size());
          FNT_FillMeasuringAdvances(got.data(), n, text.data(), spacing);
          FNT_FillCharAdvances(want.data(), n, text.data(), f.id, f.size, f.style, spacing);
          for (size_t i = 0; i < text.size(); ++i)
            ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                << "char " << int(text[i]) << " spacing " << spacing << ": " << got[i] << " "
                << want[i];
        }
      }
    }
  };
  check("measured at the em size");
  ASSERT_EQ(FNT_BuildWidthTable(e), 0);
  ASSERT_NE(e->widthTable, nullptr);
  check("from the width table");
  // The font goes back to having no table, as the other tests expect.
  SL_DisposeHandle(e->widthTable);
  e->widthTable = nullptr;
  FNT_ForgetMeasuringFonts();
  FNT_SetMeasuringFont(0, 0, 0);
}

// A font is handed back as the font of an id, size and style only when it
// was made for them.
TEST(PortFont, FontMadeForItsKeyOnly) {
  const int16_t sans = static_cast<int16_t>(Id(u"Liberation Sans"));
  const int16_t serif = static_cast<int16_t>(Id(u"Liberation Serif"));
  PF_Font* f = OSG_MakeFont(sans, 20, 1);
  ASSERT_NE(f, nullptr);
  struct Case {
    PG_Object* font;
    int16_t id;
    float size;
    int32_t style;
    bool made;
  } cases[] = {{PG_Obj(f), sans, 20, 1, true},
               {PG_Obj(f), sans, 20.2f, 1, true},  // the same pixel height
               {PG_Obj(f), sans, 21, 1, false},
               {PG_Obj(f), sans, 20, 0, false},
               {PG_Obj(f), sans, 20, 3, false},
               {PG_Obj(f), serif, 20, 1, false},
               {PG_Obj(f), 0, 20, 1, false},
               {PG_GetStockObject(PG_STOCK_SYSTEM_FONT), sans, 20, 1, false},
               {OSG_GetSystemFont(2), sans, 20, 1, false},
               {nullptr, sans, 20, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size << " style " << c.style);
    EXPECT_EQ(OSG_FontMadeFor(c.font, c.id, c.size, c.style), c.made);
  }
  PG_DeleteObject(PG_Obj(f));
}

// A window's font put in a port's place is no font list entry: asking for the
// font it replaced makes that font again instead of keeping the window's.
TEST(PortFont, WindowFontLeavesNoListIdBehind) {
  const int16_t sans = static_cast<int16_t>(Id(u"Liberation Sans"));
  static PG_Object* windowFont = nullptr;
  windowFont = OSG_GetSystemFont(2);
  ASSERT_NE(windowFont, nullptr);
  OSG_SetWindowFontProc([](uint32_t) { return windowFont; });
  {
    ScopedPort p;
    OSG_SetFont(sans, 20, 0);
    ASSERT_TRUE(OSG_FontMadeFor(p.rec()->font, sans, 20, 0));
    for (int again = 0; again < 2; ++again) {
      OSG_UseWindowFont(p.port);
      EXPECT_EQ(p.rec()->font, windowFont);
      EXPECT_EQ(PG_GetCurrentObject(p.rec()->dc, PG_ObjFont), windowFont);
      EXPECT_EQ(p.rec()->fontId, 0);
    }
    OSG_SetFont(sans, 20, 0);
    EXPECT_NE(p.rec()->font, windowFont);
    EXPECT_TRUE(OSG_FontMadeFor(p.rec()->font, sans, 20, 0));
  }
  OSG_SetWindowFontProc(nullptr);
}

// The global list's lookups by id and by name answer as a search of the
// list would, as the list changes; what was learnt under the list before
// (fonts made for an id, fonts a measuring batch keeps) is not handed out
// once it changed. Last of the list tests: it builds the list again.
TEST(FontListGlobal, LookupsAndKeptFontsFollowTheList) {
  auto expectLookupsAgree = [] {
    Handle list = FNT_GetFontList();
    const int32_t n = FNT_CountFonts(list);
    ASSERT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i) {
      const FontEntry* e = FNT_GetFontEntry(list, i);
      const FontEntry* byId = nullptr;
      const FontEntry* byName = nullptr;
      for (int32_t j = 0; j < n && !(byId && byName); ++j) {
        const FontEntry* c = FNT_GetFontEntry(list, j);
        if (!byId && c->fontId == e->fontId) byId = c;
        if (!byName && STR_CompareNoCaseW(c->faceName, e->faceName) == 0) byName = c;
      }
      std::u16string upper = e->faceName;
      for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
      EXPECT_EQ(FNT_FindFont(list, e->fontId), byId) << i;
      EXPECT_EQ(FNT_FindFontByName(list, upper.c_str()), byName) << i;
    }
    EXPECT_EQ(FNT_FindFont(list, kFontIdMax), nullptr);
    EXPECT_EQ(FNT_FindFont(list, kFontIdNone), nullptr);
    EXPECT_EQ(FNT_FindFontByName(list, u"No Such Face"), nullptr);
  };
  expectLookupsAgree();

  const uint16_t sans = Id(u"Liberation Sans");
  auto measure = [sans] {
    FontMeasureState saved{};
    GPort port = FNT_BeginMeasure(&saved);
    OSG_SetFont(static_cast<int16_t>(sans), 20, 0);
    EXPECT_TRUE(OSG_FontMadeFor(OSG_PortRecord(port)->font, static_cast<int16_t>(sans), 20, 0));
    FloatPoint3D m{};
    EXPECT_TRUE(FNT_GetPortFontMetrics(&m));
    FNT_EndMeasure(&saved, port);
    return m;
  };
  PF_Font* before = OSG_MakeFont(static_cast<int16_t>(sans), 20, 0);
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(OSG_FontMadeFor(PG_Obj(before), static_cast<int16_t>(sans), 20, 0));
  FNT_BeginMeasureBatch();
  const FloatPoint3D first = measure();
  int64_t made = OSG_CountFontsMade();
  measure();
  EXPECT_EQ(OSG_CountFontsMade(), made);  // kept by the batch

  // A face added to the global list sorts among the others and moves them.
  const uint64_t stamp = FNT_FontListStamp();
  FontEntry added{};
  added.fontId = kFontIdNone;
  added.kind = kFontKindTrueType;
  const std::u16string name = u"Liberation Added";
  std::copy(name.begin(), name.end(), added.faceName);
  ASSERT_EQ(FNT_AddFont(FNT_GetFontList(), &added), 0);
  EXPECT_NE(FNT_FontListStamp(), stamp);
  const FontEntry* found = FNT_FindFontByName(FNT_GetFontList(), u"liberation added");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FNT_FindFont(FNT_GetFontList(), found->fontId), found);
  const uint16_t addedId = found->fontId;
  expectLookupsAgree();
  EXPECT_FALSE(OSG_FontMadeFor(PG_Obj(before), static_cast<int16_t>(sans), 20, 0));
  made = OSG_CountFontsMade();
  const FloatPoint3D after = measure();
  EXPECT_EQ(OSG_CountFontsMade(), made + 1);  // the kept font was let go
  EXPECT_FLOAT_EQ(after.x, first.x);
  EXPECT_FLOAT_EQ(after.y, first.y);
  FNT_EndMeasureBatch();
  PG_DeleteObject(PG_Obj(before));

  // Built again from the installed faces: the added face is gone.
  ASSERT_EQ(FNT_BuildFontList(), 0);
  EXPECT_EQ(FNT_FindFontByName(FNT_GetFontList(), u"Liberation Added"), nullptr);
  const FontEntry* again = FNT_FindFont(FNT_GetFontList(), addedId);
  EXPECT_TRUE(!again || std::u16string(again->faceName) != name);
  expectLookupsAgree();
  EXPECT_EQ(FNT_DefaultFontID(), Id(u"Arial"));
}
