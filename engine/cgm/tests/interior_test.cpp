// Interiors of closed primitives: the fill each interior style gives a
// polygon (the standard hatchings of the library, the metafile's own hatch
// styles, patterns of two and of many colours, the switches that turn them
// off), and the pixels of hatched and patterned polygons once drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/cgm/tests/cgmrender.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/docdefaults.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/objectfill.h"
#include "engine/geometry/hatchlib/hatchlib.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

// A clear-text picture of metric scale 1 over (0, 0)-(100, 100), the
// interior attributes `attrs`, then a square from 20 to 80 mm.
std::vector<uint8_t> Square(const std::string& attrs) {
  const std::string text = "BEGMF \"t\"; MFVERSION 3; VDCTYPE REAL; BEGPIC \"p\"; "
                           "SCALEMODE METRIC 1.0; VDCEXT (0,0) (100,100); BEGPICBODY; " +
                           attrs + " POLYGON (20,20) (80,20) (80,80) (20,80); ENDPIC; ENDMF;";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The first closed object of the document (inside its layer).
GrObjectHandle Polygon(WindowRef w) {
  GrObjectHandle o = GetDocFirstObject(GetDocumentRecord(w));
  while (o && (OBJ_Type(o) == GROBJ_LAYER || OBJ_Type(o) == GROBJ_GROUP)) o = OBJ_FirstChild(o);
  return o;
}

std::u16string HatchingName(WindowRef w, int32_t key) {
  DocTables t;
  HatchingEntry e{};
  if (!GetDocTables(GetDocumentRecord(w), &t) || GetHatchingEntry(&t, key, &e) < 0) return u"";
  return e.name;
}

std::array<uint16_t, 3> Rgb(WindowRef w, const ColorSpec& c) {
  DocTables t;
  GetDocTables(GetDocumentRecord(w), &t);
  std::array<uint16_t, 3> rgb{};
  ColorSpecToRGB255(&t, &c, rgb.data());
  return rgb;
}

class CgmInterior : public CgmDocumentTest {
 protected:
  static void SetUpTestSuite() {
    CgmDocumentTest::SetUpTestSuite();
    // The engine's standard hatchings, as start-up loads them.
    std::u16string folder;
    for (char c : std::string(QOR_TEST_DATA "/../../../../resources/hatchings")) folder += char16_t(c);
    HL_SetLibraryReader([](const char16_t* path, WindowRef w) { return ReadCgmHatchLibrary(path, GetDocumentRecord(w)); });
    ASSERT_EQ(patternProc(folder.c_str()), kNoErr);
  }
};

TEST_F(CgmInterior, EachStyleGivesItsFill) {
  struct Case {
    const char* attrs;
    int32_t kind;               // fill kind of the square
    const char16_t* hatching;   // kind 2: the hatching's name
    std::array<uint16_t, 3> foreground;  // kinds 2 and 3: colour of the lines or set cells
  } cases[] = {
      {"INTSTYLE SOLID; FILLCOLR 2;", kFillSolid, nullptr, {}},
      {"INTSTYLE HOLLOW; FILLCOLR 2;", kFillNone, nullptr, {}},
      {"INTSTYLE EMPTY; FILLCOLR 2;", kFillNone, nullptr, {}},
      // The six standard hatch indexes are the library's hatchings.
      {"INTSTYLE HATCH; HATCHINDEX 1; FILLCOLR 2;", kFillHatching, u"CGM_Hatching_1", {255, 0, 0}},
      {"INTSTYLE HATCH; HATCHINDEX 6; FILLCOLR 4;", kFillHatching, u"CGM_Hatching_6", {0, 0, 255}},
      // A negative index is the metafile's own definition, which replaces
      // the library's hatching of that name in the document.
      {"HATCHSTYLEDEF -3 PARALLEL 1 0 0 1 5.0 1 1 1; INTSTYLE HATCH; HATCHINDEX -3;",
       kFillHatching, u"CGM_Hatching_3", {0, 0, 0}},
      // Indexes that name nothing leave the square unfilled.
      {"INTSTYLE HATCH; HATCHINDEX 99;", kFillNone, nullptr, {}},
      {"INTSTYLE HATCH; HATCHINDEX -7;", kFillNone, nullptr, {}},
      {"HATCHSTYLEDEF -7 CROSSHATCH 1 0 0 1 3.0 1 1 1; INTSTYLE HATCH; HATCHINDEX -7;", kFillHatching,
       u"CGM_Hatching_7", {0, 0, 0}},
      {"PATTABLE 3 2 1 8 1 2; INTSTYLE PAT; PATINDEX 3;", kFillPattern, nullptr, {0, 0, 0}},
      {"INTSTYLE PAT; PATINDEX 3;", kFillNone, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    WindowRef w = Open();
    ASSERT_EQ(ReadCgmInto(w, Square(c.attrs), kCgmEncodingClearText).faulty, 0);
    GrObjectHandle square = Polygon(w);
    ASSERT_NE(square, nullptr);
    FillSpec fill;
    InitFillSpec(&fill);
    GetObjectFillSpec(square, &fill);
    EXPECT_EQ(GetObjectFillKind(square), c.kind);
    if (c.kind == kFillHatching) EXPECT_EQ(HatchingName(w, fill.key), c.hatching);
    if (c.kind == kFillHatching || c.kind == kFillPattern) {
      ColorSpec fore{};
      ASSERT_TRUE(GetFillSpecForeground(&fill, &fore));
      EXPECT_EQ(Rgb(w, fore), c.foreground);
    }
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmInterior, SwitchesTurnHatchesAndPatternsOff) {
  for (const char* attrs : {"INTSTYLE HATCH; HATCHINDEX 1;", "PATTABLE 3 2 1 8 1 2; INTSTYLE PAT; PATINDEX 3;"}) {
    SCOPED_TRACE(attrs);
    CgmReaderOptions options;
    options.hatchSwitch = options.patternSwitch = 0;
    WindowRef w = Open();
    ReadCgmWithReader(w, Square(attrs), &options, kCgmEncodingClearText);
    EXPECT_EQ(GetObjectFillKind(Polygon(w)), kFillNone);
    CloseDocumentWindow(w);
  }
}

// Drawn: inside the square the hatching's lines in the fill colour with
// gaps between them, nothing outside; the gaps take the auxiliary colour
// only with TRANSPARENCY off.
TEST_F(CgmInterior, HatchedSquareShowsLinesInsideOnly) {
  struct Case {
    const char* attrs;
    uint32_t line, gap;
  } cases[] = {
      {"COLRMODE DIRECT; INTSTYLE HATCH; HATCHINDEX 1; FILLCOLR 255 0 0;", 0xFF0000, 0xFFFFFF},
      {"COLRMODE DIRECT; AUXCOLR 0 0 255; TRANSPARENCY OFF; INTSTYLE HATCH; HATCHINDEX 2; "
       "FILLCOLR 255 0 0;", 0xFF0000, 0x0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    WindowRef w = Open();
    ASSERT_EQ(ReadCgmInto(w, Square(c.attrs), kCgmEncodingClearText).faulty, 0);
    CgmRendered picture(w);
    auto at = [&](int x, int y) { return picture.at(x, y); };
    int lines = 0, gaps = 0, other = 0;
    for (int y = 25; y < 75; y++)
      for (int x = 25; x < 75; x++) {
        const uint32_t p = at(x, y);
        lines += p == c.line;
        gaps += p == c.gap;
        other += p != c.line && p != c.gap;
      }
    // Lines 2 mm apart at one pixel per millimetre: about half of each.
    EXPECT_GT(lines, 2500 / 4);
    EXPECT_GT(gaps, 2500 / 4);
    EXPECT_EQ(other, 0);
    for (int k = 0; k < 100; k += 3) {
      EXPECT_EQ(at(k, 10), 0xFFFFFFu) << k;
      EXPECT_EQ(at(90, k), 0xFFFFFFu) << k;
    }
    CloseDocumentWindow(w);
  }
}

// The hatching's tiles continue each other's lines: a turned hatching has
// about as many line pixels in every row of a large area, with no gaps or
// doubled lines where the tiles meet.
TEST_F(CgmInterior, HatchesRepeatWithoutSeams) {
  for (int index : {3, 4}) {
    SCOPED_TRACE(index);
    WindowRef w = Open();
    const std::string attrs = "COLRMODE DIRECT; INTSTYLE HATCH; FILLCOLR 0 0 0; HATCHINDEX " +
                              std::to_string(index) + ";";
    ASSERT_EQ(ReadCgmInto(w, Square(attrs), kCgmEncodingClearText).faulty, 0);
    CgmRendered picture(w, 100, 4);  // 4 pixels per millimetre
    int fewest = 1 << 30, most = 0;
    for (int y = 90; y < 310; ++y) {
      int n = 0;
      for (int x = 90; x < 310; ++x) n += picture.pixel(x, y) == 0x000000;
      fewest = std::min(fewest, n);
      most = std::max(most, n);
    }
    EXPECT_GT(fewest, 0);
    EXPECT_GE(fewest * 4, most * 3) << "rows of " << fewest << " to " << most << " line pixels";
    CloseDocumentWindow(w);
  }
}

TEST_F(CgmInterior, PatternTilesTheSquareInItsColours) {
  // A 2 x 2 checkerboard of red and blue cells, 10 mm square, and a four
  // colour pattern of the same size.
  struct Case {
    const char* table;
    std::vector<uint32_t> colours;
  } cases[] = {
      {"PATTABLE 1 2 2 8 255 0 0 0 0 255 0 0 255 255 0 0;", {0xFF0000, 0x0000FF}},
      {"PATTABLE 1 2 2 8 255 0 0 0 255 0 0 0 255 255 255 0;", {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    WindowRef w = Open();
    const std::string attrs = std::string("COLRMODE DIRECT; PATSIZE 0 10 10 0; ") + c.table +
                              " INTSTYLE PAT; PATINDEX 1; FILLREFPT (20,20);";
    ASSERT_EQ(ReadCgmInto(w, Square(attrs), kCgmEncodingClearText).faulty, 0);
    CgmRendered picture(w);
    auto at = [&](int x, int y) { return picture.at(x, y); };
    std::vector<int> seen(c.colours.size(), 0);
    int other = 0;
    for (int y = 25; y < 75; y++)
      for (int x = 25; x < 75; x++) {
        const uint32_t p = at(x, y);
        auto it = std::find(c.colours.begin(), c.colours.end(), p);
        if (it == c.colours.end()) other++;
        else seen[it - c.colours.begin()]++;
      }
    EXPECT_EQ(other, 0);
    for (size_t k = 0; k < seen.size(); k++) EXPECT_GT(seen[k], 2500 / int(seen.size()) / 2) << k;
    EXPECT_EQ(at(10, 10), 0xFFFFFFu);
    CloseDocumentWindow(w);
  }
}

// PATTABLE records cells; the pattern entry is made for the size in force,
// once per size, and again after the table of its index changes.
TEST_F(CgmInterior, PatternEntriesPerSize) {
  WindowRef w = Open();
  const std::string attrs =
      "PATSIZE 0 10 10 0; PATTABLE 5 2 1 8 1 0; INTSTYLE PAT; PATINDEX 5;"
      "POLYGON (0,0) (5,0) (5,5); PATSIZE 0 4 4 0; POLYGON (0,0) (5,0) (5,5);"
      "PATSIZE 0 10 10 0; POLYGON (0,0) (5,0) (5,5); PATTABLE 5 1 2 8 1 0;";
  ASSERT_EQ(ReadCgmInto(w, Square(attrs), kCgmEncodingClearText).faulty, 0);
  DocTables t;
  ASSERT_TRUE(GetDocTables(GetDocumentRecord(w), &t));
  // One entry per size, and one for the new table (the document's own
  // default pattern comes first).
  EXPECT_EQ(CountPatterns(&t), 4);
  const int32_t sizes[3][2] = {{38, 38}, {15, 15}, {38, 38}};  // 10 mm, 4 mm at 96 ppi
  int k = 0;
  for (const char16_t* name : {u"CGM_Pattern5", u"CGM_Pattern5_1", u"CGM_Pattern5_2"}) {
    const int32_t at = FindPatternByName(&t, name);
    ASSERT_GE(at, 0);
    // Two colours: a one-bit tile.
    PixMap pm = OBJ_Rec<GrRasterObject>(static_cast<const PatternEntry*>(SL_HandleData(t.patterns))[at].objects)->pixmap;
    EXPECT_EQ(PM_GetPixelType(pm), kPixelTypeBilevel);
    EXPECT_EQ(PM_Record(pm)->bounds.right, sizes[k][0]);
    EXPECT_EQ(PM_Record(pm)->bounds.bottom, sizes[k][1]);
    k++;
  }
}

}  // namespace
