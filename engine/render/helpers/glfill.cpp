// glfill.cpp: world polygons filled through OpenGL's tessellating fill and
// stencil clips to them.
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"

namespace {
// AddPathPoint grows the arrays one vertex at a time. On failure the partial arrays are already
// released, so a caller disposes of the path only after true.
bool MakePath(PolygonPath* path, const FloatPoint* points, int32_t count) {
  *path = PolygonPath{};
  path->addVertex = AddPathPoint;
  path->holes = 1;
  for (int32_t i = 0; i < count; ++i)
    if (!AddPathPoint(&path->vertices, &path->count, points[i].x, points[i].y, kPathGrowNormal)) {
      DisposePointArrays(path);
      return false;
    }
  return true;
}
void StencilClip(const FloatPoint* points, int32_t count, bool push) {
  if (count < 3) return;
  PolygonPath path;
  if (!MakePath(&path, points, count)) return;
  int32_t list = 0;  // no cached list: off-screen contexts share none
  ogl_StencilClip(&path, &list, push);
  DisposePointArrays(&path);
}
}  // namespace

void RND_PushStencilClipWorld(const FloatPoint* points, int32_t count) {
  StencilClip(points, count, true);
}
// Nothing is kept from the push: the path is built again from these points, so the caller passes
// the polygon it pushed. Fewer than three points are skipped here as they are there.
void RND_PopStencilClipWorld(const FloatPoint* points, int32_t count) {
  StencilClip(points, count, false);
}

void RND_FillWorldPolygonGL(const FloatPoint* points, int32_t count, const PortRGB* color) {
  if (count < 3) return;
  PolygonPath path{};
  path.addVertex = AddPathPoint;
  path.holes = 1;
  for (int32_t i = 0; i < count; ++i)
    if (!AddPathPoint(&path.vertices, &path.count, points[i].x, points[i].y, kPathGrowNormal)) {
      // A half-built polygon is dropped before ogl_SetColor and never drawn.
      DisposePointArrays(&path);
      return;
    }
  ogl_SetColor(color);
  ogl_FillPolygon(&path);
  DisposePointArrays(&path);
}
