// The VDI assembly writer: golden files of one tree in versions 3 and 4
// (ids and their "_1" suffixes, name escaping, the axis change of the
// root, transforms, visuals, user data, templates written in place,
// inserts, collision and constraint blocks), the failures, and the files a
// conversion writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/vdi/dvdiwrite.h"

namespace dvdiwrite_test {

const std::string kData = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/writers/vdi/tests/data/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VdiWrite : public ::testing::Test {
 protected:
  VdiWrite() {
    dpgStringTablesInit();
    conversion = dvfFileCreate("/data/plant.ed");
    conversion->conversionName = strdup("plant");
    dvfAssembly* root = conversion->root;
    dvfAssemblySetName(root, "top");
    const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    std::memcpy(root->matrix, shift, sizeof shift);

    // A colon and a slash in a name, a shape and an appearance.
    dvfAssembly* pump = Child(root, "pump:1/a");
    dvfAssemblySetShapeName(pump, "plant_pump.???");
    const float red[3] = {1, 0, 0};
    pump->appearance = dappFileGetCreateAppearanceFromColor(conversion->appearances, red);
    pump->flagBytes[5] = 1;  // hidden
    const double turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(pump->matrix, turn, sizeof turn);
    // A byte beyond ASCII, a quote and user data.
    dvfAssembly* cafe = Child(root, "caf\xe9 \"x\"");
    dvfAttributeListSetValues(&cafe->attributes, dpgSymbolGetCreate("maker", true), 1,
                              std::vector<const char*>{dpgStringGetCreate("ACME\\1", true)}.data());
    // Two components of one name under one parent.
    Child(root, "dup");
    dvfAssembly* second = Child(root, "dup");
    dvfAssemblySetInstanceName(second, "dup");

    // A template with a shape, a transform and a child, instanced by an
    // unnamed component: all of it is written at the instance.
    dvfAssembly* valve = dvfAssemblyCreate();
    dvfAssemblySetName(valve, "valve");
    dvfAssemblySetShapeName(valve, "plant_valve.???");
    const double up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    std::memcpy(valve->matrix, up, sizeof up);
    Child(valve, "seal");
    valve->flags |= kDvfAsmTemplate;
    valve->next = conversion->assemblies;
    conversion->assemblies = valve;
    dvfAssembly* instance = dvfAssemblyCreate();
    instance->subAssembly = valve;
    dvfAssemblyAddChild(root, instance);
  }
  ~VdiWrite() override {
    dvfFileFree(conversion);
    dpgPurge();
  }
  dvfAssembly* Child(dvfAssembly* parent, const char* name) {
    dvfAssembly* c = dvfAssemblyCreate();
    dvfAssemblySetName(c, name);
    dvfAssemblyAddChild(parent, c);
    return c;
  }
  std::string Text(const dvdiwOptions& options, const char* golden) {
    std::string text;
    EXPECT_TRUE(dvdiwFileText(conversion, options, &text)) << console.Console();
    if (getenv("QOR_DUMP_VDI")) std::ofstream(std::string(getenv("QOR_DUMP_VDI")) + "/" + golden) << text;
    return text;
  }
  DpgCapture console;
  dvfFile* conversion;
};

TEST_F(VdiWrite, VersionFourMatchesItsGoldenFile) {
  dvdiwOptions o;
  o.version = 4;
  o.time = "20261215103000";
  EXPECT_EQ(Text(o, "plant-v4.vdi"), ReadFile(kData + "plant-v4.vdi"));
  // The root carries the axis change only while it is written.
  EXPECT_EQ(conversion->root->matrix[13], 2.0);
  EXPECT_EQ(conversion->root->matrix[6], 0.0);
  // Slashes in names are replaced in the model itself.
  EXPECT_STREQ(conversion->root->firstChild->name, "pump:1_a");
}

TEST_F(VdiWrite, VersionThreeMatchesItsGoldenFile) {
  dvdiwOptions o;
  o.version = 3;
  o.collide = 1;
  o.constrain = 1;
  o.rot = 0;
  o.mainInsert = "Assembly (Name=\"extra\") {\n}\n";
  o.assemblyInsert = "  // inserted\n";
  EXPECT_EQ(Text(o, "plant-v3.vdi"), ReadFile(kData + "plant-v3.vdi"));
}

TEST_F(VdiWrite, ANamelessComponentWithoutTemplateFailsTheWrite) {
  dvfAssemblyAddChild(conversion->root, dvfAssemblyCreate());
  std::string text;
  EXPECT_FALSE(dvdiwFileText(conversion, dvdiwOptions{}, &text));
  EXPECT_NE(console.Console().find("Error:11158:"), std::string::npos);
  // Nothing is left on disk for a failed write.
  TS_TempDir dir;
  conversion->outputFolder = strdup(dir.c_str());
  EXPECT_EQ(dvdiwWriteV4(conversion), 0);
  EXPECT_EQ(ReadFile(dir / "plant.vdi"), "");
}

TEST_F(VdiWrite, ConversionWritesTheFileAndItsMaterialLibrary) {
  TS_TempDir dir;
  conversion->outputFolder = strdup(dir.c_str());
  conversion->typeFolders = 1;
  EXPECT_EQ(dvdiwWriteV3(conversion), 1) << console.Console();
  const std::string vdi = ReadFile(dir / "vdifiles/plant.vdi");
  EXPECT_EQ(vdi.substr(0, 9), "ZEK-VDI3\n");
  EXPECT_NE(vdi.find("UseLibrary (File=\"plant\"; Type=MaterialsFile ){\n}\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "material/plant.bmf").substr(0, 8), "ZEK-BIZ2");
}

TEST(VdiOptions, RecipeKeysAndInsertFiles) {
  DpgCapture console;
  TS_TempDir dir;
  const std::string main = dir / "main.ins";
  std::ofstream(main, std::ios::binary) << "Light {\r\n  On\r\n}\r\n\x1a";
  const std::string missing = dir / "none.ins";
  dvfFile* conversion = dvfFileCreate(nullptr);
  conversion->recipe = DvfTestRecipe({{"collide", "1"}, {"rot", "0"}, {"vdiMainIns", main.c_str()},
                                      {"vdiAssIns", missing.c_str()}});
  const dvdiwOptions o = dvdiwOptionsFromConversion(conversion, 3);
  EXPECT_EQ(o.version, 3);
  EXPECT_EQ(o.collide, 1);
  EXPECT_EQ(o.constrain, 0);
  EXPECT_EQ(o.rot, 0);
  EXPECT_EQ(o.mainInsert, "Light {\n  On\n}\n");
  EXPECT_EQ(o.assemblyInsert, "");
  EXPECT_NE(console.Console().find("Failed to load vdi insert file [" + missing + "]"), std::string::npos);
  EXPECT_EQ(o.time.size(), 14u);
  dvfFileFree(conversion);
}

TEST(VdiIds, NameHashFollowsTheSignedBytes) {
  EXPECT_EQ(dvdiwNameHash("", 511), 0u);
  EXPECT_EQ(dvdiwNameHash("abc", 511), 3014u % 511);
  // 0xE9 counts as -23: 5 * 97 - 23 = 462.
  EXPECT_EQ(dvdiwNameHash("a\xe9", 511), 462u);
  EXPECT_EQ(dvdiwNameHash("\xe9", 511), uint32_t(-23) % 511);
}

}  // namespace dvdiwrite_test
