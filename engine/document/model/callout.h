// callout.h: callouts (type 15): the style a callout shows (its callout
// style merged with the callout's own overrides), the numbering of labels,
// the shape around the label and the layout of label and shape at the end of
// the leader.
//
// Children: the leader is the first live polyline, the label the first live
// text object and the shape the first live rectangle, polygon or ellipse;
// the text is kept first and the leader last.
//
// A resolved style is a view: its fill and tab stops belong to the table
// entry or the callout they came from, and it is never freed.
//
// Every operation takes the document the callout belongs to. Finding it by
// the callout's object id over the open windows is ambiguous once two
// documents hold the same ids, so callers that know it pass it.
#pragma once

#include <cstdint>

#include "engine/document/model/calloutstyle.h"
#include "engine/document/records/grobject.h"

struct DocumentRecord;

GrObjectHandle FindCalloutLeader(GrObjectHandle callout);
GrObjectHandle FindCalloutText(GrObjectHandle callout);
GrObjectHandle FindCalloutShape(GrObjectHandle callout);
bool IsCalloutShapeType(int type);
// The text becomes the first child and the leader the last.
void ReorderCalloutChildren(GrObjectHandle callout);

// Letter numbering: A = 1, Z = 26, AA = 27. At most five letters are read;
// anything that is no letter ends the number. 0 for no letters.
int32_t LettersToNumber(const char16_t* text, bool lowercase);
// Numbers below 1 give an empty text. out holds cap units with the terminator.
void NumberToLetters(int32_t number, char16_t* out, int32_t cap, bool lowercase);
// Numbering in steps of five: 1, 5, 10, 15 ... from start 1, start, start + 5 ... otherwise.
int32_t StepFiveValue(int32_t index, int32_t start);
int32_t StepFiveIndex(int32_t value, int32_t start);

// The alignment codes of the label for the direction (degrees 0..360) of the
// leader's last segment; placement 0 centres the label on its anchor.
void CalloutAlignmentForDirection(double degrees, int32_t placement, int16_t* hAlign, int16_t* vAlign);

// The effective style: the given one or the callout's style by key in the
// document's tables (the first when the key is missing), with every
// override that is not the marker 254 laid over it. False when there is no
// style at all.
bool ResolveCalloutStyle(const CalloutStyle* given, GrObjectHandle callout, DocumentRecord* doc,
                         CalloutStyle* out);
// After a direct edit: each part equal to the style stores the marker, each
// other part the callout's own value; the label flags become 1 when the
// label text is a hotspot, else 0.
void StoreCalloutStyleOverrides(GrObjectHandle callout, DocumentRecord* doc);
// Gives leader, text, label and shape the style (the callout's resolved one
// when null) and lays the callout out. 0, or kErrBadHandle for no callout.
int ApplyCalloutStyle(const CalloutStyle* style, GrObjectHandle callout, DocumentRecord* doc);

// The label (the text child's plain text) into out (cap units with the
// terminator); with strip, the prefix and suffix of the style are cut where
// the text begins or ends with them. False without a text.
bool GetCalloutLabel(GrObjectHandle callout, DocumentRecord* doc, char16_t* out, int32_t cap,
                     bool strip, const CalloutStyle* style);
// The plain text of the callout's text child, at most kCalloutTextChars
// characters (out holds kCalloutTextChars + 1); empty when there is none.
// The BOM methods list callouts by it.
constexpr int32_t kCalloutTextChars = 2048;
void GetCalloutText(GrObjectHandle callout, char16_t* out);
// Rebuilds the text as prefix, label and suffix (of the style, or the
// callout's resolved one when null) in the text's own attributes and lays
// it out. With label flags bit 0 the text's information (made with an
// automatic id when missing) is named by the whole label and the text
// becomes a hotspot. 0, kErrBadHandle, or the status of the information.
int SetCalloutLabel(GrObjectHandle callout, DocumentRecord* doc, const char16_t* label,
                    const CalloutStyle* style = nullptr);
// Frees the text's object information when the style's label flags are 0.
void DropCalloutTextInfo(GrObjectHandle callout, DocumentRecord* doc);

// Replaces the shape by a new one of the kind, centred on the anchor (the
// text's position, else the leader's end). 0; kErrBadHandle without a callout
// or anchor, or for a kind that makes no shape; kErrMemory.
int CreateCalloutShape(GrObjectHandle callout, const CalloutStyle* style, DocumentRecord* doc,
                       int32_t kind);
// Aligns the label by the leader's direction and puts label and shape at the
// leader's end; recomputes the callout's bounds.
void LayoutCallout(GrObjectHandle callout, const CalloutStyle* style, DocumentRecord* doc);
// Where the line from the shape's centre in the direction of the alignment
// codes leaves the shape's outline; (0, 0) when they do not meet.
void ShapeAttachPoint(GrObjectHandle shape, int16_t hAlign, int16_t vAlign, int32_t kind, FloatPoint* out);
