// Printing documents: the print record's layout, the placeholders, a
// drawing two sheets wide printed at 100 % to a PDF job (pages counted and
// measured by pdfinfo, rasterised by pdftoppm and compared with the
// off-screen render of each sheet's area), a fitted print whose header and
// footer texts land in their bands, and the document put back afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feprint.h"
#include "engine/links/views/viewports.h"
#include "engine/render/export/outputdriver.h"
#include "engine/render/export/printtiles.h"
#include "engine/filter/eps/epswriter.h"
#include "engine/render/offscreen/offscreenrender.h"
#include "platform/print/pprinter.h"
#include "platform/print/tests/toolrun.h"
#include "qor_common/osutils/osdatetime.h"
#include "qor_common/print/osprint.h"

void RND_DisposeOffscreenCaches();

namespace print_test {

constexpr double kDpi = 72;
constexpr double kMarginMm = 5;  // the built-in printer's borders

// A grey picture, 0 black, 255 white.
struct Grey {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  bool Ink(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && px[y * w + x] < 200; }
};

Grey ReadPgm(const std::string& path) {
  Grey g;
  printtest::GreyImage image;
  if (!printtest::ParsePGM(printtest::ReadFile(path), &image)) return g;
  g.w = image.width;
  g.h = image.height;
  g.px.assign(image.pixels.begin(), image.pixels.end());
  return g;
}

// A grey pixel map of the renderer (0 white) as a picture.
Grey FromPixmap(PixMap pm) {
  Grey g;
  Rect b{};
  PM_GetBounds(pm, &b);
  g.w = b.right - b.left;
  g.h = b.bottom - b.top;
  const uint8_t* bits = PM_GetPixMapBits(pm);
  const int32_t row = PM_GetRowBytes(pm);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) g.px.push_back(static_cast<uint8_t>(255 - bits[y * row + x]));
  return g;
}

// Ink pixels of a (from its origin ax, ay, over w x h) with no ink of b
// (from bx, by) within r pixels, and the ink pixels of a counted.
struct Misses {
  int missing = 0, ink = 0;
};
Misses Compare(const Grey& a, int ax, int ay, const Grey& b, int bx, int by, int w, int h, int r) {
  Misses m;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!a.Ink(ax + x, ay + y)) continue;
      ++m.ink;
      bool found = false;
      for (int dy = -r; dy <= r && !found; ++dy)
        for (int dx = -r; dx <= r && !found; ++dx) found = b.Ink(bx + x + dx, by + y + dy);
      m.missing += !found;
    }
  return m;
}

int InkInRows(const Grey& g, int from, int to) {
  int n = 0;
  for (int y = std::max(0, from); y < std::min(g.h, to); ++y)
    for (int x = 0; x < g.w; ++x) n += g.Ink(x, y);
  return n;
}

int Px(double mm) { return static_cast<int>(std::lround(mm * kDpi / 25.4)); }

class Printing : public DocWindowsTest {
 protected:
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    ASM_AssembleEngine();
    ASSERT_TRUE(fixtureface::Start());
  }
  static void TearDownTestSuite() {
    fixtureface::Stop();
    RND_DisposeOffscreenCaches();
    DocWindowsTest::TearDownTestSuite();
  }
  void SetUp() override {
    DocWindowsTest::SetUp();
    ASSERT_TRUE(fixtureface::Use());
    ASSERT_TRUE(dir.ok());
    PP_PrinterInfo printer;
    PP_BuiltInPrinter(&printer);
    pdf = dir.path() + "/job.pdf";
    std::strcpy(printer.output, pdf.c_str());
    PP_SetDefaultPrinter(&printer);
    FE_GetPrefs()->useDefaultPrinter = 1;
    window = Open();
    doc = GetDocumentRecord(window);
    ObjDocumentScope scope(doc);
    ASSERT_TRUE(AddDefaultLayers(doc));
    layer = NewLayer(doc, u"Frame");
    // A frame of 300 x 150 mm with a diagonal and a short stroke near its
    // right edge: 300 mm at 100 % needs two sheets of 200 mm across. A tick
    // at (10, 190) makes the drawing's top-left corner, so that no stroke
    // lies on a sheet's edge.
    const FloatPoint3D p[] = {{20, 30, 0}, {320, 30, 0}, {320, 180, 0}, {20, 180, 0}};
    const SegmentStyle style{1, 1, kNoKey};
    for (int i = 0; i < 4; ++i) AddToLayer(layer, NewLineObject(&p[i], &p[(i + 1) % 4], &style));
    AddToLayer(layer, NewLineObject(&p[0], &p[2], &style));
    const FloatPoint3D a{290, 100, 0}, b{310, 100, 0};
    AddToLayer(layer, NewLineObject(&a, &b, &style));
    const FloatPoint3D c{10, 190, 0}, d{12, 190, 0};
    AddToLayer(layer, NewLineObject(&c, &d, &style));
    UpdateGroupBounds(layer);
  }
  void TearDown() override {
    DocWindowsTest::TearDown();
    PP_ResetDefaultPrinter();
    TE_ParagraphStyleSlot = nullptr;
  }
  PrintRequestRecord Record() {
    PrintRequestRecord r;
    EngRequestHeader h = ENG_DefaultHeader();
    h.docWindow = window;
    h.client = Rect{0, 0, 300, 400};
    FE_DefaultPrintRecord(h, &r);
    return r;
  }
  std::string Info() {
    printtest::ToolResult r = printtest::RunTool({"pdfinfo", pdf});
    EXPECT_TRUE(r.ran) << "pdfinfo is missing";
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  Grey Page(int n) {
    const std::string prefix = dir.path() + "/page" + std::to_string(n);
    printtest::ToolResult r =
        printtest::RunTool({"pdftoppm", "-gray", "-r", std::to_string(int(kDpi)), "-f",
                            std::to_string(n), "-l", std::to_string(n), "-singlefile", pdf, prefix});
    EXPECT_TRUE(r.ran) << "pdftoppm is missing";
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadPgm(prefix + ".pgm");
  }
  void ExpectSheetsShowTheirTiles(int pages);

  TS_TempDir dir{"print"};
  std::string pdf;
  WindowRef window = 0;
  DocumentRecord* doc = nullptr;
  GrObjectHandle layer = nullptr;
};

TEST(PrintRecord, FieldsAtTheirOffsets) {
  PrintRequestRecord r;
  FE_DefaultPrintRecord(ENG_DefaultHeader(), &r);
  std::memcpy(r.headerText, u"Head", 10);
  std::memcpy(r.footerText, u"Foot", 10);
  std::memcpy(r.footerStyle.fontName, u"Serif", 12);
  r.footerStyle.size = 14;
  r.footerStyle.alignment = 2;
  r.footerStyle.flags = kPrintEverySheet;
  r.headerMinimum = 7.5f;
  r.footerOffset = 2.25f;
  r.scale = 250;
  r.currentViewOnly = 1;
  r.useScale = 1;
  r.orientation = 2;
  uint8_t bytes[kEngPrintSize];
  FE_EncodePrintRecord(r, bytes);
  EXPECT_EQ(ENG_GetU32(bytes + kEngHdrRecordSize), kEngPrintSize);
  EXPECT_EQ(ENG_GetU16(bytes + 72), u'H');
  EXPECT_EQ(ENG_GetU16(bytes + 584), u'F');
  EXPECT_EQ(ENG_GetU16(bytes + 1232), u'S');
  EXPECT_EQ(ENG_GetU16(bytes + 1232 + 128), 14);
  EXPECT_EQ(ENG_GetU16(bytes + 1232 + 132), 2);
  EXPECT_EQ(ENG_GetU16(bytes + 1366), kPrintEverySheet);
  EXPECT_EQ(ENG_GetF32(bytes + 1368), 7.5f);
  EXPECT_EQ(ENG_GetF32(bytes + 1380), 2.25f);
  EXPECT_EQ(ENG_GetF32(bytes + 1384), 250.0f);
  EXPECT_EQ(ENG_GetI32(bytes + 1388), 1);
  EXPECT_EQ(ENG_GetI32(bytes + 1392), 1);
  EXPECT_EQ(ENG_GetU16(bytes + 1396), 2);
  PrintRequestRecord back;
  FE_DecodePrintRecord(bytes, &back);
  EXPECT_EQ(std::u16string(back.footerStyle.fontName), u"Serif");
  EXPECT_EQ(back.scale, 250.0f);
  EXPECT_EQ(back.orientation, 2);
  EXPECT_EQ(back.footerStyle.flags, kPrintEverySheet);
}

TEST_F(Printing, PlaceholdersAreExpanded) {
  FileRecord file{};
  OS_InitFileRecord(u"/plans/a b/pump.cgm", &file);
  ASSERT_TRUE(SetDocFileStream(GetDocumentRecord(window), &file));
  char16_t date[kOSDateTextChars], time[kOSDateTextChars];
  OS_GetDateText(date);
  OS_GetTimeText(time);
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"$PATH", u"/plans/a b/pump.cgm"},
      {u"File: $NAME.", u"File: pump.cgm."},
      {u"$DATE $TIME", std::u16string(date) + u" " + time},
      {u"Sheet - $PAGE end", u"Sheet  end"},  // "- " goes with the word
      {u"$PAGE", u""},
      {u"x$PAGE", u""},
      {u"cost $5 $name", u"cost 5 name"},  // unknown: the dollar sign goes
      {u"end $", u"end "},
  };
  for (const auto& c : cases) {
    char16_t text[kPrintTextUnits] = {};
    std::memcpy(text, c.in.c_str(), (c.in.size() + 1) * 2);
    ExpandPrintPlaceholders(text, kPrintTextUnits, GetDocumentRecord(window));
    EXPECT_EQ(std::u16string(text), c.out) << STR_U16ToUtf8(c.in);
  }
  // A text that would outgrow its field is cut there.
  char16_t small[8] = u"$PATH";
  ExpandPrintPlaceholders(small, 8, GetDocumentRecord(window));
  EXPECT_EQ(std::u16string(small), u"/plans/");
}

// Each sheet of a print at 100 % shows the printable area (5 mm borders)
// of its tile: the drawing's top-left corner (10, 190) at the first
// sheet's top-left, the next sheet one printable width (567 points)
// further right; compared both ways with the off-screen render of the
// area, so that a stroke missing or extra on paper shows.
void Printing::ExpectSheetsShowTheirTiles(int pages) {
  const double sheetW = 567 / kPointsPerMm, sheetH = 814 / kPointsPerMm;
  for (int page = 1; page <= pages; ++page) {
    const Grey paper = Page(page);
    ASSERT_GT(paper.w, 0);
    const float left = static_cast<float>(10 + (page - 1) * sheetW);
    const FloatBounds area{static_cast<float>(190 - sheetH), left, 190,
                           static_cast<float>(left + sheetW)};
    PixMap pm = nullptr;
    ASSERT_EQ(RenderAreaToPixmap(doc, &pm, &area, 1, kDpi, 0, 1, kPixelTypeGray), 0);
    const Grey screen = FromPixmap(pm);
    PM_DisposePixMap(&pm);
    const int m = Px(kMarginMm);
    const int w = std::min(screen.w, paper.w - m), h = std::min(screen.h, paper.h - m);
    const Misses onPaper = Compare(screen, 0, 0, paper, m, m, w, h, 2);
    const Misses onScreen = Compare(paper, m, m, screen, 0, 0, w, h, 2);
    EXPECT_GT(onPaper.ink, 300) << page;
    EXPECT_GT(onScreen.ink, 300) << page;
    EXPECT_LE(onPaper.missing, onPaper.ink / 50) << "page " << page << " lacks strokes";
    EXPECT_LE(onScreen.missing, onScreen.ink / 50) << "page " << page << " has strokes too many";
  }
}

TEST_F(Printing, TwoSheetsAtFullSizeMatchTheOffscreenRender) {
  PrintRequestRecord rec = Record();
  rec.useScale = 1;
  rec.scale = 100;
  ASSERT_EQ(FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, false), 0);
  const std::string info = Info();
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  ExpectSheetsShowTheirTiles(2);
}

TEST_F(Printing, APostScriptPrinterGetsTheSameTwoSheets) {
  PP_PrinterInfo printer;
  PP_BuiltInPrinter(&printer);
  printer.sink = PP_SinkKind::PostScript;
  const std::string ps = dir.path() + "/job.ps";
  std::strcpy(printer.output, ps.c_str());
  PP_SetDefaultPrinter(&printer);
  PrintRequestRecord rec = Record();
  rec.useScale = 1;
  rec.scale = 100;
  ASSERT_EQ(FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, false), 0);
  EXPECT_EQ(printtest::ReadFile(ps).rfind("%!PS", 0), 0u);
  // Ghostscript reads the job back into the PDF the checks look at.
  printtest::ToolResult r = printtest::RunTool({"ps2pdf", ps, pdf});
  ASSERT_TRUE(r.ran) << "ps2pdf is missing";
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Info().find("Pages:           2"), std::string::npos);
  ExpectSheetsShowTheirTiles(2);
}

// A printer that takes PostScript of its own gets the drawing as the
// illustration writer's embedded EPS, sheet by sheet through the pass-through
// escape, placed at each sheet's tile as the drawn sheets are.
TEST_F(Printing, APassThroughPrinterGetsTheDrawingAsEmbeddedEps) {
  const OutputWriters writers{EPS_WriterProcs(), nullptr, EPS_WriterProcs()};
  OUT_SetWriters(&writers);
  PP_PrinterInfo printer;
  PP_BuiltInPrinter(&printer);
  printer.sink = PP_SinkKind::PostScript;
  printer.postScript = true;
  const std::string ps = dir.path() + "/job.ps";
  std::strcpy(printer.output, ps.c_str());
  PP_SetDefaultPrinter(&printer);
  PrintRequestRecord rec = Record();
  rec.useScale = 1;
  rec.scale = 100;
  const int status = FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, false);
  OUT_SetWriters(nullptr);
  ASSERT_EQ(status, 0);
  const std::string job = printtest::ReadFile(ps);
  int documents = 0;
  for (size_t p = 0; (p = job.find("%%BeginDocument: QorDraw(TM)", p)) != std::string::npos; ++p) ++documents;
  EXPECT_EQ(documents, 2);
  EXPECT_NE(job.find("%AI5_BeginLayer"), std::string::npos);
  printtest::ToolResult r = printtest::RunTool({"ps2pdf", ps, pdf});
  ASSERT_TRUE(r.ran) << "ps2pdf is missing";
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Info().find("Pages:           2"), std::string::npos);
  ExpectSheetsShowTheirTiles(2);
}

TEST_F(Printing, FittedWithHeaderAndFooterAndTheDocumentPutBack) {
  // A hidden layer keeps its printable flag after the job.
  GrObjectHandle hidden = NewLayer(doc, u"Hidden");
  OBJ_Rec<GrLayerObject>(hidden)->visible = 0;
  OBJ_Rec<GrLayerObject>(hidden)->printable = 1;
  WindowPrefs before{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &before));
  FloatBounds3D boundsBefore;
  GetObjectTreeBounds(&boundsBefore, doc->objects.drawing, 0);
  const int32_t layers = CountLayers(doc);

  PrintRequestRecord rec = Record();
  std::memcpy(rec.headerText, u"HEADER TEXT", 24);
  std::memcpy(rec.footerText, u"FOOTER", 14);
  rec.headerStyle.size = rec.footerStyle.size = 24;
  std::memcpy(rec.headerStyle.fontName, u"Qor cmap_both", 28);
  std::memcpy(rec.footerStyle.fontName, u"Qor cmap_both", 28);
  rec.headerMinimum = rec.footerMinimum = 15;
  ASSERT_EQ(FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, false), 0);
  EXPECT_NE(Info().find("Pages:           1"), std::string::npos);

  // The 300 mm wide frame fitted to the 200 mm sheet (scale 0.66): the
  // header band (15 mm) on top, then the frame (99 mm), then the footer band.
  const Grey paper = Page(1);
  ASSERT_GT(paper.w, 0);
  const int top = Px(kMarginMm);
  EXPECT_GT(InkInRows(paper, top + 1, top + Px(15) - 1), 50) << "the header's glyphs";
  const int frameBottom = top + Px(15 + 150 * 0.66);
  EXPECT_GT(InkInRows(paper, frameBottom + 2, frameBottom + Px(15)), 30) << "the footer's glyphs";
  EXPECT_EQ(InkInRows(paper, frameBottom + Px(16), paper.h), 0) << "nothing below the footer";

  WindowPrefs after{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &after));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "window preferences";
  FloatBounds3D boundsAfter;
  GetObjectTreeBounds(&boundsAfter, doc->objects.drawing, 0);
  EXPECT_NEAR(boundsAfter.minX, boundsBefore.minX, 1e-3);
  EXPECT_NEAR(boundsAfter.minY, boundsBefore.minY, 1e-3);
  EXPECT_EQ(CountLayers(doc), layers) << "the header/footer layer is gone";
  EXPECT_EQ(FindLayerByName(doc->objects.drawing, kHeaderFooterLayerName), nullptr);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(hidden)->printable, 1);
  EXPECT_EQ(GetDocPageSetup(GetDocumentRecord(window)), nullptr);
}

TEST_F(Printing, TheCurrentViewOnlyIsClippedAtTheHeaderAndFooterBands) {
  // A vertical stroke at x 200 through the whole view, which shows x 100 to
  // 300 and y 25 to 175 (400 x 300 pixels at 2 a millimetre).
  const FloatPoint3D a{200, 0, 0}, b{200, 200, 0};
  const SegmentStyle style{1, 1, kNoKey};
  {
    ObjDocumentScope scope(doc);
    AddToLayer(layer, NewLineObject(&a, &b, &style));
    UpdateGroupBounds(layer);
  }
  WindowPrefs p{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &p));
  p.scrollX = 100;
  p.scrollY = 175;
  p.zoom = 2;
  SetDocWindowPrefs(GetDocumentRecord(window), &p);
  GrObjectHandle first = OBJ_FirstChild(layer);
  PrintRequestRecord rec = Record();
  rec.currentViewOnly = 1;
  std::memcpy(rec.headerText, u"H", 4);
  std::memcpy(rec.footerText, u"F", 4);
  rec.headerStyle.size = rec.footerStyle.size = 24;
  std::memcpy(rec.headerStyle.fontName, u"Qor cmap_both", 28);
  std::memcpy(rec.footerStyle.fontName, u"Qor cmap_both", 28);
  rec.headerMinimum = rec.footerMinimum = 15;
  ASSERT_EQ(FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, false), 0);
  // The 200 mm wide view fits the sheet at 100 %: header band, 150 mm of
  // drawing, footer band; the stroke 100 mm from the left edge.
  const Grey paper = Page(1);
  ASSERT_GT(paper.w, 0);
  const int top = Px(kMarginMm), x = Px(kMarginMm + 100);
  auto ink = [&](int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y)
      for (int dx = -3; dx <= 3; ++dx) n += paper.Ink(x + dx, y);
    return n;
  };
  EXPECT_GT(ink(top + Px(15) + 2, top + Px(165) - 2), Px(140)) << "the stroke inside the view";
  EXPECT_EQ(ink(top, top + Px(15) - 2), 0) << "the header band";
  EXPECT_EQ(ink(top + Px(165) + 2, top + Px(180)), 0) << "the footer band";
  // The layers have their own objects back.
  EXPECT_EQ(OBJ_FirstChild(layer), first);
  EXPECT_EQ(OBJ_Header(first)->parent, layer);
}

// A document of pages prints every page fitted on a sheet of its own, in
// order, each sheet showing its page's view port: page n's layer alone.
// Page n is a stroke at height 60 x n of a 300 x 200 mm page area whose
// corner lies at (100, 100), as a file's coordinates put it (the view
// shows the drawing from that corner). Afterwards the document shows what
// it showed before.
TEST_F(Printing, AllPagesPrintEachPageAloneOnASheetAndPutTheViewBack) {
  DeleteLayer(layer, doc);
  WindowPrefs prefs{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &prefs));
  prefs.extent = FloatBounds3D{100, 100, 300, 400, 0, 0};
  prefs.extentX = 300;
  prefs.extentY = 200;
  prefs.zoom = 2;
  prefs.scrollX = 7;
  SetDocWindowPrefs(GetDocumentRecord(window), &prefs);
  const SegmentStyle style{1, 1, kNoKey};
  const char16_t* names[] = {u"Page 1", u"Page 2"};
  GrObjectHandle pages[2];
  for (int n = 0; n < 2; ++n) {
    pages[n] = NewLayer(doc, names[n]);
    const float y = 100 + 60.0f * (n + 1);
    const FloatPoint3D a{120, y, 0}, b{380, y, 0};
    AddToLayer(pages[n], NewLineObject(&a, &b, &style));
    UpdateGroupBounds(pages[n]);
  }
  for (int n = 0; n < 2; ++n) {
    ViewPortHeader h{};
    std::memcpy(h.keyName, names[n], 7 * sizeof(char16_t));
    h.rect = FloatBounds{100, 100, 300, 400};
    ViewPortLayer entries[2] = {};
    for (int k = 0; k < 2; ++k) {
      std::memcpy(entries[k].name, names[k], 7 * sizeof(char16_t));
      entries[k].flags = kViewLayerPrintable | (k == n ? kViewLayerVisible : 0u);
    }
    h.layerCount = 2;
    ASSERT_EQ(AddViewPort(GetDocumentRecord(window), &h, entries), 0);
  }
  ShowLayer(0, doc, pages[1]);
  PrintRequestRecord rec = Record();
  ASSERT_EQ(FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, true), 0);
  EXPECT_NE(Info().find("Pages:           2"), std::string::npos);
  // Each sheet has one stroke across it, page 2's higher up than page 1's.
  int rowOf[2] = {-1, -1};
  for (int n = 0; n < 2; ++n) {
    const Grey paper = Page(n + 1);
    ASSERT_GT(paper.w, 0);
    int inkRows = 0;
    for (int y = 0; y < paper.h; ++y) {
      int ink = 0;
      for (int x = 0; x < paper.w; ++x) ink += paper.Ink(x, y);
      if (ink > paper.w / 2) {
        ++inkRows;
        rowOf[n] = y;
      }
    }
    EXPECT_GE(inkRows, 1) << "sheet " << n + 1 << " shows no stroke";
    EXPECT_LE(inkRows, 3) << "sheet " << n + 1 << " shows more than its page";
  }
  EXPECT_GT(rowOf[0], rowOf[1] + 50);
  // The first page is shown again as it was, and the strokes are where
  // they were.
  WindowPrefs after{};
  ASSERT_TRUE(GetDocWindowPrefs(GetDocumentRecord(window), &after));
  EXPECT_EQ(after.zoom, 2.0f);
  EXPECT_EQ(after.scrollX, 7.0f);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(pages[0])->visible, 1);
  EXPECT_EQ(OBJ_Rec<GrLayerObject>(pages[1])->visible, 0);
  FloatBounds3D box{};
  GetObjectTreeBounds(&box, doc->objects.drawing, 0);
  EXPECT_NEAR(box.minX, 120, 1);
  EXPECT_NEAR(box.minY, 160, 1);
}

TEST_F(Printing, NoPrinterPrintsNothing) {
  PP_SetDefaultPrinter(nullptr);
  PrintRequestRecord rec = Record();
  EXPECT_EQ(FE_PrintWithPrinter(window, GetDocumentRecord(window), &rec, false), 0);
  EXPECT_TRUE(printtest::ReadFile(pdf).empty());
}

}  // namespace print_test
