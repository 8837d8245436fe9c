// qvregister: what it writes into a private data folder, checked with the
// desktop's own tools (desktop-file-validate, update-mime-database's
// output, xdg-mime), registering twice, unregistering, keeping the user's
// other defaults, and failing with a status when nothing can be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qvregister_test {

// Runs the built qvregister as a child process and judges it by exit status, printed text and the
// files it leaves. Each test gets its own temporary root with a data and a config folder, so a run
// reads and writes there and not in the user's own folders. Commands go through one shell helper
// that merges the output streams. Files are then read back whole and searched for exact lines, and
// the default handler of a type is asked of xdg-mime against the same private folders.
struct Outcome {
  // Stays -1 when the pipe cannot be opened, and is -1 again when the shell dies by a signal, so
  // neither passes for a real exit status.
  int status = -1;
  std::string out;
};

// Runs a command line (every argument quoted by the caller) and keeps its
// output.
Outcome Shell(const std::string& command) {
  Outcome r;
  // Standard error joins the output, so that r.out also holds the messages qvregister prints on
  // stderr.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) r.out.append(buffer, n);
  // pclose gives a raw wait status, which has to be decoded before it can be compared with 0, 1 or
  // 2.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A file that cannot be opened reads as an empty string, so a search for an expected line fails in
// the test instead of stopping it.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

class QvRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so root_ must already hold the whole template. An empty
    // TMPDIR counts as unset.
    root_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvregtestXXXXXX";
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
    // Only named here, not created: a test may let qvregister make it, fill it beforehand, or put
    // a plain file in its place.
    data_ = root_ + "/data";
    config_ = root_ + "/config";
    ASSERT_EQ(mkdir(config_.c_str(), 0700), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  Outcome Register(const std::string& extra = "") {
    // The host path has a space on purpose, to test the quoting in the .desktop file. Giving both
    // paths also keeps the result independent of what lies beside the program.
    return Shell(std::string("'") + QVREGISTER_EXE + "' register --data-home '" + data_ +
                 "' --library /opt/qv/QorViewX73.so --host '/opt/qor view/qorview'" + extra);
  }
  // xdg-mime's answer with the private folders only.
  std::string DefaultFor(const std::string& type) {
    // The system folders point nowhere and the desktop names are blank, so the answer rests on the
    // private folders. The type goes in unquoted, so it must not hold shell characters such as the
    // semicolon of "image/cgm;Version=4".
    const Outcome r = Shell("env XDG_DATA_HOME='" + data_ + "' XDG_CONFIG_HOME='" + config_ +
                        "' XDG_DATA_DIRS=/nonexistent XDG_CONFIG_DIRS=/nonexistent "
                        "XDG_CURRENT_DESKTOP= DE= xdg-mime query default " + type);
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  std::string root_, data_, config_;
};

TEST_F(QvRegisterTest, WritesTheClassTheTypesAndTheDesktopFiles) {
  const Outcome r = Register();
  ASSERT_EQ(r.status, 0) << r.out;

  const std::string klass = Read(data_ + "/qorview/classes/{865B2280-2B71-11D1-BC01-006097AC382A}.ini");
  EXPECT_NE(klass.find("ProgID=QORVIEWX.QorViewXCtrl.1\n"), std::string::npos);
  EXPECT_NE(klass.find("Library=/opt/qv/QorViewX73.so\n"), std::string::npos);
  EXPECT_NE(klass.find("ThreadingModel=Apartment\n"), std::string::npos);
  EXPECT_NE(klass.find("MiscStatus=131473\n"), std::string::npos);
  EXPECT_NE(klass.find("TypeLib={865B227D-2B71-11D1-BC01-006097AC382A}\n"), std::string::npos);
  EXPECT_NE(klass.find("{7DD95801-9882-11CF-9FA9-00AA006C42C4}=Controls that are safely scriptable"),
            std::string::npos);
  EXPECT_NE(klass.find("{7DD95802-9882-11CF-9FA9-00AA006C42C4}="), std::string::npos);
  // The control names its property page, which is a class of its own.
  EXPECT_NE(klass.find("PropertyPages={865B2281-2B71-11D1-BC01-006097AC382A}\n"), std::string::npos);
  const std::string page = Read(data_ + "/qorview/classes/{865B2281-2B71-11D1-BC01-006097AC382A}.ini");
  EXPECT_NE(page.find("Name=QorViewX Property Page\n"), std::string::npos) << page;
  EXPECT_NE(page.find("ProgID=QORVIEWX.QorViewXPropPage.1\n"), std::string::npos) << page;
  EXPECT_NE(page.find("Library=/opt/qv/QorViewX73.so\n"), std::string::npos) << page;
  // The type information is the scripting interface's listing.
  const std::string typelib = Read(data_ + "/qorview/typelib/{865B227D-2B71-11D1-BC01-006097AC382A}-1.0.txt");
  EXPECT_NE(typelib.find("326 method ConfigEvents(I4) -> void\n"), std::string::npos);

  const std::string mime = Read(data_ + "/qorview/mime.ini");
  // ".cgm" ends with the WebCGM type, which names the control; the 3D types
  // name no class.
  EXPECT_NE(mime.find(".cgm=image/cgm;Version=4;ProfileId=WebCGM\n"), std::string::npos);
  EXPECT_NE(mime.find("image/cgm=.cgm;{865B2280-2B71-11D1-BC01-006097AC382A}\n"), std::string::npos);
  EXPECT_NE(mime.find("image/cgm;Version=4;ProfileId=WebCGM=.cgm;{865B2280"), std::string::npos);
  // The line break right after .hnz proves that no class follows, unlike the image/cgm entry
  // above.
  EXPECT_NE(mime.find("application/hnz=.hnz\n"), std::string::npos);
  EXPECT_NE(mime.find(".ed;.edz;.hns;.hnz;"), std::string::npos);

  // The desktop's tools accept what was written.
  const Outcome valid = Shell("desktop-file-validate '" + data_ + "/applications/qorview.desktop'");
  EXPECT_EQ(valid.status, 0) << valid.out;
  // The validator can print warnings and still exit with 0, so the output must be empty too.
  EXPECT_EQ(valid.out, "");
  const std::string desktop = Read(data_ + "/applications/qorview.desktop");
  // The path is quoted because of its space, while %u stands outside the quotes, where the desktop
  // entry format wants its field codes.
  EXPECT_NE(desktop.find("Exec=\"/opt/qor view/qorview\" %u\n"), std::string::npos) << desktop;
  const std::string globs = Read(data_ + "/mime/globs2");
  // A globs2 line is weight:type:pattern; starting at the colon leaves the weight open.
  EXPECT_NE(globs.find(":application/x-qorview:*.qor"), std::string::npos) << globs;
  EXPECT_NE(globs.find(":application/qvdz:*.qvdz"), std::string::npos);
  for (const char* type : {"application/x-qorview", "application/qvd", "image/cgm", "application/hnz"})
    EXPECT_EQ(DefaultFor(type), "qorview.desktop") << type;
}

TEST_F(QvRegisterTest, TwiceGivesTheSameFilesAndOtherDefaultsStay) {
  ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((data_ + "/applications").c_str(), 0700), 0);
  {
    std::ofstream list(data_ + "/applications/mimeapps.list");
    // Two entries are foreign and must survive. The third, application/qvd, is a type qvregister
    // claims, so old.desktop must give way to qorview.desktop.
    list << "[Added Associations]\ntext/plain=editor.desktop;\n"
            "[Default Applications]\nimage/png=viewer.desktop;\napplication/qvd=old.desktop;\n";
  }
  ASSERT_EQ(Register().status, 0);
  const std::string first = Read(data_ + "/applications/mimeapps.list");
  const std::string klass = Read(data_ + "/qorview/classes/{865B2280-2B71-11D1-BC01-006097AC382A}.ini");
  ASSERT_EQ(Register().status, 0);
  // Compared as whole files, so an entry added a second time or a changed order would show.
  EXPECT_EQ(Read(data_ + "/applications/mimeapps.list"), first);
  EXPECT_EQ(Read(data_ + "/qorview/classes/{865B2280-2B71-11D1-BC01-006097AC382A}.ini"), klass);
  EXPECT_NE(first.find("text/plain=editor.desktop;\n"), std::string::npos);
  EXPECT_NE(first.find("image/png=viewer.desktop;\n"), std::string::npos);
  EXPECT_EQ(first.find("old.desktop"), std::string::npos);
  EXPECT_EQ(DefaultFor("application/qvd"), "qorview.desktop");
}

TEST_F(QvRegisterTest, UnregisterRemovesTheClassAndKeepsTheTypes) {
  ASSERT_EQ(Register().status, 0);
  // Checked before removal, so that its absence afterwards means it was removed and not that it
  // was never written.
  ASSERT_TRUE(Exists(data_ + "/qorview/classes/{865B2281-2B71-11D1-BC01-006097AC382A}.ini"));
  const Outcome r = Shell(std::string("'") + QVREGISTER_EXE + "' unregister --data-home '" + data_ + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Exists(data_ + "/qorview/classes/{865B2280-2B71-11D1-BC01-006097AC382A}.ini"));
  EXPECT_FALSE(Exists(data_ + "/qorview/classes/{865B2281-2B71-11D1-BC01-006097AC382A}.ini"));
  EXPECT_FALSE(Exists(data_ + "/qorview/typelib/{865B227D-2B71-11D1-BC01-006097AC382A}-1.0.txt"));
  EXPECT_TRUE(Exists(data_ + "/qorview/mime.ini"));
  EXPECT_TRUE(Exists(data_ + "/applications/qorview.desktop"));
  EXPECT_TRUE(Exists(data_ + "/mime/packages/qorview.xml"));
}

TEST_F(QvRegisterTest, FailuresAndUsageGiveAStatus) {
  // A file where the data folder should be: nothing can be written.
  { std::ofstream blocker(data_); }
  const Outcome r = Register();
  EXPECT_EQ(r.status, 1);
  // The text common to the type information and class registration messages, so either may be the
  // first to fail.
  EXPECT_NE(r.out.find("qvregister: cannot write"), std::string::npos) << r.out;
  // The class registered but the desktop files could not be written.
  std::remove(data_.c_str());
  // Now the data folder is real, but a plain file named applications stands where a folder is
  // needed.
  ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
  { std::ofstream blocker(data_ + "/applications"); }
  const Outcome partial = Register();
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.out.find("Cannot register QorView for mime type!"), std::string::npos) << partial.out;
  // A failure in the desktop part does not undo the class written before it.
  EXPECT_TRUE(Exists(data_ + "/qorview/classes/{865B2280-2B71-11D1-BC01-006097AC382A}.ini"));

  // A usage error names the word that was wrong.
  const struct {
    // Appended straight after the quoted program, hence the leading space. No case names a private
    // data folder, so each must be one that is refused while the arguments are parsed; an accepted
    // one would act on the user's own registration.
    const char* args;
    const char* says;
  } usage[] = {
      {"", "register or unregister is needed"},
      {" install", "unknown command install"},
      {" --bogus", "unknown option --bogus"},
      {" register --bogus", "unknown argument --bogus"},
      {" register --data-home", "--data-home needs a value"},
      {" unregister --host /bin/true", "--host goes with register only"},
  };
  for (const auto& u : usage) {
    const Outcome bad = Shell(std::string("'") + QVREGISTER_EXE + "'" + u.args);
    EXPECT_EQ(bad.status, 2) << u.args;
    EXPECT_NE(bad.out.find(u.says), std::string::npos) << u.args << ": " << bad.out;
  }
  // Refused after parsing but before anything is written, so it counts as a usage error, 2, and
  // not as a failed write, 1.
  EXPECT_EQ(Shell(std::string("'") + QVREGISTER_EXE + "' register --data-home relative").status, 2);
  EXPECT_EQ(Shell(std::string("'") + QVREGISTER_EXE + "' --help").status, 0);
}

}  // namespace qvregister_test
