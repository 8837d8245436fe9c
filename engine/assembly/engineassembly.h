// engineassembly.h: the engine put together from its modules.
//
// The engine's modules are written not to know the ones above them. Where a
// module needs a service of a higher one (the object model asks the
// renderer to release an object's display lists, the renderer asks the
// animation for an object's drawing state, the CGM reader asks the links
// module to encode a link ...), it declares a table of procedures, each
// with a safe default, and takes the table it is given. This file is the
// one place where the engine program fills those tables: every table whole,
// as constant data, handed to its module once at start-up, before anything
// else runs. A reader who wants to know what answers a seam finds it here,
// and nowhere else does a module put itself behind another's seam.
//
// The tools that run the engine (toolengine.h) are put together the same
// way, so that they read and draw as the engine does. Programs that run a
// part of the engine have assemblies of their own (docdump's scripts: the
// document model alone, engine/document/docassembly.h).
//
// ("Assembly" here is the program's, not a 3D model's: those are the
// document's assembly nodes.)
//
// Main thread, before the shell starts the application.
#pragma once

// Hands every seam of the engine its table. Safe to call again.
void ASM_AssembleEngine();
