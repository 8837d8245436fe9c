// pglinternal.h: state shared by the files of the OpenGL binding (not for
// callers outside platform/opengl).
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <vector>

#include "platform/opengl/pgl.h"

// One pixel format: an EGL config in one of two roles (a double-buffered
// window format, or a single-buffered bitmap format).
struct PGL_Format {
  EGLConfig config;
  PGL_PixelFormatDescriptor desc;
};

// What the binding knows about one device context.
struct PGL_DCInfo {
  PG_DC* dc;
  int format;          // 0 until set
  PGL_Pixels pixels;   // width 0 until told
};

struct PGL_Context {
  EGLContext egl;
  int format;
  // The port framebuffer: built for fboDC at fboWidth x fboHeight.
  PG_DC* fboDC;
  int32_t fboWidth, fboHeight;
  uint32_t fbo;
  uint32_t backBuffer, frontBuffer, depthBuffer;
  // Single-sampled copy for reading a multisampled framebuffer.
  uint32_t resolveFbo, resolveBuffer;
  bool everCurrent;
  bool drawingFront;   // the draw buffer is the front buffer
  uint32_t shareGroup; // the contexts whose display lists this one sees
};

// The display (EGL_NO_DISPLAY when EGL is missing); initialises on first use.
EGLDisplay pgl_Display();
// All pixel formats (index = format - 1).
const std::vector<PGL_Format>& pgl_Formats();
// The record of dc, made when create is true (null otherwise when unknown).
PGL_DCInfo* pgl_FindDC(PG_DC* dc, bool create);
// Forgets the record of dc (after releasing what is current on it).
void pgl_DropDC(PG_DC* dc);
// Writes BGRA rows (bottom row first, width * 4 bytes each) into the
// described pixels, clipped to both sizes.
void pgl_StorePixels(const uint8_t* bgra, int32_t width, int32_t height, const PGL_Pixels* dst);
