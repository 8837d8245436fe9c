// OL version 5 token streams written byte by byte: a face with its plane,
// loop, edges and tessellation in both byte orders and in metres, wireframe
// curves, datum points, reversed edges, the zeros before an end of markup,
// broken streams, and files with a directory of compressed sections.
#include "viz/viz_adapters/src/lodex/readers/ol/dol5read.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"
#include "viz/viz_adapters/src/lodex/conversion/tests/dvfconvtest.h"
#include "viz/viz_adapters/src/lodex/readers/ol/tests/olfixture.h"
#include "viz/viz_adapters/src/lodex/readers/tests/everyprefix.h"

namespace dol5read_test {

using olfixture::Bytes;

// A token stream in either byte order.
struct Stream : Bytes {
  void T(uint8_t token) { U8(token); }
  void F(std::initializer_list<double> v) {
    for (double x : v) F32(static_cast<float>(x));
  }
  void I(std::initializer_list<int32_t> v) {
    for (int32_t x : v) I32(x);
  }
  // A line edge from a to b with its trailer.
  void LineEdge(std::initializer_list<double> a, std::initializer_list<double> b) {
    T(DOL5_TAG_LINE_EDGE);
    F(a);
    F(b);
    I({0});
    F(a);
    F(b);
    T(DOL5_TAG_LINE_EDGE_ECHO);
  }
  // The plane z = 0 with its parameter ranges 0..extent and its trailer.
  void PlaneZ0(double extent) {
    T(DOL5_TAG_PLANE);
    F({0, 0, 1, 1, 0, 0, 0, 0, 0});
    I({1});
    F({0, 0, extent, extent});
    T(DOL5_TAG_PLANE_ECHO);
  }
  // An outer loop of four parameter-space lines round the square 0..side,
  // closed.
  void SquareLoop(double side) {
    T(DOL5_TAG_BEGIN_OUTER_LOOP);
    I({0});
    const double sq[5][2] = {{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}};
    for (int i = 0; i < 4; ++i) PSLine(sq[i][0], sq[i][1], sq[i + 1][0], sq[i + 1][1]);
    T(DOL5_TAG_END_LOOP);
  }
  // A degree-1 parameter-space curve from (u0, v0) to (u1, v1).
  void PSLine(double u0, double v0, double u1, double v1) {
    T(DOL5_TAG_PS_NURBS);
    I({1, 0, 4});
    F({0, 0, 1, 1});
    I({2});
    F({u0, v0, u1, v1});
    F({0, 1});
    T(DOL5_TAG_PS_NURBS_ECHO);
  }
};

// Millimetres, red, the solid body, one face on the plane z = 0 over
// 0..1000 mm bounded by a square loop with its four edges and tessellated
// as two triangles; then a green wireframe line and a datum point.
std::string Square(bool big) {
  Stream s;
  s.big = big;
  s.T(DOL5_TAG_UNIT);
  s.I({2});
  s.T(DOL5_TAG_COLOUR);
  s.F({1, 0, 0});
  s.T(DOL5_TAG_BODY_TYPE);
  s.Str("Solid");
  s.T(DOL5_TAG_BEGIN_FACE);
  s.PlaneZ0(1000);
  s.SquareLoop(1000);
  const double sq[5][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
  for (int i = 0; i < 4; ++i) s.LineEdge({sq[i][0], sq[i][1], 0}, {sq[i + 1][0], sq[i + 1][1], 0});
  s.T(DOL5_TAG_BEGIN_TESSELLATION);
  s.T(DOL5_TAG_VERTICES);
  s.I({4});
  s.F({0, 0, 0, 1000, 0, 0, 1000, 1000, 0, 0, 1000, 0});
  s.T(DOL5_TAG_NORMALS);
  s.I({4});
  s.F({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  s.T(DOL5_TAG_TRIANGLES);
  s.I({1, 0, 1, 2});
  s.T(DOL5_TAG_TRIANGLE_LIST);
  s.I({3, 0, 2, 3});
  s.T(DOL5_TAG_END_TESSELLATION);
  s.T(DOL5_TAG_END_FACE);
  s.T(DOL5_TAG_COLOUR);
  s.F({0, 1, 0});
  s.LineEdge({0, 0, 0}, {0, 0, 500});
  s.T(DOL5_TAG_DATUM_POINT);
  s.F({0, 0, 2000});
  s.T(DOL5_TAG_END);
  return std::string(1, big ? '\xFE' : '\xFF') + s.b;
}

class Dol5Read : public DvfTest {
 protected:
  Dol5Read() : conversion(dvfFileCreate(nullptr)) {}
  ~Dol5Read() override { dvfFileFree(conversion); }
  int Read(const std::string& bytes, bool sections = false) {
    dvfShapeFree(conversion->root->shape);
    conversion->root->shape = nullptr;
    std::string path = console.dir() / "v5.ol";
    EXPECT_TRUE(DpgWriteFile(path, bytes));
    return sections ? dol5ShapeFileReadSections(conversion, conversion->root, path.c_str())
                    : dol5ShapeFileRead(conversion, conversion->root, path.c_str());
  }
  dglShell* Shell(uint8_t kind = 1) {
    dvfShape* s = conversion->root->shape;
    if (!s) return nullptr;
    for (dvfBody* b = s->bodies; b; b = b->next)
      if (b->kind == kind && b->regions) return b->regions->shells;
    return nullptr;
  }
  bool Printed(const std::string& text) { return console.Console().find(text) != std::string::npos; }
  dvfFile* conversion;
};

void ExpectSquare(dglShell* shell) {
  ASSERT_NE(shell, nullptr);
  dglFace* f = shell->faces;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->next, nullptr);
  ASSERT_NE(f->surface, nullptr);
  EXPECT_EQ(f->surface->type, DGL_SURFACE_PLANE);
  EXPECT_DOUBLE_EQ(f->surface->rangeU[1], 1000);
  ASSERT_NE(f->appearance, nullptr);
  ASSERT_NE(f->loops, nullptr);
  EXPECT_EQ(f->loops->type, DGL_LOOP_OUTER);
  int coedges = 0;
  for (dglCoedge* c = f->loops->coedges; c; c = c->next, ++coedges) ASSERT_NE(c->primaryPSCurve, nullptr);
  EXPECT_EQ(coedges, 4);
  // Edges in metres: 1000 mm is 1.
  ASSERT_NE(shell->edgeLists, nullptr);
  ASSERT_EQ(shell->edgeLists->count, 4);
  const dglCurve* first = shell->edgeLists->edges[0]->curve;
  ASSERT_NE(first, nullptr);
  double end[3];
  ASSERT_EQ(dglCurveGetPoint(first, first->rangeEnd, end), 0);
  EXPECT_NEAR(end[0], 1, 1e-9);
  // Token 23 turns its triangle round; token 103 keeps the order.
  ASSERT_NE(f->polyform, nullptr);
  dotGroup* g = f->polyform->levels->groups;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->triangleCount, 2);
  // (0, 1, 2) turned round runs clockwise seen from +z, (3, 0, 2) kept
  // runs counterclockwise.
  int clockwise = 0, counter = 0;
  for (const dotTriangle* t = g->triangles; t; t = t->next) {
    const dotPoint *a = t->c[0]->point, *b = t->c[1]->point, *c = t->c[2]->point;
    const double z = (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
    (z < 0 ? clockwise : counter)++;
  }
  EXPECT_EQ(clockwise, 1);
  EXPECT_EQ(counter, 1);
  // The green line outside any face is a wireframe curve; the datum point
  // is in metres.
  ASSERT_NE(shell->curveLists, nullptr);
  EXPECT_EQ(shell->curveLists->count, 1);
  EXPECT_NE(shell->curveLists->appearance, f->appearance);
  ASSERT_NE(shell->datumPoints, nullptr);
  EXPECT_NEAR(shell->datumPoints->point[2], 2, 1e-9);
}

TEST_F(Dol5Read, ReadsAFaceInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    ASSERT_EQ(Read(Square(big)), 0) << console.Console();
    ExpectSquare(Shell());
  }
}

TEST_F(Dol5Read, OpensThroughTheTypeDispatch) {
  dol5RegisterReaders();
  std::string path = console.dir() / "v5.ol";
  ASSERT_TRUE(DpgWriteFile(path, Square(false)));
  ASSERT_EQ(dvfShapeFileRead(conversion, conversion->root, path.c_str()), 1) << console.Console();
  ExpectSquare(Shell());
}

TEST_F(Dol5Read, EdgesEndingBeforeTheyStartAreReversed) {
  Stream s;
  s.T(DOL5_TAG_CIRCLE_EDGE);  // a quarter circle from 90 degrees back to 0
  s.F({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, M_PI, 1});
  s.I({0});
  s.F({0, 1, 0, 1, 0, 0});
  s.T(DOL5_TAG_CIRCLE_EDGE_ECHO);
  s.T(DOL5_TAG_END);
  ASSERT_EQ(Read("\xFF" + s.b), 0) << console.Console();
  ASSERT_NE(Shell(), nullptr);
  ASSERT_NE(Shell()->curveLists, nullptr);
  const dglCurve* c = Shell()->curveLists->edges[0]->curve;
  EXPECT_TRUE(c->flags & kDglCurveReversed);
  EXPECT_NEAR(c->rangeStart, 0, 1e-6);
  EXPECT_NEAR(c->rangeEnd, M_PI / 2, 1e-6);
  double p[3];
  ASSERT_EQ(dglCurveGetPoint(c, c->rangeStart, p), 0);
  EXPECT_NEAR(p[1], 1, 1e-6);  // it still starts at 90 degrees
}

// A face given as a flat NURBS patch with its plane beside it: with the
// recipe's "fixTORVAPlanes" the plane becomes the face's surface, bounded
// by the face's loop, and the patch goes; without it the face keeps both.
TEST_F(Dol5Read, FlatNurbsFacesBecomeTheirPlanes) {
  auto stream = [](double far) {
    Stream s;
    s.T(DOL5_TAG_UNIT);
    s.I({2});  // millimetres
    s.T(DOL5_TAG_BEGIN_FACE);
    s.T(DOL5_TAG_NURBS_SURFACE);  // a bilinear patch over 0..1000 mm (far: its far corner's height)
    s.I({1, 1, 0, 4});
    s.F({0, 0, 1, 1});
    s.I({4});
    s.F({0, 0, 1, 1});
    s.I({2, 2});
    s.F({0, 0, 0, 0, 1000, 0, 1000, 0, 0, 1000, 1000, far});
    s.I({1});
    s.F({0, 0, 1, 1});
    s.T(DOL5_TAG_NURBS_SURFACE_ECHO);
    s.PlaneZ0(1000);
    s.SquareLoop(0.5);
    s.T(DOL5_TAG_END_FACE);
    s.T(DOL5_TAG_END);
    return std::string(1, '\xFF') + s.b;
  };
  struct Case {
    const char* fix;
    double far;
    bool plane;
  } cases[] = {{"1", 0, true}, {"0", 0, false}, {"1", 300, false}};  // a patch off the plane stays
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fix) + " " + std::to_string(c.far));
    drcpRecipe* recipe = DvfTestRecipe({{"fixTORVAPlanes", c.fix}});
    std::swap(conversion->recipe, recipe);
    ASSERT_EQ(Read(stream(c.far)), 0) << console.Console();
    std::swap(conversion->recipe, recipe);
    drcpRecipeClose(recipe);
    const dglFace* f = Shell() ? Shell()->faces : nullptr;
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->surface, nullptr);
    EXPECT_EQ(f->surface->type, c.plane ? DGL_SURFACE_PLANE : DGL_SURFACE_NURB);
    EXPECT_EQ(f->secondarySurface == nullptr, c.plane);
    ASSERT_NE(f->loops, nullptr);
    for (const dglCoedge* e = f->loops->coedges; e; e = e->next) ASSERT_NE(e->primaryPSCurve, nullptr);
    if (!c.plane) continue;
    // The plane's parameters are metres: the loop's half of the patch.
    EXPECT_NEAR(f->surface->rangeU[0], 0, 1e-6);
    EXPECT_NEAR(f->surface->rangeU[1], 0.5, 1e-6);
    EXPECT_NEAR(f->surface->rangeV[1], 0.5, 1e-6);
  }
}

TEST_F(Dol5Read, ZerosBeforeAnEndOfMarkupAreSkipped) {
  dpgMessages.warningLevel = 3;
  Stream s;
  s.T(DOL5_TAG_END);
  s.T(DOL5_TAG_END);
  s.T(DOL5_TAG_END);
  s.T(DOL5_TAG_END_MARKUP_2);
  s.T(DOL5_TAG_DATUM_POINT);
  s.F({1, 2, 3});
  s.T(DOL5_TAG_END);
  s.T(DOL5_TAG_NORMAL);  // after the end, nothing is read
  ASSERT_EQ(Read("\xFF" + s.b), 0) << console.Console();
  EXPECT_TRUE(Printed("Skipping extra 0's before OLENDMARKUP")) << console.Console();
  ASSERT_NE(Shell(), nullptr);
  EXPECT_NE(Shell()->datumPoints, nullptr);
}

TEST_F(Dol5Read, BrokenStreamsFail) {
  struct Case {
    const char* name;
    std::function<void(Stream&)> write;
    const char* message;
    bool cutShort;  // the stream ends in a record: said to be cut short at its length
  };
  const Case cases[] = {
      {"normals unlike the vertices",
       [](Stream& s) {
         s.T(DOL5_TAG_VERTICES);
         s.I({2});
         s.F({0, 0, 0, 1, 0, 0});
         s.T(DOL5_TAG_NORMALS);
         s.I({3});
       },
       "Vertex array and normal array lengths differ (2,3)", false},
      {"unknown token", [](Stream& s) { s.T(250); /* no token has this value */ }, "Got unrecognised token 250", false},
      {"server error", [](Stream& s) { s.T(DOL5_TAG_SERVER_ERROR); }, "File contains a SERVERERROR tag", false},
      {"triangle past the vertices",
       [](Stream& s) {
         s.T(DOL5_TAG_BEGIN_TESSELLATION);
         s.T(DOL5_TAG_VERTICES);
         s.I({1});
         s.F({0, 0, 0});
         s.T(DOL5_TAG_TRIANGLES);
         s.I({1, 0, 0, 1});
       },
       "Read failure at point", false},
      {"surface without its echo",
       [](Stream& s) {
         s.T(DOL5_TAG_PLANE);
         s.F({0, 0, 1, 1, 0, 0, 0, 0, 0});
         s.I({1});
         s.F({0, 0, 1, 1});
         s.T(DOL5_TAG_CYLINDER_ECHO);
       },
       "Read failure at point", false},
      {"surface cut before its echo",
       [](Stream& s) {
         s.T(DOL5_TAG_PLANE);
         s.F({0, 0, 1, 1, 0, 0, 0, 0, 0});
         s.I({1});
         s.F({0, 0, 1, 1});
       },
       "Read failure at point", true},
      {"short record", [](Stream& s) { s.T(DOL5_TAG_COLOUR); s.F({1}); }, "Read failure at point", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    c.write(s);
    dpgClearCutShort();
    EXPECT_EQ(Read("\xFF" + s.b), -1);
    EXPECT_TRUE(Printed(c.message)) << console.Console();
    EXPECT_EQ(dpgLastCutShort(), c.cutShort ? (long long)(1 + s.b.size()) : -1);
  }
  EXPECT_EQ(Read("\x01"), -1);
  EXPECT_TRUE(Printed("Failed to read DOL5_ file endian flag")) << console.Console();
  EXPECT_EQ(Read(Square(false)), 0);
  EXPECT_EQ(dol5ShapeFileRead(conversion, conversion->root, "x"), -1);
  EXPECT_TRUE(Printed("dol5ShapeRead: Assembly must not have a shape")) << console.Console();
}

std::string Zlib(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// A directory of one entry: section A gives face 7 its plane, section B
// tessellates face 7.
std::string Directory() {
  Stream a;
  a.T(DOL5_TAG_BEGIN_FACE);
  a.I({7});
  a.PlaneZ0(1);
  a.T(DOL5_TAG_END_FACE);
  a.T(DOL5_TAG_END);
  Stream b;
  b.T(DOL5_TAG_BEGIN_FACE);
  b.I({7});
  b.T(DOL5_TAG_BEGIN_TESSELLATION);
  b.I({0});
  b.T(DOL5_TAG_VERTICES);
  b.I({3});
  b.F({0, 0, 0, 1, 0, 0, 0, 1, 0});
  b.T(DOL5_TAG_TRIANGLE_LIST);
  b.I({3, 0, 1, 2});
  b.T(DOL5_TAG_END_TESSELLATION);
  b.T(DOL5_TAG_END_FACE);
  b.T(DOL5_TAG_END);
  const std::string za = Zlib(a.b), zb = Zlib(b.b);
  Stream d;
  d.T(DOL5_TAG_VERSION);
  d.I({1});
  d.b += "5";  // the version text, without a terminator
  d.T(DOL5_TAG_DIRECTORY);
  d.I({0, 0});
  d.I({1, 0, 5});
  const int32_t start = static_cast<int32_t>(1 + d.b.size() + 8 + 16);
  d.I({0, 0, start, start + static_cast<int32_t>(za.size()), start + static_cast<int32_t>(za.size()),
       start + static_cast<int32_t>(za.size() + zb.size())});
  return "\xFF" + d.b + za + zb;
}

TEST_F(Dol5Read, DirectorySectionsMeetInTheirFaces) {
  const std::string file = Directory();
  ASSERT_EQ(Read(file, true), 0) << console.Console();
  ASSERT_NE(Shell(), nullptr);
  dglFace* f = Shell()->faces;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->next, nullptr) << "both sections name face 7";
  ASSERT_NE(f->surface, nullptr);
  ASSERT_NE(f->polyform, nullptr);
  EXPECT_EQ(f->polyform->levels->groups->triangleCount, 1);
  // Cut in its last section (in the compressed data's check), the file
  // fails instead of reading what came before, and is said to be cut short
  // where it ends.
  dpgClearCutShort();
  EXPECT_EQ(Read(file.substr(0, file.size() - 2), true), -1);
  EXPECT_EQ(dpgLastCutShort(), (long long)file.size() - 2);
  // Without analytic output the exact geometry of section A is not read.
  conversion->outputFlags = 0x40;
  ASSERT_EQ(Read(file, true), 0) << console.Console();
  f = Shell()->faces;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->surface, nullptr);
  EXPECT_NE(f->polyform, nullptr);
  // A version other than 5.
  std::string six = file;
  six[6] = '6';
  EXPECT_EQ(Read(six, true), -1);
  EXPECT_TRUE(Printed("Expected v5.0 DOL5_VERSION tag")) << console.Console();
}

// Every truncation of a valid file ends cleanly. A plain stream ends where
// a token cannot be read, so a cut between records reads what came before;
// a cut in a record, or in a directory's sections, is said to be cut short
// where the file ends.
TEST_F(Dol5Read, EveryTruncationEndsCleanly) {
  dol5RegisterReaders();
  const auto read = [](dvfFile* c, const char* path) {
    c->outputFlags = 0x20;  // the analytic sections of a directory too
    return dvfShapeFileRead(c, c->root, path) == 1;
  };
  const std::string square = console.dir() / "square.ol", directory = console.dir() / "directory.ol";
  ASSERT_TRUE(DpgWriteFile(square, Square(false)));
  ASSERT_TRUE(DpgWriteFile(directory, Directory()));
  everyprefix::ReadEveryPrefix(square, false, read, 0, 1);
  everyprefix::ReadEveryPrefix(directory, false, read, 0, 1);
}

}  // namespace dol5read_test
