// ogl.h: OpenGL contexts on drawing ports, extension probing, the default
// state of a new context, pixels between OpenGL frames and off-screen ports,
// and fast off-screen rendering (window-port frames rendered into a
// framebuffer object and copied into an off-screen target).
//
// A port's context lives in its record's glContext field (a PGL_Context of
// platform/opengl). Window ports get a double-buffered (and, when the probe
// found one, multisampled) pixel format; off-screen ports, which own their
// device context, a bitmap pixel format whose picture lands in the port's
// bitmap at glFinish. Constructors leave no context current; a context is
// current only between OGL_SetPortContext and OGL_ClearContext.
//
// Messages of this layer are platform traces (log type 16, never written to
// a log file); they also go to the message hook (OGL_SetMessageProc) so that
// diagnostics and tests can see them.
// Threads: the user-interface thread only.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "qor_common/gdi/port/gport.h"
#include "base/qortypes.h"

// The extension entry points loaded by OGL_ProbeExtensions (null when
// missing).
struct OGL_ExtensionProcs {
  // GL_EXT_framebuffer_object, in the order they are fetched.
  PFNGLISRENDERBUFFEREXTPROC isRenderbuffer;
  PFNGLBINDRENDERBUFFEREXTPROC bindRenderbuffer;
  PFNGLDELETERENDERBUFFERSEXTPROC deleteRenderbuffers;
  PFNGLGENRENDERBUFFERSEXTPROC genRenderbuffers;
  PFNGLRENDERBUFFERSTORAGEEXTPROC renderbufferStorage;
  PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC getRenderbufferParameteriv;
  PFNGLISFRAMEBUFFEREXTPROC isFramebuffer;
  PFNGLBINDFRAMEBUFFEREXTPROC bindFramebuffer;
  PFNGLDELETEFRAMEBUFFERSEXTPROC deleteFramebuffers;
  PFNGLGENFRAMEBUFFERSEXTPROC genFramebuffers;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC checkFramebufferStatus;
  PFNGLFRAMEBUFFERTEXTURE1DEXTPROC framebufferTexture1D;
  PFNGLFRAMEBUFFERTEXTURE2DEXTPROC framebufferTexture2D;
  PFNGLFRAMEBUFFERTEXTURE3DEXTPROC framebufferTexture3D;
  PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC framebufferRenderbuffer;
  PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC getFramebufferAttachmentParameteriv;
  PFNGLGENERATEMIPMAPEXTPROC generateMipmap;
  // GL_EXT_framebuffer_blit.
  PFNGLBLITFRAMEBUFFEREXTPROC blitFramebuffer;
  // GL_ARB_vertex_buffer_object.
  PFNGLBINDBUFFERARBPROC bindBuffer;
  PFNGLDELETEBUFFERSARBPROC deleteBuffers;
  PFNGLGENBUFFERSARBPROC genBuffers;
  PFNGLBUFFERDATAARBPROC bufferData;
  PFNGLBUFFERSUBDATAARBPROC bufferSubData;
  PFNGLMAPBUFFERARBPROC mapBuffer;
  PFNGLUNMAPBUFFERARBPROC unmapBuffer;
};

// The layer's process-wide state.
struct OGL_State {
  int32_t multisampleFormat;       // found by the pixel-format probe; 0 none
  bool framebufferObjects;         // GL_EXT_framebuffer_object with all 17 entry points
  bool framebufferBlit;
  bool packedDepthStencil;
  bool vertexBuffers;
  int32_t maxRenderbufferSize;     // read when the framebuffer extension is listed
  OGL_ExtensionProcs procs;
  void* sharedContext;             // the context whose display lists window ports share
  PG_DC* sharedDC;
  // The port context made on sharedDC is gone: the device context is then
  // forgotten with the shared context (the binding keys what it knows of a
  // device context by its address, which a later one may take).
  bool sharedDCLeft;
  bool fastOffscreenOn;
  GPort fastOffscreenTarget;
};
// The state (read-only for callers; tests adjust it through the setters).
const OGL_State* OGL_GetState();
// Sets the maximum renderbuffer size (a machine's limit; tests inject one).
void OGL_SetMaxRenderbufferSize(int32_t size);

// Receives every message of the layer, already formatted (source "opengl"
// or "openglwin"). Null removes it; returns the previous one.
using OGL_MessageProc = void (*)(const char* source, const char16_t* message);
OGL_MessageProc OGL_SetMessageProc(OGL_MessageProc proc);

// ---- start-up probe and extensions -------------------------------------------------------

// Pixel-format probe: finds a multisampled window pixel format and loads the
// extensions with a temporary context; whatever context was current is
// current again afterwards. Always 0. It runs by itself on first use of
// OpenGL (a port context, OGL_MultisampleAvailable, OGL_CanUseFastOffscreen),
// so that an engine starts without bringing the binding up; OGL_GetState
// alone does not run it (its probe fields stay empty until then).
int OGL_ProbePixelFormats();
// OpenGL enabled and a multisample pixel format found.
bool OGL_MultisampleAvailable();
// Whether the space-separated list holds name as a whole word.
bool OGL_ExtensionListHas(const char* list, const char* name);
// Whether the current context's GL_EXTENSIONS holds name as a whole word
// (a longer name that begins with it does not count). False without context.
bool OGL_HasExtension(const char* name);
// Loads the framebuffer-object, blit, packed depth-stencil and vertex-buffer
// extensions into the state; true when all four are there.
bool OGL_ProbeExtensions();
// Whether the buffer-object entry points (generate, bind, buffer data, map,
// unmap and the rest) were all loaded when OpenGL was started (the
// start-up probe, run here if it has not run yet).
bool OGL_BufferObjectsLoaded();
// The binding's multisample extension is listed (whole word).
bool OGL_HasMultisampleExtension(PG_DC* dc);
// Multisample search at 8, 6, 4 and 2 samples; true with *format set when
// found.
bool OGL_FindMultisampleFormat(PG_DC* dc, int32_t* format);
// Desktop composition: always on here (pictures are composited by the
// window system).
bool OGL_CompositionEnabled();

// ---- contexts on ports -------------------------------------------------------------------

// The port (null: the current one) has a context.
bool OGL_PortHasContext(GPort port);
// Some port of this process has been given a context. Until then no display
// list exists anywhere, so code that only needs a context to free lists can
// skip making one (which would load the OpenGL libraries' drivers).
bool OGL_AnyContextMade();
// The number of port contexts (window and bitmap) made in this process so
// far: making one costs the binding's set-up, so callers and tests can tell
// whether a step made one.
int64_t OGL_PortContextsMade();
// Gives the port a context. 0; kErrBadHandle for null; kErrNoGL without pixel
// format or context (the port keeps none and callers draw without OpenGL).
int OGL_NewPortContext(GPort port);
// Context on an off-screen port's bitmap. 0; kErrBadHandle (null port, pixel
// format refused); kErrNoGL (no context).
int OGL_NewBitmapPortContext(GPort port);
// Gives the window's port a context when it has none (the port is made current
// for this and restored). 0; kErrBadHandle for a window without port; the
// status of OGL_NewPortContext when that fails.
int OGL_AttachWindowContext(uint32_t window);
// Releases the current context, deletes the port's context and clears the
// field. Also forgets the binding's record of the port's device context.
void OGL_DisposePortContext(GPort port);
// Forgets the shared device context, releases the current context and
// deletes the shared context (shell exit).
void OGL_DisposeSharedContext();
// Makes the port's context current; the port must be the current port (else
// kErrBadHandle, nothing changed). Removes device clipping first. kErrBadHandle
// when the binding refuses. For a window port while fast off-screen is on, the
// framebuffer object is built and bound.
int OGL_SetPortContext(GPort port);
// The port is current and its context is the current context.
bool OGL_IsPortContextCurrent(GPort port);
// Releases the current context when a port is given (a bitmap port's
// picture is copied into its bits).
void OGL_ClearContext(GPort port);
// OGL_ClearContext for a frame OGL_SwapPortBuffers finished and nothing drew
// into since: a bitmap port's bits already hold it and are not copied again.
void OGL_ClearPresentedContext(GPort port);
// Viewport (0, 0, width, height) of the port, model-view identity; the
// context is made current for this and released again when it was not.
void OGL_SetViewport(GPort port);
// Finishes a frame: bitmap ports get their picture; window ports with fast
// off-screen on copy the frame into the target and end fast off-screen;
// other window ports swap.
void OGL_SwapPortBuffers(GPort port);
// Default state of a new context; logFlag 0 logs the renderer strings.
void OGL_InitContextState(int logFlag);

// ---- display lists kept between frames ---------------------------------------------------

// A list kept between frames is named by a key (a number above 0) that its
// holder stores in place of the list id: the key also knows the share group
// that made the list, because the id means another list (or none) in any
// other group and is handed out again once that group's last context goes.
// Threads: the user-interface thread only.

// The list the key names, when it lives in the current context's share
// group; 0 otherwise (no key, no current context, a group that is gone, a
// list deleted by other means): the holder builds the list again and keeps
// it under the same key. A list of another live group is let go of there.
GLuint OGL_KeptList(int32_t key);
// Keeps list, just made in the current context, under *key: a new key when
// *key names none (a list the key named before is let go of). False (and
// nothing kept) for a null key, list 0 or without a current context.
bool OGL_KeepList(int32_t* key, GLuint list);
// Lets the key's list go and sets *key to 0, whatever context is current:
// deleted now when its group is the current one, else when a context of its
// group is next made current by OGL_SetPortContext; a group that is gone
// took it along. Keys that name nothing are only cleared.
void OGL_ReleaseKeptList(int32_t* key);
// Lists let go of that still wait for a context of their group (tests,
// diagnostics).
int64_t OGL_KeptListsWaiting();
// Keys held now (tests, diagnostics).
int64_t OGL_KeptListKeys();

// ---- pixels ------------------------------------------------------------------------------

// Draws the 32-bit pixels of an off-screen port into the world area of the
// current frame. Nothing when the port has no bits.
void OGL_DrawPortPixels(const FloatBounds* area, GPort port);
// Draws the port's pixels at the current port's top-left corner moved by
// (dx, dy) pixels.
void OGL_DrawPortPixelsAt(int32_t dx, GPort port, int32_t dy);
// Copies the Rect of the current port's frame into the destination port's bits
// (top row first), bounded by the destination's size. 0, kErrBadHandle for a
// destination without 32-bit bits, or kErrMemory.
int OGL_ReadPixelsToPort(const Rect* rect, GPort destination);

// ---- fast off-screen ---------------------------------------------------------------------

// False for a port that does not own its device context; otherwise OpenGL
// enabled and framebuffer objects available.
bool OGL_CanUseFastOffscreen(GPort port);
// Switches fast off-screen rendering into the target on or off.
void OGL_SetFastOffscreen(GPort target, bool on);
// Builds and binds, in the current context, a framebuffer object of the
// target's size (the one the context had before is deleted, also when it
// falls back, so that nothing is drawn into it); falls back
// (off, with a warning) without a current context, when the size exceeds
// the maximum renderbuffer size or when the framebuffer is incomplete. Each
// context has a framebuffer of its own, made and deleted only while that
// context is current: framebuffer names mean nothing in other contexts, and
// another context of the share group may hold the same renderbuffer names.
void OGL_StartFastOffscreen();
// Unbinds and deletes the current context's framebuffer; target null; off.
// The framebuffers other contexts made meanwhile go when each context is
// next made current through OGL_SetPortContext, or disposed.
void OGL_EndFastOffscreen();
// The current context's fast off-screen framebuffer; 0 when it has none
// (tests, diagnostics).
GLuint OGL_FastOffscreenFramebuffer();

// The port layer's OpenGL hooks (line width, colour, XOR test, disposing a
// port's context), for OSG_SetGLHooks.
const OSG_GLHooks* OGL_PortHooks();
