// The HNG reader: the golden cube made by make-hng-fixtures.py, the read
// failures and warnings of broken files built from the layout, layers and
// normals; and the writer's files read back to the model they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/tests/dpgcapture.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglshell.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/readers/hn/dhngread.h"
#include "viz/viz_adapters/src/lodex/readers/hn/tests/hngfixture.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhngwrite.h"

namespace dhngread_test {

using namespace hngfixture;

// The path starts from the source root macro, so the golden file is found whatever directory the
// test runs in. File names are appended directly, which is why the trailing slash has to stay.
const std::string kData = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/hn/tests/data/";

// Each test gets its own conversion and console capture. A test feeds bytes or a file to the
// reader, then looks at the shape hung on the conversion's root and at the messages captured on
// the way. Second conversions that a test creates are its own to free; the fixture frees just the
// one held in `conversion`.
class HngRead : public ::testing::Test {
 protected:
  HngRead() {
    dpgStringTablesInit();
    dhngRegisterReaders();
    conversion = dvfFileCreate("test.hng");
  }
  // The conversion is freed before the pools are purged, so nothing is released into a pool that
  // has already gone. A test may replace `conversion`, as the broken file test does, because this
  // frees whatever the member points to at the end.
  ~HngRead() override {
    dvfFileFree(conversion);
    dpgPurge();
  }
  // Hands the reader's code back unchanged: 0 is success, with or without warnings, and -1 is
  // failure. The file-level call dvfShapeFileRead counts differently and gives 1 on success, so
  // the two results must not be compared with each other.
  int Read(const Bytes& file) {
    return dhngShapeReadBytes(conversion, conversion->root, file.data(), file.size(), "test.hng");
  }
  dvfShape* Shape() { return conversion->root->shape; }
  DpgCapture console;
  dvfFile* conversion;
};

// Flattens regions, shells and faces in list order, so an index into the result is a position in
// the model's lists. The body is dereferenced at once and must not be null.
std::vector<dglFace*> Faces(dvfBody* body) {
  std::vector<dglFace*> out;
  for (dglRegion* r = body->regions; r; r = r->next)
    for (dglShell* s = r->shells; s; s = s->next)
      for (dglFace* f = s->faces; f; f = f->next) out.push_back(f);
  return out;
}

// A null polyform gives an empty result, so callers can pass a face's polyform unchecked and
// assert on the count. Triangles that came from strips and fans are expected in this list too:
// LayersNormalsAndPrimitives counts three from one strip and one fan.
std::vector<dotTriangle*> Triangles(const dotPolyform* p) {
  std::vector<dotTriangle*> out;
  for (dotLod* l = p ? p->levels : nullptr; l; l = l->next)
    for (dotGroup* g = l->groups; g; g = g->next)
      for (dotTriangle* t = g->triangles; t; t = t->next) out.push_back(t);
  return out;
}

TEST_F(HngRead, GoldenCubeWithNormals) {
  const std::string path = kData + "cube_normals.hng";
  ASSERT_EQ(dvfShapeFileRead(conversion, conversion->root, path.c_str()), 1) << console.Console();
  dvfShape* shape = Shape();
  ASSERT_TRUE(shape && shape->bodies);
  EXPECT_EQ(shape->bodies->next, nullptr);
  EXPECT_EQ(shape->bodies->kind, 1);
  // Points are distinct positions, while vertices are positions together with their attributes.
  // Three faces with different normals meet at each of the 8 corners, so 8 points carry 8 * 3 = 24
  // vertices.
  EXPECT_EQ(shape->octree->pointCount, 8);
  EXPECT_EQ(shape->octree->vertexCount, 24);
  const std::vector<dglFace*> faces = Faces(shape->bodies);
  ASSERT_EQ(faces.size(), 6u);
  // Indexed by face position, so the test also fixes the order of the faces: bottom, top, front,
  // back, left, right along z, y and x.
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    const dappMaterial* m = faces[f]->appearance ? faces[f]->appearance->material : nullptr;
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ambient[0], 1.0f);
    EXPECT_EQ(m->ambient[1], 0.0f);
    EXPECT_FLOAT_EQ(m->diffuse[0], 0.85f);
    EXPECT_EQ(m->specular[0], 0.8f);
    EXPECT_EQ(m->power, 32.0f);
    const auto tris = Triangles(faces[f]->polyform);
    ASSERT_EQ(tris.size(), 2u) << "face " << f;
    for (dotTriangle* t : tris) {
      // Winding and normals agree: the face normal from the corners is the
      // stored vertex normal.
      for (int k = 0; k < 3; ++k) {
        // The triangle normal is computed from corner positions and gets a tolerance. The vertex
        // normals lie on the axes, which the coding reproduces exactly (see PackAndDecodeAgree),
        // so they are compared with ==.
        EXPECT_NEAR(t->normal[k], normals[f][k], 1e-6) << "face " << f;
        for (dotCoord* c : t->c) EXPECT_EQ(c->attr[k], normals[f][k]) << "face " << f;
      }
    }
  }
  // Compares the pointers, not the colours: equal materials held in two separate appearances would
  // fail here.
  EXPECT_EQ(faces[0]->appearance, faces[5]->appearance) << "one appearance shared";
}

TEST_F(HngRead, BrokenFilesFailAndOddOnesWarn) {
  const std::vector<std::array<int, 3>> square = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // Wraps vertex lists in an open pool of the four square points. Passing true to UnitPool leaves
  // the pool open for children, so the end tag added here is what closes it; a pool made with
  // false takes no end tag.
  auto pool = [&](const Bytes& lists) {
    Bytes b = UnitPool(square, 0, true);
    Append(&b, lists);
    Append(&b, kEnd);
    return b;
  };
  // The references arrive already encoded and the count is given apart from them, so a case can
  // state both freely, such as a count of 0 with no references.
  auto list = [](uint32_t n, const Bytes& refs) {
    Bytes d = VarUint(n);
    Append(&d, refs);
    return Tag(35, d);
  };
  // Nests one primitive in three containers, 36, 48 and 49, hence three end tags. Flags and data
  // go on the middle one, the mesh group, which is how a case gives the group an appearance index.
  auto mesh = [](const Bytes& primitive, uint32_t groupFlags = 0, const Bytes& groupData = {}) {
    Bytes b = Tag(36, {}, 0, true);
    Append(&b, Tag(48, groupData, groupFlags, true));
    Append(&b, Tag(49, {}, 0, true));
    Append(&b, primitive);
    Append(&b, kEnd);
    Append(&b, kEnd);
    Append(&b, kEnd);
    return b;
  };
  const Bytes okList = list(4, Running({0, 1, 2, 3}, 1));
  Bytes nine;
  for (int i = 0; i < 9; ++i) Append(&nine, okList);
  Bytes triangle = VarUint(1);
  Append(&triangle, Running({0, 1, 2}, 1));
  // Index 4 is one past the end of okList, whose four vertices are numbered 0 to 3.
  Bytes farTriangle = VarUint(1);
  Append(&farTriangle, Running({0, 1, 4}, 1));
  // Tag 99 is itself a container holding tag 98. The first end closes 99 and the second closes 36,
  // so the reader has to step over the nested content and its end to stay level; if it took the
  // first end as the body's, the remaining tags would be misread.
  Bytes withUnknown = pool(okList);
  Append(&withUnknown, Tag(36, {}, 0, true));
  Append(&withUnknown, Tag(99, {1, 2}, 0, true));
  Append(&withUnknown, Tag(98, {}, 0, false));
  Append(&withUnknown, kEnd);
  Append(&withUnknown, kEnd);
  // The box of six floats is followed by a count of 1000 and no coordinates at all, so the read
  // has to fail on the missing data and not run past the section.
  Bytes shortPool = F32({0, 0, 0, 1, 1, 1});
  Append(&shortPool, VarUint(1000));
  // The width is 3e38 - (-3e38) = 6e38, above the largest float of about 3.4e38, so it overflows
  // to infinity when computed in floats. The single point takes three bytes per axis, with x at
  // its highest value.
  Bytes hugeBox = F32({-3e38f, 0, 0, 3e38f, 1, 1});  // the box is finite, its width is not
  Append(&hugeBox, VarUint(1));
  Append(&hugeBox, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  // One layer is defined, so the valid index is 0. The group's data is a count of 1 followed by
  // index 1, which is one too far.
  Bytes badGroup = Tag(39, {1, 'A'});
  Append(&badGroup, Tag(41, {1, 1}));
  // Group flag 2 brings an appearance index, here 3, while the file holds no appearance table.
  // This costs the group its appearance but not the read: the expected result is 0 with a warning.
  Bytes outOfRange = pool(okList);
  Append(&outOfRange, mesh(Tag(66, triangle), 2, VarUint(3)));
  Bytes goodFile = File({{5, Section(pool(okList))}});

  // A result of -1 pairs with an error message and 0 with a warning. The message is a fragment
  // looked for in the console text, so wording around it may change freely.
  struct Case {
    const char* what;
    Bytes file;
    int result;
    const char* message;
  } cases[] = {
      {"major version 02", File({{5, Section({})}}, "HN-HNG0200"), -1, "not recognised as a HNG file"},
      {"minor version 01", File({{5, Section({})}}, "HN-HNG0101"), 0, "Minor version of HNG file"},
      {"no section", File({}), -1, "Failed to locate an internal tessellation section"},
      {"only other sections", File({{2, Section({})}}), -1, "Unknown HNG internal section 0 type 2"},
      {"two sections", File({{5, Section({})}, {5, Section({})}}), 0, "more than one tessellation section"},
      {"ninth vertex list", File({{5, Section(pool(nine))}}), -1, "maximum allowed is 8"},
      {"empty vertex list", File({{5, Section(pool(list(0, {})))}}), -1, "Invalid number of vertices"},
      {"list beyond the pool", File({{5, Section(pool(list(1, {4})))}}), -1, "beyond the vertex pool"},
      {"index beyond the list", File({{5, Section([&] {
          Bytes b = pool(okList);
          Append(&b, mesh(Tag(66, farTriangle)));
          return b;
        }())}}), -1, "beyond the vertex list"},
      {"mesh without vertex lists", File({{5, Section(mesh(Tag(66, triangle)))}}), -1, "beyond the vertex lists"},
      {"pool count past the data", File({{5, Section(Tag(34, shortPool))}}), -1, "Failed to read tag 34 data"},
      {"coordinates beyond floats", File({{5, Section(Tag(34, hugeBox))}}), -1, "Failed to read tag 34 data"},
      {"plain count past the pool", File({{5, Section(UnitPool(square, 5, false))}}), -1, "beyond the vertex pool"},
      {"unknown sub tags", File({{5, Section(withUnknown)}}), 0, "Unknown or unexpected sub tag 99 in body"},
      {"layer group past the layers", File({{5, Section(badGroup)}}), -1, "beyond the layer table"},
      {"appearance out of range", File({{5, Section(outOfRange)}}), 0, "Appearance index out of range in mesh_group"},
      {"section cut short", Bytes(goodFile.begin(), goodFile.end() - 3), -1, "Failed to read index of HNG file"},
  };
  for (const Case& c : cases) {
    // A failed read may leave objects on the root, so each case starts with a new conversion. The
    // last one is left in the member for the fixture to free.
    dvfFileFree(conversion);
    conversion = dvfFileCreate("test.hng");
    // The capture keeps growing over the whole loop. Remembering its length beforehand limits the
    // search to this case's text, so a message from an earlier case can't satisfy a later one.
    const size_t before = console.Console().size();
    EXPECT_EQ(Read(c.file), c.result) << c.what;
    const std::string said = console.Console().substr(before);
    EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
    // Looks for a second occurrence starting one character after the first; finding none shows
    // that the warning is given once for the file and not once per section.
    if (std::string(c.what) == "two sections")
      EXPECT_EQ(said.find("more than one", said.find("more than one") + 1), std::string::npos) << "once";
  }
}

TEST_F(HngRead, LayersNormalsAndPrimitives) {
  // Layers A (listed) and 7, a group of both; a body in that group whose
  // wireframe holds a line list and whose mesh holds a strip and a fan.
  Bytes records = Tag(39, {1, 'A'}, 1);
  Append(&records, Tag(40, VarUint(7)));
  // The group names layers by their position in the file: 0 is A and 1 is the numbered layer 7.
  // The body's Layer values are expected in that same order.
  Bytes group = VarUint(2);
  Append(&group, {0, 1});
  Append(&records, Tag(41, group));
  // Five points all count as plain vertices. The vertex list below takes just points 0 to 3, so
  // index 4 in the wireframe can only be resolved against the plain vertices of the pool.
  Append(&records, UnitPool({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}}, 5, true));
  Bytes normals = VarUint(4);
  Append(&normals, Running({0, 1, 2, 3}, 1));
  // Pairs are XOR-accumulated: (0,4) is -y and every following (0,0)
  // keeps it; the last vertex switches to (0,4)^(0,6) = (0,2), +x.
  for (auto pair : {std::array<uint16_t, 2>{0, 4}, {0, 0}, {0, 0}, {0, 6}}) {
    // Each vertex adds two 16-bit little-endian numbers after the references. Because a stored
    // pair is the difference from the previous one, leaving out or reordering a pair changes the
    // normals of all vertices after it.
    Append(&normals, Le(pair[0], 2));
    Append(&normals, Le(pair[1], 2));
  }
  Append(&records, Tag(35, normals, 1));
  Append(&records, kEnd);
  Append(&records, Tag(36, VarUint(0), 32 | 4, true));
  Append(&records, Tag(37, {}, 0, true));
  Bytes lines = VarUint(2);
  // Two lines take four indices, two each: one line from 3 to 4 and one from 0 to 1.
  Append(&lines, Running({3, 4, 0, 1}, 1));
  Append(&records, Tag(68, lines));
  Append(&records, kEnd);
  Append(&records, Tag(48, VarUint(1), 1, true));
  Append(&records, Tag(50, {}, 0, true));
  Bytes strip = VarUint(1);
  // The stored number counts triangles, not indices. A strip or fan of n triangles needs n + 2
  // indices, so 2 is followed by four indices here and the fan's 1 by three. The empty fan's 0 has
  // no indices after it.
  Append(&strip, VarUint(2));
  Append(&strip, Running({0, 1, 2, 3}, 1));
  Append(&records, Tag(65, strip));
  Bytes fan = VarUint(2);
  Append(&fan, VarUint(1));
  Append(&fan, Running({0, 1, 3}, 1));
  Append(&fan, VarUint(0));  // an empty fan is skipped
  Append(&records, Tag(64, fan));
  Append(&records, kEnd);
  Append(&records, kEnd);
  Append(&records, kEnd);
  ASSERT_EQ(Read(File({{5, Section(records)}})), 0) << console.Console();
  dvfBody* body = Shape()->bodies;
  ASSERT_TRUE(body);
  EXPECT_EQ(body->kind, 1);
  const dvfAttribute* layer = dvfAttributeListFindByName(&body->attributes, "Layer");
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->count, 2);
  EXPECT_STREQ(layer->values[0], "A");
  EXPECT_STREQ(layer->values[1], "7");
  // The body carries both names, but the conversion's own layer list gets just A, whose tag has
  // flag 1 set. Layer 7 has no such flag.
  ASSERT_EQ(conversion->layerCount, 1);
  EXPECT_STREQ(conversion->layers[0], "A");
  // The wireframe's lines in the body polyform.
  int lineCount = 0;
  for (dotLod* l = body->polyform ? body->polyform->levels : nullptr; l; l = l->next)
    for (dotGroup* g = l->groups; g; g = g->next)
      for (dotLine* ln = g->lines; ln; ln = ln->next) ++lineCount;
  EXPECT_EQ(lineCount, 2);
  const auto faces = Faces(body);
  ASSERT_EQ(faces.size(), 1u);
  const auto tris = Triangles(faces[0]->polyform);
  ASSERT_EQ(tris.size(), 3u) << "two strip triangles and one fan triangle";
  for (dotTriangle* t : tris)
    for (dotCoord* c : t->c) {
      // Finds the fourth list vertex by position, whichever triangle uses it. Point 4 also has x
      // and y equal to 1, but it belongs to the wireframe and never appears in these triangles.
      const bool last = c->point->x == 1 && c->point->y == 1;
      EXPECT_EQ(c->attr[0], last ? 1.0f : 0.0f);
      EXPECT_EQ(c->attr[1], last ? 0.0f : -1.0f);
    }
}

TEST(HngNormals, PackAndDecodeAgree) {
  float n[3];
  const struct {
    uint16_t a, b;
    float x, y, z;
  } axes[] = {{0, 0, 0, 0, 1}, {0, 1, 0, 1, 0}, {0, 2, 1, 0, 0}, {0, 3, -1, 0, 0},
              {0, 4, 0, -1, 0}, {0, 5, 0, 0, -1}, {0, 9, 0, 0, 1}};
  for (const auto& c : axes) {
    dhngNormalDecode(c.a, c.b, n);
    EXPECT_EQ(n[0], c.x);
    EXPECT_EQ(n[1], c.y);
    EXPECT_EQ(n[2], c.z);
    // The pair (0,9) decodes to +z as a fallback, but +z packs to (0,0). Codes above 5 are
    // therefore tested in the decoding direction alone.
    if (c.b > 5) continue;
    uint16_t a, b;
    dhngwNormalPack(n, &a, &b);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
  // Any direction comes back within the coding's resolution (about 1e-4
  // radians).
  for (int i = 0; i < 2000; ++i) {
    // 7919 and 104729 are coprime to 2000, so over 2000 steps each product modulo 2000 takes every
    // value from 0 to 1999 once, in scattered order. That spreads the directions evenly in both
    // angles and repeatably, without a random generator. Theta stays at least 0.001 away from both
    // poles.
    const double theta = 0.001 + (M_PI - 0.002) * ((i * 7919) % 2000) / 2000.0;
    const double phi = 2 * M_PI * ((i * 104729) % 2000) / 2000.0 - M_PI;
    const float v[3] = {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                        float(std::cos(theta))};
    uint16_t a, b;
    dhngwNormalPack(v, &a, &b);
    dhngNormalDecode(a, b, n);
    const double cx = v[1] * n[2] - v[2] * n[1], cy = v[2] * n[0] - v[0] * n[2], cz = v[0] * n[1] - v[1] * n[0];
    // The angle comes from the length of the cross product and the dot product together. An arc
    // cosine would be useless at this size: the cosine of 1e-4 differs from 1 by about 5e-9, less
    // than a float can show. The vectors' lengths cancel out as well.
    const double angle = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), v[0] * n[0] + v[1] * n[1] + v[2] * n[2]);
    EXPECT_LT(angle, 1e-4) << "theta " << theta << " phi " << phi;
  }
}

// ---- round trips through the writer -------------------------------------------------

// Every triangle and line of a shape as text, corners rotated to start at
// the smallest, so that two shapes compare whatever their bodies, faces and
// groups: positions (to 1e-4), normals or colours, appearance colour.
std::multiset<std::string> Geometry(dvfShape* shape) {
  // A multiset keeps repeats, so a triangle written twice or lost once shows up as a difference.
  // Body order, layers and edge polylines don't enter the text; the tests check those separately.
  std::multiset<std::string> out;
  // Positions come back quantised to 24 bits of the box: rounded, with -0
  // made 0.
  auto r4 = [](float v) {
    const double r = std::round(double(v) * 1e4) / 1e4;
    // For example, -0.00002 scales to -0.2 and rounds to -0, which would print as -0.0000 and
    // differ from 0.0000. Comparing with 0 catches both signs.
    return r == 0 ? 0.0 : r;
  };
  // The attribute bits are printed with the values, so a plain vertex differs from one with a zero
  // normal. The fourth value is read just when bit 2, colour, is set, since a normal has three
  // components.
  auto coord = [&](const dotCoord* c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "(%.4f %.4f %.4f|%d|%.3f %.3f %.3f %.3f)", r4(c->point->x), r4(c->point->y),
                  r4(c->point->z), c->attributes, c->attributes ? c->attr[0] : 0.f, c->attributes ? c->attr[1] : 0.f,
                  c->attributes ? c->attr[2] : 0.f, (c->attributes & 2) ? c->attr[3] : 0.f);
    return std::string(buf);
  };
  auto walk = [&](const dotPolyform* p, const char* body) {
    for (const dotLod* l = p ? p->levels : nullptr; l; l = l->next)
      for (const dotGroup* g = l->groups; g; g = g->next) {
        char app[64] = "none";
        if (g->appearance && g->appearance->material)
          std::snprintf(app, sizeof app, "%.3f %.3f %.3f", g->appearance->material->ambient[0],
                        g->appearance->material->ambient[1], g->appearance->material->ambient[2]);
        for (const dotTriangle* t = g->triangles; t; t = t->next) {
          std::string c[3] = {coord(t->c[0]), coord(t->c[1]), coord(t->c[2])};
          // Starting from the smallest corner and going on in cyclic order keeps the winding: C,
          // A, B becomes A, B, C, while A, C, B stays as it is. A triangle read back flipped is
          // therefore reported as different.
          int m = int(std::min_element(c, c + 3) - c);
          out.insert(std::string(body) + " T " + app + " " + c[m] + c[(m + 1) % 3] + c[(m + 2) % 3]);
        }
        // The two ends keep their order, so a line read back the other way round counts as
        // different.
        for (const dotLine* ln = g->lines; ln; ln = ln->next)
          out.insert(std::string(body) + " L " + app + " " + coord(ln->c[0]) + coord(ln->c[1]));
      }
  };
  for (const dvfBody* b = shape->bodies; b; b = b->next) {
    char body[32];
    std::snprintf(body, sizeof body, "kind%d", b->kind);
    walk(b->polyform, body);
    for (const dglRegion* r = b->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next)
        for (const dglFace* f = s->faces; f; f = f->next) walk(f->polyform, body);
  }
  return out;
}

// A shape that needs 2-byte indices: a 21 x 21 grid of coloured vertices
// in one face, a face of normals, a body with a layer group, and loose
// lines in a plain body polyform.
void BuildModel(dvfFile* conversion) {
  dvfAssembly* node = conversion->root;
  dvfShape* shape = dvfAssemblyCreateShape(node);
  dotOctree* octree = shape->octree;
  const float blue[3] = {0, 0, 1}, grey[3] = {0.5f, 0.5f, 0.5f};
  dappAppearance* a1 = dappFileGetCreateAppearanceFromColor(conversion->appearances, blue);
  dappAppearance* a2 = dappFileGetCreateAppearanceFromColor(conversion->appearances, grey);
  dpgSymbol* layer = dpgSymbolGetCreate("Layer", true);

  dvfBody* solid = dvfBodyCreate();
  solid->kind = 1;
  dvfShapeAddBody(shape, solid);
  // One name is a word and the other is digits alone. Both have to come back as the same text in
  // the same order.
  const char* names[2] = {"Nuts", "12"};
  dvfAttributeListSetValues(&solid->attributes, layer, 2, names);
  dglRegion* region = dglRegionCreate();
  dvfBodyAddRegion(solid, region);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  // Makes a face with one polyform and returns the group to fill. The appearance is set on the
  // face and on the group; Geometry takes it from the group.
  auto face = [&](dappAppearance* appearance, uint8_t kind) {
    dglFace* f = dglFaceCreate();
    f->appearance = appearance;
    dglShellAddFace(shell, f);
    dotPolyform* p = dotPolyformCreate();
    dotOctreeAddPolyform(octree, p);
    dglFaceSetPolyform(f, p);
    return dotLodGetCreateGroup(dotPolyformGetCreateLod(p, 0, -1, nullptr), appearance, kind);
  };
  dotGroup* grid = face(a1, kDotAttrColour);
  // Get-or-create makes neighbouring triangles share vertices. The 800 triangles have 2400 corners
  // but just 21 * 21 = 441 different vertices, each with its own position and colour. That is more
  // than one byte can index.
  auto at = [&](int i, int j) {
    const float pos[3] = {i * 0.5f, j * 0.5f, 2.0f};
    const float colour[4] = {i / 20.0f, j / 20.0f, 0.25f, 1.0f};
    return dotOctreeGetCreateCoord(octree, kDotAttrColour, pos, nullptr, colour, nullptr);
  };
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) {
      dotGroupAddTriangle(octree, grid, at(i, j), at(i + 1, j), at(i + 1, j + 1));
      dotGroupAddTriangle(octree, grid, at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  dotGroup* lit = face(a2, kDotAttrNormal);
  // This is the triangle's true normal: the edges (2,0,0) and (2,1,-0.75) have the cross product
  // (0,1.5,2), which divided by its length 2.5 gives (0,0.6,0.8).
  const float up[3] = {0, 0.6f, 0.8f};
  const float p0[3] = {-3, 0, 0}, p1[3] = {-1, 0, 0}, p2[3] = {-1, 1, -0.75f};
  dotGroupAddTriangle(octree, lit, dotOctreeGetCreateCoord(octree, kDotAttrNormal, p0, up, nullptr, nullptr),
                      dotOctreeGetCreateCoord(octree, kDotAttrNormal, p1, up, nullptr, nullptr),
                      dotOctreeGetCreateCoord(octree, kDotAttrNormal, p2, up, nullptr, nullptr));
  dvfShapeReverseShellLists(shape);

  dvfBody* datum = dvfBodyCreate();
  datum->kind = 2;
  dvfShapeAddBody(shape, datum);
  dvfAttributeListSetValue(&datum->attributes, layer, "Nuts");
  // No appearance and no attributes, so these lines appear in Geometry with the appearance "none"
  // and with zeros for their values.
  dotGroup* wires = dotLodGetCreateGroup(
      dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, datum), 0, -1, nullptr), nullptr, 0);
  const float q0[3] = {0, 0, 5}, q1[3] = {10, 0, 5}, q2[3] = {10, 10, 5};
  dotCoord* c0 = dotOctreeGetCreateCoord(octree, 0, q0, nullptr, nullptr, nullptr);
  dotCoord* c1 = dotOctreeGetCreateCoord(octree, 0, q1, nullptr, nullptr, nullptr);
  dotCoord* c2 = dotOctreeGetCreateCoord(octree, 0, q2, nullptr, nullptr, nullptr);
  dotGroupAddLine(octree, wires, c0, c1);
  dotGroupAddLine(octree, wires, c1, c2);
}

TEST_F(HngRead, WrittenFilesReadBackToTheirModel) {
  BuildModel(conversion);
  dhnBytes bytes;
  ASSERT_TRUE(dhngwShapeBytes(conversion, conversion->root, &bytes));
  dvfFile* back = dvfFileCreate("back.hng");
  ASSERT_EQ(dhngShapeReadBytes(back, back->root, bytes.data(), bytes.size(), "back.hng"), 0)
      << console.Console();
  const auto want = Geometry(Shape()), got = Geometry(back->root->shape);
  // 20 * 20 * 2 = 800 grid triangles, one lit triangle and two lines. The fixed number guards
  // against two empty shapes comparing as equal.
  EXPECT_EQ(want.size(), 803u);
  std::vector<std::string> missing, extra;
  // set_difference needs sorted ranges, which a multiset provides. Running it both ways tells lost
  // geometry from invented geometry, and the first entry of each goes into the failure text.
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  EXPECT_TRUE(missing.empty() && extra.empty())
      << missing.size() << " missing, first " << (missing.empty() ? "" : missing[0]) << "\n"
      << extra.size() << " extra, first " << (extra.empty() ? "" : extra[0]);
  // Bodies keep their order, kinds and layers.
  dvfBody* b = back->root->shape->bodies;
  ASSERT_TRUE(b && b->next);
  // The datum body was added second but stands first in the list, and the solid follows it.
  EXPECT_EQ(b->kind, 2);
  EXPECT_EQ(b->next->kind, 1);
  const dvfAttribute* l = dvfAttributeListFindByName(&b->next->attributes, "Layer");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->count, 2);
  EXPECT_STREQ(l->values[0], "Nuts");
  EXPECT_STREQ(l->values[1], "12");
  // The grid needed 2-byte indices: 441 vertices in its list.
  EXPECT_EQ(back->root->shape->octree->pointCount, Shape()->octree->pointCount);
  // Written again, the file is the same.
  dhnBytes again;
  ASSERT_TRUE(dhngwShapeBytes(back, back->root, &again));
  dhnFileImage first, second;
  ASSERT_EQ(dhnFileParse(bytes.data(), bytes.size(), &first), 0);
  ASSERT_EQ(dhnFileParse(again.data(), again.size(), &second), 0);
  // Compares the sizes of the parsed sections, not their contents.
  EXPECT_EQ(second.sections[0].bytes.size(), first.sections[0].bytes.size());
  dvfFileFree(back);
}

TEST_F(HngRead, WriterReproducesTheGoldenCube) {
  // The cube of make-hng-fixtures.py built as a model: one solid body, six
  // faces of four vertices with flat normals, red.
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  const float red[3] = {1, 0, 0};
  dappAppearance* a = dappFileGetCreateAppearanceFromColor(conversion->appearances, red);
  dvfBody* body = dvfBodyCreate();
  body->kind = 1;
  dvfShapeAddBody(shape, body);
  dglRegion* region = dglRegionCreate();
  dvfBodyAddRegion(body, region);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  // Corners run counterclockwise seen from outside, which has to agree with the normals below. For
  // the first face the edges (0,1,0) and (1,1,0) have the cross product (0,0,-1), the normal of
  // row 0.
  const int corners[6][4][3] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
      {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    dglFace* face = dglFaceCreate();
    face->appearance = a;
    dglShellAddFace(shell, face);
    dotPolyform* p = dotPolyformCreate();
    dotOctreeAddPolyform(shape->octree, p);
    dglFaceSetPolyform(face, p);
    dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(p, 0, -1, nullptr), a, kDotAttrNormal);
    dotCoord* c[4];
    for (int k = 0; k < 4; ++k) {
      const float pos[3] = {float(corners[f][k][0]), float(corners[f][k][1]), float(corners[f][k][2])};
      c[k] = dotOctreeGetCreateCoord(shape->octree, kDotAttrNormal, pos, normals[f], nullptr, nullptr);
    }
    // The square is split along the diagonal from corner 0 to corner 2. The section is compared
    // byte for byte with the golden one, so another diagonal or starting corner would fail
    // although the cube looked the same.
    dotGroupAddTriangle(shape->octree, g, c[0], c[1], c[2]);
    dotGroupAddTriangle(shape->octree, g, c[0], c[2], c[3]);
  }
  dvfShapeReverseShellLists(shape);
  dhnBytes written, golden;
  ASSERT_TRUE(dhngwShapeBytes(conversion, conversion->root, &written));
  ASSERT_TRUE(dhnFileLoad((kData + "cube_normals.hng").c_str(), &golden));
  dhnFileImage w, g;
  ASSERT_EQ(dhnFileParse(written.data(), written.size(), &w), 0);
  ASSERT_EQ(dhnFileParse(golden.data(), golden.size(), &g), 0);
  EXPECT_EQ(std::memcmp(w.magic, g.magic, 10), 0);
  ASSERT_EQ(w.sections.size(), 1u);
  EXPECT_EQ(w.sections[0].type, 5);
  // The parsed sections are compared, so the result doesn't depend on how the bytes were
  // compressed in each file.
  EXPECT_EQ(w.sections[0].bytes, g.sections[0].bytes);
  // Apart from the compressed bytes, header and index are the golden's.
  const size_t header = 18 + 7;
  // Compares the first 18 + 7 - 4 = 21 bytes, leaving out the last four bytes of the index entry.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + header - 4), Bytes(golden.begin(), golden.begin() + header - 4));
}

}  // namespace dhngread_test

namespace dhngread_test {

// The ascii form: one pool numbered across kinds, a plain vertex at the
// position of a coloured one sharing its number, references from 0.
TEST_F(HngRead, AsciiFormOfAShape) {
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  dvfBody* body = dvfBodyCreate();
  body->kind = 2;
  dvfShapeAddBody(shape, body);
  dotPolyform* p = dvfBodyGetCreatePolyform(shape, body);
  dotLod* level = dotPolyformGetCreateLod(p, 0, -1, nullptr);
  const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 1, 0}, rgba[4] = {1, 0.5f, 0, 1};
  dotGroup* lines = dotLodGetCreateGroup(level, nullptr, 0);
  dotGroupAddLine(shape->octree, lines, dotOctreeGetCreateCoord(shape->octree, 0, a, nullptr, nullptr, nullptr),
                  dotOctreeGetCreateCoord(shape->octree, 0, b, nullptr, nullptr, nullptr));
  dotGroup* tris = dotLodGetCreateGroup(level, nullptr, kDotAttrColour);
  // The value 2 is the colour bit, matching the group's kDotAttrColour. Points a and b now exist
  // both plain and coloured, making five vertices at three positions, yet the expected text lists
  // three: the line's indices 0 and 1 refer to the coloured entries.
  dotGroupAddTriangle(shape->octree, tris, dotOctreeGetCreateCoord(shape->octree, 2, a, nullptr, rgba, nullptr),
                      dotOctreeGetCreateCoord(shape->octree, 2, b, nullptr, rgba, nullptr),
                      dotOctreeGetCreateCoord(shape->octree, 2, c, nullptr, rgba, nullptr));
  std::string text;
  ASSERT_TRUE(dhngwShapeText(conversion, conversion->root, &text));
  const char* expected =
      "<HN_FILE type=\"HNG\" version=\"0100\">\n"
      "  <section_index>\n    <internal_section type=\"4\"/>\n  </section_index>\n"
      "  <section_tessellation>\n"
      "    <vertex_pool vertex_count=\"3\">\n"
      "      <vertex_list vertex_count=\"3\" color=\"true\">\n"
      "        <vertex point=\"0,0,0\" color=\"1,0.5,0,1\"/>\n"
      "        <vertex point=\"2,0,0\" color=\"1,0.5,0,1\"/>\n"
      "        <vertex point=\"0,1,0\" color=\"1,0.5,0,1\"/>\n"
      "      </vertex_list>\n"
      "    </vertex_pool>\n"
      "    <body datum=\"true\">\n"
      "      <mesh_group>\n"
      "        <lmesh>\n"
      "          <line_list vertex_count=\"2\">\n"
      "            <vertex index=\"0\"/>\n            <vertex index=\"1\"/>\n"
      "          </line_list>\n"
      "        </lmesh>\n"
      "      </mesh_group>\n"
      "      <mesh_group color=\"true\">\n"
      "        <tmesh>\n"
      "          <triangle_list vertex_count=\"3\">\n"
      "            <vertex index=\"0\"/>\n            <vertex index=\"1\"/>\n            <vertex index=\"2\"/>\n"
      "          </triangle_list>\n"
      "        </tmesh>\n"
      "      </mesh_group>\n"
      "    </body>\n"
      "  </section_tessellation>\n"
      "</HN_FILE>\n";
  EXPECT_EQ(text, expected);
  dvfFile* empty = dvfFileCreate("none.hng");
  // A root without a shape has to make the writer return false, not write an empty document.
  EXPECT_FALSE(dhngwShapeText(empty, empty->root, &text)) << "no shape";
  dvfFileFree(empty);
}

// The tag ids of a section, depth first, each as "id" (containers' ends
// left out).
std::vector<int> TagIds(const dhnBytes& section) {
  std::vector<int> ids;
  dhnCursor c = dhnCursorMake(section.data(), section.size());
  dhnTag t;
  // Reading a tag leaves the cursor at its first child or next sibling, so one flat loop visits
  // the whole tree. It stops when fewer than two bytes remain or a tag can't be read. Id 0 is the
  // end tag and is left out.
  while (dhnRemaining(&c) >= 2 && dhnTagRead(&c, &t))
    if (t.id) ids.push_back(t.id);
  return ids;
}

// A B-rep face on a plane (a unit square whose edges carry polylines, one
// of them in two pieces), tessellated as a fan and a strip, beside a face
// without surface holding lines only, and a shell edge list.
void BuildBrepModel(dvfFile* conversion) {
  dvfShape* shape = dvfAssemblyCreateShape(conversion->root);
  dotOctree* o = shape->octree;
  dglShell* shell = dvfShapeAddShell(shape, DVF_BODY_SOLID);
  // Without attributes this gives a plain vertex for edges and lines; with 1 it gives one with the
  // normal +z for the tessellation. The two at one position share a point but are separate
  // vertices.
  auto v = [&](float x, float y, uint8_t attributes = 0) {
    const float p[3] = {x, y, 0}, n[3] = {0, 0, 1};
    return dotOctreeGetCreateCoord(o, attributes, p, attributes ? n : nullptr, nullptr, nullptr);
  };
  // The first corner is repeated at the end, so that corners[k + 1] closes the square at k = 3
  // without a wrap-around.
  const float corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  dglFace* face = dglFaceCreate();
  const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglFaceSetSurface(face, dglSurfaceCreatePlane(origin, x, y, z));
  dvfAttributeListSetValue(&face->attributes, dpgSymbolGetCreate("Layer", true), "Skin");
  dglLoop* loop = dglLoopCreate();
  for (int k = 0; k < 4; ++k) {
    dglEdge* e = dglEdgeCreate(nullptr);
    dotPolyform* p = dotPolyformCreate();
    dotOctreeAddPolyform(o, p);
    dglEdgeSetPolyform(e, p);
    dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(p, 0, -1, nullptr), nullptr, 0);
    const float* a = corners[k];
    const float* b = corners[k + 1];
    if (k == 2) {
      // Two pieces, the second given backwards: joined into one chain.
      dotCoord* first[2] = {v(a[0], a[1]), v(0.5f, 1)};
      // The edge runs from (1,1) to (0,1), but this piece starts at (0,1). Joining at the shared
      // midpoint means turning it round, which gives (1,1), (0.5,1), (0,1): three vertices, not
      // four.
      dotCoord* second[2] = {v(b[0], b[1]), v(0.5f, 1)};
      dotGroupAddPolyline(o, g, 2, first);
      dotGroupAddPolyline(o, g, 2, second);
    } else {
      dotCoord* line[2] = {v(a[0], a[1]), v(b[0], b[1])};
      dotGroupAddPolyline(o, g, 2, line);
    }
    dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(e, 1, nullptr));
  }
  dglFaceAddLoop(face, loop);
  dotPolyform* tess = dotPolyformCreate();
  dotOctreeAddPolyform(o, tess);
  dglFaceSetPolyform(face, tess);
  dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(tess, 0, -1, nullptr), nullptr, kDotAttrNormal);
  // Five vertices make three triangles around the centre, with areas 0.25, 0.25 and 0.125. The
  // strip's four vertices make two more, 0.125 and 0.25, so together they cover the unit square
  // exactly once.
  dotCoord* fan[5] = {v(0.5f, 0.5f, 1), v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0.5f, 1, 1)};
  dotGroupAddTrifan(o, g, 5, fan);
  dotCoord* strip[4] = {v(0.5f, 1, 1), v(0, 1, 1), v(0.5f, 0.5f, 1), v(0, 0, 1)};
  dotGroupAddTristrip(o, g, 4, strip);
  dglShellAddFace(shell, face);
  dglFace* wires = dglFaceCreate();
  dotPolyform* wp = dotPolyformCreate();
  dotOctreeAddPolyform(o, wp);
  dglFaceSetPolyform(wires, wp);
  dotGroup* lines = dotLodGetCreateGroup(dotPolyformGetCreateLod(wp, 0, -1, nullptr), nullptr, 0);
  dotGroupAddLine(o, lines, v(2, 0), v(3, 0));
  dglShellAddFace(shell, wires);
  dvfShapeReverseShellLists(shape);
  // The list takes the four edges of the face's loop. EdgeChains reads the edges from here after
  // the round trip, and the ascii form writes each as a further line mesh.
  dglEdgeList* list = dglShellGetCreateEdgeList(shell);
  dglEdgeListAddFaceEdges(list, face);
}

// What a shell's edge lines hold: each edge's polyline as its vertex
// positions, read from either end.
std::multiset<std::string> EdgeChains(const dvfShape* shape) {
  std::multiset<std::string> out;
  for (const dvfBody* b = shape->bodies; b; b = b->next)
    for (const dglRegion* r = b->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next)
        for (const dglEdgeList* l = s->edgeLists; l; l = l->next)
          for (int32_t i = 0; i < l->count; ++i) {
            const dotPolyform* p = l->edges[i]->polyform;
            std::vector<std::string> pts;
            // Takes the groups of the first level and strings all their pieces together. An edge
            // left in two pieces would repeat its midpoint in the text and so not match the
            // expected chain.
            for (const dotGroup* g = p ? p->levels->groups : nullptr; g; g = g->next)
              for (dotPolyline* pl = g->polylines; pl; pl = pl->next) {
                dotCoord** seq = nullptr;
                const int n = dotPolylineGetCoords(pl, &seq);
                for (int k = 0; k < n; ++k) {
                  char buf[32];
                  std::snprintf(buf, sizeof buf, "(%g %g)", seq[k]->point->x, seq[k]->point->y);
                  pts.push_back(buf);
                }
                // The array of coordinates belongs to the caller and is released with free; the
                // coordinates it points to stay with the shape.
                std::free(seq);
              }
            std::string a, b;
            for (const std::string& q : pts) a += q;
            for (auto q = pts.rbegin(); q != pts.rend(); ++q) b += *q;
            // The chain is built from both ends and the smaller text is kept, so (1 1)(0.5 1)(0 1)
            // and its reverse are both stored as (0 1)(0.5 1)(1 1).
            out.insert(std::min(a, b));
          }
  return out;
}

// A face with a surface is a face mesh naming the edge lines of its edges
// (each edge's pieces joined into one chain), its fan and strip stay runs,
// a group of lines alone is a line mesh and the body polyform's triangles
// a triangle mesh; the face's layer is its mesh group's. Read back, the
// geometry, the edge lines and the layer are what was written.
TEST_F(HngRead, FacesWriteTheirEdgeLinesRunsAndLayers) {
  BuildBrepModel(conversion);
  dhnBytes bytes;
  ASSERT_TRUE(dhngwShapeBytes(conversion, conversion->root, &bytes));
  dhnFileImage image;
  ASSERT_EQ(dhnFileParse(bytes.data(), bytes.size(), &image), 0);
  const std::vector<int> ids = TagIds(image.sections[0].bytes);
  // Counts tags over the whole section, nested ones included, so each number below is a total for
  // the file.
  auto count = [&](int id) { return std::count(ids.begin(), ids.end(), id); };
  EXPECT_EQ(count(38), 4);  // the four edge lines
  EXPECT_EQ(count(52), 1);  // the face mesh
  EXPECT_EQ(count(51), 1);  // the lines of the face without surface
  EXPECT_EQ(count(64), 1);  // the fan
  EXPECT_EQ(count(65), 1);  // the strip
  EXPECT_EQ(count(39), 1);  // the layer
  // The edge lines come before the face mesh that names them.
  EXPECT_LT(std::find(ids.begin(), ids.end(), 38) - ids.begin(), std::find(ids.begin(), ids.end(), 52) - ids.begin());

  dvfFile* back = dvfFileCreate("back.hng");
  ASSERT_EQ(dhngShapeReadBytes(back, back->root, bytes.data(), bytes.size(), "back.hng"), 0) << console.Console();
  EXPECT_EQ(Geometry(back->root->shape), Geometry(Shape()));
  const std::multiset<std::string> chains = {"(0 0)(0 1)", "(0 0)(1 0)", "(0 1)(0.5 1)(1 1)", "(1 0)(1 1)"};
  EXPECT_EQ(EdgeChains(back->root->shape), chains);
  bool layered = false, runs = false;
  for (dglFace* f : Faces(back->root->shape->bodies)) {
    const dvfAttribute* a = dvfAttributeListFindByName(&f->attributes, "Layer");
    layered = layered || (a && a->count == 1 && std::string(a->values[0]) == "Skin");
    // Fans and strips must be found in the same group. Geometry compares triangles and would not
    // notice runs that had been broken up into separate triangles.
    for (const dotLod* l = f->polyform ? f->polyform->levels : nullptr; l; l = l->next)
      for (const dotGroup* g = l->groups; g; g = g->next) runs = runs || (g->fans && g->strips);
  }
  EXPECT_TRUE(layered);
  EXPECT_TRUE(runs);
  dvfFileFree(back);
}

// The ascii form writes each run as its own element, the face mesh's edge
// line references (from 1) before its primitives, the edge lines where
// first met, and the shell's edge list as line meshes.
TEST_F(HngRead, AsciiRunsEdgeLinesAndEdgeLists) {
  BuildBrepModel(conversion);
  std::string text;
  ASSERT_TRUE(dhngwShapeText(conversion, conversion->root, &text));
  EXPECT_NE(text.find("<trifan vertex_count=\"5\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<tristrip vertex_count=\"4\">"), std::string::npos);
  // Three vertices identify the edge given in two pieces; the other three edges have two each.
  EXPECT_NE(text.find("<edgeline vertex_count=\"3\">"), std::string::npos);
  const size_t fmesh = text.find("<fmesh>");
  ASSERT_NE(fmesh, std::string::npos);
  // Searching from the face mesh onward skips the edge line definitions before it. References
  // start at 1, so the last of four edges is 4.
  EXPECT_NE(text.find("<edgeline index=\"4\"/>", fmesh), std::string::npos);
  EXPECT_LT(text.find("<edgeline index=\"1\"/>", fmesh), text.find("<trifan", fmesh));
  size_t lmeshes = 0;
  for (size_t at = text.find("<lmesh>"); at != std::string::npos; at = text.find("<lmesh>", at + 1)) ++lmeshes;
  EXPECT_EQ(lmeshes, 1u + 4u);  // the face of lines, the four listed edges
}

}  // namespace dhngread_test
