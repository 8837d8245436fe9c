// docdump: scripts build trees, the dump prints them, errors name the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/document/objects/grdump.h"
#include "qor_common/memory/osmemhandles.h"
#include "engine/native/tests/nativefixture.h"
#include "testsupport/tsrun.h"
#include "testsupport/tstemp.h"
#include "tools/docdump/docscript.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The object section of a dump (the tables that follow belong to the
// document module's tests).
std::string ObjectSection(const std::string& dump) {
  const size_t next = dump.find("\n[", 1);
  return next == std::string::npos ? dump : dump.substr(0, next + 1);
}

TEST(DocDump, SampleScriptDumpsAsExpected) {
  const int32_t handles = SL_CountHandlesInUse();
  ScriptDocProcs procs;
  ScriptDocument doc;
  std::string error;
  ASSERT_TRUE(DD_RunScript(ReadFile(QOR_TEST_DATA "/sample.docscript"), doc.doc(), &error)) << error;
  EXPECT_EQ(ObjDumpDocument(doc.doc()), ReadFile(QOR_TEST_DATA "/sample.dump"));
  DD_DisposeScriptDocument(&doc);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);
}

// The tool's output for a file, and its exit status.
std::string RunDocDump(const std::string& file, int* status) {
  TS_RunResult r = TS_Run(std::string(DOCDUMP_EXE) + " " + TS_Quote(file));
  *status = r.exit;
  return r.out;
}

TEST(DocDump, ToolPrintsTheDump) {
  TS_RunResult r = TS_Run(std::string(DOCDUMP_EXE) + " " QOR_TEST_DATA "/sample.docscript");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ObjectSection(r.out), ReadFile(QOR_TEST_DATA "/sample.dump"));
  EXPECT_NE(r.out.find("\n[tables]\n"), std::string::npos);  // a real document's sections follow
  EXPECT_EQ(r.err, "");
  // From standard input as well.
  r = TS_Run(std::string(DOCDUMP_EXE) + " - < " QOR_TEST_DATA "/sample.docscript");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(ObjectSection(r.out), ReadFile(QOR_TEST_DATA "/sample.dump"));
}

// What the user sees when the tool cannot do its work: the reason on
// stderr, nothing on stdout, exit status 1 (2 for a wrong command line).
// A folder named like a script is not an empty document.
TEST(DocDump, ToolSaysWhyItCannotDump) {
  TS_TempDir dir("docdump");
  ASSERT_TRUE(dir.ok());
  std::filesystem::create_directory(dir / "x.docscript");
  std::ofstream(dir / "bad.docscript") << "layer \"L\"\nrect 0 0\n";
  std::ofstream(dir / "empty.cgm");
  struct Case {
    std::string args;
    int exit;
    std::string says;
  } cases[] = {
      {"", 2, "docdump: a FILE is needed\nusage: docdump"},
      {"a b", 2, "docdump: one FILE only"},
      {"--frob", 2, "docdump: unknown option --frob"},
      {dir / "x.docscript", 1, "docdump: cannot read " + (dir / "x.docscript") + ": is a folder\n"},
      {dir / "missing.docscript", 1, ": no such file\n"},
      {dir / "empty.cgm", 1, ": is empty\n"},
      {QOR_TEST_DATA "/sample.dump", 1, "sample.dump: not a drawing this engine reads [kErrBadFile 142]\n"},
      {dir / "bad.docscript", 1, "bad.docscript: line 2: wrong number of values for rect\n"},
  };
  for (const Case& c : cases) {
    TS_RunResult r = TS_Run(std::string(DOCDUMP_EXE) + " " + c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.Both();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.Both();
    EXPECT_EQ(r.out, "") << c.args;
  }
  TS_RunResult r = TS_Run(std::string(DOCDUMP_EXE) + " --help");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.rfind("usage: docdump", 0), 0u);
  r = TS_Run(std::string(DOCDUMP_EXE) + " --version");
  EXPECT_EQ(r.out, "docdump (QorView 7.3)\n");
}

// Native drawings and metafiles print like scripts: their objects, tables
// and what the file brought beyond them.
TEST(DocDump, ToolOpensFilesAsTheViewerDoes) {
  TS_TempDir dir("qordocdump");
  natfix::File f(2594);
  natfix::StandardTables(f);
  natfix::W& stream = f.Table(15);
  natfix::Group(stream, 2594, 1);
  natfix::Layer(stream, 4, u"Notes", 0x06, 0, false);
  natfix::End(stream);
  natfix::Layer(stream, 2, u"Main", 0x1E, 1, false);
  natfix::End(stream);
  natfix::End(stream);
  natfix::End(stream);
  const std::vector<uint8_t> bytes = f.Build();
  std::ofstream(dir / "fixture.qor", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  int status = -1;
  std::string out = RunDocDump(dir / "fixture.qor", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("[objects]\nlayer id=2 ", 0), 0u) << out;
  EXPECT_NE(out.find("\nlayer id=4 state=live box=empty name=\"Notes\" kind=0"), std::string::npos) << out;
  EXPECT_NE(out.find("\npen 5 \"Fixture pen\""), std::string::npos) << out;
  EXPECT_NE(out.find("\n[native]\nheader version=2594 writer=2594 word=1 3d=0 wide=0 creator=\"Fixture 1.0\"\n"),
            std::string::npos)
      << out;

  out = RunDocDump(QOR_SAMPLES "/sample.cgm", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("[objects]\nlayer "), std::string::npos);
  EXPECT_NE(out.find("\n[native]\nheader none\n"), std::string::npos);
}

// A file is read into the engine's document, whose start-up brings the
// hatch library: a hatched polygon keeps its standard hatching, and the
// document holds the library's hatchings. (Opened without the engine's
// start-up, the polygon came out unfilled.)
TEST(DocDump, HatchedInteriorsAreTheEnginesHatchings) {
  TS_TempDir dir("qordocdump");
  std::ofstream(dir / "hatch.cgm") << "BEGMF \"h\";\nMFVERSION 1;\nMFELEMLIST \"DRAWINGPLUS\";\n"
                                      "BEGPIC \"p\";\nVDCEXT (0,0) (100,100);\nBEGPICBODY;\n"
                                      "INTSTYLE HATCH;\nHATCHINDEX 4;\n"
                                      "POLYGON (10,10) (90,10) (90,90) (10,90);\nENDPIC;\nENDMF;\n";
  int status = -1;
  const std::string out = RunDocDump(dir / "hatch.cgm", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" fill=hatch:4"), std::string::npos) << out;
  EXPECT_NE(out.find("\nhatching 4 \"CGM_Hatching_4\""), std::string::npos) << out;
}

TEST(DocDump, ErrorsNameTheLine) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"line 0 0 1 1\n", "line 1: no layer open"},
      {"layer \"L\"\nline 0 0 1\n", "line 2: wrong number of values for line"},
      {"layer \"L\"\n\nrect 0 0 x 1\n", "line 3: not a number: x"},
      {"layer \"L\"\ngroup\nline 0 0 1 1\n", "line 3: group or callout not ended"},
      {"layer \"L\"\nend\n", "line 2: end without group or callout"},
      {"layer \"L\"\nfill solid 3\n", "line 2: this object has no fill"},
      {"layer \"L\"\nbogus 1\n", "line 2: unknown command bogus"},
      {"layer \"L\"\ntext 0 0 \"open\n", "line 2: unterminated text"},
      {"layer \"L\"\npolygon 0 0 2 5\n", "line 2: could not make the object (bad values or no memory)"},
      {"layer \"L\"\nline 0 0 1 1\nlock 256\n", "line 3: lock takes 0 to 127"},
  };
  const int32_t handles = SL_CountHandlesInUse();
  ScriptDocProcs procs;
  for (const Case& c : cases) {
    ScriptDocument doc;
    std::string error;
    EXPECT_FALSE(DD_RunScript(c.script, doc.doc(), &error)) << c.script;
    EXPECT_EQ(error, c.error);
    DD_DisposeScriptDocument(&doc);
  }
  EXPECT_EQ(SL_CountHandlesInUse(), handles);
}

}  // namespace
