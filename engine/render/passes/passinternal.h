// passinternal.h: the pieces the main passes and the view-window render
// share, and picking with them (not for callers outside the renderer).
#pragma once

#include "engine/render/passes/renderpasses.h"
#include "platform/tick/ptick.h"

// What the record's device draws: 3-D scenes; the plane and 3-D scenes
// both (then sibling lists take the walk of OpenGL frames).
bool RND_Draws3D(const RenderRecord* rec);
bool RND_DrawsAll(const RenderRecord* rec);
// The object's state from its parent's (the service, else the default).
void RND_ComputeState(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj);
// The record's player runs animations (culling is off then).
bool RND_AnimationsRun(const RenderRecord* rec);
// The colour a frame of the record's document is erased with: the
// document's background, unless the animated state of its root (or of the
// picture's root, its first child) sets one: its colour as it stands
// (marker -1), or a factor laying it over white (a positive marker).
PortRGB RND_EraseColor(const RenderRecord* rec);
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
// How a sibling list is walked. The main passes and the view window order
// and cull their lists by the same steps; they differ only in these rules.
struct RND_SiblingRules {
  bool forward;            // from the first member (depth decides), else from the last
  bool cull;               // the skips below apply (off inside 3-D scenes)
  bool cullByArea;         // members outside the visible area are left out (off
                           // while animations run: they move)
  bool cullModels;         // meshes and 3-D groups are culled by the area too
  bool keep3DGroups;       // 3-D groups are walked (else left out)
  bool dropLinesInOutput;  // line objects are left out of exports and printing
  bool transparentPassModelsOnly;  // the transparent pass walks only models
};
// True when a live member of a sibling list is left out under the rules.
bool RND_SiblingSkipped(const RenderRecord* rec, GrObjectHandle obj, const RND_SiblingRules& rules);
// Calls visit(member) for each live member of the list from `first` that the
// rules keep, in the rules' order; stops at the first non-zero status and
// answers it. A member may unlink itself while visited: the next one is
// taken before.
// A walk given `start` (a member of the list) begins there instead: a draw
// in slices going on from its place.
template <class Visit>
int RND_WalkSiblings(RenderRecord* rec, GrObjectHandle first, const RND_SiblingRules& rules,
                     Visit visit, GrObjectHandle start = nullptr) {
  GrObjectHandle o = start ? start : !first || rules.forward ? first : OBJ_LastInList(first);
  while (o) {
    // Members left out cost little each, but a list may hold a million.
    PTK_Tick();
    const GrObjectHeader* h = OBJ_Header(o);
    GrObjectHandle next = rules.forward ? h->next : h->previous;
    if (OBJ_IsLive(o) && !RND_SiblingSkipped(rec, o, rules)) {
      int status = visit(o);
      if (status != 0) return status;
    }
    o = next;
  }
  return 0;
}
// Whether the place a draw in slices stopped at is still there (every
// handle on its way down live, in the tree as it was).
bool RND_SlicePlaceHolds(const RenderSlice* slice);
// One sibling list's share of a draw in slices (renderrecord.h): its level
// on the slice's path and the member its walk begins at again. Both walks
// (the main passes' and the view window's) stop and go on by these steps.
struct RND_SliceList {
  RenderSlice* slice = nullptr;      // null: the list draws to its end
  RenderSlice* untracked = nullptr;  // the slice, over a list it cannot track
  int32_t level = 0;
  GrObjectHandle start = nullptr;    // the walk's first member (null: the list's)
};
// The list from `first` enters the slice's walk (a null slice: none).
RND_SliceList RND_EnterSliceList(RenderSlice* slice, GrObjectHandle first);
// Before member o is drawn: kRenderSliceStopped when the slice's time is up
// (o is kept as the place the next slice goes on from), else 0.
int RND_SliceBeforeMember(RND_SliceList* list, GrObjectHandle o);
// After member o was drawn: whatever the way down found, the walk draws
// from here on.
void RND_SliceAfterMember(RND_SliceList* list);
void RND_LeaveSliceList(RND_SliceList* list);
// Layer l is the one the walk is in now (a draw in slices keeps it; a layer
// after the one stopped in starts from its own first object).
void RND_SliceEnterLayer(RenderSlice* slice, GrObjectHandle l);
// The walk below a root: drawLayers over the layers from `first`, inside the
// 3-D scene of a 3-D group root (only on devices that draw 3-D scenes; a
// second time for the transparent objects the first met), with the table
// counts cached for the walk.
int RND_DrawTreeLayers(RenderRecord* rec, GrObjectHandle root, GrObjectHandle first,
                       int (*drawLayers)(RenderRecord*, GrObjectHandle));
// The world rectangle the port shows.
FloatBounds RND_PortWorldArea(GPort port);
