// passinternal.h: the pieces the main passes and the view-window render
// share (not for callers outside the passes).
#pragma once

#include "engine/render/passes/renderpasses.h"

// The object's state from its parent's (the service, else the default).
void RND_ComputeState(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj);
// The record's player runs animations (culling is off then).
bool RND_AnimationsRun(const RenderRecord* rec);
bool RND_OverlapsVisibleArea(GrObjectHandle obj);
bool RND_IsRedliningLayer(GrObjectHandle layer);
// Makes the port's OpenGL context current, creating it when needed; the
// port stays current until RND_EndGLFrame.
int RND_BeginGLFrame(GPort port);
void RND_EndGLFrame(GPort port);
FloatBounds RND_PortWorldArea(GPort port);
void RND_BeginWorldOverlay(const FloatBounds* area);
void RND_EndWorldOverlay();
