// The document model's model views measured and saved through the
// renderer's own view matrices and projection views.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/modelview.h"
#include "engine/geometry/views/modelviewservices.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// SetUp counts the handles in use and TearDown expects the same number, so a test must free every
// group and view table it makes. The services are set for each test and taken away after it.
class ModelViewServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
  }
  void SetUp() override {
    MVS_SetViewServices(GEO_ModelViewServices());
    handles_ = SL_CountHandlesInUse();
  }
  void TearDown() override {
    MVS_SetViewServices(nullptr);
    EXPECT_EQ(SL_CountHandlesInUse(), handles_);
  }
  int32_t handles_ = 0;
};

// The caller frees the group with OBJ_DisposeList. The view state has to be attached before
// MVS_State can reach it; the offsets 100 and 50 show up in the measured bounds.
GrObjectHandle ModelGroup(int16_t viewCode) {
  GrObjectHandle g = NewGroupObject();
  OBJ_Header(g)->type = GROBJ_3DGROUP;
  EXPECT_EQ(AttachModelViewState(g, 1), 0);
  ModelViewState* s = MVS_State(OBJ_ModelState(g));
  s->viewCode = viewCode;
  s->offsetX = 100;
  s->offsetY = 50;
  OBJ_SetBounds(g, FloatBounds3D{0, 0, 5, 10, 4, 0});  // x 0..10, y 0..5, z 0..4
  return g;
}

TEST_F(ModelViewServicesTest, SideViewTurnsTheModelsDepthIntoTheDrawing) {
  GrObjectHandle g = ModelGroup(kViewCodeSide);
  FloatBounds3D b;
  // The side view looks along x: z runs against the drawing's x.
  ASSERT_TRUE(GetModelBounds(&b, g));
  // The depth 0..4 runs back from the offset, 100 - 4 = 96 up to 100, while y stays upright: 50 +
  // 0 to 50 + 5.
  EXPECT_NEAR(b.minX, 96, 1e-4);
  EXPECT_NEAR(b.maxX, 100, 1e-4);
  EXPECT_NEAR(b.minY, 50, 1e-4);
  EXPECT_NEAR(b.maxY, 55, 1e-4);
  // The default view code draws the model as it stands.
  MVS_State(OBJ_ModelState(g))->viewCode = kViewCodeDefault;
  ASSERT_TRUE(GetModelBounds(&b, g));
  EXPECT_NEAR(b.minX, 100, 1e-4);
  EXPECT_NEAR(b.maxX, 110, 1e-4);
  // A code outside the standard ones is not measured.
  MVS_State(OBJ_ModelState(g))->viewCode = 42;
  // ModelViewMatrix turns down codes outside 900..910, and the measurement fails with it.
  EXPECT_FALSE(GetModelBounds(&b, g));
  OBJ_DisposeList(&g);
}

TEST_F(ModelViewServicesTest, SavedProjectionViewComesBackWithTheSameProjection) {
  // A copy is needed because SetCurrentProjectionView replaces the current view below; the copy is
  // put back at the end so that later tests find the view unchanged.
  const ViewEntry saved = *GetCurrentProjectionView();
  ViewEntry cabinet{};
  InitProjectionView(&cabinet, 5, u"Cabinet", 30, 20, GetProjectionTrueLength());
  SetCurrentProjectionView(&cabinet);

  GrObjectHandle g = ModelGroup(kViewCodeCurrent);
  Handle state = OBJ_ModelState(g);
  ASSERT_EQ(StoreModelProjectionView(state), 0);
  DocumentRecord doc{};
  ASSERT_EQ(RestoreModelProjectionView(state, &doc), 0);
  ASSERT_EQ(CountProjectionViews(doc.viewTable), 1);
  const ViewEntry* v = GetProjectionView(doc.viewTable, 0);
  ASSERT_NE(v, nullptr);
  // The key is not carried over: 5 went in, 1 comes out.
  EXPECT_EQ(v->key, 1);
  EXPECT_FLOAT_EQ(v->xAngle, cabinet.xAngle);
  EXPECT_FLOAT_EQ(v->yAngle, cabinet.yAngle);
  EXPECT_FLOAT_EQ(v->elevation, cabinet.elevation);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(v->projection.m[i], cabinet.projection.m[i], 1e-9) << i;

  // The model is measured through that view.
  FloatBounds3D b;
  ASSERT_TRUE(GetModelBounds(&b, g));
  Matrix4 m;
  GetStandardViewMatrix(nullptr, &m, kViewCodeCurrent);
  FloatPoint3D corner{10, 0, 0}, seen{};
  MTX_TransformPoint4(&corner, &seen, &m);
  // One corner of the model's box, seen through the same matrix and moved by offsetX, must not lie
  // beyond the measured right edge; 1e-3 allows for float rounding.
  EXPECT_GE(b.maxX + 1e-3, seen.x + 100);
  DisposeViewTable(&doc.viewTable);
  SetCurrentProjectionView(&saved);
  OBJ_DisposeList(&g);
}

}  // namespace
