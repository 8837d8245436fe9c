// The desktop viewer's batch mode against the real engine: scripts of
// member calls, property gets and puts and input run through the control's
// scripting interface; navigation through the browser helper (fragments,
// pages of one control); and what a script or a user gets wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/tsrun.h"

namespace qorview_batch_test {

const std::string kData = QOR_TEST_DATA;
const std::string kDrawing = kData + "/parts.cgm";

std::string Folder() {
  static const std::string folder = [] {
    std::string f = ::testing::TempDir();
    if (!f.empty() && f.back() == '/') f.pop_back();
    f += "/qorview-batch-XXXXXX";
    return mkdtemp(f.data()) ? f : std::string();
  }();
  return folder;
}

std::string Write(const std::string& name, const std::string& text) {
  const std::string path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TS_RunResult Batch(const std::string& script, const std::string& target = "",
                   const std::string& options = "") {
  const std::string file = Write("script.txt", script);
  return TS_Run(TS_Quote(QORVIEW_EXE) + " --batch " + TS_Quote(file) + options +
                (target.empty() ? "" : " " + TS_Quote(target)));
}

double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(QorviewBatch, MembersPropertiesAndInputThroughTheScriptingInterface) {
  const TS_RunResult r = Batch(
      "# a comment, then a blank line\n\n"
      "get ViewSize\n"
      "put ViewSize 250\n"
      "get ViewSize\n"
      "put ViewSize 0\n"
      "put ObjectTipState 99\n"
      "call SetPassword \"a \\\"quoted\\\" word\"\n"
      "call GetVersion 1\n"
      "call NoSuchMember\n"
      "call GetVersion\n"
      "click 68 589\n"
      "get ActiveTool\n"
      "click 400 300\n"
      "expect notify 4242 0.2\n",
      kDrawing);
  // Lines that failed let the script go on, but fail the run, each named
  // on stderr.
  EXPECT_EQ(r.exit, 1) << r.Both();
  for (const char* line : {"script.txt:6: failed: put ViewSize 0\n",
                           "script.txt:9: failed: call GetVersion 1\n",
                           "script.txt:10: failed: call NoSuchMember\n",
                           "script.txt:15: failed: expect notify 4242 0.2\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  EXPECT_EQ(r.err.find("script.txt:11:"), std::string::npos) << r.err;
  EXPECT_GT(NumberAfter(r.out, "ViewSize = "), 100) << r.out;
  EXPECT_NE(r.out.find("ViewSize := 250\nViewSize = 249.99"), std::string::npos) << r.out;
  // A value out of the member's range raises its error; the script goes on.
  EXPECT_NE(r.out.find("ViewSize raised 0x800A017C: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ObjectTipState raised 0x800A017C"), std::string::npos) << r.out;
  // A quoted text is one argument, quotes and all; a surplus argument is
  // the dispatcher's refusal.
  EXPECT_NE(r.out.find("SetPassword -> "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetVersion failed 0x8002000E (wrong number of arguments)\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NoSuchMember failed 0x80020006 (no member of that name)\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetVersion -> \"7."), std::string::npos) << r.out;
  // The tool bar's zoom-in button, then a click in the view with that tool.
  EXPECT_NE(r.out.find("click: result 2 object \"\" \"\"\nActiveTool = 2\nclick: result 10 "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("expect failed: no notification 4242 came\n"), std::string::npos) << r.out;
}

// The control's dialogs and choosers cannot be shown on the display: the
// members that would open one return at once.
TEST(QorviewBatch, MembersThatWouldOpenADialogReturn) {
  const std::string script = Write("dialogs.txt",
                                   "call AboutBox\n"
                                   "call Qor4EditPreferences\n"
                                   "call setActiveTool 4096\n"
                                   "call setActiveTool 8192\n"
                                   "call GetVersion\n");
  // A dialog left waiting would never end: the run is cut short instead.
  const TS_RunResult r = TS_Run("timeout 60 " + TS_Quote(QORVIEW_EXE) + " --batch " +
                                TS_Quote(script) + " " + TS_Quote(kDrawing));
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_NE(r.out.find("AboutBox -> "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GetVersion -> \"7."), std::string::npos) << r.out;
}

TEST(QorviewBatch, FragmentsReachTheControlThroughTheHelper) {
  // A file URL with a fragment: the helper cancels the navigation, writes
  // the wrapper page, and the control opens the file with the fragment
  // the helper left in the browser property: the view zooms to the object.
  const TS_RunResult whole = Batch("get ViewSize\n", kDrawing);
  const TS_RunResult part = Batch("get ViewSize\nopen " + kDrawing + "\nget ViewSize\n",
                                  "file://" + kDrawing + "#id(p2)");
  ASSERT_EQ(whole.exit, 0) << whole.Both();
  ASSERT_EQ(part.exit, 0) << part.Both();
  const double wholeSize = NumberAfter(whole.out, "ViewSize = ");
  EXPECT_GT(NumberAfter(part.out, "ViewSize = "), wholeSize * 2) << part.out;
  // The property served that open only: the next one shows the whole drawing.
  EXPECT_NE(part.out.find("open: " + kDrawing + "\nViewSize = " + whole.out.substr(11)),
            std::string::npos)
      << part.out << whole.out;
  // A plain path with a fragment is the same URL to the viewer.
  const TS_RunResult path = Batch("open " + kDrawing + "#name(Pump)\nget ViewSize\n");
  EXPECT_EQ(path.exit, 0) << path.Both();
  EXPECT_NE(path.out.find("open: " + kDrawing + "#name(Pump)\n"), std::string::npos) << path.out;
  EXPECT_GT(NumberAfter(path.out, "ViewSize = "), wholeSize * 2) << path.out;
}

TEST(QorviewBatch, SettingsOfTheCommandLineReachTheControlAsAPagesParams) {
  // Names in any case, values as text, as PARAM lines give them: the
  // control's source opens without a FILE_OR_URL, and its switches differ
  // from their defaults.
  const std::string script = "get FileName\nget AllowJumps\nget HsVisible\n";
  const TS_RunResult given =
      Batch(script, "", " --param " + TS_Quote("Src=" + kDrawing) + " --param ALLOWJUMPS=0" +
                            " --param hsvisible=1");
  ASSERT_EQ(given.exit, 0) << given.Both();
  EXPECT_NE(given.out.find("FileName = \"" + kDrawing + "\"\n"), std::string::npos) << given.out;
  EXPECT_NE(given.out.find("AllowJumps = false\nHsVisible = true\n"), std::string::npos)
      << given.out;
  const TS_RunResult plain = Batch(script, kDrawing);
  ASSERT_EQ(plain.exit, 0) << plain.Both();
  EXPECT_NE(plain.out.find("AllowJumps = true\nHsVisible = false\n"), std::string::npos)
      << plain.out;
  // A setting without its value is a usage error.
  const TS_RunResult bad = Batch(script, "", " --param ALLOWJUMPS");
  EXPECT_EQ(bad.exit, 2) << bad.Both();
  EXPECT_NE(bad.err.find("--param needs NAME=VALUE"), std::string::npos) << bad.err;
}

TEST(QorviewBatch, PagesOfOneControl) {
  // A page whose OBJECT names a drawing type shows the viewer with its
  // source, resolved against the page; the data attribute serves as well.
  const std::string copy = Write("drawing.cgm", [] {
    std::ifstream in(kDrawing, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  Write("page.html",
        "<html><body><h1>Parts</h1><OBJECT TYPE=\"image/cgm\" width=400 height=300>"
        "<param name=SRC value=\"drawing.cgm\"></object></body></html>");
  Write("data.html",
        "<html><body><object classid=\"clsid:865B2280-2B71-11D1-BC01-006097AC382A\" "
        "data=\"drawing.cgm\"></object></body></html>");
  Write("none.html", "<html><body><object type=\"image/png\" data=\"x.png\"></object></body></html>");
  const TS_RunResult r = Batch("open " + Folder() + "/page.html\nopen " + Folder() +
                               "/data.html\nopen " + Folder() + "/none.html\n");
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.out.find("open: " + copy + "\nopen: " + copy + "\nopen failed: the page holds no viewer\n"),
            std::string::npos)
      << r.out;
}

TEST(QorviewBatch, WhatCannotBeOpenedOrReadIsSaidSo) {
  const std::string text = Write("notes.cgm", "these are no drawing\n");
  const TS_RunResult r = Batch("open " + Folder() + "/missing.cgm\nopen " + text +
                               "\nopen gopher://h/x.cgm\n");
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_NE(r.out.find("open failed: " + Folder() + "/missing.cgm: no such file\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("open failed: " + text + ": not a CGM file [kErrBadFile 142]\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("open failed: the viewer does not open gopher: URLs\n"), std::string::npos)
      << r.out;

  // Lines that do not read stop the script with a usage error naming the line.
  const struct {
    const char* script;
    const char* message;
  } bad[] = {{"get ViewSize\nfrobnicate\nget ViewSize\n", "script.txt:2: unknown command frobnicate"},
             {"call \"GetVersion\n", "script.txt:1: a string is not closed"},
             {"size 0 10\n", "script.txt:1: wrong arguments for size"},
             {"open\n", "script.txt:1: open takes one URL or file"}};
  for (const auto& b : bad) {
    const TS_RunResult u = Batch(b.script);
    EXPECT_EQ(u.exit, 2) << b.script << u.Both();
    EXPECT_NE(u.err.find(b.message), std::string::npos) << u.err;
    EXPECT_EQ(u.out.find("ViewSize = 0\nViewSize"), std::string::npos) << u.out;
  }
  const TS_RunResult usage = TS_Run(TS_Quote(QORVIEW_EXE) + " --batch");
  EXPECT_EQ(usage.exit, 2);
  EXPECT_NE(usage.err.find("--batch needs a SCRIPT"), std::string::npos) << usage.err;
  const TS_RunResult unreadable = TS_Run(TS_Quote(QORVIEW_EXE) + " --batch " + Folder() + "/none.txt");
  EXPECT_EQ(unreadable.exit, 1);
  EXPECT_NE(unreadable.err.find("cannot read"), std::string::npos) << unreadable.err;
}

// What is wrong with a file is said in the same words by the viewer and by
// every tool, the status in brackets: where a CGM file is cut short, that a
// file named as a CGM file is none, what a reader does not support.
TEST(QorviewBatch, TheViewerAndTheToolsSayWhatIsWrongWithAFileInTheSameWords) {
  std::ifstream in(kDrawing, std::ios::binary);
  const std::string drawing((std::istreambuf_iterator<char>(in)), {});
  const std::string cut = Write("cut.cgm", drawing.substr(0, 150));
  const std::string text = Write("text.cgm", "these are notes, not a drawing\n");
  // A bitmap of 16 bits per pixel, 1 x 1: a file header and a 40-byte
  // information header.
  std::string bmp = "BM";
  const auto le = [&bmp](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(58, 4), le(0, 4), le(54, 4), le(40, 4), le(1, 4), le(1, 4), le(1, 2), le(16, 2), le(0, 4);
  le(4, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4), le(0, 4);
  const std::string bmp16 = Write("deep.bmp", bmp);
  const struct {
    std::string file, words, status;
    bool cgm;  // cgmdump reads it too
  } cases[] = {
      {cut, "cut short at byte 150", "[kErrEndOfData -14]", true},
      {text, "not a CGM file", "[kErrBadFile 142]", true},
      {bmp16, "not supported: BMP of 16 bits per pixel", "[", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TS_RunResult viewer = Batch("open " + c.file + "\n");
    EXPECT_EQ(viewer.exit, 1);
    EXPECT_NE(viewer.out.find("open failed: " + c.file + ": " + c.words + " " + c.status),
              std::string::npos) << viewer.Both();
    const TS_RunResult render = TS_Run(TS_Quote(QV_RENDER_EXE) + " " + TS_Quote(c.file) + " " +
                                       TS_Quote(Folder() + "/out.png"));
    EXPECT_EQ(render.exit, 1);
    EXPECT_NE(render.err.find("cannot open " + c.file + ": " + c.words + " " + c.status),
              std::string::npos) << render.Both();
    if (!c.cgm) continue;
    const TS_RunResult dump = TS_Run(TS_Quote(CGMDUMP_EXE) + " " + TS_Quote(c.file));
    EXPECT_EQ(dump.exit, 1);
    EXPECT_NE(dump.err.find(c.file + ": " + c.words), std::string::npos) << dump.Both();
    EXPECT_NE(dump.err.find(c.status), std::string::npos) << dump.Both();
  }
}

// The engine a viewer starts serves the viewers of the session, not the
// terminal it was started from: what it says goes to its log in the run
// folder, and it ends once its last viewer has gone (10 s later, so that a
// viewer started again finds it).
TEST(QorviewBatch, AnEngineStartedForTheViewerLogsAndEndsAfterItsLastViewer) {
  const std::string run = Folder() + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  const std::string script = Write("version.txt", "call GetVersion\n");
  const TS_RunResult r = TS_Run("XDG_RUNTIME_DIR=" + TS_Quote(run) + " " + TS_Quote(QORVIEW_EXE) +
                                " --batch " + TS_Quote(script) + " " + TS_Quote(kDrawing));
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_EQ(r.err.find("QorEngine73"), std::string::npos) << r.err;
  const auto log = [&] {
    std::ifstream in(run + "/qorview/QorEngine73.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_NE(log().find("QorEngine73: ready\n"), std::string::npos) << log();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (log().find("QorEngine73: quitting") == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(log().find("QorEngine73: quitting"), std::string::npos) << log();
}

}  // namespace qorview_batch_test
