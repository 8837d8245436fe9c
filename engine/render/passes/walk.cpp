// walk.cpp: the tree walk: layers, sibling lists, single objects and the
// dispatch to the painters.
#include <algorithm>
#include <cmath>

#include "engine/document/model/doctables.h"
#include "engine/document/model/grhooks.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/passes/passinternal.h"
#include "platform/tick/ptick.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/strings/ostext.h"

namespace {

// 3-D groups are left out on purpose: they need a scene around their children, so callers test for
// them separately.
bool IsGroupLike(int type) {
  return type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_CALLOUT;
}

}  // namespace

bool RND_Draws3D(const RenderRecord* rec) {
  return rec->device && (rec->device->draws & kDeviceDraws3D);
}

bool RND_DrawsAll(const RenderRecord* rec) {
  return rec->device && (rec->device->draws & kDeviceDraws2D) &&
         (rec->device->draws & kDeviceDraws3D);
}

// When the service is set it decides the whole state. The fallback never looks at obj: a child
// takes over its parent's state, and an object without a parent starts from the reset one.
void RND_ComputeState(const RenderObjectState* parent, RenderObjectState* out, GrObjectHandle obj) {
  const RenderServices* sv = RND_GetServices();
  if (sv->computeState) {
    sv->computeState(parent, out, obj);
    return;
  }
  if (parent) {
    *out = *parent;
    // DrawPlainObject sets this flag on a highlighted group and hands the same state down as
    // parent, so without the clearing every descendant would be highlighted too.
    out->flags &= ~kStateHighlighted;
  } else {
    RND_ResetState(out);
  }
}

// The document's background holds unless the state of the root, refined by the first drawing
// object, sets its own. A backgroundSet of -1 takes the state's colour as it is, a positive value
// is passed on as the tint, and 0 leaves the document's colour.
PortRGB RND_EraseColor(const RenderRecord* rec) {
  PortRGB color = RND_BackgroundColor(rec->doc);
  GrObjectHandle root = rec->doc ? rec->doc->objects.root : nullptr;
  if (!root) return color;
  RenderObjectState state, picture;
  RND_ComputeState(nullptr, &state, root);
  if (GrObjectHandle first = rec->doc->objects.drawing) {
    // Computed into a second state because the first is still being read as the parent.
    RND_ComputeState(&state, &picture, first);
    state = picture;
  }
  if (state.backgroundSet == -1) return state.backgroundColor;
  if (state.backgroundSet > 0) return RND_TintColor(state.backgroundColor, state.backgroundSet);
  return color;
}

// Any nonzero player flag counts. The walks then stop culling by area, since that test reads an
// object's stored bounds before applyAnimations has changed its state.
bool RND_AnimationsRun(const RenderRecord* rec) {
  const RenderServices* sv = RND_GetServices();
  return rec->animationPlayer && sv->playerFlags && sv->playerFlags(rec->animationPlayer) != 0;
}

// Depth is ignored: only the x and y extent is compared. The area is the global one, not
// rec->visibleArea, so code that narrows the view for a subtree has to set both, as
// DrawViewportObject does.
bool RND_OverlapsVisibleArea(GrObjectHandle obj) {
  const FloatBounds3D b = OBJ_Bounds(obj);
  FloatBounds flat{b.minY, b.minX, b.maxY, b.maxX};
  FloatBounds area = RND_GetVisibleArea();
  return GEO_BoundsOverlap(&flat, &area);
}

bool RND_IsRedliningLayer(GrObjectHandle layer) {
  return STR_CompareNW(OBJ_Rec<GrLayerObject>(layer)->name, kRedliningLayerName,
                       kLayerNameChars) == 0;
}

namespace {

// A service answers alone if there is one. Otherwise the order of the tests matters: with both
// kDrawPrintOutput and kDrawPrinting set the redlining shows, with kDrawPrinting alone it is
// hidden.
bool RedliningVisible(RenderRecord* rec) {
  const RenderServices* sv = RND_GetServices();
  if (sv->redliningVisible) return sv->redliningVisible(rec);
  if (DrawModeFlags & kDrawPrintOutput) return true;
  if ((DrawModeFlags & kDrawPrinting) || (rec->modeFlags & kRenderExport)) return false;
  return !(rec->doc && rec->doc->redliningHidden);
}

// Walks the children of obj, or the scene of a 3-D group with its
// transparent second pass, with the selection-pass flag as given.
int WalkChildren(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* state,
                 bool glForm);

}  // namespace

// With cull off nothing is skipped, not even a 3-D group that keep3DGroups would refuse. With it
// on, one matching rule is enough to skip the object and its whole subtree.
bool RND_SiblingSkipped(const RenderRecord* rec, GrObjectHandle obj, const RND_SiblingRules& rules) {
  if (!rules.cull) return false;
  int type = OBJ_Type(obj);
  bool model = type == GROBJ_MESH || type == GROBJ_3DGROUP;
  if (type == GROBJ_3DGROUP && !rules.keep3DGroups) return true;
  // With cullModels off, a mesh or 3-D group outside the area still passes this test, while a line
  // or plain group at the same place is skipped.
  if (rules.cullByArea && (rules.cullModels || !model) && !RND_OverlapsVisibleArea(obj)) return true;
  if (rules.dropLinesInOutput && type == GROBJ_LINE &&
      ((rec->modeFlags & kRenderExport) || (rec->drawingMode & kDrawPrinting)))
    return true;
  return rules.transparentPassModelsOnly && (rec->modeFlags & kRenderTransparentPass) && !model;
}

namespace {

// Whether a walk of the list starting at `first` keeps its place in the
// slice: the list is the children of the object the walk one level up is
// drawing now (of the layer, at the top), and no walk around it is one
// that does not.
bool SliceTracksList(const RenderSlice& slice, GrObjectHandle first) {
  // One untracked walk further up makes every list below it untracked as well, because the path
  // would have a gap there.
  if (slice.untracked > 0) return false;
  if (!first) return true;  // nothing to walk
  const int32_t level = slice.depth;
  if (level > kRenderSliceDepth) return false;
  // At depth 0 the owner must be the current layer; at depth 2 it must be path[1], the member that
  // the level 1 walk recorded before drawing it. A list reached some other way has a different
  // parent and is refused.
  const GrObjectHandle owner = level == 0 ? slice.layer : slice.path[level - 1];
  return owner && Handle(OBJ_Header(first)->parent) == owner;
}

// The main passes' walk: through the device context the plane from its last
// member, culled, and 3-D groups left to the OpenGL form; the OpenGL form
// walks forward inside scenes, unculled, and culled like the plane outside.
int SiblingsWalk(RenderRecord* rec, GrObjectHandle first, const RenderObjectState* parent,
                 bool glForm) {
  bool inScene = RND_Draws3D(rec) && rec->sceneNesting > 0;
  RND_SiblingRules rules{};
  rules.forward = glForm && inScene;
  // The plane form has keep3DGroups off, so culling under a device that draws 3-D would drop the
  // very groups that DrawOneObject goes down to find. Such a walk is therefore not culled at all.
  rules.cull = glForm ? !inScene : !RND_Draws3D(rec);
  rules.cullByArea = !RND_AnimationsRun(rec);
  rules.cullModels = !glForm;
  rules.keep3DGroups = glForm;
  rules.dropLinesInOutput = true;
  rules.transparentPassModelsOnly = glForm;
  // A draw in slices stops and goes on only in the plane's walk, where each
  // object is drawn on its own over what the ones before it left, and only
  // in the document's own lists (renderrecord.h).
  RND_SliceList list = RND_EnterSliceList(!glForm && rec->sceneNesting == 0 ? rec->slice : nullptr, first);
  const int status = RND_WalkSiblings(rec, first, rules, [&](GrObjectHandle o) {
    if (const int stop = RND_SliceBeforeMember(&list, o)) return stop;
    int status = 0;
    // In the selection pass there are three cases: a selected object is drawn with its whole
    // subtree, one with only selected descendants is passed through without being drawn, and any
    // other is left out with status 0.
    if (!(rec->modeFlags & kRenderSelectionPass)) {
      status = DrawOneObject(rec, o, parent);
    } else if (int32_t sel = OBJ_Selection(o); sel & 7) {
      // Off while the object is drawn, so that its unselected children are drawn too, and on again
      // afterwards because the next sibling has to be tested.
      rec->modeFlags &= ~kRenderSelectionPass;
      status = DrawOneObject(rec, o, parent);
      rec->modeFlags |= kRenderSelectionPass;
    } else if (sel & kSelChildren) {
      RenderObjectState state;
      // The object itself is not painted, but its children still need its state to inherit from.
      RND_ComputeState(parent, &state, o);
      status = WalkChildren(rec, o, &state, glForm);
    }
    RND_SliceAfterMember(&list);
    return status;
  }, list.start);
  RND_LeaveSliceList(&list);
  return status;
}

int WalkScene(RenderRecord* rec, GrObjectHandle group, RenderObjectState* state) {
  // The nesting count is what makes the walks below choose the scene rules. It goes down again
  // even when Begin3DScene fails; the matrix and the scene are undone only if they were set up, in
  // reverse order.
  ++rec->sceneNesting;
  int status = Begin3DScene(rec, group);
  if (status == 0) {
    ObjectMatrixSave save;
    PushObjectMatrix(rec, state, &save);
    GrObjectHandle first = OBJ_FirstChild(group);
    status = RND_DrawWithTransparentPass(
        rec, [&] { return DrawObjectSiblingsGL(rec, first, state); });
    PopObjectMatrix(&save, state, rec);
    End3DScene(rec);
  }
  --rec->sceneNesting;
  return status;
}

int WalkChildren(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* state,
                 bool glForm) {
  if (OBJ_Type(obj) == GROBJ_3DGROUP) {
    if (!RND_Draws3D(rec)) return 0;
    // WalkScene needs a state it may write to, and the caller's is const.
    RenderObjectState s = *state;
    return WalkScene(rec, obj, &s);
  }
  GrObjectHandle first = OBJ_FirstChild(obj);
  return glForm ? DrawObjectSiblingsGL(rec, first, state)
                : DrawObjectSiblings(rec, first, state);
}

}  // namespace

// The selection flag is off for the subtree: once an object is drawn, its children are drawn
// whether selected or not. Only the bit saved here is put back, so other mode flags set during the
// walk survive.
int DrawObjectChildren(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* state) {
  uint32_t saved = rec->modeFlags & kRenderSelectionPass;
  rec->modeFlags &= ~kRenderSelectionPass;
  int status = WalkChildren(rec, obj, state, RND_DrawsAll(rec));
  rec->modeFlags |= saved;
  return status;
}

int DrawObjectSiblings(RenderRecord* rec, GrObjectHandle first, const RenderObjectState* parent) {
  return SiblingsWalk(rec, first, parent, false);
}

int DrawObjectSiblingsGL(RenderRecord* rec, GrObjectHandle first,
                         const RenderObjectState* parent) {
  return SiblingsWalk(rec, first, parent, true);
}

bool ObjectIsVisible(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* state) {
  (void)rec;
  if (!OBJ_IsLive(obj)) return false;
  int32_t visibility = state->visibility;
  // -1 means the state leaves the question open, so the object's own attribute is asked for. If
  // neither source exists the value stays -1, which is not 0, and the object is visible.
  if (visibility == -1) {
    const RenderServices* sv = RND_GetServices();
    if (sv->visibilityAttribute)
      visibility = sv->visibilityAttribute(obj);
    else if (OBJ_GetHooks()->visibilityAttribute)
      visibility = OBJ_GetHooks()->visibilityAttribute(obj);
  }
  return visibility != 0;
}

bool LayerIsDrawn(RenderRecord* rec, GrObjectHandle layer) {
  if (!OBJ_IsLive(layer) || OBJ_Type(layer) != GROBJ_LAYER) return false;
  const GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
  // Exactly one layer flag counts for each kind of output, printing before export before the
  // screen. A layer with visible off but printable on is thus printed.
  if (DrawModeFlags & kDrawPrinting) {
    if (!l->printable) return false;
  } else if (rec->modeFlags & kRenderExport) {
    if (!l->exportable) return false;
  } else if (!l->visible) {
    return false;
  }
  if (RND_IsRedliningLayer(layer))
    return !(rec->modeFlags & kRenderUsesGL) && RedliningVisible(rec);
  return true;
}

bool RND_SlicePlaceHolds(const RenderSlice* slice) {
  if (!slice->resuming) return true;
  // Each step of the way down is a live object whose owner is the step
  // before: a handle that went (or was given again) meanwhile fails.
  GrObjectHandle owner = slice->layer;
  if (!owner || !SL_HandleData(owner) || !OBJ_IsLive(owner)) return false;
  // With path {A, B} and a pathDepth of 2, A must still belong to the layer and B to A. If B was
  // moved to another group meanwhile, the place is lost and the draw has to start again.
  for (int32_t i = 0; i < slice->pathDepth && i < kRenderSliceDepth; ++i) {
    const GrObjectHandle o = slice->path[i];
    if (!o || !SL_HandleData(o) || !OBJ_IsLive(o) || Handle(OBJ_Header(o)->parent) != owner)
      return false;
    owner = o;
  }
  return true;
}

// Each call needs one RND_LeaveSliceList. Without a slice the list stays empty and the other slice
// functions do nothing with it; an untracked list only raises the counter that keeps the lists
// inside it untracked.
RND_SliceList RND_EnterSliceList(RenderSlice* slice, GrObjectHandle first) {
  RND_SliceList list;
  if (!slice) return list;
  if (!SliceTracksList(*slice, first)) {
    ++slice->untracked;
    list.untracked = slice;
    return list;
  }
  list.slice = slice;
  list.level = slice->depth++;
  // After a stop with a pathDepth of 3, the lists at levels 0, 1 and 2 start at their kept
  // members, and a list at level 3 starts at its own first one.
  if (slice->resuming && list.level < slice->pathDepth) list.start = slice->path[list.level];
  return list;
}

int RND_SliceBeforeMember(RND_SliceList* list, GrObjectHandle o) {
  RenderSlice* slice = list->slice;
  const int32_t level = list->level;
  // Deeper than the path can record, members are simply drawn: a stop there could not be found
  // again.
  if (!slice || level >= kRenderSliceDepth) return 0;
  if (slice->resuming) {
    // Back at the place: the object it stopped before is drawn now.
    if (o != slice->path[level] || level + 1 >= slice->pathDepth) slice->resuming = false;
  } else if (slice->deadlineMs && slice->drawn > 0 && PTK_NowMs() >= slice->deadlineMs) {
    // The member stopped before becomes the last entry: stopping at child C of group G at the top
    // level leaves path {G, C} and pathDepth 2. The clock is not looked at while resuming, nor
    // before a first member has been counted, so each slice gets some way further.
    slice->path[level] = o;
    slice->pathDepth = level + 1;
    slice->stopping = true;
    return kRenderSliceStopped;
  }
  // Recorded before the member is drawn, because SliceTracksList looks here for the owner of the
  // member's child list.
  slice->path[level] = o;
  ++slice->drawn;
  return 0;
}

// A finished member means the kept place is behind the walk. If a group on the path is now hidden,
// its list is never entered and the flag would stay on, sending a later list to a stale start.
void RND_SliceAfterMember(RND_SliceList* list) {
  if (list->slice) list->slice->resuming = false;
}

// Also runs after a stop, so that depth is balanced on the way out. The pointers are cleared so
// that a second call changes nothing.
void RND_LeaveSliceList(RND_SliceList* list) {
  if (list->slice) --list->slice->depth;
  if (list->untracked) --list->untracked->untracked;
  list->slice = list->untracked = nullptr;
}

// The layer is noted even if it turns out not to be drawn; it is the owner that level 0 lists are
// checked against.
void RND_SliceEnterLayer(RenderSlice* slice, GrObjectHandle l) {
  if (!slice) return;
  if (l != slice->layer) slice->resuming = false;
  slice->layer = l;
}

// Layers are drawn from the last in the list to the first. A resumed draw begins at the layer it
// stopped in, since those before it are already in the picture.
int DrawLayers(RenderRecord* rec, GrObjectHandle firstLayer) {
  RenderSlice* slice = rec->slice;
  GrObjectHandle l = OBJ_LastInList(firstLayer);
  if (slice && slice->resuming && slice->layer) l = slice->layer;
  for (; l; l = OBJ_Header(l)->previous) {
    // A layer after the one stopped in starts from its own first object.
    RND_SliceEnterLayer(slice, l);
    if (!LayerIsDrawn(rec, l)) continue;
    RenderObjectState state;
    RND_ComputeState(nullptr, &state, l);
    if (!ObjectIsVisible(rec, l, &state)) continue;
    rec->drawingMode = DrawModeFlags;
    if (RND_IsRedliningLayer(l))
      state.flags &= ~kStateOnDrawingLayer;
    else
      state.flags |= kStateOnDrawingLayer;
    rec->lastColorKey = -1;
    GrObjectHandle first = OBJ_FirstChild(l);
    int status = RND_DrawsAll(rec) ? DrawObjectSiblingsGL(rec, first, &state)
                                   : DrawObjectSiblings(rec, first, &state);
    // Cleared before the status is looked at, so the global flag does not outlive the layer on an
    // error or a stop either.
    DrawModeFlags &= ~kDrawLayerColor;
    if (status != 0) return status;
  }
  return 0;
}

// A root that is a 3-D group puts all layers into one scene, and on a device without 3-D it draws
// nothing and returns 0. There is a single way out, so the cached table counts are cleared after
// failures too.
int RND_DrawTreeLayers(RenderRecord* rec, GrObjectHandle root, GrObjectHandle first,
                       int (*drawLayers)(RenderRecord*, GrObjectHandle)) {
  CacheTableCounts(&rec->tables);
  // Every segment looks its pen up by key.
  TableKeyScope keys(&rec->tables);
  int status = 0;
  if (root && OBJ_Type(root) == GROBJ_3DGROUP) {
    if (RND_Draws3D(rec)) {
      ++rec->sceneNesting;
      status = Begin3DScene(rec, root);
      if (status == 0) {
        status = RND_DrawWithTransparentPass(rec, [&] { return drawLayers(rec, first); });
        End3DScene(rec);
      }
      --rec->sceneNesting;
    }
  } else {
    status = drawLayers(rec, first);
  }
  ClearTableCountCache();
  return status;
}

int DrawDocumentTree(RenderRecord* rec, GrObjectHandle root) {
  GrObjectHandle first = root ? GrObjectHandle{OBJ_FirstChild(root)}
                              : (rec->doc ? rec->doc->objects.drawing : nullptr);
  // A root without children falls back to the document's drawing list, as a missing root does.
  if (root && !first && rec->doc) first = rec->doc->objects.drawing;
  return RND_DrawTreeLayers(rec, root, first, DrawLayers);
}

// A null or dead object counts as drawn with status 0, so it does not end the walk of its
// siblings; a draw given up returns kErrCancelled, which does.
int DrawOneObject(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* parent) {
  if (!obj || !OBJ_IsLive(obj)) return 0;
  // One object (a long line across the view, a large fill) may take
  // milliseconds: the clock is looked at for each.
  PTK_TickNow();
  if (RND_DrawGivenUp()) return kErrCancelled;
  const RenderServices* sv = RND_GetServices();
  RenderObjectState state;
  RND_ComputeState(parent, &state, obj);
  if (sv->hotspotColors) sv->hotspotColors(&state, rec->displayFlags, obj);
  // Has to come before the visibility test, which reads the state that an animation may have
  // changed.
  if (sv->applyAnimations) sv->applyAnimations(obj, rec->animationPlayer, &state);
  if (!ObjectIsVisible(rec, obj, &state)) return 0;
  const RND_CurrentStateScope current(&state);
  int type = OBJ_Type(obj);
  // On a plane device a 3-D group is passed over without an error.
  if (!RND_Draws3D(rec)) return type == GROBJ_3DGROUP ? 0 : DrawPlainObject(rec, obj, &state);
  if (type == GROBJ_3DGROUP) return WalkScene(rec, obj, &state);
  if (rec->sceneNesting > 0) return DrawObjectIn3DScene(rec, obj, &state);
  if (RND_DrawsAll(rec)) return DrawPlainObject(rec, obj, &state);
  // A device of 3-D content over a picture of the plane: only the way down
  // to the 3-D content and print clip frames.
  if (IsGroupLike(type)) return WalkChildren(rec, obj, &state, false);
  if (OBJ_FirstChild(obj) && sv->isPrintClipFrame && sv->isPrintClipFrame(obj))
    return DrawViewportObject(rec, obj, &state);
  return 0;
}

int DrawPlainObject(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state) {
  const RenderServices* sv = RND_GetServices();
  const RenderPainters* p = RND_GetPainters();
  int type = OBJ_Type(obj);
  if (IsGroupLike(type) || type == GROBJ_3DGROUP) {
    if (sv->hotspotHighlight && sv->hotspotHighlight(rec, obj)) {
      state->flags |= kStateHighlighted;
      // The painters are not handed a state, so the flag is set on the current one as well as on
      // the state passed down.
      RND_CurrentState()->flags |= kStateHighlighted;
    }
    if (type == GROBJ_GROUP && sv->linkedFileMissing) {
      const char16_t* name = nullptr;
      if (sv->linkedFileMissing(rec, obj, &name)) {
        const FloatBounds3D b = OBJ_Bounds(obj);
        FloatBounds flat{b.minY, b.minX, b.maxY, b.maxX};
        // The placeholder takes the place of the group's children, which are not walked.
        return DrawMissingFilePlaceholder(rec->device, &flat, name);
      }
    }
    return DrawObjectChildren(rec, obj, state);
  }
  if (type == GROBJ_INFONODE) return 0;
  if (OBJ_FirstChild(obj) && sv->isPrintClipFrame && sv->isPrintClipFrame(obj)) {
    // A print clip frame shows its children only inside its outline.
    const FloatBounds3D b = OBJ_Bounds(obj);
    const FloatPoint corners[2] = {{b.minX, b.minY}, {b.maxX, b.maxY}};
    DevicePath outline;
    outline.shape = PathShape::kRect;
    outline.points = corners;
    outline.count = 2;
    const int clip = rec->device->pushClip ? rec->device->pushClip(rec->device, &outline) : kClipNothing;
    if (clip < 0) return clip;  // no memory for the clip: not drawn unclipped
    // Only a clip that was really pushed is popped again; otherwise the device would lose one that
    // belongs to an outer frame.
    const bool clipped = clip == kNoErr;
    const int status = DrawObjectChildren(rec, obj, state);
    if (clipped) rec->device->popClip(rec->device);
    return status;
  }
  // Texts and rasters take the state's transform themselves.
  const bool moved = type != GROBJ_TEXT && type != GROBJ_RASTER && type != GROBJ_PLACEDFILE &&
                     RND_PushPathTransform(rec, state);
  // Painted from the bottom up: halo, fill, outline, arc bands. The first failure skips the
  // painters after it but still reaches the pop of the path transform.
  int status = 0;
  if ((rec->displayFlags & kDisplayFull) && p->halo) status = p->halo(rec, obj);
  if (status == 0 && (rec->displayFlags & kDisplayHighlight) && sv->hotspotHighlight &&
      sv->hotspotHighlight(rec, obj)) {
    state->flags |= kStateHighlighted;
    RND_CurrentState()->flags |= kStateHighlighted;
  }
  if (status == 0 && p->fill) status = p->fill(rec, obj);
  if (status == 0 && p->outline) status = p->outline(rec, obj, false);
  if (status == 0 && p->arcBands) status = p->arcBands(rec, obj);
  if (moved) RND_PopPathTransform(rec);
  return status;
}

// Everything but meshes and groups is drawn by the outline painter alone, with true where the
// plane passes false. The matrix is popped whatever the status.
int DrawObjectIn3DScene(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state) {
  const RenderPainters* p = RND_GetPainters();
  ObjectMatrixSave save;
  PushObjectMatrix(rec, state, &save);
  int status = 0;
  int type = OBJ_Type(obj);
  if (type == GROBJ_MESH) {
    if (p->mesh) status = p->mesh(rec, obj);
  } else if (type == GROBJ_GROUP || type == GROBJ_3DGROUP) {
    uint32_t saved = rec->modeFlags & kRenderSelectionPass;
    rec->modeFlags &= ~kRenderSelectionPass;
    status = DrawObjectSiblingsGL(rec, OBJ_FirstChild(obj), state);
    rec->modeFlags |= saved;
  } else if (p->outline) {
    status = p->outline(rec, obj, true);
  }
  PopObjectMatrix(&save, state, rec);
  return status;
}

int DrawViewportObject(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state) {
  const RenderServices* sv = RND_GetServices();
  if (!sv->isPrintClipFrame || !sv->isPrintClipFrame(obj) || !OBJ_FirstChild(obj))
    return 0;
  FloatBounds savedArea = rec->visibleArea;
  // Kept apart from the record's area because the two may differ on entry, and each gets its own
  // value back.
  FloatBounds savedGlobal = RND_GetVisibleArea();
  const FloatBounds3D b = OBJ_Bounds(obj);
  rec->visibleArea = FloatBounds{b.minY, b.minX, b.maxY, b.maxX};
  RND_SetVisibleArea(&rec->visibleArea);
  Rect r;
  MAP_BoundsToDeviceRect(&r, &rec->visibleArea);
  // The frame's width and height at the top of its device rectangle; x 0.
  DeviceGroup viewport;
  viewport.kind = GroupKind::kViewport;
  // A frame with top 100, left 40, bottom 300 and right 240 gives the viewport {100, 0, 300, 200}.
  viewport.viewport = Rect{r.top, 0, r.bottom, r.right - r.left};
  rec->device->beginGroup(rec->device, &viewport);
  // The plane form is enough here: under a 3-D device it walks unculled, and DrawOneObject opens
  // the scenes it meets.
  int status = DrawObjectSiblings(rec, OBJ_FirstChild(obj), state);
  rec->device->endGroup(rec->device);
  rec->visibleArea = savedArea;
  RND_SetVisibleArea(&savedGlobal);
  return status;
}
