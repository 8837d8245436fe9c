// ogldraw.cpp: discs and rings, colours, matrices, lights and smoothing.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <initializer_list>

#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/oglprims.h"

namespace {

// One flag for the process, not per context. OGL_DrawPortPixelsAt reads it to decide whether
// smoothing must go off around its pixels and come back.
bool g_smoothing = false;

// gluDisk draws around the origin at z 0, so the matrix is moved to the centre and then restored
// for the caller. An inner radius of 0 gives a full disc.
void Disk(const FloatPoint& centre, double inner, double outer, int slices) {
  GLUquadric* q = gluNewQuadric();
  if (!q) return;  // no quadric: the disc is skipped
  gluQuadricNormals(q, GLU_NONE);
  glPushMatrix();
  glTranslatef(centre.x, centre.y, 0);
  gluDisk(q, inner, outer, slices, 1);
  glPopMatrix();
  gluDeleteQuadric(q);
}

}  // namespace

// One slice per ten units of scaled circumference, kept within 16 to 96. At scale 1, radius 50
// gives 314.2, so 31 slices; radius 10 gives 6, raised to 16; radius 200 gives 126, cut to 96.
int32_t ogl_DiscSlices(float radius) {
  const double pixels = 2.0 * 3.14159265358979323846 * radius * MAP_GetScale();
  const double tenth = pixels / 10.0;
  double rounded = tenth < 0 ? -std::floor(-tenth + 0.5) : std::floor(tenth + 0.5);
  if (!(rounded >= 16)) rounded = 16;  // NaN too
  if (rounded > 96) rounded = 96;
  return static_cast<int32_t>(rounded);
}

void ogl_PaintDots(int32_t count, const FloatPoint* centres, float radius) {
  if (!centres || count <= 0) return;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  const int slices = ogl_DiscSlices(radius);
  for (int32_t i = 0; i < count; ++i) Disk(centres[i], 0.0, radius, slices);
}

void ogl_FrameCircle(const FloatPoint* centre, float radius, float width) {
  if (!centre) return;
  // The width straddles the radius: radius 10 and width 4 give a ring from 8 to 12. With radius 1
  // the inner edge would be -1, so it becomes 0 and the ring a solid disc.
  double inner = radius - width / 2.0;
  if (inner < 0) inner = 0;
  Disk(*centre, inner, radius + width / 2.0, ogl_DiscSlices(radius));
}

// A null colour leaves the outputs untouched; ogl_SetColor relies on this to fall back to its
// zeros, black.
void ogl_ColorToFloats(const PortRGB* color, float* red, float* green, float* blue) {
  if (!color) return;
  if (red) *red = color->red / 255.0f;
  if (green) *green = color->green / 255.0f;
  if (blue) *blue = color->blue / 255.0f;
}

void ogl_SetColor(const PortRGB* color) {
  float r = 0, g = 0, b = 0;
  ogl_ColorToFloats(color, &r, &g, &b);
  glColor3f(r, g, b);
}

void ogl_LoadViewMatrix(const Matrix4* matrix) {
  glLoadIdentity();
  if (!matrix) return;
  Matrix4 m = *matrix;
  // These four entries are the z row of a column-major matrix, so eye z changes sign: under an
  // identity matrix, z 5 becomes -5. The caller's matrix is not altered.
  for (int i : {2, 6, 10, 14}) m.m[i] = -m.m[i];
  glMultMatrixd(m.m);
}

void ogl_MultMatrix(const Matrix4* matrix) {
  if (matrix) glMultMatrixd(matrix->m);
}

void ogl_SetOrtho(const FloatBounds* bounds, float nearZ, float farZ) {
  if (!bounds) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(bounds->minX, bounds->maxX, bounds->minY, bounds->maxY, nearZ, farZ);
  glMatrixMode(GL_MODELVIEW);
}

void ogl_EnableLighting(bool on) {
  if (on) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
  } else {
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
  }
}

void ogl_ResetLightDirection() {
  // The last 0 makes this a direction, not a place. OpenGL transforms it by the modelview matrix
  // of the moment, so OGL_InitContextState loads the identity first.
  const GLfloat position[4] = {0, 0, 1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}

void ogl_SetLightDirection(const FloatPoint3D* direction) {
  if (!direction) return;
  const GLfloat position[4] = {direction->x, direction->y, direction->z, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
}

void ogl_EnableSmoothing() {
  // Smoothed edges carry their coverage in alpha, which shows only with blending on.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_POINT_SMOOTH);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  g_smoothing = true;
}

bool ogl_SmoothingOn() { return g_smoothing; }
