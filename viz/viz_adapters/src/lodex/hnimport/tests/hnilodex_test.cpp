// The library's import path: the walk, shapes read once, matrices, levels
// of detail, colours, layers, references, viewables and the failures, over
// files of two small test formats read by readers registered here; the
// instancing budget over ascii HNS and ED files whose sub-assemblies share
// their children (tests/data, made by make-fanout-fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/hnimport/hnihost.h"
#include "viz/viz_adapters/src/lodex/hnimport/hnilodex.h"
#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvftessellation.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfinstances.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvfbrepfixtures.h"
#include "viz/viz_adapters/src/lodex/readers/ed/ded1read.h"

namespace hnilodex_test {

std::map<std::string, int> gReads;  // shape reads per path

// What the adapter looked like while the last shape was read.
struct AdapterSeen {
  std::string program, recipeFolder, job;
  int console = 99;
} gSeen;

// Stand-in shape files (a type the glue registers no reader for, under the
// names the assemblies use): "ZEK-BIZ2" then lines "body ID LAYER|-", "lod NEAR",
// "colour R G B OPACITY", "tri 9 numbers", "fatal", and B-rep bodies
// without tessellation: "box X Y Z SX SY SZ", "cylinder X Y Z R H",
// "layerface LAYER" (the layer of the last face made).
int ReadShape(dvfFile* conversion, dvfAssembly* node, const char* path) {
  ++gReads[path];
  const char* folder = getenv("HNVIEW_HN2QOR_RECIPE");
  const dvconFileNode* job = dvconCurrentFile();
  gSeen = {dpgProgramName(), folder ? folder : "", job && job->texts.source ? job->texts.source : "",
           dpgMessages.console};
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  dvfShape* shape = node->shape ? node->shape : dvfAssemblyCreateShape(node);
  dvfBody* body = nullptr;
  dotLod* lod = nullptr;
  dappAppearance* look = nullptr;
  dglShell* brep = nullptr;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word == "fatal") dpgFatal("bad shape");
    if (word == "box" || word == "cylinder") {
      double at[3], size[3] = {0, 0, 0};
      s >> at[0] >> at[1] >> at[2] >> size[0] >> size[1];
      if (word == "box") {
        s >> size[2];
        brep = dvfbrep_fixtures::AddBox(shape, at, size);
      } else {
        brep = dvfbrep_fixtures::AddCylinder(shape, at, size[0], size[1])->shell;
      }
    } else if (word == "layerface") {
      std::string layer;
      s >> layer;
      dvfAttributeListAddValue(&brep->faces->attributes, dpgLayerSymbol, layer.c_str());
    } else if (word == "body") {
      int id;
      std::string layer;
      s >> id >> layer;
      dvfAttributeList attrs{};
      if (layer != "-") dvfAttributeListAddValue(&attrs, dpgLayerSymbol, layer.c_str());
      body = dvfShapeGetCreateBody(shape, DVF_BODY_SOLID, id, &attrs);
      dvfAttributeListFree(&attrs);
      lod = nullptr;
    } else if (word == "lod") {
      float nearDist;
      s >> nearDist;
      if (!body) body = dvfShapeGetCreateBody(shape, DVF_BODY_SOLID, 0, nullptr);
      lod = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, body), nearDist, -1, nullptr);
    } else if (word == "colour") {
      float c[3], opacity;
      s >> c[0] >> c[1] >> c[2] >> opacity;
      look = dappAppearanceCreate();
      look->material = dappFileAddMaterial(conversion->appearances, dappMaterialFromColor(c));
      look->material->opacity = opacity;
      look->name = strdup(("look" + std::to_string(reinterpret_cast<uintptr_t>(look))).c_str());
      look = dappFileAddAppearance(conversion->appearances, look);
    } else if (word == "tri") {
      if (!lod) {
        if (!body) body = dvfShapeGetCreateBody(shape, DVF_BODY_SOLID, 0, nullptr);
        lod = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, body), 0, -1, nullptr);
      }
      dotCoord* v[3];
      for (dotCoord*& c : v) {
        float p[3];
        s >> p[0] >> p[1] >> p[2];
        c = dotOctreeGetCreateCoord(shape->octree, 0, p, nullptr, nullptr, nullptr);
      }
      dotGroupAddTriangle(shape->octree, dotLodGetCreateGroup(lod, look, 0), v[0], v[1], v[2]);
    }
  }
  return 0;
}

// Assembly files: "A 1 test" then lines "root NAME", "node PARENT NAME
// INSTANCE SHAPE|- TX TY TZ", "ref PARENT PATH", "view NAME TEXT KIND",
// "layer NAME", "fatal"; nodes are numbered from 1 in order (0: the root).
int ReadAssembly(dvfFile* conversion, dvfAssembly* root, const char* path, int) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<dvfAssembly*> nodes{root};
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (word == "fatal") dpgFatal("bad assembly");
    if (word == "root") {
      std::string name;
      s >> name;
      dvfAssemblySetName(root, name.c_str());
    } else if (word == "node" || word == "ref") {
      size_t parent;
      std::string name, instance, shape;
      double t[3] = {0, 0, 0};
      s >> parent;
      dvfAssembly* n = dvfAssemblyCreate();
      if (word == "ref") {
        s >> name;
        dvfAssemblySetSource(n, kDvfSourceAssemblyFile, name.c_str());
      } else {
        s >> name >> instance >> shape >> t[0] >> t[1] >> t[2];
        dvfAssemblySetName(n, name.c_str());
        dvfAssemblySetInstanceName(n, instance.c_str());
        if (shape != "-") dvfAssemblySetShapeName(n, shape.c_str());
        const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
        dvfAssemblySetMatrix(conversion, n, m);
      }
      dvfAssemblyAddChild(nodes.at(parent), n);
      nodes.push_back(n);
    } else if (word == "view") {
      std::string name, text;
      int kind;
      s >> name >> text >> kind;
      dvfViewable* v = dvfViewableCreate(static_cast<uint8_t>(kind));
      dvfObjectSetName(&v->name, name.c_str());
      dvfViewableSetFileText(v, text.c_str());
      dvfAssemblyAddViewable(root, v);
    } else if (word == "layer") {
      std::string name;
      s >> name;
      dvfFileLayerListSet(conversion, name.c_str(), false);
    }
  }
  return 1;
}

class HNImportPathTest : public ::testing::Test {
 protected:
  HNImportPathTest() {
    // The stand-in reads the test's own assembly files, detected as ED.
    HNLODEX_register_readers();
    dvfSetShapeReader(DVF_SHAPE_BGF, ReadShape);
    dvfSetAssemblyReader(DVF_ASM_ED, ReadAssembly);
    std::ofstream(dir_ / "HN2QOR.hnr") << "file=HN2QOR-hnr\nver=5\n";
    HNLODEX_set_recipe_folder(dir_.c_str());
    gReads.clear();
  }
  ~HNImportPathTest() override {
    dvfSetShapeReader(DVF_SHAPE_BGF, nullptr);
    dvfSetAssemblyReader(DVF_ASM_ED, nullptr);
    HNLODEX_set_recipe_folder(nullptr);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  std::unique_ptr<HNHost> Import(const std::string& path, float scale = 1.0f, int lods = 0,
                                 double quality = 0.5) {
    auto host = HN_NewHost(path);
    host->context.preferences.scale = scale;
    host->context.generateLods = static_cast<uint8_t>(lods);
    host->context.lodQuality = quality;
    status_ = static_cast<int16_t>(HNLODEX_open_file(&host->context) & 0xFFFF);
    return host;
  }
  static std::vector<float> Vertices(const HNHost& h) {
    std::vector<float> out;
    for (const auto& m : h.meshes) out.insert(out.end(), m->vertices.begin(), m->vertices.end());
    return out;
  }
  static double Area(const HNHost& h) {
    double area = 0;
    for (const auto& m : h.meshes)
      for (const HNMeshFace& f : m->faces) {
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = &m->vertices[f.vertex[k] * 3];
        const double e[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double g[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        area += 0.5 * std::sqrt(std::pow(e[1] * g[2] - e[2] * g[1], 2) +
                                std::pow(e[2] * g[0] - e[0] * g[2], 2) +
                                std::pow(e[0] * g[1] - e[1] * g[0], 2));
      }
    return area;
  }
  TS_TempDir dir_{"qorglue"};
  int status_ = -1;
};

TEST_F(HNImportPathTest, ShapeFileAloneIsScaledToTheEngine) {
  const std::string path = Write("one.ol", "ZEK-BIZ2\ntri 1 2 3 2 2 3 1 3 3\n");
  auto h = Import(path);
  ASSERT_EQ(status_, 0);
  ASSERT_EQ(h->meshes.size(), 1u);
  EXPECT_EQ(Vertices(*h), (std::vector<float>{1000, 2000, 3000, 2000, 2000, 3000, 1000, 3000, 3000}));
  EXPECT_EQ(h->meshes[0]->faces[0].vertex[2], 2);
  h = Import(path, 2.0f);
  EXPECT_EQ(Vertices(*h)[0], 2000.0f);
}

// The adapter starts as a converter of the file: its program name, the
// recipe folder put into the environment and the console off come from its
// command line, the file reaches the conversion through the adapter's job,
// and everything is reset when the import ends. A name the command line
// would take for a pattern of other files is the file it names.
TEST_F(HNImportPathTest, TheAdapterStartsWithItsCommandLine) {
  Write("w1.ol", "ZEK-BIZ2\ntri 5 5 5 6 5 5 5 6 5\n");
  const std::string path = Write("w[1].ol", "ZEK-BIZ2\ntri 1 2 3 2 2 3 1 3 3\n");
  auto h = Import(path);
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(gReads.count(dir_ / "w1.ol"), 0u);
  EXPECT_EQ(Vertices(*h)[0], 1000.0f);
  EXPECT_EQ(gSeen.program, "HN2QOR");
  EXPECT_EQ(gSeen.recipeFolder, dir_ / "");
  EXPECT_EQ(gSeen.job, path);
  EXPECT_LE(gSeen.console, 0);
  EXPECT_EQ(dvconCurrentFile(), dvconFileTreeRoot());
  EXPECT_EQ(dvconFileTreeRoot()->child, nullptr);
  EXPECT_EQ(dpgMessages.console, 2);
  // The same file referenced twice is read for each reference.
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  Write("sub.ed", "A 1 test\nroot sub\nnode 0 p 1 s 0 0 0\n");
  h = Import(Write("twice.ed", "A 1 test\nroot top\nref 0 " + (dir_ / "sub.ed") + "\nref 0 " + (dir_ / "sub.ed") + "\n"));
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(h->meshes.size(), 2u);
}

TEST_F(HNImportPathTest, SharedShapeIsReadOnceAndPlacedPerNode) {
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  const std::string top = Write("top.ed",
                                "A 1 test\nroot top\n"
                                "node 0 a 1 s 10 0 0\n"
                                "node 0 b 2 s.ol 20 0 0\n"
                                "node 0 c 3 - 0 0 0\n"
                                "node 3 d 4 s 0 5 0\n");
  auto h = Import(top);
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(gReads.size(), 1u);
  EXPECT_EQ(gReads.begin()->second, 1);
  ASSERT_EQ(h->meshes.size(), 3u);
  EXPECT_EQ(h->meshes[0]->vertices[0], 10000.0f);
  EXPECT_EQ(h->meshes[1]->vertices[0], 20000.0f);
  EXPECT_EQ(h->meshes[2]->vertices[1], 5000.0f);
  // Groups: a, b, d inside c, and the root around them all.
  std::vector<std::string> names;
  for (const HNHostGroup& g : h->groups) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d", "c", "top"}));
  EXPECT_EQ(h->groups[2].parent, 3);
  EXPECT_EQ(h->groups[0].instanceName, "1");
  // Each shape placed reports, and the walk's ticks ask as well.
  EXPECT_GE(h->progressCalls, 3);
  EXPECT_EQ(h->context.shapesDone, 3);
  EXPECT_EQ(h->context.shapesTotal, 3);
}

// A host whose caller gave up answers so at the next progress call: the
// import ends there, also while it is still working through the structure
// (before any shape is read), and hands over nothing more.
TEST_F(HNImportPathTest, ImportEndsWhenTheHostNoLongerWantsIt) {
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  const std::string top = Write("top.ed",
                                "A 1 test\nroot top\n"
                                "node 0 a 1 s 10 0 0\n"
                                "node 0 b 2 s 20 0 0\n"
                                "node 0 c 3 s 30 0 0\n");
  for (int at : {0, 1, 4}) {
    SCOPED_TRACE(at);
    gReads.clear();
    auto h = HN_NewHost(top);
    h->cancelAtCall = at;
    const int16_t status = static_cast<int16_t>(HNLODEX_open_file(&h->context) & 0xFFFF);
    EXPECT_NE(status, 0);
    EXPECT_EQ(h->progressCalls, at + 1) << "asked again after it said no";
    EXPECT_LT(h->meshes.size(), 3u);
    if (at == 0) EXPECT_TRUE(gReads.empty());
  }
  // The next import is not cancelled by the last one's answer.
  auto h = Import(top);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(h->meshes.size(), 3u);
}

TEST_F(HNImportPathTest, FinestLevelColoursAndLayers) {
  Write("l.ol",
        "ZEK-BIZ2\nbody 1 -\nlod 5\ntri 5 0 0 6 0 0 5 1 0\nlod -1\ntri 9 0 0 8 0 0 9 1 0\n"
        "lod 0\ncolour 1 0 0 0.75\ntri 0 0 0 1 0 0 0 1 0\n"
        "body 2 Hidden\nlod 0\ntri 0 0 7 1 0 7 0 1 7\n");
  Write("m.ol", "ZEK-BIZ2\nlod -1\ntri 9 0 0 8 0 0 9 1 0\n");
  const std::string top = Write("t.ed",
                                "A 1 test\nroot t\nlayer Hidden\n"
                                "node 0 l 1 l 0 0 0\nnode 0 m 2 m 0 0 0\n");
  auto h = Import(top);
  ASSERT_EQ(status_, 0);
  ASSERT_EQ(h->meshes.size(), 2u);
  // Level 0 of l (not 5, not -1), red at 0.85 x 255 diffuse, 1 - 0.75
  // transparent; the hidden body is left out. m has only level -1.
  EXPECT_EQ(h->meshes[0]->vertices[0], 0.0f);
  EXPECT_FLOAT_EQ(h->meshes[0]->rgbt[0], 0.85f);
  EXPECT_FLOAT_EQ(h->meshes[0]->rgbt[3], 0.25f);
  EXPECT_EQ(h->meshes[1]->vertices[0], 9000.0f);
  EXPECT_FLOAT_EQ(h->meshes[1]->rgbt[2], 1.0f);  // no appearance: blue
}

TEST_F(HNImportPathTest, ReferencesSelfReferenceAndMissingFiles) {
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  Write("sub.ed", "A 1 test\nroot sub\nnode 0 p 1 s 0 0 0\n");
  const std::string top = Write("top.ed",
                                "A 1 test\nroot top\n"
                                "ref 0 " + (dir_ / "sub.ed") + "\n"
                                "ref 0 " + (dir_ / "top.ed") + "\n"
                                "ref 0 " + (dir_ / "gone.hns") + "\n");
  auto h = Import(top);
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(h->meshes.size(), 1u);
  std::string log;
  for (const auto& line : h->log) log += std::string(line.begin(), line.end()) + "\n";
  EXPECT_NE(log.find("top.ed refers to itself"), std::string::npos) << log;
  EXPECT_NE(log.find("gone.hns not found"), std::string::npos) << log;
}

// A component an HNS file keeps in another file (a proxy) is read from it
// and placed by the instances of the proxy, as a reference is.
TEST_F(HNImportPathTest, HnsProxiesAreReadFromTheirFiles) {
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  Write("sub.hns", "<HN_FILE type=\"HNS\" version=\"0301\"><section_structure>"
                   "<component name=\"p\"><shape_source file_name=\"s\"/></component>"
                   "</section_structure></HN_FILE>\n");
  auto h = Import(Write("top.hns", "<HN_FILE type=\"HNS\" version=\"0301\"><section_structure>"
                                   "<component_proxy name=\"sub\" file_name=\"sub\"/>"
                                   "<component_proxy name=\"gone\" file_name=\"gone\"/>"
                                   "<component name=\"top\"><component_instance index=\"0\" translation=\"5,0,0\"/>"
                                   "<component_instance index=\"0\" translation=\"7,0,0\"/>"
                                   "<component_instance index=\"1\"/></component>"
                                   "</section_structure></HN_FILE>\n"));
  ASSERT_EQ(status_, 0);
  ASSERT_EQ(h->meshes.size(), 2u);
  EXPECT_EQ(h->meshes[0]->vertices[0], 5000.0f);
  EXPECT_EQ(h->meshes[1]->vertices[0], 7000.0f);
  EXPECT_EQ(gReads.size(), 1u) << "the proxied file's shape is read once";
  std::string log;
  for (const auto& line : h->log) log += std::string(line.begin(), line.end()) + "\n";
  EXPECT_NE(log.find("gone.hns not found"), std::string::npos) << log;
}

TEST_F(HNImportPathTest, FailuresAndViewables) {
  Write("bad.ol", "ZEK-BIZ2\nfatal\n");
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  auto h = Import(Write("t.ed", "A 1 test\nroot t\nnode 0 x 1 bad 0 0 0\nnode 0 y 2 s 0 0 0\n"));
  EXPECT_EQ(status_, 0);  // the bad shape is dropped, the rest goes on
  EXPECT_EQ(h->meshes.size(), 1u);
  ASSERT_FALSE(h->log.empty());
  EXPECT_NE(std::string(h->log[0].begin(), h->log[0].end()).find("bad.ol in assembly x is invalid"),
            std::string::npos);
  h = Import(Write("f.ed", "A 1 test\nfatal\n"));
  EXPECT_EQ(status_, kHNFatal);
  h = Import(Write("u.ed", "Z1 unknown\n"));
  EXPECT_EQ(status_, kHNReadFailed);
  auto v = HN_NewHost(Write("v.ed", "A 1 test\nview sheet.dwg drawing 7\nview model.x other 1\n"
                                    "view sheet2.png two 7\n"));
  EXPECT_EQ(HNLODEX_get_viewables_from_file(&v->context), 2);
  EXPECT_EQ(v->viewables, (std::vector<std::u16string>{u"drawing.dwg", u"two.png"}));
  EXPECT_TRUE(v->meshes.empty());
  std::remove((dir_ / "HN2QOR.hnr").c_str());
  h = Import(dir_ / "s.ol");
  EXPECT_EQ(status_, kHNNoRecipe);
  EXPECT_TRUE(h->meshes.empty());
}

TEST(HNMatrices, TransformAndSetTest) {
  const double m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  float p[3] = {1, 1, 1};
  HNLODEX_transform_point(p, m);
  EXPECT_EQ(p[0], 3.0f);
  EXPECT_EQ(p[2], 5.0f);
  const double zeros[16] = {0, 0, 0, 0, 0, 0.00001, 0, 0, 0, 0, 0, 0, 7, 7, 7, 1};
  EXPECT_FALSE(HNLODEX_matrix_is_set(zeros));
  EXPECT_TRUE(HNLODEX_matrix_is_set(m));
  double r[16];
  const double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  HNLODEX_matrix_multiply(r, m, t);  // scale, then move
  EXPECT_EQ(r[12], 11.0);
  EXPECT_EQ(r[0], 2.0);
}

// B-rep bodies read without a tessellation reach the engine as meshes:
// the box whole (its area in the engine's thousandths), the cylinder
// within the chord height the level of detail quality gives; with levels
// of detail asked for, every face is tessellated anew at that quality.
TEST_F(HNImportPathTest, BRepBodiesReachTheEngineAsMeshes) {
  const std::string box = Write("box.ol", "ZEK-BIZ2\nbox 0 0 0 0.1 0.2 0.3\n");
  auto h = Import(box);
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(h->meshes.size(), 6u);
  EXPECT_NEAR(Area(*h), 2 * (0.02 + 0.06 + 0.03) * 1e6, 1);
  for (float v : Vertices(*h)) {
    EXPECT_GE(v, -1e-3f);
    EXPECT_LE(v, 300.001f);
  }

  constexpr double kPi = 3.141592653589793;
  const std::string cyl = Write("cyl.ol", "ZEK-BIZ2\ncylinder 0 0 0 1 1\n");
  // The recipe's size-relative tolerance: 0.05 % of the 3 m diagonal, a
  // chord height of 0.0015 from the model's size.
  h = Import(cyl, 1.0f, 1, 0.0);
  ASSERT_EQ(status_, 0);
  const size_t relative = h->meshes.at(0)->faces.size();
  EXPECT_GT(Area(*h), 2 * kPi * (1 - 2 * 0.0015) * 1e6);
  // A fixed tolerance leaves the chord height to the quality.
  Write("HN2QOR.hnr", "file=HN2QOR-hnr\nver=5\nadapter/dglTolMin=0.0001\n");
  h = Import(cyl, 1.0f, 0, 0.0);  // chord height 0.009
  ASSERT_EQ(status_, 0);
  ASSERT_EQ(h->meshes.size(), 1u);
  const size_t fine = h->meshes[0]->faces.size();
  EXPECT_GT(Area(*h), 2 * kPi * (1 - 2 * 0.009) * 1e6);
  EXPECT_LT(Area(*h), 2 * kPi * 1e6);
  h = Import(cyl, 1.0f, 1, 1.0);  // chord height 0.099, every face anew
  ASSERT_EQ(status_, 0);
  ASSERT_EQ(h->meshes.size(), 1u);
  EXPECT_LT(h->meshes[0]->faces.size(), fine);
  EXPECT_GT(Area(*h), 2 * kPi * (1 - 2 * 0.099) * 1e6);
  EXPECT_GT(relative, fine);

  // A face on a hidden layer stays out.
  Write("layered.ol", "ZEK-BIZ2\nbox 0 0 0 0.1 0.2 0.3\nlayerface Hidden\n");
  h = Import(Write("t.ed", "A 1 test\nroot t\nlayer Hidden\nnode 0 b 1 layered 0 0 0\n"));
  ASSERT_EQ(status_, 0);
  EXPECT_EQ(h->meshes.size(), 5u);
  // The import writes nothing: no output folder appeared beside the files.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_FALSE(entry.is_directory()) << entry.path();
  dvfResetTessellation();
}

// An ascii HNS of components named c0, c1 ..., each given by its shape
// file (or none) and the indices of the components it instances.
std::string Hns(const std::vector<std::pair<std::string, std::vector<int>>>& components) {
  std::string out =
      "<HN_FILE type=\"HNS\" version=\"0301\">\n<section_index>\n<internal_section type=\"2\"/>\n"
      "</section_index>\n<section_structure>\n";
  for (size_t k = 0; k < components.size(); ++k) {
    out += "<component name=\"c" + std::to_string(k) + "\">\n";
    if (!components[k].first.empty())
      out += "<shape_source file_name=\"" + components[k].first + "\"/>\n";
    for (int i : components[k].second)
      out += "<component_instance index=\"" + std::to_string(i) + "\"/>\n";
    out += "</component>\n";
  }
  return out + "</section_structure>\n</HN_FILE>\n";
}

class HNBudgetTest : public HNImportPathTest {
 protected:
  ~HNBudgetTest() override { dvfInstanceBudgetReset(); }
};

TEST_F(HNBudgetTest, TheBudgetsJustUnderAndJustOver) {
  // c2 (the top) instances c1 four times, c1 the two-triangle c0 three
  // times: from the root 1 + 4 + 4 + 12 + 12 = 33 nodes visited, 4 levels
  // below it, 12 x 2 triangles.
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\ntri 0 0 1 1 0 1 0 1 1\n");
  const std::string top = Write("fan.hns", Hns({{"s.ol", {}}, {"", {0, 0, 0}}, {"", {1, 1, 1, 1}}}));
  struct Case {
    const char* what;
    dvfInstanceBudget budget;
    int status;
    const char* why;  // in the words the engine gives as the open's reason
  } cases[] = {
      {"instances just enough", {33, 100, 10}, 0, ""},
      {"one instance short", {32, 100, 10}, kHNTooMany, "makes more than 32 instances"},
      {"depth just enough", {100, 100, 4}, 0, ""},
      {"one level short", {100, 100, 3}, kHNTooDeep, "more than 3 levels deep"},
      {"triangles just enough", {100, 24, 10}, 0, ""},
      {"one triangle short", {100, 23, 10}, kHNTooMany, "more than 23 triangles"},
      // The memory of all of it: 33 instances, 12 meshes, 24 triangles.
      {"memory just enough", {100, 100, 10, dvfInstancesBytes(33, 12, 24)}, 0, ""},
      {"one byte short", {100, 100, 10, dvfInstancesBytes(33, 12, 24) - 1}, kHNTooMany,
       "12 times in 33 nodes, making 12 meshes of 24 triangles"},
      {"short of the instances' own", {100, 100, 10, dvfInstancesBytes(32, 0, 0)}, kHNTooMany,
       "12 times in 33 nodes, making 0 meshes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *dvfInstanceBudgetGet() = c.budget;
    auto h = Import(top);
    EXPECT_EQ(status_, c.status);
    // A refused model makes nothing; one that fits, every placement.
    EXPECT_EQ(h->meshes.size(), c.status == 0 ? 12u : 0u);
    const std::string refusal = h->context.refusal;
    EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
    if (c.status != 0) {
      ASSERT_FALSE(h->log.empty());
      EXPECT_NE(std::string(h->log.back().begin(), h->log.back().end()).find("is not read"), std::string::npos);
    }
  }
  EXPECT_EQ(gReads.size(), 1u);
  // The structure alone is counted the same way.
  *dvfInstanceBudgetGet() = {32, 100, 10};
  auto h = HN_NewHost(top);
  h->context.structureOnly = 1;
  EXPECT_EQ(HNLODEX_open_file(&h->context) & 0xFFFF, kHNTooMany);
}

// An assembly of under 2 KB placing a cube of six faces 100,000 times
// (data/instanced, made by control/tests/make-instanced-assembly.py;
// 111,111 instances, well inside the instance budget, each face of each
// placement a mesh): what the placements would make is past the memory
// budget, and the model is refused at the cube's first use, before a mesh
// is made, in words that say what and which budget.
TEST_F(HNBudgetTest, PlacementsThatWouldTakeTooMuchAreRefusedAtTheFirstShape) {
  auto h = Import(std::string(QOR_TEST_DATA) + "/instanced/cubes10x5.hns");
  EXPECT_EQ(status_, kHNTooMany);
  EXPECT_TRUE(h->meshes.empty());
  const std::string refusal = h->context.refusal;
  EXPECT_NE(refusal.find("places its parts 100000 times in 222221 nodes, making 600000 meshes of 1200000 triangles"),
            std::string::npos)
      << refusal;
  EXPECT_NE(refusal.find("budget of 2048 MB"), std::string::npos) << refusal;
}

// Files whose paths are far more than any walk could visit (each read
// visited every path once, and the walk went on for hours): refused at
// once, with the default budget, before a mesh is made.
TEST_F(HNBudgetTest, FanOutAndChainsAreRefusedAtOnce) {
  dvfSetAssemblyReader(DVF_ASM_ED, ded1rFileRead);
  const std::string data = QOR_TEST_DATA;
  auto h = Import(data + "/fanout-ed/level00.ed");  // 4^16 paths through 17 linked files
  EXPECT_EQ(status_, kHNTooMany);
  EXPECT_TRUE(h->meshes.empty());
  h = Import(data + "/fanout10x10.hns");  // 10^10 paths
  EXPECT_EQ(status_, kHNTooMany);
  // A chain of 20,000 components, each instancing the one before.
  std::vector<std::pair<std::string, std::vector<int>>> chain{{"s.ol", {}}};
  for (int k = 1; k < 20000; ++k) chain.push_back({"", {k - 1}});
  Write("s.ol", "ZEK-BIZ2\ntri 0 0 0 1 0 0 0 1 0\n");
  h = Import(Write("chain.hns", Hns(chain)));
  EXPECT_EQ(status_, kHNTooDeep);
  EXPECT_TRUE(h->meshes.empty());
  EXPECT_TRUE(gReads.empty());
}

}  // namespace hnilodex_test
