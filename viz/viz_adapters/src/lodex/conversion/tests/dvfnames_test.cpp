// Output names and folders, and the conversion's source records.
#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"

#include <cstdlib>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"

namespace dvfnames_test {

using Names = DvfTest;

// Each row turns name elements on or off through recipe keys and gives the assembly name expected
// for one source path. The output name element is on unless edNameAddOutName is "0"; in the rows
// with a folder, that key also decides whether '_' or '/' follows the folder.
TEST_F(Names, AssemblyNamesFromTheSource) {
  struct Case {
    const char* what;
    // An initializer_list does not own its pairs; the arrays behind these live as long as the
    // cases table, so the loop can still read them.
    DvfKeys keys;
    const char* part;
    const char* form;
    const char* expected;
  } cases[] = {
      {"defaults: the file name without its removable extension", {}, nullptr, nullptr, "wheel"},
      {"source folder joined by '_' with the output name",
       {{"edNameAddSource", "1"}}, nullptr, nullptr, "parts/sub_wheel"},
      {"source folder as a folder without it",
       {{"edNameAddSource", "1"}, {"edNameAddOutName", "0"}}, nullptr, nullptr, "parts/sub/wheel"},
      {"part and form", {{"edNameAddPartName", "1"}, {"edNameAddFormName", "1"}}, "p1.prt", "f1", "wheel_p1_f1"},
      {"part asked without a part name gives the file name",
       {{"edNameAddOutName", "0"}, {"edNameAddPartName", "1"}}, nullptr, nullptr, "wheel"},
      {"holder folder", {{"edNameAddSingleSource", "1"}}, nullptr, nullptr, "sub_wheel"},
      {"holder folder as a folder", {{"edNameAddSingleSource", "1"}, {"edNameAddOutName", "0"}}, nullptr, nullptr,
       "sub/wheel"},
      {"no element: the conversion's name", {{"edNameAddOutName", "0"}}, nullptr, nullptr, "top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dvfFile* f = DvfTestConversion(c.keys, "top");
    // The pattern takes ".prt" off the file name, which is why the rows expect "wheel" and, for
    // the part "p1.prt", "p1".
    drcpNodeSetPathValue(f->recipe->adapter, "rmext/r0", "[.]prt");
    // The source root is cut from the front of the path: "/data/parts/sub/wheel.prt" leaves the
    // folder "parts/sub". The holder folder is just the last piece of it, "sub".
    drcpNodeSetPathValue(f->recipe->adapter, "srcPath/0", "/data");
    EXPECT_EQ(DvfTake(dvfFileBuildEdName(f, "/data/parts/sub/wheel.prt", c.part, c.form, nullptr, nullptr)),
              c.expected);
    dvfFileFree(f);
  }
  // With no element chosen and no conversion name to fall back on, the name becomes "unnamed". A
  // name passed in by the caller wins over all of this and keeps its extension.
  dvfFile* f = DvfTestConversion({{"edNameAddOutName", "0"}});
  EXPECT_EQ(DvfTake(dvfFileBuildEdName(f, "/x/wheel.prt", nullptr, nullptr, nullptr, nullptr)), "unnamed");
  EXPECT_EQ(DvfTake(dvfFileBuildEdName(f, "/x/wheel.prt", nullptr, nullptr, "given.hns", nullptr)), "given.hns");
  dvfFileFree(f);
}

TEST_F(Names, ShapeAndNumberedNamesCount) {
  // Every call that builds a shape name advances the count held by the conversion, so the order of
  // these calls matters. The first name carries no number, the second carries 2.
  dvfFile* f = DvfTestConversion({}, "top");
  dvfAssembly* node = dvfAssemblyCreate();
  dvfAssemblySetName(node, "bolt");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, "ol")), "top.ol");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, "ol")), "top_2.ol");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, nullptr)), "top_3.???");
  // Numbered names do not share the shape count: after three shapes the first "plt" is still plain
  // "top.plt".
  EXPECT_EQ(DvfTake(dvfFileBuildNumberedName(f, 1, "plt")), "top.plt");
  EXPECT_EQ(DvfTake(dvfFileBuildNumberedName(f, 1, "plt")), "top_2.plt");
  EXPECT_EQ(DvfTake(dvfFileBuildNumberedName(f, 0, "hna")), "top.hna");
  dvfFileFree(f);

  // Setting olNameNoCounter1 to "0" makes even the first shape show its number, so the result ends
  // in "_1". The assembly's own name, "bolt", stands between the output name and the counter.
  f = DvfTestConversion({{"olNameAddAsmName", "1"}, {"olNameNoCounter1", "0"}}, "top");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, "hng")), "top_bolt_1.hng");
  dvfFileFree(f);
  // With the output name and the counter both off, only the assembly's name is left.
  f = DvfTestConversion({{"olNameAddAsmName", "1"}, {"olNameAddOutName", "0"}, {"olNameAddCounter", "0"}}, "top");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, "hng")), "bolt.hng");
  dvfFileFree(f);

  // The connection output puts each shape in a folder of its own.
  dvconAdapter.conversionMode = 2;
  // A fresh conversion starts counting again. Here the file name stays "_pd.ol" and the number
  // goes into the folder instead, from the second shape on.
  f = DvfTestConversion({}, "top");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, "ol")), "_pd.ol");
  EXPECT_EQ(DvfTake(dvfFileBuildShapeName(f, node, "ol")), "top_2/_pd.ol");
  // The mode is kept in the shared dvconAdapter and not in the conversion, so it is put back for
  // whatever runs afterwards.
  dvconAdapter.conversionMode = 0;
  dvfFileFree(f);
  // The node was never added to a conversion, so no dvfFileFree above released it.
  dvfAssemblyFree(node);
}

TEST_F(Names, OutputFolderFromTheRecipe) {
  // Declared before the table because the rows hold pointers into its path.
  TS_TempDir dir{"dvfnames"};
  struct Case {
    const char* what;
    DvfKeys keys;
    std::string expected;
  } cases[] = {
      {"outPath", {{"outPath", dir.c_str()}}, dir.path()},
      {"the source's folder", {{"outPathSetToSource", "1"}}, "/data/parts/sub"},
      {"outPath with the source's relative folder", {{"outPath", dir.c_str()}, {"outPathAddSource", "1"}},
       dir / "parts/sub"},
      {"outPath with the holder folder", {{"outPath", dir.c_str()}, {"outPathAddSingleSource", "1"}}, dir / "sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dvfFile* f = DvfTestConversion(c.keys, "top");
    // With "/data" as the source root, the relative folder is "parts/sub", while the holder folder
    // is "sub" alone.
    drcpNodeSetPathValue(f->recipe->adapter, "srcPath/0", "/data");
    char* folder = nullptr;
    // The folder comes back through the pointer as text the caller must free, which DvfTake does;
    // the return value 0 means success.
    EXPECT_EQ(dvfFileGetOutputPath(f, nullptr, "/data/parts/sub/wheel.prt", &folder, nullptr, nullptr), 0);
    EXPECT_EQ(DvfTake(folder), c.expected);
    dvfFileFree(f);
  }
}

TEST_F(Names, SubfoldersTypeFoldersAndTextures) {
  TS_TempDir dir{"dvfnames"};
  dvfFile* f = DvfTestConversion({{"outPathAddOutName", "1"}, {"outPathAddPellmark", "1"}}, "top");
  // The last argument selects the kind of output: 0 gives a subfolder named after the output, 1
  // the lettered folder of a repository. Type folders are used only for 0.
  EXPECT_EQ(DvfTake(dvfFileOutputSubfolder(dir.c_str(), f, "top", 0)), "top");
  EXPECT_TRUE(dvfFileUseTypeFolders(f, 0));
  EXPECT_FALSE(dvfFileUseTypeFolders(f, 1));
  // A repository gets a new lettered folder each time one is made.
  EXPECT_EQ(DvfTake(dvfFileOutputSubfolder(dir.c_str(), f, "top", 1)), "A.0");
  // An empty file is enough to make the name "A.0" count as taken, so the next call moves on to
  // "A.1".
  ASSERT_TRUE(DpgWriteFile(dir / "A.0", ""));
  EXPECT_EQ(DvfTake(dvfFileOutputSubfolder(dir.c_str(), f, "top", 1)), "A.1");
  dvfFileFree(f);
  // Only the file name is kept. A JPG keeps its extension as written, while a png name changes to
  // "tga".
  EXPECT_EQ(DvfTake(dvfTextureFileName("/t/wood.JPG")), "wood.JPG");
  EXPECT_EQ(DvfTake(dvfTextureFileName("/t/wood.png")), "wood.tga");
}

TEST_F(Names, SourceOutputPathExpandsVariables) {
  TS_TempDir dir{"dvfnames"};
  // The ${hnJobNumber} variable takes its value from here, so the path below ends in "3"; the
  // folder variable comes from the process environment.
  dvconAdapter.jobNumber = 3;
  setenv("DVF_TEST_FOLDER", dir.c_str(), 1);
  drcpRecipe* r = DvfTestRecipe({{"sourceOutputPath", "${DVF_TEST_FOLDER}/out/${hnJobNumber}"}});
  EXPECT_EQ(DvfTake(dvfFileSourceOutputPath(r)), dir / "out/3/");
  // Besides returning the path with a closing slash, the call has created the folder.
  EXPECT_TRUE(dpgFileExists((dir / "out/3").c_str()));
  // An unclosed variable gives a null result and a message, not a path with the text left in.
  drcpNodeSetPathValue(r->adapter, "sourceOutputPath", "out/${UNSET");
  EXPECT_EQ(dvfFileSourceOutputPath(r), nullptr);
  EXPECT_NE(console.Console().find("missing '}' in \"out/${UNSET\""), std::string::npos);
  drcpNodeSetPathValue(r->adapter, "sourceOutputPath", "out/${DVF_TEST_SURELY_UNSET}");
  // An unset variable fails in the same way; it is not replaced by empty text.
  EXPECT_EQ(dvfFileSourceOutputPath(r), nullptr);
  EXPECT_NE(console.Console().find("variable ${DVF_TEST_SURELY_UNSET}"), std::string::npos);
  // This recipe belongs to no conversion, so it is closed by itself.
  drcpRecipeClose(r);
  unsetenv("DVF_TEST_FOLDER");
  dvconAdapter.jobNumber = 0;
}

TEST_F(Names, SourcesAreFoundByKindAndName) {
  dvfFile* f = DvfTestConversion({}, "top");
  // Kind 5 then 3 (made when missing): one record, now of kind 3.
  dvfSource* a = dvfFileFindSource(f, DVF_SOURCE_DEPENDENCY, "/p/a.prt", nullptr, nullptr, nullptr, nullptr, true);
  dvfSource* b = dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/a.prt", nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->kind, DVF_SOURCE_CONVERTED);
  // Kind 6 then 3: two records and the warning, record kind first.
  dvfSource* c = dvfFileFindSource(f, DVF_SOURCE_AS_GIVEN, "/p/c.prt", nullptr, nullptr, nullptr, nullptr, true);
  dvfSource* d = dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/c.prt", nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_NE(c, d);
  EXPECT_NE(console.Console().find("Source [/p/c.prt] has incompatible types (6 3)"), std::string::npos);
  // Output names compare without an assembly extension, case kept.
  dvfSource* e = dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/e.prt", nullptr, nullptr, nullptr, "a/b", true);
  EXPECT_EQ(dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/e.prt", nullptr, nullptr, nullptr, "a/b.hns", false), e);
  // The last argument is false, so a failed search returns null and adds no record that could
  // disturb the checks after it.
  EXPECT_EQ(dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/e.prt", nullptr, nullptr, nullptr, "a/b.HNS", false),
            nullptr);
  // Part and form take part in the identity; missing texts equal each other.
  EXPECT_EQ(dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/a.prt", nullptr, "part", nullptr, nullptr, false), nullptr);
  // External references are found by path and output name only.
  dvfSource* x = dvfFileAddExternalReference(f, "/p/x.hns", "x");
  EXPECT_EQ(dvfFileAddExternalReference(f, "/p/x.hns", "x"), x);
  EXPECT_EQ(x->kind, DVF_SOURCE_EXTERNAL);
  // The external record has the same path and output name, yet a search for a converted source
  // must not return it.
  EXPECT_EQ(dvfFileFindSource(f, DVF_SOURCE_CONVERTED, "/p/x.hns", nullptr, nullptr, nullptr, "x", false), nullptr);
  dvfFileFree(f);
}

TEST_F(Names, TheFirstSourceSettlesTheConversionsFolderAndName) {
  TS_TempDir dir{"dvfnames"};
  ASSERT_TRUE(DpgWriteFile(dir / "lib.prt", ""));
  dvfFile* f = DvfTestConversion({{"outPath", (dir / "out").c_str()}, {"outPathAddOutName", "1"}}, "top");
  // "top.prt" is never written to the folder: a source of the converted kind is recorded without
  // the file having to exist.
  dvfSource* own = dvfFileGetCreateSource(f, DVF_SOURCE_CONVERTED, (dir / "top.prt").c_str(), nullptr, nullptr,
                                          nullptr, nullptr);
  f->source = own;
  // The output folder, the subfolder made from the output name and the name itself are joined:
  // "out", "top", "top". The same call stores these pieces in the conversion.
  EXPECT_EQ(std::string(own->outputName), dir / "out/top/top");
  EXPECT_EQ(std::string(f->outputFolder), dir / "out");
  EXPECT_STREQ(f->outputSubfolder, "top");
  EXPECT_STREQ(f->conversionName, "top");
  // A referenced library is named after its own file; a missing one becomes
  // a dependency with a full output name.
  dvfSource* lib = dvfFileGetCreateSource(f, DVF_SOURCE_ASKED, "lib.prt", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lib->kind, DVF_SOURCE_CONVERTED);
  EXPECT_EQ(std::string(lib->path), dir / "lib.prt");
  EXPECT_STREQ(lib->outputName, "lib.prt");
  dvfSource* gone = dvfFileGetCreateSource(f, DVF_SOURCE_ASKED, "gone.prt", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(gone->kind, DVF_SOURCE_DEPENDENCY);
  // Here the subfolder is the missing file's own name, hence "gone.prt" twice. No extension is
  // removed, as this recipe has no rmext pattern.
  EXPECT_EQ(std::string(gone->outputName), dir / "out/gone.prt/gone.prt");
  EXPECT_NE(console.Console().find("Failed to find Dependency file [gone.prt]"), std::string::npos);
  // At the depth limit a referenced file is linked, not converted here.
  dvconAdapter.depthCurrent = 1;
  // The conversion's depth now equals the limit of 1, so "deep.prt" is linked although it exists.
  f->fileDepth = 1;
  ASSERT_TRUE(DpgWriteFile(dir / "deep.prt", ""));
  EXPECT_EQ(dvfFileGetCreateSource(f, DVF_SOURCE_ASKED, "deep.prt", nullptr, nullptr, nullptr, nullptr)->kind,
            DVF_SOURCE_LINKED);
  dvconAdapter.depthCurrent = -1;
  dvfFileFree(f);
}

}  // namespace dvfnames_test
