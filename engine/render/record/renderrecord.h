// renderrecord.h: the renderer's drawing context, the global drawing
// switches, the drawing state of an object, and the painter and service
// tables of the walk that draws a document's object tree through a drawing
// device (renderdevice.h, renderpasses.h).
//
// Order: layers are drawn from the last of the top-level list to the first,
// and every sibling list from its last member to its first, so that the
// first member of a list ends on top (inside a 3-D scene the order is first
// to last: depth decides there). Every pass returns a 16-bit status; the
// first non-zero status ends the walk and travels back to the entry point,
// and every bracket a pass opened (clip, group, device, drawing-mode bit) is
// closed on that path too.
//
// The drawing of single objects goes through a table of painters
// (RND_SetPainters): outlines, fills, halos, arc bands, meshes. The services
// of the animation, hotspot and redlining modules come through a second
// table (RND_SetServices). Both have defaults, so the walk runs alone.
//
// Everything here belongs to the user-interface thread; the globals are not
// protected.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/layers.h"  // kRedliningLayerName, the layer of the redlining overlay
#include "engine/render/device/renderdevice.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/port/gport.h"

// ---- the drawing state of one object ---------------------------------------------

// A colour override: tint -1 uses the colour as it is; 0 means no override.
struct RenderColorOverride {
  PortRGB color;
  float tint;
};

// Style overrides of the animation run time and the WebCGM style
// properties. Markers as for colours: 0 no override, -1 the value replaces
// the object's own, a positive marker is a factor on the object's own value.
// Stroke weights are drawing units (mm), text sizes points, fonts font-list
// ids (their marker non-zero when set). Raster intensity: a positive marker
// is the share by which the picture fades toward white (a style of N %
// stores (100 - N) / 100); with marker -1 the value is the intensity in
// percent.
struct RenderStyleOverrides {
  float strokeWeight, strokeWeightMarker;
  float textSize, textSizeMarker;
  int16_t textFont, textFontMarker;
  float rasterIntensity, rasterIntensityMarker;
};

// What the renderer reads of an object's (animated) drawing state. It is
// computed from the parent's state for every object and made the current
// state (RND_CurrentStateScope) while the object's painters run.
struct RenderObjectState {
  Matrix4 transform3D;
  uint8_t transformInUse;    // transform3D is in force
  uint8_t transform2D;       // transform2DMatrix is in force
  Matrix3 transform2DMatrix;
  PortRGB hotspotColor;
  uint8_t hotspotColorSet;   // hotspotColor is the object's own (or its parent's), not the default
  PortRGB backgroundColor;
  float backgroundSet;       // non-zero: backgroundColor is set
  RenderColorOverride line, fill, text;
  RenderStyleOverrides style;
  int32_t visibility;        // -1: the object's "visibility" attribute decides
  uint32_t flags;            // kStateHighlighted, kStateOnDrawingLayer
};
constexpr uint32_t kStateHighlighted = 0x10000;
constexpr uint32_t kStateOnDrawingLayer = 0x40000;  // a layer other than the redlining layer

// Identity transforms, no overrides, visibility -1.
void RND_ResetState(RenderObjectState* state);
// The state of the object being drawn (painters read it). Outside any
// object's drawing it is a state of its own, which callers of single
// painters set.
RenderObjectState* RND_CurrentState();
// Makes state the current one (null: the state of its own); answers the one
// current before.
RenderObjectState* RND_SetCurrentState(RenderObjectState* state);
// The number of the object drawing in progress: each drawing of an object
// takes a new one, never given twice in a process; 0 outside any object's
// drawing. What one painter builds for the others of the same drawing is
// kept under it, so that it cannot outlive the drawing it was built for.
uint64_t RND_ObjectDrawing();
// Makes drawing the number in progress; answers the one before. A new
// number comes from RND_NewObjectDrawing.
uint64_t RND_SetObjectDrawing(uint64_t drawing);
uint64_t RND_NewObjectDrawing();
// The object's state is the current one for the scope, under a new drawing
// number; the state and number before it are current again afterwards: an
// object drawn after its children (a clipping object's outline) reads its
// own state, not its last child's, and no state is copied to make it
// current.
class RND_CurrentStateScope {
 public:
  explicit RND_CurrentStateScope(RenderObjectState* state)
      : outer_(RND_SetCurrentState(state)),
        outerDrawing_(RND_SetObjectDrawing(RND_NewObjectDrawing())) {}
  ~RND_CurrentStateScope() {
    RND_SetCurrentState(outer_);
    RND_SetObjectDrawing(outerDrawing_);
  }
  RND_CurrentStateScope(const RND_CurrentStateScope&) = delete;
  RND_CurrentStateScope& operator=(const RND_CurrentStateScope&) = delete;

 private:
  RenderObjectState* outer_;
  uint64_t outerDrawing_;
};

// ---- the record ---------------------------------------------------------------------

// The last pen the outline painter read, with the tables it was read from:
// neighbouring objects mostly share a pen, and the tables do not change while
// a record draws (a hatching swaps in its own pens and colours, hence both
// handles in the key). Zeroed with the record, so a new record starts empty.
struct RenderPenCache {
  Handle pens, colors;
  int32_t key;
  PortRGB color;  // the pen's colour before the state's overrides
  float width;    // the pen's own width, mm
  bool valid;
};

// A draw made in slices (RND_RenderViewSlice): each slice draws until its
// deadline passes, stops at the boundary of an object of the plane and
// keeps its place, the path of sibling-list members from the layer down to
// the object it stopped before; the next slice walks straight back down
// that path and goes on from there. The caller owns the record and keeps
// it between slices; the document must not change meanwhile. Only the
// document's own lists hold a place: a list a painter makes for this draw
// alone (a hatching's tiles) is gone by the next slice, so a walk over one,
// and every walk inside it, draws to its end.
constexpr int kRenderSliceDepth = 32;  // deeper objects draw without a stop
struct RenderSlice {
  int64_t deadlineMs;   // coarse monotonic clock (PTK_NowMs); 0: no stop
  GrObjectHandle layer;  // the layer stopped in
  GrObjectHandle path[kRenderSliceDepth];  // from the layer's list down
  int32_t pathDepth;     // entries of path that hold the place (0: start)
  int32_t depth;         // sibling lists open in the walk now
  int32_t untracked;     // walks open over lists outside the document's tree
  int32_t drawn;         // objects begun in this slice
  bool resuming;         // walking back down to the place
  bool started;          // the target has been erased
  GPort work;            // the slice's own off-screen picture (1x or 2x)
  bool twice;            // work is the supersampled picture
  uint64_t slices;       // slices run so far
  // A view window's draw (RND_RenderViewWindowSlice): the port whose
  // frame the earlier slices drew into (another one starts the draw
  // again), and what the walk noted in them for the end of the frame (the
  // record's kRenderTransparentMet, kRenderHas3DNotes, kRenderHotspotOverlay
  // and kRenderDetailReduced).
  GPort target;
  uint32_t keptFlags;
  // The walk is unwinding from a stop: the scenes it leaves keep their
  // depth for the next slice, which draws on over the same frame.
  bool stopping;
};

struct RenderRecord {
  Handle animationPlayer;      // null unless the caller supplies it
  Rect clip;                   // device rectangle of the target that is drawn
  uint32_t modeFlags;          // kRender* below
  float sceneDepthMax, sceneDepthMin;
  FloatBounds visibleArea;     // world rectangle of the target
  Matrix4 viewMatrix;          // the 3-D view matrix while a scene is drawn
  DocTables tables;            // copy of the document's tables (not owned)
  float smallObjectSize;       // view-window render: groups smaller are skipped
  uint32_t contentBits;        // kContent2D, kContent3D
  int32_t sceneNesting;
  int32_t viewCode;            // 902 default, 910 distance view
  uint32_t drawingMode;        // copy of DrawModeFlags
  int32_t lastColorKey;        // 3-D painters' colour cache; -1 none
  RenderPenCache pen;          // outline painter's pen look-up cache
  int32_t greyModels;          // -1: every 3-D model in grey 0.75
  int16_t displayFlags;        // kDisplay* below
  uint8_t view3D;              // the document shows a 3-D view
  uint8_t picture2DDrawn;      // view-window render: a 2-D object was drawn
  uint8_t skipInactive;        // the document's render flag
  // The device the tree is drawn through (set by the entry points).
  RenderDevice* device;
  // Not part of the stored context: the document the window shows (the walk
  // reads it so that no call goes through the window per object).
  DocumentRecord* doc;
  // The place of a draw made in slices; null for a whole draw.
  RenderSlice* slice;
};

// The status of a slice that stopped with objects still to draw: not an
// error, the walk only unwinds (every positive status ends a walk).
constexpr int kRenderSliceStopped = 30001;

// Mode flags of a record.
constexpr uint32_t kRenderSelectionPass = 0x8;
constexpr uint32_t kRenderHas3DNotes = 0x40;
constexpr uint32_t kRenderPrepared = 0x100;
constexpr uint32_t kRenderToBitmap = 0x200;
constexpr uint32_t kRenderFlatShading = 0x1000;
constexpr uint32_t kRenderExport = 0x2000;
constexpr uint32_t kRenderUsesGL = 0x4000;
constexpr uint32_t kRenderGroupInside = 0x8000;
constexpr uint32_t kRenderReducedDetail = 0x20000;
constexpr uint32_t kRenderDetailReduced = 0x80000;
constexpr uint32_t kRenderTransparentMet = 0x100000;
constexpr uint32_t kRenderTransparentPass = 0x200000;
constexpr uint32_t kRenderHotspotOverlay = 0x800000;
constexpr uint32_t kRenderVertexBuffers = 0x1000000;
constexpr uint32_t kRenderPackedNormals = 0x2000000;


constexpr int16_t kDisplayFull = 0x1;       // fills, halos, fine arcs
constexpr int16_t kDisplayHighlight = 0x2;  // hotspot highlighting
constexpr int16_t kDisplayHotspots = 0x4;   // show hotspots

// ---- global switches --------------------------------------------------------------

// The engine's drawing-mode word.
extern uint32_t DrawModeFlags;
constexpr uint32_t kDrawOutputQuality = 0x20;
constexpr uint32_t kDrawPrinting = 0x100;
constexpr uint32_t kDrawFineOutput = 0x20000;
constexpr uint32_t kDrawPrintOutput = 0x40000;
constexpr uint32_t kDrawLayerColor = 0x80000;
constexpr uint32_t kDrawSkipRasterRebuild = 0x4000000;
constexpr uint32_t kDrawZoomDoubled = 0x40000000;

extern bool SmoothingEnabled;    // 2x supersampled 2-D drawing
extern bool MultisampleEnabled;
// Byte 1: vertex buffer objects; byte 2: their normals packed as 16-bit
// integers (only with byte 1).
extern uint8_t GLMeshFeatures[3];
// Sets GLMeshFeatures bytes 1 and 2 from the OpenGL layer, once per
// process, when the first render that uses OpenGL is prepared or the first
// 3D model is stripped: set when every buffer-object entry point was loaded
// as OpenGL started. Asked no earlier, so that a start or a drawing that
// never uses OpenGL does not bring it up.
void RND_LoadMeshFeatures();
extern bool LayerColorEnabled;   // the global layer-colour switch
extern PortRGB RenderLayerColor; // the colour of the layer being drawn (kDrawLayerColor)

// The world rectangle the target shows; set before drawing, read by culling.
FloatBounds RND_GetVisibleArea();
void RND_SetVisibleArea(const FloatBounds* area);
// The scene globals: half width and half height of the current 3-D scene.
void RND_GetSceneHalfSize(float* halfWidth, float* halfHeight);

// ---- painters and services ----------------------------------------------------------

// Each painter draws one object through the record's device and returns a
// status; non-zero ends the walk. A null entry draws nothing.
struct RenderPainters {
  int (*halo)(RenderRecord* rec, GrObjectHandle obj);
  // The fill; the outline painters run only when it returns 0.
  int (*fill)(RenderRecord* rec, GrObjectHandle obj);
  int (*outline)(RenderRecord* rec, GrObjectHandle obj, bool in3D);
  int (*arcBands)(RenderRecord* rec, GrObjectHandle obj);
  int (*mesh)(RenderRecord* rec, GrObjectHandle obj);
  // Called as a render starts, before anything is drawn: lets go of what
  // the painters keep between frames that no longer holds.
  void (*frameStart)();
};
// Installs a table (copied; null restores the defaults); returns the
// previous one.
RenderPainters RND_SetPainters(const RenderPainters* painters);
const RenderPainters* RND_GetPainters();

// What the renderer asks of the animation, hotspot, redlining and printing
// modules. Null entries give the default in the comment.
struct RenderServices {
  // The object's own state from its parent's (null at a layer). Default:
  // the parent's colour overrides and visibility, no transform.
  void (*computeState)(const RenderObjectState* parent, RenderObjectState* out,
                       GrObjectHandle obj);
  // Applies the object's running animations (default: nothing).
  void (*applyAnimations)(GrObjectHandle obj, Handle player, RenderObjectState* state);
  // The player's state flags; non-zero while animations run (default 0).
  uint32_t (*playerFlags)(Handle player);
  // Merges hotspot colours into the state (default: nothing).
  void (*hotspotColors)(RenderObjectState* state, int16_t displayFlags, GrObjectHandle obj);
  // Draws the hotspot region highlight; true when it drew (default false).
  bool (*hotspotHighlight)(RenderRecord* rec, GrObjectHandle obj);
  // The visibility attribute: 1, 0 or -1 not set (default: the object
  // model's hook).
  int (*visibilityAttribute)(GrObjectHandle obj);
  // The redlining overlay of OpenGL frames, drawn through the record's
  // device inside its 2-D overlay (default: nothing, status 0).
  int (*redliningOverlayGL)(RenderRecord* rec);
  // The document's redlining may be shown (default: not hidden in the
  // document).
  bool (*redliningVisible)(RenderRecord* rec);
  // Draws a text object of the redlining layer as its note's icon; true
  // when it drew, and the text itself is then left out (default: null,
  // texts drawn as texts).
  bool (*noteIcon)(RenderRecord* rec, GrObjectHandle obj);
  // A polyline that clips its children while printing (default: false).
  bool (*isPrintClipFrame)(GrObjectHandle obj);
  // A marked named entry makes 3-D models grey (default: none).
  bool (*hasCurrentNamedEntry)(DocumentRecord* doc);
  // A linked group whose file cannot be loaded; *name: the file's name or
  // null (default: false).
  bool (*linkedFileMissing)(RenderRecord* rec, GrObjectHandle group, const char16_t** name);
  // The scene settings of a 3-D group's model view state; false without one
  // (default false: shading 2, no offsets, view code 902).
  bool (*modelViewSettings)(GrObjectHandle group, int32_t* shadingMode, float* halfWidth,
                            float* halfHeight, float* distance, int32_t* viewCode);
  // The object information's flag word and whether it holds a hotspot
  // region (default: 0, false).
  uint32_t (*infoFlags)(GrObjectHandle obj, bool* hasRegion);
  // The hotspot state: 0 none, 1 without region, 2 with region (default 0).
  int (*hotspotState)(GrObjectHandle obj);
  // The overlays of the view window's OpenGL frame, drawn through the
  // record's device with widths of their own (default: nothing): the markers
  // of 3-D redlining notes (1 pixel), the frames of highlighted hotspots (6
  // pixels), the engine tool bar's picture.
  void (*redliningMarkers3D)(RenderRecord* rec);
  void (*highlightedHotspotFrames)(RenderRecord* rec);
  void (*toolbarOverView)(RenderRecord* rec);
};
RenderServices RND_SetServices(const RenderServices* services);
const RenderServices* RND_GetServices();

