// feredtools.h: the redlining tools: mark-up drawn by mouse over a document
// (freehand marker strokes, rectangles, lines and circles), the selection,
// dragging and deletion of mark-up, and the tips of notes.
//
// All mark-up lives on the document's redlining layer "__Redlining__",
// made by the drawing tools when missing, and is drawn with the pen of the
// same name from the document's pen table (pen key 1 when the document has
// none), line style 1 and no shadow. The tools are press-drag-release
// operations: the pointer is followed while the left button is held
// (fetrack.h), feedback is drawn into the control's window meanwhile (the
// rubber bands inverting what they cover, so drawing one again takes it
// off; the marker's stroke in the pen's colour), and the object is made in
// world coordinates once the button is released, at the front of the
// layer. A drag that ends where it began makes nothing.
//
// Device points are in the client coordinates of the request header the
// document stored last; the world mapping is the document's view
// (FE_DeviceToWorld, femouse.h).
//
// The tools reach the mouse requests through the redlining-tools seam
// (feseams.h, FE_MouseRedliningTools); FE_RedliningToolRequests are the
// requests 0xF00B (delete the selected mark-up) and 0xF00C (a note's tip).
//
// UI thread only; drags block the message loop until the button is released.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feseams.h"
#include "engine/render/record/renderrecord.h"
#include "engine/render/record/renderrecord.h"
#include "qor_common/wire/osengwire.h"

// Tool bits of the current-tool word that draw mark-up.
constexpr uint32_t kRedToolMarker = 0x200, kRedToolCircle = 0x40000,
                   kRedToolRectangle = 0x80000, kRedToolLine = 0x100000;

// A marker point is kept only when the pointer lies at least this many
// pixels from the last kept point, horizontally or vertically.
constexpr int32_t kMarkerStep = 5;
// The fitting error allowed between the marker's points and its curve
// (squared world units, as the fit measures).
constexpr double kMarkerFitError = 2;
// A note's icon is assumed this many pixels square where its picture is
// missing; it is drawn at half its size.
constexpr int32_t kNoteIconPixels = 32;

// Runs the drawing tool of the bit from a press at `start` (client point of
// the header): Marker, Rectangle, Line or Circle. The new object goes to
// the front of the redlining layer; a redraw is posted afterwards. True
// when an object was made.
bool RunRedliningTool(Point start, const EngRequestHeader& header, const Rect& client,
                      uint32_t toolBit);

// The first live, shown object of the layer under the device point: a
// note (text object) by its icon's rectangle, anything else by the object
// hit test. With deselect every selected object of the layer is
// deselected while searching (a redraw is posted for each).
GrObjectHandle FindRedliningObjectAt(GrObjectHandle layer, const EngRequestHeader& header,
                                     Point device, bool deselect);
GrObjectHandle FindRedliningObjectAt(GrObjectHandle layer, const EngRequestHeader& header, DocumentRecord* doc,
                                     Point device, bool deselect);
// The redlining object under a point; null when the document's redlining
// is hidden or it has no redlining layer.
GrObjectHandle RedliningObjectAt(const EngRequestHeader& header, Point device);
// The same with the header's record, resolved by the caller.
GrObjectHandle RedliningObjectAt(const EngRequestHeader& header, DocumentRecord* doc, Point device);
// The default action of a click: deselects the layer's objects, selects the
// one under the point and moves it by the drag once the button is released;
// meanwhile it is painted at the pointer over the view's cached picture (or,
// without one, the frame of its box follows the pointer). The view cache is
// invalidated and a redraw posted. True when an object was hit.
bool SelectAndDragRedlining(const EngRequestHeader& header, const Rect& client, Point device);
// The delete tool: selects the object under the point and deletes every
// selected object of the layer. True when one was hit.
bool DeleteRedliningAt(const EngRequestHeader& header, Point device);
// Deletes the selected objects of the redlining layer and posts a redraw
// (request 0xF00B, the Delete key). The number deleted.
int32_t DeleteSelectedRedlining(uint32_t docWindow, DocumentRecord* doc);

// Request 0xF00C: the tip of the note under the point (x at 72, y at 76 of
// the input record). A note of more than one line gets the tip record
// (kind 0x1009: its first line, the tip rectangle, its id and the rest of
// its text) written to the channel memory and answers 1; anything else -1
// and nothing written. A first line longer than the record's field is cut
// at 255 units (a surrogate pair is not split).
int32_t RedliningTip(const EngRequestHeader& header, Point device);
int32_t RedliningTip(const EngRequestHeader& header, DocumentRecord* doc, Point device);

// Draws a note (a text object of the redlining layer) as its picture,
// bitmap 1600 (1601 when selected), through the record's device: half the
// picture's size (all of it while the drawing mode doubles the zoom, 0x40000000),
// its top-left corner at the note's position. False, nothing drawn, for
// other objects or a missing picture.
bool DrawNoteIcon(RenderRecord* rec, GrObjectHandle obj);
// Whether the renderer draws the redlining layer: always for print output
// (drawing mode 0x40000), never while printing otherwise (0x100), else
// unless the document's redlining is hidden.
bool IsRedliningVisible(const DocumentRecord* doc, uint32_t drawingMode);
// The redlining layer over an OpenGL frame, through the record's device
// in a 2-D overlay of its visible area: from the last object to the first,
// as thick strokes of the redlining colour and width of the viewer
// preferences (a selected object in half that colour). Lines are drawn
// from their first to their last point, rectangles through their corners,
// ellipses as circles of their radius, Bezier paths sampled at 2, 5, 10 or
// 21 points a curve as their device box is at most 4, below 15, below 25
// pixels or larger (always 21 for fine output), with round dots at ends,
// corners and turns sharper than 30 degrees. Always 0.
int DrawRedliningOverlayGL(RenderRecord* rec);

// One object's path through the record's device as a stroke of the colour
// and width (device pixels, at least 1): lines, polylines and polygons
// through their points, rectangles closed through their corners, ellipses
// as circles of their radius, Bezier paths sampled as the overlay samples
// them. Used for the outlines of 3D mark-up drawn over an OpenGL frame.
// 1 when something was drawn, 0 for an object of another kind or without
// points.
int DrawRedliningOutlineGL(RenderRecord* rec, PortRGB colour, GrObjectHandle obj, float lineWidth);

// The key of the document's redlining pen (named as the redlining layer),
// or 1 without one.
int32_t RedliningPenKey(DocumentRecord* doc);

// The handlers of requests 0xF00B and 0xF00C.
std::span<const FE_RequestEntry> FE_RedliningToolRequests();
// The tools behind the redlining-tools seam (feseams.h).
const FE_RedliningTools* FE_MouseRedliningTools();
// The renderer's redlining services: the markers of 3D notes over the view
// window's frames (1 pixel), and whether the redlining layer is drawn
// (IsRedliningVisible for the record's document and drawing mode).
void FE_DrawNoteMarkers3D(RenderRecord* rec);
bool FE_RedliningShown(RenderRecord* rec);
