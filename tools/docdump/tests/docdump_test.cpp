// docdump: scripts build trees, the dump prints them, errors name the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/document/grdump.h"
#include "qor_common/memory/osmemhandles.h"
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

TEST(DocDump, ToolPrintsTheDumpAndRefusesOtherFiles) {
  const std::string cmd = std::string(DOCDUMP_EXE) + " " QOR_TEST_DATA "/sample.docscript";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(ObjectSection(out), ReadFile(QOR_TEST_DATA "/sample.dump"));
  EXPECT_NE(out.find("\n[tables]\n"), std::string::npos);  // a real document's sections follow
  const std::string other = std::string(DOCDUMP_EXE) + " /nonexistent.cgm 2>/dev/null";
  EXPECT_NE(std::system(other.c_str()), 0);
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
