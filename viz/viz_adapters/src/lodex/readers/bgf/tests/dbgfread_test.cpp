// The BGF/BMF reader: its refusals (each with its numbered error), the
// vertex formats, mesh connection lists, levels of detail, lines, points,
// and appearances found through the material library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/bgf/dbgfread.h"
#include "viz/viz_adapters/src/lodex/readers/bgf/tests/bgffixture.h"
#include "viz/viz_adapters/src/lodex/readers/tests/everyprefix.h"

namespace dbgfread_test {

using namespace bgffixture;
using Pos = std::array<float, 3>;

// Gives each test its own conversion and a captured console, and feeds the reader bytes from
// memory, so most tests need no files on disk. A test builds a file with the fixture's block
// helpers, passes it to Read, then looks at the shape through Levels and at the messages through
// Printed.
class BgfRead : public ::testing::Test {
 protected:
  BgfRead() {
    dpgStringTablesInit();
    conversion = dvfFileCreate("test.bgf");
  }
  // The material library outlives a conversion, so it has to be emptied here. Otherwise a "steel"
  // or "paint" read by one test would still be found by name in the next one and change its
  // result.
  ~BgfRead() override {
    dvfFileFree(conversion);
    dbgfMaterialLibraryClear();
    dpgPurge();
  }
  // Without `into` the bytes go to the fixture's conversion. A node that already has a shape is
  // refused with 11062, so a test that reads several geometry files passes a new conversion for
  // each further one.
  int Read(const Bytes& file, dvfFile* into = nullptr) {
    dvfFile* c = into ? into : conversion;
    return dbgfShapeReadBytes(c, c->root, file.data(), file.size(), "test.bgf");
  }
  // Searches everything captured since the test began, not just the last read. The colon after the
  // number keeps a short number from matching the start of a longer one.
  bool Printed(int error) { return console.Console().find("Error:" + std::to_string(error) + ":") != std::string::npos; }
  // The groups of the one body's polyform, oldest level first.
  std::vector<dotLod*> Levels() {
    // The list is empty when the read made no shape, body or polyform. Tests therefore assert the
    // size first or use at(0), which throws where [0] would be undefined.
    std::vector<dotLod*> out;
    dvfShape* s = conversion->root->shape;
    if (!s || !s->bodies || !s->bodies->polyform) return out;
    for (dotLod* l = s->bodies->polyform->levels; l; l = l->next) out.push_back(l);
    return out;
  }
  // As a member it is constructed before the constructor's body runs and destroyed after the
  // destructor's body, so it is there for the whole set-up and tear-down.
  DpgCapture console;
  // Owned by the fixture and freed in its destructor. Tests free just the extra conversions they
  // create themselves.
  dvfFile* conversion;
};

Pos At(const dotCoord* c) { return {c->point->x, c->point->y, c->point->z}; }

// Triangles of a group as corner positions, in winding order.
std::vector<std::array<Pos, 3>> Triangles(const dotGroup* g) {
  std::vector<std::array<Pos, 3>> out;
  for (const dotTriangle* t = g->triangles; t; t = t->next) out.push_back({At(t->c[0]), At(t->c[1]), At(t->c[2])});
  return out;
}

// A unit square at z = 0, counter-clockwise seen from +z: four vertices of three reals, 48 bytes.
// The data does not change with the tag, so it suits a vertex list that holds positions alone.
Bytes Square(uint16_t tag = 0x80) {
  return Block(tag, F32({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

// Version 2.8 lies between two limits the tests rely on: it is too new for a geometry file to
// carry materials, and too old for unknown second-table tags to be skipped.
const Bytes kBgf = Header(2, 8, 0);

TEST_F(BgfRead, RefusedFilesNameTheirError) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Bytes file;
    int error;
  };
  // Each file breaks one rule. Bytes 0x01 0xC0 make the tag word 0xC001, whose top two bits are
  // width code 3. The child 0x42 claims 0x20 = 32 bytes where its container has 4 left. Mesh index
  // 4 is one past the square's last vertex, 3.
  const Case cases[] = {
      {"another file id", {'Z', 'E', 'K', '-', 'B', 'I', 'Z', '3'}, 11064},
      {"length width code 3", File({kBgf, U8({0x01, 0xC0, 0}), End()}), 11004},
      {"no end-of-file block", File({kBgf, Object(Block(0x43, Square()))}), 11061},
      {"double precision", File({Block(0x03, Block(0x2006, U8({1}))), End()}), 11051},
      {"material block in a 2.5 geometry file", File({Header(2, 5, 0), Block(0x20, Block(0x2008, Text("m"))), End()}),
       11056},
      {"unknown second-table tag before 2.9", File({kBgf, Block(0x2050, U8({1})), End()}), 11060},
      {"child longer than its container",
       File({kBgf, Block(0x40, Cat({U8({0x42, 0x00, 0x20}), Bytes(4, 0)})), End()}), 11005},
      {"polygon without vertex list", File({kBgf, Object(Block(0x43, Block(0x2042, U8({1})))), End()}), 11006},
      {"polygon with a second vertex list", File({kBgf, Object(Block(0x43, Cat({Square(), Square()}))), End()}),
       11034},
      {"non-finite vertex", File({kBgf, Object(Block(0x43, Block(0x80, F32({0, 0, nan, 1, 0, 0, 1, 1, 0})))), End()}),
       11008},
      {"mesh index beyond its vertices",
       File({kBgf, Object(Block(0x46, Cat({Square(), Block(0x47, I32({0, 1, 4}))}))), End()}), 11013},
      {"mesh polygons of no corners",
       File({kBgf, Object(Block(0x46, Cat({Square(), Block(0x4D, Cat({U8({0}), I32({0, 1, 2})}))}))), End()}), 11013},
      {"geogroup after a LOD",
       File({kBgf, Block(0x40, Cat({Block(0x41, Block(0x42, Block(0x43, Square()))), Block(0x42, {})})), End()}),
       11044},
      {"unexpected tag in a geogroup", File({kBgf, Object(Block(0x47, {})), End()}), 11037},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed read can leave part of a shape behind, and the next case would then be refused with
    // 11062 instead of its own error.
    dvfFile* fresh = dvfFileCreate("test.bgf");
    EXPECT_NE(Read(c.file, fresh), 0);
    EXPECT_TRUE(Printed(c.error)) << console.Console();
    dvfFileFree(fresh);
  }
}

TEST_F(BgfRead, VersionDecidesWhatTopLevelBlocksMean) {
  // An unknown second-table tag is skipped from version 2.9 on.
  EXPECT_EQ(Read(File({Header(2, 9, 0), Block(0x2050, U8({1})), End()})), 0);
  // Before 2.5 a geometry file may carry materials: they go to the library.
  dvfFile* old = dvfFileCreate("old.bgf");
  // The file type is 0, geometry, so it is the version 2.3 that lets the material block through;
  // the table of refused files has the same kind of block turned down at 2.5.
  EXPECT_EQ(Read(File({Header(2, 3, 0), Block(0x20, Cat({Block(0x2008, Text("paint")), Block(0x24, F32({1, 0, 0}))})),
                       End()}),
                 old),
            0);
  dvfFileFree(old);
  // The conversion that was read into is already freed, so this also shows that the library's
  // material does not depend on it.
  dappAppearance* a = dappFileFindAppearance(dbgfMaterialLibrary(), "paint");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->material->diffuse[0], 1.0f);
  EXPECT_EQ(a->material->diffuse[1], 0.0f);
}

TEST_F(BgfRead, BytesAfterTheEndAreReportedButTheReadSucceeds) {
  EXPECT_EQ(Read(File({kBgf, Object(Block(0x43, Square())), End(), U8({0, 0, 0})})), 0);
  EXPECT_TRUE(Printed(11055));
  ASSERT_EQ(Levels().size(), 1u);
  // The polygon before the end block was kept: its four corners make two triangles.
  EXPECT_EQ(Triangles(Levels()[0]->groups).size(), 2u);
}

// With the reader's trace bit on, every block met is traced: containers
// opened and closed, leaves, and blocks it does not know.
TEST_F(BgfRead, BlockTracesFollowTheFile) {
  const int monitor = dpgMonitorRegister("dbgf");
  // The monitor masks are global, so the bit is set without touching the others and cleared again
  // right after the read. Left on, it would make later reads trace too, including the quiet one
  // below.
  dpgMonitors[monitor].mask |= 0x400;
  EXPECT_EQ(Read(File({Header(2, 9, 0), Object(Block(0x43, Square())), Block(0x2050, U8({1})), End()})), 0);
  dpgMonitors[monitor].mask &= ~0x400u;
  const std::string said = console.Console();
  // Tags are printed in hexadecimal. 2050 is tag number 50 with bit 13 set for the second table,
  // which is why the CON line shows both 2050 and 50, while the first-table tag 40 reads the same
  // twice.
  for (const char* line : {"Got KNOWN IND    BIZ tag   40", "Got KNOWN NO IND BIZ tag   80", "Got BLOCK END  Old Depth 3",
                           "Got UNKNOWN      BIZ tag 2050", "Got CON tag 2050 50", "Got def tag 40 40"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  // Traces off: nothing is said.
  dvfFile* quiet = dvfFileCreate("quiet.bgf");
  EXPECT_EQ(Read(File({kBgf, End()}), quiet), 0);
  dvfFileFree(quiet);
  // Comparing with the text saved earlier shows that the second read added nothing, since the
  // capture keeps what came before.
  EXPECT_EQ(console.Console(), said);
}

TEST_F(BgfRead, ANodeWithAShapeIsRefused) {
  // The file itself is valid, a header and an end block, so the shape made here is the one reason
  // for the refusal.
  dvfAssemblyCreateShape(conversion->root);
  EXPECT_NE(Read(File({kBgf, End()})), 0);
  EXPECT_TRUE(Printed(11062));
}

TEST_F(BgfRead, VertexListBitsSelectNormalColourAndTextureValues) {
  // 0x89: normal and texture coordinates, 8 reals a vertex, attribute bits 5.
  const Bytes list = Block(0x89, F32({0, 0, 0, 0, 0, 1, 0.25f, 0.5f,  //
                                      1, 0, 0, 0, 0, 1, 0.75f, 0.5f,  //
                                      0, 1, 0, 0, 0, 1, 0.5f, 1}));
  ASSERT_EQ(Read(File({kBgf, Object(Block(0x44, list)), End()})), 0);
  const dotGroup* g = Levels().at(0)->groups;
  EXPECT_EQ(g->vertexKind, kDotAttrNormal | kDotAttrTexture);
  ASSERT_EQ(g->triangleCount, 1);
  for (const dotCoord* c : g->triangles->c) {
    EXPECT_EQ(c->attributes, 5);
    // The normal sits in attr[0] to attr[2], so this is its z. In the colour-only list below, the
    // same places hold the colour.
    EXPECT_EQ(c->attr[2], 1.0f);
  }
  EXPECT_EQ(g->triangles->c[0]->uv[0], 0.25f);
  EXPECT_EQ(g->triangles->c[2]->uv[1], 1.0f);
  // 0x82: colour only, 7 reals a vertex.
  dvfFile* coloured = dvfFileCreate("c.bgf");
  // Three position values and four colour values a vertex. The second vertex is green and the
  // third blue, so attr[1] and attr[2] tell whether each vertex got its own values and not its
  // neighbour's.
  ASSERT_EQ(Read(File({kBgf, Object(Block(0x43, Block(0x82, F32({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0,  //
                                                                  0, 1, 0, 0, 0, 1, 1})))),
                       End()}),
                 coloured),
            0);
  const dotTriangle* t = coloured->root->shape->bodies->polyform->levels->groups->triangles;
  EXPECT_EQ(t->c[1]->attr[1], 1.0f);
  EXPECT_EQ(t->c[2]->attr[2], 1.0f);
  dvfFileFree(coloured);
}

TEST_F(BgfRead, MeshListsMakeTrianglesFromEachIndexAndTheTwoBefore) {
  // Vertices a..e at x = 0..4; a quad polygon (a, b, c, d), a triangle
  // (a, c, e) and a strip (b, c, d, e).
  const Bytes vertices = Block(0x80, F32({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}));
  // Block 0x4D starts with a byte for the corners of each polygon, here 4, before its indices;
  // 0x47 holds bare indices, three to a triangle. All three lists index the one vertex list at the
  // front of the mesh.
  const Bytes mesh = Block(0x46, Cat({vertices, Block(0x4D, Cat({U8({4}), I32({0, 1, 2, 3})})),
                                      Block(0x47, I32({0, 2, 4})), Block(0x4E, Cat({U8({3}), I32({1, 2, 3, 4})}))}));
  ASSERT_EQ(Read(File({kBgf, Object(mesh), End()})), 0);
  // Each triangle by its corners' x, turned to start at the smallest
  // (the winding is kept).
  std::vector<std::array<float, 3>> got;
  for (const auto& t : Triangles(Levels().at(0)->groups)) {
    std::array<float, 3> x = {t[0][0], t[1][0], t[2][0]};
    // The same triangle may start at any corner: (4, 3, 2) becomes (2, 4, 3). The reversed
    // triangle (2, 3, 4) stays different, so a wrong winding still fails the test.
    std::rotate(x.begin(), std::min_element(x.begin(), x.end()), x.end());
    got.push_back(x);
  }
  // Sorting makes the comparison independent of the order in which the group lists its triangles.
  std::sort(got.begin(), got.end());
  // The strip (b, c, d, e) alternates its winding: (b, c, d), (c, e, d).
  const std::vector<std::array<float, 3>> want = {{0, 1, 2}, {0, 2, 4}, {1, 2, 3}, {1, 2, 3}, {2, 4, 3}};
  // The quad gives (0, 1, 2) and (1, 2, 3), the single triangle (0, 2, 4), and the strip (1, 2, 3)
  // and (2, 4, 3). So (1, 2, 3) is expected twice: equal triangles from different lists are not
  // merged. All the vertices lie on one line, so triangles without area are kept as well.
  EXPECT_EQ(got, want);
}

TEST_F(BgfRead, LevelsOfDetailKeepTheirDistancesAndReferencePoint) {
  // Block 0x2046 holds the near and far distance and 0x2047 the reference point, which is optional
  // and left out of the second level.
  const Bytes lod1 = Block(0x41, Cat({Block(0x2046, F32({0, 10})), Block(0x2047, F32({1, 2, 3})),
                                      Block(0x42, Block(0x43, Square()))}));
  const Bytes lod2 = Block(0x41, Cat({Block(0x2046, F32({10, -1})), Block(0x42, Block(0x43, Square()))}));
  ASSERT_EQ(Read(File({kBgf, Block(0x40, Cat({lod1, lod2})), End()})), 0);
  const std::vector<dotLod*> levels = Levels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0]->nearDist, 0.0f);
  EXPECT_EQ(levels[0]->farDist, 10.0f);
  EXPECT_TRUE(levels[0]->hasRef);
  EXPECT_EQ(levels[0]->ref[2], 3.0f);
  EXPECT_EQ(levels[1]->nearDist, 10.0f);
  // The -1 is stored as it stands in the file.
  EXPECT_EQ(levels[1]->farDist, -1.0f);
  // The reference point of the first level must not carry over to the next one.
  EXPECT_FALSE(levels[1]->hasRef);
}

TEST_F(BgfRead, LinesAndPointLists) {
  // Unlike a polygon, which is refused for a second vertex list, a line block may hold several,
  // and each becomes a polyline of its own.
  const Bytes line = Block(0x4A, Cat({Block(0x2042, U8({0})), Block(0x80, F32({0, 0, 0, 1, 0, 0, 1, 1, 0})),
                                      Block(0x80, F32({5, 5, 5, 6, 5, 5}))}));
  const Bytes points = Block(0x50, Cat({Block(0x2049, U8({0, 0, 0, 0})), Block(0x80, F32({7, 0, 0, 8, 0, 0}))}));
  ASSERT_EQ(Read(File({kBgf, Object(Cat({line, points})), End()})), 0);
  const dotGroup* g = Levels().at(0)->groups;
  int polylines = 0, lines = 0, marks = 0;
  for (const dotPolyline* p = g->polylines; p; p = p->next) ++polylines;
  for (const dotLine* l = g->lines; l; l = l->next) ++lines;
  for (const dotMark* m = g->marks; m; m = m->next) ++marks;
  EXPECT_EQ(polylines, 2);
  // Three points give two segments and two points give one: 2 + 1 = 3.
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(marks, 2);
}

TEST_F(BgfRead, AppearancesComeFromTheConversionTheLibraryOrAreMadeByName) {
  // The material refers to its texture by the key "t1", not by the image's file name, so the
  // texture block comes first.
  const Bytes bmf = File({Header(2, 8, 1),
                          Block(0x10, Cat({Block(0x2008, Text("t1")), Block(0x11, Text("wood.png")),
                                           Block(0x15, U8({1}))})),
                          Block(0x20, Cat({Block(0x2008, Text("steel")), Block(0x21, Text("t1", 2)),
                                           Block(0x24, F32({0.5f, 0.5f, 0.5f})), Block(0x27, F32({0.5f, 0.5f, 0.2f}))})),
                          End()});
  // The library file is read into a throwaway conversion, freed before the geometry is read, so
  // "steel" can reach the other conversion just through the material library.
  dvfFile* library = dvfFileCreate("lib.bmf");
  ASSERT_EQ(Read(bmf, library), 0);
  dvfFileFree(library);

  // "lib:steel" is looked up by the part after the colon.
  const Bytes steel = Block(0x2030, Text("a:lib:steel", 1));
  const Bytes unknown = Block(0x2030, Text("lib:glass", 1));
  // The first geogroup names no appearance and takes the object's, "steel"; the second names its
  // own, which replaces it.
  const Bytes object = Block(0x40, Cat({steel, Block(0x42, Block(0x43, Square())),
                                        Block(0x42, Cat({unknown, Block(0x43, Square())}))}));
  ASSERT_EQ(Read(File({kBgf, object, End()})), 0);
  dappAppearance* a = dappFileFindAppearance(conversion->appearances, "steel");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->material, nullptr);
  EXPECT_EQ(a->material->diffuse[0], 0.5f);
  // The opacity is the mean of the three values in block 0x27: (0.5 + 0.5 + 0.2) / 3 = 0.4.
  EXPECT_FLOAT_EQ(a->material->opacity, 0.4f);
  ASSERT_NE(a->diffuseTexture, nullptr);
  EXPECT_STREQ(a->diffuseTexture->name, "wood.png");
  EXPECT_EQ(a->diffuseTexture->clampU, 1);
  EXPECT_EQ(a->diffuseTexture->file, conversion->appearances);  // a copy, not the library's
  dappAppearance* glass = dappFileFindAppearance(conversion->appearances, "glass");
  ASSERT_NE(glass, nullptr);
  // Nothing named "glass" was found, so the appearance has its name and no material.
  EXPECT_EQ(glass->material, nullptr);
  // Each geogroup's geometry goes to the group of its appearance.
  std::vector<const dappAppearance*> used;
  for (const dotGroup* g = Levels().at(0)->groups; g; g = g->next) used.push_back(g->appearance);
  EXPECT_EQ(used.size(), 2u);
  // The order of the groups is not fixed here, so each appearance is searched for.
  EXPECT_NE(std::find(used.begin(), used.end(), a), used.end());
  EXPECT_NE(std::find(used.begin(), used.end(), glass), used.end());
}

// The files of make-bgf-fixtures.py, read through the type dispatch: the
// material library first, then the geometry that names its material.
TEST_F(BgfRead, FixtureFilesReadThroughTheDispatch) {
  const std::string data = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/bgf/tests/data/";
  // The dispatch can hand a file to this reader just once it is registered. Both tests that go
  // through the dispatch register it themselves, so either can run alone.
  dbgfRegisterReader();
  dvfFile* library = dvfFileCreate("lib.bmf");
  // The dispatch returns 1 on success, whereas the reader's own functions return 0.
  ASSERT_EQ(dvfShapeFileRead(library, library->root, (data + "lib.bmf").c_str()), 1) << console.Console();
  dvfFileFree(library);
  ASSERT_EQ(dvfShapeFileRead(conversion, conversion->root, (data + "pieces.bgf").c_str()), 1) << console.Console();
  EXPECT_EQ(console.Console().find("Error"), std::string::npos) << console.Console();
  EXPECT_EQ(console.Console().find("Warning"), std::string::npos) << console.Console();

  const dappAppearance* steel = dappFileFindAppearance(conversion->appearances, "steel");
  ASSERT_NE(steel, nullptr);
  EXPECT_EQ(steel->material->diffuse[1], 0.5f);
  EXPECT_EQ(steel->material->power, 32.0f);
  ASSERT_NE(steel->diffuseTexture, nullptr);
  EXPECT_STREQ(steel->diffuseTexture->name, "wood.png");
  EXPECT_EQ(steel->diffuseTexture->minify, 2);
  EXPECT_EQ(steel->diffuseTexture->clampU, 1);

  const std::vector<dotLod*> levels = Levels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0]->farDist, 50.0f);
  EXPECT_EQ(levels[0]->ref[1], 0.5f);
  int triangles = 0, lines = 0, points = 0, groups = 0;
  // Both groups of this level have the same appearance; what separates them is the vertex kind,
  // because triangles with and without normals do not share a group.
  for (const dotGroup* g = levels[0]->groups; g; g = g->next, ++groups) {
    EXPECT_EQ(g->appearance, steel);
    triangles += g->triangleCount;
    for (const dotLine* l = g->lines; l; l = l->next) ++lines;
    for (const dotMark* m = g->marks; m; m = m->next) ++points;
  }
  EXPECT_EQ(groups, 2);  // the mesh with normals, the rest without
  EXPECT_EQ(triangles, 6);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(points, 2);
  EXPECT_EQ(levels[1]->groups->triangleCount, 1);
  // The second level's geometry names no appearance, and its group has none instead of inheriting
  // "steel" from the first level.
  EXPECT_EQ(levels[1]->groups->appearance, nullptr);
}

// Every truncation of a valid file, geometry or material library, ends
// cleanly: a file without its end of file block is refused.
TEST_F(BgfRead, EveryTruncationEndsCleanly) {
  dbgfRegisterReader();
  // Turns the dispatch's result into a bool: any value other than 1 counts as a refused file.
  const auto read = [](dvfFile* c, const char* path) { return dvfShapeFileRead(c, c->root, path) == 1; };
  const std::string corpus = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/fuzz/corpus/";
  everyprefix::ReadEveryPrefix(corpus + "fuzz_bgf_read/pieces.bgf", true, read);
  everyprefix::ReadEveryPrefix(corpus + "fuzz_bgf_read/lib.bmf", true, read);
}

}  // namespace dbgfread_test
