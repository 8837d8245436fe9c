// oglinternal.h: what the files of the OpenGL layer share (not for callers
// outside qor_common/gdi/opengl).
#pragma once

#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/log/oslog.h"
#include "qor_common/strings/osformat.h"

// The writable state behind OGL_GetState.
OGL_State& ogl_State();
// Runs the pixel-format probe unless it has run: what it finds (multisample
// format, extensions, renderbuffer limit) is read through here, on first use
// of OpenGL rather than at start-up.
void ogl_EnsureProbed();
OGL_MessageProc ogl_MessageProc();
// Deletes the kept lists let go of while none of the current context's
// group was current, and forgets those of groups that are gone. Runs when a
// port's context is made current, and when a context is deleted (nothing is
// current then: only the forgetting).
void ogl_DeleteWaitingLists();

// Area of the layer's log messages.
constexpr uint32_t kOglLogArea = 256;

// Sends a message of the layer to the log (as a platform trace, which the
// log refuses by rule) and to the message hook.
template <typename... Args>
void ogl_Message(const char* source, int line, const char16_t* format, const Args&... args) {
  OS_WriteLog(source, line, false, kLogTypeTrace, kOglLogArea, 0, 0, format, args...);
  if (OGL_MessageProc proc = ogl_MessageProc()) {
    char16_t text[1024];
    STR_FormatW(text, 1024, format, args...);
    proc(source, text);
  }
}

// The record of a port (null for a null or too small Handle). Read straight
// from the Handle so that the pixel and framebuffer code needs nothing else
// of the port layer.
GPortRecord* ogl_PortRecord(GPort port);
