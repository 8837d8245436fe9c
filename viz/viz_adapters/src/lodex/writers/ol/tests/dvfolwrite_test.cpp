// The OL v6-v8 writer: golden text files made by make-ol-goldens.py, the
// binary layout of both byte orders, meshes of OFF and OBJ models written
// and read back unchanged, the polyform rules (vertex sharing, compact
// vertices, strips that fall back to triangles, shared materials) and the
// failures.
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/dottool/load/dotload.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"

namespace dvfolwrite_test {

const std::string kData = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/writers/ol/tests/data/";
const std::string kMeshes = std::string(QOR_SOURCE_ROOT) + "/tools/dottool/tests/data/";

std::string Load(const std::string& path) {
  dhnBytes bytes;
  EXPECT_TRUE(dhnFileLoad(path.c_str(), &bytes)) << path;
  return std::string(bytes.begin(), bytes.end());
}

// The data of the gzip member at the start of the bytes.
std::string Gunzip(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buffer[4096];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

uint32_t U32(const std::string& b, size_t at, bool big = false) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    v |= big ? byte << (24 - 8 * i) : byte << (8 * i);
  }
  return v;
}

// A description of every mesh of a shape that two equal shapes share
// whatever their element order: per body and level its settings, per
// group its appearance, kind and decal byte with its triangles (each
// rotated to start at its least corner, keeping the winding), lines and
// points sorted. Numbers are written with `format`: "%a" tells every bit,
// "%g" what the text form keeps.
std::string Describe(const dvfShape* shape, const char* format) {
  auto num = [&](double v) {
    char b[64];
    snprintf(b, sizeof b, format, v);
    return std::string(b);
  };
  auto vertex = [&](const dotCoord* c) {
    std::string s = num(c->point->x) + " " + num(c->point->y) + " " + num(c->point->z);
    if ((c->attributes & kDotAttrNormal) && !(c->attributes & kDotAttrColour))
      s += " n" + num(c->attr[0]) + " " + num(c->attr[1]) + " " + num(c->attr[2]);
    return s;
  };
  std::string out;
  for (const dvfBody* b = shape->bodies; b; b = b->next) {
    out += "body " + std::to_string(b->kind) + "\n";
    if (!b->polyform) continue;
    for (const dotLod* l = b->polyform->levels; l; l = l->next) {
      out += " lod " + num(l->nearDist) + " " + num(l->farDist) + " ref " + std::to_string(l->hasRef) + "\n";
      std::vector<std::string> groups;
      for (const dotGroup* g = l->groups; g; g = g->next) {
        std::string head = "  group " + std::string(g->appearance && g->appearance->name ? g->appearance->name : "-") +
                           " kind " + std::to_string(g->vertexKind) + " decal " + std::to_string(g->fileByte) + "\n";
        std::vector<std::string> items;
        for (const dotTriangle* t = g->triangles; t; t = t->next) {
          std::string c[3] = {vertex(t->c[0]), vertex(t->c[1]), vertex(t->c[2])};
          const int first = static_cast<int>(std::min_element(c, c + 3) - c);
          items.push_back("   t " + c[first] + " | " + c[(first + 1) % 3] + " | " + c[(first + 2) % 3]);
        }
        for (const dotLine* li = g->lines; li; li = li->next) {
          std::string a = vertex(li->c[0]), z = vertex(li->c[1]);
          items.push_back("   l " + std::min(a, z) + " | " + std::max(a, z));
        }
        for (const dotMark* m = g->marks; m; m = m->next) items.push_back("   p " + vertex(m->c));
        std::sort(items.begin(), items.end());
        for (const std::string& i : items) head += i + "\n";
        groups.push_back(head);
      }
      for (const std::string& g : groups) out += g;
    }
  }
  return out;
}

class OLWrite : public DvfTest {
 protected:
  OLWrite() : conversion(dvfFileCreate(nullptr)) {}
  ~OLWrite() override { dvfFileFree(conversion); }

  dvfShape* Shape() { return conversion->root->shape ? conversion->root->shape : dvfAssemblyCreateShape(conversion->root); }

  dappAppearance* Appearance(const char* name, const float colour[3]) {
    dappAppearance* a = dappAppearanceCreate();
    a->name = strdup(name);
    a->material = dappFileGetCreateMaterialFromColor(conversion->appearances, colour);
    return dappFileAddAppearance(conversion->appearances, a);
  }

  dotCoord* Coord(float x, float y, float z, const float* normal = nullptr) {
    const float p[3] = {x, y, z};
    return dotOctreeGetCreateCoord(Shape()->octree, normal ? kDotAttrNormal : 0, p, normal, nullptr, nullptr);
  }

  // The shape of make-ol-goldens.py.
  void BuildSquare() {
    dvfShape* shape = Shape();
    dotOctree* octree = shape->octree;
    const float red[3] = {1, 0, 0}, up[3] = {0, 0, 1}, ref[3] = {0.5f, 0.5f, 0};
    dappAppearance* paint = Appearance("red", red);
    dvfBody* body = dvfBodyCreate();
    body->kind = DVF_BODY_SOLID;
    dvfShapeAddBody(shape, body);
    dvfAttributeListAddValue(&body->attributes, dpgSymbolGetCreate("Layer", true), "base");
    dotPolyform* poly = dvfBodyGetCreatePolyform(shape, body);
    dotLod* fine = dotPolyformGetCreateLod(poly, 0, 100, nullptr);
    dotGroup* strip = dotLodGetCreateGroup(fine, paint, kDotAttrNormal);
    dotCoord* q[4] = {Coord(0, 0, 0, up), Coord(1, 0, 0, up), Coord(0, 1, 0, up), Coord(1, 1, 0, up)};
    ASSERT_NE(dotGroupAddTristrip(octree, strip, 4, q), nullptr);
    dotGroup* plain = dotLodGetCreateGroup(fine, nullptr, 0);
    ASSERT_NE(dotGroupAddLine(octree, plain, Coord(0, 0, 0), Coord(1, 1, 0)), nullptr);
    ASSERT_NE(dotGroupAddPoint(octree, plain, Coord(1, 0, 0)), nullptr);
    dotLod* coarse = dotPolyformGetCreateLod(poly, 100, 1000, ref);
    dotGroup* tri = dotLodGetCreateGroup(coarse, paint, 0);
    ASSERT_NE(dotGroupAddTriangle(octree, tri, Coord(0, 0, 0), Coord(1, 0, 0), Coord(1, 1, 0)), nullptr);
    conversion->root->tolerance = 0.01;
  }

  // A shape with one body per polyform of the loaded mesh.
  void LoadMesh(const std::string& name) {
    dvfShape* shape = Shape();
    dotLoadResult loaded;
    std::string error;
    ASSERT_EQ(dotLoadFile((kMeshes + name).c_str(), shape->octree, &loaded, &error), 0) << error;
    std::vector<dotPolyform*> polyforms;
    for (dotPolyform* p = shape->octree->polyforms; p; p = p->next) polyforms.push_back(p);
    for (dotPolyform* p : polyforms) {
      dvfBody* body = dvfBodyCreate();
      body->kind = DVF_BODY_SOLID;
      dvfShapeAddBody(shape, body);
      dvfBodySetPolyform(body, p);
    }
  }

  std::string Bytes(int id, dvfOLOptions options = {}) {
    std::string out;
    EXPECT_TRUE(dvfOLShapeBytes(conversion, conversion->root, id, options, &out));
    return out;
  }

  // Reads the bytes as an OL file of `version` into a new conversion.
  dvfFile* ReadBack(const std::string& bytes, int version) {
    const std::string path = console.dir() / "back.ol";
    EXPECT_TRUE(dhnFileSave(path.c_str(), dhnBytes(bytes.begin(), bytes.end())));
    dvfFile* back = dvfFileCreate(nullptr);
    EXPECT_EQ(dol6ShapeRead(back, back->root, path.c_str(), version), 0) << console.Console();
    return back;
  }

  dvfFile* conversion;
};

TEST_F(OLWrite, TextFilesMatchTheGoldensAndReadBack) {
  BuildSquare();
  const struct {
    int id, version;
    const char* golden;
  } cases[] = {{DVF_OL_V6, 6, "square_v6.ol"}, {DVF_OL_V7, 7, "square_v7.ol"}, {DVF_OL_V8, 8, "square_v8.ol"}};
  dvfOLOptions text;
  text.ascii = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string golden = Load(kData + c.golden);
    EXPECT_EQ(Bytes(c.id, text), golden);
    // The golden file carries the whole mesh: all but the points that only
    // v7a and later store.
    dvfFile* back = ReadBack(golden, c.version);
    std::string want = Describe(conversion->root->shape, "%a");
    if (c.version < 8) want.erase(want.find("   p "), want.find('\n', want.find("   p ")) - want.find("   p ") + 1);
    EXPECT_EQ(Describe(back->root->shape, "%a"), want);
    EXPECT_EQ(back->root->tolerance, c.version == 8 ? 0.01 : conversion->root->maxChordHeight);
    dvfFileFree(back);
  }
}

TEST_F(OLWrite, BinaryLayoutInBothByteOrders) {
  BuildSquare();
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    dvfOLOptions o;
    o.bigEndian = big;
    const std::string b = Bytes(DVF_OL_V8, o);
    ASSERT_GT(b.size(), 38u);
    EXPECT_EQ(b.substr(0, 10), big ? std::string("ZEK-OL08BB") : std::string("ZEK-OL08BL"));
    // Header at offset 10: tag 1, length 8S + 12, S + 1, the directory; one
    // section here, so the section starts at 30 + 8S.
    EXPECT_EQ(U32(b, 10, big), 1u);
    EXPECT_EQ(U32(b, 14, big), 20u);
    EXPECT_EQ(U32(b, 18, big), 2u);
    EXPECT_EQ(U32(b, 22, big), 0x1000000u);
    EXPECT_EQ(U32(b, 26, big), 38u);
    EXPECT_EQ(U32(b, 30, big), 0xffffffu);
    EXPECT_EQ(U32(b, 34, big), b.size());
    // The section is a gzip member holding the section record.
    const std::string section = Gunzip(b.substr(38));
    EXPECT_EQ(U32(section, 0, big), 0x1000002u);
    EXPECT_EQ(U32(section, 4, big), 4u);
    EXPECT_EQ(U32(section, 8, big), 0u);
    dvfFile* back = ReadBack(b, 8);
    EXPECT_EQ(Describe(back->root->shape, "%a"), Describe(conversion->root->shape, "%a"));
    dvfFileFree(back);
  }
}

TEST_F(OLWrite, MeshModelsReadBackUnchanged) {
  for (const char* name : {"mobius.off", "wave.off", "box.obj", "two_strips.off"}) {
    SCOPED_TRACE(name);
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    LoadMesh(name);
    const std::string exact = Describe(conversion->root->shape, "%a");
    ASSERT_NE(exact.find("   t "), std::string::npos);
    for (int id : {DVF_OL_V6, DVF_OL_V7B, DVF_OL_V8}) {
      dvfOLOptions o;
      dvfFile* back = ReadBack(Bytes(id, o), id == DVF_OL_V6 ? 6 : id == DVF_OL_V8 ? 8 : 7);
      EXPECT_EQ(Describe(back->root->shape, "%a"), exact) << "binary, writer " << id;
      dvfFileFree(back);
      // Text keeps six significant digits.
      o.ascii = true;
      back = ReadBack(Bytes(id, o), id == DVF_OL_V6 ? 6 : id == DVF_OL_V8 ? 8 : 7);
      EXPECT_EQ(Describe(back->root->shape, "%g"), Describe(conversion->root->shape, "%g")) << "text, writer " << id;
      dvfFileFree(back);
    }
  }
}

// The text between the first "name {" after `from` and its closing line.
std::string Record(const std::string& text, const std::string& name, size_t from = 0) {
  const size_t at = text.find(name + " {", from);
  if (at == std::string::npos) return "";
  const size_t line = text.rfind('\n', at) + 1;
  const std::string close = "\n" + text.substr(line, at - line) + "}\n";
  const size_t end = text.find(close, at);
  return end == std::string::npos ? "" : text.substr(at, end + close.size() - at);
}

TEST_F(OLWrite, VerticesAreSharedOnlyWhereNoAttributesAreNeeded) {
  dvfShape* shape = Shape();
  dvfBody* body = dvfBodyCreate();
  dvfShapeAddBody(shape, body);
  dotPolyform* poly = dvfBodyGetCreatePolyform(shape, body);
  dotLod* level = dotPolyformGetCreateLod(poly, 0, -1, nullptr);
  const float up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
  // Two meshes with normals meet along an edge with other normals: four
  // vertices at two positions. A plain mesh on the same positions shares.
  dotGroup* a = dotLodGetCreateGroup(level, nullptr, kDotAttrNormal);
  ASSERT_NE(dotGroupAddTriangle(shape->octree, a, Coord(0, 0, 0, up), Coord(1, 0, 0, up), Coord(0, 1, 0, up)), nullptr);
  ASSERT_NE(dotGroupAddTriangle(shape->octree, a, Coord(0, 0, 0, side), Coord(0, 1, 0, side), Coord(0, 0, 1, side)), nullptr);
  dotGroup* plain = dotLodGetCreateGroup(level, nullptr, 0);
  ASSERT_NE(dotGroupAddLine(shape->octree, plain, Coord(0, 0, 0), Coord(0, 0, 1)), nullptr);
  dvfOLOptions text;
  text.ascii = true;
  std::string t = Bytes(DVF_OL_V8, text);
  EXPECT_NE(t.find("      vertexCount { 6 }\n"), std::string::npos) << t;
  EXPECT_NE(t.find("      vertex (5) { 0, 0, 1, 1, 0, 0 }\n"), std::string::npos) << t;
  // The plain line names the last vertex numbered at each position.
  EXPECT_NE(Record(t, "line").find("            3, 5\n"), std::string::npos) << Record(t, "line");

  // Compact vertices carry their positions alone, while every mesh keeps
  // its own vertex type.
  text.compactSize = 1;
  t = Bytes(DVF_OL_V8, text);
  EXPECT_NE(t.find("      vertexType { 0 }\n      vertexCount { 6 }\n      vertex (0) { 0, 0, 0 }\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("          vertexType { 1 }\n"), std::string::npos);
}

TEST_F(OLWrite, SharedMaterialIsWrittenOnceBeforeItsFirstAppearance) {
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  dvfShape* shape = Shape();
  dvfBody* body = dvfBodyCreate();
  dvfShapeAddBody(shape, body);
  dotLod* level = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, body), 0, -1, nullptr);
  for (const char* name : {"one", "two", "three"}) {
    dotGroup* g = dotLodGetCreateGroup(level, Appearance(name, grey), 0);
    ASSERT_NE(dotGroupAddTriangle(shape->octree, g, Coord(0, 0, 0), Coord(1, 0, 0), Coord(0, 1, 0)), nullptr);
  }
  // An appearance the shape does not use is left out.
  Appearance("unused", grey);
  dvfOLOptions text;
  text.ascii = true;
  const std::string t = Bytes(DVF_OL_V8, text);
  size_t materials = 0;
  for (size_t at = t.find("material ("); at != std::string::npos; at = t.find("material (", at + 1)) ++materials;
  EXPECT_EQ(materials, 1u);
  EXPECT_LT(t.find("material (0)"), t.find("appearance (0)"));
  for (const char* number : {"(0)", "(1)", "(2)"})
    EXPECT_NE(Record(t, std::string("appearance ") + number).find("material { 0 }"), std::string::npos);
  EXPECT_EQ(t.find("appearance (3)"), std::string::npos);
  EXPECT_EQ(t.find("\"unused\""), std::string::npos);
}

// A strip chain built triangle by triangle, as a tessellator may leave it.
dotStrip* AddChain(dotOctree* octree, dotGroup* g, const std::vector<std::vector<dotCoord*>>& tris) {
  dotTriangle* last = nullptr;
  auto* s = dpgQNew<dotStrip>(true);
  for (const auto& c : tris) {
    dotTriangle* t = dotGroupCreateTriangle(octree, g, c[0], c[1], c[2]);
    if (last) last->chain = t;
    else s->first = t;
    last = t;
  }
  s->next = g->strips;
  g->strips = s;
  g->organisation |= kDotOrgTriangles;
  return s;
}

TEST_F(OLWrite, StripsThatCannotBeWrittenAsStripsBecomeTriangles) {
  // Corners by index into these positions.
  const float at[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  enum { A, B, C, D, E };
  const struct {
    const char* what;
    std::vector<std::vector<int>> tris;
    const char* warning;  // none: written as a strip
  } cases[] = {
      {"right-handed", {{A, B, C}, {B, D, C}, {C, D, E}}, nullptr},
      {"left-handed", {{A, B, C}, {B, D, C}, {B, E, D}}, "Found lefthanded tristrip"},
      {"no turning vertex", {{A, B, C}, {B, D, C}, {A, D, E}}, "Failed to find turning vertex"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    dvfShape* shape = Shape();
    std::vector<std::vector<dotCoord*>> tris;
    for (const auto& t : k.tris) {
      tris.emplace_back();
      for (int i : t) tris.back().push_back(Coord(at[i][0], at[i][1], at[i][2]));
    }
    dvfBody* body = dvfBodyCreate();
    dvfShapeAddBody(shape, body);
    dotLod* level = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, body), 0, -1, nullptr);
    AddChain(shape->octree, dotLodGetCreateGroup(level, nullptr, 0), tris);
    dpgMessages.warningLevel = 2;
    dvfOLOptions text;
    text.ascii = true;
    const std::string t = Bytes(DVF_OL_V8, text);
    if (k.warning) {
      EXPECT_EQ(t.find("tristrip"), std::string::npos) << t;
      EXPECT_NE(Record(t, "triangle").find("0, 1, 2,\n"), std::string::npos) << t;
      EXPECT_NE(console.Console().find(k.warning), std::string::npos) << console.Console();
    } else {
      EXPECT_NE(Record(t, "tristrip").find("0, 1, 2, 3, 4\n"), std::string::npos) << t;
    }
    // Either way the triangles read back as they were.
    dvfFile* back = ReadBack(Bytes(DVF_OL_V8), 8);
    EXPECT_EQ(Describe(back->root->shape, "%a"), Describe(conversion->root->shape, "%a"));
    dvfFileFree(back);
  }
}

TEST_F(OLWrite, Failures) {
  std::string out;
  EXPECT_FALSE(dvfOLShapeBytes(conversion, conversion->root, DVF_OL_V8, {}, &out));
  EXPECT_EQ(dpgMessages.lastError, 11205);
  BuildSquare();
  const std::string blocked = console.dir() / "file";
  ASSERT_TRUE(dhnFileSave(blocked.c_str(), dhnBytes{1}));
  EXPECT_EQ(dvfOLShapeWriteV8(conversion, conversion->root, (blocked + "/shape.ol").c_str(), {}), -1);
  EXPECT_EQ(dpgMessages.lastError, 11236);
  const std::string path = console.dir() / "shape.ol";
  EXPECT_EQ(dvfOLShapeWriteV7a(conversion, conversion->root, path.c_str(), {}), 0);
  EXPECT_EQ(Load(path).substr(0, 10), "ZEK-OL07BL");
}

TEST_F(OLWrite, RegisteredWritersWriteBelowTheOutputFolder) {
  BuildSquare();
  dvfOLRegisterWriters();
  const std::string folder = console.dir() / "out";
  conversion->outputFolder = strdup(folder.c_str());
  dvfAssemblySetShapeName(conversion->root, "square.???");
  ASSERT_NE(dvfWriterShape(DVF_WRITER_OL_V8), nullptr);
  EXPECT_EQ(dvfWriterShape(DVF_WRITER_OL_V8)(conversion, conversion->root), 0);
  EXPECT_EQ(Load(folder + "/square.ol").substr(0, 10), "ZEK-OL08BL");
  EXPECT_EQ(dvfWriterShape(DVF_WRITER_OL_V4)(conversion, conversion->root), 0);
  EXPECT_EQ(static_cast<uint8_t>(Load(folder + "/square.ol")[0]), 0x1f);  // one gzip stream
  // A name that climbs out of the folder writes nothing.
  dvfAssemblySetShapeName(conversion->root, "../escape.???");
  EXPECT_EQ(dvfWriterShape(DVF_WRITER_OL_V6)(conversion, conversion->root), -1);
  EXPECT_EQ(dpgMessages.lastError, 11235);
  dvfWriterRegistryClear();
}

TEST(OLWriteNames, Versions) {
  const struct {
    int value, id;
  } versions[] = {{1, 0}, {599, 0}, {600, DVF_OL_V6}, {620, DVF_OL_V6}, {621, DVF_OL_V7}, {699, DVF_OL_V7},
                  {700, DVF_OL_V7A}, {800, DVF_OL_V7B}, {999, DVF_OL_V7B}, {1000, DVF_OL_V8},
                  {2000, 0}, {2147483647, DVF_OL_V8}};
  for (const auto& v : versions) EXPECT_EQ(dvfOLWriterIdFromVersion(v.value), v.id) << v.value;
}

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};
const double kTwoPi = 6.283185307179586;

// A coedge on a new edge of the curve, with a parameter-space line from a
// to b.
dglCoedge* Coedge(dglEdge* edge, uint8_t sense, double a0, double a1, double b0, double b1) {
  const double p[3] = {a0, a1, 0}, d[3] = {b0 - a0, b1 - a1, 0};
  return dglCoedgeCreateOnEdge(edge, sense, dglCurveCreateLine(p, d));
}

class OLWriteBrep : public OLWrite {
 protected:
  // One shell: a cylinder band bounded by an outer loop (bottom circle,
  // seam, top circle, seam back) listed after an inner loop, a second face
  // on the same cylinder with its default loop, a plane face, an edge list
  // of one edge on a composite of two lines, and a wireframe of one line.
  void BuildShell() {
    dvfShape* shape = Shape();
    dglShell* shell = dvfShapeAddShell(shape, DVF_BODY_SOLID);
    const float blue[3] = {0, 0, 1}, green[3] = {0, 1, 0};

    dglSurface* cylinder = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);
    dglFace* band = dglFaceCreate();
    dglFaceSetSurface(band, cylinder);
    band->appearance = Appearance("blue", blue);
    dvfAttributeListAddValue(&band->attributes, dpgSymbolGetCreate("Layer", true), "skin");
    const double top[3] = {0, 0, 1}, seamStart[3] = {1, 0, 0};
    dglEdge* bottom = dglEdgeCreate(dglCurveCreateCircle(kO, kX, kY, kZ, 1));
    dglEdge* upper = dglEdgeCreate(dglCurveCreateCircle(top, kX, kY, kZ, 1));
    dglEdge* seam = dglEdgeCreate(dglCurveCreateLine(seamStart, kZ));
    dglLoop* hole = dglLoopCreate();
    hole->type = DGL_LOOP_INNER;
    const double corners[4][2] = {{1, 0.4}, {2, 0.4}, {2, 0.6}, {1, 0.6}};
    for (int i = 0; i < 4; ++i)
      dglLoopAddCoedge(hole, Coedge(nullptr, 1, corners[i][0], corners[i][1], corners[(i + 1) % 4][0],
                                    corners[(i + 1) % 4][1]));
    ASSERT_EQ(dglFaceAddLoop(band, hole), 0);
    dglLoop* outer = dglLoopCreate();
    outer->type = DGL_LOOP_OUTER;
    dglLoopAddCoedge(outer, Coedge(bottom, 1, 0, 0, kTwoPi, 0));
    dglLoopAddCoedge(outer, Coedge(seam, 1, kTwoPi, 0, kTwoPi, 1));
    dglLoopAddCoedge(outer, Coedge(upper, 0, kTwoPi, 1, 0, 1));
    dglLoopAddCoedge(outer, Coedge(seam, 0, 0, 1, 0, 0));
    ASSERT_EQ(dglFaceAddLoop(band, outer), 0);

    dglFace* again = dglFaceCreate();
    dglFaceSetSurface(again, cylinder);
    dglFace* plane = dglFaceCreate();
    dglFaceSetSurface(plane, dglSurfaceCreatePlane(kO, kX, kY, kZ));
    plane->appearance = Appearance("green", green);
    // Faces are kept in file order here, as after a read.
    dglShellAddFace(shell, plane);
    dglShellAddFace(shell, again);
    dglShellAddFace(shell, band);

    const double a[3] = {0, 0, 2}, b[3] = {1, 0, 2}, ab[3] = {1, 0, 0}, bc[3] = {0, 1, 0};
    dglCurve* lines[2] = {dglCurveCreateLine(a, ab), dglCurveCreateLine(b, bc)};
    dglCurveList* list = dglCurveListCreate();
    list->appearance = band->appearance;
    dglCurveListAddEdge(list, dglEdgeCreate(dglCurveCreateComposite(2, lines)));
    dvfAttributeListAddValue(&list->attributes, dpgSymbolGetCreate("Layer", true), "rim");
    dglShellAddCurveList(shell, list);
    dglEdgeList* wire = dglEdgeListCreate();
    dglEdgeListAddEdge(wire, dglEdgeCreate(dglCurveCreateLine(kO, kZ)));
    dglShellAddEdgeList(shell, wire);
  }
};

TEST_F(OLWriteBrep, SectionsNumberAndShareTheirRecords) {
  BuildShell();
  dvfOLOptions text;
  text.ascii = true;
  const std::string t = Bytes(DVF_OL_V8, text);
  // Four sections announced (the count includes the closing entry), each
  // entry with its number and no offset.
  EXPECT_NE(t.find(" header {\n  sectionCount { 5 }\n  section { 0, -1 }\n  section { 1, -1 }\n"
                   "  section { 2, -1 }\n  section { 3, -1 }\n  section { -1, -1 }\n }\n"),
            std::string::npos)
      << t;
  // The first face's appearance is appearance 0.
  EXPECT_NE(Record(t, "appearance (0)").find("\"blue\""), std::string::npos);
  EXPECT_NE(Record(t, "body").find("regionCount { 1 }\n    region { 0 }\n"), std::string::npos);
  const std::string shell = Record(t, "shell");
  EXPECT_NE(shell.find("wireframeCount { 1 }\n      wireframe { 0 }\n"), std::string::npos) << shell;
  // The band lists its outer loop first; the face on the same cylinder
  // shares surface 0 and, bounded by its default loop, lists no loop.
  const std::string band = Record(shell, "face");
  EXPECT_NE(band.find("appearance { 0 }\n        surface { 0 }\n        surfaceSense { 1 }\n        loopCount { 2 }\n"
                      "        loop { 0 }\n        loop { 1 }\n"),
            std::string::npos)
      << band;
  EXPECT_NE(band.find("attributeUse {\n          attribute { 0 }\n          valueCount { 1 }\n"), std::string::npos) << band;
  const std::string again = Record(shell, "face", shell.find(band) + band.size());
  EXPECT_NE(again.find("surface { 0 }\n        surfaceSense { 1 }\n        loopCount { 0 }\n"), std::string::npos)
      << again;
  EXPECT_NE(shell.find("surface { 1 }"), std::string::npos);
  EXPECT_NE(Record(shell, "edgeList").find("edgeCount { 1 }\n        edge (0) { 0 }\n"), std::string::npos) << shell;
  // The edge list's edge follows its region; its composite curve comes
  // after its two members.
  EXPECT_NE(t.find("  edge (0) {\n    curve { 2 }\n    curveRange { 0, 2 }\n"), std::string::npos) << t;
  EXPECT_NE(Record(t, "wireframe (0)").find("edgeCount { 1 }\n    edge (0) { 1 }\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  edge (1) {\n    curve { 3 }\n"), std::string::npos);
  // One surface record per surface.
  EXPECT_NE(t.find("surface (0) {"), std::string::npos);
  EXPECT_NE(t.find("surface (1) {"), std::string::npos);
  EXPECT_EQ(t.find("surface (2) {"), std::string::npos);
  EXPECT_NE(Record(t, "surface (0)").find("    primary { cylinder }\n"), std::string::npos) << Record(t, "surface (0)");
  EXPECT_NE(Record(t, "surface (1)").find("    primary { plane }\n"), std::string::npos);
  // The outer loop is loop 0; the hole names it.
  EXPECT_NE(Record(t, "loop (0)").find("outerLoop { -2 }"), std::string::npos);
  EXPECT_NE(Record(t, "loop (1)").find("outerLoop { 0 }"), std::string::npos);
  // The seam edge is one record, named by two coedges. The loops of a face
  // whose NURBS form is not reversed run the other way in the file, so the
  // outer loop starts with the seam going down.
  const std::string loop = Record(t, "loop (0)");
  EXPECT_NE(loop.find("coedge {\n      edge { 2 }\n      edgeSense { 1 }\n"), std::string::npos) << loop;
  EXPECT_NE(loop.find("coedge {\n      edge { 2 }\n      edgeSense { 0 }\n"), std::string::npos) << loop;
  EXPECT_EQ(t.find("edge (5) {"), std::string::npos);
  // Without the analytical output both parts of the cylinder's surface are
  // written, and coedges name both parameter-space curves.
  EXPECT_NE(Record(t, "surface (0)").find("    secondary { nurb }\n"), std::string::npos);
  EXPECT_NE(loop.find("primaryPSCurve { 0 }\n      secondaryPSCurve { 1 }\n"), std::string::npos) << loop;
  const std::string composite = Record(t, "curve (2)");
  EXPECT_NE(composite.find("primary { composite }\n    curveFlag { 0 }\n    curveCount { 2 }\n    curve (0) { 0 }\n"
                           "    curve (1) { 1 }\n    secondary { none }\n"),
            std::string::npos)
      << composite;
  EXPECT_NE(Record(t, "curve (0)").find("primary { line }"), std::string::npos);
  EXPECT_NE(Record(t, "pscurve (0)").find("primary { line }"), std::string::npos);
  // Section 0 still reads back from the binary form of four sections.
  dvfFile* back = ReadBack(Bytes(DVF_OL_V8), 8);
  EXPECT_NE(back->root->shape->bodies, nullptr);
  dvfFileFree(back);
}

TEST_F(OLWriteBrep, AnalyticalOutputAndDoublePrecision) {
  BuildShell();
  dvfOLOptions o;
  o.ascii = true;
  o.analytical = true;
  std::string t = Bytes(DVF_OL_V8, o);
  // An analytic face with explicit loops keeps both parts; its coedges name
  // the curves on the NURBS form only.
  EXPECT_NE(Record(t, "surface (0)").find("    secondary { nurb }\n"), std::string::npos);
  EXPECT_NE(Record(t, "loop (0)").find("primaryPSCurve { -1 }\n      secondaryPSCurve { 0 }\n"), std::string::npos)
      << Record(t, "loop (0)");
  o.skipSecondary = 1;
  t = Bytes(DVF_OL_V8, o);
  EXPECT_NE(Record(t, "surface (0)").find("    secondary { none }\n"), std::string::npos);
  EXPECT_NE(Record(t, "loop (0)").find("primaryPSCurve { 0 }\n      secondaryPSCurve { -1 }\n"), std::string::npos);

  // Double precision moves the geometry to section 4, where edges carry
  // 64-bit ranges; edges of sections 1 and 2 keep 32-bit ones.
  dvfOLOptions wide;
  wide.ascii = true;
  wide.doublePrecision = true;
  t = Bytes(DVF_OL_V8, wide);
  EXPECT_NE(t.find("  section { 4, -1 }\n"), std::string::npos);
  EXPECT_NE(t.find("  sectionNumber { 4 }\n"), std::string::npos);
  EXPECT_NE(t.find("  edge (0) {\n    curve { 2 }\n    curveRange { 0, 2 }\n"), std::string::npos);
  EXPECT_NE(t.find("  edge (2) {\n    curve { 4 }\n    curveRangeDouble { 0, 1 }\n"), std::string::npos) << t;
  wide.ascii = false;
  const std::string b = Bytes(DVF_OL_V8, wide);
  EXPECT_EQ(U32(b, 46), 0x1000004u);  // the fourth directory entry
}

TEST(OLMarkupText, OlderVersionsConvertTheEscapes) {
  DpgCapture console;
  const struct {
    int id;
    const char* in;
    const char* out;
  } cases[] = {
      {DVF_OL_V7, "45%1SD", "45\xb0"},
      {DVF_OL_V7, "%1SP0.1 %%v", "\xb1" "0.1 %%v"},
      {DVF_OL_V6, "%+1%-2%#", "\\\\S1^2;"},
      {DVF_OL_V6, "%-2%#", "\\\\S^2;"},
      {DVF_OL_V6, "%1SD%1SP%1SX", "\xb0\xb1%%SX"},
      {DVF_OL_V6, "a%|b%Z", "a%%vb%%Z"},
      {DVF_OL_V8, "%1SD %|", "%1SD %|"},
  };
  for (const auto& c : cases) EXPECT_EQ(dvfOLMarkupTextConvert(c.in, c.id), c.out) << c.in;
  EXPECT_EQ(dpgMessages.errorCount, 0);
  EXPECT_EQ(dvfOLMarkupTextConvert("%+x", DVF_OL_V6), "\\\\Sx");
  EXPECT_EQ(dpgMessages.lastError, 11143);
  EXPECT_EQ(dvfOLMarkupTextConvert("%#x", DVF_OL_V6), "x");
  EXPECT_EQ(dpgMessages.lastError, 11142);
}

TEST_F(OLWriteBrep, MarkupsAndDatums) {
  BuildShell();
  dglShell* shell = conversion->root->shape->bodies->regions->shells;
  const double at[3] = {1, 2, 3}, leader[6] = {1, 2, 3, 4, 5, 6};
  dglMarkup* note = dglMarkupCreateFloating();
  note->kind = DGL_MARKUP_NOTE | kDglMarkupPointValid | (3u << kDglMarkupPlacementShift);
  std::copy(at, at + 3, note->point);
  dglMarkupSetText(note, "Hole %1SD");
  dglMarkupAddLeader(note, 0, 9, nullptr, 2, leader);
  dglShellAddMarkup(shell, note);
  dglMarkup* finish = dglMarkupCreateFloating();
  finish->kind = DGL_MARKUP_UNMACHINED_SURFACE_FINISH | kDglMarkupPointValid;
  dglShellAddMarkup(shell, finish);
  // A planar markup: its text level joins the leader level in the file.
  dglMarkup* planar = dglMarkupCreatePlanar(Shape()->octree);
  planar->kind |= kDglMarkupPointValid;
  std::copy(at, at + 3, planar->point);
  dotGroup* lines = dotLodGetCreateGroup(dglMarkupGetCreateLod(planar, kDglLeaderLod, true), nullptr, 0);
  ASSERT_NE(dotGroupAddLine(Shape()->octree, lines, Coord(0, 0, 0), Coord(1, 0, 0)), nullptr);
  dotGroup* text = dotLodGetCreateGroup(dglMarkupGetCreateLod(planar, kDglTextLod, true), nullptr, 0);
  ASSERT_NE(dotGroupAddTriangle(Shape()->octree, text, Coord(0, 0, 0), Coord(1, 0, 0), Coord(0, 1, 0)), nullptr);
  dglShellAddMarkup(shell, planar);
  const float red[3] = {1, 0, 0};
  dglDatumPoint* point = dglDatumPointCreate(at);
  point->appearance = Appearance("red", red);
  dglShellAddDatumPoint(shell, point);
  dglShellAddDatumAxis(shell, dglDatumAxisCreate(kO, kZ, 0));

  dvfOLOptions o;
  o.ascii = true;
  const std::string t = Bytes(DVF_OL_V8, o);
  const std::string n = Record(t, "note");
  EXPECT_NE(n.find("point { 1, 2, 3 }\n        placement { 3 }\n        text { \"Hole %1SD\" }\n"), std::string::npos) << n;
  EXPECT_NE(Record(n, "leaderLine").find("startArrowStyle { 0 }\n          endArrowStyle { 2 }\n          weight { 1 }\n"
                                         "          lineStyle { 1 }\n          pointCount { 2 }\n"),
            std::string::npos)
      << n;
  EXPECT_NE(t.find("      surfaceFinish {\n"), std::string::npos);
  EXPECT_NE(Record(t, "datumPoint").find("flags { 1 }\n        color { 255, 0, 0 }\n"), std::string::npos) << t;
  EXPECT_NE(Record(t, "datumAxis").find("flags { 0 }\n        color { 0, 0, 0 }\n"), std::string::npos);
  // The planar markup is a face typed by "!hnType" whose one level holds
  // the leader lines and the text (decal offset 1) at the markup's point.
  const std::string face = Record(t, "face", t.find("datumAxis"));
  EXPECT_NE(face.find("surface { -1 }"), std::string::npos) << face;
  EXPECT_EQ(face.find("lod {"), face.rfind("lod {")) << face;
  EXPECT_NE(face.find("referenceSet { 1 }\n            reference { 1, 2, 3 }\n"), std::string::npos) << face;
  EXPECT_NE(face.find("decalOffset { 1 }"), std::string::npos);
  EXPECT_NE(t.find("\"!hnType\""), std::string::npos);
  EXPECT_NE(t.find("value (2) { \"100\" }"), std::string::npos) << t;
  // The levels are as they were after the write.
  EXPECT_EQ(dglMarkupGetCreateLod(planar, kDglTextLod, false)->groups, text);
  EXPECT_EQ(dglMarkupGetCreateLod(planar, kDglLeaderLod, false)->groups, lines);
  EXPECT_EQ(dglMarkupGetCreateLod(planar, kDglLeaderLod, false)->hasRef, 0);

  // Version 7 converts the degree code and writes no datums (in a Latin
  // set: the version 8 file just written left UTF-8 chosen).
  EXPECT_EQ(dpgLanguages.outputCharSet, DPG_CS_UTF8);
  dpgSetOutputCharSet(DPG_CS_ISO8859_1);
  const std::string v7 = Bytes(DVF_OL_V7, o);
  EXPECT_NE(v7.find("text { \"Hole \xb0\" }"), std::string::npos);
  EXPECT_EQ(v7.find("datumPoint"), std::string::npos);
}

// What a shape's B-rep holds, one line per record, for comparing a shape
// with what was read back from its file. Loops are listed in kind order,
// and loops of unknown kind not at all: the reader bounds a face without
// loops by its surface's range. Curve lists, which draw in their own
// appearance and carry attributes, are told apart from the wireframes.
std::string DescribeBrep(const dvfShape* shape) {
  std::string out;
  auto curve = [](const dglCurve* c) {
    if (!c) return std::string("-");
    std::string s = "c" + std::to_string(c->type);
    if (c->type == DGL_CURVE_COMPOSITE) s += "x" + std::to_string(static_cast<const dglCompositeData*>(c->data)->count);
    return s;
  };
  for (const dvfBody* b = shape->bodies; b; b = b->next)
    for (const dglRegion* r = b->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next) {
        out += "shell\n";
        for (const dglFace* f = s->faces; f; f = f->next) {
          out += " face s" + std::to_string(f->surface ? f->surface->type : 0) + " sense " +
                 std::to_string(f->surface ? !(f->surface->flags & kDglSurfaceReversed) : 0) + " app " +
                 (f->appearance && f->appearance->name ? f->appearance->name : "-") + "\n";
          std::vector<std::string> loops;
          for (const dglLoop* l = f->loops; l; l = l->next) {
            if (l->type == DGL_LOOP_UNKNOWN) continue;
            std::string line = "  loop " + std::to_string(l->type) + ":";
            for (const dglCoedge* c = l->coedges; c; c = c->next)
              line += " " + (c->edge ? curve(c->edge->curve) + "/" + std::to_string(c->edgeSense) : std::string("-")) +
                      "/" + curve(c->primaryPSCurve);
            loops.push_back(line + "\n");
          }
          std::sort(loops.begin(), loops.end());
          for (const std::string& l : loops) out += l;
        }
        for (const dglCurveList* l = s->curveLists; l; l = l->next) {
          out += " curves app " + std::string(l->appearance && l->appearance->name ? l->appearance->name : "-");
          for (int32_t i = 0; i < l->attributes.count; ++i) {
            const dvfAttribute* a = l->attributes.entries[i];
            out += std::string(" ") + a->symbol->name + "=";
            for (int32_t v = 0; v < a->count; ++v) out += std::string(v ? "," : "") + a->values[v];
          }
          out += ":";
          for (int32_t i = 0; i < l->count; ++i) out += " " + curve(l->edges[i]->curve);
          out += "\n";
        }
        for (const dglEdgeList* l = s->edgeLists; l; l = l->next) {
          out += " wireframe:";
          for (int32_t i = 0; i < l->count; ++i) out += " " + curve(l->edges[i]->curve);
          out += "\n";
        }
        for (const dglMarkup* m = s->markups; m; m = m->next)
          out += " markup " + std::to_string(m->kind & 0xFFF) + " " + (m->text ? m->text : "-") + "\n";
        for (const dglDatumPoint* d = s->datumPoints; d; d = d->next) out += " datum point\n";
      }
  return out;
}

TEST_F(OLWriteBrep, ReadsBackThroughTheReader) {
  BuildShell();
  dglShell* shell = conversion->root->shape->bodies->regions->shells;
  const double at[3] = {1, 2, 3};
  dglMarkup* note = dglMarkupCreateFloating();
  note->kind = DGL_MARKUP_NOTE | kDglMarkupPointValid;
  std::copy(at, at + 3, note->point);
  dglMarkupSetText(note, "Hole");
  dglShellAddMarkup(shell, note);
  dglShellAddDatumPoint(shell, dglDatumPointCreate(at));
  // A planar markup goes out as a typed face and comes back a markup.
  dglMarkup* planar = dglMarkupCreatePlanar(Shape()->octree);
  planar->kind |= kDglMarkupPointValid;
  dotGroup* lines = dotLodGetCreateGroup(dglMarkupGetCreateLod(planar, kDglLeaderLod, true), nullptr, 0);
  ASSERT_NE(dotGroupAddLine(Shape()->octree, lines, Coord(0, 0, 0), Coord(1, 0, 0)), nullptr);
  dglShellAddMarkup(shell, planar);
  const std::string before = DescribeBrep(conversion->root->shape);
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "text" : "binary");
    dvfOLOptions o;
    o.ascii = ascii;
    dvfFile* back = ReadBack(Bytes(DVF_OL_V8, o), 8);
    EXPECT_EQ(DescribeBrep(back->root->shape), before);
    dvfFileFree(back);
    // The loops the file runs the other way are the shape's own again.
    EXPECT_EQ(DescribeBrep(conversion->root->shape), before);
  }
}

// A face bounded by its surface's range comes back with the loop the
// reader makes from that range, and goes out again without loops.
TEST_F(OLWriteBrep, WhatWasReadWritesTheSameFile) {
  BuildShell();
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "text" : "binary");
    dvfOLOptions o;
    o.ascii = ascii;
    const std::string written = Bytes(DVF_OL_V8, o);
    dvfFile* back = ReadBack(written, 8);
    std::string again;
    EXPECT_TRUE(dvfOLShapeBytes(back, back->root, DVF_OL_V8, o, &again));
    EXPECT_EQ(again, written);
    dvfFileFree(back);
  }
}

// Texts go out in the output character set: version 8 files in UTF-8 (and
// that choice stays for what is written after), the others in the set in
// force; the bytes of the data's own set are never copied blindly.
TEST_F(OLWriteBrep, TextsGoOutInTheOutputCharacterSet) {
  BuildShell();
  dglShell* shell = conversion->root->shape->bodies->regions->shells;
  dvfAttributeListAddValue(&shell->faces->attributes, dpgSymbolGetCreate("Material", true), "Bo\xeete");
  const int data = dpgLanguages.dataCharSet, output = dpgLanguages.outputCharSet;
  dpgSetDataCharSet(DPG_CS_ISO8859_1);
  dpgSetOutputCharSet(DPG_CS_ISO8859_1);
  dvfOLOptions o;
  o.ascii = true;
  EXPECT_NE(Bytes(DVF_OL_V7B, o).find("\"Bo\xeete\""), std::string::npos);
  EXPECT_NE(Bytes(DVF_OL_V8, o).find("\"Bo\xc3\xaete\""), std::string::npos);
  EXPECT_EQ(dpgLanguages.outputCharSet, DPG_CS_UTF8);
  EXPECT_NE(Bytes(DVF_OL_V7B, o).find("\"Bo\xc3\xaete\""), std::string::npos);
  // Binary strings count the converted bytes.
  o.ascii = false;
  const std::string packed = Bytes(DVF_OL_V8, o);
  std::string all;
  for (size_t at = packed.find("\x1f\x8b"); at != std::string::npos; at = packed.find("\x1f\x8b", at + 1))
    all += Gunzip(packed.substr(at));
  const char expected[] = "\x07\0\0\0Bo\xc3\xaete\0";
  EXPECT_NE(all.find(std::string(expected, sizeof expected - 1)), std::string::npos);
  dpgSetDataCharSet(data);
  dpgSetOutputCharSet(output);
}

// Edges carry their attributes, markups their typed properties (names and
// string values shared through the symbols record in binary), and a range
// trimmed short of a closed direction's period goes out without the
// closed bit that readers take as "widen to the period".
TEST_F(OLWriteBrep, EdgeAttributesMarkupPropertiesAndClosedBits) {
  BuildShell();
  dglShell* shell = conversion->root->shape->bodies->regions->shells;
  dglEdge* wire = shell->curveLists->edges[0];
  dvfAttributeListSetHnId(&wire->attributes, "E12");
  for (const char* text : {"first", "second"}) {
    dglMarkup* note = dglMarkupCreateFloating();
    note->kind = DGL_MARKUP_NOTE | kDglMarkupPointValid;
    dglMarkupSetText(note, text);
    dvfPropertyListSet(&note->properties, "count", dvfValueCreateShort(7));
    dvfPropertyListSet(&note->properties, "ratio", dvfValueCreateDouble(0.25));
    dvfPropertyListSet(&note->properties, "material", dvfValueCreateString("steel"));
    dglShellAddMarkup(shell, note);
  }
  dglSurface* half = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);
  const double u[2] = {0, 3};
  dglSurfaceSetRangeU(half, u);
  dglFace* face = dglFaceCreate();
  dglFaceSetSurface(face, half);
  dglShellAddFace(shell, face);

  dvfOLOptions o;
  o.ascii = true;
  const std::string t = Bytes(DVF_OL_V8, o);
  const std::string note = Record(t, "note");
  EXPECT_NE(note.find("property {\n          name { \"material\" }\n          flags { 0 }\n          value { \"steel\" }"),
            std::string::npos) << note;
  EXPECT_NE(note.find("flags { 2 }\n          value { 0.25 }"), std::string::npos) << note;
  EXPECT_NE(note.find("flags { 4 }\n          value { 7 }"), std::string::npos) << note;
  // The edge of the curve list names its id through the attribute table:
  // its record is the first numbered edge after the list.
  const size_t list = t.find("edgeList {");
  const size_t number = t.find("edge (", t.find("\n", t.find("edgeCount", list)) + 1);
  ASSERT_NE(number, std::string::npos);
  const std::string name = t.substr(number, t.find(')', number) + 1 - number);
  EXPECT_NE(Record(t, name, list).find("attributeUse {"), std::string::npos) << Record(t, name, list);
  // Full periods keep the bit (0x8 in u); the trimmed half does not.
  EXPECT_NE(t.find("surfaceFlag { 8 }"), std::string::npos);
  EXPECT_NE(t.find("surfaceFlag { 128 }"), std::string::npos);
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "text" : "binary");
    o.ascii = ascii;
    const std::string bytes = Bytes(DVF_OL_V8, o);
    if (!ascii) {
      // Both markups use the name and the value: each goes out once.
      std::string all;
      for (size_t at = bytes.find("\x1f\x8b"); at != std::string::npos; at = bytes.find("\x1f\x8b", at + 1))
        all += Gunzip(bytes.substr(at));
      size_t count = 0;
      for (size_t at = all.find("steel"); at != std::string::npos; at = all.find("steel", at + 1)) ++count;
      EXPECT_EQ(count, 1u);
    }
    dvfFile* back = ReadBack(bytes, 8);
    const dglShell* s = back->root->shape->bodies->regions->shells;
    bool trimmed = false;
    for (const dglFace* f = s->faces; f; f = f->next)
      trimmed = trimmed || (f->surface && f->surface->type == DGL_SURFACE_CYLINDER && f->surface->rangeU[1] == 3);
    EXPECT_TRUE(trimmed);
    const dglMarkup* m = s->markups;
    ASSERT_NE(m, nullptr);
    int found = 0;
    for (const dvfProperty* p = m->properties; p; p = p->next) {
      if (p->name == dpgStringGetCreate("material", false)) found += p->value->kind == DVF_VALUE_STRING &&
                                                                   std::string(p->value->text) == "steel";
      if (p->name == dpgStringGetCreate("ratio", false)) found += p->value->real == 0.25;
      if (p->name == dpgStringGetCreate("count", false)) found += p->value->integer == 7;
    }
    EXPECT_EQ(found, 3);
    bool withId = false;
    for (const dglCurveList* l = s->curveLists; l; l = l->next)
      for (int32_t i = 0; i < l->count; ++i)
        withId = withId || (dvfAttributeListGetHnId(&l->edges[i]->attributes) &&
                            std::string(dvfAttributeListGetHnId(&l->edges[i]->attributes)) == "E12");
    EXPECT_TRUE(withId);
    dvfFileFree(back);
  }
}

}  // namespace dvfolwrite_test
