// renderdevice.h: the drawing device, the one interface every painter and
// pass of the renderer draws through.
//
// A device is a record of function pointers over a target. The painters
// describe what to draw (a filled or stroked path in world millimetres, a
// clip, a pixel map, a text, a mesh, a group of drawing with its own frame)
// and the device decides how: the port device (RDV_OpenPortDevice) draws
// with the device-context calls of a drawing port, the OpenGL device
// (RDV_OpenGLDevice) with the port's OpenGL context, and the recording
// device (recdevice.h) writes each call down for the tests. Every OpenGL
// call of the renderer lives behind this interface (and in the off-screen
// renders), so a painter is written once and draws the same picture on
// every target.
//
// What a device draws is part of its contract (RenderDevice::draws): the
// port device draws the drawing plane, the OpenGL device of a frame that
// shows a device-context picture draws only 3-D scenes, and the OpenGL
// device of "Use OpenGL for 2D" draws both. The tree walk reads that to
// choose what it visits; no other code asks which device is drawing.
//
// Devices nest: opening one makes it the current device (RDV_Current) until
// it is closed, so code that starts a drawing of its own (DrawObjectList,
// the ports' wide-segment hook) draws through whatever device is drawing.
// Groups, clips and read-back ports opened on a device are closed on it in
// the reverse order.
//
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/pixmap/pixmap.h"
#include "qor_common/gdi/port/gport.h"

struct MeshData;  // a stripped mesh of the mesh module (meshdata.h)

// ---- what a device is told to draw -------------------------------------------------

// The shape of a path.
enum class PathShape : uint8_t {
  kPolygon,  // the points in order: filled by the even-odd rule, stroked open
  kRect,     // points[0] and points[1] are opposite corners (filled as the
             // device rectangle of the bounds)
  kDisc,     // a circle of `radius` world units about points[0] (count 1)
};

// A path in world millimetres, or in device pixels where the caller built
// the shape on the pixel grid (pixels, with count points).
struct DevicePath {
  PathShape shape = PathShape::kPolygon;
  const FloatPoint* points = nullptr;
  const Point* pixels = nullptr;
  int32_t count = 0;
  double radius = 0;
  // The object's cached outline (the fill list slot of paths, polygons and
  // Bezier paths; 0: none yet), or null. A device that keeps filled paths
  // between frames keeps this one under the slot, and a later call with the
  // same slot may leave the points out (RenderDevice::hasCachedPath).
  int32_t* cache = nullptr;
  // Polygons: filled by the nonzero winding rule instead of even-odd (the
  // OpenGL device clips by it too; the port device's clip regions are
  // even-odd).
  bool nonzero = false;
};

// How a fill paints: a colour, or a grey pen pattern in that colour (the
// OpenGL device shows a pattern as the grey it stands for).
struct DeviceFill {
  PortRGB color;
  int16_t pattern = kPenPatSolid;
};

// A stroke: its colour, its width in device pixels (at least 1, with the
// fraction the pen's width gives: a device draws what it can of it), caps
// and joins (1 round, 2 square or bevel, else flat and mitred; only strokes
// wider than 4 pixels have them) and a grey pen pattern for dotted lines.
// An inverting stroke (rubber bands and other feedback) ignores the colour:
// it inverts the pixels it covers, so that the same stroke drawn again
// takes it off and leaves the picture as it was.
struct DeviceStroke {
  PortRGB color;
  float width = 1;
  int16_t cap = 0;
  int16_t join = 0;
  int16_t pattern = kPenPatSolid;
  bool invert = false;
};

// A picture: a pixel map (one-bit maps in black), or the pixels of a port
// (a picture drawn before). `flags` are PM_DrawPixMap's transfer flags
// (pixel maps only).
struct DeviceImage {
  PixMap pixmap = nullptr;
  GPort port = nullptr;
  int flags = 0;
  // A port's pixels placed by the pixel: the picture's top-left pixel goes
  // on the device pixel `at`, which may lie left of or above the target (a
  // picture larger than the frame, moved under it); the area is then only
  // the world area it covers. Pixel maps ignore it.
  bool placed = false;
  Point at{};
};

// A text: a text object laid out by its own drawing (bounds: the world
// bounds it covers), or a string in the current port's font and fore colour
// with its pen at `pen` (device) covering `box` (device), the box erased to
// the back colour first when eraseBox.
struct DeviceText {
  GrObjectHandle object = nullptr;
  FloatBounds bounds{};
  const char16_t* string = nullptr;
  int16_t length = 0;  // 0: up to the terminating 0
  Point pen{};
  Rect box{};
  bool eraseBox = false;
};

// Triangles in model coordinates: three point indices each. Each point may
// carry its own colour (shaded between them), else all take `color`; lit
// meshes take each face's normal from its winding. Or the strips of a mesh
// of the mesh module, drawn by `stripPath` (MeshDrawPath) in `color` with
// `alpha`, with its feature edges under `view`.
struct DeviceMesh {
  const FloatPoint3D* points = nullptr;
  int32_t pointCount = 0;
  const int32_t* triangles = nullptr;
  int32_t triangleCount = 0;
  const PortRGB* colors = nullptr;
  PortRGB color{};
  bool lit = false;
  MeshData* strips = nullptr;
  int stripPath = 0;
  float alpha = 1;
  const Matrix4* view = nullptr;
};

// A group of drawing with a frame of its own, closed by endGroup.
enum class GroupKind : uint8_t {
  kOverlay,    // 2-D drawing over the world area: no depth, no lighting
  kScene,      // a 3-D scene: projection, view, light and shading
  kTransform,  // the model-view matrix replaced by `matrix` for the children
  kViewport,   // drawing confined to the device rectangle `viewport`
};
struct DeviceGroup {
  GroupKind kind = GroupKind::kOverlay;
  FloatBounds area{};            // overlay: the world area; scene: projected area
  float depthMin = 0, depthMax = 0;
  Matrix4 matrix{};              // scene: the view; transform: the new model-view
  const Matrix4* rotation = nullptr;  // scene: the document's model rotation, after the view
  FloatPoint3D light{0, 0, 1};   // scene: the light direction in the model
  int32_t shading = 2;           // scene: 0 wire frame, 1 flat unlit, 2 flat lit, 3 smooth
  Rect viewport{};               // viewport: device rectangle
};

// ---- the device -------------------------------------------------------------------------

constexpr uint32_t kDeviceDraws2D = 0x1;  // the drawing plane
constexpr uint32_t kDeviceDraws3D = 0x2;  // 3-D scenes
// Paths and Bezier paths are drawn at full curve detail (the device keeps
// their outlines, so it flattens them once and finely).
constexpr uint32_t kDeviceFineCurves = 0x4;
// Fill outlines and clips are handed over in device pixels (DevicePath::
// pixels), rounded where the hit tests round them: a device that paints on
// the pixel grid. Others get world points and map them themselves.
constexpr uint32_t kDevicePixelOutlines = 0x8;

// pushClip's answer for a path that encloses nothing (no clip pushed).
constexpr int kClipNothing = 1;

struct RenderDevice {
  uint32_t draws;  // kDeviceDraws*, kDeviceFineCurves
  GPort port;      // the port drawn into (null for devices without one)
  // The first failure of a call that answers nothing (a fill, a stroke, a
  // port's pixels put back), or of a picture or text (which also answer
  // it): kErrMemory or the status of what failed; 0 while everything asked
  // was drawn. Whoever opened the device fails the frame with it rather
  // than show a frame with something left out.
  int failed = 0;
  // Scenes that end now leave the depth buffer as it is: a draw in slices
  // stopped inside them, and its next slice draws on over the same frame.
  bool keepDepth = false;
  // Waits until what was asked so far is in the frame (null: it is at
  // once). A renderer that draws later than it is asked (OpenGL in
  // software queues the triangles and fills them at the frame's end) would
  // otherwise put the whole cost of a draw in slices into its last one.
  void (*settle)(RenderDevice* dev) = nullptr;

  // Fills the path. Nothing for polygons of fewer than 3 points. A path
  // that cannot be filled for want of memory sets `failed`.
  void (*fillPath)(RenderDevice* dev, const DevicePath* path, const DeviceFill* fill);
  // Strokes the path (polygons open; discs as circles). Nothing for fewer
  // than 2 points.
  void (*strokePath)(RenderDevice* dev, const DevicePath* path, const DeviceStroke* stroke);
  // Whether the device keeps the outline cached under the slot, so that a
  // path with only that slot (no points) stands for it.
  bool (*hasCachedPath)(RenderDevice* dev, const int32_t* cache);
  // Later drawing reaches only the inside of the path (within the clip in
  // force): kNoErr with the clip pushed. Nothing is pushed otherwise:
  // kClipNothing for a path that encloses nothing (the caller leaves out
  // what the clip was for), or kErrMemory when the clip could not be made
  // (the caller fails its drawing rather than leave it out unsaid).
  int (*pushClip)(RenderDevice* dev, const DevicePath* path);
  // Ends the latest clip pushed; every pop matches a push that succeeded.
  void (*popClip)(RenderDevice* dev);
  // Draws the picture over the world area (the device rectangle of it); a
  // non-zero status when it could not be drawn or a port it needed made
  // (kept in `failed` as well).
  int (*image)(RenderDevice* dev, const DeviceImage* image, const FloatBounds* area);
  // Draws the text; a non-zero status when a port it needed could not be
  // made or the text could not be drawn whole (kept in `failed` as well).
  int (*text)(RenderDevice* dev, const DeviceText* text);
  // Draws the triangles (devices that draw no 3-D scenes draw nothing).
  void (*mesh)(RenderDevice* dev, const DeviceMesh* mesh);
  void (*beginGroup)(RenderDevice* dev, const DeviceGroup* group);
  void (*endGroup)(RenderDevice* dev);
  // The read-back adapter, for code that can only draw into a port (pixel
  // tiles, text layout): a port showing the target's own pixels of the
  // world area's device rectangle, with the world mapping and the current
  // port set so that drawing lands where it would on the target; endPort
  // puts the pixels back and restores both. *area comes back cut to what
  // the port shows; *out is null when that is nothing. Returns 0 or the
  // port's status.
  int (*beginPort)(RenderDevice* dev, FloatBounds* area, GPort* out);
  void (*endPort)(RenderDevice* dev);
  // Erases the target (the port device: the device rectangle) in the colour.
  void (*erase)(RenderDevice* dev, const PortRGB* color, const Rect* r);
  // Shows what was drawn (an OpenGL frame is swapped into its port).
  void (*present)(RenderDevice* dev);
  // Releases the device; RDV_Close calls it.
  void (*close)(RenderDevice* dev);
};

// ---- opening devices -------------------------------------------------------------------

// A device drawing through the device-context calls of the port (which it
// makes the current port until it is closed). Null without a port.
RenderDevice* RDV_OpenPortDevice(GPort port);

struct GLDeviceOptions {
  bool draws2D = false;      // "Use OpenGL for 2D": the drawing plane as well
  bool multisample = false;  // wanted: used when a format has it and the port is a window
  bool normalize = false;    // normals packed as integers: OpenGL normalises them
  bool oneFrame = false;     // the port's context goes when the device closes
};
// A device drawing through the port's OpenGL context (made when the port has
// none), current until it is closed. *status: 0, or why no device (the
// context could not be made or made current).
RenderDevice* RDV_OpenGLDevice(GPort port, const GLDeviceOptions* options, int* status);

// Closes the device (null: nothing); the device that was current before it
// is current again.
void RDV_Close(RenderDevice* dev);

// The device drawing now, or null.
RenderDevice* RDV_Current();

// ---- which devices a render takes ------------------------------------------------------

// "Use OpenGL for 2D": the preference that draws the drawing plane through
// OpenGL as well. Set by the preferences; read only by the devices.
extern bool GLFor2DEnabled;
// Sets the preference for a stretch of drawing; returns the previous value.
bool RDV_SetGLFor2D(bool on);
// Whether OpenGL started with every buffer-object entry point loaded
// (starting it, through the OpenGL layer's probe, when it has not started).
bool RDV_BufferObjectsLoaded();

// What a tree holds (ClassifyTreeContent): 2-D objects, 3-D groups.
constexpr uint32_t kContent2D = 0x1;
constexpr uint32_t kContent3D = 0x2;

// The devices a render of content (kContent*) draws through.
struct DevicePlan {
  bool gl2D;  // one OpenGL device draws everything
  bool gl3D;  // the port device draws the plane and an OpenGL device the 3-D content over it
};
DevicePlan RDV_PlanRender(uint32_t contentBits);
// Whether such a render reaches OpenGL at all.
inline bool RDV_PlanUsesGL(const DevicePlan& plan) { return plan.gl2D || plan.gl3D; }

// ---- device services -------------------------------------------------------------------

// Whether an OpenGL device over the port can smooth edges itself
// (multisampling: a window port, and a multisample format exists).
bool RDV_CanMultisample(GPort port);

// Forgets an object's cached outline (the slot holds a kept-list key, see
// OGL_KeptList): the list is deleted in the share group that made it,
// whether OpenGL drawing is on now or not and whatever context is current;
// the slot is set to 0 at once.
void RDV_ReleaseCachedPath(int32_t* cache);

// Runs proc with the OpenGL context of an 8 x 8 off-screen port current
// (viewport set, depth test on, frame cleared): the frame of OpenGL
// picking. False, proc not run, when no context could be made.
using RDV_PickProc = void (*)(void* context);
bool RDV_WithPickFrame(RDV_PickProc proc, void* context);
