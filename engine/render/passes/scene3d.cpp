// scene3d.cpp: the set-up and end of a 3-D scene: its projection, view,
// light and shading, worked out here and handed to the device as a group.
#include <algorithm>

#include "engine/document/records/viewentry.h"
#include "engine/geometry/views/projection.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/geometry/georects.h"

extern float gSceneHalfWidth, gSceneHalfHeight;

int Begin3DScene(RenderRecord* rec, GrObjectHandle group) {
  int32_t shading = 2, viewCode = kViewCodeDefault;
  float hw = 0, hh = 0, distance = 0;
  const RenderServices* sv = RND_GetServices();
  if (!(sv->modelViewSettings &&
        sv->modelViewSettings(group, &shading, &hw, &hh, &distance, &viewCode))) {
    shading = 2;
    hw = hh = distance = 0;
    viewCode = kViewCodeDefault;
  }
  if ((rec->modeFlags & kRenderFlatShading) && shading == 3) shading = 2;

  RND_SetVisibleArea(&rec->visibleArea);
  gSceneHalfWidth = hw;
  gSceneHalfHeight = hh;

  double d = distance;
  Matrix4 view;
  ViewEntry docView;
  const bool hasView =
      rec->doc && CopyProjectionView(rec->doc->viewTable, &docView, rec->doc->currentView);
  GetDocViewMatrix(&view, hasView ? &docView : nullptr, viewCode, &d);
  rec->viewMatrix = view;
  rec->viewCode = viewCode;

  DeviceGroup scene;
  scene.kind = GroupKind::kScene;
  scene.shading = shading;
  FloatBounds3D box = OBJ_Bounds(group);
  MTX_TransformBounds3(&box, &view);
  scene.area = rec->visibleArea;
  GEO_OffsetBounds(&scene.area, -hw, -hh);
  scene.depthMax = std::max(rec->sceneDepthMax, box.maxZ);
  scene.depthMin = std::min(rec->sceneDepthMin, box.minZ);
  if (viewCode == kViewCodeDistance) {
    ClampDistanceDepth(&scene.depthMax, &scene.depthMin, static_cast<float>(d));
  } else if (scene.depthMax - scene.depthMin < 0.0001f) {
    scene.depthMax += 0.0001f;
    scene.depthMin -= 0.0001f;
  }
  scene.matrix = rec->viewMatrix;
  MTX_SetCurrent4(&rec->viewMatrix);

  Matrix4 inverse;
  if (!MTX_Invert4(&rec->viewMatrix, &inverse)) MTX_Identity4(&inverse);
  // The light comes along z of the view, taken back into the model.
  scene.light = FloatPoint3D{static_cast<float>(inverse.m[8]), static_cast<float>(inverse.m[9]),
                             static_cast<float>(inverse.m[10])};
  Matrix4 rotation;
  if (rec->doc && rec->doc->view3DState &&
      ApplyDocModelRotation(rec->doc, &rec->viewMatrix, nullptr, &rotation))
    scene.rotation = &rotation;
  rec->device->beginGroup(rec->device, &scene);
  rec->lastColorKey = -1;
  return 0;
}

void End3DScene(RenderRecord* rec) {
  // A draw in slices that stopped inside the scene goes on over this
  // frame's depth in its next slice.
  rec->device->keepDepth = rec->slice && rec->slice->stopping;
  rec->device->endGroup(rec->device);
  rec->device->keepDepth = false;
}
