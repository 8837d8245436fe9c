// tsenv.h: the environment every test program runs in.
#pragma once

#include <string>

// Deterministic software OpenGL (Mesa's llvmpipe on one thread, no display
// server, no shader cache). Must run before the first EGL call; tsmain.cpp
// does it first.
void TS_UseSoftwareMesa();

// Makes the test program's private session: a fresh folder under the
// caller's $TMPDIR holding tmp/, run/, config/ and cache/, which become
// TMPDIR, XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_CACHE_HOME, so that no
// test reaches the user's real session, sockets, settings or caches. Returns the folder ("" when it could not
// be made: the variables are then left alone). TS_EndPrivateSession removes
// it (only in the process that made it).
std::string TS_StartPrivateSession();
void TS_EndPrivateSession();
