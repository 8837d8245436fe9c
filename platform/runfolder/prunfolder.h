// prunfolder.h: the per-user run folder, where everything that lives for one
// user session goes: the channel sockets and their lock files, the window-id
// counter. It sits below both the window loop and the channel so that each
// can find it without depending on the other.
#pragma once

#include <cstddef>

#include "base/qortypes.h"

// Writes the run folder of this user: $XDG_RUNTIME_DIR/qorview, else (when
// the variable is unset, or that folder cannot be made or is not safe)
// qorview-<uid> in the temporary files folder ($TMPDIR, else /tmp). It is
// created with mode 0700 when missing; an existing one must be a real folder
// owned by this user (its mode is then made 0700). Returns kNoErr;
// kErrBadArg without an output; kErrOpenAccess when no candidate is usable
// (PRF_RunFolderError then says why, naming each folder tried).
int PRF_GetRunFolder(char* out, size_t capacity);

// Why the last failed PRF_GetRunFolder failed ("" before any failure).
const char* PRF_RunFolderError();

// A fall-back and a failure are reported through this hook (the channel
// passes its own log hook on). level: 1 error. text is one line.
using PRF_LogProc = void (*)(int level, const char* text);
PRF_LogProc PRF_SetLogProc(PRF_LogProc proc);
