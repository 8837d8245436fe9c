// Tests of what the renderer installs into the document model: views made
// through the model's UpdateProjection, circle split angles through its
// hook, and the fill list ids it releases.
#include <gtest/gtest.h>

#include "engine/document/grhooks.h"
#include "engine/document/viewentry.h"
#include "engine/render/services/renderservices.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/port/gport.h"

namespace {

TEST(RendererServices, TheDocumentModelComputesViewsThroughTheRenderer) {
  ObjectHooks saved = *OBJ_GetHooks();
  DocUpdateProjectionProc before = DOC_SetUpdateProjectionProc(nullptr);
  DOC_SetUpdateProjectionProc(before);
  InstallRendererServices();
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
// next frame would fill it through its old outline); paths of one segment
// never have one.
TEST(RendererServices, DisplayListIdsGoOnEveryChange) {
  GrObjectHandle poly = NewObject(3, GROBJ_POLYGON);
  GrObjectHandle line = NewObject(1, GROBJ_POLYLINE);
  OBJ_Rec<GrPathObject>(poly)->draw.pointCount = 3;
  OBJ_Rec<GrPathObject>(line)->draw.pointCount = 1;
  OBJ_Rec<GrPathObject>(poly)->fillListId = 5;
  OBJ_Rec<GrPathObject>(line)->fillListId = 6;
  ReleaseObjectDisplayLists(poly);  // no context: nothing to delete, id cleared
  EXPECT_EQ(OBJ_Rec<GrPathObject>(poly)->fillListId, 0);
  OBJ_Rec<GrPathObject>(poly)->fillListId = 5;
  ReleaseObjectDisplayLists(poly);
  ReleaseObjectDisplayLists(line);  // one segment: never cached
  EXPECT_EQ(OBJ_Rec<GrPathObject>(poly)->fillListId, 0);
  EXPECT_EQ(OBJ_Rec<GrPathObject>(line)->fillListId, 6);
  DeleteObject(&poly, nullptr, false);
  DeleteObject(&line, nullptr, false);
}

}  // namespace
