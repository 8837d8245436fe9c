// pglcontext.cpp: contexts, the port framebuffer, procedure lookup and the
// ways pixels leave OpenGL (swap, flush of bitmap formats, read-back).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/qorassert.h"
#include "platform/opengl/pglinternal.h"

namespace {

// The context last made current through this port and the device context it draws for. The second
// may be null while the first is set, as PGL_MakeCurrentBare leaves them, so PGL_SwapBuffers tests
// both. A change of current context that is meant to last has to update the pair.
PGL_Context* g_current = nullptr;
PG_DC* g_currentDC = nullptr;
int64_t g_picturesCopied = 0;

// Live share groups and how many contexts each has: a group's display
// lists exist exactly as long as one of its contexts does. Numbers are
// never given twice, so a number kept beside a list id stays a safe test
// of whether that id still means the list it named.
std::unordered_map<uint32_t, int32_t> g_groupContexts;
// Raised before use, so the first group is 1 and 0 can stand for no group, which
// PGL_ShareGroupAlive relies on.
uint32_t g_lastGroup = 0;

// A group not yet in the map starts from a count of 0. A context that already has a group must go
// through LeaveGroup first, or the old group's count stays one too high.
void JoinGroup(PGL_Context* ctx, uint32_t group) {
  ctx->shareGroup = group;
  ++g_groupContexts[group];
}

// With two contexts in a group, the first to leave takes the count from 2 to 1 and the second
// erases the entry; from then on PGL_ShareGroupAlive answers false for that number.
void LeaveGroup(PGL_Context* ctx) {
  auto it = g_groupContexts.find(ctx->shareGroup);
  QOR_ASSERT(it != g_groupContexts.end() && it->second > 0);
  if (it != g_groupContexts.end() && --it->second <= 0) g_groupContexts.erase(it);
  ctx->shareGroup = 0;
}

// Format numbers count from 1: number 1 is element 0 of the table. A device context without a
// format holds 0, which gives null here, as does a number past the end.
const PGL_Format* FormatOf(int format) {
  const auto& formats = pgl_Formats();
  if (format < 1 || format > static_cast<int>(formats.size())) return nullptr;
  return &formats[static_cast<size_t>(format) - 1];
}

// A number FormatOf does not know counts as neither a bitmap nor a double-buffered format, so
// callers need no range check of their own.
bool IsBitmapFormat(int format) {
  const PGL_Format* f = FormatOf(format);
  return f && (f->desc.flags & PGL_PFD_DRAW_TO_BITMAP) && !(f->desc.flags & PGL_PFD_DOUBLEBUFFER);
}

bool IsDoubleBuffered(int format) {
  const PGL_Format* f = FormatOf(format);
  return f && (f->desc.flags & PGL_PFD_DOUBLEBUFFER);
}

int Samples(const PGL_Context* ctx) {
  const PGL_Format* f = FormatOf(ctx->format);
  return f ? f->desc.samples : 0;
}

// EGL fixes object sharing when a context is created, which is why PGL_ShareLists has to make a
// new one. The compatibility profile keeps display lists and fixed-function drawing, which a core
// profile lacks.
EGLContext MakeEglContext(int format, EGLContext share) {
  const PGL_Format* f = FormatOf(format);
  if (!f) return EGL_NO_CONTEXT;
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  return eglCreateContext(pgl_Display(), f->config, share, attributes);
}

// GL state that the pixel moves below change and put back.
struct SavedReadState {
  // These are GL's own defaults, so a query that fails and writes nothing still leaves a valid
  // value to put back.
  GLint readFbo = 0, drawFbo = 0, packBuffer = 0, alignment = 4, rowLength = 0, skipRows = 0,
        skipPixels = 0;
  GLboolean scissor = GL_FALSE;
  // Saves the caller's state and then sets a neutral one for tight rows in client memory. The same
  // context must be current here and in the destructor.
  SavedReadState() {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    // With a pack buffer bound, glReadPixels would take its pointer as an offset into that buffer
    // instead of an address.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // The scissor box also clips glBlitFramebuffer, so one left on by the caller would cut the
    // resolved or swapped picture.
    glDisable(GL_SCISSOR_TEST);
  }
  // The read and draw buffer choices are not put back here: they belong to each framebuffer
  // object, so the code that changes them restores them itself.
  ~SavedReadState() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    if (scissor) glEnable(GL_SCISSOR_TEST);
  }
};

void DeleteFramebuffer(PGL_Context* ctx) {
  // Only called with ctx current.
  if (ctx->fbo) glDeleteFramebuffers(1, &ctx->fbo);
  if (ctx->resolveFbo) glDeleteFramebuffers(1, &ctx->resolveFbo);
  GLuint buffers[] = {ctx->backBuffer, ctx->frontBuffer, ctx->depthBuffer, ctx->resolveBuffer};
  for (GLuint b : buffers)
    if (b) glDeleteRenderbuffers(1, &b);
  // Clearing the names makes a second call harmless, and an fbo of 0 makes the next MakeCurrent
  // build a new port framebuffer.
  ctx->fbo = ctx->resolveFbo = 0;
  ctx->backBuffer = ctx->frontBuffer = ctx->depthBuffer = ctx->resolveBuffer = 0;
  ctx->fboDC = nullptr;
  ctx->fboWidth = ctx->fboHeight = 0;
}

// Leaves the new renderbuffer bound, so BuildFramebuffer saves the caller's binding and restores
// it afterwards. A sample count of 0 gives plain storage.
GLuint NewRenderbuffer(int samples, GLenum internalFormat, int32_t w, int32_t h) {
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, w, h);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, w, h);
  return rb;
}

// Builds the port framebuffer of ctx (current) for dc at its size.
bool BuildFramebuffer(PGL_Context* ctx, const PGL_DCInfo* info) {
  // The old framebuffer goes first. If the size check below then fails, ctx has none at all, and
  // SettleBitmap finds nothing to copy.
  DeleteFramebuffer(ctx);
  const PGL_Format* f = FormatOf(ctx->format);
  const int32_t w = info->pixels.width, h = info->pixels.height;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  if (!f || w <= 0 || h <= 0 || w > maxSize || h > maxSize) return false;
  const int samples = f->desc.samples;
  GLint savedRb = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &savedRb);
  glGenFramebuffers(1, &ctx->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, ctx->fbo);
  // Attachment 0 is the back buffer, or the only colour buffer of a single-buffered format;
  // attachment 1 is the front buffer and exists only with double buffering. MapColourBuffer
  // depends on this layout.
  ctx->backBuffer = NewRenderbuffer(samples, GL_RGBA8, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ctx->backBuffer);
  if (f->desc.flags & PGL_PFD_DOUBLEBUFFER) {
    ctx->frontBuffer = NewRenderbuffer(samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER,
                              ctx->frontBuffer);
  }
  // A format with stencil gets the packed 24/8 buffer whatever its depth bits are. Without
  // stencil, 16 depth bits or fewer give a 16-bit buffer and anything more gives 24 bits.
  if (f->desc.stencilBits > 0) {
    ctx->depthBuffer = NewRenderbuffer(samples, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              ctx->depthBuffer);
  } else if (f->desc.depthBits > 0) {
    ctx->depthBuffer = NewRenderbuffer(
        samples, f->desc.depthBits <= 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              ctx->depthBuffer);
  }
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // glReadPixels cannot read a multisampled framebuffer, so such formats get a second,
  // single-sampled colour buffer for BindForReading to resolve into.
  if (complete && samples > 0) {
    glGenFramebuffers(1, &ctx->resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->resolveFbo);
    ctx->resolveBuffer = NewRenderbuffer(0, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              ctx->resolveBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->fbo);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(savedRb));
  if (!complete) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DeleteFramebuffer(ctx);
    return false;
  }
  // MakeCurrent compares these three with the device context to decide on a rebuild, so they are
  // set only once the framebuffer is complete.
  ctx->fboDC = info->dc;
  ctx->fboWidth = w;
  ctx->fboHeight = h;
  return true;
}

// Makes the read framebuffer one whose read buffer holds attachment's
// pixels single-sampled: the port framebuffer itself, or its resolve copy.
// Call with a SavedReadState alive.
void BindForReading(PGL_Context* ctx, GLenum attachment) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx->fbo);
  GLint savedRead = 0;
  glGetIntegerv(GL_READ_BUFFER, &savedRead);
  glReadBuffer(attachment);
  if (Samples(ctx) > 0 && ctx->resolveFbo) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx->resolveFbo);
    // A blit from a multisampled to a single-sampled framebuffer resolves the samples; the two
    // rectangles must have the same size for that.
    glBlitFramebuffer(0, 0, ctx->fboWidth, ctx->fboHeight, 0, 0, ctx->fboWidth, ctx->fboHeight,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // This has to come before the next bind, because glReadBuffer changes the framebuffer bound
    // for reading at that moment.
    glReadBuffer(static_cast<GLenum>(savedRead));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx->resolveFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return;
  }
  // The port framebuffer's own read buffer is put back by the caller through
  // RestoreReadBuffer.
}

// Leaves the port framebuffer bound for reading, so the caller's own binding has to be put back
// after this call, not before it.
void RestoreReadBuffer(PGL_Context* ctx, GLint saved) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx->fbo);
  glReadBuffer(static_cast<GLenum>(saved));
}

// Copies one colour buffer of the port framebuffer into dc's pixels.
void CopyToPixels(PGL_Context* ctx, GLenum attachment) {
  // Looks up the device context the framebuffer was built for, not g_currentDC. If it has been
  // forgotten, or has a size but no bits, nothing is copied or counted.
  PGL_DCInfo* info = pgl_FindDC(ctx->fboDC, false);
  if (!info || !info->pixels.bits || !ctx->fbo) return;
  // Not cleared first: glReadPixels writes every byte.
  const std::unique_ptr<uint8_t[]> rows(
      new (std::nothrow) uint8_t[static_cast<size_t>(ctx->fboWidth) * ctx->fboHeight * 4]);
  if (!rows) return;
  {
    // The inner block ends the saved state before pgl_StorePixels runs, since that step works on
    // plain memory and needs no GL.
    SavedReadState saved;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx->fbo);
    GLint savedRead = 0;
    glGetIntegerv(GL_READ_BUFFER, &savedRead);
    BindForReading(ctx, attachment);
    // pgl_StorePixels expects exactly this layout: four bytes per pixel, blue first, bottom row
    // first, no padding. A 640 by 480 picture takes 1,228,800 bytes.
    glReadPixels(0, 0, ctx->fboWidth, ctx->fboHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.get());
    RestoreReadBuffer(ctx, savedRead);
  }
  pgl_StorePixels(rows.get(), ctx->fboWidth, ctx->fboHeight, &info->pixels);
  ++g_picturesCopied;
}

// What a context leaves in its device context's pixels when it stops
// drawing: the picture of a bitmap format.
void SettleBitmap(PGL_Context* ctx) {
  // Window formats are left out: their pixels change at a swap, or at a flush while drawing goes
  // to the front buffer.
  if (ctx && ctx->fbo && IsBitmapFormat(ctx->format)) {
    glFinish();
    CopyToPixels(ctx, GL_COLOR_ATTACHMENT0);
  }
}

// Leaves the current context; settle false when its picture is already in
// its pixels (PGL_MakeCurrentUnchanged).
void Release(bool settle = true) {
  // The copy must come before eglMakeCurrent below, because reading the picture needs its context
  // still current.
  if (g_current && settle) SettleBitmap(g_current);
  if (pgl_Display() != EGL_NO_DISPLAY)
    eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  g_current = nullptr;
  g_currentDC = nullptr;
}

// A framebuffer object has attachments rather than GL_BACK and GL_FRONT, so the window names are
// translated. With a single buffer, front and back both become attachment 0. Other modes, such as
// GL_NONE or an attachment name, pass through unchanged.
GLenum MapColourBuffer(PGL_Context* ctx, GLenum mode) {
  const bool twoBuffers = IsDoubleBuffered(ctx->format);
  switch (mode) {
    case GL_BACK:
    case GL_BACK_LEFT:
    case GL_LEFT:
      return GL_COLOR_ATTACHMENT0;
    case GL_FRONT:
    case GL_FRONT_LEFT:
      return twoBuffers ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0;
    default:
      return mode;
  }
}

bool PortFramebufferBound(GLenum bindingQuery) {
  // Without the fbo test, a binding of 0 would equal a missing port framebuffer, whose name is
  // also 0.
  if (!g_current || !g_current->fbo) return false;
  GLint bound = 0;
  glGetIntegerv(bindingQuery, &bound);
  return static_cast<GLuint>(bound) == g_current->fbo;
}

// Framebuffer 0 stands for the port framebuffer of the current context.
void APIENTRY BindFramebufferMapped(GLenum target, GLuint framebuffer) {
  // A context current without a port framebuffer, as can happen after PGL_MakeCurrentBare, has an
  // fbo of 0, so the name then stays 0.
  if (framebuffer == 0 && g_current) framebuffer = g_current->fbo;
  glBindFramebuffer(target, framebuffer);
}

}  // namespace

// Needs a pixel format already set on dc. The context starts in a share group of its own and
// without a framebuffer; the first PGL_MakeCurrent builds that, as only then is the size needed.
PGL_Context* PGL_CreateContext(PG_DC* dc) {
  PGL_DCInfo* info = pgl_FindDC(dc, false);
  if (!info || info->format == 0) return nullptr;
  EGLContext egl = MakeEglContext(info->format, EGL_NO_CONTEXT);
  if (egl == EGL_NO_CONTEXT) return nullptr;
  auto* ctx = new PGL_Context{};
  ctx->egl = egl;
  ctx->format = info->format;
  JoinGroup(ctx, ++g_lastGroup);
  return ctx;
}

bool PGL_DeleteContext(PGL_Context* context) {
  if (!context) return false;
  if (g_current == context) Release();
  // The port framebuffer's renderbuffers belong to the share group, which
  // may outlive the context: they are deleted in it, with whatever was
  // current put back after (nothing of its picture leaves it meanwhile).
  // Framebuffer objects are the context's own and go with it anyway.
  if (context->backBuffer || context->frontBuffer || context->depthBuffer || context->resolveBuffer) {
    // Calls EGL directly instead of MakeCurrent, so g_current keeps its value and the line below
    // can return to it.
    if (eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl)) DeleteFramebuffer(context);
    eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, g_current ? g_current->egl : EGL_NO_CONTEXT);
  }
  eglDestroyContext(pgl_Display(), context->egl);
  LeaveGroup(context);
  delete context;
  return true;
}

namespace {

// PGL_MakeCurrent; settle false leaves the context current until now
// without copying its picture into its pixels.
bool MakeCurrent(PG_DC* dc, PGL_Context* context, bool settle) {
  if (!context) {
    Release(settle);
    return true;
  }
  PGL_DCInfo* info = pgl_FindDC(dc, false);
  // A context fits only device contexts with its own format number. On a mismatch the context
  // current until now is released too, so a failed call leaves none current.
  if (!info || info->format != context->format || info->pixels.width <= 0) {
    Release(settle);
    return false;
  }
  // Making the same pair current again copies nothing. Otherwise the old picture must be read out
  // before the switch below.
  if (settle && g_current && (g_current != context || g_currentDC != dc)) SettleBitmap(g_current);
  if (!eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl)) {
    g_current = nullptr;
    g_currentDC = nullptr;
    eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return false;
  }
  g_current = context;
  g_currentDC = dc;
  // A new size set through PGL_SetDCPixels takes effect here, at the next make-current; the
  // contents of the old framebuffer are lost in the rebuild.
  const bool fresh = context->fboDC != dc || context->fboWidth != info->pixels.width ||
                     context->fboHeight != info->pixels.height || !context->fbo;
  if (fresh) {
    GLint drawFbo = 0;
    // Read before the rebuild, because deleting a bound framebuffer resets its binding to 0 and
    // the caller's own binding could no longer be told from the port's.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    const bool portWasBound = context->fbo && static_cast<GLuint>(drawFbo) == context->fbo;
    if (!BuildFramebuffer(context, info)) {
      // BuildFramebuffer has left no framebuffer behind, so this release settles nothing.
      Release();
      return false;
    }
    // A framebuffer of the caller's own stays bound; otherwise the new port
    // framebuffer (bound by BuildFramebuffer) is the one drawn into.
    if (drawFbo != 0 && !portWasBound) {
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    } else {
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      // Must agree with the draw buffer just chosen, or the next flush would copy the front buffer
      // for no reason.
      context->drawingFront = false;
    }
  }
  // GL takes a context's first viewport from its surface, and there is none here. Later size
  // changes leave the viewport to the caller.
  if (!context->everCurrent) {
    context->everCurrent = true;
    glViewport(0, 0, info->pixels.width, info->pixels.height);
  }
  return true;
}

}  // namespace

bool PGL_MakeCurrent(PG_DC* dc, PGL_Context* context) { return MakeCurrent(dc, context, true); }

// Makes a context current without a device context, for work on its objects rather than drawing.
// No framebuffer is built or resized, and PGL_SwapBuffers refuses until PGL_MakeCurrent is called.
bool PGL_MakeCurrentBare(PGL_Context* context) {
  if (!context) return false;
  if (g_current && g_current != context) SettleBitmap(g_current);
  g_current = nullptr;
  g_currentDC = nullptr;
  if (!eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl)) {
    eglMakeCurrent(pgl_Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return false;
  }
  g_current = context;
  return true;
}

bool PGL_MakeCurrentUnchanged(PG_DC* dc, PGL_Context* context) {
  return MakeCurrent(dc, context, false);
}

PGL_Context* PGL_GetCurrentContext() { return g_current; }

uint32_t PGL_ShareGroup(const PGL_Context* context) { return context ? context->shareGroup : 0; }

bool PGL_ShareGroupAlive(uint32_t group) {
  return group != 0 && g_groupContexts.count(group) != 0;
}
PG_DC* PGL_GetCurrentDC() { return g_currentDC; }

bool PGL_ShareLists(PGL_Context* first, PGL_Context* second) {
  if (!first || !second || first == second) return false;
  PG_DC* dcAgain = g_current == second ? g_currentDC : nullptr;
  PGL_Context* otherCurrent = g_current != second ? g_current : nullptr;
  PG_DC* otherDC = otherCurrent ? g_currentDC : nullptr;
  // The replacement is made before anything is torn down, so a failure here leaves both contexts
  // as they were.
  EGLContext remade = MakeEglContext(second->format, first->egl);
  if (remade == EGL_NO_CONTEXT) return false;
  // Settles the current picture and clears the globals, which is why the device contexts to return
  // to were noted above. The old EGL context of second must not be current through this port when
  // it is destroyed.
  if (g_current) Release();
  eglDestroyContext(pgl_Display(), second->egl);
  second->egl = remade;
  LeaveGroup(second);
  JoinGroup(second, first->shareGroup);
  // The old framebuffer names went with the old context.
  second->fbo = second->resolveFbo = 0;
  second->backBuffer = second->frontBuffer = second->depthBuffer = second->resolveBuffer = 0;
  second->fboDC = nullptr;
  second->fboWidth = second->fboHeight = 0;
  // The new EGL context starts from default state, so the first make-current has to set the
  // viewport again. Lists and other state second had before this call are not carried over.
  second->everCurrent = false;
  second->drawingFront = false;
  if (dcAgain) return PGL_MakeCurrent(dcAgain, second);
  if (otherCurrent) PGL_MakeCurrent(otherDC, otherCurrent);
  return true;
}

void* PGL_GetProcAddress(const char* name) {
  if (!name || pgl_Display() == EGL_NO_DISPLAY) return nullptr;
  if (!std::strcmp(name, "wglGetExtensionsStringARB"))
    return reinterpret_cast<void*>(&PGL_GetExtensionsStringARB);
  if (!std::strcmp(name, "wglChoosePixelFormatARB"))
    return reinterpret_cast<void*>(&PGL_ChoosePixelFormatARB);
  // A caller that binds framebuffer 0 means the window, so it gets the mapped version, which binds
  // the port framebuffer instead.
  if (!std::strcmp(name, "glBindFramebufferEXT") || !std::strcmp(name, "glBindFramebuffer"))
    return reinterpret_cast<void*>(&BindFramebufferMapped);
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

bool PGL_SwapBuffers(PG_DC* dc) {
  if (!dc || !g_current || g_currentDC != dc || !g_current->fbo) return false;
  glFinish();
  // The pixels of the device context are what the swap shows; the blit after it only keeps the
  // front buffer in step for later reads or drawing there.
  CopyToPixels(g_current, GL_COLOR_ATTACHMENT0);
  if (g_current->frontBuffer) {
    SavedReadState saved;
    glBindFramebuffer(GL_FRAMEBUFFER, g_current->fbo);
    GLint savedRead = 0, savedDraw = 0;
    // Queried after the bind, because both choices are stored in the framebuffer object; they are
    // restored below before saved puts the old bindings back.
    glGetIntegerv(GL_READ_BUFFER, &savedRead);
    glGetIntegerv(GL_DRAW_BUFFER, &savedDraw);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT1);
    glBlitFramebuffer(0, 0, g_current->fboWidth, g_current->fboHeight, 0, 0,
                      g_current->fboWidth, g_current->fboHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glReadBuffer(static_cast<GLenum>(savedRead));
    glDrawBuffer(static_cast<GLenum>(savedDraw));
  }
  return true;
}

static void SettleAfterFlush() {
  if (!g_current || !g_current->fbo) return;
  if (IsBitmapFormat(g_current->format))
    CopyToPixels(g_current, GL_COLOR_ATTACHMENT0);
  else if (g_current->drawingFront)
    CopyToPixels(g_current, GL_COLOR_ATTACHMENT1);  // front-buffer drawing shows at once
}

// For a bitmap format each call reads back the whole picture, so frequent flushes are costly;
// PGL_PicturesCopied counts these copies.
void PGL_Flush() {
  if (!g_current) return;
  glFlush();
  SettleAfterFlush();
}

int64_t PGL_PicturesCopied() { return g_picturesCopied; }

void PGL_Finish() {
  if (!g_current) return;
  glFinish();
  SettleAfterFlush();
}

void PGL_DrawBuffer(uint32_t mode) {
  if (!g_current) return;
  if (PortFramebufferBound(GL_DRAW_FRAMEBUFFER_BINDING)) {
    // Tracks whether SettleAfterFlush must copy the front buffer. It changes only while the port
    // framebuffer is bound, since a caller's own framebuffer is not shown.
    g_current->drawingFront = (mode == GL_FRONT || mode == GL_FRONT_LEFT) &&
                              IsDoubleBuffered(g_current->format);
    glDrawBuffer(MapColourBuffer(g_current, mode));
  } else {
    glDrawBuffer(mode);
  }
}

void PGL_ReadBuffer(uint32_t mode) {
  if (!g_current) return;
  glReadBuffer(PortFramebufferBound(GL_READ_FRAMEBUFFER_BINDING) ? MapColourBuffer(g_current, mode)
                                                                  : mode);
}

void PGL_ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                    uint32_t type, void* data) {
  if (!g_current || !data || width <= 0 || height <= 0) return;
  // No SavedReadState here: it would reset the caller's pack settings, which must apply to this
  // read. Only the bindings, the read buffer and the scissor test are saved by hand.
  if (Samples(g_current) > 0 && PortFramebufferBound(GL_READ_FRAMEBUFFER_BINDING)) {
    GLint readBuffer = 0, readFbo = 0, drawFbo = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    BindForReading(g_current, static_cast<GLenum>(readBuffer));
    glReadPixels(x, y, width, height, format, type, data);
    RestoreReadBuffer(g_current, readBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    return;
  }
  glReadPixels(x, y, width, height, format, type, data);
}

void PGL_ForgetDC(PG_DC* dc) {
  if (!dc) return;
  // Release comes before the drop because it may still copy a bitmap picture into dc's pixels, so
  // their memory must be valid during this call.
  if (g_currentDC == dc) Release();
  pgl_DropDC(dc);
}
