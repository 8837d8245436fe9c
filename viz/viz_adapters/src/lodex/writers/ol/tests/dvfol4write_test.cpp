// The OL v4 writer: the keyword stream of a shape with faces on analytic
// and NURBS surfaces, facet sets, curves and layers, in text and in the
// gzip-compressed binary form.
#include "viz/viz_adapters/src/lodex/writers/ol/dvfol4write.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdhn/dhntag.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/tests/dvftestenv.h"

namespace dvfol4write_test {

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0}, kY[3] = {0, 1, 0}, kZ[3] = {0, 0, 1};

class OL4Write : public DvfTest {
 protected:
  OL4Write() : conversion(dvfFileCreate(nullptr)) { shape = dvfAssemblyCreateShape(conversion->root); }
  ~OL4Write() override { dvfFileFree(conversion); }

  dappAppearance* Paint(const char* name, float r, float g, float b) {
    const float colour[3] = {r, g, b};
    dappAppearance* a = dappAppearanceCreate();
    a->name = strdup(name);
    a->material = dappFileGetCreateMaterialFromColor(conversion->appearances, colour);
    return dappFileAddAppearance(conversion->appearances, a);
  }

  dglShell* Shell(uint8_t kind) { return dvfShapeAddShell(shape, kind); }

  // A face on the surface holding the triangle (a, b, c) of the z = 0 plane.
  dglFace* Face(dglShell* shell, dglSurface* surface, dappAppearance* paint) {
    dglFace* f = dglFaceCreate();
    dglFaceSetSurface(f, surface);
    f->appearance = paint;
    f->polyform = dotPolyformCreate();
    dotOctreeAddPolyform(shape->octree, f->polyform);
    dotGroup* g = dotLodGetCreateGroup(dotPolyformGetCreateLod(f->polyform, 0, -1, nullptr), paint, 0);
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0};
    dotOctree* o = shape->octree;
    EXPECT_NE(dotGroupAddTriangle(o, g, dotOctreeGetCreateCoord(o, 0, a, nullptr, nullptr, nullptr),
                                  dotOctreeGetCreateCoord(o, 0, b, nullptr, nullptr, nullptr),
                                  dotOctreeGetCreateCoord(o, 0, c, nullptr, nullptr, nullptr)),
              nullptr);
    dglShellAddFace(shell, f);
    return f;
  }

  std::string Text(dvfOL4Options o = {}) {
    std::string out;
    EXPECT_TRUE(dvfOL4ShapeBytes(conversion, conversion->root, o, &out));
    return out;
  }

  dvfFile* conversion;
  dvfShape* shape;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(OL4Write, FacesFacetSetsCurvesAndLayers) {
  dglShell* shell = Shell(DVF_BODY_SOLID);
  dvfAttributeListAddValue(&shell->region->body->attributes, dpgSymbolGetCreate("Layer", true), "top layer");
  dappAppearance* red = Paint("red", 1, 0, 0);
  // Faces are written in list order: the plane face goes first.
  dglFace* cone = Face(shell, dglSurfaceCreateCone(kO, kX, kY, kZ, 1, 1, 1, 1), red);
  dglFace* plane = Face(shell, dglSurfaceCreatePlane(kO, kX, kY, kZ), red);
  dvfAttributeListAddValue(&plane->attributes, dpgSymbolGetCreate("Layer", true), "skin");
  // A cone whose radius does not change has no cone record: its NURBS form
  // (made here as the writers' preparation would) stands in.
  dglSurface* cylinder = dglSurfaceCreateCylinder(kO, kX, kY, kZ, 1, 1);
  dglFaceSetSecondarySurface(cone, dglSurfaceNurbForm(cylinder));
  dglSurfaceFree(cylinder);
  dglCurveList* list = dglCurveListCreate();
  dglCurveListAddEdge(list, dglEdgeCreate(dglCurveCreateEllipse(kO, kX, kY, kZ, 2, 2)));
  dglCurveListAddEdge(list, dglEdgeCreate(dglCurveCreateEllipse(kO, kX, kY, kZ, 2, 1)));
  dglShellAddCurveList(shell, list);

  const std::string t = Text();
  EXPECT_EQ(t.substr(0, 59), "Measure_Unit M\nLAYERDEF top_layer\nLAYERDEF skin\nSolid\ncolor");
  // Two faces of one colour: one colour record.
  EXPECT_EQ(Count(t, "color "), 2u) << t;
  EXPECT_NE(t.find("color 1.000000 0.000000 0.000000\nFace\nLAYERINDEX 1\nPlane\n 0.000000 0.000000 1.000000\n"
                   " 1.000000 0.000000 0.000000\n 0.000000 0.000000 0.000000\n Direction 1\n UVmin"),
            std::string::npos)
      << t;
  // The triangle (a, b, c) is written a, c, b.
  EXPECT_NE(t.find("FaceSet\nLAYERINDEX 1\nVertex_Array\n Size 3\n 0.000000 0.000000 0.000000\n 2.000000 0.000000 0.000000\n"
                   " 0.000000 2.000000 0.000000\n"),
            std::string::npos);
  EXPECT_NE(t.find("Polygon_Array\n Size 1\n 0 2 1\nEndFaceSet\n"), std::string::npos);
  // Normals were computed for the facet sets.
  EXPECT_NE(t.find("Normal_Array\n Size 3\n 0.000000 0.000000 1.000000\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("Cone"), std::string::npos);
  EXPECT_NE(t.find("Face\nNurb_Surface\n Degree_U 2\n Degree_V 1\n Rational\n Knots_U 12\n"), std::string::npos);
  // Equal axes make an arc, unequal ones an ellipse; both from 0 to 2 pi.
  EXPECT_NE(t.find("Arc\n 1.000000 0.000000 0.000000\n 0.000000 1.000000 0.000000\n 0.000000 0.000000 0.000000\n"
                   " 0.000000 6.283185 2.000000\n Direction 1\n End1 2.000000 0.000000 0.000000\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("Ellipse\n"), std::string::npos);
  EXPECT_NE(t.find(" 0.000000 6.283185 2.000000 1.000000\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 9), "EndSolid\n");
}

TEST_F(OL4Write, BinaryFileIsOneGzipStream) {
  Shell(DVF_BODY_DATUM);
  Shell(DVF_BODY_SOLID);
  dvfOL4Options o;
  o.binary = true;
  const std::string raw = Text(o);
  // Header: 255, 19 and the integer 4; a datum body has no integer after
  // its keywords, a solid has 0 after each.
  const std::string want = std::string("\xff\x13\x04\0\0\0", 6) + "\x3e\x44" + std::string("\x01\0\0\0\0\x09\0\0\0\0", 10);
  EXPECT_EQ(raw, want);
  const std::string path = console.dir() / "shape.ol";
  ASSERT_EQ(dvfOL4ShapeWrite(conversion, conversion->root, path.c_str(), o), 0);
  dhnBytes file;
  ASSERT_TRUE(dhnFileLoad(path.c_str(), &file));
  ASSERT_GT(file.size(), 2u);
  EXPECT_EQ(file[0], 0x1f);
  EXPECT_EQ(file[1], 0x8b);
  std::string back(64, '\0');
  uLongf size = back.size();
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 31), Z_OK);
  z.next_in = file.data();
  z.avail_in = static_cast<uInt>(file.size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = static_cast<uInt>(size);
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  back.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(back, want);
}

TEST_F(OL4Write, NoShape) {
  dvfFile* empty = dvfFileCreate(nullptr);
  std::string out;
  EXPECT_FALSE(dvfOL4ShapeBytes(empty, empty->root, {}, &out));
  EXPECT_EQ(dpgMessages.lastError, 11205);
  dvfFileFree(empty);
}

}  // namespace dvfol4write_test
