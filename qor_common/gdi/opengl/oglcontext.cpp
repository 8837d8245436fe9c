// oglcontext.cpp: contexts on ports, the default state, finishing frames,
// pixels between frames and ports, and fast off-screen rendering.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/gdi/pgdidc.h"
#include "platform/opengl/pgl.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/oglinternal.h"
#include "qor_common/gdi/opengl/oglprims.h"
#include "qor_common/gdi/port/gportdraw.h"

namespace {

std::vector<uint8_t> g_readBack;  // grows only
bool g_contextMade = false;      // some port got a context in this process
int64_t g_portContexts = 0;      // port contexts made in this process

PGL_Context* ContextOf(const GPortRecord* rec) {
  return rec ? static_cast<PGL_Context*>(rec->glContext) : nullptr;
}

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }

// Tells the binding where the port's pictures go (the device context's
// surface, which may have moved since the last time).
bool TellPixels(const GPortRecord* rec) {
  PGL_Pixels pixels{};
  if (PG_Surface* s = PG_DCSurface(rec->dc)) {
    pixels = {s->bits, s->width, s->height, s->rowBytes, s->bitsPerPixel,
              reinterpret_cast<const uint8_t(*)[4]>(s->colors), s->colorCount};
  } else {
    pixels = {nullptr, Width(rec->portRect), Height(rec->portRect), 0, 32, nullptr, 0};
  }
  return PGL_SetDCPixels(rec->dc, &pixels);
}

bool CurrentPortIsOffscreen() {
  const GPortRecord* cur = ogl_PortRecord(OSG_GetCurrentPort());
  return cur && cur->ownsDC;
}

// A context's fast off-screen framebuffer and its renderbuffers.
struct FastFramebuffer {
  GLuint framebuffer = 0, color = 0, depth = 0;
};
// By context: names made in one context are deleted in that context only.
std::unordered_map<const PGL_Context*, FastFramebuffer> g_fastFramebuffers;

// Deletes the current context's fast off-screen framebuffer, if it has
// one, and binds its port framebuffer again.
void DeleteFastFramebuffer() {
  auto it = g_fastFramebuffers.find(PGL_GetCurrentContext());
  if (it == g_fastFramebuffers.end()) return;
  const OGL_ExtensionProcs& p = ogl_State().procs;
  p.bindFramebuffer(GL_FRAMEBUFFER_EXT, 0);  // back to the port's own framebuffer
  p.deleteFramebuffers(1, &it->second.framebuffer);
  GLuint buffers[2] = {it->second.color, it->second.depth};
  p.deleteRenderbuffers(2, buffers);
  g_fastFramebuffers.erase(it);
}

}  // namespace

bool OGL_MultisampleAvailable() {
  if (!OSG_GetGLEnabled()) return false;
  ogl_EnsureProbed();
  return ogl_State().multisampleFormat != 0;
}

bool OGL_AnyContextMade() { return g_contextMade; }

int64_t OGL_PortContextsMade() { return g_portContexts; }

bool OGL_PortHasContext(GPort port) {
  const GPortRecord* rec = ogl_PortRecord(port ? port : OSG_GetCurrentPort());
  return ContextOf(rec) != nullptr;
}

int OGL_NewPortContext(GPort port) {
  GPortRecord* rec = ogl_PortRecord(port);
  if (!rec || !rec->dc) return kErrBadHandle;
  ogl_EnsureProbed();
  PGL_PixelFormatDescriptor pfd{};
  pfd.size = 40;
  pfd.version = 1;
  pfd.flags = rec->ownsDC ? (PGL_PFD_DRAW_TO_BITMAP | PGL_PFD_SUPPORT_OPENGL)
                          : (PGL_PFD_DRAW_TO_WINDOW | PGL_PFD_SUPPORT_OPENGL |
                             PGL_PFD_DOUBLEBUFFER);
  pfd.pixelType = PGL_PFD_TYPE_RGBA;
  pfd.colorBits = 32;
  pfd.depthBits = 16;
  pfd.stencilBits = OSG_GetGLEnabled() ? 8 : 0;
  pfd.layerType = PGL_PFD_MAIN_PLANE;
  const int format = !rec->ownsDC && ogl_State().multisampleFormat != 0
                         ? ogl_State().multisampleFormat
                         : PGL_ChoosePixelFormat(rec->dc, &pfd);
  if (format != 0) PGL_DescribePixelFormat(rec->dc, format, &pfd);
  if (!rec->ownsDC && (pfd.flags & PGL_PFD_GENERIC_FORMAT) &&
      !(pfd.flags & PGL_PFD_GENERIC_ACCELERATED))
    ogl_Message("openglwin", __LINE__,
                u"Performance WARNING: Unbuffered OpenGL rendering in software: "
                u"pixelFormatIndex %d\r\n",
                format);
  ogl_Message("openglwin", __LINE__, u"Pixel Format: %d\r\n", format);
  if (format == 0 || !PGL_SetPixelFormat(rec->dc, format) || !TellPixels(rec)) return kErrNoGL;
  PGL_Context* ctx = PGL_CreateContext(rec->dc);
  if (!ctx) return kErrNoGL;
  rec->glContext = ctx;
  if (rec->dc == ogl_State().sharedDC) ogl_State().sharedDCLeft = false;
  g_contextMade = true;
  ++g_portContexts;
  if (OGL_SetPortContext(port) == kNoErr) {
    OGL_State& s = ogl_State();
    if (!rec->ownsDC && OSG_GetGLEnabled()) {
      if (!s.sharedContext) {
        s.sharedContext = PGL_CreateContext(rec->dc);
        s.sharedDC = rec->dc;
        s.sharedDCLeft = false;
      }
      // Sharing makes the context anew: a fast off-screen framebuffer made
      // as it was made current went with the old one.
      if (s.sharedContext && PGL_ShareLists(static_cast<PGL_Context*>(s.sharedContext), ctx))
        g_fastFramebuffers.erase(ctx);
    }
    if (PGL_GetCurrentContext() == ctx) OGL_InitContextState(0);
    // Nothing was drawn: the bitmap keeps its pixels.
    PGL_MakeCurrentUnchanged(nullptr, nullptr);
  }
  OGL_SetViewport(port);
  return kNoErr;
}

int OGL_NewBitmapPortContext(GPort port) {
  GPortRecord* rec = ogl_PortRecord(port);
  if (!rec || !rec->dc) return kErrBadHandle;
  ogl_EnsureProbed();  // before this context is current, not inside it
  PGL_PixelFormatDescriptor pfd{};
  pfd.size = 40;
  pfd.version = 1;
  pfd.flags = PGL_PFD_DRAW_TO_BITMAP | PGL_PFD_SUPPORT_OPENGL;
  pfd.pixelType = PGL_PFD_TYPE_COLORINDEX;  // the binding serves RGBA
  pfd.colorBits = 8;
  pfd.depthBits = 16;
  const int format = PGL_ChoosePixelFormat(rec->dc, &pfd);
  if (format == 0 || !PGL_SetPixelFormat(rec->dc, format) || !TellPixels(rec))
    return kErrBadHandle;
  PGL_Context* ctx = PGL_CreateContext(rec->dc);
  if (!ctx) return kErrNoGL;
  rec->glContext = ctx;
  ++g_portContexts;
  if (PGL_MakeCurrent(rec->dc, ctx)) {
    OGL_InitContextState(1);
    PGL_MakeCurrentUnchanged(nullptr, nullptr);  // nothing drawn: the bitmap keeps its pixels
  }
  OGL_SetViewport(port);
  return kNoErr;
}

int OGL_AttachWindowContext(uint32_t window) {
  // The window layer is above this one: its port comes through the lookup
  // it installs in the port module.
  GPort port = OSG_GetWindowPort(window);
  if (!port) return kErrBadHandle;
  if (OGL_PortHasContext(port)) return kNoErr;
  OSG_SetPort(port);
  const int status = OGL_NewPortContext(port);
  OSG_RestorePort(port);
  return status;  // failures are passed on: the caller then draws without OpenGL
}

void OGL_DisposePortContext(GPort port) {
  GPortRecord* rec = ogl_PortRecord(port);
  // A fast off-screen framebuffer left in the context is deleted there: its
  // renderbuffers would outlive the context in the share group. Nothing is
  // drawn, so the context need not reach its port (which may have no size a
  // framebuffer can take). Only when EGL refuses the context itself are the
  // names left to the group.
  if (rec && rec->glContext && g_fastFramebuffers.count(ContextOf(rec)) != 0) {
    if (PGL_MakeCurrentBare(ContextOf(rec)))
      DeleteFastFramebuffer();
    else
      g_fastFramebuffers.erase(ContextOf(rec));
  }
  PGL_MakeCurrent(nullptr, nullptr);
  if (!rec || !rec->glContext) return;
  PGL_DeleteContext(ContextOf(rec));
  rec->glContext = nullptr;
  if (rec->dc != ogl_State().sharedDC) PGL_ForgetDC(rec->dc);
  else ogl_State().sharedDCLeft = true;
  ogl_DeleteWaitingLists();  // nothing current: forgets what waited for a group now gone
}

void OGL_DisposeSharedContext() {
  OGL_State& s = ogl_State();
  PG_DC* dc = s.sharedDC;
  s.sharedDC = nullptr;
  PGL_MakeCurrent(nullptr, nullptr);
  PGL_DeleteContext(static_cast<PGL_Context*>(s.sharedContext));
  s.sharedContext = nullptr;
  ogl_DeleteWaitingLists();
  // Its device context is forgotten unless a port context still draws there.
  if (dc && s.sharedDCLeft) PGL_ForgetDC(dc);
  s.sharedDCLeft = false;
}

int OGL_SetPortContext(GPort port) {
  GPortRecord* rec = ogl_PortRecord(port);
  if (!rec || port != OSG_GetCurrentPort() || !rec->glContext) return kErrBadHandle;
  OSG_ClipRect(&kWideOpenRect);
  if (!TellPixels(rec) || !PGL_MakeCurrent(rec->dc, ContextOf(rec))) return kErrBadHandle;
  ogl_DeleteWaitingLists();
  if (!rec->ownsDC && ogl_State().fastOffscreenOn)
    OGL_StartFastOffscreen();
  else
    DeleteFastFramebuffer();  // left from fast off-screen frames since ended
  return kNoErr;
}

bool OGL_IsPortContextCurrent(GPort port) {
  const GPortRecord* rec = ogl_PortRecord(port);
  return rec && port == OSG_GetCurrentPort() && rec->glContext &&
         PGL_GetCurrentContext() == ContextOf(rec);
}

void OGL_ClearContext(GPort port) {
  if (port) PGL_MakeCurrent(nullptr, nullptr);
}

void OGL_ClearPresentedContext(GPort port) {
  if (port) PGL_MakeCurrentUnchanged(nullptr, nullptr);
}

void OGL_SetViewport(GPort port) {
  GPortRecord* rec = ogl_PortRecord(port);
  if (!rec || !rec->glContext) return;
  PGL_Context* before = PGL_GetCurrentContext();
  PG_DC* beforeDC = PGL_GetCurrentDC();
  const bool wasCurrent = before == ContextOf(rec);
  if (!wasCurrent && (!TellPixels(rec) || !PGL_MakeCurrent(rec->dc, ContextOf(rec)))) return;
  glViewport(0, 0, Width(rec->portRect), Height(rec->portRect));
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Whatever was current before is current again; nothing was drawn, so the
  // port's bitmap keeps its pixels.
  if (!wasCurrent) PGL_MakeCurrentUnchanged(beforeDC, before);
}

void OGL_SwapPortBuffers(GPort port) {
  GPortRecord* rec = ogl_PortRecord(port);
  if (!rec) return;
  // A bitmap port's picture is copied into its bits here, once.
  PGL_Finish();
  if (rec->ownsDC) return;
  OGL_State& s = ogl_State();
  if (s.fastOffscreenOn) {
    if (GPortRecord* target = ogl_PortRecord(s.fastOffscreenTarget))
      OGL_ReadPixelsToPort(&target->portRect, s.fastOffscreenTarget);
    OGL_EndFastOffscreen();
    return;
  }
  PGL_SwapBuffers(rec->dc);
}

void OGL_InitContextState(int logFlag) {
  if (logFlag == 0) {
    const GLenum names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS};
    const char16_t* formats[] = {u"GL_VENDOR: %hs\r\n", u"GL_RENDERER: %hs\r\n",
                                 u"GL_VERSION: %hs\r\n", u"GL_EXTENSIONS: %hs\r\n"};
    for (int i = 0; i < 4; ++i) {
      const char* text = reinterpret_cast<const char*>(glGetString(names[i]));
      ogl_Message("opengl", __LINE__, formats[i], text ? text : "");
    }
  }
  glClearColor(1, 1, 1, 1);
  glClearDepth(1);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  // The renderer switches multisampling on where it wants it.
  if (OGL_MultisampleAvailable() && !CurrentPortIsOffscreen() && OSG_GetCurrentPort())
    glDisable(GL_MULTISAMPLE);
  ogl_SetCapStyle(kOglCapNone);
  ogl_SetJoinStyle(kOglJoinMiter);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  ogl_ResetLightDirection();
  const GLfloat ambient[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  ogl_LineWidth(1);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
}

namespace {
// The 32-bit pixels of a port that has bits; null for any other.
const PG_Surface* PortPixels32(GPort port) {
  const GPortRecord* rec = ogl_PortRecord(port);
  if (!rec || !rec->bits) return nullptr;
  const PG_Surface* s = PG_DCSurface(rec->dc);
  return s && s->bitsPerPixel == 32 ? s : nullptr;
}
// Draws the pixels at the raster position, the first row at the top and the
// rows running down.
void DrawPixelsDown(const PG_Surface* s) {
  glPixelZoom(1, -1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s->rowBytes / 4);
  glDrawPixels(s->width, s->height, GL_BGRA, GL_UNSIGNED_BYTE, s->bits);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}
}  // namespace

void OGL_DrawPortPixels(const FloatBounds* area, GPort port) {
  const PG_Surface* s = PortPixels32(port);
  if (!area || !s) return;
  // Rows run top first in every port, and the frames of off-screen ports
  // stand as window frames do (world y up), so the first row goes at the
  // area's top and the rows run down.
  glRasterPos2f(area->minX + 0.001f, area->maxY - 0.001f);
  DrawPixelsDown(s);
}

void OGL_DrawPortPixelsAt(int32_t dx, GPort port, int32_t dy) {
  const GPortRecord* cur = ogl_PortRecord(OSG_GetCurrentPort());
  const PG_Surface* s = PortPixels32(port);
  if (!s || !cur) return;
  const bool smoothing = ogl_SmoothingOn();
  if (smoothing) {
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_BLEND);
  }
  FloatBounds world;
  MAP_RectToWorldBounds(&world, &cur->portRect);
  // As in OGL_DrawPortPixels: the same orientation for window and
  // off-screen frames. Moving by dy pixels down is +dy in the frame's y.
  glRasterPos2f(world.minX + 0.001f, world.maxY - 0.001f);
  glBitmap(0, 0, 0, 0, static_cast<GLfloat>(-dx), static_cast<GLfloat>(dy), nullptr);
  DrawPixelsDown(s);
  if (smoothing) ogl_EnableSmoothing();
}

int OGL_ReadPixelsToPort(const Rect* rect, GPort destination) {
  GPort current = OSG_GetCurrentPort();
  const GPortRecord* cur = ogl_PortRecord(current);
  const GPortRecord* dst = ogl_PortRecord(destination);
  if (!rect || !cur || !dst) return kErrBadHandle;
  const int32_t w = Width(*rect), h = Height(*rect);
  if (w <= 0 || h <= 0) return kNoErr;
  if (cur->ownsDC) {
    // The bitmap already holds the picture once OpenGL has finished.
    PGL_Finish();
    const Rect to = {0, 0, h, w};
    return OSG_CopyBits(rect, destination, current, &to, 0);
  }
  PG_Surface* s = PG_DCSurface(dst->dc);
  if (!s || !s->bits || s->bitsPerPixel != 32) return kErrBadHandle;
  const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (g_readBack.size() < need) {
    try {
      g_readBack.resize(need);
    } catch (const std::bad_alloc&) {
      return kErrMemory;
    }
  }
  PGL_Flush();
  if (ogl_State().fastOffscreenOn && OGL_FastOffscreenFramebuffer() != 0)
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  else
    PGL_ReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  PGL_ReadPixels(rect->left, cur->portRect.bottom - rect->bottom, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                 g_readBack.data());
  // Rows come bottom first; they are written top first, bounded by the
  // destination's size.
  const int32_t rows = std::min(h, s->height), cols = std::min(w, s->width);
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(s->bits + static_cast<size_t>(y) * s->rowBytes,
                g_readBack.data() + static_cast<size_t>(h - 1 - y) * w * 4,
                static_cast<size_t>(cols) * 4);
  return kNoErr;
}

bool OGL_CanUseFastOffscreen(GPort port) {
  if (port) {
    const GPortRecord* rec = ogl_PortRecord(port);
    if (!rec || !rec->ownsDC) return false;
  }
  if (!OSG_GetGLEnabled()) return false;
  ogl_EnsureProbed();
  return ogl_State().framebufferObjects;
}

void OGL_SetFastOffscreen(GPort target, bool on) {
  if (!OGL_CanUseFastOffscreen(target)) return;
  OGL_State& s = ogl_State();
  if (on) {
    s.fastOffscreenTarget = target;
    s.fastOffscreenOn = true;
    return;
  }
  if (!s.fastOffscreenOn) return;
  s.fastOffscreenTarget = nullptr;
  s.fastOffscreenOn = false;
  GPort current = OSG_GetCurrentPort();
  const GPortRecord* cur = ogl_PortRecord(current);
  if (!cur || cur->ownsDC || !cur->glContext) return;
  PGL_Context* before = PGL_GetCurrentContext();
  PG_DC* beforeDC = PGL_GetCurrentDC();
  const bool wasCurrent = before == ContextOf(cur);
  if (!wasCurrent && (!TellPixels(cur) || !PGL_MakeCurrent(cur->dc, ContextOf(cur)))) return;
  OGL_EndFastOffscreen();
  if (!wasCurrent) PGL_MakeCurrent(beforeDC, before);
}

void OGL_StartFastOffscreen() {
  OGL_State& s = ogl_State();
  if (!s.fastOffscreenOn) return;
  const GPortRecord* target = ogl_PortRecord(s.fastOffscreenTarget);
  const OGL_ExtensionProcs& p = s.procs;
  const PGL_Context* context = PGL_GetCurrentContext();
  // The one of an earlier frame in this context goes first: a frame that
  // falls back must not be drawn into it either.
  DeleteFastFramebuffer();
  if (!target || !s.framebufferObjects || !context) {
    s.fastOffscreenOn = false;
    return;
  }
  const int32_t w = Width(target->portRect), h = Height(target->portRect);
  if (w > s.maxRenderbufferSize || h > s.maxRenderbufferSize) {
    s.fastOffscreenOn = false;
    s.fastOffscreenTarget = nullptr;
    ogl_Message("openglwin", __LINE__,
                u"OGL_StartFastOffscreen, WARNING: Skip FBO usage since requested off-screen "
                u"size is bigger than the maximal FBO size(%d). Rendering is slow due to lack "
                u"of HW acceleration.\r\n",
                s.maxRenderbufferSize);
    return;
  }
  FastFramebuffer& fb = g_fastFramebuffers[context];
  p.genFramebuffers(1, &fb.framebuffer);
  GLuint buffers[2] = {0, 0};
  p.genRenderbuffers(2, buffers);
  fb.color = buffers[0];
  fb.depth = buffers[1];
  p.bindFramebuffer(GL_FRAMEBUFFER_EXT, fb.framebuffer);
  p.bindRenderbuffer(GL_RENDERBUFFER_EXT, fb.depth);
  if (s.packedDepthStencil) {
    p.renderbufferStorage(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, w, h);
    p.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                              fb.depth);
    p.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                              fb.depth);
  } else {
    p.renderbufferStorage(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, w, h);
    p.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                              fb.depth);
  }
  p.bindRenderbuffer(GL_RENDERBUFFER_EXT, fb.color);
  p.renderbufferStorage(GL_RENDERBUFFER_EXT, GL_RGBA, w, h);
  p.framebufferRenderbuffer(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                            fb.color);
  if (p.checkFramebufferStatus(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
    ogl_Message("openglwin", __LINE__,
                u"OGL_StartFastOffscreen, WARNING: Skip FBO usage - FBO status is invalid. "
                u"Rendering is slow due to lack of HW acceleration.\r\n");
    OGL_EndFastOffscreen();
  }
}

void OGL_EndFastOffscreen() {
  OGL_State& s = ogl_State();
  if (PGL_GetCurrentContext() && s.framebufferObjects) DeleteFastFramebuffer();
  s.fastOffscreenTarget = nullptr;
  s.fastOffscreenOn = false;
}

GLuint OGL_FastOffscreenFramebuffer() {
  auto it = g_fastFramebuffers.find(PGL_GetCurrentContext());
  return it == g_fastFramebuffers.end() ? 0 : it->second.framebuffer;
}
