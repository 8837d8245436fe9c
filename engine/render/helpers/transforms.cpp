// transforms.cpp: state transforms pushed onto the device, object matrices
// in a scene and the document's model rotation.
#include "engine/render/helpers/renderhelpers.h"

namespace {
// Puts transforms onto a render device as groups and takes them off again, through three
// independent push and pop pairs. The path pair works on the record's device, the state pair on
// the current device, and the object pair also rewrites the record's viewMatrix and the current
// matrix. A push that took effect needs its matching pop. The document's model rotation opens no
// group; it changes the view matrix itself.
int32_t gNesting = 0;
RenderDevice* gPushedOn = nullptr;  // the device the outermost push went to
}  // namespace

int32_t RND_StateTransformNesting() { return gNesting; }

namespace {
int32_t gPathPushes = 0;
}  // namespace

// False means that no group was opened, so the caller must not pop. Devices that draw 3D are
// refused.
bool RND_PushPathTransform(RenderRecord* rec, const RenderObjectState* s) {
  if (!s->transform2D || !rec->device || (rec->device->draws & kDeviceDraws3D)) return false;
  DeviceGroup g;
  g.kind = GroupKind::kTransform;
  MTX_From3To4(&g.matrix, &s->transform2DMatrix);
  rec->device->beginGroup(rec->device, &g);
  ++gPathPushes;
  return true;
}

void RND_PopPathTransform(RenderRecord* rec) {
  QOR_ASSERT(gPathPushes > 0);
  --gPathPushes;
  rec->device->endGroup(rec->device);
}

bool RND_PathTransformPushed() { return gPathPushes > 0; }

bool PushStateTransform() {
  const RenderObjectState* s = RND_CurrentState();
  DeviceGroup g;
  g.kind = GroupKind::kTransform;
  // The 2D matrix applies first and the current matrix after it; a 3D transform goes out as it
  // stands.
  if (s->transform2D) {
    Matrix4 current, t;
    MTX_GetCurrent4(&current);
    MTX_From3To4(&t, &s->transform2DMatrix);
    MTX_Multiply4(&current, &g.matrix, &t);
  } else if (s->transformInUse) {
    g.matrix = s->transform3D;
  } else {
    return false;
  }
  // Inner pushes are only counted, and their matrix does not reach the device. The result is true
  // even without a current device, so the pop is still due.
  if (gNesting++ == 0) {
    // Remembered so that the group ends on the device it began on, even if the current device
    // changes in between.
    gPushedOn = RDV_Current();
    if (gPushedOn) gPushedOn->beginGroup(gPushedOn, &g);
  }
  return true;
}

void PopStateTransform() {
  if (gNesting <= 0) return;
  if (--gNesting == 0 && gPushedOn) {
    gPushedOn->endGroup(gPushedOn);
    gPushedOn = nullptr;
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
  // The transform is now part of viewMatrix; resetting it here keeps it from being applied twice.
  MTX_Identity4(&state->transform3D);
  state->transformInUse = 0;
  DeviceGroup g;
  g.kind = GroupKind::kTransform;
  g.matrix = rec->viewMatrix;
  rec->device->beginGroup(rec->device, &g);
  MTX_SetCurrent4(&rec->viewMatrix);
}

void PopObjectMatrix(ObjectMatrixSave* save, RenderObjectState* state, RenderRecord* rec) {
  if (!save->pushed) return;
  rec->viewMatrix = save->view;
  state->transform3D = save->state;
  state->transformInUse = 1;
  rec->device->endGroup(rec->device);
  MTX_SetCurrent4(&rec->viewMatrix);
  // Makes a second pop with the same save do nothing.
  save->pushed = false;
}

bool ApplyDocModelRotation(DocumentRecord* doc, Matrix4* view, Matrix4* inverse,
                           Matrix4* rotation) {
  if (!doc || !doc->view3DState) return false;
  float hw = 0, hh = 0;
  RND_GetSceneHalfSize(&hw, &hh);
  const FloatBounds3D& box = doc->prefs.window.extent;
  // The box centre is taken relative to half the scene size: an extent of 0 to 200 with hw 50
  // gives cx 50.
  double cx = (box.minX + box.maxX) / 2.0 - hw;
  double cy = (box.minY + box.maxY) / 2.0 - hh;
  double cz = (box.minZ + box.maxZ) / 2.0;
  Matrix4 m;
  MTX_Identity4(&m);
  MTX_Translate4(-cx, -cy, -cz, &m);
  Matrix4 r;
  MTX_Multiply4(&doc->rotation3D, &r, &m);  // rotation applies after the move
  // Moving back after the turn keeps the centre of the box in place.
  MTX_Translate4(cx, cy, cz, &r);
  Matrix4 combined;
  MTX_Multiply4(view, &combined, &r);  // the model turns first, then the view
  *view = combined;
  if (inverse) {
    Matrix4 inv;
    // A view that cannot be inverted leaves *inverse as the caller had it.
    if (MTX_Invert4(view, &inv)) *inverse = inv;
  }
  if (rotation) *rotation = r;
  MTX_SetCurrent4(view);
  return true;
}
