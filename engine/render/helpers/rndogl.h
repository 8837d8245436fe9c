// rndogl.h: the OpenGL drawing primitives the renderer calls, declared for
// translation units that also see the object record. The primitives' own
// header brings the point-buffer module's SegmentStyle, which the object
// record defines apart; until the two agree on one record, renderer files
// include this instead. The declarations match qor_common's exactly (a
// mismatch is a link error, never a silent one).
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/pixmap/colortable.h"

struct PolygonPath;

void ogl_LineWidth(int16_t width);
void ogl_SetCapStyle(int16_t cap);
void ogl_SetJoinStyle(int16_t join);
void ogl_PenNormal();
void ogl_PenDotted();
void ogl_PaintDots(int32_t count, const FloatPoint* centres, float radius);
void ogl_DrawThickPolyline(int32_t count, const FloatPoint3D* points);
void ogl_FillPolygon(PolygonPath* path);
void ogl_SetColor(const PortRGB* color);
void ogl_EraseWithColor(const PortRGB* color);
void ogl_LoadViewMatrix(const Matrix4* matrix);
void ogl_MultMatrix(const Matrix4* matrix);
void ogl_SetOrtho(const FloatBounds* bounds, float nearZ, float farZ);
void ogl_EnableLighting(bool on);
void ogl_ResetLightDirection();
void ogl_SetLightDirection(const FloatPoint3D* direction);
void ogl_BeginOverlay(const FloatBounds* area);
void ogl_EndOverlay();

// Fills a world polygon (even-odd, any shape) in the colour through the
// tessellator; nothing for fewer than 3 points or when memory runs out.
void RND_FillWorldPolygonGL(const FloatPoint* points, int32_t count, const PortRGB* color);

// Pushes a stencil clip to the world polygon (later drawing reaches only its
// inside) and pops it again; nothing for fewer than 3 points.
void RND_PushStencilClipWorld(const FloatPoint* points, int32_t count);
void RND_PopStencilClipWorld(const FloatPoint* points, int32_t count);
