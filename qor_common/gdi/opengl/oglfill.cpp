// oglfill.cpp: polygon fills, GLU tessellation and the display-list cache.
#include <GL/gl.h>
#include <GL/glu.h>

#include "qor_common/gdi/opengl/oglinternal.h"
#include "qor_common/gdi/opengl/oglprims.h"

namespace {

using TessCallback = void (*)();

void BeginCB(GLenum type) { glBegin(type); }
void VertexCB(void* vertex) { glVertex3dv(static_cast<const GLdouble*>(vertex)); }
void EndCB() { glEnd(); }

void tessErrorCB(GLenum code) {
  ogl_Message("opengl", __LINE__, u"tessErrorCB [ERROR]: %hs\r\n",
              reinterpret_cast<const char*>(gluErrorString(code)));
}

// A crossing point becomes a new vertex of the path's added vertices.
void CombineCB(GLdouble coords[3], void* vertexData[4], GLfloat weight[4], void** outData,
               void* polygonData) {
  (void)weight;
  auto* path = static_cast<PolygonPath*>(polygonData);
  const float x = static_cast<float>(coords[0]), y = static_cast<float>(coords[1]);
  if (path->addVertex &&
      path->addVertex(&path->added, &path->addedCount, x, y, kPathGrowNormal) &&
      path->addedCount > 0) {
    *outData = path->added[path->addedCount - 1];
    return;
  }
  // No memory for it: the nearest existing vertex keeps GLU going.
  *outData = vertexData[0];
}

}  // namespace

void ogl_TessellatePath(PolygonPath* path) {
  if (!path || !path->vertices || path->count < 3) return;
  GLUtesselator* tess = gluNewTess();
  if (!tess) return;
  path->addedCount = 0;
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(&BeginCB));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(&VertexCB));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<TessCallback>(&EndCB));
  gluTessCallback(tess, GLU_TESS_ERROR, reinterpret_cast<TessCallback>(&tessErrorCB));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(&CombineCB));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                  path->nonzero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
  gluTessBeginPolygon(tess, path);
  gluTessBeginContour(tess);
  const int32_t n = path->count < PointArrayCapacity(path->vertices)
                        ? path->count
                        : PointArrayCapacity(path->vertices);
  for (int32_t i = 0; i < n; ++i) gluTessVertex(tess, path->vertices[i], path->vertices[i]);
  gluTessEndContour(tess);
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
}

void ogl_FillPolygon(PolygonPath* path) {
  if (!path || path->count <= 0 || !path->vertices) return;
  if (path->holes) {
    glPolygonMode(GL_FRONT, GL_FILL);
    ogl_TessellatePath(path);
    return;
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (path->count < 2) return;
  const int32_t n = path->count < PointArrayCapacity(path->vertices)
                        ? path->count
                        : PointArrayCapacity(path->vertices);
  glBegin(GL_POLYGON);
  for (int32_t i = 0; i < n; ++i) glVertex2d(path->vertices[i][0], path->vertices[i][1]);
  glEnd();
}

void ogl_FillPolygonPath(int32_t* list, PolygonPath* path, uint32_t kept) {
  if (!path) return;
  if (!path->holes) {
    ogl_FillPolygon(path);
    return;
  }
  if (!list) return;
  if (*list != 0) {
    if (kept == 0) kept = OGL_KeptList(*list);
    if (kept != 0) {
      path->count = 0;
      glCallList(kept);
      return;
    }
    if (path->count <= 0 || !path->vertices) {
      // The caller left the points out for a list this context does not
      // have: nothing can be drawn this time; the next frame builds it.
      ogl_Message("opengl", __LINE__,
                  u"qor_common, ogl_FillPolygonPath, glIsList FAILED - kept list %d is invalid "
                  u"here\r\n",
                  static_cast<int>(*list));
      OGL_ReleaseKeptList(list);
      return;
    }
    // Points given: the list is built again in this context's group under
    // the same key.
  }
  const GLuint made = glGenLists(1);
  if (made == 0) return;
  glNewList(made, GL_COMPILE_AND_EXECUTE);
  ogl_FillPolygon(path);
  glEndList();
  if (!OGL_KeepList(list, made)) {
    glDeleteLists(made, 1);
    return;
  }
  path->count = 0;
}
