// A conversion set up from its job: the recipe's geometric settings, skip
// and error lists, the own source and output names, and the jobs that
// cannot be set up.
#include "viz/viz_adapters/src/lodex/conversion/dvfconvert.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfcopy.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvflod.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"

namespace dvfconvert_test {

int AnyShape(dvfFile*, dvfAssembly*) { return 0; }

class Init : public DvfTest {
 protected:
  TS_TempDir dir{"dvfconvert"};
  void SetUp() override {
    dpgSetProgramName("convtest");
    setenv("HNVIEW_CONVTEST_RECIPE", dir.c_str(), 1);
    ASSERT_TRUE(DpgWriteFile(dir / "wheel.prt", "solid"));
    dvfWriterRegisterShape(DVF_WRITER_OL_V8, AnyShape);
    dvconSetOutputFile(nullptr);
  }
  void TearDown() override {
    unsetenv("HNVIEW_CONVTEST_RECIPE");
    dvfWriterRegistryClear();
    dvfResetTessellation();
    dvconSetOutputFile(nullptr);
  }
  // Writes the program's recipe: its identity, outPath and `lines`.
  void Recipe(const std::string& lines) {
    ASSERT_TRUE(DpgWriteFile(dir / "convtest.hnr", "file=convtest-hnr\nver=5\nadapter/outPath=" + (dir / "out") +
                                                       "\nadapter/outputShape=1\n" + lines));
  }
  dvfFile* Open(const char* output = nullptr) {
    const std::string source = dir / "wheel.prt";
    dvfJobTexts job{};
    job.source = source.c_str();
    job.outputName = output;
    return dvfFileInit(job);
  }
};

TEST_F(Init, SkipLists) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, int>> pairs;
  } cases[] = {
      {"3,5-7", {{3, 3}, {5, 7}}}, {" 12 ;4-4 x9", {{12, 12}, {4, 4}, {9, 9}}}, {"", {}}, {"-5", {{5, 5}}},
  };
  for (const Case& c : cases) {
    int32_t(*pairs)[2] = nullptr;
    const int n = dvfFileParseSkipList(c.text, &pairs);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < n; ++i) got.emplace_back(pairs[i][0], pairs[i][1]);
    free(pairs);
    EXPECT_EQ(got, c.pairs) << c.text;
  }
  Recipe("adapter/skip=3,5-7\n");
  dvfFile* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->skipCount, 2);
  EXPECT_TRUE(dvfFileSkips(f, 6));
  EXPECT_FALSE(dvfFileSkips(f, 4));
  dvfFileFree(f);
  Recipe("adapter/!skip=4\n");
  f = Open();
  EXPECT_TRUE(f->skipExclusive);
  EXPECT_TRUE(dvfFileSkips(f, 6));
  EXPECT_FALSE(dvfFileSkips(f, 4));
  dvfFileFree(f);
}

TEST_F(Init, ToleranceUnitAndAxis) {
  Recipe("adapter/dglTolMin=0.1\nadapter/dglTolMax=0.3\nadapter/rot=2\nadapter/funit=mm\nadapter/scale=2\n"
         "adapter/chordHeight=0.5\nadapter/edgeAngle=90\n");
  dvfFile* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->tolerance.flags, 0x2u | 0x4u | 0x10u);
  EXPECT_NEAR(dvfTessellation.tolerance, 0.2 * 0.001, 1e-12);  // set in metres
  EXPECT_NEAR(dvfTessellation.maxChordHeight, 0.5 * 0.2, 1e-12);
  EXPECT_NEAR(f->edgeAngle, M_PI / 2, 1e-12);
  EXPECT_EQ(f->axisMode, 2);
  EXPECT_DOUBLE_EQ(f->lengthFactor, 0.002);
  EXPECT_EQ(f->unitFlags, kDvfUnitScale);
  dvfFileFree(f);
  // Neither minimum nor maximum: relative to the size; a percentage too.
  Recipe("adapter/dglTolMin=0.1\nadapter/dglTolPerc=2\n");
  f = Open();
  EXPECT_EQ(f->tolerance.flags, 0x1u | 0x2u);
  EXPECT_DOUBLE_EQ(f->tolerance.percent, 2.0);
  dvfFileFree(f);
  Recipe("");
  f = Open();
  EXPECT_EQ(f->tolerance.flags, 0x1u);
  EXPECT_EQ(f->unitFlags, 0x1);  // no unit given
  EXPECT_DOUBLE_EQ(f->lengthFactor, 1.0);
  dvfFileFree(f);
}

// The recipe's key names a set below the registry node of the same name;
// a recipe naming neither set, or a set that is not there, asks for none.
TEST_F(Init, LevelOfDetailSettingsComeFromTheSetsTheRecipeNames) {
  struct Case {
    const char* lines;
    bool made, prepOn, levelsOn;
    int levels;
  } cases[] = {
      {"", false, false, false, 0},
      {"adapter/lod=\nlod/few/lodNo=2\n", false, false, false, 0},
      {"adapter/lod=many\nlod/few/lodNo=2\n", false, false, false, 0},
      {"adapter/lod=few\nlod/few/lodNo=2\nlod/few/lodType1=1\n", true, false, true, 2},
      {"adapter/prep=clean\nprep/clean/weld=0\n", true, true, false, 0},
      {"adapter/prep=clean\nprep/clean/weld=0\nadapter/lod=few\nlod/few/maxLPF=3\n", true, true, true, 6},
  };
  for (const Case& c : cases) {
    Recipe(c.lines);
    dvfFile* f = Open();
    ASSERT_NE(f, nullptr) << c.lines;
    ASSERT_EQ(f->lod != nullptr, c.made) << c.lines;
    if (f->lod) {
      EXPECT_EQ(f->lod->prepOn, c.prepOn) << c.lines;
      EXPECT_EQ(f->lod->levelsOn, c.levelsOn) << c.lines;
      EXPECT_EQ(f->lod->levelCount, c.levels) << c.lines;
    }
    dvfFileFree(f);
  }
  Recipe("adapter/lod=few\nlod/few/lodNo=2\nlod/few/lodType1=1\n");
  dvfFile* f = Open();
  ASSERT_NE(f->lod, nullptr);
  EXPECT_EQ(f->lod->specs[1].kind, DVF_LOD_COPY);
  // A clone shares the settings, so statistics add up over both, and they
  // outlive whichever conversion is freed first.
  dvfFile* c = dvfFileClone(f);
  EXPECT_EQ(c->lod, f->lod);
  dvfFileFree(f);
  EXPECT_EQ(c->lod->specs[1].kind, DVF_LOD_COPY);
  dvfFileFree(c);
}

TEST_F(Init, TheOwnSourceNamesTheOutput) {
  Recipe("adapter/rmext/r0=[.]prt\nadapter/outPathAddOutName=1\n");
  dvfFile* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->source->path), dir / "wheel.prt");
  EXPECT_STREQ(f->name, "wheel");
  EXPECT_EQ(std::string(f->source->outputName), dir / "out/wheel/wheel");
  EXPECT_STREQ(f->root->source.path, f->source->path);
  EXPECT_TRUE(dpgFileExists((dir / "out/wheel").c_str()));  // made by the selection
  EXPECT_EQ(f->shapeWriterCount, 1);
  // The job announces its output: the name with the first writer's extension.
  EXPECT_EQ(std::string(dvconAdapter.outputFile ? dvconAdapter.outputFile : ""), dir / "out/wheel/wheel.ol");
  dvfFileFree(f);
  dvconSetOutputFile(nullptr);
  // An output name given with the job names the conversion.
  f = Open("rim");
  EXPECT_EQ(std::string(f->source->outputName), dir / "out/rim/rim");
  dvfFileFree(f);
}

TEST_F(Init, FileNameFixDatumLayersAndPrecision) {
  Recipe("adapter/fileNameFix=/_ :-\nadapter/hideDatumAnnotation=1\nadapter/outputDoublePrecision=1\n");
  dvfFile* f = Open();
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->fixTable, "/_:-");
  EXPECT_EQ(f->layerCount, 16);
  EXPECT_STREQ(f->layers[0], "hnDatumAnnotation");
  EXPECT_STREQ(f->layers[15], "hnDatumNote");
  EXPECT_EQ(f->outputFlags2 & 0x100u, 0x100u);
  dvfFileFree(f);
  Recipe("adapter/outputHNDatumLayer=0\n");
  f = Open();
  EXPECT_EQ(f->layerCount, 0);
  dvfFileFree(f);
}

// The recipe's error lists decide which errors fail the job and which end
// or restart the adapter, by the adapter's mode; alone, the adapter takes
// the pace of its console spinner from the recipe too.
TEST_F(Init, ErrorListsAndPaceFromTheRecipe) {
  Recipe("adapter/failErrorList=11095, 2000;x13001\nadapter/abortErrorList=1001\n"
         "adapter/batchAbortErrorList=2000 13005\nadapter/timeoutShort=3\nadapter/timeoutLong=7\n");
  struct Case {
    int mode, serverKind;
    std::vector<int> abort;
    int action;
  } cases[] = {{0, 0, {2000, 13005}, 1}, {1, 0, {}, 0}, {3, 1, {1001}, 2}, {3, 2, {1001}, 1}};
  dpgFailListAdd(77);  // emptied by every conversion's set-up
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.serverKind);
    dvconAdapter.mode = c.mode;
    dvconAdapter.serverKind = c.serverKind;
    dvconAdapter.timeoutShort = dvconAdapter.timeoutLong = -1;
    dvfFile* f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dvconAdapter.timeoutShort, c.mode == 0 ? 3 : -1);
    EXPECT_EQ(dvconAdapter.timeoutLong, c.mode == 0 ? 7 : -1);
    EXPECT_EQ(std::vector<int>(dpgMessages.failList, dpgMessages.failList + dpgMessages.failCount),
              (std::vector<int>{11095, 2000, 13001}));
    EXPECT_EQ(std::vector<int>(dpgMessages.abortList, dpgMessages.abortList + dpgMessages.abortCount), c.abort);
    EXPECT_EQ(dpgMessages.abortAction, c.action);
    dvfFileFree(f);
  }
  // A listed error fails the job and, listed for abort too, ends the adapter.
  dvconAdapter.mode = 0;
  dvconAdapter.serverKind = 0;
  dvfFileFree(Open());
  dpgMessages.jobFailed = dpgMessages.pendingAction = 0;
  dpgError(13005, 9, "not listed for failing\n");
  EXPECT_EQ(dpgMessages.jobFailed, 0);
  EXPECT_EQ(dpgMessages.pendingAction, 1);
  dpgError(2000, 9, "listed in both\n");
  EXPECT_EQ(dpgMessages.jobFailed, 1);
  EXPECT_NE(console.Console().find("configured to fail the current job and exit"), std::string::npos);
  dpgMessages.jobFailed = dpgMessages.pendingAction = 0;
  dpgFailListAdd(-1);
  dpgAbortListAdd(-1);
  dvconAdapter.timeoutShort = dvconAdapter.timeoutLong = dvconAdapter.timeoutCurrent = 0;
}

TEST_F(Init, JobsThatCannotBeSetUp) {
  Recipe("adapter/fileNameFix=/_:\n");
  EXPECT_EQ(Open(), nullptr);
  EXPECT_NE(console.Console().find("Error:11097: Invalid recipe File Name Fix setting [/_:]"), std::string::npos);
  Recipe("");
  dvfJobTexts job{};
  job.source = "no-such-file.prt";
  EXPECT_EQ(dvfFileInit(job), nullptr);
  EXPECT_NE(console.Console().find("Error:11095: Failed to find source file [no-such-file.prt]"), std::string::npos);
  EXPECT_EQ(dvfFileInit(dvfJobTexts{}), nullptr);
  EXPECT_NE(console.Console().find("Error:11096"), std::string::npos);
  // An output folder that cannot be made.
  ASSERT_TRUE(DpgWriteFile(dir / "out", "a file"));
  dvfFile* f = Open();
  EXPECT_EQ(f, nullptr);
  dvfFileFree(f);
  unlink((dir / "out").c_str());
  // A missing recipe.
  unsetenv("HNVIEW_CONVTEST_RECIPE");
  setenv("HNVIEW_CONVTEST_RECIPE", (dir / "none").c_str(), 1);
  EXPECT_EQ(Open(), nullptr);
  EXPECT_NE(console.Console().find("Error:10001"), std::string::npos);
}

}  // namespace dvfconvert_test
