// ogloverlay.cpp: what depends on the current port: stencil clips, the
// scissor box, erasing, picking, overlays and XOR rubber-band feedback; and
// the hooks through which the port layer reaches OpenGL.
#include <GL/gl.h>
#include <GL/glu.h>

#include <utility>

#include "platform/opengl/pgl.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/oglinternal.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

// Clips pushed and not yet popped, and also the stencil reference value: a pixel lies inside every
// pushed path when its stencil count equals this number.
int32_t g_stencilLevel = 0;
int16_t g_feedbackNesting = 0;
bool g_feedbackBegan = false;  // the outermost begin raised the drawing level

bool CurrentPortIsOffscreen() {
  const GPortRecord* cur = ogl_PortRecord(OSG_GetCurrentPort());
  return cur && cur->ownsDC;
}

bool XorLogicOpActive() {
  if (!glIsEnabled(GL_COLOR_LOGIC_OP)) return false;
  GLint mode = 0;
  glGetIntegerv(GL_LOGIC_OP_MODE, &mode);
  return mode == GL_XOR;
}

}  // namespace

// Counts the path's pixels up or down with colour writes off, then sets the test to equal
// g_stencilLevel, so the caller changes the level first. Pushing a second clip makes the level 2:
// pixels in both paths go from 1 to 2 and pass, those in the new path alone go from 0 to 1 and
// fail.
void ogl_StencilPath(int32_t* list, PolygonPath* path, bool increment, uint32_t kept) {
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilFunc(GL_ALWAYS, 1, ~0u);
  const GLenum op = increment ? GL_INCR : GL_DECR;
  // The same operation for all three outcomes, so a pixel that fails the depth test is still
  // counted.
  glStencilOp(op, op, op);
  PortRGB fore{};
  OSG_GetForeColor(&fore);
  const PortRGB black = {0, 0, 0};
  OSG_RGBForeColor(&black);
  // Masks and stencil operations are set outside the display list, so one kept list serves both
  // the push and the pop.
  ogl_FillPolygonPath(list, path, kept);
  OSG_RGBForeColor(&fore);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilFunc(GL_EQUAL, g_stencilLevel, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void ogl_StencilClip(PolygonPath* path, int32_t* list, bool push, uint32_t kept) {
  if (push) {
    // Stencil operations take effect only while the test is enabled, so this precedes the first
    // path.
    if (g_stencilLevel == 0) glEnable(GL_STENCIL_TEST);
    g_stencilLevel++;
    ogl_StencilPath(list, path, true, kept);
  } else {
    if (g_stencilLevel <= 0) return;  // nothing pushed: nothing to pop
    g_stencilLevel--;
    ogl_StencilPath(list, path, false, kept);
    if (g_stencilLevel == 0) glDisable(GL_STENCIL_TEST);
  }
}

int32_t ogl_GetStencilLevel() { return g_stencilLevel; }

// OpenGL measures the box from the bottom edge, ports from the top. With a port bottom of 600, a
// box at y 100 of height 200 gives top 300 and bottom 500. Off-screen frames already run top-down,
// so their rows are taken unflipped.
void ogl_GetScissorRect(Rect* out) {
  if (!out) return;
  if (!glIsEnabled(GL_SCISSOR_TEST)) {
    *out = kWideOpenRect;
    return;
  }
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  Rect port{};
  OSG_GetPortRect(nullptr, &port);
  out->left = box[0];
  out->right = box[0] + box[2];
  if (CurrentPortIsOffscreen() && OSG_GetGLDrawingLevel() > 0) {
    out->top = box[1];
    out->bottom = box[1] + box[3];
  } else {
    out->top = port.bottom - box[3] - box[1];
    out->bottom = port.bottom - box[1];
  }
}

void ogl_EraseWithColor(const PortRGB* color) {
  if (!color) return;
  float r = 0, g = 0, b = 0;
  ogl_ColorToFloats(color, &r, &g, &b);
  glEnable(GL_DEPTH_TEST);
  glClearColor(r, g, b, 0);
  GLbitfield mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
  // This wipes the counts of pushed clips too, so an erase belongs before the pushes.
  if (OSG_GetGLDrawingLevel() > 0) mask |= GL_STENCIL_BUFFER_BIT;
  glClear(mask);
}

void ogl_SetPickMatrix(const Point* devicePoint, const FloatBounds* bounds, float nearZ,
                       float farZ) {
  if (!devicePoint || !bounds) return;
  Rect port{};
  OSG_GetPortRect(nullptr, &port);
  GLint viewport[4] = {0, 0, port.right - port.left, port.bottom - port.top};
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The pick matrix goes in before the ortho matrix, so that it magnifies the already projected
  // result. In a port 600 high, device y 100 becomes 500 from the bottom.
  gluPickMatrix(devicePoint->x, viewport[3] - devicePoint->y, 4, 4, viewport);
  glOrtho(bounds->minX, bounds->maxX, bounds->minY, bounds->maxY, nearZ, farZ);
  glMatrixMode(GL_MODELVIEW);
}

void ogl_BeginOverlay(const FloatBounds* area) {
  if (!area) return;
  FloatBounds b = *area;
  // Off-screen frames are drawn upside down (their rows run top-down).
  if (CurrentPortIsOffscreen() && OSG_GetGLDrawingLevel() > 0) std::swap(b.minY, b.maxY);
  if (OSG_GetGLDrawingLevel() <= 0) {
    glDisable(GL_DEPTH_TEST);
  } else {
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
  }
  glNormal3f(0, 0, 1);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  ogl_SetOrtho(&b, -1, 1);
  // ogl_SetOrtho has switched back to model-view, so this push saves that matrix, not the
  // projection a second time.
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_LIGHTING);
}

// Pops in the reverse order of ogl_BeginOverlay. The depth branch is chosen afresh from the
// drawing level, which must therefore be on the same side of 0 as at the begin. Depth and lighting
// go to fixed values, not to saved ones.
void ogl_EndOverlay() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  if (OSG_GetGLDrawingLevel() <= 0) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_LIGHTING);
}

void ogl_BeginXorFeedback() {
  if (!OSG_GetGLEnabled() || !OGL_CompositionEnabled()) return;
  if (g_feedbackNesting > 0) {
    g_feedbackNesting++;
    return;
  }
  GPort port = OSG_GetCurrentPort();
  int status = OGL_SetPortContext(port);
  if (status != kNoErr && port) {
    if (OGL_NewPortContext(port) == kNoErr) status = OGL_SetPortContext(port);
  }
  // Counted even when no context was found, so that the matching end stays paired.
  g_feedbackNesting++;
  g_feedbackBegan = status == kNoErr;
  // A begin that found no context changes nothing, and its end undoes
  // nothing, so the drawing level comes back to where it was.
  if (!g_feedbackBegan) return;
  // Raised before ogl_BeginOverlay, which picks its depth handling by this level.
  OSG_AddGLDrawingLevel(1);
  PGL_DrawBuffer(GL_FRONT);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_XOR);
  Rect r{};
  OSG_GetPortRect(port, &r);
  FloatBounds world;
  MAP_RectToWorldBounds(&world, &r);
  ogl_BeginOverlay(&world);
  OSG_PenNormal();
  ogl_SetCapStyle(kOglCapNone);
  ogl_SetJoinStyle(kOglJoinMiter);
}

void ogl_EndXorFeedback() {
  if (!OSG_GetGLEnabled() || !OGL_CompositionEnabled() || g_feedbackNesting <= 0) return;
  if (--g_feedbackNesting > 0) return;
  if (!g_feedbackBegan) return;
  g_feedbackBegan = false;
  GPort port = OSG_GetCurrentPort();
  // Other drawing may have switched contexts since the begin; the state below must be undone in
  // this port's context.
  if (!OGL_IsPortContextCurrent(port)) OGL_SetPortContext(port);
  PGL_Flush();
  glDisable(GL_COLOR_LOGIC_OP);
  ogl_EndOverlay();
  PGL_DrawBuffer(GL_BACK);
  OGL_ClearContext(port);
  // Lowered last, because ogl_EndOverlay still needs the level its begin saw.
  OSG_AddGLDrawingLevel(-1);
}

int16_t ogl_GetFeedbackNesting() { return g_feedbackNesting; }

const OSG_GLHooks* OGL_PortHooks() {
  static constexpr OSG_GLHooks kHooks = {&ogl_LineWidth, &ogl_SetColor, &XorLogicOpActive,
                                         &OGL_DisposePortContext};
  return &kHooks;
}
