// The VDI assembly writer: golden files of one tree in versions 3 and 4
// (ids and their "_1" suffixes, name escaping, the axis change of the
// root, transforms, visuals, user data, libraries defined and referred to
// or written in place, stubs, inserts, collision and constraint blocks),
// the scene's own records (key frames, lights, cameras, background, model
// unit), the source's own library alone, the failures, and the files a
// conversion writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfsources.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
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
    conversion->source = dvfFileFindSource(conversion, 3, "/data/plant.ed", nullptr, nullptr, nullptr, "plant", true);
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

    // A library of the converted file "valves" whose template has a shape,
    // a transform and a child, instanced by an unnamed component; a
    // library kept in a file of its own ("bolts"), instanced by a named
    // component and by one with a child of its own.
    dvfAssembly* valves = Library("/data/valves.ed", "parts/valves", 3);
    dvfAssembly* valve = Child(valves, "valve");
    dvfAssemblySetShapeName(valve, "plant_valve.???");
    const double up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    std::memcpy(valve->matrix, up, sizeof up);
    Child(valve, "seal");
    Instance(root, nullptr, valve);
    dvfAssembly* bolts = Library("/data/bolts.ed", "parts/bolts", 4);
    Instance(root, "bolt", bolts);
    Child(Instance(root, "bolted", bolts), "nut");
  }
  // A template library standing for the file, with its record.
  dvfAssembly* Library(const char* path, const char* outputName, int kind) {
    dvfFileFindSource(conversion, kind, path, nullptr, nullptr, nullptr, outputName, true);
    dvfAssembly* library = dvfAssemblyCreate();
    dvfAssemblySetName(library, (std::string("lib_") + dpgFileNameStripDirectory(outputName)).c_str());
    dvfAssemblySetSource(library, kind, path);
    dvfFileAddAssembly(conversion, library);
    return library;
  }
  dvfAssembly* Instance(dvfAssembly* parent, const char* name, dvfAssembly* templ) {
    dvfAssembly* c = dvfAssemblyCreate();
    if (name) dvfAssemblySetName(c, name);
    EXPECT_EQ(dvfAssemblySetAssemblyInstance(c, templ), 0);
    dvfAssemblyAddChild(parent, c);
    return c;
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
  o.libraryInsert = "  // library\n";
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
  o.outputLibrary = 0;
  o.outputTopLibrary = 0;
  o.mainInsert = "Assembly (Name=\"extra\") {\n}\n";
  o.assemblyInsert = "  // inserted\n";
  o.templateInsert = "  // template\n";
  EXPECT_EQ(Text(o, "plant-v3.vdi"), ReadFile(kData + "plant-v3.vdi"));
}

// With outputLibrary off the source's own library is still defined, with
// the source's top component alone, and the tree refers to it; a library
// with a key-framed child defines that child alone, and the templates
// defined nowhere are written in place.
TEST_F(VdiWrite, TheSourcesOwnLibraryIsDefinedAlone) {
  dvfAssembly* own = Library("/data/plant.ed", "plant", 3);
  dvfAssembly* top = Child(own, "plant");
  dvfAssemblySetShapeName(top, "plant_body.???");
  top->flagBytes[0] = 13;  // inches
  Child(own, "spare");
  Instance(conversion->root, nullptr, top);
  dvfAssembly* valves = conversion->assemblies->next->next;  // most recent first
  ASSERT_STREQ(valves->name, "lib_valves");
  dvfAssembly* swing = Child(valves, "swing");
  dvfAssemblyGetCreateKeyFrames(swing)->frames = nullptr;
  Instance(conversion->root, nullptr, swing);
  dvdiwOptions o;
  o.version = 4;
  o.rot = 0;
  o.outputLibrary = 0;
  EXPECT_EQ(Text(o, "plant-toplibrary.vdi"), ReadFile(kData + "plant-toplibrary.vdi"));
}

// The scene's own records: its background, its lights in place of the
// default ones, the model unit of the source's top component, a spot
// light that is off, a camera loaded with the scene, an annotation, a
// key-framed component (whose children are not written; a frame without
// a time has no time part) and a library without a record.
TEST(VdiScene, KeyFramesLightsCamerasAndTheScenesSettings) {
  DpgCapture console;
  dpgStringTablesInit();
  dvfFile* c = dvfFileCreate(nullptr);
  dvfAssembly* root = c->root;
  dvfAssemblySetName(root, "scene");
  root->flagBytes[0] = 7;  // millimetres
  c->background[0] = 0.5f;
  c->background[1] = 0.25f;
  c->background[2] = 1;
  c->stateFlags |= kDvfStateNoDefaultLights;
  const auto child = [&](const char* name) {
    dvfAssembly* a = dvfAssemblyCreate();
    if (name) dvfAssemblySetName(a, name);
    dvfAssemblyAddChild(root, a);
    return a;
  };
  dvfLight* lamp = dvfAssemblyGetCreateLight(child("lamp"));
  lamp->type = kDvfLightSpot;
  lamp->off = 1;
  lamp->cone[0] = 10;
  lamp->cone[1] = 20;
  lamp->colour[0] = 1;
  lamp->colour[1] = 0.5f;
  lamp->colour[2] = 0;
  child("eye")->flags |= kDvfAsmCamera | kDvfAsmLoadOn;
  child("note")->flags |= kDvfAsmAnnotation;
  dvfAssembly* spin = child("spin");
  dvfKeyFrames* k = dvfAssemblyGetCreateKeyFrames(spin);
  k->totalTime = 4;
  k->loop = 0;
  k->relative = 1;
  k->pathInterpolation = 1;
  k->off = 1;
  dvfKeyFrame* f = dvfKeyFramesAddFrame(k);
  f->time = 0;
  f->flags = kDvfFramePosition;
  f->position[0] = 1;
  f->position[1] = 2;
  f->position[2] = 3;
  f = dvfKeyFramesAddFrame(k);
  f->time = -1;
  f->flags = kDvfFrameOrientation | kDvfFrameScale;
  f->orientation[2] = 0.5f;
  f->orientation[3] = 1;
  f->scale[0] = f->scale[1] = f->scale[2] = 2;
  dvfAssembly* hidden = dvfAssemblyCreate();
  dvfAssemblySetName(hidden, "unseen");
  dvfAssemblyAddChild(spin, hidden);
  dvfAssembly* loose = dvfAssemblyCreate();
  dvfAssemblySetName(loose, "loose");
  dvfFileAddAssembly(c, loose);
  ASSERT_EQ(dvfAssemblySetAssemblyInstance(child(nullptr), loose), 0);

  dvdiwOptions o;
  o.version = 4;
  o.rot = 0;
  std::string text;
  ASSERT_TRUE(dvdiwFileText(c, o, &text)) << console.Console();
  EXPECT_EQ(text,
            "ZEK-VDI4\nHeader(Version=4:0) {\n  Comment {\"recipe=\"}\n}\n\n"
            "Assembly (Name=\"vdiBackgroundColour\") {\n  Event {\n    BodyCreate {\n"
            "      dvBackgroundColour(0.5, 0.25, 1);\n    }\n  }\n}\n"
            "Assembly (Name=\"scene\"; id=\"O:/scene\") {\n"
            "  Comment {\"hnModelUnit=0.001\"}\n"
            "  Assembly (Name=\"lamp\"; id=\"O:/scene/lamp\") {\n"
            "    Light {\n      Type {Spot}\n      State {Off}\n      Colour {1, 0.5, 0}\n      Cone {10, 20}\n    }\n"
            "  }\n"
            "  Assembly (Name=\"eye\"; id=\"O:/scene/eye\"; Load=On; type=camera) {\n"
            "    Event  {\n      Activate  { dvCameraActivate(\".\");}\n      Enter  { dvCameraEnter(\".\");}\n"
            "      Leave  { dvCameraLeave(\".\");}\n    }\n"
            "  }\n"
            "  Assembly (Name=\"note\"; id=\"O:/scene/note\"; type=annotation) {\n  }\n"
            "  KeyFrames (Name=\"spin\"; TotalTime=4; PathInterpolation=Catmullrom; Loop=0; Mode=Relative) {\n"
            "    State {Off}\n"
            "    Frame (Time=0) {\n      Position    { 1, 2, 3 }\n    }\n"
            "    Frame {\n      Orientation { 0, 0, 0.5, 1 }\n      Scale       { 2, 2, 2 }\n    }\n"
            "  }\n"
            "  Assembly (Template=\"lib_loose/loose\"; id=\"O:/scene/lib_loose/loose\") {\n  }\n"
            "}\n");
  EXPECT_NE(console.Console().find("VDI Writer: Got template library without a name"), std::string::npos);
  dvfFileFree(c);
  dpgPurge();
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
