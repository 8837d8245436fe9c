// objectpainters.h: the painters of text and raster objects. The device
// context draws them directly (texts through the text objects' drawing with
// the renderer's state handed over, rasters as pixel maps into the device
// rectangle of their bounds); OpenGL gets them as pixels: the object is drawn
// with the device context into an off-screen port over the frame's own
// pixels and that picture is put back into the frame (RND_DrawViaBitmapGL),
// since the text and pixel-map drawing exist only for ports. The outline
// painter (basicpainters.h) hands these types here.
#pragma once

#include "engine/render/record/renderrecord.h"

// The text painter. OpenGL: nothing inside a 3-D scene; the greeked
// placeholder when the text is too small to read; else through a bitmap.
// Returns 0 or the status of the off-screen port.
int RND_PaintText(RenderRecord* rec, GrObjectHandle obj, bool in3D);

// The raster painter: through a bitmap under OpenGL, else
// RND_DrawRasterObject. Returns 0 or the status of the off-screen port.
int RND_PaintRaster(RenderRecord* rec, GrObjectHandle obj, bool in3D);

// Draws a raster object into the current port at the device rectangle of
// its bounds (moved by the state's 2-D transform).
void RND_DrawRasterObject(RenderRecord* rec, GrObjectHandle obj);

// The image when it is at least 2 x 2 pixels and either printing is on or
// the record's display shows true widths; the missing-file placeholder with
// the name (may be null) otherwise. bounds: world.
void RND_DrawImageOrPlaceholder(RenderRecord* rec, const FloatBounds* bounds, PixMap pm,
                                const char16_t* name);

// The world bounds a text or raster covers on the device (a text's grown
// upwards by its first line's height, the 2-D state transform applied).
FloatBounds RND_ObjectDrawBounds(GrObjectHandle obj);

// Draws a text or raster object into OpenGL through an off-screen port of
// its device rectangle (clipped to the current port). 0, nothing drawn for
// an empty rectangle, or the port's status.
int RND_DrawViaBitmapGL(RenderRecord* rec, GrObjectHandle obj);

// Hands the renderer's state (zoom, drawing flags, 2-D transform, text
// colour override, layer colour, display colours, tables) to the text
// drawing; the previous state is returned for TXD_SetDrawState.
struct TextDrawState;
void RND_SetTextDrawState(RenderRecord* rec, TextDrawState* saved);
