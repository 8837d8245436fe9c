// transforms.cpp: state transforms pushed onto OpenGL, object matrices in a
// scene and the document's model rotation.
#include <GL/gl.h>

#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/helpers/rndogl.h"

namespace {
int32_t gNesting = 0;
}

int32_t RND_StateTransformNesting() { return gNesting; }

bool PushStateTransform() {
  const RenderObjectState* s = RND_CurrentState();
  Matrix4 m;
  if (s->transform2D) {
    Matrix4 current, t;
    MTX_GetCurrent4(&current);
    MTX_From3To4(&t, &s->transform2DMatrix);
    MTX_Multiply4(&current, &m, &t);
  } else if (s->transformInUse) {
    m = s->transform3D;
  } else {
    return false;
  }
  if (gNesting++ == 0) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    ogl_LoadViewMatrix(&m);
  }
  return true;
}

void PopStateTransform() {
  if (gNesting <= 0) return;
  if (--gNesting == 0) {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  }
}

void PushObjectMatrix(RenderRecord* rec, RenderObjectState* state, ObjectMatrixSave* save) {
  save->pushed = false;
  if (!state->transformInUse) return;
  save->view = rec->viewMatrix;
  save->state = state->transform3D;
  save->pushed = true;
  Matrix4 view;
  MTX_Multiply4(&rec->viewMatrix, &view, &state->transform3D);
  rec->viewMatrix = view;
  MTX_Identity4(&state->transform3D);
  state->transformInUse = 0;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  ogl_LoadViewMatrix(&rec->viewMatrix);
  MTX_SetCurrent4(&rec->viewMatrix);
}

void PopObjectMatrix(ObjectMatrixSave* save, RenderObjectState* state, RenderRecord* rec) {
  if (!save->pushed) return;
  rec->viewMatrix = save->view;
  state->transform3D = save->state;
  state->transformInUse = 1;
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  MTX_SetCurrent4(&rec->viewMatrix);
  save->pushed = false;
}

void ApplyDocModelRotation(DocumentRecord* doc, Matrix4* view, Matrix4* inverse, bool load) {
  if (!doc || !doc->view3DState) return;
  float hw = 0, hh = 0;
  RND_GetSceneHalfSize(&hw, &hh);
  const FloatBounds3D& box = doc->prefs.window.extent;
  double cx = (box.minX + box.maxX) / 2.0 - hw;
  double cy = (box.minY + box.maxY) / 2.0 - hh;
  double cz = (box.minZ + box.maxZ) / 2.0;
  Matrix4 m;
  MTX_Identity4(&m);
  MTX_Translate4(-cx, -cy, -cz, &m);
  Matrix4 r;
  MTX_Multiply4(&doc->rotation3D, &r, &m);  // rotation applies after the move
  MTX_Translate4(cx, cy, cz, &r);
  Matrix4 combined;
  MTX_Multiply4(view, &combined, &r);  // the model turns first, then the view
  *view = combined;
  if (inverse) {
    Matrix4 inv;
    if (MTX_Invert4(view, &inv)) *inverse = inv;
  }
  if (load) {
    glMatrixMode(GL_MODELVIEW);
    ogl_MultMatrix(&r);
  }
  MTX_SetCurrent4(view);
}
