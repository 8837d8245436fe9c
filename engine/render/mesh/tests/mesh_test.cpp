// Mesh processing, strips, the three draw paths and selection picking.
// Cube fixtures are built here as triangle soups (every face with its own
// three vertices, as an import delivers them).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "engine/render/mesh/meshdata.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelstate.h"
#include "engine/render/device/meshdraw.h"
#include "engine/render/device/recdevice.h"
#include "engine/render/painters/meshcache.h"
#include "engine/render/painters/meshpaint.h"
#include "engine/render/mesh/meshobjects.h"
#include "engine/render/picking/meshpick.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/records/objectfill.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "platform/gdi/pgdiobjects.h"
#include "platform/gdi/pgdisurface.h"
#include <memory>
#include "engine/render/mesh/meshstrips.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"

namespace {

// The 12 outward-wound triangles of a cube of half size s about c.
std::vector<std::array<FloatPoint3D, 3>> CubeTriangles(float s, FloatPoint3D c = {0, 0, 0}) {
  auto P = [&](int i) {
    return FloatPoint3D{c.x + (i & 1 ? s : -s), c.y + (i & 2 ? s : -s), c.z + (i & 4 ? s : -s)};
  };
  const int tri[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  std::vector<std::array<FloatPoint3D, 3>> out;
  for (auto& t : tri) out.push_back({P(t[0]), P(t[1]), P(t[2])});
  return out;
}

// A soup: every triangle with three vertices of its own.
MeshData Soup(const std::vector<std::array<FloatPoint3D, 3>>& tris) {
  MeshData m;
  for (const auto& t : tris) {
    const int32_t b = int32_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), t.begin(), t.end());
    m.faces.push_back(MSH_Face(b, b + 1, b + 2));
  }
  return m;
}

TEST(MeshProcess, CubeSoupWeldsLinksAndCloses) {
  MeshData m = Soup(CubeTriangles(8));
  ASSERT_EQ(MSH_PrepareMesh(&m), 0);
  EXPECT_EQ(m.vertices.size(), 8u);
  EXPECT_EQ(m.faces.size(), 12u);
  EXPECT_TRUE(m.flags & kMeshClosed);
  for (const MeshFace& f : m.faces) {
    EXPECT_EQ(f.openEdges, 0);
    for (int e = 0; e < 3; ++e) {
      // The neighbour runs the shared edge the other way.
      const MeshFace& g = m.faces[f.neighbour[e]];
      const int32_t a = f.v[e], b = f.v[(e + 1) % 3];
      bool back = false;
      for (int k = 0; k < 3; ++k) back |= g.v[k] == b && g.v[(k + 1) % 3] == a;
      EXPECT_TRUE(back);
    }
  }
  EXPECT_FLOAT_EQ(m.bounds.minX, -8);
  EXPECT_FLOAT_EQ(m.bounds.maxZ, 8);
  // An open box (one face pair missing) is not closed.
  auto tris = CubeTriangles(8);
  tris.resize(10);
  MeshData open = Soup(tris);
  MSH_PrepareMesh(&open);
  EXPECT_FALSE(open.flags & kMeshClosed);
}

TEST(MeshProcess, WeldTolerance) {
  // Two triangles whose shared corner is off by the offset in x, y and z.
  struct Case {
    float offset;
    size_t vertices;
  } cases[] = {{0.00005f, 4}, {0.0002f, 5}};
  for (const Case& c : cases) {
    MeshData m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + c.offset, c.offset, c.offset}, {1, 1, 0}};
    m.faces = {MSH_Face(0, 1, 2), MSH_Face(3, 4, 2)};
    MSH_PrepareMesh(&m);
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.offset;
  }
}

TEST(MeshProcess, WeldAveragesAndDropsDegenerateFaces) {
  MeshData m;
  const float d = 0.00005f;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + d, d, d}, {1, 1, 0}, {5, 5, 5}, {5, 5, 5}, {6, 5, 5}};
  // Face 2 has two coincident corners: removed, and vertices only it used.
  m.faces = {MSH_Face(0, 1, 2), MSH_Face(3, 4, 2), MSH_Face(5, 6, 7)};
  MSH_PrepareMesh(&m);
  ASSERT_EQ(m.faces.size(), 2u);
  ASSERT_EQ(m.vertices.size(), 4u);
  const FloatPoint3D& merged = m.vertices[m.faces[0].v[1]];
  EXPECT_NEAR(merged.x, 1 + d / 2, 1e-6);
  EXPECT_NEAR(merged.y, d / 2, 1e-6);
  EXPECT_EQ(m.faces[0].v[1], m.faces[1].v[0]);
  EXPECT_EQ(m.faces[0].neighbour[1], 1) << "linked across the welded edge";
}

TEST(MeshProcess, SameRunEdgesLinkOnlyWhenAllowed) {
  for (bool consistentOnly : {false, true}) {
    MeshData m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.faces = {MSH_Face(0, 1, 2), MSH_Face(1, 2, 3)};  // 1-2 run the same way in both
    if (consistentOnly) m.flags |= kMeshConsistentOnly;
    MSH_BuildAdjacency(&m);
    EXPECT_EQ(m.faces[0].neighbour[1], consistentOnly ? -1 : 1);
  }
  MeshData o;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  o.faces = {MSH_Face(0, 1, 2), MSH_Face(2, 1, 3)};
  o.flags |= kMeshConsistentOnly;
  MSH_BuildAdjacency(&o);
  EXPECT_EQ(o.faces[0].neighbour[1], 1);
}

Matrix4 Identity() {
  Matrix4 m{};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
  return m;
}

// A view from the direction (1, 1, 1): every face of the cube at an angle.
Matrix4 Oblique() {
  const double a = M_PI / 4, b = std::atan(1 / std::sqrt(2.0));
  Matrix4 ry = Identity(), rx = Identity(), out{};
  ry.m[0] = std::cos(a); ry.m[2] = -std::sin(a); ry.m[8] = std::sin(a); ry.m[10] = std::cos(a);
  rx.m[5] = std::cos(b); rx.m[6] = std::sin(b); rx.m[9] = -std::sin(b); rx.m[10] = std::cos(b);
  MTX_Multiply4(&rx, &out, &ry);
  return out;
}

TEST(MeshProcess, EdgeClasses) {
  MeshData cube = Soup(CubeTriangles(1));
  MSH_PrepareMesh(&cube);
  MSH_ComputeFaceNormals(&cube);
  const Matrix4 view = Oblique();
  // Seen from (1, 1, 1) three sides face the viewer and three face away:
  // the six cube edges between them are silhouettes. Each shared edge is
  // classed once (the other side gets 0): 18 zeros.
  auto count = [&](int16_t cls) {
    int n = 0;
    for (const MeshFace& f : cube.faces)
      for (int16_t c : f.edgeClass) n += c == cls;
    return n;
  };
  // Percentage 0: every other shared edge is a crease, coplanar diagonals too.
  MSH_ClassifyEdges(&cube, &view, 0);
  EXPECT_EQ(count(kEdgeSilhouette), 6);
  EXPECT_EQ(count(kEdgeCrease), 12);
  EXPECT_EQ(count(kEdgeSmooth), 18);
  // 50 % (45 degrees): the six remaining cube edges are creases, the six
  // diagonals smooth.
  MSH_ClassifyEdges(&cube, &view, 50);
  EXPECT_EQ(count(kEdgeSilhouette), 6);
  EXPECT_EQ(count(kEdgeCrease), 6);
  EXPECT_EQ(count(kEdgeSmooth), 24);
  // Two merged parts meet at silhouette class whatever their angle.
  MeshData a, b;
  a.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  a.faces = {MSH_Face(0, 1, 2)};
  b.vertices = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  b.faces = {MSH_Face(0, 1, 2)};
  ASSERT_TRUE(MSH_Mergeable(a, b));
  MSH_AppendMesh(&a, b, 1);
  MSH_PrepareMesh(&a);
  MSH_ComputeFaceNormals(&a);
  const Matrix4 id = Identity();
  MSH_ClassifyEdges(&a, &id, 100);
  int borders = 0, parts = 0;
  for (const MeshFace& f : a.faces)
    for (int16_t c : f.edgeClass) borders += c == kEdgeBorder, parts += c == kEdgeSilhouette;
  EXPECT_EQ(borders, 4);
  EXPECT_EQ(parts, 1);
  // Normals edge-on to the viewer are silhouettes.
  const float side[3] = {1, 0, 0}, front[3] = {0, 0, 1}, back[3] = {0, 0.6f, -0.8f};
  EXPECT_EQ(MSH_ClassifyEdge(side, front, 0), kEdgeSilhouette);
  EXPECT_EQ(MSH_ClassifyEdge(front, back, 0), kEdgeSilhouette);
  EXPECT_EQ(MSH_ClassifyEdge(front, front, 32767), kEdgeCrease);
  EXPECT_EQ(MSH_ClassifyEdge(front, front, 100), kEdgeSmooth);
}

// Triangles as sorted sets of rounded corners, winding kept by rotating the
// smallest corner first.
using Tri = std::array<long, 9>;
Tri Key(const FloatPoint3D* p) {
  int first = 0;
  auto less = [](const FloatPoint3D& a, const FloatPoint3D& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  };
  for (int i = 1; i < 3; ++i)
    if (less(p[i], p[first])) first = i;
  Tri t{};
  for (int i = 0; i < 3; ++i) {
    const FloatPoint3D& q = p[(first + i) % 3];
    t[i * 3] = std::lround(q.x * 1000);
    t[i * 3 + 1] = std::lround(q.y * 1000);
    t[i * 3 + 2] = std::lround(q.z * 1000);
  }
  return t;
}

std::multiset<Tri> FaceSet(const MeshData& m) {
  std::multiset<Tri> s;
  for (const MeshFace& f : m.faces) {
    FloatPoint3D p[3] = {m.vertices[f.v[0]], m.vertices[f.v[1]], m.vertices[f.v[2]]};
    s.insert(Key(p));
  }
  return s;
}

std::multiset<Tri> StripSet(const MeshData& m) {
  std::vector<FloatPoint3D> t;
  MSH_StripTriangles(m, &t);
  std::multiset<Tri> s;
  for (size_t i = 0; i + 2 < t.size(); i += 3) s.insert(Key(&t[i]));
  return s;
}

// A bumpy grid of 8 x 6 quads (two triangles each), wound consistently.
MeshData Grid(float bump) {
  std::vector<std::array<FloatPoint3D, 3>> tris;
  auto P = [&](int x, int y) {
    return FloatPoint3D{float(x), float(y), (x + y) % 3 == 0 ? bump : 0.0f};
  };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      tris.push_back({P(x, y), P(x + 1, y), P(x + 1, y + 1)});
      tris.push_back({P(x, y), P(x + 1, y + 1), P(x, y + 1)});
    }
  return Soup(tris);
}

TEST(MeshStrips, StripsStandForTheTrianglesTheyCameFrom) {
  for (float bump : {0.0f, 0.3f, 3.0f}) {
    SCOPED_TRACE(bump);
    MeshData m = Grid(bump);
    MSH_PrepareMesh(&m);
    MSH_ComputeFaceNormals(&m);
    const std::multiset<Tri> faces = FaceSet(m);
    ASSERT_EQ(MSH_SmoothMesh(&m, 0), 1);
    EXPECT_EQ(StripSet(m), faces);
    EXPECT_TRUE(m.faces.empty()) << "no edge-only faces: only strips kept";
    int32_t total = 0;
    for (int32_t l : m.stripLengths) total += l;
    if (bump == 0) EXPECT_LT(total, 96 * 2) << "flat grid strips share vertices";
    // Joined into one strip: still the same triangles.
    StripJoinTotals totals;
    if (MSH_JoinStrips(&m, &totals)) {
      EXPECT_EQ(m.stripLengths.size(), 1u);
      EXPECT_EQ(StripSet(m), faces);
    }
  }
  MeshData cube = Soup(CubeTriangles(2));
  MSH_PrepareMesh(&cube);
  const std::multiset<Tri> faces = FaceSet(cube);
  MSH_SmoothMesh(&cube, kNormalsSmoothed);
  EXPECT_EQ(StripSet(cube), faces);
  // The cube's 90-degree edges end strips: no strip holds more than the two
  // triangles of one side.
  for (int32_t l : cube.stripLengths) EXPECT_LE(l, 4);
}

TEST(MeshStrips, SmoothedNormalsStayOnTheirSideOfACrease) {
  // Two flat triangles, then a third folded up by 90 degrees along x = 1.
  MeshData m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}};
  m.faces = {MSH_Face(0, 1, 2), MSH_Face(2, 1, 3), MSH_Face(1, 4, 3), MSH_Face(3, 4, 5)};
  MSH_PrepareMesh(&m);
  ASSERT_EQ(MSH_SmoothMesh(&m, kNormalsSmoothed), 1);
  EXPECT_GE(m.stripLengths.size(), 2u) << "the crease ends the strip";
  // Every vertex at x = 1, z = 0 has the flat normal in the flat strip and
  // the upright one in the other.
  std::set<std::pair<long, long>> normals;  // (nx, nz) rounded, of (1, y, 0) vertices
  for (size_t i = 0; i < m.stripVertices.size(); i += kStripStride) {
    const float* v = &m.stripVertices[i];
    if (v[0] == 1 && v[2] == 0) normals.insert({std::lround(v[3] * 10), std::lround(v[5] * 10)});
  }
  EXPECT_EQ(normals.size(), 2u);
  EXPECT_TRUE(normals.count({0, 10}));
}

TEST(MeshStrips, JoiningAndPacking) {
  // Many one-triangle strips: joining adds more than half -> refused.
  MeshData m;
  for (int i = 0; i < 4; ++i) {
    const float o = float(i * 10);
    m.stripVertices.insert(m.stripVertices.end(), {o, 0, 0, 0, 0, 1, o + 1, 0, 0, 0, 0, 1, o, 1, 0, 0, 0, 1});
    m.stripLengths.push_back(3);
  }
  StripJoinTotals totals;
  EXPECT_FALSE(MSH_JoinStrips(&m, &totals));
  EXPECT_EQ(m.stripLengths.size(), 4u);
  EXPECT_EQ(totals.vertices, 12);
  EXPECT_EQ(totals.added, 0);
  // Long strips with few joins are joined.
  MeshData g = Grid(0);
  MSH_PrepareMesh(&g);
  MSH_SmoothMesh(&g, 0);
  StripJoinTotals fresh;
  const size_t before = g.stripLengths.size();
  EXPECT_EQ(MSH_JoinStrips(&g, &fresh), before > 1);
  const float n[3] = {1, -0.5f, 0.00001f};
  int16_t s[3];
  MSH_PackNormal(n, s);
  EXPECT_EQ(s[0], 32500);
  EXPECT_EQ(s[1], -16250);
  EXPECT_EQ(s[2], 0);
}

// ---- OpenGL: draw paths and picking ------------------------------------------------

class MeshGL : public ::testing::Test {
 protected:
  GPort port = nullptr;
  int size = 0;
  void Open(int pixels) {
    size = pixels;
    const Rect r{0, 0, pixels, pixels};
    ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
    ASSERT_EQ(OSG_SetPort(port), 0);
    ASSERT_EQ(OGL_NewPortContext(port), 0);
    ASSERT_EQ(OGL_SetPortContext(port), 0);
    OGL_SetViewport(port);
  }
  void TearDown() override {
    if (!port) return;
    OGL_ClearContext(port);
    OSG_RestorePort(port);
    OGL_DisposePortContext(port);
    OSG_DisposePort(port);
  }
  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> px(size_t(size) * size * 4);
    glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
};

TEST_F(MeshGL, ThreeDrawPathsGiveTheSamePixels) {
  Open(64);
  MeshData m = Grid(0.8f);
  MSH_PrepareMesh(&m);
  MSH_SmoothMesh(&m, kNormalsSmoothed);
  const bool buffers = MSH_UploadBuffer(&m, false) == 0;
  MeshData packed = m;
  packed.bufferId = 0;
  const bool packedBuffers = MSH_UploadBuffer(&packed, true) == 0;
  EXPECT_EQ(MSH_UploadBuffer(&m, false), buffers ? kErrRefused : MSH_UploadBuffer(&m, false));
  std::vector<std::vector<uint8_t>> frames;
  auto draw = [&](const MeshData& mesh, MeshDrawPath path) {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, 8.5, -1.5, 7.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-35, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat dir[4] = {0.3f, 0.4f, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(0.2f, 0.6f, 0.9f);
    MSH_DrawTriangles(mesh, path);
    glDisable(GL_LIGHTING);
    frames.push_back(Frame());
  };
  draw(m, MeshDrawPath::kClientArrays);
  draw(m, MeshDrawPath::kImmediate);
  draw(m, MeshDrawPath::kBufferObject);
  if (packedBuffers) draw(packed, MeshDrawPath::kBufferObject);
  EXPECT_TRUE(buffers) << "Mesa offers buffer objects";
  int covered = 0;
  for (size_t i = 0; i < frames[0].size(); i += 4) covered += frames[0][i] < 200;
  EXPECT_GT(covered, 64 * 64 / 3) << "the grid covers the frame";
  for (size_t f = 1; f < frames.size(); ++f) {
    int differing = 0;
    for (size_t i = 0; i < frames[0].size(); ++i)
      differing += std::abs(int(frames[0][i]) - int(frames[f][i])) > 2;
    EXPECT_EQ(differing, 0) << "path " << f;
  }
  MSH_ReleaseBuffer(&m);
  MSH_ReleaseBuffer(&packed);
}

TEST_F(MeshGL, SelectionPickingFindsTheNearestMesh) {
  Open(8);
  // Three quads over the same spot at z 1, 3 and 2, and one far off.
  auto quad = [](float z, float x0) {
    MeshData m;
    m.stripVertices = {x0, 0, z, 0, 0, 1, x0 + 4, 0, z, 0, 0, 1, x0, 4, z, 0, 0, 1, x0 + 4, 4, z, 0, 0, 1};
    m.stripLengths = {4};
    return m;
  };
  MeshData low = quad(1, 0), high = quad(3, 0), mid = quad(2, 0), away = quad(5, 20), same = quad(3, 0);
  const Matrix4 id = Identity();
  const FloatBounds box{1, 1, 3, 3};  // world bounds of the 8 x 8 pixels: around (2, 2)
  struct Case {
    std::vector<PickEntry> entries;
    uint32_t want;
  } cases[] = {
      {{{&low, 11}, {&high, 12}, {&mid, 13}}, 12},   // nearest to the viewer wins
      {{{&high, 21}, {&same, 22}}, 21},              // equal depth: the first drawn
      {{{&away, 31}}, 0},                            // nothing under the point
      {{{&low, 41}, {&high, 0}}, 0},                 // the nearest is not pickable
      {{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MSH_PickMeshes(c.entries.data(), int32_t(c.entries.size()), &id, &box, -10, 10), c.want);
  }
  // Matrices and render mode left as found.
  GLint mode = 0;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  EXPECT_EQ(mode, GL_RENDER);
  GLint depth = 0;
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
}

TEST(MeshDraw, PassesAndPaths) {
  RenderRecord rec{};
  rec.viewCode = 902;
  EXPECT_EQ(MSH_PathFor(&rec), MeshDrawPath::kClientArrays);
  rec.modeFlags = kRenderVertexBuffers;
  EXPECT_EQ(MSH_PathFor(&rec), MeshDrawPath::kBufferObject);
  rec.modeFlags = kRenderToBitmap;
  EXPECT_EQ(MSH_PathFor(&rec), MeshDrawPath::kImmediate);
  rec.viewCode = 910;
  EXPECT_EQ(MSH_PathFor(&rec), MeshDrawPath::kClientArrays);
  rec.modeFlags = 0;
  EXPECT_EQ(MSH_PathFor(&rec), MeshDrawPath::kImmediate);
  // A mesh at transparency 0.0001 is opaque: drawn in the first pass only;
  // a transparent one asks for the second pass and is drawn there.
  RecordingDevice device(kDeviceDraws3D);
  rec.device = device.device();
  MeshData m;
  m.transparency = 0.0001f;
  const float c[3] = {1, 0, 0};
  rec.modeFlags = 0;
  MSH_DrawMesh(&m, &rec, c);
  EXPECT_FALSE(rec.modeFlags & kRenderTransparentMet);
  EXPECT_EQ(device.Sequence(), "M");
  m.transparency = 0.5f;
  MSH_DrawMesh(&m, &rec, c);
  EXPECT_TRUE(rec.modeFlags & kRenderTransparentMet);
  EXPECT_EQ(device.Sequence(), "M");
  rec.modeFlags = kRenderTransparentPass;
  MSH_DrawMesh(&m, &rec, c);
  EXPECT_EQ(device.Sequence(), "MM");
}


// The walk's painters as the engine has them, with the object hook that
// drops a freed mesh's kept drawing record (the engine's assembly fills
// both).
void InstallBasicPainters() {
  RND_SetPainters(RND_BasicPainters());
  ObjectHooks hooks = *OBJ_GetHooks();
  hooks.releaseMeshBuffers = MSH_ForgetDrawMesh;
  OBJ_SetHooks(&hooks);
}

}  // namespace

// ---- mesh objects ----------------------------------------------------------------------

namespace {

GrObjectHandle MeshObject(const std::vector<std::array<FloatPoint3D, 3>>& tris, int32_t pen) {
  MeshData soup = Soup(tris);
  const SegmentStyle style{pen, 1, kNoKey};
  GrObjectHandle o = NewMeshObject(int32_t(soup.vertices.size()), int32_t(soup.faces.size()), &style);
  EXPECT_EQ(MSH_WriteObject(o, soup), 0);
  return o;
}

TEST(MeshObjects, GroupMeshesMergeAndGetStrips) {
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  OBJ_Header(group)->type = GROBJ_3DGROUP;
  GrObjectHandle a = MeshObject(CubeTriangles(1), 3);
  AddChildren(group, a, false);
  AddChildren(group, MeshObject(CubeTriangles(1, {5, 0, 0}), 3), false);
  AddChildren(group, MeshObject(CubeTriangles(1, {9, 0, 0}), 4), false);  // another pen
  ASSERT_EQ(PrepareChildMeshes(group), 0);
  int meshes = 0;
  for (GrObjectHandle o = OBJ_FirstChild(group); o; o = OBJ_Header(o)->next) ++meshes;
  EXPECT_EQ(meshes, 2);
  const MeshHeader* h = OBJ_Rec<GrMeshObject>(a)->mesh;
  EXPECT_EQ(h->triangleCount, 24);
  EXPECT_EQ(h->pointCount, 16);
  EXPECT_FLOAT_EQ(OBJ_Bounds(a).maxX, 6);
  MeshData before;
  ASSERT_TRUE(MSH_ReadObject(a, &before));
  ASSERT_EQ(SmoothMeshList(OBJ_FirstChild(group), 0), 0);
  const GrMeshObject* r = OBJ_Rec<GrMeshObject>(a);
  ASSERT_GT(r->stripCount, 0);
  MeshData strips;
  const float* v = static_cast<const float*>(SL_HandleData(r->drawVertices));
  strips.stripVertices.assign(v, v + r->drawVertexCount * kStripStride);
  const int32_t* l = static_cast<const int32_t*>(SL_HandleData(r->stripLengths));
  strips.stripLengths.assign(l, l + r->stripCount);
  EXPECT_EQ(StripSet(strips), FaceSet(before));
  OBJ_DisposeList(&group);
}

// A mesh's colour follows the first rule that applies (layer colour, the
// state's replacing fill, a non-solid fill shown blue, the solid fill, else
// the pen), and a see-through mesh waits for the transparent pass, where it
// is drawn with its alpha; grey models stay opaque grey.
TEST(MeshObjects, ColourRulesAndTheTransparentPass) {
  PenEntry pen{};
  pen.key = 1;
  pen.width = 0.5f;
  pen.color = ColorSpec{{0.9f, 0.1f, 0.1f, 0}, kColorRefRGB, 1};
  pen.lineStyle = 1;
  pen.shadow = kNoKey;
  auto doc = std::make_unique<DocumentRecord>();
  ASSERT_EQ(SL_NewHandleFromBytes(sizeof pen, &doc->tables.pens, &pen), 0);
  RenderPainters saved = RND_SetPainters(nullptr);
  InstallBasicPainters();
  const uint32_t savedMode = DrawModeFlags;
  GrObjectHandle mesh = MeshObject(CubeTriangles(1), 1);
  const ColorSpec green{{0, 1, 0, 0}, kColorRefRGB, 1};
  struct Case {
    const char* what;
    int32_t fill;         // FillKind given to the mesh (none: no fill)
    float transparency;
    bool layerColour;
    int32_t greyModels;
    PortRGB first;        // drawn in the first pass (red 0, green 0, blue 0: nothing)
    PortRGB second;       // drawn in the transparent pass
    float alpha;
  };
  const PortRGB none{-1, -1, -1};
  const Case cases[] = {
      {"pen", kFillNone, 0, false, 0, {229, 26, 26}, none, 1},
      {"solid fill", kFillSolid, 0, false, 0, {0, 255, 0}, none, 1},
      {"hatched fill", kFillHatching, 0, false, 0, {0, 0, 255}, none, 1},
      {"layer colour", kFillSolid, 0, true, 0, {12, 34, 56}, none, 1},
      {"see-through", kFillSolid, 0.25f, false, 0, none, {0, 255, 0}, 0.75f},
      {"grey", kFillSolid, 0.25f, false, -1, none, {191, 191, 191}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillSpec fill{};
    if (c.fill == kFillSolid) SetFillSpecSolid(&fill, &green);
    else if (c.fill != kFillNone) SetFillSpecReference(nullptr, &fill, c.fill);
    SetObjectFillSpec(mesh, &fill);
    OBJ_Rec<GrMeshObject>(mesh)->meshValue = c.transparency;
    DrawModeFlags = c.layerColour ? (savedMode | kDrawLayerColor) : (savedMode & ~kDrawLayerColor);
    RenderLayerColor = PortRGB{12, 34, 56};
    for (int pass = 0; pass < 2; ++pass) {
      RenderRecord rec;
      InitRenderRecord(&rec, doc.get(), nullptr, pass ? kRenderTransparentPass : 0);
      rec.tables = doc->tables;
      rec.greyModels = c.greyModels;
      RecordingDevice device(kDeviceDraws3D);
      rec.device = device.device();
      ASSERT_EQ(RND_GetPainters()->mesh(&rec, mesh), 0);
      const PortRGB want = pass ? c.second : c.first;
      const std::vector<DeviceCall> drawn = device.Of(DeviceCall::kMesh);
      if (want.red < 0) {
        EXPECT_TRUE(drawn.empty()) << "pass " << pass;
        EXPECT_EQ(!pass && c.transparency > 0, bool(rec.modeFlags & kRenderTransparentMet));
        continue;
      }
      ASSERT_EQ(drawn.size(), 1u) << "pass " << pass;
      EXPECT_EQ(drawn[0].color.red, want.red);
      EXPECT_EQ(drawn[0].color.green, want.green);
      EXPECT_EQ(drawn[0].color.blue, want.blue);
      EXPECT_FLOAT_EQ(drawn[0].alpha, c.alpha);
    }
  }
  DrawModeFlags = savedMode;
  OBJ_DisposeList(&mesh);
  RND_SetPainters(&saved);
}

}  // namespace

// ---- picking in a document --------------------------------------------------------------

namespace {

ColorSpec Rgb(float r, float g, float b) { return ColorSpec{{r, g, b, 0}, kColorRefRGB, 1}; }

class DocumentPick : public ::testing::Test {
 protected:
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  RenderPainters savedPainters{};
  RenderServices savedServices{};
  GrObjectHandle layer = nullptr, scene = nullptr, red = nullptr, blue = nullptr;
  static constexpr int kW = 120, kH = 80;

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
    savedPainters = RND_SetPainters(nullptr);
    InstallBasicPainters();
    RenderServices sv{};
    sv.modelViewSettings = [](GrObjectHandle, int32_t* shading, float* hw, float* hh, float* d,
                              int32_t* code) {
      *shading = 2;
      *hw = 30;
      *hh = 20;
      *d = 0;
      *code = 905;
      return true;
    };
    savedServices = RND_SetServices(&sv);
    OSG_SetGLHooks(OGL_PortHooks());
    MAP_SetWorldToDevice(0, kH / 2.0, 2);  // world 0..60 x 0..40 mm
    const Rect r{0, 0, kH, kW};
    FloatBounds area;
    MAP_RectToWorldBounds(&area, &r);
    RND_SetVisibleArea(&area);
    layer = NewObject(0, GROBJ_LAYER);
    GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
    l->visible = l->printable = l->exportable = 1;
    AppendObjects(&doc->objects.drawing, layer, nullptr, false);
    scene = NewObject(0, GROBJ_GROUP);
    OBJ_Header(scene)->type = GROBJ_3DGROUP;
    AddChildren(layer, scene, true);
    // Two cubes overlapping in the picture, one behind the other.
    red = MeshObject(CubeTriangles(6, {0, 0, -4}), 1);
    blue = MeshObject(CubeTriangles(4, {2, 2, -14}), 2);
    OBJ_Header(red)->id = 101;
    OBJ_Header(blue)->id = 102;
    AddChildren(scene, red, false);
    AddChildren(scene, blue, false);
    OBJ_SetBounds(scene, {-6, -6, 6, 6, 2, -18});
  }
  // Samples the rendered picture: wherever a cube's colour fills the pick
  // region, the pick returns that cube; on paper nothing.
  void ExpectPicksAsDrawn();
  void TearDown() override {
    OBJ_DisposeList(&doc->objects.drawing);
    SL_DisposeHandle(doc->tables.pens);
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
  }
};

TEST_F(DocumentPick, ReturnsTheMeshThePictureShows) { ExpectPicksAsDrawn(); }

// A part moved by its state's transform (an animation, or its own
// placement) is drawn at its new place and picked there, not where its
// points lie.
TEST_F(DocumentPick, AMovedPartIsPickedWhereItIsDrawn) {
  RenderServices sv = *RND_GetServices();
  sv.applyAnimations = [](GrObjectHandle obj, Handle, RenderObjectState* state) {
    if (OBJ_Header(obj)->id != 101) return;
    MTX_Identity4(&state->transform3D);
    state->transform3D.m[12] = 22;  // row vectors: the translation row
    state->transformInUse = 1;
  };
  RND_SetServices(&sv);
  ExpectPicksAsDrawn();
}

void DocumentPick::ExpectPicksAsDrawn() {
  GPort port = nullptr;
  const Rect r{0, 0, kH, kW};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  // Class of a pixel: 101 red, 102 blue, 0 paper, -1 anything else (edges,
  // dark shades).
  std::vector<int> cls(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const PG_Color c = PG_GetPixel(s, x, y);
      const int rr = c & 0xFF, gg = (c >> 8) & 0xFF, bb = (c >> 16) & 0xFF;
      cls[y * kW + x] = rr > 200 && gg > 200 && bb > 200 ? 0 : rr > bb + 40 ? 101 : bb > rr + 40 ? 102 : -1;
    }
  // A sample is decided only where its whole 7 x 7 neighbourhood has one
  // class (the pick region spans 4 x 4 pixels): its class, else -1.
  std::vector<int> decided(kW * kH, -1);
  for (int y = 4; y < kH - 4; ++y)
    for (int x = 4; x < kW - 4; ++x) {
      const int want = cls[y * kW + x];
      bool uniform = want >= 0;
      for (int dy = -3; dy <= 3 && uniform; ++dy)
        for (int dx = -3; dx <= 3 && uniform; ++dx) uniform = cls[(y + dy) * kW + x + dx] == want;
      if (uniform) decided[y * kW + x] = want;
    }
  // Each pick costs a frame (a GL context of its own), so the samples are
  // the decided pixels that tell most: those on the rim of their class's
  // region, next to an undecided pixel, where a pick placed, scaled or
  // turned a few pixels away from the picture (or finding the cube behind)
  // finds another object or none; at most kPerClass of each class, spread
  // along its rim. A coarse grid adds the insides of the regions.
  constexpr size_t kPerClass = 12;
  constexpr int kGrid = 16;
  std::map<int, std::vector<Point>> samples;
  for (int y = 4; y < kH - 4; ++y)
    for (int x = 4; x < kW - 4; ++x) {
      const int want = decided[y * kW + x];
      if (want < 0) continue;
      bool rim = false;
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        rim |= nx >= 4 && nx < kW - 4 && ny >= 4 && ny < kH - 4 && decided[ny * kW + nx] != want;
      }
      if (rim) samples[want].push_back(Point{x, y});
    }
  for (auto& [want, rim] : samples) {
    const size_t stride = std::max<size_t>(1, (rim.size() + kPerClass - 1) / kPerClass);
    std::vector<Point> kept;
    for (size_t i = 0; i < rim.size(); i += stride) kept.push_back(rim[i]);
    rim = std::move(kept);
  }
  for (int y = 4; y < kH - 4; y += kGrid)
    for (int x = 4; x < kW - 4; x += kGrid)
      if (decided[y * kW + x] >= 0) samples[decided[y * kW + x]].push_back(Point{x, y});
  int checked = 0, both = 0, paper = 0;
  for (const auto& [want, points] : samples)
    for (const Point& p : points) {
      EXPECT_EQ(PickObjectGL(doc.get(), &p), want) << p.x << "," << p.y;
      want ? ++checked : ++paper;
      both += want == 102;
    }
  EXPECT_GT(checked, 10);
  EXPECT_GT(both, 0);
  EXPECT_GT(paper, 10);
  OGL_DisposePortContext(port);
  OSG_DisposePort(port);
}

// Meshes stripped when their model was read are drawn from their strips,
// kept between frames (the buffer object made once on the buffer path),
// show the picture their triangles showed, and draw their edge-only faces
// as feature edges instead of surfaces; a freed mesh takes its kept record
// along.
TEST_F(DocumentPick, StrippedMeshesDrawStripsAndFeatureEdges) {
  GPort port = nullptr;
  const Rect r{0, 0, kH, kW};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  // Red pixels of a region: their count and the area of their box.
  auto redPixels = [&](int x0, int x1, int* boxArea) {
    int n = 0, minX = kW, maxX = -1, minY = kH, maxY = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = x0; x < x1; ++x) {
        const PG_Color c = PG_GetPixel(s, x, y);
        const int rr = c & 0xFF, bb = (c >> 16) & 0xFF;
        if (rr > bb + 40 && rr > 60) {
          ++n;
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
      }
    if (boxArea) *boxArea = n ? (maxX - minX + 1) * (maxY - minY + 1) : 0;
    return n;
  };
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const int before = redPixels(0, kW, nullptr);
  ASSERT_GT(before, 100);
  MSH_ForgetAllDrawMeshes();
  ASSERT_EQ(SmoothMeshList(OBJ_FirstChild(scene), 0), 0);
  ASSERT_GT(OBJ_Rec<GrMeshObject>(red)->stripCount, 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(MSH_CachedDrawMeshCount(), 2u);
  EXPECT_NEAR(redPixels(0, kW, nullptr), before, before / 50);
  // Picking takes the same kept strips.
  const Point centre{kW / 2, kH / 2};
  EXPECT_NE(PickObjectGL(doc.get(), &centre), 0);
  // The buffer path: made on the first frame, kept for the next.
  GLFor2DEnabled = true;
  GLMeshFeatures[1] = 1;
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  MeshData* kept = MSH_CachedDrawMesh(red);
  ASSERT_NE(kept, nullptr);
  const uint32_t buffer = kept->bufferId;
  EXPECT_NE(buffer, 0u);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  EXPECT_EQ(MSH_CachedDrawMesh(red)->bufferId, buffer);
  EXPECT_NEAR(redPixels(0, kW, nullptr), before, before / 50);
  GLMeshFeatures[1] = 0;
  GLFor2DEnabled = false;
  // A mesh of a surface square and an edge-only triangle off to the left.
  MeshData part;
  part.vertices = {{-30, -4, 0}, {-26, -4, 0}, {-26, 0, 0}, {-30, 0, 0},
                   {-30, 4, 0},  {-18, 4, 0},  {-24, 14, 0}};
  part.faces = {MSH_Face(0, 1, 2), MSH_Face(0, 2, 3), MSH_Face(4, 5, 6)};
  part.faces[2].kind = kFaceEdgeOnly;
  const SegmentStyle style{1, 1, kNoKey};
  GrObjectHandle edges = NewMeshObject(7, 3, &style);
  ASSERT_EQ(MSH_WriteObject(edges, part), 0);
  OBJ_Header(edges)->id = 103;
  AddChildren(scene, edges, false);
  OBJ_SetBounds(scene, {-6, -30, 14, 6, 2, -18});
  ASSERT_EQ(SmoothMeshList(edges, 0), 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  // Left of the cubes: the filled square and the triangle's outline only;
  // the same triangle as a surface fills far more.
  const int outlined = redPixels(0, kW / 2 - 16, nullptr);
  MeshData* withEdges = MSH_CachedDrawMesh(edges);
  ASSERT_NE(withEdges, nullptr);
  EXPECT_TRUE(withEdges->hasEdgeOnlyFaces);
  part.faces[2].kind = kFaceSurface;
  ASSERT_EQ(MSH_WriteObject(edges, part), 0);
  ASSERT_EQ(SmoothMeshList(edges, 0), 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  const int filled = redPixels(0, kW / 2 - 16, nullptr);
  EXPECT_GT(outlined, 30) << "no feature edges";
  EXPECT_GT(filled, outlined * 3 / 2) << "the edge-only triangle was filled";
  UnlinkObject(nullptr, edges);
  DeleteObject(&edges, nullptr, false);
  EXPECT_EQ(MSH_CachedDrawMeshCount(), 2u);
  OGL_DisposePortContext(port);
  OSG_DisposePort(port);
  MSH_ForgetAllDrawMeshes();
}

// A model the person turned (the right button, the rotate tool) is drawn
// turned about the centre of its box, and picked as drawn.
TEST_F(DocumentPick, ATurnedModelIsPickedAsItIsDrawn) {
  ASSERT_EQ(SL_NewHandle(16, &doc->view3DState, true), 0);
  // The box centred on the scene's middle (its half sizes are 30 and 20).
  FloatBounds3D& box = doc->prefs.window.extent;
  box.minX = 24, box.maxX = 36, box.minY = 14, box.maxY = 26, box.minZ = -18, box.maxZ = 2;
  MTX_Identity4(&doc->rotation3D);
  MTX_RotateY4(35 * M_PI / 180, &doc->rotation3D);
  ExpectPicksAsDrawn();
  SL_DisposeHandle(doc->view3DState);
  doc->view3DState = nullptr;
}

// The edge-only faces of a part show as lines: a click on such a line picks
// the part.
TEST_F(DocumentPick, APartsMarkedEdgesArePickedWhereTheyAreDrawn) {
  GPort port = nullptr;
  const Rect r{0, 0, kH, kW};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  auto red = [&](int x, int y) {
    const PG_Color c = PG_GetPixel(s, x, y);
    const int rr = c & 0xFF, bb = (c >> 16) & 0xFF;
    return rr > bb + 40 && rr > 60;
  };
  OBJ_SetBounds(scene, {-6, -30, 14, 6, 2, -18});
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  std::vector<bool> before(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) before[y * kW + x] = red(x, y);
  // A part of a small surface square and a larger edge-only triangle, left
  // of the cubes: mostly lines.
  MeshData part;
  part.vertices = {{-30, -4, 0}, {-28, -4, 0}, {-28, -2, 0}, {-30, -2, 0},
                   {-30, 4, 0},  {-16, 4, 0},  {-23, 16, 0}};
  part.faces = {MSH_Face(0, 1, 2), MSH_Face(0, 2, 3), MSH_Face(4, 5, 6)};
  part.faces[2].kind = kFaceEdgeOnly;
  const SegmentStyle style{1, 1, kNoKey};
  GrObjectHandle edges = NewMeshObject(7, 3, &style);
  ASSERT_EQ(MSH_WriteObject(edges, part), 0);
  OBJ_Header(edges)->id = 103;
  AddChildren(scene, edges, false);
  ASSERT_EQ(SmoothMeshList(edges, 0), 0);
  ASSERT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
  // What the part added to the picture: the square and the lines.
  std::vector<Point> drawn;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (red(x, y) && !before[y * kW + x]) drawn.push_back(Point{x, y});
  OGL_DisposePortContext(port);
  OSG_DisposePort(port);
  ASSERT_GT(drawn.size(), 40u) << "the part is not drawn";
  // About 24 of them, spread over the part (a pick costs a frame).
  const size_t stride = std::max<size_t>(1, drawn.size() / 24);
  size_t picked = 0, tried = 0;
  for (size_t i = 0; i < drawn.size(); i += stride, ++tried) picked += PickObjectGL(doc.get(), &drawn[i]) == 103;
  EXPECT_GE(picked * 10, tried * 9) << picked << " of " << tried;
  UnlinkObject(nullptr, edges);
  DeleteObject(&edges, nullptr, false);
  MSH_ForgetAllDrawMeshes();
}

// A document made by the 3-D import has the model as its root: its layers
// are one scene, drawn and picked as such.
TEST_F(DocumentPick, AModelRootsLayersArePickedAsOneScene) {
  UnlinkObject(nullptr, red);
  UnlinkObject(nullptr, blue);
  AddChildren(layer, red, false);
  AddChildren(layer, blue, false);
  GrObjectHandle root = NewObject(0, GROBJ_GROUP);
  OBJ_Header(root)->type = GROBJ_3DGROUP;
  OBJ_SetBounds(root, {-6, -6, 6, 6, 2, -18});
  doc->objects.root = root;
  ExpectPicksAsDrawn();
  doc->objects.root = nullptr;
  OBJ_DisposeList(&root);
}

TEST_F(DocumentPick, HiddenLockedAndUnmarkedAreNotPicked) {
  // Hidden and locked layers are never picked; neither are meshes outside
  // marked groups once the tree has one.
  const Point centre{kW / 2, kH / 2};
  const int32_t before = PickObjectGL(doc.get(), &centre);
  ASSERT_NE(before, 0);
  OBJ_Rec<GrLayerObject>(layer)->locked = 1;
  EXPECT_EQ(PickObjectGL(doc.get(), &centre), 0);
  OBJ_Rec<GrLayerObject>(layer)->locked = 0;
  OBJ_Rec<GrLayerObject>(layer)->visible = 0;
  EXPECT_EQ(PickObjectGL(doc.get(), &centre), 0);
  OBJ_Rec<GrLayerObject>(layer)->visible = 1;
  GrObjectHandle marked = NewObject(0, GROBJ_GROUP);
  OBJ_Header(marked)->type = GROBJ_3DGROUP;
  OBJ_Rec<GrGroupObject>(marked)->containerFlags = 8;
  OBJ_SetBounds(marked, {100, 100, 101, 101, 0, 0});
  AddChildren(layer, marked, false);
  EXPECT_EQ(PickObjectGL(doc.get(), &centre), 0);
}

}  // namespace

namespace {

// The crease angle of feature edges comes from the nearest model state
// above the mesh: two edge-only triangles folded 30 degrees along their
// shared edge draw that edge under a crease angle of 18 degrees (20 %) and
// leave it out under 45 degrees (50 %, the start-up default); the outline
// round them is drawn either way.
TEST_F(DocumentPick, FeatureEdgesTakeTheCreaseAngleOfTheModelState) {
  GPort port = nullptr;
  const Rect r{0, 0, kH, kW};
  ASSERT_EQ(OSG_NewOffscreenPort(&port, &r, 50), 0);
  PG_Surface* s = PG_BitmapSurface(OSG_GetPortBitmap(port));
  auto redLeft = [&] {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW / 2 - 16; ++x) {
        const PG_Color c = PG_GetPixel(s, x, y);
        const int rr = c & 0xFF, bb = (c >> 16) & 0xFF;
        n += rr > bb + 40 && rr > 60;
      }
    return n;
  };
  // A valley along y = 0 from x = -28 to -20: each side rises 15 degrees;
  // and a small surface triangle below it (a mesh draws its edges with its
  // strips).
  const float rise = 6 * std::tan(float(M_PI) / 12);
  MeshData part;
  part.vertices = {{-28, 0, 0}, {-20, 0, 0}, {-24, 6, rise}, {-24, -6, rise},
                   {-30, -10, 0}, {-28, -10, 0}, {-28, -8, 0}};
  part.faces = {MSH_Face(0, 1, 2), MSH_Face(1, 0, 3), MSH_Face(4, 5, 6)};
  part.faces[0].kind = part.faces[1].kind = kFaceEdgeOnly;
  const SegmentStyle style{1, 1, kNoKey};
  GrObjectHandle edges = NewMeshObject(7, 3, &style);
  ASSERT_EQ(MSH_WriteObject(edges, part), 0);
  AddChildren(scene, edges, false);
  OBJ_SetBounds(scene, {-6, -30, 14, 6, 2, -18});
  ASSERT_EQ(SmoothMeshList(edges, 0), 0);
  // No state anywhere (and no document window): the edge angle is 0, so
  // every linked edge is a crease.
  EXPECT_EQ(MSH_EdgeAnglePercentage(edges), -1);
  ASSERT_EQ(AttachModelViewState(layer, 0), 0);
  ASSERT_EQ(AttachModelViewState(scene, 0), 0);
  ModelViewState* outer = MVS_State(OBJ_ModelState(layer));
  ModelViewState* inner = MVS_State(OBJ_ModelState(scene));
  ASSERT_TRUE(outer && inner);
  EXPECT_EQ(inner->display.value2, 50);  // the start-up default
  outer->display.value2 = 20;
  // The nearest state decides; one that sets none leaves it open.
  EXPECT_EQ(MSH_EdgeAnglePercentage(edges), 50);
  inner->display.value2 = uint16_t(-1);
  EXPECT_EQ(MSH_EdgeAnglePercentage(edges), -1);
  // The shared edge's class after a frame, and the red pixels drawn.
  auto draw = [&](int16_t angle, int* red) {
    inner->display.value2 = uint16_t(angle);
    EXPECT_EQ(RenderDocument(port, doc.get(), nullptr, 0), 0);
    *red = redLeft();
    const MeshData* kept = MSH_CachedDrawMesh(edges);
    if (!kept) return int16_t(-1);
    int16_t shared = -1;
    for (const MeshFace& f : kept->faces)
      for (int e = 0; e < 3; ++e)
        if (f.neighbour[e] >= 0 && f.edgeClass[e] != kEdgeSmooth) shared = f.edgeClass[e];
    return shared < 0 ? kEdgeSmooth : shared;
  };
  int wide = 0, narrow = 0;
  EXPECT_EQ(draw(50, &wide), kEdgeSmooth);
  EXPECT_EQ(draw(20, &narrow), kEdgeCrease);
  EXPECT_GT(wide, 30) << "the outline is missing";
  EXPECT_GT(narrow, wide + 10) << "the crease was not drawn";
  int again = 0;
  EXPECT_EQ(draw(50, &again), kEdgeSmooth);
  EXPECT_EQ(again, wide);
  OGL_DisposePortContext(port);
  OSG_DisposePort(port);
  MSH_ForgetAllDrawMeshes();
}

}  // namespace
