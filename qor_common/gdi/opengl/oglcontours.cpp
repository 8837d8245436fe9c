// oglcontours.cpp: boundary contours of a winding-rule fill through GLU.
#include "qor_common/gdi/opengl/oglcontours.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <deque>
#include <new>

namespace {

using TessCallback = void (*)();
using Vertex = std::array<GLdouble, 3>;

struct Collect {
  std::vector<std::vector<OglContourPoint>>* out;
  std::deque<Vertex> made;  // crossing points; a deque keeps their addresses
  bool failed = false;
};

// No exception may cross the tessellator (C code): memory that runs out
// fails the whole outline instead.
void BeginCB(GLenum, void* data) {
  auto* c = static_cast<Collect*>(data);
  try {
    c->out->emplace_back();
  } catch (const std::bad_alloc&) {
    c->failed = true;
  }
}

void VertexCB(void* vertex, void* data) {
  auto* c = static_cast<Collect*>(data);
  const auto* v = static_cast<const GLdouble*>(vertex);
  if (c->failed || c->out->empty()) return;
  try {
    c->out->back().push_back({v[0], v[1]});
  } catch (const std::bad_alloc&) {
    c->failed = true;
  }
}

void EndCB(void*) {}

void ErrorCB(GLenum, void* data) { static_cast<Collect*>(data)->failed = true; }

void CombineCB(GLdouble coords[3], void* vertexData[4], GLfloat[4], void** outData, void* data) {
  auto* c = static_cast<Collect*>(data);
  try {
    c->made.push_back({coords[0], coords[1], 0});
    *outData = c->made.back().data();
  } catch (const std::bad_alloc&) {
    c->failed = true;
    *outData = vertexData[0];  // keeps the tessellator going; the result is dropped
  }
}

}  // namespace

bool ogl_WindingContours(const std::vector<OglContourPoint>& polygon, OglWinding rule,
                         std::vector<std::vector<OglContourPoint>>* out) {
  out->clear();
  if (polygon.size() < 3) return true;
  std::vector<Vertex> given(polygon.size());
  for (size_t i = 0; i < polygon.size(); ++i) given[i] = {polygon[i].x, polygon[i].y, 0};
  GLUtesselator* tess = gluNewTess();
  if (!tess) return false;
  Collect collect{out, {}, false};
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TessCallback>(&BeginCB));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TessCallback>(&VertexCB));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<TessCallback>(&EndCB));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<TessCallback>(&ErrorCB));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TessCallback>(&CombineCB));
  gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, GL_TRUE);
  gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                  rule == OglWinding::kNonZero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ABS_GEQ_TWO);
  // The plane is the drawing's: contours come out counter-clockwise seen
  // from +z whatever way the polygon runs.
  gluTessNormal(tess, 0, 0, 1);
  gluTessBeginPolygon(tess, &collect);
  gluTessBeginContour(tess);
  for (Vertex& v : given) gluTessVertex(tess, v.data(), v.data());
  gluTessEndContour(tess);
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  if (collect.failed) {
    out->clear();
    return false;
  }
  // A loop of fewer than three points encloses nothing.
  std::erase_if(*out, [](const std::vector<OglContourPoint>& loop) { return loop.size() < 3; });
  return true;
}
