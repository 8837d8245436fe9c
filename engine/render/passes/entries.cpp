// entries.cpp: the render entry points: the record, the device-context back
// end with its off-screen caches and smoothing, the OpenGL back end, the
// 3-D pass over a device-context picture, and single objects.
#include <cmath>

#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/passes/passinternal.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// A record without a document gives a null root, which DrawDocumentTree is then handed as it is.
GrObjectHandle RootOf(const RenderRecord* rec) { return rec->doc ? rec->doc->objects.root : nullptr; }

// Draws the 2-D tree into a port whose device (0, 0) shows the clip's
// top-left corner.
// A slice after a draw's first goes on over what the earlier ones drew
// (erase false).
int RenderIntoPort(RenderRecord* rec, GPort port, const Rect* clip, bool shifted,
                   bool erase = true) {
  // The device is opened before any port state is touched, so the early return leaves nothing to
  // undo. After that, origin, clip and the record's device are changed and put back on the single
  // way out, whatever the walk's status.
  RenderDevice* dev = RDV_OpenPortDevice(port);
  if (!dev) return kErrBadHandle;
  int32_t ox = 0, oy = 0;
  // OSG_GetOrigin fills x before y, while OSG_SetOrigin takes the vertical value first, which is
  // why the restore below passes oy and then ox.
  OSG_GetOrigin(&ox, &oy);
  if (shifted) OSG_SetOrigin(clip->top, clip->left);
  GRegion saved = OSG_GetClip();
  // The clip is set after the origin has moved, because the rectangle is in the coordinates that
  // the new origin gives the port.
  OSG_ClipRect(clip);
  if (erase) {
    const PortRGB back = RND_EraseColor(rec);
    dev->erase(dev, &back, clip);
  }
  RenderDevice* outer = rec->device;
  rec->device = dev;
  int status = DrawDocumentTree(rec, RootOf(rec));
  // The device's own failure counts only when the walk ended with 0, so a walk error or
  // kRenderSliceStopped reaches the caller unchanged.
  if (status == 0) status = dev->failed;
  rec->device = outer;
  OSG_SetClip(saved);
  OSG_PenNormal();
  if (shifted) OSG_SetOrigin(oy, ox);
  RDV_Close(dev);
  return status;
}

// Rect runs top, left, bottom, right: {10, 20, 110, 220} becomes {20, 40, 220, 440}, so a 200 by
// 100 area turns into 400 by 200. Used together with DoubleViewZoom, so that clip and drawing grow
// alike.
Rect Doubled(const Rect* r) { return Rect{r->top * 2, r->left * 2, r->bottom * 2, r->right * 2}; }

}  // namespace

FloatBounds RND_PortWorldArea(GPort port) {
  Rect r{};
  OSG_GetPortRect(port, &r);
  FloatBounds b;
  MAP_RectToWorldBounds(&b, &r);
  return b;
}

namespace {

// The 3-D content over the device-context picture, through the port's
// OpenGL context.
int Render3DOverImage(RenderRecord* rec, GPort port, GPort picture) {
  // The order makes the layering: erase, then the finished 2-D picture stretched over the visible
  // area, then the 3-D scenes from the tree walk, then the redlining overlay. Each step after the
  // erase is skipped once one has failed.
  int status = 0;
  const GLDeviceOptions options{};
  RenderDevice* dev = RDV_OpenGLDevice(port, &options, &status);
  if (!dev) return status;
  RenderDevice* outer = rec->device;
  rec->device = dev;
  rec->visibleArea = RND_PortWorldArea(port);
  const PortRGB back = RND_EraseColor(rec);
  dev->erase(dev, &back, nullptr);
  if (picture) {
    DeviceImage image{};
    image.port = picture;
    status = dev->image(dev, &image, &rec->visibleArea);
  }
  if (status == 0) status = DrawDocumentTree(rec, RootOf(rec));
  const RenderServices* sv = RND_GetServices();
  if (status == 0 && sv->redliningOverlayGL) status = sv->redliningOverlayGL(rec);
  if (status == 0) status = dev->failed;
  dev->present(dev);
  rec->device = outer;
  RDV_Close(dev);
  return status;
}

int RenderIntoGLPort(RenderRecord* rec, GPort port) {
  int status = 0;
  GLDeviceOptions options;
  // Here the device draws the plane too, so no picture is passed in. The plane and the scenes come
  // out of the same walk.
  options.draws2D = true;
  options.multisample = MultisampleEnabled;
  options.normalize = rec->modeFlags & kRenderPackedNormals;
  RenderDevice* dev = RDV_OpenGLDevice(port, &options, &status);
  if (!dev) return status;
  RenderDevice* outer = rec->device;
  rec->device = dev;
  rec->visibleArea = RND_PortWorldArea(port);
  const PortRGB back = RND_EraseColor(rec);
  dev->erase(dev, &back, nullptr);
  // The whole walk and the redlining overlay run inside one group covering the visible area. It is
  // ended even after a failure, and dev->failed is read after endGroup so that a failure recorded
  // while ending it still counts.
  DeviceGroup overlay;
  overlay.area = rec->visibleArea;
  dev->beginGroup(dev, &overlay);
  status = DrawDocumentTree(rec, RootOf(rec));
  const RenderServices* sv = RND_GetServices();
  if (status == 0 && sv->redliningOverlayGL) status = sv->redliningOverlayGL(rec);
  dev->endGroup(dev);
  if (status == 0) status = dev->failed;
  // A failed frame is not presented.
  if (status == 0) dev->present(dev);
  rec->device = outer;
  RDV_Close(dev);
  return status;
}

// The depth range of a document with a 3-D view: the box centre's z plus and
// minus the box diagonal.
void DepthRangeOf(const DocumentRecord* doc, bool view3D, float* maxZ, float* minZ) {
  *maxZ = 110;
  *minZ = -110;
  // Without a document or a 3-D view, or with an inverted extent (a max below its min), the range
  // stays at 110 to -110.
  if (!doc || !view3D) return;
  const FloatBounds3D& b = doc->prefs.window.extent;
  if (b.maxX < b.minX || b.maxY < b.minY || b.maxZ < b.minZ) return;
  double dx = b.maxX - b.minX, dy = b.maxY - b.minY, dz = b.maxZ - b.minZ;
  // No point of the box is further than half the diagonal from its centre, so the range holds the
  // box however it is turned about that centre. An extent 30 by 40 wide and flat at z 10 has
  // diagonal 50, giving 60 and -40.
  double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  double cz = (b.maxZ + b.minZ) / 2;
  *maxZ = static_cast<float>(cz + diagonal);
  *minZ = static_cast<float>(cz - diagonal);
}

}  // namespace

namespace {
// One flag for the whole process, not one per record: it stays set until the next InitRenderRecord
// clears it.
bool gDrawGivenUp = false;
}  // namespace

void RND_GiveUpDraw() { gDrawGivenUp = true; }

bool RND_DrawGivenUp() { return gDrawGivenUp; }

// Overwrites the whole record, so a caller's own settings must come after this call.
// PrepareRenderRecord builds on the document, mode flags and clip stored here.
void InitRenderRecord(RenderRecord* rec, DocumentRecord* doc, const Rect* clip, uint32_t modeFlags) {
  gDrawGivenUp = false;
  *rec = RenderRecord{};
  rec->doc = doc;
  rec->animationPlayer = doc ? doc->animationPlayer : nullptr;
  if (clip) rec->clip = *clip;
  rec->modeFlags = modeFlags;
  // Only the low four bits decide: 0x11 counts as a 3-D view, 0x12 does not.
  rec->view3D = doc && (doc->prefs.window.viewMode3D & 0xF) == 1;
  rec->skipInactive = doc ? doc->renderFlag : 0;
  rec->drawingMode = DrawModeFlags;
  DepthRangeOf(doc, rec->view3D, &rec->sceneDepthMax, &rec->sceneDepthMin);
  // A starting value from the current global area; the OpenGL renders replace it with the world
  // area of their port.
  rec->visibleArea = RND_GetVisibleArea();
  MTX_Identity4(&rec->viewMatrix);
  rec->smallObjectSize = -1;
  rec->viewCode = 902;
  rec->lastColorKey = -1;
}

// Needs a record filled by InitRenderRecord. The content bits have to be worked out before the
// plan, since they decide whether OpenGL is used.
bool PrepareRenderRecord(RenderRecord* rec) {
  if (const RenderPainters* painters = RND_GetPainters(); painters->frameStart)
    painters->frameStart();
  DocumentRecord* doc = rec->doc;
  if (doc) rec->tables = doc->tables;
  rec->modeFlags |= kRenderPrepared;
  rec->displayFlags = doc ? doc->prefs.window.hotspotDisplay : 0;
  rec->contentBits = ClassifyDocumentContent(doc);
  const RenderServices* sv = RND_GetServices();
  rec->greyModels = ((rec->displayFlags & kDisplayFull) && sv->hasCurrentNamedEntry &&
                     sv->hasCurrentNamedEntry(doc))
                        ? -1
                        : 0;
  bool smoothing = SmoothingEnabled;
  Handle player = doc ? doc->animationPlayer : nullptr;
  // Either of the two bits in 0xA turns smoothing off for this render: flags 0x8 do, flags 0x5 do
  // not.
  if (player && sv->playerFlags && (sv->playerFlags(player) & 0xA)) smoothing = false;
  if (RDV_PlanUsesGL(RDV_PlanRender(rec->contentBits))) {
    rec->modeFlags |= kRenderUsesGL;
    RND_LoadMeshFeatures();
  }
  if (GLMeshFeatures[1]) rec->modeFlags |= kRenderVertexBuffers;
  // Packed normals need both mesh features, so this flag is never added here without
  // kRenderVertexBuffers. RenderIntoGLPort passes it on as the device's normalize option.
  if (GLMeshFeatures[1] && GLMeshFeatures[2]) rec->modeFlags |= kRenderPackedNormals;
  return smoothing;
}

int RenderViewGDI(RenderRecord* rec, GPort port) {
  bool smoothing = PrepareRenderRecord(rec);
  bool usesGL = rec->modeFlags & kRenderUsesGL;
  GPort target = port;
  bool shifted = false;
  // With 3-D content the plane goes to the 1x cache, not the port, because Render3DOverImage
  // erases the port and lays the cached picture into it. If there is no cache, target is null, the
  // 2-D part is skipped and only the 3-D pass runs.
  if (usesGL) {
    target = GetOffscreenCache1x(&rec->clip);
    shifted = true;
  }
  int status = 0;
  bool drew2D = false;
  if (target) {
    GPort cache2 = smoothing ? GetOffscreenCache2x(&rec->clip) : nullptr;
    if (usesGL && smoothing && cache2) target = GetOffscreenCache1x(&rec->clip);  // may have moved
    if (smoothing && cache2 && target) {
      // Clip and zoom are doubled together and both restored before the status is looked at, so a
      // failed draw leaves the document's zoom as it was.
      Rect saved = rec->clip;
      rec->clip = Doubled(&saved);
      DoubleViewZoom(rec->doc);
      status = RenderIntoPort(rec, cache2, &rec->clip, true);
      RestoreViewZoom(rec->doc);
      rec->clip = saved;
      if (status == 0) {
        // The cache has the clip's corner at (0, 0), the port has it in place: a clip of {50, 100,
        // 250, 400} becomes {0, 0, 200, 300} for the cache and stays as it is for the port.
        Rect area = shifted ? Rect{0, 0, saved.bottom - saved.top, saved.right - saved.left}
                            : saved;
        status = OSG_DownsamplePort2x(&area, cache2, target);
      }
    } else if (!usesGL && !(DrawModeFlags & kDrawPrinting) && !OSG_PortOwnsDC(port)) {
      GPort cache1 = GetOffscreenCache1x(&rec->clip);
      if (cache1) {
        status = RenderIntoPort(rec, cache1, &rec->clip, true);
        Rect from{0, 0, rec->clip.bottom - rec->clip.top, rec->clip.right - rec->clip.left};
        if (status == 0) status = OSG_CopyBits(&from, port, cache1, &rec->clip, 0);
      } else {
        status = RenderIntoPort(rec, port, &rec->clip, false);
      }
    } else {
      status = RenderIntoPort(rec, target, &rec->clip, shifted);
    }
    drew2D = status == 0;
  }
  // The picture is handed over only when it was drawn and the tree holds 2-D content; otherwise
  // the scenes stand on the erase colour alone.
  if (status == 0 && usesGL)
    status = Render3DOverImage(rec, port, drew2D && (rec->contentBits & kContent2D) ? target
                                                                                     : nullptr);
  return status;
}

int RenderViewGL(RenderRecord* rec, GPort port) {
  bool smoothing = PrepareRenderRecord(rec);
  int status = 0;
  // Smoothing by the double-size cache is used only for ports that own their device context;
  // others are drawn directly at normal size.
  GPort cache2 = smoothing && OSG_PortOwnsDC(port) ? GetOffscreenCache2x(&rec->clip) : nullptr;
  if (cache2) {
    Rect saved = rec->clip;
    rec->clip = Doubled(&saved);
    DoubleViewZoom(rec->doc);
    status = RenderIntoGLPort(rec, cache2);
    RestoreViewZoom(rec->doc);
    rec->clip = saved;
    if (status == 0) status = OSG_DownsamplePort2x(&saved, cache2, port);
  } else {
    status = RenderIntoGLPort(rec, port);
  }
  return status;
}

int RenderView(RenderRecord* rec, GPort port) {
  // Asked with no content bits, the plan tells whether OpenGL draws the plane itself, whatever the
  // document holds.
  return RDV_PlanRender(0).gl2D ? RenderViewGL(rec, port) : RenderViewGDI(rec, port);
}

bool RND_SlicesDraw(const RenderRecord* rec) {
  if (!rec->doc || RDV_PlanRender(0).gl2D) return false;
  if (RDV_PlanUsesGL(RDV_PlanRender(ClassifyDocumentContent(rec->doc)))) return false;
  // Animated objects move between slices; printing has its own pages.
  return !RND_AnimationsRun(rec) && !(DrawModeFlags & kDrawPrinting);
}

int RND_RenderViewSlice(RenderRecord* rec, GPort port, RenderSlice* slice) {
  if (!slice || !port || !RND_SlicesDraw(rec)) return RenderView(rec, port);
  // The same steps as RenderViewGDI's for a picture of the plane, with the
  // caches the draw keeps for its own.
  const bool smoothing = PrepareRenderRecord(rec);
  const Rect whole = rec->clip;
  // The first slice alone chooses the work port, and later slices go on in it until RND_EndSlice.
  // The 2x cache comes first when smoothing; failing that, a 1x cache for a port without its own
  // device context; else the port itself.
  if (!slice->started) {
    slice->twice = false;
    slice->work = nullptr;
    if (smoothing) {
      slice->work = RND_TakeOffscreenCache(true, &whole);
      slice->twice = slice->work != nullptr;
    }
    if (!slice->work && !OSG_PortOwnsDC(port)) slice->work = RND_TakeOffscreenCache(false, &whole);
  }
  // Clearing started makes the draw below erase again, while the work port already taken is kept.
  if (slice->started && !RND_SlicePlaceHolds(slice)) {
    // The tree changed under the draw: it starts again from an empty picture.
    slice->started = slice->resuming = false;
    slice->pathDepth = 0;
    slice->layer = nullptr;
  }
  GPort target = slice->work ? slice->work : port;
  rec->slice = slice;
  slice->depth = 0;
  slice->untracked = 0;
  slice->drawn = 0;
  slice->stopping = false;
  int status = 0;
  if (slice->twice) {
    rec->clip = Doubled(&whole);
    DoubleViewZoom(rec->doc);
    status = RenderIntoPort(rec, target, &rec->clip, true, !slice->started);
    RestoreViewZoom(rec->doc);
    rec->clip = whole;
  } else {
    status = RenderIntoPort(rec, target, &rec->clip, slice->work != nullptr, !slice->started);
  }
  rec->slice = nullptr;
  // Set even when the slice was stopped, so that the next one does not erase what is already
  // drawn.
  slice->started = true;
  ++slice->slices;
  // Returns without RND_EndSlice, so the work port and the place stay in the slice for the next
  // call. Nothing is copied to the port yet.
  if (status == kRenderSliceStopped) {
    slice->resuming = true;
    return status;
  }
  if (status == 0 && slice->work) {
    if (slice->twice) {
      Rect area = whole;
      status = OSG_DownsamplePort2x(&area, slice->work, port);
    } else {
      const Rect from{0, 0, whole.bottom - whole.top, whole.right - whole.left};
      status = OSG_CopyBits(&from, port, slice->work, &whole, 0);
    }
  }
  RND_EndSlice(slice);
  return status;
}

// Accepts null. The cache goes back before the slice is zeroed, because twice and work tell which
// one it was.
void RND_EndSlice(RenderSlice* slice) {
  if (!slice) return;
  RND_GiveBackOffscreenCache(slice->twice, slice->work);
  *slice = RenderSlice{};
}

int RenderDocument(GPort port, DocumentRecord* doc, const Rect* clip, uint32_t modeFlags) {
  if (!port) return kErrBadHandle;
  RenderRecord rec;
  Rect r{};
  if (clip)
    r = *clip;
  else
    OSG_GetPortRect(port, &r);
  InitRenderRecord(&rec, doc, &r, modeFlags);
  return QOR_Status16(RenderView(&rec, port));
}

int RenderDocumentPlain(GPort port, DocumentRecord* doc, const Rect* clip, uint32_t modeFlags) {
  // Both switches are globals read during the render, so they are saved here and put back whatever
  // the status.
  bool smoothing = SmoothingEnabled, multisample = MultisampleEnabled;
  SmoothingEnabled = MultisampleEnabled = false;
  int status = RenderDocument(port, doc, clip, modeFlags);
  SmoothingEnabled = smoothing;
  MultisampleEnabled = multisample;
  return status;
}

int DrawObjectList(DocumentRecord* doc, GrObjectHandle obj, const RenderObjectState* parent) {
  if (!obj) return 0;
  RenderRecord rec;
  const FloatBounds3D b = OBJ_Bounds(obj);
  FloatBounds flat{b.minY, b.minX, b.maxY, b.maxX};
  Rect clip;
  MAP_BoundsToDeviceRect(&clip, &flat);
  InitRenderRecord(&rec, doc, &clip, 0);
  Scene3DCounts counts;
  // Replaces the depth range InitRenderRecord took from the document with the counts' fixed 110
  // and -110. PrepareRenderRecord is not run here, which is why the tables are set by hand.
  CountScene3DGroups(obj, &counts);
  rec.sceneDepthMax = counts.depthMax;
  rec.sceneDepthMin = counts.depthMin;
  if (doc) rec.tables = doc->tables;
  // The object goes to the device drawing now, or straight into the port.
  RenderDevice* own = RDV_Current() ? nullptr : RDV_OpenPortDevice(OSG_GetCurrentPort());
  rec.device = own ? own : RDV_Current();
  if (!rec.device) return 0;
  // A device that draws both plane and scenes gets the port's world area as the visible area, in
  // place of the global one.
  if (RND_DrawsAll(&rec)) {
    Rect portRect{};
    OSG_GetPortRect(nullptr, &portRect);
    MAP_RectToWorldBounds(&rec.visibleArea, &portRect);
  }
  // A device of its own answers for what it left out; one drawing already
  // tells its frame.
  int status = DrawOneObject(&rec, obj, parent);
  if (status == 0 && own) status = own->failed;
  RDV_Close(own);
  return QOR_Status16(status);
}
