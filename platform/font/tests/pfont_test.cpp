// Tests of the font layer: the catalogue and its aliases, font objects,
// tables, glyph metrics at the em size, outline records checked against
// FreeType's own rasteriser, aliased text on indexed surfaces, the Type 1
// service.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/font/pfont.h"
#include "platform/font/pfontprivate.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdiprivate.h"

namespace {

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

PF_Font* MakeFont(const char* face, int32_t height, int32_t weight = 400, bool italic = false) {
  PF_LogFont lf{};
  lf.height = height;
  lf.weight = weight;
  lf.italic = italic;
  lf.charSet = PF_DEFAULT_CHARSET;
  std::strncpy(lf.faceName, face, sizeof lf.faceName - 1);
  return PF_CreateFont(&lf);
}

struct FontDeleter {
  void operator()(PF_Font* f) const { PG_DeleteObject(PG_Obj(f)); }
};
using FontPtr = std::unique_ptr<PF_Font, FontDeleter>;

bool CollectFamily(const PF_FamilyInfo* info, void* ctx) {
  auto* out = static_cast<std::vector<PF_FamilyInfo>*>(ctx);
  PF_FamilyInfo copy = *info;
  copy.faceName = strdup(info->faceName);
  out->push_back(copy);
  return true;
}

}  // namespace

TEST(FontCatalog, AliasesAndKinds) {
  std::vector<PF_FamilyInfo> families;
  ASSERT_TRUE(PF_EnumFontFamilies(CollectFamily, &families));
  auto find = [&](const char* name) -> const PF_FamilyInfo* {
    for (const auto& f : families)
      if (std::strcmp(f.faceName, name) == 0) return &f;
    return nullptr;
  };
  struct Case {
    const char* name;
    int type;
    bool alias;
    const char* target;
  } cases[] = {
      {"Arial", PF_TRUETYPE_FONTTYPE, true, "Liberation Sans"},
      {"Times New Roman", PF_TRUETYPE_FONTTYPE, true, "Liberation Serif"},
      {"Courier New", PF_TRUETYPE_FONTTYPE, true, "Liberation Mono"},
      {"Helvetica", PF_DEVICE_FONTTYPE, true, "Nimbus Sans"},
      {"Times", PF_DEVICE_FONTTYPE, true, "Nimbus Roman"},
      {"Courier", PF_DEVICE_FONTTYPE, true, "Nimbus Mono PS"},
      {"Symbol", PF_DEVICE_FONTTYPE, true, "Standard Symbols PS"},
      {"DejaVu Sans", PF_TRUETYPE_FONTTYPE, false, "DejaVu Sans"},
      {"Nimbus Sans", PF_DEVICE_FONTTYPE, false, "Nimbus Sans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PF_FamilyInfo* f = find(c.name);
    ASSERT_NE(f, nullptr) << "font family missing: packages fonts-liberation, fonts-urw-base35 and "
                             "fonts-dejavu (scripts/install-deps)";
    EXPECT_EQ(f->fontType, c.type);
    EXPECT_EQ(f->alias, c.alias);
    char resolved[64];
    ASSERT_TRUE(PF_ResolveFamily(c.name, resolved, sizeof resolved));
    EXPECT_STREQ(resolved, c.target);
  }
  // Names come in byte order; a family may repeat only for another charset.
  std::set<std::pair<std::string, int>> seen;
  for (size_t i = 1; i < families.size(); ++i)
    EXPECT_LE(std::strcmp(families[i - 1].faceName, families[i].faceName), 0);
  for (const auto& f : families) EXPECT_TRUE(seen.insert({f.faceName, f.charSet}).second);
  EXPECT_FALSE(PF_ResolveFamily("No Such Face", nullptr, 0));
  for (auto& f : families) free(const_cast<char*>(f.faceName));
}

// The code pages behind the enumeration's character sets are read straight
// from the files: for every installed sfnt face they must be what the face
// reader finds, or the reader must hand the face back to it.
TEST(FontCatalog, CodePagesReadFromFilesMatchTheFaceReader) {
  pf_Catalog* cat = pf_GetCatalog();
  int compared = 0;
  for (const auto& f : cat->families)
    for (const auto& m : f.members) {
      if (!m.sfnt) continue;
      uint32_t direct = 0;
      if (!pf_ReadSfntCodePages(m.path.c_str(), m.index, &direct)) continue;
      FT_Face face = nullptr;
      ASSERT_EQ(FT_New_Face(pf_Library(), m.path.c_str(), m.index, &face), 0) << m.path;
      uint32_t viaFace = 0;
      bool custom = true;
      pf_FaceDetails(face, &viaFace, &custom);
      FT_Done_Face(face);
      EXPECT_EQ(direct, viaFace) << m.path << " #" << m.index;
      EXPECT_FALSE(custom);
      ++compared;
    }
  EXPECT_GT(compared, 0);  // CI installs sfnt fonts
}

// Hand-made files: what the direct reader accepts and what it leaves to the
// face reader.
TEST(FontCatalog, CodePagesOfMalformedOrOddFiles) {
  auto be16 = [](std::string* s, uint32_t v) {
    s->push_back(char(v >> 8));
    s->push_back(char(v));
  };
  auto be32 = [&](std::string* s, uint32_t v) {
    be16(s, v >> 16);
    be16(s, v & 0xFFFF);
  };
  // One sfnt face at base with an OS/2 table of the given version and
  // length, code pages 0x20000001 (and 0x8 in a second collection face).
  auto face = [&](size_t base, uint32_t tag, uint16_t os2Version, uint32_t os2Length,
                  uint32_t pages) {
    std::string s;
    be32(&s, 0x00010000);
    be16(&s, 1);
    be16(&s, 16), be16(&s, 0), be16(&s, 0);
    be32(&s, tag);
    be32(&s, 0);
    be32(&s, uint32_t(base + 28));
    be32(&s, os2Length);
    std::string table;
    be16(&table, os2Version);
    table.resize(78, '\0');
    be32(&table, pages);
    table.resize(std::max<size_t>(os2Length, 82), '\0');
    return s + table;
  };
  const uint32_t os2 = 0x4F532F32;
  std::string ttc;
  {
    std::string a = face(20, os2, 1, 86, 0x20000001);
    std::string b = face(20 + a.size(), os2, 3, 96, 0x8);
    be32(&ttc, 0x74746366), be32(&ttc, 0x00010000), be32(&ttc, 2);
    be32(&ttc, 20), be32(&ttc, uint32_t(20 + a.size()));
    ttc += a + b;
  }
  std::string badMagic = face(0, os2, 1, 86, 1);
  badMagic[0] = 'w';
  const struct {
    const char* name;
    std::string bytes;
    int32_t index;
    bool direct;
    uint32_t pages;
  } cases[] = {
      {"version 1", face(0, os2, 1, 86, 0x20000001), 0, true, 0x20000001},
      {"version 0 has none", face(0, os2, 0, 78, 0xFFFFFFFF), 0, true, 0},
      {"short for its version", face(0, os2, 1, 82, 1), 0, false, 0},
      {"version 4 cut at 86 bytes", face(0, os2, 4, 86, 1), 0, false, 0},
      {"no OS/2 table", face(0, 0x68656164, 1, 86, 1), 0, false, 0},
      {"not an sfnt", badMagic, 0, false, 0},
      {"index beyond a single face", face(0, os2, 1, 86, 1), 1, false, 0},
      {"table past the end", face(0, os2, 1, 86, 1).substr(0, 60), 0, false, 0},
      {"truncated header", std::string("\0\1\0\0", 4), 0, false, 0},
      {"collection face 0", ttc, 0, true, 0x20000001},
      {"collection face 1", ttc, 1, true, 0x8},
      {"collection face 2", ttc, 2, false, 0},
  };
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pfontXXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  for (const auto& c : cases) {
    const std::string path = folder + "/f.ttf";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
    std::fclose(out);
    uint32_t pages = 0xDEAD;
    EXPECT_EQ(pf_ReadSfntCodePages(path.c_str(), c.index, &pages), c.direct) << c.name;
    EXPECT_EQ(pages, c.pages) << c.name;
  }
  uint32_t pages = 0;
  EXPECT_FALSE(pf_ReadSfntCodePages((folder + "/missing.ttf").c_str(), 0, &pages));
  std::filesystem::remove_all(folder);
}

TEST(FontObject, MatchingStylesAndFallback) {
  FontPtr arialBold(MakeFont("arial", -20, 700));
  PF_FaceInfo info;
  ASSERT_TRUE(PF_GetFaceInfo(arialBold.get(), &info));
  EXPECT_STREQ(info.familyName, "Liberation Sans");
  EXPECT_FALSE(info.syntheticBold);
  EXPECT_NE(std::string(info.path).find("Bold"), std::string::npos);
  EXPECT_DOUBLE_EQ(info.emPixels, 20);

  // No bold member: made bold by emboldening, which widens the advance.
  FontPtr symbol(MakeFont("Symbol", -40)), symbolBold(MakeFont("Symbol", -40, 700));
  ASSERT_TRUE(PF_GetFaceInfo(symbolBold.get(), &info));
  EXPECT_TRUE(info.syntheticBold);
  EXPECT_GT(PF_GetCharAdvance(symbolBold.get(), 'a'), PF_GetCharAdvance(symbol.get(), 'a'));

  // An unknown face falls back to the default GUI face.
  FontPtr unknown(MakeFont("No Such Face", -12));
  ASSERT_TRUE(PF_GetFaceInfo(unknown.get(), &info));
  EXPECT_STREQ(info.familyName, "Liberation Sans");
  PF_LogFont lf;
  ASSERT_TRUE(PF_GetLogFont(unknown.get(), &lf));
  EXPECT_STREQ(lf.faceName, "No Such Face");

  // A positive height is the cell: ascent + descent.
  FontPtr cell(MakeFont("Arial", 100));
  PF_TextMetrics tm;
  ASSERT_TRUE(PF_GetTextMetrics(cell.get(), &tm));
  EXPECT_NEAR(tm.height, 100, 1);
  EXPECT_GT(tm.internalLeading, 0);
}

TEST(FontObject, TablesAndPostScriptName) {
  FontPtr f(MakeFont("DejaVu Sans", -12));
  ASSERT_EQ(PF_GetFontData(f.get(), Tag('h', 'e', 'a', 'd'), 0, nullptr, 0), 54);
  uint8_t head[64] = {};
  EXPECT_EQ(PF_GetFontData(f.get(), Tag('h', 'e', 'a', 'd'), 50, head, 64), 4);  // end of table
  EXPECT_EQ(PF_GetFontData(f.get(), Tag('h', 'e', 'a', 'd'), 55, head, 4), -1);
  EXPECT_EQ(PF_GetFontData(f.get(), Tag('n', 'o', 'n', 'e'), 0, head, 4), -1);
  ASSERT_EQ(PF_GetFontData(f.get(), Tag('h', 'e', 'a', 'd'), 18, head, 2), 2);
  EXPECT_EQ((head[0] << 8) | head[1], PF_GetEmSquare(f.get()));  // unitsPerEm
  char ps[64];
  EXPECT_GT(PF_GetPostScriptName(f.get(), ps, sizeof ps), 0);
  EXPECT_STREQ(ps, "DejaVuSans");
}

TEST(FontObject, CatalogPostScriptNamesMatchTheFaces) {
  struct Case {
    const char* face;
    int32_t weight;
    bool italic;
  };
  for (Case c : {Case{"Arial", 400, false}, Case{"Arial", 700, true}, Case{"DejaVu Sans", 400, false},
                 Case{"Symbol", 700, false}}) {
    SCOPED_TRACE(c.face);
    FontPtr f(MakeFont(c.face, -12, c.weight, c.italic));
    char fromFace[128], fromCatalog[128];
    ASSERT_GT(PF_GetPostScriptName(f.get(), fromFace, sizeof fromFace), 0);
    ASSERT_TRUE(PF_GetMemberPostScriptName(c.face, c.weight, c.italic, fromCatalog,
                                           sizeof fromCatalog));
    EXPECT_STREQ(fromCatalog, fromFace);
  }
  char out[8];
  EXPECT_FALSE(PF_GetMemberPostScriptName("No Such Face", 400, false, out, sizeof out));
  EXPECT_FALSE(PF_GetMemberPostScriptName("DejaVu Sans", 400, false, out, 4));  // does not fit
}

// Fonts of one face share its open face; faces no font uses stay open up to
// the idle limit, the least recently released closed first. (The faces here
// are none the stock fonts hold.)
TEST(FontFaceCache, SharedCountedAndBounded) {
  pf_SetIdleFaceLimit(0);
  const size_t held0 = pf_GetFaceCacheStats().open;  // the stock fonts' faces
  pf_SetIdleFaceLimit(16);
  uint64_t opens = pf_GetFaceCacheStats().opens;
  // Many short-lived fonts of one face (one per word of a drawing) open it once,
  // and sizes do not leak between fonts sharing it.
  FontPtr small(MakeFont("DejaVu Serif", -10));
  double advance = PF_GetCharAdvance(small.get(), 'W');
  for (int i = 0; i < 400; ++i) {
    FontPtr word(MakeFont("DejaVu Serif", -(10 + i % 30)));
    ASSERT_TRUE(word);
    EXPECT_NEAR(PF_GetCharAdvance(word.get(), 'W'), advance * (10 + i % 30) / 10, 1e-9);
  }
  EXPECT_EQ(pf_GetFaceCacheStats().opens, opens + 1);
  EXPECT_EQ(pf_GetFaceCacheStats().idle, 0u);  // still used by small
  small.reset();
  EXPECT_EQ(pf_GetFaceCacheStats().idle, 1u);

  // Least recently used: with room for two idle faces, the third released
  // closes the oldest.
  pf_SetIdleFaceLimit(2);
  opens = pf_GetFaceCacheStats().opens;
  for (const char* face : {"DejaVu Serif", "Times New Roman", "Courier New"})
    FontPtr(MakeFont(face, -12));
  EXPECT_EQ(pf_GetFaceCacheStats().opens, opens + 2);  // DejaVu Serif was still open
  EXPECT_EQ(pf_GetFaceCacheStats().idle, 2u);
  FontPtr(MakeFont("Courier New", -12));
  EXPECT_EQ(pf_GetFaceCacheStats().opens, opens + 2);
  FontPtr(MakeFont("DejaVu Serif", -12));
  EXPECT_EQ(pf_GetFaceCacheStats().opens, opens + 3);  // closed as the oldest

  // A face in use is never closed, whatever the limit.
  pf_SetIdleFaceLimit(0);
  FontPtr held(MakeFont("Times New Roman", -12));
  EXPECT_EQ(pf_GetFaceCacheStats().open, held0 + 1);
  EXPECT_GT(PF_GetCharAdvance(held.get(), 'a'), 0);
  held.reset();
  EXPECT_EQ(pf_GetFaceCacheStats().open, held0);
  pf_SetIdleFaceLimit(16);
}

TEST(FontGlyph, MetricsAtTheEmSizeAreFontUnits) {
  // At the em size one pixel is one font unit: the box and advance must
  // equal FreeType's unscaled numbers for the same glyph.
  for (const char* face : {"DejaVu Sans", "Times New Roman", "Helvetica"}) {
    SCOPED_TRACE(face);
    FontPtr probe(MakeFont(face, -12));
    int32_t em = PF_GetEmSquare(probe.get());
    FontPtr f(MakeFont(face, -em));
    PF_FaceInfo info;
    ASSERT_TRUE(PF_GetFaceInfo(f.get(), &info));
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face_;
    ASSERT_EQ(FT_New_Face(lib, info.path, info.faceIndex, &face_), 0);
    for (char16_t c : {u'H', u'g', u'@', u'\u00e9'}) {
      FT_UInt gi = FT_Get_Char_Index(face_, c);
      ASSERT_EQ(FT_Load_Glyph(face_, gi, FT_LOAD_NO_SCALE), 0);
      FT_BBox box;
      FT_Outline_Get_BBox(&face_->glyph->outline, &box);
      PF_GlyphMetrics gm;
      ASSERT_EQ(PF_GetGlyphOutline(f.get(), c, PF_GGO_METRICS, &gm, 0, nullptr, nullptr), 0);
      EXPECT_EQ(gm.cellIncX, face_->glyph->metrics.horiAdvance);
      EXPECT_EQ(gm.glyphOrigin.x, box.xMin);
      EXPECT_EQ(gm.glyphOrigin.y, box.yMax);
      EXPECT_EQ(static_cast<long>(gm.blackBoxX), box.xMax - box.xMin);
      EXPECT_EQ(static_cast<long>(gm.blackBoxY), box.yMax - box.yMin);
    }
    FT_Done_Face(face_);
    FT_Done_FreeType(lib);
  }
  // A space has no contours: empty outline, a 1 x 1 box, a real advance.
  FontPtr f(MakeFont("Arial", -20));
  PF_GlyphMetrics gm;
  EXPECT_EQ(PF_GetGlyphOutline(f.get(), ' ', PF_GGO_NATIVE, &gm, 0, nullptr, nullptr), 0);
  EXPECT_EQ(gm.blackBoxX, 1u);
  EXPECT_GT(gm.cellIncX, 0);
  EXPECT_EQ(PF_GetGlyphOutline(f.get(), 'A', 7, &gm, 0, nullptr, nullptr), -1);
  uint8_t small[8];
  EXPECT_EQ(PF_GetGlyphOutline(f.get(), 'A', PF_GGO_NATIVE, &gm, sizeof small, small, nullptr),
            -1);
}

namespace {

// Pixels of one glyph drawn by PF_TextOut on a 1-bit surface, and by
// FreeType's rasteriser from the original (cubic or quadratic) outline.
void CompareWithFreeType(const char* face, char16_t ch, int px) {
  FontPtr f(MakeFont(face, -px));
  PF_FaceInfo info;
  ASSERT_TRUE(PF_GetFaceInfo(f.get(), &info));
  int size = px * 2;
  PG_Surface* s = PG_NewSurface(size, size, 1, nullptr, 0, false);
  PG_DC* dc = PG_CreateSurfaceDC(s);
  PG_SelectObject(dc, PG_Obj(f.get()));
  PG_SetBkMode(dc, PG_TRANSPARENT);
  PG_SetTextColor(dc, PG_RGB(255, 255, 255));
  PG_SetTextAlign(dc, PG_TA_BASELINE);
  int baseline = px * 3 / 2, left = px / 2;
  ASSERT_TRUE(PF_TextOut(dc, left, baseline, &ch, 1));

  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face ftf;
  ASSERT_EQ(FT_New_Face(lib, info.path, info.faceIndex, &ftf), 0);
  FT_Set_Pixel_Sizes(ftf, 0, px);
  ASSERT_EQ(FT_Load_Char(ftf, ch, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO), 0);
  FT_Outline_Translate(&ftf->glyph->outline, left * 64, 0);
  std::vector<uint8_t> grey(size * size, 0);
  FT_Bitmap bm{};
  bm.rows = size;
  bm.width = size;
  bm.pitch = size;
  bm.buffer = grey.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  // FreeType renders y up from the bitmap's bottom row: move the baseline.
  FT_Outline_Translate(&ftf->glyph->outline, 0, (size - baseline) * 64);
  ASSERT_EQ(FT_Outline_Get_Bitmap(lib, &ftf->glyph->outline, &bm), 0);
  long ours = 0, differing = 0, theirs = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      bool a = PG_GetPixelValue(s, x, y) != 0;
      bool b = grey[y * size + x] >= 128;  // coverage above half (rows top first)
      ours += a;
      theirs += b;
      differing += a != b;
    }
  // Pixel centres against half coverage differ only along the edges.
  EXPECT_GT(ours, 0);
  EXPECT_LT(differing, theirs / 10 + 4) << face << " ours " << ours << " theirs " << theirs;
  FT_Done_Face(ftf);
  FT_Done_FreeType(lib);
  PG_DeleteDC(dc);
  PG_DisposeSurface(s);
}

}  // namespace

TEST(FontGlyph, OutlinesMatchFreeTypeRaster) {
  CompareWithFreeType("DejaVu Sans", u'g', 80);  // quadratic TrueType
  CompareWithFreeType("Helvetica", u'S', 80);    // cubic CFF through quadratics
  CompareWithFreeType("Times", u'&', 80);
}

TEST(FontText, AliasedOnIndexedSurfacesAndPenAdvance) {
  FontPtr f(MakeFont("Arial", -24));
  for (int bits : {1, 8}) {
    SCOPED_TRACE(bits);
    PG_Surface* s = PG_NewSurface(200, 40, bits, nullptr, 0, false);
    PG_DC* dc = PG_CreateSurfaceDC(s);
    PG_SelectObject(dc, PG_Obj(f.get()));
    PG_SetTextColor(dc, PG_RGB(255, 255, 255));
    PG_SetBkColor(dc, PG_RGB(0, 0, 0));
    PG_SetTextAlign(dc, PG_TA_BASELINE | PG_TA_UPDATECP);
    PG_MoveTo(dc, 5, 30, nullptr);
    const char16_t text[] = u"Qor text";
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(PF_GetTextExtent(dc, text, 8, &cx, &cy));
    ASSERT_TRUE(PF_TextOut(dc, 0, 0, text, 8));
    EXPECT_EQ(PG_GetCurrentPosition(dc).x, 5 + cx);
    EXPECT_EQ(PG_GetCurrentPosition(dc).y, 30);
    std::set<uint32_t> values;
    long lit = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) {
        uint32_t v = PG_GetPixelValue(s, x, y);
        values.insert(v);
        lit += PG_GetPixel(s, x, y) == PG_RGB(255, 255, 255);
      }
    EXPECT_EQ(values.size(), 2u);  // text and background only: no grey edges
    EXPECT_GT(lit, 100);
    PG_DeleteDC(dc);
    PG_DisposeSurface(s);
  }
}

TEST(FontType1Service, FacesNamesPathsAndStyles) {
  ASSERT_TRUE(PF_T1ServicePresent());
  char text[512];
  struct Case {
    const char* face;
    int weight;
    bool italic;
    const char* ps;
  } cases[] = {
      {"Helvetica", 400, false, "NimbusSans-Regular"},
      {"Nimbus Sans", 700, true, "NimbusSans-BoldItalic"},
      {"Times", 700, false, "NimbusRoman-Bold"},
      {"Symbol", 400, false, "StandardSymbolsPS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.face);
    EXPECT_TRUE(PF_T1FontAvailable(c.face, c.weight, c.italic));
    ASSERT_TRUE(PF_T1GetPostScriptName(c.face, c.weight, c.italic, text, sizeof text));
    EXPECT_STREQ(text, c.ps);
    ASSERT_TRUE(PF_T1GetFontPath(c.face, c.weight, c.italic, text, sizeof text));
    std::string path = text;
    EXPECT_TRUE(path.ends_with(".pfb") || path.ends_with(".pfa") || path.ends_with(".t1"));
  }
  EXPECT_FALSE(PF_T1FontAvailable("Symbol", 700, false));  // no bold Type 1 file
  EXPECT_FALSE(PF_T1FontAvailable("Arial", 400, false));   // TrueType only
  EXPECT_FALSE(PF_T1GetFontPath("Helvetica", 400, false, text, 4));  // does not fit
}

// Small text: below PF_kSmallTextEm a glyph keeps its strokes thinner than
// a pixel, which would fall between the pixel centres ("Parse header" read
// "Parsc lieadei"); above it, where the centres decide, every stroke is
// wide enough to hold one. Checked at every em from 7 to a third past
// PF_kSmallTextEm against FreeType's antialiased rendering of the same
// glyphs at the same pen positions: the coverage that lies more than a
// pixel away from every drawn pixel (a stroke gone missing) stays under
// three quarters of a pixel per text, and the text is not drawn much
// heavier than it covers. (Taking the centres from an em of 12 on, Times
// lost up to 6 pixels of it between 12 and 32, Courier 13. What may go is
// the tapering end of a stroke with the rim of the part it ends in, such as
// the tails of the three e's, under a quarter of a pixel each.)
TEST(FontText, SmallTextKeepsEveryStroke) {
  const char16_t text[] = u"Parse header";
  const int count = 12;
  constexpr int kW = 600, kH = 70, kBase = 50, kPen = 4;
  for (const char* face : {"Helvetica", "Times", "Courier"}) {
    for (int em = 7; em < int(PF_kSmallTextEm * 4 / 3); ++em) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(em));
      FontPtr f(MakeFont(face, -em));
      PF_FaceInfo info;
      ASSERT_TRUE(PF_GetFaceInfo(f.get(), &info));
      PG_Surface* s = PG_NewSurface(kW, kH, 1, nullptr, 0, false);
      PG_DC* dc = PG_CreateSurfaceDC(s);
      PG_SelectObject(dc, PG_Obj(f.get()));
      PG_SetBkMode(dc, PG_TRANSPARENT);
      PG_SetTextColor(dc, PG_RGB(255, 255, 255));
      PG_SetTextAlign(dc, PG_TA_BASELINE);
      ASSERT_TRUE(PF_TextOut(dc, kPen, kBase, text, count));

      FT_Library lib;
      FT_Init_FreeType(&lib);
      FT_Face ftf;
      ASSERT_EQ(FT_New_Face(lib, info.path, info.faceIndex, &ftf), 0);
      FT_Set_Pixel_Sizes(ftf, 0, em);
      std::vector<uint8_t> grey(kW * kH, 0);
      int pen = kPen;
      for (int i = 0; i < count; ++i) {
        PF_GlyphMetrics gm{};
        ASSERT_GE(PF_GetGlyphOutline(f.get(), text[i], PF_GGO_METRICS, &gm, 0, nullptr, nullptr), 0);
        ASSERT_EQ(FT_Load_Char(ftf, text[i], FT_LOAD_NO_HINTING), 0);
        std::vector<uint8_t> one(kW * kH, 0);
        FT_Bitmap bm{};
        bm.rows = kH;
        bm.width = kW;
        bm.pitch = kW;
        bm.buffer = one.data();
        bm.num_grays = 256;
        bm.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Outline_Translate(&ftf->glyph->outline, pen * 64, (kH - kBase) * 64);
        ASSERT_EQ(FT_Outline_Get_Bitmap(lib, &ftf->glyph->outline, &bm), 0);
        for (int k = 0; k < kW * kH; ++k) grey[k] = uint8_t(std::min(255, grey[k] + one[k]));
        pen += gm.cellIncX;
      }
      double orphan = 0, covered = 0;
      long inked = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          inked += PG_GetPixelValue(s, x, y) != 0;
          covered += grey[y * kW + x] / 255.0;
          bool near = false;
          for (int dy = -1; dy <= 1 && !near; ++dy)
            for (int dx = -1; dx <= 1 && !near; ++dx)
              near = x + dx >= 0 && x + dx < kW && y + dy >= 0 && y + dy < kH &&
                     PG_GetPixelValue(s, x + dx, y + dy) != 0;
          if (!near) orphan += grey[y * kW + x] / 255.0;
        }
      EXPECT_LT(orphan, 0.75) << "coverage far from every drawn pixel";
      EXPECT_LT(inked, covered * 2.5) << "covered " << covered;
      FT_Done_Face(ftf);
      FT_Done_FreeType(lib);
      PG_DeleteDC(dc);
      PG_DisposeSurface(s);
    }
  }
}

namespace {

struct GlyphAnswer {
  int64_t size;
  PF_GlyphMetrics metrics;
  std::vector<uint8_t> records;
  double advance;
};

GlyphAnswer Ask(const PF_Font* f, char16_t ch, const PF_Mat2* mat) {
  GlyphAnswer a{};
  a.size = PF_GetGlyphOutline(f, ch, PF_GGO_NATIVE, &a.metrics, 0, nullptr, mat);
  if (a.size > 0) {
    a.records.resize(size_t(a.size));
    EXPECT_EQ(PF_GetGlyphOutline(f, ch, PF_GGO_NATIVE, &a.metrics, uint32_t(a.size), a.records.data(), mat),
              a.size);
  }
  a.advance = PF_GetCharAdvance(f, ch);
  return a;
}

void ExpectSame(const GlyphAnswer& a, const GlyphAnswer& b) {
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(std::memcmp(&a.metrics, &b.metrics, sizeof a.metrics), 0);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.advance, b.advance);
}

}  // namespace

// Glyphs handed out again are what a load makes: fonts that differ only in
// size, synthetic style, face or transform, asked in turn so each could be
// handed another's glyph, answer as each does alone with nothing kept; and
// the kept bytes stay under the bound.
TEST(FontGlyph, KeptGlyphsAreTheGlyphsALoadMakes) {
  struct Variant {
    const char* face;
    int32_t height, weight;
    bool italic;
  };
  const Variant variants[] = {{"DejaVu Sans", -10, 400, false}, {"DejaVu Sans", -11, 400, false},
                              {"DejaVu Sans", -10, 700, false}, {"Helvetica", -10, 400, false},
                              {"Helvetica", -10, 400, true},    {"Courier", -10, 700, true}};
  const PF_Mat2 turn{0.8, 0.6, -0.6, 0.8};
  const char16_t chars[] = {u'a', u'g', u'W', u' ', u'\u00e9', u'\uffff'};
  std::vector<FontPtr> fonts;
  for (const Variant& v : variants) fonts.emplace_back(MakeFont(v.face, v.height, v.weight, v.italic));
  struct Asked {
    const PF_Font* font;
    const PF_Mat2* mat;
    char16_t ch;
  };
  std::vector<Asked> asked;
  for (const FontPtr& f : fonts)
    for (const PF_Mat2* m : {static_cast<const PF_Mat2*>(nullptr), &turn})
      for (char16_t c : chars) asked.push_back({f.get(), m, c});
  std::vector<GlyphAnswer> kept;
  for (const Asked& a : asked) kept.push_back(Ask(a.font, a.ch, a.mat));
  for (size_t k = 0; k < asked.size(); ++k) {  // again, from the cache
    SCOPED_TRACE(k);
    ExpectSame(kept[k], Ask(asked[k].font, asked[k].ch, asked[k].mat));
  }
  for (size_t k = 0; k < asked.size(); ++k) {
    SCOPED_TRACE(k);
    pf_SetGlyphCacheLimit(0);  // nothing kept: a fresh load
    ExpectSame(kept[k], Ask(asked[k].font, asked[k].ch, asked[k].mat));
  }
  // The fixture tells sizes apart ('a' at 10 and 11 pixels).
  EXPECT_NE(kept[0].records, kept[12].records);

  pf_SetGlyphCacheLimit(8192);
  for (char16_t c = u'A'; c <= u'z'; ++c) Ask(fonts[0].get(), c, nullptr);
  EXPECT_LE(pf_GetGlyphCacheStats().bytes, 8192u);
  EXPECT_GT(pf_GetGlyphCacheStats().glyphs, 0u);
  pf_SetGlyphCacheLimit(0);
}

// The kept pixels of tiny glyphs are the scan of their points wherever the
// same figure comes again: moved by whole pixels and by parts of one, on
// either side of 0, and cut by the clip.
TEST(FontText, KeptTinyGlyphScansAreTheScanOfTheirPoints) {
  // An 'A'-like figure with a hole, in 1/256 pixel.
  const std::vector<std::pair<int64_t, int64_t>> outer = {{0, 1800}, {700, 0}, {1400, 1800}, {1100, 1800},
                                                          {950, 1300}, {450, 1300}, {300, 1800}};
  const std::vector<std::pair<int64_t, int64_t>> hole = {{520, 1050}, {880, 1050}, {700, 450}};
  auto figure = [&](int64_t dx, int64_t dy) {
    std::vector<PG_FixedPoint> pts;
    for (const auto* ring : {&outer, &hole})
      for (size_t i = 0; i < ring->size(); ++i)
        pts.push_back({i == 0 ? PG_PathMove : PG_PathLine, (*ring)[i].first + dx, (*ring)[i].second + dy});
    return pts;
  };
  const Rect wide{-100, -100, 100, 100}, cut{-100, -100, 100, 3};
  const struct {
    int64_t dx, dy;
    const Rect* limit;
  } cases[] = {{0, 0, &wide},        {256 * 7, 256 * 3, &wide},  {256 * 7 + 37, 256 * 3 - 90, &wide},
               {-256 * 9, -256 * 4, &wide}, {-256 * 9 + 128, -256 * 4 + 128, &wide}, {0, 0, &wide},
               {256 * 2, 0, &cut},   {-256 * 20 - 1, 256 * 50, &wide}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    const std::vector<PG_FixedPoint> pts = figure(c.dx, c.dy);
    std::vector<PG_Span> want, got;
    pg_ScanFiguresCovered(pts.data(), pts.size(), PG_WINDING, *c.limit, &want);
    pf_ScanTinyText(pts.data(), pts.size(), *c.limit, &got);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].y, want[i].y);
      EXPECT_EQ(got[i].x0, want[i].x0);
      EXPECT_EQ(got[i].x1, want[i].x1);
    }
    EXPECT_FALSE(want.empty());
  }
}

// Text put together from the kept pixels of its glyphs takes the pixels a
// scan of all its figures, flattened where the text stands, takes at once
// (glyphs are kept relative to their origins, where half 1/256 pixels lie
// on the other side of zero), in every way text is rasterised
// (sizes on either side of each change of way, and past the largest glyph
// kept), upright and slanted (overlapping glyphs), cut by the clip and
// moved by the window origin; drawn again it makes no glyph anew; and a
// small bound on the cache holds. A face of each outline format (CFF, and
// TrueType, whose points fall on half 1/256 pixels).
namespace {
// Asks the glyph raster cache for what it keeps, making nothing.
void NoPoints(const pf_Glyph&, std::vector<PG_FixedPoint>*) {}
}  // namespace

TEST(FontText, KeptGlyphPixelsAreTheScanOfTheText) {
  const char16_t text[] = u"Wave fij 8%gA";
  const int count = 13;
  constexpr int kW = 700, kH = 160, kBase = 110, kPen = 3;
  const struct {
    int em;
    bool italic;
    Rect clip;  // {top, left, bottom, right}; empty: none
    int orgX, orgY;
  } cases[] = {{7, false, {}, 0, 0},   {11, false, {}, 0, 0}, {12, false, {}, 0, 0}, {9, true, {}, 0, 0},
               {9, false, {104, 20, 108, 90}, 0, 0}, {35, false, {}, 0, 0}, {36, false, {}, 0, 0},
               {20, false, {60, 30, 100, 200}, -5, 7}, {20, true, {}, 0, 0}, {48, false, {}, 2, -3},
               {120, false, {}, 0, 0}};
  for (const char* face : {"Helvetica", "Arial"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(c.em) + (c.italic ? " italic" : "") +
                   (c.clip.bottom ? " clipped" : ""));
      pf_SetGlyphRasterLimit(0);
      FontPtr f(MakeFont(face, -c.em, 400, c.italic));
      PG_Surface* s = PG_NewSurface(kW, kH, 1, nullptr, 0, false);
      PG_DC* dc = PG_CreateSurfaceDC(s);
      PG_SelectObject(dc, PG_Obj(f.get()));
      PG_SetBkMode(dc, PG_TRANSPARENT);
      PG_SetTextColor(dc, PG_RGB(255, 255, 255));
      PG_SetTextAlign(dc, PG_TA_BASELINE);
      PG_SetWindowOrg(dc, c.orgX, c.orgY, nullptr);
      Rect limit{0, 0, kH, kW};
      if (c.clip.bottom) {
        PG_Region* r = PG_CreateRectRgn(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        PG_SelectClipRgn(dc, r);
        PG_DeleteObject(PG_Obj(r));
        limit = c.clip;
      }
      ASSERT_TRUE(PF_TextOut(dc, kPen, kBase, text, count));
      const pf_GlyphRasterStats first = pf_GetGlyphRasterStats();
      EXPECT_GT(first.glyphs, 0u);
      ASSERT_TRUE(PF_TextOut(dc, kPen, kBase, text, count));
      EXPECT_EQ(pf_GetGlyphRasterStats().glyphs, first.glyphs);

      // The reference: the text's figures as it is flattened where it is
      // drawn (recorded into a path at the same place), scanned at once.
      const int raster = PF_TextRaster(f->em);
      PG_Surface* ps = PG_NewSurface(kW, kH, 1, nullptr, 0, false);
      PG_DC* pdc = PG_CreateSurfaceDC(ps);
      PG_SelectObject(pdc, PG_Obj(f.get()));
      PG_SetTextAlign(pdc, PG_TA_BASELINE);
      PG_SetWindowOrg(pdc, c.orgX, c.orgY, nullptr);
      ASSERT_TRUE(PG_BeginPath(pdc));
      ASSERT_TRUE(PF_TextOut(pdc, kPen, kBase, text, count));
      ASSERT_TRUE(PG_EndPath(pdc));
      const std::vector<PG_FixedPoint> all = pdc->path;
      PG_AbortPath(pdc);
      PG_DeleteDC(pdc);
      PG_DisposeSurface(ps);
      ASSERT_FALSE(all.empty());
      // The kept figures of each glyph moved to its origin are those very
      // figures (the path's closes aside).
      {
        std::vector<PG_FixedPoint> placed, recorded;
        int64_t pen = kPen - c.orgX;
        for (int i = 0; i < count; ++i) {
          auto glyph = pf_GlyphOf(f.get(), text[i], nullptr);
          ASSERT_TRUE(glyph && glyph->loaded);
          if (!glyph->records.empty()) {
            auto kept = pf_KeptGlyphRaster(glyph, raster, NoPoints);
            for (const PG_FixedPoint& p : kept->points)
              placed.push_back({p.op, p.x + pen * 256, p.y + (int64_t{kBase} - c.orgY) * 256});
          }
          pen += glyph->metrics.cellIncX;
        }
        for (const PG_FixedPoint& p : all)
          if (p.op != PG_PathClose) recorded.push_back(p);
        ASSERT_EQ(placed.size(), recorded.size());
        int moved = 0;
        for (size_t i = 0; i < placed.size(); ++i)
          moved += placed[i].op != recorded[i].op || placed[i].x != recorded[i].x || placed[i].y != recorded[i].y;
        EXPECT_EQ(moved, 0);
      }
      std::vector<PG_Span> want;
      if (raster == PG_RasterArea) pg_ScanFiguresCovered(all.data(), all.size(), PG_WINDING, limit, &want);
      else if (raster == PG_RasterStrokes) pg_ScanFiguresKeepingStrokes(all.data(), all.size(), PG_WINDING, limit, &want);
      else pg_ScanFigures(all.data(), all.size(), PG_WINDING, limit, &want);
      std::vector<uint8_t> ref(size_t(kW) * kH, 0);
      for (const PG_Span& sp : want)
        for (int x = sp.x0; x < sp.x1; ++x) ref[size_t(sp.y) * kW + size_t(x)] = 1;
      int differ = 0, inked = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const bool got = PG_GetPixelValue(s, x, y) != 0;
          inked += got;
          differ += got != (ref[size_t(y) * kW + size_t(x)] != 0);
        }
      EXPECT_EQ(differ, 0);
      EXPECT_GT(inked, c.em / 2);

      // A bound smaller than the text's glyphs: dropped and made again, the
      // same pixels.
      pf_SetGlyphRasterLimit(4096);
      PG_Surface* s2 = PG_NewSurface(kW, kH, 1, nullptr, 0, false);
      PG_DC* dc2 = PG_CreateSurfaceDC(s2);
      PG_SelectObject(dc2, PG_Obj(f.get()));
      PG_SetBkMode(dc2, PG_TRANSPARENT);
      PG_SetTextColor(dc2, PG_RGB(255, 255, 255));
      PG_SetTextAlign(dc2, PG_TA_BASELINE);
      PG_SetWindowOrg(dc2, c.orgX, c.orgY, nullptr);
      if (c.clip.bottom) {
        PG_Region* r = PG_CreateRectRgn(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        PG_SelectClipRgn(dc2, r);
        PG_DeleteObject(PG_Obj(r));
      }
      ASSERT_TRUE(PF_TextOut(dc2, kPen, kBase, text, count));
      EXPECT_LE(pf_GetGlyphRasterStats().bytes, 4096u);
      int differ2 = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) differ2 += (PG_GetPixelValue(s2, x, y) != 0) != (PG_GetPixelValue(s, x, y) != 0);
      EXPECT_EQ(differ2, 0);
      PG_DeleteDC(dc2);
      PG_DisposeSurface(s2);
      PG_DeleteDC(dc);
      PG_DisposeSurface(s);
    }
  }
  pf_SetGlyphRasterLimit(0);
}

