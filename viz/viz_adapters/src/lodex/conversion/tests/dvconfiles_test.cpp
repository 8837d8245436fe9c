// The adapter's per-file steps: a tree of files converted depth first,
// each referenced file after its parent's load and before its parent's
// finish, a failed file completing its command as failed.
#include "viz/viz_adapters/src/lodex/conversion/dvconfiles.h"

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwrite.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace dvconfiles_test {

std::vector<std::string> gWritten;

// Writes "<output name>.asm" holding the root's name.
int WriteAssembly(dvfFile* conversion) {
  char* path = dvfFileAssemblyOutputPath(conversion, "asm");
  const std::string text = conversion->root->name ? conversion->root->name : "";
  const int saved = dvfOutputSave(conversion, path, text.data(), text.size());
  gWritten.push_back(dpgFileNameStripDirectory(path));
  free(path);
  return saved == 0 ? 1 : 0;
}

// Fails every shape it is given.
int FailShape(dvfFile*, dvfAssembly* node) {
  gWritten.push_back(std::string("shape of ") + (node->name ? node->name : ""));
  return -1;
}

// A source file is "name" and the names of the files it refers to, one a
// line; "fail" as its name makes the read fail, a name starting with '+'
// gives the root a shape (written as it is, unprepared).
bool ReadList(dvfFile* conversion) {
  const std::vector<std::string> lines = DvfLines(DpgReadFile(conversion->source->path));
  if (lines.empty() || lines[0] == "fail") return false;
  dvfAssemblySetName(conversion->root, lines[0].c_str());
  if (lines[0][0] == '+') {
    dvfAssemblyCreateShape(conversion->root);
    conversion->outputFlags2 |= kDvfOutNoPreparation;
  }
  for (size_t i = 1; i < lines.size(); ++i)
    dvfFileGetCreateSource(conversion, DVF_SOURCE_ASKED, lines[i].c_str(), nullptr, nullptr, nullptr, nullptr);
  return true;
}

class AdapterFiles : public DvfTest {
 protected:
  TS_TempDir dir{"dvconfiles"};
  void SetUp() override {
    gWritten.clear();
    dpgSetProgramName("filetest");
    setenv("HNVIEW_FILETEST_RECIPE", dir.c_str(), 1);
    ASSERT_TRUE(DpgWriteFile(dir / "filetest.hnr", "file=filetest-hnr\nver=5\nadapter/outPath=" + (dir / "out") +
                                                        "\nadapter/outputAssembly=1\nadapter/outputHNView=2000\n"
                                                        "adapter/outputLink=1\nadapter/rmext/r0=[.]txt\n"));
    dvfWriterRegisterAssembly(DVF_WRITER_ED_V3A, WriteAssembly);
  }
  void TearDown() override {
    unsetenv("HNVIEW_FILETEST_RECIPE");
    dvfWriterRegistryClear();
    dvconFileTreeClear();
    dvconSetOutputFile(nullptr);
  }
  std::string File(const char* name, const std::string& text) {
    EXPECT_TRUE(DpgWriteFile(dir / name, text));
    return dir / name;
  }
};

TEST_F(AdapterFiles, ReferencedFilesAreConvertedBeforeTheirParentFinishes) {
  std::string a = File("a.txt", "A\nb.txt\nmissing.txt"), c = File("c.txt", "C");
  File("b.txt", "B\nd.txt");
  File("d.txt", "D");
  char* files[] = {a.data(), c.data()};
  ASSERT_EQ(dvconChildInitFiles(2, files), 0);
  EXPECT_EQ(dvconRunJob(ReadList), 0);
  EXPECT_EQ(gWritten, (std::vector<std::string>{"d.asm", "b.asm", "a.asm", "c.asm"}));
  for (const char* name : {"a", "b", "c", "d"})
    EXPECT_EQ(DpgReadFile(dir / "out/" + name + ".asm"), std::string(1, char(name[0] - 'a' + 'A'))) << name;
  EXPECT_NE(console.Console().find("Failed to find Dependency file [missing.txt]"), std::string::npos);
  EXPECT_EQ(dvconFileTreeRoot()->child, nullptr);  // every finished file is gone from the tree
}

TEST_F(AdapterFiles, AFailedFileEndsItsBranchAndTheJobGoesOn) {
  std::string a = File("a.txt", "A\nbad.txt"), c = File("c.txt", "C"), x = File("x.txt", "fail");
  File("bad.txt", "fail");
  char* files[] = {x.data(), a.data(), c.data()};
  ASSERT_EQ(dvconChildInitFiles(3, files), 0);
  // The top-level failure counts; a referenced file that cannot be read
  // leaves its parent converting.
  EXPECT_EQ(dvconRunJob(ReadList), 2);
  EXPECT_EQ(gWritten, (std::vector<std::string>{"a.asm", "c.asm"}));
}

// A file whose shape cannot be written is a failed file: its assembly is
// not written, its command completes as failed, and the job goes on.
TEST_F(AdapterFiles, AShapeThatCannotBeWrittenFailsItsFile) {
  ASSERT_TRUE(DpgWriteFile(dir / "filetest.hnr", "file=filetest-hnr\nver=5\nadapter/outPath=" + (dir / "out") +
                                                      "\nadapter/outputAssembly=1\nadapter/outputShape=1\n"
                                                      "adapter/outputHNView=2000\nadapter/rmext/r0=[.]txt\n"));
  dvfWriterRegisterShape(DVF_WRITER_HNG_V1, FailShape);
  std::string x = File("x.txt", "+X"), c = File("c.txt", "C");
  char* files[] = {x.data(), c.data()};
  ASSERT_EQ(dvconChildInitFiles(2, files), 0);
  EXPECT_EQ(dvconRunJob(ReadList), 1);
  EXPECT_EQ(gWritten, (std::vector<std::string>{"shape of +X", "c.asm"}));
  EXPECT_NE(console.Console().find("Error:11237"), std::string::npos) << console.Console();
}

// Writes "<name>.shp" below the output folder and, for a name holding
// '!', replaces "shared.shp" too, then fails: a writer that failed after
// writing part of what it writes.
int WriteThenFailShape(dvfFile* conversion, dvfAssembly* node) {
  const std::string name = node->name ? node->name : "";
  const std::string root = dvfOutputRoot(conversion);
  dvfOutputSave(conversion, (root + "/" + name + ".shp").c_str(), "s", 1);
  if (name.find('!') == std::string::npos) return 0;
  dvfOutputSave(conversion, (root + "/shared.shp").c_str(), "x", 1);
  return -1;
}

// A failed file takes back the files it made before it failed; the files
// of the other files of the job stay, and so does a file it replaced.
TEST_F(AdapterFiles, AFailedFileTakesBackWhatItWrote) {
  ASSERT_TRUE(DpgWriteFile(dir / "filetest.hnr", "file=filetest-hnr\nver=5\nadapter/outPath=" + (dir / "out") +
                                                      "\nadapter/outputAssembly=1\nadapter/outputShape=1\n"
                                                      "adapter/outputHNView=2000\nadapter/rmext/r0=[.]txt\n"));
  dvfWriterRegisterShape(DVF_WRITER_HNG_V1, WriteThenFailShape);
  std::filesystem::create_directories(dir / "out");
  ASSERT_TRUE(DpgWriteFile(dir / "out/shared.shp", "old"));
  std::string c = File("c.txt", "+C"), x = File("x.txt", "+X!");
  char* files[] = {c.data(), x.data()};
  ASSERT_EQ(dvconChildInitFiles(2, files), 0);
  EXPECT_EQ(dvconRunJob(ReadList), 1);
  EXPECT_EQ(DpgReadFile(dir / "out/+C.shp"), "s");
  EXPECT_EQ(DpgReadFile(dir / "out/c.asm"), "+C");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/+X!.shp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/x.asm"));
  EXPECT_EQ(DpgReadFile(dir / "out/shared.shp"), "x");
}

// Failed for its shape, a file goes the way of any failed file: its source
// output folder is removed when the recipe asks for that on failure only.
TEST_F(AdapterFiles, AFileFailedForItsShapeLosesItsSourceOutput) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the shape fails" : "the shape is written");
    dvfFile* f = DvfTestConversion({{"sourceOutputPath", "kept"}, {"sourceOutputRemove", "2"}});
    const std::string folder = dir / (fails ? "failed" : "written");
    std::filesystem::create_directories(folder + "/parts");
    f->sourceOutputPath = dpgStrdup(folder.c_str());
    f->outputFlags2 |= kDvfOutNoPreparation;
    dvfAssemblyCreateShape(f->root);
    if (fails) dvfFileAddShapeWriter(f, FailShape);
    EXPECT_EQ(dvconChildFileFinish(1, f), fails ? -1 : 0);
    EXPECT_EQ(std::filesystem::exists(folder), !fails);
  }
}

TEST_F(AdapterFiles, ASourceThatCannotBeFoundIsAFailedFile) {
  char name[] = "nowhere.txt";
  char* files[] = {name};
  ASSERT_EQ(dvconChildInitFiles(1, files), 0);
  EXPECT_EQ(dvconRunJob(ReadList), 1);
  EXPECT_TRUE(gWritten.empty());
  EXPECT_NE(console.Console().find("Error:11095"), std::string::npos);
}

}  // namespace dvconfiles_test
