// The library's exports, each called by name in the built library as a
// host calls them: the octree made from a host's meshes (both passes over
// the faces' kinds), its reduction, the colour appearances, freeing and
// purging, the change test of a model's files, and the two the engine uses.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/hnimport.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osutils/osdatetime.h"
#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"

namespace hniexports_test {

using AddSurfaceFn = int32_t (*)(void*, HNImportContext*, dotOctree*, void*, dotLod*, dappAppearance*, uint32_t*);
using CreateFn = int32_t (*)(dotOctree**, dotPolyform**, dotLod**, dappFile**);
using ReduceFn = int32_t (*)(dotOctree*);
using PurgeFn = void (*)();
using FreeFn = void (*)(dappFile*, dotOctree*);
using ColourFn = dappAppearance* (*)(dappFile*, const float*);
using ContextFn = int32_t (*)(HNImportContext*);
using ChangedFn = bool (*)(const char16_t*, const DateTimeRecord*);

// A host mesh: faces with their kinds and the vertices they index.
struct Mesh {
  Handle faces = nullptr, vertices = nullptr;
  int32_t count = 0;
  Mesh(const std::vector<HNMeshFace>& f, const std::vector<float>& v) : count(int32_t(f.size())) {
    EXPECT_EQ(SL_NewHandle(int32_t(f.size() * sizeof(HNMeshFace)), &faces, false), kNoErr);
    EXPECT_EQ(SL_NewHandle(int32_t(v.size() * sizeof(float)), &vertices, false), kNoErr);
    memcpy(SL_HandleData(faces), f.data(), f.size() * sizeof(HNMeshFace));
    memcpy(SL_HandleData(vertices), v.data(), v.size() * sizeof(float));
  }
  ~Mesh() {
    SL_DisposeHandle(faces);
    SL_DisposeHandle(vertices);
  }
};
Handle Faces(void* m) { return static_cast<Mesh*>(m)->faces; }
Handle Vertices(void* m) { return static_cast<Mesh*>(m)->vertices; }
int32_t FaceCount(void* m) { return static_cast<Mesh*>(m)->count; }

int Triangles(const dotGroup* g) { return g ? g->triangleCount : 0; }

class HNExports : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(HN_GLUE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    // The library stays loaded, as in the engine (its leak report names it).
    (void)library_;
  }
  template <typename Fn>
  Fn Get(const char* name) {
    void* f = dlsym(library_, name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<Fn>(f);
  }
  void* library_ = nullptr;
};

TEST_F(HNExports, OctreesFromHostMeshes) {
  auto create = Get<CreateFn>("hngCreateOctreePolyformLodFile");
  auto add = Get<AddSurfaceFn>("hngAddSurfaceToOctree");
  auto colour = Get<ColourFn>("hngFileGetCreateAppearanceFromColor");
  auto reduce = Get<ReduceFn>("hngDecimOctreeReduce");
  auto release = Get<FreeFn>("hngFileDotOctreeFree");
  auto purge = Get<PurgeFn>("hngDpgQPurge");
  ASSERT_TRUE(create && add && colour && reduce && release && purge);

  dotOctree* octree = nullptr;
  dotPolyform* polyform = nullptr;
  dotLod* lod = nullptr;
  dappFile* file = nullptr;
  EXPECT_EQ(create(nullptr, &polyform, &lod, &file), kHNBadArgument);
  ASSERT_EQ(create(&octree, &polyform, &lod, &file), kHNOk);
  ASSERT_TRUE(octree && polyform && lod && file);
  EXPECT_EQ(octree->polyforms, polyform);
  EXPECT_EQ(polyform->levels, lod);
  EXPECT_EQ(lod->nearDist, 0.0f);
  EXPECT_EQ(lod->farDist, -1.0f);

  // Two faces of a square sharing an edge, one of the second kind, and one
  // whose index runs past the vertices (left out).
  const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  dappAppearance* front = colour(file, red);
  ASSERT_NE(front, nullptr);
  EXPECT_STREQ(front->name, "Cff0000");
  EXPECT_EQ(colour(file, red), front);
  dappAppearance* back = colour(file, blue);
  Mesh mesh({{{0, 1, 2}, 0}, {{0, 2, 3}, 0}, {{0, 3, 1}, 2}, {{0, 1, 9}, 0}},
            {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  HNImportContext context{};
  context.fnGetMeshFaces = Faces;
  context.fnGetMeshVertices = Vertices;
  context.fnGetMeshFaceCount = FaceCount;
  uint32_t flags = 1;
  EXPECT_EQ(add(&mesh, nullptr, octree, nullptr, lod, front, &flags), kHNBadArgument);
  ASSERT_EQ(add(&mesh, &context, octree, nullptr, lod, front, &flags), kHNOk);
  EXPECT_EQ(flags, 0x11u);  // faces of the second kind wait for their pass
  flags = 0;
  ASSERT_EQ(add(&mesh, &context, octree, nullptr, lod, back, &flags), kHNOk);
  EXPECT_EQ(flags, 0u);
  int front_ = 0, back_ = 0;
  for (const dotGroup* g = lod->groups; g; g = g->next) (g->appearance == front ? front_ : back_) += Triangles(g);
  EXPECT_EQ(front_, 2);
  EXPECT_EQ(back_, 1);
  EXPECT_EQ(octree->pointCount, 4);  // corners shared

  // A flat grid reduces to far fewer triangles; an octree without a level
  // of detail is refused.
  dotOctree* grid = nullptr;
  dotPolyform* gridForm = nullptr;
  dotLod* gridLod = nullptr;
  dappFile* gridFile = nullptr;
  ASSERT_EQ(create(&grid, &gridForm, &gridLod, &gridFile), kHNOk);
  std::vector<HNMeshFace> faces;
  std::vector<float> xyz;
  const int n = 12;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) xyz.insert(xyz.end(), {float(i), float(j), 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      faces.push_back({{a, b, d}, 0});
      faces.push_back({{a, d, c}, 0});
    }
  Mesh flat(faces, xyz);
  flags = 1;
  ASSERT_EQ(add(&flat, &context, grid, nullptr, gridLod, front, &flags), kHNOk);
  ASSERT_EQ(Triangles(gridLod->groups), 2 * n * n);
  EXPECT_EQ(reduce(grid), kHNOk);
  EXPECT_LT(Triangles(gridLod->groups), n * n / 2);
  EXPECT_GT(Triangles(gridLod->groups), 0);
  dotOctree* empty = nullptr;
  dotPolyform* emptyForm = nullptr;
  dotLod* emptyLod = nullptr;
  dappFile* emptyFile = nullptr;
  ASSERT_EQ(create(&empty, &emptyForm, &emptyLod, &emptyFile), kHNOk);
  emptyForm->levels = nullptr;  // a host that took the level away
  EXPECT_EQ(reduce(empty), kHNBadArgument);
  emptyForm->levels = emptyLod;

  release(emptyFile, empty);
  release(gridFile, grid);
  release(file, octree);
  purge();
}

TEST_F(HNExports, ChangedFilesOfAModelAndTheEngineEntries) {
  auto changed = Get<ChangedFn>("hngHasFileChanged");
  auto open = Get<ContextFn>("hngOpenHNFile");
  auto viewables = Get<ContextFn>("hngGetViewablesFromHNFile");
  ASSERT_TRUE(changed && open && viewables);
  TS_TempDir dir("hnexports");
  // An assembly naming one shape file, both written an hour ago.
  std::ofstream(dir / "top.ed") << "C 1 0\nI 0 1 0 0 top\nC 2 1 5\nI 0 2 0 0 part\nP 11 2\n"
                                   "N 0 11 0 0 ShapeSource\nV 0 11 0 0 wheel\n";
  std::ofstream(dir / "wheel.ol") << "not read";
  std::ofstream(dir / "note.txt") << "x";
  DateTimeRecord now{};
  OS_GetLocalTime(&now);
  timeval earlier[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const char* name : {"top.ed", "wheel.ol", "note.txt"}) ASSERT_EQ(utimes((dir / name).c_str(), earlier), 0);
  auto path = [&](const char* name) {
    const std::string p = dir / name;
    return std::u16string(p.begin(), p.end());
  };
  EXPECT_FALSE(changed(path("top.ed").c_str(), &now));
  EXPECT_FALSE(changed(path("note.txt").c_str(), &now));
  // The shape file written again: the model changed, the shape alone too.
  timeval later[2] = {{time(nullptr) + 60, 0}, {time(nullptr) + 60, 0}};
  ASSERT_EQ(utimes((dir / "wheel.ol").c_str(), later), 0);
  EXPECT_TRUE(changed(path("top.ed").c_str(), &now));
  EXPECT_TRUE(changed(path("wheel.ol").c_str(), &now));
  EXPECT_FALSE(changed(path("note.txt").c_str(), &now));
  DateTimeRecord older = now;
  older.year = static_cast<uint16_t>(older.year - 1);
  EXPECT_TRUE(changed(path("top.ed").c_str(), &older));
  EXPECT_FALSE(changed(path("gone.ol").c_str(), &older));  // no such file
  EXPECT_FALSE(changed(nullptr, &now));

  // The engine's two entries: a bad context, and an assembly without
  // viewables.
  EXPECT_EQ(open(nullptr) & 0xFFFF, uint16_t(kHNBadArgument));
  HNImportContext context{};
  const std::u16string top = path("top.ed");
  std::copy(top.begin(), top.end(), context.filePath);
  EXPECT_EQ(viewables(&context), 0);
}

}  // namespace hniexports_test
