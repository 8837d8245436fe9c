// renderglobals.cpp: the drawing switches, the current drawing state, and the
// painter and service tables with their defaults.
#include "engine/document/model/grhooks.h"
#include "engine/render/record/renderrecord.h"

// Keeps the process-wide state that the render walk, its painters and picking share. The setters
// for current state and drawing number hand back the previous value, so that nested scopes can
// restore it in reverse order. The painter and service tables are swapped whole, by copy.
uint32_t DrawModeFlags = 0;
bool SmoothingEnabled = false;
bool MultisampleEnabled = false;
uint8_t GLMeshFeatures[3] = {0, 0, 0};

void RND_LoadMeshFeatures() {
  static bool loaded = false;
  if (loaded) return;
  // Set before the query, so the first answer stands for the whole process.
  loaded = true;
  GLMeshFeatures[1] = RDV_BufferObjectsLoaded() ? 1 : 0;
  // Packed normals cut a buffer from 24 to 18 bytes a vertex.
  GLMeshFeatures[2] = GLMeshFeatures[1];
}
bool LayerColorEnabled = true;
PortRGB RenderLayerColor = {0, 0, 0};

namespace {

RenderObjectState gOwnState;  // current outside any object's drawing
RenderObjectState* gCurrentState = &gOwnState;
uint64_t gObjectDrawing = 0;   // the drawing in progress (0: none)
uint64_t gDrawingsGiven = 0;   // the last number given
FloatBounds gVisibleArea = {-1e30f, -1e30f, 1e30f, 1e30f};
RenderPainters gPainters = {};
RenderServices gServices = {};

}  // namespace

// Picking overwrites these briefly to turn the model, then puts them back.
float gSceneHalfWidth = 0, gSceneHalfHeight = 0;  // set by Begin3DScene

// Zeroing gives every override marker 0, no override; the lines after it set the fields whose
// neutral value is not zero.
void RND_ResetState(RenderObjectState* s) {
  *s = RenderObjectState{};
  MTX_Identity4(&s->transform3D);
  s->transform2DMatrix = kIdentityMatrix3;
  s->visibility = -1;
}

RenderObjectState* RND_CurrentState() { return gCurrentState; }

// Only the pointer is kept, so the state must outlive its time as the current one.
RenderObjectState* RND_SetCurrentState(RenderObjectState* state) {
  RenderObjectState* outer = gCurrentState;
  gCurrentState = state ? state : &gOwnState;
  return outer;
}

uint64_t RND_ObjectDrawing() { return gObjectDrawing; }

uint64_t RND_SetObjectDrawing(uint64_t drawing) {
  const uint64_t outer = gObjectDrawing;
  gObjectDrawing = drawing;
  return outer;
}

// Increments first, so the first number is 1 and 0 stays free for "none".
uint64_t RND_NewObjectDrawing() { return ++gDrawingsGiven; }

FloatBounds RND_GetVisibleArea() { return gVisibleArea; }
void RND_SetVisibleArea(const FloatBounds* area) {
  if (area) gVisibleArea = *area;
}
void RND_GetSceneHalfSize(float* halfWidth, float* halfHeight) {
  *halfWidth = gSceneHalfWidth;
  *halfHeight = gSceneHalfHeight;
}

// Replaced in place: a pointer from RND_GetPainters stays valid and sees the new table.
RenderPainters RND_SetPainters(const RenderPainters* painters) {
  RenderPainters previous = gPainters;
  gPainters = painters ? *painters : RenderPainters{};
  return previous;
}
const RenderPainters* RND_GetPainters() { return &gPainters; }

RenderServices RND_SetServices(const RenderServices* services) {
  RenderServices previous = gServices;
  gServices = services ? *services : RenderServices{};
  return previous;
}
const RenderServices* RND_GetServices() { return &gServices; }
