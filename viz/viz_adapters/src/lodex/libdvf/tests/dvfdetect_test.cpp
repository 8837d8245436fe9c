// File type detection by magic, and the dispatch to registered readers.
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"

#include <fstream>
#include <string>

#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvfbrepfixtures.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfdetect_test {

// Tests how the first bytes of a file select its type, and how the type selects a registered
// reader. The first two tests run tables of heads through the detection functions alone. The
// dispatch tests write small files into the test's folder, register a lambda as the reader for a
// type, and check what the reader received, what the call returned and what changed in the node or
// the conversion.
int Shape(const std::string& head) {
  return dvfShapeFileType(reinterpret_cast<const uint8_t*>(head.data()), head.size());
}
// The length is passed along, so a head needs no terminator and may be empty.
int Assembly(const std::string& head) {
  return dvfAssemblyFileType(reinterpret_cast<const uint8_t*>(head.data()), head.size());
}

TEST(DvfDetect, ShapeMagics) {
  // A known family with a later version counts as a future type, while an unknown variant letter
  // is simply unknown. In the packed case the hex escape ends before Z, which is no hex digit, so
  // that head is two bytes long.
  const struct {
    std::string head;
    int type;
  } cases[] = {
      {"HN-HNG0100", DVF_SHAPE_HNG},
      {"HN-HNG0200", DVF_SHAPE_FUTURE},
      {"<HN_FILE type=\"HNG\" version=\"0100\">", DVF_SHAPE_HNG_ASCII},
      {"<HN_FILE type=\"HNG\" version=\"0200\">", DVF_SHAPE_FUTURE},
      {"ZEK-OL08B", DVF_SHAPE_OL8_BINARY},
      {"ZEK+OL08A", DVF_SHAPE_OL8_ASCII},
      {"ZEK+OL07A", DVF_SHAPE_OL7_ASCII},
      {"ZEK-OL06B", DVF_SHAPE_OL6_BINARY},
      {"ZEK+OL06A", DVF_SHAPE_UNKNOWN},  // only the '-' form of version 6
      {"ZEK-OL07C", DVF_SHAPE_UNKNOWN},
      {"ZEK-PL01", DVF_SHAPE_PACKAGE},
      {"ZEK-BIZ2", DVF_SHAPE_BGF},
      {"\xFFZ", DVF_SHAPE_OL5_PACKED},
      {"\xFE\x01", DVF_SHAPE_OL5},
      {"", DVF_SHAPE_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(c.head), c.type) << c.head;
}

TEST(DvfDetect, AssemblyMagics) {
  // Version handling differs by form: ASCII HNS 0203 still falls to the 02 type but 0300 is newer,
  // and a header without a version is unknown. The single-letter form needs the space after the
  // letter, so A1 does not match.
  const struct {
    std::string head;
    int type;
  } cases[] = {
      {"HN-HNS0301", DVF_ASM_HNS_0301},
      {"HN-HNS0202", DVF_ASM_HNS_0202},
      {"HN-HNS0201", DVF_ASM_HNS_02},
      {"HN-HNP0202", DVF_ASM_HNP},
      {"HN-HNX0101", DVF_ASM_NEWER},
      {"<HN_FILE type=\"HNS\" version=\"0301\">", DVF_ASM_HNS_ASCII_0301},
      {"<HN_FILE type=\"HNS\" version=\"0202\">", DVF_ASM_HNS_ASCII_0202},
      {"<HN_FILE type=\"HNS\" version=\"0203\">", DVF_ASM_HNS_ASCII_02},
      {"<HN_FILE type=\"HNS\" version=\"0300\">", DVF_ASM_NEWER},
      {"<HN_FILE type=\"HNP\" version=\"0202\">", DVF_ASM_HNP_ASCII},
      {"<HN_FILE type=\"XYZ\" version=\"0202\">", DVF_ASM_UNKNOWN},
      {"<HN_FILE type=\"HNS\">", DVF_ASM_UNKNOWN},
      {"ZEK-VDI4", DVF_ASM_VDI4},
      {"ZEK-VDI3", DVF_ASM_VDI3},
      {"A 1 part", DVF_ASM_ED},
      {"A1 part", DVF_ASM_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(Assembly(c.head), c.type) << c.head;
}

class DvfDispatchTest : public DvfTest {
 protected:
  ~DvfDispatchTest() override {
    // Registered readers outlive the test, so they are taken out again; otherwise a later test
    // would run this one's lambda.
    dvfSetShapeReader(DVF_SHAPE_PACKAGE, nullptr);
    dvfSetAssemblyReader(DVF_ASM_ED, nullptr);
    // The node was never added to the file's tree, so it is freed on its own.
    dvfAssemblyFree(node);
    dvfFileFree(file);
  }
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = console.dir() / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  dvfFile* file = dvfFileCreate(nullptr);
  dvfAssembly* node = dvfAssemblyCreate();
};

TEST_F(DvfDispatchTest, PackageReadRenamesTheInstanceShape) {
  // Static, so that the lambda can write to it without a capture.
  static int index;
  dvfSetShapeReader(DVF_SHAPE_PACKAGE, [](dvfFile*, dvfAssembly* n, const char*) {
    index = n->instanceNumber;
    return 0;
  });
  const std::string path = Write("parts.ol", "ZEK-PL01....");
  dvfAssemblySetShapeName(node, "parts.OL");
  node->instanceNumber = 3;
  // The reader's 0 means success and comes back from the dispatch as 1.
  EXPECT_EQ(dvfShapeFileRead(file, node, path.c_str()), 1);
  EXPECT_EQ(index, 3);
  EXPECT_STREQ(node->shapeName, "parts_i3.???");
  EXPECT_EQ(node->instanceNumber, 0);
}

TEST_F(DvfDispatchTest, RefusalsAreNumberedErrors) {
  EXPECT_EQ(dvfShapeFileRead(file, node, (console.dir() / "missing.ol").c_str()), 0);
  EXPECT_EQ(dvfShapeFileRead(file, node, Write("x.ol", "garbage").c_str()), 0);
  EXPECT_EQ(dvfShapeFileRead(file, node, Write("y.ol", "HN-HNG0200").c_str()), 0);
  EXPECT_EQ(dvfAssemblyFileRead(file, file->root, Write("p.hns", "HN-HNP0202").c_str(), 1), 0);
  EXPECT_EQ(dvfAssemblyFileRead(file, file->root, Write("v.hns", "ZEK-VDI4").c_str(), 1), 0);
  // The type is recorded although the read itself was refused.
  EXPECT_EQ(file->type, DVF_ASM_VDI4);
  EXPECT_EQ(dvfAssemblyFileRead(file, file->root, console.dir().c_str(), 1), 0);  // a folder
  // The console is read once after the six calls, so the loop checks that the messages appear, not
  // which call wrote which.
  const std::string out = console.Console();
  for (const char* text : {"Error:11155", "Error:11157", "Future version of OL file",
                           "Error:11165", "Error:11167"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
}

TEST_F(DvfDispatchTest, AssemblyReaderResultIsPassedOn) {
  dvfSetAssemblyReader(DVF_ASM_ED, [](dvfFile*, dvfAssembly* root, const char*, int flag) {
    dvfAssemblySetName(root, "read");
    return flag + 1;
  });
  // An assembly reader's result is handed back unchanged: flag 4 goes in and 4 + 1 = 5 comes out.
  // The shape read differs, turning its reader's 0 into 1.
  EXPECT_EQ(dvfAssemblyFileRead(file, file->root, Write("a.ed", "P 1 top\n").c_str(), 4), 5);
  EXPECT_STREQ(file->root->name, "read");
  // The shape of a node is looked for beside the conversion's source.
  free(file->sourcePath);
  file->sourcePath = strdup(Write("top.ed", "x").c_str());
  // The node has no shape name yet, so there is nothing to read and the result is 0.
  EXPECT_EQ(dvfAssemblyReadShape(file, node), 0);
  static std::string seen;
  dvfSetShapeReader(DVF_SHAPE_PACKAGE, [](dvfFile*, dvfAssembly*, const char* path) {
    seen = path;
    return 0;
  });
  // The file has to exist with this magic, because the type is detected from its bytes before the
  // reader is called.
  Write("sub.ol", "ZEK-PL01");
  dvfAssemblySetShapeName(node, "sub.ol");
  EXPECT_EQ(dvfAssemblyReadShape(file, node), 1);
  // Only the bare name was given; the folder comes from the source path of top.ed.
  EXPECT_EQ(seen, console.dir() / "sub.ol");
}

// The flags of a shape read: what hidden layers hold is dropped, and the
// faces are tessellated anew after a read that asked for levels of detail.
TEST_F(DvfDispatchTest, ShapeReadFlagsDropHiddenFacesAndRetessellate) {
  free(file->sourcePath);
  file->sourcePath = strdup(Write("top.ed", "x").c_str());
  static uint32_t flagsSeen;
  dvfSetShapeReader(DVF_SHAPE_PACKAGE, [](dvfFile* conversion, dvfAssembly* n, const char*) {
    // Captured during the read, because the levels of detail flag is set only for its duration and
    // is gone again when the call returns.
    flagsSeen = conversion->flags;
    dvfShape* shape = dvfAssemblyCreateShape(n);
    for (const char* layer : {"Hidden", "Shown"}) {
      // The first letter serves as body id, so H and S give two separate bodies, each with one
      // face.
      dglShell* s = dvfbrep_fixtures::NewShell(shape, DVF_BODY_SOLID, layer[0]);
      const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
      dglFace* f = dvfbrep_fixtures::AddFace(s, dglSurfaceCreatePlane(o, x, y, z),
                                             {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
      dvfAttributeListAddValue(&f->attributes, dpgLayerSymbol, layer);
    }
    return 0;
  });
  Write("sub.ol", "ZEK-PL01");
  dvfAssemblySetShapeName(node, "sub.ol");
  dvfFileLayerListSet(file, "Hidden", false);
  EXPECT_EQ(dvfAssemblyReadShape(file, node, kDvfReadShapeDropHidden | kDvfReadShapeRetessellate), 1);
  EXPECT_NE(flagsSeen & kDvfReadLods, 0u);
  EXPECT_EQ(file->flags & kDvfReadLods, 0u);
  int faces = 0;
  // The loop follows the first region and shell of each body without a null check, so it relies on
  // a body whose face was dropped either keeping them or being removed itself.
  for (dvfBody* b = node->shape->bodies; b; b = b->next)
    for (dglFace* f = b->regions->shells->faces; f; f = f->next) {
      ++faces;
      // The fixture builds faces without tessellation, so a polyform here can only come from the
      // retessellation step.
      EXPECT_NE(f->polyform, nullptr);
      EXPECT_STREQ(dvfAttributeListFindByName(&f->attributes, "Layer")->values[0], "Shown");
    }
  EXPECT_EQ(faces, 1);
}

}  // namespace dvfdetect_test
