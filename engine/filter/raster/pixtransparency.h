// pixtransparency.h: making a pixel map opaque, or one of its colours
// transparent. Readers call these when a file marks a transparent colour
// (a CGM cell array, a native raster) and when it asks for opaque pixels.
//
// Transparency lives where the drawing looks for it: the alpha byte of
// 32-bit pixels (alpha, red, green, blue; 0 opaque, 255 transparent) and
// the alpha of colour-table entries of 1- and 8-bit maps, honoured once the
// map's transparency word is kPMTransparencyPerPixel. 16- and 24-bit maps
// have no alpha: they are first converted in place to 32 bits. Tables of
// another layout are first converted to the blue, green, red, alpha one.
#pragma once

#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/pixmap/pixmap.h"

// Every pixel opaque: the alpha of every 32-bit pixel, or of the black
// entry of a 1- or 8-bit map's table, set to 0. The transparency word is
// left as it is. 0, or the status of a failed conversion (the map is then
// as it was).
int ClearPixmapTransparency(PixMap pm);

// The colour (components 0..255) transparent: alpha 255 on every 32-bit
// pixel of that colour, or on the table entry of that colour of a 1- or
// 8-bit map; then the transparency word becomes kPMTransparencyPerPixel.
// A failed conversion leaves the map and its word as they were. The result
// is not a status: true when the map was marked.
bool SetPixmapTransparentColor(PixMap pm, const PortRGB* color);
