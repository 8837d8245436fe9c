// viewwindow.cpp: the view window's render. The 2-D content is drawn through
// the device context into the 1x cache (at double size when smoothing), and
// the OpenGL view port then shows the cached picture with the 3-D content,
// the redlining overlay and the view's own overlays over it. Its walk
// differs from the main passes: every visible layer but the redlining layer,
// no selection pass, groups inside scenes culled by their projected box and
// by the small-object size.
#include <algorithm>

#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/passes/passinternal.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

int ViewSiblings(RenderRecord* rec, GrObjectHandle first, const RenderObjectState* parent);

void NoteInfoFlags(RenderRecord* rec, GrObjectHandle obj) {
  const RenderServices* sv = RND_GetServices();
  if (!sv->infoFlags) return;
  bool region = false;
  uint32_t f = sv->infoFlags(obj, &region);
  if (f & 0x40) rec->modeFlags |= kRenderHas3DNotes;
  if (f & kInfoNoRegionHighlight) rec->modeFlags |= kRenderHotspotOverlay;
}

void RegionHotspotColor(RenderRecord* rec, GrObjectHandle obj, RenderObjectState* state) {
  const RenderServices* sv = RND_GetServices();
  bool region = false;
  uint32_t f = sv->infoFlags ? sv->infoFlags(obj, &region) : 0;
  int hs = sv->hotspotState ? sv->hotspotState(obj) : 0;
  ApplyRegionHotspotColorFor(state, rec->displayFlags, hs, f, region);
}

// The children of a 3-D group as a scene, with the transparent second pass.
int ViewScene(RenderRecord* rec, GrObjectHandle group, RenderObjectState* state) {
  RegionHotspotColor(rec, group, state);
  ++rec->sceneNesting;
  int status = Begin3DScene(rec, group);
  if (status == 0) {
    GrObjectHandle first = OBJ_FirstChild(group);
    status = RND_DrawWithTransparentPass(rec, [&] { return ViewSiblings(rec, first, state); });
    End3DScene(rec);
  }
  --rec->sceneNesting;
  return status;
}

// A group inside a scene is drawn only when its projected box meets the
// visible area and it is not too small for the reduced detail.
bool GroupInSceneWanted(RenderRecord* rec, GrObjectHandle group, bool* inside) {
  *inside = false;
  const FloatBounds3D b = OBJ_Bounds(group);
  if (!(rec->modeFlags & kRenderGroupInside) && !RND_AnimationsRun(rec)) {
    FloatBounds projected;
    MTX_ProjectBoundsTo2With(&projected, &rec->viewMatrix, &b);
    FloatBounds area = rec->visibleArea;
    if (!GEO_BoundsOverlap(&projected, &area)) return false;
    *inside = GEO_BoundsContain(&area, &projected);
  }
  if ((rec->modeFlags & kRenderReducedDetail) && rec->smallObjectSize > 0) {
    float largest = std::max({b.maxX - b.minX, b.maxY - b.minY, b.maxZ - b.minZ});
    if (largest < rec->smallObjectSize) {
      rec->modeFlags |= kRenderDetailReduced;
      return false;
    }
  }
  return true;
}

int ViewObject(RenderRecord* rec, GrObjectHandle obj, const RenderObjectState* parent) {
  // A model's meshes are many and each takes its time through OpenGL: the
  // clock is looked at for each, and a draw whose control gave up ends.
  PTK_TickNow();
  if (RND_DrawGivenUp()) return kErrCancelled;
  const RenderServices* sv = RND_GetServices();
  const RenderPainters* p = RND_GetPainters();
  RenderObjectState state;
  RND_ComputeState(parent, &state, obj);
  if (sv->hotspotColors) sv->hotspotColors(&state, rec->displayFlags, obj);
  if (sv->applyAnimations) sv->applyAnimations(obj, rec->animationPlayer, &state);
  NoteInfoFlags(rec, obj);
  if (!ObjectIsVisible(rec, obj, &state)) return 0;
  const RND_CurrentStateScope current(&state);
  int type = OBJ_Type(obj);
  if (!RND_Draws3D(rec)) {
    rec->picture2DDrawn = 1;
    return DrawPlainObject(rec, obj, &state);
  }
  if (type == GROBJ_3DGROUP) return ViewScene(rec, obj, &state);
  if (rec->sceneNesting > 0) {
    ObjectMatrixSave save;
    PushObjectMatrix(rec, &state, &save);
    int status = 0;
    if (type == GROBJ_MESH) {
      if (p->mesh) status = p->mesh(rec, obj);
    } else if (type == GROBJ_GROUP) {
      bool inside = false;
      if (GroupInSceneWanted(rec, obj, &inside)) {
        RegionHotspotColor(rec, obj, &state);
        uint32_t saved = rec->modeFlags & kRenderGroupInside;
        if (inside) rec->modeFlags |= kRenderGroupInside;
        status = ViewSiblings(rec, OBJ_FirstChild(obj), &state);
        rec->modeFlags = (rec->modeFlags & ~kRenderGroupInside) | saved;
      }
    } else if (p->outline) {
      status = p->outline(rec, obj, true);
    }
    PopObjectMatrix(&save, &state, rec);
    return status;
  }
  if (RND_DrawsAll(rec)) return DrawPlainObject(rec, obj, &state);
  if (type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_CALLOUT)
    return ViewSiblings(rec, OBJ_FirstChild(obj), &state);
  return 0;
}

// The slice of a draw made in slices that the walk stops and goes on in:
// the first pass's walk only. The transparent pass goes over the whole tree
// again after it and is drawn to its end.
RenderSlice* WalkSlice(const RenderRecord* rec) {
  return (rec->modeFlags & kRenderTransparentPass) ? nullptr : rec->slice;
}

int ViewSiblings(RenderRecord* rec, GrObjectHandle first, const RenderObjectState* parent) {
  // Devices of 3-D content walk forward (depth decides); the plane walks
  // from its last member, culled, outside scenes; models are not culled by
  // the visible area here.
  RND_SiblingRules rules{};
  rules.forward = RND_Draws3D(rec) && (!RND_DrawsAll(rec) || rec->sceneNesting > 0);
  rules.cull = !rules.forward;
  rules.cullByArea = !RND_AnimationsRun(rec);
  rules.cullModels = false;
  rules.keep3DGroups = RND_Draws3D(rec);
  rules.dropLinesInOutput = false;
  rules.transparentPassModelsOnly = true;
  // A draw in slices stops between two members, in scenes as well: the
  // way back down sets every scene and transform up again, and the frame
  // keeps its colours and depth between slices.
  RND_SliceList list = RND_EnterSliceList(WalkSlice(rec), first);
  const int status = RND_WalkSiblings(rec, first, rules, [&](GrObjectHandle o) {
    if (const int stop = RND_SliceBeforeMember(&list, o)) return stop;
    const int status = ViewObject(rec, o, parent);
    // The slice's clock counts what the member cost the renderer, not only
    // what asking for it did.
    if (list.slice && rec->device->settle) rec->device->settle(rec->device);
    RND_SliceAfterMember(&list);
    return status;
  }, list.start);
  RND_LeaveSliceList(&list);
  return status;
}

int DrawLayersExceptRedlining(RenderRecord* rec, GrObjectHandle firstLayer) {
  const RenderServices* sv = RND_GetServices();
  RenderSlice* slice = WalkSlice(rec);
  GrObjectHandle l = OBJ_LastInList(firstLayer);
  if (slice && slice->resuming && slice->layer) l = slice->layer;
  for (; l; l = OBJ_Header(l)->previous) {
    RND_SliceEnterLayer(slice, l);
    if (!OBJ_IsLive(l) || OBJ_Type(l) != GROBJ_LAYER || !OBJ_Rec<GrLayerObject>(l)->visible ||
        RND_IsRedliningLayer(l))
      continue;
    RenderObjectState state;
    RND_ComputeState(nullptr, &state, l);
    if (sv->applyAnimations) sv->applyAnimations(l, rec->animationPlayer, &state);
    if (!ObjectIsVisible(rec, l, &state)) continue;
    state.flags |= kStateOnDrawingLayer;
    rec->drawingMode = DrawModeFlags;
    rec->lastColorKey = -1;
    int status = ViewSiblings(rec, OBJ_FirstChild(l), &state);
    DrawModeFlags &= ~kDrawLayerColor;
    if (status != 0) return status;
  }
  return 0;
}

void PrepareViewRecord(RenderRecord* rec, bool gl2D, bool* smoothing) {
  DocumentRecord* doc = rec->doc;
  if (doc) rec->tables = doc->tables;
  rec->displayFlags = doc ? doc->prefs.window.hotspotDisplay : 0;
  rec->contentBits = ClassifyDocumentContent(doc);
  // The view window draws through its OpenGL port.
  RND_LoadMeshFeatures();
  if (GLMeshFeatures[1]) rec->modeFlags |= kRenderVertexBuffers;
  if (GLMeshFeatures[1] && GLMeshFeatures[2]) rec->modeFlags |= kRenderPackedNormals;
  const RenderServices* sv = RND_GetServices();
  *smoothing = SmoothingEnabled;
  if (rec->animationPlayer && sv->playerFlags && (sv->playerFlags(rec->animationPlayer) & 0xA))
    *smoothing = false;
  if (gl2D && *smoothing && (rec->modeFlags & kRenderReducedDetail)) {
    *smoothing = false;
    rec->modeFlags |= kRenderDetailReduced;
  }
}

// The 2-D content through the device context into the 1x cache.
int RenderViewImage(RenderRecord* rec, GPort viewPort, bool smoothing, GPort* picture) {
  Rect r{};
  OSG_GetPortRect(viewPort, &r);
  Rect size{0, 0, r.bottom - r.top, r.right - r.left};
  GPort cache1 = GetOffscreenCache1x(&size);
  *picture = nullptr;
  if (!cache1) return 0;
  GPort target = cache1;
  GPort cache2 = smoothing ? GetOffscreenCache2x(&size) : nullptr;
  if (cache2) {
    cache1 = GetOffscreenCache1x(&size);  // the 2x cache may have cost it
    if (!cache1) return 0;
    target = cache2;
  }
  Rect clip = target == cache2 ? Rect{0, 0, size.bottom * 2, size.right * 2} : size;
  if (target == cache2) DoubleViewZoom(rec->doc);
  RenderDevice* dev = RDV_OpenPortDevice(target);
  if (!dev) return kErrBadHandle;
  GRegion savedClip = OSG_GetClip();
  OSG_ClipRect(&clip);
  const PortRGB back = RND_EraseColor(rec);
  dev->erase(dev, &back, &clip);
  rec->device = dev;
  rec->picture2DDrawn = 0;
  int status = DrawViewTree(rec, rec->doc ? rec->doc->objects.root : nullptr);
  if (status == 0) status = dev->failed;
  rec->device = nullptr;
  OSG_SetClip(savedClip);
  OSG_PenNormal();
  RDV_Close(dev);
  if (target == cache2) {
    RestoreViewZoom(rec->doc);
    if (status == 0 && rec->picture2DDrawn) status = OSG_DownsamplePort2x(&size, cache2, cache1);
  }
  if (status == 0 && rec->picture2DDrawn) *picture = cache1;
  return status;
}

// What the walk notes for the end of the frame, kept from slice to slice.
constexpr uint32_t kSliceKeptFlags =
    kRenderTransparentMet | kRenderHas3DNotes | kRenderHotspotOverlay | kRenderDetailReduced;

// The frame of the OpenGL view port: the picture of the plane, the tree,
// the overlays. Given a slice, the tree's walk stops when the slice's time
// is up (kRenderSliceStopped): the frame is left unshown in the port's
// context, and the next call with the slice draws on over it from the
// place kept; the first slice erases, the last one draws the overlays and
// shows the frame.
int PresentGLView(RenderRecord* rec, GPort port, GPort picture, bool smoothing, bool gl2D,
                  RenderSlice* slice = nullptr) {
  int status = 0;
  GLDeviceOptions options;
  options.draws2D = gl2D;
  options.multisample = smoothing && MultisampleEnabled;
  RenderDevice* dev = RDV_OpenGLDevice(port, &options, &status);
  if (!dev) return status;
  rec->device = dev;
  rec->visibleArea = RND_PortWorldArea(port);
  const bool first = !slice || !slice->started;
  if (first) {
    const PortRGB back = RND_EraseColor(rec);
    dev->erase(dev, &back, nullptr);
  }
  DeviceGroup overlay;
  overlay.area = rec->visibleArea;
  dev->beginGroup(dev, &overlay);
  if (first && picture) {
    DeviceImage image{};
    image.port = picture;
    status = dev->image(dev, &image, &rec->visibleArea);
  }
  // 3-D content alone is drawn in its own projection; the plane stays in
  // the overlay's.
  if (!gl2D) dev->endGroup(dev);
  if (slice) {
    rec->modeFlags |= slice->keptFlags;
    rec->slice = slice;
  }
  if (status == 0) status = DrawViewTree(rec, rec->doc ? rec->doc->objects.root : nullptr);
  if (slice) {
    rec->slice = nullptr;
    slice->started = true;
    slice->target = port;
    ++slice->slices;
    slice->keptFlags = rec->modeFlags & kSliceKeptFlags;
  }
  if (status == kRenderSliceStopped) {
    // Not shown yet: the context keeps the frame for the next slice.
    slice->resuming = true;
    rec->device = nullptr;
    RDV_Close(dev);
    return status;
  }
  if (!gl2D) dev->beginGroup(dev, &overlay);
  const RenderServices* sv = RND_GetServices();
  if (status == 0 && sv->redliningOverlayGL) status = sv->redliningOverlayGL(rec);
  if (status == 0) {
    if ((rec->modeFlags & kRenderHas3DNotes) && sv->redliningMarkers3D) sv->redliningMarkers3D(rec);
    GrObjectHandle root = rec->doc ? rec->doc->objects.root : nullptr;
    if ((rec->modeFlags & kRenderHotspotOverlay) && sv->highlightedHotspotFrames &&
        !(root && OBJ_Type(root) == GROBJ_3DGROUP))
      sv->highlightedHotspotFrames(rec);
    if (!(gl2D && (DrawModeFlags & kDrawZoomDoubled)) && sv->toolbarOverView)
      sv->toolbarOverView(rec);
  }
  dev->endGroup(dev);
  if (status == 0) status = dev->failed;
  dev->present(dev);
  rec->device = nullptr;
  RDV_Close(dev);
  if (slice) RND_EndSlice(slice);
  return status;
}

}  // namespace

int DrawViewTree(RenderRecord* rec, GrObjectHandle root) {
  GrObjectHandle first = rec->doc ? rec->doc->objects.drawing : nullptr;
  return RND_DrawTreeLayers(rec, root, first, DrawLayersExceptRedlining);
}

int RenderIntoViewWindow(RenderRecord* rec, GPort viewPort) {
  if (!viewPort) return kErrBadHandle;
  bool smoothing = false;
  PrepareViewRecord(rec, false, &smoothing);
  GPort picture = nullptr;
  int status = 0;
  if (rec->contentBits & kContent2D) status = RenderViewImage(rec, viewPort, smoothing, &picture);
  if (status == 0) status = PresentGLView(rec, viewPort, picture, smoothing, false);
  return QOR_Status16(status);
}

int RenderIntoViewWindowGL(RenderRecord* rec, GPort viewPort) {
  if (!viewPort) return kErrBadHandle;
  bool smoothing = false;
  PrepareViewRecord(rec, true, &smoothing);
  int status = 0;
  Rect r{};
  OSG_GetPortRect(viewPort, &r);
  Rect size{0, 0, r.bottom - r.top, r.right - r.left};
  if (smoothing && !RDV_CanMultisample(viewPort)) {
    GPort cache2 = GetOffscreenCache2x(&size);
    GPort cache1 = cache2 ? GetOffscreenCache1x(&size) : nullptr;
    if (cache2 && cache1) {
      rec->modeFlags |= kRenderToBitmap;
      DoubleViewZoom(rec->doc);
      status = PresentGLView(rec, cache2, nullptr, smoothing, true);
      RestoreViewZoom(rec->doc);
      if (status == 0) status = OSG_DownsamplePort2x(&size, cache2, cache1);
      if (status == 0) status = OSG_CopyBits(&size, viewPort, cache1, &r, 0);
      return QOR_Status16(status);
    }
  }
  return QOR_Status16(PresentGLView(rec, viewPort, nullptr, smoothing, true));
}

int RenderIntoViewWindowFrame(RenderRecord* rec, GPort viewPort) {
  return RDV_PlanRender(0).gl2D ? RenderIntoViewWindowGL(rec, viewPort)
                                : RenderIntoViewWindow(rec, viewPort);
}

bool RND_ViewWindowSlices(const RenderRecord* rec) {
  // The plane through OpenGL draws through the shared 2x cache; animated
  // objects move between slices.
  return rec->doc && !RDV_PlanRender(0).gl2D && !RND_AnimationsRun(rec) &&
         !(DrawModeFlags & kDrawPrinting);
}

int RND_RenderViewWindowSlice(RenderRecord* rec, GPort viewPort, RenderSlice* slice) {
  if (!slice || !viewPort || !RND_ViewWindowSlices(rec)) {
    const int status = RenderIntoViewWindowFrame(rec, viewPort);
    if (slice) RND_EndSlice(slice);
    return status;
  }
  bool smoothing = false;
  PrepareViewRecord(rec, false, &smoothing);
  if (slice->started && (slice->target != viewPort || !RND_SlicePlaceHolds(slice))) {
    // Another frame than the one begun, or the tree changed under the
    // draw: it starts again from an empty frame.
    RND_EndSlice(slice);
  }
  slice->depth = 0;
  slice->untracked = 0;
  slice->drawn = 0;
  slice->stopping = false;
  int status = 0;
  GPort picture = nullptr;
  // The plane's picture goes into the frame with the first slice (it
  // is drawn whole: the cache it is made in is shared).
  if (!slice->started && (rec->contentBits & kContent2D))
    status = RenderViewImage(rec, viewPort, smoothing, &picture);
  if (status == 0) status = PresentGLView(rec, viewPort, picture, smoothing, false, slice);
  if (status != kRenderSliceStopped) RND_EndSlice(slice);
  return status == kRenderSliceStopped ? status : QOR_Status16(status);
}
