// Section 0 and polyforms: a shape made only of meshes read from every
// version and encoding, the appearance tables behind its meshes, packed
// normals, out-of-range indexes, the vertex split and broken records.
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6polyform.h"
#include "viz/viz_adapters/src/lodex/readers/ol/tests/olfixture.h"

namespace dol6shape_test {

using olfixture::Bytes;
using olfixture::Section;

// What the mesh of a test shape holds.
struct MeshSpec {
  uint8_t vertexType = 1;
  int32_t appearance = 0;
  std::vector<int32_t> strip = {0, 1, 2, 3};
  std::vector<int32_t> triangles;
  std::vector<int32_t> lines = {0, 3};
  std::vector<int32_t> points = {2};
};

// The four corners of a unit square in z = 0, normals +z.
const float kSquare[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

void Mesh(Bytes& b, const MeshSpec& m) {
  size_t at = b.Open(24, true);
  b.I32(0);
  b.I32(m.appearance);
  b.U8(0);
  b.U8(0);
  b.U8(m.vertexType);
  b.Close(at);
  auto list = [&](uint32_t tag, const std::vector<int32_t>& ix) {
    if (ix.empty()) return;
    size_t e = b.Open(tag, false);
    for (int32_t i : ix) b.I32(i);
    b.Close(e);
  };
  list(26, m.strip);
  list(27, m.triangles);
  list(29, m.lines);
  list(40, m.points);
  b.End();
}

// Symbols, a material, an appearance "paint" over it, then one body whose
// polyform of the square has one level with the given meshes.
std::string Records(bool big, const std::vector<MeshSpec>& meshes, uint8_t vertexType = 1) {
  Bytes b{big, {}};
  size_t at = b.Open(211, false);
  b.I32(2);
  b.Str("alpha");
  b.Str("beta");
  b.Close(at);
  at = b.Open(5, false);
  for (float f : {0.1f, 0.2f, 0.3f, 0.8f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 16.0f, 0.0f, 0.0f, 0.0f, 1.0f}) b.F32(f);
  b.Close(at);
  at = b.Open(7, false);
  b.Str("paint");
  b.I32(0);
  b.I32(-1);
  b.U8(1);
  b.I32(-1);
  b.I32(-1);
  b.I32(-1);
  b.Close(at);

  at = b.Open(8, true);
  b.U8(0);
  for (int i = 0; i < 6; ++i) b.F32(99.0f);  // the box is not kept
  b.U8(0);
  b.I32(0);
  b.Close(at);
  size_t pf = b.Open(22, true);
  b.U8(vertexType);
  b.I32(4);
  for (const auto& p : kSquare) {
    b.F32(p[0]);
    b.F32(p[1]);
    b.F32(p[2]);
    if (vertexType & 1) {
      b.F32(0);
      b.F32(0);
      b.F32(1);
    }
  }
  b.Close(pf);
  size_t lod = b.Open(23, true);
  b.F32(0.0f);
  b.F32(50.0f);
  b.U8(3);
  b.U8(1);
  b.F32(1.0f);
  b.F32(2.0f);
  b.F32(3.0f);
  b.Close(lod);
  for (const MeshSpec& m : meshes) Mesh(b, m);
  b.End();  // lod
  b.End();  // polyform
  b.End();  // body
  return b.b;
}

// The same shape as Records with one default mesh, in the ascii encoding.
std::string AsciiFile(int version) {
  return "ZEK-OL0" + std::to_string(version) +
         "A\n"
         "header { sectionCount { 1 } section { 0, 0 } }\n"
         "section { sectionNumber { 0 }\n"
         "  symbols valueCount { 2 } { \"alpha\" } { \"beta\" }\n"
         "  material { ambientColor { 0.1 0.2 0.3 } diffuseColor { 0.8 0 0 } specularColor { 1 1 1 }\n"
         "    specularPower { 16 } emissiveColor { 0 0 0 } opacity { 1 } }\n"
         "  appearance { name { \"paint\" } material { 0 } diffuseTexture { -1 } diffuseModulate { 1 }\n"
         "    opacityTexture { -1 } environmentTexture { -1 } bumpTexture { -1 } }\n"
         "  body { bodyType { 0 } boundingBox { 99 99 99 99 99 99 } matrixSet { 0 } regionCount { 0 }\n"
         "    polyform { vertexType { 1 } vertexCount { 4 }\n"
         "      vertex { 0 0 0 0 0 1 } vertex { 1 0 0 0 0 1 } vertex { 0 1 0 0 0 1 } vertex { 1 1 0 0 0 1 }\n"
         "      lod { switchIn { 0 } switchOut { 50 } transition { 3 } referenceSet { 1 } reference { 1 2 3 }\n"
         "        mesh { decalOffset { 0 } appearance { 0 } appearanceLock { 0 } renderPlane { 0 } vertexType { 1 }\n"
         "          tristrip { 0 1 2 3 } line { 0 3 } point { 2 }\n"
         "        }\n"
         "      }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

std::string BinaryFile(int version, bool big, const std::string& records) {
  return olfixture::Binary("ZEK-OL0" + std::to_string(version), big, {Section{0, records}});
}

class Dol6Shape : public DvfTest {
 protected:
  Dol6Shape() : conversion(dvfFileCreate(nullptr)) {}
  ~Dol6Shape() override { dvfFileFree(conversion); }
  int Read(const std::string& bytes, int version) {
    std::string path = console.dir() / "shape.ol";
    EXPECT_TRUE(DpgWriteFile(path, bytes));
    return dol6ShapeRead(conversion, conversion->root, path.c_str(), version);
  }
  dvfBody* Body() { return conversion->root->shape ? conversion->root->shape->bodies : nullptr; }
  dotGroup* FirstGroup() {
    dvfBody* b = Body();
    return b && b->polyform && b->polyform->levels ? b->polyform->levels->groups : nullptr;
  }
  dvfFile* conversion;
};

template <class T>
int Count(T* first) {
  int n = 0;
  for (; first; first = first->next) ++n;
  return n;
}

// Everything the mesh-only shape must carry into the scene model.
void ExpectSquare(dvfFile* conversion) {
  dvfShape* shape = conversion->root->shape;
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(Count(shape->bodies), 1);
  dvfBody* body = shape->bodies;
  EXPECT_EQ(body->matrix[0], 1.0f);
  EXPECT_EQ(body->matrix[1], 0.0f);
  ASSERT_NE(body->polyform, nullptr);
  dotLod* level = body->polyform->levels;
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->next, nullptr);
  EXPECT_EQ(level->nearDist, 0.0f);
  EXPECT_EQ(level->farDist, 50.0f);
  EXPECT_EQ(level->kind, 3);
  ASSERT_EQ(level->hasRef, 1);
  EXPECT_EQ(level->ref[2], 3.0f);
  dotGroup* g = level->groups;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->vertexKind, 1);
  EXPECT_EQ(g->triangleCount, 2);
  EXPECT_EQ(Count(g->lines), 1);
  EXPECT_EQ(Count(g->marks), 1);
  ASSERT_NE(g->appearance, nullptr);
  EXPECT_STREQ(g->appearance->name, "paint");
  ASSERT_NE(g->appearance->material, nullptr);
  EXPECT_EQ(g->appearance->material->diffuse[0], 0.8f);
  EXPECT_EQ(g->appearance->material->power, 16.0f);
  EXPECT_EQ(g->appearance->file, conversion->appearances);
  // Every corner carries the file's normal.
  for (dotTriangle* t = g->triangles; t; t = t->next)
    for (dotCoord* c : t->c) {
      EXPECT_EQ(c->attributes, kDotAttrNormal);
      EXPECT_EQ(c->attr[2], 1.0f);
    }
}

TEST_F(Dol6Shape, ReadsAMeshOnlyShapeFromEveryVersionAndEncoding) {
  for (int version : {6, 7, 8}) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE("version " + std::to_string(version) + " form " + std::to_string(form));
      dvfFileFree(conversion);
      conversion = dvfFileCreate(nullptr);
      std::string bytes = form == 2 ? AsciiFile(version) : BinaryFile(version, form == 1, Records(form == 1, {{}}));
      ASSERT_EQ(Read(bytes, version), 0) << console.Console();
      EXPECT_EQ(dpgMessages.warningCount, 0) << console.Console();
      ExpectSquare(conversion);
    }
  }
}

// The registered readers take OL files through the scene model's dispatch.
TEST_F(Dol6Shape, OpensThroughTheTypeDispatch) {
  dol6RegisterReaders();
  std::string path = console.dir() / "part.ol";
  ASSERT_TRUE(DpgWriteFile(path, BinaryFile(7, false, Records(false, {{}}))));
  ASSERT_EQ(dvfShapeFileRead(conversion, conversion->root, path.c_str()), 1) << console.Console();
  ExpectSquare(conversion);
}

TEST_F(Dol6Shape, EqualMaterialsAreSharedAndBadIndexesWarn) {
  // Two equal materials: one in the file, two table entries. The mesh's
  // appearance index past the table warns and leaves none; -2 is the
  // built-in wireframe appearance.
  std::string records = Records(false, {});
  Bytes b{false, {}};
  size_t at = b.Open(5, false);
  for (float f : {0.1f, 0.2f, 0.3f, 0.8f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 16.0f, 0.0f, 0.0f, 0.0f, 1.0f}) b.F32(f);
  b.Close(at);
  at = b.Open(7, false);
  b.Str("second");
  b.I32(5);  // past the two materials
  b.I32(-1);
  b.U8(1);
  b.I32(-1);
  b.I32(-1);
  b.I32(-1);
  b.Close(at);
  MeshSpec high, wire;
  high.appearance = 7;
  wire.appearance = -2;
  ASSERT_EQ(Read(BinaryFile(8, false, b.b + Records(false, {high, wire})), 8), 0) << console.Console();
  EXPECT_EQ(Count(conversion->appearances->firstMaterial), 1);
  EXPECT_NE(console.Console().find("Appearance material index (5) too high - ignored"), std::string::npos);
  EXPECT_NE(console.Console().find("Mesh appearance index (7) too high - ignored"), std::string::npos);
  dappAppearance* second = dappFileFindAppearance(conversion->appearances, "second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->material, nullptr);
  // Groups are linked newest first: the wireframe mesh, then the other.
  dotGroup* g = FirstGroup();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->appearance, nullptr);
  EXPECT_STREQ(g->appearance->name, "dappWireframe");
  EXPECT_EQ(g->appearance->file, nullptr);
  ASSERT_NE(g->next, nullptr);
  EXPECT_EQ(g->next->appearance, nullptr);
}

TEST_F(Dol6Shape, OutOfRangeIndexesAreResetOrDropped) {
  MeshSpec m;
  m.strip = {0, 7, 3};          // 7 becomes 0: (0, 0, 3) makes nothing
  m.triangles = {0, 5, 2, 0, 1, 2};
  m.lines = {0, 9, 1, 2};
  m.points = {-1, 3};
  ASSERT_EQ(Read(BinaryFile(8, false, Records(false, {m})), 8), 0) << console.Console();
  const std::string text = console.Console();
  EXPECT_NE(text.find("Triangle strip vertex index (7) is out of range - reset"), std::string::npos);
  EXPECT_NE(text.find("Triangle vertex index (0,5,2) is out of range - ignored"), std::string::npos);
  EXPECT_NE(text.find("Line vertex index (0,9) is out of range - ignored"), std::string::npos);
  EXPECT_NE(text.find("Point vertex index (-1) is out of range - ignored"), std::string::npos);
  dotGroup* g = FirstGroup();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->triangleCount, 1);
  EXPECT_EQ(Count(g->lines), 1);
  EXPECT_EQ(Count(g->marks), 1);
}

TEST_F(Dol6Shape, ShortChainsAddNothing) {
  MeshSpec m;
  m.strip = {0, 1};
  m.lines = {};
  m.points = {};
  ASSERT_EQ(Read(BinaryFile(6, false, Records(false, {m})), 6), 0) << console.Console();
  EXPECT_EQ(FirstGroup()->triangleCount, 0);
  EXPECT_EQ(dpgMessages.warningCount, 0);
}

TEST_F(Dol6Shape, MeshesOfOtherVertexAttributesSplitSharedVertices) {
  // The polyform's vertices carry normals; one mesh uses them, the other
  // (vertex type 0) uses none, so the shared corners are split.
  MeshSpec plain;
  plain.vertexType = 0;
  plain.lines = {};
  plain.points = {};
  MeshSpec lit;
  lit.strip = {};
  lit.triangles = {0, 1, 2};
  lit.lines = {};
  lit.points = {};
  ASSERT_EQ(Read(BinaryFile(8, false, Records(false, {lit, plain})), 8), 0) << console.Console();
  dotGroup* plainGroup = FirstGroup();
  ASSERT_NE(plainGroup, nullptr);
  ASSERT_EQ(plainGroup->vertexKind, 0);
  dotGroup* litGroup = plainGroup->next;
  ASSERT_NE(litGroup, nullptr);
  for (dotTriangle* t = plainGroup->triangles; t; t = t->next)
    for (dotCoord* c : t->c) EXPECT_EQ(c->attributes, 0);
  for (dotTriangle* t = litGroup->triangles; t; t = t->next)
    for (dotCoord* c : t->c) EXPECT_EQ(c->attributes, kDotAttrNormal);
  // Vertex 3 is used by the plain strip only: it takes that mesh's type.
  EXPECT_EQ(plainGroup->triangleCount, 2);
}

TEST_F(Dol6Shape, TessellationNotWantedSkipsPolyformsSilently) {
  conversion->outputFlags = 0x1;
  ASSERT_EQ(Read(BinaryFile(8, false, Records(false, {{}})), 8), 0) << console.Console();
  ASSERT_NE(Body(), nullptr);
  EXPECT_EQ(Body()->polyform, nullptr);
  EXPECT_EQ(dpgMessages.warningCount, 0);
}

// Mass properties keep only what is set; after a double-precision record
// later ones read 64-bit reals; tolerances are always 64-bit, one for each
// flag bit.
TEST_F(Dol6Shape, MassPropertiesAndTolerances) {
  Bytes b{false, {}};
  size_t at = b.Open(9, false);
  b.Str("steel");
  b.U8(1);
  b.F32(2.5f);  // area, 32-bit
  b.U8(0);      // no volume
  b.U8(0);
  b.U8(0);
  b.U8(0);
  b.U8(0);
  b.Close(at);
  at = b.Open(200, false);
  b.I32(0);  // no material name
  b.U8(0);
  b.U8(1);
  b.F64(0.125);  // volume, 64-bit from here on
  b.U8(0);
  b.U8(0);
  b.U8(1);
  b.F64(1);
  b.F64(2);
  b.F64(3);
  b.U8(0);
  b.Close(at);
  at = b.Open(9, false);
  b.I32(0);
  b.U8(0);
  b.U8(0);
  b.U8(1);
  b.F64(7.75);  // mass, still 64-bit
  b.U8(0);
  b.U8(0);
  b.U8(0);
  b.Close(at);
  at = b.Open(205, false);
  b.U8(0x5);
  b.F64(0.01);
  b.F64(0.3);
  b.Close(at);
  ASSERT_EQ(Read(BinaryFile(8, false, b.b + Records(false, {{}})), 8), 0) << console.Console();
  dvfShape* shape = conversion->root->shape;
  EXPECT_STREQ(shape->materialName, "steel");
  EXPECT_EQ(shape->area.set, 1);
  EXPECT_EQ(shape->area.value, 2.5);
  EXPECT_EQ(shape->volume.value, 0.125);
  EXPECT_EQ(shape->centre[2].value, 3.0);
  EXPECT_EQ(shape->mass.set, 1);
  EXPECT_EQ(shape->mass.value, 7.75);
  EXPECT_EQ(shape->density.set, 0);
  EXPECT_TRUE(conversion->root->flags & kDvfAsmDouble);
  EXPECT_EQ(conversion->root->tolerance, 0.01);
  EXPECT_EQ(conversion->root->maxEdgeAngle, 0.3);
  EXPECT_EQ(conversion->root->maxEdgeLength, kDvfNotSet);
  ExpectSquare(conversion);
}

TEST(Dol6Normals, UnpacksAxesAndAngles) {
  struct Case {
    uint32_t packed;
    float x, y, z;
  } cases[] = {
      {0x00000000u, 0, 0, 1},  {0x00010000u, 0, 1, 0},  {0x00020000u, 1, 0, 0},
      {0x00030000u, -1, 0, 0}, {0x00040000u, 0, -1, 0}, {0x00050000u, 0, 0, -1},
      {0x00090000u, 0, 0, 1},
      {0x00008000u, 0, -1, 0},  // a = pi/2 from the pole, azimuth 0
      {0x40008000u, 1, 0, 0},   // azimuth pi/2
  };
  for (const Case& c : cases) {
    float n[3];
    dol6UnpackNormal(c.packed, n);
    EXPECT_NEAR(n[0], c.x, 1e-6) << std::hex << c.packed;
    EXPECT_NEAR(n[1], c.y, 1e-6) << std::hex << c.packed;
    EXPECT_NEAR(n[2], c.z, 1e-6) << std::hex << c.packed;
  }
}

TEST_F(Dol6Shape, ReadsPackedNormalsInBothByteOrders) {
  for (bool big : {false, true}) {
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    // vertexType 1 whose data hold 16 bytes a vertex: x, y, z, packed normal.
    Bytes b{big, {}};
    size_t at = b.Open(8, true);
    b.U8(0);
    for (int i = 0; i < 6; ++i) b.F32(0);
    b.U8(0);
    b.I32(0);
    b.Close(at);
    size_t pf = b.Open(22, true);
    b.U8(1);
    b.I32(3);
    for (int i = 0; i < 3; ++i) {
      b.F32(float(i));
      b.F32(float(i * i));
      b.F32(0);
      b.U32(0x00040000u);  // -y
    }
    b.Close(pf);
    size_t lod = b.Open(23, true);
    b.F32(0);
    b.F32(-1);
    b.U8(0);
    b.U8(0);
    b.Close(lod);
    MeshSpec m;
    m.strip = {0, 1, 2};
    m.lines = {};
    m.points = {};
    Mesh(b, m);
    b.End();
    b.End();
    b.End();
    ASSERT_EQ(Read(BinaryFile(7, big, b.b), 7), 0) << console.Console();
    dotGroup* g = FirstGroup();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->triangleCount, 1);
    for (dotCoord* c : g->triangles->c) EXPECT_EQ(c->attr[1], -1.0f);
    EXPECT_EQ(Body()->polyform->levels->hasRef, 0);
  }
}

// Broken records fail the read with the unexpected-tag error and leave no
// half-made polyform behind.
TEST_F(Dol6Shape, BrokenRecordsFailTheRead) {
  const std::string good = Records(false, {{}});
  // Where the polyform's vertex count sits: after its tag word, length and
  // vertex type.
  const size_t polyform = good.find(std::string("\x16\x00\x00\x01", 4));
  ASSERT_NE(polyform, std::string::npos);
  struct Case {
    const char* name;
    std::string records;
  } cases[] = {
      {"vertex count past the data", [&] {
         std::string s = good;
         s[polyform + 9] = '\x40';
         return s;
       }()},
      {"negative vertex count", [&] {
         std::string s = good;
         s.replace(polyform + 9, 4, std::string("\xff\xff\xff\xff", 4));
         return s;
       }()},
      {"file cut inside the mesh", good.substr(0, good.size() - 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    dpgMessages.errorCount = 0;
    EXPECT_EQ(Read(BinaryFile(8, false, c.records), 8), -1);
    EXPECT_GT(dpgMessages.errorCount, 0);
    ASSERT_NE(Body(), nullptr);
    EXPECT_EQ(Body()->polyform, nullptr);
    EXPECT_EQ(conversion->root->shape->octree->polyforms, nullptr);
  }
  // An ascii field out of order fails the same way.
  std::string ascii = AsciiFile(8);
  ascii.replace(ascii.find("switchOut"), 9, "switchIn");
  dvfFileFree(conversion);
  conversion = dvfFileCreate(nullptr);
  EXPECT_EQ(Read(ascii, 8), -1);
  EXPECT_NE(console.Console().find("Unexpected token"), std::string::npos);
}

}  // namespace dol6shape_test
