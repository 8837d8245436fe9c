// oglextensions.cpp: the layer's state and messages, extension probing and
// the start-up probe of pixel formats.
#include <cstring>

#include "platform/opengl/pgl.h"
#include "qor_common/gdi/opengl/oglinternal.h"
#include "qor_common/osutils/osutils.h"

namespace {

// One state serves every context: the flags and function pointers found in the probe's own context
// are used later in the ports' contexts.
OGL_State g_state{};
OGL_MessageProc g_messageProc = nullptr;
// Set once the pixel-format probe has run (explicitly or on first use).
bool g_probed = false;

// The slot is written even when the lookup gives null. The result lets a chain of && stop at the
// first missing function.
template <typename T>
bool Fetch(T* slot, const char* name) {
  *slot = reinterpret_cast<T>(PGL_GetProcAddress(name));
  return *slot != nullptr;
}

}  // namespace

OGL_State& ogl_State() { return g_state; }

// OGL_NewPortContext and OGL_NewBitmapPortContext call this before making their context, since the
// probe makes its own context current for a while.
void ogl_EnsureProbed() {
  if (!g_probed) OGL_ProbePixelFormats();
}

OGL_MessageProc ogl_MessageProc() { return g_messageProc; }
const OGL_State* OGL_GetState() { return &g_state; }
void OGL_SetMaxRenderbufferSize(int32_t size) {
  ogl_EnsureProbed();  // a later first probe would overwrite the injected size
  g_state.maxRenderbufferSize = size;
}

// The caller gets the former procedure back, so it can be put in place again later.
OGL_MessageProc OGL_SetMessageProc(OGL_MessageProc proc) {
  OGL_MessageProc previous = g_messageProc;
  g_messageProc = proc;
  return previous;
}

// A handle too small to hold a record is refused, as is a null port. The pointer reaches into the
// handle's own data, so writes through it, such as setting glContext, change the port itself.
GPortRecord* ogl_PortRecord(GPort port) {
  if (!port || SL_GetHandleSize(port) < static_cast<int32_t>(sizeof(GPortRecord))) return nullptr;
  return static_cast<GPortRecord*>(SL_HandleData(port));
}

// Matches whole words only, since one extension's name can begin another's. Looking for "GL_EXT_a"
// in "GL_EXT_ab GL_EXT_a", the first hit is followed by 'b' and passed over; the second ends the
// list and counts. p[-1] is read only when p is past the start of the list.
bool OGL_ExtensionListHas(const char* list, const char* name) {
  if (!list || !name || !*name) return false;
  const size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
    const bool startsWord = p == list || p[-1] == ' ';
    const bool endsWord = p[n] == ' ' || p[n] == '\0';
    if (startsWord && endsWord) return true;
  }
  return false;
}

// The extension string belongs to a current context, so without one the answer is false for every
// name.
bool OGL_HasExtension(const char* name) {
  if (!PGL_GetCurrentContext()) return false;
  return OGL_ExtensionListHas(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

bool OGL_ProbeExtensions() {
  OGL_State& s = g_state;
  // Everything is cleared first, so a repeated probe keeps no flag or pointer from an earlier one.
  // With no context current, all four flags stay false.
  s.framebufferObjects = s.framebufferBlit = s.packedDepthStencil = s.vertexBuffers = false;
  s.procs = OGL_ExtensionProcs{};
  OGL_ExtensionProcs& p = s.procs;
  if (OGL_HasExtension("GL_EXT_framebuffer_object")) {
    // Fetched in this order, stopping at the first one missing.
    s.framebufferObjects =
        Fetch(&p.isRenderbuffer, "glIsRenderbufferEXT") &&
        Fetch(&p.bindRenderbuffer, "glBindRenderbufferEXT") &&
        Fetch(&p.deleteRenderbuffers, "glDeleteRenderbuffersEXT") &&
        Fetch(&p.genRenderbuffers, "glGenRenderbuffersEXT") &&
        Fetch(&p.renderbufferStorage, "glRenderbufferStorageEXT") &&
        Fetch(&p.getRenderbufferParameteriv, "glGetRenderbufferParameterivEXT") &&
        Fetch(&p.isFramebuffer, "glIsFramebufferEXT") &&
        Fetch(&p.bindFramebuffer, "glBindFramebufferEXT") &&
        Fetch(&p.deleteFramebuffers, "glDeleteFramebuffersEXT") &&
        Fetch(&p.genFramebuffers, "glGenFramebuffersEXT") &&
        Fetch(&p.checkFramebufferStatus, "glCheckFramebufferStatusEXT") &&
        Fetch(&p.framebufferTexture1D, "glFramebufferTexture1DEXT") &&
        Fetch(&p.framebufferTexture2D, "glFramebufferTexture2DEXT") &&
        Fetch(&p.framebufferTexture3D, "glFramebufferTexture3DEXT") &&
        Fetch(&p.framebufferRenderbuffer, "glFramebufferRenderbufferEXT") &&
        Fetch(&p.getFramebufferAttachmentParameteriv,
              "glGetFramebufferAttachmentParameterivEXT") &&
        Fetch(&p.generateMipmap, "glGenerateMipmapEXT");
    // Read whenever the extension is listed, even if a function was missing.
    // OGL_StartFastOffscreen holds the target port's width and height against it. Without the
    // extension the earlier size stays.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maxSize);
    s.maxRenderbufferSize = maxSize;
  }
  s.framebufferBlit = OGL_HasExtension("GL_EXT_framebuffer_blit") &&
                      Fetch(&p.blitFramebuffer, "glBlitFramebufferEXT");
  // This extension adds formats but no functions, so its name is enough. It decides whether
  // OGL_StartFastOffscreen attaches one buffer as both depth and stencil, or depth alone.
  s.packedDepthStencil = OGL_HasExtension("GL_EXT_packed_depth_stencil");
  if (OGL_HasExtension("GL_ARB_vertex_buffer_object")) {
    // All seven are fetched; every one must be there.
    const bool all[] = {Fetch(&p.bindBuffer, "glBindBufferARB"),
                        Fetch(&p.deleteBuffers, "glDeleteBuffersARB"),
                        Fetch(&p.genBuffers, "glGenBuffersARB"),
                        Fetch(&p.bufferData, "glBufferDataARB"),
                        Fetch(&p.bufferSubData, "glBufferSubDataARB"),
                        Fetch(&p.mapBuffer, "glMapBufferARB"),
                        Fetch(&p.unmapBuffer, "glUnmapBufferARB")};
    s.vertexBuffers = true;
    // The array has already run all seven fetches; this only combines their results, so one
    // missing function clears the flag.
    for (bool found : all) s.vertexBuffers = s.vertexBuffers && found;
  }
  return s.framebufferObjects && s.framebufferBlit && s.packedDepthStencil && s.vertexBuffers;
}

bool OGL_BufferObjectsLoaded() {
  ogl_EnsureProbed();
  return g_state.vertexBuffers;
}

bool OGL_HasMultisampleExtension(PG_DC* dc) {
  const char* list = nullptr;
  auto getString = reinterpret_cast<PGL_GetExtensionsStringARBProc>(
      PGL_GetProcAddress("wglGetExtensionsStringARB"));
  // The window-system list is asked for first because it takes the device context; the OpenGL list
  // stands in only when that gives nothing and a context is current.
  if (getString) list = getString(dc);
  if (!list && PGL_GetCurrentContext())
    list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return OGL_ExtensionListHas(list, "WGL_ARB_multisample");
}

bool OGL_FindMultisampleFormat(PG_DC* dc, int32_t* format) {
  if (!format || !OGL_HasMultisampleExtension(dc)) return false;
  auto choose = reinterpret_cast<PGL_ChoosePixelFormatARBProc>(
      PGL_GetProcAddress("wglChoosePixelFormatARB"));
  if (!choose) return false;
  // The highest sample count is tried first and the first match wins. If the device offers at most
  // 4, the requests for 8 and 6 find nothing and the one for 4 sets the format.
  for (int samples : {8, 6, 4, 2}) {
    const int attributes[] = {PGL_DRAW_TO_WINDOW_ARB, 1,
                              PGL_SUPPORT_OPENGL_ARB, 1,
                              PGL_DOUBLE_BUFFER_ARB, 1,
                              PGL_PIXEL_TYPE_ARB, PGL_TYPE_RGBA_ARB,
                              PGL_ACCELERATION_ARB, PGL_FULL_ACCELERATION_ARB,
                              PGL_COLOR_BITS_ARB, OS_GetScreenDepth(),
                              PGL_DEPTH_BITS_ARB, 16,
                              PGL_STENCIL_BITS_ARB, 8,
                              PGL_SAMPLE_BUFFERS_ARB, 1,
                              PGL_SAMPLES_ARB, samples,
                              0, 0};
    // A leading zero ends the list, so no float attributes are asked for.
    const float noFloats[] = {0, 0};
    int found = 0;
    unsigned count = 0;
    // The call can succeed with no matching format, so the count is checked as well. *format is
    // written only here and keeps the caller's value on failure.
    if (choose(dc, attributes, noFloats, 1, &found, &count) && count >= 1) {
      *format = found;
      return true;
    }
  }
  return false;
}

int OGL_ProbePixelFormats() {
  // Set before any step that can fail, so ogl_EnsureProbed does not try a failed probe again. A
  // direct call still runs the whole probe anew.
  g_probed = true;
  // Zero means no multisample format: OGL_MultisampleAvailable then answers false and
  // OGL_NewPortContext chooses an ordinary format.
  g_state.multisampleFormat = 0;
  // Run on first use, the probe may find a caller's context current: it
  // gets it back afterwards.
  PGL_Context* before = PGL_GetCurrentContext();
  PG_DC* beforeDC = PGL_GetCurrentDC();
  // The binding needs no window for this: a device-context key of the probe's
  // own with a one-pixel framebuffer stands in for the hidden window.
  static char probeKey;
  // Only the address matters: being static, it is unique and stays valid for the whole process.
  // Nothing here reads it as a device context.
  PG_DC* dc = reinterpret_cast<PG_DC*>(&probeKey);
  PGL_PixelFormatDescriptor request{};
  request.size = 40;
  request.version = 1;
  request.flags = PGL_PFD_DRAW_TO_WINDOW | PGL_PFD_SUPPORT_OPENGL | PGL_PFD_DOUBLEBUFFER;
  request.pixelType = PGL_PFD_TYPE_RGBA;
  request.colorBits = 32;
  request.depthBits = 16;
  request.stencilBits = 8;
  const PGL_Pixels size = {nullptr, 1, 1, 0, 32, nullptr, 0};
  const int format = PGL_ChoosePixelFormat(dc, &request);
  // The pixel format must be set before a context can be made on the device context.
  if (format != 0 && PGL_SetPixelFormat(dc, format) && PGL_SetDCPixels(dc, &size)) {
    PGL_Context* ctx = PGL_CreateContext(dc);
    if (ctx && PGL_MakeCurrent(dc, ctx)) {
      int32_t found = 0;
      if (OGL_FindMultisampleFormat(dc, &found)) g_state.multisampleFormat = found;
      // The result is not needed, as each flag is kept in the state and used by itself.
      OGL_ProbeExtensions();
      PGL_MakeCurrent(nullptr, nullptr);
    }
    PGL_DeleteContext(ctx);
  }
  PGL_ForgetDC(dc);
  if (before) PGL_MakeCurrent(beforeDC, before);
  // Zero comes back even when no context could be made; what was found is read from the state.
  return 0;
}

bool OGL_CompositionEnabled() { return true; }
