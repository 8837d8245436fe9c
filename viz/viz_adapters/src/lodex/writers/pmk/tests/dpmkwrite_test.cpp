// The mock-up geometry and material files as records: header widths at
// their limits, every container's length equal to what it holds (a mesh
// above 64 KiB included), the level, appearance, boundary and back-face
// rules, file names, and the material file's default-value rule.
// Reading the files back is tested with the reader (readers/bgf/tests).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkrecord.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"

namespace dpmkwrite_test {

// A record of the file: tag id (width bits removed), header size, payload
// and, for containers, the records it holds.
struct Record {
  int tag;
  int head;
  // For a container this keeps the raw bytes as well, so a test can check a payload's size without
  // adding up its children.
  std::string payload;
  std::vector<Record> children;
};

// The list decides how deep the parse goes. A container tag left out stays a leaf, so Collect
// finds nothing inside it, and a leaf tag put in is parsed as records and trips the tiling checks.
bool IsContainer(int tag) {
  for (int t : {0x03, 0x10, 0x20, 0x40, 0x41, 0x42, 0x46, 0x4A, 0x50, 0x70})
    if (t == tag) return true;
  return false;
}

// Splits `bytes` into records that must tile it exactly; a container's
// payload must tile into its children the same way.
std::vector<Record> Parse(const std::string& bytes) {
  // A header or payload that overruns the input records a test failure and returns the records
  // found so far, so the caller gets a shortened list and not an exception.
  std::vector<Record> out;
  size_t at = 0;
  while (at < bytes.size()) {
    // Three bytes is the smallest record: a two-byte tag, a one-byte length and an empty payload,
    // as in the end record 05 00 00.
    EXPECT_GE(bytes.size() - at, 3u);
    if (bytes.size() - at < 3) return out;
    // The cast to uint8_t comes first because char may be signed: a length byte ff would otherwise
    // widen to 0xffffffff and spoil the sum.
    const auto u8 = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    const uint32_t word = u8(0) | u8(1) << 8;
    // The top two bits of the tag word give the header size. The bytes 46 80 00 00 01 00 make the
    // word 0x8046, whose top bits are 2: six header bytes, tag 0x46 and, low byte first, a length
    // of 0x00010000 = 65536.
    const int head = (word >> 14) == 0 ? 3 : (word >> 14) == 1 ? 4 : 6;
    uint32_t length = u8(2);
    if (head >= 4) length |= u8(3) << 8;
    if (head == 6) length |= u8(4) << 16 | u8(5) << 24;
    EXPECT_LE(at + head + length, bytes.size()) << "record " << std::hex << word;
    if (at + head + length > bytes.size()) return out;
    Record r{int(word & 0x3FFF), head, bytes.substr(at + head, length), {}};
    // Recursing on the payload alone is what checks the container's length: a length too long or
    // too short leaves children that do not end exactly at the payload's end.
    if (IsContainer(r.tag)) r.children = Parse(r.payload);
    out.push_back(r);
    at += head + length;
  }
  return out;
}

// The top-level records after the file id.
std::vector<Record> Records(const std::string& file) {
  EXPECT_EQ(file.substr(0, 8), "ZEK-BIZ2");
  return Parse(file.substr(8));
}

// Looks at this one list and does not descend; of several matches the first wins. The pointer
// refers into `rs`, so the parsed vector must outlive it.
const Record* Find(const std::vector<Record>& rs, int tag) {
  for (const Record& r : rs)
    if (r.tag == tag) return &r;
  return nullptr;
}

// Walks depth first and adds a record before its children, so the results come in file order,
// which the tests rely on when they index them. The pointers refer into `rs`, as with Find.
void Collect(const std::vector<Record>& rs, int tag, std::vector<const Record*>* out) {
  for (const Record& r : rs) {
    if (r.tag == tag) out->push_back(&r);
    Collect(r.children, tag, out);
  }
}

TEST(PmkRecord, HeaderWidthFollowsThePayloadLength) {
  struct Case {
    int tag;
    int64_t length;
    std::string bytes;
  };
  // The strings are built with explicit lengths because the headers contain zero bytes, where a
  // plain C string would end. For length 256 the word is 0x42 | 0x4000 = 0x4042, stored as 42 40,
  // followed by the length as 00 01.
  const Case cases[] = {
      {0x42, 255, std::string("\x42\x00\xff", 3)},
      {0x42, 256, std::string("\x42\x40\x00\x01", 4)},
      {0x46, 65535, std::string("\x46\x40\xff\xff", 4)},
      {0x46, 65536, std::string("\x46\x80\x00\x00\x01\x00", 6)},
      {0x2030, 5, std::string("\x30\x20\x05", 3)},
      {0x4030, 5, std::string("\x30\x00\x05", 3)},  // ids are taken modulo 0x4000
  };
  for (const Case& c : cases) {
    std::string out;
    // Value-initialising the writer leaves `writing` at 0, which selects the sizing pass. Both
    // passes must return the same header size, or the container lengths worked out in the first
    // would not fit the bytes of the second.
    pmkWriter w{};
    w.out = &out;
    EXPECT_EQ(pmkWriteTag(c.tag, c.length, &w), int(c.bytes.size()));  // sizing pass: nothing written
    EXPECT_EQ(out, "");
    w.writing = 1;
    EXPECT_EQ(pmkWriteTag(c.tag, c.length, &w), int(c.bytes.size()));
    EXPECT_EQ(out, c.bytes) << c.length;
  }
}

class PmkWrite : public ::testing::Test {
 protected:
  PmkWrite() {
    dpgStringTablesInit();
    conversion = dvfFileCreate("source");
    // The expected references "mock:..." and the texture name "mock_texture_1" come from this
    // name.
    conversion->conversionName = strdup("mock");
    shape = dvfAssemblyCreateShape(conversion->root);
  }
  ~PmkWrite() override {
    // The conversion is freed before dpgPurge, the reverse of the set-up order in the constructor.
    dvfFileFree(conversion);
    dpgPurge();
  }
  dvfBody* Body(uint8_t kind = DVF_BODY_SOLID) {
    dvfBody* b = dvfBodyCreate();
    b->kind = kind;
    dvfShapeAddBody(shape, b);
    return b;
  }
  // Equal positions must give the same coordinate. The grid test calls this 79 * 79 * 4 = 24,964
  // times and expects a pool of 6,400 vertices.
  dotCoord* V(float x, float y, float z) {
    const float p[3] = {x, y, z};
    return dotOctreeGetCreateCoord(shape->octree, 0, p, nullptr, nullptr, nullptr);
  }
  // The level picks the group by appearance and vertex attributes (0 here, position alone), so
  // calls with the same level and appearance add to one group.
  void Triangle(dotLod* level, dappAppearance* a, float x) {
    dotGroupAddTriangle(shape->octree, dotLodGetCreateGroup(level, a, 0), V(x, 0, 0), V(x + 1, 0, 0), V(x, 1, 0));
  }
  std::vector<Record> Write() {
    std::string bytes;
    EXPECT_TRUE(pmkGeometryBytes(conversion, conversion->root, &bytes));
    // The end record is checked and cut off here, so the tests count just the header, boundary and
    // object at the top level.
    EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x05\x00\x00", 3));
    return Records(bytes.substr(0, bytes.size() - 3));
  }
  // As a member it is constructed before the fixture's constructor body and destroyed after the
  // destructor body, so it is in place for the set-up and the clean-up too.
  DpgCapture console;
  dvfFile* conversion;
  dvfShape* shape;
};

TEST_F(PmkWrite, ContainerLengthsMatchTheirContentAboveSixtyFourKilobytes) {
  // 80 x 80 vertices: a pool of 76,800 bytes needs the six-byte header.
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, Body()), 0, -1, nullptr),
                                     nullptr, 0);
  // The loops stop one short of 80 because each step makes a cell: 79 x 79 cells of two triangles
  // that share the edge b-c and turn the same way.
  for (int i = 0; i + 1 < 80; ++i)
    for (int j = 0; j + 1 < 80; ++j) {
      dotCoord* a = V(float(i), float(j), 0);
      dotCoord* b = V(float(i + 1), float(j), 0);
      dotCoord* c = V(float(i), float(j + 1), 0);
      dotCoord* d = V(float(i + 1), float(j + 1), 0);
      dotGroupAddTriangle(shape->octree, g, a, b, c);
      dotGroupAddTriangle(shape->octree, g, b, d, c);
    }
  const std::vector<Record> file = Write();
  ASSERT_EQ(file.size(), 3u);  // header, boundary, object
  EXPECT_EQ(file[0].tag, 3);
  EXPECT_EQ(file[1].tag, 0x70);
  EXPECT_EQ(file[1].payload.size(), 58u);
  std::vector<const Record*> pools;
  Collect(file, 0x80, &pools);
  ASSERT_EQ(pools.size(), 1u);
  // Each vertex takes 12 bytes, three floats. The total of 76,800 is above 65,535, hence the
  // header of six bytes checked next.
  EXPECT_EQ(pools[0]->payload.size(), 80u * 80 * 12);
  EXPECT_EQ(pools[0]->head, 6);
  std::vector<const Record*> lists;
  Collect(file, 0x47, &lists);
  ASSERT_EQ(lists.size(), 1u);
  // 79 * 79 * 2 = 12,482 triangles at 12 bytes each make 149,784 bytes, so the list and the
  // containers around it need the wide length as well.
  EXPECT_EQ(lists[0]->payload.size(), 79u * 79 * 2 * 12);
  // The boundary: centre (39.5, 39.5, 0), box from 0 to 79.
  float sphere[4];
  // Copied out because a string's bytes need not be aligned for float. The first three values are
  // the centre and the fourth is the radius, half the diagonal of the 79 x 79 square, about 55.86.
  std::memcpy(sphere, Find(file[1].children, 0x72)->payload.data(), 16);
  EXPECT_EQ(sphere[0], 39.5f);
  EXPECT_FLOAT_EQ(sphere[3], 79 * std::sqrt(2.0f) / 2);
}

TEST_F(PmkWrite, OneFullLevelHasNoLevelRecord) {
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, Body());
  Triangle(dotPolyformGetCreateLod(p, 0, -1, nullptr), nullptr, 0);
  const std::vector<Record> file = Write();
  const Record* object = Find(file, 0x40);
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->children.size(), 1u);
  // The single child is the group itself (0x42), with no level record (0x41) around it.
  EXPECT_EQ(object->children[0].tag, 0x42);
}

TEST_F(PmkWrite, LevelsCarryDistancesAndAReferencePointOnlyWhenAllAgree) {
  const float here[3] = {1, 2, 3}, there[3] = {4, 5, 6};
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, Body());
  Triangle(dotPolyformGetCreateLod(p, 0, 5, here), nullptr, 0);
  Triangle(dotPolyformGetCreateLod(p, 5, -1, here), nullptr, 1);
  // A second body whose fine level has another point.
  dotPolyform* q = dvfBodyGetCreatePolyform(shape, Body());
  Triangle(dotPolyformGetCreateLod(q, 0, 5, there), nullptr, 2);
  const std::vector<Record> file = Write();
  const Record* object = Find(file, 0x40);
  ASSERT_NE(object, nullptr);
  // Three levels were made, but the two bodies' (0, 5) levels have equal distances and share one
  // record, so two remain.
  ASSERT_EQ(object->children.size(), 2u);
  const Record& fine = object->children[0];
  const Record& coarse = object->children[1];
  ASSERT_EQ(fine.tag, 0x41);
  float d[2];
  std::memcpy(d, Find(fine.children, 0x2046)->payload.data(), 8);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[1], 5.0f);
  EXPECT_EQ(Find(fine.children, 0x2047), nullptr);  // the bodies disagree
  std::vector<const Record*> groups;
  Collect(fine.children, 0x42, &groups);
  // Both bodies' triangles have no appearance, yet their groups stay apart inside the shared level
  // record.
  EXPECT_EQ(groups.size(), 2u);
  std::memcpy(d, Find(coarse.children, 0x2046)->payload.data(), 8);
  EXPECT_EQ(d[0], 5.0f);
  EXPECT_EQ(d[1], -1.0f);
  // The decision is made level by level: just the first body has a level from 5, so nothing
  // contradicts its point and it is kept.
  const Record* ref = Find(coarse.children, 0x2047);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->payload, std::string(reinterpret_cast<const char*>(here), 12));
}

TEST_F(PmkWrite, GroupsReferenceTheirAppearanceOrADefaultMadeOnce) {
  dotLod* level = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, Body(DVF_BODY_SURFACE)), 0, -1, nullptr);
  const float red[3] = {1, 0, 0};
  dappAppearance* paint = dappFileGetCreateAppearanceFromColor(conversion->appearances, red);
  Triangle(level, paint, 0);
  dappAppearance* wire = dappAppearanceCreate();  // the built-in wireframe appearance
  dappAppearance* saved = dotWireframeAppearance;
  // The global is pointed at this test's unnamed appearance, which the writer is then expected to
  // reference as "hnAppearanceWireframe".
  dotWireframeAppearance = wire;
  Triangle(level, wire, 2);
  dotGroupAddTriangle(shape->octree, dotLodGetCreateGroup(level, nullptr, 0), V(4, 0, 0), V(5, 0, 0), V(4, 1, 0));
  const float n[3] = {0, 0, 1};
  const float at[3] = {6, 0, 0};
  dotCoord* c = dotOctreeGetCreateCoord(shape->octree, kDotAttrNormal, at, n, nullptr, nullptr);
  // No appearance again, but vertices with normals, so this is a fourth group, apart from the
  // plain one above.
  dotGroupAddPoint(shape->octree, dotLodGetCreateGroup(level, nullptr, kDotAttrNormal), c);
  const std::vector<Record> file = Write();
  // Put back before the first ASSERT that could leave the test early, so the global does not keep
  // pointing at an appearance of this test.
  dotWireframeAppearance = saved;
  std::vector<const Record*> names, backs, formats;
  Collect(file, 0x2030, &names);
  Collect(file, 0x2031, &backs);
  Collect(file, 0x2036, &formats);
  std::vector<std::string> texts;
  // Drops the payload's first and last bytes, which leaves the reference text between them.
  for (const Record* r : names) texts.push_back(r->payload.substr(1, r->payload.size() - 2));
  // Sorted so that the check does not depend on the order of the groups in the file.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"mock:Cff0000", "mock:hnAppearanceDefault", "mock:hnAppearanceDefault",
                                             "mock:hnAppearanceWireframe"}));
  // Two groups lack an appearance, and after the write the conversion's own list must still hold a
  // single default for both.
  int defaults = 0;
  for (dappAppearance* a = conversion->appearances->firstAppearance; a; a = a->next)
    defaults += std::strcmp(a->name, "hnAppearanceDefault") == 0;
  EXPECT_EQ(defaults, 1);
  // A surface body's groups use the front material at the back.
  EXPECT_EQ(backs.size(), 4u);
  EXPECT_EQ(backs[0]->payload, "\x03");
  // Only the group with normals names its vertex format.
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0]->payload, "\x01");
  std::vector<const Record*> points;
  Collect(file, 0x81, &points);
  ASSERT_EQ(points.size(), 1u);
  // One vertex with position and normal: six floats of four bytes.
  EXPECT_EQ(points[0]->payload.size(), 24u);
  // The test never added this appearance to the conversion's file, so it frees it itself.
  dappAppearanceFree(wire);
}

TEST_F(PmkWrite, AnEmptyShapeHasNoBoundaryAndWritesUnderItsShapeName) {
  const std::vector<Record> file = Write();
  EXPECT_EQ(Find(file, 0x70), nullptr);
  EXPECT_NE(Find(file, 0x40), nullptr);

  TS_TempDir dir;
  conversion->outputFolder = strdup(dir.c_str());
  // Turns on the "geometry" folder that both expected paths start with.
  conversion->typeFolders = 1;
  struct Case {
    const char* shapeName;
    const char* written;
  };
  for (const Case& c : {Case{"part.???", "geometry/part.bgf"}, Case{"plain", "geometry/plain"}}) {
    free(conversion->root->shapeName);
    conversion->root->shapeName = strdup(c.shapeName);
    ASSERT_EQ(pmkGeometryWrite(conversion, conversion->root), 0) << console.Console();
    std::ifstream in(dir / c.written, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().substr(0, 8), "ZEK-BIZ2") << c.written;
  }
  dvfAssembly* bare = conversion->root;
  dvfShapeFree(bare->shape);
  // Cleared so that neither the writer below nor the fixture's dvfFileFree meets the freed shape
  // through the root.
  bare->shape = nullptr;
  EXPECT_EQ(pmkGeometryWrite(conversion, bare), -1);
}

TEST_F(PmkWrite, MaterialFileWritesOnlyWhatDiffersFromTheDefaults) {
  dappFile* file = dappFileCreate();
  std::string bytes;
  // The 23 bytes expected below are the 8-byte id, the header container 03 00 09, its two children
  // of 5 bytes (02 20 02, then 02 08 for version 2.08) and 4 bytes (07 20 01 01), and the end
  // record 05 00 00.
  ASSERT_TRUE(pmkMaterialBytes(conversion, file, &bytes));
  // No textures, no materials: the header and the end.
  EXPECT_EQ(bytes, std::string("ZEK-BIZ2\x03\x00\x09\x02\x20\x02\x02\x08\x07\x20\x01\x01\x05\x00\x00", 23));

  dappTexture* t = dappTextureCreate();
  t->name = strdup("wood.png");
  t = dappFileAddTexture(file, t);
  for (const char* name : {"plain", "veneer"}) {
    dappAppearance* a = dappAppearanceCreate();
    a->name = strdup(name);
    dappMaterial* m = dappMaterialCreate();
    // Both materials hold default values, so the second call returns the first one's pointer and
    // the new copy is left for the test to free.
    a->material = dappFileAddMaterial(file, m);
    if (a->material != m) dappMaterialFree(m);  // an equal one is shared
    if (std::strcmp(name, "veneer") == 0) a->diffuseTexture = t;
    dappFileAddAppearance(file, a);
  }
  dappAppearance* second = dappAppearanceCreate();
  second->name = strdup("oak");
  // The third appearance takes the same material too. Three material records are still expected,
  // since each carries its appearance's name and texture.
  second->material = file->firstMaterial;
  second->diffuseTexture = t;
  dappFileAddAppearance(file, second);
  // `bytes` still holds the first result, so the call has to replace it: appended output would put
  // a second file id among the records and fail the parse.
  ASSERT_TRUE(pmkMaterialBytes(conversion, file, &bytes));
  const std::vector<Record> records = Records(bytes);
  std::vector<const Record*> materials, textures;
  Collect(records, 0x20, &materials);
  Collect(records, 0x10, &textures);
  // Two appearances use the texture, but it is written once, under its numbered name and not as
  // "wood.png".
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(Find(textures[0]->children, 0x2008)->payload, std::string("mock_texture_1\0", 15));
  ASSERT_EQ(materials.size(), 3u);
  EXPECT_EQ(materials[0]->children.size(), 1u);  // "plain": its name only
  for (int i : {1, 2}) {
    ASSERT_EQ(materials[size_t(i)]->children.size(), 2u);
    // The reference is one byte, the 14 characters of the name and a closing zero: 16 bytes.
    EXPECT_EQ(materials[size_t(i)]->children[1].payload, std::string("\x02mock_texture_1\0", 16));
  }
  dappFileFree(file);
}

std::string Golden(const std::string& text, const char* name) {
  // With QOR_DUMP_PMK set to an existing folder, the actual text is also saved there, to compare
  // with or renew the golden file. The comparison itself is unaffected, and a golden file that
  // cannot be opened reads as empty and fails it.
  if (const char* dump = getenv("QOR_DUMP_PMK")) std::ofstream(std::string(dump) + "/" + name) << text;
  std::ifstream in(std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/writers/pmk/tests/data/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text forms: two levels with a reference point, a strip, a listed
// triangle, a polyline, a single line and points with normals; a texture
// and materials with and without default values.
TEST_F(PmkWrite, TextFormsMatchTheirGoldenFiles) {
  const float ref[3] = {0, 0.5f, 0};
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, Body(DVF_BODY_SURFACE));
  dotLod* fine = dotPolyformGetCreateLod(p, 0, 20, ref);
  const float red[3] = {1, 0, 0};
  dappAppearance* paint = dappFileGetCreateAppearanceFromColor(conversion->appearances, red);
  dotGroup* mesh = dotLodGetCreateGroup(fine, paint, 0);
  dotCoord* strip[4] = {V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), V(1, 1, 0)};
  dotGroupAddTristrip(shape->octree, mesh, 4, strip);
  // Shares no vertex with the strip, whose x runs from 0 to 1, so it cannot extend it.
  dotGroupAddTriangle(shape->octree, mesh, V(2, 0, 0), V(3, 0, 0), V(2, 1, 0));
  // Normals and the missing appearance put these in a group of their own, beside the painted mesh
  // in the same level.
  dotGroup* wires = dotLodGetCreateGroup(fine, nullptr, kDotAttrNormal);
  const float n[3] = {0, 0, 1};
  auto vn = [&](float x, float y) {
    const float at[3] = {x, y, 2};
    return dotOctreeGetCreateCoord(shape->octree, kDotAttrNormal, at, n, nullptr, nullptr);
  };
  dotCoord* line[3] = {vn(0, 0), vn(1, 0), vn(1, 1)};
  dotGroupAddPolyline(shape->octree, wires, 3, line);
  dotGroupAddLine(shape->octree, wires, vn(5, 5), vn(6, 6));
  dotGroupAddPoint(shape->octree, wires, vn(9, 9));
  // Uses the same reference point as the fine level, so neither level has a disagreement that
  // would drop it.
  Triangle(dotPolyformGetCreateLod(p, 20, -1, ref), paint, 7);

  std::string text;
  ASSERT_TRUE(pmkGeometryBytes(conversion, conversion->root, &text, true));
  EXPECT_EQ(text, Golden(text, "shape.vgf"));

  dappTexture* t = dappTextureCreate();
  t->name = strdup("wood.png");
  t->minify = 6;
  t->magnify = 4;
  t->clampU = 1;
  t->detailMap = strdup("grain.png");
  t = dappFileAddTexture(conversion->appearances, t);
  paint->diffuseTexture = t;
  paint->environmentTexture = t;
  // Changed after the geometry text was made, so these values bear on the material golden file
  // alone.
  paint->material->opacity = 0.5f;
  ASSERT_TRUE(pmkMaterialBytes(conversion, conversion->appearances, &text, true));
  EXPECT_EQ(text, Golden(text, "materials.vmf"));
}

}  // namespace dpmkwrite_test
