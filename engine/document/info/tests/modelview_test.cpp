// Model views through the renderer's services (doubles here; the real
// renderer is checked in its own views tests): set-up from the document,
// saved projection views, model and mesh boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/modelview.h"
#include "engine/document/tests/doctestutil.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// Installs a table of view services for a test and restores the defaults.
struct ServicesScope {
  explicit ServicesScope(const ModelViewServices& s) { MVS_SetViewServices(&s); }
  ~ServicesScope() { MVS_SetViewServices(nullptr); }
};

// Doubles: code 905 scales x by 2 and y by 3; other codes have no matrix.
bool ScalingViewMatrix(Matrix4* out, int32_t code, double) {
  if (code != 905) return false;
  MTX_Identity4(out);
  MTX_Scale4(2, 3, 1, out);
  return true;
}
ViewEntry g_current{};
const ViewEntry* CurrentView() { return &g_current; }

GrObjectHandle ModelGroup(int16_t viewCode) {
  GrObjectHandle g = NewGroupObject();
  OBJ_Header(g)->type = GROBJ_3DGROUP;
  EXPECT_EQ(AttachModelViewState(g, 1), 0);
  MVS_State(OBJ_ModelState(g))->viewCode = viewCode;
  OBJ_SetBounds(g, FloatBounds3D{0, 0, 5, 10, 1, 0});  // y 0..5, x 0..10
  return g;
}

std::u16string Name(const char16_t* n, int cap) {
  std::u16string s;
  for (int i = 0; i < cap && n[i]; ++i) s += n[i];
  return s;
}

}  // namespace

using ModelViewTest = DocWindowsTest;

TEST_F(ModelViewTest, ModelBoundsGoThroughTheStatesView) {
  GrObjectHandle g = ModelGroup(905);
  ModelViewState* s = MVS_State(OBJ_ModelState(g));
  s->offsetX = 100;
  s->offsetY = 50;
  FloatBounds3D b;
  // Without the renderer no view is known: the stored box, and false.
  EXPECT_FALSE(GetModelBounds(&b, g));
  EXPECT_EQ(b.maxX, 10);

  ModelViewServices d{};
  d.viewMatrix = ScalingViewMatrix;
  ServicesScope scope(d);
  ASSERT_TRUE(GetModelBounds(&b, g));
  EXPECT_FLOAT_EQ(b.minX, 100);
  EXPECT_FLOAT_EQ(b.maxX, 120);
  EXPECT_FLOAT_EQ(b.minY, 50);
  EXPECT_FLOAT_EQ(b.maxY, 65);
  // The object-model hook measures through the same view.
  FloatBounds3D hooked;
  ASSERT_TRUE(OBJ_GetHooks()->modelBounds(g, &hooked));
  EXPECT_FLOAT_EQ(hooked.maxX, 120);

  // The state on the first child of a 3D group serves the group.
  GrObjectHandle outer = NewGroupObject();
  OBJ_Header(outer)->type = GROBJ_3DGROUP;
  OBJ_SetBounds(outer, OBJ_Bounds(g));
  AddChildren(outer, g, false);
  ASSERT_TRUE(GetModelBounds(&b, outer));
  EXPECT_FLOAT_EQ(b.maxY, 65);

  // A code without a matrix, and a plain group, are not measured.
  s->viewCode = 902;
  EXPECT_FALSE(GetModelBounds(&b, outer));
  GrObjectHandle plain = NewGroupObject();
  AttachModelViewState(plain, 1);
  EXPECT_FALSE(GetModelBounds(&b, plain));
  OBJ_DisposeList(&outer);
  OBJ_DisposeList(&plain);
}

TEST_F(ModelViewTest, TheFrontDocumentsRotationTurnsAboutItsCentre) {
  WindowRef w = Open();
  SetCurrentDocument(GetDocumentRecord(w));
  DocumentRecord* doc = GetDocumentRecord(w);
  ModelViewServices d{};
  d.viewMatrix = [](Matrix4* out, int32_t, double) {
    MTX_Identity4(out);
    return true;
  };
  ServicesScope scope(d);
  GrObjectHandle g = ModelGroup(902);
  ModelViewState* s = MVS_State(OBJ_ModelState(g));
  s->offsetX = 100;
  s->offsetY = 0;
  // A half turn about z through the document point (110, 0): seen from the
  // model's origin at x 100 that is the model point (10, 0), so the box
  // x 0..10 turns onto x 10..20 and y 0..5 onto -5..0.
  MTX_Identity4(&doc->rotation3D);
  MTX_RotateZ4(M_PI, &doc->rotation3D);
  doc->rotationCentre[0] = 110;
  doc->rotationCentre[1] = 0;
  doc->rotationCentre[2] = 0;
  FloatBounds3D b;
  doc->rotationInForce = 0;
  ASSERT_TRUE(GetModelBounds(&b, g));
  EXPECT_NEAR(b.minX, 100, 1e-4);
  doc->rotationInForce = 1;
  ASSERT_TRUE(GetModelBounds(&b, g));
  EXPECT_NEAR(b.minX, 110, 1e-4);
  EXPECT_NEAR(b.maxX, 120, 1e-4);
  EXPECT_NEAR(b.minY, -5, 1e-4);
  EXPECT_NEAR(b.maxY, 0, 1e-4);
  SetCurrentDocument(nullptr);
  OBJ_DisposeList(&g);
}

TEST_F(ModelViewTest, ProjectionViewsAreSavedCopiedAndRestored) {
  ModelViewServices d{};
  d.currentProjectionView = CurrentView;
  ServicesScope scope(d);
  std::memset(&g_current, 0, sizeof(g_current));
  STR_CopyBoundedW(g_current.name, u"Cabinet", 31);
  g_current.xAngle = 30;
  g_current.yAngle = 340;  // set as 20

  GrObjectHandle g = ModelGroup(909);
  Handle state = OBJ_ModelState(g);
  ASSERT_EQ(StoreModelProjectionView(state), 0);
  auto* p = reinterpret_cast<SavedProjectionView*>(MVS_State(state)->savedProjection);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Name(p->name, 32), u"Cabinet");
  EXPECT_EQ(p->angle1, 30);
  EXPECT_EQ(p->angle2, 20);

  // Restoring adds the view once, with the next key and the stored angles.
  WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  const int32_t before = CountProjectionViews(doc->viewTable);
  ASSERT_EQ(RestoreModelProjectionView(state, doc), 0);
  ASSERT_EQ(RestoreModelProjectionView(state, doc), 0);
  ASSERT_EQ(CountProjectionViews(doc->viewTable), before + 1);
  const int32_t at = FindProjectionView(doc->viewTable, u"Cabinet");
  ASSERT_EQ(at, before);
  const ViewEntry* v = static_cast<const ViewEntry*>(SL_HandleData(doc->viewTable)) + at;
  EXPECT_EQ(v->key, before + 1);
  EXPECT_FLOAT_EQ(v->xAngle, 30);
  EXPECT_FLOAT_EQ(v->yAngle, 340);

  // A copy carries the saved view; a name stored without its terminator is
  // cut, never read past.
  GrObjectHandle other = ModelGroup(909);
  ASSERT_EQ(CopyModelProjectionView(state, OBJ_ModelState(other)), 0);
  auto* q =
      reinterpret_cast<SavedProjectionView*>(MVS_State(OBJ_ModelState(other))->savedProjection);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q, p);
  for (char16_t& c : q->name) c = u'N';
  ASSERT_EQ(RestoreModelProjectionView(OBJ_ModelState(other), doc), 0);
  EXPECT_GE(FindProjectionView(doc->viewTable, std::u16string(31, u'N').c_str()), 0);

  // Any other code drops the saved view; a copy from it drops the target's.
  MVS_State(state)->viewCode = 902;
  ASSERT_EQ(StoreModelProjectionView(state), 0);
  EXPECT_EQ(MVS_State(state)->savedProjection, nullptr);
  ASSERT_EQ(CopyModelProjectionView(state, OBJ_ModelState(other)), 0);
  EXPECT_EQ(MVS_State(OBJ_ModelState(other))->savedProjection, nullptr);
  OBJ_DisposeList(&g);
  OBJ_DisposeList(&other);
}

TEST_F(ModelViewTest, NewModelStatesTakeTheDocumentsView) {
  WindowRef w = Open();
  DocumentRecord* doc = GetDocumentRecord(w);
  ObjDocumentScope docScope(doc);
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  PushObject(&doc->objects.drawing, layer);
  GrObjectHandle shown = NewGroupObject();
  AttachModelViewState(shown, 1);
  MVS_State(OBJ_ModelState(shown))->modelNumber = 1;
  AddChildren(layer, shown, false);

  // Without a document 3D view: the next free number, the middle of the window.
  GrObjectHandle g = NewGroupObject();
  AttachModelViewState(g, 1);
  AddChildren(layer, g, false);
  ASSERT_EQ(InitModelViewState(g, doc), 0);
  const ModelViewState* s = MVS_State(OBJ_ModelState(g));
  Rect r{};
  Win_GetClientRect(&r, w);
  ASSERT_GT(r.right - r.left, 0);
  EXPECT_EQ(s->viewKind, 2);
  EXPECT_EQ(s->modelNumber, 2);
  EXPECT_FLOAT_EQ(s->offsetX, (r.right - r.left) / 2.0f);
  EXPECT_FLOAT_EQ(s->offsetY, (r.bottom - r.top) / 2.0f);
  EXPECT_EQ(s->viewCode, 902);
  EXPECT_EQ(OBJ_Type(g), GROBJ_3DGROUP);
  EXPECT_TRUE(OBJ_Rec<GrGroupObject>(g)->containerFlags & kContainerModelView);

  // With one: its view is shared.
  ASSERT_EQ(NewModelViewState(&doc->view3DState, 0), 0);
  ModelViewState* v = MVS_State(doc->view3DState);
  v->viewKind = 1;
  v->modelNumber = 7;
  v->offsetX = 3;
  v->offsetY = 4;
  v->viewParameter = 250;
  v->viewCode = 910;
  GrObjectHandle h = NewGroupObject();
  AttachModelViewState(h, 1);
  AddChildren(layer, h, false);
  ASSERT_EQ(InitModelViewState(h, doc), 0);
  s = MVS_State(OBJ_ModelState(h));
  EXPECT_EQ(s->viewKind, 1);
  EXPECT_EQ(s->modelNumber, 7);
  EXPECT_EQ(s->offsetX, 3);
  EXPECT_EQ(s->offsetY, 4);
  EXPECT_EQ(s->viewParameter, 250);
  EXPECT_EQ(s->viewCode, 910);

  // Only groups with a state can show a model.
  GrObjectHandle bare = NewGroupObject();
  EXPECT_EQ(InitModelViewState(bare, doc), -127);
  GrObjectHandle path = NewObject(2, GROBJ_POLYLINE);
  EXPECT_EQ(InitModelViewState(path, doc), -127);
  EXPECT_EQ(OBJ_Type(path), GROBJ_POLYLINE);
  OBJ_DisposeList(&bare);
  OBJ_DisposeList(&path);
}

TEST_F(ModelViewTest, MeshBoundsComeFromTheVerticesTheTrianglesUse) {
  const FloatPoint3D pts[4] = {{0, 0, 0}, {4, 0, 1}, {0, 2, 2}, {-50, -50, -50}};
  struct Case {
    const char* what;
    int32_t triangles;
    MeshTriangle tri[2];
    bool empty;
    FloatBounds3D box;  // minY, minX, maxY, maxX, maxZ, minZ
  };
  const Case cases[] = {
      {"an unused vertex stays out", 1, {{{0, 1, 2}}}, false, {0, 0, 2, 4, 2, 0}},
      {"a triangle naming a missing vertex is left out", 2, {{{0, 1, 2}}, {{0, 1, 9}}}, false,
       {0, 0, 2, 4, 2, 0}},
      {"a negative index too", 2, {{{-1, 1, 2}}, {{0, 1, 2}}}, false, {0, 0, 2, 4, 2, 0}},
      {"without triangles every vertex counts", 0, {}, false, {-50, -50, 2, 4, 2, -50}},
      {"only broken triangles leave the box empty", 1, {{{4, 4, 4}}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrObjectHandle m = NewMeshObject(4, c.triangles, nullptr);
    ASSERT_NE(m, nullptr);
    MeshHeader* h = OBJ_Rec<GrMeshObject>(m)->mesh;
    std::memcpy(SL_HandleData(h->points), pts, sizeof(pts));
    if (c.triangles) std::memcpy(SL_HandleData(h->triangles), c.tri, c.triangles * sizeof(MeshTriangle));
    ComputeMeshBounds(m);
    const FloatBounds3D b = OBJ_Bounds(m);
    if (c.empty) {
      EXPECT_TRUE(OBJ_BoundsEmpty(&b));
    } else {
      EXPECT_EQ(b.minX, c.box.minX);
      EXPECT_EQ(b.minY, c.box.minY);
      EXPECT_EQ(b.minZ, c.box.minZ);
      EXPECT_EQ(b.maxX, c.box.maxX);
      EXPECT_EQ(b.maxY, c.box.maxY);
      EXPECT_EQ(b.maxZ, c.box.maxZ);
    }
    OBJ_DisposeList(&m);
  }
  // Counts larger than the blocks are held to the blocks.
  GrObjectHandle m = NewMeshObject(2, 0, nullptr);
  MeshHeader* h = OBJ_Rec<GrMeshObject>(m)->mesh;
  std::memcpy(SL_HandleData(h->points), pts, 2 * sizeof(FloatPoint3D));
  h->pointCount = 1000;
  ComputeMeshBounds(m);
  EXPECT_EQ(OBJ_Bounds(m).maxX, 4);
  // A mesh without points has the empty box.
  GrObjectHandle none = NewMeshObject(0, 0, nullptr);
  OBJ_SetBounds(none, FloatBounds3D{0, 0, 1, 1, 1, 0});
  ComputeMeshBounds(none);
  EXPECT_TRUE(OBJ_BoundsEmpty(OBJ_Bounds(none)));
  OBJ_DisposeList(&m);
  OBJ_DisposeList(&none);
}

// A structure record with both bits 0x1 and 0x100 marks its mesh
// withdrawn; either bit alone does not, nor does a record too short to
// hold the flags, nor another kind of object.
TEST_F(ModelViewTest, MarkedStructuresWithdrawAMesh) {
  struct Case {
    int32_t flags[2];
    int32_t count, size;
    bool marked;
  } cases[] = {{{0x100, 0x1}, 2, int32_t(sizeof(MeshAttachedRecord)), false},
               {{0x100, 0x101}, 2, int32_t(sizeof(MeshAttachedRecord)), true},
               {{0x101, 0}, 1, int32_t(sizeof(Ptr)), false},
               {{0, 0}, 0, int32_t(sizeof(MeshAttachedRecord)), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[1]);
    GrObjectHandle m = NewMeshObject(3, 1, nullptr);
    MeshHeader* h = OBJ_Rec<GrMeshObject>(m)->mesh;
    ASSERT_EQ(OSM_NewPtr(2 * int32_t(sizeof(MeshAttachedRecord)), &h->records), 0);
    std::memset(h->records, 0, 2 * sizeof(MeshAttachedRecord));
    auto* r = static_cast<MeshAttachedRecord*>(h->records);
    r[0].flags = c.flags[0];
    r[1].flags = c.flags[1];
    h->recordCount = c.count;
    h->recordSize = c.size;
    EXPECT_EQ(MeshHasMarkedStructure(m), c.marked);
    OBJ_DisposeList(&m);
  }
  GrObjectHandle line = NewGroupObject();
  EXPECT_FALSE(MeshHasMarkedStructure(line));
  EXPECT_FALSE(MeshHasMarkedStructure(nullptr));
  OBJ_DisposeList(&line);
}
