// qv-client as its user runs it: --help and --version, usage errors (stderr,
// exit status 2, no engine started), finding the engine to start (the build
// tree's, or a relative $QOR_ENGINE), the reasons a file does not open, a
// shut-down with no engine, and a display mode chosen for one run only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/tsgolden.h"
#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"

namespace {

namespace fs = std::filesystem;

const std::string kClient = QV_CLIENT_EXE;
const std::string kSample = std::string(QOR_SOURCE_DIR) + "/samples/sample.cgm";

TS_RunResult Client(const std::string& args) { return TS_Run(TS_Quote(kClient) + " " + args); }

fs::path RunFolder() { return fs::path(std::getenv("XDG_RUNTIME_DIR")) / "qorview"; }
bool EngineListens() { return fs::exists(RunFolder() / "QorView3Class"); }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gone, or a zombie not reaped yet by the system that adopted it.
bool Ended(int pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

class QvClient : public ::testing::Test {
 protected:
  TS_TempDir folder{"qvclient"};
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_FALSE(EngineListens()) << "an engine of another test still runs";
  }
  // No engine outlives a test.
  void TearDown() override {
    if (EngineListens()) Client("shutdown");
  }
};

TEST_F(QvClient, AnswersHelpAndVersionAndRefusesWrongUsage) {
  TS_RunResult r = Client("--help");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.rfind("usage: qv-client", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  r = Client("open x.cgm --version");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "qv-client (QorView 7.3)\n");
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"", "a command is needed"},
      {"frobnicate", "unknown command frobnicate"},
      {"method abc", "method needs a number N"},
      {"method 12x", "method needs a number N"},
      {"ping now", "ping takes no arguments"},
      {"open", "open needs a FILE"},
      {"open x.cgm --size 0x10", "--size needs WIDTHxHEIGHT"},
      {"open x.cgm --snapshot", "--snapshot needs a value"},
      {"open x.cgm --size 10x10 --gl", "--gl must come right after FILE"},
      {"open x.cgm --zoom 2", "unknown option --zoom"},
      {"open x.cgm --drag pan:1,2,3,4", "--drag needs TOOL:X1,Y1,X2,Y2"},
      {"open x.cgm --drag hand:1,2,3", "--drag needs TOOL:X1,Y1,X2,Y2"},
  };
  for (const Case& c : cases) {
    r = Client(c.args);
    EXPECT_EQ(r.exit, 2) << c.args << "\n" << r.Both();
    EXPECT_NE(r.err.find(std::string("qv-client: ") + c.says), std::string::npos)
        << c.args << "\n" << r.Both();
    EXPECT_NE(r.err.find("usage: qv-client"), std::string::npos) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_FALSE(EngineListens()) << "a usage error started the engine";
}

TEST_F(QvClient, ShutdownWithoutAnEngineFails) {
  TS_RunResult r = Client("shutdown");
  EXPECT_EQ(r.exit, 1) << r.Both();
  EXPECT_EQ(r.err, "qv-client: no engine is running in this session\n");
}

// Without $QOR_ENGINE the engine of the build tree is started, from any
// folder; a relative $QOR_ENGINE is taken from the folder qv-client runs in,
// although the engine then starts in its own; shutdown waits for the end.
TEST_F(QvClient, FindsTheEngineToStart) {
  const std::string engine = QOR_ENGINE_EXE;
  struct Case {
    const char* what;
    std::string command;
  } cases[] = {
      {"the build tree's engine", "cd " + TS_Quote(folder.path()) + " && unset QOR_ENGINE && " +
                                      TS_Quote(kClient) + " ping"},
      {"a relative $QOR_ENGINE",
       "cd " + TS_Quote(fs::path(engine).parent_path().parent_path().string()) +
           " && QOR_ENGINE=" + TS_Quote(fs::path(engine).parent_path().filename().string() + "/" +
                                        fs::path(engine).filename().string()) +
           " " + TS_Quote(kClient) + " ping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TS_RunResult r = TS_Run(c.command);
    EXPECT_EQ(r.exit, 0) << r.Both();
    const size_t at = r.out.find("engine ");
    ASSERT_NE(at, std::string::npos) << r.Both();
    const int pid = std::atoi(r.out.c_str() + at + 7);
    ASSERT_GT(pid, 0);
    r = Client("shutdown");
    EXPECT_EQ(r.exit, 0) << r.Both();
    EXPECT_TRUE(Ended(pid)) << "the engine still runs after shutdown";
    EXPECT_FALSE(EngineListens());
  }
  TS_RunResult r = TS_Run("QOR_ENGINE=" + TS_Quote(folder / "nothing-here") + " " +
                          TS_Quote(kClient) + " ping");
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("is no program to start"), std::string::npos) << r.Both();
}

// The file system's reasons are named as such; a file the engine refuses is
// called what it is not. No snapshot is left.
TEST_F(QvClient, SaysWhyAFileDoesNotOpen) {
  std::ofstream(folder / "plain.txt") << "not a drawing\n";
  std::ofstream(folder / "empty.cgm");
  fs::create_directory(folder / "folder.cgm");
  const std::string snapshot = folder / "view.png";
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"missing.cgm", "no such file"},
      {"folder.cgm", "is a folder"},
      {"empty.cgm", "is empty"},
      {"plain.txt", "not a drawing this engine reads"},
  };
  for (const Case& c : cases) {
    TS_RunResult r = Client("open " + TS_Quote(folder / c.file) + " --snapshot " + snapshot);
    EXPECT_EQ(r.exit, 1) << c.file << "\n" << r.Both();
    EXPECT_NE(r.err.find("qv-client: cannot open " + (folder / c.file) + ": " + c.says),
              std::string::npos)
        << r.Both();
    EXPECT_FALSE(fs::exists(snapshot)) << c.file;
  }
}

// --gl is for its own run: the user's engine keeps running, its display mode
// and its preferences file stay as they were, and nothing of the private
// session is left behind. The user's engine is started by hand, as a user
// does, so that it runs until it is shut down: one a control starts ends
// some seconds after its last control, which a slow --gl run could outlast.
TEST_F(QvClient, DisplayModeForItsOwnRunOnly) {
  TS_RunResult r = TS_Run("unset QORVIEW_STARTED_BY_CONTROL; " + TS_Quote(QOR_ENGINE_EXE) + " >" +
                          TS_Quote(folder / "engine.log") + " 2>&1 &");
  ASSERT_EQ(r.exit, 0) << r.Both();
  for (int i = 0; i < 1200 && !EngineListens(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(EngineListens()) << Slurp(folder / "engine.log");
  r = Client("ping");
  ASSERT_EQ(r.exit, 0) << r.Both();
  const std::string pid = r.out.substr(0, r.out.find(" handshake"));
  const fs::path prefs = fs::path(std::getenv("XDG_CONFIG_HOME")) / "KORVATH" / "QorDraw" /
                         "Preferences" / "QorView 7.3 Preferences.prf";
  const std::string before = Slurp(prefs);
  ASSERT_NE(before.find("Use OpenGL for 2D"), std::string::npos) << before;
  const std::string snapshot = folder / "gl.png";
  r = Client("open " + TS_Quote(kSample) + " --gl --snapshot " + snapshot);
  EXPECT_EQ(r.exit, 0) << r.Both();
  EXPECT_TRUE(fs::exists(snapshot));
  EXPECT_EQ(Slurp(prefs), before);
  r = Client("ping");
  EXPECT_EQ(r.out.substr(0, r.out.find(" handshake")), pid) << "the user's engine changed";
  for (const auto& entry : fs::directory_iterator(std::getenv("TMPDIR")))
    EXPECT_EQ(entry.path().filename().string().rfind("qv-client-", 0), std::string::npos)
        << entry.path() << " was left behind";
}

// A tool and a drag sent as a control sends them: the pointer and buttons
// forwarded, then the click. A rubber band of half the window's size each
// way doubles the zoom, the hand moves the view by the drag, and a click of
// the zoom-out tool halves the zoom; the picture changes with the view.
TEST_F(QvClient, DragsDriveTheToolsInTheDeviceMode) {
  const std::string before = folder / "before.png", after = folder / "after.png";
  TS_RunResult r = Client("open " + TS_Quote(kSample) + " --gdi --size 400x300 --snapshot " + before +
                          " --drag zoom-in:100,75,300,225 --drag hand:200,150,250,150"
                          " --drag zoom-out:10,10,10,10 --drag hand:5,5,5,5 --snapshot " + after);
  ASSERT_EQ(r.exit, 0) << r.Both();
  std::vector<std::array<float, 4>> views;  // result, scroll x, scroll y, zoom
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::array<float, 4> v{};
    if (std::sscanf(line.c_str(), "drag: result %f, scroll %f %f, zoom %f", &v[0], &v[1], &v[2], &v[3]) == 4)
      views.push_back(v);
  }
  ASSERT_EQ(views.size(), 4u) << r.out;
  EXPECT_EQ(views[0][0], 10);
  EXPECT_GT(views[0][3], 0);
  EXPECT_EQ(views[1][0], 10);
  EXPECT_FLOAT_EQ(views[1][3], views[0][3]);
  EXPECT_NEAR(views[0][1] - views[1][1], 50 / views[0][3], 1e-3) << "the hand moved the view by 50 pixels";
  EXPECT_NEAR(views[2][3], views[1][3] / 2, 1e-4);
  EXPECT_EQ(views[3][0], 0) << "a drag that moved nothing changes nothing";
  TS_Image a, b;
  ASSERT_TRUE(TS_ReadPng(before, 3, &a));
  ASSERT_TRUE(TS_ReadPng(after, 3, &b));
  EXPECT_NE(a.pixels, b.pixels);
}

}  // namespace
