// hotspotdraw.h: drawing hotspot highlights, and the feedback of a click.
//
// A highlighted hotspot with a region is drawn as its region's outline (or,
// with flag 0x4, filled) in the highlight colour, through the drawing device
// the renderer draws with, so the port and OpenGL back ends show the same
// highlight; a hotspot marked kHotspotOverlay is left to the overlay pass
// over the finished frame instead. A highlighted object without a region
// shows in the highlight colour through its drawing state.
//
// A click on a hotspot gives feedback: the press is tracked inside the
// region (the highlight follows the pointer in and out) and then the
// hotspot flashes twice. The timing (83 ms steps), the button and pointer,
// and how a highlight is shown at once come through LK_FeedbackServices, so
// the feedback runs against a test clock and input without waiting.
//
// The renderer gets the hotspot state, colours and highlights of this
// module through its services (RenderServices), which the engine's assembly
// fills.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/osshell/osevents.h"

// The highlight colour used when the caller gives none (red at start).
PortRGB LK_DefaultHighlightColor();
void LK_SetDefaultHighlightColor(const PortRGB& color);
// The width of highlight frames in pixels ("hotspot_frame_width", 0.001 to
// 1000; 2 at start). Values outside the range are ignored.
float LK_HotspotFrameWidth();
void LK_SetHotspotFrameWidth(float width);

// Draws the region's drawable shapes on the device: filled (even-odd per
// shape) or as closed outlines of the width in pixels.
void DrawRegionOnDevice(RenderDevice* dev, Handle region, bool fill, const PortRGB& color, float width);

// The renderer's per-object highlight: draws the region of a highlighted
// hotspot (every hotspot when the record shows all hotspots, filled when the
// fill-all switch is on) unless it is left to the overlay. True when it drew.
bool DrawHotspotHighlight(RenderRecord* rec, GrObjectHandle obj);
// The overlay pass: every highlighted hotspot marked kHotspotOverlay, with
// frames 6 pixels wide.
void DrawHighlightedHotspots(RenderRecord* rec);

// The renderer's hotspot services (RenderServices): the information's flag
// word and whether it holds a region; the hotspot colours merged into an
// object's drawing state (a highlighted object without a region shows in
// its highlight colour: the one a script or link gave it or its parent,
// else the default). The state is GetHotspotState (hotspots.h).
uint32_t LK_HotspotInfoFlags(GrObjectHandle obj, bool* hasRegion);
void LK_MergeHotspotColors(RenderObjectState* state, int16_t displayFlags, GrObjectHandle obj);

// A group that shows a referenced model file which could not be loaded:
// a linked group with a model view state whose only child is the rectangle
// standing in for the model, and whose file reference is absent or marked
// missing. *name (when asked) becomes the file's name while the reference
// has a path, else null. The second form is the renderer's service
// (RenderServices::linkedFileMissing), for the record's document.
bool LK_IsLinkedFileMissing(DocumentRecord* doc, GrObjectHandle group, const char16_t** name);
bool LK_LinkedFileMissing(RenderRecord* rec, GrObjectHandle group, const char16_t** name);

// ---- click feedback ------------------------------------------------------------------

struct LK_FeedbackServices {
  // Waits so many milliseconds. Default: sleeps.
  void (*wait)(int32_t ms);
  // Whether the mouse button is down. Default: false.
  bool (*buttonDown)();
  // The pointer in world millimetres of the window's view. Default: false.
  bool (*pointer)(WindowRef window, FloatPoint* out);
  // Shows the hotspot highlighted (on) or as it was (off) at once.
  // Default: nothing.
  void (*show)(WindowRef window, GrObjectHandle obj, bool on);
};
const LK_FeedbackServices* LK_GetFeedbackServices();
void LK_SetFeedbackServices(const LK_FeedbackServices* services);  // null members keep defaults

// While the button is held, shows the hotspot highlighted whenever the
// pointer is inside its region and plain when it leaves; true when the
// button came up inside (or the pointer cannot be read: the press counts).
// The services are given the document's window.
bool TrackHotspotPress(DocumentRecord* doc, GrObjectHandle obj);
// Two flashes: shown, 83 ms, plain, 83 ms.
void FlashHotspot(DocumentRecord* doc, GrObjectHandle obj);

// The click at a world point: the hotspot under it (with objectBehavior 2,
// else any object with information when no hotspot is there); a hotspot
// with a region tracks the press (released outside: nothing) and flashes.
// The object hit, or null.
GrObjectHandle HandleHotspotClick(DocumentRecord* doc, const FloatPoint& point, int32_t objectBehavior);
