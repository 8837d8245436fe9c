// exportpictures.h: the pictures the renderer makes for the readers and
// writers of other formats, the part of the export driver's interface that
// hands out pixels rather than writer calls: a drawing rendered into a pixel
// map (the raster writers), and colours shaded over triangles into a pixel
// map (interiors that a reader keeps as rasters). Readers and writers reach
// the renderer through this interface and outputdriver.h alone.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "qor_common/gdi/pixmap/pixmap.h"

// An image's size is empty, or beyond 32,499 pixels either way.
constexpr int kErrExportImageSize = 211;

// The area an image shows.
constexpr int kExportAreaPage = 1;         // the page: from 0, 0 to the window's full extent
constexpr int kExportAreaDrawing = 2;      // the drawing's extent
constexpr int kExportAreaVisible = 3;      // the area the view shows
constexpr int kExportAreaRoundTo8 = 0x10;  // the pixel size rounded up to multiples of 8

// An image of a drawing: in, its resolution (dots per inch) and pixel type
// (1, 8, 24, 36 or 50) with its depth; out, the pixel map (the caller's).
struct ExportImage {
  PixMap pixmap = nullptr;
  double resolution = 72;
  int16_t bitDepth = 0;
  int16_t pixelType = 36;
};
// Renders the drawing's exportable layers into image->pixmap over the area
// (mode kExportArea*) grown by the margin (world units), at the resolution
// times the scale. 0 with no map for an empty drawing; kErrExportImageSize for a size
// beyond the limits; kErrMemory beyond the pixel budget or without memory.
int EXP_RenderDrawingImage(DocumentRecord* doc, ExportImage* image, int areaMode, double margin,
                           double scale);

// A 3-D group's scene rendered at the resolution (pixels per inch; 0 or
// less: 72) into a raster object over its children's extent, white marked
// transparent; the group's model-view flag and selection are set for the
// rendering and put back. Null for anything but a 3-D group or on failure;
// the raster is the caller's and linked nowhere.
GrObjectHandle EXP_RenderModelToRaster(DocumentRecord* doc, GrObjectHandle group, double resolution);

// The object's fill alone (its outline, halos and children left out), as the
// renderer's fill painter draws it over white, at the resolution (pixels
// per inch) into a new 24-bit map covering the object's bounds from their
// top-left corner; *area receives the world rectangle the map covers (whole
// pixels, so a little beyond the bounds). For the writers whose format has
// no form for a fill (a hatching or pattern holding a picture). 0 with no
// map for an object without extent; the render's status otherwise.
int EXP_RenderFillImage(DocumentRecord* doc, GrObjectHandle obj, double resolution, PixMap* out,
                        FloatBounds* area);

// A corner of a shaded triangle: a world point and its colour.
struct ShadedVertex {
  float x, y;
  uint8_t red, green, blue;
};
// Draws the triangles (every three vertices one; colours shaded between
// their corners) over white into a picture of the world area the size of
// *pixmap, which then replaces *pixmap (the old map is disposed). On
// failure *pixmap is left as it was and the status returned.
int EXP_ShadeIntoPixmap(PixMap* pixmap, const FloatBounds* area, const ShadedVertex* vertices,
                        int32_t count);
