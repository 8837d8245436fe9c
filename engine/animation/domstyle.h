// domstyle.h: WebCGM style properties set by scripts and companion files,
// and the DOM's highlighting and view requests.
//
// A style property never touches the drawing itself: it is kept in the
// node's animated state (animruntime.h) as a value with a marker, where the
// renderer picks it up and the node's children inherit it. Marker 0 means
// not set, -1 the value itself, a positive number a factor (a percentage
// divided by 100) on the object's own value; a factor that would be 0 is
// kept as 0.00001 so that it still counts as set. "inherit" clears a
// property. Values that fit no rule, unknown properties and unknown nodes
// change nothing and are not errors, as WebCGM asks of a viewer.
//
// Value syntax: numbers with '.' as decimal separator; "N%" a number ending
// in '%'; colours '#' and three groups of up to two hex digits ("#ff8000").
//
// Nodes are objects with information named by their id; "$ROOT" and the
// picture operations name the DOM root (the document's root object, or its
// first child when that is a WebCGM picture root).
//
// Statuses: 0; kErrRefused (-70) for a missing argument or a document
// without a DOM root; kErrMemory (-50) when a node's animated state cannot
// be made. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

struct DocumentRecord;

// ---- one property of one object (also the companion file reader's) -----------------
// Each makes sure the object has an animated state first (kErrMemory when
// it cannot), then stores the value if it fits the property's rule.

// "text-size", "stroke-weight": a positive number, or a positive N%.
int SetStyleTextSize(GrObjectHandle obj, const char16_t* value);
int SetStyleStrokeWeight(GrObjectHandle obj, const char16_t* value);
// "fill-color", "stroke-color", "text-color": a hex colour, or N% (a
// factor on the object's own colour).
int SetStyleFillColor(GrObjectHandle obj, const char16_t* value);
int SetStyleStrokeColor(GrObjectHandle obj, const char16_t* value);
int SetStyleTextColor(GrObjectHandle obj, const char16_t* value);
// "intensity": N% on the three colours, and (100 - N)% on the raster
// intensity; "inherit" clears all four.
int SetStyleIntensity(GrObjectHandle obj, const char16_t* value);
// "raster-intensity": N% gives the factor (100 - N) / 100.
int SetStyleRasterIntensity(GrObjectHandle obj, const char16_t* value);
// "stroke-type": "solid" 1, "dash" 2, "dot" 3, "dash-dot" 4, "dash-dot-dot"
// 5 (any case), or a decimal integer.
int SetStyleStrokeType(GrObjectHandle obj, const char16_t* value);
// "text-font": a face name of the font list (its font id); an unknown face
// changes nothing.
int SetStyleTextFont(GrObjectHandle obj, const char16_t* value);
// "interior-style", "hatch-index", "pattern-index": a decimal integer.
int SetStyleInteriorStyle(GrObjectHandle obj, const char16_t* value);
int SetStyleHatchIndex(GrObjectHandle obj, const char16_t* value);
int SetStylePatternIndex(GrObjectHandle obj, const char16_t* value);
// "edge-visibility": "on" 1, "off" 0, "inherit" not set (-1).
int SetStyleEdgeVisibility(GrObjectHandle obj, const char16_t* value);

// A picture's "background-color": a hex colour (marker -1), N% (colour 0,
// factor N / 100), anything else colour 0 and marker 0. True when the text
// was a colour or a percentage.
bool ParseBackgroundColor(const char16_t* text, uint16_t out[3], float* marker);

// The property by name on the object ("background-color" only with
// picture set; "fill-offset" only makes the state). 0, or kErrMemory.
int SetStyleProperty(GrObjectHandle obj, const char16_t* property, const char16_t* value, bool picture);
// The companion file reader's setter (XCF_SetStyleProc): the reader passes
// "background-color" only for the picture's root, so that property is set
// as the picture's and every other as a node's.
int DomCompanionStyle(GrObjectHandle obj, const char16_t* property, const char16_t* value);
// Clears the property when it is one a script may remove: "text-size",
// "fill-color", "intensity" (the three colours and the raster intensity),
// "stroke-color", "stroke-weight", "text-color", "text-font",
// "raster-intensity", and with picture set "background-color". Others stay
// in force.
void RemoveStyleProperty(GrObjectHandle obj, const char16_t* property, bool picture);

// ---- the DOM's operations on a document ------------------------------------------------

// The node of the id under the DOM root. 0 also for an unknown node.
int DomSetStyleProperty(DocumentRecord* doc, const char16_t* id, const char16_t* property, const char16_t* value);
// The node of the id searched from the document's first object.
int DomRemoveStyleProperty(DocumentRecord* doc, const char16_t* id, const char16_t* property);
int DomSetPictureStyleProperty(DocumentRecord* doc, const char16_t* value, const char16_t* property);
int DomRemovePictureStyleProperty(DocumentRecord* doc, const char16_t* property);
// "background-color" with marker -1 as "#RRGGBB" (upper-case digits), a
// factor as "N%"; anything else an empty text. 0, or kErrRefused.
int DomGetPictureStyleProperty(DocumentRecord* doc, std::u16string* out, const char16_t* property);

// Highlights the nodes of the ids and moves the view as the behaviour
// says. The nodes are highlighted unless the text is exactly "move",
// "zoom" or "full"; "id(*,clearHighlight)" or a text containing "new"
// clears every highlight under the DOM root first. The view: "zoom" (if
// contained) fits the union of the nodes' zoom rectangles, else "full" the
// whole drawing, else "move" centres the union at the current scale when it
// fits. Unknown ids add nothing; an empty union moves no view. 0, or
// kErrRefused without a picture id or a document (null).
int DomHighlight(const std::vector<std::u16string>& ids, const char16_t* behaviour, DocumentRecord* doc,
                 const char16_t* pictureId);
// Shows the rectangle (x1, y1) to (x2, y2) in world millimetres.
// kErrRefused without a document.
int DomSetView(DocumentRecord* doc, float x1, float y1, float x2, float y2);
