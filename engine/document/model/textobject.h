// textobject.h: text objects (type 10) over the styled text engine.
//
// A text object places a TEHandle in the drawing: an origin (position), a
// box relative to the origin in millimetres, a Matrix3 applied about the
// origin, two alignment codes that say which point of the box is the origin,
// and an optional frame. The text engine lays out in points with y down; the
// drawing is in millimetres with y up. Everything here converts between the
// two, reads and changes the object through the TextAttributes set, and keeps
// box and bounds in step after every change (UpdateTextObject).
//
// Operations on an object that is not a text object, or has no text, do
// nothing and answer false / 0.
//
// Attributes gathered from a text borrow its tab-stop Handle: it stays valid
// while that text is not changed or freed. Nothing in a TextAttributes is
// owned by it.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"

constexpr double kTextPointsPerMm = 2.8346457;

// TextAttrMask bits.
enum TextAttrMask : int32_t {
  kTextAttrFont = 0x01,
  kTextAttrSize = 0x02,
  kTextAttrFace = 0x04,
  kTextAttrCharSpacing = 0x08,
  kTextAttrAlignment = 0x10,   // paragraph alignment and the object's two alignments
  kTextAttrColors = 0x20,      // both run colours and the text value
  kTextAttrFrame = 0x40,
  kTextAttrLineSpacing = 0x80,
  kTextAttrBaselineShift = 0x100,
  kTextAttrClientValue = 0x200,
  kTextAttrParaStyle = 0x400,
  kTextAttrTabStops = 0x800,
  kTextAttrAll = 0x7FFF,
  kTextAttrKeepCallout = 0x8000,  // apply only: leave the owning callout alone
};

// The object's Matrix3 (first nine values of its transform).
Matrix3 TextObjectMatrix(GrObjectHandle obj);

// ---- geometry --------------------------------------------------------------

// Adds the alignment offset of the object's box to a point (mm).
void TextAlignmentOffset(GrObjectHandle obj, FloatPoint* point);
// The anchor of `box` (or the object's box) moved by *point, for the
// object's alignment; the result replaces *point.
void TextAnchorPoint(GrObjectHandle obj, const FloatBounds* box, FloatPoint* point);
// A layout point (points, y down) in drawing coordinates; with an object,
// its alignment offset, matrix and position are applied in that order.
void TextPointToWorld(const FloatPoint* layout, GrObjectHandle obj, FloatPoint* out);
// Sets the box from the text's frame, or its laid-out bounds when the frame
// has no width or height; recomputes the object's bounds.
void FitTextBoxToLayout(TEHandle text, GrObjectHandle obj);
// Lays the text out and re-fits box and bounds. 0 or the layout's status.
int UpdateTextObject(GrObjectHandle obj);
// What the text objects' layout hook does for a new text without a box,
// for one the text engine made in `style` (TE_NewShortTextInStyle): laid
// out by TE_CalShortTextInStyle. False, with nothing done, when the hook
// installed is another.
bool LayOutNewTextInStyle(GrObjectHandle obj, const TEShortStyle& style);
// The same after a transformation by m.
int UpdateTextObjectTransformed(GrObjectHandle obj, const Matrix3* m);

// ---- attributes ------------------------------------------------------------

// Fills (first set) or merges the masked fields of the object's attributes
// into *attrs; clears *first. The text's selection ends collapsed at its start.
void GatherTextAttributes(GrObjectHandle obj, TextAttributes* attrs, int32_t mask, bool* first);
// Applies every masked field that is not mixed; true when the object changed.
// The document window's port is not needed here: the text engine measures
// through its font procs. Without kTextAttrKeepCallout, a changed label of a
// callout is laid out again at its leader (in the current document's style).
bool ApplyTextAttributes(GrObjectHandle obj, const TextAttributes* attrs, int32_t mask);
// Resizing a text for one drawing (an animated or styled text size): the
// whole text of a text object that is not a callout's label takes the new
// size and is laid out again. Each returns the size the text had, to be set
// back with TextSetSize after drawing, or kTEMixedF32 (-512) when the text
// has several sizes or nothing changed. TextScaleSize multiplies the size
// by the factor; a factor of 0 or 1 changes nothing.
float TextSetSize(GrObjectHandle obj, float size);
float TextScaleSize(GrObjectHandle obj, float factor);
// Depth first over the object and its children; true when anything changed.
bool ApplyTextAttributesToTree(GrObjectHandle obj, const TextAttributes* attrs, int32_t mask);
// Every field equal (tab stops by their stops).
bool EqualTextAttributes(const TextAttributes* a, const TextAttributes* b);
// True when a field selected by the mask differs (colours exactly, the text
// value within 0.1).
bool TextAttributesDiffer(const TextAttributes* a, const TextAttributes* b, int32_t mask);

// ---- changes ----------------------------------------------------------------

// Scales the text and the frame by factor (nothing within 1e-7 of 1).
// kNoErr, or kErrMemory when a run's scaled style could not be stored: the
// runs may then be partly scaled, so a caller drops or rebuilds the text.
int ScaleTextObject(double factor, GrObjectHandle obj);
// True when text follows a tab or a line end.
bool TextHasBreaks(TEHandle text);
// Replaces the text by `text` in the object's current attributes. 0,
// kErrBadHandle for no text object or an empty string, kErrMemory.
int SetTextObjectString(GrObjectHandle obj, const char16_t* text);
// One text object per line part or style change (in the masked fields),
// appended to *chain. 0, or kErrMemory with the parts made so far in the chain.
int SplitTextObject(GrObjectHandle* chain, int32_t mask, GrObjectHandle obj);

// Scale factors for exporters.
double MatrixScaleFactor(const Matrix3* m);
bool MatrixTextScale(const Matrix3* m, double* factor);

// ---- element procedure --------------------------------------------------------

// The element callback of every text of a text object: colour data (make,
// free, copy, compare, read, write) and drawing (textdraw.h). Installed as
// the text engine's default by the engine's assembly. Reading answers false
// (bytes it could not read: the text's read fails with kErrBadFile) for
// stored colours holding a NaN, an infinity or a real beyond 1e32; writing
// an RGB colour for a file before version 1536 clamps its values to 0..1.
bool TextElementProc(TEHandle text, int32_t message, void* element, void* data);

// Message 4 of a run walk (TE_VisitRuns): sets the bool that data points
// to when the run's characters need a script other than Latin (256).
bool TextScriptProbeProc(TEHandle text, int32_t message, void* element, void* data);

// Lays a new text object out (NewTextObject's layout hook): its text
// updated and, given a box of positive size, the origin placed at the
// box's anchor point for the object's alignment.
void TXO_LayoutNewText(GrObjectHandle obj, const FloatBounds* box);

// The file version that message 16 writes for (below 1536 a direct RGB
// colour is written as direct CMYK). The native writer sets it around a write.
void TXO_SetWriteVersion(int32_t version);
