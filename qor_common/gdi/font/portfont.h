// portfont.h: the text side of the drawing ports: the nine system GUI fonts
// of dialogs, controls and tips, the current port's font (a font-list id, a
// size in pixels and a style), measuring, and drawing text at the pen.
//
// Font objects are platform font objects (platform/font/pfont.h); the
// classic LOGFONT is PF_LogFont, whose face name is UTF-8.
//
// With no current port every call does nothing and returns 0 or false.
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/font/pfont.h"
#include "qor_common/gdi/port/gport.h"
#include "base/qortypes.h"

// System GUI font kinds: 0 (and any kind not listed) the default GUI font;
// 1-4 10 pixels plain, bold, italic, bold italic; 11-14 the same at 12.
using SystemFontKind = int32_t;

// The first fields of a text style that ports exchange.
struct TextStyleFont {
  uint16_t fontId;
  uint16_t face;   // FontStyleBits
  float size;
};

// Makes the system fonts (taken from the default GUI font with height,
// weight 956 for bold and italic changed); a font that cannot be made is the
// stock system font.
void OSG_InitSystemFonts();
// Deletes them and clears the handles.
void OSG_DisposeSystemFonts();
// Zeroed, then filled from the default GUI font; kErrBadHandle without it.
int OSG_GetDefaultGUILogFont(PF_LogFont* out);
// The font of a kind (the default GUI font for unlisted kinds).
PG_Object* OSG_GetSystemFont(SystemFontKind kind);
// The kind 1-4 or 11-14 of a system font; 0 for any other font.
SystemFontKind OSG_GetSystemFontKind(PG_Object* font);
// Deletes a font unless it is null, there is no port, it is a system font or
// the port's saved font; the current port's own font is cleared first.
void OSG_DisposeFont(PG_Object* font);
// The current port's font becomes the system font (the stock system font
// when that is null); id, size and style become 0.
void OSG_UseSystemFont(SystemFontKind kind);
// The current port's font becomes the stock system font itself (at its own
// size); id, size and style become 0.
void OSG_UseStockSystemFont();

// Sets the port's font by font-list id, size (pixels) and style (bit 0 bold,
// bit 1 italic). An id set in the stock system font's face
// (FNT_SetInStockFace) takes that face at the size and style; any other id
// the list lacks changes nothing. A change under 0.01 in size with the same
// id and style keeps the font.
void OSG_SetFont(int16_t fontId, float size, int32_t style);
// Style, size and id of the port's font; result 1 when it has one, else
// zeros and 0.
int OSG_GetFont(int16_t* style, float* size, int16_t* fontId);
int OSG_SetTextStyle(const TextStyleFont* style);
int OSG_GetTextStyle(TextStyleFont* out);
// Changes the size (id and style stay); returns the previous size, 0 and no
// change without a font.
float OSG_TextSize(float size);
float OSG_GetTextSize();
// Changes the style; returns the previous style, 0 without a font.
int32_t OSG_TextFace(int16_t style);

// Extent of the text (length 0 or less: up to the terminating 0) in the
// port's font: from the font list's glyph boxes for list fonts, from the
// device's text extent for system fonts. 0 (both outputs 0 for no text);
// kErrBadHandle without a port or its context (outputs 0); kErrGlyph when
// the font has no box for a character of the text (the outputs are then
// the extent of the others, as if it took no room).
int OSG_MeasureText(const char16_t* text, float* height, float* width, int16_t length);
// Width in pixels of the text in the port's device context (UTF-16 measured
// directly); 0 without port or text.
int32_t OSG_TextWidth(const char16_t* text);

// Draws the text (length 0: up to the terminating 0) at the pen position in
// the fore colour and advances the pen. In pen mode 2 (not-xor) the text is
// drawn into a 1-bit bitmap first and combined with not-xor. 0 (also for no
// text); kErrBadHandle without a port or its device context; kErrGlyph when
// the context has no font to draw in, or when a glyph could not be loaded
// (the others are drawn and the pen moves past the whole text, the glyph's
// place left blank; in not-xor nothing is drawn); in not-xor, the status of
// measuring the text (OSG_MeasureText: the pen stays) and of making or
// copying the bitmap (nothing drawn).
int OSG_DrawText(const char16_t* text, int16_t length);
// One character at the stored pen position; the context's position moves,
// the port's stored pen does not. 0; kErrBadHandle without a port or its
// device context; kErrGlyph when the context has no font or the glyph could
// not be loaded (its place left blank).
int OSG_DrawChar(char16_t ch);

// Text into the current port's OpenGL frame, which device drawing cannot reach:
// the text is drawn with the current port's font and fore colour into a 32-bit
// bitmap the size of the text's world bounds (mapped to device pixels), at (0,
// baselineY) of that bitmap, and the bitmap's pixels are then drawn into the
// frame over the text's place. With readBack 1 the bitmap starts as a copy of
// the frame under the text, otherwise it starts in its back colour. Returns the
// status of making the bitmap (kErrMemory), kErrBadHandle without a current
// port, or 0 (also when the bounds are empty).
int OSG_DrawTextViaBitmap(const char16_t* text, int32_t baselineY, int16_t readBack,
                          const FloatBounds* bounds);

// The font object of an id, size and style as OSG_SetFont makes it (for
// callers that need a font outside a port); null for an id the list lacks
// that is not set in the stock system font's face. The
// caller deletes it with PG_DeleteObject.
PF_Font* OSG_MakeFont(int16_t fontId, float size, int32_t style);
// Whether the font is one OSG_MakeFont made for that id, size and style (the
// same logical font: the pixel height and bold and italic bits count) from
// the font list as it is now: a port's record may name an id its font was
// not made for, and a list built again may give the id another face.
bool OSG_FontMadeFor(PG_Object* font, int16_t fontId, float size, int32_t style);
// The tag OSG_MakeFont gives the font it makes for an id, size and style
// (PF_GetFontTag): equal for two asks that make the same logical font under
// the same list.
PF_FontTag OSG_FontTag(int16_t fontId, float size, int32_t style);
// How many fonts OSG_MakeFont has made in this run (to see that work which
// selects the same font again and again does not make it again each time).
int64_t OSG_CountFontsMade();
