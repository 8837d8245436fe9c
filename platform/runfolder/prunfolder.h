// prunfolder.h: the per-user run folder, where everything that lives for one
// user session goes: the channel sockets and their lock files, the window-id
// counter. It sits below both the window loop and the channel so that each
// can find it without depending on the other.
#pragma once

#include <cstddef>

#include "base/qortypes.h"

// Writes the run folder of this user: $XDG_RUNTIME_DIR/qorview, else
// /tmp/qorview-<uid>. It is created with mode 0700 when missing; an existing
// one must be a real folder owned by this user (its mode is then made 0700).
// Returns kNoErr; kErrBadArg for a null or too small buffer; kErrOpenAccess
// when the folder is unsafe or cannot be made.
int PRF_GetRunFolder(char* out, size_t capacity);
