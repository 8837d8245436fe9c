// oglprims.h: drawing with OpenGL while a port's context is current: thick
// polylines with caps and joins built from triangles (OpenGL's wide lines
// have neither), polygon fills through the GLU tessellator cached in display
// lists, stencil clips to polygon paths, discs and rings, 2-D overlays over
// the 3-D scene, picking and projection matrices, lights, colours, line
// smoothing and XOR rubber-band feedback.
//
// World coordinates are millimetres with y up; the device scale of the
// world mapping (worldmap.h, MAP_GetScale) turns pixel widths into world
// widths. Every call here expects a current OpenGL context (OGL_SetPortContext
// or the binding's PGL_MakeCurrent) and does nothing useful without one.
//
// Process-wide state (shared by all ports): line width, cap and join styles,
// the corner cache of the polyline being drawn, the path being tessellated,
// the stencil nesting level, the smoothing flag and the feedback nesting.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"
#include "base/qortypes.h"

// Thick-line caps and joins.
constexpr int16_t kOglCapNone = 0, kOglCapRound = 1, kOglCapSquare = 2;
constexpr int16_t kOglJoinMiter = 0, kOglJoinRound = 1, kOglJoinBevel = 2;

// ---- lines --------------------------------------------------------------------------

// glLineWidth, remembered for the thick-line calls (pixels).
void ogl_LineWidth(int16_t width);
float ogl_GetLineWidth();
// The cap and join styles of thick lines (reset to 0 by the default state
// and by ogl_BeginXorFeedback; set by the renderer's pen set-up).
void ogl_SetCapStyle(int16_t cap);
void ogl_SetJoinStyle(int16_t join);
int16_t ogl_GetCapStyle();
int16_t ogl_GetJoinStyle();
// Colour black, line width 1.
void ogl_PenNormal();
// Line stipple factor 1, pattern 0x5555, stipple on.
void ogl_PenDotted();
// One GL_LINES segment.
void ogl_DrawLine3(const FloatPoint3D* a, const FloatPoint3D* b);
// A line from b to a: GL_LINES up to width 2, a filled quad above.
// Zero-length lines draw nothing above width 2.
void ogl_DrawThickLine(const FloatPoint* a, const FloatPoint* b);
// A polyline of count points (x, y, z; z is not drawn) with caps and joins
// in the current styles. Up to width 2 it is one line strip without caps.
// The polyline is closed when its last point equals its first (within
// 0.0001): then it has joins all round and no caps. Consecutive equal points
// are passed over (no segment, no join), so repeated points in the input do
// not produce divisions by zero.
void ogl_DrawThickPolyline(int32_t count, const FloatPoint3D* points);
// The cap at end (its segment comes from neighbour) with half width h
// (world units). No square cap for a zero-length end.
void ogl_DrawLineCap(const FloatPoint* neighbour, const FloatPoint* end, float h);
// The join at joint between segment index - 1 (from previous) and segment
// index (to next), using the corner cache of the polyline being drawn.
void ogl_DrawLineJoin(int32_t index, const FloatPoint* previous, const FloatPoint* next,
                      const FloatPoint* joint, float h);
// glRectf of the bounds with polygon mode GL_LINE.
void ogl_FrameBounds(const FloatBounds* bounds);
// The bounds as a closed thick polyline.
void ogl_FrameBoundsThick(const FloatBounds* bounds);

// ---- fills and clips ------------------------------------------------------------------

// Fills path through the kept display list whose key is *list (see
// OGL_KeptList): without the holes flag the path is filled directly (no
// list). With it: a key naming a list of the current share group calls it;
// otherwise a path with points builds a list (compile and execute) and keeps
// it under *list (a new key when *list named none); a key without a list
// here and a path without points is logged and released to 0 (nothing drawn
// this time). After a list is built or called the path's count is 0: the
// list stands for it. Null list: nothing. kept, when not 0, is the list
// OGL_KeptList just gave for *list in the current context: called without
// looking the key up again.
void ogl_FillPolygonPath(int32_t* list, PolygonPath* path, uint32_t kept = 0);
// Fills the path now: through the tessellator with the holes flag (odd
// winding, or nonzero with the path's nonzero flag), else as one GL_POLYGON.
void ogl_FillPolygon(PolygonPath* path);
// GLU tessellation of the outline (one contour; odd winding, or nonzero
// with the path's nonzero flag). Crossing
// points are appended to the path's added vertices through its add-vertex
// callback (the added count starts at 0).
void ogl_TessellatePath(PolygonPath* path);
// Draws the path into the stencil buffer only, incrementing or decrementing
// (list and kept as for ogl_FillPolygonPath).
void ogl_StencilPath(int32_t* list, PolygonPath* path, bool increment, uint32_t kept = 0);
// Pushes (push true) or pops a clip to the path: later drawing reaches only
// pixels inside every pushed path (list and kept as for ogl_FillPolygonPath).
void ogl_StencilClip(PolygonPath* path, int32_t* list, bool push, uint32_t kept = 0);
// The stencil nesting level (tests, diagnostics).
int32_t ogl_GetStencilLevel();
// The scissor box in the current port's coordinates; the wide-open Rect
// when scissoring is off.
void ogl_GetScissorRect(Rect* out);

// ---- discs, colours, matrices and lights -----------------------------------------------

// Slices of a disc of the radius (world units): circumference in pixels / 10,
// rounded half away from zero, limited to 16..96.
int32_t ogl_DiscSlices(float radius);
// Filled discs at the centres.
void ogl_PaintDots(int32_t count, const FloatPoint* centres, float radius);
// A ring from radius - width / 2 to radius + width / 2.
void ogl_FrameCircle(const FloatPoint* centre, float radius, float width);
void ogl_ColorToFloats(const PortRGB* color, float* red, float* green, float* blue);
void ogl_SetColor(const PortRGB* color);
// Depth test on, clear colour (r, g, b, 0), clears colour and depth (and
// stencil while the OpenGL drawing level is above 0).
void ogl_EraseWithColor(const PortRGB* color);
// Identity times the matrix with its z column negated (null: identity).
void ogl_LoadViewMatrix(const Matrix4* matrix);
void ogl_MultMatrix(const Matrix4* matrix);
// Projection = glOrtho(min x, max x, min y, max y, near, far); back to model-view.
void ogl_SetOrtho(const FloatBounds* bounds, float nearZ, float farZ);
// Projection = a 4 x 4 pixel pick region around the device point, then the
// ortho bounds.
void ogl_SetPickMatrix(const Point* devicePoint, const FloatBounds* bounds, float nearZ,
                       float farZ);
void ogl_EnableLighting(bool on);
void ogl_ResetLightDirection();
void ogl_SetLightDirection(const FloatPoint3D* direction);
// Blending and line/point smoothing on; ogl_SmoothingOn reports it.
void ogl_EnableSmoothing();
bool ogl_SmoothingOn();
// 2-D drawing over the scene in the world area; ogl_EndOverlay undoes it.
void ogl_BeginOverlay(const FloatBounds* area);
void ogl_EndOverlay();
// XOR rubber-band drawing into the front buffer of the current port's
// context. Nested pairs count; only the outermost pair changes state.
void ogl_BeginXorFeedback();
void ogl_EndXorFeedback();
int16_t ogl_GetFeedbackNesting();
