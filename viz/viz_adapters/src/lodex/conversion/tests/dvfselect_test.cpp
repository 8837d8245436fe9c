// Recipes to output selections: which writers a conversion registers, in
// which order, with which flags and shape extension.
#include "viz/viz_adapters/src/lodex/conversion/dvfselect.h"

#include <string>
#include <utility>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"

namespace dvfselect_test {

// One distinct writer per kind, so that a register shows which kinds were
// selected.
template <int K>
int AssemblyOf(dvfFile*) { return 1; }
// Each value of K instantiates a separate function with its own address, which is what lets a
// pointer in a register be turned back into its kind. The bodies are never run by these tests.
template <int K>
int ShapeOf(dvfFile*, dvfAssembly*) { return 0; }

// Registers one writer for each kind in the pack, in order, through a fold over the comma
// operator. Both branches are compiled for each K but only the one matching the kind runs; the
// casts to void give the two branches one type.
template <int... K>
void RegisterAll(std::integer_sequence<int, K...>) {
  ((dvfWriterIsAssembly(K) ? (void)dvfWriterRegisterAssembly(K, AssemblyOf<K>)
                           : (void)dvfWriterRegisterShape(K, ShapeOf<K>)),
   ...);
}

// Turns the registered function pointers back into kind numbers, keeping their order. The lookup
// goes through the global registry, so it has to happen before TearDown empties it.
std::vector<int> AssemblyKinds(const dvfFile* f) {
  std::vector<int> kinds;
  for (int i = 0; i < f->assemblyWriterCount; ++i) kinds.push_back(dvfWriterKindOfAssembly(f->assemblyWriters[i]));
  return kinds;
}
std::vector<int> ShapeKinds(const dvfFile* f) {
  std::vector<int> kinds;
  for (int i = 0; i < f->shapeWriterCount; ++i) kinds.push_back(dvfWriterKindOfShape(f->shapeWriters[i]));
  return kinds;
}

// Fixture whose registry holds a writer for each kind, so that what a conversion ends up with
// depends on its recipe keys and not on which writers happen to be present.
class Selection : public DvfTest {
 protected:
  TS_TempDir dir{"dvfselect"};
  void SetUp() override { RegisterAll(std::make_integer_sequence<int, DVF_WRITER_KINDS>()); }
  void TearDown() override { dvfWriterRegistryClear(); }
  // Builds a conversion from the keys and runs the selection on it; the caller frees the result
  // with dvfFileFree. The check is an EXPECT because an ASSERT returns without a value and cannot
  // be used in a function that returns one.
  dvfFile* Select(DvfKeys keys) {
    dvfFile* f = DvfTestConversion(keys, "top");
    f->outputFolder = dpgStrdup(dir.c_str());
    EXPECT_EQ(dvfFileSelectOutputs(f), 0);
    return f;
  }
};

TEST_F(Selection, RecipeKeysChooseWritersInSlotOrder) {
  struct Case {
    const char* what;
    DvfKeys keys;
    // Compared as ordered lists, since the order of registration is part of the expectation: HN
    // View writers come first, then those of Pellmark or Corvale. outputCorvale "1" adds GBF alone
    // to the shapes, while "3" adds PS to the assemblies and both BGF and GBF to the shapes.
    std::vector<int> assembly, shape;
    // Becomes ".hng" only in the cases with outputHNView 2000 and shape output; it is ".ol" in the
    // others, even where no shape writer is selected.
    const char* extension;
  } cases[] = {
      {"defaults with assembly and shape output",
       {{"outputAssembly", "1"}, {"outputShape", "1"}},
       {DVF_WRITER_ED_V3A}, {DVF_WRITER_OL_V8}, ".ol"},
      {"HNG shapes", {{"outputAssembly", "1"}, {"outputShape", "1"}, {"outputHNView", "2000"}},
       {DVF_WRITER_ED_V3A}, {DVF_WRITER_HNG_V1}, ".hng"},
      {"VDI after the HN assembly writer",
       {{"outputAssembly", "1"}, {"outputHNView", "650"}, {"outputPellmark", "650"}},
       {DVF_WRITER_ED_V1, DVF_WRITER_VDI_V3}, {}, ".ol"},
      {"GBF after the HN shape writer", {{"outputShape", "1"}, {"outputCorvale", "1"}},
       {}, {DVF_WRITER_OL_V8, DVF_WRITER_GBF}, ".ol"},
      {"every selection", {{"outputAssembly", "1"}, {"outputShape", "1"}, {"outputHNView", "905"},
                           {"outputPellmark", "700"}, {"outputCorvale", "3"}},
       {DVF_WRITER_ED_V2, DVF_WRITER_VDI_V4, DVF_WRITER_PS}, {DVF_WRITER_OL_V7B, DVF_WRITER_BGF, DVF_WRITER_GBF}, ".ol"},
      {"nothing without outputAssembly and outputShape", {}, {}, {}, ".ol"},
      {"drawings from shapes", {{"outputShape", "1"}, {"outputDrawing", "1"}, {"generateDrawingFromShape", "1"},
                                {"outputHNView", "2000"}},
       {}, {DVF_WRITER_HNG_V1, DVF_WRITER_HPGL_DRAWING}, ".hng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dvfFile* f = Select(c.keys);
    EXPECT_EQ(AssemblyKinds(f), c.assembly);
    EXPECT_EQ(ShapeKinds(f), c.shape);
    EXPECT_STREQ(f->shapeExtension, c.extension);
    dvfFileFree(f);
  }
}

TEST_F(Selection, VersionBoundaries) {
  struct Case {
    // The values sit on both sides of each boundary. Assembly and shape formats change at
    // different places: at 1000 the shapes move to OL_V8 while the assemblies stay at ED_V2A until
    // 1010. 2000 is an exact match for HNG, not a threshold, as 2001 gives OL_V8 again. Zero and
    // negative values select nothing, shown as -1.
    int value, assembly, shape;
  } cases[] = {
      {1, DVF_WRITER_ED_V1, DVF_WRITER_OL_V4},       {599, DVF_WRITER_ED_V1, DVF_WRITER_OL_V4},
      {600, DVF_WRITER_ED_V1, DVF_WRITER_OL_V6},     {620, DVF_WRITER_ED_V1, DVF_WRITER_OL_V6},
      {621, DVF_WRITER_ED_V1, DVF_WRITER_OL_V7},     {699, DVF_WRITER_ED_V1, DVF_WRITER_OL_V7},
      {700, DVF_WRITER_ED_V1A, DVF_WRITER_OL_V7A},   {799, DVF_WRITER_ED_V1A, DVF_WRITER_OL_V7A},
      {800, DVF_WRITER_ED_V1A, DVF_WRITER_OL_V7B},   {899, DVF_WRITER_ED_V1A, DVF_WRITER_OL_V7B},
      {900, DVF_WRITER_ED_V2, DVF_WRITER_OL_V7B},    {909, DVF_WRITER_ED_V2, DVF_WRITER_OL_V7B},
      {910, DVF_WRITER_ED_V2A, DVF_WRITER_OL_V7B},   {999, DVF_WRITER_ED_V2A, DVF_WRITER_OL_V7B},
      {1000, DVF_WRITER_ED_V2A, DVF_WRITER_OL_V8},   {1009, DVF_WRITER_ED_V2A, DVF_WRITER_OL_V8},
      {1010, DVF_WRITER_ED_V3, DVF_WRITER_OL_V8},    {1099, DVF_WRITER_ED_V3, DVF_WRITER_OL_V8},
      {1100, DVF_WRITER_ED_V3A, DVF_WRITER_OL_V8},   {2000, DVF_WRITER_ED_V3A, DVF_WRITER_HNG_V1},
      {2001, DVF_WRITER_ED_V3A, DVF_WRITER_OL_V8},   {0, -1, -1},
      {-5, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dvfSelectHnAssemblyKind(c.value), c.assembly) << c.value;
    EXPECT_EQ(dvfSelectHnShapeKind(c.value), c.shape) << c.value;
  }
  EXPECT_EQ(dvfSelectPellmarkAssemblyKind(699), DVF_WRITER_VDI_V3);
  EXPECT_EQ(dvfSelectPellmarkAssemblyKind(700), DVF_WRITER_VDI_V4);
}

TEST_F(Selection, FlagsFromKeysAndDefaults) {
  // With no keys set, the result is the defaults alone: 0x803C0. The whole word is compared, so a
  // new flag that is on by default has to be added here.
  dvfFile* f = Select({});
  // outputTessellation, outputTextAsLines, outputHNDatumLayer,
  // outputDatumPlaneFace and outputSolid default to on.
  EXPECT_EQ(f->outputFlags, 0x40u | 0x80u | 0x100u | 0x200u | 0x80000u);
  dvfFileFree(f);
  f = Select({{"outputSolid", "0"}, {"outputTessellation", "0"}, {"outputAsciiED", "1"}, {"outputSided", "2"},
              {"outputAnnotScreen", "5"}, {"outputDrawing", "1"}});
  // Switching solid and tessellation off removes 0x40 and 0x80000, the other three defaults stay,
  // and the four keys switched on add 0x4, 0x400, 0x10000 and 0x80000000: 0x80010784 together.
  EXPECT_EQ(f->outputFlags, 0x4u | 0x80u | 0x100u | 0x200u | 0x400u | 0x10000u | 0x80000000u);
  dvfFileFree(f);
  f = Select({{"outputSided", "1"}});
  EXPECT_TRUE(f->outputFlags & kDvfOutputSidedSolid);
  dvfFileFree(f);
}

TEST_F(Selection, NoSelectionIsAnErrorButTheConversionGoesOn) {
  // A version of 0 maps to no kind, and neither Pellmark nor Corvale is asked for, so both
  // registers stay empty although assembly and shape output are on. Select itself still expects a
  // result of 0.
  dvfFile* f = Select({{"outputHNView", "0"}, {"outputAssembly", "1"}, {"outputShape", "1"}});
  EXPECT_EQ(f->assemblyWriterCount + f->shapeWriterCount, 0);
  EXPECT_NE(console.Console().find("Error:11232"), std::string::npos);
  dvfFileFree(f);
}

TEST_F(Selection, AFormatWithoutAWriterIsLeftOutWithAWarning) {
  // Registering null takes away the writer SetUp put there. OL_V8 is the shape format chosen when
  // outputHNView is not given, so the selection below runs into the gap and goes on to GBF.
  dvfWriterRegisterShape(DVF_WRITER_OL_V8, nullptr);
  dvfFile* f = Select({{"outputShape", "1"}, {"outputCorvale", "1"}});
  EXPECT_EQ(ShapeKinds(f), std::vector<int>{DVF_WRITER_GBF});
  EXPECT_NE(console.Console().find("No writer of ol v8 shape files"), std::string::npos);
  dvfFileFree(f);
}

TEST_F(Selection, TypeFoldersAreMadeBelowTheOutputFolder) {
  dvfFile* f = DvfTestConversion({{"outputPellmark", "1"}, {"outputCorvale", "1"}}, "top");
  // "out" does not exist yet, so the selection has to make the output folder as well as the
  // folders of each type below it.
  f->outputFolder = dpgStrdup((dir / "out").c_str());
  f->outputSubfolder = dpgStrdup("sub");
  f->typeFolders = 1;
  ASSERT_EQ(dvfFileSelectOutputs(f), 0);
  for (const char* folder : {"olfiles/sub", "vdifiles", "geometry/sub", "material/sub", "texture/sub", "corvale/sub"})
    EXPECT_TRUE(dpgFileExists((dir / "out/" + folder).c_str())) << folder;
  dvfFileFree(f);
  // A folder that cannot be made fails the selection.
  ASSERT_TRUE(DpgWriteFile(dir / "file", "x"));
  // The output folder is now a regular file, so no "sub" can be made below it. The selection is
  // called directly because Select would report the expected -1 as a failure.
  f = DvfTestConversion({}, "top");
  f->outputFolder = dpgStrdup((dir / "file").c_str());
  f->outputSubfolder = dpgStrdup("sub");
  EXPECT_EQ(dvfFileSelectOutputs(f), -1);
  dvfFileFree(f);
}

}  // namespace dvfselect_test
