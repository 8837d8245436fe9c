// viewzoom.h: zooming a document window by steps or to a value, and
// centring its view, as the viewer's tools and link targets do.
//
// The zoom is the document's window-preferences zoom in device pixels per
// millimetre; the base zoom is the screen's scale (a zoom equal to it shows
// the drawing at 100 %). A step doubles the zoom up to 64 times the base
// (or halves it); the engine-wide zoom range a script sets (method 9) caps
// both ends; with zoom snapping on, a zoom becomes a whole multiple or a
// whole fraction of the base.
//
// The view is the document window's content rectangle at the zoom, placed
// by the scroll offsets (docprefs.h: counted from the view's corner, the top
// edge for y since world y runs up).
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/docprefs.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// The engine-wide zoom range (device pixels per millimetre); at start the
// widest there is (-32768 to 32767).
void LK_SetZoomRange(float minimum, float maximum);
void LK_GetZoomRange(float* minimum, float* maximum);

// Zoom snapping (off at start): zooms are taken to whole multiples or whole
// fractions of the base zoom after a step or a set value.
void LK_SetZoomSnapping(bool on);
bool LK_ZoomSnapping();

// The commands that do nothing while zoom snapping is on.
constexpr int32_t kZoomCommandStepIn = 575, kZoomCommandStepOut = 576;
// Bit of a step command that halves the zoom instead of doubling it.
constexpr int32_t kZoomCommandHalve = 0x200;
// Modes of ZoomView.
constexpr int32_t kZoomModeStep = 0, kZoomModeSet = 2;

// Zooms the document. Mode 0 steps (doubles below 64 times the
// base zoom, else takes 64 times the base; halves with kZoomCommandHalve in
// the command); mode 2 sets the zoom to value (at most 64 times the base);
// any other mode only applies the range. The zoom range caps the result;
// then the view is centred (CentreView). False, nothing changed, without a
// document or while snapping blocks the command.
bool ZoomView(DocumentRecord* doc, int32_t mode, int32_t command, const FloatPoint* centre,
              double value);

// A zoom of at least base becomes base times zoom / base rounded to a whole
// number; a smaller one base divided by base / zoom rounded. Zooms that are
// not positive numbers, and a base that is none, come back unchanged.
double SnapZoomToStep(double zoom, double base);

// Centres the view on the point; without one on the centre of the selected
// objects (projected through the current view in a 3-D view), else on the
// middle of the page (the drawing's width and height from its corner). The
// window preferences are stored and made current.
void CentreView(const FloatPoint* point, DocumentRecord* doc);

// The world point at the centre of the document's view, with its content
// size; false without a document or a usable zoom.
bool LK_ViewCentre(const DocumentRecord* doc, FloatPoint* centre);
// Moves the preferences' scroll offsets so that the world point lies at the
// centre of a view of width x height pixels at the preferences' zoom.
void LK_CentreViewOn(WindowPrefs* prefs, const FloatPoint& point, int32_t width, int32_t height);
