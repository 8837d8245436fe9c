// Mass properties: a box, surfaces without volume, a closed mesh checked
// against admesh, and the correction for curved surfaces.
#include "viz/viz_adapters/src/lodex/libdvf/dvfmassprops.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/tsrun.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfmassprops_test {

using Tri = std::array<std::array<float, 3>, 3>;

// The twelve outward triangles of a box.
std::vector<Tri> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  const float v[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
  std::vector<Tri> out;
  for (const auto& t : f) {
    Tri tri;
    for (int k = 0; k < 3; ++k) tri[k] = {v[t[k]][0], v[t[k]][1], v[t[k]][2]};
    out.push_back(tri);
  }
  return out;
}

class DvfMassTest : public DvfTest {
 protected:
  ~DvfMassTest() override { dvfShapeFree(shape); }
  // A body of the kind holding the triangles; normals[i] per corner when given.
  void AddBody(uint8_t kind, const std::vector<Tri>& tris,
               const std::vector<std::array<float, 3>>* normals = nullptr) {
    dvfBody* b = dvfShapeGetCreateBody(shape, kind, next++, nullptr);
    dotLod* l = dotPolyformGetCreateLod(dvfBodyGetCreatePolyform(shape, b), 0, -1, nullptr);
    dotGroup* g = dotLodGetCreateGroup(l, nullptr, normals ? kDotAttrNormal : 0);
    for (size_t i = 0; i < tris.size(); ++i) {
      dotCoord* c[3];
      for (int k = 0; k < 3; ++k)
        c[k] = dotOctreeGetCreateCoord(shape->octree, normals ? kDotAttrNormal : 0, tris[i][k].data(),
                                       normals ? (*normals)[i * 3 + k].data() : nullptr, nullptr,
                                       nullptr);
      dotGroupAddTriangle(shape->octree, g, c[0], c[1], c[2]);
    }
  }
  dvfShape* shape = dvfShapeCreate();
  int next = 1;
};

TEST_F(DvfMassTest, BoxGivesAreaVolumeAndCentre) {
  AddBody(DVF_BODY_SOLID, Box(2, 3, 4, 3, 5, 7));  // 1 x 2 x 3
  ASSERT_EQ(dvfShapeCalcMassProps(shape, {}), 0);
  EXPECT_NEAR(shape->area.value, 2 * (2 + 3 + 6), 1e-5);
  EXPECT_NEAR(shape->volume.value, 6, 1e-5);
  EXPECT_TRUE(shape->area.set && shape->volume.set && shape->centre[2].set);
  EXPECT_NEAR(shape->centre[0].value, 2.5, 1e-5);
  EXPECT_NEAR(shape->centre[1].value, 4.0, 1e-5);
  EXPECT_NEAR(shape->centre[2].value, 5.5, 1e-5);
  // Values already set are kept unless forced.
  shape->volume.value = 99;
  dvfShapeCalcMassProps(shape, {});
  EXPECT_EQ(shape->volume.value, 99);
  dvfShapeCalcMassProps(shape, {true, true});
  EXPECT_NEAR(shape->volume.value, 6, 1e-5);
}

TEST_F(DvfMassTest, SurfacesHaveAreaOnly) {
  std::vector<Tri> open = Box(0, 0, 0, 1, 1, 1);
  open.resize(2);  // the bottom square
  AddBody(DVF_BODY_SURFACE, open);
  dvfShapeCalcMassProps(shape, {});
  EXPECT_TRUE(shape->area.set);
  EXPECT_NEAR(shape->area.value, 1, 1e-6);
  EXPECT_FALSE(shape->volume.set);
  EXPECT_FALSE(shape->centre[0].set);
}

TEST_F(DvfMassTest, ClosedMeshVolumeAgreesWithAdmesh) {
  // Two boxes' worth of an L-shaped solid would share faces; an irregular
  // closed polyhedron serves better: a box with one corner pulled out.
  std::vector<Tri> tris = Box(0, 0, 0, 2, 1.5f, 1);
  for (Tri& t : tris)
    for (auto& p : t)
      if (p[0] == 2 && p[1] == 1.5f && p[2] == 1) p = {2.7f, 1.9f, 1.4f};
  AddBody(DVF_BODY_SOLID, tris);
  dvfShapeCalcMassProps(shape, {});
  TS_TempDir dir("qormass");
  const std::string stl = dir / "solid.stl";
  {
    std::ofstream out(stl);
    out << "solid s\n";
    for (const Tri& t : tris) {
      out << "facet normal 0 0 0\nouter loop\n";
      for (const auto& p : t) out << "vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
      out << "endloop\nendfacet\n";
    }
    out << "endsolid s\n";
  }
  const TS_RunResult r = TS_Run("admesh " + TS_Quote(stl));
  ASSERT_EQ(r.exit, 0) << r.Both();
  const size_t at = r.out.find("Volume   :");
  ASSERT_NE(at, std::string::npos) << r.out;
  const double oracle = std::stod(r.out.substr(at + 10));
  EXPECT_NEAR(shape->volume.value, oracle, 1e-4 * oracle);
  EXPECT_GT(oracle, 3.0);  // larger than the box it grew from
}

TEST_F(DvfMassTest, VertexNormalsCorrectACoarseCylinder) {
  // An 8-sided prism of radius 1 and height 1 whose side vertices carry
  // the cylinder's radial normals: flat, it holds 2.83; the cylinder pi.
  const int n = 8;
  std::vector<Tri> tris;
  std::vector<std::array<float, 3>> normals;
  auto at = [&](int i, float z) {
    const double a = 2 * M_PI * i / n;
    return std::array<float, 3>{float(std::cos(a)), float(std::sin(a)), z};
  };
  auto radial = [&](int i) {
    const double a = 2 * M_PI * i / n;
    return std::array<float, 3>{float(std::cos(a)), float(std::sin(a)), 0};
  };
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    tris.push_back({at(i, 0), at(j, 0), at(j, 1)});
    normals.insert(normals.end(), {radial(i), radial(j), radial(j)});
    tris.push_back({at(i, 0), at(j, 1), at(i, 1)});
    normals.insert(normals.end(), {radial(i), radial(j), radial(i)});
  }
  AddBody(DVF_BODY_SOLID, tris, &normals);
  std::vector<Tri> caps;
  for (int i = 1; i + 1 < n; ++i) {
    caps.push_back({at(0, 0), at(i + 1, 0), at(i, 0)});
    caps.push_back({at(0, 1), at(i, 1), at(i + 1, 1)});
  }
  AddBody(DVF_BODY_SOLID, caps);
  dvfShapeCalcMassProps(shape, {true, false});
  const double flat = shape->volume.value;
  EXPECT_NEAR(flat, 2 * std::sqrt(2.0), 1e-4);
  dvfShapeCalcMassProps(shape, {true, true});
  EXPECT_LT(std::fabs(shape->volume.value - M_PI), 0.2 * std::fabs(flat - M_PI));
  EXPECT_GT(shape->area.value, 8 * 2 * std::sin(M_PI / 8));  // the sides bulge
}

}  // namespace dvfmassprops_test
