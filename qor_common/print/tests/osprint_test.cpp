// Print records: the settings arithmetic against fake printers, paper and
// scale changes, the dialog stand-in, the configuration, whole jobs through
// the print port and PostScript pass-through.
#include "qor_common/print/osprint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/print/tests/toolrun.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/osutils/osutils.h"

namespace {

using printtest::RunTool;
using printtest::TempFolder;
using printtest::ToolResult;

// Runs an outside tool and reports a missing tool, a hang or a failing exit code as separate
// failures. These are EXPECT checks, so the result still comes back and the caller can search its
// output. args must hold at least the program's name, which the messages print.
ToolResult Check(const std::vector<std::string>& args) {
  ToolResult r = RunTool(args);
  EXPECT_TRUE(r.ran) << args[0] << " is missing (install poppler-utils and ghostscript)";
  EXPECT_FALSE(r.timedOut) << args[0] << " did not finish";
  EXPECT_EQ(0, r.exitCode) << args[0] << " failed:\n" << r.output;
  return r;
}

// A4 at 600 dpi with 5 mm margins (118 px), scaling, writing into output.
PP_PrinterInfo Printer(const std::string& output = "/tmp") {
  // Starts from the built-in printer and replaces only the output. That may be a folder, as in the
  // PDF jobs, or a file, as PostScriptPrinter passes; the path must fit the fixed array it is
  // copied into.
  PP_PrinterInfo p;
  PP_BuiltInPrinter(&p);
  std::strcpy(p.output, output.c_str());
  return p;
}

// A record for the printer made the default one.
Handle RecordFor(const PP_PrinterInfo& info) {
  // The record is made from the default printer, so changes to info have to be done before this
  // call. The printer stays the default until another is set or TearDown resets it.
  PP_SetDefaultPrinter(&info);
  Handle h = nullptr;
  // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
  // handle goes back as it is. Tests that could not go on without a record check it for null
  // themselves.
  EXPECT_EQ(kNoErr, OSP_NewDefaultPrintRecord(&h));
  return h;
}

// Clears the structure before the call fills it, so that bytes the call leaves alone do not differ
// by chance. ScaleChangesThatChangeNothing compares two results byte by byte and depends on this.
PrintSettings SettingsOf(Handle h) {
  PrintSettings s;
  std::memset(&s, 0, sizeof s);
  EXPECT_EQ(kNoErr, OSP_GetPrintSettings(&s, h));
  return s;
}

// Counts the Handles in use around the test, so a test has to dispose its records before it ends.
// TearDown also takes back the default printer and the dialog procedure, which are shared by the
// whole process and would otherwise reach the next test.
class PrintRecordTest : public ::testing::Test {
 protected:
  int32_t handlesBefore = 0;
  void SetUp() override { handlesBefore = SL_CountHandlesInUse(); }
  void TearDown() override {
    PP_ResetDefaultPrinter();
    OSP_SetPrintDialogProc(nullptr);
    EXPECT_EQ(handlesBefore, SL_CountHandlesInUse()) << "a Handle was left behind";
  }
};

TEST_F(PrintRecordTest, SettingsArithmetic) {
  struct Case {
    const char* what;
    // Edits the printer before the record is made from it; null leaves the printer of Printer() as
    // it is.
    std::function<void(PP_PrinterInfo*)> printer;
    std::function<void(Handle)> change;  // after making the record
    int16_t orientation, scale;
    uint8_t byDriver;
    int32_t resolution;
    // In points, as top, left, bottom, right, with the origin at the printable area's corner. The
    // paper therefore starts at negative values: a margin of 118 px is 118 * 72 / 600 = 14.16,
    // giving -14. At 50 % the same margin counts double, 28.32, giving -28.
    Rect page, paper;
  };
  const Case cases[] = {
      {"A4 portrait", nullptr, nullptr, 1, 100, 1, 600, {0, 0, 814, 567}, {-14, -14, 828, 581}},
      {"landscape", nullptr, [](Handle h) { OSP_SetOrientation(h, 2); }, 2, 100, 1, 600,
       {0, 0, 567, 814}, {-14, -14, 581, 828}},
      {"a portrait sheet wider than high: page and sheet swap",
       [](PP_PrinterInfo* p) { std::swap(p->paperWidth, p->paperHeight); }, nullptr, 1, 100, 1,
       600, {0, 0, 814, 567}, {-14, -14, 828, 581}},
      {"no driver scaling, 50 %: page and paper double, resolution stays",
       [](PP_PrinterInfo* p) { p->scales = false; },
       [](Handle h) { OSP_SetPrintScale(h, 50); }, 1, 50, 0, 600, {0, 0, 1627, 1134},
       {-28, -28, 1656, 1162}},
      {"driver scaling, 50 %: the same page through the resolution", nullptr,
       [](Handle h) { OSP_SetPrintScale(h, 50); }, 1, 50, 1, 600, {0, 0, 1627, 1134},
       {-28, -28, 1656, 1162}},
      {"driver scaling, 800 %: the driver's scale stays in force", nullptr,
       [](Handle h) { OSP_SetPrintScale(h, 800); }, 1, 100, 1, 600, {0, 0, 814, 567},
       {-14, -14, 828, 581}},
      {"driver scaling, 801 %: through the settings", nullptr,
       [](Handle h) { OSP_SetPrintScale(h, 801); }, 1, 801, 0, 600, {0, 0, 102, 71},
       {-2, -2, 103, 72}},
      {"no sheet capabilities: sheet from the paper length and width, centred",
       [](PP_PrinterInfo* p) {
         // With both reports off, the sheet has to come from the two lengths below, in tenths of a
         // millimetre: 2000 is 200 mm or 567 points, 3000 is 300 mm or 850 points. The page of 539
         // by 822 leaves 28 points over in both directions, and centring puts 14 on either side.
         p->reportsPhysical = p->reportsOffset = false;
         p->paperWidth = 2000;
         p->paperHeight = 3000;
       },
       nullptr, 1, 100, 1, 600, {0, 0, 822, 539}, {-14, -14, 836, 553}},
      {"no sheet capabilities, paper by code: the sheet is the page",
       [](PP_PrinterInfo* p) { p->reportsPhysical = p->reportsOffset = false; }, nullptr, 1, 100,
       1, 600, {0, 0, 814, 567}, {0, 0, 814, 567}},
      {"A3 by paper size", nullptr, [](Handle h) { OSP_SetPaperSize(h, 842, 1191); }, 1, 100, 1,
       600, {0, 0, 1162, 814}, {-14, -14, 1176, 828}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PP_PrinterInfo info = Printer();
    // Has to run before RecordFor, which hands the printer over; the change to the record follows
    // once the record exists.
    if (c.printer) c.printer(&info);
    Handle h = RecordFor(info);
    ASSERT_NE(nullptr, h);
    if (c.change) c.change(h);
    PrintSettings s = SettingsOf(h);
    EXPECT_EQ(c.orientation, s.orientation);
    EXPECT_EQ(c.scale, s.scale);
    EXPECT_EQ(c.byDriver, s.scalingByDriver);
    // Both axes are held against one number, since a change of scale must show in the page and
    // paper rectangles and not in the reported resolution.
    EXPECT_EQ(c.resolution, s.resolutionX);
    EXPECT_EQ(c.resolution, s.resolutionY);
    EXPECT_EQ(0, std::memcmp(&c.page, &s.page, sizeof(Rect)))
        << s.page.top << " " << s.page.left << " " << s.page.bottom << " " << s.page.right;
    EXPECT_EQ(0, std::memcmp(&c.paper, &s.paper, sizeof(Rect)))
        << s.paper.top << " " << s.paper.left << " " << s.paper.bottom << " " << s.paper.right;
    EXPECT_EQ(0, s.postScript);
    EXPECT_EQ(u"PDF File", std::u16string(s.deviceName));
    // Disposing answers with null, so a caller can assign the result back to its handle.
    EXPECT_EQ(nullptr, OSP_DisposePrintRecord(h));
  }
}

TEST_F(PrintRecordTest, ScaleChangesThatChangeNothing) {
  Handle h = RecordFor(Printer());
  ASSERT_EQ(kNoErr, OSP_SetPrintScale(h, 50));
  PrintSettings before = SettingsOf(h);
  // Zero and negative percentages are accepted without an error and ignored, and so is the scale
  // already set. The settings must stay identical to the last byte.
  for (int16_t percent : {0, -5, 50}) {
    EXPECT_EQ(kNoErr, OSP_SetPrintScale(h, percent));
    PrintSettings after = SettingsOf(h);
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before)) << percent;
  }
  // Back to 100 through the driver.
  ASSERT_EQ(kNoErr, OSP_SetPrintScale(h, 100));
  // The width at 100 % again, after 1134 at 50 %: a new scale replaces the old one and is not
  // multiplied with it.
  EXPECT_EQ(567, SettingsOf(h).page.right);
  // A bad orientation has its own error code, distinct from the kErrPrinter that a record without
  // a device context gives.
  EXPECT_EQ(kErrBadArg, OSP_SetOrientation(h, 3));
  OSP_DisposePrintRecord(h);
}

TEST_F(PrintRecordTest, PaperTable) {
  struct Case {
    double width, height;  // points
    bool found;
    int16_t code, orientation;
  } cases[] = {
      {595, 842, true, 9, 1},     {842, 595, true, 9, 2},    {600, 600, false, 0, 0},
      {612, 792, true, 1, 1},     {1008, 612, true, 5, 2},   {1191, 1684, true, 66, 1},
      {792, 1224, true, 3, 1},    {729, 1032, true, 12, 1},  {499, 709, true, 13, 1},
      {420, 595, true, 11, 1},    {597, 842, false, 0, 0},   // 210.6 mm: beyond 0.5 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Rows without a match expect both values to be 0 after the call.
    int16_t code = 0, orientation = 0;
    // The table is searched in millimetres, and a point is 1 / 2.8346457 mm: 595 by 842 points
    // become 209.9 by 297.0 mm, close enough to A4. The same sizes swapped find the same code with
    // orientation 2.
    EXPECT_EQ(c.found,
              OSP_FindPaperSize(c.width / 2.8346457, c.height / 2.8346457, &code, &orientation));
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(c.orientation, orientation);
  }
  // Through a record: a known size sets code and orientation; an unknown one
  // only the orientation by its shape.
  Handle h = RecordFor(Printer());
  PrintRecord* r = OSP_PrintRecordOf(h);
  // Looks the mode up afresh at each use, so no pointer into the handle's data is kept across
  // calls that may change it.
  auto mode = [&]() { return static_cast<PP_DevMode*>(SL_HandleData(r->devMode)); };
  ASSERT_EQ(kNoErr, OSP_SetPaperSize(h, 842, 595));
  EXPECT_EQ(9, mode()->paperSize);
  EXPECT_EQ(2, mode()->orientation);
  EXPECT_EQ(2, SettingsOf(h).orientation);
  // Not a known size, so the code 9 from the call before stays. A square is not wider than high
  // and counts as portrait.
  ASSERT_EQ(kNoErr, OSP_SetPaperSize(h, 600, 600));
  EXPECT_EQ(9, mode()->paperSize);
  EXPECT_EQ(1, mode()->orientation);
  // Also unknown, but wider than high, which turns the orientation to 2.
  ASSERT_EQ(kNoErr, OSP_SetPaperSize(h, 700, 600));
  EXPECT_EQ(2, SettingsOf(h).orientation);
  OSP_DisposePrintRecord(h);
}

TEST_F(PrintRecordTest, FailuresAre74AndLeaveNothing) {
  PrintSettings s;
  Handle h = nullptr;
  EXPECT_EQ(kErrPrinter, OSP_GetPrintSettings(&s, nullptr));
  EXPECT_EQ(kErrPrinter, OSP_GetPrintSettings(nullptr, nullptr));
  // No printer configured.
  PP_SetDefaultPrinter(nullptr);
  EXPECT_EQ(kErrPrinter, OSP_NewDefaultPrintRecord(&h));
  // The failed call must not hand out a half-made record.
  EXPECT_EQ(nullptr, h);
  // A printer reporting a resolution of 0: refused instead of dividing.
  PP_PrinterInfo broken = Printer();
  broken.dpiX = 0;
  PP_SetDefaultPrinter(&broken);
  EXPECT_EQ(kErrPrinter, OSP_NewDefaultPrintRecord(&h));
  EXPECT_EQ(nullptr, h);
  // The dialog cancelled: no record is left made.
  OSP_SetPrintDialogProc([](PP_PrinterInfo*) { return false; });
  EXPECT_EQ(kErrPrinter, OSP_NewPrintRecordByDialog(&h));
  EXPECT_EQ(nullptr, h);
  // Calls on a record whose device context is gone.
  h = RecordFor(Printer());
  // Closing works although no port was opened. It takes the device context away, and the record
  // then refuses the calls below while its Handle still exists.
  ASSERT_EQ(kNoErr, OSP_ClosePrintPort(h));
  EXPECT_EQ(kErrPrinter, OSP_StartDoc(h));
  EXPECT_EQ(kErrPrinter, OSP_StartPage(h));
  EXPECT_EQ(kErrPrinter, OSP_EndDoc(h));
  EXPECT_EQ(kErrPrinter, OSP_OpenPrintPort(h));
  EXPECT_EQ(kErrPrinter, OSP_SetOrientation(h, 2));
  EXPECT_EQ(kErrPrinter, OSP_RefreshPrintRecord(h));
  EXPECT_EQ(kErrPrinter, OSP_PostScriptPassThrough("newpath", h));
  // The record itself still has to be freed, or TearDown would count its Handle.
  OSP_DisposePrintRecord(h);
  EXPECT_EQ(nullptr, OSP_DisposePrintRecord(nullptr));
}

TEST_F(PrintRecordTest, DialogStandInChoosesAPrinter) {
  // With no default printer set, the name checked below can only come from the dialog procedure.
  PP_SetDefaultPrinter(nullptr);
  OSP_SetPrintDialogProc([](PP_PrinterInfo* chosen) {
    *chosen = Printer();
    std::strcpy(chosen->name, "Plotter \xC3\xA9");  // UTF-8 e acute
    return true;
  });
  Handle h = nullptr;
  ASSERT_EQ(kNoErr, OSP_PrintDialog(&h));
  // The name is given in UTF-8 and comes back in UTF-16: the two bytes C3 A9 become the single
  // unit 00E9.
  EXPECT_EQ(u"Plotter \u00e9", std::u16string(SettingsOf(h).deviceName));
  OSP_DisposePrintRecord(h);
  // The stand-in without a procedure answers with the default printer.
  OSP_SetPrintDialogProc(nullptr);
  PP_PrinterInfo p = Printer();
  std::strcpy(p.name, "Default one");
  PP_SetDefaultPrinter(&p);
  ASSERT_EQ(kNoErr, OSP_NewPrintRecordByDialog(&h));
  EXPECT_EQ(u"Default one", std::u16string(SettingsOf(h).deviceName));
  OSP_DisposePrintRecord(h);
}

// Shows the order a job needs: StartDoc, then StartPage, OpenPrintPort, drawing and EndPage for
// both pages, then EndDoc and ClosePrintPort.
TEST_F(PrintRecordTest, TwoPageJobThroughThePrintPort) {
  TempFolder dir;
  Handle h = RecordFor(Printer(dir.path));
  ASSERT_NE(nullptr, h);
  int32_t portsBefore = OSG_CountPorts();
  GPort before = OSG_GetCurrentPort();
  ASSERT_EQ(kNoErr, OSP_StartDoc(h));  // empty title: the program's name
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(kNoErr, OSP_StartPage(h));
    // The port is opened again on the second page without closing the first one, so the call has
    // to replace the old port; the count stays one above the start.
    ASSERT_EQ(kNoErr, OSP_OpenPrintPort(h));
    GPort port = OSP_PrintRecordOf(h)->port;
    EXPECT_EQ(port, OSG_GetCurrentPort());
    EXPECT_EQ(portsBefore + 1, OSG_CountPorts()) << "the port of the last page was disposed";
    Rect portRect;
    OSG_GetPortRect(port, &portRect);
    // The port is measured in printer pixels, converted from the page in points: 814 * 600 / 72 =
    // 6783.3 gives 6783, and 567 * 600 / 72 = 4725.
    EXPECT_EQ(6783, portRect.bottom);  // 814 pt at 600 dpi
    EXPECT_EQ(4725, portRect.right);
    Rect box = {600, 600, 1200, 1200};
    EXPECT_EQ(kNoErr, OSG_PaintRect(&box));
    ASSERT_EQ(kNoErr, OSP_EndPage(h));
  }
  ASSERT_EQ(kNoErr, OSP_EndDoc(h));
  ASSERT_EQ(kNoErr, OSP_ClosePrintPort(h));
  // Closing the print port has to bring back the port that was current before the job, not just
  // remove its own.
  EXPECT_EQ(before, OSG_GetCurrentPort());
  EXPECT_EQ(portsBefore, OSG_CountPorts());
  OSP_DisposePrintRecord(h);

  ToolResult r = Check({"pdfinfo", dir.path + "/Tarnwick QorView - 7.3 Document.pdf"});
  EXPECT_NE(std::string::npos, r.output.find("Pages:           2")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("595.276 x 841.89 pts (A4)")) << r.output;
  // The bbox device reports the area that was really marked, so this checks that the drawing
  // reached the file at the right place, which pdfinfo cannot tell.
  ToolResult box = Check({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox",
                          dir.path + "/Tarnwick QorView - 7.3 Document.pdf"});
  // 600..1200 px at 600 dpi from the printable area (5 mm = 118 px in):
  // x (118 + 600) * 72 / 600 = 86.16 .. 158.16.
  EXPECT_NE(std::string::npos, box.output.find("%%HiResBoundingBox: 86.1")) << box.output;
}

// A PostScript printer writing into the file.
PP_PrinterInfo PostScriptPrinter(const std::string& file) {
  PP_PrinterInfo p = Printer(file);
  p.sink = PP_SinkKind::PostScript;
  p.postScript = true;
  return p;
}

TEST_F(PrintRecordTest, PassThroughOfLongTexts) {
  TempFolder dir;
  std::string file = dir.path + "/job.ps";
  Handle h = RecordFor(PostScriptPrinter(file));
  EXPECT_EQ(1, SettingsOf(h).postScript);
  std::u16string title = u"Long texts";
  // Writes the title straight into the record as UTF-16, terminator included: (10 + 1) * 2 = 22
  // bytes. It has to be there before StartDoc.
  std::memcpy(OSP_PrintRecordOf(h)->title, title.c_str(), (title.size() + 1) * 2);
  ASSERT_EQ(kNoErr, OSP_StartDoc(h));
  ASSERT_EQ(kNoErr, OSP_StartPage(h));
  // 2,000 bytes (an allocated buffer) and 70,000 bytes (beyond a 16-bit
  // count), each ending in a mark that must arrive whole.
  std::string medium(2000 - 40, ' ');
  // The line end closes the PostScript comment, so the moveto after it is executed. The text is
  // 1960 + 35 = 1995 bytes long.
  medium += "% end of the medium text\n0 0 moveto";
  std::string large;
  while (large.size() < 70000) large += "newpath 0 0 moveto 10 10 lineto closepath\n";
  // The loop stops after 1667 lines of 42 bytes, 70014 in all, above the 65535 a 16-bit count can
  // hold. Only this tail paints: its square is 600 pixels wide, 72 points, so a text cut short
  // would leave no mark to measure.
  large += "% end of the large text\n0 setgray 0 0 moveto 600 0 lineto 600 600 lineto "
           "0 600 lineto closepath fill";
  ASSERT_EQ(kNoErr, OSP_PostScriptPassThrough(medium.c_str(), h));
  ASSERT_EQ(kNoErr, OSP_PostScriptPassThrough(large.c_str(), h));
  // An empty text is refused even while a page is open on a PostScript printer.
  EXPECT_EQ(kErrPrinter, OSP_PostScriptPassThrough("", h));
  ASSERT_EQ(kNoErr, OSP_EndPage(h));
  ASSERT_EQ(kNoErr, OSP_EndDoc(h));
  OSP_DisposePrintRecord(h);
  std::string job = printtest::ReadFile(file);
  // The text must appear unbroken, so nothing may be inserted where a long text is sent in pieces.
  EXPECT_NE(std::string::npos, job.find(medium));
  EXPECT_NE(std::string::npos, job.find(large));
  ToolResult box = Check({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", file});
  // One inch from the printable area's top-left: x 14.16 .. 86.16.
  EXPECT_NE(std::string::npos, box.output.find("%%HiResBoundingBox: 14.1")) << box.output;

  // A PDF printer takes no pass-through.
  h = RecordFor(Printer(dir.path));
  EXPECT_EQ(0, SettingsOf(h).postScript);
  ASSERT_EQ(kNoErr, OSP_StartDoc(h));
  ASSERT_EQ(kNoErr, OSP_StartPage(h));
  EXPECT_EQ(kErrPrinter, OSP_PostScriptPassThrough("newpath", h));
  // Page and document are still open here, so disposing has to clean up a running job as well;
  // TearDown checks the Handles.
  OSP_DisposePrintRecord(h);  // abandons the job
}

TEST_F(PrintRecordTest, ConfigurationFromEnvironmentAndPreferences) {
  TempFolder dir;
  std::string file = dir.path + "/office.txt";
  printtest::WriteFile(file, "name: Office\nsink: postscript\npostscript: yes\n");
  setenv("QOR_PRINTER", file.c_str(), 1);
  char error[300];
  ASSERT_EQ(kNoErr, OSP_LoadPrinterConfig(error, sizeof error)) << error;
  Handle h = nullptr;
  ASSERT_EQ(kNoErr, OSP_NewDefaultPrintRecord(&h));
  EXPECT_EQ(u"Office", std::u16string(SettingsOf(h).deviceName));
  EXPECT_EQ(1, SettingsOf(h).postScript);
  OSP_DisposePrintRecord(h);

  // A bad configuration leaves no printer rather than another one.
  printtest::WriteFile(file, "sink: fax\n");
  // The message has to name the faulty key, and the printer loaded just before must be gone, as
  // the refused record after it shows.
  EXPECT_EQ(kErrBadArg, OSP_LoadPrinterConfig(error, sizeof error));
  EXPECT_NE(nullptr, std::strstr(error, "sink")) << error;
  EXPECT_EQ(kErrPrinter, OSP_NewDefaultPrintRecord(&h));

  // Without the variable: "printer.txt" in the preferences folder.
  unsetenv("QOR_PRINTER");
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv below may invalidate the pointer from getenv.
  std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  // Has to follow the change of the variable, so that the preferences folder is looked up under
  // the temporary one.
  OS_InitGlobals();
  printtest::WriteFile(dir.path + "/KORVATH/QorDraw/printer.txt", "name: From prefs\n");
  ASSERT_EQ(kNoErr, OSP_LoadPrinterConfig(error, sizeof error)) << error;
  PP_PrinterInfo info;
  ASSERT_TRUE(PP_GetDefaultPrinter(&info));
  EXPECT_STREQ("From prefs", info.name);
  // Without either: the built-in printer.
  std::remove((dir.path + "/KORVATH/QorDraw/printer.txt").c_str());
  ASSERT_EQ(kNoErr, OSP_LoadPrinterConfig(error, sizeof error));
  ASSERT_TRUE(PP_GetDefaultPrinter(&info));
  EXPECT_STREQ("PDF File", info.name);
  // A variable that was not set is removed again; setting it to an empty text would not be the
  // same state.
  if (oldConfig) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  // Run once more after restoring the variable, or later tests would keep using the temporary
  // folder.
  OS_InitGlobals();
}

// A metafile port records SVG once the recorder is installed: what is drawn
// through the port comes back from closing it, at the port's pixel size,
// with the reference context's resolution. Uninstalled, there is no
// metafile port.
TEST_F(PrintRecordTest, MetafilePortsRecordSvg) {
  PG_SinkProcs none{};
  PG_DC* ref = PG_CreateSinkDC(&none, nullptr, 1280, 1024, 320, 256, 96, PG_DT_RASDISPLAY);
  GPort refPort = nullptr;
  const Rect rect{0, 0, 100, 200};
  ASSERT_EQ(kNoErr, OSG_NewDCPort(&refPort, &rect, ref));
  // OSG_NewMetafilePort is given no context, so the port with the reference context is made
  // current first.
  OSG_SetPort(refPort);
  OSP_InstallMetafileRecorder(true);
  GPort mf = nullptr;
  ASSERT_EQ(kNoErr, OSG_NewMetafilePort(&mf, &rect));
  OSG_SetPort(mf);
  OSG_SetForeColor(255, 0, 0);
  // Top, left, bottom, right, while the SVG path writes x before y: left 20 and top 10 become the
  // start "M 20 10", and the opposite corner is "120 60".
  const Rect box{10, 20, 60, 120};
  EXPECT_EQ(kNoErr, OSG_PaintRect(&box));
  OSG_RestorePort(mf);
  Handle svg = OSG_CloseMetafilePort(mf);
  ASSERT_NE(svg, nullptr);
  // Copies the text by its size, so the Handle can be freed before the checks.
  const std::string text(static_cast<const char*>(SL_HandleData(svg)),
                         static_cast<size_t>(SL_GetHandleSize(svg)));
  SL_DisposeHandle(svg);
  // The closing quote is left out of the search, so a unit or decimals after the number do not
  // matter.
  EXPECT_NE(text.find("width=\"200"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("height=\"100"), std::string::npos);
  EXPECT_NE(text.find("fill:rgb(100%,0%,0%)"), std::string::npos) << text;
  EXPECT_NE(text.find("M 20 10 L 120 10 L 120 60 L 20 60 Z"), std::string::npos) << text;

  // The recorder is installed for the whole process, so it has to be removed before the test ends.
  OSP_InstallMetafileRecorder(false);
  EXPECT_EQ(kErrUnavailable, OSG_NewMetafilePort(&mf, &rect));
  OSG_RestorePort(refPort);
  // The port goes before the context it was made on, which the test created and deletes itself.
  OSG_DisposeDCPort(refPort);
  PG_DeleteDC(ref);
}

}  // namespace
