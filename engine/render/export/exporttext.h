// exporttext.h: text objects as glyph outlines, for writers whose format
// cannot carry a text's font (the outlines look like the drawn text at any
// size). Readers and writers reach the renderer's glyphs through here.
#pragma once

#include "engine/document/records/grobject.h"

// Appends one closed Bezier path per glyph contour of the text object, in
// drawing coordinates, to *list; the contours of one glyph wind so that a
// non-zero fill of them together leaves the holes open. Works with or
// without a current port (a measuring port is lent when there is none).
// True when any outline was made; on failure nothing is appended.
bool EXP_TextToOutlineObjects(GrObjectHandle text, GrObjectHandle* list);
