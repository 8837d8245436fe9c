// pgl.h: OpenGL contexts for device contexts, our stand-in for the window
// system's OpenGL binding, built on EGL with Mesa's surfaceless platform and
// the desktop OpenGL compatibility profile.
//
// Model (the one the drawing code expects from a window-system binding):
// - A device context (a PG_DC*, used here only as a key and never looked
//   into) gets a pixel format once (PGL_SetPixelFormat). Pixel formats are
//   the display's EGL configs that render desktop OpenGL, numbered from 1.
// - A context is made for a device context with a pixel format and made
//   current on it. There is no window-system framebuffer under EGL's
//   surfaceless platform, so each context keeps one framebuffer object of its
//   own for the device context it is current on (the "port framebuffer"):
//   a back and a front colour buffer and a packed depth-stencil buffer of the
//   device context's size, multisampled when the pixel format is. While it
//   is current, framebuffer 0 means this framebuffer: the framebuffer-binding
//   entry points handed out by PGL_GetProcAddress map 0 to it, so code that
//   renders into a framebuffer of its own and then binds 0 comes back to the
//   port's picture.
// - Where pixels go: each device context is told the pixel memory it shows
//   (PGL_SetDCPixels). PGL_SwapBuffers copies the back buffer there (a
//   window's "swap"); for pixel formats that draw to a bitmap, PGL_Flush and
//   PGL_Finish copy the picture there too, so that pixel code reading the
//   bitmap after glFinish sees what OpenGL drew.
// - Reading back (PGL_ReadPixels) resolves a multisampled buffer first.
//
// Environment: when EGL cannot be initialised (no Mesa, no driver), every
// call fails softly (null, 0, false) and PGL_InitError says why.
// Threads: the user-interface thread only, like the rest of the drawing layer.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

struct PG_DC;          // a device context of platform/gdi, used as a key only
struct PGL_Context;    // an OpenGL rendering context

// ---- pixel formats ------------------------------------------------------------------

// Pixel-format flags.
constexpr uint32_t PGL_PFD_DOUBLEBUFFER = 0x01;
constexpr uint32_t PGL_PFD_DRAW_TO_WINDOW = 0x04;
constexpr uint32_t PGL_PFD_DRAW_TO_BITMAP = 0x08;
constexpr uint32_t PGL_PFD_SUPPORT_OPENGL = 0x20;
constexpr uint32_t PGL_PFD_GENERIC_FORMAT = 0x40;
constexpr uint32_t PGL_PFD_GENERIC_ACCELERATED = 0x1000;
// Pixel types.
constexpr uint8_t PGL_PFD_TYPE_RGBA = 0;
constexpr uint8_t PGL_PFD_TYPE_COLORINDEX = 1;
constexpr uint8_t PGL_PFD_MAIN_PLANE = 0;

// A pixel-format request or description (the fields the drawing code uses).
struct PGL_PixelFormatDescriptor {
  uint16_t size;        // 40 in requests; filled in by describe
  uint16_t version;     // 1
  uint32_t flags;       // PGL_PFD_* bits
  uint8_t pixelType;    // PGL_PFD_TYPE_*
  uint8_t colorBits;    // red + green + blue (+ alpha) bits
  uint8_t alphaBits;
  uint8_t depthBits;
  uint8_t stencilBits;
  uint8_t layerType;    // PGL_PFD_MAIN_PLANE
  uint8_t samples;      // describe only: samples per pixel, 0 when single-sampled
};

// The best pixel format for the request, or 0 when there is none (or EGL is
// not available). A colour-index request is served with an RGBA format of
// 32 bits: colour-index rendering does not exist in desktop OpenGL any more.
// Only single-sampled formats are chosen here; PGL_ChoosePixelFormatARB
// finds multisampled ones.
int PGL_ChoosePixelFormat(PG_DC* dc, const PGL_PixelFormatDescriptor* request);

// Fills *out (when not null) with what format really offers; returns the
// number of pixel formats, or 0 when format is out of range.
int PGL_DescribePixelFormat(PG_DC* dc, int format, PGL_PixelFormatDescriptor* out);

// Gives dc its pixel format. False for a null dc, a format out of range, or
// a dc that already has a different format (a device context's format is set
// once, as on every window system). Setting the same format again is true.
bool PGL_SetPixelFormat(PG_DC* dc, int format);
// The format of dc, 0 when none.
int PGL_GetPixelFormat(PG_DC* dc);

// Where the pictures of dc go: pixel rows top first, rowBytes apart, of 32
// bits (blue, green, red, unused), 24 bits (blue, green, red), 16 bits
// (X1R5G5B5 little-endian), 8 or 1 bits (indices into colors, most significant
// bit first; the nearest entry is chosen). bits may be null: then only the
// size counts (the framebuffer's size) and nothing is copied.
struct PGL_Pixels {
  uint8_t* bits;
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  int32_t bitsPerPixel;
  const uint8_t (*colors)[4];  // blue, green, red, unused; colorCount entries
  int32_t colorCount;
};
// Records (a copy of) the description for dc; the memory stays the
// caller's, who calls again when it moves or changes size (the framebuffer
// then follows at the next PGL_MakeCurrent). False for a null dc or a bad
// description (size of 0 or less, unsupported depth, rowBytes too small).
bool PGL_SetDCPixels(PG_DC* dc, const PGL_Pixels* pixels);

// Forgets everything about dc (pixel format, pixels). A context current on
// it is released first. Call it before the device context is freed.
void PGL_ForgetDC(PG_DC* dc);

// ---- contexts -------------------------------------------------------------------------

// A new context for dc's pixel format; null when dc has no pixel format or
// EGL refuses. The caller owns it (PGL_DeleteContext).
PGL_Context* PGL_CreateContext(PG_DC* dc);
// Deletes a context (released first when it is current) and its port
// framebuffer, whose renderbuffers would otherwise stay in its share group.
// What else is current stays current. False for null.
bool PGL_DeleteContext(PGL_Context* context);

// Makes context current on dc (building or resizing its port framebuffer),
// or releases the current context when context is null. False when dc has
// no pixel format, a different one than the context's, no size, or when the
// framebuffer cannot be made; the thread then has no current context.
// The first time a context becomes current its viewport is set to dc's size
// and its draw and read buffers to the back buffer. A bitmap format's
// context that stops being current (released, or another made current)
// copies its picture into its device context's pixels first.
bool PGL_MakeCurrent(PG_DC* dc, PGL_Context* context);
// PGL_MakeCurrent for a caller that knows the picture of the context current
// until now is already in its pixels (it drew nothing since making it
// current, or since PGL_Finish or PGL_Flush copied it there): that context
// is left without copying the picture again (a whole frame read back).
bool PGL_MakeCurrentUnchanged(PG_DC* dc, PGL_Context* context);
// Makes context current on no device context, its port framebuffer neither
// made nor resized: for deleting what the context made when its device
// context can no longer be drawn at (forgotten, or of a size no framebuffer
// takes). Nothing may be drawn until the next PGL_MakeCurrent. The context
// current until now leaves as with PGL_MakeCurrent. False for null or when
// EGL refuses; the thread then has no current context.
bool PGL_MakeCurrentBare(PGL_Context* context);
PGL_Context* PGL_GetCurrentContext();
PG_DC* PGL_GetCurrentDC();

// Makes second share the display lists (and other shareable objects) of
// first. EGL decides sharing when a context is made, so second is made
// again inside the share group; it must not hold display lists of its own
// yet (the same rule as on other window systems). When second is current it
// is current again afterwards. False for null or equal contexts, or when
// second already holds lists.
bool PGL_ShareLists(PGL_Context* first, PGL_Context* second);

// The share group of a context: a number naming the contexts that see one
// another's display lists (and other shareable objects), never given to
// another group in this process; 0 for null. A new context is alone in a
// group of its own; PGL_ShareLists moves second into first's group.
uint32_t PGL_ShareGroup(const PGL_Context* context);
// Some context of the group still exists, and with it what the group's
// contexts made (display lists). False for 0 and for a group whose last
// context was deleted: its list ids may name other lists anywhere now.
bool PGL_ShareGroupAlive(uint32_t group);

// Entry points by name: OpenGL core and extension functions, plus
// "wglGetExtensionsStringARB" (PGL_GetExtensionsStringARB) and
// "wglChoosePixelFormatARB" (PGL_ChoosePixelFormatARB). The framebuffer
// binding functions (glBindFramebufferEXT, glBindFramebuffer) come wrapped:
// binding 0 binds the current context's port framebuffer. Null when
// unknown.
void* PGL_GetProcAddress(const char* name);

// ---- finishing and moving pixels ------------------------------------------------------

// Copies dc's back buffer into its pixels and into its front buffer (what is
// shown). The context current on dc must be the current one. False when
// nothing is current on dc.
bool PGL_SwapBuffers(PG_DC* dc);

// glFlush / glFinish; with a bitmap pixel format (PGL_PFD_DRAW_TO_BITMAP
// without double buffering) the current picture is then copied into the
// device context's pixels.
void PGL_Flush();
void PGL_Finish();
// Pictures copied out of a framebuffer into device context pixels so far
// (each a whole frame read back; tests, diagnostics).
int64_t PGL_PicturesCopied();

// glDrawBuffer / glReadBuffer that understand GL_FRONT and GL_BACK while the
// port framebuffer is bound (a framebuffer object has no such buffers of its
// own); other framebuffers get the value as it is.
void PGL_DrawBuffer(uint32_t mode);
void PGL_ReadBuffer(uint32_t mode);

// glReadPixels from the current read buffer; a multisampled port
// framebuffer is resolved first.
void PGL_ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                    uint32_t type, void* data);

// ---- the multisample extension of the binding -----------------------------------------

// Integer attributes of PGL_ChoosePixelFormatARB (the classic values).
constexpr int PGL_DRAW_TO_WINDOW_ARB = 0x2001;
constexpr int PGL_DRAW_TO_BITMAP_ARB = 0x2002;
constexpr int PGL_ACCELERATION_ARB = 0x2003;
constexpr int PGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int PGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int PGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int PGL_COLOR_BITS_ARB = 0x2014;
constexpr int PGL_ALPHA_BITS_ARB = 0x201B;
constexpr int PGL_DEPTH_BITS_ARB = 0x2022;
constexpr int PGL_STENCIL_BITS_ARB = 0x2023;
constexpr int PGL_NO_ACCELERATION_ARB = 0x2025;
constexpr int PGL_FULL_ACCELERATION_ARB = 0x2027;
constexpr int PGL_TYPE_RGBA_ARB = 0x202B;
constexpr int PGL_SAMPLE_BUFFERS_ARB = 0x2041;
constexpr int PGL_SAMPLES_ARB = 0x2042;

using PGL_GetExtensionsStringARBProc = const char* (*)(PG_DC* dc);
using PGL_ChoosePixelFormatARBProc = bool (*)(PG_DC* dc, const int* intAttributes,
                                              const float* floatAttributes,
                                              unsigned maxFormats, int* formats,
                                              unsigned* formatCount);

// The binding's extension string: "WGL_ARB_extensions_string
// WGL_ARB_pixel_format WGL_ARB_multisample" when a multisampled format
// exists (without the last name otherwise); null when EGL is not available.
const char* PGL_GetExtensionsStringARB(PG_DC* dc);

// Formats meeting every attribute (a 0-terminated list of name, value
// pairs): flags must match, bit counts and samples are minimums. The best
// (fewest surplus bits and samples) come first. True when the call was
// understood (also with no match: *formatCount 0); false for an unknown
// attribute or null outputs.
bool PGL_ChoosePixelFormatARB(PG_DC* dc, const int* intAttributes, const float* floatAttributes,
                              unsigned maxFormats, int* formats, unsigned* formatCount);

// ---- start-up and tests ---------------------------------------------------------------

// Initialises EGL on first use (the other calls do it themselves). True when
// OpenGL can be had.
bool PGL_Initialise();
// Why initialisation failed ("" when it did not).
const char* PGL_InitError();

// Replaces the binding's extension string (tests of machines without the
// multisample extension); null restores the real one.
void PGL_OverrideExtensionsString(const char* extensions);
