// rndogl.h: the OpenGL drawing primitives the renderer calls (the
// platform's, which share the segment record with the object model), and
// the renderer's own fills and stencil clips of world polygons.
#pragma once

#include <cstdint>

#include "base/qortypes.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/pixmap/colortable.h"

// Fills a world polygon (even-odd, any shape) in the colour through the
// tessellator; nothing for fewer than 3 points or when memory runs out.
void RND_FillWorldPolygonGL(const FloatPoint* points, int32_t count, const PortRGB* color);

// Pushes a stencil clip to the world polygon (later drawing reaches only its
// inside) and pops it again; nothing for fewer than 3 points.
void RND_PushStencilClipWorld(const FloatPoint* points, int32_t count);
void RND_PopStencilClipWorld(const FloatPoint* points, int32_t count);
