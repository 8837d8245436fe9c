// renderhelpers.h: small services the drawing passes share: the two cached
// off-screen ports (1x and 2x, for double buffering and smoothing), zoom
// doubling around supersampled drawing, background erasing, the pushes of
// state transforms, polygon mode by shading, the depth clamp of the distance
// view, the document's model rotation, hotspot colours of a drawing state,
// and the placeholder of a linked file that cannot be loaded.
//
// The caches and the push counter are user-interface-thread globals kept
// between renders (RND_DisposeOffscreenCaches at exit).
#pragma once

#include <cstdint>

#include "engine/render/record/renderrecord.h"
#include "qor_common/gdi/pixmap/pixmap.h"

// ---- off-screen caches ------------------------------------------------------------

// The 1x cache of at least the Rect's size (the 2x cache: twice it). An
// existing cache narrower or lower than needed is replaced; when a new port
// cannot be made the other cache is released and the port tried again; null
// when that fails too. A new port is erased white with the pen reset.
GPort GetOffscreenCache1x(const Rect* r);
GPort GetOffscreenCache2x(const Rect* r);
void RND_DisposeOffscreenCaches();
// What the caches hold now (tests, diagnostics); null when none.
GPort RND_PeekOffscreenCache(bool twice);
// A draw in slices keeps its picture between slices, while other renders
// use the caches: it takes the cache of its size (made as the getters make
// it; null when there is no memory) out of the shared pair, and gives it
// back at its end (kept when the slot is empty again, else freed).
GPort RND_TakeOffscreenCache(bool twice, const Rect* r);
void RND_GiveBackOffscreenCache(bool twice, GPort port);
// Replaces the port maker (tests inject memory failures); null restores it.
using RND_OffscreenMaker = int (*)(GPort* out, const Rect* bounds, int pixelType);
void RND_SetOffscreenMaker(RND_OffscreenMaker maker);

// ---- zoom doubling -----------------------------------------------------------------

// Doubles the document's zoom and the world-to-device scale and sets
// kDrawZoomDoubled; RestoreViewZoom undoes it. A null document changes only
// the mapping.
void DoubleViewZoom(DocumentRecord* doc);
void RestoreViewZoom(DocumentRecord* doc);

// ---- content ------------------------------------------------------------------------

bool UsesOpenGL(uint32_t contentBits);
// A raster anywhere in the list (or its groups) with a transparent colour.
bool TreeHasTransparentImage(GrObjectHandle first);

// The document's background colour (white without preferences).
PortRGB RND_BackgroundColor(const DocumentRecord* doc);
// Erases the Rect (the frame, for devices that erase whole frames) in the
// state's background colour when it is set, else the port's back colour.
void EraseBackground(RenderDevice* dev, const RenderObjectState* state, const Rect* r);

// ---- style overrides ---------------------------------------------------------------

// The stroke width (drawing units) an object whose own pen gives ownWidth
// is drawn with under the state's stroke weight override.
double RND_StrokeWidth(const RenderObjectState* state, double ownWidth);
// An object's own colour under a colour override's positive tint (an
// intensity): moved toward white as a colour tint is, 1 leaving it whole.
PortRGB RND_TintColor(PortRGB color, float tint);
// The share (0 to 1) by which a raster is faded toward white under the
// state's raster intensity override; 0 draws it as it is.
double RND_RasterFade(const RenderObjectState* state);
// A copy of pm faded toward white by `fade` (0 < fade <= 1) in 32 bits, its
// alpha and transparency kept; 0 and *out null when it cannot be made.
int RND_FadedPixMap(PixMap pm, double fade, PixMap* out);

// The viewer's raster settings, read by the raster painter for every
// raster it draws (defaults: pictures shown, display copies used, no fade).
struct RasterViewSettings {
  // Off: every raster shows as a black framed box with crossed diagonals,
  // which draws at once whatever the pictures weigh.
  bool showImages;
  // On, while the document's display flags have bit 0: the source pixels
  // are drawn, not the display copy a reader may have made.
  bool forceSource;
  // The share (0 to 1) by which every picture fades toward white, so that
  // what is drawn over it stands out; 0 draws pictures as they are.
  float fade;
};
RasterViewSettings* RND_RasterViewSettings();

// ---- transforms --------------------------------------------------------------------

// Pushes the current state's transform onto the device drawing now as a
// transform group (only the outermost push opens one); false when nothing
// was pushed.
bool PushStateTransform();
void PopStateTransform();
int32_t RND_StateTransformNesting();
// The paths of an object whose state carries a 2-D transform (an animation
// turning or moving it) go through it on a device that draws only the
// plane: a transform group holding it is opened there around the object's
// painters, so that its outline, fill, clip and hatch tiles all move with
// it (texts and rasters apply the state's transform themselves). True when
// a group was opened; RND_PopPathTransform closes it.
bool RND_PushPathTransform(RenderRecord* rec, const RenderObjectState* s);
void RND_PopPathTransform(RenderRecord* rec);
// Whether such a group is open: painters then leave the transform to it.
bool RND_PathTransformPushed();

struct ObjectMatrixSave {
  Matrix4 view;
  Matrix4 state;
  bool pushed;
};
// For an object whose state carries a 3-D transform inside a scene: view =
// state x view, a transform group on the record's device; PopObjectMatrix
// restores both.
void PushObjectMatrix(RenderRecord* rec, RenderObjectState* state, ObjectMatrixSave* save);
void PopObjectMatrix(ObjectMatrixSave* save, RenderObjectState* state, RenderRecord* rec);

// The depth maximum limited to the distance; a range narrower than 0.0001
// widened by 0.0001 on both sides.
void ClampDistanceDepth(float* depthMax, float* depthMin, float distance);
// With a 3-D view state the view matrix is rotated about the centre of the
// document's 3-D view box by its model rotation; inverse, when given, is
// kept consistent, and *rotation (when given) gets the rotation that a
// device applies after the view it loaded. False without a 3-D view state.
bool ApplyDocModelRotation(DocumentRecord* doc, Matrix4* view, Matrix4* inverse,
                           Matrix4* rotation);

// ---- hotspot colours -------------------------------------------------------------------

// The global hotspot colours and the switch that highlights hotspot fills.
struct HotspotColors {
  PortRGB line;            // the hotspot line colour
  PortRGB highlightFill;   // the default highlight fill colour
  bool highlightFills;
};
HotspotColors* RND_HotspotColors();

// Object information flag bits read here.
constexpr uint32_t kInfoRegionHighlight = 0x1;
constexpr uint32_t kInfoColorLine = 0x2;
constexpr uint32_t kInfoColorFill = 0x4;
constexpr uint32_t kInfoDefaultFill = 0x8;
constexpr uint32_t kInfoColorLine2 = 0x40;
constexpr uint32_t kInfoNoRegionHighlight = 0x20000000;

// The colour overrides of a hotspot by its hotspot state (0 none, 1 without
// region, 2 with region) and the information flags.
void ApplyHotspotColorsFor(RenderObjectState* state, int16_t displayFlags, int hotspotState,
                           uint32_t infoFlags);
// The fill override of a 3-D group or a group inside a scene (hasRegion:
// the information has a region).
void ApplyRegionHotspotColorFor(RenderObjectState* state, int16_t displayFlags,
                                int hotspotState, uint32_t infoFlags, bool hasRegion);

// ---- missing linked files ---------------------------------------------------------------

// A crossed box over the bounds; with a name, the name centred on an erased
// rectangle the size of the name measured in the system font. 0 when all was
// drawn; else the status of measuring the name (OSG_MeasureText: the cross
// is drawn, the name and its rectangle are not, since a failed measure gives
// no box to centre them on; noted in the device's `failed` too) or of
// drawing it (the device's text).
int DrawMissingFilePlaceholder(RenderDevice* dev, const FloatBounds* bounds,
                               const char16_t* name);
// The box a raster shows while pictures are not shown: its bounds framed in
// black with both diagonals (the placeholder above without a name).
void DrawMissingImageBox(RenderDevice* dev, const FloatBounds* bounds);
