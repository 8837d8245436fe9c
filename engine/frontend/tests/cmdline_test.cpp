// The documents of a command line, in the engine's own process: each
// document to open is read into a window of its own and drawn there whole
// (a frame on the drawing's edges shows on all four sides), each one that
// cannot be opened is said so in words, a document to print is printed
// and closed, an unknown switch is refused, and the answer a second start gets back is the first
// failure's status with one line per document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/modelstate.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/fecmdline.h"
#include "engine/frontend/feview.h"
#include "engine/links/views/doc3dview.h"
#include "engine/native/nativesave.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/print/pprinter.h"
#include "platform/print/tests/toolrun.h"
#include "qor_common/memory/tests/refuseone.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"
#include "testsupport/tstemp.h"

namespace cmdline_test {

// The checkout's bundled sample (this folder has no data folder of its own).
const std::string kData = QOR_TEST_DATA;
const std::string kSample =
    kData.substr(0, kData.rfind("/engine/frontend/tests/data")) + "/samples/sample.cgm";

std::vector<FE_DocumentOutcome> gReported;
void Report(const std::vector<FE_DocumentOutcome>& outcomes) { gReported = outcomes; }

class CommandLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static AppProcs procs{[] { return 0; }, [] {}, HandleAppEvent, nullptr};
    OS_SetAppProcs(&procs);
    ASSERT_TRUE(Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive));
    Win_PostInitApplication();
    ASM_AssembleEngine();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    FE_InstallView();
    FE_SetDocumentReportProc(Report);
  }
  static void TearDownTestSuite() {
    FE_SetDocumentReportProc(nullptr);
    DOC_DisposeDocumentModel();
    Win_ExitApplication();
    OS_SetAppProcs(nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    gReported.clear();
  }
  void TearDown() override {
    while (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT)) CloseDocumentWindow(w);
    PP_ResetDefaultPrinter();
  }
  TS_TempDir dir{"cmdline"};
};

// Whether the window shows a dark pixel in the row or column.
bool DarkLine(WindowRef w, bool row, int at) {
  Point origin{};
  const PG_Surface* s = PG_LookupWindowSurface(w, &origin);
  if (!s) return false;
  Rect client{};
  Win_GetClientRect(&client, w);
  const int n = row ? client.right - client.left : client.bottom - client.top;
  int dark = 0;
  for (int i = 0; i < n; ++i) {
    const PG_Color c = PG_GetPixel(s, origin.x + (row ? i : at), origin.y + (row ? at : i));
    dark += PG_Red(c) + PG_Green(c) + PG_Blue(c) < 300;
  }
  return dark > n / 4;
}

TEST_F(CommandLine, OpensEachDocumentIntoItsOwnWindowAndDrawsItWhole) {
  const std::string folder = dir / "a folder.cgm";
  std::filesystem::create_directory(folder);
  std::ofstream(dir / "plain.txt") << "not a drawing\n";
  PP_PrinterInfo printer;
  PP_BuiltInPrinter(&printer);
  std::strcpy(printer.output, (dir / "printed.pdf").c_str());
  PP_SetDefaultPrinter(&printer);
  const std::string line = "\"" + kSample + "\" \"" + folder + "\" \"" + (dir / "missing.cgm") +
                           "\" \"" + (dir / "plain.txt") + "\" -p \"" + kSample + "\"";
  EXPECT_EQ(OS_OpenCommandLine(STR_Utf8ToU16(line).c_str()), kErrOpenAccess);  // the first failure
  ASSERT_EQ(gReported.size(), 5u);
  const struct {
    int status;
    std::string line;
  } want[] = {
      {kNoErr, "opened " + kSample},
      {kErrOpenAccess, "cannot open " + folder + ": is a folder"},
      {kErrExists, "cannot open " + (dir / "missing.cgm") + ": no such file"},
      {kErrBadFile, "cannot open " + (dir / "plain.txt") +
                        ": not a drawing this engine reads [kErrBadFile 142]"},
      {kNoErr, "printed " + kSample},
  };
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gReported[i].status, want[i].status) << i;
    EXPECT_EQ(gReported[i].line.rfind(want[i].line, 0), 0u) << gReported[i].line;
    EXPECT_EQ(gReported[i].window != 0, i == 0) << i;
  }
  // The document to print went to the configured printer, one sheet, and
  // its window was closed again.
  printtest::ToolResult info = printtest::RunTool({"pdfinfo", dir / "printed.pdf"});
  ASSERT_TRUE(info.ran) << "pdfinfo is missing";
  EXPECT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), gReported[0].window);
  // The sample is a square frame with a diagonal, fitted whole into the
  // window: its top and bottom lines on the first and last rows.
  const WindowRef w = gReported[0].window;
  ASSERT_TRUE(FE_IsLiveDocument(w));
  Rect client{};
  Win_GetClientRect(&client, w);
  const int width = client.right - client.left, height = client.bottom - client.top;
  ASSERT_GT(width, 100);
  ASSERT_GT(height, 100);
  auto near = [&](bool row, bool far) {
    const int n = row ? height : width;
    for (int i = 0; i < 2; ++i)
      if (DarkLine(w, row, far ? n - 1 - i : i)) return true;
    return false;
  };
  EXPECT_TRUE(near(true, false)) << "top edge";
  EXPECT_TRUE(near(true, true)) << "bottom edge";
  // Across, the square is centred: its sides lie inside the window.
  int firstDark = -1, lastDark = -1;
  for (int x = 0; x < width; ++x)
    if (DarkLine(w, false, x)) {
      if (firstDark < 0) firstDark = x;
      lastDark = x;
    }
  EXPECT_GT(firstDark, 0);
  EXPECT_LT(lastDark, width - 1);
  EXPECT_NEAR(firstDark, width - 1 - lastDark, 2);
}

TEST_F(CommandLine, AnUnknownSwitchIsRefusedAndAnEmptyLineIsNoFailure) {
  EXPECT_EQ(OS_OpenCommandLine(u"-zz rest of it"), kErrBadArg);
  ASSERT_EQ(gReported.size(), 1u);
  EXPECT_EQ(gReported[0].line.rfind("ignored the rest of the command line", 0), 0u);
  EXPECT_NE(gReported[0].line.find("-zz rest of it"), std::string::npos);
  gReported.clear();
  EXPECT_EQ(OS_OpenCommandLine(u""), kNoErr);
  EXPECT_TRUE(gReported.empty());
  EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u);
}

// Whether every layer and group below first carries its id (the set-up
// names each one that came without).
bool AllNamed(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    const int16_t type = OBJ_Type(o);
    if ((type == GROBJ_LAYER || type == GROBJ_GROUP) && !OBJ_Info(o)) return false;
    if (!AllNamed(OBJ_FirstChild(o))) return false;
  }
  return true;
}

// Refused any one allocation, a document named on the command line is
// opened, set up and framed whole, or it is said not to be opened, with the
// reason, and no window of it stays.
TEST_F(CommandLine, ADocumentIsOpenedSetUpOrToldNotOpened) {
  // A native drawing keeps no ids for its layers: the set-up names them.
  // Its line is read packed: the box that frames it with half its pen's
  // width takes floats, so that measuring it for the view needs memory.
  const std::string path = dir / "layers.qor";
  {
    Handle h = NewDocumentWithLayers();
    ASSERT_NE(h, nullptr);
    {
      ObjDocumentScope scope(DOC_Record(h));
      const FloatPoint3D a{0, 0, 0}, b{100, 20, 0};
      GrObjectHandle line = NewLineObject(&a, &b, nullptr);
      ASSERT_NE(line, nullptr);
      AddToLayer(GetStandardLayer(DOC_Record(h)), line);
    }
    ASSERT_EQ(SaveNativeFileSafely(DOC_Record(h), STR_Utf8ToU16(path).c_str(), nullptr), 0);
    DisposeDocumentRecord(h);
  }
  const std::u16string line = STR_Utf8ToU16("\"" + path + "\"");
  int told = 0;
  RefuseEachInTurn([&](int n) {
    gReported.clear();
    int status = kNoErr;
    {
      RefuseNth refuse(n);
      status = OS_OpenCommandLine(line.c_str());
    }
    if (gReported.empty()) {  // the command line itself found no memory
      EXPECT_NE(status, kNoErr);
      EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u);
      return;
    }
    ASSERT_EQ(gReported.size(), 1u);
    const FE_DocumentOutcome& o = gReported[0];
    EXPECT_EQ(status, o.status);
    if (o.status != kNoErr) {
      ++told;
      EXPECT_EQ(o.line, "cannot open " + path + ": " + OS_ReadFailureReason(path.c_str(), kErrMemory));
      EXPECT_EQ(o.window, 0u);
      EXPECT_EQ(Win_FrontWindow(WIN_KIND_DOCUMENT), 0u);
      return;
    }
    EXPECT_EQ(o.line, "opened " + path);
    ASSERT_TRUE(FE_IsLiveDocument(o.window));
    const DocumentRecord* doc = GetDocumentRecord(o.window);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(AllNamed(doc->objects.drawing)) << "opened with its set-up short";
    const FloatBounds3D& e = doc->prefs.window.extent;
    EXPECT_NEAR(e.minX, -0.15, 1e-3) << "framed by a box left stale";
    EXPECT_NEAR(e.maxX, 100.15, 1e-3);
    EXPECT_NEAR(e.minY, -0.15, 1e-3);
    EXPECT_NEAR(e.maxY, 20.15, 1e-3);
    CloseDocumentWindow(o.window);
  });
  EXPECT_GT(told, 0);
}

// A native drawing saved with a model shown through its view opens on that
// model in a 3D view; one whose group has no model stays a 2D drawing.
TEST_F(CommandLine, ANativeDrawingWithAModelViewOpensItsThreeDimensionalView) {
  for (bool withState : {true, false}) {
    SCOPED_TRACE(withState ? "model view" : "no model view");
    const std::string path = dir / (withState ? "model.qor" : "group.qor");
    {
      Handle h = NewDocumentWithLayers();
      ASSERT_NE(h, nullptr);
      {
        ObjDocumentScope scope(DOC_Record(h));
        GrObjectHandle model = NewGroupObject();
        ASSERT_NE(model, nullptr);
        OBJ_Header(model)->type = GROBJ_3DGROUP;
        OBJ_Rec<GrGroupObject>(model)->containerFlags = withState ? kContainerModelView : 0;
        if (withState) ASSERT_EQ(AttachModelViewState(model, 0), 0);
        const FloatPoint3D a{0, 0, 0}, b{40, 20, 10};
        GrObjectHandle line = NewLineObject(&a, &b, nullptr);
        ASSERT_NE(line, nullptr);
        AddChildren(model, line, false);
        AddToLayer(GetStandardLayer(DOC_Record(h)), model);
      }
      ASSERT_EQ(SaveNativeFileSafely(DOC_Record(h), STR_Utf8ToU16(path).c_str(), nullptr), 0);
      DisposeDocumentRecord(h);
    }
    gReported.clear();
    ASSERT_EQ(OS_OpenCommandLine(STR_Utf8ToU16("\"" + path + "\"").c_str()), kNoErr);
    ASSERT_EQ(gReported.size(), 1u);
    const WindowRef w = gReported[0].window;
    ASSERT_TRUE(FE_IsLiveDocument(w)) << gReported[0].line;
    EXPECT_EQ(DocShows3DView(GetDocumentRecord(w)), withState);
    EXPECT_EQ(LK_DocViewState(GetDocumentRecord(w)) != nullptr, withState);
    CloseDocumentWindow(w);
  }
}

}  // namespace cmdline_test
