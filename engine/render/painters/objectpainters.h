// objectpainters.h: the painters of text and raster objects: texts through
// the text objects' drawing with the renderer's state handed over, rasters
// as pixel maps into the device rectangle of their bounds, both through the
// record's device (which draws them into a port of its own where it needs
// one). Neither is drawn inside a 3-D scene. The outline painter
// (basicpainters.h) hands these types here.
#pragma once

#include "engine/render/record/renderrecord.h"

// The text painter (the greeked placeholder when the text is too small to
// read). Returns 0 or the status of a port the device needed.
int RND_PaintText(RenderRecord* rec, GrObjectHandle obj, bool in3D);

// The raster painter: RND_DrawRasterObject. Returns 0 or the status of a
// port the device needed.
int RND_PaintRaster(RenderRecord* rec, GrObjectHandle obj, bool in3D);

// Draws a raster object at the device rectangle of its bounds (moved by the
// state's 2-D transform; a transform that turns the box turns the pixels
// too). A raster standing for a linked file goes through
// RND_DrawImageOrPlaceholder with the file's name. With the viewer's
// pictures off (RND_RasterViewSettings) a raster is a crossed box.
// Rasters of the background layer are not drawn. On screen the object's
// display copy (pixmap2) stands in for its pixels when it has one, unless
// the viewer forces the source pixels; printing always draws the source
// pixels. The viewer's fade and the object's intensity fade the picture
// toward white. The map's transparency is composited unless
// EngineStateFlags says to ignore it; printing reduces the pixels smoothly
// to the printer's depth.
int RND_DrawRasterObject(RenderRecord* rec, GrObjectHandle obj);

// The linked-file painter: the image when it is at least 2 x 2 pixels and
// either printing is on or the record's display shows true widths; the
// missing-file placeholder with the name (may be null) otherwise. bounds: world; flags: PM_DrawPixMap's.
// The status of the image's draw or the placeholder's
// (DrawMissingFilePlaceholder).
int RND_DrawImageOrPlaceholder(RenderRecord* rec, const FloatBounds* bounds, PixMap pm,
                               const char16_t* name, int flags = 0);

// The world bounds a text or raster covers on the device (a text's grown
// upwards by its first line's height, the 2-D state transform applied).
FloatBounds RND_ObjectDrawBounds(GrObjectHandle obj);

// Hands the renderer's state (zoom, drawing flags, 2-D transform, text
// colour override, layer colour, display colours, tables) to the text
// drawing; the previous state is returned for TXD_SetDrawState.
struct TextDrawState;
void RND_SetTextDrawState(RenderRecord* rec, TextDrawState* saved);
