// passinternal.h: the pieces the main passes and the view-window render
// share (not for callers outside the passes).
#pragma once

#include "engine/render/passes/renderpasses.h"

// What the record's device draws: 3-D scenes; the plane and 3-D scenes
// both (then sibling lists take the walk of OpenGL frames).
bool RND_Draws3D(const RenderRecord* rec);
bool RND_DrawsAll(const RenderRecord* rec);
// The object's state from its parent's (the service, else the default).
void RND_ComputeState(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj);
// The record's player runs animations (culling is off then).
bool RND_AnimationsRun(const RenderRecord* rec);
bool RND_OverlapsVisibleArea(GrObjectHandle obj);
bool RND_IsRedliningLayer(GrObjectHandle layer);
// Draws through draw() (returning a status), then once more for the
// transparent objects that the first pass met and left for after the opaque
// ones.
template <class Draw>
int RND_DrawWithTransparentPass(RenderRecord* rec, Draw draw) {
  int status = draw();
  if (status == 0 && (rec->modeFlags & kRenderTransparentMet)) {
    rec->modeFlags = (rec->modeFlags & ~kRenderTransparentMet) | kRenderTransparentPass;
    status = draw();
    rec->modeFlags &= ~kRenderTransparentPass;
  }
  return status;
}
// The walk below a root: drawLayers over the layers from `first`, inside the
// 3-D scene of a 3-D group root (only on devices that draw 3-D scenes; a
// second time for the transparent objects the first met), with the table
// counts cached for the walk.
int RND_DrawTreeLayers(RenderRecord* rec, GrObjectHandle root, GrObjectHandle first,
                       int (*drawLayers)(RenderRecord*, GrObjectHandle));
// The world rectangle the port shows.
FloatBounds RND_PortWorldArea(GPort port);
