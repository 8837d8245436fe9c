// Print tiles: the tile counts along an axis, the tile origins, the refusal
// of an overlap as large as the sheet, and a drawing two sheets wide printed
// as two pages of a PDF job.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/docapp.h"
#include "engine/render/export/printtiles.h"
#include "engine/render/services/tests/renderparts.h"
#include "platform/print/pprinter.h"
#include "platform/print/tests/toolrun.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/print/osprint.h"
#include "recordwriter.h"
#include "testsupport/tstemp.h"

// The renderer's cache disposal (renderhelpers.h, whose record header cannot
// share a file with the document's layer header).
void RND_DisposeOffscreenCaches();

namespace {

TEST(PrintTileArithmetic, TilesAlongAnAxis) {
  const double k = kPointsPerMm;
  struct Case {
    const char* what;
    double extent, overlap, sheet;
    int32_t tiles;
  } cases[] = {
      {"420 mm on 595 points: ceil(1190.55 / 595)", 420, 0, 595, 3},
      {"exactly one sheet", 842 / k, 0, 842, 1},
      {"one sheet within 0.0001", 842 / k + 0.00001, 0, 842, 1},
      {"a millimetre more than a sheet", 842 / k + 1, 0, 842, 2},
      {"0.01 mm more is within the tolerance of a sheet", 842 / k + 0.01, 0, 842, 1},
      {"smaller than the sheet", 10, 0, 595, 1},
      {"nothing to print still takes a sheet", 0, 0, 595, 1},
      {"two sheets with overlap", 2 * 595 / k - 10, 10, 595, 2},
      {"overlap as large as the sheet is refused", 500, 595 / k, 595, 0},
      {"overlap within a point of the sheet is refused", 500, 594.5 / k, 595, 0},
      {"overlap larger than the sheet is refused", 500, 300, 595, 0},
      {"no sheet at all is refused", 100, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintTilesAlong(c.extent, c.overlap, c.sheet), c.tiles) << c.what;
}

class PrintTiles : public ::testing::Test {
 protected:
  WindowRef window = 0;
  DocumentRecord* doc = nullptr;
  Handle setup = nullptr;

  static void SetUpTestSuite() {
    StartDocumentApp();
    AddRendererForTests();
  }
  static void TearDownTestSuite() {
    // The renderer's off-screen caches belong to the window system that
    // goes with the suite.
    RND_DisposeOffscreenCaches();
    StopDocumentApp();
  }
  // A document of the drawing size with the overlaps, printed on the
  // built-in A4 printer (5 mm margins: a page of 567 x 814 points).
  void Open(float width, float height, float overlapX, float overlapY, const std::string& output) {
    ASSERT_EQ(Win_NewWindow(&window, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"doc"), 0);
    Handle h = NewDocumentRecord();
    ASSERT_NE(h, nullptr);
    Win_SetWindowData(window, h);
    doc = DOC_Record(h);
    WindowPrefs p{};
    ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &p));
    p.extentX = width;
    p.extentY = height;
    p.value5 = overlapX;
    p.value6 = overlapY;
    SetDocWindowPrefs(GetDocumentRecord(window), &p);
    PP_PrinterInfo printer;
    PP_BuiltInPrinter(&printer);
    std::strcpy(printer.output, output.c_str());
    PP_SetDefaultPrinter(&printer);
    ASSERT_EQ(OSP_NewDefaultPrintRecord(&setup), 0);
    SetDocPageSetup(GetDocumentRecord(window), setup);
  }
  void TearDown() override {
    if (window) CloseDocumentWindow(window);
    PP_ResetDefaultPrinter();
  }
};

TEST_F(PrintTiles, GridAndOrigins) {
  TS_TempDir dir("tiles");
  Open(400, 300, 10, 0, dir.path());
  Rect sheet;
  GetPrintSheetRect(GetDocumentRecord(window), &sheet);
  ASSERT_EQ(sheet.right, 567);
  ASSERT_EQ(sheet.bottom, 814);
  int32_t down = 0, across = 0;
  // Across: (1133.86 - 28.35) / (567 - 28.35) = 2.05, so 3; down:
  // 850.39 / 814 = 1.04, so 2.
  EXPECT_EQ(CountPrintTiles(&down, &across, GetDocumentRecord(window)), 6);
  EXPECT_EQ(across, 3);
  EXPECT_EQ(down, 2);
  // Columns step by the sheet less the overlap; rows go down from the top
  // of the drawing.
  const struct {
    int32_t page, x, y;
  } tiles[] = {{1, 0, 850}, {2, 538, 850}, {3, 1077, 850}, {4, 0, 36}, {6, 1077, 36}};
  for (const auto& t : tiles) {
    int32_t x = -1, y = -1;
    GetTileOrigin(&sheet, GetDocumentRecord(window), t.page, &x, &y);
    EXPECT_EQ(x, t.x) << t.page;
    EXPECT_EQ(y, t.y) << t.page;
  }
  EXPECT_EQ(PrintTile(GetDocumentRecord(window), 7), kErrBadArg) << "beyond the grid";
}

TEST_F(PrintTiles, OverlapAsLargeAsTheSheetPrintsNothing) {
  TS_TempDir dir("tiles");
  Open(400, 100, 567 / kPointsPerMm, 0, dir.path());
  int32_t down = -1, across = -1;
  EXPECT_EQ(CountPrintTiles(&down, &across, GetDocumentRecord(window)), 0);
  EXPECT_EQ(across, 0);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(PrintTile(GetDocumentRecord(window), 1), kErrBadArg);
}

TEST_F(PrintTiles, NoPageSetup) {
  TS_TempDir dir("tiles");
  Open(100, 100, 0, 0, dir.path());
  SetDocPageSetup(GetDocumentRecord(window), nullptr);
  OSP_DisposePrintRecord(setup);
  Rect sheet{1, 1, 1, 1};
  GetPrintSheetRect(GetDocumentRecord(window), &sheet);
  EXPECT_EQ(sheet.bottom, 0);
  EXPECT_EQ(sheet.right, 0);
  EXPECT_EQ(PrintTile(GetDocumentRecord(window), 1), kErrPrinter);
}

TEST_F(PrintTiles, TwoSheetsWidePrintsTwoPages) {
  TS_TempDir dir("tiles");
  // 300 mm = 850 points across a page of 567: two tiles, one row.
  Open(300, 150, 0, 0, dir.path());
  GrObjectHandle layer = NewLayer(doc, u"L");
  ASSERT_NE(layer, nullptr);
  // A line across both tiles.
  const FloatPoint3D a{10, 10, 0}, b{290, 140, 0};
  const SegmentStyle style{1, 1, kNoKey};
  AddChildren(layer, NewLineObject(&a, &b, &style), false);
  int32_t down = 0, across = 0;
  ASSERT_EQ(CountPrintTiles(&down, &across, GetDocumentRecord(window)), 2);
  WindowPrefs before{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &before));
  ASSERT_EQ(OSP_StartDoc(setup), 0);
  for (int32_t page = 1; page <= 2; ++page) {
    ASSERT_EQ(OSP_StartPage(setup), 0);
    ASSERT_EQ(OSP_OpenPrintPort(setup), 0);
    EXPECT_EQ(PrintTile(GetDocumentRecord(window), page), 0) << page;
    ASSERT_EQ(OSP_EndPage(setup), 0);
  }
  ASSERT_EQ(OSP_EndDoc(setup), 0);
  ASSERT_EQ(OSP_ClosePrintPort(setup), 0);
  WindowPrefs after{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &after));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the view is as it was";
  printtest::ToolResult r =
      printtest::RunTool({"pdfinfo", dir.path() + "/Tarnwick QorView - 7.3 Document.pdf"});
  ASSERT_TRUE(r.ran) << "pdfinfo is missing";
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Pages:           2"), std::string::npos) << r.output;
  // The line starts 10 mm into the first tile and leaves through the
  // second tile's left edge: on paper (5 mm margins) the first page's ink
  // begins 15 mm from the sheet's left edge, the second page's at 5 mm.
  for (int page = 1; page <= 2; ++page) {
    const std::string pgm = dir.path() + "/page" + std::to_string(page) + ".pgm";
    printtest::ToolResult gs = printtest::RunTool(
        {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r100",
         "-dFirstPage=" + std::to_string(page), "-dLastPage=" + std::to_string(page), "-o", pgm,
         dir.path() + "/Tarnwick QorView - 7.3 Document.pdf"});
    ASSERT_TRUE(gs.ran) << "gs is missing";
    ASSERT_EQ(gs.exitCode, 0) << gs.output;
    printtest::GreyImage image;
    ASSERT_TRUE(printtest::ParsePGM(printtest::ReadFile(pgm), &image)) << gs.output;
    const int w = image.width, h = image.height;
    const unsigned char* px = reinterpret_cast<const unsigned char*>(image.pixels.data());
    int leftmost = w;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (px[y * w + x] < 128 && x < leftmost) leftmost = x;
    const double mm = leftmost * 25.4 / 100;
    EXPECT_NEAR(mm, page == 1 ? 15 : 5, 1.0) << "page " << page;
  }
}

TEST_F(PrintTiles, PostScriptPrintersGetEmbeddedExports) {
  TS_TempDir dir("tiles");
  Open(300, 150, 0, 0, dir.path());
  // The same document on a PostScript printer.
  SetDocPageSetup(GetDocumentRecord(window), nullptr);
  OSP_DisposePrintRecord(setup);
  PP_PrinterInfo printer;
  PP_BuiltInPrinter(&printer);
  std::strcpy(printer.output, (dir.path() + "/job.ps").c_str());
  printer.sink = PP_SinkKind::PostScript;
  printer.postScript = true;
  PP_SetDefaultPrinter(&printer);
  ASSERT_EQ(OSP_NewDefaultPrintRecord(&setup), 0);
  SetDocPageSetup(GetDocumentRecord(window), setup);
  NewLayer(doc, u"L");
  RW_Install();
  EXPECT_EQ(PrintTile(GetDocumentRecord(window), 2), 0);
  // The print kind's export with the second tile's offset: one sheet (567
  // points) to the right, at the top of the drawing (150 mm).
  EXPECT_EQ(RW_Joined(), "setup(98) beginDocument beginPass beginLayer(L) endLayer(L) endDocument");
  float x = 0, y = 0;
  OUT_GetEmbeddedTileOffset(&x, &y);
  EXPECT_EQ(x, 567);
  EXPECT_EQ(y, 425);
  RW_Uninstall();
}

}  // namespace
