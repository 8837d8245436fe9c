// offscreenrender.h: a document, or a world area of it, rendered into a
// pixel map of a given resolution, pixel type and size instead of a window:
// image export, view copies, printing of large areas and 3-D groups turned
// into raster objects.
//
// The area is mapped at resolution / 25.4 x factor x scale pixels per
// millimetre (world y up, the area's top-left corner at pixel (0, 0)) and
// drawn through RenderDocument into 32-bit off-screen ports, in tiles no
// larger than OpenGL's maximum viewport when OpenGL draws (3-D content or
// OpenGL for 2-D), in one port otherwise. The tiles are gathered into one
// 32-bit map, which is converted to the requested type:
//   36 (24-bit colour) and 50 (32-bit, alpha 0 opaque): as drawn;
//   8 (grey, white 0): drawn at 4 times the resolution and reduced by
//     averaging 4 x 4 blocks, for smooth edges;
//   1 (bilevel): drawn as grey and thresholded at half (1 black);
//   24 (indexed): through the pixel-map layer's type change.
//
// Sizes: a device size of 0 or less, or beyond 32,499 pixels either way, is
// kErrRenderSize; a size whose pixels (after supersampling) exceed the pixel
// budget (PM_GetPixelBudget) is refused with kErrMemory before anything is
// allocated.
//
// Everything here belongs to the user-interface thread. The world-to-device
// mapping, the visible area and the drawing-mode word are restored on every
// path.
#pragma once

#include <cstdint>

#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/pixmap/pixmap.h"

constexpr int kErrRenderSize = 211;        // empty size, or beyond 32,499 pixels
constexpr int32_t kMaxRenderPixels = 32499;

// The export pixel size: when both are above 0 a render is clamped to them
// and then centred on a map of at least that size. 0 = no limit.
extern int32_t ExportPixelWidth, ExportPixelHeight;
// The pixel type of the off-screen render under way; 0 outside one.
extern int RenderPixelType;

// In and out record of RenderDocumentToPixmap.
struct PixmapRequest {
  PixMap pixmap;             // out: the result (the caller owns it)
  const double* resolution;  // dots per inch
  int16_t bitDepth;          // requested depth (informational)
  int16_t pixelType;         // PixelTypeCode: 1, 8, 24, 36 or 50
};

// Area modes.
constexpr int kAreaDrawing = 2;       // the drawing's extent
constexpr int kAreaVisible = 3;       // the scene's visible area (RND_GetVisibleArea)
constexpr int kAreaRoundTo8 = 0x10;   // round the pixel size up to multiples of 8

// Renders the document into req->pixmap. exportFlag 1: the whole drawing
// (exportable layers, renderer export mode); 0: the selected objects
// (selection pass). margin in world units around the area; scale multiplies
// the resolution. An empty area gives 0 and no map; a drawing area that
// could not be measured (GetDrawingArea) its status.
int RenderDocumentToPixmap(PixmapRequest* req, int areaMode, int exportFlag, double margin,
                           double scale, DocumentRecord* doc);
// The area (world) at the resolution into *out; an unknown type becomes 50.
int RenderAreaToPixmap(DocumentRecord* doc, PixMap* out, const FloatBounds* area, int exportFlag,
                       double resolution, double margin, double scale, int pixelType);

// Draws the world area A into a new map *out of the device rectangle R's
// size and of pixelType (kPixelTypeRGB24, or kPixelTypeARGB32 with alpha
// 0): tiles of at most the maximum viewport when OpenGL draws, each copied
// into the map; otherwise one piece drawn straight into the map's memory.
// flags: kRenderExport or 0 (selection pass). A non-zero status of a tile
// ends the render; on failure *out is null. kErrBadArg for another type.
int RenderTiled(DocumentRecord* doc, PixMap* out, int pixelType, const Rect* R,
                const FloatBounds* A, uint32_t flags);
// The tiles RenderTiled draws for R with the tile size (for callers that
// need the grid): count written, at most `capacity` stored.
int32_t RND_TileGrid(const Rect* R, int32_t tileW, int32_t tileH, Rect* tiles, int32_t capacity);

// OpenGL's maximum viewport, each at most 4,096 (a current context is made
// on a small off-screen port when none is current). kErrNoGL without OpenGL.
int GetMaxViewportSize(int32_t* width, int32_t* height);
// Tests: a fixed answer of GetMaxViewportSize (0, 0 restores the real one).
void RND_SetMaxViewportOverride(int32_t width, int32_t height);

// A box more than 10 times as high as wide gets 1/20 of its height on both
// sides in x; one more than 10 times as wide as high 1/20 of its width on
// both sides in y.
void PadThinBounds(FloatBounds* b);
// Grey (type 8) maps reduced by the factor (trunc((size + 0.5) / factor)),
// each pixel the mean of its block; other maps, and failures, unchanged.
PixMap ReducePixmap(int32_t factor, PixMap pm);
// A dimension below its minimum grows to it and the content is centred;
// true when the rectangle grew.
bool CenterInSize(Rect* out, int32_t minWidth, const Rect* r, int32_t minHeight);

// The drawing's world extent (area mode 2): bounds updated with the tables'
// line widths when exportFlag, padded by PadThinBounds when not. False with
// *status kNoErr for an empty drawing or no document; false with kErrMemory
// when the bounds walk could not store a box, whose stale box would give a
// wrong area.
bool GetDrawingArea(DocumentRecord* doc, int exportFlag, FloatBounds* out, int* status);

// A 3-D group rendered as a raster object over its children's extent at the
// resolution (pixels per inch; 0 or less: 72), white marked transparent.
// Null on failure. The object is not linked anywhere.
GrObjectHandle RenderModelToRaster(DocumentRecord* doc, int exportFlag, double resolution,
                                   double margin, GrObjectHandle group);
