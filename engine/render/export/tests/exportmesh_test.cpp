// exportmesh_test.cpp: a 3D model a reader hands over is stripped for the
// path that will draw it (strips joined into one per mesh, normals packed
// in its buffer object) and draws the picture its triangles drew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/render/device/meshdraw.h"
#include "engine/render/export/exportmesh.h"
#include "engine/render/mesh/meshdata.h"
#include "engine/render/mesh/meshobjects.h"
#include "engine/render/mesh/meshstrips.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/painters/meshcache.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/record/renderrecord.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Draws two spheres offscreen as loose triangles, runs EXP_PrepareGroupMeshes on their group,
// draws them again and compares the two pictures pixel by pixel. The fixture builds the document
// the renderer needs: two pens, a layer and a 3D group inside it. It also swaps in painters,
// services and object hooks, which are global, and TearDown puts the saved ones back. Between the
// two renders the test checks the strip counts, and after the second it checks the cached buffers,
// so equal pictures also mean that the new draw path was used.
ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

// A mesh object of separate triangles (a soup, as a reader leaves it).
GrObjectHandle SoupObject(const std::vector<FloatPoint3D>& corners, int32_t pen) {
  MeshData m;
  m.vertices = corners;
  // Each three corners become a face with vertices of its own, so neighbours share none. One or
  // two corners left over form no face.
  for (int32_t i = 0; i + 2 < int32_t(corners.size()); i += 3) m.faces.push_back(MSH_Face(i, i + 1, i + 2));
  const SegmentStyle style{pen, 1, kNoKey};
  GrObjectHandle o = NewMeshObject(int32_t(m.vertices.size()), int32_t(m.faces.size()), &style);
  EXPECT_EQ(MSH_WriteObject(o, m), 0);
  return o;
}

// A sphere of radius r about c, `rings` x `segments` quads wound outwards.
std::vector<FloatPoint3D> Sphere(float r, FloatPoint3D c, int rings, int segments) {
  // Ring i runs from the +z pole (i = 0) to the -z pole (i = rings); j = segments comes round to j
  // = 0 again, up to rounding.
  auto at = [&](int i, int j) {
    const double t = M_PI * i / rings, p = 2 * M_PI * j / segments;
    return FloatPoint3D{float(c.x + r * std::sin(t) * std::cos(p)), float(c.y + r * std::sin(t) * std::sin(p)),
                        float(c.z + r * std::cos(t))};
  };
  std::vector<FloatPoint3D> out;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const FloatPoint3D a = at(i, j), b = at(i + 1, j), d = at(i + 1, j + 1), e = at(i, j + 1);
      // At the first ring a and e are both the pole, and at the last b and d are, so the triangle
      // that would have no area is left out. That makes 2 * segments * (rings - 1) triangles: 352
      // for 12 rings of 16. The two halves of a quad run along b-e in opposite directions, which
      // keeps their winding the same.
      if (i > 0) out.insert(out.end(), {a, b, e});
      if (i + 1 < rings) out.insert(out.end(), {e, b, d});
    }
  return out;
}

class ModelHandedOver : public ::testing::Test {
 protected:
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  RenderPainters savedPainters{};
  RenderServices savedServices{};
  ObjectHooks savedHooks{};
  GrObjectHandle layer = nullptr, scene = nullptr;
  static constexpr int kW = 160, kH = 120;

  void SetUp() override {
    PenEntry pens[2]{};
    pens[0].key = 1;
    pens[0].width = 0.5f;
    pens[0].color = Rgb(0.9f, 0.1f, 0.1f);
    pens[0].lineStyle = 1;
    pens[0].shadow = kNoKey;
    pens[1] = pens[0];
    pens[1].key = 2;
    pens[1].color = Rgb(0.1f, 0.2f, 0.9f);
    ASSERT_EQ(SL_NewHandleFromBytes(sizeof pens, &doc->tables.pens, pens), 0);
    // Called with null just to obtain the painters in force, before the basic ones go in.
    savedPainters = RND_SetPainters(nullptr);
    RND_SetPainters(RND_BasicPainters());
    savedHooks = *OBJ_GetHooks();
    // Starts from the saved hooks, so only the release of mesh buffers changes.
    ObjectHooks hooks = savedHooks;
    hooks.releaseMeshBuffers = MSH_ForgetDrawMesh;
    OBJ_SetHooks(&hooks);
    RenderServices sv{};
    // Fixed view settings for any 3D group. At the scale of 2 set below, the 160 by 120 picture
    // covers 80 by 60 units, and 40 and 30 are half of those.
    sv.modelViewSettings = [](GrObjectHandle, int32_t* shading, float* hw, float* hh, float* d,
                              int32_t* code) {
      *shading = 2;
      *hw = 40;
      *hh = 30;
      *d = 0;
      *code = 905;
      return true;
    };
    savedServices = RND_SetServices(&sv);
    OSG_SetGLHooks(OGL_PortHooks());
    MAP_SetWorldToDevice(0, kH / 2.0, 2);
    // A Rect lists top, left, bottom, right, so the height comes before the width.
    const Rect r{0, 0, kH, kW};
    FloatBounds area;
    MAP_RectToWorldBounds(&area, &r);
    RND_SetVisibleArea(&area);
    layer = NewObject(0, GROBJ_LAYER);
    GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
    l->visible = l->printable = l->exportable = 1;
    AppendObjects(&doc->objects.drawing, layer, nullptr, false);
    // Created as a plain group, then turned into a 3D group by changing the type in its header.
    scene = NewObject(0, GROBJ_GROUP);
    OBJ_Header(scene)->type = GROBJ_3DGROUP;
    AddChildren(layer, scene, true);
  }
  void TearDown() override {
    // Cached meshes go first, and the objects are disposed of while the test's hooks are still
    // installed.
    MSH_ForgetAllDrawMeshes();
    OBJ_DisposeList(&doc->objects.drawing);
    SL_DisposeHandle(doc->tables.pens);
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
    OBJ_SetHooks(&savedHooks);
  }
};

TEST_F(ModelHandedOver, JoinedStripsAndPackedNormalsDrawWhatTheTrianglesDrew) {
  // A red sphere and a blue one, partly in front of it.
  GrObjectHandle red = SoupObject(Sphere(12, {-6, 0, -20}, 12, 16), 1);
  GrObjectHandle blue = SoupObject(Sphere(8, {8, 4, -10}, 10, 14), 2);
  AddChildren(scene, red, false);
  AddChildren(scene, blue, false);
  // Encloses both spheres: x from -6 - 12 = -18 to 8 + 8 = 16, y from -12 to 12, and z from -20 -
  // 12 = -32 to past the blue sphere's end at -2.
  OBJ_SetBounds(scene, {-18, -12, 16, 12, 2, -32});
  const bool savedGL2D = GLFor2DEnabled;
  GLFor2DEnabled = true;
  GPort port = nullptr;
  const Rect r{0, 0, kH, kW};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  // Copies the pixels out, because the second render draws into the same port.
  auto picture = [&] {
    std::vector<PG_Color> px;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) px.push_back(PG_GetPixel(s, x, y));
    return px;
  };
  // The triangles as read.
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const std::vector<PG_Color> triangles = picture();
  // The reader's hand-over: merged, welded, stripped for the draw path.
  ASSERT_EQ(EXP_PrepareGroupMeshes(scene, 0), 0);
  ASSERT_EQ(GLMeshFeatures[1], 1) << "this OpenGL has no buffer objects";
  EXPECT_EQ(GLMeshFeatures[2], 1);
  for (GrObjectHandle m : {red, blue}) {
    const GrMeshObject* rec = OBJ_Rec<GrMeshObject>(m);
    EXPECT_EQ(rec->stripCount, 1) << "strips not joined";
    // A joined strip repeats vertices between its parts, still fewer than
    // three a triangle.
    EXPECT_GT(rec->drawVertexCount, rec->mesh->triangleCount);
    EXPECT_LT(rec->drawVertexCount, 2 * rec->mesh->triangleCount);
  }
  EXPECT_GT(MeshStripJoinTotals.added, 0);
  EXPECT_LT(MeshStripJoinTotals.added * 2, MeshStripJoinTotals.vertices);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const std::vector<PG_Color> strips = picture();
  for (GrObjectHandle m : {red, blue}) {
    const MeshData* kept = MSH_CachedDrawMesh(m);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->bufferId, 0u) << "not drawn through a buffer object";
    EXPECT_TRUE(MSH_BufferPacked(*kept)) << "normals not packed";
  }
  // The same picture: every pixel within a few levels of the triangles'
  // (packed normals round to 1/32500), none of a sphere lost.
  int red0 = 0, blue0 = 0, off = 0;
  for (size_t i = 0; i < triangles.size(); ++i) {
    const PG_Color a = triangles[i], b = strips[i];
    // Red is the low byte and blue is bits 16 to 23. The two counts come from the first picture
    // and make sure that both spheres are visible, since two blank pictures would also match.
    const int ra = a & 0xFF, ba = (a >> 16) & 0xFF;
    red0 += ra > ba + 40;
    blue0 += ba > ra + 40;
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) {
        // A difference of 3 passes and 4 does not. The break counts a pixel once, however many
        // channels differ.
        ++off;
        break;
      }
  }
  EXPECT_GT(red0, 500);
  EXPECT_GT(blue0, 200);
  EXPECT_LE(off, 0) << "pixels that changed";
  GLFor2DEnabled = savedGL2D;
  OGL_DisposePortContext(port);
  OSG_DisposePort(port);
}

}  // namespace
