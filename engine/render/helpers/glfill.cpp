// glfill.cpp: world polygons filled through OpenGL's tessellating fill. Kept
// apart from the object record (see rndogl.h).
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"

void RND_FillWorldPolygonGL(const FloatPoint* points, int32_t count, const PortRGB* color) {
  if (count < 3) return;
  PolygonPath path{};
  path.addVertex = AddPathPoint;
  path.holes = 1;
  for (int32_t i = 0; i < count; ++i)
    if (!AddPathPoint(&path.vertices, &path.count, points[i].x, points[i].y, kPathGrowNormal)) {
      DisposePointArrays(&path);
      return;
    }
  ogl_SetColor(color);
  ogl_FillPolygon(&path);
  DisposePointArrays(&path);
}
