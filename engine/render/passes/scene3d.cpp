// scene3d.cpp: the set-up and end of a 3-D scene inside an OpenGL pass.
#include <GL/gl.h>

#include <algorithm>

#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/geometry/views/projection.h"
#include "qor_common/gdi/geometry/georects.h"
#include "engine/render/helpers/rndogl.h"

extern float gSceneHalfWidth, gSceneHalfHeight;

namespace {

const ViewEntry* DocumentView(const DocumentRecord* doc) {
  if (!doc || !doc->viewTable) return nullptr;
  int32_t n = SL_GetHandleSize(doc->viewTable) / int32_t(sizeof(ViewEntry));
  for (int32_t i = 0; i < n; ++i)
    if (GetProjectionView(doc->viewTable, i)->key == doc->currentView)
      return GetProjectionView(doc->viewTable, i);
  return GetProjectionView(doc->viewTable, 0);
}

}  // namespace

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
  SetPolygonModeForShading(shading);

  double d = distance;
  Matrix4 view;
  GetDocViewMatrix(&view, DocumentView(rec->doc), viewCode, &d);
  rec->viewMatrix = view;
  rec->viewCode = viewCode;

  FloatBounds3D box = OBJ_Header(group)->bounds;
  MTX_TransformBounds3(&box, &view);
  FloatBounds area = rec->visibleArea;
  GEO_OffsetBounds(&area, -hw, -hh);
  float depthMax = std::max(rec->sceneDepthMax, box.maxZ);
  float depthMin = std::min(rec->sceneDepthMin, box.minZ);
  if (viewCode == kViewCodeDistance) {
    ClampDistanceDepth(&depthMax, &depthMin, static_cast<float>(d));
  } else if (depthMax - depthMin < 0.0001f) {
    depthMax += 0.0001f;
    depthMin -= 0.0001f;
  }
  // Off-screen frames stand the right way up here (their rows are turned
  // when the frame is finished), so a bitmap target needs no swap of y.
  bool level = OSG_GetGLDrawingLevel() > 0;
  glMatrixMode(GL_PROJECTION);
  if (level) glPushMatrix();
  // ogl_LoadViewMatrix turns z around, so the depth range runs from the
  // smallest model z (nearest) to the largest.
  ogl_SetOrtho(&area, depthMin, depthMax);
  if (level) {
    ogl_EnableLighting(true);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
  }
  glEnable(GL_DEPTH_TEST);

  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  ogl_LoadViewMatrix(&rec->viewMatrix);
  MTX_SetCurrent4(&rec->viewMatrix);

  Matrix4 inverse;
  if (!MTX_Invert4(&rec->viewMatrix, &inverse)) MTX_Identity4(&inverse);
  // The light comes along z of the view, taken back into the model.
  FloatPoint3D light{0, 0, 1};
  FloatPoint3D dir{static_cast<float>(light.z * inverse.m[8]),
                   static_cast<float>(light.z * inverse.m[9]),
                   static_cast<float>(light.z * inverse.m[10])};
  ogl_SetLightDirection(&dir);

  if (shading >= 2) {
    glShadeModel(shading == 3 ? GL_SMOOTH : GL_FLAT);
    ogl_EnableLighting(true);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  } else {
    glShadeModel(GL_FLAT);
    ogl_EnableLighting(false);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glNormal3f(0, 0, 1);
  }
  if (rec->doc && rec->doc->view3DState)
    ApplyDocModelRotation(rec->doc, &rec->viewMatrix, nullptr, true);
  rec->lastColorKey = -1;
  return 0;
}

void End3DScene(RenderRecord* rec) {
  (void)rec;
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glClear(GL_DEPTH_BUFFER_BIT);
  if (OSG_GetGLDrawingLevel() > 0) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    ogl_EnableLighting(false);
    glNormal3f(0, 0, 1);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
  }
  ogl_ResetLightDirection();
}
