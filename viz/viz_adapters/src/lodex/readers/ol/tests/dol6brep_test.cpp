// B-rep OL files: faces on every surface kind with their loops read into
// the kernel's records and tessellated exactly as the same geometry built
// directly; the fix-up's warnings and errors for unused, undefined and
// doubly used objects; surface senses and the loop repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglfacetess.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopedges.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdgl/dgltolerance.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6fixup.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6read.h"
#include "viz/viz_adapters/src/lodex/readers/ol/dol6shape.h"
#include "viz/viz_adapters/src/lodex/readers/ol/tests/olbrepfixture.h"

namespace dol6brep_test {

using namespace olfixture;

constexpr double kDeg = 0.017453292519943295;

class Dol6Brep : public DvfTest {
 protected:
  Dol6Brep() : conversion(dvfFileCreate(nullptr)) {
    dglTessSettingsReset();
    dglSetTolerance(0.001);
    dglSetMaxChordHeight(0.02);
  }
  ~Dol6Brep() override {
    dvfFileFree(conversion);
    dglTessSettingsReset();
    dol6SetFixLoops(1);
  }
  // A v8 file of section 0 (a body naming the regions), section 1 and
  // section 3 or 4.
  int Read(const std::string& s0, const std::string& s1, const std::string& geometry, int geometrySection = 3,
           const std::string& s2 = "") {
    std::vector<Section> sections = {{0, s0}, {1, s1}};
    if (!s2.empty()) sections.push_back({2, s2});
    if (!geometry.empty()) sections.push_back({geometrySection, geometry});
    std::string path = console.dir() / "brep.ol";
    EXPECT_TRUE(DpgWriteFile(path, Binary("ZEK-OL08", false, sections)));
    return dol6ShapeRead(conversion, conversion->root, path.c_str(), 8);
  }
  static std::string OneBody(std::initializer_list<int32_t> regions = {0}) {
    Brep b;
    b.Body(regions);
    b.End();
    return b.b;
  }
  dvfShape* Shape() { return conversion->root->shape; }
  std::vector<dglFace*> Faces() {
    std::vector<dglFace*> faces;
    if (!Shape()) return faces;
    for (dvfBody* b = Shape()->bodies; b; b = b->next)
      for (dglRegion* g = b->regions; g; g = g->next)
        for (dglShell* s = g->shells; s; s = s->next)
          for (dglFace* f = s->faces; f; f = f->next) faces.push_back(f);
    return faces;
  }
  bool Printed(const std::string& text) { return console.Console().find(text) != std::string::npos; }
  dvfFile* conversion;
};

// ---- every surface kind, read and built directly --------------------------------------

// How each face of the fixture is written and how the same face is built
// with the kernel's constructors.
struct FaceCase {
  const char* name;
  std::function<void(Brep&)> surface;     // its surface record
  std::function<dglSurface*()> direct;     // the same surface built directly
};

const double kO[3] = {0, 0, 0};

std::vector<FaceCase> Cases() {
  auto frame = [](Brep& b, double x0) {
    b.Reals({x0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  };
  return {
      {"plane", [=](Brep& b) { b.SurfaceRecord(kSPlane, 0, [&] { frame(b, 0); }); },
       [] {
         const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
         return dglSurfaceCreatePlane(kO, x, y, z);
       }},
      {"cylinder, half a turn given in degrees",
       [](Brep& b) {
         b.SurfaceRecord(kSCylinder, 0x1 | 0x80 | 0x100, [&] {
           b.Reals({5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2});
           b.Reals({0, 180, 0, 1});
         });
       },
       [] {
         const double c[3] = {5, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 2};
         dglSurface* s = dglSurfaceCreateCylinder(c, x, y, z, 1, 1);
         const double u[2] = {0, 180 * kDeg}, v[2] = {0, 1};
         dglSurfaceSetRangeU(s, u);
         dglSurfaceSetRangeV(s, v);
         return s;
       }},
      {"cone",
       [](Brep& b) {
         b.SurfaceRecord(kSCone, 0x100, [&] {
           b.Reals({10, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0.5});
           b.Reals({0, 1});
         });
       },
       [] {
         const double c[3] = {10, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
         dglSurface* s = dglSurfaceCreateCone(c, x, y, z, 1, 1, 1, 0.5);
         const double v[2] = {0, 1};
         dglSurfaceSetRangeV(s, v);
         return s;
       }},
      {"sphere", [](Brep& b) { b.SurfaceRecord(kSSphere, 0, [&] { b.Reals({15, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}); }); },
       [] {
         const double c[3] = {15, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
         return dglSurfaceCreateSphere(c, x, y, z, 1);
       }},
      {"torus",
       [](Brep& b) {
         b.SurfaceRecord(kSTorus, 0, [&] {
           b.Reals({20, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0.5, 0, 0, 0, 0.5, 0, 0, 0, 1});
         });
       },
       [] {
         const double c[3] = {20, 0, 0}, mx[3] = {2, 0, 0}, my[3] = {0, 2, 0}, mz[3] = {0, 0, 1};
         const double nx[3] = {0.5, 0, 0}, ny[3] = {0, 0.5, 0}, nz[3] = {0, 0, 1};
         return dglSurfaceCreateTorus(c, mx, my, mz, 1, nx, ny, nz, 1);
       }},
      // The file lists v fastest and points as they lie beside their
      // weight; the library takes u fastest and weighted coordinates.
      {"nurb",
       [](Brep& b) {
         b.SurfaceRecord(kSNurb, 0, [&] {
           b.U8(1);
           b.I32(2);
           b.I32(4);
           b.Reals({0, 0, 1, 1});
           b.I32(2);
           b.I32(4);
           b.Reals({0, 0, 1, 1});
           b.I32(2);
           b.I32(2);
           b.Reals({25, 0, 0, 1, 25, 1, 0, 1, 26, 0, 0, 1, 26, 1, 1, 2});
         });
       },
       [] {
         const double k[4] = {0, 0, 1, 1};
         const double p[16] = {25, 0, 0, 1, 26, 0, 0, 1, 25, 1, 0, 1, 52, 2, 2, 2};
         return dglSurfaceCreateNurb(dnrbSurfaceCreate(2, 4, k, 2, 4, k, 2, 2, p, 1, 0));
       }},
      {"extrude of a circle (curve 4)",
       [](Brep& b) {
         b.SurfaceRecord(kSExtrude, 0, [&] {
           b.Reals({0, 0, 1});
           b.I32(4);
         });
       },
       [] {
         const double c[3] = {30, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, d[3] = {0, 0, 1};
         return dglSurfaceCreateExtrusion(dglCurveCreateCircle(c, x, y, nullptr, 1), d, 1);
       }},
      {"revolve of a line (curve 5)",
       [](Brep& b) {
         b.SurfaceRecord(kSRevolve, 0, [&] {
           b.Reals({35, 0, 0, 0, 0, 1});
           b.I32(5);
         });
       },
       [] {
         const double p[3] = {35, 0, 0}, a[3] = {0, 0, 1}, q[3] = {36, 0, 0}, d[3] = {0, 0, 1};
         return dglSurfaceCreateRevolve(dglCurveCreateLine(q, d), p, a);
       }},
      {"ruled between lines (curves 6 and 7)",
       [](Brep& b) {
         b.SurfaceRecord(kSRuled, 0, [&] {
           b.I32(6);
           b.I32(7);
         });
       },
       [] {
         const double p[3] = {40, 0, 0}, q[3] = {40, 1, 1}, d[3] = {1, 0, 0};
         return dglSurfaceCreateRuled(dglCurveCreateLine(p, d), dglCurveCreateLine(q, d));
       }},
  };
}

// The fixture's geometry section: the plane's square loop (edges and
// pscurves 0-3 on line curves 0-3), the swept surfaces' curves 4-7, and one
// surface per case.
std::string Geometry(bool wide) {
  Brep b;
  b.wide = wide;
  const double square[4][4] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {1, 1, -1, 0}, {0, 1, 0, -1}};
  b.Loop(-2, {{0, 1, 0, -1}, {1, 1, 1, -1}, {2, 1, 2, -1}, {3, 1, 3, -1}});
  for (const auto& s : square) {
    b.Line(kCurve, {s[0], s[1], 0}, {s[2], s[3], 0});
    size_t at = b.Open(kEdge, false);
    b.I32(static_cast<int32_t>(&s - square));
    if (wide) b.F64(0), b.F64(1);
    else b.F32(0), b.F32(1);
    b.Close(at);
    b.CurveRecord(kPSCurve, kCLine, 0, [&] { b.Reals({s[0], s[1], s[2], s[3]}); });
  }
  b.CurveRecord(kCurve, kCCircle, 0, [&] { b.Reals({30, 0, 0, 1, 0, 0, 0, 1, 0}); });
  b.Line(kCurve, {36, 0, 0}, {0, 0, 1});
  b.Line(kCurve, {40, 0, 0}, {1, 0, 0});
  b.Line(kCurve, {40, 1, 1}, {1, 0, 0});
  for (const FaceCase& c : Cases()) c.surface(b);
  return b.b;
}

// One region, one shell, one face per case: the plane's with loop 0, the
// others without loops (their surface's own range).
std::string Topology() {
  Brep b;
  b.Region();
  b.Shell();
  const int n = static_cast<int>(Cases().size());
  for (int i = 0; i < n; ++i) {
    if (i == 0) b.Face(0, 1, {0});
    else b.Face(i, 1, {});
    b.End();
  }
  b.End();  // shell
  b.End();  // region
  return b.b;
}

// Each triangle as its three corners in a fixed order, the list sorted:
// two tessellations of the same face compare equal whatever order their
// triangles were made in.
using Corners = std::array<double, 9>;
std::vector<Corners> Triangles(const dotPolyform* p) {
  std::vector<Corners> out;
  if (!p || !p->levels) return out;
  for (const dotGroup* g = p->levels->groups; g; g = g->next)
    for (const dotTriangle* t = g->triangles; t; t = t->next) {
      std::array<std::array<double, 3>, 3> c;
      for (int k = 0; k < 3; ++k) c[k] = {t->c[k]->point->x, t->c[k]->point->y, t->c[k]->point->z};
      std::sort(c.begin(), c.end());
      out.push_back({c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]});
    }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Dol6Brep, FacesOnEverySurfaceKindTessellateAsTheGeometryBuiltDirectly) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "section 4" : "section 3");
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    ASSERT_EQ(Read(OneBody(), Topology(), Geometry(wide), wide ? 4 : 3), 0) << console.Console();
    EXPECT_EQ(dpgMessages.errorCount, 0) << console.Console();
    EXPECT_EQ(dpgMessages.warningCount, 0) << console.Console();
    EXPECT_EQ((conversion->root->flags & kDvfAsmDouble) != 0, wide);
    std::vector<dglFace*> faces = Faces();
    const std::vector<FaceCase> cases = Cases();
    ASSERT_EQ(faces.size(), cases.size());

    dotOctree* octree = dotOctreeCreate();
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      dglFace* read = faces[i];
      ASSERT_NE(read->surface, nullptr);
      EXPECT_EQ(read->surface->type, i == 0 ? DGL_SURFACE_PLANE : read->surface->type);
      dglFace* built = dglFaceCreate();
      dglFaceSetSurface(built, cases[i].direct());
      if (i == 0) {
        // Files run a loop against the kernel's direction on a surface the
        // face uses forward: the built loop is the file's, reversed.
        dglLoop* loop = dglLoopCreate();
        const double square[4][4] = {{0, 0, 1, 0}, {1, 0, 0, 1}, {1, 1, -1, 0}, {0, 1, 0, -1}};
        for (const auto& s : square) {
          const double p[3] = {s[0], s[1], 0}, d[3] = {s[2], s[3], 0};
          dglLoopAddCoedge(loop, dglCoedgeCreateOnEdge(dglEdgeCreate(dglCurveCreateLine(p, d)), 1,
                                                       dglCurveCreateLine(p, d)));
        }
        loop->type = DGL_LOOP_OUTER;
        dglFaceAddLoop(built, loop);
        dglLoopReverse(loop);
        ASSERT_NE(read->loops, nullptr);
        EXPECT_EQ(read->loops->type, DGL_LOOP_OUTER);
      } else {
        dglLoop* loop = dglLoopCreate();
        dglLoopCreateDefault(built, loop);
        dglFaceAddLoop(built, loop);
      }
      ASSERT_NE(read->loops, nullptr) << "the repair gives a face without loops its surface's range";
      EXPECT_EQ(read->surface->type, built->surface->type);
      const double* ru = read->surface->rangeU;
      EXPECT_DOUBLE_EQ(ru[1] - ru[0], built->surface->rangeU[1] - built->surface->rangeU[0]);

      ASSERT_EQ(dglFaceGenerateLoopEdges(read), 0);
      ASSERT_EQ(dglFaceGenerateLoopEdges(built), 0);
      const std::vector<Corners> a = Triangles(dglFaceTessellate(Shape()->octree, read, kDglTessTriangles));
      const std::vector<Corners> b = Triangles(dglFaceTessellate(octree, built, kDglTessTriangles));
      EXPECT_FALSE(a.empty());
      ASSERT_EQ(a.size(), b.size());
      for (size_t t = 0; t < a.size(); ++t)
        for (int k = 0; k < 9; ++k) ASSERT_NEAR(a[t][k], b[t][k], 1e-6) << "triangle " << t;
      dglFaceFree(built);
    }
    dotOctreeFree(octree);
  }
}

// Without analytic output the geometry section is not read, and the faces
// name no surfaces or loops that could be missing.
TEST_F(Dol6Brep, WithoutAnalyticOutputTheGeometrySectionIsLeft) {
  conversion->outputFlags = kDol6OutputTessellation;
  ASSERT_EQ(Read(OneBody(), Topology(), Geometry(false)), 0) << console.Console();
  EXPECT_EQ(dpgMessages.warningCount + dpgMessages.errorCount, 0) << console.Console();
  std::vector<dglFace*> faces = Faces();
  ASSERT_EQ(faces.size(), Cases().size());
  for (dglFace* f : faces) {
    EXPECT_EQ(f->surface, nullptr);
    EXPECT_EQ(f->loops, nullptr);
  }
  EXPECT_FALSE(conversion->root->flags & kDvfAsmDouble);
}

// The ascii encoding carries the same records: a square loop on a plane
// and half a cylinder given in degrees.
TEST_F(Dol6Brep, ReadsTheSameRecordsFromAscii) {
  const std::string path = std::string(QOR_SOURCE_ROOT) + "/viz/viz_adapters/src/lodex/readers/ol/tests/data/square_and_cylinder.ol";
  ASSERT_EQ(dol6ShapeRead(conversion, conversion->root, path.c_str(), 8), 0) << console.Console();
  EXPECT_EQ(dpgMessages.warningCount + dpgMessages.errorCount, 0) << console.Console();
  std::vector<dglFace*> faces = Faces();
  ASSERT_EQ(faces.size(), 2u);
  ASSERT_NE(faces[0]->surface, nullptr);
  EXPECT_EQ(faces[0]->surface->type, DGL_SURFACE_PLANE);
  ASSERT_NE(faces[0]->loops, nullptr);
  int coedges = 0;
  for (dglCoedge* c = faces[0]->loops->coedges; c; c = c->next, ++coedges) {
    ASSERT_NE(c->edge, nullptr);
    ASSERT_NE(c->edge->curve, nullptr);
    EXPECT_EQ(c->edge->curve->type, DGL_CURVE_LINE);
    ASSERT_NE(c->primaryPSCurve, nullptr);
  }
  EXPECT_EQ(coedges, 4);
  ASSERT_NE(faces[1]->surface, nullptr);
  EXPECT_EQ(faces[1]->surface->type, DGL_SURFACE_CYLINDER);
  EXPECT_DOUBLE_EQ(faces[1]->surface->rangeU[1], 180 * kDeg);
  for (dglFace* f : faces) {
    ASSERT_EQ(dglFaceGenerateLoopEdges(f), 0);
    EXPECT_FALSE(Triangles(dglFaceTessellate(Shape()->octree, f, kDglTessTriangles)).empty());
  }
}

// The surface flags: normals turned except on planes, ranges widened to a
// full turn, and a NURBS surface whose U runs the other way in the file
// maps the parameter curves of its faces' loops.
TEST_F(Dol6Brep, SurfaceFlagsTurnNormalsWidenRangesAndMapParameters) {
  Brep t;
  t.Region();
  t.Shell();
  for (int32_t i = 0; i < 4; ++i) {
    if (i == 3) t.Face(i, 1, {0});
    else t.Face(i, 1, {});
    t.End();
  }
  t.End();
  t.End();
  Brep g;
  const auto frame = [&] { g.Reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}); };
  g.SurfaceRecord(kSPlane, 0x2, frame);
  g.SurfaceRecord(kSCylinder, 0x2 | 0x8 | 0x80, [&] {
    frame();
    g.Reals({0, 1});
  });
  g.SurfaceRecord(kSCylinder, 0x8 | 0x80, [&] {
    frame();
    g.Reals({1, 2});
  });
  g.SurfaceRecord(kSNurb, 0x20, [&] {
    g.U8(0);
    g.Ints({2, 4});
    g.Reals({0, 0, 1, 1});
    g.Ints({2, 4});
    g.Reals({0, 0, 1, 1});
    g.Ints({2, 2});
    g.Reals({0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1});
  });
  g.Loop(-2, {{-1, 1, 0, -1}});
  g.CurveRecord(kPSCurve, kCLine, 0, [&] { g.Reals({0.25, 0, 0.25, 0}); });
  ASSERT_EQ(Read(OneBody(), t.b, g.b), 0) << console.Console();
  std::vector<dglFace*> f = Faces();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_FALSE(f[0]->surface->flags & kDglSurfaceNegateNormal);
  EXPECT_TRUE(f[1]->surface->flags & kDglSurfaceNegateNormal);
  EXPECT_NEAR(f[1]->surface->rangeU[0], 0, 1e-9);
  EXPECT_NEAR(f[1]->surface->rangeU[1], 2 * M_PI, 1e-6);
  EXPECT_NEAR(f[2]->surface->rangeU[1] - f[2]->surface->rangeU[0], 2 * M_PI, 1e-6);
  EXPECT_NEAR(f[2]->surface->rangeU[0] + f[2]->surface->rangeU[1], 3, 1e-6);
  // u runs 1 - u on the NURBS surface: the line from 0.25 to 0.5 lies from
  // 0.75 to 0.5, whichever way the loop was turned.
  ASSERT_NE(f[3]->loops, nullptr);
  const dglCurve* ps = f[3]->loops->coedges->primaryPSCurve;
  ASSERT_NE(ps, nullptr);
  double a[3], b[3];
  ASSERT_EQ(dglCurveGetPoint(ps, ps->rangeStart, a), 0);
  ASSERT_EQ(dglCurveGetPoint(ps, ps->rangeEnd, b), 0);
  EXPECT_NEAR(std::min(a[0], b[0]), 0.5, 1e-6);
  EXPECT_NEAR(std::max(a[0], b[0]), 0.75, 1e-6);
}

// A loop known only on the face's secondary surface gets its curves on the
// primary surface: here a plane whose u runs twice as fast on the
// secondary form.
TEST_F(Dol6Brep, LoopsGivenOnTheSecondarySurfaceGetPrimaryCurves) {
  Brep t;
  t.Region();
  t.Shell();
  t.Face(0, 1, {0});
  t.End();
  t.End();
  t.End();
  Brep g;
  size_t at = g.Open(kSurface, false);
  g.U8(kSPlane);
  g.I16(0);
  g.Reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  g.U8(kSPlane);
  g.I16(0);
  g.Reals({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1});
  g.Close(at);
  const double square[4][4] = {{0, 0, 0.5, 0}, {0.5, 0, 0, 1}, {0.5, 1, -0.5, 0}, {0, 1, 0, -1}};
  g.Loop(-2, {{-1, 1, -1, 0}, {-1, 1, -1, 1}, {-1, 1, -1, 2}, {-1, 1, -1, 3}});
  for (const auto& q : square) g.CurveRecord(kPSCurve, kCLine, 0, [&] { g.Reals({q[0], q[1], q[2], q[3]}); });
  ASSERT_EQ(Read(OneBody(), t.b, g.b), 0) << console.Console();
  std::vector<dglFace*> faces = Faces();
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_NE(faces[0]->secondarySurface, nullptr);
  ASSERT_NE(faces[0]->loops, nullptr);
  double lo = 1e9, hi = -1e9;
  int n = 0;
  for (dglCoedge* c = faces[0]->loops->coedges; c; c = c->next, ++n) {
    ASSERT_NE(c->primaryPSCurve, nullptr);
    ASSERT_NE(c->secondaryPSCurve, nullptr);
    for (double s : {c->primaryPSCurve->rangeStart, c->primaryPSCurve->rangeEnd}) {
      double p[3];
      ASSERT_EQ(dglCurveGetPoint(c->primaryPSCurve, s, p), 0);
      lo = std::min(lo, p[0]);
      hi = std::max(hi, p[0]);
    }
  }
  EXPECT_EQ(n, 4);
  // u from 0 to 0.5 on the secondary form is 0 to 1 on the primary one.
  EXPECT_NEAR(lo, 0, 1e-6);
  EXPECT_NEAR(hi, 1, 1e-6);
}

// ---- the fix-up -------------------------------------------------------------------------

// A shell with one edge list naming edge 0, the list's edges' curves to be
// examined after the fix-up.
std::string ShellWithEdgeList(int32_t edge = 0) {
  Brep b;
  b.Region();
  b.Shell();
  size_t at = b.Open(kEdgeList, false);
  b.Ints({-1, 1, edge});
  b.Close(at);
  b.End();
  b.End();
  return b.b;
}

dglEdge* ListedEdge(dvfShape* shape) {
  if (!shape || !shape->bodies || !shape->bodies->regions) return nullptr;
  dglShell* s = shape->bodies->regions->shells;
  return s && s->curveLists && s->curveLists->count > 0 ? s->curveLists->edges[0] : nullptr;
}

TEST_F(Dol6Brep, UnusedObjectsAreFreedAndUndefinedOnesReported) {
  // Bodies A and B both name region 0; region 1 is named by nobody. Two
  // shells name wireframe 0. Edge 0 names curve 1, which never comes;
  // curve 0 is named by nobody; face loops name loop 3, which never comes.
  Brep s0;
  s0.Body({0});
  s0.End();
  s0.Body({0});
  s0.End();
  Brep s1;
  for (int region = 0; region < 2; ++region) {
    s1.Region();
    for (int shell = 0; shell < (region == 0 ? 2 : 0); ++shell) {
      s1.Shell({0});
      if (shell == 0) {
        s1.Face(-1, 1, {3});
        s1.End();
      }
      s1.End();
    }
    s1.End();
  }
  Brep s2;
  s2.Wireframe({});
  Brep g;
  g.Line(kCurve, {0, 0, 0}, {1, 0, 0});
  g.Edge(1, 0, 1);
  ASSERT_EQ(Read(s0.b, s1.b, g.b, 3, s2.b), 0) << console.Console();
  for (const char* text : {"Region 1 not used - removing", "Region used multiple times (0)", "Wireframe used multiple times (0)",
                           "Curve 0 not used - removing", "Curve 1 was not defined - removing references",
                           "Edge 0 not used - removing", "Loop 3 was not defined - removing references"})
    EXPECT_TRUE(Printed(text)) << text << "\n" << console.Console();
  // The region went to the body that named it first (read first, so last
  // in the shape's most-recent-first list); the other has none.
  dvfBody* b = Shape()->bodies;
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->next, nullptr);
  EXPECT_EQ(b->regions, nullptr);
  ASSERT_NE(b->next->regions, nullptr);
  EXPECT_EQ(b->next->regions->next, nullptr);
  // The wireframe went to the first shell only.
  dglShell* first = b->next->regions->shells;
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->edgeLists, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->edgeLists, nullptr);
}

TEST_F(Dol6Brep, TwoFacesOfSenseZeroLeaveTheirSurfaceUnreversed) {
  for (uint8_t sense : {0, 1}) {
    SCOPED_TRACE(sense);
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    Brep t;
    t.Region();
    t.Shell();
    t.Face(0, 0, {});
    t.End();
    t.Face(0, sense, {});
    t.End();
    t.End();
    t.End();
    Brep g;
    g.SurfaceRecord(kSPlane, 0, [&] { g.Reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}); });
    ASSERT_EQ(Read(OneBody(), t.b, g.b), 0) << console.Console();
    std::vector<dglFace*> faces = Faces();
    ASSERT_EQ(faces.size(), 2u);
    ASSERT_EQ(faces[0]->surface, faces[1]->surface);
    // Each face of sense 0 turns the shared surface over once.
    EXPECT_EQ(faces[0]->surface->flags & kDglSurfaceReversed, sense == 0 ? 0u : kDglSurfaceReversed);
  }
}

TEST_F(Dol6Brep, LoopRepairCanBeTurnedOffByTheRecipe) {
  Brep t;
  t.Region();
  t.Shell();
  t.Face(0, 1, {});
  t.End();
  t.End();
  t.End();
  Brep g;
  g.SurfaceRecord(kSSphere, 0, [&] { g.Reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}); });
  // The conversion's recipe says so; without a recipe the process-wide
  // value holds, on unless set.
  ASSERT_TRUE(DpgWriteFile(console.dir() / "OLTEST.hnr", "file=OLTEST-hnr\nver=5\nadapter/olReadFixLoops=0\n"));
  setenv("HNVIEW_OLTEST_RECIPE", console.dir().c_str(), 1);
  conversion->recipe = drcpRecipeOpen("OLTEST", nullptr);
  unsetenv("HNVIEW_OLTEST_RECIPE");
  ASSERT_NE(conversion->recipe, nullptr) << console.Console();
  ASSERT_EQ(Read(OneBody(), t.b, g.b), 0) << console.Console();
  ASSERT_EQ(Faces().size(), 1u);
  EXPECT_EQ(Faces()[0]->loops, nullptr);

  dvfFileFree(conversion);
  conversion = dvfFileCreate(nullptr);
  ASSERT_EQ(Read(OneBody(), t.b, g.b), 0) << console.Console();
  EXPECT_NE(Faces()[0]->loops, nullptr);
  dvfFileFree(conversion);
  conversion = dvfFileCreate(nullptr);
  dol6SetFixLoops(0);
  ASSERT_EQ(Read(OneBody(), t.b, g.b), 0) << console.Console();
  EXPECT_EQ(Faces()[0]->loops, nullptr);
}

// Curves reach edges through the references: composites once all their
// members are there, ranges in degrees converted, broken geometry dropped
// with one warning while the next record still reads.
TEST_F(Dol6Brep, CurvesReachTheirEdges) {
  struct Case {
    const char* name;
    std::function<void(Brep&)> curves;  // the curve records, the edge naming curve 0 follows
    std::function<void(const dglCurve*)> expect;
    int warnings;
  };
  const Case cases[] = {
      {"circle of a quarter turn given in degrees",
       [](Brep& b) {
         b.CurveRecord(kCurve, kCCircle, 0x9, [&] { b.Reals({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 90}); });
       },
       [](const dglCurve* c) {
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->type, DGL_CURVE_CIRCLE);
         EXPECT_DOUBLE_EQ(c->rangeEnd, 90 * kDeg);
       },
       0},
      {"composite of two lines",
       [](Brep& b) {
         b.CurveRecord(kCurve, kCComposite, 0, [&] { b.Ints({2, 1, 2}); });
         b.Line(kCurve, {0, 0, 0}, {1, 0, 0});
         b.Line(kCurve, {1, 0, 0}, {0, 1, 0});
       },
       [](const dglCurve* c) {
         ASSERT_NE(c, nullptr);
         ASSERT_EQ(c->type, DGL_CURVE_COMPOSITE);
         auto* d = static_cast<const dglCompositeData*>(c->data);
         ASSERT_EQ(d->count, 2);
         ASSERT_NE(d->curves[0], nullptr);
         ASSERT_NE(d->curves[1], nullptr);
         double end[3];
         ASSERT_EQ(dglCurveGetPoint(c, c->rangeEnd, end), 0);
         EXPECT_DOUBLE_EQ(end[1], 1);
       },
       0},
      {"composite naming a member that never comes",
       [](Brep& b) {
         b.CurveRecord(kCurve, kCComposite, 0, [&] { b.Ints({2, 1, 5}); });
         b.Line(kCurve, {0, 0, 0}, {1, 0, 0});
       },
       [](const dglCurve* c) { EXPECT_EQ(c, nullptr); }, 0},
      {"NURBS curve without knots, then a line",
       [](Brep& b) {
         // No geometry for index 0: its remainder is skipped; the line
         // after it is curve 1, which nobody names.
         b.CurveRecord(kCurve, kCNurb, 0, [&] {
           b.U8(0);
           b.Ints({2, 0});
         });
         b.Line(kCurve, {0, 0, 0}, {1, 0, 0});
       },
       [](const dglCurve* c) { EXPECT_EQ(c, nullptr); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dvfFileFree(conversion);
    conversion = dvfFileCreate(nullptr);
    dpgMessages.warningCount = 0;
    Brep g;
    c.curves(g);
    g.Edge(0, 0, 0);
    ASSERT_EQ(Read(OneBody(), ShellWithEdgeList(), g.b), 0) << console.Console();
    dglEdge* e = ListedEdge(Shape());
    ASSERT_NE(e, nullptr);
    c.expect(e->curve);
    EXPECT_EQ(dpgMessages.warningCount, c.warnings) << console.Console();
  }
}

}  // namespace dol6brep_test
