// femouse.h: the mouse in the control's window: the zoom and hand tools
// driven there, hotspot links followed by a click, what lies under a point,
// and the wheel.
//
// While a document is shown in the control's own window (device-context
// mode) the control gets the mouse and forwards it as requests: a left
// click (0xF003), a hit test of a point (0xF006), a button release (0xF007)
// and a wheel turn (0xF00E), each with the document's request header and
// the point in the control's client coordinates. A click that starts a
// drag (the rubber band of the zoom tools, the hand's pan) follows the
// pointer while the button is held (fetrack.h) and answers once it is
// released.
//
// The view: the zoom is the document's window-preferences zoom in device
// pixels per millimetre (the screen scale is 100 %); every zoom here ends
// at most 64 times the screen scale and has no lower bound of its own. The
// top-left pixel of the header's client rectangle shows the world point of
// the scroll offsets (counted from the view's corner, docprefs.h).
//
// Results of a click: 11 the tool bar took it, 12 a hotspot link was
// followed, 10 the view changed (the method-3 reply block carries the new
// scroll offsets and zoom at 12364, 12368 and 12372), -1 a redlining object
// took it, 0 nothing happened.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/records/grobject.h"
#include "engine/frontend/fechannel.h"
#include "qor_common/wire/osengwire.h"

struct DocumentRecord;

// Click results.
constexpr int32_t kClickViewChanged = 10, kClickToolbar = 11, kClickLinkFollowed = 12;
// A mark-up object was dragged or deleted by the click.
constexpr int32_t kClickMarkupChanged = -1;
// The result of a hit test (its value goes in the status header).
constexpr int32_t kHitTestDone = 13;
// Hit values.
constexpr uint32_t kHitObject = 0x10000000, kHitRedlining = 0x20000000;
// The wheel's factor per step, as a 32-bit float.
constexpr float kWheelStep = 1.3f;
// A rubber band zooms to its rectangle only when both sides exceed this
// many pixels; a smaller one is a click.
constexpr int32_t kBandMinimum = 3;

// The object under a device point of the client rectangle, found by the
// hotspot picker through the document's view: any object with information,
// or with hotspotsOnly only hotspots. Without the flag, the preferences'
// object behaviour decides (1: hotspots only).
GrObjectHandle FE_ObjectUnder(DocumentRecord* doc, const Rect& client, Point device,
                              bool hotspotsOnly);
GrObjectHandle FE_ObjectUnder(DocumentRecord* doc, const Rect& client, Point device);
// Writes the object's hit record for the control, at the document point
// under the device point (the world point plus the document's origin).
void FE_ReportObject(const EngRequestHeader& header, GrObjectHandle obj, Point device);
void FE_ReportObject(const EngRequestHeader& header, DocumentRecord* doc, GrObjectHandle obj, Point device);

// The world point under a device point of the client rectangle.
FloatPoint FE_DeviceToWorld(const WindowPrefs& prefs, const Rect& client, Point device);
// Scroll offsets that put the world point under the device point at the
// preferences' zoom.
void FE_KeepWorldAt(WindowPrefs* prefs, const Rect& client, Point device, const FloatPoint& world);

// Zooms the document by 2 (or by 1/2 with out), at most 64 times the screen
// scale, keeping the world point under the device point where it is; the
// preferences are stored and made current. False without a document.
bool ZoomAtPoint(uint32_t docWindow, DocumentRecord* doc, const Rect& client, Point device, bool out);
// The wheel at a device point of the client rectangle: a value of 0 or below
// zooms in by 1.3, a positive one out; the point stays; redrawn. False (and
// nothing changed) for a point outside the client rectangle or no document.
bool WheelZoom(const EngRequestHeader& header, Point device, int32_t wheel);
bool WheelZoom(const EngRequestHeader& header, DocumentRecord* doc, Point device, int32_t wheel);

// The zoom tool in the control's window from a press at `start`: without
// out a rubber band follows the pointer while the button is held; a band
// more than 3 pixels each way zooms to the band (the smaller of the client's
// height and width over the band's, centred on it), anything else zooms in
// by 2 at the start point. With out it zooms out by 2 at once.
void ZoomRectInControl(Point start, EngRequestHeader* header, DocumentRecord* doc, const Rect& client, bool out);
// The same, then redrawn and the new view replied (method-3 block).
void ZoomToolInControl(EngRequestHeader* header, DocumentRecord* doc, Point start, const Rect& client, bool out);
// The hand in the control's window: while the button is held the cached
// picture follows the pointer (the part it uncovers erased with the view
// background), never drawn again meanwhile; after release the scroll
// offsets move by the drag, the view is redrawn and replied. True when the
// pointer moved.
bool PanInControl(const Rect& client, EngRequestHeader* header, DocumentRecord* doc, Point start);
// Follows the link of the hotspot under the device point; true when one
// was followed (the view is then redrawn with its cache kept) and the
// hotspot's hit record written for the control.
bool FollowHotspotInControl(uint32_t docWindow, DocumentRecord* doc, const Rect& client, Point device);

// The left button pressed in the document's view window (OpenGL mode), at
// a point of the header's client rectangle: the tool bar takes a press on
// it (the current-tool word changes in the stored header, the status
// header carries it, notification 6 tells the result and then 0, bar and
// view are drawn again; 11); otherwise the zoom tools zoom (by 2 at the
// point for a click, to the band the drag spans when either side exceeds 3
// pixels; Shift reverses them); the 3D Rotate tool turns the model while
// the button is held (ferotate.h); notification 6 tells 0 after them. A
// press over an object with information under the default action reports
// it (its hit record; notification 6 with 0x10000000). The hand drags a
// mark-up object under the point; else reports a hotspot there (any object
// with information under object behaviour 2), highlighted while the button
// is held and flashed once; else, over no object at all, moves the view by
// the drag; over an object it does not report it does nothing. With Ctrl
// the hand always moves the view. -1 for a document without a view window.
int32_t LeftButtonDownInView(uint32_t docWindow, DocumentRecord* doc, Point point, uint32_t modifiers);

// The request handlers (FE_MouseRequests). The release
// (0xF007) is served only while the document has a view window: it is the
// view window's left-button release (feviewmouse.h) with the keys held now.
// The header-only forms resolve the header's window; the others take the
// record the request resolved where it entered.
int32_t ClickInView(const EngRequestHeader& header, Point point, uint32_t modifiers);
int32_t HitTestInView(const EngRequestHeader& header, Point point);
int32_t WheelInView(const EngRequestHeader& header, Point screen, int32_t wheel);
int32_t ReleaseInView(const EngRequestHeader& header, Point point);
int32_t ClickInView(const EngRequestHeader& header, DocumentRecord* doc, Point point, uint32_t modifiers);
int32_t HitTestInView(const EngRequestHeader& header, DocumentRecord* doc, Point point);
int32_t WheelInView(const EngRequestHeader& header, DocumentRecord* doc, Point screen, int32_t wheel);
int32_t ReleaseInView(const EngRequestHeader& header, DocumentRecord* doc, Point point);
// The mouse requests of the control's window.
std::span<const FE_RequestEntry> FE_MouseRequests();
