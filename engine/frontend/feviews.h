// feviews.h: views of a document in two windows of the control besides its
// main view: the magnifier, showing the region around the pointer at a
// higher zoom with a zoom slider at its left edge, and the global view,
// showing the whole drawing with a frame that marks what the main view
// shows and that can be dragged to move the main view.
//
// The control makes both windows and attaches them to a document (requests
// 0xF010, 0xF011; a null window detaches); the engine keeps a port on each
// window's device context until the window is detached or the document
// disposed, draws into them when asked (0xF012, 0xF013) and follows the
// mouse in them (0xF014 the slider, 0xF016 the frame drag, 0xF017 the
// frame's hit test). The global view's picture is kept by the renderer
// (globalview.h) and rendered again only when the drawing changed; the
// magnifier renders its small area anew for every pointer position into
// one off-screen port kept per document.
//
// The zoom slider: a strip 30 pixels wide; its track runs from 20 pixels
// below the strip's top to 20 above its bottom (only when the strip is
// more than 48 pixels high), the smallest value at the bottom. Values are
// multiples of the screen scale (1.0 = 100 %).
//
// UI thread only; the slider and frame drags block the message loop until
// the button is released.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/frontend/fechannel.h"
#include "qor_common/gdi/port/gport.h"

struct DocumentRecord;

// The magnifier option that shows the zoom slider, and the strip's width.
constexpr int32_t kMagnifierSlider = 2;
constexpr int32_t kSliderStripWidth = 30;
// Results of the frame drag.
constexpr int32_t kGlobalViewMoved = 10;

// The slider's value and range.
struct ZoomSlider {
  double value;
  double smallest;
  double largest;
};

// The track of a strip and its centre x; false when the strip is 48
// pixels high or less (no track, icons or thumb then).
bool GetZoomSliderTrack(const Rect& strip, Rect* track, int32_t* centreX);
// The value a pointer at y gives: the smallest within 4 pixels of the
// track's bottom or below it (or for a track of no height), the largest
// within 4 pixels of its top or above, linear in between.
double ZoomSliderValueAt(const ZoomSlider& slider, const Rect& track, int32_t y);
// The thumb's y for the slider's value.
int32_t ZoomSliderThumbY(const ZoomSlider& slider, const Rect& track);
// Draws the slider into the current port over the strip: a raised frame
// in the button face colour and, when tall enough, the sunken track, the
// two icons and the thumb (raised or sunken). With a pointer y (not -1)
// the value follows the pointer first and the thumb is drawn there.
void DrawZoomSlider(ZoomSlider* slider, const Rect& strip, int32_t pointerY, bool raised);

// The document's off-screen port of exactly the rectangle's size (32 bits
// a pixel), made again when the size differs; null for an empty rectangle
// or when it cannot be made.
GPort GetSizedOffscreenPort(const Rect& device, DocumentRecord* doc);

// Takes (window not 0) or gives back (0) a port on the window's device
// context for the document's magnifier or global view. False without a
// record or when the port cannot be made.
bool AttachMagnifierWindow(DocumentRecord* doc, uint32_t window, const Rect& client);
bool AttachGlobalViewWindow(DocumentRecord* doc, uint32_t window, const Rect& client);

// Redraws the magnifier around a pointer of the main view (client
// coordinates of the control), at the document's magnifier zoom: the hover
// of the main view. False when the document has no magnifier.
bool UpdateMagnifier(uint32_t docWindow, DocumentRecord* doc, Point pointer);

// The handlers of requests 0xF010 to 0xF017.
std::span<const FE_RequestEntry> FE_ViewWindowRequests();
// The release of the windows' ports when a document goes (DocumentHooks).
void FE_ReleaseMagnifierPort(DocumentRecord* doc);
void FE_ReleaseGlobalViewPort(DocumentRecord* doc);
