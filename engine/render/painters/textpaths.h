// textpaths.h: a text object's glyphs as Bezier path objects, for writers
// that cannot carry the text's fonts (the outlines look like the drawn text
// at any size).
#pragma once

#include "engine/document/records/grobject.h"

// Lays the text object out and appends one closed Bezier path per glyph
// contour, in drawing coordinates, to *list (pen 1, line style 1, no halo,
// no fill; straight contour pieces as straight nodes, the glyphs' quadratic
// pieces as the equal cubics). The outlines are taken at four times the
// screen's size, so small text keeps its shape. Needs a current port (the
// glyphs come from its device). True when any outline was made; on failure
// nothing is appended.
bool OutlineTextToPaths(GrObjectHandle text, GrObjectHandle* list);
