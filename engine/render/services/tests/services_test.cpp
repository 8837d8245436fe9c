// Tests of what the renderer installs into the document model: views made
// through the model's UpdateProjection, circle split angles through its
// hook, and the fill list ids it releases.
#include <gtest/gtest.h>

#include "engine/document/model/grhooks.h"
#include "engine/document/records/viewentry.h"
#include "engine/render/services/tests/renderparts.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/port/gport.h"

namespace {

TEST(RendererServices, TheDocumentModelComputesViewsThroughTheRenderer) {
  ObjectHooks saved = *OBJ_GetHooks();
  DocUpdateProjectionProc before = DOC_SetUpdateProjectionProc(nullptr);
  DOC_SetUpdateProjectionProc(before);
  AddRendererForTests();
  ViewEntry v{};
  v.key = 1;
  v.xAngle = 30;
  v.yAngle = 330;
  UpdateProjection(&v, 0);  // the model's entry
  EXPECT_FLOAT_EQ(v.elevation, 35.2644f);
  EXPECT_NEAR(v.xScale, 0.8165, 1e-4);

  double angles[7];
  ViewEntry plain{};
  InitProjectionView(&plain, 2, u"Plane view", 0, 270, false);
  OBJ_GetHooks()->projectedCircleAngles(40, 0, angles, &plain);
  EXPECT_EQ(angles[1], 45);
  EXPECT_EQ(angles[6], 360);
  OBJ_GetHooks()->projectedCircleAngles(35.2644, 120, angles, &v);
  EXPECT_EQ(angles[0], 0);
  EXPECT_EQ(angles[6], 360);
  EXPECT_NE(angles[1], 45);  // split at the axes of the view
  OBJ_SetHooks(&saved);
  DOC_SetUpdateProjectionProc(before);
}

// A changed object loses its list id also outside OpenGL drawing (else the
// next frame would fill it through its old outline). The id is kept in the
// fill's block: an object without one keeps none, and clearing the fill
// lets the id go with the block.
TEST(RendererServices, DisplayListIdsGoOnEveryChange) {
  GrObjectHandle poly = NewObject(3, GROBJ_POLYGON);
  GrObjectHandle line = NewObject(1, GROBJ_POLYLINE);
  EXPECT_EQ(OBJ_FillListSlot(line), nullptr) << "no fill block, no slot";
  ReleaseObjectDisplayLists(line);
  GrObjectHandle rect = NewObject(4, GROBJ_RECTANGLE);
  ASSERT_NE(OBJ_FillForWrite(rect), nullptr);
  EXPECT_EQ(OBJ_FillListSlot(rect), nullptr) << "a rectangle is filled without a list";
  DeleteObject(&rect, nullptr, false);
  ASSERT_NE(OBJ_FillForWrite(poly), nullptr);
  int32_t* slot = OBJ_FillListSlot(poly);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 0) << "a fresh fill block keeps no list";
  *slot = 5;
  ReleaseObjectDisplayLists(poly);  // no context: nothing to delete, id cleared
  EXPECT_EQ(*OBJ_FillListSlot(poly), 0);
  *OBJ_FillListSlot(poly) = 5;
  ObjectHooks saved = *OBJ_GetHooks();
  ObjectHooks counting = saved;
  static int released = 0;
  released = 0;
  counting.releaseDisplayLists = [](GrObjectHandle obj) {
    ++released;
    ReleaseObjectDisplayLists(obj);
  };
  OBJ_SetHooks(&counting);
  OBJ_ClearFill(poly);
  OBJ_SetHooks(&saved);
  EXPECT_EQ(released, 1) << "the list goes before its block";
  EXPECT_EQ(OBJ_FillListSlot(poly), nullptr);
  DeleteObject(&poly, nullptr, false);
  DeleteObject(&line, nullptr, false);
}

}  // namespace
