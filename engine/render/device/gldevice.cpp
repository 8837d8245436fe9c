// gldevice.cpp: the device over a port's OpenGL context.
//
// Paths are filled through the tessellator (even-odd, or nonzero for a path
// that asks for that rule) and clipped through
// the stencil buffer. An object's outline is kept as a display list under
// its cache slot while the frame's context keeps lists (window frames share
// theirs; off-screen contexts share none, so their outlines are drawn
// afresh). Pictures and texts, which only a port can draw, go through the
// read-back adapter: an off-screen port over the frame's own pixels, put
// back into the frame when drawn. The device of "Use OpenGL for 2D" raises
// the platform's OpenGL drawing level for its life, so that the port
// layer's own shapes go to OpenGL as well.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/texts/textdraw.h"
#include "engine/render/device/deviceinternal.h"
#include "engine/render/device/meshdraw.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/pointbuffer/pointbuffer.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/port/pmdevice.h"

namespace {

// Strokes up to this width in pixels have neither caps nor joins.
constexpr int16_t kWideAbove = 4;

struct GroupFrame {
  GroupKind kind;
  bool projectionPushed;
  GLint viewport[4];
};

struct ClipFrame {
  int32_t* list;      // the object's cached outline, or &temporary
  int32_t temporary;  // a list made for this clip alone
};

struct PortFrame {
  GPort port;
  FloatBounds area;
  WorldMapState map;
};

struct GLDevice {
  RenderDevice base;
  bool raisedLevel = false;
  bool oneFrame = false;
  bool multisample = false;
  // The frame was presented and nothing drawn since: closing need not copy
  // it into a bitmap port's bits again.
  bool presented = false;
  std::vector<GroupFrame> groups;
  std::vector<ClipFrame*> clips;
  std::vector<PortFrame> ports;
};

GLDevice* Self(RenderDevice* dev) { return reinterpret_cast<GLDevice*>(dev); }

// Notes the device's first failure (RenderDevice::failed).
void Fail(RenderDevice* dev, int status) {
  if (dev->failed == 0) dev->failed = status;
}

bool Draws2D(RenderDevice* dev) { return dev->draws & kDeviceDraws2D; }

// The path's world points (device pixels taken back to the world).
std::vector<FloatPoint> WorldPoints(const DevicePath* path) {
  std::vector<FloatPoint> w(std::max(path->count, 0));
  for (int32_t i = 0; i < path->count; ++i) {
    if (path->pixels)
      MAP_PointToWorld(&w[i], &path->pixels[i]);
    else
      w[i] = path->points[i];
  }
  if (path->shape == PathShape::kRect && w.size() >= 2) {
    const FloatPoint a = w[0], b = w[1];
    w = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
  }
  return w;
}

// A tessellated path of the points (even-odd, or nonzero when asked);
// false when memory ran out.
bool MakePolygonPath(const std::vector<FloatPoint>& points, bool nonzero, PolygonPath* out) {
  *out = PolygonPath{};
  out->addVertex = AddPathPoint;
  out->holes = 1;
  out->nonzero = nonzero ? 1 : 0;
  for (const FloatPoint& p : points)
    if (!AddPathPoint(&out->vertices, &out->count, p.x, p.y, kPathGrowNormal)) {
      DisposePointArrays(out);
      return false;
    }
  return true;
}

// The object's list slot when this frame may keep its outline there: a
// window frame (off-screen contexts share no lists); *kept is the list the
// slot names in this context, or 0 when the outline is to be built (again).
// An id that names no list is forgotten, so that the outline is built again.
// The list found is handed on so that drawing it needs no second look-up.
int32_t* UsableCache(int32_t* cache, GLuint* kept) {
  *kept = 0;
  if (!cache) return nullptr;
  GPortRecord* port = OSG_PortRecord(OSG_GetCurrentPort());
  if (!port || port->ownsDC) return nullptr;
  // A key whose list this context's group does not have is given up: the
  // points are drawn and a list built again.
  if (*cache != 0) {
    *kept = OGL_KeptList(*cache);
    if (*kept == 0) OGL_ReleaseKeptList(cache);
  }
  return cache;
}

// The colour a fill shows: its own, or for a grey pen pattern the grey the
// pattern stands for over white.
PortRGB FillColor(const DeviceFill* fill) {
  double white = 0;
  switch (fill->pattern) {
    case kPenPatSolid: return fill->color;
    case kPenPatDark: white = 0.25; break;
    case kPenPatMedium: white = 0.5; break;
    default: white = 0.8; break;
  }
  auto mix = [&](int16_t c) { return int16_t(std::lround(c * (1 - white) + 255 * white)); };
  return PortRGB{mix(fill->color.red), mix(fill->color.green), mix(fill->color.blue)};
}

void FillPath(RenderDevice* dev, const DevicePath* path, const DeviceFill* fill) {
  Self(dev)->presented = false;
  const PortRGB color = FillColor(fill);
  if (path->shape == PathShape::kDisc && path->points) {
    ogl_SetColor(&color);
    ogl_PaintDots(1, path->points, float(path->radius));
    return;
  }
  GLuint kept = 0;
  int32_t* cache = UsableCache(path->cache, &kept);
  if (kept != 0) {  // the kept outline stands for the points
    PolygonPath none{};
    none.holes = 1;
    ogl_SetColor(&color);
    ogl_FillPolygonPath(cache, &none, kept);
    return;
  }
  const std::vector<FloatPoint> w = WorldPoints(path);
  if (w.size() < 3) return;
  PolygonPath pp;
  if (!MakePolygonPath(w, path->nonzero, &pp)) return Fail(dev, kErrMemory);
  ogl_SetColor(&color);
  if (cache)
    ogl_FillPolygonPath(cache, &pp);
  else
    ogl_FillPolygon(&pp);
  DisposePointArrays(&pp);
}

// A vertical line through a whole device pixel runs along the edge between
// two of OpenGL's pixel columns, and the rasteriser takes the column on its
// left; moved half a pixel right it runs through the column a device
// context's pen covers, so both display modes draw it in the same place.
// Horizontal lines already come out on the device context's rows, and fills
// are not moved: the grid's centre rule covers the pixels a device context
// fills.
class PixelCentres {
 public:
  PixelCentres() {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0) return;
    glGetIntegerv(GL_MATRIX_MODE, &mode_);
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(1.0 / viewport[2], 0, 0);
    glMultMatrixd(projection);
    glMatrixMode(GLenum(mode_));
    moved_ = true;
  }
  ~PixelCentres() {
    if (!moved_) return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GLenum(mode_));
  }
  PixelCentres(const PixelCentres&) = delete;
  PixelCentres& operator=(const PixelCentres&) = delete;

 private:
  GLint mode_ = GL_MODELVIEW;
  bool moved_ = false;
};

void StrokePath(RenderDevice* dev, const DevicePath* path, const DeviceStroke* stroke) {
  Self(dev)->presented = false;
  PixelCentres centres;
  if (stroke->invert) {
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_INVERT);
    DeviceStroke plain = *stroke;
    plain.invert = false;
    StrokePath(dev, path, &plain);
    glDisable(GL_COLOR_LOGIC_OP);
    return;
  }
  ogl_SetColor(&stroke->color);
  if (path->shape == PathShape::kDisc && path->points) {
    const double scale = MAP_GetScale();
    ogl_FrameCircle(path->points, float(path->radius),
                    float(stroke->width / (scale > 0 ? scale : 1)));
    ogl_LineWidth(1);
    return;
  }
  const std::vector<FloatPoint> w = WorldPoints(path);
  if (w.size() < 2) return;
  std::vector<FloatPoint3D> p(w.size());
  for (size_t i = 0; i < w.size(); ++i) p[i] = {w[i].x, w[i].y, 0};
  const bool wide = stroke->width > kWideAbove;
  ogl_LineWidth(int16_t(std::lround(stroke->width)));
  ogl_SetCapStyle(wide ? stroke->cap : 0);
  ogl_SetJoinStyle(wide ? stroke->join : 0);
  if (stroke->pattern != kPenPatSolid) ogl_PenDotted();
  ogl_DrawThickPolyline(int32_t(p.size()), p.data());
  if (stroke->pattern != kPenPatSolid) glDisable(GL_LINE_STIPPLE);
  ogl_SetCapStyle(0);
  ogl_SetJoinStyle(0);
}

bool HasCachedPath(RenderDevice*, const int32_t* cache) {
  GLuint kept = 0;
  UsableCache(const_cast<int32_t*>(cache), &kept);
  return kept != 0;
}

int PushClip(RenderDevice* dev, const DevicePath* path) {
  auto* frame = new ClipFrame{nullptr, 0};
  GLuint kept = 0;
  int32_t* cache = UsableCache(path->cache, &kept);
  frame->list = cache ? cache : &frame->temporary;
  PolygonPath pp{};
  pp.holes = 1;
  if (kept == 0) {
    const std::vector<FloatPoint> w = WorldPoints(path);
    // The rule of the fill: the clip and the fill share the object's kept
    // outline.
    const int st = w.size() < 3                           ? kClipNothing
                   : MakePolygonPath(w, path->nonzero, &pp) ? kNoErr
                                                            : kErrMemory;
    if (st != kNoErr) {
      delete frame;
      return st;
    }
  }
  ogl_StencilClip(&pp, frame->list, true, kept);
  DisposePointArrays(&pp);
  Self(dev)->clips.push_back(frame);
  return kNoErr;
}

void PopClip(RenderDevice* dev) {
  GLDevice* self = Self(dev);
  QOR_ASSERT(!self->clips.empty());
  if (self->clips.empty()) return;
  ClipFrame* frame = self->clips.back();
  self->clips.pop_back();
  PolygonPath none{};
  none.holes = 1;
  ogl_StencilClip(&none, frame->list, false);  // the list stands for the outline
  OGL_ReleaseKeptList(&frame->temporary);
  delete frame;
}

// ---- the read-back adapter ---------------------------------------------------------------

int BeginPort(RenderDevice* dev, FloatBounds* area, GPort* out) {
  *out = nullptr;
  Rect r{}, frame{};
  MAP_BoundsToDeviceRect(&r, area);
  OSG_GetPortRect(dev->port, &frame);
  r.left = std::max(r.left, frame.left);
  r.top = std::max(r.top, frame.top);
  r.right = std::min(r.right, frame.right);
  r.bottom = std::min(r.bottom, frame.bottom);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  const Rect local{0, 0, r.bottom - r.top, r.right - r.left};
  GPort off = nullptr;
  const int status = OSG_NewOffscreenPort(&off, &local, 50);
  if (status != 0) return status;
  // The frame's own pixels are the background, so that what the port's
  // drawing leaves unpainted stays as it was: a port that could not be given
  // them would wipe that part of the frame when put back.
  if (const int read = OGL_ReadPixelsToPort(&r, off); read != 0) {
    OSG_DisposePort(off);
    return read;
  }
  PortFrame f{off, {}, MAP_GetState()};
  MAP_RectToWorldBounds(&f.area, &r);
  *area = f.area;
  OSG_SetPort(off);
  MAP_SetWorldToDevice(f.map.originX + r.left / f.map.scale, f.map.originY - r.top / f.map.scale,
                       f.map.scale);
  Self(dev)->ports.push_back(f);
  *out = off;
  return 0;
}

void EndPort(RenderDevice* dev) {
  GLDevice* self = Self(dev);
  self->presented = false;  // the port's pixels go back into the frame
  if (self->ports.empty()) return;
  const PortFrame f = self->ports.back();
  self->ports.pop_back();
  MAP_SetWorldToDevice(f.map.originX, f.map.originY, f.map.scale);
  OSG_RestorePort(f.port);
  OGL_DrawPortPixels(&f.area, f.port);
  OSG_DisposePort(f.port);
}

// ---- pictures, texts, meshes -------------------------------------------------------------

bool InOverlay(GLDevice* self) {
  for (const GroupFrame& g : self->groups)
    if (g.kind == GroupKind::kOverlay) return true;
  return false;
}

int DrawImage(RenderDevice* dev, const DeviceImage* image, const FloatBounds* area) {
  Self(dev)->presented = false;
  if (image->port) {
    // A picture of the whole frame goes under an overlay of its own when
    // none is open.
    const bool own = !InOverlay(Self(dev));
    if (own) ogl_BeginOverlay(area);
    if (image->placed) {
      // A raster position off the frame would draw nothing: the picture is
      // placed from the frame's corner.
      Rect frame{};
      OSG_GetPortRect(dev->port, &frame);
      OGL_DrawPortPixelsAt(frame.left - image->at.x, image->port, frame.top - image->at.y);
    } else {
      OGL_DrawPortPixels(area, image->port);
    }
    if (own) ogl_EndOverlay();
    return 0;
  }
  if (!image->pixmap) return 0;
  GPort port = nullptr;
  FloatBounds shown = *area;
  const int status = BeginPort(dev, &shown, &port);
  if (status != 0 || !port) return status;
  Rect dst{};
  MAP_BoundsToDeviceRect(&dst, area);  // the port's own edges cut it
  OSG_SetForeColor(0, 0, 0);  // the ink of one-bit maps
  const int drawn = PM_DrawPixMap(image->pixmap, nullptr, nullptr, &dst, image->flags, 0);
  EndPort(dev);
  return drawn;
}

int DrawText(RenderDevice* dev, const DeviceText* text) {
  Self(dev)->presented = false;
  if (text->object) {
    // Text too small to read shows as its frame in light grey.
    std::vector<FloatPoint> outline;
    if (TextIsGreeked(text->object)) {
      if (TextGreekedOutline(text->object, &outline) && outline.size() >= 3) {
        const PortRGB grey{204, 204, 204};
        ogl_SetColor(&grey);
        glPolygonMode(GL_FRONT, GL_FILL);
        glBegin(GL_POLYGON);
        for (const FloatPoint& p : outline) glVertex2f(p.x, p.y);
        glEnd();
      }
      return 0;
    }
    GPort port = nullptr;
    FloatBounds shown = text->bounds;
    const int status = BeginPort(dev, &shown, &port);
    if (status != 0 || !port) return status;
    const int drawn = DrawTextObject(text->object, false);
    EndPort(dev);
    return drawn;
  }
  if (!text->string) return 0;
  FloatBounds box{};
  MAP_RectToWorldBounds(&box, &text->box);
  return OSG_DrawTextViaBitmap(text->string, text->pen.y - text->box.top, text->eraseBox ? 0 : 1,
                               &box);
}

// The device's answers to image and text, kept in `failed` too.
int Image(RenderDevice* dev, const DeviceImage* image, const FloatBounds* area) {
  return RDV_KeepFailure(dev, DrawImage(dev, image, area));
}

int Text(RenderDevice* dev, const DeviceText* text) { return RDV_KeepFailure(dev, DrawText(dev, text)); }

void Mesh(RenderDevice* dev, const DeviceMesh* mesh) {
  Self(dev)->presented = false;
  if (mesh->strips) {
    const float rgba[4] = {mesh->color.red / 255.0f, mesh->color.green / 255.0f,
                           mesh->color.blue / 255.0f, mesh->alpha};
    // The colour is the lit surfaces' material, as for raw triangles.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    MSH_DrawMeshGL(mesh->strips, MeshDrawPath(mesh->stripPath), rgba, mesh->view);
    glDisable(GL_COLOR_MATERIAL);
    return;
  }
  if (!mesh->points || !mesh->triangles) return;
  auto valid = [&](const int32_t* t) {
    for (int k = 0; k < 3; ++k)
      if (t[k] < 0 || t[k] >= mesh->pointCount) return false;
    return true;
  };
  if (mesh->colors) {
    // Colours shaded between the points, unlit, over whatever lies below.
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < mesh->triangleCount; ++i) {
      const int32_t* t = mesh->triangles + 3 * i;
      if (!valid(t)) continue;
      for (int k = 0; k < 3; ++k) {
        const PortRGB& c = mesh->colors[t[k]];
        glColor3ub(GLubyte(c.red), GLubyte(c.green), GLubyte(c.blue));
        glVertex3f(mesh->points[t[k]].x, mesh->points[t[k]].y, mesh->points[t[k]].z);
      }
    }
    glEnd();
    glPopAttrib();
    return;
  }
  // A see-through mesh blends over what is drawn and leaves the depth
  // buffer alone, so that meshes behind it in the same pass still show.
  const bool blend = mesh->alpha < 1;
  if (blend) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  ogl_SetColor(&mesh->color);
  if (blend)
    glColor4f(mesh->color.red / 255.0f, mesh->color.green / 255.0f, mesh->color.blue / 255.0f,
              std::max(0.0f, mesh->alpha));
  glBegin(GL_TRIANGLES);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const int32_t* t = mesh->triangles + 3 * i;
    if (!valid(t)) continue;  // a face naming a point the mesh does not have
    const FloatPoint3D &a = mesh->points[t[0]], &b = mesh->points[t[1]], &c = mesh->points[t[2]];
    if (mesh->lit) {
      const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
      const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      if (len > 1e-12) glNormal3d(nx / len, ny / len, nz / len);
    }
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
    glVertex3f(c.x, c.y, c.z);
  }
  glEnd();
  glDisable(GL_COLOR_MATERIAL);
  if (blend) glPopAttrib();
}

// ---- groups ----------------------------------------------------------------------------

// 2-D drawing over the world area: an orthographic projection of the area,
// an identity model-view, no lighting, depth writes off. Off-screen frames
// stand the right way up here (the platform's overlay turns them over).
void BeginOverlay(const FloatBounds* area) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(area->minX, area->maxX, area->minY, area->maxY, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_LIGHTING);
  glNormal3f(0, 0, 1);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_ALWAYS);
}

void EndOverlay() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
}

// A 3-D scene. Drawn into a frame of the drawing plane the projection is
// pushed and the depth state set for the scene; a frame of 3-D content
// alone keeps its projection.
void BeginScene(RenderDevice* dev, const DeviceGroup* g, GroupFrame* frame) {
  const bool plane = Draws2D(dev);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, g->shading == 0 ? GL_LINE : GL_FILL);
  glMatrixMode(GL_PROJECTION);
  if (plane) glPushMatrix();
  frame->projectionPushed = plane;
  // ogl_LoadViewMatrix turns z around, so the depth range runs from the
  // smallest model z (nearest) to the largest.
  ogl_SetOrtho(&g->area, g->depthMin, g->depthMax);
  if (plane) {
    ogl_EnableLighting(true);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
  }
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  ogl_LoadViewMatrix(&g->matrix);
  ogl_SetLightDirection(&g->light);
  if (g->shading >= 2) {
    glShadeModel(g->shading == 3 ? GL_SMOOTH : GL_FLAT);
    ogl_EnableLighting(true);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  } else {
    glShadeModel(GL_FLAT);
    ogl_EnableLighting(false);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glNormal3f(0, 0, 1);
  }
  if (g->rotation) {
    glMatrixMode(GL_MODELVIEW);
    ogl_MultMatrix(g->rotation);
  }
}

void EndScene(const GroupFrame& frame, bool keepDepth) {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  if (!keepDepth) glClear(GL_DEPTH_BUFFER_BIT);
  if (frame.projectionPushed) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    ogl_EnableLighting(false);
    glNormal3f(0, 0, 1);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
  }
  ogl_ResetLightDirection();
}

void BeginGroup(RenderDevice* dev, const DeviceGroup* g) {
  GroupFrame frame{g->kind, false, {0, 0, 0, 0}};
  switch (g->kind) {
    case GroupKind::kOverlay:
      BeginOverlay(&g->area);
      break;
    case GroupKind::kScene:
      BeginScene(dev, g, &frame);
      break;
    case GroupKind::kTransform:
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      ogl_LoadViewMatrix(&g->matrix);
      break;
    case GroupKind::kViewport:
      glGetIntegerv(GL_VIEWPORT, frame.viewport);
      glViewport(g->viewport.left, g->viewport.top, g->viewport.right - g->viewport.left,
                 g->viewport.bottom - g->viewport.top);
      break;
  }
  Self(dev)->groups.push_back(frame);
}

void EndGroup(RenderDevice* dev) {
  GLDevice* self = Self(dev);
  if (self->groups.empty()) return;
  const GroupFrame frame = self->groups.back();
  self->groups.pop_back();
  switch (frame.kind) {
    case GroupKind::kOverlay:
      EndOverlay();
      break;
    case GroupKind::kScene:
      EndScene(frame, dev->keepDepth);
      break;
    case GroupKind::kTransform:
      glMatrixMode(GL_MODELVIEW);
      glPopMatrix();
      break;
    case GroupKind::kViewport:
      glViewport(frame.viewport[0], frame.viewport[1], frame.viewport[2], frame.viewport[3]);
      break;
  }
}

// ---- the frame -------------------------------------------------------------------------

void Erase(RenderDevice* dev, const PortRGB* color, const Rect*) {
  Self(dev)->presented = false;
  ogl_EraseWithColor(color);
}

void Present(RenderDevice* dev) {
  OGL_SwapPortBuffers(dev->port);
  Self(dev)->presented = true;
}

void Close(RenderDevice* dev) {
  GLDevice* self = Self(dev);
  // What is left to undo draws no colour but the ports' pixels put back.
  const bool unchanged = self->presented && self->ports.empty();
  while (!self->ports.empty()) EndPort(dev);
  while (!self->clips.empty()) PopClip(dev);
  while (!self->groups.empty()) EndGroup(dev);
  if (self->multisample) glDisable(GL_MULTISAMPLE);
  glDisable(GL_NORMALIZE);
  ogl_PenNormal();
  if (unchanged)
    OGL_ClearPresentedContext(dev->port);
  else
    OGL_ClearContext(dev->port);
  if (self->oneFrame) OGL_DisposePortContext(dev->port);
  OSG_RestorePort(dev->port);
  if (self->raisedLevel) OSG_AddGLDrawingLevel(-1);
  delete self;
}

}  // namespace

RenderDevice* RDV_OpenGLDevice(GPort port, const GLDeviceOptions* options, int* status) {
  const GLDeviceOptions o = options ? *options : GLDeviceOptions{};
  *status = port ? OSG_SetPort(port) : kErrBadHandle;
  if (*status != 0) return nullptr;
  if (!OGL_PortHasContext(port)) *status = OGL_NewPortContext(port);
  if (*status == 0) *status = OGL_SetPortContext(port);
  if (*status != 0) {
    OSG_RestorePort(port);
    return nullptr;
  }
  OGL_SetViewport(port);
  auto* self = new GLDevice{};
  RenderDevice& d = self->base;
  d.draws = o.draws2D ? (kDeviceDraws2D | kDeviceDraws3D | kDeviceFineCurves) : kDeviceDraws3D;
  d.port = port;
  RDV_SET_CALLS(d);
  d.settle = [](RenderDevice*) { glFinish(); };
  if (o.draws2D) {
    OSG_AddGLDrawingLevel(1);
    self->raisedLevel = true;
  }
  self->oneFrame = o.oneFrame;
  self->multisample = o.multisample && RDV_CanMultisample(port);
  if (self->multisample) glEnable(GL_MULTISAMPLE);
  if (o.normalize) glEnable(GL_NORMALIZE);
  RDV_PushCurrent(&d);
  return &d;
}

bool RDV_CanMultisample(GPort port) {
  return port && OGL_MultisampleAvailable() && !OSG_PortOwnsDC(port);
}

void RDV_ReleaseCachedPath(int32_t* cache) {
  // Whatever drawing mode is on now and whatever context is current: the
  // list goes in its own share group (now or when that group is next
  // current), and the key goes at once, so that a changed object is never
  // filled through the outline it had.
  OGL_ReleaseKeptList(cache);
}

bool RDV_WithPickFrame(RDV_PickProc proc, void* context) {
  GPort port = nullptr;
  const Rect r{0, 0, 8, 8};
  if (OSG_NewOffscreenPort(&port, &r, 50) != 0) return false;
  bool ran = false;
  if (OSG_SetPort(port) == 0) {
    if (OGL_NewPortContext(port) == 0 && OGL_SetPortContext(port) == 0) {
      OGL_SetViewport(port);
      glEnable(GL_DEPTH_TEST);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      proc(context);
      ran = true;
      OGL_ClearContext(port);
    }
    OSG_RestorePort(port);
  }
  if (OGL_PortHasContext(port)) OGL_DisposePortContext(port);
  OSG_DisposePort(port);
  return ran;
}
