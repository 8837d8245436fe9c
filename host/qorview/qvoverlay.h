// qvoverlay.h: what the desktop viewer draws over the control's picture
// itself: the engine's tip, which is a window of its own rather than part of
// the picture (shown where the control places it, as the web page shows
// it), and the reason a document could not be shown, where the drawing
// would have been.
#pragma once

#include <string>

#include "base/qortypes.h"
#include "platform/gdi/pgdisurface.h"

// Draws the tip's text in its box at `place` (the control's client
// coordinates; the box grows to hold the text): pale yellow with a black
// edge, one line of text per line of the tip.
void QVH_DrawTip(PG_Surface* picture, const std::u16string& text, const Rect& place);

// Draws a notice over the picture: the paper cleared, `lines` (separated by
// '\n') in black from the top-left corner, long lines cut at the picture's
// right edge.
void QVH_DrawNotice(PG_Surface* picture, const std::u16string& lines);
// Draws a note across the top of the picture, the drawing left in view
// below it: a pale yellow band as high as the note's lines, black text. For
// what is shown but not whole (a file cut short).
void QVH_DrawNoteBand(PG_Surface* picture, const std::u16string& lines);
