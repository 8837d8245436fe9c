// The adapter's merge children: without "outputLink" a linked file is read
// after its parent and merged into the parent's model, so that one output
// holds both; with it, each file has its own output. A recipe asking for a
// single shape has the merged model condensed before it is written.
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace dvconmerge_test {

std::vector<std::string> gWritten;

// The tree below a node: its name, what it instances and its children in
// brackets.
std::string Tree(const dvfAssembly* n) {
  std::string out = n->name ? n->name : "?";
  if (n->subAssembly) out += "->" + Tree(n->subAssembly);
  if (n->firstChild) {
    out += "(";
    for (const dvfAssembly* c = n->firstChild; c; c = c->next) out += Tree(c) + (c->next ? " " : "");
    out += ")";
  }
  return out;
}

// Writes "<output name>.asm" holding the root's tree.
int WriteAssembly(dvfFile* conversion) {
  char* path = dvfFileAssemblyOutputPath(conversion, "asm");
  const std::string text = Tree(conversion->root);
  const int saved = dvfOutputSave(conversion, path, text.data(), text.size());
  gWritten.push_back(dpgFileNameStripDirectory(path));
  free(path);
  return saved == 0 ? 1 : 0;
}

// A source file is its root's name and the files it links to, one a line;
// each link is a child of the root instancing the file by reference.
bool ReadLinks(dvfFile* conversion) {
  const std::vector<std::string> lines = DvfLines(DpgReadFile(conversion->source->path));
  if (lines.empty()) return false;
  dvfAssemblySetName(conversion->root, lines[0].c_str());
  for (size_t i = 1; i < lines.size(); ++i) {
    dvfAssembly* link = dvfAssemblyCreate();
    dvfAssemblySetName(link, ("to_" + lines[i]).c_str());
    dvfAssemblyAddChild(conversion->root, link);
    dvfAssemblyInstanceSource(conversion, link, DVF_SOURCE_LINKED, lines[i].c_str(), nullptr, nullptr, nullptr,
                              nullptr);
  }
  return true;
}

class MergeChildren : public DvfTest {
 protected:
  TS_TempDir dir{"dvconmerge"};
  void Recipe(const std::string& extra) {
    ASSERT_TRUE(DpgWriteFile(dir / "mergetest.hnr", "file=mergetest-hnr\nver=5\nadapter/outPath=" + (dir / "out") +
                                                        "\nadapter/outputAssembly=1\nadapter/outputHNView=2000\n"
                                                        "adapter/rmext/r0=[.]txt\n" +
                                                        extra));
  }
  void SetUp() override {
    gWritten.clear();
    dpgSetProgramName("mergetest");
    setenv("HNVIEW_MERGETEST_RECIPE", dir.c_str(), 1);
    dvfWriterRegisterAssembly(DVF_WRITER_ED_V3A, WriteAssembly);
    DpgWriteFile(dir / "a.txt", "A\nb.txt");
    DpgWriteFile(dir / "b.txt", "B\nc.txt");
    DpgWriteFile(dir / "c.txt", "C");
  }
  void TearDown() override {
    unsetenv("HNVIEW_MERGETEST_RECIPE");
    dvfWriterRegistryClear();
    dvconFileTreeClear();
    dvconSetOutputFile(nullptr);
    free(dvconAdapter.outputBase);
    dvconAdapter.outputBase = nullptr;
  }
  void Run(std::vector<std::string> names) {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(dir / n);
    std::vector<char*> files;
    for (std::string& p : paths) files.push_back(p.data());
    ASSERT_EQ(dvconChildInitFiles(int(files.size()), files.data()), 0);
    EXPECT_EQ(dvconRunJob(ReadLinks), 0) << console.Console();
  }
};

TEST_F(MergeChildren, LinkedFilesAreMergedIntoTheOutputOfTheFileThatLinksThem) {
  Recipe("");
  Run({"a.txt"});
  ASSERT_EQ(gWritten, (std::vector<std::string>{"a.asm"}));
  // b is merged into a, and c, linked from b, into a as well.
  EXPECT_EQ(DpgReadFile(dir / "out/a.asm"), "A(to_b.txt->B(to_c.txt->C))");
  EXPECT_EQ(dvconFileTreeRoot()->child, nullptr);
}

// A merge child's conversion is placed as the file it is merged into: no
// folder of its own is made, and only that file announces its output.
TEST_F(MergeChildren, MergeChildrenTakeTheFoldersOfTheFileTheyAreMergedInto) {
  Recipe("adapter/outPathAddOutName=1\n");
  Run({"a.txt"});
  ASSERT_EQ(gWritten, (std::vector<std::string>{"a.asm"}));
  EXPECT_EQ(DpgReadFile(dir / "out/a/a.asm"), "A(to_b.txt->B(to_c.txt->C))");
  EXPECT_FALSE(dpgFileExists((dir / "out/b").c_str()));
  EXPECT_FALSE(dpgFileExists((dir / "out/c").c_str()));
  const std::string said = console.Console();
  EXPECT_EQ(said.find("Output file:"), said.rfind("Output file:")) << said;
  EXPECT_NE(said.find("Output file:"), std::string::npos) << said;
}

TEST_F(MergeChildren, WithOutputLinkEachFileHasItsOwnOutput) {
  Recipe("adapter/outputLink=1\n");
  Run({"a.txt"});
  EXPECT_EQ(gWritten, (std::vector<std::string>{"c.asm", "b.asm", "a.asm"}));
  EXPECT_EQ(DpgReadFile(dir / "out/a.asm"), "A(to_b.txt->lib_b)");
}

TEST_F(MergeChildren, SeveralFilesWithOneOutputNameBecomeOneModel) {
  Recipe("");
  dvconAdapter.outputBase = dpgStrdup("both");
  Run({"a.txt", "c.txt"});
  ASSERT_EQ(gWritten, (std::vector<std::string>{"both.asm"}));
  EXPECT_EQ(DpgReadFile(dir / "out/both.asm"),
            "both(a.txt->A(to_b.txt->B(to_c.txt->C)) c.txt->C)");
}

TEST_F(MergeChildren, ASingleShapeRecipeCondensesTheMergedModel) {
  Recipe("adapter/outputSingleShape=1\n");
  Run({"a.txt"});
  ASSERT_EQ(gWritten, (std::vector<std::string>{"a.asm"}));
  EXPECT_EQ(DpgReadFile(dir / "out/a.asm"), "A");
}

}  // namespace dvconmerge_test
