// hotspotdraw.cpp: highlight drawing and click feedback (hotspotdraw.h).
#include "engine/links/views/hotspotdraw.h"

#include <time.h>

#include <cmath>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/hotspots.h"
#include "engine/render/helpers/renderhelpers.h"

namespace {

PortRGB gHighlight{255, 0, 0};
float gFrameWidth = 2;

// Splits the time into whole seconds and nanoseconds: 83 ms becomes 0 s and 83,000,000 ns. When a
// signal interrupts the sleep, nanosleep writes the time left into t, and the loop sleeps for that
// remainder.
void Sleep(int32_t ms) {
  timespec t{ms / 1000, long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}
// With this default the loop in TrackHotspotPress does not run at all, so a press counts as
// released inside.
bool NoButton() { return false; }
bool NoPointer(WindowRef, FloatPoint*) { return false; }
void NoShow(WindowRef, GrObjectHandle, bool) {}

// Filled by position, so the order must follow the members of LK_FeedbackServices.
constexpr LK_FeedbackServices kDefaults{Sleep, NoButton, NoPointer, NoShow};
LK_FeedbackServices gFeedback = kDefaults;

constexpr int32_t kFlashStepMs = 83;

// An object without information reads as having no flags, so callers can test bits without a check
// of their own.
int32_t InfoFlags(GrObjectHandle obj) {
  Handle info = OBJ_Info(obj);
  return info ? INFO_Header(info)->hotspotFlags : 0;
}

Handle Region(GrObjectHandle obj) {
  Handle info = OBJ_Info(obj);
  return info ? INFO_Header(info)->region : nullptr;
}

struct OverlayWalk {
  RenderRecord* rec;
};

// Returns true on every path, so a skipped object does not end the walk. The fixed width of 6
// matters for outlines only; a filled region ignores it.
bool OverlayVisitor(GrObjectHandle obj, uint32_t, void* context) {
  auto* w = static_cast<OverlayWalk*>(context);
  const int32_t f = InfoFlags(obj);
  if (OBJ_Type(obj) == GROBJ_3DGROUP || !(f & kHotspotOverlay) || !(f & (kHotspotHighlighted | kHotspotHighlightFilled)))
    return true;
  if (Handle region = Region(obj))
    DrawRegionOnDevice(w->rec->device, region, (f & kHotspotHighlightFilled) != 0, gHighlight, 6);
  return true;
}

}  // namespace

uint32_t LK_HotspotInfoFlags(GrObjectHandle obj, bool* hasRegion) {
  Handle info = OBJ_Info(obj);
  if (hasRegion) *hasRegion = info && INFO_Header(info)->region;
  return info ? uint32_t(INFO_Header(info)->hotspotFlags) : 0;
}

void LK_MergeHotspotColors(RenderObjectState* state, int16_t displayFlags, GrObjectHandle obj) {
  const int hs = GetHotspotState(obj);
  const uint32_t flags = uint32_t(InfoFlags(obj));
  // An object without information keeps its drawing state as it was.
  if (!OBJ_Info(obj)) return;
  // The default colour is put in only where no colour was set, so one given to the object is kept.
  if (!state->hotspotColorSet) state->hotspotColor = gHighlight;
  ApplyHotspotColorsFor(state, displayFlags, hs, flags);
}

PortRGB LK_DefaultHighlightColor() { return gHighlight; }
void LK_SetDefaultHighlightColor(const PortRGB& color) { gHighlight = color; }
float LK_HotspotFrameWidth() { return gFrameWidth; }
void LK_SetHotspotFrameWidth(float width) {
  // A NaN fails both comparisons and so leaves the old width in place.
  if (width >= 0.001f && width <= 1000) gFrameWidth = width;
}

void DrawRegionOnDevice(RenderDevice* dev, Handle region, bool fill, const PortRGB& color, float width) {
  if (!dev || !region) return;
  std::vector<std::vector<FloatPoint>> outlines;
  RegionOutlines(region, &outlines);
  for (std::vector<FloatPoint>& o : outlines) {
    DevicePath path;
    path.shape = PathShape::kPolygon;
    if (fill) {
      // The path only points at the outline's own storage, which lasts until this function
      // returns.
      path.points = o.data();
      path.count = int32_t(o.size());
      DeviceFill f{color, kPenPatSolid};
      dev->fillPath(dev, &path, &f);
    } else {
      // Repeats the first point at the end, so a triangle is stroked as four points and its last
      // side is drawn. The pointer is taken after this, since adding a point may move the storage.
      o.push_back(o.front());  // closed
      path.points = o.data();
      path.count = int32_t(o.size());
      DeviceStroke s;
      s.color = color;
      s.width = width < 1 ? 1 : width;
      dev->strokePath(dev, &path, &s);
    }
  }
}

bool DrawHotspotHighlight(RenderRecord* rec, GrObjectHandle obj) {
  if (!rec || !rec->device || !obj) return false;
  const int32_t f = InfoFlags(obj);
  Handle region = Region(obj);
  // Overlay hotspots are refused here because DrawHighlightedHotspots draws them; otherwise they
  // would be drawn twice.
  if (!(f & kHotspotFlag) || (f & kHotspotOverlay) || !region) return false;
  const bool showAll = (rec->displayFlags & kDisplayHotspots) != 0;
  bool fill = (f & kHotspotHighlightFilled) != 0;
  // Showing all hotspots needs no highlight flag, and the fill-all switch can only add filling.
  // Otherwise one of the two highlight flags is required, and the filled one alone selects
  // filling.
  if (showAll) {
    if (RND_HotspotColors()->highlightFills) fill = true;
  } else if (!(f & (kHotspotHighlighted | kHotspotHighlightFilled))) {
    return false;
  }
  // Rounds to whole pixels: 2.4 becomes 2, and 0.3 becomes 0, which DrawRegionOnDevice raises to
  // 1.
  DrawRegionOnDevice(rec->device, region, fill, gHighlight, std::round(gFrameWidth));
  return true;
}

void DrawHighlightedHotspots(RenderRecord* rec) {
  if (!rec || !rec->device || !rec->doc) return;
  OverlayWalk w{rec};
  WalkDocument(rec->doc, OverlayVisitor, kWalkAll | kWalkLockedLayers | kWalkSubObjects | kWalkBackward,
               kAllTypesMask, &w);
}

bool LK_IsLinkedFileMissing(DocumentRecord* doc, GrObjectHandle group, const char16_t** name) {
  // Cleared before the first test, so every early return leaves the name null.
  if (name) *name = nullptr;
  if (!group || OBJ_Type(group) != GROBJ_GROUP) return false;
  if (!(OBJ_Rec<GrGroupObject>(group)->containerFlags & kContainerLinkedFile)) return false;
  const ModelViewState* state = MVS_State(OBJ_ModelState(group));
  if (!state) return false;
  // What stands in for a model not loaded is one rectangle of its extent.
  const GrObjectHandle only = OBJ_FirstChild(group);
  // Exactly one child, a rectangle, is accepted; a second child or another type means the group
  // holds real content.
  if (!only || OBJ_Header(only)->next || OBJ_Type(only) != GROBJ_RECTANGLE) return false;
  FileReferenceEntry entry{};
  // Without a document or a matching reference the file counts as missing, and the name stays
  // null.
  if (!doc || FindFileReference(doc, state->fileKey, &entry) < 0) return true;
  if (entry.state != kFileRefMissing) return false;
  // The placeholder names the file when the reference says which.
  if (name && entry.file && entry.file->path[0]) *name = entry.file->name;
  return true;
}

bool LK_LinkedFileMissing(RenderRecord* rec, GrObjectHandle group, const char16_t** name) {
  return LK_IsLinkedFileMissing(rec ? rec->doc : nullptr, group, name);
}

const LK_FeedbackServices* LK_GetFeedbackServices() { return &gFeedback; }

void LK_SetFeedbackServices(const LK_FeedbackServices* s) {
  // Starts from the defaults each time, so services from an earlier call do not linger and no
  // member is ever null.
  gFeedback = kDefaults;
  if (!s) return;
  if (s->wait) gFeedback.wait = s->wait;
  if (s->buttonDown) gFeedback.buttonDown = s->buttonDown;
  if (s->pointer) gFeedback.pointer = s->pointer;
  if (s->show) gFeedback.show = s->show;
}

bool TrackHotspotPress(DocumentRecord* doc, GrObjectHandle obj) {
  const WindowRef window = DOC_FindDocumentWindow(doc);
  Handle region = Region(obj);
  FloatPoint p{};
  // Starts as inside, so a button already up, or a pointer that cannot be read on the first pass,
  // counts as a click. Shown starts false, so the first pass inside turns the highlight on.
  bool inside = true, shown = false;
  while (gFeedback.buttonDown()) {
    // Keeps the last known answer: a pointer lost after it had left the region still counts as
    // outside.
    if (!gFeedback.pointer(window, &p)) break;
    inside = region && RegionContainsPoint(region, p);
    // Calls show only when the pointer crosses the region's edge, not on every 16 ms pass.
    if (inside != shown) {
      gFeedback.show(window, obj, inside);
      shown = inside;
    }
    gFeedback.wait(16);
  }
  // Puts the hotspot back to plain before returning, whichever way the loop ended.
  if (shown) gFeedback.show(window, obj, false);
  return inside;
}

void FlashHotspot(DocumentRecord* doc, GrObjectHandle obj) {
  const WindowRef window = DOC_FindDocumentWindow(doc);
  // The call blocks for four waits of 83 ms, 332 ms in all, and ends with the hotspot plain.
  for (int i = 0; i < 2; ++i) {
    gFeedback.show(window, obj, true);
    gFeedback.wait(kFlashStepMs);
    gFeedback.show(window, obj, false);
    gFeedback.wait(kFlashStepMs);
  }
}

GrObjectHandle HandleHotspotClick(DocumentRecord* doc, const FloatPoint& point, int32_t objectBehavior) {
  bool withRegion = false;
  GrObjectHandle hit = FindHotspotAt(doc, point, true, &withRegion);
  // The wider search runs only after the hotspot search has failed, so a hotspot is preferred to a
  // plain object at the same point.
  if (!hit && objectBehavior == 2) hit = FindHotspotAt(doc, point, false, &withRegion);
  if (!hit) return nullptr;
  // A hit without a region has nothing to track and goes straight to the flash.
  if (withRegion && !TrackHotspotPress(doc, hit)) return nullptr;
  FlashHotspot(doc, hit);
  return hit;
}
