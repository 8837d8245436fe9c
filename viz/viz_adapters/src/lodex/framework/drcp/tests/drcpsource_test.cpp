// The recipe's source-file search: versions by write time, search folders
// and trees, extension rules and relative names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgregex.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"

namespace drcpsource_test {

void Touch(const std::string& path, time_t seconds) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fclose(f);
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

std::string Take(char* text) {
  std::string out = text ? text : "<null>";
  free(text);
  return out;
}

// A recipe built in memory, with a registry of its own.
struct Recipe {
  drcpRecipe r{};
  Recipe() {
    r.root = dregOpen(nullptr, nullptr);
    r.adapter = dregNodeGetCreateChildFromName(r.root, "adapter", 1);
    r.programName = const_cast<char*>("HN2QOR");
  }
  ~Recipe() { dregClose(r.root); }
  void Set(const char* path, const std::string& text) { drcpNodeSetPathValue(r.adapter, path, text.c_str()); }
};

TEST(DrcpSource, NewestVersionWinsByWriteTimeNotByNumber) {
  DpgCapture capture;
  TS_TempDir dir("drcpsrc");
  Touch(dir / "part.prt", 100);
  Touch(dir / "part.prt.12", 200);
  Touch(dir / "part.prt.3", 300);
  Touch(dir / "part.prtx.9", 400);  // begins with the cut name, but the rule does not match
  Recipe recipe;
  // The rule cuts "part.prt" after "part"; every version continues the cut
  // name with a match of the rule.
  recipe.Set("rpext/r0", "\\.prt\\(\\.[0-9]+\\)?$");

  // The plain name exists, yet the rule finds its newest version.
  EXPECT_EQ(dir / "part.prt.3", Take(drcpFileFindSourceFile(&recipe.r, (dir / "part.prt").c_str(), nullptr)));
  Touch(dir / "part.prt.12", 500);
  EXPECT_EQ(dir / "part.prt.12", Take(drcpFileFindSourceFile(&recipe.r, (dir / "part.prt").c_str(), nullptr)));

  // A bad pattern fails the search; a workspace is returned unsearched.
  std::string bad = dir / "part.prt" + ":RpExt:\\(";
  EXPECT_EQ("<null>", Take(drcpFileFindSourceFile(&recipe.r, bad.c_str(), nullptr)));
  EXPECT_EQ("nowhere.prt", Take(drcpFileFindSourceFile(&recipe.r, "nowhere.prt:WkSp:w1", nullptr)));
  EXPECT_EQ("<null>", Take(drcpFileFindSrcFileTest((dir / "absent").c_str(), nullptr)));
}

TEST(DrcpSource, SearchesReferenceFolderSearchPathsAndTrees) {
  DpgCapture capture;
  TS_TempDir dir("drcptree");
  std::string deep = dir / "data/a/b/c/d";
  ASSERT_EQ(0, system(("mkdir -p " + deep + " " + dir.path() + "/flat " + dir.path() + "/ref " +
                       dir.path() + "/outside").c_str()));
  Touch(deep + "/deep.ol", 100);
  Touch(dir / "flat/flat.ol", 100);
  Touch(dir / "ref/beside.ol", 100);
  Touch(dir / "outside/linked.ol", 100);
  // A link inside the tree to a folder outside it is not entered.
  ASSERT_EQ(0, symlink((dir / "outside").c_str(), (dir / "data/link").c_str()));
  Recipe recipe;
  recipe.Set("srcPath/0", dir / "flat");
  recipe.Set("srcPath/1", dir / "data/...");

  EXPECT_EQ(dir / "flat/flat.ol", Take(drcpFileFindSourceFile(&recipe.r, "flat.ol", nullptr)));
  EXPECT_EQ(deep + "/deep.ol", Take(drcpFileFindSourceFile(&recipe.r, "deep.ol", nullptr)));
  EXPECT_EQ(dir / "ref/beside.ol",
            Take(drcpFileFindSourceFile(&recipe.r, "beside.ol", (dir / "ref/top.hns").c_str())));
  EXPECT_EQ("<null>", Take(drcpFileFindSourceFile(&recipe.r, "linked.ol", nullptr)));
  EXPECT_EQ("<null>", Take(drcpFileFindSourceFile(&recipe.r, "beside.ol", nullptr)));

  const std::string file = deep + "/deep.ol";
  EXPECT_STREQ("a/b/c/d/deep.ol", drcpFileSourceRelativeName(&recipe.r, file.c_str()));
  EXPECT_EQ(nullptr, drcpFileSourceRelativeName(&recipe.r, "/elsewhere/x.ol"));
}

TEST(DrcpSource, ExtensionRulesCutOnlyAfterTheFirstCharacter) {
  DpgCapture capture;
  Recipe recipe;
  recipe.Set("rpext/r0", "\\(");       // does not compile: skipped
  recipe.Set("rpext/r1", "\\.[0-9]+$");
  recipe.Set("rmext/r0", "^a");        // matches only at position 0: no cut
  recipe.Set("rmext/r1", "\\.gz$");
  recipe.Set("rmext/r2", "");          // ends the list
  recipe.Set("rmext/r3", "\\.ol$");
  EXPECT_EQ("part.prt:RpExt:\\.[0-9]+$:WkSp:ws",
            Take(drcpFileCreateSourceName(&recipe.r, "part.prt.7", "ws", nullptr, nullptr)));
  EXPECT_EQ("plain.prt:Form:f", Take(drcpFileCreateSourceName(&recipe.r, "plain.prt", nullptr, nullptr, "f")));
  EXPECT_EQ("abc.ol", Take(drcpFileRemoveExtension(&recipe.r, "abc.ol.gz")));
  EXPECT_EQ("abc.ol", Take(drcpFileRemoveExtension(&recipe.r, "abc.ol")));
}

}  // namespace drcpsource_test
