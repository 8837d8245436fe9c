// docdump: scripts build trees, the dump prints them, errors name the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/document/grdump.h"
#include "qor_common/memory/osmemhandles.h"
#include "engine/native/tests/nativefixture.h"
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
  const std::string cmd = std::string(DOCDUMP_EXE) + " " + file + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(DocDump, ToolPrintsTheDumpAndRefusesOtherFiles) {
  int status = -1;
  const std::string out = RunDocDump(QOR_TEST_DATA "/sample.docscript", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ObjectSection(out), ReadFile(QOR_TEST_DATA "/sample.dump"));
  EXPECT_NE(out.find("\n[tables]\n"), std::string::npos);  // a real document's sections follow
  RunDocDump("/nonexistent.cgm", &status);
  EXPECT_NE(status, 0);
  RunDocDump(QOR_TEST_DATA "/sample.dump", &status);  // no reader takes a text file
  EXPECT_NE(status, 0);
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
