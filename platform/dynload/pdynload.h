// pdynload.h: OpenGL (with GLU and EGL), cairo and libcurl, loaded when
// first used.
//
// A program that never draws through them (a tool that lists a file's
// elements, an engine until its first picture) should not pay for loading
// and relocating them and the X11 libraries they bring along; nor one that
// downloads nothing for libcurl's two dozen libraries of protocols and
// cryptography, whose start-up code alone made some 8 MB of the engine
// resident. So the system
// does not link them: every function they export (pdynsymbols.inc, listed
// from the installed libraries when the build is configured) is a small
// stub of our own with the function's name. The
// first call of a stub opens the function's library (dlopen), looks the
// function up and jumps to it; later calls jump straight there. Arguments
// pass through untouched, so the stubs need no knowledge of the signatures.
//
// Callers include the libraries' own headers and call the functions as
// usual. A missing library or function stops the program with a message
// naming it (a broken installation: there is nothing to fall back on).
// Threads: stubs may be called from any thread; two first calls at once
// both resolve the same address.
#pragma once

enum PDL_Library { PDL_GL, PDL_GLU, PDL_EGL, PDL_CAIRO, PDL_CURL, PDL_LIBRARY_COUNT };

// Whether the library has been opened by a first call (or PDL_ResolveAll).
bool PDL_IsLoaded(PDL_Library library);

// Resolves every function now; returns how many could not be found (0 on a
// sound installation). Opens every library.
int PDL_ResolveAll();
