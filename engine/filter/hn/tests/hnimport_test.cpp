// The engine's side of the 3D import, driven by a stand-in library with
// canned meshes (tests/stub/hnstub.cpp).
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"
#include "engine/links/views/docwindows.h"
#include "qor_common/osshell/osstartuphooks.h"
#include "engine/filter/hn/hncallbacks.h"
#include "engine/filter/hn/hnviewi.h"
#include "testsupport/tstemp.h"

namespace hnimport_test {

// Writes a zip of (name, contents) entries.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION), ZIP_OK);
    zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
}

class HNImportTest : public DocWindowsTest {
 protected:
  // Windows with ports and OpenGL contexts, as the engine's start-up makes
  // them: a model is shown in a 3D view.
  static void SetUpTestSuite() {
    DocWindowsTest::SetUpTestSuite();
    OS_InitDrawingPlatform();
  }
  static void TearDownTestSuite() {
    OS_ExitDrawingPlatform();
    DocWindowsTest::TearDownTestSuite();
  }
  void SetUp() override {
    DocWindowsTest::SetUp();
    HN_SetLibraryPath(HN_STUB_LIBRARY);
  }
  void TearDown() override {
    HN_SetLibraryPath(nullptr);
    DocWindowsTest::TearDown();
  }
  // Opens the file into a new window: the status; the window in *out.
  int Open(const std::string& path, WindowRef* out) {
    *out = NewUntitledDocumentWindow();
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    return OpenHNFile(GetDocumentRecord(*out), &file, [](DocumentRecord*, FileRecord* f) {
      opened2D = OS_PathToUtf8(f->path);
      return 0;
    });
  }
  static std::vector<GrObjectHandle> LayerObjects(WindowRef w) {
    std::vector<GrObjectHandle> out;
    GrObjectHandle layer = GetActiveLayer(GetDocumentRecord(w));
    for (GrObjectHandle o = layer ? OBJ_FirstChild(layer) : nullptr; o; o = OBJ_Header(o)->next)
      out.push_back(o);
    return out;
  }
  static std::u16string InfoName(GrObjectHandle o) {
    char16_t name[256] = {};
    if (OBJ_Info(o)) GetObjectInfoName(name, OBJ_Info(o), 255);
    return name;
  }
  TS_TempDir dir_{"qorhn"};
  static inline std::string opened2D;
};

TEST_F(HNImportTest, MeshesBecomeColouredObjectsInNamedGroups) {
  WindowRef w;
  ASSERT_EQ(Open(dir_ / "model.hns", &w), 0);
  // The root's group is dissolved: its children land in the layer, the
  // blue mesh first (meshes go in front of their chain), then "part".
  std::vector<GrObjectHandle> top = LayerObjects(w);
  ASSERT_EQ(top.size(), 2u);
  GrObjectHandle part = OBJ_Type(top[0]) == GROBJ_GROUP ? top[0] : top[1];
  GrObjectHandle blue = part == top[0] ? top[1] : top[0];
  EXPECT_EQ(OBJ_Type(blue), GROBJ_MESH);
  EXPECT_EQ(InfoName(part), u"model.hns");
  char16_t label[256] = {};
  GetObjectInfoNumberLabel(label, OBJ_Info(part));
  EXPECT_EQ(std::u16string(label), u"42");
  // The two red meshes were merged into one by the group's preparation,
  // and the vertices the library did not use were trimmed.
  DocumentRecord* doc = GetDocumentRecord(w);
  int meshes = 0;
  for (GrObjectHandle m = OBJ_FirstChild(part); m; m = OBJ_Header(m)->next, ++meshes) {
    ASSERT_EQ(OBJ_Type(m), GROBJ_MESH);
    EXPECT_LE(OBJ_Rec<GrMeshObject>(m)->mesh->pointCount, 4);
    EXPECT_NEAR(OBJ_Bounds(m).minX, 1000, 1e-3);
  }
  EXPECT_GE(meshes, 1);
  // One colour entry per colour, whatever the number of meshes.
  char16_t red[32], blueName[32];
  const float r[3] = {1, 0, 0}, b[3] = {0, 0, 1};
  FormatRGBColorName(red, r, 1.0f);
  FormatRGBColorName(blueName, b, 1.0f);
  EXPECT_GE(FindDocColorByName(&doc->tables, red), 0);
  EXPECT_GE(FindDocColorByName(&doc->tables, blueName), 0);
  const int32_t before = CountDocColors(&doc->tables);
  WindowRef w2;
  ASSERT_EQ(Open(dir_ / "again.hns", &w2), 0);
  EXPECT_EQ(CountDocColors(&GetDocumentRecord(w2)->tables), before);
  EXPECT_TRUE(doc->imported);
}

// Every object of the document, its root and layers with it, has an id of
// its own, and the next id the document gives is none of them: a part is
// found by its id (a pick names the mesh hit by it), and one that shares
// its id with a layer or a later object is never found.
TEST_F(HNImportTest, ImportedObjectsTakeIdsNoOtherObjectHolds) {
  WindowRef w;
  ASSERT_EQ(Open(dir_ / "model.hns", &w), 0);
  DocumentRecord* doc = GetDocumentRecord(w);
  GrObjectHandle root = GetDocRootObject(doc);
  std::vector<int32_t> ids;
  int32_t meshes = 0;
  auto walk = [&](auto&& self, GrObjectHandle first) -> void {
    for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
      ids.push_back(OBJ_Header(o)->id);
      meshes += OBJ_Type(o) == GROBJ_MESH;
      self(self, OBJ_FirstChild(o));
    }
  };
  walk(walk, root ? root : doc->objects.drawing);
  EXPECT_GE(meshes, 1);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id is held twice";
  EXPECT_GT(ids.front(), 0);
  const int32_t next = NextFreeObjectId(doc);
  EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), next)) << "the next id " << next << " is held";
}

TEST_F(HNImportTest, FailedReadLeavesNothingAndMissingLibraryIs206) {
  WindowRef w;
  EXPECT_EQ(Open(dir_ / "fail.hns", &w), kHNBadArgument);
  EXPECT_TRUE(LayerObjects(w).empty());
  HN_SetLibraryPath((dir_ / "no-such-library.so").c_str());
  EXPECT_EQ(Open(dir_ / "model.hns", &w), kHNNoLibrary);
  EXPECT_TRUE(LayerObjects(w).empty());
}

TEST_F(HNImportTest, TheRealLibraryLoadsAndReportsWhatItCannotRead) {
  HN_SetLibraryPath(HN_GLUE_LIBRARY);
  std::ofstream(dir_ / "junk.hns") << "not an assembly file";
  std::ofstream(dir_ / "shape.ol") << "ZEK-OL08B";
  WindowRef w;
  EXPECT_EQ(Open(dir_ / "junk.hns", &w), kHNReadFailed);
  EXPECT_EQ(Open(dir_ / "shape.ol", &w), kHNReadFailed);
  // A file that is not there leaves no conversion to read into.
  EXPECT_EQ(Open(dir_ / "missing.hns", &w), kHNNoConversion);
  EXPECT_TRUE(LayerObjects(w).empty());
}

TEST_F(HNImportTest, ViewablePlacedInsteadOfTheModel) {
  WindowRef w;
  ASSERT_EQ(Open(dir_ / "viewable.ed", &w), 0);
  EXPECT_EQ(opened2D, dir_ / "sheet.png");  // beside the file read
  EXPECT_TRUE(LayerObjects(w).empty());
  *HN_ImportOptionFlags() = 4;
  EXPECT_EQ(Open(dir_ / "viewable.ed", &w), kHNCannotPlace2D);
  *HN_ImportOptionFlags() = 0;
}

TEST_F(HNImportTest, PackageIsExtractedReadAndRemoved) {
  TS_TempDir tmp("qorhntmp");
  TS_ScopedEnv env("TMPDIR", tmp.c_str());
  WriteZip(dir_ / "pack.hnz", {{"readme.txt", "x"}, {"b.hns", "HN-HNS0301"}, {"a.HNS", "HN-HNS0301"}});
  WindowRef w;
  ASSERT_EQ(Open(dir_ / "pack.hnz", &w), 0);
  // The library was given the first assembly file by name, in a folder
  // that is gone now.
  std::vector<std::u16string> names;
  for (GrObjectHandle o : LayerObjects(w)) names.push_back(InfoName(o));
  EXPECT_NE(std::find(names.begin(), names.end(), u"a.HNS"), names.end());
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  WriteZip(dir_ / "empty.hnz", {{"readme.txt", "x"}});
  EXPECT_EQ(Open(dir_ / "empty.hnz", &w), -10);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  WriteZip(dir_ / "evil.edz", {{"../evil.ed", "x"}});
  EXPECT_EQ(Open(dir_ / "evil.edz", &w), -23);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/evil.ed"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(HNCallbacks, ExtensionsAndNumberLabels) {
  const struct {
    const char16_t* path;
    bool hn;
  } files[] = {{u"/a/b.OL", true}, {u"/a/b.ed", true}, {u"/a/b.Edz", true}, {u"b.HNS", true},
               {u"b.hnz", true},   {u"b.hn", false},  {u"/a.ol/b", false}, {u"b", false}};
  for (const auto& f : files) {
    FileRecord rec{};
    OS_InitFileRecord(f.path, &rec);
    int16_t format = 0;
    EXPECT_EQ(HN_IsHNFile(&rec, &format), f.hn) << OS_PathToUtf8(f.path);
    EXPECT_EQ(format, f.hn ? kHNFileFormat : 0);
  }
  for (const char* yes : {"42", "-7", "1000000"}) EXPECT_TRUE(HN_IsNumberLabel(yes)) << yes;
  for (const char* no : {"0042", "0", "+4", "4a", "", "-", "99999999999999"})
    EXPECT_FALSE(HN_IsNumberLabel(no)) << no;
}

TEST(HNCallbacks, ProgressCountsShapes) {
  FileRecord file{};
  OS_InitFileRecord(u"/x/model.hns", &file);
  HNImportContext* c = nullptr;
  ASSERT_EQ(HN_NewImportContext(&c, &file), 0);
  c->shapesTotal = 4;
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    ++c->shapesDone;
    EXPECT_EQ(HN_Progress(c), 0);
    seen.push_back(c->progressPercent);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{25, 50, 75, 100}));
  HN_DisposeImportContext(c);
}

}  // namespace hnimport_test
