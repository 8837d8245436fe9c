// Printer device contexts and jobs: PDF and PostScript output checked with
// pdfinfo, pdftoppm and Ghostscript; pass-through; failed jobs; the queue
// hand-off.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gdi/pgdisurface.h"
#include "platform/print/pprintdc.h"
#include "platform/print/pprinter.h"
#include "platform/print/tests/toolrun.h"

namespace {

using printtest::GreyImage;
using printtest::RunTool;
using printtest::TempFolder;
using printtest::ToolResult;

// Runs a checking tool; fails the test with a clear message when it is
// missing, times out or fails.
ToolResult Check(const std::vector<std::string>& args) {
  ToolResult r = RunTool(args);
  EXPECT_TRUE(r.ran) << args[0] << " is missing (install poppler-utils and ghostscript)";
  EXPECT_FALSE(r.timedOut) << args[0] << " did not finish";
  EXPECT_EQ(0, r.exitCode) << args[0] << " failed:\n" << r.output;
  return r;
}

// A printer at 72 dpi (device pixels are points) with half-inch margins, so
// the printable area starts at (36, 36) on the sheet.
PP_PrinterInfo PointPrinter(const std::string& output, PP_SinkKind sink) {
  PP_PrinterInfo p;
  PP_BuiltInPrinter(&p);
  p.sink = sink;
  p.postScript = sink == PP_SinkKind::PostScript;
  p.dpiX = p.dpiY = 72;
  p.marginLeft = p.marginTop = p.marginRight = p.marginBottom = 127;
  std::strcpy(p.output, output.c_str());
  return p;
}

void FillBox(PG_DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom, PG_Color c) {
  PG_Brush* brush = PG_CreateSolidBrush(c);
  Rect r = {top, left, bottom, right};
  EXPECT_TRUE(PG_FillRect(dc, &r, brush));
  PG_DeleteObject(reinterpret_cast<PG_Object*>(brush));
}

// Pass-through buffer: 32-bit count, the text, its terminator.
int32_t PassThrough(PP_PrinterDC* dc, const std::string& text) {
  std::string buffer(4, '\0');
  uint32_t n = static_cast<uint32_t>(text.size());
  std::memcpy(buffer.data(), &n, 4);
  buffer += text;
  buffer += '\0';
  return PP_PassThrough(dc, PP_POSTSCRIPT_PASSTHROUGH, buffer.data(),
                        static_cast<int32_t>(buffer.size()));
}

// The %%HiResBoundingBox lines of Ghostscript's bbox device, one a page.
std::vector<std::array<double, 4>> HiResBoxes(const std::string& output) {
  std::vector<std::array<double, 4>> boxes;
  const std::string key = "%%HiResBoundingBox:";
  for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1)) {
    std::array<double, 4> b{};
    if (std::sscanf(output.c_str() + at + key.size(), "%lf %lf %lf %lf", &b[0], &b[1], &b[2],
                    &b[3]) == 4)
      boxes.push_back(b);
  }
  return boxes;
}

void ExpectBox(const std::array<double, 4>& expect, const std::array<double, 4>& got) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expect[i], got[i], 0.05) << "edge " << i;
}

GreyImage Render(const std::vector<std::string>& args, const std::string& file) {
  Check(args);
  GreyImage image;
  EXPECT_TRUE(printtest::ParsePGM(printtest::ReadFile(file), &image)) << file;
  return image;
}

TEST(PrintJob, TwoPagePdfWithOrientationChange) {
  TempFolder dir;
  PP_PrinterInfo info;
  PP_BuiltInPrinter(&info);  // A4 at 600 dpi
  std::strcpy(info.output, dir.path.c_str());
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_NE(nullptr, dc);
  for (int job = 1; job <= 2; ++job) {
    mode.orientation = 1;
    ASSERT_TRUE(PP_ResetDC(dc, &mode));
    ASSERT_GT(PP_StartDoc(dc, "Site plan/rev 2"), 0);
    ASSERT_GT(PP_StartPage(dc), 0);
    FillBox(PP_GetDrawDC(dc), 100, 100, 600, 600, PG_RGB(0, 0, 0));
    EXPECT_FALSE(PP_ResetDC(dc, &mode)) << "no reset inside a page";
    ASSERT_GT(PP_EndPage(dc), 0);
    mode.orientation = 2;
    ASSERT_TRUE(PP_ResetDC(dc, &mode));
    ASSERT_GT(PP_StartPage(dc), 0);
    FillBox(PP_GetDrawDC(dc), 100, 100, 600, 600, PG_RGB(0, 0, 0));
    ASSERT_GT(PP_EndPage(dc), 0);
    ASSERT_GT(PP_EndDoc(dc), 0);
    EXPECT_EQ(2, PP_GetJobPageCount(dc));
  }
  // The title's slash cannot make a folder; a second job of the same title
  // gets a new name instead of replacing the first; no temporary file stays.
  EXPECT_EQ(dir.path + "/Site plan_rev 2 (2).pdf", PP_GetLastJobPath(dc));
  EXPECT_EQ((std::vector<std::string>{"Site plan_rev 2 (2).pdf", "Site plan_rev 2.pdf"}),
            dir.List());
  ToolResult r = Check({"pdfinfo", "-f", "1", "-l", "2", dir.path + "/Site plan_rev 2.pdf"});
  EXPECT_NE(std::string::npos, r.output.find("Pages:           2")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Page    1 size:  595.276 x 841.89 pts (A4)"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Page    2 size:  841.89 x 595.276 pts (A4)"))
      << r.output;
  PP_DeleteDC(dc);
}

TEST(PrintJob, PdfDrawingSitsInThePrintableAreaAndIsClippedToIt) {
  TempFolder dir;
  std::string file = dir.path + "/out.pdf";
  PP_PrinterInfo info = PointPrinter(file, PP_SinkKind::Pdf);
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(36, PP_GetDeviceCaps(dc, PP_CAP_PHYSICALOFFSETX));
  ASSERT_GT(PP_StartDoc(dc, nullptr), 0);
  ASSERT_GT(PP_StartPage(dc), 0);
  // Reaches 20 px beyond the printable area's left and top edges.
  FillBox(PP_GetDrawDC(dc), -20, -20, 72, 72, PG_RGB(0, 0, 0));
  ASSERT_GT(PP_EndDoc(dc), 0);  // ends the open page too
  PP_DeleteDC(dc);
  GreyImage image = Render({"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile",
                            file, dir.path + "/page"},
                           dir.path + "/page.pgm");
  ASSERT_NEAR(595, image.width, 1);
  EXPECT_EQ(0, image.At(40, 40));      // inside the box
  EXPECT_EQ(0, image.At(107, 107));
  EXPECT_EQ(255, image.At(112, 112));  // beyond it
  EXPECT_EQ(255, image.At(30, 50));    // the margin stays clean
  EXPECT_EQ(255, image.At(50, 30));
}

// Image blits combine with what is on the page as their raster operation
// says: a mask drawn with AND keeps the page where it is white, the picture
// drawn with OR over it keeps the page where the picture is black. Each
// operation draws a source of a black left half and a white right half over
// a grey of 100, so every result is exact.
TEST(PrintJob, ImageRasterOperationsCombineWithThePage) {
  struct Case {
    uint32_t rop;
    int left, right;  // expected grey under each half
  } cases[] = {
      {PG_SRCCOPY, 0, 255},      {PG_NOTSRCCOPY, 255, 0},   {PG_SRCAND, 0, 100},
      {PG_SRCPAINT, 100, 255},   {PG_MERGEPAINT, 255, 100}, {PG_SRCINVERT, 100, 155},
      {PG_DSXN, 155, 100},       {PG_BLACKNESS, 0, 0},      {PG_WHITENESS, 255, 255},
      {PG_DSTINVERT, 155, 155},
  };
  TempFolder dir;
  std::string file = dir.path + "/rops.pdf";
  PP_PrinterInfo info = PointPrinter(file, PP_SinkKind::Pdf);
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_NE(nullptr, dc);
  PG_Surface* surface = PG_NewSurface(20, 10, 32, nullptr, 0, false);
  ASSERT_NE(nullptr, surface);
  PG_DC* source = PG_CreateSurfaceDC(surface);
  ASSERT_NE(nullptr, source);
  FillBox(source, 0, 0, 10, 10, PG_RGB(0, 0, 0));
  FillBox(source, 10, 0, 20, 10, PG_RGB(255, 255, 255));
  ASSERT_GT(PP_StartDoc(dc, nullptr), 0);
  ASSERT_GT(PP_StartPage(dc), 0);
  PG_DC* page = PP_GetDrawDC(dc);
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  FillBox(page, 0, 0, 40, 20 * n, PG_RGB(100, 100, 100));
  for (int i = 0; i < n; ++i)
    EXPECT_TRUE(PG_BitBlt(page, 10, 20 * i + 5, 20, 10, source, 0, 0, cases[i].rop)) << i;
  ASSERT_GT(PP_EndDoc(dc), 0);
  PP_DeleteDC(dc);
  PG_DeleteDC(source);
  PG_DisposeSurface(surface);
  GreyImage image = Render({"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", "-singlefile",
                            file, dir.path + "/page"},
                           dir.path + "/page.pgm");
  for (int i = 0; i < n; ++i) {
    int y = 36 + 20 * i + 10;  // the printable area starts at (36, 36)
    EXPECT_NEAR(cases[i].left, image.At(36 + 15, y), 2) << "operation " << i << ", left half";
    EXPECT_NEAR(cases[i].right, image.At(36 + 25, y), 2) << "operation " << i << ", right half";
    EXPECT_NEAR(100, image.At(36 + 5, y), 2) << "operation " << i << ", beside the image";
  }
}

TEST(PrintJob, PostScriptKeepsTheOrderOfDrawingAndPassThrough) {
  TempFolder dir;
  std::string file = dir.path + "/out.ps";
  PP_PrinterInfo info = PointPrinter(file, PP_SinkKind::PostScript);
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_NE(nullptr, dc);
  ASSERT_TRUE(PP_QueryEscape(dc, PP_POSTSCRIPT_PASSTHROUGH));
  ASSERT_GT(PP_StartDoc(dc, "(PS) job"), 0);
  // Page 1: a black box, then white text-sent square over its top-left
  // quarter (device pixels, y down), then a black box drawn over that.
  ASSERT_GT(PP_StartPage(dc), 0);
  FillBox(PP_GetDrawDC(dc), 0, 0, 100, 100, PG_RGB(0, 0, 0));
  std::string square = "1 setgray 0 0 moveto 50 0 lineto 50 50 lineto 0 50 lineto closepath fill";
  EXPECT_EQ(static_cast<int32_t>(square.size()), PassThrough(dc, square));
  FillBox(PP_GetDrawDC(dc), 0, 0, 10, 10, PG_RGB(0, 0, 0));
  ASSERT_GT(PP_EndPage(dc), 0);
  // Page 2: pass-through only.
  ASSERT_GT(PP_StartPage(dc), 0);
  EXPECT_GT(PassThrough(dc, "0 setgray 100 200 moveto 172 200 lineto 172 236 lineto "
                            "100 236 lineto closepath fill"),
            0);
  ASSERT_GT(PP_EndPage(dc), 0);
  ASSERT_GT(PP_EndDoc(dc), 0);
  PP_DeleteDC(dc);

  ToolResult bbox = Check({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", file});
  // Page 1: the 100 x 100 box at (36, 36) from the top of the 842 pt sheet:
  // x 36..136, y 706..806 from the bottom. Page 2: the text-sent box at
  // (100, 200) device pixels: x 136..208, y 842-36-236 .. +36.
  std::vector<std::array<double, 4>> boxes = HiResBoxes(bbox.output);
  ASSERT_EQ(2u, boxes.size()) << bbox.output;
  ExpectBox({36, 706, 136, 806}, boxes[0]);
  ExpectBox({136, 570, 208, 606}, boxes[1]);

  GreyImage image = Render({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                            "-r72", "-dFirstPage=1", "-dLastPage=1",
                            "-sOutputFile=" + dir.path + "/page.pgm", file},
                           dir.path + "/page.pgm");
  ASSERT_EQ(595, image.width);
  EXPECT_EQ(0, image.At(40, 40));      // the last box, over the square
  EXPECT_EQ(255, image.At(60, 60));    // the square, over the first box
  EXPECT_EQ(0, image.At(120, 120));    // the first box outside the square
  EXPECT_EQ(255, image.At(140, 140));  // paper
}

TEST(PrintJob, PassThroughRefusals) {
  TempFolder dir;
  PP_PrinterInfo ps = PointPrinter(dir.path, PP_SinkKind::PostScript);
  PP_PrinterInfo pdf = PointPrinter(dir.path, PP_SinkKind::Pdf);
  PP_DevMode mode;
  PP_DefaultDevMode(&ps, &mode);
  PP_PrinterDC* psDC = PP_CreateDC(&ps, &mode);
  PP_PrinterDC* pdfDC = PP_CreateDC(&pdf, &mode);
  ASSERT_TRUE(psDC && pdfDC);
  EXPECT_FALSE(PP_QueryEscape(pdfDC, PP_POSTSCRIPT_PASSTHROUGH));
  ASSERT_GT(PP_StartDoc(pdfDC, "x"), 0);
  ASSERT_GT(PP_StartPage(pdfDC), 0);
  EXPECT_EQ(-1, PassThrough(pdfDC, "newpath"));
  EXPECT_EQ(-1, PassThrough(psDC, "newpath")) << "no page open";
  ASSERT_GT(PP_StartDoc(psDC, "y"), 0);
  ASSERT_GT(PP_StartPage(psDC), 0);
  uint32_t tooMany[2] = {100, 0};
  EXPECT_EQ(-1, PP_PassThrough(psDC, PP_POSTSCRIPT_PASSTHROUGH, tooMany, sizeof tooMany));
  EXPECT_EQ(-1, PP_PassThrough(psDC, 99, tooMany, sizeof tooMany));
  EXPECT_EQ(0, PassThrough(psDC, ""));
  EXPECT_EQ(7, PassThrough(psDC, "newpath"));
  PP_DeleteDC(psDC);  // abandons both jobs
  PP_DeleteDC(pdfDC);
  EXPECT_TRUE(dir.List().empty());
}

TEST(PrintJob, AbandonedJobLeavesTheTargetAlone) {
  TempFolder dir;
  std::string file = dir.path + "/plan.pdf";
  printtest::WriteFile(file, "earlier");
  PP_PrinterInfo info = PointPrinter(file, PP_SinkKind::Pdf);
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_GT(PP_StartDoc(dc, "x"), 0);
  EXPECT_EQ(0, PP_StartDoc(dc, "again")) << "one job at a time";
  ASSERT_GT(PP_StartPage(dc), 0);
  EXPECT_EQ(0, PP_StartPage(dc));
  EXPECT_GT(PP_AbortDoc(dc), 0);
  EXPECT_EQ(0, PP_EndDoc(dc));
  EXPECT_EQ("earlier", printtest::ReadFile(file));
  EXPECT_EQ(std::vector<std::string>{"plan.pdf"}, dir.List());
  // A file target is replaced only by a finished job.
  ASSERT_GT(PP_StartDoc(dc, "x"), 0);
  ASSERT_GT(PP_EndDoc(dc), 0);
  EXPECT_EQ(0, printtest::ReadFile(file).rfind("%PDF", 0));
  PP_DeleteDC(dc);

  // An output folder that does not exist: the job cannot start.
  PP_PrinterInfo nowhere = PointPrinter(dir.path + "/missing/out.pdf", PP_SinkKind::Pdf);
  dc = PP_CreateDC(&nowhere, &mode);
  EXPECT_EQ(0, PP_StartDoc(dc, "x"));
  PP_DeleteDC(dc);
}

TEST(PrintJob, BrokenDescriptionOpensButCannotPrint) {
  TempFolder dir;
  PP_PrinterInfo info = PointPrinter(dir.path, PP_SinkKind::Pdf);
  info.dpiX = 0;
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(0, PP_GetDeviceCaps(dc, PP_CAP_LOGPIXELSX));
  EXPECT_EQ(nullptr, PP_GetDrawDC(dc));
  EXPECT_EQ(0, PP_StartDoc(dc, "x"));
  PP_DeleteDC(dc);
}

class QueueHandOff : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string argsFile;
  void SetUp() override {
    argsFile = dir.path + "/args.txt";
    // A stand-in for lp that records its arguments one per line.
    std::string script = dir.path + "/fake-lp";
    printtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" +
                                     argsFile + "'\nexit ${FAKE_LP_EXIT:-0}\n");
    chmod(script.c_str(), 0755);
    PP_SetSubmitProgram(script.c_str());
  }
  void TearDown() override {
    PP_SetSubmitProgram(nullptr);
    unsetenv("FAKE_LP_EXIT");
  }
};

TEST_F(QueueHandOff, FinishedJobGoesToTheQueueAsArguments) {
  mkdir((dir.path + "/jobs").c_str(), 0700);
  PP_PrinterInfo info = PointPrinter(dir.path + "/jobs", PP_SinkKind::Pdf);
  std::strcpy(info.queue, "office");
  PP_DevMode mode;
  PP_DefaultDevMode(&info, &mode);
  PP_PrinterDC* dc = PP_CreateDC(&info, &mode);
  ASSERT_GT(PP_StartDoc(dc, "a; rm -rf ~ $(x)"), 0);
  ASSERT_GT(PP_EndDoc(dc), 0);
  std::string path = PP_GetLastJobPath(dc);
  EXPECT_EQ("-d\noffice\n-t\na; rm -rf ~ $(x)\n" + path + "\n", printtest::ReadFile(argsFile));
  setenv("FAKE_LP_EXIT", "3", 1);
  ASSERT_GT(PP_StartDoc(dc, "b"), 0);
  EXPECT_EQ(0, PP_EndDoc(dc)) << "a failing hand-off is a failed job";
  struct stat st;
  EXPECT_EQ(0, stat(PP_GetLastJobPath(dc), &st)) << "but the file stays";
  PP_DeleteDC(dc);
}

TEST_F(QueueHandOff, RefusesUnsafeArgumentsAndMissingPrograms) {
  EXPECT_EQ(kErrPrinter, PP_SubmitJob("/tmp/x.pdf", "-oraw", "t", 5000));
  EXPECT_EQ(kErrPrinter, PP_SubmitJob("relative.pdf", "office", "t", 5000));
  EXPECT_EQ(0, PP_SubmitJob("/tmp/x.pdf", "office", "t", 5000));
  PP_SetSubmitProgram("/nonexistent/lp");
  EXPECT_EQ(kErrPrinter, PP_SubmitJob("/tmp/x.pdf", "office", "t", 5000));
  std::string slow = dir.path + "/slow-lp";
  printtest::WriteFile(slow, "#!/bin/sh\nexec sleep 30\n");
  chmod(slow.c_str(), 0755);
  PP_SetSubmitProgram(slow.c_str());
  EXPECT_EQ(kErrPrinter, PP_SubmitJob("/tmp/x.pdf", "office", "t", 200));
}

}  // namespace
