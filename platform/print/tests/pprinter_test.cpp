// Printer descriptions: page geometry and the configuration text.
#include "platform/print/pprinter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/print/tests/toolrun.h"

namespace {

// Checks how a printer description becomes page geometry, a device mode, parsed configuration and
// a process-wide default. The geometry tests start from the built-in A4 printer made here, derive
// a device mode from it, then alter one or both before computing pixels. The configuration tests
// feed text straight to the parser, or through a file, and look at the resulting description or at
// the error text. The last test works on shared state, so it resets that state before and after
// itself.
PP_PrinterInfo A4Printer() {
  PP_PrinterInfo p;
  PP_BuiltInPrinter(&p);  // A4, 600 dpi, 5 mm margins, scaling
  return p;
}

TEST(PrinterGeometry, Table) {
  struct Case {
    const char* what;
    int16_t orientation, scale, paperCode, paperLength, paperWidth;
    uint32_t extraFields;
    PP_PageGeometry expect;
  };
  // A4 at 600 dpi: 2100 x 2970 tenths = 4961 x 7016 px; 5 mm = 118 px.
  const Case cases[] = {
      {"A4 portrait", 1, 100, 9, 0, 0, 0,
       {600, 600, 600, 600, 4961, 7016, 118, 118, 4725, 6780, 100, false, 0, 0}},
      {"A4 landscape", 2, 100, 9, 0, 0, 0,
       {600, 600, 600, 600, 7016, 4961, 118, 118, 6780, 4725, 100, true, 0, 0}},
      {"driver scale 50 halves the reported resolution only", 1, 50, 9, 0, 0, 0,
       {600, 600, 300, 300, 4961, 7016, 118, 118, 4725, 6780, 50, false, 0, 0}},
      {"A3 by code", 1, 100, 8, 0, 0, 0,
       {600, 600, 600, 600, 7016, 9921, 118, 118, 6780, 9685, 100, false, 0, 0}},
      {"length and width win over the code", 1, 100, 9, 1000, 1000,
       PP_DM_PAPERLENGTH | PP_DM_PAPERWIDTH,
       {600, 600, 600, 600, 2362, 2362, 118, 118, 2126, 2126, 100, false, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PP_PrinterInfo p = A4Printer();
    PP_DevMode m;
    PP_DefaultDevMode(&p, &m);
    m.orientation = c.orientation;
    // The scale divides into the reported resolution, 600 * 50 / 100 = 300, while the paper,
    // margins and printable area keep their full pixel counts.
    m.scale = c.scale;
    m.paperSize = c.paperCode;
    m.paperLength = c.paperLength;
    m.paperWidth = c.paperWidth;
    // Length and width count only with their field bits set. With both at 1000 tenths the sheet is
    // 100 mm square, 2362 px at 600 dpi, and taking 118 px off each side leaves 2126.
    m.fields |= c.extraFields;
    PP_PageGeometry g;
    ASSERT_TRUE(PP_ComputeGeometry(&p, &m, &g));
    // Compares as raw bytes everything laid out before landscape, so members after it, such as the
    // two trailing zeros in the table, are not checked. The named comparisons below print readable
    // values when a case fails.
    EXPECT_EQ(0, std::memcmp(&g, &c.expect, offsetof(PP_PageGeometry, landscape)));
    EXPECT_EQ(c.expect.landscape, g.landscape);
    EXPECT_EQ(c.expect.pageWidth, g.pageWidth);
    EXPECT_EQ(c.expect.logPixelsX, g.logPixelsX);
  }
}

// Unequal resolutions and margins make each edge traceable. In portrait the sheet is 4961 px wide
// at 600 dpi and 3508 px high at 300 dpi. The left margin is 10 mm at 600 dpi and the top one 20
// mm at 300 dpi, so both come to 236 px.
TEST(PrinterGeometry, LandscapeTurnsMarginsAndResolutions) {
  PP_PrinterInfo p = A4Printer();
  p.dpiX = 600;
  p.dpiY = 300;
  p.marginLeft = 100;    // 10 mm
  p.marginTop = 200;     // 20 mm
  p.marginRight = 0;
  p.marginBottom = 0;
  PP_DevMode m;
  PP_DefaultDevMode(&p, &m);
  m.orientation = 2;
  PP_PageGeometry g;
  ASSERT_TRUE(PP_ComputeGeometry(&p, &m, &g));
  EXPECT_EQ(300, g.dpiX);
  EXPECT_EQ(600, g.dpiY);
  EXPECT_EQ(236, g.offsetX);   // the portrait top border is now at the left
  EXPECT_EQ(0, g.offsetY);     // the portrait right border is now at the top
  EXPECT_EQ(3508 - 236, g.pageWidth);
  EXPECT_EQ(4961 - 236, g.pageHeight);  // the portrait left border at the bottom
}

TEST(PrinterGeometry, RefusesBrokenDescriptions) {
  PP_PrinterInfo p = A4Printer();
  PP_DevMode m;
  PP_DefaultDevMode(&p, &m);
  PP_PageGeometry g;
  PP_PrinterInfo zeroDpi = p;
  zeroDpi.dpiY = 0;
  EXPECT_FALSE(PP_ComputeGeometry(&zeroDpi, &m, &g));
  // Nothing initialises g beforehand, so this holds only if the failing call itself clears the
  // result.
  EXPECT_EQ(0, g.pageWidth);
  PP_PrinterInfo wideMargins = p;
  // Two margins of 1100 tenths add up to 2200, more than the 2100 of A4's width, which leaves no
  // printable area.
  wideMargins.marginLeft = wideMargins.marginRight = 1100;
  EXPECT_FALSE(PP_ComputeGeometry(&wideMargins, &m, &g));
  // A scale on a printer that does not scale is ignored.
  PP_PrinterInfo fixed = p;
  fixed.scales = false;
  m.fields |= PP_DM_SCALE;
  m.scale = 50;
  ASSERT_TRUE(PP_ComputeGeometry(&fixed, &m, &g));
  // Had the scale been applied, this would be 300.
  EXPECT_EQ(600, g.logPixelsX);
  EXPECT_EQ(100, g.scale);
}

TEST(PrinterDevMode, KnownPaperByCodeElseByLengthAndWidth) {
  PP_PrinterInfo p = A4Printer();
  PP_DevMode m;
  PP_DefaultDevMode(&p, &m);
  EXPECT_EQ(9, m.paperSize);
  EXPECT_EQ(0u, m.fields & (PP_DM_PAPERLENGTH | PP_DM_PAPERWIDTH));
  EXPECT_TRUE(m.fields & PP_DM_SCALE);
  EXPECT_STREQ("PDF File", m.deviceName);
  p.paperWidth = 1000;
  p.paperHeight = 1500;
  p.scales = false;
  // The same device mode is filled again, so the scale bit left by the first call has to be
  // cleared rather than merely not set. A sheet of 1000 x 1500 tenths matches no known paper code.
  PP_DefaultDevMode(&p, &m);
  EXPECT_EQ(PP_PAPER_USER, m.paperSize);
  EXPECT_EQ(1500, m.paperLength);
  EXPECT_EQ(1000, m.paperWidth);
  EXPECT_FALSE(m.fields & PP_DM_SCALE);
}

TEST(PrinterConfig, ReadsEveryKey) {
  const char* text =
      "# office printer\n"
      "name: Plotter 7\n"
      "sink: postscript\n"
      "output: /var/tmp/out.ps\n"
      "dpi: 300x600\n"
      "\n"
      "paper: 100x150.5mm\n"
      "margins: 1,2,3,4.5\n"
      "scaling: no\n"
      "postscript: yes\n"
      "physical: no\n"
      "offset: no\n"
      "queue: plot_q@host\n";
  PP_PrinterInfo p;
  char error[200];
  // Zero means success; a failure returns the number of the offending line, as the next test
  // shows.
  ASSERT_EQ(0, PP_ParsePrinterConfig(text, &p, error, sizeof error)) << error;
  EXPECT_STREQ("Plotter 7", p.name);
  EXPECT_EQ(PP_SinkKind::PostScript, p.sink);
  EXPECT_STREQ("/var/tmp/out.ps", p.output);
  EXPECT_EQ(300, p.dpiX);
  EXPECT_EQ(600, p.dpiY);
  EXPECT_EQ(1000, p.paperWidth);
  // Millimetres are stored as whole tenths, so 150.5 becomes 1505 and the 4.5 margin below becomes
  // 45.
  EXPECT_EQ(1505, p.paperHeight);
  EXPECT_EQ(10, p.marginLeft);
  EXPECT_EQ(45, p.marginBottom);
  EXPECT_FALSE(p.scales);
  EXPECT_TRUE(p.postScript);
  EXPECT_FALSE(p.reportsPhysical);
  EXPECT_FALSE(p.reportsOffset);
  EXPECT_STREQ("plot_q@host", p.queue);
}

TEST(PrinterConfig, BadTextNamesTheLineAndKeepsTheBuiltInPrinter) {
  struct Case {
    const char* text;
    int line;
    const char* words;
  } cases[] = {
      {"colour: red\n", 1, "unknown key"},
      {"name: x\nno colon here\n", 2, "key: value"},
      {"dpi: 0\n", 1, "dpi"},
      {"dpi: 300x\n", 1, "dpi"},
      {"paper: A9\n", 1, "paper"},
      {"margins: 1,2,3\n", 1, "margins"},
      {"margins: 1,2,3,4,5\n", 1, "margins"},
      {"margins: 1,2,3,4,\n", 1, "margins"},
      {"margins: -1\n", 1, "margins"},
      // Reals that are no numbers of millimetres.
      {"margins: nan\n", 1, "margins"},
      {"margins: inf,1,1,1\n", 1, "margins"},
      {"margins: 1,1,1,1e400\n", 1, "margins"},
      {"scaling: maybe\n", 1, "yes or no"},
      {"queue: -oraw\n", 1, "queue"},
      {"queue: a;rm -rf\n", 1, "queue"},
      {"sink: pdf\npostscript: yes\n", 2, "sink: postscript"},
      {"margins: 200\n", 1, "printable area"},
      {"name: 0123456789012345678901234567890123\n", 1, "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PP_PrinterInfo p;
    char error[200];
    EXPECT_EQ(c.line, PP_ParsePrinterConfig(c.text, &p, error, sizeof error));
    EXPECT_NE(nullptr, std::strstr(error, c.words)) << error;
    EXPECT_STREQ("PDF File", p.name);
  }
}

TEST(PrinterConfig, LoadsFromFileAndReportsMissingFile) {
  printtest::TempFolder dir;
  std::string path = dir.path + "/printer.txt";
  // Windows line ends are used on purpose: the carriage return must not end up in the name or
  // spoil the paper word.
  printtest::WriteFile(path, "name: Office\r\npaper: letter\r\n");
  PP_PrinterInfo p;
  char error[300];
  ASSERT_EQ(0, PP_LoadPrinterConfig(path.c_str(), &p, error, sizeof error)) << error;
  EXPECT_STREQ("Office", p.name);
  EXPECT_EQ(2159, p.paperWidth);
  EXPECT_EQ(kErrExists, PP_LoadPrinterConfig((dir.path + "/none.txt").c_str(), &p, error,
                                             sizeof error));
  printtest::WriteFile(path, "dpi: many\n");
  // Unlike the text parser, loading from a file returns an error code, so the line number is found
  // only in the message.
  EXPECT_EQ(kErrBadArg, PP_LoadPrinterConfig(path.c_str(), &p, error, sizeof error));
  EXPECT_NE(nullptr, std::strstr(error, "line 1")) << error;
}

// Three states are told apart: nothing configured, a printer configured, and "none" configured.
// The last still counts as having a default, although there is no printer to get.
TEST(PrinterDefault, SetGetAndNone) {
  PP_ResetDefaultPrinter();
  EXPECT_FALSE(PP_HasDefaultPrinter());
  PP_PrinterInfo p = A4Printer(), q;
  std::strcpy(p.name, "Mine");
  PP_SetDefaultPrinter(&p);
  ASSERT_TRUE(PP_GetDefaultPrinter(&q));
  EXPECT_STREQ("Mine", q.name);
  PP_SetDefaultPrinter(nullptr);  // configured as none
  EXPECT_TRUE(PP_HasDefaultPrinter());
  EXPECT_FALSE(PP_GetDefaultPrinter(&q));
  PP_ResetDefaultPrinter();
}

}  // namespace
