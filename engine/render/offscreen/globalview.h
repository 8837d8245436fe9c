// globalview.h: the picture of a document's global view: the whole drawing
// page fitted into a small window, with a frame marking what the document's
// main view shows.
//
// Each document keeps two off-screen ports for it: the image, rendered from
// the whole page when the document marks it stale (its dirty flag) or the
// window's size changes, and a buffer of the same size that receives a
// fresh copy of the image for every drawing, so that the caller draws the
// frame over the copy and the image itself stays clean. Zooming and panning
// only move the frame: the image is rendered again only when the drawing
// itself changed.
//
// The page is the rectangle from the corner the view's scroll offsets count
// from (DOC_ViewCorner) across the drawing width and height of the
// document's window preferences (extentX, extentY; the kept extent's size
// where those are not positive). Fitted offsets and zooms below are in the
// window preferences' terms: offsets from that corner, world y up, the zoom
// in device pixels per world unit.
//
// UI thread only; the world mapping, the visible area, the window
// preferences and the current port are restored on every path.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/port/gport.h"

// The page fitted into a rectangle of the rectangle's size: the zoom is the
// smaller of height / page height and width / page width; the page's top-left
// corner is the origin, centred along the side with room to spare. *page
// gets the page's width (maxX) and height (maxY) from 0. False (nothing
// set) for an empty page or rectangle.
bool FitPageToRect(FloatBounds* page, const Rect& r, double* yOrigin, double* xOrigin,
                   const WindowPrefs& prefs, double* zoom);

// Renders the whole page into the document's image port (made current for
// the call), fitted, with the hotspots highlighted over the finished
// picture framed as the main view frames them; the window preferences are
// put back afterwards.
// 0 or the render's status; nothing without a document or its image port.
int RenderGlobalView(DocumentRecord* doc, const Rect& r);

// The buffer holding a fresh copy of the image for a window rectangle of
// r's size (placed at 0, 0): both ports made (or made again) at that size,
// the image rendered when it is new or the document marked it stale. Null
// for an empty size, without a document, or when a port cannot be made
// (the document keeps what it had).
GPort GetGlobalViewBuffer(DocumentRecord* doc, const Rect& r);

// The main view's visible rectangle (a client rectangle at the document's
// own scroll offsets and zoom) as a rectangle of the global-view image of
// `image`'s size. False when either mapping is unusable.
bool MapVisibleAreaToGlobalView(const DocumentRecord* doc, const Rect& visible, const Rect& image, Rect* out);

// How the frame is drawn: in the colour, `width` pixels wide when framed;
// with framed false the rectangle is painted in the colour in the not-xor
// mode, so the picture stays visible through it.
struct GlobalViewPen {
  PortRGB color;
  int32_t width;
  bool framed;
};
// Draws the frame into the current port; the pen is reset afterwards.
void DrawGlobalViewFrame(const GlobalViewPen& pen, const Rect& r);
