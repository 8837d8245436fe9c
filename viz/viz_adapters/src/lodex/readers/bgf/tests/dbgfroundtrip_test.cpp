// The mock-up writers' files read back by the BGF/BMF reader: a shape with
// two levels of detail, strips, fans, listed triangles, polylines, lines
// and points in groups of every vertex format comes back the same; a
// material file brings back every appearance, material and texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/bgf/dbgfread.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"

namespace dbgfroundtrip_test {

// Each test builds its input by hand in source, has the mock-up writers turn it into bytes in
// memory, and reads those into target, so no file on disk is involved. The text console collects
// shows why a read failed.
class BgfRoundTrip : public ::testing::Test {
 protected:
  BgfRoundTrip() {
    dpgStringTablesInit();
    source = dvfFileCreate("source");
    source->conversionName = strdup("mock");
    target = dvfFileCreate("target");
  }
  // The reader's material library is reached without naming a file, so it is shared state that
  // outlives target. Clearing it here keeps one test's appearances and textures from showing up in
  // the next.
  ~BgfRoundTrip() override {
    dvfFileFree(source);
    dvfFileFree(target);
    dbgfMaterialLibraryClear();
    dpgPurge();
  }
  // Declared first, so it is constructed before the fixture's constructor body runs and destroyed
  // after the destructor body has ended.
  DpgCapture console;
  dvfFile* source;
  dvfFile* target;
};

// Writes one corner as text, with just the attributes its kind flags name. A corner at (0, 1, 0)
// with normal (0, 0, 1) becomes "(0 1 0 n0 0 1)". Normal and colour are both read from the start
// of attr, so the kind decides what those numbers mean. %g keeps six significant digits, and
// smaller differences do not show.
std::string Vertex(const dotCoord* c, uint8_t kind) {
  char buf[256];
  // n is the length so far, and each later call appends there. The twelve numbers possible at most
  // stay well within the 256 bytes.
  int n = std::snprintf(buf, sizeof buf, "(%g %g %g", c->point->x, c->point->y, c->point->z);
  if (kind & kDotAttrNormal) n += std::snprintf(buf + n, sizeof buf - size_t(n), " n%g %g %g", c->attr[0], c->attr[1], c->attr[2]);
  if (kind & kDotAttrColour)
    n += std::snprintf(buf + n, sizeof buf - size_t(n), " c%g %g %g %g", c->attr[0], c->attr[1], c->attr[2], c->attr[3]);
  if (kind & kDotAttrTexture) n += std::snprintf(buf + n, sizeof buf - size_t(n), " t%g %g", c->uv[0], c->uv[1]);
  std::snprintf(buf + n, sizeof buf - size_t(n), ")");
  return buf;
}

// The shape's geometry as sorted text: per level its distances and
// reference point, per group its appearance name and vertex kind, its
// triangles (each started at its smallest corner text, winding kept), its
// line segments and its points.
std::string Dump(const dvfShape* shape) {
  // Keyed by the level's own text, so levels with equal distances and reference point are merged
  // even across bodies. How the levels are divided among bodies is therefore not compared.
  std::map<std::string, std::vector<std::string>> levels;
  for (const dvfBody* b = shape->bodies; b; b = b->next)
    for (const dotLod* l = b->polyform ? b->polyform->levels : nullptr; l; l = l->next) {
      char head[128];
      std::snprintf(head, sizeof head, "lod %g %g", l->nearDist, l->farDist);
      std::string key = head;
      // Being part of the key, a lost or moved reference point makes the two dumps differ.
      if (l->hasRef) key += " ref " + std::to_string(l->ref[0]) + "," + std::to_string(l->ref[1]) + "," + std::to_string(l->ref[2]);
      for (const dotGroup* g = l->groups; g; g = g->next) {
        std::string text = "group ";
        // A group without an appearance gets the default's name, so it matches one that comes back
        // carrying an appearance of that name.
        text += g->appearance && g->appearance->name ? g->appearance->name : "hnAppearanceDefault";
        text += " kind " + std::to_string(g->vertexKind) + "\n";
        std::vector<std::string> items;
        for (const dotTriangle* t = g->triangles; t; t = t->next) {
          std::array<std::string, 3> c = {Vertex(t->c[0], g->vertexKind), Vertex(t->c[1], g->vertexKind),
                                          Vertex(t->c[2], g->vertexKind)};
          // Rotation keeps the cyclic order: corners b, c, a become a, b, c, while the flipped
          // triangle a, c, b stays different. A changed starting corner is accepted, a changed
          // winding is not.
          std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
          items.push_back(" tri " + c[0] + c[1] + c[2]);
        }
        // The two ends keep their order, so a segment that came back reversed would count as a
        // difference.
        for (const dotLine* e = g->lines; e; e = e->next)
          items.push_back(" line " + Vertex(e->c[0], g->vertexKind) + Vertex(e->c[1], g->vertexKind));
        for (const dotMark* m = g->marks; m; m = m->next) items.push_back(" point " + Vertex(m->c, g->vertexKind));
        // Sorting makes list order irrelevant but keeps duplicates, so a triangle stored twice
        // still shows.
        std::sort(items.begin(), items.end());
        for (const std::string& i : items) text += i + "\n";
        // Groups are not merged, even with the same appearance and kind, so a group split in two
        // changes the text.
        levels[key].push_back(text);
      }
    }
  std::string out;
  for (auto& [key, groups] : levels) {
    std::sort(groups.begin(), groups.end());
    out += key + "\n";
    for (const std::string& g : groups) out += g;
  }
  return out;
}

TEST_F(BgfRoundTrip, GeometryComesBackAsWritten) {
  dvfShape* shape = dvfAssemblyCreateShape(source->root);
  dvfBody* body = dvfBodyCreate();
  body->kind = DVF_BODY_SOLID;
  dvfShapeAddBody(shape, body);
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, body);
  dotOctree* o = shape->octree;
  const float ref[3] = {1, 2, 3};
  // The two levels meet at distance 10 and share one reference point, which leaves the distances
  // to tell their keys apart.
  dotLod* fine = dotPolyformGetCreateLod(p, 0, 10, ref);
  dotLod* coarse = dotPolyformGetCreateLod(p, 10, -1, ref);
  const float red[3] = {1, 0, 0};
  dappAppearance* paint = dappFileGetCreateAppearanceFromColor(source->appearances, red);

  // Normals: a strip, a fan and a listed triangle.
  dotGroup* meshes = dotLodGetCreateGroup(fine, paint, kDotAttrNormal);
  auto vn = [&](float x, float y, float nz) {
    const float pos[3] = {x, y, 0}, n[3] = {0, 0, nz};
    return dotOctreeGetCreateCoord(o, kDotAttrNormal, pos, n, nullptr, nullptr);
  };
  // Five strip corners make three triangles and the four fan corners below make two; with the
  // listed one the group holds six.
  dotCoord* strip[5] = {vn(0, 0, 1), vn(0, 1, 1), vn(1, 0, 1), vn(1, 1, 1), vn(2, 0, 1)};
  dotGroupAddTristrip(o, meshes, 5, strip);
  dotCoord* fan[4] = {vn(5, 5, -1), vn(6, 5, -1), vn(6, 6, -1), vn(5, 7, -1)};
  dotGroupAddTrifan(o, meshes, 4, fan);
  dotGroupAddTriangle(o, meshes, vn(9, 0, 1), vn(10, 0, 1), vn(9, 1, 1));

  // No appearance, no attributes: a polyline, a single line and points.
  dotGroup* wires = dotLodGetCreateGroup(fine, nullptr, 0);
  auto v = [&](float x, float y, float z) {
    const float pos[3] = {x, y, z};
    return dotOctreeGetCreateCoord(o, 0, pos, nullptr, nullptr, nullptr);
  };
  // Three polyline corners make two segments, joined in the dump by the single line added next.
  dotCoord* line[3] = {v(0, 0, 5), v(1, 0, 5), v(1, 1, 5)};
  dotGroupAddPolyline(o, wires, 3, line);
  dotGroupAddLine(o, wires, v(3, 3, 3), v(4, 4, 4));
  dotGroupAddPoint(o, wires, v(7, 7, 7));
  dotGroupAddPoint(o, wires, v(8, 8, 8));

  // The coarse level: colours and texture coordinates.
  dotGroup* tinted = dotLodGetCreateGroup(coarse, paint, kDotAttrColour | kDotAttrTexture);
  // For x of 0, 1 and 2 the first colour value is 0, 0.25 and 0.5, all exact in binary. The
  // texture pairs (0, 1), (0.5, 0.5) and (1, 0) would reveal swapped coordinates.
  auto vc = [&](float x, float u) {
    const float pos[3] = {x, 0, 1}, c[4] = {x / 4, 0.5f, 1, 1}, uv[2] = {u, 1 - u};
    return dotOctreeGetCreateCoord(o, kDotAttrColour | kDotAttrTexture, pos, nullptr, c, uv);
  };
  dotGroupAddTriangle(o, tinted, vc(0, 0), vc(1, 0.5f), vc(2, 1));

  std::string bytes;
  ASSERT_TRUE(pmkGeometryBytes(source, source->root, &bytes));
  const std::string before = Dump(shape);
  ASSERT_EQ(dbgfShapeReadBytes(target, target->root, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               "mock.bgf"),
            0)
      << console.Console();
  EXPECT_EQ(Dump(target->root->shape), before);
  // Two empty dumps would also be equal, so these checks make sure that there was geometry to
  // compare.
  EXPECT_NE(before.find("tri"), std::string::npos);
  EXPECT_NE(before.find("point"), std::string::npos);
  EXPECT_EQ(console.Console(), "");
}

TEST_F(BgfRoundTrip, MaterialFileBringsBackAppearancesAndTextures) {
  dappFile* file = source->appearances;
  auto texture = [&](const char* image) {
    dappTexture* t = dappTextureCreate();
    t->name = strdup(image);
    return dappFileAddTexture(file, t);
  };
  dappTexture* wood = texture("wood.png");
  wood->minify = 3;
  wood->magnify = 2;
  wood->clampV = 1;
  wood->detailMap = strdup("grain.png");
  dappTexture* sky = texture("sky.png");
  // No appearance refers to this one; it is reachable only through the file's texture list.
  texture("unused.png");
  auto appearance = [&](const char* name, dappMaterial* m) {
    dappAppearance* a = dappAppearanceCreate();
    a->name = strdup(name);
    // The file may hand back an equal material it already holds, so the returned pointer is the
    // one to keep.
    a->material = dappFileAddMaterial(file, m);
    return dappFileAddAppearance(file, a);
  };
  appearance("plain", dappMaterialCreate());
  const float red[3] = {1, 0, 0};
  dappMaterial* shiny = dappMaterialFromColor(red);
  // Set before the material is added, since adding compares it with those already there.
  shiny->emissive[1] = 0.25f;
  dappAppearance* varnish = appearance("varnish", shiny);
  // One texture serves both varnish and glass, so the count of three below also shows that it was
  // not duplicated.
  varnish->diffuseTexture = wood;
  varnish->environmentTexture = sky;
  dappMaterial* clear = dappMaterialCreate();
  clear->opacity = 0.3f;
  dappAppearance* glass = appearance("glass", clear);
  glass->diffuseTexture = wood;

  std::string bytes;
  ASSERT_TRUE(pmkMaterialBytes(source, file, &bytes));
  ASSERT_EQ(dbgfShapeReadBytes(target, target->root, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               "mock.bmf"),
            0)
      << console.Console();
  dappFile* library = dbgfMaterialLibrary();
  int textures = 0;
  for (dappTexture* t = library->firstTexture; t; t = t->next) ++textures;
  EXPECT_EQ(textures, 3);  // the unused texture too
  for (const dappAppearance* a = file->firstAppearance; a; a = a->next) {
    SCOPED_TRACE(a->name);
    // Looked up by name, so the order in the library does not matter.
    const dappAppearance* b = dappFileFindAppearance(library, a->name);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->material, nullptr);
    EXPECT_EQ(dappMaterialEqual(a->material, b->material), 0);  // 0: equal
    EXPECT_FLOAT_EQ(b->material->opacity, a->material->opacity);
    for (auto [x, y] : {std::pair{a->diffuseTexture, b->diffuseTexture}, {a->environmentTexture, b->environmentTexture}}) {
      // Both must be set or both absent; "plain" has neither, which leaves nothing further to
      // compare.
      ASSERT_EQ(x == nullptr, y == nullptr);
      if (x) {
        EXPECT_EQ(dappTextureEqual(x, y), 0) << x->name;
      }
    }
  }
}

}  // namespace dbgfroundtrip_test
