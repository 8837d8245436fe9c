// fesetup.h: preparing a newly opened document for the viewer.
//
// After a file was read into a new document window the viewer gives the
// document what the view and the control's object methods rely on: the root
// object "$ROOT" (made with the document), automatic ids for layers
// ("AUTOLAYER_<n>", counted per list) and for groups and callouts
// ("AUTOGROUP_<object number>"), the rotation the control asked for, and
// the layout: the drawing's rectangle kept in the window preferences (its
// extent, width and height) and the first view fitted whole into the
// control's client rectangle.
//
// The view itself is kept in the window preferences: scrollX and scrollY are
// the world point (millimetres, counted from the extent's corner) at the
// top-left of the client area (world y runs up, so scrollY is the top edge
// of what is shown), zoom the device pixels per millimetre. FE_RefitView
// recomputes them when the control is resized.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/docprefs.h"
#include "engine/document/records/grobject.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/osshell/osevents.h"

// The automatic ids of the list from first and its children (children before
// their owner). Objects that already carry information keep it. 0, or the
// first failure's status (the walk stops there; named objects keep their ids).
int AssignAutoIds(DocumentRecord* doc, GrObjectHandle first);

// Turns the drawing by `angle` degrees about the centre of its bounds (as
// the current view draws ellipses); angles of 0.0001 or less in size turn
// nothing. The kept extent is dropped (the turned drawing's bounds take its
// place). True when the drawing was turned (*status 0), or turned short of
// an object the turn refused (*status the first refusal, TransformObjects:
// that object is left whole), or turned with a box the measuring after it
// could not store (*status kErrMemory, UpdateDocBounds). False with
// *status kErrMemory when the bounds could not be measured before the turn
// (nothing turned), else with *status 0.
bool RotateDrawing(DocumentRecord* doc, const ViewEntry* view, float angle, int* status);

// The set-up of a document just read (root, automatic ids, state bytes, the
// rotation the control asked for). 0, or the status of the id walk, else
// of the rotation (an object it refused, or its measuring: RotateDrawing);
// the document is set up all the same.
int SetUpDocumentView(DocumentRecord* doc, float angle);

// Gives the (hidden) document window the control's client size, so that
// its client rectangle is the size the view was last laid out for.
void SizeViewToControl(WindowRef docWindow, const Rect& client);

// Sizes the document window to the client rectangle, takes the drawing's
// rectangle (the kept extent; else the objects' bounds) into the
// preferences and, with `fitWhole`, fits the view to show all of it centred
// in the client rectangle. 0; kErrBadHandle for a window without a
// document; kErrMemory when the objects' bounds could not all be stored
// (UpdateDocBounds): the window is sized, the preferences are left as
// they were.
// With the request header of the control it is shown in (may be null), the
// view is fitted into the part of the client rectangle its tool bar leaves
// (FE_ShownFitArea).
int LayoutDocView(WindowRef docWindow, DocumentRecord* doc, const Rect& client, bool fitWhole,
                  const EngRequestHeader* header = nullptr);

// The part of the client rectangle a fitted view fills: the engine's tool
// bar lies over the picture along the bottom (or top) edge, so a drawing
// fitted to the whole client area had its bottom hidden under it; the band
// of the bar's height is left out, the whole width of it, as the bar moves
// with the window's width, and a pixel in from each side of the rest, so
// that lines on the drawing's edges are drawn whole. Without a header or
// without a bar shown (none, or hidden) the client rectangle itself, as the
// view was always fitted.
Rect FE_FitArea(const EngRequestHeader* header, const Rect& client);

// FE_FitArea for the control that sent `header` where the engine's bar is
// drawn over its picture, that is where its window's pixels reached the
// engine; else (no header, a control that only calls methods) the client
// rectangle itself, as for a control without a bar.
Rect FE_ShownFitArea(const EngRequestHeader* header, const Rect& client);

// FE_FitView into `area` of the client rectangle `client` (the scroll
// offsets stay those of the client's top-left corner).
bool FE_FitViewInto(WindowPrefs* prefs, double width, double height, const Rect& client,
                    const Rect& area);

// The scroll offsets and zoom that show a drawing of width x height
// (millimetres, from 0, 0) whole and centred in a client size: its edges on
// pixel centres from 0 to the size less one, so that lines on the far edges
// are drawn too. False (the preferences unchanged) for an empty drawing or
// client size.
bool FE_FitView(WindowPrefs* prefs, double width, double height, int32_t clientWidth,
                int32_t clientHeight);

// The refit after the control's client size changed from old to new (device
// pixels): with resizeToFit zero the scale and top-left corner stay;
// otherwise the zoom follows the size so that the part of the drawing that
// was visible stays visible whole, centred on the old view's centre. An
// empty old view, or no zoom, fits the whole drawing instead of dividing by
// nothing.
void FE_RefitView(WindowPrefs* prefs, int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                  int32_t newHeight, bool resizeToFit);
