// The settings registry: the file reader, paths, values, copies and the
// append writer with a failing disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/dreg/dregistry.h"

namespace dregistry_test {

// Exercises the registry through its public calls: files written to a temporary folder are read
// back as trees, trees are changed and copied, and added values are appended to a file. Small
// helpers turn lookups into strings, so a missing node or value shows up as a readable mismatch.
// Error cases are checked by searching the captured console output for the error number. The trees
// opened for checking are closed by the tests themselves.
void WriteFile(const std::string& path, const std::string& text) { ASSERT_TRUE(DpgWriteFile(path, text)) << path; }

// Looks up with `create` 0, so checking does not add nodes to the tree. A null path reads a value
// of the node itself.
std::string Text(dregNode* node, const char* path, const char* name) {
  dregNode* n = dregNodeGetCreateChildFromName(node, path, 0);
  if (!n) return "<no node>";
  const char* text = nullptr;
  if (!dregNodeGetValue(n, name, &text)) return "<no value>";
  return text;
}

std::vector<std::string> ChildNames(dregNode* node) {
  std::vector<std::string> names;
  for (dregNode* c = node->child; c; c = c->next) names.push_back(c->name);
  return names;
}

TEST(DregRegistry, ReadsLinesEscapesAndOverlays) {
  DpgCapture capture;
  TS_TempDir dir("dreg");
  // 5 bytes of "long=" and 5,000 of text exceed the 4,096 a line keeps.
  std::string longLine = "long=" + std::string(5000, 'x');
  WriteFile(dir / "a.reg",
            "; comment\r\n"
            "A/b=1\n"
            "a/B=2\n"
            "b\n"
            "c\n"
            "x=a\\=b\n"
            "x\\=y=1\n"
            "p/q\n"
            "#unknown\n"
            "sp ace = v \n" +
                longLine + "\n" +
                "tail=last\x1a"
                "after=never");
  dregNode* reg = dregOpen(nullptr, (dir / "a.reg").c_str());
  ASSERT_NE(nullptr, reg);
  EXPECT_EQ(reg, reg->root);
  // Names match without regard to case; the first spelling stays.
  EXPECT_EQ("2", Text(reg, "a", "b"));
  // "a/B" reuses node "A", so only four children exist. Lines with "=" but no slash set root
  // values and create no node.
  EXPECT_EQ((std::vector<std::string>{"A", "b", "c", "p"}), ChildNames(reg));
  EXPECT_EQ("a=b", Text(reg, nullptr, "x"));
  // The name side is not unescaped: the first "=" splits "x\=y=1" into the name "x\" and the text
  // "y=1".
  EXPECT_EQ("y=1", Text(reg, nullptr, "x\\"));
  EXPECT_NE(nullptr, dregNodeGetCreateChildFromName(reg, "p/q", 0));
  EXPECT_EQ(" v ", Text(reg, nullptr, "sp ace "));
  // The name and "=" use 5 of the 4,096 bytes kept, leaving 4,091 for the text.
  EXPECT_EQ(std::string(4096 - 5, 'x'), Text(reg, nullptr, "long"));
  EXPECT_EQ("last", Text(reg, nullptr, "tail"));
  // The byte 0x1a ends the file, so "after=never" is not read, while "tail=last" just before it
  // still is. The literal is split there because "\x1a" would otherwise take the "a" of "after" as
  // another hex digit.
  EXPECT_EQ("<no value>", Text(reg, nullptr, "after"));

  // A second file read into the same registry overrides and adds.
  WriteFile(dir / "b.reg", "A/b=3\nA/new=4");
  // Reading into an existing registry returns the same root. The last line of this file has no
  // newline and must still count.
  ASSERT_EQ(reg, dregOpen(reg, (dir / "b.reg").c_str()));
  EXPECT_EQ("3", Text(reg, "A", "b"));
  EXPECT_EQ("4", Text(reg, "A", "new"));
  EXPECT_EQ(0, dregClose(reg));
}

TEST(DregRegistry, IncludesExpandVariablesAndStopOnSelfInclusion) {
  DpgCapture capture;
  TS_TempDir dir("dregi");
  TS_ScopedEnv env("DREG_TEST_DIR", dir.c_str());
  TS_ScopedEnv unset("DREG_TEST_UNSET", nullptr);
  WriteFile(dir / "inc.reg", "from/inc=yes\n");
  // Read first at depth 1, the file includes itself down to depth 16, where the next include is
  // refused. Each of the 16 readings then goes on to its second line and sets "self".
  WriteFile(dir / "self.reg", "#include=${DREG_TEST_DIR}/self.reg\nself=1\n");
  WriteFile(dir / "main.reg",
            "#include=${DREG_TEST_DIR}/inc.reg\n"
            "#include=${DREG_TEST_UNSET}/missing-dreg.reg\n"
            "#include=${HOME/x.reg\n"
            "#include=${DREG_TEST_DIR}/self.reg\n"
            "after=1\n");
  dregNode* reg = dregOpen(nullptr, (dir / "main.reg").c_str());
  ASSERT_NE(nullptr, reg);
  EXPECT_EQ("yes", Text(reg, "from", "inc"));
  EXPECT_EQ("1", Text(reg, nullptr, "self"));
  // The missing file, the open "${" and the refused self-inclusion each cost only their own line;
  // the main file is read to its end.
  EXPECT_EQ("1", Text(reg, nullptr, "after"));
  std::string console = capture.Console();
  // The unset variable expands to nothing, which leaves the path starting at the slash.
  EXPECT_NE(std::string::npos, console.find("Error:3000: Failed to open registry file \"/missing-dreg.reg\""));
  EXPECT_NE(std::string::npos, console.find("Error:3022: "));
  dregClose(reg);
}

TEST(DregRegistry, PathsValuesAndErrors) {
  DpgCapture capture;
  dregNode* reg = dregOpen(nullptr, nullptr);
  dregNode* b = dregNodeGetCreateChildFromName(reg, "a/[x/y]/b", 1);
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ("[x/y]", b->parent->name);
  EXPECT_EQ(reg, b->root);
  // Sized without the NUL, so the comparison below also proves that the computed length is exact.
  std::string path(dregNodePathLength(b), '?');
  dregNodeGetPath(b, path.data());
  EXPECT_EQ("a/[x/y]/b", path);
  // Case is ignored inside brackets too, and the "=" ends the path, so the same node comes back.
  EXPECT_EQ(b, dregNodeGetCreateChildFromName(reg, "A/[X/Y]/B=ignored", 0));
  EXPECT_EQ(nullptr, dregNodeGetCreateChildFromName(reg, "a/none", 0));
  EXPECT_EQ(nullptr, dregNodeGetCreateChildFromName(reg, "", 1));

  EXPECT_EQ(nullptr, dregNodeSetValue(b, "v", "1"));
  // Checks that the failed set did not leave an empty value behind.
  EXPECT_EQ(nullptr, b->value);
  dregNodeAddValue(b, "v", "1");
  dregNodeAddValue(b, "w", "2");
  ASSERT_NE(nullptr, dregNodeSetValue(b, "V", "3"));
  // Setting through "V" changes the text but keeps the first spelling and the position before "w".
  EXPECT_STREQ("v", b->value->name);
  EXPECT_STREQ("3", b->value->text);
  EXPECT_STREQ("w", b->value->next->name);

  EXPECT_EQ(-1, dregClose(b));  // not a root: nothing freed
  std::string console = capture.Console();
  EXPECT_NE(std::string::npos, console.find("Error:3014: "));
  EXPECT_NE(std::string::npos, console.find("Error:3002: "));
  dregClose(reg);
}

TEST(DregRegistry, CopiesAreDeepAndAppendWritesOnlyAddedValues) {
  DpgCapture capture;
  TS_TempDir dir("dregw");
  dregNode* reg = dregOpen(nullptr, nullptr);
  // Adding a value does not mark it; the test sets the mark through the returned pointer. "quiet"
  // stays unmarked and must be missing from the file.
  dregNodeAddValue(reg, "top", "t")->added = 1;
  dregNodeAddValue(reg, "quiet", "q");
  dregNode* m = dregNodeGetCreateChildFromName(reg, "n/m", 1);
  dregNodeAddValue(m, "k=/\\", "v/=")->added = 1;
  dregNodeAddValue(m, "plain", "a\\b=c/d")->added = 1;
  dregNode* copy = dregCopy(reg);
  ASSERT_NE(nullptr, copy);
  // Changing the source after the copy shows that the texts are not shared.
  dregNodeSetValue(reg, "top", "changed");
  EXPECT_EQ("t", Text(copy, nullptr, "top"));

  std::string file = dir / "user.reg";
  WriteFile(file, "old=1\n");
  ASSERT_EQ(0, dregAppendAdded(copy, file.c_str()));
  // Old content comes first, then the root's values, then those of deeper nodes with their path in
  // front.
  const std::string expected = "old=1\ntop=t\nn/m/k\\=\\/\\\\=v\\/\\=\nn/m/plain=a\\\\b\\=c\\/d\n";
  EXPECT_EQ(expected, DpgReadFile(file));

  // A text appended reads back as it was set (the reader splits a line at
  // its first "=", so only texts, not names, survive every byte).
  dregNode* back = dregOpen(nullptr, file.c_str());
  ASSERT_NE(nullptr, back);
  EXPECT_EQ("a\\b=c/d", Text(back, "n/m", "plain"));
  dregClose(back);

  // A disk that fills up part-way leaves the file as it was, and no
  // temporary file behind.
  {
    // The old content fits under this limit and the new lines run out after 4 bytes, so the
    // failure comes in the middle of the second write.
    TS_FileSizeLimit full(expected.size() + 4);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(-1, dregAppendAdded(copy, file.c_str()));
  }
  EXPECT_EQ(expected, DpgReadFile(file));
  EXPECT_NE(std::string::npos, capture.Console().find("Error:3008: "));
  int entries = 0;
  if (FILE* ls = popen(("ls -A " + dir.path()).c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, ls)) ++entries;
    pclose(ls);
  }
  // `ls -A` also lists hidden names, so one entry means that only user.reg is left.
  EXPECT_EQ(1, entries);
  dregClose(copy);
  dregClose(reg);
}

TEST(DregRegistry, UserFileLivesInTheConfigFolder) {
  {
    TS_ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    char* path = dregUserFilePath("user.reg");
    EXPECT_STREQ("/cfg/qorview/user.reg", path);
    free(path);
  }
  // With no XDG_CONFIG_HOME the path must come from HOME, with "/.config" added.
  TS_ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  TS_ScopedEnv home("HOME", "/home/u");
  char* path = dregUserFilePath("user.reg");
  EXPECT_STREQ("/home/u/.config/qorview/user.reg", path);
  free(path);
}

}  // namespace dregistry_test
