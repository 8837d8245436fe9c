// meshdraw.cpp: the three draw paths, edges, passes and selection picking.
#include "engine/render/device/meshdraw.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/render/mesh/meshstrips.h"
#include "qor_common/gdi/opengl/ogl.h"

namespace {

// Packed buffers: three floats and three shorts (18 bytes) per vertex.
constexpr int32_t kPackedStride = 18;
// Strides are in bytes, while kStripStride counts floats, hence the factor of four.
constexpr int32_t kFloatStride = kStripStride * 4;

// Whether the buffer of a mesh holds packed normals (its stride), by id.
struct BufferInfo {
  // Zero never appears here, since an upload that gets no id fails before it is recorded.
  uint32_t id;
  bool packed;
};
// Shared by upload, draw and release. An id must leave the list when its buffer is deleted, or a
// later buffer given the same id could be drawn with the old layout.
std::vector<BufferInfo> gBuffers;

// A linear search; an id that was never recorded counts as float layout.
bool PackedBuffer(uint32_t id) {
  for (const BufferInfo& b : gBuffers)
    if (b.id == id) return b.packed;
  return false;
}

// Probes on demand, and again at each call while the flag stays off, so callers must be ready for
// null.
const OGL_ExtensionProcs* Procs() {
  const OGL_State* s = OGL_GetState();
  if (!s->vertexBuffers) OGL_ProbeExtensions();
  return s->vertexBuffers ? &s->procs : nullptr;
}

// The depth mask is read even for an opaque mesh, so the caller has a real value to hand to
// EndBlend.
void BeginBlend(const MeshData& mesh, GLboolean* depthWrites) {
  glGetBooleanv(GL_DEPTH_WRITEMASK, depthWrites);
  if (mesh.transparency > 0.0001f) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
}
void EndBlend(const MeshData& mesh, GLboolean depthWrites) {
  if (mesh.transparency > 0.0001f) {
    glDisable(GL_BLEND);
    glDepthMask(depthWrites);
  }
}

// Strips lie end to end in the vertex data, so each starts where the last ended: lengths 4 and 5
// start at vertices 0 and 4. The caller must have set the vertex and normal pointers.
void DrawArrays(const MeshData& mesh) {
  GLint first = 0;
  for (int32_t len : mesh.stripLengths) {
    if (len <= 0) continue;
    glDrawArrays(GL_TRIANGLE_STRIP, first, len);
    first += len;
  }
}

}  // namespace

int MSH_UploadBuffer(MeshData* mesh, bool packed) {
  // Refusing a second upload keeps the existing id from being overwritten, which would leave its
  // buffer with nothing to delete it by.
  if (mesh->bufferId || mesh->stripVertices.empty()) return kErrRefused;
  const OGL_ExtensionProcs* p = Procs();
  if (!p) return kErrNoGL;
  const size_t n = mesh->stripVertices.size() / kStripStride;
  std::vector<uint8_t> bytes;
  const float* src = mesh->stripVertices.data();
  if (packed) {
    bytes.resize(n * kPackedStride);
    for (size_t i = 0; i < n; ++i) {
      int16_t s[3];
      // The normal starts at the fourth float of a vertex, after its position.
      MSH_PackNormal(src + i * kStripStride + 3, s);
      // Vertex 1 starts at byte 18, which is not a multiple of four, so floats are copied as bytes
      // rather than stored through a float pointer. Its normal follows at byte 30.
      std::memcpy(&bytes[i * kPackedStride], src + i * kStripStride, 12);
      std::memcpy(&bytes[i * kPackedStride + 12], s, 6);
    }
  } else {
    bytes.resize(n * kFloatStride);
    std::memcpy(bytes.data(), src, bytes.size());
  }
  GLuint id = 0;
  p->genBuffers(1, &id);
  // The id was preset to zero, so a call that yields nothing is caught here, before the mesh or
  // the list changes.
  if (!id) return kErrNoGL;
  p->bindBuffer(GL_ARRAY_BUFFER_ARB, id);
  p->bufferData(GL_ARRAY_BUFFER_ARB, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW_ARB);
  // While a buffer is bound, OpenGL reads array pointers as offsets into it; the client-array
  // draws need none bound.
  p->bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
  mesh->bufferId = id;
  gBuffers.push_back(BufferInfo{id, packed});
  return kNoErr;
}

bool MSH_BufferPacked(const MeshData& mesh) { return mesh.bufferId && PackedBuffer(mesh.bufferId); }

void MSH_ReleaseBuffer(MeshData* mesh) {
  if (!mesh->bufferId) return;
  if (const OGL_ExtensionProcs* p = Procs()) {
    GLuint id = mesh->bufferId;
    p->deleteBuffers(1, &id);
  }
  // The predicate reads the id through the mesh, so the entry must go before the id is zeroed
  // below.
  gBuffers.erase(std::remove_if(gBuffers.begin(), gBuffers.end(),
                                [&](const BufferInfo& b) { return b.id == mesh->bufferId; }),
                 gBuffers.end());
  mesh->bufferId = 0;
}

void MSH_DrawTriangles(const MeshData& mesh, MeshDrawPath path) {
  if (mesh.stripLengths.empty()) return;
  GLboolean depthWrites = GL_TRUE;
  BeginBlend(mesh, &depthWrites);
  // The procs stay null unless the buffer path was asked for and can be used; the next line then
  // falls back, so the buffer branch further down can rely on them.
  const OGL_ExtensionProcs* p = path == MeshDrawPath::kBufferObject && mesh.bufferId ? Procs() : nullptr;
  if (path == MeshDrawPath::kBufferObject && !p) path = MeshDrawPath::kClientArrays;
  if (path == MeshDrawPath::kImmediate) {
    // Each strip as separate triangles (i, i+1, i+2), the odd ones with two
    // vertices swapped so that every triangle keeps the strip's winding;
    // the normals go as stored.
    const float* v = mesh.stripVertices.data();
    for (int32_t len : mesh.stripLengths) {
      if (len <= 0) continue;
      glBegin(GL_TRIANGLES);
      // A strip of 5 gives three triangles; one shorter than 3 gives none.
      for (int32_t i = 0; i + 2 < len; ++i) {
        int32_t k[3] = {i, i + 1, i + 2};
        // For i = 1 the order becomes 2, 1, 3. The parity starts afresh with each strip.
        if (i % 2 == 1) std::swap(k[0], k[1]);
        for (int32_t x : k) {
          // The normal goes first because glVertex takes whatever normal is current.
          glNormal3fv(v + size_t(x) * kStripStride + 3);
          glVertex3fv(v + size_t(x) * kStripStride);
        }
      }
      glEnd();
      v += size_t(len) * kStripStride;
    }
  } else {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (path == MeshDrawPath::kBufferObject) {
      // Binding comes before the pointer calls, since each of them captures the buffer bound at
      // that moment.
      p->bindBuffer(GL_ARRAY_BUFFER_ARB, mesh.bufferId);
      const bool packed = PackedBuffer(mesh.bufferId);
      // Packed normals are a little short of unit length (32500 of 32767):
      // OpenGL rescales them, so that they light as the float ones do.
      const GLboolean normalising = glIsEnabled(GL_NORMALIZE);
      if (packed) {
        glEnable(GL_NORMALIZE);
        glVertexPointer(3, GL_FLOAT, kPackedStride, nullptr);
        glNormalPointer(GL_SHORT, kPackedStride, reinterpret_cast<const void*>(12));
      } else {
        glVertexPointer(3, GL_FLOAT, kFloatStride, nullptr);
        glNormalPointer(GL_FLOAT, kFloatStride, reinterpret_cast<const void*>(12));
      }
      DrawArrays(mesh);
      // Turned off only if this call turned it on.
      if (packed && !normalising) glDisable(GL_NORMALIZE);
      p->bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    } else {
      glVertexPointer(3, GL_FLOAT, kFloatStride, mesh.stripVertices.data());
      glNormalPointer(GL_FLOAT, kFloatStride, mesh.stripVertices.data() + 3);
      DrawArrays(mesh);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  EndBlend(mesh, depthWrites);
}

void MSH_DrawEdges(MeshData* mesh, const Matrix4* view, int32_t percentage) {
  if (mesh->faces.empty() || mesh->vertices.empty()) return;
  // The view and percentage matter only when the classes are stale; otherwise the stored classes
  // are drawn.
  if (mesh->flags & kMeshClassesStale) MSH_ClassifyEdges(mesh, view, percentage);
  const GLboolean lit = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);
  glLineWidth(2);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(FloatPoint3D), mesh->vertices.data());
  glBegin(GL_LINES);
  for (const MeshFace& f : mesh->faces) {
    if (f.kind != kFaceEdgeOnly) continue;
    for (int e = 0; e < 3; ++e) {
      // Class 8 alone is skipped, while 9 is drawn for its bit 0.
      if (!(f.edgeClass[e] & 7)) continue;
      glArrayElement(f.v[e]);
      // The third edge wraps round, from corner 2 to corner 0.
      glArrayElement(f.v[(e + 1) % 3]);
    }
  }
  glEnd();
  glDisableClientState(GL_VERTEX_ARRAY);
  glLineWidth(1);
  if (lit) glEnable(GL_LIGHTING);
}

void MSH_DrawMeshGL(MeshData* mesh, MeshDrawPath path, const float rgba[4], const Matrix4* view) {
  glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
  if (!mesh->stripLengths.empty()) MSH_DrawTriangles(*mesh, path);
  // A null view leaves the edges out. Picking passes the same -1, so both classify alike.
  if (!mesh->faces.empty() && !mesh->vertices.empty() && view) MSH_DrawEdges(mesh, view, -1);
}

uint32_t MSH_PickMeshes(const PickEntry* entries, int32_t count, const Matrix4* view,
                        const FloatBounds* box, float depthMin, float depthMax) {
  // 2,048 words hold 512 single-name records; more hits than that are not
  // expected from a 4 x 4 pixel region, and an overflow (-1 hits) finds
  // nothing rather than reading past the buffer.
  static GLuint buffer[2048];
  std::memset(buffer, 0, sizeof buffer);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Multiplied in before the projection, so that it enlarges the centre of the projected picture.
  // With an 8 x 8 viewport at the origin the centre is (4, 4) and the region spans 2 to 6.
  gluPickMatrix(viewport[0] + viewport[2] / 2.0, viewport[1] + viewport[3] / 2.0, 4, 4, viewport);
  // With depths 0 to 10 the near plane is -10 and the far plane 0, so a point at z = 10 gets the
  // smallest depth.
  glOrtho(box->minX, box->maxX, box->minY, box->maxY, -depthMax, -depthMin);  // larger z nearer
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  {
    GLdouble m[16];
    for (int i = 0; i < 16; ++i) m[i] = view->m[i];  // row vectors: OpenGL's column order
    glMultMatrixd(m);
  }
  const GLboolean lit = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);
  // The buffer has to be given before selection mode is entered.
  glSelectBuffer(2048, buffer);
  glRenderMode(GL_SELECT);
  glInitNames();
  // glLoadName replaces the top name and is an error on an empty stack, so a placeholder goes in
  // first.
  glPushName(~0u);
  for (int32_t i = 0; i < count; ++i) {
    // Strips and edges of an entry share this name, so they make at most one hit record between
    // them.
    glLoadName(entries[i].name);
    if (entries[i].view) {
      glPushMatrix();
      GLdouble m[16];
      for (int k = 0; k < 16; ++k) m[k] = entries[i].view->m[k];
      // Loaded, not multiplied: the entry's matrix replaces the view of the call, and the pop at
      // the end of the entry brings that view back.
      glLoadMatrixd(m);
    }
    MSH_DrawTriangles(*entries[i].mesh, MeshDrawPath::kClientArrays);
    // An edge-only face shows as lines only (MSH_DrawEdges): they are what
    // a click on it hits. One pixel wide is enough in a region of four.
    MeshData* mesh = entries[i].mesh;
    if (mesh->hasEdgeOnlyFaces && !mesh->vertices.empty()) {
      const Matrix4* edgeView = entries[i].edgeView ? entries[i].edgeView
                                : entries[i].view       ? entries[i].view
                                                        : view;
      if (mesh->flags & kMeshClassesStale) MSH_ClassifyEdges(mesh, edgeView, -1);
      const int32_t n = int32_t(mesh->vertices.size());
      std::vector<FloatPoint3D> ends;
      for (const MeshFace& f : mesh->faces) {
        if (f.kind != kFaceEdgeOnly) continue;
        for (int e = 0; e < 3; ++e) {
          const int32_t a = f.v[e], b = f.v[(e + 1) % 3];
          if (!(f.edgeClass[e] & 7) || a < 0 || b < 0 || a >= n || b >= n) continue;
          // Points go in pairs, as GL_LINES takes them.
          ends.push_back(mesh->vertices[a]);
          ends.push_back(mesh->vertices[b]);
        }
      }
      if (!ends.empty()) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(FloatPoint3D), ends.data());
        glDrawArrays(GL_LINES, 0, GLsizei(ends.size()));
        glDisableClientState(GL_VERTEX_ARRAY);
      }
    }
    if (entries[i].view) glPopMatrix();
  }
  // Leaving selection mode completes the records and returns their count, so the buffer is read
  // only after this.
  const GLint hits = glRenderMode(GL_RENDER);
  if (lit) glEnable(GL_LIGHTING);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  uint32_t result = 0, nearest = 0;
  bool found = false;
  size_t at = 0;
  // A record is a name count, the least and greatest depth, then the names. With one name it takes
  // four words, so the second record starts at word 4.
  for (GLint h = 0; h < hits && at + 3 < 2048; ++h) {
    const GLuint names = buffer[at];
    const GLuint zmin = buffer[at + 1];
    if (names >= 1 && at + 3 + names - 1 < 2048) {
      const GLuint name = buffer[at + 3 + names - 1];
      // The strict comparison keeps the first drawn on ties. The found flag is needed because
      // nearest starts at 0, which no depth could be less than.
      if (!found || zmin < nearest) {
        found = true;
        nearest = zmin;
        result = name;
      }
    }
    at += 3 + names;
  }
  // When the nearest hit is named 0 the answer is 0, even if a named mesh lies behind it.
  return result == ~0u ? 0 : result;
}

bool RDV_BufferObjectsLoaded() { return OGL_BufferObjectsLoaded(); }
